#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Without any display (neither DISPLAY nor WAYLAND_DISPLAY), the screen cannot be
opened: exactly the two lines on standard error, nothing on standard output,
status 1, at once. --list-displays says in one line that there is nothing to list."""

import os
import subprocess
import sys
import time

from zirtest import screen as h


def run(program, *options):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
    start = time.monotonic()
    # The timeout only keeps a run that waits for a key from hanging the suite.
    result = subprocess.run([program, *options], env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=20)
    elapsed = time.monotonic() - start
    print(f"{' '.join(options) or '(no options)'}: status {result.returncode} after {elapsed:.3f} s")
    return result


def test():
    program = sys.argv[1]
    for options in ((), ("--window",), ("--size", "native"), ("--display", "3")):
        result = run(program, *options)
        h.check(result.returncode == 1, f"{options}: exit status {result.returncode}, expected 1")
        h.check(result.stdout == b"", f"{options}: standard output was {result.stdout!r}")
        h.check(result.stderr == b"Graphics error : \nProgram Aborted ...\n",
                f"{options}: standard error was {result.stderr!r}")
    result = run(program, "--list-displays")
    h.check(result.returncode == 1, f"--list-displays: exit status {result.returncode}, expected 1")
    h.check(result.stdout == b"", f"--list-displays: standard output was {result.stdout!r}")
    h.check(result.stderr.count(b"\n") == 1 and result.stderr.startswith(b"zirlep3: "),
            f"--list-displays: standard error was {result.stderr!r}")


if __name__ == "__main__":
    h.main(test, needs_x=False)
