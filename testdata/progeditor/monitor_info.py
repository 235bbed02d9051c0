#!/usr/bin/env python3
"""Reads a device's stored monitors as the stored layout gives them: a record
header of type, version and body length (u32 each, little-endian), a u32
count, then per monitor 16 bytes from name, 16 bytes to name (NUL-padded),
i32 segment, f64 offset and u8 flag. Prints one line per monitor."""
import struct
import sys

data = open(sys.argv[1], "rb").read()
rtype, version, length = struct.unpack_from("<III", data, 0)
(count,) = struct.unpack_from("<I", data, 12)
print(f"record {rtype} {version} {length} count {count} size {len(data)}")
at = 16
for _ in range(count):
    frm, to, segment, offset, flag = struct.unpack_from("<16s16sidB", data, at)
    at += 45
    name = lambda b: b.split(b"\0", 1)[0].decode("latin-1")
    print(f"{name(frm)}|{name(to)}|{segment}|{offset!r}|{flag}")
