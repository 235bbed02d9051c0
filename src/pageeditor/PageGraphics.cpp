/*
 * Turns each request for a page graphic into one call of the viewer graphics library's matching
 * create function, filling in the arguments the editor does not choose with zeros. The adapter
 * holds no state, so one object serves all callers.
 */
#include "pageeditor/PageGraphics.h"

#include "graphics/GrImageItems.h"
#include "graphics/GrPageItems.h"

namespace {

class ViewerPageGraphicsImpl : public PageGraphics {
public:
  GrItem *Image(SizedDrawingTools *tools, int32_t bitmapId, int32_t width, int32_t height, const char *caption,
                int32_t textX, int32_t textY, GrItemParent *parent, GrColor color, bool transparent, bool grip,
                int32_t kind) override {
    return CreateGrItemImage(tools, bitmapId, width, height, caption, textX, textY, 0, parent, color, transparent,
                             grip, kind);
  }
  GrItem *Text(SizedDrawingTools *tools, const char *face, GrColor color, const char *text, int32_t size, bool bold,
               bool hasText) override {
    return CreateGrItemText(tools, face, color, text, size, bold, hasText, 0, 0);
  }
  GrItem *Link(SizedDrawingTools *tools, const char *caption, int32_t width, GrItemParent *parent) override {
    return CreateGrItemLink(tools, caption, width, 0, parent);
  }
  // The bytes pointer is passed straight on, so the caller must keep the blob alive as long as the
  // graphic.
  GrItem *ImageFile(SizedDrawingTools *tools, Blob *bytes, int32_t width, int32_t height, bool keepAspect, bool locked,
                    GrItemParent *parent) override {
    return CreateGrItemImageFile(tools, bytes, width, height, 0, 0, 0, parent, keepAspect, locked);
  }
  GrItem *GroupBox(SizedDrawingTools *tools, int32_t width, int32_t height, const char *title,
                   GrItemParent *parent) override {
    return CreateGrItemGroupBox(tools, width, height, title, 0, parent);
  }
};

} // namespace

PageGraphics &ViewerPageGraphics() {
  // Built on the first call, once even if threads race, and kept until the process ends, so
  // callers may hold on to the reference.
  static ViewerPageGraphicsImpl graphics;
  return graphics;
}
