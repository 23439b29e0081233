#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Closing the window the way a window manager asks ends the wait as Enter does:
the window closes and the run ends with status 0."""

import sys

from zirtest import screen as h

DATE = ("--date", "1991-03-05")


def test():
    program = sys.argv[1]
    folder = h.output_folder("close")
    picture = h.expected_png(program, folder, "vga", *DATE)
    with h.xvfb(800, 600) as display:
        with h.Run(program, display, "--window", *DATE) as run:
            x, y, width, height = h.window_geometry(display)
            h.wait_for_screen(display, folder, picture, "window", (x, y, width, height))
            h.close_window(display, h.window_id(display))
            run.expect_clean_exit()


if __name__ == "__main__":
    h.main(test)
