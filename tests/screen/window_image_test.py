#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The window's shared-memory image belongs to the user alone (mode 0600), so no
other local user can read the picture or draw into what the screen shows. Read
from /proc/sysvipc/shm while the picture is on the screen: full screen and in a
window, on an X server of the same user (which attaches the image), and on one
run by another user (which cannot, and is sent the same picture over its
connection instead). Usage: window_image_test.py PROGRAM"""

import os
import subprocess
import sys

from zirtest import screen as h
from zirtest.cases import need_tools

DATE = ("--date", "1991-03-05")


def segments_of(pid):
    """(mode, attachments) of each System V segment the process made."""
    found = []
    with open("/proc/sysvipc/shm") as table:
        names = table.readline().split()
        for line in table:
            row = dict(zip(names, line.split()))
            if row["cpid"] == str(pid):
                found.append((int(row["perms"], 8) & 0o777, int(row["nattch"])))
    return found


def check_private(program, display, folder, picture, options, server_attaches):
    name = f"{'window' if options else 'full-screen'}-{'same' if server_attaches else 'other'}-user"
    with h.Run(program, display, *DATE, *options) as run:
        h.wait_for_screen(display, folder, picture, name, region=None if not options else h.window_geometry(display))
        segments = segments_of(run.process.pid)
        run.keys("Return")
        run.expect_clean_exit()
    h.check(all(mode == 0o600 for mode, _ in segments), f"{name}: segment modes {[oct(m) for m, _ in segments]}")
    if server_attaches:
        # The program and the server: the image is in use, and by nobody else.
        h.check(segments and all(n == 2 for _, n in segments), f"{name}: segments (mode, attached) {segments}")


def test():
    program = sys.argv[1]
    folder = h.output_folder("window-image")
    picture = h.expected_png(program, folder, "vga", *DATE)
    with h.xvfb(640, 480) as display:
        for options in ((), ("--window",)):
            check_private(program, display, folder, picture, options, True)
    if os.geteuid() == 0:
        with h.xvfb(640, 480, user="nobody") as display:
            check_private(program, display, folder, picture, (), False)


if __name__ == "__main__":
    h.main(lambda: (need_tools("setpriv"), test()))
