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
  netparm    the network parameter of a remote value block: the link kinds,
             the comm, device and block lists, the Modbus address, register
             and function code, the TCP address and the MQTT settings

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

# The network parameter's controls in the analog read editor; the others
# differ as their rows say. The helper moves the columns as the link kind
# and the device model ask, so their places here are only where they start.
NETPARM = dict(ip=1382, reg=1063, devaddr=1380, port=1383, iplabel=1061, portlabel=1064, mqtt=True, local=13496,
               quillonrs485=1343, modbusrs485=1344, quillontcp=1347, modbustcp=1348, funclabel=1412, commlabel=1062,
               devaddrlabel=1060, blocklabel=1381, funclist=1155, commlist=1154, devicelist=1152, blocklist=1153)
# The write editors' network parameter, whose controls the code names.
WRITE_NETPARM = dict(NETPARM, ip="kVxIP", reg="kVxRegister", devaddr="kVxDevAddr", port="kVxPort",
                     iplabel="kVxIPLabel", portlabel="kVxPortLabel", local="kVxLocal",
                     quillonrs485="kVxQuillonRs485", modbusrs485="kVxModbusRs485", quillontcp="kVxQuillonTcp",
                     modbustcp="kVxModbusTcp", funclabel="kVxFuncLabel", commlabel="kVxCommLabel",
                     devaddrlabel="kVxDevAddrLabel", blocklabel="kVxBlockLabel", funclist="kVxFuncList",
                     commlist="kVxCommList", devicelist="kVxDeviceList", blocklist="kVxBlockList")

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
    ("AI", 119, "Analog Input Editor", [
        ("combo", "Input Type", "kInputType"),
        ("range", "kLowLabel", "kRangeLow", "kHighLabel", "kRangeHigh"),
        ("trackbar", "Filter", "kFilter", "kFilterText", "kFilterDyn", "kFilterList"),
    ]),
    ("AO", 121, "Analog Output Editor", [
        ("input", "Input", 1009, 1387, ANALOG),
        ("combo", "Output Type", "kOutputType"),
        ("range", "kLowLabel", "kOutputLow", "kHighLabel", "kOutputHigh"),
    ]),
    ("AV", 554, "Analog Value Editor", [
        ("checkedit", "Initial Value", 1015, 1016),
    ]),
    ("DV", 134, "Digital Value Editor", [
        ("checkradios", "Initial Value", 1061, ("OFF", 1074), ("ON", 1075)),
    ]),
    ("FX", 135, "f(x) Editor", [
        ("edit", "Formula", 1068, 186, 3),
        ("check", "Non-Volatile", 1085),
    ]),
    ("PID", 145, "Proportional-Integral-Derivative Editor", [
        ("param", "PV", 1133, 1127, 1128, 1393),
        ("param", "Set Point", 1134, 1129, 1130, 1394),
        ("param", "Proportional (%/unit)", 1132, 1125, 1126, 1395),
        ("param", "Integral (%/sec/unit)", 1131, 1123, 1124, 1396),
        ("param", "Derivative (%/unit/sec)", 1117, 1119, 1122, 1397),
        ("param", "Deadband Increasing", 1118, 1120, 1121, 1398),
        ("param", "Deadband Decreasing", 1141, 1140, 1139, 1434),
        ("toggle", "Action", 1116, 1143, 1142, 1401, 1435, 1436, "on = direct", "off = reverse"),
        ("param", "Ramp Rate (%/sec)", 1137, 1136, 1135, 1399),
        ("paramd", "Enable Ramp Time", 1266, 1265, 1234, 1138, 1400),
        ("editradios", "Ramp Time", 1323, ("Min", 1309), ("Sec", 1310)),
    ]),
    ("CTR", 129, "Counter Editor", [
        ("input", "Input", 1076, 1389, DIGITAL),
        ("image", "Input Edge", 1466, "edge"),
        ("input", "Reset", 1157, 1390, DIGITAL),
        ("image", "Reset Edge", 1158, "edge"),
        ("check", "Non-Volatile", 1087),
    ]),
    ("SYS", 157, "System Value Editor", [
        ("combo", "System Parameter", 1085),
    ]),
    ("PIR", 175, "PIR Editor", [
        ("edit", "(+) counts/sec", 1213, 90, 1),
        ("edit", "(-) counts/sec", 1214, 90, 1),
    ]),
    ("TBL", 185, "Table Editor", [
        ("input", "Input", 1231, 1386, ANALOG),
        ("edit", "Table Points List", 1230, 186, 5),
    ]),
    ("SNP", 539, "Snapshot Editor", [
        ("input", "Input Trigger", 1458, 1457, DIGITAL),
        ("image", "Slope", 1456, "edge"),
        ("edit", "Point List", 1459, 186, 5),
        ("edit", "Max Records", 1455, 60, 1),
    ]),
    ("TXT", 220, "Text Editor", [
        ("param", "Input", 1063, 1368, 1369, 1385),
        ("edit", "Output Text Table", 1371, 186, 5),
        ("combobutton", "Default List", 1026, "Use Default", 1012),
    ]),
    ("FXD", 534, "f(x) Editor", [
        ("edit", "Formula", 1068, 186, 3),
        ("check", "Non-Volatile", 1085),
    ]),
    ("RTC", 538, "Real-Time Clock Editor", [
        ("combo", "RTC Parameter", 1452),
    ]),
    ("SCH", 569, "Schedule Editor", [
        ("schedule",),
    ]),
    ("CI", 572, "Pulse Count Input Editor", [
        ("edit", "Units per Pulse", 1063, 60, 1),
        ("input", "Reset", 1157, 1390, DIGITAL),
        ("image", "Reset Edge", 1158, "edge"),
    ]),
    ("FI", 573, "Frequency Input Editor", [
        ("edit", "Units per Hz", 1063, 60, 1),
    ]),
    ("EM", 576, "Email Editor", [
        ("edit", "To:", 1077, 186, 1),
        ("edit", "Subject:", 1065, 186, 1),
        ("edit", "Message:", 1064, 186, 5),
        ("input", "Send Trigger", 1157, 1390, DIGITAL),
        ("image", "Trigger Edge", 1158, "edge"),
    ]),
    ("CLK", 123, "Clock Editor", [
        ("clock",),
    ]),
    ("WV", 217, "Weather Value Editor", [
        ("edit", "Location (City,Country):", "kLocation", 186, 1),
        ("combo", "Conditions Paremeter", "kQuantity"),
        ("weather", 1449),
    ]),
    ("WFV", 218, "Weather Forecast Value Editor", [
        ("edit", "Location (City,Country):", "kLocation", 186, 1),
        ("combo", "Conditions Paremeter", "kQuantity"),
        ("combo", "Day of the week:", "kPeriod"),
        ("weather", 1450),
    ]),
    ("RAV", 149, "Remote Analog Value Editor", [
        ("param", "Time-out", 1352, 1356, 1353, 0),
        ("hms", 1345, 1346, 1428),
        ("param", "Default Value", 1351, 1222, 1354, 0),
        ("netparm", NETPARM),
    ]),
    ("RDV", 150, "Remote Digital Value Editor", [
        ("param", "Time-out", 1352, 1356, 1357, 0),
        ("hms", 1345, 1346, 1428),
        ("paramd", "Default Value", 1359, 1360, 1222, 1358, 0),
        ("netparm", dict(NETPARM, ip=1384, reg=1383, devaddr=1382, port=1385, mqtt=False, local=0)),
    ]),
    ("WAV", 574, "Write Analog Value Editor", [
        ("param", "Input", 1067, 1069, 1064, 1075),
        ("paramd", "Scan On", 1073, 1072, 1071, 1066, 1074),
        ("param", "Threshold", 1068, 1070, 1065, 0),
        ("param", "Rate", 1355, 1223, 1357, 0),
        ("hms", 1345, 1346, 1427),
        ("netparm", WRITE_NETPARM),
    ]),
    ("WDV", 575, "Write Digital Value Editor", [
        ("paramd", "Input", 1478, 1477, 1069, 1064, 1075),
        ("paramd", "Scan On", 1073, 1072, 1071, 1066, 1074),
        ("param", "Rate", 1355, 1223, 1357, 0),
        ("hms", 1345, 1346, 1427),
        ("netparm", WRITE_NETPARM),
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

# The schedule's days: start time, start register, end time, end register.
SCHEDULE = [
    (1049, 1063, 1092, 1093),
    (1064, 1065, 1094, 1095),
    (1066, 1067, 1096, 1097),
    (1068, 1069, 1098, 1099),
    (1070, 1071, 1100, 1101),
    (1072, 1073, 1102, 1103),
    (1074, 1075, 1104, 1105),
]

# Image check boxes: (width, height) in dialog units, the picture's pixel
# size at the dialog font beside the box's own mark.
IMAGE_SIZES = {"contact": (60, 34), "invert": (46, 31), "edge": (48, 16), "pulse": (48, 16)}
ANYKIND = (30, 15)

COMBO = "COMBOBOX        {id}, {x}, {y}, {w}, 120, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP"
IMAGEBOX = 'CONTROL         "", {id}, "Button", BS_AUTOCHECKBOX | BS_PUSHLIKE | BS_BITMAP | WS_TABSTOP, {x}, {y}, {w}, {h}'


# The ids the code uses, named once: the script writes them as #define lines
# and the build makes them the header blockeditors_ids.h (namespace
# blockeditor). (group, [(name, id)]).
NAMES = [
    ("the controls every editor has", [
        ("kName", 1083),
        ("kRegister", 1079),
        ("kDescription", 1464),
        ("kBroadcasts", 1210),
        ("kManual", 1211),
        ("kReadOnly1", 1212),
        ("kReadOnly2", 1213),
        ("kInt16", 1059),
        ("kFloat32", 1058),
        ("kUnits", 1084),
        ("kScaleMin", 1082),
        ("kScaleMax", 1081),
        ("kDecimals", 1080),
        ("kClose", 1025),
        ("kHelp", 2143),
    ]),
    ("the analog input's and output's controls", [
        ("kInputType", 1006),
        ("kRangeLow", 1005),
        ("kRangeHigh", 1004),
        ("kLowLabel", 1086),
        ("kHighLabel", 1085),
        ("kFilter", 1181),
        ("kFilterText", 1182),
        ("kFilterDyn", 1101),
        ("kFilterList", 1102),
        ("kOutputType", 1451),
        ("kOutputLow", 1010),
        ("kOutputHigh", 1008),
    ]),
    ("the clock's controls", [
        ("kTabs", 1394),
        ("kDayButtons", 1395),
        ("kTimeline", 1396),
        ("kBack", 1397),
        ("kForward", 1024),
        ("kFirst", 1398),
        ("kLast", 1026),
        ("kZoom8", 1343),
        ("kZoom12", 1344),
        ("kZoom24", 1345),
    ]),
    ("the network parameter's JSON item box and the write editors' network controls", [
        ("kJsonCheck", 1088),
        ("kVxFuncLabel", 1412),
        ("kVxFuncList", 1155),
        ("kVxCommLabel", 1062),
        ("kVxCommList", 1154),
        ("kVxDeviceList", 1152),
        ("kVxBlockList", 1153),
        ("kVxQuillonRs485", 1343),
        ("kVxModbusRs485", 1344),
        ("kVxQuillonTcp", 1347),
        ("kVxModbusTcp", 1348),
        ("kVxLocal", 13496),
        ("kVxRegister", 1063),
        ("kVxDevAddr", 1380),
        ("kVxIP", 1382),
        ("kVxPort", 1383),
        ("kVxIPLabel", 1350),
        ("kVxPortLabel", 1076),
        ("kVxDevAddrLabel", 1060),
        ("kVxBlockLabel", 1381),
    ]),
    ("the any-kind boxes' and the weather values' pictures", [
        ("kAnalogOnly", 1406),
        ("kDigitalOnly", 1404),
        ("kAnyKindImage", 1405),
        ("kPoweredByPicture", 1443),
    ]),
    ("the weather values' controls", [
        ("kLocation", 13491),
        ("kQuantity", 1348),
        ("kPeriod", 1026),
        ("kValidate", 1350),
        ("kIcon", 1448),
        ("kLastUpdated", 1063),
        ("kPoweredBy", 1361),
    ]),
]


def defines():
    lines = [
        "// The ids the code uses (generated into blockeditors_ids.h, in namespace",
        "// blockeditor).",
        "#pragma code_namespace blockeditor",
    ]
    for group, names in NAMES:
        lines.append(f"// {group[0].upper()}{group[1:]}.")
        lines += [f"#define {name:<18} {value}" for name, value in names]
    return "\n".join(lines + [""])


def common(lines, second_read_only="kReadOnly2"):
    add = lines.append
    add('    LTEXT           "Name", IDC_STATIC, 7, 9, 40, 8')
    add("    EDITTEXT        kName, 50, 7, 90, 12, ES_AUTOHSCROLL")
    add('    LTEXT           "Register", IDC_STATIC, 150, 9, 40, 8')
    add("    EDITTEXT        kRegister, 193, 7, 50, 12, ES_AUTOHSCROLL")
    add('    LTEXT           "Description", IDC_STATIC, 7, 25, 40, 8')
    add("    EDITTEXT        kDescription, 50, 23, 243, 24, ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL")
    add('    AUTOCHECKBOX    "Accept Broadcasts", kBroadcasts, 7, 52, 90, 10')
    add('    AUTOCHECKBOX    "Allow Manual Override", kManual, 100, 52, 95, 10')
    add('    AUTOCHECKBOX    "Read Only", kReadOnly1, 7, 65, 90, 10')
    add(f'    AUTOCHECKBOX    "Read Only on com2", {second_read_only}, 100, 65, 95, 10')
    add('    AUTORADIOBUTTON "Int16", kInt16, 200, 52, 40, 10, WS_GROUP')
    add('    AUTORADIOBUTTON "Float32", kFloat32, 200, 65, 40, 10')
    add('    LTEXT           "Units", IDC_STATIC, 7, 82, 22, 8')
    add("    EDITTEXT        kUnits, 30, 80, 40, 12, ES_AUTOHSCROLL")
    add('    LTEXT           "Min", IDC_STATIC, 76, 82, 16, 8')
    add("    EDITTEXT        kScaleMin, 93, 80, 40, 12, ES_AUTOHSCROLL")
    add('    LTEXT           "Max", IDC_STATIC, 139, 82, 16, 8')
    add("    EDITTEXT        kScaleMax, 156, 80, 40, 12, ES_AUTOHSCROLL")
    add('    LTEXT           "Format", IDC_STATIC, 203, 82, 26, 8')
    add("    " + COMBO.format(id="kDecimals", x=232, y=80, w=61))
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
    if kind == "combo":
        _, label, cid = r
        add(f'    LTEXT           "{label}", IDC_STATIC, 7, {y + 2}, 90, 8')
        add("    " + COMBO.format(id=cid, x=100, y=y, w=120))
        return ROW
    if kind == "edit":
        _, label, eid, w, lines = r
        h = 12 if lines == 1 else 10 * lines
        style = "ES_AUTOHSCROLL" if lines == 1 else "ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL"
        add(f'    LTEXT           "{label}", IDC_STATIC, 7, {y + 2}, 90, 8')
        add(f"    EDITTEXT        {eid}, 100, {y}, {w}, {h}, {style}")
        return h + 5
    if kind == "check":
        _, text, cid = r
        add(f'    AUTOCHECKBOX    "{text}", {cid}, 100, {y + 1}, 90, 10')
        return ROW
    if kind == "checkedit":
        _, text, cid, eid = r
        add(f'    AUTOCHECKBOX    "{text}", {cid}, 7, {y + 1}, 90, 10')
        add(f"    EDITTEXT        {eid}, 100, {y}, 90, 12, ES_AUTOHSCROLL")
        return ROW
    if kind == "checkradios":
        _, text, cid, *radios = r
        add(f'    AUTOCHECKBOX    "{text}", {cid}, 7, {y + 1}, 90, 10')
        for i, (rtext, rid) in enumerate(radios):
            group = ", WS_GROUP" if i == 0 else ""
            add(f'    AUTORADIOBUTTON "{rtext}", {rid}, {100 + 45 * i}, {y + 1}, 40, 10{group}')
        return ROW
    if kind == "editradios":
        _, label, eid, *radios = r
        add(f'    LTEXT           "{label}", IDC_STATIC, 7, {y + 2}, 90, 8')
        add(f"    EDITTEXT        {eid}, 100, {y}, 60, 12, ES_AUTOHSCROLL")
        for i, (rtext, rid) in enumerate(radios):
            group = ", WS_GROUP" if i == 0 else ""
            add(f'    AUTORADIOBUTTON "{rtext}", {rid}, {166 + 32 * i}, {y + 1}, 30, 10{group}')
        return ROW
    if kind == "combobutton":
        _, label, cid, text, bid = r
        add(f'    LTEXT           "{label}", IDC_STATIC, 7, {y + 2}, 90, 8')
        add("    " + COMBO.format(id=cid, x=100, y=y, w=100))
        add(f'    PUSHBUTTON      "{text}", {bid}, 206, {y}, 60, 13')
        return ROW
    if kind == "range":
        _, low_label, low, high_label, high = r
        add(f'    LTEXT           "Low", IDC_STATIC, 7, {y + 2}, 20, 8')
        add(f"    EDITTEXT        {low}, 30, {y}, 60, 12, ES_AUTOHSCROLL")
        add(f'    LTEXT           "", {low_label}, 94, {y + 2}, 40, 8')
        add(f'    LTEXT           "High", IDC_STATIC, 140, {y + 2}, 20, 8')
        add(f"    EDITTEXT        {high}, 163, {y}, 60, 12, ES_AUTOHSCROLL")
        add(f'    LTEXT           "", {high_label}, 227, {y + 2}, 40, 8')
        return ROW
    if kind == "trackbar":
        _, label, bar, text, dyn, lst = r
        add(f'    LTEXT           "{label}", IDC_STATIC, 7, {y + 2}, 90, 8')
        add(f'    CONTROL         "", {bar}, "msctls_trackbar32", TBS_AUTOTICKS | WS_TABSTOP, 100, {y}, 90, 14')
        add("    " + COMBO.format(id=lst, x=100, y=y, w=90))
        add(f'    AUTOCHECKBOX    "Dyn", {dyn}, 196, {y + 1}, 30, 10')
        add(f'    LTEXT           "", {text}, 100, {y + 16}, 180, 8')
        return ROW + 10
    if kind == "schedule":
        add(f'    LTEXT           "Day", IDC_STATIC, 7, {y}, 40, 8')
        add(f'    LTEXT           "Start (min)", IDC_STATIC, 60, {y}, 50, 8')
        add(f'    LTEXT           "Register", IDC_STATIC, 115, {y}, 40, 8')
        add(f'    LTEXT           "End (min)", IDC_STATIC, 170, {y}, 50, 8')
        add(f'    LTEXT           "Register", IDC_STATIC, 225, {y}, 40, 8')
        y += 11
        days = ["Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"]
        for day, (start, start_reg, end, end_reg) in zip(days, SCHEDULE):
            add(f'    LTEXT           "{day}", IDC_STATIC, 7, {y + 2}, 50, 8')
            add(f"    EDITTEXT        {start}, 60, {y}, 50, 12, ES_AUTOHSCROLL")
            add(f"    EDITTEXT        {start_reg}, 115, {y}, 50, 12, ES_AUTOHSCROLL | ES_READONLY")
            add(f"    EDITTEXT        {end}, 170, {y}, 50, 12, ES_AUTOHSCROLL")
            add(f"    EDITTEXT        {end_reg}, 225, {y}, 50, 12, ES_AUTOHSCROLL | ES_READONLY")
            y += 15
        return 11 + 15 * len(SCHEDULE)
    if kind == "weather":
        _, value = r
        add(f'    PUSHBUTTON      "Validate", kValidate, 100, {y}, 60, 14')
        add(f'    ICON            2062, kIcon, 166, {y - 3}, 21, 20')
        add(f'    LTEXT           "", {value}, 190, {y + 2}, 103, 10, SS_SUNKEN')
        add(f'    LTEXT           "Last Updated", IDC_STATIC, 7, {y + 22}, 90, 8')
        add(f'    LTEXT           "", kLastUpdated, 100, {y + 21}, 193, 10, SS_SUNKEN')
        add(f'    LTEXT           "Powered by", IDC_STATIC, 7, {y + 42}, 90, 8')
        add(f'    CONTROL         "", kPoweredBy, "Static", SS_BITMAP, 100, {y + 37}, 80, 20')
        return 64
    if kind == "netparm":
        _, n = r
        top = y
        h = 100 if n["mqtt"] else 80
        add(f'    GROUPBOX        "Network Parameter", IDC_STATIC, 4, {y}, {WIDTH - 8}, {h}')
        y += 11
        add(f'    AUTORADIOBUTTON "QuillonRS485", {n["quillonrs485"]}, 10, {y}, 62, 10, WS_GROUP')
        add(f'    AUTORADIOBUTTON "ModbusRS485", {n["modbusrs485"]}, 76, {y}, 62, 10')
        add(f'    AUTORADIOBUTTON "QuillonTCP", {n["quillontcp"]}, 142, {y}, 62, 10')
        add(f'    AUTORADIOBUTTON "ModbusTCP", {n["modbustcp"]}, 208, {y}, 62, 10')
        y += 12
        if n["mqtt"]:
            add(f'    AUTORADIOBUTTON "Mqtt", 13493, 10, {y}, 62, 10')
        if n["local"]:
            add(f'    AUTORADIOBUTTON "Local Block", {n["local"]}, 76, {y}, 62, 10')
        add(f'    AUTOCHECKBOX    "Drop Scan on Error", 1086, 142, {y}, 80, 10')
        add(f'    AUTOCHECKBOX    "Cloud Connect", 1087, 226, {y}, 64, 10')
        y += 14
        # The columns: function code, comm, device address or device list,
        # register or block list.
        add(f'    LTEXT           "Func. Code", {n["funclabel"]}, 20, {y}, 48, 8')
        add(f'    LTEXT           "Comm", {n["commlabel"]}, 73, {y}, 44, 8')
        add(f'    LTEXT           "Dev Addr", {n["devaddrlabel"]}, 121, {y}, 40, 8')
        add(f'    LTEXT           "Block Name", {n["blocklabel"]}, 171, {y}, 60, 8')
        y += 10
        add("    " + COMBO.format(id=n["funclist"], x=20, y=y, w=48))
        add("    " + COMBO.format(id=n["commlist"], x=73, y=y, w=44))
        add(f'    EDITTEXT        {n["devaddr"]}, 121, {y}, 30, 12, ES_AUTOHSCROLL')
        add("    " + COMBO.format(id=n["devicelist"], x=121, y=y, w=74))
        add(f'    EDITTEXT        {n["reg"]}, 171, {y}, 40, 12, ES_AUTOHSCROLL')
        add("    " + COMBO.format(id=n["blocklist"], x=171, y=y, w=100))
        y += 16
        add(f'    LTEXT           "IP", {n["iplabel"]}, 20, {y + 2}, 12, 8')
        add(f'    EDITTEXT        {n["ip"]}, 35, {y}, 90, 12, ES_AUTOHSCROLL')
        add(f'    LTEXT           "Port", {n["portlabel"]}, 135, {y + 2}, 18, 8')
        add(f'    EDITTEXT        {n["port"]}, 155, {y}, 40, 12, ES_AUTOHSCROLL')
        if n["mqtt"]:
            # The MQTT settings take the columns' place; the password is masked.
            y = top + 37
            add(f'    LTEXT           "Broker", 1300, 10, {y + 2}, 38, 8')
            add(f'    EDITTEXT        1294, 50, {y}, 150, 12, ES_AUTOHSCROLL')
            add(f'    LTEXT           "Port", 1301, 206, {y + 2}, 18, 8')
            add(f'    EDITTEXT        1299, 226, {y}, 40, 12, ES_AUTOHSCROLL')
            y += 15
            add(f'    LTEXT           "User Name", 1302, 10, {y + 2}, 38, 8')
            add(f'    EDITTEXT        1295, 50, {y}, 90, 12, ES_AUTOHSCROLL')
            add(f'    LTEXT           "Password", 1303, 146, {y + 2}, 36, 8')
            add(f'    EDITTEXT        1296, 184, {y}, 82, 12, ES_AUTOHSCROLL | ES_PASSWORD')
            y += 15
            add(f'    LTEXT           "Topic", 1304, 10, {y + 2}, 38, 8')
            add(f'    EDITTEXT        1297, 50, {y}, 216, 12, ES_AUTOHSCROLL')
            y += 15
            add(f'    AUTOCHECKBOX    "JSON Item", kJsonCheck, 10, {y + 1}, 50, 10')
            add(f'    LTEXT           "Item Name", 1305, 62, {y + 2}, 40, 8')
            add(f'    EDITTEXT        1298, 104, {y}, 162, 12, ES_AUTOHSCROLL')
        return h + 4
    if kind == "clock":
        add(f'    CONTROL         "", kDayButtons, "ToolbarWindow32", CCS_NORESIZE | CCS_NODIVIDER | TBSTYLE_FLAT, 7, {y}, 200, 16')
        add(f'    CONTROL         "", kTabs, "SysTabControl32", WS_TABSTOP, 7, {y + 18}, 286, 14')
        add(f'    CONTROL         "", kTimeline, "formcctrl", WS_CHILD | WS_VISIBLE | WS_BORDER, 7, {y + 50}, 286, 60')
        add(f'    PUSHBUTTON      "<<", kFirst, 7, {y + 114}, 24, 13')
        add(f'    PUSHBUTTON      "<", kBack, 33, {y + 114}, 24, 13')
        add(f'    PUSHBUTTON      ">", kForward, 243, {y + 114}, 24, 13')
        add(f'    PUSHBUTTON      ">>", kLast, 269, {y + 114}, 24, 13')
        add(f'    AUTORADIOBUTTON "8Hrs", kZoom8, 90, {y + 115}, 36, 10, WS_GROUP')
        add(f'    AUTORADIOBUTTON "12Hrs", kZoom12, 128, {y + 115}, 36, 10')
        add(f'    AUTORADIOBUTTON "24Hrs", kZoom24, 166, {y + 115}, 36, 10')
        return 132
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
    # In the motion sensor's editor 1213 and 1214 are the sensitivities.
    y = common(body, 1215 if type_name == "PIR" else "kReadOnly2")
    for r in rows:
        y += row(body, r, y)
    width = WIDTH
    if any(r[0] == "stages" for r in rows):
        width = STAGES_LEFT + STAGES_WIDTH
        y = max(y, 18 + 17 * len(STAGES))
    y += 4
    body.append(f'    PUSHBUTTON      "close", kClose, {width - 57}, {y}, 50, 14')
    body.append(f'    PUSHBUTTON      "Help ?", kHelp, 7, {y}, 50, 14')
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
    ("kAnalogOnly", "anykind_analog"),
    ("kDigitalOnly", "anykind_digital"),
    ("kAnyKindImage", "anykind_any"),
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
    (246, "clock_days"),
    ("kPoweredByPicture", "powered_by"),
]


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "resources", "quillon", "blockeditors.rc")
    parts = [
        "// The block editors: one modeless dialog per block type, the common block",
        "// fields on top and the type's own rows below, with the pictures of their",
        "// image check boxes (scripts/make-block-editor-pictures.sh). Written by",
        "// scripts/make-block-editor-dialogs.py; sizes are in dialog units.",
        "",
        defines(),
    ]
    for editor in EDITORS:
        parts.append(dialog(*editor))
    for image_id, name in PICTURES:
        image_id = f"{image_id} " if isinstance(image_id, str) else f"{image_id:<5}"
        parts.append(f'{image_id}BITMAP "blockeditors/{name}.png"')
    with open(out, "w") as f:
        f.write("\n".join(parts) + "\n")


if __name__ == "__main__":
    main()
