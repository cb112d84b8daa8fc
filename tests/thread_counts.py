#!/usr/bin/env python3
"""The same bytes, and an end, on every thread count: inputs that once hung
the ordered output (rows over a buffer among rows that match nothing) or read
differently on several threads (a quoted field over many stretches), each run
many times at many -j and compared with -j 1.

    thread_counts.py NATJOIN
"""

import os
import subprocess
import sys
import tempfile

NATJOIN = sys.argv[1]
# Only a guard, so that a hang fails the test rather than the whole suite.
GUARD_SECONDS = 120
failures = 0


def run(*args):
    try:
        p = subprocess.run([NATJOIN, *args], capture_output=True, timeout=GUARD_SECONDS)
    except subprocess.TimeoutExpired:
        return None
    return p.returncode, p.stdout, p.stderr


def write(path, text):
    with open(path, "w") as f:
        f.write(text)
    return path


tmp = tempfile.mkdtemp()
try:
    # Most rows match nothing; a few match a row of 2.2 MB, some one of 3 KB.
    keys = [0 if i % 20011 == 0 else (2 if i % 501 == 0 else 1000000 + i) for i in range(200000)]
    a = write(os.path.join(tmp, "a.csv"), "k,v\n" + "".join(f"{k},{i}\n" for i, k in enumerate(keys)))
    b = write(os.path.join(tmp, "b.csv"), "k,w\n0," + "L" * 2200000 + "\n2," + "M" * 3000 + "\n")
    native = write(os.path.join(tmp, "sparse.in"),
                   "q(a, b)\na(k int, v int)\n" + "".join(f"{k},{i}\n" for i, k in enumerate(keys))
                   + "b(k int, w text)\n0,'" + "L" * 2200000 + "'\n2,'" + "M" * 3000 + "'\n")
    # A quoted field with line breaks over many of the stretches read side by side.
    quoted = write(os.path.join(tmp, "quoted.csv"),
                   'k,v\n1,"' + "2,inside the quoted note\n" * 130000 + 'end"\n3,c\n')
    unclosed = write(os.path.join(tmp, "unclosed.csv"), '"k,v\n' + "2,x\n" * 400000)
    small = write(os.path.join(tmp, "keys.csv"), "k,w\n1,one\n2,two\n3,three\n")

    cases = [
        ("sparse rows, CSV", ["--csv", a, b], 7),
        ("sparse rows, natjoin's format", [native, "-"], 7),
        ("a quoted field over many stretches", ["--csv", quoted, small, "--to", "jsonl"], 2),
        ("a quote that never closes", ["--csv", unclosed, small], 2),
    ]
    for name, args, rounds in cases:
        one = run("-j1", *args)
        if one is None:
            print(f"FAIL: {name}: no end on -j 1")
            failures += 1
            continue
        for threads in (2, 3, 4, 8, 15):
            for _ in range(rounds):
                many = run(f"-j{threads}", *args)
                if many is None:
                    print(f"FAIL: {name}: no end on -j {threads} within {GUARD_SECONDS} s")
                    failures += 1
                    break
                if many != one:
                    print(f"FAIL: {name}: -j {threads} differs from -j 1")
                    failures += 1
                    break
finally:
    subprocess.run(["rm", "-rf", tmp])

print(f"thread_counts: {'FAILED' if failures else 'passed'}")
sys.exit(1 if failures else 0)
