/*
 * Ties a clock block's value format to the clock field it shows: selecting a field sets both from
 * a table, while loading takes the format from the base part and only the field index from the
 * class record.
 */
#include "blocks/RTCFncBlkDef.h"

#include "base/pStreamRecord.h"

namespace {

struct FieldFormat {
  const char *units;
  float lo;
  float hi;
};

// Rows 7 and 8 span a whole day: 24 × 60 = 1440 minutes and 24 × 3600 = 86400 seconds.
constexpr FieldFormat kFields[RTCFncBlkDef::kFieldCount] = {
    {"Yr", 2000, 2050}, {"Mo", 1, 12},  {"Day", 1, 31},   {"Hr", 0, 23},     {"Min", 0, 59},
    {"Sec", 0, 59},     {"WDay", 1, 7}, {"Min", 0, 1440}, {"Sec", 0, 86400},
};

} // namespace

ValueFormat RtcFieldFormat(int32_t index) {
  if (index < 0 || index >= RTCFncBlkDef::kFieldCount)
    return {};
  const FieldFormat &f = kFields[index];
  return ValueFormat(f.units, 0, f.lo, f.hi);
}

RTCFncBlkDef::RTCFncBlkDef(const char *name) : FncBlkDef(kBlkRTC, name) { SelectRtcField(0); }

RTCFncBlkDef::RTCFncBlkDef(pStreamReader &outer) : FncBlkDef(outer) {
  pStreamReader record(&outer);
  record.GetInt32(&Field);
}

void RTCFncBlkDef::Write(pStreamW &outer) const {
  FncBlkDef::Write(outer);
  pStreamWChild record(outer, ClassRecord().type, ClassRecord().version);
  record.PutInt32(Field);
}

void RTCFncBlkDef::SelectRtcField(int32_t index) {
  if (index < 0 || index >= kFieldCount)
    return;
  Format = RtcFieldFormat(index);
  Field = index;
}
