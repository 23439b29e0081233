# SPDX-License-Identifier: MIT
"""What the Python tests share: running cases and reporting them (cases),
pictures as palette indices (pictures, expected), helper processes and the
program under test (processes), a private X server (xserver), a private Weston
compositor (wayland), and the screen tests' way of using them all (screen).

CTest puts tests/support on PYTHONPATH; by hand, run a test as
    PYTHONPATH=tests/support /usr/bin/python3 tests/screen/window_test.py build/zirlep3
Pillow and python-xlib come from Debian (scripts/packages/test.list), so the
tests run under Debian's own Python."""
