// The S-record loader, on texts written here and on files made with
// objcopy and srec_cat.
#include "cloud/SRecordImage.h"

#include "base/TestPeer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks the S-record loader in two ways. A table of short hand-written records states the start
// address and bytes expected, or that the load fails. Files generated by objcopy and srec_cat are
// then loaded, and the image must equal what objcopy extracts from the same file, padded to a
// multiple of 4. That second test is skipped where the tools are not installed.
bool Decode(const std::string &text, SRecordImage &image) { return LoadSRecordText(text.data(), text.size(), image); }

TEST(SRecordLoader, TextRules) {
  // In S1050010AABB85 the count 05 covers two address bytes, two data bytes and the checksum;
  // 05+00+10+AA+BB+85 is 0x1FF, whose low byte FF marks a good record. It ends at 0x12, so a
  // record at 0x14 leaves two zero bytes and one at 0x0F goes back and fails. In the last case the
  // gap is 0x6FFF bytes, against the 23 characters read by then.
  struct Case {
    const char *what;
    std::string text;
    bool loads;
    uint32_t start;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"one S1 record, padded to 4", "S1050010AABB85\n", true, 0x10, {0xAA, 0xBB, 0, 0}},
      {"lower-case hex", "S1050010aabb85\n", true, 0x10, {0xAA, 0xBB, 0, 0}},
      {"a gap filled with zeros", "S1050010AABB85\nS1040014CC1B\n", true, 0x10, {0xAA, 0xBB, 0, 0, 0xCC, 0, 0, 0}},
      {"records that go back fail", "S1050010AABB85\nS104000FCC20\n", false, 0, {}},
      {"S2 and S3 addresses", "S206010000112EB9\nS307000100022233A0\n", true, 0x10000, {0x11, 0x2E, 0x22, 0x33}},
      {"S0 header skipped even when it looks like data", "S1050010AABB85 header\nS1040020DDFE\n", true, 0x20,
       {0xDD, 0, 0, 0}},
      {"S5 to S8 have no effect",
       "S1040030EEDD\nS5030001FB\nS604000001FA\nS70500000030CA\nS804000030CB\nS1040031FFCB\n", true, 0x30,
       {0xEE, 0xFF, 0, 0}},
      {"a damaged checksum fails", "S1050010AABB86\n", false, 0, {}},
      {"a damaged data digit fails", "S1050010AABC85\n", false, 0, {}},
      {"a record cut short fails", "S1050010AA", false, 0, {}},
      {"no data record", "S9030000FC\n", false, 0, {}},
      {"a gap longer than the text fails", "S1040000AA51\nS1047000BBD0\n", false, 0, {}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    SRecordImage image;
    // The S0 case: its header line starts with S0.
    const std::string text = std::string(k.what).rfind("S0", 0) == 0 ? "S0" + k.text : k.text;
    EXPECT_EQ(k.loads, Decode(text, image));
    if (k.loads) {
      EXPECT_EQ(k.start, image.startAddress);
      EXPECT_EQ(k.bytes, image.bytes);
      EXPECT_EQ(0, image.Length() % 4);
    } else {
      // A failure must also discard what was already decoded: in the case that goes back, the
      // first record is good and its bytes were stored before the second one failed.
      EXPECT_TRUE(image.bytes.empty());
    }
  }
}

std::vector<uint8_t> AsBytes(const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end()); }

TEST(SRecordLoader, MatchesObjcopyOnFilesOfTheTools) {
  SKIP_WITHOUT_PEER(RunPeer("command -v objcopy srec_cat >/dev/null").has_value(), "objcopy and srec_cat");
  TempFolder folder;
  std::string blob;
  // The length 5003 is no multiple of 4, so the loader has to add one byte of padding. The pattern
  // runs through all 256 byte values before it repeats.
  for (int i = 0; i < 5003; ++i)
    blob += static_cast<char>((i * 31 + 7) & 0xFF);
  folder.Write("blob.bin", blob);
  const std::string in = folder / "blob.bin";
  struct Case {
    const char *what;
    std::string command; // makes fw.srec from blob.bin
  } cases[] = {
      {"objcopy S3", "objcopy -I binary -O srec --change-addresses 0x8000 " + in + " " + (folder / "fw.srec")},
      {"objcopy S1 at 0", "objcopy -I binary -O srec " + in + " " + (folder / "fw.srec")},
      {"srec_cat with a gap", "srec_cat " + in + " -binary -crop 0 1000 -offset 0x100 " + in +
                                  " -binary -crop 1003 5003 -offset 0x100 -o " + (folder / "fw.srec") +
                                  " -address-length=3"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_TRUE(RunPeer(k.command + " 2>&1").has_value()) << k.command;
    // The binary output starts at the lowest address and has zeros in the holes, as the loader's
    // image does. In the gap case bytes 1000 to 1002 of the blob are left out.
    ASSERT_TRUE(RunPeer("objcopy -I srec -O binary " + (folder / "fw.srec") + " " + (folder / "fw.bin")).has_value());
    std::vector<uint8_t> expected = AsBytes(folder.Read("fw.bin"));
    expected.resize((expected.size() + 3) & ~size_t{3}, 0);
    SRecordImage image;
    ASSERT_TRUE(LoadSRecordImage((folder / "fw.srec").c_str(), image));
    // Only the bytes are compared, since a plain binary file carries no start address.
    EXPECT_EQ(expected, image.bytes);
  }
  // srec_cat's data records in falling address order.
  ASSERT_TRUE(RunPeer("srec_cat " + in + " -binary -crop 2000 3000 -offset 0x100 -o " + (folder / "hi.srec") +
                      " && srec_cat " + in + " -binary -crop 0 1000 -offset 0x100 -o " + (folder / "lo.srec") +
                      " && grep -h '^S[123]' " + (folder / "hi.srec") + " " + (folder / "lo.srec") + " > " +
                      (folder / "down.srec"))
                  .has_value());
  // The file lists the data from address 2256 on before the data from 256 on, so the load must
  // fail at the first record of the lower part.
  SRecordImage image;
  EXPECT_FALSE(LoadSRecordImage((folder / "down.srec").c_str(), image));
}

} // namespace
