// Modbus register helpers: scaling values into 16-bit registers, big-endian
// access to frame bytes, and the texts of exception and function codes.
#pragma once

#include <cstdint>

/// value * scale rounded half away from zero, saturated to [-32768, 32767];
/// NaN gives 0.
int ScaleToInt16(float value, float scale);
double ScaleFromInt16(float scale, int raw);

/// Byte and big-endian 16-bit access to a frame buffer it does not own.
class ByteBuf {
public:
  explicit ByteBuf(uint8_t *bytes) : bytes_(bytes) {}
  int At(int position) const { return bytes_[position]; }
  int Int16At(int position) const { return static_cast<int16_t>(UInt16At(position)); }
  int UInt16At(int position) const { return (bytes_[position] << 8) | bytes_[position + 1]; }
  void SetAt(int value, int position) { bytes_[position] = static_cast<uint8_t>(value); }
  void SetUInt16At(int value, int position) {
    bytes_[position] = static_cast<uint8_t>(value >> 8);
    bytes_[position + 1] = static_cast<uint8_t>(value);
  }
  void SetInt16At(int value, int position) { SetUInt16At(value, position); }

private:
  uint8_t *bytes_;
};

const char *ModbusExceptionName(int code);
const char *ModbusFunctionName(int code);
