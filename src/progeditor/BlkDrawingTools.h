// BlkDrawingTools: how the program canvas and program printing draw a
// block: the painters of the tools' scale, the selection outline and the
// block's area in the pick buffer; and BlockCellSize, the logical size the
// layout keeps for a block type.
#pragma once

#include <cstdint>
#include <memory>

class DrawBrush;
class DrawContext;
class SizedDrawingTools;

class BlkDrawingTools {
public:
  virtual ~BlkDrawingTools() = default;
  /// The face, then the name and, unless mark is 3 or 4 (the auto/manual
  /// tag takes the label's corner), the channel label; when selected, the
  /// block area outlined 2 pixels outside in the tools' selection pen with
  /// the null brush, both left selected.
  virtual void DrawBlock(DrawContext *hdc, int32_t x, int32_t y, int32_t type, const char *name, int32_t number,
                         uint8_t selected, int32_t mark) const = 0;
  /// Fills exactly the block area with the brush, no outline, and puts the
  /// pen and brush selected before back.
  virtual void FillBlockArea(DrawContext *hdc, int32_t x, int32_t y, int32_t type, DrawBrush *brush) const = 0;
  /// The painters' width and height of the type's face, in pixels.
  virtual int32_t Width(int32_t type) const = 0;
  virtual int32_t Height(int32_t type) const = 0;
};

/// Tools over the painters of the drawing tools' scale; the drawing tools
/// must outlive them.
std::unique_ptr<BlkDrawingTools> CreateBlkDrawingTools(const SizedDrawingTools &tools);

/// 4800 for the types with a physical input or output, 6400 for all others.
int32_t BlockCellSize(int32_t type);

/// The number the painters get for an I/O block's channel on a device of
/// that hardware-core code: the channel moved into the range of the
/// terminal names of the models whose terminals carry names.
int32_t IoBlockNumber(int32_t channel, int32_t modelCode);
