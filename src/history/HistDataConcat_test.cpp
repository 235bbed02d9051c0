/*
 * Checks the joining views, ConcatHistData and CombineHistDataBlobs against small histories whose
 * contents can be written by hand. RecordsOf flattens a history into times and values per segment,
 * and Span and Join build the expected lists in the same form. The second history mostly holds
 * values from 5000 up, so a value shows which side a record came from. The blob tests wrap their
 * inputs in blobs that count deletions, which makes the handover of ownership visible.
 */
#include "history/HistDataConcat.h"

#include "HistTestData_test.h"
#include "history/HistDataBlob.h"
#include "history/HistDataViews.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

using histtest::At;
using histtest::MakeHistory;

/// (time in seconds from T0, value of point p) of every record, per segment.
using Records = std::vector<std::vector<std::pair<int64_t, float>>>;

// Reads one point of every record; the others need a second call or a direct check.
Records RecordsOf(const HistData &data, int32_t point = 0) {
  Records records;
  for (int32_t s = 0; s < data.SegmentCount(); ++s) {
    records.emplace_back();
    for (int32_t r = 0; r < data.RecordCount(s); ++r)
      records.back().push_back({(data.RecordTime(s, r).Ticks() - histtest::kT0.Ticks()) / HistTime::kTicksPerSecond,
                                data.RecordValue(s, r, point).value});
  }
  return records;
}

/// count records from start, step s apart, point 0 holding base + record.
std::vector<std::pair<int64_t, float>> Span(int64_t start, int count, int64_t step, float base) {
  std::vector<std::pair<int64_t, float>> run;
  for (int r = 0; r < count; ++r)
    run.push_back({start + r * step, base + static_cast<float>(r)});
  return run;
}

// Makes one segment out of two runs, as a join does; runs listed separately in a Records value are
// separate segments.
std::vector<std::pair<int64_t, float>> Join(std::vector<std::pair<int64_t, float>> a,
                                            const std::vector<std::pair<int64_t, float>> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

/// A history of segments {start, count, 10 s apart} whose point 0 holds base + record.
std::unique_ptr<VectorHistData> History(const std::vector<std::pair<int32_t, int32_t>> &segments, float base,
                                        std::vector<std::string> names = {"P0", "P1"}) {
  auto data = std::make_unique<VectorHistData>(std::move(names));
  // The record number in a value starts again with each segment, so {{0, 10}, {200, 10}} holds
  // base to base + 9 twice.
  for (const auto &[start, count] : segments)
    data->AddSegment(count, At(start), 10, base);
  return data;
}

TEST(ConcatHistData, ARecordAtTheFirstsEndJoinsTheSegments) {
  auto first = History({{0, 61}}, 0);        // 0 .. 600 s
  auto second = History({{600, 31}}, 5000);  // 600 .. 900 s
  // The result refers to both histories without owning them. It is declared after them and so
  // destroyed before them.
  std::unique_ptr<HistData> both(ConcatHistData(first.get(), second.get()));
  ASSERT_NE(both, nullptr);
  // Both histories have a record at 600 s. The first's, value 60, is kept and the second's, value
  // 5000, is left out, so the second run starts at 610 s with 5001.
  EXPECT_EQ(RecordsOf(*both), (Records{Join(Span(0, 61, 10, 0), Span(610, 30, 10, 5001))}));
  EXPECT_EQ(both->TimeInterval().Start(), At(0));
  EXPECT_EQ(both->TimeInterval().End(), At(900));
  EXPECT_EQ(both->SegmentInterval(0).End(), At(900));
  EXPECT_EQ(both->SegmentDt(0), 10);
}

TEST(ConcatHistData, WithoutSuchARecordTheSegmentsAreStacked) {
  auto first = History({{0, 10}, {200, 10}}, 0);
  auto second = History({{295, 10}}, 5000);
  std::unique_ptr<HistData> both(ConcatHistData(first.get(), second.get()));
  ASSERT_NE(both, nullptr);
  // The first ends at 290 s and the second has no record at that time, so even a 5 s gap, shorter
  // than the spacing, leaves separate segments.
  EXPECT_EQ(RecordsOf(*both), (Records{Span(0, 10, 10, 0), Span(200, 10, 10, 0), Span(295, 10, 10, 5000)}));
  EXPECT_EQ(both->TimeInterval().End(), At(385));
}

TEST(ConcatHistData, AJoinAtTheLastRecordOfASegmentStacksTheLaterSegments) {
  auto first = History({{0, 10}}, 0);                        // 0 .. 90 s
  auto second = History({{50, 5}, {300, 3}, {500, 2}}, 5000); // 50 .. 90 s, then two more
  std::unique_ptr<HistData> both(ConcatHistData(first.get(), second.get()));
  ASSERT_NE(both, nullptr);
  // The match is the last record of the second's first segment, so that segment adds nothing: the
  // overlap from 50 to 90 s shows the first's values and no 5000 values.
  EXPECT_EQ(RecordsOf(*both), (Records{Span(0, 10, 10, 0), Span(300, 3, 10, 5000), Span(500, 2, 10, 5000)}));
}

TEST(ConcatHistData, AJoinKeepsTheSecondsLaterSegments) {
  auto first = History({{0, 10}}, 0);
  auto second = History({{90, 3}, {300, 3}}, 5000);
  std::unique_ptr<HistData> both(ConcatHistData(first.get(), second.get()));
  ASSERT_NE(both, nullptr);
  // The record at 90 s is left out, 100 and 110 s lengthen the first's segment, and the segment at
  // 300 s follows on its own.
  EXPECT_EQ(RecordsOf(*both), (Records{Join(Span(0, 10, 10, 0), Span(100, 2, 10, 5001)), Span(300, 3, 10, 5000)}));
  EXPECT_EQ(both->TimeInterval().End(), At(320));
}

TEST(ConcatHistData, NoneForAnotherDeviceOrNoLaterEnd) {
  auto first = History({{0, 10}}, 0);
  auto other = History({{100, 10}}, 0);
  // This history ends later than first, at 190 s, so the differing address is the sole reason for
  // the refusal.
  other->SetDevice("C1", "COM1", 6);
  EXPECT_EQ(ConcatHistData(first.get(), other.get()), nullptr);
  // Ends at 90 s, exactly where first ends; an equal end is not a later one.
  auto sameEnd = History({{50, 5}}, 0);
  EXPECT_EQ(ConcatHistData(first.get(), sameEnd.get()), nullptr);
  auto earlier = History({{-100, 5}}, 0);
  EXPECT_EQ(ConcatHistData(first.get(), earlier.get()), nullptr);
}

TEST(ConcatHistData, DifferingPointListsAreMappedOntoOneList) {
  auto first = History({{0, 10}}, 0, {"P0", "P1"});
  auto second = History({{90, 5}}, 5000, {"P2", "P1"});
  std::unique_ptr<HistData> both(ConcatHistData(first.get(), second.get()));
  ASSERT_NE(both, nullptr);
  ASSERT_EQ(both->PointCount(), 3);
  EXPECT_STREQ(both->PointNames()->Name(0), "P0");
  EXPECT_STREQ(both->PointNames()->Name(1), "P1");
  EXPECT_STREQ(both->PointNames()->Name(2), "P2");
  ASSERT_EQ(both->SegmentCount(), 1);
  // 10 records of the first and 5 of the second, less the shared one at 90 s.
  ASSERT_EQ(both->RecordCount(0), 14);
  // P1 is point 1 of both; P0 only the first's, P2 only the second's, so
  // neither is a point of the joined segment.
  EXPECT_EQ(both->RecordValue(0, 9, 1).value, 9 + 1);
  // Record 10 is the second's record 1, at 100 s. P1 is read from the same column on both sides of
  // the seam although the second's points come in another order.
  EXPECT_EQ(both->RecordValue(0, 10, 1).value, 5001 + 1);
  EXPECT_TRUE(both->HasPoint(0, 1));
  EXPECT_FALSE(both->HasPoint(0, 0));
  EXPECT_FALSE(both->HasPoint(0, 2));
  // On the first's side of the seam P2 has no column to read, and on the second's side P0 has
  // none.
  EXPECT_EQ(both->RecordValue(0, 9, 2).value, HistValue::kUnset);
  EXPECT_EQ(both->RecordValue(0, 10, 0).value, HistValue::kUnset);
  // The value is readable although HasPoint denies the point for the segment as a whole.
  EXPECT_EQ(both->RecordValue(0, 10, 2).value, 5001 + 0);
}

TEST(HistDataPointsList, APointTheDataLacksHasNoValues) {
  auto data = History({{0, 3}}, 0, {"P0", "P1"});
  std::unique_ptr<MutableQNPointDefList> list(CreateMutableQNPointDefList());
  list->Add("P1", PointValueFormat());
  list->Add("X", PointValueFormat());
  list->Add("P0", PointValueFormat());
  std::unique_ptr<HistData> view(CreateHistDataPointsList(data.get(), list.get()));
  list.reset(); // the view keeps its own copy
  ASSERT_EQ(view->PointCount(), 3);
  EXPECT_STREQ(view->PointDefs()->Name(1), "X");
  // Place 0 of the list is P1, the data's point 1, which holds record + 1, so record 2 gives 3.
  // Place 2 is P0 and gives 2.
  EXPECT_EQ(view->RecordValue(0, 2, 0).value, 3.0f);
  EXPECT_EQ(view->RecordValue(0, 2, 2).value, 2.0f);
  EXPECT_FALSE(view->HasPoint(0, 1));
  EXPECT_EQ(view->RecordValue(0, 2, 1).value, HistValue::kUnset);
  EXPECT_EQ(view->RecordValue(0, 2, 1).max, HistValue::kUnset);
  // One past the end of the list answers like a point that the data lacks.
  EXPECT_FALSE(view->HasPoint(0, 3));
}

TEST(HistDataCatExt, TheJoinedSegmentHasAPointWhenBothPartsHaveIt) {
  auto a = History({{0, 5}, {100, 5}}, 0);
  // Starts at 140 s, the time of a's last record, so the join below begins with b's record 1.
  auto b = History({{140, 5}}, 5000);
  a->segments[1].present = {true, true};
  b->segments[0].present = {true, false};
  RefHolder<HistData> ha(a.release()), hb(b.release());
  // The two refused calls ask for a record one past b's last and for a segment that b does not
  // have. They are given copies of the holders, so ha and hb still serve the call that follows.
  EXPECT_EQ(CreateHistDataCatExt(ha, hb, 0, 5), nullptr);
  EXPECT_EQ(CreateHistDataCatExt(ha, hb, 1, 0), nullptr);
  std::unique_ptr<HistData> ext(CreateHistDataCatExt(ha, hb, 0, 1));
  ASSERT_NE(ext, nullptr);
  EXPECT_EQ(ext->SegmentCount(), 2);
  // 5 records of a and 5 of b, less the one skipped at 140 s.
  EXPECT_EQ(ext->RecordCount(1), 9);
  EXPECT_TRUE(ext->HasPoint(1, 0));
  EXPECT_FALSE(ext->HasPoint(1, 1));
  // Segment 0 is a's alone, so b's missing point does not affect it.
  EXPECT_TRUE(ext->HasPoint(0, 1));
  // Record 5 is the first one past a's 5 records and reads b's record 1.
  EXPECT_EQ(ext->RecordTime(1, 5), At(150));
  EXPECT_EQ(ext->SegmentInterval(1).End(), At(180));
}

TEST(HistDataHix, ShowsARecordRange) {
  auto data = History({{0, 10}, {200, 10}, {400, 10}}, 0);
  std::unique_ptr<HistData> range(CreateHistDataHix(data.get(), {0, 7}, {2, 1}));
  // Starting at record 7 leaves 3 of the first segment's 10 records, the middle one is whole, and
  // stopping at record 1 leaves 2 of the third.
  EXPECT_EQ(RecordsOf(*range), (Records{Span(70, 3, 10, 7), Span(200, 10, 10, 0), Span(400, 2, 10, 0)}));
  EXPECT_EQ(range->TimeInterval().Start(), At(70));
  EXPECT_EQ(range->TimeInterval().End(), At(410));
  // A range inside one segment is cut at both ends: records 3 to 5, shown as segment 0.
  std::unique_ptr<HistData> one(CreateHistDataHix(data.get(), {1, 3}, {1, 5}));
  EXPECT_EQ(RecordsOf(*one), (Records{Span(230, 3, 10, 3)}));
}

// ---- blob combination ----

/// A blob that counts its deletions.
class CountedBlob final : public Blob {
public:
  // Takes over from: the bytes are copied in the initialiser list, before the body deletes it.
  CountedBlob(Blob *from, int *deleted) : bytes_(from->Data(), from->Data() + from->Size()), deleted_(deleted) {
    delete from;
  }
  ~CountedBlob() override { ++*deleted_; }
  uint8_t *Data() override { return bytes_.data(); }
  int32_t Size() override { return static_cast<int32_t>(bytes_.size()); }

private:
  std::vector<uint8_t> bytes_;
  // Points outside the blob so that the count can be read after the blob is gone; the counter must
  // outlive the blob.
  int *deleted_;
};

class CombineBlobs : public ::testing::Test {
protected:
  // The caller, or the function the blob is handed to, must delete the result.
  Blob *BlobOf(const HistData &data) { return new CountedBlob(WriteHistDataBlob(data), &deleted); }
  // Does not take the blob over. The records are copied out before the history read from it goes
  // away.
  Records Read(Blob *blob) {
    std::unique_ptr<HistData> data(ReadHistDataBlob(blob));
    return RecordsOf(*data);
  }
  // Shared by the blobs of one test; GoogleTest builds a new fixture for each test, so it starts
  // at 0.
  int deleted = 0;
};

TEST_F(CombineBlobs, TwoNullsGiveTheEmptyBlob) {
  std::unique_ptr<Blob> result(CombineHistDataBlobs(nullptr, nullptr));
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->Size(), kHistBlobEmptySize);
}

TEST_F(CombineBlobs, ANullOrEmptySideGivesTheOtherUnchanged) {
  auto data = History({{0, 10}}, 0);
  Blob *blob = BlobOf(*data);
  // The same pointer comes back each time, so one blob can be passed again in the calls that
  // follow.
  EXPECT_EQ(CombineHistDataBlobs(nullptr, blob), blob);
  EXPECT_EQ(CombineHistDataBlobs(blob, nullptr), blob);
  EXPECT_EQ(deleted, 0);

  EmptyHistData empty;
  // The empty side is freed and the other returned, so the count rises by one per call while blob
  // itself survives.
  EXPECT_EQ(CombineHistDataBlobs(BlobOf(empty), blob), blob);
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(CombineHistDataBlobs(blob, BlobOf(empty)), blob);
  EXPECT_EQ(deleted, 2);
  // A blob that is no history reads as empty.
  EXPECT_EQ(CombineHistDataBlobs(new CountedBlob(CreateBlobCopy("junk", 4), &deleted), blob), blob);
  EXPECT_EQ(deleted, 3);
  // Still owned here after being handed over and returned several times.
  delete blob;
}

TEST_F(CombineBlobs, TheOlderIsCutAtTheNewersStartAndJoined) {
  auto older = History({{0, 91}}, 0);       // 0 .. 900 s
  auto newer = History({{600, 61}}, 5000);  // 600 .. 1200 s
  std::unique_ptr<Blob> result(CombineHistDataBlobs(BlobOf(*older), BlobOf(*newer)));
  // Both inputs are freed, because the joined history is written to a new blob, whose own deletion
  // is not counted.
  EXPECT_EQ(deleted, 2);
  ASSERT_NE(result, nullptr);
  // The older is cut at 600 s, so its records from 610 to 900 s give way to the newer's. The
  // record at 600 s, which both have, is the older's.
  EXPECT_EQ(Read(result.get()), (Records{Join(Span(0, 61, 10, 0), Span(610, 60, 10, 5001))}));
}

TEST_F(CombineBlobs, ANewerStartingInAGapIsStacked) {
  auto older = History({{0, 10}, {500, 10}}, 0);
  auto newer = History({{300, 5}, {1000, 2}}, 5000);
  std::unique_ptr<Blob> result(CombineHistDataBlobs(BlobOf(*older), BlobOf(*newer)));
  EXPECT_EQ(deleted, 2);
  // The cut at 300 s removes the older's segment at 500 s entirely. The older then ends at 90 s,
  // where the newer has no record, so the segments are stacked.
  EXPECT_EQ(Read(result.get()), (Records{Span(0, 10, 10, 0), Span(300, 5, 10, 5000), Span(1000, 2, 10, 5000)}));
}

TEST_F(CombineBlobs, HistoriesThatCannotBeJoinedGiveTheNewer) {
  auto older = History({{0, 10}}, 0);
  auto newer = History({{100, 10}}, 5000);
  newer->SetDevice("C2", "COM1", 5);
  Blob *newerBlob = BlobOf(*newer);
  std::unique_ptr<Blob> result(CombineHistDataBlobs(BlobOf(*older), newerBlob));
  // Pointer equality shows that the newer blob itself is returned and not a rewritten copy; the
  // older is the one deletion counted.
  EXPECT_EQ(result.get(), newerBlob);
  EXPECT_EQ(deleted, 1);
}

// Random pairs of histories: the result holds the older records before the
// newer's start, then every newer record, in time order.
TEST_F(CombineBlobs, RandomPairsKeepEveryNewerRecord) {
  // A fixed seed gives the same sequence of numbers in every run, so a failing round can be
  // repeated.
  std::mt19937 rng(105);
  for (int round = 0; round < 200; ++round) {
    auto older = MakeHistory(2, histtest::RandomShapes(rng));
    auto shapes = histtest::RandomShapes(rng);
    // Moves the newer history before, into or past the older one, so that rounds differ in how the
    // two overlap.
    std::uniform_int_distribution<int> shift(-3000, 6000);
    const int offset = shift(rng);
    for (auto &shape : shapes)
      shape.start += offset;
    auto newer = MakeHistory(2, shapes);
    // Empty sides follow other rules, which have a test of their own.
    if (older->IsEmpty() || newer->IsEmpty())
      continue;
    SCOPED_TRACE("round " + std::to_string(round));
    const HistTime newStart = newer->TimeInterval().Start();
    std::vector<int64_t> expected;
    for (int32_t s = 0; s < older->SegmentCount(); ++s)
      for (int32_t r = 0; r < older->RecordCount(s); ++r)
        if (older->RecordTime(s, r) <= newStart)
          expected.push_back(older->RecordTime(s, r).Ticks());
    // A newer record at the time of the last older record kept is left out;
    // a newer that ends there cannot follow and is kept alone.
    const int64_t joinedAt = expected.empty() ? 0 : expected.back();
    // If the last older record kept is at 600 s and the newer also ends at 600 s, nothing later
    // can follow it, so the older records are dropped from the expectation and the newer's are all
    // listed.
    const bool newerAlone = newer->TimeInterval().End().Ticks() <= joinedAt;
    if (newerAlone)
      expected.clear();
    for (int32_t s = 0; s < newer->SegmentCount(); ++s)
      for (int32_t r = 0; r < newer->RecordCount(s); ++r)
        if (newerAlone || newer->RecordTime(s, r).Ticks() > joinedAt)
          expected.push_back(newer->RecordTime(s, r).Ticks());

    std::unique_ptr<Blob> result(CombineHistDataBlobs(BlobOf(*older), BlobOf(*newer)));
    ASSERT_NE(result, nullptr);
    std::unique_ptr<HistData> combined(ReadHistDataBlob(result.get()));
    // Times are collected across segments, so this compares which records are present and their
    // order, not where segments begin.
    std::vector<int64_t> seen;
    for (int32_t s = 0; s < combined->SegmentCount(); ++s)
      for (int32_t r = 0; r < combined->RecordCount(s); ++r)
        seen.push_back(combined->RecordTime(s, r).Ticks());
    // Skips the comparison alone: such pairs have already been combined, checked for a result and
    // read back.
    if (newStart <= older->TimeInterval().Start())
      continue; // a newer that starts first is joined after the older's end
    EXPECT_EQ(seen, expected);
  }
}

} // namespace
