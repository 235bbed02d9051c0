#include "net/ModbusCRC.h"

#include <array>

namespace {

// The two 256-entry tables of the Modbus serial-line standard, one for each
// CRC byte, made at compile time from the reflected polynomial: entry i is
// the CRC step of the byte i split into the part that goes into the low byte
// (it is XORed with the old high byte) and the new high byte.
struct CrcTables {
  std::array<uint8_t, 256> toLow{};
  std::array<uint8_t, 256> toHigh{};
};

constexpr CrcTables MakeTables() {
  CrcTables t;
  for (int i = 0; i < 256; ++i) {
    uint16_t crc = static_cast<uint16_t>(i);
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    t.toLow[i] = static_cast<uint8_t>(crc & 0xFF);
    t.toHigh[i] = static_cast<uint8_t>(crc >> 8);
  }
  return t;
}

constexpr CrcTables kTables = MakeTables();

// First entries of the standard's tables, as a check on the construction.
static_assert(kTables.toLow[1] == 0xC1 && kTables.toHigh[1] == 0xC0);
static_assert(kTables.toLow[2] == 0x81 && kTables.toHigh[2] == 0xC1);
static_assert(kTables.toLow[255] == 0x40 && kTables.toHigh[255] == 0x40);

} // namespace

void ModbusCRC::Update(const uint8_t *bytes, int count) {
  if (!bytes)
    return;
  uint8_t low = low_, high = high_;
  for (int i = 0; i < count; ++i) {
    uint8_t index = low ^ bytes[i];
    low = high ^ kTables.toLow[index];
    high = kTables.toHigh[index];
  }
  low_ = low;
  high_ = high;
}

uint16_t ModbusCRC16(const uint8_t *bytes, int count) {
  ModbusCRC crc;
  crc.Update(bytes, count);
  return crc.Value();
}
