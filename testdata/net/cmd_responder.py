#!/usr/bin/env python3
"""A command-frame responder on loopback for the command client's tests.

Written from the wire tables alone: frames of the multi-frame transport
(12-byte header of six little-endian u16: signature 998, version 1, index,
payload length, count, checksum = their sum) carrying command frames (32-byte
header: version, flags, payload length, CRC-16/MODBUS of bytes 16.. over
payload length + 16 bytes, command, FILETIME; with a password everything from
byte 16 on is AES-128-CBC with key = IV = the password repeated to 16 bytes,
zero-padded).

Usage: cmd_responder.py [password]. Prints its port, then answers until a
QUIT datagram or 60 s without traffic.
"""
import socket
import struct
import sys
import time

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

SIGNATURE = 998
CHUNK = 1338
ECHO, ERROR, SIX, BIG, BADCRC, STRAY, SILENT, SLOW = 0x100, 0x101, 0x102, 0x103, 0x104, 0x105, 0x106, 0x107
SLOW_SECONDS = 0.3
BIG_LENGTH = 100000


def crc16(data):
    crc = 0xFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def key_of(password):
    raw = password.encode()
    return bytes(raw[i % len(raw)] for i in range(16))


def aes(password, data, encrypt):
    key = key_of(password)
    c = Cipher(algorithms.AES(key), modes.CBC(key))
    op = c.encryptor() if encrypt else c.decryptor()
    return op.update(data) + op.finalize()


def build(command, payload, password, corrupt=False):
    stamp = (int(time.time()) + 11644473600) * 10000000
    tail = struct.pack("<IQ", command, stamp) + b"\0" * 4  # command, FILETIME, 4 spare header bytes
    body = tail + payload
    crc = crc16(body)
    if corrupt and payload:
        body = body[:-1] + bytes([body[-1] ^ 0x55])
    if password:
        padded = body + b"\0" * (16 - len(body) % 16)  # always at least one zero
        return struct.pack("<IIII", 1, 32, len(payload), crc) + aes(password, padded, True)
    return struct.pack("<IIII", 1, 0, len(payload), crc) + body


def parse(frame, password):
    version, flags, length, crc = struct.unpack_from("<IIII", frame)
    rest = frame[16:]
    if flags == 32:
        rest = aes(password, rest + b"\0" * (-len(rest) % 16), False)
    command = struct.unpack_from("<I", rest)[0]
    if crc16(rest[: length + 16]) != crc:
        return None, None
    return command, rest[16 : 16 + length]


def frames(message):
    count = max(1, -(-len(message) // CHUNK))
    out = []
    for i in range(count):
        part = message[i * CHUNK : (i + 1) * CHUNK]
        total = (count + SIGNATURE + 1 + i + len(part)) & 0xFFFF
        out.append(struct.pack("<6H", SIGNATURE, 1, i, len(part), count, total) + part)
    return out


def main():
    password = sys.argv[1] if len(sys.argv) > 1 else ""
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", 0))
    stray = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    stray.bind(("127.0.0.1", 0))
    sock.settimeout(60)
    print(sock.getsockname()[1], flush=True)
    parts = {}
    while True:
        try:
            data, peer = sock.recvfrom(4096)
        except socket.timeout:
            return
        if data == b"QUIT":
            return
        if len(data) < 12:
            continue
        sig, _, index, length, count, _ = struct.unpack_from("<6H", data)
        if sig != SIGNATURE:
            continue
        got = parts.setdefault(peer, {})
        got[index] = data[12 : 12 + length]
        if len(got) < count:
            continue
        message = b"".join(got[i] for i in range(count))
        del parts[peer]
        command, payload = parse(message, password)
        if command is None:
            continue
        send = lambda m, s=sock: [s.sendto(f, peer) for f in frames(m)]
        if command == ECHO:
            send(build(command + 0x8000, payload, password))
        elif command == ERROR:
            send(build(command + 0x4000, b"Device busy", password))
        elif command == SIX:
            send(build(command + 0x2000, b"abcdef", password))
        elif command == BIG:
            reply = bytes((i * 7 + 3) & 0xFF for i in range(BIG_LENGTH))
            out = frames(build(command + 0x8000, reply, password))
            # The first frame leads; the rest come backwards, frame 2 twice.
            for f in [out[0]] + out[:1:-1] + [out[2], out[1]]:
                sock.sendto(f, peer)
        elif command == BADCRC:
            send(build(command + 0x8000, b"checked", password, corrupt=True))
        elif command == STRAY:
            send(build(command + 0x8000, b"stray", password), stray)
            send(build(command + 0x8000, b"real", password))
        elif command == SLOW:
            # The echo, late: a client that waits less gets it after its
            # time-out, while it may be waiting for its next command.
            time.sleep(SLOW_SECONDS)
            send(build(command + 0x8000, payload, password))
        # SILENT and anything else: no reply


if __name__ == "__main__":
    main()
