#!/usr/bin/python3
"""Hostile inputs for pellix-print, one settings home per case, generated into a folder.

    make_hostile_inputs.py OUT [ROWS]

Each case is OUT/<case>/ with its settings folder qrv_ini4/ (point XDG_CONFIG_HOME at OUT/<case>)
and, where it needs one, its workbook; OUT/cases.tsv lists case, command and what to expect.
Large inputs are made here, at the time of use, and never kept in the source tree: a settings
file of 256 MiB (sparse), a CSV of ROWS item rows (default 65,535, the most a sheet may have)
whose query repeats them 16 times, over a million rows, for the preview grid, and the hostile
workbooks of make_hostile_workbooks.py at their full sizes.
"""
import os
import subprocess
import sys

OUT = sys.argv[1]
ROWS = int(sys.argv[2]) if len(sys.argv) > 2 else 65535
HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLE = os.path.join(HERE, "sample.xls")

ENDLESS = ("with recursive c(x) as (select 1 union all select x + 1 from c) "
           "select '4900012345600', x, x, 100 from c cross join ")


def record(values):
    return (",".join('"%s"' % v for v in values) + "\r\n").encode("cp932")


def home(case, database=None, positions=None, raw_database=None):
    folder = os.path.join(OUT, case, "qrv_ini4")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "pimraconfig2.txt")
    if raw_database is not None:
        raw_database(path)
    else:
        db, table, kensaku = database or (SAMPLE, "sheet1", "select * from ")
        with open(path, "wb") as f:
            f.write(record(["DB", "TABLE", "KENSAKU"]) + record([db, table, kensaku]))
    with open(os.path.join(folder, "pimraconfig4.txt"), "wb") as f:
        f.write(record(["TITLE1", "TITLE2", "YOSHI", "PRINTER"]) +
                record(["ペリックス商店", "税込価格", "9", "0"]))
    header = ["DB1", "DB2", "SIZE1", "SIZE2", "SIZE3", "D1"] + [str(i) for i in range(2, 91)] + \
             ["NA", "YU", "JYU", "TEL"]
    values = ["", "", "0", "0", "0"] + ["0"] * 94
    if positions:
        values[2:5] = positions
    with open(os.path.join(folder, "pimraconfig5.txt"), "wb") as f:
        f.write(record(header) + record(values))
    return os.path.join(OUT, case)


def link_to_zeros(path):
    os.symlink("/dev/zero", path)


def fifo(path):
    os.mkfifo(path, 0o600)


def huge(path):
    with open(path, "wb") as f:
        f.write(record(["DB", "TABLE", "KENSAKU"]))
        f.truncate(256 * 1024 * 1024)


def not_cp932(path):
    with open(path, "wb") as f:
        f.write(record(["DB", "TABLE", "KENSAKU"]) + b'"\x82\x20","sheet1","select * from "\r\n')


def csv(case, lines):
    path = os.path.join(OUT, case, "items.csv")
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write("バーコード,品名,名称,売価\r\n")
        f.writelines(lines)
    return path


cases = []
home("settings-link-to-zeros", raw_database=link_to_zeros)
cases.append(("settings-link-to-zeros", "count", "refused: not a regular file"))
home("settings-fifo", raw_database=fifo)
cases.append(("settings-fifo", "count", "refused: not a regular file"))
home("settings-huge", raw_database=huge)
cases.append(("settings-huge", "count", "refused: too large"))
home("settings-not-cp932", raw_database=not_cp932)
cases.append(("settings-not-cp932", "count", "refused: not Shift-JIS"))

home("query-endless", database=(SAMPLE, "sheet1", ENDLESS))
cases.append(("query-endless", "rows", "stopped by the time limit"))
cases.append(("query-endless", "range 1 1", "stopped by the time limit"))
sheets = ",".join("[s%d$]" % i for i in range(30000))
home("query-many-sheets", database=(SAMPLE, "sheet1", "select * from %s, " % sheets))
cases.append(("query-many-sheets", "count", "refused: too many sheets"))
# One function call that would run for minutes or build a value past the limit, over 301 rows.
ROWS301 = os.path.join(HERE, "rows301.xls")
for case, select in (
        ("query-instr", "select instr(printf('%.*c',2000000,'a'), printf('%.*c',1000000,'a')||'b'),"
                        " 品名, 名称, 価格 from "),
        ("query-replace", "select length(replace(printf('%.*c',2000000,'a'), printf('%.*c',1000000,'a')"
                          "||'b', 'x')), 品名, 名称, 価格 from "),
        ("query-printf-width", "select printf('%.*c',2000000000,'x'), 品名, 名称, 価格 from ")):
    home(case, database=(ROWS301, "sheet1", select))
    cases.append((case, "rows", "bounded: read or refused well within the time limit"))
home("query-tokenizer", database=(SAMPLE, "sheet1", "select hex(fts3_tokenizer('simple')) from "))
cases.append(("query-tokenizer", "rows", "refused: function not allowed"))

os.makedirs(os.path.join(OUT, "price-not-finite"), exist_ok=True)
prices = csv("price-not-finite", ["4900012345600,品%d,名,%s\r\n" % (i, p)
                                  for i, p in enumerate(["nan", "inf", "-inf"])])
home("price-not-finite", database=(prices, "items", "select * from "))
cases.append(("price-not-finite", "range 1 1", "refused: price not a number"))
home("positions-beyond-range", positions=["1e300", "-1e300", "1e300"])
cases.append(("positions-beyond-range", "range 1 1", "label printed at the bounds"))

# Cells far beyond a label: a barcode value of a million digits, a value and an item name of
# 15 MB. Each prints one page, without a barcode, its texts ending at the label's edge.
for case, line in (("value-million-digits", "7" * 1000000 + ",品,名,100\r\n"),
                   ("value-15mb", "7" * 15000000 + ",品,名,100\r\n"),
                   ("item-name-15mb", "4900012345600," + "あ" * 5000000 + ",名,100\r\n")):
    os.makedirs(os.path.join(OUT, case), exist_ok=True)
    home(case, database=(csv(case, [line]), "items", "select * from "))
    cases.append((case, "range 1 1", "one page, texts cut at the edge"))

os.makedirs(os.path.join(OUT, "grid-many-rows"), exist_ok=True)
rows = csv("grid-many-rows", ("%d,品%d,名%d,%d\r\n" % (4900000000000 + i, i, i, i % 10000)
                              for i in range(1, ROWS + 1)))
home("grid-many-rows", database=(rows, "items",
                                  "with n(k) as (select 1 union all select k + 1 from n where k < 16) "
                                  "select バーコード, 品名, 名称, 売価, k from n cross join "))
cases.append(("grid-many-rows", "count", "16 x ROWS rows; the job forms' grids hold one batch"))
home("grid-endless", database=(SAMPLE, "sheet1", ENDLESS))
cases.append(("grid-endless", "-", "the job forms' grids hold one batch"))

# A sort over the most cells a workbook may hold (32,768 lines of 256 fields, 8,388,608 cells): the
# engine gets what the sheet leaves of the 1 GiB.
os.makedirs(os.path.join(OUT, "csv-sort-most-cells"), exist_ok=True)
wide = os.path.join(OUT, "csv-sort-most-cells", "cells.csv")
with open(wide, "w", encoding="utf-8", newline="") as f:
    f.write(",".join(["バーコード", "品名", "名称", "売価"] + ["c%d" % i for i in range(5, 257)]) + "\n")
    for r in range(1, 32768):
        f.write(",".join(["%d" % (4900000000000 + r)] + ["x%d" % ((r * 7 + c) % 100000)
                                                      for c in range(1, 256)]) + "\n")
home("csv-sort-most-cells", database=(wide, "cells", "select *, row_number() over "
                                                      "(order by c5 desc, c6, c7) from "))
cases.append(("csv-sort-most-cells", "count", "refused or counted within 1 GiB"))

books = os.path.join(OUT, "workbooks")
subprocess.run(["/usr/bin/python3", os.path.join(HERE, "make_hostile_workbooks.py"), books, "full"],
               check=True)
for name, expect in (("ods-rows-repeated.ods", "refused: beyond the last row"),
                     ("ods-columns-repeated.ods", "refused: beyond the last column"),
                     ("ods-cells-repeated.ods", "refused: too many cells"),
                     ("ods-spaces.ods", "refused: too large when read"),
                     ("xlsx-empty-strings.xlsx", "refused: too large when read"),
                     ("xlsx-lzma.xlsx", "refused: stored in a way not read"),
                     ("xlsx-aes.xlsx", "refused: stored in a way not read"),
                     ("xlsx-zip64.xlsx", "read"),
                     ("xlsx-attributes.xlsx", "refused: a start tag of 1.2 million attributes"),
                     ("xls-dir-within.xls", "read: 8,000 directory entries"),
                     ("xls-dir-chain.xls", "refused: directory of 40,000 entries, one chain"),
                     ("xls-dir-nested.xls", "refused: storages nested 40,000 deep"),
                     ("xls-dir-balanced.xls", "refused: directory of 100,000 entries"),
                     ("xls-root-own-child.xls", "refused: damaged directory")):
    case = os.path.splitext(name)[0]
    home(case, database=(os.path.join(books, name), "sheet1", "select * from "))
    cases.append((case, "count", expect))
# The query names 64 of the 4,096 sheet entries, the most one query may read; all name one part.
shared = "select count(*) from %s, " % ", ".join("[s%d$]" % i for i in range(1, 64))
home("xlsx-shared-part", database=(os.path.join(books, "xlsx-shared-part.xlsx"), "s64", shared))
cases.append(("xlsx-shared-part", "count", "the part read once: one row"))

with open(os.path.join(OUT, "cases.tsv"), "w", encoding="utf-8") as f:
    for c in cases:
        f.write("\t".join(c) + "\n")
