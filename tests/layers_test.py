#!/usr/bin/env python3
"""Holds the program's folders to their layers: a folder includes only the folders
below it, so the entry stays on top and nothing lower reaches up into the window
code or the start-up loop."""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
SRC = ROOT / "src"

# What each folder of src/ may include besides itself.
ALLOWED = {
    "base": set(),
    "log": {"base"},
    "format": {"base", "log"},
    "config": {"base", "log"},
    "drivers": {"base", "config"},
    "capture": {"base", "log", "format", "drivers", "config", "kernel"},
    "ui": {"base", "log", "format", "drivers", "config", "capture", "kernel", "res"},
    "app": {"base", "log", "format", "drivers", "config", "capture", "kernel", "res", "ui"},
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/', re.MULTILINE)


def faults():
    found = []
    for folder, allowed in ALLOWED.items():
        for path in sorted((SRC / folder).rglob("*")):
            if path.suffix not in {".h", ".cpp", ".c"}:
                continue
            for target in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
                if target != folder and target not in allowed:
                    found.append(f"{path.relative_to(ROOT)} includes {target}/")
    # Tests of the lower layers must not need the program's top either.
    for path in sorted((ROOT / "tests").rglob("*")):
        if path.suffix not in {".h", ".cpp"} or path.parts[len(ROOT.parts) + 1] == "app":
            continue
        if re.search(r'#\s*include\s+"app/', path.read_text(encoding="utf-8", errors="replace")):
            found.append(f"{path.relative_to(ROOT)} includes app/")
    return found


if __name__ == "__main__":
    problems = faults()
    for problem in problems:
        print(problem)
    print(f"{len(problems)} layering fault(s)")
    sys.exit(1 if problems else 0)
