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

The ids are written once, in NAMES, whose #define lines the build turns into
the code's header (blockeditors_ids.h). A dialog and its rows write the names:
a parameter row's controls are named after the row's name with List, Dyn and
AnyKind added (ON and OFF: On and Off; a row without an any-kind box has no
AnyKind name), an input's after its name with List and AnyKind, a time unit's
with Hours, Minutes and Seconds.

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
NETPARM = dict(ip="kNetIP", reg="kNetRegister", devaddr="kNetDevAddr", port="kNetPort", iplabel="kNetIPLabel",
               portlabel="kNetPortLabel", mqtt=True, local="kNetLocal", quillonrs485="kNetQuillonRs485",
               modbusrs485="kNetModbusRs485", quillontcp="kNetQuillonTcp", modbustcp="kNetModbusTcp",
               funclabel="kNetFuncLabel", commlabel="kNetCommLabel", devaddrlabel="kNetDevAddrLabel",
               blocklabel="kNetBlockLabel", funclist="kNetFuncList", commlist="kNetCommList",
               devicelist="kNetDeviceList", blocklist="kNetBlockList")
# The write editors' network parameter, whose controls the code names.
WRITE_NETPARM = dict(NETPARM, ip="kVxIP", reg="kVxRegister", devaddr="kVxDevAddr", port="kVxPort",
                     iplabel="kVxIPLabel", portlabel="kVxPortLabel", local="kVxLocal",
                     quillonrs485="kVxQuillonRs485", modbusrs485="kVxModbusRs485", quillontcp="kVxQuillonTcp",
                     modbustcp="kVxModbusTcp", funclabel="kVxFuncLabel", commlabel="kVxCommLabel",
                     devaddrlabel="kVxDevAddrLabel", blocklabel="kVxBlockLabel", funclist="kVxFuncList",
                     commlist="kVxCommList", devicelist="kVxDeviceList", blocklist="kVxBlockList")

# (type, dialog name, caption, rows)
EDITORS = [
    ("DI", "kDiDialog", "Digital Input Editor", [
        ("image", "Input Configuration", "kDiNormallyOpenBox", "contact"),
    ]),
    ("DO", "kDoDialog", "Digital Output Editor", [
        ("input", "Input", "kDoSource", DIGITAL),
    ]),
    ("PWM", "kPwmDialog", "Pulse-Width Modulation Editor", [
        ("param", "Input", "kPwmInput"),
        ("param", "Cycle time (sec)", "kPwmCycleTime"),
        ("hms", "kPwmCycleTime"),
        ("image", "Output", "kOutputBox", "invert"),
    ]),
    ("LVD", "kLvdDialog", "Level Detector Editor", [
        ("param", "Input", "kLvdInput"),
        ("param", "Threshold Value", "kLvdThreshold"),
        ("image", "Output", "kOutputBox", "invert"),
    ]),
    ("PUL", "kPulDialog", "Pulse Editor", [
        ("paramd", "Input", "kPulInput"),
        ("image", "Slope", "kPulSlopeBox", "edge"),
        ("image", "Shape", "kPulShapeBox", "pulse"),
        ("param", "Pulse width", "kPulPulseWidth"),
        ("hms", "kPulPulseWidth"),
    ]),
    ("SEL", "kSelDialog", "Select Analog Editor ", [
        ("param", "Input(A)", "kSelInputA"),
        ("param", "Input(B)", "kSelInputB"),
        ("input", "Selector Input", "kSelSelector", DIGITAL),
    ]),
    ("SELD", "kSeldDialog", "Select Digital Editor", [
        ("paramd", "Input(A)", "kSeldInputA"),
        ("paramd", "Input(B)", "kSeldInputB"),
        ("input", "Selector Input", "kSeldSelector", DIGITAL),
        ("image", "Output", "kOutputBox", "invert"),
    ]),
    ("TST", "kTstDialog", "Text Edit", [
        ("param", "Input", "kTstInput"),
        ("param", "Set Point", "kTstSetPoint"),
        ("param", "Deadband On", "kTstDeadbandOn"),
        ("param", "Deadband Off", "kTstDeadbandOff"),
        ("param", "Hysteresis", "kTstHysteresis"),
        ("hms", "kTstHysteresis"),
        ("toggle", "Action", "kAction", "on = direct", "off = reverse"),
        ("image", "Output", "kOutputBox", "invert"),
    ]),
    ("AND", "kAndDialog", "AND Editor", [
        ("paramd", "Input(A)", "kAndInputA"),
        ("paramd", "Input(B)", "kAndInputB"),
        ("image", "Output", "kOutputBox", "invert"),
    ]),
    ("OR", "kOrDialog", "OR Editor", [
        ("paramd", "Input(A)", "kOrInputA"),
        ("paramd", "Input(B)", "kOrInputB"),
        ("image", "Output", "kOutputBox", "invert"),
    ]),
    ("DLY", "kDlyDialog", "Delay Editor", [
        ("paramd", "Input", "kDlyInput"),
        ("param", "ON Delay", "kDlyOnDelay"),
        ("hms", "kDlyOnDelay"),
        ("param", "OFF delay", "kDlyOffDelay"),
        ("hms", "kDlyOffDelay"),
        ("image", "Output", "kOutputBox", "invert"),
    ]),
    ("DSP", "kDspDialog", "Display Control Block Editor", [
        ("input", "Input", "kDspSource", ANALOG),
    ]),
    ("SCAN", "kScanDialog", "SCAN Editor", [
        ("paramd", "Input", "kScanInput"),
        ("param", "Scan Rate (sec / dev)", "kScanScanRate"),
        ("param", "Scan Pause (sec)", "kScanScanPause"),
    ]),
    ("LCDADMIN", "kLcdAdminDialog", "Unlock Admin Display Block Editor", [
        ("paramd", "Input", "kLcdAdminInput"),
    ]),
    ("LCDBRIGHTNESS", "kLcdBrightnessDialog", "Display Brightness Block Editor", [
        ("param", "Brightness", "kLcdBrightnessBrightness"),
    ]),
    ("AI", "kAiDialog", "Analog Input Editor", [
        ("combo", "Input Type", "kInputType"),
        ("range", "kLowLabel", "kRangeLow", "kHighLabel", "kRangeHigh"),
        ("trackbar", "Filter", "kFilter", "kFilterText", "kFilterDyn", "kFilterList"),
    ]),
    ("AO", "kAoDialog", "Analog Output Editor", [
        ("input", "Input", "kAoSource", ANALOG),
        ("combo", "Output Type", "kOutputType"),
        ("range", "kLowLabel", "kOutputLow", "kHighLabel", "kOutputHigh"),
    ]),
    ("AV", "kAvDialog", "Analog Value Editor", [
        ("checkedit", "Initial Value", "kAvUseInitial", "kAvInitialValue"),
    ]),
    ("DV", "kDvDialog", "Digital Value Editor", [
        ("checkradios", "Initial Value", "kDvUseInitial", ("OFF", "kDvInitialOff"), ("ON", "kDvInitialOn")),
    ]),
    ("FX", "kFxDialog", "f(x) Editor", [
        ("edit", "Formula", "kFormula", 186, 3),
        ("check", "Non-Volatile", "kFormulaNonVolatile"),
    ]),
    ("PID", "kPidDialog", "Proportional-Integral-Derivative Editor", [
        ("param", "PV", "kPidPV"),
        ("param", "Set Point", "kPidSetPoint"),
        ("param", "Proportional (%/unit)", "kPidProportional"),
        ("param", "Integral (%/sec/unit)", "kPidIntegral"),
        ("param", "Derivative (%/unit/sec)", "kPidDerivative"),
        ("param", "Deadband Increasing", "kPidDeadbandUp"),
        ("param", "Deadband Decreasing", "kPidDeadbandDown"),
        ("toggle", "Action", "kAction", "on = direct", "off = reverse"),
        ("param", "Ramp Rate (%/sec)", "kPidRampRate"),
        ("paramd", "Enable Ramp Time", "kPidRampEnable"),
        ("editradios", "Ramp Time", "kPidRampTime", ("Min", "kPidRampMinutes"), ("Sec", "kPidRampSeconds")),
    ]),
    ("CTR", "kCtrDialog", "Counter Editor", [
        ("input", "Input", "kCtrCount", DIGITAL),
        ("image", "Input Edge", "kCtrCountEdgeBox", "edge"),
        ("input", "Reset", "kReset", DIGITAL),
        ("image", "Reset Edge", "kResetEdgeBox", "edge"),
        ("check", "Non-Volatile", "kCtrNonVolatile"),
    ]),
    ("SYS", "kSysDialog", "System Value Editor", [
        ("combo", "System Parameter", "kSysParameter"),
    ]),
    ("PIR", "kPirDialog", "PIR Editor", [
        ("edit", "(+) counts/sec", "kPirMovementRate", 90, 1),
        ("edit", "(-) counts/sec", "kPirStillRate", 90, 1),
    ]),
    ("TBL", "kTblDialog", "Table Editor", [
        ("input", "Input", "kTblInput", ANALOG),
        ("edit", "Table Points List", "kTblPoints", 186, 5),
    ]),
    ("SNP", "kSnpDialog", "Snapshot Editor", [
        ("input", "Input Trigger", "kSnpTrigger", DIGITAL),
        ("image", "Slope", "kSnpTriggerEdgeBox", "edge"),
        ("edit", "Point List", "kSnpPoints", 186, 5),
        ("edit", "Max Records", "kSnpMaxRecords", 60, 1),
    ]),
    ("TXT", "kTxtDialog", "Text Editor", [
        ("param", "Input", "kTxtInput"),
        ("edit", "Output Text Table", "kTxtTexts", 186, 5),
        ("combobutton", "Default List", "kTxtDefaultList", "Use Default", "kTxtUseDefault"),
    ]),
    ("FXD", "kFxdDialog", "f(x) Editor", [
        ("edit", "Formula", "kFormula", 186, 3),
        ("check", "Non-Volatile", "kFormulaNonVolatile"),
    ]),
    ("RTC", "kRtcDialog", "Real-Time Clock Editor", [
        ("combo", "RTC Parameter", "kRtcField"),
    ]),
    ("SCH", "kSchDialog", "Schedule Editor", [
        ("schedule",),
    ]),
    ("CI", "kCiDialog", "Pulse Count Input Editor", [
        ("edit", "Units per Pulse", "kCalibration", 60, 1),
        ("input", "Reset", "kReset", DIGITAL),
        ("image", "Reset Edge", "kResetEdgeBox", "edge"),
    ]),
    ("FI", "kFiDialog", "Frequency Input Editor", [
        ("edit", "Units per Hz", "kCalibration", 60, 1),
    ]),
    ("EM", "kEmDialog", "Email Editor", [
        ("edit", "To:", "kEmTo", 186, 1),
        ("edit", "Subject:", "kEmSubject", 186, 1),
        ("edit", "Message:", "kEmMessage", 186, 5),
        ("input", "Send Trigger", "kReset", DIGITAL),
        ("image", "Trigger Edge", "kResetEdgeBox", "edge"),
    ]),
    ("CLK", "kClkDialog", "Clock Editor", [
        ("clock",),
    ]),
    ("WV", "kWvDialog", "Weather Value Editor", [
        ("edit", "Location (City,Country):", "kLocation", 186, 1),
        ("combo", "Conditions Paremeter", "kQuantity"),
        ("weather", "kWvValue"),
    ]),
    ("WFV", "kWfvDialog", "Weather Forecast Value Editor", [
        ("edit", "Location (City,Country):", "kLocation", 186, 1),
        ("combo", "Conditions Paremeter", "kQuantity"),
        ("combo", "Day of the week:", "kPeriod"),
        ("weather", "kWfvValue"),
    ]),
    ("RAV", "kRavDialog", "Remote Analog Value Editor", [
        ("param", "Time-out", "kRavTimeOut"),
        ("hms", "kRavTimeOut"),
        ("param", "Default Value", "kRavDefault"),
        ("netparm", NETPARM),
    ]),
    ("RDV", "kRdvDialog", "Remote Digital Value Editor", [
        ("param", "Time-out", "kRdvTimeOut"),
        ("hms", "kRdvTimeOut"),
        ("paramd", "Default Value", "kRdvDefault"),
        ("netparm", dict(NETPARM, ip="kRdvIP", reg="kRdvRegister", devaddr="kRdvDevAddr", port="kRdvPort", mqtt=False,
                               local=0)),
    ]),
    ("WAV", "kWavDialog", "Write Analog Value Editor", [
        ("param", "Input", "kWavInput"),
        ("paramd", "Scan On", "kWavScanOn"),
        ("param", "Threshold", "kWavThreshold"),
        ("param", "Rate", "kWavRate"),
        ("hms", "kWavRate"),
        ("netparm", WRITE_NETPARM),
    ]),
    ("WDV", "kWdvDialog", "Write Digital Value Editor", [
        ("paramd", "Input", "kWdvInput"),
        ("paramd", "Scan On", "kWdvScanOn"),
        ("param", "Rate", "kWdvRate"),
        ("hms", "kWdvRate"),
        ("netparm", WRITE_NETPARM),
    ]),
    ("STA", "kStaDialog", "Staging Block Editor", [
        ("param", "Demand Input", "kStaDemand"),
        ("param", "Inter-Stage On Delay", "kStaOnDelay"),
        ("hms", "kStaOnDelay"),
        ("param", "Inter-Stage Off Delay", "kStaOffDelay"),
        ("hms", "kStaOffDelay"),
        ("param", "Max Stage Cycle", "kStaMaxStageCycle"),
        ("hms", "kStaMaxStageCycle"),
        ("param", "Deadband On", "kStaDeadbandOn"),
        ("param", "Deadband Off", "kStaDeadbandOff"),
        ("input", "Reset", "kReset", DIGITAL),
        ("image", "Reset Edge", "kResetEdgeBox", "edge"),
        ("stages",),
    ]),
]

# Stage s: Enable ON, OFF, list, Dyn, any kind; Relative Weight constant,
# list, Dyn, any kind, named kStage<s><column>. The enable box of stage s is
# 1086 + s, named kStage<s>Enable.
STAGE_COLUMNS = ("On", "Off", "List", "Dyn", "AnyKind", "Weight", "WeightList", "WeightDyn", "WeightAnyKind")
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

# The schedule's days: start time, start register, end time, end register,
# named k<day><column>.
DAYS = ["Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"]
SCHEDULE_COLUMNS = ("Start", "StartRegister", "End", "EndRegister")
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
    ("the read editors' network controls", [
        ("kNetFuncLabel", 1412),
        ("kNetFuncList", 1155),
        ("kNetCommLabel", 1062),
        ("kNetCommList", 1154),
        ("kNetDeviceList", 1152),
        ("kNetBlockList", 1153),
        ("kNetQuillonRs485", 1343),
        ("kNetModbusRs485", 1344),
        ("kNetQuillonTcp", 1347),
        ("kNetModbusTcp", 1348),
        ("kNetLocal", 13496),
        ("kNetRegister", 1063),
        ("kNetDevAddr", 1380),
        ("kNetIP", 1382),
        ("kNetPort", 1383),
        ("kNetIPLabel", 1061),
        ("kNetPortLabel", 1064),
        ("kNetDevAddrLabel", 1060),
        ("kNetBlockLabel", 1381),
        ("kRdvRegister", 1383),
        ("kRdvDevAddr", 1382),
        ("kRdvIP", 1384),
        ("kRdvPort", 1385),
    ]),
    ("the link boxes and the MQTT settings every network parameter has", [
        ("kNetMqtt", 13493),
        ("kNetDropScan", 1086),
        ("kNetCloud", 1087),
        ("kMqttBroker", 1294),
        ("kMqttPort", 1299),
        ("kMqttUser", 1295),
        ("kMqttPassword", 1296),
        ("kMqttTopic", 1297),
        ("kMqttItem", 1298),
        ("kMqttBrokerLabel", 1300),
        ("kMqttPortLabel", 1301),
        ("kMqttUserLabel", 1302),
        ("kMqttPasswordLabel", 1303),
        ("kMqttTopicLabel", 1304),
        ("kMqttItemLabel", 1305),
    ]),
    ("the image check boxes' pictures", [
        ("kRisingEdgePicture", 106),
        ("kFallingEdgePicture", 105),
        ("kOutputNormalPicture", 195),
        ("kOutputInvertPicture", 196),
        ("kContactOpenPicture", 208),
        ("kContactClosedPicture", 209),
        ("kPulsePositivePicture", 1446),
        ("kPulseNegativePicture", 1447),
        ("kActionReversePicture", 1448),
        ("kActionDirectPicture", 1449),
        ("kClockDaysPicture", 246),
    ]),
    ("the motion sensor's second read-only box (its kReadOnly2 is a sensitivity edit)", [
        ("kPirReadOnly2", 1215),
    ]),
    ("the editors' dialogs", [
        ("kDiDialog", 130),
        ("kDoDialog", 133),
        ("kPwmDialog", 148),
        ("kLvdDialog", 141),
        ("kPulDialog", 147),
        ("kSelDialog", 179),
        ("kSeldDialog", 181),
        ("kTstDialog", 180),
        ("kAndDialog", 182),
        ("kOrDialog", 183),
        ("kDlyDialog", 184),
        ("kDspDialog", 202),
        ("kScanDialog", 221),
        ("kLcdAdminDialog", 586),
        ("kLcdBrightnessDialog", 587),
        ("kAiDialog", 119),
        ("kAoDialog", 121),
        ("kAvDialog", 554),
        ("kDvDialog", 134),
        ("kFxDialog", 135),
        ("kPidDialog", 145),
        ("kCtrDialog", 129),
        ("kSysDialog", 157),
        ("kPirDialog", 175),
        ("kTblDialog", 185),
        ("kSnpDialog", 539),
        ("kTxtDialog", 220),
        ("kFxdDialog", 534),
        ("kRtcDialog", 538),
        ("kSchDialog", 569),
        ("kCiDialog", 572),
        ("kFiDialog", 573),
        ("kEmDialog", 576),
        ("kClkDialog", 123),
        ("kWvDialog", 217),
        ("kWfvDialog", 218),
        ("kRavDialog", 149),
        ("kRdvDialog", 150),
        ("kWavDialog", 574),
        ("kWdvDialog", 575),
        ("kStaDialog", 598),
    ]),
    ("the action toggle, the output and reset edge boxes and the reset input several editors share", [
        ("kOutputBox", 1226),
        ("kActionBox", 1116),
        ("kActionList", 1143),
        ("kActionDyn", 1142),
        ("kActionAnyKind", 1401),
        ("kActionOnLabel", 1435),
        ("kActionOffLabel", 1436),
        ("kResetList", 1157),
        ("kResetAnyKind", 1390),
        ("kResetEdgeBox", 1158),
    ]),
    ("the digital input editor's rows", [
        ("kDiNormallyOpenBox", 1466),
    ]),
    ("the digital output editor's rows", [
        ("kDoSourceList", 1053),
        ("kDoSourceAnyKind", 1388),
    ]),
    ("the pulse-width modulation editor's rows", [
        ("kPwmInput", 1150),
        ("kPwmInputList", 1148),
        ("kPwmInputDyn", 1149),
        ("kPwmInputAnyKind", 1370),
        ("kPwmCycleTime", 1145),
        ("kPwmCycleTimeList", 1146),
        ("kPwmCycleTimeDyn", 1147),
        ("kPwmCycleTimeAnyKind", 1371),
        ("kPwmCycleTimeHours", 1343),
        ("kPwmCycleTimeMinutes", 1344),
        ("kPwmCycleTimeSeconds", 1427),
    ]),
    ("the level detector editor's rows", [
        ("kLvdInput", 1097),
        ("kLvdInputList", 1093),
        ("kLvdInputDyn", 1094),
        ("kLvdInputAnyKind", 1391),
        ("kLvdThreshold", 1098),
        ("kLvdThresholdList", 1095),
        ("kLvdThresholdDyn", 1096),
        ("kLvdThresholdAnyKind", 1392),
    ]),
    ("the pulse editor's rows", [
        ("kPulInputOn", 1290),
        ("kPulInputOff", 1289),
        ("kPulInputList", 1142),
        ("kPulInputDyn", 1288),
        ("kPulInputAnyKind", 1368),
        ("kPulSlopeBox", 1466),
        ("kPulShapeBox", 1114),
        ("kPulPulseWidth", 1143),
        ("kPulPulseWidthList", 1140),
        ("kPulPulseWidthDyn", 1141),
        ("kPulPulseWidthAnyKind", 1369),
        ("kPulPulseWidthHours", 1343),
        ("kPulPulseWidthMinutes", 1344),
        ("kPulPulseWidthSeconds", 1427),
    ]),
    ("the analog select editor's rows", [
        ("kSelInputA", 1221),
        ("kSelInputAList", 1217),
        ("kSelInputADyn", 1218),
        ("kSelInputAAnyKind", 1372),
        ("kSelInputB", 1224),
        ("kSelInputBList", 1223),
        ("kSelInputBDyn", 1222),
        ("kSelInputBAnyKind", 1373),
        ("kSelSelectorList", 1164),
        ("kSelSelectorAnyKind", 1374),
    ]),
    ("the digital select editor's rows", [
        ("kSeldInputAOn", 1246),
        ("kSeldInputAOff", 1247),
        ("kSeldInputAList", 1221),
        ("kSeldInputADyn", 1218),
        ("kSeldInputAAnyKind", 1375),
        ("kSeldInputBOn", 1076),
        ("kSeldInputBOff", 1465),
        ("kSeldInputBList", 1224),
        ("kSeldInputBDyn", 1222),
        ("kSeldInputBAnyKind", 1376),
        ("kSeldSelectorList", 1164),
        ("kSeldSelectorAnyKind", 1377),
    ]),
    ("the thermostat editor's rows", [
        ("kTstInput", 1133),
        ("kTstInputList", 1127),
        ("kTstInputDyn", 1128),
        ("kTstInputAnyKind", 1378),
        ("kTstSetPoint", 1134),
        ("kTstSetPointList", 1129),
        ("kTstSetPointDyn", 1130),
        ("kTstSetPointAnyKind", 1379),
        ("kTstDeadbandOn", 1118),
        ("kTstDeadbandOnList", 1120),
        ("kTstDeadbandOnDyn", 1121),
        ("kTstDeadbandOnAnyKind", 1380),
        ("kTstDeadbandOff", 1126),
        ("kTstDeadbandOffList", 1125),
        ("kTstDeadbandOffDyn", 1124),
        ("kTstDeadbandOffAnyKind", 1382),
        ("kTstHysteresis", 1119),
        ("kTstHysteresisList", 1123),
        ("kTstHysteresisDyn", 1122),
        ("kTstHysteresisAnyKind", 1381),
        ("kTstHysteresisHours", 1343),
        ("kTstHysteresisMinutes", 1344),
        ("kTstHysteresisSeconds", 1427),
    ]),
    ("the AND gate editor's rows", [
        ("kAndInputAOn", 1246),
        ("kAndInputAOff", 1247),
        ("kAndInputAList", 1221),
        ("kAndInputADyn", 1218),
        ("kAndInputAAnyKind", 1382),
        ("kAndInputBOn", 1076),
        ("kAndInputBOff", 1465),
        ("kAndInputBList", 1224),
        ("kAndInputBDyn", 1222),
        ("kAndInputBAnyKind", 1383),
    ]),
    ("the OR gate editor's rows", [
        ("kOrInputAOn", 1078),
        ("kOrInputAOff", 1317),
        ("kOrInputAList", 1221),
        ("kOrInputADyn", 1223),
        ("kOrInputAAnyKind", 1384),
        ("kOrInputBOn", 1320),
        ("kOrInputBOff", 1300),
        ("kOrInputBList", 1224),
        ("kOrInputBDyn", 1296),
        ("kOrInputBAnyKind", 1385),
    ]),
    ("the delay editor's rows", [
        ("kDlyInputOn", 1293),
        ("kDlyInputOff", 1292),
        ("kDlyInputList", 1221),
        ("kDlyInputDyn", 1291),
        ("kDlyInputAnyKind", 1401),
        ("kDlyOnDelay", 1120),
        ("kDlyOnDelayList", 1125),
        ("kDlyOnDelayDyn", 1124),
        ("kDlyOnDelayAnyKind", 1403),
        ("kDlyOnDelayHours", 1343),
        ("kDlyOnDelayMinutes", 1344),
        ("kDlyOnDelaySeconds", 1427),
        ("kDlyOffDelay", 1228),
        ("kDlyOffDelayList", 1229),
        ("kDlyOffDelayDyn", 1227),
        ("kDlyOffDelayAnyKind", 1402),
        ("kDlyOffDelayHours", 1345),
        ("kDlyOffDelayMinutes", 1346),
        ("kDlyOffDelaySeconds", 1428),
    ]),
    ("the display control editor's rows", [
        ("kDspSourceList", 1241),
        ("kDspSourceAnyKind", 1384),
    ]),
    ("the scan editor's rows", [
        ("kScanInputOn", 1378),
        ("kScanInputOff", 1379),
        ("kScanInputList", 1377),
        ("kScanInputDyn", 1374),
        ("kScanInputAnyKind", 1376),
        ("kScanScanRate", 1399),
        ("kScanScanRateList", 1381),
        ("kScanScanRateDyn", 1375),
        ("kScanScanRateAnyKind", 1380),
        ("kScanScanPause", 1400),
        ("kScanScanPauseList", 1384),
        ("kScanScanPauseDyn", 1382),
        ("kScanScanPauseAnyKind", 1383),
    ]),
    ("the display unlock editor's rows", [
        ("kLcdAdminInputOn", 1246),
        ("kLcdAdminInputOff", 1247),
        ("kLcdAdminInputList", 1221),
        ("kLcdAdminInputDyn", 1218),
        ("kLcdAdminInputAnyKind", 1375),
    ]),
    ("the display brightness editor's rows", [
        ("kLcdBrightnessBrightness", 1221),
        ("kLcdBrightnessBrightnessList", 1217),
        ("kLcdBrightnessBrightnessDyn", 1218),
        ("kLcdBrightnessBrightnessAnyKind", 1372),
    ]),
    ("the analog output editor's rows", [
        ("kAoSourceList", 1009),
        ("kAoSourceAnyKind", 1387),
    ]),
    ("the analog value editor's rows", [
        ("kAvUseInitial", 1015),
        ("kAvInitialValue", 1016),
    ]),
    ("the digital value editor's rows", [
        ("kDvUseInitial", 1061),
        ("kDvInitialOff", 1074),
        ("kDvInitialOn", 1075),
    ]),
    ("the formula editors' rows (the analog and the digital one)", [
        ("kFormula", 1068),
        ("kFormulaNonVolatile", 1085),
    ]),
    ("the PID loop editor's rows", [
        ("kPidPV", 1133),
        ("kPidPVList", 1127),
        ("kPidPVDyn", 1128),
        ("kPidPVAnyKind", 1393),
        ("kPidSetPoint", 1134),
        ("kPidSetPointList", 1129),
        ("kPidSetPointDyn", 1130),
        ("kPidSetPointAnyKind", 1394),
        ("kPidProportional", 1132),
        ("kPidProportionalList", 1125),
        ("kPidProportionalDyn", 1126),
        ("kPidProportionalAnyKind", 1395),
        ("kPidIntegral", 1131),
        ("kPidIntegralList", 1123),
        ("kPidIntegralDyn", 1124),
        ("kPidIntegralAnyKind", 1396),
        ("kPidDerivative", 1117),
        ("kPidDerivativeList", 1119),
        ("kPidDerivativeDyn", 1122),
        ("kPidDerivativeAnyKind", 1397),
        ("kPidDeadbandUp", 1118),
        ("kPidDeadbandUpList", 1120),
        ("kPidDeadbandUpDyn", 1121),
        ("kPidDeadbandUpAnyKind", 1398),
        ("kPidDeadbandDown", 1141),
        ("kPidDeadbandDownList", 1140),
        ("kPidDeadbandDownDyn", 1139),
        ("kPidDeadbandDownAnyKind", 1434),
        ("kPidRampRate", 1137),
        ("kPidRampRateList", 1136),
        ("kPidRampRateDyn", 1135),
        ("kPidRampRateAnyKind", 1399),
        ("kPidRampEnableOn", 1266),
        ("kPidRampEnableOff", 1265),
        ("kPidRampEnableList", 1234),
        ("kPidRampEnableDyn", 1138),
        ("kPidRampEnableAnyKind", 1400),
        ("kPidRampTime", 1323),
        ("kPidRampMinutes", 1309),
        ("kPidRampSeconds", 1310),
    ]),
    ("the counter editor's rows", [
        ("kCtrCountList", 1076),
        ("kCtrCountAnyKind", 1389),
        ("kCtrCountEdgeBox", 1466),
        ("kCtrNonVolatile", 1087),
    ]),
    ("the system value editor's rows", [
        ("kSysParameter", 1085),
    ]),
    ("the motion sensor editor's rows", [
        ("kPirMovementRate", 1213),
        ("kPirStillRate", 1214),
    ]),
    ("the table editor's rows", [
        ("kTblInputList", 1231),
        ("kTblInputAnyKind", 1386),
        ("kTblPoints", 1230),
    ]),
    ("the snapshot editor's rows", [
        ("kSnpTriggerList", 1458),
        ("kSnpTriggerAnyKind", 1457),
        ("kSnpTriggerEdgeBox", 1456),
        ("kSnpPoints", 1459),
        ("kSnpMaxRecords", 1455),
    ]),
    ("the text editor's rows", [
        ("kTxtInput", 1063),
        ("kTxtInputList", 1368),
        ("kTxtInputDyn", 1369),
        ("kTxtInputAnyKind", 1385),
        ("kTxtTexts", 1371),
        ("kTxtDefaultList", 1026),
        ("kTxtUseDefault", 1012),
    ]),
    ("the real-time clock editor's rows", [
        ("kRtcField", 1452),
    ]),
    ("the pulse count and frequency inputs' calibration (units per pulse, units per Hz)", [
        ("kCalibration", 1063),
    ]),
    ("the email editor's rows", [
        ("kEmTo", 1077),
        ("kEmSubject", 1065),
        ("kEmMessage", 1064),
    ]),
    ("the weather value editor's rows", [
        ("kWvValue", 1449),
    ]),
    ("the weather forecast editor's rows", [
        ("kWfvValue", 1450),
    ]),
    ("the remote analog value editor's rows", [
        ("kRavTimeOut", 1352),
        ("kRavTimeOutList", 1356),
        ("kRavTimeOutDyn", 1353),
        ("kRavTimeOutHours", 1345),
        ("kRavTimeOutMinutes", 1346),
        ("kRavTimeOutSeconds", 1428),
        ("kRavDefault", 1351),
        ("kRavDefaultList", 1222),
        ("kRavDefaultDyn", 1354),
    ]),
    ("the remote digital value editor's rows", [
        ("kRdvTimeOut", 1352),
        ("kRdvTimeOutList", 1356),
        ("kRdvTimeOutDyn", 1357),
        ("kRdvTimeOutHours", 1345),
        ("kRdvTimeOutMinutes", 1346),
        ("kRdvTimeOutSeconds", 1428),
        ("kRdvDefaultOn", 1359),
        ("kRdvDefaultOff", 1360),
        ("kRdvDefaultList", 1222),
        ("kRdvDefaultDyn", 1358),
    ]),
    ("the write analog value editor's rows", [
        ("kWavInput", 1067),
        ("kWavInputList", 1069),
        ("kWavInputDyn", 1064),
        ("kWavInputAnyKind", 1075),
        ("kWavScanOnOn", 1073),
        ("kWavScanOnOff", 1072),
        ("kWavScanOnList", 1071),
        ("kWavScanOnDyn", 1066),
        ("kWavScanOnAnyKind", 1074),
        ("kWavThreshold", 1068),
        ("kWavThresholdList", 1070),
        ("kWavThresholdDyn", 1065),
        ("kWavRate", 1355),
        ("kWavRateList", 1223),
        ("kWavRateDyn", 1357),
        ("kWavRateHours", 1345),
        ("kWavRateMinutes", 1346),
        ("kWavRateSeconds", 1427),
    ]),
    ("the write digital value editor's rows", [
        ("kWdvInputOn", 1478),
        ("kWdvInputOff", 1477),
        ("kWdvInputList", 1069),
        ("kWdvInputDyn", 1064),
        ("kWdvInputAnyKind", 1075),
        ("kWdvScanOnOn", 1073),
        ("kWdvScanOnOff", 1072),
        ("kWdvScanOnList", 1071),
        ("kWdvScanOnDyn", 1066),
        ("kWdvScanOnAnyKind", 1074),
        ("kWdvRate", 1355),
        ("kWdvRateList", 1223),
        ("kWdvRateDyn", 1357),
        ("kWdvRateHours", 1345),
        ("kWdvRateMinutes", 1346),
        ("kWdvRateSeconds", 1427),
    ]),
    ("the staging editor's rows", [
        ("kStaDemand", 1169),
        ("kStaDemandList", 1168),
        ("kStaDemandDyn", 1172),
        ("kStaDemandAnyKind", 1173),
        ("kStaOnDelay", 1171),
        ("kStaOnDelayList", 1170),
        ("kStaOnDelayDyn", 1174),
        ("kStaOnDelayAnyKind", 1175),
        ("kStaOnDelayHours", 1343),
        ("kStaOnDelayMinutes", 1344),
        ("kStaOnDelaySeconds", 1427),
        ("kStaOffDelay", 1186),
        ("kStaOffDelayList", 1184),
        ("kStaOffDelayDyn", 1185),
        ("kStaOffDelayAnyKind", 1187),
        ("kStaOffDelayHours", 1362),
        ("kStaOffDelayMinutes", 1363),
        ("kStaOffDelaySeconds", 1436),
        ("kStaMaxStageCycle", 1178),
        ("kStaMaxStageCycleList", 1176),
        ("kStaMaxStageCycleDyn", 1177),
        ("kStaMaxStageCycleAnyKind", 1179),
        ("kStaMaxStageCycleHours", 1360),
        ("kStaMaxStageCycleMinutes", 1361),
        ("kStaMaxStageCycleSeconds", 1435),
        ("kStaDeadbandOn", 1183),
        ("kStaDeadbandOnList", 1182),
        ("kStaDeadbandOnDyn", 1181),
        ("kStaDeadbandOnAnyKind", 1180),
        ("kStaDeadbandOff", 1193),
        ("kStaDeadbandOffList", 1192),
        ("kStaDeadbandOffDyn", 1191),
        ("kStaDeadbandOffAnyKind", 1194),
    ]),

    ("the staging block's stages", [(f"kStage{s}{column}", value)
                                    for s, row in enumerate(STAGES, 1) for column, value in zip(STAGE_COLUMNS, row)]
     + [(f"kStage{s}Enable", 1086 + s) for s in range(1, len(STAGES) + 1)]),
    ("the schedule's days", [(f"k{day}{column}", value)
                             for day, row in zip(DAYS, SCHEDULE) for column, value in zip(SCHEDULE_COLUMNS, row)]),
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
    # The scale's fields hold "-100.000000" whole; the units are short.
    add("    EDITTEXT        kUnits, 30, 80, 30, 12, ES_AUTOHSCROLL")
    add('    LTEXT           "Min", IDC_STATIC, 63, 82, 16, 8')
    add("    EDITTEXT        kScaleMin, 80, 80, 50, 12, ES_AUTOHSCROLL")
    add('    LTEXT           "Max", IDC_STATIC, 133, 82, 16, 8')
    add("    EDITTEXT        kScaleMax, 150, 80, 50, 12, ES_AUTOHSCROLL")
    add('    LTEXT           "Format", IDC_STATIC, 203, 82, 26, 8')
    add("    " + COMBO.format(id="kDecimals", x=232, y=80, w=61))
    return 100


def anykind(lines, any_id, x, y):
    if any_id:
        lines.append("    " + IMAGEBOX.format(id=any_id, x=x, y=y - 2, w=ANYKIND[0], h=ANYKIND[1]))


def named(name):
    """The name if NAMES has it, else 0: a row without an any-kind box."""
    return name if any(name == n for _, names in NAMES for n, _ in names) else 0


def row(lines, r, y):
    add = lines.append
    kind = r[0]
    if kind == "param":
        _, label, name = r
        const, lst, dyn, any_id = name, f"{name}List", f"{name}Dyn", named(f"{name}AnyKind")
        add(f'    LTEXT           "{label}", IDC_STATIC, 7, {y + 2}, 90, 8')
        add(f"    EDITTEXT        {const}, 100, {y}, 90, 12, ES_AUTOHSCROLL")
        add("    " + COMBO.format(id=lst, x=100, y=y, w=90))
        add(f'    AUTOCHECKBOX    "Dyn", {dyn}, 196, {y + 1}, 30, 10')
        anykind(lines, any_id, 230, y)
        return ROW
    if kind == "paramd":
        _, label, name = r
        on, off, lst, dyn, any_id = f"{name}On", f"{name}Off", f"{name}List", f"{name}Dyn", named(f"{name}AnyKind")
        add(f'    LTEXT           "{label}", IDC_STATIC, 7, {y + 2}, 90, 8')
        add(f'    AUTORADIOBUTTON "ON", {on}, 100, {y + 1}, 40, 10, WS_GROUP')
        add(f'    AUTORADIOBUTTON "OFF", {off}, 145, {y + 1}, 40, 10')
        add("    " + COMBO.format(id=lst, x=100, y=y, w=90))
        add(f'    AUTOCHECKBOX    "Dyn", {dyn}, 196, {y + 1}, 30, 10, WS_GROUP')
        anykind(lines, any_id, 230, y)
        return ROW
    if kind == "toggle":
        _, label, name, on_text, off_text = r
        check, lst, dyn, any_id = f"{name}Box", f"{name}List", f"{name}Dyn", f"{name}AnyKind"
        on_label, off_label = f"{name}OnLabel", f"{name}OffLabel"
        add(f'    LTEXT           "{label}", IDC_STATIC, 7, {y + 2}, 90, 8')
        add(f'    AUTOCHECKBOX    "Direct", {check}, 100, {y + 1}, 90, 10')
        add("    " + COMBO.format(id=lst, x=100, y=y, w=90))
        add(f'    AUTOCHECKBOX    "Dyn", {dyn}, 196, {y + 1}, 30, 10')
        anykind(lines, any_id, 230, y)
        add(f'    LTEXT           "{on_text}", {on_label}, 100, {y + 15}, 60, 8')
        add(f'    LTEXT           "{off_text}", {off_label}, 165, {y + 15}, 60, 8')
        return ROW + 10
    if kind == "input":
        _, label, name, _kind = r
        add(f'    LTEXT           "{label}", IDC_STATIC, 7, {y + 2}, 90, 8')
        add("    " + COMBO.format(id=f"{name}List", x=100, y=y, w=90))
        anykind(lines, f"{name}AnyKind", 230, y)
        return ROW
    if kind == "hms":
        _, name = r
        add(f'    AUTORADIOBUTTON "Hr", {name}Hours, 100, {y}, 28, 10, WS_GROUP')
        add(f'    AUTORADIOBUTTON "Min", {name}Minutes, 130, {y}, 28, 10')
        add(f'    AUTORADIOBUTTON "Sec", {name}Seconds, 160, {y}, 28, 10')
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
        for day in DAYS:
            start, start_reg, end, end_reg = (f"k{day}{column}" for column in SCHEDULE_COLUMNS)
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
            add(f'    AUTORADIOBUTTON "Mqtt", kNetMqtt, 10, {y}, 62, 10')
        if n["local"]:
            add(f'    AUTORADIOBUTTON "Local Block", {n["local"]}, 76, {y}, 62, 10')
        add(f'    AUTOCHECKBOX    "Drop Scan on Error", kNetDropScan, 142, {y}, 80, 10')
        add(f'    AUTOCHECKBOX    "Cloud Connect", kNetCloud, 226, {y}, 64, 10')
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
            add(f'    LTEXT           "Broker", kMqttBrokerLabel, 10, {y + 2}, 38, 8')
            add(f'    EDITTEXT        kMqttBroker, 50, {y}, 150, 12, ES_AUTOHSCROLL')
            add(f'    LTEXT           "Port", kMqttPortLabel, 206, {y + 2}, 18, 8')
            add(f'    EDITTEXT        kMqttPort, 226, {y}, 40, 12, ES_AUTOHSCROLL')
            y += 15
            add(f'    LTEXT           "User Name", kMqttUserLabel, 10, {y + 2}, 38, 8')
            add(f'    EDITTEXT        kMqttUser, 50, {y}, 90, 12, ES_AUTOHSCROLL')
            add(f'    LTEXT           "Password", kMqttPasswordLabel, 146, {y + 2}, 36, 8')
            add(f'    EDITTEXT        kMqttPassword, 184, {y}, 82, 12, ES_AUTOHSCROLL | ES_PASSWORD')
            y += 15
            add(f'    LTEXT           "Topic", kMqttTopicLabel, 10, {y + 2}, 38, 8')
            add(f'    EDITTEXT        kMqttTopic, 50, {y}, 216, 12, ES_AUTOHSCROLL')
            y += 15
            add(f'    AUTOCHECKBOX    "JSON Item", kJsonCheck, 10, {y + 1}, 50, 10')
            add(f'    LTEXT           "Item Name", kMqttItemLabel, 62, {y + 2}, 40, 8')
            add(f'    EDITTEXT        kMqttItem, 104, {y}, 162, 12, ES_AUTOHSCROLL')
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
        for s in range(1, len(STAGES) + 1):
            on, off, lst, dyn, any_e, const, wlst, wdyn, any_w = (f"kStage{s}{column}" for column in STAGE_COLUMNS)
            add(f'    AUTOCHECKBOX    "{s}", kStage{s}Enable, {x}, {y + 1}, 24, 10')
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
    y = common(body, "kPirReadOnly2" if type_name == "PIR" else "kReadOnly2")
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
    ("kRisingEdgePicture", "edge_rising"),
    ("kFallingEdgePicture", "edge_falling"),
    ("kOutputNormalPicture", "output_normal"),
    ("kOutputInvertPicture", "output_invert"),
    ("kContactOpenPicture", "contact_no"),
    ("kContactClosedPicture", "contact_nc"),
    ("kPulsePositivePicture", "pulse_positive"),
    ("kPulseNegativePicture", "pulse_negative"),
    ("kActionReversePicture", "action_reverse"),
    ("kActionDirectPicture", "action_direct"),
    ("kClockDaysPicture", "clock_days"),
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
        parts.append(f'{image_id} BITMAP "blockeditors/{name}.png"')
    with open(out, "w") as f:
        f.write("\n".join(parts) + "\n")


if __name__ == "__main__":
    main()
