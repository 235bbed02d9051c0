// ControllerRTLocal: the run time of a controller hosted by this program. It
// builds one comm run time per comm of the controller definition (the comm
// factories of CommRTFactories.h make them) and one internal comm for the
// controller's own device on "InternalComm"; it forwards each device
// operation to the comm that owns the device, refuses operations addressed
// with other definition stamps than those it was built from, drives the
// process-wide history recorder and, through its second interface RTdata,
// lets its comms reach each other.
#pragma once

#include "project/ControllerRT.h"
#include "runtime/RTdata.h"

#include <cstdint>

class ControllerDef;

class ControllerRTLocal : public ControllerRT, public RTdata {
public:
  // Both interfaces read and write block values, with different arguments.
  using ControllerRT::DevGetV;
  using ControllerRT::DevSetV;
  using RTdata::DevGetV;
  using RTdata::DevSetV;
};

/// A new hosted run time, owned by the caller, brought in step with the
/// definition at once; busy is the state it starts in (the project passes
/// false). Null when it cannot be made.
ControllerRTLocal *CreateControllerRTLocal(ControllerDef &controller, bool busy);

/// The recording interval in seconds for the record rate and the longest
/// and total device scan times (ms) of a controller's comms.
int32_t RecordIntervalOf(int32_t rate, int32_t longestMs, int32_t totalMs);
