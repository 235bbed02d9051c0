#!/usr/bin/env python3
"""An independent reader and writer of the thermostat's icon templates file,
written from its documented layout (little-endian): a plain u32 template
count, then per template a record header {u32 type 0, u32 version 0, u32
body length} whose body is one nested record {u32 type 0, u32 version 101,
u32 body length} holding an i32 count, the name (i32 length including the
terminator, then the characters), 64 f32 values and 64 i32 icon indexes.
A nested record of version 100 or lower holds 20 values and 20 icons.

  icon_templates.py read FILE       prints "templates N size S", then per
                                    template "type version length / type
                                    version length / count|name|pairs|tail"
                                    where pairs are "value:icon" of the
                                    count in use and tail says whether the
                                    entries past the count are zeros
  icon_templates.py write100 FILE   writes two templates in the version-100
                                    layout with 20-entry arrays
"""

import struct
import sys


def read(path):
    data = open(path, "rb").read()
    (n,) = struct.unpack_from("<I", data, 0)
    print("templates %d size %d" % (n, len(data)))
    at = 4
    for _ in range(n):
        otype, oversion, olength = struct.unpack_from("<III", data, at)
        body = at + 12
        itype, iversion, ilength = struct.unpack_from("<III", data, body)
        inner = body + 12
        pairs = 20 if iversion <= 100 else 64
        (count,) = struct.unpack_from("<i", data, inner)
        (namelen,) = struct.unpack_from("<i", data, inner + 4)
        name = data[inner + 8:inner + 8 + namelen]
        assert name.endswith(b"\0")
        p = inner + 8 + namelen
        values = struct.unpack_from("<%df" % pairs, data, p)
        icons = struct.unpack_from("<%di" % pairs, data, p + 4 * pairs)
        end = p + 8 * pairs
        assert end - inner == ilength, (end - inner, ilength)
        assert ilength + 12 == olength, (ilength, olength)
        tail = all(v == 0 for v in values[count:]) and all(i == 0 for i in icons[count:])
        used = " ".join("%g:%d" % (values[i], icons[i]) for i in range(count))
        print("%d %d %d / %d %d %d / %d|%s|%s|%s" % (otype, oversion, olength, itype, iversion, ilength, count,
                                                     name[:-1].decode("utf-8"), used, "zeros" if tail else "junk"))
        at = body + olength
    print("end %d" % at)


def template100(name, pairs):
    values = [float(v) for v, _ in pairs] + [0.0] * (20 - len(pairs))
    icons = [i for _, i in pairs] + [0] * (20 - len(pairs))
    encoded = name.encode("utf-8") + b"\0"
    body = struct.pack("<ii", len(pairs), len(encoded)) + encoded
    body += struct.pack("<20f", *values) + struct.pack("<20i", *icons)
    inner = struct.pack("<III", 0, 100, len(body)) + body
    return struct.pack("<III", 0, 0, len(inner)) + inner


def write100(path):
    out = struct.pack("<I", 2)
    out += template100("Old Fans", [(0, 3), (1, 4), (2.5, 5)])
    out += template100("Twenty", [(i, i % 38) for i in range(20)])
    open(path, "wb").write(out)


if __name__ == "__main__":
    {"read": read, "write100": write100}[sys.argv[1]](sys.argv[2])
