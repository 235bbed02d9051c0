// The non-volatile capture file, the program text and the list of values to
// write back, with the checks that keep a bad file inside its bytes.
#include "ferrant/NvCapture.h"

#include "base/FileServices.h"
#include "base/TestPeer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// Stands in for the block type lookup: in these tests type 1 is digital and every other type
// analog.
bool NvTestIsDigital(int32_t type) { return type == 1; }

/// An image with the id at 100, the block table at 120 and rows of 10
/// bytes: row type and non-volatile index as given.
struct NvTestRow {
  uint8_t type;
  uint16_t nvIndex;
};
// Builds the smallest image PrepareNvPlan accepts for the rows: 120 bytes up to the table, then 10
// per row. Both offsets fit in their low byte, so the high bytes stay 0. Tests spoil single header
// bytes afterwards to reach one check at a time.
std::vector<uint8_t> NvTestImage(const std::vector<NvTestRow> &rows, uint8_t digitalBytes) {
  std::vector<uint8_t> image(120 + rows.size() * 10, 0);
  image[2] = 100;
  image[4] = 120;
  image[6] = 10;
  image[77] = static_cast<uint8_t>(rows.size());
  image[78] = digitalBytes;
  for (int i = 0; i < 8; ++i)
    image[100 + i] = static_cast<uint8_t>(0xA0 + i);
  for (size_t r = 0; r < rows.size(); ++r) {
    image[120 + r * 10 + 1] = rows[r].type;
    image[120 + r * 10 + 7] = static_cast<uint8_t>(rows[r].nvIndex);
    image[120 + r * 10 + 8] = static_cast<uint8_t>(rows[r].nvIndex >> 8);
  }
  return image;
}

TEST(NvCapture, FileIsExactly5024BytesAndControlBytesRoundTrip) {
  NvCapture capture;
  for (int i = 0; i < 8; ++i)
    capture.programId[i] = static_cast<uint8_t>(i + 1);
  // Eight different bytes, so a wrong byte order shows: the lowest, 0x0F, must land at 8 and the
  // highest, 0x01, at 15.
  capture.time = 0x01D9'0A0B'0C0D'0E0Full;
  capture.length = 6;
  // Carriage return, line feed, 0x1A and 0 are the bytes a text-mode file or string handling would
  // change or stop at, so the trip through a real file proves that the capture is handled as
  // binary.
  const uint8_t controlBytes[] = {0x0D, 0x0A, 0x1A, 0x00, 0xFF, 0x0D};
  std::memcpy(capture.data.data(), controlBytes, sizeof controlBytes);
  const std::vector<uint8_t> bytes = NvCaptureBytes(capture);
  ASSERT_EQ(bytes.size(), 5024u);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[8], 0x0F);
  EXPECT_EQ(bytes[15], 0x01);
  EXPECT_EQ(bytes[16], 6);
  EXPECT_EQ(bytes[20], 0x0D);
  EXPECT_EQ(bytes[22], 0x1A);

  TempFolder folder;
  const std::string path = folder / "rawNVbuf.dat";
  ASSERT_TRUE(WriteWholeFile(path.c_str(), bytes.data(), bytes.size(), nullptr));
  std::FILE *file = OpenFile(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  int64_t size = 0;
  std::unique_ptr<uint8_t[]> back = ReadWholeFile(file, size);
  std::fclose(file);
  ASSERT_EQ(size, 5024);
  NvCapture read;
  ASSERT_TRUE(ReadNvCapture(back.get(), static_cast<size_t>(size), read));
  EXPECT_EQ(read.programId, capture.programId);
  EXPECT_EQ(read.time, capture.time);
  EXPECT_EQ(read.length, 6);
  EXPECT_EQ(std::memcmp(read.data.data(), controlBytes, sizeof controlBytes), 0);
}

TEST(NvCapture, RefusesAFileOfAnotherSizeOrLength) {
  NvCapture capture;
  std::vector<uint8_t> bytes = NvCaptureBytes(capture);
  NvCapture read;
  EXPECT_FALSE(ReadNvCapture(bytes.data(), bytes.size() - 1, read));
  bytes.push_back(0);
  EXPECT_FALSE(ReadNvCapture(bytes.data(), bytes.size(), read));
  bytes.pop_back();
  bytes[16] = 0x89; // 5001
  bytes[17] = 0x13;
  EXPECT_FALSE(ReadNvCapture(bytes.data(), bytes.size(), read));
  // Sets the sign bit of the little-endian length, which the upper bound alone would let through.
  bytes[19] = 0x80; // negative
  EXPECT_FALSE(ReadNvCapture(bytes.data(), bytes.size(), read));
}

TEST(NvCapture, ProgramTextTakesTheHexOfLinesThatAreNotBlank) {
  // The first line gives 1 and 2, the next two are blank and add nothing, and the fourth shows
  // that both letter cases are read. "zz" is not blank, so its one pair still takes a byte,
  // expected as 0.
  const std::string text = "0102\r\n\r\n   \nA0ff\nzz\n";
  EXPECT_EQ(ProgramTextImage(text.data(), text.size()), (std::vector<uint8_t>{1, 2, 0xA0, 0xFF, 0}));
  // One line of 35000 pairs, more than the room, so the cut happens within a line.
  const std::string big(70000, 'A');
  EXPECT_EQ(ProgramTextImage(big.data(), big.size()).size(), kNvProgramTextRoom);
  EXPECT_TRUE(ProgramTextImage("", 0).empty());
}

TEST(NvCapture, ThreeDigitalAndTwoAnalogBlocksGiveTheirTwoValues) {
  // Digital, digital (non-volatile), analog (non-volatile), digital, analog.
  const std::vector<uint8_t> image = NvTestImage({{1, 0xFFFF}, {1, 0}, {2, 1}, {1, 0xFFFF}, {2, 0xFFFF}}, 1);
  NvCapture capture;
  // One digital byte and two floats of four bytes: 1 + 4 * 2 = 9.
  capture.length = 9;
  capture.data[0] = 0x02; // bit 1: the second digital block is on
  const float analog = 21.5f;
  // The first float follows the single digital byte directly.
  std::memcpy(capture.data.data() + 1, &analog, 4);
  NvPlan plan;
  std::string error;
  ASSERT_TRUE(PrepareNvPlan(image, capture, NvTestIsDigital, plan, error)) << error;
  ASSERT_EQ(plan.items.size(), 2u);
  // The first digital block has no index and gives no item, yet it still uses up bit 0; the value
  // 1 proves that the second block reads bit 1.
  EXPECT_EQ(plan.items[0].blockIndex, 1);
  EXPECT_EQ(plan.items[0].value, 1.0f);
  EXPECT_EQ(plan.items[1].blockIndex, 2);
  EXPECT_EQ(plan.items[1].value, 21.5f);
  EXPECT_EQ(plan.programId[0], 0xA0);
  EXPECT_EQ(plan.programId[7], 0xA7);
}

TEST(NvCapture, EveryOffsetAndCountIsCheckedAgainstTheBytes) {
  NvCapture capture;
  capture.length = 9;
  struct Case {
    const char *name;
    std::vector<uint8_t> image;
    int32_t captureLength;
  };
  // Each image below is valid but for one thing, so each case fails at its own check. Here the id
  // offset becomes 65535, far past the 130 bytes.
  std::vector<uint8_t> idOutside = NvTestImage({{2, 0}}, 0);
  idOutside[2] = 0xFF;
  idOutside[3] = 0xFF;
  std::vector<uint8_t> tableOutside = NvTestImage({{2, 0}}, 0);
  // 200 rows of 10 bytes would end at 2120.
  tableOutside[77] = 200;
  std::vector<uint8_t> shortRows = NvTestImage({{2, 0}}, 0);
  // Eight bytes cut off the high byte of the index, which needs nine.
  shortRows[6] = 8;
  // Announces 20 digital bytes where the capture holds 9.
  std::vector<uint8_t> tooManyDigitalBytes = NvTestImage({{1, 0}}, 20);
  // Eight digital blocks fill the one digital byte; the ninth, the first with an index, would need
  // byte 1.
  std::vector<uint8_t> digitalPastItsBytes = NvTestImage({{1, 0xFFFF}, {1, 0xFFFF}, {1, 0xFFFF}, {1, 0xFFFF},
                                                          {1, 0xFFFF}, {1, 0xFFFF}, {1, 0xFFFF}, {1, 0xFFFF},
                                                          {1, 0}},
                                                         1);
  // The third analog value would lie at 8 to 11, past the captured length of 9.
  std::vector<uint8_t> analogPastTheCapture = NvTestImage({{2, 0xFFFF}, {2, 0xFFFF}, {2, 0}}, 0);
  // The header case is 78 bytes, one short of reaching the digital byte count.
  const Case cases[] = {
      {"header cut", std::vector<uint8_t>(78, 0), 9},
      {"id outside", idOutside, 9},
      {"table outside", tableOutside, 9},
      {"rows too short for the index", shortRows, 9},
      {"more digital bytes than captured", tooManyDigitalBytes, 9},
      {"a digital block past the digital bytes", digitalPastItsBytes, 9},
      {"an analog value past the capture", analogPastTheCapture, 9},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    capture.length = c.captureLength;
    NvPlan plan;
    std::string error;
    EXPECT_FALSE(PrepareNvPlan(c.image, capture, NvTestIsDigital, plan, error));
    EXPECT_FALSE(error.empty());
    // A failed plan must hold no items, so a caller cannot write back part of one.
    EXPECT_TRUE(plan.items.empty());
  }
}

} // namespace
