/*
 * Builds, stores and relinks the pulse-width block by running one ordered field list over the
 * record, the input links and the names they hold.
 */
#include "blocks/PWMFncBlkDef.h"

#include "base/pStreamRecord.h"
#include "blocks/BlockFields.h"

PWMFncBlkDef::PWMFncBlkDef(const char *name) : FncBlkDef(kBlkPWM, name) {}

template <typename Self, typename Field> void PWMFncBlkDef::Fields(Self &self, Field &&field) {
  field(self.Input, LinkAt{kSideLeft, 0.5});
  field(self.CycleTime, LinkAt{kSideBottom, 0.5});
  // Records of version 104 and below end after CycleTime, so reading OutputEdge from them must be
  // skipped.
  field(self.OutputEdge, Since{105});
}

PWMFncBlkDef::PWMFncBlkDef(pStreamReader &outer) : FncBlkDef(outer), Input(), CycleTime() {
  pStreamReader record(&outer);
  Fields(*this, BlockFieldReader(record));
}

InputLinks PWMFncBlkDef::GetInputLinks() const { return LinksOfFields(*this); }

void PWMFncBlkDef::Write(pStreamW &outer) const {
  FncBlkDef::Write(outer);
  pStreamWChild record(outer, ClassRecord().type, ClassRecord().version);
  WriteFields(*this, record);
}

void PWMFncBlkDef::RenameLinks(const char *oldName, const char *newName) { RenameInFields(*this, oldName, newName); }
