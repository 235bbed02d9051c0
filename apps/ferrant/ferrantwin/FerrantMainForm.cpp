/*
 * Runs the uploader's main window from start-up to exit. The connection choice and the address
 * list land in settings_; a job button makes EnsureTransport turn those settings into current_,
 * then runs the function registered for that button. Transports are built on first use and kept by
 * the form, while the job table is shared by the process behind a mutex. FerrantAppInit sets up
 * the shared services before the modal loop and releases them after it.
 */
#include "ferrantwin/FerrantMainForm.h"
#include "ferrantwin/FerrantDeviceJobs.h"
#include "ferrantwin/FerrantNvJobs.h"

#include "base/ApplicationName.h"
#include "base/EthernetAdapters.h"
#include "base/ProgramFolders.h"
#include "cloud/ServerHosts.h"
#include "cloud/UDPVNodeMgr.h"
#include "esp32/KelvarIntf.h"
#include "esp32/KelvarNet.h"
#include "esp32rt/ESP32qnNet.h"
#include "ferrantwin/FerrantEspSearch.h"
#include "forms/CommonDialogs.h"
#include "forms/FormValue.h"
#include "forms/ItemDef.h"
#include "forms/Formintl.h"
#include "forms/OpenDialogList.h"
#include "forms/QuitSignal.h"
#include "forms/TextFileSave.h"
#include "net/UDPMulti.h"
#include "net/UDPVNodeCli.h"
#include "net/voEthernetInterface.h"
#include "net/voNetInterface.h"
#include "net/voUdp.h"
#include "platform/ResourceSet.h"
#include "project/COMMPortDef.h"
#include "project/DeviceAddresses.h"
#include "project/ProjectMgr.h"
#include "runtime/CommNet.h"
#include "runtime/GatewayNet.h"
#include "runtime/HistRecorder.h"
#include "runtime/ServerGatewayNet.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

const FormItemDef kFerrantFormDef(kFerrantMainDialog, kFerrantIcon, kFerrantIcon);
const AnyItemDef kConnectionGroupDef(1193, kAnchorStretchHorizontal);
const AnyItemDef kDevicesGroupDef(1411, kAnchorStretchHorizontal);
const AnyItemDef kAddressesDef(kIdAddresses, kAnchorStretchHorizontal);
const AnyItemDef kLogGroupDef(1192, kAnchorStretchHorizontal | kAnchorStretchVertical);
const AnyItemDef kLogDef(kIdLog, kAnchorStretchHorizontal | kAnchorStretchVertical);
const AnyItemDef kCopyDef(kIdCopyToFile, kAnchorFollowBottom | kAnchorFollowRight);
const AnyItemDef kScanDef(kIdScan, kAnchorFollowRight);
const AnyItemDef kUploadDef(kIdUpload, kAnchorFollowRight);
const AnyItemDef kResetDef(kIdReset, kAnchorFollowRight);
const AnyItemDef kClearNVDef(kIdClearNV, kAnchorFollowRight);
const AnyItemDef kModbusDef(kIdModbusParams, kAnchorFollowRight);
const AnyItemDef kClockDef(kIdSetClock, kAnchorFollowRight);
const AnyItemDef kReadNVDef(kIdReadNV, kAnchorFollowRight);
const AnyItemDef kWriteNVDef(kIdWriteNV, kAnchorFollowRight);
// The list ends at the nullptr, so a new definition goes before it. Only the log and its group
// stretch in height.
const ItemDef *const kFerrantDefs[] = {&kFerrantFormDef, &kConnectionGroupDef, &kDevicesGroupDef, &kAddressesDef,
                                       &kLogGroupDef,    &kLogDef,             &kCopyDef,         &kScanDef,
                                       &kUploadDef,      &kResetDef,           &kClearNVDef,      &kModbusDef,
                                       &kClockDef,       &kReadNVDef,          &kWriteNVDef,      nullptr};

/// The virtual port the cloud relay's controller listens on.
constexpr int32_t kEspCloudPort = 10;
/// The line of a job log with no logger yet (before the first job).
constexpr size_t kLogLineSize = 2048;

// Null becomes an empty string, and long text is cut to leave room for the terminator: a 16-byte
// block keeps at most 15 characters.
void CopyText(char *block, size_t size, const char *text) { std::snprintf(block, size, "%s", text ? text : ""); }

std::mutex &JobsLock() {
  static std::mutex lock;
  return lock;
}
// Callers hold JobsLock for as long as they touch the map.
std::map<int32_t, FerrantMainForm::Job> &Jobs() {
  static std::map<int32_t, FerrantMainForm::Job> jobs;
  return jobs;
}

// A new job button needs a case here as well as a SetJob call; without it Action hands the press
// to Form::Action and never looks up the job.
bool IsJobButton(int32_t id) {
  switch (id) {
  case kIdScan:
  case kIdUpload:
  case kIdReset:
  case kIdClearNV:
  case kIdModbusParams:
  case kIdSetClock:
  case kIdReadNV:
  case kIdWriteNV:
    return true;
  default:
    return false;
  }
}

} // namespace

FerrantMainForm::FerrantMainForm(const FerrantOem &oem, std::string settingsPath)
    : Form(kFerrantMainDialog, kFerrantDefs, nullptr), oem_(oem), settingsPath_(std::move(settingsPath)) {
  // The form deletes itself on closing, so it has to be created with new.
  deleteonclose = 1;
  serialPanel_.reset(CreateCommDlgSerialPort(this, this));
  gatewayPanel_.reset(CreateCommDlgMBGateway(this, this));
  serverGatewayPanel_.reset(CreateCommDlgServerGateway(this, this));
  espPanel_.reset(CreateCommDlgVexoE(this, this));
  panel_ = serialPanel_.get();

  kelvar_.reset(KelvarIntfFactory());
  esp_.reset(CreateESP32qnNet(kelvar_.get()));
  settext(kIdKindEsp, "ESP UDP Gateway");
  show(kIdKindEsp, oem_.espChoiceVisible);
  ShowNvCaptureTime(*this);

  LoadFerrantSettings(settingsPath_, settings_);
  // EnsureTransport dereferences comm without a check, so settings that load without one are
  // replaced whole by the defaults.
  if (!settings_.comm)
    settings_ = FerrantSettings();
  char title[300];
  std::snprintf(title, sizeof title, "%s %s", theApplicationName, kFerrantVersion);
  settext(0, title);
  showpanel();
  showform();
}

// The borrowed pointers panel_ and current_ are cleared before their targets go. esp_ was built on
// a bare pointer to kelvar_, so it is freed first.
FerrantMainForm::~FerrantMainForm() {
  panel_ = nullptr;
  espPanel_.reset();
  serverGatewayPanel_.reset();
  gatewayPanel_.reset();
  serialPanel_.reset();
  current_ = nullptr;
  serial_.reset();
  gateway_.reset();
  serverGateway_.reset();
  esp_.reset();
  kelvar_.reset();
  logger_.reset();
}

// An unknown kind gets the serial panel, so showpanel can use the result without a null check. The
// form keeps ownership.
COMMPortDefDlg *FerrantMainForm::panelOf(int32_t kind) {
  switch (kind) {
  case kFerrantMBGateway:
    return gatewayPanel_.get();
  case kFerrantServerGateway:
    return serverGatewayPanel_.get();
  case kFerrantEsp:
    return espPanel_.get();
  default:
    return serialPanel_.get();
  }
}

void FerrantMainForm::showpanel() {
  for (int32_t id : {kIdKindSerial, kIdKindGateway, kIdKindServerGateway})
    setnum(id, 0);
  settext(kIdAddresses, settings_.addresses);
  show(kIdKindServerGateway, false);
  show(kIdKindEsp, oem_.espChoiceVisible);
  // Hide the old panel while panel_ still names it; after the switch below, nothing here would,
  // and two panels would share one place.
  if (panel_)
    panel_->Hide();
  switch (settings_.commKind) {
  case kFerrantMBGateway:
    setnum(kIdKindGateway, 1);
    break;
  case kFerrantServerGateway:
    setnum(kIdKindServerGateway, 1);
    break;
  case kFerrantEsp:
    setnum(kIdKindEsp, 1);
    // The ESP link values sit beside settings_.comm, not in it, so they are handed over separately
    // from Load.
    espPanel_->SetEspLink(settings_.espAddress, settings_.espPort, settings_.espPassword, settings_.espConnectName,
                          settings_.espCloud);
    break;
  default:
    setnum(kIdKindSerial, 1);
    break;
  }
  panel_ = panelOf(settings_.commKind);
  panel_->Show(left(kIdPanelPlace), top(kIdPanelPlace), width(kIdPanelPlace), height(kIdPanelPlace));
  panel_->Load(settings_.comm.get());
}

// Only stores the values; nothing is sent until a job button brings EnsureTransport to
// openEspLink.
void FerrantMainForm::SetEspLinkParams(const char *address, int32_t port, const char *password,
                                       const char *connectName, bool cloud) {
  CopyText(settings_.espAddress, sizeof settings_.espAddress, address);
  CopyText(settings_.espConnectName, sizeof settings_.espConnectName, connectName);
  CopyText(settings_.espPassword, sizeof settings_.espPassword, password);
  settings_.espPort = port;
  settings_.espCloud = cloud;
  espLinkOpen_ = false; // the next job opens the link anew
}

// Adds the line to log_ and rewrites the whole log control from it. Format and arguments must
// agree as for printf.
void FerrantMainForm::Log(int kind, const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::string line;
  // Just one branch may consume args, as a va_list cannot be walked twice without va_copy. With no
  // logger the kind is ignored and the text is cut at 2047 characters.
  if (logger_) {
    line = logger_->VPrintf(kind, "", format, args);
  } else {
    char text[kLogLineSize];
    std::vsnprintf(text, sizeof text, format, args);
    line = text;
  }
  va_end(args);
  log_.Append(line.c_str());
  settext(kIdLog, log_.Text().c_str());
}

// The logger is made by the first job and reused by later ones; only the window's log starts empty
// each time.
void FerrantMainForm::BeginJob() {
  log_.Clear();
  settext(kIdLog, "");
  if (!logger_)
    logger_.reset(CreateAppFileLogger("log"));
}

// On false the user has already been told, in the log and in a box, so the caller only has to give
// up.
bool FerrantMainForm::JobAddresses(const char *job, std::vector<int> &addresses) {
  // A number the frame's one address byte cannot hold would reach another
  // device, or every device as 0: such a list runs on none.
  char reason[128];
  if (ParseDeviceAddresses(settings_.addresses, addresses, reason, sizeof reason))
    return true;
  Log(0, "%s", reason);
  ErrorDialog("Error", (std::string(job) + " failed - " + reason).c_str(), this, 0);
  return false;
}

// Serial and gateway objects are made once, but their settings are applied again on each call, so
// an edited port or host counts from the next job. current_ only borrows the object.
bool FerrantMainForm::EnsureTransport() {
  COMMPortDef *port = settings_.comm->GetPortSettings();
  switch (settings_.commKind) {
  case kFerrantSerial: {
    if (!serial_)
      serial_.reset(CreateCommNet());
    SerialPortDef *serial = port->GetSerial();
    serial_->Open(serial->GetPortName(), serial->GetBaudRate(), kFerrantSerialTimeoutMs, serial->GetParity());
    current_ = serial_.get();
    return true;
  }
  case kFerrantMBGateway:
    if (!gateway_)
      gateway_.reset(CreateGatewayNet());
    gateway_->SetAddress(port->GetMBGateway()->GetHost(), port->GetMBGateway()->GetPort());
    current_ = gateway_.get();
    return true;
  case kFerrantServerGateway: {
    if (!serverGateway_)
      serverGateway_.reset(CreateServerGatewayNet());
    ServerGatewayDef *server = port->GetServerGateway();
    serverGateway_->Configure(server->GetHost(), server->GetPort(), server->GetUserName(), server->GetPassword(),
                              server->GetNetworkId());
    current_ = serverGateway_.get();
    return true;
  }
  case kFerrantEsp:
    return openEspLink();
  default:
    return false; // the current transport stays
  }
}

bool FerrantMainForm::openEspLink() {
  if (espLinkOpen_)
    return true;
  current_ = esp_.get();
  const char *error = nullptr;
  KELVARNet *net = nullptr;
  if (settings_.espCloud) {
    voUdp *port = GetUDPVNodeCli()->OpenPort(0, 0, &error);
    if (!port)
      return false;
    // The cloud path names the controller by its connect name on port 10; the local path below
    // uses espAddress and espPort.
    net = CreateKELVARNet(settings_.espConnectName, kEspCloudPort, CreateUDPMulti(port, 1, 2, "UP:Cld"),
                          settings_.espPassword, true);
  } else {
    voUdp *endpoint = GetvoNetInterface()->CreateUdp(&error, "UP:Local", 0);
    if (!endpoint)
      return false;
    net = CreateKELVARNet(settings_.espAddress, settings_.espPort, CreateUDPMulti(endpoint, 1, 2, "UP:Local"),
                          settings_.espPassword, false);
  }
  kelvar_->SetTransport(net);
  // The flag is set only after the alive check succeeds, so a failed attempt is made afresh by the
  // next job.
  if (!kelvar_->GetEsp32AliveStatus(&error))
    return false;
  espLinkOpen_ = true;
  return true;
}

// An empty function removes the button's entry; any other replaces the one before it, for every
// main form in the process.
void FerrantMainForm::SetJob(int32_t id, Job job) {
  const std::lock_guard<std::mutex> hold(JobsLock());
  if (job)
    Jobs()[id] = std::move(job);
  else
    Jobs().erase(id);
}

bool FerrantMainForm::saveSettings() { return SaveFerrantSettings(settingsPath_, settings_); }

// The close goes ahead whatever the save returns.
bool FerrantMainForm::closing() {
  saveSettings();
  return true;
}

bool FerrantMainForm::Action(int32_t id) {
  if (IsJobButton(id)) {
    // The job is copied under the lock and run after its release. std::mutex is not recursive, so
    // a job calling SetJob would otherwise lock up, and a replaced entry cannot destroy the
    // function while it runs.
    Job job;
    {
      const std::lock_guard<std::mutex> hold(JobsLock());
      auto found = Jobs().find(id);
      if (found != Jobs().end())
        job = found->second;
    }
    // This comes before the job because FerrantJobForm copies current() in its constructor and
    // would not see a later change.
    EnsureTransport();
    if (job)
      job(*this);
    return true;
  }
  switch (id) {
  case kIdCopyToFile:
    SaveTextToChosenFile(*this, log_.Text());
    return true;
  case 2:
    close();
    return true;
  default:
    return Form::Action(id);
  }
}

bool FerrantMainForm::newselect(int32_t id, int32_t, int32_t select) {
  int32_t kind = -1;
  switch (id) {
  case kIdKindSerial:
    kind = kFerrantSerial;
    break;
  case kIdKindGateway:
    kind = kFerrantMBGateway;
    break;
  case kIdKindServerGateway:
    kind = kFerrantServerGateway;
    break;
  case kIdKindEsp:
    kind = kFerrantEsp;
    break;
  default:
    return true;
  }
  settings_.commKind = kind;
  if (select)
    showpanel();
  return true;
}

bool FerrantMainForm::newvalue(int32_t id, FormValue *value, int32_t) {
  // The text is kept as typed and parsed only when JobAddresses is called. A null value or null
  // text empties the list.
  if (id == kIdAddresses)
    CopyText(settings_.addresses, sizeof settings_.addresses, value && value->text() ? value->text() : "");
  return true;
}

namespace {

// SIGTERM and SIGINT leave as the window's Cancel does: the settings are
// saved as the form closes.
bool LeaveOnQuitSignal() {
  // Other dialogs can be in the list too, so the cast picks out the main form. With none open the
  // result is false.
  for (int i = 0; i < theOpenDialogList.count(); ++i)
    if (auto *form = dynamic_cast<FerrantMainForm *>(theOpenDialogList.at(i)->form)) {
      form->Action(2);
      return true;
    }
  return false;
}

} // namespace

bool FerrantAppInit(const char *) {
  // First, so that a signal during start-up is taken up by the form's loop.
  SetQuitSignalAction(LeaveOnQuitSignal);
  SetProgramName("ferrant");
  FerrantOem oem;
  std::string detail;
  ReadFerrantOemConfig(ProgramResources(), oem, detail); // a missing text keeps the built-in values
  CreateHistRecorder();
  theProjectMgr = RefHolder<ProjectMgr>(CreateProjectMgr());
  InstallFerrantJobs();
  auto *form = new FerrantMainForm(oem, FerrantSettingsPath());
  // SetvoNetInterface gets a bare pointer that openEspLink uses while the form runs, so the static
  // keeps the interface alive beyond this function.
  static std::unique_ptr<voEthernetInterface> ethernet(CreatevoEthernetInterface());
  SetvoNetInterface(ethernet.get());
  VNodeClientFactory(GetUdpCloudHost(), MakeInstanceTag("Upl"));
  SetEspControllerSearch(KelvarDeviceSearch());
  // The form runs until it closes (and deletes itself); what start-up made
  // is released before the program ends, so no worker thread outlives it.
  form->domodal();
  // The form has deleted itself by now, so form must not be used from here on.
  SetEspControllerSearch({});
  ResetVNodeClient();
  SetHistRecorder({});
  theProjectMgr = RefHolder<ProjectMgr>();
  return true;
}
