// The block editor manager and the editor table: for each block type its
// dialog, the item definitions of its controls and its helpers in order.
#include "progeditor/BlkEditor.h"

#include "blocks/AIFncBlkDef.h"
#include "blocks/AOFncBlkDef.h"
#include "blocks/CIFncBlkDef.h"
#include "blocks/CTRFncBlkDef.h"
#include "blocks/DIFncBlkDef.h"
#include "blocks/EMFncBlkDef.h"
#include "blocks/PIDFncBlkDef.h"
#include "blocks/SNPFncBlkDef.h"
#include "blocks/TBLFncBlkDef.h"
#include "blocks/DLYFncBlkDef.h"
#include "blocks/DOFncBlkDef.h"
#include "blocks/DSPFncBlkDef.h"
#include "blocks/FncBlkDef.h"
#include "blocks/GateFncBlkDef.h"
#include "blocks/LCDADMINFncBlkDef.h"
#include "blocks/LCDBRIGHTNESSFncBlkDef.h"
#include "blocks/LVDFncBlkDef.h"
#include "blocks/PULFncBlkDef.h"
#include "blocks/RVFncBlkDef.h"
#include "blocks/WRVFncBlkDef.h"
#include "blocks/PWMFncBlkDef.h"
#include "blocks/SCANFncBlkDef.h"
#include "blocks/SELDFncBlkDef.h"
#include "blocks/SELFncBlkDef.h"
#include "blocks/STAFncBlkDef.h"
#include "blocks/TSTFncBlkDef.h"
#include "blocks/ValueFormat.h"
#include "progeditor/RemoteEditorHelpers.h"
#include "progeditor/TypeEditorHelpers.h"
#include "progeditor/WeatherEditorHelpers.h"
#include "project/DeviceDef.h"
#include "project/DeviceModels.h"
// The editors' control and picture ids (namespace blockeditor), named in the script.
#include "resources/quillon/blockeditors_ids.h"

#include <array>
#include <functional>
#include <list>
#include <map>
#include <utility>

namespace {

using namespace blockeditor;

// ---- item definitions ----

// The any-kind boxes: the first picture while only the helper's own kind is
// listed, the split square while every kind is.
const ButtonItemDef &Analog(int32_t id) { return *new ButtonItemDef(id, kAnalogOnly, kAnyKindImage); }
const ButtonItemDef &Digital(int32_t id) { return *new ButtonItemDef(id, kDigitalOnly, kAnyKindImage); }

const ButtonItemDef kInvert(1226, 195, 196);
const ButtonItemDef kContact(1466, 208, 209);
const ButtonItemDef kSlope(1466, 106, 105);
const ButtonItemDef kResetEdge(1158, 106, 105);
const ButtonItemDef kShape(1114, 1446, 1447);
const ButtonItemDef kAction(1116, 1448, 1449);
const ComboItemDef kFormatList(1080, ValueFormat::PictureList());

using Defs = std::vector<const ItemDef *>;

/// A null-terminated table that lives as long as the program.
const ItemDef *const *Table(Defs defs) {
  // Never destroyed: the forms may read a table until the program ends.
  static auto *tables = new std::list<Defs>;
  defs.push_back(&kFormatList);
  defs.push_back(nullptr);
  return tables->emplace_back(std::move(defs)).data();
}

// ---- helpers that only hold their block ----

/// Holds the block for the type's own fields, which the dialog does not show.
class HoldingEditorHlp : public EditorHelper {
public:
  void Attach(FncBlkDef &block) override {
    block_ = &block;
    Show();
  }

protected:
  FncBlkDef *block_ = nullptr;
};

class LVDFncBlkEditorHlp : public HoldingEditorHlp {};
class SCANFncBlkEditorHlp : public HoldingEditorHlp {};

// ---- the table ----

using Helpers = std::vector<std::unique_ptr<EditorHelper>>;

struct EditorEntry {
  int32_t dialog = 0;
  const ItemDef *const *defs = nullptr;
  std::function<Helpers()> helpers;
};

template <typename... H> Helpers List(H *...helpers) {
  Helpers list;
  (list.emplace_back(helpers), ...);
  return list;
}

auto *Common() { return new FncBlkEditorHlp; }

template <auto Member> auto *Param(int32_t c, int32_t l, int32_t d, int32_t a) {
  return new ParameterEditorHlp(c, l, d, a, FieldOf<Member, BlkInput>());
}
template <auto Member> auto *ParamD(int32_t on, int32_t off, int32_t l, int32_t d, int32_t a) {
  return new ParameterEditorHlpD(on, off, l, d, a, FieldOf<Member, BlkInput>());
}
template <auto Member> auto *Toggle(int32_t c) { return new ToggleEditorHlp(c, FieldOf<Member>()); }
template <auto Member> auto *Units(int32_t h, int32_t m, int32_t s) {
  return new HMSEditorHlp(h, m, s, FieldOf<Member>());
}
template <auto Member> auto *Input(int32_t l, int32_t mask, int32_t a) {
  return new InputEditorHlp(l, mask, a, FieldOf<Member>());
}

/// A stage's enable or weight parameter, or its enable byte.
BlockField<BlkInput> StageInput(std::array<BlkInput, STAFncBlkDef::kStageCount> STAFncBlkDef::*list, int stage) {
  return [list, stage](FncBlkDef &block) -> BlkInput * {
    auto *sta = dynamic_cast<STAFncBlkDef *>(&block);
    return sta ? &(sta->*list)[static_cast<size_t>(stage)] : nullptr;
  };
}
BlockField<uint8_t> StageEnable(int stage) {
  return [stage](FncBlkDef &block) -> uint8_t * {
    auto *sta = dynamic_cast<STAFncBlkDef *>(&block);
    return sta ? &sta->StageOption[static_cast<size_t>(stage)] : nullptr;
  };
}

struct StageIds {
  int32_t on, off, list, dyn, anyKind, weight, weightList, weightDyn, weightAnyKind;
};
constexpr StageIds kStages[STAFncBlkDef::kStageCount] = {
    {1294, 1295, 1222, 1296, 1402, 1063, 1223, 1299, 1404}, {1297, 1298, 1224, 1300, 1403, 1064, 1225, 1301, 1405},
    {1302, 1303, 1226, 1304, 1406, 1065, 1227, 1305, 1407}, {1306, 1307, 1228, 1308, 1408, 1066, 1229, 1309, 1409},
    {1310, 1311, 1230, 1312, 1410, 1067, 1231, 1313, 1411}, {1314, 1315, 1232, 1316, 1412, 1068, 1233, 1317, 1413},
    {1318, 1319, 1234, 1320, 1414, 1069, 1235, 1321, 1415}, {1322, 1323, 1236, 1324, 1416, 1070, 1237, 1325, 1417},
    {1326, 1327, 1238, 1328, 1418, 1071, 1239, 1329, 1419}, {1330, 1331, 1240, 1332, 1420, 1072, 1241, 1333, 1421},
    {1334, 1335, 1242, 1336, 1422, 1073, 1243, 1337, 1423}, {1338, 1339, 1244, 1340, 1424, 1074, 1245, 1341, 1425},
    {1342, 1345, 1246, 1346, 1426, 1075, 1247, 1347, 1428}, {1348, 13492, 1248, 1350, 1429, 1076, 1249, 1351, 1430},
    {1352, 1353, 1250, 1354, 1431, 1077, 1251, 1355, 1432}, {1356, 1357, 1252, 1358, 1433, 1078, 1253, 1359, 1434},
};
constexpr int32_t kStageEnableBase = 1086;

const ItemDef *const *StagingDefs() {
  Defs defs = {&Analog(1173), &Analog(1175), &Analog(1187), &Analog(1180), &Analog(1194),
               &Analog(1179), &kResetEdge,   &Digital(1390)};
  for (const StageIds &s : kStages) {
    defs.push_back(&Digital(s.anyKind));
    defs.push_back(&Analog(s.weightAnyKind));
  }
  return Table(std::move(defs));
}

Helpers StagingHelpers() {
  Helpers list = List(Common(), Param<&STAFncBlkDef::Demand>(1169, 1168, 1172, 1173),
                      Param<&STAFncBlkDef::OnDelay>(1171, 1170, 1174, 1175),
                      Units<&STAFncBlkDef::OnDelay>(1343, 1344, 1427));
  for (int s = 0; s < STAFncBlkDef::kStageCount; ++s) {
    const StageIds &ids = kStages[s];
    list.emplace_back(new ParameterEditorHlpD(ids.on, ids.off, ids.list, ids.dyn, ids.anyKind,
                                              StageInput(&STAFncBlkDef::StageEnable, s), kStageEnableBase + s + 1,
                                              StageEnable(s)));
    list.emplace_back(new ParameterEditorHlp(ids.weight, ids.weightList, ids.weightDyn, ids.weightAnyKind,
                                             StageInput(&STAFncBlkDef::StageWeight, s)));
  }
  list.emplace_back(Param<&STAFncBlkDef::DeadbandOn>(1183, 1182, 1181, 1180));
  list.emplace_back(Param<&STAFncBlkDef::MaxStageCycle>(1178, 1176, 1177, 1179));
  list.emplace_back(Units<&STAFncBlkDef::MaxStageCycle>(1360, 1361, 1435));
  list.emplace_back(Param<&STAFncBlkDef::OffDelay>(1186, 1184, 1185, 1187));
  list.emplace_back(Units<&STAFncBlkDef::OffDelay>(1362, 1363, 1436));
  list.emplace_back(Param<&STAFncBlkDef::DeadbandOff>(1193, 1192, 1191, 1194));
  list.emplace_back(Input<&STAFncBlkDef::Reset>(1157, kBlkDigital, 1390));
  list.emplace_back(Toggle<&STAFncBlkDef::ResetEdge>(1158));
  return list;
}

constexpr const char *kOutputTypeNames[] = {"0 - 10 Volts", "4 - 20 mA", nullptr};
constexpr const char *kRtcFieldNames[] = {"Year",   "Month",           "Day",
                                          "Hour",   "Minute",          "Second",
                                          "Day Of The Week", "Day's Elapse Minutes", "Day's Elapse Seconds",
                                          nullptr};

const char *const *InputTypeNames() {
  static const char *names[AIFncBlkDef::kInputKindCount + 1] = {};
  for (int32_t i = 0; i < AIFncBlkDef::kInputKindCount; ++i)
    names[i] = AIInputKindName(i);
  return names;
}

/// The network parameter's helper of a write block: the smaller one on the
/// ESP32 family.
EditorHelper *WriteNetParm(int32_t model, bool digital) {
  if (IsKelvarDeviceType(model))
    return new NetParmVEXOWAV_EditorHlp(FieldOf<&WRVFncBlkDef::Source>(), digital ? kBlkDigital : kBlkAnalog, 0);
  return new NetParmEditorHlp(WriteNetParmControls(digital), FieldOf<&WRVFncBlkDef::Source>());
}

EditorEntry EntryOf(int32_t type, int32_t model) {
  switch (type) {
  case kBlkRAV:
  case kBlkRDV: {
    static const auto analogDefs = Table({});
    static const auto digitalDefs = Table({});
    if (type == kBlkRAV)
      return {149, analogDefs, [] {
                return List(Common(), Param<&RVFncBlkDef::TimeOut>(1352, 1356, 1353, 0),
                            Param<&RVFncBlkDef::Default>(1351, 1222, 1354, 0),
                            new NetParmEditorHlp(ReadNetParmControls(false), FieldOf<&RVFncBlkDef::Source>()),
                            Units<&RVFncBlkDef::TimeOut>(1345, 1346, 1428));
              }};
    return {150, digitalDefs, [] {
              return List(Common(), Param<&RVFncBlkDef::TimeOut>(1352, 1356, 1357, 0),
                          ParamD<&RVFncBlkDef::Default>(1359, 1360, 1222, 1358, 0),
                          new NetParmEditorHlp(ReadNetParmControls(true), FieldOf<&RVFncBlkDef::Source>()),
                          Units<&RVFncBlkDef::TimeOut>(1345, 1346, 1428));
            }};
  }
  case kBlkWAV: {
    static const auto defs = Table({&Digital(1074), &Analog(1075)});
    return {574, defs, [model] {
              return List(Common(), Param<&WRVFncBlkDef::Input>(1067, 1069, 1064, 1075),
                          Param<&WRVFncBlkDef::Threshold>(1068, 1070, 1065, 0),
                          Param<&WRVFncBlkDef::Rate>(1355, 1223, 1357, 0),
                          ParamD<&WRVFncBlkDef::ScanOn>(1073, 1072, 1071, 1066, 1074), WriteNetParm(model, false),
                          Units<&WRVFncBlkDef::Rate>(1345, 1346, 1427));
            }};
  }
  case kBlkWDV: {
    static const auto defs = Table({&Digital(1074), &Digital(1075)});
    return {575, defs, [model] {
              return List(Common(), ParamD<&WRVFncBlkDef::Input>(1478, 1477, 1069, 1064, 1075),
                          Param<&WRVFncBlkDef::Rate>(1355, 1223, 1357, 0),
                          ParamD<&WRVFncBlkDef::ScanOn>(1073, 1072, 1071, 1066, 1074), WriteNetParm(model, true),
                          Units<&WRVFncBlkDef::Rate>(1345, 1346, 1427));
            }};
  }
  case kBlkAI: {
    static const ComboItemDef types(1006, InputTypeNames());
    static const SliderItemDef filter(1181, 0, 0, 40, 1);
    static const auto defs = Table({&types, &filter});
    return {119, defs, [] { return List(Common(), new AIFncBlkEditorHlp); }};
  }
  case kBlkAO: {
    static const ComboItemDef types(1451, kOutputTypeNames);
    static const auto defs = Table({&types, &Analog(1387)});
    return {121, defs, [] {
              return List(Common(), Input<&AOFncBlkDef::Source>(1009, kBlkAnalog, 1387), new AOFncBlkEditorHlp);
            }};
  }
  case kBlkAV: {
    static const auto defs = Table({});
    return {554, defs, [] { return List(Common(), new AVFncBlkEditorHlp); }};
  }
  case kBlkDV: {
    static const auto defs = Table({});
    return {134, defs, [] { return List(Common(), new DVFncBlkEditorHlp); }};
  }
  case kBlkFX:
  case kBlkFXD: {
    static const auto defs = Table({});
    return {type == kBlkFX ? 135 : 534, defs, [] { return List(Common(), new FXFncBlkEditorHlp); }};
  }
  case kBlkPID: {
    static const auto defs = Table({&kAction, &Analog(1393), &Analog(1394), &Analog(1395), &Analog(1396), &Analog(1397),
                                    &Analog(1398), &Analog(1434), &Analog(1399), &Digital(1400), &Digital(1401)});
    return {145, defs, [] {
              return List(Common(), Param<&PIDFncBlkDef::PV>(1133, 1127, 1128, 1393),
                          Param<&PIDFncBlkDef::SetPoint>(1134, 1129, 1130, 1394),
                          Param<&PIDFncBlkDef::Proportional>(1132, 1125, 1126, 1395),
                          Param<&PIDFncBlkDef::Integral>(1131, 1123, 1124, 1396),
                          Param<&PIDFncBlkDef::Derivative>(1117, 1119, 1122, 1397),
                          Param<&PIDFncBlkDef::DeadbandUp>(1118, 1120, 1121, 1398),
                          Param<&PIDFncBlkDef::DeadbandDown>(1141, 1140, 1139, 1434),
                          new ToggleParameterEditorHlp(1116, 1143, 1142, 1401, 1435, 1436,
                                                       FieldOf<&PIDFncBlkDef::Action>()),
                          Param<&PIDFncBlkDef::RampRate>(1137, 1136, 1135, 1399),
                          ParamD<&PIDFncBlkDef::RampEnable>(1266, 1265, 1234, 1138, 1400), new PIDFncBlkEditorHlp);
            }};
  }
  case kBlkCTR: {
    static const ButtonItemDef countEdge(1466, 106, 105);
    static const auto defs = Table({&countEdge, &kResetEdge, &Digital(1389), &Digital(1390)});
    return {129, defs, [] {
              return List(Common(), Input<&CTRFncBlkDef::Count>(1076, kBlkDigital, 1389),
                          Toggle<&CTRFncBlkDef::CountEdge>(1466), Input<&CTRFncBlkDef::Reset>(1157, kBlkDigital, 1390),
                          Toggle<&CTRFncBlkDef::ResetEdge>(1158), new CTRFncBlkEditorHlp);
            }};
  }
  case kBlkSYS: {
    static const auto defs = Table({});
    return {157, defs, [] { return List(Common(), new SYSFncBlkEditorHlp); }};
  }
  case kBlkPIR: {
    static const auto defs = Table({});
    return {175, defs, [] { return List(new FncBlkEditorHlp(1215), new PIRFncBlkEditorHlp); }};
  }
  case kBlkTBL: {
    static const auto defs = Table({&Analog(1386)});
    return {185, defs, [] {
              return List(Common(), Input<&TBLFncBlkDef::Input>(1231, kBlkAnalog, 1386), new TBLFncBlkEditorHlp);
            }};
  }
  case kBlkSNP: {
    static const ButtonItemDef slope(1456, 106, 105);
    static const auto defs = Table({&slope, &Digital(1457)});
    return {539, defs, [] {
              return List(Common(), Toggle<&SNPFncBlkDef::TriggerEdge>(1456),
                          Input<&SNPFncBlkDef::Trigger>(1458, kBlkDigital, 1457), new SNPFncBlkEditorHlp);
            }};
  }
  case kBlkTXT: {
    static const auto defs = Table({&Analog(1385)});
    return {220, defs, [] {
              return List(Common(), Param<&TXTFncBlkDef::Input>(1063, 1368, 1369, 1385), new TXTFncBlkEditorHlp);
            }};
  }
  case kBlkRTC: {
    static const ComboItemDef fields(1452, kRtcFieldNames);
    static const auto defs = Table({&fields});
    return {538, defs, [] { return List(Common(), new RTCFncBlkEditorHlp); }};
  }
  case kBlkSCH: {
    static const auto defs = Table({});
    // The schedule's helper comes first: it handles the register itself.
    return {569, defs, [] { return List(new SCHFncBlkEditorHlp, Common()); }};
  }
  case kBlkCI: {
    static const auto defs = Table({&kResetEdge, &Digital(1390)});
    return {572, defs, [] {
              return List(Common(), new CIFncBlkEditorHlp, Input<&CIFncBlkDef::Reset>(1157, kBlkDigital, 1390),
                          Toggle<&CIFncBlkDef::ResetEdge>(1158));
            }};
  }
  case kBlkFI: {
    static const auto defs = Table({});
    return {573, defs, [] { return List(Common(), new FIFncBlkEditorHlp); }};
  }
  case kBlkCLK: {
    // Seven check buttons over the day names' strip, one tab per record.
    static const int32_t days[] = {2, 0, 0, -1, 2, 1, 1, -1, 2, 2, 2, -1, 2, 3, 3, -1,
                                   2, 4, 4, -1, 2, 5, 5, -1, 2, 6, 6, -1, 0};
    static const int32_t *const sets[] = {days, nullptr};
    static const ToolBarItemDef toolbar(1395, 246, 7, nullptr, sets);
    static const TabItemDef tabs(1394, "1\t2\t3\t4\t5\t6\t7", nullptr);
    static const auto defs = Table({&toolbar, &tabs});
    return {123, defs, [] { return List(Common(), new CLKFncBlkEditorHlp); }};
  }
  case kBlkWV: {
    static const ComboItemDef quantities(1348, kWeatherQuantities);
    static const auto defs = Table({&quantities});
    // The weather helper first: it sees the close commands before the
    // common helper and passes the common selections on.
    return {217, defs, [] { return List(new WVFncBlkEditorHlp, Common()); }};
  }
  case kBlkWFV: {
    static const ComboItemDef quantities(1348, kForecastQuantities);
    static const ComboItemDef periods(1026, kForecastPeriods);
    static const auto defs = Table({&quantities, &periods});
    return {218, defs, [] { return List(new WFVFncBlkEditorHlp, Common()); }};
  }
  case kBlkEM: {
    static const auto defs = Table({&kResetEdge, &Digital(1390)});
    return {576, defs, [] {
              return List(Common(), new EMFncBlkEditorHlp, Input<&EMFncBlkDef::Trigger>(1157, kBlkDigital, 1390),
                          Toggle<&EMFncBlkDef::TriggerEdge>(1158));
            }};
  }
  case kBlkDI: {
    static const auto defs = Table({&kContact});
    return {130, defs, [] { return List(Common(), Toggle<&DIFncBlkDef::NormallyOpen>(1466)); }};
  }
  case kBlkDO: {
    static const auto defs = Table({&Digital(1388)});
    return {133, defs, [] { return List(Common(), Input<&DOFncBlkDef::Source>(1053, kBlkDigital, 1388)); }};
  }
  case kBlkPWM: {
    static const auto defs = Table({&kInvert, &Analog(1370), &Analog(1371)});
    return {148, defs, [] {
              return List(Common(), Param<&PWMFncBlkDef::Input>(1150, 1148, 1149, 1370),
                          Param<&PWMFncBlkDef::CycleTime>(1145, 1146, 1147, 1371),
                          Toggle<&PWMFncBlkDef::OutputEdge>(1226), Units<&PWMFncBlkDef::CycleTime>(1343, 1344, 1427));
            }};
  }
  case kBlkLVD: {
    static const auto defs = Table({&kInvert, &Analog(1391), &Analog(1392)});
    return {141, defs, [] {
              return List(Common(), Param<&LVDFncBlkDef::Input>(1097, 1093, 1094, 1391),
                          Param<&LVDFncBlkDef::Threshold>(1098, 1095, 1096, 1392),
                          Toggle<&LVDFncBlkDef::OutputEdge>(1226), new LVDFncBlkEditorHlp);
            }};
  }
  case kBlkPUL: {
    static const auto defs = Table({&kSlope, &kShape, &Digital(1368), &Analog(1369)});
    return {147, defs, [] {
              return List(Common(), ParamD<&PULFncBlkDef::Input>(1290, 1289, 1142, 1288, 1368),
                          Toggle<&PULFncBlkDef::Slope>(1466), Toggle<&PULFncBlkDef::Shape>(1114),
                          Param<&PULFncBlkDef::PulseWidth>(1143, 1140, 1141, 1369),
                          Units<&PULFncBlkDef::PulseWidth>(1343, 1344, 1427));
            }};
  }
  case kBlkSEL: {
    static const auto defs = Table({&Analog(1372), &Analog(1373), &Digital(1374)});
    return {179, defs, [] {
              return List(Common(), Param<&SELFncBlkDef::InputA>(1221, 1217, 1218, 1372),
                          Param<&SELFncBlkDef::InputB>(1224, 1223, 1222, 1373),
                          Input<&SELFncBlkDef::Selector>(1164, kBlkDigital, 1374));
            }};
  }
  case kBlkSELD: {
    static const auto defs = Table({&kInvert, &Digital(1375), &Digital(1376), &Digital(1377)});
    return {181, defs, [] {
              return List(Common(), ParamD<&SELDFncBlkDef::InputA>(1246, 1247, 1221, 1218, 1375),
                          ParamD<&SELDFncBlkDef::InputB>(1076, 1465, 1224, 1222, 1376),
                          Input<&SELDFncBlkDef::Selector>(1164, kBlkDigital, 1377),
                          Toggle<&SELDFncBlkDef::OutputEdge>(1226));
            }};
  }
  case kBlkTST: {
    static const auto defs = Table({&kInvert, &kAction, &Analog(1378), &Analog(1379), &Analog(1380), &Analog(1382),
                                    &Analog(1381), &Digital(1401)});
    return {180, defs, [] {
              return List(Common(), Param<&TSTFncBlkDef::Input>(1133, 1127, 1128, 1378),
                          Param<&TSTFncBlkDef::SetPoint>(1134, 1129, 1130, 1379),
                          Param<&TSTFncBlkDef::DeadbandOn>(1118, 1120, 1121, 1380),
                          Param<&TSTFncBlkDef::DeadbandOff>(1126, 1125, 1124, 1382),
                          Param<&TSTFncBlkDef::Hysteresis>(1119, 1123, 1122, 1381),
                          new ToggleParameterEditorHlp(1116, 1143, 1142, 1401, 1435, 1436,
                                                       FieldOf<&TSTFncBlkDef::Action>()),
                          Units<&TSTFncBlkDef::Hysteresis>(1343, 1344, 1427), Toggle<&TSTFncBlkDef::OutputEdge>(1226));
            }};
  }
  case kBlkAND: {
    static const auto defs = Table({&kInvert, &Digital(1382), &Digital(1383)});
    return {182, defs, [] {
              return List(Common(), ParamD<&GateFncBlkDef::InputA>(1246, 1247, 1221, 1218, 1382),
                          ParamD<&GateFncBlkDef::InputB>(1076, 1465, 1224, 1222, 1383),
                          Toggle<&GateFncBlkDef::OutputEdge>(1226));
            }};
  }
  case kBlkOR: {
    static const auto defs = Table({&kInvert, &Digital(1384), &Digital(1385)});
    return {183, defs, [] {
              return List(Common(), ParamD<&GateFncBlkDef::InputA>(1078, 1317, 1221, 1223, 1384),
                          ParamD<&GateFncBlkDef::InputB>(1320, 1300, 1224, 1296, 1385),
                          Toggle<&GateFncBlkDef::OutputEdge>(1226));
            }};
  }
  case kBlkDLY: {
    static const auto defs = Table({&kInvert, &Digital(1401), &Analog(1403), &Analog(1402)});
    return {184, defs, [] {
              return List(Common(), ParamD<&DLYFncBlkDef::Input>(1293, 1292, 1221, 1291, 1401),
                          Param<&DLYFncBlkDef::OnDelay>(1120, 1125, 1124, 1403),
                          Param<&DLYFncBlkDef::OffDelay>(1228, 1229, 1227, 1402),
                          Toggle<&DLYFncBlkDef::OutputEdge>(1226), Units<&DLYFncBlkDef::OffDelay>(1345, 1346, 1428),
                          Units<&DLYFncBlkDef::OnDelay>(1343, 1344, 1427));
            }};
  }
  case kBlkDSP: {
    static const auto defs = Table({&Analog(1384)});
    return {202, defs, [] { return List(Common(), Input<&DSPFncBlkDef::Source>(1241, kBlkAnalog, 1384)); }};
  }
  case kBlkSCAN: {
    static const auto defs = Table({&Digital(1376), &Analog(1380), &Analog(1383)});
    return {221, defs, [] {
              // The input's helper comes before the common one here.
              return List(ParamD<&SCANFncBlkDef::Input>(1378, 1379, 1377, 1374, 1376), Common(),
                          Param<&SCANFncBlkDef::ScanRate>(1399, 1381, 1375, 1380),
                          Param<&SCANFncBlkDef::ScanPause>(1400, 1384, 1382, 1383), new SCANFncBlkEditorHlp);
            }};
  }
  case kBlkLCDADMIN: {
    static const auto defs = Table({&Digital(1375)});
    return {586, defs,
            [] { return List(Common(), ParamD<&LCDADMINFncBlkDef::Input>(1246, 1247, 1221, 1218, 1375)); }};
  }
  case kBlkLCDBRIGHTNESS: {
    static const auto defs = Table({&Analog(1372)});
    return {587, defs,
            [] { return List(Common(), Param<&LCDBRIGHTNESSFncBlkDef::Brightness>(1221, 1217, 1218, 1372)); }};
  }
  case kBlkSTA: {
    static const auto defs = StagingDefs();
    return {598, defs, StagingHelpers};
  }
  default: return {};
  }
}

// ---- the manager ----

class BlkEditorMgrImpl final : public BlkEditorMgr {
public:
  BlkEditorMgrImpl(Form &owner, BlkEditorMgrParent &parent) : owner_(owner), parent_(parent) {}

  void EditBlock(int32_t x, int32_t y, DeviceDef &device, int32_t blockIndex, bool readOnly) override {
    CloseEditor();
    RefHolder<FncBlkDef> block = device.GetBlock(blockIndex);
    if (!block)
      return;
    const std::pair<int32_t, int32_t> key(block->GetType(), device.GetModelType());
    auto found = cache_.find(key);
    if (found == cache_.end()) {
      std::unique_ptr<FncBlkEditor> made = MakeBlockEditor(device, blockIndex, owner_, parent_);
      if (!made)
        return;
      found = cache_.emplace(key, std::move(made)).first;
    }
    current_ = found->second.get();
    int32_t left = owner_.left(0) + x - current_->width(0);
    int32_t top = owner_.top(0) + y - current_->height(0) / 2;
    current_->moveform(left < 0 ? 0 : left, top < 0 ? 0 : top);
    current_->AttachBlock(device, block);
    current_->ShowEditor(readOnly);
  }

  void CloseEditor() override {
    if (current_ && !current_->IsHidden()) {
      current_->CloseQuietly();
      current_ = nullptr;
    }
  }

  bool BlockPicked(int32_t blockIndex) override {
    if (!current_ || current_->IsHidden() || !current_->BlockPicked(blockIndex))
      return false;
    current_->bringtofront();
    return true;
  }

  FncBlkEditor *CurrentEditor() override { return current_; }

private:
  Form &owner_;
  BlkEditorMgrParent &parent_;
  // Destroyed before the references above go.
  std::map<std::pair<int32_t, int32_t>, std::unique_ptr<FncBlkEditor>> cache_;
  FncBlkEditor *current_ = nullptr;
};

} // namespace

int32_t BlockEditorDialog(int32_t type) { return EntryOf(type, 0).dialog; }

std::unique_ptr<FncBlkEditor> MakeBlockEditor(DeviceDef &device, int32_t blockIndex, Form &owner,
                                              BlkEditorMgrParent &parent) {
  RefHolder<FncBlkDef> block = device.GetBlock(blockIndex);
  if (!block)
    return nullptr;
  const EditorEntry entry = EntryOf(block->GetType(), device.GetModelType());
  if (!entry.dialog)
    return nullptr;
  return std::make_unique<FncBlkEditor>(entry.dialog, entry.defs, &owner, &parent, entry.helpers());
}

std::unique_ptr<BlkEditorMgr> CreateBlkEditorMgr(Form &owner, BlkEditorMgrParent &parent) {
  return std::make_unique<BlkEditorMgrImpl>(owner, parent);
}
