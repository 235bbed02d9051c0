// The formula blocks: FX (analog result) and FXD (digital result) compute
// their value from a formula text that names other blocks. They find those
// blocks through the formula tokenizer and rename them as whole words.
#pragma once

#include "blocks/FncBlkDef.h"

#include <cstddef>
#include <optional>
#include <vector>

/// What FX and FXD share; they differ only in their type code.
class FormulaFncBlkDef : public FncBlkDef {
public:
  static constexpr int kFormulaSize = 1024; ///< at most 1023 characters

  /// The formula's text.
  const char *GetFormula() const { return Formula; }
  /// Copies at most 1023 characters (null gives "") and zero-fills the rest.
  void SetFormula(const char *text);

  /// The distinct block names the formula uses (letter case aside), as the
  /// last GetInputLinks found them; not stored.
  mutable std::vector<Name16> LinkCache;
  char Formula[kFormulaSize] = {};
  uint8_t NonVolatile = 0; ///< "Non-Volatile"

  bool IsNonVolatile() const override { return NonVolatile != 0; }
  /// One link on the left edge per distinct name of the formula, spread
  /// along it in the order of first use. The links point into LinkCache,
  /// which stays as it is while the formula does not change.
  InputLinks GetInputLinks() const override;
  /// Replaces every whole-word use of oldName (letter case aside) by newName;
  /// the formula is cut to 1023 characters.
  void RenameLinks(const char *oldName, const char *newName) override;
  void Write(pStreamW &outer) const override;

protected:
  FormulaFncBlkDef(int32_t code, const char *name) : FncBlkDef(code, name) {}
  /// The base part, then the class record: 1024 bytes of formula and, from
  /// version 111 on, the "Non-Volatile" byte.
  explicit FormulaFncBlkDef(pStreamReader &outer);
};

class FXFncBlkDef final : public FormulaFncBlkDef {
public:
  explicit FXFncBlkDef(const char *name) : FormulaFncBlkDef(kBlkFX, name) {}
  explicit FXFncBlkDef(pStreamReader &outer) : FormulaFncBlkDef(outer) {}
  int32_t GetType() const override { return kBlkFX; }
};

class FXDFncBlkDef final : public FormulaFncBlkDef {
public:
  explicit FXDFncBlkDef(const char *name) : FormulaFncBlkDef(kBlkFXD, name) {}
  explicit FXDFncBlkDef(pStreamReader &outer) : FormulaFncBlkDef(outer) {}
  int32_t GetType() const override { return kBlkFXD; }
};

/// The offset of the first whole-word occurrence of word in text (letter case
/// aside): neither preceded nor followed by a character of a formula name,
/// except that a match right at the start of text is not checked before it.
/// Nothing for an empty word or no match.
std::optional<size_t> FindWholeWord(const char *text, const char *word);
