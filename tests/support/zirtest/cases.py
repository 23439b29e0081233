# SPDX-License-Identifier: MIT
"""Running test cases: a failed check, a table of cases that reports every
failure in one run, the seed of a random case, and tools that must be there."""

import os
import random
import shutil
import sys


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def need_tools(*tools):
    """A missing tool fails the test: the suite is only as good as the parts it runs."""
    missing = [t for t in tools if not shutil.which(t)]
    check(not missing, f"{', '.join(missing)} not installed (scripts/test installs every package list)")


def run_test(test, tools=()):
    """Runs test() as the whole of a script; prints the reason and exits 1 when it fails."""
    try:
        need_tools(*tools)
        test()
    except Failure as e:
        print(f"FAIL: {e}", flush=True)
        sys.exit(1)
    print("ok")


def seeded(name):
    """A random generator for one random case, from ZIRLEP3_TEST_SEED when that is
    set, from a fresh seed otherwise; the seed is always printed, so a failure
    seen once can be run again exactly."""
    text = os.environ.get("ZIRLEP3_TEST_SEED")
    seed = int(text, 0) if text else random.randrange(1 << 32)
    print(f"{name}: seed {seed} (replay with ZIRLEP3_TEST_SEED={seed})", flush=True)
    return random.Random(seed), seed


class Failures:
    """Collects failed cases of a table so that one run reports them all."""

    def __init__(self):
        self.messages = []
        self.passed = 0
        self.skipped = 0

    def check(self, name, problems):
        if problems:
            self.messages.append(name + ":\n    " + "\n    ".join(problems))
            print("FAIL " + name, flush=True)
        else:
            self.passed += 1
            print("ok   " + name, flush=True)

    def skip(self, name, reason):
        """Only for a case this machine cannot give (a second user, say); a missing
        tool is a failure instead (need_tools)."""
        self.skipped += 1
        print("skip " + name + ": " + reason, flush=True)

    def finish(self):
        for m in self.messages:
            print(m, file=sys.stderr)
        print(f"{self.passed} passed, {len(self.messages)} failed, {self.skipped} skipped", flush=True)
        sys.exit(1 if self.messages else 0)
