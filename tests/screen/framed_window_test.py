#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A window too large for the desktop, under a window manager that frames it:
the window and its frame lie wholly on the screen (the title bar pushes nothing
off), and the window shows the whole picture, shrunk in its shape, its last row
and right column included. Usage: framed_window_test.py PROGRAM SIZE, SIZE native
(the monitor's own resolution) or WIDTHxHEIGHT."""

import sys

from zirtest import screen as h

DATE = ("--date", "1991-03-05")
SCREEN = (1024, 768)


def test():
    program, size = sys.argv[1], sys.argv[2]
    folder = h.output_folder("framed-window-" + size)
    # Native is the monitor's size: 1024 x 768, shown at scale 1 nowhere but full screen.
    drawn = "x".join(map(str, SCREEN)) if size == "native" else size
    picture = h.expected_png(program, folder, "picture", *DATE, "--size", drawn)
    with h.xvfb(*SCREEN) as display, h.window_manager(display):
        with h.Run(program, display, "--window", "--size", size, *DATE) as run:
            window = h.window_id(display)
            # The window is placed again once its frame is known; wait for that.
            seen = []

            def framed_on_screen():
                x, y, w, hgt = h.window_geometry(display, window)
                left, right, top, bottom = h.frame_extents(display, window)
                outer = (x - left, y - top, x + w + right, y + hgt + bottom)
                seen[:] = [f"the framed window spans {outer} (inside {x}, {y}, {w}x{hgt}, frame {left}, {right}, "
                           f"{top}, {bottom})"]
                on = top > 0 and outer[0] >= 0 and outer[1] >= 0 and outer[2] <= SCREEN[0] and outer[3] <= SCREEN[1]
                return on and (outer, (x, y, w, hgt))
            try:
                outer, (x, y, w, hgt) = h.wait_until(framed_on_screen, "the framed window lying on the screen")
            except h.Failure as e:
                raise h.Failure(f"{e}: {seen[0]}, not within the {SCREEN[0]}x{SCREEN[1]} screen")
            # It takes the room there is: the frame touches two opposite edges of the screen.
            h.check(outer[2] - outer[0] == SCREEN[0] or outer[3] - outer[1] == SCREEN[1],
                    f"the framed window spans {outer}, using less of the screen than it could")
            h.wait_for_screen(display, folder, h.placed(picture, w, hgt), "window", (x, y, w, hgt))
            run.keys("Return")
            run.expect_clean_exit()


if __name__ == "__main__":
    h.main(test)
