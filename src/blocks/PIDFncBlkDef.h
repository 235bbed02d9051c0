// PIDFncBlkDef: the PID loop, which drives its output (0 to 100 %) to hold a
// process value at a set point, with dead bands, an action and a ramp.
#pragma once

#include "blocks/FncBlkDef.h"

class PIDFncBlkDef : public FncBlkDef {
public:
  /// Units "%", format index 0, range 0 to 100.
  explicit PIDFncBlkDef(const char *name);
  /// Every input starts cleared except the ramp inputs, which records of
  /// version 103 and older lack and which keep their defaults then. Before
  /// version 110 the action was a plain number and the decreasing dead band
  /// did not exist (it stays cleared).
  explicit PIDFncBlkDef(pStreamReader &outer);

  BlkInput PV = BlkInput::Linked();               ///< "PV"
  BlkInput SetPoint = BlkInput::Linked();         ///< "Set Point"
  BlkInput Proportional = BlkInput::Constant(1);  ///< "Proportional (%/unit)"
  BlkInput Integral = BlkInput::Constant(0.1);    ///< "Integral (%/sec/unit)"
  BlkInput Derivative = BlkInput::Constant(0);    ///< "Derivative (%/unit/sec)"
  BlkInput DeadbandUp = BlkInput::Constant(1);    ///< "Deadband Increasing"
  BlkInput DeadbandDown = BlkInput::Constant(1);  ///< "Deadband Decreasing"
  BlkInput Action = BlkInput::Constant(0);        ///< "Action": on direct, off reverse
  BlkInput RampRate = BlkInput::Constant(100);    ///< "Ramp Rate (%/sec)"
  BlkInput RampEnable = BlkInput::Linked();       ///< "Enable Ramp Time"
  int32_t RampOption = 0;
  float RampTime = 0;        ///< "Ramp Time"
  uint8_t RampInMinutes = 1; ///< "Min" (1) or "Sec" (0)

  int32_t GetType() const override { return kBlkPID; }
  InputLinks GetInputLinks() const override;
  void Write(pStreamW &outer) const override;
  void RenameLinks(const char *oldName, const char *newName) override;
};
