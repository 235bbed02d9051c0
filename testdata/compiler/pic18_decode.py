#!/usr/bin/env python3
"""Decodes a PIC18 program image from its documented layout and prints one
"key value" line per field, so that a test can compare each field with the
device definition the image was built from. The field printers are those of
revod_decode.py, the image reader and command line those of image_decode.py.

usage: pic18_decode.py IMAGE          decode an image file
       pic18_decode.py --channels     print the channel maps as
                                      "kind model channel name port" lines
"""
import os
import struct
import sys

sys.dont_write_bytecode = True  # nothing is written next to the decoders
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from image_decode import Image, main, out  # noqa: E402
from revod_decode import (compact_display_settings, compact_info, compact_row, digital_input,  # noqa: E402
                          time_input, value_input)

MODELS = (19, 20, 22, 23, 24, 25, 30)

# ------------------------------------------------------------ channel maps
# (first channel, last channel, first port) runs per kind and model group.
AI_RUNS = {19: ((0, 0, 3), (6, 13, 11)), None: ((3, 12, 11),)}
AO_RUNS = {19: ((22, 22, 1), (24, 26, 2)), 23: ((32, 33, 1),), None: ((13, 16, 1),)}
DI_RUNS = {19: ((6, 13, 11),), 23: ((0, 15, 11),), None: ((3, 12, 11), (13, 24, 50))}
DO_RUNS = {19: ((17, 21, 31), (22, 22, 21), (24, 26, 22)), 23: ((16, 31, 31),),
           None: ((13, 16, 21), (17, 24, 31))}


def run_port(runs, model, c):
    for first, last, port in runs.get(model, runs[None]):
        if first <= c <= last:
            return port + c - first
    return 0


def port(kind, model, channel, name):
    c = channel
    if kind == "AI":
        if c == -1:
            return 3
        return (-c) & 0xFF if c < 0 else run_port(AI_RUNS, model, c)
    if kind in ("CI", "FI"):
        return 0 if c < 0 else run_port(AI_RUNS, model, c)
    if kind == "AO":
        return 0 if c < 0 else run_port(AO_RUNS, model, c)
    if kind == "DI":
        if c < 0:
            return (-c) & 0xFF
        if c >= 1000:
            return (run_port(DI_RUNS, model, c - 1000) + 20) & 0xFF
        return run_port(DI_RUNS, model, c - 100 if c >= 100 else c)
    if c >= 0:
        return run_port(DO_RUNS, model, c)
    if model in (22, 24, 25, 30):
        if c == -8 and name == "oF":
            return 13
        if c == -19:
            return 19
        return (50 - c) & 0xFF
    return (5 - c) & 0xFF


def print_channels():
    for kind in ("AI", "CI", "FI", "AO", "DI", "DO"):
        for model in MODELS:
            for channel in list(range(-25, 40)) + [100, 105, 113, 1003, 1006, 1013, 1024]:
                for name in (("x", "oF") if kind == "DO" and channel == -8 else ("x",)):
                    print(kind, model, channel, name, port(kind, model, channel, name))


# ------------------------------------------------------------ records
def state(img, key, at):
    out(key + ".state", img.u16(at))


def formula(img, key, at, version):
    n = img.u8(at)
    out(key + ".instructions", n)
    out(key + ".scratch", img.u8(at + 1))
    p = at + 2
    if version >= 19:
        state(img, key, at + 2)
        p = at + 4
    for i in range(n):
        op = img.u8(p)
        ikey = "%s.i%d" % (key, i)
        out(ikey + ".op", op)
        if version >= 28:
            count = img.u8(p + 1)
            out(ikey + ".count", count)
            o = p + 2
        else:
            count = 4 if version >= 25 else 3
            o = p + 1
        for k in range(count):
            kind = img.u8(o + 5 * k)
            okey = "%s.o%d" % (ikey, k)
            out(okey + ".kind", kind)
            if kind == 0:
                out(okey + ".value", img.f32(o + 5 * k + 1))
            else:
                out(okey + ".index", img.u8(o + 5 * k + 1))
        p = o + 5 * count
    return p - at


def text_record(img, key, at, version, model):
    value_input(img, key + ".v1", at)
    n = img.u8(at + 6)
    out(key + ".entries", n)
    t = max(n - 1, 0)
    width = 8
    p = at + 7
    if version >= 27:
        width = img.u8(at + 7)
        out(key + ".width", width)
        expected = 10 if model in (22, 24, 25) else 21 if model == 30 else 8
        out(key + ".width_ok", int(width == expected))
        p = at + 8
    for k in range(t):
        out("%s.threshold%d" % (key, k), img.f32(p))
        p += 4
    for k in range(n):
        out("%s.label%d" % (key, k), img.raw(p, width).decode("latin-1"))
        p += width
    if version <= 26:
        for k in range(n):
            out("%s.tail%d" % (key, k), img.raw(p, 2).decode("latin-1"))
            p += 2
    return p - at


def record(img, key, at, btype, version, model):
    """Decodes one block record; returns its length."""
    u8 = img.u8
    if btype == 1:  # AI
        out(key + ".kind", u8(at))
        out(key + ".port", u8(at + 1))
        out(key + ".low", img.f32(at + 2))
        out(key + ".high", img.f32(at + 6))
        out(key + ".filter", u8(at + 10))
        state(img, key, at + 11)
        value_input(img, key + ".v1", at + 13)
        out(key + ".curve", img.u16(at + 19))
        return 21
    if btype == 2:  # AO
        out(key + ".port", u8(at))
        out(key + ".source", u8(at + 1))
        out(key + ".low", img.f32(at + 2))
        out(key + ".high", img.f32(at + 6))
        out(key + ".option", u8(at + 10))
        return 11
    if btype == 3:  # DI
        out(key + ".port", u8(at))
        state(img, key, at + 1)
        out(key + ".option", u8(at + 3))
        return 4
    if btype == 4:  # DO
        out(key + ".port", u8(at))
        out(key + ".source", u8(at + 1))
        return 2
    if btype == 5:
        out(key + ".value", img.f32(at))
        return 4
    if btype == 6:
        out(key + ".value", u8(at))
        return 1
    if btype in (7, 31):
        return formula(img, key, at, version)
    if btype == 8:  # PID
        for name, off in (("v1", 0), ("v2", 6), ("v3", 12), ("v4", 18), ("v6", 24), ("v9", 33), ("v5", 46),
                          ("v7", 52)):
            value_input(img, key + "." + name, at + off)
        digital_input(img, key + ".d8", at + 58, at + 30)
        state(img, key, at + 31)
        digital_input(img, key + ".d10", at + 39, at + 41)
        out(key + ".mode", u8(at + 40))
        out(key + ".time", img.f32(at + 42))
        return 59
    if btype == 9:  # PWM
        value_input(img, key + ".v1", at)
        time_input(img, key + ".t2", at + 6)
        state(img, key, at + 12)
        out(key + ".option", u8(at + 14))
        return 15
    if btype == 10:
        value_input(img, key + ".v1", at)
        value_input(img, key + ".v2", at + 6)
        out(key + ".option", u8(at + 12))
        return 13
    if btype == 11:  # PUL
        digital_input(img, key + ".d1", at, at + 11)
        time_input(img, key + ".t2", at + 1)
        out(key + ".option1", u8(at + 7))
        out(key + ".option2", u8(at + 8))
        state(img, key, at + 9)
        return 12
    if btype in (12, 27):  # CTR, WV
        out(key + ".first", u8(at))
        out(key + ".option1", u8(at + 1))
        out(key + ".second", u8(at + 2))
        out(key + ".option2", u8(at + 3))
        state(img, key, at + 4)
        return 6
    if btype in (13, 24, 32):
        out(key + ".value", u8(at))
        return 1
    if btype in (14, 15):  # RAV, RDV
        out(key + ".remote", img.raw(at, 4))
        out(key + ".zero", u8(at + 4))
        time_input(img, key + ".t1", at + 5)
        value_input(img, key + ".v2", at + 11)
        state(img, key, at + 17)
        return 19
    if btype == 16:
        out(key + ".first", img.f32(at))
        out(key + ".second", img.f32(at + 4))
        return 8
    if btype == 17:
        value_input(img, key + ".v1", at)
        value_input(img, key + ".v2", at + 6)
        out(key + ".selector", u8(at + 12))
        out(key + ".option", u8(at + 13))
        return 14
    if btype == 18:
        digital_input(img, key + ".d1", at, at + 4)
        digital_input(img, key + ".d2", at + 1, at + 5)
        out(key + ".selector", u8(at + 2))
        out(key + ".option1", u8(at + 3))
        out(key + ".option2", u8(at + 6))
        return 7
    if btype == 19:  # TST
        value_input(img, key + ".v1", at)
        value_input(img, key + ".v2", at + 6)
        value_input(img, key + ".v3", at + 12)
        time_input(img, key + ".t5", at + 18)
        digital_input(img, key + ".d6", at + 34, at + 24)
        state(img, key, at + 25)
        out(key + ".option", u8(at + 27))
        value_input(img, key + ".v4", at + 28)
        return 35
    if btype in (20, 21):
        digital_input(img, key + ".d1", at, at + 3)
        digital_input(img, key + ".d2", at + 1, at + 4)
        out(key + ".option", u8(at + 2))
        return 5
    if btype == 22:  # DLY
        digital_input(img, key + ".d1", at, at + 15)
        time_input(img, key + ".t2", at + 1)
        time_input(img, key + ".t3", at + 7)
        state(img, key, at + 13)
        out(key + ".option", u8(at + 16))
        return 17
    if btype == 23:  # TBL
        k = u8(at + 1)
        out(key + ".source", u8(at))
        out(key + ".points", k)
        for i in range(k):
            out("%s.p%d" % (key, i), "%r,%r" % (img.f32(at + 2 + 8 * i), img.f32(at + 6 + 8 * i)))
        return 2 + 8 * k
    if btype == 25:  # CLK
        e = u8(at)
        out(key + ".entries", e)
        for i in range(e):
            out("%s.e%d.days" % (key, i), u8(at + 1 + 13 * i))
            out("%s.e%d.slots" % (key, i), img.raw(at + 2 + 13 * i, 12))
        return 1 + 13 * e
    if btype == 26:  # SNP
        m = u8(at + 8)
        out(key + ".trigger", u8(at))
        out(key + ".option", u8(at + 1))
        out(key + ".count", img.u16(at + 2))
        out(key + ".area", img.u16(at + 4))
        state(img, key, at + 6)
        out(key + ".names", m)
        for i in range(m):
            out("%s.n%d" % (key, i), u8(at + 9 + i))
        return 9 + m
    if btype == 29:
        return text_record(img, key, at, version, model)
    if btype == 30:  # SCAN
        value_input(img, key + ".v1", at)
        value_input(img, key + ".v2", at + 6)
        value_input(img, key + ".v3", at + 12)
        k = u8(at + 18)
        out(key + ".entries", k)
        state(img, key, at + 19)
        for i in range(k):
            out("%s.e%d" % (key, i), img.raw(at + 21 + 4 * i, 4))
        return 21 + 4 * k
    if btype == 33:  # SCH
        for d in range(7):
            out("%s.first%d" % (key, d), img.u16(at + 2 * d))
            out("%s.second%d" % (key, d), img.u16(at + 14 + 2 * d))
        return 28
    if btype == 34:  # CI
        out(key + ".port", u8(at))
        out(key + ".scale", img.f32(at + 1))
        out(key + ".reset", u8(at + 5))
        out(key + ".option", u8(at + 6))
        state(img, key, at + 7)
        return 9
    if btype == 35:  # FI
        out(key + ".port", u8(at))
        out(key + ".scale", img.f32(at + 1))
        return 5
    if btype in (36, 37):  # WAV, WDV
        value_input(img, key + ".v1", at)
        value_input(img, key + ".v2", at + 6)
        value_input(img, key + ".v3", at + 12)
        time_input(img, key + ".t4", at + 18)
        out(key + ".kind", u8(at + 24))
        out(key + ".address", u8(at + 25))
        out(key + ".target", img.u16(at + 26))
        state(img, key, at + 28)
        return 30
    if btype in (39, 40):
        value_input(img, key + ".v1", at)
        return 6
    return 0


def label_widths(model):
    if model == 19:
        return 8, 4
    if model in (22, 24, 25):
        return 10, 6
    return 16, 16


def decode(data):
    img = Image(data)
    for name, at, width in (("zero", 0, 2), ("info", 2, 2), ("blocks", 4, 2), ("rowsize", 6, 1), ("code", 7, 2),
                            ("dsphdr", 9, 2), ("dsptable", 11, 2), ("dsprow", 13, 1), ("ff", 14, 1),
                            ("inputs", 15, 2), ("inputrow", 17, 1), ("rounded", 18, 2), ("snapshot", 20, 2),
                            ("model", 22, 1), ("image", 23, 1), ("version", 24, 1), ("curves", 25, 2),
                            ("curvesize", 27, 2)):
        out("header." + name, img.u8(at) if width == 1 else img.u16(at))
    model = img.u8(22)
    version = img.u8(24)
    info = img.u16(2)
    count = compact_info(img, info)
    out("info.scratch", img.u16(info + 51))
    out("info.password", img.raw(info + 53, 8))
    out("info.inputs", img.u8(info + 61))
    out("info.override", img.u16(info + 62))
    out("info.overridebytes", img.u8(info + 64))

    table = img.u16(4)
    code = img.u16(7)
    out("check.code_after_table", int(table == 94 and code == table + 16 * count))
    at = code
    contiguous = 1
    for i in range(count):
        row = table + 16 * i
        btype = img.u8(row + 1)
        key = "block.%d" % i
        compact_row(img, key, row)
        out(key + ".obyte", img.u8(row + 9))
        out(key + ".omask", img.u8(row + 10))
        out(key + ".id", struct.unpack_from("<I", data, row + 11)[0])
        out(key + ".access", img.u8(row + 15))
        if code + img.u16(row + 5) != at:
            contiguous = 0
        at += record(img, "rec.%d" % i, code + img.u16(row + 5), btype, version, model)
    out("check.records_contiguous", contiguous)
    dsp = img.u16(9)
    out("check.display_after_records", int(dsp == at))
    rows = compact_display_settings(img, dsp)
    out("display.option", img.u8(dsp + 9))
    header_size = 10
    if version >= 28:
        header_size = 12
        out("display.labelwidth", img.u8(dsp + 10))
        out("display.unitswidth", img.u8(dsp + 11))
    dtable = img.u16(11)
    out("check.table_after_header", int(dtable == dsp + header_size))
    size = img.u8(13)
    for k in range(rows):
        row = dtable + size * k
        key = "display.%d" % k
        out(key + ".block", img.u8(row))
        if version >= 28:
            lw, uw = label_widths(model)
            out(key + ".flags", img.u8(row + 1))
            out(key + ".min", img.f32(row + 2))
            out(key + ".max", img.f32(row + 6))
            out(key + ".label", img.raw(row + 10, lw).decode("latin-1"))
            out(key + ".units", img.raw(row + 10 + lw, uw).decode("latin-1"))
            out(key + ".end", img.u8(row + 10 + lw + uw))
            out("check.rowsize", int(size == lw + uw + 11))
            continue
        if version >= 26:
            lw, uw = 16, 16
        elif model in (22, 24, 25):
            lw, uw = 10, 6
        else:
            lw, uw = 8, 4
        out("check.rowsize", int(size == lw + uw + 10))
        out(key + ".label", img.raw(row + 1, lw).decode("latin-1"))
        out(key + ".flags", img.u8(row + 1 + lw))
        out(key + ".units", img.raw(row + 2 + lw, uw).decode("latin-1"))
        out(key + ".min", img.f32(row + 2 + lw + uw))
        out(key + ".max", img.f32(row + 6 + lw + uw))
    inputs = img.u16(15)
    out("check.inputs_after_display", int(inputs == dtable + size * rows))
    n = img.u8(info + 61)
    for k in range(n):
        out("input.%d" % k, "%d,%d" % (img.u8(inputs + 2 * k), img.u8(inputs + 2 * k + 1)))
    curves = img.u16(25)
    out("check.curves_after_inputs", int(curves == inputs + 2 * n))
    p = curves
    k = 0
    while p < curves + img.u16(27):
        points = img.u8(p)
        out("curve.%d.at" % k, p - curves)
        out("curve.%d.points" % k, ";".join("%g %g" % (img.f32(p + 1 + 8 * j), img.f32(p + 5 + 8 * j))
                                             for j in range(points)))
        p += 1 + 8 * points
        k += 1
    size = curves + img.u16(27)
    out("size", size)
    out("check.rounded", int(img.u16(18) == (size + 127) // 128 * 128))


if __name__ == "__main__":
    main(decode, print_channels)
