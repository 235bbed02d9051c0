// The icon editor of a touch-thermostat display page: the block whose value
// picks the icon, the value-to-icon table in a scroll section, the icon
// picker that pops up beside a line's icon button, and the template picker
// over the icon templates file.
#include "nodepages/ThermostatDialogs.h"

#include "blocks/FncBlkDef.h"
#include "forms/CommonDialogs.h"
#include "forms/Form.h"
#include "forms/FormValue.h"
#include "forms/ItemDef.h"
#include "nodepagescore/IconTemplates.h"
#include "project/DeviceDef.h"
#include "project/MarloEDisplayDef.h"
// The dialogs' and their controls' ids (namespace thermostat), named in the script.
#include "resources/quillon/thermostat_ids.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace thermostat {
namespace {

/// The table's columns, the dialogs' Close button, and the commands of the
/// icon picker: four rows of buttons, each reported as the first row's
/// command 9000 + icon index.
enum Control : int32_t {
  kValueColumn = 5001,
  kIconColumn = 5002,
  kClose = 2,
  kPickerCommand = 9000,
};

constexpr int32_t kLine = 65536;
constexpr int32_t kEmptyPicture = 1512;
constexpr int32_t kPictureStrip = 1482;
constexpr int32_t kIconsPerRow = 10;
// The picker's place below the dialog's top, as the editor has always put it.
constexpr int32_t kPickerDrop = 230;
constexpr int32_t kPickerRight = 10;

constexpr std::array<int32_t, kThermostatIconCount> kIconBitmaps = {
    1512, 1490, 1493, 1491, 1502, 1492, 1505, 1515, 1516, 1495, // 0-9
    1517, 1494, 1518, 1496, 1519, 1520, 1521, 1522, 1523, 1524, // 10-19
    1525, 1526, 1497, 1498, 1499, 1500, 1510, 1506, 329,  1503, // 20-29
    1508, 1501, 1504, 1509, 328,  1527, 1528, 1529,             // 30-37
};

const ScrlSectHeader kValueHeader{"Value", 45, kValueTemplate, kValueColumn};
const ScrlSectHeader kIconHeader{"Icon", 50, kIconTemplate, kIconColumn};
const ScrlSectHeader *const kTableHeaders[] = {&kValueHeader, &kIconHeader, nullptr};
const ScrlSectDef2 kTableDef(kTable, kTableHeaders, kAnchorStretchVertical | kAnchorStretchHorizontal);
const ItemDef *const kEditorDefs[] = {&kTableDef, nullptr};

// One picker row: push buttons {kind, image, command, no string}, ended by 0.
constexpr std::array<int32_t, kIconsPerRow * 4 + 1> PickerRow(int32_t row) {
  std::array<int32_t, kIconsPerRow * 4 + 1> entries{};
  size_t at = 0;
  for (int32_t i = row * kIconsPerRow; i < std::min(kThermostatIconCount, (row + 1) * kIconsPerRow); ++i) {
    entries[at++] = 1;
    entries[at++] = i;
    entries[at++] = kPickerCommand + i;
    entries[at++] = -1;
  }
  return entries;
}
constexpr auto kRow1 = PickerRow(0);
constexpr auto kRow2 = PickerRow(1);
constexpr auto kRow3 = PickerRow(2);
constexpr auto kRow4 = PickerRow(3);
const int32_t *const kRow1Sets[] = {kRow1.data(), nullptr};
const int32_t *const kRow2Sets[] = {kRow2.data(), nullptr};
const int32_t *const kRow3Sets[] = {kRow3.data(), nullptr};
const int32_t *const kRow4Sets[] = {kRow4.data(), nullptr};
const ToolBarItemDef kRow1Def(kPickerBar, kPictureStrip, kThermostatIconCount, nullptr, kRow1Sets);
const ToolBarItemDef kRow2Def(kPickerRow2, kPictureStrip, kThermostatIconCount, nullptr, kRow2Sets);
const ToolBarItemDef kRow3Def(kPickerRow3, kPictureStrip, kThermostatIconCount, nullptr, kRow3Sets);
const ToolBarItemDef kRow4Def(kPickerRow4, kPictureStrip, kThermostatIconCount, nullptr, kRow4Sets);
const ItemDef *const kPickerDefs[] = {&kRow1Def, &kRow2Def, &kRow3Def, &kRow4Def, nullptr};

constexpr const char *kTemplatesCaption = "Icon Templates";

// The icon picker: a borderless pop-up of the 38 pictures. A picture chosen
// goes to the editor as the toolbar's selection of command 9000 + index.
class MarloEIconPickerDlg : public Form {
public:
  explicit MarloEIconPickerDlg(Form &editor) : Form(kPickerDialog, kPickerDefs, &editor, true), editor_(editor) {}

  /// Moves the picker to (x, y) on the screen, keeping its size, and shows it.
  void show(int32_t x, int32_t y) {
    moveform(x, y);
    showform();
    bringtofront();
  }
  void hide() { hideform(); }

  bool Action(int32_t id) override {
    if (id == kClose)
      hide();
    else if (id >= kPickerCommand && id < kPickerCommand + kThermostatIconCount)
      editor_.newselect(kPickerBar, id, 1);
    return true;
  }

private:
  Form &editor_;
};

// The template picker: the list of icon templates, read from the file each
// time it shows.
class MarloEIconTemplatePickerDlg : public Form {
public:
  MarloEIconTemplatePickerDlg(Form &editor, std::function<void(const IconTemplate &)> apply)
      : Form(kTemplateDialog, nullptr, &editor, true), apply_(std::move(apply)) {}

  /// Reloads the list from the file, refills it, moves to (x, y) and shows.
  void show(int32_t x, int32_t y) {
    const std::string path = IconTemplatesFilePath();
    Load();
    Fill();
    moveform(x, y);
    showform();
    if (!damage_.empty()) {
      const std::string text = "The icon templates file \"" + path + "\" is damaged: " + damage_ +
                               ". The templates it holds whole are listed.";
      ErrorDialog(kTemplatesCaption, text.c_str(), this, kTemplateGroup);
    }
  }
  void hide() { hideform(); }

  /// Appends a template made from the icon's table and writes the file. The
  /// list is read again first: the picker may not have shown in this run,
  /// and the file's templates must not be written over by the built-in ones.
  void savetemplate(const HomePageIcon &icon, const char *name, Form &messageParent) {
    Load();
    if (!AgreeToRewrite(messageParent))
      return;
    IconTemplate t;
    t.name = std::string(name ? name : "").substr(0, kIconTemplateNameChars);
    t.count = static_cast<int32_t>(std::min<size_t>(icon.Values.size(), kIconTemplatePairs));
    for (size_t i = 0; i < static_cast<size_t>(t.count); ++i) {
      t.value[i] = icon.Values[i].Value;
      t.icon[i] = icon.Values[i].Icon;
    }
    TheIconTemplates().Add(std::move(t));
    Save(messageParent);
  }

  bool newvalue(int32_t id, FormValue *, int32_t sx) override {
    if (id == kTemplateList)
      selected_ = sx;
    return true;
  }
  bool Action(int32_t id) override {
    const std::vector<IconTemplate> &list = TheIconTemplates().Templates();
    const bool inList = selected_ >= 0 && static_cast<size_t>(selected_) < list.size();
    switch (id) {
    case kUseTemplate:
      hide();
      if (inList) {
        const IconTemplate chosen = list[static_cast<size_t>(selected_)];
        apply_(chosen);
      }
      break;
    case kDeleteTemplate:
      if (inList && OkCancelDialog("Delete Template", kIconError, "Are you sure you want to delete this icon template?",
                                   this, kTemplateGroup, "Yes", "Cancel") &&
          AgreeToRewrite(*this)) {
        TheIconTemplates().Remove(static_cast<size_t>(selected_));
        Save(*this);
        Fill();
      }
      break;
    case kClose: hide(); break;
    default: break;
    }
    return true;
  }

private:
  void Fill() {
    clear(kTemplateList);
    for (const IconTemplate &t : TheIconTemplates().Templates())
      settext(kTemplateList, t.name.c_str(), -2);
    selected_ = -1;
  }
  /// Reads the list from the file; what could not be read is kept in
  /// damage_ (empty when the file was whole or missing).
  void Load() {
    damage_.clear();
    std::string error;
    if (TheIconTemplates().LoadFile(IconTemplatesFilePath(), &error) == IconTemplateList::LoadResult::kDamaged)
      damage_ = error.empty() ? std::string("part of it cannot be read") : error;
  }

  /// Writing a damaged file anew drops what could not be read of it: only
  /// when the user agrees. The file stays as it is otherwise.
  bool AgreeToRewrite(Form &messageParent) {
    if (damage_.empty())
      return true;
    const size_t whole = TheIconTemplates().Count();
    const std::string text = "The icon templates file \"" + IconTemplatesFilePath() + "\" is damaged: " + damage_ +
                             ". Saving writes it anew with the " + std::to_string(whole) +
                             (whole == 1 ? " template" : " templates") +
                             " it holds whole, and the rest of it is lost. Write it anew?";
    return OkCancelDialog(kTemplatesCaption, kIconError, text.c_str(), &messageParent, 0, "Write", "Cancel") != 0;
  }

  // The list stays as it is when the file cannot be written; the old file
  // stays whole.
  void Save(Form &messageParent) {
    std::string error;
    const std::string path = IconTemplatesFilePath();
    if (TheIconTemplates().SaveFile(path, &error)) {
      damage_.clear();
      return;
    }
    const std::string text = "The icon templates could not be saved to \"" + path + "\": " + error;
    ErrorDialog(kTemplatesCaption, text.c_str(), &messageParent, 0);
  }

  std::function<void(const IconTemplate &)> apply_;
  int32_t selected_ = -1;
  /// What could not be read of the file at its last reading.
  std::string damage_;
};

class MarloEIconDlg : public Form {
public:
  MarloEIconDlg(Form &parent, DeviceDef &device, HomePageIcon &icon)
      : Form(kIconDialog, kEditorDefs, &parent, true), device_(device), icon_(icon) {
    picker_ = std::make_unique<MarloEIconPickerDlg>(*this);
    templates_ =
        std::make_unique<MarloEIconTemplatePickerDlg>(*this, [this](const IconTemplate &t) { applytemplate(t); });
    FillInputs();
    FillTable();
    EnableLineButtons();
  }

  bool Action(int32_t id) override {
    if (id % kLine == kIconColumn) {
      ShowPicker(id);
      return true;
    }
    const int32_t used = Used();
    const int32_t s = selected_;
    auto &values = icon_.Values;
    switch (id) {
    case kMoveUp:
      if (s >= 1 && s < used) {
        std::swap(values[static_cast<size_t>(s)], values[static_cast<size_t>(s - 1)]);
        setnum(kTable, s - 1, -11);
      }
      break;
    case kMoveDown:
      if (s >= 0 && s < used - 1) {
        std::swap(values[static_cast<size_t>(s)], values[static_cast<size_t>(s + 1)]);
        setnum(kTable, s + 1, -11);
      }
      break;
    case kInsert:
      if (s >= 0)
        values.insert(values.begin() + std::min(s, used), HomePageIcon::ValueIcon{});
      break;
    case kAppend:
      if (s >= 0) {
        values.push_back(HomePageIcon::ValueIcon{});
        FillTable();
        setnum(kTable, s + 1, -11);
      }
      break;
    case kDelete:
      if (s >= 0 && s < used)
        values.erase(values.begin() + s);
      break;
    case kSelectTemplate:
      templates_->show(left(0), top(0));
      return true;
    case kSaveTemplate:
      SaveAsTemplate();
      return true;
    case kClose:
      close();
      return true;
    default:
      return true;
    }
    FillTable();
    return true;
  }

  bool newvalue(int32_t id, FormValue *value, int32_t) override {
    if (!value)
      return true;
    if (id == kInputList) {
      icon_.Input = value->text();
    } else if (id % kLine == kValueColumn) {
      const double entered = value->getdouble();
      EnsureLine(id / kLine).Value = IsFormBlankDouble(entered) ? 0.0f : static_cast<float>(entered);
      FillTable();
    }
    return true;
  }

  bool newselect(int32_t id, int32_t sx, int32_t select) override {
    if (id != kPickerBar || !select)
      return true;
    picker_->hide();
    // A picture chosen with no line selected has nowhere to go.
    if (selected_ < 0)
      return true;
    const int32_t index = ((sx - kPickerCommand) % kThermostatIconCount + kThermostatIconCount) % kThermostatIconCount;
    EnsureLine(selected_).Icon = index;
    FillTable();
    return true;
  }

  void ScrollEvent(int32_t id, ScrollInfo *) override {
    if (id == kTable)
      FillTable();
  }

  void newscrollselect(int32_t id, int32_t line) override {
    if (id != kTable)
      return;
    if (line < 0) {
      if (selected_ >= 0)
        Highlight(selected_, 0);
    } else {
      Highlight(line, 1);
    }
    selected_ = line;
    EnableLineButtons();
  }

  // A control of the editor taking the focus hides the picker; the focus
  // leaving for the picker itself does not.
  void newfocus(int32_t, int32_t gained) override {
    if (gained)
      picker_->hide();
  }

private:
  int32_t Used() const { return static_cast<int32_t>(icon_.Values.size()); }

  HomePageIcon::ValueIcon &EnsureLine(int32_t line) {
    while (Used() <= line)
      icon_.Values.push_back(HomePageIcon::ValueIcon{});
    return icon_.Values[static_cast<size_t>(line)];
  }

  void FillInputs() {
    clear(kInputList);
    const int32_t count = device_.BlockCount(63);
    for (int32_t i = 0; i < count; ++i)
      if (RefHolder<FncBlkDef> block = device_.GetBlock(i))
        settext(kInputList, block->GetName(), -2);
    settext(kInputList, icon_.Input.Text(), -1);
  }

  void FillTable() {
    const int32_t used = Used();
    setnum(kTable, used, -10);
    ScrollInfo *info = getscroll(kTable);
    if (!info)
      return;
    const int32_t top = info->top();
    const int32_t shown = info->len();
    for (int32_t line = top; line < top + shown; ++line) {
      if (line < used) {
        const HomePageIcon::ValueIcon &pair = icon_.Values[static_cast<size_t>(line)];
        char number[32];
        std::snprintf(number, sizeof number, "%g", static_cast<double>(pair.Value));
        settext(line * kLine + kValueColumn, number);
        setnum(line * kLine + kIconColumn, ThermostatIconBitmap(pair.Icon));
      } else {
        settext(line * kLine + kValueColumn, "");
        setnum(line * kLine + kIconColumn, kEmptyPicture);
      }
    }
  }

  void Highlight(int32_t line, int32_t scheme) {
    setscheme(line * kLine + kValueColumn, scheme);
    setscheme(line * kLine + kIconColumn, scheme);
  }

  void EnableLineButtons() {
    const int32_t s = selected_;
    enable(kMoveUp, s > 0);
    enable(kMoveDown, s >= 0 && s < Used() - 1);
    enable(kInsert, s >= 0);
    enable(kAppend, s >= 0);
    enable(kDelete, s >= 0);
  }

  void ShowPicker(int32_t buttonId) {
    ScrollInfo *info = getscroll(kTable);
    const int32_t topLine = info ? info->top() : 0;
    const int32_t x = left(0) + left(buttonId) + kPickerRight;
    const int32_t y = top(0) + height(buttonId) * (selected_ - topLine) + kPickerDrop;
    picker_->show(x, y);
  }

  void SaveAsTemplate() {
    char name[256] = {};
    if (!AskForString(this, "Template Name", name,
                      "Enter a name to save your current list of icons as a template"))
      return;
    if (icon_.Values.size() > static_cast<size_t>(kIconTemplatePairs)) {
      const std::string text = "A template holds at most " + std::to_string(kIconTemplatePairs) +
                               " icons; this table has " + std::to_string(icon_.Values.size()) +
                               ". Delete some lines to save it as a template.";
      ErrorDialog("Template Name", text.c_str(), this, kSaveTemplate);
      return;
    }
    templates_->savetemplate(icon_, name, *this);
  }

  void applytemplate(const IconTemplate &t) {
    icon_.Values.clear();
    for (size_t i = 0; i < static_cast<size_t>(std::clamp(t.count, 0, kIconTemplatePairs)); ++i)
      icon_.Values.push_back({t.value[i], t.icon[i]});
    FillTable();
    EnableLineButtons();
  }

  DeviceDef &device_;
  HomePageIcon &icon_;
  std::unique_ptr<MarloEIconPickerDlg> picker_;
  std::unique_ptr<MarloEIconTemplatePickerDlg> templates_;
  int32_t selected_ = -1;
};

} // namespace
} // namespace thermostat

int32_t ThermostatIconBitmap(int32_t icon) {
  return IsThermostatIconIndex(icon) ? thermostat::kIconBitmaps[static_cast<size_t>(icon)] : thermostat::kEmptyPicture;
}

void RunMarloEIconDlg(Form &parent, DeviceDef &device, HomePageIcon &icon) {
  thermostat::MarloEIconDlg dialog(parent, device, icon);
  dialog.showform();
  dialog.domodal();
}
