# SPDX-License-Identifier: MIT
"""Helpers for the tests that run the built program as a whole."""

import os
import struct
import subprocess
import sys
import tempfile
import zlib

# Safety only: no test here depends on how long anything takes.
TIMEOUT = 300


class Failures:
    """Collects failed cases so that one run reports them all."""

    def __init__(self):
        self.messages = []
        self.passed = 0
        self.skipped = 0

    def check(self, name, problems):
        if problems:
            self.messages.append(name + ":\n    " + "\n    ".join(problems))
            print("FAIL " + name, flush=True)
        else:
            self.passed += 1
            print("ok   " + name, flush=True)

    def skip(self, name, reason):
        self.skipped += 1
        print("skip " + name + ": " + reason, flush=True)

    def finish(self):
        for m in self.messages:
            print(m, file=sys.stderr)
        print(f"{self.passed} passed, {len(self.messages)} failed, {self.skipped} skipped", flush=True)
        sys.exit(1 if self.messages else 0)


def run(binary, args, cwd=None, env=None, **kwargs):
    return subprocess.run([binary] + list(args), cwd=cwd, env=env, capture_output=True,
                          timeout=TIMEOUT, **kwargs)


def scratch():
    return tempfile.TemporaryDirectory(prefix="zirlep3-cli-")


def stderr_lines(result):
    return result.stderr.decode(errors="replace").splitlines()


def one_error_line(result, must_name=()):
    """Problems with a refusal's stderr: exactly one line, naming each of must_name."""
    problems = []
    lines = stderr_lines(result)
    if len(lines) != 1:
        problems.append(f"stderr has {len(lines)} lines, want 1: {lines!r}")
    elif not lines[0].startswith("zirlep3: "):
        problems.append(f"stderr line does not start with 'zirlep3: ': {lines[0]!r}")
    text = "\n".join(lines)
    for word in must_name:
        if word not in text:
            problems.append(f"stderr does not name {word!r}: {text!r}")
    return problems


def png_problems(data, want_size=None):
    """Problems with a PNG file: the signature, every chunk's CRC, the header,
    the 16-colour palette, and image data that inflates to exactly the rows
    the header promises. Returns (problems, (width, height))."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return ["no PNG signature"], None
    pos, chunks, idat = 8, [], []
    while pos < len(data):
        if pos + 12 > len(data):
            return ["truncated chunk"], None
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        crc = data[pos + 8 + length:pos + 12 + length]
        if len(body) != length or len(crc) != 4:
            return [f"truncated {kind!r} chunk"], None
        if zlib.crc32(kind + body) != struct.unpack(">I", crc)[0]:
            return [f"bad CRC in {kind!r}"], None
        chunks.append((kind, body))
        if kind == b"IDAT":
            idat.append(body)
        pos += 12 + length
        if kind == b"IEND":
            break
    problems = []
    if pos != len(data):
        problems.append("bytes after IEND")
    kinds = [k for k, _ in chunks]
    if not kinds or kinds[0] != b"IHDR" or kinds[-1] != b"IEND":
        return problems + [f"chunk order {kinds!r}"], None
    width, height, depth, colour = struct.unpack(">IIBB", chunks[0][1][:10])
    plte = [b for k, b in chunks if k == b"PLTE"]
    if colour != 3 or not plte or len(plte[0]) != 48:
        problems.append("not a 16-colour indexed picture")
    # Inflated in pieces so that a 16384 x 16384 picture never sits in memory whole.
    expected = height * (1 + (width * depth + 7) // 8)
    inflater, total = zlib.decompressobj(), 0
    try:
        for piece in idat:
            while piece:
                total += len(inflater.decompress(piece, 1 << 24))
                piece = inflater.unconsumed_tail
        total += len(inflater.flush())
    except zlib.error as e:
        problems.append(f"image data does not inflate: {e}")
    if not inflater.eof:
        problems.append("image data stream is not complete")
    if total != expected:
        problems.append(f"image data inflates to {total} bytes, want {expected}")
    if want_size and (width, height) != want_size:
        problems.append(f"size {width}x{height}, want {want_size[0]}x{want_size[1]}")
    return problems, (width, height)


def dot_files(folder):
    return sorted(n for n in os.listdir(folder) if n.startswith("."))
