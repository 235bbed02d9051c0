// The device look-up by Cord that every comm run time makes before it
// forwards a device operation.
#pragma once

#include "base/StatusResult.h"
#include "defs/Cord.h"
#include "project/RTResultCodes.h"
#include "runtime/DevRT.h"

#include <cstdint>

/// The device a Cord names, checked in this order: a Cord at level 2 or less
/// names no device (kRTAddressError "Cord(%s) doesn't specifiy a Device
/// node"); byAddress(address) finds none (notFoundCode "Device node(%s) not
/// found"); the Cord's second device stamp is not kAnyDeviceStamp and
/// inSync(device) is false (kRTDeviceNotInSync "Device node(%s) not
/// synced"). Returns the device, or an empty holder with the failure in
/// result (left alone on success).
template <class Holder, class ByAddress, class InSync>
Holder DeviceOfCord(const Cord &cord, int32_t notFoundCode, ByAddress byAddress, InSync inSync,
                    StatusResult &result) {
  const Cord text = cord; // Text() writes into the Cord
  if (cord.GetLevel() <= 2) {
    result.Printf(kRTAddressError, "Cord(%s) doesn't specifiy a Device node", text.ToText());
    return {};
  }
  Holder device = byAddress(cord.GetDevAddr());
  if (!device) {
    result.Printf(notFoundCode, "Device node(%s) not found", text.Text(3));
    return {};
  }
  if (cord.DeviceStamps().Second() != kAnyDeviceStamp && !inSync(*device)) {
    result.Printf(kRTDeviceNotInSync, "Device node(%s) not synced", text.Text(3));
    return {};
  }
  return device;
}
