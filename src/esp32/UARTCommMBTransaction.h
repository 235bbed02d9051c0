// UARTCommMBTransaction: an RS-485 line that runs through a parent
// controller. An ESP32 controller on another controller's backplate has no
// port of its own; each Modbus RTU frame the RS-485 datagram endpoint writes
// (function 0x50 around one multi-frame fragment) goes out as a Modbus
// transaction of the parent's run time, and the reply comes back to the
// endpoint as if it had been received on a wire, inside Send, on the
// sender's thread.
#pragma once

#include "defs/Cord.h"
#include "net/voRS485_UART.h"

class ControllerRT;

class UARTCommMBTransaction : public voRS485_UART {
public:
  /// The text of the last failed Send.
  virtual const char *ErrorText() = 0;
};

/// Time-outs of the parent transaction: the last fragment of a message
/// waits for the reply; "Image Complete" alone in one fragment gets longer
/// (the controller writes the image out first). Earlier fragments wait for
/// nothing.
inline constexpr int32_t kTunnelReplyTimeoutMs = 2500;
inline constexpr int32_t kTunnelImageCompleteTimeoutMs = 11500;

/// A tunnel through parentRT (not owned; kept alive by the creator) to the
/// device at deviceCord. password is the link's device password (empty:
/// none), with which the command id of an enciphered frame is read.
UARTCommMBTransaction *CreateUARTCommMBTransaction(ControllerRT *parentRT, const Cord &deviceCord,
                                                   const char *password);
