// BlockEncoding: the parts of the block encoders that every image family
// shares: the lookup key of block names, the unset input constant, the time
// units of time inputs, the Fahrenheit test of a units text, the compiled
// formula of FX and FXD blocks and the packed day schedules of CLK blocks.
#pragma once

#include "compiler/FxPgDef.h"

#include <cstdint>
#include <string>

class CLKFncBlkDef;
class FncBlkDef;
class ProgImage;

/// The key a block name is looked up by: the name in lower case (a null
/// name gives the empty key).
std::string BlockNameKey(const char *name);

/// A stored number cut toward zero as the controllers' images take it; NaN
/// and values beyond the 64-bit range give INT64_MIN, the x86 conversion's
/// "indefinite" result, so the low bits read 0.
constexpr int64_t TruncatedInt64(double value) {
  return value > -9223372036854775808.0 && value < 9223372036854775808.0 ? static_cast<int64_t>(value)
                                                                           : INT64_MIN;
}

/// An input constant at or below the f32 value nearest -1e36 is unset.
bool IsUnsetInputConstant(double value);

/// How a time input's unit index is encoded: the factor that turns its
/// constant into seconds and the unit code of a linked input (hours 3,
/// minutes 2, seconds 1, anything else factor 0 and code 0).
struct TimeUnitCode {
  float factor = 0;
  uint8_t linkedCode = 0;
};
TimeUnitCode TimeUnitCodeOf(int32_t unit);

/// True when the units text holds an "f" or "F" (within the units field).
bool UnitsHaveFahrenheit(const char *units);

/// What is kept of a formula that does not compile: nothing, or the
/// instructions as far as the compiler got.
enum class FailedFormula { kNoInstructions, kAsFarAsCompiled };
/// Compiles the formula of an FX or FXD block; a block of another kind gives
/// a program without instructions.
void CompileBlockFormula(FncBlkDef &block, FxPgDef &program,
                         FailedFormula failed = FailedFormula::kNoInstructions);
/// The highest scratch index among the program's operands + 1, 0 when none.
int32_t FormulaScratchCount(const FxPgDef &program);

/// Writes the used day schedules of a CLK block at `at` (a count byte, then
/// 13 bytes each: the day bits and 96 slot bits) and returns the length.
int32_t PackClockSchedules(ProgImage &image, int64_t at, const CLKFncBlkDef *clock);
