/*
 * Fills, prints and compares paths of four names. Every setter ends in Set, which cuts each name
 * to its field, and an address becomes a device name as decimal text. Equality and order share one
 * comparison per field, so two paths are equal exactly when neither is less.
 */
#include "defs/PointPath.h"

#include "base/TextUtils.h"

#include <cstring>

namespace {

// The names compared as unsigned bytes within their fields.
int CompareName(const char *a, const char *b) { return std::strncmp(a, b, PointPath::kNameSize); }

} // namespace

void PointPath::Set(const char *controllerName, const char *commName, const char *deviceName, const char *pointName) {
  CopyText(controller, controllerName, kNameSize);
  CopyText(comm, commName, kNameSize);
  CopyText(device, deviceName, kNameSize);
  CopyText(point, pointName, kNameSize);
}

void PointPath::SetByAddress(const char *controllerName, const char *commName, int32_t address,
                             const char *pointName) {
  // The longest address, -2147483648, takes 11 characters and a terminator.
  char text[16];
  FormatText(text, sizeof text, "%d", static_cast<int>(address));
  Set(controllerName, commName, text, pointName);
}

char *PointPath::ToText(char *buffer, int size) const {
  // The precision keeps each read within its 48-byte field.
  if (buffer && size > 0)
    FormatText(buffer, size, "%.*s.%.*s.%.*s.%.*s", kNameSize, controller, kNameSize, comm, kNameSize, device,
               kNameSize, point);
  return buffer;
}

bool PointPath::Equals(const PointPath &other) const {
  return CompareName(controller, other.controller) == 0 && CompareName(comm, other.comm) == 0 &&
         CompareName(device, other.device) == 0 && CompareName(point, other.point) == 0;
}

bool PointPath::Less(const PointPath &other) const {
  // The first field that differs decides: A.B.A.A comes before B.A.A.A whatever follows.
  for (int c : {CompareName(controller, other.controller), CompareName(comm, other.comm),
                CompareName(device, other.device), CompareName(point, other.point)})
    if (c != 0)
      return c < 0;
  return false;
}
