#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The build installs and packages like any Debian tool.

`cmake --install --strip` lays out the program, its screen driver, the man
page, the desktop entry and its icons, stripped, and the uninstall script
takes them all away again. Where dpkg-buildpackage and lintian are installed,
a copy of the source tree builds the Debian package with scripts/package, as
the README does, and lintian passes it and its files run as they are.

    package.py SOURCE_DIR BUILD_DIR BINDIR LIBDIR MANDIR DATADIR MODULE_BUILT(0|1)"""

import glob
import gzip
import os
import re
import shutil
import subprocess
import sys

import clitest

ICON_SIDES = (48, 128, 256)

# A cross build's tests build the package for the build's own machine (its
# GNU type, aarch64-linux-gnu say), with the cross build profile.
HOST_TYPE = os.environ.get("ZIRLEP3_TEST_HOST_TYPE", "")


def host_query(variable):
    """A dpkg-architecture variable of the machine the package is built for."""
    return tool(["dpkg-architecture", *(["-t", HOST_TYPE] if HOST_TYPE else []), "-q" + variable]).stdout.strip()


def cross_options():
    return ["-a", host_query("DEB_HOST_ARCH"), "-Pcross"] if HOST_TYPE else []


def tool(args, cwd=None, env=None):
    return subprocess.run(args, cwd=cwd, env=env, capture_output=True, text=True, timeout=clitest.TIMEOUT)


def section_names(path):
    """The section names of an ELF file, as binutils' readelf lists them; None for another file."""
    listing = tool(["readelf", "--section-headers", "--wide", path])
    if listing.returncode != 0:
        return None
    return set(re.findall(r"^\s*\[\s*\d+\]\s+(\S+)", listing.stdout, re.M))


def stripped(paths):
    problems = []
    for path in paths:
        names = section_names(path)
        if names is None:
            problems.append(f"{path} is not an ELF file")
        elif ".symtab" in names or ".debug_info" in names:
            problems.append(f"{path} is not stripped")
    return problems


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


def data_files(root, datadir, man_page, source):
    """Problems with the installed man page, desktop entry and icons under root."""
    problems = []
    with gzip.open(man_page) if man_page.endswith(".gz") else open(man_page, "rb") as a, \
            open(os.path.join(source, "man", "zirlep3.1"), "rb") as b:
        if a.read() != b.read():
            problems.append(f"{os.path.basename(man_page)} is not man/zirlep3.1")
    desktop = os.path.join(root, datadir, "applications", "zirlep3.desktop")
    if shutil.which("desktop-file-validate") and os.path.isfile(desktop):
        checked = tool(["desktop-file-validate", desktop])
        if checked.returncode or checked.stdout.strip() or checked.stderr.strip():
            problems.append(f"desktop-file-validate: {checked.stdout}{checked.stderr}")
    for side in ICON_SIDES:
        icon = os.path.join(root, datadir, "icons", "hicolor", f"{side}x{side}", "apps", "zirlep3.png")
        if os.path.isfile(icon):
            with open(icon, "rb") as f:
                problems += [f"icon {side}: {p}" for p in clitest.png_problems(f.read(), (side, side))[0]]
    return problems


# Whether the console's driver module is built too (the last argument).
CONSOLE_BUILT = False


def expected_files(bindir, libdir, mandir, datadir, module_built):
    # The PNG writer is a module beside the drivers, loaded only for --output.
    files = [f"{bindir}/zirlep3", f"{libdir}/zirlep3/zirlep3-png.so", f"{mandir}/man1/zirlep3.1",
             f"{datadir}/applications/zirlep3.desktop"]
    files += [f"{datadir}/icons/hicolor/{s}x{s}/apps/zirlep3.png" for s in ICON_SIDES]
    if module_built:
        # The program looks for its drivers in this folder beside its own: the
        # X11 module and the SDL module (Wayland).
        files.append(f"{libdir}/zirlep3/zirlep3-sdl.so")
        files.append(f"{libdir}/zirlep3/zirlep3-x11.so")
    if CONSOLE_BUILT:
        # The console's driver lies beside it.
        files.append(f"{libdir}/zirlep3/zirlep3-kms.so")
    return files


def check_cmake_install(failures, source, build, tmp, dirs, module_built):
    bindir, libdir, mandir, datadir = dirs
    root = os.path.join(tmp, "prefix")
    installed = tool(["cmake", "--install", build, "--prefix", root, "--strip"])
    problems = [] if installed.returncode == 0 else [installed.stderr]
    want = expected_files(bindir, libdir, mandir, datadir, module_built)
    problems += [f"not installed: {p}" for p in want if not os.path.isfile(os.path.join(root, p))]
    if not problems:
        binary = os.path.join(root, bindir, "zirlep3")
        problems += stripped([binary] + [os.path.join(root, p) for p in want if p.endswith(".so")])
        problems += data_files(root, datadir, os.path.join(root, mandir, "man1", "zirlep3.1"), source)
        problems += runs(binary, tmp)
        if module_built:
            problems += finds_its_screen_driver(binary)
    failures.check("cmake --install --strip", problems)

    removed = tool(["cmake", f"-DMANIFEST={build}/install_manifest.txt", "-P",
                    os.path.join(source, "cmake", "uninstall.cmake")])
    left = [os.path.relpath(os.path.join(d, f), root) for d, _, files in os.walk(root) for f in files]
    problems = [] if removed.returncode == 0 else [removed.stderr]
    if left:
        problems.append(f"left behind: {sorted(left)}")
    if os.path.isdir(os.path.join(root, libdir, "zirlep3")):
        problems.append(f"the folder {libdir}/zirlep3 is left behind")
    failures.check("the uninstall script removes what was installed", problems)


def copy_source(source, target):
    """The files of the source tree without any build, as a clean clone has them."""
    try:
        listed = tool(["git", "-C", source, "ls-files", "-z", "--cached", "--others", "--exclude-standard"])
    except FileNotFoundError:  # no git: an unpacked source tree
        listed = None
    if listed and listed.returncode == 0 and listed.stdout:
        for name in listed.stdout.split("\0"):
            if name and os.path.isfile(os.path.join(source, name)):
                os.makedirs(os.path.dirname(os.path.join(target, name)), exist_ok=True)
                shutil.copy2(os.path.join(source, name), os.path.join(target, name))
    else:
        shutil.copytree(source, target, symlinks=True,
                        ignore=shutil.ignore_patterns("build*", ".git", "__pycache__"))


def control_files(deb, folder):
    tool(["dpkg-deb", "-e", deb, folder])
    return set(os.listdir(folder))


def check_debian_package(failures, source, tmp, dirs, module_built):
    bindir, libdir, mandir, datadir = dirs
    tree = os.path.join(tmp, "zirlep3")
    copy_source(source, tree)
    env = dict(os.environ, DEB_BUILD_OPTIONS=f"nocheck parallel={os.cpu_count() or 2}")
    env.pop("MAKEFLAGS", None)
    if HOST_TYPE:
        # dpkg-architecture checks the host type against the C compiler's.
        env["CC"] = f"{HOST_TYPE}-gcc"
        built = tool(["dpkg-buildpackage", "-us", "-uc", "-b", *cross_options()], cwd=tree, env=env)
    else:
        # As the README builds it: scripts/package installs what is missing, then runs dpkg-buildpackage -us -uc -b.
        built = tool([os.path.join(tree, "scripts", "package")], cwd=tree, env=env)
    arch = host_query("DEB_HOST_ARCH")
    debs = {name: glob.glob(os.path.join(tmp, f"{name}_*_{arch}.deb")) for name in ("zirlep3", "zirlep3-dbgsym")}
    missing = [name for name, found in debs.items() if len(found) != 1]
    deb = (debs["zirlep3"] + [""])[0]
    if built.returncode != 0 or missing:
        failures.check("scripts/package", [f"status {built.returncode}, missing {missing}",
                                                        built.stdout[-4000:], built.stderr[-4000:]])
        return
    # Debian 13's own /usr-merge diversions (libc6 diverts the dynamic loader's
    # /lib64 path) make dpkg-shlibdeps warn on every package; that one is not ours.
    warnings = [line for line in (built.stdout + built.stderr).splitlines()
                if ("warning:" in line.lower() or "CMake Warning" in line)
                and "dpkg-shlibdeps: warning: diversions involved" not in line]
    failures.check("scripts/package builds without a warning", warnings)

    lint = tool(["lintian", "--fail-on", "error,warning", deb])
    findings = [line for line in lint.stdout.splitlines() if re.match(r"^[EW]: ", line)]
    failures.check("lintian passes the package", findings + ([lint.stderr] if lint.returncode else []))

    fields = {n: tool(["dpkg-deb", "-f", deb, n]).stdout.strip() for n in ("Depends", "Recommends")}
    problems = []
    depends = [d.strip() for d in fields["Depends"].split(",") if d.strip()]
    # dh_shlibdeps gives the least versions from the libraries' symbols files;
    # a library whose every symbol is as old as its package (libX11) stays bare.
    versioned = ["libc6", "libpng16-16"] + (["libsdl2-2.0-0", "libx11-6"] if module_built else [])
    # Debian 13 renamed libpng16-16 to libpng16-16t64 (the 64-bit time_t transition).
    names = {d.split()[0].removesuffix("t64") for d in depends}
    problems += [f"unversioned dependency {d!r}" for d in depends
                 if d.split()[0].removesuffix("t64") in versioned and "(>=" not in d]
    # The SDL module links SDL2 and libwayland-client; the X11 module libX11 (1.8,
    # which lets it outlive a lost connection), RandR and RENDER.
    for want in (["libc6", "libpng16-16"] + (["libsdl2-2.0-0", "libwayland-client0", "libx11-6", "libxrandr2",
                                              "libxrender1"] if module_built else [])
                 + (["libdrm2"] if CONSOLE_BUILT else [])):
        if want not in names:
            problems.append(f"Depends does not name {want}: {fields['Depends']!r}")
    if "libdecor-0-plugin-1-cairo" not in fields["Recommends"]:
        problems.append(f"Recommends is {fields['Recommends']!r}")
    scripts = control_files(deb, os.path.join(tmp, "control")) - {"control", "md5sums"}
    if scripts:
        problems.append(f"maintainer scripts or other control files: {sorted(scripts)}")
    failures.check("the package's dependencies and control files", problems)

    listing = tool(["dpkg-deb", "-c", deb]).stdout.splitlines()
    files = {line.split()[5].lstrip(".") for line in listing if not line.startswith("d")}
    want = {"/usr/" + p for p in expected_files(bindir, libdir, mandir, datadir, module_built)}
    want = {p + ".gz" if "/man1/" in p else p for p in want}
    want |= {"/usr/share/doc/zirlep3/copyright", "/usr/share/doc/zirlep3/changelog.gz"}
    failures.check("the package's files", [] if files == want else
                   [f"only in the package: {sorted(files - want)}; missing: {sorted(want - files)}"])

    unpacked = os.path.join(tmp, "unpacked")
    tool(["dpkg-deb", "-x", deb, unpacked])
    binary = os.path.join(unpacked, "usr", bindir, "zirlep3")
    problems = stripped([binary] + [unpacked + p for p in want if p.endswith(".so")])
    problems += data_files(os.path.join(unpacked, "usr"), datadir,
                           os.path.join(unpacked, "usr", mandir, "man1", "zirlep3.1.gz"), source)
    problems += runs(binary, tmp)
    if module_built:
        problems += finds_its_screen_driver(binary)
    failures.check("the packaged program is stripped and runs", problems)


def main():
    source, build, bindir, libdir, mandir, datadir, module_built = sys.argv[1:8]
    module_built = module_built == "1"
    global CONSOLE_BUILT
    CONSOLE_BUILT = len(sys.argv) > 8 and sys.argv[8] == "1"
    dirs = (bindir, libdir, mandir, datadir)
    failures = clitest.Failures()
    with clitest.scratch() as tmp:
        check_cmake_install(failures, source, build, tmp, dirs, module_built)
    tools = ["dpkg-buildpackage", "lintian", "dh"]
    if all(shutil.which(t) for t in tools):
        with clitest.scratch() as tmp:
            # The package's own paths are Debian's, whatever this build was configured with.
            arch = host_query("DEB_HOST_MULTIARCH")
            check_debian_package(failures, source, tmp, ("bin", f"lib/{arch}", "share/man", "share"), module_built)
    else:
        failures.check("the Debian package", [f"needs {', '.join(tools)} (scripts/packages/package.list)"])
    failures.finish()


if __name__ == "__main__":
    main()
