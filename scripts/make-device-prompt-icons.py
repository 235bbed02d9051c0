#!/usr/bin/env python3
"""Draws the icons of the device upload prompts (resources/quillon/) with the
painter of the prompt icons: 32 x 32 pixels with transparency. Each is a
device front in the colour of its family with a mark of its own:

  2082 device      grey front, two terminal rows (I/O and generic devices)
  2086 controller  blue front, a display window (the system's own devices)
  2093 sensor      green front, a round sensor eye
  2050 wireless    teal front, two radio arcs
  2096 thermostat  orange front, a round dial
  2102 marlo6      dark front, a display and three keys

  make-device-prompt-icons.py [folder]
"""

import os
import runpy
import sys
import types

here = os.path.dirname(os.path.abspath(__file__))
prompticons = types.SimpleNamespace(**runpy.run_path(os.path.join(here, "make-prompt-icons.py")))
WHITE = prompticons.WHITE
BLACK = prompticons.BLACK


def front(colour):
    icon = prompticons.Icon()
    icon.rect(4, 3, 27, 28, BLACK)
    icon.rect(5, 4, 26, 27, colour)
    return icon


def device():
    icon = front((150, 150, 150, 255))
    for x in range(7, 26, 4):
        icon.rect(x, 6, x + 1, 8, BLACK)
        icon.rect(x, 23, x + 1, 25, BLACK)
    return icon


def controller():
    icon = front((40, 90, 200, 255))
    icon.rect(8, 8, 23, 16, WHITE)
    icon.rect(8, 20, 11, 23, WHITE)
    return icon


def sensor():
    icon = front((40, 150, 70, 255))
    icon.disc(16, 15, 7, WHITE)
    icon.disc(16, 15, 3, BLACK)
    return icon


def wireless():
    icon = front((20, 140, 150, 255))
    icon.ring(16, 20, 5, 7, WHITE, skip=(20, 160))
    icon.ring(16, 20, 9, 11, WHITE, skip=(20, 160))
    icon.disc(16, 20, 2, WHITE)
    return icon


def thermostat():
    icon = front((230, 130, 30, 255))
    icon.disc(16, 16, 8, WHITE)
    icon.line(16, 16, 21, 11, 2, BLACK)
    return icon


def marlo6():
    icon = front((60, 60, 70, 255))
    icon.rect(8, 7, 23, 15, (140, 220, 140, 255))
    for x in (8, 14, 20):
        icon.rect(x, 20, x + 3, 23, WHITE)
    return icon


ICONS = {
    "devprompt_device.png": device,
    "devprompt_controller.png": controller,
    "devprompt_sensor.png": sensor,
    "devprompt_wireless.png": wireless,
    "devprompt_thermostat.png": thermostat,
    "devprompt_marlo6.png": marlo6,
}


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "resources", "quillon")
    for name, draw in ICONS.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(draw().png())


if __name__ == "__main__":
    main()
