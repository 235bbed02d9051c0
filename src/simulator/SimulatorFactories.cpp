// The simulator's entries of the comm factory table.
#include "simulator/SimulatorFactories.h"

#include "runtime/CommRT.h"
#include "runtime/CommRTFactories.h"
#include "simulator/CommRTNCInt.h"
#include "simulator/CommRTSim.h"
#include "simulator/UDPMyIP.h"

#include <string>

// Takes a copy of the current factory table, points three entries at the simulator and stores the
// copy back. Nothing changes for users of the table until that final set.
void InstallSimulatorFactories() {
  CommRTFactories table = GetCommRTFactories();
  table.CreateCommRTSim = [](CommDef &comm, const Cord &controller, RTdata &data, double factor) {
    return CreateCommRTSim(comm, controller, data, factor);
  };
  table.CreateCommRTNCInt = [](CommDef &comm, DeviceDef &device, const Cord &commCord, RTdata &data,
                               double factor) { return CreateCommRTNCInt(comm, device, commCord, data, factor); };
  table.PublicAddressText = []() -> std::string {
    // Looked up at each call, so a later replacement is used; the local holder keeps the instance
    // alive while its text is copied.
    RefHolder<UDPMyIP> fetcher = GetUDPMyIP();
    return fetcher ? std::string(fetcher->GetMyIP()) : std::string();
  };
  SetCommRTFactories(table);
}
