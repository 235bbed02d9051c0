/*
 * Implements panel items that each hold one float, draw it through a panel object and let the
 * mouse or keyboard change it. A common base keeps the format, the name and the typed entry; two
 * template layers add the owned panel and the tool tip, and the concrete items add hit testing and
 * press states. Input changes the value or a temporary press state and then goes out as an event
 * code through Notify. The concrete constructors run Create, which builds the panel from the
 * format or the name, so both must be settled before it. While an entry is active, its text is
 * shown instead of the formatted value.
 */
#include "graphics/GrValueItems.h"

#include "base/TextHelpers.h"
#include "graphics/GrBarGraph.h"
#include "graphics/GrLED.h"
#include "graphics/GrTextObjects.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace {

// One clock for all the items here; null means UtcFileTimeNow. It only times the tool-tip delay,
// so replacing it does not affect values or drawing.
GrItemClock gItemClock = nullptr;

FILETIME ItemClockNow() { return gItemClock ? gItemClock() : UtcFileTimeNow(); }

// The arrows are Windows virtual-key codes and arrive through KeyDown, while the three characters
// below are ASCII control codes and arrive through KeyChar. The two ranges overlap (0x26 is also
// the character '&'), so a code must not be passed to the other path.
constexpr int32_t kKeyUp = 0x26;
constexpr int32_t kKeyDown = 0x28;
constexpr char kItemEnter = 13;
constexpr char kItemEscape = 27;
constexpr char kItemBackspace = 8;
constexpr int32_t kItemNameSize = 256;

/// 1 for 0, 0 for anything else (the blank value included).
float Toggled(float value) { return value == 0 ? 1.0f : 0.0f; }

/// The tool-tip delay of an item: the pointer entered the item's tip area
/// at a noted time; the first tick more than a second later shows the tip
/// (event 4), leaving the area or the item hides it (event 5).
class ToolTipDelay {
public:
  // Acts only when the pointer crosses the border of the area. Moves within it do not restart the
  // delay: entering at 10.0 s and moving at 10.5 s still counts from 10.0 s.
  void Hover(bool inside, const GrPointItem &item, void (*notify)(const GrPointItem &, int32_t)) {
    if (inside == inside_)
      return;
    inside_ = inside;
    if (inside)
      enteredAt_ = ItemClockNow();
    else if (shown_) {
      // The state changes before the event goes out, so a handler that asks IsToolTipShown already
      // gets the new answer.
      shown_ = false;
      notify(item, kGrEventHideTip);
    }
  }
  // The delay is checked only here, so without ticks no tip appears, however long the pointer
  // rests. The comparison is strict: after entering at 10.0 s, a tick at 11.0 s does nothing and
  // one at 11.1 s shows the tip, once.
  void Tick(const GrPointItem &item, void (*notify)(const GrPointItem &, int32_t)) {
    if (shown_) {
      if (!inside_) {
        shown_ = false;
        notify(item, kGrEventHideTip);
      }
    } else if (inside_ && FileTimeDiffSeconds(enteredAt_, ItemClockNow()) > 1.0) {
      shown_ = true;
      notify(item, kGrEventShowTip);
    }
  }
  void Leave(const GrPointItem &item, void (*notify)(const GrPointItem &, int32_t)) {
    // Cleared even when no tip is up: this cancels a delay still running, which a later Tick would
    // otherwise complete with the pointer already gone.
    inside_ = false;
    if (shown_) {
      shown_ = false;
      notify(item, kGrEventHideTip);
    }
  }
  bool Shown() const { return shown_; }

private:
  bool inside_ = false;
  bool shown_ = false;
  FILETIME enteredAt_ = 0;
};

/// What the six kinds share: the tools, the format (a default one of the
/// item's own when none is given), the name, the typed entry, and the two
/// rules of typed characters.
class ValueItemBase : public GrValueItem {
public:
  ValueItemBase(SizedDrawingTools *tools, const char *name, GrItemFmt *fmt, int32_t id, GrItemParent *parent,
                float value)
      : GrValueItem(id, parent, fmt, value), tools_(tools) {
    // Must happen in the base constructor: the derived constructors call Create next, and that
    // reads units and range through fmt_ without a null check.
    if (!fmt_) {
      ownFmt_.reset(CreateGrItemFmt(false, "", 0, 0, 100, nullptr));
      fmt_ = ownFmt_.get();
    }
    SafeStrCopy(name_, name, kItemNameSize);
  }

  // The entry stays owned by the item; the pointer is valid as long as the item lives.
  const ValueEntry *GetEntry() const override { return &entry_; }

protected:
  // Static, so that it can be handed to ToolTipDelay as a plain function pointer. The cast is
  // valid only for items derived from ValueItemBase, which holds because the tipped items pass
  // themselves.
  static void Send(const GrPointItem &item, int32_t code) { static_cast<const ValueItemBase &>(item).Notify(code); }

  /// The entry's text while it is active, else the value formatted in a
  /// form that fits where the drawing object shows it.
  std::string TextOf(float value, const GrTextFits &fits) const {
    // Typed text is returned as it stands, without asking fits; only formatted values are
    // shortened to the room there is.
    if (entry_.IsActive())
      return entry_.Text();
    return fmt_->FormatToFit(value, fits);
  }

  /// The bar graph's rule: the character 0 ends an entry (a redraw when one
  /// was active); others go to the entry, and every one asks for a redraw
  /// but the commit of an unchanged number.
  bool BarGraphKeyChar(char c) {
    if (c == 0) {
      // Reset reports whether an entry was active, so losing the keyboard without having typed
      // causes neither an event nor a redraw.
      if (!entry_.Reset())
        return false;
      Notify(kGrEventChanging);
      return true;
    }
    if (entry_.Feed(c)) {
      // Feed returned true, so Enter has just closed an entry. The comparison is exact on floats:
      // with a value of 1.234, typing 1.23 counts as a change even if both would be displayed
      // alike.
      if (entry_.Value() == value_) {
        Notify(kGrEventChanging);
        return false;
      }
      value_ = entry_.Value();
      Notify(kGrEventEntered);
    }
    // Reached after a changed commit as well, which therefore sends two events: entered first,
    // then changing.
    Notify(kGrEventChanging);
    return true;
  }

  /// The monitors' rule: the character 0 ends an entry with event 0 and then
  /// goes to the entry like any other; the commit of an unchanged number is
  /// silent.
  bool MonitorKeyChar(char c) {
    if (c == 0) {
      // The result is ignored: unlike the bar graph, a monitor sends the abandoned event even when
      // nothing had been typed. Feed then ignores the 0, so the call ends with a changing event
      // and returns true.
      entry_.Reset();
      Notify(kGrEventAbandoned);
    }
    if (entry_.Feed(c)) {
      // The entry is already closed here, so the shown text falls back to the formatted value
      // although no event announces it.
      if (entry_.Value() == value_)
        return false;
      value_ = entry_.Value();
      Notify(kGrEventEntered);
    }
    Notify(kGrEventChanging);
    return true;
  }

  /// Up and down arrows step the value by the decimals, past the range too.
  /// A value not known yet (shown blank) has nothing to step from: the key
  /// is taken and nothing is entered.
  bool StepKeyDown(int32_t key) {
    // Only the arrows are swallowed for a blank value; any other key still falls through to the
    // final false, so the caller can tell that it was not handled.
    if ((key == kKeyUp || key == kKeyDown) && value_ <= kGrBlankLimit)
      return true;
    if (key == kKeyUp)
      value_ = fmt_->StepUp(value_);
    else if (key == kKeyDown)
      value_ = fmt_->StepDown(value_);
    else
      return false;
    Notify(kGrEventEntered);
    return true;
  }

  /// Up and down arrows toggle a lamp.
  bool ToggleKeyDown(int32_t key) {
    if (key != kKeyUp && key != kKeyDown)
      return false;
    Toggle();
    return true;
  }
  void Toggle() {
    // Any nonzero value counts as lit: 1 and 5 both become 0, and 0 becomes 1.
    value_ = Toggled(value_);
    Notify(kGrEventEntered);
  }

  // Borrowed, not owned: it is set by the constructor and replaced by each Create, and must
  // outlive its use by the panel code.
  SizedDrawingTools *tools_;
  // Empty when the creator supplied a format; such a format is only borrowed through fmt_ and is
  // not deleted by this class.
  std::unique_ptr<GrItemFmt> ownFmt_;
  char name_[kItemNameSize] = {};
  ValueEntry entry_;
};

/// An item drawn by one panel object: the erase and the size are the
/// panel's, nothing while the panel is not yet made.
template <class Panel> class PanelItem : public ValueItemBase {
public:
  using ValueItemBase::ValueItemBase;

  void Erase(DrawContext *dc, int32_t x, int32_t y, DrawBrush *brush) override {
    if (panel_)
      panel_->Erase(dc, x, y, brush);
  }
  int32_t GetWidth() const override { return panel_ ? panel_->GetWidth() : 0; }
  int32_t GetHeight() const override { return panel_ ? panel_->GetHeight() : 0; }

protected:
  /// The text of the value as the panel has room for it.
  std::string PanelText(float value) const {
    // Without a panel every text is accepted, so the text can be asked for before or without a
    // successful Create. The lambda holds this, so it must not be kept beyond the call.
    return TextOf(value, [this](std::string_view text) { return !panel_ || panel_->FitsValue(text); });
  }

  // Create replaces the whole panel. The value, the typed entry and the tip state are kept outside
  // it and so survive a rebuild with other tools.
  std::unique_ptr<Panel> panel_;
};

/// A panel item with a tool tip over the panel's tip area.
template <class Panel> class TippedPanelItem : public PanelItem<Panel> {
public:
  using PanelItem<Panel>::PanelItem;

  bool MouseHover(int32_t x, int32_t y) override {
    // The test of panel_ must come first, because the InTipArea overrides use the panel unchecked.
    // With no panel the pointer counts as outside, which also hides a tip that is up.
    tip_.Hover(this->panel_ && InTipArea(x, y), *this, ValueItemBase::Send);
    return false;
  }
  void Tick() override { tip_.Tick(*this, ValueItemBase::Send); }
  bool MouseLeave() override {
    tip_.Leave(*this, ValueItemBase::Send);
    return false;
  }
  bool IsToolTipShown() const override { return tip_.Shown(); }

protected:
  /// Whether the point lies in the tip area of the (made) panel.
  virtual bool InTipArea(int32_t x, int32_t y) const = 0;

private:
  ToolTipDelay tip_;
};

// ------------------------------------------------------------ bar graph

class GrItemBarGraph final : public TippedPanelItem<GrBarGraph> {
public:
  GrItemBarGraph(SizedDrawingTools *tools, const char *name, GrItemFmt *fmt, int32_t id, GrItemParent *parent)
      : TippedPanelItem<GrBarGraph>(tools, name, fmt, id, parent, kGrBlankValue) {
    // Called here and not in the base constructor, where a virtual call would not yet reach this
    // class's override.
    Create(tools);
  }

  int32_t GetKind() const override { return kGrKindBarGraph; }
  void Create(SizedDrawingTools *tools) override {
    tools_ = tools;
    // The range texts are measured against the tools, not through PanelText, because they are
    // needed to make the panel and so must be fitted before it exists.
    const GrTextFits fits = [tools](std::string_view text) { return FitsBarGraphRange(tools, text); };
    // The formatted strings are temporaries that live until the end of this statement, so their
    // c_str pointers are good for the factory call but not for keeping.
    panel_.reset(CreateGrBarGraph(name_, fmt_->GetUnits(), fmt_->FormatToFit(fmt_->GetMin(), fits).c_str(),
                                  fmt_->FormatToFit(fmt_->GetMax(), fits).c_str(), tools));
  }
  void Draw(DrawContext *dc, int32_t x, int32_t y, bool highlight, bool selected) override {
    if (panel_)
      panel_->Draw(dc, x, y, GetShownValue(), GetShownText().c_str(), highlight, selected);
  }
  bool LButtonDown(int32_t x, int32_t y, int32_t) override {
    if (!panel_ || !panel_->HitBar(x, y))
      return false;
    dragging_ = true;
    // The drag writes straight into value_, so the old number is lost at the press; the large
    // monitor below keeps it until the release instead.
    value_ = fmt_->FractionToValue(panel_->PosToFraction(x, y));
    Notify(kGrEventChanging);
    return true;
  }
  void MouseMove(int32_t x, int32_t y) override {
    if (!dragging_)
      return;
    // panel_ is used unchecked because dragging_ is set only by a press that found a panel.
    value_ = fmt_->FractionToValue(panel_->PosToFraction(x, y));
    Notify(kGrEventChanging);
  }
  void LButtonUp(int32_t x, int32_t y) override {
    if (!dragging_)
      return;
    // The position is read once more, so the entered value is that of the release point even if no
    // move was reported there.
    value_ = fmt_->FractionToValue(panel_->PosToFraction(x, y));
    Notify(kGrEventEntered);
    dragging_ = false;
  }
  bool KeyChar(char c) override { return BarGraphKeyChar(c); }
  bool KeyDown(int32_t key) override { return StepKeyDown(key); }

  std::string GetShownText() const override { return PanelText(value_); }
  // A fraction of the range for drawing the bar, not the value itself. The text beside it is made
  // from value_.
  float GetShownValue() const override { return fmt_->ValueToFraction(value_); }

protected:
  bool InTipArea(int32_t x, int32_t y) const override { return panel_->HitTitle(x, y); }

private:
  bool dragging_ = false;
};

// ------------------------------------------------------------ analog monitor, large

class GrItemQNBarGraph final : public PanelItem<GrQNBarGraph> {
public:
  GrItemQNBarGraph(SizedDrawingTools *tools, GrItemFmt *fmt, int32_t id, GrItemParent *parent)
      : PanelItem<GrQNBarGraph>(tools, "", fmt, id, parent, kGrBlankValue) {
    Create(tools);
  }

  int32_t GetKind() const override { return kGrKindQNBarGraph; }
  // Takes no name, unlike the bar graph: the base was given an empty one and the factory has no
  // parameter for it.
  void Create(SizedDrawingTools *tools) override {
    tools_ = tools;
    const GrTextFits fits = [tools](std::string_view text) { return FitsQNBarGraphRange(tools, text); };
    panel_.reset(CreateGrQNBarGraph(fmt_->GetUnits(), fmt_->FormatToFit(fmt_->GetMin(), fits).c_str(),
                                    fmt_->FormatToFit(fmt_->GetMax(), fits).c_str(), tools));
  }
  void Draw(DrawContext *dc, int32_t x, int32_t y, bool highlight, bool selected) override {
    if (panel_)
      panel_->Draw(dc, x, y, GetShownValue(), GetShownText().c_str(), highlight, selected);
  }
  bool LButtonDown(int32_t x, int32_t y, int32_t) override {
    if (!panel_)
      return false;
    if (panel_->HitBar(x, y)) {
      dragging_ = true;
      // Only dragValue_ follows the pointer. With a value of 20 dragged to 60, Shown gives 60
      // while value_ stays 20 until the release.
      dragValue_ = fmt_->FractionToValue(panel_->PosToFraction(x, y));
      Notify(kGrEventChanging);
      return true;
    }
    if (panel_->HitCross(x, y))
      return crossPressed_ = true;
    if (panel_->HitCollapse(x, y))
      return collapsePressed_ = true;
    return false;
  }
  void MouseMove(int32_t x, int32_t y) override {
    if (!dragging_)
      return;
    dragValue_ = fmt_->FractionToValue(panel_->PosToFraction(x, y));
    Notify(kGrEventChanging);
  }
  void LButtonUp(int32_t x, int32_t y) override {
    if (!panel_)
      return;
    if (dragging_) {
      // Cleared before the event, because Shown prefers dragValue_ while dragging: a handler that
      // reads the item during the entered event must get the new value_, not the position of the
      // last move.
      dragging_ = false;
      value_ = fmt_->FractionToValue(panel_->PosToFraction(x, y));
      Notify(kGrEventEntered);
    }
    if (crossPressed_ && panel_->HitCross(x, y)) {
      crossPressed_ = false;
      Notify(kGrEventClose);
    } else if (collapsePressed_ && panel_->HitCollapse(x, y)) {
      collapsePressed_ = false;
      Notify(kGrEventSmallForm);
    }
  }
  bool KeyChar(char c) override { return MonitorKeyChar(c); }
  bool KeyDown(int32_t key) override { return StepKeyDown(key); }

  std::string GetShownText() const override { return PanelText(Shown()); }
  /// A NaN draws as the blank value: an empty bar.
  float GetShownValue() const override {
    // Taken once, so the NaN test and the conversion work on the same number, whether it comes
    // from the drag or from value_.
    const float v = Shown();
    return fmt_->ValueToFraction(std::isnan(v) ? kGrBlankValue : v);
  }

private:
  // The single place that chooses between drag and stored value, so that bar and text cannot
  // disagree.
  float Shown() const { return dragging_ ? dragValue_ : value_; }

  float dragValue_ = 0;
  bool dragging_ = false;
  bool crossPressed_ = false;
  bool collapsePressed_ = false;
};

// ------------------------------------------------------------ analog monitor, small

class GrItemQNBarGraphSmall final : public PanelItem<GrQNSmallBarGraph> {
public:
  GrItemQNBarGraphSmall(SizedDrawingTools *tools, GrItemFmt *fmt, int32_t id, GrItemParent *parent)
      : PanelItem<GrQNSmallBarGraph>(tools, "", fmt, id, parent, kGrBlankValue) {
    Create(tools);
  }

  int32_t GetKind() const override { return kGrKindQNBarGraphSmall; }
  void Create(SizedDrawingTools *tools) override {
    tools_ = tools;
    // Only the units are needed here: this form is given no range texts, so nothing has to be
    // fitted beforehand.
    panel_.reset(CreateGrQNSmallBarGraph(fmt_->GetUnits(), tools));
  }
  void Draw(DrawContext *dc, int32_t x, int32_t y, bool highlight, bool selected) override {
    if (panel_)
      panel_->Draw(dc, x, y, GetShownValue(), GetShownText().c_str(), highlight, selected);
  }
  // There is no drag in this form; the value changes only by typing or the arrows. A press merely
  // arms one of the two buttons, and the event waits for the release.
  bool LButtonDown(int32_t x, int32_t y, int32_t) override {
    if (!panel_)
      return false;
    if (panel_->HitCross(x, y))
      return crossPressed_ = true;
    if (panel_->HitExpand(x, y))
      return expandPressed_ = true;
    return false;
  }
  void LButtonUp(int32_t x, int32_t y) override {
    if (!panel_)
      return;
    if (crossPressed_ && panel_->HitCross(x, y)) {
      // The flag is cleared first and Notify comes last, so nothing in this method touches the
      // item once the event has been handled. Keep that order if more steps are added.
      crossPressed_ = false;
      Notify(kGrEventClose);
    } else if (expandPressed_ && panel_->HitExpand(x, y)) {
      expandPressed_ = false;
      Notify(kGrEventLargeForm);
    }
  }
  bool KeyChar(char c) override { return MonitorKeyChar(c); }
  bool KeyDown(int32_t key) override { return StepKeyDown(key); }

  std::string GetShownText() const override { return PanelText(value_); }
  // The range of fmt_ still matters in this form: it scales the bar, even though its ends are not
  // labelled.
  float GetShownValue() const override { return fmt_->ValueToFraction(value_); }

private:
  bool crossPressed_ = false;
  bool expandPressed_ = false;
};

// ------------------------------------------------------------ LED

class GrItemLed final : public TippedPanelItem<GrLED> {
public:
  // A lamp starts at 0 and not at the blank value, so its first toggle gives 1; from blank,
  // Toggled would give 0.
  GrItemLed(SizedDrawingTools *tools, const char *name, GrItemFmt *fmt, int32_t id, GrItemParent *parent)
      : TippedPanelItem<GrLED>(tools, name, fmt, id, parent, 0) {
    Create(tools);
  }

  int32_t GetKind() const override { return kGrKindLed; }
  void Create(SizedDrawingTools *tools) override {
    tools_ = tools;
    panel_.reset(CreateGrLED(name_, tools));
  }
  void Draw(DrawContext *dc, int32_t x, int32_t y, bool highlight, bool selected) override {
    if (panel_)
      panel_->Draw(dc, x, y, GetShownValue(), highlight, selected);
  }
  /// A press on the button shows the other state at once; the release on
  /// the button keeps it, one elsewhere goes back.
  bool LButtonDown(int32_t x, int32_t y, int32_t) override {
    if (!panel_ || !panel_->HitButton(x, y))
      return false;
    // The press leaves value_ alone and only remembers it; GetShownValue derives the other state
    // from this copy while pressed_ is set.
    valueAtPress_ = value_;
    pressed_ = true;
    Notify(kGrEventChanging);
    return true;
  }
  void LButtonUp(int32_t x, int32_t y) override {
    if (pressed_ && panel_ && panel_->HitButton(x, y)) {
      // Computed from the value at the press, so it equals what was shown during the press:
      // pressed at 0, shown as 1, stored as 1.
      value_ = Toggled(valueAtPress_);
      Notify(kGrEventEntered);
    } else if (pressed_) {
      value_ = valueAtPress_;
      Notify(kGrEventChanging);
    }
    pressed_ = false;
    // -1 only marks the copy as unused; pressed_, not this number, decides whether it is read.
    valueAtPress_ = -1;
  }
  bool KeyChar(char c) override {
    // A lamp has no typed entry, so Enter toggles it at once; digits and the character 0 are left
    // unhandled.
    if (c != kItemEnter)
      return false;
    Toggle();
    return true;
  }
  bool KeyDown(int32_t key) override { return ToggleKeyDown(key); }

  std::string GetShownText() const override { return ""; }
  float GetShownValue() const override { return pressed_ ? Toggled(valueAtPress_) : value_; }

protected:
  // The caller has already checked panel_.
  bool InTipArea(int32_t x, int32_t y) const override { return panel_->HitLabel(x, y); }

private:
  bool pressed_ = false;
  float valueAtPress_ = -1;
};

// ------------------------------------------------------------ small LED

class GrItemLedSmall final : public PanelItem<GrQNLED> {
public:
  GrItemLedSmall(SizedDrawingTools *tools, const char *name, GrItemFmt *fmt, int32_t id, GrItemParent *parent)
      : PanelItem<GrQNLED>(tools, name, fmt, id, parent, 0) {
    Create(tools);
  }

  int32_t GetKind() const override { return kGrKindLedSmall; }
  void Create(SizedDrawingTools *tools) override {
    tools_ = tools;
    panel_.reset(CreateGrQNLED(name_, tools));
  }
  void Draw(DrawContext *dc, int32_t x, int32_t y, bool highlight, bool selected) override {
    if (panel_)
      panel_->Draw(dc, x, y, value_, highlight, selected);
  }
  /// A press on the lamp toggles at once and captures nothing.
  bool LButtonDown(int32_t x, int32_t y, int32_t) override {
    if (!panel_)
      return false;
    if (panel_->HitBody(x, y)) {
      // Toggle has sent the entered event by now, so the release has nothing left to do, which is
      // why the result is false. Only a press on the cross returns true and waits for its release.
      Toggle();
      return false;
    }
    if (panel_->HitCross(x, y))
      return crossPressed_ = true;
    return false;
  }
  void LButtonUp(int32_t x, int32_t y) override {
    // The close event needs both an earlier press on the cross and a release on it; a release that
    // follows a press on the lamp body does nothing.
    if (crossPressed_ && panel_ && panel_->HitCross(x, y)) {
      crossPressed_ = false;
      Notify(kGrEventClose);
    }
  }
  /// Typed characters change nothing: the character 0 only tells the item
  /// that the keyboard has left it. The lamp toggles by a click or an arrow.
  bool KeyChar(char) override { return false; }
  bool KeyDown(int32_t key) override { return ToggleKeyDown(key); }

  std::string GetShownText() const override { return ""; }
  // There is no pressed look as with the larger lamp: the stored value is the shown one at any
  // time.
  float GetShownValue() const override { return value_; }

private:
  bool crossPressed_ = false;
};

// ------------------------------------------------------------ numeric panel

class GrItemNumeric final : public TippedPanelItem<GrNumeric> {
public:
  GrItemNumeric(SizedDrawingTools *tools, const char *name, GrItemFmt *fmt, int32_t id, GrItemParent *parent)
      : TippedPanelItem<GrNumeric>(tools, name, fmt, id, parent, kGrBlankValue) {
    Create(tools);
  }

  int32_t GetKind() const override { return kGrKindNumeric; }
  void Create(SizedDrawingTools *tools) override {
    tools_ = tools;
    // Units come before the name here, the reverse of the order CreateGrBarGraph takes.
    panel_.reset(CreateGrNumeric(fmt_->GetUnits(), name_, tools));
  }
  void Draw(DrawContext *dc, int32_t x, int32_t y, bool highlight, bool selected) override {
    // The panel gets the raw value, not a fraction as the bar graphs do, together with the text,
    // which may be an entry still being typed.
    if (panel_)
      panel_->Draw(dc, x, y, value_, GetShownText().c_str(), highlight, selected);
  }
  bool KeyChar(char c) override { return MonitorKeyChar(c); }
  bool KeyDown(int32_t key) override { return StepKeyDown(key); }

  std::string GetShownText() const override { return PanelText(value_); }
  float GetShownValue() const override { return value_; }

protected:
  bool InTipArea(int32_t x, int32_t y) const override { return panel_->HitLabel(x, y); }

private:
};

} // namespace

// Returns the former clock so that a caller can put it back afterwards; passing null returns to
// UtcFileTimeNow.
GrItemClock SetGrItemClock(GrItemClock clock) {
  const GrItemClock before = gItemClock;
  gItemClock = clock;
  return before;
}

// Collects one number character by character and returns true only when Enter closes an active
// entry; Value then holds the result until the next Reset or commit. Characters outside the
// handled set are ignored and do not start an entry.
bool ValueEntry::Feed(char c) {
  switch (c) {
  case '-':
    active_ = true;
    if (!negative_) {
      // The sign may be typed at any point. For "12" three bytes move up, the terminator included,
      // giving "-12". The sign is not held to the limit of 19, so text_ must have room for 20
      // characters and the terminator.
      std::memmove(text_ + 1, text_, static_cast<size_t>(length_) + 1);
      text_[0] = '-';
      ++length_;
      negative_ = true;
    }
    return false;
  case '+':
    active_ = true;
    if (negative_) {
      negative_ = false;
      if (length_ > 0) {
        // Undoes the shift: for "-12" the three bytes "12" and terminator move down, and the
        // length drops to 2. A plus sign is never stored; it only removes a minus.
        std::memmove(text_, text_ + 1, static_cast<size_t>(length_));
        --length_;
      }
    }
    return false;
  case '.':
    active_ = true;
    // A second point is dropped without ending the entry, so typing 1.2.5 leaves "1.25".
    if (!point_ && length_ < 19) {
      text_[length_++] = '.';
      text_[length_] = 0;
      point_ = true;
    }
    return false;
  case kItemEnter:
    if (!active_)
      return false;
    // Text without digits, such as "-" or an empty entry, gives 0. atof follows the C locale in
    // force, so '.' is read as the decimal point only where that locale uses it, as the default
    // one does.
    value_ = static_cast<float>(std::atof(text_));
    length_ = 0;
    text_[0] = 0;
    // With active_ off, the owner's text goes back to the formatted value. value_ is left set,
    // because the caller reads it right after this returns true.
    negative_ = active_ = point_ = false;
    return true;
  case kItemEscape:
  case kItemBackspace:
    // Both keys clear the whole text, and Backspace does not remove a single character. The entry
    // is made active again after Reset, so the item shows an empty text instead of its old value.
    Reset();
    active_ = true;
    return false;
  default:
    if (c >= '0' && c <= '9') {
      active_ = true;
      // Further digits are dropped, but the entry stays active.
      if (length_ < 19) {
        text_[length_++] = c;
        text_[length_] = 0;
      }
    }
    return false;
  }
}

// Abandons the entry and tells whether there was one. It also zeroes value_, so a committed number
// has to be read before this is called.
bool ValueEntry::Reset() {
  const bool was = active_;
  text_[0] = 0;
  length_ = 0;
  value_ = 0;
  negative_ = active_ = point_ = false;
  return was;
}

GrValueItem *CreateGrItemBarGraph(SizedDrawingTools *tools, const char *name, GrItemFmt *fmt, int32_t id,
                                  GrItemParent *parent) {
  // Without tools there is no item, since the constructor passes them straight on to build the
  // panel. A null fmt is allowed: the item then makes its own.
  return tools ? new GrItemBarGraph(tools, name, fmt, id, parent) : nullptr;
}
GrValueItem *CreateGrItemQNBarGraph(SizedDrawingTools *tools, GrItemFmt *fmt, int32_t id, GrItemParent *parent) {
  return tools ? new GrItemQNBarGraph(tools, fmt, id, parent) : nullptr;
}
GrValueItem *CreateGrItemQNBarGraphSmall(SizedDrawingTools *tools, GrItemFmt *fmt, int32_t id, GrItemParent *parent) {
  return tools ? new GrItemQNBarGraphSmall(tools, fmt, id, parent) : nullptr;
}
GrValueItem *CreateGrItemLed(SizedDrawingTools *tools, const char *name, GrItemFmt *fmt, int32_t id,
                             GrItemParent *parent) {
  // The lamp's own code never consults fmt: its value is only toggled and its text is empty.
  return tools ? new GrItemLed(tools, name, fmt, id, parent) : nullptr;
}
GrValueItem *CreateGrItemLedSmall(SizedDrawingTools *tools, const char *name, GrItemFmt *fmt, int32_t id,
                                  GrItemParent *parent) {
  return tools ? new GrItemLedSmall(tools, name, fmt, id, parent) : nullptr;
}
GrValueItem *CreateGrItemNumeric(SizedDrawingTools *tools, const char *name, GrItemFmt *fmt, int32_t id,
                                 GrItemParent *parent) {
  return tools ? new GrItemNumeric(tools, name, fmt, id, parent) : nullptr;
}
