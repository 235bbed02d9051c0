// The formula block interpreter: the opcodes in float arithmetic with the
// double math functions, its cells, dt, manual, non-volatile results and
// formulas that do not compile.
#include "simulator/FXSimBlk.h"

#include "blocks/FXFncBlkDef.h"
#include "compiler/FxPgDef.h"
#include "simulator/SimBlkRig_test.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace simformulatests {

using simtest::SimBlkRig;
using simtest::SourceAV;

// Checks the formula blocks by running them in small simulated devices. FormulaX builds a block
// named X from formula text, a SimBlkRig holds it together with the sources A and B, and the tests
// read X after a pass. Evaluate does this in a new rig for every formula, so no state carries over
// between the rows of a table. The tests on timing, manual, non-volatile values and failed
// compiles drive one rig through several passes, while the bit test and the operand cells are also
// called directly.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

FncBlkDef *FormulaX(const char *formula, bool digital = false, bool nonVolatile = false) {
  // The two branches have different pointer types, so both are cast to the common base that the
  // conditional operator needs.
  FormulaFncBlkDef *fx = digital ? static_cast<FormulaFncBlkDef *>(new FXDFncBlkDef("X"))
                                 : static_cast<FormulaFncBlkDef *>(new FXFncBlkDef("X"));
  fx->SetFormula(formula);
  fx->NonVolatile = nonVolatile ? 1 : 0;
  return fx;
}

// The formula's value after one pass, with A and B set.
float Evaluate(const char *formula, float a = 0.0f, float b = 0.0f) {
  // The sources are set before the pass, because the formula reads them while the pass runs. The
  // value 1000 is the pass time in milliseconds.
  SimBlkRig rig({SourceAV("A"), SourceAV("B"), FormulaX(formula)});
  rig.Set("A", a);
  rig.Set("B", b);
  rig.Pass(1000);
  return rig.Value("X");
}

TEST(FXSimBlk, Opcodes) {
  struct Case {
    const char *formula;
    float expected;
    float a = 0.0f;
    float b = 0.0f;
  };
  // Rows that leave out a and b run with both sources at 0. In the float row, 16777216 is 2^24,
  // where neighbouring floats lie 2 apart; the exact sum falls halfway between two of them and
  // rounds back to 2^24.
  const Case cases[] = {
      {"2 + 3", 5},
      {"2 - 3", -1},
      {"2 * 3", 6},
      {"7 / 2", 3.5f},
      {"16777216 + 1", 16777216}, // float arithmetic
      {"1 / 0", kInf},            // kept
      {"-1 / 0", -kInf},
      {"0 / 0", 0},               // NaN becomes 0.0
      {"1 or 0", 1},
      {"0 or 0", 0},
      {"1 and 0", 0},
      {"A and B", 1, kNaN, 2},    // a NaN is true
      {"3 > 2", 1},
      {"2 < 3", 1},
      {"2 >= 2", 1},
      {"2 <= 1", 0},
      {"2 = 2", 1},
      {"2 <> 2", 0},
      {"2 != 3", 1},
      {"A > 1", 0, kNaN},
      {"A = A", 0, kNaN},
      {"A <> A", 1, kNaN},
      {"-A", -4, 4},
      {"not 0", 1},
      {"not A", 0, kNaN},
      {"sin(0)", 0},
      {"cos(0)", 1},
      {"sqrt(2)", static_cast<float>(std::sqrt(2.0))},
      {"sqrt(-1)", 0},            // NaN becomes 0.0
      {"log(0)", -kInf},          // kept
      {"log(1)", 0},
      {"exp(0)", 1},
      {"exp(1000)", kInf},        // beyond float: infinity
      {"pow(2, 10)", 1024},
      {"mod(-7, 3)", -1},         // the sign of a
      {"mod(7, 0)", 0},           // NaN becomes 0.0
      {"if(0, 2, 3)", 3},
      {"if(0.5, 2, 3)", 2},
      {"if(A, 2, 3)", 2, kNaN},
      {"min(1, 2)", 1},
      {"max(1, 2)", 2},
      {"min(3, A)", 0, kNaN},     // the second operand, NaN, becomes 0.0
      {"min(A, 3)", 3, kNaN},
      {"max(A, 3)", 3, kNaN},
      {"Nobody + 1", 1},          // a name no block has reads 0.0
      {"A + 1", 1, kSimNoValue},  // a source holding the no-value marker reads 0.0
      {"A * B", 6, 2, 3},
  };
  for (const Case &c : cases) {
    const float actual = Evaluate(c.formula, c.a, c.b);
    // Compared exactly, which works for infinities too. A NaN equals nothing, so the rows that
    // expect 0 for a NaN result prove that it was replaced. The sign of a zero does not show here.
    EXPECT_TRUE(actual == c.expected) << c.formula << " gave " << actual << ", expected " << c.expected;
  }
}

// Since 0 and -0 compare equal, the sign bit is the one trace of which operand was returned. In
// min(0, -0) the test b > a fails, so b, the -0, comes back.
TEST(FXSimBlk, MinAndMaxGiveTheSecondOperandOnATie) {
  EXPECT_TRUE(std::signbit(Evaluate("min(0, -0)")));
  EXPECT_FALSE(std::signbit(Evaluate("min(-0, 0)")));
  EXPECT_FALSE(std::signbit(Evaluate("max(-0, 0)")));
  EXPECT_TRUE(std::signbit(Evaluate("max(0, -0)")));
}

TEST(FXSimBlk, BitTest) {
  struct Case {
    float value;
    float bit;
    bool set;
  };
  // 16.99 truncates to 16 and tests a clear bit of 5, while 17 is refused by the range check.
  // 65536 + 32768 shows that bits above the sixteenth do not disturb the answer. -9.2233720e18f
  // rounds to exactly -2^63, the end of the range that the strict comparison refuses.
  const Case cases[] = {
      {5, 1, true},      {5, 2, false},       {5, 3, true},       {5, 0, false},         {5, 17, false},
      {-1, 16, true},    {-1, 1, true},       {5.9f, 1, true},    {5.9f, 2, false},      {5.9f, 3, true},
      {5, 1.9f, true},   {5, 3.9f, true},     {5, 0.9f, false},   {5, 16.99f, false},    {5, -1, false},
      {65536 + 32768, 16, true},              {16777218, 2, true}, // 2^24 + 2 is exact in a float
      {-2, 1, false},    {-2, 2, true},       {-5.9f, 1, true},   // truncation toward zero, then two's complement
      // Defined results for operands no integer holds: no bit is set.
      {kInf, 1, false},  {-kInf, 16, false},  {kNaN, 1, false},   {1e30f, 1, false},     {-1e30f, 16, false},
      {9.3e18f, 16, false}, {-9.2233720e18f, 16, false},
      {5, kNaN, false},  {5, kInf, false},    {5, -kInf, false},  {5, 1e30f, false},     {5, -1e30f, false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(FxBitTest(c.value, c.bit), c.set) << "bit " << c.bit << " of " << c.value;
  // The formula gives the same, as 1.0 or 0.0.
  EXPECT_EQ(Evaluate("bit(5, 3)"), 1.0f);
  // All 16 low bits of -1 are set in two's complement, so the highest testable bit is set as well.
  EXPECT_EQ(Evaluate("bit(A, 16)", -1), 1.0f);
  EXPECT_EQ(Evaluate("bit(A, 1)", kInf), 0.0f);
  EXPECT_EQ(Evaluate("bit(5, 17)"), 0.0f);
}

TEST(FXSimBlk, DtCountsThePassesSpentInManual) {
  SimBlkRig rig({FormulaX("dt()")});
  rig.Pass(1500);
  EXPECT_EQ(rig.Value("X"), 1.5f); // since construction
  rig.Pass(250);
  EXPECT_EQ(rig.Value("X"), 0.25f);
  rig.Block("X").SetManual(true);
  rig.Pass(1000);
  rig.Pass(1000);
  EXPECT_EQ(rig.Value("X"), 0.25f); // manual keeps the output
  rig.Block("X").SetManual(false);
  rig.Pass(500);
  // The two manual passes of 1 s each did not read the timer, so this dt is 1 + 1 + 0.5 seconds.
  EXPECT_EQ(rig.Value("X"), 2.5f);
}

TEST(FXSimBlk, ManualKeepsTheSetValueUntilReleased) {
  SimBlkRig rig({SourceAV("A"), FormulaX("A * 2")});
  rig.Set("A", 3);
  rig.Pass(1000);
  rig.Block("X").SetManual(true);
  // Set once the block is in manual; a pass outside manual would compute A * 2 over it.
  rig.Set("X", 100);
  rig.Set("A", 4);
  rig.Pass(1000);
  EXPECT_EQ(rig.Value("X"), 100.0f);
  rig.Block("X").SetManual(false);
  // The first pass after manual computes 4 * 2 from the current source and keeps nothing of the
  // 100.
  rig.Pass(1000);
  EXPECT_EQ(rig.Value("X"), 8.0f);
}

TEST(FXSimBlk, NonVolatileExecuteAnswersTrueExactlyWhenTheOutputChanged) {
  for (bool nonVolatile : {false, true}) {
    SimBlkRig rig({SourceAV("A"), FormulaX("A", false, nonVolatile)});
    // A is 0, the same as the output's starting value, so a change reported by the first pass can
    // come from the marker in the array alone.
    rig.Set("A", 0);
    EXPECT_EQ(rig.Pass(1000), nonVolatile) << "the first pass replaces the no-value marker";
    EXPECT_FALSE(rig.Pass(1000));
    rig.Set("A", 3);
    EXPECT_EQ(rig.Pass(1000), nonVolatile);
    EXPECT_FALSE(rig.Pass(1000));
    const char *name = nullptr;
    float value = 0;
    EXPECT_EQ(rig.Block("X").GetNV(&name, value), nonVolatile);
    if (nonVolatile) {
      EXPECT_STREQ(name, "X");
      EXPECT_EQ(value, 3.0f);
    }
    EXPECT_EQ(rig.Block("X").SetNV(5.0f), nonVolatile);
    rig.Block("X").ClearNV();
    // With the option on, SetNV stored 5 and ClearNV set it back to 0. With it off both leave the
    // block alone, and the 3 of the last pass remains.
    EXPECT_EQ(rig.Block("X").GetValue(), nonVolatile ? 0.0f : 3.0f);
  }
}

TEST(FXSimBlk, AFormulaThatDoesNotCompileKeepsItsOutputAndHasNoName) {
  // The formulas fail in different ways: a missing operand, no text at all, an unclosed
  // parenthesis, an extra argument and an unknown character.
  for (const char *formula : {"1 +", "", "(A", "sin(1, 2)", "A $ B"}) {
    SimBlkRig rig({SourceAV("A"), FormulaX(formula, false, true)});
    EXPECT_STREQ(rig.Block("X").Name(), "") << formula;
    rig.Pass(1000);
    EXPECT_EQ(rig.Value("X"), 0.0f) << formula;
    // Accepted although the formula failed, because the non-volatile option is taken over before
    // compiling. The next pass then passes the 6 on unchanged.
    EXPECT_TRUE(rig.Block("X").SetNV(6.0f)) << formula;
    rig.Pass(1000);
    EXPECT_EQ(rig.Value("X"), 6.0f) << formula;
  }
  // The counterpart: a formula that compiles does report its name.
  SimBlkRig good({FormulaX("1")});
  EXPECT_STREQ(good.Block("X").Name(), "X");
}

TEST(FXSimBlk, DigitalFormulasRunTheSameProgram) {
  SimBlkRig rig({SourceAV("A"), FormulaX("A > 2", true)});
  rig.Set("A", 3);
  rig.Pass(1000);
  EXPECT_EQ(rig.Value("X"), 1.0f);
}

TEST(FXSimBlk, CellsByOperandKind) {
  SimBlkRig rig({SourceAV("A"), SourceAV("B")});
  std::vector<float> array = {kSimNoValue, kSimNoValue};
  // A view of the vector, so a value written to array is seen by the cells and the other way
  // round.
  SimValues values(array);
  struct Case {
    int32_t kind;
    const char *name;
    float constant;
    bool made;
    float reads;
  };
  // The scratch row also carries 2.5, to show that its constant is ignored. Kind 7 stands for a
  // kind that gets no cell.
  const Case cases[] = {
      {FxOperand::kConstant, "", 2.5f, true, 2.5f},
      {FxOperand::kScratch, "", 2.5f, true, 0.0f},
      {7, "", 0, false, 0.0f},
  };
  for (const Case &c : cases) {
    FxOperand operand;
    operand.kind = c.kind;
    std::snprintf(operand.name, sizeof operand.name, "%s", c.name);
    operand.constant = c.constant;
    std::unique_ptr<FxVar> cell(CreateFxVar(rig.Device(), operand, &values));
    ASSERT_EQ(cell != nullptr, c.made) << c.kind << " " << c.name;
    if (!cell)
      continue;
    EXPECT_EQ(cell->Get(), c.reads);
    cell->SetDouble(1e300); // narrowed: infinity
    EXPECT_EQ(cell->Get(), kInf);
    cell->SetBool(true);
    EXPECT_EQ(cell->Get(), 1.0f);
  }
  // Device cells read and write the current array; the marker reads 0.0.
  FxOperand a;
  a.kind = FxOperand::kBlock;
  std::snprintf(a.name, sizeof a.name, "A");
  std::unique_ptr<FxVar> cellA(CreateFxVar(rig.Device(), a, &values));
  const size_t ia = static_cast<size_t>(rig.Index("A"));
  array[ia] = 7.0f;
  EXPECT_EQ(cellA->Get(), 7.0f);
  array[ia] = kSimNoValue;
  EXPECT_EQ(cellA->Get(), 0.0f);
  cellA->Set(9.0f);
  EXPECT_EQ(array[ia], 9.0f);
  std::snprintf(a.name, sizeof a.name, "Nobody");
  std::unique_ptr<FxVar> nobody(CreateFxVar(rig.Device(), a, &values));
  // Copied before the write, so the last comparison shows that no entry was touched.
  const std::vector<float> before = array;
  nobody->Set(3.0f); // nothing to write
  EXPECT_EQ(nobody->Get(), 0.0f);
  EXPECT_EQ(array, before);
}

} // namespace simformulatests
