// GrHistItem: the trend graph page item. It shows the recorded history of
// points of one device: analog curves scaled to their range, digital curves
// in lanes at the bottom, a value scale, a time scale, a row of buttons and a
// live button, pinned value labels and a read-out that follows the mouse.
// The user pans the window by dragging the plot. Its owner (the trend
// control) supplies the points' trend parameters, fetches history when the
// item reports a changed window and then asks it to refresh its data; every
// element drawn is also painted into a hit map, whose code under the mouse
// tells what the mouse is over.
#pragma once

#include "graphics/GrItem.h"
#include "graphics/SizedDrawingTools.h"
#include "history/HistParmMgr.h"
#include "pages/HistTimeWindow.h"

#include <cstdint>
#include <string>
#include <vector>

/// What the mouse is over: 0 the plot's background (or nothing), 1 a curve,
/// 2 an annotation, 3 a button.
struct TrendHoverTarget {
  int32_t kind = 0;
  int32_t index = 0;      ///< the curve (kinds 1, 2) or the button (3)
  int32_t annotation = 0; ///< kind 2
  int32_t x = 0;
  int32_t y = 0;
};

/// What the value scale shows.
struct TrendScaleInfo {
  std::string units;
  float min = 0;
  float max = 100;
  int32_t divisions = 10;
};

/// The hit-map codes: 0 nothing, curve c × 8 + 1, annotation d of curve c
/// c × 64 + (d mod 8) × 8 + 2, button b × 8 + 3.
constexpr uint32_t TrendCurveCode(int32_t c) { return static_cast<uint32_t>(c) * 8 + 1; }
constexpr uint32_t TrendAnnotationCode(int32_t c, int32_t d) {
  return static_cast<uint32_t>(c) * 64 + static_cast<uint32_t>(d % 8) * 8 + 2;
}
constexpr uint32_t TrendButtonCode(int32_t b) { return static_cast<uint32_t>(b) * 8 + 3; }
TrendHoverTarget DecodeTrendCode(uint32_t code);

class GrHistItem : public GrItem {
public:
  /// Replaces all curves (their annotations go with them): an analog or a
  /// digital curve for each parameter, in order; then a redraw request.
  virtual void SetCurves(std::vector<HistqnParm *> parameters) = 0;
  /// Fetches and renders every curve's data for the current window.
  virtual void RefreshData() = 0;
  /// Takes the window; no redraw, no fetch.
  virtual void SetTimeWindow(HistTimeWindow window) = 0;
  /// Writes the CSV export of the window; a failure is logged.
  virtual void ExportCSV() = 0;

  // What the owner and the tests read back.
  virtual const HistTimeWindow &GetTimeWindow() const = 0;
  virtual const TrendScaleInfo &GetScaleInfo() const = 0;
  virtual const TrendHoverTarget &GetHover() const = 0;
  virtual GrRect GetPlot() const = 0;
  /// The parameters in drawing order (the last on top).
  virtual std::vector<const HistqnParm *> GetCurveOrder() const = 0;
  virtual int32_t GetAnnotationCount(int32_t curve) const = 0;
  /// The label position of an annotation as last drawn (item coordinates).
  virtual QPoint GetAnnotationPosition(int32_t curve, int32_t annotation) const = 0;
  /// The hit map's code at the point (item coordinates).
  virtual uint32_t HitCode(int32_t x, int32_t y) const = 0;
  virtual bool GetShowHiLo() const = 0;
  virtual bool IsButtonActive(int32_t index) const = 0;
  /// The rectangle of a button in the item.
  virtual GrRect GetButtonRect(int32_t index) const = 0;
  /// The path of the last CSV export ("" before one).
  virtual const std::string &GetExportPath() const = 0;
};

/// A new trend item the caller owns, width × height device pixels, showing
/// a copy of the window; labelLevel: the first level of the point path
/// written above a hovered curve (4 or more: none).
GrHistItem *CreateGrHistItem(SizedDrawingTools *tools, int32_t width, int32_t height, const HistTimeWindow &window,
                             int32_t id, GrHistItemParent *parent, int32_t labelLevel);
