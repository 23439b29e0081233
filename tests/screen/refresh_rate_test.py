#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""On Wayland a monitor's refresh rate is listed as the compositor gives it, in
millihertz: a rate that is not whole with two decimals ("@ 59.94 Hz"), a
whole one without ("@ 60 Hz"). Sway's headless backend makes an output of the
mode its configuration asks for, at any rate; Sway refuses to run as root, so
root runs it as nobody. Usage: refresh_rate_test.py PROGRAM"""

import contextlib
import glob
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile

from zirtest import screen as h
from zirtest.cases import need_tools
from zirtest.processes import stop_process

# The rate the output is set to, and how the list shows it.
CASES = [("59.940", "59.94"), ("60.000", "60"), ("74.973", "74.97")]


@contextlib.contextmanager
def sway_output(rate):
    """Sway with one headless output at 1280x720 and `rate` Hz; yields the program's environment."""
    runtime = tempfile.mkdtemp(prefix="zirlep3-sway-")
    with open(os.path.join(runtime, "config"), "w") as f:
        f.write(f"output HEADLESS-1 mode --custom 1280x720@{rate}Hz\n")
    as_user = []
    if os.geteuid() == 0:
        shutil.chown(runtime, "nobody", "nogroup")
        as_user = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]
    os.chmod(runtime, 0o700)
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "XDG_RUNTIME_DIR": runtime, "WLR_BACKENDS": "headless",
           "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_RENDERER": "pixman"}
    compositor = subprocess.Popen([*as_user, "sway", "-c", os.path.join(runtime, "config")], env=env,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  start_new_session=True)
    socket_path = os.path.join(runtime, "wayland-1")

    def listening():
        h.check(compositor.poll() is None, f"sway ended with status {compositor.returncode}")
        with contextlib.suppress(OSError), socket.socket(socket.AF_UNIX) as probe:
            probe.connect(socket_path)
            return True
        return False
    try:
        h.wait_until(listening, "sway taking connections on its socket")
        program_env = {k: v for k, v in os.environ.items()
                       if k not in ("DISPLAY", "WAYLAND_SOCKET", "SDL_VIDEODRIVER", "XAUTHORITY")}
        program_env.update(WAYLAND_DISPLAY=socket_path, XDG_RUNTIME_DIR=runtime)
        yield program_env, lambda: set_rate(as_user, env, runtime)
    finally:
        stop_process(compositor)
        shutil.rmtree(runtime, ignore_errors=True)


def set_rate(as_user, env, runtime):
    """The rate Sway gave its output, in millihertz, as its IPC says."""
    sockets = glob.glob(os.path.join(runtime, "sway-ipc.*"))
    h.check(sockets, "sway has no IPC socket")
    answer = subprocess.run([*as_user, "swaymsg", "-r", "-t", "get_outputs"], env=dict(env, SWAYSOCK=sockets[0]),
                            capture_output=True, text=True, timeout=30)
    h.check(answer.returncode == 0, f"swaymsg: {answer.stderr.strip()}")
    return json.loads(answer.stdout)[0]["current_mode"]["refresh"]


def rate_text(millihertz):
    """How the program writes a rate: whole to the hundredth, else two decimals."""
    hundredths = (millihertz + 5) // 10
    return str(hundredths // 100) if hundredths % 100 == 0 else f"{hundredths // 100}.{hundredths % 100:02d}"


def test():
    program = sys.argv[1]
    for rate, shown in CASES:
        with sway_output(rate) as (env, sway_rate):
            result = h.run_once(program, env, "--list-displays")
            given = sway_rate()
        h.check(result.returncode == 0, f"{rate} Hz: status {result.returncode}, errors {result.stderr!r}")
        if given != round(float(rate) * 1000):
            # Some builds of wlroots cannot give a headless output the mode asked
            # for and fall back to one of their own; the list must still show what
            # the compositor says.
            print(f"{rate} Hz: sway gave {given} mHz instead; the list is checked against that")
            shown = rate_text(given) if given else None
        rate_part = f" @ {re.escape(shown)} Hz" if shown else ""
        h.check(re.fullmatch(rf"1  \S.*  1280x720{rate_part} at 0,0\n", result.stdout),
                f"an output at {given} mHz is listed {result.stdout!r}, not with @ {shown} Hz")
        print(f"{rate} Hz: {result.stdout.strip()}")


if __name__ == "__main__":
    h.main(lambda: (need_tools("sway", "setpriv"), test()), needs_x=False)
