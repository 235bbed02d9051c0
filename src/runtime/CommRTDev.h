// CommRTDev: the run time of a comm with a transport (a serial line, a Modbus
// TCP gateway, the web-service gateway, the serial radio or the TCP/IP
// server gateway). It owns the transport, one device run time per device of
// the comm and a scanner thread that, pass after pass, scans the devices
// whose scanning is on and runs the steps of the comm's Modbus poller, write
// queue, value pusher and upload and flash jobs.
//
// A pass waits max(100, 1000 - duration of the previous pass) ms on the
// run-time clock, then runs its phases in order, each step under the shared
// configuration lock and the comm's transaction lock; a phase repeats while
// its step has more work.
#pragma once

#include "runtime/CommRT.h"

#include <cstdint>
#include <functional>

class CommDef;
class Cord;
class RTdata;
class qnNet;

/// The phases of a scanner pass.
enum CommScanPhase : int32_t {
  kPhaseDeviceScan = 1,
  kPhaseModbusScan = 2,
  kPhaseModbusWrite = 3,
  kPhaseValuePush = 4,
  kPhaseUpload = 5,
  kPhaseFlash = 6,
  kPhaseEndOfPass = 7,
};

/// One step of a scanner phase after the device scan, run with the comm's
/// transaction lock held.
class CommScanStep {
public:
  virtual ~CommScanStep() = default;
  /// True while the step has more work in this pass.
  virtual bool Step(qnNet &transport) = 0;
};

class CommRTDev : public CommRTDevice {
public:
  /// Sets the step of a phase from kPhaseModbusScan to kPhaseFlash (not
  /// owned; null: the phase has nothing to do), in place of the comm's own
  /// (its Modbus poller, write queue, value pusher and upload and flash
  /// jobs).
  /// Waits for a running step.
  virtual void SetScanStep(int32_t phase, CommScanStep *step) = 0;
  /// While a job runs on the device at address, every other transaction to
  /// it fails as busy (9999: none).
  virtual void SetBlockedAddress(int32_t address) = 0;
};

/// Makes the transport of a comm from its port settings (owned by the
/// caller); null when the port kind has none.
using CommTransportMaker = std::function<qnNet *(CommDef &comm)>;

/// The transport of the comm's port kind, configured from its port
/// settings: a serial transport (kind 0), a Modbus TCP gateway (1), the
/// web-service gateway (2), the serial radio (3) or the TCP/IP server
/// gateway (4); null for any other kind.
qnNet *CreatePortTransport(CommDef &comm);

/// A new comm run time for the comm of a controller (level-1 Cord), its
/// scanner started; owned by the caller. data is the controller's comm table;
/// factor is handed to the device run times. The transport is made by maker
/// (CreatePortTransport when empty) at creation and whenever a
/// synchronisation sees new comm stamps.
CommRTDev *CreateCommRTDev(CommDef &comm, const Cord &controller, RTdata &data, double factor,
                           CommTransportMaker maker = {});

/// The process-wide pause after a Modbus transaction that expects no reply
/// (40 ms); negative counts as 0.
void SetNoReplyPause(int32_t ms);
