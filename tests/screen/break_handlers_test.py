#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The break handlers (SIGINT, SIGTERM) are in place before the command line is
read: the program is caught while it writes what it makes of its command line
(the help, or the line about a bad option) into a full pipe, and its caught
signals (SigCgt in /proc/PID/status) already hold both. Usage:
break_handlers_test.py PROGRAM"""

import fcntl
import os
import subprocess
import sys
import time

from zirtest import screen as h
from zirtest.processes import caught_signals

F_SETPIPE_SZ = 1031
SIGNALS = {"SIGINT": 2, "SIGTERM": 15}


def full_pipe():
    """A pipe whose buffer is already full, so the next write to it blocks."""
    read_end, write_end = os.pipe()
    fcntl.fcntl(write_end, F_SETPIPE_SZ, 4096)
    os.set_blocking(write_end, False)
    try:
        while True:
            os.write(write_end, b"." * 512)
    except BlockingIOError:
        pass
    os.set_blocking(write_end, True)
    return read_end, write_end


def caught_while_writing(program, options, stream):
    read_end, write_end = full_pipe()
    out = write_end if stream == "stdout" else subprocess.DEVNULL
    err = write_end if stream == "stderr" else subprocess.DEVNULL
    process = subprocess.Popen([program, *options], stdin=subprocess.DEVNULL, stdout=out, stderr=err)
    os.close(write_end)
    try:
        deadline = time.monotonic() + 20
        while True:
            with open(f"/proc/{process.pid}/wchan") as f:
                if f.read().endswith("pipe_write"):
                    break
            h.check(process.poll() is None, f"{options}: ended with status {process.returncode} before it wrote")
            h.check(time.monotonic() < deadline, f"{options}: never blocked writing to {stream}")
            time.sleep(0.01)
        caught = caught_signals(process.pid)
    finally:
        while os.read(read_end, 65536):
            pass
        os.close(read_end)
        process.wait(timeout=20)
    return caught


def test():
    program = sys.argv[1]
    for options, stream in ((["--help"], "stdout"), (["--no-such-option"], "stderr")):
        caught = caught_while_writing(program, options, stream)
        for name, number in SIGNALS.items():
            h.check(number in caught, f"{options}: {name} is not caught while the command line is read")


if __name__ == "__main__":
    h.main(test, needs_x=False)
