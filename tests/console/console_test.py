# SPDX-License-Identifier: MIT
"""The program on a bare Linux console, in a QEMU virtual machine with Debian's
kernel: the picture through KMS compared pixel for pixel with the program's own
PNG, the keys from the VT (QMP send-key) or a pseudo-terminal, and the text
console back after every way out.

    console_test.py [--arch ARCHITECTURE] GROUP[,GROUP...]|all BUILD_DIR PROGRAM

ARCHITECTURE is the guest's, x86_64 or aarch64 (vm.ARCHITECTURES), the
host's by default; PROGRAM is built for it. Every group runs on either.
Each group is one boot of one machine, its cases run one after another in it
(a case's console must come back for the next one to start clean); several
groups boot side by side, with one closing count for all. Every case
begins by writing two lines of text on tty1 with the cursor hidden and taking a
screendump of them: "the console is back" means that same screendump again,
and the VT's display mode, keyboard mode, terminal settings and the keymap's
Ctrl+Pause entry as they were.
"""

import base64
import grp
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import vm  # noqa: E402  (it puts tests/support on the path)
from zirtest import cases, expected as pictured, pictures  # noqa: E402

DATE = "1991-03-05"
# Bound on any one wait: the picture, a program's end, the console's return.
WAIT = 90
GRAPHICS_ERROR = ["Graphics error : ", "Program Aborted ..."]


def file_name(text):
    return re.sub(r"[^A-Za-z0-9@.+-]+", "_", text)


class Case:
    """What one case needs: the machine, the program (the host's file and its
    copy in the guest, which is run there and writes the expected PNGs), and
    the console as it was."""

    def __init__(self, machine, program, guest_program, out, name):
        self.m, self.program, self.guest_program, self.out, self.name = machine, program, guest_program, out, name
        self.pid = None

    # ---------------------------------------------------------------- pictures

    def expected(self, *options):
        """The program's own PNG of the picture with these options, as palette
        indices: written in the guest by the program under test, on the
        guest's architecture."""
        in_guest = "/tmp/zirlep3-expected.png"
        status, _, err = self.m.run([self.guest_program, "--output", in_guest, "--date", DATE, *options], timeout=WAIT)
        cases.check(status == 0, f"the PNG was not written: status {status}, stderr {err!r}")
        path = os.path.join(self.out, f"{self.name}.expected-file.png")
        with open(path, "wb") as f:
            f.write(base64.b64decode(self.m.request("read_bytes", path=in_guest)["data"]))
        return pictures.read_indexed_png(path)

    def wait_screen(self, expected, what, device=0):
        """Waits until the device shows exactly `expected` (a Picture)."""
        is_image = not isinstance(expected, pictures.Picture)
        want = expected if is_image else expected.image().convert("RGB")
        last, ended = [None], [""]

        def shows():
            last[0] = self.m.screendump(device)
            if last[0].size == want.size and last[0].tobytes() == want.tobytes():
                return True
            # A program that has ended changes the screen no more: the wait is over.
            ended[0] = self.program_ended()
            if ended[0]:
                raise cases.Failure(what)
            return False

        try:
            self.m.wait_for(what, shows, WAIT)
            # Kept for a person to look at.
            last[0].save(os.path.join(self.out, file_name(f"{self.name}.{what}.png")))
        except cases.Failure:
            actual = pictures.from_rgb(last[0])
            expected = pictures.from_rgb(expected) if is_image else expected
            base = pictures.save_comparison(self.out, file_name(f"{self.name}.{what}"), actual, expected)
            raise cases.Failure(f"{what}: {pictures.differences(actual, expected)} (see {base}.*.png)"
                                  f"{ended[0] or self.program_ended()}")

    def program_ended(self):
        """How the last program started ended, if it has: to say why its picture is not there."""
        if not self.pid:
            return ""
        reply = self.m.request("wait", pid=self.pid, timeout=0)
        if reply.get("running"):
            return ""
        self.pid = None
        return f"; the program ended with status {reply['status']}, stderr {reply['stderr']!r}"

    def text_screen(self, device=0):
        """The screen as it is, text and all, to be compared colour for colour."""
        return self.m.screendump(device)

    # ---------------------------------------------------------------- console

    def prepare(self):
        self.m.console_text("ZIRLEP3 console test", self.name)
        self.before_state = self.state()
        self.before = self.text_screen()

    def state(self):
        state = self.m.console_state()
        state.pop("id", None)
        return state

    def console_back(self, how):
        """The console is as it was before the case: its text on the screen and its settings."""
        def back():
            return self.state() == self.before_state
        try:
            self.m.wait_for(f"the console's settings after {how}", back, WAIT)
        except cases.Failure:
            raise cases.Failure(f"after {how} the console's settings are {self.state()}, "
                                  f"before they were {self.before_state}")
        self.wait_screen(self.before, f"the text console after {how}")

    # ---------------------------------------------------------------- program

    def start(self, *options, terminal="/dev/tty1", **kwargs):
        self.pid = self.m.start_program([self.guest_program, "--date", DATE, *options], terminal=terminal, **kwargs)
        return self.pid

    def ends(self, pid, status, how):
        if pid == self.pid:
            self.pid = None
        got, out, err = self.m.wait_program(pid, WAIT)
        cases.check(got == status, f"after {how} the status is {got}, expected {status}; stderr {err!r}")
        return out, err

    def run(self, *options, **kwargs):
        return self.m.run([self.guest_program, *options], timeout=WAIT, **kwargs)


# -------------------------------------------------------------------- cases


def shows_and_ends(options, expected_options, screen_size, keys, status, device=0, display_h=None):
    """A case: the picture with `options` is on the screen exactly as the PNG
    of `expected_options` holds it, placed on a screen of `screen_size`; the
    keys end it with `status` and the console comes back."""
    def case(c):
        picture = c.expected(*expected_options)
        expected, _ = pictured.on_screen(picture, *screen_size, display_h or picture.height)
        pid = c.start(*options)
        c.wait_screen(expected, "the picture", device)
        how = "+".join("/".join(k) for k in keys)
        c.m.keys(*keys)
        c.ends(pid, status, how)
        c.console_back(how)
    return case


def ends_by_signal(signal, status):
    """The picture is ended by a signal; the console comes back all the same."""
    def case(c):
        picture = c.expected()
        pid = c.start()
        c.wait_screen(picture, "the picture")
        c.m.request("signal", pid=pid, sig=signal)
        c.ends(pid, status, signal)
        c.console_back(signal)
    return case


def keys_that_type_nothing(c):
    """Ctrl+@ and Pause neither end the wait nor echo; a key after them does echo."""
    picture = c.expected()
    pid = c.start()
    c.wait_screen(picture, "the picture")
    c.m.keys(["ctrl", "spc"], ["pause"], ["a"])
    c.wait_screen(pictured.with_text(picture, "a", pictured.font()), "the echo of a after Ctrl+@ and Pause")
    c.m.keys(["ret"])
    c.ends(pid, 0, "Enter")
    c.console_back("Enter")


def echo_and_backspace(c):
    """Typed characters echo over the EGA picture (stretched to 640 x 480), a
    space among them, and Backspace takes the last back; Escape ends the wait."""
    picture = c.expected("--adapter", "ega")
    pid = c.start("--adapter", "ega")
    shown, _ = pictured.on_screen(picture, 640, 480, 480)
    c.wait_screen(shown, "the EGA picture")
    c.m.type_text("A b1")
    c.m.keys(["backspace"])
    typed = pictured.with_text(picture, "A b", pictured.font())
    c.wait_screen(pictured.on_screen(typed, 640, 480, 480)[0], "the echo of A b")
    c.m.keys(["esc"])
    c.ends(pid, 0, "Escape")
    c.console_back("Escape")


def keys_after_enter_stay(c):
    """What is typed after Enter stays queued on the VT for the shell that
    started the program (the kernel flushes a terminal whose session ends, so
    a shell leads this one and reads the line after). The keys are typed while
    the program is stopped, so they are all there when it reads its line."""
    picture = c.expected()
    script = f"{c.guest_program} --date {DATE} && read -r line; echo \"left:$line\""
    shell = c.m.start_program(["/bin/sh", "-c", script], terminal="/dev/tty1")
    c.wait_screen(picture, "the picture")
    pid = int(c.m.request("python", code=f"result = open('/proc/{shell}/task/{shell}/children').read()")["result"])
    c.m.request("signal", pid=pid, sig="SIGSTOP")
    c.m.keys(["ret"], ["l"], ["s"])
    queued = "import fcntl, termios, struct\n" \
             "fd = os.open('/dev/tty1', os.O_RDWR | os.O_NOCTTY)\n" \
             "result = struct.unpack('i', fcntl.ioctl(fd, termios.FIONREAD, struct.pack('i', 0)))[0]\n" \
             "os.close(fd)"
    # The keyboard's bytes reach the terminal a little after the key events.
    c.m.wait_for("Enter, l and s on the VT", lambda: c.m.request("python", code=queued)["result"] == 3, WAIT)
    c.m.request("signal", pid=pid, sig="SIGCONT")
    c.wait_screen(c.before, "the text console after Enter")
    # The shell's read has "ls" and waits for the line's end.
    c.m.keys(["ret"])
    out, _ = c.ends(shell, 0, "Enter and the shell's read")
    cases.check(out == "left:ls\n", f"the shell read {out!r} after the program, expected 'left:ls'")
    c.console_back("Enter with keys after it")


def sigkill(c):
    """SIGKILL leaves no chance to give anything back: the guard does, and the
    kernel gives the console its mode back as the device is closed."""
    picture = c.expected()
    pid = c.start()
    c.wait_screen(picture, "the picture")
    c.m.request("signal", pid=pid, sig="SIGKILL")
    c.ends(pid, -9, "SIGKILL")
    c.console_back("SIGKILL")


def restore_console(c):
    """The program and its guard killed at once leave the VT in graphics mode
    with the program's keys; --restore-console, typed into the shell that ran
    it, gives it back. The shell holds the VT open throughout, as a login
    does (the kernel resets a VT's settings when the last file on it closes)."""
    picture = c.expected()
    children = "result = [int(p) for p in open('/proc/{0}/task/{0}/children').read().split()]"
    script = (f"{c.guest_program} --date {DATE}; read -r line; {c.guest_program} --restore-console; "
              f"echo restored $?; read -r line")
    shell = c.m.start_program(["/bin/sh", "-c", script], terminal="/dev/tty1")
    c.wait_screen(picture, "the picture")
    [pid] = c.m.request("python", code=children.format(shell))["result"]
    [guard] = c.m.request("python", code=children.format(pid))["result"]
    c.m.request("python", code=f"os.kill({guard}, 9); os.kill({pid}, 9)")
    c.m.wait_for("the program's end", lambda: c.m.request("python", code=children.format(shell))["result"] == [],
                 WAIT)
    left = c.state()
    cases.check(left["ctrl_pause"] != c.before_state["ctrl_pause"] and left["termios"] != c.before_state["termios"],
                f"the VT is back without the guard ({left}): the case shows nothing")
    # The terminal is raw: Ctrl+J ends the shell's read, which runs --restore-console.
    c.m.keys(["ctrl", "j"])
    c.m.wait_for("the console's settings from --restore-console", lambda: c.state() == c.before_state, WAIT)
    c.m.keys(["ret"])
    out, err = c.ends(shell, 0, "--restore-console in the shell")
    # (The shell says on stderr that its program was killed.)
    cases.check(out == "restored 0\n", f"--restore-console: stdout {out!r}, stderr {err!r}")
    c.console_back("--restore-console")


def remote_shell(c):
    """From a remote shell (a pseudo-terminal) the keys come from that terminal;
    the VT is left as it is."""
    picture = c.expected()
    pid = c.start(terminal="pty")
    c.wait_screen(picture, "the picture")
    cases.check(c.state() == c.before_state, "the VT was changed for a program on another terminal")
    c.m.type_into(pid, b"hi")
    c.wait_screen(pictured.with_text(picture, "hi", pictured.font()), "the echo of hi")
    c.m.type_into(pid, b"\r")
    c.ends(pid, 0, "Enter on the pseudo-terminal")
    c.console_back("Enter on the pseudo-terminal")


def second_instance(c):
    """While one program shows the picture, a second one cannot take the device."""
    picture = c.expected()
    first = c.start()
    c.wait_screen(picture, "the picture")
    second = c.start("--verbose", terminal="pty")
    _, err = c.ends(second, 1, "the second program's start")
    lines = err.splitlines()
    cases.check(lines[:2] == GRAPHICS_ERROR and len(lines) == 3 and "held by another program" in lines[2],
                  f"the second program said {lines!r}")
    c.wait_screen(picture, "the first program's picture after the second program")
    c.m.keys(["ret"])
    c.ends(first, 0, "Enter")
    c.console_back("Enter")


def vt_switch(c):
    """Ctrl+Alt+F2 gives the display to tty2, whose text shows; Ctrl+Alt+F1
    brings the picture back, and Enter ends as usual."""
    c.m.console_text("ZIRLEP3 console test", "tty2", terminal="/dev/tty2")
    c.m.request("activate_vt", number=2)
    # The console redraws a VT after the switch itself: tty2's text is what
    # shows once the screen is no longer tty1's and stays the same.
    tty1_bytes = c.before.tobytes()
    shots = []

    def redrawn():
        shots.append(c.text_screen().tobytes())
        return len(shots) >= 2 and shots[-1] != tty1_bytes and shots[-1] == shots[-2]

    c.m.wait_for("tty2's text", redrawn, WAIT)
    tty2 = c.text_screen()
    c.m.request("activate_vt", number=1)
    c.wait_screen(c.before, "tty1 again before the program")
    picture = c.expected()
    pid = c.start()
    c.wait_screen(picture, "the picture")
    c.m.keys(["ctrl", "alt", "f2"])
    c.wait_screen(tty2, "tty2 after Ctrl+Alt+F2")
    # Stopped, the program cannot take the display back yet: the screen shows
    # what the console shows of tty1 on its way back, which must not be its
    # text (the picture's VT is in graphics mode by then).
    c.m.request("signal", pid=pid, sig="SIGSTOP")
    try:
        c.m.keys(["ctrl", "alt", "f1"])
        c.m.wait_for("tty1 active again", lambda: c.state()["active_vt"] == "tty1", WAIT)
        shots.clear()
        c.m.wait_for("the screen at rest on tty1", lambda: shots.append(c.text_screen().tobytes()) or (
            len(shots) >= 2 and shots[-1] == shots[-2]), WAIT)
        # Kept for a person to look at.
        c.text_screen().save(os.path.join(c.out, file_name(f"{c.name}.the screen on tty1 before the picture.png")))
        cases.check(shots[-1] != tty1_bytes, "the switch back to the picture's VT showed its text first")
    finally:
        c.m.request("signal", pid=pid, sig="SIGCONT")
    c.wait_screen(picture, "the picture after Ctrl+Alt+F1")
    c.m.keys(["ret"])
    c.ends(pid, 0, "Enter")
    c.console_back("Enter after the VT switches")


def video_group():
    return grp.getgrnam("video").gr_gid


NOBODY = 65534


def ordinary_user_without_right(group, mode, in_video, words):
    """An ordinary user whom the device's owner, group and mode do not let in
    may not open it, and is told why as they are."""
    def case(c):
        gid = video_group() if group == "video" else 0
        c.m.request("python", code=f"os.chown('/dev/dri/card0', 0, {gid}); os.chmod('/dev/dri/card0', {mode})")
        try:
            status, out, err = c.run("--verbose", "--date", DATE, terminal="/dev/tty1", uid=NOBODY, gid=NOBODY,
                                     groups=[video_group()] if in_video else [])
        finally:
            c.m.request("python", code="os.chown('/dev/dri/card0', 0, 0); os.chmod('/dev/dri/card0', 0o600)")
        lines = err.splitlines()
        cases.check(status == 1 and lines[:2] == GRAPHICS_ERROR and len(lines) == 3 and
                    all(w in lines[2] for w in ["Permission denied"] + words),
                    f"status {status}, stderr {lines!r}; expected {words!r} in the third line")
        c.console_back("the refusal")
    return case


def ordinary_user_with_right(c):
    """In group video an ordinary user shows the picture as root does; killed
    with its whole process group, the guard gives the VT back though the
    program led the session."""
    c.m.request("python", code=f"os.chown('/dev/dri/card0', 0, {video_group()}); os.chmod('/dev/dri/card0', 0o660)")
    try:
        picture = c.expected()
        pid = c.start(uid=NOBODY, gid=NOBODY, groups=[video_group()])
        c.wait_screen(picture, "the picture")
        c.m.type_text("ok")
        c.wait_screen(pictured.with_text(picture, "ok", pictured.font()), "the echo of ok")
        c.m.request("python", code=f"os.killpg({pid}, 9)")
        c.ends(pid, -9, "SIGKILL of its process group")
        c.console_back("SIGKILL of the ordinary user's process group")
    finally:
        c.m.request("python", code="os.chown('/dev/dri/card0', 0, 0); os.chmod('/dev/dri/card0', 0o600)")


def list_displays(patterns, verbose=False):
    """--list-displays names each connected connector with the monitor's EDID
    name and size and its preferred and current modes; --verbose every mode.
    The rates and sizes QEMU makes up differ between its versions: they are
    matched by form."""
    def case(c):
        status, out, err = c.run("--list-displays")
        cases.check(status == 0 and err == "", f"status {status}, stderr {err!r}")
        lines = out.splitlines()
        cases.check(len(lines) == len(patterns) and all(re.fullmatch(p, l) for p, l in zip(patterns, lines)),
                    f"the list is {lines!r}, expected lines like {patterns!r}")
        if verbose:
            status, out, err = c.run("--list-displays", "--verbose")
            modes = [line.strip() for line in out.splitlines() if line.startswith("     ")]
            # The VESA timings of 640 x 480 at 60 Hz run at 59.94, of 800 x 600 at 60.32.
            cases.check(status == 0 and len(modes) >= 10 and "640x480 @ 59.94 Hz" in modes and
                        "800x600 @ 60.32 Hz" in modes and not any(m.startswith("640x350") for m in modes),
                        f"--verbose lists {modes!r}: expected ten or more, 640x480 @ 59.94 Hz, "
                        f"800x600 @ 60.32 Hz, no 640x350")
        c.console_back("--list-displays")
    return case


def refused(options, status, words, lines=1):
    """A run refused before anything is shown: its status and its lines on stderr."""
    def case(c):
        got, out, err = c.run(*options, terminal="/dev/tty1")
        text = err.splitlines()
        cases.check(got == status and len(text) == lines and all(w in err for w in words),
                      f"status {got}, stderr {text!r}; expected {status} and {lines} lines with {words!r}")
        if hasattr(c, "before"):
            c.console_back("the refusal")
    return case



def listed(number, name, size, current=True):
    """A line of --list-displays for a QEMU monitor preferring `size`; `current`
    None takes the mode or off, as the kernel left the connector."""
    mode = f"{size} @ [0-9]+(\\.[0-9][0-9])? Hz"
    now = mode if current else "off" if current is False else f"({mode}|off)"
    return (f"{number}  {re.escape(name)}  QEMU Monitor  [0-9]+ x [0-9]+ mm  preferred {mode}, "
            f"current {now}")


GROUPS = {
    # One bochs-display at its preferred 1280 x 800: the keys, the ways out, the users.
    "bochs": (["bochs"], [
        ("list of displays", list_displays([listed(1, "Virtual-1", "1280x800")], verbose=True)),
        ("VGA sets 640x480, Enter ends", shows_and_ends([], [], (640, 480), [["ret"]], 0)),
        ("EGA shown at 640x480 with the echo and Backspace, Escape ends", echo_and_backspace),
        ("native at 1280x800, Ctrl+C breaks", shows_and_ends(["--size", "native"], ["--size", "1280x800"],
                                                              (1280, 800), [["ctrl", "c"]], 255)),
        ("300x200 placed in the preferred mode, Ctrl+Break breaks",
         shows_and_ends(["--size", "300x200"], ["--size", "300x200"], (1280, 800), [["ctrl", "pause"]], 255)),
        ("--mode 800x600@60, the keypad's Enter ends",
         shows_and_ends(["--mode", "800x600@60"], ["--size", "800x600"], (800, 600), [["kp_enter"]], 0)),
        ("--mode 640x480@59.94, the rate as listed", shows_and_ends(["--mode", "640x480@59.94"], [], (640, 480),
                                                                   [["ret"]], 0)),
        ("a mode not listed", refused(["--mode", "800x600@75"], 2,
                                      ["--mode 800x600@75: Virtual-1 does not list it (it lists 1280x800@",
                                       " 800x600@60.32, ", " 640x480@59.94"])),
        ("Ctrl+@ and Pause type nothing", keys_that_type_nothing),
        ("SIGTERM", ends_by_signal("SIGTERM", 255)),
        ("SIGHUP", ends_by_signal("SIGHUP", -1)),
        ("SIGKILL", sigkill),
        ("--restore-console after the program and its guard are killed", restore_console),
        ("keys from a remote shell", remote_shell),
        ("a second instance is refused", second_instance),
        ("VT switches", vt_switch),
        ("keys typed after Enter are left for the shell", keys_after_enter_stay),
        ("an ordinary user, a device of root's alone",
         ordinary_user_without_right("root", 0o600, False, ["it is root:root 0600, so only root may open it"])),
        ("an ordinary user in group video, a device its group may not open",
         ordinary_user_without_right("video", 0o600, True, ["it is root:video 0600, which does not let its group",
                                                            "(the user is in group video)"])),
        ("an ordinary user in no group video, a device of group video",
         ordinary_user_without_right("video", 0o660, False, ["root:video 0660 and the user is not in group video"])),
        ("an ordinary user in group video", ordinary_user_with_right),
    ]),
    # Two devices, so two connected connectors: bochs-display preferring
    # 1024 x 768, then virtio-gpu at 1280 x 800.
    "two": (["bochs:1024x768", "virtio"], [
        # Connector names are numbered across devices. Whether the kernel's
        # console lit the second device's connector depends on the order the
        # two were probed in (on arm64 it varies from boot to boot), so the
        # row takes either; the bochs group checks a connector's current mode.
        ("list of displays", list_displays([listed(1, "Virtual-1", "1024x768"),
                                            listed(2, "Virtual-2", "1280x800", current=None)])),
        ("native at 1024x768", shows_and_ends(["--size", "native"], ["--size", "1024x768"], (1024, 768),
                                              [["ret"]], 0)),
        ("--display 2: VGA on virtio-gpu", shows_and_ends(["--display", "2"], [], (640, 480), [["ret"]], 0,
                                                          device=1)),
        ("--display 2 --mode 1024x768@60 on virtio-gpu",
         shows_and_ends(["--display", "2", "--mode", "1024x768@60"], ["--size", "1024x768"], (1024, 768),
                        [["esc"]], 0, device=1)),
        ("--display 3", refused(["--display", "3"], 2, ["--display 3", "2 connected"])),
    ]),
    # One virtio-gpu at its preferred 1280 x 800: the pictures and keys that
    # every architecture's console must show and take, on the display device
    # that every QEMU machine has.
    "virtio": (["virtio"], [
        ("list of displays", list_displays([listed(1, "Virtual-1", "1280x800")])),
        ("VGA sets 640x480, Enter ends", shows_and_ends([], [], (640, 480), [["ret"]], 0)),
        ("EGA shown at 640x480 with the echo and Backspace, Escape ends", echo_and_backspace),
        ("native at 1280x800, Ctrl+C breaks", shows_and_ends(["--size", "native"], ["--size", "1280x800"],
                                                              (1280, 800), [["ctrl", "c"]], 255)),
    ]),
    # No display device at all.
    "none": ([], [
        ("no DRM device", refused(["--screen", "console", "--verbose"], 1, GRAPHICS_ERROR + ["no DRM device"], 3)),
    ]),
}


def run_group(group, build_dir, program, architecture):
    displays, group_cases = GROUPS[group]
    out = os.path.join(build_dir, "out", group if architecture == vm.HOST else f"{group}-{architecture}")
    os.makedirs(out, exist_ok=True)
    failures = cases.Failures()
    try:
        name = group if architecture == vm.HOST else f"{group}-{architecture}"
        machine = vm.Machine(build_dir, name, displays, architecture=architecture).start()
    except (vm.VmError, cases.Failure) as e:
        failures.check(f"{group}: the machine boots", [str(e)])
        failures.finish()
    with machine:
        try:
            guest_program = machine.install(program)
        except vm.VmError as e:
            failures.check(f"{group}: the program is copied into the guest", [str(e)])
            failures.finish()
        for name, body in group_cases:
            c = Case(machine, program, guest_program, out, file_name(name))
            try:
                if displays:
                    c.prepare()
                body(c)
                failures.check(name, [])
            except (cases.Failure, vm.VmError) as e:
                failures.check(name, [str(e)])
    failures.finish()


def run_groups(groups, build_dir, program, architecture):
    """Each group in a process of its own, side by side; their outputs in
    turn, then one count."""
    children = [subprocess.Popen([sys.executable, __file__, "--arch", architecture, group, build_dir, program],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True) for group in groups]
    passed = failed = 0
    for group, child in zip(groups, children):
        text, _ = child.communicate()
        print(f"--- {group} ({architecture})\n{text}", end="", flush=True)
        counted = re.search(r"^(\d+) passed, (\d+) failed", text, re.M)
        if counted:
            passed, failed = passed + int(counted[1]), failed + int(counted[2])
        if child.returncode != 0 and not (counted and int(counted[2])):
            failed += 1
    print(f"{passed} passed, {failed} failed", flush=True)
    sys.exit(1 if failed else 0)


def main():
    args = sys.argv[1:]
    architecture = vm.HOST
    if args[:1] == ["--arch"]:
        architecture, args = args[1], args[2:]
    groups, build_dir, program = args[0].split(","), args[1], args[2]
    if groups == ["all"]:
        groups = list(GROUPS)
    unknown = [g for g in groups if g not in GROUPS]
    if unknown or architecture not in vm.ARCHITECTURES:
        sys.exit(f"console_test.py: no group {unknown} or architecture {architecture}: "
                 f"groups {', '.join(GROUPS)}, architectures {', '.join(vm.ARCHITECTURES)}")
    if len(groups) > 1:
        run_groups(groups, build_dir, program, architecture)
    run_group(groups[0], build_dir, program, architecture)


if __name__ == "__main__":
    main()
