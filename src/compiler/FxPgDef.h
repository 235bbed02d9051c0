// FxPgDef: a compiled formula, its operands and three-address instructions,
// as the formula compiler makes it and the image builders and the simulator
// consume it.
#pragma once

#include "base/RefHolder.h"

#include <cstdint>
#include <vector>

class bStream;

/// One operand of a formula program.
struct FxOperand {
  enum Kind : int32_t { kConstant = 0, kScratch = 1, kBlock = 2 };
  static constexpr int kNameSize = 20; ///< 19 characters and a terminator
  static constexpr int32_t kStoredSize = 32;

  int32_t kind = kConstant;
  char name[kNameSize] = {}; ///< the block's name (kBlock)
  int32_t index = 0;         ///< the scratch register (kScratch)
  float constant = 0;        ///< the value (kConstant)
};

/// Opcodes of the formula instructions; d receives the result.
enum FxOpcode : int32_t {
  kFxResult = 0, ///< d = a, the formula's result (the last instruction)
  kFxAdd = 1,
  kFxSub = 2,
  kFxMul = 3,
  kFxDiv = 4,
  kFxOrOp = 5,
  kFxAndOp = 6,
  kFxGreater = 7,
  kFxLess = 8,
  kFxGreaterEq = 9,
  kFxLessEq = 10,
  kFxEqual = 11,
  kFxNotEqual = 12,
  kFxNegate = 13,
  kFxNotOp = 14,
  kFxDtOp = 15,
  kFxSinOp = 16,
  kFxCosOp = 17,
  kFxSqrtOp = 18,
  kFxMinOp = 19,
  kFxMaxOp = 20,
  kFxModOp = 21,
  kFxExpOp = 22,
  kFxLogOp = 23,
  kFxPowOp = 24,
  kFxBitOp = 25,
  kFxIfOp = 26,
};

/// One instruction: operand numbers (positions in the operand list); an
/// argument the opcode does not use is 0.
struct FxInstr {
  static constexpr int32_t kStoredSize = 20;
  int32_t opcode = 0;
  int32_t d = 0, a = 0, b = 0, c = 0;
};

class FxPgDef {
public:
  FxPgDef() = default;
  virtual ~FxPgDef() = default;
  FxPgDef(const FxPgDef &) = delete;
  FxPgDef &operator=(const FxPgDef &) = delete;

  /// Raw little-endian dump without record header: i32 operand count, 32
  /// bytes per operand {kind, name[20], index, constant}, i32 instruction
  /// count, 20 bytes per instruction {opcode, d, a, b, c}. Returns false when
  /// the stream took fewer bytes.
  virtual bool Write(bStream &out) const;

  std::vector<RefHolder<FxOperand>> operands;
  std::vector<RefHolder<FxInstr>> instructions;
  int32_t scratchCount = 0;

  int32_t OperandCount() const { return static_cast<int32_t>(operands.size()); }
  int32_t InstrCount() const { return static_cast<int32_t>(instructions.size()); }
  /// Operand i, or null outside the list.
  const FxOperand *Operand(int32_t i) const {
    return i >= 0 && i < OperandCount() ? operands[static_cast<size_t>(i)].get() : nullptr;
  }
  const FxInstr *Instr(int32_t i) const {
    return i >= 0 && i < InstrCount() ? instructions[static_cast<size_t>(i)].get() : nullptr;
  }
};
