// The remote write blocks: WRVFncBlkDef, the base of WAVFncBlkDef (an analog
// value) and WDVFncBlkDef (a digital value) written to another device, a block
// of the controller's own channel, or an MQTT broker.
#pragma once

#include "blocks/FncBlkDef.h"
#include "blocks/RemoteSource.h"

class PointRef;

class WRVFncBlkDef : public FncBlkDef {
public:
  RemoteSource Source{RemoteSource::kModbusRS485}; ///< the target
  BlkInput Input = BlkInput::Linked();             ///< "Input", the value written; left edge at 0.22
  BlkInput ScanOn = BlkInput::Linked();            ///< "Scan On" (ON/OFF); 0.42
  BlkInput Threshold{kNoneSource, false, 0.1};     ///< "Threshold", change that causes a write; 0.62
  BlkTimeInput Rate{kNoneSource, false, 10.0, BlkTimeInput::kSeconds}; ///< "Rate"; 0.82

  /// The point reference of the target: by register for any transport but
  /// 0; otherwise by name when DevAddr is not 0, else an internal reference.
  void GetSourceRef(PointRef &ref) const;
  /// The target follows a comm, device or block whose name or address
  /// changed, as a read block's source does (RemoteSource::UpdateRefs).
  void UpdateRefs(const Cord &from, const Cord &to) override;
  InputLinks GetInputLinks() const override;
  void Write(pStreamW &outer) const override;
  /// The inputs follow a rename of a block of this device; the target only
  /// when it is a local block (RemoteSource::RenameOwnBlock).
  void RenameLinks(const char *oldName, const char *newName) override;

protected:
  /// Both write blocks start with the base defaults of RAV (range 0 to 100).
  explicit WRVFncBlkDef(const char *name);
  explicit WRVFncBlkDef(pStreamReader &outer);
};

class WAVFncBlkDef : public WRVFncBlkDef {
public:
  explicit WAVFncBlkDef(const char *name) : WRVFncBlkDef(name) {}
  explicit WAVFncBlkDef(pStreamReader &outer) : WRVFncBlkDef(outer) {}
  int32_t GetType() const override { return kBlkWAV; }
};

class WDVFncBlkDef : public WRVFncBlkDef {
public:
  explicit WDVFncBlkDef(const char *name) : WRVFncBlkDef(name) {}
  explicit WDVFncBlkDef(pStreamReader &outer) : WRVFncBlkDef(outer) {}
  int32_t GetType() const override { return kBlkWDV; }
};
