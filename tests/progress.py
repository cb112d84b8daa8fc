#!/usr/bin/env python3
"""The progress line, through a pseudo-terminal: natjoin's standard error is
the terminal, its output a pipe read as slowly as a slow disk takes it.

    progress.py NATJOIN

Checks: a slow run says the warnings known before the join before the line is
drawn, draws the line after about two seconds and erases it at the end, before
the join's own warning; a fast run draws nothing; --no-progress and -q draw
nothing; --progress on a standard error that is no terminal writes plain lines;
and the output's bytes are the same with the meter as without it.
"""

import hashlib
import os
import pty
import select
import subprocess
import sys
import tempfile
import time

NATJOIN = sys.argv[1]
failures = []


def check(what, ok, detail=""):
    print(("ok   " if ok else "FAIL ") + what + (f": {detail!r}" if detail and not ok else ""))
    if not ok:
        failures.append(what)


def write_input(path, left, right):
    # Two tables that share no column: every row of one meets every row of the
    # other. The first row of the first table has a cell too many, which the
    # join finds as it streams; the step is known before it.
    with open(path, "w") as f:
        f.write("q(a, b)\na(x int, t varchar(9))\n")
        f.writelines(f"{i},'abcdefg'{',9' if i == 0 else ''}\n" for i in range(left))
        f.write("b(y int)\n")
        f.writelines(f"{i}\n" for i in range(right))


def run(args, input_path, slow=0.0, terminal=True):
    """Runs natjoin writing to a pipe (read `slow` seconds per 256 KiB) with its
    standard error on a pseudo-terminal (or a pipe). Returns (exit status,
    what standard error got, the output's hash, seconds)."""
    if terminal:
        master, slave = pty.openpty()
    else:
        master, slave = os.pipe()
    start = time.monotonic()
    proc = subprocess.Popen([NATJOIN, *args, input_path, "-"], stdout=subprocess.PIPE,
                            stderr=slave, stdin=subprocess.DEVNULL)
    os.close(slave)
    digest, err = hashlib.sha256(), b""
    out_fd = proc.stdout.fileno()
    open_fds = {out_fd, master}
    while open_fds:
        ready, _, _ = select.select(list(open_fds), [], [], 1)
        for fd in ready:
            try:
                data = os.read(fd, 1 << 18)
            except OSError:  # a pty's master reads EIO once the other side is closed
                data = b""
            if not data:
                open_fds.discard(fd)
            elif fd == out_fd:
                digest.update(data)
                if slow:
                    time.sleep(slow)
            else:
                err += data
    code = proc.wait()
    os.close(master)
    return code, err, digest.hexdigest(), time.monotonic() - start


with tempfile.TemporaryDirectory() as tmp:
    slow_in = os.path.join(tmp, "slow.in")
    write_input(slow_in, 200, 2000)  # 400,000 rows, about 7 MB
    code, err, with_meter, seconds = run(["-j", "2"], slow_in, slow=0.03)
    check("a slow run ends well", code == 0, code)
    check("a slow run takes long enough to show the meter", seconds > 3, seconds)
    shown = err.split(b"\r")
    drawn = [s for s in shown if s.startswith(b"natjoin: ") and b"written" in s]
    check("a slow run draws the line", len(drawn) >= 2, err[:300])
    check("the line shows the share joined and the rows",
          any(b"% joined" in s and b" rows" in s for s in drawn), err[:300])
    early = err.find(b"share no column")
    check("the step that pairs every row is said before the line is drawn",
          early != -1 and early < err.find(b"written"), err[:300])
    warning = err.find(b"warning: a row")
    check("the line is erased before the warning", err.rfind(b"\r\x1b[K", 0, warning) != -1 and
          err.rfind(b"\r\x1b[K", 0, warning) > err.rfind(b"written", 0, warning), err[-300:])
    check("the warning starts where the line was erased",
          err[:warning].endswith(b"\r\x1b[Knatjoin: " + slow_in.encode() + b":3: "), err[-300:])
    tail = err[warning:]
    check("nothing is drawn after the warning", b"\r" not in tail.replace(b"\r\n", b""), tail)

    code, err, without, _ = run(["-j", "2", "--no-progress"], slow_in)
    check("the output is the same without the meter", with_meter == without)
    check("--no-progress draws nothing", b"written" not in err, err[:200])
    code, err, _, _ = run(["-j", "1", "-q"], slow_in, slow=0.03)
    check("-q draws nothing, nor warns", err == b"", err[:200])
    code, err, one, _ = run(["-j", "1"], slow_in, slow=0.03)
    check("on one thread the line is drawn too", b"% joined" in err, err[:200])
    check("the output on one thread is the same", one == without)

    code, err, _, _ = run(["-j", "2", "--progress"], slow_in, slow=0.03, terminal=False)
    lines = err.split(b"\n")
    check("--progress without a terminal writes plain lines",
          any(l.startswith(b"natjoin: ") and b"written" in l for l in lines) and b"\r" not in err,
          err[:300])
    code, err, _, _ = run(["-j", "2"], slow_in, slow=0.03, terminal=False)
    check("no terminal, no --progress: no line", b"written" not in err, err[:300])

    fast_in = os.path.join(tmp, "fast.in")
    write_input(fast_in, 20, 20)
    code, err, _, _ = run(["-j", "2"], fast_in)
    check("a fast run draws nothing", b"written" not in err and b"\r" not in err.replace(b"\r\n", b""),
          err)

sys.exit(1 if failures else 0)
