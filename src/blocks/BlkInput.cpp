/*
 * Reads and writes block inputs as nested records, and offers the helpers that list and rename the
 * links between blocks. Reading follows the stored version, because the value's width and the
 * trailing fields depend on it.
 */
#include "blocks/BlkInput.h"

#include "base/TextHelpers.h"
#include "base/pStreamRecord.h"

void BlkInput::Write(pStreamW &parent) const {
  pStreamWChild record(parent, kRecordType, kRecordVersion);
  Source.Write(record);
  record.PutFloat(static_cast<float>(Value));
  record.PutByte(Dyn);
  record.PutByte(Edge);
}

void BlkInput::Read(pStreamReader &parent) {
  pStreamReader record(&parent);
  if (record.IsEmpty())
    return;
  record.ExpectType(kRecordType);
  const int32_t version = static_cast<int32_t>(record.Version());
  Source.Read(record);
  // Before version 116 the value is an 8-byte double, afterwards a 4-byte float; the wrong width
  // would shift Dyn and Edge. Value changes only if the read succeeds.
  if (version < 116) {
    double v;
    if (record.GetDouble(&v))
      Value = v;
  } else {
    float v;
    if (record.GetFloat(&v))
      Value = v;
  }
  record.GetByte(&Dyn);
  // Cleared first, so that a record of version 104 or older does not leave an earlier Edge
  // standing.
  Edge = 0;
  if (version > 104)
    record.GetByte(&Edge);
}

void BlkTimeInput::Write(pStreamW &parent) const {
  BlkInput::Write(parent);
  pStreamWChild record(parent, kUnitRecordType, kUnitRecordVersion);
  record.PutInt32(Unit);
}

void BlkTimeInput::Read(pStreamReader &parent, int32_t classVersion) {
  BlkInput::Read(parent);
  // Returns without opening a record, which would otherwise consume whatever follows the input in
  // the parent.
  if (classVersion < 110) {
    Unit = kSeconds;
    return;
  }
  pStreamReader record(&parent);
  record.ExpectType(kUnitRecordType);
  record.GetInt32(&Unit);
}

void AddInputLink(InputLinks &links, int32_t side, double position, const BlkInput &input) {
  if (input.IsLinked())
    links.emplace_back(new InputLink{side, position, input.Source.Text()});
}

void AddNameLink(InputLinks &links, int32_t side, double position, const Name16 &name) {
  if (name.IsSet())
    links.emplace_back(new InputLink{side, position, name.Text()});
}

// An empty old name matches nothing: it would fill every unset reference.
void ReplaceName(Name16 &name, const char *oldName, const char *newName) {
  if (oldName && *oldName && name.Equals(oldName))
    name = newName;
}

void ReplaceInputName(BlkInput &input, const char *oldName, const char *newName) {
  if (oldName && *oldName && input.Source.Equals(oldName))
    input.Source = IsBlankText(newName) ? kNoneSource : newName;
}
