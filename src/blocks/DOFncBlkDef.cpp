/*
 * Stores the digital output's source name after the base part, and uses the same one-field list to
 * draw its wire end and follow renames.
 */
#include "blocks/DOFncBlkDef.h"

#include "base/pStreamRecord.h"
#include "blocks/BlockFields.h"

DOFncBlkDef::DOFncBlkDef(const char *name, int32_t channel) : IOFncBlkDef(kBlkDO, name, channel) {}

DOFncBlkDef::DOFncBlkDef(int32_t channel) : IOFncBlkDef(kBlkDO, channel) {}

template <typename Self, typename Field> void DOFncBlkDef::Fields(Self &self, Field &&field) {
  field(self.Source, LinkAt{kSideLeft, 0.5});
}

DOFncBlkDef::DOFncBlkDef(pStreamReader &outer) : IOFncBlkDef(outer) {
  pStreamReader record(&outer);
  Fields(*this, BlockFieldReader(record));
}

InputLinks DOFncBlkDef::GetInputLinks() const { return LinksOfFields(*this); }

void DOFncBlkDef::Write(pStreamW &outer) const {
  // The base part must come first, because the reading constructor lets the base class take its
  // records before opening the class record.
  IOFncBlkDef::Write(outer);
  pStreamWChild record(outer, ClassRecord().type, ClassRecord().version);
  WriteFields(*this, record);
}

void DOFncBlkDef::RenameLinks(const char *oldName, const char *newName) { RenameInFields(*this, oldName, newName); }
