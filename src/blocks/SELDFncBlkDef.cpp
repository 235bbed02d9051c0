#include "blocks/SELDFncBlkDef.h"

#include "base/pStreamRecord.h"
#include "blocks/LegacyInputs.h"

SELDFncBlkDef::SELDFncBlkDef(const char *name) : FncBlkDef(kBlkSELD, name) {}

SELDFncBlkDef::SELDFncBlkDef(pStreamReader &outer) : FncBlkDef(outer), InputA(), InputB() {
  pStreamReader record(&outer);
  if (record.IsEmpty())
    return;
  const int32_t version = static_cast<int32_t>(record.Version());
  if (version < 104) {
    ReadNameAsLinkedInput(record, InputA);
    ReadNameAsLinkedInput(record, InputB);
  } else {
    InputA.Read(record);
    InputB.Read(record);
  }
  Selector.Read(record);
  record.GetInt32(&SelectorEdge);
  if (version > 104)
    record.GetInt32(&OutputEdge);
}

InputLinks SELDFncBlkDef::GetInputLinks() const {
  InputLinks links;
  AddInputLink(links, kSideLeft, 0.33, InputA);
  AddInputLink(links, kSideLeft, 0.66, InputB);
  AddNameLink(links, kSideBottom, 0.5, Selector);
  return links;
}

void SELDFncBlkDef::Write(pStreamW &outer) const {
  FncBlkDef::Write(outer);
  pStreamWChild record(outer, ClassRecord().type, ClassRecord().version);
  InputA.Write(record);
  InputB.Write(record);
  Selector.Write(record);
  record.PutInt32(SelectorEdge);
  record.PutInt32(OutputEdge);
}

void SELDFncBlkDef::RenameLinks(const char *oldName, const char *newName) {
  ReplaceInputName(InputA, oldName, newName);
  ReplaceInputName(InputB, oldName, newName);
  ReplaceName(Selector, oldName, newName);
}
