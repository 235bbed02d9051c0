// TSTFncBlkDef: the thermostat-style test block: switches on and off as its
// input crosses a set point, with dead bands, a hold time and an action.
#pragma once

#include "blocks/FncBlkDef.h"

class TSTFncBlkDef : public FncBlkDef {
public:
  explicit TSTFncBlkDef(const char *name);
  /// The inputs start cleared. Before version 110 the action was a plain
  /// number and one dead band served both ways, so the off dead band takes
  /// the on dead band's value; records of version 110 hold one input record
  /// where the output edge is now, which is dropped.
  explicit TSTFncBlkDef(pStreamReader &outer);

  BlkInput Input = BlkInput::Linked();
  BlkInput SetPoint = BlkInput::Linked();
  BlkInput DeadbandOn = BlkInput::Constant(0);
  BlkInput DeadbandOff = BlkInput::Constant(0);
  BlkTimeInput Hysteresis{nullptr, false, 0, BlkTimeInput::kSeconds};
  BlkInput Action = BlkInput::Constant(1); ///< on direct, off reverse
  int32_t OutputEdge = 0;

  int32_t GetType() const override { return kBlkTST; }
  InputLinks GetInputLinks() const override;
  void Write(pStreamW &outer) const override;
  void RenameLinks(const char *oldName, const char *newName) override;
};
