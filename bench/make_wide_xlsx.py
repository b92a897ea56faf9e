#!/usr/bin/python3
"""A workbook past the limits of Excel 97-2003, for bench/formats: one sheet, "sheet1", of
ROWS rows (default 300,000) and 300 columns (A to KN). Row 1 names every column (the labels'
four first: バーコード, 品名, 名称, 価格); each row below holds the four and a value in the
300th column. Written as the text of its parts, never kept in the source tree.

    make_wide_xlsx.py OUT.xlsx [ROWS]

Run with Debian's python3."""
import sys
import zipfile

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG = "http://schemas.openxmlformats.org/package/2006/relationships"
DECL = '<?xml version="1.0" encoding="UTF-8"?>\n'
COLUMNS = 300


def letters(n):
    out = ""
    while n:
        n, r = divmod(n - 1, 26)
        out = chr(65 + r) + out
    return out


def text(ref, value):
    return '<c r="%s" t="inlineStr"><is><t>%s</t></is></c>' % (ref, value)


def main():
    out = sys.argv[1]
    rows = int(sys.argv[2]) if len(sys.argv) > 2 else 300000
    names = ["バーコード", "品名", "名称", "価格"] + ["列%d" % c for c in range(5, COLUMNS + 1)]
    last = letters(COLUMNS)
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        kind = "application/vnd.openxmlformats-officedocument.spreadsheetml."
        z.writestr("[Content_Types].xml", DECL + '<Types xmlns="http://schemas.openxmlformats.org/'
                   'package/2006/content-types"><Default Extension="rels" ContentType="application/'
                   'vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" '
                   'ContentType="application/xml"/><Override PartName="/xl/workbook.xml" '
                   'ContentType="%ssheet.main+xml"/><Override PartName="/xl/worksheets/'
                   'sheet1.xml" ContentType="%sworksheet+xml"/></Types>' % (kind, kind))
        z.writestr("_rels/.rels", DECL + '<Relationships xmlns="%s"><Relationship Id="rId1" '
                   'Type="%s/officeDocument" Target="xl/workbook.xml"/></Relationships>'
                   % (PKG, REL))
        z.writestr("xl/workbook.xml", DECL + '<workbook xmlns="%s" xmlns:r="%s"><sheets><sheet '
                   'name="sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>' % (MAIN, REL))
        z.writestr("xl/_rels/workbook.xml.rels", DECL + '<Relationships xmlns="%s"><Relationship '
                   'Id="rId1" Type="%s/worksheet" Target="worksheets/sheet1.xml"/>'
                   '</Relationships>' % (PKG, REL))
        with z.open("xl/worksheets/sheet1.xml", "w") as f:
            f.write((DECL + '<worksheet xmlns="%s"><sheetData><row r="1">' % MAIN).encode())
            f.write("".join(text(letters(c) + "1", n)
                            for c, n in enumerate(names, 1)).encode() + b"</row>")
            chunk = []
            for r in range(2, rows + 1):
                chunk.append('<row r="%d"><c r="A%d"><v>%d</v></c>%s%s<c r="D%d"><v>%d</v></c>'
                             '<c r="%s%d"><v>%d</v></c></row>'
                             % (r, r, 4900000000000 + r, text("B%d" % r, "品%d" % r),
                                text("C%d" % r, "名%d" % r), r, r % 10000, last, r, r))
                if len(chunk) == 10000:
                    f.write("".join(chunk).encode())
                    chunk = []
            f.write(("".join(chunk) + "</sheetData></worksheet>").encode())


if __name__ == "__main__":
    main()
