#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Packs PNG pictures into one .ico file: ico.py OUT.ico PICTURE.png...

Windows Vista and later read an icon's images as PNG data as they are, so each
picture goes in unchanged behind the icon's directory of sizes."""

import struct
import sys


def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        raise SystemExit("ico.py: not a PNG picture")
    return struct.unpack(">II", data[16:24])


def main():
    out, pictures = sys.argv[1], sys.argv[2:]
    images = []
    for path in pictures:
        with open(path, "rb") as f:
            data = f.read()
        width, height = png_size(data)
        if width > 256 or height > 256:
            raise SystemExit(f"ico.py: {path} is larger than 256 x 256")
        images.append((width, height, data))
    offset = 6 + 16 * len(images)
    head = struct.pack("<HHH", 0, 1, len(images))
    entries = b""
    for width, height, data in images:
        # 0 stands for 256; the colour count, planes and depth are the PNG's own.
        entries += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(out, "wb") as f:
        f.write(head + entries + b"".join(d for _, _, d in images))


if __name__ == "__main__":
    main()
