// DLYFncBlkDef: the delay block: follows its on/off input after an on delay
// and an off delay.
#pragma once

#include "blocks/FncBlkDef.h"

class DLYFncBlkDef : public FncBlkDef {
public:
  explicit DLYFncBlkDef(const char *name);
  /// The inputs start cleared; before version 104 the input was stored as
  /// the name of its source block, and the output edge came with 105.
  explicit DLYFncBlkDef(pStreamReader &outer);

  BlkInput Input = BlkInput::Linked();
  BlkTimeInput OnDelay{nullptr, false, 1, BlkTimeInput::kSeconds};  ///< "ON Delay"
  BlkTimeInput OffDelay{nullptr, false, 1, BlkTimeInput::kSeconds}; ///< "OFF delay"
  int32_t OutputEdge = 0;

  int32_t GetType() const override { return kBlkDLY; }
  /// The fields of the class record, in record order (BlockFields.h).
  template <typename Self, typename Field> static void Fields(Self &self, Field &&field);
  InputLinks GetInputLinks() const override;
  void Write(pStreamW &outer) const override;
  void RenameLinks(const char *oldName, const char *newName) override;
};
