#!/usr/bin/env python3
"""Draws the status bar's small pictures as PNG files from the pixel maps
below (no imaging library needed): python3 tools/pictures.py [OUTDIR]
(default resources/pictures).  The output is byte-for-byte the same on every
run, so the committed files change only when a map does."""
import os
import struct
import sys
import zlib

# One character a pixel; '.' is transparent.
PALETTE = {
    ".": (0, 0, 0, 0),
    "k": (0x20, 0x20, 0x20, 255),  # the bar's dark grey ink
    "m": (0x70, 0x70, 0x70, 255),
    "l": (0xA8, 0xA8, 0xA8, 255),
    "w": (0xFF, 0xFF, 0xFF, 255),
    "y": (0xD8, 0xA8, 0x20, 255),  # brass
    "o": (0x90, 0x68, 0x10, 255),
    "G": (0x30, 0xE0, 0x50, 255),  # a lit LED
    "g": (0x10, 0x80, 0x28, 255),
    "h": (0xC0, 0xFF, 0xC8, 255),
}

LOCK = """
..kkkkk..
.km...mk.
.k.....k.
.k.....k.
ooooooooo
oyyyyyyyo
oyyykyyyo
oyyykyyyo
oyyyyyyyo
ooooooooo
"""

BUSY = """
.kkkkkkkkk.
.kwwwwwwwk.
..kwwwwwk..
...kwwwk...
....kwk....
.....k.....
....kmk....
...kwmwk...
..kwmmmwk..
.kwmmmmmwk.
.kkkkkkkkk.
"""

SHIFT = """
......k......
.....kwk.....
....kwwwk....
...kwwwwwk...
..kwwwwwwwk..
.kkkkwwwkkkk.
....kwwwk....
....kwwwk....
....kwwwk....
....kkkkk....
.............
"""

DUBSHIFT = """
......k......
.....kwk.....
....kwwwk....
...kkwwwkk...
....kwwwk....
...kwwwwwk...
..kwwwwwwwk..
.kkkkwwwkkkk.
....kwwwk....
....kwwwk....
....kkkkk....
"""

PRINT = """
...kkkkkk....
...kwwwwk....
...kwkkwk....
..kkkkkkkkk..
.kmmmmmmmmmk.
.kmmmmmmmGmk.
.kmmmmmmmmmk.
.kkkwwwwwkkk.
...kwkkkwk...
...kwwwwwk...
...kkkkkkk...
"""

FONT = """
.............
......k......
.....kwk.....
.....kwk.....
....kwmwk....
....kw.wk....
...kwwwwwk...
...kwkkkwk...
..kwk...kwk..
.kkkk...kkkk.
.............
"""

BLINK = """
......k......
......k......
..k...k...k..
...k..k..k...
.....kwk.....
.kkkkwwwkkkk.
.....kwk.....
...k..k..k...
..k...k...k..
......k......
......k......
"""

REVERSE = """
.............
.kkkkkkkkkkk.
.kwwwwwkkkkk.
.kwwwwwkkkkk.
.kwwwwwkkkkk.
.kwwwwwkkkkk.
.kwwwwwkkkkk.
.kwwwwwkkkkk.
.kwwwwwkkkkk.
.kkkkkkkkkkk.
.............
"""

UNDERSCORE = """
.............
...kk...kk...
...kk...kk...
...kk...kk...
...kk...kk...
...kk...kk...
...kkk.kkk...
....kkkkk....
.............
.kkkkkkkkkkk.
.............
"""

# 3 x 5 digits for the LEDs' numbers.
DIGITS = {
    1: [".k.", "kk.", ".k.", ".k.", "kkk"],
    2: ["kk.", "..k", ".k.", "k..", "kkk"],
    3: ["kk.", "..k", ".k.", "..k", "kk."],
    4: ["k.k", "k.k", "kkk", "..k", "..k"],
}


def led(n):
    """A lit round LED with its number beside it, 13 x 11."""
    w, h = 13, 11
    rows = [["."] * w for _ in range(h)]
    cx, cy, r = 4.0, 5.0, 3.6
    for y in range(h):
        for x in range(w):
            d = ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5
            if d <= r - 1.0:
                rows[y][x] = "G"
            elif d <= r:
                rows[y][x] = "g"
    rows[3][2] = rows[3][3] = "h"  # the highlight
    rows[4][2] = "h"
    for dy, line in enumerate(DIGITS[n]):
        for dx, c in enumerate(line):
            if c != ".":
                rows[3 + dy][9 + dx] = c
    return ["".join(r) for r in rows]


def rows_of(art):
    rows = [r for r in art.strip("\n").split("\n")]
    if len({len(r) for r in rows}) != 1:
        raise SystemExit("ragged picture")
    return rows


def png(rows):
    h, w = len(rows), len(rows[0])
    raw = b"".join(b"\0" + b"".join(bytes(PALETTE[c]) for c in r) for r in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


PICTURES = {
    "lock": rows_of(LOCK),
    "busy": rows_of(BUSY),
    "shift": rows_of(SHIFT),
    "dubshift": rows_of(DUBSHIFT),
    "print": rows_of(PRINT),
    "font": rows_of(FONT),
    "blink": rows_of(BLINK),
    "reverse": rows_of(REVERSE),
    "underscore": rows_of(UNDERSCORE),
    "led1": led(1),
    "led2": led(2),
    "led3": led(3),
    "led4": led(4),
}


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "resources", "pictures")
    os.makedirs(out, exist_ok=True)
    for name, rows in PICTURES.items():
        with open(os.path.join(out, name + ".png"), "wb") as f:
            f.write(png(rows))


if __name__ == "__main__":
    main()
