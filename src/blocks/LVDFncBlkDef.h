// LVDFncBlkDef: the level detector: on while its input is above a threshold.
#pragma once

#include "blocks/FncBlkDef.h"

class LVDFncBlkDef : public FncBlkDef {
public:
  explicit LVDFncBlkDef(const char *name);
  /// The inputs start cleared; the output edge came with version 105.
  explicit LVDFncBlkDef(pStreamReader &outer);

  BlkInput Input = BlkInput::Linked();
  BlkInput Threshold; ///< "Threshold Value"
  int32_t OutputEdge = 0;

  int32_t GetType() const override { return kBlkLVD; }
  /// The fields of the class record, in record order (BlockFields.h).
  template <typename Self, typename Field> static void Fields(Self &self, Field &&field);
  InputLinks GetInputLinks() const override;
  void Write(pStreamW &outer) const override;
  void RenameLinks(const char *oldName, const char *newName) override;
};
