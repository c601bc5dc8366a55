#!/usr/bin/env python3
"""Makes a program's manual page from the program's own --help texts and a page template.

    make-manpage.py --program PATH --pages DIR --version V --out FILE
    make-manpage.py --program PATH --pages DIR --check
    make-manpage.py --program PATH --pages DIR --compare RENDERED.txt

DIR/NAME.1.in (NAME: the program's file name) is roff with these places filled in:
  @VERSION@   the version
  @HELP@      the text of `PROGRAM --help`, as printed
  @COMMANDS@  (helmscope-cli) one subsection per command that `PROGRAM --help` lists: the text of
              `PROGRAM COMMAND --help`, then the command's example from DIR/NAME.examples
The texts are taken from the program as built, so the page cannot say anything else than --help.

DIR/NAME.examples holds one block per command:
  == COMMAND
  $ a command line
  Any other line explains the example.
A command without an example, an example of a command that does not exist, or an example that
uses an option its command's --help does not mention stops the page with an error (--check only
checks). --compare takes the page as `man -l` shows it (an installed page, say) and checks that it
shows every line of the program's --help texts, so that a page cannot drift from the program.
"""
import argparse
import os
import re
import subprocess
import sys


def run_help(program, *args):
    env = dict(os.environ)
    # The desktop program answers --help before it needs a display; the rest never need one.
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    proc = subprocess.run([program, *args, "--help"], capture_output=True, text=True, env=env, timeout=60)
    text = proc.stdout if proc.stdout.strip() else proc.stderr
    # A program that knows no --help of its own answers with its usage and a non-zero status;
    # that usage is its help.
    usage = text.lstrip().lower().startswith("usage:")
    if (proc.returncode != 0 and not usage) or not text.strip():
        raise SystemExit(f"make-manpage: '{program} {' '.join(args)} --help' failed (exit {proc.returncode}): "
                         f"{proc.stderr.strip()}")
    return text.rstrip("\n")


def roff_verbatim(text):
    """Text shown as printed: no filling, escapes for roff's special characters."""
    out = [".nf"]
    for line in text.split("\n"):
        # Hyphens as \- : the minus sign of options, shown and copied as "-".
        line = line.replace("\\", "\\e").replace("-", "\\-")
        if line.startswith((".", "'")):
            line = "\\&" + line
        # A blank line as the request that makes one.
        out.append(line if line.strip() else ".sp")
    out.append(".fi")
    return "\n".join(out)


def roff_text(text):
    line = text.replace("\\", "\\e").replace("-", "\\-")
    return ("\\&" + line) if line.startswith((".", "'")) else line


def list_commands(main_help):
    """Command names of a "Commands:" list: lines indented by two spaces, the name first."""
    names = []
    in_list = False
    for line in main_help.split("\n"):
        if line.strip() == "Commands:":
            in_list = True
            continue
        if not in_list:
            continue
        if not line.strip():
            break
        m = re.match(r"^  ([a-z][a-z0-9-]*)(\s|$)", line)
        if m:
            names.append(m.group(1))
    if not names:
        raise SystemExit("make-manpage: the program's --help lists no commands")
    return names


def read_examples(path):
    examples = {}
    current = None
    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.rstrip("\n")
            if line.startswith("== "):
                current = line[3:].strip()
                if current in examples:
                    raise SystemExit(f"make-manpage: {path}: two examples of '{current}'")
                examples[current] = []
            elif current is not None:
                examples[current].append(line)
            elif line.strip():
                raise SystemExit(f"make-manpage: {path}: text before the first '== COMMAND' line")
    return examples


def check_example(command, lines, helps, program_name):
    """Each command line of the example runs `command` (perhaps piped with others); every
    PROGRAM COMMAND in it names a command the program has, and every --option one that command's
    --help mentions."""
    runs = [l[2:] for l in lines if l.startswith("$ ")]
    if not runs:
        raise SystemExit(f"make-manpage: the example of '{command}' has no '$ ' command line")
    for run in runs:
        ran = False
        for segment in run.split("|"):
            words = segment.split()
            if len(words) < 2 or words[0] != program_name:
                continue
            name = words[1]
            if name not in helps:
                raise SystemExit(f"make-manpage: the example of '{command}' runs '{name}', which "
                                 f"{program_name} does not have")
            ran = ran or name == command
            for w in words[2:]:
                option = w.split("=")[0]
                if option.startswith("--") and option not in helps[name]:
                    raise SystemExit(f"make-manpage: the example of '{command}' gives {option}, which "
                                     f"'{name} --help' does not mention")
        if not ran:
            raise SystemExit(f"make-manpage: the example of '{command}' does not run it: {run}")


def example_roff(lines):
    out = []
    text = []

    def flush_text():
        if text:
            out.append(".PP")
            out.extend(roff_text(t) for t in text)
            text.clear()

    commands = []
    for line in lines:
        if line.startswith("$ "):
            commands.append(line)
            continue
        if commands:
            flush_text()
            out.append(".PP\n.RS 4")
            out.append(roff_verbatim("\n".join(commands)))
            out.append(".RE")
            commands = []
        if line.strip():
            text.append(line.strip())
        else:
            flush_text()
    if commands:
        flush_text()
        out.append(".PP\n.RS 4")
        out.append(roff_verbatim("\n".join(commands)))
        out.append(".RE")
    flush_text()
    return "\n".join(out)


def build(program, pages, version):
    name = os.path.basename(program)
    with open(os.path.join(pages, name + ".1.in"), encoding="utf-8") as f:
        page = f.read()
    main_help = run_help(program)
    page = page.replace("@VERSION@", version).replace("@HELP@", roff_verbatim(main_help))
    if "@COMMANDS@" in page:
        examples = read_examples(os.path.join(pages, name + ".examples"))
        commands = list_commands(main_help)
        unknown = sorted(set(examples) - set(commands))
        if unknown:
            raise SystemExit(f"make-manpage: examples of commands that {name} does not have: {', '.join(unknown)}")
        helps = {c: run_help(program, c) for c in commands}
        parts = []
        for c in sorted(commands):
            if c not in examples:
                raise SystemExit(f"make-manpage: '{c}' has no example in {name}.examples")
            check_example(c, examples[c], helps, name)
            parts.append(f'.SS "{c}"\n{roff_verbatim(helps[c])}\n.PP\nExample:\n{example_roff(examples[c])}')
        page = page.replace("@COMMANDS@", "\n".join(parts))
    leftover = re.findall(r"@[A-Z_]+@", page)
    if leftover:
        raise SystemExit(f"make-manpage: {name}.1.in has unknown places: {', '.join(leftover)}")
    return page


def shown_lines(text):
    """Lines as a reader sees them: typographic dashes and quotes as typed, spaces collapsed."""
    for a, b in (("\u2212", "-"), ("\u2010", "-"), ("\u2018", "'"), ("\u2019", "'"), ("\u201c", '"'),
                 ("\u201d", '"')):
        text = text.replace(a, b)
    return [" ".join(line.split()) for line in text.split("\n") if line.strip()]


def compare(program, rendered_path):
    """Every line of `PROGRAM --help` (and of each command's, for a program with commands) is shown
    by the page, in order."""
    with open(rendered_path, encoding="utf-8") as f:
        shown = shown_lines(f.read())
    main_help = run_help(program)
    texts = [("--help", main_help)]
    if "Commands:" in main_help.split("\n"):
        texts += [(f"{c} --help", run_help(program, c)) for c in sorted(list_commands(main_help))]
    name = os.path.basename(program)
    for what, text in texts:
        at = 0
        for line in shown_lines(text):
            try:
                at = shown.index(line, at) + 1
            except ValueError:
                raise SystemExit(f"make-manpage: the manual page of {name} does not show this line of "
                                 f"'{what}': {line}")
    return 0


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--program", required=True)
    ap.add_argument("--pages", required=True)
    ap.add_argument("--version", default="")
    ap.add_argument("--out")
    ap.add_argument("--check", action="store_true")
    ap.add_argument("--compare", metavar="RENDERED")
    a = ap.parse_args()
    if a.compare:
        return compare(a.program, a.compare)
    page = build(a.program, a.pages, a.version)
    if a.check:
        return 0
    if not a.out:
        ap.error("--out is needed unless --check is given")
    os.makedirs(os.path.dirname(os.path.abspath(a.out)), exist_ok=True)
    with open(a.out, "w", encoding="utf-8") as f:
        f.write(page if page.endswith("\n") else page + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
