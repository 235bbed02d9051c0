/*
 * Writes lists into a stream under an outer record, reads them back and compares both values and
 * bytes. The damaged and duplicate cases cannot be made through Set, so those tests write the
 * nested records by hand. Written, ReadBackAux and Text carry the round trip for all of them.
 */
#include "project/AuxInfo.h"

#include "base/RefHolder.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The inner block ends the outer record before the bytes are copied out. Record 3001 is only a
// wrapper here, since AuxInfo writes itself as a nested record.
Bytes Written(const AuxInfo &info) {
  RefHolder<bStreamPlus> s(CreatebStreamPlus(256));
  {
    pStreamWriter top(s.get(), 3001, 112);
    info.Write(top);
  }
  return {s->Data(), s->Data() + s->Size()};
}

// The reader is gone when this returns, so the list has to own copies of what it read.
std::unique_ptr<AuxInfoImpl> ReadBackAux(const Bytes &bytes) {
  pStreamReader top(bytes.data(), static_cast<int32_t>(bytes.size()));
  return std::unique_ptr<AuxInfoImpl>(ReadAuxInfo(top));
}

// Tells absent from empty by the pointer: an empty value gives "" and only a null pointer gives
// "<absent>".
std::string Text(const AuxInfo &info, const char *name) {
  AuxValue v;
  info.Get(v, name);
  return v.data ? std::string(reinterpret_cast<const char *>(v.data), static_cast<size_t>(v.size)) : "<absent>";
}

const uint8_t *U(const char *text) { return reinterpret_cast<const uint8_t *>(text); }

} // namespace

TEST(AuxInfo, SetReplacesAndMovesLastAndRoundTrips) {
  std::unique_ptr<AuxInfoImpl> info(CreateAuxInfo());
  info->Set("Notes", U("abc"), 3);
  info->Set("notes", U("xy"), 2); // names are case-sensitive
  info->Set("Other", U("1"), 1);
  // Replacing "Notes" moves it to the end, so the order is now notes, Other, Notes and the count
  // stays at 3.
  info->Set("Notes", U("new"), 3);
  EXPECT_EQ(info->Count(), 3);
  EXPECT_EQ(Text(*info, "Notes"), "new");
  EXPECT_EQ(Text(*info, "notes"), "xy");

  const Bytes bytes = Written(*info);
  // Record 4001 v101 with count 3; the last entry record holds "Notes".
  const size_t body = 12;
  uint32_t type, version;
  std::memcpy(&type, bytes.data() + body, 4);
  std::memcpy(&version, bytes.data() + body + 4, 4);
  EXPECT_EQ(type, 4001u);
  EXPECT_EQ(version, 101u);
  // Counts back from the end by one whole entry record: 12 bytes of header, 252 of name, 4 of size
  // and the 3 bytes of "new", 271 in all. The name starts right after that header.
  const size_t lastEntry = bytes.size() - (12 + 252 + 4 + 3);
  EXPECT_STREQ(reinterpret_cast<const char *>(bytes.data() + lastEntry + 12), "Notes");

  auto back = ReadBackAux(bytes);
  EXPECT_EQ(back->Count(), 3);
  EXPECT_EQ(Text(*back, "Notes"), "new");
  // Equal bytes on a second write show that the order of the entries survived as well as their
  // values.
  EXPECT_EQ(Written(*back), bytes);
}

TEST(AuxInfo, EmptyAndAbsentValues) {
  std::unique_ptr<AuxInfoImpl> info(CreateAuxInfo());
  info->Set("Empty", nullptr, 0);
  AuxValue empty, absent;
  info->Get(empty, "Empty");
  info->Get(absent, "Absent");
  EXPECT_NE(empty.data, nullptr);
  EXPECT_EQ(empty.size, 0);
  EXPECT_EQ(absent.data, nullptr);
  EXPECT_EQ(absent.size, 0);
  // The pointers differ, one null and one not, yet both sizes are 0 and that makes the values
  // equal.
  EXPECT_TRUE(empty == absent);
  const uint8_t a[] = {1, 2}, b[] = {1, 3};
  EXPECT_FALSE((AuxValue{a, 2} == AuxValue{b, 2}));
  // Only the first byte is compared at size 1, so the differing second bytes do not count.
  EXPECT_TRUE((AuxValue{a, 1} == AuxValue{b, 1}));
  // A long name is cut to 251 characters on both sides of the comparison.
  const std::string longName(300, 'n');
  info->Set(longName.c_str(), U("v"), 1);
  EXPECT_EQ(Text(*info, std::string(251, 'n').c_str()), "v");
}

TEST(AuxInfo, DamagedEntriesReadSafely) {
  // Entry sizes that are negative or run past the record keep no data; a
  // name without terminator ends inside its field.
  for (int32_t stated : {-5, 1000, 0x7FFFFFFF}) {
    RefHolder<bStreamPlus> s(CreatebStreamPlus(256));
    {
      pStreamWriter top(s.get(), 3001, 112);
      pStreamWChild list(top, 4001, 101);
      // States two entries while one follows, so reading has to stop at the end of the record with
      // a count of 1.
      list.PutInt32(2);
      pStreamWChild entry(list, 4002, 101);
      const std::string name(252, 'k');
      entry.Write(name.data(), 252);
      // Four bytes follow, so each of the stated sizes is either negative or too large. The
      // largest int32 would also expose a check that overflows by adding to the size.
      entry.PutInt32(stated);
      entry.Write("abcd", 4);
    }
    const Bytes bytes(s->Data(), s->Data() + s->Size());
    auto back = ReadBackAux(bytes);
    ASSERT_EQ(back->Count(), 1) << stated;
    AuxValue v;
    // All 252 bytes of the name were 'k'. The last is overwritten with the terminator on reading,
    // which leaves 251.
    back->Get(v, std::string(251, 'k').c_str());
    EXPECT_NE(v.data, nullptr);
    EXPECT_EQ(v.size, 0);
  }
}

TEST(AuxInfo, SetLeavesOneEntryOfANameStoredTwice) {
  RefHolder<bStreamPlus> s(CreatebStreamPlus(256));
  {
    pStreamWriter top(s.get(), 3001, 112);
    pStreamWChild list(top, 4001, 101);
    list.PutInt32(3);
    for (const char *value : {"old", "older", "x"}) {
      pStreamWChild entry(list, 4002, 101);
      std::string name(252, '\0');
      // Both names have five letters, so the replacement keeps the field at 252 bytes with zeros
      // behind the name.
      name.replace(0, 5, value[0] == 'x' ? "Other" : "Notes");
      entry.Write(name.data(), 252);
      entry.PutInt32(static_cast<int32_t>(std::strlen(value)));
      entry.Write(value, static_cast<int32_t>(std::strlen(value)));
    }
  }
  auto info = ReadBackAux(Bytes(s->Data(), s->Data() + s->Size()));
  ASSERT_EQ(info->Count(), 3);
  EXPECT_EQ(Text(*info, "Notes"), "old");
  info->Set("Notes", U("new"), 3);
  // Both old "Notes" entries go and one is added, 3 - 2 + 1 = 2. Had one stayed, Get would still
  // answer with it.
  EXPECT_EQ(info->Count(), 2);
  EXPECT_EQ(Text(*info, "Notes"), "new");
  auto back = ReadBackAux(Written(*info));
  EXPECT_EQ(back->Count(), 2);
  EXPECT_EQ(Text(*back, "Notes"), "new");
  EXPECT_EQ(Text(*back, "Other"), "x");
}
