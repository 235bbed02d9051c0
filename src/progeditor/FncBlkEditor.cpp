#include "progeditor/BlkEditor.h"

#include "base/FieldText.h"
#include "base/TextHelpers.h"
#include "base/TextUtils.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "blocks/FncBlkDef.h"
#include "blocks/FncBlkFactory.h"
#include "blocks/FXFncBlkDef.h"
#include "compiler/CompileDeviceProgram.h"
#include "defs/Cord.h"
#include "forms/FormValue.h"
#include "forms/Formintl.h"
#include "forms/FrmCalType.h"
#include "forms/FrmCheckBtnType.h"
#include "forms/FrmComboType.h"
#include "forms/FrmDateTimeType.h"
#include "forms/FrmEditType.h"
#include "forms/FrmListBoxType.h"
#include "forms/FrmPushBtnType.h"
#include "forms/FrmRadioBtnType.h"
#include "forms/FrmSliderType.h"
#include "forms/FrmToolBarType.h"
#include "forms/FrmUpDownType.h"
#include "progcore/MonitorInfo.h"
#include "project/DeviceDef.h"
#include "project/DeviceModels.h"
#include "project/DisplayParmList.h"
#include "project/MarloEDisplayDef.h"
#include "project/ProjectMgr.h"
#include "shell/MainWindow.h"
// The editors' control ids (namespace blockeditor), named in the script.
#include "resources/quillon/blockeditors_ids.h"

#include <QWidget>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

namespace {

using namespace blockeditor;

// Escape and the close box reach the editor through the hidden "Cancel".
constexpr int32_t kCancel = 2;

constexpr int32_t kCommonControls[] = {kName,     kDescription, kRegister, kBroadcasts, kUnits,
                                       kScaleMin, kScaleMax,    kDecimals, kReadOnly1,  kReadOnly2};

constexpr const char kWarning[] = "Warning ...";
/// The highest register number the device's register map holds (it keeps
/// the register less one in 16 bits).
constexpr double kMaxRegister = 65535;

constexpr const char *kReservedNames[] = {"dt",  "sin", "cos",  "sqrt",  "min", "max",  "mod", "Hi",
                                          "Med", "Fan", "Off",  "Cool",  "Heat", "Auto", "Day", "Night",
                                          "Fan2", "oF", "exp",  "Klock", "CO2", "spkr", "if"};

constexpr const char *kHelpTopics[] = {
    "",
    "dev_prog_func_AnalogInput.htm",
    "dev_prog_func_AnalogOutput.htm",
    "dev_prog_func_DigitalInput.htm",
    "dev_prog_func_DigitalOutput.htm",
    "dev_prog_func_av.htm",
    "dev_prog_func_dv.htm",
    "dev_prog_func_fx.htm",
    "dev_prog_func_pid.htm",
    "dev_prog_func_pwm.htm",
    "dev_prog_func_lvd.htm",
    "dev_prog_func_pul.htm",
    "dev_prog_func_ctr.htm",
    "dev_prog_func_sys.htm",
    "dev_prog_func_rav.htm",
    "dev_prog_func_rdv.htm",
    "",
    "dev_prog_func_AVsel.htm",
    "dev_prog_func_DVsel.htm",
    "dev_prog_func_tst.htm",
    "dev_prog_func_AND.htm",
    "dev_prog_func_OR.htm",
    "dev_prog_func_dly.htm",
    "dev_prog_func_tbl.htm",
    "dev_prog_func_LCD.htm",
    "dev_prog_func_clk.htm",
    "dev_prog_func_snp.htm",
    "NC_prog_func_WV.htm",
    "NC_prog_func_WFV.htm",
    "dev_prog_func_txt.htm",
    "dev_prog_func_scan.htm",
    "dev_prog_func_fxDigital.htm",
    "dev_prog_func_rtc.htm",
    "dev_prog_func_sched.htm",
    "dev_prog_func_CounterInput.htm",
    "dev_prog_func_FrequencyInput.htm",
    "dev_prog_func_wav.htm",
    "dev_prog_func_wdv.htm",
    "dev_prog_func_em.htm",
    "dev_prog_func_Admin.htm",
    "dev_prog_func_LBR.htm",
    "dev_prog_func_sta.htm",
};
static_assert(std::size(kHelpTopics) == kBlkTypeCount);

/// A control through which the user changes something: edits, lists,
/// boxes, radios, buttons, sliders, pickers. Tabs, scroll bars and the
/// custom controls (whose helpers know what they show) are left alone.
bool TakesInput(const FrmItemType &item) {
  return dynamic_cast<const FrmEditType *>(&item) || dynamic_cast<const FrmComboType *>(&item) ||
         dynamic_cast<const FrmCheckBtnType *>(&item) || dynamic_cast<const FrmRadioBtnType *>(&item) ||
         dynamic_cast<const FrmPushBtnType *>(&item) || dynamic_cast<const FrmListBoxType *>(&item) ||
         dynamic_cast<const FrmSliderType *>(&item) || dynamic_cast<const FrmUpDownType *>(&item) ||
         dynamic_cast<const FrmDateTimeType *>(&item) || dynamic_cast<const FrmCalType *>(&item) ||
         dynamic_cast<const FrmToolBarType *>(&item);
}

bool SameNoCase(const char *a, const char *b) {
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
      return false;
  return *a == *b;
}

} // namespace

// ---- the helper base ----

void EditorHelper::AttachTo(DeviceDef &device, FncBlkDef &block) {
  this->device = &device;
  Attach(block);
}

void EditorHelper::NotifyChanged() {
  if (form && form->Parent())
    form->Parent()->BlockEdited();
}

bool EditorHelper::ReadOnly() const { return form && form->IsReadOnly(); }

std::optional<double> EditorHelper::TypedFor(const FormValue &value, double lowest, double highest, bool whole,
                                             std::optional<double> blank) {
  if (blank && IsBlankText(value.text()))
    return blank;
  std::optional<double> typed = form ? TypedNumberIn(*form, value, lowest, highest, whole) : std::nullopt;
  if (!typed)
    Show();
  return typed;
}

// ---- the dialog ----

FncBlkEditor::FncBlkEditor(int32_t resourceId, const ItemDef *const *defs, Form *owner, BlkEditorMgrParent *parent,
                           std::vector<std::unique_ptr<EditorHelper>> helpers)
    : Form(resourceId, defs, owner, true, false), helpers_(std::move(helpers)), parent_(parent), owner_(owner) {
  for (auto &helper : helpers_)
    helper->SetForm(this);
  hideform();
}

FncBlkEditor::~FncBlkEditor() = default;

void FncBlkEditor::AttachBlock(DeviceDef &device, const RefHolder<FncBlkDef> &block, bool readOnly) {
  device_ = &device;
  block_ = block;
  readOnly_ = readOnly;
  for (auto &helper : helpers_)
    helper->AttachTo(device, *block);
}

void FncBlkEditor::ShowEditor(bool readOnly) {
  UnlockInput();
  for (int32_t id : kCommonControls)
    enable(id, !readOnly);
  readOnly_ = readOnly;
  for (auto &helper : helpers_)
    helper->Show();
  if (readOnly_)
    LockInput();
  hidden_ = false;
  showform();
}

bool FncBlkEditor::KeepsWhileReadOnly(int32_t id) const {
  return id == kCancel || id == kClose || id == kHelp ||
         std::any_of(helpers_.begin(), helpers_.end(), [id](auto &h) { return h->SeesWhileReadOnly(id); });
}

void FncBlkEditor::LockInput() {
  // Every control, not a list of them: a look at a block must not let any
  // box tick, radio move or edit take text that is then thrown away. The
  // window itself is disabled, so a picture box (which its wrapper only
  // locks) and a coloured box look disabled too.
  FormSurface *surface = intl() ? intl()->client() : nullptr;
  if (!surface)
    return;
  for (const auto &item : surface->items) {
    if (!item || !item->window || !TakesInput(*item) || KeepsWhileReadOnly(item->id))
      continue;
    if (item->window->isEnabled()) {
      item->window->setEnabled(false);
      if (std::find(locked_.begin(), locked_.end(), item->id) == locked_.end())
        locked_.push_back(item->id);
    }
  }
}

void FncBlkEditor::UnlockInput() {
  for (int32_t id : locked_)
    if (FrmItemType *item = intl() ? intl()->item(id) : nullptr; item && item->window)
      item->window->setEnabled(true);
  locked_.clear();
}

void FncBlkEditor::HideEditor() {
  hidden_ = true;
  // A closed editor lets its device go (the next EditBlock attaches it
  // again): the device may be deleted while the editor waits in the cache.
  device_ = nullptr;
  block_.reset();
  QWidget *window = intl() ? intl()->window() : nullptr;
  const bool wasActive = window && window->isActiveWindow();
  hideform();
  close(); // out of the open dialogs until shown again
  // The owner takes the activation back, as a desktop gives it; without it
  // the editor shown again could not become the active window.
  if (wasActive && owner_ && owner_->intl() && owner_->intl()->window())
    owner_->intl()->window()->window()->activateWindow();
}

FncBlkDef *FncBlkEditor::AttachedBlock() const {
  if (!device_ || !block_ || device_->IndexOfBlock(block_.get()) < 0)
    return nullptr;
  return block_.get();
}

bool FncBlkEditor::StillAttached() {
  if (AttachedBlock())
    return true;
  if (!hidden_)
    HideEditor();
  return false;
}

bool FncBlkEditor::BlockPicked(int32_t blockIndex) {
  if (!StillAttached())
    return false;
  for (auto &helper : helpers_)
    if (helper->BlockPicked(blockIndex))
      return true;
  return false;
}

void FncBlkEditor::RefreshAll() {
  for (auto &helper : helpers_)
    helper->Show();
  if (readOnly_)
    LockInput();
}

void FncBlkEditor::CloseQuietly() {
  closingQuietly_ = true;
  Action(kCancel);
  closingQuietly_ = false;
  // Whatever a helper did with the close, the editor is closed now: its
  // owner forgets it and its device may go.
  if (!hidden_)
    HideEditor();
}

bool FncBlkEditor::Action(int32_t id) {
  if (!StillAttached())
    return id == kCancel || id == kClose; // the editor is hidden already
  for (auto &helper : helpers_)
    if (helper->Action(id))
      return true;
  return false;
}

bool FncBlkEditor::newvalue(int32_t id, FormValue *value, int32_t sx) {
  if (hidden_ || !StillAttached())
    return false;
  for (auto &helper : helpers_)
    if (helper->newvalue(id, value, sx))
      return true;
  return false;
}

bool FncBlkEditor::newselect(int32_t id, int32_t sx, int32_t select) {
  if (readOnly_ && !KeepsWhileReadOnly(id))
    return false;
  if (!StillAttached())
    return false;
  bool taken = false;
  for (auto &helper : helpers_)
    if (helper->newselect(id, sx, select)) {
      taken = true;
      break;
    }
  // A view control's helper may have shown its fields again.
  if (readOnly_ && !hidden_)
    LockInput();
  return taken;
}

void FncBlkEditor::newfocus(int32_t id, int32_t gained) {
  for (auto &helper : helpers_)
    if (helper->newfocus(id, gained))
      return;
}

void FncBlkEditor::timer() {
  // A visible editor whose block was deleted closes by itself.
  if (!hidden_)
    StillAttached();
}

// ---- register check, help and names ----

bool CheckRegisterInUse(int32_t reg, FncBlkDef &block, DeviceDef &device, Form &form) {
  for (int32_t r : block.GetRegisters(reg)) {
    RefHolder<FncBlkDef> user = device.FindBlockUsingRegister(r);
    if (user && user.get() != &block) {
      char text[256];
      FormatText(text, sizeof text, "ModBus regester address:(%d) already used\r\nby block:(%s).", reg,
                 user->GetName());
      form.message(text, kWarning);
      form.setnum(kRegister, block.Register);
      return true;
    }
  }
  return false;
}

const char *BlockHelpTopic(int32_t type) {
  return type >= 0 && type < kBlkTypeCount ? kHelpTopics[type] : "";
}

std::optional<double> TypedNumberIn(Form &form, const FormValue &value, double lowest, double highest,
                                    bool whole) {
  const std::string text = value.text() ? value.text() : "";
  const size_t first = text.find_first_not_of(" \t");
  const size_t last = text.find_last_not_of(" \t");
  const std::string number = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
  double read = 0;
  bool ok = !number.empty();
  if (ok) {
    const char *start = number.c_str();
    char *end = nullptr;
    errno = 0;
    read = std::strtod(start, &end);
    ok = end == start + number.size() && errno != ERANGE && std::isfinite(read) && read >= lowest &&
         read <= highest && (!whole || read == std::floor(read));
    // Hexadecimal, infinities and the like are no numbers of an edit.
    ok = ok && number.find_first_not_of("0123456789+-.eE") == std::string::npos;
  }
  if (ok)
    return read;
  char message[256];
  FormatText(message, sizeof message, "%s is not a number in the valid range %.15g to %.15g.",
             number.empty() ? "An empty entry" : ("'" + number.substr(0, 40) + "'").c_str(), lowest, highest);
  form.message(message, kWarning);
  return std::nullopt;
}

void ShowBlockHelp(Form &owner, int32_t type) {
  const char *topic = BlockHelpTopic(type);
  if (*topic)
    OpenHelpFile(owner, topic);
}

bool IsReservedBlockName(const char *name) {
  for (const char *reserved : kReservedNames)
    if (SameNoCase(name, reserved))
      return true;
  return false;
}

// ---- the common helper ----

std::vector<uint8_t> FncBlkEditorHlp::Record() const {
  // The whole record, however long its texts are.
  RefHolder<bStreamPlus> stream(CreatebStreamPlus(4096));
  {
    pStreamWriter top(stream.get(), FncBlkDef::kOuterRecordBase + static_cast<uint32_t>(block_->GetType()),
                      FncBlkDef::kOuterRecordVersion);
    WriteFncBlkDef(top, *block_);
  }
  return {stream->Data(), stream->Data() + stream->Size()};
}

void FncBlkEditorHlp::SetForm(FncBlkEditor *editor) {
  EditorHelper::SetForm(editor);
  // Longer text is not cut without a word: the edit tells the limit first.
  form->setnum(kName, Name16::kSize - 1, FrmEditType::kTextLimit);
  form->setnum(kUnits, ValueFormat::kUnitsSize - 1, FrmEditType::kTextLimit);
}

void FncBlkEditorHlp::Attach(FncBlkDef &block) {
  block_ = &block;
  snapshot_ = Record();
  const auto *formula = dynamic_cast<const FormulaFncBlkDef *>(block_);
  formulaAttached_ = formula ? formula->GetFormula() : "";
  Show();
}

void FncBlkEditorHlp::Show() {
  if (!block_)
    return;
  form->settext(kName, block_->GetName());
  form->settext(kDescription, block_->Description.c_str());
  form->clear(kDecimals);
  const int32_t model = device->GetModelType();
  if (model == 20 || (model >= 22 && model <= 25)) {
    form->settext(kReadOnly1, "Read Only on com1");
    form->show(readOnly2Id_, true);
  } else if (IsKelvarDeviceType(model)) {
    form->settext(kReadOnly1, "Read Only TCP");
    form->settext(readOnly2Id_, "Read Only RS485");
    form->show(readOnly2Id_, true);
  } else {
    form->settext(kReadOnly1, "Read Only");
    form->show(readOnly2Id_, false);
  }
  const char *const *formats = ValueFormat::PictureList();
  const int count = IsProgrammableDeviceType(model) ? 15 : 3;
  for (int i = 0; i < count && formats[i]; ++i)
    form->settext(kDecimals, formats[i], -2);
  form->setnum(kRegister, block_->Register < 0 ? FormBlankInt : block_->Register);
  form->setnum(kManual, block_->ManualOverride);
  form->setnum(kReadOnly1, block_->ReadOnly1);
  form->setnum(readOnly2Id_, block_->ReadOnly2);
  if (readOnly2Id_ != kReadOnly2)
    form->enable(readOnly2Id_, !ReadOnly());
  form->setnum(kBroadcasts, block_->AcceptBroadcasts);
  form->settext(kUnits, block_->Format.GetUnits());
  form->setdouble(kScaleMin, block_->Format.GetMin());
  form->setdouble(kScaleMax, block_->Format.GetMax());
  form->select(kDecimals, block_->Format.GetDecimals());
  form->setnum(kInt16, block_->ValueType == FncBlkDef::kValueInt16 ? 1 : 0);
  form->setnum(kFloat32, block_->ValueType == FncBlkDef::kValueFloat32 ? 1 : 0);
  if (IsReservedBlockName(block_->GetName()))
    form->enable(kName, false);
}

bool FncBlkEditorHlp::newvalue(int32_t id, FormValue *value, int32_t /*sx*/) {
  if (!block_)
    return false;
  switch (id) {
  case kDescription: block_->Description = value->text(); return true;
  case kRegister: {
    // Empty, "auto" or 0 is no register; a number is one the device's
    // register map holds.
    int32_t stored = FncBlkDef::kNoRegister;
    if (value->getint() != FormBlankInt) {
      const std::optional<double> typed = TypedNumberIn(*form, *value, 0, kMaxRegister, true);
      if (!typed) {
        form->setnum(kRegister, block_->Register);
        return true;
      }
      if (*typed >= 1)
        stored = static_cast<int32_t>(*typed);
    }
    if (stored != block_->Register && (stored < 0 || !CheckRegisterInUse(stored, *block_, *device, *form)))
      block_->Register = stored;
    // The edit shows the register as stored ("0" is none, shown empty).
    form->setnum(kRegister, block_->Register);
    return true;
  }
  case kScaleMax:
  case kScaleMin: {
    // An emptied edit gives the framework's blank value; a number is one
    // the stored 32-bit float keeps.
    float scale = value->getfloat();
    if (!IsBlankText(value->text())) {
      const std::optional<double> typed = TypedNumberIn(*form, *value, -kFloatFieldLimit, kFloatFieldLimit, false);
      if (!typed) {
        form->setdouble(id, id == kScaleMin ? block_->Format.GetMin() : block_->Format.GetMax());
        return true;
      }
      scale = static_cast<float>(*typed);
    }
    if (id == kScaleMin)
      block_->Format.SetRange(scale, block_->Format.GetMax());
    else
      block_->Format.SetRange(block_->Format.GetMin(), scale);
    return true;
  }
  case kUnits: block_->Format.SetUnits(value->text()); return true;
  case kName: Rename(value->text()); return true;
  default: return false;
  }
}

void FncBlkEditorHlp::Rename(const char *typed) {
  // The name is cut to what a block keeps before it is checked, so that the
  // checks and every renamed reference see the name that is stored.
  Name16 cut(typed);
  const char *n = cut.Text();
  const std::string old = block_->GetName();
  char text[160];
  auto refuse = [&](const char *message) { form->message(message, kWarning); };
  bool refused = false;
  if (std::strspn(n, " \t\r\n") == std::strlen(n)) {
    refuse("A block needs a name.");
    refused = true;
  } else if (IsReservedBlockName(n)) {
    FormatText(text, sizeof text, "The name '%s' is a reserved name and can not be used as a block name", n);
    refuse(text);
    refused = true;
  } else if (device->FindBlockIndex(n) >= 0) {
    FormatText(text, sizeof text, "The name '%s' is used by another block name", n);
    refuse(text);
    refused = true;
  } else {
    // The character is named as typed: all the bytes of a letter such as
    // "ä" in a UTF-8 name, one byte of a Windows-1252 one.
    const bool utf8 = IsUtf8Text(n);
    for (const char *c = n; *c; c += CharacterBytes(c, utf8))
      if (!std::isalnum(static_cast<unsigned char>(*c)) && *c != '_') {
        const std::string character(c, static_cast<size_t>(CharacterBytes(c, utf8)));
        FormatText(text, sizeof text, "block names cannot contain specail characters (%s)", character.c_str());
        refuse(text);
        refused = true;
        break;
      }
    if (std::isdigit(static_cast<unsigned char>(n[0]))) {
      refuse("block names cannot start with a number");
      refused = true;
    }
  }
  if (refused) {
    form->settext(kName, old.c_str());
    return;
  }
  for (int32_t i = 0; i < device->BlockCount(63); ++i)
    if (RefHolder<FncBlkDef> b = device->GetBlock(i))
      b->RenameLinks(old.c_str(), n);
  device->GetDisplayParmList().RenameBlockRefs(old.c_str(), n);
  device->GetMarloEDisplayDef().RenameBlockRefs(old.c_str(), n);
  Cord from, to;
  device->GetBlockCord(from, device->FindBlockIndex(old.c_str()));
  device->GetBlockCord(to, device->FindBlockIndex(old.c_str()));
  to.SetBlockName(n);
  if (theProjectMgr)
    theProjectMgr->UpdateRefs(from, to);
  block_->Name = n;
  RenameMonitoredBlock(*device, old.c_str(), n);
  form->settext(kName, n);
  NotifyChanged();
}

bool FncBlkEditorHlp::newselect(int32_t id, int32_t sx, int32_t select) {
  if (!block_)
    return false;
  const uint8_t flag = select ? 1 : 0;
  switch (id) {
  case kFloat32: block_->ValueType = FncBlkDef::kValueFloat32; return true;
  case kInt16: block_->ValueType = FncBlkDef::kValueInt16; return true;
  case kDecimals:
    if (select && sx >= 0)
      block_->Format.SetFormatIndex(sx);
    return true;
  case kBroadcasts: block_->AcceptBroadcasts = flag; return true;
  case kManual: block_->ManualOverride = flag; return true;
  case kReadOnly1: block_->ReadOnly1 = flag; return true;
  default:
    if (id == readOnly2Id_) {
      block_->ReadOnly2 = flag;
      return true;
    }
    return false;
  }
}

bool FncBlkEditorHlp::Action(int32_t id) {
  if (!block_)
    return false;
  if (id == kCancel || id == kClose) {
    // A formula written here that does not compile, or names a block the
    // device does not have, is kept, but not without a word: the device
    // would compute it only up to the error, or read nothing for that name.
    auto *formula = dynamic_cast<FormulaFncBlkDef *>(block_);
    std::string error;
    if (formula && device && !form->ClosingQuietly() && !ReadOnly() && formulaAttached_ != formula->GetFormula() &&
        !FormulaFitsDevice(*device, formula->GetFormula(), &error)) {
      const std::string text = "Syntax error in the formula: " + error + ".\n\nThe formula is kept as it stands.";
      form->message(text.c_str(), kWarning);
    }
    if (Record() != snapshot_)
      device->Changed(block_->GetType() == kBlkSNP ? kChangeBlocks : kChangeDeviceOther);
    form->HideEditor();
    return true;
  }
  if (id == kHelp)
    ShowBlockHelp(*form, block_->GetType());
  return false;
}
