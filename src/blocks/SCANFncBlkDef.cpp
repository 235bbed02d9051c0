/*
 * Lists the scan block's three inputs once, in Fields, for the shared helpers that read, write,
 * link and rename them. The order of the calls there is the stored order, so a new field belongs
 * at the end with a Since of its own version.
 */
#include "blocks/SCANFncBlkDef.h"

#include "base/pStreamRecord.h"
#include "blocks/BlockFields.h"

SCANFncBlkDef::SCANFncBlkDef(const char *name) : FncBlkDef(kBlkSCAN, name) {}

template <typename Self, typename Field> void SCANFncBlkDef::Fields(Self &self, Field &&field) {
  field(self.Input, LinkAt{kSideLeft, 0.33});
  field(self.ScanRate, LinkAt{kSideTop, 0.2}, Since{108});
  field(self.ScanPause, LinkAt{kSideTop, 0.4}, Since{108});
}

SCANFncBlkDef::SCANFncBlkDef(pStreamReader &outer) : FncBlkDef(outer), Input() {
  pStreamReader record(&outer);
  Fields(*this, BlockFieldReader(record));
}

InputLinks SCANFncBlkDef::GetInputLinks() const { return LinksOfFields(*this); }

// The base part goes first because the reading constructor hands outer to the base before it opens
// the class record.
void SCANFncBlkDef::Write(pStreamW &outer) const {
  FncBlkDef::Write(outer);
  pStreamWChild record(outer, ClassRecord().type, ClassRecord().version);
  WriteFields(*this, record);
}

void SCANFncBlkDef::RenameLinks(const char *oldName, const char *newName) { RenameInFields(*this, oldName, newName); }
