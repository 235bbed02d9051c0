/*
 * Carries a request one way and an acknowledge the other through two independent events; neither
 * wait clears its event, so Reset must come before the next round.
 */
#include "base/SyncMonitor.h"

#include "base/OsEvent.h"

namespace {

class SyncMonitorImpl : public SyncMonitor {
public:
  void SetRequest() override { request_.Set(); }
  bool WaitAck(int32_t ms) override { return ack_.Wait(ms); }
  bool WaitRequest(int32_t ms) override { return request_.Wait(ms); }
  void SetAck() override { ack_.Set(); }
  void Reset() override {
    request_.Reset();
    ack_.Reset();
  }

private:
  OsEvent request_{true, false};
  OsEvent ack_{true, false};
};

} // namespace

SyncMonitor *CreateSyncMonitor() { return new SyncMonitorImpl; }
