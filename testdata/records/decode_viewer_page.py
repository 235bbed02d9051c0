#!/usr/bin/env python3
"""Decodes a stored viewer page by the record layouts, independently of the
C++ readers, and prints a short summary of it.

Usage: decode_viewer_page.py FILE

FILE holds one parent record whose body holds one page record 8014. Every
nested record must fit its parent exactly; the item records must use up the
page record. Prints:
  header NAME|TITLE|THIRD|REVISION|SCALE|VIEWW|VIEWH|IMAGENAME|IMAGESIZE|KIND|R|G|B
  items COUNT
  item KIND X Y W H FLAG [point C.M.D.P LABEL R,G,B POINTFLAG]
                         [graph CURVES TITLE LIVE STATICTIME]
                         [image SIZE PATH BLOBNAME]
"""
import struct
import sys


class Body:
    def __init__(self, data):
        self.data = data
        self.at = 0

    def take(self, fmt):
        values = struct.unpack_from('<' + fmt, self.data, self.at)
        self.at += struct.calcsize('<' + fmt)
        return values[0] if len(values) == 1 else values

    def text(self):
        count = self.take('i')
        assert 1 <= count <= len(self.data) - self.at, 'text count %d' % count
        raw = self.data[self.at:self.at + count]
        assert raw[-1] == 0, 'text without its zero byte'
        self.at += count
        return raw[:-1].decode('latin-1')

    def blob(self):
        size = self.take('i')
        assert 0 <= size <= len(self.data) - self.at
        self.at += size
        return size

    def record(self):
        rtype, version, length = self.take('IIi')
        assert 0 <= length <= len(self.data) - self.at, 'record overruns its parent'
        inner = Body(self.data[self.at:self.at + length])
        self.at += length
        return rtype, version, inner

    def done(self):
        return self.at == len(self.data)


def fmt_float(value):
    return ('%.6f' % value).rstrip('0').rstrip('.') if value != int(value) else str(int(value))


def common(body):
    rtype, version, c = body.record()
    assert (rtype, version) == (8005, 202), (rtype, version)
    path = [c.text() for _ in range(4)]
    c.text()                      # units
    c.take('iffB')                # decimals, minimum, maximum, read-only
    c.text()                      # description
    label = c.text()
    c.text()                      # second text
    c.take('BB')                  # digital, no decoration
    c.take('iiiff')               # colour set, 20 raw bytes
    c.take('BfBB')                # use block label, span, use block format, hide when off
    c.text()                      # alarm labels
    c.take('BB')                  # silent alarm, auto scale
    rgb = c.take('iii')
    assert c.done(), 'bytes after the common fields'
    return path, label, rgb


POINT_KINDS = {3, 4, 5, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22}


def item(page, out):
    kind, version, base = page.record()
    assert version == 201
    x, y, w, h, stored, flag = base.take('iiiiiB')
    assert stored == kind and base.done()
    line = 'item %d %d %d %d %d %d' % (kind, x, y, w, h, flag)
    if kind in POINT_KINDS:
        rtype, version, point = page.record()
        assert (rtype, version) == (8006, 200)
        path, label, rgb = common(point)
        point_flag = point.take('B')
        assert point.done()
        line += ' point %s %s %d,%d,%d %d' % ('.'.join(path), label, rgb[0], rgb[1], rgb[2], point_flag)
        if kind == 20:
            rtype, version, extra = page.record()
            assert (rtype, version) == (100, 100)
            extra.text()
            extra.take('iBiii')
            assert extra.done()
        elif kind == 22:
            rtype, version, extra = page.record()
            assert (rtype, version) == (8007, 203)
            extra.blob()
            extra.blob()
            extra.text()
            extra.text()
            extra.take('ii')
            assert extra.done()
    elif kind == 6:
        rtype, version, graph = page.record()
        assert (rtype, version) == (8003, 201)
        graph.take('d')
        curves = graph.take('i')
        for _ in range(curves):
            common(graph)
        title = graph.text()
        live = graph.take('B')
        static = graph.text()
        assert graph.done()
        line += ' graph %d %s %d %s' % (curves, title, live, static)
    elif kind == 7:
        rtype, version, image = page.record()
        assert (rtype, version) == (8007, 203)
        size = image.blob()
        path = image.text()
        image.take('iBBB')
        blob_name = image.text()
        assert image.done()
        line += ' image %d %s %s' % (size, path, blob_name)
    else:
        rtype, version, rest = page.record()
        expected = {1: (8004, 200), 2: (8007, 200), 10: (8004, 200)}[kind]
        assert (rtype, version) == expected, (rtype, version)
    out.append(line)


def main(path):
    data = open(path, 'rb').read()
    top = Body(data)
    _, _, parent = top.record()
    assert top.done()
    rtype, version, page = parent.record()
    assert (rtype, version) == (8014, 0) and parent.done()
    rtype, version, header = page.record()
    assert (rtype, version) == (8013, 201)
    name, title, third = header.text(), header.text(), header.text()
    revision, scale, view_w, view_h = header.take('idii')
    image_name = header.text()
    image_size = header.blob()
    kind, red, green, blue = header.take('iiii')
    assert header.done()
    out = ['header %s|%s|%s|%d|%s|%d|%d|%s|%d|%d|%d|%d|%d' % (
        name, title, third, revision, fmt_float(scale), view_w, view_h, image_name, image_size, kind, red, green, blue)]
    count = page.take('i')
    out.append('items %d' % count)
    for _ in range(count):
        item(page, out)
    assert page.done(), 'bytes after the items'
    print('\n'.join(out))


if __name__ == '__main__':
    main(sys.argv[1])
