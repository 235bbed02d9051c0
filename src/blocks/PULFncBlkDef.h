// PULFncBlkDef: the pulse block: a pulse of a set width on an edge of its
// input.
#pragma once

#include "blocks/FncBlkDef.h"

class PULFncBlkDef : public FncBlkDef {
public:
  explicit PULFncBlkDef(const char *name);
  /// The inputs start cleared; before version 104 the input was stored as
  /// the name of its source block.
  explicit PULFncBlkDef(pStreamReader &outer);

  BlkInput Input = BlkInput::Linked();
  int32_t Slope = 0;
  int32_t Shape = 0;
  BlkTimeInput PulseWidth{nullptr, false, 10, BlkTimeInput::kSeconds};

  int32_t GetType() const override { return kBlkPUL; }
  /// The fields of the class record, in record order (BlockFields.h).
  template <typename Self, typename Field> static void Fields(Self &self, Field &&field);
  InputLinks GetInputLinks() const override;
  void Write(pStreamW &outer) const override;
  void RenameLinks(const char *oldName, const char *newName) override;
};
