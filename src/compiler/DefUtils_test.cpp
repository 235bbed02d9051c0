/*
 * Checks the number conversion and block test of DefUtils, together with the text and Modbus
 * helpers its header passes on. Each test stands alone; the conversion runs from a table of value,
 * radix, expected result and text.
 */
#include "compiler/DefUtils.h"

#include "blocks/FncBlkFactory.h"
#include "blocks/FncBlkDef.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace {

TEST(DefUtils, IntToText) {
  struct Case {
    int32_t value;
    int radix;
    int result;
    const char *text;
  };
  const Case cases[] = {
      {0, 10, 0, "0"},         {-123, 10, 0, "-123"},       {255, 16, 0, "ff"},
      {-1, 16, 0, "ffffffff"}, {5, 2, 0, "101"},            {INT32_MIN, 10, 0, "-2147483648"},
      {35, 36, 0, "z"},        {-1, 2, ERANGE, ""},         {7, 1, EINVAL, ""},
      {7, 37, EINVAL, ""},
  };
  for (const Case &c : cases) {
    char buffer[kIntTextSize];
    // Filling with a non-zero byte makes a missing terminator, or an uncleared buffer on failure,
    // show up in the text comparison.
    std::memset(buffer, 'q', sizeof buffer);
    EXPECT_EQ(IntToText(c.value, buffer, c.radix), c.result) << c.value << " " << c.radix;
    EXPECT_STREQ(buffer, c.text) << c.value << " " << c.radix;
  }
  EXPECT_EQ(IntToText(1, nullptr, 10), EINVAL);
}

TEST(DefUtils, BlankAndTrimFromTheBaseLibrary) {
  EXPECT_TRUE(IsBlankText(", \t"));
  EXPECT_FALSE(IsBlankText(" a "));
  EXPECT_TRUE(IsBlankText(nullptr));
  char text[] = "  ab, ";
  TrimText(text);
  EXPECT_STREQ(text, "ab");
  // The 7 bytes span the whole array, so this also requires the bytes freed by trimming to be
  // zeroed.
  EXPECT_EQ(std::memcmp(text, "ab\0\0\0\0", 7), 0);
  char xs[] = "xxabx";
  EXPECT_STREQ(TrimText(xs, "x"), "ab");
}

TEST(DefUtils, DigitalTestOfABlock) {
  std::unique_ptr<FncBlkDef> av(CreateFncBlkDef(kBlkAV, "AV1", 0));
  std::unique_ptr<FncBlkDef> dv(CreateFncBlkDef(kBlkDV, "DV1", 0));
  ASSERT_TRUE(av && dv);
  EXPECT_TRUE(IsNonDigitalBlock(*av));
  EXPECT_FALSE(IsNonDigitalBlock(*dv));
}

TEST(DefUtils, ReadFunctionCode) {
  RemoteSource source;
  source.FuncCode = 4;
  EXPECT_EQ(ReadFunctionCode(source, 0), 4);
  EXPECT_EQ(ReadFunctionCode(source, kBlkDigital), 4);
  // A zero code falls back on the block's type; a set one, as above, wins over it.
  source.FuncCode = 0;
  EXPECT_EQ(ReadFunctionCode(source, kBlkDigital), 2);
  EXPECT_EQ(ReadFunctionCode(source, kBlkAnalog), 3);
}

} // namespace
