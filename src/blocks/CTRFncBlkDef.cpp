#include "blocks/CTRFncBlkDef.h"

#include "base/pStreamRecord.h"

CTRFncBlkDef::CTRFncBlkDef(const char *name) : FncBlkDef(kBlkCTR, name) {}

CTRFncBlkDef::CTRFncBlkDef(pStreamReader &outer) : FncBlkDef(outer) {
  pStreamReader record(&outer);
  const int32_t version = static_cast<int32_t>(record.Version());
  Count.Read(record);
  Reset.Read(record);
  record.GetInt32(&CountEdge);
  record.GetInt32(&ResetEdge);
  if (version >= 118)
    record.GetByte(&NonVolatile);
}

InputLinks CTRFncBlkDef::GetInputLinks() const {
  InputLinks links;
  AddNameLink(links, kSideLeft, 0.5, Count);
  AddNameLink(links, kSideBottom, 0.5, Reset);
  return links;
}

void CTRFncBlkDef::Write(pStreamW &outer) const {
  FncBlkDef::Write(outer);
  pStreamWChild record(outer, ClassRecord().type, ClassRecord().version);
  Count.Write(record);
  Reset.Write(record);
  record.PutInt32(CountEdge);
  record.PutInt32(ResetEdge);
  record.PutByte(NonVolatile);
}

void CTRFncBlkDef::RenameLinks(const char *oldName, const char *newName) {
  ReplaceName(Count, oldName, newName);
  ReplaceName(Reset, oldName, newName);
}
