#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A window too large for the desktop, under a window manager that frames it:
the window and its frame lie wholly on the screen (the title bar pushes nothing
off), and the window shows the whole picture, shrunk in its shape, its last row
and right column included. Usage: framed_window_test.py PROGRAM SIZE, SIZE native
(the monitor's own resolution) or WIDTHxHEIGHT."""

import sys
import time

import harness as h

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
            deadline = time.monotonic() + 20
            while True:
                x, y, w, hgt = h.window_geometry(display)
                left, right, top, bottom = h.frame_extents(display, window)
                outer = (x - left, y - top, x + w + right, y + hgt + bottom)
                if top > 0 and outer[0] >= 0 and outer[1] >= 0 and outer[2] <= SCREEN[0] and outer[3] <= SCREEN[1]:
                    break
                h.check(time.monotonic() < deadline,
                        f"the framed window spans {outer} (inside {x}, {y}, {w}x{hgt}, frame {left}, {right}, "
                        f"{top}, {bottom}), not within the {SCREEN[0]}x{SCREEN[1]} screen")
                time.sleep(0.1)
            # It takes the room there is: the frame touches two opposite edges of the screen.
            h.check(outer[2] - outer[0] == SCREEN[0] or outer[3] - outer[1] == SCREEN[1],
                    f"the framed window spans {outer}, using less of the screen than it could")
            h.wait_for_screen(display, folder, h.placed(picture, w, hgt), "window", (x, y, w, hgt))
            h.tool(display, "xdotool", "key", "Return")
            run.expect_clean_exit()


if __name__ == "__main__":
    h.main(test)
