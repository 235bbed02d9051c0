// CommRTNCInt: the internal comm of a hosted network controller,
// "InternalComm", whose one device is the controller's own. It runs that
// device on the simulation engine (DevSimRT), one pass every 500 ms of the
// run-time clock on a thread of its own, and answers the device operations
// from it. Uploads and flashes report Done before they return: there is no
// hardware to program.
//
// Its configuration lock is the process's own: every device operation and
// every pass holds it, so a read never meets a pass half way (a pass reaching
// another comm waits only a short bound, see SimDeviceLock).
#pragma once

#include "simulator/CommRTSim.h"

class CommRT;

/// A new internal comm for device (the first device of comm), its thread
/// started; owned by the caller. commCord is the comm's Cord (level 2, with
/// the comm's stamps); data serves the blocks that reach other comms.
CommRT *CreateCommRTNCInt(CommDef &comm, DeviceDef &device, const Cord &commCord, RTdata &data, double factor,
                          DevSimMaker maker = {});
