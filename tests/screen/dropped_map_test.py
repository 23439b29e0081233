#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A window manager that drops the first request to map the window (as openbox
3.6 does with one that comes while it starts) still gets the window shown: the
program asks again, the picture is on the screen full screen, and Enter ends the
run. The window manager here is the test's own: it redirects the root's
requests, drops the first map request and maps the window on the next.
Usage: dropped_map_test.py PROGRAM"""

import sys
import threading

from Xlib import X

from zirtest import screen as h
from zirtest.xserver import connection

DATE = ("--date", "1991-03-05")
SCREEN = (640, 480)


class DroppingManager:
    """Takes the root's map requests; the first is dropped, later ones mapped."""

    def __init__(self, display):
        self.requests = 0
        self.stop = threading.Event()
        self.ready = threading.Event()
        self.thread = threading.Thread(target=self.run, args=(display,), daemon=True)
        self.thread.start()
        self.ready.wait(30)

    def run(self, display):
        with connection(display) as x:
            x.screen().root.change_attributes(event_mask=X.SubstructureRedirectMask)
            x.sync()
            self.ready.set()
            while not self.stop.is_set():
                while x.pending_events():
                    event = x.next_event()
                    if event.type == X.MapRequest:
                        self.requests += 1
                        if self.requests > 1:
                            event.window.map()
                    elif event.type == X.ConfigureRequest:
                        event.window.configure(x=event.x, y=event.y, width=event.width, height=event.height)
                x.flush()
                self.stop.wait(0.01)


def test():
    program = sys.argv[1]
    folder = h.output_folder("dropped-map")
    picture = h.expected_png(program, folder, "vga", *DATE)
    with h.xvfb(*SCREEN) as display:
        manager = DroppingManager(display)
        try:
            with h.Run(program, display, *DATE) as run:
                h.wait_for_screen(display, folder, picture, "shown")
                h.check(manager.requests >= 2, f"{manager.requests} map requests")
                window = h.window_id(display)
                with connection(display) as x:
                    x.create_resource_object("window", window).set_input_focus(X.RevertToParent, X.CurrentTime)
                run.keys("Return")
                run.expect_clean_exit()
        finally:
            manager.stop.set()
            manager.thread.join(10)


if __name__ == "__main__":
    h.main(test)
