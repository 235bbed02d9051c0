#!/usr/bin/env python3
"""Renames block names inside formulas as whole words, independently of the
C++ code, with a regular expression: a name is replaced where no character
of a formula name (A-Z, a-z, 0-9, _ and #) stands right before or after it,
letter case aside.

Usage: rename_whole_words.py FILE
FILE holds one case per line: formula, old name and new name separated by
tabs. Prints each renamed formula on a line of its own."""
import re
import sys

NAME_CHAR = '[A-Za-z0-9_#]'

for line in open(sys.argv[1], encoding='latin-1').read().split('\n'):
    if not line:
        continue
    formula, old, new = line.split('\t')
    pattern = '(?<!' + NAME_CHAR + ')' + re.escape(old) + '(?!' + NAME_CHAR + ')'
    print(re.sub(pattern, lambda _: new, formula, flags=re.IGNORECASE | re.ASCII))
