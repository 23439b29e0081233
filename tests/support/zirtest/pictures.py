# SPDX-License-Identifier: MIT
"""Pictures as palette indices, read and written with Pillow.

A picture is compared by palette index: a screenshot's colours are mapped back
through the 16-colour palette, so a wrong colour and a wrong place both show up
as a mismatch. A colour outside the palette reads as index 255."""

import io
import os
import sys

from .cases import Failure, check

try:
    from PIL import Image, ImageChops
except ImportError:
    sys.exit("zirtest: Pillow is missing: install python3-pil (scripts/packages/test.list)")

# The 16 colours written out, never taken from the code under test.
PALETTE = [
    (0x00, 0x00, 0x00), (0x00, 0x00, 0xAA), (0x00, 0xAA, 0x00), (0x00, 0xAA, 0xAA),
    (0xAA, 0x00, 0x00), (0xAA, 0x00, 0xAA), (0xAA, 0x55, 0x00), (0xAA, 0xAA, 0xAA),
    (0x55, 0x55, 0x55), (0x55, 0x55, 0xFF), (0x55, 0xFF, 0x55), (0x55, 0xFF, 0xFF),
    (0xFF, 0x55, 0x55), (0xFF, 0x55, 0xFF), (0xFF, 0xFF, 0x55), (0xFF, 0xFF, 0xFF),
]
OUTSIDE = 255
_FLAT = [v for c in PALETTE for v in c]
# Saved pictures draw colours outside the palette magenta; diff pictures dim the rest.
_SHOWN = _FLAT + [0, 0, 0] * (OUTSIDE - 16) + [0xFF, 0x00, 0xFF]
_DIMMED = [v // 4 for v in _FLAT] + [0, 0, 0] * (OUTSIDE - 16) + [0xFF, 0xFF, 0xFF]
# What colours are matched against: the palette, then black again, which never
# wins over index 0 because the first of equal matches is taken.
_END_CHUNK = b"\0\0\0\0IEND\xaeB`\x82"
_MATCH = Image.new("P", (1, 1))
_MATCH.putpalette(_FLAT + _FLAT[:3] * (256 - 16))


class Picture:
    """A picture as palette indices, one bytes object per row."""

    def __init__(self, width, height, rows):
        self.width, self.height, self.rows = width, height, rows

    @classmethod
    def of_image(cls, image):
        """A Pillow picture in palette mode whose indices are already ours."""
        data = image.tobytes()
        w, h = image.size
        return cls(w, h, [data[y * w:(y + 1) * w] for y in range(h)])

    @classmethod
    def filled(cls, width, height, index=0):
        return cls(width, height, [bytes([index]) * width] * height)

    def crop(self, x, y, w, h):
        return Picture(w, h, [r[x:x + w] for r in self.rows[y:y + h]])

    def image(self, palette=None):
        image = Image.frombytes("P", (self.width, self.height), b"".join(self.rows))
        image.putpalette(palette or _SHOWN)
        return image


def read_indexed_png(path):
    """An indexed PNG as palette indices of ours: the file's own palette is
    mapped by colour, so a reordered palette still compares, a changed one not."""
    try:
        with Image.open(path) as image:
            check(image.mode == "P" and image.format == "PNG", f"{path}: not an indexed PNG ({image.mode})")
            colours = image.getpalette()
            remap = [OUTSIDE] * 256
            for i in range(len(colours) // 3):
                rgb = tuple(colours[3 * i:3 * i + 3])
                remap[i] = PALETTE.index(rgb) if rgb in PALETTE else OUTSIDE
            return Picture.of_image(image.point(remap))
    except OSError as e:
        raise Failure(f"{path}: cannot be read as a picture: {e}")


def from_rgb(image):
    """An RGB Pillow picture (a screenshot) as palette indices."""
    indexed = image.quantize(palette=_MATCH, dither=Image.Dither.NONE)
    # Pixels whose colour is not exactly a palette entry become OUTSIDE.
    wrong = ImageChops.difference(image, indexed.convert("RGB")).point(lambda v: 255 if v else 0)
    indexed.paste(OUTSIDE, mask=wrong.convert("L").point(lambda v: 255 if v else 0))
    return Picture.of_image(indexed)


def differences(actual, expected):
    """None when the pictures are equal; otherwise what differs, in a line."""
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
    actual.image().save(base + ".actual.png")
    expected.image().save(base + ".expected.png")
    if (actual.width, actual.height) == (expected.width, expected.height):
        rows = [bytes(q if p == q else OUTSIDE for p, q in zip(a, e)) for a, e in zip(actual.rows, expected.rows)]
        Picture(actual.width, actual.height, rows).image(_DIMMED).save(base + ".diff.png")
    return base


def png_problems(data, want_size=None):
    """Problems with a PNG file written by the program: Pillow's checks of the
    chunks and their CRCs, a 16-colour indexed picture, image data that decodes
    whole, nothing after the end. Returns (problems, (width, height))."""
    # The largest picture is 16384 x 16384; it is the program's own, not a bomb.
    Image.MAX_IMAGE_PIXELS = None
    stream = io.BytesIO(data)
    problems = []
    try:
        with Image.open(stream) as image:
            if image.format != "PNG":
                return [f"not a PNG file but {image.format}"], None
            # verify() reads every chunk up to the end one and checks its CRC; it
            # stops before the end chunk's CRC, which is always the same.
            image.verify()
            if stream.tell() + 4 != len(data) or not data.endswith(_END_CHUNK):
                problems.append("the file does not end with the end chunk after the picture's chunks")
        stream.seek(0)
        with Image.open(stream) as image:
            size = image.size
            image.load()
            if image.mode != "P" or len(image.getpalette()) != 48:
                problems.append(f"not a 16-colour indexed picture ({image.mode})")
    except (OSError, SyntaxError, ValueError) as e:
        return [f"not a whole PNG picture: {e}"], None
    if want_size and size != tuple(want_size):
        problems.append(f"size {size[0]}x{size[1]}, want {want_size[0]}x{want_size[1]}")
    return problems, size
