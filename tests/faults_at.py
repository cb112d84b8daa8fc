#!/usr/bin/env python3
"""Runs a command and does something to it once it has written some bytes.

    faults_at.py BYTES ACTION COMMAND...

BYTES counts the bytes in the regular files the command holds open for
writing, named or not (/proc/PID/fd), in the folder of its last argument:
what it has put in its output, OUTPUT being that argument.
ACTION is a signal name (KILL, TERM, INT, HUP), sent to the command, or
cut:PATH:N, which cuts the file PATH by N bytes. Standard input, output and
error are the command's. Exits with the command's status as a shell gives it:
128 + N after signal N.
"""

import os
import signal
import stat
import subprocess
import sys
import time


def written(pid, folder):
    # The largest file in `folder` the command holds open for writing: its
    # output, named or not. (wchar of /proc/PID/io, and any file at all,
    # would count a sanitizer's own.)
    most = 0
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            if os.path.dirname(os.readlink(f"/proc/{pid}/fd/{fd}")) != folder:
                continue
            with open(f"/proc/{pid}/fdinfo/{fd}") as f:
                flags = next(int(line.split()[1], 8) for line in f if line.startswith("flags:"))
            if flags & os.O_ACCMODE == os.O_RDONLY:
                continue
            st = os.stat(f"/proc/{pid}/fd/{fd}")
        except (OSError, StopIteration):
            continue
        if stat.S_ISREG(st.st_mode):
            most = max(most, st.st_size)
    return most


def main():
    at, action, command = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
    folder = os.path.dirname(os.path.realpath(command[-1]))
    child = subprocess.Popen(command)
    while child.poll() is None:
        try:
            if written(child.pid, folder) < at:
                time.sleep(0.0002)
                continue
        except (OSError, ValueError):  # ended between the two looks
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
