// The trend graph's buttons and its CSV export. A button primitive renders
// its four looks (normal, hover, active, active and hover) once into a strip
// with a mask, painted by one of five painters: a text, a magnifier, a hi/lo
// band, a play/stop circle and a disk with "csv". The layout places the ten
// buttons in the item; the export writes the trend's points for its window
// into the per-user "HIST_EXPORTS" folder.
#pragma once

#include "graphics/GrTrendDrawing.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

/// States of a button: row k of its strip.
enum GrBtnState : int32_t { kBtnNormal = 0, kBtnHover = 1, kBtnActive = 2, kBtnActiveHover = 3 };

class GrBtn : public GrObject {
public:
  /// Copies the state's row where its mask is white.
  virtual void Draw(DrawContext *dc, int32_t x, int32_t y, int32_t state) = 0;
  int32_t GetWidth() const { return width; }
  int32_t GetHeight() const { return height; }
  /// The strip's mask (width × 4 height): white where the button is opaque.
  virtual const DrawBitmap *Mask() const = 0;
};

/// Paints the four states of a button: each shape in colour into the strip
/// and in white into the mask, in the row whose top is given.
class GrBtnDraw {
public:
  virtual ~GrBtnDraw() = default;
  virtual void PaintState0(int32_t top, DrawContext &strip, DrawContext &mask) = 0;
  virtual void PaintState1(int32_t top, DrawContext &strip, DrawContext &mask) = 0;
  virtual void PaintState2(int32_t top, DrawContext &strip, DrawContext &mask) = 0;
  virtual void PaintState3(int32_t top, DrawContext &strip, DrawContext &mask) = 0;
};

/// A new button the caller owns, painted once by the painter (used only
/// during the call). Sizes below 1 or above 4096 make a button that draws
/// nothing.
GrBtn *CreateGrBtn(int32_t width, int32_t height, GrBtnDraw *painter, DrawContext *reference);

/// The painters, owned by the caller; the drawing tools stay the caller's.
/// Texts are cut to 255 characters.
GrBtnDraw *CreateTextButton(int32_t width, int32_t height, const char *text, const char *activeText,
                            HistDrawingTools *drawing);
GrBtnDraw *CreateMagButton(int32_t width, int32_t height, bool minusOnly, HistDrawingTools *drawing);
GrBtnDraw *CreateHiLoButton(int32_t width, int32_t height, HistDrawingTools *drawing);
GrBtnDraw *CreatePlayButton(int32_t width, int32_t height, HistDrawingTools *drawing);
GrBtnDraw *CreateSaveCSVButton(int32_t width, int32_t height, HistDrawingTools *drawing);

/// The ten buttons by index: 0 zoom out, 1 zoom in, 2 live, 3 to 7 the span
/// presets "1Hr", "1Day", "1Week", "1Mon", "1Yr", 8 hi/lo, 9 CSV export.
enum TrendButtonIndex : int32_t {
  kTrendZoomOut = 0,
  kTrendZoomIn = 1,
  kTrendLive = 2,
  kTrendPresetFirst = 3,
  kTrendHiLo = 8,
  kTrendExport = 9,
  kTrendButtons = 10,
};
/// The preset of a button 3 to 7: its label and the seconds it sets.
struct TrendPreset {
  const char *label;
  int32_t seconds;
};
TrendPreset TrendPresetOf(int32_t index);
/// Where the buttons lie in an item of height itemHeight whose plot ends at
/// plotRight and plotBottom, as rectangles (right and bottom outside).
std::array<GrRect, kTrendButtons> TrendButtonLayout(const SizedDrawingTools &tools, int32_t itemHeight,
                                                    int32_t plotRight, int32_t plotBottom);

/// Writes the parameters' points for the window into "HIST_EXPORTS" of the
/// per-user data folder, named by MakeHistCsvFileName: the preamble (count,
/// "FROM:" and "  TO:" times in the configured zone, an empty line) and the
/// history table of the parameters sorted by name in byte order; no
/// parameters give an empty file. The file replaces one of the same name
/// only when whole. path gets the file's path; false with error set when it
/// could not be written.
bool ExportTrendCsv(const HistTimeWindow &window, const std::vector<HistqnParm *> &parameters, std::string *path,
                    std::string *error);
