#include "blocks/LCDBRIGHTNESSFncBlkDef.h"

#include "base/pStreamRecord.h"

LCDBRIGHTNESSFncBlkDef::LCDBRIGHTNESSFncBlkDef() : IOFncBlkDef(kBlkLCDBRIGHTNESS, kFixedName, -1) {}

LCDBRIGHTNESSFncBlkDef::LCDBRIGHTNESSFncBlkDef(pStreamReader &outer)
    : IOFncBlkDef(outer), Brightness(), Input() {
  pStreamReader record(&outer);
  Brightness.Read(record);
  Input.Read(record);
}

InputLinks LCDBRIGHTNESSFncBlkDef::GetInputLinks() const {
  InputLinks links;
  AddInputLink(links, kSideLeft, 0.3, Brightness);
  AddInputLink(links, kSideLeft, 0.6, Input);
  return links;
}

void LCDBRIGHTNESSFncBlkDef::Write(pStreamW &outer) const {
  IOFncBlkDef::Write(outer);
  pStreamWChild record(outer, ClassRecord().type, ClassRecord().version);
  Brightness.Write(record);
  Input.Write(record);
}

void LCDBRIGHTNESSFncBlkDef::RenameLinks(const char *oldName, const char *newName) {
  ReplaceInputName(Brightness, oldName, newName);
  ReplaceInputName(Input, oldName, newName);
}
