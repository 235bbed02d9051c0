#!/usr/bin/env python3
"""Draws the pictures of the network controller's identity page
(resources/quillon/netident/) with the painter of the prompt icons (32 x 32
pixels with transparency), and the simulated controller's picture from the
network controller's one with ImageMagick.

  1412 scanning off       the "Runtime Scanning" button up: a grey ring
  1413 scanning on        the same button down: a green ring with a dot
  1415 record start       the recorder's start button: a red disc
  1442 record stop        the recorder's stop button: a dark square
  230  simulated picture  bitmap 121 in grey in a green frame

  make-netident-pictures.py [folder]
"""

import os
import runpy
import subprocess
import sys
import types

here = os.path.dirname(os.path.abspath(__file__))
prompticons = types.SimpleNamespace(**runpy.run_path(os.path.join(here, "make-prompt-icons.py")))
GREY = (128, 128, 128, 255)
DARK = (60, 60, 60, 255)
GREEN = (30, 150, 50, 255)
RED = (200, 30, 30, 255)


def scanning_off():
    icon = prompticons.Icon()
    icon.ring(16, 16, 9, 12, GREY)
    return icon


def scanning_on():
    icon = prompticons.Icon()
    icon.ring(16, 16, 9, 12, GREEN)
    icon.disc(16, 16, 5, GREEN)
    return icon


def record_start():
    icon = prompticons.Icon()
    icon.disc(16, 16, 10, RED)
    return icon


def record_stop():
    icon = prompticons.Icon()
    icon.rect(8, 8, 23, 23, DARK)
    return icon


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "resources", "quillon", "netident")
    os.makedirs(folder, exist_ok=True)
    for name, draw in (("scanning_off", scanning_off), ("scanning_on", scanning_on),
                       ("record_start", record_start), ("record_stop", record_stop)):
        with open(os.path.join(folder, name + ".png"), "wb") as f:
            f.write(draw().png())
    picture = os.path.join(here, "..", "resources", "quillon", "pictures", "controller_network.png")
    subprocess.run(["convert", picture, "-colorspace", "Gray", "-fill", "none", "-stroke", "#1e6432",
                    "-strokewidth", "4", "-draw", "rectangle 2,2 157,117", "-type", "TrueColor", "-strip",
                    os.path.join(folder, "controller_simulated.png")], check=True)


if __name__ == "__main__":
    main()
