#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the seed corpus under tests/data/fuzz/: a few well-formed inputs from
which the fuzzers' mutations reach the interesting code quickly. The byte
layout of a device_ops input is described at the top of fuzz/device_ops.cpp."""

import pathlib
import re
import struct

SOURCE = pathlib.Path(__file__).resolve().parent.parent
ROOT = SOURCE / "tests" / "data" / "fuzz"


def driver_path():
    """The driver folder the program passes to InitGraph, read from its one definition."""
    header = (SOURCE / "src" / "run" / "run_sequence.h").read_text()
    literal = re.search(r'kDriverPath = "((?:[^"\\]|\\.)*)";', header).group(1)
    return re.sub(r"\\(.)", r"\1", literal).encode()


def i16(v):
    return struct.pack("<h", v)


def u16(v):
    return struct.pack("<H", v)


# Opcodes, in the order of the switch in fuzz/device_ops.cpp.
(INIT, RESULT, SET_MODE, BK, MAX_XY, COLOR, MOVE, LINE, RECT, CIRCLE, FILL, PIE, JUSTIFY, STYLE, TEXT,
 CLEAR, CLOSE) = (bytes([n]) for n in range(17))


def init(found=True, driver=None, path=b""):
    flag = b"\x00" if driver is None else b"\x01" + i16(driver)
    return INIT + flag + i16(0) + bytes([len(path)]) + path + (b"\x00" if found else b"\xff")


def text(x, y, s):
    return TEXT + i16(x) + i16(y) + bytes([len(s)]) + s


def fill(rows, color):
    return FILL + bytes(rows) + u16(color)


def pie(x, y, start, end, r):
    return PIE + i16(x) + i16(y) + u16(start) + u16(end) + u16(r)


VGA, EGA = b"\x00", b"\x01"


def sized(w, h):
    return b"\x02" + u16(w - 1) + u16(h - 1)


def modes(*entries, default=0):
    out = b"\x03" + bytes([len(entries) - 1])
    for number, w, h, aspect in entries:
        out += i16(number) + u16(w - 1) + u16(h - 1) + u16(aspect)
    return out + bytes([default])


DEVICE = {
    "seed-vga-pattern": b"\x01" + VGA + init() + COLOR + u16(15) + RECT + i16(0) + i16(0) + i16(639) + i16(479)
    + MOVE + i16(0) + i16(0) + LINE + i16(639) + i16(479) + CIRCLE + i16(320) + i16(240) + u16(100)
    + fill([0xAA, 0x55] * 4, 4) + pie(320, 240, 0, 90, 100) + pie(320, 240, 90, 450, 60)
    + JUSTIFY + u16(1) + u16(1) + STYLE + u16(0) + u16(0) + u16(2) + text(320, 240, b"ZIRLEP3 1991-03-05")
    + MAX_XY + CLOSE,
    "seed-ega-modes": b"\x00" + EGA + init() + SET_MODE + i16(0) + CIRCLE + i16(320) + i16(100) + u16(90)
    + SET_MODE + i16(7) + RESULT + SET_MODE + i16(1) + BK + u16(1) + CLEAR + BK + u16(16) + RESULT
    + fill([0] * 8, 16) + RESULT + pie(100, 100, 45, 45, 40) + CLOSE,
    "seed-one-pixel-extremes": b"\x01" + sized(1, 1) + init() + CIRCLE + i16(32767) + i16(-32768) + u16(65535)
    + pie(0, 0, 0, 360, 65535) + pie(-32768, 32767, 359, 1, 65535) + STYLE + u16(0) + u16(0) + u16(65535)
    + JUSTIFY + u16(2) + u16(0) + text(0, 0, b"\xff\x00\x80~") + RECT + i16(-32768) + i16(-32768)
    + i16(32767) + i16(32767) + LINE + i16(-32768) + i16(32767) + CLOSE,
    "seed-odd-modes": b"\x01" + modes((5, 511, 3, 0), (-1, 3, 512, 65535), (2, 512, 512, 10000), default=1)
    + init(path=driver_path()) + SET_MODE + i16(5) + pie(255, 1, 10, 350, 300) + SET_MODE + i16(-1)
    + CIRCLE + i16(1) + i16(256) + u16(2) + pie(1, 256, 270, 90, 65535) + SET_MODE + i16(2)
    + fill([0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81], 9) + pie(256, 256, 30, 60, 255) + CLOSE,
    "seed-closed-and-reopened": b"\x00" + VGA + COLOR + u16(3) + LINE + i16(10) + i16(10) + CLEAR + RESULT
    + SET_MODE + i16(2) + RESULT + init(found=False) + RESULT + init(driver=9) + RESULT + init()
    + CLOSE + LINE + i16(5) + i16(5) + text(0, 0, b"after") + CLEAR + CLOSE + init() + SET_MODE + i16(1)
    + MAX_XY + CLOSE,
    "seed-large-text": b"\x00" + sized(300, 200) + init() + STYLE + u16(0) + u16(0) + u16(9)
    + JUSTIFY + u16(1) + u16(2) + text(150, 100, bytes(range(32, 127)))
    + STYLE + u16(1) + u16(0) + u16(1) + STYLE + u16(0) + u16(1) + u16(1) + RESULT
    + STYLE + u16(0) + u16(0) + u16(0) + JUSTIFY + u16(0) + u16(0) + text(-7, 195, bytes(range(128, 256)))
    + JUSTIFY + u16(3) + u16(1) + RESULT + CLOSE,
}

COMMAND_LINE = {
    "seed-output": ["--output", "vga.png"],
    "seed-native-with-output": ["--size", "native", "--output", "a.png"],
    "seed-date-adapter": ["--date", "1991-03-05", "--adapter", "ega", "-o", "out.PNG"],
    "seed-size": ["--size", "1024x600", "--output", "-"],
    "seed-window": ["--window", "--display", "2", "--size", "native"],
    "seed-help": ["--help"],
    "seed-version": ["--version"],
    "seed-bad-size": ["--size", "16385x1", "--output", "x.png"],
    "seed-bad-date": ["--date=2023-02-29"],
    "seed-repeated": ["--adapter", "vga", "--adapter", "ega", "--list-displays"],
    "seed-unknown": ["--frobnicate", "-x", "extra"],
    "seed-console-mode": ["--screen", "console", "--mode", "1024x768@75"],
    "seed-bad-mode": ["--mode=640x480@59.94", "--screen=desktop"],
}


def main():
    for target, seeds in (("device_ops", DEVICE), ("command_line", COMMAND_LINE)):
        folder = ROOT / target
        folder.mkdir(parents=True, exist_ok=True)
        for name, data in seeds.items():
            if isinstance(data, list):
                data = b"\0".join(a.encode() for a in data)
            (folder / name).write_bytes(data)


if __name__ == "__main__":
    main()
