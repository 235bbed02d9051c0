// The ESP32-family block records: one record per block behind the block
// rows, with two-byte block indexes and four-byte state-area requests, the
// input-curve table and the message items of EM blocks. The records every
// family lays out alike come from RecordFields.
#include "compiler/KelvarProg.h"

#include "base/TextEscape.h"
#include "blocks/AIFncBlkDef.h"
#include "blocks/AOFncBlkDef.h"
#include "blocks/CIFncBlkDef.h"
#include "blocks/DIFncBlkDef.h"
#include "blocks/DOFncBlkDef.h"
#include "blocks/EMFncBlkDef.h"
#include "blocks/FIFncBlkDef.h"
#include "blocks/LCDADMINFncBlkDef.h"
#include "blocks/LCDBRIGHTNESSFncBlkDef.h"
#include "blocks/RVFncBlkDef.h"
#include "blocks/SCANFncBlkDef.h"
#include "blocks/SCHFncBlkDef.h"
#include "blocks/SNPFncBlkDef.h"
#include "blocks/TBLFncBlkDef.h"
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

// Gives null when the object is not a T, whatever its type code says, so callers test the result
// before they read fields.
template <class T> T *KelvarAs(FncBlkDef &block) { return dynamic_cast<T *>(&block); }

// The characteristic curves of the current-transformer input kinds 12 to 14.
struct KelvarCurvePoint {
  float raw;
  float value;
};
// Valid for kinds 12 to 14 alone, which become indexes 0 to 2. The points of each curve are listed
// in rising raw order.
const std::vector<KelvarCurvePoint> &KelvarCurve(int32_t kind) {
  static const std::vector<KelvarCurvePoint> curves[3] = {
      {{13, 0}, {41, 0.45f}, {67, 0.72f}, {171, 1.5f}, {283, 2.26f}, {1471, 10}},
      {{13, 0}, {17, 0.3f}, {22, 0.45f}, {32, 0.71f}, {59, 1.2f}, {112, 1.98f}, {427, 5.87f}, {1299, 16.14f},
       {1622, 20}},
      {{13, 0}, {14, 0.3f}, {15, 0.45f}, {25, 1.21f}, {168, 5.91f}, {1917, 50}},
  };
  return curves[kind - 12];
}

// An item is the kind byte, the block index at offset 4 and 64 bytes of text from offset 6, and 6
// + 64 gives 70. The offsets in EncodeMessage have to change along with these sizes.
constexpr int32_t kMessageItemSize = 70;
constexpr int32_t kMessageItemText = 64;
constexpr int32_t kMessageNameMax = 31;
// One less than the text field, which leaves a byte for the terminator.
constexpr int32_t kMessageTextMax = 63;

// The cast matters: plain char may be negative for non-ASCII bytes, and isalnum is undefined for
// such values.
bool IsMessageNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// One EM message item: kind 0 text, 1 analog value, 2 digital value.
struct KelvarMessageItem {
  uint8_t kind = 0;
  uint16_t block = 0xFFFF;
  std::string text;
};

} // namespace

// Decides the 0x80 bit of the access byte in WriteRow. The units must have a Fahrenheit form, and
// the block must also be of a type and parameter listed here; other block types give false.
bool KELVARProgImpl::IsFahrenheitBlock(FncBlkDef &block) {
  if (!UnitsHaveFahrenheit(block.Format.GetUnits()))
    return false;
  switch (block.GetType()) {
  case kBlkAI:
    // Kind 3 counts just with channel -111. The flag in the kind byte of an AI record is narrower
    // and covers kinds 0 and 9, so such a kind 3 block is marked in its row but not in its record.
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

void KELVARProgImpl::PutBlockRef(int64_t at, const char *name) { image_.PutU16(at, BlockIndexOf(name)); }

void KELVARProgImpl::PutState(int64_t at, int32_t bytes) { image_.PutU32(at, NextState(bytes)); }

// Appends a curve to the table the first time an input needs it and afterwards returns the
// remembered place, so unused curves take no room. A curve is a count byte plus eight bytes per
// point: if kind 12 with its 6 points comes first, it sits at 0 and takes 49 bytes, and the next
// curve starts at 49. Places are relative to the table, which Build writes once all blocks are
// encoded.
uint32_t KELVARProgImpl::CurvePosition(int32_t inputKind) {
  int32_t &place = curveAt_[inputKind - 12];
  if (place < 0) {
    place = static_cast<int32_t>(curves_.size());
    const auto &curve = KelvarCurve(inputKind);
    curves_.push_back(static_cast<uint8_t>(curve.size()));
    for (const KelvarCurvePoint &p : curve)
      for (const float v : {p.raw, p.value}) {
        // Shifting the bits out low byte first makes the table little-endian whatever the byte
        // order of the host.
        const auto bits = std::bit_cast<uint32_t>(v);
        for (int k = 0; k < 4; ++k)
          curves_.push_back(static_cast<uint8_t>(bits >> (8 * k)));
      }
  }
  return static_cast<uint32_t>(place);
}

// Writes two count bytes, then one fixed-size step per instruction: the opcode followed by
// operands of five bytes each. With four operands a step is 1 + 5 * 4 = 21 bytes, so three
// instructions end at offset 65. Past 255 instructions the image is marked overflowed and the
// record is cut, which keeps the returned position consistent with the count byte.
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
  // Version 23 steps hold d, a and b and are 16 bytes long; the other versions add c. The operand
  // array below must keep this order for the shorter form to work.
  const int32_t operandsPerStep = programVersion_ == 23 ? 3 : 4;
  const int32_t step = 1 + 5 * operandsPerStep;
  for (int32_t i = 0; i < n; ++i) {
    const FxInstr *instr = program.Instr(i);
    const int64_t row = at + 2 + static_cast<int64_t>(step) * i;
    image_.PutU8(row, static_cast<uint32_t>(instr->opcode));
    const int32_t operands[4] = {instr->d, instr->a, instr->b, instr->c};
    for (int k = 0; k < operandsPerStep; ++k)
      PutFormulaOperand(row + 1 + 5 * k, program.Operand(operands[k]));
  }
  // Formulas share one scratch area, so the largest need is kept, not the sum. Build reserves the
  // area after the last block, when this maximum is final.
  scratchSize_ = std::max(scratchSize_, scratch);
  return at + 2 + static_cast<int64_t>(step) * n;
}

// Stores at most 30 states: first the thresholds between neighbours, then the 16-byte texts. A
// threshold is the midpoint of two adjacent values, so the values 0, 1 and 4 give 0.5 and 2.5.
// Three states end at 9 + 2 * 4 + 3 * 16 = 65; a single state has no threshold, and none at all
// leaves just the nine fixed bytes.
int64_t KELVARProgImpl::EncodeTextStates(int64_t at, FncBlkDef &block) {
  auto *txt = KelvarAs<TXTFncBlkDef>(block);
  if (!txt)
    return at + 9;
  PutValueInput(at, txt->Input);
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

// The record has 15 fixed bytes and a two-byte block index per point; a missing point list counts
// as empty.
int64_t KELVARProgImpl::EncodeSnapshot(int64_t at, FncBlkDef &block) {
  auto *snp = KelvarAs<SNPFncBlkDef>(block);
  if (!snp)
    return at + 15;
  const int32_t k = snp->Points ? snp->Points->Count() : 0;
  PutBlockRef(at, snp->Trigger.Text());
  image_.PutU8(at + 2, static_cast<uint32_t>(snp->TriggerEdge));
  // The sample count, the list length, the snapshot position and the total
  // (header word 46) are 16-bit fields.
  if (snp->Depth > 0xFFFF || k > 0xFFFF)
    image_.MarkOverflow();
  image_.PutU16(at + 3, static_cast<uint32_t>(snp->Depth) & 0xFFFFu);
  // The position is the total before this block's storage is added, so each snapshot begins where
  // the previous one ended.
  image_.PutU32(at + 5, static_cast<uint32_t>(snapshotTotal_) & 0xFFFFu);
  // Each sample takes two bytes per point plus six: 3 points at depth 100 need (6 + 6) * 100 =
  // 1200 bytes. A negative depth counts as 0. Storage that would push the total past 16 bits is
  // not added, and the image is marked overflowed instead.
  const int64_t storage = (2 * static_cast<int64_t>(k) + 6) * std::max(snp->Depth, 0);
  if (snapshotTotal_ + storage > 0xFFFF)
    image_.MarkOverflow();
  else
    snapshotTotal_ += static_cast<int32_t>(storage);
  image_.PutU32(at + 9, NextState(1));
  image_.PutU16(at + 13, static_cast<uint32_t>(k) & 0xFFFFu);
  for (int32_t i = 0; i < k; ++i)
    PutBlockRef(at + 15 + 2 * i, snp->Points->Name(i));
  return at + 15 + 2 * static_cast<int64_t>(k);
}

// Writes the fixed fields up to offset 517 and then the message cut into items, each either
// literal text or one block value. "Temp %T1 now" becomes the text "Temp ", the value of block T1
// and the text " now". The text is HTML-escaped before it is cut, so item lengths count the
// escaped characters.
int64_t KELVARProgImpl::EncodeMessage(int64_t at, FncBlkDef &block) {
  auto *em = KelvarAs<EMFncBlkDef>(block);
  if (!em)
    return at + 517;
  hasMessage_ = true;
  PutBlockRef(at, em->Trigger.Text());
  image_.PutU8(at + 2, static_cast<uint32_t>(em->TriggerEdge));
  image_.PutText(at + 3, em->To, EMFncBlkDef::kAddressSize);
  image_.PutText(at + 259, em->Subject, EMFncBlkDef::kSubjectSize);

  // Room for every character of the message to grow to its longest entity.
  std::string message(em->Message, strnlen(em->Message, EMFncBlkDef::kMessageSize));
  std::vector<char> escaped(kHtmlEscapeMaxGrowth * message.size() + 1);
  HtmlEscape(message.c_str(), escaped.data(), static_cast<int32_t>(escaped.size()));
  const std::string text = escaped.data();

  std::vector<KelvarMessageItem> items;
  size_t i = 0;
  while (i < text.size()) {
    KelvarMessageItem item;
    // A percent sign starts a block name if a letter, digit or underscore follows directly.
    // Otherwise it is ordinary text, as in "50% full", which gives the items "50" and "% full".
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
        // A name that matches no block stays visible in the message between question marks, as a
        // plain text item without a block index.
        std::snprintf(format, sizeof format, "?%s?", name.c_str());
      } else if (target->IsDigital()) {
        item.kind = 2;
        item.block = index;
        // Stores the two characters %s themselves as the format of a digital value.
        std::snprintf(format, sizeof format, "%s", "%s");
      } else {
        item.kind = 1;
        item.block = index;
        const char *units = target->Format.GetUnits();
        const int decimals = target->Format.GetDecimals();
        // The item text is itself a printf format, so a percent unit has to be written doubled.
        // With one decimal, percent units give "%0.1f %%" and the units kW give "%0.1f kW".
        if (units && std::strchr(units, '%'))
          std::snprintf(format, sizeof format, "%%0.%df %%%%", decimals);
        else
          std::snprintf(format, sizeof format, "%%0.%df %s", decimals, units ? units : "");
      }
      item.text = format;
    } else {
      // Starting at i + 1 always takes at least one character, so the loop advances even on a lone
      // percent sign. Runs are cut at 63 characters: 150 without a percent sign become items of
      // 63, 63 and 24.
      size_t end = i + 1;
      while (end < text.size() && text[end] != '%' && end - i < static_cast<size_t>(kMessageTextMax))
        ++end;
      item.text = text.substr(i, end - i);
      i = end;
    }
    items.push_back(std::move(item));
  }
  if (items.size() > 0xFFFF)
    image_.MarkOverflow(); // the item count is a 16-bit field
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

// Writes the record of one block at the given position and returns the position behind it, where
// Build puts the next record. When the object does not match its type code, the fixed length is
// mostly still skipped and the fields that need the object stay zero. State areas are handed out
// in the order of the calls, so moving a NextState call shifts the areas that follow.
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
      // The three curve kinds share kind byte 11 and are told apart by the curve position at
      // offset 22.
      kindByte = 11;
      image_.PutU32(at + 22, CurvePosition(kind));
    }
    const uint8_t port = KelvarChannelPort(KelvarChannelKind::kInput, model, ai->Channel);
    image_.PutU8(at, kindByte);
    image_.PutU8(at + 1, port);
    image_.PutF32(at + 2, static_cast<float>(ai->InputLo));
    image_.PutF32(at + 6, static_cast<float>(ai->InputHi));
    // A filter taken from a block has no constant to store; the nonzero 2 still makes the line
    // below request a state area.
    uint32_t filter = 2;
    if (!ai->Filter.Dyn) // the byte of the doubled constant (held within range before the cut; a NaN gives 0)
      filter = static_cast<uint32_t>(TruncatedInt64(std::clamp(ai->Filter.Value * 2, -1e9, 1e9))) & 0xFFu;
    image_.PutU8(at + 10, filter);
    // A filter byte of 0 needs no state. A constant of 2.5 gives 5 and reserves 19 bytes, while
    // 0.25 doubles to 0.5, is cut to 0 and reserves nothing.
    image_.PutU32(at + 11, filter != 0 ? NextState(19) : 0);
    PutValueInput(at + 15, ai->Filter);
    // Remembered here because the input table follows the records and can be written only when all
    // of them are done.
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
  case kBlkFX:
  case kBlkFXD:
    return EncodeFormula(at, block);
  case kBlkRAV:
  case kBlkRDV: {
    if (auto *rv = KelvarAs<RVFncBlkDef>(block)) {
      const KelvarSourceRef ref = ResolveSource(block, rv->Source, at);
      image_.PutU8(at, ref.kind);
      image_.PutU8(at + 1, ref.area);
      image_.PutU8(at + 2, ref.address);
      image_.PutU16(at + 3, ref.id);
      PutTimeInput(at + 5, rv->TimeOut);
      PutValueInput(at + 12, rv->Default);
    }
    // Requested even when the cast fails, so the record has its state area in either case.
    image_.PutU32(at + 19, NextState(9));
    return at + 23;
  }
  case kBlkDSP:
    // With several blocks of this type the last one wins; the same holds for brightnessBlock_.
    displayBlock_ = static_cast<uint16_t>(index);
    return at + EncodeCommonRecord(at, block);
  case kBlkSNP:
    return EncodeSnapshot(at, block);
  case kBlkWV: {
    hasWeather_ = true;
    auto *wv = KelvarAs<WVFncBlkDef>(block);
    // Current and forecast locations go into separate tables, so an index is valid just within the
    // table of its own block type.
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
      PutValueInput(at, scan->Input);
      PutValueInput(at + 7, scan->ScanRate);
      PutValueInput(at + 14, scan->ScanPause);
    }
    image_.PutU32(at + 23, NextState(10));
    // The count lies in front of the entries but is known only after they are encoded, so it is
    // filled in afterwards.
    uint16_t count = 0;
    const int64_t end = EncodeScanEntries(at + 27, count);
    image_.PutU16(at + 21, count);
    return end;
  }
  case kBlkSCH: {
    auto *sch = KelvarAs<SCHFncBlkDef>(block);
    // The words hold the start minutes of all days first and the end minutes of all days after
    // them.
    for (int d = 0; d < 2 * SCHFncBlkDef::kDays; ++d) {
      uint32_t minutes = 0xFFFF;
      if (sch) {
        // An unset time stays 0xFFFF; a set one is held within 0 to 1440 minutes, so 1500 is
        // stored as 1440.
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
    // A negative channel is stored as port 0 here, whereas KelvarChannelPort would turn it into
    // its positive number.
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
      PutValueInput(at, wrv->Input);
      PutValueInput(at + 7, wrv->ScanOn);
      PutValueInput(at + 14, wrv->Threshold);
      PutTimeInput(at + 21, wrv->Rate);
      EncodeDestination(at, *wrv);
    }
    // The decimals come from the block itself, so this field and the state area are written even
    // without the WRV object.
    image_.PutU32(at + 32, static_cast<uint32_t>(block.Format.GetDecimals()));
    image_.PutU32(at + 72, NextState(10));
    return at + 76;
  }
  case kBlkEM:
    return EncodeMessage(at, block);
  case kBlkLCDADMIN: {
    auto *admin = KelvarAs<LCDADMINFncBlkDef>(block);
    if (admin)
      PutValueInput(at, admin->Input);
    return at + 7;
  }
  case kBlkLCDBRIGHTNESS: {
    auto *brightness = KelvarAs<LCDBRIGHTNESSFncBlkDef>(block);
    if (brightness)
      PutValueInput(at, brightness->Brightness);
    brightnessBlock_ = static_cast<uint16_t>(index);
    return at + 7;
  }
  default: {
    // A negative length means the type has no record: the position stays as it is, and the next
    // block's record starts at the same place.
    const int32_t n = EncodeCommonRecord(at, block);
    return n < 0 ? at : at + n; // PIR, STA and unknown types have no record
  }
  }
}
