#include "blocks/DOFncBlkDef.h"

#include "base/pStreamRecord.h"

DOFncBlkDef::DOFncBlkDef(const char *name, int32_t channel) : IOFncBlkDef(kBlkDO, name, channel) {}

DOFncBlkDef::DOFncBlkDef(int32_t channel) : IOFncBlkDef(kBlkDO, channel) {}

DOFncBlkDef::DOFncBlkDef(pStreamReader &outer) : IOFncBlkDef(outer) {
  pStreamReader record(&outer);
  Source.Read(record);
}

InputLinks DOFncBlkDef::GetInputLinks() const {
  InputLinks links;
  AddNameLink(links, kSideLeft, 0.5, Source);
  return links;
}

void DOFncBlkDef::Write(pStreamW &outer) const {
  IOFncBlkDef::Write(outer);
  pStreamWChild record(outer, ClassRecord().type, ClassRecord().version);
  Source.Write(record);
}

void DOFncBlkDef::RenameLinks(const char *oldName, const char *newName) { ReplaceName(Source, oldName, newName); }
