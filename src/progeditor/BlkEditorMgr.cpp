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
// This and Analog allocate an item that is never deleted, so the pointers kept in the tables stay
// valid for the whole run. Each call makes a new item, even for an id used before: kResetAnyKind
// gets a separate one in each of its four tables. Call them only while building a table that is
// itself built once.
const ButtonItemDef &Digital(int32_t id) { return *new ButtonItemDef(id, kDigitalOnly, kAnyKindImage); }

// The items from here to kFormatList are shared by several tables or belong to one fixed control.
// kInvert, for instance, serves every dialog that has kOutputBox, among them PWM, LVD, TST and the
// gates, so a change to its pictures shows in all of them.
const ButtonItemDef kInvert(kOutputBox, kOutputNormalPicture, kOutputInvertPicture);
const ButtonItemDef kContact(kDiNormallyOpenBox, kContactOpenPicture, kContactClosedPicture);
const ButtonItemDef kSlope(kPulSlopeBox, kRisingEdgePicture, kFallingEdgePicture);
// Uses the same two pictures as kSlope but another control id. The staging, CTR, CI and EM dialogs
// all carry this box, so they must keep using the one id.
const ButtonItemDef kResetEdge(kResetEdgeBox, kRisingEdgePicture, kFallingEdgePicture);
const ButtonItemDef kShape(kPulShapeBox, kPulsePositivePicture, kPulseNegativePicture);
const ButtonItemDef kAction(kActionBox, kActionReversePicture, kActionDirectPicture);
// Not listed by the individual block types: Table appends it to each table it builds.
const ComboItemDef kFormatList(kDecimals, ValueFormat::PictureList());

using Defs = std::vector<const ItemDef *>;

/// A null-terminated table that lives as long as the program.
const ItemDef *const *Table(Defs defs) {
  // Never destroyed: the forms may read a table until the program ends.
  static auto *tables = new std::list<Defs>;
  // Each table gets the decimals list here, so callers leave it out. Table({}) therefore still
  // yields two entries: the format list and the closing null.
  defs.push_back(&kFormatList);
  // The null must be the last entry, because the table is handed on as a bare pointer with no
  // length beside it.
  defs.push_back(nullptr);
  // The vector is moved into a list node before its data pointer is taken, and it never grows
  // afterwards. List nodes do not move when more tables are added, so pointers returned earlier
  // stay good; with a vector of vectors that would rest on how the elements are moved when it
  // reallocates.
  return tables->emplace_back(std::move(defs)).data();
}

// ---- helpers that only hold their block ----

/// Holds the block for the type's own fields, which the dialog does not show.
class HoldingEditorHlp : public EditorHelper {
public:
  // Called when a block is put into the editor. The pointer is set before Show runs, so that
  // anything Show reaches already sees the new block and not the one from the previous use of the
  // same dialog.
  void Attach(FncBlkDef &block) override {
    block_ = &block;
    Show();
  }

protected:
  // Does not own the block. It is null until the first Attach and is replaced by each later one,
  // since one helper serves many blocks of its type in turn.
  FncBlkDef *block_ = nullptr;
};

// Adds nothing to the base. The separate names only let the table say which block type the holder
// belongs to.
class LVDFncBlkEditorHlp : public HoldingEditorHlp {};
class SCANFncBlkEditorHlp : public HoldingEditorHlp {};

// ---- the table ----

using Helpers = std::vector<std::unique_ptr<EditorHelper>>;

// What is needed to build one editor. The item table is shared by all editors of the type, while
// the helpers are made afresh for each one, because a helper remembers the block it is attached
// to.
struct EditorEntry {
  // Zero means that the type has no editor. MakeBlockEditor tests this before it touches the other
  // two fields.
  int32_t dialog = 0;
  const ItemDef *const *defs = nullptr;
  // A factory and not a ready list, so that looking up only the dialog number creates no helpers.
  // It is empty in the entry for an unknown type, and calling it then would throw
  // std::bad_function_call.
  std::function<Helpers()> helpers;
};

// Takes ownership of the raw pointers and keeps them in argument order, which is the order the
// editor receives them in. A braced list of unique_ptr would not do, since the elements of an
// initializer list cannot be moved out. The comma fold appends strictly from left to right, so
// List(a, b) gives a at index 0 and b at index 1.
template <typename... H> Helpers List(H *...helpers) {
  Helpers list;
  (list.emplace_back(helpers), ...);
  return list;
}

// Returns a new object on each call. The result has to go straight into List, which becomes its
// owner; the same holds for the makers below.
auto *Common() { return new FncBlkEditorHlp; }

// For a parameter with one entry control. Callers pass the ids of that control, its list, its Dyn
// box and its any-kind box, in that order. The last is 0 where the dialog's table has no such box,
// as with the time-out of the RAV dialog. The member is a template argument, so naming a field the
// block type lacks fails at compile time.
template <auto Member> auto *Param(int32_t c, int32_t l, int32_t d, int32_t a) {
  return new ParameterEditorHlp(c, l, d, a, FieldOf<Member, BlkInput>());
}
// The on/off form of Param: the single entry control is replaced by a pair of ids, one for on and
// one for off. The rest of the order is the same, so the list id moves from second to third place.
template <auto Member> auto *ParamD(int32_t on, int32_t off, int32_t l, int32_t d, int32_t a) {
  return new ParameterEditorHlpD(on, off, l, d, a, FieldOf<Member, BlkInput>());
}
template <auto Member> auto *Toggle(int32_t c) { return new ToggleEditorHlp(c, FieldOf<Member>()); }
// Edits a field through separate hour, minute and second controls. The same field also has a Param
// helper in each dialog that uses this, so two helpers work on one value; in the lists below the
// Param one comes first.
template <auto Member> auto *Units(int32_t h, int32_t m, int32_t s) {
  return new HMSEditorHlp(h, m, s, FieldOf<Member>());
}
// For an input that is only picked from a list and has no constant to type in. The mask is
// kBlkAnalog or kBlkDigital and has to agree with the any-kind item in the table: Analog for the
// first, Digital for the second.
template <auto Member> auto *Input(int32_t l, int32_t mask, int32_t a) {
  return new InputEditorHlp(l, mask, a, FieldOf<Member>());
}
/// The action row the PID loop and the thermostat share: its check box, list, Dyn
/// and any-kind boxes and its on and off labels.
template <auto Member> auto *ActionToggle() {
  return new ToggleParameterEditorHlp(kActionBox, kActionList, kActionDyn, kActionAnyKind, kActionOnLabel,
                                      kActionOffLabel, FieldOf<Member>());
}

/// A stage's enable or weight parameter, or its enable byte.
BlockField<BlkInput> StageInput(std::array<BlkInput, STAFncBlkDef::kStageCount> STAFncBlkDef::*list, int stage) {
  // Captured by value, since the accessor is stored in a helper and runs long after this function
  // has returned. The stage has to lie in 0 to kStageCount - 1, which the loop in StagingHelpers
  // ensures.
  return [list, stage](FncBlkDef &block) -> BlkInput * {
    auto *sta = dynamic_cast<STAFncBlkDef *>(&block);
    // A block of another type gives a null pointer instead of a field, so a user of the accessor
    // must be ready for null.
    return sta ? &(sta->*list)[static_cast<size_t>(stage)] : nullptr;
  };
}
// Works like StageInput, but reaches the separate byte array StageOption. The parameter helper of
// a stage is given both accessors, so one helper handles the stage's input and its enable byte.
BlockField<uint8_t> StageEnable(int stage) {
  return [stage](FncBlkDef &block) -> uint8_t * {
    auto *sta = dynamic_cast<STAFncBlkDef *>(&block);
    return sta ? &sta->StageOption[static_cast<size_t>(stage)] : nullptr;
  };
}

// The control ids of one stage row. The field order must match the rows of kStages, which are
// filled by position: two swapped ids would compile without complaint and bind a helper to the
// wrong control.
struct StageIds {
  int32_t on, off, list, dyn, anyKind, weight, weightList, weightDyn, weightAnyKind, enable;
};
// Indexed from 0 while the ids are numbered from 1, so kStages[0] holds the kStage1 ids and
// kStages[15] the kStage16 ones. If kStageCount grows, a row has to be added for each new stage;
// rows left out are filled with zero ids and still compile.
constexpr StageIds kStages[STAFncBlkDef::kStageCount] = {
    {kStage1On, kStage1Off, kStage1List, kStage1Dyn, kStage1AnyKind, kStage1Weight, kStage1WeightList, kStage1WeightDyn,
     kStage1WeightAnyKind, kStage1Enable},
    {kStage2On, kStage2Off, kStage2List, kStage2Dyn, kStage2AnyKind, kStage2Weight, kStage2WeightList, kStage2WeightDyn,
     kStage2WeightAnyKind, kStage2Enable},
    {kStage3On, kStage3Off, kStage3List, kStage3Dyn, kStage3AnyKind, kStage3Weight, kStage3WeightList, kStage3WeightDyn,
     kStage3WeightAnyKind, kStage3Enable},
    {kStage4On, kStage4Off, kStage4List, kStage4Dyn, kStage4AnyKind, kStage4Weight, kStage4WeightList, kStage4WeightDyn,
     kStage4WeightAnyKind, kStage4Enable},
    {kStage5On, kStage5Off, kStage5List, kStage5Dyn, kStage5AnyKind, kStage5Weight, kStage5WeightList, kStage5WeightDyn,
     kStage5WeightAnyKind, kStage5Enable},
    {kStage6On, kStage6Off, kStage6List, kStage6Dyn, kStage6AnyKind, kStage6Weight, kStage6WeightList, kStage6WeightDyn,
     kStage6WeightAnyKind, kStage6Enable},
    {kStage7On, kStage7Off, kStage7List, kStage7Dyn, kStage7AnyKind, kStage7Weight, kStage7WeightList, kStage7WeightDyn,
     kStage7WeightAnyKind, kStage7Enable},
    {kStage8On, kStage8Off, kStage8List, kStage8Dyn, kStage8AnyKind, kStage8Weight, kStage8WeightList, kStage8WeightDyn,
     kStage8WeightAnyKind, kStage8Enable},
    {kStage9On, kStage9Off, kStage9List, kStage9Dyn, kStage9AnyKind, kStage9Weight, kStage9WeightList, kStage9WeightDyn,
     kStage9WeightAnyKind, kStage9Enable},
    {kStage10On, kStage10Off, kStage10List, kStage10Dyn, kStage10AnyKind, kStage10Weight, kStage10WeightList,
     kStage10WeightDyn, kStage10WeightAnyKind, kStage10Enable},
    {kStage11On, kStage11Off, kStage11List, kStage11Dyn, kStage11AnyKind, kStage11Weight, kStage11WeightList,
     kStage11WeightDyn, kStage11WeightAnyKind, kStage11Enable},
    {kStage12On, kStage12Off, kStage12List, kStage12Dyn, kStage12AnyKind, kStage12Weight, kStage12WeightList,
     kStage12WeightDyn, kStage12WeightAnyKind, kStage12Enable},
    {kStage13On, kStage13Off, kStage13List, kStage13Dyn, kStage13AnyKind, kStage13Weight, kStage13WeightList,
     kStage13WeightDyn, kStage13WeightAnyKind, kStage13Enable},
    {kStage14On, kStage14Off, kStage14List, kStage14Dyn, kStage14AnyKind, kStage14Weight, kStage14WeightList,
     kStage14WeightDyn, kStage14WeightAnyKind, kStage14Enable},
    {kStage15On, kStage15Off, kStage15List, kStage15Dyn, kStage15AnyKind, kStage15Weight, kStage15WeightList,
     kStage15WeightDyn, kStage15WeightAnyKind, kStage15Enable},
    {kStage16On, kStage16Off, kStage16List, kStage16Dyn, kStage16AnyKind, kStage16Weight, kStage16WeightList,
     kStage16WeightDyn, kStage16WeightAnyKind, kStage16Enable},
};

// Built in code because each stage adds two items. With sixteen stages the table holds 8 fixed
// items, 32 stage items, the format list and the closing null, 42 entries in all.
const ItemDef *const *StagingDefs() {
  Defs defs = {&Analog(kStaDemandAnyKind),
               &Analog(kStaOnDelayAnyKind),
               &Analog(kStaOffDelayAnyKind),
               &Analog(kStaDeadbandOnAnyKind),
               &Analog(kStaDeadbandOffAnyKind),
               &Analog(kStaMaxStageCycleAnyKind),
               &kResetEdge,
               &Digital(kResetAnyKind)};
  // Each stage has a digital any-kind box for its enable input and an analog one for its weight,
  // the same split as in the helpers made by StagingHelpers.
  for (const StageIds &s : kStages) {
    defs.push_back(&Digital(s.anyKind));
    defs.push_back(&Analog(s.weightAnyKind));
  }
  return Table(std::move(defs));
}

// Makes a complete new set of helpers on each call, so every staging editor has its own. With
// sixteen stages that is 4 before the loop, 32 in it and 8 after it, 44 in all.
Helpers StagingHelpers() {
  Helpers list =
      List(Common(), Param<&STAFncBlkDef::Demand>(kStaDemand, kStaDemandList, kStaDemandDyn, kStaDemandAnyKind),
           Param<&STAFncBlkDef::OnDelay>(kStaOnDelay, kStaOnDelayList, kStaOnDelayDyn, kStaOnDelayAnyKind),
           Units<&STAFncBlkDef::OnDelay>(kStaOnDelayHours, kStaOnDelayMinutes, kStaOnDelaySeconds));
  // The stage helpers sit between the on-delay and the dead band helpers. Each stage adds its
  // enable helper and then its weight helper; the same index picks the ids and the array element,
  // so the two cannot drift apart.
  for (int s = 0; s < STAFncBlkDef::kStageCount; ++s) {
    const StageIds &ids = kStages[s];
    // Built directly and not through ParamD, because the field is an array element and this form
    // also takes the enable control and its byte.
    list.emplace_back(new ParameterEditorHlpD(ids.on, ids.off, ids.list, ids.dyn, ids.anyKind,
                                              StageInput(&STAFncBlkDef::StageEnable, s), ids.enable, StageEnable(s)));
    list.emplace_back(new ParameterEditorHlp(ids.weight, ids.weightList, ids.weightDyn, ids.weightAnyKind,
                                             StageInput(&STAFncBlkDef::StageWeight, s)));
  }
  list.emplace_back(
      Param<&STAFncBlkDef::DeadbandOn>(kStaDeadbandOn, kStaDeadbandOnList, kStaDeadbandOnDyn, kStaDeadbandOnAnyKind));
  list.emplace_back(Param<&STAFncBlkDef::MaxStageCycle>(kStaMaxStageCycle, kStaMaxStageCycleList, kStaMaxStageCycleDyn,
                                                        kStaMaxStageCycleAnyKind));
  list.emplace_back(
      Units<&STAFncBlkDef::MaxStageCycle>(kStaMaxStageCycleHours, kStaMaxStageCycleMinutes, kStaMaxStageCycleSeconds));
  list.emplace_back(
      Param<&STAFncBlkDef::OffDelay>(kStaOffDelay, kStaOffDelayList, kStaOffDelayDyn, kStaOffDelayAnyKind));
  list.emplace_back(Units<&STAFncBlkDef::OffDelay>(kStaOffDelayHours, kStaOffDelayMinutes, kStaOffDelaySeconds));
  list.emplace_back(Param<&STAFncBlkDef::DeadbandOff>(kStaDeadbandOff, kStaDeadbandOffList, kStaDeadbandOffDyn,
                                                      kStaDeadbandOffAnyKind));
  // The reset input has no constant of its own, so it needs only the list and the any-kind box.
  // Its edge is a separate field with its own helper on the next line.
  list.emplace_back(Input<&STAFncBlkDef::Reset>(kResetList, kBlkDigital, kResetAnyKind));
  list.emplace_back(Toggle<&STAFncBlkDef::ResetEdge>(kResetEdgeBox));
  return list;
}

// The closing null ends the list, as ComboItemDef is given no count. Keep it last when a name is
// added.
constexpr const char *kOutputTypeNames[] = {"0 - 10 Volts", "4 - 20 mA", nullptr};
constexpr const char *kRtcFieldNames[] = {"Year",   "Month",           "Day",
                                          "Hour",   "Minute",          "Second",
                                          "Day Of The Week", "Day's Elapse Minutes", "Day's Elapse Seconds",
                                          nullptr};

// Gathers the names into one static array, because ComboItemDef is given the array's address and
// the array has to outlive this call. Repeated calls fill in the same entries again.
const char *const *InputTypeNames() {
  // One slot more than there are kinds. Static storage starts out as zeros and the loop stops one
  // short, so the last slot stays null and ends the list.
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

// Maps a block type to its dialog, item table and helper factory. Each table is a function-local
// static: it is built the first time its type is asked for and reused from then on, while the
// helper factory runs anew for each editor. A control added to a dialog usually needs both an item
// in the table and a helper in the list.
EditorEntry EntryOf(int32_t type, int32_t model) {
  switch (type) {
  case kBlkRAV:
  case kBlkRDV: {
    // Both tables are made on the first request for either type. They hold only the format list,
    // since these dialogs have no any-kind boxes and pass 0 for them below.
    static const auto analogDefs = Table({});
    static const auto digitalDefs = Table({});
    if (type == kBlkRAV)
      return {kRavDialog, analogDefs, [] {
                return List(Common(), Param<&RVFncBlkDef::TimeOut>(kRavTimeOut, kRavTimeOutList, kRavTimeOutDyn, 0),
                            Param<&RVFncBlkDef::Default>(kRavDefault, kRavDefaultList, kRavDefaultDyn, 0),
                            new NetParmEditorHlp(ReadNetParmControls(false), FieldOf<&RVFncBlkDef::Source>()),
                            Units<&RVFncBlkDef::TimeOut>(kRavTimeOutHours, kRavTimeOutMinutes, kRavTimeOutSeconds));
              }};
    // Differs from the analog case in its ids and in the default value, which is an on/off pair
    // and so uses ParamD.
    return {kRdvDialog, digitalDefs, [] {
              return List(
                  Common(), Param<&RVFncBlkDef::TimeOut>(kRdvTimeOut, kRdvTimeOutList, kRdvTimeOutDyn, 0),
                  ParamD<&RVFncBlkDef::Default>(kRdvDefaultOn, kRdvDefaultOff, kRdvDefaultList, kRdvDefaultDyn, 0),
                  new NetParmEditorHlp(ReadNetParmControls(true), FieldOf<&RVFncBlkDef::Source>()),
                  Units<&RVFncBlkDef::TimeOut>(kRdvTimeOutHours, kRdvTimeOutMinutes, kRdvTimeOutSeconds));
            }};
  }
  case kBlkWAV: {
    static const auto defs = Table({&Digital(kWavScanOnAnyKind), &Analog(kWavInputAnyKind)});
    // The model is captured by value because the factory runs after EntryOf has returned. It must
    // not go into a static, since it can differ from one call to the next.
    return {kWavDialog, defs, [model] {
              return List(Common(),
                          Param<&WRVFncBlkDef::Input>(kWavInput, kWavInputList, kWavInputDyn, kWavInputAnyKind),
                          Param<&WRVFncBlkDef::Threshold>(kWavThreshold, kWavThresholdList, kWavThresholdDyn, 0),
                          Param<&WRVFncBlkDef::Rate>(kWavRate, kWavRateList, kWavRateDyn, 0),
                          ParamD<&WRVFncBlkDef::ScanOn>(kWavScanOnOn, kWavScanOnOff, kWavScanOnList, kWavScanOnDyn,
                                                        kWavScanOnAnyKind),
                          WriteNetParm(model, false),
                          Units<&WRVFncBlkDef::Rate>(kWavRateHours, kWavRateMinutes, kWavRateSeconds));
            }};
  }
  case kBlkWDV: {
    static const auto defs = Table({&Digital(kWdvScanOnAnyKind), &Digital(kWdvInputAnyKind)});
    return {kWdvDialog, defs, [model] {
              // The input is digital here, so it takes an on/off pair where the WAV dialog has one
              // entry control. The threshold of the WAV dialog has no counterpart in this list.
              return List(Common(),
                          ParamD<&WRVFncBlkDef::Input>(kWdvInputOn, kWdvInputOff, kWdvInputList, kWdvInputDyn,
                                                       kWdvInputAnyKind),
                          Param<&WRVFncBlkDef::Rate>(kWdvRate, kWdvRateList, kWdvRateDyn, 0),
                          ParamD<&WRVFncBlkDef::ScanOn>(kWdvScanOnOn, kWdvScanOnOff, kWdvScanOnList, kWdvScanOnDyn,
                                                        kWdvScanOnAnyKind),
                          WriteNetParm(model, true),
                          Units<&WRVFncBlkDef::Rate>(kWdvRateHours, kWdvRateMinutes, kWdvRateSeconds));
            }};
  }
  case kBlkAI: {
    // The item is static because the table stores its address. The same goes for the other local
    // items in this switch.
    static const ComboItemDef types(kInputType, InputTypeNames());
    static const SliderItemDef filter(kFilter, 0, 0, 40, 1);
    static const auto defs = Table({&types, &filter});
    return {kAiDialog, defs, [] { return List(Common(), new AIFncBlkEditorHlp); }};
  }
  case kBlkAO: {
    static const ComboItemDef types(kOutputType, kOutputTypeNames);
    static const auto defs = Table({&types, &Analog(kAoSourceAnyKind)});
    return {kAoDialog, defs, [] {
              return List(Common(), Input<&AOFncBlkDef::Source>(kAoSourceList, kBlkAnalog, kAoSourceAnyKind),
                          new AOFncBlkEditorHlp);
            }};
  }
  case kBlkAV: {
    static const auto defs = Table({});
    return {kAvDialog, defs, [] { return List(Common(), new AVFncBlkEditorHlp); }};
  }
  case kBlkDV: {
    static const auto defs = Table({});
    return {kDvDialog, defs, [] { return List(Common(), new DVFncBlkEditorHlp); }};
  }
  // One table and one helper class serve both types, and only the dialog differs. The factory
  // captures nothing, so the helper is not told which of the two it is working for.
  case kBlkFX:
  case kBlkFXD: {
    static const auto defs = Table({});
    return {type == kBlkFX ? kFxDialog : kFxdDialog, defs, [] { return List(Common(), new FXFncBlkEditorHlp); }};
  }
  case kBlkPID: {
    static const auto defs =
        Table({&kAction, &Analog(kPidPVAnyKind), &Analog(kPidSetPointAnyKind), &Analog(kPidProportionalAnyKind),
               &Analog(kPidIntegralAnyKind), &Analog(kPidDerivativeAnyKind), &Analog(kPidDeadbandUpAnyKind),
               &Analog(kPidDeadbandDownAnyKind), &Analog(kPidRampRateAnyKind), &Digital(kPidRampEnableAnyKind),
               &Digital(kActionAnyKind)});
    return {kPidDialog, defs, [] {
              return List(
                  Common(), Param<&PIDFncBlkDef::PV>(kPidPV, kPidPVList, kPidPVDyn, kPidPVAnyKind),
                  Param<&PIDFncBlkDef::SetPoint>(kPidSetPoint, kPidSetPointList, kPidSetPointDyn, kPidSetPointAnyKind),
                  Param<&PIDFncBlkDef::Proportional>(kPidProportional, kPidProportionalList, kPidProportionalDyn,
                                                     kPidProportionalAnyKind),
                  Param<&PIDFncBlkDef::Integral>(kPidIntegral, kPidIntegralList, kPidIntegralDyn, kPidIntegralAnyKind),
                  Param<&PIDFncBlkDef::Derivative>(kPidDerivative, kPidDerivativeList, kPidDerivativeDyn,
                                                   kPidDerivativeAnyKind),
                  Param<&PIDFncBlkDef::DeadbandUp>(kPidDeadbandUp, kPidDeadbandUpList, kPidDeadbandUpDyn,
                                                   kPidDeadbandUpAnyKind),
                  Param<&PIDFncBlkDef::DeadbandDown>(kPidDeadbandDown, kPidDeadbandDownList, kPidDeadbandDownDyn,
                                                     kPidDeadbandDownAnyKind),
                  ActionToggle<&PIDFncBlkDef::Action>(),
                  Param<&PIDFncBlkDef::RampRate>(kPidRampRate, kPidRampRateList, kPidRampRateDyn, kPidRampRateAnyKind),
                  ParamD<&PIDFncBlkDef::RampEnable>(kPidRampEnableOn, kPidRampEnableOff, kPidRampEnableList,
                                                    kPidRampEnableDyn, kPidRampEnableAnyKind),
                  new PIDFncBlkEditorHlp);
            }};
  }
  case kBlkCTR: {
    // Needs its own item because this dialog has two edge boxes: the count edge here and the
    // shared reset edge.
    static const ButtonItemDef countEdge(kCtrCountEdgeBox, kRisingEdgePicture, kFallingEdgePicture);
    static const auto defs = Table({&countEdge, &kResetEdge, &Digital(kCtrCountAnyKind), &Digital(kResetAnyKind)});
    return {kCtrDialog, defs, [] {
              return List(Common(), Input<&CTRFncBlkDef::Count>(kCtrCountList, kBlkDigital, kCtrCountAnyKind),
                          Toggle<&CTRFncBlkDef::CountEdge>(kCtrCountEdgeBox),
                          Input<&CTRFncBlkDef::Reset>(kResetList, kBlkDigital, kResetAnyKind),
                          Toggle<&CTRFncBlkDef::ResetEdge>(kResetEdgeBox), new CTRFncBlkEditorHlp);
            }};
  }
  case kBlkSYS: {
    static const auto defs = Table({});
    return {kSysDialog, defs, [] { return List(Common(), new SYSFncBlkEditorHlp); }};
  }
  case kBlkPIR: {
    static const auto defs = Table({});
    // The common helper is built with kPirReadOnly2 here, so Common(), which passes no argument,
    // cannot be used.
    return {kPirDialog, defs, [] { return List(new FncBlkEditorHlp(kPirReadOnly2), new PIRFncBlkEditorHlp); }};
  }
  case kBlkTBL: {
    static const auto defs = Table({&Analog(kTblInputAnyKind)});
    return {kTblDialog, defs, [] {
              return List(Common(), Input<&TBLFncBlkDef::Input>(kTblInputList, kBlkAnalog, kTblInputAnyKind),
                          new TBLFncBlkEditorHlp);
            }};
  }
  case kBlkSNP: {
    static const ButtonItemDef slope(kSnpTriggerEdgeBox, kRisingEdgePicture, kFallingEdgePicture);
    static const auto defs = Table({&slope, &Digital(kSnpTriggerAnyKind)});
    return {kSnpDialog, defs, [] {
              return List(Common(), Toggle<&SNPFncBlkDef::TriggerEdge>(kSnpTriggerEdgeBox),
                          Input<&SNPFncBlkDef::Trigger>(kSnpTriggerList, kBlkDigital, kSnpTriggerAnyKind),
                          new SNPFncBlkEditorHlp);
            }};
  }
  case kBlkTXT: {
    static const auto defs = Table({&Analog(kTxtInputAnyKind)});
    return {kTxtDialog, defs, [] {
              return List(Common(),
                          Param<&TXTFncBlkDef::Input>(kTxtInput, kTxtInputList, kTxtInputDyn, kTxtInputAnyKind),
                          new TXTFncBlkEditorHlp);
            }};
  }
  case kBlkRTC: {
    static const ComboItemDef fields(kRtcField, kRtcFieldNames);
    static const auto defs = Table({&fields});
    return {kRtcDialog, defs, [] { return List(Common(), new RTCFncBlkEditorHlp); }};
  }
  case kBlkSCH: {
    static const auto defs = Table({});
    // The schedule's helper comes first: it handles the register itself.
    return {kSchDialog, defs, [] { return List(new SCHFncBlkEditorHlp, Common()); }};
  }
  case kBlkCI: {
    static const auto defs = Table({&kResetEdge, &Digital(kResetAnyKind)});
    return {kCiDialog, defs, [] {
              return List(Common(), new CIFncBlkEditorHlp,
                          Input<&CIFncBlkDef::Reset>(kResetList, kBlkDigital, kResetAnyKind),
                          Toggle<&CIFncBlkDef::ResetEdge>(kResetEdgeBox));
            }};
  }
  case kBlkFI: {
    static const auto defs = Table({});
    return {kFiDialog, defs, [] { return List(Common(), new FIFncBlkEditorHlp); }};
  }
  case kBlkCLK: {
    // Seven check buttons over the day names' strip, one tab per record.
    static const int32_t days[] = {2,  0, 0, -1, 2,  1, 1, -1, 2,  2, 2, -1, 2,  3, 3,
                                   -1, 2, 4, 4,  -1, 2, 5, 5,  -1, 2, 6, 6,  -1, 0};
    static const int32_t *const sets[] = {days, nullptr};
    static const ToolBarItemDef toolbar(kDayButtons, kClockDaysPicture, 7, nullptr, sets);
    static const TabItemDef tabs(kTabs, "1\t2\t3\t4\t5\t6\t7", nullptr);
    static const auto defs = Table({&toolbar, &tabs});
    return {kClkDialog, defs, [] { return List(Common(), new CLKFncBlkEditorHlp); }};
  }
  case kBlkWV: {
    static const ComboItemDef quantities(kQuantity, kWeatherQuantities);
    static const auto defs = Table({&quantities});
    // The weather helper first: it sees the close commands before the
    // common helper and passes the common selections on.
    return {kWvDialog, defs, [] { return List(new WVFncBlkEditorHlp, Common()); }};
  }
  case kBlkWFV: {
    static const ComboItemDef quantities(kQuantity, kForecastQuantities);
    static const ComboItemDef periods(kPeriod, kForecastPeriods);
    static const auto defs = Table({&quantities, &periods});
    // The type's own helper comes before the common one, in the same order as for the WV dialog
    // above.
    return {kWfvDialog, defs, [] { return List(new WFVFncBlkEditorHlp, Common()); }};
  }
  case kBlkEM: {
    // The trigger of this block is edited through the shared reset controls, so the reset items
    // and ids appear here although the bound fields are Trigger and TriggerEdge.
    static const auto defs = Table({&kResetEdge, &Digital(kResetAnyKind)});
    return {kEmDialog, defs, [] {
              return List(Common(), new EMFncBlkEditorHlp,
                          Input<&EMFncBlkDef::Trigger>(kResetList, kBlkDigital, kResetAnyKind),
                          Toggle<&EMFncBlkDef::TriggerEdge>(kResetEdgeBox));
            }};
  }
  case kBlkDI: {
    static const auto defs = Table({&kContact});
    return {kDiDialog, defs, [] { return List(Common(), Toggle<&DIFncBlkDef::NormallyOpen>(kDiNormallyOpenBox)); }};
  }
  case kBlkDO: {
    static const auto defs = Table({&Digital(kDoSourceAnyKind)});
    return {kDoDialog, defs,
            [] { return List(Common(), Input<&DOFncBlkDef::Source>(kDoSourceList, kBlkDigital, kDoSourceAnyKind)); }};
  }
  case kBlkPWM: {
    static const auto defs = Table({&kInvert, &Analog(kPwmInputAnyKind), &Analog(kPwmCycleTimeAnyKind)});
    return {
        kPwmDialog, defs, [] {
          // The cycle time is bound twice, once as a parameter and once as hours, minutes and
          // seconds.
          return List(
              Common(), Param<&PWMFncBlkDef::Input>(kPwmInput, kPwmInputList, kPwmInputDyn, kPwmInputAnyKind),
              Param<&PWMFncBlkDef::CycleTime>(kPwmCycleTime, kPwmCycleTimeList, kPwmCycleTimeDyn, kPwmCycleTimeAnyKind),
              Toggle<&PWMFncBlkDef::OutputEdge>(kOutputBox),
              Units<&PWMFncBlkDef::CycleTime>(kPwmCycleTimeHours, kPwmCycleTimeMinutes, kPwmCycleTimeSeconds));
        }};
  }
  case kBlkLVD: {
    static const auto defs = Table({&kInvert, &Analog(kLvdInputAnyKind), &Analog(kLvdThresholdAnyKind)});
    return {kLvdDialog, defs, [] {
              return List(Common(),
                          Param<&LVDFncBlkDef::Input>(kLvdInput, kLvdInputList, kLvdInputDyn, kLvdInputAnyKind),
                          Param<&LVDFncBlkDef::Threshold>(kLvdThreshold, kLvdThresholdList, kLvdThresholdDyn,
                                                          kLvdThresholdAnyKind),
                          Toggle<&LVDFncBlkDef::OutputEdge>(kOutputBox), new LVDFncBlkEditorHlp);
            }};
  }
  case kBlkPUL: {
    static const auto defs = Table({&kSlope, &kShape, &Digital(kPulInputAnyKind), &Analog(kPulPulseWidthAnyKind)});
    return {
        kPulDialog, defs, [] {
          return List(
              Common(),
              ParamD<&PULFncBlkDef::Input>(kPulInputOn, kPulInputOff, kPulInputList, kPulInputDyn, kPulInputAnyKind),
              Toggle<&PULFncBlkDef::Slope>(kPulSlopeBox), Toggle<&PULFncBlkDef::Shape>(kPulShapeBox),
              Param<&PULFncBlkDef::PulseWidth>(kPulPulseWidth, kPulPulseWidthList, kPulPulseWidthDyn,
                                               kPulPulseWidthAnyKind),
              Units<&PULFncBlkDef::PulseWidth>(kPulPulseWidthHours, kPulPulseWidthMinutes, kPulPulseWidthSeconds));
        }};
  }
  case kBlkSEL: {
    static const auto defs =
        Table({&Analog(kSelInputAAnyKind), &Analog(kSelInputBAnyKind), &Digital(kSelSelectorAnyKind)});
    // The two inputs may hold a typed constant, so they use Param with an entry control. The
    // selector offers only a list, so it uses Input.
    return {kSelDialog, defs, [] {
              return List(Common(),
                          Param<&SELFncBlkDef::InputA>(kSelInputA, kSelInputAList, kSelInputADyn, kSelInputAAnyKind),
                          Param<&SELFncBlkDef::InputB>(kSelInputB, kSelInputBList, kSelInputBDyn, kSelInputBAnyKind),
                          Input<&SELFncBlkDef::Selector>(kSelSelectorList, kBlkDigital, kSelSelectorAnyKind));
            }};
  }
  case kBlkSELD: {
    static const auto defs =
        Table({&kInvert, &Digital(kSeldInputAAnyKind), &Digital(kSeldInputBAnyKind), &Digital(kSeldSelectorAnyKind)});
    return {kSeldDialog, defs, [] {
              return List(Common(),
                          ParamD<&SELDFncBlkDef::InputA>(kSeldInputAOn, kSeldInputAOff, kSeldInputAList, kSeldInputADyn,
                                                         kSeldInputAAnyKind),
                          ParamD<&SELDFncBlkDef::InputB>(kSeldInputBOn, kSeldInputBOff, kSeldInputBList, kSeldInputBDyn,
                                                         kSeldInputBAnyKind),
                          Input<&SELDFncBlkDef::Selector>(kSeldSelectorList, kBlkDigital, kSeldSelectorAnyKind),
                          Toggle<&SELDFncBlkDef::OutputEdge>(kOutputBox));
            }};
  }
  // Shares both the inverted output box and the action row with other dialogs, so kInvert, kAction
  // and the kActionAnyKind item all have to be in this table.
  case kBlkTST: {
    static const auto defs = Table({&kInvert, &kAction, &Analog(kTstInputAnyKind), &Analog(kTstSetPointAnyKind),
                                    &Analog(kTstDeadbandOnAnyKind), &Analog(kTstDeadbandOffAnyKind),
                                    &Analog(kTstHysteresisAnyKind), &Digital(kActionAnyKind)});
    return {kTstDialog, defs, [] {
              return List(
                  Common(), Param<&TSTFncBlkDef::Input>(kTstInput, kTstInputList, kTstInputDyn, kTstInputAnyKind),
                  Param<&TSTFncBlkDef::SetPoint>(kTstSetPoint, kTstSetPointList, kTstSetPointDyn, kTstSetPointAnyKind),
                  Param<&TSTFncBlkDef::DeadbandOn>(kTstDeadbandOn, kTstDeadbandOnList, kTstDeadbandOnDyn,
                                                   kTstDeadbandOnAnyKind),
                  Param<&TSTFncBlkDef::DeadbandOff>(kTstDeadbandOff, kTstDeadbandOffList, kTstDeadbandOffDyn,
                                                    kTstDeadbandOffAnyKind),
                  Param<&TSTFncBlkDef::Hysteresis>(kTstHysteresis, kTstHysteresisList, kTstHysteresisDyn,
                                                   kTstHysteresisAnyKind),
                  ActionToggle<&TSTFncBlkDef::Action>(),
                  Units<&TSTFncBlkDef::Hysteresis>(kTstHysteresisHours, kTstHysteresisMinutes, kTstHysteresisSeconds),
                  Toggle<&TSTFncBlkDef::OutputEdge>(kOutputBox));
            }};
  }
  // This case and the next bind the same GateFncBlkDef members and differ only in dialog and
  // control ids. A field added to the gates has to be entered in both.
  case kBlkAND: {
    static const auto defs = Table({&kInvert, &Digital(kAndInputAAnyKind), &Digital(kAndInputBAnyKind)});
    return {kAndDialog, defs, [] {
              return List(Common(),
                          ParamD<&GateFncBlkDef::InputA>(kAndInputAOn, kAndInputAOff, kAndInputAList, kAndInputADyn,
                                                         kAndInputAAnyKind),
                          ParamD<&GateFncBlkDef::InputB>(kAndInputBOn, kAndInputBOff, kAndInputBList, kAndInputBDyn,
                                                         kAndInputBAnyKind),
                          Toggle<&GateFncBlkDef::OutputEdge>(kOutputBox));
            }};
  }
  case kBlkOR: {
    static const auto defs = Table({&kInvert, &Digital(kOrInputAAnyKind), &Digital(kOrInputBAnyKind)});
    return {
        kOrDialog, defs, [] {
          return List(
              Common(),
              ParamD<&GateFncBlkDef::InputA>(kOrInputAOn, kOrInputAOff, kOrInputAList, kOrInputADyn, kOrInputAAnyKind),
              ParamD<&GateFncBlkDef::InputB>(kOrInputBOn, kOrInputBOff, kOrInputBList, kOrInputBDyn, kOrInputBAnyKind),
              Toggle<&GateFncBlkDef::OutputEdge>(kOutputBox));
        }};
  }
  case kBlkDLY: {
    static const auto defs =
        Table({&kInvert, &Digital(kDlyInputAnyKind), &Analog(kDlyOnDelayAnyKind), &Analog(kDlyOffDelayAnyKind)});
    return {
        kDlyDialog, defs, [] {
          return List(
              Common(),
              ParamD<&DLYFncBlkDef::Input>(kDlyInputOn, kDlyInputOff, kDlyInputList, kDlyInputDyn, kDlyInputAnyKind),
              Param<&DLYFncBlkDef::OnDelay>(kDlyOnDelay, kDlyOnDelayList, kDlyOnDelayDyn, kDlyOnDelayAnyKind),
              Param<&DLYFncBlkDef::OffDelay>(kDlyOffDelay, kDlyOffDelayList, kDlyOffDelayDyn, kDlyOffDelayAnyKind),
              Toggle<&DLYFncBlkDef::OutputEdge>(kOutputBox),
              Units<&DLYFncBlkDef::OffDelay>(kDlyOffDelayHours, kDlyOffDelayMinutes, kDlyOffDelaySeconds),
              Units<&DLYFncBlkDef::OnDelay>(kDlyOnDelayHours, kDlyOnDelayMinutes, kDlyOnDelaySeconds));
        }};
  }
  case kBlkDSP: {
    static const auto defs = Table({&Analog(kDspSourceAnyKind)});
    return {kDspDialog, defs,
            [] { return List(Common(), Input<&DSPFncBlkDef::Source>(kDspSourceList, kBlkAnalog, kDspSourceAnyKind)); }};
  }
  case kBlkSCAN: {
    static const auto defs =
        Table({&Digital(kScanInputAnyKind), &Analog(kScanScanRateAnyKind), &Analog(kScanScanPauseAnyKind)});
    return {kScanDialog, defs, [] {
              // The input's helper comes before the common one here.
              return List(ParamD<&SCANFncBlkDef::Input>(kScanInputOn, kScanInputOff, kScanInputList, kScanInputDyn,
                                                        kScanInputAnyKind),
                          Common(),
                          Param<&SCANFncBlkDef::ScanRate>(kScanScanRate, kScanScanRateList, kScanScanRateDyn,
                                                          kScanScanRateAnyKind),
                          Param<&SCANFncBlkDef::ScanPause>(kScanScanPause, kScanScanPauseList, kScanScanPauseDyn,
                                                           kScanScanPauseAnyKind),
                          new SCANFncBlkEditorHlp);
            }};
  }
  case kBlkLCDADMIN: {
    static const auto defs = Table({&Digital(kLcdAdminInputAnyKind)});
    return {kLcdAdminDialog, defs, [] {
              return List(Common(),
                          ParamD<&LCDADMINFncBlkDef::Input>(kLcdAdminInputOn, kLcdAdminInputOff, kLcdAdminInputList,
                                                            kLcdAdminInputDyn, kLcdAdminInputAnyKind));
            }};
  }
  case kBlkLCDBRIGHTNESS: {
    static const auto defs = Table({&Analog(kLcdBrightnessBrightnessAnyKind)});
    return {kLcdBrightnessDialog, defs, [] {
              return List(Common(), Param<&LCDBRIGHTNESSFncBlkDef::Brightness>(
                                        kLcdBrightnessBrightness, kLcdBrightnessBrightnessList,
                                        kLcdBrightnessBrightnessDyn, kLcdBrightnessBrightnessAnyKind));
            }};
  }
  case kBlkSTA: {
    // StagingDefs runs once because of the static. StagingHelpers is passed on as a function, not
    // called, so it runs again for each new editor.
    static const auto defs = StagingDefs();
    return {598, defs, StagingHelpers};
  }
  // An unknown type gives an empty entry: dialog 0, no table and no factory. Callers have to test
  // the dialog number before using the rest.
  default: return {};
  }
}

// ---- the manager ----

class BlkEditorMgrImpl final : public BlkEditorMgr {
public:
  // Keeps references only, so the owner form and the parent must outlive the manager.
  BlkEditorMgrImpl(Form &owner, BlkEditorMgrParent &parent) : owner_(owner), parent_(parent) {}

  // Shows the editor for one block beside the point x, y, which is measured from the owner form's
  // top left corner. Editors are made on first use and kept, then given another block each time,
  // so opening a second block of the same type on the same model creates no new dialog.
  void EditBlock(int32_t x, int32_t y, DeviceDef &device, int32_t blockIndex, bool readOnly) override {
    // Comes first, so a visible editor goes away even if the new block turns out to be missing or
    // to have no editor.
    CloseEditor();
    RefHolder<FncBlkDef> block = device.GetBlock(blockIndex);
    if (!block)
      return;
    // The model is part of the key because the WAV and WDV editors get different helpers on
    // different models. With the type alone, an editor made for one model would be reused for
    // another with the wrong network controls.
    const std::pair<int32_t, int32_t> key(block->GetType(), device.GetModelType());
    auto found = cache_.find(key);
    if (found == cache_.end()) {
      std::unique_ptr<FncBlkEditor> made = MakeBlockEditor(device, blockIndex, owner_, parent_);
      // Nothing is cached for a type without an editor, so the next attempt simply looks it up
      // again.
      if (!made)
        return;
      found = cache_.emplace(key, std::move(made)).first;
    }
    // Points at the editor object and not at the map entry, so it stays valid as more editors are
    // added to the cache.
    current_ = found->second.get();
    // Places the right edge of the editor at x and centers it vertically on y. With the owner at
    // left 100, x 300 and an editor 250 wide, left becomes 150. With the owner at top 80, y 200
    // and a height of 400, top becomes 80.
    int32_t left = owner_.left(0) + x - current_->width(0);
    int32_t top = owner_.top(0) + y - current_->height(0) / 2;
    // Negative positions become 0, so the dialog does not start beyond the left or top edge. With
    // an owner at left 0, x 100 and a width of 250, left would be -150 and is set to 0. The right
    // and bottom edges are not limited.
    current_->moveform(left < 0 ? 0 : left, top < 0 ? 0 : top);
    // Has to run on every call, because a cached editor still holds the block it showed last. It
    // comes before ShowEditor so that the dialog appears with the new block's values.
    current_->AttachBlock(device, block, readOnly);
    current_->ShowEditor(readOnly);
  }

  void CloseEditor() override {
    // An editor that is already hidden is left alone, which makes a repeated call harmless. The
    // editor is only closed, not destroyed: it stays in the cache for its next use.
    if (current_ && !current_->IsHidden()) {
      current_->CloseQuietly();
      current_ = nullptr;
    }
  }

  // Offers a block picked elsewhere to the open editor. It returns true only if an editor is
  // visible and accepts the block; the form is then raised as well. On false nothing has been
  // raised, and the caller can treat the pick as an ordinary one.
  bool BlockPicked(int32_t blockIndex) override {
    // The order of the tests matters: null first, then hidden, and only then is the editor asked.
    // A hidden editor must not take a pick, and current_ can still point at one.
    if (!current_ || current_->IsHidden() || !current_->BlockPicked(blockIndex))
      return false;
    current_->bringtofront();
    return true;
  }

  // Null before the first editor is opened and after CloseEditor has closed a visible one. The
  // manager keeps ownership, so the caller must not delete the result or hold it beyond the
  // manager's life.
  FncBlkEditor *CurrentEditor() override { return current_; }

private:
  Form &owner_;
  BlkEditorMgrParent &parent_;
  // Destroyed before the references above go.
  std::map<std::pair<int32_t, int32_t>, std::unique_ptr<FncBlkEditor>> cache_;
  // Not an owner: it points into cache_, which keeps each editor until the manager is destroyed.
  FncBlkEditor *current_ = nullptr;
};

} // namespace

// Gives 0 for a type without an editor. The model can be 0 because no dialog number depends on it;
// only the helpers do, and their factory is not run here.
int32_t BlockEditorDialog(int32_t type) { return EntryOf(type, 0).dialog; }

// Makes a new editor that belongs to the caller. The block is used only to find its type and is
// not attached; EditBlock does that afterwards. Returns null if the index gives no block or the
// type has no dialog.
std::unique_ptr<FncBlkEditor> MakeBlockEditor(DeviceDef &device, int32_t blockIndex, Form &owner,
                                              BlkEditorMgrParent &parent) {
  RefHolder<FncBlkDef> block = device.GetBlock(blockIndex);
  if (!block)
    return nullptr;
  const EditorEntry entry = EntryOf(block->GetType(), device.GetModelType());
  // Has to come before entry.helpers() is called, because the factory is empty when the dialog is
  // 0.
  if (!entry.dialog)
    return nullptr;
  // The table is passed as a plain pointer and stays shared, whereas the helper list is a fresh
  // temporary whose ownership goes to the editor.
  return std::make_unique<FncBlkEditor>(entry.dialog, entry.defs, &owner, &parent, entry.helpers());
}

// Hides the implementation class, so other code sees only the BlkEditorMgr interface. The
// references are stored, not copied, and have to stay valid as long as the returned manager lives.
std::unique_ptr<BlkEditorMgr> CreateBlkEditorMgr(Form &owner, BlkEditorMgrParent &parent) {
  return std::make_unique<BlkEditorMgrImpl>(owner, parent);
}
