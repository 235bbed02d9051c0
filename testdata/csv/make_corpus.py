#!/usr/bin/env python3
"""Writes CSV lines and the fields Python's csv module splits them into.

Each output line is the hexadecimal bytes of one CSV line, a tab, then one
item per field: "x" followed by the field's hexadecimal bytes. Bytes are taken
as Latin-1 so every byte value from 1 to 255 maps to one character.

Usage: make_corpus.py [--seed N] [--rows N] > corpus.txt
"""
import argparse
import csv
import io
import random

# Hand-written lines in the common CSV forms, beside the generated ones.
FIXED = [
    'a,b,c',
    'a,,b,',
    ',x',
    'x,',
    '"a,b",c',
    '"x""y",z',
    '""',
    '"",""',
    '"",x,""',
    '"""quoted"""',
    '"a""""b"',
    ' a , b ',
    'a b\tc,d',
    '"line\nfeed",next',
    '"cr\rlf\r\n",end',
    'caf\xe9,na\xefve,\xff',
    '1,3-5,4:6',
    'AI1,Temp,"Set point, day"',
]

ALPHABET = (['a', 'b', 'Z', '0', '9', ' ', ' ', ',', ',', '"', '"', '\t', ';', "'", '\\',
             '\r', '\n', '\x7f', '\x01'] + [chr(c) for c in (0x80, 0xa0, 0xe9, 0xff)])


def random_field(rng):
    if rng.random() < 0.15:
        return ''
    return ''.join(rng.choice(ALPHABET) for _ in range(rng.randint(1, 8)))


def generated_lines(rng, rows):
    for _ in range(rows):
        fields = [random_field(rng) for _ in range(rng.randint(1, 6))]
        out = io.StringIO()
        quoting = csv.QUOTE_ALL if rng.random() < 0.3 else csv.QUOTE_MINIMAL
        # The terminator makes the writer quote fields holding CR or LF; the
        # line itself goes without it.
        csv.writer(out, quoting=quoting, lineterminator='\r\n').writerow(fields)
        yield out.getvalue()[:-2]


def hex_of(text):
    return text.encode('latin-1').hex()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--seed', type=int, default=1103)
    parser.add_argument('--rows', type=int, default=400)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    for line in FIXED + list(generated_lines(rng, args.rows)):
        fields = next(csv.reader([line]), [])
        print(hex_of(line) + '\t' + ' '.join('x' + hex_of(f) for f in fields))


if __name__ == '__main__':
    main()
