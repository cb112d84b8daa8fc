#!/usr/bin/env python3
"""Times natjoin --csv against DuckDB, Polars, Miller, csvkit and sqlite3 on the same CSV tables.

    bench/csv_run.py [--case star:N | snow:N | text:N | big[:MB]]... [--runs R]
                     [--natjoin BINARY]
                     [--markdown FILE] [--smoke] [--no-duckdb] [--no-polars]
                     [--no-miller] [--no-csvkit] [--no-sqlite] [--no-charts]

Builds natjoin in Release in bench/work/build (or takes BINARY). Each case
runs on two forms of its tables (bench/gen_csv.py): plain, as bench/gen.py
writes them, and quote-heavy (every text quoted, a third of them holding a
comma, a double quote or a line break). Before timing anything it checks:
natjoin --csv writes the expected number of result rows, the same bytes on one
thread and on all cores, and for small cases (up to 200,000 result rows) the
rows of a natural join done here in Python on the tables as the csv module
reads them; every peer writes the same number of rows, and for small cases
the same rows as natjoin (order-insensitive, numbers compared as numbers,
columns by name). Then every tool runs R times, interleaved; the report has
median and min..max wall time, peak RSS (GNU time), CPU time, the ratios and
the targets, and a chart (matplotlib SVG: FILE.svg beside FILE.md with --markdown,
else bench/work/charts/csv.svg).

The peers: DuckDB (read_csv, NATURAL JOIN, COPY to CSV) on one thread and on
all cores, and Polars on all cores, both installed pinned with npm into
bench/work (bench/run.py's scripts and versions); Miller's `join` (Debian
package miller), csvkit's `csvjoin` (package csvkit: star only, since it joins
on one column per file, and small cases only), sqlite3's `.import` and NATURAL
JOIN. A peer that is missing, fails or writes a different number of rows is
reported and left out. natjoin on the natjoin-format input of the same data
(`--to csv`) is timed beside it on the plain form, to show what reading CSV
costs. Exit status 1 when a check of natjoin fails.

The streamed first table, big[:MB] (MB 2000 unless given; big:70 in --smoke):
bench/gen_csv.py's big star, an orders table of about MB megabytes and two
small tables, and the same at a tenth of the size; each orders file also
compressed with the zstd CLI (`zstd -1 -T0`, to orders.csv.zst). natjoin
--csv and DuckDB, both on all cores, on the plain and the zstd form, natjoin
also on the tenth: every one must write one row per order, natjoin the same
bytes from both forms. The report has the times, peak RSS, natjoin's time over
DuckDB's (target at most 1/3), its peak (target at most 512 MiB) and the
peak's growth from the tenth (target a few MiB: at most 8), and a chart of
time and peak RSS (FILE-stream.svg, else bench/work/charts/csv-stream.svg).
"""

import argparse
import collections
import csv
import hashlib
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

import run as shared  # bench/run.py: the build, the npm peers, the machine line

BENCH = shared.BENCH
WORK = shared.WORK
NCPU = shared.NCPU
TIME = "/usr/bin/time"
OUT = os.path.join(WORK, f"csv-out-{os.getpid()}")
DEFAULT_CASES = ["star:100000", "star:2000000", "snow:100000", "snow:1000000", "text:1000000",
                 "big:2000"]
# big:70 in the smoke run: just over the size from which natjoin streams a first table.
SMOKE_CASES = ["star:2000", "snow:2000", "text:2000", "big:70"]
BIG_DEFAULT_MB = 2000
BIG_RSS_LIMIT = 512 * 2**20  # natjoin's peak on the big star, whatever its first table's size
BIG_GROWTH_LIMIT = 8 * 2**20  # "within a few MiB": the peak's growth from a tenth of it
BIG_DUCKDB_LIMIT = 1 / 3  # natjoin's time over DuckDB's, all cores each
FORMS = ["plain", "quoted"]
SMALL_ROWS = 200_000  # up to this many result rows every tool's rows are compared
CSVKIT_MAX_ROWS = 100_000  # csvjoin takes about a minute a run on 2M
SQLITE_MAX_INPUT = 200_000_000
NUMBER = re.compile(r"-?[0-9]+(\.[0-9]+)?")
# The columns each join step of a shape shares, for the tools told them by name.
JOIN_KEYS = {
    "star": [["cid"], ["pid"]],
    "snow": [["okey"], ["ckey"], ["pkey", "skey"], ["nkey"]],
    "text": [["uid"], ["pid"]],
}


def log(*args):
    print(*args, file=sys.stderr, flush=True)


def say(text):
    print(text, flush=True)


# ---------------------------------------------------------------- data

def generator_hash():
    digest = hashlib.sha256()
    for name in ("gen.py", "gen_csv.py"):
        with open(os.path.join(BENCH, name), "rb") as f:
            digest.update(f.read())
    return digest.hexdigest()


def prepare(case_arg):
    """Both forms of the case's tables, made once per generator: {form: info}."""
    shape, _, n = case_arg.partition(":")
    if shape not in JOIN_KEYS or not n.isdigit():
        raise SystemExit(f"unknown case {case_arg!r}: use star:N, snow:N or text:N")
    base = os.path.join(WORK, "csv-data", f"{shape}-{n}")
    stamp = os.path.join(base, "generator")
    want = generator_hash()
    have = open(stamp).read() if os.path.exists(stamp) else None
    if have != want:
        shutil.rmtree(base, ignore_errors=True)
        shared.run_checked([sys.executable, os.path.join(BENCH, "gen_csv.py"), "plain", shape, n,
                            os.path.join(base, "plain")])
        shared.run_checked([sys.executable, os.path.join(BENCH, "gen_csv.py"), "quoted",
                            os.path.join(base, "plain"), os.path.join(base, "quoted")])
        with open(stamp, "w") as f:
            f.write(want)
    title = {"star": "star", "snow": "snowflake", "text": "text"}[shape]
    forms = {}
    for form in FORMS:
        folder = os.path.join(base, form)
        with open(os.path.join(folder, "meta.json")) as f:
            info = json.load(f)
        info["csv"] = [os.path.join(folder, t + ".csv") for t in info["tables"]]
        info.update(shape=shape, n=int(n), form=form, arg=f"{case_arg}:{form}",
                    name=f"{title} N={int(n):,}, {form}",
                    input_size=sum(os.path.getsize(p) for p in info["csv"]))
        native = os.path.join(folder, "input.in")
        info["native"] = native if os.path.exists(native) else None
        forms[form] = info
    return forms


# ---------------------------------------------------------------- reading results

def count_records(path, header):
    """CSV records in the file (line ends outside double quotes), less the header line."""
    records, inside, last = 0, False, b"\n"
    with open(path, "rb") as f:
        while chunk := f.read(1 << 24):
            parts = chunk.split(b'"')
            for i, part in enumerate(parts):
                if (i % 2 == 1) == inside:
                    records += part.count(b"\n")
            inside ^= (len(parts) - 1) % 2 == 1
            last = chunk[-1:]
    if last != b"\n":
        records += 1  # a last record without a line end
    return records - (1 if header else 0)


def normal(cell):
    """A cell as the comparison sees it: numbers by value, since some tools re-spell them."""
    return repr(float(cell)) if NUMBER.fullmatch(cell) else cell


def rows_of(path, names=None):
    """The rows of a CSV file as a multiset of {column: cell}; names when it has no header line."""
    with open(path, newline="") as f:
        reader = csv.reader(f)
        names = names or next(reader)
        return collections.Counter(tuple(sorted(zip(names, map(normal, row)))) for row in reader)


def python_join(case):
    """The natural join of the case's tables, done here: (column names, multiset of rows)."""
    names, rows = None, None
    for path in case["csv"]:
        with open(path, newline="") as f:
            reader = csv.reader(f)
            header = next(reader)
            table = list(reader)
        if names is None:
            names, rows = header, table
            continue
        shared_cols = [c for c in header if c in names]
        left = [names.index(c) for c in shared_cols]
        right = [header.index(c) for c in shared_cols]
        extra = [i for i, c in enumerate(header) if c not in names]
        index = collections.defaultdict(list)
        for row in table:
            index[tuple(row[i] for i in right)].append([row[i] for i in extra])
        rows = [row + more for row in rows for more in index.get(tuple(row[i] for i in left), [])]
        names = names + [header[i] for i in extra]
    return names, collections.Counter(tuple(sorted(zip(names, map(normal, r)))) for r in rows)


# ---------------------------------------------------------------- tools

class Tool:
    """One tool's invocation on one case: what it runs, what it writes, its timings."""

    def __init__(self, name, argv, output, kind="peer", threads=None, header=True, env=None):
        self.name, self.argv, self.output = name, argv, output
        self.kind, self.threads = kind, threads  # kind: natjoin, native or peer
        self.header = header  # whether the output opens with a header line
        self.env = dict(os.environ, **(env or {}))
        self.times, self.rss, self.cpu, self.stolen, self.others = [], [], [], [], []

    def run_once(self):
        """Runs on a fresh output file; returns (wall seconds, peak RSS bytes, CPU seconds)."""
        self.discard()
        rss_file = os.path.join(OUT, "time.txt")
        argv = [TIME, "-f", "%M %U %S", "-o", rss_file, *self.argv]
        actions = [(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0)]
        start = time.perf_counter()
        pid = os.posix_spawn(TIME, argv, self.env, file_actions=actions)
        _, status = os.waitpid(pid, 0)
        wall = time.perf_counter() - start
        code = os.waitstatus_to_exitcode(status)
        if code != 0:
            raise RuntimeError(f"{self.name} failed (exit status {code}): {' '.join(self.argv)}")
        with open(rss_file) as f:
            rss, user, system = f.read().split()[-3:]
        return wall, int(rss) * 1024, float(user) + float(system)

    def time_once(self):
        os.sync()
        before, busy = shared.steal_seconds(), busy_seconds()
        wall, rss, cpu = self.run_once()
        cores = wall * (os.cpu_count() or 1)
        self.stolen.append((shared.steal_seconds() - before) / cores)
        self.others.append(max(0.0, busy_seconds() - busy - cpu) / cores)
        self.times.append(wall)
        self.rss.append(rss)
        self.cpu.append(cpu)
        self.discard()

    def discard(self):
        if os.path.exists(self.output):
            os.unlink(self.output)

    def median(self):
        return statistics.median(self.times)


def busy_seconds():
    """CPU time the whole machine spent running programs so far (/proc/stat), or 0."""
    try:
        with open("/proc/stat") as f:
            user, nice, system = f.readline().split()[1:4]
        return (int(user) + int(nice) + int(system)) / os.sysconf("SC_CLK_TCK")
    except (OSError, ValueError):
        return 0.0


def plural(threads):
    return f"{threads} thread{'s' if threads > 1 else ''}"


def miller_argv(mlr, case):
    """One Miller run: the first table streams, each later one is loaded and joined in turn."""
    argv = [mlr, "--csv"]
    for i, (keys, path) in enumerate(zip(JOIN_KEYS[case["shape"]], case["csv"][1:])):
        argv += (["then"] if i else []) + ["join", "-j", ",".join(keys), "-f", path]
    return argv + [case["csv"][0]]


def sqlite_argv(sqlite, case, out):
    script = os.path.join(OUT, f"sqlite-{case['arg'].replace(':', '-')}.sql")
    with open(script, "w") as f:
        f.write(".mode csv\n")
        for table, path in zip(case["tables"], case["csv"]):
            f.write(f".import '{path}' {table}\n")  # a new table: the header line names it
        f.write(f".headers on\n.output '{out}'\n")
        f.write("SELECT * FROM " + " NATURAL JOIN ".join(case["tables"]) + ";\n")
    return ["sh", "-c", f'exec "$0" :memory: < "$1"', sqlite, script]


def csvkit_argv(csvjoin, case, out):
    """csvjoin joins all its files on one column each: one csvjoin per step, piped.

    -I keeps the cells as texts, -y 0 reads plain CSV rather than guess the dialect
    (a guess from the quote-heavy rows finds no delimiter).
    """
    keys = JOIN_KEYS["star"]
    steps = [f'"{csvjoin}" -I -y 0 -c {keys[0][0]} "{case["csv"][0]}" "{case["csv"][1]}"']
    for step_keys, path in zip(keys[1:], case["csv"][2:]):
        steps.append(f'"{csvjoin}" -I -y 0 -c {step_keys[0]} - "{path}"')
    return ["sh", "-c", " | ".join(steps) + f' > "{out}"']


def tools_for(case, found):
    """Every tool to run on the case, natjoin's first (all cores last of them)."""
    out = OUT
    natjoin = found["natjoin"]
    tools = []
    for threads in sorted({1, NCPU}):
        path = os.path.join(out, f"natjoin-{threads}.csv")
        tools.append(Tool(f"natjoin --csv, {plural(threads)}",
                          [natjoin, "--csv", "-j", str(threads), *case["csv"], "-o", path],
                          path, kind="natjoin", threads=threads))
    if case["native"]:
        path = os.path.join(out, "natjoin-native.csv")
        # -r besides --to: without it, natjoin as of this writing puts the copy of
        # the input over the first bytes of a regular OUTPUT.
        tools.append(Tool(f"natjoin on its own format, {plural(NCPU)}",
                          [natjoin, "-j", str(NCPU), "-r", "--to", "csv", case["native"], path],
                          path, kind="native", threads=NCPU))
    if found.get("DuckDB"):
        for threads in sorted({1, NCPU}):
            path = os.path.join(out, f"duckdb-{threads}.csv")
            tools.append(Tool(f"DuckDB, {plural(threads)}",
                              found["DuckDB"] + [str(threads), path, *case["csv"]], path,
                              threads=threads, header=False))
    if found.get("Polars"):
        path = os.path.join(out, "polars.csv")
        tools.append(Tool(f"Polars, {plural(NCPU)}", found["Polars"] + [path, *case["csv"]], path,
                          threads=NCPU, header=False, env={"POLARS_MAX_THREADS": str(NCPU)}))
    if found.get("mlr"):
        path = os.path.join(out, "miller.csv")
        tools.append(Tool("Miller", ["sh", "-c", 'exec "$@" > "$0"', path,
                                     *miller_argv(found["mlr"], case)], path))
    if found.get("csvjoin") and case["shape"] == "star" and case["result_rows"] <= CSVKIT_MAX_ROWS:
        path = os.path.join(out, "csvkit.csv")
        tools.append(Tool("csvkit csvjoin", csvkit_argv(found["csvjoin"], case, path), path))
    if found.get("sqlite3") and case["input_size"] <= SQLITE_MAX_INPUT:
        path = os.path.join(out, "sqlite.csv")
        tools.append(Tool("sqlite3", sqlite_argv(found["sqlite3"], case, path), path))
    return tools


def find_tools(args):
    found = {}
    if args.natjoin:
        found["natjoin"] = os.path.abspath(args.natjoin)
    else:
        found["natjoin"] = shared.build(shared.REPO, os.path.join(WORK, "build"))
    skipped = {}
    for key, package, off in (("mlr", "miller", args.no_miller),
                              ("csvjoin", "csvkit", args.no_csvkit),
                              ("sqlite3", "sqlite3", args.no_sqlite)):
        if off:
            continue
        if not shutil.which(key) and not args.smoke:
            shared.apt_install(package)
        if shutil.which(key):
            found[key] = shutil.which(key)
        else:
            skipped[key] = f"not installed (Debian package {package})"
    wanted = [p for p, off in (("DuckDB", args.no_duckdb), ("Polars", args.no_polars)) if not off]
    node_found, node_skipped = shared.find_node_peers(wanted)
    found.update(node_found)
    skipped.update(node_skipped)
    return found, skipped


# ---------------------------------------------------------------- one case

def run_case(case, found, runs):
    os.makedirs(OUT, exist_ok=True)
    expected, small = case["result_rows"], case["result_rows"] <= SMALL_ROWS
    failures, notes = [], []
    tools = tools_for(case, found)
    natjoins = [t for t in tools if t.kind == "natjoin"]
    checked = []
    names, truth = python_join(case) if small else (None, None)
    mine = None
    for tool in tools:
        try:
            tool.run_once()
        except RuntimeError as e:
            if tool.kind == "peer":
                notes.append(f"{tool.name} left out: {e}")
            else:
                failures.append(str(e))
            continue
        got = count_records(tool.output, tool.header)
        if got != expected:
            message = f"{tool.name} wrote {got:,} result rows, expected {expected:,}"
            if tool.kind == "peer":
                notes.append(message + ": left out")
            else:
                failures.append(message)
            tool.discard()
            continue
        checked.append(tool)
        if tool is natjoins[0]:
            if small:
                mine = rows_of(tool.output)
                if mine != truth:
                    failures.append(f"{tool.name}: rows differ from the natural join done in "
                                    f"Python ({sum((mine - truth).values())} not in it, "
                                    f"{sum((truth - mine).values())} missing)")
            os.replace(tool.output, os.path.join(OUT, "natjoin-first.csv"))
            continue
        first = os.path.join(OUT, "natjoin-first.csv")
        if tool.kind == "natjoin":
            if not shared.same_bytes(tool.output, first):
                failures.append(f"{tool.name}: bytes differ from {natjoins[0].name}'s")
        elif tool.kind == "native":
            if not shared.same_bytes(tool.output, first):
                notes.append(f"{tool.name}: bytes differ from natjoin --csv's on the same data")
        elif small and mine is not None:
            theirs = rows_of(tool.output, None if tool.header else names)
            if theirs != mine:
                notes.append(f"{tool.name}: rows differ from natjoin's "
                             f"({sum((theirs - mine).values())} of its rows not in natjoin's)")
        tool.discard()
    first = os.path.join(OUT, "natjoin-first.csv")
    output_size = os.path.getsize(first) if os.path.exists(first) else 0
    if os.path.exists(first):
        os.unlink(first)
    if failures:
        return {"case": case, "failures": failures, "notes": notes, "tools": []}
    peers = "; ".join(t.name for t in checked if t.kind == "peer") or "no peer"
    native = any(t.kind == "native" for t in checked) and not any("own format" in n for n in notes)
    notes.append(f"natjoin's bytes equal on {' and '.join(plural(t.threads) for t in natjoins)}" +
                 (", and on its own format of the same data" if native else "") + "; " +
                 ("its rows equal a natural join done in Python, and these give the same "
                  f"rows: {peers}"
                  if small else f"these give the same number of rows: {peers}"))
    for i in range(runs):
        log(f"   round {i + 1} of {runs}")
        for tool in checked:
            tool.time_once()
    return {"case": case, "failures": [], "notes": notes, "tools": checked,
            "output_size": output_size}


# ---------------------------------------------------------------- the streamed first table

def prepare_big(case_arg, may_install):
    """The big star's tables (bench/gen_csv.py big), at MB and at a tenth of it, made once per
    generator, with each first table also compressed by the zstd CLI when it is there."""
    _, _, size = case_arg.partition(":")
    size = size or str(BIG_DEFAULT_MB)
    if not re.fullmatch(r"[0-9]+", size) or int(size) < 1:
        raise SystemExit(f"unknown case {case_arg!r}: use big or big:MB, MB a whole number")
    megabytes = int(size)
    zstd = shutil.which("zstd")
    if not zstd and may_install and shared.apt_install("zstd"):
        zstd = shutil.which("zstd")
    base = os.path.join(WORK, "csv-data", f"big-{megabytes}")
    stamp = os.path.join(base, "generator")
    want = generator_hash() + (" zstd" if zstd else "")
    have = open(stamp).read() if os.path.exists(stamp) else None
    if have != want:
        shutil.rmtree(base, ignore_errors=True)
        for part, mb_part in (("full", str(megabytes)), ("tenth", f"{megabytes / 10:g}")):
            folder = os.path.join(base, part)
            shared.run_checked([sys.executable, os.path.join(BENCH, "gen_csv.py"), "big",
                                mb_part, folder])
            if zstd:
                orders = os.path.join(folder, "orders.csv")
                shared.run_checked([zstd, "-1", "-T0", "-q", orders, "-o", orders + ".zst"])
        with open(stamp, "w") as f:
            f.write(want)
    case = {"arg": case_arg, "mb": megabytes, "zstd": bool(zstd),
            "name": f"streamed first table, about {megabytes:,} MB"}
    for part in ("full", "tenth"):
        folder = os.path.join(base, part)
        with open(os.path.join(folder, "meta.json")) as f:
            info = json.load(f)
        orders = os.path.join(folder, "orders.csv")
        info["orders"] = {"plain": orders}
        if zstd:
            info["orders"]["zstd"] = orders + ".zst"
        info["sizes"] = {form: os.path.getsize(p) for form, p in info["orders"].items()}
        # The same tables in natjoin's own format, orders first.
        info["input"] = os.path.join(folder, "input.in")
        info["input_size"] = os.path.getsize(info["input"])
        case[part] = info
    # Both sizes join the same small tables: only the first table differs.
    full = os.path.join(base, "full")
    case["small"] = [os.path.join(full, t + ".csv") for t in ("customers", "products")]
    case["small_size"] = sum(os.path.getsize(p) for p in case["small"])
    return case


def big_tools(case, found):
    """natjoin on both sizes and DuckDB on the full one, plain and zstd, all cores each."""
    tools = []
    forms = list(case["full"]["orders"])
    for part in ("full", "tenth"):
        for form in forms:
            path = os.path.join(OUT, f"natjoin-{part}-{form}.csv")
            tool = Tool(f"natjoin --csv, {form}" + (", a tenth" if part == "tenth" else ""),
                        [found["natjoin"], "--csv", "-j", str(NCPU), case[part]["orders"][form],
                         *case["small"], "-o", path], path, kind="natjoin", threads=NCPU)
            tool.part, tool.form = part, form
            tools.append(tool)
        # natjoin's own input, its result written as CSV: the same bytes as from the CSV files.
        path = os.path.join(OUT, f"natjoin-{part}-own.csv")
        tool = Tool("natjoin INPUT -r --to csv" + (", a tenth" if part == "tenth" else ""),
                    [found["natjoin"], "-j", str(NCPU), "-r", "--to", "csv", case[part]["input"],
                     path], path, kind="natjoin", threads=NCPU)
        tool.part, tool.form = part, "own"
        tools.append(tool)
    if found.get("DuckDB"):
        for form in forms:
            path = os.path.join(OUT, f"duckdb-{form}.csv")
            # DuckDB reads a .csv.zst file decompressed, told by its name.
            tool = Tool(f"DuckDB, {form}", found["DuckDB"] + [str(NCPU), path,
                        case["full"]["orders"][form], *case["small"]], path, threads=NCPU,
                        header=False)
            tool.part, tool.form = "full", form
            tools.append(tool)
    return tools


def run_big(case, found, runs):
    """Checks every tool's result rows (one per order) and natjoin's bytes (plain = zstd),
    then times them all, interleaved."""
    os.makedirs(OUT, exist_ok=True)
    failures, notes, checked = [], [], []
    if not case["zstd"]:
        notes.append("the zstd form was left out: the zstd command is not installed")
    firsts = {}  # part: natjoin's output on the plain form, kept for the comparison
    output_size = 0
    for tool in big_tools(case, found):
        expected = case[tool.part]["result_rows"]
        try:
            tool.run_once()
        except RuntimeError as e:
            (notes if tool.kind == "peer" else failures).append(
                f"{tool.name} left out: {e}" if tool.kind == "peer" else str(e))
            continue
        got = count_records(tool.output, tool.header)
        if got != expected:
            message = f"{tool.name} wrote {got:,} result rows, expected {expected:,}"
            (notes if tool.kind == "peer" else failures).append(
                message + (": left out" if tool.kind == "peer" else ""))
            tool.discard()
            continue
        checked.append(tool)
        if tool.kind == "natjoin":
            if tool.part not in firsts:
                firsts[tool.part] = os.path.join(OUT, f"natjoin-first-{tool.part}.csv")
                if tool.part == "full":
                    output_size = os.path.getsize(tool.output)
                os.replace(tool.output, firsts[tool.part])
                continue
            if not shared.same_bytes(tool.output, firsts[tool.part]):
                failures.append(f"{tool.name}: bytes differ from those on the plain form")
        tool.discard()
    for path in firsts.values():
        os.unlink(path)
    # natjoin streams a first table file from these sizes on, and reads a smaller one whole.
    streams = {"plain": 64 * 2**20, "zstd": 16 * 2**20}
    whole = [f"{form} ({mb(n)})" for form, n in case["tenth"]["sizes"].items() if n < streams[form]]
    if whole:
        notes.append("natjoin reads the tenth's first table whole, not streamed, in "
                     f"{' and '.join(whole)}: below 64 MiB plain, 16 MiB compressed, so the "
                     "growth figure there compares a whole read with a streamed one")
    if failures:
        return {"case": case, "failures": failures, "notes": notes, "tools": []}
    peers = [t.name for t in checked if t.kind == "peer"]
    notes.append("every tool wrote one result row per order" +
                 (f" (natjoin; {'; '.join(peers)})" if peers else " (natjoin; no peer)") +
                 "; natjoin's bytes equal on the plain form, natjoin's own input" +
                 (" and the zstd form" if case["zstd"] else ""))
    for i in range(runs):
        log(f"   round {i + 1} of {runs}")
        for tool in checked:
            tool.time_once()
    return {"case": case, "failures": [], "notes": notes, "tools": checked,
            "output_size": output_size}


def mib(n):
    return f"{n / 2**20:.1f} MiB"


def big_section(r):
    case = r["case"]
    full, tenth = case["full"], case["tenth"]
    sizes = lambda info: " and ".join(f"{mb(n)} {form}" for form, n in info["sizes"].items())
    lines = [f"### The {case['name']}: orders {full['rows']['orders']:,} rows "
             f"({sizes(full)}), a tenth of it {tenth['rows']['orders']:,} rows "
             f"({sizes(tenth)}); customers {full['rows']['customers']:,} and products "
             f"{full['rows']['products']:,} rows ({mb(case['small_size'])}); natjoin's own "
             f"input of the same tables {mb(full['input_size'])} (a tenth's "
             f"{mb(tenth['input_size'])})" +
             (f"; output {mb(r['output_size'])}" if r.get("output_size") else ""), ""]
    lines += [f"- FAILED: {f}" for f in r["failures"]]
    tools = r["tools"]

    def find(part, form, kind):
        return next((t for t in tools if (t.part, t.form, t.kind) == (part, form, kind)), None)

    if tools:
        lines += ["natjoin --csv ORDERS customers.csv products.csv -o OUT, natjoin -r --to csv "
                  "input.in OUT (its own input, \"own\") and DuckDB, on "
                  f"all {NCPU} cores.", "",
                  "| tool | median | min..max | peak RSS | / natjoin, same form | CPU time "
                  "| stolen | others |", "|---|---:|---:|---:|---:|---:|---:|---:|"]
        for t in tools:
            base = find(t.part, t.form, "natjoin")
            lines.append(f"| {t.name} | {t.median():.3f} s | {min(t.times):.3f}..{max(t.times):.3f}"
                         f" s | {mib(max(t.rss))} | {t.median() / base.median():.2f} | "
                         f"{statistics.median(t.cpu):.2f} s | "
                         f"{100 * statistics.median(t.stolen):.0f}% | "
                         f"{100 * statistics.median(t.others):.0f}% |")
        rows = []

        def figure(what, limit, value, shown, limit_shown):
            verdict = "met" if value <= limit else "NOT met"
            rows.append(f"| {what} | at most {limit_shown} | {shown} | {verdict} |")

        for form in [*full["orders"], "own"]:
            nat, duck = find("full", form, "natjoin"), find("full", form, "peer")
            small = find("tenth", form, "natjoin")
            if not nat or not small:
                continue
            if duck:
                ratio = nat.median() / duck.median()
                figure(f"{form}: natjoin / DuckDB, median time", BIG_DUCKDB_LIMIT, ratio,
                       f"{ratio:.3f}", "1/3")
            figure(f"{form}: natjoin's peak RSS", BIG_RSS_LIMIT, max(nat.rss),
                   mib(max(nat.rss)), mib(BIG_RSS_LIMIT))
            bound = 64 * 2**20 + 8 * case["small_size"] + 16 * 2**20 * NCPU
            figure(f"{form}: natjoin's peak RSS / stated bound (64 MiB + 8 x the other tables "
                   f"+ 16 MiB x {NCPU} threads)", 1, max(nat.rss) / bound,
                   f"{max(nat.rss) / bound:.3f}", "1")
            growth = max(nat.rss) - max(small.rss)
            figure(f"{form}: natjoin's peak RSS, first table 10x larger, less a tenth's "
                   f"({mib(max(nat.rss))} - {mib(max(small.rss))})", BIG_GROWTH_LIMIT, growth,
                   mib(growth), mib(BIG_GROWTH_LIMIT))
        lines += ["", "| figure | limit | measured | |", "|---|---|---:|---|", *rows]
    lines += [f"- {n}" for n in r["notes"]]
    return "\n".join(lines) + "\n"


def draw_big_chart(results, python, path):
    data = {"svg": path, "rss_limit": BIG_RSS_LIMIT, "cases": [
        {"name": r["case"]["name"],
         "tools": [{"name": t.name, "kind": t.kind, "median": t.median(), "min": min(t.times),
                    "max": max(t.times), "rss": max(t.rss)} for t in r["tools"]]}
        for r in results if r["tools"]]}
    if not data["cases"]:
        return False
    figures = os.path.join(OUT, "stream-chart.json")
    with open(figures, "w") as f:
        json.dump(data, f)
    done = subprocess.run([python, os.path.join(BENCH, "csv_chart.py"), "--stream", figures],
                          capture_output=True, text=True)
    if done.returncode != 0:
        log(done.stderr)
        log("chart skipped: bench/csv_chart.py --stream failed")
        return False
    return True


# ---------------------------------------------------------------- report

def mb(n):
    return f"{n / 1e6:.1f} MB"


def bound(case, threads):
    """natjoin's stated memory bound: 64 MiB + 8 times the tables + 16 MiB a thread."""
    return 64 * 2**20 + 8 * case["input_size"] + 16 * 2**20 * threads


def all_cores(r, kind="natjoin"):
    return next((t for t in r["tools"] if t.kind == kind and t.threads == NCPU), None)


def case_section(r):
    case = r["case"]
    tables = ", ".join(f"{t} {n:,}" for t, n in case["rows"].items())
    lines = [f"### {case['name']}: {case['result_rows']:,} result rows, tables "
             f"{mb(case['input_size'])} ({tables} rows)" +
             (f", output {mb(r['output_size'])}" if r.get("output_size") else ""), ""]
    lines += [f"- FAILED: {f}" for f in r["failures"]]
    nat = all_cores(r)
    if r["tools"] and nat:
        lines += [f"| tool | median | min..max | peak RSS | tool / {nat.name} | CPU time | stolen "
                  "| others |", "|---|---:|---:|---:|---:|---:|---:|---:|"]
        for t in r["tools"]:
            lines.append(f"| {t.name} | {t.median():.3f} s | "
                         f"{min(t.times):.3f}..{max(t.times):.3f} s"
                         f" | {mb(max(t.rss))} | {t.median() / nat.median():.2f} |"
                         f" {statistics.median(t.cpu):.2f} s |"
                         f" {100 * statistics.median(t.stolen):.0f}% |"
                         f" {100 * statistics.median(t.others):.0f}% |")
    lines += [f"- {n}" for n in r["notes"]]
    return "\n".join(lines) + "\n"


def targets_section(results):
    by = {r["case"]["arg"]: r for r in results if r["tools"]}
    rows = []

    def median(r, name):
        tool = next((t for t in r["tools"] if t.name == name), None)
        return tool.median() if tool else None

    def figure(what, limit, value, unit=""):
        verdict = "not measured" if value is None else ("met" if value <= limit else "NOT met")
        shown = "" if value is None else f"{value:.3f}{unit}"
        rows.append(f"| {what} | at most {limit:.3g}{unit} | {shown} | {verdict} |")

    for shape, n, title in (("star", 2_000_000, "star 2M"), ("snow", 1_000_000, "snowflake 1M"),
                            ("text", 1_000_000, "text 1M")):
        for form in FORMS:
            r = by.get(f"{shape}:{n}:{form}")
            nat = all_cores(r) if r else None
            if not nat:
                continue
            for peer, limit in ((f"DuckDB, {plural(NCPU)}", 1 / 4), ("Miller", 1 / 20)):
                other = median(r, peer)
                figure(f"{title} {form}: natjoin / {peer.split(',')[0]}" +
                       (" all cores" if peer.startswith("DuckDB") else ""), limit,
                       nat.median() / other if other else None)
        plain, quoted = by.get(f"{shape}:{n}:plain"), by.get(f"{shape}:{n}:quoted")
        if plain and quoted:
            for threads in sorted({1, NCPU}):
                a, b = (next((t for t in r["tools"] if t.kind == "natjoin" and t.threads == threads),
                             None) for r in (plain, quoted))
                if a and b:
                    figure(f"{title}: natjoin quote-heavy / plain, {plural(threads)}", 1.5,
                           b.median() / a.median(), unit="x")
                    # CPU time as well: steadier than wall time on a busy machine.
                    figure(f"{title}: natjoin quote-heavy / plain, CPU time, {plural(threads)}",
                           1.5, statistics.median(b.cpu) / statistics.median(a.cpu), unit="x")
        for form in FORMS:
            r = by.get(f"{shape}:{n}:{form}")
            nat = all_cores(r) if r else None
            if nat:
                figure(f"{title} {form}: natjoin peak RSS / stated bound (64 MiB + 8 x tables "
                       f"+ 16 MiB x {NCPU} threads)", 1, max(nat.rss) / bound(r["case"], NCPU))
                figure(f"{title} {form}: natjoin peak RSS / tables' size (the natjoin "
                       "format's figure)", 2,
                       max(nat.rss) / r["case"]["input_size"])
    if not rows:
        return ""
    return "\n".join(["### Targets", "",
                      f"natjoin --csv on all {NCPU} cores unless the figure says otherwise.", "",
                      "| figure | limit | measured | |", "|---|---|---:|---|", *rows]) + "\n"


def draw_chart(results, python, path):
    data = {"svg": path, "cases": [
        {"name": r["case"]["name"],
         "tools": [{"name": t.name, "kind": t.kind, "median": t.median(), "min": min(t.times),
                    "max": max(t.times)} for t in r["tools"]]}
        for r in results if r["tools"]]}
    if not data["cases"]:
        return False
    figures = os.path.join(OUT, "chart.json")
    with open(figures, "w") as f:
        json.dump(data, f)
    done = subprocess.run([python, os.path.join(BENCH, "csv_chart.py"), figures],
                          capture_output=True, text=True)
    if done.returncode != 0:
        log(done.stderr)
        log("chart skipped: bench/csv_chart.py failed")
        return False
    return True


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--case", action="append",
                        help=f"star:N, snow:N, text:N or big[:MB] (MB {BIG_DEFAULT_MB} unless given; "
                        "repeatable)")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--natjoin", metavar="BINARY",
                        help="time this natjoin instead of a Release build of the working tree")
    parser.add_argument("--markdown",
                        help="also write the report to FILE.md, the chart to FILE.svg")
    parser.add_argument("--smoke", action="store_true",
                        help="tiny cases, one run, nothing installed but the npm peers")
    for peer in ("duckdb", "polars", "miller", "csvkit", "sqlite", "charts"):
        parser.add_argument(f"--no-{peer}", action="store_true")
    args = parser.parse_args()
    cases = args.case or (SMOKE_CASES if args.smoke else DEFAULT_CASES)
    runs = 1 if args.smoke and args.runs == 3 else args.runs
    os.makedirs(OUT, exist_ok=True)
    if not os.access(TIME, os.X_OK) and not shared.apt_install("time"):
        raise SystemExit(f"{TIME} is needed for the peak RSS: install the package time")
    found, skipped = find_tools(args)
    for tool, why in skipped.items():
        log(f"{tool} skipped: {why}")
    python = None if args.no_charts else shared.matplotlib_python(may_install=not args.smoke)
    if not python and not args.no_charts:
        log("chart skipped: matplotlib is not installed (Debian package python3-matplotlib)")

    head = (f"Machine: {shared.machine()}; {runs} timed run{'s' if runs > 1 else ''} per tool, "
            "interleaved, median and min..max wall time; peak RSS is the largest of the runs "
            "(GNU time: of the largest process, for the piped tools); CPU time is the median "
            "user + system time; \"stolen\" is the median share of the machine's CPU time its "
            "host took during a run, \"others\" the share other programs on the machine used "
            "(its busy time in /proc/stat less the tool's). Every tool reads the same CSV files "
            "and writes CSV.\n")
    head += "".join(f"{tool} was skipped: {why}.\n" for tool, why in skipped.items())
    parts, results = [head], []
    say(head)
    big_results = []
    try:
        for case_arg in cases:
            if case_arg.partition(":")[0] == "big":
                case = prepare_big(case_arg, may_install=not args.smoke)
                log(f"== {case['name']}")
                big_results.append(run_big(case, found, runs))
                parts.append(big_section(big_results[-1]))
                say(parts[-1])
                continue
            for form, case in prepare(case_arg).items():
                log(f"== {case['name']}")
                results.append(run_case(case, found, runs))
                parts.append(case_section(results[-1]))
                say(parts[-1])
        section = targets_section(results)
        if section:
            parts.append(section)
            say(section)
        if python:
            folder = (os.path.dirname(os.path.abspath(args.markdown)) if args.markdown
                      else os.path.join(WORK, "charts"))
            stem = (os.path.splitext(os.path.basename(args.markdown))[0] if args.markdown
                    else "csv")
            os.makedirs(folder, exist_ok=True)
            svg = os.path.join(folder, f"{stem}.svg")
            if draw_chart(results, python, svg):
                log(f"chart: {svg}")
                parts.append(f"![natjoin --csv against the peers, per case]"
                             f"({os.path.relpath(svg, folder)})\n")
            svg = os.path.join(folder, f"{stem}-stream.svg")
            if draw_big_chart(big_results, python, svg):
                log(f"chart: {svg}")
                parts.append(f"![natjoin streaming a large first table, against DuckDB: time "
                             f"and peak RSS]({os.path.relpath(svg, folder)})\n")
    finally:
        shutil.rmtree(OUT, ignore_errors=True)
    if args.markdown:
        with open(args.markdown, "w") as f:
            f.write("\n".join(parts))
    return 1 if any(r["failures"] for r in results + big_results) else 0


if __name__ == "__main__":
    sys.exit(main())
