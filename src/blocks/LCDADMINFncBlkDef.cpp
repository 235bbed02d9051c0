#include "blocks/LCDADMINFncBlkDef.h"

#include "base/pStreamRecord.h"

LCDADMINFncBlkDef::LCDADMINFncBlkDef() : IOFncBlkDef(kBlkLCDADMIN, kFixedName, -1) {}

LCDADMINFncBlkDef::LCDADMINFncBlkDef(pStreamReader &outer) : IOFncBlkDef(outer) {
  pStreamReader record(&outer);
  Input.Read(record);
}

InputLinks LCDADMINFncBlkDef::GetInputLinks() const {
  InputLinks links;
  AddInputLink(links, kSideLeft, 0.5, Input);
  return links;
}

void LCDADMINFncBlkDef::Write(pStreamW &outer) const {
  IOFncBlkDef::Write(outer);
  pStreamWChild record(outer, ClassRecord().type, ClassRecord().version);
  Input.Write(record);
}

void LCDADMINFncBlkDef::RenameLinks(const char *oldName, const char *newName) {
  ReplaceInputName(Input, oldName, newName);
}
