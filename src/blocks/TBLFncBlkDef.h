// The table blocks: TBLFncBlkDef looks its input up in a table of numbers,
// TXTFncBlkDef in a table of texts, whose entries also become the named
// states of its value.
#pragma once

#include "blocks/FncBlkDef.h"
#include "blocks/NumTable.h"

class TBLFncBlkDef : public FncBlkDef {
public:
  explicit TBLFncBlkDef(const char *name);
  /// Reads Input and the table; the table's text is rebuilt from its points.
  explicit TBLFncBlkDef(pStreamReader &outer);

  Name16 Input;     ///< the block looked up; linked on the left edge at 0.5
  NumTable Points;  ///< "Table Points List"

  int32_t GetType() const override { return kBlkTBL; }
  InputLinks GetInputLinks() const override;
  void Write(pStreamW &outer) const override;
  void RenameLinks(const char *oldName, const char *newName) override;
};

class TXTFncBlkDef : public FncBlkDef {
public:
  explicit TXTFncBlkDef(const char *name);
  /// Reads Input and the table, rebuilds the table's text and sets the
  /// block's states from it, so that the states follow the table.
  explicit TXTFncBlkDef(pStreamReader &outer);

  BlkInput Input = BlkInput::Linked(); ///< left edge at 0.5
  TxtTable Texts;

  int32_t GetType() const override { return kBlkTXT; }
  InputLinks GetInputLinks() const override;
  void Write(pStreamW &outer) const override;
  void RenameLinks(const char *oldName, const char *newName) override;
};
