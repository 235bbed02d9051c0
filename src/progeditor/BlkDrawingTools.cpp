/*
 * Draws one program block in layers: the painters fetched for the drawing tools' scale paint the
 * face and then the label, and a selected block gets an outline on top. The outline and the flat
 * pick fill both take their rectangle from Area, so the two cover the same part of the block. Cell
 * sizes and channel numbers are plain functions that need no tools.
 */
#include "progeditor/BlkDrawingTools.h"

#include "blocks/FncBlkDef.h"
#include "graphics/GlobalGraphics.h"
#include "graphics/SizedDrawingTools.h"
#include "progeditor/GrBlkTools.h"

namespace {

class BlkToolsImpl final : public BlkDrawingTools {
public:
  explicit BlkToolsImpl(const SizedDrawingTools &tools) : tools_(tools), painters_(GetGrBlkTools(tools)) {}

  void DrawBlock(DrawContext *hdc, int32_t x, int32_t y, int32_t type, const char *name, int32_t number,
                 uint8_t selected, int32_t mark) const override {
    if (!hdc)
      return;
    painters_->DrawFace(hdc, x, y, type, mark);
    // With -1 the label call has no channel to show, yet it still draws the name.
    if (mark == 3 || mark == 4)
      number = -1;
    painters_->DrawLabel(hdc, x, y, type, name, number);
    if (!selected)
      return;
    const QRect area = Area(x, y, type);
    hdc->selectobject(tools_.GetRedPen());
    hdc->selectobject(StockBrush(kNullStock));
    // The right and bottom edges of a rectangle are exclusive: an area at 20 of width 40 gives 18
    // to 62, and the last column drawn is 61.
    hdc->rectangle(area.left() - 2, area.top() - 2, area.left() + area.width() + 2, area.top() + area.height() + 2);
  }

  void FillBlockArea(DrawContext *hdc, int32_t x, int32_t y, int32_t type, DrawBrush *brush) const override {
    if (!hdc || !brush)
      return;
    const QRect area = Area(x, y, type);
    DrawPen *pen = hdc->selectobject(GetGlobalGraphics()->GetNullPen());
    DrawBrush *before = hdc->selectobject(brush);
    // Without a pen a rectangle stops a pixel short on the right and
    // bottom: one pixel more each way covers the area exactly.
    hdc->rectangle(area.left(), area.top(), area.left() + area.width() + 1, area.top() + area.height() + 1);
    hdc->selectobject(before);
    hdc->selectobject(pen);
  }

  int32_t Width(int32_t type) const override { return painters_->BlockWidth(type); }
  int32_t Height(int32_t type) const override { return painters_->BlockHeight(type); }

private:
  /// The face without the separator strip of the I/O types.
  QRect Area(int32_t x, int32_t y, int32_t type) const {
    int32_t h = Height(type);
    if (BlkTypeFlagsOf(type) & kBlkPhysicalMask)
      h -= Height(kFaceOutputSeparator);
    return QRect(x, y, Width(type), h);
  }

  const SizedDrawingTools &tools_;
  RefHolder<GrBlkTools> painters_;
};

} // namespace

std::unique_ptr<BlkDrawingTools> CreateBlkDrawingTools(const SizedDrawingTools &tools) {
  return std::make_unique<BlkToolsImpl>(tools);
}

int32_t BlockCellSize(int32_t type) { return (BlkTypeFlagsOf(type) & kBlkPhysicalMask) ? 4800 : 6400; }

// Channel 2 becomes 1000014 for code 19 and 100013 for code 20; an unlisted code leaves it at 2.
int32_t IoBlockNumber(int32_t channel, int32_t modelCode) {
  switch (modelCode) {
  case 19:
    return channel + 1000012;
  case 20:
  case 22:
  case 24:
  case 25:
  case 28:
  case 29:
    return channel + 100011;
  default:
    return channel;
  }
}
