// The device pages' stored values as bytes: the notes text with and without
// its terminator, the cut at 8191 characters, and the history selection
// record, written by hand as well as by the writer, including records that
// lie about their lengths and counts.
#include "nodepagescore/DevicePageRecords.h"

#include "base/NameList.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace devicepagerecords_test {

using Bytes = std::vector<uint8_t>;
using Names = std::vector<std::string>;

void Put32(Bytes &b, uint32_t v) {
  for (int s = 0; s < 32; s += 8)
    b.push_back(static_cast<uint8_t>(v >> s));
}

/// A record header and its body.
Bytes Record(uint32_t type, uint32_t version, const Bytes &body, int64_t length = -1) {
  Bytes b;
  Put32(b, type);
  Put32(b, version);
  Put32(b, static_cast<uint32_t>(length < 0 ? static_cast<int64_t>(body.size()) : length));
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

/// A name-list record: count, width, then count slots of width bytes.
Bytes NameRecord(int32_t count, uint32_t width, const Names &names) {
  Bytes body;
  Put32(body, static_cast<uint32_t>(count));
  Put32(body, width);
  for (const std::string &name : names) {
    Bytes slot(width, 0);
    std::copy(name.begin(), name.end(), slot.begin());
    body.insert(body.end(), slot.begin(), slot.end());
  }
  return Record(NameList::kRecordType, NameList::kRecordVersion, body);
}

Names Read(const Bytes &b) { return ReadHistSelection(b.data(), static_cast<int32_t>(b.size())); }

TEST(DeviceNotesValue, TheTextIsReadUpToItsTerminatorOrItsStoredLength) {
  const std::string unterminated = "Pump runs at night";
  struct Case {
    const char *what;
    Bytes bytes;
    std::string expected;
  };
  const Case cases[] = {
      {"terminated", Bytes{'O', 'n', 0}, "On"},
      {"unterminated", Bytes(unterminated.begin(), unterminated.end()), unterminated},
      {"bytes after the terminator", Bytes{'A', 0, 'B', 'C'}, "A"},
      {"empty", Bytes{}, ""},
      {"only the terminator", Bytes{0}, ""},
  };
  for (const Case &c : cases) {
    // A copy of exactly the bytes, so the sanitizer sees a read past them.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[c.bytes.size() + 1]);
    std::copy(c.bytes.begin(), c.bytes.end(), exact.get());
    EXPECT_EQ(ReadDeviceNotes(c.bytes.empty() ? nullptr : exact.get(), static_cast<int32_t>(c.bytes.size())),
              c.expected)
        << c.what;
  }
  EXPECT_EQ(ReadDeviceNotes(reinterpret_cast<const uint8_t *>("abc"), -5), "");
}

TEST(DeviceNotesValue, AStoredTextEndsWithItsTerminatorAndHoldsAtMost8191Characters) {
  EXPECT_EQ(DeviceNotesValue("Valve"), (Bytes{'V', 'a', 'l', 'v', 'e', 0}));
  EXPECT_EQ(DeviceNotesValue(""), Bytes{0});
  for (size_t size : {8190u, 8191u, 8192u, 9000u}) {
    const Bytes value = DeviceNotesValue(std::string(size, 'x'));
    ASSERT_EQ(value.size(), std::min<size_t>(size, 8191) + 1) << size;
    EXPECT_EQ(value.back(), 0) << size;
    EXPECT_EQ(ReadDeviceNotes(value.data(), static_cast<int32_t>(value.size())).size(), value.size() - 1);
  }
}

TEST(DeviceNotesValue, ALongNoteIsCutBeforeTheCharacterThatDoesNotFitWhole) {
  // "Grüße " behind two bytes: the 8191st byte falls inside a "ß".
  std::string note = "xx";
  while (note.size() < 9000)
    note += "Gr\xC3\xBC\xC3\x9F" "e ";
  const Bytes value = DeviceNotesValue(note);
  const std::string kept = ReadDeviceNotes(value.data(), static_cast<int32_t>(value.size()));
  EXPECT_EQ(kept, note.substr(0, 8190));
  EXPECT_EQ(value.size(), kept.size() + 1);
  // Bytes that are not UTF-8 (Windows-1252) are cut where they reach the end.
  const std::string latin = std::string(8190, 'a') + "\xFC\xDF";
  EXPECT_EQ(DeviceNotesValue(latin).size(), 8192u);
}

TEST(HistSelectionValue, TheWrittenRecordHoldsTheNameListAndReadsBack) {
  std::unique_ptr<MutableNameList> names(CreateMutableNameList());
  for (const char *name : {"Supply Temp", "Fan", "Damper Pos"})
    names->Add(name);
  const Bytes value = HistSelectionValue(*names);
  // The outer record as laid out: type 2007, version 101, the body length;
  // then the name list: three slots as wide as the longest name and its zero.
  const Bytes expected = Record(2007, 101, NameRecord(3, 12, {"Supply Temp", "Fan", "Damper Pos"}));
  EXPECT_EQ(value, expected);
  EXPECT_EQ(Read(value), (Names{"Supply Temp", "Fan", "Damper Pos"}));

  std::unique_ptr<MutableNameList> none(CreateMutableNameList());
  EXPECT_EQ(Read(HistSelectionValue(*none)), Names{});
}

TEST(HistSelectionValue, AMalformedRecordGivesAnEmptySelection) {
  const Bytes good = Record(2007, 101, NameRecord(2, 4, {"Fan", "AHU"}));
  ASSERT_EQ(Read(good), (Names{"Fan", "AHU"}));
  struct Case {
    const char *what;
    Bytes bytes;
  };
  const Case cases[] = {
      {"nothing", Bytes{}},
      {"a header cut short", Bytes(good.begin(), good.begin() + 8)},
      {"the body cut short", Bytes(good.begin(), good.end() - 3)},
      {"another record type", Record(2008, 101, NameRecord(2, 4, {"Fan", "AHU"}))},
      {"a length past the bytes", Record(2007, 101, NameRecord(2, 4, {"Fan", "AHU"}), 5000)},
      {"a negative length", Record(2007, 101, NameRecord(2, 4, {"Fan", "AHU"}), 0xFFFFFFF0u)},
      {"a count past the slots", Record(2007, 101, NameRecord(1000, 4, {"Fan", "AHU"}))},
      {"a negative count", Record(2007, 101, NameRecord(-2, 4, {"Fan", "AHU"}))},
      {"a width past the slots", Record(2007, 101, NameRecord(2, 0x7FFFFFFF, {}))},
      {"no nested record", Record(2007, 101, Bytes{1, 2, 3})},
  };
  for (const Case &c : cases) {
    std::unique_ptr<uint8_t[]> exact(new uint8_t[c.bytes.size() + 1]);
    std::copy(c.bytes.begin(), c.bytes.end(), exact.get());
    EXPECT_EQ(ReadHistSelection(c.bytes.empty() ? nullptr : exact.get(), static_cast<int32_t>(c.bytes.size())),
              Names{})
        << c.what;
  }
}

} // namespace devicepagerecords_test
