#!/usr/bin/env python3
"""Draws the viewer page editor's tool bar images and item cursors and writes
the resource script of its page and page properties dialog
(resources/quillon/pageeditor.rc).

Tool bar strips (resources/quillon/pageeditor/), 16 x 16 pixel images side
by side, transparent where the tool bar shows through:
  itemtools.png   33 images: page properties, pointer, the item kinds and
                  run mode, each a tile with a small picture or short name;
  aligntools.png  11 images: the alignment and sizing commands (image 0 is
                  used by no button).
Item cursors (resources/quillon/cursors/item_<id>.cur): a cross hair whose
centre is the hot spot beside a tile of the item's short name colour, one
per placing tool.

  make-page-editor.py [resources folder]
"""

import os
import struct
import sys

from pngstrip import write_strip_png

SIZE = 16
CLEAR = (0, 0, 0, 0)
BLACK = (20, 20, 20, 255)
WHITE = (255, 255, 255, 255)
BLUE = (40, 90, 200, 255)
RED = (200, 50, 40, 255)
GREEN = (30, 150, 50, 255)
GREY = (110, 110, 110, 255)
ORANGE = (230, 150, 30, 255)

FONT = {
    'A': ['010', '101', '111', '101', '101'], 'B': ['110', '101', '110', '101', '110'],
    'C': ['011', '100', '100', '100', '011'], 'D': ['110', '101', '101', '101', '110'],
    'E': ['111', '100', '110', '100', '111'], 'F': ['111', '100', '110', '100', '100'],
    'G': ['011', '100', '101', '101', '011'], 'H': ['101', '101', '111', '101', '101'],
    'I': ['111', '010', '010', '010', '111'], 'K': ['101', '101', '110', '101', '101'],
    'L': ['100', '100', '100', '100', '111'], 'M': ['101', '111', '111', '101', '101'],
    'N': ['101', '111', '111', '111', '101'], 'O': ['010', '101', '101', '101', '010'],
    'P': ['110', '101', '110', '100', '100'], 'R': ['110', '101', '110', '101', '101'],
    'S': ['011', '100', '010', '001', '110'], 'T': ['111', '010', '010', '010', '010'],
    'U': ['101', '101', '101', '101', '111'], 'V': ['101', '101', '101', '101', '010'],
    'W': ['101', '101', '111', '111', '101'], 'X': ['101', '101', '010', '101', '101'],
    'Y': ['101', '101', '010', '010', '010'], '1': ['010', '110', '010', '010', '111'],
    '2': ['110', '001', '010', '100', '111'], '#': ['101', '111', '101', '111', '101'],
}

# Item tool bar: image index, short name, colour.
ITEM_TILES = [
    (2, 'BAR', BLUE), (3, 'LED', RED), (4, 'GRF', BLUE), (5, 'SPN', BLUE), (6, 'TXT', BLACK),
    (7, 'IMG', GREEN), (8, 'LNK', BLUE), (9, '#', BLUE), (10, 'SW', RED), (11, 'VLV', RED),
    (12, 'FAN', RED), (14, 'HT', RED), (15, 'CL', RED), (16, 'AL', RED), (17, 'PMP', RED),
    (18, 'GA', BLUE), (19, 'GB', GREY), (20, 'HB', BLUE), (21, 'CL', BLUE), (22, 'FAN', RED),
    (23, 'HT', ORANGE), (24, 'SW', RED), (25, 'VLV', RED), (26, 'VV', RED), (27, 'AL', RED),
    (28, 'PMP', RED), (29, 'DT', RED), (30, 'SG', BLUE), (31, 'IMG', GREEN), (32, 'DI', RED),
]
ALIGN_TILES = [
    (1, 'AT'), (2, 'AH'), (3, 'AB'), (4, 'AR'), (5, 'AV'), (6, 'AL'), (7, 'DH'), (8, 'DV'),
    (9, 'SW'), (10, 'SH'),
]

# Placing tool cursors: cursor id, short name.
CURSORS = [
    (189, 'TXT'), (190, 'LNK'), (1193, '#'), (138, 'BAR'), (158, 'LED'), (1054, 'GRF'), (191, 'IMG'),
    (1191, 'GA'), (1192, 'HB'), (1194, 'GB'), (1195, 'SW'), (1202, 'VLV'), (1196, 'FAN'), (1197, 'HT'),
    (1198, 'CL'), (1199, 'AL'), (1200, 'PMP'), (1201, 'VV'), (1203, 'SG'),
]


class Image:
    def __init__(self, size=SIZE):
        self.size = size
        self.px = [[CLEAR] * size for _ in range(size)]

    def dot(self, x, y, colour):
        if 0 <= x < self.size and 0 <= y < self.size:
            self.px[y][x] = colour

    def rect(self, x0, y0, x1, y1, colour):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.dot(x, y, colour)

    def text(self, name, x, y, colour):
        for ch in name:
            for row, bits in enumerate(FONT[ch]):
                for col, bit in enumerate(bits):
                    if bit == '1':
                        self.dot(x + col, y + row, colour)
            x += 4


def tile(name, colour):
    im = Image()
    im.rect(0, 2, 15, 13, colour)
    im.rect(1, 3, 14, 12, WHITE)
    width = 4 * len(name) - 1
    im.text(name, (SIZE - width) // 2, 5, colour)
    return im


def page_properties():
    im = Image()
    im.rect(2, 1, 13, 14, BLACK)
    im.rect(3, 2, 12, 13, WHITE)
    for y in (4, 7, 10):
        im.rect(5, y, 10, y, GREY)
    return im


def pointer():
    im = Image()
    for k in range(10):
        im.rect(3, 2 + k, 3 + k // 2 + (k > 6) * 0, 2 + k, BLACK)
    im.rect(6, 10, 7, 14, BLACK)
    return im


def run_triangle():
    im = Image()
    for x in range(3, 14):
        half = (13 - x) * 6 // 10
        im.rect(x, 8 - half, x, 8 + half, GREEN)
    return im


def item_images():
    strip = [Image() for _ in range(33)]
    strip[0], strip[1], strip[13] = page_properties(), pointer(), run_triangle()
    for index, name, colour in ITEM_TILES:
        strip[index] = tile(name, colour)
    return strip


def align_images():
    strip = [Image() for _ in range(11)]
    for index, name in ALIGN_TILES:
        strip[index] = tile(name, GREY)
    return strip



def write_png(path, strip):
    write_strip_png(path, strip, SIZE)


CURSOR_SIZE = 32
HOT = 7


def cursor_bytes(name):
    im = Image(CURSOR_SIZE)
    for i in range(0, 2 * HOT + 1):
        for d in (-1, 1):
            im.dot(i, HOT + d, WHITE)
            im.dot(HOT + d, i, WHITE)
    for i in range(0, 2 * HOT + 1):
        im.dot(i, HOT, BLACK)
        im.dot(HOT, i, BLACK)
    im.rect(13, 17, 30, 27, WHITE)
    im.rect(14, 18, 29, 26, (8, 8, 128, 255))
    width = 4 * len(name) - 1
    im.text(name, 14 + (16 - width) // 2, 20, WHITE)
    # One image: a 32-bit bitmap (twice the height for the AND mask), the
    # colour rows bottom-up, then the mask rows (1 = transparent).
    rows = []
    for y in range(CURSOR_SIZE - 1, -1, -1):
        for x in range(CURSOR_SIZE):
            c = im.px[y][x]
            rows.append(bytes((c[2], c[1], c[0], c[3])) if c[3] else b"\0\0\0\0")
    colour = b"".join(rows)
    mask = b""
    for y in range(CURSOR_SIZE - 1, -1, -1):
        bits = 0
        for x in range(CURSOR_SIZE):
            bits = (bits << 1) | (0 if im.px[y][x][3] else 1)
        mask += struct.pack(">I", bits)
    header = struct.pack("<IiiHHIIiiII", 40, CURSOR_SIZE, CURSOR_SIZE * 2, 1, 32, 0, len(colour) + len(mask), 0, 0,
                         0, 0)
    image = header + colour + mask
    directory = struct.pack("<HHH", 0, 2, 1)
    entry = struct.pack("<BBBBHHII", CURSOR_SIZE, CURSOR_SIZE, 0, 0, HOT, HOT, len(image), 6 + 16)
    return directory + entry + image


SCRIPT = '''// The viewer page editor: its page (a child dialog without caption: the
// item tool bar along the top, the alignment tool bar on the right, the
// page canvas, the status line and the run mode notice), the page
// properties dialog and the cursors of the placing tools. The images and
// cursors are drawn by scripts/make-page-editor.py, which writes this
// script. Sizes are in dialog units.
#define IDC_STATIC -1

// The ids the code uses (generated into pageeditor_ids.h): the tool bars' images,
// the page and its controls, the page properties dialog and its controls.
#define kItemToolbarBitmap     1459
#define kAlignToolbarBitmap    1472
#define kViewerEditorDialog    140
#define kItemToolbarId         1037
#define kAlignToolbarId        1038
#define kPagePropertiesButton  174
#define kRunModeNotice         1232
#define kItemStatusLine        1271
#define kPageSizeDialogId      102
#define kPageSizeName          1249
#define kPageSizeTitle         1064
#define kPageSizeSlider        1027
#define kPageSizeScaleText     1278
#define kPageSizePreset        1228
#define kPageSizeWidth         1063
#define kPageSizeHeight        1237
#define kPageSizeApply         1283
#define kPageSizeImageRadio    1059
#define kPageSizeColorRadio    1060
#define kPageSizeImageName     1250
#define kPageSizeChooseImage   1230
#define kPageSizeClearImage    1231
#define kPageSizeSaveImage     1232
#define kPageSizeTrack         1086
#define kPageSizeRecommended   1268
#define kPageSizeColor         1236
#define kPageSizeRed           1235
#define kPageSizeGreen         1065
#define kPageSizeBlue          1066
#define kPageSizeRedLabel      1260
#define kPageSizeGreenLabel    1261
#define kPageSizeBlueLabel     1262
#define kPageSizeOk            1112

kItemToolbarBitmap BITMAP "pageeditor/itemtools.png"
kAlignToolbarBitmap BITMAP "pageeditor/aligntools.png"

%(cursors)s

kViewerEditorDialog DIALOGEX 0, 0, 480, 300
STYLE DS_CONTROL | WS_CHILD
FONT 8, "MS Shell Dlg"
BEGIN
    CONTROL         "", kItemToolbarId, "ToolbarWindow32", CCS_NORESIZE | CCS_NODIVIDER | TBSTYLE_FLAT, 0, 0, 456, 14
    CONTROL         "", kAlignToolbarId, "ToolbarWindow32", CCS_NORESIZE | CCS_NODIVIDER | CCS_VERT | TBSTYLE_FLAT, 458, 16, 22, 200
    CONTROL         "", 128, "formcctrl", WS_CHILD | WS_VISIBLE, 0, 16, 456, 272
    PUSHBUTTON      "Button1", kPagePropertiesButton, 420, 290, 40, 10, NOT WS_VISIBLE
    CTEXT           "run mode text", kRunModeNotice, 0, 100, 456, 40, NOT WS_VISIBLE
    LTEXT           "Static", kItemStatusLine, 0, 290, 400, 9
END

kPageSizeDialogId DIALOGEX 0, 0, 300, 246
STYLE DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU
CAPTION "Page Properties"
FONT 8, "MS Shell Dlg"
BEGIN
    GROUPBOX        "Page Name", IDC_STATIC, 7, 4, 140, 28
    EDITTEXT        kPageSizeName, 13, 15, 128, 12, ES_AUTOHSCROLL
    GROUPBOX        "Page Title", IDC_STATIC, 153, 4, 140, 28
    EDITTEXT        kPageSizeTitle, 159, 15, 128, 12, ES_AUTOHSCROLL
    GROUPBOX        "Item Size", IDC_STATIC, 7, 36, 286, 30
    CONTROL         "", kPageSizeSlider, "msctls_trackbar32", TBS_AUTOTICKS | WS_TABSTOP, 13, 47, 230, 14
    EDITTEXT        kPageSizeScaleText, 249, 47, 38, 12, ES_AUTOHSCROLL | ES_READONLY
    GROUPBOX        "Aspect Ratio", IDC_STATIC, 7, 70, 286, 46
    COMBOBOX        kPageSizePreset, 13, 81, 130, 120, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP
    EDITTEXT        kPageSizeWidth, 150, 81, 40, 12, ES_AUTOHSCROLL | ES_NUMBER
    LTEXT           "x", IDC_STATIC, 193, 83, 8, 8
    EDITTEXT        kPageSizeHeight, 201, 81, 40, 12, ES_AUTOHSCROLL | ES_NUMBER
    PUSHBUTTON      "Apply", kPageSizeApply, 247, 80, 40, 14
    LTEXT           "Background Image Recomened Size: 1800x900", kPageSizeRecommended, 13, 99, 274, 10
    GROUPBOX        "Background", IDC_STATIC, 7, 120, 286, 100
    AUTORADIOBUTTON "Image", kPageSizeImageRadio, 13, 132, 50, 10, WS_GROUP | WS_TABSTOP
    AUTORADIOBUTTON "Color", kPageSizeColorRadio, 67, 132, 50, 10
    EDITTEXT        kPageSizeImageName, 13, 148, 250, 12, ES_AUTOHSCROLL | ES_READONLY
    PUSHBUTTON      "...", kPageSizeChooseImage, 267, 147, 20, 14
    PUSHBUTTON      "Clear Image", kPageSizeClearImage, 13, 166, 60, 14
    PUSHBUTTON      "Save Image As...", kPageSizeSaveImage, 79, 166, 70, 14
    AUTOCHECKBOX    "Track changes && auto-update background", kPageSizeTrack, 13, 186, 200, 10
    COMBOBOX        kPageSizeColor, 13, 148, 110, 120, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP
    LTEXT           "R:", kPageSizeRedLabel, 131, 150, 10, 8
    EDITTEXT        kPageSizeRed, 142, 148, 30, 12, ES_AUTOHSCROLL
    LTEXT           "G:", kPageSizeGreenLabel, 178, 150, 10, 8
    EDITTEXT        kPageSizeGreen, 189, 148, 30, 12, ES_AUTOHSCROLL
    LTEXT           "B:", kPageSizeBlueLabel, 225, 150, 10, 8
    EDITTEXT        kPageSizeBlue, 236, 148, 30, 12, ES_AUTOHSCROLL
    DEFPUSHBUTTON   "OK", kPageSizeOk, 243, 226, 50, 14
    PUSHBUTTON      "CANCEL", 2, 187, 226, 50, 14, NOT WS_VISIBLE
END
'''


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, '..', 'resources', 'quillon')
    os.makedirs(os.path.join(folder, 'pageeditor'), exist_ok=True)
    os.makedirs(os.path.join(folder, 'cursors'), exist_ok=True)
    write_png(os.path.join(folder, 'pageeditor', 'itemtools.png'), item_images())
    write_png(os.path.join(folder, 'pageeditor', 'aligntools.png'), align_images())
    lines = []
    for cursor_id, name in CURSORS:
        path = 'cursors/item_%d.cur' % cursor_id
        with open(os.path.join(folder, path), 'wb') as f:
            f.write(cursor_bytes(name))
        lines.append('%d CURSOR "%s"' % (cursor_id, path))
    with open(os.path.join(folder, 'pageeditor.rc'), 'w') as f:
        f.write(SCRIPT % {'cursors': '\n'.join(lines)})
    return 0


if __name__ == '__main__':
    sys.exit(main())
