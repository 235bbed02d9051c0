// ORFncBlkDef: on while either of its on/off inputs is on.
#pragma once

#include "blocks/GateFncBlkDef.h"

class ORFncBlkDef : public GateFncBlkDef {
public:
  explicit ORFncBlkDef(const char *name) : GateFncBlkDef(kBlkOR, name) {}
  explicit ORFncBlkDef(pStreamReader &outer) : GateFncBlkDef(outer) {}

  int32_t GetType() const override { return kBlkOR; }
};
