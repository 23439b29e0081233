#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The display lost during the wait for Enter: the run ends with status 1 and
one line saying so, whatever took the display away. Usage: display_lost_test.py
PROGRAM HOW, HOW one of
  x-server      the X server ends (the X11 module, which must not have loaded SDL)
  sdl-x-server  the X server ends under the SDL module, which a WAYLAND_DISPLAY that
                cannot be reached sends to DISPLAY: there Xlib ends the process
  windowkill    another client has the X server cut the program off (xdotool windowkill)
  destroy       another client destroys the program's window
  wayland       the Wayland compositor ends"""

import sys

from zirtest import screen as h

DATE = ("--date", "1991-03-05")
LOST = "zirlep3: the display was lost\n"


def test():
    program, how = sys.argv[1], sys.argv[2]
    folder = h.output_folder("display-lost-" + how)
    picture = h.expected_png(program, folder, "vga", *DATE)
    with h.xvfb(640, 480) as display:
        if how == "wayland":
            with h.weston("x11", display, size=(640, 480)) as env:
                with h.Run(program, display, *DATE, env=env) as run:
                    h.wait_for_screen(display, folder, picture, "picture")
                    env.process.kill()
                    env.process.wait()
                    expect_lost(run)
            return
        env = h.x_env(display)
        if how == "sdl-x-server":
            env = {k: v for k, v in env.items() if k not in ("XDG_RUNTIME_DIR", "WAYLAND_SOCKET")}
            env["WAYLAND_DISPLAY"] = "wayland-zirlep3-nowhere"
        with h.Run(program, display, *DATE, env=env) as run:
            h.wait_for_screen(display, folder, picture, "picture")
            sdl = loads_sdl(run.process.pid)
            h.check(sdl == (how == "sdl-x-server"), f"SDL {'is' if sdl else 'is not'} loaded")
            if how in ("x-server", "sdl-x-server"):
                h.kill_server(display)
            elif how == "windowkill":
                h.tool(display, "xdotool", "windowkill", str(h.window_id(display)))
            elif how == "destroy":
                h.destroy_window(display, h.window_id(display))
            else:
                raise h.Failure(f"unknown way to lose the display: {how}")
            expect_lost(run)


def loads_sdl(pid):
    with open(f"/proc/{pid}/maps") as maps:
        return "libSDL2" in maps.read()


def expect_lost(run):
    status = run.wait_change()
    out, err = run.output()
    h.check(status == 1, f"exit status {status}, expected 1; stderr: {err!r}")
    h.check(out == "" and err == LOST, f"output {out!r}, errors {err!r}, expected {LOST!r}")


if __name__ == "__main__":
    h.main(test)
