/*
 * Checks the blob form from both sides: histories built in memory are written, read back and
 * compared, and bytes laid out or damaged by hand show what the reader accepts. Recorded produces
 * version 102 through the writer, while V100Blob lays out version 100 byte by byte. Both derive a
 * value from its segment, record and point, so a read from the wrong place gives a wrong number. A
 * history read through a BlobWrapper uses the wrapped bytes in place, so bytes, wrapper and
 * history are declared in that order and destroyed in reverse.
 */
#include "history/HistDataBlob.h"

#include "base/ByteOrder.h"
#include "base/FileServices.h"
#include "base/TestPeer.h"
#include "history/HistDataBuilder.h"
#include "history/HistDataConcat.h"
#include "history/HistDataViews.h"
#include "history/HistFile.h"
#include "history/HistTestData_test.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Needs data that fits the default size limit, since WriteHistDataBlob gives null beyond it. The
// bytes are copied out because the blob is deleted on return.
Bytes BlobBytes(const HistData &data) {
  std::unique_ptr<Blob> blob(WriteHistDataBlob(data));
  return Bytes(blob->Data(), blob->Data() + blob->Size());
}

// Takes the bytes by value, so a test can pass a temporary or a cut copy, and the wrapper gets
// writable storage that lasts through the check.
bool Valid(Bytes bytes) {
  BlobWrapper blob(bytes.data(), static_cast<int32_t>(bytes.size()));
  return IsValidHistDataBlob(&blob);
}

// Records are 60 s apart and segments start 100000 s apart, so times keep rising as long as a
// segment spans less than that. Point p of record r in segment s holds 1000 s + r + p/100, with
// min r - p and max r + p. Segment 1, record 2, point 32 gives 1002.32, -30 and 34, the numbers
// IndependentReaderAgrees expects.
std::unique_ptr<HistFile> Recorded(int points, int segments, int records) {
  std::unique_ptr<MutableQNPointDefList> list(CreateMutableQNPointDefList());
  for (int i = 0; i < points; ++i) {
    PointValueFormat f;
    f.kind = PointValueFormat::kText;
    f.pointIndex = i;
    std::snprintf(f.text, sizeof f.text, "text %d", i);
    list->Add(("C1.COM1.5.P" + std::to_string(i)).c_str(), f);
  }
  HistDeviceCord cord;
  cord.Set("C1", "COM1", 5);
  std::unique_ptr<HistFile> h(CreateHistDataRAM(cord, *list));
  std::vector<HistValue> v(static_cast<size_t>(points));
  for (int s = 0; s < segments; ++s) {
    for (int r = 0; r < records; ++r) {
      for (int p = 0; p < points; ++p)
        v[static_cast<size_t>(p)] = {float(s * 1000 + r) + p / 100.0f, float(r - p), float(r + p)};
      h->AddRecord(T0.AddSeconds(s * 100000 + r * 60), v.data());
    }
    h->EndSegment();
  }
  return h;
}

// The counts are asserted rather than expected because the loops index b with the counts of a. A
// mismatch leaves this helper early, but the calling test carries on.
void ExpectSameHistory(const HistData &a, const HistData &b) {
  ASSERT_EQ(a.PointCount(), b.PointCount());
  ASSERT_EQ(a.SegmentCount(), b.SegmentCount());
  EXPECT_TRUE(a.Device()->Equals(*b.Device()));
  for (int32_t p = 0; p < a.PointCount(); ++p)
    EXPECT_STREQ(a.PointNames()->Name(p), b.PointNames()->Name(p));
  for (int32_t s = 0; s < a.SegmentCount(); ++s) {
    ASSERT_EQ(a.RecordCount(s), b.RecordCount(s));
    EXPECT_EQ(a.SegmentDt(s), b.SegmentDt(s));
    for (int32_t r = 0; r < a.RecordCount(s); ++r) {
      EXPECT_EQ(a.RecordTime(s, r), b.RecordTime(s, r));
      for (int32_t p = 0; p < a.PointCount(); ++p) {
        const HistValue x = a.RecordValue(s, r, p), y = b.RecordValue(s, r, p);
        // Compared as bytes, not as floats: a NaN then equals its own copy, and zeros of different
        // sign count as different.
        EXPECT_EQ(std::memcmp(&x, &y, sizeof x), 0) << s << "/" << r << "/" << p;
      }
    }
  }
}

// An empty blob is well formed yet not valid, because validity demands flags 1. Reading it still
// gives a usable empty history instead of null.
TEST(HistDataBlob, EmptyDataWritesTheHeaderOnlyBlob) {
  EmptyHistData empty;
  Bytes bytes = BlobBytes(empty);
  ASSERT_EQ(bytes.size(), 176u);
  EXPECT_EQ(LoadUInt32(bytes.data()), kHistBlobMagicLow);
  EXPECT_EQ(LoadUInt32(bytes.data() + 4), kHistBlobMagicHigh);
  EXPECT_EQ(LoadInt32(bytes.data() + 8), 0);
  EXPECT_EQ(LoadInt32(bytes.data() + 12), 102);
  EXPECT_FALSE(Valid(bytes));
  BlobWrapper blob(bytes.data(), 176);
  std::unique_ptr<HistData> back(ReadHistDataBlob(&blob));
  EXPECT_TRUE(back->IsEmpty());
  EXPECT_EQ(back->SegmentCount(), 0);
}

TEST(HistDataBlob, SizesAndPointMap) {
  VectorHistData one({"A"});
  one.AddSegment(1);
  Bytes bytes = BlobBytes(one);
  // The 12 bytes are the list's version, count and format offset. The name block follows with its
  // count, one name offset and "A" with its terminator, then 72 bytes of format for the one point:
  // 94 in all.
  const int64_t list = 12 + (4 + 4 + 2) + 72;
  // Adds up to 172 + 4 + 94 + 16 + 20 = 306. The segment header is three integers and one map
  // word, and the record an 8-byte time and one 12-byte triple.
  ASSERT_EQ(static_cast<int64_t>(bytes.size()), 172 + 4 + list + 16 + 20);
  EXPECT_EQ(LoadInt32(bytes.data() + 168), 176);
  const int32_t seg = LoadInt32(bytes.data() + 172);
  // The segment starts at 270, which is not a multiple of four: nothing is padded, so fields have
  // to be read with the byte-wise Load functions rather than through an int32_t pointer.
  EXPECT_EQ(seg, 176 + list);
  EXPECT_EQ(LoadInt32(bytes.data() + seg + 12), 1) << "map word with bit 0";

  // The segment header holds P/32 + 1 map words.
  for (int points : {31, 32, 33, 64}) {
    std::vector<std::string> names;
    for (int i = 0; i < points; ++i)
      names.push_back("p" + std::to_string(i));
    VectorHistData data(names);
    data.AddSegment(2);
    data.segments[0].present.assign(static_cast<size_t>(points), true);
    data.segments[0].present[0] = false;
    Bytes b = BlobBytes(data);
    const int32_t at = LoadInt32(b.data() + 172);
    // The 16 bytes already include the first map word, so only P/32 more are added: 16 bytes for
    // 31 points, 20 for 32 and 33, 24 for 64.
    const int32_t header = 16 + 4 * (points / 32);
    EXPECT_EQ(static_cast<int64_t>(b.size()), at + header + 2 * (12 * points + 8)) << points;
    // Bit 0 is clear because point 0 was marked absent. With 31 points bit 31 belongs to no point
    // and must stay clear too, hence 0x7FFFFFFE.
    EXPECT_EQ(LoadUInt32(b.data() + at + 12), points >= 32 ? 0xFFFFFFFEu : 0x7FFFFFFEu) << points;
    EXPECT_EQ(HistDataBlobSize(data), static_cast<int64_t>(b.size()));
    BlobWrapper blob(b.data(), static_cast<int32_t>(b.size()));
    std::unique_ptr<HistData> back(ReadHistDataBlob(&blob));
    EXPECT_FALSE(back->HasPoint(0, 0));
    EXPECT_TRUE(back->HasPoint(0, points - 1));
    // With 32 points this index falls on bit 0 of the second map word, which is stored although no
    // point uses it. It must not read as present.
    EXPECT_FALSE(back->HasPoint(0, points));
    // A cleared bit does not hide the stored triple.
    EXPECT_EQ(back->RecordValue(0, 1, 0).value, 1.0f);
  }
}

// Comparing the bytes of a second writing catches what a value comparison could miss, such as a
// changed format entry, offset or map bit.
TEST(HistDataBlob, WriteReadWriteIsByteIdentical) {
  auto h = Recorded(5, 3, 37);
  Bytes first = BlobBytes(*h);
  ASSERT_TRUE(Valid(first));
  BlobWrapper blob(first.data(), static_cast<int32_t>(first.size()));
  std::unique_ptr<HistData> back(ReadHistDataBlob(&blob));
  ExpectSameHistory(*h, *back);
  EXPECT_EQ(BlobBytes(*back), first);
  PointValueFormat f;
  back->PointDefs()->Format(f, 3);
  EXPECT_EQ(f.kind, PointValueFormat::kText);
  EXPECT_STREQ(f.text, "text 3");
  EXPECT_EQ(back->SegmentDt(1), 60);

  // The shared form keeps the blob alive by itself.
  RefHolder<Blob> owned(CreateBlobCopy(first.data(), static_cast<int32_t>(first.size())));
  std::unique_ptr<HistData> sharing(ReadHistDataBlob(owned));
  // From here the history holds the only reference to the copy, so the comparison below would read
  // freed memory if it had not taken its own share.
  owned.reset();
  ExpectSameHistory(*h, *sharing);
}

// Segments 0 and 2 have no records and must keep their places, so positions still count them: the
// first record is {1, 0}, not {0, 0}. Segment 1 has records at 600, 630 and 660 s and segment 3 at
// 5000 and 5010 s, so a search for 700 s passes the empty segment 2 and lands on {3, 0}.
TEST(HistDataBlob, EmptyFirstSegmentIsWrittenWhole) {
  VectorHistData data({"A", "B"});
  data.AddSegment(0);
  data.AddSegment(3, T0.AddSeconds(600), 30);
  data.AddSegment(0);
  data.AddSegment(2, T0.AddSeconds(5000), 10);
  Bytes bytes = BlobBytes(data);
  ASSERT_TRUE(Valid(bytes));
  BlobWrapper blob(bytes.data(), static_cast<int32_t>(bytes.size()));
  std::unique_ptr<HistData> back(ReadHistDataBlob(&blob));
  ASSERT_FALSE(back->IsEmpty());
  ExpectSameHistory(data, *back);
  EXPECT_EQ(back->FirstRecordPos(), (HistRecordPos{1, 0}));
  EXPECT_EQ(back->TimeInterval().Start(), T0.AddSeconds(600));
  EXPECT_EQ(back->TimeInterval().End(), T0.AddSeconds(5010));
  EXPECT_TRUE(back->SegmentInterval(2).IsEmpty()) << "no record before record 0 is read";
  EXPECT_EQ(back->FindRecord(T0.AddSeconds(700)), (HistRecordPos{3, 0}));
}

// Each shorter prefix fails, even the one lacking a single byte, because the last record ends
// exactly at the end of the blob. Extra bytes pass because the check asks that the parts lie
// inside the blob, not that they fill it.
TEST(HistDataBlob, EveryTruncationFailsAndTrailingBytesPass) {
  auto h = Recorded(3, 2, 4);
  Bytes good = BlobBytes(*h);
  for (size_t n = 0; n < good.size(); ++n)
    EXPECT_FALSE(Valid(Bytes(good.begin(), good.begin() + static_cast<long>(n)))) << n;
  Bytes longer = good;
  longer.resize(good.size() + 7, 0xEE);
  EXPECT_TRUE(Valid(longer));
}

TEST(HistDataBlob, EveryOffsetAndCountIsChecked) {
  auto h = Recorded(3, 3, 4);
  const Bytes good = BlobBytes(*h);
  // The offsets are read from the good blob, so the cases below follow the layout. From the list
  // start, version is at 0, format offset at 8, name block at 12, and the first name offset at 16,
  // after the block's own count.
  const int32_t list = LoadInt32(good.data() + 168);
  const int32_t seg0 = LoadInt32(good.data() + 172);
  const int32_t seg1 = LoadInt32(good.data() + 176);
  // Each call changes one field in a fresh copy, so a rejected blob can be put down to that field
  // alone.
  auto with = [&](int64_t offset, int32_t value) {
    Bytes b = good;
    StoreInt32(b.data() + offset, value);
    return b;
  };
  // Several values are chosen to wrap in 32-bit arithmetic. For 0x3FFFFFFF segments, 172 + 4 S
  // wraps to 168, which looks inside the blob. With three points a record takes 44 bytes, and
  // 0x15555556 of them wrap to -1431655736, which a plain "not past the end" test would let
  // through. Sizes therefore have to be computed in 64 bits.
  struct Case {
    const char *what;
    int64_t offset;
    int32_t value;
  } cases[] = {
      {"magic", 0, 0},
      {"flags", 8, 0},
      {"version", 12, 101},
      {"negative point count", 160, -1},
      {"huge point count", 160, 0x7FFFFFFF},
      {"fewer points than names", 160, 2},
      {"no segments", 164, 0},
      {"segment table past the end", 164, 0x3FFFFFFF},
      {"negative segment count", 164, -5},
      {"point list past the end", 168, 0x7FFFFFF0},
      {"negative point list", 168, -4},
      {"point list version", list, 7},
      {"format table outside", list + 8, 0x7FFFFF00},
      {"name offset outside", list + 16, 0x7FFFFF00},
      {"first segment outside", 172, 0x7FFFFFF0},
      {"first segment negative", 172, -100},
      // The first segment is not the last: a check of the last one alone misses these.
      {"first segment's records run past the end", seg0 + 4, 0x7FFFFFFF},
      {"first segment's records wrap 32 bits", seg0 + 4, 0x15555556},
      {"negative record count", seg1 + 4, -1},
      {"segment point count", seg1 + 8, 4},
  };
  for (const auto &c : cases) {
    Bytes bad = with(c.offset, c.value);
    EXPECT_FALSE(Valid(bad)) << c.what;
    BlobWrapper blob(bad.data(), static_cast<int32_t>(bad.size()));
    std::unique_ptr<HistData> read(ReadHistDataBlob(&blob));
    // The reader has to apply the same check as IsValidHistDataBlob and answer with an empty
    // history, so callers can use the result without a null test.
    EXPECT_TRUE(read->IsEmpty()) << c.what;
  }
  // Shows that the unchanged blob passes, without which the rejections above would prove nothing.
  EXPECT_TRUE(Valid(good));
  // A null data pointer must be refused despite its positive size, and so must a null blob.
  BlobWrapper none(nullptr, 500);
  EXPECT_FALSE(IsValidHistDataBlob(&none));
  EXPECT_FALSE(IsValidHistDataBlob(nullptr));
}

/// A version-100 blob: bare name block, 12-byte segment headers. Record r
/// of segment s is at start + 60 r seconds and holds {r, p, s} for point p.
Bytes V100Blob(const std::vector<std::string> &names, const std::vector<int> &records, int64_t start = 0) {
  const int32_t points = static_cast<int32_t>(names.size());
  // Zero-filled header and segment table. The table entries are filled in later, once the place of
  // each segment is known.
  Bytes b(172 + 4 * records.size(), 0);
  StoreUInt32LE(b.data(), kHistBlobMagicLow);
  StoreUInt32LE(b.data() + 4, kHistBlobMagicHigh);
  StoreInt32(b.data() + 8, 1);
  StoreInt32(b.data() + 12, 100);
  // Copies the terminator as well. The controller name is the first field of the device cord, at
  // offset 16.
  std::memcpy(b.data() + 16, "Old", 4);
  StoreInt32(b.data() + 160, points);
  StoreInt32(b.data() + 164, static_cast<int32_t>(records.size()));
  StoreInt32(b.data() + 168, static_cast<int32_t>(b.size()));
  // Kept as an index, not a pointer, because the vector may move its storage as it grows. Name
  // offsets count from this place, not from the blob start.
  const size_t block = b.size();
  b.resize(block + 4 + 4 * names.size());
  StoreInt32(b.data() + block, points);
  for (size_t i = 0; i < names.size(); ++i) {
    // The current end is stored before the name is appended, so it is where the name begins. For
    // three names of four letters the block head takes 4 + 12 = 16 bytes and the offsets are 16,
    // 21 and 26.
    StoreInt32(b.data() + block + 4 + 4 * i, static_cast<int32_t>(b.size() - block));
    b.insert(b.end(), names[i].begin(), names[i].end());
    b.push_back(0);
  }
  for (size_t s = 0; s < records.size(); ++s) {
    // Segment offsets, unlike name offsets, count from the blob start.
    StoreInt32(b.data() + 172 + 4 * s, static_cast<int32_t>(b.size()));
    uint8_t header[12];
    StoreInt32(header, 60);
    StoreInt32(header + 4, records[s]);
    StoreInt32(header + 8, points);
    b.insert(b.end(), header, header + 12);
    for (int r = 0; r < records[s]; ++r) {
      uint8_t rec[8];
      T0.AddSeconds(start + 60 * r).Store(rec);
      b.insert(b.end(), rec, rec + 8);
      for (int32_t p = 0; p < points; ++p) {
        uint8_t v[12];
        // The column number goes into min, which lets ExpectColumns tell which column a value came
        // from even when names repeat.
        HistValue{float(r), float(p), float(s)}.Store(v);
        b.insert(b.end(), v, v + 12);
      }
    }
  }
  return b;
}

TEST(HistDataBlob, Version100) {
  // Ends exactly at its last record: valid, measured with its own 12-byte headers.
  Bytes old = V100Blob({"C1.A", "C1.B", "C1.A"}, {2, 3});
  // The names end at 180 + 31 = 211, segment 0 at 211 + 12 + 2 * 44 = 311 and segment 1 at 311 +
  // 12 + 3 * 44 = 455, the blob's size. Counting a map word in the headers would put the end past
  // the blob and refuse it.
  ASSERT_TRUE(Valid(old));
  EXPECT_FALSE(Valid(Bytes(old.begin(), old.end() - 1)));
  BlobWrapper blob(old.data(), static_cast<int32_t>(old.size()));
  std::unique_ptr<HistData> h(ReadHistDataBlob(&blob));
  ASSERT_EQ(h->PointNames()->Count(), 3);
  ASSERT_EQ(h->PointDefs()->Count(), 3) << "a repeated name keeps a definition for each of its columns";
  EXPECT_STREQ(h->PointDefs()->Name(2), "C1.A");
  EXPECT_STREQ(h->Device()->controller, "Old");
  ASSERT_EQ(h->SegmentCount(), 2);
  EXPECT_EQ(h->RecordCount(1), 3);
  EXPECT_EQ(h->RecordTime(1, 2), T0.AddSeconds(120));
  const HistValue v = h->RecordValue(1, 2, 2);
  EXPECT_EQ(v.value, 2.0f);
  EXPECT_EQ(v.min, 2.0f);
  EXPECT_EQ(v.max, 1.0f);
  // Version 100 has no point map, so a point inside the range counts as present. One past the
  // range, as point 3 below, reads as unset.
  EXPECT_TRUE(h->HasPoint(0, 2));
  EXPECT_EQ(h->RecordValue(1, 2, 3).value, HistValue::kUnset);
  PointValueFormat f;
  h->PointDefs()->Format(f, 1);
  EXPECT_EQ(f.kind, 0);
  // Written again, it becomes version 102.
  Bytes again = BlobBytes(*h);
  EXPECT_EQ(LoadInt32(again.data() + 12), 102);
  EXPECT_TRUE(Valid(again));
}

/// Every point of h is named names[i], in its names and its definitions,
/// and carries the values of column columns[i] of a V100Blob (-1: none).
void ExpectColumns(const HistData &h, const std::vector<std::string> &names, const std::vector<int> &columns,
                   const char *what) {
  SCOPED_TRACE(what);
  ASSERT_EQ(h.PointCount(), static_cast<int32_t>(names.size()));
  ASSERT_EQ(h.PointDefs()->Count(), static_cast<int32_t>(names.size()));
  // Without records the value loops below would pass having checked nothing.
  ASSERT_GT(h.TotalRecordCount(), 0);
  for (int32_t p = 0; p < h.PointCount(); ++p) {
    EXPECT_EQ(h.PointNames()->Name(p), names[static_cast<size_t>(p)]) << p;
    EXPECT_EQ(h.PointDefs()->Name(p), names[static_cast<size_t>(p)]) << p;
    for (int32_t s = 0; s < h.SegmentCount(); ++s)
      for (int32_t r = 0; r < h.RecordCount(s); ++r) {
        const HistValue v = h.RecordValue(s, r, p);
        if (columns[static_cast<size_t>(p)] < 0)
          EXPECT_EQ(v.value, HistValue::kUnset) << p;
        else
          EXPECT_EQ(v.min, static_cast<float>(columns[static_cast<size_t>(p)])) << p << " " << s << "/" << r;
      }
  }
}

std::vector<int> Identity(size_t n) {
  std::vector<int> columns(n);
  for (size_t i = 0; i < n; ++i)
    columns[i] = static_cast<int>(i);
  return columns;
}

// Copies the bytes, so the vector stays usable whatever happens to the blob. The raw pointer is
// new on each call and nothing here frees it.
Blob *NewBlob(const Bytes &bytes) {
  Blob *blob = CreateBlob(static_cast<int32_t>(bytes.size()));
  std::memcpy(blob->Data(), bytes.data(), bytes.size());
  return blob;
}

// A repeated point name in an old blob: each column keeps its own name
// through reading, writing, building, selecting and combining.
TEST(HistDataBlob, ARepeatedPointNameKeepsEveryColumn) {
  // The repeated name stands at the start, in the middle, at the end and apart, so that looking a
  // column up by name would find the wrong one in each layout.
  const struct {
    const char *where;
    std::vector<std::string> names;
  } cases[] = {
      {"first", {"C1.A", "C1.A", "C1.B"}},
      {"middle", {"C1.B", "C1.A", "C1.A", "C1.C"}},
      {"last", {"C1.B", "C1.C", "C1.A", "C1.A"}},
      {"apart", {"C1.A", "C1.B", "C1.A"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.where);
    const size_t n = c.names.size();
    const std::vector<int> same = Identity(n);
    // A day past the test's zero time, an hour apart.
    Bytes old = V100Blob(c.names, {3}, 86400);
    ASSERT_TRUE(Valid(old));
    BlobWrapper oldBlob(old.data(), static_cast<int32_t>(old.size()));
    RefHolder<HistData> read(ReadHistDataBlob(&oldBlob));
    ExpectColumns(*read, c.names, same, "read");

    // Written and read again, twice: the same columns, the same bytes.
    Bytes again = BlobBytes(*read);
    BlobWrapper againBlob(again.data(), static_cast<int32_t>(again.size()));
    std::unique_ptr<HistData> reread(ReadHistDataBlob(&againBlob));
    ExpectColumns(*reread, c.names, same, "written and read again");
    EXPECT_EQ(BlobBytes(*reread), again);

    // A later read appended by the builder.
    Bytes later = V100Blob(c.names, {2}, 90000);
    // The older records are at 86400, 86460 and 86520 s, the later ones at 90000 and 90060 s. The
    // gap of 3480 s exceeds the 60 s interval, so the builder adds a separate segment.
    BlobWrapper laterBlob(later.data(), static_cast<int32_t>(later.size()));
    std::unique_ptr<HistDataBuilder> builder(CreateHDBuilder());
    const char *error = nullptr;
    ASSERT_TRUE(builder->Append(read, &error));
    ASSERT_TRUE(builder->Append(RefHolder<HistData>(ReadHistDataBlob(&laterBlob)), &error)) << error;
    EXPECT_EQ(builder->TotalRecordCount(), 5);
    ExpectColumns(*builder, c.names, same, "built");
    Bytes built = BlobBytes(*builder);
    BlobWrapper builtBlob(built.data(), static_cast<int32_t>(built.size()));
    std::unique_ptr<HistData> builtBack(ReadHistDataBlob(&builtBlob));
    ExpectColumns(*builtBack, c.names, same, "built, written and read");

    // Points selected in reverse order.
    std::vector<int32_t> reverse;
    std::vector<std::string> reversedNames;
    std::vector<int> reversedColumns;
    // Testing before decrementing lets an unsigned index run down to 0 without wrapping: for n = 3
    // the body sees 2, 1, 0.
    for (size_t i = n; i-- > 0;) {
      reverse.push_back(static_cast<int32_t>(i));
      reversedNames.push_back(c.names[i]);
      // The expected column is still the source index, since selecting moves a column but leaves
      // its values alone.
      reversedColumns.push_back(static_cast<int>(i));
    }
    std::unique_ptr<HistData> selected(CreateHistDataPoints(read.get(), reverse));
    ExpectColumns(*selected, reversedNames, reversedColumns, "selected");

    // Combined with a later blob of the same points.
    std::unique_ptr<Blob> combined(CombineHistDataBlobs(NewBlob(old), NewBlob(later)));
    std::unique_ptr<HistData> joined(ReadHistDataBlob(combined.get()));
    EXPECT_EQ(joined->TotalRecordCount(), 5);
    ExpectColumns(*joined, c.names, same, "combined");

    // Combined with a later blob that repeats the name once more and adds
    // a point: the older part has no values for either.
    std::vector<std::string> more = c.names;
    more.push_back("C1.A");
    more.push_back("C1.Z");
    std::unique_ptr<Blob> merged(CombineHistDataBlobs(NewBlob(old), NewBlob(V100Blob(more, {2}, 90000))));
    std::unique_ptr<HistData> mergedData(ReadHistDataBlob(merged.get()));
    ASSERT_EQ(mergedData->SegmentCount(), 2);
    HistTimeInterval olderPart(T0.AddSeconds(86400), T0.AddSeconds(86520));
    HistTimeInterval newerPart(T0.AddSeconds(90000), T0.AddSeconds(90060));
    std::vector<int> olderColumns = same, newerColumns = same;
    olderColumns.insert(olderColumns.end(), {-1, -1});
    newerColumns.insert(newerColumns.end(), {static_cast<int>(n), static_cast<int>(n + 1)});
    // The two parts expect different columns, so each is cut out by its time range and checked
    // alone.
    std::unique_ptr<HistData> first(CreateHistDataTime(mergedData.get(), olderPart));
    std::unique_ptr<HistData> second(CreateHistDataTime(mergedData.get(), newerPart));
    ExpectColumns(*first, more, olderColumns, "merged, older part");
    ExpectColumns(*second, more, newerColumns, "merged, newer part");
  }
}

// The limit is inclusive: a blob of exactly that size is written, one byte less gives null. A
// limit above kHistBlobMaxSize is accepted as an argument and does not hinder a small history.
TEST(HistDataBlob, AHistoryLargerThanTheLimitIsNotWritten) {
  auto h = Recorded(3, 2, 4);
  const int64_t size = HistDataBlobSize(*h);
  std::unique_ptr<Blob> fits(WriteHistDataBlob(*h, size));
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->Size(), size);
  EXPECT_EQ(WriteHistDataBlob(*h, size - 1), nullptr);
  EXPECT_EQ(std::unique_ptr<Blob>(WriteHistDataBlob(*h, INT64_MAX))->Size(), size) << "never past 32-bit sizes";
}

// Fills all three 48-byte names without leaving a terminator. The blob still reads, and each name
// checked is cut to 47 characters plus a terminator, so strlen stays inside its field.
TEST(HistDataBlob, UnterminatedDeviceNamesReadTerminated) {
  auto h = Recorded(1, 1, 1);
  Bytes bytes = BlobBytes(*h);
  std::memset(bytes.data() + 16, 'x', 144);
  BlobWrapper blob(bytes.data(), static_cast<int32_t>(bytes.size()));
  std::unique_ptr<HistData> back(ReadHistDataBlob(&blob));
  EXPECT_EQ(std::strlen(back->Device()->controller), 47u);
  EXPECT_EQ(std::strlen(back->Device()->device), 47u);
}

// Decodes the file in Python with offsets worked out there, so an error shared by the C++ writer
// and reader cannot hide itself. With 33 points, point 32 is the first to need the second map
// word, which must read 1 after a full first word. Skipped where python3 is not available.
TEST(HistDataBlob, IndependentReaderAgrees) {
  SKIP_WITHOUT_PEER(HavePython(), "python3");
  TempFolder folder;
  auto h = Recorded(33, 2, 3);
  std::string error;
  ASSERT_TRUE(WriteHistDataFile((folder / "h.hst").c_str(), *h, &error)) << error;
  const char *script = R"PY(
import struct, sys
b = open(sys.argv[1], 'rb').read()
lo, hi, flags, version = struct.unpack_from('<IIii', b, 0)
dev = [b[16 + 48 * i:16 + 48 * i + 48].split(b'\0')[0].decode() for i in range(3)]
P, S, pl = struct.unpack_from('<iii', b, 160)
v, n, fo = struct.unpack_from('<iii', b, pl)
nb = pl + 12
names = [b[nb + struct.unpack_from('<i', b, nb + 4 + 4 * i)[0]:].split(b'\0')[0].decode() for i in range(n)]
kind = struct.unpack_from('<i', b, pl + fo + 72 * 32)[0]
out = ['%x%x %d %d %s %d %d %d %s %d' % (hi, lo, flags, version, '.'.join(dev), P, S, n, names[32], kind)]
for s in range(S):
    at = struct.unpack_from('<i', b, 172 + 4 * s)[0]
    dt, R, p = struct.unpack_from('<iii', b, at)
    words = P // 32 + 1
    bits = struct.unpack_from('<%dI' % words, b, at + 12)
    rec = at + 16 + 4 * (P // 32) + (R - 1) * (12 * P + 8)
    t = struct.unpack_from('<q', b, rec)[0]
    val = struct.unpack_from('<3f', b, rec + 8 + 12 * 32)
    out.append('%d %d %x %x %d %g %g %g' % (dt, R, bits[0], bits[1], t, *val))
print('|'.join(out))
)PY";
  folder.Write("read.py", script);
  auto got = RunPeer("python3 " + (folder / "read.py") + " " + (folder / "h.hst"));
  ASSERT_TRUE(got.has_value());
  // The script prints the last of three records in each segment, so the expected times are 120 s
  // after each segment's start.
  const int64_t t1 = T0.AddSeconds(100000 + 120).Ticks();
  char expected[512];
  std::snprintf(expected, sizeof expected,
                "1ce92682e3c2fa93 1 102 C1.COM1.5 33 2 33 C1.COM1.5.P32 3|60 3 ffffffff 1 %lld 2.32 -30 34|"
                "60 3 ffffffff 1 %lld 1002.32 -30 34\n",
                static_cast<long long>(T0.AddSeconds(120).Ticks()), static_cast<long long>(t1));
  EXPECT_EQ(*got, expected);
}

TEST(HistDataFile, WrittenAtomically) {
  TempFolder folder;
  const std::string path = folder / "dev.hst";
  auto first = Recorded(2, 1, 5);
  std::string error;
  ASSERT_TRUE(WriteHistDataFile(path.c_str(), *first, &error)) << error;
  auto second = Recorded(4, 2, 9);
  ASSERT_TRUE(WriteHistDataFile(path.c_str(), *second, &error)) << error;
  RefHolder<HistData> back = ReadHistDataFile(path.c_str());
  ExpectSameHistory(*second, *back);
  // The second write replaced a shorter history under the same name, so a single directory entry
  // shows that both temporary files were renamed away.
  size_t files = 0;
  for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(folder.Path()))
    ++files;
  EXPECT_EQ(files, 1u) << "no temporary file is left behind";

  // A write that cannot complete leaves nothing in place of the target.
  const std::string missing = folder / "no/such/folder/dev.hst";
  EXPECT_FALSE(WriteHistDataFile(missing.c_str(), *second, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(FileExists(missing.c_str()));
  EXPECT_TRUE(ReadHistDataFile(missing.c_str())->IsEmpty());

  // A damaged file reads as empty history, not as garbage.
  std::string bytes = folder.Read("dev.hst");
  // Half of the file is one of the truncations the blob check refuses.
  folder.Write("cut.hst", bytes.substr(0, bytes.size() / 2));
  EXPECT_TRUE(ReadHistDataFile((folder / "cut.hst").c_str())->IsEmpty());
}

} // namespace
