// The over-the-air update sequence of an ESP32 controller.
#include "esp32/OtaUpdateSequence.h"

#include "base/OsEvent.h"
#include "base/SyncMonitor.h"
#include "esp32/FirmwareUpload.h"
#include "esp32/KelvarIntf.h"
#include "runtime/RTClock.h"

#include <cstring>
#include <string>

namespace {

// Converts milliseconds to the unit of UtcNow, so 1 ms is 10000 ticks and the 30000 ms reconnect
// window becomes 300000000 ticks.
constexpr int64_t kOtaTicksPerMs = 10000;

// Null, an empty string and a run of spaces or tabs all count as blank; any other character, a
// line break included, makes it a path.
bool IsBlankPath(const char *path) {
  if (!path)
    return true;
  for (; *path; ++path)
    if (*path != ' ' && *path != '\t')
      return false;
  return true;
}

} // namespace

// Both upload objects are created even when their path is blank, so Abort can call them without a
// null check; the skip flags alone decide whether Step uses them.
OtaUpdateSequence::OtaUpdateSequence(const char *espPath, const char *picPath, KelvarIntf *intf,
                                     OtaSequenceParent *parent)
    : intf_(intf), parent_(parent), skipEsp_(IsBlankPath(espPath)), skipPic_(IsBlankPath(picPath)),
      espUpload_(CreateESPFirmwareUpload(espPath ? espPath : "", intf)),
      picUpload_(CreatePICFirmwareUpload(picPath ? picPath : "", intf)), stopMonitor_(CreateSyncMonitor()),
      abortEvent_(std::make_unique<OsEvent>(true, false)) {}

// Defined here because deleting through the unique_ptr members needs the complete types, which the
// header only declares.
OtaUpdateSequence::~OtaUpdateSequence() = default;

// The flag is set before the event: a wait that the event ends must already find aborted_ true, or
// Step would show a reconnect error for a user's cancel.
void OtaUpdateSequence::Abort() {
  aborted_.store(true, std::memory_order_release);
  abortEvent_->Set();
  espUpload_->Abort();
  picUpload_->Abort();
}

std::vector<int32_t> OtaUpdateSequence::StatesPassed() {
  std::lock_guard<std::mutex> hold(passedLock_);
  return passed_;
}

bool OtaUpdateSequence::Pause(int32_t ms) { return !GetRTClock().WaitEvent(*abortEvent_, ms); }

// The dialog blocks until the user closes it, and only then is the sequence aborted; the following
// Step reports Done.
void OtaUpdateSequence::Failure(const char *caption, const char *text) {
  parent_->ShowOtaError(caption, text ? text : "");
  Abort();
}

// Polls until the controller answers. The window is checked only after a failed attempt and must
// be exceeded, so at least one attempt is made and a failure at exactly 30 s still leads to
// another.
bool OtaUpdateSequence::ConnectAfterReboot() {
  RTClock &clock = GetRTClock();
  const int64_t start = clock.UtcNow();
  for (;;) {
    const char *error = nullptr;
    if (intf_->GetEsp32AliveStatus(&error))
      return true;
    // Copied so that the text does not depend on the interface's pointer during the pause.
    const std::string text = error ? error : "";
    if (clock.UtcNow() - start > kReconnectWindowMs * kOtaTicksPerMs) {
      SetError("Failed to connect after reboot(%s)", text.c_str());
      return false;
    }
    // The user's abort ends the wait for the controller as well.
    if (!Pause(kReconnectPauseMs)) {
      SetError("Failed to connect after reboot(%s)", text.c_str());
      return false;
    }
  }
}

bool OtaUpdateSequence::Step() {
  if (aborted_.load(std::memory_order_acquire)) {
    parent_->Done();
    return false;
  }
  const int32_t state = state_.load(std::memory_order_acquire);
  {
    std::lock_guard<std::mutex> hold(passedLock_);
    // Recorded before the state's work, so a state that fails is listed, while one cut off by the
    // abort check above is not.
    passed_.push_back(state);
  }
  int32_t next = state;
  const char *error = nullptr;
  switch (state) {
  case kOtaCheckStatus: {
    parent_->Status("Checking Status...", 0, 0);
    const AliveStatus *alive = intf_->GetEsp32AliveStatus(&error);
    // Without an answer the firmware counts as not factory, and the factory boot is tried. The
    // search is case-sensitive: "kelvar-fact" does not match.
    const bool factory =
        alive && (std::strstr(alive->runningName, "Factory") || std::strstr(alive->runningName, "FACT"));
    next = factory ? kOtaUploadEsp : kOtaBootFactory;
    break;
  }
  case kOtaBootFactory:
    parent_->Status("Booting Factory Mode...", 0, 0);
    if (!intf_->FactoryBootloader(&error))
      Failure(kOtaBootFactoryError, error);
    next = kOtaFactoryPause;
    break;
  case kOtaFactoryPause:
    // The result can be ignored, since an abort is caught at the start of the next Step.
    Pause(kFactoryPauseMs);
    next = kOtaFactoryReconnect;
    break;
  case kOtaFactoryReconnect:
  case kOtaApplicationReconnect:
    // The states are numbered so that the successor is one higher: 3 leads to 4 (application
    // upload), 7 to 8 (finished). After an abort no dialog is shown.
    if (ConnectAfterReboot())
      next = state + 1;
    else if (!aborted_.load(std::memory_order_acquire))
      Failure(kOtaRebootedError, ErrorText());
    break;
  case kOtaUploadEsp:
    if (skipEsp_ || espUpload_->Upload(parent_, &error))
      next = kOtaUploadPic;
    else
      Failure(kOtaHexUploadError, error);
    break;
  case kOtaUploadPic:
    if (skipPic_ || picUpload_->Upload(parent_, &error))
      next = kOtaBootApplication;
    else
      Failure(kOtaHexUploadError, error);
    break;
  case kOtaBootApplication:
    parent_->Status("Booting Application...", 0, 0);
    if (intf_->OtaBootFromApp(&error)) {
      Pause(kApplicationPauseMs);
      next = kOtaApplicationReconnect;
    } else {
      const std::string text = error ? error : "";
      stopMonitor_->SetRequest();
      parent_->Error(text.c_str(), 0, 0);
      Failure(kOtaBootError, text.c_str());
    }
    break;
  default:
    // Success needs this extra step after the last reconnect; an abort that arrives before it
    // still ends the sequence as not succeeded.
    succeeded_.store(true, std::memory_order_release);
    state_.store(kOtaFinished, std::memory_order_release);
    parent_->Done();
    return false;
  }
  state_.store(next, std::memory_order_release);
  return true;
}
