/*
 * Turns a formula text into links to other blocks and rewrites that text when a block is renamed.
 * GetInputLinks tokenizes the formula and collects its distinct names in LinkCache, whose strings
 * the returned links point to. RenameLinks works on the raw text instead, replacing the matches of
 * FindWholeWord and storing the result through SetFormula; LinkCache catches up at the next
 * GetInputLinks.
 */
#include "blocks/FXFncBlkDef.h"

#include "base/TextHelpers.h"
#include "base/TextUtils.h"
#include "base/pStreamRecord.h"
#include "defs/FxParser.h"
#include "defs/FxScanner.h"

#include <cstring>
#include <memory>
#include <string>

namespace {

// Compares with letter case, unlike the search for duplicates, so respelling ai1 as AI1 refreshes
// the cache.
bool SameNames(const std::vector<Name16> &a, const std::vector<Name16> &b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::strcmp(a[i].Text(), b[i].Text()) != 0)
      return false;
  return true;
}

} // namespace

std::optional<size_t> FindWholeWord(const char *text, const char *word) {
  if (!text || !word || !*word)
    return std::nullopt;
  const size_t length = std::strlen(word);
  size_t start = 0; // where the current search started
  for (;;) {
    const char *match = FindNoCase(text + start, word);
    if (!match)
      return std::nullopt;
    const size_t at = static_cast<size_t>(match - text);
    const size_t after = at + length;
    if (IsFxNameChar(text[after])) {
      // Part of a longer name: go on after the whole of it.
      size_t end = after;
      while (IsFxNameChar(text[end]))
        ++end;
      start = end;
      continue;
    }
    // At offset 0 there is no character before the match to look at.
    if (at == start)
      return at;
    if (IsFxNameChar(text[at - 1])) {
      // In "xAI1+AI1" the match at 1 follows an x, so the search resumes at 4 and finds 5.
      start = after;
      continue;
    }
    return at;
  }
}

FormulaFncBlkDef::FormulaFncBlkDef(pStreamReader &outer) : FncBlkDef(outer) {
  pStreamReader record(&outer);
  const uint32_t version = record.Version();
  if (!record.Read(Formula, kFormulaSize))
    return; // a short record keeps the defaults
  // A formula that fills all 1024 bytes would otherwise have no end.
  Formula[kFormulaSize - 1] = 0;
  if (version > 110)
    record.GetByte(&NonVolatile);
}

void FormulaFncBlkDef::SetFormula(const char *text) {
  // The separate zeroed buffer lets text point into Formula itself and leaves no old bytes behind
  // the new end.
  char copy[kFormulaSize] = {};
  SafeStrCopy(copy, text, kFormulaSize);
  std::memcpy(Formula, copy, kFormulaSize);
}

void FormulaFncBlkDef::Write(pStreamW &outer) const {
  FncBlkDef::Write(outer);
  pStreamWChild record(outer, ClassRecord().type, ClassRecord().version);
  record.Write(Formula, kFormulaSize);
  record.PutByte(NonVolatile);
}

InputLinks FormulaFncBlkDef::GetInputLinks() const {
  char formula[kFormulaSize];
  SafeStrCopy(formula, Formula, kFormulaSize);
  std::vector<Name16> names;
  std::unique_ptr<FxParser> parser(CreateFxParser(formula));
  for (parser->Next(); parser->TokenKind() != kFxEndOfText; parser->Next()) {
    // "if" reads as a name here but as a keyword to the formula compiler:
    // it never names a block.
    if (parser->TokenKind() != kFxName || IsFxKeyword(parser->TokenText()))
      continue;
    // Name16 cuts the token to 15 characters, so longer names that agree that far count as one.
    Name16 name(parser->TokenText());
    bool known = false;
    for (const Name16 &n : names)
      known = known || n.Equals(name.Text());
    if (!known)
      names.push_back(name);
  }
  // Links handed out before stay valid while the formula is the same.
  if (!SameNames(names, LinkCache))
    LinkCache = std::move(names);

  InputLinks links;
  const int n = static_cast<int>(LinkCache.size());
  for (int i = 0; i < n; ++i)
    links.emplace_back(new InputLink{kSideLeft, SpreadPosition(i, n), LinkCache[static_cast<size_t>(i)].Text()});
  return links;
}

void FormulaFncBlkDef::RenameLinks(const char *oldName, const char *newName) {
  if (!oldName || !*oldName)
    return;
  char formula[kFormulaSize];
  SafeStrCopy(formula, Formula, kFormulaSize);
  const char *rest = formula;
  auto found = FindWholeWord(rest, oldName);
  if (!found)
    return;
  const size_t oldLength = std::strlen(oldName);
  // The new text grows in a string that is not searched, so a rename from ai1 to AI1 still ends.
  // For AI1 to ROOM in "AI1+AI10*2", the first round leaves rest at "+AI10*2", where AI10 is no
  // match.
  std::string renamed;
  do {
    renamed.append(rest, *found);
    renamed += newName ? newName : "";
    rest += *found + oldLength;
    found = FindWholeWord(rest, oldName);
  } while (found);
  renamed += rest;
  SetFormula(renamed.c_str());
}
