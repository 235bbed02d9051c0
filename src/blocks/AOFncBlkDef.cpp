/*
 * Reads, writes and links the analog output block through one list of its record fields. Fields
 * gives their order, and the reading constructor applies it to a nested record after the base
 * class has read its own.
 */
#include "blocks/AOFncBlkDef.h"

#include "base/pStreamRecord.h"
#include "blocks/BlockFields.h"

AOFncBlkDef::AOFncBlkDef(const char *name, int32_t channel) : IOFncBlkDef(kBlkAO, name, channel) {}

AOFncBlkDef::AOFncBlkDef(int32_t channel) : IOFncBlkDef(kBlkAO, channel) {}

// The output kind came with version 113.
template <typename Self, typename Field> void AOFncBlkDef::Fields(Self &self, Field &&field) {
  // The order here is the record's layout; moving a field would misread existing records.
  field(self.Source, LinkAt{kSideLeft, 0.5});
  field(self.OutputLo);
  field(self.OutputHi);
  field(self.OutputKind, Since{113});
}

AOFncBlkDef::AOFncBlkDef(pStreamReader &outer) : IOFncBlkDef(outer) {
  pStreamReader record(&outer);
  Fields(*this, BlockFieldReader(record));
}

InputLinks AOFncBlkDef::GetInputLinks() const { return LinksOfFields(*this); }

void AOFncBlkDef::Write(pStreamW &outer) const {
  IOFncBlkDef::Write(outer);
  pStreamWChild record(outer, ClassRecord().type, ClassRecord().version);
  WriteFields(*this, record);
}

void AOFncBlkDef::RenameLinks(const char *oldName, const char *newName) { RenameInFields(*this, oldName, newName); }
