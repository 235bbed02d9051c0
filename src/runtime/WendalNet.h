// WendalNet: the transport of a comm that reaches its devices through a
// wireless serial radio. The radio's coordinator sits on a serial port at
// fixed settings (19200 baud, no parity, 500 ms reply time-out) and carries
// plain Modbus RTU frames; the network id only names the link.
#pragma once

#include "runtime/qnNet.h"

#include <cstdint>

class WendalNet : public qnNet {
public:
  static constexpr int kBaudRate = 19200;
  static constexpr int kReplyTimeoutMs = 500;

  /// Keeps the port name and network id and opens the port again.
  virtual void Configure(const char *portName, int32_t networkId) = 0;
};

/// A radio link on the port, opened at once. The caller owns it.
WendalNet *CreateWendalNet(const char *portName, int32_t networkId);
