#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The screen driver module is loaded only from where nobody else can change
it, and only when it speaks this program's version of the contract.

    module.py BINARY MODULE FAKE_DIR

Each case copies the program into a fresh folder (SCRATCH/prefix/bin), puts
a module beside it (the real one or a fake from FAKE_DIR), sets the
permissions of the module, its folder or a folder above it, and runs the
program without a display, as root or as an ordinary user made for the run. By default a refused module looks exactly like no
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
        target = os.path.join(open_folder, "zirlep3-sdl.so")
        os.rename(m, target)
        os.symlink(target, m)

    def missing(d, m):
        os.unlink(m)

    def ancestor(mode=None, owner=None):
        # The folder above the program's: the installed tree's prefix.
        def prepare(d, m):
            prefix = os.path.dirname(d)
            if mode is not None:
                os.chmod(prefix, mode)
            if owner is not None:
                os.chown(prefix, owner(), -1)
        return prepare

    def link_in_folder(mode, link_owner=None):
        # The module is reached through a second link that sits in a folder
        # of that mode; the module's own folder is safe.
        def prepare(d, m):
            prefix = os.path.dirname(d)
            real = os.path.join(prefix, "real")
            os.mkdir(real, 0o755)
            os.chmod(real, 0o755)
            os.rename(m, os.path.join(real, "zirlep3-sdl.so"))
            hop_folder = os.path.join(prefix, "hop")
            os.mkdir(hop_folder)
            os.chmod(hop_folder, mode)
            hop = os.path.join(hop_folder, "module.so")
            os.symlink("../real/zirlep3-sdl.so", hop)
            if link_owner is not None:
                os.lchown(hop, link_owner(), -1)
            os.symlink(hop, m)
        return prepare

    def owned_by(account):
        def prepare(d, m):
            os.chown(m, account(), -1)
        return prepare

    def user():
        return users.user.pw_uid if users else None

    def other():
        return users.other.pw_uid if users else None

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
        ("a module under a folder at 0777", fake("version"), ancestor(mode=0o777),
         ["on its path", "writable by others"], False),
        ("a module under a group-writable folder", fake("version"), ancestor(mode=0o775),
         ["on its path", "writable by its group"], False),
        ("a module under a folder of another user", fake("version"), ancestor(owner=other),
         ["on its path", "belongs to"], False),
        ("a module reached by a link in a folder at 0777", fake("version"), link_in_folder(0o777),
         ["hop", "writable by others"], False),
        ("a module reached by another user's link in a sticky folder", fake("version"),
         link_in_folder(0o1777, link_owner=other), ["hop", "belongs to"], False),
        ("a module reached by root's link in a sticky folder", fake("version"), link_in_folder(0o1777),
         ["version 999"], True),
        ("as a user: a module of another user", fake("version"), owned_by(other), ["belongs to"], False),
        ("as a user: the user's own module", fake("version"), owned_by(user), ["version 999"], True),
        ("a module of another version", fake("version"), None, ["version 999", "needs version"], True),
        ("a module with another request size", fake("size"), None, ["its request is", "bytes"], True),
        ("a library that is no screen driver", fake("none"), None, ["zirlep3_screen_entry"], True),
    ]
    if have_module:
        cases.append(("the real module", module, None, ["there is no display"], True))
        cases.append(("as a user: the real module, root's", module, None, ["there is no display"], True))
    else:
        failures.skip("the real module", "the screen driver is not built")

    if is_root:
        with clitest.TestUsers("mod") as users:
            run_cases(binary, cases, failures, users, is_root, foreign_file, foreign_folder)
    else:
        run_cases(binary, cases, failures, None, is_root, foreign_file, foreign_folder)
    png_writer_cases(binary, failures)
    failures.finish()


def png_writer_cases(binary, failures):
    """The PNG writer is a module beside the program too, trusted as the screen
    driver is; without it, or refused, --output writes nothing and says so."""
    real = os.path.join(os.path.dirname(binary), "zirlep3-png.so")
    for name, prepare, words in [
        ("--output without the PNG writer", None, ["PNG writer", "not installed", "was not written"]),
        ("--output with a group-writable PNG writer", 0o664, ["refusing to load the PNG writer",
                                                             "writable by its group", "was not written"]),
        ("--output with the PNG writer", 0o644, []),
    ]:
        with clitest.scratch() as scratch:
            os.chmod(scratch, 0o755)
            program = os.path.join(scratch, "zirlep3")
            shutil.copy2(binary, program)
            if prepare is not None:
                shutil.copy2(real, os.path.join(scratch, "zirlep3-png.so"))
                os.chmod(os.path.join(scratch, "zirlep3-png.so"), prepare)
            target = os.path.join(scratch, "out.png")
            result = subprocess.run(clitest.command(program, "--output", target), cwd=scratch,
                                    stdin=subprocess.DEVNULL, capture_output=True, timeout=clitest.TIMEOUT)
            if not words:
                problems = [] if result.returncode == 0 and os.path.getsize(target) > 0 else \
                    [f"status {result.returncode}, stderr {result.stderr!r}"]
            else:
                problems = clitest.one_error_line(result, words)
                if result.returncode != 1:
                    problems.append(f"status {result.returncode}, want 1")
                if os.path.exists(target):
                    problems.append("a picture was written")
            failures.check(name, problems)


def run_cases(binary, cases, failures, users, is_root, foreign_file, foreign_folder):
    for name, source, prepare, words, may_load in cases:
        needs_root = prepare in (foreign_file, foreign_folder)
        if needs_root and (not is_root or nobody() is None):
            failures.skip(name, "needs root and a user 'nobody' to hand the file to")
            continue
        as_user = name.startswith("as a user")
        if not users and (as_user or "another user" in name or "of another user" in name):
            failures.skip(name, "needs root to make an ordinary user")
            continue
        with clitest.scratch() as scratch:
            os.chmod(scratch, 0o755)
            prefix = os.path.join(scratch, "prefix")
            os.mkdir(prefix, 0o755)
            os.chmod(prefix, 0o755)
            folder = os.path.join(prefix, "bin")
            os.mkdir(folder, 0o755)
            os.chmod(folder, 0o755)
            program = os.path.join(folder, "zirlep3")
            shutil.copy2(binary, program)
            beside = os.path.join(folder, "zirlep3-sdl.so")
            shutil.copy2(source, beside)
            os.chmod(beside, 0o755)
            if prepare:
                prepare(folder, beside)
            marks = os.path.join(scratch, "marks")
            os.mkdir(marks, 0o777)
            os.chmod(marks, 0o777)
            mark = os.path.join(marks, "loaded")
            env = clitest.without_display()
            env["ZIRLEP3_FAKE_MARK"] = mark
            problems = []
            for verbose in (False, True):
                if os.path.exists(mark):
                    os.unlink(mark)
                # The desktop's module: auto would be the console without a display.
                args = ["--screen", "desktop"] + (["--verbose"] if verbose else [])
                command = users.command(clitest.command(program, *args)) if as_user else clitest.command(program, *args)
                result = subprocess.run(command, env=env, cwd=scratch, stdin=subprocess.DEVNULL, capture_output=True,
                                        timeout=clitest.TIMEOUT)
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
                command = clitest.command(program, "--screen", "desktop", "--list-displays")
                listing = subprocess.run(users.command(command) if as_user else command, env=env, cwd=scratch,
                                         capture_output=True, timeout=clitest.TIMEOUT)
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


if __name__ == "__main__":
    main()
