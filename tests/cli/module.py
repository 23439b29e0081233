#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The screen driver module is loaded only from where nobody else can change
it, and only when it speaks this program's version of the contract.

    module.py BINARY MODULE FAKE_DIR

Each case copies the program into a fresh folder, puts a module beside it
(the real one or a fake from FAKE_DIR), sets the permissions, and runs the
program without a display. By default a refused module looks exactly like no
display: the two lines and status 1. With --verbose a third line says why.
The fakes leave a mark when they are loaded, so a module refused for its
permissions is shown never to have been loaded at all."""

import os
import pwd
import shutil
import stat
import subprocess
import sys

import clitest

TWO_LINES = b"Graphics error : \nProgram Aborted ...\n"


def nobody():
    try:
        return pwd.getpwnam("nobody").pw_uid
    except KeyError:
        return None


def main():
    binary, module, fakes = sys.argv[1:4]
    failures = clitest.Failures()
    is_root = os.geteuid() == 0
    have_module = os.path.exists(module)

    def fake(kind):
        return os.path.join(fakes, kind + ".so")

    # name, module to put beside the program, what to do to the copy, words of the reason,
    # whether the module may have been loaded.
    def group_writable_file(d, m):
        os.chmod(m, 0o775)

    def sticky_world_folder(d, m):
        os.chmod(d, 0o1777)

    def group_writable_folder(d, m):
        os.chmod(d, 0o775)

    def foreign_file(d, m):
        os.chown(m, nobody(), -1)

    def foreign_folder(d, m):
        os.chown(d, nobody(), -1)

    def link_into_open_folder(d, m):
        # A link in a safe folder to a module in a folder anyone may write to.
        open_folder = os.path.join(d, "open")
        os.mkdir(open_folder)
        os.chmod(open_folder, 0o1777)
        target = os.path.join(open_folder, "zirlep3-screen.so")
        os.rename(m, target)
        os.symlink(target, m)

    def missing(d, m):
        os.unlink(m)

    cases = [
        ("a group-writable module", fake("version"), group_writable_file, ["writable by its group"], False),
        ("a module in a sticky world-writable folder", fake("version"), sticky_world_folder,
         ["its folder", "writable by others"], False),
        ("a module in a group-writable folder", fake("version"), group_writable_folder,
         ["its folder", "writable by its group"], False),
        ("a module of another user", fake("version"), foreign_file, ["belongs to nobody"], False),
        ("a module in a folder of another user", fake("version"), foreign_folder,
         ["its folder", "belongs to nobody"], False),
        ("a link to a module in a world-writable folder", fake("version"), link_into_open_folder,
         ["writable by others"], False),
        ("no module", fake("version"), missing, ["not installed"], False),
        ("a module of another version", fake("version"), None, ["version 999", "needs version"], True),
        ("a module with another request size", fake("size"), None, ["its request is", "bytes"], True),
        ("a library that is no screen driver", fake("none"), None, ["zirlep3_screen_entry"], True),
    ]
    if have_module:
        cases.append(("the real module", module, None, ["there is no display"], True))
    else:
        failures.skip("the real module", "the screen driver is not built")

    for name, source, prepare, words, may_load in cases:
        needs_root = prepare in (foreign_file, foreign_folder)
        if needs_root and (not is_root or nobody() is None):
            failures.skip(name, "needs root and a user 'nobody' to hand the file to")
            continue
        with clitest.scratch() as scratch:
            folder = os.path.join(scratch, "bin")
            os.mkdir(folder, 0o755)
            os.chmod(folder, 0o755)
            program = os.path.join(folder, "zirlep3")
            shutil.copy2(binary, program)
            beside = os.path.join(folder, "zirlep3-screen.so")
            shutil.copy2(source, beside)
            os.chmod(beside, 0o755)
            if prepare:
                prepare(folder, beside)
            mark = os.path.join(scratch, "loaded")
            env = clitest.without_display()
            env["ZIRLEP3_FAKE_MARK"] = mark
            problems = []
            for verbose in (False, True):
                if os.path.exists(mark):
                    os.unlink(mark)
                args = ["--verbose"] if verbose else []
                result = clitest.run(program, args, env=env, cwd=scratch, stdin=subprocess.DEVNULL)
                label = "--verbose: " if verbose else ""
                if result.returncode != 1:
                    problems.append(f"{label}status {result.returncode}, want 1")
                if result.stdout:
                    problems.append(f"{label}stdout is {result.stdout!r}")
                if not verbose:
                    if result.stderr != TWO_LINES:
                        problems.append(f"stderr is {result.stderr!r}, want exactly the two lines")
                else:
                    lines = clitest.stderr_lines(result)
                    if result.stderr[:len(TWO_LINES)] != TWO_LINES or len(lines) != 3:
                        problems.append(f"--verbose: stderr is {result.stderr!r}, want the two lines and one more")
                    elif not lines[2].startswith("zirlep3: "):
                        problems.append(f"--verbose: the reason {lines[2]!r} does not start with 'zirlep3: '")
                    else:
                        problems += [f"--verbose: the reason {lines[2]!r} does not say {w!r}"
                                     for w in words if w not in lines[2]]
                if not may_load and os.path.exists(mark):
                    problems.append(f"{label}the module was loaded (its code ran) before it was refused")
            if not may_load:
                listing = clitest.run(program, ["--list-displays"], env=env, cwd=scratch)
                problems += ["--list-displays: " + p for p in clitest.one_error_line(listing, words)]
                if listing.returncode != 1:
                    problems.append(f"--list-displays: status {listing.returncode}, want 1")
            # Hand everything back so the scratch folder can be removed.
            for root, dirs, files in os.walk(scratch):
                for n in dirs + files:
                    path = os.path.join(root, n)
                    if not os.path.islink(path):
                        os.chmod(path, stat.S_IRWXU)
                    if is_root:
                        os.lchown(path, 0, -1)
            failures.check(name, problems)
    failures.finish()


if __name__ == "__main__":
    main()
