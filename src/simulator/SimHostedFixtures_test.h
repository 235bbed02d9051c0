// Test helpers of the hosted-controller tests of the simulator: the comm
// factory tables of a hosted controller and their saving, and look-ups in the controller's
// definition by comm name, device address and block name.
#pragma once

#include "base/RefHolder.h"
#include "defs/Cord.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/DeviceDef.h"
#include "runtime/CommRTDev.h"
#include "runtime/CommRTFactories.h"
#include "simulator/SimulatorFactories.h"

namespace simtest {

/// Puts the comm factory table back at the end of a test.
struct CommFactoriesScope {
  CommRTFactories saved = GetCommRTFactories();
  ~CommFactoriesScope() { SetCommRTFactories(saved); }
};

/// The simulator's factories, with the run time's own device comm for a
/// hosted controller's simulated comms.
inline void InstallHostedFactories() {
  InstallSimulatorFactories();
  CommRTFactories table = GetCommRTFactories();
  table.CreateCommRTDev = [](CommDef &comm, const Cord &controllerCord, RTdata &data,
                             double factor) -> CommRTDevice * {
    return CreateCommRTDev(comm, controllerCord, data, factor);
  };
  SetCommRTFactories(table);
}

/// The definition of a test's controller and look-ups in it.
class ControllerLookups {
public:
  CommDef *Comm(const char *name) { return controller->GetComm(controller->FindCommIndex(name)); }
  DeviceDef *Device(const char *comm, int32_t address) {
    CommDef *def = Comm(comm);
    return def->GetDevice(def->FindDeviceIndex(address));
  }
  /// The Cord of the named block of the device.
  Cord Block(const char *comm, int32_t address, const char *block) {
    DeviceDef *device = Device(comm, address);
    Cord cord;
    device->GetBlockCord(cord, device->FindBlockIndex(block));
    return cord;
  }

  RefHolder<ControllerDef> controller;
};

} // namespace simtest
