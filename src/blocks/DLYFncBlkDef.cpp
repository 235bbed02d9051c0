#include "blocks/DLYFncBlkDef.h"

#include "base/pStreamRecord.h"
#include "blocks/LegacyInputs.h"

DLYFncBlkDef::DLYFncBlkDef(const char *name) : FncBlkDef(kBlkDLY, name) {}

DLYFncBlkDef::DLYFncBlkDef(pStreamReader &outer) : FncBlkDef(outer), Input(), OnDelay(), OffDelay() {
  pStreamReader record(&outer);
  if (record.IsEmpty())
    return;
  const int32_t version = static_cast<int32_t>(record.Version());
  if (version < 104)
    ReadNameAsLinkedInput(record, Input);
  else
    Input.Read(record);
  OnDelay.Read(record, version);
  OffDelay.Read(record, version);
  if (version > 104)
    record.GetInt32(&OutputEdge);
}

InputLinks DLYFncBlkDef::GetInputLinks() const {
  InputLinks links;
  AddInputLink(links, kSideLeft, 0.5, Input);
  AddInputLink(links, kSideBottom, 0.33, OnDelay);
  AddInputLink(links, kSideBottom, 0.66, OffDelay);
  return links;
}

void DLYFncBlkDef::Write(pStreamW &outer) const {
  FncBlkDef::Write(outer);
  pStreamWChild record(outer, ClassRecord().type, ClassRecord().version);
  Input.Write(record);
  OnDelay.Write(record);
  OffDelay.Write(record);
  record.PutInt32(OutputEdge);
}

void DLYFncBlkDef::RenameLinks(const char *oldName, const char *newName) {
  ReplaceInputName(Input, oldName, newName);
  ReplaceInputName(OnDelay, oldName, newName);
  ReplaceInputName(OffDelay, oldName, newName);
}
