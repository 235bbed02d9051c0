#include "net/ModbusCRC.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// Bit by bit, as the serial-line standard describes the CRC, for comparison
// with the table-driven accumulator.
uint16_t BitwiseCrc(const uint8_t *bytes, size_t count) {
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < count; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
  }
  return crc;
}

TEST(ModbusCRC, CheckValuesAndCountsThatChangeNothing) {
  const auto *check = reinterpret_cast<const uint8_t *>("123456789");
  EXPECT_EQ(ModbusCRC16(check, 9), 0x4B37);
  ModbusCRC crc;
  EXPECT_EQ(crc.Value(), 0xFFFF);
  crc.Update(check, 0);
  crc.Update(check, -5);
  crc.Update(nullptr, 3);
  EXPECT_EQ(crc.Value(), 0xFFFF);
  // Fed in pieces it is the same as in one go.
  crc.Update(check, 4);
  crc.Update(check + 4, 5);
  EXPECT_EQ(crc.Value(), 0x4B37);
}

TEST(ModbusCRC, AgreesWithTheBitwiseDefinitionOnRandomBuffers) {
  std::mt19937 random(1234);
  for (int round = 0; round < 200; ++round) {
    std::vector<uint8_t> bytes(random() % 300);
    for (uint8_t &b : bytes)
      b = static_cast<uint8_t>(random());
    EXPECT_EQ(ModbusCRC16(bytes.data(), static_cast<int>(bytes.size())), BitwiseCrc(bytes.data(), bytes.size()))
        << "length " << bytes.size();
  }
}

} // namespace
