// ControllerRTFactory: the table of run-time factories, the choice of a run
// time by run mode and connection settings, the reboot of a hosted run time,
// and the history record rate.
#include "project/ControllerRTFactory.h"

#include "base/RegKey.h"
#include "base/Trace.h"
#include "project/COMMPortDef.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "defs/Cord.h"
#include "project/DeviceDef.h"
#include "project/SiteEnvironmentVars.h"
#include "project/HistRecorderRT.h"
#include "project/ProjectMgr.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <utility>

namespace {

constexpr int32_t kDefaultRecordRate = 10;
/// CommDef::GetPortMode of a simulated comm.
constexpr int32_t kSimulatedPortMode = 2;
constexpr char kRecordRateKey[] = "SOFTWARE\\Talvora\\Quillon\\RecRate";
constexpr char kRecordRateValue[] = "RecRate";

ControllerRTFactories &Table() {
  static ControllerRTFactories table;
  return table;
}

std::atomic<int32_t> theRecordRate{-1};

/// The rate a registry text gives: leading white space and a sign are taken,
/// reading stops at the first character that is no digit. A text without
/// digits, out of range or below one second gives none.
std::optional<int32_t> ParseRecordRate(const std::string &text) {
  const char *begin = text.c_str();
  char *end = nullptr;
  errno = 0;
  const long value = std::strtol(begin, &end, 10);
  if (end == begin || errno == ERANGE || value < 1 || value > INT32_MAX)
    return std::nullopt;
  return static_cast<int32_t>(value);
}

template <typename Factory, typename... Args>
RefHolder<ControllerRT> Call(const Factory &factory, Args &&...args) {
  if (!factory)
    return {};
  return RefHolder<ControllerRT>(factory(std::forward<Args>(args)...));
}

RefHolder<ControllerRT> MakeRemote(const ControllerRTFactories &table, ControllerDef &controller,
                                   const ControllerConnection &connection) {
  if (connection.CloudConnect)
    return Call(table.ControllerRTRemoteViaCloudFactory, controller.GetConnectName(), connection.Password);
  return Call(table.ControllerRTRemoteDirectFactory, connection.Host, connection.Port, connection.Password);
}

/// The comm that carries the controller's own device, when that is a comm
/// of another controller.
CommDef *CarryingComm(ControllerDef &controller) {
  CommDef *own = controller.GetComm(0);
  DeviceDef *device = own ? own->GetDevice(0) : nullptr;
  ControllerDef *carrier = device ? device->GetController() : nullptr;
  if (!carrier || carrier == &controller)
    return nullptr;
  Cord cord;
  device->GetDeviceCord(cord);
  return carrier->FindComm(cord.GetCommName());
}

RefHolder<ControllerRT> MakeESP(const ControllerRTFactories &table, ControllerDef &controller,
                                const ControllerConnection &connection, const ControllerRTLookup &runTimeOf) {
  // The controller's first device; a damaged controller without one gives
  // the empty address.
  Cord device;
  if (CommDef *comm = controller.GetComm(0))
    if (DeviceDef *first = comm->GetDevice(0))
      first->GetDeviceCord(device);
  const bool onInternalComm = std::strcmp(device.GetCommName(), kInternalCommName) == 0;

  // A device carried on a simulated comm of another controller is simulated
  // with that comm: the controller is reached through the carrier's run time,
  // whatever its own connection says.
  if (!onInternalComm && CarriedOnSimulatedComm(controller))
    return runTimeOf ? runTimeOf(device.GetControllerName()) : RefHolder<ControllerRT>();
  if (connection.CloudConnect)
    return Call(table.ControllerRTESPFactory2, controller.GetConnectName(), connection.Port, connection.Password,
                onInternalComm);
  if (connection.Options[0]) {
    RefHolder<ControllerRT> parent = runTimeOf ? runTimeOf(device.GetControllerName()) : RefHolder<ControllerRT>();
    return Call(table.ControllerRTESPRS485BackplateFactory, parent, device, connection.Password);
  }
  if (connection.Options[1])
    return Call(table.ControllerRTESPRS485CMDPORTFactory, device, connection.Password, connection.SerialPort,
                onInternalComm, 1);
  if (connection.Options[2])
    return Call(table.ControllerRTESPRS485CMDPORTFactory, device, connection.Password, connection.SerialPort,
                onInternalComm, 0);
  if (connection.Option)
    return Call(table.ControllerRTBTESPFactory, connection.Text, connection.Password);
  return Call(table.ControllerRTESPFactory, connection.Host, connection.Port, connection.Password, onInternalComm);
}

/// A hosted run time just built from its definition records at the rate.
/// Its ResumeRecord starts the recorder: the recorder is shared with the
/// other controllers this program runs, and runs as their run times ask it
/// together, so nothing here starts it past their asks.
void SetHostedRecording(ControllerRT &runTime, int32_t rate) {
  // Whether the run time took the rate is its own business.
  (void)runTime.SetRecordingRate(rate, -1, -1, -1, -1);
  (void)runTime.ResumeRecord();
}

RefHolder<ControllerRT> MakeHosted(const ControllerRTFactories &table, ControllerDef &controller) {
  RefHolder<ControllerRT> runTime = Call(table.CreateControllerRTLocal, controller, 0);
  if (runTime)
    SetHostedRecording(*runTime, GetRecordRate());
  return runTime;
}

} // namespace

bool CarriedOnSimulatedComm(ControllerDef &controller) {
  CommDef *comm = CarryingComm(controller);
  return comm && comm->GetPortMode() == kSimulatedPortMode;
}

bool ControllerRTFactories::AnyInstalled() const {
  return CreateControllerRTLocal || GetHistRecorder || ControllerRTRemoteViaCloudFactory ||
         ControllerRTRemoteDirectFactory || ControllerRTESPFactory || ControllerRTESPFactory2 ||
         ControllerRTESPRS485BackplateFactory || ControllerRTESPRS485CMDPORTFactory || ControllerRTBTESPFactory;
}

void SetControllerRTFactories(const ControllerRTFactories &factories) { Table() = factories; }

const ControllerRTFactories &GetControllerRTFactories() { return Table(); }

RefHolder<ControllerRT> CreateControllerRT(ControllerDef &controller, const ControllerRTLookup &runTimeOf,
                                           const SiteVariables *siteVariables) {
  const ControllerRTFactories &table = Table();
  ControllerConnection connection = controller.GetConnection();
  if (siteVariables)
    siteVariables->SubstituteInPlace(connection.Host, ControllerConnection::kTextSize);
  switch (controller.GetRunMode()) {
  case kControllerNetwork:
    return MakeRemote(table, controller, connection);
  case kControllerESP:
    return MakeESP(table, controller, connection, runTimeOf);
  default:
    return MakeHosted(table, controller);
  }
}

StatusResult RebootControllerRT(ControllerDef &controller, ControllerRT &runTime) {
  if (controller.GetRunMode() != kControllerHosted)
    return runTime.Reset();
  // What the controller's devices recorded outlives the reboot, as a
  // network controller's history does: their histories are held while
  // their run times end and are made again.
  const ControllerRTFactories &table = Table();
  HeldHistories held(table.GetHistRecorder ? table.GetHistRecorder() : nullptr, controller.GetName());
  const StatusResult reset = runTime.Reset();
  if (reset.IsError())
    return reset;
  // The reset wrote the devices' values and let every comm go; the run time
  // stays empty and busy until it is synchronised again, which for a
  // controller this program runs nobody else does.
  const StatusResult synced = runTime.SyncDef(controller, nullptr);
  if (synced.IsError())
    return synced;
  SetHostedRecording(runTime, GetRecordRate());
  return reset;
}

ControllerRTMaker::ControllerRTMaker(ControllerRTLookup runTimeOf) : runTimeOf_(std::move(runTimeOf)) {}

ControllerRTMaker::~ControllerRTMaker() = default;

RefHolder<ControllerRT> ControllerRTMaker::Make(ControllerDef &controller) {
  if (!Table().AnyInstalled())
    return {};
  if (!loaded_) {
    loaded_ = true;
    const char *error = nullptr;
    if (theSiteEnvironmentVars->Load(&error))
      variables_ = theSiteEnvironmentVars->Variables();
    else
      Trace(__FILE__, __LINE__, "Error(%s) Loading SiteDefs", error ? error : "");
  }
  return CreateControllerRT(controller, runTimeOf_, variables_ ? &*variables_ : nullptr);
}

void SyncHostedRunTimes(ProjectMgr &project) {
  for (int32_t i = 0; i < project.ControllerCount(); ++i) {
    ControllerDef *controller = project.GetController(i);
    if (!controller)
      continue;
    for (int32_t c = 0; c < controller->CommCount(); ++c)
      if (CommDef *comm = controller->GetComm(c))
        SyncHostedComm(project, *controller, *comm);
  }
}

namespace {

/// CommSyncDef of the comm on the hosted run time, the comm addressed as
/// the run time knows it (known).
void SyncHostedCommAs(ProjectMgr &project, ControllerDef &controller, CommDef &comm, const Cord &known) {
  if (controller.GetRunMode() != kControllerHosted || strcasecmp(comm.GetName(), kInternalCommName) == 0 ||
      strcasecmp(known.GetCommName(), kInternalCommName) == 0)
    return;
  Cord cord;
  controller.GetControllerCord(cord);
  ControllerRT *runTime = project.GetControllerRT(cord);
  if (!runTime)
    return;
  const StatusResult result = runTime->CommSyncDef(known, comm, nullptr);
  if (result.IsError())
    Trace(__FILE__, __LINE__, "%s.%s not synchronised: %s", controller.GetName(), comm.GetName(), result.text);
}

} // namespace

void SyncHostedComm(ProjectMgr &project, ControllerDef &controller, CommDef &comm) {
  Cord commCord;
  comm.GetCommCord(commCord);
  SyncHostedCommAs(project, controller, comm, commCord);
}

void RenameHostedComm(ProjectMgr &project, ControllerDef &controller, CommDef &comm, const Cord &from) {
  SyncHostedCommAs(project, controller, comm, from);
}

void DropDeletedSimulation(ProjectMgr &project, ControllerDef &controller, CommDef &comm) {
  if (comm.GetPortMode() == kSimulatedPortMode)
    SyncHostedComm(project, controller, comm);
}

// The run time keeps the comm until the controller is synchronised again;
// brought in step with a comm of its name without devices, it drops them all.
void DropDeletedCommSimulation(ProjectMgr &project, ControllerDef &controller, CommDef &comm) {
  if (comm.GetPortMode() != kSimulatedPortMode)
    return;
  RefHolder<CommDef> emptied = CreateCommDef(kPortSimulated, false, comm.GetName());
  if (emptied)
    SyncHostedComm(project, controller, *emptied);
}

int32_t GetRecordRate() {
  const int32_t cached = theRecordRate.load(std::memory_order_acquire);
  if (cached != -1)
    return cached;
  int32_t rate = kDefaultRecordRate;
  try {
    RegKey key(RegKey::kLocalMachine, kRecordRateKey);
    std::string text;
    if (key.GetString(kRecordRateValue, text)) {
      if (const std::optional<int32_t> parsed = ParseRecordRate(text))
        rate = *parsed;
      else
        Trace(__FILE__, __LINE__, "RecRate(%s) is no rate; recording every %d seconds", text.c_str(), rate);
    }
  } catch (const RegistryError &error) {
    Trace(__FILE__, __LINE__, "error %s", error.Text());
  }
  theRecordRate.store(rate, std::memory_order_release);
  return rate;
}

void ResetRecordRate() { theRecordRate.store(-1, std::memory_order_release); }
