// The physical I/O blocks: defaults, records and their older versions, wire
// ends and renaming.
#include "blocks/AIFncBlkDef.h"
#include "blocks/AOFncBlkDef.h"
#include "blocks/BlockFixtures_test.h"
#include "blocks/CIFncBlkDef.h"
#include "blocks/DIFncBlkDef.h"
#include "blocks/DOFncBlkDef.h"
#include "blocks/DSPFncBlkDef.h"
#include "blocks/FIFncBlkDef.h"
#include "blocks/LCDADMINFncBlkDef.h"
#include "blocks/LCDBRIGHTNESSFncBlkDef.h"
#include "blocks/PIRFncBlkDef.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <typeinfo>
#include <utility>
#include <vector>

namespace {

using namespace blockfixtures;

// Null when the block is of another class, so tests check the result before using it. The block
// keeps its owner.
template <class T> T *As(const std::unique_ptr<FncBlkDef> &block) { return dynamic_cast<T *>(block.get()); }

// One block of each physical type with every class field away from its
// default.
std::vector<std::unique_ptr<FncBlkDef>> FilledIOBlocks() {
  // The order matters: InputLinks, Renaming and PythonDecodesTheClassRecords pick blocks by their
  // index here. A new block belongs at the end, together with a new row in the expected links.
  std::vector<std::unique_ptr<FncBlkDef>> blocks;
  // The mask 0x1000 has only bit 12 set, so the constructor chooses input kind 12. The decoded
  // record later shows both as 12 and 4096.
  auto *ai = new AIFncBlkDef("Supply", 3, 0x1000);
  ai->InputLo = -40;
  ai->InputHi = 120.5;
  ai->Filter = BlkInput("AV2", true, 3.5);
  // Set apart from Dyn so that the two flags can be told from each other in the bytes; the other
  // inputs here leave Edge at 0.
  ai->Filter.Edge = 1;
  blocks.emplace_back(ai);
  auto *ao = new AOFncBlkDef("Valve", 1);
  ao->Source = "PID1";
  ao->OutputLo = 2;
  ao->OutputHi = 98;
  ao->OutputKind = AOFncBlkDef::kMilliAmps4To20;
  blocks.emplace_back(ao);
  auto *di = new DIFncBlkDef(4);
  di->NormallyOpen = 1;
  blocks.emplace_back(di);
  auto *dout = new DOFncBlkDef(0);
  dout->Source = "TST1";
  blocks.emplace_back(dout);
  auto *ci = new CIFncBlkDef("Meter", 6);
  ci->UnitsPerPulse = 0.25f;
  ci->Reset = "DI3";
  ci->ResetEdge = 1;
  blocks.emplace_back(ci);
  auto *fi = new FIFncBlkDef(7);
  fi->UnitsPerHz = 2.5f;
  blocks.emplace_back(fi);
  // PIR, the display and its service blocks are not bound to a channel, so the factory makes them.
  // The static_cast relies on the class table holding the built-in classes at this point.
  auto *pir = static_cast<PIRFncBlkDef *>(CreateFncBlkDef(kBlkPIR, "Motion", 0));
  pir->MovementRate = 7.5;
  pir->StillRate = 0.25;
  blocks.emplace_back(pir);
  // The name "X" has no effect on this block or the two after it, which take fixed names of their
  // own.
  auto *dsp = static_cast<DSPFncBlkDef *>(CreateFncBlkDef(kBlkDSP, "X", 0));
  dsp->Source = "AV1";
  blocks.emplace_back(dsp);
  auto *admin = static_cast<LCDADMINFncBlkDef *>(CreateFncBlkDef(kBlkLCDADMIN, "X", 0));
  admin->Input = BlkInput("DI2", true, 1);
  blocks.emplace_back(admin);
  auto *lbr = static_cast<LCDBRIGHTNESSFncBlkDef *>(CreateFncBlkDef(kBlkLCDBRIGHTNESS, "X", 0));
  lbr->Brightness = BlkInput("AV3", true, 80);
  lbr->Input = BlkInput("DI1", true, 0);
  blocks.emplace_back(lbr);
  // Changes two base fields as well, so that the base record also differs from its defaults.
  for (auto &block : blocks) {
    block->Register = 200;
    block->Description = "filled";
  }
  return blocks;
}

TEST(IOBlocks, WriteReadWriteGivesTheSameBytes) {
  for (const auto &block : FilledIOBlocks()) {
    const int32_t code = block->GetType();
    SCOPED_TRACE(BlkTypeShortName(code));
    const Bytes once = Stored(*block);
    auto back = Read(once);
    ASSERT_EQ(back->GetType(), code);
    // References let typeid report the class of the object itself. The comparison is exact, so a
    // NEWUNKOWNFncBlkDef placeholder carrying the right code would still fail.
    const FncBlkDef &original = *block, &reread = *back;
    EXPECT_EQ(typeid(reread), typeid(original));
    EXPECT_EQ(Stored(*back), once);
    // The cast is valid for all ten blocks, the display and service blocks included, because each
    // has an IOFncBlkDef base.
    EXPECT_EQ(static_cast<IOFncBlkDef &>(*back).Channel, static_cast<IOFncBlkDef &>(*block).Channel);

    // Outer record, then QNDef, base, channel and the class record.
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {1100 + code, 126}, {3000, 101}, {1007, 126}, {1008, 126}, {BlkClassRecordOf(code).type, 126}};
    // The class record type is looked up because it need not be 1100 plus the code or belong to
    // one type alone: AO and DSP both store theirs as 1102.
    EXPECT_EQ(OuterRecords(once), expected);

    std::unique_ptr<FncBlkDef> clone(CloneFncBlkDef(*block));
    const FncBlkDef &copy = *clone;
    EXPECT_EQ(typeid(copy), typeid(original));
  }
}

TEST(IOBlocks, Defaults) {
  // Only bit 12 of the mask is set, so kind 12 is chosen and its format, 0 to 10 Amps, is applied.
  AIFncBlkDef ct("T1", 3, 0x1000);
  EXPECT_EQ(ct.InputKind, 12);
  EXPECT_EQ(ct.KindMask, 0x1000);
  EXPECT_STREQ(ct.Format.GetUnits(), "Amps");
  EXPECT_EQ(ct.Format.GetFormatIndex(), 1);
  EXPECT_EQ(ct.Format.GetMin(), 0);
  EXPECT_EQ(ct.Format.GetMax(), 10);
  EXPECT_EQ(ct.Channel, 3);
  EXPECT_EQ(ct.Row, -1);

  // The lowest supported kind wins; kinds above 14 do not count.
  AIFncBlkDef therm("T2", 0, 0x0201 | 0x8000);
  // 0x0201 sets bits 0 and 9, so kind 0 is taken before 9. Bit 15 from 0x8000 lies beyond the last
  // kind, 14.
  EXPECT_EQ(therm.InputKind, 0);
  EXPECT_STREQ(therm.Format.GetUnits(), "oC");
  // Bits 8 and 9 are set, so kind 8 is taken, with its range of 0 to 4095.
  AIFncBlkDef counts("T3", 0, 0x0300);
  EXPECT_EQ(counts.InputKind, 8);
  EXPECT_STREQ(counts.Format.GetUnits(), "cnts");
  EXPECT_EQ(counts.Format.GetMax(), 4095);
  // None of these masks has a bit from 0 to 14. The kind falls back to 0, but that kind's format
  // is not applied: the units stay empty instead of "oC".
  for (int32_t mask : {0, 0x8000, 0x7fff0000}) {
    AIFncBlkDef none("T4", 0, mask);
    EXPECT_EQ(none.InputKind, 0) << mask;
    EXPECT_STREQ(none.Format.GetUnits(), "") << mask;
    EXPECT_EQ(none.Format.GetFormatIndex(), 0) << mask;
    EXPECT_EQ(none.Format.GetMax(), 100) << mask;
  }

  // Made from a channel alone, the block is named after the channel counted from one, and starts
  // with kind 2. The mask 4095 has bits 0 to 11 set, so kinds 12 to 14 are not among those
  // supported.
  AIFncBlkDef plain(0);
  EXPECT_STREQ(plain.GetName(), "AI1");
  EXPECT_EQ(plain.InputKind, 2);
  EXPECT_EQ(plain.KindMask, 4095);
  EXPECT_EQ(plain.InputLo, 0);
  EXPECT_EQ(plain.InputHi, 100);
  // The filter starts as a constant and not as a wire, so it shows "--none--" but gives no link.
  EXPECT_STREQ(plain.Filter.Source.Text(), "--none--");
  EXPECT_FALSE(plain.Filter.Dyn);
  EXPECT_TRUE(plain.GetInputLinks().empty());

  // Holds references, so the blocks have to be declared before the table and outlive it.
  struct Named {
    const FncBlkDef &block;
    const char *name;
    const char *units;
    int32_t formatIndex;
    float hi;
    int32_t channel;
  };
  AOFncBlkDef ao(2);
  DIFncBlkDef di(0);
  DOFncBlkDef dout(15);
  CIFncBlkDef ci(1);
  FIFncBlkDef fi(4);
  PIRFncBlkDef pir("Hall");
  const Named named[] = {
      {ao, "AO3", "", 0, 100, 2},  {di, "DI1", "", 0, 1, 0},       {dout, "DO16", "", 0, 1, 15},
      {ci, "CI2", "Cnts", 0, 10000, 1}, {fi, "FI5", "Hz", 0, 500, 4}, {pir, "Hall", "m/sec", 1, 100, -1},
  };
  // Names count channels from one, so channel 2 gives "AO3" and channel 15 gives "DO16". The PIR
  // block keeps the name it was given and has channel -1, meaning none.
  for (const auto &n : named) {
    SCOPED_TRACE(n.name);
    EXPECT_STREQ(n.block.GetName(), n.name);
    EXPECT_STREQ(n.block.Format.GetUnits(), n.units);
    EXPECT_EQ(n.block.Format.GetFormatIndex(), n.formatIndex);
    EXPECT_EQ(n.block.Format.GetMin(), 0);
    EXPECT_EQ(n.block.Format.GetMax(), n.hi);
    EXPECT_EQ(static_cast<const IOFncBlkDef &>(n.block).Channel, n.channel);
  }
  EXPECT_EQ(ao.OutputHi, 100);
  EXPECT_EQ(ao.OutputKind, 0);
  EXPECT_EQ(di.NormallyOpen, 0);
  EXPECT_EQ(ci.UnitsPerPulse, 1.0f);
  EXPECT_EQ(fi.UnitsPerHz, 1.0f);
  EXPECT_EQ(pir.MovementRate, 5.0);
  EXPECT_EQ(pir.StillRate, 0.1);

  // The display and its service blocks take their own names whatever the
  // factory is given, and are bound to no channel.
  const std::pair<int32_t, const char *> fixed[] = {
      {kBlkDSP, "LCD"}, {kBlkLCDADMIN, "Admin"}, {kBlkLCDBRIGHTNESS, "LBR"}};
  for (const auto &[code, name] : fixed) {
    std::unique_ptr<FncBlkDef> block(CreateFncBlkDef(code, "Asked", 1));
    ASSERT_NE(block, nullptr) << code;
    EXPECT_STREQ(block->GetName(), name);
    // The factory still applies the flag, although these blocks ignore the requested name.
    EXPECT_EQ(block->GetFlag(), 1);
    EXPECT_EQ(static_cast<IOFncBlkDef &>(*block).Channel, -1);
  }
  std::unique_ptr<FncBlkDef> pirMade(CreateFncBlkDef(kBlkPIR, "Stair", 0));
  ASSERT_NE(As<PIRFncBlkDef>(pirMade), nullptr);
  EXPECT_STREQ(pirMade->GetName(), "Stair");
  // The two inputs start differently: Brightness is a constant 100, while Input is already a wire
  // end without a source. InputLinks depends on this difference.
  LCDBRIGHTNESSFncBlkDef lbr;
  EXPECT_EQ(lbr.Brightness.Value, 100);
  EXPECT_FALSE(lbr.Brightness.Dyn);
  EXPECT_TRUE(lbr.Input.IsLinked());

  // The channel-bound types are made by the device alone.
  for (int32_t code : {kBlkAI, kBlkAO, kBlkDI, kBlkDO, kBlkCI, kBlkFI})
    EXPECT_EQ(CreateFncBlkDef(code, "AI5", 0), nullptr) << code;
}

TEST(IOBlocks, InputKinds) {
  struct Kind {
    int32_t index;
    const char *name;
    const char *units;
    int32_t formatIndex;
    float hi;
  };
  const Kind kinds[] = {
      {0, "THERM 10K Type II", "oC", 1, 100}, {1, "4 - 20 mA", "", 1, 100},
      {2, "0 - 10 Volts", "", 1, 100},        {7, "0 - 0.2 Volts", "", 1, 100},
      {8, "0 - FS Counts", "cnts", 0, 4095},  {9, "THERM 10K Type III", "oC", 1, 100},
      {10, "Set By MODBUS", "", 1, 100},      {11, "Lookup table items", "", 1, 100},
      {12, "CT Tyrel-10A", "Amps", 1, 10},    {13, "CT Tyrel-20A", "Amps", 1, 20},
      {14, "CT Tyrel-50A", "Amps", 1, 50},
  };
  for (const auto &k : kinds) {
    EXPECT_STREQ(AIInputKindName(k.index), k.name);
    AIFncBlkDef ai(0);
    // Choosing a kind also replaces the display format. A new block has kind 2, so units or a
    // range left over from that kind would show in the checks below.
    ASSERT_TRUE(ai.SetInputKind(k.index));
    EXPECT_EQ(ai.InputKind, k.index);
    EXPECT_STREQ(ai.Format.GetUnits(), k.units) << k.name;
    EXPECT_EQ(ai.Format.GetFormatIndex(), k.formatIndex) << k.name;
    EXPECT_EQ(ai.Format.GetMin(), 0) << k.name;
    EXPECT_EQ(ai.Format.GetMax(), k.hi) << k.name;
  }
  // A kind read from a damaged file is kept but names nothing.
  for (int32_t bad : {-1, 15, 1000}) {
    EXPECT_STREQ(AIInputKindName(bad), "");
    EXPECT_EQ(AIInputKindFormat(bad), nullptr);
    AIFncBlkDef ai(0);
    // A refused kind changes nothing, so the block keeps the 2 it was made with.
    EXPECT_FALSE(ai.SetInputKind(bad));
    EXPECT_EQ(ai.InputKind, 2);
  }
  // Reading does not go through the check in SetInputKind: kind 99 is taken over as stored. The
  // record also ends after two integers, so the fields after the mask are missing.
  auto odd = ReadAs<AIFncBlkDef>(OldBlock(kBlkAI, 126, [](pStreamW &r) {
    r.PutInt32(99);
    r.PutInt32(-1);
  }));
  ASSERT_NE(odd, nullptr);
  EXPECT_EQ(odd->InputKind, 99);
  EXPECT_STREQ(AIInputKindName(odd->InputKind), "");
}

// An analog input class record as the writer of version v stored it.
Bytes OldAI(uint32_t v, int32_t mask) {
  // The version applies to the class record. The limits and the filter change with it, while the
  // first four fields have the same layout in all versions tested.
  return OldBlock(kBlkAI, v, [=](pStreamW &r) {
    r.PutInt32(3);
    r.PutInt32(mask);
    r.PutDouble(-10);
    r.PutDouble(50);
    // From 120 the filter is a complete input with source and flags. Before that it was a plain
    // integer, which must come back as a constant: the 4 reads as value 4 with source "--none--"
    // and Dyn 0.
    if (v >= 120)
      BlkInput("AV9", true, 2.5).Write(r);
    else
      r.PutInt32(4);
  });
}

TEST(IOBlocks, AnalogInputVersions) {
  struct Case {
    uint32_t version;
    int32_t mask, expectedMask;
    const char *filterSource;
    uint8_t filterDyn;
    double filterValue;
  };
  // The mask 511 has bits 0 to 8 set and reads as 1023 at versions 100 and 108, thus gaining bit
  // 9. From the 110 row on masks are kept as stored, even the 0 in the last row.
  const Case cases[] = {
      {100, 511, 1023, "--none--", 0, 4}, {108, 511, 1023, "--none--", 0, 4},
      {110, 511, 511, "--none--", 0, 4},  {119, 0x7001, 0x7001, "--none--", 0, 4},
      {120, 511, 511, "AV9", 1, 2.5},     {126, 0, 0, "AV9", 1, 2.5},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.version);
    auto ai = ReadAs<AIFncBlkDef>(OldAI(c.version, c.mask));
    ASSERT_NE(ai, nullptr);
    // The class record holds no channel; this one comes from the records that OldBlock places
    // before it.
    EXPECT_EQ(ai->Channel, 2);
    EXPECT_EQ(ai->InputKind, 3);
    EXPECT_EQ(ai->KindMask, c.expectedMask);
    EXPECT_EQ(ai->InputLo, -10);
    EXPECT_EQ(ai->InputHi, 50);
    EXPECT_STREQ(ai->Filter.Source.Text(), c.filterSource);
    EXPECT_EQ(ai->Filter.Dyn, c.filterDyn);
    EXPECT_EQ(ai->Filter.Value, c.filterValue);
  }
}

TEST(IOBlocks, OtherOlderVersions) {
  // Digital inputs stored before the option were normally open.
  for (auto [version, expected] : {std::pair{101u, 1}, {102u, 1}, {103u, 0}, {126u, 0}}) {
    // The stored value is 0 in all four cases, so the 1 expected for 101 and 102 can only come
    // from the version and not from the record.
    auto di = ReadAs<DIFncBlkDef>(OldBlock(kBlkDI, version, [](pStreamW &r) { r.PutInt32(0); }));
    ASSERT_NE(di, nullptr);
    EXPECT_EQ(di->NormallyOpen, expected) << version;
  }
  // With no class record at all the block counts as an old one and reads as normally open, whereas
  // a newly made DI block starts at 0.
  auto noRecord = ReadAs<DIFncBlkDef>(InParent([](pStreamW &parent) {
    pStreamWChild outer(parent, 1100 + kBlkDI, 126);
    BaseOnly(kBlkDI, "DI1", 0).Write(outer);
  }));
  ASSERT_NE(noRecord, nullptr);
  EXPECT_EQ(noRecord->NormallyOpen, 1);

  // The output kind came with version 113: older records read 0 whatever
  // follows.
  for (auto [version, expected] : {std::pair{112u, 0}, {113u, 1}}) {
    // The final integer is written for both versions. At 112 the reader must leave it alone, and
    // OutputKind stays 0 although a 1 is there.
    auto ao = ReadAs<AOFncBlkDef>(OldBlock(kBlkAO, version, [](pStreamW &r) {
      Name16("PID2").Write(r);
      r.PutDouble(4);
      r.PutDouble(20);
      r.PutInt32(1);
    }));
    ASSERT_NE(ao, nullptr);
    EXPECT_STREQ(ao->Source.Text(), "PID2");
    EXPECT_EQ(ao->OutputLo, 4);
    EXPECT_EQ(ao->OutputHi, 20);
    EXPECT_EQ(ao->OutputKind, expected) << version;
  }

  // The motion sensor's rates are read only from outer records after 101.
  for (auto [outerVersion, movement, still] : {std::tuple{100u, 5.0, 0.1}, {101u, 5.0, 0.1}, {102u, 9.0, 0.5}}) {
    // The class record is version 126 in all three cases and only the outer version changes. Up to
    // 101 the stored 9 and 0.5 are passed over and the defaults 5 and 0.1 remain.
    auto pir = ReadAs<PIRFncBlkDef>(OldBlock(
        kBlkPIR, 126,
        [](pStreamW &r) {
          r.PutDouble(9);
          r.PutDouble(0.5);
        },
        outerVersion));
    ASSERT_NE(pir, nullptr);
    EXPECT_EQ(pir->MovementRate, movement) << outerVersion;
    EXPECT_EQ(pir->StillRate, still) << outerVersion;
  }

  // The brightness block clears both inputs before reading them.
  auto lbr = ReadAs<LCDBRIGHTNESSFncBlkDef>(OldBlock(kBlkLCDBRIGHTNESS, 126, [](pStreamW &) {}));
  // The class record is present but empty, so the values below show the state before reading: 0
  // and unlinked, unlike the 100 and the open wire end of a new block.
  ASSERT_NE(lbr, nullptr);
  EXPECT_EQ(lbr->Brightness.Value, 0);
  EXPECT_FALSE(lbr->Brightness.Source.IsSet());
  EXPECT_FALSE(lbr->Input.IsLinked());
}

TEST(IOBlocks, InputLinks) {
  // Copies a link's fields for comparison. The source is held as a std::string so that names
  // compare by their text and not by address.
  struct Link {
    int32_t side;
    double position;
    std::string source;
    bool operator==(const Link &) const = default;
  };
  auto links = [](const FncBlkDef &block) {
    std::vector<Link> out;
    for (const auto &l : block.GetInputLinks())
      out.push_back({l->Side, l->Position, l->SourceName});
    return out;
  };
  using L = std::vector<Link>;
  auto blocks = FilledIOBlocks();
  // One row per block in the order of FilledIOBlocks. An empty row means that the type has no
  // input to wire.
  const L expected[] = {
      {{kSideRight, 0.75, "AV2"}},                            // AI filter
      {{kSideLeft, 0.5, "PID1"}},                             // AO
      {},                                                     // DI
      {{kSideLeft, 0.5, "TST1"}},                             // DO
      {{kSideRight, 0.7, "DI3"}},                             // CI reset
      {},                                                     // FI
      {},                                                     // PIR
      {{kSideLeft, 0.5, "AV1"}},                              // DSP
      {{kSideLeft, 0.5, "DI2"}},                              // LCDADMIN
      {{kSideLeft, 0.3, "AV3"}, {kSideLeft, 0.6, "DI1"}},     // LCDBRIGHTNESS
  };
  // Stops the test on a mismatch, because the loop below indexes both lists together.
  ASSERT_EQ(blocks.size(), std::size(expected));
  for (size_t i = 0; i < blocks.size(); ++i)
    EXPECT_EQ(links(*blocks[i]), expected[i]) << BlkTypeShortName(blocks[i]->GetType());

  // Unset references and inputs that are not wired draw nothing.
  AOFncBlkDef ao(0);
  // A plain reference such as Source counts as wired once it has a name, so an empty one gives no
  // link.
  EXPECT_TRUE(ao.GetInputLinks().empty());
  LCDBRIGHTNESSFncBlkDef lbr;
  // An input goes by Dyn and not by its name: it keeps its wire end even while the source is
  // "--none--". Brightness is a constant here and gives none.
  EXPECT_EQ(links(lbr), (L{{kSideLeft, 0.6, "--none--"}}));
  lbr.Input.Dyn = 0;
  EXPECT_TRUE(lbr.GetInputLinks().empty());
}

TEST(IOBlocks, Renaming) {
  auto blocks = FilledIOBlocks();
  // The casts are unchecked, so these indices have to match the order in FilledIOBlocks.
  auto &ai = static_cast<AIFncBlkDef &>(*blocks[0]);
  auto &ao = static_cast<AOFncBlkDef &>(*blocks[1]);
  auto &ci = static_cast<CIFncBlkDef &>(*blocks[4]);
  auto &dsp = static_cast<DSPFncBlkDef &>(*blocks[7]);
  auto &admin = static_cast<LCDADMINFncBlkDef &>(*blocks[8]);
  auto &lbr = static_cast<LCDBRIGHTNESSFncBlkDef &>(*blocks[9]);

  // Each rename is offered to every block, which also shows that blocks with other sources are
  // left alone. Several old names differ from the stored ones in case, as "dI2" does from "DI2",
  // because names must match without regard to case.
  for (auto &block : blocks) {
    block->RenameLinks("av2", "Mixed");
    block->RenameLinks("pid1", "Loop");
    block->RenameLinks("DI3", "Door");
    block->RenameLinks("AV1", "Shown");
    block->RenameLinks("dI2", "Key");
    block->RenameLinks("av3", "Level");
  }
  EXPECT_STREQ(ai.Filter.Source.Text(), "Mixed");
  EXPECT_STREQ(ao.Source.Text(), "Loop");
  EXPECT_STREQ(ci.Reset.Text(), "Door");
  EXPECT_STREQ(dsp.Source.Text(), "Shown");
  EXPECT_STREQ(admin.Input.Source.Text(), "Key");
  EXPECT_STREQ(lbr.Brightness.Source.Text(), "Level");
  EXPECT_STREQ(lbr.Input.Source.Text(), "DI1"); // not the renamed block

  // A removed source: inputs fall back to "--none--", plain references and
  // the analog input's filter become empty.
  for (auto &block : blocks)
    for (const char *gone : {"mixed", "LOOP", "door", "shown", "key", "level", "DI1", "tst1"})
      block->RenameLinks(gone, "");
  EXPECT_STREQ(ai.Filter.Source.Text(), "");
  EXPECT_STREQ(ao.Source.Text(), "");
  EXPECT_STREQ(ci.Reset.Text(), "");
  EXPECT_STREQ(dsp.Source.Text(), "");
  EXPECT_STREQ(static_cast<DOFncBlkDef &>(*blocks[3]).Source.Text(), "");
  EXPECT_STREQ(admin.Input.Source.Text(), "--none--");
  EXPECT_STREQ(lbr.Brightness.Source.Text(), "--none--");
  EXPECT_STREQ(lbr.Input.Source.Text(), "--none--");
  for (auto &block : blocks) {
    // Wire ends that remain must show "--none--". A plain reference or analog filter that still
    // gave a link after being emptied would carry an empty name and fail here.
    for (const auto &link : block->GetInputLinks())
      EXPECT_STREQ(link->SourceName, "--none--") << BlkTypeShortName(block->GetType());
  }
}

TEST(IOBlocks, PythonDecodesTheClassRecords) {
  SKIP_WITHOUT_PEER(HavePython(), "python3");
  auto blocks = FilledIOBlocks();
  // The layout lists the fields in record order: i for an integer, d for a double, f for a float,
  // name for a block name and input for a whole input, decoded as source, value, Dyn and Edge.
  struct Case {
    size_t block;
    const char *layout;
    const char *json;
  };
  // The layout has to be given per block because the record type does not settle it: type 1102
  // holds a name, two doubles and an integer for AO, but only a name for DSP.
  const Case cases[] = {
      {0, "i i d d input",
       R"({"type": 1101, "version": 126, "fields": [12, 4096, -40.0, 120.5, ["AV2", 3.5, 1, 1]]})"},
      {1, "name d d i", R"({"type": 1102, "version": 126, "fields": ["PID1", 2.0, 98.0, 1]})"},
      {2, "i", R"({"type": 1103, "version": 126, "fields": [1]})"},
      {3, "name", R"({"type": 1104, "version": 126, "fields": ["TST1"]})"},
      {4, "f name i", R"({"type": 1134, "version": 126, "fields": [0.25, "DI3", 1]})"},
      {5, "f", R"({"type": 1135, "version": 126, "fields": [2.5]})"},
      {6, "d d", R"({"type": 1116, "version": 126, "fields": [7.5, 0.25]})"},
      {7, "name", R"({"type": 1102, "version": 126, "fields": ["AV1"]})"},
      {8, "input", R"({"type": 1139, "version": 126, "fields": [["DI2", 1.0, 1, 0]]})"},
      {9, "input input",
       R"({"type": 1140, "version": 126, "fields": [["AV3", 80.0, 1, 0], ["DI1", 0.0, 1, 0]]})"},
  };
  std::vector<std::pair<Bytes, std::string>> records;
  for (const auto &c : cases)
    records.emplace_back(Stored(*blocks[c.block]), c.layout);
  // Results are matched to the cases by position, so the count is checked before the loop indexes
  // them. The comparison is on the exact text, number formatting included.
  auto json = DecodeClassRecords(records);
  ASSERT_TRUE(json.has_value());
  ASSERT_EQ(json->size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ((*json)[i], cases[i].json) << cases[i].layout;
}

// Every cut of a stored block reads without harm, and what is read writes
// back and reads again to the same bytes.
TEST(IOBlocks, TruncatedRecords) {
  ExpectCutRecordsReadBack(FilledIOBlocks(), [](int32_t) { return 1; });
}

} // namespace
