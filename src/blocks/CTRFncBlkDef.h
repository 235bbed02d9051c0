// CTRFncBlkDef: the counter: counts the edges of one block's value and
// resets on another's; its count may live in the non-volatile store.
#pragma once

#include "blocks/FncBlkDef.h"

class CTRFncBlkDef : public FncBlkDef {
public:
  explicit CTRFncBlkDef(const char *name);
  /// The non-volatile option came with version 118.
  explicit CTRFncBlkDef(pStreamReader &outer);

  Name16 Count;          ///< "Input": the block whose edges are counted
  int32_t CountEdge = 0;
  Name16 Reset;          ///< the block whose value resets the count
  int32_t ResetEdge = 0;
  uint8_t NonVolatile = 0; ///< "Non-Volatile"

  int32_t GetType() const override { return kBlkCTR; }
  /// The block's own "Non-Volatile" option.
  bool IsNonVolatile() const override { return NonVolatile != 0; }
  /// The fields of the class record, in record order (BlockFields.h).
  template <typename Self, typename Field> static void Fields(Self &self, Field &&field);
  InputLinks GetInputLinks() const override;
  void Write(pStreamW &outer) const override;
  void RenameLinks(const char *oldName, const char *newName) override;
};
