#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Every bad command line is refused the same way: one line on stderr that
names the problem and points to --help, status 2, nothing on stdout, and no
file in the working folder."""

import os
import pty
import select
import subprocess
import sys
import unicodedata

import clitest

# Every format and separator character that Python's Unicode database knows
# (categories Cf, Zl, Zp), and how the one line must write them.
FORMAT_AND_SEPARATORS = [c for c in range(0x80, 0x110000) if unicodedata.category(chr(c)) in ("Cf", "Zl", "Zp")]
ALL_FORMAT = "".join(chr(c) for c in FORMAT_AND_SEPARATORS)
ALL_FORMAT_ESCAPED = "".join(f"\\u{c:04x}" if c <= 0xFFFF else f"\\U{c:08x}" for c in FORMAT_AND_SEPARATORS)

# The arguments, then the words the one line must contain.
CASES = [
    # Unknown options and stray arguments, the first bad one named.
    (["--bogus"], ["unrecognized option '--bogus'"]),
    (["--outp"], ["unrecognized option '--outp'"]),
    (["--outp=a.png"], ["unrecognized option '--outp'"]),
    # The start of a long name is no abbreviation of it.
    (["--scr", "console"], ["unrecognized option '--scr'"]),
    (["--mod=640x480"], ["unrecognized option '--mod'"]),
    (["-window"], ["unrecognized option '-window'"]),
    (["-q", "-o", "a.png"], ["unrecognized option '-q'"]),
    (["--out", "a.png"], ["unrecognized option '--out'"]),
    (["-o", "a.png", "stray"], ["unexpected argument 'stray'"]),
    (["-o", "a.png", "stray", "--bogus"], ["unexpected argument 'stray'"]),
    (["--bogus", "stray", "--help"], ["unrecognized option '--bogus'"]),
    (["-o", "a.png", "--", "b.png"], ["unexpected argument 'b.png'"]),
    (["-"], ["unexpected argument '-'"]),
    # Flags given a value.
    (["--window=yes"], ["option '--window' takes no value"]),
    (["--list-displays=1"], ["option '--list-displays' takes no value"]),
    (["--help=1"], ["option '--help' takes no value"]),
    (["--version=1"], ["option '--version' takes no value"]),
    # Missing values.
    (["--output"], ["option '--output' needs a value"]),
    (["-o"], ["option '-o' needs a value"]),
    (["--date"], ["option '--date' needs a value"]),
    (["--size"], ["option '--size' needs a value"]),
    (["--adapter"], ["option '--adapter' needs a value"]),
    (["--display"], ["option '--display' needs a value"]),
    (["--screen"], ["option '--screen' needs a value"]),
    (["--mode"], ["option '--mode' needs a value"]),
    (["-o", "a.png", "--date"], ["option '--date' needs a value"]),
    # Repeated values.
    (["--output", "a.png", "--output", "b.png"], ["--output", "more than once"]),
    (["-o", "a.png", "--output", "b.png"], ["--output", "more than once"]),
    (["--date", "2026-01-01", "--date", "2026-01-02", "-o", "a.png"], ["--date", "more than once"]),
    (["--adapter", "ega", "--adapter", "vga", "-o", "a.png"], ["--adapter", "more than once"]),
    (["--size", "8x8", "--size", "9x9", "-o", "a.png"], ["--size", "more than once"]),
    (["--screen", "console", "--screen=desktop"], ["--screen", "more than once"]),
    (["--mode", "640x480", "--mode", "800x600"], ["--mode", "more than once"]),
    # An empty value after '=' is named with its option, as any other bad value.
    (["--date=", "-o", "a.png"], ["--date: '' is not a calendar date"]),
    (["--size=", "-o", "a.png"], ["--size: '' is not WIDTHxHEIGHT"]),
    (["--adapter=", "-o", "a.png"], ["--adapter: '' is not vga or ega"]),
    (["--display="], ["--display: '' is not a monitor number"]),
    (["--output="], ["--output: the file name is empty"]),
    (["--screen="], ["--screen: '' is not auto, desktop or console"]),
    (["--mode="], ["--mode: '' is not WIDTHxHEIGHT"]),
    # Malformed and out-of-range sizes.
    (["--size", "0x10", "-o", "a.png"], ["0x10"]),
    (["--size", "10x0", "-o", "a.png"], ["10x0"]),
    (["--size", "16385x10", "-o", "a.png"], ["16385x10"]),
    (["--size", "10x16385", "-o", "a.png"], ["10x16385"]),
    (["--size", "99999999999x10", "-o", "a.png"], ["99999999999x10"]),
    (["--size", "10x", "-o", "a.png"], ["'10x'"]),
    (["--size", "x10", "-o", "a.png"], ["'x10'"]),
    (["--size", "1e3x5", "-o", "a.png"], ["1e3x5"]),
    (["--size", "-5x5", "-o", "a.png"], ["-5x5"]),
    (["--size", "10X10", "-o", "a.png"], ["10X10"]),
    (["--size", "10x10x10", "-o", "a.png"], ["10x10x10"]),
    (["--size", " 10x10", "-o", "a.png"], ["10x10"]),
    (["--size", "", "-o", "a.png"], ["--size"]),
    (["--size", "native", "-o", "a.png"], ["native", "--output"]),
    # Dates that are not calendar dates, or are out of range.
    (["--date", "2026-02-30", "-o", "a.png"], ["2026-02-30"]),
    (["--date", "2025-02-29", "-o", "a.png"], ["2025-02-29"]),
    (["--date", "2026-13-01", "-o", "a.png"], ["2026-13-01"]),
    (["--date", "2026-00-10", "-o", "a.png"], ["2026-00-10"]),
    (["--date", "2026-1-5", "-o", "a.png"], ["2026-1-5"]),
    (["--date", "tomorrow", "-o", "a.png"], ["tomorrow"]),
    (["--date", "", "-o", "a.png"], ["--date"]),
    (["--date", "0000-01-01", "-o", "a.png"], ["0000-01-01"]),
    (["--date", "10000-01-01", "-o", "a.png"], ["10000-01-01"]),
    # Control characters stay on the one line, as escapes.
    (["--date", "1991\n03\x1b[2J05", "-o", "a.png"], ["'1991\\n03\\x1b[2J05'"]),
    # So do the characters that would reorder, hide or break it unseen.
    (["--date", "1991-03-05\u202ex", "-o", "a.png"], ["'1991-03-05\\u202ex'"]),
    (["--date", "1991\u202803\u200b05", "-o", "a.png"], ["'1991\\u202803\\u200b05'"]),
    (["--date", ALL_FORMAT, "-o", "a.png"], [f"'{ALL_FORMAT_ESCAPED}'"]),
    # Adapters.
    (["--adapter", "cga", "-o", "a.png"], ["cga"]),
    (["--adapter", "", "-o", "a.png"], ["--adapter"]),
    # Displays that cannot exist whatever is attached.
    (["--display", "0"], ["--display"]),
    (["--display", "-1"], ["--display"]),
    (["--display", "two"], ["--display", "'two' is not a monitor number"]),
    (["--display", "1.5"], ["--display", "'1.5'"]),
    # Screens.
    (["--screen", "Console"], ["--screen: 'Console' is not auto, desktop or console"]),
    (["--screen", "x11"], ["--screen: 'x11'"]),
    # Modes: sizes as --size takes them, then nothing or @ and hertz with up to three decimals.
    (["--mode", "640x480@59.9444"], ["--mode: '640x480@59.9444'", "WIDTHxHEIGHT@HZ"]),
    (["--mode", "640x480@59."], ["--mode: '640x480@59.'"]),
    (["--mode", "640x480@.94"], ["--mode: '640x480@.94'"]),
    (["--mode", "640x480@0.5"], ["--mode: '640x480@0.5'"]),
    (["--mode", "640x480@1000.001"], ["--mode: '640x480@1000.001'"]),
    (["--mode", "640x480@"], ["--mode: '640x480@'"]),
    (["--mode", "640x480@0"], ["--mode: '640x480@0'"]),
    (["--mode", "640x480@1001"], ["--mode: '640x480@1001'"]),
    (["--mode", "640x480@+60"], ["--mode: '640x480@+60'"]),
    (["--mode", "640x480@60Hz"], ["--mode: '640x480@60Hz'"]),
    (["--mode", "640x480@60@75"], ["--mode: '640x480@60@75'"]),
    (["--mode", "@60"], ["--mode: '@60'"]),
    (["--mode", "0x480@60"], ["--mode: '0x480@60'"]),
    (["--mode", "16385x480"], ["--mode: '16385x480'"]),
    (["--mode", "native"], ["--mode: 'native'"]),
    # Output names.
    (["-o", "x.jpg"], ["x.jpg"]),
    (["-o", "png"], ["'png'"]),
    (["-o", ""], ["--output"]),
    # Conflicting options.
    (["--size", "800x600", "--adapter", "ega", "-o", "a.png"], ["--size", "--adapter"]),
    (["--adapter", "ega", "--size", "800x600", "-o", "a.png"], ["--size", "--adapter"]),
    (["-o", "a.png", "--window"], ["--output", "--window"]),
    (["--window", "-o", "a.png"], ["--output", "--window"]),
    (["-o", "a.png", "--display", "1"], ["--output", "--display"]),
    (["-o", "a.png", "--list-displays"], ["--output", "--list-displays"]),
    (["--screen", "console", "-o", "a.png"], ["--output cannot be used with --screen"]),
    (["-o", "a.png", "--mode", "640x480"], ["--output cannot be used with --mode"]),
    (["--mode", "640x480", "--size", "800x600"], ["--mode cannot be used with --size"]),
    (["--size", "native", "--mode", "640x480@60"], ["--mode cannot be used with --size"]),
    (["--adapter", "ega", "--mode", "640x350"], ["--mode cannot be used with --adapter"]),
]


# Words of the option parsing library that must never reach the user.
LIBRARY_WORDS = ["The following argument", "required", "Could not convert", "Run with --help", "not expected",
                 "ArgumentMismatch", "ExtrasError"]


def to_terminal(binary, args, cwd, env=None):
    """(status, everything written) for the program with its standard output and
    error on a new pseudo-terminal."""
    controller, terminal = pty.openpty()
    process = subprocess.Popen(clitest.command(binary, *args), cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                               stdout=terminal, stderr=terminal)
    os.close(terminal)
    output = b""
    while True:
        ready, _, _ = select.select([controller], [], [], clitest.TIMEOUT)
        if not ready:
            break
        try:
            piece = os.read(controller, 65536)
        except OSError:  # the terminal is gone once the program has ended
            break
        if not piece:
            break
        output += piece
    os.close(controller)
    return process.wait(timeout=clitest.TIMEOUT), output


def check_output_failures(binary, failures):
    """A PNG is never written to a terminal; help and version that cannot be
    written are one line and status 1."""
    with clitest.scratch() as cwd:
        status, output = to_terminal(binary, ["--output", "-", "--date", "2026-01-01"], cwd)
        lines = output.decode(errors="replace").splitlines()
        problems = [] if status == 2 else [f"status {status}, want 2"]
        if len(lines) != 1 or not lines[0].startswith("zirlep3: ") or "terminal" not in lines[0]:
            problems.append(f"the terminal shows {output[:200]!r}, want one line that names the terminal")
        if b"\x89PNG" in output:
            problems.append("the picture went to the terminal")
        failures.check("--output - to a terminal", problems)
    for args in (["--help"], ["--version"]):
        with open("/dev/full", "wb") as full:
            result = subprocess.run(clitest.command(binary, *args), stdout=full, stderr=subprocess.PIPE,
                                    timeout=clitest.TIMEOUT)
        problems = [] if result.returncode == 1 else [f"status {result.returncode}, want 1"]
        problems += clitest.one_error_line(result, ["cannot write to standard output"])
        failures.check(" ".join(args) + " > /dev/full", problems)


def main():
    binary = sys.argv[1]
    failures = clitest.Failures()
    check_output_failures(binary, failures)
    for args, words in CASES:
        with clitest.scratch() as cwd:
            # No display: a refusal must not depend on one, nor try to open one.
            env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
            result = clitest.run(binary, args, cwd=cwd, env=env)
            problems = []
            if result.returncode != 2:
                problems.append(f"status {result.returncode}, want 2")
            problems += clitest.one_error_line(result, words)
            lines = clitest.stderr_lines(result)
            if lines and not lines[0].endswith("(see --help)"):
                problems.append("the line does not point to --help")
            problems += [f"the library's words {w!r} in {lines!r}" for w in LIBRARY_WORDS if w in "".join(lines)]
            if result.stdout:
                problems.append(f"stdout is not empty: {result.stdout[:80]!r}")
            if os.listdir(cwd):
                problems.append(f"files left behind: {os.listdir(cwd)}")
            failures.check(" ".join(ascii(a) if not a or " " in a or not a.isascii() else a for a in args), problems)
    failures.finish()


if __name__ == "__main__":
    main()
