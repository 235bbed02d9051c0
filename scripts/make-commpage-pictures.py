#!/usr/bin/env python3
"""Draws the pictures of the comm page (resources/quillon/commpage/) with the
painter of the prompt icons: 32 x 32 pixels with transparency.

The device list's icons pair a picture of the device kind with a corner mark
of the row's situation: a blue plus (answering, not in the project), a green
dot (in the project and answering) or a red cross (in the project, silent).
The port pages' pictures show the kind of link: a serial plug, a radio, a
web gateway, a server gateway and a play mark for simulation.

  make-commpage-pictures.py [folder]
"""

import os
import runpy
import sys
import types

here = os.path.dirname(os.path.abspath(__file__))
prompticons = types.SimpleNamespace(**runpy.run_path(os.path.join(here, "make-prompt-icons.py")))
WHITE = prompticons.WHITE
DARK = (70, 70, 70, 255)
GREY = (150, 150, 150, 255)
BLUE = (40, 90, 200, 255)
GREEN = (30, 150, 50, 255)
RED = (200, 40, 40, 255)
ORANGE = (220, 130, 30, 255)
TEAL = (20, 140, 140, 255)
PURPLE = (120, 60, 160, 255)
BROWN = (140, 90, 50, 255)


def box(icon, colour):
    # A device case with a little display.
    icon.rect(3, 6, 24, 25, DARK)
    icon.rect(4, 7, 23, 24, colour)
    icon.rect(7, 10, 20, 15, WHITE)


def antenna(icon, colour):
    icon.rect(4, 14, 22, 26, DARK)
    icon.rect(5, 15, 21, 25, colour)
    icon.line(13, 14, 13, 3, 2, DARK)
    icon.ring(13, 4, 3, 4, DARK, skip=(20, 160))


def controller(icon, colour):
    icon.rect(2, 5, 25, 26, DARK)
    icon.rect(3, 6, 24, 25, colour)
    for y in (9, 14, 19):
        icon.rect(6, y, 21, y + 2, WHITE)


def thermostat(icon, colour):
    icon.disc(13, 15, 11, DARK)
    icon.disc(13, 15, 9.5, colour)
    icon.disc(13, 15, 4, WHITE)


def sensor(icon, colour):
    icon.rect(8, 4, 18, 26, DARK)
    icon.rect(9, 5, 17, 25, colour)
    icon.disc(13, 20, 3, WHITE)


def modbus(icon, colour):
    icon.rect(3, 8, 24, 22, DARK)
    icon.rect(4, 9, 23, 21, colour)
    for x in (7, 12, 17):
        icon.rect(x, 13, x + 2, 17, WHITE)


def chip(icon, colour):
    icon.rect(5, 7, 22, 24, DARK)
    icon.rect(6, 8, 21, 23, colour)
    for k in range(8, 23, 4):
        icon.rect(2, k, 4, k + 1, DARK)
        icon.rect(23, k, 25, k + 1, DARK)


def display(icon, colour):
    icon.rect(3, 4, 24, 27, DARK)
    icon.rect(4, 5, 23, 26, colour)
    icon.rect(6, 7, 21, 20, WHITE)
    icon.disc(13, 23, 1.6, WHITE)


def mark(icon, situation):
    if situation == "A":
        icon.disc(25, 25, 6.5, WHITE)
        icon.disc(25, 25, 5.5, BLUE)
        icon.rect(22, 24, 28, 26, WHITE)
        icon.rect(24, 22, 26, 28, WHITE)
    elif situation == "B":
        icon.disc(25, 25, 6.5, WHITE)
        icon.disc(25, 25, 5.5, GREEN)
    else:
        icon.disc(25, 25, 6.5, WHITE)
        icon.disc(25, 25, 5.5, RED)
        icon.line(22, 22, 28, 28, 1.6, WHITE)
        icon.line(28, 22, 22, 28, 1.6, WHITE)


def listed(shape, colour, situation):
    def draw():
        icon = prompticons.Icon()
        shape(icon, colour)
        mark(icon, situation)
        return icon
    return draw


def unknown():
    icon = prompticons.Icon()
    icon.ring(16, 16, 10, 12, GREY)
    icon.rect(15, 20, 17, 22, GREY)
    icon.line(12, 12, 16, 8, 2.4, GREY)
    icon.line(16, 8, 20, 12, 2.4, GREY)
    icon.line(20, 12, 16, 16, 2.4, GREY)
    icon.line(16, 16, 16, 18, 2.4, GREY)
    return icon


def plug():
    icon = prompticons.Icon()
    icon.rect(4, 10, 27, 21, DARK)
    icon.rect(5, 11, 26, 20, GREY)
    for x in (8, 13, 18, 23):
        icon.disc(x, 14, 1.3, DARK)
    for x in (10, 15, 20):
        icon.disc(x, 18, 1.3, DARK)
    return icon


def radio():
    icon = prompticons.Icon()
    antenna(icon, TEAL)
    icon.ring(13, 4, 6, 7, TEAL, skip=(20, 160))
    return icon


def web_gateway():
    icon = prompticons.Icon()
    icon.disc(16, 16, 13, DARK)
    icon.disc(16, 16, 12, BLUE)
    icon.rect(4, 15, 28, 16, WHITE)
    icon.rect(15, 4, 16, 28, WHITE)
    icon.ring(16, 16, 6, 7, WHITE)
    return icon


def server_gateway():
    icon = prompticons.Icon()
    for y in (4, 13, 22):
        icon.rect(6, y, 25, y + 6, DARK)
        icon.rect(7, y + 1, 24, y + 5, GREY)
        icon.disc(21, y + 3, 1.3, GREEN)
    return icon


def simulation():
    icon = prompticons.Icon()
    icon.disc(16, 16, 14, (220, 240, 220, 255))
    for y in range(8, 24):
        reach = 9 + (y - 8 if y < 16 else 23 - y) * 2
        for x in range(10, reach + 1):
            icon.put(x, y, GREEN)
    return icon


# The device list's icons that are new here (2050, 2082, 2086, 2093 and 2096
# come from the device prompts): name -> drawing.
LIST = {
    "list_unknown": unknown,                               # 2053
    "list_radio_b": listed(antenna, ORANGE, "B"),         # 2051
    "list_radio_c": listed(antenna, ORANGE, "C"),         # 2052
    "list_controller_b": listed(controller, PURPLE, "B"), # 2087
    "list_controller_c": listed(controller, PURPLE, "C"), # 2088
    "list_device_b": listed(box, BLUE, "B"),              # 2083
    "list_device_c": listed(box, BLUE, "C"),              # 2084
    "list_sensor_b": listed(sensor, BROWN, "B"),          # 2094
    "list_sensor_c": listed(sensor, BROWN, "C"),          # 2095
    "list_thermostat_b": listed(thermostat, RED, "B"),    # 2099
    "list_thermostat_c": listed(thermostat, RED, "C"),    # 2097
    "list_modbus_a": listed(modbus, GREY, "A"),           # 2114
    "list_modbus_b": listed(modbus, GREY, "B"),           # 2113
    "list_modbus_c": listed(modbus, GREY, "C"),           # 2112
    "list_esp_a": listed(chip, TEAL, "A"),                # 2117
    "list_esp_b": listed(chip, TEAL, "B"),                # 2118
    "list_esp_c": listed(chip, TEAL, "C"),                # 2119
    "list_display_a": listed(display, GREEN, "A"),        # 2120
    "list_display_b": listed(display, GREEN, "B"),        # 2121
    "list_display_c": listed(display, GREEN, "C"),        # 2122
}
PORTS = {
    "port_serial": plug,             # 1999
    "port_simulated": simulation,    # 2075
    "port_web_gateway": web_gateway, # 2101
    "port_radio": radio,             # 2103
    "port_server": server_gateway,   # 2105
}


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "resources", "quillon", "commpage")
    os.makedirs(folder, exist_ok=True)
    for name, draw in list(LIST.items()) + list(PORTS.items()):
        with open(os.path.join(folder, name + ".png"), "wb") as f:
            f.write(draw().png())


if __name__ == "__main__":
    main()
