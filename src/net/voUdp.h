// voUdp: the datagram endpoint of the portable layer, the interface that
// every datagram transport of the system implements (socket endpoints, the
// multi-frame transport, UDP over RS-485 and over Bluetooth), and
// voUdpReceiver, through which an endpoint delivers what it receives.
// CreatevoUdp makes the socket endpoint: an IPv4 datagram socket with
// broadcast allowed, a receive thread and a watchdog on that thread.
#pragma once

#include <cstdint>

/// The extra text every sender passes to OnReceive: one process-wide "".
extern const char *const voUdpEmptyExtra;

class voUdpReceiver {
public:
  virtual ~voUdpReceiver() = default;
  /// One datagram; bytes and texts are valid only during the call.
  virtual void OnReceive(const uint8_t *data, int32_t length, const char *senderAddress, int32_t senderPort,
                         const char *extra) = 0;
  virtual void OnError(const char *text) = 0;
  virtual void OnClose() {}
};

class voUdp {
public:
  static constexpr int32_t kDefaultMaxPayload = 1350;

  virtual ~voUdp() = default;
  /// Sends the bytes as one datagram; false with *error (when given) on
  /// failure.
  virtual bool SendTo(const uint8_t *data, int32_t length, const char *host, uint16_t port,
                      const char **error) = 0;
  /// Replaces the receiver (null clears it); once it returns, the previous
  /// receiver gets no further datagram.
  virtual void SetReceiver(voUdpReceiver *receiver) = 0;
  /// Whether a transaction to target that failed by time-out or connection
  /// error may be repeated once.
  virtual bool Query(const char *target) {
    (void)target;
    return false;
  }
  /// Bytes of user data that one datagram may carry.
  virtual int32_t GetMaxPayload() { return kDefaultMaxPayload; }
};

/// How long the socket endpoint's receive waits before it looks round, and
/// how long its receive thread may stay away before the watchdog alerts.
struct voUdpTimings {
  int32_t receiveWaitMs = 10000;
  int32_t watchdogMs = 300000;
};

/// A socket endpoint bound to every local address and the port (0: the
/// system chooses), receiving from the start (datagrams that arrive before a
/// receiver is set are dropped). Null with *error (when given) pointing at
/// the calling thread's text: "create socket failed with error %d" or
/// "Error:%d binding to port:%d".
voUdp *CreatevoUdp(uint16_t port, const char **error);
/// The same with other timings (the watchdog's alert is tested this way).
voUdp *CreatevoUdpWith(uint16_t port, const voUdpTimings &timings, const char **error);
/// The local port of a socket endpoint made here (0 for other endpoints).
uint16_t voUdpLocalPort(voUdp *udp);
