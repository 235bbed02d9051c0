// GrItem: the page-item interface. A page item is the interactive picture of
// one element of a viewer page, of the page being edited, or of a live-value
// monitor on the program canvas; it owns one drawing object built with the
// canvas's drawing tools, draws and erases it where its owner says, and turns
// mouse, timer and key input into value changes and events to its owner.
// Items that show one value of a point derive from GrPointItem. GrItemFmt
// turns a value into its display text, into a 0..1 fraction of the value
// range for bars, and back.
#pragma once

#include "blocks/ValueFormat.h"
#include "graphics/GrObject.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class SizedDrawingTools;

/// The blank value: no value known yet. Values at or below kGrBlankLimit
/// format as the empty text.
inline constexpr float kGrBlankValue = -1e37f;
inline constexpr float kGrBlankLimit = -1e36f;

/// A typed character (a code point) as an item's KeyChar takes it: the ASCII
/// characters 1..127 only. Any other gives 0, which the owner does not pass
/// on: cut to a byte it would read as another key (U+010D as Enter) or as the
/// character 0 that tells an item the keyboard has left it.
inline char ItemKeyChar(int32_t ch) { return ch > 0 && ch < 0x80 ? static_cast<char>(ch) : 0; }

/// What GrItem::GetKind answers.
enum GrItemKind : int32_t {
  kGrKindBarGraph = 1,        ///< GrItemBarGraph
  kGrKindQNBarGraph = 2,      ///< GrItemQNBarGraph, the large monitor
  kGrKindQNBarGraphSmall = 3, ///< GrItemQNBarGraphSmall, the small monitor
  kGrKindLed = 4,             ///< GrItemLed
  kGrKindLedSmall = 5,        ///< GrItemLedSmall
  kGrKindImageFile = 6,       ///< an image item built from image bytes
  kGrKindText = 7,            ///< GrItemText
  kGrKindLink = 8,            ///< GrItemLink
  kGrKindNumeric = 9,         ///< GrItemNumeric
  kGrKindTrend = 10,          ///< the trend item
  kGrKindToolTip = 11,        ///< GrItemQNToolTip
  kGrKindGroupBox = 14,       ///< GrItemGroupBox
};

/// One page item. Positions of the mouse calls are relative to the item's
/// top-left corner, in device pixels of the current tools; Draw and Erase
/// get the item's position in the target context. The defaults below are
/// what a kind that does not react to an input does.
class GrItem {
public:
  /// Releases the drawing object.
  virtual ~GrItem() = default;
  virtual int32_t GetKind() const = 0;
  /// Builds the drawing object for these tools in place of the held one;
  /// the constructor calls it once.
  virtual void Create(SizedDrawingTools *tools) = 0;
  /// highlight: the item is under the pointer; selected: the page editor's
  /// selection. Both go unchanged to the drawing object.
  virtual void Draw(DrawContext *dc, int32_t x, int32_t y, bool highlight, bool selected) = 0;
  /// Clears the drawing object's area at (x, y) with the brush.
  virtual void Erase(DrawContext *dc, int32_t x, int32_t y, DrawBrush *brush) = 0;
  /// True captures the mouse: the owner sends the following moves and the
  /// button-up to this item. flags are passed through and read by no item.
  virtual bool LButtonDown(int32_t x, int32_t y, int32_t flags);
  virtual void MouseMove(int32_t x, int32_t y);
  virtual void LButtonUp(int32_t x, int32_t y);
  /// Called on every pointer move over the item; true asks for a redraw.
  virtual bool MouseHover(int32_t x, int32_t y);
  /// The owner's timer.
  virtual void Tick();
  virtual bool IsToolTipShown() const;
  /// Keys go to the item that has the keyboard; true: consumed, redraw.
  virtual bool KeyChar(char c);
  virtual bool KeyDown(int32_t virtualKey);
  /// The pointer went to another item or off the page.
  virtual bool MouseLeave();
  virtual int32_t GetWidth() const = 0;
  virtual int32_t GetHeight() const = 0;
};

class GrItemFmt;

/// An item that shows one value of a point: its value, the number its owner
/// gave it (passed back in every event), the owner and the format (neither
/// owned: the creator keeps the format alive as long as the item).
class GrPointItem : public GrItem {
public:
  /// Stores the value; true when it differs from the previous one as a
  /// float comparison (a NaN on either side differs).
  virtual bool SetValue(float value);
  /// The value last stored by SetValue or by the user's input.
  virtual float GetValue() const;

protected:
  GrPointItem(int32_t id, GrItemParent *parent, GrItemFmt *fmt, float value)
      : value_(value), id_(id), parent_(parent), fmt_(fmt) {}
  /// Sends code to the owner, when there is one.
  void Notify(int32_t code) const;

  float value_;
  int32_t id_;
  GrItemParent *parent_;
  GrItemFmt *fmt_;
};

/// Whether a text fits where a drawing object shows it.
using GrTextFits = std::function<bool(std::string_view)>;

/// A named state of a format: a name of at most 19 characters and its value.
using GrItemFmtState = NamedState;

/// The display rules of one value: states, units, decimals and range.
class GrItemFmt {
public:
  virtual ~GrItemFmt() = default;
  /// max for a value at or above it, min at or below it, else the value of
  /// the nearest state (the first of equally near ones). Without states a
  /// value between min and max stays as it is.
  virtual float Snap(float value) const = 0;
  /// The display text into buffer (at most length - 1 characters, always
  /// terminated when length is at least 1); answers buffer. asState false:
  /// the value with the decimals, a half rounded away from zero on its
  /// shortest decimal text and no "-0" (FixedNumberText), or "" at or below
  /// the blank limit and for a NaN or an infinity.
  /// asState true: the name of the state Snap gives ("" when that is
  /// negative), or "Empty" without states.
  virtual char *Format(char *buffer, int32_t length, float value, bool asState) const = 0;
  /// The value as Format writes it (asState false) when that fits and is
  /// below 1e21, else in the first form that fits of: fewer decimals, the
  /// exponent form (4.0e9, 1.0e38), a row of '#' that no one reads as a
  /// number (FitNumberText). A value at or below the blank limit, a NaN or
  /// an infinity gives "".
  virtual std::string FormatToFit(float value, const GrTextFits &fits) const = 0;
  /// 1 at or above max, 0 at or below min, else where the value lies in the
  /// range.
  virtual float ValueToFraction(float value) const = 0;
  /// min at or below 0, max at or above 1, else the value that far in.
  virtual float FractionToValue(float fraction) const = 0;
  /// The value plus or minus one step of the decimals, not clamped.
  virtual float StepUp(float value) const = 0;
  virtual float StepDown(float value) const = 0;
  /// The value held within min..max.
  virtual float Clamp(float value) const = 0;
  virtual const char *GetUnits() const = 0;
  /// Format(buffer, length, min or max, false).
  virtual char *FormatMin(char *buffer, int32_t length) const = 0;
  virtual char *FormatMax(char *buffer, int32_t length) const = 0;

  virtual int32_t GetDecimals() const = 0;
  virtual float GetMin() const = 0;
  virtual float GetMax() const = 0;
  virtual bool IsDigital() const = 0;
  /// The states, ascending by value.
  virtual const std::vector<GrItemFmtState> &GetStates() const = 0;
};

/// A new format the caller owns: units (cut to 15 characters), the decimals
/// of the format index (a ValueFormat's decimals index; one outside 0..15
/// gives 0 decimals) and the range. With a states text ("value,name" lines)
/// the format has 0 decimals and the states, its range running from the
/// first state's value to the last one's.
GrItemFmt *CreateGrItemFmt(bool digital, const char *units, int32_t formatIndex, float min, float max,
                           const char *statesText);
/// The same from a block's or point's value format.
GrItemFmt *CreateGrItemFmt(bool digital, const ValueFormat &format);

/// Whether the point lies in the rectangle: left and top edges inside,
/// right and bottom outside.
constexpr bool PtInGrRect(const GrRect &r, int32_t x, int32_t y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}
