// The address edit of a device's page.
#include "nodepages/DeviceAddressEdit.h"

#include "defs/Cord.h"
#include "project/CommDef.h"
#include "project/ProjectMgr.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

/// The address Modbus masters keep for themselves.
constexpr int32_t kMasterAddress = 247;
constexpr int32_t kHighestDeviceAddress = 254;

// Text beyond 511 characters is cut. The arguments go through C varargs, so pass plain numbers and
// char pointers, not std::string.
std::string Printed(const char *format, auto... args) {
  char text[512];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

} // namespace

bool ParseDeviceAddress(const char *text, int32_t &out) {
  const char *p = text ? text : "";
  while (*p == ' ' || *p == '\t')
    ++p;
  char *end = nullptr;
  // strtol sets errno on overflow but does not clear it, so an old ERANGE would spoil the test
  // below.
  errno = 0;
  const long value = std::strtol(p, &end, 10);
  // No digits were read, and out keeps its value. Trailing text is accepted: "14x" gives 14.
  if (end == p)
    return false;
  // Clamping keeps the value within int32_t and still far outside the valid addresses:
  // 999999999999 becomes 100000 and is then refused by range.
  if (errno == ERANGE || value < -100000 || value > 100000)
    out = value < 0 ? -100000 : 100000;
  else
    out = static_cast<int32_t>(value);
  return true;
}

namespace {

/// Refuses a text without a number and a number outside 1 to 254.
bool RefuseUnusable(const char *typed, DeviceAddressCheck &check) {
  if (!ParseDeviceAddress(typed, check.wanted)) {
    check.caption = "Invalid Device Address";
    check.text = Printed("\"%s\" is no device address: enter a number from 1 to %d.", typed ? typed : "",
                         kHighestDeviceAddress);
    return true;
  }
  if (check.wanted < 1 || check.wanted > kHighestDeviceAddress) {
    // 0 is Modbus's broadcast address, and a device answers at most 254.
    check.caption = "Invalid Device Address";
    check.text = Printed("Device Address %d is outside the device addresses 1 to %d.", check.wanted,
                         kHighestDeviceAddress);
    return true;
  }
  return false;
}

} // namespace

DeviceAddressCheck CheckAnsweringAddress(const char *typed) {
  DeviceAddressCheck check;
  // The result can be ignored because a refusal also shows in check.caption.
  RefuseUnusable(typed, check);
  return check;
}

DeviceAddressCheck CheckDeviceAddress(const char *typed, int32_t current, int32_t reserved, CommDef &comm) {
  DeviceAddressCheck check;
  if (!ParseDeviceAddress(typed, check.wanted)) {
    check.caption = "Invalid Device Address";
    check.text = Printed("\"%s\" is no device address: enter a number from 1 to %d.", typed ? typed : "",
                         kHighestDeviceAddress);
    return check;
  }
  const int32_t wanted = check.wanted;
  // Tested first, so a device already at 247 or outside the range can keep its address without an
  // error.
  if (wanted == current)
    return check;
  // 247 lies within 1 to 254, so it needs its own test.
  if (wanted == kMasterAddress) {
    check.caption = "Invalid Device Address";
    check.text = "Device Address 247 is reserved for master devices.";
  } else if (wanted < 1 || wanted > kHighestDeviceAddress) {
    // 0 is Modbus's broadcast address, and a device answers at most 254.
    check.caption = "Invalid Device Address";
    check.text = Printed("Device Address %d is outside the device addresses 1 to %d.", wanted, kHighestDeviceAddress);
  } else if (wanted == reserved || comm.FindDeviceIndex(wanted) >= 0) {
    check.caption = "Device address already exists";
    check.text = Printed("A device with address (%d) already exists.", wanted);
  }
  return check;
}

void MoveDeviceRefs(const Cord &from, int32_t wanted) {
  // The copy differs from the old Cord in the device address alone. Without an open project
  // manager nothing is updated.
  Cord to = from;
  to.SetDevAddr(wanted);
  if (theProjectMgr)
    theProjectMgr->UpdateRefs(from, to);
}
