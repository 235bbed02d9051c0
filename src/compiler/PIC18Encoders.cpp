// The PIC18 block records: one record per block in the block-record area.
// The records of the family's own layout (channels, remote references,
// write targets, SCAN lists and the formula and text records by version)
// are here; the others come from CompactProgBase and RecordFields.
#include "compiler/PIC18Prog.h"

#include "base/NumberText.h"
#include "blocks/AIFncBlkDef.h"
#include "blocks/CIFncBlkDef.h"
#include "blocks/FIFncBlkDef.h"
#include "blocks/FXFncBlkDef.h"
#include "blocks/LCDADMINFncBlkDef.h"
#include "blocks/LCDBRIGHTNESSFncBlkDef.h"
#include "blocks/RVFncBlkDef.h"
#include "blocks/SCANFncBlkDef.h"
#include "blocks/SCHFncBlkDef.h"
#include "blocks/TBLFncBlkDef.h"
#include "blocks/WRVFncBlkDef.h"
#include "compiler/BlockEncoding.h"
#include "project/DeviceModels.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <tuple>

namespace {

// Each encoder writes one block's record at an absolute image offset and returns its length in
// bytes, which tells Build where the next record starts. EncodeBlock picks the record by block
// type, handles the short ones itself and passes formulas, text tables and SCAN lists to their own
// methods. A downcast that fails gives a record of length 0 or leaves the field unwritten.
// Encoding also raises the scratch maximum and places input curves, and Build uses both after its
// block loop, so a block must be encoded before those totals are read.
template <class T> T *Pic18As(FncBlkDef &block) { return dynamic_cast<T *>(&block); }

// Operands an instruction writes from version 28 on.
int32_t Pic18OperandCount(int32_t opcode) {
  // The result is written as a byte ahead of the operands and also sets the distance to the next
  // instruction. Opcode 12 gives 3, opcode 13 gives 2 and opcode 26 gives 4.
  if (opcode == 0 || (opcode >= 13 && opcode <= 18) || opcode == 22 || opcode == 23)
    return 2;
  if (opcode == 26)
    return 4;
  return 3;
}

} // namespace

// Kinds other than kAO and kDI are looked up as digital outputs. The block's name goes along
// because on some models it decides the port of channel -8.
uint8_t PIC18ProgImpl::IoPort(IoKind kind, int32_t channel, const FncBlkDef &block) const {
  const PIC18ChannelKind k = kind == IoKind::kAO   ? PIC18ChannelKind::kAO
                             : kind == IoKind::kDI ? PIC18ChannelKind::kDI
                                                   : PIC18ChannelKind::kDO;
  return PIC18ChannelPort(k, ModelType(), channel, block.GetName());
}

void PIC18ProgImpl::PutRemoteSource(int64_t at, FncBlkDef &block) {
  PutRemoteReference(at, block);
  image_.PutU8(at + 4, 0);
}

// Fills four bytes. Register sources hold function code, address and register less one. Point
// sources start as {0, address, 0} and keep that when the lookup finds no device, or no such point
// on the internal one.
void PIC18ProgImpl::PutRemoteReference(int64_t at, FncBlkDef &block) {
  auto *rv = Pic18As<RVFncBlkDef>(block);
  if (!rv)
    return;
  const RemoteSource &source = rv->Source;
  const int32_t address = source.DevAddr;
  if (source.Transport != RemoteSource::kQuillonRS485) {
    image_.PutU8(at, static_cast<uint32_t>(source.ReadFunctionCode(block.TypeFlags())));
    image_.PutU8(at + 1, static_cast<uint32_t>(address));
    image_.PutU16(at + 2, static_cast<uint32_t>(source.Register - 1));
    return;
  }
  image_.PutU8(at, 0);
  image_.PutU8(at + 1, static_cast<uint32_t>(address));
  image_.PutU16(at + 2, 0);
  // An address-only program stops here, before another device is looked up or cloned.
  if (addressOnly_ || !device_)
    return;
  const std::string point = SiteText(source.Name.Text());
  DeviceDef *internal = device_->GetInternalDevice();
  if (internal && address == internal->GetAddress()) {
    const int32_t index = internal->FindBlockIndex(point.c_str());
    RefHolder<FncBlkDef> target = index >= 0 ? internal->GetBlock(index) : RefHolder<FncBlkDef>();
    if (!target)
      return;
    // A point on the internal device is named by its BlockId folded to 16 bits, not by a data
    // location, and 6 in byte 0 marks this form.
    image_.PutU8(at, 6);
    image_.PutU8(at + 1, IsKelvarDeviceType(internal->GetModelType()) ? 247u : static_cast<uint32_t>(address));
    image_.PutU16(at + 2, Fold16(target->BlockId) & 0xFFFFu);
    return;
  }
  DeviceDef *other = device_->FindDevice(address);
  if (!other)
    return;
  // The location is taken from a clone for the other device, since the point lies in that device's
  // layout and not in this one. Only bytes 0, 2 and 3 change; the address written above stays in
  // byte 1.
  const RemoteDataLocation r = RemoteDataLocationOf(CloneOf(other), other->FindBlockIndex(point.c_str()));
  image_.PutU8(at, r.page);
  image_.PutU8(at + 2, r.byte);
  image_.PutU8(at + 3, r.mask);
}

// Fills four bytes in one of three forms, by transport: a point of another device, a local block
// or a register. A point is named here by its block index, so unlike a remote read this needs no
// clone of the other device.
void PIC18ProgImpl::PutWriteTarget(int64_t at, FncBlkDef &block) {
  auto *wrv = Pic18As<WRVFncBlkDef>(block);
  if (!wrv)
    return;
  const RemoteSource &source = wrv->Source;
  if (source.Transport == RemoteSource::kQuillonRS485) {
    // Stays in the record when nothing can be looked up or the point is not found.
    uint32_t target = kNoBlock;
    if (!addressOnly_ && device_) {
      DeviceDef *other =
          source.DevAddr == 0 ? device_->GetInternalDevice() : device_->FindDevice(source.DevAddr);
      const std::string point = SiteText(source.Name.Text());
      const int32_t index = other ? other->FindBlockIndex(point.c_str()) : -1;
      if (index >= 0 && index < kNoBlock)
        target = static_cast<uint32_t>(index);
    }
    image_.PutU8(at, 0);
    image_.PutU8(at + 1, static_cast<uint32_t>(source.DevAddr));
    image_.PutU16(at + 2, target);
    return;
  }
  if (source.Transport == RemoteSource::kLocalBlock) {
    image_.PutU8(at + 1, device_ ? static_cast<uint32_t>(device_->GetAddress()) : 0u);
    // Up to version 28 a local target is marked by 255 alone and bytes 2 and 3 are not written.
    // Later versions use 3 and add the block index.
    if (programVersion_ <= 28) {
      image_.PutU8(at, 255);
      return;
    }
    image_.PutU8(at, 3);
    image_.PutU16(at + 2, BlockIndexOf(SiteText(source.Name.Text()).c_str()));
    return;
  }
  image_.PutU8(at, block.GetType() == kBlkWDV ? 2 : 1);
  image_.PutU8(at + 1, static_cast<uint32_t>(source.DevAddr));
  image_.PutU16(at + 2, static_cast<uint32_t>(source.Register - 1));
}

// The record holds an instruction count, a scratch count, two state bytes from version 19 on, and
// then the instructions: an opcode, an operand count from version 28 on, and five bytes per
// operand. One instruction of opcode 13 takes 4 + 2 + 2 * 5 = 16 bytes in version 28, but 4 + 1 +
// 3 * 5 = 20 in version 24.
int32_t PIC18ProgImpl::EncodeFormula(int64_t at, FncBlkDef &block) {
  FxPgDef program;
  // A formula with an error is encoded as far as the compiler got.
  CompileBlockFormula(block, program, FailedFormula::kAsFarAsCompiled);
  int32_t n = program.InstrCount();
  // The loop below stops at the same limit, so the stored count and the instructions written still
  // agree.
  if (n > 255) {
    image_.MarkOverflow(); // the count is one byte
    n = 255;
  }
  const int32_t version = programVersion_;
  int32_t scratch = 0;
  // The scratch registers counted are those of the operands written.
  auto putOperand = [&](int64_t o, int32_t index) {
    const FxOperand *operand = program.Operand(index);
    PutFormulaOperand(o, operand);
    // The highest index plus one is the number of registers needed: index 4 alone asks for 5.
    if (operand && operand->kind == FxOperand::kScratch)
      scratch = std::max(scratch, operand->index + 1);
  };
  int64_t p = at + 2;
  if (version >= 19) {
    PutState(at + 2, 2);
    p = at + 4;
  }
  for (int32_t i = 0; i < n; ++i) {
    const FxInstr *instr = program.Instr(i);
    const int32_t operands[4] = {instr->d, instr->a, instr->b, instr->c};
    int32_t count = 3; // up to 24 the fourth operand is not written
    image_.PutU8(p, static_cast<uint32_t>(instr->opcode));
    int64_t o = p + 1;
    if (version >= 28) {
      count = Pic18OperandCount(instr->opcode);
      image_.PutU8(p + 1, static_cast<uint32_t>(count));
      o = p + 2;
    } else if (version >= 25) {
      // Versions 25 to 27 write all four operands whatever the opcode, and no count byte.
      count = 4;
    }
    for (int32_t k = 0; k < count; ++k)
      putOperand(o + 5 * k, operands[k]);
    p = o + 5 * count;
  }
  // Both counts go in last because the scratch count is known only after the operands have been
  // written.
  image_.PutU8(at, static_cast<uint32_t>(n));
  image_.PutU8(at + 1, static_cast<uint32_t>(std::min(scratch, 255)));
  // Formulas share one scratch area sized for the largest need: blocks needing 3, 7 and 5 words
  // leave 7, for which Build reserves 28 bytes.
  scratchWords_ = std::max(scratchWords_, scratch);
  return static_cast<int32_t>(p - at);
}

// Writes the input, the entry count, the label width from version 27 on, the thresholds and then
// the labels. Three entries of width 8 in version 27 take 8 + 2 * 4 + 3 * 8 = 40 bytes.
int32_t PIC18ProgImpl::EncodeTextTable(int64_t at, FncBlkDef &block) {
  auto *txt = Pic18As<TXTFncBlkDef>(block);
  if (!txt)
    return 0;
  PutValueInput(at, txt->Input);
  const auto &entries = txt->Texts.Entries;
  const int32_t n = std::min<int32_t>(static_cast<int32_t>(entries.size()), 30);
  // There is one threshold between each pair of neighbours; the lower limit keeps an empty table
  // from giving -1.
  const int32_t t = std::max(n - 1, 0);
  image_.PutU8(at + 6, static_cast<uint32_t>(n));
  const int32_t model = ModelType();
  int32_t width = 8;
  int64_t p = at + 7;
  if (programVersion_ >= 27) {
    width = model == 22 || model == 24 || model == 25 ? 10 : model == 30 ? 21 : 8;
    image_.PutU8(at + 7, static_cast<uint32_t>(width));
    p = at + 8;
  }
  // A threshold lies halfway between two neighbours: values 0, 10 and 30 give 5 and 20. The
  // entries are taken in their stored order, without sorting.
  for (int32_t k = 0; k < t; ++k, p += 4)
    image_.PutF32(p, (entries[static_cast<size_t>(k)].Value + entries[static_cast<size_t>(k) + 1].Value) / 2);
  const auto text = [&](int32_t k) { return entries[static_cast<size_t>(k)].Text; };
  // Labels of width characters, padded with spaces.
  for (int32_t k = 0; k < n; ++k, p += width) {
    const char *s = text(k);
    // A text that fills its field may have no terminator, so the length is bounded by the field
    // size.
    const size_t len = strnlen(s, TxtTableEntry::kTextSize);
    for (int32_t i = 0; i < width; ++i)
      image_.PutU8(p + i, static_cast<size_t>(i) < len ? static_cast<uint8_t>(s[i]) : ' ');
  }
  // These versions keep characters 9 and 10 in a second run behind all the labels, so the label
  // text still takes 10 bytes per entry.
  if (programVersion_ <= 26) {
    // The two characters after the first eight.
    for (int32_t k = 0; k < n; ++k, p += 2) {
      const char *s = text(k);
      const size_t len = strnlen(s, TxtTableEntry::kTextSize);
      for (size_t i = 0; i < 2; ++i)
        image_.PutU8(p + static_cast<int64_t>(i), 8 + i < len ? static_cast<uint8_t>(s[8 + i]) : ' ');
    }
  }
  return static_cast<int32_t>(p - at);
}

// Lists what is to be polled: an entry per distinct address and data page, then one per distinct
// address, function and register. The sets drop duplicates and sort, so the order in which points
// are found does not change the record.
int32_t PIC18ProgImpl::EncodeScan(int64_t at, FncBlkDef &block) {
  auto *scan = Pic18As<SCANFncBlkDef>(block);
  if (!scan)
    return 0;
  PutValueInput(at, scan->Input);
  PutValueInput(at + 6, scan->ScanRate);
  PutValueInput(at + 12, scan->ScanPause);
  PutState(at + 19, 7);
  std::set<std::pair<int32_t, int32_t>> byName;
  std::set<std::tuple<int32_t, int32_t, uint32_t>> byRegister;
  ForEachPolledPoint([&](int32_t address, DeviceDef &other, const std::string &point) {
    const RemoteDataLocation r = RemoteDataLocationOf(CloneOf(&other), other.FindBlockIndex(point.c_str()));
    // Only the page is kept, so two points of device 5 on page 2 share the entry {5, 2, 0}.
    byName.emplace(address & 0xFF, r.page);
  });
  if (!addressOnly_ && device_) {
    for (const DeviceRegisterRef &ref : registerRefs_)
      if (ref.DeviceAddress != 0 && ref.Parameter != 0)
        byRegister.emplace(ref.DeviceAddress & 0xFF, ref.Parameter & 0xFF,
                           static_cast<uint32_t>(ref.Register - 1) & 0xFFFF);
  }
  int32_t n = 0;
  auto put = [&](int32_t a, int32_t b, uint32_t c) {
    if (n >= 255) {
      image_.MarkOverflow(); // the count is one byte
      return;
    }
    const int64_t entry = at + 21 + 4 * static_cast<int64_t>(n);
    image_.PutU8(entry, static_cast<uint32_t>(a));
    image_.PutU8(entry + 1, static_cast<uint32_t>(b));
    image_.PutU16(entry + 2, c);
    ++n;
  };
  // Pages go in before registers, so a list that reaches 255 entries loses registers first.
  for (const auto &[address, page] : byName)
    put(address, page, 0);
  for (const auto &[address, function, reg] : byRegister)
    put(address, function, reg);
  image_.PutU8(at + 18, static_cast<uint32_t>(n));
  return 21 + 4 * n;
}

int32_t PIC18ProgImpl::EncodeBlock(int64_t at, FncBlkDef &block, int32_t index) {
  const int32_t model = ModelType();
  switch (block.GetType()) {
  case kBlkAI: {
    auto *ai = Pic18As<AIFncBlkDef>(block);
    if (!ai)
      return 0;
    uint32_t kind = static_cast<uint8_t>(ai->InputKind);
    // Only kinds 0 and 9 carry the Fahrenheit bit; kind 9 becomes 0x89.
    if ((ai->InputKind == 0 || ai->InputKind == 9) && UnitsHaveFahrenheit(block.Format.GetUnits()))
      kind |= 0x80;
    // Kinds 12 to 14 select curves 0 to 2 and are stored as 11, with the curve's position in the
    // record's last two bytes. Higher kinds are stored as 11 too, but with no position.
    if (ai->InputKind > 11) {
      kind = 11;
      if (ai->InputKind <= 14)
        image_.PutU16(at + 19, static_cast<uint32_t>(CurvePosition(ai->InputKind - 12)));
    }
    const uint8_t port = PIC18ChannelPort(PIC18ChannelKind::kAI, model, ai->Channel, block.GetName());
    image_.PutU8(at, kind);
    image_.PutU8(at + 1, port);
    image_.PutF32(at + 2, static_cast<float>(ai->InputLo));
    image_.PutF32(at + 6, static_cast<float>(ai->InputHi));
    // A fixed filter is stored as its low seven bits doubled, so 5 gives 10. Without a filter no
    // state is requested below, yet the record stays 21 bytes long.
    const uint32_t filter =
        ai->Filter.Dyn ? 2u : ((static_cast<uint32_t>(TruncatedInt64(ai->Filter.Value)) & 0x7F) * 2) & 0xFF;
    image_.PutU8(at + 10, filter);
    if (filter != 0)
      PutState(at + 11, 19);
    PutValueInput(at + 13, ai->Filter);
    AddInput(port, index);
    return 21;
  }
  case kBlkFX:
  case kBlkFXD:
    return EncodeFormula(at, block);
  case kBlkTXT:
    return EncodeTextTable(at, block);
  case kBlkSCAN:
    return EncodeScan(at, block);
  case kBlkSCH: {
    auto *sch = Pic18As<SCHFncBlkDef>(block);
    if (!sch)
      return 0;
    // kNoRegister is kept apart from real times as 0xFFFF; other values are held within one day,
    // so 1500 becomes 1440.
    auto time = [](int32_t minutes) {
      return minutes == FncBlkDef::kNoRegister ? 0xFFFFu : static_cast<uint32_t>(std::clamp(minutes, 0, 1440));
    };
    for (int d = 0; d < SCHFncBlkDef::kDays; ++d) {
      image_.PutU16(at + 2 * d, time(sch->Start[d]));
      image_.PutU16(at + 14 + 2 * d, time(sch->End[d]));
    }
    return 28;
  }
  case kBlkCI: {
    auto *ci = Pic18As<CIFncBlkDef>(block);
    if (!ci)
      return 0;
    image_.PutU8(at, PIC18ChannelPort(PIC18ChannelKind::kCI, model, ci->Channel, block.GetName()));
    image_.PutF32(at + 1, ci->UnitsPerPulse);
    image_.PutU8(at + 5, BlockIndexOf(ci->Reset.Text()));
    image_.PutU8(at + 6, static_cast<uint32_t>(ci->ResetEdge));
    PutState(at + 7, 3);
    return 9;
  }
  case kBlkFI: {
    auto *fi = Pic18As<FIFncBlkDef>(block);
    if (!fi)
      return 0;
    image_.PutU8(at, PIC18ChannelPort(PIC18ChannelKind::kFI, model, fi->Channel, block.GetName()));
    image_.PutF32(at + 1, fi->UnitsPerHz);
    return 5;
  }
  case kBlkWAV:
  case kBlkWDV: {
    auto *wrv = Pic18As<WRVFncBlkDef>(block);
    if (!wrv)
      return 0;
    PutValueInput(at, wrv->Input);
    PutValueInput(at + 6, wrv->ScanOn);
    PutValueInput(at + 12, wrv->Threshold);
    PutTimeInput(at + 18, wrv->Rate);
    PutWriteTarget(at + 24, block);
    PutState(at + 28, 8);
    return 30;
  }
  case kBlkLCDADMIN: {
    auto *admin = Pic18As<LCDADMINFncBlkDef>(block);
    if (!admin)
      return 0;
    PutValueInput(at, admin->Input);
    return 6;
  }
  case kBlkLCDBRIGHTNESS: {
    auto *brightness = Pic18As<LCDBRIGHTNESSFncBlkDef>(block);
    if (!brightness)
      return 0;
    PutValueInput(at, brightness->Brightness);
    return 6;
  }
  default: {
    // A negative length must not reach Build, where it would move the offset back over the record
    // before.
    const int32_t n = EncodeSharedRecord(at, block, index);
    return n < 0 ? 0 : n; // WFV, EM, STA and unknown types have no record
  }
  }
}
