#!/usr/bin/env python3
"""Writes one benchmark data set: a natjoin input and the same tables as CSV files.

    gen.py star N DIR        q(orders, customers, products)
    gen.py m2m N K DIR       q(a, b): N rows each, K key values, N*N/K result rows

DIR receives input.in (natjoin's input), one TABLE.csv per table (a header line
of column names, then the rows) and meta.json (the query's tables and the
number of result rows). The same arguments always give the same bytes.
Text cells are words without commas or quotes, so the CSV form needs no quoting
and a row of either form normalises to the other by dropping quotes.
"""

import json
import os
import random
import sys

WORDS = (
    "alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo lima mike "
    "november oscar papa quebec romeo sierra tango uniform victor whiskey xray yankee zulu "
    "amber basil cedar dune ember fern grove heath iris jade"
).split()


def words(rng, count):
    return " ".join(rng.choice(WORDS) for _ in range(count))


class Table:
    """One table written to both forms at once, row by row."""

    def __init__(self, directory, natjoin_file, name, columns):
        self.natjoin = natjoin_file
        self.csv = open(os.path.join(directory, name + ".csv"), "w", newline="\n")
        self.text_columns = [i for i, (_, kind) in enumerate(columns) if kind.startswith("varchar")]
        header = ", ".join(f"{col} {kind}" for col, kind in columns)
        self.natjoin.write(f"{name}({header})\n")
        self.csv.write(",".join(col for col, _ in columns) + "\n")
        self.rows = 0

    def row(self, cells):
        cells = [str(c) for c in cells]
        self.csv.write(",".join(cells) + "\n")
        for i in self.text_columns:
            cells[i] = "'" + cells[i] + "'"
        self.natjoin.write(",".join(cells) + "\n")
        self.rows += 1

    def close(self):
        self.csv.close()


def star(n, directory):
    customers, products = max(1, n // 10), max(1, n // 50)
    rng = random.Random(20240601 + n)
    with open(os.path.join(directory, "input.in"), "w", newline="\n") as out:
        out.write("q(orders, customers, products)\n")
        orders = Table(directory, out, "orders",
                       [("oid", "int"), ("cid", "int"), ("pid", "int"), ("qty", "int"),
                        ("note", "varchar(40)")])
        for oid in range(1, n + 1):
            orders.row([oid, rng.randint(1, customers), rng.randint(1, products),
                        rng.randint(1, 9), words(rng, 2)])
        orders.close()
        cust = Table(directory, out, "customers",
                     [("cid", "int"), ("cname", "varchar(40)"), ("city", "varchar(40)")])
        for cid in range(1, customers + 1):
            cust.row([cid, words(rng, 2), words(rng, 1)])
        cust.close()
        prod = Table(directory, out, "products",
                     [("pid", "int"), ("price", "decimal(10,2)"), ("pname", "varchar(40)")])
        for pid in range(1, products + 1):
            prod.row([pid, f"{rng.randint(1, 99999) / 100:.2f}", words(rng, 1)])
        prod.close()
    return {"tables": ["orders", "customers", "products"], "result_rows": n}


def many_to_many(n, k, directory):
    rng = random.Random(20240602 + n * 31 + k)
    with open(os.path.join(directory, "input.in"), "w", newline="\n") as out:
        out.write("q(a, b)\n")
        # Keys go round robin, so each of the K values has N/K rows on each side.
        a = Table(directory, out, "a", [("aid", "int"), ("k", "int"), ("atext", "varchar(20)")])
        for i in range(n):
            a.row([i + 1, i % k + 1, words(rng, 1)])
        a.close()
        b = Table(directory, out, "b", [("k", "int"), ("bid", "int"), ("btext", "varchar(20)")])
        for i in range(n):
            b.row([(i * 7) % k + 1, i + 1, words(rng, 1)])
        b.close()
    per_key_a = [0] * k
    per_key_b = [0] * k
    for i in range(n):
        per_key_a[i % k] += 1
        per_key_b[(i * 7) % k] += 1
    rows = sum(x * y for x, y in zip(per_key_a, per_key_b))
    return {"tables": ["a", "b"], "result_rows": rows}


def main(argv):
    if len(argv) == 4 and argv[1] == "star":
        n, directory = int(argv[2]), argv[3]
        make = lambda: star(n, directory)
    elif len(argv) == 5 and argv[1] == "m2m":
        n, k, directory = int(argv[2]), int(argv[3]), argv[4]
        make = lambda: many_to_many(n, k, directory)
    else:
        sys.stderr.write(__doc__)
        return 2
    os.makedirs(directory, exist_ok=True)
    meta = make()
    with open(os.path.join(directory, "meta.json"), "w") as f:
        json.dump(meta, f)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
