// SimCommRT: what the simulated comm run times answer alike.
#pragma once

#include "base/StatusResult.h"
#include "runtime/AsyncProgressMonitor.h"
#include "runtime/CommRT.h"

#include <cstdint>

/// The operations a simulated comm answers at once, over the comm interface
/// Comm (CommRT or CommRTDevice): it keeps no suspensions, scan requests or
/// flashes, and an upload or a flash reports its end at once.
template <class Comm> class SimCommRT : public Comm {
public:
  StatusResult ClearSuspensions() override { return kResultOK; }
  StatusResult CancelFlash() override { return kResultOK; }
  StatusResult DevRequestScan(const Cord &) override { return kResultOK; }
  StatusResult DevCancelScan(const Cord &) override { return kResultOK; }
  StatusResult DevInitUpload(int32_t, AsyncProgressMonitor *monitor, const HwProgBuf &) override {
    return EndedAtOnce(monitor);
  }
  StatusResult DevInitFlash(int32_t, AsyncProgressMonitor *monitor, const uint8_t *, int32_t) override {
    return EndedAtOnce(monitor);
  }

private:
  static StatusResult EndedAtOnce(AsyncProgressMonitor *monitor) {
    if (monitor)
      monitor->Done();
    return kResultOK;
  }
};
