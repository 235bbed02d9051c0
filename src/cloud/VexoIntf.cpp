// The maintenance interface of a network controller.
#include "cloud/VexoIntf.h"

#include "base/AsyncProgressMonitor.h"
#include "base/FileTime.h"
#include "base/pStreamRecord.h"
#include "cloud/ControllerRTRemote.h"
#include "cloud/NcConfigRecords.h"
#include "cloud/QNClientProcessor.h"
#include "cloud/SRecordImage.h"
#include "cloud/ServerHosts.h"
#include "project/CtrlStatusInfo.h"
#include "runtime/RTClock.h"

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// Turns each maintenance operation into a request and reply on a processor the object owns. Apart
// from SetAccessText, the operations work through Send, which opens a request, lets a callback
// write the body and waits; a null reply means failure, with the processor's text as the reason.
// Getters read a record out of the reply, while setters only check that one came. LoadFirmware
// chains many such requests, one for each part and a closing one, and gives up at the first part
// without a reply. The factories differ only in where the processor comes from.
constexpr const char kInvalidFirmwareFile[] = "invlaid filename";
constexpr const char kLoadingFirmware[] = "Loading new firmware into flash memory";
constexpr const char kUnreadableStatus[] = "Status record does not read";

class VexoIntfImpl final : public VexoIntf {
public:
  explicit VexoIntfImpl(QNClientProcessor *processor) : processor_(processor) {}

  void SetAccessText(const char *text) override { processor_->SetAccessText(text); }

  bool GetStatusValue(int64_t *value, const char **error) override {
    CtrlStatusInfo status;
    if (!GetStatus(&status, error))
      return false;
    // A null value is allowed: the request has still been made and the reply read, so the call
    // then only tests that the controller reports a status.
    if (value)
      *value = static_cast<int64_t>(status.secondTime);
    return true;
  }

  bool StartServer(const char **error) override { return Plain(kNcStartServer, error); }
  bool StopServer(const char **error) override { return Plain(kNcStopServer, error); }
  bool ClearServerDef(const char **error) override { return Plain(kNcClearServerDef, error); }

  bool GetConfig(DiVerereConfig *config, const char **error) override {
    pStreamReader *reply = Send(kNcGetConfigFile, kNcMaintenanceVersion, kNcMaintenanceWaitMs, nullptr, error);
    if (!reply)
      return false;
    // With a null config the result just says whether a reply arrived.
    if (config)
      config->Read(*reply);
    return true;
  }

  bool SendConfig(const DiVerereConfig &config, const char **error) override {
    return Send(kNcSendConfigFile, kNcMaintenanceVersion, kNcMaintenanceWaitMs,
                [&](pStreamW &w) { config.Write(w); }, error) != nullptr;
  }

  bool GetAddressSettings(NcIpSettings *settings, const char **error) override {
    pStreamReader *reply = Send(kNcGetIPConfig, kNcMaintenanceVersion, kNcMaintenanceWaitMs, nullptr, error);
    if (!reply)
      return false;
    if (settings)
      settings->Read(*reply);
    return true;
  }

  bool SetAddressSettings(const NcIpSettings &settings, const char **error) override {
    return Send(kNcSetIPConfig, kNcMaintenanceVersion, kNcMaintenanceWaitMs,
                [&](pStreamW &w) { settings.Write(w); }, error) != nullptr;
  }

  bool GetStatus(CtrlStatusInfo *status, const char **error) override {
    pStreamReader *reply = Send(kNcCtrlGetStatus, kNcMaintenanceVersion, kNcMaintenanceWaitMs, nullptr, error);
    if (!reply)
      return false;
    // The record is read into a copy, so a reply that does not read leaves the caller's struct
    // untouched. The copy starts from the caller's values, so a field the reader does not set
    // keeps what it had.
    CtrlStatusInfo read = status ? *status : CtrlStatusInfo{};
    if (!ReadCtrlStatusRecord(*reply, &read)) {
      if (error)
        *error = kUnreadableStatus;
      return false;
    }
    if (status)
      *status = read;
    return true;
  }

  bool SetClock(const char **error) override {
    SYSTEMTIME now;
    FileTimeToSystemTime(static_cast<FILETIME>(GetRTClock().UtcNow()), now);
    return Send(kNcResetTime, kNcMaintenanceVersion, kNcMaintenanceWaitMs,
                [&](pStreamW &w) {
                  // Field order is part of the format, with the day of the week before the day.
                  // Monday 14 December 2026, 13:05:09.250 goes out as 2026, 12, 1, 14, 13, 5, 9,
                  // 250, which is 16 bytes.
                  for (uint16_t field : {now.wYear, now.wMonth, now.wDayOfWeek, now.wDay, now.wHour, now.wMinute,
                                         now.wSecond, now.wMilliseconds})
                    w.PutInt16(static_cast<int16_t>(field));
                },
                error) != nullptr;
  }

  bool LoadFirmware(const char *fileName, const char **error, AsyncProgressMonitor *monitor) override {
    SRecordImage image;
    // The whole file is loaded before the first request, so a file that does not load sends
    // nothing to the controller.
    if (!LoadSRecordImage(fileName, image)) {
      if (error)
        *error = kInvalidFirmwareFile;
      if (monitor)
        monitor->Error(kInvalidFirmwareFile, 0, 1);
      return false;
    }
    const int32_t length = image.Length();
    // Rounds up, so a short tail gets a part of its own: 3072 bytes make 1 part, 3076 make 2.
    const int32_t n = (length + kNcFirmwarePartBytes - 1) / kNcFirmwarePartBytes;
    const char *why = nullptr;
    for (int32_t i = 1; i <= n; ++i) {
      // Parts are numbered from 1, offsets from 0. With 3076 bytes, part 2 starts at 3072 and min
      // cuts it to the remaining 4.
      const int32_t offset = (i - 1) * kNcFirmwarePartBytes;
      const int32_t part = std::min(kNcFirmwarePartBytes, length - offset);
      const pStreamReader *reply =
          Send(kNcSetS19, kNcFirmwareVersion, kNcFirmwarePartWaitMs,
               [&](pStreamW &w) {
                 // Five 32-bit fields, 20 bytes, head every part, followed by the part's own
                 // bytes.
                 w.PutInt32(length);
                 w.PutInt32(part);
                 w.PutInt32(i);
                 w.PutInt32(n);
                 w.PutUInt32(image.startAddress);
                 w.Write(image.bytes.data() + offset, part);
               },
               &why);
      // The reason was taken into the local why, so the monitor gets it even when the caller
      // passed no error pointer. Nothing is repeated or undone here.
      if (!reply) {
        if (error)
          *error = why;
        if (monitor)
          monitor->Error(why ? why : "", i, n + 1);
        return false;
      }
      // The total is n + 1 because the closing request counts as a step of its own.
      if (monitor)
        monitor->Progress(i, n + 1);
    }
    if (monitor)
      monitor->Status(kLoadingFirmware, 11, 11);
    // Whether the closing request is answered is not examined.
    const char *ignored = nullptr;
    Send(kNcSetS19, kNcFirmwareVersion, kNcFirmwareClosingWaitMs,
         [&](pStreamW &w) {
           w.PutInt32(length);
           // A length of 0 and the part number 999 mark the closing request, which carries no
           // image bytes. A true result therefore means that each part was answered, not that the
           // flash has been written.
           w.PutInt32(0);
           w.PutInt32(kNcFirmwareClosingPart);
           w.PutInt32(n);
           w.PutUInt32(image.startAddress);
         },
         &ignored);
    if (monitor)
      monitor->Progress(n + 1, n + 1);
    return true;
  }

private:
  // The returned reply stays the processor's and is not freed here. An empty body callback sends a
  // request without content.
  pStreamReader *Send(int32_t command, uint32_t version, int32_t timeOutMs,
                      const std::function<void(pStreamW &)> &body, const char **error) {
    pStreamW &writer = processor_->BeginRequest(command, version);
    if (body)
      body(writer);
    return processor_->Request(error, timeOutMs);
  }

  bool Plain(int32_t command, const char **error) {
    return Send(command, kNcMaintenanceVersion, kNcMaintenanceWaitMs, nullptr, error) != nullptr;
  }

  std::unique_ptr<QNClientProcessor> processor_;
};

} // namespace

// Passes a null processor on as a null interface, so callers of the factories can meet null.
// Otherwise the interface owns the processor and deletes it with itself.
VexoIntf *VexoIntfOver(QNClientProcessor *processor) { return processor ? new VexoIntfImpl(processor) : nullptr; }

VexoIntf *VexoIntfFactory(const char *host) {
  return VexoIntfOver(QNClientProcessorDirectFactory(host, GetNetControllerPort(), kVexoApplicationName));
}

VexoIntf *VexoIntfCloudFactory(const char *controllerName) {
  return VexoIntfOver(QNClientProcessorCloudFactory(controllerName));
}
