#!/usr/bin/python3
"""Draws the pictures of the add-comm, add-device and About dialogs
(resources/quillon/pictures/): 160 x 120 pixels, each a plain drawing of
what it stands for with its name written on it.

  make-device-pictures.py [folder]

Needs Pillow (python3-pil) and the DejaVu fonts (fonts-dejavu-core).
"""

import os
import sys

from PIL import Image, ImageDraw, ImageFont

W, H = 160, 120
BACK = (246, 246, 240)
INK = (40, 40, 40)
FONT_DIR = "/usr/share/fonts/truetype/dejavu"


def font(size, bold=False):
    name = "DejaVuSans-Bold.ttf" if bold else "DejaVuSans.ttf"
    try:
        return ImageFont.truetype(os.path.join(FONT_DIR, name), size)
    except OSError:
        return ImageFont.load_default()


def centred(draw, y, text, size, bold=False, fill=INK):
    f = font(size, bold)
    left, _, right, _ = draw.textbbox((0, 0), text, font=f)
    draw.text(((W - (right - left)) // 2, y), text, font=f, fill=fill)


def canvas():
    image = Image.new("RGB", (W, H), BACK)
    draw = ImageDraw.Draw(image)
    draw.rectangle([0, 0, W - 1, H - 1], outline=(150, 150, 150))
    return image, draw


# ---- what the pictures show

def module(draw, colour, terminals=True):
    """An I/O module: a box with two rows of screw terminals."""
    draw.rounded_rectangle([30, 22, 130, 78], 6, fill=colour, outline=INK, width=2)
    if terminals:
        for i in range(8):
            x = 36 + i * 12
            draw.rectangle([x, 24, x + 8, 30], fill=(90, 200, 90), outline=INK)
            draw.rectangle([x, 70, x + 8, 76], fill=(90, 200, 90), outline=INK)
    draw.ellipse([118, 36, 124, 42], fill=(230, 40, 40))


def thermostat(draw, colour, screen=(170, 210, 240)):
    """A wall thermostat: a rounded face with a display."""
    draw.rounded_rectangle([45, 14, 115, 80], 10, fill=colour, outline=INK, width=2)
    draw.rectangle([55, 24, 105, 52], fill=screen, outline=INK)
    draw.text((62, 29), "21.5", font=font(14, True), fill=INK)
    for x in (60, 76, 92):
        draw.ellipse([x, 60, x + 10, 70], outline=INK, width=2)


def controller(draw, colour):
    """A controller board: a box with a network jack and status lights."""
    draw.rounded_rectangle([25, 18, 135, 80], 6, fill=colour, outline=INK, width=2)
    draw.rectangle([35, 30, 60, 50], fill=(60, 60, 60))
    draw.rectangle([41, 44, 54, 50], fill=(200, 200, 200))
    for i, c in enumerate([(40, 200, 60), (250, 190, 30), (230, 40, 40)]):
        draw.ellipse([75 + i * 16, 34, 85 + i * 16, 44], fill=c, outline=INK)
    draw.text((72, 56), "ESP32", font=font(11, True), fill=INK)


def rs485(draw):
    """A twisted pair between two terminal blocks."""
    draw.rectangle([12, 36, 34, 64], fill=(90, 200, 90), outline=INK, width=2)
    draw.rectangle([126, 36, 148, 64], fill=(90, 200, 90), outline=INK, width=2)
    for i in range(0, 92, 12):
        draw.line([(34 + i, 44), (46 + i, 56)], fill=(30, 60, 200), width=3)
        draw.line([(34 + i, 56), (46 + i, 44)], fill=(200, 40, 40), width=3)
    draw.text((16, 40), "A", font=font(10, True), fill=INK)
    draw.text((16, 50), "B", font=font(10, True), fill=INK)


def gateway(draw, left, right):
    """A gateway box between a network cable and the RS-485 line."""
    draw.rounded_rectangle([55, 26, 105, 74], 6, fill=(200, 215, 235), outline=INK, width=2)
    draw.line([(8, 50), (55, 50)], fill=(30, 60, 200), width=4)
    draw.line([(105, 46), (152, 46)], fill=(30, 60, 200), width=2)
    draw.line([(105, 54), (152, 54)], fill=(200, 40, 40), width=2)
    draw.text((8, 30), left, font=font(10), fill=INK)
    draw.text((112, 30), right, font=font(10), fill=INK)


def wireless(draw):
    """Two radios with waves between them."""
    for x in (22, 118):
        draw.rectangle([x, 40, x + 20, 70], fill=(200, 215, 235), outline=INK, width=2)
        draw.line([(x + 10, 40), (x + 10, 20)], fill=INK, width=2)
    for r in (10, 18, 26):
        draw.arc([80 - r, 45 - r, 80 + r, 45 + r], 300, 60, fill=(30, 60, 200), width=2)
        draw.arc([80 - r, 45 - r, 80 + r, 45 + r], 120, 240, fill=(30, 60, 200), width=2)


def network_controller(draw):
    """A network controller with three network lines below."""
    draw.rounded_rectangle([35, 12, 125, 54], 6, fill=(215, 200, 235), outline=INK, width=2)
    for i in range(4):
        draw.ellipse([48 + i * 18, 28, 58 + i * 18, 38], fill=(40, 200, 60), outline=INK)
    for x in (50, 80, 110):
        draw.line([(80, 54), (x, 76)], fill=(30, 60, 200), width=3)
        draw.rectangle([x - 6, 76, x + 6, 82], fill=(90, 90, 90))


def modbus_device(draw):
    """A generic device with a register table."""
    draw.rounded_rectangle([35, 14, 125, 80], 6, fill=(230, 230, 230), outline=INK, width=2)
    for i in range(5):
        draw.line([(45, 24 + i * 11), (115, 24 + i * 11)], fill=(120, 120, 120))
    draw.text((48, 26), "40001", font=font(9), fill=INK)
    draw.text((48, 37), "40002", font=font(9), fill=INK)


def logo(draw):
    """The About picture: the program's mark."""
    draw.rounded_rectangle([20, 14, 140, 86], 14, fill=(40, 90, 200), outline=INK, width=2)
    draw.ellipse([34, 26, 82, 74], outline=(255, 255, 255), width=6)
    draw.line([(68, 60), (86, 80)], fill=(255, 255, 255), width=7)
    draw.text((92, 34), "Q", font=font(30, True), fill=(255, 255, 255))


# (id, file, drawing, title, subtitle)
PICTURES = [
    (119, "comm_rs485", rs485, "RS485", "serial line"),
    (114, "comm_modbus_gateway", lambda d: gateway(d, "TCP/IP", "RS485"), "Modbus Gateway", "TCP/IP to RS485"),
    (120, "comm_http_gateway", lambda d: gateway(d, "HTTP", "RS485"), "Meshel", "HTTP gateway"),
    (1457, "comm_wireless", wireless, "Wendal Wireless", "radio link"),
    (1458, "comm_server_gateway", lambda d: gateway(d, "TCP/IP", "server"), "Server Gateway", "TCP/IP server"),
    (121, "controller_network", network_controller, "Vexo", "network controller"),
    (281, "model_sabere", lambda d: controller(d, (220, 235, 215)), "SaberE", "ESP32 controller"),
    (1478, "model_vexoe", lambda d: controller(d, (215, 225, 240)), "VexoE", "ESP32 network controller"),
    (1479, "model_harrowe", lambda d: controller(d, (240, 225, 210)), "HarrowE", "ESP32 sensor"),
    (1480, "model_hamlin", lambda d: controller(d, (235, 215, 235)), "Hamlin", "ESP32 device"),
    (1481, "model_marloe", lambda d: thermostat(d, (235, 235, 235), (200, 235, 200)), "MARLOE",
     "ESP32 touch thermostat"),
    (107, "model_rerov5", lambda d: module(d, (215, 230, 215)), "Rerov5", "I/O controller"),
    (108, "model_rerov5e", lambda d: module(d, (225, 215, 235)), "Rerov5E", "I/O controller"),
    (110, "model_r44ao", lambda d: module(d, (240, 220, 200)), "R44AO", "analog output module"),
    (111, "model_r4_8i13o", lambda d: module(d, (210, 225, 240)), "R4-8I13O", "I/O module"),
    (112, "model_r4_8ioa", lambda d: module(d, (210, 240, 225)), "R4-8IOA", "I/O module"),
    (113, "model_r4_32i", lambda d: module(d, (240, 240, 205)), "R4-32I", "input module"),
    (115, "model_io", lambda d: module(d, (225, 225, 225)), "I/O Device", "input and output module"),
    (116, "model_mx9", lambda d: thermostat(d, (225, 225, 215)), "MX-9", "room controller"),
    (117, "model_zozuv6", lambda d: thermostat(d, (240, 240, 240)), "Zozuv6", "thermostat"),
    (118, "model_marlo6", lambda d: thermostat(d, (245, 245, 245), (190, 220, 250)), "Marlo6", "thermostat"),
    (1460, "model_ravel6", lambda d: thermostat(d, (230, 235, 245)), "Ravel6", "thermostat"),
    (1462, "model_modbus", modbus_device, "Generic Modbus", "Modbus device"),
    (1464, "model_ravel6lcd", lambda d: thermostat(d, (230, 245, 235), (250, 240, 180)), "Ravel6LCD",
     "thermostat with display"),
    (215, "model_dunmore", lambda d: module(d, (235, 220, 220), False), "Dunmore", "device"),
    (1465, "model_corla", lambda d: module(d, (220, 235, 235), False), "Corla", "device"),
    (1466, "model_harrow", lambda d: module(d, (240, 230, 215), False), "Harrow", "sensor"),
    (255, "about", logo, "", ""),
]
# Picture 114 serves the Modbus gateway row of the add-comm list and the
# hosted controller model (14) of the add-device list: it shows the gateway.


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "resources", "quillon", "pictures")
    os.makedirs(folder, exist_ok=True)
    for _, name, paint, title, subtitle in PICTURES:
        image, draw = canvas()
        paint(draw)
        if title:
            centred(draw, 86, title, 13, True)
            centred(draw, 103, subtitle, 10)
        image.save(os.path.join(folder, name + ".png"), optimize=True)


if __name__ == "__main__":
    main()
