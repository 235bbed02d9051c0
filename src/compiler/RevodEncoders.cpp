// The Revod block encoders: one record per block in the block-record area.
// The records of the family's own layout (channels, formulas, remote points,
// SCAN lists, text tables) are here; the others come from CompactProgBase
// and RecordFields.
#include "compiler/RevodProg.h"

#include "blocks/AIFncBlkDef.h"
#include "blocks/FXFncBlkDef.h"
#include "blocks/RVFncBlkDef.h"
#include "blocks/SCANFncBlkDef.h"
#include "blocks/TBLFncBlkDef.h"
#include "compiler/BlockEncoding.h"

#include <algorithm>
#include <string>

namespace {

template <class T> T *As(FncBlkDef &block) { return dynamic_cast<T *>(&block); }

// Splits a block's data location into the page, byte and mask that records store as single bytes,
// not always side by side.
void RemoteAddressOf(qnHwProg *device, int32_t blockIndex, uint8_t r[3]) {
  const RemoteDataLocation location = RemoteDataLocationOf(device, blockIndex);
  r[0] = location.page;
  r[1] = location.byte;
  r[2] = location.mask;
}

} // namespace

// Any kind other than kAO and kDI is looked up as a digital output. Analog inputs do not need this
// path, since EncodeBlock asks for their port itself.
uint8_t RevodProgImpl::IoPort(IoKind kind, int32_t channel, const FncBlkDef &) const {
  const RevodChannelKind k = kind == IoKind::kAO   ? RevodChannelKind::kAO
                             : kind == IoKind::kDI ? RevodChannelKind::kDI
                                                   : RevodChannelKind::kDO;
  return RevodChannelPort(k, ModelType(), channel);
}

// Writes where a remote point is read from, in one of two layouts. From program version 14 the
// function or page comes first and the address second; before that the address comes first. A
// block of another class writes nothing.
void RevodProgImpl::PutRemoteSource(int64_t at, FncBlkDef &block) {
  auto *rv = As<RVFncBlkDef>(block);
  if (!rv)
    return;
  const RemoteSource &source = rv->Source;
  const int32_t address = source.DevAddr;
  if (source.Transport != RemoteSource::kQuillonRS485) {
    const int32_t function = source.ReadFunctionCode(block.TypeFlags());
    if (programVersion_ >= 14) {
      image_.PutU8(at, static_cast<uint32_t>(function));
      image_.PutU8(at + 1, static_cast<uint32_t>(address));
      // From version 14 the register is stored counting from zero, so register 40 is written as
      // 39; the older layout below stores 40 itself.
      image_.PutU16(at + 2, static_cast<uint32_t>(source.Register - 1));
    } else {
      image_.PutU8(at, static_cast<uint32_t>(address));
      image_.PutU16(at + 1, static_cast<uint32_t>(source.Register));
      image_.PutU8(at + 4, static_cast<uint32_t>(function));
    }
    return;
  }
  const std::string point = SiteText(source.Name.Text());
  DeviceDef *internal = device_ ? device_->GetInternalDevice() : nullptr;
  if (programVersion_ >= 14) {
    image_.PutU8(at + 1, static_cast<uint32_t>(address));
    // The address is already written, so an address-only pass still leaves it in the record and
    // skips the lookups by name.
    if (addressOnly_ || !device_)
      return;
    // Address 0 means a block of the internal device: a 16-bit block index takes the place of the
    // byte and mask. A name that is not found, or an index above kNoBlock, is stored as kNoBlock.
    if (address == 0) {
      if (internal) {
        image_.PutU8(at, 6);
        const int32_t index = internal->FindBlockIndex(point.c_str());
        image_.PutU16(at + 2, index < 0 || index > RevodLayout::kNoBlock ? RevodLayout::kNoBlock
                                                                          : static_cast<uint32_t>(index));
      }
      return;
    }
    DeviceDef *other = device_->FindDevice(address);
    if (!other)
      return;
    uint8_t r[3];
    // The block index comes from the device and the data location from its clone, so both must
    // number their blocks alike.
    RemoteAddressOf(CloneOf(other), other->FindBlockIndex(point.c_str()), r);
    image_.PutU8(at, r[0]);
    image_.PutU8(at + 1, static_cast<uint32_t>(address));
    image_.PutU8(at + 2, r[1]);
    image_.PutU8(at + 3, r[2]);
    return;
  }
  image_.PutU8(at, static_cast<uint32_t>(address));
  // Written before any lookup, so that a point which cannot be resolved stays marked as no block.
  image_.PutU8(at + 4, RevodLayout::kNoBlock);
  if (addressOnly_ || !device_)
    return;
  // The internal device's own address is replaced by 0, and the point is then given by its block
  // index alone.
  if (internal && address == internal->GetAddress()) {
    image_.PutU8(at, 0);
    const int32_t index = internal->FindBlockIndex(point.c_str());
    image_.PutU8(at + 4, index < 0 || index > RevodLayout::kNoBlock ? RevodLayout::kNoBlock
                                                                    : static_cast<uint32_t>(index));
    return;
  }
  DeviceDef *other = device_->FindDevice(address);
  if (qnHwProg *clone = CloneOf(other)) {
    uint16_t index = RevodLayout::kNoBlock, base = 0;
    bool digital = false;
    // BlockInfo fills index and base through its reference parameters; the record keeps the low
    // byte of each.
    clone->BlockInfo(index, base, digital, other->FindBlockIndex(point.c_str()));
    image_.PutU8(at + 3, base & 0xFFu);
    image_.PutU8(at + 4, index & 0xFFu);
  }
}

// Compiles the formula and writes a two-byte header, then 16 bytes per instruction: the opcode and
// three operands of 5 bytes. Two instructions take 34 bytes.
int32_t RevodProgImpl::EncodeFormula(int64_t at, FncBlkDef &block) {
  FxPgDef program;
  CompileBlockFormula(block, program);
  int32_t n = program.InstrCount();
  // The count is one byte. Clamping it after marking the overflow keeps the count, the rows and
  // the returned length in agreement.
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
    // The destination goes first, then a and b, at 1, 6 and 11 in the row. An operand that is
    // absent leaves its five bytes unwritten.
    for (int k = 0; k < 3; ++k)
      PutFormulaOperand(row + 1 + 5 * k, program.Operand(operands[k]));
  }
  // Keeps the largest scratch need of the formulas encoded so far, not their sum.
  scratchWords_ = std::max(scratchWords_, scratch);
  return 2 + 16 * n;
}

// Writes the scan settings followed by a list of four-byte entries, first the polled points and
// then the register references. The count at 18 is written last, because it is known only when
// both lists are done.
int32_t RevodProgImpl::EncodeScan(int64_t at, FncBlkDef &block) {
  auto *scan = As<SCANFncBlkDef>(block);
  if (!scan)
    return 0;
  // Up to version 10 the record is three bytes with no list: the input's block, a zero and the
  // state reference. A constant input is stored as no block.
  if (programVersion_ <= 10) {
    image_.PutU8(at, scan->Input.Dyn ? BlockIndexOf(scan->Input.Source.Text()) : RevodLayout::kNoBlock);
    image_.PutU8(at + 1, 0);
    PutState(at + 2, 7);
    return 3;
  }
  PutValueInput(at, scan->Input);
  PutValueInput(at + 6, scan->ScanRate);
  PutValueInput(at + 12, scan->ScanPause);
  PutState(at + 19, 7);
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
  ForEachPolledPoint([&](int32_t address, DeviceDef &other, const std::string &point) {
    uint8_t r[3] = {0, 0, 0};
    // Before version 14 only the address is stored and the page stays 0.
    if (programVersion_ >= 14)
      RemoteAddressOf(CloneOf(&other), other.FindBlockIndex(point.c_str()), r);
    put(static_cast<uint8_t>(address), r[0], 0);
  });
  for (const DeviceRegisterRef &ref : registerRefs_) {
    // A reference without a device address or parameter gets no entry and does not count towards
    // the 255.
    if (ref.DeviceAddress == 0 || ref.Parameter == 0)
      continue;
    put(static_cast<uint8_t>(ref.DeviceAddress), static_cast<uint8_t>(ref.Parameter),
        static_cast<uint32_t>(ref.Register - 1));
  }
  image_.PutU8(at + 18, static_cast<uint32_t>(n));
  return 20 + 4 * n;
}

// The record is the input, a count, n - 1 switching values and then n labels of 8 bytes each.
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
  // Each switching value lies halfway between neighbouring entries: values 0, 10 and 30 give 5 and
  // 20. A single entry has none.
  for (int32_t k = 0; k + 1 < n; ++k, p += 4)
    image_.PutF32(p, (entries[static_cast<size_t>(k)].Value + entries[static_cast<size_t>(k) + 1].Value) / 2);
  for (int32_t k = 0; k < n; ++k, p += 8)
    PutLabel(p, entries[static_cast<size_t>(k)].Text, TxtTableEntry::kTextSize);
  // There is one switching value fewer than labels, hence the 4 taken off: three entries give 7 +
  // 36 - 4 = 39 bytes.
  return 7 + 12 * n - 4;
}

// Encodes the family's own record types here and passes the others to EncodeSharedRecord. The
// result is the number of bytes the record takes, 0 when there is none.
int32_t RevodProgImpl::EncodeBlock(int64_t at, FncBlkDef &block, int32_t index) {
  const int32_t model = ModelType();
  switch (block.GetType()) {
  case kBlkAI: {
    auto *ai = As<AIFncBlkDef>(block);
    if (!ai)
      return 12;
    uint32_t kind = static_cast<uint8_t>(ai->InputKind);
    const char *units = block.Format.GetUnits();
    // The top bit marks Fahrenheit units, and only for kinds 0 and 9: kind 9 becomes 0x89.
    if ((ai->InputKind == 0 || ai->InputKind == 9) && UnitsHaveFahrenheit(units))
      kind |= 0x80;
    const uint8_t port = RevodChannelPort(RevodChannelKind::kAI, model, ai->Channel);
    image_.PutU8(at, kind);
    image_.PutU8(at + 1, port);
    image_.PutF32(at + 2, static_cast<float>(ai->InputLo));
    image_.PutF32(at + 6, static_cast<float>(ai->InputHi));
    const uint32_t filter = static_cast<uint32_t>(TruncatedInt64(ai->Filter.Value)) & 0x3F;
    image_.PutU8(at + 10, filter);
    // State storage is reserved only for a filtered input; otherwise the reference byte at 11 is
    // not written.
    if (filter != 0)
      PutState(at + 11, 10);
    AddInput(port, index);
    return 12;
  }
  case kBlkFX:
  case kBlkFXD:
    return EncodeFormula(at, block);
  case kBlkTXT:
    return EncodeTextTable(at, block);
  case kBlkSCAN:
    return EncodeScan(at, block);
  case kBlkSCH:
    // The schedule's 58 bytes are set to zero here, and no field of the block is read.
    image_.Fill(at, 0, 58);
    return 58;
  default: {
    const int32_t n = EncodeSharedRecord(at, block, index);
    return n < 0 ? 0 : n; // no record
  }
  }
}
