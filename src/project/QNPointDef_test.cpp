/*
 * Checks a point path of up to four names: building it with Set or Parse, comparing and ordering
 * it, and writing it as a versioned record, as fixed-size raw bytes or as part of a point group.
 * Parsed and Text convert between paths and text for the tests. A blank name given to Set ends the
 * path, names are cut to 47 characters, and paths read from a record or from raw bytes must keep
 * within the same limits.
 */
#include "project/QNPointDef.h"

#include "base/Blob.h"
#include "base/ByteOrder.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "base/sTokens.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Four names of 47 characters, three dots and the terminator need 192 bytes, so the buffer holds
// the longest path. The text is copied into the result before the buffer goes.
std::string Text(const QNPointDef &p) {
  char buffer[256];
  return p.ToText(buffer, sizeof buffer);
}

QNPointDef Parsed(const char *text) {
  QNPointDef p;
  p.Parse(text);
  return p;
}

TEST(QNPointDef, SetStopsAtTheFirstBlankName) {
  struct Case {
    const char *names[4];
    int32_t count;
    const char *text;
  } cases[] = {
      {{"C1", "COM1", "5", "Temp"}, 4, "C1.COM1.5.Temp"},
      {{"C1", "", "5", "Temp"}, 1, "C1"},
      {{"", "COM1", "5", "Temp"}, 0, ""},
      {{"C1", " \t", "5", nullptr}, 1, "C1"},
      {{"C1", "COM1", "5", nullptr}, 3, "C1.COM1.5"},
  };
  for (const auto &c : cases) {
    QNPointDef p;
    p.Set(c.names[0], c.names[1], c.names[2], c.names[3]);
    EXPECT_EQ(p.count, c.count) << c.text;
    EXPECT_EQ(Text(p), c.text);
    for (int i = p.count; i < 4; ++i)
      EXPECT_STREQ(p.names[i], "") << "names after the count are empty";
  }
}

TEST(QNPointDef, ParseSplitsAtDotsAndTrims) {
  EXPECT_EQ(Parsed("C1.COM1.5.Temp.extra").count, 4);
  EXPECT_STREQ(Parsed("C1.COM1.5.Temp.extra").Point(), "Temp");
  // Unlike a blank name given to Set, nothing between two dots does not end the path.
  EXPECT_EQ(Parsed("C1..COM1").count, 2);
  EXPECT_STREQ(Parsed("C1..COM1").Comm(), "COM1");
  EXPECT_EQ(Parsed("").count, 0);
  EXPECT_EQ(Parsed(nullptr).count, 0);
  EXPECT_EQ(Text(Parsed(" C1 . COM1 ")), "C1.COM1");
  QNPointDef quoted = Parsed("\"Plant.A\".COM1");
  EXPECT_EQ(quoted.count, 2);
  EXPECT_STREQ(quoted.Controller(), "Plant.A");
}

// Texts without quotes are split in place; the result must be the one the
// tokenizer gives (pieces at dots, runs of dots as one, each piece trimmed).
TEST(QNPointDef, ParseInPlaceAgreesWithTheTokenizer) {
  const std::string long60 = "C." + std::string(60, 'y') + ".5";
  const char *texts[] = {"C1.COM1.5.Temp",  "C1.COM1.5.Temp.extra", "..C1...COM1..", " C1 . COM1 ", "C1. .5.Temp",
                         "C1.,\t,.5",      "\t\r\n",             ".",             "a,b.c d.e",   " , x , .y",
                         "C1.COM1.5.Temp.", long60.c_str(),          "C1\t.\tCOM1"};
  for (const char *text : texts) {
    sTokens pieces(text, ".", true);
    // Set takes four names however few the text held; missing pieces become empty strings, which
    // end the path there.
    auto piece = [&](int32_t i) { return i < pieces.Count() ? pieces.Token(i) : ""; };
    QNPointDef expected;
    if (pieces.Count() > 0)
      expected.Set(piece(0), piece(1), piece(2), piece(3));
    const QNPointDef parsed = Parsed(text);
    EXPECT_EQ(parsed.count, expected.count) << text;
    // Compares the full arrays, so bytes left behind a terminator by the in-place split count as a
    // difference.
    EXPECT_EQ(std::memcmp(parsed.names, expected.names, sizeof parsed.names), 0) << text;
  }
}

TEST(QNPointDef, LongNamesAreCutTo47Characters) {
  const std::string sixty(60, 'x');
  QNPointDef p;
  p.Set(sixty.c_str(), "COM1", nullptr, nullptr);
  EXPECT_EQ(std::string(p.Controller()), std::string(47, 'x'));

  // A stored record with a 60-character name reads back cut as well.
  std::unique_ptr<bStreamPlus> stream(CreatebStreamPlus(256));
  {
    // The inner block ends the writer before the stream's bytes are wrapped below, so its
    // destructor has run by then.
    pStreamWriter w(stream.get(), QNPointDef::kRecordType, QNPointDef::kRecordVersion);
    w.PutInt32(2);
    w.PutString(sixty.c_str());
    w.PutString("COM1");
    w.PutString("");
    w.PutString("");
  }
  BlobWrapper record(stream->Data(), static_cast<int32_t>(stream->StreamSize()));
  QNPointDef read;
  ASSERT_TRUE(ReadPointDef(&record, read));
  EXPECT_EQ(read.count, 2);
  EXPECT_EQ(std::string(read.Controller()), std::string(47, 'x'));
  EXPECT_STREQ(read.Comm(), "COM1");
}

TEST(QNPointDef, EqualCharacterSumsStayDistinct) {
  // Both sums are 65 + 66 = 131, so the weight cannot tell the two apart, and neither Equals nor
  // Less may rest on it alone.
  QNPointDef ab = Parsed("AB"), ba = Parsed("BA");
  EXPECT_FALSE(ab.Equals(ba));
  EXPECT_EQ(ab.Weight(), ba.Weight());
  // Ordered containers must keep both: the order is by the names.
  EXPECT_TRUE(QNPointDef::Less(ab, ba));
  EXPECT_FALSE(QNPointDef::Less(ba, ab));
  EXPECT_FALSE(QNPointDef::Less(ab, ab));
  EXPECT_TRUE(Parsed("").Equals(QNPointDef()));
  EXPECT_EQ(QNPointDef().Weight(), 0);
  // Character codes count as signed bytes.
  EXPECT_EQ(Parsed("\xC3\xA9").Weight(), -61 - 87);
}

TEST(QNPointDef, RecordRoundTripAndLayout) {
  QNPointDef p = Parsed("C1.COM1.17");
  std::unique_ptr<Blob> blob(WritePointDef(p));
  ASSERT_TRUE(blob);
  // 12-byte record header, the count, then four counted names.
  ASSERT_EQ(blob->Size(), 12 + 4 + (4 + 3) + (4 + 5) + (4 + 3) + (4 + 1));
  EXPECT_EQ(LoadUInt32(blob->Data()), 3023u);
  EXPECT_EQ(LoadInt32(blob->Data() + 12), 3);
  EXPECT_EQ(LoadInt32(blob->Data() + 16), 3);
  EXPECT_EQ(std::memcmp(blob->Data() + 20, "C1", 3), 0);
  EXPECT_EQ(LoadInt32(blob->Data() + blob->Size() - 5), 1) << "an empty name is length 1";
  QNPointDef back;
  ASSERT_TRUE(ReadPointDef(blob.get(), back));
  EXPECT_TRUE(back.Equals(p));

  uint8_t junk[8] = {};
  BlobWrapper notARecord(junk, sizeof junk);
  // back still holds C1.COM1.17 from the read above, so the count of 0 below shows that a failed
  // read clears it.
  EXPECT_FALSE(ReadPointDef(&notARecord, back));
  EXPECT_EQ(back.count, 0);
}

TEST(QNPointDef, RawFormsAndPointGroups) {
  std::vector<QNPointDef> points = {Parsed("C1.COM1.5.A"), Parsed("C2"), Parsed("C3.X")};
  std::unique_ptr<Blob> packed(PackPointDefs(points));
  // One raw path is 196 bytes: the count in 4, then four names of 48 each, so the fourth name
  // starts at 4 + 3 * 48 = 148.
  ASSERT_EQ(packed->Size(), 3 * 196);
  EXPECT_EQ(LoadInt32(packed->Data()), 4);
  EXPECT_STREQ(reinterpret_cast<const char *>(packed->Data() + 148), "A");

  // 400 bytes hold two paths; the remainder is ignored.
  std::vector<uint8_t> bytes(packed->Data(), packed->Data() + 400);
  BlobWrapper partial(bytes.data(), 400);
  std::vector<QNPointDef> back = UnpackPointDefs(&partial);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_TRUE(back[0].Equals(points[0]));
  EXPECT_TRUE(back[1].Equals(points[1]));

  // Raw paths from outside are made safe: count clamped, names terminated.
  std::vector<uint8_t> hostile(196, 'z');
  StoreInt32(hostile.data(), 9);
  BlobWrapper bad(hostile.data(), 196);
  back = UnpackPointDefs(&bad);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].count, 4);
  EXPECT_EQ(std::strlen(back[0].Point()), 47u);

  PointGroup group;
  std::memset(group.header, 0xAB, sizeof group.header);
  std::vector<uint8_t> out(1000, 0);
  EXPECT_EQ(WritePointGroup(out.data(), group), 44);
  group.points = points;
  // 44 bytes of header and 3 * 196 of points make 632. WritePointGroup takes no buffer size, so
  // the caller must provide PointGroupSize bytes.
  ASSERT_EQ(PointGroupSize(group), 632);
  EXPECT_EQ(WritePointGroup(out.data(), group), 632);
  EXPECT_EQ(out[43], 0xAB);
  EXPECT_EQ(std::memcmp(out.data() + 44, packed->Data(), 3 * 196), 0);
}

} // namespace
