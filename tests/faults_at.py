#!/usr/bin/env python3
"""Runs a command and does something to it once it has written some bytes.

    faults_at.py BYTES ACTION COMMAND...

BYTES counts what the command passed to write calls (wchar of /proc/PID/io).
ACTION is a signal name (KILL, TERM, INT, HUP), sent to the command, or
cut:PATH:N, which cuts the file PATH by N bytes. Standard input, output and
error are the command's. Exits with the command's status as a shell gives it:
128 + N after signal N.
"""

import os
import signal
import subprocess
import sys
import time


def written(pid):
    with open(f"/proc/{pid}/io") as f:
        for line in f:
            if line.startswith("wchar:"):
                return int(line.split()[1])
    return 0


def main():
    at, action, command = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
    child = subprocess.Popen(command)
    while child.poll() is None:
        try:
            if written(child.pid) < at:
                time.sleep(0.0002)
                continue
        except OSError:  # ended between the two looks
            break
        if action.startswith("cut:"):
            _, path, by = action.split(":")
            os.truncate(path, max(0, os.path.getsize(path) - int(by)))
        else:
            child.send_signal(getattr(signal, "SIG" + action))
        break
    status = child.wait()
    sys.exit(128 - status if status < 0 else status)


if __name__ == "__main__":
    main()
