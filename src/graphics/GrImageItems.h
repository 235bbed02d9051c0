// The static pictures of a viewer page: a captioned group box, an image of a
// bitmap of the program's resources with a caption over it, and a picture
// read from image bytes stored in the project. Each drawing object keeps a
// ready-made picture at the current zoom and copies it when drawn; when
// selected it shows a frame and, where it can be resized, a grip at its lower
// right whose drag sets its size. The page items over them hold no value and
// send their owner nothing.
#pragma once

#include "base/Blob.h"
#include "graphics/GrItem.h"
#include "graphics/SizedDrawingTools.h"

#include <cstdint>

class GrGroupBox : public GrObject {
public:
  /// The box and, when selected, its frame (the tools' red pen when
  /// highlight, palette 9 otherwise) and grip. The reserved words are not
  /// used.
  virtual void Draw(DrawContext *dc, int32_t x, int32_t y, int32_t reserved, const char *reservedText,
                    bool highlight, bool selected) = 0;
  /// Whether the point (relative to the top-left corner) is on the grip.
  virtual bool HitGrip(int32_t x, int32_t y) const = 0;
  /// Builds the box again at that size (at least ten grip units each way).
  virtual void SetSize(int32_t width, int32_t height) = 0;

  int32_t GetWidth() const { return width; }
  int32_t GetHeight() const { return height; }
};

class GrImage : public GrObject {
public:
  /// The picture and, when selected, its frame and grip.
  virtual void Draw(DrawContext *dc, int32_t x, int32_t y, bool highlight, bool selected) = 0;
  /// Renders the picture again at that size; nothing by default.
  virtual void SetSize(int32_t, int32_t) {}
  /// Whether the point is on the grip; false by default.
  virtual bool HitGrip(int32_t, int32_t) const { return false; }

  int32_t GetWidth() const { return width; }
  int32_t GetHeight() const { return height; }
};

/// A new group box the caller owns: a white box of the size (at least ten
/// grip units each way) with the caption (cut to 255 characters) at its top
/// left in bold "Times New Roman", black.
GrGroupBox *CreateGrGroupBox(int32_t width, int32_t height, const char *caption, SizedDrawingTools *tools);
/// A new image the caller owns: the BITMAP resource bitmapId stretched to
/// width × height (device pixels), with the caption (lines split at CR and
/// LF) at (textX, textY) in "Arial Black" of the colour. transparent: the
/// pure green pixels of the bitmap let the target show through (the bitmap
/// is then stretched nearest-pixel so the key stays exact; an opaque one is
/// smoothed). resizable: a grip when selected.
GrImage *CreateGrImage(int32_t bitmapId, int32_t width, int32_t height, const char *caption, int32_t textX,
                       int32_t textY, SizedDrawingTools *tools, GrColor color, bool transparent, bool resizable);
/// A new picture the caller owns, read from the bytes (not owned; only read
/// here) and stretched to width × height, its pure black pixels letting the
/// target show through. Bytes of 10 or fewer, or that hold no picture the
/// reader knows of at most kImageBytesPixelLimit pixels, draw only the frame
/// and grip. keepAspect: a new size keeps the height to width ratio of the
/// construction. locked: the same ratio, and no grip. The two words are not
/// used.
GrImage *CreateGrImageFile(Blob *bytes, int32_t width, int32_t height, int32_t, int32_t, SizedDrawingTools *tools,
                           bool keepAspect, bool locked);

/// The group-box page item (kind 14).
class GrItemGroupBox : public GrItem {
public:
  /// Builds the box again with the caption at the size of the construction.
  virtual void SetCaption(SizedDrawingTools *tools, const char *caption) = 0;
};

/// The image page items: of a bitmap (the kind its creator gave it) and of
/// image bytes (kind 6).
class GrItemImage : public GrItem {};
class GrItemImageFile : public GrItem {};

/// A new group-box item the caller owns; width and height in device pixels.
GrItemGroupBox *CreateGrItemGroupBox(SizedDrawingTools *tools, int32_t width, int32_t height, const char *caption,
                                     int32_t id, GrItemParent *parent);
/// A new image item the caller owns; width and height in logical units,
/// turned into device pixels with these tools once; textX and textY in
/// device pixels.
GrItemImage *CreateGrItemImage(SizedDrawingTools *tools, int32_t bitmapId, int32_t width, int32_t height,
                               const char *caption, int32_t textX, int32_t textY, int32_t id, GrItemParent *parent,
                               GrColor color, bool transparent, bool resizable, int32_t kind);
/// A new image-bytes item the caller owns; width and height in device
/// pixels; the bytes stay the caller's and must outlive the item.
GrItemImageFile *CreateGrItemImageFile(SizedDrawingTools *tools, Blob *bytes, int32_t width, int32_t height, int32_t,
                                       int32_t, int32_t id, GrItemParent *parent, bool keepAspect, bool locked);
