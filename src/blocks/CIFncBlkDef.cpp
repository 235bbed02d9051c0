#include "blocks/CIFncBlkDef.h"

#include "base/pStreamRecord.h"

CIFncBlkDef::CIFncBlkDef(const char *name, int32_t channel) : IOFncBlkDef(kBlkCI, name, channel) {
  Format.Set("Cnts", 0, 0, 10000);
}

CIFncBlkDef::CIFncBlkDef(int32_t channel) : IOFncBlkDef(kBlkCI, channel) { Format.Set("Cnts", 0, 0, 10000); }

CIFncBlkDef::CIFncBlkDef(pStreamReader &outer) : IOFncBlkDef(outer) {
  pStreamReader record(&outer);
  record.GetFloat(&UnitsPerPulse);
  Reset.Read(record);
  record.GetInt32(&ResetEdge);
}

InputLinks CIFncBlkDef::GetInputLinks() const {
  InputLinks links;
  AddNameLink(links, kSideRight, 0.7, Reset);
  return links;
}

void CIFncBlkDef::Write(pStreamW &outer) const {
  IOFncBlkDef::Write(outer);
  pStreamWChild record(outer, ClassRecord().type, ClassRecord().version);
  record.PutFloat(UnitsPerPulse);
  Reset.Write(record);
  record.PutInt32(ResetEdge);
}

void CIFncBlkDef::RenameLinks(const char *oldName, const char *newName) { ReplaceName(Reset, oldName, newName); }
