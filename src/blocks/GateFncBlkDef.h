// GateFncBlkDef: the base of the two-input on/off gates ANDFncBlkDef and
// ORFncBlkDef, which differ only in their type code.
#pragma once

#include "blocks/FncBlkDef.h"

class GateFncBlkDef : public FncBlkDef {
public:
  BlkInput InputA = BlkInput::Linked();
  BlkInput InputB = BlkInput::Linked();
  int32_t OutputEdge = 0;

  /// The fields of the class record, in record order (BlockFields.h).
  template <typename Self, typename Field> static void Fields(Self &self, Field &&field);
  InputLinks GetInputLinks() const override;
  void Write(pStreamW &outer) const override;
  void RenameLinks(const char *oldName, const char *newName) override;

protected:
  GateFncBlkDef(int32_t type, const char *name);
  /// The inputs start cleared; before version 104 they were stored as the
  /// names of their source blocks.
  explicit GateFncBlkDef(pStreamReader &outer);
};
