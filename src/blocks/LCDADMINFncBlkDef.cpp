/*
 * Keeps a block with a single input. Fields names that input once, with its record position and
 * wire end, and the reading constructor, Write, GetInputLinks and RenameLinks all work from it.
 */
#include "blocks/LCDADMINFncBlkDef.h"

#include "base/pStreamRecord.h"
#include "blocks/BlockFields.h"

LCDADMINFncBlkDef::LCDADMINFncBlkDef() : IOFncBlkDef(kBlkLCDADMIN, kFixedName, -1) {}

template <typename Self, typename Field> void LCDADMINFncBlkDef::Fields(Self &self, Field &&field) {
  field(self.Input, LinkAt{kSideLeft, 0.5});
}

LCDADMINFncBlkDef::LCDADMINFncBlkDef(pStreamReader &outer) : IOFncBlkDef(outer) {
  // Opened after the base constructor has read its part of outer, the order in which Write stores
  // them.
  pStreamReader record(&outer);
  Fields(*this, BlockFieldReader(record));
}

InputLinks LCDADMINFncBlkDef::GetInputLinks() const { return LinksOfFields(*this); }

void LCDADMINFncBlkDef::Write(pStreamW &outer) const {
  IOFncBlkDef::Write(outer);
  pStreamWChild record(outer, ClassRecord().type, ClassRecord().version);
  WriteFields(*this, record);
}

void LCDADMINFncBlkDef::RenameLinks(const char *oldName, const char *newName) {
  RenameInFields(*this, oldName, newName);
}
