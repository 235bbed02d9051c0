// ModbusCRC: the CRC-16 of the Modbus serial line (reflected polynomial
// 0xA001, initial value 0xFFFF, no final XOR), kept as a running value so a
// frame can be fed in pieces.
#pragma once

#include <cstdint>

class ModbusCRC {
public:
  /// Feeds count bytes; a count of 0 or less changes nothing.
  void Update(const uint8_t *bytes, int count);
  /// The CRC so far. A frame carries its low byte first.
  uint16_t Value() const { return static_cast<uint16_t>(high_ << 8 | low_); }

private:
  uint8_t low_ = 0xFF;
  uint8_t high_ = 0xFF;
};

/// The CRC of count bytes in one call.
uint16_t ModbusCRC16(const uint8_t *bytes, int count);
