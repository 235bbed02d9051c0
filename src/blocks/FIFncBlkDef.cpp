/*
 * Loads and stores the frequency input block, whose scale sits in a class record after the base
 * part.
 */
#include "blocks/FIFncBlkDef.h"

#include "base/pStreamRecord.h"

// New blocks get their format here; the reading constructor leaves Format to the base.
FIFncBlkDef::FIFncBlkDef(const char *name, int32_t channel) : IOFncBlkDef(kBlkFI, name, channel) {
  Format.Set("Hz", 0, 0, 500);
}

FIFncBlkDef::FIFncBlkDef(int32_t channel) : IOFncBlkDef(kBlkFI, channel) { Format.Set("Hz", 0, 0, 500); }

FIFncBlkDef::FIFncBlkDef(pStreamReader &outer) : IOFncBlkDef(outer) {
  pStreamReader record(&outer);
  record.GetFloat(&UnitsPerHz);
}

void FIFncBlkDef::Write(pStreamW &outer) const {
  IOFncBlkDef::Write(outer);
  pStreamWChild record(outer, ClassRecord().type, ClassRecord().version);
  record.PutFloat(UnitsPerHz);
}
