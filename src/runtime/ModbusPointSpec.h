// ModbusPointSpec: one Modbus point that a comm polls or writes for an owner
// (a remote-value block of a device, possibly on another comm): which device
// and register, how its value is scaled and on which comm it lies.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

/// Who holds a Modbus point: compared only, never called.
using ModbusItemOwner = const void *;

struct ModbusPointSpec {
  static constexpr int kCommNameSize = 256;

  int32_t deviceAddress = 0;
  /// The Modbus function code, from the block's network parameter and type.
  int32_t functionCode = 0;
  /// The register number, counted from 1.
  int32_t registerNumber = 0;
  /// The block's decimals index.
  int32_t scaleIndex = 0;
  char commName[kCommNameSize] = {};
  /// Scanning of the point stops while its comm fails.
  uint8_t stopOnCommError = 0;
};

/// The same point: equal comm names (case-sensitive), device addresses,
/// function codes and register numbers; scale index and flag take no part.
inline bool SameModbusPoint(const ModbusPointSpec &a, const ModbusPointSpec &b) {
  return a.deviceAddress == b.deviceAddress && a.functionCode == b.functionCode &&
         a.registerNumber == b.registerNumber &&
         std::strncmp(a.commName, b.commName, ModbusPointSpec::kCommNameSize) == 0;
}

/// The name of a point in log lines: "Func(%d)Dev(%d)Reg(%d)".
inline std::string ModbusPointKey(const ModbusPointSpec &point) {
  char key[64];
  std::snprintf(key, sizeof key, "Func(%d)Dev(%d)Reg(%d)", point.functionCode, point.deviceAddress,
                point.registerNumber);
  return key;
}
