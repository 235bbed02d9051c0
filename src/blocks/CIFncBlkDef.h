// CIFncBlkDef: the pulse-count input block, which counts the pulses of a
// hardware input channel in units and resets on another block's value.
#pragma once

#include "blocks/FncBlkDef.h"

class CIFncBlkDef : public IOFncBlkDef {
public:
  /// Units "Cnts", range 0 to 10000.
  CIFncBlkDef(const char *name, int32_t channel);
  /// The same, named "CI" and channel + 1.
  explicit CIFncBlkDef(int32_t channel);
  explicit CIFncBlkDef(pStreamReader &outer);

  float UnitsPerPulse = 1.0f;
  Name16 Reset;          ///< the block whose value resets the count
  int32_t ResetEdge = 0; ///< the "Edge" option of the reset input

  int32_t GetType() const override { return kBlkCI; }
  /// The fields of the class record, in record order (BlockFields.h).
  template <typename Self, typename Field> static void Fields(Self &self, Field &&field);
  InputLinks GetInputLinks() const override;
  void Write(pStreamW &outer) const override;
  void RenameLinks(const char *oldName, const char *newName) override;
};
