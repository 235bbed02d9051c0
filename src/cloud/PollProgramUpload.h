// PollProgramUpload: the worker that follows a program upload or firmware
// flash on a remote network controller. Every 1500 ms it asks the controller
// (command 14101) how far the job has come and reports to the caller's
// monitor: the first answer and every change of step as Progress, the end as
// Done or Error. It ends with the controller's job.
#pragma once

#include "base/CThread.h"
#include "defs/Cord.h"

#include <cstdint>
#include <vector>

class AsyncProgressMonitor;
class ControllerRTRemote;

/// The upload status reply (body of the reply to 14101), little-endian.
struct UploadStatusReply {
  static constexpr int32_t kTextSize = 256;
  int32_t step = 0;
  int32_t steps = 0;
  bool failed = false;
  /// Zero-terminated within its 256 bytes, whatever the controller sent.
  char text[kTextSize] = {};
  bool done = false;
};

/// Reads the reply record's body into *out; false when it is short.
bool ReadUploadStatusReply(const uint8_t *body, int32_t length, UploadStatusReply *out);

class PollProgramUpload final : public CThread {
public:
  static constexpr int32_t kPeriodMs = 1500;
  static constexpr int32_t kPollTimeOutMs = 3000;
  static constexpr int32_t kPollRetries = 2;

  /// The monitor and the run time are not owned; the run time owns the job.
  PollProgramUpload(AsyncProgressMonitor *monitor, ControllerRTRemote *runTime, const Cord &device);
  ~PollProgramUpload() override;

  /// One step on the caller's thread; when it asks to go on, the thread
  /// "PollProgramUpload" repeats it every 1500 ms.
  void Start();
  bool threadloop() override { return Step(); }

private:
  bool Step();
  /// One poll; false when the job ends.
  bool Poll();

  AsyncProgressMonitor *monitor_;
  ControllerRTRemote *runTime_;
  Cord device_;
  int32_t lastStep_ = -1;
  int32_t lastSteps_ = -1;
};
