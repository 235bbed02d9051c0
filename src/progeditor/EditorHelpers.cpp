// The generic editor helpers: source lists, parameters, flags and time units.
#include "progeditor/BlkEditor.h"

#include "base/NameList.h"
#include "blocks/BlkInput.h"
#include "blocks/FncBlkDef.h"
#include "forms/AppSetItem.h"
#include "forms/FormValue.h"
#include "project/DeviceDef.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The value has the six low bits set. It takes the place of a helper's own kind mask, both for
// filling the list and for checking picks, once the any-kind box is on.
constexpr int32_t kAnyKind = 63;
constexpr int32_t kDynPaletteAnalog[] = {0, 5, 0};
constexpr int32_t kDynPaletteDigital[] = {0, 3, 0};

// Names that differ only in case compare as equal here. The cast to unsigned char is needed
// because tolower is undefined for negative char values other than EOF.
bool LessNoCase(const std::string &a, const std::string &b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
  });
}

/// Only spaces, commas, tabs, CR and LF.
bool IsBlankName(const char *name) {
  // An empty name never enters the loop and so counts as blank.
  for (; *name; ++name)
    if (!std::strchr(" ,\t\r\n", *name))
      return false;
  return true;
}

} // namespace

// ---- source lists and picks ----

void LinkEditorHlp::FillList(int32_t mask, const char *source) {
  std::unique_ptr<MutableNameList> names(CreateMutableNameList());
  device->CollectBlockNames(*names, mask, kBlkPhysicalOutput);
  std::vector<std::string> sorted;
  for (int32_t i = 0; i < names->Count(); ++i)
    sorted.emplace_back(names->Name(i));
  // A stable sort keeps names that differ only in case in the order they were collected.
  std::stable_sort(sorted.begin(), sorted.end(), LessNoCase);
  // The list is refilled on each Show, so old rows must go first. The kNoneSource row is added
  // ahead of the sorted names, which makes it row 0; the select below and InputEditorHlp::newvalue
  // rely on that position.
  form->clear(listId_);
  form->settext(listId_, kNoneSource, kIndexAppend);
  for (const std::string &name : sorted)
    form->settext(listId_, name.c_str(), kIndexAppend);
  // A null or empty source selects the none row. Any other source is passed on as text, without
  // checking that it is among the collected names.
  if (source && *source)
    form->settext(listId_, source, kIndexLast);
  else
    form->select(listId_, 0);
}

// Remembers whether the source list was the last control to gain focus, which is what lets
// BlockPicked accept a block. Returning false leaves the event to other helpers.
bool LinkEditorHlp::newfocus(int32_t id, int32_t gained) {
  listHasFocus_ = id == listId_ && gained != 0;
  return false;
}

// Without focus on the list the pick is left to others. With focus it is always taken, even when
// the block is refused, and a refused block leaves the link unchanged.
bool LinkEditorHlp::BlockPicked(int32_t blockIndex) {
  if (!listHasFocus_)
    return false;
  RefHolder<FncBlkDef> picked = device->GetBlock(blockIndex);
  if (!picked || (picked->TypeFlags() & kBlkPhysicalOutput))
    return true;
  // One shared bit between the block's flags and PickMask is enough to pass.
  if (!(picked->TypeFlags() & PickMask()))
    return true;
  Name16 name(picked->GetName());
  form->settext(listId_, name.Text(), kIndexLast);
  Store(name.Text());
  NotifyChanged();
  return true;
}

// ---- one input link ----

InputEditorHlp::InputEditorHlp(int32_t listId, int32_t mask, int32_t anyKindId, BlockField<Name16> field)
    : LinkEditorHlp(listId, anyKindId), mask_(mask), field_(std::move(field)) {}

// The any-kind state is not kept in the block but worked out again from the link on each attach.
// With an analog mask and a source lacking kBlkAnalog, the box starts on; with no source, or one
// that cannot be found, it starts off. The pointer from field_ is kept for later writes, so it
// must stay valid while attached.
void InputEditorHlp::Attach(FncBlkDef &block) {
  source_ = field_(block);
  anyKind_ = false;
  if (source_ && !IsBlankName(source_->Text())) {
    // A source of the other kind is listed only with every kind.
    if (RefHolder<FncBlkDef> from = device->FindBlock(source_->Text())) {
      if ((mask_ & kBlkAnalog) ? !(from->TypeFlags() & kBlkAnalog)
                               : ((mask_ & kBlkDigital) && !(from->TypeFlags() & kBlkDigital)))
        anyKind_ = true;
    }
  }
  Show();
}

void InputEditorHlp::Show() {
  if (!source_)
    return;
  form->setnum(anyKindId_, anyKind_ ? 1 : 0);
  // FillList only tests for an empty string, so a name made of spaces or commas is turned into
  // null here to select the none row.
  FillList(anyKind_ ? kAnyKind : mask_, IsBlankName(source_->Text()) ? nullptr : source_->Text());
  form->enable(listId_, !ReadOnly());
  form->enable(anyKindId_, !ReadOnly());
}

bool InputEditorHlp::newvalue(int32_t id, FormValue *value, int32_t sx) {
  if (id != listId_ || !source_)
    return false;
  // An sx of 0 matches the none row that FillList puts first, so the link is cleared instead of
  // storing that row's text.
  Store(sx == 0 ? "" : value->text());
  NotifyChanged();
  return true;
}

bool InputEditorHlp::newselect(int32_t id, int32_t /*sx*/, int32_t select) {
  // An id of 0 is refused, since anyKindId_ may itself be 0 and would otherwise match.
  if (id != anyKindId_ || !source_ || id == 0)
    return false;
  anyKind_ = select != 0;
  // The mask has changed, so the list is filled again; the stored source stays as it is.
  Show();
  return true;
}

void InputEditorHlp::Store(const char *name) {
  if (source_)
    *source_ = name;
}

// ---- BlkInput parameters ----

BlkInputEditorHlp::BlkInputEditorHlp(int32_t listId, int32_t dynId, int32_t anyKindId, int32_t mask,
                                     const int32_t *palette, BlockField<BlkInput> field)
    : LinkEditorHlp(listId, anyKindId), dynId_(dynId), mask_(mask), palette_(palette), field_(std::move(field)) {}

void BlkInputEditorHlp::Attach(FncBlkDef &block) {
  input_ = field_(block);
  form->setcolors(dynId_, palette_);
  if (input_ && anyKindId_)
    form->setnum(anyKindId_, input_->Edge ? 1 : 0);
  Show();
}

// Id 0 stands for a control the form does not have, so callers can pass their whole set of ids.
void BlkInputEditorHlp::Enable(int32_t id, bool on) {
  if (id)
    form->enable(id, on);
}

// Edge serves as the any-kind state, so unlike in InputEditorHlp it is kept in the input itself.
// Callers must check input_ first.
void BlkInputEditorHlp::ShowLink() {
  if (anyKindId_)
    form->setnum(anyKindId_, input_->Edge ? 1 : 0);
  FillList(input_->Edge ? kAnyKind : mask_, input_->Source.Text());
}

bool BlkInputEditorHlp::newvalue(int32_t id, FormValue *value, int32_t /*sx*/) {
  if (id != listId_ || !input_)
    return false;
  // "--none--" is stored as it stands: the parameter's no-source token.
  Store(value->text());
  NotifyChanged();
  return true;
}

bool BlkInputEditorHlp::newselect(int32_t id, int32_t /*sx*/, int32_t select) {
  if (!input_ || id == 0)
    return false;
  if (id == dynId_) {
    input_->Dyn = select ? 1 : 0;
    // Dyn does not affect the list's mask, so switching visibility is enough. Edge does, so its
    // branch below runs the full Show.
    Visibility();
    NotifyChanged();
    return true;
  }
  if (id == anyKindId_) {
    input_->Edge = select ? 1 : 0;
    Show();
    return true;
  }
  return false;
}

// Uses the same choice as ShowLink, so a block picked by hand is held to the mask the list was
// filled with.
int32_t BlkInputEditorHlp::PickMask() const { return input_ && input_->Edge ? kAnyKind : mask_; }

void BlkInputEditorHlp::Store(const char *name) {
  if (input_)
    input_->Source = name;
}

ParameterEditorHlp::ParameterEditorHlp(int32_t constId, int32_t listId, int32_t dynId, int32_t anyKindId,
                                       BlockField<BlkInput> field)
    : BlkInputEditorHlp(listId, dynId, anyKindId, kBlkAnalog, kDynPaletteAnalog, std::move(field)),
      constId_(constId) {}

// Constant and link controls are both filled whichever is in use, so a later change of Dyn only
// needs Visibility.
void ParameterEditorHlp::Show() {
  if (!input_)
    return;
  ShowLink();
  form->setdouble(constId_, input_->Value);
  for (int32_t id : {constId_, listId_, dynId_, anyKindId_})
    Enable(id, !ReadOnly());
  Visibility();
}

void ParameterEditorHlp::Visibility() {
  const bool linked = input_->Dyn != 0;
  form->setnum(dynId_, linked ? 1 : 0);
  form->show(constId_, !linked);
  form->show(listId_, linked);
  if (anyKindId_)
    form->show(anyKindId_, linked);
}

bool ParameterEditorHlp::newvalue(int32_t id, FormValue *value, int32_t sx) {
  if (input_ && id == constId_) {
    // When TypedFor gives no result, Value keeps its old number, but the event is still taken.
    if (const auto typed = TypedFor(*value, -kDoubleFieldLimit, kDoubleFieldLimit, false, value->getdouble()))
      input_->Value = *typed;
    return true;
  }
  return BlkInputEditorHlp::newvalue(id, value, sx);
}

ParameterEditorHlpD::ParameterEditorHlpD(int32_t onId, int32_t offId, int32_t listId, int32_t dynId,
                                         int32_t anyKindId, BlockField<BlkInput> field, int32_t enableId,
                                         BlockField<uint8_t> enable)
    : BlkInputEditorHlp(listId, dynId, anyKindId, kBlkDigital, kDynPaletteDigital, std::move(field)), onId_(onId),
      offId_(offId), enableId_(enableId), enableField_(std::move(enable)) {}

void ParameterEditorHlpD::Attach(FncBlkDef &block) {
  // This must come before the base Attach, which calls Show, and Show reads enable_. A null
  // enable_ means the parameter has no enable box and is not hidden by one.
  enable_ = enableId_ && enableField_ ? enableField_(block) : nullptr;
  BlkInputEditorHlp::Attach(block);
}

void ParameterEditorHlpD::Show() {
  if (!input_)
    return;
  if (enable_)
    form->setnum(enableId_, *enable_ ? 1 : 0);
  ShowLink();
  // Any non-zero value counts as on: 0.5 sets the on button to 1 and the off button to 0.
  form->setnum(onId_, input_->Value != 0 ? 1 : 0);
  form->setnum(offId_, input_->Value == 0 ? 1 : 0);
  if (enable_)
    Enable(enableId_, !ReadOnly());
  for (int32_t id : {onId_, offId_, listId_, dynId_, anyKindId_})
    Enable(id, !ReadOnly());
  Visibility();
}

void ParameterEditorHlpD::Visibility() {
  const bool linked = input_->Dyn != 0;
  form->setnum(dynId_, linked ? 1 : 0);
  form->show(onId_, !linked);
  form->show(offId_, !linked);
  form->show(listId_, linked);
  if (anyKindId_)
    form->show(anyKindId_, linked);
  // Runs after the choice between constant and link, because a cleared enable flag overrides it
  // and hides all five controls. The other branch shows dynId_ again, since an earlier pass may
  // have hidden it and nothing above does so.
  if (enable_ && *enable_ == 0) {
    for (int32_t id : {onId_, offId_, listId_, anyKindId_, dynId_})
      if (id)
        form->show(id, false);
  } else {
    form->show(dynId_, true);
  }
}

bool ParameterEditorHlpD::newselect(int32_t id, int32_t sx, int32_t select) {
  if (!input_ || id == 0)
    return false;
  if (id == onId_ && select) {
    input_->Value = 1.0;
    return true;
  }
  if (id == offId_ && select) {
    input_->Value = 0.0;
    return true;
  }
  // The button being released is taken without writing. Going from on to off, the on button's
  // select of 0 ends here and the off button's select of 1 stores 0.0, so the order of the two
  // events does not matter.
  if (id == onId_ || id == offId_)
    return true;
  if (enable_ && id == enableId_) {
    // Not taken: the helpers after this one still see the enable box.
    *enable_ = select ? 1 : 0;
    Visibility();
    return false;
  }
  return BlkInputEditorHlp::newselect(id, sx, select);
}

bool ParameterEditorHlpD::newvalue(int32_t id, FormValue *value, int32_t sx) {
  return BlkInputEditorHlp::newvalue(id, value, sx);
}

ToggleParameterEditorHlp::ToggleParameterEditorHlp(int32_t checkId, int32_t listId, int32_t dynId, int32_t anyKindId,
                                                   int32_t onLabelId, int32_t offLabelId, BlockField<BlkInput> field)
    : BlkInputEditorHlp(listId, dynId, anyKindId, kBlkDigital, kDynPaletteAnalog, std::move(field)),
      checkId_(checkId), onLabelId_(onLabelId), offLabelId_(offLabelId) {}

void ToggleParameterEditorHlp::Show() {
  if (!input_)
    return;
  ShowLink();
  form->setnum(checkId_, input_->Value != 0 ? 1 : 0);
  for (int32_t id : {checkId_, listId_, dynId_, anyKindId_})
    Enable(id, !ReadOnly());
  Visibility();
}

// The on and off labels go with the linked source, while the check box stands for the constant.
// Value is not touched, so it is still there when Dyn is cleared.
void ToggleParameterEditorHlp::Visibility() {
  const bool linked = input_->Dyn != 0;
  form->setnum(dynId_, linked ? 1 : 0);
  form->show(onLabelId_, linked);
  form->show(offLabelId_, linked);
  form->show(checkId_, !linked);
  form->show(listId_, linked);
  if (anyKindId_)
    form->show(anyKindId_, linked);
}

bool ToggleParameterEditorHlp::newselect(int32_t id, int32_t sx, int32_t select) {
  if (input_ && id == checkId_) {
    input_->Value = select;
    return true;
  }
  return BlkInputEditorHlp::newselect(id, sx, select);
}

bool ToggleParameterEditorHlp::newvalue(int32_t id, FormValue *value, int32_t sx) {
  return BlkInputEditorHlp::newvalue(id, value, sx);
}

// ---- flags and time units ----

ToggleEditorHlp::ToggleEditorHlp(int32_t checkId, BlockField<int32_t> field)
    : checkId_(checkId), field_(std::move(field)) {}

void ToggleEditorHlp::Attach(FncBlkDef &block) {
  flag_ = field_(block);
  Show();
}

void ToggleEditorHlp::Show() {
  if (!flag_)
    return;
  form->setnum(checkId_, *flag_ ? 1 : 0);
  form->enable(checkId_, !ReadOnly());
}

bool ToggleEditorHlp::newselect(int32_t id, int32_t /*sx*/, int32_t select) {
  if (!flag_ || id != checkId_)
    return false;
  *flag_ = select;
  return true;
}

// The order of the ids defines Unit: 0 for hours, 1 for minutes, 2 for seconds. Show and newselect
// both depend on it.
HMSEditorHlp::HMSEditorHlp(int32_t hoursId, int32_t minutesId, int32_t secondsId, BlockField<BlkTimeInput> field)
    : ids_{hoursId, minutesId, secondsId}, field_(std::move(field)) {}

void HMSEditorHlp::Attach(FncBlkDef &block) {
  input_ = field_(block);
  Show();
}

void HMSEditorHlp::Show() {
  if (!input_)
    return;
  for (int32_t unit = 0; unit < 3; ++unit) {
    // At most one button is set; a Unit outside 0 to 2 leaves all three clear.
    form->setnum(ids_[unit], input_->Unit == unit ? 1 : 0);
    form->enable(ids_[unit], !ReadOnly());
  }
}

bool HMSEditorHlp::newselect(int32_t id, int32_t /*sx*/, int32_t /*select*/) {
  if (!input_)
    return false;
  for (int32_t unit = 0; unit < 3; ++unit)
    if (id == ids_[unit]) {
      // The index of the matching id is the stored value, so the minutes button stores 1.
      input_->Unit = unit;
      return true;
    }
  return false;
}
