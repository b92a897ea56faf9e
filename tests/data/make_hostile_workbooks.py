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


if __name__ == "__main__":
    main()
