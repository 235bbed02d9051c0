#!/usr/bin/env python3
"""Decodes an ESP32-family (Kelvar) program image from its documented layout
and prints one "key value" line per field, so that a test can compare each
field with the device definition the image was built from.

usage: kelvar_decode.py IMAGE          decode an image file
       kelvar_decode.py --channels     print the channel maps as
                                       "kind model channel port" lines
"""
import os
import struct
import sys

sys.dont_write_bytecode = True  # nothing is written next to the decoders
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from image_decode import Image, info_head, main, out, text_field  # noqa: E402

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
        for i in range(m):
            e = at + 27 + 4 * i
            out("%s.%d" % (key, i), "%d,%d,%d" % (img.u8(e), img.u8(e + 1), img.u16(e + 2)))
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
    info_head(img, INFO)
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
    end = sections(img, end, version, u32(data, 50))
    out("sections", end)


def triple(data, word, swapped=False):
    """A header triple as (offset, bytes, count); swapped triples store
    {offset, count, bytes}."""
    offset, a, b = struct.unpack_from("<III", data, word)
    return (offset, b, a) if swapped else (offset, a, b)


class Walk:
    """Follows the sections in their documented order: each must start
    where the previous one ended and end where its declared size says."""

    def __init__(self, at):
        self.at = at
        self.ok = 1

    def table(self, data, word, swapped=False):
        offset, size, count = triple(data, word, swapped)
        if offset != self.at:
            out("check.misplaced.%d" % word, "%d!=%d" % (offset, self.at))
            self.ok = 0
        self.at = offset + size
        return offset, size, count


def s(img, at, n):
    return text_field(img.raw(at, n))


def sections(img, at, version, model):
    data = img.data
    walk = Walk(at)
    for name, word in (("mb1", 70), ("mb2", 94)):
        offset, size, count = walk.table(data, word)
        for i in range(count):
            r = offset + 52 * i
            out("%s.row.%d" % (name, i), "%d,%s,%d,%d,%d,%d,%d" % (
                u32(data, r), s(img, r + 4, 32), u32(data, r + 36), u32(data, r + 40), img.u16(r + 44),
                img.u16(r + 46), u32(data, r + 48)))
        out(name + ".rows", count)
        offset, size, count = walk.table(data, word + 12)
        for i in range(count):
            g = offset + 6 * i
            out("%s.group.%d" % (name, i), "%d,%d,%d" % (img.u16(g), img.u16(g + 2), img.u16(g + 4)))
        out(name + ".groups", count)
    for name, word in (("np1", 118), ("np2", 142)):
        offset, size, count = walk.table(data, word)
        out(name + ".entries", count)
        for i in range(count):
            rel, nbytes = struct.unpack_from("<II", data, offset + 8 * i)
            e = offset + rel
            paths = (nbytes - 44) // 196
            out("%s.entry.%d" % (name, i), "%s,%d,%d,%d,%d" % (
                s(img, e, 32), u32(data, e + 32), u32(data, e + 36), u32(data, e + 40), paths))
            for k in range(paths):
                p = e + 44 + 196 * k
                n = u32(data, p)
                names = [s(img, p + 4 + 48 * j, 48) for j in range(min(n, 4))]
                out("%s.entry.%d.path.%d" % (name, i, k), ".".join(names))
        offset, size, count = walk.table(data, word + 12)
        for i in range(count):
            g = offset + 6 * i
            out("%s.group.%d" % (name, i), "%d,%d,%d" % (img.u16(g), img.u16(g + 2), img.u16(g + 4)))
    for name, word in (("wl1", 166), ("wl2", 178)):
        offset, size, count = walk.table(data, word, True)
        out(name + ".count", count)
        for i in range(count):
            out("%s.%d" % (name, i), s(img, offset + 64 * i, 64))
    offset, size, count = walk.table(data, 190, True)
    out("mqtt.runs", count)
    for i in range(count):
        r = offset + 12 * i
        out("mqtt.run.%d" % i, "%d,%d,%d" % struct.unpack_from("<iII", data, r))
    walk.table(data, 202)
    offset, size, count = walk.table(data, 214, True)
    out("mqtt.subs", count)
    for i in range(count):
        r = offset + 108 * i
        out("mqtt.sub.%d" % i, "%s,%s,%d,%d,%d" % (
            s(img, r, 64), s(img, r + 64, 32), u32(data, r + 96), struct.unpack_from("<i", data, r + 100)[0],
            u32(data, r + 104)))
    for name, word, l3 in (("pr", 226, "read"), ("pm", 274, "modbus")):
        offset, size, count = walk.table(data, word)
        for i in range(count):
            r = offset + 10 * i
            out("%s.l1.%d" % (name, i), "%d,%d,%d" % (img.u16(r), u32(data, r + 2), u32(data, r + 6)))
        offset, size, count = walk.table(data, word + 12)
        for i in range(count):
            r = offset + 12 * i
            out("%s.l2.%d" % (name, i), "%d,%d,%d" % (u32(data, r), u32(data, r + 4), u32(data, r + 8)))
        offset, size, count = walk.table(data, word + 24)
        out(name + ".items", count)
        row = 9 if l3 == "read" else 8
        if count and size != row * count:
            out("check.%s.l3size" % name, size)
            walk.ok = 0
        for i in range(count):
            r = offset + row * i
            if l3 == "read":
                out("pr.l3.%d" % i, "%d,%d,%d" % (img.u8(r), u32(data, r + 1), u32(data, r + 5)))
            else:
                out("pm.l3.%d" % i, "%d,%d" % (u32(data, r), u32(data, r + 4)))
    offset, size = struct.unpack_from("<II", data, 310)
    if offset != walk.at:
        out("check.misplaced.310", "%d!=%d" % (offset, walk.at))
        walk.ok = 0
    walk.at = offset + size
    if size:
        out("net.controller", s(img, offset, 48))
        out("net.comm", s(img, offset + 48, 48))
    offset, size, count = walk.table(data, 318)
    out("net.devices", count)
    for i in range(count):
        r = offset + 76 * i
        out("net.dev.%d" % i, "%d,%s,%d,%d,%d,%d,%d" % (
            struct.unpack_from("<Q", data, r)[0], s(img, r + 8, 48), u32(data, r + 56), u32(data, r + 60),
            u32(data, r + 64), u32(data, r + 68), u32(data, r + 72)))
    offset, size, count = walk.table(data, 330)
    out("net.blocks", count)
    row = 93 if version >= 27 else 91
    if count and size != row * count:
        out("check.net.blocksize", size)
        walk.ok = 0
    for i in range(count):
        r = offset + row * i
        fields = "%d,%s,%d,%s,%d,%d,%g,%g,%d,%d" % (
            img.u8(r), s(img, r + 1, 16), u32(data, r + 17), s(img, r + 21, 50), struct.unpack_from("<h", data, r + 71)[0],
            u32(data, r + 73), img.f32(r + 77), img.f32(r + 81), img.u16(r + 85), u32(data, r + 87))
        if row == 93:
            fields += ",%d" % img.u16(r + 91)
        out("net.blk.%d" % i, fields)
    offset, size, count = walk.table(data, 262)
    out("iv.count", count)
    for i in range(count):
        out("iv.%d" % i, "%d,%d" % (img.u16(offset + 4 * i), img.u16(offset + 4 * i + 2)))
    broker_offset, row_size, brokers = struct.unpack_from("<III", data, 342)
    if broker_offset:
        if broker_offset != walk.at or row_size != 196:
            out("check.misplaced.342", "%d!=%d" % (broker_offset, walk.at))
            walk.ok = 0
        walk.at = broker_offset + 196 * brokers
        out("mqtt.brokers", brokers)
        for i in range(brokers):
            r = broker_offset + 196 * i
            out("mqtt.broker.%d" % i, "%s,%s,%s,%d" % (s(img, r, 64), s(img, r + 64, 64), s(img, r + 128, 64),
                                                      u32(data, r + 192)))
        offset, size, count = walk.table(data, 354, True)
        out("mqtt.pubdevs", count)
        for i in range(count):
            r = offset + 188 * i
            out("mqtt.pubdev.%d" % i, "%d,%s,%s,%s,%s,%s,%d,%d" % (
                struct.unpack_from("<i", data, r)[0], s(img, r + 4, 64), s(img, r + 68, 32), s(img, r + 100, 16),
                s(img, r + 116, 32), s(img, r + 148, 32), u32(data, r + 180), u32(data, r + 184)))
        offset, size, count = walk.table(data, 366, True)
        out("mqtt.pubpts", count)
        for i in range(count):
            r = offset + 24 * i
            out("mqtt.pubpt.%d" % i, "%s,%d,%g" % (s(img, r, 16), u32(data, r + 16), img.f32(r + 20)))
    else:
        out("mqtt.brokers", "none")
    section = u32(data, 18)
    if section != walk.at:
        out("check.misplaced.18", "%d!=%d" % (section, walk.at))
        walk.ok = 0
    h = section
    out("opt.blank", img.u16(h))
    out("opt.rows", img.u8(h + 2))
    out("opt.backlight", img.u16(h + 4))
    out("opt.rotate", img.u16(h + 6))
    out("opt.return", img.u16(h + 8))
    out("opt.option", img.u8(h + 10))
    out("opt.display", img.u16(h + 12))
    out("opt.brightness", img.u16(h + 14))
    walk.at = h + 16
    if model == 31:
        offset, size, count = walk.table(data, 378)
        out("disp.items", count)
        for i in range(count):
            r = offset + 48 * i
            out("disp.item.%d" % i, "%d,%d,%d,%d,%d,%s,%d" % (
                u32(data, r), img.u16(r + 4), img.u16(r + 6), img.u16(r + 8), img.u16(r + 10), s(img, r + 12, 32),
                img.u8(r + 44)))
        offset, size, count = walk.table(data, 390)
        out("disp.params", count)
        row = 116 if version >= 33 else 112
        if count and size != row * count:
            out("check.disp.paramsize", size)
            walk.ok = 0
        for i in range(count):
            r = offset + row * i
            fields = "%d,%d,%s,%s,%d,%g,%g,%d,%d,%d,%d,%d,%d,%g,%g" % (
                u32(data, r), u32(data, r + 4), s(img, r + 8, 32), s(img, r + 40, 32), u32(data, r + 72),
                img.f32(r + 76), img.f32(r + 80), struct.unpack_from("<h", data, r + 84)[0], img.u8(r + 86),
                struct.unpack_from("<h", data, r + 88)[0], u32(data, r + 92), u32(data, r + 96), u32(data, r + 100),
                img.f32(r + 104), img.f32(r + 108))
            if row == 116:
                fields += ",%d" % u32(data, r + 112)
            out("disp.param.%d" % i, fields)
        offset, size, count = walk.table(data, 402)
        out("disp.lists", count)
        for i in range(count):
            r = offset + 12 * i
            out("disp.list.%d" % i, "%d,%d,%d,%d" % (u32(data, r), struct.unpack_from("<h", data, r + 4)[0],
                                                   img.u16(r + 6), img.u16(r + 8)))
        offset, size, count = walk.table(data, 414)
        out("disp.entries", count)
        if size != 8 * count:
            walk.ok = 0
        for i in range(count):
            r = offset + 8 * i
            out("disp.entry.%d" % i, "%g,%d" % (img.f32(r), struct.unpack_from("<i", data, r + 4)[0]))
    else:
        rows = u32(data, 22)
        if rows != walk.at or u32(data, 26) != 27:
            out("check.misplaced.22", "%d!=%d" % (rows, walk.at))
            walk.ok = 0
        for i in range(img.u8(h + 2)):
            r = rows + 27 * i
            out("opt.row.%d" % i, "%d,%s,%d,%s,%g,%g" % (
                struct.unpack_from("<h", data, r)[0], s(img, r + 2, 10), img.u8(r + 12), s(img, r + 13, 6),
                img.f32(r + 19), img.f32(r + 23)))
        walk.at = rows + 27 * img.u8(h + 2)
    out("check.sections_in_order", walk.ok)
    return walk.at


if __name__ == "__main__":
    main(decode, print_channels)
