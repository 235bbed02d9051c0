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

/// A new recorder outside the holder, owned by the caller (tests); it hands
/// out history blobs of at most largestBlob bytes, and null for a history
/// that needs a larger one.
HistRecorderRT *CreateHistRecorderRT(int64_t largestBlob = kHistBlobMaxSize);

/// The limits the recorder keeps its history within.
inline constexpr int64_t kHistRecorderMaxBytes = 10000000;
inline constexpr int32_t kHistRecorderTrimAfterSeconds = 32400; // 9 hours
inline constexpr int32_t kHistRecorderKeepSeconds = 28800;      // 8 hours
