// DeviceClipboard: the clipboard of Cut, Copy and Paste Device in the main
// window. It keeps a deep copy of a controller, a comm or a device (and, for
// a device, of the controller that owns it), and every answer is a fresh
// copy, so one entry can be pasted any number of times.
//
// A copy pasted is a new definition: its devices take keys of their own for
// their simulated values (SimNVKey) and start without values. A cut is a
// move: the first paste of it carries the keys of what was cut, so its
// devices keep their values; a later paste of the same cut is a copy. Until
// that first paste the values files of the cut's keys stay, whatever a save
// or the project's close would drop.
#pragma once

#include "base/RefHolder.h"

#include <cstdint>
#include <memory>

class CommDef;
class ControllerDef;
class DeviceDef;
class QNDef;
class SimNVHold;

class DeviceClipboard {
public:
  /// Copies a controller, comm or device into the clipboard; a definition
  /// of another kind (or null) leaves the item as it was. Empties the owner
  /// first in every case. cut: the definition leaves its place, and the
  /// first paste stands for it.
  void Set(QNDef *def, bool cut = false);
  /// Empties both slots.
  void Clear();
  /// 0 empty, else the item's definition type: 1 controller, 2 comm, 3 device.
  int32_t Kind() const;
  bool IsController() const { return Kind() == 1; }
  bool HasOwner() const { return static_cast<bool>(owner_); }

  RefHolder<ControllerDef> Controller();
  RefHolder<CommDef> Comm();
  /// The device re-parented to the comm, then copied.
  RefHolder<DeviceDef> Device(CommDef &comm);
  /// A copy of the device's owning controller; empty when there is none.
  RefHolder<ControllerDef> Owner();

private:
  /// The answer keeps the keys of what was cut the first time, and takes
  /// new ones after that and for a copy.
  template <class Def> RefHolder<Def> Pasted(RefHolder<Def> answer);

  /// The cut's keys, while the cut waits for its first paste.
  void HoldCutKeys();

  bool cut_ = false;
  std::shared_ptr<SimNVHold> held_;
  RefHolder<ControllerDef> controller_;
  RefHolder<CommDef> comm_;
  RefHolder<DeviceDef> device_;
  RefHolder<ControllerDef> owner_;
};
