/*
 * Pins down how register values are converted and named. Table-driven cases run scaled floats
 * through the conversion to a signed 16-bit integer, a four-byte array is read and written through
 * a ByteBuf, and function and exception codes are compared with their exact texts. The tests share
 * no state, so they can run in any order.
 */
#include "base/ModbusValues.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

TEST(ModbusValues, ScaleToInt16RoundsHalfAwayFromZeroAndSaturates) {
  struct Case {
    float value, scale;
    int expected;
  };
  // -2.55 x 10 is -25.5 and goes to -26, while 4000 x 10 is 40000 and stops at 32767.
  const Case cases[] = {
      {21.5f, 10, 215},     {-0.04f, 10, 0},    {-2.55f, 10, -26}, {4000, 10, 32767},
      {3276.7f, 10, 32767}, {-4000, 10, -32768}, {0.05f, 10, 1},   {-0.05f, 10, -1},
      {1e30f, 1e10f, 32767}, {0, 0, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ScaleToInt16(c.value, c.scale), c.expected) << c.value << " x " << c.scale;
  EXPECT_DOUBLE_EQ(ScaleFromInt16(10, 215), 21.5);
}

// A formula's 0/0 or infinity times a zero scale has no integer: it reads as
// 0, as a formula's NaN output does; infinities saturate like any large value.
TEST(ModbusValues, ScaleToInt16ReadsNaNAsZeroAndSaturatesInfinities) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    float value, scale;
    int expected;
  };
  const Case cases[] = {
      {kNaN, 10, 0}, {-kNaN, 1, 0}, {kInf, 0, 0}, {1, kNaN, 0}, {kInf, 10, 32767}, {-kInf, 100, -32768},
      {3e38f, 1e4f, 32767},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ScaleToInt16(c.value, c.scale), c.expected) << c.value << " x " << c.scale;
}

TEST(ModbusValues, ByteBufIsBigEndian) {
  // 0xFF38 is 65336 unsigned and 65336 - 65536 = -200 signed, so one byte pair checks both
  // readings.
  uint8_t bytes[4] = {0xFF, 0x38, 0, 0};
  ByteBuf buf(bytes);
  EXPECT_EQ(buf.Int16At(0), -200);
  EXPECT_EQ(buf.UInt16At(0), 65336);
  EXPECT_EQ(buf.At(1), 0x38);
  // The setters take the value first and the offset second; -2 is stored as 0xFFFE.
  buf.SetInt16At(-2, 2);
  EXPECT_EQ(bytes[2], 0xFF);
  EXPECT_EQ(bytes[3], 0xFE);
  buf.SetUInt16At(0x1234, 2);
  EXPECT_EQ(buf.UInt16At(2), 0x1234);
  // Just the low byte of 0x1AB is kept.
  buf.SetAt(0x1AB, 0);
  EXPECT_EQ(bytes[0], 0xAB);
}

TEST(ModbusValues, CodeTexts) {
  EXPECT_STREQ(ModbusFunctionName(70), "QUILLON_CMD");
  EXPECT_STREQ(ModbusFunctionName(17), "Unknown Function code");
  EXPECT_STREQ(ModbusFunctionName(-1), "Unknown Function code");
  EXPECT_STREQ(ModbusFunctionName(3), "READ_HOLDING_REG");
  EXPECT_STREQ(ModbusFunctionName(16), "WRITE_MULTIPLE_REG");
  // Codes below 10 are padded, so 7 gives "Undefined Function 07".
  for (int code = 7; code <= 15; ++code) {
    char expected[32];
    snprintf(expected, sizeof expected, "Undefined Function %02d", code);
    EXPECT_STREQ(ModbusFunctionName(code), expected);
  }
  EXPECT_STREQ(ModbusExceptionName(12), "Unknown Exception code");
  EXPECT_STREQ(ModbusExceptionName(2), "ILLEGAL DATA ADDRESS");
  EXPECT_STREQ(ModbusExceptionName(11), "No Responce");
  EXPECT_STREQ(ModbusExceptionName(0), "Unknown Exception 00");
}

} // namespace
