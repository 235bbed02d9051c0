// TransmuteDevice: builds a new device of another model from an existing
// one, carrying its blocks over; the plain copy for the same model and the
// conversion to the MarloE touch thermostat.
#pragma once

#include "base/RefHolder.h"
#include "project/DeviceDef.h"

#include <string>
#include <vector>

class TransmuteDevice {
public:
  virtual ~TransmuteDevice() = default;
  /// The device being built, or empty when none can be made.
  virtual RefHolder<DeviceDef> CreateTarget(const char *name) = 0;
  /// Called once every block was handled.
  virtual void Finish() = 0;
  /// The handler of a source block of type code 1 to 41: here, a copy of the
  /// block added to the target.
  virtual void HandleBlock(const FncBlkDef &block);
  /// The target made from source under name, or empty.
  virtual RefHolder<DeviceDef> Transmute(DeviceDef &source, const char *name);

protected:
  /// A copy of block added with AddBlock, so the target orders and numbers it anew.
  void CopyBlock(const FncBlkDef &block);

  RefHolder<DeviceDef> target_;
  DeviceDef *source_ = nullptr;
};

/// A target of the source's own model: a deep copy; of a mirror, a full
/// copy of the device it shows.
class TransmuteDeviceSame : public TransmuteDevice {
public:
  RefHolder<DeviceDef> CreateTarget(const char *) override { return {}; }
  void Finish() override {}
  RefHolder<DeviceDef> Transmute(DeviceDef &source, const char *name) override;
};

/// The MarloE touch thermostat (model 31), made as the internal device of a
/// controller of its own; the source's on-board inputs become the target's
/// and its display list becomes home pages.
class TransmuteDeviceMarloE : public TransmuteDevice {
public:
  RefHolder<DeviceDef> CreateTarget(const char *name) override;
  void Finish() override;
  void HandleBlock(const FncBlkDef &block) override;

private:
  /// A block the target was made with, under the name it was made with;
  /// taken once a source block gave it its name.
  struct BuiltIn {
    std::string name;
    RefHolder<FncBlkDef> block;
    bool taken = false;
  };

  /// Gives the target's built-in block made as onTarget the source block's
  /// name. The block is found by what it was made as, so names given before
  /// cannot redirect it.
  void RenameTargetBlock(const char *onTarget, const FncBlkDef &block);
  /// Renames the built-in blocks no source block took whose names another
  /// block of the target carries now: the source's names stay, so its
  /// links and formulas reach the blocks they reached before.
  void SettleBuiltInNames();

  std::vector<BuiltIn> builtIns_;
};

/// Same model: TransmuteDeviceSame; target model 31: TransmuteDeviceMarloE;
/// else empty. The result is named after target.
RefHolder<DeviceDef> TransmuteDeviceDef(DeviceDef &source, DeviceDef &target);
