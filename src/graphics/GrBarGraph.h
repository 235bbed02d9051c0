// GrBarGraph, GrQNBarGraph and GrQNSmallBarGraph: one analog value as a
// panel with a bar. GrBarGraph is the bar graph of viewer pages (its name in
// a title strip, a scale with the range's ends and the units); GrQNBarGraph
// the large live-value monitor of the program editor, with a close cross and
// a collapse box in its title strip; GrQNSmallBarGraph the same monitor
// collapsed to a one-line value box with a close cross and an expand box.
// Each paints its whole panel once into a picture over the key colour; a
// drawing copies that through its mask and adds the value text and the bar.
#pragma once

#include "graphics/GrItem.h"
#include "graphics/SizedDrawingTools.h"

#include <cstdint>
#include <string_view>

class GrBarGraph : public GrObject {
public:
  /// Clears the rounded panel at (x, y) with the brush.
  void Erase(DrawContext *dc, int32_t x, int32_t y, DrawBrush *brush) override = 0;
  /// The panel, text (the formatted value) centred under the bar's scale,
  /// and the bar filled from the bottom by fraction of its height (taken
  /// into 0..1; no bar for a NaN); then the highlight and selection frames.
  virtual void Draw(DrawContext *dc, int32_t x, int32_t y, float fraction, const char *text, bool highlight,
                    bool selected) = 0;
  /// Whether the point (relative to the top-left corner) is on the bar or
  /// its scale.
  virtual bool HitBar(int32_t x, int32_t y) const = 0;
  /// The fraction of the bar at height y: 0 at its bottom edge and below, 1
  /// at its top edge and above.
  virtual float PosToFraction(int32_t x, int32_t y) const = 0;
  /// Whether the point is on the title strip.
  virtual bool HitTitle(int32_t x, int32_t y) const = 0;
  /// Whether a value text fits across the panel inside its side bands.
  virtual bool FitsValue(std::string_view text) const = 0;

  int32_t GetWidth() const { return width; }
  int32_t GetHeight() const { return height; }
  /// The resources shared by the panels of this class made at one scale.
  virtual const void *SharedResources() const = 0;
};

class GrQNBarGraph : public GrObject {
public:
  void Erase(DrawContext *dc, int32_t x, int32_t y, DrawBrush *brush) override = 0;
  virtual void Draw(DrawContext *dc, int32_t x, int32_t y, float fraction, const char *text, bool highlight,
                    bool selected) = 0;
  virtual bool HitBar(int32_t x, int32_t y) const = 0;
  virtual float PosToFraction(int32_t x, int32_t y) const = 0;
  /// Whether the point is on the collapse box, or on the close cross.
  virtual bool HitCollapse(int32_t x, int32_t y) const = 0;
  virtual bool HitCross(int32_t x, int32_t y) const = 0;
  /// Whether a value text fits across the panel inside its side bands.
  virtual bool FitsValue(std::string_view text) const = 0;

  int32_t GetWidth() const { return width; }
  int32_t GetHeight() const { return height; }
  virtual const void *SharedResources() const = 0;
};

class GrQNSmallBarGraph : public GrObject {
public:
  void Erase(DrawContext *dc, int32_t x, int32_t y, DrawBrush *brush) override = 0;
  /// The panel and "text units" in its value box; fraction is not used.
  virtual void Draw(DrawContext *dc, int32_t x, int32_t y, float fraction, const char *text, bool highlight,
                    bool selected) = 0;
  /// Whether the point is on the expand box, or on the close cross.
  virtual bool HitExpand(int32_t x, int32_t y) const = 0;
  virtual bool HitCross(int32_t x, int32_t y) const = 0;
  /// Whether a value text fits the value box, from where it starts to the
  /// box's inner edge (the units that follow it need not).
  virtual bool FitsValue(std::string_view text) const = 0;

  int32_t GetWidth() const { return width; }
  int32_t GetHeight() const { return height; }
  virtual const void *SharedResources() const = 0;
};

/// New panels the caller owns. The texts (the item's name, the format's
/// units and the texts of its range ends) are cut to 19 characters.
GrBarGraph *CreateGrBarGraph(const char *name, const char *units, const char *minText, const char *maxText,
                             SizedDrawingTools *tools);
GrQNBarGraph *CreateGrQNBarGraph(const char *units, const char *minText, const char *maxText,
                                 SizedDrawingTools *tools);
GrQNSmallBarGraph *CreateGrQNSmallBarGraph(const char *units, SizedDrawingTools *tools);

/// Whether a range end's text fits beside the scale, up to the panel's side
/// band, of a bar graph or a large monitor made with these tools.
bool FitsBarGraphRange(SizedDrawingTools *tools, std::string_view text);
bool FitsQNBarGraphRange(SizedDrawingTools *tools, std::string_view text);
