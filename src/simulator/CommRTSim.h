// CommRTSim: the run time of a simulated comm (port kind 5). Each device of
// the comm is a simulated device (DevSimRT); the comm's thread runs them in
// turn, one every 500 ms of the run-time clock: with N devices each runs once
// per (N + 2) x 500 ms, in list order, and without devices the thread wakes
// every 1000 ms to find nothing to do. The comm answers the device operations
// from its devices; uploads and flashes report Done at once, clock
// operations answer 101007.
//
// Locks: every device operation and every device pass holds the comm's
// device lock (SimDeviceLock), which a pass does not keep through its 500 ms
// pause. A pass holds one shared member of the configuration lock, as the
// scanners do, so the controller's rebuilds wait for the pass and not the
// other way round.
#pragma once

#include <functional>

class CommDef;
class CommRTDevice;
class Cord;
class DevSimRT;
class DeviceDef;
class RTdata;

/// Makes the simulated device of a device definition (CreateDevSimRT unless
/// a test gives another).
using DevSimMaker = std::function<DevSimRT *(DeviceDef &device, RTdata *data, const Cord &commCord, double factor)>;

/// A new simulated comm for comm of the controller (level-1 Cord), its thread
/// started; owned by the caller.
CommRTDevice *CreateCommRTSim(CommDef &comm, const Cord &controller, RTdata &data, double factor,
                              DevSimMaker maker = {});
