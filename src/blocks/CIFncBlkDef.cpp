/*
 * Builds, reads and stores the pulse-count input; one field list drives the reading, the writing,
 * the wire ends and the renames, so its order is the stored order.
 */
#include "blocks/CIFncBlkDef.h"

#include "base/pStreamRecord.h"
#include "blocks/BlockFields.h"

CIFncBlkDef::CIFncBlkDef(const char *name, int32_t channel) : IOFncBlkDef(kBlkCI, name, channel) {
  Format.Set("Cnts", 0, 0, 10000);
}

CIFncBlkDef::CIFncBlkDef(int32_t channel) : IOFncBlkDef(kBlkCI, channel) { Format.Set("Cnts", 0, 0, 10000); }

template <typename Self, typename Field> void CIFncBlkDef::Fields(Self &self, Field &&field) {
  field(self.UnitsPerPulse);
  // Reset is the only reference in the list, so it alone draws a wire end and follows renames;
  // those two walks pass over the numbers.
  field(self.Reset, LinkAt{kSideRight, 0.7});
  field(self.ResetEdge);
}

CIFncBlkDef::CIFncBlkDef(pStreamReader &outer) : IOFncBlkDef(outer) {
  pStreamReader record(&outer);
  Fields(*this, BlockFieldReader(record));
}

InputLinks CIFncBlkDef::GetInputLinks() const { return LinksOfFields(*this); }

void CIFncBlkDef::Write(pStreamW &outer) const {
  IOFncBlkDef::Write(outer);
  pStreamWChild record(outer, ClassRecord().type, ClassRecord().version);
  WriteFields(*this, record);
}

void CIFncBlkDef::RenameLinks(const char *oldName, const char *newName) { RenameInFields(*this, oldName, newName); }
