# SPDX-License-Identifier: MIT
"""The boot image (scripts/build-image) in QEMU, as a PC would boot it.

    image_test.py BUILD_IMAGE_DIR PROGRAM [CASE...]

Each case boots build-image/zirlep3.iso on its own machine (SeaBIOS or OVMF,
with Secure Boot on or off; from a CD or a USB stick; with one display
device or none), picks a menu entry, waits until the QMP screendump shows the
program's own picture (what PROGRAM --output writes, placed as the console
places it) with the date of the machine's clock, presses Enter and waits for
QEMU to end as the guest powers off. Cases run side by side, as many as there
are cores. TCG unless kvm_intel or kvm_amd is loaded.
"""

import concurrent.futures
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "support"))

from PIL import Image  # noqa: E402
from zirtest import cases, expected as pictured, pictures, processes  # noqa: E402

QEMU = "qemu-system-x86_64"
OVMF = "/usr/share/OVMF"
# The machine's clock, and so the picture's date (a q35 machine reads a 19xx
# clock as 20xx, so it is past 2000).
CLOCK = "2026-03-05T12:00:00"
DATE = "2026-03-05"
# A case under TCG on a busy machine boots in about a minute; past this it is not coming.
TIMEOUT = 420

# What the menu's first entry gives the kernel (image/grub.cfg).
DIRECT_COMMAND_LINE = "quiet loglevel=3 console=tty0 console=ttyS0,115200 vt.global_cursor_default=0 zirlep3=vga"

GRAPHICS_ERROR = ["Graphics error : ", "Program Aborted ..."]


def accelerator():
    if any(os.path.exists(f"/sys/module/{m}") for m in ("kvm_intel", "kvm_amd")) and os.access("/dev/kvm", os.W_OK):
        return ["-accel", "kvm", "-cpu", "host"]
    return ["-accel", "tcg"]


class Case:
    """One machine: firmware "bios", "uefi" or "secure"; media "cd" or "usb";
    QEMU's display arguments; the menu entry (0 VGA, 1 EGA, 2 native, 3 the
    list); `keyboard` "ps2" or "usb" (the PS/2 controller off)."""

    def __init__(self, name, firmware, media, display, entry=0, keyboard="ps2", expect="picture", lines=(),
                 kernel=(), bits=(8, 8, 8), end=("ret",), status=0):
        self.name, self.firmware, self.media, self.display = name, firmware, media, display
        self.entry, self.keyboard, self.expect, self.lines = entry, keyboard, expect, list(lines)
        # A direct kernel boot's further options; the bits a channel the screen keeps.
        self.kernel, self.bits = list(kernel), bits
        # The keys held together that end the picture, and the program's status then.
        self.end, self.status = list(end), status


CASES = [
    Case("SeaBIOS, CD, -vga std", "bios", "cd", ["-vga", "std"]),
    Case("OVMF, USB stick, virtio-vga", "uefi", "usb", ["-vga", "none", "-device", "virtio-vga"]),
    Case("OVMF, firmware framebuffer only (ramfb)", "uefi", "cd", ["-vga", "none", "-device", "ramfb"]),
    Case("OVMF, Secure Boot on, -vga std", "secure", "cd", ["-vga", "std"]),
    Case("SeaBIOS, cirrus, Escape", "bios", "cd", ["-vga", "cirrus"], end=["esc"]),
    Case("SeaBIOS, qxl, Ctrl+Break", "bios", "cd", ["-vga", "qxl"], end=["ctrl", "pause"], status=255),
    Case("SeaBIOS, USB stick, -vga std", "bios", "usb", ["-vga", "std"]),
    Case("SeaBIOS, USB keyboard, PS/2 off", "bios", "cd", ["-vga", "std"], keyboard="usb"),
    Case("SeaBIOS, EGA entry", "bios", "cd", ["-vga", "std"], entry=1),
    Case("OVMF, native entry, -vga std", "uefi", "cd", ["-vga", "std"], entry=2),
    # A PC whose graphics has no DRM driver, or Linux booted without KMS: the
    # VESA framebuffer in 16 and 24 bits a pixel, which the kernel's vga= asks for.
    Case("vesafb, 16 bits a pixel, nomodeset", "direct", "none", ["-vga", "std"], kernel=["nomodeset", "vga=0x311"],
         bits=(5, 6, 5)),
    Case("vesafb, 24 bits a pixel, nomodeset", "direct", "none", ["-vga", "std"], kernel=["nomodeset", "vga=0x312"]),
    Case("SeaBIOS, the list of monitors", "bios", "cd", ["-vga", "std"], entry=3, expect="list",
         lines=["1  Virtual-1", "preferred 1280x800"]),
    # A list longer than the screen: the screen's copy of it is still being
    # drawn when the program has ended, and must still be drawn in full.
    Case("SeaBIOS, the list of eight monitors", "bios", "cd", ["-vga", "std"] + ["-device", "bochs-display"] * 7,
         entry=3, expect="list", lines=["1  Virtual-1", "8  Virtual-8"]),
    Case("OVMF, the list: the firmware framebuffer (ramfb)", "uefi", "cd", ["-vga", "none", "-device", "ramfb"],
         entry=3, expect="list", lines=["1  fb0  EFI VGA framebuffer, ", "32 bits a pixel"]),
    Case("SeaBIOS, no display device", "bios", "cd", ["-vga", "none"], expect="none"),
]


class Machine:
    def __init__(self, case, iso, folder):
        self.case, self.iso, self.folder = case, iso, folder
        self.process = None

    def args(self):
        c = self.case
        machine = "q35" + (",smm=on" if c.firmware == "secure" else "") + (",i8042=off" if c.keyboard == "usb" else "")
        args = [QEMU, *accelerator(), "-machine", machine, "-m", "512", "-smp", "1", "-nodefaults", "-no-reboot",
                "-display", "none", "-rtc", f"base={CLOCK}", *c.display,
                "-serial", f"file:{self.serial}", "-qmp", f"unix:{self.socket}"]
        if c.firmware in ("uefi", "secure"):
            code, variables = (("OVMF_CODE_4M.secboot.fd", "OVMF_VARS_4M.ms.fd") if c.firmware == "secure"
                               else ("OVMF_CODE_4M.fd", "OVMF_VARS_4M.fd"))
            shutil.copyfile(os.path.join(OVMF, variables), os.path.join(self.folder, "vars.fd"))
            args += ["-drive", f"if=pflash,format=raw,unit=0,readonly=on,file={OVMF}/{code}",
                     "-drive", f"if=pflash,format=raw,unit=1,file={self.folder}/vars.fd"]
            if c.firmware == "secure":
                args += ["-global", "driver=cfi.pflash01,property=secure,value=on"]
        if c.firmware == "direct":
            # QEMU loads the disc's kernel and initramfs itself, as GRUB's first entry would.
            args += ["-kernel", os.path.join(self.folder, "..", "..", "vmlinuz"),
                     "-initrd", os.path.join(self.folder, "..", "..", "initrd.zst"), "-append", " ".join([DIRECT_COMMAND_LINE, *c.kernel])]
        if c.media == "cd":
            args += ["-drive", f"if=none,id=disc,media=cdrom,readonly=on,format=raw,file={self.iso}",
                     "-device", "ide-cd,drive=disc,bus=ide.0,bootindex=1"]
        if c.media == "usb" or c.keyboard == "usb":
            args += ["-device", "qemu-xhci,id=xhci"]
        if c.media == "usb":
            args += ["-drive", f"if=none,id=stick,format=raw,snapshot=on,file={self.iso}",
                     "-device", "usb-storage,bus=xhci.0,drive=stick,removable=on,bootindex=1"]
        if c.keyboard == "usb":
            args += ["-device", "usb-kbd,bus=xhci.0"]
        return args

    def start(self):
        self.sockets = tempfile.mkdtemp(prefix="zirlep3-image-")
        self.socket = os.path.join(self.sockets, "qmp")
        self.serial = os.path.join(self.folder, "serial.log")
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        listener.bind(self.socket)
        listener.listen(1)
        self.log = open(os.path.join(self.folder, "qemu.log"), "w")
        args = self.args()
        self.process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log)
        listener.settimeout(30)
        try:
            self.qmp = listener.accept()[0].makefile("rwb")
        except socket.timeout:
            raise cases.Failure(f"QEMU did not connect to its monitor: {self.tail('qemu.log')}")
        finally:
            listener.close()
        self.qmp.readline()
        self.command("qmp_capabilities")

    def command(self, name, **arguments):
        message = {"execute": name, **({"arguments": arguments} if arguments else {})}
        self.qmp.write(json.dumps(message).encode() + b"\n")
        self.qmp.flush()
        while True:
            line = self.qmp.readline()
            if not line:
                raise cases.Failure(f"QEMU closed its monitor: {self.tail('qemu.log')}")
            reply = json.loads(line)
            if "return" in reply:
                return reply["return"]
            if "error" in reply:
                raise cases.Failure(f"QMP {name}: {reply['error']}")

    def key(self, qcode):
        self.command("send-key", keys=[{"type": "qcode", "data": qcode}])

    def screendump(self):
        path = os.path.join(self.folder, "screendump.ppm")
        self.command("screendump", filename=path)
        with Image.open(path) as image:
            return image.convert("RGB")

    def serial_text(self):
        try:
            with open(self.serial, "rb") as f:
                return f.read().decode(errors="replace")
        except FileNotFoundError:
            return ""

    def tail(self, name, lines=15):
        try:
            with open(os.path.join(self.folder, name), errors="replace") as f:
                return "".join(f.readlines()[-lines:])
        except OSError:
            return ""

    def wait_for(self, what, condition, deadline):
        """Polls condition() until it gives something true; fails at the
        deadline or when QEMU has ended."""
        while True:
            result = condition()
            if result:
                return result
            if self.process.poll() is not None:
                raise cases.Failure(f"QEMU ended (status {self.process.returncode}) before {what}; "
                                    f"serial: {self.serial_text()[-600:]!r}")
            if time.monotonic() > deadline:
                raise cases.Failure(f"timed out waiting for {what}; serial: {self.serial_text()[-600:]!r}")
            time.sleep(0.25)

    def powers_off(self, deadline):
        while self.process.poll() is None:
            if time.monotonic() > deadline:
                raise cases.Failure(f"the machine did not power off after Enter; serial: {self.serial_text()[-600:]!r}")
            time.sleep(0.25)
        cases.check(self.process.returncode == 0, f"QEMU ended with status {self.process.returncode}")

    def stop(self):
        if self.process and self.process.poll() is None:
            processes.stop_process(self.process)
        shutil.rmtree(self.sockets, ignore_errors=True)
        self.log.close()


class Expected:
    """The program's own pictures, made once per size."""

    def __init__(self, program, folder):
        self.program, self.folder, self.made = program, folder, {}

    def picture(self, *options):
        key = " ".join(options)
        if key not in self.made:
            name = "expected-" + (key.replace(" ", "").replace("-", "") or "vga")
            self.made[key] = pictured.expected_png(self.program, self.folder, name, "--date", DATE, *options)
        return self.made[key]

    def on(self, entry, size):
        """What a screen of `size` shows for a menu entry."""
        width, height = size
        if entry == 2:
            return self.picture("--size", f"{width}x{height}")
        picture = self.picture("--adapter", "ega") if entry == 1 else self.picture()
        shown = pictured.shown_height(picture.width, picture.height, "ega" if entry == 1 else "vga")
        return pictured.on_screen(picture, width, height, shown)[0]


def kept(image, bits):
    """The image's pixels with only the top bits of each channel that a
    framebuffer of that format keeps."""
    if bits == (8, 8, 8):
        return image.tobytes()
    bands = [band.point(lambda v, m=(0xFF << (8 - b)) & 0xFF: v & m) for band, b in zip(image.split(), bits)]
    return Image.merge("RGB", bands).tobytes()


def text_lines(image):
    """(lines, rows): how many lines of text the screen shows, as bands of
    rows with a lit pixel, the black rows between them a font's gap between
    lines; and how many lines the screen holds, from the closest two bands'
    distance (None with fewer than two)."""
    width, height = image.size
    data = image.convert("L").tobytes()
    starts, lit_before = [], False
    for y in range(height):
        lit = any(data[y * width:(y + 1) * width])
        if lit and not lit_before:
            starts.append(y)
        lit_before = lit
    pitch = min((b - a for a, b in zip(starts, starts[1:])), default=0)
    return len(starts), (height // pitch if pitch else None)


def program_lines(serial, first):
    """The lines the program wrote to the serial line, from the one holding
    `first` to init's summary, without init's and the kernel's own."""
    text = serial.replace("\r", "")
    start = text.find(first)
    end = text.find("zirlep3-init: init at", start)
    if start < 0 or end < 0:
        return []
    start = text.rfind("\n", 0, start) + 1
    return [line for line in text[start:end].splitlines()
            if line.strip() and not line.startswith(("zirlep3-init:", "["))]


def run_case(case, iso, expected, out):
    folder = os.path.join(out, re.sub(r"[^A-Za-z0-9]+", "_", case.name).strip("_"))
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    machine = Machine(case, iso, folder)
    deadline = time.monotonic() + TIMEOUT
    try:
        machine.start()
        if case.entry:
            # The menu counts down on the serial line (under OVMF through the
            # firmware's console); a key stops it.
            machine.wait_for("the boot menu", lambda: "executed automatically" in machine.serial_text(), deadline)
            for _ in range(case.entry):
                machine.key("down")
            machine.key("ret")
        if case.expect == "picture":
            last = [None]

            def shows():
                dump = machine.screendump()
                last[0] = dump
                # The firmware's text or the console's own mode, before the picture's.
                if dump.size[0] < 640 or dump.size[1] < 480:
                    return False
                want = expected.on(case.entry, dump.size).image().convert("RGB")
                if kept(dump, case.bits) == kept(want, case.bits):
                    return True
                # A program that has ended changes the screen no more.
                if "zirlep3-init: init at" in machine.serial_text():
                    raise cases.Failure(f"the program ended: {machine.serial_text()[-400:]!r}")
                return False

            try:
                machine.wait_for("the picture", shows, deadline)
            except cases.Failure as e:
                if last[0] is not None:
                    actual = pictures.from_rgb(last[0])
                    want = expected.on(case.entry, last[0].size)
                    base = pictures.save_comparison(folder, "picture", actual, want)
                    raise cases.Failure(f"the screen never showed the picture: "
                                        f"{pictures.differences(actual, want)} (see {base}.*.png); {e}")
                raise
            last[0].save(os.path.join(folder, "picture.png"))
        else:
            want = GRAPHICS_ERROR if case.expect == "none" else case.lines
            machine.wait_for("the message on the serial line",
                             lambda: all(line in machine.serial_text() for line in want) and
                             "Press Enter to power off." in machine.serial_text(), deadline)
            if case.expect == "list":
                # The screen shows what the serial line got: the list and the prompt.
                written = program_lines(machine.serial_text(), want[0])
                last = [None]

                def listed():
                    last[0] = machine.screendump()
                    lines, rows = text_lines(last[0])
                    wanted = len(written) + 1
                    if rows:
                        # A list longer than the screen scrolls: its last lines and the
                        # prompt fill it, the cursor's empty line below them.
                        wanted = min(wanted, rows - 1)
                    return lines >= wanted

                try:
                    # The copy to the screen follows the serial line's within moments.
                    machine.wait_for("the list on the screen", listed, min(deadline, time.monotonic() + 30))
                except cases.Failure as e:
                    if last[0] is not None:
                        last[0].save(os.path.join(folder, "list.png"))
                    shown = text_lines(last[0])[0] if last[0] else 0
                    raise cases.Failure(f"the screen shows too few lines of text ({shown}) for the list's "
                                        f"{len(written)} and the prompt (see {folder}/list.png); {e}")
                last[0].save(os.path.join(folder, "list.png"))
        if case.keyboard == "usb":
            # Keys reach the guest once its USB keyboard has a driver.
            machine.wait_for("the USB keyboard", lambda: re.search(r"input device \S*/usb", machine.serial_text()),
                             deadline)
        if case.expect == "picture":
            machine.command("send-key", keys=[{"type": "qcode", "data": k} for k in case.end])
        else:
            machine.key("ret")
        machine.powers_off(deadline)
        summary = re.findall(r"zirlep3-init: .*", machine.serial_text())
        cases.check(summary, "init did not say how the program ended")
        if case.firmware == "secure":
            cases.check("secure boot on" in summary[-1], f"Secure Boot was not on: {summary[-1]}")
        if case.expect == "picture":
            cases.check(f", status {case.status}," in summary[-1],
                        f"{'+'.join(case.end)} did not end the program with status {case.status}: {summary[-1]}")
        return [], summary[-1]
    except cases.Failure as e:
        return [str(e)], ""
    finally:
        machine.stop()


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__.strip().splitlines()[2].strip())
    build, program = sys.argv[1], sys.argv[2]
    chosen = [c for c in CASES if len(sys.argv) == 3 or c.name in sys.argv[3:]]
    iso = os.path.join(build, "zirlep3.iso")
    out = os.path.join(build, "test-out")
    os.makedirs(out, exist_ok=True)
    failures = cases.Failures()
    try:
        cases.need_tools(QEMU)
        cases.check(os.path.exists(iso), f"{iso} is missing (scripts/build-image makes it)")
    except cases.Failure as e:
        failures.check("the image and QEMU are there", [str(e)])
        failures.finish()
    expected = Expected(program, out)
    expected.picture(), expected.picture("--adapter", "ega")
    workers = max(1, min(len(chosen), len(os.sched_getaffinity(0))))
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        futures = {pool.submit(run_case, c, iso, expected, out): c for c in chosen}
        for future in concurrent.futures.as_completed(futures):
            problems, summary = future.result()
            failures.check(futures[future].name + (f" ({summary[14:]})" if summary else ""), problems)
    failures.finish()


if __name__ == "__main__":
    main()
