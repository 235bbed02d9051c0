/*
 * Shows group boxes, bitmap resources and decoded image bytes as page items that can be sized by a
 * corner grip. Each drawing object renders its picture into an off-screen bitmap when it is built
 * or resized, and a draw copies that bitmap to the target, then adds the frame and grip if the
 * item is selected. The page items own one drawing object and forward to it; Create replaces that
 * object for new tools. A press on the grip makes LButtonDown return true, and the following
 * MouseMove calls set the new size and render again. A size too large to render is kept without a
 * picture, so the item can still be framed and resized.
 */
#include "graphics/GrImageItems.h"

#include "base/TextHelpers.h"
#include "base/sTokens.h"
#include "forms/ControlWidgets.h"
#include "graphics/DrawingKit.h"
#include "graphics/GdiplusUtil.h"
#include "graphics/SizedRes.h"
#include "graphicscore/ImageBytes.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <string>

namespace {

// Buffer size for a caption including its terminator, so at most 255 characters are kept.
constexpr int32_t kCaptionSize = 256;
// A resource picture drawn transparent is masked by this colour, while pictures from image bytes
// are masked by black.
constexpr ColorRef kGreenKey = RGBRef(0, 255, 0);
constexpr ColorRef kBlackKey = RGBRef(0, 0, 0);
/// The widest and highest picture an item renders; larger sizes (a page
/// file or a drag can ask for anything) keep their size but no picture.
constexpr int32_t kPictureSideMax = 32767;

/// The grip's measure: (ScaleX(8000) + 5) / 6, at least 1.
int32_t GripUnit(const SizedDrawingTools &tools) { return std::max((tools.ScaleX(8000) + 5) / 6, 1); }

/// v held within the int range.
int32_t Saturated(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The rectangle is relative to the item's top left corner. With a unit of 8, an item 100 wide has
// its grip from 84 to 102: two units inwards and 2 pixels outwards, as far as the frame reaches.
// The sums are made in 64 bits because a width near INT32_MAX would overflow when 2 is added.
GrRect GripRect(int32_t width, int32_t height, int32_t unit) {
  return {Saturated(int64_t{width} - 2 * int64_t{unit}), Saturated(int64_t{height} - 2 * int64_t{unit}),
          Saturated(int64_t{width} + 2), Saturated(int64_t{height} + 2)};
}

/// Whether a frame and grip around an item of the size at (x, y) lie within
/// the coordinates a context takes.
bool FrameFits(int32_t x, int32_t y, int32_t width, int32_t height) {
  // With position and size each below 2^24 (16777216), sums such as x + width + 2 stay far inside
  // the int range. Widening before std::abs matters too, since the absolute value of INT32_MIN
  // does not fit in 32 bits.
  constexpr int64_t kReach = int64_t{1} << 24;
  return std::abs(int64_t{x}) < kReach && std::abs(int64_t{y}) < kReach && int64_t{width} < kReach &&
         int64_t{height} < kReach;
}

/// Whether a picture of the size is one to render.
bool PictureFits(int32_t width, int32_t height) {
  return width > 0 && height > 0 && width <= kPictureSideMax && height <= kPictureSideMax &&
         int64_t{width} * height <= kImageBytesPixelLimit;
}

// Returns an owned copy, so the caller's text need not outlive the item.
std::string CaptionText(const char *caption) {
  char text[kCaptionSize];
  SafeStrCopy(text, caption, kCaptionSize);
  return text;
}

/// The frame 2 pixels outside the item and, with a grip, its diagonal double
/// arrow; the target's pen and brush are put back afterwards.
void DrawFrameAndGrip(DrawContext *dc, const SizedDrawingTools &tools, int32_t x, int32_t y, int32_t width,
                      int32_t height, bool highlight, const GrRect *grip) {
  if (!FrameFits(x, y, width, height))
    return;
  // Taken before any pen is selected, so that the target's state comes back on both ways out:
  // after the frame alone and after the grip.
  DCStateGuard keep(dc);
  DrawPen *palette9 = GetGlobalGraphics()->GetPalettePen(9);
  DrawFrameOutside(dc, highlight ? tools.GetRedPen() : palette9, x, y, x + width, y + height, 2);
  if (!grip)
    return;
  dc->selectobject(palette9);
  // d is both the inset of the arrow from the grip's corners and the length of its head strokes.
  // With d = 4 the diagonal runs from (l + 4, t + 4) to (r - 4, b - 4), and each head stroke is 4
  // long.
  const int32_t d = std::max(tools.ScaleX(750), 2);
  const int32_t l = x + grip->left, t = y + grip->top, r = x + grip->right, b = y + grip->bottom;
  dc->line(l + d, t + d, r - d, b - d);
  dc->line(l + d, t + d, l + d, t + 2 * d);
  dc->line(l + d, t + d, l + 2 * d, t + d);
  dc->line(r - d, b - d, r - d, b - 2 * d);
  dc->line(r - d, b - d, r - 2 * d, b - d);
}

// ------------------------------------------------------------ group box

class GrGroupBoxImpl final : public GrGroupBox {
public:
  GrGroupBoxImpl(int32_t requestedWidth, int32_t requestedHeight, const char *caption, SizedDrawingTools *tools)
      : tools_(tools), caption_(CaptionText(caption)) {
    Build(requestedWidth, requestedHeight);
  }

  // The frame does not depend on the picture: a selected box too large to render still shows its
  // frame and grip, within the limits of FrameFits.
  void Draw(DrawContext *dc, int32_t x, int32_t y, int32_t, const char *, bool highlight, bool selected) override {
    if (!dc)
      return;
    if (pictureDC_.Get() && picture_.Get())
      dc->bitblt(x, y, width, height, *pictureDC_.Get(), 0, 0);
    if (selected)
      DrawFrameAndGrip(dc, *tools_, x, y, width, height, highlight, &grip_);
  }
  bool HitGrip(int32_t x, int32_t y) const override { return PtInGrRect(grip_, x, y); }
  void SetSize(int32_t w, int32_t h) override { Build(w, h); }

private:
  void Build(int32_t requestedWidth, int32_t requestedHeight) {
    const int32_t unit = GripUnit(*tools_);
    // The least side is ten units, so a unit of 8 turns a request of 50 by 200 into 80 by 200. The
    // test keeps 10 * unit from overflowing for a very large scale.
    const int32_t least = unit > INT32_MAX / 10 ? INT32_MAX : 10 * unit;
    width = std::max(requestedWidth, least);
    height = std::max(requestedHeight, least);
    grip_ = GripRect(width, height, unit);
    // The old context still has the old bitmap selected, so it is replaced before that bitmap is
    // released.
    pictureDC_.Reset(new DrawContext);
    picture_.Reset(nullptr);
    if (!PictureFits(width, height))
      return;
    picture_.Reset(new DrawBitmap(width, height));
    DrawContext &dc = *pictureDC_.Get();
    dc.selectobject(picture_.Get());
    dc.fillrect(QRect(0, 0, width, height), RGBRef(255, 255, 255));
    // Heights up to 7 take Small Fonts and 8 or more take Times New Roman; the height never goes
    // below 4.
    const int32_t fh = std::max(tools_->ScaleY(4200), 4);
    GdiHandle<DrawFont> font(MakeFont(fh > 7 ? "Times New Roman" : "Small Fonts", fh, true, false, 0));
    dc.selectobject(font.Get());
    dc.settextcolor(StandardPalette[0].ToColorRef());
    dc.setbkmode(kBkTransparent);
    dc.settextalign(kTaBaseline | kTaLeft);
    dc.textout(2 * unit, 3 * unit, caption_);
  }

  SizedDrawingTools *tools_;
  // Declared before the context, so it is destroyed after the context that has it selected.
  GdiHandle<DrawBitmap> picture_;
  DCHandle pictureDC_;
  std::string caption_;
  GrRect grip_;
};

// ------------------------------------------------------------ resource image

class GrImageImpl final : public GrImage {
public:
  GrImageImpl(int32_t bitmapId, int32_t w, int32_t h, const char *caption, int32_t textX, int32_t textY,
              SizedDrawingTools *tools, GrColor color, bool transparent, bool resizable)
      : tools_(tools), resizable_(resizable), bitmapId_(bitmapId), caption_(CaptionText(caption)), textX_(textX),
        textY_(textY), transparent_(transparent), color_(color) {
    // The font follows the tools' scale, not the item's size, so it is made once here and resizing
    // leaves it alone.
    const int32_t fh = std::max(tools->ScaleY(3200), 4);
    font_.Reset(MakeFont(fh > 7 ? "Arial Black" : "Small Fonts", fh, false, false, 0));
    Build(w, h);
  }

  void Draw(DrawContext *dc, int32_t x, int32_t y, bool highlight, bool selected) override {
    if (!dc || width <= 0 || height <= 0)
      return;
    if (picture_.Get()) {
      // A transparent picture is copied only through its mask; without a mask nothing is copied,
      // so the key colour never reaches the target.
      if (transparent_ && mask_.Get())
        dc->maskblt(x, y, width, height, *pictureDC_.Get(), 0, 0, *mask_.Get(), 0, 0);
      else if (!transparent_)
        dc->bitblt(x, y, width, height, *pictureDC_.Get(), 0, 0);
    }
    {
      // The caption is written straight onto the target at each draw and is not part of the
      // picture, so neither stretching nor the key mask touches it. The block ends the guard
      // before the frame is drawn.
      DCStateGuard keep(dc);
      dc->selectobject(font_.Get());
      dc->settextcolor(color_.ToColorRef());
      dc->setbkmode(transparent_ ? kBkOpaque : kBkTransparent);
      dc->settextalign(kTaBaseline | kTaLeft);
      const sTokens lines(caption_.c_str(), "\r\n");
      // The whole caption's extent gives one line's height.
      const int32_t h = dc->textextent(caption_).height();
      // A caption of several lines starts half a line higher. With h = 20 and textY_ = 50, three
      // lines have their baselines at 40, 60 and 80 below y; a single line stays at 50.
      const int32_t shift = lines.Count() > 1 ? h / 2 : 0;
      for (int32_t i = 0; i < lines.Count(); ++i)
        dc->textout(x + textX_, y + textY_ + h * i - shift, lines.Token(i));
    }
    if (selected)
      DrawFrameAndGrip(dc, *tools_, x, y, width, height, highlight, resizable_ ? &grip_ : nullptr);
  }

  void SetSize(int32_t w, int32_t h) override { Build(w, h); }
  bool HitGrip(int32_t x, int32_t y) const override { return resizable_ && PtInGrRect(grip_, x, y); }

private:
  // No least size is imposed here, unlike the group box: a side of zero or less is stored as
  // given, gets no picture, and makes Draw return at once.
  void Build(int32_t w, int32_t h) {
    width = w;
    height = h;
    grip_ = GripRect(width, height, GripUnit(*tools_));
    pictureDC_.Reset(new DrawContext);
    picture_.Reset(nullptr);
    mask_.Reset(nullptr);
    if (!PictureFits(width, height))
      return;
    // Each build stretches from the resource itself and not from the previous picture, so repeated
    // resizing does not add up losses.
    const QImage bitmap = ResourcePixmap(bitmapId_, ImageResource::kBitmap).toImage();
    picture_.Reset(new DrawBitmap(width, height));
    DrawContext &dc = *pictureDC_.Get();
    dc.selectobject(picture_.Get());
    // Nearest-pixel keeps the key colour exact; an opaque picture is smoothed.
    dc.setstretchmode(transparent_ ? kStretchColorOnColor : kStretchHalftone);
    if (!bitmap.isNull())
      dc.stretchblt(QRect(0, 0, width, height), bitmap, bitmap.rect());
    // The mask is read from the finished picture, so it has to come after the stretch and have the
    // same size.
    if (transparent_)
      mask_.Reset(NewKeyMask(dc, width, height, kGreenKey));
  }

  SizedDrawingTools *tools_;
  GdiHandle<DrawBitmap> picture_;
  DCHandle pictureDC_;
  GdiHandle<DrawBitmap> mask_;
  GrRect grip_;
  bool resizable_;
  int32_t bitmapId_;
  std::string caption_;
  int32_t textX_;
  int32_t textY_;
  bool transparent_;
  GrColor color_;
  GdiHandle<DrawFont> font_;
};

// ------------------------------------------------------------ image bytes

/// Bytes of this many or fewer hold no picture.
constexpr int32_t kImageBytesLeast = 10;

// Decodes the bytes once, in the constructor, and keeps the full-size image, so each resize
// renders from the source and this object needs the blob no longer.
class GrImageFileImpl final : public GrImage {
public:
  GrImageFileImpl(Blob *bytes, int32_t w, int32_t h, SizedDrawingTools *tools, bool keepAspect, bool locked)
      : tools_(tools), locked_(locked), keepAspect_(keepAspect) {
    unit_ = GripUnit(*tools);
    if (bytes && bytes->Data() && bytes->Size() > kImageBytesLeast)
      decoded_ = DecodeImageBytes(bytes->Data(), static_cast<size_t>(bytes->Size()));
    // Height over width as first requested, e.g. 0.5 for 200 by 100; a later SetSize(300, 40) that
    // keeps the ratio then gives 300 by 150. A width of 0 gives a ratio of 0 instead of a division
    // by zero.
    aspect_ = w != 0 ? static_cast<float>(h) / static_cast<float>(w) : 0.0f;
    width = w;
    height = (keepAspect_ || locked_) ? AspectHeight(w) : h;
    Render();
  }

  void Draw(DrawContext *dc, int32_t x, int32_t y, bool highlight, bool selected) override {
    if (!dc || width <= 0 || height <= 0)
      return;
    if (picture_.Get() && mask_.Get())
      dc->maskblt(x, y, width, height, *pictureDC_.Get(), 0, 0, *mask_.Get(), 0, 0);
    if (selected)
      DrawFrameAndGrip(dc, *tools_, x, y, width, height, highlight, locked_ ? nullptr : &grip_);
  }

  // Only keepAspect_ matters here: the lock takes away the grip but does not stop a caller from
  // setting a size. With the ratio kept, h is ignored.
  void SetSize(int32_t w, int32_t h) override {
    width = w;
    height = keepAspect_ ? AspectHeight(w) : h;
    Render();
  }
  bool HitGrip(int32_t x, int32_t y) const override { return !locked_ && PtInGrRect(grip_, x, y); }

private:
  /// trunc(w × the ratio of the construction), held within the int range.
  int32_t AspectHeight(int32_t w) const {
    const double h = std::trunc(static_cast<double>(w) * static_cast<double>(aspect_));
    // Only NaN differs from itself; it is caught here because neither the clamp nor the cast gives
    // a defined result for it.
    if (!(h == h))
      return 0;
    // Clamped while still a double, since casting a value outside the int range is undefined. A
    // width of 100000 at a ratio of 50000 gives 5e9, held to 2147483647, which PictureFits then
    // refuses.
    return static_cast<int32_t>(std::clamp(h, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
  }

  void Render() {
    grip_ = GripRect(width, height, unit_);
    pictureDC_.Reset(new DrawContext);
    picture_.Reset(nullptr);
    mask_.Reset(nullptr);
    if (!PictureFits(width, height))
      return;
    picture_.Reset(new DrawBitmap(width, height));
    DrawContext &dc = *pictureDC_.Get();
    dc.selectobject(picture_.Get());
    if (!decoded_.isNull()) {
      dc.setstretchmode(kStretchHalftone);
      dc.stretchblt(QRect(0, 0, width, height), decoded_, decoded_.rect(), true);
    }
    // Made last, from the stretched picture. The key is compared with the rendered colours, so a
    // pixel that comes out pure black counts as key wherever it lies.
    mask_.Reset(NewKeyMask(dc, width, height, kBlackKey));
  }

  SizedDrawingTools *tools_;
  GdiHandle<DrawBitmap> picture_;
  DCHandle pictureDC_;
  GdiHandle<DrawBitmap> mask_;
  GrRect grip_;
  bool locked_;
  bool keepAspect_;
  float aspect_ = 0;
  int32_t unit_ = 1;
  QImage decoded_;
};

// ------------------------------------------------------------ page items

class GrItemGroupBoxImpl final : public GrItemGroupBox {
public:
  GrItemGroupBoxImpl(SizedDrawingTools *tools, int32_t w, int32_t h, const char *caption, int32_t id,
                     GrItemParent *parent)
      : width_(w), height_(h), caption_(CaptionText(caption)), id_(id), parent_(parent) {
    // Runs in the body, when the size and caption that Create reads are already set.
    Create(tools);
  }

  int32_t GetKind() const override { return kGrKindGroupBox; }
  /// Built again for the new tools at the size of the construction: the box
  /// must not keep tools its canvas has let go.
  void Create(SizedDrawingTools *tools) override {
    if (tools)
      box_.reset(CreateGrGroupBox(width_, height_, caption_.c_str(), tools));
  }
  // The box is rebuilt through Create, so it returns to the size of the construction even after a
  // drag. With null tools the caption is stored but the present box keeps its old text until the
  // next Create.
  void SetCaption(SizedDrawingTools *tools, const char *caption) override {
    caption_ = CaptionText(caption);
    Create(tools);
  }
  void Draw(DrawContext *dc, int32_t x, int32_t y, bool highlight, bool selected) override {
    if (box_)
      box_->Draw(dc, x, y, 0, "", highlight, selected);
  }
  void Erase(DrawContext *dc, int32_t x, int32_t y, DrawBrush *brush) override {
    if (box_)
      box_->Erase(dc, x, y, brush);
  }
  bool LButtonDown(int32_t x, int32_t y, int32_t) override { return box_ && box_->HitGrip(x, y); }
  // The position is relative to the item's top left corner, so it is itself the new size: a move
  // to (150, 90) asks for 150 by 90. Nothing here checks that a drag is under way; the caller must
  // send moves only after LButtonDown returned true.
  void MouseMove(int32_t x, int32_t y) override {
    if (box_)
      box_->SetSize(x, y);
  }
  // Asked of the box and not of width_, because the least size or a drag can make the two differ.
  int32_t GetWidth() const override { return box_ ? box_->GetWidth() : 0; }
  int32_t GetHeight() const override { return box_ ? box_->GetHeight() : 0; }

private:
  // The size as requested at construction, never updated by a drag; Create starts from it.
  int32_t width_;
  int32_t height_;
  std::string caption_;
  std::unique_ptr<GrGroupBox> box_;
  [[maybe_unused]] int32_t id_;
  [[maybe_unused]] GrItemParent *parent_;
};

/// What both image items share: the drawing object, rebuilt by Create, and
/// the grip drag.
template <class Intf> class ImageItemBase : public Intf {
public:
  void Draw(DrawContext *dc, int32_t x, int32_t y, bool highlight, bool selected) override {
    if (image_)
      image_->Draw(dc, x, y, highlight, selected);
  }
  void Erase(DrawContext *dc, int32_t x, int32_t y, DrawBrush *brush) override {
    if (image_)
      image_->Erase(dc, x, y, brush);
  }
  bool LButtonDown(int32_t x, int32_t y, int32_t) override { return image_ && image_->HitGrip(x, y); }
  // Passes the pointer's position on as the new size; an image that keeps its ratio uses only x.
  void MouseMove(int32_t x, int32_t y) override {
    if (image_)
      image_->SetSize(x, y);
  }
  int32_t GetWidth() const override { return image_ ? image_->GetWidth() : 0; }
  int32_t GetHeight() const override { return image_ ? image_->GetHeight() : 0; }

protected:
  // Filled by the derived class's Create, which needs members that do not exist yet while this
  // base is being constructed.
  std::unique_ptr<GrImage> image_;
};

class GrItemImageImpl final : public ImageItemBase<GrItemImage> {
public:
  // Both sides go through ScaleX, so the proportions hold even if the two scales differ, while
  // textX and textY are taken unscaled. The scaling happens once: a later Create with other tools
  // reuses these pixel sizes. The tools are used in the initialisers, so they must not be null.
  GrItemImageImpl(SizedDrawingTools *tools, int32_t bitmapId, int32_t w, int32_t h, const char *caption,
                  int32_t textX, int32_t textY, int32_t id, GrItemParent *parent, GrColor color, bool transparent,
                  bool resizable, int32_t kind)
      : caption_(CaptionText(caption)), bitmapId_(bitmapId), textX_(textX), textY_(textY), width_(tools->ScaleX(w)),
        height_(tools->ScaleX(h)), transparent_(transparent), resizable_(resizable), kind_(kind), color_(color),
        id_(id), parent_(parent) {
    Create(tools);
  }

  int32_t GetKind() const override { return kind_; }
  void Create(SizedDrawingTools *tools) override {
    if (tools)
      image_.reset(CreateGrImage(bitmapId_, width_, height_, caption_.c_str(), textX_, textY_, tools, color_,
                                 transparent_, resizable_));
  }

private:
  std::string caption_;
  int32_t bitmapId_;
  int32_t textX_;
  int32_t textY_;
  int32_t width_;
  int32_t height_;
  bool transparent_;
  bool resizable_;
  int32_t kind_;
  GrColor color_;
  [[maybe_unused]] int32_t id_;
  [[maybe_unused]] GrItemParent *parent_;
};

class GrItemImageFileImpl final : public ImageItemBase<GrItemImageFile> {
public:
  GrItemImageFileImpl(SizedDrawingTools *tools, Blob *bytes, int32_t w, int32_t h, int32_t id, GrItemParent *parent,
                      bool keepAspect, bool locked)
      : bytes_(bytes), keepAspect_(keepAspect), locked_(locked), width_(w), height_(h), id_(id), parent_(parent) {
    Create(tools);
  }

  int32_t GetKind() const override { return kGrKindImageFile; }
  // Decodes the blob again for each new set of tools and drops any size reached by dragging. Null
  // tools leave the present image in place.
  void Create(SizedDrawingTools *tools) override {
    if (tools)
      image_.reset(CreateGrImageFile(bytes_, width_, height_, 0, 0, tools, keepAspect_, locked_));
  }

private:
  // Not owned, and read at each Create, so the blob must live as long as Create may be called.
  Blob *bytes_;
  bool keepAspect_;
  bool locked_;
  int32_t width_;
  int32_t height_;
  [[maybe_unused]] int32_t id_;
  [[maybe_unused]] GrItemParent *parent_;
};

} // namespace

// The caller owns the result, which is null when there are no tools. The other factories below
// follow the same rule.
GrGroupBox *CreateGrGroupBox(int32_t width, int32_t height, const char *caption, SizedDrawingTools *tools) {
  StartGdiplus();
  return tools ? new GrGroupBoxImpl(width, height, caption, tools) : nullptr;
}

GrImage *CreateGrImage(int32_t bitmapId, int32_t width, int32_t height, const char *caption, int32_t textX,
                       int32_t textY, SizedDrawingTools *tools, GrColor color, bool transparent, bool resizable) {
  StartGdiplus();
  return tools ? new GrImageImpl(bitmapId, width, height, caption, textX, textY, tools, color, transparent, resizable)
               : nullptr;
}

// The two unnamed numbers are ignored; the page item passes zeros for them.
GrImage *CreateGrImageFile(Blob *bytes, int32_t width, int32_t height, int32_t, int32_t, SizedDrawingTools *tools,
                           bool keepAspect, bool locked) {
  StartGdiplus();
  return tools ? new GrImageFileImpl(bytes, width, height, tools, keepAspect, locked) : nullptr;
}

GrItemGroupBox *CreateGrItemGroupBox(SizedDrawingTools *tools, int32_t width, int32_t height, const char *caption,
                                     int32_t id, GrItemParent *parent) {
  StartGdiplus();
  return tools ? new GrItemGroupBoxImpl(tools, width, height, caption, id, parent) : nullptr;
}

GrItemImage *CreateGrItemImage(SizedDrawingTools *tools, int32_t bitmapId, int32_t width, int32_t height,
                               const char *caption, int32_t textX, int32_t textY, int32_t id, GrItemParent *parent,
                               GrColor color, bool transparent, bool resizable, int32_t kind) {
  StartGdiplus();
  // The test has to come before the construction, because the constructor's initialisers already
  // scale with the tools.
  return tools ? new GrItemImageImpl(tools, bitmapId, width, height, caption, textX, textY, id, parent, color,
                                     transparent, resizable, kind)
               : nullptr;
}

GrItemImageFile *CreateGrItemImageFile(SizedDrawingTools *tools, Blob *bytes, int32_t width, int32_t height, int32_t,
                                       int32_t, int32_t id, GrItemParent *parent, bool keepAspect, bool locked) {
  StartGdiplus();
  return tools ? new GrItemImageFileImpl(tools, bytes, width, height, id, parent, keepAspect, locked) : nullptr;
}
