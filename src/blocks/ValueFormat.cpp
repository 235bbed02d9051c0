/*
 * Turns a block's value into display text or a scaled integer, saves the settings behind that in a
 * nested record, and holds the shared format tables. Number display looks the format index up in
 * one constant table at each use. State display relies on a list sorted by value, which
 * SetStatesFromText builds together with the range; NearestStateValue then compares with the range
 * ends before it searches the list. Read leaves the states alone, since the record has none.
 */
#include "blocks/ValueFormat.h"

#include "base/NumberText.h"
#include "base/TextHelpers.h"
#include "base/pStreamRecord.h"
#include "base/sTokens.h"
#include "blocks/NumTable.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct FormatEntry {
  const char *format;
  int32_t scale;
  const char *picture;
};

// An entry's position is the index that records store, so reordering changes how saved values
// show. The scale must stay 10 to the power of the printf decimals: DecimalsOf counts from the
// scale, and ValueText takes only the width from the printf text.
constexpr FormatEntry kFormats[ValueFormat::kFormatCount] = {
    {"%4.0f", 1, "####"},       {"%4.1f", 10, "##.#"},       {"%4.2f", 100, "#.##"},
    {"%5.0f", 1, "#####"},      {"%5.1f", 10, "###.#"},      {"%5.2f", 100, "##.##"},
    {"%5.3f", 1000, "#.###"},   {"%6.0f", 1, "######"},      {"%6.1f", 10, "####.#"},
    {"%6.2f", 100, "###.##"},   {"%6.3f", 1000, "##.###"},   {"%6.4f", 10000, "#.####"},
    {"%7.2f", 100, "####.##"},  {"%7.3f", 1000, "###.###"},  {"%7.4f", 10000, "##.####"},
    {"%8.0f", 1, nullptr},
};

const FormatEntry &Entry(int32_t index) {
  return kFormats[index >= 0 && index < ValueFormat::kFormatCount ? index : 0];
}

/// The digits after the point of an entry: its scale's zeros.
int DecimalsOf(const FormatEntry &entry) {
  int decimals = 0;
  // 1000 passes as 1000, 100 and 10, giving 3; a scale of 1 gives 0.
  for (int32_t scale = entry.scale; scale >= 10; scale /= 10)
    ++decimals;
  return decimals;
}

} // namespace

void ValueFormat::Set(const char *units, int32_t formatIndex, float lo, float hi) {
  SetUnits(units);
  formatIndex_ = formatIndex;
  lo_ = lo;
  hi_ = hi;
}

void ValueFormat::SetUnits(const char *units) {
  // Write stores the whole buffer, so the tail of a longer earlier text must go. The argument must
  // not point into units_, which is cleared before the copy.
  std::memset(units_, 0, sizeof units_);
  SafeStrCopy(units_, units, kUnitsSize);
}

void ValueFormat::Write(pStreamW &parent) const {
  pStreamWChild record(parent, kRecordType, kRecordVersion);
  record.Write(units_, kUnitsSize);
  record.PutInt32(formatIndex_);
  record.PutFloat(lo_);
  record.PutFloat(hi_);
}

void ValueFormat::Read(pStreamReader &parent) {
  pStreamReader record(&parent);
  record.ExpectType(kRecordType);
  // Text filling all 16 bytes loses its last character to the terminator.
  if (record.Read(units_, kUnitsSize))
    units_[kUnitsSize - 1] = 0;
  record.GetInt32(&formatIndex_);
  record.GetFloat(&lo_);
  record.GetFloat(&hi_);
}

// ---------------------------------------------------------------- states

void ValueFormat::SetStatesFromText(const char *text) {
  states_.clear();
  sTokens lines(text, "\r\n");
  for (int32_t i = 0; i < lines.Count(); ++i) {
    sTokens fields(lines.Token(i), ",", true);
    NamedState state;
    if (fields.Count() < 2 || !ReadTableNumber(fields.Token(0), state.value))
      continue;
    SafeStrCopy(state.name, fields.Token(1), NamedState::kNameSize);
    states_.push_back(state);
  }
  // Stability decides what is shown: with "1,On" before "1,Run", ValueText finds On first.
  std::stable_sort(states_.begin(), states_.end(),
                   [](const NamedState &a, const NamedState &b) { return a.value < b.value; });
  // Drop exact repeats; among states of one value a repeat need not be the
  // neighbour of its first occurrence, so look back over the whole run.
  std::vector<NamedState> kept;
  for (const auto &s : states_) {
    bool repeat = false;
    for (auto it = kept.rbegin(); it != kept.rend() && it->value == s.value; ++it)
      if (std::strcmp(it->name, s.name) == 0)
        repeat = true;
    if (!repeat)
      kept.push_back(s);
  }
  states_ = std::move(kept);
  // After the sort, front and back are the lowest and highest values.
  if (!states_.empty()) {
    lo_ = states_.front().value;
    hi_ = states_.back().value;
  }
}

float ValueFormat::NearestStateValue(double x) const {
  if (states_.empty())
    return lo_;
  // The ends come from the range, not the list: after SetRange(-1, 9) on states -1, 0 and 5, an x
  // of 12 gives 9, which no state has.
  if (x >= hi_)
    return hi_;
  if (x <= lo_)
    return lo_;
  double best = 999999;
  float value = states_.front().value;
  for (const auto &s : states_) {
    double distance = std::fabs(s.value - x);
    // Strictly less keeps the earlier state: for 0 and 1 with x 0.5 the second distance is no
    // smaller, so 0 stays.
    if (distance < best) {
      best = distance;
      value = s.value;
    }
  }
  return value;
}

char *ValueFormat::ValueText(char *out, int size, double x, bool withStates) const {
  char text[kTextSize] = {};
  // The marker test applies to plain numbers only; with states, -1e36 falls to the low end like
  // any other low value.
  if (std::isnan(x) || (!withStates && !IsShownNumber(x))) {
    // No value: nothing to show, as for the no-value marker.
  } else if (withStates) {
    if (states_.empty()) {
      SafeStrCopy(text, "Empty", kTextSize);
    } else {
      float n = NearestStateValue(x);
      if (n >= 0) {
        for (const auto &s : states_) {
          // Exact float comparison works because n is a copy of a state's value or of a range end.
          if (s.value == n) {
            SafeStrCopy(text, s.name, kTextSize);
            break;
          }
        }
      }
    }
  } else {
    // Rounded as every number the program and the viewer's pages show
    // (a half away from zero, no "-0"), right-aligned in the format's width.
    const FormatEntry &entry = Entry(formatIndex_);
    // Parsing starts after the percent sign and stops at the point, so "%5.1f" gives width 5 and
    // 12.345 becomes " 12.3". The width is a minimum; longer numbers are not cut to it.
    std::snprintf(text, kTextSize, "%*s", std::atoi(entry.format + 1), FixedNumberText(x, DecimalsOf(entry)).c_str());
  }
  return SafeStrCopy(out, text, size);
}

int32_t ValueFormat::ToScaledInt(double x) const {
  // The limits are checked before the cast, which is undefined for NaN or values outside int32.
  // With scale 10, 1.25 becomes 12.5 and then 13.
  double scaled = std::round(x * Scale());
  if (std::isnan(scaled))
    return 0;
  if (scaled >= static_cast<double>(INT32_MAX))
    return INT32_MAX;
  if (scaled <= static_cast<double>(INT32_MIN))
    return INT32_MIN;
  return static_cast<int32_t>(scaled);
}

// ---------------------------------------------------------------- tables

const char *ValueFormat::FormatStringOf(int32_t index) { return Entry(index).format; }

int32_t ValueFormat::ScaleOf(int32_t index) { return Entry(index).scale; }

int32_t ValueFormat::FormatDecimalsOf(int32_t index) { return DecimalsOf(Entry(index)); }

int32_t ValueFormat::ItemDecimalsOf(int32_t index) { return std::min(FormatDecimalsOf(index), 3); }

const char *ValueFormat::PictureOf(int32_t index) {
  // Unlike Entry, an outside index gives null here, not the first picture.
  return index >= 0 && index < kFormatCount ? kFormats[index].picture : nullptr;
}

const char *const *ValueFormat::PictureList() {
  static const char *const pictures[kFormatCount] = {
      kFormats[0].picture,  kFormats[1].picture,  kFormats[2].picture,  kFormats[3].picture,
      kFormats[4].picture,  kFormats[5].picture,  kFormats[6].picture,  kFormats[7].picture,
      kFormats[8].picture,  kFormats[9].picture,  kFormats[10].picture, kFormats[11].picture,
      kFormats[12].picture, kFormats[13].picture, kFormats[14].picture, nullptr,
  };
  return pictures;
}

const ValueFormat &UnitFormat(UnitFormatId id) {
  // Indexed by the enumerator's number, so rows must follow the order of UnitFormatId; the
  // assertion below catches a differing count, not swapped rows.
  static const ValueFormat formats[] = {
      {"cnts", 0, 0, 4095}, {"Amps", 1, 0, 10},  {"Amps", 1, 0, 20},   {"Amps", 1, 0, 50},   {"", 1, 0, 100},
      {"oC", 1, 0, 100},    {"", 0, 0, 100},     {"", 0, 1, 254},      {"Cnts", 0, 0, 1000}, {"", 0, 0, 30},
      {"sec", 0, 0, 100},   {"msec", 0, 0, 1000}, {"%", 2, 0, 100},    {"KB", 2, 1, 64000},  {"Cnts", 0, 0, 100},
      {"", 0, 0, 10000},    {"", 0, 0, 30},      {"", 0, 0, 10},       {"oC", 1, -50, 50},   {"oC", 1, 20, 35},
  };
  static_assert(std::size(formats) == static_cast<size_t>(UnitFormatId::RawTemperature) + 1);
  return formats[static_cast<size_t>(id)];
}
