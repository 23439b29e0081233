# SPDX-License-Identifier: MIT
"""A private Weston compositor for one test, in a runtime folder of its own."""

import contextlib
import os
import shutil
import socket
import subprocess
import tempfile

from .cases import check, need_tools
from .processes import stop_process, wait_until


class WestonEnv(dict):
    """A program's environment on a Weston compositor, and the compositor."""

    def __init__(self, env, process):
        super().__init__(env)
        self.process = process


def _tail(runtime):
    with contextlib.suppress(OSError), open(os.path.join(runtime, "weston.log"), errors="replace") as log:
        return log.read()[-500:]
    return ""


@contextlib.contextmanager
def weston(backend="headless", display=None, size=(640, 480), scale=1, outputs=1):
    """Weston with backend "headless", which has no input devices and so offers no
    seat, or "x11", which shows its outputs as windows on the X server `display`,
    with a keyboard and a pointer. Yields the environment of a program on it
    (WAYLAND_DISPLAY and XDG_RUNTIME_DIR only); .process is Weston."""
    need_tools("weston")
    runtime = tempfile.mkdtemp(prefix="zirlep3-weston-")
    socket_name = "wayland-zirlep3-test"
    command = ["weston", f"--backend={backend}-backend.so", f"--socket={socket_name}", "--no-config",
               "--idle-time=0", f"--width={size[0]}", f"--height={size[1]}", f"--scale={scale}",
               f"--log={runtime}/weston.log"]
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET")}
    env["XDG_RUNTIME_DIR"] = runtime
    if backend == "x11":
        command += ["--use-pixman", f"--output-count={outputs}"]
        env["DISPLAY"] = display
    compositor = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL, start_new_session=True)

    def listening():
        check(compositor.poll() is None, f"weston ended with status {compositor.returncode}: " + _tail(runtime))
        with contextlib.suppress(OSError), socket.socket(socket.AF_UNIX) as probe:
            probe.connect(os.path.join(runtime, socket_name))
            return True
        return False
    try:
        wait_until(listening, "weston taking connections on its socket")
        program_env = {k: v for k, v in os.environ.items()
                       if k not in ("DISPLAY", "WAYLAND_SOCKET", "SDL_VIDEODRIVER", "XAUTHORITY")}
        program_env.update(WAYLAND_DISPLAY=socket_name, XDG_RUNTIME_DIR=runtime)
        yield WestonEnv(program_env, compositor)
    finally:
        stop_process(compositor)
        shutil.rmtree(runtime, ignore_errors=True)
