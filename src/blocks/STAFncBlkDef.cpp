/*
 * Holds the staging block's demand, delays, dead bands, reset and the enable, weight and option of
 * sixteen stages. The constructor that reads and Write go through the record in the same fixed
 * order, which no shared field list enforces here, so a new field must be added to both. Links are
 * placed by how many stage inputs are linked, not by stage number.
 */
#include "blocks/STAFncBlkDef.h"

#include "base/pStreamRecord.h"

namespace {

// A stage input not yet set: enabled, or of weight 1.
BlkInput StageDefault() { return BlkInput(kNoneSource, false, 1.0); }

int CountLinked(const std::array<BlkInput, STAFncBlkDef::kStageCount> &inputs) {
  int n = 0;
  for (const BlkInput &input : inputs)
    n += input.IsLinked() ? 1 : 0;
  return n;
}

} // namespace

STAFncBlkDef::STAFncBlkDef(const char *name) : FncBlkDef(kBlkSTA, name) {
  StageEnable.fill(StageDefault());
  StageWeight.fill(StageDefault());
}

STAFncBlkDef::STAFncBlkDef(pStreamReader &outer)
    : FncBlkDef(outer), Demand(), OnDelay(), OffDelay(), MaxStageCycle(), DeadbandOn(), DeadbandOff() {
  pStreamReader record(&outer);
  const int32_t version = static_cast<int32_t>(record.Version());
  Demand.Read(record);
  // Time inputs are also given the class record's version, unlike the plain inputs.
  OnDelay.Read(record, version);
  OffDelay.Read(record, version);
  // Enable and weight alternate stage by stage in the record, though they live in two separate
  // arrays.
  for (int i = 0; i < kStageCount; ++i) {
    StageEnable[i].Read(record);
    StageWeight[i].Read(record);
  }
  MaxStageCycle.Read(record, version);
  DeadbandOn.Read(record);
  DeadbandOff.Read(record);
  record.Read(StageOption.data(), kStageCount);
  // Older records end after the stage options, so Reset and ResetEdge keep their initial values.
  if (version > 121) {
    Reset.Read(record);
    record.GetInt32(&ResetEdge);
  }
}

// The stage inputs count from 0.4 in steps of 1, so the first of n sits at
// 1.4 / (n + 1) of the span.
InputLinks STAFncBlkDef::GetInputLinks() const {
  InputLinks links;
  AddInputLink(links, kSideLeft, 0.1, Demand);
  AddInputLink(links, kSideTop, 0.4, OnDelay);
  AddInputLink(links, kSideTop, 0.6, OffDelay);
  AddInputLink(links, kSideTop, 0.8, MaxStageCycle);
  AddInputLink(links, kSideTop, 0.9, DeadbandOn);
  AddInputLink(links, kSideTop, 0.95, DeadbandOff);
  AddNameLink(links, kSideBottom, 0.9, Reset);
  // Both totals are needed before the loop, since each position is divided by the full count plus
  // one.
  const int enables = CountLinked(StageEnable), weights = CountLinked(StageWeight);
  double enableAt = 0.4, weightAt = 0.4;
  for (int i = 0; i < kStageCount; ++i) {
    if (StageEnable[i].IsLinked()) {
      // With two linked enables the positions are 1.4 / 3 x 0.9 + 0.05 = 0.47 and 2.4 / 3 x 0.9 +
      // 0.05 = 0.77. Even with all sixteen linked the first sits at about 0.12, below Demand at
      // 0.1.
      AddInputLink(links, kSideLeft, (enableAt + 1) / (enables + 1) * 0.9 + 0.05, StageEnable[i]);
      enableAt += 1;
    }
    if (StageWeight[i].IsLinked()) {
      // The shift is negative here to stay clear of Reset at 0.9: the last of sixteen weights
      // lands at about 0.82.
      AddInputLink(links, kSideBottom, (weightAt + 1) / (weights + 1) * 0.9 - 0.05, StageWeight[i]);
      weightAt += 1;
    }
  }
  return links;
}

void STAFncBlkDef::Write(pStreamW &outer) const {
  FncBlkDef::Write(outer);
  pStreamWChild record(outer, ClassRecord().type, ClassRecord().version);
  Demand.Write(record);
  OnDelay.Write(record);
  OffDelay.Write(record);
  for (int i = 0; i < kStageCount; ++i) {
    StageEnable[i].Write(record);
    StageWeight[i].Write(record);
  }
  MaxStageCycle.Write(record);
  DeadbandOn.Write(record);
  DeadbandOff.Write(record);
  record.Write(StageOption.data(), kStageCount);
  Reset.Write(record);
  record.PutInt32(ResetEdge);
}

void STAFncBlkDef::RenameLinks(const char *oldName, const char *newName) {
  // The casts give the braced list a single pointer type, without which the loop would not
  // compile; pointers make the renames reach the members themselves.
  for (BlkInput *input : {&Demand, static_cast<BlkInput *>(&OnDelay), static_cast<BlkInput *>(&OffDelay),
                          static_cast<BlkInput *>(&MaxStageCycle), &DeadbandOn, &DeadbandOff})
    ReplaceInputName(*input, oldName, newName);
  for (BlkInput &input : StageEnable)
    ReplaceInputName(input, oldName, newName);
  for (BlkInput &input : StageWeight)
    ReplaceInputName(input, oldName, newName);
  ReplaceName(Reset, oldName, newName);
}
