#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A mode the screen cannot take, or a frame it cannot show, ends the run with
status 1 and a line saying why; at the opening mode, after the two lines of
graphics that cannot be opened. The tests' copy of the module fails the call
it is told to (ZIRLEP3_SCREEN_FAIL=CALL:N, the Nth call of CALL). Usage:
driver_failure_test.py HOOKED-PROGRAM"""

import sys

from zirtest import screen as h

DATE = ("--date", "1991-03-05")
TWO_LINES = "Graphics error : \nProgram Aborted ...\n"
MODE = "zirlep3: the mode could not be shown: a failure the test asked for\n"
FRAME = "zirlep3: the picture could not be shown: a failure the test asked for\n"

# (what fails, whether the picture is shown and a key typed first, what the run says)
CASES = [
    ("attach:1", False, TWO_LINES + MODE),  # the mode InitGraph opens
    ("attach:2", False, MODE),              # mode 2, which the run asks for next
    ("present:1", False, FRAME),            # the frame before the wait
    ("present:2", True, FRAME),             # the frame that echoes a typed key
]


def test():
    program = sys.argv[1]
    folder = h.output_folder("driver-failure")
    picture = h.expected_png(program, folder, "vga", *DATE)
    with h.xvfb(640, 480) as display:
        for fail, typed, expected in CASES:
            env = h.x_env(display, ZIRLEP3_SCREEN_FAIL=fail)
            with h.Run(program, display, *DATE, env=env) as run:
                if typed:
                    h.wait_for_screen(display, folder, picture, "before-" + fail.replace(":", "-"))
                    run.type("x")
                status = run.wait_change()
                out, err = run.output()
                h.check((status, out, err) == (1, "", expected),
                        f"{fail}: status {status}, output {out!r}, errors {err!r}; expected 1 and {expected!r}")


if __name__ == "__main__":
    h.main(test)
