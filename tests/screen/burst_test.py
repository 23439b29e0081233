#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A burst of typing: 2000 characters sent as fast as the X server takes them
are all echoed, and the screen settles on exactly that echo. The screen must
keep up (it redraws once for all the keys waiting, not once a key); the
generous timeout only keeps a broken run from hanging, the check is the frame."""

import sys
import time

from zirtest import screen as h

DATE = ("--date", "1991-03-05")
COUNT = 2000


def test():
    program = sys.argv[1]
    folder = h.output_folder("burst")
    rng, seed = h.seeded("typed text")
    alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,-"
    typed = "".join(rng.choice(alphabet) for _ in range(COUNT))
    picture = h.expected_png(program, folder, "vga", *DATE)
    expected, _ = h.on_screen(h.with_text(picture, typed, h.font()), 640, 480, 480)
    with h.xvfb(640, 480) as display:
        with h.Run(program, display, *DATE) as run:
            h.wait_for_screen(display, folder, picture, "first-frame")
            start = time.monotonic()
            run.type(typed, delay=0, timeout=120)
            sent = time.monotonic()
            try:
                h.wait_for_screen(display, folder, expected, "burst", timeout=60)
            except h.Failure as e:
                raise h.Failure(f"{e} (typed text from seed {seed})")
            print(f"sent in {sent - start:.2f} s, on the screen {time.monotonic() - sent:.2f} s later")
            run.keys("Return")
            run.expect_clean_exit()


if __name__ == "__main__":
    h.main(test)
