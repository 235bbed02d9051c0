// SELFncBlkDef: the analog selector: passes input A or input B on, as a
// selector block's value is off or on.
#pragma once

#include "blocks/FncBlkDef.h"

class SELFncBlkDef : public FncBlkDef {
public:
  explicit SELFncBlkDef(const char *name);
  /// The inputs start cleared; blocks stored in an outer record of version
  /// 102 or older have no class record to read.
  explicit SELFncBlkDef(pStreamReader &outer);

  BlkInput InputA = BlkInput::Linked(); ///< "Input(A)"
  BlkInput InputB = BlkInput::Linked(); ///< "Input(B)"
  Name16 Selector;                      ///< "Selector Input"
  int32_t SelectorEdge = 0;

  int32_t GetType() const override { return kBlkSEL; }
  /// The fields of the class record, in record order (BlockFields.h).
  template <typename Self, typename Field> static void Fields(Self &self, Field &&field);
  InputLinks GetInputLinks() const override;
  void Write(pStreamW &outer) const override;
  void RenameLinks(const char *oldName, const char *newName) override;
};
