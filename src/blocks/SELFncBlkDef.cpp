/*
 * Holds the analog selector's two inputs, its selector name and edge option, all listed in Fields,
 * which sets both the record order and the place of each link on the block's outline.
 */
#include "blocks/SELFncBlkDef.h"

#include "base/pStreamRecord.h"
#include "blocks/BlockFields.h"

SELFncBlkDef::SELFncBlkDef(const char *name) : FncBlkDef(kBlkSEL, name) {}

template <typename Self, typename Field> void SELFncBlkDef::Fields(Self &self, Field &&field) {
  field(self.InputA, LinkAt{kSideLeft, 0.33});
  field(self.InputB, LinkAt{kSideLeft, 0.66});
  field(self.Selector, LinkAt{kSideBottom, 0.5});
  field(self.SelectorEdge);
}

SELFncBlkDef::SELFncBlkDef(pStreamReader &outer) : FncBlkDef(outer), InputA(), InputB() {
  // The test is on the outer record's version, and it comes before the nested reader is opened, so
  // nothing is taken from outer for a class record that was not stored.
  if (outer.Version() <= 102)
    return;
  pStreamReader record(&outer);
  Fields(*this, BlockFieldReader(record));
}

InputLinks SELFncBlkDef::GetInputLinks() const { return LinksOfFields(*this); }

void SELFncBlkDef::Write(pStreamW &outer) const {
  FncBlkDef::Write(outer);
  pStreamWChild record(outer, ClassRecord().type, ClassRecord().version);
  WriteFields(*this, record);
}

void SELFncBlkDef::RenameLinks(const char *oldName, const char *newName) { RenameInFields(*this, oldName, newName); }
