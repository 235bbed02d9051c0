/*
 * Tests the number and hexadecimal text helpers, the folded checksum and the byte-order loads and
 * stores. Parsers run through tables that pin both the value and the count of characters used, and
 * ParseDouble is also compared with strtod on generated texts. The rows for FitNumberText come
 * from a CSV file, so that test needs the test data directory to be readable.
 */
#include "base/ByteOrder.h"
#include "base/NumberText.h"
#include "base/NumberTextCases_test.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

TEST(ParseInt, Table) {
  struct Case {
    const char *text;
    int length;
    int base;
    int value;
    // Counts characters, not digits: "-12x" gives 3 with its sign, and digits beyond the int range
    // still count, so "99999999999" gives 11 although the value stops at INT_MAX.
    int used;
  } cases[] = {
      {"-12x", 0, 10, -12, 3},
      {"ff", 0, 16, 255, 2},
      {"FF", 0, 16, 255, 2},
      {"ff", 0, 10, 0, 0},
      {"777", 0, 8, 511, 3},
      {"8", 0, 8, 0, 0},
      {"+5", 0, 10, 5, 2},
      {"-", 0, 10, 0, 1}, // the sign counts as used
      {"12345", 3, 10, 123, 3},
      {"19", 0, 2, 19, 2}, // any base but 8 and 16 means 10
      {"", 0, 10, 0, 0},
      {"2147483647", 0, 10, INT_MAX, 10},
      {"-2147483648", 0, 10, INT_MIN, 11},
      {"99999999999", 0, 10, INT_MAX, 11},
      {"-99999999999", 0, 10, INT_MIN, 12},
      {"FFFFFFFFFF", 0, 16, INT_MAX, 10},
  };
  for (const Case &c : cases) {
    // No row expects 77, so a parse that finds no digit and leaves value unwritten fails here.
    int value = 77;
    EXPECT_EQ(ParseInt(value, c.text, c.length, c.base), c.used) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
  int value = 3;
  EXPECT_EQ(ParseInt(value, nullptr, 0, 10), 0);
  EXPECT_EQ(value, 0);
}

TEST(ParseDouble, Table) {
  struct Case {
    const char *text;
    // A length cuts the text before parsing: "1.25" with 3 reads as 1.2, and "1.25e3" with 4 loses
    // its exponent.
    int length;
    double value;
    int used;
  } cases[] = {
      {"-1.5e2", 0, -150, 6},
      {"3.25", 0, 3.25, 4},
      {".5", 0, 0.5, 2},
      {"+7", 0, 7, 2},
      {"2E-3", 0, 0.002, 4},
      {"1e+2x", 0, 100, 4},
      {"1e", 0, 1, 2},
      {"abc", 0, 0, 0},
      {"12.5xyz", 0, 12.5, 4},
      {"1.25", 3, 1.2, 3},
      {"1.25e3", 4, 1.25, 4},
      {"0e999", 0, 0, 5},
      {"3000000000", 0, 3e9, 10},
      {"123456789012345678901234", 0, 1.2345678901234568e23, 24},
  };
  for (const Case &c : cases) {
    double value = 99;
    EXPECT_EQ(ParseDouble(value, c.text, c.length), c.used) << c.text;
    // Allows a few units in the last place, since the row with 24 digits has more than a double
    // holds exactly; the comparison with strtod below allows none.
    EXPECT_DOUBLE_EQ(value, c.value) << c.text;
  }
}

// For up to 15 significant digits and exponents the powers of ten hold
// exactly, the parse is one correctly rounded operation: it must equal strtod.
TEST(ParseDouble, AgreesWithStrtod) {
  // The fixed seed gives the same 2000 texts on every run, so a failure can be repeated.
  std::mt19937_64 random(1104);
  for (int i = 0; i < 2000; ++i) {
    // Below 10^15, so the digits fit a double exactly. With up to 7 decimals and exponents from
    // -10 to 10, the net power of ten stays between -17 and 10, within the 10^22 a double holds
    // exactly.
    long long mantissa = static_cast<long long>(random() % 1000000000000000ull);
    int decimals = static_cast<int>(random() % 8);
    int exponent = static_cast<int>(random() % 21) - 10;
    std::string digits = std::to_string(mantissa);
    std::string text = random() % 2 ? "-" : "";
    // Too few digits are padded after the point: 42 with 5 decimals becomes "0.00042". In the
    // other branch 0 decimals leave a bare point, as in "123.e5", which the parser must use up
    // too.
    if (decimals >= static_cast<int>(digits.size()))
      text += "0." + std::string(decimals - digits.size(), '0') + digits;
    else
      text += digits.substr(0, digits.size() - decimals) + "." + digits.substr(digits.size() - decimals);
    text += "e" + std::to_string(exponent);
    double value = 0;
    EXPECT_EQ(ParseDouble(value, text.c_str(), 0), static_cast<int>(text.size())) << text;
    EXPECT_EQ(value, std::strtod(text.c_str(), nullptr)) << text;
  }
}

TEST(NumberText, MissingValuesPrintEmpty) {
  EXPECT_STREQ(NumberText(-1.0e36), "");
  // As a double this lies above -1.0e36, but it is exactly what the float -1.0e36f widens to, so
  // it counts as missing only because the comparison is made on floats.
  EXPECT_STREQ(NumberText(-9.999999616903162e35), "");
  EXPECT_STREQ(NumberText(-1.0e37), "");
  EXPECT_STREQ(NumberText(-1.0e300), "");
  EXPECT_STRNE(NumberText(-9.9e35), "");
  EXPECT_STREQ(NumberText(1.5), "1.500000");
  // 2.25 is exact in binary, so printf breaks the tie towards the even digit; FixedNumberText
  // would round the same half away from zero.
  EXPECT_STREQ(NumberText(2.25, "%.1f"), "2.2");
  EXPECT_STREQ(NumberText(-3, "%g"), "-3");
}

TEST(NumberText, TenRotatingBuffers) {
  std::set<const char *> buffers;
  const char *first = NumberText(0);
  buffers.insert(first);
  for (int i = 1; i < 10; ++i)
    buffers.insert(NumberText(i));
  EXPECT_EQ(buffers.size(), 10u);
  EXPECT_STREQ(first, "0.000000"); // still intact after nine more calls
  // The eleventh call comes back to the first buffer, so from here on first no longer reads as 0.
  EXPECT_EQ(NumberText(10), first);
}

// Rooms of a number of characters: the decimals while the value fits, then
// fewer, then the exponent form down to two significant digits, then marks;
// a half rounded away from zero on the text a user reads, no "-0", and ""
// for no value. The page script is held to the same table.
TEST(FitNumberText, TheFirstFormThatFitsTheRoomAsTheTableReadsIt) {
  const std::vector<NumberTextCase> cases = ReadNumberTextCases();
  // An unreadable file gives an empty list, and without this check the loop would pass having
  // compared nothing.
  ASSERT_GT(cases.size(), 50u) << "testdata/numbers/fit_number_text.csv";
  for (const NumberTextCase &c : cases) {
    const double value = std::strtod(c.value.c_str(), nullptr);
    std::function<bool(std::string_view)> fits;
    // Without a room fits stays empty, which FitNumberText takes as any length being accepted.
    if (c.room)
      fits = [&](std::string_view t) { return t.size() <= *c.room; };
    EXPECT_EQ(FitNumberText(value, c.decimals, fits), c.text.value_or("")) << c.line;
  }
}

// The fixed form has no cut at 1e21: every whole digit of the shortest text,
// zeros after it.
TEST(FixedNumberText, LargeValuesKeepTheirWholeDigits) {
  EXPECT_EQ(FixedNumberText(1e25, 1), "10000000000000000000000000.0");
  // The float widened to a double has sixteen digits in its shortest text; the places after them
  // are filled with zeros, not with the digits of the exact binary value.
  EXPECT_EQ(FixedNumberText(static_cast<double>(9.9e35f), 0), "990000020702253300000000000000000000");
  EXPECT_EQ(FixedNumberText(static_cast<double>(std::numeric_limits<float>::max()), 0).size(), 39u);
  EXPECT_EQ(FixedNumberText(-0.0, 2), "0.00");
  EXPECT_EQ(FixedNumberText(std::nan(""), 2), "");
  EXPECT_EQ(FixedNumberText(-HUGE_VAL, 0), "");
}

TEST(HexText, UpperCasePairsWithinTheBuffer) {
  const uint8_t bytes[] = {0x0A, 0xFF, 0x10};
  char out[16];
  EXPECT_STREQ(HexText(out, sizeof out, bytes, 3), "0AFF10");
  // One pair and the terminator take 3 bytes and two pairs take 5, so a size of 4 stops after the
  // first pair while 5 is filled exactly.
  EXPECT_STREQ(HexText(out, 4, bytes, 3), "0A");
  EXPECT_STREQ(HexText(out, 5, bytes, 3), "0AFF");
  EXPECT_STREQ(HexText(out, 2, bytes, 3), "");
  EXPECT_STREQ(HexText(out, sizeof out, bytes, 0), "");
  EXPECT_STREQ(HexText(out, sizeof out, bytes, -4), "");
}

TEST(HexToBytes, PairsAndNonDigitsCountAsZero) {
  uint8_t out[4] = {};
  ASSERT_EQ(HexToBytes(out, 4, "0A1g", 0), 2);
  EXPECT_EQ(out[0], 0x0A);
  EXPECT_EQ(out[1], 0x10);
  ASSERT_EQ(HexToBytes(out, 4, "abCDef1", 0), 3); // the odd digit is left
  EXPECT_EQ(out[0], 0xAB);
  EXPECT_EQ(out[1], 0xCD);
  EXPECT_EQ(out[2], 0xEF);
  EXPECT_EQ(HexToBytes(out, 2, "11223344", 0), 2);
  EXPECT_EQ(HexToBytes(out, 4, "11223344", 4), 2);
  EXPECT_EQ(HexToBytes(out, 4, "11", 40), 1); // the length never reads past the text
}

TEST(HexDigitOrNone, DigitsOfEitherCaseAndNothingElse) {
  // The rejected characters include the direct neighbours of the digit ranges in ASCII, where a
  // wrong bound would show. '\xC1' is 'A' with the top bit set, and negative where char is signed.
  const std::pair<char, int> cases[] = {{'0', 0}, {'9', 9},  {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15},
                                        {'g', -1}, {'G', -1}, {'/', -1}, {':', -1}, {'@', -1}, {'`', -1},
                                        {' ', -1}, {'\0', -1}, {'\xC1', -1}};
  for (const auto &[c, value] : cases)
    EXPECT_EQ(HexDigitOrNone(c), value) << static_cast<int>(c);
}

TEST(HexHelpers, Hex4TextAndTailValue) {
  char buffer[5];
  EXPECT_STREQ(Hex4Text(buffer, 0x12345), "2345");
  EXPECT_STREQ(Hex4Text(buffer, -1), "FFFF");
  EXPECT_STREQ(Hex4Text(buffer, 10), "000A");
  EXPECT_EQ(HexTailValue("ID12AB", 0), 0x12AB);
  EXPECT_EQ(HexTailValue("ab", 0), 0xAB);
  EXPECT_EQ(HexTailValue("zz", 0), 0);
  // The x keeps its place as a 0 digit instead of being skipped, which would give 0x124.
  EXPECT_EQ(HexTailValue("12x4", 0), 0x1204);
  EXPECT_EQ(HexTailValue("ID12AB", 4), 0x0D12); // "ID12", the I counts as 0
  EXPECT_EQ(HexTailValue(nullptr, 0), 0);
  // The carry out of the low half is not folded again: 0x1FFFF + 1 is 0x20000, whose low 16 bits
  // are 0.
  EXPECT_EQ(Fold16(0x0001FFFF), 0x00020000u);
  EXPECT_EQ(Fold16(0x00012345) & 0xFFFF, 0x2346u);
}

TEST(ByteOrder, LittleEndianLayout) {
  uint8_t bytes[12] = {};
  StoreInt32(bytes + 1, -2); // unaligned on purpose
  EXPECT_EQ(std::vector<uint8_t>(bytes + 1, bytes + 5), (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(LoadInt32(bytes + 1), -2);
  EXPECT_EQ(LoadUInt32(bytes + 1), 0xFFFFFFFEu);
  EXPECT_EQ(LoadUInt16(bytes + 1), 0xFFFEu); // zero-extended

  // Eight bytes from offset 3 end at 11, inside the 12 of the array, and the odd offset tests an
  // unaligned store again.
  StoreInt64(bytes + 3, 0x0102030405060708LL);
  EXPECT_EQ(std::vector<uint8_t>(bytes + 3, bytes + 11),
            (std::vector<uint8_t>{8, 7, 6, 5, 4, 3, 2, 1})); // low half first
  EXPECT_EQ(LoadInt64(bytes + 3), 0x0102030405060708LL);

  StoreInt16(bytes, -3);
  EXPECT_EQ(bytes[0], 0xFD);
  EXPECT_EQ(bytes[1], 0xFF);
  StoreFloat(bytes, 1.0f);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{0, 0, 0x80, 0x3F}));
  StoreUInt32LE(bytes, 0xA1B2C3D4);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{0xD4, 0xC3, 0xB2, 0xA1}));

  int32_t source[3] = {1, -1, 7};
  int32_t destination[3] = {};
  CopyInt32s(destination, source, 3);
  EXPECT_EQ(destination[1], -1);
  EXPECT_EQ(destination[2], 7);
  // Nothing is asserted after this call: a negative count only has to return, where one turned
  // into an unsigned size would run far past both arrays.
  CopyInt32s(destination, source, -1);
}

} // namespace
