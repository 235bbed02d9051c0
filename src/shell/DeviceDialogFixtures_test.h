// Test helpers of the device setting, flashing and progress dialogs: a
// controller run time whose clock, Modbus, reset and flash operations answer
// what the test scripts, writing every call down.
#pragma once

#include "base/AsyncProgressMonitor.h"
#include "base/Blob.h"
#include "base/CalendarTime_test.h"
#include "base/FileTime.h"
#include "base/StatusResult.h"
#include "defs/Cord.h"
#include "net/MBResult.h"
#include "project/ControllerRTDummy.h"

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace devdialogs {

/// "2024-03-05 10:11:12" of the fields.
inline std::string ClockText(const SYSTEMTIME &t) {
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                t.wSecond);
  return text;
}

/// A run time scripted per operation; each script gets the number of the
/// call among the calls of its operation (from 1). Unscripted operations
/// succeed. Calls are written down as "<operation>(<arguments>)".
class ScriptedDeviceRT : public ControllerRTDummy {
public:
  std::function<StatusResult(int call, SYSTEMTIME *time)> readRTC;
  std::function<StatusResult(int call)> writeRTC;
  /// Makes *result; unscripted, a complete result.
  std::function<StatusResult(int call, const std::vector<uint8_t> &request, MBResult **result)> transaction;
  std::function<StatusResult(int call)> sendReset;
  /// The five flash words; unscripted, a job that is not running.
  std::function<StatusResult(int call, int32_t *words)> flashStatus;
  std::function<StatusResult(int call, std::string &text)> flashLog;
  std::function<StatusResult(int call, int32_t address, AsyncProgressMonitor *monitor)> initFlash;
  std::function<StatusResult(int call)> cancelFlash;

  StatusResult DevReadRTC(const Cord &device, SYSTEMTIME *time) override {
    const int n = Log("DevReadRTC", std::to_string(device.GetDevAddr()));
    return readRTC ? readRTC(n, time) : kResultOK;
  }
  StatusResult DevWriteRTC(const Cord &device, SYSTEMTIME time) override {
    const int n = Log("DevWriteRTC", std::to_string(device.GetDevAddr()) + " " + ClockText(time));
    return writeRTC ? writeRTC(n) : kResultOK;
  }
  StatusResult CommMBTransaction(const Cord &, int32_t address, const uint8_t *request, int32_t length,
                                 MBResult **result, uint8_t, int32_t) override {
    std::vector<uint8_t> bytes(request, request + length);
    std::string text = std::to_string(address) + ":";
    for (uint8_t b : bytes)
      text += " " + std::to_string(b);
    const int n = Log("MB", text);
    if (transaction)
      return transaction(n, bytes, result);
    // As a device answers: a device command (70) with its acknowledgement,
    // a Modbus request with the echo a register write gives.
    if (length > 0 && request[0] == 70) {
      const uint8_t ack[] = {70, 'A'};
      *result = CreateMBResultComplete(ack, sizeof ack, address, 0, sizeof ack);
    } else {
      *result = CreateMBResultComplete(request, length, address, 0, length);
    }
    return kResultOK;
  }
  StatusResult CommSendReset(const Cord &, int32_t address) override {
    const int n = Log("CommSendReset", std::to_string(address));
    return sendReset ? sendReset(n) : kResultOK;
  }
  StatusResult FlashStatus(const Cord &, int32_t *words) override {
    const int n = Log("FlashStatus", "");
    if (flashStatus)
      return flashStatus(n, words);
    words[0] = -1;
    words[4] = 0;
    return kResultOK;
  }
  StatusResult GetFlashLog(const Cord &, Blob **log) override {
    const int n = Log("GetFlashLog", "");
    std::string text;
    StatusResult result = flashLog ? flashLog(n, text) : kResultOK;
    if (result.IsOK())
      *log = CreateBlobCopy(text.c_str(), static_cast<int32_t>(text.size()) + 1);
    return result;
  }
  StatusResult DevInitFlash(const Cord &device, AsyncProgressMonitor *monitor, const uint8_t *image,
                            int32_t length) override {
    const int n = Log("DevInitFlash", std::to_string(device.GetLevel()) + " " +
                                          std::to_string(device.GetDevAddr()));
    {
      std::lock_guard<std::mutex> hold(lock_);
      images_.emplace_back(image, image + length);
      monitors_.push_back(monitor);
    }
    return initFlash ? initFlash(n, device.GetDevAddr(), monitor) : kResultOK;
  }
  StatusResult CancelFlash(const Cord &) override {
    const int n = Log("CancelFlash", "");
    return cancelFlash ? cancelFlash(n) : kResultOK;
  }

  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> hold(lock_);
    return log_;
  }
  /// The calls of one operation.
  std::vector<std::string> calls(const std::string &operation) {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<std::string> out;
    for (const std::string &c : log_)
      if (c.rfind(operation + "(", 0) == 0)
        out.push_back(c);
    return out;
  }
  int count(const std::string &operation) { return static_cast<int>(calls(operation).size()); }
  std::vector<std::vector<uint8_t>> images() {
    std::lock_guard<std::mutex> hold(lock_);
    return images_;
  }
  std::vector<AsyncProgressMonitor *> monitors() {
    std::lock_guard<std::mutex> hold(lock_);
    return monitors_;
  }

private:
  int Log(const std::string &operation, const std::string &arguments) {
    std::lock_guard<std::mutex> hold(lock_);
    log_.push_back(operation + "(" + arguments + ")");
    int n = 0;
    for (const std::string &c : log_)
      n += c.rfind(operation + "(", 0) == 0;
    return n;
  }

  std::mutex lock_;
  std::vector<std::string> log_;
  std::vector<std::vector<uint8_t>> images_;
  std::vector<AsyncProgressMonitor *> monitors_;
};

/// The five flash words of a poll.
struct FlashWords {
  int32_t count, done, address, percent, active;
  void Into(int32_t *words) const {
    words[0] = count;
    words[1] = done;
    words[2] = address;
    words[3] = percent;
    words[4] = active;
  }
};

} // namespace devdialogs
