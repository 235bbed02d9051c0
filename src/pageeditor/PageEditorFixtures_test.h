// Test helpers of the page editor: drawing tools of any scale with an
// origin of their own, graphics that record every call (and may pass it on
// to the viewer graphics), a recording main window, and page items of every
// kind with their fields set.
#pragma once

#include "base/Blob.h"
#include "graphics/GrItem.h"
#include "graphics/SizedDrawingTools.h"
#include "pageeditor/ItemPasteBuffer.h"
#include "pageeditor/PageGraphics.h"
#include "pages/PageDef.h"
#include "pages/PageFixtures_test.h"
#include "pages/PageItemDef.h"
#include "pages/PointItemDef.h"
#include "shell/MainWindowPages.h"
#include "shell/QNMainForm.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace pageeditortest {

/// Tools of scale scale (device pixels per 100000 logical units) with the
/// page's top-left at (originX, originY); no pens, brushes or back buffer.
class FakeTools : public SizedDrawingTools {
public:
  explicit FakeTools(int32_t scale, int32_t originX = 0, int32_t originY = 0)
      : scale_(scale), originX_(originX), originY_(originY) {}
  // A scale of 100000 is zoom 1, and 50000 is 0.5.
  double GetZoom() const override { return scale_ / 100000.0; }
  int32_t GetScale() const override { return scale_; }
  int32_t GetUnit() const override { return ScaleX(6400); }
  int32_t GetFontHeight() const override { return 12; }
  int32_t GetThinWidth() const override { return 1; }
  int32_t GetOriginX() const override { return originX_; }
  int32_t GetOriginY() const override { return originY_; }
  int32_t GetPageWidth() const override { return ScaleX(170000); }
  int32_t GetPageHeight() const override { return ScaleY(90000); }
  // Adding half the divisor rounds non-negative values to the nearest pixel: at scale 50000, 3
  // units give (150000 + 50000) / 100000 = 2. The product needs 64 bits, since a page width of
  // 170000 at scale 100000 is already 17000000000.
  int32_t ScaleX(int32_t a) const override {
    return static_cast<int32_t>((static_cast<int64_t>(a) * scale_ + 50000) / 100000);
  }
  int32_t ScaleY(int32_t a) const override { return ScaleX(a); }
  // The inverse of ScaleX up to rounding; the scale must not be zero. At scale 50000, 2 pixels
  // give (200000 + 25000) / 50000 = 4, so the 3 units that scaled to 2 pixels come back as 4.
  // Tests should not expect an exact round trip.
  int32_t UnscaleX(int32_t a) const override {
    return static_cast<int32_t>((static_cast<int64_t>(a) * 100000 + scale_ / 2) / scale_);
  }
  int32_t UnscaleY(int32_t a) const override { return UnscaleX(a); }
  // The origin is in device pixels, so it is added after scaling: at scale 50000 and origin 10, 3
  // units land on pixel 12.
  int32_t ToDeviceX(int32_t a) const override { return ScaleX(a) + originX_; }
  int32_t ToDeviceY(int32_t a) const override { return ScaleY(a) + originY_; }
  // Takes the origin off first, while the value is still in pixels, and then unscales.
  int32_t ToLogicalX(int32_t a) const override { return UnscaleX(a - originX_); }
  int32_t ToLogicalY(int32_t a) const override { return UnscaleY(a - originY_); }
  int32_t GetThickWidth() const override { return 2; }
  int32_t GetMediumWidth() const override { return 1; }
  // The pens, brushes, font and contexts are null throughout. FakeGraphic works with that because
  // its methods ignore the tools, context and brush they are given.
  DrawPen *GetRedPen() const override { return nullptr; }
  DrawPen *GetGreyPen() const override { return nullptr; }
  DrawPen *GetLavenderPen() const override { return nullptr; }
  DrawPen *GetRosePen() const override { return nullptr; }
  DrawPen *GetNavyPen() const override { return nullptr; }
  DrawPen *GetMaroonPen() const override { return nullptr; }
  DrawBrush *GetLavenderBrush() const override { return nullptr; }
  DrawBrush *GetRoseBrush() const override { return nullptr; }
  DrawBrush *GetNavyBrush() const override { return nullptr; }
  DrawBrush *GetMaroonBrush() const override { return nullptr; }
  DrawPen *GetFineRedPen() const override { return nullptr; }
  DrawFont *GetFont() const override { return nullptr; }
  DrawContext *GetBackDC() const override { return nullptr; }
  void ClearBack() const override {}
  DrawBrush *GetMaskKeyBrush() const override { return nullptr; }
  int32_t GetBackWidth() const override { return 0; }
  int32_t GetBackHeight() const override { return 0; }

private:
  int32_t scale_;
  int32_t originX_;
  int32_t originY_;
};

/// A graphic of a fixed device size that records its draws and erases and
/// counts the live ones.
class FakeGraphic : public GrItem {
public:
  // The log is borrowed and must outlive the graphic's last Draw or Erase. RecordingGraphics
  // passes its own draws list, so it has to outlive drawing with the graphics it makes.
  FakeGraphic(int32_t kind, int32_t width, int32_t height, std::vector<std::string> *log)
      : kind_(kind), width_(width), height_(height), log_(log) {
    ++live;
  }
  ~FakeGraphic() override { --live; }
  int32_t GetKind() const override { return kind_; }
  // Nothing to build, as the size was fixed in the constructor and does not follow the tools.
  void Create(SizedDrawingTools *) override {}
  // Writes lines such as "draw 10,20 primary selected", where "primary" stands for the highlight
  // flag and either word is left out when its flag is off.
  void Draw(DrawContext *, int32_t x, int32_t y, bool highlight, bool selected) override {
    log_->push_back("draw " + std::to_string(x) + "," + std::to_string(y) + (highlight ? " primary" : "") +
                    (selected ? " selected" : ""));
  }
  void Erase(DrawContext *, int32_t x, int32_t y, DrawBrush *) override {
    log_->push_back("erase " + std::to_string(x) + "," + std::to_string(y));
  }
  int32_t GetWidth() const override { return width_; }
  int32_t GetHeight() const override { return height_; }

  // One count for the whole process, raised by the constructor and lowered by the destructor.
  // Nothing resets it, so a graphic leaked by one test still shows in the next; compare with the
  // value at the start of a test.
  static inline int live = 0;

private:
  int32_t kind_;
  int32_t width_;
  int32_t height_;
  std::vector<std::string> *log_;
};

// Writes the lowest byte first, which in a colour reference is red, so the text reads red, green,
// blue: (10, 20, 30) becomes "0a141e". Eight characters hold the six digits and the terminator.
inline std::string Hex(GrColor c) {
  const uint32_t ref = c.ToColorRef();
  char text[8];
  std::snprintf(text, sizeof text, "%02x%02x%02x", ref & 0xFF, (ref >> 8) & 0xFF, (ref >> 16) & 0xFF);
  return text;
}

/// Records each call as one line. Without a target it makes FakeGraphics:
/// a bitmap of its scaled nominal size, a text 1500 logical units per
/// character wide and 4000 high, a link of its width and 3000 high, the
/// others of the size asked. With a target it makes that target's graphic.
class RecordingGraphics : public PageGraphics {
public:
  // The target is not owned and must outlive this object. Calls are recorded whether or not there
  // is one.
  explicit RecordingGraphics(PageGraphics *target = nullptr) : target_(target) {}

  GrItem *Image(SizedDrawingTools *tools, int32_t bitmapId, int32_t width, int32_t height, const char *caption,
                int32_t textX, int32_t textY, GrItemParent *parent, GrColor color, bool transparent, bool grip,
                int32_t kind) override {
    // A line reads like "image 7 30000x20000 'Lbl' 4,5 0a141e T0 G1 k3"; the flags print as 0 or
    // 1. The sizes are the logical ones passed in, not the scaled ones.
    calls.push_back("image " + std::to_string(bitmapId) + " " + std::to_string(width) + "x" + std::to_string(height) +
                    " '" + caption + "' " + std::to_string(textX) + "," + std::to_string(textY) + " " + Hex(color) +
                    " T" + std::to_string(transparent) + " G" + std::to_string(grip) + " k" + std::to_string(kind));
    // Each method adds one entry to calls and one to captions, so the same index in both lists
    // means the same graphic. Text takes no parent and adds none, so the parents list falls out of
    // step after a text.
    captions.push_back(caption);
    parents.push_back(parent);
    if (target_)
      return target_->Image(tools, bitmapId, width, height, caption, textX, textY, parent, color, transparent, grip,
                            kind);
    // Image sizes arrive in logical units and are scaled here, unlike the sizes of the link, image
    // file and group box.
    return new FakeGraphic(kind, tools->ScaleX(width), tools->ScaleY(height), &draws);
  }
  GrItem *Text(SizedDrawingTools *tools, const char *face, GrColor color, const char *text, int32_t size, bool bold,
               bool hasText) override {
    calls.push_back(std::string("text '") + face + "' " + Hex(color) + " '" + text + "' " + std::to_string(size) +
                    " B" + std::to_string(bold) + " H" + std::to_string(hasText));
    captions.push_back(text);
    if (target_)
      return target_->Text(tools, face, color, text, size, bold, hasText);
    // strlen counts bytes, so "Hello" is 5 × 1500 = 7500 units wide; at scale 50000 that is 3750
    // by 2000 pixels.
    return new FakeGraphic(kGrKindText, tools->ScaleX(1500 * static_cast<int32_t>(std::strlen(text))),
                           tools->ScaleY(4000), &draws);
  }
  GrItem *Link(SizedDrawingTools *tools, const char *caption, int32_t width, GrItemParent *parent) override {
    calls.push_back(std::string("link '") + caption + "' " + std::to_string(width));
    captions.push_back(caption);
    parents.push_back(parent);
    if (target_)
      return target_->Link(tools, caption, width, parent);
    // The width is already in device pixels; scaling it again would make the link the wrong size.
    // Just the nominal height goes through the tools.
    return new FakeGraphic(kGrKindLink, width, tools->ScaleY(3000), &draws);
  }
  GrItem *ImageFile(SizedDrawingTools *tools, Blob *bytes, int32_t width, int32_t height, bool keepAspect, bool locked,
                    GrItemParent *parent) override {
    calls.push_back("file " + std::to_string(width) + "x" + std::to_string(height) + " A" +
                    std::to_string(keepAspect) + " L" + std::to_string(locked));
    // An image file has no caption; the empty entry keeps captions in step with calls.
    captions.push_back("");
    parents.push_back(parent);
    // Keeps the pointer, not the bytes, so a test can check which blob was passed but must not
    // read it after its owner has released it.
    fileBytes.push_back(bytes);
    if (target_)
      return target_->ImageFile(tools, bytes, width, height, keepAspect, locked, parent);
    return new FakeGraphic(kGrKindImageFile, width, height, &draws);
  }
  GrItem *GroupBox(SizedDrawingTools *tools, int32_t width, int32_t height, const char *title,
                   GrItemParent *parent) override {
    calls.push_back("group " + std::to_string(width) + "x" + std::to_string(height) + " '" + title + "'");
    captions.push_back(title);
    parents.push_back(parent);
    if (target_)
      return target_->GroupBox(tools, width, height, title, parent);
    return new FakeGraphic(kGrKindGroupBox, width, height, &draws);
  }

  std::vector<std::string> calls;
  std::vector<std::string> captions;
  std::vector<GrItemParent *> parents;
  std::vector<Blob *> fileBytes;
  // Filled by the FakeGraphics, so it stays empty when a target makes the graphics.
  std::vector<std::string> draws;

private:
  PageGraphics *target_;
};

/// The main window's service, recording the edit-command calls.
class RecordingMainForm : public QNMainForm {
public:
  // Installs itself as the global main form and remembers the one before. Nested objects must be
  // destroyed in reverse order, or the global ends up pointing at one that is gone.
  RecordingMainForm() : previous_(theMainForm) { theMainForm = this; }
  ~RecordingMainForm() override { theMainForm = previous_; }
  // Not copyable, because a copy's destructor would put the previous form back while the first
  // object is still in use.
  RecordingMainForm(const RecordingMainForm &) = delete;
  RecordingMainForm &operator=(const RecordingMainForm &) = delete;

  std::vector<std::string> calls;

  // Apart from the edit and paste commands, the methods record nothing and give fixed answers. The
  // checks, synchronising and save questions answer true so that callers carry on; this one
  // answers false.
  bool RetryAfterResync(Cord, ControllerRT &, const StatusResult &) override { return false; }
  bool Sync(ControllerRT &, Cord, int32_t) override { return true; }
  bool VerifyDevice(ControllerRT &, ControllerRT *, DeviceDef &) override { return true; }
  bool SaveNVInfo(ControllerRT &, DeviceDef &, StatusResult &) override { return true; }
  bool RestoreNVInfo(ControllerRT &, DeviceDef &, StatusResult &) override { return true; }
  bool ClearNV(ControllerRT &, DeviceDef &, StatusResult &) override { return true; }
  // Recorded as "edit on" or "edit off" in the same list as "paste on", so a test can check the
  // order of the commands too.
  void EnableBlockCommands(bool on) override { calls.push_back(on ? "edit on" : "edit off"); }
  void EnablePasteBlocks() override { calls.push_back("paste on"); }
  void RefreshNode(Cord) override {}
  void AddNode(Cord) override {}
  void Reserved() override {}
  void RebuildTreeAndSelect(Cord) override {}
  const char *ProjectFileName() override { return "Site"; }
  void SelectPageNode(const char *) override {}
  bool AskSaveProject() override { return true; }
  void RefreshPageNode(const char *) override {}
  bool SyncParentController(ControllerRT &, Cord, char *) override { return true; }
  std::shared_ptr<ParentCheck> ParentControllerCheck(ControllerRT &, Cord) override { return nullptr; }
  void ReloadNodePage() override {}

private:
  QNMainForm *previous_;
};

/// A new item of the kind for page at (x, y) of size width × height, with
/// its texts set: point items labelled "Lbl" with units "degF", alarm text
/// "High temp" and value colour (10, 20, 30); the text "Hello" (14, bold,
/// colour 1, 2, 3); the link "Go" to "P2"; the graph "Trend"; the group box
/// "Zone"; the image of file "pic.png" named "pic.png" in the project.
inline RefHolder<PageItemDef> MakeItem(PageItemDefParent *page, int32_t kind, int32_t x, int32_t y,
                                       int32_t width = 30000, int32_t height = 20000, bool noDecoration = false) {
  RefHolder<PageItemDef> item;
  const Cord none;
  // Chooses by class, not by kind, as the class decides which type to build. The point items are
  // given the kind as well, so that they keep the one asked for.
  switch (vItemClassOfKind(kind)) {
  case vItemClass::Text:
    item.reset(new TextItemDef(page, x, y, width, height, 14, 1, "Hello"));
    break;
  case vItemClass::Link:
    item.reset(new LinkItemDef(page, x, y, width, height, "Go", "P2"));
    break;
  case vItemClass::HistGraph:
    item.reset(new GraphItemDef(page, x, y, width, height));
    // GetVDef gives a reference to the item's own record, so the text is written straight into the
    // item. The cast fits because the item was made as this type one line earlier. snprintf cuts
    // off a text that is too long and still terminates it.
    std::snprintf(static_cast<GraphItemDef &>(*item).GetVDef().Title, vPageItemDef::kTextSize, "Trend");
    break;
  case vItemClass::Image: {
    item.reset(new ImgItemDef(page, x, y, width, height));
    auto &v = static_cast<ImgItemDef &>(*item).GetVDef();
    // The file's path and the name of its bytes in the project are separate fields, so a test can
    // tell which of them the code used.
    std::snprintf(v.Path, sizeof v.Path, "/pictures/pic.png");
    std::snprintf(v.BlobName, sizeof v.BlobName, "pic.png");
    break;
  }
  case vItemClass::GroupBox:
    item.reset(new GroupBoxItemDef(page, x, y, width, height));
    std::snprintf(static_cast<GroupBoxItemDef &>(*item).GetVDef().Caption, vPageItemDef::kTextSize, "Zone");
    break;
  case vItemClass::Analog:
    // This constructor takes no decoration flag; the shared point code below sets it in the record
    // instead.
    item.reset(new AnalogItemDef(page, x, y, width, height, nullptr, none, false, kind));
    break;
  case vItemClass::Digital:
    item.reset(new DigitalItemDef(page, x, y, width, height, nullptr, none, false, noDecoration, kind));
    break;
  case vItemClass::DnyText:
    item.reset(new DnyTextItemDef(page, x, y, width, height, nullptr, none, false, noDecoration, kind));
    break;
  case vItemClass::DigitalImg:
    item.reset(new DigitalImgItemDef(page, x, y, width, height, nullptr, none, false, noDecoration, kind));
    std::snprintf(static_cast<DigitalImgItemDef &>(*item).GetVDef().FirstImageName, vPageItemDef::kTextSize,
                  "on.png");
    break;
  default:
    // A class without a case gives an empty holder, so a caller that may pass such a kind has to
    // check the result before using it.
    return item;
  }
  // The cast is null for items that are not point items. For the others it sets the shared fields
  // in one place, whichever point class was built.
  if (auto *point = dynamic_cast<PointItemDef *>(item.get())) {
    vItemCommon &c = point->GetVDef().Common;
    c.NoDecoration = noDecoration ? 1 : 0;
    std::snprintf(c.Label, sizeof c.Label, "Lbl");
    std::snprintf(c.Units, sizeof c.Units, "degF");
    std::snprintf(c.AlarmLabels, sizeof c.AlarmLabels, "High temp");
    // Three different values, so that swapped channels show up: in the recorded calls this colour
    // reads "0a141e".
    c.Red = 10;
    c.Green = 20;
    c.Blue = 30;
  }
  if (auto *text = dynamic_cast<TextItemDef *>(item.get())) {
    // Also different in each channel, and different from the point items' colour; it is recorded
    // as "010203".
    text->GetVDef().Red = 1;
    text->GetVDef().Green = 2;
    text->GetVDef().Blue = 3;
  }
  return item;
}

/// Puts a new item on the page and answers it.
inline PageItemDef *PutItem(PageDef &page, int32_t kind, int32_t x, int32_t y, int32_t width = 30000,
                            int32_t height = 20000) {
  RefHolder<PageItemDef> item = MakeItem(&page, kind, x, y, width, height);
  page.InsertItem(item, -1);
  // The pointer is borrowed. The local holder lets go on return, so the item lives on through the
  // page and the pointer must not be used once the page has dropped it.
  return item.get();
}

/// A fresh paste buffer for the test, and none after it.
class ClipboardGuard {
public:
  // Replaces whatever buffer is there, so a test starts with an empty one.
  ClipboardGuard() { CreateItemPasteBuffer(); }
  // Assigning an empty holder gives up the global reference, so code that runs after the guard
  // must be ready to find no buffer.
  ~ClipboardGuard() { TheItemPasteBuffer() = RefHolder<ItemPasteBuffer>(); }
};

} // namespace pageeditortest
