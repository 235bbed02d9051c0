// AsyncFlasher: a self-contained firmware flash of one device with its own
// thread. It writes the pages of a hex image one after the other through an
// ISP interface, repeats a failing page up to 25 times a second apart and
// reports progress, retries and the end through a progress monitor. Its
// creator enters ISP mode and erases before, and ends ISP mode after.
#pragma once

#include <cstdint>

class AsyncProgressMonitor;
class DevISPintf;
class HexFileReader;

class AsyncFlasher {
public:
  /// Repeats of one page before the job fails.
  static constexpr int32_t kMaxRetries = 25;
  static constexpr int32_t kStepWaitMs = 10;
  static constexpr int32_t kRetryWaitMs = 1000;

  /// Stops the thread; a job still running reports "Flash Job Closed".
  virtual ~AsyncFlasher() = default;
  /// Starts the job, reporting to progress (which must outlive the job).
  /// False when the thread did not start.
  virtual bool Start(AsyncProgressMonitor *progress) = 0;
  /// The job ends with "Flashing Aborted" at its next step.
  virtual void Abort() = 0;
};

/// A flash job over the ISP interface and the reader (neither owned; both
/// must outlive the job). Owned by the caller.
AsyncFlasher *CreateAsyncFlasher(DevISPintf &isp, const HexFileReader &reader);
