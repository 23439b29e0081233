#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A picture too large for the memory the process may have ends on the screen
as it does in a file: one line, status 1, no abort. The limit is what a small
picture on this server needs, plus less than the large picture's surface, so
that the screen itself opens as it always does and the picture is what fails."""

import resource
import subprocess
import sys

from zirtest import screen as h

DATE = ("--date", "1991-03-05")
LINE = "zirlep3: out of memory for a 16384x16384 picture\n"


def peak_address_space(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmPeak:"):
                return int(line.split()[1]) * 1024
    raise h.Failure("no VmPeak in /proc")


def test():
    program = sys.argv[1]
    folder = h.output_folder("out_of_memory")
    picture = h.expected_png(program, folder, "vga", *DATE)
    # The screen as large as the picture, so that full screen shows it as it is.
    with h.xvfb(640, 480) as display:
        for mode in ((), ("--window",)):
            with h.Run(program, display, *mode, *DATE) as run:
                region = h.window_geometry(display) if mode else None
                h.wait_for_screen(display, folder, picture, "small" + "".join(mode), region)
                limit = peak_address_space(run.process.pid) + (64 << 20)

            def preexec():
                resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

            result = subprocess.run([program, "--size", "16384x16384", *mode, *DATE], env=h.x_env(display),
                                    stdin=subprocess.DEVNULL, capture_output=True, timeout=60, preexec_fn=preexec)
            err = result.stderr.decode(errors="replace")
            h.check(result.returncode == 1, f"{mode}: exit status {result.returncode}, expected 1; stderr {err!r}")
            h.check(err == LINE, f"{mode}: stderr {err!r}, expected {LINE!r}")
            h.check(result.stdout == b"", f"{mode}: stdout {result.stdout!r}")


if __name__ == "__main__":
    h.main(test)
