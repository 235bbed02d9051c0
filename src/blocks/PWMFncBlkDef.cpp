#include "blocks/PWMFncBlkDef.h"

#include "base/pStreamRecord.h"

PWMFncBlkDef::PWMFncBlkDef(const char *name) : FncBlkDef(kBlkPWM, name) {}

PWMFncBlkDef::PWMFncBlkDef(pStreamReader &outer) : FncBlkDef(outer), Input(), CycleTime() {
  pStreamReader record(&outer);
  const int32_t version = static_cast<int32_t>(record.Version());
  Input.Read(record);
  CycleTime.Read(record, version);
  if (version > 104)
    record.GetInt32(&OutputEdge);
}

InputLinks PWMFncBlkDef::GetInputLinks() const {
  InputLinks links;
  AddInputLink(links, kSideLeft, 0.5, Input);
  AddInputLink(links, kSideBottom, 0.5, CycleTime);
  return links;
}

void PWMFncBlkDef::Write(pStreamW &outer) const {
  FncBlkDef::Write(outer);
  pStreamWChild record(outer, ClassRecord().type, ClassRecord().version);
  Input.Write(record);
  CycleTime.Write(record);
  record.PutInt32(OutputEdge);
}

void PWMFncBlkDef::RenameLinks(const char *oldName, const char *newName) {
  ReplaceInputName(Input, oldName, newName);
  ReplaceInputName(CycleTime, oldName, newName);
}
