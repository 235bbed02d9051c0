// SizedRes: the two conventions the drawing objects share. A class whose
// geometry depends only on the scale keeps one resource set per scale in a
// process-wide slot (objects made with tools of that scale share it; tools
// of another scale build a new one while older objects keep theirs). And a
// masked image: a picture rendered once over a key colour, with a mask
// built from it once, copied so that the key colour is transparent.
#pragma once

#include "base/RefHolder.h"
#include "graphics/SizedDrawingTools.h"

#include <cstdint>
#include <functional>

/// The slot of one class's resource set T, which holds its public field
/// `scale`, the scale it was built for.
template <typename T> class SizedResSlot {
public:
  /// The held set when its scale is the tools' scale; otherwise a new one
  /// from build(tools), which the slot then holds instead (the previous one
  /// lives on while objects hold it).
  template <typename Build> RefHolder<T> GetSizedRes(const SizedDrawingTools &tools, Build build) {
    if (!slot_ || slot_->scale != tools.GetScale())
      slot_ = RefHolder<T>(build(tools));
    return slot_;
  }
  /// Lets go of the held set.
  void Release() { slot_.reset(); }

private:
  RefHolder<T> slot_;
};

/// A picture of width × height rendered once over a key colour, and its
/// mask (black where the picture has the key colour), built once with it.
class GrMaskedImage {
public:
  /// Renders: the bitmap is filled with key, then render draws on it.
  GrMaskedImage(int32_t width, int32_t height, ColorRef key, const std::function<void(DrawContext &)> &render);
  /// Copies the picture to (x, y) of target, leaving the target as it was
  /// where the picture has the key colour.
  void Draw(DrawContext *target, int32_t x, int32_t y) const;
  int32_t GetWidth() const { return width_; }
  int32_t GetHeight() const { return height_; }
  /// The context over the picture.
  DrawContext *GetImageDC() const { return imageDC_.Get(); }
  const DrawBitmap *GetMask() const { return mask_.Get(); }

private:
  int32_t width_;
  int32_t height_;
  GdiHandle<DrawBitmap> image_;
  DCHandle imageDC_;
  GdiHandle<DrawBitmap> mask_;
};
