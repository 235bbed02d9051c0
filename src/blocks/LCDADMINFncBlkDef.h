// LCDADMINFncBlkDef: the display's administration block, always named
// "Admin" and bound to no numbered channel, switched by one input.
#pragma once

#include "blocks/FncBlkDef.h"

class LCDADMINFncBlkDef : public IOFncBlkDef {
public:
  static constexpr const char kFixedName[] = "Admin";

  /// Named "Admin", channel -1.
  LCDADMINFncBlkDef();
  explicit LCDADMINFncBlkDef(pStreamReader &outer);

  BlkInput Input = BlkInput::Linked();

  int32_t GetType() const override { return kBlkLCDADMIN; }
  /// The fields of the class record, in record order (BlockFields.h).
  template <typename Self, typename Field> static void Fields(Self &self, Field &&field);
  InputLinks GetInputLinks() const override;
  void Write(pStreamW &outer) const override;
  void RenameLinks(const char *oldName, const char *newName) override;
};
