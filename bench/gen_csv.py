#!/usr/bin/env python3
"""Writes the CSV benchmark's tables: the plain shapes of gen.py, or their quote-heavy variant.

    gen_csv.py plain SHAPE N DIR     SHAPE star, snow or text: gen.py's tables, as gen.py writes them
    gen_csv.py quoted PLAIN DIR      the quote-heavy variant of the tables in PLAIN
    gen_csv.py big MB DIR            a star whose first table, orders, is about MB megabytes

The plain tables are gen.py's own CSV files (a header line of column names,
texts quoted only where CSV needs it: the texts of the snowflake and of the text
shape that hold a comma or a double quote)
beside its natjoin input and meta.json. The quote-heavy variant has the same
rows, columns and keys: every text is between double quotes, and every third
text of a table gets one more character in its middle, in turn a comma, a
double quote (written doubled) or a line break. A text is a cell that is not a
number; the keys are all numbers, so the join's result has the same rows, with
these texts. The same arguments always give the same bytes.

The big star is made fast, for a first table of gigabytes: orders(oid, cid,
pid, qty, note) of about MB * 10^6 bytes (whole rows, at least one) and two
small tables whose size does not depend on MB, customers(cid, cname, city),
100,000 rows, and products(pid, price, pname), 10,000. Its rows are a block
of 65,536 random (cid, pid, qty, note) tails, each block of orders taking
them rotated by a different amount, behind oids 1, 2, ... Every order matches
one customer and one product: the result has one row per order. Beside the
CSV files, input.in holds the same tables in natjoin's own format (orders
first, texts between single quotes), for the first table streamed from it.
"""

import csv
import json
import os
import random
import re
import shutil
import subprocess
import sys

BENCH = os.path.dirname(os.path.abspath(__file__))
NUMBER = re.compile(r"-?[0-9]+(\.[0-9]+)?")
SPECIALS = [",", '"', "\n"]
BIG_CUSTOMERS, BIG_PRODUCTS, BIG_BLOCK = 100_000, 10_000, 1 << 16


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


def big(mb, directory):
    """The big star's tables, meta.json and input.in in DIR: whole blocks of rows, joined in one
    string."""
    from gen import words  # gen.py's vocabulary, so the texts look like the other cases'

    os.makedirs(directory, exist_ok=True)
    rng = random.Random(20250615)
    customers = [(c, words(rng, 2), words(rng, 1)) for c in range(1, BIG_CUSTOMERS + 1)]
    with open(os.path.join(directory, "customers.csv"), "w", newline="\n") as f:
        f.write("cid,cname,city\n")
        f.write("".join(f"{c},{name},{city}\n" for c, name, city in customers))
    products = [(p, f"{rng.randint(1, 99999) / 100:.2f}", words(rng, 1))
                for p in range(1, BIG_PRODUCTS + 1)]
    with open(os.path.join(directory, "products.csv"), "w", newline="\n") as f:
        f.write("pid,price,pname\n")
        f.write("".join(f"{p},{price},{name}\n" for p, price, name in products))
    drawn = [(rng.randint(1, BIG_CUSTOMERS), rng.randint(1, BIG_PRODUCTS), rng.randint(1, 9),
              words(rng, 2)) for _ in range(BIG_BLOCK)]
    tails = [f",{c},{p},{q},{note}\n" for c, p, q, note in drawn]
    native_tails = [f",{c},{p},{q},'{note}'\n" for c, p, q, note in drawn]
    target = max(1, int(mb * 1_000_000))
    header = "oid,cid,pid,qty,note\n"
    size, rows, block = len(header), 0, 0
    with open(os.path.join(directory, "orders.csv"), "w", newline="\n") as f, \
            open(os.path.join(directory, "input.in"), "w", newline="\n") as native:
        native.write("q(orders, customers, products)\n"
                     "orders(oid int, cid int, pid int, qty int, note varchar(40))\n")
        f.write(header)
        while size < target or not rows:
            shift = (block * 7919) % BIG_BLOCK  # a prime step: no two nearby blocks alike
            oids = list(map(str, range(rows + 1, rows + BIG_BLOCK + 1)))
            text = "".join(map(str.__add__, oids, tails[shift:] + tails[:shift]))
            native_text = "".join(map(str.__add__, oids, native_tails[shift:] + native_tails[:shift]))
            last = size + len(text) >= target
            if last:
                cut = text.rfind("\n", 0, max(0, target - size)) + 1
                text = text[:cut or text.index("\n") + 1]  # at least one row in all
                native_text = "".join(native_text.splitlines(True)[:text.count("\n")])
            f.write(text)
            native.write(native_text)
            size += len(text)
            rows += text.count("\n") if last else BIG_BLOCK
            if last:
                break
            block += 1
        native.write("customers(cid int, cname varchar(40), city varchar(40))\n")
        native.write("".join(f"{c},'{name}','{city}'\n" for c, name, city in customers))
        native.write("products(pid int, price decimal(10,2), pname varchar(40))\n")
        native.write("".join(f"{p},{price},'{name}'\n" for p, price, name in products))
    meta = {"tables": ["orders", "customers", "products"], "result_rows": rows,
            "rows": {"orders": rows, "customers": BIG_CUSTOMERS, "products": BIG_PRODUCTS}}
    with open(os.path.join(directory, "meta.json"), "w") as f:
        json.dump(meta, f)


def main(argv):
    if len(argv) == 5 and argv[1] == "plain" and argv[2] in ("star", "snow", "text"):
        plain(argv[2], int(argv[3]), argv[4])
    elif len(argv) == 4 and argv[1] == "quoted":
        quoted(argv[2], argv[3])
    elif len(argv) == 4 and argv[1] == "big" and re.fullmatch(r"[0-9]+(\.[0-9]+)?", argv[2]):
        big(float(argv[2]), argv[3])
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
