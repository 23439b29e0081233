#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A key typed right after Enter is waiting when the run asks: the screen is
cleared to black before the window closes, and the run ends with status 0."""

import sys

from zirtest import screen as h

DATE = ("--date", "1991-03-05")


def test():
    program = sys.argv[1]
    folder = h.output_folder("clear")
    picture = h.expected_png(program, folder, "vga", *DATE)
    expected, _ = h.on_screen(picture, 1024, 768, 480)
    black = h.black(1024, 768)
    with h.xvfb(1024, 768) as display:
        env = h.x_env(display, ZIRLEP3_SCREEN_STOP_BEFORE_CLOSE="1")
        with h.Run(program, display, *DATE, env=env) as run:
            h.wait_for_screen(display, folder, expected, "picture")
            # Both keys reach the X server while the program is stopped, so the second is
            # surely waiting by the time Enter has been read.
            h.wait_focused(display, h.window_id(display))
            run.stop()
            h.tool(display, "xdotool", "key", "--delay", "0", "Return", "a")
            run.go_on()
            h.check(run.wait_change() == "stopped", "the run ended without closing its window")
            h.wait_for_screen(display, folder, black, "cleared")
            run.go_on()
            run.expect_clean_exit()


if __name__ == "__main__":
    h.main(test)
