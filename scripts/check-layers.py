#!/usr/bin/env python3
"""Checks every include in src/ against the dependencies its module declares.

The modules are listed once, in HELMSCOPE_MODULES of the top CMakeLists.txt. Each module's
CMakeLists.txt declares what its core code may use (helmscope_module(NAME DEPS ...)) and, for its
gui/ folder, what the Qt Widgets parts use besides (helmscope_gui_deps(...)). A file may include
its own module and the modules its module declares; gui/ files also their module's core, the
gui/ parts of those modules and what helmscope_gui_deps adds. Core files never include a gui/
folder; nothing but the shell includes the shell. The declared dependencies must not form a cycle.
Exit status 1 and one line per offence.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
SRC = ROOT / "src"
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z]+)/([^"]+)"')


def cmake_call(text, name):
    """The words of every call of `name` in a CMake text (comments removed)."""
    text = re.sub(r"#[^\n]*", "", text)
    for m in re.finditer(name + r"\s*\(([^)]*)\)", text):
        yield m.group(1).split()


def words_after(words, keyword, stops=("DEPS", "LIBS", "FILES")):
    out, taking = [], False
    for w in words:
        if w in stops:
            taking = w == keyword
            continue
        if taking:
            out.append(w)
    return out


top = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
match = re.search(r"set\(HELMSCOPE_MODULES([^)]*)\)", re.sub(r"#[^\n]*", "", top))
if not match:
    sys.exit("check-layers: HELMSCOPE_MODULES is not set in CMakeLists.txt")
modules = match.group(1).split()

deps, gui_deps, problems = {}, {}, []
for m in modules:
    cml = SRC / m / "CMakeLists.txt"
    if not cml.exists():
        problems.append(f"src/{m}: listed in HELMSCOPE_MODULES but has no CMakeLists.txt")
        continue
    text = cml.read_text(encoding="utf-8")
    calls = list(cmake_call(text, "helmscope_module"))
    if not calls or calls[0][0] != m:
        problems.append(f"src/{m}/CMakeLists.txt: no helmscope_module({m} ...)")
        continue
    deps[m] = set(words_after(calls[0][1:], "DEPS"))
    gui_deps[m] = set()
    for call in cmake_call(text, "helmscope_gui_deps"):
        gui_deps[m] |= set(call)
    for d in deps[m] | gui_deps[m]:
        if d not in modules:
            problems.append(f"src/{m}/CMakeLists.txt: depends on '{d}', which is not a module")

for folder in sorted(p.name for p in SRC.iterdir() if p.is_dir()):
    if folder not in modules and folder != "shell":
        problems.append(f"src/{folder}: not listed in HELMSCOPE_MODULES")

# The declared dependencies form no cycle.
state = {}


def visit(m, path):
    if state.get(m) == "done":
        return
    if state.get(m) == "open":
        problems.append("dependency cycle: " + " -> ".join(path + [m]))
        return
    state[m] = "open"
    for d in sorted(deps.get(m, ())):
        visit(d, path + [m])
    state[m] = "done"


for m in modules:
    visit(m, [])

for path in sorted(SRC.rglob("*")):
    if path.suffix not in (".h", ".cpp"):
        continue
    rel = path.relative_to(SRC)
    module = rel.parts[0]
    if module == "shell":
        continue  # the composition root may use everything
    if module not in deps:
        continue
    is_gui = len(rel.parts) > 2 and rel.parts[1] == "gui"
    allowed = {module} | deps[module]
    if is_gui:
        allowed |= gui_deps[module]
    for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
        m = INCLUDE.match(line)
        if not m:
            continue
        target, rest = m.group(1), m.group(2)
        if target not in deps and target != "shell":
            continue
        where = f"src/{rel}:{number}: includes {target}/{rest}"
        if target == "shell":
            problems.append(where + " (nothing below the shell includes it)")
        elif rest.startswith("gui/") and not is_gui:
            problems.append(where + " (core code includes Qt Widgets code)")
        elif target not in allowed:
            kind = "helmscope_gui_deps" if is_gui else "DEPS"
            problems.append(where + f" ({module} does not declare {target} in its {kind})")

for p in problems:
    print(p)
sys.exit(1 if problems else 0)
