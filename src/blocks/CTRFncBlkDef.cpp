/*
 * Builds, reads and stores the counter through a single field list, which also yields its wire
 * ends and applies block renames to its two references.
 */
#include "blocks/CTRFncBlkDef.h"

#include "base/pStreamRecord.h"
#include "blocks/BlockFields.h"

CTRFncBlkDef::CTRFncBlkDef(const char *name) : FncBlkDef(kBlkCTR, name) {}

template <typename Self, typename Field> void CTRFncBlkDef::Fields(Self &self, Field &&field) {
  field(self.Count, LinkAt{kSideLeft, 0.5});
  field(self.Reset, LinkAt{kSideBottom, 0.5});
  // Both names precede both edges in the record, unlike the member order in the class; swapping
  // lines here would misread stored blocks.
  field(self.CountEdge);
  field(self.ResetEdge);
  field(self.NonVolatile, Since{118});
}

CTRFncBlkDef::CTRFncBlkDef(pStreamReader &outer) : FncBlkDef(outer) {
  pStreamReader record(&outer);
  Fields(*this, BlockFieldReader(record));
}

InputLinks CTRFncBlkDef::GetInputLinks() const { return LinksOfFields(*this); }

void CTRFncBlkDef::Write(pStreamW &outer) const {
  FncBlkDef::Write(outer);
  pStreamWChild record(outer, ClassRecord().type, ClassRecord().version);
  WriteFields(*this, record);
}

void CTRFncBlkDef::RenameLinks(const char *oldName, const char *newName) { RenameInFields(*this, oldName, newName); }
