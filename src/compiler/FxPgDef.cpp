/*
 * Writes a compiled formula to a stream row by row, operands before instructions, each list led by
 * its count. After a short write it carries on with the remaining rows and reports the failure
 * only at the end.
 */
#include "compiler/FxPgDef.h"

#include "base/bStream.h"

#include <cstring>

namespace {

void PutI32(uint8_t *p, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<uint8_t>(u >> (8 * i));
}

bool WriteI32(bStream &out, int32_t v) {
  uint8_t bytes[4];
  PutI32(bytes, v);
  return out.Write(bytes, 4) == 4;
}

} // namespace

bool FxPgDef::Write(bStream &out) const {
  bool ok = WriteI32(out, OperandCount());
  for (const auto &operand : operands) {
    uint8_t row[FxOperand::kStoredSize] = {};
    PutI32(row, operand->kind);
    std::memcpy(row + 4, operand->name, FxOperand::kNameSize);
    // Ends the stored name even if all 20 bytes are in use.
    row[4 + FxOperand::kNameSize - 1] = 0;
    PutI32(row + 24, operand->index);
    uint32_t bits = 0;
    std::memcpy(&bits, &operand->constant, 4);
    PutI32(row + 28, static_cast<int32_t>(bits));
    // The write stands left of && so that it runs even when ok is already false.
    ok = out.Write(row, sizeof row) == static_cast<int32_t>(sizeof row) && ok;
  }
  ok = WriteI32(out, InstrCount()) && ok;
  for (const auto &instr : instructions) {
    uint8_t row[FxInstr::kStoredSize];
    PutI32(row, instr->opcode);
    PutI32(row + 4, instr->d);
    PutI32(row + 8, instr->a);
    PutI32(row + 12, instr->b);
    PutI32(row + 16, instr->c);
    ok = out.Write(row, sizeof row) == static_cast<int32_t>(sizeof row) && ok;
  }
  return ok;
}
