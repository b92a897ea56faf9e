#!/usr/bin/python3
"""Hostile workbooks: small files that ask the readers for far more than their size, or that are
stored in ways the program does not read. Generated at the time of use, never kept in the tree.

    make_hostile_workbooks.py OUTDIR [full]

Without "full" the files are small, for the tests: each still asks for more than its workbook may
take (64 times its size and 16 MiB more), but is made in a moment. With "full" they are the sizes
measured for the notes (bench/hostile):

  ods-rows-repeated.ods     empty rows repeated 2^62 times, four times over, then a value
  ods-columns-repeated.ods  empty cells repeated 2^62 times across, four times over, then a value
  ods-cells-repeated.ods    one text cell repeated across 256 columns and down 8,192 rows
  ods-spaces.ods            one cell of <text:s text:c="1000"/> elements (full: 27 KB of file)
  xlsx-empty-strings.xlsx   empty shared strings (full: 200 million in 1.7 MB)
  xlsx-shared-part.xlsx     many sheet entries that name one large part (full: 4,096 and 100 MB)
  xlsx-lzma.xlsx            parts compressed with LZMA
  xlsx-aes.xlsx             parts marked as AES-encrypted (compression method 99)
  xlsx-zip64.xlsx           a plain workbook written with ZIP64 records throughout
  xlsx-attributes.xlsx      one element of the workbook part with 20,000 attributes (full: 1.2
                            million)
  xls-dir-within.xls        a compound file of 8,000 directory entries in a chain: read
  xls-dir-chain.xls         a compound file whose directory is one chain of siblings, one entry
                            past the 8,192 read (full: 40,000 entries, 5 MB)
  xls-dir-nested.xls        storages nested inside each other, 65 deep (full: 40,000)
  xls-dir-balanced.xls      (full only) a balanced directory of 100,000 entries, 12.8 MB
  xls-root-own-child.xls    a directory whose root is its own child
  xls-name-length-0.xls, xls-name-length-ffff.xls
                            an entry whose name is 0 or 65,535 bytes long
  xls-stream-4gib.xls       a stream that says it is 4 GiB long
  xls-mini-outside.xls      the mini stream starting outside the file
  xls-v4-short.xls          a header of 4,096-byte sectors in a file of 1,000 bytes

Each .ods and .xlsx has a first row of column names ("コード", "値") and, where it reads at all,
a value row below it. Run with Debian's python3.
"""
import os
import struct
import sys
import zipfile

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG = "http://schemas.openxmlformats.org/package/2006/relationships"
DECL = '<?xml version="1.0" encoding="UTF-8"?>\n'
ODS_NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
          'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
          'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"')
HUGE = str(2 ** 62)


def ods_cell(text):
    return ('<table:table-cell office:value-type="string"><text:p>%s</text:p></table:table-cell>'
            % text)


def ods(path, body_rows):
    """body_rows: an iterable of texts written between the header row and the end of the table."""
    with zipfile.ZipFile(path, "w", compresslevel=9) as z:
        z.writestr(zipfile.ZipInfo("mimetype"), "application/vnd.oasis.opendocument.spreadsheet")
        with z.open(deflated("content.xml"), "w") as f:
            f.write((DECL + '<office:document-content %s><office:body><office:spreadsheet>'
                     '<table:table table:name="sheet1"><table:table-row>%s%s</table:table-row>'
                     % (ODS_NS, ods_cell("コード"), ods_cell("値"))).encode())
            for chunk in body_rows:
                f.write(chunk.encode())
            f.write(b"</table:table></office:spreadsheet></office:body></office:document-content>")


def deflated(name):
    info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
    info.compress_type = zipfile.ZIP_DEFLATED
    return info


def xlsx(path, sheet_names, targets, parts, compression=zipfile.ZIP_DEFLATED, zip64=False):
    """parts: name -> text or an iterable of texts (streamed)."""
    wb = DECL + '<workbook xmlns="%s" xmlns:r="%s"><sheets>' % (MAIN, REL)
    wb += "".join('<sheet name="%s" sheetId="%d" r:id="rId%d"/>' % (n, i, i)
                  for i, n in enumerate(sheet_names, 1))
    wb += "</sheets></workbook>"
    rels = DECL + '<Relationships xmlns="%s">' % PKG
    rels += "".join('<Relationship Id="rId%d" Type="%s/worksheet" Target="%s"/>' % (i, REL, t)
                    for i, t in enumerate(targets, 1))
    rels += ('<Relationship Id="rId%d" Type="%s/sharedStrings" Target="sharedStrings.xml"/>'
             % (len(targets) + 1, REL))
    rels += "</Relationships>"
    every = {
        "[Content_Types].xml": DECL + '<Types xmlns="http://schemas.openxmlformats.org/package/'
        '2006/content-types"><Default Extension="xml" ContentType="application/xml"/></Types>',
        "_rels/.rels": DECL + '<Relationships xmlns="%s"><Relationship Id="rId1" '
        'Type="%s/officeDocument" Target="xl/workbook.xml"/></Relationships>' % (PKG, REL),
        "xl/workbook.xml": wb,
        "xl/_rels/workbook.xml.rels": rels,
    }
    every.update(parts)
    with zipfile.ZipFile(path, "w", compression) as z:
        for name, text in every.items():
            info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
            info.compress_type = compression
            with z.open(info, "w", force_zip64=zip64) as f:
                for chunk in ([text] if isinstance(text, str) else text):
                    f.write(chunk.encode())


def sheet(rows, padding=None):
    yield DECL + '<worksheet xmlns="%s"><sheetData>' % MAIN
    yield rows
    if padding:
        yield from padding
    yield "</sheetData></worksheet>"


HEADER = ('<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row>'
          '<row r="2"><c r="A2"><v>4900012345600</v></c><c r="B2"><v>150</v></c></row>')


def strings(empty):
    yield DECL + '<sst xmlns="%s"><si><t>コード</t></si><si><t>値</t></si>' % MAIN
    block = "<si/>" * 100000
    for _ in range(empty // 100000):
        yield block
    yield "<si/>" * (empty % 100000)
    yield "</sst>"


def mark_method(path, method):
    """Writes a compression method into every local and central header of the container."""
    data = bytearray(open(path, "rb").read())
    for signature, at in ((b"PK\x03\x04", 8), (b"PK\x01\x02", 10)):
        i = data.find(signature)
        while i >= 0:
            struct.pack_into("<H", data, i + at, method)
            i = data.find(signature, i + 4)
    open(path, "wb").write(data)


def biff():
    """A workbook stream of one sheet, "sheet1", with the column names and a value row, padded
    to 4,096 bytes so that it lies in the file's own sectors."""
    def rec(rid, body):
        return struct.pack("<HH", rid, len(body)) + body

    def label(row, col, text):
        t = text.encode("utf-16-le")
        return rec(0x0204, struct.pack("<HHHHB", row, col, 0, len(text), 1) + t)

    bof = rec(0x0809, struct.pack("<HHHHII", 0x0600, 0x0005, 0, 0, 0, 0x0600))
    sheet_bof = rec(0x0809, struct.pack("<HHHHII", 0x0600, 0x0010, 0, 0, 0, 0x0600))
    name = "sheet1".encode("latin-1")
    globals_len = len(bof) + 4 + 8 + len(name) + 4
    bound = rec(0x0085, struct.pack("<IBBBB", globals_len, 0, 0, len(name), 0) + name)
    cells = (label(0, 0, "コード") + label(0, 1, "値") +
             rec(0x0203, struct.pack("<HHHd", 1, 0, 0, 4900012345600.0)) +
             rec(0x0203, struct.pack("<HHHd", 1, 1, 0, 150.0)))
    data = bof + bound + rec(0x000A, b"") + sheet_bof + cells
    pad = 4096 - len(data) - 8
    return data + rec(0x1234, bytes(pad)) + rec(0x000A, b"")


def cfb(path, entries, tweak=None):
    """A version 3 compound file (512-byte sectors) of the directory entries given: dicts with
    name, type (1 storage, 2 stream, 5 root), left, right, child; the stream "Workbook" holds
    biff(), every other stream is empty. tweak may change the directory's bytes (a bytearray of
    128 bytes an entry) before they are written."""
    none = 0xFFFFFFFF
    payload = biff()
    directory = bytearray()
    for e in entries:
        name = e["name"].encode("utf-16-le")[:62]
        d = bytearray(128)
        d[0:len(name)] = name
        struct.pack_into("<HBBIII", d, 0x40, len(name) + 2, e["type"], 1, e.get("left", none),
                         e.get("right", none), e.get("child", none))
        struct.pack_into("<II", d, 0x74, 0xFFFFFFFE, 0)
        directory += d
    directory += bytes(-len(directory) % 512)
    dir_sectors = len(directory) // 512
    data_sectors = len(payload) // 512
    fat_sectors, difat_sectors = 1, 0
    while fat_sectors * 128 < fat_sectors + difat_sectors + dir_sectors + data_sectors:
        fat_sectors += 1
        difat_sectors = -(-max(0, fat_sectors - 109) // 127)
    first_data = fat_sectors + difat_sectors + dir_sectors
    for i, e in enumerate(entries):
        if e["name"] == "Workbook":
            struct.pack_into("<II", directory, 128 * i + 0x74, first_data, len(payload))
    if tweak:
        tweak(directory)
    fat = [0xFFFFFFFD] * fat_sectors + [0xFFFFFFFC] * difat_sectors
    for run in (dir_sectors, data_sectors):
        fat += [len(fat) + i + 1 for i in range(run)]
        fat[-1] = 0xFFFFFFFE
    fat += [none] * (fat_sectors * 128 - len(fat))
    header = bytearray(512)
    header[0:8] = b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"
    struct.pack_into("<HHHHH", header, 0x18, 0x3E, 3, 0xFFFE, 9, 6)
    struct.pack_into("<IIIIIIIII", header, 0x2C, fat_sectors, fat_sectors + difat_sectors, 0,
                     4096, 0xFFFFFFFE, 0, fat_sectors if difat_sectors else 0xFFFFFFFE,
                     difat_sectors, 0)
    ids = list(range(fat_sectors))
    struct.pack_into("<109I", header, 0x4C, *(ids[:109] + [none] * (109 - len(ids[:109]))))
    difat = bytearray()
    rest = ids[109:]
    for k in range(difat_sectors):
        chunk = rest[127 * k:127 * (k + 1)]
        chunk += [none] * (127 - len(chunk))
        following = fat_sectors + k + 1 if k + 1 < difat_sectors else 0xFFFFFFFE
        difat += struct.pack("<128I", *(chunk + [following]))
    with open(path, "wb") as f:
        f.write(header)
        f.write(struct.pack("<%dI" % len(fat), *fat))
        f.write(difat)
        f.write(directory)
        f.write(payload)


def root(**links):
    return dict(name="Root Entry", type=5, **links)


def stream(name, **links):
    return dict(name=name, type=2, **links)


def balanced(first, count):
    """Sibling links of entries first .. first + count - 1 as a balanced tree; its top."""
    links = {}

    def build(lo, hi):
        if lo > hi:
            return 0xFFFFFFFF
        mid = (lo + hi) // 2
        links[mid] = (build(lo, mid - 1), build(mid + 1, hi))
        return mid

    return build(first, first + count - 1), links


def compound_files(out, full):
    n = 40000 if full else 8192
    cfb(os.path.join(out, "xls-dir-within.xls"),
        [root(child=1), stream("Workbook", right=2)] +
        [stream("s%d" % i, right=(i + 1 if i < 8000 else 0xFFFFFFFF)) for i in range(2, 8001)])
    cfb(os.path.join(out, "xls-dir-chain.xls"),
        [root(child=1), stream("Workbook", right=2)] +
        [stream("s%d" % i, right=(i + 1 if i < n else 0xFFFFFFFF)) for i in range(2, n + 1)])
    depth = 40000 if full else 65
    cfb(os.path.join(out, "xls-dir-nested.xls"),
        [root(child=1), stream("Workbook", right=2)] +
        [dict(name="d%d" % i, type=1, child=(i + 1 if i < depth + 1 else 0xFFFFFFFF))
         for i in range(2, depth + 2)])
    if full:
        top, links = balanced(1, 100000)
        cfb(os.path.join(out, "xls-dir-balanced.xls"),
            [root(child=top)] +
            [stream("Workbook" if i == 1 else "s%d" % i, left=links[i][0], right=links[i][1])
             for i in range(1, 100001)])
    cfb(os.path.join(out, "xls-root-own-child.xls"), [root(child=0), stream("Workbook")])

    def name_length(value):
        return lambda d: struct.pack_into("<H", d, 128 + 0x40, value)

    cfb(os.path.join(out, "xls-name-length-0.xls"), [root(child=1), stream("Workbook")],
        name_length(0))
    cfb(os.path.join(out, "xls-name-length-ffff.xls"), [root(child=1), stream("Workbook")],
        name_length(0xFFFF))
    cfb(os.path.join(out, "xls-stream-4gib.xls"), [root(child=1), stream("Workbook")],
        lambda d: struct.pack_into("<II", d, 128 + 0x74, 0, 0xFFFFFFFF))
    # A version 4 header (4,096-byte sectors) in a file shorter than one such sector.
    with open(os.path.join(out, "xls-v4-short.xls"), "wb") as f:
        header = bytearray(1000)
        header[0:8] = b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"
        struct.pack_into("<HHHHH", header, 0x18, 0x3E, 4, 0xFFFE, 12, 6)
        struct.pack_into("<III", header, 0x2C, 1, 0, 0)
        f.write(header)
    cfb(os.path.join(out, "xls-mini-outside.xls"), [root(child=1), stream("Workbook")],
        lambda d: struct.pack_into("<II", d, 0x74, 0x7FFFFFF0, 64))


def main():
    out = sys.argv[1]
    full = len(sys.argv) > 2 and sys.argv[2] == "full"
    os.makedirs(out, exist_ok=True)
    value_row = '<table:table-row>%s%s</table:table-row>' % (ods_cell("4900012345600"),
                                                             ods_cell("150"))

    ods(os.path.join(out, "ods-rows-repeated.ods"),
        ['<table:table-row table:number-rows-repeated="%s"><table:table-cell/></table:table-row>'
         % HUGE] * 4 + [value_row])
    ods(os.path.join(out, "ods-columns-repeated.ods"),
        ['<table:table-row>%s%s</table:table-row>'
         % ('<table:table-cell table:number-columns-repeated="%s"/>' % HUGE * 4,
            ods_cell("4900012345600"))])

    ods(os.path.join(out, "ods-cells-repeated.ods"),
        ['<table:table-row table:number-rows-repeated="8192"><table:table-cell '
         'table:number-columns-repeated="256" office:value-type="string"><text:p>x</text:p>'
         '</table:table-cell></table:table-row>'])

    spaces = 931000 if full else 20000
    block = '<text:s text:c="1000"/>' * 1000
    ods(os.path.join(out, "ods-spaces.ods"),
        ['<table:table-row><table:table-cell office:value-type="string"><text:p>'] +
        [block] * (spaces // 1000) +
        ['</text:p></table:table-cell>%s</table:table-row>' % ods_cell("150")])

    empty = 200000000 if full else 4000000
    xlsx(os.path.join(out, "xlsx-empty-strings.xlsx"), ["sheet1"], ["worksheets/sheet1.xml"],
         {"xl/worksheets/sheet1.xml": sheet(HEADER), "xl/sharedStrings.xml": strings(empty)})

    # A part of many rows whose cells hold no value: bytes to unpack and scan, no cells kept.
    entries, rows = (4096, 50000) if full else (64, 1000)
    row = "".join('<c r="%s%%d" s="0"/>' % c for c in ("C", "D", "E", "F", "G", "H", "I", "J"))
    padding = ('<row r="%d">%s</row>' % (r, row.replace("%d", str(r)) * 14)
               for r in range(3, 3 + rows))
    xlsx(os.path.join(out, "xlsx-shared-part.xlsx"), ["s%d" % i for i in range(1, entries + 1)],
         ["worksheets/sheet1.xml"] * entries,
         {"xl/worksheets/sheet1.xml": sheet(HEADER, padding),
          "xl/sharedStrings.xml": strings(0)})

    plain = {"xl/worksheets/sheet1.xml": "".join(sheet(HEADER)),
             "xl/sharedStrings.xml": "".join(strings(0))}
    xlsx(os.path.join(out, "xlsx-lzma.xlsx"), ["sheet1"], ["worksheets/sheet1.xml"], plain,
         compression=zipfile.ZIP_LZMA)
    aes = os.path.join(out, "xlsx-aes.xlsx")
    xlsx(aes, ["sheet1"], ["worksheets/sheet1.xml"], plain, compression=zipfile.ZIP_STORED)
    mark_method(aes, 99)
    # Every size, offset and count in ZIP64 records, as a writer does past 4 GiB or 65,535 parts.
    limits = zipfile.ZIP64_LIMIT, zipfile.ZIP_FILECOUNT_LIMIT
    zipfile.ZIP64_LIMIT, zipfile.ZIP_FILECOUNT_LIMIT = 0, 0
    try:
        xlsx(os.path.join(out, "xlsx-zip64.xlsx"), ["sheet1"], ["worksheets/sheet1.xml"], plain,
             zip64=True)
    finally:
        zipfile.ZIP64_LIMIT, zipfile.ZIP_FILECOUNT_LIMIT = limits
    # One element of the workbook part with many distinct attributes (full: 1.2 million, 1.5 MB).
    count = 1200000 if full else 20000
    book = (DECL + '<workbook xmlns="%s" xmlns:r="%s"><workbookPr %s/><sheets><sheet name="sheet1" '
            'sheetId="1" r:id="rId1"/></sheets></workbook>'
            % (MAIN, REL, " ".join('a%x=""' % i for i in range(count))))
    xlsx(os.path.join(out, "xlsx-attributes.xlsx"), ["sheet1"], ["worksheets/sheet1.xml"],
         dict(plain, **{"xl/workbook.xml": book}))
    compound_files(out, full)


if __name__ == "__main__":
    main()
