// The remote read blocks: RVFncBlkDef, the base of RAVFncBlkDef (an analog
// value) and RDVFncBlkDef (a digital value) read from another device, a block
// of the controller's own channel, or an MQTT broker.
#pragma once

#include "blocks/FncBlkDef.h"
#include "blocks/RemoteSource.h"

class PointRef;

class RVFncBlkDef : public FncBlkDef {
public:
  RemoteSource Source{RemoteSource::kQuillonRS485};
  /// "Time-out", linked on the left edge at 0.33.
  BlkTimeInput TimeOut{kNoneSource, false, 1.0, BlkTimeInput::kMinutes};
  /// "Default Value" used after a time-out, left edge at 0.66.
  BlkInput Default{kNoneSource, false, 0};

  /// The point reference the run times and the simulator read: by register
  /// for any transport but 0; otherwise by name, or an internal reference
  /// for a source on "InternalComm".
  void GetSourceRef(PointRef &ref) const;
  /// The source follows a comm, device or block whose name or address
  /// changed (RemoteSource::UpdateRefs).
  void UpdateRefs(const Cord &from, const Cord &to) override;
  InputLinks GetInputLinks() const override;
  void Write(pStreamW &outer) const override;
  /// The inputs follow a rename of a block of this device; the source only
  /// when it is a local block (RemoteSource::RenameOwnBlock).
  void RenameLinks(const char *oldName, const char *newName) override;

protected:
  /// Both read blocks start with the base defaults of RAV (range 0 to 100).
  explicit RVFncBlkDef(const char *name);
  explicit RVFncBlkDef(pStreamReader &outer);
};

class RAVFncBlkDef : public RVFncBlkDef {
public:
  explicit RAVFncBlkDef(const char *name) : RVFncBlkDef(name) {}
  explicit RAVFncBlkDef(pStreamReader &outer) : RVFncBlkDef(outer) {}
  int32_t GetType() const override { return kBlkRAV; }
};

class RDVFncBlkDef : public RVFncBlkDef {
public:
  explicit RDVFncBlkDef(const char *name) : RVFncBlkDef(name) {}
  explicit RDVFncBlkDef(pStreamReader &outer) : RVFncBlkDef(outer) {}
  int32_t GetType() const override { return kBlkRDV; }
};
