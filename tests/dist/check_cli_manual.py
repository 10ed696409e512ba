#!/usr/bin/env python3
"""The manual page of deravizirud-cli and its --help agree.

    check_cli_manual.py DERAVIZIRUD-CLI MANUAL-PAGE

Both must name the same commands (with their arguments) and the same options (with their
values); the help's "command" argument names every command; a default the help gives for an
option is in the manual's text of that option; and each option the manual documents as
printing something and ending (help, version) does so with status 0.
"""
import re
import subprocess
import sys


def help_sections(text):
    """Splits the help text into its blocks ("Commands:", "Options:", "Arguments:")."""
    sections, current = {}, None
    for line in text.splitlines():
        if re.fullmatch(r"[A-Z][A-Za-z ]*:", line):
            current = line[:-1]
            sections[current] = []
        elif current is not None:
            sections[current].append(line)
    return sections


def entries(lines):
    """The entries of a help block: {form: description}; continuation lines are skipped."""
    found = {}
    for line in lines:
        m = re.match(r"^  (\S.*?)(?: {2,}(.*))?$", line)
        if m:
            found[m.group(1)] = m.group(2) or ""
    return found


def plain(troff):
    """The text of a troff line without font changes and escapes."""
    text = re.sub(r"\\f[BIRP]", "", troff)
    text = text.replace("\\-", "-").replace("\\(lq", "\u201c").replace("\\(rq", "\u201d")
    return text.strip()


def manual_sections(troff):
    """{section: [(tag, paragraph text)]} of the .TP entries of each .SH section."""
    sections, current, tag, body = {}, None, None, []
    lines = troff.splitlines()
    i = 0

    def flush():
        if current is not None and tag is not None:
            sections[current].append((tag, " ".join(body)))

    while i < len(lines):
        line = lines[i]
        if line.startswith(".SH "):
            flush()
            current, tag, body = line[4:].strip().strip('"'), None, []
            sections[current] = []
        elif line.startswith(".TP"):
            flush()
            i += 1
            tag, body = plain(lines[i]), []
        elif tag is not None:
            body.append(plain(re.sub(r"^\.[A-Z]+ ?", "", line)))
        i += 1
    flush()
    return sections


def main():
    cli, manual_path = sys.argv[1], sys.argv[2]
    problems = []
    run = subprocess.run([cli, "--help"], capture_output=True, text=True, check=False)
    if run.returncode != 0:
        print(f"--help ended with status {run.returncode}: {run.stderr}")
        return 1
    help_blocks = help_sections(run.stdout)
    with open(manual_path, encoding="utf-8") as f:
        manual = manual_sections(f.read())

    help_commands = set(entries(help_blocks.get("Commands", [])))
    manual_commands = {tag for tag, _ in manual.get("COMMANDS", [])}
    if not help_commands:
        problems.append("--help lists no commands")
    for form in sorted(help_commands - manual_commands):
        problems.append(f"command in --help, not in the manual: {form}")
    for form in sorted(manual_commands - help_commands):
        problems.append(f"command in the manual, not in --help: {form}")

    help_options = {re.sub(r"<(\w+)>", r"\1", form): text
                    for form, text in entries(help_blocks.get("Options", [])).items()}
    manual_options = dict(manual.get("OPTIONS", []))
    for form in sorted(set(help_options) - set(manual_options)):
        problems.append(f"option in --help, not in the manual: {form}")
    for form in sorted(set(manual_options) - set(help_options)):
        problems.append(f"option in the manual, not in --help: {form}")
    for form, text in help_options.items():
        default = re.search(r"\(default ([^)]+)\)", text)
        if default and form in manual_options and default.group(1) not in manual_options[form]:
            problems.append(f"the manual does not give the default {default.group(1)} of {form}")

    arguments = entries(help_blocks.get("Arguments", []))
    for word in sorted({form.split()[0] for form in help_commands}):
        if not re.search(rf"\b{re.escape(word)}\b", arguments.get("command", "")):
            problems.append(f"the help's command argument does not name {word}: {arguments.get('command')!r}")

    # Options that print and end: whatever names them must work.
    for form in manual_options:
        names = re.findall(r"-[-\w]+", form)
        if any(n in ("--help", "--version") or n.startswith("--help-") for n in names):
            for name in names:
                result = subprocess.run([cli, name], capture_output=True, text=True, check=False)
                if result.returncode != 0 or not result.stdout.strip():
                    problems.append(f"{name} ended with status {result.returncode} and printed "
                                    f"{result.stdout!r} {result.stderr!r}")

    for problem in problems:
        print(problem)
    print(f"{len(help_commands)} commands and {len(help_options)} options compared")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
