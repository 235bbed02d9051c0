// vo_i2cMaster: the I2C master of the portable layer. This program has no I2C
// bus: the two masters only print what they are asked to do.
#pragma once

#include <cstdint>

class vo_i2cMaster {
public:
  virtual ~vo_i2cMaster() = default;
  /// Prints "W(bus,address,length)[HEX BYTES]"; returns 0.
  virtual int Write(int address, const uint8_t *bytes, int length, int flags) = 0;
  /// Returns 0.
  virtual int Transfer(int address, const uint8_t *out, int outLength, uint8_t *in) = 0;
  /// Fills the buffer with 0, 1, 2, ... and prints "R(bus,address,length)"; returns 0.
  virtual int Read(int address, uint8_t *buffer, int length, int flags) = 0;
};

/// The process-wide master of bus 1 (bus1 true) or bus 0.
vo_i2cMaster *GetvoI2cMaster(bool bus1);
