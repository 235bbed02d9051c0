// The history recorder of this process: CreateHistRecorder makes it (and its
// thread) at start-up, everybody reaches it through GetHistRecorder, and
// ReleaseHistRecorder lets it go at exit.
#pragma once

#include "base/RefHolder.h"
#include "history/HistDataBlob.h"
#include "project/HistRecorderRT.h"

/// Makes a new recorder and puts it into the process-wide holder (the one
/// held before is released). Its thread waits on the run-time clock.
void CreateHistRecorder();
/// Puts recorder into the holder in place of the one held (tests hold a
/// stand-in there).
void SetHistRecorder(const RefHolder<HistRecorderRT> &recorder);
/// Empties the holder; the recorder goes when no other holder shares it.
void ReleaseHistRecorder();
/// The held recorder (empty before CreateHistRecorder).
RefHolder<HistRecorderRT> GetHistRecorder();

/// How a user of the held recorder asks it to run.
enum class HistRecorderMode : uint8_t { kStopped, kPassive, kActive };

/// One user's ask of the held recorder (each controller this program runs
/// holds one); the ask is withdrawn when it ends. The recorder runs as its
/// users ask together: actively while any asks so, at the shortest interval
/// of those; otherwise passively at the shortest interval asked; otherwise
/// it is stopped.
class HistRecorderAsk {
public:
  HistRecorderAsk() = default;
  ~HistRecorderAsk();
  HistRecorderAsk(const HistRecorderAsk &) = delete;
  HistRecorderAsk &operator=(const HistRecorderAsk &) = delete;

  /// Asks the mode at the interval (seconds) and tells the held recorder
  /// what changes in what all ask together: Stop when they ask it stopped
  /// (also when it was); a Start, after a Stop when an active recording
  /// ends or changes its interval, when they ask another mode or interval.
  void Ask(HistRecorderMode mode, int32_t interval);
};

/// A new recorder outside the holder, owned by the caller (tests); it hands
/// out history blobs of at most largestBlob bytes, and null for a history
/// that needs a larger one.
HistRecorderRT *CreateHistRecorderRT(int64_t largestBlob = kHistBlobMaxSize);

/// The limits the recorder keeps its history within.
inline constexpr int64_t kHistRecorderMaxBytes = 10000000;
inline constexpr int32_t kHistRecorderTrimAfterSeconds = 32400; // 9 hours
inline constexpr int32_t kHistRecorderKeepSeconds = 28800;      // 8 hours
