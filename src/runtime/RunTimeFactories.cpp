// The run-time library's entries of the project's factory table.
#include "runtime/RunTimeFactories.h"

#include "project/ControllerRTFactory.h"
#include "runtime/ControllerRTLocal.h"
#include "runtime/HistRecorder.h"

void InstallRunTimeFactories() {
  ControllerRTFactories table = GetControllerRTFactories();
  table.GetHistRecorder = []() -> HistRecorderRT * { return GetHistRecorder().get(); };
  table.CreateControllerRTLocal = [](ControllerDef &controller, int32_t) -> ControllerRT * {
    return CreateControllerRTLocal(controller, false);
  };
  SetControllerRTFactories(table);
}
