#include "blocks/SELFncBlkDef.h"

#include "base/pStreamRecord.h"

SELFncBlkDef::SELFncBlkDef(const char *name) : FncBlkDef(kBlkSEL, name) {}

SELFncBlkDef::SELFncBlkDef(pStreamReader &outer) : FncBlkDef(outer), InputA(), InputB() {
  if (outer.Version() <= 102)
    return;
  pStreamReader record(&outer);
  InputA.Read(record);
  InputB.Read(record);
  Selector.Read(record);
  record.GetInt32(&SelectorEdge);
}

InputLinks SELFncBlkDef::GetInputLinks() const {
  InputLinks links;
  AddInputLink(links, kSideLeft, 0.33, InputA);
  AddInputLink(links, kSideLeft, 0.66, InputB);
  AddNameLink(links, kSideBottom, 0.5, Selector);
  return links;
}

void SELFncBlkDef::Write(pStreamW &outer) const {
  FncBlkDef::Write(outer);
  pStreamWChild record(outer, ClassRecord().type, ClassRecord().version);
  InputA.Write(record);
  InputB.Write(record);
  Selector.Write(record);
  record.PutInt32(SelectorEdge);
}

void SELFncBlkDef::RenameLinks(const char *oldName, const char *newName) {
  ReplaceInputName(InputA, oldName, newName);
  ReplaceInputName(InputB, oldName, newName);
  ReplaceName(Selector, oldName, newName);
}
