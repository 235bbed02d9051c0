// The device templates behind the hardware picture: how each device model
// looks (a shell painter for the housing, a display painter for the display
// window or name plate) and the constant table of its terminal strips with,
// for every terminal, what it may be wired as. Templates hold no state of
// the device; they are made for one picture size and replaced when it
// changes.
//
// Template units: 100000 of them are the picture's shorter side, turned
// into pixels by the drawing tools' ScaleX.
#pragma once

#include "graphics/GrObject.h"

#include <cstdint>

class DeviceDef;
class SizedDrawingTools;

// ---- painters of a model's look ----

/// The housing of a model.
class TmplShell {
public:
  virtual ~TmplShell() = default;
  virtual void Draw(DrawContext *dc) = 0;
};

/// The display area of a model, with the model's short name.
class TmplDisplay {
public:
  virtual ~TmplDisplay() = default;
  virtual void Draw(DrawContext *dc) = 0;
  /// The area the picture treats as the clickable display (empty: none).
  virtual GrRect Rect() const = 0;
};

// The creating functions, one a look; the caller owns what they return.
TmplShell *CreateTmplShell_Rerov5(SizedDrawingTools *tools);
TmplShell *CreateTmplShell_CORLA(SizedDrawingTools *tools);
TmplShell *CreateTmplShell_MX9(SizedDrawingTools *tools);
TmplShell *CreateTmplShell_R4(SizedDrawingTools *tools);
TmplShell *CreateTmplShell_RAVEL6(SizedDrawingTools *tools);
TmplShell *CreateTmplShell_RAVEL6D(SizedDrawingTools *tools);
TmplShell *CreateTmplShell_Dunmore(SizedDrawingTools *tools);
TmplShell *CreateTmplShell_ESP32_SABER(SizedDrawingTools *tools);
TmplShell *CreateTmplShell_Harrow(SizedDrawingTools *tools);
TmplShell *CreateTmplShell_Hamlin(SizedDrawingTools *tools);
TmplShell *CreateTmplShell_HarrowE(SizedDrawingTools *tools);
TmplShell *CreateTmplShell_MARLO6(SizedDrawingTools *tools);
TmplShell *CreateTmplShell_ZOZUV6(SizedDrawingTools *tools);

TmplDisplay *CreateTmplDisplay_Rerov5ABCD(DeviceDef *device, SizedDrawingTools *tools);
TmplDisplay *CreateTmplDisplay_Rerov5E(DeviceDef *device, SizedDrawingTools *tools);
TmplDisplay *CreateTmplDisplay_Quern6(DeviceDef *device, SizedDrawingTools *tools);
TmplDisplay *CreateTmplDisplay_R4(DeviceDef *device, SizedDrawingTools *tools);
TmplDisplay *CreateTmplDisplay_RAVEL6(DeviceDef *device, SizedDrawingTools *tools);
TmplDisplay *CreateTmplDisplay_Dunmore(DeviceDef *device, SizedDrawingTools *tools);
TmplDisplay *CreateTmplDisplay_RAVEL6D(DeviceDef *device, SizedDrawingTools *tools);
TmplDisplay *CreateTmplDisplay_ESP32_SABER(DeviceDef *device, SizedDrawingTools *tools);
TmplDisplay *CreateTmplDisplay_Harrow(DeviceDef *device, SizedDrawingTools *tools);
TmplDisplay *CreateTmplDisplay_Hamlin(DeviceDef *device, SizedDrawingTools *tools);
TmplDisplay *CreateTmplDisplay_HarrowE(DeviceDef *device, SizedDrawingTools *tools);
TmplDisplay *CreateTmplDisplay_CORLA(DeviceDef *device, SizedDrawingTools *tools);
TmplDisplay *CreateTmplDisplay_MX9(DeviceDef *device, SizedDrawingTools *tools);
TmplDisplay *CreateTmplDisplayBlank();

/// The short name a display shows for the model: the OEM short name cut to
/// 19 characters ("" for a model without one).
const char *TmplShortName(int32_t model);

// ---- terminal tables ----

/// Terminal kind codes (TerminalKinds' rows).
enum TerminalKindCode : int32_t {
  kTkNone = 0,
  kTkAI = 1,
  kTkAO = 2,
  kTkDI = 3,
  kTkDO = 4,
  kTkAI10V = 5,
  kTkVCC = 6,
  kTkGND = 7,
  kTk24V = 8,
  kTkVREF = 9,
  kTkRS485P = 10,
  kTkRS485M = 11,
  kTkKCOM = 12,
  kTkRSV = 13,
  kTkNC = 14,
  kTkPlus = 15,
  kTkEarth = 16,
  kTkNeutral = 17,
  kTk220V = 18,
  kTkKCOM2 = 19,
  kTkRS485G = 20,
  kTkCI = 21,
  kTkFI = 22,
};
inline constexpr int32_t kTerminalKindCount = 23;

/// Arrow directions of a kind.
enum TerminalDirection : int32_t { kTdNone = 0, kTdInput = 1, kTdOutput = 2 };

struct TerminalKind {
  const char *label;  ///< the text on the terminal's arrow
  int32_t direction;  ///< TerminalDirection
  int32_t arrowKind;  ///< the GrArrow kind
  int32_t blockType;  ///< the block the kind stands for; 0: none
};
extern const TerminalKind TerminalKinds[kTerminalKindCount];

/// What a terminal may be wired as; the first code is its default, a list
/// of one code a fixed terminal.
struct TmplKindList {
  int32_t count;
  const int32_t *codes;
};

struct TmplTerminal {
  char label[8];              ///< drawn in the terminal's cell; may be empty
  int32_t index;              ///< the channel of the block bound to it
  int32_t sw;                 ///< 1: the terminal has an override switch box
  const TmplKindList *kinds;
};

/// Sides of a strip: where its terminals' arrows are drawn.
enum TmplSide : int32_t { kStripAbove = 0, kStripBelow = 1, kStripLeft = 2, kStripRight = 3 };

struct TmplStrip {
  int32_t side;       ///< TmplSide: 0 and 1 are rows, 2 and 3 columns
  int32_t headOnly;   ///< 1: the arrows are heads without shaft
  int32_t x;          ///< the reference point, template units
  int32_t y;
  int32_t count;
  const TmplTerminal *terminals;
};

struct TmplTerminalTable {
  int32_t count;
  const TmplStrip *strips;
};

/// The limits the control's state arrays keep.
inline constexpr int32_t kMaxTmplStrips = 12;
inline constexpr int32_t kMaxStripTerminals = 64;
inline constexpr int32_t kTerminalTableCount = 22;

/// Table 1 to 22; null for any other number.
const TmplTerminalTable *TerminalTable(int32_t number);
/// The table number a model shows (0: none), with or without the RAVEL6
/// switch boxes.
int32_t TerminalTableNumber(int32_t model, bool ravel6Switches);
/// Whether the table keeps the limits: at most 12 strips of at most 64
/// terminals, kinds 0 to 22, a changeable terminal's index shared with no
/// other terminal, and fixed terminals of kinds without a block.
bool TerminalTableKeepsLimits(const TmplTerminalTable &table);

// ---- the template ----

class DevTmpl {
public:
  virtual ~DevTmpl() = default;
  /// The shell, then the display.
  virtual void Draw(DrawContext *dc) = 0;
  virtual GrRect DisplayRect() = 0;
  /// The model's table: constant data, never owned by the caller.
  virtual const TmplTerminalTable &Terminals() = 0;
};

/// The template of the device's model for the picture the tools describe;
/// the caller owns it. No device, or a model without a picture, gives the
/// blank template (draws nothing, no display, no strips). The RAVEL6 tables
/// follow RAVEL6_Switches as it is at the call.
DevTmpl *NewDevTmpl(DeviceDef *device, SizedDrawingTools *tools);

/// Aspect and terminal cell size of a model's picture.
struct TmplGeometryRow {
  int32_t aspectWidth;
  int32_t aspectHeight;
  int32_t cellUnits;
};
/// The row of the model; models outside 0 to 31 get that of the plain
/// models (4, 5, 6400).
TmplGeometryRow TmplGeometryOf(int32_t model);
