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

// The asks other than kStopped. Never destroyed: a run time may end after
// the statics.
struct Asks {
  std::mutex mutex;
  std::map<const HistRecorderAsk *, Asked> of;
};

Asks &TheAsks() {
  static Asks *asks = new Asks;
  return *asks;
}

Asked Together(const Asks &asks) {
  Asked together;
  for (const auto &[user, asked] : asks.of)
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
  Asks &asks = TheAsks();
  bool asking;
  {
    std::lock_guard<std::mutex> hold(asks.mutex);
    asking = asks.of.count(this) != 0;
  }
  if (asking)
    Ask(HistRecorderMode::kStopped, 0);
}

void HistRecorderAsk::Ask(HistRecorderMode mode, int32_t interval) {
  const RefHolder<HistRecorderRT> recorder = GetHistRecorder();
  Asks &asks = TheAsks();
  std::lock_guard<std::mutex> hold(asks.mutex);
  const Asked before = Together(asks);
  if (mode == HistRecorderMode::kStopped)
    asks.of.erase(this);
  else
    asks.of[this] = {mode, interval};
  if (recorder)
    Bring(*recorder, before, Together(asks));
}
