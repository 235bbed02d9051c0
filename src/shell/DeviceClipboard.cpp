/*
 * Stores clones of one controller, comm or device and hands out a new clone for each paste. Set
 * marks a cut in cut_ and keeps its simulated value keys in held_; the first paste that yields
 * something ends both in Pasted, and other pastes get renewed keys. A refused kind leaves the item
 * but has already emptied the owner.
 */
#include "shell/DeviceClipboard.h"

#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/DeviceDef.h"
#include "project/SimNVKeys.h"
#include "project/SimNVStore.h"

#include <set>
#include <string>

void DeviceClipboard::Set(QNDef *def, bool cut) {
  owner_ = RefHolder<ControllerDef>();
  if (!def)
    return;
  switch (def->GetDefType()) {
  case kDefController:
    Clear();
    cut_ = cut;
    controller_ = ControllerDefClone(*static_cast<ControllerDef *>(def));
    break;
  case kDefComm:
    Clear();
    cut_ = cut;
    comm_ = CommDefClone(*static_cast<CommDef *>(def));
    break;
  case kDefDevice: {
    Clear();
    cut_ = cut;
    auto *device = static_cast<DeviceDef *>(def);
    device_ = DeviceDefClone(*device);
    // The owner of the device itself: the copy of a model controller's own
    // device (stored without its controller) names none.
    if (ControllerDef *owner = device_ ? device->GetOwnerController() : nullptr)
      owner_ = ControllerDefClone(*owner);
    break;
  }
  default:
    break;
  }
  HoldCutKeys();
}

void DeviceClipboard::HoldCutKeys() {
  held_.reset();
  if (!cut_)
    return;
  // A set, since the owner's copy can hold the same keys as the device.
  std::set<std::string> keys;
  if (controller_)
    CollectSimNVKeys(*controller_, keys);
  if (comm_)
    CollectSimNVKeys(*comm_, keys);
  if (device_)
    CollectSimNVKeys(*device_, keys);
  if (owner_)
    CollectSimNVKeys(*owner_, keys);
  held_ = std::make_shared<SimNVHold>(std::move(keys));
}

void DeviceClipboard::Clear() {
  cut_ = false;
  held_.reset();
  controller_ = RefHolder<ControllerDef>();
  comm_ = RefHolder<CommDef>();
  device_ = RefHolder<DeviceDef>();
  owner_ = RefHolder<ControllerDef>();
}

int32_t DeviceClipboard::Kind() const {
  if (controller_)
    return kDefController;
  if (comm_)
    return kDefComm;
  if (device_)
    return kDefDevice;
  return 0;
}

template <class Def> RefHolder<Def> DeviceClipboard::Pasted(RefHolder<Def> answer) {
  // Asking for a kind that is not stored leaves a cut waiting for its first paste.
  if (!answer)
    return answer;
  if (cut_) {
    cut_ = false;
    held_.reset();
  } else {
    RenewSimNVKeys(*answer);
  }
  return answer;
}

RefHolder<ControllerDef> DeviceClipboard::Controller() {
  return Pasted(controller_ ? ControllerDefClone(*controller_) : RefHolder<ControllerDef>());
}

RefHolder<CommDef> DeviceClipboard::Comm() { return Pasted(comm_ ? CommDefClone(*comm_) : RefHolder<CommDef>()); }

RefHolder<DeviceDef> DeviceClipboard::Device(CommDef &comm) {
  if (!device_)
    return RefHolder<DeviceDef>();
  // Changes the stored copy, so the parent must be set before the clone is made from it.
  device_->SetParent(&comm);
  return Pasted(DeviceDefClone(*device_));
}

// Counts as a paste: called first after a cut, it takes the old keys and Device then gets new
// ones.
RefHolder<ControllerDef> DeviceClipboard::Owner() {
  return Pasted(owner_ ? ControllerDefClone(*owner_) : RefHolder<ControllerDef>());
}
