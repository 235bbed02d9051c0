// FIFncBlkDef: the frequency input block, which measures the pulse rate of a
// hardware input channel.
#pragma once

#include "blocks/FncBlkDef.h"

class FIFncBlkDef : public IOFncBlkDef {
public:
  /// Units "Hz", range 0 to 500.
  FIFncBlkDef(const char *name, int32_t channel);
  /// The same, named "FI" and channel + 1.
  explicit FIFncBlkDef(int32_t channel);
  explicit FIFncBlkDef(pStreamReader &outer);

  float UnitsPerHz = 1.0f;

  int32_t GetType() const override { return kBlkFI; }
  void Write(pStreamW &outer) const override;
};
