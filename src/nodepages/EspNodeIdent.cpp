// The ESP32 node's identity page: binding to the controller, filling the
// controls, the connection settings with their six layouts, the rename and
// the address check, and the search for the node on the local network or
// over Bluetooth. The device operations of its buttons are EspNodeCmds.cpp.
#include "nodepages/EspNodeIdent.h"

#include "nodepages/NodePages.h"

#include "account/CloudHistSettingDlg.h"
#include "base/NameList.h"
#include "base/StatusResult.h"
#include "compiler/CompileDeviceProgram.h"
#include "compiler/qnHwProg.h"
#include "compiler/qnProgParent.h"
#include "esp32/KelvarFinder.h"
#include "esp32rt/EspControllerRT.h"
#include "forms/CommonDialogs.h"
#include "forms/FormValue.h"
#include "net/voBluetoothClient.h"
#include "project/AppSelections.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/ControllerRT.h"
#include "project/ControllerRTFactory.h"
#include "project/DeviceDef.h"
#include "project/DeviceModels.h"
#include "project/ProjectMgr.h"
#include "shell/MainWindow.h"
#include "shell/QNMainForm.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace espident {

namespace {

// Hosted() compares the comm name of the node's own device with this: a device on a comm of any
// other name counts as carried by another controller.
constexpr const char kInternalComm[] = "InternalComm";
/// The address Modbus masters keep for themselves.
constexpr int32_t kMasterAddress = 247;
constexpr int32_t kHighestAddress = 254;
/// A controller's name, like its Cord's, holds 47 characters.
constexpr size_t kNameChars = 47;
// Used for the length of the port list, for the check of a stored port name and for the check of a
// selected row, so the three stay in step.
constexpr int32_t kComPorts = 255;
/// The most Bluetooth devices the search lists.
constexpr int32_t kBluetoothLimit = 10;
/// The change flag of a rename.
constexpr int32_t kRenameChange = 0x80;

// Cuts text that is too long, terminates the result and turns null into an empty string. The array
// reference makes the compiler refuse a buffer of another size.
void CopyText(char (&out)[ControllerConnection::kTextSize], const char *text) {
  std::snprintf(out, sizeof out, "%s", text ? text : "");
}

/// The five connection flags in the order that chooses the layout.
struct FlagRef {
  int32_t radio;
  ConnectionLayout layout;
  // Null when the flag lives in the Options array; option is then its index.
  uint8_t ControllerConnection::*plain;
  int32_t option; ///< index into Options, -1 for the plain member
};
// The order is the precedence: Layout() returns the first flag that is set, so a connection with
// both CloudConnect and Options[0] gets the cloud layout. No flag at all means TCP/IP, which
// therefore has no entry.
const FlagRef kFlags[] = {
    {kCloudConnect, kLayoutCloud, &ControllerConnection::CloudConnect, -1},
    {kBackplate, kLayoutBackplate, nullptr, 0},
    {kExternalJack, kLayoutExternalJack, nullptr, 1},
    {kBackplateAlone, kLayoutBackplateAlone, nullptr, 2},
    {kBluetooth, kLayoutBluetooth, &ControllerConnection::Option, -1},
};

// Returns a reference into the connection, so one function serves for reading and writing. It
// needs a connection that is not const, which is why readers pass a local copy.
uint8_t &FlagOf(ControllerConnection &c, const FlagRef &f) {
  return f.plain ? c.*(f.plain) : c.Options[f.option];
}

} // namespace

// The maker is handed out by reference, so assigning to the result replaces it for later calls;
// Find() asks for it each time. DeviceFinder() works the same way.
BluetoothClientMakerFn &BluetoothClientMaker() {
  static BluetoothClientMakerFn maker = [] { return CreateBluetoothClient(); };
  return maker;
}

// Turns the null of an unknown model into an empty string, so the result can go straight into %s
// or std::string.
const char *ModelNameOf(int32_t model) {
  const char *name = DeviceModelName(model);
  return name ? name : "";
}

DeviceFinderFn &DeviceFinder() {
  static DeviceFinderFn finder = [](const char **error) { return FindKelvarDevices(error); };
  return finder;
}

// Models not listed share the default picture, as does 0, which Model() returns when the node has
// no device.
int32_t EspPictureOfModel(int32_t model) {
  switch (model) {
  case 26:
    return 281;
  case 28:
  case 29:
    return 1479;
  case 31:
    return 1481;
  default:
    return 1478;
  }
}

// The cloud history panel is created at the place of its group control and hidden until a
// controller is bound. It may be null, so every use of cloudHist_ tests it.
ESPDefIdent::ESPDefIdent(Form &parent)
    : Form(kIdentDialog, nullptr, &parent, true), MsgBase("ESPIdent"), parent_(parent) {
  setnum(kAutoCloudSave, theCloudSaveFlag ? 1 : 0);
  Form::show(kSimIcon, false);
  cloudHist_.reset(ShowCloudHistSettings(this, left(kCloudHistGroup), top(kCloudHistGroup)));
  if (cloudHist_)
    cloudHist_->Hide();
}

ESPDefIdent::~ESPDefIdent() {
  // The panel goes before the page's form.
  cloudHist_.reset();
}

// ---- page operations ----

void ESPDefIdent::show() {
  // hide() resets filled_, so the controls are filled again on the first show after hiding, while
  // a repeated show, such as each place() makes, leaves them alone.
  if (Loaded()) {
    if (!filled_)
      Fill();
    if (cloudHist_)
      cloudHist_->Show();
  }
  shown_ = true;
  showform();
}

void ESPDefIdent::place(int32_t x, int32_t y, int32_t width, int32_t height) {
  // Keeps a margin inside the area given: a width of 400 and a height of 300 give a form of 398 by
  // 290, moved 1 right and 8 down.
  moveform(x + 1, y + 8);
  resize(0, width - 2, height - 10);
  show();
}

void ESPDefIdent::hide() {
  shown_ = false;
  filled_ = false;
  hideform();
  if (cloudHist_)
    cloudHist_->Hide();
}

void ESPDefIdent::defevent(Cord cord) {
  // An event for this controller's own Cord turns Connect off; events for other definitions are
  // ignored.
  if (Loaded() && cord.Equals(controllerCord_))
    enable(kConnect, false);
}

// Binds the page to a node. An empty Cord unbinds it and drops every project pointer; a Cord that
// leads to no controller returns early and keeps the previous binding. The order below matters:
// the internal device, Hosted() and the Cords all derive from controller_, so that is set first.
void ESPDefIdent::setdefcord(Cord cord) {
  if (cord.IsEmpty()) {
    // The panel holds the same controller and run time, so it has to let go of them together with
    // the page.
    if (cloudHist_) {
      cloudHist_->Hide();
      cloudHist_->SetSubject(nullptr, nullptr);
    }
    noDefinition_ = true;
    controller_ = nullptr;
    deviceComm_ = nullptr;
    rt_ = nullptr;
    hostRt_ = nullptr;
    owner_ = nullptr;
    return;
  }
  ProjectMgr *project = theProjectMgr.get();
  if (!project)
    return;
  // A device node stands for the controller its device carries; a device
  // without one, for the controller holding its comm.
  DeviceDef *device = cord.GetLevel() == kDefDevice ? project->GetDeviceByCord(cord) : nullptr;
  ControllerDef *controller = device ? device->GetOwnerController() : nullptr;
  if (!controller)
    controller = project->GetControllerByCord(cord);
  if (!controller)
    return;
  noDefinition_ = false;
  controller_ = controller;
  controller_->GetControllerCord(controllerCord_);
  nodeCord_ = cord;
  // Remembers which kind of node was selected rather than just its Cord, so that NodeCord() can
  // give the right one after a rename or a new address.
  if (!device)
    nodeKind_ = NodeKind::kController;
  else
    nodeKind_ = device == InternalDevice() ? NodeKind::kOwnDevice : NodeKind::kOtherDevice;
  owner_ = project->GetControllerByCord(InternalCord());
  const ControllerConnection connection = controller_->GetConnection();
  // A backplate node carried by a network controller gets a new run time on each binding, before
  // the pointer is fetched below. Fetched earlier, it would point to the replaced one.
  if (connection.Options[0] && Hosted() && owner_ && owner_->GetKind() == kControllerNetwork)
    project->RecreateControllerRT(controllerCord_);
  rt_ = project->GetControllerRT(controllerCord_);
  // No run time exists yet: Resynchronise() has one created and stores it in rt_. It may still be
  // null afterwards, and the commands test for that.
  if (!rt_)
    Resynchronise();
  deviceComm_ = project->GetCommByCord(InternalCord());
  recordState_ = 1;
  if (cloudHist_) {
    cloudHist_->Show();
    cloudHist_->SetSubject(controller_, rt_);
  }
  nameCopy_ = controller_->GetName();
  if (nameCopy_.size() > 60)
    nameCopy_.resize(60);
  // Stays null for a node that stands alone; ScanMode() and the status display test it before
  // asking a host.
  hostRt_ = nullptr;
  if (Hosted()) {
    Cord host;
    host.SetController(InternalCord().GetControllerName());
    hostRt_ = project->GetControllerRT(host);
  }
  StatusControls(false);
  Fill();
}

// ---- what the page shows ----

DeviceDef *ESPDefIdent::InternalDevice() const {
  // The first device on the first comm represents the node's own hardware; its model, address and
  // Cord are the ones the page works with. Null when the controller, the comm or the device is
  // absent.
  if (!controller_)
    return nullptr;
  CommDef *first = controller_->GetComm(0);
  return first ? first->GetDevice(0) : nullptr;
}

Cord ESPDefIdent::InternalCord() const {
  // Left empty when there is no internal device.
  Cord cord;
  if (DeviceDef *device = InternalDevice())
    device->GetDeviceCord(cord);
  return cord;
}

Cord ESPDefIdent::NodeCord() const {
  // The Cord is worked out at the time of the call. After a rename or a new address it is
  // therefore current for the controller and its own device; another device keeps the Cord it was
  // selected with.
  switch (nodeKind_) {
  case NodeKind::kController:
    return controllerCord_;
  case NodeKind::kOwnDevice:
    return InternalCord();
  case NodeKind::kOtherDevice:
    break;
  }
  return nodeCord_;
}

bool ESPDefIdent::Hosted() const {
  if (!controller_)
    return false;
  const Cord cord = InternalCord();
  return std::strcmp(cord.GetCommName(), kInternalComm) != 0;
}

bool ESPDefIdent::Simulated() const {
  // Either the controller runs hosted itself or a simulated comm carries its device. Both mean
  // that no real device answers, so the page hides its connection settings.
  return controller_ && (controller_->GetRunMode() == kControllerHosted || CarriedOnSimulatedComm(*controller_));
}

int32_t ESPDefIdent::Model() const {
  DeviceDef *device = InternalDevice();
  return device ? device->GetModelType() : 0;
}

// The cast also accepts a null rt_ and gives null, so callers need just one test for "no ESP32 run
// time".
EspControllerRT *ESPDefIdent::Esp() const { return dynamic_cast<EspControllerRT *>(rt_); }

ConnectionLayout ESPDefIdent::Layout() const {
  if (!controller_)
    return kLayoutTcpIp;
  // A copy, because FlagOf() takes a connection it could change.
  ControllerConnection connection = controller_->GetConnection();
  for (const FlagRef &f : kFlags)
    if (FlagOf(connection, f))
      return f.layout;
  return kLayoutTcpIp;
}

void ESPDefIdent::Fill() {
  if (noDefinition_ || !controller_)
    return;
  filled_ = true;
  // Setting a control can come back as newvalue() or newselect(). While this flag is up both
  // ignore it; otherwise filling the page would write the definition and recreate the run time.
  filling_ = true;
  const bool hosted = Hosted();
  enable(kAutoCloudSave, !hosted);
  setnum(kAutoCloudSave, theCloudSaveFlag ? 1 : 0);
  settext(kName, controller_->GetName());
  const ControllerConnection connection = controller_->GetConnection();
  settext(kConnectName, connection.ConnectName);
  setnum(kPicture, EspPictureOfModel(Model()));
  for (int32_t id : {kOnLineIcon, kRecordingIcon, kCloudIcon, kInSyncIcon})
    setnum(id, kIconNo);
  StatusControls(false);
  ApplyConnectionLayout();
  const int32_t simulatedIds[] = {kTcpIp,    kCloudConnect, kBackplate,    kBluetooth,   kName,  kFind,
                                  kPort,     kHost,         kAddress,      kConnectName, kAddressLabel,
                                  kNameLabel, kPasswordLabel, kHostLabel,  kConnectNameLabel, kPortLabel,
                                  kPassword, kConnect};
  // A controller in simulation runs as kind 1; one whose device a simulated
  // comm carries runs in its carrier's simulation: neither is reached
  // through its own connection.
  if (Simulated()) {
    for (int32_t id : simulatedIds)
      Form::show(id, false);
    Form::show(kSimIcon, true);
    // The node keeps its own model's picture: the simulated controller's
    // picture is the network controller's, another product.
    setnum(kPicture, EspPictureOfModel(Model()));
  } else {
    // This shows every connection control, including those the current layout does not use, so
    // ApplyConnectionLayout() has to run once more to hide them.
    for (int32_t id : simulatedIds)
      Form::show(id, true);
    Form::show(kComPort, true);
    Form::show(kSimIcon, false);
    setnum(kPicture, EspPictureOfModel(Model()));
    ApplyConnectionLayout();
  }
  enable(kGetFromCloud, false);
  // The device is asked only over a link that is already up, so selecting a node does not wait for
  // one that is off line. Otherwise Connect is offered.
  if (rt_ && rt_->GetLinkState() == 1)
    ScanStatus();
  else
    enable(kConnect, true);
  ShowResourceUsage();
  enable(kGetFromCloud, !hosted);
  enable(kSyncAll, !hosted);
  // Firmware and settings go to the node itself, which a simulation has not
  // (the connection layout rules the firmware button otherwise).
  const bool itself = !Simulated();
  for (int32_t id : {kBootSettings, kRuntimeSettings, kMqttSettings})
    enable(id, itself);
  // Has to follow ApplyConnectionLayout(), which enables this button for three of its layouts.
  if (!itself)
    enable(kUpdateFirmware, false);
  clear(kComPort);
  for (int32_t n = 1; n <= kComPorts; ++n)
    settext(kComPort, Printed("COM%d", n).c_str(), -2);
  // Finds the row of the stored port. The list starts with COM1 at row 0, so "COM7" gives 7 - 1 =
  // 6. "COM", "COM7x" and "COM300" fail the tests and leave -1, which is no row.
  int32_t port = -1;
  if (std::strncmp(connection.SerialPort, "COM", 3) == 0) {
    char *end = nullptr;
    const long n = std::strtol(connection.SerialPort + 3, &end, 10);
    if (end != connection.SerialPort + 3 && *end == '\0' && n >= 1 && n <= kComPorts)
      port = static_cast<int32_t>(n) - 1;
  }
  // Done before filling_ goes down, so that selecting the row is not taken for the user's choice.
  select(kComPort, port);
  filling_ = false;
}

void ESPDefIdent::ApplyConnectionLayout() {
  if (!controller_)
    return;
  // The method is called from within Fill() as well as alone. Restoring the earlier value, instead
  // of clearing the flag, keeps the rest of Fill() protected.
  const bool wasFilling = filling_;
  filling_ = true;
  const ControllerConnection connection = controller_->GetConnection();
  const bool hosted = Hosted();
  const int32_t model = Model();
  settext(kHost, connection.Host);
  setnum(kPort, connection.Port);
  settext(kPassword, connection.Password);
  ControllerConnection flags = connection;
  // With no flag set the TCP/IP button is lit, the same fallback Layout() uses.
  bool any = false;
  for (const FlagRef &f : kFlags) {
    setnum(f.radio, FlagOf(flags, f) ? 1 : 0);
    any = any || FlagOf(flags, f);
  }
  if (!any)
    setnum(kTcpIp, 1);
  settext(kConnectName, connection.ConnectName);
  settext(kBluetoothName, connection.Text);
  if (DeviceDef *device = InternalDevice())
    setnum(kAddress, device->GetAddress());
  settext(kTcpIp, model == 31 ? "Wi-Fi" : "TCP/IP");
  // The offered connections depend on the node: the backplate needs a host, the external jack
  // model 31, and the backplate alone model 31 or 28 without a host.
  Form::show(kBackplate, hosted);
  Form::show(kExternalJack, model == 31);
  Form::show(kBackplateAlone, (model == 31 || model == 28) && !hosted);

  // One layout's controls to show and to hide, and whether a firmware update is possible over that
  // connection. A control named in neither list keeps its state, so a new control has to be
  // entered in all six rows.
  struct Row {
    ConnectionLayout layout;
    std::vector<int32_t> shown, hidden;
    bool firmware;
  };
  static const Row rows[] = {
      {kLayoutCloud, {kFind, kConnectNameLabel, kConnectName},
       {kHost, kHostLabel, kBluetoothName, kComPort, kComPortLabel}, true},
      {kLayoutBackplate, {kAddress, kAddressLabel},
       {kFind, kHost, kHostLabel, kConnectNameLabel, kConnectName, kBluetoothName, kComPort, kComPortLabel}, false},
      {kLayoutExternalJack, {kComPort, kComPortLabel},
       {kFind, kHost, kHostLabel, kConnectNameLabel, kConnectName, kBluetoothName}, false},
      {kLayoutBackplateAlone, {kAddress, kAddressLabel, kComPort, kComPortLabel},
       {kFind, kHost, kHostLabel, kConnectNameLabel, kConnectName, kBluetoothName}, false},
      {kLayoutBluetooth, {kFind, kConnectNameLabel, kBluetoothName},
       {kHost, kHostLabel, kConnectName, kComPort, kComPortLabel}, true},
      {kLayoutTcpIp, {kFind, kHost, kHostLabel},
       {kConnectNameLabel, kConnectName, kBluetoothName, kComPort, kComPortLabel}, true},
  };
  const ConnectionLayout layout = Layout();
  for (const Row &row : rows) {
    if (row.layout != layout)
      continue;
    for (int32_t id : row.hidden)
      Form::show(id, false);
    for (int32_t id : row.shown)
      Form::show(id, true);
    enable(kUpdateFirmware, row.firmware);
  }
  // The port controls are hidden in every layout, after the rows, because Fill() shows them with
  // the rest.
  Form::show(kPort, false);
  Form::show(kPortLabel, false);
  const bool backplate = layout == kLayoutBackplate || layout == kLayoutBackplateAlone;
  // A hosted node is addressed by its host whatever the connection is, so this overrules the rows,
  // which name the address just for the two backplate layouts.
  Form::show(kAddress, hosted || backplate);
  Form::show(kAddressLabel, hosted || backplate);
  enable(kSendProgram, true);
  parent_.enable(kEditorTabs, true, 2);
  parent_.enable(kEditorTabs, true, 3);
  filling_ = wasFilling;
}

void ESPDefIdent::StatusControls(bool online) {
  // The scan controls belong to the host's comm, so they need both a host and a node on line.
  const bool scan = Hosted() && online;
  for (int32_t id : {kScanLabel, kScanOff, kScanOn})
    Form::show(id, scan);
  // "Recording:" stays: it names the Start and Stop buttons beside it, which
  // are shown on line or not; only the state icon before it goes.
  for (int32_t id : {kRecordingIcon, kCloudIcon, kOnLineIcon, kSendHistoryNow, kOnLineLabel, kLastSent, kCloudLabel,
                     kInSyncIcon, kInSyncLabel})
    Form::show(id, online);
  // Off line, the old text and recording state no longer hold, so both are reset here and callers
  // need not do it. Anything a caller wants to show instead must be written after this call.
  if (!online) {
    clear(kStatusText);
    settext(kStatusText, "");
    recordState_ = 0;
    RecordButtons();
    if (cloudHist_ && Loaded())
      cloudHist_->Show();
  }
}

void ESPDefIdent::RecordButtons() {
  // State 0 leaves both buttons enabled, 1 leaves Start and 2 leaves Stop.
  enable(kStartRecording, recordState_ != 2);
  enable(kStopRecording, recordState_ != 1);
}

void ESPDefIdent::ShowResourceUsage() {
  DeviceDef *device = InternalDevice();
  if (!device)
    return;
  // The program is compiled just to measure it and is freed on return. The parent is declared
  // first so that it outlives the program made with it. When the compile gives nothing, the bars
  // keep their last values.
  qnProgParentImpl parent(theProjectMgr);
  const std::unique_ptr<qnHwProg> program(CompileDeviceProgram("res_usage", device, 0, &parent, "", false));
  if (!program)
    return;
  ResourceUsageRecord usage;
  program->ResourceUsage(usage);
  const struct {
    int32_t bar, text;
    float value;
  } shares[] = {{kProgramBar, kProgramText, usage.program},
                {kNVBar, kNVText, usage.extra},
                {kAnalogBar, kAnalogText, usage.analogs},
                {kDigitalBar, kDigitalText, usage.digitals}};
  for (const auto &share : shares) {
    setdouble(share.bar, share.value);
    // The bar takes the exact share while the text is rounded up: 12.1 reads 13, and a share of
    // 0.2 reads 1 instead of 0.
    setnum(share.text, static_cast<int32_t>(std::ceil(share.value)));
  }
  // Counts against a limit of 5: a count of 2 reads "2/5" and fills the bar to 40.
  settext(kNetText, Printed("%.0f/%d", static_cast<double>(usage.count), 5).c_str());
  setdouble(kNetBar, 100.0 * static_cast<double>(usage.count) / 5.0);
}

void ESPDefIdent::Resynchronise() {
  ProjectMgr *project = theProjectMgr.get();
  if (!project || !controller_)
    return;
  // Recreating the run time makes the old pointer invalid, so rt_ and the panel's copy are renewed
  // at once, before the main form reloads the page. Code that calls this must not go on using an
  // rt_ or Esp() pointer it took earlier.
  project->RecreateControllerRT(controllerCord_);
  rt_ = project->GetControllerRT(controllerCord_);
  if (cloudHist_)
    cloudHist_->SetSubject(controller_, rt_);
  if (theMainForm)
    theMainForm->ReloadNodePage();
}

// ---- edits ----

void ESPDefIdent::WriteConnection(const ControllerConnection &connection, bool enableConnect) {
  // The definition is stored first, so that the run time is recreated with the new settings and
  // not the old ones.
  controller_->SetConnection(connection);
  Resynchronise();
  if (enableConnect)
    enable(kConnect, true);
}

bool ESPDefIdent::newvalue(int32_t id, FormValue *value, int32_t) {
  if (noDefinition_ || !controller_ || filling_)
    return true;
  const char *text = value && value->text() ? value->text() : "";
  // One field is changed in a copy and the whole connection is written back, so the other fields
  // keep their values. The name and the address are not connection fields and have their own
  // methods.
  ControllerConnection connection = controller_->GetConnection();
  switch (id) {
  case kHost:
    CopyText(connection.Host, text);
    break;
  case kPort:
    // Text that is not a number gives 0.
    connection.Port = std::atoi(text);
    break;
  case kConnectName:
    CopyText(connection.ConnectName, text);
    break;
  case kBluetoothName:
    CopyText(connection.Text, text);
    break;
  case kPassword:
    CopyText(connection.Password, text);
    // Stored like the others, but the state of the Connect button is left as it is.
    WriteConnection(connection, false);
    return true;
  case kName:
    Rename(text);
    return true;
  case kAddress:
    ChangeAddress(text);
    return true;
  default:
    return true;
  }
  WriteConnection(connection, true);
  return true;
}

bool ESPDefIdent::newselect(int32_t id, int32_t sx, int32_t select) {
  if (noDefinition_ || !controller_ || filling_)
    return true;
  switch (id) {
  case kTcpIp:
  case kCloudConnect:
  case kBackplate:
  case kExternalJack:
  case kBackplateAlone:
  case kBluetooth:
    SetConnectionKind(id, select != 0);
    break;
  case kComPort:
    // Rows count from 0 and ports from 1: row 6 stores "COM7". A row outside the list, such as -1,
    // changes nothing.
    if (sx >= 0 && sx < kComPorts) {
      ControllerConnection connection = controller_->GetConnection();
      CopyText(connection.SerialPort, Printed("COM%d", sx + 1).c_str());
      WriteConnection(connection, true);
    }
    break;
  case kAutoCloudSave:
    // This is a setting of the program and not of the controller: it is saved at once and needs no
    // new run time.
    theCloudSaveFlag = select ? 1 : 0;
    PutSettingByte("CloudSaveSetting", theCloudSaveFlag);
    break;
  default:
    break;
  }
  return true;
}

void ESPDefIdent::SetConnectionKind(int32_t id, bool on) {
  ControllerConnection connection = controller_->GetConnection();
  // Writes all five flags, so at most one is left set: choosing Bluetooth sets Option to 1 and the
  // others to 0. TCP/IP, or a button switched off, clears them all.
  for (const FlagRef &f : kFlags)
    FlagOf(connection, f) = id != kTcpIp && f.radio == id && on ? 1 : 0;
  controller_->SetConnection(connection);
  ApplyConnectionLayout();
  Resynchronise();
  enable(kConnect, true);
}

void ESPDefIdent::Rename(const char *text) {
  ProjectMgr *project = theProjectMgr.get();
  std::string name = text ? text : "";
  // Cut before the comparison and the uniqueness test, so that both judge the name that would
  // really be stored.
  if (name.size() > kNameChars)
    name.resize(kNameChars);
  if (name == controller_->GetName()) {
    enable(kConnect, true);
    return;
  }
  if (!project || !project->IsControllerNameFree(name.c_str())) {
    OkCancelDialog("Node name must be Unique", 0, "Node name must be Unique", this, kName, "OK", "Cancel");
    // Puts the old name back into the control; the flag keeps that from starting another rename.
    filling_ = true;
    settext(kName, controller_->GetName());
    filling_ = false;
  } else {
    // The old Cord is saved and the references in the project are moved to the new one while the
    // controller still has its old name. After SetName() the old Cord could no longer be taken
    // from it.
    const Cord from = controllerCord_;
    Cord to = from;
    to.SetControllerName(name.c_str());
    project->UpdateRefs(from, to);
    // Connect() writes this copy back to the controller, so a stale copy would undo the rename
    // there.
    nameCopy_ = name;
    controller_->SetName(name.c_str());
    if (DeviceDef *device = InternalDevice())
      device->SetName(name.c_str());
    controller_->CommDefChanged(kRenameChange);
    // Has to follow SetName() and come before the refresh and the new run time, which both look
    // the controller up by this Cord.
    controller_->GetControllerCord(controllerCord_);
    // The selected node is the controller's (whose subtree shows its own
    // device) or its own device's: it takes the definition it shows.
    if (theMainForm)
      theMainForm->RefreshNode(NodeCord());
    Resynchronise();
  }
  enable(kConnect, true);
}

// Checks the address and, when it is acceptable, also applies it: references, device and tree are
// updated before it returns true. On a refusal nothing is changed and *error holds the reason.
bool ESPDefIdent::CheckAddress(int32_t address, const char **error) {
  // Static so that the pointer given out stays valid after the return; the next refusal overwrites
  // the text.
  static std::string reason;
  DeviceDef *device = InternalDevice();
  if (!device || !controller_) {
    reason = "The node is no longer in the project.";
    *error = reason.c_str();
    return false;
  }
  // Tested before the unchanged case, so a hosted device that already has 247 is refused as well.
  // A node that is not hosted may use 247.
  if (Hosted() && address == kMasterAddress) {
    reason = "Device Address 247 is reserved for master devices.";
    *error = reason.c_str();
    return false;
  }
  // Returns before the duplicate test, which would otherwise find the device itself at its own
  // address.
  if (address == device->GetAddress())
    return true;
  // 0 is Modbus's broadcast address, and a device answers at most 254.
  if (address < 1 || address > kHighestAddress) {
    reason = Printed("Device address %d is outside 1 to %d.", address, kHighestAddress);
    *error = reason.c_str();
    return false;
  }
  if (deviceComm_ && deviceComm_->FindDevice(address)) {
    reason = "Device address already exists";
    *error = reason.c_str();
    return false;
  }
  // InternalCord() is built from the device, so the old Cord has to be taken before SetAddress();
  // afterwards the references could not be found under it.
  const Cord from = InternalCord();
  Cord to = from;
  to.SetDevAddr(address);
  if (theProjectMgr)
    theProjectMgr->UpdateRefs(from, to);
  device->SetAddress(address);
  if (theMainForm)
    theMainForm->RefreshNode(NodeCord());
  return true;
}

void ESPDefIdent::ChangeAddress(const char *text) {
  const char *error = nullptr;
  char *end = nullptr;
  const long value = std::strtol(text ? text : "", &end, 10);
  // The whole text must be a number: "12a" stops at the "a" and fails. The wide limits just make
  // the cast to 32 bits harmless, so 300 passes here and CheckAddress() gives the exact reason.
  const bool number = end && end != text && *end == '\0' && value >= -100000 && value <= 100000;
  if (!number || !CheckAddress(static_cast<int32_t>(value), &error)) {
    // For text that is not a number CheckAddress() did not run and error is still null, so a fixed
    // text is shown.
    OkCancelDialog("Error", 0, number ? error : "Enter a device address from 1 to 254.", this, kAddress, "OK",
                   "Cancel");
    filling_ = true;
    if (DeviceDef *device = InternalDevice())
      setnum(kAddress, device->GetAddress());
    filling_ = false;
  }
  Resynchronise();
}

// ---- Find and Connect ----

void ESPDefIdent::Find() {
  ControllerConnection connection = controller_->GetConnection();
  const int32_t model = Model();
  std::vector<std::string> offered;
  const std::unique_ptr<MutableNameList> names(CreateMutableNameList());
  const int32_t x = left(0) + left(kHost);
  const int32_t y = top(0) + top(kHost);
  // Option is the Bluetooth flag: with it the search lists Bluetooth names, without it the devices
  // on the local network. Both branches change just the copy of the connection, so leaving early
  // keeps the stored one.
  if (connection.Option) {
    const std::unique_ptr<voBluetoothClient> client(BluetoothClientMaker()());
    std::vector<char> table(static_cast<size_t>(kBluetoothLimit) * kBtNameSlot, 0);
    // Goes in as the number of slots and comes back as the number of devices. It is clamped
    // afterwards, so the loop cannot run past the table whatever the client returns.
    int count = kBluetoothLimit;
    const char *error = nullptr;
    if (!client || !client->ListDevices(table.data(), &count, &error)) {
      ErrorBox(error ? error : "Bluetooth is not available.");
      return;
    }
    count = std::clamp(count, 0, kBluetoothLimit);
    for (int i = 0; i < count; ++i) {
      const char *slot = table.data() + static_cast<size_t>(i) * kBtNameSlot;
      // A name that fills its slot has no terminator, so the length is limited to the slot.
      const std::string name(slot, strnlen(slot, kBtNameSlot));
      // Keeps names that contain one of these model names. The break prevents a name that matches
      // two of them from being listed twice.
      for (int32_t known : {27, 28, 31})
        if (name.find(ModelNameOf(known)) != std::string::npos) {
          offered.push_back(name);
          break;
        }
    }
    // The names are added in the order of offered, so the picked index is valid for both lists.
    for (const std::string &name : offered)
      names->Add(name.c_str());
    int32_t index = 0;
    if (offered.empty() || !PickFromNameList(this, "Select Dev Ip", x, y, *names, &index) || index < 0 ||
        index >= static_cast<int32_t>(offered.size()))
      return;
    CopyText(connection.Text, offered[static_cast<size_t>(index)].c_str());
  } else {
    const char *error = nullptr;
    const std::vector<FoundDevice> found = DeviceFinder()(&error);
    // An error counts only when nothing was found; devices found in spite of one are still
    // offered. An empty result without an error ends in the message below.
    if (found.empty() && error) {
      ErrorBox(error);
      return;
    }
    // Points into found, which is not changed while these pointers are in use. Each entry is added
    // together with its line in names, so the picked index fits both.
    std::vector<const FoundDevice *> matching;
    for (const FoundDevice &device : found)
      if (device.modelType == model) {
        matching.push_back(&device);
        names->Add(Printed("%s - %s%d", device.address, ModelNameOf(model), device.serialNumber).c_str());
      }
    if (matching.empty()) {
      ErrorBox(Printed("No %s Devices Found on Local Network", ModelNameOf(model)).c_str());
      return;
    }
    int32_t index = 0;
    if (!PickFromNameList(this, "Select Dev Ip", x, y, *names, &index) || index < 0 ||
        index >= static_cast<int32_t>(matching.size()))
      return;
    const FoundDevice &chosen = *matching[static_cast<size_t>(index)];
    // Both the address and the cloud name are stored, so a later change between TCP/IP and the
    // cloud connection finds its setting filled in.
    CopyText(connection.Host, chosen.address);
    CopyText(connection.ConnectName, Printed("%s%d", ModelNameOf(model), chosen.serialNumber).c_str());
  }
  controller_->SetConnection(connection);
  Resynchronise();
  enable(kConnect, true);
  // Shows the device just chosen, whose values so far exist only in the definition.
  ApplyConnectionLayout();
}

void ESPDefIdent::Connect() {
  // The scan talks to the device and so comes first; the link state read after it decides whether
  // Connect stays enabled for another try.
  ScanStatus();
  enable(kConnect, !(rt_ && rt_->GetLinkState() == 1));
  controller_->SetName(nameCopy_.c_str());
  if (theMainForm)
    theMainForm->RefreshNode(NodeCord());
}

void ESPDefIdent::ErrorBox(const char *text) {
  OkCancelDialog("Error", kIconError, text, this, 0, "OK", "Cancel");
}

} // namespace espident

// Gives out a new page that nothing here keeps track of, so deleting it is up to the receiver.
QNDevPagePlus *NewESPDefIdent(Form &parent) { return new espident::ESPDefIdent(parent); }
