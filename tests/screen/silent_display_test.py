#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A display whose socket takes the connection and never answers (a frozen X
server, a hung compositor): SIGINT and SIGTERM end the run with status 255
within a second, while it waits for the answer; left alone, after 5 s the
display cannot be opened: the two lines, status 1, and under --verbose a line
naming the display that did not answer; --list-displays says the same in its
one line. Usage: silent_display_test.py PROGRAM"""

import contextlib
import os
import select
import signal
import socket
import subprocess
import sys
import tempfile
import time

from zirtest import screen as h

TWO_LINES = b"Graphics error : \nProgram Aborted ...\n"


@contextlib.contextmanager
def silent_display(kind):
    """A listening socket that never reads nor writes; yields the environment naming it."""
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
    with tempfile.TemporaryDirectory() as folder, socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as listening:
        if kind == "x11":
            # The abstract name Xlib tries first, at a number no server here has.
            for number in range(500, 600):
                try:
                    listening.bind(f"\0/tmp/.X11-unix/X{number}")
                    break
                except OSError:
                    continue
            env["DISPLAY"] = f":{number}"
        else:
            path = os.path.join(folder, "wayland-silent")
            listening.bind(path)
            env["WAYLAND_DISPLAY"] = path
            env["XDG_RUNTIME_DIR"] = folder
        listening.listen(8)
        yield env, listening


def connected(listening, process):
    """Waits until the program has connected to the silent socket."""
    while True:
        if select.select([listening], [], [], 0.05)[0]:
            return listening.accept()[0]
        h.check(process.poll() is None, f"the program ended with {process.returncode} before it connected")


def broken(program, kind, signum, options):
    with silent_display(kind) as (env, listening):
        with h.processes.Run(program, *options, env=env) as run:
            peer = connected(listening, run.process)
            run.signal(signum)
            sent = time.monotonic()
            status = run.wait_change(timeout=20)
            took = time.monotonic() - sent
            peer.close()
    name = f"{kind} {signal.Signals(signum).name} {' '.join(options)}"
    print(f"{name}: status {status} {took:.3f} s after the signal")
    h.check(status == 255, f"{name}: exit status {status}, expected 255")
    h.check(took < 1.0, f"{name}: the run ended {took:.2f} s after the signal")


def unanswered(program, kind, options):
    with silent_display(kind) as (env, listening):
        start = time.monotonic()
        result = subprocess.run([program, *options], env=env, stdin=subprocess.DEVNULL, capture_output=True,
                                timeout=60)
        took = time.monotonic() - start
    name = f"{kind} {' '.join(options)}"
    print(f"{name}: status {result.returncode} after {took:.2f} s")
    variable = "DISPLAY" if kind == "x11" else "WAYLAND_DISPLAY"
    h.check(result.returncode == 1, f"{name}: exit status {result.returncode}, expected 1")
    h.check(4.5 < took < 10, f"{name}: it gave up after {took:.2f} s, not after 5 s")
    h.check(result.stdout == b"", f"{name}: standard output {result.stdout!r}")
    lines = result.stderr.decode(errors="replace")
    said = f"{variable}=" in lines and "did not answer within 5 s" in lines
    if "--list-displays" in options:
        h.check(lines.count("\n") == 1 and lines.startswith("zirlep3: --list-displays: ") and said,
                f"{name}: standard error {lines!r}")
    else:
        h.check(result.stderr.startswith(TWO_LINES) and said and lines.count("\n") == 3,
                f"{name}: standard error {lines!r}")


def test():
    program = sys.argv[1]
    for kind, signum, options in (("x11", signal.SIGINT, ()),
                                  ("x11", signal.SIGTERM, ("--list-displays",)),
                                  ("wayland", signal.SIGTERM, ()),
                                  ("wayland", signal.SIGINT, ("--list-displays",))):
        broken(program, kind, signum, options)
    for kind, options in (("x11", ("--verbose",)), ("wayland", ("--list-displays",))):
        unanswered(program, kind, options)


if __name__ == "__main__":
    h.main(test, needs_x=False)
