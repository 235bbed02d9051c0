/*
 * Compiles short formulas and compares the resulting operand and instruction lists, error messages
 * and raw dump bytes with literal expectations. CompileText runs one formula through a fresh
 * compiler and copies the outcome into a FormulaProgram, which the table tests then compare;
 * Describe turns operands into short strings so that whole lists can be matched at once. Tests
 * that need the FxPgDef itself call Compile directly, and Dump serializes such a program so that
 * single fields can be checked at their byte offsets. The remaining tests cover the formula
 * scanner's token names and FormulaCompiles.
 */
#include "compiler/FxCompiler.h"

#include "base/RefHolder.h"
#include "base/bStream.h"
#include "defs/FxScanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Operands written compactly: "s0" scratch register 0, "a" a block, "#1" a
// constant (printed with %g).
std::string Describe(const FxOperand &o) {
  // Block names hold at most 19 characters and a terminator, so 64 bytes are enough for each form.
  char text[64];
  switch (o.kind) {
  case FxOperand::kScratch: std::snprintf(text, sizeof text, "s%d", o.index); break;
  case FxOperand::kBlock: std::snprintf(text, sizeof text, "%s", o.name); break;
  default: std::snprintf(text, sizeof text, "#%g", static_cast<double>(o.constant)); break;
  }
  return text;
}

// A plain copy of one Compile result; it stays valid after the compiler and the FxPgDef are gone.
// Each inner instruction vector is {opcode, d, a, b, c}.
struct FormulaProgram {
  bool ok = false;
  std::string error;
  std::string message;
  std::vector<std::string> operands;
  std::vector<std::vector<int32_t>> instructions;
  int32_t scratch = 0;
};

FormulaProgram CompileText(const char *text) {
  RefHolder<FxCompiler> compiler(CreateFxCompiler(text));
  FxPgDef def;
  // Starts as an empty string, not null, because p.error is built from this pointer even when no
  // error was reported.
  const char *error = "";
  FormulaProgram p;
  p.ok = compiler->Compile(def, &error);
  p.error = error;
  // Copied into a std::string while the compiler that answered it still exists.
  p.message = compiler->Message();
  for (const auto &o : def.operands)
    p.operands.push_back(Describe(*o));
  for (const auto &i : def.instructions)
    p.instructions.push_back({i->opcode, i->d, i->a, i->b, i->c});
  p.scratch = def.scratchCount;
  return p;
}

using Ops = std::vector<std::string>;
using Instrs = std::vector<std::vector<int32_t>>;

// Instructions name operands by position. For "a + 1" the list is s0 (0), a (1), #1 (2), s1 (3):
// {1, 3, 1, 2, 0} adds operands 1 and 2 into 3, and {0, 0, 3, 0, 0} copies 3 to the result
// register s0. An operator's register comes after its arguments, but a function's comes before
// them, which is why max(a, b) lists s1 ahead of a and b. Changing the allocation order in the
// parser changes these numbers even where the formula's meaning stays the same.
TEST(FxCompiler, CompileTable) {
  struct Case {
    const char *text;
    Ops operands;
    Instrs instructions;
  };
  const Case cases[] = {
      {"a + 1", {"s0", "a", "#1", "s1"}, {{1, 3, 1, 2, 0}, {0, 0, 3, 0, 0}}},
      {"max(a, b)", {"s0", "s1", "a", "b"}, {{20, 1, 2, 3, 0}, {0, 0, 1, 0, 0}}},
      {"-a", {"s0", "a", "s1"}, {{13, 2, 1, 0, 0}, {0, 0, 2, 0, 0}}},
      // Left-associative: (a - b) - c.
      {"a - b - c", {"s0", "a", "b", "s1", "c", "s2"}, {{2, 3, 1, 2, 0}, {2, 5, 3, 4, 0}, {0, 0, 5, 0, 0}}},
      // Multiplication first.
      {"a * b + c * d",
       {"s0", "a", "b", "s1", "c", "d", "s2", "s3"},
       {{3, 3, 1, 2, 0}, {3, 6, 4, 5, 0}, {1, 7, 3, 6, 0}, {0, 0, 7, 0, 0}}},
      // Comparisons share the level of + and -.
      {"a + b > c", {"s0", "a", "b", "s1", "c", "s2"}, {{1, 3, 1, 2, 0}, {7, 5, 3, 4, 0}, {0, 0, 5, 0, 0}}},
      {"a > b + c", {"s0", "a", "b", "s1", "c", "s2"}, {{7, 3, 1, 2, 0}, {1, 5, 3, 4, 0}, {0, 0, 5, 0, 0}}},
      // Unary minus binds to its factor: (-a) * b.
      {"-a * b", {"s0", "a", "s1", "b", "s2"}, {{13, 2, 1, 0, 0}, {3, 4, 2, 3, 0}, {0, 0, 4, 0, 0}}},
      {"SQRT(x)", {"s0", "s1", "x"}, {{18, 1, 2, 0, 0}, {0, 0, 1, 0, 0}}},
      {"x y", {"s0", "x"}, {{0, 0, 1, 0, 0}}},
      {"dt()", {"s0", "s1"}, {{15, 1, 0, 0, 0}, {0, 0, 1, 0, 0}}},
      {"if(t > 25, 1, 0)",
       {"s0", "s1", "t", "#25", "s2", "#1", "#0"},
       {{7, 4, 2, 3, 0}, {26, 1, 4, 5, 6}, {0, 0, 1, 0, 0}}},
      {"not a & b | c <> d",
       {"s0", "a", "s1", "b", "s2", "c", "s3", "d", "s4"},
       {{14, 2, 1, 0, 0}, {6, 4, 2, 3, 0}, {5, 6, 4, 5, 0}, {12, 8, 6, 7, 0}, {0, 0, 8, 0, 0}}},
      // Every use of a name is a new operand.
      {"(a) / a", {"s0", "a", "a", "s1"}, {{4, 3, 1, 2, 0}, {0, 0, 3, 0, 0}}},
  };
  for (const Case &c : cases) {
    const FormulaProgram p = CompileText(c.text);
    EXPECT_TRUE(p.ok) << c.text << ": " << p.message;
    EXPECT_EQ(p.operands, c.operands) << c.text;
    EXPECT_EQ(p.instructions, c.instructions) << c.text;
  }
  // Two registers: s0 for the result and s1 for the sum.
  EXPECT_EQ(CompileText("a + 1").scratch, 2);
}

// Opcodes are written as numbers rather than FxOpcode names, so renumbering the enum fails here;
// the same numbers go into the raw dump.
TEST(FxCompiler, OpcodesOfEveryOperatorAndFunction) {
  struct Case {
    const char *text;
    int32_t opcode;
  };
  const Case cases[] = {
      {"a+b", 1},     {"a-b", 2},     {"a*b", 3},      {"a/b", 4},      {"a|b", 5},      {"a or b", 5},
      {"a&b", 6},     {"a and b", 6}, {"a>b", 7},      {"a<b", 8},      {"a>=b", 9},     {"a<=b", 10},
      {"a=b", 11},    {"a!=b", 12},   {"a<>b", 12},    {"-a", 13},      {"!a", 14},      {"not a", 14},
      {"dt()", 15},   {"sin(a)", 16}, {"cos(a)", 17},  {"sqrt(a)", 18}, {"min(a,b)", 19}, {"max(a,b)", 20},
      {"mod(a,b)", 21}, {"exp(a)", 22}, {"log(a)", 23}, {"pow(a,b)", 24}, {"bit(a,b)", 25}, {"if(a,b,c)", 26},
  };
  for (const Case &c : cases) {
    const FormulaProgram p = CompileText(c.text);
    ASSERT_TRUE(p.ok) << c.text;
    // One instruction for the operation and one that stores the result. The assertion must stop
    // the test, since both entries are indexed below.
    ASSERT_EQ(p.instructions.size(), 2u) << c.text;
    EXPECT_EQ(p.instructions[0][0], c.opcode) << c.text;
    EXPECT_EQ(p.instructions[1][0], 0) << c.text;
  }
}

// The operand counts show how far parsing got. Operand s0 exists before anything is read, so even
// an empty formula leaves 1. "min(a)" leaves 3: s0, the function's register s1, and a, with the
// missing comma noticed only after the first argument. "sin a" leaves 2, because the function's
// register is made before the parenthesis is checked.
TEST(FxCompiler, SyntaxErrorsKeepWhatWasAppended) {
  struct Case {
    const char *text;
    const char *message;
    size_t operands;
  };
  const Case cases[] = {
      {"", "expected identifier, number, or (expression)", 1},
      {"min(a)", "Expected COMMA", 3},
      {"dv(x)", "expected identifier, number, or (expression)", 1},
      {"x @", "Illegal character", 2},
      {"@", "Illegal character", 1},
      {".5", "Illegal character", 1},
      {"(a", "Expected ')'", 2},
      {"sin a", "Expected '('", 2},
      {"dt(", "Expected ')'", 2},
      {"a + 'b", "expected identifier, number, or (expression)", 2},
      {"a +", "expected identifier, number, or (expression)", 2},
  };
  for (const Case &c : cases) {
    const FormulaProgram p = CompileText(c.text);
    EXPECT_FALSE(p.ok) << c.text;
    EXPECT_EQ(p.error, "Syntax error") << c.text;
    EXPECT_EQ(p.message, c.message) << c.text;
    EXPECT_EQ(p.operands.size(), c.operands) << c.text;
    // Guards the access to the first operand.
    ASSERT_FALSE(p.operands.empty());
    EXPECT_EQ(p.operands[0], "s0") << c.text;
  }
  // A null error pointer is allowed.
  RefHolder<FxCompiler> compiler(CreateFxCompiler(nullptr));
  FxPgDef def;
  // The null text reads as an empty formula, so Compile fails here with no place to store the
  // error.
  EXPECT_FALSE(compiler->Compile(def, nullptr));
}

// Recursive descent uses stack for each nesting level, so nesting has to be bounded. Parentheses
// and unary minus are tried separately because a run of minus signs nests without any parenthesis.
// The test fixes no exact limit, only that 50 parentheses pass and 100000 do not.
TEST(FxCompiler, DeepNestingIsASyntaxErrorNotACrash) {
  const std::string deep = std::string(100000, '(') + "a" + std::string(100000, ')');
  EXPECT_FALSE(CompileText(deep.c_str()).ok);
  const std::string minus(100000, '-');
  EXPECT_FALSE(CompileText((minus + "a").c_str()).ok);
  // Moderate nesting compiles.
  const std::string fine = std::string(50, '(') + "a" + std::string(50, ')');
  EXPECT_TRUE(CompileText(fine.c_str()).ok);
}

// Operands are numbered s0 (0), 0.1 (1), the block (2), s1 for the first sum (3), 1e300 (4) and s2
// (5). 1e300 is beyond the range of float and becomes infinity without failing the compile.
TEST(FxCompiler, OperandValues) {
  RefHolder<FxCompiler> compiler(CreateFxCompiler("0.1 + A_VERY_LONG_BLOCK_NAME_OF_30_CH + 1e300"));
  FxPgDef def;
  ASSERT_TRUE(compiler->Compile(def, nullptr));
  EXPECT_EQ(def.Operand(1)->kind, FxOperand::kConstant);
  EXPECT_EQ(def.Operand(1)->constant, 0.1f);
  EXPECT_STREQ(def.Operand(2)->name, "A_VERY_LONG_BLOCK_N"); // 19 characters
  EXPECT_EQ(def.Operand(2)->index, 0);
  EXPECT_TRUE(std::isinf(def.Operand(4)->constant));
  EXPECT_EQ(def.Operand(99), nullptr);
}

// Returns a copy of the bytes, as the stream is released on return.
std::vector<uint8_t> Dump(const FxPgDef &def) {
  RefHolder<bStreamPlus> s(CreatebStreamPlus(64));
  EXPECT_TRUE(def.Write(*s));
  return std::vector<uint8_t>(s->Data(), s->Data() + s->Size());
}

TEST(FxPgDef, RawDump) {
  FxPgDef empty;
  // Two zero counts of 4 bytes each, with no rows.
  EXPECT_EQ(Dump(empty), std::vector<uint8_t>(8, 0));

  RefHolder<FxCompiler> compiler(CreateFxCompiler("abc + 2"));
  FxPgDef def;
  ASSERT_TRUE(compiler->Compile(def, nullptr));
  const auto bytes = Dump(def);
  // Four operands (s0, abc, 2, s1) and two instructions: 4 + 128 + 4 + 40 = 176 bytes. Later reads
  // index into the vector, so a wrong size stops the test.
  ASSERT_EQ(bytes.size(), 4u + 4 * 32 + 4 + 2 * 20);
  // Reads in the host's byte order, so the expected values hold on a little-endian machine.
  auto i32 = [&](size_t at) {
    int32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  EXPECT_EQ(i32(0), 4);
  // Operand 1: kind 2, name abc.
  EXPECT_EQ(i32(4 + 32), 2);
  EXPECT_EQ(std::memcmp(bytes.data() + 4 + 32 + 4, "abc\0", 4), 0);
  // Operand 2: the constant 2.0f.
  float two;
  // Row 2 starts at 4 + 2 * 32, and the constant is the last field, 28 bytes into the row.
  std::memcpy(&two, bytes.data() + 4 + 64 + 28, 4);
  EXPECT_EQ(two, 2.0f);
  // Operand 3: scratch register 1.
  EXPECT_EQ(i32(4 + 96), 1);
  // The register index lies 24 bytes into the row, after the kind and the 20-byte name.
  EXPECT_EQ(i32(4 + 96 + 24), 1);
  // The instruction count follows the operand rows, at 132; the first instruction starts 4 bytes
  // later and the second 20 bytes after that.
  const size_t instrs = 4 + 4 * 32;
  EXPECT_EQ(i32(instrs), 2);
  EXPECT_EQ(i32(instrs + 4), 1);      // add
  EXPECT_EQ(i32(instrs + 8), 3);      // d
  EXPECT_EQ(i32(instrs + 24), 0);     // result
  EXPECT_EQ(i32(instrs + 24 + 8), 3); // a
}

// Every code the formula scanner produces has a printable name.
TEST(FxCompiler, TokenNamesForEveryProducedCode) {
  const char *texts[] = {"'", "x", "1", "(", ")", "*", "+", ",", "-", "/", "<", "=", ">", "<>", "<=", ">=",
                         "!", "|", "&", "if", "dt", "dv", "sin", "cos", "sqrt", "min", "max", "mod", "exp",
                         "log", "pow", "bit", "not", "or", "and"};
  std::vector<int32_t> seen;
  for (const char *text : texts) {
    FxScanner scanner(text);
    // The scanner already stands on its first token after construction, so nothing has to be
    // advanced.
    const Token &token = scanner.Current();
    seen.push_back(token.Code());
    const std::string name = token.Name();
    EXPECT_FALSE(name.empty()) << text;
    EXPECT_EQ(name.find("TOKEN"), std::string::npos) << text << " " << name;
  }
  // End of input is checked by its code, since no text in the list stands for it.
  EXPECT_STREQ(Token(kTokEos).Name(), "EOS");
  // Each producible code was met.
  for (int32_t code : {1, 3, 4, 5, 6, 7, 8, 9, 10, 12, 15, 16, 17, 22, 23, 24, 26, 27, 28, 29, 33, 34, 35, 36, 37,
                       38, 39, 41, 42, 43, 44, 45})
    EXPECT_NE(std::find(seen.begin(), seen.end(), code), seen.end()) << code;
}

} // namespace

// On success the message string must stay untouched, which the preset "unchanged" makes visible.
// The call without a message must give the same answer.
TEST(FxCompiler, FormulaCompilesAnswersAsCompileDoesWithTheParsersMessage) {
  struct Case {
    const char *text;
    bool ok;
    const char *message;
  };
  const Case cases[] = {
      {"AI4 > 50", true, ""},
      {"if(t > 25, 1, 0)", true, ""},
      {"AI4 + + )( NOSUCH", false, "expected identifier, number, or (expression)"},
      {"", false, "expected identifier, number, or (expression)"},
      {"(a", false, "Expected ')'"},
  };
  for (const Case &c : cases) {
    std::string message = "unchanged";
    EXPECT_EQ(FormulaCompiles(c.text, &message), c.ok) << c.text;
    EXPECT_EQ(message, c.ok ? "unchanged" : c.message) << c.text;
    EXPECT_EQ(FormulaCompiles(c.text), c.ok) << c.text;
  }
}
