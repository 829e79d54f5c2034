#!/usr/bin/env python3
"""Fails when a source file of src/ includes a header of a folder it must not reach.

Includes are flat (`#include "pageElements.h"`: every folder of src/ is an include directory), so a
header's name says which folder holds it. The table below is the layer map of ARCHITECTURE.md: each
folder may include its own headers and those of the folders listed for it, nothing else.

Usage: includeLayers_test.py SRC_DIR
"""

import os
import re
import sys

LOWER = ["platform", "engine", "base", "terminals", "services"]
FEATURES = ["dialogs", "utilities", "bootmedia", "remotecontrol"]

# Each folder of src/ and the folders whose headers it may include.
MAY_INCLUDE = {
    "platform": [],
    "engine": ["platform"],
    "base": ["platform", "engine"],
    "terminals": ["platform", "engine", "base"],
    "services": ["platform", "engine", "base", "terminals"],
    # The window plumbing every window shares.
    "windowkit": LOWER,
    # The feature folders: the plumbing and below, never one another (but for the headers below).
    "dialogs": LOWER + ["windowkit"],
    "utilities": LOWER + ["windowkit"],
    "bootmedia": LOWER + ["windowkit"],
    "remotecontrol": LOWER + ["windowkit"],
    # The main window composes the features.
    "mainwindow": LOWER + ["windowkit"] + FEATURES,
    # The browser view stands on the engine and the platform alone.
    "view": ["platform", "engine"],
    # The program's entry wires everything.
    "app": LOWER + ["windowkit"] + FEATURES + ["mainwindow", "view"],
    # The engine stub is a DLL of its own, built with the cross compiler.
    "stub": [],
}

# Headers of another feature folder that a feature includes, with the reason.
FEATURE_EXCEPTIONS = {
    ("utilities", "cdImageGenerator.h"):
        "the tools mode shows the CD image tool, which bootmedia builds with the USB wizard's medium writers",
    ("utilities", "masterPassword.h"):
        "the password storage tool sets the master key of remote control's stored passwords",
    ("utilities", "storedPasswords.h"):
        "the password storage tool edits remote control's settings for storing passwords",
}

SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def source_files(src):
    """(folder, path) of every C and C++ file, the folder being the top folder under src/."""
    for folder in sorted(os.listdir(src)):
        top = os.path.join(src, folder)
        if not os.path.isdir(top):
            continue
        for root, _, files in os.walk(top):
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield folder, os.path.join(root, name)


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-1])
        return 2
    src = sys.argv[1]
    failures = []

    files = list(source_files(src))
    folders = {folder for folder, _ in files}
    for folder in sorted(folders - MAY_INCLUDE.keys()):
        failures.append(f"src/{folder}/ is in no layer: add it to the table of {os.path.basename(__file__)} "
                        "and to ARCHITECTURE.md")

    # A header name held by two folders would make a flat include ambiguous.
    holder = {}
    for folder, path in files:
        name = os.path.basename(path)
        if not name.endswith((".h", ".hpp")):
            continue
        if name in holder and holder[name] != folder:
            failures.append(f"{name} is in both src/{holder[name]}/ and src/{folder}/")
        holder.setdefault(name, folder)

    used_exceptions = set()
    for folder, path in files:
        allowed = set(MAY_INCLUDE.get(folder, []))
        with open(path, encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                name = os.path.basename(m.group(1))
                target = holder.get(name)
                if target is None or target == folder or target in allowed:
                    continue
                if (folder, name) in FEATURE_EXCEPTIONS and target in FEATURES:
                    used_exceptions.add((folder, name))
                    continue
                failures.append(f"{os.path.relpath(path, os.path.dirname(src))}:{number}: includes {name} "
                                f"of src/{target}/; src/{folder}/ may include only "
                                f"{', '.join(MAY_INCLUDE.get(folder, [])) or 'its own headers'}")

    for folder, name in sorted(FEATURE_EXCEPTIONS.keys() - used_exceptions):
        failures.append(f"the exception for src/{folder}/ including {name} is no longer used: remove it")

    for failure in failures:
        print(failure)
    if failures:
        print(f"{len(failures)} include(s) against the layers (ARCHITECTURE.md)")
        return 1
    print(f"{len(files)} files of {len(folders)} folders include only what their layer may")
    return 0


if __name__ == "__main__":
    sys.exit(main())
