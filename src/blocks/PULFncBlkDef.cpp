/*
 * Builds, stores and relinks the pulse block around a single field list, Fields, which gives
 * loading, saving, link listing and renaming the same fields in the same order.
 */
#include "blocks/PULFncBlkDef.h"

#include "base/pStreamRecord.h"
#include "blocks/BlockFields.h"

PULFncBlkDef::PULFncBlkDef(const char *name) : FncBlkDef(kBlkPUL, name) {}

template <typename Self, typename Field> void PULFncBlkDef::Fields(Self &self, Field &&field) {
  field(self.Input, LinkAt{kSideLeft, 0.5}, NameBefore{104});
  field(self.PulseWidth, LinkAt{kSideBottom, 0.5});
  field(self.Slope);
  field(self.Shape);
}

PULFncBlkDef::PULFncBlkDef(pStreamReader &outer) : FncBlkDef(outer), Input(), PulseWidth() {
  pStreamReader record(&outer);
  // With an empty record the fields are skipped: both inputs stay cleared, and Slope and Shape
  // stay 0.
  if (!record.IsEmpty())
    Fields(*this, BlockFieldReader(record));
}

InputLinks PULFncBlkDef::GetInputLinks() const { return LinksOfFields(*this); }

void PULFncBlkDef::Write(pStreamW &outer) const {
  FncBlkDef::Write(outer);
  pStreamWChild record(outer, ClassRecord().type, ClassRecord().version);
  WriteFields(*this, record);
}

void PULFncBlkDef::RenameLinks(const char *oldName, const char *newName) { RenameInFields(*this, oldName, newName); }
