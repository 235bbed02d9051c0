// The pages' requests and answer texts: the display modes over register,
// coil and exception answers, answers that claim more than they hold, the
// text capacity, write requests and their limits, and the server log.
#include "brennic/RegisterText.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using PduBytes = std::vector<uint8_t>;

/// A read answer of function fc with the 16-bit values.
PduBytes RegisterAnswer(uint8_t fc, std::initializer_list<uint16_t> values) {
  // The count byte is twice the number of values, so the helper builds a truthful answer for at
  // most 127 of them; 128 would give 256, which the cast cuts to 0.
  PduBytes pdu = {fc, static_cast<uint8_t>(values.size() * 2)};
  for (uint16_t v : values) {
    // Registers travel high byte first: 0x1234 goes in as 0x12, 0x34.
    pdu.push_back(static_cast<uint8_t>(v >> 8));
    pdu.push_back(static_cast<uint8_t>(v));
  }
  return pdu;
}

// One call of AppendReadAnswer and the exact text it must make. Mode and function code choose the
// format together: 0xFFFE in columns prints as -2 for function 3 and as 65534 for function 4.
struct ReadCase {
  const char *what;
  int32_t mode;
  int32_t fc;
  PduBytes pdu;
  int32_t first, requested, base;
  const char *text;
};

// The expected texts fix the formats to the character. The sign counts in the four-digit width, so
// -1 prints as -001, and a column is six wide before its comma. The 8-bit mode shows only each
// register's low byte, so 0x1234 gives 34. Coil byte 0x05 is binary 101 and yields 1, 0, 1. A
// count byte of 200 over two data bytes yields one register, and the odd third byte of the last
// row yields none.
TEST(RegisterText, ReadAnswersInEveryMode) {
  const ReadCase cases[] = {
      {"16-bit signed", kShow16BitIntegers, 3, RegisterAnswer(3, {0x1000, 0xFFFF}), 5, 2, 0,
       "[5] = 4096  0x1000\r\n[6] = -001  0xFFFF\r\n"},
      {"16-bit input registers unsigned", kShow16BitIntegers, 4, RegisterAnswer(4, {0xFFFF}), 5, 1, 0,
       "[5] = 65535  0xFFFF\r\n"},
      {"8-bit hex label adds the base", kShow8BitHex, 3, RegisterAnswer(3, {0x1234, 0x00AB}), 1, 2, 1,
       "[0002]: 34 AB\r\n"},
      {"columns signed", kShowColumns, 3, RegisterAnswer(3, {1, 0xFFFE}), 0, 2, 0, "     1,    -2,\r\n"},
      {"columns of input registers unsigned", kShowColumns, 4, RegisterAnswer(4, {0xFFFE}), 0, 1, 0,
       " 65534,\r\n"},
      {"coils one bit each, lowest first", kShow16BitIntegers, 1, {1, 1, 0x05}, 10, 3, 0,
       "[10] = 0001  0x0001\r\n[11] = 0000  0x0000\r\n[12] = 0001  0x0001\r\n"},
      {"discrete inputs in columns", kShowColumns, 2, {2, 1, 0x02}, 0, 2, 0, "     0,     1,\r\n"},
      {"byte count past the answer", kShow16BitIntegers, 3, {3, 200, 0x00, 0x07}, 0, 100, 0,
       "[0] = 0007  0x0007\r\n"},
      {"odd byte count", kShow16BitIntegers, 3, {3, 3, 0, 9, 0xFF}, 0, 2, 0, "[0] = 0009  0x0009\r\n"},
  };
  for (const ReadCase &c : cases) {
    // The text has to be fresh for each row, because the call appends to whatever it is given.
    std::string text;
    EXPECT_TRUE(AppendReadAnswer(text, c.mode, c.fc, c.pdu.data(), static_cast<int32_t>(c.pdu.size()), c.first,
                                 c.requested, c.base))
        << c.what;
    EXPECT_EQ(c.text, text) << c.what;
  }
}

TEST(RegisterText, EightBitHexBreaksLinesAtSixteen) {
  // Forty data bytes are 20 registers whose low byte is their own index, so each printed pair
  // tells which register it came from. The second line's label 0010 is hexadecimal for 16.
  PduBytes pdu = {3, 40};
  for (int i = 0; i < 20; ++i) {
    pdu.push_back(0);
    pdu.push_back(static_cast<uint8_t>(i));
  }
  std::string text;
  AppendReadAnswer(text, kShow8BitHex, 3, pdu.data(), static_cast<int32_t>(pdu.size()), 0, 20, 0);
  EXPECT_EQ("[0000]: 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\r\n[0010]: 10 11 12 13\r\n", text);
}

TEST(RegisterText, ExceptionReplacesTheText) {
  // The text starts with an earlier answer's line, so the equality below also proves that the
  // exception replaces it instead of being appended.
  std::string text = "[0] = 0001  0x0001\r\n";
  const PduBytes exception = {0x83, 2};
  EXPECT_FALSE(AppendReadAnswer(text, kShow16BitIntegers, 3, exception.data(), 2, 64, 64, 0));
  EXPECT_EQ("Bad Rsponse, ExceptionCode:2( ILLEGAL DATA ADDRESS )", text);
  // An answer of one byte has no room for an exception code; the code is then shown as 0 and
  // nothing past the byte is read.
  const PduBytes lone = {0x83};
  EXPECT_FALSE(AppendReadAnswer(text, kShow16BitIntegers, 3, lone.data(), 1, 0, 1, 0));
  EXPECT_EQ(0u, text.find("Bad Rsponse, ExceptionCode:0("));
}

TEST(RegisterText, ReadTextStopsAtItsCapacity) {
  PduBytes pdu = RegisterAnswer(3, {1, 2, 3, 4, 5, 6, 7, 8});
  std::string text;
  // This offers 80000 lines of at least 20 characters, far beyond the capacity. Near the limit a
  // line such as "[2896] = 0001  0x0001" takes 23 characters with its line end, so leaving out the
  // line that does not fit wastes fewer than the 40 allowed below.
  for (int i = 0; i < 10000; ++i)
    AppendReadAnswer(text, kShow16BitIntegers, 3, pdu.data(), static_cast<int32_t>(pdu.size()), i * 8, 8, 0);
  EXPECT_LE(text.size(), kReadAnswerCapacity);
  EXPECT_GT(text.size(), kReadAnswerCapacity - 40);
  EXPECT_EQ("\r\n", text.substr(text.size() - 2)) << "whole lines only";
}

TEST(RegisterText, ReadRequests) {
  uint8_t pdu[5];
  ASSERT_TRUE(BuildReadRequest(pdu, 3, 0x0102, 64));
  EXPECT_EQ((PduBytes{3, 1, 2, 0, 64}), PduBytes(pdu, pdu + 5));
  // An address the device does not have is not cut to 16 bits.
  EXPECT_FALSE(BuildReadRequest(pdu, 3, -1, 1));
  // 0x10000 is the first value past kLastAddress; cut to 16 bits it would ask for register 0.
  EXPECT_FALSE(BuildReadRequest(pdu, 3, 0x10000, 1));
  EXPECT_FALSE(BuildReadRequest(pdu, 3, 0, 0x10000));
  EXPECT_EQ(1, ReadFunctionCode(0));
  // The list index is not the function code: index 3 means function 4, while index 9 is outside
  // the table and falls back to function 3.
  EXPECT_EQ(4, ReadFunctionCode(3));
  EXPECT_EQ(3, ReadFunctionCode(9));
}

TEST(RegisterText, WriteRequests) {
  uint8_t pdu[kPageRequestSize];
  WriteRegSettings single;
  single.function = 1; // "(06) Write Single Register"
  // The user's register 101 with base 1 is address 100 on the wire.
  single.reg = 101;
  single.value = 0x1234;
  single.count = 1;
  ASSERT_EQ(5, BuildWriteRequest(pdu, single, 1));
  EXPECT_EQ((PduBytes{6, 0, 100, 0x12, 0x34}), PduBytes(pdu, pdu + 5));

  // "(05) Write Single Coil" writes coils: one with 0xFF00 for on, several
  // packed a bit each, lowest first; 1968 of them fill a request.
  WriteRegSettings coil;
  coil.function = 0;
  coil.reg = 101;
  coil.value = 1;
  coil.count = 1;
  ASSERT_EQ(5, BuildWriteRequest(pdu, coil, 1));
  EXPECT_EQ((PduBytes{5, 0, 100, 0xFF, 0x00}), PduBytes(pdu, pdu + 5));
  coil.count = 10;
  // Six bytes of function, address, count and byte count come before the data. Ten coils take two
  // data bytes: eight bits fill 0xFF, the other two make 0x03, and the unused high bits stay 0.
  ASSERT_EQ(8, BuildWriteRequest(pdu, coil, 1));
  EXPECT_EQ((PduBytes{15, 0, 100, 0, 10, 2, 0xFF, 0x03}), PduBytes(pdu, pdu + 8));
  coil.count = kMaxWriteCoils;
  // 1968 coils are 246 data bytes, and with the six before them 252.
  EXPECT_EQ(252, BuildWriteRequest(pdu, coil, 0));
  coil.count = kMaxWriteCoils + 1;
  EXPECT_EQ(0, BuildWriteRequest(pdu, coil, 0));
  EXPECT_EQ("Too many coils: a request holds at most 1968", WriteRefusal(coil, 0));

  // The function field keeps its default here, and the test relies on that default being a
  // register write.
  WriteRegSettings multiple;
  multiple.reg = 10;
  multiple.value = 10;
  multiple.count = 3;
  multiple.width = 2;
  ASSERT_EQ(12, BuildWriteRequest(pdu, multiple, 0));
  EXPECT_EQ((PduBytes{16, 0, 10, 0, 3, 6, 0, 10, 0, 11, 0, 12}), PduBytes(pdu, pdu + 12));
  // Width 1 changes only the data: the register count stays 3, but the byte count drops from 6 to
  // 3.
  multiple.width = 1;
  ASSERT_EQ(9, BuildWriteRequest(pdu, multiple, 0));
  EXPECT_EQ((PduBytes{16, 0, 10, 0, 3, 3, 10, 11, 12}), PduBytes(pdu, pdu + 9));

  // A request holds 246 data bytes, as Modbus allows: 123 16-bit values or
  // 246 bytes, no more (the byte count is one byte).
  multiple.width = 2;
  multiple.count = 123;
  EXPECT_EQ(252, BuildWriteRequest(pdu, multiple, 0));
  EXPECT_EQ(246, pdu[5]);
  multiple.count = 124;
  EXPECT_EQ(0, BuildWriteRequest(pdu, multiple, 0));
  multiple.width = 1;
  // Values count up from 10, so the 246th is 255, the largest one byte holds. One more would break
  // both the size limit and the value's range.
  multiple.count = 246;
  EXPECT_EQ(252, BuildWriteRequest(pdu, multiple, 0));
  multiple.count = 247;
  EXPECT_EQ(0, BuildWriteRequest(pdu, multiple, 0));
}

TEST(RegisterText, WriteAnswers) {
  const PduBytes echo = {6, 0, 100, 0xFF, 0xFE};
  EXPECT_EQ("[101] = -2  0xFFFE\r\n", SingleWriteAnswerText(echo.data(), 5, 1));
  const PduBytes exception = {0x86, 3};
  EXPECT_EQ("Bad Rsponse: ExceptionCode:3", SingleWriteAnswerText(exception.data(), 2, 0));
  const PduBytes written = {16, 0, 10, 0, 3};
  EXPECT_EQ("3 registers  6 bytes written.\r\n", MultipleWriteAnswerText(written.data(), 5, 3, 2));
  // The answer's own count, 3, is held against the 4 requested, and the text names the answer's
  // number.
  EXPECT_EQ("Bad Rsponse: Wrong number of registers:3", MultipleWriteAnswerText(written.data(), 5, 4, 2));
  EXPECT_EQ("Bad Rsponse: ExceptionCode:2", MultipleWriteAnswerText(PduBytes{0x90, 2}.data(), 2, 3, 2));
  EXPECT_EQ("[101] = 1  0xFF00\r\n", SingleWriteAnswerText(PduBytes{5, 0, 100, 0xFF, 0}.data(), 5, 1));
  const PduBytes coils = {15, 0, 10, 0, 3};
  EXPECT_EQ("3 coils written.\r\n", MultipleWriteAnswerText(coils.data(), 5, 3, 2));
  EXPECT_EQ("Bad Rsponse: Wrong number of coils:3", MultipleWriteAnswerText(coils.data(), 5, 4, 2));
}

TEST(RegisterText, GeneralRequestAndHexText) {
  uint8_t pdu[1 + kGeneralDataBytes];
  // Only the low byte 0x46 of the function code is sent. Digits are taken in pairs of either case,
  // and a character that is no hex digit counts as 0, so "z1" becomes 0x01.
  ASSERT_EQ(4, BuildGeneralRequest(pdu, 0x1246, "0a0Bz1"));
  EXPECT_EQ((PduBytes{0x46, 0x0A, 0x0B, 0x01}), PduBytes(pdu, pdu + 4));
  EXPECT_EQ(1, BuildGeneralRequest(pdu, 3, ""));
  // 2000 digits would make 1000 bytes; the request stops at 512 plus the function code, which is
  // exactly the buffer.
  const std::string many(2000, 'A');
  EXPECT_EQ(1 + kGeneralDataBytes, BuildGeneralRequest(pdu, 3, many.c_str()));
  const uint8_t bytes[] = {0x00, 0xAB, 0x7F};
  EXPECT_EQ("00AB7F", HexBytesText(bytes, 3));
  EXPECT_EQ("", HexBytesText(bytes, 0));
}

TEST(RegisterText, ServerLogDropsTheOldestFromTheFront) {
  ServerLogText log;
  log.Append(std::string(4000, 'a').c_str());
  log.Append(std::string(100, 'b').c_str());
  const std::string text = log.Text();
  EXPECT_EQ(std::string(100, 'b') + "\r\n", text.substr(text.size() - 102));
  EXPECT_LE(text.size(), ServerLogText::kLimit + 2);
  // The first line end stood at 4000; appending 100 characters pushed 100 out at the front, which
  // moves it to 3900.
  EXPECT_EQ(3900u, text.find('\r')) << "the front went, mid-line";
  // A line longer than the whole log keeps its end; an empty one still ends.
  log.Append(std::string(5000, 'c').c_str());
  EXPECT_EQ(ServerLogText::kLimit + 2, log.Text().size());
  log.Append("");
  EXPECT_LE(log.Text().size(), ServerLogText::kLimit + 2);
}

TEST(RegisterText, ServerLogTakesLinesFromSeveralThreads) {
  ServerLogText log;
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([&log, t] {
      for (int i = 0; i < 200; ++i)
        log.Append(("writer " + std::to_string(t) + " line " + std::to_string(i)).c_str());
    });
  std::string seen;
  // The copies are taken while the writers append, so that reading and trimming overlap; their
  // content is not checked.
  for (int i = 0; i < 100; ++i)
    seen = log.Text();
  // The writers hold a reference to log, so they must be joined before it goes out of scope and
  // before the final text is judged.
  for (auto &w : writers)
    w.join();
  EXPECT_LE(log.Text().size(), ServerLogText::kLimit + 2);
  EXPECT_NE(std::string::npos, log.Text().find("line 199\r\n"));
}

} // namespace
