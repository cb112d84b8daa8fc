#!/usr/bin/env python3
"""Writes the CSV benchmark's tables: the plain shapes of gen.py, or their quote-heavy variant.

    gen_csv.py plain SHAPE N DIR     SHAPE star or snow: gen.py's tables, as gen.py writes them
    gen_csv.py quoted PLAIN DIR      the quote-heavy variant of the tables in PLAIN

The plain tables are gen.py's own CSV files (a header line of column names,
texts quoted only where CSV needs it: the snowflake's texts that hold a comma)
beside its natjoin input and meta.json. The quote-heavy variant has the same
rows, columns and keys: every text is between double quotes, and every third
text of a table gets one more character in its middle, in turn a comma, a
double quote (written doubled) or a line break. A text is a cell that is not a
number; the keys are all numbers, so the join's result has the same rows, with
these texts. The same arguments always give the same bytes.
"""

import csv
import json
import os
import re
import shutil
import subprocess
import sys

BENCH = os.path.dirname(os.path.abspath(__file__))
NUMBER = re.compile(r"-?[0-9]+(\.[0-9]+)?")
SPECIALS = [",", '"', "\n"]


def plain(shape, n, directory):
    subprocess.run([sys.executable, os.path.join(BENCH, "gen.py"), shape, str(n), directory],
                   check=True)


def quote_heavy(cell, texts_so_far):
    """The cell as the quote-heavy table spells it; texts_so_far: the table's texts before it."""
    if NUMBER.fullmatch(cell):
        return cell
    if texts_so_far % 3 == 0:
        special = SPECIALS[(texts_so_far // 3) % len(SPECIALS)]
        middle = len(cell) // 2
        cell = cell[:middle] + special + cell[middle:]
    return '"' + cell.replace('"', '""') + '"'


def quoted(source, directory):
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(source, "meta.json")) as f:
        meta = json.load(f)
    for table in meta["tables"]:
        texts = 0
        with open(os.path.join(source, table + ".csv"), newline="") as src, \
                open(os.path.join(directory, table + ".csv"), "w", newline="") as out:
            rows = csv.reader(src)
            out.write(",".join(next(rows)) + "\n")
            for row in rows:
                cells = []
                for cell in row:
                    cells.append(quote_heavy(cell, texts))
                    texts += not NUMBER.fullmatch(cell)
                out.write(",".join(cells) + "\n")
    shutil.copyfile(os.path.join(source, "meta.json"), os.path.join(directory, "meta.json"))


def main(argv):
    if len(argv) == 5 and argv[1] == "plain" and argv[2] in ("star", "snow"):
        plain(argv[2], int(argv[3]), argv[4])
    elif len(argv) == 4 and argv[1] == "quoted":
        quoted(argv[2], argv[3])
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
