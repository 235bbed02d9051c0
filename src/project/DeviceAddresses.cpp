/*
 * Checks device addresses, singly or as a list, and words the prompt for a refused one. Two small
 * tests, for the range and for the master address, each write the message only when they fail.
 */
#include "project/DeviceAddresses.h"

#include "base/sTokens.h"

#include <cstdio>

namespace {

bool InDeviceRange(int32_t address, char *message, int32_t size) {
  if (address >= kFirstDeviceAddress && address <= kLastDeviceAddress)
    return true;
  std::snprintf(message, static_cast<size_t>(size), "Device Address %d is outside the valid range %d to %d.", address,
                kFirstDeviceAddress, kLastDeviceAddress);
  return false;
}

bool NotMasterAddress(int32_t address, char *message, int32_t size) {
  if (address != kMasterDeviceAddress)
    return true;
  std::snprintf(message, static_cast<size_t>(size), "Device Address %d is reserved for master devices.", address);
  return false;
}

} // namespace

bool IsDeviceAddress(int32_t address, char *message, int32_t size) {
  // The && stops at the first failure, so 300 gets the range message only.
  return InDeviceRange(address, message, size) && NotMasterAddress(address, message, size);
}

bool ParseDeviceAddresses(const char *text, std::vector<int32_t> &addresses, char *message, int32_t size) {
  std::vector<int> numbers;
  ParseNumberList(numbers, text ? text : "");
  // An address outside 1 ... 254 would reach no device, or after cutting to
  // the frame's one byte another device or every one.
  for (int n : numbers)
    if (!InDeviceRange(n, message, size))
      return false;
  // A second pass lets range errors win: "247,300" reports 300, not 247.
  for (int n : numbers)
    if (!NotMasterAddress(n, message, size))
      return false;
  // Appending only after both passes keeps the caller's list untouched on failure.
  addresses.insert(addresses.end(), numbers.begin(), numbers.end());
  return true;
}
