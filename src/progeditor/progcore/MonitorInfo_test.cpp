// The stored monitors: the exact bytes of the stored layout, an independent
// reader of the same layout, and values that lie about their count or hold
// broken entries.
#include "progcore/MonitorInfo.h"

#include "base/ProgramFolders.h"
#include "base/TestPeer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Two digits per byte, zero-padded, so a byte's place in the text is twice its offset. The three
// chars hold both digits and the NUL that snprintf adds.
std::string Hex(const Bytes &b) {
  std::string out;
  char two[3];
  for (uint8_t v : b) {
    std::snprintf(two, sizeof two, "%02x", v);
    out += two;
  }
  return out;
}

const std::vector<MonitorEntry> kTwo = {{"TEMP1", "PID1", 2, 0.25, 1}, {"AV3", "AV3", 1, 0.5, 0}};

// Written from the stored layout's table, field by field.
const std::string kTwoHex = std::string("d1070000") + "65000000" + "5e000000" + "02000000" +
                            "54454d5031" + std::string(22, '0') + "50494431" + std::string(24, '0') +
                            "02000000" + "000000000000d03f" + "01" +
                            "415633" + std::string(26, '0') + "415633" + std::string(26, '0') + "01000000" +
                            "000000000000e03f" + "00";

// Low byte first: 2001 is 0x7d1 and comes out as d1 07 00 00, the start of kTwoHex.
void PutU32(Bytes &b, uint32_t v) {
  for (int s = 0; s < 32; s += 8)
    b.push_back(static_cast<uint8_t>(v >> s));
}

void PutDouble(Bytes &b, double d) {
  uint64_t v;
  std::memcpy(&v, &d, 8);
  PutU32(b, static_cast<uint32_t>(v));
  PutU32(b, static_cast<uint32_t>(v >> 32));
}

// Body length and count are taken as given and never checked against what follows, which lets the
// tests build records that lie about either.
Bytes Header(uint32_t bodyLength, uint32_t count) {
  Bytes b;
  PutU32(b, 2001);
  PutU32(b, 101);
  PutU32(b, bodyLength);
  PutU32(b, count);
  return b;
}

// Builds one 45-byte entry: two name fields of 16, a segment of 4, an offset of 8 and a flag of 1.
// Each name field is zeroed before the copy, so a short name is padded with NULs.
void AddEntry(Bytes &b, const char *from, const char *to, int32_t segment, double offset, uint8_t flag) {
  char field[16];
  std::memset(field, 0, sizeof field);
  std::memcpy(field, from, std::min<size_t>(16, std::strlen(from)));
  b.insert(b.end(), field, field + 16);
  std::memset(field, 0, sizeof field);
  std::memcpy(field, to, std::min<size_t>(16, std::strlen(to)));
  b.insert(b.end(), field, field + 16);
  PutU32(b, static_cast<uint32_t>(segment));
  PutDouble(b, offset);
  b.push_back(flag);
}

// The size is 12 header bytes, 4 for the count and 45 for each entry, 106 for the two. The body
// length leaves out the header: 94 (5e) here and 4 for the empty list, which still stores its
// count.
TEST(MonitorInfoTest, TwoMonitorsGiveExactlyTheStoredLayout) {
  const Bytes b = WriteMonitorInfo(kTwo);
  ASSERT_EQ(b.size(), 12u + 4 + 2 * 45);
  EXPECT_EQ(Hex(b), kTwoHex);
  EXPECT_EQ(ReadMonitorInfo(b.data(), b.size()), kTwo);
  EXPECT_EQ(Hex(WriteMonitorInfo({})), "d1070000650000000400000000000000");
}

TEST(MonitorInfoTest, AnIndependentReaderReadsWhatWeWrite) {
  SKIP_WITHOUT_PEER(HavePython(), "python3");
  const std::string script = std::string(QUILLON_TESTDATA_DIR) + "/progeditor/monitor_info.py";
  const std::string file = DataFolder() + "monitors.bin";
  const Bytes b = WriteMonitorInfo(kTwo);
  FILE *f = std::fopen(file.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(b.data(), 1, b.size(), f), b.size());
  // Closing flushes the buffered bytes, so it has to come before the script opens the file.
  std::fclose(f);
  EXPECT_EQ(RunPeer("python3 '" + script + "' '" + file + "'"),
            "record 2001 101 94 count 2 size 106\n"
            "TEMP1|PID1|2|0.25|1\n"
            "AV3|AV3|1|0.5|0\n");
}

TEST(MonitorInfoTest, NamesAreCutToTheirFieldAndEndAtTheirFirstNul) {
  // The first name field covers bytes 16 to 31, so byte 31 is its last. Twenty characters go in
  // and fifteen come back, since that byte is kept for the terminator.
  const Bytes b = WriteMonitorInfo({{std::string(20, 'x'), "A", 3, 1.0, 255}});
  EXPECT_EQ(b[12 + 4 + 15], 0) << "a name keeps 15 characters and its terminator";
  const std::vector<MonitorEntry> back = ReadMonitorInfo(b.data(), b.size());
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].from, std::string(15, 'x'));

  Bytes raw = Header(4 + 45, 1);
  AddEntry(raw, "", "", 2, 0.5, 0);
  std::memset(raw.data() + 16, 'y', 16); // no terminator anywhere in the field
  // Bytes 32 to 47 are the second name field. The NUL after "AB" ends the name, so "CD" must not
  // show up in what is read.
  std::memcpy(raw.data() + 32, "AB\0CD", 5);
  const std::vector<MonitorEntry> read = ReadMonitorInfo(raw.data(), raw.size());
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].from, std::string(15, 'y'));
  EXPECT_EQ(read[0].to, "AB");
}

TEST(MonitorInfoTest, DamagedValuesLoadOnlyWholeEntriesAndSaneOffsets) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char *what;
    Bytes bytes;
    std::vector<MonitorEntry> expected;
  };
  // The count goes into the header as it is, and a length below 0 stands for the true one, 4 + 45
  // per offset. The cut drops bytes from the end after the header is built, so the header goes on
  // claiming them.
  auto withEntries = [](uint32_t count, std::vector<double> offsets, size_t cut = 0, int32_t length = -1) {
    Bytes b = Header(length >= 0 ? static_cast<uint32_t>(length) : 4 + 45 * static_cast<uint32_t>(offsets.size()),
                     count);
    for (double o : offsets)
      AddEntry(b, "S", "R", 2, o, 1);
    b.resize(b.size() - cut);
    return b;
  };
  // The offsets a damaged value may come back with: 0 for NaN, either infinity or a value below 0,
  // and 1 for a finite value above 1. The 0.75 of eq is in range and has to pass unchanged.
  const MonitorEntry e0{"S", "R", 2, 0.0, 1}, e1{"S", "R", 2, 1.0, 1}, eq{"S", "R", 2, 0.75, 1};
  // The number of entries read is the smallest that the count, the stated length and the real
  // bytes allow. A length of 48 leaves 44 bytes after the count, one short of an entry, so nothing
  // is read although all 45 bytes are there.
  const std::vector<Case> cases = {
      {"nothing", {}, {}},
      {"a short header", Bytes{0xd1, 0x07, 0, 0, 0x65}, {}},
      {"a header without a count", withEntries(0, {}, 4, 0), {}},
      {"a count far beyond the bytes", withEntries(0xFFFFFFFFu, {0.75}), {eq}},
      {"a count of one more", withEntries(2, {0.75}), {eq}},
      {"the last entry one byte short", withEntries(2, {0.75, 0.75}, 1), {eq}},
      {"a length beyond the bytes", withEntries(1, {0.75}, 0, 100000), {eq}},
      {"a length that cuts the entry", withEntries(1, {0.75}, 0, 48), {}},
      {"a count below the entries", withEntries(1, {0.75, 0.75}), {eq}},
      {"NaN", withEntries(1, {nan}), {e0}},
      {"infinities", withEntries(2, {inf, -inf}), {e0, e0}},
      {"out of range", withEntries(2, {-3.5, 1e300}), {e0, e1}},
      {"a denormal stays", withEntries(1, {4.9e-324}), {{"S", "R", 2, 4.9e-324, 1}}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ReadMonitorInfo(c.bytes.data(), c.bytes.size()), c.expected) << c.what;
  EXPECT_TRUE(ReadMonitorInfo(nullptr, 100).empty());
}

TEST(MonitorInfoTest, AnyTypeAndVersionIsReadAsTheFirstRecord) {
  // Only the low bytes change, turning type 2001 into 1799 and version 101 into 99. The three
  // bytes added lie past the stated body length, and the two entries must still read the same.
  Bytes b = WriteMonitorInfo(kTwo);
  b[0] = 7;
  b[4] = 99;
  b.insert(b.end(), {1, 2, 3}); // bytes after the record carry no meaning
  EXPECT_EQ(ReadMonitorInfo(b.data(), b.size()), kTwo);
}

} // namespace
