/*
 * Moves the settings of one function block between the block object and the controls of its editor
 * form, with a helper class for each kind of block. Attach binds a block, Show copies its fields
 * to the form, and newvalue, newselect and Action write the user's edits back. Show and these
 * handlers do nothing while block_ is null. Where an edit affects more than its own field, the
 * handler shows the fields again, calls RefreshAll or reports through NotifyChanged. The handlers'
 * result tells the form whether the edit was taken; some store a value and still return false. The
 * clock helper also owns view state (slot, zoom, open record) and receives the schedules drawn in
 * the time line.
 */
#include "progeditor/TypeEditorHelpers.h"

#include "base/ClampedInt.h"
#include "base/NameList.h"
#include "base/TextUtils.h"
#include "blocks/AIFncBlkDef.h"
#include "blocks/AOFncBlkDef.h"
#include "blocks/AVFncBlkDef.h"
#include "blocks/CIFncBlkDef.h"
#include "blocks/CTRFncBlkDef.h"
#include "blocks/EMFncBlkDef.h"
#include "blocks/FIFncBlkDef.h"
#include "blocks/FXFncBlkDef.h"
#include "blocks/PIDFncBlkDef.h"
#include "blocks/PIRFncBlkDef.h"
#include "blocks/RTCFncBlkDef.h"
#include "blocks/SCHFncBlkDef.h"
#include "blocks/SNPFncBlkDef.h"
#include "blocks/SYSFncBlkDef.h"
#include "blocks/TBLFncBlkDef.h"
#include "forms/AppSetItem.h"
#include "forms/FormValue.h"
#include "project/DeviceDef.h"
#include "project/DeviceModels.h"
// The editors' control ids (namespace blockeditor), named in the script.
#include "resources/quillon/blockeditors_ids.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace blockeditor;

/// Copies at most size - 1 characters and ends the text.
void CopyText(char *to, size_t size, const char *from) {
  // size must be at least 1, since size - 1 is unsigned and would wrap at 0. With size 5, "abcdef"
  // is cut to "abcd" and to[4] gets the end mark.
  const size_t n = std::min(std::strlen(from), size - 1);
  std::memcpy(to, from, n);
  to[n] = 0;
}

// Names that differ only in case count as equal, so the stable sort that uses this keeps them in
// collected order. The casts are needed because tolower is undefined for negative char values.
bool LessNoCase(const std::string &a, const std::string &b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
  });
}

} // namespace

// Indexed by day with Monday as 0, the same index as the block's Start and End arrays; reordering
// the rows would store times under the wrong day.
const ScheduleDayIds kScheduleDayIds[7] = {
    {kMondayStart, kMondayStartRegister, kMondayEnd, kMondayEndRegister},
    {kTuesdayStart, kTuesdayStartRegister, kTuesdayEnd, kTuesdayEndRegister},
    {kWednesdayStart, kWednesdayStartRegister, kWednesdayEnd, kWednesdayEndRegister},
    {kThursdayStart, kThursdayStartRegister, kThursdayEnd, kThursdayEndRegister},
    {kFridayStart, kFridayStartRegister, kFridayEnd, kFridayEndRegister},
    {kSaturdayStart, kSaturdayStartRegister, kSaturdayEnd, kSaturdayEndRegister},
    {kSundayStart, kSundayStartRegister, kSundayEnd, kSundayEndRegister},
};

// Runs parallel to kTextDefaultLists: row i of the list control names the text at index i there,
// so both arrays must change together. The bound 3 is also written out in the range check of
// TXTFncBlkEditorHlp::newselect.
const char *const kTextDefaultNames[3] = {"Weather Value", "High Low", "Week Days"};
// One "number,text" entry per line, the form that the block's Texts table parses.
const char *const kTextDefaultLists[3] = {
    ("0,Sunny\n1,Partly Cloudy\n2,Mostly Cloudy\n3,Light Rain\n4,Showers\n5,Heavy Rain\n6,Light Snow\n7,Snow\n"
     "8,Heavy Snow\n9,Unknown"),
    "0,Low\n50,High",
    "0,Monday\n1,Tuesday\n2,Wednesday\n3,Thursday\n4,Friday\n5,Saturday\n6,Sunday",
};

// ---- analog input ----

namespace {

struct RangeLabels {
  const char *low;
  const char *high;
};
// The position is the input kind code: kind 1 gives "4 mA" and "20 mA", kind 7 "0 V" and "0.2 V",
// and kinds 12 to 14 "Amps" on both sides. Kinds 0 and 8 to 11 have blank labels.
constexpr RangeLabels kAILabels[AIFncBlkDef::kInputKindCount] = {
    {"", ""},         {"4 mA", "20 mA"}, {"0 Volts", "10 V"}, {"0 V", "5 V"}, {"0 V", "2.5 V"},
    {"0 V", "1.25 V"}, {"0 V", "0.625 V"}, {"0 V", "0.2 V"},   {"", ""},       {"", ""},
    {"", ""},         {"", ""},          {"Amps", "Amps"},    {"Amps", "Amps"}, {"Amps", "Amps"},
};

} // namespace

// Rebuilds the kind list from the block's KindMask, then fills the range and the filter fields
// through the three Show… helpers below, which rely on the null test made here.
void AIFncBlkEditorHlp::Show() {
  if (!block_)
    return;
  form->clear(kInputType);
  codes_.clear();
  // Grows codes_ and the list control in step, so row i stands for codes_[i]; newselect needs this
  // to turn a row back into a kind code.
  auto list = [&](int32_t code) {
    codes_.push_back(code);
    form->settext(kInputType, AIInputKindName(code), kIndexAppend);
  };
  const auto allowed = [&](int32_t code) { return (block_->KindMask >> code) & 1; };
  // The rows do not follow the code order. A mask with bits 0, 1 and 11 set (2051) lists the codes
  // 0, 12, 13, 14, 1, so row 4 means kind 1.
  for (int32_t code : {0, 9})
    if (allowed(code))
      list(code);
  // Bit 11 stands for the three kinds 12 to 14 together; code 11 gets no row of its own, and bits
  // 12 to 14 are not read here.
  if (allowed(11))
    for (int32_t code : {12, 13, 14})
      list(code);
  for (int32_t code = 1; code <= 8; ++code)
    if (allowed(code))
      list(code);
  if (allowed(10))
    list(10);
  // The block's present kind is put in the field even when the mask does not list it.
  form->settext(kInputType, AIInputKindName(block_->InputKind), kIndexLast);
  ShowRange();
  form->setnum(kFilter, ClampedInt32(block_->Filter.Value));
  form->enable(kInputType, !ReadOnly());
  form->enable(kFilter, !ReadOnly());
  ShowFilterText();
  ShowFilterLink();
}

// Only kinds 1 to 7, 10 and 11 have limits the user may type. The others show derived ones: -40 to
// 125 for kinds 0 and 9, the display format's minimum and maximum for 12 to 14, and 0 to "FS
// Counts" for 8. Nothing is written to the block.
void AIFncBlkEditorHlp::ShowRange() {
  const int32_t kind = block_->InputKind;
  const bool editable = (kind >= 1 && kind <= 7) || kind == 10 || kind == 11;
  form->enable(kRangeLow, editable && !ReadOnly());
  form->enable(kRangeHigh, editable && !ReadOnly());
  // A kind outside the table gets blank labels instead of an index past its end.
  const RangeLabels labels = kind >= 0 && kind < AIFncBlkDef::kInputKindCount ? kAILabels[kind] : RangeLabels{"", ""};
  form->settext(kLowLabel, labels.low);
  form->settext(kHighLabel, labels.high);
  if (kind == 0 || kind == 9) {
    form->setdouble(kRangeLow, -40);
    form->setdouble(kRangeHigh, 125);
  } else if (kind >= 12 && kind <= 14) {
    form->setdouble(kRangeLow, block_->Format.GetMin());
    form->setdouble(kRangeHigh, block_->Format.GetMax());
  } else if (kind == 8) {
    form->setdouble(kRangeLow, 0);
    form->settext(kRangeHigh, "FS Counts");
  } else {
    form->setdouble(kRangeLow, block_->InputLo);
    form->setdouble(kRangeHigh, block_->InputHi);
  }
}

// The same stored value reads differently by device. A filter of 10 on a programmable device gives
// a 10 s average and a 2.50 s update (f / 4); on other devices it gives 20 s (2 × f) and 5.0 s (f
// / 2). Zero or less means no filter.
void AIFncBlkEditorHlp::ShowFilterText() {
  const double f = block_->Filter.Value;
  char text[80];
  if (f > 0) {
    if (IsProgrammableDeviceType(device->GetModelType()))
      FormatText(text, sizeof text, "%ds Avg / %5.2fs Update", ClampedInt32(f), f / 4);
    else
      FormatText(text, sizeof text, "%ds Avg / %3.1fs Update", ClampedInt32(2 * f), f / 2);
  } else {
    CopyText(text, sizeof text, "No filter.");
  }
  form->settext(kFilterText, text);
}

// Offers the device's block names as a source for the filter value, sorted without regard to case
// and preceded by the "none" row. Also called when the user switches between a fixed and a linked
// filter.
void AIFncBlkEditorHlp::ShowFilterLink() {
  std::unique_ptr<MutableNameList> names(CreateMutableNameList());
  device->CollectBlockNames(*names, kBlkAnalog, kBlkPhysicalOutput);
  std::vector<std::string> sorted;
  for (int32_t i = 0; i < names->Count(); ++i)
    sorted.emplace_back(names->Name(i));
  std::stable_sort(sorted.begin(), sorted.end(), LessNoCase);
  form->clear(kFilterList);
  form->settext(kFilterList, kNoneSource, kIndexAppend);
  for (const std::string &name : sorted)
    form->settext(kFilterList, name.c_str(), kIndexAppend);
  const BlkInput &filter = block_->Filter;
  // Only a linked filter without a source falls back to row 0, the "none" entry appended first
  // above.
  if (!filter.Dyn || filter.Source.IsSet())
    form->settext(kFilterList, filter.Source.Text(), kIndexLast);
  else
    form->select(kFilterList, 0);
  for (int32_t id : {kFilterList, kFilter, kFilterDyn, kFilterText})
    form->enable(id, !ReadOnly());
  // The fixed value with its text and the source list exclude each other on the form; kFilterDyn
  // itself stays visible so that the user can switch back.
  const bool linked = filter.Dyn != 0;
  form->setnum(kFilterDyn, linked ? 1 : 0);
  form->show(kFilter, !linked);
  form->show(kFilterText, !linked);
  form->show(kFilterList, linked);
}

bool AIFncBlkEditorHlp::newvalue(int32_t id, FormValue *value, int32_t /*sx*/) {
  if (!block_)
    return false;
  switch (id) {
  case kRangeHigh:
  case kRangeLow:
    // When TypedFor gives no number, the block keeps its old limit and the edit still counts as
    // taken.
    if (const auto typed = TypedFor(*value, -kDoubleFieldLimit, kDoubleFieldLimit, false, value->getdouble()))
      (id == kRangeHigh ? block_->InputHi : block_->InputLo) = *typed;
    return true;
  case kFilter: // the track bar's position
    block_->Filter.Value = value->getint();
    ShowFilterText();
    return true;
  case kFilterList:
    block_->Filter.Source = value->text();
    NotifyChanged();
    return true;
  default: return false;
  }
}

bool AIFncBlkEditorHlp::newselect(int32_t id, int32_t sx, int32_t select) {
  if (!block_)
    return false;
  switch (id) {
  case kInputType:
    // Events for a row losing its selection are passed over, and the row is checked against codes_
    // before it is used as an index.
    if (select && sx >= 0 && sx < static_cast<int32_t>(codes_.size())) {
      block_->SetInputKind(codes_[static_cast<size_t>(sx)]);
      // The kind decides which range fields are editable and where their values come from, so the
      // form is refreshed as a whole.
      form->RefreshAll();
    }
    return true;
  case kFilterDyn:
    block_->Filter.Dyn = select ? 1 : 0;
    ShowFilterLink();
    NotifyChanged();
    return true;
  default: return false;
  }
}

// ---- analog output ----

namespace {
// Indexed by OutputKind; newselect stores the list's row number as the kind, so the list must keep
// this order.
constexpr const char *kOutputTypes[] = {"0 - 10 Volts", "4 - 20 mA"};
} // namespace

// Any kind other than kMilliAmps4To20 is labelled as volts.
void AOFncBlkEditorHlp::ShowLabels() {
  const bool milliAmps = block_->OutputKind == AOFncBlkDef::kMilliAmps4To20;
  form->settext(kLowLabel, milliAmps ? " 4 mA" : " 0 V");
  form->settext(kHighLabel, milliAmps ? "20 mA" : "10 V");
}

void AOFncBlkEditorHlp::Show() {
  if (!block_)
    return;
  ShowLabels();
  // Guards the index into kOutputTypes; with another kind the field's text is left as it is.
  if (block_->OutputKind >= 0 && block_->OutputKind < 2)
    form->settext(kOutputType, kOutputTypes[block_->OutputKind], kIndexLast);
  form->setdouble(kOutputLow, block_->OutputLo);
  form->setdouble(kOutputHigh, block_->OutputHi);
  form->enable(kOutputLow, !ReadOnly());
  form->enable(kOutputHigh, !ReadOnly());
  // The output type can be changed only on programmable devices, while the scale limits are
  // editable on the others too.
  form->enable(kOutputType, IsProgrammableDeviceType(device->GetModelType()) && !ReadOnly());
}

bool AOFncBlkEditorHlp::newvalue(int32_t id, FormValue *value, int32_t /*sx*/) {
  if (!block_ || (id != kOutputLow && id != kOutputHigh))
    return false;
  if (const auto typed = TypedFor(*value, -kDoubleFieldLimit, kDoubleFieldLimit, false, value->getdouble()))
    (id == kOutputLow ? block_->OutputLo : block_->OutputHi) = *typed;
  return true;
}

bool AOFncBlkEditorHlp::newselect(int32_t id, int32_t sx, int32_t select) {
  if (!block_ || id != kOutputType)
    return false;
  if (select && sx >= 0) {
    block_->OutputKind = sx;
    ShowLabels();
  }
  return true;
}

// ---- analog and digital values ----

void AVFncBlkEditorHlp::Show() {
  if (!block_)
    return;
  form->setnum(kAvUseInitial, block_->UseInitial);
  form->setdouble(kAvInitialValue, block_->InitialValue);
  // Hiding the field does not clear InitialValue, so switching the option off and on again brings
  // the old number back.
  form->show(kAvInitialValue, block_->UseInitial != 0);
  form->enable(kAvUseInitial, !ReadOnly());
  form->enable(kAvInitialValue, !ReadOnly());
}

bool AVFncBlkEditorHlp::newvalue(int32_t id, FormValue *value, int32_t /*sx*/) {
  if (!block_ || id != kAvInitialValue)
    return false;
  // The float limits are passed because the result is narrowed to float; the analog input and
  // output limits use the double ones.
  if (const auto typed = TypedFor(*value, -kFloatFieldLimit, kFloatFieldLimit, false, value->getfloat()))
    block_->InitialValue = static_cast<float>(*typed);
  return true;
}

bool AVFncBlkEditorHlp::newselect(int32_t id, int32_t /*sx*/, int32_t select) {
  if (!block_ || id != kAvUseInitial)
    return false;
  block_->UseInitial = select ? 1 : 0;
  form->show(kAvInitialValue, block_->UseInitial != 0);
  return true;
}

void DVFncBlkEditorHlp::Show() {
  if (!block_)
    return;
  form->setnum(kDvUseInitial, block_->UseInitial);
  // Two radio buttons share InitialOn: 0 checks the first and 1 the second. Any other value checks
  // neither.
  form->setnum(kDvInitialOff, block_->InitialOn == 0 ? 1 : 0);
  form->setnum(kDvInitialOn, block_->InitialOn == 1 ? 1 : 0);
  for (int32_t id : {kDvInitialOff, kDvInitialOn})
    form->show(id, block_->UseInitial != 0);
  for (int32_t id : {kDvUseInitial, kDvInitialOff, kDvInitialOn})
    form->enable(id, !ReadOnly());
}

bool DVFncBlkEditorHlp::newselect(int32_t id, int32_t /*sx*/, int32_t select) {
  if (!block_)
    return false;
  switch (id) {
  case kDvUseInitial:
    block_->UseInitial = select ? 1 : 0;
    // Shows the block again so that the two state buttons appear or vanish with the option.
    Show();
    return true;
  case kDvInitialOff: block_->InitialOn = 0; return true;
  case kDvInitialOn: block_->InitialOn = 1; return true;
  default: return false;
  }
}

// ---- calibrations and sensitivities ----

namespace {
// These overloads hide that the two block types name their factor differently, which lets one
// template serve both.
float &Calibration(CIFncBlkDef &b) { return b.UnitsPerPulse; }
float &Calibration(FIFncBlkDef &b) { return b.UnitsPerHz; }
} // namespace

// The base class depends on Block, so its members must be reached through this->; without it the
// compiler would not look them up there.
template <typename Block> void CalibrationEditorHlp<Block>::Show() {
  if (!this->block_)
    return;
  this->form->setdouble(kCalibration, Calibration(*this->block_));
  this->form->enable(kCalibration, !this->ReadOnly());
}

template <typename Block> bool CalibrationEditorHlp<Block>::newvalue(int32_t id, FormValue *value, int32_t) {
  if (!this->block_ || id != kCalibration)
    return false;
  if (const auto typed = this->TypedFor(*value, -kFloatFieldLimit, kFloatFieldLimit, false, value->getfloat()))
    Calibration(*this->block_) = static_cast<float>(*typed);
  return true;
}

template <typename Block> bool CalibrationEditorHlp<Block>::newselect(int32_t id, int32_t, int32_t) {
  return this->block_ && id == kInputType; // taken without effect
}

// The template's bodies are in this source file, so other files can link only to the types
// instantiated here. A further block type needs a line here and its own Calibration overload.
template class CalibrationEditorHlp<CIFncBlkDef>;
template class CalibrationEditorHlp<FIFncBlkDef>;

void PIRFncBlkEditorHlp::Show() {
  if (!block_)
    return;
  form->setdouble(kPirMovementRate, block_->MovementRate);
  form->setdouble(kPirStillRate, block_->StillRate);
  form->enable(kPirMovementRate, !ReadOnly());
  form->enable(kPirStillRate, !ReadOnly());
}

bool PIRFncBlkEditorHlp::newvalue(int32_t id, FormValue *value, int32_t /*sx*/) {
  if (!block_ || (id != kPirMovementRate && id != kPirStillRate))
    return false;
  if (const auto typed = TypedFor(*value, -kDoubleFieldLimit, kDoubleFieldLimit, false, value->getdouble()))
    (id == kPirMovementRate ? block_->MovementRate : block_->StillRate) = *typed;
  return true;
}

// ---- counter and formulas ----

void CTRFncBlkEditorHlp::Show() {
  if (!block_)
    return;
  form->setnum(kCtrNonVolatile, block_->NonVolatile);
  form->enable(kCtrNonVolatile, !ReadOnly());
}

bool CTRFncBlkEditorHlp::newselect(int32_t id, int32_t /*sx*/, int32_t select) {
  if (!block_ || id != kCtrNonVolatile)
    return false;
  block_->NonVolatile = select ? 1 : 0;
  return true;
}

void FXFncBlkEditorHlp::Show() {
  if (!block_)
    return;
  form->settext(kFormula, block_->GetFormula());
  form->setnum(kFormulaNonVolatile, block_->NonVolatile);
  form->enable(kFormula, !ReadOnly());
  form->enable(kFormulaNonVolatile, !ReadOnly());
}

bool FXFncBlkEditorHlp::newvalue(int32_t id, FormValue *value, int32_t /*sx*/) {
  if (!block_ || id != kFormula)
    return false;
  block_->SetFormula(value->text());
  // A new formula is reported as a change of the block; the non-volatile flag below is stored
  // without that.
  NotifyChanged();
  return true;
}

bool FXFncBlkEditorHlp::newselect(int32_t id, int32_t /*sx*/, int32_t select) {
  if (!block_ || id != kFormulaNonVolatile)
    return false;
  block_->NonVolatile = select ? 1 : 0;
  return true;
}

// ---- system values and clock fields ----

void SYSFncBlkEditorHlp::Show() {
  if (!block_)
    return;
  // rows_ keeps the table positions valid for this device model, and list row i stands for
  // rows_[i]. It is rebuilt on each Show because the set depends on the model.
  rows_ = SystemValueRowsOfModel(device->GetModelType());
  form->clear(kSysParameter);
  int32_t chosen = -1;
  for (size_t i = 0; i < rows_.size(); ++i) {
    const SystemValueRow *row = SystemValueRowAt(rows_[i]);
    // A position without a table row still gets an empty line; leaving it out would shift all
    // later list rows against rows_.
    form->settext(kSysParameter, row ? row->Name : "", kIndexAppend);
    // The first row with the block's SysIndex wins; if none matches, row 0 is selected below.
    if (chosen < 0 && row && row->SysIndex == block_->SysIndex)
      chosen = static_cast<int32_t>(i);
  }
  form->select(kSysParameter, chosen < 0 ? 0 : chosen);
  form->enable(kSysParameter, !ReadOnly());
}

// Returns false even after the choice is stored; RefreshAll has then already brought the form up
// to date.
bool SYSFncBlkEditorHlp::newselect(int32_t id, int32_t sx, int32_t select) {
  if (!block_ || id != kSysParameter || !select || sx < 0 || sx >= static_cast<int32_t>(rows_.size()))
    return false;
  if (const SystemValueRow *row = SystemValueRowAt(rows_[static_cast<size_t>(sx)])) {
    block_->SetSystemValue(*row);
    form->RefreshAll();
  }
  return false;
}

// The field is selected here and not in Show, which only sets whether the list is enabled. Field
// is used directly as the row number, as newselect does in the other direction.
void RTCFncBlkEditorHlp::Attach(FncBlkDef &block) {
  TypeEditorHlp::Attach(block);
  if (block_)
    form->select(kRtcField, block_->Field);
}

void RTCFncBlkEditorHlp::Show() {
  if (block_)
    form->enable(kRtcField, !ReadOnly());
}

bool RTCFncBlkEditorHlp::newselect(int32_t id, int32_t sx, int32_t select) {
  if (!block_ || id != kRtcField || !select || sx < 0 || sx >= RTCFncBlkDef::kFieldCount)
    return false;
  block_->SelectRtcField(sx);
  form->RefreshAll();
  return false;
}

// ---- tables ----

void TBLFncBlkEditorHlp::Show() {
  if (!block_)
    return;
  form->settext(kTblPoints, block_->Points.ToText().c_str());
  form->enable(kTblPoints, !ReadOnly());
}

bool TBLFncBlkEditorHlp::newvalue(int32_t id, FormValue *value, int32_t /*sx*/) {
  if (!block_ || id != kTblPoints)
    return false;
  block_->Points.Parse(value->text());
  // Writes the table's own text back, so the user sees what Parse made of the entry.
  Show();
  return true;
}

// Fills the list of ready-made texts once per attached block. chosen_ belongs to the helper, not
// to the block, so the selection carries over to the next block.
void TXTFncBlkEditorHlp::Attach(FncBlkDef &block) {
  TypeEditorHlp::Attach(block);
  form->clear(kTxtDefaultList);
  for (const char *name : kTextDefaultNames)
    form->settext(kTxtDefaultList, name, kIndexAppend);
  form->select(kTxtDefaultList, chosen_);
}

void TXTFncBlkEditorHlp::Show() {
  if (!block_)
    return;
  form->settext(kTxtTexts, block_->Texts.ToText().c_str());
  for (int32_t id : {kTxtTexts, kTxtDefaultList, kTxtUseDefault})
    form->enable(id, !ReadOnly());
}

// The one path by which both typed and default texts reach the block; callers must have checked
// block_. The format's states are set from the parsed table, not from the raw text, so the two
// agree.
void TXTFncBlkEditorHlp::SetTexts(const char *text) {
  block_->Texts.Parse(text);
  block_->Format.SetStatesFromText(block_->Texts.ToText().c_str());
  Show();
}

bool TXTFncBlkEditorHlp::Action(int32_t id) {
  if (!block_ || id != kTxtUseDefault)
    return false;
  // In a read-only editor the button is taken but changes nothing.
  if (!ReadOnly())
    SetTexts(kTextDefaultLists[chosen_]);
  return true;
}

bool TXTFncBlkEditorHlp::newvalue(int32_t id, FormValue *value, int32_t /*sx*/) {
  if (!block_ || id != kTxtTexts)
    return false;
  if (ReadOnly())
    return true;
  // A line the table cannot hold is refused with the text, not dropped.
  const std::string bad = TxtTable::UnreadableLine(value->text());
  if (!bad.empty()) {
    // The quoted line is cut to 60 characters, which together with the fixed wording fits the
    // 256-byte buffer.
    char message[256];
    FormatText(message, sizeof message,
               "'%s' is not a line of the table: each line is a number, a comma and its text.",
               bad.substr(0, 60).c_str());
    form->message(message, "Warning ...");
    // Puts the stored texts back in place of the refused ones.
    Show();
    return true;
  }
  SetTexts(value->text());
  return true;
}

bool TXTFncBlkEditorHlp::newselect(int32_t id, int32_t sx, int32_t select) {
  if (!block_ || id != kTxtDefaultList)
    return false;
  // Only remembers the choice; the block's texts change when kTxtUseDefault is pressed.
  if (select && sx >= 0 && sx < 3)
    chosen_ = sx;
  return true;
}

// ---- e-mail and snapshot ----

void EMFncBlkEditorHlp::Show() {
  if (!block_)
    return;
  form->settext(kEmTo, block_->To);
  form->settext(kEmSubject, block_->Subject);
  form->settext(kEmMessage, block_->Message);
  for (int32_t id : {kEmTo, kEmSubject, kEmMessage})
    form->enable(id, !ReadOnly());
}

bool EMFncBlkEditorHlp::newvalue(int32_t id, FormValue *value, int32_t /*sx*/) {
  if (!block_)
    return false;
  switch (id) {
  // Longer texts are cut to the field. sizeof gives the room only while To, Subject and Message
  // are char arrays; as pointers they would be cut to a few characters.
  case kEmTo: CopyText(block_->To, sizeof block_->To, value->text()); break;
  case kEmSubject: CopyText(block_->Subject, sizeof block_->Subject, value->text()); break;
  case kEmMessage: CopyText(block_->Message, sizeof block_->Message, value->text()); break;
  default: break;
  }
  return false; // the texts are stored, not taken
}

void SNPFncBlkEditorHlp::Show() {
  if (!block_)
    return;
  std::string text;
  if (block_->Points)
    for (int32_t i = 0; i < block_->Points->Count(); ++i)
      text.append(block_->Points->Name(i)).append("\r\n");
  form->clear(kSnpPoints);
  form->settext(kSnpPoints, text.c_str());
  form->setnum(kSnpMaxRecords, block_->Depth);
  form->enable(kSnpPoints, !ReadOnly());
  form->enable(kSnpMaxRecords, !ReadOnly());
}

bool SNPFncBlkEditorHlp::newvalue(int32_t id, FormValue *value, int32_t /*sx*/) {
  if (!block_)
    return false;
  if (id == kSnpMaxRecords) {
    // The depth must be a whole number from 1 to the block's own HighestDepth; without a valid
    // number the old depth stays.
    if (const auto typed = TypedFor(*value, 1, block_->HighestDepth(), true, std::nullopt))
      block_->Depth = static_cast<int32_t>(*typed);
    return false; // stored, not taken
  }
  if (id != kSnpPoints)
    return false;
  // Splits the text at blanks, commas, tabs and line ends: "A1, B2\r\nC3" gives A1, B2 and C3. A
  // new list is built and then replaces the old one whole, so names deleted from the text go too.
  MutableNameList *names = CreateMutableNameList();
  std::string name;
  for (const char *c = value->text();; ++c) {
    // The end of the text counts as a separator, so the last name is added before the loop ends.
    // The empty() test keeps neighbouring separators, such as a comma and a blank, from adding
    // empty names.
    if (*c == 0 || std::strchr(" ,\r\n\t", *c)) {
      if (!name.empty())
        names->Add(name.c_str());
      name.clear();
      if (*c == 0)
        break;
    } else {
      name += *c;
    }
  }
  block_->Points = RefHolder<NameList>(names);
  NotifyChanged();
  // Rewrites the field with one name per line, whatever separators were typed.
  Show();
  return true;
}

// ---- schedule ----

void SCHFncBlkEditorHlp::Show() {
  if (!block_)
    return;
  // The block takes the 14 registers after its own: seven starts, then seven ends. With register
  // 100, Monday has 101 and 108, Sunday 107 and 114. These fields are derived and therefore stay
  // disabled; without a register they are blank.
  const int32_t reg = block_->Register;
  for (int day = 0; day < SCHFncBlkDef::kDays; ++day) {
    const ScheduleDayIds &ids = kScheduleDayIds[day];
    form->setnum(ids.startRegister, reg < 0 ? FormBlankInt : reg + day + 1);
    form->setnum(ids.endRegister, reg < 0 ? FormBlankInt : reg + day + 8);
    form->enable(ids.startRegister, false);
    form->enable(ids.endRegister, false);
    form->setnum(ids.start, block_->Start[day]);
    form->setnum(ids.end, block_->End[day]);
    form->enable(ids.start, !ReadOnly());
    form->enable(ids.end, !ReadOnly());
  }
}

bool SCHFncBlkEditorHlp::newvalue(int32_t id, FormValue *value, int32_t /*sx*/) {
  if (!block_)
    return false;
  if (id == kRegister) {
    // As the common register edit: empty, "auto" or 0 is none.
    int32_t reg = FncBlkDef::kNoRegister;
    if (value->getint() != FormBlankInt) {
      const std::optional<double> typed = TypedNumberIn(*form, *value, 0, 65535, true);
      if (!typed) {
        Show();
        return true;
      }
      if (*typed >= 1)
        reg = static_cast<int32_t>(*typed);
    }
    // An unchanged register skips the in-use check, and so does "none", which is negative and
    // cannot clash. A register reported as in use leaves the block as it was.
    if (reg != block_->Register && (reg < 0 || !CheckRegisterInUse(reg, *block_, *device, *form))) {
      block_->Register = reg;
      Show();
    }
    return true;
  }
  // Finds the day whose start or end field was edited; the register fields are not matched, as
  // they are never typed into.
  for (int day = 0; day < SCHFncBlkDef::kDays; ++day) {
    const bool start = id == kScheduleDayIds[day].start;
    if (start || id == kScheduleDayIds[day].end) {
      if (const auto typed = TypedFor(*value, kIntFieldLowest, kIntFieldHighest, true, value->getint()))
        (start ? block_->Start[day] : block_->End[day]) = static_cast<int32_t>(*typed);
      return true;
    }
  }
  return false;
}

// ---- PID ramp time ----

void PIDFncBlkEditorHlp::SetForm(FncBlkEditor *form) {
  // The base call comes first, then minutes is preset until Attach sets the unit from a block.
  EditorHelper::SetForm(form);
  form->setnum(kPidRampMinutes, 1);
  form->setnum(kPidRampSeconds, 0);
}

void PIDFncBlkEditorHlp::Attach(FncBlkDef &block) {
  TypeEditorHlp::Attach(block);
  if (!block_)
    return;
  // Sets both buttons, one on and one off, because the previous block may have used the other
  // unit.
  form->setnum(block_->RampInMinutes ? kPidRampMinutes : kPidRampSeconds, 1);
  form->setnum(block_->RampInMinutes ? kPidRampSeconds : kPidRampMinutes, 0);
}

void PIDFncBlkEditorHlp::Show() {
  if (!block_)
    return;
  // The stored time, also after a refused entry.
  form->setdouble(kPidRampTime, block_->RampTime);
  for (int32_t id : {kPidRampTime, kPidRampMinutes, kPidRampSeconds})
    form->enable(id, !ReadOnly());
}

bool PIDFncBlkEditorHlp::newvalue(int32_t id, FormValue *value, int32_t /*sx*/) {
  if (block_ && id == kPidRampTime)
    if (const auto typed = TypedFor(*value, -kFloatFieldLimit, kFloatFieldLimit, false, std::nullopt))
      block_->RampTime = static_cast<float>(*typed);
  return false; // stored, not taken
}

bool PIDFncBlkEditorHlp::newselect(int32_t id, int32_t /*sx*/, int32_t /*select*/) {
  if (!block_ || (id != kPidRampMinutes && id != kPidRampSeconds))
    return false;
  const bool minutes = id == kPidRampMinutes;
  // Converts only on a real change of unit, so choosing the current unit again does not scale the
  // time twice. 90 seconds become 1.5 minutes, and back again 90; the ramp itself stays equally
  // long.
  if (minutes != (block_->RampInMinutes != 0)) {
    block_->RampTime = minutes ? block_->RampTime / 60 : block_->RampTime * 60;
    block_->RampInMinutes = minutes ? 1 : 0;
    form->setdouble(kPidRampTime, block_->RampTime);
  }
  return true;
}

// ---- clock ----

namespace {

// Indexed by zoom_, which is 0, 1 or 2 for kZoom8, kZoom12 and kZoom24; a larger factor means
// wider slots and fewer hours in view.
constexpr double kZoomFactors[] = {1.8, 1.2, 0.6};
// step is the number of slots one press scrolls, limit the highest first slot at which forward
// stays enabled, and last the slot that kLast jumps to. The row is chosen by zoom_; the whole-day
// row does not scroll.
struct ScrollRule {
  int32_t step, limit, last;
};
constexpr ScrollRule kScrollRules[] = {{4, 62, 67}, {6, 45, 50}, {0, -1, -1}};

} // namespace

// Passes itself as the time line's parent, so drawn periods arrive in ScheduleChanged. Slot and
// zoom are the helper's own and carry over from the block edited before. The form may lack the
// control; timeline_ is then null, which each use tests.
void CLKFncBlkEditorHlp::Attach(FncBlkDef &block) {
  block_ = dynamic_cast<CLKFncBlkDef *>(&block);
  if (!block_)
    return;
  timeline_ = dynamic_cast<TimelineCtrl *>(form->getcontrol(kTimeline, this));
  if (timeline_) {
    timeline_->SetFirstSlot(slot_, requested_);
    double factor = 0;
    timeline_->SetZoom(factor, kZoomFactors[zoom_]);
  }
  form->setnum(zoomRadio_, 1);
  Show();
}

void CLKFncBlkEditorHlp::Show() {
  if (!block_)
    return;
  Fill();
  if (timeline_)
    timeline_->SetEditable(!ReadOnly());
  for (int32_t day = 0; day < ClockEntry::kDays; ++day)
    form->enable(kDayButtons, !ReadOnly(), day);
  form->enable(kTimeline, !ReadOnly());
  // Tabs, scrolling and zoom change only the view, so they stay enabled in a read-only editor.
  for (int32_t id : {kTabs, kBack, kForward, kZoom8, kZoom12, kZoom24})
    form->enable(id, true);
}

// Labels a tab with the weekdays of its record; record is used as an index unchecked and must be
// below kEntries.
void CLKFncBlkEditorHlp::ShowTab(int32_t record) {
  char text[64];
  WeekdayText(block_->Entries[record].Days, text, sizeof text);
  form->settext(kTabs, text, record);
}

void CLKFncBlkEditorHlp::Fill() {
  // SetSchedule calls back into ScheduleChanged, and setting the day buttons may reach newselect.
  // While this flag is set, both leave the block alone, so filling the form is not taken for an
  // edit.
  filling_ = true;
  if (timeline_) {
    timeline_->SetFirstSlot(slot_, requested_);
    timeline_->SetSchedule(block_->Entries[record_].Schedule);
    double factor = 0;
    timeline_->SetZoom(factor, kZoomFactors[zoom_]);
    // The setters above do not draw, so a single Redraw shows slot, schedule and zoom together.
    timeline_->Redraw();
  }
  for (int32_t day = 0; day < ClockEntry::kDays; ++day)
    form->setnum(kDayButtons, block_->Entries[record_].Days[day] ? 1 : 0, day);
  for (int32_t record = 0; record < CLKFncBlkDef::kEntries; ++record)
    ShowTab(record);
  filling_ = false;
}

// requested_ holds the slot asked for and slot_ the one the time line clamped it to: scrolling
// back by 4 from slot 0 requests -4 and leaves slot_ at 0. Redraws only when the first slot moved.
void CLKFncBlkEditorHlp::SetSlot(int32_t slot) {
  requested_ = slot;
  if (timeline_ && timeline_->SetFirstSlot(slot_, requested_))
    timeline_->Redraw();
}

void CLKFncBlkEditorHlp::EnableScroll(bool forward, bool back) {
  form->enable(kForward, forward);
  form->enable(kLast, forward);
  form->enable(kBack, back);
  form->enable(kFirst, back);
}

bool CLKFncBlkEditorHlp::Action(int32_t id) {
  if (!block_)
    return false;
  const ScrollRule &rule = kScrollRules[zoom_];
  switch (id) {
  case kBack:
  case kForward:
    SetSlot(slot_ + (id == kForward ? rule.step : -rule.step));
    // Must follow SetSlot, which updates slot_. At the closest zoom, forward from 60 gives 64,
    // which is past the limit of 62, so the forward buttons go off.
    EnableScroll(rule.limit >= slot_, slot_ > 0);
    break;
  case kLast:
    EnableScroll(false, true);
    SetSlot(rule.last);
    break;
  case kFirst:
    EnableScroll(true, false);
    SetSlot(0);
    break;
  default: break;
  }
  return false; // none of the scroll commands is taken
}

bool CLKFncBlkEditorHlp::newselect(int32_t id, int32_t sx, int32_t select) {
  if (!block_)
    return false;
  switch (id) {
  case kZoom8:
  case kZoom12:
  case kZoom24: {
    // Choosing the current zoom again must stop here, or the shift by 8 slots below would be
    // applied once more.
    if (id == zoomRadio_)
      return true;
    // Kept before zoom_ is overwritten, since the new first slot depends on the zoom left behind.
    const int32_t from = zoom_;
    // Relies on the three zoom ids being consecutive, in the order of kZoomFactors and
    // kScrollRules.
    zoom_ = id - kZoom8;
    double factor = 0;
    if (timeline_ && timeline_->SetZoom(factor, kZoomFactors[zoom_]))
      timeline_->Redraw();
    // The whole day is in view, so scrolling is switched off and the scale starts at midnight.
    if (zoom_ == 2) {
      EnableScroll(false, false);
      form->enable(kBack, false);
      SetSlot(0);
    } else {
      // Coming from the whole day, the view opens at 8:00 (slot 32) or 6:00 (slot 24). Between the
      // other two, 8 slots are half the difference between 12 hours (48 slots) and 8 hours (32),
      // so the middle stays put: 24 becomes 32 and back. Near midnight the time line clamps the
      // result.
      if (from == 2)
        SetSlot(zoom_ == 0 ? 32 : 24);
      else
        SetSlot(slot_ + (zoom_ == 0 ? 8 : -8));
      EnableScroll(slot_ <= kScrollRules[zoom_].last, slot_ > 0);
    }
    zoomRadio_ = id;
    return true;
  }
  case kTabs:
    if (sx >= 0 && sx < CLKFncBlkDef::kEntries) {
      // record_ must change before Fill, which shows the record it names.
      record_ = sx;
      Fill();
    }
    return true;
  case kDayButtons: {
    if (filling_ || sx < 0 || sx >= ClockEntry::kDays)
      return true;
    block_->Entries[record_].Days[sx] = select ? 1 : 0;
    ShowTab(record_);
    // Switching a weekday on takes it from the other records, so it has one schedule, and their
    // tabs are relabelled. Switching it off gives it to no other record.
    if (select)
      for (int32_t record = 0; record < CLKFncBlkDef::kEntries; ++record)
        if (record != record_ && block_->Entries[record].Days[sx]) {
          block_->Entries[record].Days[sx] = 0;
          ShowTab(record);
        }
    return true;
  }
  default: return false;
  }
}

// Stores the drawn periods in the record whose tab is open. The call that Fill itself causes
// through SetSchedule is ignored.
void CLKFncBlkEditorHlp::ScheduleChanged(int32_t /*controlId*/, const DaySchedule &schedule) {
  if (block_ && !filling_)
    block_->Entries[record_].Schedule = schedule;
}
