#!/usr/bin/env python3
"""Sends log records to the message monitor as the suite's programs do, built
from the record layout alone (little-endian):

  u32 magic 0x59345024 | u32 kind | u64 FILETIME (UTC) | char source[64]
  | char category[32] | char text[256]                        (368 bytes)

  send_records.py udp PORT REPLIES RECORD...    to 127.0.0.1:PORT; then waits
                                                for REPLIES datagrams back and
                                                prints each as hex, one a line
  send_records.py unix PATH RECORD...           to a Unix datagram socket

RECORD is kind|source|category|text, optionally |size (the datagram is cut
to or padded with zeros to size bytes) and |magic (hex).
"""
import socket
import struct
import sys
import time

MAGIC = 0x59345024
EPOCH_DIFF = 116444736000000000  # 1601-01-01 to 1970-01-01 in 100 ns


def record(line):
    fields = line.split('|')
    kind, source, category, text = int(fields[0]), fields[1], fields[2], fields[3]
    size = int(fields[4]) if len(fields) > 4 and fields[4] else 368
    magic = int(fields[5], 16) if len(fields) > 5 else MAGIC
    filetime = EPOCH_DIFF + int(time.time() * 10000000)
    data = struct.pack('<IIQ64s32s256s', magic, kind, filetime, source.encode(), category.encode(), text.encode())
    return (data + b'\0' * max(0, size - len(data)))[:size]


def main():
    if sys.argv[1] == 'udp':
        port, replies = int(sys.argv[2]), int(sys.argv[3])
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind(('127.0.0.1', 0))
        for line in sys.argv[4:]:
            s.sendto(record(line), ('127.0.0.1', port))
        s.settimeout(60)
        for _ in range(replies):
            print(s.recv(2048).hex())
    else:
        s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        for line in sys.argv[3:]:
            s.sendto(record(line), sys.argv[2])


if __name__ == '__main__':
    main()
