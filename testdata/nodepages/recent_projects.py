#!/usr/bin/env python3
"""An independent reader and writer of the recent-projects file, written
from its documented layout (little-endian): u32 type 101, u32 version 101,
u32 body length (4 + 264 x count), u32 count, then per entry a 256-byte
path field ended by a zero byte and the 8-byte FILETIME of its last use,
low double word first.

  recent_projects.py read FILE    prints the header, then "path|filetime" per entry
  recent_projects.py write FILE   writes three entries, the last one's path
                                  filling its 256 bytes without terminator
"""

import struct
import sys


def read(path):
    data = open(path, "rb").read()
    kind, version, length, count = struct.unpack_from("<IIII", data, 0)
    print("header %d %d %d %d size %d" % (kind, version, length, count, len(data)))
    for i in range(count):
        field, low, high = struct.unpack_from("<256sII", data, 16 + 264 * i)
        text = field.split(b"\0", 1)[0].decode("utf-8")
        after = field[len(text.encode("utf-8")) + 1:] if b"\0" in field else b""
        print("%s|%d|%s" % (text, (high << 32) | low, "zeros" if all(b == 0 for b in after) else "junk"))


def write(path):
    entries = [
        (b"/srv/plants/Boiler House.prj", 133500000000000000),
        (b"/srv/plants/Chiller.prj", 133400000000000000),
        (b"/" + b"x" * 255, 133300000000000000),
    ]
    body = struct.pack("<I", len(entries))
    for text, when in entries:
        body += struct.pack("<256sII", text, when & 0xFFFFFFFF, when >> 32)
    with open(path, "wb") as f:
        f.write(struct.pack("<III", 101, 101, len(body)) + body)


if __name__ == "__main__":
    {"read": read, "write": write}[sys.argv[1]](sys.argv[2])
