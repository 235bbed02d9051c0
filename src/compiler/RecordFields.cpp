// RecordFields: the input encodings and the records every image family lays
// out alike, with the family's field widths.
#include "compiler/RecordFields.h"

#include "blocks/ANDFncBlkDef.h"
#include "blocks/AVFncBlkDef.h"
#include "blocks/BlkInput.h"
#include "blocks/CLKFncBlkDef.h"
#include "blocks/CTRFncBlkDef.h"
#include "blocks/DLYFncBlkDef.h"
#include "blocks/DSPFncBlkDef.h"
#include "blocks/LVDFncBlkDef.h"
#include "blocks/ORFncBlkDef.h"
#include "blocks/PIDFncBlkDef.h"
#include "blocks/PULFncBlkDef.h"
#include "blocks/PWMFncBlkDef.h"
#include "blocks/RTCFncBlkDef.h"
#include "blocks/SELDFncBlkDef.h"
#include "blocks/SELFncBlkDef.h"
#include "blocks/SYSFncBlkDef.h"
#include "blocks/TBLFncBlkDef.h"
#include "blocks/TSTFncBlkDef.h"
#include "compiler/BlockEncoding.h"
#include "compiler/FxPgDef.h"
#include "compiler/ProgImage.h"

#include <algorithm>

namespace {

// Gives null when a block's type code and its class disagree, so the record cases can still answer
// with a length instead of reading the wrong class.
template <class T> T *CommonAs(FncBlkDef &block) { return dynamic_cast<T *>(&block); }

} // namespace

// A linked and an unset input both store 0.0 and flag 1, so only the block reference tells them
// apart. A constant 2.5 stores 2.5, flag 0 and no block.
void RecordFields::PutValueInput(int64_t at, const BlkInput &input) {
  ProgImage &image = RecordImage();
  const bool linked = input.Dyn != 0;
  const bool unset = !linked && IsUnsetInputConstant(input.Value);
  image.PutF32(at, linked || unset ? 0.0f : static_cast<float>(input.Value));
  image.PutU8(at + 4, linked || unset ? 1 : 0);
  PutBlockRef(at + 5, linked ? input.Source.Text() : nullptr);
}

// Only a constant can be scaled here: with a factor of 60, a constant 2 is stored as 120. A linked
// value is known only when the program runs, so its unit travels in the flag byte as linkedCode
// instead.
void RecordFields::PutTimeInput(int64_t at, const BlkTimeInput &input) {
  ProgImage &image = RecordImage();
  const bool linked = input.Dyn != 0;
  const bool unset = !linked && IsUnsetInputConstant(input.Value);
  const TimeUnitCode code = TimeUnitCodeOf(input.Unit);
  image.PutF32(at, linked || unset ? 0.0f : static_cast<float>(input.Value) * code.factor);
  image.PutU8(at + 4, linked ? code.linkedCode : unset ? 1 : 0);
  PutBlockRef(at + 5, linked ? input.Source.Text() : nullptr);
}

// The two offsets are separate because the records keep sources and states apart. Any nonzero
// constant is stored as 1, which keeps it distinct from the 255 of a linked input.
void RecordFields::PutDigitalInput(int64_t refAt, int64_t stateAt, const BlkInput &input) {
  const bool linked = input.Dyn != 0;
  PutBlockRef(refAt, linked ? input.Source.Text() : nullptr);
  RecordImage().PutU8(stateAt, linked ? 255 : input.Value != 0 ? 1 : 0);
}

void RecordFields::PutFormulaOperand(int64_t at, const FxOperand *operand) {
  if (!operand)
    return;
  ProgImage &image = RecordImage();
  image.PutU8(at, static_cast<uint32_t>(operand->kind));
  switch (operand->kind) {
  case FxOperand::kConstant:
    image.PutF32(at + 1, operand->constant);
    break;
  case FxOperand::kScratch:
    // A scratch index takes the same width as a block index. Either is shorter than the four bytes
    // left for the payload, and the rest of the operand is not written.
    if (BlockRefSize() == 2)
      image.PutU16(at + 1, static_cast<uint32_t>(operand->index));
    else
      image.PutU8(at + 1, static_cast<uint32_t>(operand->index));
    break;
  case FxOperand::kBlock:
    PutBlockRef(at + 1, operand->name);
    break;
  default:
    break;
  }
}

// Writes one record at `at` and returns the length the caller must advance by. Offsets are sums of
// the three widths, so a field added or resized moves all that follow it, and both the normal and
// the mismatch length of that case must change with it. With one-byte block and state references,
// r is 1, v is 6 and s is 1; the worked offsets below use these widths.
int32_t RecordFields::EncodeCommonRecord(int64_t at, FncBlkDef &block) {
  ProgImage &image = RecordImage();
  const int32_t r = BlockRefSize();
  const int32_t v = 5 + r; // a value or time input
  const int32_t s = StateRefSize();
  switch (block.GetType()) {
  case kBlkAV: {
    auto *av = CommonAs<AVFncBlkDef>(block);
    // Without UseInitial the record holds 0, whatever InitialValue contains.
    image.PutF32(at, av && av->UseInitial ? av->InitialValue : 0.0f);
    return 4;
  }
  case kBlkDV: {
    auto *dv = CommonAs<DVFncBlkDef>(block);
    image.PutU8(at, dv && dv->UseInitial ? dv->InitialOn : 0);
    return 1;
  }
  case kBlkSYS: {
    auto *sys = CommonAs<SYSFncBlkDef>(block);
    image.PutU8(at, sys ? static_cast<uint32_t>(sys->SysIndex) : 0);
    return 1;
  }
  case kBlkRTC: {
    auto *rtc = CommonAs<RTCFncBlkDef>(block);
    image.PutU8(at, rtc ? static_cast<uint32_t>(rtc->Field) : 0);
    return 1;
  }
  case kBlkLVD: {
    auto *lvd = CommonAs<LVDFncBlkDef>(block);
    // On a class mismatch the full length is still returned and nothing is written, so the record
    // keeps its place and size.
    if (!lvd)
      return 2 * v + 1;
    PutValueInput(at, lvd->Input);
    PutValueInput(at + v, lvd->Threshold);
    image.PutU8(at + 2 * v, static_cast<uint32_t>(lvd->OutputEdge));
    return 2 * v + 1;
  }
  case kBlkSEL: {
    auto *sel = CommonAs<SELFncBlkDef>(block);
    if (!sel)
      return 2 * v + r + 1;
    PutValueInput(at, sel->InputA);
    PutValueInput(at + v, sel->InputB);
    PutBlockRef(at + 2 * v, sel->Selector.Text());
    image.PutU8(at + 2 * v + r, static_cast<uint32_t>(sel->SelectorEdge));
    return 2 * v + r + 1;
  }
  case kBlkSELD: {
    // The sources of A, B and the selector, the selector's edge, then the
    // states of A and B and the output edge.
    auto *seld = CommonAs<SELDFncBlkDef>(block);
    if (!seld)
      return 3 * r + 4;
    // Sources lie at 0, 1 and 2, the selector edge at 3, the states of A and B at 4 and 5 and the
    // output edge at 6, seven bytes in all.
    PutDigitalInput(at, at + 3 * r + 1, seld->InputA);
    PutDigitalInput(at + r, at + 3 * r + 2, seld->InputB);
    PutBlockRef(at + 2 * r, seld->Selector.Text());
    image.PutU8(at + 3 * r, static_cast<uint32_t>(seld->SelectorEdge));
    image.PutU8(at + 3 * r + 3, static_cast<uint32_t>(seld->OutputEdge));
    return 3 * r + 4;
  }
  case kBlkAND:
  case kBlkOR: {
    // Both gates share one class and one layout, and the record itself does not say which gate it
    // is. Sources are at 0 and 1, the edge at 2 and the states at 3 and 4.
    auto *gate = CommonAs<GateFncBlkDef>(block);
    if (!gate)
      return 2 * r + 3;
    PutDigitalInput(at, at + 2 * r + 1, gate->InputA);
    PutDigitalInput(at + r, at + 2 * r + 2, gate->InputB);
    image.PutU8(at + 2 * r, static_cast<uint32_t>(gate->OutputEdge));
    return 2 * r + 3;
  }
  case kBlkTBL: {
    auto *tbl = CommonAs<TBLFncBlkDef>(block);
    if (!tbl)
      return r + 1;
    // At most 128 points are stored, and the count byte and the length both follow the capped
    // number. Three points take 1 + 1 + 8 * 3 = 26 bytes, each an input and an output as f32.
    const int32_t n = std::min<int32_t>(static_cast<int32_t>(tbl->Points.Points.size()), 128);
    PutBlockRef(at, tbl->Input.Text());
    image.PutU8(at + r, static_cast<uint32_t>(n));
    for (int32_t i = 0; i < n; ++i) {
      image.PutF32(at + r + 1 + 8 * i, tbl->Points.Points[static_cast<size_t>(i)].Input);
      image.PutF32(at + r + 5 + 8 * i, tbl->Points.Points[static_cast<size_t>(i)].Output);
    }
    return r + 1 + 8 * n;
  }
  case kBlkDSP: {
    auto *dsp = CommonAs<DSPFncBlkDef>(block);
    PutBlockRef(at, dsp ? dsp->Source.Text() : nullptr);
    return r;
  }
  case kBlkCLK:
    return PackClockSchedules(image, at, CommonAs<CLKFncBlkDef>(block));
  case kBlkPID: {
    // Five value inputs, the action's state, the state storage, the ramp
    // settings, two more value inputs and last the action's source.
    auto *pid = CommonAs<PIDFncBlkDef>(block);
    if (!pid)
      return MismatchedRecordLength(8 * v + 2 * r + s + 7);
    PutValueInput(at, pid->PV);
    PutValueInput(at + v, pid->SetPoint);
    PutValueInput(at + 2 * v, pid->Proportional);
    PutValueInput(at + 3 * v, pid->Integral);
    PutValueInput(at + 4 * v, pid->DeadbandUp);
    // The record is split at the action's state because the state reference after it varies in
    // width; the ramp part is then measured from its own start. Here action is 30 and ramp is 32,
    // the action's source lands at 57 and the record is 58 bytes long.
    const int64_t action = at + 5 * v;
    const int64_t ramp = action + 1 + s;
    PutDigitalInput(ramp + 3 * v + r + 6, action, pid->Action);
    // The 17 bytes are reserved in the data area; the record itself only holds the reference to
    // them, StateRefSize() bytes wide. The same holds for the other PutState calls.
    PutState(action + 1, 17);
    PutValueInput(ramp, pid->RampRate);
    // The enable's source and state enclose the ramp option byte: source at 38, option at 39,
    // state at 40, then the ramp time from 41.
    PutDigitalInput(ramp + v, ramp + v + r + 1, pid->RampEnable);
    image.PutU8(ramp + v + r, pid->RampOption != 0 ? 1 : 0);
    // A time given in minutes is stored times 60, so 1.5 becomes 90.
    image.PutF32(ramp + v + r + 2, pid->RampTime * (pid->RampInMinutes ? 60.0f : 1.0f));
    PutValueInput(ramp + v + r + 6, pid->Derivative);
    PutValueInput(ramp + 2 * v + r + 6, pid->DeadbandDown);
    return 8 * v + 2 * r + s + 7;
  }
  case kBlkPWM: {
    auto *pwm = CommonAs<PWMFncBlkDef>(block);
    if (!pwm)
      return MismatchedRecordLength(2 * v + s + 1);
    // The input fills 0 to 5, the cycle time 6 to 11, the state reference 12 and the output edge
    // 13, giving 14 bytes.
    PutValueInput(at, pwm->Input);
    PutTimeInput(at + v, pwm->CycleTime);
    PutState(at + 2 * v, 9);
    image.PutU8(at + 2 * v + s, static_cast<uint32_t>(pwm->OutputEdge));
    return 2 * v + s + 1;
  }
  case kBlkPUL: {
    // The input's source, the pulse width, slope, shape, the state storage
    // and the input's state.
    auto *pul = CommonAs<PULFncBlkDef>(block);
    if (!pul)
      return MismatchedRecordLength(r + v + s + 3);
    // The input's source opens the record and its state closes it, at 10 of 11 bytes, after the
    // state reference at 9.
    PutDigitalInput(at, at + r + v + 2 + s, pul->Input);
    PutTimeInput(at + r, pul->PulseWidth);
    image.PutU8(at + r + v, static_cast<uint32_t>(pul->Slope));
    image.PutU8(at + r + v + 1, static_cast<uint32_t>(pul->Shape));
    PutState(at + r + v + 2, 5);
    return r + v + s + 3;
  }
  case kBlkCTR: {
    auto *ctr = CommonAs<CTRFncBlkDef>(block);
    if (!ctr)
      return MismatchedRecordLength(2 * r + s + 2);
    // Count and reset are plain block references with an edge each and no state byte, so they
    // cannot hold a constant. With two-byte block and four-byte state references they start at 0
    // and 3, the state reference at 6, and the length is 10.
    PutBlockRef(at, ctr->Count.Text());
    image.PutU8(at + r, static_cast<uint32_t>(ctr->CountEdge));
    PutBlockRef(at + r + 1, ctr->Reset.Text());
    image.PutU8(at + 2 * r + 1, static_cast<uint32_t>(ctr->ResetEdge));
    PutState(at + 2 * r + 2, 2);
    return 2 * r + s + 2;
  }
  case kBlkTST: {
    // Three value inputs, the hysteresis, the action's state, the state
    // storage, the output edge, the off deadband and the action's source.
    auto *tst = CommonAs<TSTFncBlkDef>(block);
    if (!tst)
      return MismatchedRecordLength(5 * v + r + s + 2);
    PutValueInput(at, tst->Input);
    PutValueInput(at + v, tst->SetPoint);
    PutValueInput(at + 2 * v, tst->DeadbandOn);
    PutTimeInput(at + 3 * v, tst->Hysteresis);
    // The action's state is at 24 but its source comes last, at 33, behind the off deadband that
    // starts at 27. The record is 34 bytes long.
    PutDigitalInput(at + 5 * v + s + 2, at + 4 * v, tst->Action);
    PutState(at + 4 * v + 1, 4);
    image.PutU8(at + 4 * v + s + 1, static_cast<uint32_t>(tst->OutputEdge));
    PutValueInput(at + 4 * v + s + 2, tst->DeadbandOff);
    return 5 * v + r + s + 2;
  }
  case kBlkDLY: {
    // The input's source, the on and off delays, the state storage, the
    // input's state and the output edge.
    auto *dly = CommonAs<DLYFncBlkDef>(block);
    if (!dly)
      return MismatchedRecordLength(r + 2 * v + s + 2);
    // The source is at 0, the delays start at 1 and 7, the state reference is at 13, the input's
    // state at 14 and the output edge at 15, giving 16 bytes.
    PutDigitalInput(at, at + r + 2 * v + s, dly->Input);
    PutTimeInput(at + r, dly->OnDelay);
    PutTimeInput(at + r + v, dly->OffDelay);
    PutState(at + r + 2 * v, 4);
    image.PutU8(at + r + 2 * v + s + 1, static_cast<uint32_t>(dly->OutputEdge));
    return r + 2 * v + s + 2;
  }
  default:
    // Nothing has been written at this point; the negative length tells the caller that the type
    // has no common layout.
    return -1;
  }
}
