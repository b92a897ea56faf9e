#!/usr/bin/python3
"""Writes small .xlsx files whose parts are written here as text, each holding one thing that
writers other than the common ones do: character escapes in texts, ISO 8601 dates, times and
durations, the 1900 date system without its leap-year fault, an inline text with a value beside
it, the relationships namespace under another prefix and targets with "..", the namespace of a
pre-release format, formatted empty cells far out and a second sheet beyond the row limit, part
names in another letter case or with backslashes and lower-case cell references.

  make_reader_cases.py OUTDIR

Run with Debian's python3; the files are checked in (reader-*.xlsx).
"""
import os
import sys
import zipfile

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG = "http://schemas.openxmlformats.org/package/2006/relationships"
BETA = "http://schemas.microsoft.com/office/excel/2006/2"
DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'


def rels(items):
    out = DECL + '<Relationships xmlns="%s">' % PKG
    for rid, kind, target in items:
        out += '<Relationship Id="%s" Type="%s/%s" Target="%s"/>' % (rid, REL, kind, target)
    return out + "</Relationships>"


def workbook(sheets, main=MAIN, prefix="r", pr=""):
    out = DECL + '<workbook xmlns="%s" xmlns:%s="%s">%s<sheets>' % (main, prefix, REL, pr)
    for i, name in enumerate(sheets, 1):
        out += '<sheet name="%s" sheetId="%d" %s:id="rId%d"/>' % (name, i, prefix, i)
    return out + "</sheets></workbook>"


def sheet(rows, main=MAIN, tail=""):
    out = DECL + '<worksheet xmlns="%s"><sheetData>' % main
    for r in rows:
        out += r
    return out + "</sheetData>" + tail + "</worksheet>"


def inline(ref, text):
    return '<c r="%s" t="inlineStr"><is><t>%s</t></is></c>' % (ref, text)


def header(row=1, names=("コード", "値")):
    cols = "AB"
    return '<row r="%d">%s</row>' % (
        row, "".join(inline("%s%d" % (cols[i], row), n) for i, n in enumerate(names)))


STYLES = (DECL + '<styleSheet xmlns="%s"><numFmts count="1"><numFmt numFmtId="164" '
          'formatCode="yyyy/mm/dd"/></numFmts><cellXfs count="2"><xf numFmtId="0"/>'
          '<xf numFmtId="164" applyNumberFormat="1"/></cellXfs></styleSheet>' % MAIN)


def save(path, parts, names=None):
    """parts: name -> text; names maps a part name to the name written into the container."""
    names = names or {}
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in parts.items():
            info = zipfile.ZipInfo(names.get(name, name), date_time=(2024, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, text.encode("utf-8"))


def book(path, sheets, main=MAIN, prefix="r", pr="", targets=None, extra=None, names=None):
    """sheets: list of (name, sheet part text)."""
    targets = targets or ["worksheets/sheet%d.xml" % i for i in range(1, len(sheets) + 1)]
    parts = {
        "[Content_Types].xml": DECL + '<Types xmlns="http://schemas.openxmlformats.org/'
        'package/2006/content-types"><Default Extension="xml" ContentType="application/xml"/>'
        '</Types>',
        "_rels/.rels": DECL + '<Relationships xmlns="%s"><Relationship Id="rId1" '
        'Type="%s/officeDocument" Target="xl/workbook.xml"/></Relationships>' % (PKG, REL),
        "xl/workbook.xml": workbook([n for n, _ in sheets], main, prefix, pr),
        "xl/_rels/workbook.xml.rels": rels(
            [("rId%d" % i, "worksheet", t) for i, t in enumerate(targets, 1)]
            + [("rId90", "styles", "styles.xml")]),
        "xl/styles.xml": STYLES,
    }
    for i, (_, text) in enumerate(sheets, 1):
        parts["xl/worksheets/sheet%d.xml" % i] = text
    parts.update(extra or {})
    save(path, parts, names)


def main(out):
    os.makedirs(out, exist_ok=True)
    p = lambda name: os.path.join(out, name)

    # Texts with the format's escapes for characters, in shared and inline texts: ESC, CR, an
    # escaped underscore that keeps the following escape literal, a character beyond the BMP
    # written as two escapes, and underscores that are no escape.
    shared = (DECL + '<sst xmlns="%s"><si><t>Data_x001B_[32m2</t></si><si><t>a_x000D_b</t></si>'
              '<si><r><t>_x005F_</t></r><r><t>x0000_</t></r></si></sst>' % MAIN)
    book(p("reader-escapes.xlsx"), [("sheet1", sheet([
        header(),
        '<row r="2"><c r="A2" t="s"><v>0</v></c>%s</row>' % inline("B2", "_x005F_x0000_"),
        '<row r="3"><c r="A3" t="s"><v>1</v></c>%s</row>' % inline("B3", "_xD83D__xDE00_"),
        '<row r="4"><c r="A4" t="s"><v>2</v></c>%s</row>' % inline("B4", "_x00_ a_b _x004G_"),
    ]))], extra={"xl/sharedStrings.xml": shared,
                 "xl/_rels/workbook.xml.rels": rels(
                     [("rId1", "worksheet", "worksheets/sheet1.xml"),
                      ("rId2", "sharedStrings", "sharedStrings.xml")])})

    # Dates, times of day and durations written as ISO 8601 texts.
    book(p("reader-iso-dates.xlsx"), [("sheet1", sheet([
        header(),
        '<row r="2">%s<c r="B2" t="d"><v>2024-03-15</v></c></row>' % inline("A2", "日付"),
        '<row r="3">%s<c r="B3" t="d"><v>2024-03-15T13:30:00</v></c></row>' % inline("A3", "日時"),
        '<row r="4">%s<c r="B4" t="d"><v>10:10:10</v></c></row>' % inline("A4", "時刻"),
        '<row r="5">%s<c r="B5" t="d"><v>PT24H0M0.000S</v></c></row>' % inline("A5", "期間"),
        '<row r="6"><c r="B6" t="d"><v>10:10:10</v></c></row>',
        '<row r="7">%s<c r="B7" t="d"><v>1900-01-15</v></c></row>' % inline("A7", "早い日付"),
    ]))])

    # The 1900 date system without the leap-year fault: day 15 is 1900-01-14.
    for name, pr in (("reader-date-compat0.xlsx", '<workbookPr dateCompatibility="0"/>'),
                     ("reader-date-compat1.xlsx", '<workbookPr/>')):
        book(p(name), [("sheet1", sheet([
            header(),
            '<row r="2">%s<c r="B2" s="1"><v>15</v></c></row>' % inline("A2", "1月"),
            '<row r="3">%s<c r="B3" s="1"><v>61</v></c></row>' % inline("A3", "3月"),
            '<row r="4">%s<c r="B4" s="1"><v>45366</v></c></row>' % inline("A4", "2024年"),
        ]))], pr=pr)

    # An inline text with a value element beside it.
    book(p("reader-inline-value.xlsx"), [("sheet1", sheet([
        header(),
        '<row r="2"><c r="A2" t="inlineStr"><v>1.</v><is><t>1.</t></is></c>'
        '<c r="B2" t="inlineStr"><is><t>x</t></is><v>y</v></c></row>',
    ]))])

    # The relationships namespace under other prefixes; targets with "..", absolute.
    book(p("reader-rel-prefix.xlsx"),
         [("sheet1", sheet([header(), '<row r="2"><c r="A2"><v>1</v></c></row>'])),
          ("sheet2", sheet([header(), '<row r="2"><c r="A2"><v>2</v></c></row>']))],
         prefix="ns2", targets=["../xl/worksheets/sheet1.xml", "/xl/worksheets/sheet2.xml"])

    # A workbook in the namespace of a pre-release of the format.
    shared = (DECL + '<sst xmlns="%s"><si><t>名前</t></si></sst>' % BETA)
    book(p("reader-beta.xlsx"), [("sheet1", sheet([
        '<row r="1"><c r="A1" t="s"><v>0</v></c></row>',
        '<row r="2"><c r="A2"><v>1</v></c></row>'], main=BETA))], main=BETA,
        extra={"xl/sharedStrings.xml": shared,
               "xl/_rels/workbook.xml.rels": rels(
                   [("rId1", "worksheet", "worksheets/sheet1.xml"),
                    ("rId2", "sharedStrings", "sharedStrings.xml")])})

    # Formatted empty cells to the last row and column of the format; a second sheet with a
    # value beyond the format's last row, 1,048,576.
    book(p("reader-far-format.xlsx"),
         [("sheet1", sheet([header(), '<row r="2"><c r="A2"><v>1</v></c><c r="B2" s="1"/>'
                            '<c r="XFD2" s="1"/></row>',
                            '<row r="1048576" s="1"><c r="XFD1048576" s="1"/></row>'])),
          ("big", sheet([header(), '<row r="1048577"><c r="A1048577"><v>1</v></c></row>']))])

    # Two sheets of inline texts: reading the second adds texts after the first's.
    book(p("reader-two-sheets.xlsx"),
         [("sheet1", sheet([header(), '<row r="2">%s%s</row>' % (inline("A2", "一枚目"),
                                                                  inline("B2", "値一"))])),
          ("sheet2", sheet([header()] + ['<row r="%d">%s</row>' % (r, inline("A%d" % r, "二枚目" * 20))
                                          for r in range(2, 200)]))])

    # Part names in other letter cases and with backslashes; lower-case cell references.
    book(p("reader-part-names.xlsx"),
         [("sheet1", sheet(['<row r="1">%s%s</row>' % (inline("a1", "コード"), inline("b1", "値")),
                            '<row r="2"><c r="a2"><v>7</v></c><c r="$b$2"><v>8</v></c></row>']))],
         names={"xl/workbook.xml": "XL/Workbook.xml",
                "xl/worksheets/sheet1.xml": "xl\\worksheets\\Sheet1.xml",
                "xl/_rels/workbook.xml.rels": "xl\\_rels\\workbook.xml.rels"})


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__)))
