/*
 * Checks display lists and pages against records built in memory. A callback writes an object, or
 * an old layout by hand, into an enclosing record; the finished bytes go to a fresh object's Read,
 * and the test looks at the fields that come out. Round trips also write the second object again
 * and compare the bytes, so a written field that Read loses shows up unless it held its default.
 * List editing is tested on the entries themselves, without records.
 */
#include "project/DisplayParmList.h"
#include "project/MarloEDisplayDef.h"

#include "base/RefHolder.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The inner block ends the writer before the stream's bytes are taken, and the returned vector is
// a copy that outlives the stream.
Bytes InParent(const std::function<void(pStreamW &)> &fill) {
  RefHolder<bStreamPlus> s(CreatebStreamPlus(1024));
  {
    pStreamWriter top(s.get(), 3001, 112);
    fill(top);
  }
  return {s->Data(), s->Data() + s->Size()};
}

template <class T> void ReadInto(T &target, const Bytes &bytes) {
  pStreamReader top(bytes.data(), static_cast<int32_t>(bytes.size()));
  target.Read(top);
}

std::vector<std::string> Names(const DisplayParmList &list) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < list.Count(); ++i)
    names.push_back(list.EntryAt(i)->BlockName.Text());
  return names;
}

} // namespace

TEST(DisplayParmList, ListOperations) {
  DisplayParmList list;
  // Count() is one past the last index, so EnsureEntry appends an entry and its result is the
  // index to fill.
  for (const char *name : {"A", "B", "C"})
    list.EntryAt(list.EnsureEntry(list.Count()))->BlockName = name;
  // The first entry cannot go up nor the last down, so both calls leave the order alone.
  list.MoveUp(0);
  list.MoveDown(2);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"A", "B", "C"}));
  list.MoveUp(5); // appends entries 3, 4 and 5, then swaps 4 and 5
  EXPECT_EQ(list.Count(), 6);
  list.MoveDown(0);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"B", "A", "C", "", "", ""}));
  // The blank goes in at 1 and pushes A from 1 to 2: B, "", A, C, then three blanks.
  list.InsertEntry(1);
  EXPECT_EQ(list.Count(), 7);
  EXPECT_EQ(Names(list)[2], "A");
  // An index past the end grows the list to hold it: with 7 entries, inserting at 9 gives 10.
  list.InsertEntry(9);
  EXPECT_EQ(list.Count(), 10);
  // With 10 entries the valid indexes are 0 to 9, so 10 and -1 are both ignored.
  list.DeleteEntry(10);
  list.DeleteEntry(-1);
  EXPECT_EQ(list.Count(), 10);
  list.DeleteEntry(0);
  EXPECT_EQ(Names(list)[0], "");

  list.EntryAt(2)->BlockName = "Tint";
  // The match ignores case, and the 18-character new name loses its last three.
  list.RenameBlockRefs("tint", "RoomTemperatureXYZ");
  EXPECT_EQ(Names(list)[2], "RoomTemperature"); // 15 characters at most

  DisplayParmList copy;
  copy.SetEntries(list);
  // Changing the source after SetEntries shows that the copy has entries of its own.
  list.EntryAt(2)->BlockName = "changed";
  EXPECT_EQ(Names(copy)[2], "RoomTemperature");
}

TEST(DisplayParmList, RoundTripsAndReadsOldVersions) {
  DisplayParmList list;
  list.BlankDisplay = 1;
  list.BlankDelay = 12;
  list.RotatePeriod = 9;
  list.AutoBargraph = 1;
  list.EnsureEntry(0);
  auto e = list.EntryAt(0);
  e->BlockName = "Tint";
  std::snprintf(e->Label, sizeof e->Label, "Room");
  e->FlagA = 1;
  // An entry read without this flag gets 1, so only a 0 proves that the flag is stored.
  e->FlagC = 0;
  e->FlagE = 1;
  const Bytes bytes = InParent([&](pStreamW &p) { list.Write(p); });
  DisplayParmList back;
  ReadInto(back, bytes);
  EXPECT_EQ(InParent([&](pStreamW &p) { back.Write(p); }), bytes);
  EXPECT_EQ(back.RotatePeriod, 9);
  EXPECT_EQ(back.EntryAt(0)->FlagC, 0);

  // Version 101 list: only blank display, delay and the entries are read,
  // whatever follows them.
  const Bytes old = InParent([](pStreamW &p) {
    pStreamWChild r(p, 2003, 101);
    r.PutByte(1);
    r.PutInt32(60);
    r.PutInt32(1);
    {
      // A version 100 entry: 4 label bytes "AB\0\0", flags A and B only.
      pStreamWChild entry(r, 2002, 100);
      {
        pStreamWChild name(entry, 1001, 126);
        name.Write("Tint\0\0\0\0\0\0\0\0\0\0\0\0", 16);
      }
      entry.Write("AB\0\0", 4);
      entry.PutByte(1);
      entry.PutByte(1);
    }
    // Filler that must stay unread: taken as fields, it would replace the defaults 1, 10, 5 and 7
    // expected below with values made of 0x55.
    for (int i = 0; i < 20; ++i)
      r.PutByte(0x55);
  });
  DisplayParmList fromOld;
  fromOld.BacklightOff = 0;
  fromOld.BacklightDelay = 0;
  fromOld.RotatePeriod = 0;
  fromOld.ReturnDelay = 0;
  DisplayParmList defaults;
  ReadInto(defaults, old);
  EXPECT_EQ(defaults.BlankDisplay, 1);
  EXPECT_EQ(defaults.BlankDelay, 60);
  EXPECT_EQ(defaults.BacklightOff, 1);
  EXPECT_EQ(defaults.BacklightDelay, 10);
  EXPECT_EQ(defaults.RotatePeriod, 5);
  EXPECT_EQ(defaults.ReturnDelay, 7);
  // ASSERT ends the test here on a wrong count, before entry 0 is used.
  ASSERT_EQ(defaults.Count(), 1);
  auto entry = defaults.EntryAt(0);
  EXPECT_STREQ(entry->Label, "AB");
  EXPECT_STREQ(entry->BlockName.Text(), "Tint");
  EXPECT_EQ(entry->FlagA, 1);
  EXPECT_EQ(entry->FlagB, 1);
  EXPECT_EQ(entry->FlagC, 1);
  EXPECT_EQ(entry->FlagD, 0);
  EXPECT_EQ(entry->FlagE, 0);
}

TEST(MarloEDisplayDef, RoundTripRenameAndOldParameters) {
  MarloEDisplayDef def;
  def.RotatePeriod = 11;
  // Ensuring index 1 also creates page 0, which stays untouched to show the defaults after the
  // round trip.
  def.EnsureEntry(1);
  auto page = def.EntryAt(1);
  page->PageFlag1 = 1;
  std::snprintf(page->Title, sizeof page->Title, "Home");
  page->Icons[3].Input = "Fan";
  page->Icons[3].Values = {{1.5f, 4}, {2.0f, 7}};
  // Differs from the icon's "Fan" only in case, so the one rename of "FAN" below must reach both.
  page->Params[9].Input = "fan";
  page->Params[9].SetParamType(HomePageParam::kText);
  page->Params[9].ReadOnly = 1;
  std::snprintf(page->Params[9].Units, sizeof page->Params[9].Units, "%s", "m3/h");
  const Bytes bytes = InParent([&](pStreamW &p) { def.Write(p); });
  MarloEDisplayDef back;
  ReadInto(back, bytes);
  EXPECT_EQ(InParent([&](pStreamW &p) { back.Write(p); }), bytes);
  ASSERT_EQ(back.Count(), 2);
  EXPECT_EQ(back.EntryAt(0)->Layout, 7);
  EXPECT_EQ(back.EntryAt(0)->Params[0].LimitLow, -1e37f);
  EXPECT_EQ(back.EntryAt(1)->Icons[3].Values.size(), 2u);
  EXPECT_EQ(back.EntryAt(1)->Params[9].ValueKind, HomePageParam::kText);

  back.RenameBlockRefs("FAN", "Blower");
  EXPECT_STREQ(back.EntryAt(1)->Icons[3].Input.Text(), "Blower");
  EXPECT_STREQ(back.EntryAt(1)->Params[9].Input.Text(), "Blower");

  // Parameter records of version 100: a type byte (non-zero is digital), no
  // value kind (derived from the type).
  auto oldParam = [](uint8_t typeByte) {
    return InParent([&](pStreamW &p) {
      pStreamWChild r(p, 2010, 100);
      {
        pStreamWChild name(r, 1001, 126);
        name.Write("X\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16);
      }
      r.PutString("label");
      r.PutString("C");
      r.PutByte(0);
      r.PutFloat(1);
      r.PutFloat(2);
      r.PutInt32(2);
      for (int i = 0; i < 5; ++i)
        r.PutInt32(0);
      r.PutByte(0);
      r.PutByte(1);
      r.PutByte(typeByte);
      r.PutInt32(2);
    });
  };
  HomePageParam param;
  ReadInto(param, oldParam(7));
  // The stored 7 becomes 1: a non-zero type byte is normalised, not kept.
  EXPECT_EQ(param.ParamType, 1);
  EXPECT_EQ(param.ValueKind, 1);
  EXPECT_EQ(param.DisplayStyle, 2);
  EXPECT_STREQ(param.Label, "label");
  HomePageParam analog;
  ReadInto(analog, oldParam(0));
  EXPECT_EQ(analog.ParamType, 0);
}

TEST(MarloEDisplayDef, PageWithMoreThanTenEntriesKeepsTen) {
  const Bytes bytes = InParent([](pStreamW &p) {
    pStreamWChild page(p, 2012, 100);
    page.PutByte(1);
    page.PutByte(0);
    // Declared after page, so it is destroyed first and the inner record ends before the one
    // around it.
    pStreamWChild content(page, 2008, 102);
    content.PutInt32(3);
    content.PutString("T");
    content.PutByte(0);
    // Two more than a page holds; a reader that stopped after ten would take icon I10's record for
    // the parameter count.
    content.PutInt32(12);
    for (int i = 0; i < 12; ++i) {
      HomePageIcon icon;
      icon.Input = ("I" + std::to_string(i)).c_str();
      icon.Write(content);
    }
    content.PutInt32(1);
    HomePageParam param;
    param.Input = "P";
    param.Write(content);
  });
  HomePage page;
  ReadInto(page, bytes);
  EXPECT_EQ(page.Layout, 3);
  // I9 in the last slot shows that the first ten icons are kept, not the last ten.
  EXPECT_STREQ(page.Icons[9].Input.Text(), "I9");
  EXPECT_STREQ(page.Params[0].Input.Text(), "P"); // the extra icons were skipped
  EXPECT_FALSE(page.Params[1].Input.IsSet());
}
