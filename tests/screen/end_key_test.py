#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A key that ends the wait: what was typed before it stays echoed in the last
frame (the key itself types nothing and nothing is cleared), and the run ends
with status 0. Usage: end_key_test.py PROGRAM KEY [OPTIONS], KEY an xdotool key
name; with --size larger than the screen the picture and its echo are shrunk."""

import sys

from zirtest import screen as h

DATE = ("--date", "1991-03-05")
TYPED = "Hi 42"


def test():
    program, key, options = sys.argv[1], sys.argv[2], tuple(sys.argv[3:])
    name = "-".join(["end-key", key, *(o.lstrip("-") for o in options)])
    folder = h.output_folder(name)
    picture = h.expected_png(program, folder, "picture", *DATE, *options)

    def shown(picture):
        return h.placed(picture, 640, 480) if picture.width > 640 else h.on_screen(picture, 640, 480, 480)[0]
    expected = shown(h.with_text(picture, TYPED, h.font()))
    with h.xvfb(640, 480) as display:
        env = h.x_env(display, ZIRLEP3_SCREEN_STOP_BEFORE_CLOSE="1")
        with h.Run(program, display, *DATE, *options, env=env) as run:
            h.wait_for_screen(display, folder, shown(picture), "first-frame")
            run.type(TYPED)
            h.wait_for_screen(display, folder, expected, "typed")
            run.keys(key)
            h.check(run.wait_change() == "stopped", f"{key} did not end the wait")
            h.wait_for_screen(display, folder, expected, "last-frame")
            run.go_on()
            run.expect_clean_exit()


if __name__ == "__main__":
    h.main(test)
