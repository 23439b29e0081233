#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A monitor that does not exist is a bad command line; no display at all is
graphics that could not be opened (auto is the console there); a list of monitors that cannot be written
is one line and status 1.

    displays.py BINARY MODULE missing     under a private X server with one monitor
    displays.py BINARY MODULE none        with no display at all

'missing' needs the screen driver module and Xvfb; without them it fails."""

import glob
import os
import subprocess
import sys

import clitest
from zirtest.xserver import x_env, xvfb


def check_refusal(failures, binary, env, args, words):
    with clitest.scratch() as cwd:
        result = clitest.run(binary, args, cwd=cwd, env=env)
        problems = []
        if result.returncode != 2:
            problems.append(f"status {result.returncode}, want 2")
        problems += clitest.one_error_line(result, words)
        if result.stdout:
            problems.append("stdout is not empty")
        if os.listdir(cwd):
            problems.append(f"files left behind: {os.listdir(cwd)}")
        failures.check(" ".join(args), problems)


TWO_LINES = b"Graphics error : \nProgram Aborted ...\n"

# With neither DISPLAY nor WAYLAND_DISPLAY set: the desktop asked for, or
# auto, which is the console there, as --help says. The arguments, whether
# the console is tried, and the one line that must stand instead of the two
# lines of graphics that cannot be opened.
NO_DISPLAY_CASES = [
    (["--screen", "desktop"], False, None),
    (["--screen", "desktop", "--display", "99"], False, None),
    ([], True, None),
    (["--display", "99"], True, None),
    (["--display", "1"], True, None),
    # The console sets modes, so --mode is no bad command line there.
    (["--mode", "640x480"], True, None),
    (["--list-displays"], True, b"zirlep3: --list-displays: there is no DRM device"),
]


def check_no_display(failures, binary):
    # The console's devices: a DRM device, else the firmware's framebuffer.
    devices = glob.glob("/dev/dri/card*") + glob.glob("/dev/fb[0-9]*")
    for args, console, line in NO_DISPLAY_CASES:
        name = "no display: " + (" ".join(args) or "(no options)")
        if console and devices:
            failures.skip(name, f"this machine has a console device ({devices[0]})")
            continue
        with clitest.scratch() as cwd:
            result = clitest.run(binary, args, cwd=cwd, env=clitest.without_display(), stdin=subprocess.DEVNULL)
            problems = []
            if result.returncode != 1:
                problems.append(f"status {result.returncode}, want 1")
            if line is None and result.stderr != TWO_LINES:
                problems.append(f"stderr is {result.stderr!r}")
            if line is not None and (not result.stderr.startswith(line) or result.stderr.count(b"\n") != 1):
                problems.append(f"stderr is {result.stderr!r}, want one line starting {line!r}")
            if result.stdout or os.listdir(cwd):
                problems.append("something was written")
            failures.check(name, problems)


def main():
    binary, module, mode = sys.argv[1:4]
    failures = clitest.Failures()
    if mode == "none":
        check_no_display(failures, binary)
        failures.finish()

    failures.check("the screen driver is built", [] if os.path.exists(module) else [f"no {module}"])
    with xvfb(640, 480) as display:
        env = x_env(display, SDL_VIDEODRIVER="x11")
        check_refusal(failures, binary, env, ["--display", "99"], ["--display", "99"])
        check_refusal(failures, binary, env, ["--display", "2", "--window"], ["--display", "2"])
        # A list that cannot be written is one line and status 1, as for --help.
        with open("/dev/full", "wb") as full:
            result = subprocess.run(clitest.command(binary, "--list-displays"), env=env, stdout=full,
                                    stderr=subprocess.PIPE, timeout=clitest.TIMEOUT)
        problems = [] if result.returncode == 1 else [f"status {result.returncode}, want 1"]
        problems += clitest.one_error_line(result, ["cannot write to standard output"])
        failures.check("--list-displays > /dev/full", problems)
    failures.finish()


if __name__ == "__main__":
    main()
