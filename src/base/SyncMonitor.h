// SyncMonitor: a request/acknowledge handshake between an owner and a worker
// thread, over two manual-reset events that stay set until Reset.
#pragma once

#include <cstdint>

class SyncMonitor {
public:
  virtual ~SyncMonitor() = default;
  virtual void SetRequest() = 0;
  /// True when the acknowledge is set within ms.
  virtual bool WaitAck(int32_t ms) = 0;
  /// True when a request is set within ms (0: looks without waiting).
  virtual bool WaitRequest(int32_t ms) = 0;
  virtual void SetAck() = 0;
  /// Clears both.
  virtual void Reset() = 0;
};

SyncMonitor *CreateSyncMonitor();
