/*
 * Builds, reads and stores the delay block, whose field list also gives its three wire ends and
 * the inputs a rename must reach.
 */
#include "blocks/DLYFncBlkDef.h"

#include "base/pStreamRecord.h"
#include "blocks/BlockFields.h"

DLYFncBlkDef::DLYFncBlkDef(const char *name) : FncBlkDef(kBlkDLY, name) {}

template <typename Self, typename Field> void DLYFncBlkDef::Fields(Self &self, Field &&field) {
  field(self.Input, LinkAt{kSideLeft, 0.5}, NameBefore{104});
  field(self.OnDelay, LinkAt{kSideBottom, 0.33});
  field(self.OffDelay, LinkAt{kSideBottom, 0.66});
  field(self.OutputEdge, Since{105});
}

// Clearing drops the new-block defaults, a "--none--" link and delays of 1, so that fields a
// record lacks stay unlinked and 0.
DLYFncBlkDef::DLYFncBlkDef(pStreamReader &outer) : FncBlkDef(outer), Input(), OnDelay(), OffDelay() {
  pStreamReader record(&outer);
  if (!record.IsEmpty())
    Fields(*this, BlockFieldReader(record));
}

InputLinks DLYFncBlkDef::GetInputLinks() const { return LinksOfFields(*this); }

void DLYFncBlkDef::Write(pStreamW &outer) const {
  FncBlkDef::Write(outer);
  pStreamWChild record(outer, ClassRecord().type, ClassRecord().version);
  WriteFields(*this, record);
}

void DLYFncBlkDef::RenameLinks(const char *oldName, const char *newName) { RenameInFields(*this, oldName, newName); }
