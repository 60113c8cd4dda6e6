#!/usr/bin/env python3
"""Checks that the libraries of source/ call only downwards.

Every #include "..." in source/ names a header by its path from source/. A file may include
headers of its own folder and of folders below its own in LAYERS; a header of a folder above
is a call upwards and fails the check. A folder inside a listed one belongs to it unless it is
listed itself.
"""
import os
import re
import sys

# From the bottom up.
LAYERS = [
    "platform",
    "common",
    "script/engine",
    "script/host",
    "controls",
    "reader",
    "shell/web",
    "shell/services",
    "shell/popup",
    "shell/capture",
    "shell/pageapi",
    "shell",
]

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def layer_of(folder):
    """The index of the listed folder that holds folder, or None."""
    best = None
    for index, layer in enumerate(LAYERS):
        if folder == layer or folder.startswith(layer + "/"):
            if best is None or len(layer) > len(LAYERS[best]):
                best = index
    return best


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "source")
    root = os.path.normpath(root)
    faults = []
    for folder, _, files in os.walk(root):
        here = os.path.relpath(folder, root)
        if here == ".":
            continue
        own = layer_of(here)
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8", errors="replace") as source:
                for number, line in enumerate(source, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    target = match.group(1)
                    if not os.path.exists(os.path.join(root, target)):
                        if os.path.exists(os.path.join(folder, target)):
                            continue  # beside the file: its own folder
                        faults.append(f"{here}/{name}:{number}: no header source/{target}")
                        continue
                    theirs = layer_of(os.path.dirname(target))
                    if own is None:
                        faults.append(f"{here}/{name}: folder {here} has no place in the layers")
                        break
                    if theirs is None or theirs > own:
                        faults.append(f"{here}/{name}:{number}: includes {target}, a folder above {LAYERS[own]}")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) against the layers (bottom up: {', '.join(LAYERS)})")
        return 1
    print(f"layers: every include of source/ goes downwards ({', '.join(LAYERS)})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
