#include "blocks/GateFncBlkDef.h"

#include "base/pStreamRecord.h"
#include "blocks/LegacyInputs.h"

GateFncBlkDef::GateFncBlkDef(int32_t type, const char *name) : FncBlkDef(type, name) {}

GateFncBlkDef::GateFncBlkDef(pStreamReader &outer) : FncBlkDef(outer), InputA(), InputB() {
  pStreamReader record(&outer);
  if (record.IsEmpty())
    return;
  if (record.Version() < 104) {
    ReadNameAsLinkedInput(record, InputA);
    ReadNameAsLinkedInput(record, InputB);
  } else {
    InputA.Read(record);
    InputB.Read(record);
  }
  record.GetInt32(&OutputEdge);
}

InputLinks GateFncBlkDef::GetInputLinks() const {
  InputLinks links;
  AddInputLink(links, kSideLeft, 0.33, InputA);
  AddInputLink(links, kSideLeft, 0.66, InputB);
  return links;
}

void GateFncBlkDef::Write(pStreamW &outer) const {
  FncBlkDef::Write(outer);
  pStreamWChild record(outer, ClassRecord().type, ClassRecord().version);
  InputA.Write(record);
  InputB.Write(record);
  record.PutInt32(OutputEdge);
}

void GateFncBlkDef::RenameLinks(const char *oldName, const char *newName) {
  ReplaceInputName(InputA, oldName, newName);
  ReplaceInputName(InputB, oldName, newName);
}
