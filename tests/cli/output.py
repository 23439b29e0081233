#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writing the picture: a file is either complete or not there.

An output that cannot be completed gives one line and a non-zero status,
leaves no temporary file, and leaves an existing file at the target
byte-for-byte as it was. A file is replaced whole only where that keeps all
it was (one link, the user's own, its ACL and extended attributes given to
the new one); else it is written in place where the file may be written;
else refused. A target that is not a regular file is written in place and
stays what it was. Written in place, the old picture survives a full disk
and the file size limit, and writers take turns; writers at once end as
`mv` would; a break ends any wait; no signal leaves a temporary file. The
cases where rights matter run as an ordinary user made for the run.

    output.py BINARY FAILING_FSYNC_LIBRARY NO_TMPFILE_LIBRARY"""

import fcntl
import grp
import os
import resource
import shutil
import signal
import stat
import struct
import subprocess
import sys
import termios
import threading
import time

import clitest

OLD = b"an older picture that must survive\n"
LARGE = ["--size", "16384x16384", "--date", "2026-01-01"]
NOBODY = 65534
# How long a run may take to end after a break before the case gives up on it.
BREAK_TIMEOUT = 30
# The ordinary accounts of the run (clitest.TestUsers), None when not root.
USERS = None
FAILING_FSYNC = None
NO_TMPFILE = None


def failed_write(result, status, words, folder, target=None, old=None):
    """The common contract of a write that did not happen."""
    problems = []
    if result.returncode != status:
        problems.append(f"status {result.returncode}, want {status}")
    problems += clitest.one_error_line(result, words)
    if result.stdout:
        problems.append("stdout is not empty")
    if os.path.isdir(folder) and clitest.dot_files(folder):
        problems.append(f"temporary files left: {clitest.dot_files(folder)}")
    if old is not None:
        with open(target, "rb") as f:
            if f.read() != old:
                problems.append("the existing file at the target was changed")
    return problems


def seed_target(path):
    with open(path, "wb") as f:
        f.write(OLD)
    return path


def written(result, target, size=(640, 480)):
    """Problems with a write that must have succeeded."""
    problems = []
    if result.returncode != 0 or result.stderr:
        problems.append(f"status {result.returncode}, stderr {result.stderr!r}")
    if not os.path.isfile(target):
        return problems + [f"no picture at {target!r}"]
    with open(target, "rb") as f:
        problems += clitest.png_problems(f.read(), size)[0]
    return problems


def mode_owner_group(path):
    st = os.lstat(path)
    return stat.S_IMODE(st.st_mode), st.st_uid, st.st_gid


def case_missing_folder(binary, tmp):
    target = os.path.join(tmp, "missing", "x.png")
    result = clitest.run(binary, ["-o", target])
    problems = failed_write(result, 1, [target, "No such file or directory"], tmp)
    if os.listdir(tmp):
        problems.append(f"files left: {os.listdir(tmp)}")
    return problems


def case_control_characters(binary, tmp):
    # A name with a line break and a terminal escape in it stays on one line
    # of the message, with both written as escapes.
    folder = "missing\n\x1b[31mred"
    target = os.path.join(tmp, folder, "x.png")
    result = clitest.run(binary, ["-o", target])
    shown = "'" + os.path.join(tmp, "missing\\n\\x1b[31mred", "x.png") + "'"
    problems = failed_write(result, 1, [shown, "No such file or directory"], tmp)
    if b"\x1b" in result.stderr:
        problems.append("the escape character reached the terminal")
    return problems


def case_new_line_in_name(binary, tmp):
    target = os.path.join(tmp, "two\nlines.png")
    result = clitest.run(binary, ["-o", target])
    problems = written(result, target)
    if os.listdir(tmp) != ["two\nlines.png"]:
        problems.append(f"folder holds {os.listdir(tmp)}")
    return problems


def case_file_as_folder(binary, tmp):
    plain = seed_target(os.path.join(tmp, "plain.txt"))
    target = os.path.join(plain, "x.png")
    result = clitest.run(binary, ["-o", target])
    return failed_write(result, 1, [target, "Not a directory"], tmp, plain, OLD)


def needs_users():
    return None if USERS else "needs root to make an ordinary user"


def user_folder(tmp, name="mine", mode=0o755):
    """A folder of the ordinary user's own in the scratch folder."""
    os.chmod(tmp, 0o755)
    return USERS.folder(tmp, name, mode=mode)


def own(path, account=None):
    a = account or USERS.user
    os.chown(path, a.pw_uid, a.pw_gid)
    return path


def case_read_only_folder(binary, tmp):
    # The folder takes no new name, but the file itself may be written: it is
    # written in place, the same file as before.
    if needs_users():
        return None, needs_users()
    folder = user_folder(tmp)
    target = own(seed_target(os.path.join(folder, "x.png")))
    os.chmod(target, 0o644)
    before = os.stat(target).st_ino
    os.chmod(folder, 0o555)
    result = USERS.run(binary, ["-o", target])
    problems = written(result, target)
    if os.stat(target).st_ino != before:
        problems.append("the file was replaced by another, in a folder that takes no new name")
    if os.listdir(folder) != ["x.png"]:
        problems.append(f"folder holds {os.listdir(folder)}")
    return problems


def case_read_only_file_in_read_only_folder(binary, tmp):
    if needs_users():
        return None, needs_users()
    folder = user_folder(tmp)
    target = own(seed_target(os.path.join(folder, "x.png")))
    os.chmod(target, 0o444)
    os.chmod(folder, 0o555)
    result = USERS.run(binary, ["-o", target])
    return failed_write(result, 1, [target, "Permission denied"], folder, target, OLD)


def case_folder_as_target(binary, tmp):
    folder = os.path.join(tmp, "pictures.png")
    os.mkdir(folder)
    result = clitest.run(binary, ["-o", folder])
    problems = failed_write(result, 1, [folder, "Is a directory"], tmp)
    if not os.path.isdir(folder) or os.listdir(folder):
        problems.append("the folder is no longer an empty folder")
    return problems


def case_dev_full(binary, tmp):
    before = os.stat("/dev/full")
    result = clitest.run(binary, ["-o", "/dev/full"], cwd=tmp)
    problems = failed_write(result, 1, ["/dev/full", "No space left on device"], "/dev")
    after = os.stat("/dev/full")
    if not stat.S_ISCHR(after.st_mode) or after.st_rdev != before.st_rdev:
        problems.append("/dev/full is no longer the character device it was")
    if os.listdir(tmp):
        problems.append(f"files left in the working folder: {os.listdir(tmp)}")
    return problems


def case_stdout_full(binary, tmp):
    with open("/dev/full", "wb") as full:
        result = subprocess.run(clitest.command(binary, "-o", "-"), cwd=tmp, stdout=full, stderr=subprocess.PIPE,
                                timeout=clitest.TIMEOUT)
    problems = failed_write(result, 1, ["standard output", "No space left on device"], tmp)
    if os.listdir(tmp):
        problems.append(f"files left in the working folder: {os.listdir(tmp)}")
    return problems


def case_file_size_limit(binary, tmp):
    # A full disk on an ordinary folder, as a file size limit gives it: the
    # write through the temporary file fails part of the way through.
    target = seed_target(os.path.join(tmp, "x.png"))

    def preexec():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))

    result = clitest.run(binary, ["-o", target], preexec_fn=preexec, restore_signals=False)
    return failed_write(result, 1, [target, "File too large"], tmp, target, OLD)


def interrupt(binary, tmp, signum, when):
    """Runs a large picture and sends signum at the moment when() says.
    Returns (problems, True if the run was interrupted)."""
    target = seed_target(os.path.join(tmp, "big.png"))
    process = subprocess.Popen(clitest.command(binary, "-o", target, *LARGE), stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
    sent = when(process, tmp)
    if sent:
        process.send_signal(signum)
    out, err = process.communicate(timeout=clitest.TIMEOUT)
    result = subprocess.CompletedProcess(process.args, process.returncode, out, err)
    if result.returncode == 0:
        # It finished first: then the file must be the whole picture.
        with open(target, "rb") as f:
            problems, _ = clitest.png_problems(f.read(), (16384, 16384))
        if clitest.dot_files(tmp):
            problems.append(f"temporary files left: {clitest.dot_files(tmp)}")
        return problems, False
    return failed_write(result, 255, ["interrupted", target], tmp, target, OLD), True


# The 16384 x 16384 surface, one byte a pixel, in KiB.
LARGE_SURFACE_KIB = 16384 * 16384 // 1024


def while_drawing(process, tmp):
    # With the handlers in place and no temporary file yet, the picture is
    # still being drawn; a signal before the handlers would end the program
    # by the default action instead.
    if not clitest.EMULATOR:
        handled = all(clitest.wait_for_handler(process, s) for s in (signal.SIGINT, signal.SIGTERM))
        return handled and not clitest.dot_files(tmp)
    # Through an emulator the handlers are not seen (it catches every signal
    # itself); the surface is: main sets the handlers first, so once the
    # surface is in the address space they are in place.
    def drawing():
        if process.poll() is not None:
            return "ended"
        return clitest.address_space_kib(process.pid) >= LARGE_SURFACE_KIB + clitest.EMULATOR_SPACE_KIB and "drawing"
    return clitest.wait_until(drawing, "the surface of the picture", 60) == "drawing" and not clitest.dot_files(tmp)


def writing_into(process, folder):
    """Whether the process holds a file in folder open: the picture being
    written, which has no name there until it is complete."""
    fds = f"/proc/{process.pid}/fd"
    try:
        for fd in os.listdir(fds):
            try:
                if os.readlink(os.path.join(fds, fd)).startswith(folder + "/"):
                    return True
            except OSError:
                pass
    except OSError:
        pass
    return False


def once_encoding(process, tmp):
    while process.poll() is None:
        if writing_into(process, tmp):
            return True
        time.sleep(0.001)
    return False


def case_signal(signum, phase):
    def case(binary, tmp):
        attempts = [while_drawing if phase == "render" else once_encoding] * 3
        for when in attempts:
            for name in os.listdir(tmp):
                os.unlink(os.path.join(tmp, name))
            problems, interrupted = interrupt(binary, tmp, signum, when)
            if problems or interrupted:
                return problems
        return [f"the run was never interrupted in {len(attempts)} attempts"]
    return case


def case_stdout(binary, tmp):
    result = clitest.run(binary, ["-o", "-", "--date", "2026-01-01"], cwd=tmp)
    problems, _ = clitest.png_problems(result.stdout, (640, 480))
    if result.returncode != 0 or result.stderr:
        problems.append(f"status {result.returncode}, stderr {result.stderr!r}")
    if os.listdir(tmp):
        problems.append(f"files left: {os.listdir(tmp)}")
    return problems


def case_largest(binary, tmp):
    target = os.path.join(tmp, "big.png")
    old_mask = os.umask(0o027)
    try:
        result = clitest.run(binary, ["-o", target] + LARGE)
    finally:
        os.umask(old_mask)
    problems = written(result, target, (16384, 16384))
    if stat.S_IMODE(os.stat(target).st_mode) != 0o640:
        problems.append(f"mode {oct(os.stat(target).st_mode)}, want 0o640 from the umask")
    if os.listdir(tmp) != ["big.png"]:
        problems.append(f"folder holds {os.listdir(tmp)}")
    return problems


def case_replaces_existing(binary, tmp):
    # The old file's mode is kept, although the umask would give a new file more.
    target = seed_target(os.path.join(tmp, "x.png"))
    os.chmod(target, 0o600)
    old_mask = os.umask(0o022)
    try:
        result = clitest.run(binary, ["-o", target, "--adapter", "ega"])
    finally:
        os.umask(old_mask)
    problems = written(result, target, (640, 350))
    if mode_owner_group(target)[0] != 0o600:
        problems.append(f"mode {oct(mode_owner_group(target)[0])}, want the old file's 0o600")
    if os.listdir(tmp) != ["x.png"]:
        problems.append(f"folder holds {os.listdir(tmp)}")
    return problems


def case_keeps_owner_and_group(binary, tmp):
    target = seed_target(os.path.join(tmp, "x.png"))
    if os.geteuid() == 0:
        owner, group = NOBODY, NOBODY
    else:
        others = [g for g in os.getgroups() if g != os.getegid()]
        if not others:
            return None, "needs root or a second group to give the file"
        owner, group = os.geteuid(), others[0]
    os.chown(target, owner, group)
    os.chmod(target, 0o640)
    result = clitest.run(binary, ["-o", target])
    problems = written(result, target)
    if mode_owner_group(target) != (0o640, owner, group):
        problems.append(f"mode, owner, group {mode_owner_group(target)}, want {(0o640, owner, group)}")
    return problems


def case_foreign_group(binary, tmp):
    # Another user's file in the user's own folder: replacing it would make
    # it the user's. The user may not write it (0664, and no say in its
    # group), so it is refused and stays theirs.
    if needs_users():
        return None, needs_users()
    folder = user_folder(tmp, "shared")
    target = seed_target(os.path.join(folder, "x.png"))
    os.chown(target, 0, 0)
    os.chmod(target, 0o664)
    result = USERS.run(binary, ["-o", target])
    problems = failed_write(result, 1, [target, "Permission denied"], folder, target, OLD)
    if mode_owner_group(target) != (0o664, 0, 0):
        problems.append(f"mode, owner, group {mode_owner_group(target)}, want {(0o664, 0, 0)}")
    return problems


def case_links(chain):
    """A link to a picture not made yet, or a chain of them: the picture is
    made where the last link points, and every link stays a link."""
    def case(binary, tmp):
        os.mkdir(os.path.join(tmp, "pictures"))
        links = ["link.png"]
        os.symlink("pictures/next.png" if chain else "pictures/end.png", os.path.join(tmp, "link.png"))
        if chain:
            os.symlink(os.path.join(tmp, "pictures", "end.png"), os.path.join(tmp, "pictures", "next.png"))
            links.append("pictures/next.png")
        end = os.path.join(tmp, "pictures", "end.png")
        result = clitest.run(binary, ["-o", os.path.join(tmp, "link.png")])
        problems = written(result, end)
        for link in links:
            if not os.path.islink(os.path.join(tmp, link)):
                problems.append(f"{link} is no longer a link")
        if clitest.dot_files(tmp) or clitest.dot_files(os.path.join(tmp, "pictures")):
            problems.append("temporary files left")
        return problems
    return case


def case_foreign_link_in_shared_folder(binary, tmp):
    # In a sticky folder anyone may write to, such as /tmp, a link another
    # user planted is not followed, as the kernel follows none for open().
    if os.geteuid() != 0:
        return None, "needs root to make a link of another user"
    shared = os.path.join(tmp, "shared")
    os.mkdir(shared)
    os.chmod(shared, 0o1777)
    victim = seed_target(os.path.join(tmp, "victim.png"))
    link = os.path.join(shared, "x.png")
    os.symlink(victim, link)
    os.lchown(link, NOBODY, NOBODY)
    result = clitest.run(binary, ["-o", link])
    problems = failed_write(result, 1, [link, "Permission denied"], shared, victim, OLD)
    if not os.path.islink(link):
        problems.append("the link was replaced")
    return problems


def case_out_of_memory(binary, tmp):
    target = seed_target(os.path.join(tmp, "big.png"))

    # As `ulimit -v 200000` sets it: too little for a 16384 x 16384 picture.
    # An emulator's own code buffer and mappings count against the limit too.
    limit = (200000 + clitest.EMULATOR_SPACE_KIB) * 1024

    def preexec():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    result = clitest.run(binary, ["-o", target] + LARGE, preexec_fn=preexec)
    return failed_write(result, 1, ["zirlep3: out of memory for a 16384x16384 picture"], tmp, target, OLD)


def case_fifo(binary, tmp):
    target = os.path.join(tmp, "pipe.png")
    os.mkfifo(target)
    received = []

    def reader():
        with open(target, "rb") as f:
            received.append(f.read())

    thread = threading.Thread(target=reader, daemon=True)
    thread.start()
    result = clitest.run(binary, ["-o", target, "--size", "333x222"])
    thread.join(clitest.TIMEOUT)
    problems = []
    if result.returncode != 0 or result.stderr:
        problems.append(f"status {result.returncode}, stderr {result.stderr!r}")
    if not received:
        return problems + ["nothing was read from the pipe"]
    problems += clitest.png_problems(received[0], (333, 222))[0]
    if not stat.S_ISFIFO(os.stat(target).st_mode):
        problems.append("the pipe was replaced")
    if os.listdir(tmp) != ["pipe.png"]:
        problems.append(f"folder holds {os.listdir(tmp)}")
    return problems


def getfacl(path):
    result = subprocess.run(["getfacl", "--omit-header", "--absolute-names", path], capture_output=True, text=True,
                            timeout=clitest.TIMEOUT)
    if result.returncode != 0:
        raise RuntimeError(f"getfacl {path}: {result.stderr.strip()}")
    return result.stdout


def setfacl(*args):
    subprocess.run(["setfacl"] + list(args), check=True, capture_output=True, timeout=clitest.TIMEOUT)


def case_hard_link(binary, tmp):
    # Both names go on naming the one file, which holds the new picture.
    if needs_users():
        return None, needs_users()
    folder = user_folder(tmp)
    target = own(seed_target(os.path.join(folder, "pic.png")))
    second = os.path.join(folder, "second.png")
    os.link(target, second)
    result = USERS.run(binary, ["-o", target])
    problems = written(result, target)
    if not os.path.samefile(target, second):
        problems.append("pic.png and second.png are no longer one file")
    if os.stat(target).st_nlink != 2:
        problems.append(f"{os.stat(target).st_nlink} links, want 2")
    if sorted(os.listdir(folder)) != ["pic.png", "second.png"]:
        problems.append(f"folder holds {os.listdir(folder)}")
    return problems


def case_acl_and_attributes(binary, tmp):
    # A named ACL entry, the mask and an extended attribute go to the new
    # file; the group's own entry is not widened to the mask.
    if needs_users():
        return None, needs_users()
    folder = user_folder(tmp)
    target = own(seed_target(os.path.join(folder, "pic.png")))
    os.chmod(target, 0o640)
    setfacl("-m", f"u:{USERS.other.pw_name}:rw", target)
    os.setxattr(target, "user.note", b"the test card of the second floor")
    acl = getfacl(target)
    result = USERS.run(binary, ["-o", target])
    problems = written(result, target)
    if getfacl(target) != acl:
        problems.append(f"the ACL is now {getfacl(target)!r}, want {acl!r}")
    try:
        if os.getxattr(target, "user.note") != b"the test card of the second floor":
            problems.append("user.note changed")
    except OSError as e:
        problems.append(f"user.note is gone: {e}")
    if mode_owner_group(target) != (0o660, USERS.user.pw_uid, USERS.user.pw_gid):
        problems.append(f"mode, owner, group {mode_owner_group(target)}")
    if os.listdir(folder) != ["pic.png"]:
        problems.append(f"folder holds {os.listdir(folder)}")
    return problems


def case_default_acl(entries):
    """A new file in a folder with a default ACL gets the mode and ACL that
    `touch` gets there."""
    def case(binary, tmp):
        if needs_users():
            return None, needs_users()
        folder = user_folder(tmp)
        setfacl("-d", "-m", entries.format(other=USERS.other.pw_name), folder)
        touched = os.path.join(folder, "touched.png")
        subprocess.run(USERS.command(["touch", touched]), check=True, umask=0o022, timeout=clitest.TIMEOUT)
        target = os.path.join(folder, "new.png")
        result = USERS.run(binary, ["-o", target], umask=0o022)
        problems = written(result, target)
        if problems:
            return problems
        want, got = mode_owner_group(touched)[0], mode_owner_group(target)[0]
        if got != want:
            problems.append(f"mode {oct(got)}, touch gives {oct(want)}")
        if getfacl(target) != getfacl(touched):
            problems.append(f"ACL {getfacl(target)!r}, touch gives {getfacl(touched)!r}")
        return problems
    return case


def case_new_file_mode(umask, want):
    def case(binary, tmp):
        if needs_users():
            return None, needs_users()
        folder = user_folder(tmp)
        target = os.path.join(folder, "new.png")
        result = USERS.run(binary, ["-o", target], umask=umask)
        problems = written(result, target)
        if not problems and mode_owner_group(target) != (want, USERS.user.pw_uid, USERS.user.pw_gid):
            problems.append(f"mode, owner, group {mode_owner_group(target)}, want {oct(want)} and the user's")
        return problems
    return case


def case_replaced_0666(binary, tmp):
    # The old file's mode is kept, not masked by the umask of the run.
    if needs_users():
        return None, needs_users()
    folder = user_folder(tmp)
    target = own(seed_target(os.path.join(folder, "pic.png")))
    os.chmod(target, 0o666)
    result = USERS.run(binary, ["-o", target], umask=0o022)
    problems = written(result, target)
    if mode_owner_group(target)[0] != 0o666:
        problems.append(f"mode {oct(mode_owner_group(target)[0])}, want 0o666")
    return problems


def case_read_only_own_file(binary, tmp):
    # As `cp` and `> pic.png` refuse it.
    if needs_users():
        return None, needs_users()
    folder = user_folder(tmp)
    target = own(seed_target(os.path.join(folder, "pic.png")))
    os.chmod(target, 0o444)
    result = USERS.run(binary, ["-o", target])
    problems = failed_write(result, 1, [target, "Permission denied"], folder, target, OLD)
    if mode_owner_group(target)[0] != 0o444:
        problems.append(f"mode {oct(mode_owner_group(target)[0])}, want 0o444")
    return problems


def case_foreign_readable_file(binary, tmp):
    # Another user's 0644 file in the user's own folder stays theirs.
    if needs_users():
        return None, needs_users()
    folder = user_folder(tmp)
    target = own(seed_target(os.path.join(folder, "pic.png")), USERS.other)
    os.chmod(target, 0o644)
    result = USERS.run(binary, ["-o", target])
    problems = failed_write(result, 1, [target, "Permission denied"], folder, target, OLD)
    if mode_owner_group(target) != (0o644, USERS.other.pw_uid, USERS.other.pw_gid):
        problems.append(f"mode, owner, group {mode_owner_group(target)}: it changed hands")
    return problems


def case_foreign_writable_file(binary, tmp):
    # Another user's file that anyone may write is written in place and stays theirs.
    if needs_users():
        return None, needs_users()
    folder = user_folder(tmp)
    target = own(seed_target(os.path.join(folder, "pic.png")), USERS.other)
    os.chmod(target, 0o666)
    inode = os.stat(target).st_ino
    result = USERS.run(binary, ["-o", target])
    problems = written(result, target)
    if mode_owner_group(target) != (0o666, USERS.other.pw_uid, USERS.other.pw_gid):
        problems.append(f"mode, owner, group {mode_owner_group(target)}: it changed hands")
    if os.stat(target).st_ino != inode:
        problems.append("the file was replaced by another")
    return problems


def case_long_name(exists):
    """A name of 250 bytes, five short of NAME_MAX: the temporary file's name
    must not be longer than the folder takes."""
    def case(binary, tmp):
        target = os.path.join(tmp, "p" * 246 + ".png")
        if exists:
            seed_target(target)
        result = clitest.run(binary, ["-o", target])
        problems = written(result, target)
        if os.listdir(tmp) != [os.path.basename(target)]:
            problems.append(f"folder holds {os.listdir(tmp)}")
        return problems
    return case


def case_killed(binary, tmp):
    # SIGKILL (the OOM killer) in the middle of a large picture: nothing is
    # left but the old file, as it was.
    target = seed_target(os.path.join(tmp, "big.png"))
    process = subprocess.Popen(clitest.command(binary, "-o", target, *LARGE), stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
    encoding = once_encoding(process, tmp)
    process.kill()
    process.communicate(timeout=clitest.TIMEOUT)
    problems = [] if encoding else ["the program ended before it was writing"]
    if os.listdir(tmp) != ["big.png"]:
        problems.append(f"folder holds {os.listdir(tmp)}")
    with open(target, "rb") as f:
        if f.read() != OLD:
            problems.append("the old file was changed")
    return problems


def case_fsync_fails(exists):
    def case(binary, tmp):
        target = os.path.join(tmp, "pic.png")
        if exists:
            seed_target(target)
        env = dict(os.environ, LD_PRELOAD=FAILING_FSYNC)
        result = clitest.run(binary, ["-o", target], env=env)
        problems = failed_write(result, 1, [target, "Input/output error"], tmp, target if exists else None,
                                OLD if exists else None)
        if os.listdir(tmp) != (["pic.png"] if exists else []):
            problems.append(f"folder holds {os.listdir(tmp)}")
        return problems
    return case


def case_descriptor_name(name, stdout_kind):
    """/dev/stdout and /proc/self/fd/1 are the descriptor the program was
    given: a pipe, or a file of any name the shell opened."""
    def case(binary, tmp):
        if stdout_kind == "pipe":
            result = clitest.run(binary, ["-o", name, "--date", "2026-01-01"], cwd=tmp)
            data = result.stdout
        else:
            out = os.path.join(tmp, stdout_kind)
            with open(out, "wb") as f:
                result = subprocess.run(clitest.command(binary, "-o", name, "--date", "2026-01-01"), cwd=tmp, stdout=f,
                                        stderr=subprocess.PIPE, timeout=clitest.TIMEOUT)
            with open(out, "rb") as f:
                data = f.read()
        problems = clitest.png_problems(data, (640, 480))[0]
        if result.returncode != 0 or result.stderr:
            problems.append(f"status {result.returncode}, stderr {result.stderr!r}")
        want = [] if stdout_kind == "pipe" else [stdout_kind]
        if os.listdir(tmp) != want:
            problems.append(f"folder holds {os.listdir(tmp)}, want {want}")
        return problems
    return case


def case_closed_pipe(args):
    """Standard output is a pipe nobody reads any more: one line, status 1."""
    def case(binary, tmp):
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            result = subprocess.run(clitest.command(binary, *args), cwd=tmp, stdout=write_end, stderr=subprocess.PIPE,
                                    timeout=clitest.TIMEOUT)
        finally:
            os.close(write_end)
        problems = [] if result.returncode == 1 else [f"status {result.returncode}, want 1"]
        problems += clitest.one_error_line(result, ["standard output", "Broken pipe"])
        return problems
    return case


def case_pipe_closed_early(binary, tmp):
    # As `zirlep3 --output - | head -c 1`: the reader goes after one byte,
    # while the picture is still far from written.
    process = subprocess.Popen(clitest.command(binary, "-o", "-", "--size", "4096x4096"), cwd=tmp,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    first = process.stdout.read(1)
    process.stdout.close()
    err = process.stderr.read()
    process.wait(timeout=clitest.TIMEOUT)
    result = subprocess.CompletedProcess(process.args, process.returncode, b"", err)
    problems = [] if first == b"\x89" else [f"first byte {first!r}"]
    if result.returncode != 1:
        problems.append(f"status {result.returncode}, want 1")
    problems += clitest.one_error_line(result, ["standard output", "Broken pipe"])
    return problems


def case_without_unnamed_files(exists, fails):
    """Where the filesystem has no unnamed temporary files, a short name of
    the program's own serves, also beside a 250-byte name, and is gone
    whether the write succeeds or fails."""
    def case(binary, tmp):
        target = os.path.join(tmp, "p" * 246 + ".png")
        if exists:
            seed_target(target)
            os.chmod(target, 0o604)
        env = dict(os.environ, LD_PRELOAD=NO_TMPFILE)

        def preexec():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))

        args = ["-o", target] + (LARGE if fails else [])
        result = clitest.run(binary, args, env=env, preexec_fn=preexec if fails else None, restore_signals=not fails)
        if fails:
            return failed_write(result, 1, [target, "File too large"], tmp, target if exists else None,
                                OLD if exists else None)
        problems = written(result, target)
        if exists and mode_owner_group(target)[0] != 0o604:
            problems.append(f"mode {oct(mode_owner_group(target)[0])}, want 0o604")
        if os.listdir(tmp) != [os.path.basename(target)]:
            problems.append(f"folder holds {os.listdir(tmp)}")
        return problems
    return case


def case_upper_case_name(binary, tmp):
    target = os.path.join(tmp, "SHOT.PNG")
    return written(clitest.run(binary, ["-o", target]), target)


def poll_until(condition, process=None, timeout=60):
    """Polls condition() until it holds; False when `process` ended first or
    the time ran out (which only keeps a broken run from hanging)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        if process is not None and process.poll() is not None:
            return False
        time.sleep(0.002)
    return False


def as_user(args):
    """A command line (clitest.command's) as the ordinary user where there is one."""
    return USERS.command(args) if USERS else list(args)


def run_as_user(binary, args, **kwargs):
    return subprocess.run(as_user(clitest.command(binary, *args)), capture_output=True, timeout=clitest.TIMEOUT,
                          **kwargs)


def workplace(tmp):
    """A folder the ordinary user owns (the scratch folder when not root)."""
    return user_folder(tmp) if USERS else tmp


def own_if_root(path):
    return own(path) if USERS else path


def queued(fd):
    """How many bytes wait in the pipe whose read end is fd."""
    return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"))[0]


def case_break_on_a_full_pipe(signum, by_name):
    """A reader that reads nothing: the program waits for room in the pipe,
    and a break ends that wait with status 255 and one line."""
    def case(binary, tmp):
        if by_name:
            fifo = os.path.join(tmp, "pipe.png")
            os.mkfifo(fifo)
            read_end = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
            args, stdout = ["-o", fifo], subprocess.DEVNULL
        else:
            read_end, write_end = os.pipe()
            args, stdout = ["-o", "-"], write_end
        try:
            # A pipe of one page, so that the program's first write of many
            # fills it: once it is full, the program waits for room that
            # never comes.
            fcntl.fcntl(read_end, fcntl.F_SETPIPE_SZ, 4096)
            process = subprocess.Popen(clitest.command(binary, *args, "--size", "8000x8000"), cwd=tmp, stdout=stdout,
                                       stderr=subprocess.PIPE)
            if not by_name:
                os.close(write_end)
            if not poll_until(lambda: queued(read_end) >= 4096, process):
                process.kill()
                return [f"the pipe never filled up (status {process.wait()})"]
            process.send_signal(signum)
            try:
                err = process.communicate(timeout=BREAK_TIMEOUT)[1]
            except subprocess.TimeoutExpired:
                process.kill()
                process.communicate()
                return [f"the break did not end the wait within {BREAK_TIMEOUT} s"]
        finally:
            os.close(read_end)
        result = subprocess.CompletedProcess(process.args, process.returncode, b"", err)
        problems = [] if result.returncode == 255 else [f"status {result.returncode}, want 255"]
        return problems + clitest.one_error_line(result, ["interrupted", fifo if by_name else "standard output"])
    return case


def blocked_lock_on(path):
    """Whether a lock request on the file waits, as /proc/locks shows it."""
    inode = f":{os.stat(path).st_ino} "
    with open("/proc/locks") as f:
        return any("->" in line and inode in line for line in f)


def linked_target(tmp):
    """The user's picture with a second name: it is written in place."""
    folder = workplace(tmp)
    target = own_if_root(seed_target(os.path.join(folder, "pic.png")))
    os.link(target, os.path.join(folder, "second.png"))
    return folder, target


def case_in_place_waits_for_the_lock(interrupted):
    """A writer in place waits while another holds the file's lock, writes
    only once it is free, and a break ends the wait with the file as it was."""
    def case(binary, tmp):
        folder, target = linked_target(tmp)
        with open(target, "rb+") as held:
            fcntl.lockf(held, fcntl.LOCK_EX)
            process = subprocess.Popen(as_user(clitest.command(binary, "-o", target)), stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE)
            if not poll_until(lambda: blocked_lock_on(target), process):
                out, err = process.communicate(timeout=clitest.TIMEOUT)
                return [f"the writer did not wait for the lock: status {process.returncode}, stderr {err!r}"]
            # Read through the lock's own descriptor: closing another would let the lock go.
            problems = [] if os.pread(held.fileno(), 1000, 0) == OLD else ["the file was written while locked"]
            if interrupted:
                process.send_signal(signal.SIGTERM)
            else:
                fcntl.lockf(held, fcntl.LOCK_UN)
            try:
                out, err = process.communicate(timeout=BREAK_TIMEOUT)
            except subprocess.TimeoutExpired:
                process.kill()
                process.communicate()
                return problems + [f"the run did not end within {BREAK_TIMEOUT} s"]
        result = subprocess.CompletedProcess(process.args, process.returncode, out, err)
        if interrupted:
            return problems + failed_write(result, 255, ["interrupted", target], folder, target, OLD)
        return problems + written(result, target)
    return case


def case_writers_at_once(kind, count):
    """Many writers of pictures of different sizes at once, as the ordinary
    user: each exits 0 and one whole picture is left, as `mv` would leave it."""
    def case(binary, tmp):
        if kind == "linked":
            folder, target = linked_target(tmp)
        else:
            folder = workplace(tmp)
            target = os.path.join(folder, "pic.png")
        if kind == "plain":
            own_if_root(seed_target(target))
        sizes = [(600 + 7 * i, 400 + 3 * i) for i in range(count)]
        processes = [subprocess.Popen(as_user(clitest.command(binary, "-o", target, "--size", f"{w}x{h}")),
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE) for w, h in sizes]
        problems = []
        for (w, h), p in zip(sizes, processes):
            out, err = p.communicate(timeout=clitest.TIMEOUT)
            if p.returncode != 0 or err:
                problems.append(f"{w}x{h}: status {p.returncode}, stderr {err!r}")
        with open(target, "rb") as f:
            data = f.read()
        if not any(not clitest.png_problems(data, size)[0] for size in sizes):
            problems.append("the file left is none of the pictures whole")
        if clitest.dot_files(folder):
            problems.append(f"temporary files left: {clitest.dot_files(folder)}")
        if kind == "linked" and not os.path.samefile(target, os.path.join(folder, "second.png")):
            problems.append("the two names are no longer one file")
        return problems
    return case


def small_filesystem(tmp, kilobytes):
    """A tmpfs of its own, for a disk that fills up; needs root."""
    mount = os.path.join(tmp, "small")
    os.mkdir(mount)
    subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={kilobytes}k,mode=0755", "tmpfs", mount], check=True,
                   capture_output=True, timeout=clitest.TIMEOUT)
    return mount


def case_in_place_without_room(limit, reserves=True):
    """A linked picture that the new one does not fit beside: on a full disk
    or under `ulimit -f`, one line, status 1, and both names hold the old
    picture. The program, not the caller, keeps SIGXFSZ from killing it.
    Where the filesystem reserves no space ahead, its free space is asked."""
    def case(binary, tmp):
        if limit == "full disk" and needs_users():
            return None, needs_users()
        mount = None
        try:
            if limit == "full disk":
                os.chmod(tmp, 0o755)
                mount = small_filesystem(tmp, 512)
                folder = USERS.folder(mount, "mine")
                target = own(seed_target(os.path.join(folder, "pic.png")))
                os.link(target, os.path.join(folder, "second.png"))
                # What is left is less than the new picture.
                with open(os.path.join(mount, "filler"), "wb") as f:
                    try:
                        f.write(b"\0" * (512 * 1024))
                    except OSError:
                        pass
                    os.truncate(f.fileno(), f.tell() - 16 * 1024)
                preexec, words = None, "No space left on device"
            else:
                folder, target = linked_target(tmp)

                def preexec():
                    resource.setrlimit(resource.RLIMIT_FSIZE, (100 * 512, 100 * 512))
                words = "File too large"
            command = clitest.command(binary, "-o", target, "--size", "2000x2000")
            if not reserves:
                # A copy the ordinary user may read, whoever owns the build tree. It is
                # preloaded into the program alone: the tool that changes user may be
                # of another architecture than the program (under an emulator).
                preload = os.path.join(tmp, "no_tmpfile.so")
                shutil.copy(NO_TMPFILE, preload)
                os.chmod(preload, 0o644)
                command = ["env", f"LD_PRELOAD={preload}", *command]
            result = subprocess.run(as_user(command), capture_output=True, timeout=clitest.TIMEOUT,
                                    preexec_fn=preexec)
            problems = failed_write(result, 1, [target, words], folder, target, OLD)
            with open(os.path.join(folder, "second.png"), "rb") as f:
                if f.read() != OLD:
                    problems.append("the second name no longer holds the old picture")
            return problems
        finally:
            if mount:
                subprocess.run(["umount", mount], capture_output=True, timeout=clitest.TIMEOUT)
    return case


def case_plain_file_past_the_size_limit(binary, tmp):
    # As `ulimit -f 100` leaves SIGXFSZ at its default: one line, not a silent death.
    target = seed_target(os.path.join(tmp, "pic.png"))

    def preexec():
        resource.setrlimit(resource.RLIMIT_FSIZE, (100 * 512, 100 * 512))

    result = clitest.run(binary, ["-o", target, "--size", "2000x2000"], preexec_fn=preexec)
    return failed_write(result, 1, [target, "File too large"], tmp, target, OLD)


# What a signal during a replace through a named temporary leaves: the run
# killed by it, ended by the break (255), or going on (the program ignores it).
SIGNAL_OUTCOMES = [
    (signal.SIGHUP, -signal.SIGHUP), (signal.SIGQUIT, -signal.SIGQUIT), (signal.SIGALRM, -signal.SIGALRM),
    (signal.SIGPOLL, -signal.SIGPOLL), (signal.SIGPROF, -signal.SIGPROF), (signal.SIGVTALRM, -signal.SIGVTALRM),
    (signal.SIGXCPU, -signal.SIGXCPU), (signal.SIGXFSZ, 0), (signal.SIGPIPE, 0), (signal.SIGINT, 255),
    (signal.SIGTERM, 255),
]


def case_signal_leaves_no_temporary(signum, status):
    """Where the filesystem has no unnamed files, the temporary has a name
    while the picture is made: a signal that ends the program removes it."""
    def case(binary, tmp):
        target = seed_target(os.path.join(tmp, "big.png"))
        env = dict(os.environ, LD_PRELOAD=NO_TMPFILE)

        def preexec():
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
            # A signal that the caller ignores stays ignored (a shell's
            # background job ignores SIGQUIT): each starts at its default.
            for s, _ in SIGNAL_OUTCOMES:
                signal.signal(s, signal.SIG_DFL)

        process = subprocess.Popen(clitest.command(binary, "-o", target, *LARGE), env=env, cwd=tmp, preexec_fn=preexec,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if not poll_until(lambda: clitest.dot_files(tmp), process):
            process.communicate(timeout=clitest.TIMEOUT)
            return [f"no temporary file was seen (status {process.returncode})"]
        process.send_signal(signum)
        out, err = process.communicate(timeout=clitest.TIMEOUT)
        problems = [] if process.returncode == status else [f"status {process.returncode}, want {status}"]
        if clitest.dot_files(tmp):
            problems.append(f"temporary files left: {clitest.dot_files(tmp)}")
        with open(target, "rb") as f:
            data = f.read()
        if status == 0:
            problems += clitest.png_problems(data, (16384, 16384))[0]
        elif data != OLD:
            problems.append("the old file was changed")
        return problems
    return case


def case_replaced_meanwhile(same):
    """The file replaced by another while the picture is made: the picture
    replaces it where it is what the writer keeps of the old file (its mode
    here), else the run fails and leaves it."""
    def case(binary, tmp):
        if clitest.EMULATOR:
            # The window between the temporary's opening and its rename is too
            # short to hit reliably at an emulator's pace; the native run has it.
            return None, "races the program's rename, which an emulator's pace leaves to chance"
        for attempt in range(3):
            for name in os.listdir(tmp):
                os.unlink(os.path.join(tmp, name))
            target = seed_target(os.path.join(tmp, "big.png"))
            os.chmod(target, 0o644)
            process = subprocess.Popen(clitest.command(binary, "-o", target, *LARGE), stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE)
            if not once_encoding(process, tmp):
                process.communicate(timeout=clitest.TIMEOUT)
                continue
            other = os.path.join(tmp, "other.png")
            with open(other, "wb") as f:
                f.write(b"another picture\n")
            os.chmod(other, 0o644 if same else 0o600)
            os.rename(other, target)
            out, err = process.communicate(timeout=clitest.TIMEOUT)
            result = subprocess.CompletedProcess(process.args, process.returncode, out, err)
            if same:
                return written(result, target, (16384, 16384))
            with open(target, "rb") as f:
                replaced = f.read() == b"another picture\n"
            # Status 0 with the other file in place: the writer's rename came first
            # and the other file's last, as with mv; so did nothing race, try again.
            if replaced and result.returncode != 0:
                return failed_write(result, 1, [target, "replaced by another"], tmp)
            # Or the writer finished before the file was replaced: try again.
        return ["the file was never replaced while the picture was made in 3 attempts"]
    return case


def case_roots_file_keeps_group(binary, tmp):
    # Root's own file is replaced whole and keeps the group it had.
    if os.geteuid() != 0:
        return None, "needs root"
    users = grp.getgrnam("users").gr_gid
    target = seed_target(os.path.join(tmp, "pic.png"))
    os.chown(target, 0, users)
    os.chmod(target, 0o640)
    inode = os.stat(target).st_ino
    result = clitest.run(binary, ["-o", target])
    problems = written(result, target)
    if os.stat(target).st_ino == inode:
        problems.append("the file was written in place, not replaced")
    if mode_owner_group(target) != (0o640, 0, users):
        problems.append(f"mode, owner, group {mode_owner_group(target)}, want {(0o640, 0, users)}")
    return problems


CASES = [
    ("missing folder", case_missing_folder),
    ("a line break and an escape in the name, in the message", case_control_characters),
    ("a line break in the name of a new picture", case_new_line_in_name),
    ("a file as a folder", case_file_as_folder),
    ("a writable file in a read-only folder is written in place", case_read_only_folder),
    ("a read-only file in a read-only folder is refused", case_read_only_file_in_read_only_folder),
    ("a folder as the target", case_folder_as_target),
    ("/dev/full", case_dev_full),
    ("'-' on a full disk", case_stdout_full),
    ("full disk through the temporary file", case_file_size_limit),
    ("SIGINT while drawing", case_signal(signal.SIGINT, "render")),
    ("SIGTERM while drawing", case_signal(signal.SIGTERM, "render")),
    ("SIGINT while encoding", case_signal(signal.SIGINT, "encode")),
    ("SIGTERM while encoding", case_signal(signal.SIGTERM, "encode")),
    ("'-' is standard output", case_stdout),
    ("16384 x 16384", case_largest),
    ("an existing file is replaced whole and keeps its mode 0600", case_replaces_existing),
    ("a pipe is written in place", case_fifo),
    ("the old file's owner and group are kept", case_keeps_owner_and_group),
    ("another user's file the user may not write is refused, not taken over", case_foreign_group),
    ("a link to a picture not made yet", case_links(chain=False)),
    ("a chain of links", case_links(chain=True)),
    ("another user's link in a shared sticky folder", case_foreign_link_in_shared_folder),
    ("out of memory", case_out_of_memory),
    ("a second hard link sees the new picture", case_hard_link),
    ("an ACL entry, the mask and an extended attribute are kept", case_acl_and_attributes),
    ("a new file under a default ACL g::---,o::--- gets what touch gets", case_default_acl("g::---,o::---")),
    ("a new file under a default ACL for another user gets what touch gets", case_default_acl("u:{other}:rw")),
    ("a new file is 0644 under umask 022", case_new_file_mode(0o022, 0o644)),
    ("a new file is 0666 under umask 000", case_new_file_mode(0o000, 0o666)),
    ("a replaced 0666 file stays 0666 under umask 022", case_replaced_0666),
    ("the user's own read-only file is refused", case_read_only_own_file),
    ("another user's 0644 file in the user's folder is refused", case_foreign_readable_file),
    ("another user's writable file is written in place and stays theirs", case_foreign_writable_file),
    ("a new file with a 250-byte name", case_long_name(exists=False)),
    ("an existing file with a 250-byte name", case_long_name(exists=True)),
    ("SIGKILL while encoding leaves no temporary file", case_killed),
    ("a failing fsync keeps the old file", case_fsync_fails(exists=True)),
    ("a failing fsync makes no new file", case_fsync_fails(exists=False)),
    ("/dev/stdout into a pipe", case_descriptor_name("/dev/stdout", "pipe")),
    ("/proc/self/fd/1 into a pipe", case_descriptor_name("/proc/self/fd/1", "pipe")),
    ("/dev/stdout redirected to out.png", case_descriptor_name("/dev/stdout", "out.png")),
    ("/dev/stdout redirected to a name without .png", case_descriptor_name("/dev/stdout", "out.bin")),
    ("--help into a closed pipe", case_closed_pipe(["--help"])),
    ("--version into a closed pipe", case_closed_pipe(["--version"])),
    ("--output - into a closed pipe", case_closed_pipe(["-o", "-"])),
    ("--output - into a pipe closed after one byte", case_pipe_closed_early),
    ("SHOT.PNG is a PNG name", case_upper_case_name),
    ("without O_TMPFILE: a new file", case_without_unnamed_files(exists=False, fails=False)),
    ("without O_TMPFILE: an existing file", case_without_unnamed_files(exists=True, fails=False)),
    ("without O_TMPFILE: a failed write over an existing file", case_without_unnamed_files(exists=True, fails=True)),
    ("SIGINT ends a wait for a full pipe on standard output", case_break_on_a_full_pipe(signal.SIGINT, False)),
    ("SIGTERM ends a wait for a full pipe on standard output", case_break_on_a_full_pipe(signal.SIGTERM, False)),
    ("SIGTERM ends a wait for a full named pipe", case_break_on_a_full_pipe(signal.SIGTERM, True)),
    ("a writer in place waits for the file's lock", case_in_place_waits_for_the_lock(interrupted=False)),
    ("SIGTERM ends a wait for the file's lock", case_in_place_waits_for_the_lock(interrupted=True)),
    ("20 writers at once into a linked file", case_writers_at_once("linked", 20)),
    ("50 writers at once replacing a plain file", case_writers_at_once("plain", 50)),
    ("50 writers at once making a new file", case_writers_at_once("new", 50)),
    ("a linked file on a full disk keeps its picture", case_in_place_without_room("full disk")),
    ("a linked file past the file size limit keeps its picture", case_in_place_without_room("size limit")),
    ("without fallocate: a linked file on a full disk keeps its picture",
     case_in_place_without_room("full disk", reserves=False)),
    ("a plain file past the file size limit, SIGXFSZ at its default", case_plain_file_past_the_size_limit),
] + [
    (f"without O_TMPFILE: {signal.Signals(s).name} while encoding leaves no temporary",
     case_signal_leaves_no_temporary(s, status)) for s, status in SIGNAL_OUTCOMES
] + [
    ("a file replaced meanwhile by one of the same mode is replaced", case_replaced_meanwhile(same=True)),
    ("a file replaced meanwhile by one of another mode is left", case_replaced_meanwhile(same=False)),
    ("root's own file of group users is replaced and keeps the group", case_roots_file_keeps_group),
]


def main():
    global USERS, FAILING_FSYNC, NO_TMPFILE
    binary = os.path.abspath(sys.argv[1])
    FAILING_FSYNC = os.path.abspath(sys.argv[2])
    NO_TMPFILE = os.path.abspath(sys.argv[3])
    if os.geteuid() == 0:
        with clitest.TestUsers("out") as USERS:
            run_cases(binary)
    else:
        run_cases(binary)


def run_cases(binary):
    failures = clitest.Failures()
    for name, case in CASES:
        with clitest.scratch() as tmp:
            try:
                outcome = case(binary, tmp)
            finally:
                # Put write permission back so the scratch folder can be removed.
                for root, dirs, _ in os.walk(tmp):
                    for d in dirs:
                        os.chmod(os.path.join(root, d), 0o755)
            reason = None
            if isinstance(outcome, tuple):
                outcome, reason = outcome
            if reason:
                failures.skip(name, reason)
            else:
                failures.check(name, outcome)
    failures.finish()


if __name__ == "__main__":
    main()
