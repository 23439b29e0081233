#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writing the picture: a file is either complete or not there.

An output that cannot be completed gives one line and a non-zero status,
leaves no temporary file, and leaves an existing file at the target
byte-for-byte as it was. A file is replaced whole only where that keeps all
it was (one link, the user's own, its ACL and extended attributes given to
the new one); else it is written in place where the file may be written;
else refused. A target that is not a regular file is written in place and
stays what it was. The cases where rights matter run as an ordinary user
made for the run.

    output.py BINARY FAILING_FSYNC_LIBRARY NO_TMPFILE_LIBRARY"""

import os
import resource
import signal
import stat
import subprocess
import sys
import threading
import time

import clitest

OLD = b"an older picture that must survive\n"
LARGE = ["--size", "16384x16384", "--date", "2026-01-01"]
NOBODY = 65534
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
