#!/usr/bin/env python3
"""Holds the program's folders to their layers: a folder includes only the folders
below it, so the entry stays on top and nothing lower reaches up into the window
code or the start-up loop. Inside src/ui the rooms keep a layering of their own: the
window toolkit needs nothing of the program's windows, the dialogs reach the main
window only through its record and its messages, and the log list opens no dialog."""
import pathlib
import re
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent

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

# What each room of src/ui may include besides itself: a room name admits all of it, a
# "room/file.h" only that header.
MAIN_WINDOW_PUBLIC = {
    "main_window/main_window_data.h",  # the record every window of the program shares
    "main_window/window_messages.h",   # the program's own messages
    "main_window/service_stop.h",      # the stop request that ends the start-up dialogs
}
UI_ALLOWED = {
    "toolkit": set(),
    "dialogs": {"toolkit"} | MAIN_WINDOW_PUBLIC,
    "log_list": {"toolkit", "main_window"},
    "main_window": {"toolkit", "dialogs", "log_list"},
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/', re.MULTILINE)
UI_INCLUDE = re.compile(r'^\s*#\s*include\s+"ui/([a-z_]+)/([a-z_0-9.]+)"', re.MULTILINE)
FLAT_UI_INCLUDE = re.compile(r'^\s*#\s*include\s+"ui/([a-z_0-9]+\.h)"', re.MULTILINE)


def sources(folder):
    return [p for p in sorted(folder.rglob("*")) if p.suffix in {".h", ".cpp", ".c"}]


def ui_faults(root):
    found = []
    ui = root / "src" / "ui"
    for path in sources(ui):
        relative = path.relative_to(ui).parts
        if len(relative) < 2 or relative[0] not in UI_ALLOWED:
            found.append(f"{path.relative_to(root)} stands in no room of src/ui")
            continue
        room = relative[0]
        text = path.read_text(encoding="utf-8", errors="replace")
        for target_room, header in UI_INCLUDE.findall(text):
            if target_room == room:
                continue
            allowed = UI_ALLOWED[room]
            if target_room not in allowed and f"{target_room}/{header}" not in allowed:
                found.append(f"{path.relative_to(root)} includes ui/{target_room}/{header}")
    return found


def faults(root=ROOT):
    src = root / "src"
    found = []
    for folder, allowed in ALLOWED.items():
        for path in sources(src / folder):
            for target in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
                if target != folder and target not in allowed:
                    found.append(f"{path.relative_to(root)} includes {target}/")
    found += ui_faults(root)
    # Tests of the lower layers must not need the program's top either.
    for path in sorted((root / "tests").rglob("*")):
        if path.suffix not in {".h", ".cpp"}:
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        if path.parts[len(root.parts) + 1] != "app" and re.search(r'#\s*include\s+"app/', text):
            found.append(f"{path.relative_to(root)} includes app/")
        for header in FLAT_UI_INCLUDE.findall(text):
            if not (root / "tests" / "ui" / header).exists():
                found.append(f"{path.relative_to(root)} includes ui/{header}, which stands in no room")
    return found


def self_check():
    """The check itself must see a toolkit file that includes a dialog, a dialog that
    includes the log list or the main window's internals, and a log-list file that
    includes a dialog; and must let a dialog include the main window's record."""
    cases = [
        ("toolkit/anchors.cpp", '#include "ui/dialogs/about_dialog.h"\n', True),
        ("toolkit/anchors.cpp", '#include "ui/main_window/main_window_data.h"\n', True),
        ("dialogs/about_dialog.cpp", '#include "ui/log_list/row_text.h"\n', True),
        ("dialogs/about_dialog.cpp", '#include "ui/main_window/main_commands.h"\n', True),
        ("dialogs/about_dialog.cpp", '#include "ui/main_window/main_window_data.h"\n', False),
        ("dialogs/about_dialog.cpp", '#include "ui/toolkit/anchors.h"\n', False),
        ("log_list/save_log.cpp", '#include "ui/dialogs/about_dialog.h"\n', True),
        ("log_list/save_log.cpp", '#include "ui/main_window/main_window.h"\n', False),
        ("main_window/main_window.cpp", '#include "ui/dialogs/about_dialog.h"\n', False),
        ("stray.cpp", "\n", True),
    ]
    wrong = []
    for name, text, faulty in cases:
        with tempfile.TemporaryDirectory() as folder:
            root = pathlib.Path(folder)
            (root / "tests").mkdir()
            path = root / "src" / "ui" / name
            path.parent.mkdir(parents=True)
            path.write_text(text, encoding="utf-8")
            if bool(faults(root)) != faulty:
                wrong.append(f"{name} with {text.strip() or 'nothing'}: expected {'a fault' if faulty else 'none'}")
    return wrong


if __name__ == "__main__":
    broken = self_check()
    for problem in broken:
        print("the check itself is wrong:", problem)
    problems = faults()
    for problem in problems:
        print(problem)
    print(f"{len(problems)} layering fault(s)")
    sys.exit(1 if problems or broken else 0)
