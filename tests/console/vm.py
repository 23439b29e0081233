# SPDX-License-Identifier: MIT
"""A QEMU virtual machine for the console tests: Debian's kernel, a DRM device
(bochs-display or virtio-gpu), a root read-only over virtio-9p, and an agent
inside (guest_agent.py) that runs programs on /dev/tty1.

The guest is a PC (amd64) or an arm64 machine (QEMU's virt board with a
Cortex-A72); ARCHITECTURES says what differs. A guest of the host's own
architecture runs in the host's root; another one in a root of its own with
the host's root beside it (see kernel.py).

The host talks to QEMU over QMP (screendumps, keys) and to the agent over a
virtio-serial port; the serial line carries the kernel's messages into
console.log. Both sockets are the test's own: QEMU connects to them as it
starts, so nothing the guest says is lost before the test listens.

KVM is used only for the host's own architecture and where kvm_intel or
kvm_amd is loaded: other KVMs (a paravirtual one) may hang on Debian's kernel
without a word. TCG otherwise.
"""

import base64
import contextlib
import fcntl
import json
import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "support"))

import kernel  # noqa: E402
from PIL import Image  # noqa: E402
from zirtest import cases, pictures, processes  # noqa: E402

AGENT = os.path.join(HERE, "guest_agent.py")
# The name of the agent's virtio-serial port, by which the agent finds it.
AGENT_PORT = "zirlep3.agent"
# The guest boots in seconds under KVM and in about ten under TCG on a busy
# machine (a PC or an arm64 board alike); this is the bound past which it is
# not coming.
BOOT_TIMEOUT = 180


class VmError(Exception):
    pass


class Architecture:
    """What a guest of one architecture needs: QEMU's program and machine
    with the devices it lacks (a board has no PC keyboard: QMP's keys go to
    a virtio keyboard), the CPU emulated under TCG, Debian's name for the
    architecture (its kernel package is linux-image-NAME), the serial line
    the kernel writes to, and the KVM modules that make KVM usable."""

    def __init__(self, name, debian, qemu, machine, tcg_cpu, console, kvm_modules):
        self.name, self.debian, self.qemu, self.machine, self.tcg_cpu = name, debian, qemu, machine, tcg_cpu
        self.console, self.kvm_modules = console, kvm_modules

    def accelerator(self):
        if (self.name == os.uname().machine and any(os.path.exists(f"/sys/module/{m}") for m in self.kvm_modules)
                and os.access("/dev/kvm", os.W_OK)):
            return ["-accel", "kvm", "-cpu", "host"]
        return ["-accel", "tcg", *self.tcg_cpu]


ARCHITECTURES = {
    "x86_64": Architecture("x86_64", "amd64", "qemu-system-x86_64", [], [], "ttyS0", ("kvm_intel", "kvm_amd")),
    # A Raspberry Pi 4's CPU; no KVM is tried for it.
    "aarch64": Architecture("aarch64", "arm64", "qemu-system-aarch64", ["-M", "virt", "-device", "virtio-keyboard-pci"],
                            ["-cpu", "cortex-a72"], "ttyAMA0", ()),
}
HOST = os.uname().machine


def accelerator():
    """QEMU's accelerator for a guest of the host's own architecture."""
    return ARCHITECTURES[HOST].accelerator()


def prepare(build_dir, architecture=HOST):
    """The kernel, the initramfs and the guest's root, made once per build
    tree and architecture (a lock keeps tests that start together from making
    them twice). The agent is the host's file, seen where the guest sees the
    host's root."""
    arch = ARCHITECTURES[architecture]
    folder = os.path.join(build_dir, "vm" if architecture == HOST else f"vm-{arch.debian}")
    os.makedirs(folder, exist_ok=True)
    host = "" if architecture == HOST else kernel.HOST_IN_GUEST
    command = f"/usr/bin/env PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 {host}{AGENT} --port {AGENT_PORT}"
    with open(os.path.join(folder, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        return kernel.prepare(folder, command, arch.debian, arch.console)


# qcodes of the characters the tests type.
_QCODE = {" ": "spc", "-": "minus", ".": "dot", "/": "slash", ",": "comma", "=": "equal"}


def key_combos(text):
    combos = []
    for ch in text:
        if ch.isalpha() and ch.isupper():
            combos.append(["shift", ch.lower()])
        elif ch.isalnum():
            combos.append([ch])
        else:
            combos.append([_QCODE[ch]])
    return combos


# The display devices a machine may have, with the EDID QEMU makes up for them.
DEVICES = {"bochs": "bochs-display,edid=on", "virtio": "virtio-gpu-pci,edid=on"}


class Machine:
    """One booted guest. displays lists its display devices in order, each
    "bochs" or "virtio" with an optional preferred size ("bochs:1024x768",
    QEMU's xres and yres); they get the ids gpu0, gpu1, ... architecture is
    a key of ARCHITECTURES, the host's own by default."""

    def __init__(self, build_dir, name, displays=("bochs",), memory=768, architecture=HOST):
        self.build_dir, self.name = build_dir, name
        self.displays, self.memory = list(displays), memory
        if architecture not in ARCHITECTURES:
            raise VmError(f"no guest of architecture {architecture} (there are {', '.join(ARCHITECTURES)})")
        self.arch = ARCHITECTURES[architecture]
        self.host_in_guest = "" if architecture == HOST else kernel.HOST_IN_GUEST
        self.folder = os.path.join(build_dir, "runs", name)
        self.process = None
        self.next_id = 0
        self.buffer = b""

    # ------------------------------------------------------------ life

    def device_args(self):
        args = []
        for number, display in enumerate(self.displays):
            kind, _, size = display.partition(":")
            if kind not in DEVICES:
                raise VmError(f"unknown display device {display}")
            extra = ",xres={},yres={}".format(*size.split("x")) if size else ""
            args += ["-device", f"{DEVICES[kind]},id=gpu{number}{extra}"]
        return args

    def start(self):
        qemu = self.arch.qemu
        if not shutil.which(qemu):
            raise VmError(f"{qemu} is not installed (scripts/test installs it with the console tests' packages)")
        image, initramfs, guest_root = prepare(self.build_dir, self.arch.name)
        shutil.rmtree(self.folder, ignore_errors=True)
        os.makedirs(self.folder)
        # Unix socket paths are short: the sockets live in a folder of their own in /tmp.
        self.sockets = tempfile.mkdtemp(prefix="zirlep3-vm-")
        listeners = {}
        for kind in ("qmp", "agent"):
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            s.bind(os.path.join(self.sockets, kind))
            s.listen(1)
            listeners[kind] = s
        self.log_path = os.path.join(self.folder, "console.log")
        # The guest's root, and the host's beside a root of the guest's own.
        shares = [("hostroot", guest_root)] + ([("hostfs", "/")] if guest_root != "/" else [])
        args = [qemu, *self.arch.machine, *self.arch.accelerator(), "-m", str(self.memory), "-smp", "1",
                "-nodefaults", "-no-reboot", "-vga", "none", *self.device_args(), "-display", "none",
                "-chardev", f"file,id=log,path={self.log_path}", "-serial", "chardev:log",
                "-device", "virtio-serial-pci,id=ports",
                "-chardev", f"socket,id=agent,path={self.sockets}/agent",
                "-device", f"virtserialport,bus=ports.0,chardev=agent,name={AGENT_PORT}",
                "-chardev", f"socket,id=qmp,path={self.sockets}/qmp", "-mon", "chardev=qmp,mode=control",
                *[a for tag, path in shares for a in (
                    "-virtfs", f"local,path={path},mount_tag={tag},security_model=none,readonly=on,multidevs=remap")],
                "-kernel", image, "-initrd", initramfs,
                "-append", f"console={self.arch.console} quiet loglevel=4 panic=-1 vt.global_cursor_default=0"]
        self.qemu_log = open(os.path.join(self.folder, "qemu.log"), "w")
        self.process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=self.qemu_log, stderr=self.qemu_log)
        try:
            self.qmp = self._accept(listeners["qmp"])
            self.agent = self._accept(listeners["agent"])
            self.qmp_file = self.qmp.makefile("rwb")
            self._qmp_read()  # the greeting
            self.qmp_command("qmp_capabilities")
            ready = self._agent_message(BOOT_TIMEOUT)
            if not ready.get("ready"):
                raise VmError(f"the guest's agent said {ready}")
            self.boot_seconds = ready["uptime"]
        except BaseException:
            self.stop()
            raise
        finally:
            for s in listeners.values():
                s.close()
        return self

    def _accept(self, listener):
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise VmError(f"QEMU ended at once: {self.tail('qemu.log')}")
            ready, _, _ = select.select([listener], [], [], 0.2)
            if ready:
                return listener.accept()[0]
        raise VmError("QEMU did not connect to its sockets")

    def tail(self, name, lines=30):
        try:
            with open(os.path.join(self.folder, name), errors="replace") as f:
                return "".join(f.readlines()[-lines:])
        except OSError:
            return ""

    def stop(self):
        if self.process and self.process.poll() is None:
            with contextlib.suppress(Exception):
                self.qmp_command("quit")
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                processes.stop_process(self.process)
        with contextlib.suppress(Exception):
            shutil.rmtree(self.sockets)

    def __enter__(self):
        # A machine started already is only stopped at the end of the block.
        return self if self.process else self.start()

    def __exit__(self, *exc):
        self.stop()

    # ------------------------------------------------------------ QMP

    def _qmp_read(self):
        line = self.qmp_file.readline()
        if not line:
            raise VmError(f"QEMU closed its monitor: {self.tail('qemu.log')}")
        return json.loads(line)

    def qmp_command(self, command, **arguments):
        message = {"execute": command}
        if arguments:
            message["arguments"] = arguments
        self.qmp_file.write(json.dumps(message).encode() + b"\n")
        self.qmp_file.flush()
        while True:
            reply = self._qmp_read()
            if "return" in reply:
                return reply["return"]
            if "error" in reply:
                raise VmError(f"QMP {command}: {reply['error']}")
            # Anything else is an event; the tests wait on the guest instead.

    def screendump(self, device=0):
        """The picture on a display device, as an RGB Pillow image."""
        path = os.path.join(self.folder, f"screendump-{device}.ppm")
        self.qmp_command("screendump", filename=path, device=f"gpu{device}")
        with Image.open(path) as image:
            return image.convert("RGB")

    def screen(self, device=0):
        """The display device's picture as palette indices (255 for any other colour)."""
        return pictures.from_rgb(self.screendump(device))

    def keys(self, *combos):
        """Presses each combo (a list of qcodes held together) in turn."""
        for combo in combos:
            self.qmp_command("send-key", keys=[{"type": "qcode", "data": k} for k in combo])

    def type_text(self, text):
        self.keys(*key_combos(text))

    # ------------------------------------------------------------ agent

    def _agent_message(self, timeout):
        deadline = time.monotonic() + timeout
        while b"\n" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise VmError(f"the guest did not answer within {timeout} s; its console said:\n"
                              f"{self.tail('console.log')}")
            ready, _, _ = select.select([self.agent], [], [], min(left, 1))
            if self.process.poll() is not None:
                raise VmError(f"QEMU ended: {self.tail('qemu.log')}\n{self.tail('console.log')}")
            if ready:
                chunk = self.agent.recv(65536)
                if not chunk:
                    raise VmError(f"the agent's line closed; the guest said:\n{self.tail('console.log')}")
                self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return json.loads(line)

    def request(self, op, answer_within=120, **args):
        """Sends one request and returns its answer. Requests are answered in
        order of completion, so only one is outstanding at a time here."""
        self.next_id += 1
        self.agent.sendall(json.dumps({"id": self.next_id, "op": op, "args": args}).encode() + b"\n")
        while True:
            reply = self._agent_message(answer_within)
            if reply.get("id") == self.next_id:
                break
        if not reply.pop("ok"):
            raise VmError(f"the agent's {op} failed: {reply['error']}\n{reply.get('trace', '')}")
        return reply

    def install(self, program):
        """Copies the host's program and its modules into a folder of root's in
        the guest; returns the copy's path in the guest."""
        return self.request("install", program=self.host_in_guest + os.path.realpath(program))["program"]

    def start_program(self, argv, **kwargs):
        return self.request("start", argv=argv, **kwargs)["pid"]

    def wait_program(self, pid, timeout=60):
        """(status, stdout, stderr) of a program; status is negative for a signal."""
        reply = self.request("wait", answer_within=timeout + 30, pid=pid, timeout=timeout)
        if reply.get("running"):
            raise VmError(f"the program {pid} is still running after {timeout} s")
        return reply["status"], reply["stdout"], reply["stderr"]

    def run(self, argv, timeout=60, **kwargs):
        reply = self.request("run", answer_within=timeout + 30, argv=argv, timeout=timeout, **kwargs)
        return reply["status"], reply["stdout"], reply["stderr"]

    def type_into(self, pid, data):
        self.request("type", pid=pid, data=base64.b64encode(data).decode())

    def drm_device(self):
        """The first DRM device's driver name and its first connector's id, from
        debugfs (mounted here), for modetest's -M and -s."""
        self.run(["/bin/mount", "-t", "debugfs", "debugfs", "/sys/kernel/debug"])
        _, name, _ = self.run(["/bin/cat", "/sys/kernel/debug/dri/0/name"])
        _, state, _ = self.run(["/bin/cat", "/sys/kernel/debug/dri/0/state"])
        for line in state.splitlines():
            if line.startswith("connector["):
                return name.split()[0], line[len("connector["):line.index("]")]
        raise VmError(f"no connector in the device's state:\n{state}")

    def console_state(self, terminal="/dev/tty1"):
        return self.request("console_state", terminal=terminal)

    def console_text(self, *lines, terminal="/dev/tty1"):
        """Writes lines on the VT and waits until the first display device
        shows the console's framebuffer as the console drew it: the DRM
        driver's copy to the device comes a moment later, on its own."""
        fb = self.request("console_text", lines=list(lines), terminal=terminal)["framebuffer"]
        if fb and self.displays:
            drawn = Image.frombytes("RGB", (fb["width"], fb["height"]), zlib.decompress(base64.b64decode(fb["data"])),
                                    "raw", "BGRX", fb["pitch"]).tobytes()
            self.wait_for("the console's text on the screen", lambda: self.screendump().tobytes() == drawn)

    def wait_for(self, what, condition, timeout=60, interval=0.1):
        """Polls condition() until it returns something true; returns it."""
        deadline = time.monotonic() + timeout
        while True:
            result = condition()
            if result:
                return result
            if time.monotonic() > deadline:
                raise cases.Failure(f"timed out after {timeout} s waiting for {what}")
            time.sleep(interval)


if __name__ == "__main__":
    # vm.py BUILD_DIR [ARCHITECTURE]: fetches the kernel (and a foreign
    # guest's root) and makes the initramfs, once.
    print(*prepare(*sys.argv[1:3]))
