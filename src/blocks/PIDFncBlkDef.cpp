/*
 * Sets up, loads, stores and links the settings of the PID block. The reading constructor and
 * Write use one nested class record after the base part and must keep the same field order, since
 * reading goes by position alone. GetInputLinks and RenameLinks each list all ten inputs, so a new
 * input has to be added to both.
 */
#include "blocks/PIDFncBlkDef.h"

#include "base/pStreamRecord.h"
#include "blocks/LegacyInputs.h"

PIDFncBlkDef::PIDFncBlkDef(const char *name) : FncBlkDef(kBlkPID, name) { Format.Set("%", 0, 0, 100); }

PIDFncBlkDef::PIDFncBlkDef(pStreamReader &outer)
    : FncBlkDef(outer), PV(), SetPoint(), Proportional(), Integral(), Derivative(), DeadbandUp(), DeadbandDown(),
      Action() {
  // The base constructor has already read its part of outer, so the next nested record is this
  // class's own.
  pStreamReader record(&outer);
  if (record.IsEmpty())
    return;
  const int32_t version = static_cast<int32_t>(record.Version());
  PV.Read(record);
  SetPoint.Read(record);
  Proportional.Read(record);
  Integral.Read(record);
  Derivative.Read(record);
  DeadbandUp.Read(record);
  if (version < 110)
    ReadInt32AsValue(record, Action);
  else
    Action.Read(record);
  if (version > 103) {
    RampRate.Read(record);
    RampEnable.Read(record);
    record.GetInt32(&RampOption);
    record.GetFloat(&RampTime);
    record.GetByte(&RampInMinutes);
  }
  // Stored last, apart from DeadbandUp, so the earlier fields keep their places. A version 105
  // record, for example, has its ramp fields read above but skips this one.
  if (version >= 110)
    DeadbandDown.Read(record);
}

InputLinks PIDFncBlkDef::GetInputLinks() const {
  InputLinks links;
  AddInputLink(links, kSideLeft, 0.5, PV);
  AddInputLink(links, kSideBottom, 0.5, SetPoint);
  AddInputLink(links, kSideTop, 0.167, Proportional);
  AddInputLink(links, kSideTop, 0.334, Integral);
  AddInputLink(links, kSideTop, 0.501, Derivative);
  AddInputLink(links, kSideTop, 0.668, DeadbandUp);
  AddInputLink(links, kSideBottom, 0.7, DeadbandDown);
  AddInputLink(links, kSideTop, 0.835, Action);
  AddInputLink(links, kSideTop, 0.8, RampRate);
  AddInputLink(links, kSideBottom, 0.75, RampEnable);
  return links;
}

// No field depends on a version here, so the class record's version must be at least 110 for the
// constructor to read them all back.
void PIDFncBlkDef::Write(pStreamW &outer) const {
  FncBlkDef::Write(outer);
  pStreamWChild record(outer, ClassRecord().type, ClassRecord().version);
  PV.Write(record);
  SetPoint.Write(record);
  Proportional.Write(record);
  Integral.Write(record);
  Derivative.Write(record);
  DeadbandUp.Write(record);
  Action.Write(record);
  RampRate.Write(record);
  RampEnable.Write(record);
  record.PutInt32(RampOption);
  record.PutFloat(RampTime);
  record.PutByte(RampInMinutes);
  DeadbandDown.Write(record);
}

void PIDFncBlkDef::RenameLinks(const char *oldName, const char *newName) {
  for (BlkInput *input : {&PV, &SetPoint, &Proportional, &Integral, &Derivative, &DeadbandUp, &DeadbandDown, &Action,
                          &RampRate, &RampEnable})
    ReplaceInputName(*input, oldName, newName);
}
