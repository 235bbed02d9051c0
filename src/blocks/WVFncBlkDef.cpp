/*
 * Saves and loads two weather blocks, each with a parameter, a location and an option; the second
 * also has a day. A block made from a name starts in "oC" from -20 to 30, while one made from a
 * stream leaves its format to the base class, which reads first.
 */
#include "blocks/WVFncBlkDef.h"

#include "base/pStreamRecord.h"
#include "blocks/FixedText.h"

namespace {

void SetWeatherFormat(ValueFormat &format) { format.Set("oC", 1, -20, 30); }

} // namespace

WVFncBlkDef::WVFncBlkDef(const char *name) : FncBlkDef(kBlkWV, name) { SetWeatherFormat(Format); }

WVFncBlkDef::WVFncBlkDef(pStreamReader &outer) : FncBlkDef(outer) {
  pStreamReader record(&outer);
  const int32_t version = static_cast<int32_t>(record.Version());
  record.GetInt32(&Parameter);
  ReadFixedText(record, Location, kWeatherLocationSize);
  // Older records end before this byte, so Option then keeps its initial value.
  if (version >= kWeatherOptionVersion)
    record.GetByte(&Option);
}

void WVFncBlkDef::Write(pStreamW &outer) const {
  FncBlkDef::Write(outer);
  pStreamWChild record(outer, ClassRecord().type, ClassRecord().version);
  record.PutInt32(Parameter);
  WriteFixedText(record, Location, kWeatherLocationSize);
  record.PutByte(Option);
}

WFVFncBlkDef::WFVFncBlkDef(const char *name) : FncBlkDef(kBlkWFV, name) { SetWeatherFormat(Format); }

WFVFncBlkDef::WFVFncBlkDef(pStreamReader &outer) : FncBlkDef(outer) {
  pStreamReader record(&outer);
  const int32_t version = static_cast<int32_t>(record.Version());
  record.GetInt32(&Parameter);
  ReadFixedText(record, Location, kWeatherLocationSize);
  // Day precedes the version test, so it is read from older records too.
  record.GetInt32(&Day);
  if (version >= kWeatherOptionVersion)
    record.GetByte(&Option);
}

void WFVFncBlkDef::Write(pStreamW &outer) const {
  FncBlkDef::Write(outer);
  pStreamWChild record(outer, ClassRecord().type, ClassRecord().version);
  record.PutInt32(Parameter);
  WriteFixedText(record, Location, kWeatherLocationSize);
  record.PutInt32(Day);
  // Option is written unconditionally and last, matching the order of the reading constructor.
  record.PutByte(Option);
}
