/*
 * Computes the interval a trend shows from three fields: a mode, a reference time and a row of the
 * span table. Start, centre and end are derived on each call, so scrolling or zooming changes just
 * one field and the interval follows. Searching, reading and zooming each keep the row within the
 * table, because the lookups index it without a check.
 */
#include "pages/HistTimeWindow.h"

#include "base/TextHelpers.h"
#include "base/pStreamRecord.h"

#include <algorithm>
#include <cstdio>

const HistSpanRow kHistSpanTable[kHistSpanCount] = {
    {10, 1, 1, "sec"},      {10, 2, 1, "sec"},      {6, 5, 1, "sec"},       {12, 5, 1, "sec"},
    {12, 10, 1, "sec"},     {3, 1, 60, "min"},      {6, 1, 60, "min"},      {10, 1, 60, "min"},
    {10, 2, 60, "min"},     {6, 5, 60, "min"},      {12, 5, 60, "min"},     {12, 10, 60, "min"},
    {3, 1, 3600, "hr"},     {6, 1, 3600, "hr"},     {10, 1, 3600, "hr"},    {10, 2, 3600, "hr"},
    {6, 5, 3600, "hr"},     {12, 5, 3600, "hr"},    {5, 1, 86400, "day"},   {5, 3, 86400, "day"},
    {5, 6, 86400, "day"},   {10, 9, 86400, "day"},  {12, 5, 86400, "day"},  {12, 10, 86400, "day"},
    {12, 15, 86400, "day"}, {12, 30, 86400, "day"}, {12, 60, 86400, "day"}, {12, 120, 86400, "day"},
};

namespace {

constexpr int32_t kLastRow = kHistSpanCount - 1;

double RowSeconds(int32_t row) {
  const HistSpanRow &r = kHistSpanTable[row];
  return static_cast<double>(r.count) * r.step * r.unitSeconds;
}

} // namespace

int32_t FindSpanIndex(double seconds) {
  // The loop stops one row early because it looks at row i + 1. For example, 599 gives row 6 (360
  // s), as row 7 is 600 s; negative input gives row 0.
  for (int32_t i = 0; i < kLastRow; ++i)
    if (RowSeconds(i + 1) > seconds)
      return i;
  return kLastRow;
}

HistTimeWindow::HistTimeWindow() : time_(UtcFileTimeNow()) {}

HistTimeWindow::HistTimeWindow(int32_t mode, FILETIME time, double spanSeconds)
    : mode_(mode), time_(time), spanIndex_(FindSpanIndex(spanSeconds)) {}

HistTimeWindow::HistTimeWindow(pStreamReader &parent) : time_(UtcFileTimeNow()), spanIndex_(14) {
  pStreamReader record(&parent);
  record.GetInt32(&mode_);
  uint64_t time = 0;
  // Read into a local, so that a record without a whole time leaves the current time in place.
  if (record.GetUInt64(&time))
    time_ = time;
  record.GetInt32(&spanIndex_);
  // The row indexes the table directly: a stored row outside it is kept
  // within it, as zooming does.
  spanIndex_ = std::clamp(spanIndex_, 0, kLastRow);
}

void HistTimeWindow::Write(pStreamW &parent) const {
  pStreamWChild record(parent, kRecordType, kRecordVersion);
  record.PutInt32(mode_);
  record.PutUInt64(time_);
  record.PutInt32(spanIndex_);
}

void HistTimeWindow::SetMode(int32_t mode) {
  if (mode == mode_)
    return;
  // Both getters still use the old mode here, so mode_ must change last. A one-hour window ending
  // at T becomes centred at T - 1800 s.
  if (mode == kModeEnding)
    time_ = EndTime();
  else if (mode == kModeCentred)
    time_ = CentreTime();
  mode_ = mode;
}

FILETIME HistTimeWindow::StartTime() const {
  const double span = SpanSeconds();
  return FileTimeAddSecondsF(time_, mode_ == kModeEnding ? -span : -span / 2);
}

FILETIME HistTimeWindow::CentreTime() const {
  return mode_ == kModeEnding ? FileTimeAddSecondsF(time_, -SpanSeconds() / 2) : time_;
}

FILETIME HistTimeWindow::EndTime() const {
  return mode_ == kModeEnding ? time_ : FileTimeAddSecondsF(time_, SpanSeconds() / 2);
}

FILETIME HistTimeWindow::TimeAt(double fraction) const {
  return FileTimeAddSecondsF(StartTime(), SpanSeconds() * fraction);
}

double HistTimeWindow::SecondsFromStart(FILETIME time) const { return FileTimeDiffSeconds(StartTime(), time); }

double HistTimeWindow::SpanSeconds() const { return RowSeconds(spanIndex_); }

int32_t HistTimeWindow::SpanSteps() const { return Row().count; }

const char *HistTimeWindow::StepLabel(int32_t i) const {
  thread_local char labels[kHistSpanCount][20];
  char *label = labels[spanIndex_];
  const HistSpanRow &row = Row();
  // At most 16 characters for any i, within the row's 20.
  char text[48];
  // Widening i before the multiplication keeps the product in range: the longest text comes from
  // -2147483648 x 120, "-257698037760day".
  std::snprintf(text, sizeof text, "%lld%s", static_cast<long long>(i) * row.step, row.unit);
  SafeStrCopy(label, text, sizeof labels[0]);
  return label;
}

void HistTimeWindow::Shift(double seconds) { time_ = FileTimeAddSecondsF(time_, seconds); }

void HistTimeWindow::Scroll(int32_t step) {
  static constexpr double kFractions[4] = {-0.9, -0.1, 0.1, 0.9};
  if (step >= 0 && step < 4)
    Shift(SpanSeconds() * kFractions[step]);
}

bool HistTimeWindow::Zoom(int32_t step) {
  static constexpr int32_t kMoves[4] = {4, 1, -1, -4};
  if (step < 0 || step >= 4)
    return false;
  // Clamping shortens a move instead of refusing it: step 0 from row 26 aims at 30, stops at 27
  // and returns true. The reference time stays, so an ending window keeps its end and a centred
  // one its middle.
  const int32_t row = std::clamp(spanIndex_ + kMoves[step], 0, kLastRow);
  if (row == spanIndex_)
    return false;
  spanIndex_ = row;
  return true;
}
