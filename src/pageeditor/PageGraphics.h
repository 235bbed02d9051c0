// PageGraphics: the five kinds of graphic the page editor builds its items'
// pictures from (a bitmap of the program's resources with a caption, a text,
// a link button, a picture of image bytes, a group box). The editing model
// asks for every graphic through this interface; the program's is the
// viewer graphics library, and tests give one that records the calls.
#pragma once

#include "forms/GrColor.h"

#include <cstdint>

class Blob;
class GrItem;
class GrItemParent;
class SizedDrawingTools;

class PageGraphics {
public:
  virtual ~PageGraphics() = default;
  /// The bitmap resource bitmapId at width × height (logical units, scaled
  /// by the tools), with the caption at (textX, textY) device pixels from
  /// its top-left; transparent: pure green shows through; grip: resizable.
  /// The graphic reports kind.
  virtual GrItem *Image(SizedDrawingTools *tools, int32_t bitmapId, int32_t width, int32_t height, const char *caption,
                        int32_t textX, int32_t textY, GrItemParent *parent, GrColor color, bool transparent, bool grip,
                        int32_t kind) = 0;
  /// A text in the face, colour and font size; hasText off frames it in
  /// white so that a blank text can be found.
  virtual GrItem *Text(SizedDrawingTools *tools, const char *face, GrColor color, const char *text, int32_t size,
                       bool bold, bool hasText) = 0;
  /// A link button width device pixels wide.
  virtual GrItem *Link(SizedDrawingTools *tools, const char *caption, int32_t width, GrItemParent *parent) = 0;
  /// A picture of the bytes (the caller keeps them alive as long as the
  /// graphic) at width × height device pixels.
  virtual GrItem *ImageFile(SizedDrawingTools *tools, Blob *bytes, int32_t width, int32_t height, bool keepAspect,
                            bool locked, GrItemParent *parent) = 0;
  /// A group box of width × height device pixels with its title.
  virtual GrItem *GroupBox(SizedDrawingTools *tools, int32_t width, int32_t height, const char *title,
                           GrItemParent *parent) = 0;
};

/// The graphics of the viewer graphics library (one object for the process).
PageGraphics &ViewerPageGraphics();
