// The keys of simulated values over whole definitions.
#include "project/SimNVKeys.h"

#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/DeviceDef.h"
#include "project/SimNVStore.h"

#include <algorithm>
#include <functional>

namespace {

// Walks the devices of a definition, the controllers they carry included,
// each controller and each device once (a model controller's own device
// carries the controller that holds it, and is the first device of that
// controller's first comm).
class DeviceWalk {
public:
  explicit DeviceWalk(std::function<void(DeviceDef &)> visit) : visit_(std::move(visit)) {}

  void Device(DeviceDef &device) {
    // Ends the circle from a device to its owner controller and back through that controller's
    // first comm. RenewIfTaken also rests on it: on a second visit it would find the key it had
    // just added and renew it again.
    if (!devices_.insert(&device).second)
      return;
    visit_(device);
    if (ControllerDef *owner = device.GetOwnerController())
      Controller(*owner);
  }
  void Comm(CommDef &comm) {
    for (int32_t d = 0; d < comm.DeviceCount(); ++d)
      if (DeviceDef *device = comm.GetDevice(d))
        Device(*device);
  }
  void Controller(ControllerDef &controller) {
    if (!seen_.insert(&controller).second)
      return;
    for (int32_t c = 0; c < controller.CommCount(); ++c)
      if (CommDef *comm = controller.GetComm(c))
        Comm(*comm);
  }

private:
  std::function<void(DeviceDef &)> visit_;
  std::set<ControllerDef *> seen_;
  std::set<DeviceDef *> devices_;
};

// Walks two definitions of one shape side by side.
class PairWalk {
public:
  // Needs no record of the devices seen: a second visit sets the same key again, and Controller
  // stops the circle. The walk goes into the owner controllers only when both sides have one.
  void Device(DeviceDef &from, DeviceDef &to) {
    to.SetSimNVKey(from.SimNVKey());
    ControllerDef *fromOwner = from.GetOwnerController();
    ControllerDef *toOwner = to.GetOwnerController();
    if (fromOwner && toOwner)
      Controller(*fromOwner, *toOwner);
  }
  void Comm(CommDef &from, CommDef &to) {
    // Where the two differ in length, the devices beyond the shorter comm keep the keys they have.
    const int32_t count = std::min(from.DeviceCount(), to.DeviceCount());
    for (int32_t d = 0; d < count; ++d) {
      DeviceDef *original = from.GetDevice(d);
      DeviceDef *copy = to.GetDevice(d);
      if (original && copy)
        Device(*original, *copy);
    }
  }
  void Controller(ControllerDef &from, ControllerDef &to) {
    if (!seen_.insert(&to).second)
      return;
    const int32_t count = std::min(from.CommCount(), to.CommCount());
    for (int32_t c = 0; c < count; ++c) {
      CommDef *original = from.GetComm(c);
      CommDef *copy = to.GetComm(c);
      if (original && copy)
        Comm(*original, *copy);
    }
  }

private:
  std::set<ControllerDef *> seen_;
};

void Renew(DeviceDef &device) { device.SetSimNVKey(SimNVStore::NewKey()); }

// The returned function refers to taken, which must outlive it. With taken holding a, and devices
// with the keys a, b and b, the first takes a new key, the second keeps b and adds it, and the
// third takes a new one, so duplicates within the definition are parted too.
std::function<void(DeviceDef &)> RenewIfTaken(std::set<std::string> &taken) {
  return [&taken](DeviceDef &device) {
    if (taken.count(device.SimNVKey()))
      device.SetSimNVKey(SimNVStore::NewKey());
    // Comes after the renewal, so that the key added is the one the device ends with; the replaced
    // key is in taken already.
    taken.insert(device.SimNVKey());
  };
}

std::function<void(DeviceDef &)> InsertKey(std::set<std::string> &keys) {
  return [&keys](DeviceDef &device) { keys.insert(device.SimNVKey()); };
}

} // namespace

void CarrySimNVKeys(DeviceDef &original, DeviceDef &copy) { PairWalk().Device(original, copy); }
void CarrySimNVKeys(CommDef &original, CommDef &copy) { PairWalk().Comm(original, copy); }
void CarrySimNVKeys(ControllerDef &original, ControllerDef &copy) { PairWalk().Controller(original, copy); }

void RenewSimNVKeys(DeviceDef &device) { DeviceWalk(Renew).Device(device); }
void RenewSimNVKeys(CommDef &comm) { DeviceWalk(Renew).Comm(comm); }
void RenewSimNVKeys(ControllerDef &controller) { DeviceWalk(Renew).Controller(controller); }

// keys is added to and not cleared, so several calls can gather into one set.
void CollectSimNVKeys(DeviceDef &device, std::set<std::string> &keys) { DeviceWalk(InsertKey(keys)).Device(device); }
void CollectSimNVKeys(CommDef &comm, std::set<std::string> &keys) { DeviceWalk(InsertKey(keys)).Comm(comm); }
void CollectSimNVKeys(ControllerDef &controller, std::set<std::string> &keys) {
  DeviceWalk(InsertKey(keys)).Controller(controller);
}

// Passing the same set to further calls makes devices there give up keys that were kept or handed
// out here.
void RenewTakenSimNVKeys(DeviceDef &device, std::set<std::string> &taken) {
  DeviceWalk(RenewIfTaken(taken)).Device(device);
}
void RenewTakenSimNVKeys(CommDef &comm, std::set<std::string> &taken) { DeviceWalk(RenewIfTaken(taken)).Comm(comm); }
void RenewTakenSimNVKeys(ControllerDef &controller, std::set<std::string> &taken) {
  DeviceWalk(RenewIfTaken(taken)).Controller(controller);
}
