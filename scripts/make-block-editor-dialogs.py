#!/usr/bin/env python3
"""Writes the block editor dialogs (resources/quillon/blockeditors.rc) from
the rows each block type shows below the common block fields.

Every editor has the same common part on top: name, register, description,
the four flags, the data kind, units, scale and display format, and at the
bottom "close", "Help ?" and a hidden "Cancel" (Escape and the close box reach
the editor through it). Below the common part each type lists its rows:

  param      an analog parameter: constant edit or source list, "Dyn", any kind
  paramd     a digital parameter: ON and OFF, or source list, "Dyn", any kind
  toggle     a digital parameter on one check box, with its on and off labels
  input      an input link: a source list and its any-kind box
  image      an image check box (the picture shows the state)
  hms        the time unit of the parameter above: Hr, Min, Sec
  stages     the sixteen stages of the staging block

  make-block-editor-dialogs.py [output.rc]
"""

import os
import sys

here = os.path.dirname(os.path.abspath(__file__))

WIDTH = 300
STAGES_LEFT = 305
STAGES_WIDTH = 300
ROW = 17
ANALOG = "analog"
DIGITAL = "digital"

# (type, dialog, caption, rows)
EDITORS = [
    ("DI", 130, "Digital Input Editor", [
        ("image", "Input Configuration", 1466, "contact"),
    ]),
    ("DO", 133, "Digital Output Editor", [
        ("input", "Input", 1053, 1388, DIGITAL),
    ]),
    ("PWM", 148, "Pulse-Width Modulation Editor", [
        ("param", "Input", 1150, 1148, 1149, 1370),
        ("param", "Cycle time (sec)", 1145, 1146, 1147, 1371),
        ("hms", 1343, 1344, 1427),
        ("image", "Output", 1226, "invert"),
    ]),
    ("LVD", 141, "Level Detector Editor", [
        ("param", "Input", 1097, 1093, 1094, 1391),
        ("param", "Threshold Value", 1098, 1095, 1096, 1392),
        ("image", "Output", 1226, "invert"),
    ]),
    ("PUL", 147, "Pulse Editor", [
        ("paramd", "Input", 1290, 1289, 1142, 1288, 1368),
        ("image", "Slope", 1466, "edge"),
        ("image", "Shape", 1114, "pulse"),
        ("param", "Pulse width", 1143, 1140, 1141, 1369),
        ("hms", 1343, 1344, 1427),
    ]),
    ("SEL", 179, "Select Analog Editor ", [
        ("param", "Input(A)", 1221, 1217, 1218, 1372),
        ("param", "Input(B)", 1224, 1223, 1222, 1373),
        ("input", "Selector Input", 1164, 1374, DIGITAL),
    ]),
    ("SELD", 181, "Select Digital Editor", [
        ("paramd", "Input(A)", 1246, 1247, 1221, 1218, 1375),
        ("paramd", "Input(B)", 1076, 1465, 1224, 1222, 1376),
        ("input", "Selector Input", 1164, 1377, DIGITAL),
        ("image", "Output", 1226, "invert"),
    ]),
    ("TST", 180, "Text Edit", [
        ("param", "Input", 1133, 1127, 1128, 1378),
        ("param", "Set Point", 1134, 1129, 1130, 1379),
        ("param", "Deadband On", 1118, 1120, 1121, 1380),
        ("param", "Deadband Off", 1126, 1125, 1124, 1382),
        ("param", "Hysteresis", 1119, 1123, 1122, 1381),
        ("hms", 1343, 1344, 1427),
        ("toggle", "Action", 1116, 1143, 1142, 1401, 1435, 1436, "on = direct", "off = reverse"),
        ("image", "Output", 1226, "invert"),
    ]),
    ("AND", 182, "AND Editor", [
        ("paramd", "Input(A)", 1246, 1247, 1221, 1218, 1382),
        ("paramd", "Input(B)", 1076, 1465, 1224, 1222, 1383),
        ("image", "Output", 1226, "invert"),
    ]),
    ("OR", 183, "OR Editor", [
        ("paramd", "Input(A)", 1078, 1317, 1221, 1223, 1384),
        ("paramd", "Input(B)", 1320, 1300, 1224, 1296, 1385),
        ("image", "Output", 1226, "invert"),
    ]),
    ("DLY", 184, "Delay Editor", [
        ("paramd", "Input", 1293, 1292, 1221, 1291, 1401),
        ("param", "ON Delay", 1120, 1125, 1124, 1403),
        ("hms", 1343, 1344, 1427),
        ("param", "OFF delay", 1228, 1229, 1227, 1402),
        ("hms", 1345, 1346, 1428),
        ("image", "Output", 1226, "invert"),
    ]),
    ("DSP", 202, "Display Control Block Editor", [
        ("input", "Input", 1241, 1384, ANALOG),
    ]),
    ("SCAN", 221, "SCAN Editor", [
        ("paramd", "Input", 1378, 1379, 1377, 1374, 1376),
        ("param", "Scan Rate (sec / dev)", 1399, 1381, 1375, 1380),
        ("param", "Scan Pause (sec)", 1400, 1384, 1382, 1383),
    ]),
    ("LCDADMIN", 586, "Unlock Admin Display Block Editor", [
        ("paramd", "Input", 1246, 1247, 1221, 1218, 1375),
    ]),
    ("LCDBRIGHTNESS", 587, "Display Brightness Block Editor", [
        ("param", "Brightness", 1221, 1217, 1218, 1372),
    ]),
    ("STA", 598, "Staging Block Editor", [
        ("param", "Demand Input", 1169, 1168, 1172, 1173),
        ("param", "Inter-Stage On Delay", 1171, 1170, 1174, 1175),
        ("hms", 1343, 1344, 1427),
        ("param", "Inter-Stage Off Delay", 1186, 1184, 1185, 1187),
        ("hms", 1362, 1363, 1436),
        ("param", "Max Stage Cycle", 1178, 1176, 1177, 1179),
        ("hms", 1360, 1361, 1435),
        ("param", "Deadband On", 1183, 1182, 1181, 1180),
        ("param", "Deadband Off", 1193, 1192, 1191, 1194),
        ("input", "Reset", 1157, 1390, DIGITAL),
        ("image", "Reset Edge", 1158, "edge"),
        ("stages",),
    ]),
]

# Stage s: Enable ON, OFF, list, Dyn, any kind; Relative Weight constant,
# list, Dyn, any kind. The enable box of stage s is 1086 + s.
STAGES = [
    (1294, 1295, 1222, 1296, 1402, 1063, 1223, 1299, 1404),
    (1297, 1298, 1224, 1300, 1403, 1064, 1225, 1301, 1405),
    (1302, 1303, 1226, 1304, 1406, 1065, 1227, 1305, 1407),
    (1306, 1307, 1228, 1308, 1408, 1066, 1229, 1309, 1409),
    (1310, 1311, 1230, 1312, 1410, 1067, 1231, 1313, 1411),
    (1314, 1315, 1232, 1316, 1412, 1068, 1233, 1317, 1413),
    (1318, 1319, 1234, 1320, 1414, 1069, 1235, 1321, 1415),
    (1322, 1323, 1236, 1324, 1416, 1070, 1237, 1325, 1417),
    (1326, 1327, 1238, 1328, 1418, 1071, 1239, 1329, 1419),
    (1330, 1331, 1240, 1332, 1420, 1072, 1241, 1333, 1421),
    (1334, 1335, 1242, 1336, 1422, 1073, 1243, 1337, 1423),
    (1338, 1339, 1244, 1340, 1424, 1074, 1245, 1341, 1425),
    (1342, 1345, 1246, 1346, 1426, 1075, 1247, 1347, 1428),
    (1348, 13492, 1248, 1350, 1429, 1076, 1249, 1351, 1430),
    (1352, 1353, 1250, 1354, 1431, 1077, 1251, 1355, 1432),
    (1356, 1357, 1252, 1358, 1433, 1078, 1253, 1359, 1434),
]

# Image check boxes: (width, height) in dialog units, the picture's pixel
# size at the dialog font beside the box's own mark.
IMAGE_SIZES = {"contact": (60, 34), "invert": (46, 31), "edge": (48, 16), "pulse": (48, 16)}
ANYKIND = (30, 15)

COMBO = "COMBOBOX        {id}, {x}, {y}, {w}, 120, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP"
IMAGEBOX = 'CONTROL         "", {id}, "Button", BS_AUTOCHECKBOX | BS_PUSHLIKE | BS_BITMAP | WS_TABSTOP, {x}, {y}, {w}, {h}'


def common(lines):
    add = lines.append
    add('    LTEXT           "Name", IDC_STATIC, 7, 9, 40, 8')
    add("    EDITTEXT        1083, 50, 7, 90, 12, ES_AUTOHSCROLL")
    add('    LTEXT           "Register", IDC_STATIC, 150, 9, 40, 8')
    add("    EDITTEXT        1079, 193, 7, 50, 12, ES_AUTOHSCROLL")
    add('    LTEXT           "Description", IDC_STATIC, 7, 25, 40, 8')
    add("    EDITTEXT        1464, 50, 23, 243, 24, ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL")
    add('    AUTOCHECKBOX    "Accept Broadcasts", 1210, 7, 52, 90, 10')
    add('    AUTOCHECKBOX    "Allow Manual Override", 1211, 100, 52, 95, 10')
    add('    AUTOCHECKBOX    "Read Only", 1212, 7, 65, 90, 10')
    add('    AUTOCHECKBOX    "Read Only on com2", 1213, 100, 65, 95, 10')
    add('    AUTORADIOBUTTON "Int16", 1059, 200, 52, 40, 10, WS_GROUP')
    add('    AUTORADIOBUTTON "Float32", 1058, 200, 65, 40, 10')
    add('    LTEXT           "Units", IDC_STATIC, 7, 82, 22, 8')
    add("    EDITTEXT        1084, 30, 80, 40, 12, ES_AUTOHSCROLL")
    add('    LTEXT           "Min", IDC_STATIC, 76, 82, 16, 8')
    add("    EDITTEXT        1082, 93, 80, 40, 12, ES_AUTOHSCROLL")
    add('    LTEXT           "Max", IDC_STATIC, 139, 82, 16, 8')
    add("    EDITTEXT        1081, 156, 80, 40, 12, ES_AUTOHSCROLL")
    add('    LTEXT           "Format", IDC_STATIC, 203, 82, 26, 8')
    add("    " + COMBO.format(id=1080, x=232, y=80, w=61))
    return 100


def anykind(lines, any_id, x, y):
    if any_id:
        lines.append("    " + IMAGEBOX.format(id=any_id, x=x, y=y - 2, w=ANYKIND[0], h=ANYKIND[1]))


def row(lines, r, y):
    add = lines.append
    kind = r[0]
    if kind == "param":
        _, label, const, lst, dyn, any_id = r
        add(f'    LTEXT           "{label}", IDC_STATIC, 7, {y + 2}, 90, 8')
        add(f"    EDITTEXT        {const}, 100, {y}, 90, 12, ES_AUTOHSCROLL")
        add("    " + COMBO.format(id=lst, x=100, y=y, w=90))
        add(f'    AUTOCHECKBOX    "Dyn", {dyn}, 196, {y + 1}, 30, 10')
        anykind(lines, any_id, 230, y)
        return ROW
    if kind == "paramd":
        _, label, on, off, lst, dyn, any_id = r
        add(f'    LTEXT           "{label}", IDC_STATIC, 7, {y + 2}, 90, 8')
        add(f'    AUTORADIOBUTTON "ON", {on}, 100, {y + 1}, 40, 10, WS_GROUP')
        add(f'    AUTORADIOBUTTON "OFF", {off}, 145, {y + 1}, 40, 10')
        add("    " + COMBO.format(id=lst, x=100, y=y, w=90))
        add(f'    AUTOCHECKBOX    "Dyn", {dyn}, 196, {y + 1}, 30, 10, WS_GROUP')
        anykind(lines, any_id, 230, y)
        return ROW
    if kind == "toggle":
        _, label, check, lst, dyn, any_id, on_label, off_label, on_text, off_text = r
        add(f'    LTEXT           "{label}", IDC_STATIC, 7, {y + 2}, 90, 8')
        add(f'    AUTOCHECKBOX    "Direct", {check}, 100, {y + 1}, 90, 10')
        add("    " + COMBO.format(id=lst, x=100, y=y, w=90))
        add(f'    AUTOCHECKBOX    "Dyn", {dyn}, 196, {y + 1}, 30, 10')
        anykind(lines, any_id, 230, y)
        add(f'    LTEXT           "{on_text}", {on_label}, 100, {y + 15}, 60, 8')
        add(f'    LTEXT           "{off_text}", {off_label}, 165, {y + 15}, 60, 8')
        return ROW + 10
    if kind == "input":
        _, label, lst, any_id, _kind = r
        add(f'    LTEXT           "{label}", IDC_STATIC, 7, {y + 2}, 90, 8')
        add("    " + COMBO.format(id=lst, x=100, y=y, w=90))
        anykind(lines, any_id, 230, y)
        return ROW
    if kind == "hms":
        _, h, m, s = r
        add(f'    AUTORADIOBUTTON "Hr", {h}, 100, {y}, 28, 10, WS_GROUP')
        add(f'    AUTORADIOBUTTON "Min", {m}, 130, {y}, 28, 10')
        add(f'    AUTORADIOBUTTON "Sec", {s}, 160, {y}, 28, 10')
        return 13
    if kind == "image":
        _, label, image_id, picture = r
        w, h = IMAGE_SIZES[picture]
        add(f'    LTEXT           "{label}", IDC_STATIC, 7, {y + h // 2 - 4}, 90, 8')
        add("    " + IMAGEBOX.format(id=image_id, x=100, y=y, w=w, h=h))
        return h + 4
    if kind == "stages":
        # A table of its own right of the common part, from the top.
        x, y = STAGES_LEFT, 7
        add(f'    LTEXT           "Stage", IDC_STATIC, {x}, {y}, 24, 8')
        add(f'    LTEXT           "Enable", IDC_STATIC, {x + 27}, {y}, 60, 8')
        add(f'    LTEXT           "Relative Weight", IDC_STATIC, {x + 163}, {y}, 80, 8')
        y += 11
        for s, (on, off, lst, dyn, any_e, const, wlst, wdyn, any_w) in enumerate(STAGES, 1):
            add(f'    AUTOCHECKBOX    "{s}", {1086 + s}, {x}, {y + 1}, 24, 10')
            add(f'    AUTORADIOBUTTON "ON", {on}, {x + 27}, {y + 1}, 28, 10, WS_GROUP')
            add(f'    AUTORADIOBUTTON "OFF", {off}, {x + 57}, {y + 1}, 28, 10')
            add("    " + COMBO.format(id=lst, x=x + 27, y=y, w=70))
            add(f'    AUTOCHECKBOX    "Dyn", {dyn}, {x + 101}, {y + 1}, 28, 10')
            anykind(lines, any_e, x + 131, y + 1)
            add(f"    EDITTEXT        {const}, {x + 163}, {y}, 66, 12, ES_AUTOHSCROLL")
            add("    " + COMBO.format(id=wlst, x=x + 163, y=y, w=66))
            add(f'    AUTOCHECKBOX    "Dyn", {wdyn}, {x + 233}, {y + 1}, 28, 10')
            anykind(lines, any_w, x + 263, y + 1)
            y += 17
        return 0
    raise ValueError(kind)


def dialog(type_name, dialog_id, caption, rows):
    body = []
    y = common(body)
    for r in rows:
        y += row(body, r, y)
    width = WIDTH
    if any(r[0] == "stages" for r in rows):
        width = STAGES_LEFT + STAGES_WIDTH
        y = max(y, 18 + 17 * len(STAGES))
    y += 4
    body.append(f'    PUSHBUTTON      "close", 1025, {width - 57}, {y}, 50, 14')
    body.append(f'    PUSHBUTTON      "Help ?", 2143, 7, {y}, 50, 14')
    body.append(f'    PUSHBUTTON      "Cancel", IDCANCEL, {width - 112}, {y}, 50, 14, NOT WS_VISIBLE')
    height = y + 21
    head = [
        f"// {type_name}",
        f"{dialog_id} DIALOGEX 0, 0, {width}, {height}",
        "STYLE DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU",
        f'CAPTION "{caption}"',
        'FONT 8, "MS Shell Dlg"',
        "BEGIN",
    ]
    return "\n".join(head + body + ["END", ""])


PICTURES = [
    (1406, "anykind_analog"),
    (1404, "anykind_digital"),
    (1405, "anykind_any"),
    (106, "edge_rising"),
    (105, "edge_falling"),
    (195, "output_normal"),
    (196, "output_invert"),
    (208, "contact_no"),
    (209, "contact_nc"),
    (1446, "pulse_positive"),
    (1447, "pulse_negative"),
    (1448, "action_reverse"),
    (1449, "action_direct"),
]


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "resources", "quillon", "blockeditors.rc")
    parts = [
        "// The block editors: one modeless dialog per block type, the common block",
        "// fields on top and the type's own rows below, with the pictures of their",
        "// image check boxes (scripts/make-block-editor-pictures.sh). Written by",
        "// scripts/make-block-editor-dialogs.py; sizes are in dialog units.",
        "",
    ]
    for editor in EDITORS:
        parts.append(dialog(*editor))
    for image_id, name in PICTURES:
        parts.append(f'{image_id:<5}BITMAP "blockeditors/{name}.png"')
    with open(out, "w") as f:
        f.write("\n".join(parts) + "\n")


if __name__ == "__main__":
    main()
