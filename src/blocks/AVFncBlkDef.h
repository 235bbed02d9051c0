// The value blocks: AVFncBlkDef (an analog value) and DVFncBlkDef (a digital
// value), set over Modbus or by the program, each with an optional initial
// value.
#pragma once

#include "blocks/FncBlkDef.h"

class AVFncBlkDef : public FncBlkDef {
public:
  explicit AVFncBlkDef(const char *name);
  explicit AVFncBlkDef(pStreamReader &outer);

  uint8_t UseInitial = 0;
  float InitialValue = 0; ///< "Initial Value"

  int32_t GetType() const override { return kBlkAV; }
  void Write(pStreamW &outer) const override;
};

class DVFncBlkDef : public FncBlkDef {
public:
  explicit DVFncBlkDef(const char *name);
  explicit DVFncBlkDef(pStreamReader &outer);

  uint8_t UseInitial = 0;
  uint8_t InitialOn = 0; ///< "Initial Value" ON/OFF

  int32_t GetType() const override { return kBlkDV; }
  void Write(pStreamW &outer) const override;
};
