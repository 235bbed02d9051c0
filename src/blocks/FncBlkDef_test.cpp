/*
 * Checks the type tables, the base block behaviour, the device order and the records of names and
 * inputs. FncBlkDef is abstract, so small local classes supply GetType, and one of them also
 * overrides linking and renaming. The record tests build bytes in memory with RecordBytes, read
 * them back through a pStreamReader and compare fields; where an older version or an odd length is
 * needed, they put the record together by hand.
 */
#include "blocks/FncBlkDef.h"

#include "base/RefHolder.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "base/RecordBytes_test.h"
#include "defs/Cord.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The code goes to the base and is also kept here, because the base constructor runs before this
// class's GetType can be reached and needs the code for the name and range.
class PlainBlock : public FncBlkDef {
public:
  PlainBlock(int32_t code, const char *name) : FncBlkDef(code, name), code_(code) {}
  PlainBlock(int32_t code, int32_t number) : FncBlkDef(code, number), code_(code) {}
  int32_t GetType() const override { return code_; }

private:
  int32_t code_;
};

// Derives from IOFncBlkDef because BlockOrderLess compares channels only when its cast to that
// class succeeds.
class ChannelBlock : public IOFncBlkDef {
public:
  ChannelBlock(int32_t code, int32_t channel) : IOFncBlkDef(code, channel), code_(code) {}
  int32_t GetType() const override { return code_; }

private:
  int32_t code_;
};

// A block with one input of each kind, renamed and linked as the classes do.
class LinkedBlock : public FncBlkDef {
public:
  LinkedBlock() : FncBlkDef(kBlkPID, "PID1") {}
  int32_t GetType() const override { return kBlkPID; }
  // An input that is not in use adds no entry, so a link's index depends on the inputs before it.
  // With Time unlinked, Reset moves from index 2 to index 1.
  InputLinks GetInputLinks() const override {
    InputLinks links;
    AddInputLink(links, kSideLeft, 0.5, Input);
    AddInputLink(links, kSideBottom, 0.5, Time);
    AddNameLink(links, kSideTop, 0.25, Reset);
    return links;
  }
  void RenameLinks(const char *oldName, const char *newName) override {
    ReplaceInputName(Input, oldName, newName);
    ReplaceInputName(Time, oldName, newName);
    ReplaceName(Reset, oldName, newName);
  }

  // Starts linked, unlike Time and Reset, which is why a fresh block already reports one link.
  BlkInput Input = BlkInput::Linked();
  BlkTimeInput Time;
  Name16 Reset;
};

TEST(FncBlkDef, TypeTables) {
  EXPECT_STREQ(BlkTypeShortName(0), "NULL");
  EXPECT_STREQ(BlkTypeShortName(kBlkAI), "AI");
  EXPECT_STREQ(BlkTypeShortName(kBlkSELD), "SEL");
  EXPECT_STREQ(BlkTypeShortName(kBlkFXD), "FX");
  EXPECT_STREQ(BlkTypeShortName(kBlkLCDADMIN), "Admin");
  EXPECT_STREQ(BlkTypeShortName(kBlkLCDBRIGHTNESS), "LBR");
  EXPECT_STREQ(BlkTypeShortName(kBlkSTA), "STA");
  EXPECT_STREQ(BlkTypeShortName(42), "");
  EXPECT_STREQ(BlkTypeShortName(-1), "");

  // Every type is digital or analog but not both, text is TXT's alone,
  // remote RAV's and RDV's alone.
  for (int32_t code = 1; code < kBlkTypeCount; ++code) {
    // Code 0 is left out of the loop because its flags are 0, which is neither digital nor analog.
    const int32_t flags = BlkTypeFlagsOf(code);
    // Each comparison counts as 0 or 1, so a sum of 1 means exactly one of the two bits is set.
    EXPECT_EQ(((flags & kBlkDigital) != 0) + ((flags & kBlkAnalog) != 0), 1) << code;
    EXPECT_EQ((flags & kBlkText) != 0, code == kBlkTXT) << code;
    EXPECT_EQ((flags & kBlkRemote) != 0, code == kBlkRAV || code == kBlkRDV) << code;
    if (flags & kBlkPhysicalMask) {
      EXPECT_TRUE(IsIOBlkType(code)) << code;
    }
    EXPECT_NE(BlkClassRecordOf(code).type, 0u) << code;
  }
  // 0x1A is 0x10 + 0x08 + 0x02: non-volatile, analog and physical output.
  EXPECT_EQ(BlkTypeFlagsOf(kBlkLCDBRIGHTNESS), 0x1A);
  EXPECT_EQ(BlkTypeFlagsOf(0), 0);
  EXPECT_EQ(BlkTypeFlagsOf(50), 0);
  EXPECT_TRUE(IsDigitalType(kBlkDI));
  EXPECT_FALSE(IsDigitalType(kBlkAV));

  struct Rec {
    int32_t code;
    uint32_t type, version;
  };
  // Covers codes that share a record type and codes whose version is not 126. The last two rows
  // lie just outside 1 to 41 and give the empty record.
  const Rec shared[] = {{kBlkPUL, 1110, 126}, {kBlkSELD, 1117, 126}, {kBlkDLY, 1117, 126}, {kBlkDSP, 1102, 126},
                        {kBlkWFV, 1127, 126}, {kBlkRDV, 1114, 126},  {kBlkWDV, 1136, 126}, {kBlkFX, 1107, 111},
                        {kBlkFXD, 1131, 111}, {kBlkSTA, 1141, 122},  {0, 0, 0},           {42, 0, 0}};
  for (const auto &r : shared) {
    EXPECT_EQ(BlkClassRecordOf(r.code).type, r.type) << r.code;
    EXPECT_EQ(BlkClassRecordOf(r.code).version, r.version) << r.code;
  }
}

TEST(FncBlkDef, ConstructionDefaults) {
  PlainBlock di(kBlkDI, "DI7");
  EXPECT_EQ(di.Format.GetMin(), 0);
  EXPECT_EQ(di.Format.GetMax(), 1);
  EXPECT_TRUE(di.IsDigital());
  PlainBlock av(kBlkAV, "AV1");
  EXPECT_EQ(av.Format.GetMax(), 100);
  EXPECT_TRUE(av.IsNonVolatile());
  EXPECT_FALSE(av.IsDigital());
  EXPECT_EQ(av.Register, static_cast<int32_t>(0x80000002u));
  EXPECT_EQ(av.GetDefType(), kDefBlock);
  EXPECT_STREQ(av.GetName(), "AV1");
  av.SetName("definition name");
  EXPECT_STREQ(av.GetName(), "AV1"); // SetName is the QNDef name, not the block name
  EXPECT_EQ(av.Reserved(5), 0);
  EXPECT_EQ(av.GetInputLinks().size(), 0u);

  EXPECT_STREQ(PlainBlock(kBlkPID, 12).GetName(), "PID12");
  // Five letters and ten digits make 15 characters, the longest text a 16-byte name can hold.
  EXPECT_STREQ(PlainBlock(kBlkLCDADMIN, 2147483647).GetName(), "Admin2147483647");
  // The 19 letters are cut to the first 15.
  EXPECT_STREQ(PlainBlock(kBlkAV, "ABCDEFGHIJKLMNOPQRS").GetName(), "ABCDEFGHIJKLMNO");

  ChannelBlock ai(kBlkAI, 0);
  EXPECT_STREQ(ai.GetName(), "AI1");
  EXPECT_EQ(ai.Channel, 0);
  EXPECT_EQ(ai.Column, 0);
  EXPECT_EQ(ai.Row, -1);

  PlainBlock a(kBlkAV, "A"), b(kBlkAV, "B");
  // The ids must grow even between two blocks made directly after each other, a before b.
  EXPECT_GT(b.BlockId, a.BlockId);
}

TEST(FncBlkDef, Registers) {
  struct Case {
    int32_t reg, valueType, probe;
    bool uses;
  };
  // The row with register -5 and probe -4 would match as a second register if the sign were not
  // tested first. The last row probes the lowest 32-bit value, where 2147483647 + 1 would land if
  // it wrapped.
  const Case cases[] = {
      {100, 1, 100, true},  {100, 1, 101, true},       {100, 1, 102, false}, {100, 1, 99, false},
      {100, 0, 100, true},  {100, 0, 101, false},      {-5, 0, -5, false},   {-5, 1, -4, false},
      {0, 0, 0, true},      {2147483647, 1, -2147483647 - 1, false},
  };
  for (const auto &c : cases) {
    PlainBlock block(kBlkAV, "AV1");
    block.Register = c.reg;
    block.ValueType = c.valueType;
    EXPECT_EQ(block.UsesRegister(c.probe), c.uses) << c.reg << " " << c.valueType << " " << c.probe;
  }
  PlainBlock block(kBlkAV, "AV1");
  // Register is still unset here, which shows that the result follows the base passed in and not
  // the block's own register.
  EXPECT_EQ(block.GetRegisters(40), std::vector<int32_t>({40}));
  block.ValueType = FncBlkDef::kValueFloat32;
  EXPECT_EQ(block.GetRegisters(40), std::vector<int32_t>({40, 41}));
}

TEST(FncBlkDef, RenamingAndLinks) {
  LinkedBlock block;
  auto links = block.GetInputLinks();
  ASSERT_EQ(links.size(), 1u); // "--none--" with Dyn counts as a link
  EXPECT_STREQ(links[0]->SourceName, "--none--");

  block.Input = BlkInput("AI1", true, 0);
  block.Time = BlkTimeInput("ai1", false, 5, BlkTimeInput::kMinutes); // not linked
  block.Reset = "Ai1";
  links = block.GetInputLinks();
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0]->Side, kSideLeft);
  EXPECT_EQ(links[1]->Side, kSideTop);
  EXPECT_EQ(links[1]->Position, 0.25);
  // Compares pointers, not text: the link refers to the name buffer inside the block, so it must
  // not outlive the block.
  EXPECT_EQ(links[1]->SourceName, block.Reset.Text());

  // One call reaches all three spellings, AI1, ai1 and Ai1, and also the source of Time, although
  // Time is not linked.
  block.RenameLinks("ai1", "ROOM");
  EXPECT_STREQ(block.Input.Source.Text(), "ROOM");
  EXPECT_STREQ(block.Time.Source.Text(), "ROOM");
  EXPECT_STREQ(block.Reset.Text(), "ROOM");

  // An empty new name turns an input's source into the "--none--" text, while a plain name such as
  // Reset becomes empty.
  block.RenameLinks("room", "");
  EXPECT_STREQ(block.Input.Source.Text(), "--none--");
  EXPECT_STREQ(block.Time.Source.Text(), "--none--");
  EXPECT_STREQ(block.Reset.Text(), "");
  EXPECT_FALSE(block.Reset.IsSet());

  block.Input.Source = "X";
  // A new name made only of separators and blanks counts as empty for an input.
  block.RenameLinks("x", " ,\t");
  EXPECT_STREQ(block.Input.Source.Text(), "--none--");
  // The "--none--" text is matched like any other source name, again without regard to case.
  block.RenameLinks("--NONE--", "AI2");
  EXPECT_STREQ(block.Input.Source.Text(), "AI2");

  // An empty old name renames nothing (an unset reference stays unset).
  block.Reset.Clear();
  block.RenameLinks("", "AI3");
  EXPECT_FALSE(block.Reset.IsSet());
  block.RenameLinks(nullptr, "AI3");
  EXPECT_FALSE(block.Reset.IsSet());

  Name16 longName;
  longName = "TWENTY_CHARACTERS_XX";
  EXPECT_STREQ(longName.Text(), "TWENTY_CHARACTE");
  EXPECT_TRUE(longName.Equals("twenty_characte"));
  // Only the stored name is cut to 15 characters; the text it is compared with is not, so the full
  // original no longer matches.
  EXPECT_FALSE(longName.Equals("twenty_characters_xx"));

  // Two inputs divide the side into thirds: (0 + 1) / (2 + 1) and (1 + 1) / (2 + 1).
  EXPECT_DOUBLE_EQ(SpreadPosition(0, 2), 1.0 / 3);
  EXPECT_DOUBLE_EQ(SpreadPosition(1, 2), 2.0 / 3);
}

TEST(FncBlkDef, BlockOrder) {
  RefHolder<FncBlkDef> av(new PlainBlock(kBlkAV, "AV1")), pid(new PlainBlock(kBlkPID, "PID1"));
  RefHolder<FncBlkDef> ai3(new ChannelBlock(kBlkAI, 3)), ai1(new ChannelBlock(kBlkAI, 1));
  RefHolder<FncBlkDef> av2(new PlainBlock(kBlkAV, "AV2"));
  EXPECT_TRUE(BlockOrderLess(av, pid));
  EXPECT_FALSE(BlockOrderLess(pid, av));
  EXPECT_TRUE(BlockOrderLess(ai1, ai3));
  EXPECT_FALSE(BlockOrderLess(ai3, ai1));
  // The type code decides before the channel: AI is 1 and AV is 5, so channel 3 does not matter.
  EXPECT_TRUE(BlockOrderLess(ai3, av));
  // False in both directions means equal, as a sort's comparison requires for blocks without a
  // channel.
  EXPECT_FALSE(BlockOrderLess(av, av2));
  EXPECT_FALSE(BlockOrderLess(av2, av));
}

TEST(BlkInput, RecordVersions) {
  // Current records narrow the value to a float.
  BlkInput in("AI1", true, 0.1);
  in.Edge = 1;
  auto bytes = RecordBytes([&](pStreamW &w) { in.Write(w); });
  // The parts are the enclosing header, the input's header, the name record (12 bytes of header
  // and 16 of text), the float, and the Dyn and Edge bytes.
  ASSERT_EQ(bytes.size(), 12u + 12u + 28u + 4u + 2u);
  pStreamReader top(bytes.data(), static_cast<int32_t>(bytes.size()));
  BlkInput back;
  back.Read(top);
  EXPECT_STREQ(back.Source.Text(), "AI1");
  EXPECT_EQ(back.Value, static_cast<double>(0.1f));
  EXPECT_EQ(back.Dyn, 1);
  EXPECT_EQ(back.Edge, 1);

  struct Case {
    uint32_t version;
    bool doubleValue;
    uint8_t edge;
  };
  // The value is a double up to version 115 and a float from 116. The edge byte counts from
  // version 105.
  const Case cases[] = {{115, true, 1}, {116, false, 1}, {105, true, 1}, {104, true, 0}};
  for (const auto &c : cases) {
    auto old = RecordBytes([&](pStreamW &w) {
      pStreamWChild r(w, BlkInput::kRecordType, c.version);
      Name16("PV").Write(r);
      if (c.doubleValue)
        r.PutDouble(0.1);
      else
        r.PutFloat(0.1f);
      r.PutByte(1);
      r.PutByte(1);
    });
    pStreamReader t(old.data(), static_cast<int32_t>(old.size()));
    BlkInput got;
    // The preset 9 shows that reading version 104 sets Edge to 0 instead of leaving it, even
    // though the record holds a further byte.
    got.Edge = 9;
    got.Read(t);
    EXPECT_EQ(got.Value, c.doubleValue ? 0.1 : static_cast<double>(0.1f)) << c.version;
    EXPECT_EQ(got.Edge, c.edge) << c.version;
    EXPECT_STREQ(got.Source.Text(), "PV");
  }

  // A missing record leaves the input as it was.
  auto empty = RecordBytes([](pStreamW &) {});
  pStreamReader t(empty.data(), static_cast<int32_t>(empty.size()));
  BlkInput kept = BlkInput::Constant(4);
  kept.Read(t);
  EXPECT_EQ(kept.Value, 4);
  EXPECT_FALSE(kept.Source.IsSet());
}

TEST(BlkInput, TimeInputUnits) {
  BlkTimeInput t("--none--", false, 10, BlkTimeInput::kHours);
  auto bytes = RecordBytes([&](pStreamW &w) {
    // Written twice so that the same bytes can be read once under a current parent version and
    // once under an old one.
    t.Write(w);
    t.Write(w);
  });
  pStreamReader top(bytes.data(), static_cast<int32_t>(bytes.size()));
  BlkTimeInput current, old;
  current.Read(top, 126);
  EXPECT_EQ(current.Unit, BlkTimeInput::kHours);
  EXPECT_EQ(current.Value, 10);
  old.Unit = BlkTimeInput::kMinutes;
  old.Read(top, 109); // the unit record is not read: seconds
  EXPECT_EQ(old.Unit, BlkTimeInput::kSeconds);
  EXPECT_EQ(top.Remaining(), 12 + 4); // the unread unit record is left to the parent
  EXPECT_EQ(BlkTimeInput().Unit, BlkTimeInput::kSeconds);
}

TEST(Name16, EqualsIgnoresOnlyAsciiLetterCase) {
  struct Case {
    const char *name;
    const char *other;
    bool equal;
  };
  // The bracket and brace pairs, like 0xC9 and 0xE9, differ by 0x20 just as ASCII letter cases do,
  // so a comparison that merely masks that bit would wrongly match them. A null text equals only
  // an empty name.
  const Case cases[] = {
      {"Setpoint", "setPOINT", true}, {"AV1", "av1", true},         {"AV1", "AV10", false},
      {"AV10", "AV1", false},         {"", nullptr, true},          {"A", nullptr, false},
      {"[x]", "{X}", false},          {"\xC9t\xE9", "\xE9T\xC9", false}, {"\xC9t", "\xC9T", true},
      {"ABCDEFGHIJKLMNO", "abcdefghijklmno", true}, {"ABCDEFGHIJKLMNO", "abcdefghijklmnp", false},
  };
  for (const Case &c : cases) {
    Name16 name(c.name);
    EXPECT_EQ(name.Equals(c.other), c.equal) << c.name << " / " << (c.other ? c.other : "null");
  }
}

TEST(Name16, Records) {
  // The whole buffer travels, bytes after the terminator included; a name
  // filling all 16 bytes is cut to end inside the buffer.
  auto bytes = RecordBytes([](pStreamW &w) {
    {
      pStreamWChild a(w, Name16::kRecordType, 126);
      // Three letters, the zero, eleven more characters and the literal's own terminator make the
      // 16 bytes.
      a.Write("AI1\0junkjunkjun", 16);
    }
    pStreamWChild b(w, Name16::kRecordType, 126);
    b.Write("ABCDEFGHIJKLMNOP", 16);
  });
  pStreamReader top(bytes.data(), static_cast<int32_t>(bytes.size()));
  Name16 a, b;
  a.Read(top);
  b.Read(top);
  EXPECT_STREQ(a.Text(), "AI1");
  EXPECT_EQ(0, std::memcmp(a.text + 4, "junk", 4));
  EXPECT_STREQ(b.Text(), "ABCDEFGHIJKLMNO");

  auto shortName = RecordBytes([](pStreamW &w) {
    pStreamWChild r(w, Name16::kRecordType, 126);
    // A record of 4 bytes is shorter than the 16-byte field, so nothing is taken from it and the
    // name stays unset.
    r.Write("AI1", 4);
  });
  pStreamReader t(shortName.data(), static_cast<int32_t>(shortName.size()));
  Name16 none;
  none.Read(t);
  EXPECT_FALSE(none.IsSet());
}

} // namespace
