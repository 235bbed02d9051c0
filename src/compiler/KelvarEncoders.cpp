// The ESP32-family block records: one record per block behind the block
// rows, with the analog, time and digital input descriptors, the state-area
// requests, the input-curve table and the message items of EM blocks.
#include "compiler/KelvarProg.h"

#include "base/TextEscape.h"
#include "blocks/AIFncBlkDef.h"
#include "blocks/ANDFncBlkDef.h"
#include "blocks/AOFncBlkDef.h"
#include "blocks/AVFncBlkDef.h"
#include "blocks/CIFncBlkDef.h"
#include "blocks/CLKFncBlkDef.h"
#include "blocks/CTRFncBlkDef.h"
#include "blocks/DIFncBlkDef.h"
#include "blocks/DLYFncBlkDef.h"
#include "blocks/DOFncBlkDef.h"
#include "blocks/DSPFncBlkDef.h"
#include "blocks/EMFncBlkDef.h"
#include "blocks/FIFncBlkDef.h"
#include "blocks/LCDADMINFncBlkDef.h"
#include "blocks/LCDBRIGHTNESSFncBlkDef.h"
#include "blocks/LVDFncBlkDef.h"
#include "blocks/ORFncBlkDef.h"
#include "blocks/PIDFncBlkDef.h"
#include "blocks/PULFncBlkDef.h"
#include "blocks/PWMFncBlkDef.h"
#include "blocks/RTCFncBlkDef.h"
#include "blocks/RVFncBlkDef.h"
#include "blocks/SCANFncBlkDef.h"
#include "blocks/SCHFncBlkDef.h"
#include "blocks/SELDFncBlkDef.h"
#include "blocks/SELFncBlkDef.h"
#include "blocks/SNPFncBlkDef.h"
#include "blocks/SYSFncBlkDef.h"
#include "blocks/TBLFncBlkDef.h"
#include "blocks/TSTFncBlkDef.h"
#include "blocks/WRVFncBlkDef.h"
#include "blocks/WVFncBlkDef.h"
#include "compiler/BlockEncoding.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace {

template <class T> T *KelvarAs(FncBlkDef &block) { return dynamic_cast<T *>(&block); }

// The characteristic curves of the current-transformer input kinds 12 to 14.
struct KelvarCurvePoint {
  float raw;
  float value;
};
const std::vector<KelvarCurvePoint> &KelvarCurve(int32_t kind) {
  static const std::vector<KelvarCurvePoint> curves[3] = {
      {{13, 0}, {41, 0.45f}, {67, 0.72f}, {171, 1.5f}, {283, 2.26f}, {1471, 10}},
      {{13, 0}, {17, 0.3f}, {22, 0.45f}, {32, 0.71f}, {59, 1.2f}, {112, 1.98f}, {427, 5.87f}, {1299, 16.14f},
       {1622, 20}},
      {{13, 0}, {14, 0.3f}, {15, 0.45f}, {25, 1.21f}, {168, 5.91f}, {1917, 50}},
  };
  return curves[kind - 12];
}

constexpr int32_t kMessageItemSize = 70;
constexpr int32_t kMessageItemText = 64;
constexpr int32_t kMessageNameMax = 31;
constexpr int32_t kMessageTextMax = 63;

bool IsMessageNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// One EM message item: kind 0 text, 1 analog value, 2 digital value.
struct KelvarMessageItem {
  uint8_t kind = 0;
  uint16_t block = 0xFFFF;
  std::string text;
};

} // namespace

bool KELVARProgImpl::IsFahrenheitBlock(FncBlkDef &block) {
  if (!UnitsHaveFahrenheit(block.Format.GetUnits()))
    return false;
  switch (block.GetType()) {
  case kBlkAI:
    if (auto *ai = KelvarAs<AIFncBlkDef>(block))
      return ai->InputKind == 0 || ai->InputKind == 9 || (ai->InputKind == 3 && ai->Channel == -111);
    return false;
  case kBlkWV:
    if (auto *wv = KelvarAs<WVFncBlkDef>(block))
      return wv->Parameter == 0;
    return false;
  case kBlkWFV:
    if (auto *wfv = KelvarAs<WFVFncBlkDef>(block))
      return wfv->Parameter == 0 || wfv->Parameter == 1;
    return false;
  default:
    return false;
  }
}

void KELVARProgImpl::PutAnalog(int64_t at, const BlkInput &input) {
  const bool linked = input.Dyn != 0;
  const bool unset = !linked && IsUnsetInputConstant(input.Value);
  image_.PutF32(at, linked || unset ? 0.0f : static_cast<float>(input.Value));
  image_.PutU8(at + 4, linked || unset ? 1 : 0);
  image_.PutU16(at + 5, linked ? BlockIndexOf(input.Source.Text()) : KelvarLayout::kNoBlock);
}

void KELVARProgImpl::PutTime(int64_t at, const BlkTimeInput &input) {
  const bool linked = input.Dyn != 0;
  const bool unset = !linked && IsUnsetInputConstant(input.Value);
  const TimeUnitCode code = TimeUnitCodeOf(input.Unit);
  image_.PutF32(at, linked || unset ? 0.0f : static_cast<float>(input.Value) * code.factor);
  image_.PutU8(at + 4, linked ? code.linkedCode : unset ? 1 : 0);
  image_.PutU16(at + 5, linked ? BlockIndexOf(input.Source.Text()) : KelvarLayout::kNoBlock);
}

void KELVARProgImpl::PutDigital(int64_t blockAt, int64_t stateAt, const BlkInput &input) {
  const bool linked = input.Dyn != 0;
  image_.PutU16(blockAt, linked ? BlockIndexOf(input.Source.Text()) : KelvarLayout::kNoBlock);
  image_.PutU8(stateAt, linked ? 255 : input.Value != 0 ? 1 : 0);
}

void KELVARProgImpl::PutBlockRef(int64_t at, const char *name) { image_.PutU16(at, BlockIndexOf(name)); }

uint32_t KELVARProgImpl::CurvePosition(int32_t inputKind) {
  int32_t &place = curveAt_[inputKind - 12];
  if (place < 0) {
    place = static_cast<int32_t>(curves_.size());
    const auto &curve = KelvarCurve(inputKind);
    curves_.push_back(static_cast<uint8_t>(curve.size()));
    for (const KelvarCurvePoint &p : curve)
      for (const float v : {p.raw, p.value}) {
        const auto bits = std::bit_cast<uint32_t>(v);
        for (int k = 0; k < 4; ++k)
          curves_.push_back(static_cast<uint8_t>(bits >> (8 * k)));
      }
  }
  return static_cast<uint32_t>(place);
}

int64_t KELVARProgImpl::EncodeFormula(int64_t at, FncBlkDef &block) {
  FxPgDef program;
  CompileBlockFormula(block, program);
  int32_t n = program.InstrCount();
  if (n > 255) {
    image_.MarkOverflow(); // the count is one byte
    n = 255;
  }
  const int32_t scratch = FormulaScratchCount(program);
  image_.PutU8(at, static_cast<uint32_t>(n));
  image_.PutU8(at + 1, static_cast<uint32_t>(std::min(scratch, 255)));
  const int32_t operandsPerStep = programVersion_ == 23 ? 3 : 4;
  const int32_t step = 1 + 5 * operandsPerStep;
  for (int32_t i = 0; i < n; ++i) {
    const FxInstr *instr = program.Instr(i);
    const int64_t row = at + 2 + static_cast<int64_t>(step) * i;
    image_.PutU8(row, static_cast<uint32_t>(instr->opcode));
    const int32_t operands[4] = {instr->d, instr->a, instr->b, instr->c};
    for (int k = 0; k < operandsPerStep; ++k) {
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
        image_.PutU16(o + 1, static_cast<uint32_t>(operand->index) & 0xFFFFu);
        break;
      case FxOperand::kBlock:
        image_.PutU16(o + 1, BlockIndexOf(operand->name));
        break;
      default:
        break;
      }
    }
  }
  scratchSize_ = std::max(scratchSize_, scratch);
  return at + 2 + static_cast<int64_t>(step) * n;
}

int64_t KELVARProgImpl::EncodeTextStates(int64_t at, FncBlkDef &block) {
  auto *txt = KelvarAs<TXTFncBlkDef>(block);
  if (!txt)
    return at + 9;
  PutAnalog(at, txt->Input);
  const auto &entries = txt->Texts.Entries;
  const int32_t c = std::min<int32_t>(static_cast<int32_t>(entries.size()), 30);
  image_.PutU8(at + 7, static_cast<uint32_t>(c));
  image_.PutU8(at + 8, 16);
  int64_t p = at + 9;
  for (int32_t k = 0; k + 1 < c; ++k, p += 4)
    image_.PutF32(p, (entries[static_cast<size_t>(k)].Value + entries[static_cast<size_t>(k) + 1].Value) / 2);
  for (int32_t k = 0; k < c; ++k, p += 16)
    image_.PutText(p, entries[static_cast<size_t>(k)].Text, 16);
  return p;
}

int64_t KELVARProgImpl::EncodeSnapshot(int64_t at, FncBlkDef &block) {
  auto *snp = KelvarAs<SNPFncBlkDef>(block);
  if (!snp)
    return at + 15;
  const int32_t k = snp->Points ? snp->Points->Count() : 0;
  PutBlockRef(at, snp->Trigger.Text());
  image_.PutU8(at + 2, static_cast<uint32_t>(snp->TriggerEdge));
  image_.PutU16(at + 3, static_cast<uint32_t>(snp->Depth) & 0xFFFFu);
  image_.PutU32(at + 5, static_cast<uint32_t>(snapshotTotal_) & 0xFFFFu);
  const int64_t storage = (2 * static_cast<int64_t>(k) + 6) * std::max(snp->Depth, 0);
  if (snapshotTotal_ + storage > KelvarLayout::kImageSize)
    image_.MarkOverflow(); // far beyond the program area
  else
    snapshotTotal_ += static_cast<int32_t>(storage);
  image_.PutU32(at + 9, NextState(1));
  image_.PutU16(at + 13, static_cast<uint32_t>(k) & 0xFFFFu);
  for (int32_t i = 0; i < k; ++i)
    PutBlockRef(at + 15 + 2 * i, snp->Points->Name(i));
  return at + 15 + 2 * static_cast<int64_t>(k);
}

int64_t KELVARProgImpl::EncodeMessage(int64_t at, FncBlkDef &block) {
  auto *em = KelvarAs<EMFncBlkDef>(block);
  if (!em)
    return at + 517;
  hasMessage_ = true;
  PutBlockRef(at, em->Trigger.Text());
  image_.PutU8(at + 2, static_cast<uint32_t>(em->TriggerEdge));
  image_.PutText(at + 3, em->To, EMFncBlkDef::kAddressSize);
  image_.PutText(at + 259, em->Subject, EMFncBlkDef::kSubjectSize);

  // Every byte may grow to a six-character entity.
  std::vector<char> escaped(6 * EMFncBlkDef::kMessageSize + 1);
  std::string message(em->Message, strnlen(em->Message, EMFncBlkDef::kMessageSize));
  HtmlEscape(message.c_str(), escaped.data(), static_cast<int32_t>(escaped.size()));
  const std::string text = escaped.data();

  std::vector<KelvarMessageItem> items;
  size_t i = 0;
  while (i < text.size()) {
    KelvarMessageItem item;
    if (text[i] == '%' && i + 1 < text.size() && IsMessageNameChar(text[i + 1])) {
      size_t end = i + 1;
      while (end < text.size() && IsMessageNameChar(text[end]) && end - i - 1 < kMessageNameMax)
        ++end;
      const std::string name = text.substr(i + 1, end - i - 1);
      i = end;
      const uint16_t index = BlockIndexOf(name.c_str());
      RefHolder<FncBlkDef> target = index != KelvarLayout::kNoBlock && device_ ? device_->GetBlock(index)
                                                                               : RefHolder<FncBlkDef>();
      char format[kMessageItemText + 1] = {};
      if (!target) {
        std::snprintf(format, sizeof format, "?%s?", name.c_str());
      } else if (target->IsDigital()) {
        item.kind = 2;
        item.block = index;
        std::snprintf(format, sizeof format, "%s", "%s");
      } else {
        item.kind = 1;
        item.block = index;
        const char *units = target->Format.GetUnits();
        const int decimals = target->Format.GetDecimals();
        if (units && std::strchr(units, '%'))
          std::snprintf(format, sizeof format, "%%0.%df %%%%", decimals);
        else
          std::snprintf(format, sizeof format, "%%0.%df %s", decimals, units ? units : "");
      }
      item.text = format;
    } else {
      size_t end = i + 1;
      while (end < text.size() && text[end] != '%' && end - i < static_cast<size_t>(kMessageTextMax))
        ++end;
      item.text = text.substr(i, end - i);
      i = end;
    }
    items.push_back(std::move(item));
  }
  const int32_t n = static_cast<int32_t>(std::min<size_t>(items.size(), 0xFFFF));
  image_.PutU16(at + 515, static_cast<uint32_t>(n));
  for (int32_t k = 0; k < n; ++k) {
    const int64_t item = at + 517 + static_cast<int64_t>(kMessageItemSize) * k;
    const KelvarMessageItem &m = items[static_cast<size_t>(k)];
    image_.PutU8(item, m.kind);
    image_.PutU16(item + 4, m.block);
    image_.PutText(item + 6, m.text.c_str(), kMessageItemText);
  }
  return at + 517 + static_cast<int64_t>(kMessageItemSize) * n;
}

int64_t KELVARProgImpl::EncodeBlock(int64_t at, FncBlkDef &block, int32_t index) {
  const int32_t model = ModelType();
  switch (block.GetType()) {
  case kBlkAI: {
    auto *ai = KelvarAs<AIFncBlkDef>(block);
    if (!ai)
      return at + 26;
    const int32_t kind = ai->InputKind;
    uint32_t kindByte = static_cast<uint8_t>(kind);
    if ((kind == 0 || kind == 9) && UnitsHaveFahrenheit(block.Format.GetUnits()))
      kindByte |= 0x80;
    if (kind >= 12 && kind <= 14) {
      kindByte = 11;
      image_.PutU32(at + 22, CurvePosition(kind));
    }
    const uint8_t port = KelvarChannelPort(KelvarChannelKind::kInput, model, ai->Channel);
    image_.PutU8(at, kindByte);
    image_.PutU8(at + 1, port);
    image_.PutF32(at + 2, static_cast<float>(ai->InputLo));
    image_.PutF32(at + 6, static_cast<float>(ai->InputHi));
    uint32_t filter = 2;
    if (!ai->Filter.Dyn) // the byte of the doubled constant (held within range before the cut)
      filter = static_cast<uint32_t>(static_cast<int64_t>(std::clamp(ai->Filter.Value * 2, -1e9, 1e9))) & 0xFFu;
    image_.PutU8(at + 10, filter);
    image_.PutU32(at + 11, filter != 0 ? NextState(19) : 0);
    PutAnalog(at + 15, ai->Filter);
    inputs_.emplace_back(port, static_cast<uint16_t>(index));
    return at + 26;
  }
  case kBlkAO: {
    auto *ao = KelvarAs<AOFncBlkDef>(block);
    if (!ao)
      return at + 12;
    image_.PutU8(at, KelvarChannelPort(KelvarChannelKind::kAO, model, ao->Channel));
    PutBlockRef(at + 1, ao->Source.Text());
    image_.PutF32(at + 3, static_cast<float>(ao->OutputLo));
    image_.PutF32(at + 7, static_cast<float>(ao->OutputHi));
    image_.PutU8(at + 11, static_cast<uint32_t>(ao->OutputKind));
    return at + 12;
  }
  case kBlkDI: {
    auto *di = KelvarAs<DIFncBlkDef>(block);
    if (!di)
      return at + 6;
    const uint8_t port = KelvarChannelPort(KelvarChannelKind::kInput, model, di->Channel);
    image_.PutU8(at, port);
    image_.PutU8(at + 5, static_cast<uint32_t>(di->NormallyOpen));
    inputs_.emplace_back(port, static_cast<uint16_t>(index));
    return at + 6;
  }
  case kBlkDO: {
    auto *dout = KelvarAs<DOFncBlkDef>(block);
    if (!dout)
      return at + 3;
    image_.PutU8(at, KelvarChannelPort(KelvarChannelKind::kDO, model, dout->Channel));
    PutBlockRef(at + 1, dout->Source.Text());
    return at + 3;
  }
  case kBlkAV: {
    auto *av = KelvarAs<AVFncBlkDef>(block);
    image_.PutF32(at, av && av->UseInitial ? av->InitialValue : 0.0f);
    return at + 4;
  }
  case kBlkDV: {
    auto *dv = KelvarAs<DVFncBlkDef>(block);
    image_.PutU8(at, dv && dv->UseInitial ? dv->InitialOn : 0);
    return at + 1;
  }
  case kBlkFX:
  case kBlkFXD:
    return EncodeFormula(at, block);
  case kBlkPID: {
    auto *pid = KelvarAs<PIDFncBlkDef>(block);
    if (!pid)
      return at + 71;
    PutAnalog(at, pid->PV);
    PutAnalog(at + 7, pid->SetPoint);
    PutAnalog(at + 14, pid->Proportional);
    PutAnalog(at + 21, pid->Integral);
    PutAnalog(at + 28, pid->DeadbandUp);
    PutDigital(at + 69, at + 35, pid->Action);
    image_.PutU32(at + 36, NextState(17));
    PutAnalog(at + 40, pid->RampRate);
    PutDigital(at + 47, at + 50, pid->RampEnable);
    image_.PutU8(at + 49, pid->RampOption != 0 ? 1 : 0);
    image_.PutF32(at + 51, pid->RampTime * (pid->RampInMinutes ? 60.0f : 1.0f));
    PutAnalog(at + 55, pid->Derivative);
    PutAnalog(at + 62, pid->DeadbandDown);
    return at + 71;
  }
  case kBlkPWM: {
    auto *pwm = KelvarAs<PWMFncBlkDef>(block);
    if (!pwm)
      return at + 19;
    PutAnalog(at, pwm->Input);
    PutTime(at + 7, pwm->CycleTime);
    image_.PutU32(at + 14, NextState(9));
    image_.PutU8(at + 18, static_cast<uint32_t>(pwm->OutputEdge));
    return at + 19;
  }
  case kBlkLVD: {
    auto *lvd = KelvarAs<LVDFncBlkDef>(block);
    if (!lvd)
      return at + 15;
    PutAnalog(at, lvd->Input);
    PutAnalog(at + 7, lvd->Threshold);
    image_.PutU8(at + 14, static_cast<uint32_t>(lvd->OutputEdge));
    return at + 15;
  }
  case kBlkPUL: {
    auto *pul = KelvarAs<PULFncBlkDef>(block);
    if (!pul)
      return at + 16;
    PutDigital(at, at + 15, pul->Input);
    PutTime(at + 2, pul->PulseWidth);
    image_.PutU8(at + 9, static_cast<uint32_t>(pul->Slope));
    image_.PutU8(at + 10, static_cast<uint32_t>(pul->Shape));
    image_.PutU32(at + 11, NextState(5));
    return at + 16;
  }
  case kBlkCTR: {
    auto *ctr = KelvarAs<CTRFncBlkDef>(block);
    if (!ctr)
      return at + 10;
    PutBlockRef(at, ctr->Count.Text());
    image_.PutU8(at + 2, static_cast<uint32_t>(ctr->CountEdge));
    PutBlockRef(at + 3, ctr->Reset.Text());
    image_.PutU8(at + 5, static_cast<uint32_t>(ctr->ResetEdge));
    image_.PutU32(at + 6, NextState(2));
    return at + 10;
  }
  case kBlkSYS: {
    auto *sys = KelvarAs<SYSFncBlkDef>(block);
    image_.PutU8(at, sys ? static_cast<uint32_t>(sys->SysIndex) : 0);
    return at + 1;
  }
  case kBlkRAV:
  case kBlkRDV: {
    if (auto *rv = KelvarAs<RVFncBlkDef>(block)) {
      const KelvarSourceRef ref = ResolveSource(block, rv->Source, at);
      image_.PutU8(at, ref.kind);
      image_.PutU8(at + 1, ref.area);
      image_.PutU8(at + 2, ref.address);
      image_.PutU16(at + 3, ref.id);
      PutTime(at + 5, rv->TimeOut);
      PutAnalog(at + 12, rv->Default);
    }
    image_.PutU32(at + 19, NextState(9));
    return at + 23;
  }
  case kBlkSEL: {
    auto *sel = KelvarAs<SELFncBlkDef>(block);
    if (!sel)
      return at + 17;
    PutAnalog(at, sel->InputA);
    PutAnalog(at + 7, sel->InputB);
    PutBlockRef(at + 14, sel->Selector.Text());
    image_.PutU8(at + 16, static_cast<uint32_t>(sel->SelectorEdge));
    return at + 17;
  }
  case kBlkSELD: {
    auto *seld = KelvarAs<SELDFncBlkDef>(block);
    if (!seld)
      return at + 10;
    PutDigital(at, at + 7, seld->InputA);
    PutDigital(at + 2, at + 8, seld->InputB);
    PutBlockRef(at + 4, seld->Selector.Text());
    image_.PutU8(at + 6, static_cast<uint32_t>(seld->SelectorEdge));
    image_.PutU8(at + 9, static_cast<uint32_t>(seld->OutputEdge));
    return at + 10;
  }
  case kBlkTST: {
    auto *tst = KelvarAs<TSTFncBlkDef>(block);
    if (!tst)
      return at + 43;
    PutAnalog(at, tst->Input);
    PutAnalog(at + 7, tst->SetPoint);
    PutAnalog(at + 14, tst->DeadbandOn);
    PutTime(at + 21, tst->Hysteresis);
    PutDigital(at + 41, at + 28, tst->Action);
    image_.PutU32(at + 29, NextState(4));
    image_.PutU8(at + 33, static_cast<uint32_t>(tst->OutputEdge));
    PutAnalog(at + 34, tst->DeadbandOff);
    return at + 43;
  }
  case kBlkAND:
  case kBlkOR: {
    auto *gate = KelvarAs<GateFncBlkDef>(block);
    if (!gate)
      return at + 7;
    PutDigital(at, at + 5, gate->InputA);
    PutDigital(at + 2, at + 6, gate->InputB);
    image_.PutU8(at + 4, static_cast<uint32_t>(gate->OutputEdge));
    return at + 7;
  }
  case kBlkDLY: {
    auto *dly = KelvarAs<DLYFncBlkDef>(block);
    if (!dly)
      return at + 22;
    PutDigital(at, at + 20, dly->Input);
    PutTime(at + 2, dly->OnDelay);
    PutTime(at + 9, dly->OffDelay);
    image_.PutU32(at + 16, NextState(4));
    image_.PutU8(at + 21, static_cast<uint32_t>(dly->OutputEdge));
    return at + 22;
  }
  case kBlkTBL: {
    auto *tbl = KelvarAs<TBLFncBlkDef>(block);
    if (!tbl)
      return at + 3;
    const int32_t p = std::min<int32_t>(static_cast<int32_t>(tbl->Points.Points.size()), 128);
    PutBlockRef(at, tbl->Input.Text());
    image_.PutU8(at + 2, static_cast<uint32_t>(p));
    for (int32_t i = 0; i < p; ++i) {
      image_.PutF32(at + 3 + 8 * i, tbl->Points.Points[static_cast<size_t>(i)].Input);
      image_.PutF32(at + 7 + 8 * i, tbl->Points.Points[static_cast<size_t>(i)].Output);
    }
    return at + 3 + 8 * static_cast<int64_t>(p);
  }
  case kBlkDSP: {
    auto *dsp = KelvarAs<DSPFncBlkDef>(block);
    PutBlockRef(at, dsp ? dsp->Source.Text() : nullptr);
    displayBlock_ = static_cast<uint16_t>(index);
    return at + 2;
  }
  case kBlkCLK:
    return at + PackClockSchedules(image_, at, KelvarAs<CLKFncBlkDef>(block));
  case kBlkSNP:
    return EncodeSnapshot(at, block);
  case kBlkWV: {
    hasWeather_ = true;
    auto *wv = KelvarAs<WVFncBlkDef>(block);
    image_.PutU32(at, locations_[0].IndexOf(wv ? wv->Location : ""));
    image_.PutU32(at + 4, wv ? static_cast<uint32_t>(wv->Parameter) : 0);
    return at + 8;
  }
  case kBlkWFV: {
    hasWeather_ = true;
    auto *wfv = KelvarAs<WFVFncBlkDef>(block);
    image_.PutU32(at, locations_[1].IndexOf(wfv ? wfv->Location : ""));
    if (wfv) {
      image_.PutU32(at + 4, static_cast<uint32_t>(wfv->Parameter));
      image_.PutU32(at + 8, static_cast<uint32_t>(wfv->Day));
    }
    return at + 12;
  }
  case kBlkTXT:
    return EncodeTextStates(at, block);
  case kBlkSCAN: {
    auto *scan = KelvarAs<SCANFncBlkDef>(block);
    if (scan) {
      PutAnalog(at, scan->Input);
      PutAnalog(at + 7, scan->ScanRate);
      PutAnalog(at + 14, scan->ScanPause);
    }
    image_.PutU32(at + 23, NextState(10));
    uint16_t count = 0;
    const int64_t end = EncodeScanEntries(at + 27, count);
    image_.PutU16(at + 21, count);
    return end;
  }
  case kBlkRTC: {
    auto *rtc = KelvarAs<RTCFncBlkDef>(block);
    image_.PutU8(at, rtc ? static_cast<uint32_t>(rtc->Field) : 0);
    return at + 1;
  }
  case kBlkSCH: {
    auto *sch = KelvarAs<SCHFncBlkDef>(block);
    for (int d = 0; d < 2 * SCHFncBlkDef::kDays; ++d) {
      uint32_t minutes = 0xFFFF;
      if (sch) {
        const int32_t v = d < SCHFncBlkDef::kDays ? sch->Start[d] : sch->End[d - SCHFncBlkDef::kDays];
        if (v != FncBlkDef::kNoRegister)
          minutes = static_cast<uint32_t>(std::clamp(v, 0, 1440));
      }
      image_.PutU16(at + 2 * d, minutes);
    }
    return at + 28;
  }
  case kBlkCI: {
    auto *ci = KelvarAs<CIFncBlkDef>(block);
    if (!ci)
      return at + 12;
    image_.PutU8(at, ci->Channel < 0 ? 0 : KelvarChannelPort(KelvarChannelKind::kCounter, model, ci->Channel));
    image_.PutF32(at + 1, ci->UnitsPerPulse);
    PutBlockRef(at + 5, ci->Reset.Text());
    image_.PutU8(at + 7, static_cast<uint32_t>(ci->ResetEdge));
    image_.PutU32(at + 8, NextState(3));
    return at + 12;
  }
  case kBlkFI: {
    auto *fi = KelvarAs<FIFncBlkDef>(block);
    if (!fi)
      return at + 5;
    image_.PutU8(at, fi->Channel < 0 ? 0 : KelvarChannelPort(KelvarChannelKind::kCounter, model, fi->Channel));
    image_.PutF32(at + 1, fi->UnitsPerHz);
    return at + 5;
  }
  case kBlkWAV:
  case kBlkWDV: {
    if (auto *wrv = KelvarAs<WRVFncBlkDef>(block)) {
      PutAnalog(at, wrv->Input);
      PutAnalog(at + 7, wrv->ScanOn);
      PutAnalog(at + 14, wrv->Threshold);
      PutTime(at + 21, wrv->Rate);
      EncodeDestination(at, *wrv);
    }
    image_.PutU32(at + 32, static_cast<uint32_t>(block.Format.GetDecimals()));
    image_.PutU32(at + 72, NextState(10));
    return at + 76;
  }
  case kBlkEM:
    return EncodeMessage(at, block);
  case kBlkLCDADMIN: {
    auto *admin = KelvarAs<LCDADMINFncBlkDef>(block);
    if (admin)
      PutAnalog(at, admin->Input);
    return at + 7;
  }
  case kBlkLCDBRIGHTNESS: {
    auto *brightness = KelvarAs<LCDBRIGHTNESSFncBlkDef>(block);
    if (brightness)
      PutAnalog(at, brightness->Brightness);
    brightnessBlock_ = static_cast<uint16_t>(index);
    return at + 7;
  }
  default:
    return at; // PIR, STA and unknown types have no record
  }
}
