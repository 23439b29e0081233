#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""On a Wayland compositor (Weston, its outputs shown as windows on a private
Xvfb): --list-displays gives each output's size in pixels, not in the desktop's
units, at scale 2, with its refresh rate, its place and, where SDL knows only
"none", the compositor's make; the picture fills an output at scale 1, exactly,
and Enter ends the run with status 0 and nothing printed."""

import sys

from zirtest import screen as h

DATE = ("--date", "1991-03-05")


def test():
    program = sys.argv[1]
    folder = h.output_folder("wayland")
    with h.xvfb(2600, 1100) as display:
        with h.weston("x11", display, size=(640, 512), scale=2, outputs=2) as env:
            result = h.run_once(program, env, "--list-displays")
            h.check(result.returncode == 0 and result.stderr == "",
                    f"--list-displays: status {result.returncode}, errors {result.stderr!r}")
            expected = "1  weston-X11  1280x1024 @ 60 Hz at 0,0\n2  weston-X11  1280x1024 @ 60 Hz at 640,0\n"
            h.check(result.stdout == expected, f"--list-displays printed {result.stdout!r}, not {expected!r}")

    picture = h.expected_png(program, folder, "vga", *DATE)
    with h.xvfb(640, 480) as display:
        # One output the size of the X server, shown at its top-left corner.
        with h.weston("x11", display, size=(640, 480)) as env:
            with h.Run(program, display, *DATE, env=env) as run:
                h.wait_for_screen(display, folder, picture, "wayland-fullscreen")
                h.tool(display, "xdotool", "key", "Return")
                run.expect_clean_exit()


if __name__ == "__main__":
    h.main(test)
