# SPDX-License-Identifier: MIT
"""The boot image's kernel and initramfs.

    initramfs.py TREE PROGRAM MODULE

TREE is the image's build folder. Debian's kernel package (the signed one that
linux-image-amd64 stands for) is fetched there with `apt-get download` and
unpacked with `dpkg-deb -x` (kernel_package.py); nothing is installed on the
host. Written:

    TREE/vmlinuz         the signed kernel, as the package has it
    TREE/initrd.zst      busybox, the program and its console module with the
                         libraries they load, the modules below, /init and
                         /session (the program's session on tty1)
    TREE/release         the kernel's release, e.g. 6.1.0-61-amd64
    TREE/modules.txt     the modules carried, one a line with its size

The modules carried are the DRM drivers that need no firmware, the USB host
controllers and HID for keyboards, each with the dependencies its own .modinfo
names. The guest loads them by modalias (busybox's modprobe reads the
modules.alias and modules.dep written here), so a PC gets the drivers its own
devices ask for and no others.
"""

import os
import shutil
import subprocess
import sys

import kernel_package
from cpio import Cpio

HERE = os.path.dirname(os.path.abspath(__file__))
BUSYBOX = "/bin/busybox"

# DRM drivers that set modes without firmware from non-free-firmware. amdgpu
# and radeon are left out: without their firmware they do not light a screen,
# and the firmware framebuffer serves those PCs instead.
DRM_DRIVERS = ["bochs", "virtio-gpu", "qxl", "cirrus", "i915", "nouveau", "ast", "mgag200", "vmwgfx",
               "hyperv_drm", "gma500_gfx", "udl", "vboxvideo"]
# Keyboards: PS/2 (i8042 and atkbd) is built into Debian's kernel; USB needs
# its host controllers and HID; virtio_pci binds virtio-gpu.
INPUT = ["xhci_pci", "ehci_pci", "ohci_pci", "uhci_hcd", "usbhid", "hid_generic", "hyperv_keyboard"]
BUSES = ["virtio_pci"]
WANTED = DRM_DRIVERS + INPUT + BUSES

# The busybox applets /init, /session and the hotplug rule use.
APPLETS = ["sh", "mount", "mdev", "modprobe", "poweroff", "cat", "echo", "setsid", "tee", "usleep", "ls",
           "sleep", "head", "mkfifo", "dmesg"]


class ImageError(kernel_package.KernelError):
    pass


def collect_modules(tree, wanted=WANTED):
    """{name: (path inside the tree, uncompressed bytes, modinfo)} of the
    wanted modules and all they depend on; those built into the kernel are
    left out, as is a wanted module this kernel does not have."""
    builtin = kernel_package.builtin(tree)
    by_name = kernel_package.module_files(tree)
    chosen = {}

    def visit(name, needed):
        key = name.replace("-", "_")
        if key in chosen or key in builtin:
            return
        path = by_name.get(key)
        if path is None:
            if needed:
                raise ImageError(f"module {name} is not in {tree}")
            return
        data = kernel_package.module_bytes(path)
        info = kernel_package.modinfo(data)
        relative = os.path.relpath(path, tree).split(".ko")[0] + ".ko"
        chosen[key] = (relative, data, info)
        for dep in kernel_package.depends(info):
            visit(dep, True)

    for name in wanted:
        visit(name, False)
    return chosen


def module_index(chosen, release):
    """modules.dep and modules.alias, as busybox's modprobe reads them:
    written by busybox's own depmod over the modules staged in a folder."""
    import tempfile
    with tempfile.TemporaryDirectory() as stage:
        base = os.path.join(stage, "lib", "modules", release)
        for relative, data, _ in chosen.values():
            os.makedirs(os.path.join(base, os.path.dirname(relative)), exist_ok=True)
            with open(os.path.join(base, relative), "wb") as f:
                f.write(data)
        kernel_package.run(BUSYBOX, "depmod", "-b", stage, release)
        return (open(os.path.join(base, "modules.dep"), "rb").read(),
                open(os.path.join(base, "modules.alias"), "rb").read())


def shared_libraries(*programs):
    """The libraries the programs load (with their loader), as ldd resolves
    them on this machine: {path inside the image: path here}."""
    found = {}
    for program in programs:
        for line in kernel_package.run("ldd", program).splitlines():
            parts = line.split()
            path = None
            if "=>" in parts and len(parts) >= 3 and parts[2].startswith("/"):
                path = parts[2]
            elif parts and parts[0].startswith("/"):
                path = parts[0]
            if path:
                found[path.lstrip("/")] = os.path.realpath(path)
    return found


def build(tree, program, module):
    if not os.path.exists(BUSYBOX) or not kernel_package.is_static(BUSYBOX):
        raise ImageError(f"{BUSYBOX} is missing or not static (install busybox-static)")
    root = kernel_package.unpack(os.path.join(tree, "kernel"))
    release, mtree = kernel_package.release(root), kernel_package.modules_tree(root)
    chosen = collect_modules(mtree)
    dep, alias = module_index(chosen, release)

    archive = Cpio()
    for folder in ("dev", "proc", "sys", "tmp", "run", "etc"):
        archive.folder(folder)
    archive.file("bin/busybox", open(BUSYBOX, "rb").read(), 0o755)
    for applet in APPLETS:
        archive.link(f"bin/{applet}", "busybox")
    archive.link("sbin", "bin")
    base = f"lib/modules/{release}"
    for key in sorted(chosen):
        relative, data, _ = chosen[key]
        archive.file(f"{base}/{relative}", data)
    archive.file(f"{base}/modules.dep", dep)
    archive.file(f"{base}/modules.alias", alias)
    # The program finds its module beside itself, in a folder only root writes.
    archive.file("opt/zirlep3/zirlep3", open(program, "rb").read(), 0o755)
    archive.file("opt/zirlep3/zirlep3-kms.so", open(module, "rb").read(), 0o644)
    for inside, here in sorted(shared_libraries(program, module).items()):
        archive.file(inside, open(here, "rb").read(), 0o755)
    archive.file("etc/mdev.conf", open(os.path.join(HERE, "mdev.conf"), "rb").read())
    archive.file("init", open(os.path.join(HERE, "init"), "rb").read(), 0o755)
    archive.file("session", open(os.path.join(HERE, "session"), "rb").read(), 0o755)

    raw = archive.bytes()
    out = os.path.join(tree, "initrd.zst")
    # zstd unpacks faster than xz in the kernel, for a few per cent more bytes.
    packed = subprocess.run(["zstd", "-19", "-q", "-c"], input=raw, capture_output=True, check=True).stdout
    with open(out + ".part", "wb") as f:
        f.write(packed)
    os.replace(out + ".part", out)
    shutil.copyfile(os.path.join(root, "boot", f"vmlinuz-{release}"), os.path.join(tree, "vmlinuz"))
    with open(os.path.join(tree, "release"), "w") as f:
        f.write(release + "\n")
    with open(os.path.join(tree, "modules.txt"), "w") as f:
        for key in sorted(chosen):
            f.write(f"{key} {len(chosen[key][1])}\n")
    return len(raw), len(packed), release, sorted(chosen)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__.strip().splitlines()[2].strip())
    try:
        raw, packed, release, modules = build(*sys.argv[1:])
    except (kernel_package.KernelError, OSError, subprocess.CalledProcessError) as e:
        sys.exit(f"build-image: {e}")
    print(f"initramfs: {release}, {len(modules)} modules, {raw} bytes, {packed} packed")
