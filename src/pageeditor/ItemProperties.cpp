// The item properties dialog of the point items and the forms it places into
// itself: common properties, analog, digital, alarm and dynamic text list,
// with the point finder, the small graph form and the text style form.
#include "pageeditor/ItemDialogs.h"

#include "base/Blob.h"
#include "base/FileServices.h"
#include "base/TextHelpers.h"
#include "blocks/FncBlkDef.h"
#include "blocks/NumTable.h"
#include "forms/Form.h"
#include "forms/FormValue.h"
#include "forms/ItemDef.h"
#include "pageeditor/PointFinder.h"
#include "pages/ImageKind.h"
#include "pages/vPageItemDef.h"
#include "project/ProjectMgr.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int32_t kLabelSize = 256;
constexpr int32_t kDescriptionSize = vItemCommon::kDescriptionSize;
constexpr int32_t kUnitsSize = 64;
constexpr int32_t kUnitsTaken = 16; ///< 15 characters and the terminator
constexpr int32_t kAlarmLabelSize = vItemCommon::kAlarmLabelsSize;
constexpr int32_t kImageScale = 200;
// The embedded nulls separate the caption from its patterns; the one the compiler adds after the
// last makes the double null that ends a Windows file filter.
constexpr const char *kPictureFilter = "Image Files (*.PNG)(*.GIF)\0*.png;*.gif\0";

/// The bitmaps of the band colours 0, 1 and 2.
constexpr int32_t kBandBitmaps[] = {242, 244, 243};

// Decides which of the forms placed in the dialog serves the item.
enum class KindGroup { SmallGraph, DynText, Alarm, Digital, Analog };

// Alarms are not in this list, so code that wants them treated as digital has to test for
// kItemAlarm as well, as the dialog's constructor does for the finder.
bool IsDigitalKind(int32_t kind) {
  switch (kind) {
  case kItemLED:
  case kItemOnOffSwitch:
  case kItemValve:
  case kItemFan:
  case kItemHeat:
  case kItemCool:
  case kItemPump:
  case kItemVerticalValve:
  case kItemCustomDigital: return true;
  default: return false;
  }
}

// The three kinds with a form of their own are tested first. Whatever is neither one of them nor
// digital counts as analog, including a kind added later.
KindGroup GroupOf(int32_t kind) {
  if (kind == kItemSmallGraph)
    return KindGroup::SmallGraph;
  if (kind == kItemDnyText)
    return KindGroup::DynText;
  if (kind == kItemAlarm)
    return KindGroup::Alarm;
  return IsDigitalKind(kind) ? KindGroup::Digital : KindGroup::Analog;
}

const char *GroupCaption(KindGroup group) {
  switch (group) {
  case KindGroup::SmallGraph: return "Graph Properties";
  case KindGroup::DynText: return "Dynamic Text Properties";
  case KindGroup::Alarm: return "Alarm Properties";
  case KindGroup::Digital: return "Digital Item Properties";
  default: return "Analog Item Properties";
  }
}

/// What the forms tell the dialog besides the finder's choice.
class ItemFormsOwner : public ItemBlkFinderFormParent {
public:
  // Leads to a full write of the item, which reads the calling form back. The form therefore
  // stores its new kind or picture before it calls this.
  virtual void SetKind(int32_t kind) = 0;
  virtual void NoDecorationChanged(uint8_t flag) = 0;
};

/// The placing every form of the dialog shares.
class SubForm : public Form {
public:
  // Forms start hidden because the dialog creates them all and shows only those of the item's
  // group once they are placed.
  SubForm(int32_t id, const ItemDef *const *defs, Form *parent) : Form(id, defs, parent, true), parent_(parent) {
    hideform();
  }
  void SubFormMoveShow(int32_t x, int32_t y, int32_t width, int32_t height) {
    moveform(x, y);
    resize(0, width, height);
    showform();
  }
  void SubFormShow() { showform(); }
  void SubFormHide() { hideform(); }
  /// Escape in the form is the dialog's.
  bool Action(int32_t id) override {
    if (id == 2 && parent_)
      parent_->Action(2);
    return true;
  }

protected:
  // The dialog answers by reading the form's values through Get, so a caller stores the new value
  // in its member first; otherwise the old value would be written to the item.
  void Changed() {
    if (parent_)
      parent_->Action(kItemPropertiesChanged);
  }
  Form *parent_;
};

/// The type box of the analog and digital forms: a kind name chosen or typed
/// sets the kind; a text that can name none of the box's kinds shows the
/// present kind's name again. Only kinds of the item's own class are taken,
/// so the item keeps the record layout it is stored with.
class KindBox {
public:
  // The rows are added in the order of the names, which is what lets Name turn a row number back
  // into a kind name. Only the pointers are kept, so the strings have to outlive the box; the
  // callers pass literals.
  KindBox(Form &form, std::vector<const char *> names) : form_(form), names_(std::move(names)) {
    for (const char *name : names_)
      form_.settext(kKindType, name, kIndexAppend);
  }
  void Show(int32_t kind) { form_.settext(kKindType, PageItemKindName(kind), kIndexLast); }
  /// The kind the text names (-1 for none); restores the shown name when the
  /// text cannot become one of the box's names.
  int32_t Take(const char *text, int32_t present) {
    // A kind of another class is refused even when the text names it exactly, since the item
    // object cannot change its class while it is edited.
    const int32_t kind = PageItemKindFromName(text);
    if (kind >= 0 && vItemClassOfKind(kind) == vItemClassOfKind(present))
      return kind;
    // Empty text would match every name as a prefix, so it is ruled out first and brings the
    // present name back.
    bool prefix = *text != 0;
    if (prefix) {
      prefix = false;
      // Text on its way to a name is left alone: "Ga" can still become "Gauge" and stays in the
      // box, while "Gx" fits no analog name and is replaced by the present kind's name.
      for (const char *name : names_)
        prefix = prefix || std::strncmp(name, text, std::strlen(text)) == 0;
    }
    if (!prefix)
      Show(present);
    return -1;
  }
  // A row outside the list gives an empty string instead of reading past the names.
  const char *Name(int32_t index) const {
    return index >= 0 && static_cast<size_t>(index) < names_.size() ? names_[static_cast<size_t>(index)] : "";
  }

private:
  Form &form_;
  std::vector<const char *> names_;
};

// ------------------------------------------------------------------ common

const EditItemDef kLabelDef(kCommonLabel, EditItemDef::kReportEveryChange);
const EditItemDef kDescriptionDef(kCommonDescription, EditItemDef::kReportEveryChange);
const ItemDef *const kCommonDefs[] = {&kLabelDef, &kDescriptionDef, nullptr};

class CommonForm final : public SubForm {
public:
  CommonForm(Form *parent, ItemFormsOwner *owner) : SubForm(kCommonPropertiesFormId, kCommonDefs, parent), owner_(owner) {}

  // Loads the form from the dialog's working copy. The block may be null; it is needed only when
  // the block's own name and description are to be used.
  void Set(uint8_t readOnly, uint8_t noDecoration, const char *label, const char *description, uint8_t useBlockDefs,
           FncBlkDef *block, int32_t kind) {
    readOnly_ = readOnly;
    noDecoration_ = noDecoration;
    SafeStrCopy(label_, label, vItemCommon::kLabelSize);
    SafeStrCopy(description_, description, kDescriptionSize);
    block_ = block;
    settext(kCommonLabel, label_);
    settext(kCommonDescription, description_);
    setnum(kCommonReadOnly, readOnly_);
    setnum(kCommonNoDecoration, noDecoration_);
    // Alarms offer neither check box and small graphs have no read-only one. The values are kept
    // all the same, so Get returns them unchanged for kinds that hide them.
    show(kCommonReadOnly, kind != kItemAlarm && kind != kItemSmallGraph);
    show(kCommonNoDecoration, kind != kItemAlarm);
    // Comes last because it may replace the label and description just shown with those of the
    // block.
    ApplyBlockDefs(useBlockDefs);
  }
  // The label buffer has to hold kLabelSize bytes and the description kDescriptionSize, as the
  // dialog's own members do.
  void Get(uint8_t *readOnly, uint8_t *noDecoration, char *label, char *description, uint8_t *useBlockDefs) const {
    *readOnly = readOnly_;
    *noDecoration = noDecoration_;
    SafeStrCopy(label, label_, kLabelSize);
    SafeStrCopy(description, description_, kDescriptionSize);
    *useBlockDefs = useBlockDefs_;
  }

  bool newvalue(int32_t id, FormValue *value, int32_t) override {
    if (id == kCommonLabel) {
      SafeStrCopy(label_, value->text(), vItemCommon::kLabelSize);
      // A new label goes to the item at once. A description edited below is only stored here and
      // reaches the item with the next write.
      Changed();
    } else if (id == kCommonDescription) {
      SafeStrCopy(description_, value->text(), kDescriptionSize);
    }
    return true;
  }
  bool newselect(int32_t id, int32_t, int32_t select) override {
    if (id == kUseBlockDefs) {
      ApplyBlockDefs(select ? 1 : 0);
      Changed();
    } else if (id == kCommonReadOnly) {
      readOnly_ = select ? 1 : 0;
    } else if (id == kCommonNoDecoration) {
      noDecoration_ = select ? 1 : 0;
      // The analog form shows its colour section depending on this flag, so the dialog is told
      // directly and does not wait for the next write.
      if (owner_)
        owner_->NoDecorationChanged(noDecoration_);
    }
    return true;
  }

private:
  // Locks the two edits while the block supplies the texts. With the flag set but no block, the
  // edits are locked and keep the texts they had. Clearing the flag leaves the block's texts in
  // place as a starting point for editing.
  void ApplyBlockDefs(uint8_t use) {
    useBlockDefs_ = use;
    setnum(kUseBlockDefs, use);
    enable(kCommonLabel, !use);
    enable(kCommonDescription, !use);
    if (use && block_) {
      SafeStrCopy(label_, block_->GetName(), vItemCommon::kLabelSize);
      SafeStrCopy(description_, block_->Description.c_str(), kDescriptionSize);
      settext(kCommonLabel, label_);
      settext(kCommonDescription, description_);
    }
  }

  ItemFormsOwner *owner_;
  uint8_t readOnly_ = 0;
  uint8_t noDecoration_ = 0;
  char label_[vItemCommon::kLabelSize] = {};
  char description_[kDescriptionSize] = {};
  uint8_t useBlockDefs_ = 0;
  FncBlkDef *block_ = nullptr;
};

// ------------------------------------------------------------------ analog

const char *const kValueFormatNames[] = {"####", "##.#", "#.##", nullptr};

// The array is static because the combo definition below keeps using it after the call. Its 15
// entries start as null, so the table may hold up to 14 colours and still leave a null to end the
// list.
const char *const *ColourNames() {
  static const char *names[15] = {};
  for (size_t i = 0; i < ItemColourTable().size(); ++i)
    names[i] = ItemColourTable()[i].name;
  return names;
}

const ComboItemDef kAnalogFormatDef(kFormatBox, kValueFormatNames);
const ComboItemDef kAnalogColourDef(kColorBox, ColourNames());
const EditItemDef kLimit1Def(kLimit1, EditItemDef::kReportEveryChange);
const EditItemDef kLimit2Def(kLimit2, EditItemDef::kReportEveryChange);
const EditItemDef kMinDef(kRangeMin, EditItemDef::kReportEveryChange);
const EditItemDef kMaxDef(kRangeMax, EditItemDef::kReportEveryChange);
const EditItemDef kUnitsDef(kUnits, EditItemDef::kReportEveryChange);
const EditItemDef kRedDef(kAnalogRed, EditItemDef::kReportEveryChange);
const EditItemDef kGreenDef(kAnalogGreen, EditItemDef::kReportEveryChange);
const EditItemDef kBlueDef(kAnalogBlue, EditItemDef::kReportEveryChange);
const ItemDef *const kAnalogDefs[] = {&kAnalogFormatDef, &kAnalogColourDef, &kLimit1Def, &kLimit2Def, &kMinDef,
                                      &kMaxDef,          &kUnitsDef,        &kRedDef,    &kGreenDef,  &kBlueDef,
                                      nullptr};

/// The values of the analog form, in its set and get order.
struct AnalogValues {
  int32_t kind = 0;
  float minimum = 0;
  float maximum = 100;
  int32_t format = 0;
  char units[kUnitsSize] = {};
  // When set, units, format and range come from the block and their controls are locked.
  uint8_t useBlockDefs = 0;
  vColorSet bands;
  int32_t red = 0;
  int32_t green = 0;
  int32_t blue = 0;
};

class AnalogForm final : public SubForm {
public:
  // The range labels start with 0 and 100, the same defaults AnalogValues has, until Set shows the
  // item's own range.
  AnalogForm(Form *parent, ItemFormsOwner *owner)
      : SubForm(kAnalogPropertiesFormId, kAnalogDefs, parent), owner_(owner),
        kinds_(*this, {"BarGraph", "Gauge", "Horizontal BarGraph", "Numeric"}) {
    ShowItemFloat(*this, kRangeLowShown, 0);
    ShowItemFloat(*this, kRangeHighShown, 100);
    for (int32_t button : {kBandButton1, kBandButton2, kBandButton3})
      setnum(button, kBandBitmaps[0]);
  }

  // Replaces all values the form holds, so the dialog fetches the form's present values with Get
  // before it calls this; anything typed since would otherwise be lost.
  void Set(const AnalogValues &values, uint8_t noDecoration, FncBlkDef *block) {
    v_ = values;
    noDecoration_ = noDecoration;
    block_ = block;
    kinds_.Show(v_.kind);
    ShowBand(kBandButton1, v_.bands.Color1);
    ShowBand(kBandButton2, v_.bands.Color2);
    ShowBand(kBandButton3, v_.bands.Color3);
    ShowLimit(kLimit1, v_.bands.Threshold1);
    ShowLimit(kLimit2, v_.bands.Threshold2);
    // Needs v_ and block_ to be in place, since it may overwrite units, format and range with the
    // block's and then shows the result.
    ApplyBlockDefs(v_.useBlockDefs);
    // Only a numeric item without decoration has a text colour to choose; the other kinds and
    // decorated numerics hide the whole section.
    const bool colours = v_.kind == kItemNumeric && noDecoration_;
    for (int32_t id : {kColorBox, kAnalogRed, kAnalogGreen, kAnalogBlue, kColorLabelR, kColorLabelG, kColorLabelB,
                       kColorSectionLabel})
      show(id, colours);
    if (colours) {
      // Index 0 stands for a colour given by its components, so only then can red, green and blue
      // be edited. A higher index is a named colour from the table and the components are merely
      // shown.
      const int32_t colour = ItemColourIndex(v_.red, v_.green, v_.blue);
      select(kColorBox, colour);
      EnableComponents(colour == 0);
    }
    ShowComponents();
  }
  /// The units come back cut to 15 characters.
  void Get(AnalogValues &out) const {
    // The whole structure is copied first, with up to 63 characters of units, and the next line
    // rewrites the units at their shorter length.
    out = v_;
    SafeStrCopy(out.units, v_.units, kUnitsTaken);
  }

  bool Action(int32_t id) override {
    if (id == 2)
      return SubForm::Action(id);
    if (id == kBandButton1 || id == kBandButton2 || id == kBandButton3) {
      int32_t &band = id == kBandButton1 ? v_.bands.Color1 : id == kBandButton2 ? v_.bands.Color2 : v_.bands.Color3;
      // Each click moves on to the next band colour and wraps after the third: 0, 1, 2, 0. The
      // dialog is not told; it reads the bands with its next Get.
      band = (band + 1) % 3;
      ShowBand(id, band);
    }
    return true;
  }

  bool newselect(int32_t id, int32_t sx, int32_t select) override {
    // A row picked from the list arrives here, while typed text arrives in newvalue with a
    // negative row. Both end in TakeKind.
    if (id == kKindType && sx >= 0) {
      TakeKind(kinds_.Name(sx));
    } else if (id == kFormatBox && sx >= 0) {
      v_.format = sx;
    } else if (id == kUseBlockDefs) {
      ApplyBlockDefs(select ? 1 : 0);
    } else if (id == kColorBox && sx >= 0 && static_cast<size_t>(sx) < ItemColourTable().size()) {
      // Row 0 keeps the present components and unlocks them, so a named colour can be picked first
      // and then adjusted.
      if (sx > 0) {
        const ItemColour &c = ItemColourTable()[static_cast<size_t>(sx)];
        v_.red = c.red;
        v_.green = c.green;
        v_.blue = c.blue;
        ShowComponents();
      }
      EnableComponents(sx == 0);
    }
    return true;
  }

  bool newvalue(int32_t id, FormValue *value, int32_t sx) override {
    switch (id) {
    case kKindType:
      // A row of 0 or more was already handled by newselect; taking it here too would write the
      // item twice.
      if (sx < 0)
        TakeKind(value->text());
      break;
    case kLimit1: v_.bands.Threshold1 = value->getfloat(); break;
    case kLimit2: v_.bands.Threshold2 = value->getfloat(); break;
    case kRangeMin: v_.minimum = value->getfloat(); break;
    case kRangeMax: v_.maximum = value->getfloat(); break;
    case kUnits: SafeStrCopy(v_.units, value->text(), kUnitsSize); break;
    // Text that does not start with a number counts as 0, so an emptied field gives 0 for that
    // component.
    case kAnalogRed: v_.red = static_cast<int32_t>(std::strtol(value->text(), nullptr, 10)); break;
    case kAnalogGreen: v_.green = static_cast<int32_t>(std::strtol(value->text(), nullptr, 10)); break;
    case kAnalogBlue: v_.blue = static_cast<int32_t>(std::strtol(value->text(), nullptr, 10)); break;
    default: break;
    }
    return true;
  }

private:
  // The kind is stored before the owner is told, because the owner's write reads the kind back
  // from this form and would otherwise restore the old one.
  void TakeKind(const char *text) {
    const int32_t kind = kinds_.Take(text, v_.kind);
    if (kind < 0)
      return;
    v_.kind = kind;
    if (owner_)
      owner_->SetKind(kind);
  }
  // A band outside 0 to 2 shows the bitmap of band 0; the stored value is left as it is.
  void ShowBand(int32_t button, int32_t band) { setnum(button, kBandBitmaps[band >= 0 && band < 3 ? band : 0]); }
  void ShowLimit(int32_t id, float limit) {
    // Anything at or below a tenth of kNoThreshold counts as no limit and shows as an empty field.
    // The margin avoids an exact comparison of floats.
    if (limit <= vColorSet::kNoThreshold * 0.1f) {
      settext(id, "");
      return;
    }
    // Truncated to a whole number. A float beyond the range of int32_t is a
    // whole number already and shows as it is (as does a NaN or infinity).
    char text[48];
    // The cast is defined only for values that fit an int32_t, so the range is tested first; a NaN
    // fails both comparisons and takes the other branch. 72.9 shows as 72 and -3.7 as -3.
    if (limit > -2147483648.0f && limit < 2147483648.0f)
      std::snprintf(text, sizeof text, "%d", static_cast<int32_t>(limit));
    else
      std::snprintf(text, sizeof text, "%.0f", static_cast<double>(limit));
    settext(id, text);
  }
  // Switches between the block's format and the item's own. With the flag set but no block, the
  // controls are locked and keep the present values. Clearing the flag leaves the values last
  // taken from the block, now open to editing.
  void ApplyBlockDefs(uint8_t use) {
    v_.useBlockDefs = use;
    setnum(kUseBlockDefs, use);
    for (int32_t id : {kRangeMin, kRangeMax, kFormatBox, kUnits})
      enable(id, !use);
    if (use && block_) {
      const ValueFormat &f = block_->Format;
      SafeStrCopy(v_.units, f.GetUnits(), kUnitsSize);
      v_.format = f.GetFormatIndex();
      v_.minimum = f.GetMin();
      v_.maximum = f.GetMax();
    }
    ShowItemFloat(*this, kRangeMin, v_.minimum);
    ShowItemFloat(*this, kRangeMax, v_.maximum);
    // The same range is shown a second time in the two labels, which follow minimum and maximum
    // only when this runs, not while the user types.
    ShowItemFloat(*this, kRangeLowShown, v_.minimum);
    ShowItemFloat(*this, kRangeHighShown, v_.maximum);
    settext(kUnits, v_.units);
    // The box has three formats; any other index selects the first row while v_.format keeps its
    // value.
    select(kFormatBox, v_.format >= 0 && v_.format <= 2 ? v_.format : 0);
  }
  void EnableComponents(bool on) {
    for (int32_t id : {kAnalogRed, kAnalogGreen, kAnalogBlue})
      enable(id, on);
  }
  void ShowComponents() {
    setnum(kAnalogRed, v_.red);
    setnum(kAnalogGreen, v_.green);
    setnum(kAnalogBlue, v_.blue);
  }

  ItemFormsOwner *owner_;
  KindBox kinds_;
  AnalogValues v_;
  uint8_t noDecoration_ = 0;
  FncBlkDef *block_ = nullptr;
};

// ----------------------------------------------------------------- digital

/// A picture chosen for one of the two images of a custom digital item.
struct ChosenImage {
  // The kind and pixel size describe the blob only after Choose has set all four. Set replaces the
  // blob alone, which is enough because GetImages reads the others just for a newly chosen
  // picture.
  RefHolder<Blob> blob;
  int32_t kind = 0;
  int32_t width = 0;
  int32_t height = 0;
};

class DigitalForm final : public SubForm {
public:
  DigitalForm(Form *parent, ItemFormsOwner *owner)
      : SubForm(kDigitalPropertiesFormId, nullptr, parent), owner_(owner),
        kinds_(*this, {"On/Off Switch", "Vertical Valve", "Valve", "Pump", "Fan", "Heat", "Cool", "LED"}) {}

  // Stores the very holders the dialog has, so that GetImages can later tell a new picture by
  // comparing pointers.
  void Set(uint8_t hideWhenOff, int32_t kind, const RefHolder<Blob> &on, const RefHolder<Blob> &off,
           uint8_t background) {
    hideWhenOff_ = hideWhenOff;
    kind_ = kind;
    background_ = background;
    on_.blob = on;
    off_.blob = off;
    setnum(kHideWhenOff, hideWhenOff_);
    setnum(kBackgroundImage, background_);
    kinds_.Show(kind_);
    ShowKindControls();
  }
  void Get(uint8_t *hideWhenOff, int32_t *kind, uint8_t *background) const {
    *hideWhenOff = hideWhenOff_;
    *kind = kind_;
    *background = background_;
  }
  /// Hands over what changed: a new on image with its kind and 200 times
  /// its pixel size, a new off image with its kind.
  void GetImages(RefHolder<Blob> &on, int32_t *width, int32_t *height, RefHolder<Blob> &off, int32_t *onKind,
                 int32_t *offKind) const {
    // Compares identity, not content: a different pointer means Choose made a new blob. Afterwards
    // the caller holds the same blob, so the next call reports no change. Only the on image sets
    // the size; one of 32 by 24 pixels gives 6400 by 4800. Outputs of an unchanged image are not
    // touched, so the caller fills them in beforehand.
    if (on_.blob && on_.blob.get() != on.get()) {
      on = on_.blob;
      *width = kImageScale * on_.width;
      *height = kImageScale * on_.height;
      *onKind = on_.kind;
    }
    if (off_.blob && off_.blob.get() != off.get()) {
      off = off_.blob;
      *offKind = off_.kind;
    }
  }

  bool Action(int32_t id) override {
    if (id == kOnImageButton || id == kOffImageButton)
      Choose(id == kOnImageButton ? on_ : off_);
    // The base class still sees every id, which is how Escape reaches the dialog from this form.
    return SubForm::Action(id);
  }
  bool newselect(int32_t id, int32_t sx, int32_t select) override {
    if (id == kKindType && sx >= 0)
      TakeKind(kinds_.Name(sx));
    else if (id == kHideWhenOff)
      hideWhenOff_ = select ? 1 : 0;
    else if (id == kBackgroundImage)
      background_ = select ? 1 : 0;
    return true;
  }
  bool newvalue(int32_t id, FormValue *value, int32_t sx) override {
    if (id == kKindType && sx < 0)
      TakeKind(value->text());
    return true;
  }

private:
  // Custom digital items trade the type box for the two image buttons and the background option;
  // alarms show neither.
  void ShowKindControls() {
    const bool images = kind_ == kItemCustomDigital;
    const bool typeBox = kind_ != kItemAlarm && !images;
    show(kKindType, typeBox);
    show(kKindTypeLabel, kind_ != kItemAlarm && !images);
    for (int32_t id : {kOnImageLabel, kOnImageButton, kOffImageLabel, kOffImageButton, kBackgroundImage})
      show(id, images);
  }
  // As in the analog form, the kind is stored before the owner reads it back. The controls follow
  // the new kind first.
  void TakeKind(const char *text) {
    const int32_t kind = kinds_.Take(text, kind_);
    if (kind < 0)
      return;
    kind_ = kind;
    ShowKindControls();
    if (owner_)
      owner_->SetKind(kind_);
  }
  /// A file that cannot be read or decoded leaves the image as it was.
  void Choose(ChosenImage &image) {
    std::string path;
    if (!openfile(path, kPictureFilter, ImageItemFolder().c_str()))
      return;
    // The folder is remembered as soon as a file is chosen, even if that file then turns out to be
    // unreadable, so the next choice opens there.
    ImageItemFolder() = std::filesystem::path(path).parent_path().string();
    std::vector<uint8_t> bytes;
    int32_t width = 0;
    int32_t height = 0;
    // Nothing in the image has been changed up to this point, which is what keeps the previous
    // picture after a failure.
    if (!ReadFileBytes(path.c_str(), bytes) || !ImagePixelSize(bytes, width, height))
      return;
    image.blob = RefHolder<Blob>(CreateBlobCopy(bytes.data(), static_cast<int32_t>(bytes.size())));
    image.kind = ImageKindFromFileName(path.c_str());
    image.width = width;
    image.height = height;
    // The kind is the same as before; the call is made for the write behind it, which fetches the
    // new picture through GetImages and stores it in the project.
    if (owner_)
      owner_->SetKind(kind_);
  }

  ItemFormsOwner *owner_;
  KindBox kinds_;
  uint8_t hideWhenOff_ = 0;
  int32_t kind_ = 0;
  uint8_t background_ = 0;
  ChosenImage on_;
  ChosenImage off_;
};

// ------------------------------------------------------------------- alarm

const EditItemDef kAlarmLabelDef(kAlarmLabel, EditItemDef::kReportEveryChange);
const ItemDef *const kAlarmDefs[] = {&kAlarmLabelDef, nullptr};

class AlarmForm final : public SubForm {
public:
  explicit AlarmForm(Form *parent) : SubForm(kAlarmPropertiesFormId, kAlarmDefs, parent) {}

  // Loads the form; the caller's label is cut to kAlarmLabelSize including its terminator.
  void Set(uint8_t hideWhenOff, uint8_t silent, const char *label) {
    hideWhenOff_ = hideWhenOff;
    silent_ = silent;
    SafeStrCopy(label_, label, kAlarmLabelSize);
    setnum(kHideWhenOff, hideWhenOff_);
    setnum(kSilentAlarm, silent_);
    settext(kAlarmLabel, label_);
  }
  void Get(uint8_t *hideWhenOff, uint8_t *silent, char *label) const {
    *hideWhenOff = hideWhenOff_;
    *silent = silent_;
    SafeStrCopy(label, label_, kAlarmLabelSize);
  }

  // The check boxes are only stored here and reach the item with the next write, unlike the label,
  // which is written as it changes.
  bool newselect(int32_t id, int32_t, int32_t select) override {
    if (id == kHideWhenOff)
      hideWhenOff_ = select ? 1 : 0;
    else if (id == kSilentAlarm)
      silent_ = select ? 1 : 0;
    return true;
  }
  bool newvalue(int32_t id, FormValue *value, int32_t) override {
    if (id == kAlarmLabel) {
      SafeStrCopy(label_, value->text(), kAlarmLabelSize);
      Changed();
    }
    return true;
  }

private:
  uint8_t hideWhenOff_ = 0;
  uint8_t silent_ = 0;
  char label_[kAlarmLabelSize] = {};
};

// ------------------------------------------------------------ dynamic text

const EditItemDef kDynListDef(kDynTextList, EditItemDef::kReportEveryChange);
const ItemDef *const kDynTextDefs[] = {&kDynListDef, nullptr};

class DynTextForm final : public SubForm {
public:
  explicit DynTextForm(Form *parent) : SubForm(kDynamicTextFormId, kDynTextDefs, parent) {}

  void Set(const char *text) {
    SafeStrCopy(list_, text, vDnyTextItemDef::kStateTextsSize);
    settext(kDynTextList, list_);
  }
  // The size is that of the caller's buffer; longer text is cut to fit.
  void Get(char *text, int32_t size) const { SafeStrCopy(text, list_, size); }

  /// The edit keeps what the user typed; the list kept is the table the
  /// text parses into, written back as text.
  bool newvalue(int32_t id, FormValue *value, int32_t) override {
    if (id == kDynTextList) {
      TxtTable table;
      table.Parse(value->text());
      SafeStrCopy(list_, table.ToText().c_str(), vDnyTextItemDef::kStateTextsSize);
    }
    return true;
  }

private:
  char list_[vDnyTextItemDef::kStateTextsSize] = {};
};

// ---------------------------------------------------------------- dialog

class ItemPropertiesDlg final : public Form, public ItemFormsOwner {
public:
  // Builds the dialog in a fixed order: copy the item's values, create the forms, fill them, place
  // them, then show only those of the item's group. Callbacks that test opened_ do nothing until
  // the end, because a form may report while others do not exist yet.
  ItemPropertiesDlg(ItemEditorParent *owner, Form *parent, vPointItemDef &item)
      : Form(kItemPropertiesDialogId, nullptr, parent, true), owner_(owner), item_(item) {
    // 1: the working copy.
    const vItemCommon &c = item.Common;
    path_ = c.PointPath;
    const Cord cord = Cord::FromPointPath(4, path_.controller, path_.comm, path_.device, path_.point);
    // Stays null without a project, without a point name or when the lookup finds nothing; the
    // forms then work with the item's stored values alone.
    block_ = theProjectMgr && *path_.point ? theProjectMgr->GetBlockByCord(cord) : nullptr;
    SafeStrCopy(label_, c.Label, kLabelSize);
    SafeStrCopy(description_, c.Description, kDescriptionSize);
    SafeStrCopy(analog_.units, c.Units, kUnitsSize);
    analog_.format = c.Decimals;
    analog_.minimum = c.Minimum;
    analog_.maximum = c.Maximum;
    readOnly_ = c.ReadOnly;
    noDecoration_ = c.NoDecoration;
    analog_.bands = c.Colors;
    digital_ = c.Digital;
    kind_ = item.Kind;
    analog_.kind = kind_;
    hideWhenOff_ = c.HideWhenOff;
    silent_ = c.SilentAlarm;
    autoScale_ = c.AutoScale;
    background_ = item.Flag;
    analog_.red = c.Red;
    analog_.green = c.Green;
    analog_.blue = c.Blue;
    SafeStrCopy(alarmLabel_, c.AlarmLabels, kAlarmLabelSize);
    useBlockLabel_ = c.UseBlockLabel;
    analog_.useBlockDefs = c.UseBlockFormat;
    // Both conditions matter: the class has the image names, and the kind says they are in use.
    if (auto *custom = dynamic_cast<vDigitalImgItemDef *>(&item); custom && kind_ == kItemCustomDigital) {
      onImage_ = NamedBlobCopy(custom->FirstImageName);
      offImage_ = NamedBlobCopy(custom->SecondImageName);
    }

    // 2: the forms.
    analogForm_ = std::make_unique<AnalogForm>(this, this);
    digitalForm_ = std::make_unique<DigitalForm>(this, this);
    alarmForm_ = std::make_unique<AlarmForm>(this);
    commonForm_ = std::make_unique<CommonForm>(this, this);
    dynForm_ = std::make_unique<DynTextForm>(this);
    graphForm_.reset(CreateSmallGraphForm(this));
    // The graph form is not a SubForm, so it is hidden here explicitly.
    graphForm_->SubFormHide();
    textForm_.reset(CreateTextEditForm(this));

    // 3: the kind's own forms.
    const KindGroup group = GroupOf(kind_);
    if (auto *dyn = dynamic_cast<vDnyTextItemDef *>(&item); dyn && kind_ == kItemDnyText) {
      settext(0, GroupCaption(group));
      dynForm_->Set(dyn->StateTexts);
      // Only the font style is edited for dynamic text, so the form gets a fixed text in place of
      // a real one; WriteAll throws that text away again.
      textForm_->SubFormSet("_BLANK_", dyn->FontSize, dyn->Bold, dyn->Red, dyn->Green, dyn->Blue);
    } else if (kind_ == kItemSmallGraph) {
      settext(0, GroupCaption(group));
      graphForm_->SubFormSet(c.Span, analog_.minimum, analog_.maximum, analog_.format, analog_.units,
                             analog_.useBlockDefs, autoScale_, block_);
    } else if (kind_ == kItemAlarm) {
      settext(0, GroupCaption(group));
      alarmForm_->Set(hideWhenOff_, silent_, alarmLabel_);
    }
    // 4: the common form.
    commonForm_->Set(readOnly_, noDecoration_, label_, description_, useBlockLabel_, block_, kind_);
    Place(*commonForm_, kCommonPlace);
    // 5: the finder starts with the digital filter for digital kinds, or
    // as the item's block is.
    const bool digital = block_ ? block_->IsDigital() : IsDigitalKind(kind_) || kind_ == kItemAlarm;
    // The finder gets the present block and address to start from. Should it report a choice while
    // it is being created, PointChosen ignores it because opened_ is still false.
    finder_.reset(CreatePointFinderForm(this, this, block_, cord, digital));
    finder_->SubFormMoveShow(left(kFinderPlace), top(kFinderPlace), width(kFinderPlace), height(kFinderPlace));
    // 6: the analog and digital forms, then every form in its place.
    analogForm_->Set(analog_, noDecoration_, block_);
    digitalForm_->Set(hideWhenOff_, kind_, onImage_, offImage_, background_);
    // Placing a form also shows it, so the forms sharing kKindFormPlace are all visible for the
    // moment. ShowGroup has to come after the last of them.
    Place(*analogForm_, kKindFormPlace);
    Place(*digitalForm_, kKindFormPlace);
    Place(*alarmForm_, kKindFormPlace);
    Place(*dynForm_, kDynTextPlace);
    textForm_->SubFormMoveShow(left(kTextStylePlace), top(kTextStylePlace), width(kTextStylePlace),
                               height(kTextStylePlace));
    graphForm_->SubFormMoveShow(left(kKindFormPlace), top(kKindFormPlace), width(kKindFormPlace),
                                height(kKindFormPlace));
    // 7: only the group's forms stay.
    ShowGroup(group);
    settext(0, GroupCaption(group));
    // 8
    opened_ = true;
    // Runs a first full write now that the callbacks are active. The item is therefore written and
    // its owner told as soon as the dialog is built, before the user changes anything.
    SetKind(kind_);
  }

  // Closing with the button writes once more to collect values the forms have stored without
  // reporting. Id 2 closes without that last write, but what earlier writes put into the item
  // stays there.
  bool Action(int32_t id) override {
    if (id == kItemPropsClose) {
      WriteAll();
      close();
    } else if (id == 2) {
      close();
    } else if (id == kItemPropertiesChanged) {
      WriteAll();
    }
    return true;
  }

  // ---------------------------------------------------- ItemFormsOwner
  void PointChosen(FncBlkDef *block, Cord cord) override {
    if (!opened_)
      return;
    // The forms are read into the working copy before anything is set, because they are filled
    // again below and would lose what the user has typed.
    commonForm_->Get(&readOnly_, &noDecoration_, label_, description_, &useBlockLabel_);
    // Images are left out: a chosen picture was already stored by the write that Choose starts, so
    // none is waiting here.
    GetGroupValues(false);
    // Without a block the address and the present block are kept, and the forms are just filled
    // again from the working copy.
    if (block) {
      path_.SetByAddress(cord.GetControllerName(), cord.GetCommName(), cord.GetDevAddr(), cord.GetBlockName());
      block_ = block;
      // The texts and format are replaced only where the user has asked for the block's own;
      // otherwise a new point leaves the item's own label, units and range alone.
      if (useBlockLabel_) {
        SafeStrCopy(label_, block->GetName(), kLabelSize);
        SafeStrCopy(description_, block->Description.c_str(), kDescriptionSize);
      }
      if (analog_.useBlockDefs) {
        const ValueFormat &f = block->Format;
        SafeStrCopy(analog_.units, f.GetUnits(), kUnitsSize);
        analog_.format = f.GetFormatIndex();
        analog_.minimum = f.GetMin();
        analog_.maximum = f.GetMax();
      }
      digital_ = block->IsDigital() ? 1 : 0;
    }
    // Gives the form the new block as well, so that switching on the block's texts later takes
    // them from this point. The item receives the new address with the next WriteAll.
    commonForm_->Set(readOnly_, noDecoration_, label_, description_, useBlockLabel_, block_, kind_);
    commonForm_->SubFormShow();
    const KindGroup group = GroupOf(kind_);
    if (group == KindGroup::SmallGraph) {
      settext(0, GroupCaption(group));
      // The span as the form holds it now: what the user typed stays.
      graphForm_->SubFormSet(span_, analog_.minimum, analog_.maximum, analog_.format, analog_.units,
                             analog_.useBlockDefs, autoScale_, block_);
    } else if (group == KindGroup::DynText) {
    } else if (group == KindGroup::Alarm) {
      settext(0, GroupCaption(group));
      alarmForm_->Set(hideWhenOff_, silent_, alarmLabel_);
      analogForm_->SubFormHide();
    } else if (kind_ == kItemCustomDigital) {
      settext(0, "Digital Image Properties");
      digitalForm_->Set(hideWhenOff_, kind_, onImage_, offImage_, background_);
      digitalForm_->SubFormShow();
      analogForm_->SubFormHide();
    } else if (group == KindGroup::Digital) {
      settext(0, GroupCaption(group));
      // The background option belongs to custom digital items, so it is cleared for the other
      // digital kinds; they get empty image holders for the same reason.
      background_ = 0;
      digitalForm_->Set(hideWhenOff_, kind_, RefHolder<Blob>(), RefHolder<Blob>(), background_);
      digitalForm_->SubFormShow();
      analogForm_->SubFormHide();
    } else {
      settext(0, GroupCaption(group));
      analogForm_->Set(analog_, noDecoration_, block_);
      analogForm_->SubFormShow();
      digitalForm_->SubFormHide();
    }
  }

  void SetKind(int32_t kind) override {
    if (!opened_)
      return;
    kind_ = kind;
    // Both copies of the kind change together. The analog form hands its kind back in
    // GetGroupValues, and a stale one there would undo the change.
    analog_.kind = kind;
    WriteAll();
  }

  void NoDecorationChanged(uint8_t flag) override {
    if (!opened_)
      return;
    noDecoration_ = flag;
    // Reuses the path of a kind change with the same kind: it writes the item and ends by setting
    // the analog form again, which shows or hides the colours.
    SetKind(kind_);
  }

private:
  // The dialog keeps its own copy, so the picture remains usable when StoreImage lets the project
  // drop the blob under its old name. A missing project, an empty name or an unknown blob gives an
  // empty holder.
  RefHolder<Blob> NamedBlobCopy(const char *name) {
    Blob *blob = theProjectMgr && *name ? theProjectMgr->GetBlob(name) : nullptr;
    return blob ? RefHolder<Blob>(CreateBlobCopy(blob)) : RefHolder<Blob>();
  }

  void Place(SubForm &form, int32_t placeholder) {
    form.SubFormMoveShow(left(placeholder), top(placeholder), width(placeholder), height(placeholder));
  }

  void ShowGroup(KindGroup group) {
    // The lambda takes only SubForm; the text style and graph forms have interfaces of their own
    // and are switched separately below.
    const auto showIf = [](SubForm &form, bool on) { on ? form.SubFormShow() : form.SubFormHide(); };
    showIf(*analogForm_, group == KindGroup::Analog);
    showIf(*digitalForm_, group == KindGroup::Digital);
    showIf(*alarmForm_, group == KindGroup::Alarm);
    showIf(*dynForm_, group == KindGroup::DynText);
    group == KindGroup::DynText ? textForm_->SubFormShow() : textForm_->SubFormHide();
    group == KindGroup::SmallGraph ? graphForm_->SubFormShow() : graphForm_->SubFormHide();
  }

  /// The values of the form of the kind's group into the working copy;
  /// with images, a custom digital item's new pictures as well.
  void GetGroupValues(bool images) {
    if (kind_ == kItemSmallGraph) {
      // The graph form is given the short units buffer, which is then copied into the larger one
      // of the working copy.
      char units[kUnitsTaken] = {};
      graphForm_->SubFormGet(&span_, &analog_.minimum, &analog_.maximum, units, &analog_.format,
                             &analog_.useBlockDefs, &autoScale_);
      SafeStrCopy(analog_.units, units, kUnitsSize);
      // From here on span_ holds a real value and WriteAll may store it.
      spanTaken_ = true;
    } else if (kind_ == kItemAlarm) {
      alarmForm_->Get(&hideWhenOff_, &silent_, alarmLabel_);
    } else if (IsDigitalKind(kind_)) {
      // The form's kind replaces the dialog's, and analog_.kind follows so that the two do not
      // drift apart.
      digitalForm_->Get(&hideWhenOff_, &kind_, &background_);
      analog_.kind = kind_;
      if (images && kind_ == kItemCustomDigital)
        StoreImages();
    } else {
      // Dynamic text items also come this way. Their analog form is hidden, but it was set with
      // the same kind and values, so reading it back changes neither.
      analogForm_->Get(analog_);
      kind_ = analog_.kind;
    }
  }

  /// Names each held picture by its content, keeps it in the project under
  /// that name, and moves the other custom digital items that showed the
  /// previous picture over to it.
  void StoreImages() {
    auto *custom = dynamic_cast<vDigitalImgItemDef *>(&item_);
    if (!custom)
      return;
    // GetImages writes only what a new picture changes, so the item's present size and kinds are
    // put in first and come back untouched otherwise.
    int32_t width = item_.Width;
    int32_t height = item_.Height;
    int32_t onKind = custom->FirstImageKind;
    int32_t offKind = custom->SecondImageKind;
    digitalForm_->GetImages(onImage_, &width, &height, offImage_, &onKind, &offKind);
    item_.Width = width;
    item_.Height = height;
    custom->FirstImageKind = onKind;
    custom->SecondImageKind = offKind;
    // The size and kinds are already in the item here; the kind is needed to form the picture's
    // name.
    StoreImage(*custom, onImage_, custom->FirstImageName, custom->FirstImageKind);
    StoreImage(*custom, offImage_, custom->SecondImageName, custom->SecondImageKind);
  }

  void StoreImage(vDigitalImgItemDef &custom, const RefHolder<Blob> &blob, char *name, int32_t kind) {
    if (!blob)
      return;
    // A copy is needed because the next steps overwrite the buffer that name points to.
    const std::string previous = name;
    const std::string named = NamedImageName(blob->Data(), static_cast<size_t>(blob->Size()), kind);
    SafeStrCopy(name, named.c_str(), vPageItemDef::kTextSize);
    // The same content gives the same name, so a write without a new picture normally ends here
    // and the project is not touched.
    if (!theProjectMgr || previous == named)
      return;
    // A picture with this content may already be in the project through another item; it is then
    // shared instead of stored twice.
    if (!theProjectMgr->GetBlob(named.c_str()))
      theProjectMgr->SetBlob(named.c_str(), CreateBlobCopy(blob.get()));
    theProjectMgr->ReplaceCustomItemImages(previous.c_str(), custom);
    // Has to be last. Until the other items have moved to the new name they still use the old
    // picture, and it would count as used. If A is replaced by B, B is stored, the items showing A
    // change to B, and A goes if nothing else needs it.
    theProjectMgr->DropBlobIfUnused(previous.c_str());
  }

  void WriteAll() {
    // 1, 2
    commonForm_->Get(&readOnly_, &noDecoration_, label_, description_, &useBlockLabel_);
    // These values go straight into the item, since the dialog keeps no working copy of the state
    // texts or the font style.
    if (auto *dyn = dynamic_cast<vDnyTextItemDef *>(&item_); dyn && kind_ == kItemDnyText) {
      dynForm_->Get(dyn->StateTexts, vDnyTextItemDef::kStateTextsSize);
      char ignored[256];
      textForm_->SubFormGet(ignored, &dyn->FontSize, &dyn->Bold, &dyn->Red, &dyn->Green, &dyn->Blue);
    }
    // 3
    GetGroupValues(true);
    // 4
    vItemCommon &c = item_.Common;
    // The item is changed only after the forms have been read, so it takes the kind and values of
    // the same moment.
    item_.Kind = kind_;
    c.PointPath = path_;
    // The working copy never loads the item's span, so for kinds without a graph form span_ is
    // still 0 and would wipe out the stored value.
    if (spanTaken_)
      c.Span = span_;
    // Each text is cut to the size of the item's own field, whatever the size of the dialog's
    // buffer.
    SafeStrCopy(c.Label, label_, vItemCommon::kLabelSize);
    SafeStrCopy(c.Description, description_, vItemCommon::kDescriptionSize);
    SafeStrCopy(c.Units, analog_.units, vItemCommon::kUnitsSize);
    c.Decimals = analog_.format;
    c.Minimum = analog_.minimum;
    c.Maximum = analog_.maximum;
    c.ReadOnly = readOnly_;
    c.NoDecoration = noDecoration_;
    c.Colors = analog_.bands;
    c.Digital = digital_;
    c.UseBlockLabel = useBlockLabel_;
    c.UseBlockFormat = analog_.useBlockDefs;
    c.SilentAlarm = silent_;
    c.HideWhenOff = hideWhenOff_;
    c.AutoScale = autoScale_;
    item_.Flag = background_;
    c.Red = analog_.red;
    c.Green = analog_.green;
    c.Blue = analog_.blue;
    SafeStrCopy(c.AlarmLabels, alarmLabel_, vItemCommon::kAlarmLabelsSize);
    // 5
    if (owner_)
      owner_->ItemChanged();
    // 6: shows or hides the colour section after a change of kind or of
    // the decoration.
    analogForm_->Set(analog_, noDecoration_, block_);
  }

  // May be null; the item is then edited without anyone being told.
  ItemEditorParent *owner_;
  // Edited in place, so the item has to outlive the dialog.
  vPointItemDef &item_;
  // False while the constructor runs; the callbacks of the forms and the finder return at once
  // until it is set.
  bool opened_ = false;

  // The address last chosen in the finder, or the item's own until then.
  ItemPointPath path_;
  FncBlkDef *block_ = nullptr;
  char label_[kLabelSize] = {};
  char description_[kDescriptionSize] = {};
  // Also carries units, format and range for the small graph, which shares these fields of the
  // item.
  AnalogValues analog_;
  uint8_t readOnly_ = 0;
  uint8_t noDecoration_ = 0;
  uint8_t digital_ = 0;
  int32_t kind_ = 0;
  uint8_t hideWhenOff_ = 0;
  uint8_t silent_ = 0;
  uint8_t autoScale_ = 0;
  uint8_t background_ = 0;
  char alarmLabel_[kAlarmLabelSize] = {};
  uint8_t useBlockLabel_ = 0;
  float span_ = 0;
  bool spanTaken_ = false;
  // The pictures as last stored or loaded. The digital form holds the same blobs, and a difference
  // between the two marks a newly chosen one.
  RefHolder<Blob> onImage_;
  RefHolder<Blob> offImage_;

  // The forms close before the dialog's window.
  std::unique_ptr<AnalogForm> analogForm_;
  std::unique_ptr<DigitalForm> digitalForm_;
  std::unique_ptr<AlarmForm> alarmForm_;
  std::unique_ptr<CommonForm> commonForm_;
  std::unique_ptr<DynTextForm> dynForm_;
  std::unique_ptr<SmallGraphItemPropertiesForm> graphForm_;
  std::unique_ptr<TextItemPropertiesForm> textForm_;
  std::unique_ptr<ItemBlkFinderForm> finder_;
};

} // namespace

void ShowItemProperties(ItemEditorParent *owner, Form *parent, vPointItemDef &item) {
  auto dialog = std::make_unique<ItemPropertiesDlg>(owner, parent, item);
  // Returns once the dialog is closed; until then the dialog refers to the item and the owner, and
  // it is destroyed on return.
  dialog->domodal();
}
