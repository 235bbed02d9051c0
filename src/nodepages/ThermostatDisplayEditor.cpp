// The touch thermostat's display editor: its options and its list of
// display pages (single values bound to a block, and template pages), and
// the six template page editors that place a page's parameters and icons.
#include "nodepages/ThermostatDialogs.h"

#include "base/FieldText.h"
#include "base/RefHolder.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "blocks/FncBlkDef.h"
#include "forms/ItemDef.h"
#include "nodepages/DisplayEditorBase.h"
#include "project/MarloEDisplayDef.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <strings.h>
#include <vector>

namespace {

namespace marloedisp {

using namespace displayeditor;

// Column ids double as offsets within a list line. A cell's control id is line * kLine + column,
// so the handlers recover the pair with id / kLine and id % kLine.
enum Control : int32_t {
  kTitleColumn = 5003,
  kAdminColumn = 5004,
  kUserColumn = 5005,
  kEditColumn = 5006,
  // The template page editors.
  kTemplateClose = 2,
};

// A page's Layout holds 0 for a single value or 1 to 6 for a template kind.
constexpr int32_t kSingleValue = 0;
// First value past the usable layouts. FillLine treats it, and anything else outside 0 to 6, as an
// empty line.
constexpr int32_t kNotSet = 7;
constexpr int32_t kTitleChars = HomePage::kTitleSize - 1;
// Indexed by Layout - 1, in the same order as kTemplateDialogs. Layout 3 is entry 2, "Three Parm
// Template". Reordering one table without the other would open the wrong dialog for a name.
constexpr std::array<const char *, 6> kKindNames = {"Single Parm Template", "Dual Parm Template",
                                                    "Three Parm Template", "Four Parm Template",
                                                    "Five Parm Template", "Seven Parm Template"};
/// The template page editors' dialogs by page kind 1-6.
constexpr std::array<int32_t, 6> kTemplateDialogs = {kSingleParmDialog, kDualParmDialog, kThreeParmDialog,
                                                     kFourParmDialog,   kFiveParmDialog, kSevenParmDialog};

/// Template page buttons and the slots they open.
struct SlotButton {
  int32_t id;
  // Index into the page's Params or Icons, depending on which of the two tables the button is in.
  int32_t slot;
};
constexpr std::array<SlotButton, 7> kParameterButtons = {
    {{kParameterSlot0, 0},
     {kParameterSlot1, 1},
     {kParameterSlot2, 2},
     {kParameterSlot3, 3},
     {kParameterSlot4, 4},
     {kParameterSlot5, 5},
     {kParameterSlot6, 6}}};
constexpr std::array<SlotButton, 6> kIconButtons = {
    {{kIconSlot0, 0}, {kIconSlot1, 1}, {kIconSlot2, 2}, {kIconSlot3, 3}, {kIconSlot4, 4}, {kIconSlot5, 5}}};

// The choices of the "Parameter Blk" column: the six kind names, then the
// device's block names sorted without regard to case. Rebuilt at every
// opening; it grows with the device, so no table can overflow.
std::vector<std::string> &ChoiceTexts() {
  // Owns the characters that ChoiceTable's pointers refer to, so it must stay unchanged for as
  // long as a dialog uses that table.
  static std::vector<std::string> texts;
  return texts;
}
std::vector<const char *> &ChoiceTable() {
  // Starts with just the terminator, so the table reads as an empty list even before the first
  // rebuild.
  static std::vector<const char *> table{nullptr};
  return table;
}
void RebuildChoices(DeviceDef &device) {
  std::vector<std::string> &texts = ChoiceTexts();
  // The kinds must come first and stay unsorted: ChooseBlock tells a kind from a block by its
  // position, and turns that position into the Layout.
  texts.assign(kKindNames.begin(), kKindNames.end());
  std::vector<std::string> names;
  for (int32_t i = 0; i < device.BlockCount(63); ++i)
    if (RefHolder<FncBlkDef> block = device.GetBlock(i); block.get())
      names.emplace_back(block->GetName());
  // Only the block names are sorted. Names that differ just in case compare equal and keep the
  // device's order.
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string &a, const std::string &b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
  texts.insert(texts.end(), names.begin(), names.end());
  std::vector<const char *> &table = ChoiceTable();
  table.clear();
  // Pointers are taken only once texts is complete. Adding a string later could move the others
  // and leave the earlier pointers dangling.
  for (const std::string &t : texts)
    table.push_back(t.c_str());
  table.push_back(nullptr);
}

// A text into its fixed field, cut between characters.
template <size_t N> void CopyField(char (&field)[N], const char *text) {
  // N is deduced from the array itself, so the limit passed on always matches the field's real
  // size.
  CopyFieldText(field, text, static_cast<int>(N));
}

/// The definition as its record stores it, to tell whether an action changed it.
std::string DefinitionBytes(const MarloEDisplayDef &display) {
  RefHolder<bStreamPlus> stream(CreatebStreamPlus(8192));
  {
    // The inner block ends the writer's life before the stream's data and size are read, so
    // whatever it does on destruction is already in the result.
    pStreamWriter top(stream.get(), 0, 0);
    display.Write(top);
  }
  // Built with an explicit length because the record is binary: a zero byte in it must not cut the
  // comparison short.
  return {reinterpret_cast<const char *>(stream->Data()), static_cast<size_t>(stream->StreamSize())};
}

// ---- the template page editors ----

class MarloEHomeDisp : public Form {
public:
  // The page is held by reference and every edit goes straight into it. Closing therefore has
  // nothing to store, and there is no way to cancel.
  MarloEHomeDisp(int32_t dialogId, Form &parent, DeviceDef &device, HomePage &page)
      : Form(dialogId, nullptr, &parent, true), device_(device), page_(page) {
    FillTitle();
  }

  bool newselect(int32_t id, int32_t, int32_t select) override {
    if (id != kShowTitle)
      return true;
    // The check box says "show" while the page stores "hidden", so the value is inverted here and
    // again in FillTitle.
    page_.TitleHidden = select ? 0 : 1;
    FillTitle();
    return true;
  }
  bool newvalue(int32_t id, FormValue *value, int32_t) override {
    if (id == kPageTitle && value)
      CopyField(page_.Title, value->text());
    return true;
  }
  // Handles a button by finding its id in the two slot tables. The parameter and icon dialogs
  // receive the slot itself by reference, so they edit this page directly. An id in neither table
  // is ignored.
  bool Action(int32_t id) override {
    if (id == kTemplateClose) {
      close();
      return true;
    }
    for (const SlotButton &b : kParameterButtons)
      if (b.id == id) {
        RunMarloEPramDlg(*this, device_, page_.Params[b.slot]);
        return true;
      }
    for (const SlotButton &b : kIconButtons)
      if (b.id == id) {
        RunMarloEIconDlg(*this, device_, page_.Icons[b.slot]);
        return true;
      }
    return true;
  }

private:
  // Blanks and disables the title control while the title is hidden. It leaves page_.Title alone,
  // so showing the title again brings back the stored text.
  void FillTitle() {
    const bool hidden = page_.TitleHidden != 0;
    settext(kPageTitle, hidden ? "" : page_.Title);
    enable(kPageTitle, !hidden);
    setnum(kShowTitle, hidden ? 0 : 1);
  }

  DeviceDef &device_;
  HomePage &page_;
};

// ---- the display editor ----

const ScrlSectHeader kItemHeader{"Item", 40, kItemCell, kItemColumn};
const ScrlSectHeader kBlockHeader{"Parameter Blk", 150, kBlockCell, kBlockColumn};
const ScrlSectHeader kTitleHeader{"Title", 110, kTitleCell, kTitleColumn};
const ScrlSectHeader kAdminHeader{"Admin", 45, kAdminCell, kAdminColumn};
const ScrlSectHeader kUserHeader{"User", 40, kUserCell, kUserColumn};
const ScrlSectHeader kEditHeader{"Edit", 50, kEditCell, kEditColumn};
const ScrlSectHeader *const kHeaders[] = {&kItemHeader,  &kBlockHeader, &kTitleHeader,
                                          &kAdminHeader, &kUserHeader,  &kEditHeader, nullptr};
const ScrlSectDef2 kListDef(kList, kHeaders, kAnchorStretchVertical | kAnchorStretchHorizontal);
const AnyItemDef kButtonsDef(kListButtons, kAnchorStretchVertical | kAnchorFollowRight);
const AnyItemDef kMoveUpDef(kMoveUp, kAnchorFollowRight);
const AnyItemDef kMoveDownDef(kMoveDown, kAnchorFollowRight);
const AnyItemDef kInsertDef(kInsert, kAnchorFollowRight);
const AnyItemDef kAppendDef(kAppend, kAnchorFollowRight);
const AnyItemDef kDeleteDef(kDelete, kAnchorFollowRight);
const AnyItemDef kCloseDef(kClose, kAnchorFollowRight);
const ButtonItemDef kDistDef(kDist, kDistIcon, 0);
// Looked up by the line controls' own id; the table is rebuilt before the
// dialog is made.
struct ChoicesDef : ComboItemDef {
  // The strings stay null until Defs() points them at the current choice table.
  ChoicesDef() : ComboItemDef(kBlockColumn, nullptr) {}
};
ChoicesDef kChoicesDef;

SavedSize &TheSavedSize() {
  static SavedSize size;
  return size;
}

class EditMarloEDispImpl : public DisplayEditorBase<MarloEDisplayDef> {
public:
  // The base is built first, so Defs() runs as one of its arguments and takes the choice table as
  // it stands at that moment. The options and lines are filled only after the base exists.
  EditMarloEDispImpl(DeviceDef &device, Form &parent)
      : DisplayEditorBase(kThermostatEditorDialog, Defs(), parent, device, device.GetMarloEDisplayDef(), TheSavedSize(),
                          {kItemColumn, kBlockColumn, kTitleColumn, kAdminColumn, kUserColumn, kEditColumn}),
        parent_(parent) {
    ShowOptions();
    ApplySavedSize();
    Refill();
  }

  // Takes both the check boxes in the list and the dialog's own options. Ids that neither
  // recognises return before the device is told of a change.
  bool newselect(int32_t id, int32_t, int32_t select) override {
    const int32_t column = id % kLine;
    const int32_t line = id / kLine;
    if (line > 0 || column == kAdminColumn || column == kUserColumn) {
      if (column != kAdminColumn && column != kUserColumn)
        return true;
      // Ticking a box on a line that has no entry yet creates one. Admin is stored in PageFlag2
      // and User in PageFlag1, the same pairing FillLine reads back.
      HomePage &page = Entry(line);
      (column == kAdminColumn ? page.PageFlag2 : page.PageFlag1) = select ? 1 : 0;
    } else if (!OptionSelected(id, select != 0)) {
      return true;
    }
    device_.Changed(kDisplayChanged);
    return true;
  }

  bool newvalue(int32_t id, FormValue *value, int32_t sx) override {
    if (!value)
      return true;
    const int32_t column = id % kLine;
    const int32_t line = id / kLine;
    if (column == kBlockColumn) {
      ChooseBlock(line, sx, value->text());
    } else if (column == kTitleColumn) {
      HomePage &page = Entry(line);
      // A single value has no page title of its own: the Title column shows and edits the label of
      // its first parameter.
      if (page.Layout == kSingleValue)
        CopyField(page.Params[0].Label, value->text());
      else
        CopyField(page.Title, value->text());
    } else if (!SecondsEntered(id, *value)) {
      return true;
    }
    device_.Changed(kDisplayChanged);
    return true;
  }

  bool Action(int32_t id) override {
    if (id == kClose || id == kCloseHidden || id == kCloseOther) {
      close();
      return true;
    }
    // Edit buttons exist once per line, so they are matched by column; the other buttons have one
    // fixed id each.
    const bool edit = id % kLine == kEditColumn;
    if (!edit && id != kDist && id != kMoveUp && id != kMoveDown && id != kInsert && id != kAppend && id != kDelete)
      return true;
    // The whole definition before and after, lengths and bytes: a change
    // anywhere in it is reported.
    const std::string before = DefinitionBytes(list_);
    if (edit)
      EditLine(id / kLine);
    else if (id == kDist)
      CopyToDevices([](DeviceDef &d) -> MarloEDisplayDef & { return d.GetMarloEDisplayDef(); }, &parent_);
    else
      ListButton(id);
    if (DefinitionBytes(list_) != before)
      device_.Changed(kDisplayChanged);
    return true;
  }

  void ScrollEvent(int32_t id, ScrollInfo *) override {
    if (id == kList)
      Refill();
  }
  void newscrollselect(int32_t id, int32_t line) override {
    if (id == kList)
      SelectLine(line);
  }
  void newsize() override { RememberSize(); }

protected:
  void FillLine(int32_t line) override {
    // A line without an entry is drawn from this default page, so drawing never adds entries to
    // the list.
    const HomePage none;
    RefHolder<HomePage> held = list_.EntryAt(line);
    const HomePage &page = held.get() ? *held : none;
    const int32_t at = line * kLine;
    char item[16];
    std::snprintf(item, sizeof item, "%d", line + 1);
    settext(at + kItemColumn, item);
    if (page.Layout >= 1 && page.Layout <= 6) {
      settext(at + kBlockColumn, kKindNames[static_cast<size_t>(page.Layout - 1)], -1);
      settext(at + kTitleColumn, page.Title);
    } else if (page.Layout == kSingleValue) {
      settext(at + kBlockColumn, page.Params[0].Input.Text(), -1);
      settext(at + kTitleColumn, page.Params[0].Label);
    } else {
      settext(at + kBlockColumn, "", -1); // no entry matches: none selected
      settext(at + kTitleColumn, "");
    }
    // True for layouts 0 to 6. Other lines have nothing to name or edit, so their Title and Edit
    // cells are disabled.
    const bool set = page.Layout >= 0 && page.Layout < kNotSet;
    enable(at + kTitleColumn, set);
    enable(at + kEditColumn, set);
    setnum(at + kAdminColumn, page.PageFlag2);
    setnum(at + kUserColumn, page.PageFlag1);
  }

private:
  static const ItemDef *const *Defs() {
    // Must be set at each opening, since a rebuild may move the table's storage. The defs array
    // below is built once, but it points at kChoicesDef and so sees the new strings.
    kChoicesDef.strings = ChoiceTable().data();
    static const ItemDef *const defs[] = {&kListDef,   &kButtonsDef, &kMoveUpDef, &kMoveDownDef, &kInsertDef,
                                          &kAppendDef, &kDeleteDef,  &kCloseDef,  &kDistDef,     &kChoicesDef,
                                          nullptr};
    return defs;
  }

  // Makes sure the line has an entry and returns it. The reference outlives the temporary holder,
  // so it relies on the list continuing to own the entry.
  HomePage &Entry(int32_t line) { return *list_.EntryAt(list_.EnsureEntry(line)); }

  // A kind chosen makes the line a template page; a block name makes it a
  // single value bound to the block.
  void ChooseBlock(int32_t line, int32_t choice, const char *text) {
    if (choice < 0)
      return;
    HomePage &page = Entry(line);
    const int32_t at = line * kLine;
    // The position decides: choice 2 is a kind and gives Layout 3, while choice 6 is the first
    // block name.
    if (choice < static_cast<int32_t>(kKindNames.size())) {
      page.Layout = choice + 1;
    } else {
      page.Layout = kSingleValue;
      // Looked up by name because the choice's position belongs to the sorted list, not to the
      // device's own block order.
      RefHolder<FncBlkDef> held = device_.FindBlock(text);
      // A name no longer in the device keeps the previous binding.
      if (const FncBlkDef *block = held.get()) {
        // Picking a block overwrites the first parameter's range, decimals, units and label with
        // the block's own, including a label typed earlier.
        HomePageParam &param = page.Params[0];
        param.Input = text;
        param.UseBlockDefinitions = 1;
        param.SetParamType(block->IsDigital() ? HomePageParam::kDigital : HomePageParam::kAnalog);
        param.Minimum = block->Format.GetMin();
        param.Maximum = block->Format.GetMax();
        param.Decimals = block->Format.GetDecimals();
        CopyField(param.Units, block->Format.GetUnits());
        CopyField(param.Label, text);
        settext(at + kTitleColumn, param.Label);
      }
    }
    FillLine(line);
  }

  void EditLine(int32_t line) {
    // Unlike Entry(), this adds nothing: Edit on a line without an entry does nothing. The holder
    // keeps the page referenced while the modal dialog works on it.
    RefHolder<HomePage> held = list_.EntryAt(line);
    HomePage *page = held.get();
    if (!page)
      return;
    const int32_t at = line * kLine;
    if (page->Layout == kSingleValue) {
      RunMarloEPramDlg(*this, device_, page->Params[0]);
      settext(at + kTitleColumn, page->Params[0].Label);
    } else if (page->Layout >= 1 && page->Layout <= 6) {
      RunMarloEHomeDisp(page->Layout, *this, device_, *page);
      settext(at + kTitleColumn, page->Title);
    }
    // Done after each edit, as the dialogs may have changed a parameter's TemperatureUnit.
    SyncDegreesBlock();
  }

  // "oF" exists while some parameter of some page shows a temperature.
  void SyncDegreesBlock() {
    bool any = false;
    for (int32_t i = 0; i < list_.Count() && !any; ++i)
      if (RefHolder<HomePage> page = list_.EntryAt(i); page.get())
        for (const HomePageParam &param : page->Params)
          any = any || param.TemperatureUnit != 0;
    SyncBlock("oF", any, [] { return new DOFncBlkDef("oF", -8); });
  }

  Form &parent_;
};

} // namespace marloedisp

} // namespace

// Kinds are 1-based and the tables 0-based: kind 4 uses entry 3, the four parameter dialog. The
// range check keeps kind - 1 inside both tables.
void RunMarloEHomeDisp(int32_t kind, Form &parent, DeviceDef &device, HomePage &page) {
  if (kind < 1 || kind > 6)
    return;
  marloedisp::MarloEHomeDisp editor(marloedisp::kTemplateDialogs[static_cast<size_t>(kind - 1)], parent, device,
                                    page);
  editor.showform();
  editor.refresh();
  editor.settext(0, marloedisp::kKindNames[static_cast<size_t>(kind - 1)]);
  editor.domodal();
}

// Returns once the modal dialog has ended. The choices are rebuilt first because the editor's
// constructor takes a raw pointer to the table.
void EditMarloEDisplay(DeviceDef &device, Form &parent) {
  marloedisp::RebuildChoices(device);
  marloedisp::EditMarloEDispImpl editor(device, parent);
  editor.showform();
  editor.domodal();
}
