#!/usr/bin/env python3
"""Draws the field uploader's icon (resources/ferrant/ferrant.png) with the
painter of the prompt icons: 32 x 32 pixels with transparency.

  2001 ferrant  a green disc with a white arrow pointing up (an upload)

  make-ferrant-icon.py [folder]
"""

import os
import runpy
import sys
import types

here = os.path.dirname(os.path.abspath(__file__))
# The prompt icons' painter, loaded from its script (its name is not a module name).
prompticons = types.SimpleNamespace(**runpy.run_path(os.path.join(here, "make-prompt-icons.py")))

GREEN = (30, 140, 70, 255)
WHITE = prompticons.WHITE


def ferrant():
    icon = prompticons.Icon()
    icon.disc(16, 16, 15, GREEN)
    icon.rect(13, 14, 19, 25, WHITE)
    # The arrow head: rows widening from the tip down.
    for i in range(8):
        icon.rect(16 - i, 6 + i, 16 + i, 6 + i, WHITE)
    return icon


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "resources", "ferrant")
    with open(os.path.join(folder, "ferrant.png"), "wb") as f:
        f.write(ferrant().png())


if __name__ == "__main__":
    main()
