#!/usr/bin/env python3
"""Draws the program canvas's placement cursors (resources/quillon/cursors/)
and writes their resource script (resources/quillon/progeditor.rc): one
32 x 32 cursor per cursor id of the block types a user places, a black
cross hair with a white rim whose centre is the hot spot, and beside it a
small tile of the block's kind (blue for analog blocks, red for digital
ones), with as many white dots as the id's last digit, so the ids differ.

  make-place-cursors.py [resources folder]
"""

import os
import struct
import sys

here = os.path.dirname(os.path.abspath(__file__))

# Cursor id and whether its block type is digital (red tile).
CURSORS = [
    (1014, False), (1060, True), (1067, False), (1115, False), (1144, False), (1092, True),
    (1139, True), (1029, False), (1030, False), (1151, False), (1154, True), (187, False),
    (1176, True), (192, True), (104, True), (194, True), (197, True), (199, False),
    (1181, True), (1185, False), (1177, False), (1179, False), (1180, False), (1162, False),
    (1183, False), (1184, False), (1186, True), (1188, False), (1187, True), (1189, False),
    (1190, False),
]

SIZE = 32
HOT = 7
BLACK = (0, 0, 0, 255)
WHITE = (255, 255, 255, 255)
BLUE = (8, 8, 128, 255)
RED = (128, 8, 8, 255)


def cursor_pixels(cursor_id, digital):
    px = [[None] * SIZE for _ in range(SIZE)]

    def put(x, y, c):
        if 0 <= x < SIZE and 0 <= y < SIZE:
            px[y][x] = c

    # The cross hair: a white rim, then the black lines.
    for i in range(0, 2 * HOT + 1):
        for d in (-1, 1):
            put(i, HOT + d, WHITE)
            put(HOT + d, i, WHITE)
    for i in range(0, 2 * HOT + 1):
        put(i, HOT, BLACK)
        put(HOT, i, BLACK)
    # The tile with a white rim and its dots.
    tile = RED if digital else BLUE
    for y in range(13, 31):
        for x in range(13, 31):
            rim = x in (13, 30) or y in (13, 30)
            put(x, y, WHITE if rim else tile)
    for k in range(cursor_id % 10):
        put(16 + (k % 5) * 2, 25 + (k // 5) * 2, WHITE)
    return px


def cur_bytes(px):
    # One image: a 32-bit bitmap (twice the height for the AND mask), the
    # colour rows bottom-up, then the mask rows (1 = transparent).
    rows = []
    for y in range(SIZE - 1, -1, -1):
        for x in range(SIZE):
            c = px[y][x]
            rows.append(bytes((c[2], c[1], c[0], c[3])) if c else b"\0\0\0\0")
    colour = b"".join(rows)
    mask = b""
    for y in range(SIZE - 1, -1, -1):
        bits = 0
        for x in range(SIZE):
            bits = (bits << 1) | (0 if px[y][x] else 1)
        mask += struct.pack(">I", bits)
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0, len(colour) + len(mask), 0, 0, 0, 0)
    image = header + colour + mask
    directory = struct.pack("<HHH", 0, 2, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, HOT, HOT, len(image), 6 + 16)
    return directory + entry + image


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "resources", "quillon")
    os.makedirs(os.path.join(folder, "cursors"), exist_ok=True)
    lines = [
        "// The program canvas's placement cursors, one per block type a user",
        "// places (scripts/make-place-cursors.py draws them).",
        "",
    ]
    for cursor_id, digital in CURSORS:
        name = "cursors/place_%d.cur" % cursor_id
        with open(os.path.join(folder, name), "wb") as f:
            f.write(cur_bytes(cursor_pixels(cursor_id, digital)))
        lines.append('%d CURSOR "%s"' % (cursor_id, name))
    with open(os.path.join(folder, "progeditor.rc"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
