// The program editor model over devices built block by block: wrapping and
// wires, naming of new and pasted blocks, moving and ordering, selection and
// the main window, paste relinking, stored monitors and the live arrays.
#include "progeditor/ProgramFixtures_test.h"

#include "base/FileTime.h"
#include "base/NumberText.h"
#include "blocks/RVFncBlkDef.h"
#include "blocks/WRVFncBlkDef.h"
#include "progcore/MonitorInfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

using namespace programfixtures;

namespace {

using Names = std::vector<std::string>;

// Narrowed to 16 bits so that both sides of a comparison are the bare fold; ids that differ can
// still agree here, which is what the id tests need.
uint16_t Folded(uint32_t id) { return static_cast<uint16_t>(Fold16(id)); }

/// The id the next new block will get: the id counter is pushed ahead of
/// the clock so that it answers the last id + 1.
uint32_t NextTimeId() {
  for (int i = 0; i < 200; ++i)
    NewTimeId();
  // This call uses up an id itself, hence the + 1. Another NewTimeId call before the block is made
  // shifts the real id, so callers cover four consecutive values from here instead of trusting
  // this one.
  return NewTimeId() + 1;
}

/// An id other than id whose fold equals id's.
uint32_t SameFold(uint32_t id, uint32_t skip = 0) {
  // The search starts above id, so id itself is not returned, and skip rules out one more value: a
  // caller can get a second id with the same fold that still differs from one already in use.
  for (uint32_t v = id + 1;; ++v)
    if (v != skip && Folded(v) == Folded(id))
      return v;
}

std::vector<uint8_t> StoredMonitors(DeviceDef &device) {
  int32_t length = 0;
  const uint8_t *bytes = device.GetAuxValue(kMonitorInfoName, length);
  // A missing value and a stored value of no bytes both come back as an empty vector; a test that
  // must tell them apart cannot use this helper.
  return bytes ? std::vector<uint8_t>(bytes, bytes + length) : std::vector<uint8_t>{};
}

// Writes the bytes as they are, without going through WriteMonitorInfo, so a test can plant
// damaged data. A model reads it when it is created or rebuilt, so store first.
void StoreMonitors(DeviceDef &device, const std::vector<uint8_t> &bytes) {
  device.SetAuxValue(kMonitorInfoName, bytes.data(), static_cast<int32_t>(bytes.size()), 0);
}

TEST(ProqnContentsTest, WrapsEveryBlockWithItsKindAndANewDeviceHasTheDefaultView) {
  ProgramDevice d;
  d.AnalogIn("T1", 0);
  d.AnalogOut("O1", 0, "G1");
  d.And("G1", "T1");
  auto model = CreateProqnContents(d.device.get(), nullptr);
  ASSERT_EQ(model->BlockCount(), 3);
  // On creation the model takes over the device's order; from then on the two orders can part,
  // because reordering touches the model alone.
  EXPECT_EQ(ModelNames(*model), d.Names());
  for (int32_t i = 0; i < 3; ++i) {
    const std::string name = model->Block(i)->Name();
    EXPECT_EQ(model->Block(i)->Kind(), name == "T1" ? 2 : name == "O1" ? 4 : 1) << name;
  }
  EXPECT_EQ(model->PageWidth(), 100000);
  EXPECT_EQ(model->Zoom(), 0);
  model->SetPageWidth(140000);
  model->SetZoom(3);
  // Page width and zoom are kept in the device's two parameters and not in the model, so a later
  // model of the same device finds them again.
  EXPECT_EQ(d.device->GetParamA(), 140000);
  EXPECT_EQ(d.device->GetParamB(), 3);
  // A flag mask of 0 asks for no flag, so the kind alone decides: T1 and O1 are listed, G1 is not.
  EXPECT_EQ(model->ListBlocks(kProqnIo, 0).size(), 2u);
  EXPECT_EQ(model->BlockDef(7), nullptr);
  EXPECT_EQ(model->BlockDef(-1), nullptr);
  EXPECT_EQ(CreateProqnContents(nullptr, nullptr), nullptr);

  // The null model answers 0 from AddBlock and BringToFront, where a real model uses -1 for a
  // block it could not make. A caller cannot recognise the null model by testing for -1.
  ProqnContents &empty = EmptyProqnContents();
  EXPECT_EQ(empty.PageWidth(), 100000);
  EXPECT_EQ(empty.Zoom(), 100);
  EXPECT_EQ(empty.LiveValue(0), kProqnNoValue);
  EXPECT_EQ(empty.AddBlock(kBlkPID, 0, 0), 0);
  EXPECT_EQ(empty.BringToFront(4), 0);
  EXPECT_EQ(empty.BlockCount(), 0);
  EXPECT_FALSE(empty.Paste());
}

TEST(ProqnContentsTest, RebuildDrawsAWirePerFoundSourceAndAStubForEveryUnreadBlock) {
  ProgramDevice d;
  d.AnalogIn("T1", 0);
  d.AnalogOut("O1", 0, "G1");
  // The lower-case "t1" still finds T1, so links match names without regard to case. "Missing"
  // names no block and gives no wire.
  d.And("G1", "t1", "Missing");
  d.And("G2", "", "G1"); // input A waits for its link: "--none--"
  d.Add(kBlkAV, "SP");
  auto model = CreateProqnContents(d.device.get(), nullptr);
  // Wires to a reading block come first and the stubs follow. G1 has two readers and therefore two
  // wires; T1 and G1 are read, so they get no stub.
  EXPECT_EQ(Wires(*model), (Names{"G1>O1", "T1>G1", "G1>G2", "SP>", "G2>"})) << "O1 is an output: no stub";
  const ProqnConnection *wire = model->Connection(1);
  EXPECT_EQ(wire->fromSide, 2);
  EXPECT_EQ(wire->fromOffset, 0.5);
  // The leaving end is fixed at the middle of the right side, while the arriving end copies Side
  // and Position from the reading block's own link. The link of input A is the first in the list.
  const InputLinks links = d.device->FindBlock("G1")->GetInputLinks();
  ASSERT_FALSE(links.empty());
  EXPECT_EQ(wire->toSide, links[0]->Side);
  EXPECT_EQ(wire->toOffset, links[0]->Position);
  const ProqnConnection *stub = model->Connection(3);
  EXPECT_EQ(stub->to, nullptr);
  EXPECT_EQ(stub->toSide, 2);
  EXPECT_EQ(stub->toOffset, 0.0);
  // The set holds wire indexes, not block indexes: T1 feeds only wire 1.
  EXPECT_EQ(model->ConnectionsFrom(wire->from), (std::set<int32_t>{1}));
  // There are five wires, 0 to 4, so 5 is the first index past the end and must give null, not a
  // read outside the list.
  EXPECT_EQ(model->Connection(5), nullptr);
}

TEST(ProqnContentsTest, NewBlocksAreNamedAfterTheirTypeAndGoOnTop) {
  struct Case {
    int32_t type;
    const char *name;
  };
  // PID1 and PID3 are taken below, so the smallest free number is 2, not one above the highest.
  // The digital variants share the stem of their analog partner: SELD counts as SEL and FXD as FX.
  const std::vector<Case> cases = {{kBlkPID, "PID2"}, {kBlkSEL, "SEL1"}, {kBlkSELD, "SEL1"},
                                   {kBlkFX, "FX1"},   {kBlkFXD, "FX1"}};
  for (const Case &c : cases) {
    ProgramDevice d;
    d.Add(kBlkPID, "PID1");
    d.Add(kBlkPID, "PID3");
    d.Add(kBlkAV, "ZZ");
    auto model = CreateProqnContents(d.device.get(), nullptr);
    const int32_t at = model->AddBlock(c.type, 700, 900);
    // Three blocks are there already, so the new one must land at index 3, the top of the drawing
    // order, whatever its type.
    ASSERT_EQ(at, 3) << c.name;
    EXPECT_STREQ(model->Block(at)->Name(), c.name);
    EXPECT_EQ(model->Block(at)->X(), 700);
    EXPECT_EQ(model->Block(at)->Y(), 900);
    EXPECT_NE(d.device->FindBlockIndex(c.name), -1);
    // Nothing reads the new block yet, so it shows up as a stub. Seeing it without a call to
    // Rebuild proves that AddBlock renews the wires itself.
    EXPECT_EQ(Wires(*model).back(), std::string(c.name) + ">") << "rebuilt";
  }
  // The display's admin and brightness blocks keep their fixed names and,
  // being outputs, take the device's next free row.
  for (const Case &c : std::vector<Case>{{kBlkLCDADMIN, "Admin"}, {kBlkLCDBRIGHTNESS, "LBR"}}) {
    ProgramDevice d;
    auto model = CreateProqnContents(d.device.get(), nullptr);
    const int32_t at = model->AddBlock(c.type, 700, 900);
    ASSERT_EQ(at, 0);
    EXPECT_STREQ(model->Block(at)->Name(), c.name);
    EXPECT_EQ(model->Block(at)->Kind(), kProqnOutput);
    // The requested x of 700 is dropped, because an output block lives in a fixed column and only
    // its row counts.
    EXPECT_EQ(model->Block(at)->X(), 0);
  }
  // These types are refused before anything is stored: the answer is -1 and neither the model nor
  // the device gains a block. Zero, an unlisted number and a negative one are treated like the
  // refused real types.
  for (int32_t type : std::vector<int32_t>{kBlkAI, kBlkAO, kBlkDI, kBlkDO, kBlkCI, kBlkFI, 0, 42, -3}) {
    ProgramDevice d;
    auto model = CreateProqnContents(d.device.get(), nullptr);
    EXPECT_EQ(model->AddBlock(type, 0, 0), -1) << type;
    EXPECT_EQ(model->BlockCount(), 0);
    EXPECT_EQ(d.device->BlockCount(63), 0);
  }
}

TEST(ProqnContentsTest, OnANetworkControllerANewBlockGetsAnIdOfItsOwnFold) {
  std::vector<uint32_t> handedOut;
  // The same clash is set up for both models; only model 14 may ask the id source for a
  // replacement, so model 0 is the counter-check.
  for (int32_t model : {14, 0}) {
    ProgramDevice d(model);
    std::vector<FncBlkDef *> taken;
    for (const char *n : {"A0", "A1", "A2", "A3"})
      taken.push_back(&d.Add(kBlkAV, n));
    d.Add(kBlkAV, "B", FncBlkDef::kNoRegister, 0x00020000);
    // Whatever id the new block gets from the clock, one of A0..A3 shares
    // its fold.
    const uint32_t next = NextTimeId();
    // The new block may get next or one of the three ids after it. Each of the four has a partner
    // among A0 to A3 with the same fold but another id, so a clash is certain without knowing the
    // exact id.
    for (uint32_t k = 0; k < 4; ++k)
      taken[k]->BlockId = SameFold(next + k);
    handedOut.clear();
    // The first id clashes with A0 by fold, though it differs from A0's own id through the skip
    // argument. The second clashes with B, and the third is the one that must be accepted.
    std::vector<uint32_t> script = {SameFold(next, taken[0]->BlockId), SameFold(0x00020000), 0x12345678};
    SetProqnBlockIdSource([&] {
      // Once the script runs out its last id is repeated, so an extra request shows as a wrong
      // count in handedOut and not as a read past the end.
      const uint32_t id = script[std::min(handedOut.size(), script.size() - 1)];
      handedOut.push_back(id);
      return id;
    });
    auto contents = CreateProqnContents(d.device.get(), nullptr);
    const int32_t at = contents->AddBlock(kBlkPID, 0, 0);
    // The source refers to script, which is local to this pass of the loop, so it has to be taken
    // out before the pass ends.
    SetProqnBlockIdSource(nullptr);
    const uint32_t id = contents->BlockDef(at)->BlockId;
    if (model == 14) {
      EXPECT_EQ(id, 0x12345678u);
      EXPECT_EQ(handedOut.size(), 3u) << "every fresh id is compared from the first block again";
    } else {
      EXPECT_TRUE(handedOut.empty()) << "other models keep the id";
      // With no replacement the id is still the one from the clock, which lies in the range of
      // four reserved above.
      EXPECT_GE(id, next);
      EXPECT_LT(id, next + 4);
    }
  }
}

TEST(ProqnContentsTest, MovingAnIoBlockPushesTheRowsBelowAndALogicBlockTakesItsPlace) {
  ProgramDevice d;
  FncBlkDef &a = d.AnalogIn("A", 0);
  FncBlkDef &b = d.AnalogIn("B", 1);
  FncBlkDef &c = d.AnalogIn("C", 2);
  FncBlkDef &e = d.AnalogIn("E", 3);
  FncBlkDef &out = d.AnalogOut("O", 0);
  FncBlkDef &g = d.And("G", "A");
  // Four inputs fill rows 0 to 3 and the output sits in row 2 of its own column, so a push that
  // ignored the column would move it too.
  a.SetPosition(0, 0);
  b.SetPosition(0, 1);
  c.SetPosition(0, 2);
  e.SetPosition(0, 3);
  out.SetPosition(0, 2);
  auto model = CreateProqnContents(d.device.get(), nullptr);
  // Looks blocks up by name, since an index is a place in the drawing order and need not follow
  // the order of creation. The -1 for an unknown name is an index that MoveBlock ignores.
  auto indexOf = [&](const char *name) {
    for (int32_t i = 0; i < model->BlockCount(); ++i)
      if (std::string(model->Block(i)->Name()) == name)
        return i;
    return -1;
  };
  size_t reports = d.comm.reports.size();
  // A stale column value, planted to show that moving an I/O block sets the column back to 0 and
  // does not use the x of 500 either.
  a.Column = 77;
  model->MoveBlock(indexOf("A"), 500, 2);
  // A takes row 2, so C goes from 2 to 3 and E from 3 to 4. B in row 1 lies above the target and
  // stays, and the row 0 that A left is not closed up.
  EXPECT_EQ(std::vector<int32_t>({a.Row, b.Row, c.Row, e.Row}), std::vector<int32_t>({2, 1, 3, 4}));
  EXPECT_EQ(a.Column, 0);
  EXPECT_EQ(out.Row, 2) << "the outputs column is another column";
  // Three blocks changed their row, yet the whole move is reported once.
  EXPECT_EQ(d.comm.reports.size(), reports + 1);
  // A negative row is clamped to 0. That row is free since A left it, so no block is pushed, and C
  // in row 3 becomes the lowest.
  model->MoveBlock(indexOf("E"), 0, -5);
  EXPECT_EQ(e.Row, 0);
  EXPECT_EQ(model->MaxIoRow(), 3);
  model->MoveBlock(indexOf("G"), 6400, 12800);
  EXPECT_EQ(g.Column, 6400);
  EXPECT_EQ(g.Row, 12800);
  EXPECT_EQ(model->MaxBlockX(), 6400);
  EXPECT_EQ(model->MaxBlockY(), 12800);
  // Counted afresh, because the moves above have reported as well.
  reports = d.comm.reports.size();
  model->MoveBlock(99, 1, 1);
  model->MoveBlock(-1, 1, 1);
  EXPECT_EQ(d.comm.reports.size(), reports) << "no block: nothing moves, nothing is reported";
}

TEST(ProqnContentsTest, BringingToFrontReordersOnlyTheModel) {
  ProgramDevice d;
  for (const char *n : {"A", "B", "C", "D", "E"})
    d.Add(kBlkAV, n);
  auto model = CreateProqnContents(d.device.get(), nullptr);
  // Index 4 is already on top: the order stays and the same index comes back.
  EXPECT_EQ(model->BringToFront(4), 4);
  // B leaves place 1 and the blocks above it each move down by one, so indexes taken before this
  // call no longer fit.
  EXPECT_EQ(model->BringToFront(1), 4);
  EXPECT_EQ(ModelNames(*model), (Names{"A", "C", "D", "E", "B"}));
  // The indexes refer to the order before the call, A C D E B, and so mean E, A and D. They go on
  // top in the order listed, which leaves D highest. Looking each index up after the previous move
  // would pick B for the last 2 instead of D.
  model->BringAllToFront({3, 0, 2});
  EXPECT_EQ(ModelNames(*model), (Names{"C", "B", "E", "A", "D"}));
  EXPECT_EQ(d.Names(), (Names{"A", "B", "C", "D", "E"}));
}

TEST(ProqnContentsTest, OnlySelectedLogicBlocksEnableTheCommandsAndAreCopiedOrDeleted) {
  RecordingMainForm main;
  ClipboardGuard clipboard;
  ProgramDevice d;
  d.AnalogIn("T1", 0);
  d.AnalogOut("O1", 0);
  d.And("G1", "T1");
  d.And("G2", "G1");
  auto model = CreateProqnContents(d.device.get(), nullptr);
  const int32_t t1 = 0, o1 = 1, g1 = 2, g2 = 3;
  model->Select(t1);
  model->Select(o1);
  // Each Select reports the state of the block commands again, even when it has not changed.
  // Inputs and outputs can be selected but do not turn the commands on.
  EXPECT_EQ(main.calls, (Names{"blocks off", "blocks off"}));
  main.calls.clear();
  model->Copy();
  EXPECT_EQ(main.calls, (Names{"paste on"}));
  EXPECT_FALSE(TheBlkPasteBuffer()->HasContent()) << "only I/O blocks selected: an empty list is stored";
  // Cut and DeleteSelected answer false when no logic block is selected, and the device keeps its
  // four blocks.
  EXPECT_FALSE(model->Cut());
  EXPECT_FALSE(model->DeleteSelected());
  EXPECT_EQ(d.device->BlockCount(63), 4);

  main.calls.clear();
  model->Select(g1);
  // A bad index is ignored without a report to the main window; the three calls expected below
  // come from the two good selections and the one deselection.
  model->Select(99);
  model->Deselect(g1);
  model->Select(g2);
  // Marking uses its own flag bit and leaves the commands alone, so it adds nothing to the
  // recorded calls.
  model->Mark(g2);
  EXPECT_TRUE(model->Block(g2)->IsMarked());
  model->Unmark(g2);
  EXPECT_FALSE(model->Block(g2)->IsMarked());
  EXPECT_EQ(main.calls, (Names{"blocks on", "blocks off", "blocks on"}));
  model->Select(g1);
  main.calls.clear();
  EXPECT_TRUE(model->Cut());
  // The order shows how Cut works: it copies first, which enables paste, and then deletes, which
  // leaves no logic block selected.
  EXPECT_EQ(main.calls, (Names{"paste on", "blocks off"}));
  EXPECT_TRUE(TheBlkPasteBuffer()->HasContent());
  EXPECT_EQ(d.Names(), (Names{"T1", "O1"})) << "the selected inputs and outputs stay";
  EXPECT_EQ(ModelNames(*model), (Names{"T1", "O1"}));
  // With G1 gone nothing reads T1, so its wire turns into a stub. O1 is an output and gets none.
  EXPECT_EQ(Wires(*model), (Names{"T1>"}));
  EXPECT_TRUE(model->Block(0)->IsSelected());

  main.calls.clear();
  model->DeselectAll();
  EXPECT_FALSE(model->Block(0)->IsSelected());
  EXPECT_EQ(main.calls, (Names{"blocks off"}));
}

TEST(ProqnContentsTest, PasteRenamesBlanksRegistersAndRelinks) {
  RecordingMainForm main;
  ClipboardGuard clipboard;
  ProgramDevice source(0, "SRC");
  source.Add(kBlkPID, "PID12", 40);
  source.Add(kBlkAV, "A", 41);
  source.And("B", "A", "C");
  source.Fx("F", "A + C * 2");
  // C is the block left out of the selection below, so B and F each read one source that is pasted
  // and one that is not.
  source.Add(kBlkAV, "C", FncBlkDef::kNoRegister);
  source.Add(kBlkAV, "Long1234567890", 42);
  {
    auto model = CreateProqnContents(source.device.get(), nullptr);
    for (int32_t i : model->ListBlocks(kProqnLogic, 0))
      if (std::string(model->Block(i)->Name()) != "C")
        model->Select(i);
    model->Copy();
  }

  ProgramDevice target(0, "DST");
  // The target makes each rule bite: PID12 and Long1234567890 are taken as names, PID1 takes the
  // first number, and C holds register 40, which the pasted PID brings along.
  target.Add(kBlkPID, "PID12", 300);
  target.Add(kBlkPID, "PID1");
  target.Add(kBlkAV, "C", 40);
  target.Add(kBlkAV, "Long1234567890", FncBlkDef::kNoRegister);
  target.Add(kBlkAV, "Blank", FncBlkDef::kNoRegister);
  auto model = CreateProqnContents(target.device.get(), nullptr);
  main.calls.clear();
  ASSERT_TRUE(model->Paste());
  // Five blocks of the target's own plus five pasted ones; the pasted ones are added at the end,
  // at 5 to 9.
  ASSERT_EQ(model->BlockCount(), 10);
  auto def = [&](const char *name) { return target.device->FindBlock(name); };
  ASSERT_TRUE(def("PID2")) << "the stem before the final digits, the smallest free number";
  EXPECT_EQ(def("PID2")->Register, FncBlkDef::kNoRegister) << "register 40 is C's in the target";
  ASSERT_TRUE(def("A"));
  EXPECT_EQ(def("A")->Register, 41);
  ASSERT_TRUE(def("Long1")) << "the whole final run of digits is cut";
  const InputLinks bLinks = def("B")->GetInputLinks();
  ASSERT_EQ(bLinks.size(), 2u);
  EXPECT_STREQ(bLinks[0]->SourceName, "A") << "pasted blocks keep reading each other";
  EXPECT_STREQ(bLinks[1]->SourceName, kNoneSource) << "C was not pasted: the input is cut";
  const InputLinks fLinks = def("F")->GetInputLinks();
  std::vector<std::string> fSources;
  for (const auto &l : fLinks)
    fSources.emplace_back(l->SourceName);
  EXPECT_EQ(fSources, (Names{"A", "C_"})) << "the formula does not silently read the target's C";
  // Paste leaves the new blocks selected and the old ones not, so the next move or delete applies
  // to the pasted group.
  for (int32_t i = 5; i < 10; ++i)
    EXPECT_TRUE(model->Block(i)->IsSelected());
  EXPECT_FALSE(model->Block(0)->IsSelected());
  // The old selection is dropped before the new blocks are selected, so the commands go off first
  // and end up on.
  EXPECT_EQ(main.calls.front(), "blocks off");
  EXPECT_EQ(main.calls.back(), "blocks on");

  // The clipboard kept the new names: a second paste names them again.
  ASSERT_TRUE(model->Paste());
  // The clipboard now holds PID2, A and B. Those names are taken as well, so the same rule gives
  // PID3, A1 and B1, and B1 must follow A to A1.
  EXPECT_EQ(model->BlockCount(), 15);
  const Names all = ModelNames(*model);
  std::set<std::string> names(all.begin(), all.end());
  EXPECT_EQ(names.size(), 15u);
  EXPECT_TRUE(def("PID3"));
  EXPECT_TRUE(def("A1"));
  EXPECT_STREQ(def("B1")->GetInputLinks()[0]->SourceName, "A1");
}

// A block with a 14-letter name pasted again and again into its own device:
// every copy has a name of its own, also once the number has two digits.
TEST(ProqnContentsTest, PastingALongNameManyTimesGivesEveryCopyANameOfItsOwn) {
  ClipboardGuard clipboard;
  ProgramDevice d;
  d.Add(kBlkAV, "Vorlauftempera");
  auto model = CreateProqnContents(d.device.get(), nullptr);
  model->Select(0);
  model->Copy();
  // Twelve rounds are enough to pass number 9, where the number grows to two digits and no longer
  // fits behind all 14 letters.
  for (int i = 0; i < 12; ++i)
    ASSERT_TRUE(model->Paste()) << i;
  const Names all = ModelNames(*model);
  ASSERT_EQ(all.size(), 13u);
  EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), all.size());
  // Finding a block under the made-up name and reading the same name back shows that storing did
  // not shorten it. Cut to 15 characters, "Vorlauftempera10" would become "Vorlauftempera1", a
  // name already used.
  for (const std::string &name : all)
    EXPECT_EQ(d.device->FindBlock(name.c_str())->GetName(), name) << "stored as made";
  EXPECT_TRUE(d.device->FindBlock("Vorlauftempera9"));
  EXPECT_TRUE(d.device->FindBlock("Vorlauftemper10")) << "the number keeps its room";
}

TEST(ProqnContentsTest, AFormulaKeepsAReferenceTheTargetDoesNotHave) {
  ClipboardGuard clipboard;
  ProgramDevice source;
  source.Add(kBlkAV, "C");
  source.Fx("F", "C + 1");
  auto from = CreateProqnContents(source.device.get(), nullptr);
  from->Select(1);
  from->Copy();
  ProgramDevice target;
  auto model = CreateProqnContents(target.device.get(), nullptr);
  ASSERT_TRUE(model->Paste());
  // With no C in the target there is nothing the formula could read by mistake, so the name stays
  // without an added underscore. An input of an AND block left behind is cut instead.
  EXPECT_STREQ(target.device->FindBlock("F")->GetInputLinks()[0]->SourceName, "C");
}

/// The sources each link of the block reads, in link order.
Names Sources(DeviceDef &device, const char *block) {
  Names out;
  RefHolder<FncBlkDef> def = device.FindBlock(block);
  // A missing block gives a readable marker in the list, so the comparison fails with the block's
  // name in the message and no null pointer is followed.
  if (!def)
    return {"(no " + std::string(block) + ")"};
  for (const auto &l : def->GetInputLinks())
    out.emplace_back(l->SourceName);
  return out;
}

const char *Formula(DeviceDef &device, const char *block) {
  // The cast gives null both for a missing block and for one that is not a formula, and both end
  // as "(none)". The returned text belongs to the block, so it has to be used while the device
  // still holds that block.
  auto *fx = dynamic_cast<FormulaFncBlkDef *>(device.FindBlock(block).get());
  return fx ? fx->Formula : "(none)";
}

// A source device with AV1, AV2 and G reading both; AV1 and G are copied
// and pasted into a device that has an AV1 of its own, so the pasted AV1
// becomes AV2: a name that G read before the paste as well.
TEST(ProqnContentsTest, PasteMapsEveryLinkFromTheNameItHadBeforeThePaste) {
  struct Case {
    const char *what;
    int32_t type; ///< of G
    Names sources; ///< G's sources after the paste
    const char *formula;
  };
  // Old AV1 becomes AV2 and old AV2 is left behind. Renaming link by link in place would mix the
  // two: AV1 turned into AV2 would then be taken for the block left behind. The AND input is cut,
  // while the formula gets AV2_, because the target now has an AV2.
  const Case cases[] = {
      {"an AND block", kBlkAND, {"AV2", kNoneSource}, ""},
      {"a formula block", kBlkFX, {"AV2", "AV2_"}, "AV2 + AV2_ * 2"},
      {"a digital formula block", kBlkFXD, {"AV2", "AV2_"}, "AV2 + AV2_ * 2"},
  };
  for (const Case &c : cases) {
    ClipboardGuard clipboard;
    ProgramDevice source(0, "SRC");
    source.Add(kBlkAV, "AV1");
    source.Add(kBlkAV, "AV2");
    if (c.type == kBlkAND) {
      source.And("G", "AV1", "AV2");
    } else {
      // The casts give both branches one common type, which the conditional needs because the two
      // classes differ.
      auto *fx = c.type == kBlkFX ? static_cast<FormulaFncBlkDef *>(new FXFncBlkDef("G"))
                                  : static_cast<FormulaFncBlkDef *>(new FXDFncBlkDef("G"));
      fx->SetFormula("AV1 + AV2 * 2");
      source.Store(RefHolder<FncBlkDef>(fx));
    }
    {
      auto model = CreateProqnContents(source.device.get(), nullptr);
      // Places 0 and 2 are AV1 and G; AV2 at place 1 stays unselected on purpose.
      model->Select(0);
      model->Select(2);
      model->Copy();
    }
    ProgramDevice target(0, "DST");
    target.Add(kBlkAV, "AV1");
    auto model = CreateProqnContents(target.device.get(), nullptr);
    ASSERT_TRUE(model->Paste()) << c.what;
    EXPECT_EQ(target.Names(), (Names{"AV1", "AV2", "G"})) << c.what;
    EXPECT_EQ(Sources(*target.device, "G"), c.sources) << c.what;
    if (c.type != kBlkAND)
      EXPECT_STREQ(Formula(*target.device, "G"), c.formula) << c.what;
    // G has one wire although two sources were asked for: the second is cut in the AND block, and
    // in the formulas AV2_ names no block. The target's own AV1 is not read by the pasted G.
    EXPECT_EQ(Wires(*model), (Names{"AV2>G", "AV1>", "G>"})) << c.what;
  }
}

// A read and a write block whose far end is the block Temp of device 5 of
// COM1, with an input linked to Temp of their own device, pasted with that
// Temp into a device that has a Temp of its own (so the pasted one becomes
// Temp1) and without it (so the input is cut): the inputs are relinked, the
// far end stays the other device's Temp.
TEST(ProqnContentsTest, PastedRemoteBlocksKeepTheirFarEnd) {
  for (bool withTemp : {true, false}) {
    SCOPED_TRACE(withTemp ? "Temp pasted too" : "Temp left behind");
    ClipboardGuard clipboard;
    ProgramDevice source(0, "SRC");
    source.Add(kBlkAV, "Temp");
    auto *rav = new RAVFncBlkDef("Rd");
    auto *wav = new WAVFncBlkDef("Wr");
    // Both blocks get the same far end, whose name is the very text their local input uses. A
    // relink that replaced every "Temp" in the block would therefore be caught.
    for (RemoteSource *far : {&rav->Source, &wav->Source}) {
      far->Transport = RemoteSource::kQuillonRS485;
      std::snprintf(far->Comm, sizeof far->Comm, "COM1");
      far->DevAddr = 5;
      far->Name = "Temp";
    }
    rav->Default = BlkInput("Temp", true, 0);
    wav->Input = BlkInput("Temp", true, 0);
    source.Store(RefHolder<FncBlkDef>(rav));
    source.Store(RefHolder<FncBlkDef>(wav));
    {
      auto model = CreateProqnContents(source.device.get(), nullptr);
      // In the second round Temp is the only logic block left unselected, so the inputs lose their
      // source.
      for (int32_t i : model->ListBlocks(kProqnLogic, 0))
        if (withTemp || std::string(model->Block(i)->Name()) != "Temp")
          model->Select(i);
      model->Copy();
    }
    ProgramDevice target(0, "DST");
    target.Add(kBlkAV, "Temp");
    auto model = CreateProqnContents(target.device.get(), nullptr);
    ASSERT_TRUE(model->Paste());
    const char *input = withTemp ? "Temp1" : kNoneSource;
    auto *rd = dynamic_cast<RVFncBlkDef *>(target.device->FindBlock("Rd").get());
    auto *wr = dynamic_cast<WRVFncBlkDef *>(target.device->FindBlock("Wr").get());
    ASSERT_TRUE(rd && wr);
    // The local inputs must change, to Temp1 or to no source, while the two far-end names below
    // stay as they were in both rounds.
    EXPECT_STREQ(rd->Default.Source.Text(), input);
    EXPECT_STREQ(wr->Input.Source.Text(), input);
    EXPECT_STREQ(rd->Source.Name.Text(), "Temp");
    EXPECT_STREQ(wr->Source.Name.Text(), "Temp");
  }
}

TEST(ProqnContentsTest, APastedFormulaKeepsItsInputsWhetherOrNotTheTargetHasThem) {
  ClipboardGuard clipboard;
  ProgramDevice source;
  source.AnalogIn("AI4", 3);
  source.Add(kBlkAV, "SP");
  source.Fx("F", "AI4 > 50 & ai4 < SP");
  {
    auto model = CreateProqnContents(source.device.get(), nullptr);
    // Only F at place 2 is copied, so neither AI4 nor SP comes along.
    model->Select(2);
    model->Copy();
  }
  // A target without AI4 keeps the name; one with it reads "AI4_", both
  // spellings of the name alike.
  ProgramDevice without;
  auto first = CreateProqnContents(without.device.get(), nullptr);
  ASSERT_TRUE(first->Paste());
  // Nothing is renamed here, so the text keeps its spelling, lower-case "ai4" included. The
  // clipboard's copy stays unchanged too, which lets the second paste start from the original
  // formula.
  EXPECT_STREQ(Formula(*without.device, "F"), "AI4 > 50 & ai4 < SP");
  ProgramDevice with;
  with.AnalogIn("AI4", 3);
  with.Add(kBlkAV, "SP");
  auto second = CreateProqnContents(with.device.get(), nullptr);
  ASSERT_TRUE(second->Paste());
  EXPECT_STREQ(Formula(*with.device, "F"), "AI4_ > 50 & AI4_ < SP_");
}

TEST(ProqnContentsTest, StoringTheClipboardsOwnBlocksKeepsThem) {
  ClipboardGuard clipboard;
  ProgramDevice source;
  source.Add(kBlkAV, "A", 40);
  source.Fx("F", "A * 2");
  {
    auto model = CreateProqnContents(source.device.get(), nullptr);
    model->Select(0);
    model->Select(1);
    model->Copy();
  }
  BlkPasteBuffer &buffer = *TheBlkPasteBuffer();
  // The list passed in points at blocks the buffer itself holds. Releasing the old content before
  // the new is built would leave these pointers dangling.
  buffer.Store(buffer.Get());
  // Fetched again after Store, since pointers taken earlier may refer to blocks that have been
  // replaced.
  const std::vector<FncBlkDef *> held = buffer.Get();
  ASSERT_EQ(held.size(), 2u);
  EXPECT_STREQ(held[0]->GetName(), "A");
  EXPECT_EQ(held[0]->Register, 40);
  EXPECT_STREQ(held[1]->GetName(), "F");
  EXPECT_STREQ(dynamic_cast<FormulaFncBlkDef &>(*held[1]).Formula, "A * 2");
  // A part of its own content, then none at all.
  buffer.Store({held[1]});
  ASSERT_EQ(buffer.Get().size(), 1u);
  EXPECT_STREQ(buffer.Get()[0]->GetName(), "F");
  buffer.Store({});
  EXPECT_FALSE(buffer.HasContent());
}

TEST(ProqnContentsTest, CutBlocksPasteAfterTheirDeviceIsGoneAndAnEmptyClipboardOnlyDeselects) {
  RecordingMainForm main;
  ClipboardGuard clipboard;
  {
    ProgramDevice source;
    source.Add(kBlkAV, "A");
    source.And("B", "A");
    auto model = CreateProqnContents(source.device.get(), nullptr);
    model->Select(0);
    model->Select(1);
    EXPECT_TRUE(model->Cut());
    EXPECT_EQ(source.device->BlockCount(63), 0);
  }
  ProgramDevice target;
  auto model = CreateProqnContents(target.device.get(), nullptr);
  ASSERT_TRUE(model->Paste());
  // The pasted pair keeps its wire although the source device no longer exists, so the clipboard
  // must not depend on that device.
  EXPECT_EQ(Wires(*model), (Names{"A>B", "B>"}));

  TheBlkPasteBuffer()->Store({});
  main.calls.clear();
  // Paste drops the selection before it looks at the content, so it reports "blocks off" and
  // clears the selection left by the first paste even though it answers false.
  EXPECT_FALSE(model->Paste());
  EXPECT_EQ(main.calls, (Names{"blocks off"}));
  EXPECT_EQ(model->BlockCount(), 2);
  EXPECT_FALSE(model->Block(0)->IsSelected());
  // An empty holder differs from an empty buffer: here there is no object to ask, and Paste must
  // check for that first.
  TheBlkPasteBuffer() = RefHolder<BlkPasteBuffer>();
  EXPECT_FALSE(model->Paste()) << "no clipboard at all";
}

TEST(ProqnContentsTest, OnANetworkControllerAPastedCopyGetsAnIdOfItsOwnFold) {
  ClipboardGuard clipboard;
  ProgramDevice source;
  source.Add(kBlkAV, "A");
  auto from = CreateProqnContents(source.device.get(), nullptr);
  from->Select(0);
  from->Copy();
  ProgramDevice target(14);
  std::vector<FncBlkDef *> taken;
  for (const char *n : {"X0", "X1", "X2", "X3"})
    taken.push_back(&target.Add(kBlkAV, n));
  const uint32_t next = NextTimeId(); // about the pasted copy's id
  // The copy's id from the clock is expected among these four values, so it clashes by fold with
  // one of X0 to X3 and the scripted id has to be used.
  for (uint32_t k = 0; k < 4; ++k)
    taken[k]->BlockId = SameFold(next + k);
  std::vector<uint32_t> script = {0x0ABC0001};
  SetProqnBlockIdSource([&] { return script.front(); });
  auto model = CreateProqnContents(target.device.get(), nullptr);
  ASSERT_TRUE(model->Paste());
  // Put back before script goes out of scope, because the source refers to it.
  SetProqnBlockIdSource(nullptr);
  EXPECT_EQ(target.device->FindBlock("A")->BlockId, 0x0ABC0001u);
}

TEST(ProqnContentsTest, MonitorsAreStoredInTheStoredLayoutAndFollowTheirWires) {
  ProgramDevice d;
  d.Add(kBlkAV, "T1");
  d.And("G1", "T1");
  // Kept as a reference so that the test can change G2's input behind the model's back and then
  // call Rebuild.
  auto &g2 = static_cast<ANDFncBlkDef &>(d.And("G2", ""));
  auto model = CreateProqnContents(d.device.get(), nullptr);
  ASSERT_EQ(Wires(*model), (Names{"T1>G1", "G1>", "G2>"}));
  model->AddMonitor({model->Connection(0), 2, 0.25, 1});
  model->AddMonitor({model->Connection(1), 1, 0.5, 0});
  // A monitor is stored by block names, not by wire index. A stub has no reading block, so its
  // source name is stored at both ends: G1 and G1 with segment 1.
  const std::vector<uint8_t> expected = WriteMonitorInfo({{"T1", "G1", 2, 0.25, 1}, {"G1", "G1", 1, 0.5, 0}});
  EXPECT_EQ(StoredMonitors(*d.device), expected);
  EXPECT_EQ(expected.size(), 106u);

  size_t reports = d.comm.reports.size();
  model->SaveMonitors();
  EXPECT_EQ(d.comm.reports.size(), reports) << "unchanged bytes report nothing";
  // The monitor is found by connection and segment; the offset and the flag are the new values.
  // The change is written to the device at once, so a report follows.
  model->UpdateMonitor({model->Connection(1), 1, 0.75, 1});
  EXPECT_EQ(model->Monitors()[1].offset, 0.75);
  EXPECT_GT(d.comm.reports.size(), reports);

  model->Rebuild();
  ASSERT_EQ(model->Monitors().size(), 2u) << "the stub's source keeps its name and stays unread";
  // Rebuild makes new wires and finds them again by the stored names. A connection pointer taken
  // before Rebuild must not be used afterwards, so the monitor has to hold the new one.
  EXPECT_EQ(model->Monitors()[1].connection, model->Connection(1));
  // One source position for each monitor, in monitor order, then the extra position, which is 0
  // until it is set.
  EXPECT_EQ(model->LivePositions(), (std::vector<int32_t>{d.device->FindBlockIndex("T1"),
                                                          d.device->FindBlockIndex("G1"), 0}));

  // Another block reads G1: its stub goes, and with it the monitor.
  g2.InputA = BlkInput("G1", true, 0);
  model->Rebuild();
  ASSERT_EQ(model->Monitors().size(), 1u);
  // Rebuild only drops the monitor from the model; the stored bytes lose the entry when the
  // monitors are saved.
  model->SaveMonitors();
  EXPECT_EQ(ReadMonitorInfo(StoredMonitors(*d.device).data(), StoredMonitors(*d.device).size()).size(), 1u);

  // Renaming the source drops the entry at the next save.
  d.device->FindBlock("T1")->Name = "T9";
  // The link is renamed along with the block, so the wire from T9 to G1 exists. The stored entry
  // still says T1 and no longer matches it.
  d.device->FindBlock("G1")->RenameLinks("T1", "T9");
  model->Rebuild();
  EXPECT_TRUE(model->Monitors().empty());
  // A null connection matches no monitor, but the call still saves, and that writes the now empty
  // list over the old entry.
  model->RemoveMonitor({nullptr, 2, 0, 0});
  EXPECT_EQ(StoredMonitors(*d.device), WriteMonitorInfo({}));
}

TEST(ProqnContentsTest, AddingAndRemovingMonitorsChangesTheLivePositions) {
  ProgramDevice d;
  d.Add(kBlkAV, "T1");
  d.And("G1", "T1");
  auto model = CreateProqnContents(d.device.get(), nullptr);
  const ProqnConnection *wire = model->Connection(0);
  model->SetExtraPosition(1);
  EXPECT_EQ(model->LivePositions(), (std::vector<int32_t>{1}));
  model->AddMonitor({wire, 2, 0.5, 0});
  model->AddMonitor({wire, 3, 0.5, 0});
  // The two monitors share a wire but sit on different segments, so both count. The source
  // position is listed once for each and duplicates are not merged.
  EXPECT_EQ(model->LivePositions(), (std::vector<int32_t>{0, 0, 1}));
  // Offset and flag differ from the stored monitor on purpose: connection and segment alone decide
  // which one goes.
  model->RemoveMonitor({wire, 2, 0.9, 1});
  EXPECT_EQ(model->Monitors().size(), 1u);
  EXPECT_EQ(model->LivePositions(), (std::vector<int32_t>{0, 1}));
  ProqnConnection stranger;
  model->AddMonitor({&stranger, 2, 0, 0});
  EXPECT_EQ(model->Monitors().size(), 1u) << "a monitor on no wire of the model is not taken";
}

TEST(ProqnContentsTest, DamagedStoredMonitorsLoadOnlyWholeEntriesOnRealWires) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto entries = [](std::vector<MonitorEntry> e) { return WriteMonitorInfo(e); };
  auto withCount = [&](std::vector<uint8_t> b, uint32_t count) {
    // Writes the count low byte first into bytes 12 to 15, leaving the entries as they are, so
    // count and content contradict each other.
    for (int i = 0; i < 4; ++i)
      b[12 + static_cast<size_t>(i)] = static_cast<uint8_t>(count >> (8 * i));
    return b;
  };
  auto cut = [](std::vector<uint8_t> b, size_t n) {
    b.resize(b.size() - n);
    return b;
  };
  const MonitorEntry onWire{"T1", "G1", 2, 0.5, 0}, onStub{"G1", "G1", 1, 0.5, 0};
  struct Case {
    const char *what;
    std::vector<uint8_t> bytes;
    std::vector<double> offsets;
  };
  // Loading is bounded by the bytes present, not by the count, and an incomplete last entry is
  // dropped while those before it stay. Offsets are forced into 0 to 1: 7.5 becomes 1, -1 becomes
  // 0 and NaN becomes 0. Names must match exactly here, so "t1" finds no wire although an input
  // link would accept it.
  const std::vector<Case> cases = {
      {"none", {}, {}},
      {"a count far beyond the bytes", withCount(entries({onWire}), 0x7FFFFFFF), {0.5}},
      {"a short last entry", cut(entries({onWire, onStub}), 3), {0.5}},
      {"a short header", {0xd1, 0x07, 0}, {}},
      {"a NaN offset", entries({{"T1", "G1", 2, nan, 0}}), {0.0}},
      {"offsets out of range", entries({{"T1", "G1", 3, 7.5, 0}, {"G1", "", 1, -1, 0}}), {1.0, 0.0}},
      {"no such wire", entries({{"G1", "T1", 2, 0.5, 0}, {"T1", "T1", 1, 0.5, 0}, {"t1", "G1", 2, 0.5, 0}}), {}},
  };
  for (const Case &c : cases) {
    ProgramDevice d;
    d.Add(kBlkAV, "T1");
    d.And("G1", "T1");
    // Stored before the model is created, because creation loads the monitors.
    StoreMonitors(*d.device, c.bytes);
    auto model = CreateProqnContents(d.device.get(), nullptr);
    std::vector<double> offsets;
    for (const MonitorRecord &m : model->Monitors())
      offsets.push_back(m.offset);
    EXPECT_EQ(offsets, c.offsets) << c.what;
    // The extra position is always listed, so even a device without a usable monitor gives one
    // entry.
    EXPECT_EQ(model->LivePositions().size(), c.offsets.size() + 1) << c.what;
  }
}

TEST(ProqnContentsTest, LiveArraysKeepOnlyListedPositionsAndTheFirst512) {
  RecordingOwner owner;
  ProgramDevice d;
  d.Add(kBlkAV, "A");
  d.Add(kBlkAV, "B");
  auto model = CreateProqnContents(d.device.get(), &owner);
  EXPECT_EQ(model->LiveValue(0), kProqnNoValue);
  const float values[] = {1.5f, 2.5f, 3.5f};
  // Values pair with positions by place: 1.5 goes to position 1 and 2.5 to position 0. Position 1
  // is listed twice and the first match is the one read, so 3.5 does not show.
  model->SetLiveValues(3, values, {1, 0, 1});
  EXPECT_EQ(model->LiveValue(1), 1.5f);
  EXPECT_EQ(model->LiveValue(0), 2.5f);
  EXPECT_EQ(model->LiveValue(7), kProqnNoValue);

  model->SetValue(1, 9.0f);
  EXPECT_EQ(model->LiveValue(1), 9.0f);
  // No block has a negative position, so the owner is not called; the single call recorded below
  // is the one for B.
  model->SetValue(-1, 4.0f);
  EXPECT_EQ(owner.calls, (Names{"value 1 B 9.000000"}));
  owner.calls.clear();
  // A new list replaces the old one as a whole, so position 1 has no slot any more.
  model->SetLiveValues(1, values, {0});
  model->SetValue(1, 5.0f);
  EXPECT_EQ(owner.calls, (Names{"value 1 B 5.000000"})) << "the device write happens";
  EXPECT_EQ(model->LiveValue(1), kProqnNoValue) << "but an unlisted position stores nothing";

  std::vector<float> many(600);
  std::vector<int32_t> positions(600);
  // Positions start at 1000 so that place and position differ. The limit of 512 applies to the
  // place in the list: place 511 is position 1511 and is kept, place 512 is dropped.
  for (int i = 0; i < 600; ++i) {
    many[static_cast<size_t>(i)] = static_cast<float>(i);
    positions[static_cast<size_t>(i)] = 1000 + i;
  }
  model->SetLiveValues(600, many.data(), positions);
  EXPECT_EQ(model->LiveValue(1511), 511.0f);
  EXPECT_EQ(model->LiveValue(1512), kProqnNoValue) << "counts above 512 are cut";

  std::vector<uint8_t> flags(600, 1);
  // Unlike the live values, the flags have no list of positions; the index is the position itself,
  // so 511 is the last one kept.
  model->SetManualFlags(600, flags.data());
  EXPECT_EQ(model->IsManual(511), 1);
  EXPECT_EQ(model->IsManual(512), 0);
  owner.calls.clear();
  model->SetManual(0, 0);
  // Positions outside the array are ignored altogether: no flag is stored and the owner hears
  // nothing.
  model->SetManual(600, 1);
  model->SetManual(-4, 1);
  EXPECT_EQ(model->IsManual(0), 0);
  EXPECT_EQ(model->IsManual(600), 0);
  EXPECT_EQ(model->IsManual(-4), 0);
  EXPECT_EQ(owner.calls, (Names{"manual 0 A 0"}));
  // A negative count and a null array must be harmless, as must a count larger than the position
  // list, which here is empty.
  model->SetManualFlags(-3, nullptr);
  model->SetLiveValues(5, nullptr, {});
  EXPECT_EQ(model->LiveValue(0), kProqnNoValue);

  auto silent = CreateProqnContents(d.device.get(), nullptr);
  silent->SetManual(0, 1);
  silent->SetValue(0, 1.0f);
  // The null parent is the printing case: SetManual still updates the model's own flags and only
  // the device write is left out.
  EXPECT_EQ(silent->IsManual(0), 1) << "without an owner only the arrays change";
}

} // namespace
