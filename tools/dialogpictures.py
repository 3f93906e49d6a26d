#!/usr/bin/env python3
"""Draws the dialogs' pictures as PNG files (no imaging library needed): the
splash picture and the keypad layouts of the keypad settings dialogs.
python3 tools/dialogpictures.py [OUTDIR] (default resources/pictures).  The
output is the same on every run, so the committed files change only when this
script does."""
import os
import struct
import sys
import zlib

# A 5 x 7 pixel font for the key caps.
GLYPHS = {
    "0": ["01110", "10001", "10011", "10101", "11001", "10001", "01110"],
    "1": ["00100", "01100", "00100", "00100", "00100", "00100", "01110"],
    "2": ["01110", "10001", "00001", "00010", "00100", "01000", "11111"],
    "3": ["11110", "00001", "00001", "01110", "00001", "00001", "11110"],
    "4": ["00010", "00110", "01010", "10010", "11111", "00010", "00010"],
    "5": ["11111", "10000", "11110", "00001", "00001", "10001", "01110"],
    "6": ["00110", "01000", "10000", "11110", "10001", "10001", "01110"],
    "7": ["11111", "00001", "00010", "00100", "01000", "01000", "01000"],
    "8": ["01110", "10001", "10001", "01110", "10001", "10001", "01110"],
    "9": ["01110", "10001", "10001", "01111", "00001", "00010", "01100"],
    ".": ["00000", "00000", "00000", "00000", "00000", "01100", "01100"],
    ",": ["00000", "00000", "00000", "00000", "01100", "00100", "01000"],
    "-": ["00000", "00000", "00000", "11111", "00000", "00000", "00000"],
    "+": ["00000", "00100", "00100", "11111", "00100", "00100", "00000"],
    "*": ["00000", "10101", "01110", "11111", "01110", "10101", "00000"],
    "/": ["00001", "00010", "00010", "00100", "01000", "01000", "10000"],
    "=": ["00000", "00000", "11111", "00000", "11111", "00000", "00000"],
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "C": ["01110", "10001", "10000", "10000", "10000", "10001", "01110"],
    "D": ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "F": ["11111", "10000", "10000", "11110", "10000", "10000", "10000"],
    "I": ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "P": ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "U": ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    "Q": ["01110", "10001", "10001", "10001", "10101", "10010", "01101"],
    "V": ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    "W": ["10001", "10001", "10001", "10101", "10101", "10101", "01010"],
    "G": ["01110", "10001", "10000", "10111", "10001", "10001", "01111"],
    "H": ["10001", "10001", "10001", "11111", "10001", "10001", "10001"],
    "Y": ["10001", "10001", "01010", "00100", "00100", "00100", "00100"],
    " ": ["00000"] * 7,
}


class Canvas:
    def __init__(self, w, h, colour):
        self.w, self.h = w, h
        self.px = [list(colour) for _ in range(w * h)]

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y * self.w + x] = list(c)

    def rect(self, x0, y0, x1, y1, c):
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                self.px[y * self.w + x] = list(c)

    def frame(self, x0, y0, x1, y1, c):
        for x in range(x0, x1):
            self.set(x, y0, c)
            self.set(x, y1 - 1, c)
        for y in range(y0, y1):
            self.set(x0, y, c)
            self.set(x1 - 1, y, c)

    def text(self, x, y, s, c, scale=1):
        for ch in s:
            g = GLYPHS.get(ch, GLYPHS[" "])
            for gy, row in enumerate(g):
                for gx, bit in enumerate(row):
                    if bit == "1":
                        self.rect(x + gx * scale, y + gy * scale, x + (gx + 1) * scale, y + (gy + 1) * scale, c)
            x += 6 * scale

    def png(self):
        raw = b"".join(b"\0" + bytes(sum((p for p in self.px[y * self.w:(y + 1) * self.w]), []))
                       for y in range(self.h))

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


WHITE = (255, 255, 255)
PAPER = (0xF4, 0xF4, 0xF0)
KEY = (0xE4, 0xE4, 0xE0)
EDGE = (0x60, 0x60, 0x60)
INK = (0x20, 0x20, 0x20)
MARKED = (0xC8, 0xE0, 0xFF)  # a key whose meaning the layout changes


def keypad(rows, marked):
    """rows: the key caps, top to bottom; a cap of width 2 is written 'X:2',
    a cap two rows high 'X|2'.  marked: the caps drawn in the marking colour."""
    size, gap = 34, 4
    cols = 4
    c = Canvas(cols * (size + gap) + gap, len(rows) * (size + gap) + gap, PAPER)
    taken = set()
    for r, row in enumerate(rows):
        col = 0
        for cap in row:
            while (r, col) in taken:
                col += 1
            w = h = 1
            if ":" in cap:
                cap, w = cap.split(":")[0], int(cap.split(":")[1])
            if "|" in cap:
                cap, h = cap.split("|")[0], int(cap.split("|")[1])
            for dr in range(h):
                for dc in range(w):
                    taken.add((r + dr, col + dc))
            x0 = gap + col * (size + gap)
            y0 = gap + r * (size + gap)
            x1 = x0 + w * size + (w - 1) * gap
            y1 = y0 + h * size + (h - 1) * gap
            c.rect(x0, y0, x1, y1, MARKED if cap in marked else KEY)
            c.frame(x0, y0, x1, y1, EDGE)
            tw = len(cap) * 6 - 1
            c.text(x0 + (x1 - x0 - tw) // 2, y0 + (y1 - y0 - 7) // 2, cap, INK)
            col += w
    return c


def splash():
    w, h = 520, 420
    c = Canvas(w, h, (0, 0, 0))
    for y in range(h):
        shade = (0x10 + y * 0x30 // h, 0x18 + y * 0x38 // h, 0x40 + y * 0x50 // h)
        c.rect(0, y, w, y + 1, shade)
    # A terminal window with a few lines of green text.
    c.rect(80, 70, 440, 330, (0x08, 0x10, 0x08))
    c.frame(80, 70, 440, 330, (0xA0, 0xA0, 0xA0))
    c.rect(80, 70, 440, 84, (0xA0, 0xA0, 0xA0))
    green = (0x40, 0xD0, 0x40)
    for i, line in enumerate(["LOGIN: QUORVEL", "TELNET  SSH  TN3270", "VT100  VT220  ANSI", "", "READY."]):
        c.text(96, 100 + i * 30, line, green, 2)
    c.rect(96 + 6 * 12, 220, 96 + 6 * 12 + 10, 234, green)
    return c


PICTURES = {
    # The VT keypad: PF1-PF4 on top, the keys the keypad modes switch marked.
    "vtkeypad.png": keypad([["PF1", "PF2", "PF3", "PF4"], ["7", "8", "9", "-"], ["4", "5", "6", ","],
                            ["1", "2", "3", "ENT|2"], ["0:2", "."]],
                           {"7", "8", "9", "-", "4", "5", "6", ",", "1", "2", "3", "ENT", "0", "."}),
    # The 3270 keypad layouts: 0 the ordinary keys, 1 to 3 with 3270 keys.
    "ibmkeypad0.png": keypad([["CLR", "=", "/", "*"], ["7", "8", "9", "-"], ["4", "5", "6", "+"],
                              ["1", "2", "3", "ENT|2"], ["0:2", "."]], set()),
    "ibmkeypad1.png": keypad([["CLR", "PA1", "PA2", "PA3"], ["PF7", "PF8", "PF9", "-"], ["PF4", "PF5", "PF6", "+"],
                              ["PF1", "PF2", "PF3", "ENT|2"], ["0:2", "."]],
                             {"CLR", "PA1", "PA2", "PA3", "PF7", "PF8", "PF9", "PF4", "PF5", "PF6", "PF1", "PF2",
                              "PF3", "ENT"}),
    "ibmkeypad2.png": keypad([["CLR", "PA1", "PA2", "RES"], ["7", "8", "9", "EOF"], ["4", "5", "6", "INS"],
                              ["1", "2", "3", "ENT|2"], ["0:2", "DEL"]],
                             {"CLR", "PA1", "PA2", "RES", "EOF", "INS", "ENT", "DEL"}),
    "ibmkeypad3.png": keypad([["PF1", "PF2", "PF3", "PF4"], ["PF5", "PF6", "PF7", "PF8"], ["PF9", "PF10", "PF11",
                              "PF12"], ["CLR", "PA1", "PA2", "ENT|2"], ["RES:2", "DEL"]],
                             {"PF1", "PF2", "PF3", "PF4", "PF5", "PF6", "PF7", "PF8", "PF9", "PF10", "PF11", "PF12",
                              "CLR", "PA1", "PA2", "ENT", "RES", "DEL"}),
    "splash.png": splash(),
}


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "resources",
                                                                "pictures")
    for name, canvas in PICTURES.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(canvas.png())


if __name__ == "__main__":
    main()
