/*
 * Stores the one source name a display block shows after the base part, and walks it again for its
 * wire end and for renames.
 */
#include "blocks/DSPFncBlkDef.h"

#include "base/pStreamRecord.h"
#include "blocks/BlockFields.h"

// Every new block gets the same fixed name, and -1 in place of a channel index.
DSPFncBlkDef::DSPFncBlkDef() : IOFncBlkDef(kBlkDSP, kFixedName, -1) {}

template <typename Self, typename Field> void DSPFncBlkDef::Fields(Self &self, Field &&field) {
  field(self.Source, LinkAt{kSideLeft, 0.5});
}

DSPFncBlkDef::DSPFncBlkDef(pStreamReader &outer) : IOFncBlkDef(outer) {
  pStreamReader record(&outer);
  Fields(*this, BlockFieldReader(record));
}

InputLinks DSPFncBlkDef::GetInputLinks() const { return LinksOfFields(*this); }

void DSPFncBlkDef::Write(pStreamW &outer) const {
  IOFncBlkDef::Write(outer);
  pStreamWChild record(outer, ClassRecord().type, ClassRecord().version);
  WriteFields(*this, record);
}

void DSPFncBlkDef::RenameLinks(const char *oldName, const char *newName) { RenameInFields(*this, oldName, newName); }
