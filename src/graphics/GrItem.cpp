/*
 * Gives page items their do-nothing answers to input, the point item its change test and its path
 * for events to the owner, and value formats their one implementation here. Both create functions
 * end in the same constructor, which settles range, states, units and decimals; the methods after
 * it are const and only read them. Text, fraction and step calls therefore need no order among
 * themselves.
 */
#include "graphics/GrItem.h"

#include "base/NumberText.h"
#include "base/TextHelpers.h"
#include "base/TextUtils.h"

#include <cmath>
#include <cstring>

bool GrItem::LButtonDown(int32_t, int32_t, int32_t) { return false; }
void GrItem::MouseMove(int32_t, int32_t) {}
void GrItem::LButtonUp(int32_t, int32_t) {}
bool GrItem::MouseHover(int32_t, int32_t) { return false; }
void GrItem::Tick() {}
bool GrItem::IsToolTipShown() const { return false; }
bool GrItem::KeyChar(char) { return false; }
bool GrItem::KeyDown(int32_t) { return false; }
bool GrItem::MouseLeave() { return false; }

bool GrPointItem::SetValue(float value) {
  // A NaN compares unequal to everything, itself included: it always counts
  // as a change.
  const bool changed = !(value == value_);
  // Stored even when no change is reported: -0.0 after 0 answers false, yet -0.0 is what is held
  // from then on.
  value_ = value;
  return changed;
}

float GrPointItem::GetValue() const { return value_; }

// Without a parent the event is dropped, and the parent's answer is not looked at.
void GrPointItem::Notify(int32_t code) const {
  if (parent_)
    parent_->ItemEvent(id_, code);
}

namespace {

/// The states, units and range live in a ValueFormat, whose states reader,
/// nearest-state rule and item decimals are the format's; the number text
/// and the fraction and step arithmetic are this class's own.
class GrItemFmtImpl final : public GrItemFmt {
public:
  GrItemFmtImpl(bool digital, const char *units, int32_t formatIndex, float min, float max, const char *statesText)
      : decimals_(ValueFormat::ItemDecimalsOf(formatIndex)), digital_(digital) {
    format_.SetRange(min, max);
    // Any non-null text takes this branch, even one that yields no state, and overrides the
    // index's decimals and the range passed in.
    if (statesText) {
      decimals_ = 0;
      // Must come before the states are read: states found put their own first and last values in
      // its place, while a text without states leaves 0..100 standing.
      format_.SetRange(0, 100);
      format_.SetStatesFromText(statesText);
    }
    format_.SetUnits(units);
  }

  float Snap(float value) const override {
    if (format_.GetStates().empty())
      return Clamp(value);
    return format_.NearestStateValue(value);
  }

  char *Format(char *buffer, int32_t length, float value, bool asState) const override {
    // Starts empty, which is the result when the value fails the blank test below; a NaN fails it
    // too.
    char text[ValueFormat::kTextSize] = {};
    if (asState) {
      format_.ValueText(text, ValueFormat::kTextSize, value, true);
    } else if (value > kGrBlankLimit) {
      // Rounded as the reader rounds, as the fitted texts are; a NaN or an
      // infinity is no value and gives "".
      SafeStrCopy(text, FixedNumberText(static_cast<double>(value), decimals_).c_str(), ValueFormat::kTextSize);
    }
    if (buffer && length > 0)
      SafeStrCopy(buffer, text, length);
    return buffer;
  }

  std::string FormatToFit(float value, const GrTextFits &fits) const override {
    // At or below the blank limit, a NaN or an infinity: "".
    return FitNumberText(static_cast<double>(value), decimals_, fits);
  }

  float ValueToFraction(float value) const override {
    const float lo = GetMin(), hi = GetMax();
    // Past both end tests a number lies strictly between lo and hi, so the division never sees an
    // empty range. With 5..5, 5 gives 1 and 4 gives 0.
    if (value >= hi)
      return 1;
    if (value <= lo)
      return 0;
    return (value - lo) / (hi - lo);
  }

  float FractionToValue(float fraction) const override {
    const float lo = GetMin(), hi = GetMax();
    if (fraction <= 0)
      return lo;
    if (fraction >= 1)
      return hi;
    return lo + (hi - lo) * fraction;
  }

  // The sum is made in double and rounded to float once, so 20 with one decimal gives exactly
  // 20.1f.
  float StepUp(float value) const override { return static_cast<float>(value + Step()); }
  float StepDown(float value) const override { return static_cast<float>(value - Step()); }

  float Clamp(float value) const override {
    if (value > GetMax())
      return GetMax();
    if (value < GetMin())
      return GetMin();
    return value;
  }

  const char *GetUnits() const override { return format_.GetUnits(); }
  char *FormatMin(char *buffer, int32_t length) const override { return Format(buffer, length, GetMin(), false); }
  char *FormatMax(char *buffer, int32_t length) const override { return Format(buffer, length, GetMax(), false); }
  int32_t GetDecimals() const override { return decimals_; }
  float GetMin() const override { return format_.GetMin(); }
  float GetMax() const override { return format_.GetMax(); }
  bool IsDigital() const override { return digital_; }
  const std::vector<GrItemFmtState> &GetStates() const override { return format_.GetStates(); }

private:
  // 0 decimals give a step of 1, 3 decimals one of 0.001.
  double Step() const { return 1.0 / std::pow(10.0, decimals_); }

  ValueFormat format_;
  int32_t decimals_;
  bool digital_;
};

} // namespace

GrItemFmt *CreateGrItemFmt(bool digital, const char *units, int32_t formatIndex, float min, float max,
                           const char *statesText) {
  return new GrItemFmtImpl(digital, units, formatIndex, min, max, statesText);
}

GrItemFmt *CreateGrItemFmt(bool digital, const ValueFormat &format) {
  // Passes no states text, so the new format has the given range and the index's decimals but no
  // states.
  return new GrItemFmtImpl(digital, format.GetUnits(), format.GetFormatIndex(), format.GetMin(), format.GetMax(),
                           nullptr);
}
