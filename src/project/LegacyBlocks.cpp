// The old block records of legacy projects: a common part, a channel record
// for the physical types and a class part whose layout differs from today's
// for some types and matches it for the others.
#include "project/LegacyProject.h"

#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "blocks/AIFncBlkDef.h"
#include "blocks/AOFncBlkDef.h"
#include "blocks/AVFncBlkDef.h"
#include "blocks/CLKFncBlkDef.h"
#include "blocks/CTRFncBlkDef.h"
#include "blocks/DIFncBlkDef.h"
#include "blocks/DOFncBlkDef.h"
#include "blocks/DSPFncBlkDef.h"
#include "blocks/FXFncBlkDef.h"
#include "blocks/FncBlkFactory.h"
#include "blocks/PIRFncBlkDef.h"
#include "blocks/RTCFncBlkDef.h"
#include "blocks/SELFncBlkDef.h"
#include "blocks/SYSFncBlkDef.h"
#include "blocks/TBLFncBlkDef.h"

#include <climits>
#include <cstring>
#include <memory>
#include <utility>

namespace {

/// The digital-input remap of model-10 devices.
constexpr int32_t kRemapFirst = 13;
constexpr int32_t kRemapSecond = 113;
/// Device record versions from which PIR and SEL carry their class part.
constexpr int32_t kPIRClassDeviceVersion = 102;
constexpr int32_t kSELClassDeviceVersion = 103;

/// The part every old block record starts with.
struct CommonPart {
  Name16 Name;
  int32_t Register = 0;
  ValueFormat Format;
  int32_t Column = 0;
  int32_t Row = 0;
  uint8_t Flag5 = 0;
};

CommonPart ReadCommonPart(pStreamReader &block) {
  CommonPart common;
  pStreamReader record(&block);
  const uint32_t version = record.Version();
  common.Name.Read(record);
  record.GetInt32(&common.Register);
  common.Format.Read(record);
  record.GetInt32(&common.Column);
  record.GetInt32(&common.Row);
  uint8_t dropped = 0;
  if (version >= 101)
    record.GetByte(&dropped);
  if (version >= 105)
    record.GetByte(&common.Flag5);
  if (version >= 106)
    record.GetByte(&dropped);
  return common;
}

/// A name of 16 raw bytes, ended inside them.
Name16 RawName(const uint8_t *bytes) {
  char text[Name16::kSize + 1] = {};
  std::memcpy(text, bytes, Name16::kSize);
  return Name16(text);
}

/// A formula of 1024 raw bytes; an empty one when the record lacks them.
void ReadRawFormula(pStreamReader &record, FormulaFncBlkDef &block) {
  char text[FormulaFncBlkDef::kFormulaSize + 1] = {};
  record.Read(text, FormulaFncBlkDef::kFormulaSize);
  block.SetFormula(text);
}

/// The analog input's old filter: source (16 bytes), value (double), Dyn,
/// Edge and 6 reserved bytes.
void ReadOldFilter(pStreamReader &record, BlkInput &filter) {
  uint8_t raw[32];
  if (!record.Read(raw, sizeof raw))
    return;
  filter.Source = RawName(raw);
  std::memcpy(&filter.Value, raw + 16, sizeof filter.Value);
  filter.Dyn = raw[24];
  filter.Edge = raw[25];
}

/// The clock's seven entries of 148 bytes: days (7), a reserved byte, the
/// day schedule's 130 slots, its changed flag, a reserved byte, its anchor
/// and its edge.
void ReadOldClock(pStreamReader &record, CLKFncBlkDef &block) {
  constexpr int kEntrySize = 148;
  constexpr int kScheduleAt = 8;
  for (ClockEntry &entry : block.Entries) {
    uint8_t raw[kEntrySize];
    if (!record.Read(raw, kEntrySize))
      break; // the remaining entries stay empty
    std::memcpy(entry.Days, raw, ClockEntry::kDays);
    // The stored day schedule today: slots, changed flag, anchor, edge.
    uint8_t schedule[kRecordHeaderSize + DaySchedule::kStoredSize] = {};
    pStreamHeader header;
    header.length = DaySchedule::kStoredSize;
    header.Encode(schedule);
    uint8_t *body = schedule + kRecordHeaderSize;
    std::memcpy(body, raw + kScheduleAt, DaySchedule::kStoredSlots + 1);
    std::memcpy(body + DaySchedule::kStoredSlots + 1, raw + kScheduleAt + DaySchedule::kStoredSlots + 2, 8);
    pStreamReader reader(schedule, static_cast<int32_t>(sizeof schedule));
    entry.Schedule.Read(reader);
  }
}

/// A block of a type whose old class part has today's fields, order and
/// version rules: a new block's records up to its class record, followed by
/// the old class record as stored, go through today's block reader. A
/// missing class record leaves the reader's defaults.
RefHolder<FncBlkDef> ReadLikeToday(int32_t code, const char *name, pStreamReader &classRecord) {
  std::unique_ptr<FncBlkDef> fresh(CreateFncBlkDef(code, name, 0));
  if (!fresh)
    return {};
  RefHolder<bStreamPlus> written(CreatebStreamPlus(4096));
  {
    pStreamWriter top(written.get(), 0, 0);
    WriteFncBlkDef(top, *fresh);
  }
  pStreamReader top(written->Data(), static_cast<int32_t>(written->StreamSize()));
  pStreamReader outer(&top);
  if (outer.IsEmpty())
    return {};
  for (int records = IsIOBlkType(code) ? 3 : 2; records > 0; --records)
    pStreamReader skipped(&outer); // QNDef, base and channel records
  const int32_t prefix = outer.Offset();

  RefHolder<bStreamPlus> spliced(CreatebStreamPlus(prefix + classRecord.Length() + 64));
  {
    pStreamWriter splicedTop(spliced.get(), 0, 0);
    pStreamWChild splicedOuter(splicedTop, outer.Type(), outer.Version());
    splicedOuter.Write(outer.RecordBytes() + kRecordHeaderSize, prefix);
    if (!classRecord.IsEmpty())
      splicedOuter.Write(classRecord.RecordBytes(), kRecordHeaderSize + classRecord.Length());
  }
  pStreamReader splicedReader(spliced->Data(), static_cast<int32_t>(spliced->StreamSize()));
  if (splicedReader.IsEmpty())
    return {};
  return RefHolder<FncBlkDef>(ReadFncBlkDef(splicedReader));
}

template <class T, class... Args> RefHolder<FncBlkDef> Make(T *&out, Args &&...args) {
  out = new T(std::forward<Args>(args)...);
  return RefHolder<FncBlkDef>(out);
}

} // namespace

int32_t RemapOldInputChannel(int32_t channel) {
  if (channel >= kRemapFirst && channel < kRemapSecond)
    return channel + 100;
  if (channel >= kRemapSecond && channel <= INT32_MAX - 900)
    return channel + 900;
  return channel;
}

RefHolder<FncBlkDef> ReadOldBlock(pStreamReader &device, bool remap) {
  const auto deviceVersion = static_cast<int32_t>(device.Version());
  pStreamReader record(&device);
  if (record.IsEmpty())
    return {};
  const auto code = static_cast<int32_t>(record.Type());
  if (record.Type() < kBlkAI || record.Type() > kBlkRTC || code == kBlkSNP)
    return {};

  const CommonPart common = ReadCommonPart(record);
  int32_t channel = 0;
  if (code <= kBlkDO) {
    pStreamReader channelRecord(&record);
    channelRecord.GetInt32(&channel);
    if (remap && code == kBlkDI)
      channel = RemapOldInputChannel(channel);
  }
  pStreamReader classRecord(&record);
  const auto version = static_cast<int32_t>(classRecord.Version());
  const char *name = common.Name.Text();

  RefHolder<FncBlkDef> block;
  switch (code) {
  case kBlkAI: {
    AIFncBlkDef *ai = nullptr;
    block = Make(ai, name, channel);
    classRecord.GetInt32(&ai->InputKind);
    classRecord.GetInt32(&ai->KindMask);
    classRecord.GetDouble(&ai->InputLo);
    classRecord.GetDouble(&ai->InputHi);
    ReadOldFilter(classRecord, ai->Filter);
    if (version <= 108)
      ai->KindMask |= 1 << AIFncBlkDef::kThermTypeIIIKind;
    break;
  }
  case kBlkAO: {
    AOFncBlkDef *ao = nullptr;
    block = Make(ao, name, channel);
    ao->Source.Read(classRecord);
    classRecord.GetDouble(&ao->OutputLo);
    classRecord.GetDouble(&ao->OutputHi);
    break;
  }
  case kBlkDI: {
    DIFncBlkDef *di = nullptr;
    block = Make(di, name, channel);
    di->NormallyOpen = 1; // inputs stored without the option were normally open
    if (version >= 103)
      classRecord.GetInt32(&di->NormallyOpen);
    break;
  }
  case kBlkDO: {
    DOFncBlkDef *out = nullptr;
    block = Make(out, name, channel);
    out->Source.Read(classRecord);
    break;
  }
  case kBlkAV: {
    AVFncBlkDef *av = nullptr;
    block = Make(av, name);
    classRecord.GetByte(&av->UseInitial);
    classRecord.GetFloat(&av->InitialValue);
    break;
  }
  case kBlkDV: {
    DVFncBlkDef *dv = nullptr;
    block = Make(dv, name);
    classRecord.GetByte(&dv->UseInitial);
    classRecord.GetByte(&dv->InitialOn);
    break;
  }
  case kBlkFX: {
    FXFncBlkDef *fx = nullptr;
    block = Make(fx, name);
    ReadRawFormula(classRecord, *fx);
    break;
  }
  case kBlkFXD: {
    FXDFncBlkDef *fx = nullptr;
    block = Make(fx, name);
    ReadRawFormula(classRecord, *fx);
    break;
  }
  case kBlkCTR: {
    CTRFncBlkDef *ctr = nullptr;
    block = Make(ctr, name);
    ctr->Count.Read(classRecord);
    ctr->Reset.Read(classRecord);
    classRecord.GetInt32(&ctr->CountEdge);
    classRecord.GetInt32(&ctr->ResetEdge);
    break;
  }
  case kBlkSYS: {
    SYSFncBlkDef *sys = nullptr;
    block = Make(sys, name);
    classRecord.GetInt32(&sys->SysIndex);
    break;
  }
  case kBlkPIR: {
    PIRFncBlkDef *pir = nullptr;
    block = Make(pir, name);
    if (deviceVersion >= kPIRClassDeviceVersion) {
      classRecord.GetDouble(&pir->MovementRate);
      classRecord.GetDouble(&pir->StillRate);
    }
    break;
  }
  case kBlkSEL:
    if (deviceVersion >= kSELClassDeviceVersion)
      block = ReadLikeToday(code, name, classRecord);
    else
      block.reset(new SELFncBlkDef(name));
    break;
  case kBlkTBL: {
    TBLFncBlkDef *tbl = nullptr;
    block = Make(tbl, name);
    tbl->Input.Read(classRecord);
    tbl->Points.Read(classRecord);
    tbl->Points.ToText();
    break;
  }
  case kBlkTXT: {
    TXTFncBlkDef *txt = nullptr;
    block = Make(txt, name);
    txt->Input.Read(classRecord);
    txt->Texts.Read(classRecord);
    txt->Texts.ToText();
    break;
  }
  case kBlkDSP: {
    DSPFncBlkDef *dsp = nullptr;
    block = Make(dsp); // keeps its fixed name and no channel
    dsp->Source.Read(classRecord);
    break;
  }
  case kBlkCLK: {
    CLKFncBlkDef *clk = nullptr;
    block = Make(clk, name);
    ReadOldClock(classRecord, *clk);
    break;
  }
  case kBlkRTC: {
    RTCFncBlkDef *rtc = nullptr;
    block = Make(rtc, name);
    classRecord.GetInt32(&rtc->Field);
    break;
  }
  default: // PID, PWM, LVD, PUL, RAV, RDV, SELD, TST, AND, OR, DLY, WV, WFV, SCAN
    block = ReadLikeToday(code, name, classRecord);
    break;
  }
  if (!block)
    return {};

  block->SetPosition(common.Column, common.Row);
  block->Format = common.Format;
  block->Register = common.Register;
  block->Flag5 = common.Flag5;
  // A text table's states follow its entries, as they do whenever the block
  // is read back.
  if (auto *txt = dynamic_cast<TXTFncBlkDef *>(block.get()))
    txt->Format.SetStatesFromText(txt->Texts.Text.c_str());
  return block;
}
