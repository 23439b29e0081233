#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Only the program's own lines reach standard error: what libwayland, libdecor
and SDL would print comes out with --verbose only, and a connection that
cannot be made is not tried. WAYLAND_DISPLAY set without XDG_RUNTIME_DIR
leaves the picture to DISPLAY, or else is a display that cannot be opened,
with the reason under --verbose; a window on Weston without libdecor's
plugin prints nothing and shows its picture at scale 1. Usage:
quiet_libraries_test.py PROGRAM"""

import os
import sys
import tempfile
import time

from zirtest import screen as h

DATE = ("--date", "1991-03-05")
TWO_LINES = "Graphics error : \nProgram Aborted ...\n"


def without_runtime_dir(env):
    env = {k: v for k, v in env.items() if k not in ("XDG_RUNTIME_DIR", "WAYLAND_SOCKET")}
    env["WAYLAND_DISPLAY"] = "wayland-zirlep3-nowhere"
    return env


def unreachable_wayland(program, folder, picture):
    alone = without_runtime_dir({k: v for k, v in os.environ.items() if k != "DISPLAY"})
    # (options, status, exact stderr or None, what a third line must name)
    for options, status, errors in ((DATE, 1, TWO_LINES), (("--list-displays",), 1, None)):
        result = h.run_once(program, alone, *options)
        h.check(result.returncode == status and result.stdout == "",
                f"{options} without XDG_RUNTIME_DIR: status {result.returncode}, output {result.stdout!r}")
        if errors is not None:
            h.check(result.stderr == errors, f"{options} without XDG_RUNTIME_DIR: errors {result.stderr!r}")
        else:
            h.check(result.stderr.count("\n") == 1 and "XDG_RUNTIME_DIR" in result.stderr,
                    f"{options} without XDG_RUNTIME_DIR: errors {result.stderr!r}")
    result = h.run_once(program, alone, "--verbose", *DATE)
    lines = result.stderr.splitlines(keepends=True)
    h.check(result.returncode == 1 and "".join(lines[:2]) == TWO_LINES and len(lines) == 3
            and lines[2].startswith("zirlep3: ") and "XDG_RUNTIME_DIR" in lines[2],
            f"--verbose without XDG_RUNTIME_DIR: status {result.returncode}, errors {result.stderr!r}")

    with h.xvfb(640, 480) as display:
        beside_x = without_runtime_dir(h.x_env(display))
        result = h.run_once(program, beside_x, "--list-displays")
        h.check(result.returncode == 0 and result.stderr == "" and result.stdout.endswith("  640x480 at 0,0\n"),
                f"--list-displays beside X11: status {result.returncode}, output {result.stdout!r}, "
                f"errors {result.stderr!r}")
        with h.Run(program, display, *DATE, env=beside_x) as run:
            h.wait_for_screen(display, folder, picture, "beside-x11")
            run.keys("Return")
            run.expect_clean_exit()


def find(shot, picture):
    """Where `picture` lies whole in the screenshot, or None."""
    first = picture.rows[0]
    for y in range(shot.height - picture.height + 1):
        x = shot.rows[y].find(first)
        while x >= 0:
            if shot.crop(x, y, picture.width, picture.height).rows == picture.rows:
                return x, y
            x = shot.rows[y].find(first, x + 1)
    return None


def undecorated_window(program, folder):
    # Weston places a new window where it likes, partly off the output at
    # times; the picture's top-left corner tells that the window shows it.
    picture = h.expected_png(program, folder, "small", *DATE, "--size", "320x240").crop(0, 0, 96, 48)
    with tempfile.TemporaryDirectory() as no_plugins, h.xvfb(640, 480) as display:
        with h.weston("x11", display, size=(640, 480)) as env:
            env = dict(env, LIBDECOR_PLUGIN_DIR=no_plugins)
            with h.Run(program, display, "--window", "--size", "320x240", *DATE, env=env) as run:
                deadline = time.monotonic() + 20
                while find(shot := h.screenshot(display), picture) is None:
                    if run.process.poll() is not None:
                        raise h.Failure(f"the window's run ended early: {run.output()}")
                    if time.monotonic() > deadline:
                        base = h.save_comparison(folder, "undecorated", shot, picture)
                        raise h.Failure(f"the window never showed its picture at scale 1 on Weston; see {base}.*.png")
                    time.sleep(0.1)
                h.tool(display, "xdotool", "key", "Return")
                run.expect_clean_exit()


def test():
    program = sys.argv[1]
    folder = h.output_folder("quiet-libraries")
    picture = h.expected_png(program, folder, "vga", *DATE)
    unreachable_wayland(program, folder, picture)
    undecorated_window(program, folder)


if __name__ == "__main__":
    h.main(test)
