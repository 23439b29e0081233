# SPDX-License-Identifier: MIT
"""The pictures the browser tests expect, from the screen tests' own harness:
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

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "screen"))
import harness as h  # noqa: E402

from PIL import Image  # noqa: E402


class Oracle:
    def __init__(self, program, folder):
        self.program, self.folder = program, folder
        self.written = {}
        self.expected = {}
        self.glyphs = h.font()

    def picture(self, options):
        key = tuple(options)
        if key not in self.written:
            name = "-".join(o.strip("-") for o in options) or "default"
            self.written[key] = h.expected_png(self.program, self.folder, name, *options)
        return self.written[key]

    def expect(self, r):
        picture = self.picture(r["options"])
        if r.get("text"):
            picture = h.with_text(picture, r["text"], self.glyphs)
        width, height = r["screen"]
        place = None
        if r["how"] == "on_screen":
            picture, place = h.on_screen(picture, width, height, r["display_h"])
        elif r["how"] == "placed":
            picture = h.placed(picture, width, height)
        else:
            h.check((picture.width, picture.height) == (width, height),
                    f"the picture is {picture.width}x{picture.height}, not {width}x{height}")
        self.expected[r["expect"]] = (picture, rgb_rows(picture))
        return {"width": picture.width, "height": picture.height, "place": place}

    def compare(self, r):
        expected, rows = self.expected[r["compare"]]
        if "png" in r:
            image = Image.open(r["png"]).convert("RGB")
        else:
            with open(r["rgba"], "rb") as f:
                data = f.read()
            image = Image.frombytes("RGBA", (r["width"], len(data) // 4 // r["width"]), data).convert("RGB")
        width, height = image.size
        raw = image.tobytes()
        stride = width * 3
        shot = [raw[y * stride:(y + 1) * stride] for y in range(height)]
        if width == expected.width and shot == rows:
            return {"problem": None}
        actual = h.rgb_to_picture(width, shot)
        base = h.save_comparison(self.folder, r["name"], actual, expected)
        return {"problem": f"{r['name']}: {h.differences(actual, expected)}; see {base}.*.png"}

    def message(self, options):
        result = subprocess.run([self.program, *options], capture_output=True, timeout=30, stdin=subprocess.DEVNULL)
        h.check(result.returncode == 2, f"{options}: the command line did not refuse them")
        return {"text": result.stderr.decode().rstrip("\n")}


def rgb_rows(picture):
    return [b"".join(h.RGB[i] if i < 16 else b"\xff\x00\xff" for i in row) for row in picture.rows]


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
        except h.Failure as e:
            answer = {"error": str(e)}
        sys.stdout.write(json.dumps(answer) + "\n")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
