/*
 * Loads and stores the e-mail block: the base part comes first, then one class record whose fields
 * are read in the order they are written, with extra branches for older versions.
 */
#include "blocks/EMFncBlkDef.h"

#include "base/pStreamRecord.h"
#include "base/vlString.h"
#include "blocks/FixedText.h"

EMFncBlkDef::EMFncBlkDef(const char *name) : FncBlkDef(kBlkEM, name) {}

EMFncBlkDef::EMFncBlkDef(pStreamReader &outer) : FncBlkDef(outer) {
  pStreamReader record(&outer);
  // Without content in the class record the fields keep their defaults.
  if (record.IsEmpty())
    return;
  const int32_t version = static_cast<int32_t>(record.Version());
  if (version >= kTextMessageVersion) {
    SetFixedText(Message, vlString(record).Text());
  } else {
    // The message of older writers: 256 raw bytes.
    char old[256];
    // If the 256 bytes cannot be read, Message stays empty.
    if (ReadFixedText(record, old, sizeof old))
      SetFixedText(Message, old);
  }
  ReadFixedText(record, To, kAddressSize);
  // These bytes have to be consumed, or Subject would be read from the wrong place.
  if (version < kTextMessageVersion) {
    char unused[256];
    record.Read(unused, sizeof unused);
  }
  ReadFixedText(record, Subject, kSubjectSize);
  Trigger.Read(record);
  record.GetInt32(&TriggerEdge);
}

InputLinks EMFncBlkDef::GetInputLinks() const {
  InputLinks links;
  AddNameLink(links, kSideBottom, 0.5, Trigger);
  return links;
}

void EMFncBlkDef::Write(pStreamW &outer) const {
  FncBlkDef::Write(outer);
  pStreamWChild record(outer, ClassRecord().type, ClassRecord().version);
  vlString::WriteText(record, Message);
  WriteFixedText(record, To, kAddressSize);
  WriteFixedText(record, Subject, kSubjectSize);
  Trigger.Write(record);
  record.PutInt32(TriggerEdge);
}

void EMFncBlkDef::RenameLinks(const char *oldName, const char *newName) { ReplaceName(Trigger, oldName, newName); }
