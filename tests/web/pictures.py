# SPDX-License-Identifier: MIT
"""The pictures the browser tests expect, from the Python tests' support package
(tests/support/zirtest), as the screen tests expect theirs:
what --output writes, placed on an output as the screen places it. The
browser tests (web_test.mjs) run this once and talk to it in JSON lines on
standard input and output:

  {"expect": KEY, "options": [...], "screen": [W, H], "how": "on_screen"|"placed"|"exact",
   "display_h": ROWS, "text": TYPED}       -> {"width": W, "height": H, "place": [x, y, scale]}
  {"compare": KEY, "png": PATH, "name": NAME}                   a screenshot
  {"compare": KEY, "rgba": PATH, "width": W, "name": NAME}      raw canvas pixels
                                           -> {"problem": null or why, with the saved pictures}
  {"message": [OPTIONS]}                   -> {"text": what the command line says, refusing them}

Usage: pictures.py PROGRAM FOLDER (FOLDER gets the pictures and any comparison)."""

import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "support"))
from zirtest import expected as ex  # noqa: E402
from zirtest.cases import Failure, check  # noqa: E402
from zirtest.pictures import Picture, differences, from_rgb, save_comparison  # noqa: E402

from PIL import Image  # noqa: E402


class Oracle:
    def __init__(self, program, folder):
        self.program, self.folder = program, folder
        self.written = {}
        self.expected = {}
        self.glyphs = ex.font()

    def picture(self, options):
        key = tuple(options)
        if key not in self.written:
            name = "-".join(o.strip("-") for o in options) or "default"
            self.written[key] = ex.expected_png(self.program, self.folder, name, *options)
        return self.written[key]

    def expect(self, r):
        picture = self.picture(r["options"])
        if r.get("text"):
            picture = ex.with_text(picture, r["text"], self.glyphs)
        width, height = r["screen"]
        place = None
        if r["how"] == "on_screen":
            picture, place = ex.on_screen(picture, width, height, r["display_h"])
        elif r["how"] == "placed":
            picture = ex.placed(picture, width, height)
        else:
            check((picture.width, picture.height) == (width, height),
                  f"the picture is {picture.width}x{picture.height}, not {width}x{height}")
        self.expected[r["expect"]] = picture
        return {"width": picture.width, "height": picture.height, "place": place}

    def compare(self, r):
        expected = self.expected[r["compare"]]
        if "png" in r:
            with Image.open(r["png"]) as image:
                rgb = image.convert("RGB")
        else:
            with open(r["rgba"], "rb") as f:
                data = f.read()
            rgb = Image.frombytes("RGBA", (r["width"], len(data) // 4 // r["width"]), data).convert("RGB")
        actual = from_rgb(rgb)
        problem = differences(actual, expected)
        if problem is None:
            return {"problem": None}
        base = save_comparison(self.folder, r["name"], actual, expected)
        return {"problem": f"{r['name']}: {problem}; see {base}.*.png"}

    def message(self, options):
        result = subprocess.run([self.program, *options], capture_output=True, timeout=30, stdin=subprocess.DEVNULL)
        check(result.returncode == 2, f"{options}: the command line did not refuse them")
        return {"text": result.stderr.decode().rstrip("\n")}


def main():
    oracle = Oracle(sys.argv[1], sys.argv[2])
    os.makedirs(sys.argv[2], exist_ok=True)
    for line in sys.stdin:
        r = json.loads(line)
        try:
            if "expect" in r:
                answer = oracle.expect(r)
            elif "compare" in r:
                answer = oracle.compare(r)
            else:
                answer = oracle.message(r["message"])
        except Failure as e:
            answer = {"error": str(e)}
        sys.stdout.write(json.dumps(answer) + "\n")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
