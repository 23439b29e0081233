#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writing the picture: a file is either complete or not there.

An output that cannot be completed gives one line and a non-zero status,
leaves no temporary file, and leaves an existing file at the target
byte-for-byte as it was. A target that is not a regular file is written in
place and stays what it was."""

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


def as_nobody():
    """A preexec_fn that runs the program as nobody, for the cases that need
    a user other than root."""
    def preexec():
        os.setgroups([])
        os.setgid(NOBODY)
        os.setuid(NOBODY)
    return preexec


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


def case_read_only_folder(binary, tmp):
    folder = os.path.join(tmp, "ro")
    os.mkdir(folder)
    target = seed_target(os.path.join(folder, "x.png"))
    os.chmod(tmp, 0o755)
    os.chmod(target, 0o666)
    os.chmod(folder, 0o555)
    # Root writes into any folder; the program is run as nobody instead.
    preexec = as_nobody() if os.geteuid() == 0 else None
    try:
        result = clitest.run(binary, ["-o", target], preexec_fn=preexec)
    except (OSError, subprocess.SubprocessError) as e:
        return None, f"cannot run the program as nobody: {e}"
    return failed_write(result, 1, [target, "Permission denied"], folder, target, OLD), None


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
        result = subprocess.run([binary, "-o", "-"], cwd=tmp, stdout=full, stderr=subprocess.PIPE,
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
    process = subprocess.Popen([binary, "-o", target] + LARGE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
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


def while_drawing(process, tmp):
    # With the handlers in place and no temporary file yet, the picture is
    # still being drawn; a signal before the handlers would end the program
    # by the default action instead.
    handled = all(clitest.wait_for_handler(process, s) for s in (signal.SIGINT, signal.SIGTERM))
    return handled and not clitest.dot_files(tmp)


def once_encoding(process, tmp):
    # The temporary file exists only while the picture is being encoded.
    while process.poll() is None:
        if clitest.dot_files(tmp):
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
    # A user who may replace a file of another user and group (the folder is
    # theirs) cannot give the new file that group; the user's own group must
    # not get the old group's rights then, only the others'.
    if os.geteuid() != 0:
        return None, "needs root to make a file of another user"
    folder = os.path.join(tmp, "shared")
    os.mkdir(folder)
    os.chmod(tmp, 0o755)
    os.chown(folder, NOBODY, NOBODY)
    target = seed_target(os.path.join(folder, "x.png"))
    os.chown(target, 0, 0)
    os.chmod(target, 0o664)
    try:
        result = clitest.run(binary, ["-o", target], preexec_fn=as_nobody())
    except (OSError, subprocess.SubprocessError) as e:
        return None, f"cannot run the program as nobody: {e}"
    problems = written(result, target)
    if mode_owner_group(target) != (0o644, NOBODY, NOBODY):
        problems.append(f"mode, owner, group {mode_owner_group(target)}, want {(0o644, NOBODY, NOBODY)}")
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

    def preexec():
        # As `ulimit -v 200000` sets it: too little for a 16384 x 16384 picture.
        resource.setrlimit(resource.RLIMIT_AS, (200000 * 1024, 200000 * 1024))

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


CASES = [
    ("missing folder", case_missing_folder),
    ("a line break and an escape in the name, in the message", case_control_characters),
    ("a line break in the name of a new picture", case_new_line_in_name),
    ("a file as a folder", case_file_as_folder),
    ("read-only folder", case_read_only_folder),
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
    ("a group the user cannot give gets no rights", case_foreign_group),
    ("a link to a picture not made yet", case_links(chain=False)),
    ("a chain of links", case_links(chain=True)),
    ("another user's link in a shared sticky folder", case_foreign_link_in_shared_folder),
    ("out of memory", case_out_of_memory),
]


def main():
    binary = os.path.abspath(sys.argv[1])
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
