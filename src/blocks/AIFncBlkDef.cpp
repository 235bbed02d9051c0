/*
 * Implements the analog input block around a fixed table of input kinds, which supplies each
 * kind's name and unit format. Choosing a kind sets InputKind and Format together, while reading
 * from a stream takes the stored number as it is. The block's own record follows the base class's
 * record in the stream, so reading and writing must both handle the base part first.
 */
#include "blocks/AIFncBlkDef.h"

#include "base/pStreamRecord.h"
#include "blocks/LegacyInputs.h"

namespace {

struct InputKind {
  const char *name;
  UnitFormatId format;
};

// The position in the table is the kind's number, which records store and which selects its bit in
// KindMask; reordering entries would change the meaning of existing records.
constexpr InputKind kInputKinds[AIFncBlkDef::kInputKindCount] = {
    {"THERM 10K Type II", UnitFormatId::Thermistor},
    {"4 - 20 mA", UnitFormatId::Plain},
    {"0 - 10 Volts", UnitFormatId::Plain},
    {"0 - 5.0 Volts", UnitFormatId::Plain},
    {"0 - 2.5 Volts", UnitFormatId::Plain},
    {"0 - 1.25 Volts", UnitFormatId::Plain},
    {"0 - 0.625 Volts", UnitFormatId::Plain},
    {"0 - 0.2 Volts", UnitFormatId::Plain},
    {"0 - FS Counts", UnitFormatId::Counts},
    {"THERM 10K Type III", UnitFormatId::Thermistor},
    {"Set By MODBUS", UnitFormatId::Plain},
    {"Lookup table items", UnitFormatId::Plain},
    {"CT Tyrel-10A", UnitFormatId::Amps10},
    {"CT Tyrel-20A", UnitFormatId::Amps20},
    {"CT Tyrel-50A", UnitFormatId::Amps50},
};

bool ValidKind(int32_t kind) { return kind >= 0 && kind < AIFncBlkDef::kInputKindCount; }

} // namespace

const char *AIInputKindName(int32_t kind) { return ValidKind(kind) ? kInputKinds[kind].name : ""; }

const ValueFormat *AIInputKindFormat(int32_t kind) {
  return ValidKind(kind) ? &UnitFormat(kInputKinds[kind].format) : nullptr;
}

AIFncBlkDef::AIFncBlkDef(const char *name, int32_t channel, int32_t kindMask)
    : IOFncBlkDef(kBlkAI, name, channel), InputKind(0), KindMask(kindMask) {
  // Takes the lowest set bit: mask 10 (bits 1 and 3) selects kind 1.
  for (int32_t kind = 0; kind < kInputKindCount; ++kind) {
    if (kindMask & (1 << kind)) {
      SetInputKind(kind);
      break;
    }
  }
}

AIFncBlkDef::AIFncBlkDef(const char *name, int32_t channel) : IOFncBlkDef(kBlkAI, name, channel) {}

AIFncBlkDef::AIFncBlkDef(int32_t channel) : IOFncBlkDef(kBlkAI, channel) {}

AIFncBlkDef::AIFncBlkDef(pStreamReader &outer) : IOFncBlkDef(outer) {
  pStreamReader record(&outer);
  // An empty record leaves the member defaults in place.
  if (record.IsEmpty())
    return;
  const int32_t version = static_cast<int32_t>(record.Version());
  // Not range-checked here; the lookup functions guard against an index outside the table. Format
  // is not derived from it either.
  record.GetInt32(&InputKind);
  record.GetInt32(&KindMask);
  record.GetDouble(&InputLo);
  record.GetDouble(&InputHi);
  if (version >= 120)
    Filter.Read(record);
  else
    ReadInt32AsValue(record, Filter);
  // Sets bit 9 for old records: a stored mask of 511 becomes 1023.
  if (version <= 108)
    KindMask |= 1 << kThermTypeIIIKind;
}

bool AIFncBlkDef::SetInputKind(int32_t kind) {
  const ValueFormat *format = AIInputKindFormat(kind);
  // The lookup doubles as the range check, before any member changes, so kind 15 or -1 leaves the
  // block untouched.
  if (!format)
    return false;
  InputKind = kind;
  Format = *format;
  return true;
}

InputLinks AIFncBlkDef::GetInputLinks() const {
  InputLinks links;
  AddInputLink(links, kSideRight, 0.75, Filter);
  return links;
}

void AIFncBlkDef::Write(pStreamW &outer) const {
  IOFncBlkDef::Write(outer);
  pStreamWChild record(outer, ClassRecord().type, ClassRecord().version);
  record.PutInt32(InputKind);
  record.PutInt32(KindMask);
  record.PutDouble(InputLo);
  record.PutDouble(InputHi);
  Filter.Write(record);
}

void AIFncBlkDef::RenameLinks(const char *oldName, const char *newName) {
  ReplaceName(Filter.Source, oldName, newName);
}
