// KelvarNetChild: a KELVARNet that carries each Kelvar command frame to a
// controller behind another controller, as a Modbus pass-through
// transaction (function code 0x50) of the parent's run time.
#pragma once

#include <cstdint>

class ControllerRT;
class Cord;
class KELVARNet;

/// The function code ahead of a command frame in a pass-through PDU.
inline constexpr uint8_t kKelvarPassThroughCode = 0x50;

/// A transport through the parent run time (not owned; it must outlive the
/// transport) to the device the Cord addresses (copied). The reply is
/// delivered to the receiver on the sending thread, inside SendFrame. The
/// reply PDU starts with the function code 0x50, like every PDU a
/// transaction gives; the command frame is checked from the byte after it,
/// and a reply without it gives "Response Frame Error:%s".
KELVARNet *CreateKelvarNetChild(ControllerRT *parent, const Cord &child, const char *password);
