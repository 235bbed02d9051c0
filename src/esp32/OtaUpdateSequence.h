// OtaUpdateSequence: the over-the-air update of an ESP32 controller, one
// state per step: check what runs, boot the factory firmware (unless it
// runs already) and reconnect, send the application image and the PIC
// firmware, boot the application and reconnect again. The progress dialog
// runs the steps on its worker thread and is the sequence's parent: it gets
// the statuses and progress, and shows the error dialogs.
//
// The pauses and the reconnect window run on the run-time clock.
#pragma once

#include "base/AsyncProgressMonitor.h"
#include "base/ErrorHandler.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class ESPFirmwareUploadUtill;
class KelvarIntf;
class OsEvent;
class PICFirmwareUploadUtill;
class SyncMonitor;

/// The owner of a sequence: its monitor, and the error dialogs.
class OtaSequenceParent : public AsyncProgressMonitor {
public:
  /// Shows the error dialog (caption, text) and returns once the user has
  /// closed it.
  virtual void ShowOtaError(const char *caption, const char *text) = 0;
};

/// The steps of the sequence.
enum OtaState : int32_t {
  kOtaCheckStatus = 0,
  kOtaBootFactory = 1,
  kOtaFactoryPause = 2,
  kOtaFactoryReconnect = 3,
  kOtaUploadEsp = 4,
  kOtaUploadPic = 5,
  kOtaBootApplication = 6,
  kOtaApplicationReconnect = 7,
  kOtaFinished = 8,
};

/// The error dialogs' captions and the reconnect failure.
inline constexpr const char *kOtaBootFactoryError = "Boot To Factory Error";
inline constexpr const char *kOtaRebootedError = "Rebooted Error";
inline constexpr const char *kOtaHexUploadError = "Hex Upload Error";
inline constexpr const char *kOtaBootError = "Boot Error";

class OtaUpdateSequence : private ErrorHandler {
public:
  static constexpr int32_t kFactoryPauseMs = 3000;
  static constexpr int32_t kApplicationPauseMs = 2000;
  static constexpr int32_t kReconnectPauseMs = 1000;
  /// A controller that has not answered this long after a reboot has failed.
  static constexpr int64_t kReconnectWindowMs = 30000;

  /// A blank path skips that upload. intf and parent are not owned.
  OtaUpdateSequence(const char *espPath, const char *picPath, KelvarIntf *intf, OtaSequenceParent *parent);
  ~OtaUpdateSequence();
  OtaUpdateSequence(const OtaUpdateSequence &) = delete;
  OtaUpdateSequence &operator=(const OtaUpdateSequence &) = delete;

  /// One state of the sequence; false once it has ended (the parent has
  /// been told Done).
  bool Step();
  /// The user cancelled (or a step failed): the uploads stop at their next
  /// frame or page, a pause or reconnect ends, and the next step ends the
  /// sequence. Safe from any thread.
  void Abort();
  /// The whole sequence completed.
  bool Succeeded() const { return succeeded_.load(std::memory_order_acquire); }
  int32_t State() const { return state_.load(std::memory_order_acquire); }
  /// Every state begun, in order.
  std::vector<int32_t> StatesPassed();
  /// Gets a request when booting the application failed.
  SyncMonitor &StopMonitor() { return *stopMonitor_; }

private:
  /// Waits on the run-time clock; false when an abort ended the wait.
  bool Pause(int32_t ms);
  bool ConnectAfterReboot();
  void Failure(const char *caption, const char *text);

  KelvarIntf *intf_;
  OtaSequenceParent *parent_;
  const bool skipEsp_;
  const bool skipPic_;
  std::unique_ptr<ESPFirmwareUploadUtill> espUpload_;
  std::unique_ptr<PICFirmwareUploadUtill> picUpload_;
  std::unique_ptr<SyncMonitor> stopMonitor_;
  std::unique_ptr<OsEvent> abortEvent_;
  std::atomic<int32_t> state_{kOtaCheckStatus};
  std::atomic<bool> aborted_{false};
  std::atomic<bool> succeeded_{false};
  std::mutex passedLock_;
  std::vector<int32_t> passed_;
};
