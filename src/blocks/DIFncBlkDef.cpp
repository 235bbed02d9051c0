/*
 * Stores the digital input's single option in a class record after the base part, and reads it
 * back in that order.
 */
#include "blocks/DIFncBlkDef.h"

#include "base/pStreamRecord.h"

DIFncBlkDef::DIFncBlkDef(const char *name, int32_t channel) : IOFncBlkDef(kBlkDI, name, channel) {}

DIFncBlkDef::DIFncBlkDef(int32_t channel) : IOFncBlkDef(kBlkDI, channel) {}

// A new block starts at 0, but one being read starts at 1, which stays for versions up to 102.
DIFncBlkDef::DIFncBlkDef(pStreamReader &outer) : IOFncBlkDef(outer), NormallyOpen(1) {
  pStreamReader record(&outer);
  if (record.Version() > 102)
    record.GetInt32(&NormallyOpen);
}

void DIFncBlkDef::Write(pStreamW &outer) const {
  IOFncBlkDef::Write(outer);
  pStreamWChild record(outer, ClassRecord().type, ClassRecord().version);
  record.PutInt32(NormallyOpen);
}
