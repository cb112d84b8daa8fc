#!/usr/bin/env python3
"""Times natjoin against a plain copy, sqlite3 and DuckDB on the same generated data.

    bench/run.py [--case star:N | --case m2m:N:K]... [--runs R] [--ref REV]
                 [--markdown FILE] [--smoke] [--no-duckdb]

Builds natjoin in Release in bench/work/build and the reference revision REV
(default: the first commit) in bench/work/ref-build from a git worktree. For
each case it generates the data (bench/gen.py), then checks before timing
anything: natjoin's output holds the input and the expected number of result
rows, its bytes equal the reference build's, every peer writes the expected
number of rows, and for small cases the rows equal sqlite's once quoting is
normalised. Then it times every tool R times, interleaved, and prints median,
min..max wall time, peak RSS and the ratios. Exit status 1 when a check of
natjoin fails; a peer that cannot be installed or run is reported and skipped.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import time

BENCH = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(BENCH)
WORK = os.path.join(BENCH, "work")
DEFAULT_REF = "cb93044"
DEFAULT_CASES = ["star:200000", "star:500000", "star:2000000", "m2m:20000:20"]
# Outputs go to a folder of this run's own, so that two runs at once do not collide.
OUT = os.path.join(WORK, f"out-{os.getpid()}")
TIME = "/usr/bin/time"
SMALL_ROWS = 200_000  # up to this many result rows the rows are compared with sqlite's


def log(*args):
    print(*args, file=sys.stderr, flush=True)


def run_checked(cmd, **kw):
    log("+", " ".join(cmd))
    subprocess.run(cmd, check=True, **kw)


# ---------------------------------------------------------------- building

def build(source, build_dir):
    run_checked(["cmake", "-S", source, "-B", build_dir, "-G", "Ninja",
                 "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=OFF"], stdout=subprocess.DEVNULL)
    run_checked(["cmake", "--build", build_dir, "--target", "natjoin"], stdout=subprocess.DEVNULL)
    return os.path.join(build_dir, "natjoin")


def build_reference(rev):
    """natjoin as of `rev`, from a worktree in bench/work/ref-src."""
    commit = subprocess.run(["git", "-C", REPO, "rev-parse", "--verify", rev + "^{commit}"],
                            check=True, capture_output=True, text=True).stdout.strip()
    src = os.path.join(WORK, "ref-src")
    if os.path.isdir(src):
        head = subprocess.run(["git", "-C", src, "rev-parse", "HEAD"],
                              capture_output=True, text=True).stdout.strip()
        if head != commit:
            run_checked(["git", "-C", src, "checkout", "-q", "--detach", commit])
    else:
        subprocess.run(["git", "-C", REPO, "worktree", "prune"], check=False)
        run_checked(["git", "-C", REPO, "worktree", "add", "-q", "--detach", src, commit])
    return build(src, os.path.join(WORK, "ref-build")), commit[:7]


# ---------------------------------------------------------------- peers

def apt_install(package):
    if not shutil.which("apt-get"):
        return False
    log(f"installing {package} with apt-get")
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    for cmd in (["apt-get", "install", "-y", "-qq", package],
                ["apt-get", "update", "-qq"], ["apt-get", "install", "-y", "-qq", package]):
        ok = subprocess.run(cmd, env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL).returncode == 0
        if ok and cmd[1] == "install":
            return True
    return False


def find_sqlite():
    if not shutil.which("sqlite3"):
        apt_install("sqlite3")
    return shutil.which("sqlite3")


def find_duckdb():
    """The node script and its module folder, installing @duckdb/node-api when missing."""
    node, npm = shutil.which("node"), shutil.which("npm")
    if not node:
        return None, "node is not installed"
    module = os.path.join(WORK, "node_modules", "@duckdb", "node-api")
    if not os.path.isdir(module):
        if not npm:
            return None, "npm is not installed"
        log("installing @duckdb/node-api with npm into bench/work")
        try:
            subprocess.run([npm, "install", "--prefix", WORK, "--no-save", "--no-audit", "--no-fund",
                            "@duckdb/node-api"], check=True, timeout=300,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        except (subprocess.SubprocessError, OSError) as e:
            return None, f"npm install failed ({e.__class__.__name__})"
    # The script is run from bench/work so that node finds the module next to it.
    script = os.path.join(WORK, "duckdb_join.mjs")
    shutil.copyfile(os.path.join(BENCH, "duckdb_join.mjs"), script)
    return [node, script], None


# ---------------------------------------------------------------- running

class Command:
    """One tool's invocation on one case: what to run and which file it writes."""

    def __init__(self, name, argv, output, stdin=None):
        self.name, self.argv, self.output, self.stdin = name, argv, output, stdin
        self.times, self.rss = [], []

    def run_once(self):
        """Runs the command on a fresh output file; returns (wall seconds, peak RSS bytes)."""
        if os.path.exists(self.output):
            os.unlink(self.output)
        actions = [(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0)]
        if self.stdin:
            actions.append((os.POSIX_SPAWN_OPEN, 0, self.stdin, os.O_RDONLY, 0))
        # GNU time reports the peak RSS: a child spawned from Python itself would
        # inherit Python's own peak, which the kernel keeps across exec.
        rss_file = os.path.join(OUT, "rss.txt")
        argv = [TIME, "-f", "%M", "-o", rss_file, *self.argv]
        start = time.perf_counter()
        pid = os.posix_spawn(TIME, argv, os.environ, file_actions=actions)
        _, status = os.waitpid(pid, 0)
        wall = time.perf_counter() - start
        if os.waitstatus_to_exitcode(status) != 0:
            raise RuntimeError(f"{self.name} failed: {' '.join(self.argv)}")
        with open(rss_file) as f:
            return wall, int(f.read().split()[-1]) * 1024

    def time_once(self):
        wall, rss = self.run_once()
        self.times.append(wall)
        self.rss.append(rss)


def result_rows_natjoin(path, input_size):
    """Result rows in a natjoin output, after checking it opens with the input."""
    with open(path, "rb") as f:
        f.seek(input_size)
        rest = f.read(1 << 16)
    if not rest.startswith(b"\nresult("):
        raise ValueError("the output does not continue the input with an empty line and result(")
    return count_lines(path, offset=input_size) - 2  # the empty line and the header


def count_lines(path, offset=0):
    lines = 0
    with open(path, "rb") as f:
        f.seek(offset)
        while chunk := f.read(1 << 24):
            lines += chunk.count(b"\n")
    return lines


def same_bytes(a, b):
    if os.path.getsize(a) != os.path.getsize(b):
        return False
    with open(a, "rb") as fa, open(b, "rb") as fb:
        while True:
            x, y = fa.read(1 << 24), fb.read(1 << 24)
            if x != y:
                return False
            if not x:
                return True


def normalised_rows(path, offset=0, skip=0, quote=b"'"):
    with open(path, "rb") as f:
        f.seek(offset)
        lines = f.read().split(b"\n")[skip:]
    return sorted(line.replace(quote, b"") for line in lines if line)


# ---------------------------------------------------------------- one case

def prepare(case_arg):
    parts = case_arg.split(":")
    if parts[0] == "star" and len(parts) == 2:
        name, args = f"star N={int(parts[1]):,}", ["star", parts[1]]
    elif parts[0] == "m2m" and len(parts) == 3:
        name, args = f"many-to-many N={int(parts[1]):,} K={parts[2]}", ["m2m", parts[1], parts[2]]
    else:
        raise SystemExit(f"unknown case {case_arg!r}: use star:N or m2m:N:K")
    data = os.path.join(WORK, "data", "-".join(args))
    meta = os.path.join(data, "meta.json")
    if not os.path.exists(meta):
        run_checked([sys.executable, os.path.join(BENCH, "gen.py"), *args, data])
    with open(meta) as f:
        info = json.load(f)
    info.update(name=name, arg=case_arg, dir=data, input=os.path.join(data, "input.in"))
    info["input_size"] = os.path.getsize(info["input"])
    info["csv"] = [os.path.join(data, t + ".csv") for t in info["tables"]]
    return info


def sqlite_script(case, out):
    path = os.path.join(WORK, "sqlite-" + case["arg"].replace(":", "-") + ".sql")
    with open(path, "w") as f:
        f.write(".mode csv\n")
        for table, csv in zip(case["tables"], case["csv"]):
            f.write(f".import '{csv}' {table}\n")
        f.write(".headers off\n")
        f.write(f".output '{out}'\n")
        f.write("SELECT * FROM " + " NATURAL JOIN ".join(case["tables"]) + ";\n")
    return path


def run_case(case, tools, runs):
    """Checks every tool's output on the case, then times them. Returns the results."""
    out = OUT
    os.makedirs(out, exist_ok=True)
    expected = case["result_rows"]
    natjoin = Command("natjoin", [tools["natjoin"], case["input"], os.path.join(out, "natjoin.out")],
                      os.path.join(out, "natjoin.out"))
    reference = Command("reference", [tools["reference"], case["input"],
                                      os.path.join(out, "reference.out")],
                        os.path.join(out, "reference.out"))
    failures = []

    natjoin.run_once()
    rows = result_rows_natjoin(natjoin.output, case["input_size"])
    if rows != expected:
        failures.append(f"natjoin wrote {rows} result rows, expected {expected}")
    reference.run_once()
    if not same_bytes(natjoin.output, reference.output):
        failures.append(f"natjoin's output differs from the build of {tools['reference_rev']}")
    os.unlink(reference.output)

    commands = [natjoin]
    floor_copy = os.path.join(out, "copy.out")
    floor_source = os.path.join(out, "floor.src")
    os.replace(natjoin.output, floor_source)  # a file as large as natjoin's output
    commands.append(Command("cp (floor)", ["cp", floor_source, floor_copy], floor_copy))
    notes = []
    if tools.get("sqlite3"):
        sq_out = os.path.join(out, "sqlite.csv")
        commands.append(Command("sqlite3", [tools["sqlite3"], ":memory:"], sq_out,
                                stdin=sqlite_script(case, sq_out)))
    if tools.get("duckdb"):
        for threads, label in ((1, "DuckDB, 1 thread"), (0, f"DuckDB, {os.cpu_count()} threads")):
            d_out = os.path.join(out, f"duckdb{threads}.csv")
            commands.append(Command(label, tools["duckdb"] + [str(threads), d_out, *case["csv"]],
                                    d_out))

    # Every peer's output is checked once, before any timing.
    checked = [natjoin, commands[1]]
    for cmd in commands[2:]:
        try:
            cmd.run_once()
        except RuntimeError as e:
            notes.append(f"{cmd.name} skipped: {e}")
            continue
        got = count_lines(cmd.output)
        if got != expected:
            notes.append(f"{cmd.name} skipped: wrote {got} rows, expected {expected}")
            continue
        checked.append(cmd)
    sq = next((c for c in checked if c.name == "sqlite3"), None)
    if sq and expected <= SMALL_ROWS:
        mine = normalised_rows(floor_source, offset=case["input_size"], skip=2)
        theirs = normalised_rows(sq.output, quote=b'"')
        if mine != theirs:
            failures.append("natjoin's rows differ from sqlite3's once quoting is normalised")
        else:
            notes.append("rows equal sqlite3's once sorted and unquoted")
    if failures:
        return {"case": case, "failures": failures, "notes": notes, "commands": []}

    for _ in range(runs):
        for cmd in checked:
            cmd.time_once()
    for cmd in checked:
        if os.path.exists(cmd.output):
            os.unlink(cmd.output)
    output_size = os.path.getsize(floor_source)
    os.unlink(floor_source)
    return {"case": case, "failures": [], "notes": notes, "commands": checked,
            "output_size": output_size}


# ---------------------------------------------------------------- report

def machine():
    model = "unknown"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    mem = "unknown"
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemTotal"):
                mem = f"{int(line.split()[1]) / 1024 / 1024:.1f} GiB"
    return f"nproc {os.cpu_count()}, CPU {model}, memory {mem}"


def mb(n):
    return f"{n / 1e6:.1f} MB"


def report(results, runs, ref_rev):
    lines = [f"Machine: {machine()}; {runs} timed runs per tool, interleaved, median and "
             f"min..max wall time; peak RSS is the largest of the runs. natjoin's output "
             f"bytes equal those of the build of {ref_rev}.", ""]
    for r in results:
        case = r["case"]
        lines.append(f"### {case['name']}: {case['result_rows']:,} result rows, input "
                     f"{mb(case['input_size'])}" +
                     (f", output {mb(r['output_size'])}" if r.get("output_size") else ""))
        lines.append("")
        for failure in r["failures"]:
            lines.append(f"- FAILED: {failure}")
        if r["commands"]:
            nat = statistics.median(r["commands"][0].times)
            lines.append("| tool | median | min..max | peak RSS | tool / natjoin | natjoin / tool |")
            lines.append("|---|---:|---:|---:|---:|---:|")
            for cmd in r["commands"]:
                med = statistics.median(cmd.times)
                lines.append(f"| {cmd.name} | {med:.3f} s | {min(cmd.times):.3f}..{max(cmd.times):.3f} s"
                             f" | {mb(max(cmd.rss))} | {med / nat:.2f} | {nat / med:.3f} |")
        for note in r["notes"]:
            lines.append(f"- {note}")
        lines.append("")
    lines += targets(results)
    return "\n".join(lines) + "\n"


def targets(results):
    """The figures natjoin is held to, for the cases that were run."""
    by_case = {r["case"]["arg"]: r for r in results if r["commands"]}
    out = []

    def med(r, name):
        cmd = next((c for c in r["commands"] if c.name.startswith(name)), None)
        return statistics.median(cmd.times) if cmd else None

    def check(what, value, limit, unit=""):
        if value is None:
            out.append(f"| {what} | n/a | {limit:.3g}{unit} | not measured |")
        else:
            out.append(f"| {what} | {value:.3f}{unit} | {limit:.3g}{unit} | "
                       f"{'met' if value <= limit else 'NOT met'} |")

    if "star:2000000" in by_case or "m2m:20000:20" in by_case:
        out += ["### Targets", "", "| figure | measured | limit | |", "|---|---:|---:|---|"]
    r = by_case.get("star:2000000")
    if r:
        nat = med(r, "natjoin")
        all_cores = med(r, f"DuckDB, {os.cpu_count()} threads")
        sq = med(r, "sqlite3")
        check("star 2M: natjoin / DuckDB all cores", all_cores and nat / all_cores, 0.5)
        check("star 2M: natjoin / sqlite3", sq and nat / sq, 0.05)
        check("star 2M: natjoin / cp", nat / med(r, "cp"), 3)
        check("star 2M: peak RSS / input size", max(r["commands"][0].rss) / r["case"]["input_size"], 2)
    r = by_case.get("m2m:20000:20")
    if r:
        nat = med(r, "natjoin")
        all_cores = med(r, f"DuckDB, {os.cpu_count()} threads")
        check("many-to-many: natjoin / DuckDB all cores", all_cores and nat / all_cores, 1 / 3)
        check("many-to-many: natjoin peak RSS (MB)", max(r["commands"][0].rss) / 1e6, 100)
    small, large = by_case.get("star:500000"), by_case.get("star:2000000")
    if small and large:
        check("star growth 500k -> 2M", med(large, "natjoin") / med(small, "natjoin"), 4.5, "x")
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--case", action="append", help="star:N or m2m:N:K (repeatable)")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--ref", default=DEFAULT_REF, help="revision whose output natjoin must equal")
    parser.add_argument("--markdown", help="also write the report to this file")
    parser.add_argument("--smoke", action="store_true", help="tiny cases and 2 runs, for CI")
    parser.add_argument("--no-duckdb", action="store_true")
    args = parser.parse_args()
    cases = args.case or (["star:2000", "m2m:300:5"] if args.smoke else DEFAULT_CASES)
    runs = 2 if args.smoke and args.runs == 5 else args.runs

    os.makedirs(WORK, exist_ok=True)
    if not os.access(TIME, os.X_OK) and not apt_install("time"):
        raise SystemExit(f"{TIME} is needed for the peak RSS: install the package time")
    tools = {"natjoin": build(REPO, os.path.join(WORK, "build"))}
    tools["reference"], tools["reference_rev"] = build_reference(args.ref)
    tools["sqlite3"] = find_sqlite()
    if not tools["sqlite3"]:
        log("sqlite3 is not available: skipped")
    if not args.no_duckdb:
        tools["duckdb"], why = find_duckdb()
        if why:
            log(f"DuckDB skipped: {why}")

    results = []
    try:
        for case_arg in cases:
            case = prepare(case_arg)
            log(f"== {case['name']}")
            results.append(run_case(case, tools, runs))
            log(report(results, runs, tools["reference_rev"]))  # so far, in case a later one fails
    finally:
        shutil.rmtree(OUT, ignore_errors=True)
    text = report(results, runs, tools["reference_rev"])
    print(text, end="")
    if args.markdown:
        with open(args.markdown, "w") as f:
            f.write(text)
    return 1 if any(r["failures"] for r in results) else 0


if __name__ == "__main__":
    sys.exit(main())
