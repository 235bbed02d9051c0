// Compiles arbitrary bytes as a formula: the compile must end, answer true
// or "Syntax error", and leave a program whose operand numbers all lie in
// its operand list and whose raw dump has the size its counts say.
#include "base/RefHolder.h"
#include "base/bStream.h"
#include "compiler/FxCompiler.h"
#include "defs/FxScanner.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size); // may hold zero bytes
  // The scanner on its own, to its end or its first error.
  try {
    FxScanner scanner(text.c_str());
    for (size_t steps = 0; scanner.Current().Code() != kTokEos; ++steps) {
      if (steps > size + 1)
        __builtin_trap();
      (void)scanner.Current().Name();
      scanner.Advance();
    }
  } catch (const FxSyntaxError &) {
  }

  RefHolder<FxCompiler> compiler(CreateFxCompiler(text.c_str()));
  FxPgDef program;
  const char *error = nullptr;
  const bool ok = compiler->Compile(program, &error);
  if (!ok && (!error || std::strcmp(error, "Syntax error") != 0))
    __builtin_trap();
  if (program.OperandCount() < 1 || program.Operand(0)->kind != FxOperand::kScratch)
    __builtin_trap();
  int32_t scratch = 0;
  for (const auto &operand : program.operands) {
    if (operand->kind == FxOperand::kScratch && operand->index != scratch++)
      __builtin_trap();
    if (operand->name[FxOperand::kNameSize - 1] != 0)
      __builtin_trap();
  }
  if (scratch != program.scratchCount)
    __builtin_trap();
  for (const auto &instr : program.instructions)
    for (int32_t n : {instr->d, instr->a, instr->b, instr->c})
      if (n < 0 || n >= program.OperandCount())
        __builtin_trap();
  if (ok && (program.InstrCount() < 1 || program.instructions.back()->opcode != kFxResult))
    __builtin_trap();

  RefHolder<bStreamPlus> out(CreatebStreamPlus(256));
  if (!program.Write(*out))
    __builtin_trap();
  if (out->Size() != 8 + 32 * program.OperandCount() + 20 * program.InstrCount())
    __builtin_trap();
  return 0;
}
