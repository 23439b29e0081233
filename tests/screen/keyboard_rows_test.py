#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""What keys do to the picture, a case each, on a 640 x 480 screen where the
picture is shown at scale 1:
  repeat after Enter   Enter held until it repeats: the repeats queued behind
                       it are no keystroke, the picture is not cleared before
                       the window closes;
  backspace            one character, then Backspace: the plain picture again;
  two rows at once     a burst of typing across two echo rows, all of it read
                       in one go, shows on both rows.
Keys sent while the program is stopped (SIGSTOP) are all waiting when it goes
on. Usage: keyboard_rows_test.py PROGRAM (the tests' copy, with its hook)"""

import sys

from Xlib import X

from zirtest import screen as h
from zirtest.xserver import connection

DATE = ("--date", "1991-03-05")
SIZE = (640, 480)
TWO_ROWS = "The quick brown fox jumps over the lazy dog, 0123456789; " * 2  # 114 characters, 80 a row


def repeat_after_enter(run, display, folder, picture):
    with connection(display) as x:
        # This connection sees the key presses the window gets.
        x.create_resource_object("window", h.window_id(display)).change_attributes(event_mask=X.KeyPressMask)
        x.sync()
        presses = []

        def repeated():
            while x.pending_events():
                presses.extend([1] if x.next_event().type == X.KeyPress else [])
            return len(presses) >= 2
        run.stop()
        # Enter held until the X server repeats it: the press, then its repeats.
        h.tool(display, "xdotool", "keydown", "Return")
        h.wait_until(repeated, "Enter repeated by the X server")
        h.tool(display, "xdotool", "keyup", "Return")
    run.go_on()
    h.check(run.wait_change() == "stopped", "the run ended without closing its window")
    h.wait_for_screen(display, folder, picture, "repeat-after-enter")
    run.go_on()


def backspace(run, display, folder, picture):
    h.tool(display, "xdotool", "type", "--delay", "0", "a")
    h.wait_for_screen(display, folder, h.with_text(picture, "a", h.font()), "one-character")
    h.tool(display, "xdotool", "key", "BackSpace")
    h.wait_for_screen(display, folder, picture, "backspace")
    run.keys("Return")


def two_rows_at_once(run, display, folder, picture):
    run.stop()
    h.tool(display, "xdotool", "type", "--delay", "0", "--", TWO_ROWS, timeout=60)
    run.go_on()
    h.wait_for_screen(display, folder, h.with_text(picture, TWO_ROWS, h.font()), "two-rows")
    run.keys("Return")


CASES = {"repeat after Enter": (repeat_after_enter, {"ZIRLEP3_SCREEN_STOP_BEFORE_CLOSE": "1"}),
         "backspace": (backspace, {}),
         "two rows at once": (two_rows_at_once, {})}


def test():
    program = sys.argv[1]
    folder = h.output_folder("keyboard-rows")
    picture = h.expected_png(program, folder, "vga", *DATE)
    with h.xvfb(*SIZE) as display:
        for name, (case, extra) in CASES.items():
            with h.Run(program, display, *DATE, env=h.x_env(display, **extra)) as run:
                h.wait_for_screen(display, folder, picture, f"{name}: first frame")
                h.wait_focused(display, h.window_id(display))
                case(run, display, folder, picture)
                run.expect_clean_exit()
            print(f"{name}: held")


if __name__ == "__main__":
    h.main(test)
