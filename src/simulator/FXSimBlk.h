// The formula blocks (FX, FXD) in simulation: the formula is compiled once
// into a formula program whose operands become value cells (FxVar) and whose
// instructions then run once per pass. The block's value is the program's
// first cell. Arithmetic is done in float, the math functions in double.
#pragma once

#include "simulator/SimBlk.h"

#include <cstdint>

struct FxOperand;

/// A value cell of a formula program.
class FxVar {
public:
  virtual ~FxVar() = default;
  virtual float Get() = 0;
  virtual void Set(float value) = 0;
  void SetBool(bool value) { Set(value ? 1.0f : 0.0f); }
  void SetDouble(double value) { Set(static_cast<float>(value)); }
  void SetFloat(float value) { Set(value); }
};

/// A constant or a temporary: holds its own value.
class TempVar final : public FxVar {
public:
  explicit TempVar(float value) : value_(value) {}
  float Get() override { return value_; }
  void Set(float value) override { value_ = value; }

private:
  float value_;
};

/// A block of the device: its entry in the value array of the current pass.
/// Reads 0.0 without the block or while the entry holds the no-value
/// marker; a write without the block does nothing.
class DevVar final : public FxVar {
public:
  /// values points at the formula block's view of the current array.
  DevVar(int32_t index, const SimValues *values) : index_(index), values_(values) {}
  float Get() override;
  void Set(float value) override;
  int32_t Index() const { return index_; }

private:
  int32_t index_;
  const SimValues *values_;
};

/// The cell of a program operand: kind 0 a TempVar with the constant, 1 a
/// TempVar with 0.0, 2 a DevVar of the device's block of that name (index
/// -1 when none); null for any other kind. Owned by the caller.
FxVar *CreateFxVar(DeviceDef &device, const FxOperand &operand, const SimValues *values);

/// The bit test of the formulas: n = bitNumber truncated toward zero; for n
/// from 1 to 16, whether bit n - 1 of value truncated toward zero (as a
/// 64-bit two's complement integer) is set; false for any other n. A NaN or
/// infinite value, or one beyond the 64-bit range, has no bit set (the low
/// 16 bits of any float beyond 2^40 are zero anyway).
bool FxBitTest(float value, float bitNumber);

/// The simulation of block index (FX or FXD) of device; owned by the
/// caller. A formula that does not compile leaves a block that keeps its
/// output (0.0, or what was set) and reports an empty name.
RtSimBlk *CreateFXSimBlk(DeviceDef &device, int32_t index);
