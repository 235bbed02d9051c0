// DSPFncBlkDef: the display block, which shows the value of another block
// on the device's display. It is bound to no numbered channel and always
// named "LCD".
#pragma once

#include "blocks/FncBlkDef.h"

class DSPFncBlkDef : public IOFncBlkDef {
public:
  static constexpr const char kFixedName[] = "LCD";

  /// Named "LCD", channel -1.
  DSPFncBlkDef();
  explicit DSPFncBlkDef(pStreamReader &outer);

  Name16 Source; ///< the block whose value is shown

  int32_t GetType() const override { return kBlkDSP; }
  /// The fields of the class record, in record order (BlockFields.h).
  template <typename Self, typename Field> static void Fields(Self &self, Field &&field);
  InputLinks GetInputLinks() const override;
  void Write(pStreamW &outer) const override;
  void RenameLinks(const char *oldName, const char *newName) override;
};
