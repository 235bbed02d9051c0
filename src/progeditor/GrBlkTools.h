// GrBlkTools: the block painters of one drawing scale. Every face of that
// scale is drawn once into one tall off-screen picture, the face strip, one
// square cell per face; drawing a block is then one copy, an optional
// marker and its texts. A process-wide one-entry cache hands the same set
// to every caller asking with the same scale. GUI thread only.
#pragma once

#include "base/RefHolder.h"

#include <cstdint>
#include <string>

class DrawContext;
class SizedDrawingTools;

/// Painter-only face codes besides the block types 1..41.
enum GrBlkFaceCode : int32_t {
  kFaceConcave = 42, ///< the sunken frame the I/O faces take their corners from
  kFaceInputSeparator = 47,
  kFaceOutputSeparator = 48,
  kFaceAnalog = 49,  ///< plain blue tile
  kFaceDigital = 50, ///< plain red tile
};
inline constexpr int32_t kGrBlkFaceCount = 51;

class GrBlkTools {
public:
  virtual ~GrBlkTools() = default;
  /// Width and height of the face of the type (0..50) in pixels; 0 outside.
  virtual int32_t BlockWidth(int32_t type) const = 0;
  virtual int32_t CellWidth() const = 0;
  virtual int32_t BlockHeight(int32_t type) const = 0;
  virtual int32_t CellHeight() const = 0;
  /// Copies the face to (x, y) of hdc and draws the marker: 0 none, 1 the
  /// upper right (register) part, 2 the upper left (note) part, 3 the
  /// lower right (auto/manual) corner, 4 that corner of a block in manual
  /// operation, orange.
  virtual void DrawFace(DrawContext *hdc, int32_t x, int32_t y, int32_t type, int32_t marker) const = 0;
  /// The name (not drawn when empty or made only of separators) and, for
  /// the I/O types, the label of the channel (none when negative).
  virtual void DrawLabel(DrawContext *hdc, int32_t x, int32_t y, int32_t type, const char *name,
                         int32_t channel) const = 0;
};

/// The painter set for the tools' scale: the cached one when it was built
/// for that scale, else a new one that replaces it in the cache (holders of
/// the old one keep it).
RefHolder<GrBlkTools> GetGrBlkTools(const SizedDrawingTools &tools);

/// The text an I/O face shows for a channel number: the number, or an
/// entry of the terminal tables; empty when there is none.
std::string BlkChannelLabel(int32_t channel);

/// The painters' own type flags (0..41; all clear for other codes).
bool IsPainterIOType(int32_t type);
bool IsPainterDigitalType(int32_t type);
