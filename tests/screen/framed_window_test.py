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
            # The window is placed again once its frame is known, and the window
            # manager may move it more than once: each look takes the geometry
            # and the screenshot together, until both are as they should be.
            seen = []

            def settled():
                x, y, w, hgt = h.window_geometry(display, window)
                left, right, top, bottom = h.frame_extents(display, window)
                outer = (x - left, y - top, x + w + right, y + hgt + bottom)
                seen[:] = [f"the framed window spans {outer} (inside {x}, {y}, {w}x{hgt}, frame {left}, {right}, "
                           f"{top}, {bottom})", None, None]
                on = top > 0 and outer[0] >= 0 and outer[1] >= 0 and outer[2] <= SCREEN[0] and outer[3] <= SCREEN[1]
                # It takes the room there is: the frame touches two opposite edges of the screen.
                room = outer[2] - outer[0] == SCREEN[0] or outer[3] - outer[1] == SCREEN[1]
                if not (on and room):
                    return False
                shot, expected = h.screenshot(display).crop(x, y, w, hgt), h.placed(picture, w, hgt)
                seen[1:] = [shot, expected]
                return h.differences(shot, expected) is None
            try:
                h.wait_until(settled, "the framed window on the screen, using the room there is, showing the picture")
            except h.Failure as e:
                where = ""
                if seen[1] is not None:
                    where = f"; {h.differences(seen[1], seen[2])}, see {h.save_comparison(folder, 'window', *seen[1:])}"
                raise h.Failure(f"{e}: {seen[0]}, within the {SCREEN[0]}x{SCREEN[1]} screen{where}")
            run.keys("Return")
            run.expect_clean_exit()


if __name__ == "__main__":
    h.main(test)
