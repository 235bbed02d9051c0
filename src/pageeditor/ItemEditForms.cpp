// The small graph and text style forms, and the text item, image item and
// group box dialogs.
#include "pageeditor/ItemDialogs.h"

#include "base/Blob.h"
#include "base/ClampedInt.h"
#include "base/FileServices.h"
#include "base/Sha256.h"
#include "base/TextHelpers.h"
#include "blocks/FncBlkDef.h"
#include "forms/CommonDialogs.h"
#include "forms/Form.h"
#include "forms/FormValue.h"
#include "forms/ItemDef.h"
#include "graphics/SizedDrawingTools.h"
#include "pages/ImageKind.h"
#include "pages/vPageItemDef.h"
#include "project/ProjectMgr.h"
#include "shell/StaticTables.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

// Size in bytes of the text buffers here, terminator included. TextEdit::SubFormGet writes up to
// this many bytes through its text pointer, so a caller's buffer must be at least as large.
constexpr int32_t kItemTextSize = 256;
// Matched whole and case-sensitively in TextEdit::SubFormSet; it also stays in text_, so
// SubFormGet hands the marker back unchanged.
constexpr const char *kBlankText = "_BLANK_";
// Name and patterns are separate strings divided by a NUL, and the literal's own terminator after
// the last \0 ends the list. Passing this through a std::string built from the pointer would cut
// it after the name.
constexpr const char *kImageFilter = "Image Files (*.PNG)(*.GIF)\0*.png;*.gif\0";

// The row number is itself the format stored in the item (0 to 2), so the order of these names is
// fixed; null ends the list.
const char *const kFormatNames[] = {"####", "##.#", "#.##", nullptr};
// Rows match kFontSizes by position: choosing row 5, "14", stores kFontSizes[5], which is 14. A
// size added to one list must go into the other at the same place.
const char *const kFontSizeNames[] = {"8",  "9",  "10", "11", "12", "14", "16", "18",
                                      "20", "22", "24", "26", "28", "36", "48", "72", nullptr};
constexpr int32_t kFontSizes[] = {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};

/// The shown names of the colour boxes, at the places of kNamedColors.
constexpr const char *kColourNames[] = {"Custom Color", "Black",  "Gray",   "White",  "Red",
                                        "Yellow",       "Green",  "Teal",   "Blue",   "Navy",
                                        "Orange",       "Purple", "Cyan",   "Brown"};
// Checks only that the counts agree. The order must be kept by hand, because a name and its
// components are paired by index.
static_assert(std::size(kColourNames) == kNamedColors.size());

// The array is static so that the pointer stays valid after the return, and one longer than the
// names so that its last entry remains null and ends the list.
const char *const *ColourNameList() {
  static const char *names[std::size(kColourNames) + 1] = {};
  for (size_t i = 0; i < std::size(kColourNames); ++i)
    names[i] = kColourNames[i];
  return names;
}

const ComboItemDef kGraphFormatDef(kFormatBox, kFormatNames);
const EditItemDef kSpanEditDef(kSpanValue, EditItemDef::kReportEveryChange);
const EditItemDef kGraphMinDef(kRangeMin, EditItemDef::kReportEveryChange);
const EditItemDef kGraphMaxDef(kRangeMax, EditItemDef::kReportEveryChange);
// The unit buttons and the two check boxes have no entry here; the form handles them by id in
// newselect and setnum.
const ItemDef *const kSmallGraphDefs[] = {&kGraphFormatDef, &kSpanEditDef, &kGraphMinDef, &kGraphMaxDef, nullptr};

const EditItemDef kTextEditDef(kTextEdit, EditItemDef::kReportEveryChange);
const ComboItemDef kFontSizeDef(kFontSizeBox, kFontSizeNames);
const ComboItemDef kTextColourDef(kColorBox, ColourNameList());
const EditItemDef kTextRedDef(kTextRed, EditItemDef::kReportEveryChange);
const EditItemDef kTextGreenDef(kTextGreen, EditItemDef::kReportEveryChange);
const EditItemDef kTextBlueDef(kTextBlue, EditItemDef::kReportEveryChange);
const ItemDef *const kTextFormDefs[] = {&kTextEditDef, &kFontSizeDef,   &kTextColourDef, &kTextRedDef,
                                        &kTextGreenDef, &kTextBlueDef, nullptr};

const EditItemDef kGroupNameDef(kTextEdit, EditItemDef::kReportEveryChange);
const ItemDef *const kGroupEditDefs[] = {&kGroupNameDef, nullptr};

/// A whole number typed into an edit (anything after the digits ignored).
int32_t TypedInt(const FormValue *value) { return static_cast<int32_t>(std::strtol(value->text(), nullptr, 10)); }

// ------------------------------------------------------------ small graph

class SmallGraphItemPropertiesFormImpl final : public Form, public SmallGraphItemPropertiesForm {
public:
  // Unlike TextEdit, which starts hidden, this form is shown as soon as it is created.
  explicit SmallGraphItemPropertiesFormImpl(Form *parent)
      : Form(kSmallGraphFormId, kSmallGraphDefs, parent, true), parent_(parent) {
    showform();
  }

  void SubFormMoveShow(int32_t x, int32_t y, int32_t width, int32_t height) override {
    moveform(x, y);
    resize(0, width, height);
    showform();
  }
  void SubFormShow() override { showform(); }
  void SubFormHide() override { hideform(); }

  void SubFormGet(float *span, float *minimum, float *maximum, char *units, int32_t *format, uint8_t *useBlockDefs,
                  uint8_t *autoScale) override {
    // The span the form was given stays as it was until the user changes
    // it: the whole units shown would cut 5400 seconds to one hour.
    if (spanEdited_)
      spanSeconds_ = static_cast<float>(spanValue_) * static_cast<float>(UnitSeconds(unit_));
    *span = spanSeconds_;
    *minimum = minimum_;
    *maximum = maximum_;
    // The form keeps up to 63 characters but hands out 15 and a terminator: "degC-over-fifteen"
    // leaves as "degC-over-fifte".
    SafeStrCopy(units, units_, 16);
    *format = format_;
    *useBlockDefs = useBlockDefs_;
    *autoScale = autoScale_;
  }

  void SubFormSet(float span, float minimum, float maximum, int32_t format, const char *units, uint8_t useBlockDefs,
                  uint8_t autoScale, FncBlkDef *block) override {
    spanSeconds_ = span;
    // With the flag cleared, SubFormGet returns exactly the span given here until the number or
    // the unit is changed.
    spanEdited_ = false;
    // The limits themselves belong to the smaller unit: 3600 seconds show as 60 minutes, 5400 as 1
    // hour, 172800 as 48 hours and 259200 as 3 days. A NaN fails both comparisons and takes
    // minutes.
    unit_ = span > 172800 ? 3 : span > 3600 ? 2 : 1;
    // Whole units, cut toward zero. A page file may hold any float: a NaN
    // shows 0, a span beyond int the end it passed.
    spanValue_ = ClampedInt32(static_cast<double>(span) / UnitSeconds(unit_));
    ShowUnit();
    setnum(kSpanValue, spanValue_);
    SafeStrCopy(units_, units, sizeof units_);
    minimum_ = minimum;
    maximum_ = maximum;
    format_ = format;
    block_ = block;
    autoScale_ = autoScale;
    // Comes last because it fills the controls from the fields set above and, with block defaults
    // on, replaces some of them with the block's values.
    ApplyBlockDefs(useBlockDefs);
  }

  /// Escape in the form is the dialog's.
  bool Action(int32_t id) override {
    if (id == 2 && parent_)
      parent_->Action(2);
    return true;
  }

  bool newselect(int32_t id, int32_t sx, int32_t select) override {
    switch (id) {
    case kSpanMinutes:
    case kSpanHours:
    case kSpanDays:
      // Only the button being selected counts; a report with select 0 must not overwrite the unit
      // just chosen.
      if (select) {
        // The number is kept, not converted: 2 hours switched to days becomes 2 days, so
        // SubFormGet then gives 172800 seconds instead of 7200.
        unit_ = id == kSpanMinutes ? 1 : id == kSpanHours ? 2 : 3;
        spanEdited_ = true;
        ShowUnit();
      }
      break;
    case kFormatBox:
      // A negative row means no selection and leaves the format as it was.
      if (sx >= 0)
        format_ = sx;
      break;
    case kAutoScale: autoScale_ = select ? 1 : 0; break;
    // Switching the box off does not bring back the earlier range, units or format; the block's
    // values stay in the fields and become editable.
    case kUseBlockDefs: ApplyBlockDefs(select ? 1 : 0); break;
    default: break;
    }
    return true;
  }

  bool newvalue(int32_t id, FormValue *value, int32_t) override {
    if (id == kSpanValue) {
      // Text without leading digits reads as 0, so an emptied edit means a span of 0 seconds.
      spanValue_ = TypedInt(value);
      spanEdited_ = true;
    } else if (id == kRangeMin) {
      minimum_ = value->getfloat();
    } else if (id == kRangeMax) {
      maximum_ = value->getfloat();
    }
    return true;
  }

private:
  // Anything but 3 or 2 counts as minutes, so the result is never 0 and can be divided by.
  static int32_t UnitSeconds(int32_t unit) { return unit == 3 ? 86400 : unit == 2 ? 3600 : 60; }

  void ShowUnit() {
    setnum(kSpanMinutes, unit_ == 1 ? 1 : 0);
    setnum(kSpanHours, unit_ == 2 ? 1 : 0);
    setnum(kSpanDays, unit_ == 3 ? 1 : 0);
  }

  // Runs on SubFormSet and on each click of the check box. With use set and a block present, the
  // block's format overwrites the fields, so SubFormGet returns those values too: a block ranging
  // from -10 to 500 with format 2 gives exactly these. Without a block the controls are only
  // locked and the fields keep their values.
  void ApplyBlockDefs(uint8_t use) {
    useBlockDefs_ = use;
    setnum(kUseBlockDefs, use);
    enable(kRangeMin, !use);
    enable(kRangeMax, !use);
    enable(kFormatBox, !use);
    if (use && block_) {
      const ValueFormat &f = block_->Format;
      SafeStrCopy(units_, f.GetUnits(), sizeof units_);
      minimum_ = f.GetMin();
      maximum_ = f.GetMax();
      format_ = f.GetFormatIndex();
    }
    settext(kUnits, units_);
    ShowItemFloat(*this, kRangeMin, minimum_);
    ShowItemFloat(*this, kRangeMax, maximum_);
    // A format outside 0 to 2 shows the first row, but format_ keeps the odd value and SubFormGet
    // returns it until the user picks a row.
    select(kFormatBox, format_ >= 0 && format_ <= 2 ? format_ : 0);
    setnum(kAutoScale, autoScale_);
  }

  Form *parent_;
  // 1 minutes, 2 hours, 3 days.
  int32_t unit_ = 1;
  int32_t spanValue_ = 0;
  // The exact span in seconds; spanValue_ and unit_ hold only its rounded display until the user
  // edits them.
  float spanSeconds_ = 0;
  bool spanEdited_ = false;
  float minimum_ = 0;
  float maximum_ = 100;
  char units_[64] = {};
  int32_t format_ = 0;
  uint8_t useBlockDefs_ = 0;
  uint8_t autoScale_ = 0;
  // Not owned. It is read again whenever the block defaults are switched on, so the block must
  // live as long as the form uses it; null is allowed.
  FncBlkDef *block_ = nullptr;
};

// -------------------------------------------------------------- text style

class TextEdit final : public Form, public TextItemPropertiesForm {
public:
  // Stays hidden until SubFormShow or SubFormMoveShow, so the owner can fill it first.
  explicit TextEdit(Form *parent) : Form(kTextEditFormId, kTextFormDefs, parent, true), parent_(parent) {
    hideform();
  }

  void SubFormMoveShow(int32_t x, int32_t y, int32_t width, int32_t height) override {
    moveform(x, y);
    resize(0, width, height);
    showform();
  }
  void SubFormShow() override { showform(); }
  void SubFormHide() override { hideform(); }

  void SubFormSet(const char *text, int32_t fontSize, uint8_t bold, int32_t red, int32_t green,
                  int32_t blue) override {
    SafeStrCopy(text_, text, kItemTextSize);
    fontSize_ = fontSize;
    bold_ = bold;
    red_ = red;
    green_ = green;
    blue_ = blue;
    const bool blank = std::strcmp(text_, kBlankText) == 0;
    show(kTextLabel, !blank);
    show(kTextEdit, !blank);
    settext(kTextEdit, text_);
    // A size missing from the table, such as 13, leaves no row selected, while fontSize_ keeps 13
    // and SubFormGet returns it unchanged.
    int32_t size = -1;
    for (size_t i = 0; i < std::size(kFontSizes); ++i)
      if (kFontSizes[i] == fontSize_)
        size = static_cast<int32_t>(i);
    select(kFontSizeBox, size);
    setnum(kTextBold, bold_ ? 1 : 0);
    // Index 0 means no named colour matches, and only then can the three component edits be typed
    // into.
    const int32_t colour = ItemColourIndex(red_, green_, blue_);
    select(kColorBox, colour);
    EnableComponents(colour == 0);
    ShowComponents();
  }

  void SubFormGet(char *text, int32_t *fontSize, uint8_t *bold, int32_t *red, int32_t *green,
                  int32_t *blue) override {
    SafeStrCopy(text, text_, kItemTextSize);
    *fontSize = fontSize_;
    *bold = bold_;
    *red = red_;
    *green = green_;
    *blue = blue_;
  }

  /// Escape in the form is the dialog's.
  bool Action(int32_t id) override {
    if (id == 2 && parent_)
      parent_->Action(2);
    return true;
  }

  bool newselect(int32_t id, int32_t sx, int32_t select) override {
    if (id == kTextBold) {
      // Taken with the next write.
      bold_ = select ? 1 : 0;
    } else if (id == kFontSizeBox && sx >= 0 && static_cast<size_t>(sx) < std::size(kFontSizes)) {
      fontSize_ = kFontSizes[sx];
      Changed();
    } else if (id == kColorBox && sx >= 0 && static_cast<size_t>(sx) < ItemColourTable().size()) {
      // Row 0 stands for any other colour and its table components are -1, so they are not loaded.
      // The current components stay as the starting point for typing.
      if (sx > 0) {
        const ItemColour &c = ItemColourTable()[static_cast<size_t>(sx)];
        red_ = c.red;
        green_ = c.green;
        blue_ = c.blue;
        ShowComponents();
      }
      EnableComponents(sx == 0);
      Changed();
    }
    return true;
  }

  bool newvalue(int32_t id, FormValue *value, int32_t) override {
    if (id == kTextEdit) {
      SafeStrCopy(text_, value->text(), kItemTextSize);
      Changed();
    } else if (id == kTextRed || id == kTextGreen || id == kTextBlue) {
      // Typing components does not move the colour box: it stays on "Custom Color" even when they
      // come to equal a named colour, until the next SubFormSet looks the colour up again.
      int32_t &component = id == kTextRed ? red_ : id == kTextGreen ? green_ : blue_;
      // For example "012" or "12a" gives 12 and the edit is rewritten to 12, while an emptied edit
      // stores 0 but stays empty for further typing.
      component = TypedInt(value);
      // The whole number goes back into the edit, unless it is being emptied.
      if (*value->text() && std::to_string(component) != value->text())
        setnum(id, component);
      Changed();
    }
    return true;
  }

private:
  void EnableComponents(bool on) {
    enable(kTextRed, on);
    enable(kTextGreen, on);
    enable(kTextBlue, on);
  }
  void ShowComponents() {
    setnum(kTextRed, red_);
    setnum(kTextGreen, green_);
    setnum(kTextBlue, blue_);
  }
  // The parent may call SubFormGet from within this Action, as TextEditMain does, so the fields
  // must hold the new value before this is called.
  void Changed() {
    if (parent_)
      parent_->Action(kItemPropertiesChanged);
  }

  Form *parent_;
  char text_[kItemTextSize] = {};
  int32_t fontSize_ = 12;
  uint8_t bold_ = 0;
  int32_t red_ = 0;
  int32_t green_ = 0;
  int32_t blue_ = 0;
};

// ------------------------------------------------------- text item dialog

class TextEditMain final : public Form {
public:
  TextEditMain(ItemEditorParent *owner, Form *parent, vTextItemDef &item)
      : Form(kTextEditMainDialogId, nullptr, parent, true), owner_(owner), item_(item) {
    // With this dialog as parent, the form's change reports and its Escape arrive in Action below.
    form_.reset(CreateTextEditForm(this));
    form_->SubFormSet(item.Text, item.FontSize, item.Bold, item.Red, item.Green, item.Blue);
    form_->SubFormMoveShow(0, 0, 400, 110);
  }

  bool Action(int32_t id) override {
    // Closing writes the item once more because Bold sends no report of its own and would
    // otherwise be lost. Escape does the same: it does not undo anything.
    if (id == kItemPropertiesChanged || id == kDialogClose || id == 2) {
      form_->SubFormGet(item_.Text, &item_.FontSize, &item_.Bold, &item_.Red, &item_.Green, &item_.Blue);
      if (owner_)
        owner_->ItemChanged();
      if (id != kItemPropertiesChanged)
        close();
    }
    return true;
  }

private:
  ItemEditorParent *owner_;
  vTextItemDef &item_;
  // Being a member, it is destroyed before the Form base of this dialog, so the child form goes
  // before its parent.
  std::unique_ptr<TextItemPropertiesForm> form_;
};

// ------------------------------------------------------ image item dialog

class ImgItemDlg final : public Form {
public:
  ImgItemDlg(ItemEditorParent *owner, Form *parent, vImgItemDef &item, SizedDrawingTools *tools)
      : Form(kImgItemDialogId, nullptr, parent, true), owner_(owner), item_(item), tools_(tools) {
    setnum(kImageKeepSize, item.KeepSize ? 1 : 0);
    setnum(kImageKeepAspect, item.KeepAspect ? 1 : 0);
    setnum(kImageTrack, item.TrackChanges ? 1 : 0);
    if (!*item.Path) {
      enable(kImageTrack, false);
      enable(kImageSaveAs, false);
      settext(kImagePath, "");
    } else {
      // The next file dialog starts in the folder of this item's picture.
      ImageItemFolder() = std::filesystem::path(item.Path).parent_path().string();
      enable(kImageSaveAs, true);
      const bool onDisk = std::filesystem::is_regular_file(item.Path);
      // Only the display changes; item.Path keeps the missing file's path. Save As stays enabled
      // because it writes the bytes held by the project or the item, not the file's.
      settext(kImagePath, onDisk ? item.Path : "File Not On Disk");
      enable(kImageTrack, onDisk);
    }
  }

  // Closing stores nothing, as Choose, SaveAs and newselect have already written to the item;
  // Escape therefore keeps the changes as well.
  bool Action(int32_t id) override {
    switch (id) {
    case kImageChoose: Choose(); break;
    case kImageSaveAs: SaveAs(); break;
    case kDialogClose:
    case 2:
    case 5: close(); break;
    default: break;
    }
    return true;
  }

  bool newselect(int32_t id, int32_t, int32_t select) override {
    const uint8_t on = select ? 1 : 0;
    if (id == kImageTrack)
      item_.TrackChanges = on;
    else if (id == kImageKeepAspect)
      item_.KeepAspect = on;
    else if (id == kImageKeepSize)
      item_.KeepSize = on;
    return true;
  }

private:
  void Choose() {
    std::string path;
    if (openfile(path, kImageFilter, ImageItemFolder().c_str())) {
      ImageItemFolder() = std::filesystem::path(path).parent_path().string();
      Take(path);
    }
    // Reported after every file dialog, including one that was cancelled or whose file was
    // refused.
    if (owner_)
      owner_->ItemChanged();
  }

  /// A file that cannot be read or decoded leaves the item as it was.
  void Take(const std::string &path) {
    std::vector<uint8_t> bytes;
    int32_t width = 0;
    int32_t height = 0;
    // Reading and decoding both come before the first write to item_, so a failure cannot leave it
    // half changed.
    if (!ReadFileBytes(path.c_str(), bytes) || !ImagePixelSize(bytes, width, height))
      return;
    // Taken from the file name alone, not from the decoded bytes; it also decides the extension in
    // the blob's name.
    const int32_t kind = ImageKindFromFileName(path.c_str());
    // Copied now because item_.BlobName is overwritten below, and the old name is still needed to
    // find the other items and the old blob.
    const std::string previous = item_.BlobName;
    const std::string name = NamedImageName(bytes.data(), bytes.size(), kind);
    SafeStrCopy(item_.Path, path.c_str(), vImgItemDef::kTextSize);
    item_.ImageKind = kind;
    SafeStrCopy(item_.BlobName, name.c_str(), vImgItemDef::kTextSize);
    // The item gets a copy of its own, separate from the one handed to the project below.
    item_.Image = RefHolder<Blob>(CreateBlobCopy(bytes.data(), static_cast<int32_t>(bytes.size())));
    if (theProjectMgr) {
      // Names come from the content, so an entry already there holds the same picture and is left
      // in place.
      if (!theProjectMgr->GetBlob(name.c_str()))
        theProjectMgr->SetBlob(name.c_str(), CreateBlobCopy(bytes.data(), static_cast<int32_t>(bytes.size())));
      // The image items that showed the previous picture follow this one;
      // the previous picture goes when nothing shows it any more.
      if (previous != name) {
        theProjectMgr->ReplaceImageItems(previous.c_str(), item_);
        // Must follow the replacement: before it, other items may still name the previous picture,
        // which would keep it in the project.
        theProjectMgr->DropBlobIfUnused(previous.c_str());
      }
    }
    // The size always follows the new picture; KeepSize and KeepAspect are not consulted here.
    item_.Width = tools_ ? tools_->UnscaleX(width) : width;
    item_.Height = tools_ ? tools_->UnscaleY(height) : height;
    settext(kImagePath, item_.Path);
    enable(kImageSaveAs, true);
    enable(kImageTrack, true);
  }

  void SaveAs() {
    // Works on a copy, so cancelling leaves the item's path alone.
    std::string path = item_.Path;
    if (!savefile(path, kImageFilter, ImageItemFolder().c_str()))
      return;
    settext(kImagePath, path.c_str());
    std::error_code ignored;
    const std::filesystem::path parentFolder = std::filesystem::path(path).parent_path();
    // An error here is not reported by itself: if the folder is still missing, the write below
    // fails and shows the message. A bare file name has no parent folder and skips this step.
    if (!parentFolder.empty())
      std::filesystem::create_directories(parentFolder, ignored);
    // The project's blob comes first; the item's own copy serves when there is no project or it
    // lacks that name.
    Blob *blob = theProjectMgr ? theProjectMgr->GetBlob(item_.BlobName) : nullptr;
    if (!blob)
      blob = item_.Image.get();
    // With no bytes to save, the pointer stays non-null and the count is 0, which asks for an
    // empty file.
    const void *bytes = blob && blob->Size() > 0 ? static_cast<const void *>(blob->Data()) : "";
    const size_t count = blob && blob->Size() > 0 ? static_cast<size_t>(blob->Size()) : 0;
    if (!WriteWholeFile(path.c_str(), bytes, count)) {
      item_.TrackChanges = 0;
      setnum(kImageTrack, 0);
      ErrorDialog("Unable to open file for writing", "FileError", nullptr, 0);
      return;
    }
    // Reached only after a successful write, so a failed one leaves the item on its old path.
    SafeStrCopy(item_.Path, path.c_str(), vImgItemDef::kTextSize);
  }

  ItemEditorParent *owner_;
  vImgItemDef &item_;
  SizedDrawingTools *tools_;
};

// ------------------------------------------------------- group box caption

class GroupEdit final : public Form {
public:
  GroupEdit(Form *parent, vGroupBoxItemDef &item) : Form(kGroupEditDialogId, kGroupEditDefs, parent, true), item_(item) {
    SafeStrCopy(caption_, item.Caption, kItemTextSize);
    settext(kTextEdit, caption_);
  }
  bool Action(int32_t id) override {
    if (id == kDialogClose) {
      // The only place where the item is written. Typing goes into caption_ alone, which is why
      // Escape has nothing to undo.
      SafeStrCopy(item_.Caption, caption_, vGroupBoxItemDef::kTextSize);
      close();
    } else if (id == 2) {
      close();
    }
    return true;
  }
  bool newvalue(int32_t id, FormValue *value, int32_t) override {
    if (id == kTextEdit)
      SafeStrCopy(caption_, value->text(), kItemTextSize);
    return true;
  }

private:
  vGroupBoxItemDef &item_;
  char caption_[kItemTextSize] = {};
};

} // namespace

const std::array<ItemColour, 14> &ItemColourTable() {
  // Built on first use and then shared, so it does not depend on the order in which static objects
  // are initialised.
  static const std::array<ItemColour, 14> table = [] {
    std::array<ItemColour, 14> t{};
    for (size_t i = 0; i < t.size(); ++i)
      t[i] = {kColourNames[i], kNamedColors[i].r, kNamedColors[i].g, kNamedColors[i].b};
    return t;
  }();
  return table;
}

int32_t ItemColourIndex(int32_t red, int32_t green, int32_t blue) {
  const auto &table = ItemColourTable();
  // The first match wins. The colour -1, -1, -1 matches entry 0 itself, so it gives the same
  // answer as a colour not found.
  for (size_t i = 0; i < table.size(); ++i)
    if (table[i].red == red && table[i].green == green && table[i].blue == blue)
      return static_cast<int32_t>(i);
  return 0;
}

bool ImagePixelSize(const std::vector<uint8_t> &bytes, int32_t &width, int32_t &height) {
  QByteArray data(reinterpret_cast<const char *>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // Decodes the whole picture instead of asking for its size, so bytes with a readable header but
  // undecodable content are refused. On failure width and height are left untouched.
  const QImage image = reader.read();
  if (image.isNull())
    return false;
  width = image.width();
  height = image.height();
  return true;
}

void ShowItemFloat(Form &form, int32_t id, float value) {
  if (value <= -1e36f) {
    form.settext(id, "");
    return;
  }
  char text[48];
  // Nine significant digits identify any float, so the loop ends with a text that reads back: 0.1
  // stops at 6 digits, 16777216 needs 8. A NaN equals nothing, itself included, and is shown as
  // printed in the last round.
  for (int digits = 6; digits <= 9; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
    if (std::strtof(text, nullptr) == value)
      break;
  }
  form.settext(id, text);
}

std::string &ImageItemFolder() {
  // One string for all image dialogs. Callers assign through the returned reference, so a folder
  // chosen for one item is offered for the next.
  static std::string folder;
  return folder;
}

std::string NamedImageName(const void *bytes, size_t size, int32_t imageKind) {
  // Two digits for each digest byte and one for the terminator: 2 * 32 + 1 = 65.
  char hex[2 * kSha256Size + 1];
  // For size 0 the pointer is replaced, so bytes may be null then. Equal bytes of different image
  // kinds share the digits but differ in the extension.
  Sha256Hex(hex, sizeof hex, size > 0 ? bytes : "", size);
  return std::string(hex) + ImageKindExtension(imageKind);
}

SmallGraphItemPropertiesForm *CreateSmallGraphForm(Form *parent) {
  return new SmallGraphItemPropertiesFormImpl(parent);
}

TextItemPropertiesForm *CreateTextEditForm(Form *parent) { return new TextEdit(parent); }

void ShowTextEditMain(ItemEditorParent *owner, Form *parent, vTextItemDef &item) {
  // The dialog holds references to the item, which must outlive domodal; the dialog is destroyed
  // when this function returns.
  auto dialog = std::make_unique<TextEditMain>(owner, parent, item);
  dialog->domodal();
}

void ShowImgItemDlg(ItemEditorParent *owner, Form *parent, vImgItemDef &item, SizedDrawingTools *tools) {
  auto dialog = std::make_unique<ImgItemDlg>(owner, parent, item, tools);
  dialog->domodal();
}

void ShowGroupBoxEdit(Form *parent, vGroupBoxItemDef &item) {
  auto dialog = std::make_unique<GroupEdit>(parent, item);
  dialog->domodal();
}
