#include "shell/DeviceClipboard.h"

#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/DeviceDef.h"

void DeviceClipboard::Set(QNDef *def) {
  owner_ = RefHolder<ControllerDef>();
  if (!def)
    return;
  switch (def->GetDefType()) {
  case kDefController:
    Clear();
    controller_ = ControllerDefClone(*static_cast<ControllerDef *>(def));
    break;
  case kDefComm:
    Clear();
    comm_ = CommDefClone(*static_cast<CommDef *>(def));
    break;
  case kDefDevice: {
    Clear();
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
}

void DeviceClipboard::Clear() {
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

RefHolder<ControllerDef> DeviceClipboard::Controller() const {
  return controller_ ? ControllerDefClone(*controller_) : RefHolder<ControllerDef>();
}

RefHolder<CommDef> DeviceClipboard::Comm() const {
  return comm_ ? CommDefClone(*comm_) : RefHolder<CommDef>();
}

RefHolder<DeviceDef> DeviceClipboard::Device(CommDef &comm) const {
  if (!device_)
    return RefHolder<DeviceDef>();
  device_->SetParent(&comm);
  return DeviceDefClone(*device_);
}

RefHolder<ControllerDef> DeviceClipboard::Owner() const {
  return owner_ ? ControllerDefClone(*owner_) : RefHolder<ControllerDef>();
}
