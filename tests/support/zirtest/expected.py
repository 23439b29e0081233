# SPDX-License-Identifier: MIT
"""The pictures a screen should show, worked out from the picture --output
writes: the echo of what was typed, the placement at a whole-number scale, and
the shrinking of a picture larger than its output."""

import os
import re
import subprocess

from . import processes
from .cases import check
from .pictures import PALETTE, Picture, read_indexed_png

# The source tree: tests/support/zirtest is three folders below it.
SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))


def expected_png(program, folder, name, *options):
    """The picture --output writes with the same options."""
    path = os.path.join(folder, name + ".png")
    result = subprocess.run(processes.command(program, "--output", path, *options), capture_output=True, timeout=60)
    check(result.returncode == 0, f"--output {' '.join(options)} failed: {result.stderr.decode()}")
    return read_indexed_png(path)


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

