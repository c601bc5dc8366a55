#!/usr/bin/env python3
"""Checks that every include in src/ points down the layers (or sideways within a module).

Layers, bottom up, as src/CMakeLists.txt lists them; the shell is on top. Core files (directly in a
module's folder) never include Qt Widgets code (a gui/ folder); nothing includes the shell.
Exit status 1 and one line per offending include when the rule is broken.
"""
import pathlib
import re
import sys

LAYERS = ["platform", "jobdata", "link", "app", "utility", "document", "network", "chart", "view", "wits",
          "modbus", "calibration", "reports", "fatigue", "advgraph", "shell"]
RANK = {name: i for i, name in enumerate(LAYERS)}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z]+)/([^"]+)"')

src = pathlib.Path(__file__).resolve().parent.parent / "src"
problems = []
for path in sorted(src.rglob("*")):
    if path.suffix not in (".h", ".cpp"):
        continue
    rel = path.relative_to(src)
    module = rel.parts[0]
    if module not in RANK:
        problems.append(f"{rel}: folder '{module}' is not in the layer list")
        continue
    is_gui = len(rel.parts) > 2 and rel.parts[1] == "gui"
    for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
        m = INCLUDE.match(line)
        if not m:
            continue
        target, rest = m.group(1), m.group(2)
        if target not in RANK:
            continue
        where = f"{rel}:{number}: includes {target}/{rest}"
        if target == "shell" and module != "shell":
            problems.append(where + " (nothing below the shell includes it)")
        elif RANK[target] > RANK[module]:
            problems.append(where + f" ({module} is below {target})")
        elif rest.startswith("gui/") and not is_gui and module != "shell":
            problems.append(where + " (core code includes Qt Widgets code)")

for p in problems:
    print(p)
sys.exit(1 if problems else 0)
