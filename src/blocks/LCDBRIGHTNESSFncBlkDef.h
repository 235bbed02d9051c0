// LCDBRIGHTNESSFncBlkDef: the display brightness block, always named "LBR"
// and bound to no numbered channel: a brightness and an input that applies
// it.
#pragma once

#include "blocks/FncBlkDef.h"

class LCDBRIGHTNESSFncBlkDef : public IOFncBlkDef {
public:
  static constexpr const char kFixedName[] = "LBR";

  /// Named "LBR", channel -1.
  LCDBRIGHTNESSFncBlkDef();
  /// Both inputs start cleared and are read from the class record.
  explicit LCDBRIGHTNESSFncBlkDef(pStreamReader &outer);

  BlkInput Brightness = BlkInput::Constant(100);
  BlkInput Input = BlkInput::Linked();

  int32_t GetType() const override { return kBlkLCDBRIGHTNESS; }
  /// The fields of the class record, in record order (BlockFields.h).
  template <typename Self, typename Field> static void Fields(Self &self, Field &&field);
  InputLinks GetInputLinks() const override;
  void Write(pStreamW &outer) const override;
  void RenameLinks(const char *oldName, const char *newName) override;
};
