#!/usr/bin/env python3
"""Draws the project tree's image list: 64 images of 16 x 16 pixels side by
side in one strip (resources/quillon/treeimages.png), pure green where the
tree's background shows through. Each image is a plain glyph in a colour:
controllers, comm lines of each port kind, devices of each model family,
their read-only copies (hollow), the viewer pages folder and a page. Every
second image of a pair is its selected form (a darker shade).

  make-tree-images.py [output.png]
"""

import os
import struct
import sys
import zlib

SIZE = 16
COUNT = 64
KEY = (0, 255, 0)


def shade(colour, factor):
    return tuple(max(0, min(255, int(c * factor))) for c in colour)


class Image:
    def __init__(self):
        self.px = [[KEY] * SIZE for _ in range(SIZE)]

    def rect(self, x0, y0, x1, y1, colour):
        for y in range(max(0, y0), min(SIZE, y1 + 1)):
            for x in range(max(0, x0), min(SIZE, x1 + 1)):
                self.px[y][x] = colour

    def frame(self, x0, y0, x1, y1, colour, dashed=False):
        for x in range(x0, x1 + 1):
            if not dashed or x % 2 == 0:
                self.px[y0][x] = colour
                self.px[y1][x] = colour
        for y in range(y0, y1 + 1):
            if not dashed or y % 2 == 0:
                self.px[y][x0] = colour
                self.px[y][x1] = colour


DARK = (40, 40, 40)


def device(colour, hollow=False):
    im = Image()
    if hollow:
        im.frame(2, 2, 13, 13, colour, dashed=True)
        im.rect(5, 5, 10, 7, colour)
    else:
        im.rect(2, 2, 13, 13, colour)
        im.frame(2, 2, 13, 13, DARK)
        im.rect(4, 4, 11, 7, (230, 240, 230))
        im.rect(4, 10, 5, 11, DARK)
        im.rect(7, 10, 8, 11, DARK)
        im.rect(10, 10, 11, 11, DARK)
    return im


def controller(colour):
    im = Image()
    im.rect(1, 3, 14, 12, colour)
    im.frame(1, 3, 14, 12, DARK)
    for x in (3, 6, 9, 12):
        im.rect(x, 13, x, 15, DARK)
    im.rect(3, 5, 12, 7, (250, 250, 210))
    return im


def comm(colour, kind):
    im = Image()
    if kind == 'line':       # a bus with three drops
        im.rect(0, 6, 15, 8, colour)
        for x in (3, 8, 13):
            im.rect(x - 1, 9, x, 14, colour)
    elif kind == 'gateway':  # a box between two lines
        im.rect(0, 7, 15, 8, colour)
        im.rect(4, 3, 11, 12, colour)
        im.frame(4, 3, 11, 12, DARK)
    elif kind == 'radio':    # a mast with waves
        im.rect(7, 4, 8, 15, colour)
        im.frame(4, 1, 11, 6, colour)
        im.frame(1, 0, 14, 8, colour, dashed=True)
    elif kind == 'server':   # a tower
        im.rect(4, 1, 11, 14, colour)
        im.frame(4, 1, 11, 14, DARK)
        for y in (4, 7, 10):
            im.rect(6, y, 9, y, DARK)
    elif kind == 'sim':      # a dashed line with a wave
        im.frame(1, 4, 14, 11, colour, dashed=True)
        im.rect(4, 7, 11, 8, colour)
    elif kind == 'web':      # a globe
        for y in range(SIZE):
            for x in range(SIZE):
                if (x - 7.5) ** 2 + (y - 7.5) ** 2 <= 49:
                    im.px[y][x] = colour
        im.rect(0, 7, 15, 8, DARK)
        im.rect(7, 0, 8, 15, DARK)
    return im


def folder(colour):
    im = Image()
    im.rect(1, 3, 6, 5, colour)
    im.rect(1, 5, 14, 13, colour)
    im.frame(1, 5, 14, 13, DARK)
    return im


def page(colour):
    im = Image()
    im.rect(3, 1, 12, 14, (250, 250, 250))
    im.frame(3, 1, 12, 14, DARK)
    for y in (4, 7, 10):
        im.rect(5, y, 10, y, colour)
    return im


# Image index -> (drawer, colour). Pairs: normal, then selected (darker).
PAIRS = {
    0: (lambda c: comm(c, 'gateway'), (120, 120, 200)),   # Modbus gateway, default
    2: (lambda c: comm(c, 'line'), (60, 120, 200)),       # serial line, own I/O device (2, 8)
    3: (device, (200, 110, 40)),                          # Harrow, VexoE
    5: (device, (90, 160, 90)),                           # room devices, HarrowE
    9: (device, (200, 60, 60)),                           # SaberE
    11: (device, (60, 160, 170)),                         # Rerov5E, MARLOE
    13: (device, (150, 150, 60)),
    15: (device, (160, 90, 160)),
    17: (controller, (90, 110, 170)),                     # network controllers
    19: (device, (110, 110, 110)),
    21: (device, (70, 140, 210)),
    23: (device, (210, 150, 60)),
    25: (device, (150, 200, 90)),
    27: (lambda c: comm(c, 'web'), (70, 130, 200)),       # HTTP gateway
    29: (device, (230, 180, 40)),                         # Marlo6
    31: (lambda c: comm(c, 'sim'), (150, 150, 150)),      # simulation
    33: (lambda c: comm(c, 'radio'), (200, 80, 80)),      # radio
    35: (lambda c: comm(c, 'server'), (90, 90, 140)),     # server gateway
    37: (folder, (230, 200, 90)),                         # viewer pages
    39: (page, (60, 100, 180)),                           # a page
    41: (device, (80, 170, 130)),
    43: (device, (120, 120, 200)),
    45: (device, (170, 130, 90)),
    47: (device, (190, 90, 120)),
    49: (device, (90, 150, 190)),
    51: (lambda c: device(c, True), (100, 100, 100)),     # copies
    53: (lambda c: device(c, True), (80, 170, 130)),
    55: (lambda c: device(c, True), (120, 120, 200)),
    57: (lambda c: device(c, True), (170, 130, 90)),
    59: (lambda c: device(c, True), (190, 90, 120)),
    61: (lambda c: device(c, True), (90, 150, 190)),
}


def images():
    out = [None] * COUNT
    for first, (draw, colour) in PAIRS.items():
        out[first] = draw(colour)
        out[first + 1] = draw(shade(colour, 0.7))
    # 8: the selected serial line; 63 and 7: the ESP32-family copies.
    out[8] = comm(shade((60, 120, 200), 0.7), 'line')
    out[63] = device((200, 60, 60), True)
    out[7] = device(shade((200, 60, 60), 0.7), True)
    for i in range(COUNT):
        if out[i] is None:
            out[i] = device((180, 180, 180))
    return out


def write_png(path, strip):
    width = SIZE * COUNT
    raw = bytearray()
    for y in range(SIZE):
        raw.append(0)
        for im in strip:
            for x in range(SIZE):
                raw.extend(im.px[y][x])

    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xffffffff)

    png = b'\x89PNG\r\n\x1a\n'
    png += chunk(b'IHDR', struct.pack('>IIBBBBB', width, SIZE, 8, 2, 0, 0, 0))
    png += chunk(b'IDAT', zlib.compress(bytes(raw), 9))
    png += chunk(b'IEND', b'')
    with open(path, 'wb') as f:
        f.write(png)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, '..', 'resources', 'quillon', 'treeimages.png')
    write_png(path, images())
    return 0


if __name__ == '__main__':
    sys.exit(main())
