# SPDX-License-Identifier: MIT
"""Debian's own kernel for the console tests' virtual machine, and the small
initramfs that boots it.

The kernel package is fetched with `apt-get download` and unpacked with
`dpkg-deb -x` into the build tree; nothing is installed on the host. The
initramfs holds busybox and the modules for the DRM devices, for the agent's
virtio-serial port and for the guest's root over virtio-9p. The package has
no modules.dep, so each module's dependencies are read from its own .modinfo
section; a module built into the kernel (modules.builtin names it) needs no
loading. The module tree is under lib/modules in older packages and under
usr/lib/modules where /usr is merged.

A guest of the host's own architecture runs in the host's root. A guest of
another one (arm64 on an amd64 host) gets a root of its own: the packages its
agent and the program need, fetched for its architecture by an apt of its own
(its lists, cache and an empty dpkg status under the build tree, the host's
sources) and unpacked, with no maintainer script run; the host's dpkg and its
architectures are left as they are. The host's root is shared with it too.
The unpacked files belong to whoever ran the tests, so the guest's / is a
folder in memory of root's, with the made root's folders bound into it.

Run alone it prepares everything and prints the paths:
    kernel.py BUILD_DIR GUEST_INIT_COMMAND [DEBIAN_ARCHITECTURE]
"""

import gzip
import lzma
import os
import shlex
import shutil
import struct
import subprocess
import sys
import zlib

# The modules the guest loads; their dependencies are added. virtio_pci
# binds virtio-gpu, the agent's port, the keyboard of a machine without a PC's
# (virtio_input) and the 9p transport, and 9p needs netfs and fscache.
WANTED = ["virtio_pci", "bochs", "virtio-gpu", "virtio_console", "virtio_input", "9pnet_virtio", "9p"]

BUSYBOX = "/bin/busybox"

# A foreign guest's root: the agent's Python, busybox for its /init, env for
# its command, a shell for the cases that start the program from one, the
# system's accounts (base-passwd) for the names the program's messages give,
# and the libraries of the program and its modules.
GUEST_PACKAGES = ["python3", "busybox-static", "coreutils", "dash", "base-passwd", "libdrm2", "libpng16-16",
                  "libacl1", "libattr1", "libsdl2-2.0-0"]

# Where the host's root is in a foreign guest (see init_script).
HOST_IN_GUEST = "/run/host"


class KernelError(Exception):
    pass


def _run(*args, cwd=None):
    result = subprocess.run(args, cwd=cwd, capture_output=True, text=True)
    if result.returncode != 0:
        raise KernelError(f"{' '.join(args)} failed (status {result.returncode}): {result.stderr.strip()}")
    return result.stdout


def host_architecture():
    return _run("dpkg", "--print-architecture").strip()


class Apt:
    """apt-get and apt-cache for one Debian architecture: the host's own apt
    for the host's, otherwise one of its own in folder, which reads the
    host's sources and keeps its lists and downloads there."""

    def __init__(self, architecture, folder):
        self.architecture = architecture
        self.options = []
        if architecture != host_architecture():
            # apt takes its folders as given, from wherever it runs.
            folder = os.path.abspath(folder)
            state, cache = os.path.join(folder, "state"), os.path.join(folder, "cache")
            self.partials = [os.path.join(state, "lists", "partial"), os.path.join(cache, "archives", "partial")]
            for path in (os.path.join(state, "lists"), os.path.join(cache, "archives")):
                os.makedirs(path, exist_ok=True)
            status = os.path.join(state, "status")
            if not os.path.exists(status):
                open(status, "w").close()
            self.options = [f"-oAPT::Architecture={architecture}", f"-oAPT::Architectures={architecture}",
                            f"-oDir::State={state}", f"-oDir::State::status={status}", f"-oDir::Cache={cache}",
                            # Its own folders: no lock of the host's apt is taken.
                            "-oDebug::NoLocking=1"]
            self.archives = os.path.join(cache, "archives")
            if not [f for f in os.listdir(os.path.join(state, "lists")) if "_Packages" in f]:
                self.update()

    def _run(self, *args, cwd=None):
        """An apt command. Its folders for downloads in progress are there only
        while it runs: run as root, apt makes them its sandbox user's alone,
        which would keep the build tree from being walked (dh_clean's find)."""
        if not self.options:
            return _run(*args, cwd=cwd)
        for path in self.partials:
            os.makedirs(path, exist_ok=True)
        try:
            return _run(*args[:1], *self.options, *args[1:], cwd=cwd)
        finally:
            for path in self.partials:
                shutil.rmtree(path, ignore_errors=True)

    def update(self):
        if self.options:
            self._run("apt-get", "update", "-q")

    def get(self, *args, cwd=None):
        return self._run("apt-get", *args, cwd=cwd)

    def cache(self, *args):
        return self._run("apt-cache", *args)

    def retrying(self, action):
        """action(), and once more after apt-get update when the lists named a
        package the mirror no longer has (a newer kernel came out)."""
        try:
            return action()
        except KernelError:
            if not self.options:
                raise
            self.update()
            return action()


def image_package(apt):
    """The versioned image package that linux-image-ARCH stands for."""
    meta = f"linux-image-{apt.architecture}"
    out = apt.cache("depends", meta)
    for line in out.splitlines():
        line = line.strip()
        if line.startswith("Depends: linux-image-"):
            return line.split()[1]
    raise KernelError(f"apt-cache names no image package for {meta} (run apt-get update)")


def unpack(folder, architecture=None):
    """Downloads and unpacks the kernel package once into folder; returns the
    unpacked root. A second call finds it there."""
    os.makedirs(folder, exist_ok=True)
    apt = Apt(architecture or host_architecture(), os.path.join(folder, "apt"))

    def fetch():
        package = image_package(apt)
        root = os.path.join(folder, package)
        done = os.path.join(root, ".unpacked")
        if os.path.exists(done):
            return root
        download = os.path.join(folder, "download")
        shutil.rmtree(download, ignore_errors=True)
        os.makedirs(download)
        # apt's sandbox user may not write into the build tree; that is only a warning.
        apt.get("download", "-q", package, cwd=download)
        debs = [f for f in os.listdir(download) if f.endswith(".deb")]
        if len(debs) != 1:
            raise KernelError(f"apt-get download {package} left {debs}")
        shutil.rmtree(root, ignore_errors=True)
        _run("dpkg-deb", "-x", os.path.join(download, debs[0]), root)
        shutil.rmtree(download)
        open(done, "w").close()
        return root

    return apt.retrying(fetch)


def guest_root(folder, architecture):
    """A root for a guest of another architecture, made once: GUEST_PACKAGES
    and all they depend on, unpacked into a /usr-merged tree (bin, lib and sbin
    lead into usr, as on Debian 12 and later)."""
    root = os.path.join(folder, "root")
    done = os.path.join(root, ".unpacked")
    wanted = " ".join(GUEST_PACKAGES) + "\n"
    if os.path.exists(done) and open(done).read() == wanted:
        return root
    apt = Apt(architecture, os.path.join(folder, "apt"))
    # With the empty status nothing counts as installed: the download is every
    # package that the wanted ones need, down to libc6.
    apt.retrying(lambda: apt.get("install", "--download-only", "-y", "-q", "--no-install-recommends",
                                 *GUEST_PACKAGES))
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(root)
    for name in ("bin", "lib", "sbin"):
        os.makedirs(os.path.join(root, "usr", name), exist_ok=True)
        os.symlink(os.path.join("usr", name), os.path.join(root, name))
    debs = sorted(f for f in os.listdir(apt.archives)
                  if f.endswith(f"_{architecture}.deb") or f.endswith("_all.deb"))
    for deb in debs:
        unpacked = subprocess.run(
            f"dpkg-deb --fsys-tarfile {shlex.quote(os.path.join(apt.archives, deb))} | "
            f"tar -x --keep-directory-symlink -C {shlex.quote(root)}",
            shell=True, capture_output=True, text=True)
        if unpacked.returncode != 0:
            raise KernelError(f"unpacking {deb} failed: {unpacked.stderr.strip()}")
    # The folders the guest's /init mounts over.
    for name in ("proc", "sys", "dev", "run", "tmp"):
        os.makedirs(os.path.join(root, name), exist_ok=True)
    # What base-passwd's maintainer script would make of its masters.
    for name in ("passwd", "group"):
        shutil.copyfile(os.path.join(root, "usr", "share", "base-passwd", f"{name}.master"),
                        os.path.join(root, "etc", name))
    with open(done, "w") as f:
        f.write(wanted)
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


# Debian's arm64 kernels (12 and 13) are the uncompressed Image, "ARM\x64" at
# 0x38, which QEMU's -kernel boots as it is.
_ARM64_MAGIC = b"ARM\x64"


def arm64_image(vmlinuz):
    """vmlinuz, once it is known to be an arm64 Image."""
    with open(vmlinuz, "rb") as f:
        head = f.read(64)
    if head[0x38:0x3C] != _ARM64_MAGIC:
        kind = "an EFI zboot image" if head[4:8] == b"zimg" else f"not an arm64 Image (it starts {head[:8].hex()})"
        raise KernelError(f"{vmlinuz} is {kind}; only the uncompressed Image is booted here")
    return vmlinuz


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


def init_script(modules, guest_command, keep=(), console="ttyS0", host_share=False):
    """The guest's /init: devices and modules, the guest's root read-only over
    9p (the host's own root, or one made for the guest's architecture) with
    the guest's own /dev, /proc, /sys and a /tmp in memory over it, then
    guest_command run inside it. The host's folders in `keep`, each directly
    in /tmp, stay visible through the guest's own /tmp (a build tree or a
    checkout there holds the program and the tests). With host_share the
    host's root is mounted read-only at HOST_IN_GUEST as well."""
    loads = "\n".join(f"insmod /modules/{name}.ko" for name, _ in modules)
    binds = "".join(f"mkdir -p /host{path}\nmount -o bind /host/run/host-tmp/{os.path.basename(path)} /host{path}\n"
                    for path in keep)
    # A root made for the guest belongs to whoever made it on the host, and
    # the program rightly refuses a module below a folder that neither root
    # nor its user holds: there the guest's / is a folder in memory, root's,
    # with the made root's folders bound into it and its links copied.
    root_of_own = "" if not host_share else """mkdir /guest
mount -t 9p -o ro,trans=virtio,version=9p2000.L,msize=512000,cache=loose hostroot /guest || poweroff -f
mount -t tmpfs -o mode=0755 root /host
for entry in /guest/*; do
  name=${entry##*/}
  if [ -L "$entry" ]; then ln -s "$(readlink "$entry")" "/host/$name"
  elif [ -d "$entry" ]; then mkdir "/host/$name" && mount -o bind "$entry" "/host/$name"
  fi
done
"""
    mount_root = root_of_own or (
        "mount -t 9p -o ro,trans=virtio,version=9p2000.L,msize=512000,cache=loose hostroot /host || poweroff -f\n")
    share = (f"mkdir -p /host{HOST_IN_GUEST}\n"
             f"mount -t 9p -o ro,trans=virtio,version=9p2000.L,msize=512000,cache=loose hostfs /host{HOST_IN_GUEST}"
             " || poweroff -f\n") if host_share else ""
    return f"""#!/bin/busybox sh
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
{loads}
{mount_root}mount -t devtmpfs dev /host/dev
mkdir -p /dev/pts /dev/shm
mount -t devpts devpts /host/dev/pts
mount -t tmpfs shm /host/dev/shm
mount -t proc proc /host/proc
mount -t sysfs sys /host/sys
mount -t tmpfs run /host/run
mkdir /host/run/host-tmp
mount -o bind /host/tmp /host/run/host-tmp
mount -t tmpfs tmp /host/tmp
{binds}{share}chroot /host {guest_command}
echo "zirlep3-guest: the guest command ended with status $?" >/dev/{console}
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


def build_initramfs(root, out, guest_command, busybox=BUSYBOX, console="ttyS0", host_share=False):
    modules = modules_in_order(root)
    archive = _Cpio()
    for folder in ("bin", "dev", "proc", "sys", "host", "modules"):
        archive.folder(folder)
    archive.file("bin/busybox", open(busybox, "rb").read(), 0o755)
    for name, data in modules:
        archive.file(f"modules/{name}.ko", data)
    source = os.path.dirname(os.path.abspath(__file__))
    keep = [] if host_share else folders_in_tmp(out, source)
    archive.file("init", init_script(modules, guest_command, keep, console, host_share).encode(), 0o755)
    with open(out + ".part", "wb") as f:
        f.write(archive.bytes())
    os.replace(out + ".part", out)
    return out


def prepare(build_dir, guest_command, architecture=None, console="ttyS0"):
    """Returns (kernel, initramfs, guest root) for a guest of the Debian
    architecture (the host's by default) that runs guest_command. The guest
    root is "/" for the host's architecture."""
    architecture = architecture or host_architecture()
    foreign = architecture != host_architecture()
    if foreign:
        root_dir = guest_root(os.path.join(build_dir, "guest"), architecture)
        busybox = os.path.join(root_dir, "bin", "busybox")
    else:
        root_dir, busybox = "/", BUSYBOX
    if not os.path.exists(busybox) or not _is_static(busybox):
        raise KernelError(f"{busybox} is missing or not static (install busybox-static)")
    root = unpack(os.path.join(build_dir, "kernel"), architecture)
    release = _release(root)
    vmlinuz = os.path.join(root, "boot", f"vmlinuz-{release}")
    if architecture == "arm64":
        image = arm64_image(vmlinuz)
    else:
        try:
            image = extract_vmlinux(vmlinuz, os.path.join(build_dir, "kernel", f"vmlinux-{release}"))
        except UnknownFormat:
            # A kernel compressed some other way boots through the BIOS instead,
            # a few seconds slower.
            image = vmlinuz
    initramfs = build_initramfs(root, os.path.join(build_dir, "initramfs.cpio"), guest_command, busybox, console,
                                host_share=foreign)
    return image, initramfs, root_dir


def _is_static(path):
    """True when the ELF file has no program interpreter."""
    data = open(path, "rb").read(1 << 16)
    phoff, = struct.unpack_from("<Q", data, 0x20)
    phentsize, phnum = struct.unpack_from("<HH", data, 0x36)
    return all(struct.unpack_from("<I", data, phoff + i * phentsize)[0] != 3 for i in range(phnum))


if __name__ == "__main__":
    print(*prepare(sys.argv[1], sys.argv[2], *sys.argv[3:4]))
