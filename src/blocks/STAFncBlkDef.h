// STAFncBlkDef: the staging block: brings up to sixteen stages on and off as
// a demand rises and falls, with inter-stage delays, dead bands, a longest
// stage cycle and per-stage enables and weights.
#pragma once

#include "blocks/FncBlkDef.h"

#include <array>

class STAFncBlkDef : public FncBlkDef {
public:
  static constexpr int kStageCount = 16;

  explicit STAFncBlkDef(const char *name);
  /// Every input starts cleared (time inputs at 0 s); the reset came with
  /// version 122.
  explicit STAFncBlkDef(pStreamReader &outer);

  BlkInput Demand = BlkInput::Linked();                                      ///< "Demand Input"
  BlkTimeInput OnDelay{nullptr, false, 10, BlkTimeInput::kSeconds};          ///< "Inter-Stage On Delay"
  BlkTimeInput OffDelay{nullptr, false, 10, BlkTimeInput::kSeconds};         ///< "Inter-Stage Off Delay"
  BlkTimeInput MaxStageCycle{nullptr, false, 1.0, BlkTimeInput::kHours};     ///< "Max Stage Cycle"
  BlkInput DeadbandOn = BlkInput::Constant(1.0);                             ///< "Deadband On"
  BlkInput DeadbandOff = BlkInput::Constant(1.0);                            ///< "Deadband Off"
  std::array<BlkInput, kStageCount> StageEnable;  ///< "Enable" of stages 1 to 16
  std::array<BlkInput, kStageCount> StageWeight;  ///< "Relative Weight" of stages 1 to 16
  std::array<uint8_t, kStageCount> StageOption{}; ///< per-stage option
  Name16 Reset;                                   ///< "Reset"
  int32_t ResetEdge = 0;                          ///< "Edge" of the reset input

  int32_t GetType() const override { return kBlkSTA; }
  /// Demand, the delays, the cycle, the dead bands and the reset at fixed
  /// places, then the linked stage enables spread down the left edge and
  /// the linked stage weights along the bottom edge.
  InputLinks GetInputLinks() const override;
  void Write(pStreamW &outer) const override;
  void RenameLinks(const char *oldName, const char *newName) override;
};
