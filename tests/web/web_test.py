#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The browser version in Debian's chromium, headless: the page shows exactly
the picture that --output writes, scaled by the largest whole number in device
pixels and centred; the query is checked as the command line is; the keyboard
is the console; a browser without WebAssembly or canvas gets the two lines of
a failed start. Usage: web_test.py SITE_FOLDER PROGRAM (the native build, for
the expected pictures and messages)."""

import os
import shutil
import subprocess
import sys
import tempfile
import time

import browser as b
from browser import h
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

DATE = "1991-03-05"
ENDED_0 = "The run ended with status 0. Click to run again."
ENDED_255 = "The run ended with status 255. Click to run again."


class Context:
    def __init__(self, site, program):
        self.site, self.program = site, program
        self.folder = h.output_folder("web")
        self.pictures = {}

    def picture(self, *options):
        """The picture --output writes with these options (made once)."""
        if options not in self.pictures:
            name = "-".join(o.strip("-") for o in options) or "default"
            self.pictures[options] = h.expected_png(self.program, self.folder, name, *options)
        return self.pictures[options]

    def message(self, *options):
        """What the command line says about these options (it refuses them)."""
        result = subprocess.run([self.program, *options], capture_output=True, timeout=30,
                                stdin=subprocess.DEVNULL)
        h.check(result.returncode == 2, f"{options}: the command line did not refuse them")
        return result.stderr.decode().rstrip("\n")


def show(br, ctx, name, query, width, height, expected):
    """Opens the page with `query` at a width x height viewport and expects `expected`."""
    br.viewport(width, height)
    br.open(br.base + "?" + query)
    br.wait_for_picture()
    br.expect_screen(expected, ctx.folder, name)


def last_frame_black(br):
    return br.js("return window.__frames.length ? window.__frames[window.__frames.length - 1].black : null")


# ---------------------------------------------------------------- the cases


def pictures_at_scale_one_and_two(br, ctx):
    vga = ctx.picture("--date", DATE)
    expected, _ = h.on_screen(vga, 1280, 960, 480)
    show(br, ctx, "vga-1280x960", f"date={DATE}", 1280, 960, expected)
    rendering = br.js("return getComputedStyle(document.getElementById('screen')).imageRendering")
    h.check(rendering == "pixelated", f"the canvas is shown with image-rendering {rendering!r}")
    # A resize lays the picture out again: scale 1, centred.
    br.viewport(1366, 768)
    expected, place = h.on_screen(vga, 1366, 768, 480)
    h.check(place == (363, 144, 1), f"unexpected placement {place}")
    br.expect_screen(expected, ctx.folder, "vga-1366x768")
    # So does a change of the device pixel ratio.
    br.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                              {"width": 800, "height": 600, "deviceScaleFactor": 2, "mobile": False})
    h.check(br.ratio() == 2, "the device pixel ratio was not changed")
    expected, _ = h.on_screen(vga, 1600, 1200, 480)
    br.expect_screen(expected, ctx.folder, "vga-800x600-ratio-2")

    ega = ctx.picture("--date", DATE, "--adapter", "ega")
    expected, _ = h.on_screen(ega, 1280, 960, 480)
    show(br, ctx, "ega-1280x960", f"adapter=ega&date={DATE}", 1280, 960, expected)


def native_and_shrunk(br, ctx, glyphs):
    native = ctx.picture("--date", DATE, "--size", "1366x768")
    show(br, ctx, "native-1366x768", f"size=native&date={DATE}", 1366, 768, native)
    big = ctx.picture("--date", DATE, "--size", "1600x1200")
    show(br, ctx, "shrunk-1600x1200", f"size=1600x1200&date={DATE}", 1366, 768, h.placed(big, 1366, 768))
    # The echo of a key on a shrunk picture: only its rows are put again, shrunk as the rest.
    br.driver.find_element("tag name", "body").send_keys("Hi!")
    br.expect_screen(h.placed(h.with_text(big, "Hi!", glyphs), 1366, 768), ctx.folder, "shrunk-typed")


def query(br, ctx):
    # Without a date, the browser's local date: the program's own on this machine.
    today, _ = h.on_screen(ctx.picture(), 1280, 960, 480)
    show(br, ctx, "today", "", 1280, 960, today)
    other = ctx.picture("--date", "2024-02-29")
    expected, _ = h.on_screen(other, 1280, 960, 480)
    show(br, ctx, "date-2024-02-29", "date=2024-02-29", 1280, 960, expected)
    bad = [
        ("date=1991-02-30", ["--date=1991-02-30"]),
        ("date=5.3.1991", ["--date=5.3.1991"]),
        ("date=", ["--date="]),
        ("adapter=cga", ["--adapter=cga"]),
        ("size=0x480", ["--size=0x480"]),
        ("size=640x", ["--size=640x"]),
        ("size=native&adapter=ega", ["--size=native", "--adapter=ega"]),
        ("date=1991-03-05&date=1991-03-06", ["--date=1991-03-05", "--date=1991-03-06"]),
    ]
    for text, options in bad:
        br.open(br.base + "?" + text)
        got = br.wait_for_end()
        want = ctx.message(*options)
        h.check(got == want, f"?{text}: the page shows {got!r}, the command line says {want!r}")
        h.check(br.js("return document.querySelectorAll('canvas').length") == 0, f"?{text}: a canvas is left")
    br.open(br.base + "?output=x.png")
    got = br.wait_for_end()
    h.check(got == "zirlep3: 'output' is not a query option; the page takes date, adapter and size",
            f"?output: the page shows {got!r}")


def console(br, ctx, glyphs):
    vga = ctx.picture("--date", DATE)
    br.viewport(1280, 960)
    br.open(br.base + f"?date={DATE}")
    br.wait_for_picture()
    body = br.driver.find_element("tag name", "body")
    body.send_keys("Hello, World")
    body.send_keys(Keys.BACKSPACE, Keys.BACKSPACE)
    expected, _ = h.on_screen(h.with_text(vga, "Hello, Wor", glyphs), 1280, 960, 480)
    br.expect_screen(expected, ctx.folder, "typed")

    # A click toggles full screen; there the pointer is hidden.
    body.click()
    br.wait("document.fullscreenElement", "full screen")
    cursor = br.js("return getComputedStyle(document.getElementById('screen')).cursor")
    h.check(cursor == "none", f"the pointer in full screen is {cursor!r}")
    body.click()
    br.wait("!document.fullscreenElement", "full screen to be left on a second click")
    body.click()
    br.wait("document.fullscreenElement", "full screen again")
    br.expect_screen(expected, ctx.folder, "typed-full-screen")

    # Enter alone: status 0, no ClearDevice, full screen left, a black canvas under the line.
    body.send_keys(Keys.ENTER)
    h.check(br.wait_for_end() == ENDED_0, f"the page shows {br.js('return document.body.textContent')!r}")
    h.check(last_frame_black(br) is False, "the picture was cleared although no key followed Enter")
    br.wait("!document.fullscreenElement", "full screen to be left")
    width, rows = br.screenshot()
    h.check(all(not any(r) for r in rows[:800]), "the canvas is not black after the run")

    # A click runs it again; a key right after Enter, before the next frame, clears the picture.
    frames = br.js("return window.__frames.length")
    body.click()
    br.wait(f"window.__frames.length > {frames}", "the second run's picture")
    expected, _ = h.on_screen(vga, 1280, 960, 480)
    br.expect_screen(expected, ctx.folder, "second-run")
    br.js("""for (const key of ['Enter', 'x'])
               dispatchEvent(new KeyboardEvent('keydown', {key, bubbles: true}));""")
    h.check(br.wait_for_end() == ENDED_0, "Enter and a key did not end the run with status 0")
    h.check(last_frame_black(br) is True, "a key right after Enter did not clear the picture")

    # Ctrl+Pause: status 255 at once, nothing cleared.
    body.click()
    br.wait("document.getElementById('note').hidden", "the third run")
    br.wait_for_picture()
    time.sleep(0.1)
    ActionChains(br.driver).key_down(Keys.CONTROL).send_keys(Keys.PAUSE).key_up(Keys.CONTROL).perform()
    h.check(br.wait_for_end() == ENDED_255, "Ctrl+Pause did not end the run with status 255")
    h.check(last_frame_black(br) is False, "Ctrl+Pause cleared the picture")


def canvas_fails(br, ctx):
    """A browser that gives the page no canvas."""
    script = br.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument",
                                       {"source": "HTMLCanvasElement.prototype.getContext = () => null;"})
    try:
        br.open(br.base + f"?date={DATE}")
        br.wait("document.querySelector('pre')", "the error lines")
        check_two_lines(br, "without a canvas")
    finally:
        br.driver.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument", {"identifier": script["identifier"]})


def check_two_lines(br, how):
    text = br.js("return document.body.textContent")
    h.check(text == "Graphics error : \nProgram Aborted ...", f"{how}: the page shows {text!r}")


def check_console(br, how):
    problems = br.console_problems()
    h.check(not problems, f"{how}: the console holds {problems}")


# ---------------------------------------------------------------- sessions


def test():
    site, program = sys.argv[1], sys.argv[2]
    ctx = Context(site, program)
    glyphs = h.font()
    with b.serve(site) as base:
        with b.Browser() as br:
            br.base = base
            pictures_at_scale_one_and_two(br, ctx)
            native_and_shrunk(br, ctx, glyphs)
            query(br, ctx)
            console(br, ctx, glyphs)
            canvas_fails(br, ctx)
            check_console(br, "device scale factor 1")

        # A device scale factor of 2 from the command line, as on a high-density screen.
        with b.Browser("--force-device-scale-factor=2", width=800, height=600) as br:
            br.base = base
            br.viewport(800, 600)
            h.check(br.ratio() == 2, f"the device pixel ratio is {br.ratio()}, not 2")
            expected, _ = h.on_screen(ctx.picture("--date", DATE), 1600, 1200, 480)
            show(br, ctx, "vga-800x600-scale-factor-2", f"date={DATE}", 800, 600, expected)
            native = ctx.picture("--date", DATE, "--size", "1600x1200")
            show(br, ctx, "native-800x600-scale-factor-2", f"size=native&date={DATE}", 800, 600, native)
            check_console(br, "device scale factor 2")

        # A browser without WebAssembly, and a module that does not compile.
        with b.Browser() as br:
            br.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument",
                                      {"source": "delete globalThis.WebAssembly;"})
            br.open(base + f"?date={DATE}")
            br.wait("document.querySelector('pre')", "the error lines")
            check_two_lines(br, "without WebAssembly")
    with tempfile.TemporaryDirectory() as broken:
        for name in os.listdir(site):
            shutil.copy(os.path.join(site, name), broken)
        with open(os.path.join(broken, "zirlep3-core.wasm"), "r+b") as f:
            f.truncate(100)
        with b.serve(broken) as base, b.Browser() as br:
            br.open(base + f"?date={DATE}")
            br.wait("document.querySelector('pre')", "the error lines")
            check_two_lines(br, "with a broken module")

if __name__ == "__main__":
    for tool in ("/usr/bin/chromium", "/usr/bin/chromedriver"):
        if not os.path.exists(tool):
            print(f"FAIL: {tool} is not installed (scripts/test installs it)")
            sys.exit(1)
    h.main(test, needs_x=False)
