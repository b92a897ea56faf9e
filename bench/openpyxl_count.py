#!/usr/bin/python3
"""The peer of bench/formats for .xlsx: opens a workbook with openpyxl in read-only mode and
counts the rows of its first sheet below the header that hold a value, reading every value.
Usage: openpyxl_count.py WORKBOOK"""
import sys

import openpyxl

book = openpyxl.load_workbook(sys.argv[1], read_only=True, data_only=True)
rows = 0
for values in book.worksheets[0].iter_rows(min_row=2, values_only=True):
    if any(v is not None for v in values):
        rows += 1
book.close()
print(rows)
