/*
 * Tests the RTU frame code from both ends. Frames are built from a PDU and parsed back, and the
 * length limits, the error texts and the rule that a failure changes nothing are checked on the
 * way. Two further tables drive RTUReplyLength, which sees the first bytes of a reply frame, and
 * ReplyAnswersRequest, which sees whole PDUs. The helpers make valid frames out of plain bytes and
 * turn a built buffer into a vector that can be compared.
 */
#include "net/MbTransBuf.h"

#include "net/ModbusCRC.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Appends the CRC low byte first, the order ParseRTUFrame expects, so a test can make a valid
// frame without BuildRTUFrame and its 250-byte PDU limit.
std::vector<uint8_t> WithCrc(std::vector<uint8_t> bytes) {
  uint16_t crc = ModbusCRC16(bytes.data(), static_cast<int>(bytes.size()));
  bytes.push_back(static_cast<uint8_t>(crc & 0xFF));
  bytes.push_back(static_cast<uint8_t>(crc >> 8));
  return bytes;
}

// Copies just the FrameLength() bytes in use, so the unused rest of the buffer doesn't enter a
// comparison.
std::vector<uint8_t> Frame(const MBTransRTUBuffer &buffer) {
  return {buffer.FrameBytes(), buffer.FrameBytes() + buffer.FrameLength()};
}

TEST(RTUFrame, BuildsTheFrameOfAddressAndPDU) {
  const uint8_t readOne[] = {0x03, 0x00, 0x00, 0x00, 0x01};
  MbTransBufWrapper source(1, readOne, sizeof readOne);
  MBTransRTUBuffer frame;
  EXPECT_EQ(frame.FrameLength(), 0);
  // An unfilled buffer has a frame length of 0, and the PDU length must then read 0 and not 0 - 3.
  EXPECT_EQ(frame.GetPDULength(), 0);
  ASSERT_TRUE(frame.BuildRTUFrame(&source, nullptr));
  // Address, the five PDU bytes, then the CRC 0x0A84 with its low byte 84 in front: 8 bytes in
  // all.
  EXPECT_EQ(Frame(frame), (std::vector<uint8_t>{0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A}));
  EXPECT_EQ(frame.GetAddress(), 1);
  EXPECT_EQ(frame.GetPDULength(), 5);
  EXPECT_EQ(frame.GetPDU()[0], 0x03);
}

TEST(RTUFrame, BuildLimits) {
  // Longer than the largest length tried, 251, so each positive case stays inside the vector.
  std::vector<uint8_t> pdu(260, 0x41);
  struct Case {
    int length;
    const char *error; // null: builds a frame of length + 3 bytes
  };
  for (Case c : {Case{1, nullptr}, Case{250, nullptr}, Case{251, "PDU Buffer too long"},
                 Case{0, "PDU Buffer zero length"}, Case{-4, "PDU Buffer zero length"}}) {
    MBTransRTUBuffer frame;
    // The buffer first gets a good 5-byte frame, so that a refused build has something it could
    // spoil.
    MbTransBufWrapper before(9, pdu.data(), 2);
    ASSERT_TRUE(frame.BuildRTUFrame(&before, nullptr));
    auto previous = Frame(frame);
    MbTransBufWrapper source(7, pdu.data(), c.length);
    // This marker text shows that a successful build doesn't write to error.
    const char *error = "untouched";
    bool built = frame.BuildRTUFrame(&source, &error);
    if (!c.error) {
      EXPECT_TRUE(built) << c.length;
      EXPECT_STREQ(error, "untouched");
      EXPECT_EQ(frame.FrameLength(), c.length + 3);
      EXPECT_EQ(frame.GetPDULength(), c.length);
      MBTransBuffer parsed;
      EXPECT_TRUE(ParseRTUFrame(frame.FrameBytes(), frame.FrameLength(), &parsed, nullptr));
    } else {
      EXPECT_FALSE(built) << c.length;
      EXPECT_STREQ(error, c.error);
      EXPECT_EQ(Frame(frame), previous) << "a failed build leaves the buffer alone";
    }
  }
  // No source and no PDU are refused too.
  MBTransRTUBuffer frame;
  // The length 5 is acceptable by itself, so it is the null PDU pointer that gets this source
  // refused.
  MbTransBufWrapper noBytes(1, nullptr, 5);
  EXPECT_FALSE(frame.BuildRTUFrame(&noBytes, nullptr));
  EXPECT_FALSE(frame.BuildRTUFrame(nullptr, nullptr));
}

TEST(RTUFrame, ParseChecksInTheGivenOrder) {
  // The CRC adds two bytes: 2 + 2 = 4 is the shortest frame accepted, 254 + 2 = 256 the longest,
  // and 255 + 2 = 257 is one too many.
  auto shortest = WithCrc({0x11, 0x07});
  auto longest = WithCrc(std::vector<uint8_t>(254, 0x5A));
  auto tooLong = WithCrc(std::vector<uint8_t>(255, 0x5A));
  auto swapped = WithCrc({0x01, 0x03, 0x02, 0x12, 0x34});
  // In this 7-byte frame the CRC sits at indexes 5 and 6. Swapping them puts the high byte first.
  std::swap(swapped[5], swapped[6]);
  struct Case {
    const char *what;
    std::vector<uint8_t> bytes;
    // Kept apart from the vector's size, so that a case can pass a negative length or cut a frame
    // short. With length 6 the parser takes bytes 4 and 5 for the CRC.
    int length;
    const char *error;
    int pduLength;
  };
  std::vector<Case> cases = {
      {"negative", shortest, -1, "Modbus Frame negative len", 0},
      {"empty", {}, 0, "Modbus Frame too short", 0},
      {"three bytes", shortest, 3, "Modbus Frame too short", 0},
      {"four bytes", shortest, 4, nullptr, 1},
      {"256 bytes", longest, 256, nullptr, 253},
      {"257 bytes", tooLong, 257, "Modbus Frame too long", 0},
      {"swapped CRC", swapped, 7, "Modbus Frame CRC error", 0},
      {"one byte cut", swapped, 6, "Modbus Frame CRC error", 0},
  };
  for (const Case &c : cases) {
    MBTransBuffer target;
    const char *error = nullptr;
    bool ok = ParseRTUFrame(c.bytes.data(), c.length, &target, &error);
    if (c.error) {
      EXPECT_FALSE(ok) << c.what;
      EXPECT_STREQ(error, c.error) << c.what;
      // The target is new in each case, so address and length still at 0 show that the failed
      // parse didn't fill it.
      EXPECT_EQ(target.GetPDULength(), 0) << c.what;
      EXPECT_EQ(target.GetAddress(), 0) << c.what;
    } else {
      EXPECT_TRUE(ok) << c.what;
      EXPECT_EQ(error, nullptr) << c.what;
      EXPECT_EQ(target.GetAddress(), c.bytes[0]) << c.what;
      EXPECT_EQ(target.GetPDULength(), c.pduLength) << c.what;
      EXPECT_EQ(target.GetFunctionCode(), c.bytes[1]) << c.what;
      // The PDU starts after the address, at index 1, and must end before the CRC.
      EXPECT_EQ(std::vector<uint8_t>(target.GetPDU(), target.GetPDU() + c.pduLength),
                std::vector<uint8_t>(c.bytes.begin() + 1, c.bytes.begin() + 1 + c.pduLength))
          << c.what;
    }
  }
}

TEST(RTUFrame, AFailedParseLeavesTheTargetAsItWas) {
  auto good = WithCrc({0x05, 0x50, 0x61, 0x62});
  MBTransBuffer target;
  ASSERT_TRUE(ParseRTUFrame(good.data(), static_cast<int>(good.size()), &target, nullptr));
  auto bad = good;
  // Flips the second PDU byte and keeps the old CRC, so the length checks pass and the CRC check
  // is what fails.
  bad[2] ^= 0xFF;
  const char *error = nullptr;
  EXPECT_FALSE(ParseRTUFrame(bad.data(), static_cast<int>(bad.size()), &target, &error));
  EXPECT_STREQ(error, "Modbus Frame CRC error");
  EXPECT_EQ(target.GetAddress(), 5);
  EXPECT_EQ(target.GetPDULength(), 3);
  // This is the position of the flipped byte: 0x61 is from the first frame, where the bad one has
  // 0x9E.
  EXPECT_EQ(target.GetPDU()[1], 0x61);
}

TEST(RTUFrame, ReplyLengthByFunctionAndByteCount) {
  struct Case {
    std::vector<uint8_t> start; // the reply's first bytes as they came in
    int length;
  };
  // Each start begins with the address, so the function code is second and a byte count third. The
  // largest count here, 250, gives 5 + 250 = 255. For function 24 the count bytes 01 02 make 258,
  // and 6 more give 264.
  const Case cases[] = {
      {{}, 0},
      {{1}, 0},
      {{1, 3}, 0},              // the byte count is still to come
      {{1, 3, 4}, 9},           // read holding registers: 5 plus the byte count
      {{1, 1, 0}, 5},           // read coils with no data bytes
      {{1, 4, 250, 0, 0}, 255}, // read input registers, largest count
      {{1, 2, 1}, 6},
      {{1, 23, 6}, 11},         // read/write registers
      {{1, 12, 8}, 13},         // comm event log
      {{1, 17, 3}, 8},          // server identity
      {{1, 20, 7}, 12},         // file records
      {{1, 21, 9}, 14},
      {{1, 5}, 8},              // single and multiple writes echo 4 bytes
      {{1, 6}, 8},
      {{1, 15}, 8},
      {{1, 16}, 8},
      {{1, 11}, 8},             // comm event counter
      {{1, 7}, 5},              // exception status
      {{1, 22}, 10},            // mask write
      {{1, 24, 0}, 0},          // FIFO queue: a 16-bit byte count
      {{1, 24, 0x01, 0x02}, 264},
      {{1, 0x83}, 5},           // exception replies
      {{1, 0xC6}, 5},
      {{1, 0x90, 2}, 5},
      {{1, 8}, -1},             // diagnostics echo whatever was sent
      {{1, 43, 14}, -1},
      {{1, 70, 'A'}, -1},       // a device command: not a standard reply
      {{1, 0}, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.start));
    // An empty start is passed as a null pointer, which has to read as too few bytes, 0, and not
    // as an unknown function, -1.
    EXPECT_EQ(RTUReplyLength(c.start.empty() ? nullptr : c.start.data(), static_cast<int>(c.start.size())), c.length);
  }
}

// A reply is an answer only in the shape its request implies: the late
// answer to another request of the same device (another function or count)
// is not.
TEST(ReplyShape, AReplyAnswersOnlyTheRequestItsShapeFits) {
  using B = std::vector<uint8_t>;
  struct Case {
    const char *what;
    B request, reply;
    bool answers;
  };
  // These are PDUs without address or CRC. One register needs 2 data bytes, so a reply with 4
  // belongs to another request. Where count and bytes disagree, the count 4 is right for two
  // registers, but the reply is 4 bytes long instead of 2 + 4 = 6.
  const Case cases[] = {
      {"read 1 register", {3, 0, 200, 0, 1}, {3, 2, 0x12, 0x34}, true},
      {"read 1 register, 2 came", {3, 0, 200, 0, 1}, {3, 4, 0x13, 0xEC, 0x13, 0xED}, false},
      {"read 2 registers, 1 came", {3, 0, 100, 0, 2}, {3, 2, 0x12, 0x34}, false},
      {"byte count and bytes disagree", {3, 0, 100, 0, 2}, {3, 4, 0x12, 0x34}, false},
      {"input registers", {4, 0, 1, 0, 3}, {4, 6, 0, 1, 0, 2, 0, 3}, true},
      {"another function", {4, 0, 1, 0, 1}, {3, 2, 0, 1}, false},
      {"exception", {3, 0, 200, 0, 1}, {0x83, 2}, true},
      {"another function's exception", {3, 0, 200, 0, 1}, {0x84, 2}, false},
      {"exception too long", {3, 0, 200, 0, 1}, {0x83, 2, 0}, false},
      {"read 10 coils", {1, 0, 0, 0, 10}, {1, 2, 0xFF, 0x03}, true},
      {"read 10 coils, 1 byte came", {1, 0, 0, 0, 10}, {1, 1, 0xFF}, false},
      {"read 8 inputs", {2, 0, 0, 0, 8}, {2, 1, 0x55}, true},
      {"write register, its echo", {6, 0, 10, 0x10, 0xE1}, {6, 0, 10, 0x10, 0xE1}, true},
      {"write register, an echo cut short", {6, 0, 10, 0x10, 0xE1}, {6, 0, 10, 0x10}, false},
      {"write coil", {5, 0, 3, 0xFF, 0}, {5, 0, 3, 0xFF, 0}, true},
      {"write registers", {16, 0, 4, 0, 2, 4, 0, 1, 0, 2}, {16, 0, 4, 0, 2}, true},
      {"write registers, an echo too long", {16, 0, 4, 0, 2, 4, 0, 1, 0, 2}, {16, 0, 4, 0, 2, 0}, false},
      {"write coils", {15, 0, 0, 0, 9, 2, 0xFF, 1}, {15, 0, 0, 0, 9}, true},
      {"mask write", {22, 0, 4, 0, 0xF2, 0, 0x25}, {22, 0, 4, 0, 0xF2, 0, 0x25}, true},
      {"a write's echo for a read", {3, 0, 10, 0, 1}, {6, 0, 10, 0x10, 0xE1}, false},
      {"read/write registers", {23, 0, 0, 0, 2, 0, 9, 0, 1, 2, 0, 0}, {23, 4, 0, 1, 0, 2}, true},
      {"read/write registers, short", {23, 0, 0, 0, 2, 0, 9, 0, 1, 2, 0, 0}, {23, 2, 0, 1}, false},
      {"device command, its function", {70, 0x41}, {70, 0x43, 1, 2, 3}, true},
      {"device command, another function", {70, 0x41}, {3, 2, 0, 1}, false},
      {"empty reply", {3, 0, 0, 0, 1}, {}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // An empty reply goes in as null with length 0 and must be refused before its function code is
    // read.
    EXPECT_EQ(ReplyAnswersRequest(c.request.data(), static_cast<int>(c.request.size()),
                                  c.reply.empty() ? nullptr : c.reply.data(), static_cast<int>(c.reply.size())),
              c.answers);
  }
}

} // namespace
