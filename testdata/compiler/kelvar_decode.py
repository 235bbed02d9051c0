#!/usr/bin/env python3
"""Decodes an ESP32-family (Kelvar) program image from its documented layout
and prints one "key value" line per field, so that a test can compare each
field with the device definition the image was built from.

usage: kelvar_decode.py IMAGE          decode an image file
       kelvar_decode.py --channels     print the channel maps as
                                       "kind model channel port" lines
"""
import struct
import sys

from revod_decode import Image, out, text_field

HEADER_WORDS = [2 + 4 * k for k in range(106)]
INFO = 426
ROW = 65

# ------------------------------------------------------------ channel maps
# kind -> (models 26-29 runs, model 31 runs); a run is (first, last, port).
CHANNELS = {
    "AI": ([(3, 12, 11)], [(6, 13, 11)]),
    "DI": ([(3, 12, 11)], [(6, 13, 11)]),
    "CI": ([(3, 12, 11)], [(3, 12, 11)]),
    "FI": ([(3, 12, 11)], [(3, 12, 11)]),
    "AO": ([(13, 16, 51)], [(22, 22, 51), (24, 26, 52)]),
    "DO": ([(13, 16, 51), (17, 22, 71)], [(17, 21, 71), (22, 22, 51), (24, 26, 52)]),
}


def port(kind, model, channel):
    if channel < 0:
        return (-channel) & 0xFF
    runs = CHANNELS[kind][1 if model == 31 else 0]
    for first, last, p in runs:
        if first <= channel <= last:
            return p + channel - first
    return 0


def print_channels():
    for kind in sorted(CHANNELS):
        for model in (26, 27, 28, 29, 31):
            for channel in range(-3, 30):
                print(kind, model, channel, port(kind, model, channel))


# ------------------------------------------------------------ records
# Each record as a list of fields (position, kind, name): u8, u16, u32, f32,
# A (analog descriptor), T (time descriptor), W (state-area position), raw:n.
RECORDS = {
    1: [(0, "u8", "kind"), (1, "u8", "port"), (2, "f32", "lo"), (6, "f32", "hi"), (10, "u8", "filter"),
        (11, "W", "state"), (15, "A", "in1"), (22, "u32", "curve")],
    2: [(0, "u8", "port"), (1, "u16", "source"), (3, "f32", "lo"), (7, "f32", "hi"), (11, "u8", "output")],
    3: [(0, "u8", "port"), (1, "raw:4", "spare"), (5, "u8", "contact")],
    4: [(0, "u8", "port"), (1, "u16", "source")],
    5: [(0, "f32", "initial")],
    6: [(0, "u8", "initial")],
    8: [(0, "A", "pv"), (7, "A", "sp"), (14, "A", "p"), (21, "A", "i"), (28, "A", "dbup"), (35, "u8", "action.state"),
        (36, "W", "state"), (40, "A", "ramprate"), (47, "u16", "rampen.block"), (49, "u8", "rampopt"),
        (50, "u8", "rampen.state"), (51, "f32", "ramptime"), (55, "A", "d"), (62, "A", "dbdown"),
        (69, "u16", "action.block")],
    9: [(0, "A", "in"), (7, "T", "cycle"), (14, "W", "state"), (18, "u8", "sense")],
    10: [(0, "A", "in"), (7, "A", "threshold"), (14, "u8", "sense")],
    11: [(0, "u16", "in.block"), (2, "T", "width"), (9, "u8", "edge"), (10, "u8", "shape"), (11, "W", "state"),
         (15, "u8", "in.state")],
    12: [(0, "u16", "count"), (2, "u8", "countedge"), (3, "u16", "reset"), (5, "u8", "resetedge"), (6, "W", "state")],
    13: [(0, "u8", "index")],
    14: [(0, "raw:5", "source"), (5, "T", "timeout"), (12, "A", "default"), (19, "W", "state")],
    16: [],
    17: [(0, "A", "a"), (7, "A", "b"), (14, "u16", "selector"), (16, "u8", "selbyte")],
    18: [(0, "u16", "a.block"), (2, "u16", "b.block"), (4, "u16", "selector"), (6, "u8", "selbyte"),
         (7, "u8", "a.state"), (8, "u8", "b.state"), (9, "u8", "sense")],
    19: [(0, "A", "in"), (7, "A", "sp"), (14, "A", "dbon"), (21, "T", "hyst"), (28, "u8", "action.state"),
         (29, "W", "state"), (33, "u8", "sense"), (34, "A", "dboff"), (41, "u16", "action.block")],
    20: [(0, "u16", "a.block"), (2, "u16", "b.block"), (4, "u8", "sense"), (5, "u8", "a.state"), (6, "u8", "b.state")],
    22: [(0, "u16", "in.block"), (2, "T", "on"), (9, "T", "off"), (16, "W", "state"), (20, "u8", "in.state"),
         (21, "u8", "sense")],
    24: [(0, "u16", "source")],
    27: [(0, "u32", "location"), (4, "u32", "value")],
    28: [(0, "u32", "location"), (4, "u32", "value"), (8, "u32", "day")],
    32: [(0, "u8", "field")],
    33: [(2 * k, "u16", "minute.%d" % k) for k in range(14)],
    34: [(0, "u8", "port"), (1, "f32", "cal"), (5, "u16", "reset"), (7, "u8", "resetedge"), (8, "W", "state")],
    35: [(0, "u8", "port"), (1, "f32", "cal")],
    36: [(0, "A", "in"), (7, "A", "scanon"), (14, "A", "threshold"), (21, "T", "rate"), (28, "u8", "dest"),
         (29, "u8", "addr"), (30, "u16", "index"), (32, "u32", "decimals"), (36, "raw:32", "host"),
         (68, "u32", "port"), (72, "W", "state")],
    39: [(0, "A", "in")],
    40: [(0, "A", "in")],
    41: [],
}
RECORDS[7] = None  # FX and FXD, variable
RECORDS[15] = RECORDS[14]
RECORDS[21] = RECORDS[20]
RECORDS[31] = None
RECORDS[37] = RECORDS[36]
SIZES = {1: 26, 2: 12, 3: 6, 4: 3, 5: 4, 6: 1, 8: 71, 9: 19, 10: 15, 11: 16, 12: 10, 13: 1, 14: 23, 15: 23, 16: 0,
         17: 17, 18: 10, 19: 43, 20: 7, 21: 7, 22: 22, 24: 2, 27: 8, 28: 12, 32: 1, 33: 28, 34: 12, 35: 5,
         36: 76, 37: 76, 39: 7, 40: 7, 41: 0}


def field(img, key, at, kind):
    if kind == "u8":
        out(key, img.u8(at))
    elif kind == "u16":
        out(key, img.u16(at))
    elif kind in ("u32", "W"):
        out(key, struct.unpack_from("<I", img.data, at)[0])
    elif kind == "f32":
        out(key, img.f32(at))
    elif kind == "A":
        out(key + ".value", img.f32(at))
        out(key + ".flag", img.u8(at + 4))
        out(key + ".block", img.u16(at + 5))
    elif kind == "T":
        out(key + ".seconds", img.f32(at))
        out(key + ".unit", img.u8(at + 4))
        out(key + ".block", img.u16(at + 5))
    elif kind.startswith("raw:"):
        out(key, img.raw(at, int(kind[4:])))


def record(img, key, at, btype, version):
    """Decodes one block record; returns its length."""
    fields = RECORDS.get(btype)
    if fields is not None:
        for pos, kind, name in fields:
            field(img, key + "." + name, at + pos, kind)
        return SIZES[btype]
    if btype in (7, 31):  # FX, FXD
        n = img.u8(at)
        out(key + ".steps", n)
        out(key + ".scratch", img.u8(at + 1))
        operands = 3 if version == 23 else 4
        step = 1 + 5 * operands
        for i in range(n):
            s = at + 2 + step * i
            out("%s.%d.op" % (key, i), img.u8(s))
            for k in range(operands):
                o = s + 1 + 5 * k
                okind = img.u8(o)
                name = "%s.%d.%s" % (key, i, "dabc"[k])
                if okind == 0:
                    out(name, "c%r" % img.f32(o + 1))
                elif okind == 1:
                    out(name, "s%d" % img.u16(o + 1))
                else:
                    out(name, "b%d" % img.u16(o + 1))
        return 2 + step * n
    if btype == 23:  # TBL
        out(key + ".source", img.u16(at))
        p = img.u8(at + 2)
        out(key + ".points", p)
        for i in range(p):
            out("%s.%d" % (key, i), "%r,%r" % (img.f32(at + 3 + 8 * i), img.f32(at + 7 + 8 * i)))
        return 3 + 8 * p
    if btype == 25:  # CLK
        e = img.u8(at)
        out(key + ".entries", e)
        for i in range(e):
            out("%s.%d.days" % (key, i), img.u8(at + 1 + 13 * i))
            out("%s.%d.slots" % (key, i), img.raw(at + 2 + 13 * i, 12))
        return 1 + 13 * e
    if btype == 26:  # SNP
        out(key + ".trigger", img.u16(at))
        out(key + ".edge", img.u8(at + 2))
        out(key + ".samples", img.u16(at + 3))
        out(key + ".position", struct.unpack_from("<I", img.data, at + 5)[0])
        out(key + ".state", struct.unpack_from("<I", img.data, at + 9)[0])
        k = img.u16(at + 13)
        out(key + ".count", k)
        for i in range(k):
            out("%s.%d" % (key, i), img.u16(at + 15 + 2 * i))
        return 15 + 2 * k
    if btype == 29:  # TXT
        field(img, key + ".in", at, "A")
        c = img.u8(at + 7)
        out(key + ".states", c)
        out(key + ".width", img.u8(at + 8))
        n = max(c - 1, 0)
        for i in range(n):
            out("%s.threshold.%d" % (key, i), img.f32(at + 9 + 4 * i))
        for i in range(c):
            out("%s.text.%d" % (key, i), text_field(img.raw(at + 9 + 4 * n + 16 * i, 16)))
        return 9 + 4 * n + 16 * c
    if btype == 30:  # SCAN
        field(img, key + ".on", at, "A")
        field(img, key + ".rate", at + 7, "A")
        field(img, key + ".pause", at + 14, "A")
        m = img.u16(at + 21)
        out(key + ".entries", m)
        field(img, key + ".state", at + 23, "W")
        return 27 + 4 * m
    if btype == 38:  # EM
        out(key + ".trigger", img.u16(at))
        out(key + ".edge", img.u8(at + 2))
        out(key + ".to", text_field(img.raw(at + 3, 256)))
        out(key + ".subject", text_field(img.raw(at + 259, 256)))
        n = img.u16(at + 515)
        out(key + ".items", n)
        for i in range(n):
            item = at + 517 + 70 * i
            out("%s.%d.kind" % (key, i), img.u8(item))
            out("%s.%d.block" % (key, i), img.u16(item + 4))
            out("%s.%d.text" % (key, i), text_field(img.raw(item + 6, 64)))
        return 517 + 70 * n
    out(key + ".unknown", btype)
    return 0


def u32(data, at):
    return struct.unpack_from("<I", data, at)[0]


def decode(data):
    img = Image(data)
    out("zero", img.raw(0, 2))
    for at in HEADER_WORDS:
        out("h.%d" % at, u32(data, at))
    version = u32(data, 54)
    out("info.id", struct.unpack_from("<Q", data, INFO)[0])
    out("info.project", text_field(img.raw(INFO + 8, 16)))
    out("info.device", text_field(img.raw(INFO + 24, 16)))
    out("info.software", text_field(img.raw(INFO + 40, 8)))
    count = img.u16(INFO + 48)
    for name, pos in (("blocks", 48), ("analognv", 50), ("digitalnv", 52), ("schedules", 54), ("digitalbytes", 56),
                      ("analogwords", 58), ("overridebytes", 77)):
        out("info." + name, img.u16(INFO + pos))
    out("info.scratch", u32(data, INFO + 60))
    out("info.password", img.raw(INFO + 64, 8))
    out("info.inputs", img.u8(INFO + 72))
    out("info.override", u32(data, INFO + 73))
    out("info.longproject", text_field(img.raw(INFO + 79, 64)))

    rows = u32(data, 6)
    records = u32(data, 14)
    out("check.records_after_rows", int(records == rows + ROW * count))
    at = records
    contiguous = 1
    for i in range(count):
        row = rows + ROW * i
        key = "row.%d" % i
        btype = img.u8(row + 33)
        out(key + ".name", text_field(img.raw(row, 32)))
        out(key + ".format", img.u8(row + 32))
        out(key + ".type", btype)
        out(key + ".dix", img.u16(row + 34))
        out(key + ".mb", img.u16(row + 36))
        position = struct.unpack_from("<i", data, row + 38)[0]
        out(key + ".record", position)
        out(key + ".nv", u32(data, row + 42))
        out(key + ".sch", u32(data, row + 46))
        out(key + ".schwords", u32(data, row + 50))
        out(key + ".ovbyte", img.u8(row + 54))
        out(key + ".ovmask", img.u8(row + 55))
        out(key + ".id", u32(data, row + 56))
        out(key + ".access", img.u8(row + 60))
        out(key + ".range", img.f32(row + 61))
        if records + position != at:
            contiguous = 0
        at += record(img, "rec.%d" % i, records + position, btype, version)
    out("check.records_contiguous", contiguous)
    inputs = u32(data, 34)
    out("check.inputs_after_records", int(inputs == at))
    n = img.u8(INFO + 72)
    for k in range(n):
        out("input.%d" % k, "%d,%d" % (img.u8(inputs + 3 * k), img.u16(inputs + 3 * k + 1)))
    curves = u32(data, 62)
    out("check.curves_after_inputs", int(curves == inputs + 3 * n))
    size = u32(data, 66)
    pos = 0
    while pos < size:
        points = img.u8(curves + pos)
        pairs = [(img.f32(curves + pos + 1 + 8 * j), img.f32(curves + pos + 5 + 8 * j)) for j in range(points)]
        out("curve.%d" % pos, " ".join("%g:%g" % p for p in pairs))
        pos += 1 + 8 * points
    out("check.curves_size", int(pos == size))
    end = curves + size
    out("sections", end)


def main():
    if len(sys.argv) == 2 and sys.argv[1] == "--channels":
        print_channels()
        return
    with open(sys.argv[1], "rb") as f:
        decode(f.read())


if __name__ == "__main__":
    main()
