#include "blocks/LVDFncBlkDef.h"

#include "base/pStreamRecord.h"

LVDFncBlkDef::LVDFncBlkDef(const char *name) : FncBlkDef(kBlkLVD, name) {}

LVDFncBlkDef::LVDFncBlkDef(pStreamReader &outer) : FncBlkDef(outer), Input(), Threshold() {
  pStreamReader record(&outer);
  const int32_t version = static_cast<int32_t>(record.Version());
  Input.Read(record);
  Threshold.Read(record);
  if (version > 104)
    record.GetInt32(&OutputEdge);
}

InputLinks LVDFncBlkDef::GetInputLinks() const {
  InputLinks links;
  AddInputLink(links, kSideLeft, 0.5, Input);
  AddInputLink(links, kSideBottom, 0.5, Threshold);
  return links;
}

void LVDFncBlkDef::Write(pStreamW &outer) const {
  FncBlkDef::Write(outer);
  pStreamWChild record(outer, ClassRecord().type, ClassRecord().version);
  Input.Write(record);
  Threshold.Write(record);
  record.PutInt32(OutputEdge);
}

void LVDFncBlkDef::RenameLinks(const char *oldName, const char *newName) {
  ReplaceInputName(Input, oldName, newName);
  ReplaceInputName(Threshold, oldName, newName);
}
