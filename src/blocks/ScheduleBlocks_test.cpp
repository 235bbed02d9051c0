// The clock, schedule and snapshot blocks (RTC, CLK, SCH, SNP), and the record
// round trip of every formula, clock and schedule block type.
#include "blocks/BlockFixtures_test.h"
#include "blocks/CLKFncBlkDef.h"
#include "blocks/FXFncBlkDef.h"
#include "blocks/FncBlkFactory.h"
#include "blocks/RTCFncBlkDef.h"
#include "blocks/SCHFncBlkDef.h"
#include "blocks/SNPFncBlkDef.h"

#include "base/NameList.h"
#include "base/RefHolder.h"
#include "base/TestPeer.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace blockfixtures;

// The caller owns the result. It is null when the factory gives no block or one that is not a T,
// because dynamic_cast yields null in both cases.
template <class T> std::unique_ptr<T> Create(int32_t code, const char *name) {
  return std::unique_ptr<T>(dynamic_cast<T *>(CreateFncBlkDef(code, name, 0)));
}

// The class record's body of a stored block (the outer record's last record).
Bytes ClassBody(const Bytes &stored, uint32_t *type = nullptr, uint32_t *version = nullptr) {
  // The bytes are read as a parent stream; the first record inside it is the block's outer record,
  // and the loop walks the records nested in that one.
  pStreamReader parent(stored.data(), static_cast<int32_t>(stored.size()));
  pStreamReader outer(&parent);
  Bytes body;
  // Each pass overwrites body, type and version, so the values of the last nested record remain.
  // With no nested record the body stays empty and the two out parameters keep what the caller put
  // there.
  for (;;) {
    pStreamReader child(&outer);
    if (child.IsEmpty())
      break;
    body.assign(child.Next(), child.Next() + child.Remaining());
    if (type)
      *type = child.Type();
    if (version)
      *version = child.Version();
  }
  return body;
}

// Copies the four bytes because the offset need not be aligned for an int32_t. There is no range
// check, so at + 4 must lie within b; the callers assert the size of the body first.
int32_t Int32At(const Bytes &b, size_t at) {
  int32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

// Copies the names into strings, so that two lists compare by content and order rather than by
// pointer.
std::vector<std::string> Names(const NameList &list) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < list.Count(); ++i)
    names.emplace_back(list.Name(i));
  return names;
}

// The list is filled while it is still mutable and then handed out as a plain NameList. The order
// given here matters to the tests: links and stored names are expected in the same order.
RefHolder<NameList> NamesOf(std::initializer_list<const char *> names) {
  MutableNameList *list = CreateMutableNameList();
  for (const char *n : names)
    list->Add(n);
  return RefHolder<NameList>(list);
}

// ---------------------------------------------------------------- all six

TEST(ScheduleBlocks, EveryTypeWritesReadsAndWritesTheSameBytes) {
  struct Case {
    int32_t code;
    uint32_t recordType;
    uint32_t recordVersion;
  } cases[] = {{kBlkFX, 1107, 111},  {kBlkFXD, 1131, 111}, {kBlkRTC, 1132, 126},
               {kBlkCLK, 1125, 126}, {kBlkSCH, 1133, 126}, {kBlkSNP, 1126, 126}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.code);
    // The last argument has a bit above the low byte, and GetFlag must still give 1, so the
    // argument is not simply handed back.
    std::unique_ptr<FncBlkDef> block(CreateFncBlkDef(c.code, "Blk", 0x101));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->GetType(), c.code);
    EXPECT_EQ(block->GetFlag(), 1);
    EXPECT_STREQ(block->GetName(), "Blk");
    const Bytes bytes = Stored(*block);
    // Both start at 0, which no case expects, so a stored block without a class record fails the
    // two comparisons below.
    uint32_t type = 0, version = 0;
    ClassBody(bytes, &type, &version);
    EXPECT_EQ(type, c.recordType);
    EXPECT_EQ(version, c.recordVersion);
    auto back = Read(bytes);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetType(), c.code);
    // GetType compares only the code; typeid on the dereferenced blocks compares their actual
    // classes, so a factory that reads the right code into the wrong class is caught.
    EXPECT_EQ(typeid(*back), typeid(*block));
    EXPECT_EQ(Stored(*back), bytes);
    std::unique_ptr<FncBlkDef> copy(CloneFncBlkDef(*back));
    EXPECT_EQ(typeid(*copy), typeid(*block));
    // A clone gets an id of its own. It is set back to the original's before the bytes are
    // compared, so that the id cannot account for a difference.
    EXPECT_NE(copy->BlockId, back->BlockId);
    copy->BlockId = back->BlockId;
    EXPECT_EQ(Stored(*copy), bytes);
  }
}

TEST(ScheduleBlocks, PythonDecodesTheClassRecords) {
  SKIP_WITHOUT_PEER(HavePython(), "python3");
  auto sch = Create<SCHFncBlkDef>(kBlkSCH, "SCH1");
  for (int d = 0; d < 7; ++d) {
    // Every one of the 14 numbers differs, so a swapped day or a swapped start and end would
    // change the decoded bytes: the starts run 0, 60, up to 360, the ends 1000 to 1006.
    sch->Start[d] = 60 * d;
    sch->End[d] = 1000 + d;
  }
  const Bytes bytes = Stored(*sch);
  auto json = DecodeStoredBlock(bytes, "sch");
  ASSERT_TRUE(json.has_value());
  // The body alternates start and end, day by day, as little-endian 32-bit numbers: 1000 is 0x3E8
  // and shows as e8030000. The last pair, 68010000 and ee030000, is 360 and 1006 of day 6.
  EXPECT_NE(json->find("\"outer_type\": 1133"), std::string::npos) << *json;
  EXPECT_NE(json->find("\"records\": [{\"body\": \"00000000e8030000" // Monday 0 to 1000
                       "3c000000e9030000"                            // Tuesday 60 to 1001
                       "78000000ea030000b4000000eb030000f0000000ec0300002c010000ed03000068010000ee030000\", "
                       "\"type\": 1133, \"version\": 126}]"),
            std::string::npos)
      << *json;
}

// ---------------------------------------------------------------- RTC

TEST(ScheduleBlocks, ClockFields) {
  auto rtc = Create<RTCFncBlkDef>(kBlkRTC, "RTC1");
  ASSERT_NE(rtc, nullptr);
  EXPECT_EQ(rtc->Field, 0);
  EXPECT_STREQ(rtc->Format.GetUnits(), "Yr");
  EXPECT_EQ(rtc->Format.GetMin(), 2000);
  EXPECT_EQ(rtc->Format.GetMax(), 2050);
  EXPECT_TRUE(rtc->GetInputLinks().empty());

  // The position in the table is the field number. "Min" and "Sec" occur twice and are told apart
  // by their range: field 4 ends at 59, field 7 at 1440.
  struct Field {
    const char *units;
    float lo, hi;
  } fields[] = {{"Yr", 2000, 2050}, {"Mo", 1, 12}, {"Day", 1, 31},   {"Hr", 0, 23},    {"Min", 0, 59},
                {"Sec", 0, 59},     {"WDay", 1, 7}, {"Min", 0, 1440}, {"Sec", 0, 86400}};
  for (int32_t i = 0; i < 9; ++i) {
    SCOPED_TRACE(i);
    // States and a format index of 3 are put in before each selection, so that the checks below
    // show SelectRtcField clearing the states and resetting the index to 0, not merely leaving
    // them alone.
    rtc->Format.SetStatesFromText("0,Off\n1,On");
    rtc->Format.SetFormatIndex(3);
    rtc->SelectRtcField(i);
    EXPECT_EQ(rtc->Field, i);
    EXPECT_STREQ(rtc->Format.GetUnits(), fields[i].units);
    EXPECT_EQ(rtc->Format.GetFormatIndex(), 0);
    EXPECT_EQ(rtc->Format.GetMin(), fields[i].lo);
    EXPECT_EQ(rtc->Format.GetMax(), fields[i].hi);
    EXPECT_TRUE(rtc->Format.GetStates().empty());
  }
  // Field 6 is neither the default nor next to a bad number, so a selection that fell back to 0 or
  // was clamped to 8 would show.
  rtc->SelectRtcField(6);
  // The valid fields are 0 to 8, so 9 is the first number past the end. A bad number must leave
  // both the field and the format as they were.
  for (int32_t bad : {9, -1, 100}) {
    rtc->SelectRtcField(bad);
    EXPECT_EQ(rtc->Field, 6);
    EXPECT_STREQ(rtc->Format.GetUnits(), "WDay");
  }

  // A read block keeps its stored format, whatever its field.
  rtc->SelectRtcField(3);
  // Selecting field 3 sets "Hr". A reading constructor that selected the field again would bring
  // "Hr" back and lose the "hours" stored here.
  rtc->Format.SetUnits("hours");
  auto back = ReadAs<RTCFncBlkDef>(Stored(*rtc));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->Field, 3);
  EXPECT_STREQ(back->Format.GetUnits(), "hours");
  // The class record holds the field number alone, as four little-endian bytes; the format is
  // stored outside it.
  EXPECT_EQ(ClassBody(Stored(*rtc)), (Bytes{3, 0, 0, 0}));
}

// ---------------------------------------------------------------- CLK

TEST(ScheduleBlocks, ClockEntries) {
  auto clk = Create<CLKFncBlkDef>(kBlkCLK, "CLK1");
  ASSERT_NE(clk, nullptr);
  for (const ClockEntry &entry : clk->Entries) {
    EXPECT_TRUE(entry.Schedule.IsEmpty()); // not the working-day pattern
    for (uint8_t day : entry.Days)
      EXPECT_EQ(day, 0);
    EXPECT_TRUE(ScheduleEntryIsEmpty(entry));
  }
  EXPECT_TRUE(clk->GetInputLinks().empty());

  // An entry counts as empty unless it has both a day and a slot, so each half is tried alone
  // before the two together.
  ClockEntry entry;
  entry.Days[2] = 1;
  EXPECT_TRUE(ScheduleEntryIsEmpty(entry)); // a day but no slot
  entry.Days[2] = 0;
  entry.Schedule.SetDefault();
  EXPECT_TRUE(ScheduleEntryIsEmpty(entry)); // slots but no day
  // A day is set by a value other than 0, not by 1 alone: 7 counts as well.
  entry.Days[6] = 7;
  EXPECT_FALSE(ScheduleEntryIsEmpty(entry));

  // Every entry round-trips with its days and slots; each takes 7 + 139 bytes.
  for (int e = 0; e < CLKFncBlkDef::kEntries; ++e) {
    // Entry e gets day e and the range from e * 10 to e * 10 + 3, so no two entries are alike.
    // Entry 3 has day 3 and slots 30 to 33, and slot 34 must stay clear.
    clk->Entries[e].Days[e] = 1;
    clk->Entries[e].Schedule.SetRange(e * 10, e * 10 + 3);
  }
  // Starts a drag on the last entry, so the round trip also covers an entry in that state. The
  // byte checks below look at slots 60 and 64 of this entry and are not affected by slot 95.
  clk->Entries[6].Schedule.BeginDrag(95);
  const Bytes bytes = Stored(*clk);
  const Bytes body = ClassBody(bytes);
  ASSERT_EQ(body.size(), 7u * (7 + DaySchedule::kStoredSize));
  for (int e = 0; e < CLKFncBlkDef::kEntries; ++e) {
    // Entries lie one after another, the seven day bytes before the schedule. Entry 2 starts at 2
    // * 146 = 292, its slot 0 is at 299 and its first set slot, 20, at 319.
    const size_t at = static_cast<size_t>(e) * (7 + DaySchedule::kStoredSize);
    for (int d = 0; d < 7; ++d)
      EXPECT_EQ(body[at + static_cast<size_t>(d)], d == e ? 1 : 0);
    EXPECT_EQ(body[at + 7 + static_cast<size_t>(e) * 10], 1);
    EXPECT_EQ(body[at + 7 + static_cast<size_t>(e) * 10 + 4], 0);
  }
  auto back = ReadAs<CLKFncBlkDef>(bytes);
  ASSERT_NE(back, nullptr);
  for (int e = 0; e < CLKFncBlkDef::kEntries; ++e) {
    EXPECT_TRUE(back->Entries[e].Schedule.Equals(clk->Entries[e].Schedule));
    EXPECT_EQ(std::memcmp(back->Entries[e].Days, clk->Entries[e].Days, 7), 0);
  }
  EXPECT_EQ(Stored(*back), bytes);

  // A record that ends after two entries leaves the others empty.
  auto cut = ReadAs<CLKFncBlkDef>(WithClassRecord(*clk, 1125, 126, [&](pStreamW &record) {
    // Writes the first 292 bytes of the full body, so the record ends exactly between entries 1
    // and 2.
    record.Write(body.data(), static_cast<int32_t>(2 * (7 + DaySchedule::kStoredSize)));
  }));
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(cut->Entries[1].Days[1], 1);
  // Slot 10 begins the range given to entry 1 above, which shows that the last entry before the
  // cut was read with its slots and not just its days.
  EXPECT_EQ(cut->Entries[1].Schedule.Slot(10), 1);
  for (int e = 2; e < CLKFncBlkDef::kEntries; ++e)
    EXPECT_TRUE(ScheduleEntryIsEmpty(cut->Entries[e])) << e;
}

TEST(ScheduleBlocks, WeekdayText) {
  // Day 0 is Monday. Two or more days in a row are joined by a colon, a single day stands alone,
  // and a comma separates the groups. Values such as 2 and 9 count as set.
  struct Case {
    uint8_t days[7];
    const char *text;
  } cases[] = {
      {{1, 1, 1, 1, 1, 0, 1}, "Mon:Fri, Sun"},
      {{0, 0, 0, 0, 0, 0, 0}, ""},
      {{1, 1, 1, 1, 1, 1, 1}, "Mon:Sun"},
      {{1, 0, 1, 0, 1, 0, 0}, "Mon, Wed, Fri"},
      {{0, 0, 0, 0, 0, 2, 9}, "Sat:Sun"},
      {{0, 1, 0, 0, 0, 0, 0}, "Tue"},
      {{1, 1, 0, 1, 1, 0, 1}, "Mon:Tue, Thr:Fri, Sun"},
  };
  for (const Case &c : cases) {
    // The buffer starts with other text, so the case without days shows that an empty string is
    // written and not that nothing happens.
    char out[64] = "old text";
    EXPECT_STREQ(WeekdayText(c.days, out, sizeof out), c.text);
  }
  // Eight bytes hold "Mon:Fri" and its terminator exactly, so the ", Sun" of the full text must be
  // left out.
  char small[8];
  EXPECT_STREQ(WeekdayText(cases[0].days, small, sizeof small), "Mon:Fri");
  EXPECT_EQ(WeekdayText(cases[0].days, nullptr, 10), nullptr);
}

// ---------------------------------------------------------------- SCH

TEST(ScheduleBlocks, ScheduleTimesAndRegisters) {
  auto sch = Create<SCHFncBlkDef>(kBlkSCH, "SCH1");
  ASSERT_NE(sch, nullptr);
  EXPECT_EQ(sch->Register, FncBlkDef::kNoRegister);
  for (int d = 0; d < 7; ++d) {
    EXPECT_EQ(sch->Start[d], FncBlkDef::kNoRegister);
    EXPECT_EQ(sch->End[d], FncBlkDef::kNoRegister);
  }
  EXPECT_TRUE(sch->GetInputLinks().empty());
  // Without a register the block uses none, and -1 must not match by accident either.
  for (int32_t reg : {0, 1, 200, -1})
    EXPECT_FALSE(sch->UsesRegister(reg));

  // A schedule takes 15 registers in a row, so with 200 as the first the last is 214; the checks
  // sit on both sides of each end.
  sch->Register = 200;
  EXPECT_FALSE(sch->UsesRegister(199));
  EXPECT_TRUE(sch->UsesRegister(200));
  EXPECT_TRUE(sch->UsesRegister(207));
  EXPECT_TRUE(sch->UsesRegister(214));
  EXPECT_FALSE(sch->UsesRegister(215));
  std::vector<int32_t> expected;
  for (int32_t r = 40; r <= 54; ++r)
    expected.push_back(r);
  EXPECT_EQ(sch->GetRegisters(40), expected);
  // The first register plus 14 would pass the largest int32_t, 0x7FFFFFFF, which is only 7 above
  // it. The test for use must therefore not add in 32 bits.
  sch->Register = 0x7FFFFFF8; // near the end of the range: no overflow
  EXPECT_TRUE(sch->UsesRegister(0x7FFFFFFF));

  // A day the record lacks keeps its default.
  auto part = ReadAs<SCHFncBlkDef>(WithClassRecord(*sch, 1133, 126, [](pStreamW &record) {
    // Five numbers make 20 bytes: two whole days and half of the third, so the record ends in the
    // middle of a pair.
    record.PutInt32(480);  // Monday
    record.PutInt32(1020);
    record.PutInt32(540);  // Tuesday
    record.PutInt32(960);
    record.PutInt32(600);  // Wednesday's start only
  }));
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->Start[0], 480);
  EXPECT_EQ(part->End[0], 1020);
  EXPECT_EQ(part->Start[1], 540);
  EXPECT_EQ(part->End[1], 960);
  EXPECT_EQ(part->Start[2], 600);
  EXPECT_EQ(part->End[2], FncBlkDef::kNoRegister);
  for (int d = 3; d < 7; ++d) {
    EXPECT_EQ(part->Start[d], FncBlkDef::kNoRegister);
    EXPECT_EQ(part->End[d], FncBlkDef::kNoRegister);
  }
  const Bytes body = ClassBody(Stored(*part));
  // Writing puts out all seven days, 7 * 8 = 56 bytes, including those the shorter record lacked.
  ASSERT_EQ(body.size(), 56u);
  EXPECT_EQ(Int32At(body, 0), 480);
  EXPECT_EQ(Int32At(body, 4), 1020);
  // Offset 20 is day 2 at 2 * 8 plus 4 for the end: the default that was kept on reading is now
  // stored like any other value.
  EXPECT_EQ(Int32At(body, 20), FncBlkDef::kNoRegister);
}

// ---------------------------------------------------------------- SNP

TEST(ScheduleBlocks, SnapshotDefaultsAndLinks) {
  auto snp = Create<SNPFncBlkDef>(kBlkSNP, "SNP1");
  ASSERT_NE(snp, nullptr);
  EXPECT_EQ(snp->Depth, 10);
  EXPECT_EQ(snp->TriggerEdge, 0);
  EXPECT_EQ(snp->Points->Count(), 0);
  // The trigger starts as "--none--", which counts as set.
  auto links = snp->GetInputLinks();
  ASSERT_EQ(links.size(), 1u);
  EXPECT_STREQ(links[0]->SourceName, "--none--");
  EXPECT_EQ(links[0]->Side, kSideLeft);
  EXPECT_EQ(links[0]->Position, 0.5);

  snp->Trigger = "DI1";
  snp->Points = NamesOf({"AI1", "AI2", "PID1", "AV3"});
  links = snp->GetInputLinks();
  // The trigger comes first, then the points in list order. The checks below index the result by
  // that order.
  ASSERT_EQ(links.size(), 5u);
  EXPECT_STREQ(links[0]->SourceName, "DI1");
  const char *points[] = {"AI1", "AI2", "PID1", "AV3"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_STREQ(links[static_cast<size_t>(i) + 1]->SourceName, points[i]);
    EXPECT_EQ(links[static_cast<size_t>(i) + 1]->Side, kSideTop);
    // With n points, point i sits at (i + 1) / (n + 1) along the top edge, so four points land at
    // 0.2, 0.4, 0.6 and 0.8 and none touches a corner.
    EXPECT_DOUBLE_EQ(links[static_cast<size_t>(i) + 1]->Position, (i + 1) / 5.0);
  }
  // A cleared trigger is not the same as "--none--": it gives no link at all, which leaves the
  // four points.
  snp->Trigger.Clear();
  EXPECT_EQ(snp->GetInputLinks().size(), 4u);
}

TEST(ScheduleBlocks, SnapshotRegisters) {
  auto snp = Create<SNPFncBlkDef>(kBlkSNP, "SNP1");
  snp->Points = NamesOf({"AI1", "AI2", "AI3", "AI4"});
  EXPECT_FALSE(snp->UsesRegister(100)); // no register yet
  // With the default depth of 10 and these four points the block spans 101 registers, 100 to 200,
  // both ends included.
  snp->Register = 100;
  EXPECT_FALSE(snp->UsesRegister(99));
  EXPECT_TRUE(snp->UsesRegister(100));
  EXPECT_TRUE(snp->UsesRegister(200));
  EXPECT_FALSE(snp->UsesRegister(201));
  auto registers = snp->GetRegisters(100);
  ASSERT_EQ(registers.size(), 101u);
  EXPECT_EQ(registers.front(), 100);
  EXPECT_EQ(registers.back(), 200);

  // A depth of 0 still takes the first register, so the list has one entry; only a negative depth
  // gives none.
  snp->Depth = 0;
  EXPECT_EQ(snp->GetRegisters(7), (std::vector<int32_t>{7}));
  EXPECT_TRUE(snp->UsesRegister(100));
  EXPECT_FALSE(snp->UsesRegister(101));
  // Depths only a damaged record holds.
  snp->Depth = -3;
  EXPECT_TRUE(snp->GetRegisters(7).empty());
  EXPECT_FALSE(snp->UsesRegister(100));
  // The list is capped at kMaxListedRegisters, which keeps a huge depth from filling memory.
  // UsesRegister is not bound by that cap and must reach the largest register without overflow.
  snp->Depth = 0x7FFFFFFF;
  EXPECT_EQ(static_cast<int64_t>(snp->GetRegisters(0).size()), SNPFncBlkDef::kMaxListedRegisters);
  EXPECT_TRUE(snp->UsesRegister(0x7FFFFFFF));
}

TEST(ScheduleBlocks, SnapshotRenames) {
  auto snp = Create<SNPFncBlkDef>(kBlkSNP, "SNP1");
  // The names differ in case on purpose: "ai1" and "Ai1" are both renamed by "AI1". "AI10" stays,
  // since the whole name has to match and not just its beginning.
  snp->Trigger = "ai1";
  snp->Points = NamesOf({"AI1", "ai2", "Ai1", "AI10"});
  snp->RenameLinks("AI1", "ROOM");
  EXPECT_STREQ(snp->Trigger.Text(), "ROOM");
  EXPECT_EQ(Names(*snp->Points), (std::vector<std::string>{"ROOM", "ai2", "ROOM", "AI10"}));
  // An empty name empties the trigger; a blank one drops the point.
  snp->RenameLinks("room", "");
  EXPECT_FALSE(snp->Trigger.IsSet());
  EXPECT_EQ(Names(*snp->Points), (std::vector<std::string>{"ai2", "AI10"}));
  snp->RenameLinks("AI2", " \t");
  EXPECT_EQ(Names(*snp->Points), (std::vector<std::string>{"AI10"}));
  // Nothing matches: the list stays the one it was.
  const NameList *before = snp->Points.get();
  snp->RenameLinks("PID1", "PID2");
  // An empty old name must match no point.
  snp->RenameLinks("", "X");
  EXPECT_EQ(snp->Points.get(), before);
  EXPECT_EQ(Names(*snp->Points), (std::vector<std::string>{"AI10"}));
}

TEST(ScheduleBlocks, SnapshotRecord) {
  auto snp = Create<SNPFncBlkDef>(kBlkSNP, "SNP1");
  snp->Depth = 25;
  snp->TriggerEdge = 2;
  snp->Trigger = "DI4";
  snp->Points = NamesOf({"AI1", "PID10"});
  const Bytes bytes = Stored(*snp);
  const Bytes body = ClassBody(bytes);
  // Depth, edge, name record (12 + 16), name-list record (12 + 8 + 2 x 6).
  ASSERT_EQ(body.size(), 4u + 4u + 28u + 32u);
  EXPECT_EQ(Int32At(body, 0), 25);
  EXPECT_EQ(Int32At(body, 4), 2);
  // The name record starts at 8, after the two numbers. Its header takes 12 bytes, so the text
  // begins at 20 and the next record at 8 + 28 = 36.
  EXPECT_EQ(Int32At(body, 8), 1001);
  // The string ends at the first zero byte, so the padding of the 16-byte name is not compared.
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(body.data()) + 20), "DI4");
  EXPECT_EQ(Int32At(body, 36), 20002);
  EXPECT_EQ(Int32At(body, 48), 2); // count
  // The width is the longest name with its terminator: "PID10" needs 5 + 1 = 6, and "AI1" is
  // stored in 6 bytes too.
  EXPECT_EQ(Int32At(body, 52), 6); // width

  auto back = ReadAs<SNPFncBlkDef>(bytes);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->Depth, 25);
  EXPECT_EQ(back->TriggerEdge, 2);
  EXPECT_STREQ(back->Trigger.Text(), "DI4");
  EXPECT_EQ(Names(*back->Points), (std::vector<std::string>{"AI1", "PID10"}));
  EXPECT_EQ(Stored(*back), bytes);

  // Without the trigger and point records the defaults stay.
  auto bare = ReadAs<SNPFncBlkDef>(WithClassRecord(*snp, 1126, 126, [](pStreamW &record) {
    // The record ends after the depth, so the edge is missing as well and keeps its 0.
    record.PutInt32(3);
  }));
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->Depth, 3);
  EXPECT_EQ(bare->TriggerEdge, 0);
  EXPECT_STREQ(bare->Trigger.Text(), "--none--");
  EXPECT_EQ(bare->Points->Count(), 0);
}

} // namespace
