#include "blocks/AOFncBlkDef.h"

#include "base/pStreamRecord.h"

AOFncBlkDef::AOFncBlkDef(const char *name, int32_t channel) : IOFncBlkDef(kBlkAO, name, channel) {}

AOFncBlkDef::AOFncBlkDef(int32_t channel) : IOFncBlkDef(kBlkAO, channel) {}

// The output kind came with version 113.
AOFncBlkDef::AOFncBlkDef(pStreamReader &outer) : IOFncBlkDef(outer) {
  pStreamReader record(&outer);
  const int32_t version = static_cast<int32_t>(record.Version());
  Source.Read(record);
  record.GetDouble(&OutputLo);
  record.GetDouble(&OutputHi);
  if (version > 112)
    record.GetInt32(&OutputKind);
}

InputLinks AOFncBlkDef::GetInputLinks() const {
  InputLinks links;
  AddNameLink(links, kSideLeft, 0.5, Source);
  return links;
}

void AOFncBlkDef::Write(pStreamW &outer) const {
  IOFncBlkDef::Write(outer);
  pStreamWChild record(outer, ClassRecord().type, ClassRecord().version);
  Source.Write(record);
  record.PutDouble(OutputLo);
  record.PutDouble(OutputHi);
  record.PutInt32(OutputKind);
}

void AOFncBlkDef::RenameLinks(const char *oldName, const char *newName) { ReplaceName(Source, oldName, newName); }
