#!/usr/bin/env python3
"""Answers the UDP identity request (u32 1001, little-endian) on count
loopback ports from first on, as running instances of the main program do:
264 bytes of 1001, the name "Quillon" in 256 bytes and the value 100.

Usage: identity_responders.py FIRST COUNT LOGFILE
Writes "ready" to LOGFILE once every port is bound, then one line "PORT" per
request received on PORT. Runs until killed."""
import selectors
import socket
import struct
import sys

first, count, log_path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
selector = selectors.DefaultSelector()
for port in range(first, first + count):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", port))
    selector.register(s, selectors.EVENT_READ, port)
reply = struct.pack("<I", 1001) + b"Quillon".ljust(256, b"\0") + struct.pack("<I", 100)
with open(log_path, "a", buffering=1) as log:
    log.write("ready\n")
    while True:
        for key, _ in selector.select():
            data, peer = key.fileobj.recvfrom(2048)
            if len(data) == 4 and struct.unpack("<I", data)[0] == 1001:
                log.write("%d\n" % key.data)
                key.fileobj.sendto(reply, peer)
