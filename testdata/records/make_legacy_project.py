#!/usr/bin/env python3
"""Writes old project files (record version 706 and older) with plain struct
packing, independently of the program's record writer.

Usage: make_legacy_project.py <folder>
Writes into the folder:
  one_comm_201.prj   version 201: one comm on a Modbus TCP gateway, two devices
  list_300.prj       version 300: a comm and an old controller in the list
  list_706.prj       version 706: the same with another device layout
"""
import os
import struct
import sys

PROJECT_TYPE = 1123456789


def rec(rtype, version, body):
    return struct.pack('<IIi', rtype, version, len(body)) + body


def raw(text, size):
    b = text.encode('latin-1')[:size]
    return b + b'\0' * (size - len(b))


def i32(v):
    return struct.pack('<i', v)


def u8(v):
    return struct.pack('<B', v)


def f32(v):
    return struct.pack('<f', v)


def f64(v):
    return struct.pack('<d', v)


def header(version, name, size):
    stamp = struct.pack('<q', 0x0102030405060708) if version >= 203 else b''
    return rec(0, version, stamp + u8(1) + raw(name, size))


def port(version, kind, number=0, host='', gw_port=502, port_name='', ws_host='', ws_port=8651,
         ws_password='', ws_user='', driver=0, tcp=0):
    body = i32(kind) + i32(number) + i32(0) + raw(host, 256)
    if version >= 101:
        body += i32(gw_port)
    if version >= 102:
        body += raw(port_name, 32)
    if version >= 103:
        body += raw(ws_host, 256) + i32(ws_port) + raw(ws_password, 256) + raw(ws_user, 256)
    if version >= 104:
        body += i32(driver)
    if version >= 105:
        body += u8(tcp)
    return rec(0, version, body)


def name_rec(name):
    return rec(1001, 100, raw(name, 16))


def value_format(units, index, lo, hi):
    return rec(1002, 100, raw(units, 16) + i32(index) + f32(lo) + f32(hi))


def block(code, name, reg, class_version, class_body, channel=None, col=0, row=0, flag5=0):
    common = name_rec(name) + i32(reg) + value_format('', 0, 0, 100) + i32(col) + i32(row)
    common += u8(0) + u8(flag5) + u8(0)  # version 106: three bytes
    body = rec(0, 106, common)
    if channel is not None:
        body += rec(0, 100, i32(channel))
    body += rec(0, class_version, class_body)
    return rec(code, 100, body)


def av(name, reg, initial):
    return block(5, name, reg, 100, u8(1) + f32(initial))


def di(name, channel):
    return block(3, name, -1, 103, i32(1), channel=channel)


def and_block(name, a, b):
    return block(20, name, -1, 103, name_rec(a) + name_rec(b))


def display_list():
    # Blank display flag, delay, no entries; the options after them are
    # missing and keep their defaults.
    return rec(2003, 100, u8(0) + i32(300) + i32(0))


def device(enclosing, model, version, address, name, blocks, notes=''):
    out = header(enclosing, 'header name', 265) if enclosing >= 202 else b''
    body = b''
    if version < 105:
        body += b'\0' * 8
    body += i32(address) + raw(name, 40 if version < 105 else 265)
    body += i32(len(blocks)) + b''.join(blocks)
    body += i32(1) + rec(9, 100, raw('link', 20))
    body += i32(0) + display_list()
    if version >= 102:
        body += rec(0, 100, i32(0))
    if version >= 103:
        body += b'\0' * 80
    if version >= 104:
        body += raw(notes, 8192)
    if version >= 106:
        body += b'\0' * 16
    return out + rec(model, version, body)


def comm(enclosing, name, version, devices, port_record):
    out = header(enclosing, name, 256) if enclosing >= 202 else b''
    body = i32(0) + i32(len(devices)) + b''.join(devices) + port_record
    return out + rec(0, version, body)


def controller(enclosing, name, version, own, comms, password):
    out = header(enclosing, name, 64) if enclosing >= 202 else b''
    body = i32(0) * 2 + raw('host', 64) + i32(8150) + raw('notes', 8192) + raw(password, 64) + raw('', 64)
    body += i32(len(comms) + 1) + own
    for c in comms:
        body += i32(0) + c
    body += u8(0) + i32(0) + i32(0) + raw(password, 64) + i32(0)
    return out + rec(0, version, body)


def one_comm_201():
    v = 201
    devices = [
        device(v, 14, 106, 3, 'Boiler', [av('SP', 40, 21.5), di('Door', 4)], notes='abc'),
        device(v, 10, 104, 4, 'Pump', [di('Run', 20), di('Alarm', 200), di('Low', 5)]),
    ]
    body = port(101, 1, 2, host='10.1.2.3', gw_port=5020)
    body += rec(0, 100, i32(0)) + i32(0)
    body += i32(len(devices)) + b''.join(devices) + i32(0) + i32(0)
    return rec(PROJECT_TYPE, v, body)


def list_project(v, device_version):
    lv = 300
    bus = comm(lv, 'bus A', 203, [
        device(203, 14, device_version, 21, 'Room 1', [av('T', 1, 0.0), and_block('Both', 'A1', 'B1')]),
    ], port(102, 0, port_name='COM7'))
    far = comm(300, 'remote bus', 300, [device(300, 14, device_version, 12, 'Far', [])],
               port(105, 2, ws_host='ws.example', ws_port=8080, ws_password='ws-secret', ws_user='op',
                    driver=3, tcp=1))
    old = controller(lv, 'Remote plant', 300,
                     device(300, 14, device_version, 99, 'Own', [av('Local', 7, 1.0)]), [far], 'ctl-secret')
    entries = i32(0) + bus + i32(1) + old
    body = header(v, 'old project', 256) + rec(0, lv, i32(2) + entries)
    body += i32(0) + i32(0)
    if v >= 204:
        body += i32(1) + rec(0, 100, raw('name', 256))
    if 205 <= v <= 405:
        body += b'\0' * 16
    return rec(PROJECT_TYPE, v, body)


def main():
    folder = sys.argv[1]
    files = {
        'one_comm_201.prj': one_comm_201(),
        'list_300.prj': list_project(300, 106),
        'list_706.prj': list_project(706, 105),
    }
    for name, data in files.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
