// UPDPoller: a thread that waits until a network controller answers. Direct,
// it sends an identity query expecting "Vexo" to host:port every 500 ms;
// through the cloud, it asks the controller for its status every 2500 ms
// (VexoIntfCloudFactory). The first answer sets its flag and ends the
// thread. Steps are timed on the run-time clock (runtime/RTClock.h).
#pragma once

#include "base/CThread.h"
#include "base/RefHolder.h"

#include <atomic>
#include <cstdint>
#include <memory>

class EventFlag;
class VexoIntf;

inline constexpr int32_t kUPDPollerStepMs = 500;
/// How long WaitForController waits.
inline constexpr int32_t kUPDPollerWaitMs = 30000;

class UPDPoller final : public CThread {
public:
  /// Starts the thread "UPDPoller"; via cloud it creates the cloud interface
  /// for controllerName.
  UPDPoller(const char *host, int32_t port, const char *controllerName, bool viaCloud);
  /// Stops the thread, then releases the interface and the flag.
  ~UPDPoller() override;

  /// True when the controller answered within 30000 ms of the run-time clock
  /// from now.
  bool WaitForController();
  /// The cloud interface (null when direct), for its access text.
  VexoIntf *CloudIntf() { return intf_.get(); }

  bool threadloop() override;

private:
  std::unique_ptr<EventFlag> flag_;
  std::atomic<uint8_t> waiting_{0};
  char host_[256] = {};
  char controllerName_[256] = {};
  const bool viaCloud_;
  const int32_t port_;
  std::unique_ptr<VexoIntf> intf_;
  int32_t step_ = 0;
};
