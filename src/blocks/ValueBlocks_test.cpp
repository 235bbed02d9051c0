// The value, system, weather and table blocks (AV, DV, SYS, WV, WFV, TBL,
// TXT) and their lookup tables.
#include "base/RefHolder.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "blocks/BlockFixtures_test.h"
#include "blocks/AVFncBlkDef.h"
#include "blocks/FixedText.h"
#include "blocks/FncBlkFactory.h"
#include "blocks/NumTable.h"
#include "blocks/SYSFncBlkDef.h"
#include "blocks/TBLFncBlkDef.h"
#include "blocks/WVFncBlkDef.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using namespace blockfixtures;

// Two lower-case digits a byte, in memory order, so a little-endian number shows its low byte
// first: 0x0102 stored in four bytes becomes "02010000".
std::string Hex(const uint8_t *bytes, int32_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (int32_t i = 0; i < n; ++i) {
    hex += digits[bytes[i] >> 4];
    hex += digits[bytes[i] & 15];
  }
  return hex;
}

// Takes a count of bytes, not digits: Zeros(60) is 120 characters long.
std::string Zeros(int bytes) { return std::string(static_cast<size_t>(bytes) * 2, '0'); }

// Type, version and body (in hex) of the class record, the last record nested
// in the block's outer record.
struct ClassPart {
  uint32_t type = 0, version = 0;
  std::string body;
};
ClassPart ClassRecordOf(const Bytes &stored) {
  pStreamReader parent(stored.data(), static_cast<int32_t>(stored.size()));
  pStreamReader outer(&parent);
  ClassPart part;
  // Each pass replaces part, so the last nested record remains. With none, type and version stay 0
  // and the body empty. The body is turned into text within the pass, while the child reader still
  // exists.
  for (;;) {
    pStreamReader child(&outer);
    if (child.IsEmpty())
      break;
    part = {child.Type(), child.Version(), Hex(child.Next(), child.Remaining())};
  }
  return part;
}

TEST(ValueBlocksTest, CreatedBlocksWriteReadAndWriteTheSameBytes) {
  struct Case {
    int32_t code;
    uint32_t classType;
    const char *units;
    int32_t formatIndex;
    float lo, hi;
  };
  // The two weather blocks share class record type 1127, so that number alone does not tell them
  // apart; the checks of GetType and typeid below do.
  const Case cases[] = {
      {kBlkAV, 1105, "", 0, 0, 100},     {kBlkDV, 1106, "", 0, 0, 1},    {kBlkSYS, 1113, "", 0, 1, 254},
      {kBlkWV, 1127, "oC", 1, -20, 30}, {kBlkWFV, 1127, "oC", 1, -20, 30}, {kBlkTBL, 1123, "", 0, 0, 100},
      {kBlkTXT, 1129, "", 0, 0, 100},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.code);
    std::unique_ptr<FncBlkDef> block(CreateFncBlkDef(c.code, "X1", 0));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->GetType(), c.code);
    EXPECT_STREQ(block->GetName(), "X1");
    EXPECT_STREQ(block->Format.GetUnits(), c.units);
    EXPECT_EQ(block->Format.GetFormatIndex(), c.formatIndex);
    EXPECT_EQ(block->Format.GetMin(), c.lo);
    EXPECT_EQ(block->Format.GetMax(), c.hi);

    const Bytes once = Stored(*block);
    auto back = Read(once);
    EXPECT_EQ(back->GetType(), c.code);
    // typeid on references to the base class gives the class of the object behind them, so this
    // fails if the reader builds another class with the same code.
    const FncBlkDef &got = *back, &made = *block;
    EXPECT_EQ(typeid(got), typeid(made));
    EXPECT_EQ(Stored(*back), once);
    const ClassPart part = ClassRecordOf(once);
    EXPECT_EQ(part.type, c.classType);
    EXPECT_EQ(part.version, 126u);
  }
}

TEST(ValueBlocksTest, ClassRecordLayouts) {
  // Each class record against its layout, byte by byte.
  AVFncBlkDef av("AV1");
  // The record is one flag byte directly followed by the four bytes of the float, with no padding
  // between them.
  av.UseInitial = 1;
  av.InitialValue = 1.5f; // 0x3FC00000
  EXPECT_EQ(ClassRecordOf(Stored(av)).body, "01" "0000c03f");

  DVFncBlkDef dv("DV1");
  // Both switches take one byte each.
  dv.UseInitial = 1;
  dv.InitialOn = 1;
  EXPECT_EQ(ClassRecordOf(Stored(dv)).body, "0101");

  SYSFncBlkDef sys("SYS1");
  // The two low bytes differ, so the expected "02010000" also fixes the byte order.
  sys.SysIndex = 0x0102;
  EXPECT_EQ(ClassRecordOf(Stored(sys)).body, "02010000");

  WVFncBlkDef wv("WV1");
  wv.Parameter = 3;
  SetFixedText(wv.Location, "Oslo");
  wv.Option = 1;
  // Parameter takes 4 bytes, Location always 64 (the 4 letters of "Oslo" and 60 zero bytes) and
  // Option 1.
  EXPECT_EQ(ClassRecordOf(Stored(wv)).body, "03000000" "4f736c6f" + Zeros(60) + "01");

  WFVFncBlkDef wfv("WFV1");
  wfv.Parameter = 3;
  // Day is stored between Location and Option, which is the one difference from the record of the
  // block above; its value differs from Option's so that a swap would show.
  wfv.Day = 2;
  SetFixedText(wfv.Location, "Oslo");
  wfv.Option = 1;
  EXPECT_EQ(ClassRecordOf(Stored(wfv)).body, "03000000" "4f736c6f" + Zeros(60) + "02000000" "01");

  // TBL: the name record, then the table record 1005 version 101.
  TBLFncBlkDef tbl("TBL1");
  tbl.Input = "AI1";
  tbl.Points.Parse("1, 2\n3, 4");
  // The name record has a header of three numbers, type 1001, version 126 and length 16, then the
  // 16 bytes of the name: "AI1", its terminator and 12 zero bytes.
  const std::string name = "e9030000" "7e000000" "10000000" "41493100" + Zeros(12);
  // The table's length 0x14 is 20: 4 bytes for the count and 2 points of 8. The four floats that
  // follow are 1, 2, 3 and 4, input before output.
  EXPECT_EQ(ClassRecordOf(Stored(tbl)).body, name + "ed030000" "65000000" "14000000" "02000000"
                                                    "0000803f" "00000040" "00004040" "00008040");

  // TXT: the input record, then the table with 260-byte entries.
  TXTFncBlkDef txt("TXT1");
  txt.Texts.Parse("1,On");
  // The input record is of type 1003 and has a length of 0x22 = 34: a nested name record of 12 +
  // 16 bytes, a 4-byte number and two single bytes. The name is "--none--", padded with 8 zero
  // bytes.
  const std::string input = "eb030000" "7e000000" "22000000" "e9030000" "7e000000" "10000000" "2d2d6e6f6e652d2d" +
                            Zeros(8) + "00000000" "01" "00";
  // The table's length 0x108 is 264: the count and one entry of 260 bytes, a float and 256 bytes
  // of text. "On" fills 2 of these and zeros the other 254.
  EXPECT_EQ(ClassRecordOf(Stored(txt)).body,
            input + "ed030000" "65000000" "08010000" "01000000" "0000803f" "4f6e" + Zeros(254));
}

TEST(ValueBlocksTest, FieldsSurviveARoundTrip) {
  AVFncBlkDef av("AV1");
  av.UseInitial = 1;
  // This value has an exact float form, so the comparison after reading can ask for equality.
  av.InitialValue = -12.25f;
  auto avBack = ReadAsExpected<AVFncBlkDef>(Stored(av));
  ASSERT_TRUE(avBack);
  EXPECT_EQ(avBack->UseInitial, 1);
  EXPECT_EQ(avBack->InitialValue, -12.25f);

  DVFncBlkDef dv("DV1");
  // Only one of the two switches is set, which shows that each is stored by itself and that
  // neither depends on the other.
  dv.InitialOn = 1;
  auto dvBack = ReadAsExpected<DVFncBlkDef>(Stored(dv));
  ASSERT_TRUE(dvBack);
  EXPECT_EQ(dvBack->UseInitial, 0);
  EXPECT_EQ(dvBack->InitialOn, 1);

  WFVFncBlkDef wfv("WFV1");
  wfv.Parameter = 4;
  wfv.Day = 6;
  SetFixedText(wfv.Location, "Quebec,Canada");
  wfv.Option = 1;
  auto wfvBack = ReadAsExpected<WFVFncBlkDef>(Stored(wfv));
  ASSERT_TRUE(wfvBack);
  EXPECT_EQ(wfvBack->Parameter, 4);
  EXPECT_EQ(wfvBack->Day, 6);
  EXPECT_STREQ(wfvBack->Location, "Quebec,Canada");
  EXPECT_EQ(wfvBack->Option, 1);

  // The copy is of the same class with the same fields, but it gets an id of its own.
  std::unique_ptr<FncBlkDef> copy(CloneFncBlkDef(wfv));
  auto *wfvCopy = dynamic_cast<WFVFncBlkDef *>(copy.get());
  ASSERT_NE(wfvCopy, nullptr);
  EXPECT_STREQ(wfvCopy->Location, "Quebec,Canada");
  EXPECT_NE(wfvCopy->BlockId, wfv.BlockId);
}

TEST(ValueBlocksTest, WeatherRecordVersions) {
  // Before version 112 the weather blocks stored no Option.
  WVFncBlkDef wvBase("WV1");
  WFVFncBlkDef wfvBase("WFV1");
  // 111 and 112 lie on either side of the change; 100 and 126 show that the rule holds further
  // away from it.
  for (uint32_t version : {100u, 111u, 112u, 126u}) {
    SCOPED_TRACE(version);
    // The initializer fills the rest of the array with zeros, so all 64 bytes can be written as
    // the stored location.
    char location[64] = "Bergen";
    auto wv = ReadAsExpected<WVFncBlkDef>(WithClassRecord(wvBase, 1127, version, [&](pStreamW &r) {
      r.PutInt32(7);
      r.Write(location, 64);
      // A reader that took this byte as an Option before version 112 would give 9 rather than the
      // default 0 expected below.
      r.PutByte(version >= 112 ? 1 : 9); // before 112 not an Option
    }));
    ASSERT_TRUE(wv);
    EXPECT_EQ(wv->Parameter, 7);
    EXPECT_STREQ(wv->Location, "Bergen");
    EXPECT_EQ(wv->Option, version >= 112 ? 1 : 0);

    auto wfv = ReadAsExpected<WFVFncBlkDef>(WithClassRecord(wfvBase, 1127, version, [&](pStreamW &r) {
      r.PutInt32(7);
      r.Write(location, 64);
      // Day comes before the byte that depends on the version, so it is read in every version.
      r.PutInt32(3);
      r.PutByte(version >= 112 ? 1 : 9);
    }));
    ASSERT_TRUE(wfv);
    EXPECT_EQ(wfv->Parameter, 7);
    EXPECT_STREQ(wfv->Location, "Bergen");
    EXPECT_EQ(wfv->Day, 3);
    EXPECT_EQ(wfv->Option, version >= 112 ? 1 : 0);
  }

  // A location without terminator ends inside its 64 bytes; the stored
  // bytes themselves come back as they were.
  auto full = WithClassRecord(wvBase, 1127, 126, [](pStreamW &r) {
    r.PutInt32(1);
    // All 64 bytes are letters. Reading must put a terminator in the last one, which leaves 63 of
    // them as text.
    std::string x(64, 'x');
    r.Write(x.data(), 64);
    r.PutByte(0);
  });
  auto wv = ReadAsExpected<WVFncBlkDef>(full);
  ASSERT_TRUE(wv);
  EXPECT_EQ(std::string(wv->Location), std::string(63, 'x'));
}

TEST(ValueBlocksTest, SystemValues) {
  SYSFncBlkDef sys("ADD");
  EXPECT_EQ(sys.SysIndex, 0);
  EXPECT_STREQ(sys.Format.GetUnits(), "");
  EXPECT_EQ(sys.Format.GetMin(), 1);
  EXPECT_EQ(sys.Format.GetMax(), 254);

  // Setting states also moves the range: with the values 1 and 2 the maximum drops from 254 to 2.
  // The check after the refused call relies on this.
  sys.Format.SetStatesFromText("1,One\n2,Two");
  // A negative index refuses the whole call, so neither the units nor the range of the format
  // passed along may arrive.
  sys.SetSystemValue("nothing", -1, UnitFormat(UnitFormatId::RamUsage));
  EXPECT_EQ(sys.SysIndex, 0);
  EXPECT_STREQ(sys.Format.GetUnits(), "");
  EXPECT_EQ(sys.Format.GetMax(), 2);

  // The argument is a row of the table, not the number the device uses: row 35 carries index 3.
  sys.SetSystemValue(*SystemValueRowAt(35));
  EXPECT_EQ(sys.SysIndex, 3);
  EXPECT_STREQ(sys.Format.GetUnits(), "KB");
  EXPECT_EQ(sys.Format.GetFormatIndex(), 2);
  EXPECT_EQ(sys.Format.GetMin(), 1);
  // The range now comes from the row's format and no longer from the two states, although these
  // are kept.
  EXPECT_EQ(sys.Format.GetMax(), 64000);
  EXPECT_EQ(sys.Format.GetStates().size(), 2u); // the states stay

  auto back = ReadAsExpected<SYSFncBlkDef>(Stored(sys));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->SysIndex, 3);
  EXPECT_STREQ(back->Format.GetUnits(), "KB");

  // The table: a few rows of each kind, and the rows that share a name.
  struct Row {
    int row;
    const char *name;
    int32_t index;
    const char *units;
    int32_t formatIndex;
    float lo, hi;
  };
  // An index does not identify a row: rows 18 and 28 both carry 18, and rows 7 and 39 both carry 7
  // with different units and ranges. Code that looks up a row by its index would have to know the
  // model too.
  const Row rows[] = {
      {0, "Device Address", 0, "", 0, 1, 254},   {2, "Max Loop Time", 2, "msec", 0, 0, 1000},
      {5, "Tint Cal Offset", 5, "oC", 1, -50, 50}, {7, "Modbus CRC Err", 7, "Cnts", 0, 0, 1000},
      {18, "AI8 Delta", 18, "", 0, 0, 100},        {19, "AI1 Delta", 9, "", 0, 0, 100},
      {28, "AI10 Delta", 18, "", 0, 0, 100},       {29, "DRAM usage", 19, "%", 2, 0, 100},
      {34, "rawHumT", 24, "oC", 1, 20, 35},        {36, "CPU usage", 4, "%", 2, 0, 100},
      {39, "TCP usage", 7, "", 0, 0, 10},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.row);
    const SystemValueRow *row = SystemValueRowAt(r.row);
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->Name, r.name);
    EXPECT_EQ(row->SysIndex, r.index);
    // A row holds only the id of its format; units, format index and range come from the shared
    // format that the id selects.
    const ValueFormat &f = UnitFormat(row->Format);
    EXPECT_STREQ(f.GetUnits(), r.units);
    EXPECT_EQ(f.GetFormatIndex(), r.formatIndex);
    EXPECT_EQ(f.GetMin(), r.lo);
    EXPECT_EQ(f.GetMax(), r.hi);
  }
  // The valid rows are 0 to 39, so these are the first numbers outside on either side.
  EXPECT_EQ(SystemValueRowAt(-1), nullptr);
  EXPECT_EQ(SystemValueRowAt(kSystemValueRowCount), nullptr);

  using V = std::vector<int>;
  // The comparisons cover the order as well as the rows, since the editor shows them in this
  // order.
  EXPECT_EQ(SystemValueRowsOfModel(14), (V{0, 1, 2, 35, 36, 37, 38, 39}));
  EXPECT_EQ(SystemValueRowsOfModel(19), (V{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}));
  for (int model : {20, 22})
    EXPECT_EQ(SystemValueRowsOfModel(model), (V{0, 1, 2, 3, 4, 6, 7, 8, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28}));
  // Row 8 comes directly after row 0 here, so the list is not sorted and must not be.
  for (int model : {26, 27, 28, 29})
    EXPECT_EQ(SystemValueRowsOfModel(model), (V{0, 8, 1, 2, 29, 30, 31, 32}));
  EXPECT_EQ(SystemValueRowsOfModel(31), (V{0, 8, 1, 2, 29, 30, 31, 32, 33, 34}));
  // These models have no list of their own and share one, which leaves out row 5.
  for (int model : {0, 21, 30, 32, -1})
    EXPECT_EQ(SystemValueRowsOfModel(model), (V{0, 1, 2, 3, 4, 6, 7, 8}));
}

TEST(ValueBlocksTest, NumTableParse) {
  NumTable table;
  // Commas and blanks both separate the columns, and either line ending works. The empty line,
  // "x,5" and the lone "7" are dropped. The three points left are sorted by input: 0, 2, 10.
  table.Parse("10, 100\r\n0 0\n\n10,55\r\nx,5\n7\n 2 ,  \t3\n");
  ASSERT_EQ(table.Points.size(), 3u);
  EXPECT_EQ(table.Points[0].Input, 0);
  EXPECT_EQ(table.Points[0].Output, 0);
  EXPECT_EQ(table.Points[1].Input, 2);
  EXPECT_EQ(table.Points[1].Output, 3);
  EXPECT_EQ(table.Points[2].Input, 10);
  EXPECT_EQ(table.Points[2].Output, 100); // the first line with input 10 wins
  // The rebuilt text is in the order of the points, with six decimals, a comma and two blanks
  // between the columns and a CR LF after each line.
  EXPECT_EQ(table.ToText(), "0.000000,  0.000000\r\n2.000000,  3.000000\r\n10.000000,  100.000000\r\n");

  // The text form parses back to the same points.
  NumTable again;
  // Parses the member Text rather than the returned string: ToText has to leave its result there
  // as well.
  again.Parse(table.Text.c_str());
  ASSERT_EQ(again.Points.size(), 3u);
  EXPECT_EQ(again.Points[1].Output, 3);

  // Both columns must be numbers; the second may be the only bad one.
  table.Parse("1,abc\n-2.5e1, .5\n");
  ASSERT_EQ(table.Points.size(), 1u);
  EXPECT_EQ(table.Points[0].Input, -25);
  EXPECT_EQ(table.Points[0].Output, 0.5f);

  // The text holds at most 8191 characters, so does its rebuilt form.
  std::string many;
  // The 1000 lines come to 8335 characters, 144 more than fit. The cut costs about 16 lines of 9
  // characters, so more than 900 points must remain.
  for (int i = 0; i < 1000; ++i)
    many += std::to_string(i) + "," + std::to_string(i * 2) + "\n";
  table.Parse(many.c_str());
  EXPECT_EQ(table.Text.size(), kTableTextMax);
  EXPECT_GT(table.Points.size(), 900u);
  // A rebuilt line takes at least 21 characters, so over 900 points need far more than the limit
  // and the rebuilt text is cut as well.
  EXPECT_EQ(table.ToText().size(), kTableTextMax);
}

TEST(ValueBlocksTest, TxtTableAndTheStatesOfTXT) {
  TxtTable table;
  // "Off,0" is dropped because the first column must be a number, and "5" because it has no text.
  // The second line for 1 loses to the first, and the entries are sorted by value.
  table.Parse("1,Heat\r\n0,Off\r\nOff,0\r\n5\r\n1,Cool\r\n");
  ASSERT_EQ(table.Entries.size(), 2u);
  EXPECT_EQ(table.Entries[0].Value, 0);
  EXPECT_STREQ(table.Entries[0].Text, "Off");
  EXPECT_EQ(table.Entries[1].Value, 1);
  EXPECT_STREQ(table.Entries[1].Text, "Heat");
  EXPECT_EQ(table.ToText(), "0.000000,  Off\r\n1.000000,  Heat\r\n");

  // Texts are cut to 255 characters.
  const std::string longText(300, 'y');
  // An entry's 256 bytes leave room for 255 characters and the terminator, so 45 of the 300 are
  // lost.
  table.Parse(("2," + longText).c_str());
  ASSERT_EQ(table.Entries.size(), 1u);
  EXPECT_EQ(std::string(table.Entries[0].Text), longText.substr(0, 255));

  // A TXT block read back takes its states from its table.
  TXTFncBlkDef txt("TXT1");
  txt.Input = BlkInput("DV3", true, 0);
  txt.Texts.Parse("1,Heat\n0,Off");
  // Parsing the table does not touch the block's states; they are set from it when the block is
  // read.
  EXPECT_TRUE(txt.Format.GetStates().empty());
  auto back = ReadAsExpected<TXTFncBlkDef>(Stored(txt));
  ASSERT_TRUE(back);
  EXPECT_STREQ(back->Input.Source.Text(), "DV3");
  // The text is not the one that was parsed but the rebuilt one, sorted and with six decimals.
  EXPECT_EQ(back->Texts.Text, "0.000000,  Off\r\n1.000000,  Heat\r\n");
  const auto &states = back->Format.GetStates();
  ASSERT_EQ(states.size(), 2u);
  EXPECT_STREQ(states[0].name, "Off");
  EXPECT_EQ(states[0].value, 0);
  EXPECT_STREQ(states[1].name, "Heat");
  EXPECT_EQ(states[1].value, 1);
  // The range follows the states, so it is 0 to 1 and no longer the 0 to 100 of a new block.
  EXPECT_EQ(back->Format.GetMin(), 0);
  EXPECT_EQ(back->Format.GetMax(), 1);
  char text[64];
  // 0.8 is not the exact value of a state, yet it shows the text of state 1.
  EXPECT_STREQ(back->Format.ValueText(text, sizeof text, 0.8, true), "Heat");

  // Once read, the block writes and reads back to the same bytes.
  const Bytes once = Stored(*back);
  auto again = Read(once);
  EXPECT_EQ(Stored(*again), once);
}

TEST(ValueBlocksTest, TableRecordsEndWhereTheRecordDoes) {
  TBLFncBlkDef base("TBL1");
  struct Case {
    int32_t count;
    int points; // stored
    size_t expected;
  };
  // The count is only an upper limit. Counts of 1000000 and 3 stop at the points present, 1 takes
  // the first of three, and -1 gives an empty table instead of a huge size.
  for (const Case c : {Case{2, 2, 2}, Case{1000000, 2, 2}, Case{-1, 2, 0}, Case{3, 0, 0}, Case{1, 3, 1}}) {
    SCOPED_TRACE(c.count);
    auto bytes = WithClassRecord(base, 1123, 126, [&](pStreamW &r) {
      Name16("AI2").Write(r);
      pStreamWChild table(r, 1005, 101);
      table.PutInt32(c.count);
      for (int i = 0; i < c.points; ++i) {
        table.PutFloat(static_cast<float>(i));
        table.PutFloat(static_cast<float>(i * 10));
      }
      // Two bytes are less than the 8 of a point, so they must not become one, even when the count
      // asks for more.
      table.PutInt16(7); // half an entry
    });
    auto tbl = ReadAsExpected<TBLFncBlkDef>(bytes);
    ASSERT_TRUE(tbl);
    EXPECT_STREQ(tbl->Input.Text(), "AI2");
    ASSERT_EQ(tbl->Points.Points.size(), c.expected);
    // Only these cases hold the point at index 1; the text check shows that the text too is built
    // from the points read and not from the count.
    if (c.expected == 2) {
      EXPECT_EQ(tbl->Points.Points[1].Output, 10);
      EXPECT_EQ(tbl->Points.Text, "0.000000,  0.000000\r\n1.000000,  10.000000\r\n");
    }
  }

  // A text table whose count overstates its entries.
  TXTFncBlkDef txtBase("TXT1");
  auto bytes = WithClassRecord(txtBase, 1129, 126, [](pStreamW &r) {
    BlkInput::Linked().Write(r);
    pStreamWChild table(r, 1005, 101);
    table.PutInt32(5);
    char text[256] = "Open";
    table.PutFloat(1);
    table.Write(text, 256);
    table.PutFloat(2);
    // The second entry has its value but only 100 of its 256 text bytes. It is left out as a
    // whole, so one entry remains of the five announced.
    table.Write(text, 100);
  });
  auto txt = ReadAsExpected<TXTFncBlkDef>(bytes);
  ASSERT_TRUE(txt);
  ASSERT_EQ(txt->Texts.Entries.size(), 1u);
  EXPECT_STREQ(txt->Texts.Entries[0].Text, "Open");
}

TEST(ValueBlocksTest, LinksAndRenames) {
  TBLFncBlkDef tbl("TBL1");
  // This input is a plain name that starts unset and so gives no link, unlike the input of the
  // text block further down.
  EXPECT_TRUE(tbl.GetInputLinks().empty());
  tbl.Input = "ai1";
  auto links = tbl.GetInputLinks();
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0]->Side, kSideLeft);
  EXPECT_EQ(links[0]->Position, 0.5);
  EXPECT_STREQ(links[0]->SourceName, "ai1");
  // Names match whatever their case: "AI1" renames "ai1".
  tbl.RenameLinks("AI1", "Outdoor");
  EXPECT_STREQ(tbl.Input.Text(), "Outdoor");
  tbl.RenameLinks("outdoor", "");
  EXPECT_FALSE(tbl.Input.IsSet()); // a plain reference is emptied

  TXTFncBlkDef txt("TXT1");
  links = txt.GetInputLinks(); // "--none--" with Dyn waits for its wire
  ASSERT_EQ(links.size(), 1u);
  EXPECT_STREQ(links[0]->SourceName, "--none--");
  txt.Input = BlkInput("DV1", true, 0);
  txt.RenameLinks("dv1", "Mode");
  EXPECT_STREQ(txt.Input.Source.Text(), "Mode");
  // A null new name removes the source too, but this kind of input goes back to "--none--" instead
  // of becoming empty.
  txt.RenameLinks("MODE", nullptr);
  EXPECT_STREQ(txt.Input.Source.Text(), "--none--");
  // With Dyn off, an input whose source is "--none--" no longer counts as waiting and gives no
  // link.
  txt.Input.Dyn = 0;
  EXPECT_TRUE(txt.GetInputLinks().empty());

  // These five blocks have no inputs. The old name passed below is the block's own, so a rename
  // that reached beyond the links would change it and show in the last check.
  for (int32_t code : {kBlkAV, kBlkDV, kBlkSYS, kBlkWV, kBlkWFV}) {
    std::unique_ptr<FncBlkDef> block(CreateFncBlkDef(code, "B1", 0));
    EXPECT_TRUE(block->GetInputLinks().empty()) << code;
    block->RenameLinks("B1", "B2"); // nothing to rename
    EXPECT_STREQ(block->GetName(), "B1");
  }
}

} // namespace
