// How the hosted controller makes the run times of its comms. The comm run
// times live in libraries of their own (a comm with a transport here, the
// simulated comm and the internal comm in the simulator, which sits above
// this library), so each installs its factory at start-up. A comm whose
// factory is missing is not made: the hosted controller logs it once and
// goes on without that comm.
#pragma once

#include <functional>
#include <string>

class CommDef;
class CommRT;
class CommRTDevice;
class Cord;
class DeviceDef;
class RTdata;

struct CommRTFactories {
  /// A comm of port kind 0 to 4 (serial line, Modbus TCP gateway, web-service
  /// gateway, serial radio, TCP/IP server gateway). controller is the
  /// controller's Cord (level 1); factor is handed to the device run times.
  std::function<CommRTDevice *(CommDef &comm, const Cord &controller, RTdata &data, double factor)> CreateCommRTDev;
  /// A comm of port kind 5 (simulated).
  std::function<CommRTDevice *(CommDef &comm, const Cord &controller, RTdata &data, double factor)> CreateCommRTSim;
  /// The controller's internal comm ("InternalComm") for its device 0;
  /// commCord is the comm's Cord (level 2, the comm's stamps).
  std::function<CommRT *(CommDef &comm, DeviceDef &device, const Cord &commCord, RTdata &data, double factor)>
      CreateCommRTNCInt;
  /// The text of the public-address fetcher ("" until it has one).
  std::function<std::string()> PublicAddressText;
};

/// Installs the factories; an entry left empty takes that factory away.
/// Installed at start-up before any controller run time is made (tests
/// install theirs before making one).
void SetCommRTFactories(const CommRTFactories &factories);
/// A copy of the installed factories.
CommRTFactories GetCommRTFactories();
