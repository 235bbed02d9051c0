#include "graphics/GrObject.h"

#include "graphics/GlobalGraphics.h"

void GrObject::Erase(DrawContext *dc, int32_t x, int32_t y, DrawBrush *brush) {
  if (!dc)
    return;
  // Selected and put back by the context's own save, so pens and brushes
  // set by value come back too.
  dc->save();
  dc->selectobject(GetGlobalGraphics()->GetNullPen());
  if (brush)
    dc->selectobject(brush);
  dc->rectangle(x, y, x + width, y + height);
  dc->restore();
}
