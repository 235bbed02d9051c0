// The Revod block encoders: one record per block in the block-record area,
// with the shared encodings of value, time and digital inputs, remote
// addresses and remote points.
#include "compiler/RevodProg.h"

#include "base/TextHelpers.h"
#include "blocks/AIFncBlkDef.h"
#include "blocks/ANDFncBlkDef.h"
#include "blocks/AOFncBlkDef.h"
#include "blocks/AVFncBlkDef.h"
#include "blocks/CLKFncBlkDef.h"
#include "blocks/CTRFncBlkDef.h"
#include "blocks/DIFncBlkDef.h"
#include "blocks/DLYFncBlkDef.h"
#include "blocks/DOFncBlkDef.h"
#include "blocks/DSPFncBlkDef.h"
#include "blocks/FXFncBlkDef.h"
#include "blocks/LVDFncBlkDef.h"
#include "blocks/ORFncBlkDef.h"
#include "blocks/PIDFncBlkDef.h"
#include "blocks/PIRFncBlkDef.h"
#include "blocks/PULFncBlkDef.h"
#include "blocks/PWMFncBlkDef.h"
#include "blocks/RTCFncBlkDef.h"
#include "blocks/RVFncBlkDef.h"
#include "blocks/SCANFncBlkDef.h"
#include "blocks/SELDFncBlkDef.h"
#include "blocks/SELFncBlkDef.h"
#include "blocks/SNPFncBlkDef.h"
#include "blocks/SYSFncBlkDef.h"
#include "blocks/TBLFncBlkDef.h"
#include "blocks/TSTFncBlkDef.h"
#include "compiler/BlockEncoding.h"
#include "project/SiteEnvironmentVars.h"

#include <algorithm>
#include <string>

namespace {

// The site variables substituted into a remote reference's text.
std::string SiteText(const char *text) {
  const char *result = theSiteEnvironmentVars->Substitute(text);
  return result ? result : "";
}

template <class T> T *As(FncBlkDef &block) { return dynamic_cast<T *>(&block); }

void RemoteAddressOf(qnHwProg *device, int32_t blockIndex, uint8_t r[3]) {
  const RemoteDataLocation location = RemoteDataLocationOf(device, blockIndex);
  r[0] = location.page;
  r[1] = location.byte;
  r[2] = location.mask;
}

} // namespace

int32_t RevodProgImpl::EncodeRemotePoint(int64_t at, FncBlkDef &block) {
  auto *rv = As<RVFncBlkDef>(block);
  if (!rv)
    return 5;
  const RemoteSource &source = rv->Source;
  const int32_t address = source.DevAddr;
  if (source.Transport != RemoteSource::kQuillonRS485) {
    const int32_t function = source.ReadFunctionCode(block.TypeFlags());
    if (programVersion_ >= 14) {
      image_.PutU8(at, static_cast<uint32_t>(function));
      image_.PutU8(at + 1, static_cast<uint32_t>(address));
      image_.PutU16(at + 2, static_cast<uint32_t>(source.Register - 1));
    } else {
      image_.PutU8(at, static_cast<uint32_t>(address));
      image_.PutU16(at + 1, static_cast<uint32_t>(source.Register));
      image_.PutU8(at + 4, static_cast<uint32_t>(function));
    }
    return 5;
  }
  const std::string point = SiteText(source.Name.Text());
  DeviceDef *internal = device_ ? device_->GetInternalDevice() : nullptr;
  if (programVersion_ >= 14) {
    image_.PutU8(at + 1, static_cast<uint32_t>(address));
    if (addressOnly_ || !device_)
      return 5;
    if (address == 0) {
      if (internal) {
        image_.PutU8(at, 6);
        const int32_t index = internal->FindBlockIndex(point.c_str());
        image_.PutU16(at + 2, index < 0 || index > RevodLayout::kNoBlock ? RevodLayout::kNoBlock
                                                                          : static_cast<uint32_t>(index));
      }
      return 5;
    }
    DeviceDef *other = device_->FindDevice(address);
    if (!other)
      return 5;
    uint8_t r[3];
    RemoteAddressOf(CloneOf(other), other->FindBlockIndex(point.c_str()), r);
    image_.PutU8(at, r[0]);
    image_.PutU8(at + 1, static_cast<uint32_t>(address));
    image_.PutU8(at + 2, r[1]);
    image_.PutU8(at + 3, r[2]);
    return 5;
  }
  image_.PutU8(at, static_cast<uint32_t>(address));
  image_.PutU8(at + 4, RevodLayout::kNoBlock);
  if (addressOnly_ || !device_)
    return 5;
  if (internal && address == internal->GetAddress()) {
    image_.PutU8(at, 0);
    const int32_t index = internal->FindBlockIndex(point.c_str());
    image_.PutU8(at + 4, index < 0 || index > RevodLayout::kNoBlock ? RevodLayout::kNoBlock
                                                                    : static_cast<uint32_t>(index));
    return 5;
  }
  DeviceDef *other = device_->FindDevice(address);
  if (qnHwProg *clone = CloneOf(other)) {
    uint16_t index = RevodLayout::kNoBlock, base = 0;
    bool digital = false;
    clone->BlockInfo(index, base, digital, other->FindBlockIndex(point.c_str()));
    image_.PutU8(at + 3, base & 0xFFu);
    image_.PutU8(at + 4, index & 0xFFu);
  }
  return 5;
}

int32_t RevodProgImpl::EncodeFormula(int64_t at, FncBlkDef &block) {
  FxPgDef program;
  CompileBlockFormula(block, program);
  int32_t n = program.InstrCount();
  if (n > 255) {
    image_.MarkOverflow();
    n = 255;
  }
  const int32_t scratch = FormulaScratchCount(program);
  image_.PutU8(at, static_cast<uint32_t>(n));
  image_.PutU8(at + 1, static_cast<uint32_t>(std::min(scratch, 255)));
  for (int32_t i = 0; i < n; ++i) {
    const FxInstr *instr = program.Instr(i);
    const int64_t row = at + 2 + 16 * static_cast<int64_t>(i);
    image_.PutU8(row, static_cast<uint32_t>(instr->opcode));
    const int32_t operands[3] = {instr->d, instr->a, instr->b};
    for (int k = 0; k < 3; ++k) {
      const int64_t o = row + 1 + 5 * k;
      const FxOperand *operand = program.Operand(operands[k]);
      if (!operand)
        continue;
      image_.PutU8(o, static_cast<uint32_t>(operand->kind));
      switch (operand->kind) {
      case FxOperand::kConstant:
        image_.PutF32(o + 1, operand->constant);
        break;
      case FxOperand::kScratch:
        image_.PutU8(o + 1, static_cast<uint32_t>(operand->index));
        break;
      case FxOperand::kBlock:
        image_.PutU8(o + 1, BlockIndexOf(operand->name));
        break;
      default:
        break;
      }
    }
  }
  scratchWords_ = std::max(scratchWords_, scratch);
  return 2 + 16 * n;
}

int32_t RevodProgImpl::EncodeScan(int64_t at, FncBlkDef &block) {
  auto *scan = As<SCANFncBlkDef>(block);
  if (!scan)
    return 0;
  if (programVersion_ <= 10) {
    image_.PutU8(at, scan->Input.Dyn ? BlockIndexOf(scan->Input.Source.Text()) : RevodLayout::kNoBlock);
    image_.PutU8(at + 1, 0);
    image_.PutU8(at + 2, static_cast<uint32_t>(NextData(7)));
    return 3;
  }
  PutValueInput(at, scan->Input);
  PutValueInput(at + 6, scan->ScanRate);
  PutValueInput(at + 12, scan->ScanPause);
  image_.PutU8(at + 19, static_cast<uint32_t>(NextData(7)));
  int32_t n = 0;
  auto put = [&](uint8_t a, uint8_t b, uint32_t c) {
    if (n >= 255) {
      image_.MarkOverflow(); // the count is one byte
      return;
    }
    const int64_t entry = at + 20 + 4 * static_cast<int64_t>(n);
    image_.PutU8(entry, a);
    image_.PutU8(entry + 1, b);
    image_.PutU16(entry + 2, c);
    ++n;
  };
  for (const DeviceNameRef &ref : nameRefs_) {
    const std::string comm = SiteText(ref.Comm.c_str());
    const std::string point = SiteText(ref.Point.c_str());
    if (ref.DeviceAddress == 0 || IsBlankText(comm.c_str()) || IsBlankText(point.c_str()))
      continue;
    DeviceDef *other = device_->FindDevice(ref.DeviceAddress);
    if (!other)
      continue;
    uint8_t r[3] = {0, 0, 0};
    if (programVersion_ >= 14)
      RemoteAddressOf(CloneOf(other), other->FindBlockIndex(point.c_str()), r);
    put(static_cast<uint8_t>(ref.DeviceAddress), r[0], 0);
  }
  for (const DeviceRegisterRef &ref : registerRefs_) {
    if (ref.DeviceAddress == 0 || ref.Parameter == 0)
      continue;
    put(static_cast<uint8_t>(ref.DeviceAddress), static_cast<uint8_t>(ref.Parameter),
        static_cast<uint32_t>(ref.Register - 1));
  }
  image_.PutU8(at + 18, static_cast<uint32_t>(n));
  return 20 + 4 * n;
}

int32_t RevodProgImpl::EncodeSnapshot(int64_t at, FncBlkDef &block) {
  auto *snp = As<SNPFncBlkDef>(block);
  if (!snp)
    return 8;
  int32_t n = snp->Points ? snp->Points->Count() : 0;
  if (n > 255) {
    image_.MarkOverflow(); // the count is one byte
    n = 255;
  }
  image_.PutU8(at, BlockIndexOf(snp->Trigger.Text()));
  image_.PutU8(at + 1, static_cast<uint32_t>(snp->TriggerEdge));
  image_.PutU16(at + 2, static_cast<uint32_t>(snp->Depth));
  const int64_t samples = (2 * static_cast<int64_t>(n) + 6) * snp->Depth;
  image_.PutU16(at + 4, static_cast<uint32_t>(NextSecondData(samples)));
  image_.PutU8(at + 6, static_cast<uint32_t>(NextData(1)));
  image_.PutU8(at + 7, static_cast<uint32_t>(n));
  for (int32_t i = 0; i < n; ++i)
    image_.PutU8(at + 8 + i, BlockIndexOf(snp->Points->Name(i)));
  return 8 + n;
}

int32_t RevodProgImpl::EncodeTextTable(int64_t at, FncBlkDef &block) {
  auto *txt = As<TXTFncBlkDef>(block);
  if (!txt)
    return 7;
  PutValueInput(at, txt->Input);
  const auto &entries = txt->Texts.Entries;
  const int32_t n = std::min<int32_t>(static_cast<int32_t>(entries.size()), 128);
  image_.PutU8(at + 6, static_cast<uint32_t>(n));
  if (n == 0)
    return 7;
  int64_t p = at + 7;
  for (int32_t k = 0; k + 1 < n; ++k, p += 4)
    image_.PutF32(p, (entries[static_cast<size_t>(k)].Value + entries[static_cast<size_t>(k) + 1].Value) / 2);
  for (int32_t k = 0; k < n; ++k, p += 8)
    PutLabel(p, entries[static_cast<size_t>(k)].Text, TxtTableEntry::kTextSize);
  return 7 + 12 * n - 4;
}

int32_t RevodProgImpl::EncodeBlock(int64_t at, FncBlkDef &block, int32_t index) {
  const int32_t model = ModelType();
  const auto data = [&](int32_t bytes) { return static_cast<uint32_t>(NextData(bytes)); };
  switch (block.GetType()) {
  case kBlkAI: {
    auto *ai = As<AIFncBlkDef>(block);
    if (!ai)
      return 12;
    uint32_t kind = static_cast<uint8_t>(ai->InputKind);
    const char *units = block.Format.GetUnits();
    if ((ai->InputKind == 0 || ai->InputKind == 9) && UnitsHaveFahrenheit(units))
      kind |= 0x80;
    const uint8_t port = RevodChannelPort(RevodChannelKind::kAI, model, ai->Channel);
    image_.PutU8(at, kind);
    image_.PutU8(at + 1, port);
    image_.PutF32(at + 2, static_cast<float>(ai->InputLo));
    image_.PutF32(at + 6, static_cast<float>(ai->InputHi));
    const uint32_t filter = static_cast<uint32_t>(TruncatedInt64(ai->Filter.Value)) & 0x3F;
    image_.PutU8(at + 10, filter);
    if (filter != 0)
      image_.PutU8(at + 11, data(10));
    AddInput(port, index);
    return 12;
  }
  case kBlkAO: {
    auto *ao = As<AOFncBlkDef>(block);
    if (!ao)
      return 11;
    image_.PutU8(at, RevodChannelPort(RevodChannelKind::kAO, model, ao->Channel));
    image_.PutU8(at + 1, BlockIndexOf(ao->Source.Text()));
    image_.PutF32(at + 2, static_cast<float>(ao->OutputLo));
    image_.PutF32(at + 6, static_cast<float>(ao->OutputHi));
    image_.PutU8(at + 10, static_cast<uint32_t>(ao->OutputKind));
    return 11;
  }
  case kBlkDI: {
    auto *di = As<DIFncBlkDef>(block);
    if (!di)
      return 3;
    const uint8_t port = RevodChannelPort(RevodChannelKind::kDI, model, di->Channel);
    image_.PutU8(at, port);
    image_.PutU8(at + 1, data(8));
    image_.PutU8(at + 2, static_cast<uint32_t>(di->NormallyOpen));
    AddInput(port, index);
    return 3;
  }
  case kBlkDO: {
    auto *dout = As<DOFncBlkDef>(block);
    if (!dout)
      return 2;
    image_.PutU8(at, RevodChannelPort(RevodChannelKind::kDO, model, dout->Channel));
    image_.PutU8(at + 1, BlockIndexOf(dout->Source.Text()));
    return 2;
  }
  case kBlkFX:
  case kBlkFXD:
    return EncodeFormula(at, block);
  case kBlkPID: {
    auto *pid = As<PIDFncBlkDef>(block);
    if (!pid)
      return 58;
    PutValueInput(at, pid->PV);
    PutValueInput(at + 6, pid->SetPoint);
    PutValueInput(at + 12, pid->Proportional);
    PutValueInput(at + 18, pid->Integral);
    PutValueInput(at + 24, pid->DeadbandUp);
    PutDigitalInput(at + 57, at + 30, pid->Action);
    image_.PutU8(at + 31, data(17));
    PutValueInput(at + 32, pid->RampRate);
    PutDigitalInput(at + 38, at + 40, pid->RampEnable);
    image_.PutU8(at + 39, pid->RampOption != 0 ? 1 : 0);
    image_.PutF32(at + 41, pid->RampTime * (pid->RampInMinutes ? 60.0f : 1.0f));
    PutValueInput(at + 45, pid->Derivative);
    PutValueInput(at + 51, pid->DeadbandDown);
    return 58;
  }
  case kBlkPWM: {
    auto *pwm = As<PWMFncBlkDef>(block);
    if (!pwm)
      return 14;
    PutValueInput(at, pwm->Input);
    PutTimeInput(at + 6, pwm->CycleTime);
    image_.PutU8(at + 12, data(9));
    image_.PutU8(at + 13, static_cast<uint32_t>(pwm->OutputEdge));
    return 14;
  }
  case kBlkPUL: {
    auto *pul = As<PULFncBlkDef>(block);
    if (!pul)
      return 11;
    PutDigitalInput(at, at + 10, pul->Input);
    PutTimeInput(at + 1, pul->PulseWidth);
    image_.PutU8(at + 7, static_cast<uint32_t>(pul->Slope));
    image_.PutU8(at + 8, static_cast<uint32_t>(pul->Shape));
    image_.PutU8(at + 9, data(5));
    return 11;
  }
  case kBlkCTR: {
    auto *ctr = As<CTRFncBlkDef>(block);
    if (!ctr)
      return 5;
    image_.PutU8(at, BlockIndexOf(ctr->Count.Text()));
    image_.PutU8(at + 1, static_cast<uint32_t>(ctr->CountEdge));
    image_.PutU8(at + 2, BlockIndexOf(ctr->Reset.Text()));
    image_.PutU8(at + 3, static_cast<uint32_t>(ctr->ResetEdge));
    image_.PutU8(at + 4, data(2));
    return 5;
  }
  case kBlkWV:
    // The counter's layout; a weather value has no source blocks.
    image_.PutU8(at, RevodLayout::kNoBlock);
    image_.PutU8(at + 1, 0);
    image_.PutU8(at + 2, RevodLayout::kNoBlock);
    image_.PutU8(at + 3, 0);
    image_.PutU8(at + 4, data(2));
    return 5;
  case kBlkRAV:
  case kBlkRDV: {
    EncodeRemotePoint(at, block);
    if (auto *rv = As<RVFncBlkDef>(block)) {
      PutTimeInput(at + 5, rv->TimeOut);
      PutValueInput(at + 11, rv->Default);
    }
    image_.PutU8(at + 17, data(7));
    return 18;
  }
  case kBlkTST: {
    auto *tst = As<TSTFncBlkDef>(block);
    if (!tst)
      return 34;
    PutValueInput(at, tst->Input);
    PutValueInput(at + 6, tst->SetPoint);
    PutValueInput(at + 12, tst->DeadbandOn);
    PutTimeInput(at + 18, tst->Hysteresis);
    PutDigitalInput(at + 33, at + 24, tst->Action);
    image_.PutU8(at + 25, data(4));
    image_.PutU8(at + 26, static_cast<uint32_t>(tst->OutputEdge));
    PutValueInput(at + 27, tst->DeadbandOff);
    return 34;
  }
  case kBlkDLY: {
    auto *dly = As<DLYFncBlkDef>(block);
    if (!dly)
      return 16;
    PutDigitalInput(at, at + 14, dly->Input);
    PutTimeInput(at + 1, dly->OnDelay);
    PutTimeInput(at + 7, dly->OffDelay);
    image_.PutU8(at + 13, data(4));
    image_.PutU8(at + 15, static_cast<uint32_t>(dly->OutputEdge));
    return 16;
  }
  case kBlkSNP:
    return EncodeSnapshot(at, block);
  case kBlkTXT:
    return EncodeTextTable(at, block);
  case kBlkSCAN:
    return EncodeScan(at, block);
  case kBlkSCH:
    image_.Fill(at, 0, 58);
    return 58;
  default: {
    const int32_t n = EncodeSharedRecord(at, block);
    return n < 0 ? 0 : n; // no record
  }
  }
}
