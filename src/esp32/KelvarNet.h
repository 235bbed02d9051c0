// KELVARNet: the transport that carries Kelvar command frames to one
// controller, and KELVARNetReceiver, through which it hands back what the
// controller answers. CreateKELVARNet makes the datagram transport every
// ESP32 controller run time uses, over a voUdp endpoint (a multi-frame
// channel over a local socket or the cloud relay, Bluetooth, RS-485).
#pragma once

#include <cstdint>

class CmdFrame;
class voUdp;

class KELVARNetReceiver {
public:
  virtual ~KELVARNetReceiver() = default;
  /// A checked frame from the controller; valid only during the call.
  virtual void OnFrame(const CmdFrame &frame, const char *sourceAddress, uint16_t sourcePort) = 0;
  virtual void OnReceiveError(const char *text) = 0;
};

class KELVARNet {
public:
  virtual ~KELVARNet() = default;
  /// Sends the whole frame as built; false with *error (when given) on
  /// failure.
  virtual bool SendFrame(const CmdFrame &frame, const char **error) = 0;
  /// Every frame received from the controller, and every receive error,
  /// goes here from then on. Set before the first send.
  virtual void SetReceiver(KELVARNetReceiver *receiver) = 0;
  /// The device password of this link (empty: none); requests are built
  /// with it.
  virtual const char *Password() = 0;
  /// Forgets any cached route to the controller; true when that makes a
  /// second attempt worthwhile.
  virtual bool ResetRoute() = 0;
};

/// A transport to address:port over the endpoint, which it owns (null: the
/// first send fails with "UDP did not initialize properly"). With
/// nameAddress the address is a name the endpoint understands and is never
/// resolved; otherwise a host name is resolved at each send. On a direct
/// link (nameAddress false) frames are taken only from the address and port
/// a request went to; others are logged and dropped.
KELVARNet *CreateKELVARNet(const char *address, int32_t port, voUdp *endpoint, const char *password,
                           bool nameAddress);
/// A transport that sends plain frames to a broadcast address:port over the
/// endpoint (owned; null fails as above) and takes replies from every
/// sender, since a broadcast has no single peer.
KELVARNet *CreateKELVARBroadcastNet(const char *address, int32_t port, voUdp *endpoint);
