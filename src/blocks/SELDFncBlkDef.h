// SELDFncBlkDef: the digital selector: passes on/off input A or input B on,
// as a selector block's value is off or on.
#pragma once

#include "blocks/FncBlkDef.h"

class SELDFncBlkDef : public FncBlkDef {
public:
  explicit SELDFncBlkDef(const char *name);
  /// The inputs start cleared; before version 104 they were stored as the
  /// names of their source blocks, and the output edge came with 105.
  explicit SELDFncBlkDef(pStreamReader &outer);

  BlkInput InputA = BlkInput::Linked(); ///< "Input(A)"
  BlkInput InputB = BlkInput::Linked(); ///< "Input(B)"
  Name16 Selector;                      ///< "Selector Input"
  int32_t SelectorEdge = 0;
  int32_t OutputEdge = 0;

  int32_t GetType() const override { return kBlkSELD; }
  /// The fields of the class record, in record order (BlockFields.h).
  template <typename Self, typename Field> static void Fields(Self &self, Field &&field);
  InputLinks GetInputLinks() const override;
  void Write(pStreamW &outer) const override;
  void RenameLinks(const char *oldName, const char *newName) override;
};
