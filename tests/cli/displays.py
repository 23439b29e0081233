#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A monitor that does not exist is a bad command line; no display at all is
graphics that could not be opened; a list of monitors that cannot be written
is one line and status 1.

    displays.py BINARY MODULE missing     under a private X server with one monitor
    displays.py BINARY MODULE none        with no display at all

'missing' needs the screen driver module and Xvfb; without them it exits 77
(skipped)."""

import os
import select
import shutil
import subprocess
import sys

import clitest

SKIPPED = 77


def without_display():
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    # Only X is tried, so that a console's DRM device can never be picked up instead.
    env["SDL_VIDEODRIVER"] = "x11"
    return env


def start_xvfb():
    """Starts a private X server on a free display number; returns (process, ':N')."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0", "640x480x24"],
        pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        ready, _, _ = select.select([read_end], [], [], clitest.TIMEOUT)
        chunk = os.read(read_end, 16) if ready else b""
        if not chunk:
            server.kill()
            server.wait()
            os.close(read_end)
            raise RuntimeError("Xvfb did not start")
        number += chunk
    os.close(read_end)
    return server, ":" + number.decode().strip()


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
                result = clitest.run(binary, args, cwd=cwd, env=without_display(), stdin=subprocess.DEVNULL)
                problems = []
                if result.returncode != 1:
                    problems.append(f"status {result.returncode}, want 1")
                if result.stderr != b"Graphics error : \nProgram Aborted ...\n":
                    problems.append(f"stderr is {result.stderr!r}")
                if result.stdout or os.listdir(cwd):
                    problems.append("something was written")
                failures.check("no display: " + (" ".join(args) or "(no options)"), problems)
        failures.finish()

    if not os.path.exists(module):
        print(f"skipped: the screen driver {module} is not built")
        sys.exit(SKIPPED)
    if not shutil.which("Xvfb"):
        print("skipped: Xvfb is not installed")
        sys.exit(SKIPPED)
    server, display = start_xvfb()
    try:
        env = without_display()
        env["DISPLAY"] = display
        check_refusal(failures, binary, env, ["--display", "99"], ["--display", "99"])
        check_refusal(failures, binary, env, ["--display", "2", "--window"], ["--display", "2"])
        # A list that cannot be written is one line and status 1, as for --help.
        with open("/dev/full", "wb") as full:
            result = subprocess.run([binary, "--list-displays"], env=env, stdout=full, stderr=subprocess.PIPE,
                                    timeout=clitest.TIMEOUT)
        problems = [] if result.returncode == 1 else [f"status {result.returncode}, want 1"]
        problems += clitest.one_error_line(result, ["cannot write to standard output"])
        failures.check("--list-displays > /dev/full", problems)
    finally:
        server.terminate()
        server.wait()
    failures.finish()


if __name__ == "__main__":
    main()
