/*
 * Loads and stores the two rates of the block in a nested class record that follows the base part.
 */
#include "blocks/PIRFncBlkDef.h"

#include "base/pStreamRecord.h"

PIRFncBlkDef::PIRFncBlkDef(const char *name) : IOFncBlkDef(kBlkPIR, name, -1) { Format.Set("m/sec", 1, 0, 100); }

PIRFncBlkDef::PIRFncBlkDef(pStreamReader &outer) : IOFncBlkDef(outer) {
  // The outer record's version decides, before a nested reader is opened on it.
  if (outer.Version() <= 101)
    return;
  pStreamReader record(&outer);
  record.GetDouble(&MovementRate);
  record.GetDouble(&StillRate);
}

void PIRFncBlkDef::Write(pStreamW &outer) const {
  IOFncBlkDef::Write(outer);
  pStreamWChild record(outer, ClassRecord().type, ClassRecord().version);
  record.PutDouble(MovementRate);
  record.PutDouble(StillRate);
}
