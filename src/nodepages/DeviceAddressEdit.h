// The address edit of a device's page: what an address typed for a device on
// a comm comes to, and the move of the references that read the device.
#pragma once

#include <cstdint>
#include <string>

class CommDef;
class Cord;

/// What an address typed for a device comes to: refused (caption and text
/// of the refusal), the device's own address again, or a free address.
struct DeviceAddressCheck {
  /// The address typed; meaningful when nothing refused it.
  int32_t wanted = 0;
  /// Null when the device may take the address.
  const char *caption = nullptr;
  std::string text;
};

/// An address as typed: blanks, a sign and decimal digits; false for a text
/// without a number.
bool ParseDeviceAddress(const char *text, int32_t &out);

/// Checks an address typed for the device at `current` on `comm`: a number,
/// not the masters' address 247, within 1 to 254, neither `reserved` (-1:
/// none) nor the address of another device of the comm.
DeviceAddressCheck CheckDeviceAddress(const char *typed, int32_t current, int32_t reserved, CommDef &comm);

/// Checks the address a device is said to answer at now (the address an
/// address-change command is sent to): a number within 1 to 254. 0, the
/// broadcast address, would reach every device on the line. Other devices'
/// addresses and 247 are not refused: the device may still answer there.
DeviceAddressCheck CheckAnsweringAddress(const char *typed);

/// Blocks and viewer pages that read the device at `from` follow it to its
/// new address.
void MoveDeviceRefs(const Cord &from, int32_t wanted);
