#!/usr/bin/env python3
"""Draws the main program's own icons (resources/quillon/) with the painter
of the prompt icons: 32 x 32 pixels with transparency.

  2081 sync  a blue circle with two white turning arrows (the
             synchronisation questions)

  make-main-icons.py [folder]
"""

import os
import runpy
import sys
import types

here = os.path.dirname(os.path.abspath(__file__))
# The prompt icons' painter, loaded from its script (its name is not a module name).
prompticons = types.SimpleNamespace(**runpy.run_path(os.path.join(here, "make-prompt-icons.py")))

BLUE = (40, 90, 200, 255)
WHITE = prompticons.WHITE


def sync():
    icon = prompticons.Icon()
    icon.disc(16, 16, 15, BLUE)
    # Two arcs with a gap at the top right and the bottom left, each ended by
    # an arrow head.
    icon.ring(16, 16, 7, 10, WHITE, skip=(300, 345))
    icon.ring(16, 16, 7, 10, WHITE, skip=(120, 165))
    for i in range(5):
        icon.rect(22 + i, 6 + i, 22 + i, 12 - i, WHITE)
        icon.rect(10 - i, 20 + i, 10 - i, 26 - i, WHITE)
    return icon


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "resources", "quillon")
    with open(os.path.join(folder, "sync.png"), "wb") as f:
        f.write(sync().png())


if __name__ == "__main__":
    main()
