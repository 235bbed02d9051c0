/*
 * Reads, writes, renames and lists the links of a two-input gate from one field list, Fields. A
 * change to that list alters the stored record as well as the wire ends.
 */
#include "blocks/GateFncBlkDef.h"

#include "base/pStreamRecord.h"
#include "blocks/BlockFields.h"

GateFncBlkDef::GateFncBlkDef(int32_t type, const char *name) : FncBlkDef(type, name) {}

template <typename Self, typename Field> void GateFncBlkDef::Fields(Self &self, Field &&field) {
  field(self.InputA, LinkAt{kSideLeft, 0.33}, NameBefore{104});
  field(self.InputB, LinkAt{kSideLeft, 0.66}, NameBefore{104});
  field(self.OutputEdge);
}

// Both inputs start cleared, unlike those of a gate made by name, and stay so when the class
// record is empty.
GateFncBlkDef::GateFncBlkDef(pStreamReader &outer) : FncBlkDef(outer), InputA(), InputB() {
  pStreamReader record(&outer);
  if (!record.IsEmpty())
    Fields(*this, BlockFieldReader(record));
}

InputLinks GateFncBlkDef::GetInputLinks() const { return LinksOfFields(*this); }

void GateFncBlkDef::Write(pStreamW &outer) const {
  FncBlkDef::Write(outer);
  // Must follow the base records, because the reading constructor takes them in that order.
  pStreamWChild record(outer, ClassRecord().type, ClassRecord().version);
  WriteFields(*this, record);
}

void GateFncBlkDef::RenameLinks(const char *oldName, const char *newName) { RenameInFields(*this, oldName, newName); }
