# SPDX-License-Identifier: MIT
"""The console tests' agent inside the virtual machine.

The guest's /init starts it as root inside the guest's root (mounted
read-only over 9p): the host's own root and Python for a guest of the host's
architecture, a root made for the guest's otherwise. It answers requests from
the host on a virtio-serial port, one JSON object a line each way: it starts programs with a VT or
a pseudo-terminal as their controlling terminal and as any user, sends them
signals, types into their pseudo-terminal, reports how they ended, and reads
the console's state (the VT's display and keyboard modes, its terminal
settings, the keymap entry for Ctrl+Pause).

The program under test is run from a copy in the guest's own /tmp, made once
a boot: the host's files keep their host owner in the guest, and the program
rightly refuses a module in a folder that neither root nor the user running
it holds (a build tree of an ordinary user on the host is such a folder for
root and for the other users in the guest).
"""

import base64
import errno
import fcntl
import json
import os
import pty
import shutil
import signal
import struct
import subprocess
import sys
import termios
import threading
import time
import traceback
import tty
import zlib

KDGETMODE = 0x4B3B
KDGKBMODE = 0x4B44
KDGKBENT = 0x4B46
VT_ACTIVATE = 0x5606
VT_WAITACTIVE = 0x5607
TIOCSCTTY = 0x540E
K_CTRLTAB = 4
PAUSE_KEYCODE = 119
# Root's folder for the program's copy: in the guest's /tmp, which is memory.
INSTALLED = "/tmp/zirlep3-program"


def on_terminal(terminal, action, timeout=30):
    """action(fd) on a descriptor of its own for the terminal. When the last
    program's session on a VT ends, the kernel hangs the VT up, and a
    descriptor opened while that happens gives EIO: a fresh one is opened
    until the hangup is over."""
    deadline = time.monotonic() + timeout
    while True:
        fd = os.open(terminal, os.O_RDWR | os.O_NOCTTY)
        try:
            return action(fd)
        except (OSError, termios.error) as e:
            # termios gives its errors as (errno, text), not as an OSError.
            code = e.errno if isinstance(e, OSError) else e.args[0]
            if code != errno.EIO or time.monotonic() > deadline:
                raise
        finally:
            os.close(fd)
        time.sleep(0.01)


class Child:
    def __init__(self, process, master):
        self.process, self.master = process, master
        self.out, self.err = bytearray(), bytearray()
        self.readers = [threading.Thread(target=self._drain, args=(process.stdout, self.out), daemon=True),
                        threading.Thread(target=self._drain, args=(process.stderr, self.err), daemon=True)]
        for r in self.readers:
            r.start()

    @staticmethod
    def _drain(pipe, into):
        while True:
            chunk = pipe.read1(65536) if hasattr(pipe, "read1") else pipe.read(65536)
            if not chunk:
                return
            into += chunk


class Agent:
    def __init__(self, line):
        self.line = line
        self.lock = threading.Lock()
        self.children = {}

    def send(self, message):
        data = (json.dumps(message) + "\n").encode()
        with self.lock:
            # A virtio-serial port takes a long message in parts.
            view = memoryview(data)
            while view:
                view = view[os.write(self.line, view):]

    # ------------------------------------------------------------ requests

    def op_ping(self):
        return {"uptime": float(open("/proc/uptime").read().split()[0])}

    def op_install(self, program):
        """Copies the program and the modules beside it into a folder that root
        holds and only root may change; returns the copy's path. A second call
        makes the copy again."""
        shutil.rmtree(INSTALLED, ignore_errors=True)
        os.mkdir(INSTALLED)
        os.chown(INSTALLED, 0, 0)
        os.chmod(INSTALLED, 0o755)
        source = os.path.dirname(program)
        names = [os.path.basename(program)] + sorted(
            f for f in os.listdir(source) if f.endswith(".so") and os.path.isfile(os.path.join(source, f)))
        for name in names:
            copy = os.path.join(INSTALLED, name)
            shutil.copyfile(os.path.join(source, name), copy)
            os.chown(copy, 0, 0)
            os.chmod(copy, 0o755 if name == names[0] else 0o644)
        return {"program": os.path.join(INSTALLED, names[0]), "files": names}

    def op_start(self, argv, terminal="/dev/tty1", env=None, cwd="/", uid=None, gid=None, groups=None):
        """Starts argv in a session of its own. terminal is a VT's path, "pty"
        for a pseudo-terminal that the host types into, or None."""
        master = None
        if terminal == "pty":
            master, slave = pty.openpty()
        elif terminal:
            slave = os.open(terminal, os.O_RDWR | os.O_NOCTTY)
            if uid is not None:
                # As login does: the user owns the terminal it logs in on.
                os.fchown(slave, uid, 5)
                os.fchmod(slave, 0o620)
        else:
            slave = os.open("/dev/null", os.O_RDWR)

        def become_session_leader():
            if terminal:
                fcntl.ioctl(0, TIOCSCTTY, 0)

        process = subprocess.Popen(
            argv, stdin=slave, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=cwd,
            env=env if env is not None else {"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8"},
            start_new_session=True, preexec_fn=become_session_leader,
            user=uid, group=gid, extra_groups=groups if groups is not None else ([] if uid is not None else None))
        os.close(slave)
        self.children[process.pid] = Child(process, master)
        return {"pid": process.pid}

    def op_wait(self, pid, timeout=60):
        child = self.children[pid]
        try:
            status = child.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return {"running": True}
        for r in child.readers:
            r.join()
        if child.master is not None:
            os.close(child.master)
        del self.children[pid]
        return {"status": status, "stdout": child.out.decode("utf-8", "replace"),
                "stderr": child.err.decode("utf-8", "replace")}

    def op_run(self, argv, timeout=60, **kwargs):
        pid = self.op_start(argv, terminal=kwargs.pop("terminal", None), **kwargs)["pid"]
        result = self.op_wait(pid, timeout)
        if result.get("running"):
            os.kill(pid, signal.SIGKILL)
            result = self.op_wait(pid)
            result["timed_out"] = True
        return result

    def op_signal(self, pid, sig):
        os.kill(pid, getattr(signal, sig))
        return {}

    def op_type(self, pid, data):
        """Writes base64 data to a child's pseudo-terminal, as a remote shell would."""
        os.write(self.children[pid].master, base64.b64decode(data))
        return {}

    def op_read(self, path):
        with open(path, "rb") as f:
            return {"data": f.read().decode("utf-8", "replace")}

    def op_read_bytes(self, path):
        """A file's bytes, base64: a picture the guest's program wrote."""
        with open(path, "rb") as f:
            return {"data": base64.b64encode(f.read()).decode()}

    def op_console_state(self, terminal="/dev/tty1"):
        def read(fd):
            mode = struct.unpack("i", fcntl.ioctl(fd, KDGETMODE, struct.pack("i", 0)))[0]
            kbmode = struct.unpack("i", fcntl.ioctl(fd, KDGKBMODE, struct.pack("i", 0)))[0]
            entry = struct.unpack("BBH", fcntl.ioctl(fd, KDGKBENT, struct.pack("BBH", K_CTRLTAB, PAUSE_KEYCODE, 0)))
            return mode, kbmode, entry, termios.tcgetattr(fd)
        mode, kbmode, entry, attrs = on_terminal(terminal, read)
        return {"kd_mode": mode, "kb_mode": kbmode, "ctrl_pause": entry[2],
                "termios": attrs[:6] + [[c if isinstance(c, int) else ord(c) for c in attrs[6]]],
                "active_vt": open("/sys/class/tty/tty0/active").read().strip()}

    def op_console_text(self, lines, terminal="/dev/tty1"):
        """Clears the VT and writes lines with the cursor hidden, so two
        screendumps of the same text are equal pixel for pixel. Returns the
        console's framebuffer as the console drew it (see framebuffer)."""
        def write(fd):
            os.write(fd, b"\x1bc\x1b[?25l\x1b[?1c" + "\r\n".join(lines).encode())
            termios.tcdrain(fd)
        on_terminal(terminal, write)
        return {"framebuffer": self.framebuffer()}

    @staticmethod
    def framebuffer():
        """The console's framebuffer (/dev/fb0), zlib and base64, with its size
        and row pitch; None where there is none or it is not 32 bits a pixel.
        The console draws its text into it as the text is written; the DRM
        driver copies it to the device later, on its own, so a screendump
        shows the text once it equals this."""
        sysfs = "/sys/class/graphics/fb0"
        if not os.path.exists(sysfs) or not os.path.exists("/dev/fb0"):
            return None

        def read(name):
            with open(os.path.join(sysfs, name)) as f:
                return f.read().strip()
        width, height = (int(v) for v in read("virtual_size").split(","))
        pitch, bits = int(read("stride")), int(read("bits_per_pixel"))
        if bits != 32:
            return None
        with open("/dev/fb0", "rb") as f:
            data = f.read(pitch * height)
        return {"width": width, "height": height, "pitch": pitch,
                "data": base64.b64encode(zlib.compress(data, 1)).decode()}

    def op_activate_vt(self, number):
        fd = os.open("/dev/tty0", os.O_RDWR | os.O_NOCTTY)
        try:
            fcntl.ioctl(fd, VT_ACTIVATE, number)
            fcntl.ioctl(fd, VT_WAITACTIVE, number)
        finally:
            os.close(fd)
        return {}

    def op_time_display(self, argv, enter, terminal="/dev/tty1", card=0, maps=False):
        """Times one program that sets a mode and waits for Enter, as the
        kernel sees it (debugfs's atomic state of the device): from its start
        to its framebuffer on the CRTC, and from Enter (typed into the VT with
        TIOCSTI) to the console's framebuffer back and to the process's end.
        With maps, the reply has the process's mappings too, read while its
        picture is shown."""
        debug = "/sys/kernel/debug"
        if not os.path.exists(f"{debug}/dri"):
            subprocess.run(["/bin/mount", "-t", "debugfs", "debugfs", debug], check=True)
        state_path = f"{debug}/dri/{card}/state"

        def shown():
            with open(state_path) as f:
                text = f.read()
            # The primary plane's framebuffer: "fb=N" in its block.
            for line in text.splitlines():
                line = line.strip()
                if line.startswith("fb="):
                    return int(line[3:])
            return 0

        console = shown()
        tty_fd = os.open(terminal, os.O_RDWR | os.O_NOCTTY)

        def become_session_leader():
            fcntl.ioctl(0, TIOCSCTTY, 0)

        start = time.monotonic_ns()
        process = subprocess.Popen(argv, stdin=tty_fd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   start_new_session=True, preexec_fn=become_session_leader)
        while shown() in (console, 0):
            if process.poll() is not None:
                raise RuntimeError(f"{argv[0]} ended with status {process.returncode} before its picture")
        on_screen = time.monotonic_ns()
        mapped = None
        if maps:
            with open(f"/proc/{process.pid}/maps") as f:
                mapped = f.read()
        # The program reads its key only once it waits; a key typed before
        # that is taken all the same.
        typed = time.monotonic_ns()
        for byte in enter.encode():
            fcntl.ioctl(tty_fd, termios.TIOCSTI, bytes([byte]))
        while shown() != console:
            pass
        back = time.monotonic_ns()
        process.wait()
        ended = time.monotonic_ns()
        os.close(tty_fd)
        return {"picture_ms": (on_screen - start) / 1e6, "back_ms": (back - typed) / 1e6,
                "exit_ms": (ended - typed) / 1e6, "status": process.returncode, "maps": mapped}

    def op_python(self, code):
        """Runs test-side set-up code (making a device node group-owned, say)."""
        scope = {"os": os}
        exec(code, scope)
        return {"result": scope.get("result")}

    # ------------------------------------------------------------ loop

    def handle(self, request):
        try:
            op = getattr(self, "op_" + request.pop("op"))
            reply = op(**request.get("args", {}))
            reply["ok"] = True
        except Exception as e:
            reply = {"ok": False, "error": f"{type(e).__name__}: {e}", "trace": traceback.format_exc()}
        reply["id"] = request.get("id")
        self.send(reply)

    def serve(self):
        buffer = b""
        self.send({"ready": True, "uptime": self.op_ping()["uptime"]})
        while True:
            chunk = os.read(self.line, 65536)
            if not chunk:
                time.sleep(0.01)
                continue
            buffer += chunk
            while b"\n" in buffer:
                raw, buffer = buffer.split(b"\n", 1)
                if raw.strip():
                    request = json.loads(raw)
                    # A wait may take long: each request has a thread of its own.
                    threading.Thread(target=self.handle, args=(request,), daemon=True).start()


PORTS = "/sys/class/virtio-ports"


def port_device(name, timeout=60):
    """The device of the virtio-serial port called name (/dev/vportNpM, numbered
    in the order the devices were found), once the driver has made it."""
    deadline = time.monotonic() + timeout
    while True:
        for entry in sorted(os.listdir(PORTS)) if os.path.isdir(PORTS) else []:
            try:
                with open(os.path.join(PORTS, entry, "name")) as f:
                    if f.read().strip() == name and os.path.exists(f"/dev/{entry}"):
                        return f"/dev/{entry}"
            except FileNotFoundError:
                pass
        if time.monotonic() > deadline:
            raise SystemExit(f"guest_agent: no virtio-serial port {name} within {timeout} s")
        time.sleep(0.05)


def main():
    """guest_agent.py --port NAME (a virtio-serial port) or guest_agent.py DEVICE (a serial line)."""
    if sys.argv[1:2] == ["--port"]:
        path = port_device(sys.argv[2])
    else:
        path = sys.argv[1] if len(sys.argv) > 1 else "/dev/ttyS1"
    line = os.open(path, os.O_RDWR | os.O_NOCTTY)
    if os.isatty(line):
        tty.setraw(line)
        attrs = termios.tcgetattr(line)
        attrs[3] &= ~termios.ECHO
        termios.tcsetattr(line, termios.TCSANOW, attrs)
    Agent(line).serve()


if __name__ == "__main__":
    main()
