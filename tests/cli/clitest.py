# SPDX-License-Identifier: MIT
"""Helpers for the tests that run the built program as a whole; the parts the
screen tests share come from tests/support/zirtest."""

import os
import subprocess
import tempfile
import time

from zirtest.cases import Failures  # noqa: F401
from zirtest.pictures import png_problems  # noqa: F401
from zirtest.processes import (EMULATOR, EMULATOR_SPACE_KIB, TIMEOUT, address_space_kib, command,  # noqa: F401
                               wait_for_handler, wait_until)


def run(binary, args, cwd=None, env=None, **kwargs):
    return subprocess.run(command(binary, *args), cwd=cwd, env=env, capture_output=True,
                          timeout=TIMEOUT, **kwargs)


def scratch():
    return tempfile.TemporaryDirectory(prefix="zirlep3-cli-")


def without_display():
    """The environment with no display; where the desktop is chosen, only X is
    tried. Auto is the console there."""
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


class TestUsers:
    """Two ordinary accounts made for one test run and removed after it: the
    user who runs the program and another user, for files and ACL entries
    that are someone else's. Needs root."""

    def __init__(self, tag):
        base = f"zl3{tag}{os.getpid()}"[:28]
        self.names = [base + "u", base + "o"]
        self.made = []

    def __enter__(self):
        import pwd
        for name in self.names:
            # useradd refuses while another one holds the account files; it is
            # tried again, backing off, until that one is done.
            for attempt in range(100):
                result = subprocess.run(["useradd", "--no-create-home", "--user-group", "--shell",
                                         "/usr/sbin/nologin", name], capture_output=True, text=True)
                if result.returncode == 0:
                    break
                if "lock" not in result.stderr and "try again" not in result.stderr:
                    raise RuntimeError(f"useradd {name}: {result.stderr.strip()}")
                time.sleep(0.01 * (attempt + 1))
            else:
                raise RuntimeError(f"useradd {name}: the account files stayed locked")
            self.made.append(name)
        self.user, self.other = (pwd.getpwnam(n) for n in self.names)
        return self

    def __exit__(self, *exc):
        for name in reversed(self.made):
            subprocess.run(["userdel", name], capture_output=True)
        return False

    def command(self, args, account=None):
        """args run as the user (or as `account`), with no other groups."""
        a = account or self.user
        return ["setpriv", f"--reuid={a.pw_uid}", f"--regid={a.pw_gid}", "--clear-groups", "--"] + list(args)

    def run(self, binary, args, **kwargs):
        return subprocess.run(self.command(command(binary, *args)), capture_output=True, timeout=TIMEOUT, **kwargs)

    def folder(self, parent, name, account=None, mode=0o755):
        """A folder of the user's own (or `account`'s) under parent."""
        path = os.path.join(parent, name)
        os.mkdir(path)
        a = account or self.user
        os.chown(path, a.pw_uid, a.pw_gid)
        os.chmod(path, mode)
        return path
