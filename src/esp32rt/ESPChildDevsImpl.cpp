// ESPChildDevsImpl: function-70 commands and the upload and flash jobs of an
// ESP32 controller's child devices.
#include "esp32rt/ESPChildDevs.h"

#include "base/AsyncProgressMonitor.h"
#include "base/CThread.h"
#include "base/ErrorHandler.h"
#include "base/StatusResult.h"
#include "base/SyncMonitor.h"
#include "compiler/HwProgBuf.h"
#include "net/MBResult.h"
#include "project/QNPointDef.h"
#include "runtime/DevCommands.h"
#include "runtime/DeviceJobs.h"
#include "runtime/QNProgrammer.h"
#include "runtime/qnNet.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// One object is the command set, the worker thread and the holder of the error text. The single
// commands run on the caller's thread and leave a running job alone. The two starts stop the old
// job, fill the job fields and then start the thread, which calls threadloop pass after pass.
class ESPChildDevsImpl : public ESPChildDevs, public CThread, public ErrorHandler {
public:
  explicit ESPChildDevsImpl(qnNet *net)
      : net_(net), programmer_(CreateQNProgrammer(net, 0)), flashStop_(CreateSyncMonitor()),
        flasher_(CreateDeviceFlashMgr(flashStop_.get())) {}

  // The thread has to end in this body: threadloop is overridden here and uses the members, which
  // are destroyed as soon as the body returns.
  ~ESPChildDevsImpl() override {
    // The flash's erase wait ends early; the command under way finishes.
    flashStop_->SetRequest();
    StopThread();
  }

  bool SetValue(int32_t address, int32_t index, float value, const char **error) override {
    // The float goes to the command unconverted; Check turns the outcome into the bool and the
    // error text.
    return Check(DevSetValue(*net_, address, index, value), error);
  }

  bool IdentScan(const QNPointDef &, int32_t address, DevIdentInfo &info, const char **error) override {
    return Check(DevIdentScan(*net_, address, info), error);
  }

  bool Transaction(const QNPointDef &, int32_t address, const uint8_t *request, int32_t length, MBResult **result,
                   uint8_t expectReply, int32_t timeoutMs, const char **) override {
    // The outcome is a new object in every case, so without a result pointer it has to be deleted
    // here.
    MBResult *outcome = net_->Transact(address, request, length, expectReply, timeoutMs);
    if (result)
      *result = outcome;
    else
      delete outcome;
    return true;
  }

  bool Reset(const QNPointDef &, int32_t address, const char **error) override {
    return Check(DevReset(*net_, address), error);
  }

  bool ReadClock(int32_t address, SYSTEMTIME &time, const char **error) override {
    return Check(DevReadRTC(*net_, address, time), error);
  }

  bool WriteClock(int32_t address, const SYSTEMTIME &time, const char **error) override {
    return Check(DevWriteRTC(*net_, address, time), error);
  }

  bool ClearNV(int32_t address, const char **error) override { return Check(DevClearNV(*net_, address), error); }

  bool ChangeAddress(const QNPointDef &path, int32_t newAddress, const char **error) override {
    // The device part is parsed as decimal text: "7" sends the command to address 7, and text with
    // no leading digits gives 0.
    const int current = std::atoi(path.Device());
    // The new address is passed before the current one; both are plain integers, so the compiler
    // would not catch a swap.
    return Check(DevAddressChange(*net_, newAddress, current), error);
  }

  bool GetPreConfig(int32_t address, DevPreConfigInfo &info, const char **error) override {
    return Check(PreConfig(*net_, address, info), error);
  }

  bool StartUpload(int32_t address, AsyncProgressMonitor *progress, const HwProgBuf &image,
                   const char **error) override {
    // The job last started is the one that runs: the running one ends before
    // the programmer is touched.
    StopThread();
    flashing_ = false;
    // An image of no page is a job of no step: it is done on its first pass.
    const bool empty = image.Size() <= 0;
    // On refusal no job is running, progress receives no call and the caller learns of it from the
    // return value alone.
    if (!empty && !programmer_->SetProgram(image))
      return FailOut(error, "Error:QN program of %d bytes is too large: a device takes at most %d pages of 64 bytes, "
                  "Starting program upload", image.Size(), kMaxProgramPages);
    programmer_->SetAddress(address);
    currentStep_ = 0;
    // An empty image skips SetProgram, so the programmer may still hold an earlier program; its
    // page count must not be used then.
    stepCount_ = empty ? 0 : programmer_->PageCount();
    progress_ = progress;
    // The thread starts last because the worker reads the job fields without a lock.
    StartThread("ESPChildDevs", 0);
    return true;
  }

  bool StartFlash(int32_t address, AsyncProgressMonitor *progress, const uint8_t *bytes, int32_t length,
                  const char **error) override {
    StopThread();
    // The flasher holds this monitor, so it is cleared only once the old job has ended and before
    // the new one begins.
    flashStop_->Reset();
    flashing_ = true;
    int32_t steps = 0;
    // Start checks the record and fills in the step count before any thread runs, so a bad record
    // is reported to the caller directly.
    const StatusResult started = flasher_->Start(address, bytes, length, steps);
    if (started.IsError()) {
      flashing_ = false;
      return FailOut(error, "%s", started.text);
    }
    stepCount_ = steps;
    currentStep_ = 0;
    progress_ = progress;
    StartThread("ESPChildDevs", 0);
    return true;
  }

  // True asks for another pass and false ends the job. Each pass does at most one step, which
  // gives a stop request a chance between steps.
  bool threadloop() override { return flashing_ ? FlashStep() : UploadStep(); }

private:
  // Runs steps 0 to stepCount_ inclusive. With 3 steps, Step is called for 0, 1, 2 and 3; the
  // first three report 1/3, 2/3 and 3/3, the last reports Done.
  bool FlashStep() {
    const StatusResult step = flasher_->Step(*net_, currentStep_);
    if (step.IsError()) {
      if (progress_)
        progress_->Error(step.text, currentStep_, stepCount_);
      flashing_ = false;
      return false;
    }
    // Tested after Step, unlike in UploadStep: the closing step has to run too, and testing first
    // would leave it out.
    if (currentStep_ >= stepCount_) {
      if (progress_)
        progress_->Done();
      flashing_ = false;
      return false;
    }
    ++currentStep_;
    if (progress_)
      progress_->Progress(currentStep_, stepCount_);
    return true;
  }

  // Sends pages 0 to stepCount_ - 1, one a pass. Done comes on the pass after the last page, which
  // sends nothing.
  bool UploadStep() {
    if (currentStep_ >= stepCount_) {
      if (progress_)
        progress_->Done();
      return false;
    }
    const char *pageError = nullptr;
    if (!programmer_->SendPage(currentStep_, &pageError)) {
      char text[ErrorHandler::kErrorTextSize];
      std::snprintf(text, sizeof text, "Send Program error: %s", pageError ? pageError : "");
      // The position is the number of pages already sent: a failure on the second of three pages
      // reports 1/3.
      if (progress_)
        progress_->Error(text, currentStep_, stepCount_);
      return false;
    }
    char text[256];
    std::snprintf(text, sizeof text, "Uploading Page %d of %d", currentStep_ + 1, stepCount_);
    if (progress_) {
      progress_->Status(text, currentStep_ + 1, stepCount_);
      progress_->Progress(currentStep_ + 1, stepCount_);
    }
    ++currentStep_;
    return true;
  }

  bool Check(const StatusResult &result, const char **error) {
    if (result.IsOK())
      return true;
    // The text goes in as an argument, not as the format, so a percent sign in it is harmless.
    return FailOut(error, "%s", result.text);
  }

  qnNet *net_;
  std::unique_ptr<QNProgrammer> programmer_;
  // Declared before flasher_, which takes its pointer in the constructor and is destroyed before
  // it.
  std::unique_ptr<SyncMonitor> flashStop_;
  std::unique_ptr<DeviceFlashMgr> flasher_;
  // Set by the starts while no job runs, then used by the worker alone.
  int32_t currentStep_ = 0;
  int32_t stepCount_ = 0;
  // Not owned and may be null, so each report tests it first.
  AsyncProgressMonitor *progress_ = nullptr;
  bool flashing_ = false;
};

} // namespace

ESPChildDevs *CreateESPChildDevs(qnNet *net) { return new ESPChildDevsImpl(net); }
