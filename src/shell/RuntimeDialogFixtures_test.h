// Test helpers of the dialogs that drive a controller's run time (the
// program and definition uploads, the flash, the polled jobs, the wait for a
// device's scan): a run time scripted per call, beside the forms' own
// dialog helpers.
#pragma once

#include "base/StatusResult.h"
#include "defs/Cord.h"
#include "forms/DialogFixtures_test.h"
#include "project/ControllerDef.h"
#include "project/ControllerRTDummy.h"
#include "project/CtrlStatusInfo.h"
#include "project/DevIdentInfo.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace dialogfixtures {

/// A run time whose operations answer what the test scripts, one script per
/// operation, called with the call's number (from 1); every call is logged.
class ScriptedControllerRT : public ControllerRTDummy {
public:
  std::function<StatusResult(int call, float *value)> devGetV;
  std::function<StatusResult(int call, int32_t address, DevIdentInfo *info)> scanIdent;
  std::function<StatusResult(int call, AsyncProgressMonitor *progress)> initFlash;
  std::function<StatusResult(int call, int32_t *count)> forceHistSend;
  std::function<StatusResult(int call, int32_t *current, int32_t *unused, int32_t *finished, int32_t *succeeded)>
      histSendInfo;
  std::function<StatusResult(int call)> ping;
  /// The definition upload: SetDef and SyncDef with the upload's monitor,
  /// and the controller's status asked after it.
  std::function<StatusResult(int call, AsyncProgressMonitor *progress)> setDef;
  std::function<StatusResult(int call, AsyncProgressMonitor *progress)> syncDef;
  std::function<StatusResult(int call, CtrlStatusInfo *status)> ctrlStatus;

  StatusResult DevGetV(const Cord &block, float *value) override {
    const int n = Log("DevGetV(" + std::string(block.GetBlockName()) + ")");
    return devGetV ? devGetV(n, value) : kResultOK;
  }
  StatusResult CommScanIdent(const Cord &, int32_t address, DevIdentInfo *info) override {
    const int n = Log("CommScanIdent(" + std::to_string(address) + ")");
    return scanIdent ? scanIdent(n, address, info) : kResultOK;
  }
  StatusResult DevInitFlash(const Cord &device, AsyncProgressMonitor *progress, const uint8_t *,
                            int32_t length) override {
    const int n = Log("DevInitFlash(" + std::to_string(device.GetDevAddr()) + ", " + std::to_string(length) + ")");
    return initFlash ? initFlash(n, progress) : kResultOK;
  }
  StatusResult CancelFlash(const Cord &device) override {
    Log("CancelFlash(" + std::to_string(device.GetDevAddr()) + ")");
    return kResultOK;
  }
  StatusResult Disconnect() override {
    Log("Disconnect()");
    return kResultOK;
  }
  StatusResult ForceHistSend(int32_t *count) override {
    const int n = Log("ForceHistSend()");
    return forceHistSend ? forceHistSend(n, count) : kResultOK;
  }
  StatusResult GetHistSendInfo(int32_t *a, int32_t *b, int32_t *c, int32_t *d) override {
    const int n = Log("GetHistSendInfo()");
    return histSendInfo ? histSendInfo(n, a, b, c, d) : kResultOK;
  }
  StatusResult Ping() override {
    const int n = Log("Ping()");
    return ping ? ping(n) : kResultOK;
  }

  StatusResult SetDef(ControllerDef &controller, AsyncProgressMonitor *progress) override {
    const int n = Log("SetDef(" + std::string(controller.GetName()) + ")");
    return setDef ? setDef(n, progress) : kResultOK;
  }
  StatusResult SyncDef(ControllerDef &controller, AsyncProgressMonitor *progress) override {
    const int n = Log("SyncDef(" + std::string(controller.GetName()) + ")");
    return syncDef ? syncDef(n, progress) : kResultOK;
  }
  StatusResult ResumeRecord() override {
    Log("ResumeRecord()");
    return kResultOK;
  }
  StatusResult CtrlGetStatus(CtrlStatusInfo *status) override {
    const int n = Log("CtrlGetStatus()");
    return ctrlStatus ? ctrlStatus(n, status) : kResultOK;
  }

  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> hold(lock_);
    return log_;
  }
  int count(const std::string &prefix) {
    std::lock_guard<std::mutex> hold(lock_);
    int n = 0;
    for (const std::string &c : log_)
      n += c.rfind(prefix, 0) == 0;
    return n;
  }

private:
  // The number of this call among the calls of the same operation.
  int Log(const std::string &call) {
    std::lock_guard<std::mutex> hold(lock_);
    log_.push_back(call);
    const std::string op = call.substr(0, call.find('('));
    int n = 0;
    for (const std::string &c : log_)
      n += c.rfind(op + "(", 0) == 0;
    return n;
  }

  std::mutex lock_;
  std::vector<std::string> log_;
};

} // namespace dialogfixtures
