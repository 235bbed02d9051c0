#include "webviewer/VSHistDataStreamer.h"

#include "base/Blob.h"
#include "base/MsgBase.h"
#include "base/bStream.h"
#include "webviewer/VSDataRecords.h"

#include "VSFixtures_test.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using vstest::Bytes;
using vstest::Time;
using vstest::Word;

constexpr uint64_t kT1 = 0x01D9'0000'0000'1000, kT2 = kT1 + 600000000, kT3 = kT2 + 600000000;
// 1.5, -2.25, 100 and the not-read value -1e37.
constexpr uint32_t kOneAndHalf = 0x3FC00000, kMinusTwoQuarter = 0xC0100000, kHundred = 0x42C80000,
                   kNotRead = 0xFCF0BDC2;

Bytes BlobBytes(VSHistDataStreamer &s) {
  Blob *blob = s.GetBlob();
  return Bytes(blob->Data(), blob->Data() + blob->Size());
}

/// The worked layout: two points, point 0 with one segment of three
/// records, point 1 with none.
std::unique_ptr<VSHistDataStreamer> WorkedLayout() {
  std::unique_ptr<VSHistDataStreamer> s(CreateVSHistDataStreamer(2));
  s->AddPoint(1);
  s->AddSegment(3);
  s->AddRecord(static_cast<int64_t>(kT1), 1.5f, -2.25f, 100.0f);
  s->AddRecord(static_cast<int64_t>(kT2), 100.0f, 1.5f, -1e37f);
  s->AddRecord(static_cast<int64_t>(kT3), -1e37f, -1e37f, -1e37f);
  s->AddPoint(0);
  return s;
}

Bytes WorkedLayoutFixture() {
  Bytes b;
  Word(b, 2);  // P
  Word(b, 12); // point 0's table
  Word(b, 84); // point 1's table
  Word(b, 1);  // 12: S of point 0
  Word(b, 20); // 16: its segment block
  Word(b, 3);  // 20: R
  Time(b, kT1); // 24
  Word(b, kOneAndHalf);
  Word(b, kMinusTwoQuarter);
  Word(b, kHundred);
  Time(b, kT2); // 44
  Word(b, kHundred);
  Word(b, kOneAndHalf);
  Word(b, kNotRead);
  Time(b, kT3); // 64
  Word(b, kNotRead);
  Word(b, kNotRead);
  Word(b, kNotRead);
  Word(b, 0); // 84: S of point 1
  return b;
}

TEST(VSHistDataStreamer, TheWorkedLayoutIsExactly88Bytes) {
  auto s = WorkedLayout();
  const Bytes fixture = WorkedLayoutFixture();
  ASSERT_EQ(fixture.size(), 88u);
  EXPECT_EQ(BlobBytes(*s), fixture);

  // The reader walks it back.
  const Bytes bytes = BlobBytes(*s);
  std::unique_ptr<VSHistDataReader> r(CreateVSHistDataReader(bytes.data(), static_cast<int32_t>(bytes.size())));
  ASSERT_EQ(r->PointCount(), 2);
  ASSERT_EQ(r->SegmentCount(0), 1);
  ASSERT_EQ(r->RecordCount(0, 0), 3);
  EXPECT_EQ(r->SegmentCount(1), 0);
  int64_t t = 0;
  float v = 0, lo = 0, hi = 0;
  ASSERT_TRUE(r->GetRecord(0, 0, 0, t, v, lo, hi));
  EXPECT_EQ(t, static_cast<int64_t>(kT1));
  EXPECT_EQ(v, 1.5f);
  EXPECT_EQ(lo, -2.25f);
  EXPECT_EQ(hi, 100.0f);
  ASSERT_TRUE(r->GetRecord(0, 0, 2, t, v, lo, hi));
  EXPECT_EQ(t, static_cast<int64_t>(kT3));
  EXPECT_EQ(v, -1e37f);
  // Past the counts there is nothing.
  EXPECT_FALSE(r->GetRecord(0, 0, 3, t, v, lo, hi));
  EXPECT_FALSE(r->GetRecord(1, 0, 0, t, v, lo, hi));
  EXPECT_EQ(r->SegmentCount(2), 0);
  EXPECT_EQ(r->RecordCount(0, 1), 0);
  EXPECT_EQ(r->SegmentCount(-1), 0);
}

TEST(VSHistDataStreamer, Record103OfTheWorkedLayoutMatchesTheTable) {
  auto s = WorkedLayout();
  const Bytes bytes = BlobBytes(*s);
  std::unique_ptr<VSHistDataReader> r(CreateVSHistDataReader(bytes.data(), static_cast<int32_t>(bytes.size())));
  std::unique_ptr<bStreamPlus> out(CreatebStreamPlus(4096));
  ASSERT_TRUE(WriteHistResponse(out.get(), *r));

  Bytes expected;
  Word(expected, 103);
  Word(expected, 100);
  Word(expected, 76); // body length
  Word(expected, 2);  // P
  Word(expected, 1);  // S of point 0
  Word(expected, 3);  // R
  Time(expected, kT1);
  Word(expected, kOneAndHalf);
  Word(expected, kMinusTwoQuarter);
  Word(expected, kHundred);
  Time(expected, kT2);
  Word(expected, kHundred);
  Word(expected, kOneAndHalf);
  Word(expected, kNotRead);
  Time(expected, kT3);
  Word(expected, kNotRead);
  Word(expected, kNotRead);
  Word(expected, kNotRead);
  Word(expected, 0); // S of point 1
  EXPECT_EQ(Bytes(out->Data(), out->Data() + out->Size()), expected);
}

TEST(VSHistDataStreamer, AnAnswerThatWouldPassTheBlockIsCutBackToNoSegments) {
  vstest::StreamerWarnings warnings;
  std::unique_ptr<VSHistDataStreamer> s(CreateVSHistDataStreamer(3));
  // 3 points: 16 bytes of offsets; point 0 with one segment: 8 + 4 bytes;
  // then 24,998 records of 20 bytes reach 499,988 bytes, one more 500,008.
  s->AddPoint(1);
  s->AddSegment(30000);
  int32_t added = 0;
  for (; added < 30000 && s->GetBlob()->Size() < 499980; ++added)
    s->AddRecord(added, 1, 2, 3);
  EXPECT_EQ(s->GetBlob()->Size(), 16 + 8 + 4 + 20 * added);
  EXPECT_TRUE(warnings.texts.empty());
  EXPECT_EQ(added, 24998);
  s->AddRecord(0, 1, 2, 3); // 499,988 + 20 = 500,008: not below the size
  Bytes cut;
  Word(cut, 3);
  Word(cut, 16);
  Word(cut, 16);
  Word(cut, 16);
  Word(cut, 0);
  EXPECT_EQ(BlobBytes(*s), cut);
  ASSERT_EQ(warnings.texts.size(), 1u);
  EXPECT_NE(warnings.texts[0].find("all 3 points"), std::string::npos) << warnings.texts[0];

  // Nothing added afterwards changes it, nor warns again.
  s->AddRecord(0, 1, 2, 3);
  s->AddSegment(1);
  s->AddPoint(0);
  s->AddPoint(2);
  s->AddSegment(1);
  s->AddRecord(5, 5, 5, 5);
  EXPECT_EQ(BlobBytes(*s), cut);
  EXPECT_EQ(warnings.texts.size(), 1u);

  const Bytes bytes = BlobBytes(*s);
  std::unique_ptr<VSHistDataReader> r(CreateVSHistDataReader(bytes.data(), static_cast<int32_t>(bytes.size())));
  EXPECT_EQ(r->PointCount(), 3);
  for (int32_t p = 0; p < 3; ++p)
    EXPECT_EQ(r->SegmentCount(p), 0);
}

TEST(VSHistDataStreamer, AnAnswerStaysBelowTheBlockSize) {
  std::unique_ptr<VSHistDataStreamer> s(CreateVSHistDataStreamer(1));
  // 8 + 8 + 4 = 20 bytes, then records up to 499,980: one more would make
  // 500,000, which is not below the size.
  s->AddPoint(1);
  s->AddSegment(30000);
  for (int32_t i = 0; i < 24998; ++i)
    s->AddRecord(i, 0, 0, 0);
  EXPECT_EQ(s->GetBlob()->Size(), 499980);
  s->AddRecord(0, 0, 0, 0);
  EXPECT_EQ(s->GetBlob()->Size(), 12);
}

TEST(VSHistDataStreamer, PointCountsWhoseOffsetTableCannotFitAreRefused) {
  EXPECT_EQ(kVSHistMaxPoints, 124998);
  EXPECT_EQ(CreateVSHistDataStreamer(kVSHistMaxPoints + 1), nullptr);
  EXPECT_EQ(CreateVSHistDataStreamer(-1), nullptr);

  // The largest count fits, and its cut-back answer puts the shared zero
  // count right after the offset table, at the block's last word.
  vstest::StreamerWarnings warnings;
  std::unique_ptr<VSHistDataStreamer> s(CreateVSHistDataStreamer(kVSHistMaxPoints));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->GetBlob()->Size(), 499996);
  s->AddPoint(0);
  const Bytes bytes = BlobBytes(*s);
  ASSERT_EQ(bytes.size(), 500000u);
  std::unique_ptr<VSHistDataReader> r(CreateVSHistDataReader(bytes.data(), static_cast<int32_t>(bytes.size())));
  EXPECT_EQ(r->PointCount(), kVSHistMaxPoints);
  EXPECT_EQ(r->SegmentCount(0), 0);
  EXPECT_EQ(r->SegmentCount(kVSHistMaxPoints - 1), 0);
  EXPECT_EQ(warnings.texts.size(), 1u);

  std::unique_ptr<VSHistDataStreamer> none(CreateVSHistDataStreamer(0));
  ASSERT_TRUE(none);
  EXPECT_EQ(none->GetBlob()->Size(), 4);
}

TEST(VSHistDataStreamer, CallsOutOfWalkingOrderDoNothing) {
  std::unique_ptr<VSHistDataStreamer> s(CreateVSHistDataStreamer(1));
  s->AddSegment(2);         // before any point
  s->AddRecord(1, 1, 1, 1); // before any segment
  EXPECT_EQ(s->GetBlob()->Size(), 8);
  s->AddPoint(1);
  s->AddSegment(1);
  s->AddRecord(1, 1, 1, 1);
  s->AddRecord(2, 2, 2, 2); // more records than announced
  s->AddSegment(1);         // more segments than announced
  s->AddPoint(0);           // more points than announced
  EXPECT_EQ(s->GetBlob()->Size(), 8 + 8 + 4 + 20);
}

TEST(VSHistDataReader, ACutOrDamagedCopyNeverLeadsOutside) {
  auto s = WorkedLayout();
  const Bytes whole = BlobBytes(*s);
  // Every cut of the worked layout.
  for (size_t size = 0; size <= whole.size(); ++size) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size ? size : 1]);
    std::memcpy(copy.get(), whole.data(), size);
    std::unique_ptr<VSHistDataReader> r(CreateVSHistDataReader(copy.get(), static_cast<int32_t>(size)));
    std::unique_ptr<bStreamPlus> out(CreatebStreamPlus(256));
    EXPECT_TRUE(WriteHistResponse(out.get(), *r));
    EXPECT_EQ(r->RecordCount(0, 0), size >= 84 ? 3 : size >= 24 ? static_cast<int32_t>(size - 24) / 20 : 0) << size;
  }
  // Huge counts and offsets pointing anywhere.
  Bytes bad;
  Word(bad, 0x7FFFFFFF);
  Word(bad, 0xFFFFFFF0);
  Word(bad, 8);
  Word(bad, 0x7FFFFFFF);
  std::unique_ptr<VSHistDataReader> r(CreateVSHistDataReader(bad.data(), static_cast<int32_t>(bad.size())));
  EXPECT_EQ(r->PointCount(), 3);
  EXPECT_EQ(r->SegmentCount(0), 0);
  EXPECT_EQ(r->SegmentCount(1), 1);
  EXPECT_EQ(r->RecordCount(1, 0), 0);
  std::unique_ptr<VSHistDataReader> none(CreateVSHistDataReader(nullptr, 100));
  EXPECT_EQ(none->PointCount(), 0);
}

} // namespace
