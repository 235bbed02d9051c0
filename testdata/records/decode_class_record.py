#!/usr/bin/env python3
"""Decodes a block's class record by a layout given on the command line,
independently of the C++ readers, and prints it as JSON.

Usage: decode_class_record.py FILE LAYOUT [FILE LAYOUT]...

Prints one JSON line per pair. FILE holds one record (12-byte header and
body); LAYOUT is one argument of space-separated words, each naming the next
field of the body:
  i      i32                 f      float          d     double
  B      byte                raw16  16 raw bytes (printed as hexadecimal)
  name   name record 1001: the 16-byte name buffer, printed up to its zero
  input  input record 1003: [source, value, dyn, edge]
  time   an input record followed by a unit record 1006: [source, value, dyn, edge, unit]
The whole body must be used up."""
import json
import struct
import sys


def header(data, at):
    rtype, version, length = struct.unpack_from('<IIi', data, at)
    if length < 0 or at + 12 + length > len(data):
        raise ValueError('record at %d overruns its parent' % at)
    return rtype, version, data[at + 12:at + 12 + length], at + 12 + length


def cstr(raw):
    return raw.split(b'\0')[0].decode('latin-1')


def name_record(body, at):
    rtype, version, inner, end = header(body, at)
    assert (rtype, version, len(inner)) == (1001, 126, 16), (rtype, version, len(inner))
    return cstr(inner), end


def input_record(body, at):
    rtype, version, inner, end = header(body, at)
    assert (rtype, version) == (1003, 126), (rtype, version)
    source, p = name_record(inner, 0)
    value, dyn, edge = struct.unpack_from('<fBB', inner, p)
    assert p + 6 == len(inner), 'bytes after the input fields'
    return [source, value, dyn, edge], end


def decode(path, layout):
    data = open(path, 'rb').read()
    rtype, version, body, end = header(data, 0)
    assert end == len(data), 'bytes after the record'
    fields = []
    p = 0
    for word in layout.split():
        if word in ('i', 'f', 'd', 'B'):
            fields.append(struct.unpack_from('<' + word, body, p)[0])
            p += struct.calcsize('<' + word)
        elif word == 'raw16':
            fields.append(body[p:p + 16].hex())
            assert len(body) >= p + 16
            p += 16
        elif word == 'name':
            value, p = name_record(body, p)
            fields.append(value)
        elif word == 'input':
            value, p = input_record(body, p)
            fields.append(value)
        elif word == 'time':
            value, p = input_record(body, p)
            utype, uversion, unit, p = header(body, p)
            assert (utype, uversion, len(unit)) == (1006, 126, 4), (utype, uversion, len(unit))
            fields.append(value + [struct.unpack('<i', unit)[0]])
        else:
            raise ValueError('unknown layout word ' + word)
    assert p == len(body), 'bytes after the fields: %d of %d used' % (p, len(body))
    return json.dumps({'type': rtype, 'version': version, 'fields': fields})


def main():
    args = sys.argv[1:]
    if not args or len(args) % 2:
        raise SystemExit(__doc__)
    for i in range(0, len(args), 2):
        print(decode(args[i], args[i + 1]))


main()
