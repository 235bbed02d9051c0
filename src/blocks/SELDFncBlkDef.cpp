/*
 * Names the digital selector's inputs, selector and edge options once, in Fields, and passes that
 * list to the shared helpers for reading, writing, links and renames. Changing the order of the
 * calls changes the stored layout.
 */
#include "blocks/SELDFncBlkDef.h"

#include "base/pStreamRecord.h"
#include "blocks/BlockFields.h"

SELDFncBlkDef::SELDFncBlkDef(const char *name) : FncBlkDef(kBlkSELD, name) {}

template <typename Self, typename Field> void SELDFncBlkDef::Fields(Self &self, Field &&field) {
  field(self.InputA, LinkAt{kSideLeft, 0.33}, NameBefore{104});
  field(self.InputB, LinkAt{kSideLeft, 0.66}, NameBefore{104});
  field(self.Selector, LinkAt{kSideBottom, 0.5});
  field(self.SelectorEdge);
  field(self.OutputEdge, Since{105});
}

SELDFncBlkDef::SELDFncBlkDef(pStreamReader &outer) : FncBlkDef(outer), InputA(), InputB() {
  pStreamReader record(&outer);
  // An empty class record leaves the inputs cleared and the selector and edges at their initial
  // values.
  if (!record.IsEmpty())
    Fields(*this, BlockFieldReader(record));
}

InputLinks SELDFncBlkDef::GetInputLinks() const { return LinksOfFields(*this); }

void SELDFncBlkDef::Write(pStreamW &outer) const {
  FncBlkDef::Write(outer);
  pStreamWChild record(outer, ClassRecord().type, ClassRecord().version);
  WriteFields(*this, record);
}

void SELDFncBlkDef::RenameLinks(const char *oldName, const char *newName) { RenameInFields(*this, oldName, newName); }
