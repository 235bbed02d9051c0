#!/usr/bin/env python3
"""Draws the pictures of the node pages (resources/quillon/nodepages/) with
the painter of the prompt icons: 32 x 32 pixels with transparency.

  2062 no            the status icon "no": a grey disc with a white bar,
                     beside 2063 (yes) and 2080 (error) of the prompts
  229  simulate off  the "Simulate Mode" button up: a grey play mark
  228  simulate on   the same button down: a green play mark on a light disc

  make-nodepage-pictures.py [folder]
"""

import os
import runpy
import sys
import types

here = os.path.dirname(os.path.abspath(__file__))
prompticons = types.SimpleNamespace(**runpy.run_path(os.path.join(here, "make-prompt-icons.py")))
WHITE = prompticons.WHITE
BLACK = prompticons.BLACK
GREY = (128, 128, 128, 255)
DARK = (80, 80, 80, 255)
GREEN = (30, 150, 50, 255)
LIGHT = (220, 240, 220, 255)


def play(icon, colour):
    # A triangle pointing right, its tip at the middle of the right side.
    for y in range(8, 24):
        reach = 9 + (y - 8 if y < 16 else 23 - y) * 2
        for x in range(10, reach + 1):
            icon.put(x, y, colour)


def no():
    icon = prompticons.Icon()
    icon.disc(16, 16, 14, DARK)
    icon.disc(16, 16, 12.5, GREY)
    icon.rect(8, 14, 23, 17, WHITE)
    return icon


def simulate_off():
    icon = prompticons.Icon()
    play(icon, GREY)
    return icon


def simulate_on():
    icon = prompticons.Icon()
    icon.disc(16, 16, 14, LIGHT)
    play(icon, GREEN)
    return icon


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "resources", "quillon", "nodepages")
    os.makedirs(folder, exist_ok=True)
    for name, draw in (("status_no", no), ("simulate_off", simulate_off), ("simulate_on", simulate_on)):
        with open(os.path.join(folder, name + ".png"), "wb") as f:
            f.write(draw().png())


if __name__ == "__main__":
    main()
