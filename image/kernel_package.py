# SPDX-License-Identifier: MIT
"""Debian's kernel package, fetched and unpacked without installing it, and
the modules in it.

The package that linux-image-ARCH stands for is fetched with `apt-get
download` and unpacked with `dpkg-deb -x` into a folder of the build tree;
nothing is installed on the host. A package of another architecture than the
host's is fetched by an apt of its own (see Apt). The boot image
(initramfs.py) and the console tests' machine (tests/console/kernel.py) both
start from here.
"""

import gzip
import lzma
import os
import shutil
import struct
import subprocess


class KernelError(Exception):
    pass


def run(*args, cwd=None):
    result = subprocess.run(args, cwd=cwd, capture_output=True, text=True)
    if result.returncode != 0:
        raise KernelError(f"{' '.join(args)} failed (status {result.returncode}): {result.stderr.strip()}")
    return result.stdout


def host_architecture():
    return run("dpkg", "--print-architecture").strip()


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
            return run(*args, cwd=cwd)
        for path in self.partials:
            os.makedirs(path, exist_ok=True)
        try:
            return run(*args[:1], *self.options, *args[1:], cwd=cwd)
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
    """Downloads and unpacks the kernel package once into folder/PACKAGE;
    returns that unpacked root. A second call finds it there."""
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
        run("dpkg-deb", "-x", os.path.join(download, debs[0]), root)
        shutil.rmtree(download)
        open(done, "w").close()
        return root

    return apt.retrying(fetch)


# Where a kernel package puts its module trees: Debian 13 and later under
# /usr, earlier ones in /lib.
_MODULE_FOLDERS = [os.path.join("usr", "lib", "modules"), os.path.join("lib", "modules")]


def modules_folder(root):
    """The folder of the package's module trees, one folder per release."""
    for folder in _MODULE_FOLDERS:
        path = os.path.join(root, folder)
        if os.path.isdir(path) and not os.path.islink(path):
            return path
    raise KernelError(f"no module tree in {root} (looked in {' and '.join(_MODULE_FOLDERS)})")


def release(root):
    """The kernel's release, e.g. 6.1.0-61-amd64: the one module tree's name."""
    folder = modules_folder(root)
    releases = os.listdir(folder)
    if len(releases) != 1:
        raise KernelError(f"expected one module tree in {folder}, found {releases}")
    return releases[0]


def modules_tree(root):
    """The folder of that release's modules."""
    return os.path.join(modules_folder(root), release(root))


def builtin(tree):
    """The names of the modules built into the kernel ('-' as '_')."""
    try:
        with open(os.path.join(tree, "modules.builtin")) as f:
            return {os.path.basename(line.strip()).split(".ko")[0].replace("-", "_") for line in f if line.strip()}
    except FileNotFoundError:
        return set()


def module_files(tree):
    """{name: path} of every module file under the tree ('-' as '_': module
    names treat them alike)."""
    by_name = {}
    for folder, _, files in os.walk(os.path.join(tree, "kernel")):
        for f in files:
            if ".ko" in f:
                by_name[f.split(".ko")[0].replace("-", "_")] = os.path.join(folder, f)
    return by_name


def module_bytes(path):
    """A module file's ELF bytes; Debian 13 packs them with xz."""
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
                    key, value = entry.decode(errors="replace").split("=", 1)
                    info.setdefault(key, []).append(value)
            return info
    return {}


def depends(info):
    """The modules a module's modinfo names as its dependencies."""
    return [name for name in ",".join(info.get("depends", [""])).split(",") if name]


def is_static(path):
    """True when the ELF file has no program interpreter."""
    data = open(path, "rb").read(1 << 16)
    phoff, = struct.unpack_from("<Q", data, 0x20)
    phentsize, phnum = struct.unpack_from("<HH", data, 0x36)
    return all(struct.unpack_from("<I", data, phoff + i * phentsize)[0] != 3 for i in range(phnum))
