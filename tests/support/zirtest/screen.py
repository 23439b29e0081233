# SPDX-License-Identifier: MIT
"""What the screen tests use, in one import: the program on a private X server
(or a Weston compositor on one), keys sent once its window may take them, and
screenshots compared with the picture --output writes."""

import os
import tempfile
import time

from . import processes
from .cases import Failure, check, run_test, seeded  # noqa: F401
from .expected import expected_png, font, on_screen, placed, shown_height, with_text  # noqa: F401
from .pictures import Picture, differences, save_comparison
from .processes import run_once, wait_until  # noqa: F401
from .wayland import weston  # noqa: F401
from .xserver import (close_window, destroy_window, frame_extents, in_state, kill_server,  # noqa: F401
                      screenshot, tool, wait_focused, window_geometry, window_id, window_manager, x_env, xvfb)


def main(test, needs_x=True):
    """Runs test() as the whole script; a missing tool fails it."""
    run_test(test, tools=("Xvfb", "xdotool") if needs_x else ())


def output_folder(name):
    folder = os.path.join(os.environ.get("ZIRLEP3_SCREEN_TEST_OUT", tempfile.gettempdir()), name)
    os.makedirs(folder, exist_ok=True)
    return folder


class Run(processes.Run):
    """The program on the X server `display` (or in the environment given)."""

    def __init__(self, program, display, *options, env=None):
        super().__init__(program, *options, env=env or x_env(display))
        self.display = display

    def keys(self, *names, delay=20):
        """Presses keys (xdotool names such as Return or ctrl+c) once the window holds the focus."""
        wait_focused(self.display, window_id(self.display))
        tool(self.display, "xdotool", "key", "--delay", str(delay), *names)

    def type(self, text, delay=20, timeout=60):
        """Types text once the window holds the focus."""
        wait_focused(self.display, window_id(self.display))
        tool(self.display, "xdotool", "type", "--delay", str(delay), "--", text, timeout=timeout)


def wait_for_screen(display, folder, expected, name, region=None, timeout=30, pointer=False):
    """Takes screenshots until the screen (or a region of it) equals `expected`;
    the timeout only keeps a broken run from hanging. On failure the last
    screenshot, the expected picture and their difference are saved."""
    deadline = time.monotonic() + timeout
    while True:
        shot = screenshot(display, pointer)
        if region:
            shot = shot.crop(*region)
        problem = differences(shot, expected)
        if problem is None:
            return
        if time.monotonic() > deadline:
            base = save_comparison(folder, name, shot, expected)
            raise Failure(f"{name}: {problem}; see {base}.*.png")
        time.sleep(0.05)


def black(width, height):
    return Picture.filled(width, height, 0)
