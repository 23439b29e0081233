# SPDX-License-Identifier: MIT
"""What the screen tests share: a private X server, the program on it, screenshots
and the pictures they are compared with.

Every test starts its own Xvfb, which picks a free display number itself
(-displayfd), so tests can run side by side; the server is always stopped
afterwards. Pictures are compared by palette index: a screenshot's colours are
mapped back through the 16-colour palette, so a wrong colour and a wrong place
both show up as a mismatch.
"""

import contextlib
import os
import re
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import zlib

SKIP = 77  # CTest's SKIP_RETURN_CODE for these tests.

PALETTE = [
    (0x00, 0x00, 0x00), (0x00, 0x00, 0xAA), (0x00, 0xAA, 0x00), (0x00, 0xAA, 0xAA),
    (0xAA, 0x00, 0x00), (0xAA, 0x00, 0xAA), (0xAA, 0x55, 0x00), (0xAA, 0xAA, 0xAA),
    (0x55, 0x55, 0x55), (0x55, 0x55, 0xFF), (0x55, 0xFF, 0x55), (0x55, 0xFF, 0xFF),
    (0xFF, 0x55, 0x55), (0xFF, 0x55, 0xFF), (0xFF, 0xFF, 0x55), (0xFF, 0xFF, 0xFF),
]
RGB = [bytes(c) for c in PALETTE]
INDEX_OF = {c: i for i, c in enumerate(RGB)}
# Colours outside the palette read as index 255 and are drawn magenta in saved pictures.
OUTSIDE = 255
DIMMED = [bytes(c // 4 for c in rgb) for rgb in PALETTE] + [b"\x00\x00\x00"] * (256 - 16)

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def main(test, needs_x=True):
    """Runs test(); prints the reason and returns non-zero when it fails."""
    for tool in ("Xvfb", "xdotool", "scrot") if needs_x else ():
        if not shutil.which(tool):
            print(f"SKIP: {tool} is not installed (scripts/test installs it)")
            sys.exit(SKIP)
    try:
        test()
    except Failure as e:
        print(f"FAIL: {e}")
        sys.exit(1)
    print("ok")


# ---------------------------------------------------------------- pictures


class Picture:
    """A picture as palette indices, one bytes object per row."""

    def __init__(self, width, height, rows):
        self.width, self.height, self.rows = width, height, rows

    def crop(self, x, y, w, h):
        return Picture(w, h, [r[x:x + w] for r in self.rows[y:y + h]])

    def to_rgb_rows(self):
        return [b"".join(RGB[i] if i < 16 else b"\xff\x00\xff" for i in row) for row in self.rows]


def _png_chunks(data):
    check(data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG file")
    pos = 8
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        yield kind, data[pos + 8:pos + 8 + n]
        pos += 12 + n


def _unfilter(raw, stride, bpp, height):
    rows, prev, pos = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[pos], bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        if kind == 1:
            for i in range(bpp, stride):
                line[i] = (line[i] + line[i - bpp]) & 255
        elif kind == 2:
            for i in range(stride):
                line[i] = (line[i] + prev[i]) & 255
        elif kind == 3:
            for i in range(stride):
                left = line[i - bpp] if i >= bpp else 0
                line[i] = (line[i] + ((left + prev[i]) >> 1)) & 255
        elif kind == 4:
            for i in range(stride):
                a = line[i - bpp] if i >= bpp else 0
                b, c = prev[i], prev[i - bpp] if i >= bpp else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return rows


def read_indexed_png(path):
    """The program's own PNG (indexed, 1 to 8 bits a pixel, not interlaced) as palette indices."""
    with open(path, "rb") as f:
        data = f.read()
    idat = b""
    for kind, body in _png_chunks(data):
        if kind == b"IHDR":
            width, height, depth, ctype, _, _, interlace = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = [body[i:i + 3] for i in range(0, len(body), 3)]
        elif kind == b"IDAT":
            idat += body
    check(ctype == 3 and interlace == 0, f"{path}: not a plain indexed PNG")
    stride = (width * depth + 7) // 8
    rows = []
    # The file's own palette is mapped onto ours, so a reordered palette still compares by colour.
    remap = bytes(INDEX_OF.get(bytes(c), OUTSIDE) for c in palette) + bytes([OUTSIDE] * (256 - len(palette)))
    per_byte = 8 // depth
    for line in _unfilter(zlib.decompress(idat), stride, 1, height):
        if depth == 8:
            idx = line
        else:
            mask = (1 << depth) - 1
            idx = bytes((line[x // per_byte] >> (8 - depth * (x % per_byte + 1))) & mask for x in range(width))
        rows.append(idx[:width].translate(remap))
    return Picture(width, height, rows)


def write_rgb_png(path, width, rgb_rows):
    """A plain RGB PNG for a person to look at."""
    raw = b"".join(b"\x00" + r for r in rgb_rows)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, len(rgb_rows), 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 6)))
        f.write(chunk(b"IEND", b""))


def read_ppm(path):
    """A binary PPM (what scrot writes for a .ppm name) as RGB rows."""
    with open(path, "rb") as f:
        data = f.read()
    fields, pos = [], 0
    while len(fields) < 4:
        m = re.compile(rb"\s*(#[^\n]*\n\s*)*(\S+)").match(data, pos)
        check(m is not None, f"{path}: not a PPM file")
        fields.append(m.group(2))
        pos = m.end()
    check(fields[0] == b"P6" and fields[3] == b"255", f"{path}: not an 8-bit binary PPM")
    width, height = int(fields[1]), int(fields[2])
    pos += 1
    stride = width * 3
    return width, [data[pos + y * stride:pos + (y + 1) * stride] for y in range(height)]


def rgb_to_picture(width, rgb_rows):
    rows = []
    for r in rgb_rows:
        rows.append(bytes(INDEX_OF.get(r[i:i + 3], OUTSIDE) for i in range(0, len(r), 3)))
    return Picture(width, len(rgb_rows), rows)


def font():
    """The 8 x 8 glyphs, read from the picture form they are kept in."""
    with open(os.path.join(SOURCE, "src", "graphics", "font.cpp")) as f:
        rows = re.findall(r'^\s*"([.#]{8})",', f.read(), re.M)
    check(len(rows) == 95 * 8, "font.cpp does not hold 95 glyphs of 8 rows")
    return {chr(32 + g): rows[g * 8:g * 8 + 8] for g in range(95)}


def with_text(picture, text, glyphs):
    """The picture with `text` echoed from the top-left corner as the console does it:
    light grey on black cells, wrapping at the right edge."""
    rows = [bytearray(r) for r in picture.rows]
    columns = picture.width // 8
    for n, ch in enumerate(text):
        left, top = n % columns * 8, n // columns * 8
        for gy, line in enumerate(glyphs[ch]):
            for gx, bit in enumerate(line):
                rows[top + gy][left + gx] = 7 if bit == "#" else 0
    return Picture(picture.width, picture.height, [bytes(r) for r in rows])


def shown_height(width, height, adapter):
    """The picture's height on a 4:3 monitor: 350-line pictures are stretched to 480 lines."""
    return width * 3 // 4 if adapter == "ega" else height


def on_screen(picture, screen_w, screen_h, display_h):
    """Where the picture should be on a screen_w x screen_h output: stretched to
    display_h rows (each output row shows the surface row under its centre), then
    at the largest whole-number scale that fits, centred, black around it."""
    scale = min(screen_w // picture.width, screen_h // display_h)
    check(scale >= 1, "these tests use pictures that fit at scale 1")
    shown_w, shown_h = picture.width * scale, display_h * scale
    x0, y0 = (screen_w - shown_w) // 2, (screen_h - shown_h) // 2
    black = bytes(screen_w)
    rows = [black] * y0
    for y in range(shown_h):
        source = (2 * (y // scale) + 1) * picture.height // (2 * display_h)
        line = bytes(i for i in picture.rows[source] for _ in range(scale))
        rows.append(bytes(x0) + line + bytes(screen_w - x0 - shown_w))
    rows += [black] * (screen_h - y0 - shown_h)
    return Picture(screen_w, screen_h, rows), (x0, y0, scale)


def fit(picture_w, picture_h, out_w, out_h):
    """Where a picture goes in an output: x, y, width, height, as the screen places it
    (the largest whole-number scale, or shrunk in its shape when even scale 1 is too big)."""
    scale = min(out_w // picture_w, out_h // picture_h)
    w, h = picture_w * scale, picture_h * scale
    if scale == 0:
        if out_w * picture_h <= out_h * picture_w:
            w, h = out_w, max(picture_h * out_w // picture_w, 1)
        else:
            w, h = max(picture_w * out_h // picture_h, 1), out_h
    return (out_w - w) // 2, (out_h - h) // 2, w, h


# A shrunk picture shows, for each block of pixels, the lightest colour in it, by luma.
_LUMA = [299 * r + 587 * g + 114 * b for r, g, b in PALETTE]
_RANK = bytes(sum(other < own for other in _LUMA) for own in _LUMA) + bytes(240)
_BY_RANK = bytes(_RANK.index(k) for k in range(16)) + bytes(240)


def _spans(count, shown):
    if shown >= count:
        return [((2 * i + 1) * count // (2 * shown),) * 2 for i in range(shown)]
    return [(i * count // shown, (i + 1) * count // shown - 1) for i in range(shown)]


def shrunk(picture, width, height):
    """The picture at width x height, each side no larger than the picture's: every
    pixel the lightest of the block of picture pixels it stands for."""
    ranked = [row.translate(_RANK) for row in picture.rows]
    columns = _spans(picture.width, width)
    rows = []
    for first, last in _spans(picture.height, height):
        line = ranked[first]
        for r in range(first + 1, last + 1):
            line = bytes(map(max, line, ranked[r]))
        rows.append(bytes(max(line[a:b + 1]) for a, b in columns).translate(_BY_RANK))
    return Picture(width, height, rows)


def placed(picture, out_w, out_h):
    """A picture larger than the output as the screen shows it there: shrunk, centred, black around."""
    x0, y0, w, h = fit(picture.width, picture.height, out_w, out_h)
    inner = shrunk(picture, w, h)
    rows = [bytes(out_w)] * y0 + [bytes(x0) + r + bytes(out_w - x0 - w) for r in inner.rows]
    return Picture(out_w, out_h, rows + [bytes(out_w)] * (out_h - y0 - h))


def differences(actual, expected):
    if (actual.width, actual.height) != (expected.width, expected.height):
        return f"size {actual.width}x{actual.height}, expected {expected.width}x{expected.height}"
    bad = [(y, a, e) for y, (a, e) in enumerate(zip(actual.rows, expected.rows)) if a != e]
    if not bad:
        return None
    y, a, e = bad[0]
    x = next(i for i in range(len(a)) if a[i] != e[i])
    count = sum(sum(1 for p, q in zip(a, e) if p != q) for _, a, e in bad)
    return f"{count} pixels differ; the first at ({x}, {y}) is {a[x]}, expected {e[x]}"


def save_comparison(folder, name, actual, expected):
    """Writes NAME.actual.png, NAME.expected.png and NAME.diff.png (differing pixels
    white, the rest dimmed) for a person to look at; returns where."""
    os.makedirs(folder, exist_ok=True)
    base = os.path.join(folder, name)
    write_rgb_png(base + ".actual.png", actual.width, actual.to_rgb_rows())
    write_rgb_png(base + ".expected.png", expected.width, expected.to_rgb_rows())
    if (actual.width, actual.height) == (expected.width, expected.height):
        diff = []
        for a, e in zip(actual.rows, expected.rows):
            diff.append(b"".join(b"\xff\xff\xff" if p != q else DIMMED[q] for p, q in zip(a, e)))
        write_rgb_png(base + ".diff.png", actual.width, diff)
    return base


# ---------------------------------------------------------------- the X server


_SERVERS = {}


def stop_process(process):
    """Asks a helper process to end, and kills it when it has not within 10 s."""
    if process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def kill_server(display):
    """Ends the X server at once, as a crash would."""
    server = _SERVERS[display]
    server.kill()
    server.wait()


@contextlib.contextmanager
def xvfb(width, height):
    """A private X server of the given size; yields its DISPLAY value."""
    read_end, write_end = os.pipe()
    log = tempfile.TemporaryFile()
    server = subprocess.Popen(
        # A white root window, so that black on the screenshot is always the program's own.
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp", "-wr"],
        pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
    os.close(write_end)
    try:
        number = b""
        deadline = time.monotonic() + 30
        while not number.endswith(b"\n"):
            left = deadline - time.monotonic()
            ready, _, _ = select.select([read_end], [], [], max(left, 0))
            chunk = os.read(read_end, 64) if ready else b""
            if not chunk:
                log.seek(0)
                raise Failure("Xvfb did not start: " + log.read().decode(errors="replace")[-500:])
            number += chunk
        display = ":" + number.decode().strip()
        _SERVERS[display] = server
        yield display
    finally:
        os.close(read_end)
        stop_process(server)
        log.close()


@contextlib.contextmanager
def weston(backend="headless", display=None, size=(640, 480), scale=1, outputs=1):
    """A private Weston compositor in a runtime folder of its own. backend "headless"
    has no input devices, so it offers no seat; "x11" shows its outputs as windows on
    the X server `display`, with a keyboard and a pointer. Yields the environment
    of a program on it (WAYLAND_DISPLAY and XDG_RUNTIME_DIR only); .process is Weston."""
    if not shutil.which("weston"):
        print("SKIP: weston is not installed (scripts/test installs it)")
        sys.exit(SKIP)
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
    try:
        # Ready once its socket takes connections.
        deadline = time.monotonic() + 30
        while True:
            check(compositor.poll() is None, f"weston ended with status {compositor.returncode}: " + _tail(runtime))
            with contextlib.suppress(OSError), socket.socket(socket.AF_UNIX) as probe:
                probe.connect(os.path.join(runtime, socket_name))
                break
            check(time.monotonic() < deadline, "weston did not start within 30 s: " + _tail(runtime))
            time.sleep(0.05)
        program_env = {k: v for k, v in os.environ.items()
                       if k not in ("DISPLAY", "WAYLAND_SOCKET", "SDL_VIDEODRIVER", "XAUTHORITY")}
        program_env.update(WAYLAND_DISPLAY=socket_name, XDG_RUNTIME_DIR=runtime)
        yield WestonEnv(program_env, compositor)
    finally:
        stop_process(compositor)
        shutil.rmtree(runtime, ignore_errors=True)


class WestonEnv(dict):
    """A program's environment on a Weston compositor, and the compositor."""

    def __init__(self, env, process):
        super().__init__(env)
        self.process = process


def _tail(runtime):
    with contextlib.suppress(OSError), open(os.path.join(runtime, "weston.log"), errors="replace") as log:
        return log.read()[-500:]
    return ""


def x_env(display, **extra):
    """The environment of a program on that server only: no Wayland, no SDL driver override."""
    env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "XAUTHORITY")}
    env["DISPLAY"] = display
    env.update(extra)
    return env


# Xvfb now and then drops a connection made just after another client left, so
# a tool that could not open the display is run again.
def tool(display, *args, timeout=20):
    for _ in range(5):
        result = subprocess.run(list(args), env=x_env(display), capture_output=True, timeout=timeout)
        if result.returncode == 0 or not re.search(rb"open (X )?display", result.stderr, re.I):
            break
        time.sleep(0.05)
    check(result.returncode == 0, f"{' '.join(args)} failed: {result.stderr.decode(errors='replace')}")
    return result.stdout.decode()


class _XConnection:
    """A bare X11 connection over the server's local socket, set up without
    authorisation; knows the first screen's root window."""

    def __init__(self, display):
        number = display.lstrip(":").split(".")[0]
        for _ in range(5):
            conn = socket.socket(socket.AF_UNIX)
            conn.settimeout(20)
            try:
                conn.connect(f"/tmp/.X11-unix/X{number}")
                conn.sendall(struct.pack("<BxHHHHxx", ord("l"), 11, 0, 0, 0))
                head = _receive(conn, 8)
                setup = _receive(conn, struct.unpack("<H", head[6:8])[0] * 4)
                if head[0] == 1:
                    self.conn = conn
                    vendor, formats = struct.unpack("<H", setup[16:18])[0], setup[21]
                    self.root = struct.unpack("<I", setup[(32 + vendor + 3) // 4 * 4 + 8 * formats:][:4])[0]
                    return
            except (OSError, Failure):
                pass
            conn.close()
            time.sleep(0.05)
        raise Failure(f"cannot connect to the X server {display}")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.conn.close()

    def send(self, data):
        self.conn.sendall(data)

    def reply(self):
        """The next reply (errors and events fail the check); the whole of it."""
        head = _receive(self.conn, 32)
        check(head[0] == 1, f"the X server answered {head[0]}, not a reply")
        return head + _receive(self.conn, struct.unpack("<I", head[4:8])[0] * 4)

    def intern(self, name):
        text = name.encode()
        pad = b"\0" * (-len(text) % 4)
        self.send(struct.pack("<BBHHxx", 16, 0, 2 + (len(text) + len(pad)) // 4, len(text)) + text + pad)
        return struct.unpack("<I", self.reply()[8:12])[0]

    def cardinals(self, window, name):
        """A property of 32-bit values (CARDINAL, WINDOW) as a list; empty when it is not set."""
        self.send(struct.pack("<BBHIIIII", 20, 0, 6, window, self.intern(name), 0, 0, 64))
        reply = self.reply()
        if reply[1] != 32:
            return []
        count = struct.unpack("<I", reply[16:20])[0]
        return list(struct.unpack(f"<{count}I", reply[32:32 + 4 * count]))


def _receive(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        check(chunk, "the X server closed the connection")
        data += chunk
    return data


def close_window(display, window):
    """Asks the window to close as a window manager does: a WM_DELETE_WINDOW
    message of the WM_PROTOCOLS kind. (There is no window manager under Xvfb.)"""
    with _XConnection(display) as x:
        protocols, delete = x.intern("WM_PROTOCOLS"), x.intern("WM_DELETE_WINDOW")
        event = struct.pack("<BBHII5I", 33, 32, 0, window, protocols, delete, 0, 0, 0, 0)
        x.send(struct.pack("<BBHII", 25, 0, 11, window, 0) + event)
        # GetInputFocus as a round trip: once it is answered, the message has been sent on.
        x.send(struct.pack("<BxH", 43, 1))
        x.reply()


def destroy_window(display, window):
    """Destroys the window from another client, as a misbehaving program could."""
    with _XConnection(display) as x:
        x.send(struct.pack("<BxHI", 4, 2, window))
        x.send(struct.pack("<BxH", 43, 1))
        x.reply()


def frame_extents(display, window):
    """left, right, top, bottom of the frame a window manager put around the window (zeros without one)."""
    with _XConnection(display) as x:
        return tuple(x.cardinals(window, "_NET_FRAME_EXTENTS") or (0, 0, 0, 0))


def in_state(display, window, state):
    """Whether the window's _NET_WM_STATE holds `state` (such as "_NET_WM_STATE_FULLSCREEN")."""
    with _XConnection(display) as x:
        return x.intern(state) in x.cardinals(window, "_NET_WM_STATE")


@contextlib.contextmanager
def window_manager(display):
    """Openbox on that server, ready once it has announced itself on the root window."""
    if not shutil.which("openbox"):
        print("SKIP: openbox is not installed (scripts/test installs it)")
        sys.exit(SKIP)
    manager = None
    try:
        # Xvfb now and then drops a connection made just after another client
        # left, and openbox then ends at once: it is started again.
        for _ in range(5):
            manager = subprocess.Popen(["openbox", "--sm-disable"], env=x_env(display), stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                       start_new_session=True)
            deadline = time.monotonic() + 20
            while manager.poll() is None:
                with _XConnection(display) as x:
                    if x.cardinals(x.root, "_NET_SUPPORTING_WM_CHECK"):
                        break
                check(time.monotonic() < deadline, "openbox did not start within 20 s")
                time.sleep(0.05)
            if manager.poll() is None:
                break
        check(manager.poll() is None, f"openbox ended with status {manager.returncode}")
        yield
    finally:
        if manager:
            stop_process(manager)


def screenshot(display, folder, pointer=False):
    """The whole root window, as palette indices; with the mouse pointer drawn in if asked."""
    path = os.path.join(folder, "screen.ppm")
    tool(display, "scrot", "--overwrite", *(["--pointer"] if pointer else []), path)
    width, rows = read_ppm(path)
    return rgb_to_picture(width, rows)


def window_geometry(display):
    """x, y, width, height of the program's window: its inside, where it is on the
    root window (also inside a window manager's frame, which xdotool miscounts)."""
    window = window_id(display)
    with _XConnection(display) as x:
        x.send(struct.pack("<BxHI", 14, 2, window))  # GetGeometry
        width, height = struct.unpack("<HH", x.reply()[16:20])
        x.send(struct.pack("<BxHIIhh", 40, 4, window, x.root, 0, 0))  # TranslateCoordinates
        left, top = struct.unpack("<hh", x.reply()[12:16])
    return left, top, width, height


def window_id(display):
    """The program's window, once it is shown."""
    return int(tool(display, "xdotool", "search", "--sync", "--onlyvisible", "--name", "^ZIRLEP3$").split()[0])


def wait_for_screen(display, folder, expected, name, region=None, timeout=20, pointer=False):
    """Takes screenshots until the screen (or a region of it) equals `expected`;
    the timeout only keeps a broken run from hanging. On failure the last
    screenshot, the expected picture and their difference are saved."""
    deadline = time.monotonic() + timeout
    while True:
        shot = screenshot(display, folder, pointer)
        if region:
            shot = shot.crop(*region)
        problem = differences(shot, expected)
        if problem is None:
            return
        if time.monotonic() > deadline:
            base = save_comparison(folder, name, shot, expected)
            raise Failure(f"{name}: {problem}; see {base}.*.png")
        time.sleep(0.1)


def expected_png(program, folder, name, *options):
    """The picture --output writes with the same options."""
    path = os.path.join(folder, name + ".png")
    result = subprocess.run([program, "--output", path, *options], capture_output=True, timeout=60)
    check(result.returncode == 0, f"--output {' '.join(options)} failed: {result.stderr.decode()}")
    return read_indexed_png(path)


def output_folder(name):
    folder = os.path.join(os.environ.get("ZIRLEP3_SCREEN_TEST_OUT", tempfile.gettempdir()), name)
    os.makedirs(folder, exist_ok=True)
    return folder


def run_once(program, env, *options, timeout=30):
    """Runs the program to its end with no keyboard; a crash fails the check."""
    result = subprocess.run([program, *options], env=env, stdin=subprocess.DEVNULL, capture_output=True,
                            text=True, timeout=timeout)
    check(result.returncode >= 0, f"{' '.join(options)}: killed by signal {-result.returncode}")
    return result


class Run:
    """The program on the screen, killed at the end if it is still there."""

    def __init__(self, program, display, *options, env=None):
        self.process = subprocess.Popen([program, *options], env=env or x_env(display),
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.status = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.status is None:
            with contextlib.suppress(ProcessLookupError):
                os.kill(self.process.pid, signal.SIGCONT)
                self.process.kill()
            self.process.wait()
        self.process.stdout.close()
        self.process.stderr.close()

    def wait_change(self, timeout=20):
        """Waits until the program stops (SIGSTOP) or ends. Returns "stopped" or its exit status."""
        def give_up(*_):
            raise Failure(f"the program neither stopped nor ended within {timeout} s")
        previous = signal.signal(signal.SIGALRM, give_up)
        signal.alarm(timeout)
        try:
            _, status = os.waitpid(self.process.pid, os.WUNTRACED)
        finally:
            signal.alarm(0)
            signal.signal(signal.SIGALRM, previous)
        if os.WIFSTOPPED(status):
            return "stopped"
        self.status = os.waitstatus_to_exitcode(status)
        self.process.returncode = self.status
        return self.status

    def stop(self):
        os.kill(self.process.pid, signal.SIGSTOP)
        check(self.wait_change() == "stopped", "the program ended instead of stopping")

    def go_on(self):
        os.kill(self.process.pid, signal.SIGCONT)

    def output(self):
        return self.process.stdout.read().decode(errors="replace"), self.process.stderr.read().decode(errors="replace")

    def expect_clean_exit(self):
        """Waits for the program to end with status 0 and nothing on its output or errors."""
        status = self.wait_change()
        out, err = self.output()
        check(status == 0, f"exit status {status}, expected 0; stderr: {err!r}")
        check(out == "" and err == "", f"output {out!r}, errors {err!r}")
