#!/usr/bin/env python3
"""Times natjoin against a plain copy, sqlite3, DuckDB and Polars on the same generated data.

    bench/run.py [--case star:N | --case snow:N | --case m2m:N:K | --case text:N]... [--large]
                 [--runs R] [--threads T,T,...] [--ref REV] [--baseline REV]
                 [--natjoin BINARY]
                 [--markdown FILE] [--smoke] [--no-sqlite] [--sqlite-large]
                 [--no-duckdb] [--no-polars] [--no-charts] [--progress-cost]
                 [--compress-cost]

Builds natjoin in Release in bench/work/build and the reference revision REV
(default: the first commit) in bench/work/ref-build from a git worktree. For
each case it generates the data (bench/gen.py), then checks before timing
anything: natjoin's output holds the input and the expected number of result
rows, its bytes equal the reference build's at every thread count of the
sweep (-j 1, 2, 4, 8 and all cores, or --threads), every peer writes the
expected number of rows, and for small cases the rows equal sqlite's once
quoting is normalised. Then it times every tool R times, interleaved, and
prints, case by case, median, min..max wall time, peak RSS and the ratios;
beside cp of natjoin's output stands the write floor: one thread writing a
file as large as natjoin's output over that file in place, 4 MiB a write, as
dd does (the least a run that must write that file can take), and the safe
floor: the same bytes written by dd into a new file that `mv` then renames over
the former one, a file as large (the least a run that keeps its output whole or
as it was can take; on ext4 the rename also writes the new file out and frees
the former one's blocks before it returns). natjoin on all cores is timed
twice: into a fresh path, as every tool, and over an existing OUTPUT of its
own, kept between the runs (the cost of replacing it; a large former file is
freed by a child natjoin leaves behind, which may still run when the next
tool starts);
then natjoin against the thread count, the targets, and SVG charts drawn with
matplotlib (beside FILE with --markdown, else in bench/work/charts).

Each timed run starts after a sync and writes a fresh file, removed after it.
sqlite3 is left out on inputs over 200 MB (--sqlite-large keeps it: about 4
minutes a run on star 20M). A natjoin that rejects -j (exit status 2) is timed
without it, once per round, and the report says so. --baseline REV also times a build of REV (on one
thread when it accepts -j): the figure "no slower than before" is read
against it. Exit status 1 when a check of natjoin fails; a peer that cannot
be installed or run is reported and skipped.

--progress-cost times natjoin with the progress counted and drawn
(--progress, its lines to /dev/null) against --no-progress, on one thread and
on all cores, interleaved, for every case. --compress-cost times natjoin
writing its output plain, to a name ending in .gz and to one ending in .zst
(compressed as it writes), for both kinds of run: the natjoin input to OUTPUT
and the CSV tables to -o; every output is checked to decompress to the plain
one first (on one thread and all cores, or --threads). Run the whole script under
`taskset -c 0,1` to measure on two cores: every tool, DuckDB and Polars
among them, then has those cores, and "all cores" means two.
"""

import argparse
import csv
import hashlib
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
DEFAULT_CASES = ["star:200000", "star:500000", "star:2000000", "snow:1000000", "m2m:20000:20",
                 "text:3000000"]
LARGE_CASES = ["star:20000000"]  # added by --large: about 850 MB in, 2.4 GB out
SMOKE_CASES = ["star:2000", "snow:2000", "m2m:300:5", "text:2000"]
NCPU = len(os.sched_getaffinity(0))  # what natjoin takes by default
# Outputs go to a folder of this run's own, so that two runs at once do not collide.
OUT = os.path.join(WORK, f"out-{os.getpid()}")
TIME = "/usr/bin/time"
WRITE_FLOOR = "write floor (dd 4 MiB, in place)"
SAFE_FLOOR = "safe floor (dd 4 MiB, new file, mv over)"
REPLACING = "natjoin over an existing OUTPUT"
SMALL_ROWS = 200_000  # up to this many result rows the rows are compared with sqlite's
SQLITE_MAX_INPUT = 200_000_000  # sqlite3 took 244 s a run on star 20M's 845 MB: left out above
# Node peers: the packages each needs, pinned, all installed into bench/work/node_modules.
NODE_PEERS = {
    "DuckDB": ("duckdb_join.mjs", {"@duckdb/node-api": "1.5.6-r.1"}),
    "Polars": ("polars_join.mjs", {"nodejs-polars": "0.25.2",
                                   "nodejs-polars-linux-x64-gnu": "0.25.2"}),
}


def log(*args):
    print(*args, file=sys.stderr, flush=True)


def say(text):
    """A part of the report, printed once as soon as it is known."""
    print(text, flush=True)


def run_checked(cmd, **kw):
    log("+", " ".join(cmd))
    subprocess.run(cmd, check=True, **kw)


# ---------------------------------------------------------------- building

def build(source, build_dir):
    run_checked(["cmake", "-S", source, "-B", build_dir, "-G", "Ninja",
                 "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=OFF"], stdout=subprocess.DEVNULL)
    run_checked(["cmake", "--build", build_dir, "--target", "natjoin"], stdout=subprocess.DEVNULL)
    return os.path.join(build_dir, "natjoin")


def build_revision(rev, name):
    """natjoin as of `rev`, from a worktree in bench/work/NAME-src; (binary, short hash)."""
    commit = subprocess.run(["git", "-C", REPO, "rev-parse", "--verify", rev + "^{commit}"],
                            check=True, capture_output=True, text=True).stdout.strip()
    src = os.path.join(WORK, f"{name}-src")
    if os.path.isdir(src):
        head = subprocess.run(["git", "-C", src, "rev-parse", "HEAD"],
                              capture_output=True, text=True).stdout.strip()
        if head != commit:
            run_checked(["git", "-C", src, "checkout", "-q", "--detach", commit])
    else:
        subprocess.run(["git", "-C", REPO, "worktree", "prune"], check=False)
        run_checked(["git", "-C", REPO, "worktree", "add", "-q", "--detach", src, commit])
    return build(src, os.path.join(WORK, f"{name}-build")), commit[:7]


def accepts_threads(binary):
    """Whether natjoin takes -j: it exits 2 on an option it does not know."""
    probe = os.path.join(WORK, "threads-probe.in")
    with open(probe, "w") as f:
        f.write("q(t)\nt(x int)\n1\n")
    code = subprocess.run([binary, "-j", "1", probe, os.devnull],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
    if code not in (0, 2):
        raise SystemExit(f"{binary} -j 1 {probe} {os.devnull} exited {code}")
    return code == 0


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


def installed_version(package):
    try:
        with open(os.path.join(WORK, "node_modules", package, "package.json")) as f:
            return json.load(f).get("version")
    except (OSError, ValueError):
        return None


def npm_install(packages, npm):
    """One npm install of all `packages` (name@version) into bench/work: None when it worked, else why not."""
    log(f"installing {' '.join(packages)} with npm into bench/work")
    try:
        # Few and short retries: an unreachable registry costs seconds, not minutes.
        done = subprocess.run([npm, "install", "--prefix", WORK, "--no-save", "--no-package-lock",
                               "--no-audit", "--no-fund", "--fetch-retries=1",
                               "--fetch-retry-mintimeout=1000", "--fetch-retry-maxtimeout=3000",
                               "--fetch-timeout=30000", *packages],
                              timeout=600, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                              text=True)
    except (subprocess.SubprocessError, OSError) as e:
        return f"npm install failed ({e.__class__.__name__})"
    if done.returncode == 0:
        return None
    code = next((line.split()[-1] for line in done.stderr.splitlines()
                 if line.startswith("npm error code ")), "")
    return f"npm install failed ({code or 'exit status ' + str(done.returncode)})"


def concerns_packages(why):
    """Whether an npm failure concerns the packages asked for rather than the registry."""
    return any(code in why for code in ("E404", "ETARGET", "EBADPLATFORM", "ENOTSUP"))


def find_node_peers(wanted):
    """{peer: [node, script]} for the peers in `wanted` that can run, and {peer: why not}.

    npm install --no-save removes what an earlier one put there, so every wanted
    package goes into one install; should that fail, each peer is added to what
    already installed, one at a time, and the ones that fail are skipped.
    """
    node, npm = shutil.which("node"), shutil.which("npm")
    if not node:
        return {}, {peer: "node is not installed" for peer in wanted}
    missing = [p for p in wanted
               if any(installed_version(pkg) != ver for pkg, ver in NODE_PEERS[p][1].items())]
    skipped = {}
    if missing:
        if not npm:
            skipped = {peer: "npm is not installed" for peer in missing}
        else:
            def pinned(peers):
                return [f"{pkg}@{ver}" for p in peers for pkg, ver in NODE_PEERS[p][1].items()]
            why = npm_install(pinned(wanted), npm)
            if why:
                log(why)
                kept = [p for p in wanted if p not in missing]
                for peer in missing:
                    # One peer's package gone from the registry should not cost the others.
                    alone = None
                    if len(missing) > 1 and concerns_packages(why):
                        alone = npm_install(pinned(kept + [peer]), npm)
                        if not alone:
                            kept.append(peer)
                            continue
                        log(alone)
                    skipped[peer] = alone or why
    found = {}
    for peer in wanted:
        if peer in skipped:
            continue
        # The script is run from bench/work so that node finds the modules next to it.
        script = os.path.join(WORK, NODE_PEERS[peer][0])
        shutil.copyfile(os.path.join(BENCH, NODE_PEERS[peer][0]), script)
        found[peer] = [node, script]
    return found, skipped


# ---------------------------------------------------------------- running

class Command:
    """One tool's invocation on one case: what to run and which file it writes."""

    def __init__(self, name, argv, output, stdin=None, env=None, kind="peer", threads=None,
                 in_place=False, stderr=None):
        self.name, self.argv, self.output, self.stdin = name, argv, output, stdin
        self.in_place = in_place  # writes over its output as it stands: it is kept between runs
        self.stderr = stderr
        self.env = dict(os.environ, **(env or {}))
        self.kind, self.threads = kind, threads  # kind: natjoin, baseline, floor or peer
        self.times, self.rss, self.stolen, self.cpu = [], [], [], []

    def run_once(self):
        """Runs the command on a fresh output file; returns (wall seconds, peak RSS bytes)."""
        if os.path.exists(self.output) and not self.in_place:
            os.unlink(self.output)
        actions = [(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0)]
        if self.stderr:
            actions.append((os.POSIX_SPAWN_OPEN, 2, self.stderr, os.O_WRONLY, 0))
        if self.stdin:
            actions.append((os.POSIX_SPAWN_OPEN, 0, self.stdin, os.O_RDONLY, 0))
        # GNU time reports the peak RSS: a child spawned from Python itself would
        # inherit Python's own peak, which the kernel keeps across exec.
        rss_file = os.path.join(OUT, "rss.txt")
        argv = [TIME, "-f", "%M %U %S", "-o", rss_file, *self.argv]
        start = time.perf_counter()
        pid = os.posix_spawn(TIME, argv, self.env, file_actions=actions)
        _, status = os.waitpid(pid, 0)
        wall = time.perf_counter() - start
        code = os.waitstatus_to_exitcode(status)
        if code != 0:
            raise RuntimeError(f"{self.name} failed (exit status {code}): {' '.join(self.argv)}")
        with open(rss_file) as f:
            rss, user, system = f.read().split()[-3:]
        self.last_cpu = float(user) + float(system)
        return wall, int(rss) * 1024

    def time_once(self):
        os.sync()  # no tool starts while the pages another wrote are still being written back
        before = steal_seconds()
        wall, rss = self.run_once()
        # On a virtual machine the host may run others on our cores: the share of
        # the machine's CPU time it took during the run says how far to trust it.
        self.stolen.append((steal_seconds() - before) / (wall * (os.cpu_count() or 1)))
        self.times.append(wall)
        self.rss.append(rss)
        self.cpu.append(self.last_cpu)
        self.discard()

    def discard(self):
        """Removes the output, so that the next tool does not run beside its pages."""
        if os.path.exists(self.output) and not self.in_place:
            os.unlink(self.output)

    def median(self):
        return statistics.median(self.times)


def steal_seconds():
    """CPU time the host took from this machine so far (/proc/stat's steal), or 0."""
    try:
        with open("/proc/stat") as f:
            fields = f.readline().split()
        return int(fields[8]) / os.sysconf("SC_CLK_TCK")
    except (OSError, IndexError, ValueError):
        return 0.0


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


def normalised_rows(path, offset=0, skip=0, quote="'"):
    """The rows of a CSV-like file as sorted tuples of cells: quoting undone."""
    with open(path, "rb") as f:
        f.seek(offset)
        lines = f.read().decode("utf-8", "surrogateescape").split("\n")[skip:]
    return sorted(tuple(cells) for cells in csv.reader((l for l in lines if l), quotechar=quote))


def threads_label(threads):
    if threads is None:
        return "natjoin"
    return f"natjoin, {threads} thread{'s' if threads > 1 else ''}"


# ---------------------------------------------------------------- one case

def prepare(case_arg):
    parts = case_arg.split(":")
    if parts[0] == "star" and len(parts) == 2:
        name, args = f"star N={int(parts[1]):,}", ["star", parts[1]]
    elif parts[0] == "snow" and len(parts) == 2:
        name, args = f"snowflake N={int(parts[1]):,}", ["snow", parts[1]]
    elif parts[0] == "text" and len(parts) == 2:
        name, args = f"text N={int(parts[1]):,}", ["text", parts[1]]
    elif parts[0] == "m2m" and len(parts) == 3:
        name, args = f"many-to-many N={int(parts[1]):,} K={parts[2]}", ["m2m", parts[1], parts[2]]
    else:
        raise SystemExit(f"unknown case {case_arg!r}: use star:N, snow:N, m2m:N:K or text:N")
    data = os.path.join(WORK, "data", "-".join(args))
    meta = os.path.join(data, "meta.json")
    with open(os.path.join(BENCH, "gen.py"), "rb") as f:
        generator = hashlib.sha256(f.read()).hexdigest()
    info = {}
    if os.path.exists(meta):
        with open(meta) as f:
            info = json.load(f)
    if info.get("generator") != generator:  # none yet, or made by another gen.py
        run_checked([sys.executable, os.path.join(BENCH, "gen.py"), *args, data])
        with open(meta) as f:
            info = json.load(f)
        info["generator"] = generator
        with open(meta, "w") as f:
            json.dump(info, f)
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
    failures, notes = [], []

    def natjoin_command(threads, binary, kind, name):
        path = os.path.join(out, f"{kind}-{threads}.out")
        option = ["-j", str(threads)] if threads is not None else []
        return Command(name, [binary, *option, case["input"], path], path, kind=kind, threads=threads)

    sweep = [natjoin_command(t, tools["natjoin"], "natjoin", threads_label(t))
             for t in tools["threads"]]
    reference = natjoin_command(None, tools["reference"], "reference",
                                f"the build of {tools['reference_rev']}")

    def rows_of(cmd):
        """The result rows cmd writes, or None after noting why there are none to count."""
        try:
            cmd.run_once()
            return result_rows_natjoin(cmd.output, case["input_size"])
        except RuntimeError as e:
            failures.append(str(e))
        except ValueError as e:
            failures.append(f"{cmd.name}: {e}")
        return None

    for cmd in [reference, *sweep]:
        rows = rows_of(cmd)
        if rows is not None and rows != expected:
            failures.append(f"{cmd.name} wrote {rows} result rows, expected {expected}")
        elif rows is not None and cmd is not reference and not same_bytes(cmd.output, reference.output):
            failures.append(f"{cmd.name}: output differs from the build of {tools['reference_rev']}")
        if cmd is not reference and cmd is not sweep[0]:
            cmd.discard()
    reference.discard()
    if failures:
        sweep[0].discard()
        return {"case": case, "failures": failures, "notes": notes, "commands": []}
    notes.append(f"natjoin's output bytes equal the build of {tools['reference_rev']}'s" +
                 (f" with each of {', '.join(str(c.threads) for c in sweep)} threads"
                  if len(sweep) > 1 else ""))

    commands = list(sweep)
    if tools.get("baseline"):
        binary, rev, threads = tools["baseline"]
        commands.append(natjoin_command(threads, binary, "baseline",
                                        f"natjoin {rev}" + (", 1 thread" if threads else "")))
    floor_copy = os.path.join(out, "copy.out")
    floor_source = os.path.join(out, "floor.src")
    os.replace(sweep[0].output, floor_source)  # a file as large as natjoin's output
    commands.append(Command("cp (floor)", ["cp", floor_source, floor_copy], floor_copy, kind="floor"))
    # The write floor: dd over a file as large as natjoin's output, in place.
    floor_file = os.path.join(out, "write-floor.out")
    shutil.copyfile(floor_source, floor_file)
    blocks = (os.path.getsize(floor_source) + (4 << 20) - 1) // (4 << 20)
    commands.append(Command(WRITE_FLOOR, ["dd", "if=/dev/zero", f"of={floor_file}", "bs=4M",
                                          f"count={blocks}", "conv=notrunc", "status=none"],
                            floor_file, kind="writefloor", in_place=True))
    # The safe floor: the same bytes into a new file, renamed over a former one as large.
    safe_file = os.path.join(out, "safe-floor.out")
    shutil.copyfile(floor_source, safe_file)
    commands.append(Command(SAFE_FLOOR, ["sh", "-c", f'dd if=/dev/zero of="$1.new" bs=4M '
                                         f'count={blocks} status=none && mv -f "$1.new" "$1"',
                                         "sh", safe_file],
                            safe_file, kind="safefloor", in_place=True))
    # natjoin on all cores over its own output of the round before.
    last = sweep[-1]
    replacing = Command(REPLACING, [*last.argv[:-1], os.path.join(out, "replacing.out")],
                        os.path.join(out, "replacing.out"), kind="replacing",
                        threads=last.threads, in_place=True)
    commands.append(replacing)
    if tools.get("sqlite3") and case["input_size"] > SQLITE_MAX_INPUT and not tools["sqlite_large"]:
        notes.append(f"sqlite3 not run: the input is over {mb(SQLITE_MAX_INPUT)} "
                     "(--sqlite-large runs it, about 4 minutes a run on star 20M)")
    elif tools.get("sqlite3"):
        sq_out = os.path.join(out, "sqlite.csv")
        commands.append(Command("sqlite3", [tools["sqlite3"], ":memory:"], sq_out,
                                stdin=sqlite_script(case, sq_out)))
    if tools.get("DuckDB"):
        for threads in sorted({1, NCPU}):
            d_out = os.path.join(out, f"duckdb{threads}.csv")
            label = f"DuckDB, {threads} thread{'s' if threads > 1 else ''}"
            commands.append(Command(label, tools["DuckDB"] + [str(threads), d_out, *case["csv"]],
                                    d_out, threads=threads))
    if tools.get("Polars"):
        p_out = os.path.join(out, "polars.csv")
        commands.append(Command(f"Polars, {NCPU} threads", tools["Polars"] + [p_out, *case["csv"]],
                                p_out, env={"POLARS_MAX_THREADS": str(NCPU)}, threads=NCPU))

    # Every other tool's output is checked once, before any timing.
    checked = list(sweep)
    for cmd in commands[len(sweep):]:
        try:
            cmd.run_once()
        except RuntimeError as e:
            notes.append(f"{cmd.name} skipped: {e}")
            continue
        if cmd.kind in ("baseline", "replacing"):
            try:
                got = result_rows_natjoin(cmd.output, case["input_size"])
            except ValueError:
                got = -1
        elif cmd.kind == "floor":
            got = expected if same_bytes(floor_source, cmd.output) else -1
        elif cmd.kind in ("writefloor", "safefloor"):
            got = expected if os.path.getsize(cmd.output) >= os.path.getsize(floor_source) else -1
        else:
            got = count_lines(cmd.output)
        if got != expected:
            notes.append(f"{cmd.name} skipped: wrote {got} rows, expected {expected}")
        else:
            checked.append(cmd)
        if cmd.name == "sqlite3" and got == expected and expected <= SMALL_ROWS:
            mine = normalised_rows(floor_source, offset=case["input_size"], skip=2)
            theirs = normalised_rows(cmd.output, quote='"')
            if mine != theirs:
                failures.append("natjoin's rows differ from sqlite3's once quoting is normalised")
            else:
                notes.append("rows equal sqlite3's once sorted and unquoted")
        cmd.discard()
    if failures:
        for path in (floor_source, floor_file, safe_file, replacing.output):
            os.unlink(path)
        return {"case": case, "failures": failures, "notes": notes, "commands": []}

    for i in range(runs):
        log(f"   round {i + 1} of {runs}")
        for cmd in checked:
            cmd.time_once()
    output_size = os.path.getsize(floor_source)
    for path in (floor_source, floor_file, safe_file, replacing.output):
        if os.path.exists(path):
            os.unlink(path)
    return {"case": case, "failures": [], "notes": notes, "commands": checked,
            "output_size": output_size}


def progress_cost(case, tools, runs):
    """natjoin with its progress counted and drawn against without, on one thread and all cores."""
    rows = []
    for threads in sorted({1, NCPU}):
        pair = []
        for flag in ("--progress", "--no-progress"):
            path = os.path.join(OUT, f"progress{flag}-{threads}.out")
            pair.append(Command(f"natjoin {flag}", [tools["natjoin"], flag, "-j", str(threads),
                                                    case["input"], path],
                                path, kind="natjoin", threads=threads, stderr=os.devnull))
        for i in range(runs):
            for cmd in pair:
                cmd.time_once()
        on, off = pair[0].median(), pair[1].median()
        rows.append(f"| {case['name']} | {threads} | {on:.3f} s | {off:.3f} s | {on / off:.3f} |"
                    f" {' '.join(f'{t:.3f}' for t in pair[0].times)} |"
                    f" {' '.join(f'{t:.3f}' for t in pair[1].times)} |")
    return rows


def compress_cost(case, tools, runs, counts):
    """natjoin writing its output plain, as gzip and as zstd, from its input and from the CSVs."""
    rows = []
    expand = {"": ["cat"], ".gz": ["gzip", "-dc"], ".zst": ["zstd", "-dcq"]}
    for kind, head, tail in (("input", [], [case["input"]]), ("CSV", ["--csv"], case["csv"])):
        for threads in counts:
            cmds = []
            for ext in ("", ".gz", ".zst"):
                path = os.path.join(OUT, f"compress-{kind}-{threads}.out{ext}")
                argv = [tools["natjoin"], *head, "-q", "-j", str(threads)]
                argv += ["-o", path, *tail] if kind == "CSV" else [*tail, path]
                cmds.append(Command(f"natjoin {ext or 'plain'}", argv, path, kind="natjoin",
                                    threads=threads))
            digests, sizes = [], []
            for cmd, ext in zip(cmds, expand):
                cmd.run_once()
                sizes.append(os.path.getsize(cmd.output))
                with open(cmd.output, "rb") as f:
                    plain = subprocess.run(expand[ext], stdin=f, capture_output=True,
                                           check=True).stdout
                digests.append(hashlib.sha256(plain).hexdigest())
            if len(set(digests)) != 1:
                raise SystemExit(f"{case['name']}: a compressed output differs from the plain one")
            for i in range(runs):
                for cmd in cmds:
                    cmd.time_once()
            plain = cmds[0].median()
            rows.append(f"| {case['name']}, {kind} | {threads} | " + " | ".join(
                f"{c.median():.3f} s ({c.median() / plain:.2f}x), {size / 1e6:.1f} MB"
                for c, size in zip(cmds, sizes)) + " |")
    return rows


def compress_section(rows, runs):
    return "\n".join([
        "### A compressed output's cost", "",
        f"natjoin writing its output plain, as gzip (level 1) and as zstd (level 1), "
        f"{runs} runs each, interleaved, median wall time, the ratio to plain and the file's size.",
        "", "| case, from | threads | plain | .gz | .zst |", "|---|---:|---:|---:|---:|",
        *rows]) + "\n"


def progress_section(rows, runs):
    return "\n".join([
        "### The progress meter's cost", "",
        f"natjoin with `--progress` (counted and drawn, its lines to /dev/null) and with "
        f"`--no-progress`, {runs} runs each, interleaved, median wall time.", "",
        "| case | threads | --progress | --no-progress | ratio | runs, --progress | "
        "runs, --no-progress |",
        "|---|---:|---:|---:|---:|---|---|", *rows]) + "\n"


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
    return f"nproc {NCPU}, CPU {model}, memory {mem}"


def mb(n):
    return f"{n / 1e6:.1f} MB"


def header(runs, tools):
    text = (f"Machine: {machine()}; {runs} timed runs per tool, interleaved, median and "
            f"min..max wall time; peak RSS is the largest of the runs; CPU time is the "
            f"median user + system time of all the tool's threads; \"stolen\" is the "
            f"median share of the machine's CPU time its host took from it during a run "
            f"(steal in /proc/stat), which slows every tool that uses many cores. natjoin's output "
            f"is compared byte for byte with the build of {tools['reference_rev']}'s")
    if tools["threads"] == [None]:
        text += (". This natjoin does not accept -j: it was timed without it, on its "
                 "default, and there is no thread sweep.")
    else:
        text += f" at every thread count timed ({', '.join(map(str, tools['threads']))})."
    return text + "\n"


def default_natjoin(r):
    """natjoin on all cores (the last of the sweep): the one the ratios divide by."""
    return [c for c in r["commands"] if c.kind == "natjoin"][-1]


def case_section(r):
    case = r["case"]
    tables = ""
    if case.get("rows"):
        tables = " (" + ", ".join(f"{t} {n:,}" for t, n in case["rows"].items()) + " rows)"
    lines = [f"### {case['name']}: {case['result_rows']:,} result rows, input "
             f"{mb(case['input_size'])}{tables}" +
             (f", output {mb(r['output_size'])}" if r.get("output_size") else ""), ""]
    for failure in r["failures"]:
        lines.append(f"- FAILED: {failure}")
    if r["commands"]:
        nat_cmd = default_natjoin(r)
        nat = nat_cmd.median()
        lines.append(f"| tool | median | min..max | peak RSS | tool / {nat_cmd.name} | "
                     f"{nat_cmd.name} / tool | CPU time | stolen |")
        lines.append("|---|---:|---:|---:|---:|---:|---:|---:|")
        for cmd in r["commands"]:
            med = cmd.median()
            stolen = statistics.median(cmd.stolen) if cmd.stolen else 0.0
            cpu = statistics.median(cmd.cpu) if cmd.cpu else 0.0
            lines.append(f"| {cmd.name} | {med:.3f} s | {min(cmd.times):.3f}..{max(cmd.times):.3f} s"
                         f" | {mb(max(cmd.rss))} | {med / nat:.2f} | {nat / med:.3f} |"
                         f" {cpu:.2f} s | {100 * stolen:.0f}% |")
    for note in r["notes"]:
        lines.append(f"- {note}")
    return "\n".join(lines) + "\n"


def sweep_of(r):
    return {c.threads: c for c in r["commands"] if c.kind == "natjoin"}


def threads_section(results, tools):
    """natjoin's median per case and thread count, and its speed-up over one thread."""
    counts = tools["threads"]
    done = [r for r in results if r["commands"]]
    if counts == [None] or not done:
        return ""
    lines = ["### natjoin against the thread count", "",
             f"Median wall time; in parentheses the speed-up over -j {counts[0]}.", "",
             "| case | " + " | ".join(f"-j {t}" for t in counts) + " |",
             "|---|" + "---:|" * len(counts)]
    for r in done:
        sweep = sweep_of(r)
        one = sweep[counts[0]].median()
        cells = [f"{sweep[t].median():.3f} s ({one / sweep[t].median():.2f}x)" for t in counts]
        lines.append(f"| {r['case']['name']} | " + " | ".join(cells) + " |")
    return "\n".join(lines) + "\n"


def targets_section(results, tools):
    """The figures natjoin is held to, for the cases that were run, at each thread count.

    Each figure is judged at one thread count (all cores unless said otherwise)
    and shown at every count of the sweep, so that its scaling can be read.
    """
    by_case = {r["case"]["arg"]: r for r in results if r["commands"]}
    counts = tools["threads"]
    rows = []

    def med(r, name):
        cmd = next((c for c in r["commands"] if c.name == name), None)
        return cmd.median() if cmd else None

    def figure(what, limit, judged, value, at_least=False, unit=""):
        """value(threads) -> the figure with natjoin on that many threads, or None.

        judged: a thread count, "all" (the most), or "worst" (the worst of every count).
        """
        values = {t: value(t) for t in counts}
        if judged == "worst":
            known = [v for v in values.values() if v is not None]
            got = (min(known) if at_least else max(known)) if known else None
            judged_label = "worst"
        else:
            judged = counts[-1] if judged == "all" or counts == [None] else judged
            judged_label = "default" if judged is None else str(judged)
            got = values.get(judged)
        cells = ["" if values[t] is None else f"{values[t]:.3f}{unit}" for t in counts]
        if got is None:
            verdict = "not measured"
        else:
            verdict = "met" if (got >= limit if at_least else got <= limit) else "NOT met"
        bound = ("at least " if at_least else "at most ") + f"{limit:.3g}{unit}"
        rows.append(f"| {what} | {bound} | " + " | ".join(cells) +
                    f" | {judged_label} | {verdict} |")

    duck_all = f"DuckDB, {NCPU} threads"

    def ratio_to(r, name):
        other = med(r, name)
        sweep = sweep_of(r)
        return lambda t: sweep[t].median() / other if other and t in sweep else None

    def floor_ratio(r):
        return ratio_to(r, "cp (floor)")

    def fewer_ratio(r):
        """natjoin on t threads against its best on fewer: above 1, more threads were slower."""
        sweep = sweep_of(r)
        def value(t):
            fewer = [sweep[u].median() for u in counts if u is not None and u < t and u in sweep]
            return sweep[t].median() / min(fewer) if fewer and t in sweep else None
        return value

    def rss_per_input(r):
        sweep = sweep_of(r)
        return lambda t: max(sweep[t].rss) / r["case"]["input_size"] if t in sweep else None

    def baseline_ratio(r):
        base = next((c for c in r["commands"] if c.kind == "baseline"), None)
        sweep = sweep_of(r)
        return lambda t: sweep[t].median() / base.median() if base and t in sweep else None

    r = by_case.get("star:2000000")
    if r:
        figure("star 2M: natjoin / DuckDB all cores", 1 / 5, "all", ratio_to(r, duck_all))
        figure("star 2M: natjoin / cp", 2, "all", floor_ratio(r))
        figure("star 2M: natjoin / sqlite3", 1 / 20, "all", ratio_to(r, "sqlite3"))
        figure("star 2M: peak RSS / input size", 2, "all", rss_per_input(r))
        sweep = sweep_of(r)
        if 1 in sweep:
            figure("star 2M: speed-up over one thread", 4, 8,
                   lambda t: sweep[1].median() / sweep[t].median(), at_least=True, unit="x")
    r = by_case.get("star:20000000")
    if r:
        figure("star 20M: natjoin / DuckDB all cores", 1 / 3, "all", ratio_to(r, duck_all))
        figure("star 20M: natjoin / cp", 2, "all", floor_ratio(r))
        figure("star 20M: peak RSS / input size", 1.6, "all", rss_per_input(r))
        small = by_case.get("star:2000000")
        if small:
            big, little = sweep_of(r), sweep_of(small)
            per_row = lambda s, t, case: s[t].median() / case["case"]["result_rows"]
            figure("star 20M: time per result row / at 2M", 1.1, "all",
                   lambda t: per_row(big, t, r) / per_row(little, t, small), unit="x")
    r = by_case.get("snow:1000000")
    if r:
        figure("snowflake 1M: natjoin on one thread / DuckDB all cores", 1 / 2, 1,
               ratio_to(r, duck_all))
        figure("snowflake 1M: natjoin / DuckDB all cores", 1 / 6, "all", ratio_to(r, duck_all))
    r = by_case.get("m2m:20000:20")
    if r:
        figure("many-to-many: natjoin / DuckDB all cores", 1 / 10, "all", ratio_to(r, duck_all))
        figure("many-to-many: natjoin peak RSS (MB)", 100, "all",
               lambda t: max(sweep_of(r)[t].rss) / 1e6 if t in sweep_of(r) else None)
    small, large = by_case.get("star:500000"), by_case.get("star:2000000")
    if small and large:
        s, l = sweep_of(small), sweep_of(large)
        figure("star growth 500k -> 2M", 4.5, "all", lambda t: l[t].median() / s[t].median(), unit="x")
    r = by_case.get("text:3000000")
    if r:
        figure("text 3M: natjoin / DuckDB all cores", 1 / 4, "all", ratio_to(r, duck_all))
    r = by_case.get("star:2000000")
    if r and 1 in sweep_of(r) and 2 in sweep_of(r):
        sweep = sweep_of(r)
        figure("star 2M: speed-up of 2 threads over one", 1.7, 2,
               lambda t: sweep[1].median() / sweep[t].median() if t in sweep else None,
               at_least=True, unit="x")
    for arg, r in by_case.items():
        figure(f"{r['case']['name']}: natjoin / write floor", 1.3, "all", ratio_to(r, WRITE_FLOOR))
    for arg, r in by_case.items():
        if arg.startswith(("star:", "snow:", "m2m:")):
            figure(f"{r['case']['name']}: natjoin / safe floor", 1.3, "all",
                   ratio_to(r, SAFE_FLOOR))
    for arg, r in by_case.items():
        # Replacing OUTPUT against writing a fresh one, both on all cores: on the star.
        if not arg.startswith("star:"):
            continue
        again, fresh = med(r, REPLACING), sweep_of(r).get(counts[-1])
        if again and fresh:
            figure(f"{r['case']['name']}: natjoin over an existing OUTPUT / into a fresh path",
                   1.15, "all", lambda t: again / fresh.median() if t == counts[-1] else None)
    for arg, r in by_case.items():
        if len(sweep_of(r)) > 1:
            figure(f"{r['case']['name']}: natjoin / its best on fewer threads", 1, "worst",
                   fewer_ratio(r))
    if tools.get("baseline"):
        rev = tools["baseline"][1]
        for arg, r in by_case.items():
            if arg.startswith(("star:", "m2m:")):
                figure(f"{r['case']['name']}: natjoin / natjoin {rev}", 1, 1, baseline_ratio(r))
    if not rows:
        return ""
    heads = ["-j " + str(t) if t is not None else "natjoin" for t in counts]
    return "\n".join(["### Targets", "",
                      "Each figure at every thread count of the sweep; the verdict reads it "
                      "at the count of the column \"judged at\".", "",
                      "| figure | limit | " + " | ".join(heads) + " | judged at | |",
                      "|---|---|" + "---:|" * len(counts) + "---:|---|", *rows]) + "\n"


# ---------------------------------------------------------------- charts

def matplotlib_python(may_install):
    """A Python that imports matplotlib: this one, or Debian's with python3-matplotlib."""
    candidates = [sys.executable, "/usr/bin/python3"]

    def works(python):
        return os.access(python, os.X_OK) and subprocess.run(
            [python, "-c", "import matplotlib"], stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL).returncode == 0

    for python in candidates:
        if works(python):
            return python
    if may_install and apt_install("python3-matplotlib") and works("/usr/bin/python3"):
        return "/usr/bin/python3"
    return None


def chart_data(results):
    def stats(cmd):
        return {"name": cmd.name, "kind": cmd.kind, "threads": cmd.threads, "median": cmd.median(),
                "min": min(cmd.times), "max": max(cmd.times)}
    return [{"name": r["case"]["name"], "tools": [stats(c) for c in r["commands"]]}
            for r in results if r["commands"]]


def draw_charts(results, python, folder, stem):
    """Writes the two SVG files; returns their paths, or None with a message."""
    data = {"cases": chart_data(results), "ncpu": NCPU,
            "threads_svg": os.path.join(folder, f"{stem}-threads.svg"),
            "peers_svg": os.path.join(folder, f"{stem}-peers.svg"),
            "floor_svg": os.path.join(folder, f"{stem}-floor.svg")}
    if not data["cases"]:
        return None
    os.makedirs(folder, exist_ok=True)
    # So that none is left from a run before.
    for old in (data["threads_svg"], data["peers_svg"], data["floor_svg"]):
        if os.path.exists(old):
            os.unlink(old)
    path = os.path.join(OUT, "charts.json")
    with open(path, "w") as f:
        json.dump(data, f)
    done = subprocess.run([python, os.path.join(BENCH, "charts.py"), path],
                          capture_output=True, text=True)
    if done.returncode != 0:
        log(done.stderr)
        log("charts skipped: bench/charts.py failed")
        return None
    return [p for p in done.stdout.split("\n") if p]


def charts_section(paths, relative_to):
    titles = {"threads": "natjoin's time against the thread count, per shape",
              "peers": "natjoin against the peers, per shape",
              "floor": "natjoin over the write floor and the safe floor, per shape and "
                       "thread count"}
    lines = ["### Charts", ""]
    for path in paths:
        kind = path.rsplit("-", 1)[-1].removesuffix(".svg")
        lines.append(f"![{titles.get(kind, kind)}]({os.path.relpath(path, relative_to)})")
        lines.append("")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--case", action="append", help="star:N, snow:N or m2m:N:K (repeatable)")
    parser.add_argument("--large", action="store_true",
                        help=f"add {', '.join(LARGE_CASES)} (minutes) to the cases")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--threads", help="natjoin's thread counts, comma-separated "
                        f"(default 1,2,4,8 and all {NCPU} cores, those up to {NCPU})")
    parser.add_argument("--ref", default=DEFAULT_REF, help="revision whose output natjoin must equal")
    parser.add_argument("--baseline", metavar="REV", help="also time a build of REV")
    parser.add_argument("--natjoin", metavar="BINARY",
                        help="time this natjoin instead of a Release build of the working tree")
    parser.add_argument("--markdown", help="also write the report to this file, the charts beside it")
    parser.add_argument("--smoke", action="store_true", help="tiny cases and 2 runs, for CI")
    parser.add_argument("--no-sqlite", action="store_true")
    parser.add_argument("--sqlite-large", action="store_true",
                        help=f"run sqlite3 also on inputs over {mb(SQLITE_MAX_INPUT)}")
    parser.add_argument("--no-duckdb", action="store_true")
    parser.add_argument("--no-polars", action="store_true")
    parser.add_argument("--no-charts", action="store_true")
    parser.add_argument("--progress-cost", action="store_true",
                        help="only time natjoin with and without its progress meter")
    parser.add_argument("--compress-cost", action="store_true",
                        help="only time natjoin writing its output plain, as .gz and as .zst")
    args = parser.parse_args()
    cases = args.case or (SMOKE_CASES if args.smoke else DEFAULT_CASES)
    if args.large:
        cases = cases + [c for c in LARGE_CASES if c not in cases]
    runs = 2 if args.smoke and args.runs == 5 else args.runs
    if args.threads:
        counts = sorted({int(t) for t in args.threads.split(",")})
    else:
        counts = sorted({t for t in (1, 2, 4, 8) if t <= NCPU} | {NCPU})

    os.makedirs(WORK, exist_ok=True)
    os.makedirs(OUT, exist_ok=True)
    if not os.access(TIME, os.X_OK) and not apt_install("time"):
        raise SystemExit(f"{TIME} is needed for the peak RSS: install the package time")
    if args.natjoin:
        tools = {"natjoin": os.path.abspath(args.natjoin)}
    else:
        tools = {"natjoin": build(REPO, os.path.join(WORK, "build"))}
    # Nothing to compare with: the outputs are checked against one another.
    if args.compress_cost:
        rows = []
        try:
            for case_arg in cases:
                case = prepare(case_arg)
                log(f"== {case['name']}: a compressed output's cost")
                rows += compress_cost(case, tools, runs,
                                      counts if args.threads else sorted({1, NCPU}))
        finally:
            shutil.rmtree(OUT, ignore_errors=True)
        section = f"Machine: {machine()}.\n\n" + compress_section(rows, runs)
        say(section)
        if args.markdown:
            with open(args.markdown, "w") as f:
                f.write(section)
        return 0
    tools["reference"], tools["reference_rev"] = build_revision(args.ref, "ref")
    if accepts_threads(tools["natjoin"]):
        tools["threads"] = counts
    else:
        tools["threads"] = [None]
        log("natjoin does not accept -j (exit status 2): timed without it, no thread sweep")
    if args.baseline:
        binary, rev = build_revision(args.baseline, "base")
        tools["baseline"] = (binary, rev, 1 if accepts_threads(binary) else None)
    tools["sqlite_large"] = args.sqlite_large
    if not args.no_sqlite:
        tools["sqlite3"] = find_sqlite()
        if not tools["sqlite3"]:
            log("sqlite3 is not available: skipped")
    wanted = [p for p, off in (("DuckDB", args.no_duckdb), ("Polars", args.no_polars)) if not off]
    found, skipped = find_node_peers(wanted)
    tools.update(found)
    for peer, why in skipped.items():
        log(f"{peer} skipped: {why}")
    python = None
    if not args.no_charts:
        # Installing matplotlib takes a while: the smoke run draws only when it is there.
        python = matplotlib_python(may_install=not args.smoke)
        if not python:
            log("charts skipped: matplotlib is not installed (Debian package python3-matplotlib)")

    results = []
    parts = [header(runs, tools)]
    for peer, why in skipped.items():
        parts[0] += f"{peer} was skipped: {why}.\n"
    say(parts[0])
    if args.progress_cost:
        rows = []
        try:
            for case_arg in cases:
                case = prepare(case_arg)
                log(f"== {case['name']}: the progress meter's cost")
                rows += progress_cost(case, tools, runs)
        finally:
            shutil.rmtree(OUT, ignore_errors=True)
        section = progress_section(rows, runs)
        say(section)
        if args.markdown:
            with open(args.markdown, "w") as f:
                f.write(section)
        return 0
    try:
        for case_arg in cases:
            case = prepare(case_arg)
            log(f"== {case['name']}")
            results.append(run_case(case, tools, runs))
            parts.append(case_section(results[-1]))
            say(parts[-1])
        for section in (threads_section(results, tools), targets_section(results, tools)):
            if section:
                parts.append(section)
                say(section)
        if python:
            folder, stem = os.path.join(WORK, "charts"), "bench"
            if args.markdown:
                folder = os.path.dirname(os.path.abspath(args.markdown))
                stem = os.path.splitext(os.path.basename(args.markdown))[0]
            paths = draw_charts(results, python, folder, stem)
            if paths:
                log("charts: " + ", ".join(paths))
                parts.append(charts_section(paths, folder))
                say(parts[-1])
    finally:
        shutil.rmtree(OUT, ignore_errors=True)
    if args.markdown:
        with open(args.markdown, "w") as f:
            f.write("\n".join(parts))
    return 1 if any(r["failures"] for r in results) else 0


if __name__ == "__main__":
    sys.exit(main())
