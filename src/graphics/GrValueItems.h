// The value page items: bar graph, the two forms of the program canvas's
// analog monitor, the two LEDs and the numeric panel. Each shows one value
// of a point through its drawing object and lets the user change it: by
// dragging the bar, by typing a number (ValueEntry), with the arrow keys or
// by clicking the lamp; the owner hears of every change through
// GrItemParent::ItemEvent and reads the value on kGrEventEntered. The bar
// graph, the LED and the numeric panel ask their owner to show a tool tip
// when the pointer has rested on their title or label for over a second.
#pragma once

#include "base/FileTime.h"
#include "graphics/GrItem.h"

#include <cstdint>
#include <string>

/// Where the tool-tip delay reads the time: UtcFileTimeNow unless a test
/// puts in a clock of its own.
using GrItemClock = FILETIME (*)();
/// Sets the clock (null: UtcFileTimeNow again); answers the one set before.
GrItemClock SetGrItemClock(GrItemClock clock);

/// A number being typed: digits, one decimal point and a leading minus
/// sign, at most 20 characters, read as a number when Enter commits it.
class ValueEntry {
public:
  static constexpr int32_t kTextSize = 21;
  /// One typed character: '-' and '+' put on and take off the minus sign,
  /// digits and the first '.' are added while fewer than 19 characters are
  /// held, Esc and Backspace clear the whole text (the entry stays active,
  /// so Enter then commits 0). Answers true only when Enter (13) commits an
  /// active entry: the text read as a number (0 when it holds none) becomes
  /// the value and the entry ends. Other characters change nothing.
  bool Feed(char c);
  /// Ends the entry, value 0; answers whether one was active.
  bool Reset();
  const char *Text() const { return text_; }
  bool IsActive() const { return active_; }
  float Value() const { return value_; }

private:
  char text_[kTextSize] = {};
  float value_ = 0;
  int32_t length_ = 0;
  bool negative_ = false;
  bool active_ = false;
  bool point_ = false;
};

/// A value item: what every point item does, and what it hands its drawing
/// object at the next Draw.
class GrValueItem : public GrPointItem {
public:
  /// The text drawn: the typed entry while one is active, else the value as
  /// the format writes it in a form that fits the drawing object (empty for
  /// LEDs).
  virtual std::string GetShownText() const = 0;
  /// The value drawn: the bar's fraction for bar graphs, the lamp's value
  /// for LEDs, the value for the numeric panel.
  virtual float GetShownValue() const = 0;
  virtual const ValueEntry *GetEntry() const = 0;

protected:
  using GrPointItem::GrPointItem;
};

/// New items the caller owns, with their drawing objects built. The names
/// are cut to 255 characters (the drawing objects show fewer); fmt is not
/// owned and stays alive as long as the item (null: 0..100, no decimals).
/// Bar graphs and the numeric panel start at the blank value, LEDs at 0.
GrValueItem *CreateGrItemBarGraph(SizedDrawingTools *tools, const char *name, GrItemFmt *fmt, int32_t id,
                                  GrItemParent *parent);
GrValueItem *CreateGrItemQNBarGraph(SizedDrawingTools *tools, GrItemFmt *fmt, int32_t id, GrItemParent *parent);
GrValueItem *CreateGrItemQNBarGraphSmall(SizedDrawingTools *tools, GrItemFmt *fmt, int32_t id, GrItemParent *parent);
GrValueItem *CreateGrItemLed(SizedDrawingTools *tools, const char *name, GrItemFmt *fmt, int32_t id,
                             GrItemParent *parent);
GrValueItem *CreateGrItemLedSmall(SizedDrawingTools *tools, const char *name, GrItemFmt *fmt, int32_t id,
                                  GrItemParent *parent);
GrValueItem *CreateGrItemNumeric(SizedDrawingTools *tools, const char *name, GrItemFmt *fmt, int32_t id,
                                 GrItemParent *parent);
