#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Monitors: --list-displays names the one monitor of the X server with its
resolution and place (Xvfb tells no refresh rate), --display 2 is refused in one
line with status 2, and --size native fills that monitor 1:1 with the picture
drawn at its resolution."""

import re
import subprocess
import sys

from zirtest import screen as h

DATE = ("--date", "1991-03-05")


def run(program, display, *options):
    result = subprocess.run([program, *options], env=h.x_env(display), stdin=subprocess.DEVNULL,
                            capture_output=True, timeout=20)
    return result.returncode, result.stdout.decode(errors="replace"), result.stderr.decode(errors="replace")


def test():
    program = sys.argv[1]
    folder = h.output_folder("displays")
    picture = h.expected_png(program, folder, "native", *DATE, "--size", "800x600")
    with h.xvfb(800, 600) as display:
        status, out, err = run(program, display, "--list-displays")
        h.check(status == 0 and err == "", f"--list-displays: status {status}, errors {err!r}")
        h.check(re.fullmatch(r"1  \S.*  800x600 at 0,0\n", out), f"--list-displays printed {out!r}")

        status, out, err = run(program, display, "--display", "2", *DATE)
        h.check(status == 2, f"--display 2: status {status}, expected 2")
        h.check(out == "", f"--display 2: standard output was {out!r}")
        h.check(err == "zirlep3: --display 2: there is no such monitor (1 connected) (see --help)\n",
                f"--display 2: standard error was {err!r}")

        with h.Run(program, display, "--display", "1", "--size", "native", *DATE) as screen:
            h.wait_for_screen(display, folder, picture, "native")
            screen.keys("KP_Enter")
            status = screen.wait_change()
            out, err = screen.output()
            h.check(status == 0, f"--size native: exit status {status}, expected 0; stderr: {err!r}")


if __name__ == "__main__":
    h.main(test)
