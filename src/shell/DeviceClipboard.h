// DeviceClipboard: the clipboard of Cut, Copy and Paste Device in the main
// window. It keeps a deep copy of a controller, a comm or a device (and, for
// a device, of the controller that owns it), and every answer is a fresh
// copy, so one entry can be pasted any number of times.
#pragma once

#include "base/RefHolder.h"

#include <cstdint>

class CommDef;
class ControllerDef;
class DeviceDef;
class QNDef;

class DeviceClipboard {
public:
  /// Copies a controller, comm or device into the clipboard; a definition
  /// of another kind (or null) leaves the item as it was. Empties the owner
  /// first in every case.
  void Set(QNDef *def);
  /// Empties both slots.
  void Clear();
  /// 0 empty, else the item's definition type: 1 controller, 2 comm, 3 device.
  int32_t Kind() const;
  bool IsController() const { return Kind() == 1; }
  bool HasOwner() const { return static_cast<bool>(owner_); }

  RefHolder<ControllerDef> Controller() const;
  RefHolder<CommDef> Comm() const;
  /// The device re-parented to the comm, then copied.
  RefHolder<DeviceDef> Device(CommDef &comm) const;
  /// A copy of the device's owning controller; empty when there is none.
  RefHolder<ControllerDef> Owner() const;

private:
  RefHolder<ControllerDef> controller_;
  RefHolder<CommDef> comm_;
  RefHolder<DeviceDef> device_;
  RefHolder<ControllerDef> owner_;
};
