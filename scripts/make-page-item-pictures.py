#!/usr/bin/python3
"""Draws the pictures of the viewer page editor's items
(resources/quillon/pageitems/): for each point item kind its plain picture
and its decorated panel (a dark panel whose top-left corner carries the
white label), the graph and small-graph frames, the image placeholder and
the dynamic-text frame. Pure green (0, 255, 0) is where a transparent
picture lets the page show through. Sizes are about one pixel per 100
logical units of the item's nominal size.

  make-page-item-pictures.py [folder]

Needs Pillow (python3-pil) and the DejaVu fonts (fonts-dejavu-core).
"""

import math
import os
import sys

from PIL import Image, ImageDraw, ImageFont

GREEN = (0, 255, 0)
PANEL = (52, 64, 84)
PANEL_EDGE = (28, 34, 46)
INK = (30, 30, 30)
STEEL = (150, 160, 172)
FONT_DIR = "/usr/share/fonts/truetype/dejavu"


def font(size, bold=False):
    name = "DejaVuSans-Bold.ttf" if bold else "DejaVuSans.ttf"
    try:
        return ImageFont.truetype(os.path.join(FONT_DIR, name), size)
    except OSError:
        return ImageFont.load_default()


def new(w, h, back):
    image = Image.new("RGB", (w, h), back)
    return image, ImageDraw.Draw(image)


def panel(w, h):
    """A decorated item's panel: dark, bevelled, the label's room at the top."""
    image, d = new(w, h, PANEL)
    d.rectangle([0, 0, w - 1, h - 1], outline=PANEL_EDGE, width=2)
    d.line([2, 2, w - 3, 2], fill=(90, 104, 128))
    d.line([2, 2, 2, h - 3], fill=(90, 104, 128))
    return image, d


# ---- the symbols, drawn into a box (x0, y0, x1, y1)

def bar(d, box, vertical=True, fill=0.6):
    x0, y0, x1, y1 = box
    d.rectangle(box, fill=(235, 235, 235), outline=INK, width=2)
    if vertical:
        top = y1 - int((y1 - y0) * fill)
        d.rectangle([x0 + 3, top, x1 - 3, y1 - 3], fill=(40, 110, 220))
        for i in range(1, 5):
            y = y0 + (y1 - y0) * i // 5
            d.line([x1 - 8, y, x1 - 2, y], fill=INK)
    else:
        right = x0 + int((x1 - x0) * fill)
        d.rectangle([x0 + 3, y0 + 3, right, y1 - 3], fill=(40, 110, 220))
        for i in range(1, 5):
            x = x0 + (x1 - x0) * i // 5
            d.line([x, y0 + 2, x, y0 + 8], fill=INK)


def led(d, centre, r, colour=(40, 200, 60)):
    cx, cy = centre
    d.ellipse([cx - r, cy - r, cx + r, cy + r], fill=colour, outline=INK, width=2)
    d.ellipse([cx - r // 2, cy - r // 2, cx - r // 6, cy - r // 6], fill=(210, 255, 210))


def gauge(d, box, back):
    x0, y0, x1, y1 = box
    cx, cy = (x0 + x1) // 2, y0 + (y1 - y0) * 3 // 5
    r = min(x1 - x0, (y1 - y0) * 2) // 2 - 4
    d.pieslice([cx - r, cy - r, cx + r, cy + r], 180, 360, fill=(245, 245, 240), outline=INK, width=2)
    for i in range(11):
        a = math.pi + math.pi * i / 10
        d.line([cx + (r - 10) * math.cos(a), cy + (r - 10) * math.sin(a), cx + r * math.cos(a),
                cy + r * math.sin(a)], fill=INK, width=2)
    a = math.pi * 1.35
    d.line([cx, cy, cx + (r - 16) * math.cos(a), cy + (r - 16) * math.sin(a)], fill=(210, 30, 30), width=3)
    d.ellipse([cx - 5, cy - 5, cx + 5, cy + 5], fill=INK)


def switch(d, box):
    x0, y0, x1, y1 = box
    d.rounded_rectangle(box, (y1 - y0) // 2, fill=(60, 170, 80), outline=INK, width=2)
    r = (y1 - y0) // 2 - 4
    cx, cy = x1 - r - 5, (y0 + y1) // 2
    d.ellipse([cx - r, cy - r, cx + r, cy + r], fill=(250, 250, 250), outline=INK)
    d.text((x0 + 10, cy - 8), "ON", font=font(13, True), fill=(255, 255, 255))


def valve(d, box, vertical=False):
    """Two triangles meeting at a point, an actuator on top, pipe ends."""
    x0, y0, x1, y1 = box
    cx, cy = (x0 + x1) // 2, (y0 + y1) // 2 + (y1 - y0) // 8
    s = min(x1 - x0, y1 - y0) // 3
    if vertical:
        d.polygon([(cx - s, cy - s), (cx + s, cy - s), (cx, cy)], fill=STEEL, outline=INK)
        d.polygon([(cx - s, cy + s), (cx + s, cy + s), (cx, cy)], fill=STEEL, outline=INK)
        d.line([cx, cy, cx + s + 6, cy], fill=INK, width=3)
        d.rectangle([cx + s + 6, cy - 7, cx + s + 18, cy + 7], fill=(200, 60, 40), outline=INK)
    else:
        d.polygon([(cx - s, cy - s), (cx - s, cy + s), (cx, cy)], fill=STEEL, outline=INK)
        d.polygon([(cx + s, cy - s), (cx + s, cy + s), (cx, cy)], fill=STEEL, outline=INK)
        d.line([cx, cy, cx, cy - s - 6], fill=INK, width=3)
        d.rectangle([cx - 9, cy - s - 18, cx + 9, cy - s - 6], fill=(200, 60, 40), outline=INK)


def spinner(d, box):
    x0, y0, x1, y1 = box
    d.rectangle(box, fill=(250, 250, 250), outline=INK, width=2)
    mid = (y0 + y1) // 2
    d.text((x0 + 8, mid - 12), "72.5", font=font(18, True), fill=INK)
    bx = x1 - 22
    d.rectangle([bx, y0 + 2, x1 - 2, mid], fill=(215, 215, 215), outline=INK)
    d.rectangle([bx, mid, x1 - 2, y1 - 2], fill=(215, 215, 215), outline=INK)
    d.polygon([(bx + 4, mid - 5), (x1 - 6, mid - 5), ((bx + x1) // 2, y0 + 6)], fill=INK)
    d.polygon([(bx + 4, mid + 5), (x1 - 6, mid + 5), ((bx + x1) // 2, y1 - 6)], fill=INK)


def fan(d, centre, r):
    cx, cy = centre
    d.ellipse([cx - r, cy - r, cx + r, cy + r], fill=(225, 230, 238), outline=INK, width=2)
    for k in range(3):
        a = 2 * math.pi * k / 3
        pts = [(cx, cy)]
        for t in range(9):
            b = a + t * 0.12
            rr = r * (0.3 + 0.6 * t / 8)
            pts.append((cx + rr * math.cos(b), cy + rr * math.sin(b)))
        pts.append((cx + r * 0.55 * math.cos(a + 1.2), cy + r * 0.55 * math.sin(a + 1.2)))
        d.polygon(pts, fill=(60, 120, 200), outline=INK)
    d.ellipse([cx - 5, cy - 5, cx + 5, cy + 5], fill=INK)


def flame(d, box):
    x0, y0, x1, y1 = box
    cx = (x0 + x1) // 2
    w = (x1 - x0) // 2
    d.polygon([(cx, y0), (cx + w, y0 + (y1 - y0) * 3 // 5), (cx + w * 2 // 3, y1), (cx - w * 2 // 3, y1),
               (cx - w, y0 + (y1 - y0) * 3 // 5)], fill=(235, 90, 20), outline=INK)
    d.polygon([(cx, y0 + (y1 - y0) // 3), (cx + w // 2, y1 - 6), (cx - w // 2, y1 - 6)], fill=(255, 210, 40))


def snowflake(d, centre, r):
    cx, cy = centre
    for k in range(6):
        a = math.pi * k / 3
        ex, ey = cx + r * math.cos(a), cy + r * math.sin(a)
        d.line([cx, cy, ex, ey], fill=(30, 110, 210), width=4)
        for side in (-0.6, 0.6):
            mx, my = cx + r * 0.6 * math.cos(a), cy + r * 0.6 * math.sin(a)
            d.line([mx, my, mx + r * 0.3 * math.cos(a + side), my + r * 0.3 * math.sin(a + side)],
                   fill=(30, 110, 210), width=3)


def bell(d, box, colour=(230, 40, 40)):
    x0, y0, x1, y1 = box
    cx = (x0 + x1) // 2
    w = (x1 - x0) // 2
    d.polygon([(cx - w // 2, y0 + 6), (cx + w // 2, y0 + 6), (cx + w, y1 - 8), (cx - w, y1 - 8)], fill=colour,
              outline=INK)
    d.ellipse([cx - 6, y1 - 14, cx + 6, y1 - 2], fill=INK)
    d.ellipse([cx - 4, y0, cx + 4, y0 + 8], fill=INK)


def pump(d, centre, r):
    cx, cy = centre
    d.rectangle([cx - r - 10, cy - 6, cx + r + 10, cy + 6], fill=STEEL, outline=INK)
    d.ellipse([cx - r, cy - r, cx + r, cy + r], fill=(70, 140, 210), outline=INK, width=2)
    d.polygon([(cx - r // 2, cy - r // 2), (cx + r * 2 // 3, cy), (cx - r // 2, cy + r // 2)], fill=(255, 255, 255))


def plot(d, box, back, curve=(200, 40, 40)):
    x0, y0, x1, y1 = box
    d.rectangle(box, fill=back, outline=INK)
    for i in range(1, 4):
        y = y0 + (y1 - y0) * i // 4
        d.line([x0 + 1, y, x1 - 1, y], fill=(200, 200, 200))
        x = x0 + (x1 - x0) * i // 4
        d.line([x, y0 + 1, x, y1 - 1], fill=(200, 200, 200))
    pts = []
    for i in range(41):
        x = x0 + 3 + (x1 - x0 - 6) * i / 40
        y = (y0 + y1) / 2 - (y1 - y0) * 0.3 * math.sin(i / 6.0) * (0.6 + 0.4 * math.cos(i / 11.0))
        pts.append((x, y))
    d.line(pts, fill=curve, width=2)


# ---- the pictures by resource id: (id, file, width, height, painter)

def plain_bar():
    image, d = new(39, 190, GREEN)
    bar(d, [4, 4, 34, 185])
    return image


def decorated_bar():
    image, d = panel(159, 244)
    bar(d, [50, 40, 110, 232])
    return image


def plain_led():
    image, d = new(61, 36, GREEN)
    led(d, (30, 18), 15)
    return image


def decorated_led():
    image, d = panel(244, 43)
    led(d, (220, 21), 14)
    return image


def plain_gauge():
    image, d = new(220, 194, GREEN)
    gauge(d, [6, 20, 214, 190], GREEN)
    return image


def decorated_gauge():
    image, d = panel(244, 244)
    gauge(d, [18, 60, 226, 236], PANEL)
    return image


def numeric():
    image, d = panel(244, 80)
    d.rectangle([110, 22, 234, 70], fill=(12, 22, 14), outline=(120, 130, 140))
    d.text((122, 28), "72.5", font=font(28, True), fill=(90, 240, 110))
    return image


def plain_hbar():
    image, d = new(204, 39, GREEN)
    bar(d, [4, 4, 199, 34], vertical=False)
    return image


def decorated_hbar():
    image, d = panel(244, 159)
    bar(d, [16, 70, 228, 120], vertical=False)
    return image


def on_green(w, h, painter):
    def make():
        image, d = new(w, h, GREEN)
        painter(d, w, h)
        return image
    return make


def panel_with(w, h, painter):
    def make():
        image, d = panel(w, h)
        painter(d, w, h)
        return image
    return make


def light(w, h, painter):
    """An opaque picture on a light face, framed."""
    def make():
        image, d = new(w, h, (228, 231, 238))
        d.rectangle([0, 0, w - 1, h - 1], outline=(120, 126, 140))
        painter(d, w, h)
        return image
    return make


def alarm_plain():
    """The alarm text goes at (12, 70): a red strip behind it, the bell above."""
    image, d = panel(200, 145)
    bell(d, [75, 8, 125, 62])
    d.rectangle([6, 64, 193, 104], fill=(120, 20, 20))
    return image


def alarm_decorated():
    image, d = panel(220, 170)
    bell(d, [160, 8, 210, 68])
    d.line([10, 100, 210, 100], fill=(120, 130, 150))
    return image


def graph():
    image, d = new(300, 200, (254, 254, 254))
    d.rectangle([0, 0, 299, 199], outline=(120, 120, 120), width=2)
    plot(d, [30, 40, 290, 170], (250, 250, 250))
    for i in range(10):
        d.rectangle([30 + i * 26, 178, 52 + i * 26, 194], fill=(220, 220, 220), outline=INK)
    return image


def small_graph(decorated):
    def make():
        image, d = new(200, 120, (254, 254, 254))
        d.rectangle([0, 0, 199, 119], outline=(120, 120, 120), width=2)
        plot(d, [8, 34 if decorated else 10, 191, 111], (250, 250, 250), (40, 90, 210))
        return image
    return make


def image_placeholder():
    image, d = new(244, 244, (250, 250, 250))
    d.rectangle([0, 0, 243, 243], outline=(120, 120, 120), width=2)
    d.rectangle([40, 60, 204, 180], fill=(200, 225, 245), outline=INK, width=2)
    d.polygon([(50, 170), (100, 110), (140, 150), (165, 125), (196, 170)], fill=(70, 150, 80), outline=INK)
    d.ellipse([150, 74, 176, 100], fill=(250, 200, 40), outline=INK)
    d.text((62, 196), "no image", font=font(18, True), fill=INK)
    return image


def dnytext_frame():
    image, d = panel(244, 100)
    d.rectangle([10, 40, 234, 90], fill=(245, 245, 235), outline=(120, 130, 140))
    d.text((20, 50), "Abc", font=font(22), fill=(150, 150, 150))
    return image


PICTURES = [
    (239, "gauge_panel", decorated_gauge),
    (240, "bargraph", plain_bar),
    (241, "led", plain_led),
    (245, "gauge", plain_gauge),
    (248, "bargraph_panel", decorated_bar),
    (249, "led_panel", decorated_led),
    (250, "numeric_panel", numeric),
    (251, "hbargraph_panel", decorated_hbar),
    (252, "hbargraph", plain_hbar),
    (258, "switch_labelled", on_green(85, 35, lambda d, w, h: switch(d, [25, 2, 82, 32]))),
    (259, "switch", on_green(85, 35, lambda d, w, h: switch(d, [2, 2, 82, 32]))),
    (260, "valve_labelled", on_green(60, 85, lambda d, w, h: valve(d, [0, 0, 60, 80]))),
    (261, "valve", on_green(60, 85, lambda d, w, h: valve(d, [0, 0, 60, 85]))),
    (262, "spinner_panel", light(100, 100, lambda d, w, h: spinner(d, [10, 64, 90, 94]))),
    (263, "spinner", light(100, 100, lambda d, w, h: spinner(d, [4, 30, 96, 70]))),
    (264, "fan_panel", panel_with(80, 80, lambda d, w, h: fan(d, (40, 40), 28))),
    (265, "fan", light(80, 80, lambda d, w, h: fan(d, (40, 40), 36))),
    (266, "heat_labelled", on_green(70, 80, lambda d, w, h: flame(d, [12, 4, 58, 76]))),
    (267, "heat", on_green(70, 80, lambda d, w, h: flame(d, [8, 2, 62, 78]))),
    (268, "cool_labelled", on_green(85, 85, lambda d, w, h: snowflake(d, (42, 42), 34))),
    (269, "cool", on_green(85, 85, lambda d, w, h: snowflake(d, (42, 42), 38))),
    (270, "alarm_panel", alarm_decorated),
    (271, "alarm", alarm_plain),
    (1467, "pump", on_green(70, 85, lambda d, w, h: pump(d, (35, 42), 22))),
    (1468, "valve_vertical", on_green(85, 60, lambda d, w, h: valve(d, [0, 0, 80, 60], vertical=True))),
    (1473, "graph", graph),
    (1474, "smallgraph_panel", small_graph(True)),
    (1475, "smallgraph", small_graph(False)),
    (1476, "image_placeholder", image_placeholder),
    (1477, "dnytext_panel", dnytext_frame),
]


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "quillon")
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "pageitems")
    os.makedirs(folder, exist_ok=True)
    for _, name, make in PICTURES:
        make().save(os.path.join(folder, name + ".png"), optimize=True)
    if len(sys.argv) <= 1:
        with open(os.path.join(root, "pageitems.rc"), "w") as rc:
            rc.write("// The pictures of the viewer page editor's items (scripts/make-page-item-pictures.py):\n"
                     "// each point item kind's plain picture and decorated panel, the graph and\n"
                     "// small-graph frames, the image placeholder and the dynamic-text frame. Pure\n"
                     "// green is where a transparent picture lets the page show through.\n")
            for rid, name, _ in PICTURES:
                rc.write('%-5d BITMAP "pageitems/%s.png"\n' % (rid, name))


if __name__ == "__main__":
    main()
