#!/usr/bin/env python3
"""Draws the program page's block toolbar images and writes the resource
script of the program page and its View dialog (resources/quillon/progpage.rc).

The toolbar strip (resources/quillon/progpage/blocktools.png) holds 37
images of 16 x 16 pixels side by side, transparent where the toolbar shows
through: a magnifier ("Adjust View"), a green run triangle ("Run Mode"), a
pencil ("Edit Mode"), four-way arrows ("Page Scroll"), a horizontal double
arrow ("Adjust Horizontal"), then one tile per block type with the type's
short name in a 3 x 5 pixel font, blue for analog blocks and red for
digital ones. Images 4 and 27 are used by no button.

  make-program-page.py [resources folder]
"""

import os
import sys

from pngstrip import write_strip_png

SIZE = 16
COUNT = 37
CLEAR = (0, 0, 0, 0)
BLACK = (20, 20, 20, 255)
WHITE = (255, 255, 255, 255)
BLUE = (40, 90, 200, 255)
RED = (200, 50, 40, 255)
GREEN = (30, 150, 50, 255)
GREY = (110, 110, 110, 255)

FONT = {
    'A': ['010', '101', '111', '101', '101'], 'B': ['110', '101', '110', '101', '110'],
    'C': ['011', '100', '100', '100', '011'], 'D': ['110', '101', '101', '101', '110'],
    'E': ['111', '100', '110', '100', '111'], 'F': ['111', '100', '110', '100', '100'],
    'H': ['101', '101', '111', '101', '101'], 'I': ['111', '010', '010', '010', '111'],
    'K': ['101', '101', '110', '101', '101'], 'L': ['100', '100', '100', '100', '111'],
    'M': ['101', '111', '111', '101', '101'], 'N': ['101', '111', '111', '111', '101'],
    'O': ['010', '101', '101', '101', '010'], 'P': ['110', '101', '110', '100', '100'],
    'R': ['110', '101', '110', '101', '101'], 'S': ['011', '100', '010', '001', '110'],
    'T': ['111', '010', '010', '010', '010'], 'U': ['101', '101', '101', '101', '111'],
    'V': ['101', '101', '101', '101', '010'], 'W': ['101', '101', '111', '111', '101'],
    'X': ['101', '101', '010', '101', '101'], 'Y': ['101', '101', '010', '010', '010'],
}

# Image index, short name and whether the block is digital.
BLOCKS = [
    (5, 'AV', False), (6, 'DV', True), (7, 'FX', False), (8, 'PID', False), (9, 'PWM', True),
    (10, 'LVD', True), (11, 'PUL', True), (12, 'CTR', False), (13, 'SYS', False), (14, 'SEL', False),
    (15, 'SELD', True), (16, 'TST', True), (17, 'AND', True), (18, 'OR', True), (19, 'DLY', True),
    (20, 'TBL', False), (21, 'RAV', False), (22, 'RDV', True), (23, 'WV', False), (24, 'WFV', False),
    (25, 'TXT', False), (26, 'SCAN', True), (28, 'CLK', True), (29, 'FXD', True), (30, 'RTC', False),
    (31, 'SNP', False), (32, 'SCH', True), (33, 'WAV', False), (34, 'WDV', True), (35, 'EM', False),
    (36, 'STA', False),
]


class Image:
    def __init__(self):
        self.px = [[CLEAR] * SIZE for _ in range(SIZE)]

    def dot(self, x, y, colour):
        if 0 <= x < SIZE and 0 <= y < SIZE:
            self.px[y][x] = colour

    def rect(self, x0, y0, x1, y1, colour):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.dot(x, y, colour)

    def text(self, name, y, colour):
        width = 4 * len(name) - 1
        x = (SIZE - width) // 2
        for ch in name:
            for row, bits in enumerate(FONT[ch]):
                for col, bit in enumerate(bits):
                    if bit == '1':
                        self.dot(x + col, y + row, colour)
            x += 4


def magnifier():
    im = Image()
    for y in range(SIZE):
        for x in range(SIZE):
            d = (x - 6) ** 2 + (y - 6) ** 2
            if 12 <= d <= 26:
                im.dot(x, y, BLACK)
            elif d < 12:
                im.dot(x, y, (200, 225, 255, 255))
    for k in range(5):
        im.rect(9 + k, 10 + k, 10 + k, 11 + k, BLACK)
    return im


def run_triangle():
    im = Image()
    for x in range(3, 14):
        half = (13 - x) * 6 // 10
        im.rect(x, 8 - half, x, 8 + half, GREEN)
    return im


def pencil():
    im = Image()
    for k in range(10):
        im.rect(3 + k, 12 - k, 4 + k, 13 - k, (230, 170, 30, 255))
    im.rect(2, 13, 3, 14, BLACK)
    return im


def four_arrows():
    im = Image()
    im.rect(7, 2, 8, 13, GREY)
    im.rect(2, 7, 13, 8, GREY)
    for k in range(3):
        im.rect(7 - k, 2 + k, 8 + k, 2 + k, BLACK)
        im.rect(7 - k, 13 - k, 8 + k, 13 - k, BLACK)
        im.rect(2 + k, 7 - k, 2 + k, 8 + k, BLACK)
        im.rect(13 - k, 7 - k, 13 - k, 8 + k, BLACK)
    return im


def double_arrow():
    im = Image()
    im.rect(2, 7, 13, 8, GREY)
    for k in range(4):
        im.rect(2 + k, 7 - k, 2 + k, 8 + k, BLACK)
        im.rect(13 - k, 7 - k, 13 - k, 8 + k, BLACK)
    return im


def block(name, digital):
    im = Image()
    colour = RED if digital else BLUE
    im.rect(0, 2, 15, 13, colour)
    im.rect(1, 3, 14, 12, WHITE)
    im.text(name, 5, colour)
    return im


def images():
    strip = [Image() for _ in range(COUNT)]
    strip[0], strip[1], strip[2], strip[3], strip[4] = (magnifier(), run_triangle(), pencil(), four_arrows(),
                                                       double_arrow())
    for index, name, digital in BLOCKS:
        strip[index] = block(name, digital)
    return strip



def write_png(path, strip):
    write_strip_png(path, strip, SIZE)


SCRIPT = '''// The program page (a child dialog without caption: the block toolbar over
// the program canvas) and the View dialog it opens; the toolbar's images
// are drawn by scripts/make-program-page.py, which writes this script.
// Sizes are in dialog units.

// The ids the code uses (generated into progpage_ids.h): the toolbar's images,
// the page and its toolbar, the View dialog and its controls (the first of its
// magnification radio buttons; the others follow it).
#define kBlockToolbarBitmap    101
#define kProgramPageDialog     564
#define kBlockToolbarId        1020
#define kViewMagDialog         153
#define kViewMagFirstRadio     1100
#define kViewMagCustomEdit     1099
#define kViewMagSlider         1027
#define kViewMagApply          1011

kBlockToolbarBitmap BITMAP "progpage/blocktools.png"

kProgramPageDialog DIALOGEX 0, 0, 400, 260
STYLE DS_CONTROL | WS_CHILD
FONT 8, "MS Shell Dlg"
BEGIN
    CONTROL         "", kBlockToolbarId, "ToolbarWindow32", CCS_NORESIZE | CCS_NODIVIDER | TBSTYLE_FLAT, 0, 0, 400, 14
    CONTROL         "", 2138, "formcctrl", WS_CHILD | WS_VISIBLE | WS_BORDER, 0, 15, 400, 245
END

kViewMagDialog DIALOGEX 0, 0, 186, 168
STYLE DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU
CAPTION "View"
FONT 8, "MS Shell Dlg"
BEGIN
    GROUPBOX        "Magnification", IDC_STATIC, 7, 7, 172, 106
    CONTROL         "200%", kViewMagFirstRadio, "Button", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 15, 20, 60, 10
    CONTROL         "150%", 1101, "Button", BS_AUTORADIOBUTTON, 15, 31, 60, 10
    CONTROL         "100%", 1102, "Button", BS_AUTORADIOBUTTON, 15, 42, 60, 10
    CONTROL         "75%", 1103, "Button", BS_AUTORADIOBUTTON, 15, 53, 60, 10
    CONTROL         "50%", 1104, "Button", BS_AUTORADIOBUTTON, 15, 64, 60, 10
    CONTROL         "Custom", 1105, "Button", BS_AUTORADIOBUTTON, 15, 75, 50, 10
    CONTROL         "Fit Width Automatically", 1106, "Button", BS_AUTORADIOBUTTON, 15, 86, 150, 10
    CONTROL         "Fit All", 1107, "Button", BS_AUTORADIOBUTTON, 15, 97, 150, 10
    EDITTEXT        kViewMagCustomEdit, 70, 74, 40, 12, ES_AUTOHSCROLL | ES_NUMBER
    LTEXT           "%", IDC_STATIC, 113, 76, 10, 8
    GROUPBOX        "Page Size", IDC_STATIC, 7, 116, 172, 28
    CONTROL         "", kViewMagSlider, "msctls_trackbar32", TBS_AUTOTICKS | WS_TABSTOP, 14, 126, 158, 14
    DEFPUSHBUTTON   "Apply", kViewMagApply, 7, 148, 50, 14, NOT WS_VISIBLE
    PUSHBUTTON      "Close", 2, 129, 148, 50, 14
END
'''


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, '..', 'resources', 'quillon')
    os.makedirs(os.path.join(folder, 'progpage'), exist_ok=True)
    write_png(os.path.join(folder, 'progpage', 'blocktools.png'), images())
    with open(os.path.join(folder, 'progpage.rc'), 'w') as f:
        f.write(SCRIPT)
    return 0


if __name__ == '__main__':
    sys.exit(main())
