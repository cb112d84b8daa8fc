#!/usr/bin/env python3
"""Generates the large and odd inputs of faults.sh, and natjoin's output for each.

usage: faults_gen.py in|want CASE [N...]

Writes CASE's input (`in`) or what natjoin must write for it (`want`) to
standard output; the numbers N set its size. The output is produced piece by piece, so a
want of hundreds of megabytes can be compared on the fly (`... | cmp - FILE`).
"""
import random
import sys

out = sys.stdout.buffer


def long_line(n):
    # One row line of n bytes, the last line of the file, with no line break.
    line = b"1" + b"x" * (n - 1)
    return [b"q(t)\nt(a int)\n", line], [b"\nresult(a int)\n", line, b"\n"]


def many_cells(n):
    # One row of n cells; the comma that ends the line adds none.
    return ([b"q(t)\nt(a int)\n", b"7," * n, b"\n"],
            [b"\nresult(a int)\n", b"7," * (n - 1), b"7\n"])


def many_tables(n):
    # n tables; the query joins the first with the last.
    tables = b"".join(b"t%d(a int, c%d int)\n1,%d\n" % (i, i, i) for i in range(n))
    return ([b"q(t0, t%d)\n" % (n - 1), tables],
            [b"\nresult(a int, c0 int, c%d int)\n1,0,%d\n" % (n - 1, n - 1)])


def bytes_everywhere(_):
    # NUL and the bytes 0x80-0xFF in names, columns, types and cells, and every
    # byte but the line feed inside one text cell.
    every = bytes(b for b in range(256) if b != 0x0A)
    a, b = b"\x00t\x80", b"\xff\xfe"
    text = [b"q(", a, b", ", b, b")\n",
            a, b"(k\x00 int\x9f, v\x80 text)\n",
            b"1\x00\xc3,'", every, b"'\n",
            b"2\xff,'x'\n",
            b"\x80\x00(k\x00 int)\n", b"1\x00\xc3\n",
            b, b"(k\x00 int, w\xa0 text\x00)\n",
            b"1\x00\xc3,'\xe9\x00'\n"]
    want = [b"\nresult(k\x00 int\x9f, v\x80 text, w\xa0 text\x00)\n",
            b"1\x00\xc3,'", every, b"','\xe9\x00'\n"]
    return text, want


def random_bytes(n):
    # n bytes of noise from a fixed seed; only the copy of the input is known.
    return [random.Random(4).randbytes(n)], None


def self_join(n):
    # A table of n distinct rows named n times: each step keeps every row once.
    rows = b"".join(b"%d\n" % i for i in range(n))
    return ([b"q(", b", ".join([b"t"] * n), b")\nt(a int)\n", rows],
            [b"\nresult(a int)\n", rows])


def deep_query(n):
    # A query of n names, all one small table: a pipeline n steps deep.
    rows = b"".join(b"%d,%d\n" % (i, i) for i in range(10))
    return ([b"q(", b", ".join([b"t"] * n), b")\nt(a int, b int)\n", rows],
            [b"\nresult(a int, b int)\n", rows])


def product(n):
    # Two tables without a common column, n and n+1000 rows: n*(n+1000) result rows.
    a = range(1000, 1000 + n)
    b = range(1000, 2000 + n)
    text = [b"q(t, u)\nt(a int)\n", b"".join(b"%d\n" % i for i in a),
            b"u(b int)\n", b"".join(b"%d\n" % j for j in b)]

    def rows():
        yield b"\nresult(a int, b int)\n"
        tail = [b",%d\n" % j for j in b]
        for i in a:
            head = b"%d" % i
            yield head + head.join(tail)

    return text, rows()


def star(n):
    # n orders joined with their customer and product on one key each, the hash
    # index and the pipeline on every step; the customers have extra cells.
    orders = b"".join(b"%d,%d,%d\n" % (i, i % 97, i % 31) for i in range(n))
    customers = b"".join(b"%d,'c%d','x'\n" % (c, c) for c in range(97))
    products = b"".join(b"%d,'p%d'\n" % (p, p) for p in range(0, 31, 2))
    text = [b"q(o, c, p)\no(oid int, cid int, pid int)\n", orders,
            b"c(cid int, cn text)\n", customers, b"p(pid int, pn text)\n", products]
    rows = b"".join(b"%d,%d,%d,'c%d','x','p%d'\n" % (i, i % 97, i % 31, i % 97, i % 31)
                    for i in range(n) if i % 31 % 2 == 0)
    return text, [b"\nresult(oid int, cid int, pid int, cn text, pn text)\n", rows]


def repeated_name(columns, rows):
    # A table of `columns` columns all named x, row i holding i in every cell,
    # joined with itself: every x of one side pairs with every x of the other,
    # so row i matches itself alone and the result is the table again.
    header = b"t(" + b", ".join([b"x int"] * columns) + b")\n"
    body = b"".join(b",".join([b"%d" % i] * columns) + b"\n" for i in range(rows))
    return ([b"q(t, t)\n", header, body],
            [b"\nresult(", b", ".join([b"x int"] * columns), b")\n", body])


def long_second_table(n):
    # A second table of n short rows, each its own key, probed by a first table
    # of n/1000 rows, one of them on a key the index lacks.
    keys = range(0, n, 1000)
    first = b"".join(b"%d,'a%d'\n" % (k, k) for k in keys) + b"%d,'none'\n" % n
    second = b"".join(b"%d\n" % i for i in range(n))
    rows = b"".join(b"%d,'a%d'\n" % (k, k) for k in keys)
    return ([b"q(t, u)\nt(k int, a text)\n", first, b"u(k int)\n", second],
            [b"\nresult(k int, a text)\n", rows])


def wide_query(n):
    # n one-row tables, all named by the query, each sharing column a and adding
    # a column of its own: every step pairs one column against a result n wide.
    names = b", ".join(b"t%d" % i for i in range(n))
    tables = b"".join(b"t%d(a int, c%d int)\n1,%d\n" % (i, i, i) for i in range(n))
    columns = b"".join(b", c%d int" % i for i in range(n))
    row = b"".join(b",%d" % i for i in range(n))
    return ([b"q(", names, b")\n", tables],
            [b"\nresult(a int", columns, b")\n1", row, b"\n"])


CASES = {
    "star": star,
    "long_line": long_line,
    "many_cells": many_cells,
    "many_tables": many_tables,
    "bytes_everywhere": bytes_everywhere,
    "random_bytes": random_bytes,
    "self_join": self_join,
    "deep_query": deep_query,
    "product": product,
    "repeated_name": repeated_name,
    "long_second_table": long_second_table,
    "wide_query": wide_query,
}


def main():
    what, case = sys.argv[1], sys.argv[2]
    sizes = [int(a) for a in sys.argv[3:]] or [0]
    text, want = CASES[case](*sizes)
    if what == "in":
        for part in text:
            out.write(part)
    else:
        for part in text:
            out.write(part)
        if not text[-1].endswith(b"\n"):
            out.write(b"\n")  # the line break a last unterminated line gets
        for part in want:
            out.write(part)


if __name__ == "__main__":
    main()
