#!/usr/bin/env python3
"""Table files through the binary: CSV and TSV read as Python's csv module
reads the same bytes, warnings where real files go wrong, results in every
format read back by Python as exactly the result's cells, compressed tables
and outputs, text in UTF-16 refused.

    table_files.py NATJOIN
"""

import bz2
import csv
import gzip
import io
import json
import lzma
import os
import resource
import shutil
import subprocess
import sys
import tempfile

NATJOIN = sys.argv[1]
failures = 0
passed = 0


def check(name, ok, detail=""):
    global failures, passed
    if ok:
        passed += 1
    else:
        failures += 1
        print(f"FAIL: {name}" + (f"\n  {detail}" if detail else ""))


def run(*args, stdin=None):
    p = subprocess.run([NATJOIN, *args], input=stdin, capture_output=True)
    return p.returncode, p.stdout, p.stderr.decode("utf-8", "replace")


def python_rows(data, delimiter=","):
    """The records as Python's csv module reads the bytes; blank lines skipped."""
    text = data.decode("utf-8-sig", "surrogateescape")
    rows = [r for r in csv.reader(io.StringIO(text, newline=""), delimiter=delimiter) if r]
    return [[c.encode("utf-8", "surrogateescape") for c in r] for r in rows]


def jsonl_rows(out):
    return [[v.encode("utf-8") for v in json.loads(line).values()]
            for line in out.decode("utf-8").splitlines()]


tmp = tempfile.mkdtemp()
try:
    def write(name, data):
        path = os.path.join(tmp, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    # One table joins to itself: natjoin's rows are the file's records.
    reading = [
        ("plain", b"id,name\n1,Anna\n2,Bela\n"),
        ("no line break at the end", b"id,name\n1,Anna\n2,Bela"),
        ("CR LF", b"id,name\r\n1,Anna\r\n2,Bela\r\n"),
        ("quoted delimiters and quotes", b'id,name\n1,"Smith, J"\n2,"say ""hi"""\n'),
        ("line breaks in quotes", b'id,note\n1,"two\nlines"\n2,"cr\r\nlf"\n'),
        ("quoted equals unquoted", b'id,name\n"1","Anna"\n'),
        ("empty fields", b'a,b,c\n,,\n1,,3\n"",x,""\n'),
        ("spaces kept", b'a,b\n x , y \n'),
        ("byte-order mark", b"\xef\xbb\xbfid,name\n1,Anna\n"),
        ("blank lines skipped", b"id,name\n\n1,Anna\n\r\n2,Bela\n\n"),
        ("single quotes are text", b"id,name\n1,'O'Brien'\n2,it's\n"),
        ("backslashes are text", b"id,path\n1,C:\\x27\\n\n"),
        ("header only", b"id,name\n"),
        ("one column", b'x\n1\n""\n2\n'),
        ("text after a closing quote", b'a,b\n"x"y,2\n'),
        ("quote inside a bare field", b'a,b\nx"y,2\n'),
        ("never closed", b'a,b\n1,"open\nstill\n'),
        ("not UTF-8", b"a,b\n1,\xff\xfe\n"),
    ]
    for name, data in reading:
        path = write("t.csv", data)
        status, out, err = run("--csv", "-q", "--to", "jsonl", path)
        want = python_rows(data)[1:]
        # A file not valid UTF-8 comes out as U+FFFD in JSON: compare it as CSV instead.
        if name == "not UTF-8":
            status, out, err = run("--csv", "-q", path)
            got = python_rows(out)[1:]
        else:
            got = jsonl_rows(out)
        check(f"reads as Python's csv does: {name}", status == 0 and got == want,
              f"status {status}, got {got}, want {want}, stderr {err!r}")

    # Other delimiters, and TSV with its escapes.
    path = write("t.csv", b'a;b\n1;"x;y"\n')
    status, out, _ = run("--csv", "-d", ";", "--to", "jsonl", path)
    check("-d ';' splits at semicolons", jsonl_rows(out) == [[b"1", b"x;y"]], out)
    path = write("t.tsv", b"a\tb\n1\tx\\ty\\nz\\\\w\\q\n")
    status, out, _ = run("--tsv", "--to", "jsonl", path)
    check("TSV escapes read as the bytes they stand for",
          jsonl_rows(out) == [[b"1", b"x\ty\nz\\w\\q"]], out)

    # Without -d each CSV file's delimiter is found from its first records;
    # --explain says which, first; -d gives one for every file; TSV is tab. No
    # warning but those named.
    found = "as its header and first records agree"
    none = "as none of ',', ';', tab and '|' splits its header and first records alike"
    delimiters = [
        ("commas", [], b'id,name\n1,"x;y"\n', [[b"1", b"x;y"]], "',', " + found),
        ("semicolons, decimal commas in quotes", [], b'id;price\n1;"3,50"\n2;12,00\n',
         [[b"1", b"3,50"], [b"2", b"12,00"]], "';', " + found),
        ("tabs", [], b"id\tname\n1\tSmith, J\n", [[b"1", b"Smith, J"]], "tab, " + found),
        ("pipes", [], b"id|name\n1|a,b;c\n", [[b"1", b"a,b;c"]], "'|', " + found),
        ("CR LF", [], b"id;name\r\n1;Anna\r\n", [[b"1", b"Anna"]], "';', " + found),
        ("ragged, most records agree", [], b"a;b\n1;2\n3\n4;5\n",
         [[b"1", b"2"], [b"3"], [b"4", b"5"]], "';', " + found,
         [":3: warning: a row of table 'd' has 1 cell for its 2 columns"]),
        ("one column, semicolons in texts", [], b"note\na;b\nc\n", [[b"a;b"], [b"c"]],
         "',', " + none),
        ("-d over what is found", ["-d", ","], b"id;name\n1;Anna\n", [[b"1;Anna"]],
         "',', as -d says"),
        ("--tsv", ["--tsv"], b"id;name\tx\n1;2\t3\n", [[b"1;2", b"3"]], None),
    ]
    for name, options, data, want, said, *warned in delimiters:
        path = write("d.csv", data)
        status, out, err = run(*(options or ["--csv"]), "--explain", "--to", "jsonl", path)
        explained = [line for line in err.splitlines() if line.startswith("natjoin: explain: ")]
        said = "TSV, fields split by tab" if said is None else f"fields split by {said}"
        check(f"delimiter of {name}", status == 0 and jsonl_rows(out) == want and
              explained[:1] == [f"natjoin: explain: table 'd': {said}"] and
              err.splitlines()[:-len(explained)] ==
              [f"natjoin: {path}{w}" for w in (warned[0] if warned else [])],
              f"status {status}, got {jsonl_rows(out) if status == 0 else out}, stderr {err!r}")
    # A CSV and a TSV file in one run, each split by its own; the result by ','.
    semi = write("semi.csv", b'id;name\n1;"Smith, J"\n2;Bela\n')
    tabs = write("tabs.tsv", b"order\tid\n10\t2\n11\t1\n")
    status, out, err = run("--csv", "--explain", semi, tabs)
    check("a CSV and a TSV file join in one run, the result by commas",
          status == 0 and out == b'id,name,order\n1,"Smith, J",11\n2,Bela,10\n' and
          err.splitlines()[:2] == [f"natjoin: explain: table 'semi': fields split by ';', {found}",
                                   f"natjoin: explain: table 'tabs': fields split by tab, {found}"],
          f"{out!r} {err!r}")
    with open(semi, "rb") as f:
        semi_gz = write("semi.csv.gz", gzip.compress(f.read()))
    status, out, err = run("--csv", semi_gz, tabs)
    check("a compressed file's delimiter is found in what it holds",
          status == 0 and out == b'id,name,order\n1,"Smith, J",11\n2,Bela,10\n', f"{out!r} {err!r}")
    status, out, err = run("-d", ";", semi)
    check("-d sets the delimiter written too", out == b"id;name\n1;Smith, J\n2;Bela\n", out)
    # natjoin's own header from table files: names alone, no space after each.
    status, out, err = run("--csv", "--to", "natjoin", semi, tabs)
    check("--to natjoin writes untyped columns without a space",
          out == b"result(id, name, order)\n1,'Smith, J',11\n2,'Bela',10\n", out)

    # Warnings in natjoin's form: FILE:LINE, the kinds real files get wrong.
    warnings = [
        ("ragged rows", b"a,b\n1,2\n1\n1,2,3\n", [":3: warning: ", ":4: warning: "], "1 cell"),
        ("a stray quote", b'a,b\n1,x"y\n', [":2: warning: "], "double quote"),
        ("a quote never closed", b'a,b\n1,2\n3,"x\ny\n', [":3: warning: "], "opens at line 3"),
        ("an empty column name", b"a,,c\n1,2,3\n", [":1: warning: "], "column 2"),
        ("a repeated column name", b"a,a\n1,1\n", [":1: warning: "], "more than once"),
        ("an empty file", b"", [":1: warning: "], "is empty"),
        ("not UTF-8, once", b"a\n\xff\n\xfe\n", [":2: warning: "], "UTF-8"),
        ("lines after a record of two lines", b'a,b\n1,"x\ny"\n2\n', [":4: warning: "], "1 cell"),
        ("old Mac line ends", b"a,b\r1,2\r", [":1: warning: "],
         "the lines of table 'w' end with a carriage return alone (old Mac line ends): the file "
         "is read as one line; convert them to LF\n"),
    ]
    for name, data, places, text in warnings:
        path = write("w.csv", data)
        status, out, err = run("--csv", path)
        lines = err.splitlines()
        ok = status == 0 and len(lines) == len(places) and all(
            line.startswith(f"natjoin: {path}{p}") for line, p in zip(lines, places)) and text in err
        check(f"warns of {name}", ok, f"status {status}, stderr {err!r}")
        status, _, err = run("--csv", "-q", path)
        check(f"-q says nothing of {name}", status == 0 and err == "", err)
        status, out, err = run("--csv", "--strict", "-o", os.path.join(tmp, "never"), path)
        check(f"--strict stops at {name}",
              status == 1 and not os.path.exists(os.path.join(tmp, "never")), err)

    # A step that shares no column names the pair of columns likely meant as one key.
    near = [
        ("letter case", b"ID,name\n1,Anna\n", b"id,total\n1,5\n", "ID", "id"),
        ("surrounding spaces", b" name,x\nAnna,1\n", b"name,y\nAnna,2\n", " name", "name"),
        ("a table's prefix", b"order,customer_id\n7,1\n", b"id,name\n1,Anna\n", "customer_id", "id"),
    ]
    for name, left, right, a, b in near:
        lp, rp = write("orders.csv", left), write("customers.csv", right)
        status, out, err = run("--csv", lp, rp)
        want = ("natjoin: warning: table 'orders' (1 row) and table 'customers' (1 row) share no "
                f"column: every pair of rows matches (1 x 1 = 1 row); did you mean to join '{a}' with '{b}'?\n")
        check(f"a near pair of columns: {name}", status == 0 and err == want, err)
    status, out, err = run("--csv", "-q", lp, rp)
    check("-q says nothing of a near pair", status == 0 and err == "", err)
    status, out, err = run("--csv", "--strict", lp, rp)
    check("--strict stops at a near pair", status == 1 and out == b"" and "did you mean" in err, err)

    # --explain on a step of no rows counts the keys that match but for case and spaces.
    lp = write("l.csv", b"id,name\n1, anna\n2,BELA \n3,carl\n")
    rp = write("r.csv", b"name,city\nAnna,X\nBela,Y\nAnna,Z\n")
    status, out, err = run("--csv", "--explain", lp, rp)
    check("--explain counts rows that match loosely", status == 0 and
          "natjoin: explain: join 1: table 'l' (3 rows) and table 'r' (3 rows) on name: 0 rows; "
          "2 rows of the left side would match ignoring letter case and surrounding spaces\n" in err, err)
    status, out, err = run("--csv", lp, rp)
    check("without --explain, nothing of loose keys", status == 0 and err == "", err)

    # A join of two files, the result in every format, read back as the same cells.
    customers = write("customers.csv", b'id,name\n1,"Smith, J"\n2,"say ""hi"""\n3,"two\nlines"\n4,\\t tab\n')
    orders = write("orders.csv", b"order,id,total\n10,1,9.5\n11,3,-0\n12,1,1e3\n13,9,7\n")
    want = [[b"1", b"Smith, J", b"10", b"9.5"], [b"1", b"Smith, J", b"12", b"1e3"],
            [b"3", b"two\nlines", b"11", b"-0"]]
    status, out, err = run("--csv", customers, orders)
    check("CSV result", status == 0 and python_rows(out) ==
          [[b"id", b"name", b"order", b"total"]] + want, out)
    status, out, err = run("--csv", "--crlf", customers, orders)
    check("--crlf ends CSV lines with CR LF",
          out.count(b"\r\n") == 4 and python_rows(out)[1:] == want, out)
    status, out, err = run("--csv", "--to", "tsv", customers, orders)
    tsv = [[c.replace("\\n", "\n").replace("\\t", "\t").encode() for c in line.split("\t")]
           for line in out.decode().splitlines()]
    check("TSV result", status == 0 and tsv[1:] == want and b"\\n" in out, out)
    status, out, err = run("--csv", "--to", "jsonl", customers, orders)
    check("JSON Lines result", status == 0 and jsonl_rows(out) == want, out)
    status, out, err = run("--csv", "-o", os.path.join(tmp, "r.csv"), customers, orders)
    with open(os.path.join(tmp, "r.csv"), "rb") as f:
        check("-o writes the result to a file", status == 0 and out == b"" and
              python_rows(f.read())[1:] == want)
    with open(customers, "rb") as f:
        status, out, err = run("--csv", "-", orders, stdin=f.read())
    check("- reads a table from standard input", status == 0 and python_rows(out)[1:] == want, err)
    status, out, err = run("--csv", "-", "-", stdin=b"a\n1\n")
    check("standard input twice is misuse", status == 2, err)
    status, out, err = run("--csv", "--explain", customers, orders)
    check("--explain names tables after their files",
          "table 'customers'" in err and "table 'orders'" in err and " on id:" in err, err)

    # A first name that begins with a byte-order mark keeps it in a CSV or TSV
    # result, read back by natjoin and by Python, which take a mark before it for none.
    bom = write("bom.csv", b'"\xef\xbb\xbfid",name\n1,Anna\n')
    for to, delimiter in (("csv", ","), ("tsv", "\t")):
        status, out, err = run("--csv", "--to", to, bom)
        again = write("again." + to, out)
        _, back, _ = run("--" + to, "--to", "jsonl", again)
        keys = [list(json.loads(line)) for line in back.decode().splitlines()]
        check(f"a first name that begins with a byte-order mark reads back from {to}",
              status == 0 and keys == [["\ufeffid", "name"]] and
              python_rows(out, delimiter)[0] == ["\ufeffid".encode(), b"name"], out)

    # JSON numbers from a natjoin file's number columns; repeated names made unique.
    nat = write("in.txt", b"q(t)\nt(a int, b text, c decimal(5,2), a int)\n1,'2',3.50,1\n007,'x',1e,1\n")
    status, out, err = run("--to", "jsonl", nat, "-")
    check("JSON numbers for number columns, unique keys", status == 0 and out.decode().splitlines() ==
          ['{"a":1,"b":"2","c":3.50,"a_2":1}', '{"a":"007","b":"x","c":"1e","a_2":1}'], out)
    status, out, err = run("--to", "csv", nat, "-")
    check("CSV from a natjoin file: the result alone", status == 0 and
          out == b"a,b,c,a_2\n1,2,3.50,1\n007,x,1e,1\n", out)

    # A result in another format is the file's whole content, over the input too.
    out_path = os.path.join(tmp, "r.jsonl")
    for target in (out_path, nat):
        status, _, err = run("--to", "jsonl", nat, target)
        with open(target, "rb") as f:
            check(f"--to jsonl into a file writes the result alone ({os.path.basename(target)})",
                  status == 0 and f.read().decode().splitlines() ==
                  ['{"a":1,"b":"2","c":3.50,"a_2":1}', '{"a":"007","b":"x","c":"1e","a_2":1}'], err)

    many = write("many.csv", b"id,v\n" + b"".join(b'%d,"x,%d"\n' % (i % 97, i) for i in range(20000)))
    small = write("small.csv", b"id,w\n" + b"".join(b"%d,y%d\n" % (i, i) for i in range(97)))

    # Compressed tables and INPUTs, told by their first bytes, for each
    # compression this build has; the others named in an error.
    features = run("--version")[1].decode().splitlines()[1] + ","

    def zstd_compress(data):
        return subprocess.run(["zstd", "-q", "-c"], input=data, capture_output=True,
                              check=True).stdout

    compressions = [("gzip", "gz", gzip.compress), ("bzip2", "bz2", bz2.compress),
                    ("xz", "xz", lzma.compress)]
    if shutil.which("zstd"):
        compressions.append(("zstd", "zst", zstd_compress))
    with open(customers, "rb") as f:
        plain = f.read()
    natjoin_input = b"q(t)\nt(a int)\n1\n"
    for kind, ext, squeeze in compressions:
        table = write(f"customers.csv.{ext}", squeeze(plain))
        if f" {kind}," not in features:
            status, out, err = run("--csv", table, orders)
            check(f"a {kind} table this build cannot read is named", status == 1 and
                  err == f"natjoin: {table}: compressed with {kind}, which this build of natjoin "
                  "cannot read\n", err)
            continue
        status, out, err = run("--csv", "--explain", table, orders)
        check(f"a {kind} table reads, named after its file",
              status == 0 and python_rows(out)[1:] == want and "table 'customers'" in err, err)
        # Parallel compressors write one stream after another.
        cut = plain.index(b"\n3,")
        table = write(f"two.csv.{ext}", squeeze(plain[:cut + 1]) + squeeze(plain[cut + 1:]))
        status, out, err = run("--csv", table, orders)
        check(f"a {kind} table of two streams reads whole",
              status == 0 and python_rows(out)[1:] == want, err)
        status, out, err = run("-r", write(f"in.txt.{ext}", squeeze(natjoin_input)), "-")
        check(f"a {kind} INPUT reads as what it holds",
              status == 0 and out.startswith(b"result(a int"), err)
        status, out, err = run(write(f"in.txt.{ext}", squeeze(natjoin_input)), "-")
        check(f"a {kind} INPUT is copied into OUTPUT as what it holds",
              status == 0 and out.startswith(natjoin_input), err)
        whole = squeeze(plain)
        damaged = bytearray(whole)
        damaged[len(damaged) // 2] ^= 0x55
        for what, data, reason in [("cut short", whole[:-12], "compressed data ends too soon"),
                                   ("damaged", bytes(damaged), f"not valid {kind} data")]:
            bad = write(f"bad.csv.{ext}", data)
            status, out, err = run("--csv", bad, orders)
            check(f"a {kind} table {what} is an error",
                  status == 1 and out == b"" and err == f"natjoin: {bad}: {reason}\n", err)

    # Text in UTF-16 is named, not read as bytes that mean nothing: a table,
    # an INPUT, and a table that holds it compressed.
    text = "id,name\n1,Anna\n"
    for order, data in [("little-endian", b"\xff\xfe" + text.encode("utf-16-le")),
                        ("big-endian", b"\xfe\xff" + text.encode("utf-16-be"))]:
        reason = (f"text in UTF-16 ({order}), which natjoin does not read: convert it to UTF-8 "
                  "first (iconv -f UTF-16 -t UTF-8)")
        path = write("utf16.csv", data)
        cases = [("table", ("--csv", path)), ("INPUT", (path, "-"))]
        if " gzip," in features:
            cases.append(("gzip table", ("--csv", write("utf16.csv.gz", gzip.compress(data)))))
        for what, args in cases:
            status, out, err = run(*args)
            check(f"a UTF-16 {what} ({order}) is an error", status == 1 and out == b"" and
                  err == f"natjoin: {args[-2] if what == 'INPUT' else args[-1]}: {reason}\n", err)

    # An OUTPUT or -o named .gz or .zst is written compressed, the same bytes
    # as the plain output once decompressed, on every way there.
    zstd_decompress = lambda data: subprocess.run(["zstd", "-q", "-d", "-c"], input=data,
                                                  capture_output=True, check=True).stdout
    outputs = [("gzip", "gz", gzip.compress, gzip.decompress)]
    if shutil.which("zstd"):
        outputs.append(("zstd", "zst", zstd_compress, zstd_decompress))
    star = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples", "star.in")
    def expanded(path, expand):
        """The file's bytes decompressed, or None when they are not so compressed."""
        with open(path, "rb") as f:
            data = f.read()
        try:
            return expand(data)
        except (OSError, EOFError, subprocess.CalledProcessError):
            return None

    for kind, ext, squeeze, expand in outputs:
        target = os.path.join(tmp, f"out.{ext}")
        if f" {kind}," not in features:
            status, out, err = run(star, target)
            check(f"a .{ext} OUTPUT this build cannot write is an error", status == 1 and
                  err == f"natjoin: {target}: this build of natjoin cannot write {kind}: name the "
                  f"file without '.{ext}' for plain text\n" and not os.path.exists(target), err)
            continue
        runs = [
            ("INPUT and result", [star, target], [star, "-"]),
            ("INPUT and result on one thread", ["-j", "1", star, target], [star, "-"]),
            ("-r", ["-r", star, target], ["-r", star, "-"]),
            ("table files' -o", ["--csv", "-o", target, customers, orders],
             ["--csv", customers, orders]),
            ("JSON Lines", ["--to", "jsonl", "--csv", "-o", target, customers, orders],
             ["--to", "jsonl", "--csv", customers, orders]),
        ]
        for what, args, plain_args in runs:
            status, _, err = run(*args)
            got = expanded(target, expand)
            check(f"a .{ext} OUTPUT is {kind}: {what}",
                  status == 0 and got == run(*plain_args)[1], err)
        # A compressed INPUT written over by its own compressed output.
        same = write(f"same.txt.{ext}", squeeze(natjoin_input))
        status, _, err = run(same, same)
        got = expanded(same, expand) or b""
        check(f"a .{ext} INPUT and OUTPUT that are one file",
              status == 0 and got.startswith(natjoin_input) and b"result(a int" in got, err)
        # A write that fails leaves a former OUTPUT as it was.
        with open(target, "wb") as f:
            f.write(b"former")
        p = subprocess.run([NATJOIN, "--csv", "-o", target, many, small], capture_output=True,
                           preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (8192, 8192)))
        with open(target, "rb") as f:
            check(f"a .{ext} OUTPUT whose write fails is as it was",
                  p.returncode == 1 and f.read() == b"former", p.stderr)

    # The README's example, as examples/ holds its result.
    ex = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples")
    status, out, err = run("--csv", *(os.path.join(ex, t + ".csv") for t in
                                      ("customers", "orders", "products")))
    with open(os.path.join(ex, "customers_orders_products.csv"), "rb") as f:
        check("the bundled CSV example", status == 0 and out == f.read() and err == "", err)

    # Every thread count gives the same bytes.
    outs = {run("--csv", "-j", str(j), many, small)[1] for j in (1, 2, 7)}
    check("the same bytes on 1, 2 and 7 threads", len(outs) == 1)
    # A file large enough to be read in stretches side by side, with quoted line
    # breaks, ragged rows and a stray quote wherever the cuts may fall.
    big = write("big.csv", b"id,v\n" + b"".join(
        b'%d,"line\n%s"\n' % (i % 97, b"x" * (i % 50)) if i % 3 else
        (b'%d\n' % (i % 97) if i % 100_000 == 1 else b'%d,y"%d\n' % (i % 97, i))
        for i in range(1, 400_000)))
    results = {run("--csv", "-j", str(j), big, small)[1:] for j in (1, 3, 8)}
    out, err = next(iter(results))
    check("a file read in stretches: the same bytes and warnings on 1, 3 and 8 threads",
          len(results) == 1 and len(err.splitlines()) == 12 and ":333336: warning" in err, err)
    status, out, err = run("--csv", "-q", "-j", "8", "--to", "jsonl", big)
    with open(big, "rb") as f:
        check("a file read in stretches reads as Python's csv does",
              status == 0 and jsonl_rows(out) == python_rows(f.read())[1:])
finally:
    shutil.rmtree(tmp)

print(f"table_files: {passed} passed, {failures} failed")
sys.exit(1 if failures else 0)
