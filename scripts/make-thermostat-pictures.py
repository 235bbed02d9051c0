#!/usr/bin/env python3
"""Draws the pictures of the thermostat's icon and parameter dialogs
(resources/quillon/thermostat/): neutral pictures with transparency.

  icon_00.png ... icon_37.png  the 38 display icons, 24 x 24 pixels, in
                               icon-index order (0 is the empty picture)
  icon_strip.png               the same 38 side by side (912 x 24), the
                               icon picker's toolbar strip
  colour_0.png ... colour_2.png  the band colours of the parameter dialog's
                               colour buttons, 16 x 12
  style_0.png ... style_2.png  the three display styles of a digital value,
                               60 x 28
  dist.png                     the display editors' "Dist" button: a list
                               handed on to two others, 32 x 32

  make-thermostat-pictures.py [folder]
"""

import math
import os
import struct
import sys
import zlib

CLEAR = (0, 0, 0, 0)
WHITE = (255, 255, 255, 255)
BLACK = (30, 30, 30, 255)
GREY = (140, 140, 140, 255)
LIGHT = (205, 205, 205, 255)
BLUE = (40, 100, 200, 255)
SKY = (120, 170, 235, 255)
RED = (200, 50, 40, 255)
ORANGE = (235, 140, 30, 255)
YELLOW = (240, 200, 40, 255)
GREEN = (40, 160, 70, 255)
BROWN = (140, 90, 40, 255)


class Picture:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[CLEAR] * w for _ in range(h)]

    def put(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def rect(self, x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.put(x, y, c)

    def frame(self, x0, y0, x1, y1, c):
        for x in range(x0, x1 + 1):
            self.put(x, y0, c)
            self.put(x, y1, c)
        for y in range(y0, y1 + 1):
            self.put(x0, y, c)
            self.put(x1, y, c)

    def disc(self, cx, cy, r, c):
        for y in range(self.h):
            for x in range(self.w):
                if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r:
                    self.put(x, y, c)

    def ring(self, cx, cy, r0, r1, c):
        for y in range(self.h):
            for x in range(self.w):
                if r0 <= math.hypot(x + 0.5 - cx, y + 0.5 - cy) <= r1:
                    self.put(x, y, c)

    def line(self, x0, y0, x1, y1, width, c):
        for y in range(self.h):
            for x in range(self.w):
                px, py = x + 0.5, y + 0.5
                dx, dy = x1 - x0, y1 - y0
                t = max(0.0, min(1.0, ((px - x0) * dx + (py - y0) * dy) / float(dx * dx + dy * dy or 1)))
                if math.hypot(px - (x0 + t * dx), py - (y0 + t * dy)) <= width / 2:
                    self.put(x, y, c)

    def poly(self, points, c):
        for y in range(self.h):
            for x in range(self.w):
                px, py = x + 0.5, y + 0.5
                inside = False
                j = len(points) - 1
                for i in range(len(points)):
                    xi, yi = points[i]
                    xj, yj = points[j]
                    if (yi > py) != (yj > py) and px < (xj - xi) * (py - yi) / (yj - yi) + xi:
                        inside = not inside
                    j = i
                if inside:
                    self.put(x, y, c)

    def paste(self, other, ox, oy):
        for y in range(other.h):
            for x in range(other.w):
                self.put(ox + x, oy + y, other.px[y][x])

    def png(self):
        raw = b"".join(b"\0" + b"".join(struct.pack("BBBB", *p) for p in row) for row in self.px)

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

        header = struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0)
        return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def cloud(p, dy=0, c=LIGHT):
    p.disc(9, 11 + dy, 5, c)
    p.disc(15, 10 + dy, 6, c)
    p.rect(5, 12 + dy, 20, 15 + dy, c)


def sun(p, cx, cy, r):
    for k in range(8):
        a = k * math.pi / 4
        p.line(cx + math.cos(a) * (r + 2), cy + math.sin(a) * (r + 2), cx + math.cos(a) * (r + 5),
               cy + math.sin(a) * (r + 5), 1.6, ORANGE)
    p.disc(cx, cy, r, YELLOW)


def drops(p, xs, y, c=BLUE):
    for x in xs:
        p.line(x, y, x - 1, y + 4, 1.6, c)


def arrow(p, direction):
    # An arrow pointing up, turned as asked.
    pts = [(12, 3), (20, 12), (15, 12), (15, 21), (9, 21), (9, 12), (4, 12)]
    turn = {"up": lambda x, y: (x, y), "down": lambda x, y: (x, 24 - y),
            "left": lambda x, y: (y, x), "right": lambda x, y: (24 - y, x)}[direction]
    p.poly([turn(x, y) for x, y in pts], BLUE)


def bars(p, level):
    for i in range(5):
        h = 3 + i * 4
        p.rect(2 + i * 4, 21 - h, 4 + i * 4, 21, GREEN if i < level else LIGHT)


def icon(index):
    p = Picture(24, 24)
    if index == 0:  # the empty picture: a faint frame
        p.frame(1, 1, 22, 22, LIGHT)
    elif index == 1:  # flame
        p.poly([(12, 2), (19, 12), (18, 19), (12, 22), (6, 19), (5, 12), (9, 8), (11, 12)], ORANGE)
        p.disc(12, 17, 3, YELLOW)
    elif index == 2:  # snowflake
        for k in range(3):
            a = k * math.pi / 3
            p.line(12 - math.cos(a) * 9, 12 - math.sin(a) * 9, 12 + math.cos(a) * 9, 12 + math.sin(a) * 9, 2, SKY)
    elif index == 3:  # fan
        for k in range(3):
            a = k * 2 * math.pi / 3
            p.disc(12 + math.cos(a) * 5, 12 + math.sin(a) * 5, 4, GREY)
        p.disc(12, 12, 2, BLACK)
    elif index == 4:  # drop
        p.poly([(12, 2), (18, 13), (6, 13)], BLUE)
        p.disc(12, 15, 6, BLUE)
    elif index == 5:  # house
        p.poly([(12, 3), (22, 12), (2, 12)], BROWN)
        p.rect(5, 12, 19, 21, LIGHT)
        p.rect(10, 15, 14, 21, BROWN)
    elif index == 6:  # moon
        p.disc(12, 12, 9, YELLOW)
        p.disc(16, 9, 8, CLEAR)
    elif index == 7:  # off: a hollow circle
        p.ring(12, 12, 6, 9, GREY)
    elif index == 8:  # on: a green disc
        p.disc(12, 12, 9, GREEN)
        p.ring(12, 12, 8, 9.5, BLACK)
    elif 9 <= index <= 13:  # five levels, low to high
        bars(p, index - 8)
    elif index == 14:
        arrow(p, "up")
    elif index == 15:
        arrow(p, "down")
    elif index == 16:
        arrow(p, "left")
    elif index == 17:
        arrow(p, "right")
    elif index == 18:  # lock
        p.ring(12, 9, 4, 6, GREY)
        p.rect(5, 10, 19, 21, ORANGE)
    elif index == 19:  # bell
        p.poly([(12, 3), (18, 9), (19, 17), (5, 17), (6, 9)], YELLOW)
        p.disc(12, 19, 2, BROWN)
    elif index == 20:  # person
        p.disc(12, 7, 4, BROWN)
        p.poly([(5, 22), (7, 13), (17, 13), (19, 22)], BLUE)
    elif index == 21:  # clock
        p.disc(12, 12, 10, BLACK)
        p.disc(12, 12, 8.5, WHITE)
        p.line(12, 12, 12, 6, 1.6, BLACK)
        p.line(12, 12, 16, 14, 1.6, BLACK)
    elif index == 22:  # thermometer
        p.rect(10, 3, 14, 16, LIGHT)
        p.rect(11, 8, 13, 16, RED)
        p.disc(12, 18, 4, RED)
    elif index == 23:  # bulb
        p.disc(12, 10, 7, YELLOW)
        p.rect(9, 16, 15, 21, GREY)
    elif index == 24:  # leaf
        p.poly([(4, 20), (6, 8), (14, 3), (21, 4), (19, 13), (11, 19)], GREEN)
        p.line(4, 20, 16, 8, 1.4, WHITE)
    elif index == 25:  # gear
        for k in range(8):
            a = k * math.pi / 4
            p.disc(12 + math.cos(a) * 8, 12 + math.sin(a) * 8, 2.5, GREY)
        p.disc(12, 12, 8, GREY)
        p.disc(12, 12, 3, CLEAR)
    elif index == 26:  # clear sky
        sun(p, 12, 12, 5)
    elif index == 27:  # sun and cloud
        sun(p, 9, 8, 4)
        cloud(p, 3)
    elif index == 28:  # cloud
        cloud(p, 0, GREY)
    elif index == 29:  # rain
        cloud(p, -3, GREY)
        drops(p, (8, 12, 16), 16)
    elif index == 30:  # heavy rain
        cloud(p, -4, BLACK)
        drops(p, (6, 9, 12, 15, 18), 15)
        drops(p, (8, 14), 19)
    elif index == 31:  # thunder
        cloud(p, -4, GREY)
        p.poly([(13, 11), (8, 18), (12, 18), (10, 23), (16, 15), (12, 15)], YELLOW)
    elif index == 32:  # snow
        cloud(p, -3, GREY)
        for x, y in ((8, 18), (12, 21), (16, 18)):
            p.disc(x, y, 1.6, SKY)
    elif index == 33:  # fog
        for y in (6, 10, 14, 18):
            p.rect(3, y, 20, y + 1, GREY)
    elif index == 34:  # wind
        p.line(3, 8, 17, 8, 2, SKY)
        p.line(3, 13, 21, 13, 2, SKY)
        p.line(3, 18, 14, 18, 2, SKY)
    elif index == 35:  # tick
        p.line(4, 13, 10, 19, 3, GREEN)
        p.line(10, 19, 20, 5, 3, GREEN)
    elif index == 36:  # cross
        p.line(5, 5, 19, 19, 3, RED)
        p.line(19, 5, 5, 19, 3, RED)
    elif index == 37:  # warning
        p.poly([(12, 2), (22, 21), (2, 21)], YELLOW)
        p.rect(11, 8, 13, 15, BLACK)
        p.rect(11, 17, 13, 19, BLACK)
    return p


def colour(index):
    p = Picture(16, 12)
    p.rect(0, 0, 15, 11, BLACK)
    p.rect(1, 1, 14, 10, (GREEN, YELLOW, RED)[index])
    return p


def style(index):
    p = Picture(60, 28)
    p.frame(0, 0, 59, 27, GREY)
    if index == 0:  # a lamp and a dark one
        p.disc(20, 14, 8, GREEN)
        p.ring(40, 14, 6, 8, GREY)
    elif index == 1:  # a switch
        p.rect(12, 8, 47, 19, LIGHT)
        p.disc(38, 14, 7, BLUE)
    else:  # two buttons, one pressed
        p.rect(6, 7, 27, 20, GREEN)
        p.frame(32, 7, 53, 20, GREY)
    return p


def dist():
    p = Picture(32, 32)
    for x0, y0, colour in ((2, 2, BLUE), (19, 12, GREY), (19, 22, GREY)):
        w, h = (11, 14) if colour == BLUE else (11, 8)
        p.rect(x0, y0, x0 + w, y0 + h, colour)
        for k in range(2 if colour == GREY else 4):
            p.rect(x0 + 2, y0 + 2 + 3 * k, x0 + w - 2, y0 + 2 + 3 * k, WHITE)
    p.line(14, 9, 18, 15, 1.6, BLACK)
    p.line(14, 12, 18, 25, 1.6, BLACK)
    return p


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                                                   "resources", "quillon", "thermostat")
    os.makedirs(folder, exist_ok=True)
    icons = [icon(i) for i in range(38)]
    seen = set()
    strip = Picture(24 * 38, 24)
    for i, p in enumerate(icons):
        data = p.png()
        assert data not in seen, "icon %d repeats another" % i
        seen.add(data)
        open(os.path.join(folder, "icon_%02d.png" % i), "wb").write(data)
        strip.paste(p, 24 * i, 0)
    open(os.path.join(folder, "icon_strip.png"), "wb").write(strip.png())
    open(os.path.join(folder, "dist.png"), "wb").write(dist().png())
    for i in range(3):
        open(os.path.join(folder, "colour_%d.png" % i), "wb").write(colour(i).png())
        open(os.path.join(folder, "style_%d.png" % i), "wb").write(style(i).png())


if __name__ == "__main__":
    main()
