/*
 * Checks the name key and the formula helpers without building an image. The formula test compiles
 * a broken text, a sound one and a block that has no formula, and compares what each FailedFormula
 * choice leaves in the program.
 */
#include "compiler/BlockEncoding.h"

#include "blocks/AVFncBlkDef.h"
#include "blocks/FXFncBlkDef.h"

#include <gtest/gtest.h>

TEST(BlockEncoding, BlockNameKeyIgnoresLetterCase) {
  EXPECT_EQ(BlockNameKey("Tint_2"), "tint_2");
  EXPECT_EQ(BlockNameKey("TINT_2"), BlockNameKey("tInt_2"));
  EXPECT_EQ(BlockNameKey(nullptr), "");
}

TEST(BlockEncoding, AFailedFormulaKeepsWhatTheFamilyAsks) {
  RefHolder<FXFncBlkDef> broken(new FXFncBlkDef("F"));
  // The text ends after an operator, so compilation fails after the first sum has already produced
  // instructions. That makes the two choices differ.
  broken->SetFormula("a + 1 +");
  FxPgDef nothing;
  CompileBlockFormula(*broken, nothing);
  EXPECT_EQ(nothing.InstrCount(), 0);
  EXPECT_TRUE(nothing.operands.empty());
  EXPECT_EQ(FormulaScratchCount(nothing), 0);

  // The compiler got as far as the first sum.
  FxPgDef partial;
  CompileBlockFormula(*broken, partial, FailedFormula::kAsFarAsCompiled);
  EXPECT_GT(partial.InstrCount(), 0);
  EXPECT_GT(FormulaScratchCount(partial), 0);

  RefHolder<FXFncBlkDef> fine(new FXFncBlkDef("G"));
  fine->SetFormula("a + 1");
  // For a formula that compiles, the choice must make no difference.
  FxPgDef both[2];
  CompileBlockFormula(*fine, both[0]);
  CompileBlockFormula(*fine, both[1], FailedFormula::kAsFarAsCompiled);
  EXPECT_GT(both[0].InstrCount(), 0);
  EXPECT_EQ(both[1].InstrCount(), both[0].InstrCount());

  // A block without a formula compiles to nothing either way.
  RefHolder<AVFncBlkDef> value(new AVFncBlkDef("V"));
  FxPgDef none;
  CompileBlockFormula(*value, none, FailedFormula::kAsFarAsCompiled);
  EXPECT_EQ(none.InstrCount(), 0);
}
