// The segment-display thermostats' display editor: the display options, the
// discrete, bar and speaker boxes that stand for the display's blocks, and
// the list of block values the display cycles through.
#include "nodepages/ThermostatDialogs.h"

#include "base/RefHolder.h"
#include "blocks/FncBlkDef.h"
#include "forms/ItemDef.h"
#include "nodepages/DisplayEditorBase.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <strings.h>
#include <vector>

namespace {

namespace segmentdisp {

using namespace displayeditor;

// Column parts of the list's control ids. A cell on line n has the id n * kLine + column, and the
// handlers below take an id apart again with / and %.
enum Control : int32_t {
  kCodeColumn = 5003,
  kDegreesColumn = 5004,
  kWriteColumn = 5005,
  kAdminColumn = 5006,
  kUserColumn = 5008,
};

constexpr int32_t kBars = 10;
constexpr int32_t kCodeChars = DisplayParm::kLabelSize - 1;
// The position in these tables is the position of the check box, and it also sets the number a new
// block gets: BlockBox passes -(i + 1), so "Hi" becomes -1 and "Auto" -7. Reordering an entry
// changes both.
constexpr std::array<const char *, 7> kKind0Discretes = {"Hi", "Med", "Fan", "Off", "Cool", "Heat", "Auto"};
// The empty seventh name means that there is no such item: the constructor leaves its box clear
// and BlockBox creates nothing for it.
constexpr std::array<const char *, 7> kOtherDiscretes = {"Day", "Night", "Fan", "Fan2", "Cool", "Heat", ""};

/// The check box of bar n (1-10).
constexpr int32_t BarBox(int32_t n) { return 12000 - 10 * n; }
// Bar blocks are found, made and removed by this name, so it must be spelled the same in each of
// those places.
std::string BarName(int32_t n) { return "Bar" + std::to_string(n); }

// The block names of the "Parameter Blk" column, sorted without regard to
// case; rebuilt at every opening.
std::vector<std::string> &NameTexts() {
  // Static, because NameTable holds bare pointers into these strings and the combo box reads them
  // long after RebuildNames has returned.
  static std::vector<std::string> texts;
  return texts;
}
std::vector<const char *> &NameTable() {
  // Starts with the terminator alone, so it is a valid empty list even before the first rebuild.
  static std::vector<const char *> table{nullptr};
  return table;
}
// Must run before the editor is constructed: Defs passes the table's address to the combo
// definition while the base class is being built.
void RebuildNames(DeviceDef &device) {
  std::vector<std::string> &texts = NameTexts();
  // From here until the table is refilled below, its old pointers dangle, so nothing may read
  // NameTable in between.
  texts.clear();
  for (int32_t i = 0; i < device.BlockCount(63); ++i)
    if (RefHolder<FncBlkDef> block = device.GetBlock(i); block.get())
      texts.emplace_back(block->GetName());
  // Stable, so names that differ only in case keep the order of their blocks.
  std::stable_sort(texts.begin(), texts.end(),
                   [](const std::string &a, const std::string &b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
  std::vector<const char *> &table = NameTable();
  table.clear();
  // The pointers are taken only once the list is complete and sorted. Growing or sorting the
  // vector moves the strings and would leave earlier pointers invalid.
  for (const std::string &t : texts)
    table.push_back(t.c_str());
  table.push_back(nullptr);
}

// Fills a fixed-size field and keeps it terminated: a field of 8 bytes takes at most 7 of the
// text, and the rest is zero. Null text gives an empty field. The text must not point into the
// field itself, which is wiped first.
template <size_t N> void CopyCode(char (&field)[N], const char *text) {
  std::memset(field, 0, N);
  if (text)
    std::strncpy(field, text, N - 1);
}

const ScrlSectHeader kItemHeader{"Item", 40, kItemCell, kItemColumn};
const ScrlSectHeader kBlockHeader{"Parameter Blk", 130, kBlockCell, kBlockColumn};
const ScrlSectHeader kCodeHeader{"Code", 110, kCodeCell, kCodeColumn};
const ScrlSectHeader kDegreesHeader{"oC/F", 40, kDegreesCell, kDegreesColumn};
const ScrlSectHeader kWriteHeader{"Write", 40, kWriteCell, kWriteColumn};
const ScrlSectHeader kAdminHeader{"Admin", 45, kAdminCell, kAdminColumn};
const ScrlSectHeader kUserHeader{"User", 40, kUserCell, kUserColumn};
const ScrlSectHeader *const kHeaders[] = {&kItemHeader,  &kBlockHeader, &kCodeHeader, &kDegreesHeader,
                                          &kWriteHeader, &kAdminHeader, &kUserHeader, nullptr};
const ScrlSectDef2 kListDef(kList, kHeaders, kAnchorStretchVertical | kAnchorStretchHorizontal);
const AnyItemDef kButtonsDef(kListButtons, kAnchorStretchVertical | kAnchorFollowRight);
const AnyItemDef kMoveUpDef(kMoveUp, kAnchorFollowRight);
const AnyItemDef kMoveDownDef(kMoveDown, kAnchorFollowRight);
const AnyItemDef kInsertDef(kInsert, kAnchorFollowRight);
const AnyItemDef kAppendDef(kAppend, kAnchorFollowRight);
const AnyItemDef kDeleteDef(kDelete, kAnchorFollowRight);
const AnyItemDef kCloseDef(kClose, kAnchorFollowRight);
const ButtonItemDef kDistDef(kDist, kDistIcon, 0);
// Has no strings at construction; Defs sets them at each opening, which is why the one instance
// below is not const.
struct NamesDef : ComboItemDef {
  NamesDef() : ComboItemDef(kBlockColumn, nullptr) {}
};
NamesDef kNamesDef;

// One size for the whole run, so that it can carry over from one opening of the dialog to the
// next.
SavedSize &TheSavedSize() {
  static SavedSize size;
  return size;
}

// Edits take effect as they are made and are then reported through device_.Changed. The close
// buttons only close, so there is no pending state to confirm or discard.
class EditRerov5DispImpl : public DisplayEditorBase<DisplayParmList> {
public:
  EditRerov5DispImpl(DeviceDef &device, Form &parent)
      : DisplayEditorBase(kSegmentEditorDialog, Defs(), parent, device, device.GetDisplayParmList(), TheSavedSize(),
                          {kItemColumn, kBlockColumn, kCodeColumn, kDegreesColumn, kWriteColumn, kAdminColumn,
                           kUserColumn}),
        parent_(parent), discretes_(kind_ == 0 ? kKind0Discretes : kOtherDiscretes) {
    ShowOptions();
    setnum(kAutoBargraph, list_.AutoBargraph);
    setnum(kSpeaker, Has("SPKR"));
    for (int32_t i = 0; i < 7; ++i) {
      settext(kFirstDiscrete + i, discretes_[static_cast<size_t>(i)]);
      // The name is tested first, so an empty one is never looked up among the blocks.
      setnum(kFirstDiscrete + i, *discretes_[static_cast<size_t>(i)] && Has(discretes_[static_cast<size_t>(i)]));
    }
    for (int32_t n = 1; n <= kBars; ++n) {
      setnum(BarBox(n), Has(BarName(n).c_str()));
      // While the display draws its bars itself, the single boxes cannot be changed; BlockBox
      // keeps the same rule when the option is switched.
      enable(BarBox(n), !list_.AutoBargraph);
    }
    // What the display of the model has: bars on kind 1, the speaker alone
    // on kind 3, the discrete items (the seventh on kind 0 only) otherwise.
    const bool bars = kind_ == 1;
    const bool discretes = kind_ != 1 && kind_ != 3;
    for (int32_t id = kFirstDiscrete; id <= kLastDiscrete; ++id)
      show(id, discretes && (id != kLastDiscrete || kind_ == 0));
    show(kDiscreteGroup, discretes);
    for (int32_t n = 1; n <= kBars; ++n)
      show(BarBox(n), bars);
    show(kAutoBargraph, bars);
    show(kBarGroup, bars);
    show(kSpeaker, kind_ == 3);
    ApplySavedSize();
    Refill();
  }

  bool newselect(int32_t id, int32_t, int32_t select) override {
    const bool on = select != 0;
    const int32_t column = id % kLine;
    const int32_t line = id / kLine;
    if (line > 0 || column == kDegreesColumn || column == kWriteColumn || column == kAdminColumn ||
        column == kUserColumn) {
      if (!LineFlag(line, column, on))
        return false;
    } else if (!OptionSelected(id, on) && !BlockBox(id, on)) {
      // An id nobody handled returns before the report, so the device is not marked as changed for
      // it.
      return false;
    }
    device_.Changed(kDisplayChanged);
    return true;
  }

  bool newvalue(int32_t id, FormValue *value, int32_t) override {
    if (!value)
      return false;
    const int32_t column = id % kLine;
    const int32_t line = id / kLine;
    if (column == kBlockColumn || column == kCodeColumn) {
      // Creates the entry if the user typed on a line past the end of the list.
      DisplayParm &entry = Entry(line);
      CopyCode(entry.Label, value->text());
      // Choosing a block also overwrites the code with its name, while typing a code leaves the
      // block alone.
      if (column == kBlockColumn) {
        // Taken from the label, not from the entered text, so a name too long for the label is
        // stored cut to the same length.
        entry.BlockName = entry.Label;
        settext(line * kLine + kCodeColumn, entry.Label);
      }
    } else if (!SecondsEntered(id, *value)) {
      return false;
    }
    device_.Changed(kDisplayChanged);
    return true;
  }

  bool Action(int32_t id) override {
    if (id == kClose || id == kCloseHidden || id == kCloseOther) {
      close();
      return true;
    }
    // The lambda spells out its reference return type; a deduced one would return a copy of the
    // list.
    if (id == kDist)
      CopyToDevices([](DeviceDef &d) -> DisplayParmList & { return d.GetDisplayParmList(); }, &parent_);
    else if (!ListButton(id))
      return false;
    // Every list button reports the change, also one that moved nothing.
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
  // A line past the end of the list is drawn from a default entry. The holder stays in scope for
  // the whole method because entry may refer to what it holds.
  void FillLine(int32_t line) override {
    const DisplayParm none;
    RefHolder<DisplayParm> held = list_.EntryAt(line);
    const DisplayParm &entry = held.get() ? *held : none;
    const int32_t at = line * kLine;
    char item[16];
    // Lines count from 0 inside and from 1 on the screen.
    std::snprintf(item, sizeof item, "%d", line + 1);
    settext(at + kItemColumn, item);
    settext(at + kBlockColumn, entry.BlockName.Text(), -1);
    settext(at + kCodeColumn, entry.Label);
    setnum(at + kDegreesColumn, entry.FlagD);
    setnum(at + kWriteColumn, entry.FlagA);
    setnum(at + kAdminColumn, entry.FlagC);
    setnum(at + kUserColumn, entry.FlagB);
  }

private:
  // The array is built once, but the names pointer is set on every call, since rebuilding the
  // table may have moved its storage.
  static const ItemDef *const *Defs() {
    kNamesDef.strings = NameTable().data();
    static const ItemDef *const defs[] = {&kListDef,   &kButtonsDef, &kMoveUpDef, &kMoveDownDef, &kInsertDef,
                                          &kAppendDef, &kDeleteDef,  &kCloseDef,  &kDistDef,     &kNamesDef,
                                          nullptr};
    return defs;
  }

  bool Has(const char *name) { return device_.FindBlockIndex(name) >= 0; }
  // For writing only: it extends the list up to the line. FillLine uses EntryAt instead, so that
  // drawing an empty line adds nothing.
  DisplayParm &Entry(int32_t line) { return *list_.EntryAt(list_.EnsureEntry(line)); }

  // The option columns of a line: Write A, User B, Admin C, oC/F D.
  bool LineFlag(int32_t line, int32_t column, bool on) {
    uint8_t DisplayParm::*flag = column == kWriteColumn     ? &DisplayParm::FlagA
                                 : column == kUserColumn    ? &DisplayParm::FlagB
                                 : column == kAdminColumn   ? &DisplayParm::FlagC
                                 : column == kDegreesColumn ? &DisplayParm::FlagD
                                                            : nullptr;
    if (!flag)
      return false;
    Entry(line).*flag = on ? 1 : 0;
    if (column == kDegreesColumn) {
      bool any = false;
      for (int32_t i = 0; i < list_.Count() && !any; ++i)
        any = list_.EntryAt(i)->FlagD != 0;
      SyncBlock("oF", any, [] { return new DOFncBlkDef("oF", -8); });
    }
    return true;
  }

  // The boxes that stand for blocks of the display: discrete items, bars,
  // the speaker and the automatic bar graph.
  bool BlockBox(int32_t id, bool on) {
    if (id >= kFirstDiscrete && id <= kLastDiscrete) {
      const int32_t i = id - kFirstDiscrete;
      const char *name = discretes_[static_cast<size_t>(i)];
      // An empty name is still answered with true: the box is known, there is just no block behind
      // it.
      if (*name)
        SyncBlock(name, on, [name, i] { return new DOFncBlkDef(name, -(i + 1)); });
      return true;
    }
    // The box ids run downwards in tens, so bar 1 is 11990 and bar 10 is 11900; hence the search
    // instead of a subtraction.
    for (int32_t n = 1; n <= kBars; ++n)
      if (id == BarBox(n)) {
        const std::string name = BarName(n);
        SyncBlock(name.c_str(), on, [name, n] { return new DOFncBlkDef(name.c_str(), -n); });
        return true;
      }
    if (id == kSpeaker) {
      SyncBlock("SPKR", on, [] { return new DOFncBlkDef("SPKR", -19); });
      return true;
    }
    if (id == kAutoBargraph) {
      // The display draws the bars itself: their blocks go, and nothing
      // comes back when it stops.
      for (int32_t n = 1; n <= kBars; ++n) {
        if (on) {
          setnum(BarBox(n), 0);
          // Nothing is created when a block is removed, so no factory is passed.
          SyncBlock(BarName(n).c_str(), false, {});
        }
        enable(BarBox(n), !on);
      }
      list_.AutoBargraph = on;
      return true;
    }
    return false;
  }

  Form &parent_;
  // Refers to one of the two constant tables above, which outlive every editor.
  const std::array<const char *, 7> &discretes_;
};

} // namespace segmentdisp

} // namespace

// The order matters: the names first, since the constructor uses them, then the form is shown and
// refreshed before the modal loop takes over.
void EditDeviceDisplay(DeviceDef &device, Form &parent) {
  segmentdisp::RebuildNames(device);
  segmentdisp::EditRerov5DispImpl editor(device, parent);
  editor.showform();
  editor.refresh();
  editor.domodal();
}
