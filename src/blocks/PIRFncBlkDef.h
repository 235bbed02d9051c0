// PIRFncBlkDef: the motion-sensor block, bound to no numbered channel, whose
// value rises while the sensor sees movement and falls while all is still.
#pragma once

#include "blocks/FncBlkDef.h"

class PIRFncBlkDef : public IOFncBlkDef {
public:
  /// Channel -1; units "m/sec", format index 1, range 0 to 100.
  explicit PIRFncBlkDef(const char *name);
  /// Blocks stored in an outer record of version 101 or older have no class
  /// record to read and keep the default rates.
  explicit PIRFncBlkDef(pStreamReader &outer);

  double MovementRate = 5.0; ///< "(+) counts/sec"
  double StillRate = 0.1;    ///< "(-) counts/sec"

  int32_t GetType() const override { return kBlkPIR; }
  void Write(pStreamW &outer) const override;
};
