#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The build installs like any Debian tool: `cmake --install` lays out the
program, its screen driver and the man page, and cpack makes a .deb whose
control fields name the runtime packages and whose files run as they are.

    package.py BUILD_DIR VERSION BINDIR LIBDIR MANDIR PACKAGING_PREFIX MODULE_DIR MODULE_BUILT(0|1)"""

import glob
import os
import subprocess
import sys

import clitest

RUNTIME = ["libc6", "libgcc-s1", "libstdc++6", "libpng16-16"]


def tool(args, cwd=None):
    return subprocess.run(args, cwd=cwd, capture_output=True, text=True, timeout=clitest.TIMEOUT)


def runs(binary, folder):
    """Problems with the program writing a picture from where it was installed."""
    target = os.path.join(folder, "x.png")
    result = clitest.run(binary, ["--output", target, "--date", "2026-01-01"])
    if result.returncode != 0 or result.stderr:
        return [f"{binary} --output: status {result.returncode}, stderr {result.stderr!r}"]
    with open(target, "rb") as f:
        return clitest.png_problems(f.read(), (640, 480))[0]


def finds_its_screen_driver(binary):
    """Problems with an installed program finding its screen driver, wherever its prefix is."""
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    result = clitest.run(binary, ["--list-displays"], env=env)
    if b"not installed" in result.stderr:
        return [f"{binary} does not find its screen driver: {result.stderr!r}"]
    return []


def main():
    build, version, bindir, libdir, mandir, prefix, module_dir, module_built = sys.argv[1:9]
    module_built = module_built == "1"
    man_source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "man", "zirlep3.1")
    failures = clitest.Failures()
    with clitest.scratch() as tmp:
        root = os.path.join(tmp, "prefix")
        installed = tool(["cmake", "--install", build, "--prefix", root])
        problems = [] if installed.returncode == 0 else [installed.stderr]
        binary = os.path.join(root, bindir, "zirlep3")
        expected = [binary, os.path.join(root, mandir, "man1", "zirlep3.1")]
        if module_built:
            expected.append(os.path.join(root, libdir, "zirlep3", "zirlep3-screen.so"))
        problems += [f"not installed: {os.path.relpath(p, root)}" for p in expected if not os.path.isfile(p)]
        if not problems:
            if not os.access(binary, os.X_OK):
                problems.append("the program is not executable")
            with open(expected[1], "rb") as a, open(man_source, "rb") as b:
                if a.read() != b.read():
                    problems.append("the installed man page is not man/zirlep3.1")
            problems += runs(binary, tmp)
            if module_built:
                problems += finds_its_screen_driver(binary)
        failures.check("cmake --install", problems)

        packed = tool(["cpack", "-G", "DEB", "-B", os.path.join(tmp, "pkg"),
                       "--config", os.path.join(build, "CPackConfig.cmake")])
        debs = glob.glob(os.path.join(tmp, "pkg", "*.deb"))
        if packed.returncode != 0 or len(debs) != 1:
            failures.check("cpack -G DEB", [f"status {packed.returncode}, made {debs}", packed.stdout, packed.stderr])
            failures.finish()
        deb = debs[0]

        fields = {}
        for name in ("Package", "Version", "Architecture", "Depends", "Maintainer", "Description", "Section"):
            fields[name] = tool(["dpkg-deb", "-f", deb, name]).stdout.strip()
        arch = tool(["dpkg", "--print-architecture"]).stdout.strip()
        depends = {d.split()[0] for d in fields["Depends"].split(",") if d.strip()}
        wanted = set(RUNTIME + (["libsdl2-2.0-0", "libwayland-client0", "libx11-6"] if module_built else []))
        problems = []
        for name, want in (("Package", "zirlep3"), ("Version", version), ("Architecture", arch)):
            if fields[name] != want:
                problems.append(f"{name} is {fields[name]!r}, want {want!r}")
        if depends != wanted:
            problems.append(f"Depends names {sorted(depends)}, want {sorted(wanted)}")
        problems += [f"no {n}" for n in ("Maintainer", "Description", "Section") if not fields[n]]
        failures.check("the package's control fields", problems)

        listing = tool(["dpkg-deb", "-c", deb]).stdout.splitlines()
        files = {line.split()[5].lstrip(".") for line in listing if not line.startswith("d")}
        want_files = {f"{prefix}/{bindir}/zirlep3", f"{prefix}/{mandir}/man1/zirlep3.1"}
        if module_built:
            # The program looks for its driver in this folder beside its own.
            want_files.add(f"{module_dir}/zirlep3-screen.so")
        failures.check("the package's files", [] if files == want_files else
                       [f"holds {sorted(files)}, want {sorted(want_files)}"])

        unpacked = os.path.join(tmp, "unpacked")
        tool(["dpkg-deb", "-x", deb, unpacked])
        packaged = unpacked + f"{prefix}/{bindir}/zirlep3"
        failures.check("the packaged program runs", runs(packaged, tmp) +
                       (finds_its_screen_driver(packaged) if module_built else []))
    failures.finish()


if __name__ == "__main__":
    main()
