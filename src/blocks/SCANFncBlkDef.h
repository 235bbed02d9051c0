// SCANFncBlkDef: the scan block: while its input is on, the device scans its
// network at a rate per device, pausing between passes.
#pragma once

#include "blocks/FncBlkDef.h"

class SCANFncBlkDef : public FncBlkDef {
public:
  explicit SCANFncBlkDef(const char *name);
  /// The input starts cleared; the rate and pause came with version 108 and
  /// keep their defaults before.
  explicit SCANFncBlkDef(pStreamReader &outer);

  BlkInput Input = BlkInput::Linked();
  BlkInput ScanRate = BlkInput::Constant(1.0);  ///< "Scan Rate (sec / dev)"
  BlkInput ScanPause = BlkInput::Constant(2.0); ///< "Scan Pause (sec)"

  int32_t GetType() const override { return kBlkSCAN; }
  /// The fields of the class record, in record order (BlockFields.h).
  template <typename Self, typename Field> static void Fields(Self &self, Field &&field);
  InputLinks GetInputLinks() const override;
  void Write(pStreamW &outer) const override;
  void RenameLinks(const char *oldName, const char *newName) override;
};
