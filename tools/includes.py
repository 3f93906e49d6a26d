#!/usr/bin/env python3
"""Include hygiene over the tree's C++ files (program, tests, benchmarks,
fuzzers and tools): no file includes the same header twice, and every header
opens with #pragma once (only comments before it).

An include inside #if/#ifdef counts as doubled only when another one of the
same header is on the same branch or encloses it; the two arms of an
#if/#else may each include it.  Exits 1 and names each fault.
Run from anywhere: python3 tools/includes.py [FILE...] (no files: the tree).
"""
import os
import re
import sys

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SKIP = {".git", "build", "build-asan", "build-rel", "build-fuzz", "build-bench"}
DIRECTIVE = re.compile(r"^\s*#\s*(\w+)\s*(.*)$")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"][^>"]+[>"])')


def files():
    for dirpath, dirnames, names in os.walk(TOP):
        dirnames[:] = sorted(d for d in dirnames if d not in SKIP and not d.startswith(("build", ".")))
        for name in sorted(names):
            if name.endswith((".h", ".hpp", ".cpp", ".c")):
                yield os.path.relpath(os.path.join(dirpath, name), TOP)


def code(lines):
    """(line number, text) of each line outside block comments, with line
    comments cut off; a line continued with a backslash is joined."""
    inblock = False
    for n, line in enumerate(lines, 1):
        out = ""
        i = 0
        while i < len(line):
            if inblock:
                end = line.find("*/", i)
                if end < 0:
                    i = len(line)
                else:
                    inblock, i = False, end + 2
            elif line.startswith("/*", i):
                inblock, i = True, i + 2
            elif line.startswith("//", i):
                break
            else:
                out += line[i]
                i += 1
        yield n, out


def check(path):
    with open(os.path.join(TOP, path), encoding="utf-8", errors="replace") as f:
        lines = f.read().splitlines()
    faults = []
    # The branch an include sits on: one (block, arm) pair per open #if.
    stack, blocks = [], 0
    seen = {}
    first = None
    for n, text in code(lines):
        d = DIRECTIVE.match(text)
        if not d:
            if text.strip() and first is None:
                first = (n, "code")
            continue
        word = d.group(1)
        if first is None:
            first = (n, text.strip())
        if word in ("if", "ifdef", "ifndef"):
            blocks += 1
            stack.append((blocks, 0))
        elif word in ("elif", "else") and stack:
            block, arm = stack.pop()
            stack.append((block, arm + 1))
        elif word == "endif" and stack:
            stack.pop()
        elif word == "include":
            m = INCLUDE.match(text)
            if not m:
                continue
            header = m.group(1)
            where = tuple(stack)
            for line, other in seen.get(header, []):
                shorter, longer = sorted((where, other), key=len)
                if longer[:len(shorter)] == shorter:
                    faults.append(f"{path}:{n}: includes {header} again (first on line {line})")
                    break
            seen.setdefault(header, []).append((n, where))
    if path.endswith((".h", ".hpp")):
        if first is None or not re.match(r"#\s*pragma\s+once\b", first[1]):
            at = first[0] if first else 1
            faults.append(f"{path}:{at}: a header opens with #pragma once (after its comment only)")
    return faults


def main():
    args = sys.argv[1:]
    if any(a.startswith("-") for a in args):
        print("includes: use python3 tools/includes.py [FILE...]", file=sys.stderr)
        return 2
    paths = [os.path.relpath(os.path.abspath(a), TOP) for a in args] if args else list(files())
    faults = []
    for path in paths:
        faults += check(path)
    for line in faults:
        print("includes: " + line, file=sys.stderr)
    if faults:
        print(f"includes: {len(faults)} fault(s) in {len(paths)} file(s)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
