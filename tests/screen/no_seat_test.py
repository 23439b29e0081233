#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A Wayland compositor that offers no seat (Weston's headless backend: no
keyboard, no pointer) never crashes the program. With an X server beside it the
picture goes there, and --list-displays lists that server's monitor; without
one the screen cannot be opened: the two lines and status 1 (with --verbose a
third that says why), and --list-displays says so in one line."""

import sys

from zirtest import screen as h

DATE = ("--date", "1991-03-05")
TWO_LINES = "Graphics error : \nProgram Aborted ...\n"


def test():
    program = sys.argv[1]
    folder = h.output_folder("no-seat")
    picture = h.expected_png(program, folder, "vga", *DATE)
    with h.weston("headless") as wayland:
        # Wayland alone, and Wayland asked for by name: nothing to show on.
        for extra in ({}, {"SDL_VIDEODRIVER": "wayland"}):
            env = dict(wayland, **extra)
            result = h.run_once(program, env, *DATE)
            h.check((result.returncode, result.stdout, result.stderr) == (1, "", TWO_LINES),
                    f"{extra}: status {result.returncode}, output {result.stdout!r}, errors {result.stderr!r}")
            result = h.run_once(program, env, "--verbose", *DATE)
            lines = result.stderr.splitlines(keepends=True)
            h.check(result.returncode == 1 and "".join(lines[:2]) == TWO_LINES and len(lines) == 3
                    and lines[2].startswith("zirlep3: ") and "seat" in lines[2],
                    f"--verbose: status {result.returncode}, errors {result.stderr!r}")
            result = h.run_once(program, env, "--list-displays")
            h.check(result.returncode == 1 and result.stdout == "" and result.stderr.count("\n") == 1
                    and result.stderr.startswith("zirlep3: ") and "seat" in result.stderr,
                    f"--list-displays: status {result.returncode}, output {result.stdout!r}, "
                    f"errors {result.stderr!r}")

        # With an X server as well, that is where the picture goes.
        with h.xvfb(640, 480) as display:
            env = dict(wayland, DISPLAY=display)
            result = h.run_once(program, env, "--list-displays")
            h.check(result.returncode == 0 and result.stderr == "" and result.stdout.startswith("1  ")
                    and result.stdout.endswith("  640x480 at 0,0\n") and result.stdout.count("\n") == 1,
                    f"--list-displays: status {result.returncode}, output {result.stdout!r}, "
                    f"errors {result.stderr!r}")
            with h.Run(program, display, *DATE, env=env) as screen:
                h.wait_for_screen(display, folder, picture, "on-x11")
                screen.keys("Return")
                screen.expect_clean_exit()


if __name__ == "__main__":
    h.main(test)
