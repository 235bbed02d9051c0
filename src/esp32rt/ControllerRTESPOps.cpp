// ControllerRTESP: the ESP operations the settings pages and dialogs use,
// and the image thread that uploads the controller's program.
#include "esp32rt/ControllerRTESP.h"

#include "base/AsyncProgressMonitor.h"
#include "base/Blob.h"
#include "base/SmpLock.h"
#include "base/SyncMonitor.h"
#include "base/TextHelpers.h"
#include "esp32/KelvarIntf.h"
#include "esp32rt/ImageMgr.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

/// Copies the record the interface returned into out; false for none.
template <typename Record> bool CopyRecord(const Record *record, Record &out) {
  // Null is the interface's way to say it has no answer; out then keeps what the caller had in it.
  if (!record)
    return false;
  out = *record;
  return true;
}

/// How many image-thread passes wait for the new program to run.
constexpr int32_t kEspProgramWaitPasses = 20;
/// How long one image-thread pass looks for a stop request.
constexpr int32_t kEspImageStopLookMs = 100;

} // namespace

// The pattern of the operations here: EnsureTransport connects if needed and its result is
// ignored, because without a transport the interface call itself fails and supplies the error
// text.
bool ControllerRTESP::GetAllStatus(AllStatus &out, const char **error) {
  EnsureTransport();
  return CopyRecord(devIntf_->GetAllStatus(error), out);
}

bool ControllerRTESP::GetAllIdentInfo(AllIdentInfo &out, const char **error) {
  EnsureTransport();
  if (!CopyRecord(devIntf_->GetAllIdentInfo(error), out))
    return false;
  // The address is kept only after a successful read, so a failed one leaves the earlier
  // identCode_ in place.
  identCode_.store(out.deviceAddress);
  return true;
}

bool ControllerRTESP::GetDevId(DevIdRecord &out, const char **error) {
  EnsureTransport();
  return CopyRecord(devIntf_->GetDevId(error), out);
}

bool ControllerRTESP::SetDevId(DevIdRecord record, const char **error) {
  EnsureTransport();
  return devIntf_->SetDevId(record, error);
}

bool ControllerRTESP::GetImageInfo(ImageInfo &out, const char **error) {
  EnsureTransport();
  return CopyRecord(devIntf_->GetImageInfo(error), out);
}

bool ControllerRTESP::GetRtc(uint64_t &fileTime, const char **error) {
  EnsureTransport();
  // The time comes back as a plain value, so there is no null record to test and the result is
  // true whatever was read.
  fileTime = devIntf_->GetRtc(error);
  return true;
}

bool ControllerRTESP::GetCloudName(char *text, int32_t size, const char **error) {
  EnsureTransport();
  const char *name = devIntf_->GetCloudName(error);
  if (!name)
    return false;
  // With no buffer or a size of 0 the call still succeeds and merely tells that a name was
  // obtained.
  if (text && size > 0)
    SafeStrCopy(text, name, size);
  return true;
}

bool ControllerRTESP::GetRecStatus(uint8_t &status, const char **error) {
  EnsureTransport();
  return devIntf_->GetRecStatus(status, error);
}

bool ControllerRTESP::GetRecSetting(uint8_t &setting, const char **error) {
  EnsureTransport();
  return devIntf_->GetRecSetting(setting, error);
}

bool ControllerRTESP::GetEthernet(EthernetConfig &out, const char **error) {
  EnsureTransport();
  return CopyRecord(devIntf_->GetEthernet(error), out);
}

bool ControllerRTESP::GetWifi(WifiConfig &out, const char **error) {
  EnsureTransport();
  return CopyRecord(devIntf_->GetWifi(error), out);
}

// The record goes out as the caller filled it; no field is checked or adjusted on the way.
bool ControllerRTESP::SetEthernet(const EthernetConfig &config, const char **error) {
  EnsureTransport();
  return devIntf_->SetEthernet(config, error);
}

bool ControllerRTESP::SetWifi(const WifiConfig &config, const char **error) {
  EnsureTransport();
  return devIntf_->SetWifi(config, error);
}

bool ControllerRTESP::GetUdpCloudHostName(HostNameRecord &out, const char **error) {
  EnsureTransport();
  return CopyRecord(devIntf_->GetUdpCloudHostName(error), out);
}

bool ControllerRTESP::GetUdpCloudHistHostName(HostNameRecord &out, const char **error) {
  EnsureTransport();
  return CopyRecord(devIntf_->GetUdpCloudHistHostName(error), out);
}

bool ControllerRTESP::SetNtpHostName(const HostNameRecord &record, const char **error) {
  EnsureTransport();
  return devIntf_->SetNtpHostName(record, error);
}

bool ControllerRTESP::SetPellowHostName(const HostNameRecord &record, const char **error) {
  EnsureTransport();
  return devIntf_->SetPellowHostName(record, error);
}

bool ControllerRTESP::SetUdpCloudHostName(const HostNameRecord &record, const char **error) {
  EnsureTransport();
  return devIntf_->SetUdpCloudHostName(record, error);
}

bool ControllerRTESP::SetUdpCloudHistHostName(const HostNameRecord &record, const char **error) {
  EnsureTransport();
  return devIntf_->SetUdpCloudHistHostName(record, error);
}

bool ControllerRTESP::SetComSettings(const EspComSettings &settings, const char **error) {
  EnsureTransport();
  return devIntf_->SetComSettings(settings, error);
}

bool ControllerRTESP::GetComSettings(EspComSettings &out, const char **error) {
  EnsureTransport();
  return CopyRecord(devIntf_->GetComSettings(error), out);
}

// A single number is written by the interface straight into the caller's variable, so CopyRecord
// has no part here.
bool ControllerRTESP::GetDevAddress(int32_t &address, const char **error) {
  EnsureTransport();
  return devIntf_->GetDevAddress(address, error);
}

bool ControllerRTESP::SetDevAddress(int32_t address, const char **error) {
  EnsureTransport();
  return devIntf_->SetDevAddress(address, error);
}

// The one size applies to all three buffers, so each buffer passed must hold at least that many
// bytes. A null buffer is skipped, and flag is set even when size is 0.
bool ControllerRTESP::GetClock(char *region, char *zoneName, char *posixRule, int32_t size, uint8_t &flag,
                               const char **error) {
  EnsureTransport();
  ClockSettings settings;
  if (!CopyRecord(devIntf_->GetClock(error), settings))
    return false;
  if (size > 0) {
    if (region)
      SafeStrCopy(region, settings.region, size);
    if (zoneName)
      SafeStrCopy(zoneName, settings.zoneName, size);
    if (posixRule)
      SafeStrCopy(posixRule, settings.posixRule, size);
  }
  flag = settings.flag;
  return true;
}

bool ControllerRTESP::SetClock(const char *region, const char *zoneName, const char *posixRule, uint8_t flag,
                               const char **error) {
  EnsureTransport();
  ClockSettings settings;
  // A null text is sent as an empty one, and each copy is bounded by its own field, not by a
  // common size. The record replaces all three texts together, so a caller changing one must pass
  // the other two as well.
  SafeStrCopy(settings.region, region ? region : "", sizeof settings.region);
  SafeStrCopy(settings.zoneName, zoneName ? zoneName : "", sizeof settings.zoneName);
  SafeStrCopy(settings.posixRule, posixRule ? posixRule : "", sizeof settings.posixRule);
  settings.flag = flag;
  settings.valid = 1;
  return devIntf_->SetClock(settings, error);
}

bool ControllerRTESP::GetEmailSettings(char *first, char *second, int32_t size, const char **error) {
  EnsureTransport();
  EmailSettings settings;
  if (!CopyRecord(devIntf_->GetEmailSettings(error), settings))
    return false;
  // As in GetClock, size holds for both buffers and either may be null; a failed read returns
  // earlier and touches neither.
  if (size > 0) {
    if (first)
      SafeStrCopy(first, settings.first, size);
    if (second)
      SafeStrCopy(second, settings.second, size);
  }
  return true;
}

bool ControllerRTESP::SetEmailSettings(const char *first, const char *second, const char **error) {
  EnsureTransport();
  EmailSettings settings;
  SafeStrCopy(settings.first, first ? first : "", sizeof settings.first);
  SafeStrCopy(settings.second, second ? second : "", sizeof settings.second);
  settings.valid = 1;
  return devIntf_->SetEmailSettings(settings, error);
}

bool ControllerRTESP::GetPellowHostName(HostNameRecord &out, const char **error) {
  EnsureTransport();
  return CopyRecord(devIntf_->GetPellowHostName(error), out);
}

bool ControllerRTESP::GetPassword(HostNameRecord &out, const char **error) {
  EnsureTransport();
  return CopyRecord(devIntf_->GetPassword(error), out);
}

bool ControllerRTESP::GetNtpHostName(HostNameRecord &out, const char **error) {
  EnsureTransport();
  return CopyRecord(devIntf_->GetNtpHostName(error), out);
}

bool ControllerRTESP::GetLastHistSend(uint64_t &fileTime, const char **error) {
  EnsureTransport();
  return devIntf_->GetLastHistSend(fileTime, error);
}

const char *ControllerRTESP::GetSplashScreenHeader(const char **error) {
  EnsureTransport();
  // The kept header is shared by the callers.
  SmpLockGuard hold(TransactionLock());
  // The blob is owned here and freed on every path. When there is none, the header kept from an
  // earlier call stays unchanged.
  std::unique_ptr<Blob> header(devIntf_->GetSplashScreenHeader(error));
  if (!header)
    return nullptr;
  // One byte is held back for the terminator: if the field had 64 bytes, a header of 100 would be
  // cut to 63.
  const int32_t n = std::min<int32_t>(header->Size(), static_cast<int32_t>(sizeof splashHeader_.name) - 1);
  // Clearing the whole field first ends the text after n bytes and leaves no tail of a longer,
  // older header behind it.
  std::memset(splashHeader_.name, 0, sizeof splashHeader_.name);
  if (n > 0)
    std::memcpy(splashHeader_.name, header->Data(), static_cast<size_t>(n));
  // A header that is empty or starts with a space counts as not set, though its text is still
  // returned.
  splashHeader_.nameSet = splashHeader_.name[0] != 0 && splashHeader_.name[0] != ' ';
  splashHeader_.valid = true;
  // The pointer leads into this object, not to a copy: the next successful call overwrites the
  // text, and it ends with the run time.
  return splashHeader_.name;
}

bool ControllerRTESP::WriteSplashScreen(const uint8_t *bytes, int32_t size, const char **error) {
  EnsureTransport();
  return devIntf_->WriteSplashScreen(bytes, size, error);
}

bool ControllerRTESP::ClearSplashScreen(const char **error) {
  EnsureTransport();
  return devIntf_->ClearSplashScreen(error);
}

bool ControllerRTESP::GetBluetoothOn(bool &on, const char **error) {
  EnsureTransport();
  return devIntf_->GetBluetoothOn(on, error);
}

bool ControllerRTESP::SetBluetoothOn(bool on, const char **error) {
  EnsureTransport();
  return devIntf_->SetBluetoothOn(on, error);
}

// ---------------------------------------------------------------- image thread

void ControllerRTESP::StopImageThread() {
  // The request lets threadloop leave at its next look, before it starts another command.
  if (imageThreadRunning_.load())
    stopMonitor_->SetRequest();
  // Waits for the pass under way, however long its command takes.
  StopThread();
  // threadloop clears the flag only on a stop request; after a failure or a finished upload it is
  // still set and is cleared here.
  imageThreadRunning_.store(false);
}

// Returns false in every case so that threadloop can report a failure and end the thread in one
// statement. Without a monitor the failure is silent.
bool ControllerRTESP::ImageFailed(const char *text, int32_t a, int32_t b) {
  if (AsyncProgressMonitor *progress = imageProgress_.load())
    progress->Error(text ? text : "", a, b);
  return false;
}

// One pass of the upload: true asks for another pass, false ends the thread. The states run from
// kSendFrames through kStartProgram and kWaitProgram to kConfirmImage, and a pass gives the
// controller at most one command, so a stop request is noticed between commands.
bool ControllerRTESP::threadloop() {
  // This wait also paces the loop: without a request each pass spends about 100 ms here, which is
  // what gives kWaitProgram its duration.
  if (stopMonitor_->WaitRequest(kEspImageStopLookMs)) {
    stopMonitor_->SetAck();
    imageThreadRunning_.store(false);
    return false;
  }
  // Loaded once per pass, so the null tests below and the calls after them concern the same
  // pointer.
  AsyncProgressMonitor *progress = imageProgress_.load();
  const char *error = nullptr;
  switch (imageState_.load()) {
  case kSendFrames: {
    uint32_t sent = 0, count = 0;
    bool done = false;
    imageMgr_->GetProgress(sent, count, done);
    // The pass that finds all frames sent writes nothing; it only changes the state, and the next
    // pass starts the program.
    if (done) {
      imageState_.store(kStartProgram);
      return true;
    }
    // A failure reports the frames sent before this one: with 4 of 10 sent, the error carries 4
    // and 10.
    if (!imageMgr_->WriteFrame(devIntf_.get(), &error))
      return ImageFailed(error, static_cast<int32_t>(sent), static_cast<int32_t>(count));
    // sent was read before the write, hence the + 1: the same frame, once written, shows as 5 of
    // 10.
    if (progress)
      progress->Progress(static_cast<int32_t>(sent + 1), static_cast<int32_t>(count));
    return true;
  }
  case kStartProgram:
    if (progress)
      progress->Status("Starting new program...", 100, 100);
    if (!imageMgr_->Complete(devIntf_.get(), &error))
      return ImageFailed(error, 100, 100);
    // Reached only when Complete succeeded, so the wait never starts for a program that was not
    // started.
    imageState_.store(kWaitProgram);
    return true;
  case kWaitProgram: {
    // waitCount_ grows on every pass, so testing for exactly 0 and 10 shows each text once instead
    // of on each pass.
    if (progress && waitCount_ == 0)
      progress->Status("Waiting for program to run...", 100, 100);
    if (progress && waitCount_ == 10)
      progress->Status("Confirming program integrity...", 100, 100);
    // The count before this pass is compared: 0 to 20 keep waiting, and the 22nd pass, with 21,
    // moves on. At 100 ms a pass that is about 2.2 seconds.
    const int32_t before = waitCount_++;
    if (before > kEspProgramWaitPasses) {
      // Back to 0, so that a later upload waits the full time and shows both texts again.
      waitCount_ = 0;
      imageState_.store(kConfirmImage);
    }
    return true;
  }
  case kConfirmImage:
    if (progress)
      progress->Status("Confirming image integrity.", 100, 100);
    // The image is confirmed only after the wait, and Done is reported only if the controller
    // accepts; otherwise the monitor gets the error instead.
    if (!devIntf_->ImageConfirm(&error))
      return ImageFailed(error, 100, 100);
    if (progress)
      progress->Done();
    return false;
  // A state with no work keeps the thread alive, and it goes on looking for a stop request.
  default:
    return true;
  }
}
