#!/usr/bin/env python3
"""The layers between the program's folders, from their #include lines and
from the symbols their object files reference.

Prints how many files of each folder include a header of each other folder,
then checks the rules; exits 1 when one is broken:
  - a file includes only headers of its own folder, of a lower floor (FLOORS)
    and the state headers (STATE);
  - net/ includes nothing above it (only platform/, crypto/ and the state headers);
  - platform/ includes no other folder;
  - dialogs/ includes nothing of menus/;
  - no folder includes app/ (the top floor);
  - core/session.h includes, all the way down, only platform/ and state headers;
  - two folders include each other only where BOTH_WAYS says why.
With --objects BUILD_DIR it also reads the library's object files with nm
(BUILD_DIR/CMakeFiles/quorvel_lib.dir) and fails on a reference from a folder
to a symbol defined on a higher floor, unless UPWARD says why for that pair of
folders; it prints each such reference (file -> file: name).  A call through a
table counts as well: the table's symbol lives where it is defined.
Run from anywhere: python3 tools/layers.py [--quiet] [--objects BUILD_DIR]
(--quiet prints only what fails).
"""
import os
import re
import subprocess
import sys

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The floors, bottom to top: a folder reaches its own and the floors below.
FLOORS = ["platform", "crypto", "core", "net", "config", "terminal", "ssh", "telnet", "dialogs", "textwin",
          "transfer", "actions", "tn3270", "menus", "app"]
FLOOR = {f: n for n, f in enumerate(FLOORS)}
FOLDERS = FLOORS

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

# Symbols that a folder's object files still reference on a higher floor, by
# pair of folders (lower, higher), each with why; the list only shrinks, and a
# pair that no longer reaches up must be taken out.
UPWARD = {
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


def objectfiles(build):
    """The library's object files by source path.  An object whose source is
    gone (moved or removed since that build) is left out."""
    root = os.path.join(build, "CMakeFiles", "quorvel_lib.dir")
    objects = {}
    for dirpath, _, names in os.walk(root):
        for name in sorted(names):
            if not name.endswith(".cpp.o"):
                continue
            path = os.path.join(dirpath, name)
            source = os.path.relpath(path, root)[:-2]
            if folder(source) in FLOOR and os.path.exists(os.path.join(TOP, source)):
                objects[source] = path
    return objects


def nm(paths):
    """(object path, symbol, type) of each symbol nm lists, mangled."""
    result = []
    for start in range(0, len(paths), 100):
        batch = paths[start:start + 100]
        try:
            run = subprocess.run(["nm", "-P", "-A"] + batch, capture_output=True, text=True)
        except OSError as e:
            raise SystemExit(f"layers: cannot run nm ({e.strerror}): install binutils")
        if run.returncode != 0:
            raise SystemExit(f"layers: nm failed: {run.stderr.strip()}")
        for line in run.stdout.splitlines():
            path, _, rest = line.rpartition(": ")
            fields = rest.split()
            if path and len(fields) >= 2:
                result.append((path, fields[0], fields[1]))
    return result


def demangled(symbols):
    try:
        run = subprocess.run(["c++filt"], input="\n".join(symbols) + "\n", capture_output=True, text=True)
    except OSError:
        return {s: s for s in symbols}
    names = run.stdout.splitlines()
    if run.returncode != 0 or len(names) != len(symbols):
        return {s: s for s in symbols}
    return dict(zip(symbols, names))


def upward(build):
    """{(lower folder, higher folder): [(file, file of the symbol, symbol)]}
    for each reference of an object file to a symbol defined, once, on a
    higher floor.  Text, data, bss and read-only symbols count."""
    objects = objectfiles(build)
    if not objects:
        raise SystemExit(f"layers: no object files of the library under {build}/CMakeFiles/quorvel_lib.dir: "
                         "build it first")
    source = {path: src for src, path in objects.items()}
    defined, wanted = {}, {}
    for path, symbol, kind in nm(sorted(source)):
        if kind == "U":
            wanted.setdefault(source[path], set()).add(symbol)
        elif kind in ("T", "D", "B", "R"):
            defined.setdefault(symbol, set()).add(source[path])
    pairs = {}
    for src, symbols in wanted.items():
        for symbol in symbols:
            where = defined.get(symbol, ())
            if len(where) != 1:
                continue
            (there,) = where
            a, b = folder(src), folder(there)
            if FLOOR[b] > FLOOR[a]:
                pairs.setdefault((a, b), []).append((src, there, symbol))
    names = demangled(sorted({sym for refs in pairs.values() for _, _, sym in refs}))
    return {k: sorted((src, there, names[sym]) for src, there, sym in refs) for k, refs in pairs.items()}


def checkobjects(build, quiet, broken):
    pairs = upward(build)
    order = sorted(pairs, key=lambda k: (FLOOR[k[0]], FLOOR[k[1]]))
    for a, b in order:
        refs = pairs[(a, b)]
        listed = (a, b) in UPWARD
        if not quiet:
            mark = f"listed in UPWARD: {UPWARD[(a, b)]}" if listed else "NOT listed"
            print(f"{a} -> {b}: {len(refs)} upward reference(s), {mark}")
            for src, there, name in refs:
                print(f"   {src} -> {there}: {name}")
        if not listed:
            for src, there, name in refs:
                broken.append(f"{src} references {name} of {there}: {b}/ is a floor above {a}/")
    for a, b in sorted(set(UPWARD) - set(pairs)):
        broken.append(f"{a}/ no longer references anything of {b}/: take the pair out of UPWARD")
    if not quiet:
        total = sum(len(refs) for refs in pairs.values())
        print(f"upward references: {total} in {len(pairs)} folder pair(s)")


def main():
    args = sys.argv[1:]
    quiet = "--quiet" in args
    build = None
    for n, arg in enumerate(args):
        if arg == "--objects":
            if n + 1 >= len(args) or args[n + 1].startswith("--"):
                print("layers: --objects needs the build directory", file=sys.stderr)
                return 2
            build = args[n + 1]
        elif arg != "--quiet" and (n == 0 or args[n - 1] != "--objects"):
            print(f"layers: unknown argument {arg}; use [--quiet] [--objects BUILD_DIR]", file=sys.stderr)
            return 2
    if build is not None and not os.path.isdir(os.path.join(build, "CMakeFiles", "quorvel_lib.dir")):
        print(f"layers: {build} holds no build of the library (no CMakeFiles/quorvel_lib.dir)", file=sys.stderr)
        return 2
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
            elif FLOOR[there] > FLOOR[here] and inc not in STATE:
                why = f"{there}/ is a floor above {here}/"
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
    failed = len(broken)
    if build is not None:
        checkobjects(build, quiet, broken)
    for line in broken:
        print("layers: " + line, file=sys.stderr)
    if failed:
        print(f"layers: {failed} include(s) break the layers", file=sys.stderr)
    if len(broken) > failed:
        print(f"layers: {len(broken) - failed} symbol reference(s) break the layers", file=sys.stderr)
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
