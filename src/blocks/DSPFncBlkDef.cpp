#include "blocks/DSPFncBlkDef.h"

#include "base/pStreamRecord.h"

DSPFncBlkDef::DSPFncBlkDef() : IOFncBlkDef(kBlkDSP, kFixedName, -1) {}

DSPFncBlkDef::DSPFncBlkDef(pStreamReader &outer) : IOFncBlkDef(outer) {
  pStreamReader record(&outer);
  Source.Read(record);
}

InputLinks DSPFncBlkDef::GetInputLinks() const {
  InputLinks links;
  AddNameLink(links, kSideLeft, 0.5, Source);
  return links;
}

void DSPFncBlkDef::Write(pStreamW &outer) const {
  IOFncBlkDef::Write(outer);
  pStreamWChild record(outer, ClassRecord().type, ClassRecord().version);
  Source.Write(record);
}

void DSPFncBlkDef::RenameLinks(const char *oldName, const char *newName) { ReplaceName(Source, oldName, newName); }
