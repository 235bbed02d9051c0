// ProgressPoll: the polled progress dialog, which asks a job on its own
// timer how far it has come instead of being told by a worker, and the two
// jobs that use it: forcing a controller to send its history data and the
// network speed test of a controller; and the prompt that waits, polling on
// its timer too, until a device has been scanned. The jobs work in small
// steps inside the polls, on the GUI thread.
#pragma once

#include "base/ErrorHandler.h"
#include "base/StopWatch.h"

#include <cstdint>

class ControllerRT;
class DeviceDef;
class Form;

class ProgressPollParent {
public:
  virtual ~ProgressPollParent() = default;

  /// Answers 0 while running (percentage and status set), 1 finished, 2
  /// failed (error set); any other answer stops the polling.
  virtual int32_t Poll(float *percentage, const char **status, const char **error) = 0;
  /// Asks the job to stop; its next poll answers 1.
  virtual void Abort() = 0;
};

/// Runs the job under dialog 258 with the caption: 1 when the job finished,
/// 0 when it failed or the user aborted it.
uint8_t RunProgressPoll(Form *parent, const char *caption, ProgressPollParent &job);

/// The polling rhythm: the dialog acts on every 11th tick of 50 ms.
inline constexpr int32_t kPollTickCountdown = 10;

/// Makes the controller send its history data to the cloud.
class SendHistData : public ErrorHandler, public ProgressPollParent {
public:
  explicit SendHistData(ControllerRT &runtime) : runtime_(runtime) {}

  int32_t Poll(float *percentage, const char **status, const char **error) override;
  void Abort() override { aborted_ = 1; }

private:
  void ShowProgress(float *percentage, const char **status);

  ControllerRT &runtime_;
  char status_[1024] = {};
  uint8_t started_ = 0;
  uint8_t finished_ = 0;
  uint8_t aborted_ = 0;
  int32_t current_ = 0;
  int32_t count_ = 0;
};

/// Ten timed pings of the controller, then the average, smallest and
/// largest time in a results box owned by the parent form.
class NetSpeedTest : public ErrorHandler, public ProgressPollParent {
public:
  static constexpr int32_t kTests = 10;

  NetSpeedTest(Form *parent, ControllerRT &runtime) : parent_(parent), runtime_(runtime) {}

  int32_t Poll(float *percentage, const char **status, const char **error) override;
  void Abort() override { aborted_ = 1; }

  float sum() const { return sum_; }
  float minimum() const { return minimum_; }
  float maximum() const { return maximum_; }

private:
  Form *parent_;
  ControllerRT &runtime_;
  char status_[1024] = {};
  uint8_t started_ = 0;
  uint8_t aborted_ = 0;
  int32_t tests_ = 0;
  StopWatch watch_;
  float sum_ = 0;
  float minimum_ = 0;
  float maximum_ = 0;
};

/// "Force Send History Data": true when the controller sent it.
bool ForceSendHistData(Form *parent, ControllerRT &runtime);
/// "Vexo's Network Speed Test": true when all ten pings were timed.
bool RunNetSpeedTest(Form *parent, ControllerRT &runtime);

/// Reads the device's first block every tick under the prompt "Waiting for
/// device(<address>) to be scanned" (dialog 557) until the run time has its
/// data: 1 when the device answered (or failed otherwise; the caller reads
/// it again), 0 when the user cancelled.
uint8_t WaitForDeviceScan(Form *parent, DeviceDef &device, ControllerRT &runtime);
