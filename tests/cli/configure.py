#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Configuring without a library the build needs stops with one plain
sentence that names the library and the Debian package to install, instead
of CMake's search details.

    configure.py SOURCE_DIR [CMAKE_ARGUMENT...]

Further arguments go to each configure: a cross build's toolchain file, so
that the libraries are looked for where that build looks for them."""

import subprocess
import sys

import clitest

# CMake's name of the package, what the message must name.
CASES = [
    ("PNG", ["libpng is missing", "libpng-dev"]),
    ("GTest", ["GoogleTest is missing", "libgtest-dev"]),
    ("benchmark", ["Google Benchmark is missing", "libbenchmark-dev"]),
]


def main():
    source, extra = sys.argv[1], sys.argv[2:]
    failures = clitest.Failures()
    for package, words in CASES:
        with clitest.scratch() as build:
            result = subprocess.run(
                ["cmake", "-S", source, "-B", build, "-G", "Ninja", "-DZIRLEP3_SCREEN=OFF",
                 f"-DCMAKE_DISABLE_FIND_PACKAGE_{package}=ON", *extra],
                capture_output=True, text=True, timeout=clitest.TIMEOUT)
            problems = [] if result.returncode != 0 else ["the configure succeeded"]
            problems += [f"the output does not say {w!r}: {result.stderr[-600:]!r}" for w in words
                         if w not in " ".join(result.stderr.split())]
            failures.check(f"configure without {package}", problems)
    failures.finish()


if __name__ == "__main__":
    main()
