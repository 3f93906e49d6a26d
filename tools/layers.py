#!/usr/bin/env python3
"""The layers between the program's folders, from their #include lines.

Prints how many files of each folder include a header of each other folder,
then checks the rules; exits 1 when one is broken:
  - net/ includes nothing above it (only platform/, crypto/ and the state headers);
  - platform/ includes no other folder;
  - dialogs/ includes nothing of menus/;
  - no folder includes app/ (the top floor);
  - core/session.h includes, all the way down, only platform/ and state headers;
  - two folders include each other only where BOTH_WAYS says why.
Run from anywhere: python3 tools/layers.py [--quiet]
"""
import os
import re
import sys

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FOLDERS = ["app", "core", "net", "crypto", "terminal", "actions", "telnet", "config", "menus",
           "dialogs", "ssh", "tn3270", "transfer", "textwin", "platform"]

# Headers of plain records that any layer may include: the session record and
# the state each subsystem keeps in it.
STATE = {
    "core/session.h", "core/timer.h", "core/loopstate.h", "core/transport.h",
    "core/sessionsettings.h", "core/actiontypes.h", "core/transferstate.h",
    "core/telnetstate.h", "core/termstate.h", "core/textwinstate.h",
}

# Includes that still break a rule, each with why; the list only shrinks.
KNOWN = {
}

# Headers of app/ still reached from below, each with why and the files that
# include it; these lists only shrink.
BELOW_APP = {
}

# Folder pairs that still include each other both ways, each with why.  A pair
# tied both ways that is not listed breaks the layers; a listed pair whose
# includes now run one way must be taken out, so the list only shrinks.
BOTH_WAYS = {
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def sources():
    for folder in FOLDERS:
        root = os.path.join(TOP, folder)
        for dirpath, _, names in os.walk(root):
            for name in sorted(names):
                if name.endswith((".cpp", ".h")):
                    yield os.path.relpath(os.path.join(dirpath, name), TOP)


def includes(path):
    try:
        with open(os.path.join(TOP, path), encoding="utf-8") as f:
            text = f.read()
    except OSError:
        return []
    return [i for i in INCLUDE.findall(text) if os.path.exists(os.path.join(TOP, i))]


def folder(path):
    return path.split("/", 1)[0]


def closure(path):
    seen, todo = set(), [path]
    while todo:
        for i in includes(todo.pop()):
            if i not in seen:
                seen.add(i)
                todo.append(i)
    return seen


def a_way(matrix, a, b):
    files = sorted(matrix[(a, b)])
    more = f" and {len(files) - 2} more" if len(files) > 2 else ""
    verb = "includes" if len(files) == 1 else "include"
    return f"{', '.join(files[:2])}{more} {verb} {b}/"


def main():
    quiet = "--quiet" in sys.argv
    files = list(sources())
    present = [f for f in FOLDERS if any(folder(p) == f for p in files)]
    matrix = {}
    broken = []
    known = []
    for path in files:
        here = folder(path)
        for inc in includes(path):
            there = folder(inc)
            if there == here:
                continue
            matrix.setdefault((here, there), set()).add(path)
            why = None
            if here == "platform":
                why = "platform/ includes no other folder"
            elif there == "app":
                why = "nothing includes app/, the top floor"
            elif here == "dialogs" and there == "menus":
                why = "dialogs/ sit below menus/"
            elif here == "net" and there not in ("platform", "crypto") and inc not in STATE:
                why = "net/ includes nothing above it"
            below = BELOW_APP.get(inc)
            if why and below and path in below[1]:
                known.append(f"{path} includes {inc}: {below[0]}")
            elif why and (path, inc) in KNOWN:
                known.append(f"{path} includes {inc}: {KNOWN[(path, inc)]}")
            elif why:
                broken.append(f"{path} includes {inc}: {why}")
    # An exception that no longer happens goes from its list.
    used = {(p, i) for p in files for i in includes(p)}
    for path, inc in sorted(set(KNOWN) - used):
        broken.append(f"{path} no longer includes {inc}: take it out of KNOWN")
    for inc, (_, below) in sorted(BELOW_APP.items()):
        for path in sorted(below):
            if (path, inc) not in used:
                broken.append(f"{path} no longer includes {inc}: take it out of BELOW_APP")
    both = sorted({tuple(sorted(k)) for k in matrix if (k[1], k[0]) in matrix})
    for a, b in both:
        if (a, b) not in BOTH_WAYS:
            broken.append(f"{a}/ and {b}/ include each other: {a_way(matrix, a, b)}; {a_way(matrix, b, a)}")
    for a, b in sorted(set(BOTH_WAYS) - set(both)):
        broken.append(f"{a}/ and {b}/ no longer include each other both ways: take the pair out of BOTH_WAYS")
    for inc in sorted(closure("core/session.h")):
        if folder(inc) != "platform" and inc not in STATE:
            broken.append(f"core/session.h pulls in {inc}: it holds state only")

    if not quiet:
        width = max(len(f) for f in present)
        print("files of the row's folder that include the column's (rows include columns)")
        print(" " * (width + 1) + " ".join(f"{f[:5]:>5}" for f in present))
        for row in present:
            cells = []
            for col in present:
                n = len(matrix.get((row, col), ()))
                cells.append(f"{'.' if row == col else (n or ''):>5}")
            print(f"{row:<{width}} " + " ".join(cells))
        print(f"folder pairs tied both ways: {len(both)}" + (": " + ", ".join(f"{a}<->{b}" for a, b in both) if both else ""))
    if not quiet and known:
        print(f"still across a layer ({len(known)}, listed in KNOWN):")
        for line in known:
            print("  " + line)
    for line in broken:
        print("layers: " + line, file=sys.stderr)
    if broken:
        print(f"layers: {len(broken)} include(s) break the layers", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
