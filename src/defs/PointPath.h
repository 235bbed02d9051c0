// PointPath: the fixed four-name path of one point (controller, comm,
// device, point) that pages and the viewer use, with its text, equality and
// order.
#pragma once

#include <cstdint>

struct PointPath {
  static constexpr int kNameSize = 48; ///< 47 characters and a terminator

  char controller[kNameSize] = {};
  char comm[kNameSize] = {};
  char device[kNameSize] = {};
  char point[kNameSize] = {};

  /// Copies each name, cut to 47 characters (null gives "").
  void Set(const char *controllerName, const char *commName, const char *deviceName, const char *pointName);
  /// As Set, the device name being the address as "%d".
  void SetByAddress(const char *controllerName, const char *commName, int32_t address, const char *pointName);
  /// "controller.comm.device.point" into buffer, cut to size; answers buffer.
  char *ToText(char *buffer, int size) const;
  /// All four names the same, letter case included.
  bool Equals(const PointPath &other) const;
  /// Orders by controller, comm, device and point name in turn, byte by byte.
  bool Less(const PointPath &other) const;

  bool operator==(const PointPath &other) const { return Equals(other); }
  bool operator<(const PointPath &other) const { return Less(other); }
};
