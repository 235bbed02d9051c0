/*
 * Checks vlString at the level of record bytes and of its text operations. ParentWith builds a
 * parent record by hand around a chosen body, followed by a sound second record, so that a test
 * can see both what a malformed body yields and whether the reader ends up at the right place
 * afterwards. The same bytes are read plain and through a watched reader, since damage must be
 * reported without changing the text that is read. The remaining tests cover the written bytes,
 * comparison, copying and assignment.
 */
#include "base/vlString.h"

#include "base/RefHolder.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using RecordByteList = std::vector<uint8_t>;

// Least significant byte first, whatever the host's byte order: 100 becomes 100, 0, 0, 0.
void PutLE32(RecordByteList &out, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A parent record holding one record 100 with the given body, then a record
// 100 holding "next".
RecordByteList ParentWith(const RecordByteList &body) {
  RecordByteList nested;
  PutLE32(nested, vlString::kRecordType);
  PutLE32(nested, vlString::kRecordVersion);
  // The length counts the body alone, without the 12 bytes of type, version and length before it.
  PutLE32(nested, static_cast<uint32_t>(body.size()));
  nested.insert(nested.end(), body.begin(), body.end());
  // Body length 9 is the 4-byte size plus the 5 bytes of "next" and its terminator.
  const RecordByteList next = {100, 0, 0, 0, 100, 0, 0, 0, 9, 0, 0, 0, 5, 0, 0, 0, 'n', 'e', 'x', 't', 0};
  nested.insert(nested.end(), next.begin(), next.end());
  RecordByteList parent;
  PutLE32(parent, 1);
  PutLE32(parent, 100);
  PutLE32(parent, static_cast<uint32_t>(nested.size()));
  parent.insert(parent.end(), nested.begin(), nested.end());
  return parent;
}

TEST(vlStringTest, WritesRecord100) {
  vlString text("AI1");
  RefHolder<bStreamPlus> stream(CreatebStreamPlus(64));
  {
    // The scope ends the writer's life before the stream's bytes are looked at.
    pStreamWriter top(stream.get(), 1, 100);
    text.Write(top);
  }
  const RecordByteList expected = {100, 0, 0, 0, 100, 0, 0, 0, 8, 0, 0, 0, 4, 0, 0, 0, 'A', 'I', '1', 0};
  // Skips the header of the top record, so that only the nested record is compared.
  const uint8_t *nested = stream->Data() + kRecordHeaderSize;
  EXPECT_EQ(RecordByteList(nested, nested + (stream->Size() - kRecordHeaderSize)), expected);
  EXPECT_EQ(text.Size(), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(text.Data())), "AI1");
}

TEST(vlStringTest, ReadsWellFormedAndMalformedRecords) {
  // Each body starts with the text's size field, except "no size", whose body is empty. The damage
  // column separates sizes that cannot hold from oddities that are accepted silently, such as size
  // 0 or a missing terminator.
  const struct {
    const char *what;
    RecordByteList body;
    std::string expected;
    RecordDamage damage; // what a watched reader reports
  } cases[] = {
      {"well formed", {4, 0, 0, 0, 'A', 'I', '1', 0}, "AI1", RecordDamage::None},
      {"size 1", {1, 0, 0, 0, 0}, "", RecordDamage::None},
      {"no size", {}, "", RecordDamage::ShortField},
      {"size 0", {0, 0, 0, 0}, "", RecordDamage::None},
      {"negative size", {0xFF, 0xFF, 0xFF, 0xFF, 'a', 0}, "", RecordDamage::BadCount},
      {"size beyond the body", {9, 0, 0, 0, 'a', 'b', 0}, "", RecordDamage::ShortField},
      {"no terminator", {3, 0, 0, 0, 'a', 'b', 'c', 'd', 0}, "abc", RecordDamage::None},
      {"zero byte inside", {5, 0, 0, 0, 'a', 0, 'c', 'd', 0}, "a", RecordDamage::None},
  };
  for (const auto &c : cases) {
    RecordByteList parent = ParentWith(c.body);
    pStreamReader reader(parent.data(), static_cast<int32_t>(parent.size()));
    vlString text(reader);
    EXPECT_EQ(std::string(text.Text()), c.expected) << c.what;
    // Size counts the terminator even when the record was malformed, so an empty text has size 1.
    EXPECT_EQ(text.Size(), static_cast<int32_t>(c.expected.size()) + 1) << c.what;
    // The whole nested record was consumed.
    vlString next(reader);
    EXPECT_STREQ(next.CStr(), "next") << c.what;

    // Watched, the reader reads the same and reports a size that cannot
    // hold, at the size's byte (past the parent's and the text's headers).
    RecordWatch watch;
    // A second reader starts again at the parent's first byte, since the first one has already
    // moved past both nested records.
    pStreamReader watched(parent.data(), static_cast<int32_t>(parent.size()));
    watched.Watch(&watch);
    EXPECT_EQ(vlString::ReadText(watched), c.expected) << c.what;
    EXPECT_EQ(watch.Damage(), c.damage) << c.what << ": " << watch.Text();
    if (c.damage != RecordDamage::None) {
      EXPECT_EQ(watch.Type(), vlString::kRecordType) << c.what;
      EXPECT_EQ(watch.Offset(), 2 * kRecordHeaderSize) << c.what;
    }
  }
}

TEST(vlStringTest, AWatchedReaderReportsARecordOfAnotherType) {
  RecordByteList parent = ParentWith({4, 0, 0, 0, 'A', 'I', '1', 0});
  // Changes the low byte of the nested type from 100 to 101; the rest of the record stays well
  // formed, so only the type can be reported.
  parent[kRecordHeaderSize] = 101; // the text's record type
  for (const bool allKnown : {true, false}) {
    RecordWatch watch;
    watch.allTypesKnown = allKnown;
    pStreamReader reader(parent.data(), static_cast<int32_t>(parent.size()));
    reader.Watch(&watch);
    vlString text(reader);
    EXPECT_STREQ(text.CStr(), "AI1") << "read as before";
    // Bytes of a newer program may hold records this one does not know.
    EXPECT_EQ(watch.Damaged(), allKnown);
    if (allKnown)
      EXPECT_EQ(watch.Text(), "record 101 at byte 12 is of an unknown type");
  }
}

TEST(vlStringTest, ComparesIgnoringAsciiCase) {
  vlString temp("Temp");
  EXPECT_TRUE(temp.Equals("TEMP"));
  EXPECT_TRUE(temp.Equals(vlString("tEmP")));
  EXPECT_FALSE(temp.Equals("Temp1"));
  EXPECT_FALSE(temp.Equals("Tem"));
  EXPECT_FALSE(vlString("caf\xe9").Equals("CAF\xc9")); // only ASCII letters fold
  EXPECT_TRUE(vlString().Equals(nullptr));
}

TEST(vlStringTest, CopiesAssignsAndAssignsFromItself) {
  vlString a("first");
  vlString b(a);
  a.Assign("second");
  EXPECT_STREQ(b.Text(), "first");
  b = a;
  EXPECT_STREQ(b.Text(), "second");
  // Assigning a vlString to itself must not free the text it is about to copy.
  b = b;
  b.Assign(b.Text());
  EXPECT_STREQ(b.Text(), "second");
  b.Assign(b.Text() + 3); // a part of its own text
  // "second" from index 3 is "ond": three characters, hence size 4 with the terminator.
  EXPECT_STREQ(b.Text(), "ond");
  EXPECT_EQ(b.Size(), 4);
  b.Assign(nullptr);
  EXPECT_STREQ(b.Text(), "");
  EXPECT_EQ(b.Size(), 1);

  std::unique_ptr<vlString> made(CreatevlString("made"));
  // Through the base class the same bytes are visible: four letters, then the terminator at index
  // 4.
  Blob *blob = made.get();
  EXPECT_EQ(blob->Size(), 5);
  EXPECT_EQ(blob->Data()[4], 0);
}

} // namespace
