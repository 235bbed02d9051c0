/*
 * Stores the two value blocks, each as the base class's data followed by a nested record of its
 * own. That record holds the flag for using an initial value, then the value: a float for the
 * analog block, a byte for the digital one.
 */
#include "blocks/AVFncBlkDef.h"

#include "base/pStreamRecord.h"

AVFncBlkDef::AVFncBlkDef(const char *name) : FncBlkDef(kBlkAV, name) {}

AVFncBlkDef::AVFncBlkDef(pStreamReader &outer) : FncBlkDef(outer) {
  pStreamReader record(&outer);
  // Must match the order in Write.
  record.GetByte(&UseInitial);
  record.GetFloat(&InitialValue);
}

void AVFncBlkDef::Write(pStreamW &outer) const {
  FncBlkDef::Write(outer);
  pStreamWChild record(outer, ClassRecord().type, ClassRecord().version);
  record.PutByte(UseInitial);
  record.PutFloat(InitialValue);
}

DVFncBlkDef::DVFncBlkDef(const char *name) : FncBlkDef(kBlkDV, name) {}

DVFncBlkDef::DVFncBlkDef(pStreamReader &outer) : FncBlkDef(outer) {
  pStreamReader record(&outer);
  record.GetByte(&UseInitial);
  record.GetByte(&InitialOn);
}

void DVFncBlkDef::Write(pStreamW &outer) const {
  FncBlkDef::Write(outer);
  pStreamWChild record(outer, ClassRecord().type, ClassRecord().version);
  record.PutByte(UseInitial);
  record.PutByte(InitialOn);
}
