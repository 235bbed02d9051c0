// The usage blob, the cloud history settings record and the block-name list.
#include "history/HistUsageBlob.h"
#include "history/HistUsageEntry.h"
#include "blocks/Name16List.h"

#include "base/ByteOrder.h"
#include "base/TestPeer.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// One day as UsageBlobBytes lays it out in 16 bytes: the day, 4 reserved bytes, then the 8-byte
// usage.
struct Entry {
  int32_t day;
  uint64_t usage;
};

// The count is written as given and is not taken from entries, so a test can build a blob that
// promises more or fewer entries than it holds. Entry i starts at 4 + 16 * i: the second one has
// its day at 20, its reserved bytes at 24 and its usage at 28.
Bytes UsageBlobBytes(int32_t count, const std::vector<Entry> &entries) {
  Bytes b(4 + 16 * entries.size());
  StoreInt32(b.data(), count);
  for (size_t i = 0; i < entries.size(); ++i) {
    StoreInt32(&b[4 + 16 * i], entries[i].day);
    StoreInt32(&b[8 + 16 * i], 0x5A5A5A5A); // reserved: ignored on reading
    StoreInt64(&b[12 + 16 * i], static_cast<int64_t>(entries[i].usage));
  }
  return b;
}

std::unique_ptr<HistUsage> ReadUsage(const Bytes &bytes, bool *complete = nullptr) {
  return std::unique_ptr<HistUsage>(
      CreateHistUsageFromBlob(RefHolder<Blob>(CreateBlobCopy(bytes.data(), static_cast<int32_t>(bytes.size()))), complete));
}

// The bytes are copied into the result before the blob is freed on return. A null usage is passed
// on, because the writer must accept it too.
Bytes BlobOf(const HistUsage *usage) {
  std::unique_ptr<Blob> blob(HistUsageToBlob(usage));
  return {blob->Data(), blob->Data() + blob->Size()};
}

// The entries are unsorted, one day is repeated and one is negative. DayCount spans first to last
// inclusive, with the unused days between them: 9 - (-2) + 1 = 12.
TEST(HistUsageBlob, ReadsEntries) {
  bool complete = false;
  auto usage = ReadUsage(UsageBlobBytes(4, {{9, 5}, {3, 1ull << 40}, {9, 6}, {-2, 8}}), &complete);
  EXPECT_TRUE(complete);
  EXPECT_EQ(usage->FirstDay(), -2);
  EXPECT_EQ(usage->LastDay(), 9);
  EXPECT_EQ(usage->Usage(3), 1ull << 40);
  EXPECT_EQ(usage->Usage(9), 6u); // the later entry of a day wins
  EXPECT_EQ(usage->Usage(4), 0u);
  EXPECT_EQ(usage->DayCount(), 12);
}

// complete reports whether the entries the count promises were all there. Too few bytes for a
// count, or a negative count, read as an empty usage that is complete; a count larger than the
// bytes keeps the whole entries and reports false.
TEST(HistUsageBlob, EmptyShortAndLyingBlobs) {
  const struct {
    const char *what;
    Bytes bytes;
    bool complete;
    int32_t first, last;
  } cases[] = {
      {"count 0", UsageBlobBytes(0, {}), true, 0, 0},
      {"negative count", UsageBlobBytes(-5, {{4, 4}}), true, 0, 0},
      {"no bytes", {}, true, 0, 0},
      {"3 bytes", {1, 0, 0}, true, 0, 0},
      {"count 1, no entry", UsageBlobBytes(1, {}), false, 0, 0},
      {"huge count, one entry", UsageBlobBytes(INT_MAX, {{6, 2}}), false, 6, 6},
      {"count 3, two entries and a half", [] {
         // Three entries take 4 + 48 = 52 bytes. Cut to 48, the third has its day but only half of
         // its usage, so day 30 is dropped and the last day stays 8.
         Bytes b = UsageBlobBytes(3, {{6, 2}, {8, 1}, {30, 1}});
         b.resize(b.size() - 4);
         return b;
       }(), false, 6, 8},
      {"fewer promised than present", UsageBlobBytes(1, {{6, 2}, {8, 1}}), true, 6, 6},
  };
  for (const auto &c : cases) {
    // Starts as the opposite of the expected answer, so a reader that never sets it fails the
    // case.
    bool complete = !c.complete;
    auto usage = ReadUsage(c.bytes, &complete);
    EXPECT_EQ(complete, c.complete) << c.what;
    EXPECT_EQ(usage->FirstDay(), c.first) << c.what;
    EXPECT_EQ(usage->LastDay(), c.last) << c.what;
  }
  // An empty holder still gives a usage object, one without any days, so callers need no null
  // check.
  auto none = std::unique_ptr<HistUsage>(CreateHistUsageFromBlob(RefHolder<Blob>()));
  EXPECT_EQ(none->FirstDay(), 0);
  EXPECT_EQ(none->Usage(0), 0u);
}

TEST(HistUsageBlob, ReleasesTheHolder) {
  RefHolder<Blob> blob(CreateBlobCopy(UsageBlobBytes(0, {}).data(), 4));
  RefHolder<Blob> mine = blob;
  std::unique_ptr<HistUsage> usage(CreateHistUsageFromBlob(std::move(blob)));
  // The usage is still alive here, so a count of 1 shows that it keeps no reference to the blob it
  // was read from.
  EXPECT_EQ(mine.useCount(), 1);
}

// Day 6 has an entry with usage 0, so it is left out and the written count is 2, not 3.
TEST(HistUsageBlob, WritesDaysWithUsage) {
  auto usage = ReadUsage(UsageBlobBytes(3, {{5, 10}, {6, 0}, {7, 3}}));
  Bytes expected = UsageBlobBytes(2, {{5, 10}, {7, 3}});
  // UsageBlobBytes fills the reserved bytes with a pattern, while the writer puts 0 there; they
  // are cleared at 8 and 24 before comparing.
  std::memset(&expected[8], 0, 4); // reserved, written as 0
  std::memset(&expected[24], 0, 4);
  EXPECT_EQ(BlobOf(usage.get()), expected);
  // Far-apart days are written without walking the days between them.
  auto wide = ReadUsage(UsageBlobBytes(2, {{INT_MAX, 1}, {INT_MIN, 2}}));
  Bytes b = BlobOf(wide.get());
  // 4 bytes of count and two entries of 16. The days went in highest first and come out in
  // ascending order, so INT_MIN is at 4 and INT_MAX at 20.
  ASSERT_EQ(b.size(), 36u);
  EXPECT_EQ(LoadInt32(&b[4]), INT_MIN);
  EXPECT_EQ(LoadInt32(&b[20]), INT_MAX);
  // Nothing used, or no usage at all: count 0.
  auto zero = ReadUsage(UsageBlobBytes(0, {}));
  EXPECT_EQ(BlobOf(zero.get()), Bytes(4, 0));
  EXPECT_EQ(BlobOf(nullptr), Bytes(4, 0));
}

// A usage that did not come from a blob has only the HistUsage interface to be read through. Odd
// days return 0 here, so of days 10 to 13 just 10 and 12 are written.
TEST(HistUsageBlob, OtherUsagesAreWalkedDayByDay) {
  class Odd : public HistUsage {
  public:
    HistDay FirstDay() const override { return 10; }
    HistDay LastDay() const override { return 13; }
    uint64_t Usage(HistDay day) const override { return day % 2 ? 0 : day; }
  } odd;
  Bytes b = BlobOf(&odd);
  ASSERT_EQ(b.size(), 36u);
  EXPECT_EQ(LoadInt32(&b[0]), 2);
  EXPECT_EQ(LoadInt32(&b[4]), 10);
  EXPECT_EQ(LoadInt64(&b[12]), 10);
  EXPECT_EQ(LoadInt32(&b[20]), 12);
}

// The '<iiQ' format is little-endian without padding, which gives the same 16-byte entry. The dict
// keeps the later value of day 40 and the filter drops day 2, so python expects days -1, 3 and 40
// in that order.
TEST(HistUsageBlob, PythonStructAgrees) {
  if (!HavePython())
    GTEST_SKIP() << "python3 is not available";
  // Python packs a blob (unsorted, a repeated day, a zero day); our reading
  // written back must be what python makes of the same days.
  auto got = RunPeer(R"(python3 -c "
import struct
e = [(40, 7), (2, 0), (-1, 2**63 + 5), (40, 9), (3, 1)]
b = struct.pack('<i', len(e)) + b''.join(struct.pack('<iiQ', d, 0, u) for d, u in e)
m = dict(e)
k = sorted(d for d in m if m[d])
o = struct.pack('<i', len(k)) + b''.join(struct.pack('<iiQ', d, 0, m[d]) for d in k)
print(b.hex() + ' ' + o.hex())
")");
  ASSERT_TRUE(got.has_value());
  const size_t space = got->find(' ');
  const std::string in = FromHex(got->substr(0, space));
  const std::string expected = FromHex(got->substr(space + 1));
  auto usage = ReadUsage(Bytes(in.begin(), in.end()));
  // 2^63 + 5 does not fit a signed 64-bit number, so this shows that the top bit of a usage
  // survives reading.
  EXPECT_EQ(usage->Usage(-1), (1ull << 63) + 5);
  Bytes out = BlobOf(usage.get());
  EXPECT_EQ(std::string(out.begin(), out.end()), expected);
}

// fields sets how much of the body is written: 0 for none, 1 for the capacity, 2 for the capacity
// and the flag. The writer's scope ends before the bytes are copied, so whatever its destructor
// does to the record is included.
Bytes EntryRecord(uint32_t type, uint32_t version, int fields) {
  RefHolder<bStreamPlus> s(CreatebStreamPlus(32));
  {
    pStreamWriter w(s.get(), type, version);
    if (fields > 0)
      w.PutInt32(180);
    if (fields > 1)
      w.PutByte(1);
  }
  return {s->Data(), s->Data() + s->Size()};
}

// A field the body lacks keeps its default, 30 for the capacity and 0 for the flag. The flag is
// taken at version 102 but not at 100, even when its byte is there. Three bytes are too few for a
// record header and leave both defaults.
TEST(HistUsageEntry, ReadsByVersion) {
  const struct {
    const char *what;
    Bytes bytes;
    int32_t capacity;
    uint8_t flag;
  } cases[] = {
      {"version 102", EntryRecord(77000, 102, 2), 180, 1},
      {"version 100 ignores a flag", EntryRecord(77000, 100, 2), 180, 0},
      {"type not compared", EntryRecord(5, 102, 2), 180, 1},
      {"flag missing", EntryRecord(77000, 102, 1), 180, 0},
      {"empty body", EntryRecord(77000, 102, 0), 30, 0},
      {"no record", {1, 2, 3}, 30, 0},
  };
  for (const auto &c : cases) {
    pStreamReader reader(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
    HistUsageEntry e = HistUsageEntry::Read(reader);
    EXPECT_EQ(e.capacity, c.capacity) << c.what;
    EXPECT_EQ(e.flag, c.flag) << c.what;
  }
  HistUsageEntry fresh;
  EXPECT_EQ(fresh.capacity, 30);
  EXPECT_EQ(fresh.flag, 0);
}

TEST(HistUsageEntry, ToBlobRoundTrip) {
  std::unique_ptr<Blob> blob(HistUsageEntry::ToBlob(1800, 3));
  // Little-endian type 77000 (0x012CC8), version 102 and body length 5, then the capacity 1800
  // (0x0708) and the flag: 12 + 5 = 17 bytes.
  const uint8_t expected[] = {0xC8, 0x2C, 0x01, 0, 102, 0, 0, 0, 5, 0, 0, 0, 0x08, 0x07, 0, 0, 3};
  ASSERT_EQ(blob->Size(), 17);
  EXPECT_EQ(std::memcmp(blob->Data(), expected, sizeof expected), 0);
  pStreamReader reader(blob.get());
  HistUsageEntry e = HistUsageEntry::Read(reader);
  EXPECT_EQ(e.capacity, 1800);
  EXPECT_EQ(e.flag, 3);
  EXPECT_EQ(kHistCloudPlans[0].days, 1);
  EXPECT_STREQ(kHistCloudPlans[7].label, "5 years");
}

// ToBytes hands over an array the caller must free and gives its length through the pointer; the
// bytes are copied out before the array goes.
Bytes ListBytes(const Name16List &list) {
  int32_t length = -1;
  std::unique_ptr<uint8_t[]> bytes(list.ToBytes(&length));
  return {bytes.get(), bytes.get() + length};
}

TEST(Name16List, EmptyListIsSixteenBytes) {
  Name16List list;
  // Type 2005 (0x07D5), version 100, body length 4 and a count of 0.
  const uint8_t expected[16] = {0xD5, 0x07, 0, 0, 100, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(ListBytes(list), Bytes(expected, expected + 16));
  Name16List back;
  // Reading replaces the list and does not append to it, so this name must be gone afterwards.
  back.Add("stale");
  EXPECT_TRUE(back.FromBytes(expected, 16));
  EXPECT_EQ(back.Count(), 0);
}

TEST(Name16List, RoundTrip) {
  Name16List list;
  for (const char *name : {"AI1", "", "ABCDEFGHIJKLMNOPQRS", "pid loop"})
    list.Add(name);
  Bytes bytes = ListBytes(list);
  // 16 + 4 x (2006 header + 1001 header + 16 bytes).
  ASSERT_EQ(bytes.size(), 16u + 4 * 40);
  // The first entry follows the list's 12-byte header and 4-byte count; its name record starts
  // another 12-byte header later, at 28.
  EXPECT_EQ(LoadInt32(&bytes[16]), 2006);
  EXPECT_EQ(LoadInt32(&bytes[28]), 1001);
  Name16List back;
  ASSERT_TRUE(back.FromBytes(bytes.data(), static_cast<int32_t>(bytes.size())));
  ASSERT_EQ(back.Count(), 4);
  EXPECT_STREQ(back.At(0)->Text(), "AI1");
  EXPECT_STREQ(back.At(1)->Text(), "");
  // The 19 letters are cut to 15, which leaves room for a terminating zero in the 16 bytes.
  EXPECT_STREQ(back.At(2)->Text(), "ABCDEFGHIJKLMNO");
  EXPECT_STREQ(back.At(3)->Text(), "pid loop");
  EXPECT_EQ(back.At(4), nullptr);
  EXPECT_EQ(back.At(-1), nullptr);
  EXPECT_EQ(ListBytes(back), bytes);
}

TEST(Name16List, RefusesCountsTheBytesDoNotHold) {
  Name16List list;
  list.Add("A");
  list.Add("B");
  const Bytes good = ListBytes(list);
  // Changes just the count, which follows the 12-byte header; the record length stays right, so
  // the count alone is at fault.
  auto withCount = [&](int32_t count) {
    Bytes b = good;
    StoreInt32(&b[12], count);
    return b;
  };
  auto cut = [&](size_t bodyLength) { // the record cut to a shorter body, its length patched
    Bytes b(good.begin(), good.begin() + 12 + static_cast<long>(bodyLength));
    StoreInt32(&b[8], static_cast<int32_t>(bodyLength));
    return b;
  };
  // The whole body is 4 + 2 * 40 = 84 bytes. A cut to 64 leaves 20 of the second entry's 40, and
  // the list is refused as a whole: the good first entry is not kept either. A count below what is
  // present is accepted and the rest ignored.
  const struct {
    const char *what;
    Bytes bytes;
    bool ok;
    int32_t count;
  } cases[] = {
      {"whole", good, true, 2},
      {"fewer than present", withCount(1), true, 1},
      {"one more than present", withCount(3), false, 0},
      {"huge count", withCount(INT_MAX), false, 0},
      {"negative count", withCount(-1), false, 0},
      {"no count", cut(0), false, 0},
      {"half a count", cut(2), false, 0},
      {"last entry cut", cut(4 + 40 + 20), false, 0},
      {"no record", Bytes(good.begin(), good.begin() + 11), false, 0},
      {"length beyond the bytes", Bytes(good.begin(), good.end() - 1), false, 0},
  };
  for (const auto &c : cases) {
    Name16List back;
    // A refused read must also empty the list, so a leftover name would show up in the count.
    back.Add("stale");
    EXPECT_EQ(back.FromBytes(c.bytes.data(), static_cast<int32_t>(c.bytes.size())), c.ok) << c.what;
    EXPECT_EQ(back.Count(), c.count) << c.what;
  }
  Name16List back;
  EXPECT_FALSE(back.FromBytes(nullptr, 100));
  EXPECT_FALSE(back.FromBytes(good.data(), -1));

  // An entry whose name record is short gives an empty name, as definition
  // readers do: the count is met.
  RefHolder<bStreamPlus> stream(CreatebStreamPlus(64));
  {
    pStreamWriter w(stream.get(), 2005, 100);
    w.PutInt32(1);
    // The children are declared after their parent, so they are destroyed first and each record
    // ends inside the one around it.
    pStreamWChild entry(w, 2006, 100);
    pStreamWChild name(entry, 1001, 126);
    // 4 bytes where a name has 16.
    name.PutInt32(0x41414141);
  }
  Name16List odd;
  ASSERT_TRUE(odd.FromBytes(stream->Data(), static_cast<int32_t>(stream->Size())));
  ASSERT_EQ(odd.Count(), 1);
  EXPECT_STREQ(odd.At(0)->Text(), "");
}

} // namespace
