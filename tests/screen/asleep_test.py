#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Starting the program starts no other program, and the picture waits for a
key asleep. With no session bus (DBUS_SESSION_BUS_ADDRESS unset, none in
XDG_RUNTIME_DIR) the whole run, traced with strace, makes no execve but its
own: nothing like dbus-launch is looked for along the PATH. While the picture
waits, the process is one thread blocked in ppoll with no time limit (the
break's signal and the display's socket end it), not a wait that wakes on a
timer. Usage: asleep_test.py PROGRAM"""

import os
import platform
import subprocess
import sys
import tempfile

from zirtest import screen as h
from zirtest.cases import need_tools

DATE = ("--date", "1991-03-05")
# ppoll's number and the place of its time limit among its arguments.
PPOLL = {"x86_64": 271, "aarch64": 73}


def no_bus_env(display, runtime):
    env = h.x_env(display, XDG_RUNTIME_DIR=runtime)
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    return env


def programs_started(program, display, folder, picture, runtime):
    trace = os.path.join(runtime, "trace")
    with h.Run("strace", display, "-f", "-qq", "-e", "trace=execve,execveat", "-o", trace, program, *DATE,
               env=no_bus_env(display, runtime)) as run:
        h.wait_for_screen(display, folder, picture, "traced")
        run.keys("Return")
        status = run.wait_change()
        h.check(status == 0, f"the traced run ended with {status}: {run.output()[1]!r}")
    with open(trace) as f:
        calls = [line.strip() for line in f if "exec" in line]
    h.check(len(calls) == 1, f"the run made {len(calls)} execve calls, only its own expected: {calls[:4]}")


def asleep(program, display, folder, picture, runtime):
    ppoll = PPOLL.get(platform.machine())
    with h.Run(program, display, *DATE, env=no_bus_env(display, runtime)) as run:
        h.wait_for_screen(display, folder, picture, "waiting")
        seen = []

        def in_ppoll():
            with open(f"/proc/{run.pid}/syscall") as f:
                seen[:] = [f.read().split()]
            return seen[0] and seen[0][0] == str(ppoll)
        try:
            h.wait_until(in_ppoll, "the program waiting in ppoll")
        except h.Failure as e:
            raise h.Failure(f"{e}: /proc/PID/syscall says {seen}")
        h.check(int(seen[0][3], 16) == 0, f"the wait has a time limit: ppoll's arguments {seen[0][1:5]}")
        threads = os.listdir(f"/proc/{run.pid}/task")
        h.check(threads == [str(run.pid)], f"the waiting program has {len(threads)} threads")
        run.keys("Return")
        run.expect_clean_exit()


def test():
    program = sys.argv[1]
    folder = h.output_folder("asleep")
    picture = h.expected_png(program, folder, "vga", *DATE)
    with tempfile.TemporaryDirectory() as runtime, h.xvfb(640, 480) as display:
        os.chmod(runtime, 0o700)
        programs_started(program, display, folder, picture, runtime)
        asleep(program, display, folder, picture, runtime)


if __name__ == "__main__":
    h.main(lambda: (need_tools("strace"), test()))
