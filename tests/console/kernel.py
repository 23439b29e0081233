# SPDX-License-Identifier: MIT
"""Debian's own kernel for the console tests' virtual machine, and the small
initramfs that boots it.

The kernel package is fetched with `apt-get download` and unpacked with
`dpkg-deb -x` into the build tree, as the boot image's is
(image/kernel_package.py); nothing is installed on the host. The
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

import lzma
import os
import shlex
import shutil
import struct
import subprocess
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                                "image"))
import kernel_package  # noqa: E402
from cpio import Cpio  # noqa: E402
from kernel_package import Apt, KernelError, host_architecture  # noqa: E402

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


def modules_in_order(root, wanted=WANTED):
    """(name, bytes) of the wanted modules and all they depend on, each after
    its dependencies; those built into the kernel are left out."""
    modules_tree = kernel_package.modules_tree(root)
    tree = os.path.join(modules_tree, "kernel")
    builtin = kernel_package.builtin(modules_tree)
    by_name = kernel_package.module_files(modules_tree)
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
        data = kernel_package.module_bytes(path)
        for dep in kernel_package.depends(kernel_package.modinfo(data)):
            visit(dep, chain + [key])
        seen.add(key)
        order.append((key, data))

    for name in wanted:
        visit(name, [])
    return order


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
    archive = Cpio()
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
    if not os.path.exists(busybox) or not kernel_package.is_static(busybox):
        raise KernelError(f"{busybox} is missing or not static (install busybox-static)")
    root = kernel_package.unpack(os.path.join(build_dir, "kernel"), architecture)
    release = kernel_package.release(root)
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


if __name__ == "__main__":
    print(*prepare(sys.argv[1], sys.argv[2], *sys.argv[3:4]))
