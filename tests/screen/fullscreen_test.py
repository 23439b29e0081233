#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Full screen on an X server of the given size: the picture of --output with the
same options, at its 4:3 shape, centred at the largest whole-number scale that
fits, black around it, the mouse pointer hidden; on a 16-bit server too (each
colour to the nearest step of its pixels). Usage: fullscreen_test.py PROGRAM
WIDTHxHEIGHT[xDEPTH] [OPTIONS]"""

import sys

from zirtest import screen as h


def test():
    program, size, options = sys.argv[1], sys.argv[2], sys.argv[3:]
    screen_w, screen_h, depth = ([int(v) for v in size.split("x")] + [24])[:3]
    name = "fullscreen-" + "-".join([size, *(o.lstrip("-") for o in options)])
    folder = h.output_folder(name)
    picture = h.expected_png(program, folder, "picture", "--date", "1991-03-05", *options)
    adapter = options[options.index("--adapter") + 1] if "--adapter" in options else "vga"
    expected, (x0, y0, scale) = h.on_screen(picture, screen_w, screen_h,
                                            h.shown_height(picture.width, picture.height, adapter))
    print(f"expecting the picture at ({x0}, {y0}), scale {scale}")
    with h.xvfb(screen_w, screen_h, depth=depth) as display:
        with h.Run(program, display, "--date", "1991-03-05", *options) as run:
            geometry = h.window_geometry(display)
            h.check(geometry == (0, 0, screen_w, screen_h), f"the window is at {geometry}, not over the whole screen")
            # Photographed with the pointer drawn in: over the full-screen picture it is hidden.
            h.wait_for_screen(display, folder, expected, name, pointer=depth != 16)
            run.keys("Return")
            run.expect_clean_exit()


if __name__ == "__main__":
    h.main(test)
