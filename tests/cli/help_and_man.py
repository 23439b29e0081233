#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""--help and the man page say the same: the same options with the same
value names and the help's words for each, the same exit statuses, and the
help's examples."""

import re
import shutil
import subprocess
import sys

import clitest


def help_parts(text):
    """(options {tag: description}, footer text) from --help."""
    lines = text.splitlines()
    options, footer, i = {}, [], lines.index("Options:") + 1
    tag = None
    while i < len(lines) and lines[i].startswith("  "):
        if lines[i].startswith("    "):
            # A wrapped description, or that of a tag too long for its column.
            options[tag] = (options[tag] + " " + lines[i].strip()).strip()
        else:
            m = re.match(r"^  (\S.*?)(?: {2,}(\S.*))?$", lines[i])
            tag = m.group(1).replace(",", ", ").replace(",  ", ", ")
            options[tag] = m.group(2) or ""
        i += 1
    footer = "\n".join(lines[i:]).strip()
    return options, footer
def unroff(line):
    for escape, plain in (("\\-", "-"), ("\\(aq", "'"), ("\\(lq", '"'), ("\\(rq", '"')):
        line = line.replace(escape, plain)
    line = re.sub(r"\\f[BIRP]", "", line)
    return re.sub(r"^\.B\s+", "", line)


def man_sections(source):
    """{section: [(tag, body)]} for the .TP entries of each .SH section."""
    sections, current, entry = {}, None, None
    for raw in source.splitlines():
        if raw.startswith(".SH "):
            current = raw[4:].strip().strip('"')
            sections[current] = []
            entry = None
        elif raw.startswith(".TP"):
            entry = [None, []]
            sections[current].append(entry)
        elif raw.startswith((".PP", ".TH")):
            entry = None
        elif entry is not None:
            if entry[0] is None:
                entry[0] = unroff(raw).strip()
            else:
                entry[1].append(unroff(raw).strip())
    return {s: [(t, " ".join(b)) for t, b in e] for s, e in sections.items()}


def words(text):
    return " ".join(text.split()).rstrip(".").lower()


def main():
    binary, man_page = sys.argv[1:3]
    failures = clitest.Failures()
    result = clitest.run(binary, ["--help"])
    help_text = result.stdout.decode()
    failures.check("--help succeeds", [] if result.returncode == 0 and not result.stderr else
                   [f"status {result.returncode}, stderr {result.stderr!r}"])
    with open(man_page) as f:
        source = f.read()
    man = man_sections(source)
    options, footer = help_parts(help_text)

    man_options = dict(man.get("OPTIONS", []))
    problems = []
    if set(options) != set(man_options):
        problems.append(f"only in --help: {sorted(set(options) - set(man_options))}; "
                        f"only in the man page: {sorted(set(man_options) - set(options))}")
    for tag in set(options) & set(man_options):
        if not words(man_options[tag]).startswith(words(options[tag])):
            problems.append(f"{tag}: --help says {options[tag]!r}, the man page {man_options[tag]!r}")
    failures.check("the same options, value names and descriptions", problems)

    statuses = dict(re.findall(r"(?:Exit status: |, )(\d+) (.*?)(?=, \d+ |\nExamples:)",
                               footer.replace(",\n", ", "), re.S))
    man_statuses = {tag: body for tag, body in man.get("EXIT STATUS", [])}
    problems = []
    if not statuses or set(statuses) != set(man_statuses):
        problems.append(f"--help gives {sorted(statuses)}, the man page {sorted(man_statuses)}")
    for number in set(statuses) & set(man_statuses):
        if words(statuses[number]) != words(man_statuses[number]):
            problems.append(f"{number}: {statuses[number]!r} against {man_statuses[number]!r}")
    failures.check("the same exit statuses", problems)

    examples = re.findall(r"^  (zirlep3.*?)(?: {2,}|$)", footer.split("Examples:")[-1], re.M)
    man_examples = [tag for tag, _ in man.get("EXAMPLES", [])]
    missing = [e for e in examples if e not in man_examples]
    failures.check("the help's examples are in the man page",
                   [f"missing: {missing}"] if missing or not examples else [])

    problems = [f"line {n + 1} has {len(line)} columns: {line!r}" for n, line in enumerate(help_text.splitlines())
                if len(line) > 80]
    if not help_text.startswith("Usage: zirlep3 "):
        problems.append(f"--help begins {help_text[:40]!r}, not with the usage line")
    forms = re.findall(r"^(?:Usage:|  or:) +zirlep3 (--output|--list-displays|\[--window\])", help_text, re.M)
    if forms != ["[--window]", "--output", "--list-displays"]:
        problems.append(f"the usage shows the forms {forms}, want the screen, the file and the list")
    failures.check("--help begins with the usage line of the three forms and fits 80 columns", problems)

    synopsis = source.split(".SH SYNOPSIS", 1)[-1].split(".SH ", 1)[0]
    man_forms = [unroff(f).split("\n")[0] for f in synopsis.split(".B zirlep3\n")[1:]]
    failures.check("the SYNOPSIS shows the screen, file and list forms",
                   [] if len(man_forms) >= 3 and "\\-\\-output" in synopsis and "list\\-displays" in synopsis
                   else [f"SYNOPSIS: {synopsis!r}"])

    conflicts = footer.split("\n\n")[0]
    man_text = words(" ".join(unroff(line) for line in source.splitlines() if not line.startswith(".SH")))
    failures.check("the man page states the help's conflicts",
                   [] if "cannot be used with" in conflicts and words(conflicts) in man_text
                   else [f"{conflicts!r} is not in the man page"])

    wanted = ["KEYS", "ENVIRONMENT", "FILES", "EXIT STATUS", "SEE ALSO", "BUGS", "AUTHOR", "COPYRIGHT"]
    failures.check("the man page has the sections of a Debian man page",
                   [f"no {name}" for name in wanted if name not in man])
    environment = {tag for tag, _ in man.get("ENVIRONMENT", [])}
    failures.check("ENVIRONMENT names the variables read",
                   [f"no {v}" for v in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "TZ") if v not in environment])
    keys = " ".join(tag for tag, _ in man.get("KEYS", []))
    failures.check("KEYS names Enter, Escape, Backspace and the breaks",
                   [f"no {k}" for k in ("Enter", "Escape", "Backspace", "Ctrl+C", "Ctrl+Break") if k not in keys])

    version_text = clitest.run(binary, ["--version"]).stdout.decode()
    version_lines = version_text.splitlines()
    failures.check("--version gives the version, the copyright and the licence on three lines",
                   [] if len(version_lines) == 3 and version_lines[1].startswith("Copyright (C) ")
                   and "the ZIRLEP3 authors" in version_lines[1] and "MIT" in version_lines[2]
                   else [f"--version says {version_text!r}"])
    version = version_lines[0] if version_lines else ""
    title = next((line for line in source.splitlines() if line.startswith(".TH ")), "")
    failures.check("the man page is of this version and carries its full date",
                   [] if version and f'"{version}"' in title and re.search(r'"\d{4}-\d\d-\d\d"', title)
                   else [f"{title!r} does not name {version!r} and a date YYYY-MM-DD"])

    if shutil.which("groff"):
        lint = subprocess.run(["groff", "-man", "-ww", "-z", man_page], capture_output=True,
                              timeout=clitest.TIMEOUT)
        problems = [lint.stderr.decode()] if lint.returncode or lint.stderr else []
    else:
        problems = ["groff is not installed (scripts/packages/test.list)"]
    failures.check("the man page formats without warnings", problems)
    failures.finish()


if __name__ == "__main__":
    main()
