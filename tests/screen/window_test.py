#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""--window: the window holds exactly the picture of --output, what is typed is
echoed at its top-left corner (Backspace takes it back, the line wraps at the
right edge), a resized window scales the picture anew, and Enter alone ends the
run with status 0 without clearing."""

import sys

from zirtest import screen as h

DATE = ("--date", "1991-03-05")


def test():
    program = sys.argv[1]
    folder = h.output_folder("window")
    glyphs = h.font()
    picture = h.expected_png(program, folder, "vga", *DATE)
    with h.xvfb(1600, 1200) as display:
        env = h.x_env(display, ZIRLEP3_SCREEN_STOP_BEFORE_CLOSE="1")
        with h.Run(program, display, "--window", *DATE, env=env) as run:
            x, y, width, height = h.window_geometry(display)
            h.check((width, height) == (640, 480), f"the window is {width}x{height}, not 640x480")
            region = (x, y, width, height)
            h.wait_for_screen(display, folder, picture, "window", region)

            run.type("Hello, World")
            run.keys("BackSpace", "BackSpace")
            typed = "Hello, Wor"
            h.wait_for_screen(display, folder, h.with_text(picture, typed, glyphs), "typed", region)

            # 80 cells fill the first row; the rest goes on in the second.
            more = "0123456789" * 8
            run.type(more, delay=5)
            typed += more
            echoed = h.with_text(picture, typed, glyphs)
            h.wait_for_screen(display, folder, echoed, "wrapped", region)

            # Resized, the window shows the same frame at the new largest whole-number scale.
            window = str(h.window_id(display))
            h.tool(display, "xdotool", "windowmove", "--sync", window, "0", "0")
            h.tool(display, "xdotool", "windowsize", "--sync", window, "1300", "1000")
            h.check(h.window_geometry(display) == (0, 0, 1300, 1000), "the window was not resized")
            region = (0, 0, 1300, 1000)
            echoed, _ = h.on_screen(echoed, 1300, 1000, 480)
            h.wait_for_screen(display, folder, echoed, "resized", region)

            run.keys("Return")
            h.check(run.wait_change() == "stopped", "the run ended without closing its window")
            # No key was waiting after Enter, so the last frame is the picture with the echo.
            h.wait_for_screen(display, folder, echoed, "last-frame", region)
            run.go_on()
            status = run.wait_change()
            out, err = run.output()
            h.check(status == 0, f"exit status {status}, expected 0; stderr: {err!r}")
            h.check(out == "", f"standard output was {out!r}")


if __name__ == "__main__":
    h.main(test)
