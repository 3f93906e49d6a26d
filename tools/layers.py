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
With --slots it lists instead each table of function pointers that a folder
declares and a higher floor fills (by a definition of the table's type or an
assignment to its slot), and each lone function-pointer slot filled so: its
members and, per member, the number of call sites in the program's folders.
With --objects BUILD_DIR it also reads the library's object files with nm
(BUILD_DIR/CMakeFiles/quorvel_lib.dir) and fails on a reference from a folder
to a symbol defined on a higher floor, unless UPWARD says why for that pair of
folders; it prints each such reference (file -> file: name).  A call through a
table counts as well: the table's symbol lives where it is defined.
With --readme it checks the READMEs instead: each floor's README has one
line "Floor N of M: may include ..." that says what FLOORS says, and every
table of a README headed "file" (or "folder") lists exactly what lies in its
folder; --readme --write rewrites the floor lines, adds a row for each file a
table misses (its role taken from the file's first comment, to be read over)
and drops the rows of files that are gone.
With --slots it lists each table of function pointers that a higher floor
fills, with its members and each member's call sites.
Run from anywhere: python3 tools/layers.py [--quiet] [--objects BUILD_DIR]
(--quiet prints only what fails), python3 tools/layers.py --readme [--write],
or python3 tools/layers.py --slots.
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


# The READMEs: where they are looked for, and what a floor line says.
README_SKIP = {".git", "build", "build-asan", "build-rel", "build-fuzz", "build-bench"}
FLOORLINE = re.compile(r"^Floor \d+ of \d+\b")
TABLEHEAD = re.compile(r"^\|\s*(file|folder)\s*\|")


def floorline(name):
    """The line a floor's README carries: its place and what it may include."""
    n = FLOOR[name]
    where = f"Floor {n + 1} of {len(FLOORS)}"
    above = "; the floors above only through slots they fill."
    if name == "platform":
        return f"{where}, the lowest: includes no other folder."
    if name == "app":
        return f"{where}, the top: may include and call every floor below; nothing includes it."
    if name == "net":
        return f"{where}: may include and call its own folder, `platform/`, `crypto/` and the state headers of `core/`{above}"
    if n == 1:
        return f"{where}: may include and call its own folder and `{FLOORS[0]}/`{above}"
    if n == 2:
        return f"{where}: may include and call its own folder, `{FLOORS[0]}/` and `{FLOORS[1]}/`{above}"
    return f"{where}: may include and call its own folder and the floors below it (`{FLOORS[0]}/` to `{FLOORS[n - 1]}/`){above}"


def readmes():
    for dirpath, dirnames, names in os.walk(TOP):
        dirnames[:] = sorted(d for d in dirnames if d not in README_SKIP and not d.startswith("."))
        if "README.md" in names and dirpath != TOP:
            yield os.path.relpath(os.path.join(dirpath, "README.md"), TOP)


def cellnames(cell):
    """The file names a table's first cell gives: "a.h, a.cpp", "a.h/.cpp",
    "a.h / .cpp", "menus.h / menus.cpp" and "rc/" (a folder)."""
    out = []
    for part in cell.replace("`", "").split(","):
        part = part.strip()
        if not part:
            continue
        if part.endswith("/") and part.count("/") == 1:
            out.append(part)
            continue
        pieces = [p.strip() for p in part.split("/")]
        out.append(pieces[0])
        stem = pieces[0].rsplit(".", 1)[0]
        out += [stem + p if p.startswith(".") else p for p in pieces[1:] if p]
    return out


def tables(lines):
    """(header line index, [(row index, names)]) of each file or folder table."""
    found = []
    n = 0
    while n < len(lines):
        if TABLEHEAD.match(lines[n]) and n + 1 < len(lines) and lines[n + 1].startswith("|---"):
            rows = []
            r = n + 2
            while r < len(lines) and lines[r].startswith("|"):
                rows.append((r, cellnames(lines[r].split("|")[1])))
                r += 1
            found.append((n, rows))
            n = r
        else:
            n += 1
    return found


def entries(folder_path, folders_only):
    """What lies in a folder as its README's table names it."""
    out = set()
    for name in os.listdir(os.path.join(TOP, folder_path)):
        full = os.path.join(TOP, folder_path, name)
        if name == "README.md" or name.startswith(".") or (folder_path == "." and name in README_SKIP):
            continue
        if os.path.isdir(full):
            out.add(name + "/")
        elif not folders_only:
            out.add(name)
    return out


def firstcomment(path):
    """The first sentence of a file's leading comment (of a folder, its
    README's first line of text), for a new row."""
    full = os.path.join(TOP, path)
    if os.path.isdir(full):
        full = os.path.join(full, "README.md")
    try:
        with open(full, encoding="utf-8") as f:
            lines = f.read(4000).splitlines()
    except (OSError, UnicodeDecodeError):
        return "(describe it)"
    text = []
    for line in lines:
        s = line.strip()
        if full.endswith(".md"):
            if s and not s.startswith(("#", "|")):
                text.append(s)
            elif text:
                break
            continue
        if s.startswith("#!") or (not text and not s):
            continue
        if s.startswith('"""'):
            s = "# " + s.strip('"')
        if s.startswith("//") or (s.startswith("#") and not re.match(r"#\s*(include|pragma|define|if)", s)):
            text.append(s.lstrip("/#").strip())
        else:
            break
    sentence = " ".join(t for t in text if t).split(". ", 1)[0].rstrip(".").replace("|", "/")
    if not sentence:
        return "(describe it)"
    first = sentence.split(" ", 1)[0]
    # "The ..." reads "the ..." in a row; "SSH", "MacBinary" and "OpenSSL" stay.
    return sentence[:1].lower() + sentence[1:] if first[1:] == first[1:].lower() else sentence


def checkreadmes(write):
    """The README check; with write, the floor lines and tables are brought
    in line first.  Returns what is still wrong."""
    broken = []
    for name in FLOORS:
        if not os.path.exists(os.path.join(TOP, name, "README.md")):
            broken.append(f"{name}/ has no README.md: it says the folder's floor and what it may call")
    for path in readmes():
        here = os.path.dirname(path)
        with open(os.path.join(TOP, path), encoding="utf-8") as f:
            text = f.read()
        lines = text.splitlines()
        # The floor line.
        at = [n for n, line in enumerate(lines) if FLOORLINE.match(line)]
        if here in FLOOR:
            want = floorline(here)
            if write and at:
                # Mended where it stands: a second write changes nothing.
                lines[at[0]] = want
                for n in reversed(at[1:]):
                    del lines[n]
                at = at[:1]
            elif write:
                place = next((n for n, line in enumerate(lines) if line.startswith("May call")), None)
                if place is None:
                    blank = [n for n, line in enumerate(lines) if n > 1 and not line.strip()]
                    place = (blank[0] + 1) if blank else len(lines)
                    lines[place:place] = [want, ""]
                else:
                    lines[place:place] = [want]
                at = [place]
            elif not at:
                broken.append(f"{path} has no floor line; it should read: {want}")
            elif len(at) > 1:
                broken.append(f"{path} has {len(at)} floor lines: keep one")
            elif lines[at[0]] != want:
                broken.append(f"{path}:{at[0] + 1}: the floor line should read: {want}")
        elif at:
            broken.append(f"{path}:{at[0] + 1}: {here}/ is on no floor of FLOORS: take its floor line out")
        # The tables of files.
        found = tables(lines)
        if found:
            folders_only = TABLEHEAD.match(lines[found[0][0]]).group(1) == "folder"
            present = entries(here, folders_only)
            listed = {name for _, rows in found for _, names in rows for name in names}
            missing = sorted(present - listed)
            gone = sorted(listed - present)
            if write:
                drop = {r for _, rows in found for r, names in rows if names and all(n in gone for n in names)}
                head, rows = found[0]
                end = rows[-1][0] + 1 if rows else head + 2
                lines[end:end] = [f"| {name} | {firstcomment(os.path.join(here, name))} |" for name in missing]
                lines = [line for n, line in enumerate(lines) if n not in drop]
                listed = {name for _, rows in tables(lines) for _, names in rows for name in names}
                missing, gone = sorted(present - listed), sorted(listed - present)
            for name in missing:
                broken.append(f"{path} lists no {name}: add a row for it")
            for name in gone:
                broken.append(f"{path} lists {name}, which {here}/ no longer holds")
        if write:
            new = "\n".join(lines) + "\n"
            if new != text:
                with open(os.path.join(TOP, path), "w", encoding="utf-8") as f:
                    f.write(new)
                print(f"layers: wrote {path}")
    return broken


COMMENT = re.compile(r'//[^\n]*|/\*.*?\*/', re.S)
STRUCT = re.compile(r'^struct\s+(\w+)\s*\{', re.M)
FUNCPTR = re.compile(r'\(\s*\*\s*(\w+)\s*\)\s*\(')


def text(path):
    try:
        with open(os.path.join(TOP, path), encoding="utf-8") as f:
            return COMMENT.sub("", f.read())
    except OSError:
        return ""


def body(code, start):
    """The text between the brace at start and its match."""
    depth = 0
    for n in range(start, len(code)):
        if code[n] == "{":
            depth += 1
        elif code[n] == "}":
            depth -= 1
            if depth == 0:
                return code[start + 1:n]
    return ""


def fields(inner):
    """The members of a struct body: (name, is a function pointer)."""
    flat, depth = [], 0
    for ch in inner:
        depth += ch in "({"
        depth -= ch in ")}"
        flat.append(ch if depth == 0 or ch not in ";" else ",")
    result = []
    for decl in "".join(flat).split(";"):
        decl = decl.strip()
        if not decl or decl.startswith(("using ", "static ", "friend ", "template")):
            continue
        fp = FUNCPTR.search(decl)
        if fp:
            result.append((fp.group(1), True))
            continue
        decl = re.sub(r'\{.*\}|=.*$', "", decl, flags=re.S).strip()
        m = re.search(r'(\w+)\s*(\[[^\]]*\])?$', decl)
        if m and "(" not in decl:
            result.append((m.group(1), False))
    return result


def slots():
    """[(folder of the declaration, name, instances, [(member, call sites)])]
    for each table of function pointers (and each lone function-pointer
    slot) that a higher floor fills."""
    files = list(sources())
    code = {p: text(p) for p in files}
    program = [p for p in files if folder(p) in FLOOR]
    found = []
    for header in (p for p in files if p.endswith(".h")):
        here = folder(header)
        for m in STRUCT.finditer(code[header]):
            name = m.group(1)
            members = fields(body(code[header], m.end() - 1))
            if not any(fp for _, fp in members):
                continue
            instances = re.findall(r'extern\s+(?:const\s+)?' + name + r'\s+(\w+)\s*;', "".join(code.values()))
            fill = re.compile(r'\b' + name + r'\s+\w+\s*=\s*\{' + "".join(
                rf'|\b{i}\s*=[^=]' for i in instances))
            fillers = {folder(p) for p in program if fill.search(code[p])}
            if not any(FLOOR[f] > FLOOR[here] for f in fillers):
                continue
            # A table may also be reached through a pointer to it that a record holds.
            pointers = set(re.findall(r'\b' + name + r'\s*\*\s*(\w+)\s*[=;]', "".join(code.values())))
            counts = []
            for member, _ in members:
                use = re.compile(r'\b(?:' + "|".join(instances or ["$^"]) + r')\s*(?:\.|->)\s*' + member + r'\b'
                                 + "".join(rf'|\b{p}\s*->\s*{member}\b' for p in sorted(pointers)))
                counts.append((member, sum(len(use.findall(code[p])) for p in program)))
            found.append((header, name, instances, counts))
        for m in re.finditer(r'^extern\s+[^;()]*\(\s*\*\s*(\w+)\s*\)\s*\([^;]*;', code[header], re.M):
            name = m.group(1)
            fill = re.compile(r'^\s*' + name + r'\s*=[^=]', re.M)
            fillers = {folder(p) for p in program if fill.search(code[p])}
            if not any(FLOOR[f] > FLOOR[here] for f in fillers):
                continue
            use = re.compile(r'\b' + name + r'\s*\(')
            calls = sum(len(use.findall(code[p])) for p in program if p != header)
            found.append((header, name, [], [(name, calls)]))
    return found


def printslots():
    found = slots()
    members = sum(len(c) for *_, c in found)
    calls = sum(n for *_, c in found for _, n in c)
    single = sum(1 for *_, c in found for _, n in c if n == 1)
    for header, name, instances, counts in sorted(found, key=lambda e: (FLOOR[folder(e[0])], e[0], e[1])):
        total = sum(n for _, n in counts)
        what = f"{name} ({', '.join(instances)})" if instances else f"{name} (a lone slot)"
        print(f"{header}: {what}: {len(counts)} member(s), {total} call site(s)")
        if instances:
            print("   " + "  ".join(f"{m}:{n}" for m, n in counts))
    print(f"tables filled from above: {len(found)}, members: {members}, call sites: {calls}, "
          f"members with one call site: {single}")


def main():
    args = sys.argv[1:]
    if args == ["--slots"]:
        printslots()
        return 0
    quiet = "--quiet" in args
    if "--readme" in args:
        extra = [a for a in args if a not in ("--readme", "--write", "--quiet")]
        if extra:
            print(f"layers: unknown argument {extra[0]}; use --readme [--write]", file=sys.stderr)
            return 2
        broken = checkreadmes("--write" in args)
        for line in broken:
            print("layers: " + line, file=sys.stderr)
        if broken:
            print(f"layers: {len(broken)} README line(s) to mend (python3 tools/layers.py --readme --write "
                  "writes the floor lines and the rows)", file=sys.stderr)
        return 1 if broken else 0
    build = None
    for n, arg in enumerate(args):
        if arg == "--objects":
            if n + 1 >= len(args) or args[n + 1].startswith("--"):
                print("layers: --objects needs the build directory", file=sys.stderr)
                return 2
            build = args[n + 1]
        elif arg != "--quiet" and (n == 0 or args[n - 1] != "--objects"):
            print(f"layers: unknown argument {arg}; use [--quiet] [--objects BUILD_DIR], --readme [--write] or --slots alone", file=sys.stderr)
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
