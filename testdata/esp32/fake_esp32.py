#!/usr/bin/env python3
"""A stand-in ESP32 controller of the Kelvar family, on loopback, for tests.

Written from the wire tables alone:
- datagrams carry the multi-frame header (six little-endian u16: signature
  998, version 1, index, payload length, count, checksum = their sum), 1338
  payload bytes a frame; requests are reassembled, replies split;
- inside is the command frame: 32-byte header (u32 version 1, u32 flags 0 or
  32, u32 payload length, u32 CRC-16/MODBUS of the payload length + 16 bytes
  from offset 16, u32 command, u64 FILETIME, 4 spare bytes), then the
  payload; with a password everything from byte 16 on is AES-128-CBC, key =
  IV = the password repeated to 16 bytes, zero padded; a device with a
  password refuses a plain request unless it is 0x400 or 0x1020;
- payloads are tagged records (12-byte header {type, version, body length},
  little-endian body) encoded here with struct (LAYOUTS below).

Modes:
  fake_esp32.py serve [--password P] [--script JSON] [--log FILE] [--echo]
                      [--max-frame N] [--running NAME] [--reboot-ms N]
                      [--store DIR] [--bus PATH] [--image FILE] [--cloud-name N]
                      [--port N] [--reply-from ADDR] [--ident MODEL,SERIAL]
                      [--serial PATH [--bus-addr N] [--answer-as N]]
                      [--stream PATH]
      Prints its port, then answers until a QUIT datagram or 60 s of
      silence. A datagram "RESET <script JSON>" makes it a new device with
      that script and is answered "OK". Keeps the settings it is sent; answers each command with its
      reply id and record. The script maps a command id (decimal text) to a
      list of actions used one per request, then the normal answer:
      {"kind": "error", "text": T}, "ack" (an acknowledge where data is
      due), "silence", {"kind": "delay", "ms": N}, {"kind": "short", "bytes":
      N}, "badcrc", "cipher", "tiny" (a 20-byte frame), "other" (from a
      second socket), "late" (the reply goes out before the next request's).
      Also {"kind": "record", "layout": L, "fields": F} (a data reply with
      that record) and {"kind": "raw", "hex": H} (a data reply of those
      bytes). Every decoded request is appended to the log as one JSON line
      {"id": ..., "fields": ...}. --echo sends every datagram straight back.
      --max-frame sets the largest image frame "Image Start" answers (1024).
      Firmware: the alive status names the running firmware (--running,
      "kelvar-app"); "Factory Bootloader" and "OTA Boot From App" are
      acknowledged, then the device is silent for --reboot-ms (0) and
      runs the factory firmware ("KELVAR-FACTORY") or the application (the
      project name and version of the last image completed, else the
      name it ran). "OTA Begin" starts an image of the size sent, each
      "OTA Frame Write" {u32 number from 1, data} lands at (number - 1) x
      its data length, "OTA Complete" keeps it; with --store it is written
      to DIR/esp_image.bin. PIC pages written are kept; "OTA PIC Complete"
      writes them to DIR/pic_pages.txt, one "page hex" line each.
      The device keeps what it is sent: the scan switch of each device (on
      until switched off), the recording list, the image frames (written in order
      to the --image FILE when "Image Complete" comes). --cloud-name sets
      its cloud name ("kelvar-7"). With --bus PATH (a serial line, a pty
      end) "BlocksDoMbTransaction" requests go out as Modbus RTU frames on
      that line and the reply frame's PDU comes back in the record; a
      silent line or a bad reply gives an error reply.
      Discovery: --port binds every local address on port N with
      SO_REUSEADDR (several fakes share it and all get a broadcast; a
      broadcast QUIT ends them all) and replies go out from a socket bound to
      --reply-from (127.0.0.1). --ident sets the DevIdRecord's model and
      serial number. Any action may carry "then": a second action whose
      frame follows the first (e.g. {"kind": "normal", "then": "badcrc"});
      "twice" sends the normal reply two times.
      Links besides UDP (the UDP socket still serves, and takes QUIT and
      RESET): --serial PATH speaks on a serial device (a pty end) as the
      controller's RS-485 command port: every multi-frame frame travels in
      one Modbus RTU frame of function 0x50 {address, 0x50, frame, CRC}
      with 236 payload bytes a frame; requests addressed to --bus-addr N (1)
      or 254 are taken, others ignored; replies carry the request's address
      (or --answer-as N) and are written one frame per burst, 50 ms apart.
      --stream PATH listens on a Unix stream socket as the Bluetooth link:
      each frame travels as one chunk marked with a leading 254, 500 payload
      bytes a frame, replies written 50 ms apart.
  fake_esp32.py decode LAYOUT   hex of one record on stdin -> JSON fields
  fake_esp32.py encode LAYOUT   JSON fields on stdin -> hex of the record
  fake_esp32.py batch           lines "LAYOUT HEX" on stdin -> lines
                                "JSON<tab>HEX", the record decoded and
                                encoded again from the decoded fields
"""
import json
import os
import select
import socket
import struct
import sys
import time

SIGNATURE = 998
CHUNK = 1338
REPLY_ACK, REPLY_ERROR, REPLY_DATA = 0x2000, 0x4000, 0x8000
PLAIN_ALLOWED = (0x400, 0x1020)

# ---- Command frame -------------------------------------------------------


def crc16(data):
    crc = 0xFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def aes(password, data, encrypt):
    from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

    raw = password.encode()
    key = bytes(raw[i % len(raw)] for i in range(16))
    c = Cipher(algorithms.AES(key), modes.CBC(key))
    op = c.encryptor() if encrypt else c.decryptor()
    return op.update(data) + op.finalize()


def build_frame(command, payload, password="", corrupt=False):
    stamp = (int(time.time()) + 11644473600) * 10000000
    body = struct.pack("<IQ", command, stamp) + b"\0" * 4 + payload
    crc = crc16(body)
    if corrupt:
        crc ^= 0x5555
    if password:
        padded = body + b"\0" * (-len(body) % 16)
        return struct.pack("<IIII", 1, 32, len(payload), crc) + aes(password, padded, True)
    return struct.pack("<IIII", 1, 0, len(payload), crc) + body


def parse_frame(frame, password):
    """(command, payload) of a request, or (None, reason)."""
    if len(frame) < 32:
        return None, "short"
    _, flags, length, crc = struct.unpack_from("<IIII", frame)
    rest = frame[16:]
    if flags == 32:
        if not password:
            return None, "enciphered without a password"
        rest = aes(password, rest + b"\0" * (-len(rest) % 16), False)
    command = struct.unpack_from("<I", rest)[0]
    if flags != 32 and password and command not in PLAIN_ALLOWED:
        return None, "plain request to a device with a password"
    if length + 16 > len(rest) or crc16(rest[: length + 16]) != crc:
        return None, "checksum"
    return command, rest[16 : 16 + length]


def split(message, chunk=CHUNK):
    count = max(1, -(-len(message) // chunk))
    out = []
    for i in range(count):
        part = message[i * chunk : (i + 1) * chunk]
        total = (count + SIGNATURE + 1 + i + len(part)) & 0xFFFF
        out.append(struct.pack("<6H", SIGNATURE, 1, i, len(part), count, total) + part)
    return out


# ---- Records -------------------------------------------------------------
# A layout is (type, version, fields); a field is (name, kind). Kinds: i32,
# u32, i64, u64, f32, u8, ("text", capacity), ip, point, points, ints,
# names (texts read with capacity 256), namelist (nested record 20002),
# blob, bits, bytes (u32 length then the bytes), reclist.

IPCONF = [("dhcp", "u8"), ("address", "ip"), ("gateway", "ip"), ("netmask", "ip"), ("dns", "ip"), ("enabled", "u8")]
HEAP = [("heap0", "i64"), ("heap1", "i64"), ("heap2", "i64"), ("heap3", "i64")]
T32 = ("text", 32)

LAYOUTS = {
    "EthernetConfig": (9002, 1, IPCONF),
    "WifiConfig": (9003, 1, [("ssid", T32), ("password", T32)] + IPCONF),
    "HostNameRecord": (9022, 1, [("text", ("text", 64)), ("flag", "u8")]),
    "ClockSettings": (9020, 1, [("region", ("text", 64)), ("zone", ("text", 64)), ("rule", ("text", 64)), ("flag", "u8")]),
    "EmailSettings": (9029, 1, [("first", ("text", 64)), ("second", ("text", 64))]),
    "EspComSettings": (9018, 2, [("baud", "i32"), ("address", "i32"), ("parity", "i32"), ("master", "u8"), ("enabled", "u8")]),
    "DevAddressRecord": (9023, 1, [("address", "i32")]),
    "HeapStatus": (9001, 1, HEAP),
    "LinkStatus": (9004, 1, [("state", "u8"), ("address", "ip")]),
    "FirmwareStatus": (9004, 1, [("name", T32), ("version", T32)]),
    "AliveStatus": (9004, 1, [("running", T32), ("uptime", "u32")]),
    "CloudStatus": (9004, 1, [("external", T32), ("flag", "u8")]),
    "AllStatus": (9017, 1, HEAP + [("wifiState", "u8"), ("wifiAddress", "ip"), ("ethState", "u8"), ("ethAddress", "ip"),
                                   ("factoryName", T32), ("factoryVersion", T32), ("appName", T32), ("appVersion", T32),
                                   ("running", T32), ("uptime", "u32"), ("external", T32), ("cloudFlag", "u8")]),
    "AllIdentInfo": (9032, 1, [("uptime", "u32"), ("cloudFlag", "u8"), ("bootloader", "u8"), ("external", ("text", 64)),
                               ("factoryName", T32), ("factoryVersion", T32), ("appName", T32), ("appVersion", T32),
                               ("wifiState", "u8"), ("wifiAddress", "ip"), ("ethState", "u8"), ("ethAddress", "ip"),
                               ("model", "i32"), ("revision", "i32"), ("serial", "i32"), ("value", "i64"),
                               ("clock", "u64"), ("cloudName", ("text", 12)), ("recStatus", "u8"),
                               ("recSetting", "u8"), ("lastHistSend", "u64"), ("devAddress", "i32")]),
    "DevIdRecord": (9000, 2, [("model", "i32"), ("revision", "i32"), ("serial", "i32"), ("value", "i64")]),
    "CloudNameRecord": (9010, 1, [("name", ("text", 64))]),
    "PicPageRecord": (12673, 100, [("page", "i32"), ("bytes", "blob")]),
    "PointRecord": (9024, 1, [("point", "point")]),
    "PointFlagRecord": (9024, 1, [("point", "point"), ("flag", "u8")]),
    "PointListRecord": (9026, 1, [("points", "points")]),
    "PointIndexesRecord": (9007, 2, [("device", "point"), ("indexes", "ints")]),
    "PointNamesRecord": (9008, 2, [("device", "point"), ("names", "names")]),
    "PointIndexValueRecord": (9008, 2, [("point", "point"), ("index", "i32"), ("value", "f32")]),
    "PointValueRecord": (9008, 2, [("point", "point"), ("value", "f32")]),
    "HistRequestRecord": (9009, 1, [("device", "point"), ("start", "u64"), ("end", "u64"), ("option", "i32"), ("names", "namelist")]),
    "ClearNVRecord": (9015, 1, []),
    "SendHistoryRecord": (9016, 1, []),
    "RecordingSettings": (9011, 1, [("name", ("text", 64)), ("text", ("text", 64)), ("rate", "i32"), ("flag", "u8")]),
    "RecListRecord": (9012, 1, [("listId", "i64"), ("groups", "reclist")]),
    "ScanStateRecord": (9031, 1, [("on", "u8"), ("value", "i64")]),
    "AutoManBits": (9027, 1, [("bits", "bits")]),
    "ImageInfo": (9007, 2, [("blank", "u8"), ("value", "i64"), ("project", ("text", 64)), ("program", ("text", 16)),
                            ("compiler", ("text", 8)), ("flag", "u8"), ("raw", "u8"), ("flag2", "u8")]),
    "MbTransactionRecord": (9025, 1, [("timeout", "i32"), ("flag", "u8"), ("address", "i32"), ("pdu", "bytes")]),
    "ModbusProxyRecord": (9030, 1, [("bytes", "bytes")]),
    "ClockPairRecord": (9013, 1, [("first", "i64"), ("second", "i64")]),
    "NameFlagRecord": (9019, 1, [("text", ("text", 256)), ("flag", "u8")]),
}

SCALARS = {"i32": "<i", "u32": "<I", "i64": "<q", "u64": "<Q", "f32": "<f", "u8": "<B"}


def put_text(s):
    raw = s.encode("latin-1") + b"\0"
    return struct.pack("<i", len(raw)) + raw


def put_point(p):
    names = (p.get("names", []) + ["", "", "", ""])[:4]
    return struct.pack("<i", p.get("count", 0)) + b"".join(put_text(n) for n in names)


def put_field(kind, v):
    if isinstance(kind, tuple):
        return put_text(v)
    if kind in SCALARS:
        return struct.pack(SCALARS[kind], v)
    if kind == "ip":
        return bytes(v)
    if kind == "point":
        return put_point(v)
    if kind == "points":
        return struct.pack("<i", len(v)) + b"".join(put_point(p) for p in v)
    if kind == "ints":
        return struct.pack("<i", len(v)) + b"".join(struct.pack("<i", i) for i in v)
    if kind == "names":
        return struct.pack("<i", len(v)) + b"".join(put_text(n) for n in v)
    if kind == "namelist":
        width = max([len(n) for n in v] + [0]) + 1
        body = struct.pack("<iI", len(v), width) + b"".join(n.encode() + b"\0" * (width - len(n)) for n in v)
        return struct.pack("<IIi", 20002, 100, len(body)) + body
    if kind == "blob":
        raw = bytes.fromhex(v)
        return struct.pack("<i", len(raw)) + raw
    if kind == "bits":
        raw = bytes.fromhex(v["hex"])
        return struct.pack("<I", v["count"]) + raw
    if kind == "bytes":
        raw = bytes.fromhex(v)
        return struct.pack("<I", len(raw)) + raw
    if kind == "reclist":
        out = struct.pack("<i", len(v))
        for g in v:
            out += put_point(g["device"]) + struct.pack("<i", len(g["points"]))
            out += b"".join(put_text(n) for n in g["points"])
        return out
    raise ValueError(kind)


def encode(layout, fields, version=None):
    rtype, rversion, layout_fields = LAYOUTS[layout]
    body = b"".join(put_field(kind, fields[name]) for name, kind in layout_fields if name in fields)
    return struct.pack("<IIi", rtype, rversion if version is None else version, len(body)) + body


class Reader:
    def __init__(self, body):
        self.body, self.at = body, 0

    def take(self, n):
        if n < 0 or self.at + n > len(self.body):
            raise EOFError
        out = self.body[self.at : self.at + n]
        self.at += n
        return out

    def scalar(self, kind):
        fmt = SCALARS[kind]
        return struct.unpack(fmt, self.take(struct.calcsize(fmt)))[0]

    def text(self, capacity=None):
        n = self.scalar("i32")
        raw = self.take(n).split(b"\0")[0].decode("latin-1")
        return raw if capacity is None else raw[: capacity - 1]

    def point(self):
        count = self.scalar("i32")
        return {"count": count, "names": [self.text(48) for _ in range(4)]}


def get_field(r, kind):
    if isinstance(kind, tuple):
        return r.text(kind[1])
    if kind in SCALARS:
        return r.scalar(kind)
    if kind == "ip":
        return list(r.take(5))
    if kind == "point":
        return r.point()
    if kind == "points":
        return [r.point() for _ in range(r.scalar("i32"))]
    if kind == "ints":
        return [r.scalar("i32") for _ in range(r.scalar("i32"))]
    if kind == "names":
        return [r.text(256) for _ in range(r.scalar("i32"))]
    if kind == "namelist":
        rtype, _, length = struct.unpack("<IIi", r.take(12))
        nested = Reader(r.take(length))
        if rtype != 20002 or length < 8:
            return []
        count, width = nested.scalar("i32"), nested.scalar("u32")
        return [nested.take(width).split(b"\0")[0].decode("latin-1") for _ in range(count)]
    if kind == "blob":
        return r.take(r.scalar("i32")).hex()
    if kind == "bits":
        count = r.scalar("u32")
        return {"count": count, "hex": r.take((count + 7) // 8).hex()}
    if kind == "bytes":
        return r.take(r.scalar("u32")).hex()
    if kind == "reclist":
        groups = []
        for _ in range(r.scalar("i32")):
            device = r.point()
            groups.append({"device": device, "points": [r.text(48) for _ in range(r.scalar("i32"))]})
        return groups
    raise ValueError(kind)


def decode(layout, record):
    rtype, rversion, layout_fields = LAYOUTS[layout]
    stype, sversion, length = struct.unpack_from("<IIi", record)
    if stype != rtype or sversion > rversion + 1000:
        raise ValueError("unexpected record %d/%d for %s" % (stype, sversion, layout))
    r = Reader(record[12 : 12 + length])
    out = {}
    for name, kind in layout_fields:
        try:
            out[name] = get_field(r, kind)
        except EOFError:
            break
    return out


# ---- The device ----------------------------------------------------------
# Per request id: what it carries, and what the reply is: "ack", a layout
# name for a data record, or raw bytes.

DEFAULTS = {
    "WifiConfig": {"ssid": "plant", "password": "", "dhcp": 1, "address": [0] * 5, "gateway": [0] * 5,
                   "netmask": [0] * 5, "dns": [0] * 5, "enabled": 1},
    "EspComSettings": {"baud": 19200, "address": 247, "parity": ord("N"), "master": 1, "enabled": 0},
    "AliveStatus": {"running": "kelvar-app", "uptime": 3600},
    "CloudNameRecord": {"name": "kelvar-7"},
}

# id: (request layout or None, reply: "ack" | ("rec", layout) | ("raw", bytes))
SET_GET = {0x100: 0x102, 0x101: 0x103, 0x107: 0x108, 0x109: 0x10A, 0x10B: 0x10C, 0x10D: 0x10E, 0x10F: 0x111,
           0x110: 0x112, 0x113: 0x114, 0x115: 0x116, 0x117: 0x118, 0x401: 0x400, 0x1010: 0x1011,
           0x1013: 0x1012}
COMMANDS = {
    0x100: ("WifiConfig", "ack"), 0x101: ("EthernetConfig", "ack"), 0x102: (None, ("rec", "WifiConfig")),
    0x103: (None, ("rec", "EthernetConfig")), 0x104: (None, "ack"), 0x105: ("raw", "ack"),
    0x106: (None, ("raw", struct.pack("<Q", 0x01D9C2A0E0000000))),
    0x107: ("HostNameRecord", "ack"), 0x108: (None, ("rec", "HostNameRecord")), 0x109: ("EspComSettings", "ack"),
    0x10A: (None, ("rec", "EspComSettings")), 0x10B: ("HostNameRecord", "ack"), 0x10C: (None, ("rec", "HostNameRecord")),
    0x10D: ("ClockSettings", "ack"), 0x10E: (None, ("rec", "ClockSettings")), 0x10F: ("HostNameRecord", "ack"),
    0x110: ("HostNameRecord", "ack"), 0x111: (None, ("rec", "HostNameRecord")), 0x112: (None, ("rec", "HostNameRecord")),
    0x113: ("HostNameRecord", "ack"), 0x114: (None, ("rec", "HostNameRecord")), 0x115: ("DevAddressRecord", "ack"),
    0x116: (None, ("rec", "DevAddressRecord")), 0x117: ("EmailSettings", "ack"), 0x118: (None, ("rec", "EmailSettings")),
    0x119: ("raw", "ack"), 0x11A: (None, ("raw", b"\x01")), 0x11B: (None, "ack"),
    0x200: (None, ("rec", "HeapStatus")), 0x201: (None, ("rec", "LinkStatus")), 0x202: (None, ("rec", "LinkStatus")),
    0x203: (None, ("rec", "FirmwareStatus")), 0x204: (None, ("rec", "FirmwareStatus")),
    0x205: (None, ("rec", "AliveStatus")), 0x206: ("raw", "ack"), 0x207: (None, ("rec", "CloudStatus")),
    0x208: (None, ("rec", "AllStatus")), 0x209: (None, "ack"), 0x20A: (None, ("rec", "AllIdentInfo")),
    0x400: (None, ("rec", "DevIdRecord")), 0x401: ("DevIdRecord", "ack"), 0x402: (None, ("rec", "CloudNameRecord")),
    0x800: ("raw", "ack"), 0x801: ("raw", "ack"), 0x802: (None, "ack"), 0x803: (None, "ack"),
    0x900: ("raw", "ack"), 0x901: ("PicPageRecord", "ack"), 0x902: (None, "ack"), 0x903: (None, "ack"),
    0x1000: ("raw", ("raw", struct.pack("<I", 1024))), 0x1001: ("raw", "ack"), 0x1002: (None, "ack"),
    0x1003: (None, "ack"), 0x1004: (None, ("rec", "ImageInfo")), 0x1005: ("PointValueRecord", "ack"),
    0x1006: ("PointValueRecord", "value"), 0x1007: ("PointNamesRecord", "values"),
    0x1008: ("PointIndexValueRecord", "ack"), 0x1009: ("PointIndexValueRecord", "value"),
    0x100A: ("PointIndexesRecord", "values"), 0x100B: ("HistRequestRecord", ("raw", bytes(range(64)))),
    0x100C: ("ClearNVRecord", "ack"), 0x100D: ("SendHistoryRecord", "ack"), 0x100E: (None, "ack"),
    0x100F: (None, "ack"), 0x1010: ("RecordingSettings", "ack"), 0x1011: (None, ("rec", "RecordingSettings")),
    0x1012: (None, ("rec", "RecListRecord")), 0x1013: ("RecListRecord", "ack"),
    0x1014: (None, ("raw", struct.pack("<q", 7))), 0x1015: (None, ("raw", b"\x01")), 0x1016: (None, ("raw", b"\x02")),
    0x1017: (None, ("raw", struct.pack("<Q", 0x01D9C2A0E0000000))), 0x1018: ("PointListRecord", "values"),
    0x1019: ("MbTransactionRecord", "mb"), 0x101A: ("PointRecord", ("rec", "ScanStateRecord")),
    0x101B: ("PointFlagRecord", "ack"), 0x101C: (None, "ack"), 0x101D: (None, ("raw", struct.pack("<i", 3))),
    0x101E: ("PointFlagRecord", "ack"), 0x101F: ("PointRecord", ("rec", "AutoManBits")),
    0x1020: ("ModbusProxyRecord", "proxy"), 0x1100: ("raw", "ack"), 0x1101: (None, ("raw", b"SPLH\x10\x00")),
    0x1102: (None, "ack"),
}


def point_value(point):
    """The value the device holds for a point: its name's length plus 0.5."""
    return len(point["names"][3]) + 0.5


FACTORY_NAME = "KELVAR-FACTORY"


def descriptor_name(image):
    """The running name of an application image: its project name and
    version from the application descriptor."""
    def text(offset):
        return image[offset : offset + 32].split(b"\0")[0].decode("latin-1")

    return (text(80) + " " + text(48)).strip() if len(image) >= 112 else ""


class Firmware:
    """What the device does with the firmware commands."""

    def __init__(self, running, reboot_ms, store):
        self.running, self.reboot_ms, self.store = running, reboot_ms, store
        self.app_name = running
        self.silent_until = 0.0
        self.image = bytearray()
        self.pic = {}

    def silent(self):
        return time.monotonic() < self.silent_until

    def reboot(self, name):
        self.running = name
        self.silent_until = time.monotonic() + self.reboot_ms / 1000.0

    def accepted(self, command, payload):
        """A firmware command the device took (it answered normally)."""
        if command == 0x209:
            self.reboot(FACTORY_NAME)
        elif command == 0x803:
            self.reboot(self.app_name)
        elif command == 0x800 and len(payload) >= 4:
            self.image = bytearray(struct.unpack_from("<I", payload)[0])
        elif command == 0x801 and len(payload) >= 4:
            number = struct.unpack_from("<I", payload)[0]
            data = payload[4:]
            at = (number - 1) * len(data)
            if number >= 1 and at + len(data) <= len(self.image):
                self.image[at : at + len(data)] = data
        elif command == 0x802:
            self.app_name = descriptor_name(self.image) or self.app_name
            if self.store:
                with open(self.store + "/esp_image.bin", "wb") as f:
                    f.write(self.image)
        elif command == 0x900:
            self.pic = {}
        elif command == 0x901:
            fields = decode("PicPageRecord", payload)
            self.pic[fields["page"]] = fields["bytes"]
        elif command == 0x902 and self.store:
            with open(self.store + "/pic_pages.txt", "w") as f:
                for page in sorted(self.pic):
                    f.write("%d %s\n" % (page, self.pic[page]))


BUS = [None]


def path_key(point):
    return ".".join(point["names"][: point["count"]])


class Bus:
    """The controller's own RS-485 line: RTU frames on a serial device."""

    def __init__(self, path):
        import termios
        import tty

        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.fd)
        attrs = termios.tcgetattr(self.fd)
        attrs[3] &= ~termios.ECHO
        termios.tcsetattr(self.fd, termios.TCSANOW, attrs)

    def transact(self, address, pdu, timeout_ms):
        """The reply PDU, or None for silence or a bad frame."""
        while select.select([self.fd], [], [], 0)[0]:
            os.read(self.fd, 4096)
        frame = bytes([address & 0xFF]) + pdu
        crc = crc16(frame)
        os.write(self.fd, frame + bytes([crc & 0xFF, crc >> 8]))
        got = b""
        deadline = time.time() + max(timeout_ms, 100) / 1000.0
        while time.time() < deadline:
            wait = 0.05 if got else deadline - time.time()
            ready = select.select([self.fd], [], [], max(wait, 0))[0]
            if not ready:
                if got:
                    break
                continue
            got += os.read(self.fd, 4096)
        if len(got) < 4 or got[0] != address & 0xFF:
            return None
        body, tail = got[:-2], got[-2:]
        crc = crc16(body)
        if tail != bytes([crc & 0xFF, crc >> 8]):
            return None
        return body[1:]


class Device:
    def __init__(self, password, script, log, firmware=None, image_path=None):
        self.password, self.script, self.log = password, script, log
        self.settings = {}
        self.late = None
        self.firmware = firmware or Firmware("kelvar-app", 0, None)
        self.scan_on = {}
        self.image = b""
        self.image_path = image_path

    def keep(self, command, fields, payload):
        """What the device remembers of a request."""
        if command == 0x101B:
            self.scan_on[path_key(fields["point"])] = fields["flag"]
        elif command == 0x1000:
            self.image = b""
        elif command == 0x1001 and len(payload) >= 8:
            _, count = struct.unpack_from("<II", payload)
            self.image += payload[8 : 8 + count]
        elif command == 0x1002 and self.image_path:
            with open(self.image_path, "wb") as f:
                f.write(self.image)

    def normal_reply(self, command, fields, payload):
        layout, reply = COMMANDS[command]
        if command in SET_GET and layout not in (None, "raw"):
            self.settings[SET_GET[command]] = payload
        self.keep(command, fields, payload)
        if command == 0x101A:
            on = self.scan_on.get(path_key(fields["point"]), 1)
            return command + REPLY_DATA, encode("ScanStateRecord", {"on": on, "value": 0})
        if reply == "ack":
            return command + REPLY_ACK, b""
        if reply == "value":
            return command + REPLY_DATA, struct.pack("<f", point_value(fields["point"]))
        if reply == "values":
            many = fields.get("names") or fields.get("indexes") or fields.get("points") or []
            return command + REPLY_DATA, b"".join(struct.pack("<f", i + 1.0) for i in range(len(many)))
        if reply == "mb":
            if BUS[0] is None:
                return command + REPLY_DATA, encode("MbTransactionRecord", fields)
            answer = BUS[0].transact(fields["address"], bytes.fromhex(fields["pdu"]), fields["timeout"])
            if answer is None:
                return command | REPLY_ERROR, b"Modbus timeout\0"
            return command + REPLY_DATA, encode("MbTransactionRecord", dict(fields, pdu=answer.hex()))
        if reply == "proxy":
            return command + REPLY_DATA, encode("ModbusProxyRecord", fields)
        kind, what = reply
        if kind == "raw":
            return command + REPLY_DATA, what
        if command in self.settings:
            return command + REPLY_DATA, self.settings[command]
        if command == 0x205:
            return command + REPLY_DATA, encode(what, {"running": self.firmware.running, "uptime": 3600})
        return command + REPLY_DATA, encode(what, DEFAULTS.get(what, {}))

    def answer(self, command, payload):
        """The datagrams to send for one request, as (socket index, bytes) pairs."""
        layout = COMMANDS.get(command, (None, None))[0]
        fields = {}
        if layout == "raw":
            fields = {"raw": payload.hex()}
        elif layout:
            fields = decode(layout, payload)
        if self.log:
            with open(self.log, "a") as f:
                f.write(json.dumps({"id": command, "fields": fields}) + "\n")
        if self.firmware.silent():
            return []
        actions = self.script.get(str(command), [])
        action = actions.pop(0) if actions else {"kind": "normal"}
        if isinstance(action, str):
            action = {"kind": action}
        then = action.get("then")
        if then:
            first = self.answer_action(command, payload, fields, {k: v for k, v in action.items() if k != "then"})
            return first + self.answer_action(command, payload, fields, then)
        return self.answer_action(command, payload, fields, action)

    def answer_action(self, command, payload, fields, action):
        if isinstance(action, str):
            action = {"kind": action}
        kind = action["kind"]
        out = []
        if self.late is not None:
            out.append((0, self.late))
            self.late = None
        if kind == "silence" or command not in COMMANDS:
            return out
        if kind == "delay":
            time.sleep(action["ms"] / 1000.0)
        if kind == "error":
            text = action["text"].encode() + b"\0"
            return out + [(0, build_frame(command | REPLY_ERROR, text))]
        if kind == "ack":
            return out + [(0, build_frame(command + REPLY_ACK, b""))]
        if kind == "tiny":
            return out + [(0, b"\0" * 20)]
        if kind == "record":
            return out + [(0, build_frame(command + REPLY_DATA, encode(action["layout"], action["fields"])))]
        if kind == "raw":
            return out + [(0, build_frame(command + REPLY_DATA, bytes.fromhex(action["hex"])))]
        reply_id, reply = self.normal_reply(command, fields, payload)
        self.firmware.accepted(command, payload)
        if kind == "short":
            reply = reply[: action["bytes"]]
        frame = build_frame(reply_id, reply, "pw" if kind == "cipher" else "", corrupt=(kind == "badcrc"))
        if kind == "late":
            self.late = frame
            return out
        if kind == "twice":
            return out + [(0, frame), (0, frame)]
        return out + [(1 if kind == "other" else 0, frame)]


RTU_FUNCTION = 0x50
RTU_BROADCAST = 254
RTU_CHUNK = 248 - 12
STREAM_MARK = 254
STREAM_CHUNK = 512 - 12
FRAME_GAP = 0.05


def open_raw(path):
    import termios
    import tty

    fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd)
    attrs = termios.tcgetattr(fd)
    attrs[3] &= ~termios.ECHO
    termios.tcsetattr(fd, termios.TCSANOW, attrs)
    return fd


def rtu_frames(data):
    """The function-0x50 RTU frames at the start of data (address, function
    and multi-frame frame, the CRC checked and cut), and what is left over.
    A frame's length comes from the multi-frame header it carries; bytes
    that start no good frame are skipped."""
    frames = []
    while len(data) >= 16:
        length = struct.unpack_from("<H", data, 2 + 6)[0]
        end = 2 + 12 + length + 2
        if data[1] == RTU_FUNCTION and length <= RTU_CHUNK and len(data) < end:
            break
        body, tail = data[: end - 2], data[end - 2 : end]
        crc = crc16(body)
        if data[1] != RTU_FUNCTION or tail != bytes([crc & 0xFF, crc >> 8]):
            data = data[1:]
            continue
        frames.append(body)
        data = data[end:]
    return frames, data


def multi_frame(datagram):
    """(index, count, payload) of a multi-frame frame, or None."""
    if len(datagram) < 12:
        return None
    sig, version, index, length, count, total = struct.unpack_from("<6H", datagram)
    if sig != SIGNATURE or version >= 2 or total != (sig + version + index + length + count) & 0xFFFF:
        return None
    return index, count, datagram[12 : 12 + length]


def serve(args):
    password, script, log, echo, image_path = "", {}, None, False, None
    running, reboot_ms, store = "kelvar-app", 0, None
    port, reply_from = None, "127.0.0.1"
    serial_path, bus_addr, answer_as, stream_path = None, 1, None, None
    i = 0
    while i < len(args):
        if args[i] == "--password":
            password, i = args[i + 1], i + 2
        elif args[i] == "--script":
            script, i = json.loads(args[i + 1]), i + 2
        elif args[i] == "--log":
            log, i = args[i + 1], i + 2
        elif args[i] == "--echo":
            echo, i = True, i + 1
        elif args[i] == "--running":
            running, i = args[i + 1], i + 2
        elif args[i] == "--reboot-ms":
            reboot_ms, i = int(args[i + 1]), i + 2
        elif args[i] == "--port":
            port, i = int(args[i + 1]), i + 2
        elif args[i] == "--reply-from":
            reply_from, i = args[i + 1], i + 2
        elif args[i] == "--ident":
            model, serial = (int(x) for x in args[i + 1].split(","))
            DEFAULTS["DevIdRecord"] = {"model": model, "revision": 1, "serial": serial, "value": 0}
            i += 2
        elif args[i] == "--serial":
            serial_path, i = args[i + 1], i + 2
        elif args[i] == "--bus-addr":
            bus_addr, i = int(args[i + 1]), i + 2
        elif args[i] == "--answer-as":
            answer_as, i = int(args[i + 1]), i + 2
        elif args[i] == "--stream":
            stream_path, i = args[i + 1], i + 2
        elif args[i] == "--store":
            store, i = args[i + 1], i + 2
        elif args[i] == "--bus":
            BUS[0] = Bus(args[i + 1])
            i += 2
        elif args[i] == "--image":
            image_path, i = args[i + 1], i + 2
        elif args[i] == "--cloud-name":
            DEFAULTS["CloudNameRecord"] = {"name": args[i + 1]}
            i += 2
        elif args[i] == "--max-frame":
            COMMANDS[0x1000] = ("raw", ("raw", struct.pack("<I", int(args[i + 1]))))
            i += 2
        else:
            raise SystemExit("unknown argument " + args[i])
    aes("warm-up", b"\0" * 16, True)  # loads the cipher before the first request
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    replier = sock
    if port is None:
        sock.bind(("127.0.0.1", 0))
    else:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        sock.bind(("", port))
        replier = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        replier.bind((reply_from, 0))
    second = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    second.bind(("127.0.0.1", 0))
    serial_fd = open_raw(serial_path) if serial_path else None
    listener = None
    if stream_path:
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        listener.bind(stream_path)
        listener.listen(4)
    print(sock.getsockname()[1], flush=True)
    state = {"device": Device(password, script, log, Firmware(running, reboot_ms, store), image_path)}
    parts = {}

    def take(key, index, count, payload):
        """A request's fragment; the answer's frames once it is whole."""
        got = parts.setdefault(key, {})
        got[index] = payload
        if len(got) < count:
            return []
        message = b"".join(got.get(i, b"") for i in range(count))
        del parts[key]
        command, body = parse_frame(message, password)
        if command is None:
            return []
        return state["device"].answer(command, body)

    serial_in = b""
    stream_conn, stream_in = None, b""
    while True:
        watched = [sock] + ([serial_fd] if serial_fd is not None else []) + ([listener] if listener else [])
        watched += [stream_conn] if stream_conn else []
        ready = select.select(watched, [], [], 60)[0]
        if not ready:
            return
        if serial_fd is not None and serial_fd in ready:
            try:
                chunk = os.read(serial_fd, 4096)
            except OSError:
                return
            serial_in += chunk
            frames, serial_in = rtu_frames(serial_in)
            for frame in frames:
                if frame[1] != RTU_FUNCTION or frame[0] not in (bus_addr & 0xFF, RTU_BROADCAST):
                    continue
                fragment = multi_frame(frame[2:])
                if fragment is None:
                    continue
                address = frame[0] if answer_as is None else answer_as & 0xFF
                for _, reply in take("serial", *fragment):
                    for f in split(reply, RTU_CHUNK):
                        body = bytes([address, RTU_FUNCTION]) + f
                        crc = crc16(body)
                        os.write(serial_fd, body + bytes([crc & 0xFF, crc >> 8]))
                        time.sleep(FRAME_GAP)
        if listener and listener in ready:
            if stream_conn:
                stream_conn.close()
            stream_conn, _ = listener.accept()
            stream_in = b""
            parts.pop("stream", None)
            continue
        if stream_conn and stream_conn in ready:
            chunk = stream_conn.recv(65536)
            if not chunk:
                stream_conn.close()
                stream_conn = None
                continue
            stream_in += chunk
            while len(stream_in) >= 13 and stream_in[0] == STREAM_MARK:
                length = struct.unpack_from("<H", stream_in, 7)[0]
                if len(stream_in) < 13 + length:
                    break
                fragment = multi_frame(stream_in[1 : 13 + length])
                stream_in = stream_in[13 + length :]
                if fragment is None:
                    continue
                for _, reply in take("stream", *fragment):
                    for f in split(reply, STREAM_CHUNK):
                        stream_conn.sendall(bytes([STREAM_MARK]) + f)
                        time.sleep(FRAME_GAP)
            if stream_in and stream_in[0] != STREAM_MARK:
                stream_in = b""
        if sock not in ready:
            continue
        data, peer = sock.recvfrom(65536)
        if data == b"QUIT":
            return
        if data.startswith(b"RESET "):
            # A device as new, with another script; answered "OK" once done.
            state["device"] = Device(password, json.loads(data[6:].decode() or "{}"), log,
                                     Firmware(running, reboot_ms, store), image_path)
            parts.clear()
            sock.sendto(b"OK", peer)
            continue
        if echo:
            sock.sendto(data, peer)
            continue
        fragment = multi_frame(data)
        if fragment is None:
            continue
        for which, frame in take(peer, *fragment):
            s = second if which else replier
            for f in split(frame):
                s.sendto(f, peer)


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    mode = sys.argv[1]
    if mode == "serve":
        serve(sys.argv[2:])
    elif mode == "decode":
        print(json.dumps(decode(sys.argv[2], bytes.fromhex(sys.stdin.read().strip()))))
    elif mode == "encode":
        version = int(sys.argv[3]) if len(sys.argv) > 3 else None
        print(encode(sys.argv[2], json.loads(sys.stdin.read()), version).hex())
    elif mode == "batch":
        for line in sys.stdin:
            if not line.strip():
                continue
            layout, hexed = line.split()
            fields = decode(layout, bytes.fromhex(hexed))
            print(json.dumps(fields) + "\t" + encode(layout, fields).hex())
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main()
