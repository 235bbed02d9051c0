/*
 * Turns the items of a page definition into drawable, selectable wrappers and carries out the page
 * editor's edits on them. Each wrapper builds its graphic from its definition and writes the
 * measured size back, while positions stay in the definition in logical units and are converted
 * for each drawing. The selection lives in flags on the wrappers plus an anchor index, and
 * whatever inserts, raises or removes wrappers has to keep the two in step. Aligning and sizing
 * change the definitions alone, so a graphic keeps its old size until its wrapper is rebuilt.
 */
#include "pageeditor/PageContents.h"

#include "base/Blob.h"
#include "base/RefHolder.h"
#include "base/TextHelpers.h"
#include "blocks/NumTable.h"
#include "graphics/GrItem.h"
#include "graphics/SizedDrawingTools.h"
#include "pageeditor/ItemPasteBuffer.h"
#include "pageeditor/PageGraphics.h"
#include "pages/PageDef.h"
#include "pages/PageItemDef.h"
#include "pages/PointItemDef.h"
#include "project/ProjectMgr.h"
#include "shell/QNMainForm.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr const char *kItemFace = "Times New Roman";
constexpr GrColor kWhite(255, 255, 255);
constexpr GrColor kBlack(0, 0, 0);
constexpr GrColor kNearWhite(254, 254, 254);

/// Nominal sizes and bitmaps of the pictures.
constexpr int32_t kDecoratedWidth = 24425;
constexpr int32_t kPlaceholderBitmap = 1476;
constexpr int32_t kGraphBitmap = 1473;
constexpr int32_t kSmallGraphBitmap = 1474;
constexpr int32_t kPlainSmallGraphBitmap = 1475;
constexpr int32_t kDnyTextBitmap = 1477;
/// A dynamic text's picture around its longest text (logical units).
constexpr int32_t kDnyTextMarginX = 2000;
constexpr int32_t kDnyTextMarginY = 3500;
constexpr const char *kDnyTextEmpty = "__text__";

/// What a point item's picture writes as its caption.
enum class Caption { None, Label, Alarm, LabelAndAlarm };

/// The bitmap picture of a point item.
struct Picture {
  int32_t bitmap;
  int32_t width;
  int32_t height;
  Caption caption;
  int32_t textX;
  int32_t textY;
  bool scaled; ///< the caption offsets are logical lengths
  GrColor color;
  bool transparent;
};

/// The pictures of the point kinds drawn as one bitmap, plain (No
/// Decoration set) and decorated.
struct PointPictures {
  int32_t kind;
  Picture plain;
  Picture decorated;
};

// An LED, for example, is bitmap 241 at 6100 x 3600 without a caption when plain, and bitmap 249
// at 24425 x 4300 with its label when decorated. The pump and the vertical valve use one bitmap
// for both forms and differ in caption and colour. A point kind that is neither listed here nor
// handled by its own case in PointGraphic gets no graphic.
constexpr PointPictures kPointPictures[] = {
    {kItemBarGraph, {240, 3929, 19000, Caption::None, 0, 0, true, kWhite, true},
     {248, 15929, 24425, Caption::Label, 1000, 2500, true, kWhite, false}},
    {kItemLED, {241, 6100, 3600, Caption::None, 0, 0, true, kWhite, true},
     {249, 24425, 4300, Caption::Label, 1000, 3000, true, kWhite, false}},
    {kItemGauge, {245, 22000, 19387, Caption::None, 25, 14, false, kBlack, true},
     {239, 24425, 24425, Caption::Label, 1000, 2500, true, kWhite, false}},
    {kItemHBarGraph, {252, 20425, 3929, Caption::None, 0, 0, true, kWhite, true},
     {251, 24425, 15929, Caption::Label, 1000, 2500, true, kWhite, false}},
    {kItemOnOffSwitch, {259, 8500, 3500, Caption::None, 0, 0, true, kWhite, true},
     {258, 8500, 3500, Caption::Label, 1000, 6400, true, kBlack, true}},
    {kItemValve, {261, 6000, 8500, Caption::None, 0, 0, true, kWhite, true},
     {260, 6000, 8500, Caption::Label, 0, 11000, true, kBlack, true}},
    {kItemSpinner, {263, 10000, 10000, Caption::None, 0, 0, true, kWhite, false},
     {262, 10000, 10000, Caption::Label, 1000, 4500, true, kBlack, false}},
    {kItemFan, {265, 8000, 8000, Caption::None, 0, 0, true, kWhite, false},
     {264, 8000, 8000, Caption::Label, 1000, 11000, true, kBlack, false}},
    {kItemHeat, {267, 7000, 8000, Caption::None, 0, 0, true, kWhite, true},
     {266, 7000, 8000, Caption::Label, 1000, 11000, true, kBlack, true}},
    {kItemCool, {269, 8500, 8500, Caption::None, 0, 0, true, kWhite, true},
     {268, 8500, 8500, Caption::Label, 1000, 11000, true, kBlack, true}},
    {kItemAlarm, {271, 20000, 14500, Caption::Alarm, 1200, 7000, true, kWhite, false},
     {270, 22000, 17000, Caption::LabelAndAlarm, 1200, 4000, true, kWhite, false}},
    {kItemPump, {1467, 7000, 8500, Caption::None, 0, 0, true, kWhite, true},
     {1467, 7000, 8500, Caption::Label, 1000, 11000, true, kBlack, true}},
    {kItemVerticalValve, {1468, 8500, 6000, Caption::None, 0, 0, true, kWhite, true},
     {1468, 8500, 6000, Caption::Label, 1000, 8400, true, kBlack, true}},
};
/// The decorated numeric item (its plain form is a text).
constexpr Picture kNumericPicture = {250, kDecoratedWidth, 8000, Caption::Label, 1000, 2500, true, kWhite, false};

// Null tells PointGraphic that the kind has no fixed bitmap.
const PointPictures *FindPointPictures(int32_t kind) {
  for (const PointPictures &p : kPointPictures)
    if (p.kind == kind)
      return &p;
  return nullptr;
}

GrColor ItemColor(int32_t red, int32_t green, int32_t blue) { return GrColor(red, green, blue); }

/// The longest text of a value-to-text table (the first of equally long
/// ones), or the stand-in of an empty table.
std::string LongestTableText(const char *tableText) {
  TxtTable table;
  table.Parse(tableText);
  std::string longest;
  bool found = false;
  for (const TxtTableEntry &entry : table.Entries) {
    // Bounded, so an entry that fills its whole array without a terminator is still measured
    // within it.
    const size_t length = ::strnlen(entry.Text, TxtTableEntry::kTextSize);
    if (!found || length > longest.size()) {
      longest.assign(entry.Text, length);
      found = true;
    }
  }
  return found ? longest : std::string(kDnyTextEmpty);
}

/// The shared buffer of the point items' information texts.
char thePointInfoText[256];

// Ties one item definition to the graphic that draws it, and serves as that graphic's parent. The
// definition, the tools and the graphics factory are borrowed and must outlive the calls that use
// them; the graphic and the image bytes are owned.
class PageGrItemImpl : public PageGrItem, public GrItemParent {
public:
  // Building the graphic here means that creating a wrapper can already change the definition's
  // width and height.
  PageGrItemImpl(PageItemDef *def, SizedDrawingTools *tools, PageGraphics *graphics)
      : tools_(tools), def_(def), graphics_(graphics) {
    Rebuild();
  }

  void Draw(DrawContext *dc) override {
    if (graphic_)
      graphic_->Draw(dc, GetX(), GetY(), primary, selected);
  }
  void Erase(DrawContext *dc, DrawBrush *brush) override {
    if (graphic_)
      graphic_->Erase(dc, GetX(), GetY(), brush);
  }
  // In device units. Without a graphic the rectangle is empty but still sits at the item's
  // position.
  void GetRect(GrRect &rect) override {
    rect.left = GetX();
    rect.top = GetY();
    rect.right = rect.left + (graphic_ ? graphic_->GetWidth() : 0);
    rect.bottom = rect.top + (graphic_ ? graphic_->GetHeight() : 0);
  }
  bool IsSelected() override { return selected; }
  // Takes device coordinates and stores logical ones. The definition is the sole store of the
  // position, and GetX and GetY convert it back at each call.
  void MoveTo(int32_t x, int32_t y) override {
    def_->SetLeft(tools_->ToLogicalX(x));
    def_->SetTop(tools_->ToLogicalY(y));
  }
  int32_t GetX() override { return tools_->ToDeviceX(def_->GetVDef().X); }
  int32_t GetY() override { return tools_->ToDeviceY(def_->GetVDef().Y); }
  PageItemDef *GetDef() override { return def_; }
  GrItem *GetGrItem() override { return graphic_.get(); }
  void Rebuild() override;
  const char *GetText() override;

  /// The editor's graphics are never live: every event is ignored.
  bool ItemEvent(int32_t, int32_t) override { return false; }

  // Marks the anchor of the selection, so at most one wrapper has it, and that wrapper is selected
  // too. RaiseItems finds the anchor again by this flag after the indices have changed.
  bool primary = false;
  bool selected = false;

private:
  GrItem *MakePicture(const Picture &p, const char *caption);
  GrItem *PointGraphic(int32_t kind);
  GrItem *NamedImage(const char *name, bool keepAspect, bool locked);
  GrItem *Placeholder();

  /// A copy of the project image a picture draws, held as long as it (so
  /// declared before it: the graphic goes first).
  RefHolder<Blob> bytes_;
  std::unique_ptr<GrItem> graphic_;
  SizedDrawingTools *tools_;
  PageItemDef *def_;
  PageGraphics *graphics_;
  // Holds the joined curve names that GetText returns for a graph.
  char text_[256] = {};
};

GrItem *PageGrItemImpl::MakePicture(const Picture &p, const char *caption) {
  // The plain gauge is the one picture with scaled off: its offsets 25 and 14 are passed on as
  // they stand, while the others are logical lengths that follow the scale.
  const int32_t x = p.scaled ? tools_->ScaleX(p.textX) : p.textX;
  const int32_t y = p.scaled ? tools_->ScaleY(p.textY) : p.textY;
  return graphics_->Image(tools_, p.bitmap, p.width, p.height, caption, x, y, this, p.color, p.transparent, false,
                          kPageGrKindPicture);
}

GrItem *PageGrItemImpl::Placeholder() {
  return MakePicture({kPlaceholderBitmap, kDecoratedWidth, kDecoratedWidth, Caption::None, 1000, 2500, true, kWhite, false},
                 "");
}

/// A picture of the project's image of that name, or the placeholder when
/// the project holds none. The picture draws a copy of the bytes, so the
/// project may drop or replace its image while the picture lives.
GrItem *PageGrItemImpl::NamedImage(const char *name, bool keepAspect, bool locked) {
  // Without a project manager the image counts as missing, which also leads to the placeholder.
  Blob *stored = theProjectMgr ? theProjectMgr->GetBlob(name) : nullptr;
  if (!stored)
    return Placeholder();
  bytes_.reset(CreateBlobCopy(stored));
  const vPageItemDef &v = def_->GetVDef();
  // Asks for the definition's size; the size the graphic really takes is written back by Rebuild.
  return graphics_->ImageFile(tools_, bytes_.get(), tools_->ScaleX(v.Width), tools_->ScaleY(v.Height), keepAspect,
                              locked, this);
}

// Returns a new graphic that the caller must own, or null when the definition's class does not fit
// the kind. Kinds with their own rules come first; the rest are looked up in the picture table.
GrItem *PageGrItemImpl::PointGraphic(int32_t kind) {
  auto *point = dynamic_cast<PointItemDef *>(def_);
  if (!point)
    return nullptr;
  const vPointItemDef &v = point->GetVDef();
  const vItemCommon &c = v.Common;
  const bool plain = c.NoDecoration != 0;
  switch (kind) {
  case kItemNumeric:
    if (plain) {
      // The pattern stands in for a value, so units of "degC" give "##.#degC". The length is
      // bounded because the units may fill their array.
      const std::string text = std::string("##.#") + std::string(c.Units, ::strnlen(c.Units, sizeof c.Units));
      return graphics_->Text(tools_, kItemFace, ItemColor(c.Red, c.Green, c.Blue), text.c_str(), 12, true, true);
    }
    return MakePicture(kNumericPicture, c.Label);
  case kItemDnyText: {
    auto *dny = dynamic_cast<DnyTextItemDef *>(point);
    if (!dny)
      return nullptr;
    const vDnyTextItemDef &d = dny->GetVDef();
    // Building on the longest text makes the item large enough for whichever state text is shown
    // later.
    const std::string text = LongestTableText(d.StateTexts);
    GrItem *shown =
        graphics_->Text(tools_, kItemFace, ItemColor(d.Red, d.Green, d.Blue), text.c_str(), d.FontSize, d.Bold != 0, false);
    if (plain || !shown)
      return shown;
    // The graphic measures in device units, so its size is converted back before the logical
    // margins are added. A text 20000 wide stays at the minimum of 24425, since 22000 is less; one
    // 30000 wide gives 32000. The height has no minimum.
    const int32_t width = std::max(kDecoratedWidth, tools_->UnscaleX(shown->GetWidth()) + kDnyTextMarginX);
    const int32_t height = tools_->UnscaleY(shown->GetHeight()) + kDnyTextMarginY;
    // In the decorated form the text served just to measure, and nothing else owns it.
    delete shown;
    return MakePicture({kDnyTextBitmap, width, height, Caption::Label, 1000, 2500, true, kWhite, false}, c.Label);
  }
  // Unlike the table's pictures, the small graph takes its size from the definition, so a size set
  // by the user is kept.
  case kItemSmallGraph:
    return graphics_->Image(tools_, plain ? kPlainSmallGraphBitmap : kSmallGraphBitmap, v.Width, v.Height,
                            plain ? "" : c.Label, tools_->ScaleX(1000), tools_->ScaleY(2500), this, kNearWhite, false,
                            true, kPageGrKindSmallGraph);
  case kItemCustomDigital: {
    auto *custom = dynamic_cast<DigitalImgItemDef *>(point);
    // The editor shows no live state, so the first image represents the item.
    return custom ? NamedImage(custom->GetVDef().FirstImageName, true, false) : nullptr;
  }
  default:
    break;
  }
  const PointPictures *pictures = FindPointPictures(kind);
  if (!pictures)
    return nullptr;
  const Picture &p = plain ? pictures->plain : pictures->decorated;
  switch (p.caption) {
  case Caption::None:
    return MakePicture(p, "");
  case Caption::Label:
    return MakePicture(p, c.Label);
  case Caption::Alarm:
    return MakePicture(p, c.AlarmLabels);
  case Caption::LabelAndAlarm: {
    // Room for both fields plus 16 characters, which covers the six separating characters and the
    // terminator.
    char caption[vItemCommon::kLabelSize + vItemCommon::kAlarmLabelsSize + 16];
    // Puts the label on the first line and the alarm text on the third, with a line holding a
    // single space between them.
    std::snprintf(caption, sizeof caption, "%s \r\n \r\n%s", c.Label, c.AlarmLabels);
    return MakePicture(p, caption);
  }
  }
  return nullptr;
}

// Builds the graphic anew from the definition's current values. Call it after a change that
// affects the picture, since nothing here watches the definition.
void PageGrItemImpl::Rebuild() {
  const vPageItemDef &v = def_->GetVDef();
  GrItem *made = nullptr;
  RefHolder<Blob> previousBytes = bytes_; // the held graphic may still draw them
  // Cleared first, so an item that no longer draws an image keeps no bytes. The local holder
  // releases the old ones at the return, after the old graphic has been destroyed.
  bytes_.reset();
  switch (v.Kind) {
  case kItemText: {
    // The casts in this switch are unchecked and rely on Kind matching the structure actually
    // stored.
    const auto &t = static_cast<const vTextItemDef &>(v);
    made = graphics_->Text(tools_, kItemFace, ItemColor(t.Red, t.Green, t.Blue), t.Text, t.FontSize, t.Bold != 0,
                           !IsBlankText(t.Text));
    break;
  }
  case kItemLink:
    // A link gets just a width; its height is whatever the graphic measures.
    made = graphics_->Link(tools_, static_cast<const vLinkItemDef &>(v).LinkName, tools_->ScaleX(v.Width), this);
    break;
  case kItemGraph:
    made = graphics_->Image(tools_, kGraphBitmap, v.Width, v.Height, static_cast<const vHistGraphItemDef &>(v).Title,
                            tools_->ScaleX(1000), tools_->ScaleY(2500), this, kNearWhite, false, true, kGrKindTrend);
    break;
  case kItemImage: {
    const auto &image = static_cast<const vImgItemDef &>(v);
    made = NamedImage(image.BlobName, image.KeepAspect != 0, image.KeepSize != 0);
    break;
  }
  case kItemGroupBox:
    made = graphics_->GroupBox(tools_, tools_->ScaleX(v.Width), tools_->ScaleY(v.Height),
                               static_cast<const vGroupBoxItemDef &>(v).Caption, this);
    break;
  default:
    made = IsPointItemKind(v.Kind) ? PointGraphic(v.Kind) : nullptr;
    break;
  }
  graphic_.reset(made);
  if (graphic_) {
    // Writing the measured size back lets the alignments, which read the definition, work with
    // what is drawn. An item without a graphic keeps its stored size.
    def_->SetWidth(tools_->UnscaleX(graphic_->GetWidth()));
    def_->SetHeight(tools_->UnscaleY(graphic_->GetHeight()));
  }
}

// The returned pointer is borrowed and its lifetime depends on the kind. For a point item it is a
// buffer shared by all wrappers and overwritten by the next such call; for a graph it is this
// wrapper's own buffer; for a link or an image it points into the definition. Copy the text if it
// must last.
const char *PageGrItemImpl::GetText() {
  const vPageItemDef &v = def_->GetVDef();
  if (IsPointItemKind(v.Kind)) {
    auto *point = dynamic_cast<PointItemDef *>(def_);
    // A point item whose block cannot be found reads "N/A".
    if (point && point->GetBlock())
      return point->GetPointRef().ToText(thePointInfoText, sizeof thePointInfoText);
    return "N/A";
  }
  switch (v.Kind) {
  case kItemLink:
    return static_cast<const vLinkItemDef &>(v).LinkTarget;
  case kItemImage:
    return static_cast<const vImgItemDef &>(v).Path;
  case kItemGraph: {
    text_[0] = 0;
    size_t used = 0;
    // Names are joined with a comma and a space after each, the last included: "Temp, Flow, ".
    for (const vItemCommon &curve : static_cast<const vHistGraphItemDef &>(v).Curves) {
      const int n = std::snprintf(text_ + used, sizeof text_ - used, "%s, ", curve.PointPath.point);
      // snprintf returns the length it wanted, not what it wrote. With 250 characters used and 12
      // wanted, 262 reaches the limit of 255, so the text has been cut and terminated and the loop
      // stops before the offset can pass the buffer's end.
      if (n < 0 || used + static_cast<size_t>(n) >= sizeof text_ - 1) {
        used = sizeof text_ - 1;
        break;
      }
      used += static_cast<size_t>(n);
    }
    return text_;
  }
  default:
    return "";
  }
}

/// One axis of an item for the alignment operations, in logical units.
class MovableItem {
public:
  explicit MovableItem(PageItemDef *def) : def_(def) {}
  virtual ~MovableItem() = default;
  virtual int32_t GetPos() const = 0;
  virtual void SetPos(int32_t pos) = 0;
  virtual int32_t GetSize() const = 0;
  // The half is rounded down: size 25 around centre 100 gives position 88. AlignCentres computes
  // the centre with the same rounding, so the anchor stays where it is.
  void SetCentre(int32_t centre) { SetPos(centre - GetSize() / 2); }

protected:
  PageItemDef *def_;
};

class HorizontalItem : public MovableItem {
public:
  using MovableItem::MovableItem;
  int32_t GetPos() const override { return def_->GetVDef().X; }
  void SetPos(int32_t pos) override { def_->SetLeft(pos); }
  int32_t GetSize() const override { return def_->GetVDef().Width; }
};

class VerticalItem : public MovableItem {
public:
  using MovableItem::MovableItem;
  int32_t GetPos() const override { return def_->GetVDef().Y; }
  void SetPos(int32_t pos) override { def_->SetTop(pos); }
  int32_t GetSize() const override { return def_->GetVDef().Height; }
};

// Owns the wrappers and borrows the page. With a null page it starts empty, and raising or
// deleting then touches wrappers alone while pasting is refused.
class PageContentsImpl : public PageContents {
public:
  PageContentsImpl(PageDef *page, SizedDrawingTools *tools, PageGraphics *graphics)
      : page_(page), tools_(tools), graphics_(graphics) {
    // Null entries are skipped and AddItem moves group boxes and images down, so wrapper indices
    // need not equal page indices: a page of text then image becomes image, text.
    for (int32_t i = 0; page_ && i < page_->ItemCount(); ++i)
      if (PageItemDef *item = page_->Item(i))
        AddItem(item);
    anchor_ = -1;
  }

  int32_t Count() override { return static_cast<int32_t>(items_.size()); }
  PageGrItem *Item(int32_t index) override { return Valid(index) ? items_[index].get() : nullptr; }
  int32_t AddItem(PageItemDef *item) override;
  void GetSelection(std::vector<int32_t> &selection) override;
  void ClearSelection() override;
  void Select(int32_t index) override;
  void RaiseItems(std::vector<int32_t> indices) override;
  int32_t RaiseItem(int32_t index) override;
  void Deselect(int32_t index) override;
  bool Paste() override;
  bool DeleteSelected() override;
  void Copy() override;
  // The copy must come first, because deleting drops the selection it reads.
  bool Cut() override {
    Copy();
    return DeleteSelected();
  }
  // Centring along a horizontal line means changing Y, hence the vertical axis here and the
  // horizontal one in the next method.
  void AlignCenterHorizontally() override { AlignCentres<VerticalItem>(); }
  void AlignCenterVertically() override { AlignCentres<HorizontalItem>(); }
  void DistributeHorizontally() override { Distribute<HorizontalItem>(); }
  void DistributeVertically() override { Distribute<VerticalItem>(); }
  void AlignTop() override;
  void AlignBottom() override;
  void AlignRight() override;
  void AlignLeft() override;
  void SameHeight() override;
  void SameWidth() override;

private:
  bool Valid(int32_t index) const { return index >= 0 && index < static_cast<int32_t>(items_.size()); }
  /// Whether the item stays where it is when raised: a group box, an image
  /// or an item marked as background.
  bool StaysDown(int32_t index) const {
    const vPageItemDef &v = items_[index]->GetDef()->GetVDef();
    return v.Kind == kItemGroupBox || v.Kind == kItemImage || v.Flag != 0;
  }
  /// Cut, Copy and Delete follow whether anything is selected.
  void UpdateEditCommands();
  /// The anchor is valid and, with atLeastTwo, at least two items are selected.
  bool CanAlign(bool atLeastTwo, std::vector<int32_t> &selection);
  template <typename Axis> void AlignCentres();
  template <typename Axis> void Distribute();
  const vPageItemDef &VDef(int32_t index) const { return items_[index]->GetDef()->GetVDef(); }

  PageDef *page_;
  SizedDrawingTools *tools_;
  PageGraphics *graphics_;
  // The position is the index callers pass in, so indices held from before an insert, a raise or a
  // delete may name another item.
  std::vector<std::unique_ptr<PageGrItemImpl>> items_;
  // Index of the wrapper with the primary flag, or -1 when nothing is selected. The alignments
  // take their reference position or size from it.
  int32_t anchor_ = -1;
};

int32_t PageContentsImpl::AddItem(PageItemDef *item) {
  if (!item)
    return -1;
  const int32_t kind = item->GetVDef().Kind;
  int32_t position = Count();
  // A new group box or image goes right after the last one of its kind, or to the very bottom when
  // it is the first, so both stay below the other items. Adding an image to [group, image, text]
  // puts it at index 2; everything else goes on top.
  if (kind == kItemGroupBox || kind == kItemImage) {
    position = 0;
    for (int32_t i = 0; i < Count(); ++i)
      if (VDef(i).Kind == kind)
        position = i + 1;
  }
  items_.insert(items_.begin() + position, std::make_unique<PageGrItemImpl>(item, tools_, graphics_));
  // The anchor's wrapper moved up with everything above the new one.
  if (anchor_ >= position)
    ++anchor_;
  return position;
}

// The anchor comes first and the others follow in ascending order: 1, 3 and 4 selected with 3 as
// the anchor gives 3, 1, 4. Copy passes this order to the paste buffer.
void PageContentsImpl::GetSelection(std::vector<int32_t> &selection) {
  selection.clear();
  for (int32_t i = 0; i < Count(); ++i)
    if (items_[i]->primary)
      selection.push_back(i);
  for (int32_t i = 0; i < Count(); ++i)
    if (items_[i]->selected && !items_[i]->primary)
      selection.push_back(i);
}

void PageContentsImpl::UpdateEditCommands() {
  std::vector<int32_t> selection;
  GetSelection(selection);
  if (selection.empty())
    anchor_ = -1;
  if (theMainForm)
    theMainForm->EnableBlockCommands(!selection.empty());
}

void PageContentsImpl::ClearSelection() {
  for (auto &item : items_)
    item->primary = item->selected = false;
  anchor_ = -1;
  UpdateEditCommands();
}

// Adds to the selection without clearing it, so a caller wanting a single item must call
// ClearSelection first. The first item selected becomes the anchor.
void PageContentsImpl::Select(int32_t index) {
  if (!Valid(index))
    return;
  if (anchor_ < 0) {
    anchor_ = index;
    items_[index]->primary = true;
  }
  items_[index]->selected = true;
  UpdateEditCommands();
}

void PageContentsImpl::Deselect(int32_t index) {
  if (!Valid(index))
    return;
  items_[index]->primary = items_[index]->selected = false;
  // The anchor passes to the lowest remaining selected item, so a non-empty selection still has a
  // reference for aligning.
  if (anchor_ == index) {
    anchor_ = -1;
    for (int32_t i = 0; i < Count(); ++i)
      if (items_[i]->selected) {
        anchor_ = i;
        items_[i]->primary = true;
        break;
      }
  }
  UpdateEditCommands();
}

// Returns the item's index afterwards, which is the unchanged one when the item stays down, is
// already on top or does not exist.
int32_t PageContentsImpl::RaiseItem(int32_t index) {
  if (!Valid(index) || StaysDown(index) || index == Count() - 1)
    return index;
  // Adjusted before the wrappers move. With five items, raising index 1 turns an anchor of 3 into
  // 2 and an anchor of 1 into 4.
  if (anchor_ > index)
    --anchor_;
  else if (anchor_ == index)
    anchor_ = Count() - 1;
  if (page_)
    page_->MoveItem(items_[index]->GetDef(), page_->ItemCount() - 1);
  // Moved out before the erase, which would otherwise destroy the wrapper.
  std::unique_ptr<PageGrItemImpl> raised = std::move(items_[index]);
  items_.erase(items_.begin() + index);
  items_.push_back(std::move(raised));
  return Count() - 1;
}

// Puts the given items on top in the order given: raising {3, 1} in [a, b, c, d, e] leaves [a, c,
// e, d, b]. Invalid indices and items that stay down are passed over.
void PageContentsImpl::RaiseItems(std::vector<int32_t> indices) {
  anchor_ = -1;
  std::vector<int32_t> raised;
  // A repeated index is dropped too, because each wrapper can be taken out just once.
  for (int32_t index : indices)
    if (Valid(index) && !StaysDown(index) && std::find(raised.begin(), raised.end(), index) == raised.end())
      raised.push_back(index);
  std::vector<int32_t> highestFirst = raised;
  // Removing from the top down keeps the lower indices still to be taken valid.
  std::sort(highestFirst.rbegin(), highestFirst.rend());
  std::vector<std::pair<int32_t, std::unique_ptr<PageGrItemImpl>>> taken;
  for (int32_t index : highestFirst) {
    taken.emplace_back(index, std::move(items_[index]));
    items_.erase(items_.begin() + index);
  }
  for (int32_t index : raised)
    for (auto &[from, item] : taken)
      if (from == index)
        items_.push_back(std::move(item));
  // The primary flag travels with its wrapper, so it gives the anchor's new index.
  for (int32_t i = 0; i < Count(); ++i)
    if (items_[i]->primary) {
      anchor_ = i;
      break;
    }
}

void PageContentsImpl::Copy() {
  std::vector<int32_t> selection;
  GetSelection(selection);
  std::vector<PageItemDef *> defs;
  for (int32_t index : selection)
    defs.push_back(items_[index]->GetDef());
  if (!defs.empty() && theMainForm)
    theMainForm->EnablePasteBlocks();
  // The buffer holder may be empty, in which case nothing is stored.
  if (RefHolder<ItemPasteBuffer> &buffer = TheItemPasteBuffer(); buffer)
    buffer->SetItems(defs);
}

bool PageContentsImpl::Paste() {
  std::vector<PageItemDef *> held;
  if (RefHolder<ItemPasteBuffer> &buffer = TheItemPasteBuffer(); buffer)
    buffer->GetItems(held);
  // Cleared before the copies are added, so they alone form the new selection and the first
  // becomes its anchor. This happens even when there is nothing to paste.
  ClearSelection();
  if (held.empty() || !page_)
    return false;
  // The copies shift when an item on the page already sits exactly where the first held one would
  // land; otherwise they keep their positions. One offset for all preserves their arrangement.
  int32_t offset = 0;
  const vPageItemDef &first = held.front()->GetVDef();
  for (int32_t i = 0; i < page_->ItemCount(); ++i) {
    const PageItemDef *item = page_->Item(i);
    if (item && item->GetVDef().X == first.X && item->GetVDef().Y == first.Y) {
      offset = kPasteOffset;
      break;
    }
  }
  for (PageItemDef *source : held) {
    RefHolder<PageItemDef> copy = ClonePageItem(*source, page_);
    if (!copy)
      continue;
    copy->SetLeft(copy->GetVDef().X + offset);
    copy->SetTop(copy->GetVDef().Y + offset);
    // The wrapper comes first because AddItem decides the position, which the page then uses as
    // well. The local holder keeps the copy alive until the page has taken it.
    const int32_t index = AddItem(copy.get());
    page_->InsertItem(copy, index);
    Select(index);
  }
  return true;
}

bool PageContentsImpl::DeleteSelected() {
  std::vector<int32_t> selection;
  GetSelection(selection);
  if (selection.empty())
    return false;
  // All definitions leave the page before any wrapper is erased, so the selected indices stay
  // valid throughout this loop. The page index is looked up each time, since every removal can
  // shift it.
  for (int32_t index : selection)
    if (page_) {
      const int32_t at = page_->ItemIndex(items_[index]->GetDef());
      if (at >= 0)
        page_->RemoveItem(at);
    }
  // Erasing from the highest index down keeps the remaining ones valid.
  std::sort(selection.rbegin(), selection.rend());
  for (int32_t index : selection)
    items_.erase(items_.begin() + index);
  anchor_ = -1;
  UpdateEditCommands();
  return true;
}

// Fills selection even when it returns false. The alignments call it before they read the anchor,
// which may be -1.
bool PageContentsImpl::CanAlign(bool atLeastTwo, std::vector<int32_t> &selection) {
  GetSelection(selection);
  if (!Valid(anchor_))
    return false;
  return !atLeastTwo || selection.size() >= 2;
}

void PageContentsImpl::AlignTop() {
  std::vector<int32_t> selection;
  if (!CanAlign(true, selection))
    return;
  const int32_t y = VDef(anchor_).Y;
  for (int32_t index : selection)
    items_[index]->GetDef()->SetTop(y);
}

void PageContentsImpl::AlignLeft() {
  std::vector<int32_t> selection;
  if (!CanAlign(true, selection))
    return;
  const int32_t x = VDef(anchor_).X;
  for (int32_t index : selection)
    items_[index]->GetDef()->SetLeft(x);
}

void PageContentsImpl::AlignBottom() {
  std::vector<int32_t> selection;
  if (!CanAlign(true, selection))
    return;
  // With the anchor at Y 100 and height 50 the common bottom is 150, so an item 20 high moves to
  // 130.
  const int32_t bottom = VDef(anchor_).Y + VDef(anchor_).Height;
  for (int32_t index : selection)
    if (index != anchor_)
      items_[index]->GetDef()->SetTop(bottom - VDef(index).Height);
}

void PageContentsImpl::AlignRight() {
  std::vector<int32_t> selection;
  if (!CanAlign(true, selection))
    return;
  const int32_t right = VDef(anchor_).X + VDef(anchor_).Width;
  for (int32_t index : selection)
    if (index != anchor_)
      items_[index]->GetDef()->SetLeft(right - VDef(index).Width);
}

void PageContentsImpl::SameHeight() {
  std::vector<int32_t> selection;
  if (!CanAlign(true, selection))
    return;
  // Rebuild uses the stored height for graphs, images and group boxes, whereas an LED is built at
  // its table height and has its measured height written back.
  const int32_t height = VDef(anchor_).Height;
  for (int32_t index : selection)
    items_[index]->GetDef()->SetHeight(height);
}

void PageContentsImpl::SameWidth() {
  std::vector<int32_t> selection;
  if (!CanAlign(true, selection))
    return;
  const int32_t width = VDef(anchor_).Width;
  for (int32_t index : selection)
    items_[index]->GetDef()->SetWidth(width);
}

// A single selected item is accepted and simply stays in place.
template <typename Axis> void PageContentsImpl::AlignCentres() {
  std::vector<int32_t> selection;
  if (!CanAlign(false, selection))
    return;
  const Axis anchor(items_[anchor_]->GetDef());
  const int32_t centre = anchor.GetPos() + anchor.GetSize() / 2;
  for (int32_t index : selection) {
    Axis item(items_[index]->GetDef());
    item.SetCentre(centre);
  }
}

// Evens out the gaps between the selected items along one axis. The anchor plays no part: the item
// with the lowest position stays and the others are placed after it.
template <typename Axis> void PageContentsImpl::Distribute() {
  std::vector<int32_t> selection;
  GetSelection(selection);
  if (selection.size() < 2)
    return;
  std::vector<Axis> axis;
  for (int32_t index : selection)
    axis.emplace_back(items_[index]->GetDef());
  // Gaps make sense just between neighbours, so the selection order is replaced by position. Items
  // at the same position keep their order.
  std::stable_sort(axis.begin(), axis.end(), [](const Axis &a, const Axis &b) { return a.GetPos() < b.GetPos(); });
  int32_t total = 0;
  // Overlapping items add a negative gap, so the total and the resulting gap can be below zero.
  for (size_t i = 1; i < axis.size(); ++i)
    total += axis[i].GetPos() - (axis[i - 1].GetPos() + axis[i - 1].GetSize());
  // Items 10 wide at 0, 15 and 50 have gaps of 5 and 25, so each gap becomes 15 and the items end
  // up at 0, 25 and 50. The division drops the remainder, so the last item may move by a few
  // units.
  const int32_t gap = total / static_cast<int32_t>(axis.size() - 1);
  int32_t next = axis[0].GetPos() + axis[0].GetSize() + gap;
  for (size_t i = 1; i < axis.size(); ++i) {
    axis[i].SetPos(next);
    next += gap + axis[i].GetSize();
  }
}

} // namespace

// The caller owns the result. The page, the tools and any graphics passed in must outlive it; a
// null graphics selects the viewer's own.
PageContents *CreatePageContents(PageDef *page, SizedDrawingTools *tools, PageGraphics *graphics) {
  return new PageContentsImpl(page, tools, graphics ? graphics : &ViewerPageGraphics());
}
