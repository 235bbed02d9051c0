// UDPSendQueue: hands datagrams to a voUdp endpoint from a thread of its
// own, so that callers return at once. A ring of 20 slots holds up to 19
// datagrams, sent in the order Send accepted them.
#pragma once

#include <cstdint>

class voUdp;

class UDPSendQueue {
public:
  /// The largest datagram the queue takes.
  static constexpr int32_t kMaxData = 1450;
  static constexpr int32_t kSlots = 20;

  /// Stops the thread; datagrams still queued are dropped.
  virtual ~UDPSendQueue() = default;
  /// Queues a copy of the datagram for host and port. False with *error
  /// (when given): "UDP send queue full" when the ring stayed full over three
  /// tries 50 ms apart, or a datagram longer than kMaxData (refused whole,
  /// never cut).
  virtual bool Send(const uint8_t *data, int32_t length, const char *host, uint16_t port, const char **error) = 0;
};

/// Times the queue keeps; the defaults are the system's.
struct UDPSendQueueTimings {
  /// Without a datagram for this long the queue's owner has stopped its
  /// periodic traffic: the queue alerts support by e-mail and waits again.
  int32_t idleAlertMs = 900000;
  /// Pause between tries while the ring is full.
  int32_t fullRetryMs = 50;
};

/// A queue over endpoint (not owned: it must outlive the queue), its thread
/// started. Null when memory runs out or the thread does not start.
UDPSendQueue *CreateUDPSendQueue(voUdp *endpoint);
UDPSendQueue *CreateUDPSendQueueWith(voUdp *endpoint, const UDPSendQueueTimings &timings);
