#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The Windows build under Wine on Xvfb, beside the program built for this
machine: the layers' unit tests, the pictures and files it writes (byte for
byte those of the native program), the command line's refusals, and the
picture on screen with its keys.

    wine_test.py ZIRLEP3.EXE NATIVE_PROGRAM [UNIT_TESTS.EXE]

Every run makes a fresh WINEPREFIX of its own. The last line is
"N passed, M failed"."""

import concurrent.futures
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "cli"))

from zirtest import screen as h  # noqa: E402
from zirtest.cases import Failure, Failures  # noqa: E402
from zirtest.pictures import read_indexed_png  # noqa: E402

import bad_command_lines  # noqa: E402

DATE = ("--date", "1991-03-05")
TIMEOUT = 120


class Wine:
    """Debian's Wine with a prefix of its own, quiet, on one X server."""

    def __init__(self, exe, prefix, display=None):
        self.exe = exe
        self.env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        # Wine hands the arguments over in the locale's encoding: UTF-8, so
        # that every character reaches the program as Windows would pass it.
        self.env.update(WINEPREFIX=prefix, WINEDEBUG="-all", WINEARCH="win64", WINEDLLOVERRIDES="mscoree,mshtml=",
                        LC_ALL="C.UTF-8")
        # A session's runtime folder, which Wine 10 asks for and says so on
        # standard error where there is none (a chroot, CI).
        if not os.path.isdir(self.env.get("XDG_RUNTIME_DIR", "")):
            runtime = os.path.join(prefix, "runtime")
            os.makedirs(runtime, mode=0o700, exist_ok=True)
            self.env["XDG_RUNTIME_DIR"] = runtime
        if display:
            self.env["DISPLAY"] = display

    def command(self, *args):
        return ["wine", self.exe, *args]

    def run(self, *args, cwd=None, stdout=subprocess.PIPE, **kwargs):
        return subprocess.run(self.command(*args), cwd=cwd, env=self.env, stdin=subprocess.DEVNULL, stdout=stdout,
                              stderr=subprocess.PIPE, timeout=TIMEOUT, **kwargs)


def native_png(program, folder, name, *options):
    path = os.path.join(folder, name + ".png")
    result = subprocess.run([program, "--output", path, *options], capture_output=True, timeout=TIMEOUT)
    if result.returncode != 0:
        raise Failure(f"the native program failed: {result.stderr.decode()}")
    with open(path, "rb") as f:
        return f.read()


def rgb_pixels(path):
    """The picture's colours, pixel by pixel, whatever form its PNG takes."""
    from PIL import Image
    with Image.open(path) as image:
        return list(image.convert("RGB").getdata())


def read(path):
    with open(path, "rb") as f:
        return f.read()


def lines_of(result):
    return result.stderr.decode(errors="replace").splitlines()


# The pictures the native suite writes and compares.
OUTPUT_CASES = [
    ("vga", ("--date", "1991-03-05")),
    ("ega", ("--adapter", "ega", "--date", "1991-03-05")),
    ("1024x768", ("--size", "1024x768", "--date", "2026-12-31")),
    ("1920x1080", ("--size", "1920x1080", "--date", "2000-02-29")),
    ("3x2", ("--size", "3x2", "--date", "1991-03-05")),
    ("1024x600", ("--size", "1024x600", "--date", "1991-03-05")),
]
GOLDEN = {"vga": "pattern_vga_1991-03-05.png", "ega": "pattern_ega_1991-03-05.png",
          "1024x600": "pattern_1024x600_1991-03-05.png"}


# The DLLs every Windows has; the .exe may import nothing else.
SYSTEM_DLLS = {"KERNEL32.dll", "USER32.dll", "GDI32.dll", "msvcrt.dll"}


def check_exe(exe, native, failures):
    """One self-contained file with its version and icon, and the zip beside it."""
    dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", exe], capture_output=True, text=True).stdout
    dlls = set(re.findall(r"DLL Name: (\S+)", dump))
    failures.check("the .exe imports only Windows' own DLLs",
                   [] if dlls and dlls <= SYSTEM_DLLS else [f"imports {sorted(dlls)}"])
    rc = subprocess.run(["x86_64-w64-mingw32-windres", "-i", exe, "-O", "rc"], capture_output=True,
                        text=True).stdout
    version = subprocess.run([native, "--version"], capture_output=True, text=True).stdout.split()[1]
    problems = [] if f'VALUE "FileVersion", "{version}"' in rc else [f"no FileVersion {version}"]
    problems += [] if re.search(r"RT_GROUP_ICON \*/\s*BEGIN\s*0, 1, 6,", rc) else ["no icon of six sizes"]
    problems += [] if "PerMonitorV2" in rc else ["no per-monitor DPI awareness in the manifest"]
    failures.check("the .exe's version, icon and manifest", problems)

    # The icon is the program's own picture: at 256 x 256 the PNG itself, at
    # the small sizes the same pixels.
    problems = []
    with tempfile.TemporaryDirectory(prefix="zirlep3-icon-") as folder:
        icon = os.path.join(folder, "icon.ico")
        subprocess.run(["wrestool", "-x", "--type=group_icon", "-o", icon, exe], check=True, capture_output=True)
        subprocess.run(["icotool", "-x", "-o", folder, icon], check=True, capture_output=True)
        for side in (16, 24, 32, 48, 64, 256):
            native_png(native, folder, f"drawn-{side}", "--size", f"{side}x{side}", *DATE)
            found = [n for n in os.listdir(folder) if re.search(rf"_{side}x{side}x\d+\.png$", n)]
            if len(found) != 1:
                problems.append(f"no {side} x {side} image in the icon: {sorted(os.listdir(folder))}")
                continue
            mine = rgb_pixels(os.path.join(folder, found[0]))
            if mine != rgb_pixels(os.path.join(folder, f"drawn-{side}.png")):
                problems.append(f"the {side} x {side} image is not the program's picture")
        if not problems and read(os.path.join(folder, [n for n in os.listdir(folder) if "_256x256x" in n][0])) \
                != native_png(native, folder, "drawn-256", "--size", "256x256", *DATE):
            problems.append("the 256 x 256 image is not the program's PNG byte for byte")
    failures.check("the .exe's icon is the program's picture", problems)
    archive = os.path.join(os.path.dirname(exe), f"zirlep3-{version}-windows-x86_64.zip")
    problems = []
    try:
        import zipfile
        with zipfile.ZipFile(archive) as z:
            names = sorted(z.namelist())
            if names != ["LICENSE.txt", "README.txt", "zirlep3.exe"]:
                problems.append(f"the zip holds {names}")
            elif z.read("zirlep3.exe") != read(exe):
                problems.append("the zip's .exe is not the one built")
            for text in ("LICENSE.txt", "README.txt"):
                body = z.read(text) if text in names else b""
                if body.count(b"\n") != body.count(b"\r\n") or not body:
                    problems.append(f"{text} is not in Windows' line ends")
    except OSError as e:
        problems.append(str(e))
    failures.check("the zip", problems)


def check_output(wine, native, failures):
    data = os.path.join(HERE, "..", "data")
    with tempfile.TemporaryDirectory(prefix="zirlep3-wine-") as folder:
        for name, options in OUTPUT_CASES:
            want = native_png(native, folder, "native-" + name, *options)
            result = wine.run("--output", name + ".png", *options, cwd=folder)
            problems = [] if result.returncode == 0 else [f"status {result.returncode}: {lines_of(result)}"]
            got = read(os.path.join(folder, name + ".png")) if not problems else b""
            if not problems and got != want:
                problems.append("the file differs from the native program's")
            if not problems and name in GOLDEN:
                golden = read_indexed_png(os.path.join(data, GOLDEN[name]))
                mine = read_indexed_png(os.path.join(folder, name + ".png"))
                if golden.rows != mine.rows:
                    problems.append(f"the picture differs from {GOLDEN[name]}")
            failures.check(f"--output {name}", problems)

        want = native_png(native, folder, "native-stdout", *DATE)
        result = wine.run("--output", "-", *DATE, cwd=folder)
        failures.check("--output - is the file's bytes, in binary mode",
                       [] if result.returncode == 0 and result.stdout == want else
                       [f"status {result.returncode}, {len(result.stdout)} bytes, want {len(want)}"])

        # A name outside any code page, in UTF-8 on the command line as everywhere.
        name = "Bildschirm-äöü-テスト-\u0394.png"
        result = wine.run("--output", name, *DATE, cwd=folder)
        path = os.path.join(folder, name)
        failures.check("a non-ASCII output name", [] if result.returncode == 0 and os.path.exists(path)
                       and read(path) == want else [f"status {result.returncode}: {lines_of(result)}, "
                                                    f"files: {os.listdir(folder)}"])

        # Replaced whole, nothing left beside it.
        target = os.path.join(folder, "again.png")
        with open(target, "wb") as f:
            f.write(b"old content")
        result = wine.run("--output", "again.png", *DATE, cwd=folder)
        left = [n for n in os.listdir(folder) if n.startswith(".")]
        failures.check("an old file replaced", [] if result.returncode == 0 and read(target) == want and not left
                       else [f"status {result.returncode}: {lines_of(result)}; left {left}"])

        # A read-only file is refused and stays as it was.
        locked = os.path.join(folder, "locked.png")
        with open(locked, "wb") as f:
            f.write(b"keep")
        os.chmod(locked, 0o444)
        result = wine.run("--output", "locked.png", *DATE, cwd=folder)
        problems = [] if result.returncode == 1 else [f"status {result.returncode}, want 1"]
        if read(locked) != b"keep":
            problems.append("the read-only file was changed")
        if len(lines_of(result)) != 1 or "Permission denied" not in result.stderr.decode():
            problems.append(f"stderr {lines_of(result)}, want one line saying Permission denied")
        failures.check("a read-only file refused", problems)
        os.chmod(locked, 0o644)

        # A device is written as a stream.
        result = wine.run("--output", "NUL", *DATE, cwd=folder)
        failures.check("--output NUL", [] if result.returncode == 0 and not result.stderr else
                       [f"status {result.returncode}: {lines_of(result)}"])

        # A folder that is not there: one line, nothing made.
        before = sorted(os.listdir(folder))
        result = wine.run("--output", "missing\\x.png", *DATE, cwd=folder)
        problems = [] if result.returncode == 1 else [f"status {result.returncode}, want 1"]
        problems += [] if len(lines_of(result)) == 1 and "No such file or directory" in result.stderr.decode() \
            else [f"stderr {lines_of(result)}"]
        problems += [] if sorted(os.listdir(folder)) == before else ["files were left behind"]
        failures.check("--output into a missing folder", problems)


def check_output_to_console(wine, failures):
    """A PNG is never written to a console (Wine makes a terminal one)."""
    status, output = bad_command_lines.to_terminal(wine.command()[0], wine.command()[1:] + ["--output", "-"],
                                                   tempfile.gettempdir(), env=wine.env)
    text = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", output).decode(errors="replace")
    problems = [] if status == 2 else [f"status {status}, want 2"]
    if b"\x89PNG" in output or "terminal" not in text:
        problems.append(f"the console shows {text[:200]!r}")
    failures.check("--output - to a console", problems)


def check_break_during_output(wine, failures):
    """Ctrl+C in the console (Wine turns SIGINT into it) ends a large --output run
    with 255 and leaves no temporary."""
    with tempfile.TemporaryDirectory(prefix="zirlep3-wine-") as folder:
        process = subprocess.Popen(wine.command("--output", "big.png", "--size", "16384x16384", *DATE), cwd=folder,
                                   env=wine.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        # The temporary shows that the picture is being written: the break comes
        # in the middle of the file.
        h.wait_until(lambda: any(n.startswith(".zirlep3-") for n in os.listdir(folder)) or process.poll() is not None,
                     "the temporary file appearing", timeout=TIMEOUT)
        process.send_signal(signal.SIGINT)
        _, err = process.communicate(timeout=TIMEOUT)
        problems = [] if process.returncode == 255 else [f"status {process.returncode}, want 255"]
        if os.listdir(folder):
            problems.append(f"left behind: {os.listdir(folder)}")
        if b"interrupted" not in err:
            problems.append(f"stderr {err.decode(errors='replace')!r}")
        failures.check("a break during --output", problems)


def check_command_line(wine, native, args, words):
    with tempfile.TemporaryDirectory(prefix="zirlep3-wine-") as cwd:
        result = wine.run(*args, cwd=cwd)
        problems = [] if result.returncode == 2 else [f"status {result.returncode}, want 2"]
        # The same line as the native program's, byte for byte, line ends aside.
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        linux = subprocess.run([native, *args], cwd=cwd, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                               timeout=TIMEOUT)
        if result.stderr.replace(b"\r\n", b"\n") != linux.stderr:
            problems.append(f"stderr {result.stderr!r}, the native program's {linux.stderr!r}")
        lines = lines_of(result)
        if len(lines) != 1 or not lines[0].startswith("zirlep3: ") or not lines[0].endswith("(see --help)"):
            problems.append(f"stderr {lines!r}, want one line")
        problems += [f"does not name {w!r}: {lines!r}" for w in words if w not in "\n".join(lines)]
        if result.stdout:
            problems.append(f"stdout: {result.stdout[:80]!r}")
        if os.listdir(cwd):
            problems.append(f"files left behind: {os.listdir(cwd)}")
        return problems


# Arguments beyond any code page reach the program as UTF-8 (wmain's UTF-16,
# surrogate pairs included) and come back in its line unchanged.
UNICODE_CASES = [
    (["--date", "1991-03-05-äテ😀", "-o", "a.png"], ["'1991-03-05-äテ😀'"]),
    (["--adapter", "Δ", "-o", "a.png"], ["--adapter: 'Δ' is not vga or ega"]),
]


def check_command_lines(wine, native, failures):
    cases = bad_command_lines.CASES + UNICODE_CASES
    # Each case is a process of its own; several at once share the one wineserver.
    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        results = pool.map(lambda case: check_command_line(wine, native, *case), cases)
        for (args, _), problems in zip(cases, results):
            failures.check("command line " + " ".join(repr(a) for a in args), problems)


def check_no_display(wine, failures):
    """Without an X server Wine has no desktop to show a window on: the run's two
    lines, the reason with --verbose, status 1, as on Linux."""
    for options, lines_wanted in [((), 2), (("--verbose",), 3)]:
        env = {k: v for k, v in wine.env.items() if k != "DISPLAY"}
        result = subprocess.run(wine.command(*options, *DATE), env=env, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=TIMEOUT)
        lines = lines_of(result)
        problems = [] if result.returncode == 1 else [f"status {result.returncode}, want 1"]
        if lines[:2] != ["Graphics error : ", "Program Aborted ..."] or len(lines) != lines_wanted:
            problems.append(f"stderr {lines!r}")
        if lines_wanted == 3 and len(lines) == 3 and not lines[2].startswith("zirlep3: "):
            problems.append(f"the reason is not the program's line: {lines[2]!r}")
        failures.check("no display " + " ".join(options), problems)
        # Wine's desktop without a display must be gone before a run that has one.
        subprocess.run(["wineserver", "-w"], env=env, timeout=TIMEOUT)


def check_screen(wine, native, failures):
    folder = h.output_folder("wine")
    glyphs = h.font()
    vga = read_indexed_png_from(native, folder, "vga", *DATE)
    ega = read_indexed_png_from(native, folder, "ega", "--adapter", "ega", *DATE)
    width, height = 1024, 768
    with h.xvfb(width, height) as display, h.window_manager(display):
        wine.env["DISPLAY"] = display

        def run(*options):
            return h.Run("wine", display, wine.exe, *options, env=dict(wine.env))

        def case(name, options, expected, keys, want_status, region=None):
            problems = []
            try:
                with run(*options) as r:
                    h.wait_for_screen(display, folder, expected, name, region)
                    keys(r)
                    status = r.process.wait(timeout=TIMEOUT)
                    r.status = status
                    if status != want_status:
                        problems.append(f"status {status}, want {want_status}: {r.process.stderr.read()!r}")
            except Failure as e:
                problems.append(str(e))
            failures.check("screen " + name, problems)

        full_vga, _ = h.on_screen(vga, width, height, 480)
        full_ega, _ = h.on_screen(ega, width, height, 480)
        case("vga full screen, Enter", DATE, full_vga, lambda r: r.keys("Return"), 0)
        case("ega full screen, Escape", ("--adapter", "ega", *DATE), full_ega, lambda r: r.keys("Escape"), 0)
        case("Ctrl+Break", DATE, full_vga, lambda r: r.keys("ctrl+Pause"), 255)
        case("Ctrl+C", DATE, full_vga, lambda r: r.keys("ctrl+c"), 255)
        native_pic = read_indexed_png_from(native, folder, "native", "--size", f"{width}x{height}", *DATE)
        case("--size native", ("--size", "native", *DATE), native_pic, lambda r: r.keys("Return"), 0)
        case("--mode listed", ("--mode", f"{width}x{height}", *DATE), native_pic, lambda r: r.keys("Return"), 0)

        # The echo over the picture.
        typed = "Hello, Wine"
        echoed = h.with_text(vga, typed, glyphs)
        problems = []
        try:
            with run(*DATE) as r:
                h.wait_for_screen(display, folder, full_vga, "echo-before")
                r.type(typed + "!?")
                r.keys("BackSpace", "BackSpace")
                h.wait_for_screen(display, folder, h.on_screen(echoed, width, height, 480)[0], "echo")
                r.keys("Return")
                r.status = r.process.wait(timeout=TIMEOUT)
                if r.status != 0:
                    problems.append(f"status {r.status}")
        except Failure as e:
            problems.append(str(e))
        failures.check("screen typed echo", problems)

        # A window: its inside is the picture at scale 1; closing it ends the run with 0.
        problems = []
        try:
            with run("--window", *DATE) as r:
                window = h.window_id(display)
                x, y, w, hh = h.window_geometry(display, window)
                if (w, hh) != (640, 480):
                    problems.append(f"the window's inside is {w}x{hh}, not 640x480")
                else:
                    h.wait_for_screen(display, folder, vga, "window", (x, y, w, hh))
                    # Resized smaller than the picture, the window shows it shrunk in
                    # its shape, centred, as the shared code places it.
                    h.tool(display, "xdotool", "windowsize", "--sync", str(window), "500", "300")
                    x, y, w, hh = h.window_geometry(display, window)
                    if (w, hh) != (500, 300):
                        problems.append(f"the window was resized to {w}x{hh}, not 500x300")
                    else:
                        h.wait_for_screen(display, folder, h.placed(vga, 500, 300), "window-shrunk", (x, y, w, hh))
                h.close_window(display, window)
                r.status = r.process.wait(timeout=TIMEOUT)
                if r.status != 0:
                    problems.append(f"status {r.status} after closing the window")
        except Failure as e:
            problems.append(str(e))
        failures.check("screen --window, resized, closed", problems)

        # The console's Ctrl+C (Wine makes SIGINT one) during the wait for a key.
        problems = []
        try:
            with run(*DATE) as r:
                h.wait_for_screen(display, folder, full_vga, "console-break")
                r.process.send_signal(signal.SIGINT)
                r.status = r.process.wait(timeout=TIMEOUT)
                if r.status != 255:
                    problems.append(f"status {r.status}, want 255")
        except Failure as e:
            problems.append(str(e))
        failures.check("screen Ctrl+C in the console", problems)

        # Refusals that need the screen.
        for name, options, words in [
            ("--display beyond the monitors", ("--display", "2"), ["--display 2", "no such monitor (1 connected)"]),
            ("--mode not listed", ("--mode", "1234x567"), ["--mode 1234x567", "does not list it"]),
            ("--screen console", ("--screen", "console"), ["--screen console", "Linux"]),
        ]:
            result = wine.run(*options)
            lines = lines_of(result)
            problems = [] if result.returncode == 2 else [f"status {result.returncode}, want 2"]
            if len(lines) != 1 or any(w not in lines[0] for w in words):
                problems.append(f"stderr {lines!r}")
            failures.check("screen " + name, problems)

        result = wine.run("--list-displays")
        out = result.stdout.decode(errors="replace").splitlines()
        failures.check("--list-displays", [] if result.returncode == 0 and len(out) == 1 and
                       re.fullmatch(rf"1  .+  {width}x{height}( @ \d+ Hz)? at 0,0", out[0]) else
                       [f"status {result.returncode}, {out!r}"])


def read_indexed_png_from(native, folder, name, *options):
    return h.expected_png(native, folder, name, *options)


def run_unit_tests(wine, tests_exe, failures):
    result = subprocess.run(["wine", tests_exe, "--gtest_brief=1"], env=wine.env, stdin=subprocess.DEVNULL,
                            capture_output=True, timeout=600, cwd=os.path.dirname(tests_exe))
    out = result.stdout.decode(errors="replace")
    passed = re.search(r"^\[  PASSED  \] (\d+) test", out, re.M)
    failed = re.search(r"^\[  FAILED  \] (\d+) test", out, re.M)
    failures.passed += int(passed.group(1)) if passed else 0
    if failed or result.returncode != 0 or not passed:
        failures.check("unit tests under Wine", [out[-3000:] + result.stderr.decode(errors="replace")[-1000:]])
    else:
        print(f"ok   {passed.group(1)} unit tests under Wine", flush=True)


def main():
    exe, native = sys.argv[1], os.path.abspath(sys.argv[2])
    tests_exe = sys.argv[3] if len(sys.argv) > 3 else None
    failures = Failures()
    prefix = tempfile.mkdtemp(prefix="zirlep3-wineprefix-")
    try:
        wine = Wine(os.path.abspath(exe), prefix)
        # The prefix is made by Wine's first start.
        subprocess.run(["wine", "cmd", "/c", "exit"], env=wine.env, stdin=subprocess.DEVNULL, capture_output=True,
                       timeout=300)
        check_exe(os.path.abspath(exe), native, failures)
        if tests_exe:
            run_unit_tests(wine, os.path.abspath(tests_exe), failures)
        check_output(wine, native, failures)
        check_output_to_console(wine, failures)
        check_break_during_output(wine, failures)
        check_command_lines(wine, native, failures)
        check_no_display(wine, failures)
        check_screen(wine, native, failures)
    except Failure as e:
        failures.check("the suite", [str(e)])
    finally:
        subprocess.run(["wineserver", "-k"], env={**os.environ, "WINEPREFIX": prefix}, capture_output=True)
        shutil.rmtree(prefix, ignore_errors=True)
    failures.finish()


if __name__ == "__main__":
    main()
