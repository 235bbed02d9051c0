// PWMFncBlkDef: pulse-width modulation: turns an input of 0 to 100 % into an
// on/off output whose on time is that share of each cycle.
#pragma once

#include "blocks/FncBlkDef.h"

class PWMFncBlkDef : public FncBlkDef {
public:
  explicit PWMFncBlkDef(const char *name);
  /// The inputs start cleared; the output edge came with version 105.
  explicit PWMFncBlkDef(pStreamReader &outer);

  BlkInput Input = BlkInput::Linked();
  BlkTimeInput CycleTime{nullptr, false, 10, BlkTimeInput::kSeconds}; ///< "Cycle time (sec)"
  int32_t OutputEdge = 0;

  int32_t GetType() const override { return kBlkPWM; }
  /// The fields of the class record, in record order (BlockFields.h).
  template <typename Self, typename Field> static void Fields(Self &self, Field &&field);
  InputLinks GetInputLinks() const override;
  void Write(pStreamW &outer) const override;
  void RenameLinks(const char *oldName, const char *newName) override;
};
