// ANDFncBlkDef: on while both of its on/off inputs are on.
#pragma once

#include "blocks/GateFncBlkDef.h"

class ANDFncBlkDef : public GateFncBlkDef {
public:
  explicit ANDFncBlkDef(const char *name) : GateFncBlkDef(kBlkAND, name) {}
  explicit ANDFncBlkDef(pStreamReader &outer) : GateFncBlkDef(outer) {}

  int32_t GetType() const override { return kBlkAND; }
};
