#!/usr/bin/env python3
"""Draws the icons of the common prompts (resources/forms/images/): 32 x 32
pixels with transparency.

  2063 reboot       a green circle with a turning arrow
  2068 information  a blue circle with an "i"
  2072 warning      a yellow triangle with an "!"
  2080 error        a red circle with a white cross

  make-prompt-icons.py [folder]
"""

import math
import os
import struct
import sys
import zlib

SIZE = 32
CLEAR = (0, 0, 0, 0)
WHITE = (255, 255, 255, 255)
BLACK = (0, 0, 0, 255)


class Icon:
    def __init__(self):
        self.px = [[CLEAR] * SIZE for _ in range(SIZE)]

    def put(self, x, y, colour):
        if 0 <= x < SIZE and 0 <= y < SIZE:
            self.px[y][x] = colour

    def disc(self, cx, cy, r, colour):
        for y in range(SIZE):
            for x in range(SIZE):
                if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r:
                    self.put(x, y, colour)

    def ring(self, cx, cy, r0, r1, colour, skip=None):
        for y in range(SIZE):
            for x in range(SIZE):
                d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
                a = math.degrees(math.atan2(y + 0.5 - cy, x + 0.5 - cx)) % 360
                if r0 <= d <= r1 and not (skip and skip[0] <= a <= skip[1]):
                    self.put(x, y, colour)

    def rect(self, x0, y0, x1, y1, colour):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.put(x, y, colour)

    def triangle(self, colour, edge):
        for y in range(2, 30):
            half = (y - 2) * 15 / 28
            for x in range(SIZE):
                inside = abs(x + 0.5 - 16) <= half
                border = inside and (abs(x + 0.5 - 16) > half - 1.5 or y >= 28)
                if inside:
                    self.put(x, y, edge if border else colour)

    def line(self, x0, y0, x1, y1, width, colour):
        for y in range(SIZE):
            for x in range(SIZE):
                px, py = x + 0.5, y + 0.5
                dx, dy = x1 - x0, y1 - y0
                t = max(0.0, min(1.0, ((px - x0) * dx + (py - y0) * dy) / (dx * dx + dy * dy)))
                if math.hypot(px - (x0 + t * dx), py - (y0 + t * dy)) <= width / 2:
                    self.put(x, y, colour)

    def png(self):
        raw = b"".join(b"\0" + b"".join(struct.pack("BBBB", *p) for p in row) for row in self.px)

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

        header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
        return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def reboot():
    i = Icon()
    i.disc(16, 16, 15, (40, 150, 60, 255))
    i.ring(16, 16, 6, 9, WHITE, skip=(250, 300))
    i.rect(15, 3, 17, 13, WHITE)
    return i


def information():
    i = Icon()
    i.disc(16, 16, 15, (30, 90, 200, 255))
    i.disc(16, 9, 2.2, WHITE)
    i.rect(14, 13, 18, 25, WHITE)
    return i


def warning():
    i = Icon()
    i.triangle((250, 210, 40, 255), (120, 90, 0, 255))
    i.rect(15, 11, 17, 21, BLACK)
    i.rect(15, 24, 17, 26, BLACK)
    return i


def error():
    i = Icon()
    i.disc(16, 16, 15, (200, 30, 30, 255))
    i.line(10, 10, 22, 22, 3.5, WHITE)
    i.line(22, 10, 10, 22, 3.5, WHITE)
    return i


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "resources", "forms", "images")
    os.makedirs(folder, exist_ok=True)
    for name, draw in (("reboot", reboot), ("information", information), ("warning", warning), ("error", error)):
        with open(os.path.join(folder, name + ".png"), "wb") as f:
            f.write(draw().png())


if __name__ == "__main__":
    main()
