#!/usr/bin/env python3
"""Print the longest functions of the tree, longest first.

usage: tools/longest.py [--min N] [--top N] [folder ...]

A function is a brace block opened at file scope (or inside a namespace or
extern "C" block) whose head ends in a parameter list. Its length is the
number of lines from the line of its name to its closing brace. Comments,
strings and character literals are blanked before braces are counted.
"""

import argparse
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SKIP = {"build", "build-asan", "build-rel", ".git", "resources"}
SOURCES = (".cpp", ".cc", ".c", ".h", ".hpp", ".mm")


def blank(text):
    """Text with comments, strings and char literals turned to spaces (newlines kept)."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == 'R' and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == '_')):
            k = text.find("(", i)
            delim = text[i + 2:k]
            j = text.find(")" + delim + '"', k)
            j = n if j < 0 else j + len(delim) + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c in "\"'":
            # a digit separator (1'000) is not a literal
            if c == "'" and i > 0 and text[i - 1].isalnum() and i + 1 < n and text[i + 1].isalnum() \
                    and re.match(r"[0-9a-fA-FxXbB']*$", _word_before(text, i)):
                out.append(" ")
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(" " * (j - i))
            i = j
        elif c == "#" and _line_start(text, i):
            # preprocessor lines, with continuations
            j = i
            while True:
                k = text.find("\n", j)
                if k < 0:
                    k = n
                    break
                if text[k - 1] != "\\":
                    break
                j = k + 1
            out.append(re.sub(r"[^\n]", " ", text[i:k]))
            i = k
        else:
            out.append(c)
            i += 1
    return "".join(out)


def _word_before(text, i):
    j = i
    while j > 0 and (text[j - 1].isalnum() or text[j - 1] in "'_"):
        j -= 1
    return text[j:i]


def _line_start(text, i):
    j = i - 1
    while j >= 0 and text[j] in " \t":
        j -= 1
    return j < 0 or text[j] == "\n"


NAME = re.compile(r"([A-Za-z_~][A-Za-z0-9_:~<>]*(?:operator\s*\S+)?)\s*\($")
NOT_FUNCTIONS = {"if", "for", "while", "switch", "catch", "return", "sizeof", "alignof", "decltype"}


def functions(path):
    """Yield (name, first line, line count) for each function defined in path."""
    with open(path, encoding="utf-8", errors="replace") as f:
        text = blank(f.read())
    depth = 0          # braces that are not scopes (function bodies, classes...)
    scopes = []        # stack: True for a scope we look inside (namespace, extern, class)
    start = 0          # offset where the current top-level declaration began
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c == ";" and depth == 0:
            start = i + 1
        elif c == "{":
            if depth == 0:
                head = text[start:i]
                kind = _classify(head)
                if kind == "function":
                    j = _match(text, i)
                    name, line = _name(text, start, head)
                    last = text.count("\n", 0, j) + 1
                    yield name, line, last - line + 1
                    i = j + 1
                    start = i
                    continue
                if kind == "scope":
                    scopes.append(True)
                    start = i + 1
                    i += 1
                    continue
            depth += 1
        elif c == "}":
            if depth == 0 and scopes:
                scopes.pop()
                start = i + 1
            elif depth > 0:
                depth -= 1
                if depth == 0:
                    start = i + 1
        i += 1


def _classify(head):
    h = " ".join(head.split())
    if re.search(r"\b(namespace)\b[^()]*$", h) or re.search(r'extern\s*$', h) or h.endswith('extern'):
        return "scope"
    if re.search(r"\b(class|struct|union)\b[^()]*$", h) and not h.endswith(")"):
        return "scope"
    if re.search(r"\benum\b", h) or "=" in h.split("(")[0]:
        return "other"
    # the head ends in a parameter list, maybe followed by qualifiers or an initializer list
    if "(" not in h:
        return "other"
    m = re.search(r"([A-Za-z_~][A-Za-z0-9_:~<>]*|operator\s*[^\s(]+)\s*\(", h)
    if not m or m.group(1) in NOT_FUNCTIONS:
        return "other"
    return "function"


def _name(text, start, head):
    h = head
    # the first identifier followed by '(' names the function
    m = re.search(r"(operator\s*[^\s(]+|[A-Za-z_~][A-Za-z0-9_:~]*)\s*\(", h)
    name = m.group(1) if m else "?"
    pos = start + (m.start(1) if m else len(h) - len(h.lstrip()))
    return name, text.count("\n", 0, pos) + 1


def _match(text, i):
    depth = 0
    n = len(text)
    while i < n:
        if text[i] == "{":
            depth += 1
        elif text[i] == "}":
            depth -= 1
            if depth == 0:
                return i
        i += 1
    return n - 1


def sources(folders):
    for folder in folders:
        base = os.path.join(ROOT, folder)
        if os.path.isfile(base):
            yield base
            continue
        for dirpath, dirnames, filenames in os.walk(base):
            dirnames[:] = sorted(d for d in dirnames if d not in SKIP and not d.startswith("build"))
            for fn in sorted(filenames):
                if fn.endswith(SOURCES):
                    yield os.path.join(dirpath, fn)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--min", type=int, default=0, help="only functions of at least N lines")
    ap.add_argument("--top", type=int, default=30, help="print the N longest (0: all)")
    ap.add_argument("folders", nargs="*", help="folders or files under the tree's root (default: all)")
    args = ap.parse_args()
    folders = args.folders or sorted(
        d for d in os.listdir(ROOT)
        if os.path.isdir(os.path.join(ROOT, d)) and d not in SKIP and not d.startswith((".", "build")))
    found = []
    for path in sources(folders):
        rel = os.path.relpath(path, ROOT)
        for name, line, length in functions(path):
            if length >= args.min:
                found.append((length, rel, line, name))
    found.sort(key=lambda t: (-t[0], t[1], t[2]))
    if args.top:
        found = found[:args.top]
    for length, rel, line, name in found:
        print(f"{length:5d}  {rel}:{line}  {name}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
