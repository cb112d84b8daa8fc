#!/usr/bin/env python3
"""Generates the large and odd inputs of faults.sh, and natjoin's output for each.

usage: faults_gen.py in|want CASE [N]

Writes CASE's input (`in`) or what natjoin must write for it (`want`) to
standard output; N sets its size. The output is produced piece by piece, so a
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
}


def main():
    what, case = sys.argv[1], sys.argv[2]
    n = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    text, want = CASES[case](n)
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
