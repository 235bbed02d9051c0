// DIFncBlkDef: the digital input block, bound to a hardware input channel.
#pragma once

#include "blocks/FncBlkDef.h"

class DIFncBlkDef : public IOFncBlkDef {
public:
  DIFncBlkDef(const char *name, int32_t channel);
  /// Named "DI" and channel + 1.
  explicit DIFncBlkDef(int32_t channel);
  /// Records of version 102 and older carry no option: such inputs were
  /// normally open, so they read as 1.
  explicit DIFncBlkDef(pStreamReader &outer);

  int32_t NormallyOpen = 0; ///< the editor's "N.O." option

  int32_t GetType() const override { return kBlkDI; }
  void Write(pStreamW &outer) const override;
};
