/*
 * Reads, writes and links two blocks that look one input up in a table. Each reading constructor
 * takes the input and then the table, after the base class's part, in the order in which Write
 * puts them, so the two must change together. Links and renames concern the input alone.
 */
#include "blocks/TBLFncBlkDef.h"

#include "base/pStreamRecord.h"

// ---------------------------------------------------------------- TBL

TBLFncBlkDef::TBLFncBlkDef(const char *name) : FncBlkDef(kBlkTBL, name) {}

TBLFncBlkDef::TBLFncBlkDef(pStreamReader &outer) : FncBlkDef(outer) {
  pStreamReader record(&outer);
  Input.Read(record);
  Points.Read(record);
  // The record holds the points but not their text, so the text is made here from what was read.
  Points.ToText();
}

InputLinks TBLFncBlkDef::GetInputLinks() const {
  InputLinks links;
  AddNameLink(links, kSideLeft, 0.5, Input);
  return links;
}

void TBLFncBlkDef::Write(pStreamW &outer) const {
  FncBlkDef::Write(outer);
  pStreamWChild record(outer, ClassRecord().type, ClassRecord().version);
  Input.Write(record);
  Points.Write(record);
}

void TBLFncBlkDef::RenameLinks(const char *oldName, const char *newName) { ReplaceName(Input, oldName, newName); }

// ---------------------------------------------------------------- TXT

TXTFncBlkDef::TXTFncBlkDef(const char *name) : FncBlkDef(kBlkTXT, name) {}

TXTFncBlkDef::TXTFncBlkDef(pStreamReader &outer) : FncBlkDef(outer) {
  pStreamReader record(&outer);
  Input.Read(record);
  Texts.Read(record);
  // Must follow Texts.Read: ToText builds the text from the entries just read, and the states are
  // set from it.
  Format.SetStatesFromText(Texts.ToText().c_str());
}

InputLinks TXTFncBlkDef::GetInputLinks() const {
  InputLinks links;
  AddInputLink(links, kSideLeft, 0.5, Input);
  return links;
}

void TXTFncBlkDef::Write(pStreamW &outer) const {
  FncBlkDef::Write(outer);
  pStreamWChild record(outer, ClassRecord().type, ClassRecord().version);
  Input.Write(record);
  Texts.Write(record);
}

void TXTFncBlkDef::RenameLinks(const char *oldName, const char *newName) {
  ReplaceInputName(Input, oldName, newName);
}
