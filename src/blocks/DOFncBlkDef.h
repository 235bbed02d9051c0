// DOFncBlkDef: the digital output block, driving a hardware output channel
// from the value of another block.
#pragma once

#include "blocks/FncBlkDef.h"

class DOFncBlkDef : public IOFncBlkDef {
public:
  DOFncBlkDef(const char *name, int32_t channel);
  /// Named "DO" and channel + 1.
  explicit DOFncBlkDef(int32_t channel);
  explicit DOFncBlkDef(pStreamReader &outer);

  Name16 Source; ///< the block whose value is output

  int32_t GetType() const override { return kBlkDO; }
  /// The fields of the class record, in record order (BlockFields.h).
  template <typename Self, typename Field> static void Fields(Self &self, Field &&field);
  InputLinks GetInputLinks() const override;
  void Write(pStreamW &outer) const override;
  void RenameLinks(const char *oldName, const char *newName) override;
};
