#!/usr/bin/env python3
"""Writes viewer pages in the old layout of project files 5002 to 5505, from
the documented record layouts and independently of the C++ writers.

Usage: make_legacy_pages.py FILE

FILE receives one project-like parent record (type 1123456789, version 5400)
whose body holds three page records, one after another:

  1. "Empty": scale 0.5, no items, title "Nothing here".
  2. "Every": scale 1.25, one item of every old kind code and two codes that
     make no item (3 and 42), title "Every kind".
  3. "Short": a page record of type 0 and version 0 holding one link item and
     ending before its title.

Records are {u32 type, u32 version, i32 body length} then the body, all
little-endian. Raw texts are 256 zero-padded bytes; strings are an i32 count
including the terminator, then the bytes.
"""
import struct
import sys


def record(rtype, version, body):
    return struct.pack('<IIi', rtype, version, len(body)) + body


def raw_text(text, size=256):
    data = text.encode('latin-1')[:size]
    return data + b'\0' * (size - len(data))


def string(text):
    data = text.encode('latin-1') + b'\0'
    return struct.pack('<i', len(data)) + data


def i32(*values):
    return struct.pack('<%di' % len(values), *values)


def cord(level, controller, comm, address, block, version=102):
    """Record 3004: level, [block name 48 from version 102], block index,
    device address, comm 48, controller 48, three 16-byte stamps."""
    body = i32(level)
    if version >= 102:
        body += raw_text(block, 48)
    body += i32(-1, address) + raw_text(comm, 48) + raw_text(controller, 48)
    body += struct.pack('<6q', 11, 12, 13, 14, 15, 16)
    return record(3004, version, body)


def geometry(x, y, w, h):
    return record(1, 100, i32(x, y, w, h))


def point_item(kind, geo, address, read_only, version, label='', description=''):
    body = address + bytes([read_only])
    if version >= 103:
        body += string(label) + string(description)
    return i32(kind) + geometry(*geo) + record(2, version, body)


def text_item(kind, geo, style, text):
    return i32(kind) + geometry(*geo) + record(3, 100, i32(style) + raw_text(text))


def link_item(geo, name, target):
    return i32(7) + geometry(*geo) + record(4, 100, raw_text(name) + raw_text(target))


def graph_item(geo, version, curves, span_row=None):
    body = i32(len(curves)) + b''.join(curves)
    if version >= 101:
        # Record 7000: mode, time (8 bytes), span row.
        body += record(7000, 100, i32(1) + struct.pack('<Q', 0) + i32(span_row))
    return i32(9) + geometry(*geo) + record(5, version, body)


def page(scale, name, items, title=None, rtype=6000, version=100):
    body = struct.pack('<d', scale) + raw_text(name) + i32(len(items)) + b''.join(items)
    if title is not None:
        body += raw_text(title)
    return record(rtype, version, body)


def main():
    every = [
        point_item(1, (10, 20, 30, 40), cord(4, 'NC1', 'COMM1', 5, 'AV1'), 1, 103, 'Supply', 'Supply air'),
        i32(3),
        point_item(2, (50, 60, 70, 80), cord(4, 'NC1', 'COMM2', 12, 'DO3'), 0, 102),
        text_item(4, (1, 2, 3, 4), 0, 'Small heading'),
        text_item(5, (5, 6, 7, 8), 2, 'Tiny'),
        text_item(6, (9, 10, 11, 12), 7, 'Big'),
        i32(42),
        link_item((100, 110, 55, 20), 'To boiler', 'Boiler'),
        point_item(8, (200, 210, 220, 230), cord(4, 'NC2', 'COMM1', 1, 'AI2'), 0, 103, 'Outside', ''),
        graph_item((300, 310, 320, 330), 100, [cord(4, 'NC1', 'COMM1', 5, 'AV1')]),
        graph_item((400, 410, 420, 430), 101,
                   [cord(4, 'NC1', 'COMM1', 5, 'AV1'), cord(3, 'NC2', 'COMM3', 9, '', version=101)], 13),
    ]
    # Counted as the codes stored: 11 entries, two of which make no item.
    pages = [
        page(0.5, 'Empty', [], 'Nothing here'),
        page(1.25, 'Every', every, 'Every kind'),
        page(2.0, 'Short', [link_item((1, 2, 3, 4), 'Back', 'Every')], None, 0, 0),
    ]
    with open(sys.argv[1], 'wb') as out:
        out.write(record(1123456789, 5400, b''.join(pages)))


if __name__ == '__main__':
    main()
