// Reads arbitrary bytes as a formula: through FxParser to its end, through
// the formula scanner to its end or its first error, and as the formula of
// an FX block, whose links and renames must stay within the formula.
#include "base/TextUtils.h"
#include "blocks/FXFncBlkDef.h"
#include "defs/FxParser.h"
#include "defs/FxScanner.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>

namespace {

void Parse(const std::string &text) {
  std::unique_ptr<FxParser> parser(CreateFxParser(text.c_str()));
  // Every token but the end moves on by at least one byte.
  size_t steps = 0;
  for (parser->Next(); parser->Code() != kFxEndOfText; parser->Next()) {
    if (++steps > text.size() + 1 || std::strlen(parser->Text()) >= FxParser::kTextSize)
      __builtin_trap();
    if (parser->Code() == kFxName && !IsFxNameChar(parser->Text()[0]))
      __builtin_trap();
  }
  if (parser->Line() < 0)
    __builtin_trap();
}

void Scan(const std::string &text) {
  try {
    FxScanner scanner(text.c_str());
    size_t steps = 0;
    while (scanner.Current().Code() != kTokEos) {
      if (++steps > text.size() + 1 || scanner.Position() < 0 ||
          scanner.Position() > static_cast<int64_t>(text.size()))
        __builtin_trap();
      char ident[Token::kIdentSize];
      scanner.Current().Ident(ident);
      (void)scanner.Current().Value();
      (void)std::strlen(scanner.Current().Name());
      scanner.Advance();
    }
  } catch (const FxSyntaxError &) {
  }
}

void Block(const std::string &text) {
  FXFncBlkDef block("FX1");
  block.SetFormula(text.c_str());
  const auto links = block.GetInputLinks();
  std::string first;
  for (const auto &link : links) {
    // Every link is a name the formula holds.
    if (!FindNoCase(block.GetFormula(), link->SourceName) || link->Position <= 0 || link->Position >= 1)
      __builtin_trap();
    if (first.empty())
      first = link->SourceName;
  }
  // Renaming a name to itself changes no more than letter case; any rename
  // stays in bounds.
  const std::string before = block.GetFormula();
  if (!first.empty()) {
    block.RenameLinks(first.c_str(), first.c_str());
    if (strcasecmp(before.c_str(), block.GetFormula()) != 0)
      __builtin_trap();
    block.RenameLinks(first.c_str(), "A_LONGER_NAME_1");
  }
  block.RenameLinks(text.substr(0, 15).c_str(), "x");
  if (std::strlen(block.GetFormula()) >= FormulaFncBlkDef::kFormulaSize)
    __builtin_trap();
  (void)FindWholeWord(before.c_str(), text.substr(text.size() / 2, 8).c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size); // may hold zero bytes
  const std::string formula(text.c_str());
  for (size_t i = 0; i < size; ++i)
    (void)FxCharClass(data[i]);
  Parse(formula);
  Scan(formula);
  Block(formula);
  return 0;
}
