#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The window's image belongs to the user alone, so no other local user can read
the picture or draw into what the screen shows: while the picture is on the
screen, the process shares no memory that anyone but its user may open, neither
a System V segment (/proc/sysvipc/shm) nor a shared mapping of a file the
process writes into (/proc/PID/maps). Full screen and in a window, on an X
server of the same user, and on one run by another user, which gets the same
picture. Usage: window_image_test.py PROGRAM"""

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


def shared_mappings_of(pid):
    """(path, mode) of each shared mapping the process writes into whose file others may open."""
    found = []
    with open(f"/proc/{pid}/maps") as maps:
        for line in maps:
            fields = line.split(maxsplit=5)
            if "s" not in fields[1] or "w" not in fields[1]:
                continue
            mode = os.stat(f"/proc/{pid}/map_files/{fields[0]}").st_mode & 0o777
            if mode & 0o077:
                found.append((fields[5].strip() if len(fields) > 5 else "", oct(mode)))
    return found


def check_private(program, display, folder, picture, options, user):
    name = f"{'window' if options else 'full-screen'}-{user}-user"
    with h.Run(program, display, *DATE, *options) as run:
        h.wait_for_screen(display, folder, picture, name, region=None if not options else h.window_geometry(display))
        segments = segments_of(run.process.pid)
        shared = shared_mappings_of(run.process.pid)
        run.keys("Return")
        run.expect_clean_exit()
    h.check(all(mode & 0o077 == 0 for mode, _ in segments), f"{name}: segment modes {[oct(m) for m, _ in segments]}")
    h.check(not shared, f"{name}: shared mappings others may open: {shared}")


def test():
    program = sys.argv[1]
    folder = h.output_folder("window-image")
    picture = h.expected_png(program, folder, "vga", *DATE)
    with h.xvfb(640, 480) as display:
        for options in ((), ("--window",)):
            check_private(program, display, folder, picture, options, "same")
    if os.geteuid() == 0:
        with h.xvfb(640, 480, user="nobody") as display:
            check_private(program, display, folder, picture, (), "other")


if __name__ == "__main__":
    h.main(lambda: (need_tools("setpriv"), test()))
