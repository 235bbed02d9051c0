/*
 * Keeps a block with two inputs. Their order in Fields is their order in the record, and reading,
 * writing, link listing and renaming all follow that one list.
 */
#include "blocks/LCDBRIGHTNESSFncBlkDef.h"

#include "base/pStreamRecord.h"
#include "blocks/BlockFields.h"

LCDBRIGHTNESSFncBlkDef::LCDBRIGHTNESSFncBlkDef() : IOFncBlkDef(kBlkLCDBRIGHTNESS, kFixedName, -1) {}

template <typename Self, typename Field> void LCDBRIGHTNESSFncBlkDef::Fields(Self &self, Field &&field) {
  field(self.Brightness, LinkAt{kSideLeft, 0.3});
  field(self.Input, LinkAt{kSideLeft, 0.6});
}

// Clearing the inputs here replaces the header's defaults, so the 100 of a new block does not show
// up for a value that was not read.
LCDBRIGHTNESSFncBlkDef::LCDBRIGHTNESSFncBlkDef(pStreamReader &outer)
    : IOFncBlkDef(outer), Brightness(), Input() {
  pStreamReader record(&outer);
  Fields(*this, BlockFieldReader(record));
}

InputLinks LCDBRIGHTNESSFncBlkDef::GetInputLinks() const { return LinksOfFields(*this); }

void LCDBRIGHTNESSFncBlkDef::Write(pStreamW &outer) const {
  IOFncBlkDef::Write(outer);
  pStreamWChild record(outer, ClassRecord().type, ClassRecord().version);
  WriteFields(*this, record);
}

void LCDBRIGHTNESSFncBlkDef::RenameLinks(const char *oldName, const char *newName) {
  RenameInFields(*this, oldName, newName);
}
