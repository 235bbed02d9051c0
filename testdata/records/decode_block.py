#!/usr/bin/env python3
"""Decodes one function-block record from its documented layout, independently
of the C++ readers, and prints its fields as JSON.

Usage: decode_block.py FILE   (FILE holds the block's outer record)

The outer record (type 1100 + code) holds the definition record 3000 (a text
record 100 with the name, then the flag byte), the base record 1007, the
channel record 1008 for channel-bound classes, then the class record, which
is printed as hexadecimal bytes."""
import json
import struct
import sys


def header(data, at):
    rtype, version, length = struct.unpack_from('<IIi', data, at)
    if length < 0 or at + 12 + length > len(data):
        raise ValueError('record at %d overruns its parent' % at)
    return rtype, version, data[at + 12:at + 12 + length], at + 12 + length


def text_record(body, at):
    rtype, version, inner, end = header(body, at)
    assert (rtype, version) == (100, 100), (rtype, version)
    size, = struct.unpack_from('<i', inner, 0)
    assert size == len(inner) - 4 and inner[-1] == 0
    return inner[4:-1].decode('latin-1'), end


def cstr(raw):
    return raw.split(b'\0')[0].decode('latin-1')


def main():
    data = open(sys.argv[1], 'rb').read()
    otype, oversion, outer, end = header(data, 0)
    assert end == len(data), 'bytes after the outer record'
    out = {'outer_type': otype, 'outer_version': oversion, 'code': otype - 1100}

    rtype, version, qn, at = header(outer, 0)
    out['def'] = {'type': rtype, 'version': version}
    out['def']['name'], flag_at = text_record(qn, 0)
    out['def']['flag'] = qn[flag_at]
    assert flag_at + 1 == len(qn)

    rtype, version, base, at = header(outer, at)
    b = {'type': rtype, 'version': version}
    ntype, nversion, name, p = header(base, 0)
    assert (ntype, nversion, len(name)) == (1001, 126, 16)
    b['name'] = cstr(name)
    b['register'], = struct.unpack_from('<i', base, p)
    p += 4
    ftype, fversion, fmt, p = header(base, p)
    assert (ftype, fversion, len(fmt)) == (1002, 126, 28)
    units, index, lo, hi = struct.unpack('<16siff', fmt)
    b['format'] = [cstr(units), index, lo, hi]
    b['column'], b['row'], b['accept_broadcasts'], b['flag5'], b['value_type'] = \
        struct.unpack_from('<iiBBi', base, p)
    p += 14
    b['description'], p = text_record(base, p)
    b['manual_override'], b['block_id'], b['read_only1'], b['read_only2'] = \
        struct.unpack_from('<BIBB', base, p)
    p += 7
    b['second_text'], p = text_record(base, p)
    assert p == len(base), 'bytes after the base fields'
    out['base'] = b

    rest = []
    while at < len(outer):
        rtype, version, body, at = header(outer, at)
        rest.append({'type': rtype, 'version': version, 'body': body.hex()})
    out['records'] = rest
    print(json.dumps(out, sort_keys=True))


main()
