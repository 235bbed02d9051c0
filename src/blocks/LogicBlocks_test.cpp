// The logic and control blocks: defaults, records and their older versions,
// wire ends and renaming.
#include "blocks/ANDFncBlkDef.h"
#include "blocks/BlockFixtures_test.h"
#include "blocks/CTRFncBlkDef.h"
#include "blocks/DLYFncBlkDef.h"
#include "blocks/LVDFncBlkDef.h"
#include "blocks/ORFncBlkDef.h"
#include "blocks/PIDFncBlkDef.h"
#include "blocks/PULFncBlkDef.h"
#include "blocks/PWMFncBlkDef.h"
#include "blocks/SCANFncBlkDef.h"
#include "blocks/SELDFncBlkDef.h"
#include "blocks/SELFncBlkDef.h"
#include "blocks/STAFncBlkDef.h"
#include "blocks/TSTFncBlkDef.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace {

using namespace blockfixtures;

// Builds the block through the factory and hands it over as T. The dynamic_cast comes before
// release, so on a wrong type the unique_ptr still owns the block and frees it. A null from the
// factory also ends as null, because dynamic_cast of a null pointer gives null.
template <class T> std::unique_ptr<T> Make(int32_t code, const char *name) {
  std::unique_ptr<FncBlkDef> block(CreateFncBlkDef(code, name, 0));
  if (!dynamic_cast<T *>(block.get()))
    return nullptr;
  return std::unique_ptr<T>(static_cast<T *>(block.release()));
}

// The value 0.5, like the 2.5 of WiredTime, is exact in a float, so it comes back unchanged from
// records that store values as floats.
BlkInput Wired(const char *source) { return BlkInput(source, true, 0.5); }
BlkTimeInput WiredTime(const char *source, int32_t unit) { return BlkTimeInput(source, true, 2.5, unit); }

// One block of each type with every input wired to its own source and every
// option away from its default.
std::vector<std::unique_ptr<FncBlkDef>> FilledLogicBlocks() {
  // Other tests rely on this order. InputLinks pairs the first twelve blocks with its table by
  // index and takes the staging block from the back, and the Python test picks blocks by index,
  // such as 4 for the counter. Inserting a type in the middle shifts both tables.
  std::vector<std::unique_ptr<FncBlkDef>> blocks;
  auto pid = Make<PIDFncBlkDef>(kBlkPID, "Loop");
  pid->PV = Wired("pv");
  pid->SetPoint = Wired("sp");
  pid->Proportional = Wired("p");
  pid->Integral = Wired("i");
  pid->Derivative = Wired("d");
  pid->DeadbandUp = Wired("dbup");
  pid->DeadbandDown = Wired("dbdown");
  pid->Action = Wired("action");
  pid->RampRate = Wired("rate");
  pid->RampEnable = Wired("ramp");
  pid->RampOption = 3;
  pid->RampTime = 1.5f;
  // A new PID has 1 here, so 0 is the value that shows the flag was really stored.
  pid->RampInMinutes = 0;
  // Set after PV is assigned, since that assignment replaces the whole input, edge included. The
  // Python test expects this to be the PID's only input with an edge of 1.
  pid->PV.Edge = 1;
  blocks.push_back(std::move(pid));

  auto pwm = Make<PWMFncBlkDef>(kBlkPWM, "PWM1");
  pwm->Input = Wired("in");
  pwm->CycleTime = WiredTime("cycle", BlkTimeInput::kMinutes);
  pwm->OutputEdge = 1;
  blocks.push_back(std::move(pwm));

  auto lvd = Make<LVDFncBlkDef>(kBlkLVD, "LVD1");
  lvd->Input = Wired("in");
  lvd->Threshold = Wired("level");
  lvd->OutputEdge = 1;
  blocks.push_back(std::move(lvd));

  auto pul = Make<PULFncBlkDef>(kBlkPUL, "PUL1");
  pul->Input = Wired("in");
  pul->PulseWidth = WiredTime("width", BlkTimeInput::kHours);
  pul->Slope = 1;
  pul->Shape = 2;
  blocks.push_back(std::move(pul));

  auto ctr = Make<CTRFncBlkDef>(kBlkCTR, "CTR1");
  ctr->Count = "count";
  ctr->CountEdge = 1;
  ctr->Reset = "reset";
  ctr->ResetEdge = 1;
  ctr->NonVolatile = 1;
  blocks.push_back(std::move(ctr));

  auto dly = Make<DLYFncBlkDef>(kBlkDLY, "DLY1");
  dly->Input = Wired("in");
  dly->OnDelay = WiredTime("on", BlkTimeInput::kMinutes);
  dly->OffDelay = WiredTime("off", BlkTimeInput::kHours);
  dly->OutputEdge = 1;
  blocks.push_back(std::move(dly));

  auto tst = Make<TSTFncBlkDef>(kBlkTST, "TST1");
  tst->Input = Wired("in");
  tst->SetPoint = Wired("sp");
  tst->DeadbandOn = Wired("dbon");
  tst->DeadbandOff = Wired("dboff");
  tst->Hysteresis = WiredTime("hold", BlkTimeInput::kMinutes);
  tst->Action = Wired("action");
  tst->OutputEdge = 1;
  blocks.push_back(std::move(tst));

  auto both = Make<ANDFncBlkDef>(kBlkAND, "AND1");
  both->InputA = Wired("a");
  both->InputB = Wired("b");
  both->OutputEdge = 1;
  blocks.push_back(std::move(both));

  auto either = Make<ORFncBlkDef>(kBlkOR, "OR1");
  either->InputA = Wired("a");
  either->InputB = Wired("b");
  either->OutputEdge = 1;
  blocks.push_back(std::move(either));

  auto sel = Make<SELFncBlkDef>(kBlkSEL, "SEL1");
  sel->InputA = Wired("a");
  sel->InputB = Wired("b");
  sel->Selector = "which";
  sel->SelectorEdge = 1;
  blocks.push_back(std::move(sel));

  auto seld = Make<SELDFncBlkDef>(kBlkSELD, "SEL2");
  seld->InputA = Wired("a");
  seld->InputB = Wired("b");
  seld->Selector = "which";
  seld->SelectorEdge = 1;
  seld->OutputEdge = 1;
  blocks.push_back(std::move(seld));

  auto scan = Make<SCANFncBlkDef>(kBlkSCAN, "SCAN1");
  scan->Input = Wired("in");
  scan->ScanRate = Wired("rate");
  scan->ScanPause = Wired("pause");
  blocks.push_back(std::move(scan));

  auto sta = Make<STAFncBlkDef>(kBlkSTA, "STA1");
  sta->Demand = Wired("demand");
  // The three times use three different units, minutes, seconds and hours, so a unit read into the
  // wrong time input changes the stored bytes or the decoded text.
  sta->OnDelay = WiredTime("on", BlkTimeInput::kMinutes);
  sta->OffDelay = WiredTime("off", BlkTimeInput::kSeconds);
  sta->MaxStageCycle = WiredTime("cycle", BlkTimeInput::kHours);
  sta->DeadbandOn = Wired("dbon");
  sta->DeadbandOff = Wired("dboff");
  for (int i = 0; i < STAFncBlkDef::kStageCount; ++i) {
    sta->StageEnable[i] = Wired(("e" + std::to_string(i + 1)).c_str());
    sta->StageWeight[i] = Wired(("w" + std::to_string(i + 1)).c_str());
    // Gives the options the distinct values 1 to 16, so a lost, repeated or swapped byte is
    // visible. The Python test expects them as the hex run from 01 to 10.
    sta->StageOption[i] = static_cast<uint8_t>(i + 1);
  }
  sta->Reset = "reset";
  sta->ResetEdge = 1;
  blocks.push_back(std::move(sta));
  return blocks;
}

// A copy of one link's data. The source is a std::string rather than a pointer into the block,
// because the renaming test compares links taken before a rename with those taken after it.
struct Link {
  int32_t side;
  double position;
  std::string source;
};

std::vector<Link> Links(const FncBlkDef &block) {
  std::vector<Link> out;
  for (const auto &l : block.GetInputLinks())
    out.push_back({l->Side, l->Position, l->SourceName});
  return out;
}

void ExpectLinks(const FncBlkDef &block, const std::vector<Link> &expected) {
  SCOPED_TRACE(BlkTypeShortName(block.GetType()));
  const auto got = Links(block);
  // Must be an ASSERT: with differing sizes the loop below would index past the end of expected.
  // It leaves only this helper, so the calling test carries on with its next check.
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].side, expected[i].side) << i;
    // Positions are compared with a tolerance because some are computed in floating point, such as
    // those of the staging block's stages.
    EXPECT_NEAR(got[i].position, expected[i].position, 1e-9) << i;
    EXPECT_EQ(got[i].source, expected[i].source) << i;
  }
}

// An input record as the writer of version v stored it: before 116 the value
// was a double, before 105 there was no edge byte.
void PutInput(pStreamW &parent, uint32_t v, const char *source, bool dyn, double value) {
  pStreamWChild record(parent, BlkInput::kRecordType, v);
  // A null source ends up as a name that reads back as unset; TSTVersions checks this on the
  // second dead band.
  Name16(source).Write(record);
  if (v < 116)
    record.PutDouble(value);
  else
    record.PutFloat(static_cast<float>(value));
  record.PutByte(dyn ? 1 : 0);
  if (v > 104)
    record.PutByte(0);
}

// A time input of a class record of version v: the unit record came with 110.
void PutTime(pStreamW &parent, uint32_t v, double value, int32_t unit) {
  // The time is an ordinary input record, and its unit is a sibling record in the same parent, not
  // a part of the input. Version 109 therefore writes one nested record and version 110 writes
  // two, which shifts whatever follows if the reader expects the wrong number.
  PutInput(parent, v, nullptr, false, value);
  if (v >= 110) {
    pStreamWChild record(parent, BlkTimeInput::kUnitRecordType, v);
    record.PutInt32(unit);
  }
}

// Stores each filled block, reads it back and stores it again. Equal bytes show that no field was
// dropped or changed on the way, which works only because FilledLogicBlocks moves the options away
// from their defaults: a field that was never read would otherwise look right.
TEST(LogicBlocks, WriteReadWriteGivesTheSameBytes) {
  for (const auto &block : FilledLogicBlocks()) {
    const int32_t code = block->GetType();
    SCOPED_TRACE(BlkTypeShortName(code));
    const Bytes once = Stored(*block);
    auto back = Read(once);
    // Bound to references so that typeid reports the class of the object itself. The base is
    // polymorphic, so the check fails if reading builds a different class for the stored type.
    const FncBlkDef &original = *block, &reread = *back;
    EXPECT_EQ(typeid(reread), typeid(original));
    EXPECT_EQ(Stored(*back), once);
    // Each pair is a record type and its version. The first type depends on the block, being 1100
    // plus its type code, the next two are the same for all blocks, and the class record comes
    // last because a block's Write calls the base's Write before opening its own record.
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {1100 + code, 126}, {3000, 101}, {1007, 126}, {BlkClassRecordOf(code).type, BlkClassRecordOf(code).version}};
    EXPECT_EQ(OuterRecords(once), expected);
  }
  // The counter answers its own option; the others their type's flag.
  auto blocks = FilledLogicBlocks();
  for (const auto &block : blocks)
    EXPECT_EQ(block->IsNonVolatile(), block->GetType() == kBlkCTR) << BlkTypeShortName(block->GetType());
  // A new counter has the option clear and must answer false. Without this check, an answer fixed
  // for the whole counter type would pass the loop above, where the counter has its option set.
  CTRFncBlkDef counter("CTR2");
  EXPECT_FALSE(counter.IsNonVolatile());
}

TEST(LogicBlocks, Defaults) {
  auto pid = Make<PIDFncBlkDef>(kBlkPID, "Loop");
  ASSERT_NE(pid, nullptr);
  EXPECT_STREQ(pid->Format.GetUnits(), "%");
  EXPECT_EQ(pid->Format.GetMax(), 100);
  struct Input {
    // Refers to the input inside pid, so the table must not outlive the block.
    const BlkInput &input;
    const char *source;
    uint8_t dyn;
    double value;
  };
  // Two kinds of default appear here. A source of "--none--" with Dyn 1 is an input meant for a
  // wire that has no source yet, while an empty source with Dyn 0 is a constant, such as 0.1 for
  // Integral.
  const Input pidInputs[] = {
      {pid->PV, "--none--", 1, 0},       {pid->SetPoint, "--none--", 1, 0},   {pid->Proportional, "", 0, 1},
      {pid->Integral, "", 0, 0.1},       {pid->Derivative, "", 0, 0},         {pid->DeadbandUp, "", 0, 1},
      {pid->DeadbandDown, "", 0, 1},     {pid->Action, "", 0, 0},             {pid->RampRate, "", 0, 100},
      {pid->RampEnable, "--none--", 1, 0},
  };
  for (const auto &in : pidInputs) {
    EXPECT_STREQ(in.input.Source.Text(), in.source);
    EXPECT_EQ(in.input.Dyn, in.dyn) << in.source << " " << in.value;
    // An exact comparison. It holds for 0.1 only because a new input keeps its value as a double;
    // 0.1 rounded to a float and widened again would differ.
    EXPECT_EQ(in.input.Value, in.value);
    EXPECT_EQ(in.input.Edge, 0);
  }
  EXPECT_EQ(pid->RampInMinutes, 1);
  EXPECT_EQ(pid->RampTime, 0);

  auto sta = Make<STAFncBlkDef>(kBlkSTA, "STA1");
  ASSERT_NE(sta, nullptr);
  EXPECT_TRUE(sta->Demand.IsLinked());
  EXPECT_EQ(sta->OnDelay.Value, 10);
  EXPECT_EQ(sta->OnDelay.Unit, BlkTimeInput::kSeconds);
  EXPECT_EQ(sta->OffDelay.Value, 10);
  EXPECT_EQ(sta->MaxStageCycle.Value, 1);
  EXPECT_EQ(sta->MaxStageCycle.Unit, BlkTimeInput::kHours);
  EXPECT_EQ(sta->DeadbandOn.Value, 1);
  EXPECT_EQ(sta->DeadbandOff.Value, 1);
  for (int i = 0; i < STAFncBlkDef::kStageCount; ++i) {
    // Stage inputs mix the two kinds of default: they carry the name "--none--" but have Dyn
    // clear, so they count as the constant 1. That is why none of the 32 adds a link in the check
    // that follows.
    for (const BlkInput *stage : {&sta->StageEnable[i], &sta->StageWeight[i]}) {
      EXPECT_STREQ(stage->Source.Text(), "--none--");
      EXPECT_FALSE(stage->Dyn);
      EXPECT_EQ(stage->Value, 1);
    }
    EXPECT_EQ(sta->StageOption[i], 0);
  }
  EXPECT_FALSE(sta->Reset.IsSet());
  // Only the demand is wired to begin with.
  ExpectLinks(*sta, {{kSideLeft, 0.1, "--none--"}});

  auto scan = Make<SCANFncBlkDef>(kBlkSCAN, "SCAN1");
  EXPECT_EQ(scan->ScanRate.Value, 1);
  EXPECT_EQ(scan->ScanPause.Value, 2);
  auto tst = Make<TSTFncBlkDef>(kBlkTST, "TST1");
  EXPECT_EQ(tst->Action.Value, 1);
  EXPECT_EQ(tst->Hysteresis.Value, 0);
  EXPECT_EQ(tst->Hysteresis.Unit, BlkTimeInput::kSeconds);
  auto pwm = Make<PWMFncBlkDef>(kBlkPWM, "PWM1");
  EXPECT_EQ(pwm->CycleTime.Value, 10);
  auto dly = Make<DLYFncBlkDef>(kBlkDLY, "DLY1");
  EXPECT_EQ(dly->OnDelay.Value, 1);
  EXPECT_EQ(dly->OffDelay.Value, 1);
  auto pul = Make<PULFncBlkDef>(kBlkPUL, "PUL1");
  EXPECT_EQ(pul->PulseWidth.Value, 10);
  auto lvd = Make<LVDFncBlkDef>(kBlkLVD, "LVD1");
  EXPECT_FALSE(lvd->Threshold.Source.IsSet());
  EXPECT_EQ(lvd->Threshold.Value, 0);

  // Digital types range 0 to 1, analog ones 0 to 100.
  for (int32_t code : {kBlkPWM, kBlkLVD, kBlkPUL, kBlkCTR, kBlkSEL, kBlkSELD, kBlkTST, kBlkAND, kBlkOR, kBlkDLY,
                       kBlkSCAN, kBlkSTA}) {
    std::unique_ptr<FncBlkDef> block(CreateFncBlkDef(code, "X", 0));
    ASSERT_NE(block, nullptr) << code;
    EXPECT_EQ(block->GetType(), code);
    // The expected maximum comes from IsDigitalType rather than from a list kept here, so the
    // factory's format and that function have to agree. The PID is left out of the loop because
    // its range was checked at the top of the test.
    EXPECT_EQ(block->Format.GetMax(), IsDigitalType(code) ? 1 : 100) << code;
  }
}

// A PID class record as the writer of version v stored it.
Bytes OldPID(uint32_t v) {
  // Writes the fields in record order, not in the order the class lists them: the ramp group
  // follows the action, and the decreasing dead band goes at the very end instead of beside the
  // increasing one. The reader has no other guide than this order.
  return OldBlock(kBlkPID, v, [v](pStreamW &r) {
    PutInput(r, v, "AI1", true, 0);
    PutInput(r, v, "AV1", true, 0);
    PutInput(r, v, nullptr, false, 2);
    PutInput(r, v, nullptr, false, 0.5);
    PutInput(r, v, nullptr, false, 0.25);
    PutInput(r, v, nullptr, false, 1.5);
    // The action is a bare integer up to version 109 and an input record from 110. Both forms
    // carry the value 1, so PIDVersions can check the value once for all versions and only the
    // source and Dyn separately.
    if (v < 110)
      r.PutInt32(1);
    else
      PutInput(r, v, "DI7", true, 1);
    if (v > 103) {
      PutInput(r, v, nullptr, false, 50);
      PutInput(r, v, "DI1", true, 0);
      r.PutInt32(2);
      r.PutFloat(1.5f);
      // Zero differs from the default of 1, so the later check can tell a flag that was read from
      // one that was left alone.
      r.PutByte(0);
    }
    if (v >= 110)
      PutInput(r, v, nullptr, false, 0.75);
  });
}

TEST(LogicBlocks, PIDVersions) {
  // The versions lie on both sides of each change in the layout: 103 and 104 for the ramp, 104 and
  // 109 for the edge byte, 109 and 110 for the action and the second dead band, 110 and 116 for
  // values that shrink from double to float.
  for (uint32_t v : {100u, 103u, 104u, 109u, 110u, 116u, 126u}) {
    SCOPED_TRACE(v);
    auto pid = ReadAs<PIDFncBlkDef>(OldPID(v));
    ASSERT_NE(pid, nullptr);
    EXPECT_STREQ(pid->PV.Source.Text(), "AI1");
    EXPECT_TRUE(pid->PV.Dyn);
    EXPECT_STREQ(pid->SetPoint.Source.Text(), "AV1");
    EXPECT_EQ(pid->Proportional.Value, 2);
    EXPECT_EQ(pid->Integral.Value, 0.5);
    EXPECT_EQ(pid->Derivative.Value, 0.25);
    EXPECT_EQ(pid->DeadbandUp.Value, 1.5);
    EXPECT_EQ(pid->Action.Value, 1);
    if (v < 110) {
      // The action was a plain number.
      EXPECT_FALSE(pid->Action.Source.IsSet());
      EXPECT_FALSE(pid->Action.Dyn);
      // The decreasing dead band did not exist: it stays cleared.
      EXPECT_FALSE(pid->DeadbandDown.Source.IsSet());
      EXPECT_FALSE(pid->DeadbandDown.Dyn);
      // A new PID has 1 here, so 0 shows that reading starts this input cleared instead of from
      // its default. The ramp fields behave the other way: when their part is absent they keep
      // their defaults, such as 100 for the rate. Both behaviours have to survive a change to the
      // reading constructor.
      EXPECT_EQ(pid->DeadbandDown.Value, 0);
    } else {
      EXPECT_STREQ(pid->Action.Source.Text(), "DI7");
      EXPECT_EQ(pid->DeadbandDown.Value, 0.75);
    }
    if (v > 103) {
      EXPECT_EQ(pid->RampRate.Value, 50);
      EXPECT_STREQ(pid->RampEnable.Source.Text(), "DI1");
      EXPECT_EQ(pid->RampOption, 2);
      EXPECT_EQ(pid->RampTime, 1.5f);
      EXPECT_EQ(pid->RampInMinutes, 0);
    } else {
      // No ramp yet: the ramp keeps its defaults.
      EXPECT_EQ(pid->RampRate.Value, 100);
      EXPECT_TRUE(pid->RampEnable.IsLinked());
      EXPECT_STREQ(pid->RampEnable.Source.Text(), "--none--");
      EXPECT_EQ(pid->RampOption, 0);
      EXPECT_EQ(pid->RampTime, 0);
      EXPECT_EQ(pid->RampInMinutes, 1);
    }
  }
}

// A TST class record as the writer of version v stored it.
Bytes OldTST(uint32_t v) {
  // The layout differs in four places by version: the unit record inside PutTime, the form of the
  // action, the slot after the action, and the second dead band at the end. At 104 the record ends
  // straight after the action.
  return OldBlock(kBlkTST, v, [v](pStreamW &r) {
    PutInput(r, v, "AI1", true, 0);
    PutInput(r, v, "AV1", true, 0);
    PutInput(r, v, nullptr, false, 2);
    PutTime(r, v, 30, BlkTimeInput::kMinutes);
    if (v < 110)
      r.PutInt32(0);
    else
      PutInput(r, v, "DI7", true, 0);
    // Version 110 alone has an input record in the slot where 105 to 109 and 111 onwards have the
    // output edge. The reader must step over it: if it were left in place, the name JUNK and the
    // value 9 would land in the dead band read next, where 3 is expected.
    if (v == 110)
      PutInput(r, v, "JUNK", true, 9);
    else if (v > 104)
      r.PutInt32(1);
    if (v >= 110)
      PutInput(r, v, nullptr, false, 3);
  });
}

TEST(LogicBlocks, TSTVersions) {
  struct Case {
    uint32_t version;
    int32_t unit, outputEdge;
    const char *actionSource;
    double deadbandOff;
  };
  // Below 110 the second dead band is not stored and takes the value of the first, so 2 is
  // expected; from 110 its own value 3 is read. The edge is 0 at 104, where nothing is stored, and
  // again at 110, where the slot holds something else. Units fall back to seconds until 110.
  const Case cases[] = {
      {104, BlkTimeInput::kSeconds, 0, "", 2},  {105, BlkTimeInput::kSeconds, 1, "", 2},
      {109, BlkTimeInput::kSeconds, 1, "", 2},  {110, BlkTimeInput::kMinutes, 0, "DI7", 3},
      {111, BlkTimeInput::kMinutes, 1, "DI7", 3}, {126, BlkTimeInput::kMinutes, 1, "DI7", 3},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.version);
    auto tst = ReadAs<TSTFncBlkDef>(OldTST(c.version));
    ASSERT_NE(tst, nullptr);
    EXPECT_STREQ(tst->Input.Source.Text(), "AI1");
    EXPECT_STREQ(tst->SetPoint.Source.Text(), "AV1");
    EXPECT_EQ(tst->DeadbandOn.Value, 2);
    EXPECT_EQ(tst->Hysteresis.Value, 30);
    EXPECT_EQ(tst->Hysteresis.Unit, c.unit);
    EXPECT_STREQ(tst->Action.Source.Text(), c.actionSource);
    // A new block has 1 here, so 0 proves that the stored action was read, as an integer below 110
    // and as an input from then on.
    EXPECT_EQ(tst->Action.Value, 0);
    EXPECT_EQ(tst->OutputEdge, c.outputEdge);
    EXPECT_EQ(tst->DeadbandOff.Value, c.deadbandOff);
    EXPECT_FALSE(tst->DeadbandOff.Source.IsSet());
  }
}

TEST(LogicBlocks, InputsStoredAsNames) {
  // Before version 104 wired inputs were stored as their sources' names.
  for (uint32_t v : {103u, 104u, 105u}) {
    SCOPED_TRACE(v);
    auto fill = [v](pStreamW &r) {
      if (v < 104) {
        Name16("A1").Write(r);
        Name16("B1").Write(r);
      } else {
        PutInput(r, v, "A1", true, 0);
        PutInput(r, v, "B1", true, 0);
      }
      // The output edge of the AND and OR blocks. The AND check expects 1 at all three versions,
      // so here the edge is not tied to version 105 as it is in SELD and DLY.
      r.PutInt32(1);
    };
    for (int32_t code : {kBlkAND, kBlkOR}) {
      auto block = Read(OldBlock(code, v, fill));
      ASSERT_EQ(block->GetType(), code);
      ExpectLinks(*block, {{kSideLeft, 0.33, "A1"}, {kSideLeft, 0.66, "B1"}});
    }
    auto gate = ReadAs<ANDFncBlkDef>(OldBlock(kBlkAND, v, fill));
    EXPECT_EQ(gate->OutputEdge, 1);
    // A bare name carries no value, so a block from version 103 must get 0, the same as the value
    // stored in the records of 104 and 105.
    EXPECT_EQ(gate->InputA.Value, 0);

    auto seld = ReadAs<SELDFncBlkDef>(OldBlock(kBlkSELD, v, [&](pStreamW &r) {
      if (v < 104) {
        Name16("A1").Write(r);
        Name16("B1").Write(r);
      } else {
        PutInput(r, v, "A1", true, 0);
        PutInput(r, v, "B1", true, 0);
      }
      // The selector is a bare name at every version tested, even where the two inputs have become
      // records, so its reading must not follow the switch at 104.
      Name16("S1").Write(r);
      r.PutInt32(1);
      // Written at 103 and 104 too, although the edge is not read there. Since the stored number
      // is 1, an expected edge of 0 shows that the version decides and not the end of the data.
      r.PutInt32(1);
    }));
    ASSERT_NE(seld, nullptr);
    ExpectLinks(*seld, {{kSideLeft, 0.33, "A1"}, {kSideLeft, 0.66, "B1"}, {kSideBottom, 0.5, "S1"}});
    EXPECT_EQ(seld->SelectorEdge, 1);
    EXPECT_EQ(seld->OutputEdge, v > 104 ? 1 : 0);

    auto pul = ReadAs<PULFncBlkDef>(OldBlock(kBlkPUL, v, [&](pStreamW &r) {
      if (v < 104)
        Name16("DI4").Write(r);
      else
        PutInput(r, v, "DI4", true, 0);
      PutTime(r, v, 5, BlkTimeInput::kMinutes);
      // Slope and shape have no version limit here and are expected at all three versions. Their
      // values 1 and 2 differ, so reading them in the wrong order fails.
      r.PutInt32(1);
      r.PutInt32(2);
    }));
    ASSERT_NE(pul, nullptr);
    EXPECT_TRUE(pul->Input.IsLinked());
    EXPECT_STREQ(pul->Input.Source.Text(), "DI4");
    EXPECT_EQ(pul->PulseWidth.Value, 5);
    EXPECT_EQ(pul->PulseWidth.Unit, BlkTimeInput::kSeconds); // no unit record before 110
    EXPECT_EQ(pul->Slope, 1);
    EXPECT_EQ(pul->Shape, 2);

    auto dly = ReadAs<DLYFncBlkDef>(OldBlock(kBlkDLY, v, [&](pStreamW &r) {
      if (v < 104)
        Name16("DI5").Write(r);
      else
        PutInput(r, v, "DI5", true, 0);
      // Two times follow each other, told apart by 3 and 4. None of these versions has a unit
      // record, so the second starts right after the first one's input; a reader looking for units
      // too early would misread it.
      PutTime(r, v, 3, BlkTimeInput::kMinutes);
      PutTime(r, v, 4, BlkTimeInput::kMinutes);
      r.PutInt32(1);
    }));
    ASSERT_NE(dly, nullptr);
    EXPECT_STREQ(dly->Input.Source.Text(), "DI5");
    EXPECT_TRUE(dly->Input.Dyn);
    EXPECT_EQ(dly->OnDelay.Value, 3);
    EXPECT_EQ(dly->OffDelay.Value, 4);
    EXPECT_EQ(dly->OutputEdge, v > 104 ? 1 : 0);
  }
}

TEST(LogicBlocks, OtherOlderVersions) {
  // Output edges came with version 105.
  for (uint32_t v : {104u, 105u}) {
    auto pwm = ReadAs<PWMFncBlkDef>(OldBlock(kBlkPWM, v, [v](pStreamW &r) {
      PutInput(r, v, "AV1", true, 0);
      PutTime(r, v, 20, BlkTimeInput::kHours);
      r.PutInt32(1);
    }));
    ASSERT_NE(pwm, nullptr);
    EXPECT_EQ(pwm->CycleTime.Value, 20);
    EXPECT_EQ(pwm->OutputEdge, v > 104 ? 1 : 0) << v;
    auto lvd = ReadAs<LVDFncBlkDef>(OldBlock(kBlkLVD, v, [v](pStreamW &r) {
      PutInput(r, v, "AV1", true, 0);
      PutInput(r, v, nullptr, false, 21);
      r.PutInt32(1);
    }));
    ASSERT_NE(lvd, nullptr);
    EXPECT_EQ(lvd->Threshold.Value, 21);
    EXPECT_EQ(lvd->OutputEdge, v > 104 ? 1 : 0) << v;
  }
  // Time units are read from version 110 on.
  for (auto [version, unit] : {std::pair{109u, BlkTimeInput::kSeconds}, {110u, BlkTimeInput::kHours}}) {
    // A plain copy, because a C++17 lambda cannot capture a name introduced by a structured
    // binding.
    const unsigned v = version;
    auto pwm = ReadAs<PWMFncBlkDef>(OldBlock(kBlkPWM, v, [v](pStreamW &r) {
      PutInput(r, v, "AV1", true, 0);
      // Hours are requested at both versions, but PutTime leaves the unit out at 109. The block
      // then keeps seconds, while at 110 the stored hours come through.
      PutTime(r, v, 20, BlkTimeInput::kHours);
      r.PutInt32(1);
    }));
    EXPECT_EQ(pwm->CycleTime.Unit, unit) << v;
  }

  // The counter's non-volatile option came with version 118.
  for (uint32_t v : {117u, 118u}) {
    auto ctr = ReadAs<CTRFncBlkDef>(OldBlock(kBlkCTR, v, [](pStreamW &r) {
      // Both names come before both edges. The edges are 1 and 0, so reading them in the wrong
      // order would give the count an edge of 0.
      Name16("DI1").Write(r);
      Name16("DI2").Write(r);
      r.PutInt32(1);
      r.PutInt32(0);
      // Also written at 117, where it must be ignored; IsNonVolatile then answers false although
      // the byte is 1.
      r.PutByte(1);
    }));
    ASSERT_NE(ctr, nullptr);
    ExpectLinks(*ctr, {{kSideLeft, 0.5, "DI1"}, {kSideBottom, 0.5, "DI2"}});
    EXPECT_EQ(ctr->CountEdge, 1);
    EXPECT_EQ(ctr->NonVolatile, v >= 118 ? 1 : 0);
    EXPECT_EQ(ctr->IsNonVolatile(), v >= 118);
  }

  // The analog selector's class record is read only from outer records
  // after 102; before, its inputs are cleared.
  for (uint32_t outerVersion : {102u, 103u}) {
    auto sel = ReadAs<SELFncBlkDef>(OldBlock(
        kBlkSEL, 126,
        [](pStreamW &r) {
          PutInput(r, 126, "A1", true, 0);
          PutInput(r, 126, "B1", true, 0);
          Name16("S1").Write(r);
          r.PutInt32(1);
        },
        outerVersion));
    ASSERT_NE(sel, nullptr);
    if (outerVersion <= 102) {
      EXPECT_TRUE(Links(*sel).empty());
      EXPECT_FALSE(sel->InputA.Dyn);
      EXPECT_EQ(sel->SelectorEdge, 0);
    } else {
      ExpectLinks(*sel, {{kSideLeft, 0.33, "A1"}, {kSideLeft, 0.66, "B1"}, {kSideBottom, 0.5, "S1"}});
      EXPECT_EQ(sel->SelectorEdge, 1);
    }
  }

  // The scan rate and pause came with version 108.
  for (uint32_t v : {107u, 108u}) {
    auto scan = ReadAs<SCANFncBlkDef>(OldBlock(kBlkSCAN, v, [v](pStreamW &r) {
      PutInput(r, v, "DI1", true, 0);
      PutInput(r, v, nullptr, false, 5);
      PutInput(r, v, nullptr, false, 6);
    }));
    ASSERT_NE(scan, nullptr);
    EXPECT_STREQ(scan->Input.Source.Text(), "DI1");
    // The values 5 and 6 are stored at 107 as well but must not be used. The defaults 1 and 2 stay
    // in place, not zeros, so these two inputs are not cleared before reading.
    EXPECT_EQ(scan->ScanRate.Value, v > 107 ? 5 : 1);
    EXPECT_EQ(scan->ScanPause.Value, v > 107 ? 6 : 2);
  }

  // The staging block's reset came with version 122.
  for (uint32_t v : {121u, 122u}) {
    auto sta = ReadAs<STAFncBlkDef>(OldBlock(kBlkSTA, v, [v](pStreamW &r) {
      PutInput(r, v, "AV1", true, 0);
      PutTime(r, v, 15, BlkTimeInput::kMinutes);
      PutTime(r, v, 25, BlkTimeInput::kSeconds);
      // Enables and weights alternate stage by stage and are not stored as two separate runs.
      // Enables go 0, 1, 0, 1 and weights 1, 2, 3 up to 16, so a shift by one input or one stage
      // shows at once: the fifth stage has enable 0 and weight 5.
      for (int i = 0; i < STAFncBlkDef::kStageCount; ++i) {
        PutInput(r, v, nullptr, false, i % 2);
        PutInput(r, v, nullptr, false, i + 1);
      }
      PutTime(r, v, 2, BlkTimeInput::kHours);
      PutInput(r, v, nullptr, false, 0.5);
      PutInput(r, v, nullptr, false, 0.25);
      // The options form a run of single bytes after the dead bands, away from their stages. Only
      // index 4 is set, which pins the position of the run as well as its length.
      for (int i = 0; i < STAFncBlkDef::kStageCount; ++i)
        r.PutByte(i == 4);
      Name16("DI9").Write(r);
      r.PutInt32(1);
    }));
    ASSERT_NE(sta, nullptr);
    SCOPED_TRACE(v);
    EXPECT_STREQ(sta->Demand.Source.Text(), "AV1");
    EXPECT_EQ(sta->OnDelay.Value, 15);
    EXPECT_EQ(sta->OnDelay.Unit, BlkTimeInput::kMinutes);
    EXPECT_EQ(sta->OffDelay.Value, 25);
    for (int i = 0; i < STAFncBlkDef::kStageCount; ++i) {
      EXPECT_EQ(sta->StageEnable[i].Value, i % 2) << i;
      EXPECT_EQ(sta->StageWeight[i].Value, i + 1) << i;
      EXPECT_EQ(sta->StageOption[i], i == 4 ? 1 : 0) << i;
    }
    EXPECT_EQ(sta->MaxStageCycle.Value, 2);
    EXPECT_EQ(sta->MaxStageCycle.Unit, BlkTimeInput::kHours);
    EXPECT_EQ(sta->DeadbandOn.Value, 0.5);
    EXPECT_EQ(sta->DeadbandOff.Value, 0.25);
    EXPECT_STREQ(sta->Reset.Text(), v > 121 ? "DI9" : "");
    EXPECT_EQ(sta->ResetEdge, v > 121 ? 1 : 0);
  }
}

TEST(LogicBlocks, InputLinks) {
  // Rows follow the order of FilledLogicBlocks, and entries the order in which a block reports its
  // links, since ExpectLinks compares by index. That is not always the record order: the PID
  // reports its decreasing dead band seventh but stores it last, and TST reports its second dead
  // band before the hysteresis time, yet stores it after the action.
  const std::vector<Link> expected[] = {
      // PID
      {{kSideLeft, 0.5, "pv"},
       {kSideBottom, 0.5, "sp"},
       {kSideTop, 0.167, "p"},
       {kSideTop, 0.334, "i"},
       {kSideTop, 0.501, "d"},
       {kSideTop, 0.668, "dbup"},
       {kSideBottom, 0.7, "dbdown"},
       {kSideTop, 0.835, "action"},
       {kSideTop, 0.8, "rate"},
       {kSideBottom, 0.75, "ramp"}},
      {{kSideLeft, 0.5, "in"}, {kSideBottom, 0.5, "cycle"}},                               // PWM
      {{kSideLeft, 0.5, "in"}, {kSideBottom, 0.5, "level"}},                               // LVD
      {{kSideLeft, 0.5, "in"}, {kSideBottom, 0.5, "width"}},                               // PUL
      {{kSideLeft, 0.5, "count"}, {kSideBottom, 0.5, "reset"}},                            // CTR
      {{kSideLeft, 0.5, "in"}, {kSideBottom, 0.33, "on"}, {kSideBottom, 0.66, "off"}},     // DLY
      {{kSideLeft, 0.5, "in"},                                                             // TST
       {kSideBottom, 0.33, "sp"},
       {kSideBottom, 0.66, "dbon"},
       {kSideBottom, 0.66, "dboff"},
       {kSideBottom, 0.82, "hold"},
       {kSideTop, 0.82, "action"}},
      {{kSideLeft, 0.33, "a"}, {kSideLeft, 0.66, "b"}},                                    // AND
      {{kSideLeft, 0.33, "a"}, {kSideLeft, 0.66, "b"}},                                    // OR
      {{kSideLeft, 0.33, "a"}, {kSideLeft, 0.66, "b"}, {kSideBottom, 0.5, "which"}},       // SEL
      {{kSideLeft, 0.33, "a"}, {kSideLeft, 0.66, "b"}, {kSideBottom, 0.5, "which"}},       // SELD
      {{kSideLeft, 0.33, "in"}, {kSideTop, 0.2, "rate"}, {kSideTop, 0.4, "pause"}},        // SCAN
  };
  auto blocks = FilledLogicBlocks();
  for (size_t i = 0; i < std::size(expected); ++i)
    ExpectLinks(*blocks[i], expected[i]);

  // The staging block with everything wired: the fixed inputs, then the
  // 16 enables and 16 weights spread from a counter starting at 0.4.
  const auto &sta = static_cast<const STAFncBlkDef &>(*blocks.back());
  // The fixed inputs come before the stages, and the reset comes last among them although its wire
  // end is on the bottom side.
  std::vector<Link> staLinks = {{kSideLeft, 0.1, "demand"}, {kSideTop, 0.4, "on"},      {kSideTop, 0.6, "off"},
                                {kSideTop, 0.8, "cycle"},   {kSideTop, 0.9, "dbon"},    {kSideTop, 0.95, "dboff"},
                                {kSideBottom, 0.9, "reset"}};
  for (int i = 0; i < STAFncBlkDef::kStageCount; ++i) {
    // The divisor 17 is the number of wired enables plus one. The first enable sits at 1.4 / 17 *
    // 0.9 + 0.05, about 0.124, and the last at 16.4 / 17 * 0.9 + 0.05, about 0.918. Weights use
    // the same spread but subtract 0.05, so they run from about 0.024 to 0.818.
    staLinks.push_back({kSideLeft, (i + 1.4) / 17 * 0.9 + 0.05, "e" + std::to_string(i + 1)});
    staLinks.push_back({kSideBottom, (i + 1.4) / 17 * 0.9 - 0.05, "w" + std::to_string(i + 1)});
  }
  ExpectLinks(sta, staLinks);

  // Stages 1 and 3 enabled by wires, stage 2 weighted by one.
  STAFncBlkDef few("STA2");
  // Turns off the one link a new staging block has, so that only the stage wires set below are
  // left to count.
  few.Demand.Dyn = 0;
  few.StageEnable[0] = Wired("E1");
  few.StageEnable[2] = Wired("E3");
  few.StageWeight[1] = Wired("W2");
  few.StageWeight[5] = BlkInput("W6", false, 1); // a constant: no wire
  // Links are listed stage by stage, not side by side, so the weight of stage 2 falls between the
  // enables of stages 1 and 3.
  const auto got = Links(few);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].side, kSideLeft);
  // Spacing depends on how many inputs of that kind are wired, not on the stage number. Two
  // enables give a divisor of 3: 1.4 / 3 * 0.9 + 0.05 is 0.47 for the first and 2.4 / 3 * 0.9 +
  // 0.05 is 0.77 for the second, although the latter belongs to stage 3.
  EXPECT_NEAR(got[0].position, 0.47, 1e-9);
  EXPECT_EQ(got[0].source, "E1");
  EXPECT_EQ(got[1].side, kSideBottom);
  // Weights are counted apart from enables. With a single one wired the divisor is 2, which puts
  // it at 0.58.
  EXPECT_NEAR(got[1].position, 1.4 / 2 * 0.9 - 0.05, 1e-9);
  EXPECT_EQ(got[1].source, "W2");
  EXPECT_NEAR(got[2].position, 0.77, 1e-9);
  EXPECT_EQ(got[2].source, "E3");

  // Unwired inputs and unset references draw nothing.
  CTRFncBlkDef ctr("CTR1");
  EXPECT_TRUE(ctr.GetInputLinks().empty());
  PIDFncBlkDef pid("PID1");
  // An input with Dyn set is listed even while its source is still "--none--"; the PID's constants
  // are not. A new PID therefore has three links and a new counter has none.
  ExpectLinks(pid, {{kSideLeft, 0.5, "--none--"}, {kSideBottom, 0.5, "--none--"}, {kSideBottom, 0.75, "--none--"}});
}

TEST(LogicBlocks, RenamingReachesEveryReference) {
  auto blocks = FilledLogicBlocks();
  for (auto &block : blocks) {
    SCOPED_TRACE(BlkTypeShortName(block->GetType()));
    const auto before = Links(*block);
    size_t inputs = 0; // references held as inputs, which fall back to "--none--"
    // Renames one source at a time. This needs sources that are unique within a block and new
    // names that match no old name still to come, or a reference would be renamed twice. It also
    // shows that whole names are compared: renaming "p" must leave "pv" alone.
    for (const auto &link : before) {
      block->RenameLinks(link.source.c_str(), ("N" + link.source).c_str());
      // These three are held as plain names. Clearing one removes its link, while a cleared input
      // stays linked and shows "--none--". The filled staging block has 39 links, one of them the
      // reset, so 38 are expected to remain; the counter has only plain names and keeps none.
      const bool plainName = link.source == "which" || link.source == "count" || link.source == "reset";
      inputs += plainName ? 0 : 1;
    }
    auto renamed = Links(*block);
    ASSERT_EQ(renamed.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i)
      EXPECT_EQ(renamed[i].source, "N" + before[i].source);

    // Renaming is blind to letter case; a blank new name drops the reference.
    for (const auto &link : renamed) {
      std::string upper = link.source;
      // The cast to unsigned char is needed because toupper is undefined for negative values other
      // than EOF, which a plain char may hold.
      for (char &c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      block->RenameLinks(upper.c_str(), "");
    }
    const auto dropped = Links(*block);
    EXPECT_EQ(dropped.size(), inputs);
    for (const auto &link : dropped)
      EXPECT_EQ(link.source, "--none--");
  }
  // The example of a PID whose ramp enable is renamed.
  PIDFncBlkDef pid("PID1");
  pid.RampEnable = Wired("DI4");
  // The old name is matched without regard to case, but the new one is taken exactly as given.
  pid.RenameLinks("di4", "Occupied");
  EXPECT_STREQ(pid.RampEnable.Source.Text(), "Occupied");
}

TEST(LogicBlocks, PythonDecodesTheClassRecords) {
  SKIP_WITHOUT_PEER(HavePython(), "python3");
  auto blocks = FilledLogicBlocks();
  // Builds the staging layout in record order: demand, two delays, 16 pairs of enable and weight,
  // then the cycle time, the dead bands, 16 raw option bytes, the reset name and its edge.
  std::string staLayout = "input time time";
  for (int i = 0; i < STAFncBlkDef::kStageCount; ++i)
    staLayout += " input input";
  staLayout += " time input input raw16 name i";
  // The number is an index into FilledLogicBlocks, and the text lists the class record's fields in
  // stored order. The letters i, f and B match the 32-bit integer, float and byte that OldPID
  // writes for the ramp. The two must be changed together whenever a record gains a field.
  const std::pair<size_t, std::string> layouts[] = {
      {0, "input input input input input input input input input i f B input"},
      {1, "input time i"},
      {3, "input time i i"},
      {4, "name name i i B"},
      {5, "input time time i"},
      {6, "input input input time input i input"},
      {10, "input input name i i"},
      {11, "input input input"},
      {12, staLayout},
  };
  std::vector<std::pair<Bytes, std::string>> records;
  for (const auto &[index, layout] : layouts)
    records.emplace_back(Stored(*blocks[index]), layout);
  auto json = DecodeClassRecords(records);
  ASSERT_TRUE(json.has_value());
  ASSERT_EQ(json->size(), std::size(layouts));
  // Gives the decoded text of an input made by Wired: source, value, Dyn and edge. A time adds its
  // unit as a fifth element, where the calls below pass 0 for hours, 1 for minutes and 2 for
  // seconds.
  auto in = [](const char *source) { return "[\"" + std::string(source) + "\", 0.5, 1, 0]"; };
  auto time = [](const char *source, int unit) {
    return "[\"" + std::string(source) + "\", 2.5, 1, 0, " + std::to_string(unit) + "]";
  };
  // Runs parallel to layouts, not to the blocks: entry 2 belongs to layout 2, which is block 3,
  // the PUL block. Adding a layout means adding its text at the same place here.
  const std::string fields[] = {
      "[[\"pv\", 0.5, 1, 1], " + in("sp") + ", " + in("p") + ", " + in("i") + ", " + in("d") + ", " + in("dbup") +
          ", " + in("action") + ", " + in("rate") + ", " + in("ramp") + ", 3, 1.5, 0, " + in("dbdown") + "]",
      "[" + in("in") + ", " + time("cycle", 1) + ", 1]",
      "[" + in("in") + ", " + time("width", 0) + ", 1, 2]",
      "[\"count\", \"reset\", 1, 1, 1]",
      "[" + in("in") + ", " + time("on", 1) + ", " + time("off", 0) + ", 1]",
      "[" + in("in") + ", " + in("sp") + ", " + in("dbon") + ", " + time("hold", 1) + ", " + in("action") + ", 1, " +
          in("dboff") + "]",
      "[" + in("a") + ", " + in("b") + ", \"which\", 1, 1]",
      "[" + in("in") + ", " + in("rate") + ", " + in("pause") + "]",
      [&] {
        std::string s = "[" + in("demand") + ", " + time("on", 1) + ", " + time("off", 2);
        // Counts from 1 because FilledLogicBlocks names the stage sources e1 to e16 and w1 to w16.
        for (int i = 1; i <= STAFncBlkDef::kStageCount; ++i)
          s += ", " + in(("e" + std::to_string(i)).c_str()) + ", " + in(("w" + std::to_string(i)).c_str());
        return s + ", " + time("cycle", 0) + ", " + in("dbon") + ", " + in("dboff") +
               ", \"0102030405060708090a0b0c0d0e0f10\", \"reset\", 1]";
      }(),
  };
  for (size_t i = 0; i < std::size(layouts); ++i) {
    const int32_t code = blocks[layouts[i].first]->GetType();
    const std::string expected = "{\"type\": " + std::to_string(BlkClassRecordOf(code).type) +
                                 ", \"version\": " + std::to_string(BlkClassRecordOf(code).version) +
                                 ", \"fields\": " + fields[i] + "}";
    // Compares whole strings, so spacing and number format count as well as the values.
    EXPECT_EQ((*json)[i], expected) << BlkTypeShortName(code);
  }
}

// Every cut of a stored block reads without harm, and what is read writes
// back and reads again to the same bytes.
TEST(LogicBlocks, TruncatedRecords) {
  ExpectCutRecordsReadBack(FilledLogicBlocks(), [](int32_t type) { return type == kBlkSTA ? 7 : 1; });
}

} // namespace
