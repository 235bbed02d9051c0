// The formula block interpreter.
#include "simulator/FXSimBlk.h"

#include "base/RefHolder.h"
#include "blocks/FXFncBlkDef.h"
#include "compiler/FxCompiler.h"
#include "compiler/FxPgDef.h"
#include "project/DeviceDef.h"
#include "simulator/SimBlkSupport.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

// Compiles a block's formula once and then interprets the resulting instruction list on each pass.
// The constructor turns every program operand into an FxVar cell and every instruction into an
// FxStep that points at those cells. Execute first stores the pass's array in current, which the
// device cells read through, then lets Run work through the steps and takes cell 0 as the output.
// The array therefore has to be stored before Run, and the cells have to live as long as the
// steps. In manual, or without a compiled program, no step runs.
float DevVar::Get() {
  if (index_ < 0 || static_cast<size_t>(index_) >= values_->size())
    return 0.0f;
  const float value = (*values_)[static_cast<size_t>(index_)];
  return value == kSimNoValue ? 0.0f : value;
}

void DevVar::Set(float value) {
  if (index_ >= 0 && static_cast<size_t>(index_) < values_->size())
    (*values_)[static_cast<size_t>(index_)] = value;
}

FxVar *CreateFxVar(DeviceDef &device, const FxOperand &operand, const SimValues *values) {
  switch (operand.kind) {
  case FxOperand::kConstant:
    return new TempVar(operand.constant);
  case FxOperand::kScratch:
    return new TempVar(0.0f);
  case FxOperand::kBlock: {
    char name[FxOperand::kNameSize];
    std::snprintf(name, sizeof name, "%s", operand.name); // the stored name need not end
    // The name is resolved here once. The cell keeps the index, so later passes cost an array
    // access and no search.
    return new DevVar(device.FindBlockIndex(name), values);
  }
  default:
    return nullptr;
  }
}

bool FxBitTest(float value, float bitNumber) {
  // Compared as floats first, so no conversion leaves the integer range.
  if (!(bitNumber >= 1.0f && bitNumber < 17.0f))
    return false;
  const auto n = static_cast<int32_t>(bitNumber);
  constexpr float kInt64Bound = 9223372036854775808.0f; // 2^63
  // Written as a negated range so that a NaN, for which both comparisons are false, is refused
  // too. The strict lower bound also refuses -2^63 itself, whose low 16 bits are zero anyway.
  if (!(value > -kInt64Bound && value < kInt64Bound))
    return false;
  const auto bits = static_cast<uint64_t>(static_cast<int64_t>(value));
  // Bit numbers count from 1, hence n - 1. For value 5 (binary 101) and bitNumber 3.9, n is 3 and
  // 5 >> 2 is 1, so the bit is set; for bitNumber 2, 5 >> 1 is 2, whose lowest bit is clear.
  return ((bits >> (n - 1)) & 1u) != 0;
}

namespace {

// One executable instruction: the opcode and its cells (an operand the
// opcode does not use refers to cell 0).
struct FxStep {
  int32_t opcode = 0;
  FxVar *d = nullptr;
  FxVar *a = nullptr;
  FxVar *b = nullptr;
  FxVar *c = nullptr;
};

// A NaN differs from 0.0 and so counts as true, while -0.0 counts as false.
bool FxTruth(float value) { return value != 0.0f; }

// The block's value index, output, name, manual flag and non-volatile
// handling are those of the base, with the block's "Non-Volatile" option as
// its settable flag.
class FXSimBlkImpl final : public SimBlkImpl {
public:
  FXSimBlkImpl(DeviceDef &device, int32_t index);

  bool Execute(SimValues values) override;

private:
  void Run(float dt);

  bool compiled = false;
  // The cells stand in the order of the program's operands, so an instruction's operand number is
  // an index into this list.
  std::vector<RefHolder<FxVar>> variables;
  std::vector<FxStep> instructions;
  // The cells hold the address of this member, so the object must not be moved or copied once they
  // exist.
  SimValues current; // the array of the pass; the DevVars read through it
  SimStopWatch passTimer;
};

FXSimBlkImpl::FXSimBlkImpl(DeviceDef &device, int32_t index) : SimBlkImpl(device, index) {
  // Named only once the formula compiled.
  name[0] = 0;
  const auto *def = DefinitionAs<FormulaFncBlkDef>();
  // Set before the formula is compiled, so a block whose formula fails still takes a non-volatile
  // value.
  settable = def && def->NonVolatile != 0;
  if (!def)
    return;
  char text[FormulaFncBlkDef::kFormulaSize];
  std::snprintf(text, sizeof text, "%s", def->Formula); // the stored formula need not end
  std::unique_ptr<FxCompiler> compiler(CreateFxCompiler(text));
  FxPgDef program;
  // A program without operands is refused because the result is read from cell 0.
  if (!compiler->Compile(program, nullptr) || program.OperandCount() == 0)
    return;
  for (const RefHolder<FxOperand> &operand : program.operands)
    variables.emplace_back(operand ? CreateFxVar(device, *operand, &current) : nullptr);
  // An operand without a cell (a kind no compiler writes) reads as cell 0.
  auto cell = [this](int32_t i) -> FxVar * {
    FxVar *var = i >= 0 && static_cast<size_t>(i) < variables.size() ? variables[static_cast<size_t>(i)].get() : nullptr;
    return var ? var : variables[0].get();
  };
  // Cell 0 has to exist before the instructions are resolved: it is the fallback of cell() and the
  // result that Execute reads.
  if (!variables[0])
    variables[0] = RefHolder<FxVar>(new TempVar(0.0f));
  for (const RefHolder<FxInstr> &instr : program.instructions)
    if (instr)
      instructions.push_back({instr->opcode, cell(instr->d), cell(instr->a), cell(instr->b), cell(instr->c)});
  std::snprintf(name, sizeof name, "%s", def->GetName());
  // Restarted last, so the first dt does not include the time spent compiling.
  passTimer.Restart();
  compiled = true;
}

// Runs the steps in order, without jumps. Each case reads its operands before it writes d, so one
// cell can be both source and target.
void FXSimBlkImpl::Run(float dt) {
  for (const FxStep &step : instructions) {
    FxVar &d = *step.d;
    switch (step.opcode) {
    case kFxResult: d.SetFloat(step.a->Get()); break;
    case kFxAdd: d.SetFloat(step.a->Get() + step.b->Get()); break;
    case kFxSub: d.SetFloat(step.a->Get() - step.b->Get()); break;
    case kFxMul: d.SetFloat(step.a->Get() * step.b->Get()); break;
    case kFxDiv: d.SetFloat(step.a->Get() / step.b->Get()); break;
    case kFxOrOp: {
      const bool a = FxTruth(step.a->Get());
      const bool b = FxTruth(step.b->Get());
      d.SetBool(a || b);
      break;
    }
    case kFxAndOp: {
      const bool a = FxTruth(step.a->Get());
      const bool b = FxTruth(step.b->Get());
      d.SetBool(a && b);
      break;
    }
    case kFxGreater: d.SetBool(step.a->Get() > step.b->Get()); break;
    case kFxLess: d.SetBool(step.a->Get() < step.b->Get()); break;
    case kFxGreaterEq: d.SetBool(step.a->Get() >= step.b->Get()); break;
    case kFxLessEq: d.SetBool(step.a->Get() <= step.b->Get()); break;
    case kFxEqual: d.SetBool(step.a->Get() == step.b->Get()); break;
    case kFxNotEqual: d.SetBool(step.a->Get() != step.b->Get()); break;
    case kFxNegate: d.SetFloat(-step.a->Get()); break;
    case kFxNotOp: d.SetBool(!FxTruth(step.a->Get())); break;
    case kFxDtOp: d.SetFloat(dt); break;
    case kFxSinOp: d.SetDouble(std::sin(static_cast<double>(step.a->Get()))); break;
    case kFxCosOp: d.SetDouble(std::cos(static_cast<double>(step.a->Get()))); break;
    case kFxSqrtOp: d.SetDouble(std::sqrt(static_cast<double>(step.a->Get()))); break;
    case kFxMinOp: {
      const float a = step.a->Get();
      const float b = step.b->Get();
      // When the comparison fails, on a tie or with a NaN, b is the result: min(3, NaN) gives NaN,
      // min(NaN, 3) gives 3.
      d.SetFloat(b > a ? a : b);
      break;
    }
    case kFxMaxOp: {
      const float a = step.a->Get();
      const float b = step.b->Get();
      d.SetFloat(a > b ? a : b);
      break;
    }
    case kFxModOp:
      d.SetDouble(std::fmod(static_cast<double>(step.a->Get()), static_cast<double>(step.b->Get())));
      break;
    case kFxExpOp: d.SetDouble(std::exp(static_cast<double>(step.a->Get()))); break;
    case kFxLogOp: d.SetDouble(std::log(static_cast<double>(step.a->Get()))); break;
    case kFxPowOp:
      d.SetDouble(std::pow(static_cast<double>(step.a->Get()), static_cast<double>(step.b->Get())));
      break;
    case kFxBitOp: {
      const float a = step.a->Get();
      const float b = step.b->Get();
      d.SetBool(FxBitTest(a, b));
      break;
    }
    case kFxIfOp: {
      const float a = step.a->Get();
      // Just the chosen cell is read, but steps that compute the other branch have run as well,
      // since the list has no jumps.
      d.SetFloat(a != 0.0f ? step.b->Get() : step.c->Get());
      break;
    }
    default: break; // an opcode no compiler writes does nothing
    }
  }
}

bool FXSimBlkImpl::Execute(SimValues values) {
  // Leaves before the timer is read, so the time spent in manual goes into the dt of the first
  // pass after it.
  if (ExecuteManual(values))
    return false;
  const bool inArray = valueIndex >= 0 && static_cast<size_t>(valueIndex) < values.size();
  if (compiled) {
    current = values;
    Run(static_cast<float>(passTimer.Seconds(true)));
    output = variables[0]->Get();
  }
  // Stands outside the compiled branch, so a NaN set on a block without a program is replaced as
  // well. Infinities are kept.
  if (IsNaNFloat(output))
    output = 0.0f;
  if (!inArray)
    return false;
  float &entry = values[static_cast<size_t>(valueIndex)];
  // A NaN entry counts as different.
  const bool changed = settable && !(entry == output);
  // Written after the comparison, which needs the entry's previous content.
  entry = output;
  return changed;
}

} // namespace

RtSimBlk *CreateFXSimBlk(DeviceDef &device, int32_t index) { return new FXSimBlkImpl(device, index); }
