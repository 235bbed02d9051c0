/*
 * Checks the name lists by building them from plain strings with ListOf and comparing what comes
 * back, as strings through NamesOf or as exact bytes. Record tests collect nested records in a
 * RecordFile, wrap them with Parent and read them in order through one pStreamReader, so each read
 * also depends on the one before having consumed its record. Blob tests compare packed lists with
 * bytes written out by hand, then offer malformed blobs made with Blob32. The remaining tests
 * cover the editable list and the operations that compare, combine and select names.
 */
#include "base/NameList.h"

#include "base/Blob.h"
#include "base/RefHolder.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Names = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

// Not for a list that may answer null within its count, such as a subset with an index outside its
// source: building a std::string from null is undefined.
Names NamesOf(const NameList &list) {
  Names out;
  for (int32_t i = 0; i < list.Count(); ++i)
    out.emplace_back(list.Name(i));
  return out;
}

// Names pass through c_str(), so one with an embedded zero byte would be cut there. A temporary
// made by ListOf({...}) inside a call lives until the end of that full expression.
std::unique_ptr<MutableNameList> ListOf(const Names &names) {
  std::unique_ptr<MutableNameList> list(CreateMutableNameList());
  for (const std::string &name : names)
    list->Add(name.c_str());
  return list;
}

// Shifting takes the low byte first whatever the host's byte order: 20002 is 0x4E22 and comes out
// as 22 4E 00 00.
void PutLE32(Bytes &out, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A parent record (type 1) holding the given records, as a reader would see
// it on a file.
class RecordFile {
public:
  // Puts a 12-byte header of type, version 100 and body length before the body. The body is not
  // checked, so a test can store a malformed one under a valid header.
  void AddRecord(uint32_t type, const Bytes &body) {
    PutLE32(bytes_, type);
    PutLE32(bytes_, 100);
    PutLE32(bytes_, static_cast<uint32_t>(body.size()));
    bytes_.insert(bytes_.end(), body.begin(), body.end());
  }
  void AddNameList(const NameList &list) {
    RefHolder<bStreamPlus> stream(CreatebStreamPlus(64));
    {
      // The list has to be written inside an open record, so an outer one is made here. The
      // writer's scope ends before the stream's bytes are taken.
      pStreamWriter top(stream.get(), 1, 100);
      list.Write(top);
    }
    // Skips the header of the outer record, which leaves the nested name-list record with its own
    // header.
    const uint8_t *p = stream->Data() + kRecordHeaderSize;
    bytes_.insert(bytes_.end(), p, p + (stream->Size() - kRecordHeaderSize));
  }
  /// The parent record with all records added so far.
  Bytes Parent() const {
    // Built afresh on each call with the current length, so more records can be added afterwards
    // without spoiling an earlier result.
    Bytes out;
    PutLE32(out, 1);
    PutLE32(out, 100);
    PutLE32(out, static_cast<uint32_t>(bytes_.size()));
    out.insert(out.end(), bytes_.begin(), bytes_.end());
    return out;
  }
  /// The bytes of the nested records alone.
  const Bytes &Nested() const { return bytes_; }

private:
  // The nested records back to back, each with its own header but without the parent's.
  Bytes bytes_;
};

// Count and width are stored as given and not compared with the slots, which lets tests make
// records that contradict themselves.
Bytes NameListRecordBody(uint32_t count, uint32_t width, const std::string &slots) {
  Bytes body;
  PutLE32(body, count);
  PutLE32(body, width);
  body.insert(body.end(), slots.begin(), slots.end());
  return body;
}

// ---------------------------------------------------------------- record 20002

TEST(NameListRecordTest, WritesFixedWidthSlots) {
  auto list = ListOf({"AI1", "Temp"});
  RecordFile file;
  file.AddNameList(*list);
  Bytes expected = {0x22, 0x4E, 0, 0, 100, 0, 0, 0, 18, 0, 0, 0}; // 20002, 100, 18
  // The longest name, Temp, has 4 bytes, so the width is 5 and the body takes 4 + 4 + 2 * 5 = 18
  // bytes. The explicit length 10 keeps the zero bytes, at which a plain C string would end.
  Bytes body = NameListRecordBody(2, 5, std::string("AI1\0\0Temp\0", 10));
  expected.insert(expected.end(), body.begin(), body.end());
  EXPECT_EQ(file.Nested(), expected);
}

TEST(NameListRecordTest, EmptyListWritesCountZeroWidthOne) {
  std::unique_ptr<MutableNameList> empty(CreateMutableNameList());
  RecordFile file;
  file.AddNameList(*empty);
  // With no slots the body is 8 bytes: count 0 and width 1, the room for a terminator alone.
  Bytes expected = {0x22, 0x4E, 0, 0, 100, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(file.Nested(), expected);

  Bytes parent = file.Parent();
  pStreamReader reader(parent.data(), static_cast<int32_t>(parent.size()));
  std::unique_ptr<NameList> back(CreateNameListFromReader(&reader));
  EXPECT_EQ(back->Count(), 0);
  RecordFile again;
  again.AddNameList(*back);
  EXPECT_EQ(again.Nested(), expected);
}

TEST(NameListRecordTest, RoundTripsAndRewritesTheSameBytes) {
  // Covers an empty name, a byte above 0x7F and names of different lengths. "Set point 1" has 11
  // bytes, so every slot is 12 wide and the others are padded.
  auto list = ListOf({"", "a", "caf\xe9", "Set point 1", "x"});
  RecordFile file;
  file.AddNameList(*list);
  file.AddRecord(7, {1, 2, 3});
  file.AddNameList(*list);
  Bytes parent = file.Parent();
  pStreamReader reader(parent.data(), static_cast<int32_t>(parent.size()));

  std::unique_ptr<NameList> first(CreateNameListFromReader(&reader));
  EXPECT_EQ(NamesOf(*first), NamesOf(*list));
  // Another type is consumed and gives an empty list; the next record still reads.
  std::unique_ptr<NameList> other(CreateNameListFromReader(&reader));
  EXPECT_EQ(other->Count(), 0);
  std::unique_ptr<MutableNameList> second(CreateMutableNameListFromReader(&reader));
  EXPECT_EQ(NamesOf(*second), NamesOf(*list));
  // Nothing is left after three reads, so the record of type 7 was consumed as a whole too.
  EXPECT_EQ(reader.Remaining(), 0);

  RecordFile rewritten;
  rewritten.AddNameList(*first);
  RecordFile original;
  original.AddNameList(*list);
  EXPECT_EQ(rewritten.Nested(), original.Nested());
}

TEST(NameListRecordTest, RejectsCraftedCountsAndWidths) {
  // Apart from the last case, these bodies are too short for their header fields or for the slots
  // they announce. The product must be formed in more than 32 bits: 0x10000 * 0x10000 would wrap
  // to 0, and 0x40000001 * 4 to 4, exactly the slot bytes present. Five slots of width 0 would fit
  // in no bytes at all, but such a slot has no room for its terminator.
  const struct {
    const char *what;
    Bytes body;
  } cases[] = {
      {"body of 7 bytes", {2, 0, 0, 0, 1, 0, 0}},
      {"count beyond the body", NameListRecordBody(3, 2, std::string("a\0b\0", 4))},
      {"count above int32", NameListRecordBody(0x80000000u, 1, "")},
      {"count and width whose 32-bit product wraps to 0", NameListRecordBody(0x10000, 0x10000, "")},
      {"count times width wrapping to 4 in 32 bits", NameListRecordBody(0x40000001, 4, std::string("abc\0", 4))},
      {"huge width", NameListRecordBody(1, 0xFFFFFFFFu, "abc")},
      {"zero width", NameListRecordBody(5, 0, "")},
  };
  for (const auto &c : cases) {
    RecordFile file;
    file.AddRecord(NameList::kRecordType, c.body);
    // A valid record follows the bad one. Reading it back shows that the rejected record was
    // skipped by its length and left the reader at the right place.
    file.AddNameList(*ListOf({"after"}));
    Bytes parent = file.Parent();
    pStreamReader reader(parent.data(), static_cast<int32_t>(parent.size()));
    std::unique_ptr<NameList> list(CreateNameListFromReader(&reader));
    EXPECT_EQ(list->Count(), 0) << c.what;
    std::unique_ptr<NameList> next(CreateNameListFromReader(&reader));
    EXPECT_EQ(NamesOf(*next), Names{"after"}) << c.what;
  }
}

TEST(NameListRecordTest, SlotsWithoutTerminatorAreCutToTheirWidth) {
  RecordFile file;
  // The slots are "abc" and "def" with no zero byte. The last byte of each reads as 0, so two
  // characters remain of each.
  file.AddRecord(NameList::kRecordType, NameListRecordBody(2, 3, "abcdef"));
  Bytes parent = file.Parent();
  pStreamReader reader(parent.data(), static_cast<int32_t>(parent.size()));
  std::unique_ptr<NameList> list(CreateNameListFromReader(&reader));
  EXPECT_EQ(NamesOf(*list), (Names{"ab", "de"}));
  // Its index is clamped to the list.
  EXPECT_STREQ(list->Name(-3), "ab");
  EXPECT_STREQ(list->Name(9), "de");
}

TEST(NameListRecordTest, NullOrEmptyReaderGivesEmptyList) {
  std::unique_ptr<NameList> fromNull(CreateNameListFromReader(nullptr));
  EXPECT_EQ(fromNull->Count(), 0);
  // An empty list has no name to clamp the index to, so even index 0 gives null.
  EXPECT_EQ(fromNull->Name(0), nullptr);
  pStreamReader empty;
  std::unique_ptr<MutableNameList> fromEmpty(CreateMutableNameListFromReader(&empty));
  EXPECT_EQ(fromEmpty->Count(), 0);
}

// ---------------------------------------------------------------- packed blobs

Bytes PackedBytes(const NameList &list) {
  // The buffer has exactly the size NameListBlobSize reports, and the packer must return the same
  // number, so the two calculations cannot drift apart unnoticed.
  Bytes out(static_cast<size_t>(NameListBlobSize(&list)));
  EXPECT_EQ(PackNameList(out.data(), &list), static_cast<int64_t>(out.size()));
  return out;
}

TEST(NameListBlobTest, PacksCountOffsetsAndNames) {
  auto list = ListOf({"a", "bc"});
  // 4 for the count, 4 * 2 for the offsets, then 2 bytes for "a" and 3 for "bc" with their
  // terminators. The names therefore start at 12, and the second at 12 + 2 = 14.
  EXPECT_EQ(NameListBlobSize(list.get()), 17);
  const Bytes expected = {2, 0, 0, 0, 12, 0, 0, 0, 14, 0, 0, 0, 'a', 0, 'b', 'c', 0};
  EXPECT_EQ(PackedBytes(*list), expected);
  Bytes wire(17);
  EXPECT_EQ(PackNameListWire(list.get(), wire.data()), 17);
  EXPECT_EQ(wire, expected);

  std::unique_ptr<NameList> packed(CreateNameListBlob(list.get()));
  EXPECT_EQ(NamesOf(*packed), (Names{"a", "bc"}));
  EXPECT_EQ(packed->Name(2), nullptr);
  // A null list packs like an empty one, as a count alone.
  EXPECT_EQ(NameListBlobSize(nullptr), 4);
}

// Negative words keep their bit pattern: -8 is stored as 0xFFFFFFF8, which lets a test give a
// negative count or offset.
Bytes Blob32(std::initializer_list<int32_t> words, const std::string &tail) {
  Bytes out;
  for (int32_t w : words)
    PutLE32(out, static_cast<uint32_t>(w));
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

TEST(NameListBlobTest, AcceptsOnlyBlobsWhoseNamesLieInside) {
  // Count 2 needs at least 4 + 5 * 2 = 14 bytes, and the "shorter" case has 13. With count 1 the
  // offset table ends at 8, so offset 4 points into it. In the last case the name at 14 runs to
  // the end of the 17 bytes without a zero. Bytes after the last terminator do no harm, as the
  // padding case shows.
  const struct {
    const char *what;
    Bytes bytes;
    bool accepted;
  } cases[] = {
      {"packed", Blob32({2, 12, 14}, std::string("a\0bc\0", 5)), true},
      {"empty list", Blob32({0}, ""), true},
      {"padding after the names", Blob32({1, 8}, std::string("ab\0\xff\xff", 5)), true},
      {"3 bytes", Bytes{0, 0, 0}, false},
      {"negative count", Blob32({-1}, "abcdefgh"), false},
      {"shorter than 4 + 5 * count", Blob32({2, 12, 13}, "a"), false},
      {"huge count", Blob32({0x7FFFFFFF}, "abcd"), false},
      {"offset into the offset table", Blob32({1, 4}, std::string("ab\0", 3)), false},
      {"offset beyond the blob", Blob32({1, 1000}, std::string("ab\0", 3)), false},
      {"negative offset", Blob32({1, -8}, std::string("ab\0", 3)), false},
      {"last name not terminated", Blob32({2, 12, 14}, std::string("a\0bc", 4) + "d"), false},
  };
  for (const auto &c : cases) {
    BlobWrapper blob(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
    EXPECT_EQ(IsNameListBlob(&blob), c.accepted) << c.what;
    std::unique_ptr<NameList> view(CreateNameListBlobView(&blob));
    // CreateNameListBlobFrom takes ownership even of a blob it rejects, so it gets a copy and
    // never the wrapper on the stack, which the view borrows.
    std::unique_ptr<NameList> owned(CreateNameListBlobFrom(CreateBlobCopy(&blob)));
    if (!c.accepted) {
      EXPECT_EQ(view->Count(), 0) << c.what;
      EXPECT_EQ(owned->Count(), 0) << c.what;
      continue;
    }
    for (int32_t i = 0; i < view->Count(); ++i) {
      EXPECT_STREQ(view->Name(i), owned->Name(i)) << c.what;
      // Two null names would pass EXPECT_STREQ, so null is ruled out separately.
      EXPECT_NE(view->Name(i), nullptr) << c.what;
    }
  }
  EXPECT_FALSE(IsNameListBlob(nullptr));
  std::unique_ptr<NameList> fromNull(CreateNameListBlobFrom(nullptr));
  EXPECT_EQ(fromNull->Count(), 0);
}

TEST(NameListBlobTest, OwnedBlobOutlivesItsSource) {
  std::unique_ptr<NameList> packed;
  {
    // This list is gone when the names are read below, so the packed list must hold its own bytes.
    auto list = ListOf({"Pump", "Fan"});
    packed.reset(CreateNameListBlob(list.get()));
  }
  EXPECT_EQ(NamesOf(*packed), (Names{"Pump", "Fan"}));
}

// ---------------------------------------------------------------- lists

TEST(MutableNameListTest, AddsRemovesAndCopies) {
  auto list = ListOf({"a", "b", "c"});
  // Kept across the hundred additions below: growing the list must not move the text of a name it
  // already holds.
  const char *first = list->Name(0);
  for (int i = 0; i < 100; ++i)
    list->Add("more");
  EXPECT_STREQ(first, "a"); // names already handed out stay valid as the list grows
  // Each removal moves the later names down by one, so index 3 meets the next "more" every time
  // until three names are left.
  for (int i = 0; i < 100; ++i)
    list->Remove(3);
  // With three names left, -1 and 3 both lie just outside the list and change nothing.
  list->Remove(-1);
  list->Remove(3);
  EXPECT_EQ(NamesOf(*list), (Names{"a", "b", "c"}));
  list->Remove(1);
  EXPECT_EQ(NamesOf(*list), (Names{"a", "c"}));
  list->Add(nullptr);
  EXPECT_EQ(NamesOf(*list), (Names{"a", "c", ""}));
  EXPECT_EQ(list->Name(3), nullptr);

  std::unique_ptr<MutableNameList> copy(CreateMutableNameListFrom(list.get()));
  // Changing the source after the copy was made shows that the two lists share no entries.
  list->Remove(0);
  EXPECT_EQ(NamesOf(*copy), (Names{"a", "c", ""}));
  copy->AddList(ListOf({"x", "y"}).get());
  EXPECT_EQ(NamesOf(*copy), (Names{"a", "c", "", "x", "y"}));
}

TEST(MutableNameListTest, AddingAListToItselfDoublesItOnce) {
  auto list = ListOf({"a", "b"});
  // The source grows while it is being appended to. Just the two names present at the start may be
  // copied; a loop that looked at the count again each time would never reach its end.
  list->AddList(list.get());
  EXPECT_EQ(NamesOf(*list), (Names{"a", "b", "a", "b"}));
}

TEST(NameListTest, FindIsCaseSensitive) {
  auto list = ListOf({"Temp", "AI1", "Temp"});
  // "Temp" is at 0 and at 2, and the lower index is returned.
  EXPECT_EQ(list->Find("Temp"), 0);
  EXPECT_EQ(list->Find("temp"), -1);
  EXPECT_EQ(list->Find("AI1"), 1);
  EXPECT_EQ(list->Find(nullptr), -1);
  EXPECT_STREQ(list->Token(1), "AI1");
}

TEST(NameListTest, JoinPutsASpaceBeforeEachPart) {
  auto list = ListOf({"a", "b"});
  EXPECT_STREQ(list->Join().get(), " a b");
  EXPECT_STREQ(list->Join("p").get(), " p a b");
  // The space belongs to the part that follows it, so without parts there is no stray space.
  EXPECT_STREQ(ListOf({})->Join().get(), "");
}

TEST(NameListTest, UnionIsSortedByByteValue) {
  // Both source lists are temporaries that end with this statement, while the union is read in the
  // next one; it must not point into them.
  std::unique_ptr<NameList> u(CreateNameListUnion(ListOf({"b", "a"}).get(), ListOf({"a", "c"}).get()));
  EXPECT_EQ(NamesOf(*u), (Names{"a", "b", "c"}));
  // Bytes compare as unsigned: 0xE9 comes after 'z' (0x7A), where a signed char would put it
  // first. 'B' (0x42) comes before 'a' (0x61), and "ab", present in both lists, appears once.
  std::unique_ptr<NameList> bytes(
      CreateNameListUnion(ListOf({"\xe9", "ab", "B"}).get(), ListOf({"a", "ab", "z"}).get()));
  EXPECT_EQ(NamesOf(*bytes), (Names{"B", "a", "ab", "z", "\xe9"}));
  std::unique_ptr<NameList> none(CreateNameListUnion(nullptr, nullptr));
  EXPECT_EQ(none->Count(), 0);
}

TEST(NameListTest, ComparesListsAndSets) {
  auto ab = ListOf({"a", "b"});
  EXPECT_TRUE(EqualNameLists(ab.get(), ListOf({"a", "b"}).get()));
  EXPECT_FALSE(EqualNameLists(ab.get(), ListOf({"b", "a"}).get()));
  EXPECT_FALSE(EqualNameLists(ab.get(), ListOf({"a", "B"}).get()));
  EXPECT_FALSE(EqualNameLists(ab.get(), ListOf({"a"}).get()));
  EXPECT_TRUE(SameNameSet(ab.get(), ListOf({"b", "a", "b"}).get()));
  EXPECT_FALSE(SameNameSet(ab.get(), ListOf({"a", "c"}).get()));
  // Null counts as an empty list here.
  EXPECT_TRUE(EqualNameLists(nullptr, ListOf({}).get()));
}

TEST(NameListTest, IndexesAndMissingNames) {
  auto list = ListOf({"a", "b", "c"});
  auto names = ListOf({"c", "x", "a", "y"});
  // The 99 is there to show that results are appended and the vector is not cleared first.
  std::vector<int32_t> found{99};
  IndexesOfNames(found, list.get(), names.get());
  // "c" is found at 2 and "a" at 0. The unknown "x" and "y" leave no placeholder, so positions in
  // the result do not line up with positions in names.
  EXPECT_EQ(found, (std::vector<int32_t>{99, 2, 0}));
  std::vector<int32_t> missing;
  MissingNameIndexes(missing, list.get(), names.get());
  // These are positions in names, not in list: "x" is at 1 and "y" at 3.
  EXPECT_EQ(missing, (std::vector<int32_t>{1, 3}));
}

TEST(NameListTest, SubsetKeepsAPackedCopy) {
  std::unique_ptr<NameList> subset;
  {
    auto list = ListOf({"a", "b", "c"});
    // A repeated index repeats its name, while 7 and -1 keep their places as null names, so the
    // count stays 5.
    subset.reset(CreateNameListSubset(list.get(), {2, 0, 2, 7, -1}));
  }
  EXPECT_EQ(subset->Count(), 5);
  EXPECT_STREQ(subset->Name(0), "c");
  EXPECT_STREQ(subset->Name(1), "a");
  EXPECT_STREQ(subset->Name(2), "c");
  EXPECT_EQ(subset->Name(3), nullptr); // an index outside the source
  EXPECT_EQ(subset->Name(4), nullptr);
  EXPECT_EQ(subset->Name(5), nullptr);
}

TEST(NameListTest, FromCsvTrimsItsFields) {
  std::unique_ptr<NameList> list(CreateNameListFromCsv(" AI1 , \"Set, point\" ,,x "));
  // The comma inside the quotes does not split the field, and the empty field between two commas
  // is kept as an empty name.
  EXPECT_EQ(NamesOf(*list), (Names{"AI1", "Set, point", "", "x"}));
  // Unlike the other lists, this one answers "" and not null past its end.
  EXPECT_STREQ(list->Name(4), "");
  // A line whose fields are all blank gives no names at all, not two empty ones.
  std::unique_ptr<NameList> blank(CreateNameListFromCsv(" , "));
  EXPECT_EQ(blank->Count(), 0);
}

TEST(NameListTest, EveryKindWritesTheSameRecord) {
  auto source = ListOf({"Zone1", "Zone22", "z"});
  RecordFile expected;
  expected.AddNameList(*source);
  std::unique_ptr<NameList> packed(CreateNameListBlob(source.get()));
  std::unique_ptr<NameList> subset(CreateNameListSubset(source.get(), {0, 1, 2}));
  std::unique_ptr<NameList> csv(CreateNameListFromCsv("Zone1,Zone22,z"));
  std::unique_ptr<NameList> u(CreateNameListUnion(source.get(), ListOf({"Zone1"}).get()));
  for (const NameList *list : {packed.get(), subset.get(), csv.get()}) {
    RecordFile file;
    file.AddNameList(*list);
    EXPECT_EQ(file.Nested(), expected.Nested());
  }
  // The union is sorted and drops the repeated "Zone1", so it is compared as a set and left out of
  // the byte comparison above.
  EXPECT_TRUE(SameNameSet(u.get(), source.get()));
}

} // namespace
