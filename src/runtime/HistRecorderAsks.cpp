// HistRecorderAsk: what the users of the held recorder ask of it together.
// The asks change, and the recorder is told, under one lock, so that the
// recorder follows the asks in the order they were made.
#include "runtime/HistRecorder.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace {

struct Asked {
  HistRecorderMode mode = HistRecorderMode::kStopped;
  int32_t interval = 0;

  bool operator==(const Asked &) const = default;
};

std::mutex asksMutex;
// The asks other than kStopped.
std::map<const HistRecorderAsk *, Asked> asks;

Asked Together() {
  Asked together;
  for (const auto &[user, asked] : asks)
    if (asked.mode > together.mode)
      together = asked;
    else if (asked.mode == together.mode)
      together.interval = std::min(together.interval, asked.interval);
  return together;
}

void Bring(HistRecorderRT &recorder, const Asked &before, const Asked &after) {
  if (after.mode == HistRecorderMode::kStopped) {
    recorder.Stop();
    return;
  }
  if (after == before)
    return;
  // A Stop writes the active recording's last record and withdraws its scan
  // requests, which a passive start would leave in place.
  if (before.mode == HistRecorderMode::kActive)
    recorder.Stop();
  recorder.Start(after.interval, after.mode == HistRecorderMode::kPassive ? 1 : 0);
}

} // namespace

HistRecorderAsk::~HistRecorderAsk() {
  bool asking;
  {
    std::lock_guard<std::mutex> hold(asksMutex);
    asking = asks.count(this) != 0;
  }
  if (asking)
    Ask(HistRecorderMode::kStopped, 0);
}

void HistRecorderAsk::Ask(HistRecorderMode mode, int32_t interval) {
  const RefHolder<HistRecorderRT> recorder = GetHistRecorder();
  std::lock_guard<std::mutex> hold(asksMutex);
  const Asked before = Together();
  if (mode == HistRecorderMode::kStopped)
    asks.erase(this);
  else
    asks[this] = {mode, interval};
  if (recorder)
    Bring(*recorder, before, Together());
}
