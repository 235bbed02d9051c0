// The value, output, gate, level, selector, table and text blocks.
#include "simulator/SimValueBlks.h"

#include "blocks/AIFncBlkDef.h"
#include "blocks/AOFncBlkDef.h"
#include "blocks/ANDFncBlkDef.h"
#include "blocks/CIFncBlkDef.h"
#include "blocks/LVDFncBlkDef.h"
#include "blocks/ORFncBlkDef.h"
#include "blocks/SELDFncBlkDef.h"
#include "blocks/SELFncBlkDef.h"
#include "blocks/TBLFncBlkDef.h"
#include "simulator/SimBlkRig_test.h"

#include <gtest/gtest.h>

#include <limits>

namespace simvaluetests {

using simtest::ByName;
using simtest::RunSimScenarios;
using simtest::SimBlkRig;
using simtest::SimScenario;
using simtest::SimStep;
using simtest::SourceAV;

// Checks the start values, the logic and the held outputs of the simple blocks. The helpers build
// the definition of a block named X, mostly fed by sources named A, B and S, and the tests compare
// the value of X after passes of a rig. Pure input and output cases are scenario tables; cases
// that need a call on the block itself, such as SetNV, ClearNV or SetManual, drive the rig step by
// step. One test goes through a whole simulated device, to see that clearing reaches its blocks.
// Several cases preset X to a number its logic would not produce, so that a held output can be
// told from a calculated one.
AIFncBlkDef *AIWithRange(float lo, float hi) {
  auto *ai = new AIFncBlkDef("X", 0);
  ai->Format.SetRange(lo, hi);
  return ai;
}

// The initial value is stored even when its flag is off, so a case can show that the flag decides
// and not the number: 55 without the flag must never appear.
AVFncBlkDef *AVWith(float formatMin, bool useInitial, float initial) {
  auto *av = new AVFncBlkDef("X");
  av->Format.SetRange(formatMin, 100);
  av->UseInitial = useInitial ? 1 : 0;
  av->InitialValue = initial;
  return av;
}

DVFncBlkDef *DVWith(bool useInitial, bool on) {
  auto *dv = new DVFncBlkDef("X");
  dv->UseInitial = useInitial ? 1 : 0;
  dv->InitialOn = on ? 1 : 0;
  return dv;
}

// Follows each block through three states: after its first pass, after a value is set, and after
// ClearNV. The AV with a format from 10 and no initial value separates the two defaults, as it
// starts at 10 but clears to 0. AI and CI keep the 42, since they have nothing to clear.
TEST(SimValueBlks, StartValuesAndClearNV) {
  struct Case {
    const char *what;
    std::function<FncBlkDef *()> block;
    float start;
    float afterSet;   // after SetNV(42) (or SetValue where not settable)
    float afterClear; // after ClearNV
  };
  const Case cases[] = {
      {"AI 4-20", [] { return AIWithRange(4, 20); }, 4.0f, 42.0f, 42.0f}, // not settable: ClearNV keeps
      {"CI from 0", [] { return new CIFncBlkDef("X", 0); }, 0.0f, 42.0f, 42.0f},
      {"AV without initial, format from 10", [] { return AVWith(10, false, 55); }, 10.0f, 42.0f, 0.0f},
      {"AV with initial 7", [] { return AVWith(10, true, 7); }, 7.0f, 42.0f, 7.0f},
      {"DV with initial ON", [] { return DVWith(true, true); }, 1.0f, 42.0f, 1.0f},
      {"DV with initial OFF", [] { return DVWith(true, false); }, 0.0f, 42.0f, 0.0f},
      {"DV without initial ('ON' unused)", [] { return DVWith(false, true); }, 0.0f, 42.0f, 0.0f},
  };
  for (const Case &c : cases) {
    SimBlkRig rig({c.block()});
    rig.Pass(1000);
    EXPECT_EQ(rig.Value("X"), c.start) << c.what;
    // A refused SetNV is how AI and CI show that they are not settable; the value is then written
    // through the rig, so that all cases go on from 42.
    if (!rig.Block("X").SetNV(42.0f))
      rig.Set("X", 42.0f);
    rig.Pass(1000);
    EXPECT_EQ(rig.Value("X"), c.afterSet) << c.what;
    rig.Block("X").ClearNV();
    // Another pass is needed before the value is compared, since ClearNV changes the block's
    // output and a pass carries it on.
    rig.Pass(1000);
    EXPECT_EQ(rig.Value("X"), c.afterClear) << c.what;
  }
}

// The same rule seen from outside: values are set, saved and cleared through the device
// simulation, and read back by name.
TEST(SimValueBlks, DevClearNVReturnsValuesToTheirInitialValues) {
  RefHolder<DeviceDef> device = CreateDeviceDef(0, "Dev", 3, 0);
  // Removes whatever blocks the new device comes with, always at index 0 as the others move up, so
  // that only the two blocks added below remain.
  while (device->BlockCount(63) > 0)
    device->RemoveBlock(0);
  device->AddBlock(RefHolder<FncBlkDef>(AVWith(10, false, 0)));
  DVFncBlkDef *dv = DVWith(true, true);
  // DVWith names its block X like the AV. The two need different names here, because the values
  // are read and set by name.
  dv->Name = "D";
  device->AddBlock(RefHolder<FncBlkDef>(dv));
  device->InitScanMode(1);
  device->SetStamps(DefStamps(0x11, simtest::kSimStamp));
  std::unique_ptr<DevSimRT> sim(CreateDevSimRT(*device, nullptr, simtest::SimCommCord(), 1.0));
  simtest::ForgetRecFile(sim->GetNVName());
  sim->Run(false);
  float value = 0;
  FILETIME time{};
  ASSERT_TRUE(sim->GetV(ByName(3, "X"), value, time).IsOK());
  EXPECT_EQ(value, 10.0f);
  ASSERT_TRUE(sim->GetV(ByName(3, "D"), value, time).IsOK());
  EXPECT_EQ(value, 1.0f);
  // Both new values differ from the start value and from the cleared one: X goes 10, 33, 0 and D
  // goes 1, 0, 1. A step without effect would therefore show.
  ASSERT_TRUE(sim->SetV(ByName(3, "X"), 33.0f).IsOK());
  ASSERT_TRUE(sim->SetV(ByName(3, "D"), 0.0f).IsOK());
  ASSERT_TRUE(sim->SaveNV().IsOK());
  // Clearing comes after a successful save, so the saved 33 and 0 must not return with the next
  // run.
  ASSERT_TRUE(sim->ClearNV().IsOK());
  sim->Run(false);
  ASSERT_TRUE(sim->GetV(ByName(3, "X"), value, time).IsOK());
  EXPECT_EQ(value, 0.0f); // its initial value, not the format's minimum
  ASSERT_TRUE(sim->GetV(ByName(3, "D"), value, time).IsOK());
  EXPECT_EQ(value, 1.0f);
  simtest::ForgetRecFile(sim->GetNVName());
}

// A template, because the AND and OR definitions are separate classes that have the same input and
// output members.
template <class Gate> FncBlkDef *GateX(BlkInput a, BlkInput b, bool invert = false) {
  auto *gate = new Gate("X");
  gate->InputA = a;
  gate->InputB = b;
  gate->OutputEdge = invert ? 1 : 0;
  return gate;
}

FncBlkDef *LVDX(BlkInput input, BlkInput threshold, bool invert = false) {
  auto *lvd = new LVDFncBlkDef("X");
  lvd->Input = input;
  lvd->Threshold = threshold;
  lvd->OutputEdge = invert ? 1 : 0;
  return lvd;
}

// Wires A, B and S by name; a rig that lacks one of these blocks gives an input that does not
// read. For SEL the invertOutput argument has no effect.
template <class Sel> FncBlkDef *SelX(bool invertSelector, bool invertOutput = false) {
  auto *sel = new Sel("X");
  sel->InputA = BlkInput("A", true, 0);
  sel->InputB = BlkInput("B", true, 0);
  sel->Selector = "S";
  sel->SelectorEdge = invertSelector ? 1 : 0;
  // The branch is discarded when Sel is SELFncBlkDef, so that class does not need an OutputEdge
  // member for the template to compile.
  if constexpr (std::is_same_v<Sel, SELDFncBlkDef>)
    sel->OutputEdge = invertOutput ? 1 : 0;
  return sel;
}

FncBlkDef *AOFrom(const char *source) {
  auto *ao = new AOFncBlkDef("X", 0);
  ao->Source = source;
  return ao;
}

const BlkInput kLinkA("A", true, 0);
const BlkInput kLinkB("B", true, 0);
// A constant that does not read, unlike a link to a source whose value happens to be the marker:
// that one does read.
const BlkInput kUnconnected = BlkInput::Constant(-1e37);

// The marker read through a link is a number like any other: it is true for the AND, and as a
// selector it is not 0.0 and so picks B. An input without a connection gives nothing, and the OR
// then stays at 0.0 although A is 1. The AO rows show a delay of one pass: the 250 set for the
// first pass appears in the second, and -3 again one pass after it is set.
TEST(SimValueBlks, OutputsGatesLevelsAndSelectors) {
  const float noValue = kSimNoValue;
  const std::vector<SimScenario> scenarios = {
      {"AO copies its source unscaled (one pass behind: outputs run before values)",
       [] { return std::vector<FncBlkDef *>{SourceAV("A"), AOFrom("A")}; },
       {{1000, {{"A", 250.0f}}, noValue}, {1000, {}, 250.0f}, {1000, {{"A", -3.0f}}, 250.0f}, {1000, {}, -3.0f}}},
      {"AO without a source holds what was set",
       [] { return std::vector<FncBlkDef *>{AOFrom("Gone")}; },
       {{1000, {{"X", 6.0f}}, 6.0f}}},
      {"AND of 5.0 and the no-value marker is on",
       [] { return std::vector<FncBlkDef *>{SourceAV("B"), GateX<ANDFncBlkDef>(BlkInput::Constant(5), kLinkB)}; },
       {{1000, {{"B", noValue}}, 1.0f}, {1000, {{"B", 0.0f}}, 0.0f}}},
      {"NAND",
       [] { return std::vector<FncBlkDef *>{SourceAV("A"), GateX<ANDFncBlkDef>(kLinkA, BlkInput::Constant(1), true)}; },
       {{1000, {{"A", 1.0f}}, 0.0f}, {1000, {{"A", 0.0f}}, 1.0f}}},
      {"AND whose input A lost its block keeps its output",
       [] { return std::vector<FncBlkDef *>{GateX<ANDFncBlkDef>(BlkInput("Gone", true, 0), BlkInput::Constant(1))}; },
       {{1000, {{"X", 0.5f}}, 0.5f}, {1000, {}, 0.5f}}},
      {"OR whose input B is not connected never leaves 0.0",
       [] { return std::vector<FncBlkDef *>{SourceAV("A"), GateX<ORFncBlkDef>(kLinkA, kUnconnected)}; },
       {{1000, {{"A", 1.0f}}, 0.0f}, {1000, {{"A", 0.0f}}, 0.0f}}},
      {"OR and NOR",
       [] { return std::vector<FncBlkDef *>{SourceAV("A"), GateX<ORFncBlkDef>(kLinkA, BlkInput::Constant(0), true)}; },
       {{1000, {{"A", 0.0f}}, 1.0f}, {1000, {{"A", -2.0f}}, 0.0f}}},
      {"LVD at its threshold is off, above on",
       [] { return std::vector<FncBlkDef *>{SourceAV("A"), LVDX(kLinkA, BlkInput::Constant(10))}; },
       {{1000, {{"A", 10.0f}}, 0.0f}, {1000, {{"A", 10.001f}}, 1.0f}, {1000, {{"A", 9.0f}}, 0.0f}}},
      {"LVD inverted at its threshold is on",
       [] { return std::vector<FncBlkDef *>{SourceAV("A"), LVDX(kLinkA, BlkInput::Constant(10), true)}; },
       {{1000, {{"A", 10.0f}}, 1.0f}, {1000, {{"A", 11.0f}}, 0.0f}}},
      {"LVD with its threshold not connected keeps its output",
       [] { return std::vector<FncBlkDef *>{SourceAV("A"), LVDX(kLinkA, kUnconnected)}; },
       {{1000, {{"A", 10.0f}, {"X", 3.0f}}, 3.0f}}},
      {"SEL takes A at 0.0 and B at 2.0",
       [] { return std::vector<FncBlkDef *>{SourceAV("A"), SourceAV("B"), SourceAV("S"), SelX<SELFncBlkDef>(false)}; },
       {{1000, {{"A", 11.0f}, {"B", 22.0f}, {"S", 0.0f}}, 11.0f}, {1000, {{"S", 2.0f}}, 22.0f},
        {1000, {{"S", noValue}}, 22.0f}}},
      {"SEL with the selector inverted swaps",
       [] { return std::vector<FncBlkDef *>{SourceAV("A"), SourceAV("B"), SourceAV("S"), SelX<SELFncBlkDef>(true)}; },
       {{1000, {{"A", 11.0f}, {"B", 22.0f}, {"S", 0.0f}}, 22.0f}, {1000, {{"S", 2.0f}}, 11.0f}}},
      {"SELD passes the truth of the chosen input, inverted on request",
       [] { return std::vector<FncBlkDef *>{SourceAV("A"), SourceAV("B"), SourceAV("S"), SelX<SELDFncBlkDef>(false, true)}; },
       {{1000, {{"A", 5.0f}, {"B", 0.0f}, {"S", 0.0f}}, 0.0f}, {1000, {{"S", 1.0f}}, 1.0f}}},
  };
  RunSimScenarios(scenarios);
}

TEST(SimValueBlks, SelectorWithoutItsBlockKeepsTheOutput) {
  // No block S is in the rig, so the selector does not read and neither A nor B may reach the
  // output; the 7 set by hand has to stay.
  SimBlkRig rig({SourceAV("A"), SourceAV("B"), SelX<SELFncBlkDef>(false)});
  rig.Set("A", 1.0f);
  rig.Set("X", 7.0f);
  rig.Pass(1000);
  EXPECT_EQ(rig.Value("X"), 7.0f);
}

FncBlkDef *TableX(const std::vector<NumTablePoint> &points) {
  auto *tbl = new TBLFncBlkDef("X");
  tbl->Input = "A";
  tbl->Points.Points = points; // in stored order, unsorted and repeated as given
  return tbl;
}

// The cases cover the ends, the inside of a segment, repeated points and special numbers. For the
// unsorted table, x = 15 stops at the stored point 20 and interpolates from (0,0): 15 * 200 / 20 =
// 150.
TEST(SimValueBlks, TableLookups) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    std::vector<NumTablePoint> points;
    float x;
    float y;
  };
  const std::vector<NumTablePoint> line = {{0, 0}, {10, 100}};
  // Two points at x = 10 form a jump. Exactly 10 takes the first of them and gives 100, while 10.5
  // starts from the second: 300 + 0.5 * 100 / 10 = 305.
  const std::vector<NumTablePoint> step = {{0, 0}, {10, 100}, {10, 300}, {20, 400}};
  const Case cases[] = {
      {line, 5, 50},        {line, -1, 0},           {line, 20, 100},      {line, 0, 0},
      {line, 10, 100},      {line, -inf, 0},         {line, inf, 100},     {{}, 7, 7},
      {{}, -1e37f, -1e37f}, {step, 10, 100},         {step, 15, 350},      {step, 10.5f, 305},
      {{{3, 30}}, 1, 30},   {{{3, 30}}, 5, 30},      {line, nan, 100}, // no segment holds a NaN: the last point
      {{{0, 0}, {20, 200}, {10, 100}, {30, 300}}, 15, 150}, // unsorted: the first point at or above 15 is 20
  };
  for (const Case &c : cases) {
    SimBlkRig rig({SourceAV("A"), TableX(c.points)});
    rig.Set("A", c.x);
    rig.Pass(1000);
    EXPECT_EQ(rig.Value("X"), c.y) << "x " << c.x << " with " << c.points.size() << " points";
  }
}

// The points lie on y = 2x, so a table with all 200 points would give 300 at x = 150. Cut after
// 128 points it ends at (127, 254) and holds there.
TEST(SimValueBlks, TableTakesAtMost128Points) {
  std::vector<NumTablePoint> points;
  for (int i = 0; i < 200; ++i)
    points.push_back({static_cast<float>(i), static_cast<float>(i * 2)});
  SimBlkRig rig({SourceAV("A"), TableX(points)});
  // PointCount belongs to the table class and not to the base that the rig returns. The assertion
  // stops the test before a null pointer could be used.
  auto *tbl = dynamic_cast<TBLSimBlkImpl *>(&rig.Block("X"));
  ASSERT_NE(tbl, nullptr);
  EXPECT_EQ(tbl->PointCount(), TBLSimBlkImpl::kMaxPoints);
  rig.Set("A", 150.0f);
  rig.Pass(1000);
  EXPECT_EQ(rig.Value("X"), 254.0f); // held at point 127
}

// The first pass answers true even with an output of 0.0 and no readable input, because the entry
// did not hold 0.0 before it. After that only a new value gives true.
TEST(SimValueBlks, TextBlockAnswersTrueOncePerChangeAndOnItsFirstPass) {
  const std::vector<SimScenario> scenarios = {
      {"TXT with its input",
       [] {
         auto *txt = new TXTFncBlkDef("X");
         txt->Input = BlkInput("A", true, 0);
         return std::vector<FncBlkDef *>{SourceAV("A"), txt};
       },
       {{1000, {{"A", 2.0f}}, 2.0f, true},
        {1000, {}, 2.0f, false},
        {1000, {{"A", 3.0f}}, 3.0f, true},
        {1000, {}, 3.0f, false}}},
      {"TXT without a readable input",
       [] { return std::vector<FncBlkDef *>{new TXTFncBlkDef("X")}; },
       {{1000, {}, 0.0f, true}, {1000, {}, 0.0f, false}}},
  };
  RunSimScenarios(scenarios);
}

// The detector gives only 0.0 or 1.0, so 0.25 after a pass proves that manual kept the logic from
// writing. A still reads 1 against a threshold of 0, so the first automatic pass brings 1.0 back
// without any change of input.
TEST(SimValueBlks, ManualHoldsTheSetValueAndTheLogicResumesAfter) {
  SimBlkRig rig({SourceAV("A"), LVDX(kLinkA, BlkInput::Constant(0))});
  rig.Set("A", 1.0f);
  rig.Pass(1000);
  EXPECT_EQ(rig.Value("X"), 1.0f);
  rig.Block("X").SetManual(true);
  rig.Set("X", 0.25f);
  rig.Pass(1000);
  EXPECT_EQ(rig.Value("X"), 0.25f);
  rig.Block("X").SetManual(false);
  rig.Pass(1000);
  EXPECT_EQ(rig.Value("X"), 1.0f);
}

} // namespace simvaluetests
