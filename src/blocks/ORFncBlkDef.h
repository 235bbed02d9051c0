// ORFncBlkDef: on while either of its on/off inputs is on.
#pragma once

#include "blocks/FncBlkDef.h"

class ORFncBlkDef : public FncBlkDef {
public:
  explicit ORFncBlkDef(const char *name);
  /// The inputs start cleared; before version 104 they were stored as the
  /// names of their source blocks.
  explicit ORFncBlkDef(pStreamReader &outer);

  BlkInput InputA = BlkInput::Linked();
  BlkInput InputB = BlkInput::Linked();
  int32_t OutputEdge = 0;

  int32_t GetType() const override { return kBlkOR; }
  InputLinks GetInputLinks() const override;
  void Write(pStreamW &outer) const override;
  void RenameLinks(const char *oldName, const char *newName) override;
};
