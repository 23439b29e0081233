#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Full screen under a window manager (openbox): the window is in the window
manager's full-screen state from its first mapping, covers the whole screen
without a frame, shows the picture of --output, and Enter ends the program.
Usage: fullscreen_wm_test.py PROGRAM"""

import sys

from zirtest import screen as h

SCREEN = (1024, 768)
DATE = ("--date", "1991-03-05")


def test():
    program = sys.argv[1]
    folder = h.output_folder("fullscreen-wm")
    picture = h.expected_png(program, folder, "picture", *DATE)
    expected, _ = h.on_screen(picture, *SCREEN, picture.height)
    with h.xvfb(*SCREEN) as display, h.window_manager(display):
        with h.Run(program, display, *DATE) as run:
            window = h.window_id(display)
            h.check(h.in_state(display, window, "_NET_WM_STATE_FULLSCREEN"),
                    "the window is not in the window manager's full-screen state")
            h.wait_until(lambda: h.window_geometry(display, window) == (0, 0, *SCREEN),
                         "the window covering the whole screen")
            h.check(h.frame_extents(display, window) == (0, 0, 0, 0), "the full-screen window has a frame")
            h.wait_for_screen(display, folder, expected, "fullscreen-wm", pointer=True)
            run.keys("Return")
            run.expect_clean_exit()


if __name__ == "__main__":
    h.main(test)
