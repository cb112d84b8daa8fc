#!/usr/bin/env python3
"""--left, --full and --on give the rows SQL gives on the same tables: random
small CSV tables (repeated keys, empty tables) joined by natjoin and by SQLite
(Python's own sqlite3), the result compared as a multiset, a missing cell as
NULL. Skipped (77) where SQLite is older than 3.39, which lacks FULL JOIN.

    sql_joins.py NATJOIN
"""

import csv
import io
import os
import random
import shutil
import sqlite3
import subprocess
import sys
import tempfile

NATJOIN = os.path.abspath(sys.argv[1])
if sqlite3.sqlite_version_info < (3, 39):
    print(f"sql_joins: skipped, SQLite {sqlite3.sqlite_version} has no FULL JOIN")
    sys.exit(77)

failures = 0
compared = 0
tmp = tempfile.mkdtemp()


def natjoin_rows(*args):
    out = subprocess.run([NATJOIN, "-q", "--csv", *args], capture_output=True, text=True,
                         cwd=tmp).stdout
    records = list(csv.reader(io.StringIO(out)))
    if not records:
        return [], []
    return records[0], sorted((tuple(v if v != "" else None for v in r) for r in records[1:]),
                              key=repr)


def sql_rows(tables, columns, query):
    db = sqlite3.connect(":memory:")
    for name, rows in tables.items():
        db.execute(f"create table {name} ({', '.join(columns[name])})")
        db.executemany(f"insert into {name} values ({', '.join('?' * len(columns[name]))})", rows)
    return sorted((tuple(None if v is None else str(v) for v in r) for r in db.execute(query)),
                  key=repr)


def check(what, got, want, tables):
    global failures, compared
    compared += 1
    if got != want:
        failures += 1
        if failures <= 5:
            print(f"FAIL: {what} on {tables}\n  natjoin: {got}\n  SQL:     {want}")


try:
    rng = random.Random(2026)
    shapes = [["y", "z"], ["k", "z"], ["x", "w"], ["k", "y", "z"]]
    for trial in range(150):
        columns = {"a": ["k", "x"], "b": ["k", "y"], "c": rng.choice(shapes)}
        tables = {t: [[str(rng.randint(1, 4)) for _ in cs] for _ in range(rng.randint(0, 5))]
                  for t, cs in columns.items()}
        for t, rows in tables.items():
            with open(os.path.join(tmp, f"{t}.csv"), "w") as f:
                f.write(",".join(columns[t]) + "\n" + "".join(",".join(r) + "\n" for r in rows))
        for option, join in (("--left", "NATURAL LEFT JOIN"), ("--full", "NATURAL FULL JOIN")):
            header, got = natjoin_rows(option, "a.csv", "b.csv", "c.csv")
            want = sql_rows(tables, columns, f"select {', '.join(header)} from a {join} b {join} c")
            check(option, got, want, tables)
        # --on k: the other columns of one name are kept apart, named x_2, x_3 in the header.
        on = {t: [[str(rng.randint(1, 3)), str(rng.randint(1, 3))] for _ in range(rng.randint(0, 4))]
              for t in "abc"}
        for t, rows in on.items():
            with open(os.path.join(tmp, f"{t}.csv"), "w") as f:
                f.write("k,x\n" + "".join(",".join(r) + "\n" for r in rows))
        for option, join in (([], "JOIN"), (["--left"], "LEFT JOIN")):
            header, got = natjoin_rows("--on", "k", *option, "a.csv", "b.csv", "c.csv")
            if on["a"] and header != ["k", "x", "x_2", "x_3"]:
                check("--on k: the header", header, ["k", "x", "x_2", "x_3"], on)
            want = sql_rows(on, {t: ["k", "x"] for t in on},
                            f"select a.k, a.x, b.x, c.x from a {join} b on a.k = b.k "
                            f"{join} c on a.k = c.k")
            check("--on k " + " ".join(option), got, want, on)
finally:
    shutil.rmtree(tmp)

print(f"sql_joins: {compared - failures} of {compared} results as SQL gives them")
sys.exit(1 if failures else 0)
