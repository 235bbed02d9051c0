// Test fixture of a controller hosted by this program whose simulated comm
// carries devices that the simulator answers: the run time is made through
// the run-time factory table and the simulator's comm factories, the main
// window does its own synchronisation. The shell's upload tests and the
// program page's end-to-end test share it.
#pragma once

#include "project/COMMPortDef.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/ControllerRTFactory.h"
#include "project/DeviceDef.h"
#include "project/DeviceModels.h"
#include "project/ProjectMgr.h"
#include "runtime/CommRTFactories.h"
#include "runtime/ControllerRTLocal.h"
#include "shell/MainWindowFixtures_test.h"
#include "simulator/SimulatorFactories.h"
#include "simulator/UDPMyIP.h"

#include <memory>
#include <string>

namespace simulatedhost {

/// The hosted controller "Works": its internal comm and the simulated comm
/// "Sim" with the Rerov5A devices "Dev1" to "Dev3" at 1, 2 and 3, the
/// project's run time made by the run-time and simulator factories, and the
/// main window with its own synchronisation.
class SimulatedHostFixture : public mainwindow::MainWindowFixture {
protected:
  SimulatedHostFixture() {
    ClearUDPMyIP();
    InstallSimulatorFactories();
    ControllerRTFactories factories;
    factories.CreateControllerRTLocal = [](ControllerDef &controller, int32_t) -> ControllerRT * {
      return CreateControllerRTLocal(controller, false);
    };
    SetControllerRTFactories(factories);
    window_ = std::make_unique<QNMainFormImpl>("");
    RefHolder<ControllerDef> works = CreateControllerDef(kControllerHosted, false, "Works");
    RefHolder<CommDef> sim = CreateCommDef(kPortSimulated, false, "Sim");
    works->InsertComm(sim, -1);
    for (int32_t address : {1, 2, 3})
      projecttree::AddDevice(*sim, kModelRerov5A, ("Dev" + std::to_string(address)).c_str(), address);
    comm = sim.get();
    theProjectMgr->AddController(works);
  }
  ~SimulatedHostFixture() override {
    window_.reset();
    // The hosted run time and its comm threads end with the project.
    theProjectMgr.reset();
    SetControllerRTFactories(ControllerRTFactories());
    SetCommRTFactories(savedComms_);
  }

  /// Makes the controller's run time (after the definitions are complete).
  ControllerRT *RunTime() {
    theProjectMgr->RecreateControllerRT(projecttree::CordOf("Works"));
    return theProjectMgr->GetControllerRT(projecttree::CordOf("Works"));
  }
  DeviceDef &Device(int32_t address) { return *comm->FindDevice(address); }

  CommRTFactories savedComms_ = GetCommRTFactories();
  std::unique_ptr<QNMainFormImpl> window_;
  CommDef *comm = nullptr;
};

} // namespace simulatedhost
