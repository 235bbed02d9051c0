// The run-time library's entries of the project's factory table and of the
// hosted controller's comm factory table.
#include "runtime/RunTimeFactories.h"

#include "project/ControllerRTFactory.h"
#include "runtime/CommRTDev.h"
#include "runtime/CommRTFactories.h"
#include "runtime/ControllerRTLocal.h"
#include "runtime/HistRecorder.h"

// Registers the run-time library's creators in the factory tables through which run times and
// comms are made. InstallRunTimeFactories copies the project's table, has AddRunTimeFactories set
// two entries, stores it back and then installs the comm factory.
void AddRunTimeFactories(ControllerRTFactories &table) {
  table.GetHistRecorder = []() -> HistRecorderRT * { return GetHistRecorder().get(); };
  table.CreateControllerRTLocal = [](ControllerDef &controller, int32_t) -> ControllerRT * {
    return CreateControllerRTLocal(controller, false);
  };
}

void InstallCommRTDevFactory() {
  // Starts from the table in force, since storing a fresh one would lose the entries set by
  // others.
  CommRTFactories comms = GetCommRTFactories();
  comms.CreateCommRTDev = [](CommDef &comm, const Cord &controller, RTdata &data,
                             double factor) -> CommRTDevice * { return CreateCommRTDev(comm, controller, data, factor); };
  SetCommRTFactories(comms);
}

void InstallRunTimeFactories() {
  ControllerRTFactories table = GetControllerRTFactories();
  AddRunTimeFactories(table);
  SetControllerRTFactories(table);
  InstallCommRTDevFactory();
}
