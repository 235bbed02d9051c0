#!/usr/bin/env python3
"""A device on a serial line for the baud-rate dialog's end-to-end test.

Reads Modbus RTU frames from a pty and expects, for its address, the three
requests of a baud-rate change in order:
  1. function 70, sub-command 14 (set Modbus mode) with the mode byte 2;
  2. function 6 (write single register), register 12 (COM1) or 13 (COM2),
     with the rate code;
  3. function 70, sub-command 8 (device reset).
Function-70 commands are acknowledged with the reply code "A" (or "B", not
accepted, for the reset when told to refuse it); function 6 echoes its
request as the Modbus application protocol prescribes. Frames for other
addresses get no answer.

Usage: baud_rate_device.py <pty> <address> <register> <code> <accept|refuse> <ready file>
(the ready file is made once the pty is open).
Prints "ok" when the three requests came as expected, else what went wrong.
"""
import os
import select
import sys
import time


def crc16(data: bytes) -> int:
    """CRC of Modbus over serial line: polynomial 0xA001, start 0xFFFF."""
    crc = 0xFFFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def frame(body: bytes) -> bytes:
    crc = crc16(body)
    return body + bytes([crc & 0xFF, crc >> 8])


def read_frame(fd: int, deadline: float) -> bytes:
    """One frame: the bytes up to a silence of 50 ms."""
    data = b""
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.05)
        if ready:
            data += os.read(fd, 512)
        elif data:
            return data
    return data


def main() -> int:
    path, address, register, code, mode, ready = sys.argv[1:7]
    address, register, code = int(address), int(register), int(code)
    expected = [
        bytes([address, 70, 14, 2]),
        bytes([address, 6, 0, register, code >> 8, code & 0xFF]),
        bytes([address, 70, 8]),
    ]
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
    open(ready, "w").close()
    deadline = time.monotonic() + 60
    seen = []
    while len(seen) < len(expected) and time.monotonic() < deadline:
        got = read_frame(fd, deadline)
        if len(got) < 4 or crc16(got[:-2]) != got[-2] | got[-1] << 8 or got[0] != address:
            continue
        body = got[:-2]
        step = len(seen)
        seen.append(body)
        if body != expected[step]:
            print("request %d: %s, expected %s" % (step + 1, body.hex(), expected[step].hex()))
            return 0
        if body[1] == 6:
            os.write(fd, frame(body))
        elif step == 2 and mode == "refuse":
            os.write(fd, frame(bytes([address, 70, ord("B")])))
        else:
            os.write(fd, frame(bytes([address, 70, ord("A")])))
    os.close(fd)
    print("ok" if len(seen) == len(expected) else "only %d of 3 requests" % len(seen))
    return 0


if __name__ == "__main__":
    sys.exit(main())
