/*
 * Wraps the static text, link button and tool-tip balloon drawings as page items. An item keeps
 * its own copy of the strings and settings it was made with, because Create builds the drawing
 * object from them, first from the constructor and again whenever it is called with other tools.
 * Draw, Erase and the size queries pass straight to the object held, and without one they draw
 * nothing and answer 0. The link also turns mouse and key input into a new width, a hover change
 * or an event to its parent.
 */
#include "graphics/GrPageItems.h"

#include "graphics/GrTextObjects.h"
#include "graphics/GrToolTip.h"

#include <algorithm>
#include <memory>
#include <string>

namespace {

constexpr size_t kItemTextMax = 255;
constexpr char kLinkEnter = 13;
/// The widest link a drag of the grip may make.
constexpr int32_t kLinkWidthMax = 32767;

// A null text becomes an empty string, and a longer one keeps its first 255 bytes, so 300 bytes
// come out as 255.
std::string ItemText(const char *text) {
  std::string s(text ? text : "");
  if (s.size() > kItemTextMax)
    s.resize(kItemTextMax);
  return s;
}

class GrItemText final : public GrItem {
public:
  GrItemText(SizedDrawingTools *tools, const char *face, GrColor color, const char *text, int32_t size, bool bold,
             bool noBorder)
      : face_(ItemText(face)), color_(color), text_(ItemText(text)), size_(size), bold_(bold), noBorder_(noBorder) {
    Create(tools);
  }

  int32_t GetKind() const override { return kGrKindText; }
  void Create(SizedDrawingTools *tools) override {
    // CreateGrText takes a border flag, the opposite of noBorder_, hence the negation. The new
    // object is built before reset deletes the old one.
    shape_.reset(CreateGrText(face_.c_str(), color_, text_.c_str(), tools, size_, bold_, !noBorder_));
  }
  void Draw(DrawContext *dc, int32_t x, int32_t y, bool highlight, bool selected) override {
    if (shape_)
      shape_->Draw(dc, x, y, highlight, selected);
  }
  void Erase(DrawContext *dc, int32_t x, int32_t y, DrawBrush *brush) override {
    if (shape_)
      shape_->Erase(dc, x, y, brush);
  }
  int32_t GetWidth() const override { return shape_ ? shape_->GetWidth() : 0; }
  int32_t GetHeight() const override { return shape_ ? shape_->GetHeight() : 0; }

private:
  std::string face_;
  GrColor color_;
  std::string text_;
  int32_t size_;
  bool bold_;
  bool noBorder_;
  std::unique_ptr<GrText> shape_;
};

class GrItemLink final : public GrPointItem {
public:
  GrItemLink(SizedDrawingTools *tools, const char *text, int32_t width, int32_t id, GrItemParent *parent)
      : GrPointItem(id, parent, nullptr, 0), text_(ItemText(text)), width_(width) {
    Create(tools);
  }

  int32_t GetKind() const override { return kGrKindLink; }
  /// Made again at the width of the construction.
  void Create(SizedDrawingTools *tools) override {
    // width_ is never changed by a drag, so a link made at 180 and dragged to 260 is 180 wide
    // again after this call. Hover state starts afresh too, since it lives in the link object.
    link_.reset(CreateGrLink("Times New Roman", 5, text_.c_str(), width_, tools));
  }
  void Draw(DrawContext *dc, int32_t x, int32_t y, bool highlight, bool selected) override {
    if (link_)
      link_->Draw(dc, x, y, highlight, selected);
  }
  void Erase(DrawContext *dc, int32_t x, int32_t y, DrawBrush *brush) override {
    if (link_)
      link_->Erase(dc, x, y, brush);
  }
  /// Only the resize grip starts a drag.
  bool LButtonDown(int32_t x, int32_t y, int32_t) override { return link_ && link_->HitGrip(x, y); }
  void MouseMove(int32_t x, int32_t y) override {
    // x itself becomes the width, so it has to be measured from the item's left edge. A drag to
    // -50 gives 1. Each move renders the button again.
    if (link_)
      link_->SetSize(std::clamp(x, 1, kLinkWidthMax), y);
  }
  // True means the pointer has just entered or left the text, not that it is over it.
  bool MouseHover(int32_t x, int32_t y) override { return link_ && link_->TrackHover(x, y); }
  bool KeyChar(char c) override {
    if (c != kLinkEnter)
      return false;
    // The key counts as handled whatever Notify answers.
    Notify(kGrEventLink);
    return true;
  }
  bool SetValue(float) override { return false; }
  float GetValue() const override { return 0; }
  int32_t GetWidth() const override { return link_ ? link_->GetWidth() : 0; }
  int32_t GetHeight() const override { return link_ ? link_->GetHeight() : 0; }

private:
  std::string text_;
  int32_t width_;
  std::unique_ptr<GrLink> link_;
};

class GrItemQNToolTip final : public GrItem {
public:
  GrItemQNToolTip(SizedDrawingTools *tools, const char *text) : text_(ItemText(text)) { Create(tools); }

  int32_t GetKind() const override { return kGrKindToolTip; }
  void Create(SizedDrawingTools *tools) override {
    DrawContext *back = tools ? tools->GetBackDC() : nullptr;
    // Both balloons are made up front, because which one is needed is known only when Draw gets
    // its highlight flag.
    pointerUp_.reset(CreateGrToolTip(text_.c_str(), false, tools, back));
    pointerDown_.reset(CreateGrToolTip(text_.c_str(), true, tools, back));
  }
  void Draw(DrawContext *dc, int32_t x, int32_t y, bool highlight, bool) override {
    GrToolTip *tip = highlight ? pointerUp_.get() : pointerDown_.get();
    if (tip)
      tip->Draw(dc, x, y);
  }
  void Erase(DrawContext *dc, int32_t x, int32_t y, DrawBrush *brush) override {
    // Erase and the sizes go by pointerUp_ even if Draw showed the other balloon, so they rely on
    // both having the same box.
    if (pointerUp_)
      pointerUp_->Erase(dc, x, y, brush);
  }
  int32_t GetWidth() const override { return pointerUp_ ? pointerUp_->GetWidth() : 0; }
  int32_t GetHeight() const override { return pointerUp_ ? pointerUp_->GetHeight() : 0; }

private:
  std::string text_;
  std::unique_ptr<GrToolTip> pointerUp_;
  std::unique_ptr<GrToolTip> pointerDown_;
};

} // namespace

GrItem *CreateGrItemText(SizedDrawingTools *tools, const char *face, GrColor color, const char *text, int32_t size,
                         bool bold, bool noBorder, int32_t, int32_t) {
  // Without tools there is no item, so callers must test the result.
  return tools ? new GrItemText(tools, face, color, text, size, bold, noBorder) : nullptr;
}

GrPointItem *CreateGrItemLink(SizedDrawingTools *tools, const char *text, int32_t width, int32_t id,
                              GrItemParent *parent) {
  return tools ? new GrItemLink(tools, text, width, id, parent) : nullptr;
}

GrItem *CreateGrItemQNToolTip(SizedDrawingTools *tools, const char *text, int32_t, int32_t) {
  return tools ? new GrItemQNToolTip(tools, text) : nullptr;
}
