// The application image file: frame sizes, frame numbering and padding,
// the description from the application descriptor, and open failures.
#include "esp32/FirmwareFile.h"

#include "esp32/FirmwareFixtures_test.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

struct FrameSizeCase {
  int32_t requested;
  int32_t frameSize;
};

class FirmwareFrameSizeTest : public ::testing::TestWithParam<FrameSizeCase> {};

TEST_P(FirmwareFrameSizeTest, FrameSizeFromTheRequest) {
  const FrameSizeCase &c = GetParam();
  EXPECT_EQ(FirmwareFrameSize(c.requested), c.frameSize);
  // The frame length is fixed by the constructor, so it can be checked without opening a file.
  std::unique_ptr<FirmwareFileMgr> file(CreateFirmwareFile(c.requested));
  EXPECT_EQ(file->FrameLength(), c.frameSize + 4);
}

// 4096 and 4092 both end at the largest size, 40 is rounded down, 16 is the smallest request that
// goes through the rounding, and 15 and 0 take the minimum.
INSTANTIATE_TEST_SUITE_P(Requests, FirmwareFrameSizeTest,
                         ::testing::Values(FrameSizeCase{4096, 4080}, FrameSizeCase{4092, 4080},
                                           FrameSizeCase{40, 32}, FrameSizeCase{16, 16}, FrameSizeCase{15, 16},
                                           FrameSizeCase{0, 16}));

TEST(FirmwareFileTest, MillionBytesGiveFramesOneTo246ThenTheEnd) {
  TempFolder folder;
  const std::string path = folder / "app.bin";
  const std::vector<uint8_t> image = fwtest::AppImage(1000000, "kelvar", "2.1.0");
  ASSERT_TRUE(fwtest::WriteBytes(path, image));
  std::unique_ptr<FirmwareFileMgr> file(CreateFirmwareFile());
  const char *error = nullptr;
  ASSERT_TRUE(file->Open(path.c_str(), &error)) << error;
  // 245 full frames hold 999600 bytes, so frame 246 carries the last 400 bytes of the file and
  // 3680 bytes of padding: 246 * 4080 = 1003680.
  EXPECT_EQ(file->FrameCount(), 246);
  EXPECT_EQ(file->PaddedSize(), 1003680);
  EXPECT_EQ(file->CurrentFrame(), 0);
  std::vector<uint8_t> sent;
  for (int32_t expected = 1; expected <= 246; ++expected) {
    // Checked before each read, so an end reported one frame early fails here, and one reported
    // late fails after the loop.
    ASSERT_FALSE(file->AtEnd()) << "before frame " << expected;
    file->NextFrame();
    const uint8_t *record = file->FrameRecord();
    // Puts the number together from its low byte up, so the check covers the byte order in the
    // record and not just the counter.
    const int32_t number = record[0] | record[1] << 8 | record[2] << 16 | record[3] << 24;
    ASSERT_EQ(number, expected);
    ASSERT_EQ(file->CurrentFrame(), expected);
    // Collects the data without the 4-byte number, so that sent can be compared with the image
    // offset by offset.
    sent.insert(sent.end(), record + 4, record + file->FrameLength());
  }
  EXPECT_TRUE(file->AtEnd());
  ASSERT_EQ(sent.size(), 1003680u);
  // The file's bytes, then erased flash (0xFF) to the end of the last frame.
  EXPECT_TRUE(std::equal(image.begin(), image.end(), sent.begin()));
  EXPECT_TRUE(std::all_of(sent.begin() + 1000000, sent.end(), [](uint8_t b) { return b == 0xFF; }));

  // Rewinding after the end must make the same open file readable again. AtEnd is worked out from
  // the offset and the frame number, so resetting those two is enough.
  file->Rewind();
  EXPECT_EQ(file->CurrentFrame(), 0);
  EXPECT_FALSE(file->AtEnd());
  file->NextFrame();
  EXPECT_EQ(file->CurrentFrame(), 1);
  EXPECT_EQ(file->FrameRecord()[4], image[0]);
}

TEST(FirmwareFileTest, OneFrameFileIsPaddedWithErasedFlashNotOldBytes) {
  TempFolder folder;
  const std::string path = folder / "small.bin";
  ASSERT_TRUE(fwtest::WriteBytes(path, std::vector<uint8_t>(10, 0x11)));
  // A request of 40 gives frames of 32 bytes: 10 from the file and 22 of padding. The frame buffer
  // starts out filled with zeros, so finding 0xFF shows that the padding was written.
  std::unique_ptr<FirmwareFileMgr> file(CreateFirmwareFile(40));
  ASSERT_TRUE(file->Open(path.c_str(), nullptr));
  EXPECT_EQ(file->FrameCount(), 1);
  EXPECT_EQ(file->PaddedSize(), 32);
  file->NextFrame();
  const uint8_t *data = file->FrameRecord() + 4;
  EXPECT_TRUE(std::all_of(data, data + 10, [](uint8_t b) { return b == 0x11; }));
  EXPECT_TRUE(std::all_of(data + 10, data + 32, [](uint8_t b) { return b == 0xFF; }));
  EXPECT_TRUE(file->AtEnd());
}

struct DescriptionCase {
  const char *name;
  std::vector<uint8_t> bytes;
  std::string description;
};

std::vector<DescriptionCase> DescriptionCases() {
  const std::string longName(40, 'N');
  const std::string longVersion(35, 'v');
  // The expected sizes are whole frames of 4080 bytes: 5000 bytes need two, 8160 in all. The
  // descriptor ends at offset 288, so the 288-byte image is the shortest whose texts are read; at
  // 287 bytes both stay empty, although the texts themselves lie inside the file.
  std::vector<DescriptionCase> cases = {
      {"plain", fwtest::AppImage(5000, "kelvar-ctl", "3.4.1"), "kelvar-ctl Ver 3.4.1 (8160 Bytes)"},
      // A text filling its field without a terminator shows 31 characters.
      {"cut", fwtest::AppImage(300, longName, longVersion),
       std::string(31, 'N') + " Ver " + std::string(31, 'v') + " (4080 Bytes)"},
      {"short_file", std::vector<uint8_t>(100, 'x'), " Ver  (4080 Bytes)"},
      {"exactly_descriptor", fwtest::AppImage(288, "p", "v"), "p Ver v (4080 Bytes)"},
      {"one_short", fwtest::AppImage(287, "p", "v"), " Ver  (4080 Bytes)"},
      {"empty", {}, " Ver  (0 Bytes)"},
  };
  return cases;
}

TEST(FirmwareFileTest, DescriptionFromTheDescriptor) {
  TempFolder folder;
  for (const DescriptionCase &c : DescriptionCases()) {
    SCOPED_TRACE(c.name);
    const std::string path = folder / (std::string(c.name) + ".bin");
    ASSERT_TRUE(fwtest::WriteBytes(path, c.bytes));
    // A new object for each case, so no description can be left over from the case before.
    std::unique_ptr<FirmwareFileMgr> file(CreateFirmwareFile());
    ASSERT_TRUE(file->Open(path.c_str(), nullptr));
    EXPECT_EQ(std::string(file->Description()), c.description);
  }
}

TEST(FirmwareFileTest, EmptyFileHasNoFramesAndIsAtItsEnd) {
  TempFolder folder;
  const std::string path = folder / "empty.bin";
  ASSERT_TRUE(fwtest::WriteBytes(path, {}));
  std::unique_ptr<FirmwareFileMgr> file(CreateFirmwareFile());
  // An empty file can be opened, so this is no failure; callers tell it by its padded size of 0.
  ASSERT_TRUE(file->Open(path.c_str(), nullptr));
  EXPECT_EQ(file->FrameCount(), 0);
  EXPECT_EQ(file->PaddedSize(), 0);
  // True before any frame was read, because offset 0 is already at the file size 0. A loop that
  // tests AtEnd first would read nothing.
  EXPECT_TRUE(file->AtEnd());
}

TEST(FirmwareFileTest, MissingFileFailsWithTheSystemTextAndThePath) {
  TempFolder folder;
  const std::string path = folder / "missing.bin";
  std::unique_ptr<FirmwareFileMgr> file(CreateFirmwareFile());
  const char *error = nullptr;
  EXPECT_FALSE(file->Open(path.c_str(), &error));
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(std::string(error), "Error(No such file or directory) opening " + path);
  // With no file open the end is reported at once, so a read loop guarded by AtEnd stops even if
  // the result of Open was ignored.
  EXPECT_TRUE(file->AtEnd());
  EXPECT_EQ(std::string(file->Description()), "");
}

TEST(FirmwareFileTest, OpeningAnotherFileReplacesTheFirst) {
  TempFolder folder;
  ASSERT_TRUE(fwtest::WriteBytes(folder / "a.bin", fwtest::AppImage(9000, "first", "1")));
  ASSERT_TRUE(fwtest::WriteBytes(folder / "b.bin", fwtest::AppImage(300, "second", "2")));
  std::unique_ptr<FirmwareFileMgr> file(CreateFirmwareFile());
  ASSERT_TRUE(file->Open((folder / "a.bin").c_str(), nullptr));
  // Moves the first file on to frame 1, so that the 0 expected after the second Open shows that
  // the position was reset.
  file->NextFrame();
  ASSERT_TRUE(file->Open((folder / "b.bin").c_str(), nullptr));
  EXPECT_EQ(file->CurrentFrame(), 0);
  // The first file needs three frames for its 9000 bytes, so a count of 1 can only come from the
  // second.
  EXPECT_EQ(file->FrameCount(), 1);
  EXPECT_EQ(std::string(file->Description()), "second Ver 2 (4080 Bytes)");
  // A failed open leaves no file behind.
  EXPECT_FALSE(file->Open((folder / "none.bin").c_str(), nullptr));
  EXPECT_TRUE(file->AtEnd());
  // Without a file NextFrame returns before it counts, so the frame number stays 0.
  file->NextFrame();
  EXPECT_EQ(file->CurrentFrame(), 0);
}

} // namespace
