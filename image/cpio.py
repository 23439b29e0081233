# SPDX-License-Identifier: MIT
"""The newc cpio archive the kernel unpacks as an initramfs, for the boot image
and the console tests' machine alike."""

import os


class Cpio:
    """A newc cpio archive, as the kernel unpacks an initramfs; every entry is
    root's."""

    def __init__(self):
        self.parts, self.ino, self.folders = [], 1, set()

    def _entry(self, name, mode, data=b"", nlink=1):
        name_bytes = name.encode() + b"\0"
        header = b"070701" + b"".join(b"%08X" % v for v in (
            self.ino, mode, 0, 0, nlink, 0, len(data), 0, 0, 0, 0, len(name_bytes), 0))
        self.ino += 1
        self.parts += [header, name_bytes, b"\0" * (-(110 + len(name_bytes)) % 4), data, b"\0" * (-len(data) % 4)]

    def folder(self, name):
        """The folder and any of its parents not yet made; the archive's top
        needs no entry of its own."""
        if not name or name in self.folders:
            return
        self.folder(os.path.dirname(name))
        self.folders.add(name)
        self._entry(name, 0o040755, nlink=2)

    def file(self, name, data, mode=0o644):
        self.folder(os.path.dirname(name))
        self._entry(name, 0o100000 | mode, data)

    def link(self, name, target):
        self.folder(os.path.dirname(name))
        self._entry(name, 0o120777, target.encode())

    def bytes(self):
        self._entry("TRAILER!!!", 0)
        return b"".join(self.parts)
