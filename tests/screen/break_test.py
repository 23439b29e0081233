#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A break during the wait for Enter ends the run at once with status 255, with
neither ClearDevice nor CloseGraph. Usage: break_test.py PROGRAM KEYS|SIGINT, where
KEYS is an xdotool key name such as ctrl+Pause."""

import signal
import sys
import time

from zirtest import screen as h

DATE = ("--date", "1991-03-05")


def test():
    program, how = sys.argv[1], sys.argv[2]
    name = "break-" + how.replace("+", "-")
    folder = h.output_folder(name)
    picture = h.expected_png(program, folder, "vga", *DATE)
    expected, _ = h.on_screen(picture, 800, 600, 480)
    with h.xvfb(800, 600) as display:
        # The hook would stop the run in CloseGraph; a break must never get that far.
        env = h.x_env(display, ZIRLEP3_SCREEN_STOP_BEFORE_CLOSE="1")
        with h.Run(program, display, *DATE, env=env) as run:
            h.wait_for_screen(display, folder, expected, name)
            start = time.monotonic()
            if how == "SIGINT":
                run.signal(signal.SIGINT)
            else:
                run.keys(how)
            status = run.wait_change(timeout=10)
            elapsed = time.monotonic() - start
            out, err = run.output()
            print(f"{how}: status {status} after {elapsed:.3f} s")
            h.check(status != "stopped", "the break went on to CloseGraph")
            h.check(status == 255, f"exit status {status}, expected 255; stderr: {err!r}")
            h.check(out == "" and err == "", f"output {out!r}, errors {err!r}")


if __name__ == "__main__":
    h.main(test)
