#include "blocks/PULFncBlkDef.h"

#include "base/pStreamRecord.h"
#include "blocks/LegacyInputs.h"

PULFncBlkDef::PULFncBlkDef(const char *name) : FncBlkDef(kBlkPUL, name) {}

PULFncBlkDef::PULFncBlkDef(pStreamReader &outer) : FncBlkDef(outer), Input(), PulseWidth() {
  pStreamReader record(&outer);
  if (record.IsEmpty())
    return;
  const int32_t version = static_cast<int32_t>(record.Version());
  if (version < 104)
    ReadNameAsLinkedInput(record, Input);
  else
    Input.Read(record);
  PulseWidth.Read(record, version);
  record.GetInt32(&Slope);
  record.GetInt32(&Shape);
}

InputLinks PULFncBlkDef::GetInputLinks() const {
  InputLinks links;
  AddInputLink(links, kSideLeft, 0.5, Input);
  AddInputLink(links, kSideBottom, 0.5, PulseWidth);
  return links;
}

void PULFncBlkDef::Write(pStreamW &outer) const {
  FncBlkDef::Write(outer);
  pStreamWChild record(outer, ClassRecord().type, ClassRecord().version);
  Input.Write(record);
  PulseWidth.Write(record);
  record.PutInt32(Slope);
  record.PutInt32(Shape);
}

void PULFncBlkDef::RenameLinks(const char *oldName, const char *newName) {
  ReplaceInputName(Input, oldName, newName);
  ReplaceInputName(PulseWidth, oldName, newName);
}
