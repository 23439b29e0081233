#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The README's picture is the program's own output, byte for byte: its caption
names the command that draws it, and that command is run here."""

import os
import re
import shlex
import subprocess
import sys
import tempfile

from zirtest.processes import command


def main(program, readme):
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    m = re.search(r"!\[[^\]]*`zirlep3 ([^`]*)`[^\]]*\]\(([^)]+)\)", text)
    if not m:
        sys.exit(f"{readme}: no picture whose caption names a zirlep3 command")
    args, picture = shlex.split(m.group(1)), os.path.join(os.path.dirname(readme), m.group(2))
    out = args.index("--output") + 1
    with tempfile.TemporaryDirectory() as work:
        args[out] = os.path.join(work, os.path.basename(args[out]))
        subprocess.run(command(program, *args), check=True)
        with open(args[out], "rb") as drawn, open(picture, "rb") as shown:
            if drawn.read() != shown.read():
                sys.exit(f"{picture} is not what `zirlep3 {m.group(1)}` writes")
    print("1 passed, 0 failed")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
