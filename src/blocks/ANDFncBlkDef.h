// ANDFncBlkDef: on while both of its on/off inputs are on.
#pragma once

#include "blocks/FncBlkDef.h"

class ANDFncBlkDef : public FncBlkDef {
public:
  explicit ANDFncBlkDef(const char *name);
  /// The inputs start cleared; before version 104 they were stored as the
  /// names of their source blocks.
  explicit ANDFncBlkDef(pStreamReader &outer);

  BlkInput InputA = BlkInput::Linked();
  BlkInput InputB = BlkInput::Linked();
  int32_t OutputEdge = 0;

  int32_t GetType() const override { return kBlkAND; }
  InputLinks GetInputLinks() const override;
  void Write(pStreamW &outer) const override;
  void RenameLinks(const char *oldName, const char *newName) override;
};
