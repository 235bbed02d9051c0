/*
 * Checks how a QNDef's name and flag travel through the record stream, both in the current version
 * and in version 100. RecordBytes hands a writer to a lambda and returns the bytes it made; a
 * pStreamReader over them then feeds the TestDef constructor, and the getters show what was
 * loaded. Records are built by hand where a test needs a shape other than the one def.Write makes,
 * such as an overlong name or a short buffer.
 */
#include "defs/QNDef.h"

#include "base/RefHolder.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "base/RecordBytes_test.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class TestDef : public QNDef {
public:
  using QNDef::QNDef;
  int32_t GetDefType() const override { return kDefDevice; }
};

TEST(QNDef, RecordRoundTripAndLayout) {
  TestDef def(1);
  def.SetName("IO");
  auto bytes = RecordBytes([&](pStreamW &w) { def.Write(w); });
  // 3000 v101 { record 100 v100 {i32 3, "IO\0"}, flag }
  const uint8_t expected[] = {0xB8, 0x0B, 0, 0, 101, 0, 0, 0, 20, 0, 0, 0, 100, 0, 0, 0, 100, 0, 0, 0,
                              7,    0,    0, 0, 3,   0, 0, 0, 'I', 'O', 0, 1};
  // Skips the 12 bytes that come before the record under test. Each record header is three i32
  // values, so the outer length 20 is 12 for the inner header, 7 for the text and 1 for the flag;
  // the 7 are a 4-byte count plus 'I', 'O' and the terminator.
  ASSERT_EQ(bytes.size(), 12 + sizeof expected);
  EXPECT_EQ(0, std::memcmp(bytes.data() + 12, expected, sizeof expected));

  pStreamReader top(bytes.data(), static_cast<int32_t>(bytes.size()));
  TestDef back(top);
  EXPECT_STREQ(back.GetName(), "IO");
  EXPECT_EQ(back.GetFlag(), 1);
  EXPECT_EQ(top.Remaining(), 0);
}

TEST(QNDef, NamesAreCutTo255) {
  const std::string longName(300, 'n');
  TestDef def;
  def.SetName(longName.c_str());
  EXPECT_EQ(std::strlen(def.GetName()), 255u);
  def.SetName(nullptr);
  EXPECT_STREQ(def.GetName(), "");

  // A stored name longer than the field is cut on reading too.
  auto bytes = RecordBytes([&](pStreamW &w) {
    pStreamWChild r(w, QNDef::kRecordType, QNDef::kRecordVersion);
    {
      // The inner scope ends the text record before the flag is written, so that byte lands in r
      // and not in the text.
      pStreamWChild text(r, 100, 100);
      text.PutString(longName.c_str());
    }
    r.PutByte(0);
  });
  pStreamReader top(bytes.data(), static_cast<int32_t>(bytes.size()));
  TestDef back(top);
  EXPECT_EQ(std::string(back.GetName()), longName.substr(0, 255));
}

TEST(QNDef, Version100HoldsTheRawNameBuffer) {
  // A full 256-byte buffer without a terminator still ends inside the field.
  auto bytes = RecordBytes([&](pStreamW &w) {
    pStreamWChild r(w, QNDef::kRecordType, 100);
    std::vector<char> raw(256, 'x');
    r.Write(raw.data(), 256);
    r.PutByte(1);
  });
  pStreamReader top(bytes.data(), static_cast<int32_t>(bytes.size()));
  TestDef back(top);
  EXPECT_EQ(std::string(back.GetName()), std::string(255, 'x'));
  // The flag follows the 256 raw bytes, so it reads as 1 only if the whole buffer was consumed,
  // although just 255 characters were kept.
  EXPECT_EQ(back.GetFlag(), 1);

  auto padded = RecordBytes([&](pStreamW &w) {
    pStreamWChild r(w, QNDef::kRecordType, 100);
    char raw[256] = "COM1";
    r.Write(raw, 256);
    r.PutByte(0);
  });
  pStreamReader top2(padded.data(), static_cast<int32_t>(padded.size()));
  EXPECT_STREQ(TestDef(top2).GetName(), "COM1");
}

TEST(QNDef, MissingOrShortRecordsKeepDefaults) {
  auto empty = RecordBytes([](pStreamW &) {});
  pStreamReader top(empty.data(), static_cast<int32_t>(empty.size()));
  TestDef none(top);
  EXPECT_STREQ(none.GetName(), "");
  EXPECT_EQ(none.GetFlag(), 0);

  // Version 100 with fewer than 256 bytes: no name, and nothing else read.
  auto shortRaw = RecordBytes([](pStreamW &w) {
    pStreamWChild r(w, QNDef::kRecordType, 100);
    r.Write("abc", 3);
  });
  pStreamReader top2(shortRaw.data(), static_cast<int32_t>(shortRaw.size()));
  TestDef cut(top2);
  EXPECT_STREQ(cut.GetName(), "");
}

} // namespace
