"""Writes a row of equal square images as one PNG strip (RGBA, no filter):
the tool bar bitmaps the resource scripts load. Each image has `px`, rows of
(r, g, b, a) tuples, size pixels square."""

import struct
import zlib


def write_strip_png(path, strip, size):
    raw = bytearray()
    for y in range(size):
        raw.append(0)
        for im in strip:
            for x in range(size):
                raw.extend(im.px[y][x])

    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xffffffff)

    png = b'\x89PNG\r\n\x1a\n'
    png += chunk(b'IHDR', struct.pack('>IIBBBBB', size * len(strip), size, 8, 6, 0, 0, 0))
    png += chunk(b'IDAT', zlib.compress(bytes(raw), 9))
    png += chunk(b'IEND', b'')
    with open(path, 'wb') as f:
        f.write(png)
