/*
 * Stores a block with six inputs and an output edge, and reads its older record layouts too. The
 * reading constructor picks each field's form by the record's version, while Write puts out the
 * newest layout alone, so their orders must agree for that one.
 */
#include "blocks/TSTFncBlkDef.h"

#include "base/pStreamRecord.h"
#include "blocks/LegacyInputs.h"

TSTFncBlkDef::TSTFncBlkDef(const char *name) : FncBlkDef(kBlkTST, name) {}

TSTFncBlkDef::TSTFncBlkDef(pStreamReader &outer)
    : FncBlkDef(outer), Input(), SetPoint(), DeadbandOn(), DeadbandOff(), Hysteresis(), Action() {
  pStreamReader record(&outer);
  // Without a class record the inputs stay cleared and the edge stays 0.
  if (record.IsEmpty())
    return;
  const int32_t version = static_cast<int32_t>(record.Version());
  Input.Read(record);
  SetPoint.Read(record);
  DeadbandOn.Read(record);
  Hysteresis.Read(record, version);
  if (version < 110)
    ReadInt32AsValue(record, Action);
  else
    Action.Read(record);
  // Versions 105 to 109 and those after 110 hold the edge here; up to 104 there is none and it
  // stays 0.
  if (version == 110) {
    BlkInput dropped;
    dropped.Read(record);
  } else if (version > 104) {
    record.GetInt32(&OutputEdge);
  }
  if (version < 110)
    DeadbandOff.Value = DeadbandOn.Value;
  else
    DeadbandOff.Read(record);
}

InputLinks TSTFncBlkDef::GetInputLinks() const {
  InputLinks links;
  AddInputLink(links, kSideLeft, 0.5, Input);
  AddInputLink(links, kSideBottom, 0.33, SetPoint);
  AddInputLink(links, kSideBottom, 0.66, DeadbandOn);
  AddInputLink(links, kSideBottom, 0.66, DeadbandOff);
  AddInputLink(links, kSideBottom, 0.82, Hysteresis);
  AddInputLink(links, kSideTop, 0.82, Action);
  return links;
}

void TSTFncBlkDef::Write(pStreamW &outer) const {
  FncBlkDef::Write(outer);
  pStreamWChild record(outer, ClassRecord().type, ClassRecord().version);
  Input.Write(record);
  SetPoint.Write(record);
  DeadbandOn.Write(record);
  Hysteresis.Write(record);
  Action.Write(record);
  record.PutInt32(OutputEdge);
  DeadbandOff.Write(record);
}

void TSTFncBlkDef::RenameLinks(const char *oldName, const char *newName) {
  // The cast gives all list elements one pointer type, which the loop's list needs.
  for (BlkInput *input : {&Input, &SetPoint, &DeadbandOn, &DeadbandOff, static_cast<BlkInput *>(&Hysteresis), &Action})
    ReplaceInputName(*input, oldName, newName);
}
