/*
 * Keeps a block with an input, a threshold and an output edge. Reading, writing, link listing and
 * renaming share the one list in Fields, so they cannot disagree on order.
 */
#include "blocks/LVDFncBlkDef.h"

#include "base/pStreamRecord.h"
#include "blocks/BlockFields.h"

LVDFncBlkDef::LVDFncBlkDef(const char *name) : FncBlkDef(kBlkLVD, name) {}

template <typename Self, typename Field> void LVDFncBlkDef::Fields(Self &self, Field &&field) {
  field(self.Input, LinkAt{kSideLeft, 0.5});
  field(self.Threshold, LinkAt{kSideBottom, 0.5});
  // A plain number, so it has no wire end; a version 104 record leaves it at 0.
  field(self.OutputEdge, Since{105});
}

LVDFncBlkDef::LVDFncBlkDef(pStreamReader &outer) : FncBlkDef(outer), Input(), Threshold() {
  pStreamReader record(&outer);
  Fields(*this, BlockFieldReader(record));
}

InputLinks LVDFncBlkDef::GetInputLinks() const { return LinksOfFields(*this); }

void LVDFncBlkDef::Write(pStreamW &outer) const {
  FncBlkDef::Write(outer);
  pStreamWChild record(outer, ClassRecord().type, ClassRecord().version);
  WriteFields(*this, record);
}

void LVDFncBlkDef::RenameLinks(const char *oldName, const char *newName) { RenameInFields(*this, oldName, newName); }
