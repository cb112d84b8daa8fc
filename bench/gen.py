#!/usr/bin/env python3
"""Writes one benchmark data set: a natjoin input and the same tables as CSV files.

    gen.py star N DIR        q(orders, customers, products)
    gen.py m2m N K DIR       q(a, b): N rows each, K key values, N*N/K result rows
    gen.py snow N DIR        q(lineitem, orders, customer, partsupp, nation)
    gen.py text N DIR        q(reviews, users, products): N short rows, texts from two small tables

DIR receives input.in (natjoin's input), one TABLE.csv per table (a header line
of column names, then the rows) and meta.json (the query's tables, their row
counts and the number of result rows). The same arguments always give the same
bytes. Except in the text shape, text cells never hold a quote of either
kind and always begin with a letter, so a row of either form normalises to
the other by dropping quotes. In the snowflake, texts hold spaces and commas;
the CSV form puts a cell holding a comma between double quotes.

The text shape: reviews(rid, uid, pid, stars, day), N rows of about 40 bytes;
users(uid, uname, about), N/100 rows, and products(pid, title, blurb), N/1000,
whose texts are sentences with commas and "double quotes" (doubled in the CSV
form, which quotes them). Each review matches one user and one product, so the
result has N rows: the output is five to six times the input.

The snowflake: lineitem(okey, lnum, pkey, skey, qty, price, comment), N rows;
orders(okey, ckey, status, odate, ocomment), N/4; customer(ckey, nkey, name,
address), N/40; partsupp(pkey, skey, availqty, supplycost), N/5, keyed by the
two columns (pkey, skey); nation(nkey, nname), 25. Each lineitem row matches
exactly one row of every other table, so the result has N rows. The texts of
orders and nation are named ocomment and nname: the natural join matches
every column of equal name, and a lineitem's comment is not its order's, nor
a customer's name its nation's.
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
        self.text_columns = [i for i, (_, kind) in enumerate(columns)
                             if kind.startswith(("varchar", "char")) or kind == "date"]
        header = ", ".join(f"{col} {kind}" for col, kind in columns)
        self.natjoin.write(f"{name}({header})\n")
        self.csv.write(",".join(col for col, _ in columns) + "\n")
        self.rows = 0

    def row(self, cells):
        cells = [str(c) for c in cells]
        csv = list(cells)
        for i in self.text_columns:
            if "," in csv[i] or '"' in csv[i]:
                csv[i] = '"' + csv[i].replace('"', '""') + '"'
            cells[i] = "'" + cells[i] + "'"
        self.csv.write(",".join(csv) + "\n")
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
    return {"tables": ["orders", "customers", "products"], "result_rows": n,
            "rows": {"orders": orders.rows, "customers": cust.rows, "products": prod.rows}}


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
    return {"tables": ["a", "b"], "result_rows": rows, "rows": {"a": a.rows, "b": b.rows}}


NATIONS = (
    "algeria argentina brazil canada egypt ethiopia france germany india indonesia iran "
    "iraq japan jordan kenya morocco mozambique peru china romania"
).split() + ["saudi arabia", "vietnam", "russia", "united kingdom", "united states"]


def snowflake(n, directory):
    orders_n, customers_n = max(1, n // 4), max(1, n // 40)
    parts = max(1, n // 20)  # four suppliers each: N/5 rows of partsupp
    suppliers = max(4, n // 100)
    step = suppliers // 4  # TPC-H's rule: the part's four suppliers differ
    rng = random.Random(20240603 + n)
    tables = ["lineitem", "orders", "customer", "partsupp", "nation"]
    with open(os.path.join(directory, "input.in"), "w", newline="\n") as out:
        out.write("q(" + ", ".join(tables) + ")\n")
        lineitem = Table(directory, out, "lineitem",
                         [("okey", "int"), ("lnum", "int"), ("pkey", "int"), ("skey", "int"),
                          ("qty", "int"), ("price", "decimal(12,2)"), ("comment", "varchar(60)")])
        lines_of = [0] * (orders_n + 1)
        for _ in range(n):
            okey = rng.randint(1, orders_n)
            lines_of[okey] += 1
            pkey, j = rng.randint(1, parts), rng.randrange(4)
            qty = rng.randint(1, 50)
            lineitem.row([okey, lines_of[okey], pkey, (pkey + j * step) % suppliers + 1, qty,
                          f"{qty * rng.randint(100, 99999) / 100:.2f}",
                          f"{words(rng, 2)}, {words(rng, 3)}"])
        lineitem.close()
        orders = Table(directory, out, "orders",
                       [("okey", "int"), ("ckey", "int"), ("status", "char(1)"),
                        ("odate", "date"), ("ocomment", "varchar(80)")])
        for okey in range(1, orders_n + 1):
            orders.row([okey, rng.randint(1, customers_n), rng.choice("FOP"),
                        f"{rng.randint(1992, 1998)}-{rng.randint(1, 12):02}-{rng.randint(1, 28):02}",
                        f"{words(rng, 3)}, {words(rng, 2)}, {words(rng, 1)}"])
        orders.close()
        customer = Table(directory, out, "customer",
                         [("ckey", "int"), ("nkey", "int"), ("name", "varchar(40)"),
                          ("address", "varchar(60)")])
        for ckey in range(1, customers_n + 1):
            customer.row([ckey, rng.randint(1, len(NATIONS)), words(rng, 2),
                          f"{words(rng, 2)} {rng.randint(1, 999)}, {words(rng, 1)}"])
        customer.close()
        partsupp = Table(directory, out, "partsupp",
                         [("pkey", "int"), ("skey", "int"), ("availqty", "int"),
                          ("supplycost", "decimal(10,2)")])
        for pkey in range(1, parts + 1):
            for j in range(4):
                partsupp.row([pkey, (pkey + j * step) % suppliers + 1, rng.randint(1, 9999),
                              f"{rng.randint(100, 100000) / 100:.2f}"])
        partsupp.close()
        nation = Table(directory, out, "nation", [("nkey", "int"), ("nname", "varchar(25)")])
        for nkey, name in enumerate(NATIONS, 1):
            nation.row([nkey, name])
        nation.close()
    counts = {"lineitem": lineitem.rows, "orders": orders.rows, "customer": customer.rows,
              "partsupp": partsupp.rows, "nation": nation.rows}
    return {"tables": tables, "result_rows": n, "rows": counts}


PHRASES = (
    "ships fast", "worth every penny", "as described", "a bit loud", "not for beginners",
    "my kids love it", "broke after a week", "would buy again", "smaller than expected",
    "great value", "the manual is useless", "five stars", "runs hot", "easy to clean",
)


def sentence(rng, parts):
    """A text with commas and a quoted phrase: 'Word word, "phrase", word word.'"""
    chosen = [words(rng, rng.randint(1, 3)) for _ in range(parts)]
    quoted = rng.choice(PHRASES)
    chosen.insert(rng.randrange(len(chosen) + 1), f'"{quoted}"')
    return (", ".join(chosen) + ".").capitalize()


def texts(n, directory):
    users_n, products_n = max(1, n // 100), max(1, n // 1000)
    rng = random.Random(20240604 + n)
    tables = ["reviews", "users", "products"]
    with open(os.path.join(directory, "input.in"), "w", newline="\n") as out:
        out.write("q(" + ", ".join(tables) + ")\n")
        reviews = Table(directory, out, "reviews",
                        [("rid", "int"), ("uid", "int"), ("pid", "int"), ("stars", "int"),
                         ("day", "date")])
        for rid in range(1, n + 1):
            reviews.row([rid, rng.randint(1, users_n), rng.randint(1, products_n),
                         rng.randint(1, 5),
                         f"20{rng.randint(10, 24)}-{rng.randint(1, 12):02}-{rng.randint(1, 28):02}"])
        reviews.close()
        users = Table(directory, out, "users",
                      [("uid", "int"), ("uname", "varchar(40)"), ("about", "varchar(200)")])
        for uid in range(1, users_n + 1):
            users.row([uid, words(rng, 2).title(), sentence(rng, 2)])
        users.close()
        products = Table(directory, out, "products",
                         [("pid", "int"), ("title", "varchar(80)"), ("blurb", "varchar(400)")])
        for pid in range(1, products_n + 1):
            products.row([pid, words(rng, 2).title(), sentence(rng, 3)])
        products.close()
    counts = {"reviews": reviews.rows, "users": users.rows, "products": products.rows}
    return {"tables": tables, "result_rows": n, "rows": counts}


def main(argv):
    if len(argv) == 4 and argv[1] == "star":
        n, directory = int(argv[2]), argv[3]
        make = lambda: star(n, directory)
    elif len(argv) == 4 and argv[1] == "snow":
        n, directory = int(argv[2]), argv[3]
        make = lambda: snowflake(n, directory)
    elif len(argv) == 4 and argv[1] == "text":
        n, directory = int(argv[2]), argv[3]
        make = lambda: texts(n, directory)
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
