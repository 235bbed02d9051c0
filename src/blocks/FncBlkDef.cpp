/*
 * Holds the property table of the function-block types and the behaviour their classes inherit:
 * construction defaults, record reading and writing, register use and sort order. Free functions
 * look a type code up in the table, and member functions reach it through the virtual GetType, so
 * the flags follow the concrete class. Reading mirrors writing: a reader constructor takes nested
 * records in the order the matching Write puts them, base part first, so both sides must change
 * together.
 */
#include "blocks/FncBlkDef.h"

#include "base/FileTime.h"
#include "base/TextUtils.h"
#include "base/pStreamRecord.h"
#include "base/vlString.h"
#include "defs/Cord.h"

#include <string_view>

namespace {

// A record type cannot be turned back into a type code: codes 17 to 22 share 1117, and AO shares
// 1102 with DSP.
struct TypeEntry {
  const char *shortName;
  int32_t flags;
  uint32_t recordType;
  uint32_t recordVersion;
};

// Indexed by type code.
constexpr TypeEntry kTypes[kBlkTypeCount] = {
    {"NULL", 0x00, 0, 0},       {"AI", 0x09, 1101, 126},   {"AO", 0x0A, 1102, 126},  {"DI", 0x05, 1103, 126},
    {"DO", 0x06, 1104, 126},    {"AV", 0x18, 1105, 126},   {"DV", 0x14, 1106, 126},  {"FX", 0x18, 1107, 111},
    {"PID", 0x08, 1108, 126},   {"PWM", 0x04, 1109, 126},  {"LVD", 0x04, 1110, 126}, {"PUL", 0x04, 1110, 126},
    {"CTR", 0x18, 1112, 126},   {"SYS", 0x08, 1113, 126},  {"RAV", 0x58, 1114, 126}, {"RDV", 0x54, 1114, 126},
    {"PIR", 0x09, 1116, 126},   {"SEL", 0x08, 1117, 126},  {"SEL", 0x04, 1117, 126}, {"TST", 0x04, 1117, 126},
    {"AND", 0x04, 1117, 126},   {"OR", 0x04, 1117, 126},   {"DLY", 0x04, 1117, 126}, {"TBL", 0x08, 1123, 126},
    {"DSP", 0x0A, 1102, 126},   {"CLK", 0x04, 1125, 126},  {"SNP", 0x18, 1126, 126}, {"WV", 0x18, 1127, 126},
    {"WFV", 0x18, 1127, 126},   {"TXT", 0x38, 1129, 126},  {"SCAN", 0x04, 1130, 126}, {"FX", 0x14, 1131, 111},
    {"RTC", 0x08, 1132, 126},   {"SCH", 0x04, 1133, 126},  {"CI", 0x09, 1134, 126},  {"FI", 0x09, 1135, 126},
    {"WAV", 0x08, 1136, 126},   {"WDV", 0x04, 1136, 126},  {"EM", 0x08, 1138, 126},  {"Admin", 0x06, 1139, 126},
    {"LBR", 0x1A, 1140, 126},   {"STA", 0x08, 1141, 122},
};

bool ValidCode(int32_t code) { return code >= 0 && code < kBlkTypeCount; }

ValueFormat DefaultFormat(int32_t code) { return ValueFormat("", 0, 0, IsDigitalType(code) ? 1.0f : 100.0f); }

// The buffer has the size of a Name16. The longest short name with the largest number,
// Admin2147483647, takes 15 characters and leaves one byte for the terminator.
std::string NumberedName(int32_t code, int32_t number) {
  char name[Name16::kSize];
  FormatText(name, sizeof name, "%s%d", BlkTypeShortName(code), number);
  return name;
}

} // namespace

const char *BlkTypeShortName(int32_t code) { return ValidCode(code) ? kTypes[code].shortName : ""; }

int32_t BlkTypeFlagsOf(int32_t code) { return ValidCode(code) ? kTypes[code].flags : 0; }

bool IsDigitalType(int32_t code) { return (BlkTypeFlagsOf(code) & kBlkDigital) != 0; }

// These ten codes are also exactly the table entries with a physical bit, so a new physical type
// has to be added in both places.
bool IsIOBlkType(int32_t code) {
  switch (code) {
  case kBlkAI: case kBlkAO: case kBlkDI: case kBlkDO: case kBlkCI: case kBlkFI:
  case kBlkPIR: case kBlkDSP: case kBlkLCDADMIN: case kBlkLCDBRIGHTNESS:
    return true;
  default:
    return false;
  }
}

bool IsChannelBlkType(int32_t code) {
  switch (code) {
  case kBlkAI: case kBlkAO: case kBlkDI: case kBlkDO: case kBlkCI: case kBlkFI:
    return true;
  default:
    return false;
  }
}

BlkClassRecord BlkClassRecordOf(int32_t code) {
  if (code < 1 || code >= kBlkTypeCount)
    return {};
  return {kTypes[code].recordType, kTypes[code].recordVersion};
}

// ---------------------------------------------------------------- FncBlkDef

FncBlkDef::FncBlkDef(int32_t code, const char *name)
    : Name(name), Format(DefaultFormat(code)), BlockId(NewTimeId()) {}

FncBlkDef::FncBlkDef(int32_t code, int32_t number) : FncBlkDef(code, NumberedName(code, number).c_str()) {}

FncBlkDef::FncBlkDef(pStreamReader &outer) : QNDef(outer) {
  pStreamReader record(&outer);
  record.ExpectType(kBaseRecordType);
  const int32_t version = static_cast<int32_t>(record.Version());
  Name.Read(record);
  record.GetInt32(&Register);
  Format.Read(record);
  record.GetInt32(&Column);
  record.GetInt32(&Row);
  // The gates rise with the version and the reads must stay in this order. A version 110 record is
  // read up to Flag5; the fields behind the later gates keep their defaults and BlockId is made
  // new.
  if (version > 100)
    record.GetByte(&AcceptBroadcasts);
  if (version > 104)
    record.GetByte(&Flag5);
  if (version >= 114) {
    record.GetInt32(&ValueType);
    if (const std::string_view text = vlString::ReadText(record); !text.empty())
      Description = text;
  }
  if (version > 114)
    record.GetByte(&ManualOverride);
  // The version is tested first, so no bytes of an older record are taken for an id. A failed read
  // also ends in a fresh id.
  if (version < 119 || !record.GetUInt32(&BlockId))
    BlockId = NewTimeId();
  if (version > 120) {
    record.GetByte(&ReadOnly1);
    record.GetByte(&ReadOnly2);
  }
  if (version >= 122) {
    if (const std::string_view text = vlString::ReadText(record); !text.empty())
      SecondText = text;
  }
}

// Uses the version 126 layout whatever version the block was read from, so reading it back passes
// every version gate.
void FncBlkDef::Write(pStreamW &outer) const {
  QNDef::Write(outer);
  pStreamWChild record(outer, kBaseRecordType, kBaseRecordVersion);
  Name.Write(record);
  record.PutInt32(Register);
  Format.Write(record);
  record.PutInt32(Column);
  record.PutInt32(Row);
  record.PutByte(AcceptBroadcasts);
  record.PutByte(Flag5);
  record.PutInt32(ValueType);
  vlString::WriteText(record, Description.c_str());
  record.PutByte(ManualOverride);
  record.PutUInt32(BlockId);
  record.PutByte(ReadOnly1);
  record.PutByte(ReadOnly2);
  vlString::WriteText(record, SecondText.c_str());
}

void FncBlkDef::UpdateRefs(const Cord &, const Cord &) {}

bool FncBlkDef::IsNonVolatile() const { return (TypeFlags() & kBlkNonVolatile) != 0; }

bool FncBlkDef::IsDigital() const { return (TypeFlags() & kBlkDigital) != 0; }

bool FncBlkDef::UsesRegister(int32_t reg) const {
  if (Register < 0)
    return false;
  // The sum is made in 64 bits because Register may be 2147483647. The second register is then
  // 2147483648, which no 32-bit reg can equal, where a 32-bit sum would overflow.
  if (ValueType == kValueFloat32)
    return reg == Register || int64_t{reg} == int64_t{Register} + 1;
  return reg == Register;
}

std::vector<int32_t> FncBlkDef::GetRegisters(int32_t base) const {
  std::vector<int32_t> registers{base};
  if (ValueType == kValueFloat32)
    registers.push_back(static_cast<int32_t>(int64_t{base} + 1));
  return registers;
}

InputLinks FncBlkDef::GetInputLinks() const { return {}; }

void FncBlkDef::RenameLinks(const char *, const char *) {}

int32_t FncBlkDef::Reserved(int32_t) { return 0; }

// Both holders must hold a block. Two blocks of one non-physical type are equal in this order, so
// only a stable sort keeps their sequence.
bool BlockOrderLess(const RefHolder<FncBlkDef> &a, const RefHolder<FncBlkDef> &b) {
  const int32_t ta = a->GetType(), tb = b->GetType();
  if (ta != tb)
    return ta < tb;
  if (!(a->TypeFlags() & kBlkPhysicalMask))
    return false;
  // A block kept as unknown can have a physical type code without being an IOFncBlkDef. The cast
  // then gives null and the pair counts as not less.
  const auto *ia = dynamic_cast<const IOFncBlkDef *>(a.get());
  const auto *ib = dynamic_cast<const IOFncBlkDef *>(b.get());
  return ia && ib && ia->Channel < ib->Channel;
}

// ---------------------------------------------------------------- IOFncBlkDef

IOFncBlkDef::IOFncBlkDef(int32_t code, const char *name, int32_t channel) : FncBlkDef(code, name), Channel(channel) {
  SetPosition(0, -1);
}

IOFncBlkDef::IOFncBlkDef(int32_t code, int32_t channel) : FncBlkDef(code, channel + 1), Channel(channel) {
  SetPosition(0, -1);
}

// The base constructor has already consumed the QNDef and base records when this body runs, so the
// next nested record is the channel's.
IOFncBlkDef::IOFncBlkDef(pStreamReader &outer) : FncBlkDef(outer) {
  pStreamReader record(&outer);
  record.ExpectType(kChannelRecordType);
  record.GetInt32(&Channel);
}

void IOFncBlkDef::Write(pStreamW &outer) const {
  FncBlkDef::Write(outer);
  pStreamWChild record(outer, kChannelRecordType, kChannelRecordVersion);
  record.PutInt32(Channel);
}

// ---------------------------------------------------------------- unknown types

NEWUNKOWNFncBlkDef::NEWUNKOWNFncBlkDef(pStreamReader &outer, int32_t code) : FncBlkDef(outer), KeptCode(code) {
  // The bytes are copied before Skip moves the reader past them, and the block then no longer
  // depends on the reader's buffer. Only this tail is kept verbatim; the base part is parsed and
  // written anew.
  if (outer.Remaining() > 0)
    kept_.assign(outer.Next(), outer.Next() + outer.Remaining());
  outer.Skip(outer.Remaining());
}

void NEWUNKOWNFncBlkDef::Write(pStreamW &outer) const {
  FncBlkDef::Write(outer);
  if (!kept_.empty())
    outer.Write(kept_.data(), static_cast<int32_t>(kept_.size()));
}
