// voUDPRS485: an RS-485 line seen as a datagram endpoint. Each datagram
// travels as the payload of one Modbus RTU frame with function code 0x50:
//
//   address (254 with the broadcast flag, else the parent's address),
//   0x50, the payload (0 to 249 bytes), CRC-16/MODBUS low byte first.
//
// Received frames reach the datagram receiver when they parse, carry 0x50
// and (without the broadcast flag) are addressed to the parent or to 254.
#pragma once

#include "net/voUdp.h"

#include <cstdint>

class voRS485_UART;

/// The owner of an adapter: the controller whose line it is.
class voUDPRS485ParentInfo {
public:
  /// The controller's Modbus device address (the low 8 bits are used).
  virtual int GetAddress() = 0;

protected:
  ~voUDPRS485ParentInfo() = default;
};

inline constexpr uint8_t kUdpRS485FunctionCode = 0x50;
inline constexpr uint8_t kUdpRS485BroadcastAddress = 254;
inline constexpr int32_t kUdpRS485MaxPayload = 248;

/// A new adapter over the line (which must outlive it) for the parent; the
/// caller owns it. It listens to the line from now until it is destroyed.
/// GetMaxPayload answers 248 and Query false; each send waits 100 ms first,
/// so sends through one adapter are spaced; a delivered datagram comes from
/// host "COM0", port 1.
voUdp *CreatevoUDPRS485(voRS485_UART *line, voUDPRS485ParentInfo *parent, bool broadcast);
