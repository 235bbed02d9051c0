#!/usr/bin/python3
"""Writes the SVG templates of the web viewer's pages (resources/PageSources/
*_SVG.txt): each item kind drawn as the page editor's picture of it
(scripts/make-page-item-pictures.py) at the item's nominal size, one SVG
unit to the editor's pixel at 100 logical units, with the parts the page
script moves (value text, bar, lamp, needle, curves) marked by class. The
placeholders are the ones the page generator replaces; the numbers of the
dynamic-text and small-graph templates are the ones it moves for the item's
size.

  make-viewer-page-templates.py [folder]
"""

import math
import os
import sys


def fmt(v):
    s = ("%.1f" % v).rstrip("0").rstrip(".")
    return "0" if s in ("-0", "") else s


def panel(w, h):
    return ('<rect class="vs-panel" x="1" y="1" width="%d" height="%d"/>'
            '<path class="vs-bevel" d="M2.5 %d V2.5 H%d"/>' % (w - 2, h - 2, h - 3, w - 3))


def light(w, h):
    return '<rect class="vs-face" x="0.5" y="0.5" width="%d" height="%d"/>' % (w - 1, h - 1)


def label(x, y, dark=False, opaque=False):
    """The item's label at its baseline; on a see-through picture the
    editor writes it on a white cell (opaque)."""
    return '<text class="vs-label%s%s" x="%d" y="%d"></text>' % (" vs-dark" if dark else "",
                                                                 " vs-opaque" if opaque else "", x, y)


def group(kinds, body, clickable=True):
    return '<g id="ItemID" class="vs-item %s%s">%s</g>' % (kinds, " vs-clickable" if clickable else "", body)


# ---- the symbols, as the pictures draw them into a box (x0, y0, x1, y1)

def bar(box, vertical=True, scale=True):
    x0, y0, x1, y1 = box
    s = '<rect class="vs-track" x="%d" y="%d" width="%d" height="%d"/>' % (x0 + 1, y0 + 1, x1 - x0 - 1, y1 - y0 - 1)
    ticks = ""
    if vertical:
        s += '<rect class="vs-bar" x="%d" y="%d" width="%d" height="0" data-full="%d"/>' % (
            x0 + 3, y1 - 2, x1 - x0 - 5, y1 - y0 - 4)
        for i in range(1, 5):
            y = y0 + (y1 - y0) * i // 5
            ticks += "M%d %s H%d " % (x1 - 8, fmt(y + 0.5), x1 - 1)
    else:
        s += '<rect class="vs-bar" x="%d" y="%d" width="0" height="%d" data-full="%d"/>' % (
            x0 + 3, y0 + 3, y1 - y0 - 5, x1 - x0 - 4)
        for i in range(1, 5):
            x = x0 + (x1 - x0) * i // 5
            ticks += "M%s %d V%d " % (fmt(x + 0.5), y0 + 2, y0 + 9)
    return s + '<path class="vs-tick" d="%s"/>' % ticks.strip()


def lamp(cx, cy, r):
    return ('<circle class="vs-lamp" cx="%d" cy="%d" r="%d"/>'
            '<circle class="vs-glint" cx="%s" cy="%s" r="%s"/>' % (
                cx, cy, r - 1, fmt(cx - r / 3), fmt(cy - r / 3), fmt(r / 6 + 0.5)))


def gauge(box, dark_text):
    x0, y0, x1, y1 = box
    cx, cy = (x0 + x1) // 2, y0 + (y1 - y0) * 3 // 5
    r = min(x1 - x0, (y1 - y0) * 2) // 2 - 4
    s = '<path class="vs-dial" d="M%d %d A%d %d 0 0 1 %d %d Z"/>' % (cx - r, cy, r, r, cx + r, cy)
    ticks = ""
    for i in range(11):
        a = math.pi + math.pi * i / 10
        ticks += "M%s %s L%s %s " % (fmt(cx + (r - 10) * math.cos(a)), fmt(cy + (r - 10) * math.sin(a)),
                                      fmt(cx + r * math.cos(a)), fmt(cy + r * math.sin(a)))
    s += '<path class="vs-tick vs-thick" d="%s"/>' % ticks.strip()
    s += '<line class="vs-needle" x1="%d" y1="%d" x2="%d" y2="%d"/>' % (cx, cy, cx + r - 16, cy)
    s += '<circle class="vs-hub" cx="%d" cy="%d" r="5"/>' % (cx, cy)
    cls = "vs-scale vs-dark" if dark_text else "vs-scale"
    s += '<text class="%s" x="%d" y="%d" text-anchor="middle">_min_</text>' % (cls, cx - r + 6, cy + 18)
    s += '<text class="%s" x="%d" y="%d" text-anchor="middle">_max_</text>' % (cls, cx + r - 6, cy + 18)
    s += '<text class="vs-value vs-gaugevalue" x="%d" y="%d" text-anchor="middle"></text>' % (cx, cy - r // 3)
    s += '<text class="%s" x="%d" y="%d" text-anchor="middle">_units_</text>' % (cls, cx, cy + 18)
    return s


def switch(box):
    x0, y0, x1, y1 = box
    r = (y1 - y0) // 2 - 4
    cy = (y0 + y1) // 2
    return ('<rect class="vs-slot" x="%d" y="%d" width="%d" height="%d" rx="%d"/>'
            '<text class="vs-state" x="%d" y="%d">ON</text>'
            '<circle class="vs-knob" cx="%d" cy="%d" r="%d"/>' % (
                x0 + 1, y0 + 1, x1 - x0 - 2, y1 - y0 - 2, (y1 - y0) // 2 - 1, x0 + 10, cy + 5,
                x1 - r - 5, cy, r))


def valve(box, vertical=False):
    x0, y0, x1, y1 = box
    cx, cy = (x0 + x1) // 2, (y0 + y1) // 2 + (y1 - y0) // 8
    s = min(x1 - x0, y1 - y0) // 3
    if vertical:
        return ('<path class="vs-body" d="M%d %d H%d L%d %d Z M%d %d H%d L%d %d Z"/>'
                '<path class="vs-stem" d="M%d %d H%d"/>'
                '<rect class="vs-actuator" x="%d" y="%d" width="12" height="14"/>' % (
                    cx - s, cy - s, cx + s, cx, cy, cx - s, cy + s, cx + s, cx, cy, cx, cy, cx + s + 6,
                    cx + s + 6, cy - 7))
    return ('<path class="vs-body" d="M%d %d V%d L%d %d Z M%d %d V%d L%d %d Z"/>'
            '<path class="vs-stem" d="M%d %d V%d"/>'
            '<rect class="vs-actuator" x="%d" y="%d" width="18" height="12"/>' % (
                cx - s, cy - s, cy + s, cx, cy, cx + s, cy - s, cy + s, cx, cy, cx, cy, cy - s - 6,
                cx - 9, cy - s - 18))


def spinner(box):
    x0, y0, x1, y1 = box
    mid = (y0 + y1) // 2
    bx = x1 - 22
    return ('<rect class="vs-entry" x="%d" y="%d" width="%d" height="%d"/>'
            '<text class="vs-value vs-spinvalue" x="%d" y="%d"></text>'
            '<rect class="vs-button vs-up" x="%d" y="%d" width="%d" height="%d"/>'
            '<rect class="vs-button vs-down" x="%d" y="%d" width="%d" height="%d"/>'
            '<path class="vs-arrow vs-up" d="M%d %d H%d L%d %d Z"/>'
            '<path class="vs-arrow vs-down" d="M%d %d H%d L%d %d Z"/>' % (
                x0 + 1, y0 + 1, x1 - x0 - 2, y1 - y0 - 2, x0 + 6, mid + 7,
                bx, y0 + 2, x1 - 2 - bx, mid - y0 - 2, bx, mid, x1 - 2 - bx, y1 - 2 - mid,
                bx + 4, mid - 5, x1 - 6, (bx + x1) // 2, y0 + 6, bx + 4, mid + 5, x1 - 6, (bx + x1) // 2, y1 - 6))


def fan(cx, cy, r):
    blades = ""
    for k in range(3):
        a = 2 * math.pi * k / 3
        pts = [(cx, cy)]
        for t in range(9):
            b = a + t * 0.12
            rr = r * (0.3 + 0.6 * t / 8)
            pts.append((cx + rr * math.cos(b), cy + rr * math.sin(b)))
        pts.append((cx + r * 0.55 * math.cos(a + 1.2), cy + r * 0.55 * math.sin(a + 1.2)))
        blades += "M" + " L".join("%s %s" % (fmt(x), fmt(y)) for x, y in pts) + " Z "
    return ('<circle class="vs-housing" cx="%d" cy="%d" r="%d"/><path class="vs-blades" d="%s"/>'
            '<circle class="vs-hub" cx="%d" cy="%d" r="5"/>' % (cx, cy, r - 1, blades.strip(), cx, cy))


def flame(box):
    x0, y0, x1, y1 = box
    cx = (x0 + x1) // 2
    w = (x1 - x0) // 2
    return ('<path class="vs-flame" d="M%d %d L%d %d L%d %d L%d %d L%d %d Z"/>'
            '<path class="vs-core" d="M%d %d L%d %d L%d %d Z"/>' % (
                cx, y0, cx + w, y0 + (y1 - y0) * 3 // 5, cx + w * 2 // 3, y1, cx - w * 2 // 3, y1,
                cx - w, y0 + (y1 - y0) * 3 // 5, cx, y0 + (y1 - y0) // 3, cx + w // 2, y1 - 6, cx - w // 2, y1 - 6))


def snowflake(cx, cy, r):
    arms, twigs = "", ""
    for k in range(6):
        a = math.pi * k / 3
        arms += "M%d %d L%s %s " % (cx, cy, fmt(cx + r * math.cos(a)), fmt(cy + r * math.sin(a)))
        mx, my = cx + r * 0.6 * math.cos(a), cy + r * 0.6 * math.sin(a)
        for side in (-0.6, 0.6):
            twigs += "M%s %s L%s %s " % (fmt(mx), fmt(my), fmt(mx + r * 0.3 * math.cos(a + side)),
                                         fmt(my + r * 0.3 * math.sin(a + side)))
    return '<path class="vs-flake" d="%s"/><path class="vs-twig" d="%s"/>' % (arms.strip(), twigs.strip())


def bell(box):
    x0, y0, x1, y1 = box
    cx = (x0 + x1) // 2
    w = (x1 - x0) // 2
    return ('<path class="vs-bell" d="M%d %d H%d L%d %d H%d Z"/>'
            '<circle class="vs-hub" cx="%d" cy="%d" r="6"/><circle class="vs-hub" cx="%d" cy="%d" r="4"/>' % (
                cx - w // 2, y0 + 6, cx + w // 2, cx + w, y1 - 8, cx - w, cx, y1 - 8, cx, y0 + 4))


def pump(cx, cy, r):
    return ('<rect class="vs-pipe" x="%d" y="%d" width="%d" height="12"/>'
            '<circle class="vs-housing" cx="%d" cy="%d" r="%d"/>'
            '<path class="vs-impeller" d="M%d %d L%d %d L%d %d Z"/>' % (
                cx - r - 10, cy - 6, 2 * r + 20, cx, cy, r - 1, cx - r // 2, cy - r // 2, cx + r * 2 // 3, cy,
                cx - r // 2, cy + r // 2))


# ---- the templates

def digital(kind, cls, w, h, plain, labelled, body, caption):
    """A digital kind: the plain picture, and the labelled one with its
    caption (dark text under or beside the symbol)."""
    del kind
    if plain:
        return group("vs-digital " + cls, body)
    return group("vs-digital " + cls, body + label(caption[0], caption[1], dark=labelled))


def templates():
    t = {}
    # Numeric: a panel with the value in green digits on black; plain: the
    # value and units in the item's colour.
    t["Numeric"] = group("vs-numeric", panel(244, 80) + label(10, 25) +
                         '<rect class="vs-display" x="110.5" y="22.5" width="124" height="48"/>'
                         '<text class="vs-value vs-digits" x="122" y="57"></text>'
                         '<text class="vs-units vs-digits" x="230" y="66" text-anchor="end">_units_</text>'
                         '<text class="vs-min vs-scale" x="10" y="56">_min_</text>'
                         '<text class="vs-max vs-scale" x="10" y="72">_max_</text>')
    t["NumericND"] = group("vs-numeric vs-plain",
                           '<text class="vs-ndtext" x="0" y="0" fill="__COLOR__"><tspan class="vs-value"></tspan>'
                           '<tspan class="vs-units" fill="__COLOR__">_units_</tspan></text>')
    t["BarGraph"] = group("vs-bargraph", panel(159, 244) + label(10, 25) + bar([50, 40, 110, 232]) +
                          '<text class="vs-max vs-scale" x="44" y="52" text-anchor="end">_max_</text>'
                          '<text class="vs-min vs-scale" x="44" y="230" text-anchor="end">_min_</text>'
                          '<text class="vs-value vs-scale" x="116" y="140"></text>'
                          '<text class="vs-units vs-scale" x="116" y="158">_units_</text>')
    t["BarGraphND"] = group("vs-bargraph vs-plain", bar([4, 4, 34, 185]))
    t["HBarGraph"] = group("vs-hbargraph", panel(244, 159) + label(10, 25) + bar([16, 70, 228, 120], False) +
                           '<text class="vs-min vs-scale" x="16" y="142">_min_</text>'
                           '<text class="vs-max vs-scale" x="228" y="142" text-anchor="end">_max_</text>'
                           '<text class="vs-value vs-scale" x="122" y="142" text-anchor="middle"></text>'
                           '<text class="vs-units vs-scale" x="228" y="60" text-anchor="end">_units_</text>')
    t["HBarGraphND"] = group("vs-hbargraph vs-plain", bar([4, 4, 199, 34], False))
    t["Gauge"] = group("vs-gauge", panel(244, 244) + label(10, 25) + gauge([18, 60, 226, 236], False))
    t["GaugeND"] = group("vs-gauge vs-plain", gauge([6, 20, 214, 190], True))
    t["LED"] = group("vs-digital vs-led", panel(244, 43) + label(10, 30) + lamp(220, 21, 14))
    t["LEDND"] = group("vs-digital vs-led", lamp(30, 18, 15))
    t["Switch"] = group("vs-digital vs-switch", switch([25, 2, 82, 32]) + label(10, 64, True, True))
    t["SwitchND"] = group("vs-digital vs-switch vs-plain", switch([2, 2, 82, 32]))
    t["Valve"] = group("vs-digital vs-valve", valve([0, 0, 60, 80]) + label(0, 110, True, True))
    t["ValveND"] = group("vs-digital vs-valve", valve([0, 0, 60, 85]))
    t["VValve"] = group("vs-digital vs-vvalve", valve([0, 0, 80, 60], True) + label(10, 84, True, True))
    t["VValveND"] = group("vs-digital vs-vvalve", valve([0, 0, 80, 60], True))
    t["Fan"] = group("vs-digital vs-fan", panel(80, 80) + fan(40, 40, 28) + label(10, 110, True))
    t["FanND"] = group("vs-digital vs-fan", light(80, 80) + fan(40, 40, 36))
    t["Heat"] = group("vs-digital vs-heat", flame([12, 4, 58, 76]) + label(10, 110, True, True))
    t["HeatND"] = group("vs-digital vs-heat", flame([8, 2, 62, 78]))
    t["Cool"] = group("vs-digital vs-cool", snowflake(42, 42, 34) + label(10, 110, True, True))
    t["CoolND"] = group("vs-digital vs-cool", snowflake(42, 42, 38))
    t["Pump"] = group("vs-digital vs-pump", pump(35, 42, 22) + label(10, 110, True, True))
    t["PumpND"] = group("vs-digital vs-pump", pump(35, 42, 22))
    t["Spinner"] = group("vs-spinner", light(100, 100) + label(10, 45, True) + spinner([10, 64, 90, 94]))
    t["NDSpinner"] = group("vs-spinner vs-plain", light(100, 100) + spinner([4, 30, 96, 70]))
    # Alarm: the decorated panel carries the label, the bell and over its
    # rule the alarm's text; the plain one the text on a red strip (one
    # template for both: the page script shows the item's).
    t["Alarm"] = group("vs-alarm",
                       '<g class="vs-decorated">' + panel(220, 170) + label(12, 24) + bell([160, 8, 210, 68]) +
                       '<path class="vs-rule" d="M10 100.5 H210"/>'
                       '<text class="vs-state vs-alarmtext" x="12" y="88"></text></g>'
                       '<g class="vs-bare">' + panel(200, 145) + bell([75, 8, 125, 62]) +
                       '<rect class="vs-alarmstrip" x="6" y="64" width="188" height="41"/>'
                       '<text class="vs-state vs-alarmtext" x="12" y="92"></text></g>', False)
    # The generator moves the dynamic text's numbers: x by (width - 201.1),
    # y by (height - 80.4); 201.08 and 80.000 are the panel's right and
    # bottom edges, 196.08 and 75.000 the text box's.
    t["DnyText"] = group("vs-dnytext",
                         '<path class="vs-panel" d="M2 1.6 H201.08 V80.000 H2 Z" transform="translate(-1 -0.6)"/>'
                         '<path class="vs-bevel" d="M5.48 80.000 V5.1 H201.08" transform="translate(-2.98 -2.6)"/>'
                         + label(10, 25) +
                         '<path class="vs-textbox" d="M15.48 39.1 H196.08 V75.000 H15.48 Z" '
                         'transform="translate(-4.98 -4.6)"/>'
                         '<text class="vs-value vs-dnyvalue" x="16" y="65.72"></text>',
                         False)
    t["DnyTextND"] = group("vs-dnytext vs-plain", '<text class="vs-value vs-dnyvalue" x="0" y="0"></text>', False)
    # The small graph's frame and plot follow the item's size through the
    # numbers the generator moves (x by width - 345.0, y by height - 248.8).
    for name, top in (("SmallGraph", 34), ("SmallGraphND", 10)):
        t[name] = group("vs-smallgraph" + (" vs-plain" if top == 10 else ""),
                        '<path class="vs-graphframe" d="M2.985 1.608 H345.985 V248.408 H2.985 Z" '
                        'transform="translate(-1.985 -0.608)"/>'
                        '<g transform="translate(-10 -10)">'
                        '<path class="vs-plot" d="M18 %d H338.785 V241.208 H18 Z"/>'
                        '<g class="vs-grid"></g><g class="vs-curves"></g></g>'
                        '<line class="vs-axis" x1="338.935" y1="220.000" x2="346.135" y2="220.000"/>'
                        '<text class="vs-value vs-scale vs-dark" x="328.000" y="%d" text-anchor="end"></text>'
                        % (top + 10, top + 22 if top == 10 else 26)
                        + (label(10, 25, True) if top == 34 else ""), False)
    # The trend: the page script lays it out in the 600-wide box the
    # generator scales to the item's width.
    t["Hist"] = ('<g id="HistID" class="vs-item vs-hist">'
                 '<rect class="vs-graphframe" x="1" y="1" width="598" height="298"/>'
                 '<text class="vs-plottitle" x="300" y="20" text-anchor="middle"></text>'
                 '<rect class="vs-plot" x="70" y="30" width="510" height="200"/>'
                 '<g class="vs-grid"></g><g class="vs-bands"></g><g class="vs-curves"></g>'
                 '<g class="vs-vscale"></g><g class="vs-tscale"></g><g class="vs-legend"></g>'
                 '<g class="vs-readout" visibility="hidden"><line class="vs-cursor"/><rect class="vs-tip"/>'
                 '<text class="vs-tiptext"></text></g>'
                 '<text class="vs-status" x="300" y="150" text-anchor="middle"></text></g>')
    t["Text"] = group("vs-text", '<text class="vs-textvalue" x="0" y="0">__TEXT__</text>', False)
    t["Link"] = group("vs-link",
                      '<rect class="vs-linkbutton" x="1.5" y="1.5" width="_LINKWIDTH_" height="40" rx="5"/>'
                      '<text class="vs-linkname" x="_LINKTEXTX_" y="21.5" text-anchor="middle"></text>', False)
    t["GroupBox"] = group("vs-groupbox", '<rect class="vs-groupface" x="0" y="0" _units_/>'
                          '<text class="vs-groupname" x="28" y="42">_name_</text>', False)
    t["IMG"] = group("vs-image", '<image x="0" y="0" _units_ preserveAspectRatio="none" href="_hreftype__imgdata_"/>',
                     False)
    t["DIGITALIMG"] = group("vs-digitalimg",
                            '<image class="vs-off" x="0" y="0" _units_ preserveAspectRatio="none" '
                            'href="_hreftype1__imgdata1_"/>'
                            '<image class="vs-on" x="0" y="0" _units_ preserveAspectRatio="none" '
                            'href="_hreftype2__imgdata2_"/>'
                            '<rect class="vs-disabled" x="0" y="0" _disabledwh_/>')
    return t


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "PageSources")
    folder = sys.argv[1] if len(sys.argv) > 1 else root
    for name, text in templates().items():
        with open(os.path.join(folder, name + "_SVG.txt"), "w") as f:
            f.write(text + "\n")


if __name__ == "__main__":
    main()
