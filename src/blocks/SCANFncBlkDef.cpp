#include "blocks/SCANFncBlkDef.h"

#include "base/pStreamRecord.h"

SCANFncBlkDef::SCANFncBlkDef(const char *name) : FncBlkDef(kBlkSCAN, name) {}

SCANFncBlkDef::SCANFncBlkDef(pStreamReader &outer) : FncBlkDef(outer), Input() {
  pStreamReader record(&outer);
  Input.Read(record);
  if (record.Version() > 107) {
    ScanRate.Read(record);
    ScanPause.Read(record);
  }
}

InputLinks SCANFncBlkDef::GetInputLinks() const {
  InputLinks links;
  AddInputLink(links, kSideLeft, 0.33, Input);
  AddInputLink(links, kSideTop, 0.2, ScanRate);
  AddInputLink(links, kSideTop, 0.4, ScanPause);
  return links;
}

void SCANFncBlkDef::Write(pStreamW &outer) const {
  FncBlkDef::Write(outer);
  pStreamWChild record(outer, ClassRecord().type, ClassRecord().version);
  Input.Write(record);
  ScanRate.Write(record);
  ScanPause.Write(record);
}

void SCANFncBlkDef::RenameLinks(const char *oldName, const char *newName) {
  ReplaceInputName(Input, oldName, newName);
  ReplaceInputName(ScanRate, oldName, newName);
  ReplaceInputName(ScanPause, oldName, newName);
}
