# SPDX-License-Identifier: MIT
"""Helpers for the tests that run the built program as a whole; the parts the
screen tests share come from tests/support/zirtest."""

import os
import subprocess
import tempfile

from zirtest.cases import Failures  # noqa: F401
from zirtest.pictures import png_problems  # noqa: F401
from zirtest.processes import TIMEOUT, wait_for_handler  # noqa: F401


def run(binary, args, cwd=None, env=None, **kwargs):
    return subprocess.run([binary] + list(args), cwd=cwd, env=env, capture_output=True,
                          timeout=TIMEOUT, **kwargs)


def scratch():
    return tempfile.TemporaryDirectory(prefix="zirlep3-cli-")


def without_display():
    """The environment with no display; only X is tried, so that a console's DRM
    device can never be picked up instead."""
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["SDL_VIDEODRIVER"] = "x11"
    return env


def stderr_lines(result):
    return result.stderr.decode(errors="replace").splitlines()


def one_error_line(result, must_name=()):
    """Problems with a refusal's stderr: exactly one line, naming each of must_name."""
    problems = []
    lines = stderr_lines(result)
    if len(lines) != 1:
        problems.append(f"stderr has {len(lines)} lines, want 1: {lines!r}")
    elif not lines[0].startswith("zirlep3: "):
        problems.append(f"stderr line does not start with 'zirlep3: ': {lines[0]!r}")
    text = "\n".join(lines)
    for word in must_name:
        if word not in text:
            problems.append(f"stderr does not name {word!r}: {text!r}")
    return problems


def dot_files(folder):
    return sorted(n for n in os.listdir(folder) if n.startswith("."))
