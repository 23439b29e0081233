#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A monitor that does not exist is a bad command line; no display at all is
graphics that could not be opened; a list of monitors that cannot be written
is one line and status 1.

    displays.py BINARY MODULE missing     under a private X server with one monitor
    displays.py BINARY MODULE none        with no display at all

'missing' needs the screen driver module and Xvfb; without them it fails."""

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


def main():
    binary, module, mode = sys.argv[1:4]
    failures = clitest.Failures()
    if mode == "none":
        for args in (["--display", "99"], ["--display", "1"], []):
            with clitest.scratch() as cwd:
                result = clitest.run(binary, args, cwd=cwd, env=clitest.without_display(), stdin=subprocess.DEVNULL)
                problems = []
                if result.returncode != 1:
                    problems.append(f"status {result.returncode}, want 1")
                if result.stderr != b"Graphics error : \nProgram Aborted ...\n":
                    problems.append(f"stderr is {result.stderr!r}")
                if result.stdout or os.listdir(cwd):
                    problems.append("something was written")
                failures.check("no display: " + (" ".join(args) or "(no options)"), problems)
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
