# SPDX-License-Identifier: MIT
"""Debian's own kernel for the console tests' virtual machine, and the small
initramfs that boots it.

The kernel package is fetched with `apt-get download` and unpacked with
`dpkg-deb -x` into the build tree; nothing is installed on the host. The
initramfs holds busybox and the modules for the DRM devices and for the host's
root over virtio-9p. The package has no modules.dep, so each module's
dependencies are read from its own .modinfo section; a module built into the
kernel (modules.builtin names it) needs no loading. The module tree is under
lib/modules in older packages and under usr/lib/modules where /usr is merged.

Run alone it prepares everything and prints the paths:
    kernel.py BUILD_DIR GUEST_INIT_COMMAND
"""

import gzip
import lzma
import os
import shutil
import struct
import subprocess
import sys
import zlib

# The modules the guest loads; their dependencies are added. virtio_pci
# binds virtio-gpu and the 9p transport, and 9p needs netfs and fscache.
WANTED = ["virtio_pci", "bochs", "virtio-gpu", "9pnet_virtio", "9p"]

BUSYBOX = "/bin/busybox"


class KernelError(Exception):
    pass


def _run(*args, cwd=None):
    result = subprocess.run(args, cwd=cwd, capture_output=True, text=True)
    if result.returncode != 0:
        raise KernelError(f"{' '.join(args)} failed (status {result.returncode}): {result.stderr.strip()}")
    return result.stdout


def image_package():
    """The versioned image package that linux-image-amd64 stands for."""
    out = _run("apt-cache", "depends", "linux-image-amd64")
    for line in out.splitlines():
        line = line.strip()
        if line.startswith("Depends: linux-image-"):
            return line.split()[1]
    raise KernelError("apt-cache names no image package for linux-image-amd64 (run apt-get update)")


def unpack(folder):
    """Downloads and unpacks the kernel package once into folder; returns the
    unpacked root. A second call finds it there."""
    package = image_package()
    root = os.path.join(folder, package)
    done = os.path.join(root, ".unpacked")
    if os.path.exists(done):
        return root
    os.makedirs(folder, exist_ok=True)
    download = os.path.join(folder, "download")
    shutil.rmtree(download, ignore_errors=True)
    os.makedirs(download)
    # apt's sandbox user may not write into the build tree; that is only a warning.
    _run("apt-get", "download", "-q", package, cwd=download)
    debs = [f for f in os.listdir(download) if f.endswith(".deb")]
    if len(debs) != 1:
        raise KernelError(f"apt-get download {package} left {debs}")
    shutil.rmtree(root, ignore_errors=True)
    _run("dpkg-deb", "-x", os.path.join(download, debs[0]), root)
    shutil.rmtree(download)
    open(done, "w").close()
    return root


# Where a kernel package puts its module trees: Debian 13 and later under
# /usr, earlier ones in /lib.
_MODULE_FOLDERS = [os.path.join("usr", "lib", "modules"), os.path.join("lib", "modules")]


def _modules_folder(root):
    """The folder of the package's module trees, one folder per release."""
    for folder in _MODULE_FOLDERS:
        path = os.path.join(root, folder)
        if os.path.isdir(path) and not os.path.islink(path):
            return path
    raise KernelError(f"no module tree in {root} (looked in {' and '.join(_MODULE_FOLDERS)})")


def _release(root):
    folder = _modules_folder(root)
    releases = os.listdir(folder)
    if len(releases) != 1:
        raise KernelError(f"expected one module tree in {folder}, found {releases}")
    return releases[0]


def _builtin(modules_tree):
    """The names of the modules built into the kernel."""
    try:
        with open(os.path.join(modules_tree, "modules.builtin")) as f:
            return {os.path.basename(line.strip()).split(".ko")[0].replace("-", "_") for line in f if line.strip()}
    except FileNotFoundError:
        return set()


class UnknownFormat(KernelError):
    """The kernel image is compressed in a way this file does not unpack."""


def _zstd(data):
    try:
        result = subprocess.run(["zstd", "-dc"], input=data, capture_output=True)
    except FileNotFoundError:
        raise KernelError("zstd is not installed (scripts/test installs it with the console tests' packages)")
    if result.returncode != 0:
        raise KernelError(f"zstd could not unpack the kernel: {result.stderr.decode(errors='replace').strip()}")
    return result.stdout


# The payload's own magic says how it was compressed. The kernel's build
# appends the unpacked size to every payload but a gzip one, which has it in
# its own trailer; zstd refuses those four bytes as a second frame, xz and
# gzip stop at their stream's end.
_FORMATS = [
    (b"\xfd7zXZ\x00", lambda payload: lzma.LZMADecompressor(format=lzma.FORMAT_XZ).decompress(payload)),
    (b"\x1f\x8b\x08", lambda payload: zlib.decompressobj(16 + zlib.MAX_WBITS).decompress(payload)),
    (b"\x28\xb5\x2f\xfd", lambda payload: _zstd(payload[:-4])),
]


def _payload(data):
    """The compressed kernel inside a bzImage, where its setup header (boot
    protocol 2.08 or later) places it."""
    if data[0x202:0x206] != b"HdrS" or struct.unpack_from("<H", data, 0x206)[0] < 0x208:
        raise UnknownFormat("not a bzImage of boot protocol 2.08 or later")
    setup_sectors = data[0x1F1] or 4
    offset, length = struct.unpack_from("<II", data, 0x248)
    start = (setup_sectors + 1) * 512 + offset
    return data[start:start + length]


def extract_vmlinux(bzimage, out):
    """Writes the uncompressed ELF kernel inside bzimage to out: it has the PVH
    entry note, so QEMU boots it directly without the BIOS."""
    if os.path.exists(out):
        return out
    payload = _payload(open(bzimage, "rb").read())
    for magic, decompress in _FORMATS:
        if payload.startswith(magic):
            try:
                elf = decompress(payload)
            except (lzma.LZMAError, zlib.error) as e:
                raise KernelError(f"the kernel in {bzimage} cannot be unpacked: {e}")
            if not elf.startswith(b"\x7fELF"):
                raise KernelError(f"the kernel in {bzimage} unpacks to something other than an ELF file")
            with open(out + ".part", "wb") as f:
                f.write(elf)
            os.replace(out + ".part", out)
            return out
    raise UnknownFormat(f"the kernel in {bzimage} is neither xz, gzip nor zstd (it starts {payload[:4].hex()})")


def _module_bytes(path):
    data = open(path, "rb").read()
    if path.endswith(".xz"):
        return lzma.decompress(data)
    if path.endswith(".gz"):
        return gzip.decompress(data)
    if path.endswith(".zst"):
        return subprocess.run(["zstd", "-dc", path], check=True, capture_output=True).stdout
    return data


def modinfo(data):
    """The key=value strings of an ELF64 module's .modinfo section."""
    if data[:4] != b"\x7fELF" or data[4] != 2:
        raise KernelError("not an ELF64 module")
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3A)

    def section(i):
        base = shoff + i * shentsize
        name, = struct.unpack_from("<I", data, base)
        offset, size = struct.unpack_from("<QQ", data, base + 0x18)
        return name, offset, size

    _, names_at, _ = section(shstrndx)
    for i in range(shnum):
        name, offset, size = section(i)
        end = data.index(b"\0", names_at + name)
        if data[names_at + name:end] == b".modinfo":
            info = {}
            for entry in data[offset:offset + size].split(b"\0"):
                if b"=" in entry:
                    key, value = entry.decode().split("=", 1)
                    info.setdefault(key, []).append(value)
            return info
    return {}


def modules_in_order(root, wanted=WANTED):
    """(name, bytes) of the wanted modules and all they depend on, each after
    its dependencies; those built into the kernel are left out."""
    release = _release(root)
    modules_tree = os.path.join(_modules_folder(root), release)
    tree = os.path.join(modules_tree, "kernel")
    builtin = _builtin(modules_tree)
    by_name = {}
    for folder, _, files in os.walk(tree):
        for f in files:
            base = f.split(".ko")[0] if ".ko" in f else None
            if base:
                # Module names treat '-' and '_' alike.
                by_name[base.replace("-", "_")] = os.path.join(folder, f)
    order, seen = [], set()

    def visit(name, chain):
        key = name.replace("-", "_")
        if key in seen or key in builtin:
            return
        if key in chain:
            raise KernelError(f"module dependency loop: {' -> '.join(chain + [key])}")
        path = by_name.get(key)
        if path is None:
            raise KernelError(f"module {name} is not in {tree}")
        data = _module_bytes(path)
        for dep in ",".join(modinfo(data).get("depends", [""])).split(","):
            if dep:
                visit(dep, chain + [key])
        seen.add(key)
        order.append((key, data))

    for name in wanted:
        visit(name, [])
    return order


class _Cpio:
    """A newc cpio archive, as the kernel unpacks an initramfs."""

    def __init__(self):
        self.parts, self.ino = [], 1

    def _entry(self, name, mode, data=b"", nlink=1):
        name_bytes = name.encode() + b"\0"
        header = b"070701" + b"".join(b"%08X" % v for v in (
            self.ino, mode, 0, 0, nlink, 0, len(data), 0, 0, 0, 0, len(name_bytes), 0))
        self.ino += 1
        self.parts += [header, name_bytes, b"\0" * (-(110 + len(name_bytes)) % 4), data, b"\0" * (-len(data) % 4)]

    def folder(self, name):
        self._entry(name, 0o040755, nlink=2)

    def file(self, name, data, mode=0o644):
        self._entry(name, 0o100000 | mode, data)

    def link(self, name, target):
        self._entry(name, 0o120777, target.encode())

    def bytes(self):
        self._entry("TRAILER!!!", 0)
        return b"".join(self.parts)


def init_script(modules, guest_command, keep=()):
    """The guest's /init: devices and modules, the host's root read-only over
    9p with the guest's own /dev, /proc, /sys and a /tmp in memory over it,
    then guest_command run inside it. The host's folders in `keep`, each
    directly in /tmp, stay visible through the guest's own /tmp (a build tree
    or a checkout there holds the program and the tests)."""
    loads = "\n".join(f"insmod /modules/{name}.ko" for name, _ in modules)
    binds = "".join(f"mkdir -p /host{path}\nmount -o bind /host/run/host-tmp/{os.path.basename(path)} /host{path}\n"
                    for path in keep)
    return f"""#!/bin/busybox sh
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
{loads}
mount -t 9p -o ro,trans=virtio,version=9p2000.L,msize=512000,cache=loose hostroot /host || poweroff -f
mount -t devtmpfs dev /host/dev
mkdir -p /dev/pts /dev/shm
mount -t devpts devpts /host/dev/pts
mount -t tmpfs shm /host/dev/shm
mount -t proc proc /host/proc
mount -t sysfs sys /host/sys
mount -t tmpfs run /host/run
mkdir /host/run/host-tmp
mount -o bind /host/tmp /host/run/host-tmp
mount -t tmpfs tmp /host/tmp
{binds}chroot /host {guest_command}
echo "zirlep3-guest: the guest command ended with status $?" >/dev/ttyS0
poweroff -f
"""


def folders_in_tmp(*paths):
    """The folders directly in /tmp that hold any of `paths`."""
    kept = set()
    for path in paths:
        parts = os.path.realpath(path).split(os.sep)
        if len(parts) > 2 and parts[1] == "tmp":
            kept.add("/tmp/" + parts[2])
    return sorted(kept)


def build_initramfs(root, out, guest_command):
    modules = modules_in_order(root)
    archive = _Cpio()
    for folder in ("bin", "dev", "proc", "sys", "host", "modules"):
        archive.folder(folder)
    archive.file("bin/busybox", open(BUSYBOX, "rb").read(), 0o755)
    for name, data in modules:
        archive.file(f"modules/{name}.ko", data)
    source = os.path.dirname(os.path.abspath(__file__))
    keep = folders_in_tmp(out, source)
    archive.file("init", init_script(modules, guest_command, keep).encode(), 0o755)
    with open(out + ".part", "wb") as f:
        f.write(archive.bytes())
    os.replace(out + ".part", out)
    return out


def prepare(build_dir, guest_command):
    """Returns (vmlinux, initramfs) for a guest that runs guest_command."""
    if not os.path.exists(BUSYBOX) or not _is_static(BUSYBOX):
        raise KernelError(f"{BUSYBOX} is missing or not static (install busybox-static)")
    root = unpack(os.path.join(build_dir, "kernel"))
    release = _release(root)
    bzimage = os.path.join(root, "boot", f"vmlinuz-{release}")
    try:
        vmlinux = extract_vmlinux(bzimage, os.path.join(build_dir, "kernel", f"vmlinux-{release}"))
    except UnknownFormat:
        # A kernel compressed some other way boots through the BIOS instead,
        # a few seconds slower.
        vmlinux = bzimage
    initramfs = build_initramfs(root, os.path.join(build_dir, "initramfs.cpio"), guest_command)
    return vmlinux, initramfs


def _is_static(path):
    """True when the ELF file has no program interpreter."""
    data = open(path, "rb").read(1 << 16)
    phoff, = struct.unpack_from("<Q", data, 0x20)
    phentsize, phnum = struct.unpack_from("<HH", data, 0x36)
    return all(struct.unpack_from("<I", data, phoff + i * phentsize)[0] != 3 for i in range(phnum))


if __name__ == "__main__":
    print(*prepare(sys.argv[1], sys.argv[2]))
