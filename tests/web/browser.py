# SPDX-License-Identifier: MIT
"""What the browser tests share: the page served on a free local port, Debian's
chromium driven headless through chromedriver, and screenshots as palette
indices (the screen tests' pictures and comparisons, from tests/support/zirtest)."""

import contextlib
import functools
import http.server
import os
import io
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "support"))
from zirtest import screen as h  # noqa: E402
from zirtest.pictures import PALETTE, from_rgb  # noqa: E402

from PIL import Image  # noqa: E402
from selenium import webdriver  # noqa: E402
from selenium.webdriver.chrome.service import Service  # noqa: E402


# ---------------------------------------------------------------- the server


class _QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, ".wasm": "application/wasm"}

    def log_message(self, *args):
        pass


@contextlib.contextmanager
def serve(folder):
    """The folder on http://127.0.0.1:PORT/, PORT a free one; yields the base URL."""
    handler = functools.partial(_QuietHandler, directory=folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        yield f"http://127.0.0.1:{server.server_address[1]}/"
    finally:
        server.shutdown()
        server.server_close()


# ---------------------------------------------------------------- the browser

FLAGS = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
         "--disable-component-update", "--disable-sync", "--force-color-profile=srgb", "--hide-scrollbars"]

# Recorded for the tests by a script that runs before the page's own: every
# frame the page puts on the canvas, whether it was all black.
FRAME_RECORDER = """
window.__frames = [];
const put = CanvasRenderingContext2D.prototype.putImageData;
CanvasRenderingContext2D.prototype.putImageData = function (image, x, y) {
  const d = image.data;
  let black = true;
  for (let i = 0; i < d.length; i += 4) if (d[i] | d[i + 1] | d[i + 2]) { black = false; break; }
  window.__frames.push({width: image.width, height: image.height, black});
  return put.apply(this, arguments);
};
"""


class Browser:
    """One headless chromium; `extra` flags are added to the usual ones."""

    def __init__(self, *extra, width=1280, height=960):
        self.profile = tempfile.TemporaryDirectory(prefix="zirlep3-chromium-")
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for flag in FLAGS + [f"--user-data-dir={self.profile.name}", f"--window-size={width},{height}", *extra]:
            options.add_argument(flag)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        self.driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        self.driver.set_script_timeout(20)
        self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": FRAME_RECORDER})
        self.console = []

    def close(self):
        with contextlib.suppress(Exception):
            self.driver.quit()
        self.profile.cleanup()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def viewport(self, width, height):
        """Sets the viewport to width x height CSS pixels, keeping the device
        scale factor the browser was started with, and checks what it got."""
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                    {"width": width, "height": height, "deviceScaleFactor": 0, "mobile": False})
        got = self.driver.execute_script("return [innerWidth, innerHeight]")
        h.check(got == [width, height], f"the viewport is {got[0]}x{got[1]}, not {width}x{height}")

    def ratio(self):
        return self.driver.execute_script("return devicePixelRatio")

    def open(self, url):
        self.collect_console()
        self.driver.get(url)

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def wait(self, condition, what, timeout=20):
        """Polls a JavaScript expression until it is true."""
        deadline = time.monotonic() + timeout
        while not self.js(f"return !!({condition})"):
            h.check(time.monotonic() < deadline, f"timed out waiting for {what}")
            time.sleep(0.02)

    def wait_for_picture(self):
        self.wait("performance.getEntriesByName('zirlep3-picture').length", "the first picture")

    def wait_for_end(self):
        self.wait("!document.getElementById('note') || !document.getElementById('note').hidden", "the end of the run")
        return self.js("return document.body.textContent.trim()")

    def screenshot(self):
        """The viewport in device pixels: its width and RGB rows."""
        return decode_png(self.driver.get_screenshot_as_png())

    def expect_screen(self, expected, folder, name, timeout=10):
        """Takes screenshots until one shows `expected`; the timeout only keeps
        a broken page from hanging the test."""
        deadline = time.monotonic() + timeout
        while True:
            problem = compare(*self.screenshot(), expected, folder, name)
            if problem is None:
                return
            h.check(time.monotonic() < deadline, problem)
            time.sleep(0.1)

    def collect_console(self):
        for entry in self.driver.get_log("browser"):
            self.console.append(entry)

    def console_problems(self):
        """Errors and warnings the page wrote to the console."""
        self.collect_console()
        return [e for e in self.console if e.get("level") in ("SEVERE", "WARNING")]


def decode_png(data):
    """A screenshot as its width and RGB rows."""
    image = Image.open(io.BytesIO(data)).convert("RGB")
    width, height = image.size
    raw = image.tobytes()
    stride = width * 3
    return width, [raw[y * stride:(y + 1) * stride] for y in range(height)]


def rgb_rows(picture):
    return [b"".join(bytes(PALETTE[i]) if i < 16 else b"\xff\x00\xff" for i in row) for row in picture.rows]


def compare(shot_width, shot_rows, expected, folder, name):
    """Fails unless the screenshot shows exactly `expected`; then the screenshot,
    the expected picture and their difference are saved for a person to look at."""
    if shot_width == expected.width and shot_rows == rgb_rows(expected):
        return None
    actual = from_rgb(Image.frombytes("RGB", (shot_width, len(shot_rows)), b"".join(shot_rows)))
    base = h.save_comparison(folder, name, actual, expected)
    return f"{name}: {h.differences(actual, expected)}; see {base}.*.png"
