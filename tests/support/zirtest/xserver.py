# SPDX-License-Identifier: MIT
"""A private X server (Xvfb) for one test, a window manager on it, and what
the tests ask of it through python-xlib: windows, their state and focus, and
screenshots.

Every server picks a free display number itself (-displayfd), so tests can run
side by side; it is always stopped afterwards."""

import contextlib
import os
import pwd
import re
import select
import subprocess
import sys
import tempfile
import time

from .cases import Failure, check, need_tools
from .pictures import OUTSIDE, PALETTE, Picture, from_rgb, Image
from .processes import stop_process, wait_until

try:
    import Xlib.display
    import Xlib.error
    from Xlib import X
except ImportError:
    sys.exit("zirtest: python-xlib is missing: install python3-xlib (scripts/packages/test.list)")

_SERVERS = {}


@contextlib.contextmanager
def xvfb(width, height, user=None, depth=24):
    """A private X server of the given size and depth, run by `user` if one is
    named (as root); yields its DISPLAY value."""
    need_tools("Xvfb")
    read_end, write_end = os.pipe()
    log = tempfile.TemporaryFile()
    as_user = []
    if user:
        need_tools("setpriv")
        account = pwd.getpwnam(user)
        as_user = ["setpriv", f"--reuid={account.pw_uid}", f"--regid={account.pw_gid}", "--clear-groups"]
    server = subprocess.Popen(
        # A white root window, so that black on the screenshot is always the program's own.
        [*as_user, "Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x{depth}", "-nolisten", "tcp", "-wr"],
        pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
    os.close(write_end)
    try:
        number = b""
        deadline = time.monotonic() + 30
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], max(deadline - time.monotonic(), 0))
            chunk = os.read(read_end, 64) if ready else b""
            if not chunk:
                log.seek(0)
                raise Failure(f"Xvfb{' as ' + user if user else ''} did not start: " + log.read().decode(errors="replace")[-500:])
            number += chunk
        display = ":" + number.decode().strip()
        _SERVERS[display] = server
        yield display
    finally:
        os.close(read_end)
        stop_process(server)
        log.close()


def kill_server(display):
    """Ends the X server at once, as a crash would."""
    server = _SERVERS[display]
    server.kill()
    server.wait()


def x_env(display, **extra):
    """The environment of a program on that server only: no Wayland, no SDL driver override."""
    env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "XAUTHORITY")}
    env["DISPLAY"] = display
    env.update(extra)
    return env


def _retried(attempt):
    """Xvfb now and then drops a connection made just after another client left,
    so a connection that could not be made is made again."""
    for n in range(5):
        result = attempt()
        if result is not None:
            return result
        time.sleep(0.05 * (n + 1))
    return None


def tool(display, *args, timeout=30):
    """Runs an X client such as xdotool on that server; its output."""
    def attempt():
        result = subprocess.run(list(args), env=x_env(display), capture_output=True, timeout=timeout)
        if result.returncode != 0 and re.search(rb"open (X )?display", result.stderr, re.I):
            return None
        return result
    result = _retried(attempt)
    check(result is not None and result.returncode == 0,
          f"{' '.join(args)} failed: {result.stderr.decode(errors='replace') if result else 'no display'}")
    return result.stdout.decode()


@contextlib.contextmanager
def connection(display):
    """A python-xlib connection to that server."""
    def attempt():
        with contextlib.suppress(Xlib.error.DisplayError, Xlib.error.ConnectionClosedError, OSError):
            return Xlib.display.Display(display)
        return None
    x = _retried(attempt)
    check(x is not None, f"cannot connect to the X server {display}")
    try:
        yield x
    finally:
        x.close()


def _cardinals(x, window, name):
    """A property of 32-bit values (CARDINAL, ATOM, WINDOW) as a list; empty when it is not set."""
    prop = window.get_full_property(x.intern_atom(name), X.AnyPropertyType)
    return list(prop.value) if prop is not None and prop.format == 32 else []


def close_window(display, window):
    """Asks the window to close as a window manager does: a WM_DELETE_WINDOW
    message of the WM_PROTOCOLS kind. (There is no window manager under Xvfb.)"""
    from Xlib.protocol import event
    with connection(display) as x:
        target = x.create_resource_object("window", window)
        message = event.ClientMessage(window=target, client_type=x.intern_atom("WM_PROTOCOLS"),
                                      data=(32, [x.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
        target.send_event(message)
        # A round trip: once it is answered, the message has been sent on.
        x.get_input_focus()


def destroy_window(display, window):
    """Destroys the window from another client, as a misbehaving program could."""
    with connection(display) as x:
        x.create_resource_object("window", window).destroy()
        x.get_input_focus()


def frame_extents(display, window):
    """left, right, top, bottom of the frame a window manager put around the window (zeros without one)."""
    with connection(display) as x:
        return tuple(_cardinals(x, x.create_resource_object("window", window), "_NET_FRAME_EXTENTS") or (0, 0, 0, 0))


def in_state(display, window, state):
    """Whether the window's _NET_WM_STATE holds `state` (such as "_NET_WM_STATE_FULLSCREEN")."""
    with connection(display) as x:
        return x.intern_atom(state) in _cardinals(x, x.create_resource_object("window", window), "_NET_WM_STATE")


@contextlib.contextmanager
def window_manager(display):
    """Openbox on that server, ready once it has announced itself on the root window."""
    need_tools("openbox")
    manager = None

    def announced():
        with connection(display) as x:
            return manager.poll() is not None or bool(_cardinals(x, x.screen().root, "_NET_SUPPORTING_WM_CHECK"))
    try:
        # Xvfb now and then drops a connection made just after another client
        # left, and openbox then ends at once: it is started again.
        for _ in range(5):
            manager = subprocess.Popen(["openbox", "--sm-disable"], env=x_env(display), stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                       start_new_session=True)
            wait_until(announced, "openbox announcing itself on the root window")
            if manager.poll() is None:
                break
        check(manager.poll() is None, f"openbox ended with status {manager.returncode}")
        yield
    finally:
        if manager:
            stop_process(manager)


def _named_windows(x, window, name):
    found = []
    with contextlib.suppress(Xlib.error.BadWindow):
        if window.get_wm_name() == name and window.get_attributes().map_state == X.IsViewable:
            found.append(window)
        for child in window.query_tree().children:
            found += _named_windows(x, child, name)
    return found


def window_id(display, name="ZIRLEP3", timeout=30):
    """The program's window, once it is shown (mapped and viewable)."""
    def shown():
        with connection(display) as x:
            windows = _named_windows(x, x.screen().root, name)
            return windows[0].id if windows else None
    return wait_until(shown, f"a window named {name} being shown", timeout)


def wait_focused(display, window, timeout=30):
    """Waits until keys typed now go to the window: it holds the input focus."""
    def focused():
        with connection(display) as x:
            focus = x.get_input_focus().focus
            return not isinstance(focus, int) and focus.id == window
    wait_until(focused, "the program's window taking the keyboard focus", timeout)


def window_geometry(display, window=None):
    """x, y, width, height of the program's window: its inside, where it is on the
    root window (also inside a window manager's frame)."""
    window = window or window_id(display)
    with connection(display) as x:
        target = x.create_resource_object("window", window)
        geometry = target.get_geometry()
        place = x.screen().root.translate_coords(target, 0, 0)
        return place.x, place.y, geometry.width, geometry.height


def _indices_of_565(size, data):
    """A 16-bit (5-6-5) screenshot as palette indices: each palette colour as a
    program puts it in such pixels, to the nearest step of each component."""
    def pixel(r, g, b):
        return ((r * 31 + 127) // 255) << 11 | ((g * 63 + 127) // 255) << 5 | (b * 31 + 127) // 255
    index = {pixel(*colour): i for i, colour in enumerate(PALETTE)}
    width, height = size
    values = memoryview(data).cast("H")
    # Rows are padded to 32 bits.
    pitch = (width + 1) // 2 * 2
    return Picture(width, height, [bytes(index.get(values[y * pitch + x], OUTSIDE) for x in range(width))
                                   for y in range(height)])


def screenshot(display, pointer=False):
    """The whole root window, as palette indices; with the mouse pointer drawn in if asked."""
    with connection(display) as x:
        root = x.screen().root
        geometry = root.get_geometry()
        size = (geometry.width, geometry.height)
        raw = root.get_image(0, 0, *size, X.ZPixmap, 0xFFFFFFFF)
        if raw.depth == 16:
            return _indices_of_565(size, raw.data)
        shot = Image.frombytes("RGB", size, raw.data, "raw", "BGRX")
        if pointer:
            x.xfixes_query_version()
            cursor = x.xfixes_get_cursor_image(root)
            if cursor.width and cursor.height:
                pixels = b"".join(p.to_bytes(4, "little") for p in cursor.cursor_image)
                image = Image.frombytes("RGBA", (cursor.width, cursor.height), pixels, "raw", "BGRA")
                shot.paste(image, (cursor.x - cursor.xhot, cursor.y - cursor.yhot), image)
    return from_rgb(shot)
