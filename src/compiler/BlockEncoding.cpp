/*
 * Turns block settings into the plain values and packed bytes that the image encoders store. The
 * functions keep no state between calls: each works from its arguments alone and writes only to
 * the program or image it is given. A formula goes through CompileBlockFormula first, and
 * FormulaScratchCount then reads the operands that are left.
 */
#include "compiler/BlockEncoding.h"

#include "blocks/CLKFncBlkDef.h"
#include "blocks/FXFncBlkDef.h"
#include "blocks/ValueFormat.h"
#include "compiler/FxCompiler.h"
#include "compiler/ProgImage.h"

#include <algorithm>
#include <cctype>
#include <memory>

// The cast to unsigned char is needed because tolower is undefined for negative values other than
// EOF.
std::string BlockNameKey(const char *name) {
  std::string s = name ? name : "";
  for (char &c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// NaN fails the comparison and so counts as set.
bool IsUnsetInputConstant(double value) { return value <= -9.999999616903162e35; }

TimeUnitCode TimeUnitCodeOf(int32_t unit) {
  switch (unit) {
  case BlkTimeInput::kHours:
    return {3600, 3};
  case BlkTimeInput::kMinutes:
    return {60, 2};
  case BlkTimeInput::kSeconds:
    return {1, 1};
  default:
    return {};
  }
}

bool UnitsHaveFahrenheit(const char *units) {
  for (int i = 0; units && i < ValueFormat::kUnitsSize && units[i]; ++i)
    if (units[i] == 'f' || units[i] == 'F')
      return true;
  return false;
}

void CompileBlockFormula(FncBlkDef &block, FxPgDef &program, FailedFormula failed) {
  auto *fx = dynamic_cast<FormulaFncBlkDef *>(&block);
  if (!fx)
    return;
  std::unique_ptr<FxCompiler> compiler(CreateFxCompiler(fx->GetFormula()));
  if (!compiler->Compile(program, nullptr) && failed == FailedFormula::kNoInstructions) {
    program.instructions.clear();
    program.operands.clear();
  }
}

int32_t FormulaScratchCount(const FxPgDef &program) {
  int32_t scratch = 0;
  // Operands may be null. Scratch indexes 0 and 2 give 3, so gaps are counted too.
  for (const auto &operand : program.operands)
    if (operand && operand->kind == FxOperand::kScratch)
      scratch = std::max(scratch, operand->index + 1);
  return scratch;
}

int32_t PackClockSchedules(ProgImage &image, int64_t at, const CLKFncBlkDef *clock) {
  int32_t n = 0;
  if (clock) {
    for (const ClockEntry &entry : clock->Entries) {
      if (ScheduleEntryIsEmpty(entry))
        continue;
      // n counts only the used entries, so their 13-byte rows lie without gaps.
      const int64_t day = at + 1 + 13 * static_cast<int64_t>(n);
      // Days[6] goes to bit 0 and Days[0] to Days[5] go to bits 1 to 6.
      uint8_t flags = entry.Days[6] ? 1 : 0;
      for (int d = 0; d < 6; ++d)
        if (entry.Days[d])
          flags = static_cast<uint8_t>(flags | 1 << (d + 1));
      image.PutU8(day, flags);
      for (int k = 0; k < 12; ++k) {
        uint8_t bits = 0;
        // Slot 37 is bit 5 of byte 4.
        for (int j = 0; j < 8; ++j)
          if (entry.Schedule.Slot(8 * k + j) != 0)
            bits = static_cast<uint8_t>(bits | 1 << j);
        image.PutU8(day + 1 + k, bits);
      }
      ++n;
    }
  }
  image.PutU8(at, static_cast<uint32_t>(n));
  return 1 + 13 * n;
}
