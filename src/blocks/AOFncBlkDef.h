// AOFncBlkDef: the analog output block, driving a hardware output channel
// from the value of another block.
#pragma once

#include "blocks/FncBlkDef.h"

class AOFncBlkDef : public IOFncBlkDef {
public:
  static constexpr int32_t kVolts0To10 = 0; ///< "0 - 10 Volts"
  static constexpr int32_t kMilliAmps4To20 = 1; ///< "4 - 20 mA"

  AOFncBlkDef(const char *name, int32_t channel);
  /// Named "AO" and channel + 1.
  explicit AOFncBlkDef(int32_t channel);
  explicit AOFncBlkDef(pStreamReader &outer);

  Name16 Source;        ///< the block whose value is output
  double OutputLo = 0;  ///< value at the low end of the signal
  double OutputHi = 100; ///< value at the high end of the signal
  int32_t OutputKind = kVolts0To10;

  int32_t GetType() const override { return kBlkAO; }
  /// The fields of the class record, in record order (BlockFields.h).
  template <typename Self, typename Field> static void Fields(Self &self, Field &&field);
  InputLinks GetInputLinks() const override;
  void Write(pStreamW &outer) const override;
  void RenameLinks(const char *oldName, const char *newName) override;
};
