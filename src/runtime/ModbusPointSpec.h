// ModbusPointSpec: one Modbus point that a comm polls or writes for an owner
// (a remote-value block of a device, possibly on another comm): which device
// and register, how its value is scaled and on which comm it lies.
#pragma once

#include <cstdint>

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
