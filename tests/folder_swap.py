#!/usr/bin/env python3
"""OUTPUT's folder swapped for a symbolic link while natjoin writes.

    folder_swap.py NATJOIN

natjoin resolves OUTPUT's folder once, when it opens OUTPUT: the commit lands
in that folder (renamed away meanwhile), and nothing appears in the folder the
link points to. natjoin is stopped (SIGSTOP) once it has written some of its
output, the folder is swapped, and it goes on.
"""

import filecmp
import os
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from faults_at import written  # noqa: E402

here = os.path.dirname(os.path.abspath(__file__))
natjoin = os.path.abspath(sys.argv[1])
failures = []


def check(what, ok):
    if not ok:
        failures.append(what)
        print(f"FAIL: {what}")


def stopped_while_writing(command, folder, output, former):
    """Starts `command` and stops it once it has written into `folder`, OUTPUT
    not yet in place (still `former`: its bytes, or None when absent). Returns
    the stopped process, or None when the run ended first."""
    child = subprocess.Popen(command, stderr=subprocess.DEVNULL)
    while child.poll() is None:
        try:
            if written(child.pid, folder) == 0:
                continue
        except (OSError, ValueError):
            break
        child.send_signal(signal.SIGSTOP)
        now = open(output, "rb").read() if os.path.exists(output) else None
        if now == former:
            return child
        break
    child.send_signal(signal.SIGCONT)
    child.wait()
    return None


def swap_case(root, name, existing, rows):
    base = os.path.join(root, name)
    os.mkdir(base)
    folder, moved, other = (os.path.join(base, n) for n in ("out", "out.moved", "other"))
    os.mkdir(folder)
    os.mkdir(other)
    source = os.path.join(base, "in")
    with open(source, "wb") as f:
        subprocess.run([sys.executable, os.path.join(here, "faults_gen.py"), "in", "product",
                        str(rows)], stdout=f, check=True)
    want = os.path.join(base, "want")
    subprocess.run([natjoin, "-r", source, want], stderr=subprocess.DEVNULL, check=True)
    output = os.path.join(folder, "result")
    former = None
    if existing:
        former = b"former\n"
        with open(output, "wb") as f:
            f.write(former)
    child = stopped_while_writing([natjoin, "-r", source, output], os.path.realpath(folder),
                                  output, former)
    if child is None:
        return False  # too fast to catch: the caller tries a larger run
    os.rename(folder, moved)
    os.symlink(other, folder)
    child.send_signal(signal.SIGCONT)
    status = child.wait()
    check(f"{name}: exit 0 (got {status})", status == 0)
    landed = os.path.join(moved, "result")
    check(f"{name}: the output is in the folder opened",
          os.path.exists(landed) and filecmp.cmp(landed, want, shallow=False))
    check(f"{name}: nothing in the link's target ({os.listdir(other)})", os.listdir(other) == [])
    left = [n for n in os.listdir(moved) if n.startswith(".natjoin-")]
    check(f"{name}: no new file left ({left})", left == [])
    return True


def main():
    with tempfile.TemporaryDirectory() as root:
        for name, existing in (("fresh", False), ("existing", True)):
            for attempt, rows in enumerate((1000, 2000, 4000)):
                if swap_case(root, f"{name}{attempt}", existing, rows):
                    break
            else:
                check(f"{name}: natjoin stopped while it wrote", False)
    if failures:
        sys.exit(1)
    print("folder swap: all passed")


if __name__ == "__main__":
    main()
