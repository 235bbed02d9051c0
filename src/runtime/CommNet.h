// CommNet: the serial RS-485 transport. It speaks Modbus RTU (address, PDU,
// CRC-16) on a serial port and also carries raw frames; one exchange runs at
// a time, and a master never starts talking over a frame that is arriving.
#pragma once

#include "runtime/qnNet.h"

class CommNet : public qnNet {
public:
  /// Frames of at most this many bytes go out and come in.
  static constexpr int kMaxFrame = 1024;
  static constexpr int kPortNameSize = 32;
  /// The reply time-out a new transport waits on top of each transaction's.
  static constexpr int kDefaultReplyTimeoutMs = 500;
  /// The pause between characters that ends a reply.
  static constexpr int kReplyIntervalMs = 25;

  /// Configures the port (name, baud, parity letter, 8 data bits, 1 stop
  /// bit; an open port closes), keeps the time-out as the wait added to every
  /// transaction, then restarts the receiver.
  virtual void Open(const char *portName, int baud, int replyTimeoutMs, int parity) = 0;
  virtual void ClosePort() = 0;
  /// Opens the port (discarding what waits) and arms a receive.
  virtual void StartReceive() = 0;
  /// The display name (SetPortName's text, 31 characters at most).
  virtual const char *GetPortName() = 0;
  virtual void SetPortName(const char *name) = 0;
};

/// A transport on "COM1" at 19200-N-8-1, open and receiving when the port
/// exists. A port that cannot be opened still gives a transport: each
/// transaction answers status 4 until the port can be opened. The caller
/// owns it.
CommNet *CreateCommNet();
