// ControllerRTFactory: which run time the project makes for a controller,
// and from which settings.
//
// The run times live in higher layers (the run-time library, the ESP32 link
// and the cloud link), which install their factories in the table below at
// start-up. Every entry is empty until then, and an empty entry makes no run
// time: the project then keeps an empty entry under the controller's name.
//
// The run time follows the controller's run mode:
//   0 (remote network controller): through the cloud when cloud connect is
//     set, else directly at host and port;
//   2 (ESP32 controller): the first of cloud connect, RS-485 backplate,
//     command port mode 1, command port mode 0 and Bluetooth that is set,
//     else directly at host and port; a controller whose device another
//     controller carries on a simulated comm (that controller simulating,
//     or the comm's port simulated) shares the carrier's run time instead,
//     which simulates the device with the comm's others;
//   any other (hosted, and every controller while it is simulated): the
//     hosted run time is made and set to record at the record rate; it
//     starts the history recorder it shares with the other hosted run times
//     (ResumeRecord), which runs as they ask it together.
// The host may hold site environment variables; they are expanded first.
#pragma once

#include "base/RefHolder.h"
#include "project/SiteVariables.h"
#include "project/ControllerRT.h"

#include <cstdint>
#include <functional>
#include <optional>

class CommDef;
class ControllerDef;
class Cord;
class HistRecorderRT;
class ProjectMgr;

/// The factories of the run times. Each returns a new run time owned by the
/// caller, or null.
struct ControllerRTFactories {
  // Run-time library.
  /// A controller hosted by this program; the project passes 0 as reserved.
  std::function<ControllerRT *(ControllerDef &controller, int32_t reserved)> CreateControllerRTLocal;
  /// The process-wide history recorder (null until start-up made it).
  std::function<HistRecorderRT *()> GetHistRecorder;

  // Cloud link: remote network controllers.
  std::function<ControllerRT *(const char *connectName, const char *password)> ControllerRTRemoteViaCloudFactory;
  std::function<ControllerRT *(const char *host, int32_t port, const char *password)> ControllerRTRemoteDirectFactory;

  // ESP32 link. device is the address of the controller's first device; on
  // internal comm tells whether that device sits on an "InternalComm".
  /// Directly over the network.
  std::function<ControllerRT *(const char *host, int32_t port, const char *password, bool onInternalComm)>
      ControllerRTESPFactory;
  /// Through the cloud.
  std::function<ControllerRT *(const char *connectName, int32_t port, const char *password, bool onInternalComm)>
      ControllerRTESPFactory2;
  /// Over the RS-485 backplate of the controller that carries the device.
  /// parent is that controller's run time (empty when it has none); the new
  /// run time may keep the holder, so the parent lives as long as it does.
  std::function<ControllerRT *(const RefHolder<ControllerRT> &parent, const Cord &device, const char *password)>
      ControllerRTESPRS485BackplateFactory;
  /// On the named serial command port; mode 1 or 0.
  std::function<ControllerRT *(const Cord &device, const char *password, const char *portName, bool onInternalComm,
                               int32_t mode)>
      ControllerRTESPRS485CMDPORTFactory;
  /// Over Bluetooth to the named device.
  std::function<ControllerRT *(const char *bluetoothName, const char *password)> ControllerRTBTESPFactory;

  /// True when any entry is set.
  bool AnyInstalled() const;
};

/// Whether the controller's own device is carried on a comm of another
/// controller that is simulated (its port, or its controller simulating).
bool CarriedOnSimulatedComm(ControllerDef &controller);

/// Installs the factories (start-up, or a test); an empty table takes them
/// all away.
void SetControllerRTFactories(const ControllerRTFactories &factories);
const ControllerRTFactories &GetControllerRTFactories();

/// The run time stored under a controller name (empty when none).
using ControllerRTLookup = std::function<RefHolder<ControllerRT>(const char *controllerName)>;

/// A new run time for the controller, or none. The host of its connection
/// is expanded with siteVariables when given and used as it stands when
/// not; runTimeOf finds the parent of an ESP32 controller on a backplate.
RefHolder<ControllerRT> CreateControllerRT(ControllerDef &controller, const ControllerRTLookup &runTimeOf,
                                           const SiteVariables *siteVariables);

/// Reboots the controller: its run time's Reset. A controller this program
/// runs itself (run mode 1: the default controller, and every controller
/// while it is simulated) then comes back as a network controller comes back
/// with the definition it holds: its run time is synchronised again from the
/// controller's definition (its devices take up the values the reset wrote)
/// and set to record as when it was made; what its devices recorded is
/// kept, the recorder holding their histories meanwhile (HoldFiles).
/// Another controller's run time is only reset. Answers what the reset answered, or the synchronisation's
/// failure.
StatusResult RebootControllerRT(ControllerDef &controller, ControllerRT &runTime);

/// Makes the run times of one batch (the whole project when it is opened,
/// or one controller): the site environment variable file is read once, when
/// the first run time is made. A file that cannot be loaded is only traced,
/// and hosts are then used as they stand.
class ControllerRTMaker {
public:
  explicit ControllerRTMaker(ControllerRTLookup runTimeOf);
  ~ControllerRTMaker();
  ControllerRTMaker(const ControllerRTMaker &) = delete;
  ControllerRTMaker &operator=(const ControllerRTMaker &) = delete;

  /// A new run time for the controller, or none (always none while no
  /// factory is installed; the file is then not read).
  RefHolder<ControllerRT> Make(ControllerDef &controller);

private:
  ControllerRTLookup runTimeOf_;
  bool loaded_ = false;
  std::optional<SiteVariables> variables_;
};

/// Brings the run time of every controller this program hosts (run mode 1:
/// the default controller and every controller while it is simulated) in
/// step with its comms' definitions, so that a device added, moved or
/// changed since the run time was made is read, written and recorded at
/// once. Devices already in step are left running as they are; the
/// controller's internal comm is not rebuilt. Controllers elsewhere are
/// left alone: their definitions are sent only when the user asks.
void SyncHostedRunTimes(ProjectMgr &project);
/// The same for one comm of a controller; nothing when the controller is
/// hosted elsewhere or has no run time, or for its internal comm.
void SyncHostedComm(ProjectMgr &project, ControllerDef &controller, CommDef &comm);
/// After comm was renamed (from: its Cord under the old name): the run time
/// of a controller this program hosts takes the comm under its new name at
/// once, its devices running on with their values, values files and
/// recorded history, and brings it in step as SyncHostedComm does. Nothing
/// for a controller hosted elsewhere (its definition goes when the user
/// sends it), or when either name is the internal comm's.
void RenameHostedComm(ProjectMgr &project, ControllerDef &controller, CommDef &comm, const Cord &from);
/// After a device was deleted from comm: a simulated comm of a hosted
/// controller is brought in step at once (SyncHostedComm), which ends the
/// device's simulation, so nothing of it runs on or writes its values after
/// the delete. A comm with a transport keeps scanning the device until its
/// next synchronisation.
void DropDeletedSimulation(ProjectMgr &project, ControllerDef &controller, CommDef &comm);
/// The same before comm itself is deleted: the simulations of all its
/// devices end at once.
void DropDeletedCommSimulation(ProjectMgr &project, ControllerDef &controller, CommDef &comm);

/// The history record rate in seconds: the registry value "RecRate" of the
/// key "SOFTWARE\Talvora\Quillon\RecRate" of the local machine, read once per
/// process. 10 when the value is missing, is not a whole number of at least
/// 1 second, or the registry fails.
int32_t GetRecordRate();
/// Forgets the cached rate, so the next GetRecordRate reads it again (tests).
void ResetRecordRate();
