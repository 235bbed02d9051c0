#!/usr/bin/env python3
"""Decodes a Revod program image from its documented layout and prints one
"key value" line per field, so that a test can compare each field with the
device definition the image was built from.

usage: revod_decode.py IMAGE          decode an image file
       revod_decode.py --channels     print the channel maps as
                                      "kind model channel port" lines
"""
import functools
import os
import sys

sys.dont_write_bytecode = True  # nothing is written next to the decoders
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from image_decode import Image, info_head, main, out  # noqa: E402

# ------------------------------------------------------------ channel maps
# The maps as the device tables write them: "a:p" one channel, "a:p … b:q" a
# run with the port rising by one per channel.
AI_MAP = (
    ((8, 12), "0:3, 2:17, 3:16, 4:15, 5:14, 6:13, 7:12, 8:11, 20:18"),
    ((9, 10), "5:11 … 12:18"),
    ((13,), "5:19 … 12:26; 18:11 … 25:18; 28:27 … 35:34; 40:35 … 47:42"),
    ((15,), "0:11 … 7:18; 13:3"),
    ((16,), "0:11 … 9:20"),
    ((17, 19), "0:3; 6:11 … 13:18"),
    ((18,), "2:11 … 14:23"),
    (None, "0:3, 2:2, 3:1, 4:1"),
)
AO_MAP = (
    ((8,), "12:3, 13:4"),
    ((9,), "13:11 … 20:18"),
    ((12,), "12:11 … 18:17"),
    ((15,), "9:4, 11:3"),
    ((16, 20), "13:1 … 16:4"),
    ((17,), "22:3, 24:4"),
    ((18,), "32:11 … 35:14"),
    ((19,), "22:1, 24:2, 25:3, 26:4"),
    (None, "2:1, 3:2, 8:3, 9:4"),
)
DI_MAP = (
    ((3, 5), "4:11"),
    ((8, 12, 13, 15, 16, 18), "AI"),
    ((9, 10), "5:11 … 12:18; 13:50 … 25:62"),
    ((17, 19), "6:11 … 13:18"),
    (None, "2:12, 3:11, 4:1"),
)
DO_MAP = (
    ((3,), "2:21, 3:22, 9:3, 10:2, 11:1"),
    ((4, 5), "2:4, 3:5, 9:3, 10:2, 11:1"),
    ((8,), "12:23, 13:24, 14:31 … 18:35"),
    ((9,), "13:51 … 20:58"),
    ((10,), "13:31 … 25:43"),
    ((12,), "12:51 … 18:57"),
    ((15,), "9:24, 11:23, 19:31 … 23:35"),
    ((16,), "13:21 … 16:24, 17:31 … 24:38"),
    ((17,), "17:31 … 21:35, 22:23, 24:24"),
    ((18,), "19:31 … 26:38, 28:39, 30:40, 32:51 … 35:54"),
    ((19,), "17:31 … 21:35, 22:21, 24:22, 25:23, 26:24"),
    (None, "8:23, 9:24, 10:31 … 14:35"),
)


def parse_pairs(text):
    pairs = {}
    for part in text.replace(";", ",").split(","):
        part = part.strip()
        if "…" in part:
            first, last = [p.strip() for p in part.split("…")]
            a, p = map(int, first.split(":"))
            b, q = map(int, last.split(":"))
            assert q - p == b - a, part
            for k in range(b - a + 1):
                pairs[a + k] = p + k
        else:
            a, p = map(int, part.split(":"))
            pairs[a] = p
    return pairs


@functools.lru_cache(maxsize=None)
def table_of(table, model):
    for models, text in table:
        if models is None or model in models:
            if text == "AI":
                return table_of(AI_MAP, model)
            return parse_pairs(text)
    raise AssertionError


def port(kind, model, channel):
    if kind == "AI":
        if channel == -1:
            return 3
        if channel < 0:
            return -channel & 0xFF
        return table_of(AI_MAP, model).get(channel, 0)
    if kind == "AO":
        return 0 if channel < 0 else table_of(AO_MAP, model).get(channel, 0)
    if kind == "DI":
        if channel < 0:
            return -channel & 0xFF
        if channel >= 1000:
            return (table_of(DI_MAP, model).get(channel - 1000, 0) + 20) & 0xFF
        if channel >= 100:
            return table_of(DI_MAP, model).get(channel - 100, 0)
        return table_of(DI_MAP, model).get(channel, 0)
    if channel < 0:
        return (5 - channel) & 0xFF
    return table_of(DO_MAP, model).get(channel, 0)


def print_channels():
    channels = list(range(-6, 64)) + list(range(95, 164)) + list(range(995, 1064))
    for kind in ("AI", "AO", "DI", "DO"):
        for model in range(32):
            for channel in channels:
                print(kind, model, channel, port(kind, model, channel))


# ------------------------------------------------------------ image
SEVEN_SEGMENT = bytes.fromhex(" ".join([
    "FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF",
    "FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF",
    "FF CF DF FF FF FF FF DF CF F9 FF FF BF 7F EF CF",
    "C0 F9 64 70 59 52 42 F8 40 50 CF CF 5E 77 7C FF",
    "FF 48 40 C6 C0 46 4E 42 49 F9 E0 4A C7 C8 C8 C0",
    "4C C0 48 52 F8 C1 C1 C1 49 59 64 C6 5B F0 DC F7",
    "DF 60 43 67 61 44 4E 50 4B FB E1 4F CF 6B 6B 63",
    "4C 58 6F 52 47 E3 E3 E3 49 51 6D 4F CF 79 7F FF",
]))
assert len(SEVEN_SEGMENT) == 128


# The parts of the image the PIC18 images lay out as the Revod ones do.
def compact_info(img, info):
    """The info section up to the counts; returns the block count."""
    info_head(img, info)
    count = img.u8(info + 48)
    out("info.blocks", count)
    out("info.digitalbytes", img.u8(info + 49))
    out("info.analogwords", img.u8(info + 50))
    return count


def compact_row(img, key, row):
    """A block row's first 9 bytes."""
    out(key + ".format", img.u8(row))
    out(key + ".type", img.u8(row + 1))
    out(key + ".dix", img.u8(row + 2))
    out(key + ".mb", img.u16(row + 3))
    out(key + ".offset", img.u16(row + 5))
    out(key + ".nv", img.u16(row + 7))


def compact_display_settings(img, dsp):
    """The display header's settings; returns the row count."""
    out("display.blank", img.u16(dsp))
    rows = img.u8(dsp + 2)
    out("display.rows", rows)
    out("display.backlight", img.u16(dsp + 3))
    out("display.rotate", img.u16(dsp + 5))
    out("display.return", img.u16(dsp + 7))
    return rows


def value_input(img, key, at):
    out(key + ".const", img.f32(at))
    out(key + ".ref", img.u8(at + 4))
    out(key + ".block", img.u8(at + 5))


def time_input(img, key, at):
    out(key + ".seconds", img.f32(at))
    out(key + ".code", img.u8(at + 4))
    out(key + ".block", img.u8(at + 5))


def digital_input(img, key, ref_at, state_at):
    out(key + ".block", img.u8(ref_at))
    out(key + ".state", img.u8(state_at))


def label(img, key, at, text_labels):
    raw = img.raw(at, 8)
    if text_labels:
        out(key, raw.decode("latin-1").rstrip(" "))
    else:
        out(key + ".segments", raw)


def remote_point(img, key, at, version):
    out(key, img.raw(at, 5))


def record(img, key, at, btype, version, text_labels):
    """Decodes one block record; returns its length."""
    if btype == 1:  # AI
        out(key + ".kind", img.u8(at))
        out(key + ".port", img.u8(at + 1))
        out(key + ".lo", img.f32(at + 2))
        out(key + ".hi", img.f32(at + 6))
        out(key + ".filter", img.u8(at + 10))
        out(key + ".data", img.u8(at + 11))
        return 12
    if btype == 2:  # AO
        out(key + ".port", img.u8(at))
        out(key + ".source", img.u8(at + 1))
        out(key + ".lo", img.f32(at + 2))
        out(key + ".hi", img.f32(at + 6))
        out(key + ".option", img.u8(at + 10))
        return 11
    if btype == 3:  # DI
        out(key + ".port", img.u8(at))
        out(key + ".data", img.u8(at + 1))
        out(key + ".option", img.u8(at + 2))
        return 3
    if btype == 4:  # DO
        out(key + ".port", img.u8(at))
        out(key + ".source", img.u8(at + 1))
        return 2
    if btype == 5:  # AV
        out(key + ".initial", img.f32(at))
        return 4
    if btype == 6:  # DV
        out(key + ".initial", img.u8(at))
        return 1
    if btype in (7, 31):  # FX, FXD
        n = img.u8(at)
        out(key + ".n", n)
        out(key + ".scratch", img.u8(at + 1))
        for i in range(n):
            row = at + 2 + 16 * i
            out(key + ".%d.op" % i, img.u8(row))
            for k, name in enumerate("dab"):
                o = row + 1 + 5 * k
                kind = img.u8(o)
                out(key + ".%d.%s.kind" % (i, name), kind)
                if kind == 0:
                    out(key + ".%d.%s.value" % (i, name), img.f32(o + 1))
                else:
                    out(key + ".%d.%s.value" % (i, name), img.u8(o + 1))
        return 2 + 16 * n
    if btype == 8:  # PID
        for name, o in (("v1", 0), ("v2", 6), ("v3", 12), ("v4", 18), ("v6", 24), ("v8", 32), ("v5", 45),
                        ("v7", 51)):
            value_input(img, key + "." + name, at + o)
        digital_input(img, key + ".d1", at + 57, at + 30)
        digital_input(img, key + ".d2", at + 38, at + 40)
        out(key + ".data", img.u8(at + 31))
        out(key + ".mode", img.u8(at + 39))
        out(key + ".time", img.f32(at + 41))
        return 58
    if btype == 9:  # PWM
        value_input(img, key + ".v", at)
        time_input(img, key + ".t", at + 6)
        out(key + ".data", img.u8(at + 12))
        out(key + ".option", img.u8(at + 13))
        return 14
    if btype == 10:  # LVD
        value_input(img, key + ".v1", at)
        value_input(img, key + ".v2", at + 6)
        out(key + ".option", img.u8(at + 12))
        return 13
    if btype == 11:  # PUL
        digital_input(img, key + ".d", at, at + 10)
        time_input(img, key + ".t", at + 1)
        out(key + ".option1", img.u8(at + 7))
        out(key + ".option2", img.u8(at + 8))
        out(key + ".data", img.u8(at + 9))
        return 11
    if btype in (12, 27):  # CTR, WV
        out(key + ".source1", img.u8(at))
        out(key + ".option1", img.u8(at + 1))
        out(key + ".source2", img.u8(at + 2))
        out(key + ".option2", img.u8(at + 3))
        out(key + ".data", img.u8(at + 4))
        return 5
    if btype == 13:  # SYS
        out(key + ".selector", img.u8(at))
        return 1
    if btype in (14, 15):  # RAV, RDV
        remote_point(img, key + ".p", at, version)
        time_input(img, key + ".t", at + 5)
        value_input(img, key + ".v", at + 11)
        out(key + ".data", img.u8(at + 17))
        return 18
    if btype == 16:  # PIR
        out(key + ".p1", img.f32(at))
        out(key + ".p2", img.f32(at + 4))
        return 8
    if btype == 17:  # SEL
        value_input(img, key + ".v1", at)
        value_input(img, key + ".v2", at + 6)
        out(key + ".selector", img.u8(at + 12))
        out(key + ".option", img.u8(at + 13))
        return 14
    if btype == 18:  # SELD
        digital_input(img, key + ".d1", at, at + 4)
        digital_input(img, key + ".d2", at + 1, at + 5)
        out(key + ".selector", img.u8(at + 2))
        out(key + ".option1", img.u8(at + 3))
        out(key + ".option2", img.u8(at + 6))
        return 7
    if btype == 19:  # TST
        value_input(img, key + ".v1", at)
        value_input(img, key + ".v2", at + 6)
        value_input(img, key + ".v3", at + 12)
        time_input(img, key + ".t", at + 18)
        digital_input(img, key + ".d", at + 33, at + 24)
        out(key + ".data", img.u8(at + 25))
        out(key + ".option", img.u8(at + 26))
        value_input(img, key + ".v4", at + 27)
        return 34
    if btype in (20, 21):  # AND, OR
        digital_input(img, key + ".d1", at, at + 3)
        digital_input(img, key + ".d2", at + 1, at + 4)
        out(key + ".option", img.u8(at + 2))
        return 5
    if btype == 22:  # DLY
        digital_input(img, key + ".d", at, at + 14)
        time_input(img, key + ".t1", at + 1)
        time_input(img, key + ".t2", at + 7)
        out(key + ".data", img.u8(at + 13))
        out(key + ".option", img.u8(at + 15))
        return 16
    if btype == 23:  # TBL
        n = img.u8(at + 1)
        out(key + ".input", img.u8(at))
        out(key + ".n", n)
        for i in range(n):
            out(key + ".%d.x" % i, img.f32(at + 2 + 8 * i))
            out(key + ".%d.y" % i, img.f32(at + 6 + 8 * i))
        return 2 + 8 * n
    if btype == 24:  # DSP
        out(key + ".source", img.u8(at))
        return 1
    if btype == 25:  # CLK
        n = img.u8(at)
        out(key + ".n", n)
        for i in range(n):
            day = at + 1 + 13 * i
            flags = img.u8(day)
            days = [(flags >> (d + 1)) & 1 for d in range(6)] + [flags & 1]
            out(key + ".%d.days" % i, "".join(map(str, days)))
            slots = img.raw(day + 1, 12)
            on = [8 * k + j for k in range(12) for j in range(8) if slots[k] >> j & 1]
            out(key + ".%d.slots" % i, ",".join(map(str, on)))
        return 1 + 13 * n
    if btype == 26:  # SNP
        n = img.u8(at + 7)
        out(key + ".trigger", img.u8(at))
        out(key + ".option", img.u8(at + 1))
        out(key + ".samples", img.u16(at + 2))
        out(key + ".second", img.u16(at + 4))
        out(key + ".data", img.u8(at + 6))
        out(key + ".n", n)
        for i in range(n):
            out(key + ".%d" % i, img.u8(at + 8 + i))
        return 8 + n
    if btype == 29:  # TXT
        value_input(img, key + ".v", at)
        n = img.u8(at + 6)
        out(key + ".n", n)
        if n == 0:
            return 7
        p = at + 7
        for k in range(n - 1):
            out(key + ".threshold%d" % k, img.f32(p))
            p += 4
        for k in range(n):
            label(img, key + ".label%d" % k, p, text_labels)
            p += 8
        return 7 + 12 * n - 4
    if btype == 30:  # SCAN
        if version <= 10:
            out(key + ".input", img.u8(at))
            out(key + ".zero", img.u8(at + 1))
            out(key + ".data", img.u8(at + 2))
            return 3
        value_input(img, key + ".v1", at)
        value_input(img, key + ".v2", at + 6)
        value_input(img, key + ".v3", at + 12)
        n = img.u8(at + 18)
        out(key + ".n", n)
        out(key + ".data", img.u8(at + 19))
        for i in range(n):
            e = at + 20 + 4 * i
            out(key + ".%d" % i, "%d,%d,%d" % (img.u8(e), img.u8(e + 1), img.u16(e + 2)))
        return 20 + 4 * n
    if btype == 32:  # RTC
        out(key + ".setting", img.u8(at))
        return 1
    if btype == 33:  # SCH
        out(key + ".reserved", img.raw(at, 58))
        return 58
    return 0  # 28 WFV, 34-41: no record


def decode(data):
    img = Image(data)
    model = img.u8(22)
    version = img.u8(23)
    text_labels = model in (8, 12, 15, 17, 18, 19)
    for name, at, width in (("zero", 0, 2), ("info", 2, 2), ("blocks", 4, 2), ("rowsize", 6, 1), ("code", 7, 2),
                            ("dsphdr", 9, 2), ("dsptable", 11, 2), ("dsprow", 13, 1), ("ff", 14, 1),
                            ("inputs", 15, 2), ("inputrow", 17, 1), ("rounded", 18, 2), ("second", 20, 2),
                            ("model", 22, 1), ("version", 23, 1)):
        out("header." + name, img.u8(at) if width == 1 else img.u16(at))
    out("header.tail", img.raw(24, 5))
    info = img.u16(2)
    count = compact_info(img, info)
    out("info.scratch", img.u8(info + 51))
    out("info.password", img.raw(info + 52, 8))
    out("info.inputs", img.u8(info + 60))

    table = img.u16(4)
    code = img.u16(7)
    out("check.code_after_table", int(code == table + 9 * count))
    at = code
    contiguous = 1
    for i in range(count):
        row = table + 9 * i
        btype = img.u8(row + 1)
        compact_row(img, "block.%d" % i, row)
        if code + img.u16(row + 5) != at:
            contiguous = 0
        at += record(img, "rec.%d" % i, code + img.u16(row + 5), btype, version, text_labels)
    out("check.records_contiguous", contiguous)
    dsp = img.u16(9)
    out("check.display_after_records", int(dsp == at))
    rows = compact_display_settings(img, dsp)
    dtable = img.u16(11)
    out("check.table_after_header", int(dtable == dsp + 9))
    for k in range(rows):
        row = dtable + 22 * k
        key = "display.%d" % k
        out(key + ".block", img.u8(row))
        label(img, key + ".label", row + 1, text_labels)
        out(key + ".flags", img.u8(row + 9))
        out(key + ".units", img.raw(row + 10, 4).decode("latin-1"))
        out(key + ".min", img.f32(row + 14))
        out(key + ".max", img.f32(row + 18))
    inputs = img.u16(15)
    out("check.inputs_after_display", int(inputs == dtable + 22 * rows))
    n = img.u8(info + 60)
    for k in range(n):
        out("input.%d" % k, "%d,%d" % (img.u8(inputs + 2 * k), img.u8(inputs + 2 * k + 1)))
    size = inputs + 2 * n
    out("size", size)
    out("check.rounded", int(img.u16(18) == (size + 127) // 128 * 128))


if __name__ == "__main__":
    main(decode, print_channels)
