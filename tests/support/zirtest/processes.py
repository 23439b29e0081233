# SPDX-License-Identifier: MIT
"""Helper processes and the program under test: waiting on what a process
shows of itself, never on a fixed delay."""

import contextlib
import os
import shlex
import signal
import subprocess
import sys
import time

from .cases import Failure, check

# Only keeps a broken run from hanging: no test depends on how long anything takes.
TIMEOUT = 300

# A program built for another machine runs through the emulator the build
# names (CMAKE_CROSSCOMPILING_EMULATOR, given to the tests as
# ZIRLEP3_TEST_EMULATOR), as CTest runs the unit tests; no test relies on the
# host's binfmt_misc knowing the program's format.
EMULATOR = shlex.split(os.environ.get("ZIRLEP3_TEST_EMULATOR", ""))


# What the emulator itself maps (QEMU's 128 MiB buffer of translated code and
# its own libraries), for a test that limits the program's address space.
EMULATOR_SPACE_KIB = 160 * 1024 if EMULATOR else 0


def command(program, *args):
    """The command line that runs the program under test with args."""
    return [*EMULATOR, program, *args]


def wait_until(condition, what, timeout=30, interval=0.02):
    """Polls condition() until it gives a true value and returns that; fails
    naming `what` when it has not within `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        check(time.monotonic() < deadline, f"{what} did not happen within {timeout} s")
        time.sleep(interval)


def caught_signals(pid):
    """The signals the process has a handler for, from /proc/PID/status (SigCgt);
    empty once it has ended."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("SigCgt:"):
                    mask = int(line.split()[1], 16)
                    return {n for n in range(1, 65) if mask >> (n - 1) & 1}
    except (FileNotFoundError, ProcessLookupError):
        pass
    return set()


def wait_for_handler(process, signum, timeout=30):
    """Waits until the process catches signum, so a signal sent now reaches its
    handler rather than the default action; False when it ended first.

    An emulated program's handlers are the emulator's business: the emulator
    catches every signal itself from its start, and /proc shows only that."""
    check(not EMULATOR, "the handlers of a program run through an emulator are not seen in /proc")

    def ready():
        if process.poll() is not None:
            return "ended"
        return signum in caught_signals(process.pid) and "caught"
    return wait_until(ready, f"a handler for {signal.Signals(signum).name}", timeout) == "caught"


def address_space_kib(pid):
    """The process's address space (VmSize in /proc/PID/status), 0 once it has ended."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmSize:"):
                    return int(line.split()[1])
    except (FileNotFoundError, ProcessLookupError):
        pass
    return 0


def stop_process(process):
    """Asks a helper process to end, and kills it when it has not within 10 s."""
    if process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def run_once(program, env, *options, timeout=60, **kwargs):
    """Runs the program to its end with no keyboard; a crash fails the check."""
    result = subprocess.run(command(program, *options), env=env, stdin=subprocess.DEVNULL, capture_output=True,
                            text=True, timeout=timeout, **kwargs)
    check(result.returncode >= 0, f"{' '.join(options)}: killed by signal {-result.returncode}")
    return result


class Run:
    """The program running beside the test, killed at the end if it is still there."""

    def __init__(self, program, *options, env=None):
        self.process = subprocess.Popen(command(program, *options), env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.status = None

    @property
    def pid(self):
        return self.process.pid

    def __enter__(self):
        return self

    def __exit__(self, exc_type, exc, tb):
        if exc_type is not None and self.status is None and self.process.poll() is not None:
            # A case that failed waiting for the program says how the program had ended.
            _, err = self.output()
            print(f"(the program had ended with status {self.process.returncode}; stderr: {err!r})",
                  file=sys.stderr)
            self.status = self.process.returncode
        if self.status is None:
            with contextlib.suppress(ProcessLookupError):
                os.kill(self.process.pid, signal.SIGCONT)
                self.process.kill()
            self.process.wait()
        self.process.stdout.close()
        self.process.stderr.close()

    def wait_change(self, timeout=30):
        """Waits until the program stops (SIGSTOP) or ends. Returns "stopped" or its exit status."""
        def give_up(*_):
            raise Failure(f"the program neither stopped nor ended within {timeout} s")
        previous = signal.signal(signal.SIGALRM, give_up)
        signal.alarm(timeout)
        try:
            _, status = os.waitpid(self.process.pid, os.WUNTRACED)
        finally:
            signal.alarm(0)
            signal.signal(signal.SIGALRM, previous)
        if os.WIFSTOPPED(status):
            return "stopped"
        self.status = os.waitstatus_to_exitcode(status)
        self.process.returncode = self.status
        return self.status

    def stop(self):
        os.kill(self.process.pid, signal.SIGSTOP)
        check(self.wait_change() == "stopped", "the program ended instead of stopping")

    def go_on(self):
        os.kill(self.process.pid, signal.SIGCONT)

    def signal(self, signum):
        """Sends signum once the program has its handler for it in place."""
        check(wait_for_handler(self.process, signum), f"the program ended before it caught {signum}")
        os.kill(self.process.pid, signum)

    def output(self):
        return self.process.stdout.read().decode(errors="replace"), self.process.stderr.read().decode(errors="replace")

    def expect_clean_exit(self):
        """Waits for the program to end with status 0 and nothing on its output or errors."""
        status = self.wait_change()
        out, err = self.output()
        check(status == 0, f"exit status {status}, expected 0; stderr: {err!r}")
        check(out == "" and err == "", f"output {out!r}, errors {err!r}")
