// The network controller's identity page: the controller's name and own
// Modbus address, how the program reaches it (host, port and password, or
// the cloud relay by its connect name), the simulate switch, the server
// status its run time reports, and the cloud-history recording settings with
// their cost. Everything runs on the GUI thread; the run time and the
// servers are called synchronously.
#include "nodepages/ControllerDefIdent.h"

#include "account/AccountMgr.h"
#include "base/FileTime.h"
#include "base/NameList.h"
#include "base/StatusResult.h"
#include "base/TextHelpers.h"
#include "forms/CommonDialogs.h"
#include "forms/FormValue.h"
#include "forms/ItemDef.h"
#include "history/HistUsageEntry.h"
#include "nodepages/NodePages.h"
#include "pageeditor/RecListPicker.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/ControllerRT.h"
#include "project/CtrlStatusInfo.h"
#include "project/DeviceDef.h"
#include "project/ProjectMgr.h"
#include "shell/DeviceSync.h"
#include "shell/ProgressPoll.h"
#include "shell/QNMainForm.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace netident {
namespace {

/// The capacity names of combo 1215, in the rows of the capacity table.
const char *const kCapacityNames[] = {kHistCloudPlans[0].label, kHistCloudPlans[1].label, kHistCloudPlans[2].label,
                                      kHistCloudPlans[3].label, kHistCloudPlans[4].label, kHistCloudPlans[5].label,
                                      kHistCloudPlans[6].label, kHistCloudPlans[7].label, nullptr};

const ButtonItemDef kSimulateModeDef(kSimulateMode, kSimulateOffImage, kSimulateOnImage);
const ButtonItemDef kScanningDef(kRuntimeScanning, kScanningOffImage, kScanningOnImage);
const ButtonItemDef kStartRecordingDef(kStartRecording, kRecordStartImage, 0);
const ButtonItemDef kStopRecordingDef(kStopRecording, kRecordStopImage, 0);
const ComboItemDef kCapacityDef(kCapacity, kCapacityNames);
const AnyItemDef kStatusTextDef(kStatusText, 10);
const AnyItemDef kStatusGroupDef(kStatusGroup, 10);
const AnyItemDef kScanStatusDef(kScanStatus, 9);
const AnyItemDef kHistGroupDef(kHistGroup, 8);
const AnyItemDef kIdGroupDef(kIdGroup, 8);
const AnyItemDef kCmdGroupDef(kCmdGroup, 2);
// The nullptr ends the list the constructor passes to Form, so a new definition goes in front of
// it; one that is declared above but left out here never reaches the form.
const ItemDef *const kIdentDefs[] = {&kSimulateModeDef, &kScanningDef,    &kStartRecordingDef, &kStopRecordingDef,
                                     &kCapacityDef,     &kStatusTextDef,  &kStatusGroupDef,    &kScanStatusDef,
                                     &kHistGroupDef,    &kIdGroupDef,     &kCmdGroupDef,       nullptr};

/// The controls of the connection that simulation hides.
constexpr int32_t kConnectionControls[] = {kCloudConnect, kName,        kFind,          kPort,
                                           kHost,         kConnectName, kCloudConnectLabel, kNameLabel,
                                           kAddressLabel, kPasswordLabel, kHostLabel,   kConnectNameLabel,
                                           kPortLabel,    kPassword,    kAddress,       kConnect};
// ShowStatusControls shows and hides these as one group. The on-line icon is among them, so
// RefreshStatus has to show it again by itself when it reports an error.
constexpr int32_t kStatusControls[] = {kNVLabel,  kCloudIcon,      kOnLineIcon,    kSendHistoryNow,
                                       kOnLineLabel, kLastSaved,   kLastSent,      kCloudLabel,
                                       kSaveNV,   kRecordingLabel, kInSyncIcon,    kInSyncLabel};
// EnableHistControls enables these only while a recording name is set. The start, stop, apply and
// send buttons are not in the list; they are enabled separately.
constexpr int32_t kHistSettingsControls[] = {kCapacityLabel, kCapacity, kRateLabel, kRate,    kRateUnit,
                                             kPointsLabel,   kPoints,   kPickPoints, kCostLabel, kCostDay,
                                             kCostDayUnit,   kHistHelp, kCostMonth, kCostMonthUnit};

// SetNodeAddress accepts 1 up to and including this value, and its error text prints it, so the
// check and the message stay in step.
constexpr int32_t kHighestNodeAddress = 254;
/// The longest status text the page shows.
constexpr size_t kStatusTextChars = 3265;
/// The identity header's width.
constexpr size_t kHeaderChars = 255;
/// The marker of a controller hosted on a PC, which doubles as the revision
/// of the others.
constexpr int32_t kPcMarker = 1000;
// Both version limits are inclusive: firmware 104 still gets the upgrade text and 105 is the first
// whose recording name is read, while the uptime line starts with 109.
constexpr int32_t kLastVersionWithoutHistory = 104;
constexpr int32_t kLastVersionWithoutUptime = 108;
// The warning is given below this value, so a task that got down to exactly 2048 bytes is not
// reported.
constexpr int32_t kLowMemoryBytes = 2048;
/// The cloud connect name's width the picker compares.
constexpr size_t kPreselectChars = 128;

// size is the whole buffer with its terminator, hence the "+ 1" at callers that count characters.
// Longer text is cut to size - 1 characters, the field always ends in a zero, and a null text
// empties it.
void CopyField(char *field, size_t size, const char *text) { std::snprintf(field, size, "%s", text ? text : ""); }

/// A node address as typed: decimal digits with blanks around; false for
/// anything else.
bool ParseNodeAddress(const char *text, int32_t &out) {
  const char *p = text ? text : "";
  while (*p == ' ' || *p == '\t')
    ++p;
  char *end = nullptr;
  // strtol sets errno on overflow but never clears it, so a stale ERANGE from an earlier call
  // would make a good number fail below.
  errno = 0;
  const long value = std::strtol(p, &end, 10);
  // An end that has not moved means no digits were read, as with "" or "abc".
  if (end == p || errno == ERANGE)
    return false;
  while (*end == ' ' || *end == '\t')
    ++end;
  // After the trailing blanks nothing may remain: " 12 " gives 12, while "12a" and "1 2" are
  // refused.
  if (*end)
    return false;
  // This bound only ensures that the cast to 32 bits loses nothing where long is wider. The range
  // of real addresses is the caller's check, so "-5" and "300" parse here and are refused in
  // SetNodeAddress.
  if (value < -100000 || value > 100000)
    return false;
  out = static_cast<int32_t>(value);
  return true;
}

/// The account the user is logged in to, asked of the account manager;
/// false when there is none.
bool AskAccountName(ControllerCloudServices &services, Form *owner, std::string &account) {
  // On failure account is left as it was, so accountName_ keeps its earlier value when the user
  // has no login.
  char name[256] = {};
  if (!services.Accounts().GetAccountName(owner, name, sizeof name))
    return false;
  account = name;
  return true;
}

/// The name the user picks from names, offered at the control `anchor` with
/// `current` preselected; false when the user cancels.
bool PickName(Form &owner, const char *caption, int32_t anchor, const std::vector<std::string> &names,
              const std::string &current, std::string &chosen) {
  // index carries the choice both ways: it goes in as the row to preselect, or -1 when current is
  // not among the names, and comes back as the picked row. With duplicate names the first match is
  // preselected.
  std::unique_ptr<MutableNameList> list(CreateMutableNameList());
  int32_t index = -1;
  for (size_t i = 0; i < names.size(); ++i) {
    list->Add(names[i].c_str());
    if (index < 0 && names[i] == current)
      index = static_cast<int32_t>(i);
  }
  if (!PickFromNameList(&owner, caption, owner.left(anchor), owner.top(anchor), *list, &index))
    return false;
  // A confirmed dialog whose index lies outside the list still returns true, with an empty name.
  // Callers store that like any other choice, which clears the name.
  chosen = index >= 0 && index < list->Count() ? list->Name(index) : "";
  return true;
}

// The maker is a static inside the function, so it is constructed on first use and can be set or
// read during start-up whatever the order in which other globals are initialised. Until it is set
// it is empty, and the constructor falls back to NewControllerCloudServices.
std::function<std::unique_ptr<ControllerCloudServices>()> &ServicesMaker() {
  static std::function<std::unique_ptr<ControllerCloudServices>()> maker;
  return maker;
}

} // namespace

// ---- construction and binding ----

ControllerDefIdent::ControllerDefIdent(Form &parent)
    : Form(kIdentDialog, kIdentDefs, &parent, true), MsgBase("NetIdent"),
      services_(ServicesMaker() ? ServicesMaker()() : NewControllerCloudServices()) {
  // The simulate switch stays hidden until ShowSimulate shows it for a bound controller. The call
  // names Form because this class's own show() hides the base overloads of that name.
  Form::show(kSimulate, false);
}

ControllerDefIdent::~ControllerDefIdent() = default;

// The values are filled in before the form appears. This also catches up for setdefcord, which
// skips the refresh while the page is hidden.
void ControllerDefIdent::show() {
  shown_ = true;
  if (Controller())
    RefreshAll();
  showform();
}

// Leaves a margin inside the given rectangle: 1 on the left and right, 8 above and 2 below. For y
// 50 and height 200 the form starts at 58 and is 190 high, so it ends at 248 of 250.
void ControllerDefIdent::place(int32_t x, int32_t y, int32_t width, int32_t height) {
  shown_ = true;
  moveform(x + 1, y + 8);
  resize(0, width - 2, height - 10);
  show();
}

void ControllerDefIdent::hide() {
  shown_ = false;
  hideform();
}

// Binds the page to the node of cord. All bindings are dropped first, so each early return leaves
// the page unbound, and noNode_ becomes false only once the controller is found. The run time may
// still be null after a successful binding, which is why RefreshAll tests rt_.
void ControllerDefIdent::setdefcord(Cord cord) {
  // A page left without a node keeps no pointer into a project that may be
  // closed after it.
  noNode_ = true;
  controller_ = nullptr;
  rt_ = nullptr;
  internal_ = nullptr;
  if (cord.IsEmpty() || !theProjectMgr)
    return;
  ControllerDef *controller = theProjectMgr->GetControllerByCord(cord);
  if (!controller)
    return;
  controller_ = controller;
  controller_->GetControllerCord(nodeCord_);
  rt_ = theProjectMgr->GetControllerRT(cord);
  internal_ = controller_->GetInternalDevice();
  nodeName_ = Cut(controller_->GetName(), kControllerNameChars);
  noNode_ = false;
  if (shown_)
    RefreshAll();
}

// Turns Connect off when the event names this page's node. The comparison uses nodeCord_, so
// SetNodeName must keep that cord's name current or the page would miss its own events after a
// rename.
void ControllerDefIdent::defevent(Cord cord) {
  if (Controller() && cord.Equals(nodeCord_))
    enable(kConnect, false);
}

// ---- dispatch ----

bool ControllerDefIdent::Action(int32_t id) {
  // Handlers such as SaveNonVolatiles and NetworkSpeedTest dereference rt_ without a test of their
  // own and depend on this check.
  if (!Bound())
    return false;
  switch (id) {
  case kFind:
    FindController();
    break;
  case kConnect:
    Connect();
    break;
  case kSaveNV:
    SaveNonVolatiles();
    break;
  case kClearNV:
    ClearNonVolatiles();
    break;
  case kSpeedTest:
    NetworkSpeedTest();
    break;
  case kScanStatus:
    RefreshStatus();
    break;
  case kPickCloudName:
    SelectCloudName();
    break;
  case kPickHistName:
    SelectHistName();
    break;
  case kPickPoints:
    EditRecPoints();
    break;
  case kReboot:
    // When the question about sending history first ends with false, nothing is rebooted and the
    // action returns true, unlike the other paths of this function, which return false.
    if (!AskSendHistoryFirst())
      return true;
    Reboot();
    break;
  case kSendProject:
    SendProject();
    break;
  case kRetrieveProject:
    RetrieveProject();
    break;
  case kSyncAll:
    SyncAllDevices();
    break;
  case kReadHistSettings:
    ReadHistSettings();
    break;
  case kApplyHistSettings:
    ApplyHistSettings();
    break;
  case kManageHistNames:
    ManageHistNames();
    break;
  case kHistHelp:
    HistoryHelp();
    break;
  case kStartRecording:
    StartRecording();
    break;
  case kStopRecording:
    StopRecording();
    break;
  case kSendHistoryNow:
    SendHistoryNow();
    break;
  default:
    break;
  }
  return false;
}

bool ControllerDefIdent::newvalue(int32_t id, FormValue *value, int32_t) {
  if (!Bound())
    return true;
  // A missing value is treated as empty text, so the setters get a valid string. For the numeric
  // fields, atoi then yields 0, as it does for text that does not start with a number.
  const char *text = value && value->text() ? value->text() : "";
  switch (id) {
  case kName:
    SetNodeName(text);
    break;
  case kAddress:
    SetNodeAddress(text);
    break;
  case kHost:
    SetHost(text);
    break;
  case kPort:
    SetPort(std::atoi(text));
    break;
  case kPassword:
    SetPassword(text);
    break;
  case kConnectName:
    SetConnectName(text);
    break;
  case kRate:
    SetRecordRate(std::atoi(text));
    break;
  default:
    break;
  }
  return true;
}

bool ControllerDefIdent::newselect(int32_t id, int32_t sx, int32_t select) {
  if (!Bound())
    return true;
  switch (id) {
  case kCloudConnect:
    SetCloudConnect(select != 0);
    break;
  case kSimulate:
    SetSimulate(select != 0);
    break;
  case kCapacity:
    // Only the selecting half of a change counts, not the deselecting one. The combo's rows are
    // those of kHistCloudPlans, so the row number is checked against the table before it is used
    // as an index.
    if (select != 0 && sx >= 0 && sx < kHistCloudPlanCount)
      SetCapacity(kHistCloudPlans[sx].days);
    break;
  default:
    break;
  }
  return true;
}

// ---- fill ----

Cord ControllerDefIdent::InternalDeviceCord() const {
  // Without an internal device the cord stays empty, and the non-volatile commands are sent with
  // that empty cord.
  Cord cord;
  if (internal_)
    internal_->GetDeviceCord(cord);
  return cord;
}

void ControllerDefIdent::ShowError(const char *text) { ErrorDialog("Error", text ? text : "", this, 0); }

void ControllerDefIdent::RefreshNodeInTree() {
  if (theMainForm && controller_) {
    Cord cord;
    controller_->GetControllerCord(cord);
    theMainForm->RefreshNode(cord);
  }
}

// Fills the whole page from the controller, without asking the controller or the cloud servers for
// anything. ShowHistControls comes last because it blanks the rate, capacity, points and cost when
// no recording name is set; a later ShowHistSettings or ShowCost would write them back.
void ControllerDefIdent::RefreshAll() {
  if (!Controller())
    return;
  ShowHistSettings();
  enable(kApplyHistSettings, true);
  enable(kRate, true);
  settext(kName, controller_->GetName());
  if (internal_)
    setnum(kAddress, internal_->GetAddress());
  else
    settext(kAddress, "");
  settext(kConnectName, controller_->GetConnection().ConnectName);
  setnum(kPicture, kControllerPicture);
  for (int32_t id : {kCloudIcon, kOnLineIcon, kInSyncIcon})
    setnum(id, kIconOff);
  ShowStatusControls(false);
  ShowConnection();
  // Must follow ShowConnection, which shows either the direct or the cloud fields again. In
  // simulation this call then hides them; in the other order some would reappear.
  ShowSimulate(controller_->GetRunMode() == kControllerHosted);
  // Connect is offered unless the link state is 1; a node without a run time gets the button too.
  // Connect() applies the same test after its status request.
  enable(kConnect, !rt_ || rt_->GetLinkState() != 1);
  ShowCost();
  ShowHistControls();
}

void ControllerDefIdent::ShowConnection() {
  if (!Controller())
    return;
  const ControllerConnection connection = controller_->GetConnection();
  settext(kHost, connection.Host);
  setnum(kPort, connection.Port);
  settext(kPassword, connection.Password);
  setnum(kCloudConnect, connection.CloudConnect ? 1 : 0);
  // The two groups exclude each other: direct access uses host, port and the find button, the
  // relay uses the connect name and its picker. The password is filled in either way.
  const bool cloud = connection.CloudConnect != 0;
  for (int32_t id : {kFind, kHost, kHostLabel, kPort, kPortLabel})
    Form::show(id, !cloud);
  for (int32_t id : {kConnectNameLabel, kConnectName, kPickCloudName})
    Form::show(id, cloud);
}

// Hiding the group also clears the status text, so an error message has to be written after this
// call, as RefreshStatus does.
void ControllerDefIdent::ShowStatusControls(bool visible) {
  for (int32_t id : kStatusControls)
    Form::show(id, visible);
  if (!visible)
    settext(kStatusText, "");
}

void ControllerDefIdent::ShowSimulate(bool simulated) {
  for (int32_t id : kConnectionControls)
    Form::show(id, !simulated);
  Form::show(kSimIcon, simulated);
  Form::show(kSimulate, true);
  setnum(kSimulate, simulated ? 1 : 0);
  settext(kSimulate, simulated ? "Simulate Off" : "Simulate");
  setnum(kPicture, simulated ? kSimulatedPicture : kControllerPicture);
  // The loop above has shown every connection control, those of the unused access path included.
  // ShowConnection hides that half again.
  if (!simulated)
    ShowConnection();
}

// ---- status ----

std::string ControllerDefIdent::IdentityHeader(const CtrlStatusInfo &status) const {
  // The revision field selects the wording. Revision 3 with serial number 42 gives "Vexo SN:0042
  // REV:3 Firmware Ver:" and the version; revision 1000 gives "PCVexo", no REV part and "Software
  // Ver:". A serial number or revision of 0 is left out.
  const int32_t marker = status.revision;
  std::string header = marker == kPcMarker ? "PCVexo" : "Vexo";
  if (status.serialNumber != 0)
    header += Printed(" SN:%04d", status.serialNumber);
  if (marker != 0 && marker != kPcMarker)
    header += Printed(" REV:%d", marker);
  header += marker == kPcMarker ? " Software Ver:" : " Firmware Ver:";
  header += Cut(status.version, sizeof status.version);
  const std::string cloudName = Cut(status.cloudName, sizeof status.cloudName);
  if (!IsBlankText(cloudName.c_str()))
    header += "\r\nCloudName: " + cloudName;
  if (header.size() > kHeaderChars)
    header.resize(kHeaderChars);
  return header;
}

// Asks the run time for its status, synchronously, and rewrites the status area from the answer.
// It also decides whether the save, clear and send-history buttons can be used.
void ControllerDefIdent::RefreshStatus() {
  if (!Bound())
    return;
  ShowStatusControls(true);
  CtrlStatusInfo status;
  const StatusResult result = rt_->CtrlGetStatus(&status);
  if (result.IsError()) {
    // The order matters: hiding the group clears the text and hides the on-line icon, so the icon
    // is shown again as an error sign and the message is written only afterwards.
    ShowStatusControls(false);
    enable(kSaveNV, false);
    Form::show(kOnLineIcon, true);
    setnum(kOnLineIcon, kIconError);
    settext(kStatusText, Printed("Error: %s", result.text).c_str());
    return;
  }
  setnum(kCloudIcon, status.flags & kCtrlCloudConnected ? kIconOn : kIconOff);
  setnum(kOnLineIcon, status.flags & kCtrlOnLine ? kIconOn : kIconOff);
  setnum(kRuntimeScanning, status.flags & kCtrlScanning ? 1 : 0);

  // The task that ran lowest on memory is a controller's own: a controller
  // this program runs (its run mode 1, simulated ones too) has no tasks of
  // its own and reports none.
  std::string lowMemory;
  if (controller_->GetRunMode() != kControllerHosted && status.taskFreeMemory < kLowMemoryBytes)
    lowMemory = Printed("Warnning Task(%d::%s) ran on low mem( %d Bytes )\r\nThis is could lead to an unexpected "
                        "system reboot.\r\n",
                        status.taskId, Cut(status.taskName, sizeof status.taskName).c_str(), status.taskFreeMemory);
  const std::string timeText =
      Printed("%s %s", FileTimeToZoneDate(status.time), FileTimeToZoneTime(status.time));
  setnum(kInSyncIcon, ControllerInSync(*controller_, status) ? kIconOn : kIconOff);

  std::string historyLine;
  if (status.firmwareVersion <= kLastVersionWithoutHistory) {
    historyLine = "Vexo's firmware does not support cloud history recording.\r\nYour history will be limited to a "
                  "few hours\r\nIt is recommended you upgrade Vexo's firmware\r\n";
    // The resource's sample texts ("... 3:00PM") would pass for a record
    // and a send time that never move.
    settext(kRecordingLabel, "Cloud Recoding ( None )");
    settext(kLastSent, "");
  } else {
    const std::string storage = Cut(status.cloudRecordingName, sizeof status.cloudRecordingName);
    if (IsBlankText(storage.c_str())) {
      settext(kRecordingLabel, "Cloud Recoding ( None )");
      settext(kLastSent, "");
      // With no recording name on the controller there is nowhere to send history. This function
      // never enables the button again; ShowHistControls does that.
      enable(kSendHistoryNow, false);
    } else {
      // The time counts as set only if its upper 32 bits are not zero. In FILETIME's units of 100
      // ns that takes about 430 seconds from the epoch, so zero and tiny values show as never
      // sent.
      if (static_cast<uint64_t>(status.lastHistorySent) >> 32)
        settext(kLastSent, Printed("Last Sent: %s %s", FileTimeToZoneDate(status.lastHistorySent),
                                   FileTimeToZoneTime(status.lastHistorySent))
                               .c_str());
      else
        settext(kLastSent, "");
      settext(kRecordingLabel, Printed("Cloud Recoding (%s)", storage.c_str()).c_str());
    }
  }
  std::string rebootedLine;
  if (status.firmwareVersion > kLastVersionWithoutUptime) {
    char duration[64];
    DurationText(duration, sizeof duration, status.secondsSinceReboot);
    rebootedLine = Printed("Rebooted: %s ago", duration);
  }
  if (status.lastNvSave)
    settext(kLastSaved, Printed("Last Saved: %s %s", FileTimeToZoneDate(status.lastNvSave),
                                FileTimeToZoneTime(status.lastNvSave))
                            .c_str());
  else
    settext(kLastSaved, "");

  std::string text = Printed("%s\r\nNumber of connections: %d/%d\r\nTime and Date: %s\r\nRemote IP: %s\r\n",
                             IdentityHeader(status).c_str(), status.connections, status.connectionLimit,
                             timeText.c_str(), Cut(status.remoteAddress, sizeof status.remoteAddress).c_str());
  text += historyLine + lowMemory + rebootedLine;
  // The header comes first and the reboot line last, so when the text is too long it is the end
  // that is lost.
  if (text.size() > kStatusTextChars)
    text.resize(kStatusTextChars);
  settext(kStatusText, text.c_str());
  // Saving is offered only while the controller reports unsaved non-volatile data. Clearing is
  // offered after every successful status, which also undoes the disabling in ClearNonVolatiles.
  enable(kSaveNV, status.nvDirty != 0);
  enable(kClearNV, true);
}

// Replaces the controller's run time so that it starts from the settings just stored, then fetches
// the new pointer, since the old rt_ refers to the one replaced. Callers must store their change
// in controller_ first.
void ControllerDefIdent::RestartRunTime() {
  if (!controller_ || !theProjectMgr)
    return;
  Cord cord;
  controller_->GetControllerCord(cord);
  theProjectMgr->RecreateControllerRT(cord);
  rt_ = theProjectMgr->GetControllerRT(cord);
}

// ---- identity and connection edits ----

void ControllerDefIdent::SetNodeName(const char *text) {
  // A controller's name is also its Cord's and its run time's key, which
  // hold 47 characters: the name is cut once, so all three stay the same.
  const std::string name = Cut(text, kControllerNameChars);
  if (name != controller_->GetName()) {
    if (!theProjectMgr->IsControllerNameFree(name.c_str())) {
      // The dialog only informs; whichever button is pressed, the field returns to the name still
      // in force.
      OkCancelDialog("Node name must be Unique", 0, "Node name must be Unique", this, 0, "OK", "Cancel");
      settext(kName, controller_->GetName());
    } else {
      Cord oldCord;
      controller_->GetControllerCord(oldCord);
      Cord newCord = oldCord;
      newCord.SetControllerName(name.c_str());
      // The references are moved from the old cord to the new one, which differs only in the
      // controller name. Both cords are therefore built before SetName changes what the controller
      // reports.
      theProjectMgr->UpdateRefs(oldCord, newCord);
      nodeName_ = name;
      controller_->SetName(nodeName_.c_str());
      nodeCord_.SetControllerName(nodeName_.c_str());
      // Comes after SetName because RestartRunTime looks the controller up by its current cord,
      // and the tree is then refreshed under the new name.
      RestartRunTime();
      RefreshNodeInTree();
    }
  }
  enable(kConnect, true);
}

void ControllerDefIdent::SetNodeAddress(const char *text) {
  if (!internal_)
    return;
  const int32_t current = internal_->GetAddress();
  // A refused address is still in the field, so every refusal puts the current one back.
  auto restore = [&] { setnum(kAddress, current); };
  int32_t address = 0;
  if (!ParseNodeAddress(text, address) || address < 1 || address > kHighestNodeAddress) {
    restore();
    ErrorDialog("Invalid Node Address",
                Printed("\"%s\" is no node address: enter a number from 1 to %d.", Cut(text, 64).c_str(),
                        kHighestNodeAddress)
                    .c_str(),
                this, kAddress);
    return;
  }
  if (address == current)
    return;
  // Looks for the address among the devices of each comm from index 1 on; comm 0 is not searched.
  // If the node has 5 and some device there has 12, typing 12 reports the clash and the field goes
  // back to 5.
  for (int32_t c = 1; c < controller_->CommCount(); ++c) {
    CommDef *comm = controller_->GetComm(c);
    if (!comm)
      continue;
    for (int32_t d = 0; d < comm->DeviceCount(); ++d) {
      DeviceDef *device = comm->GetDevice(d);
      if (device && device->GetAddress() == address) {
        OkCancelDialog("Node address must be Unique", 0,
                       Printed("A device with address (%d) already exists.", address).c_str(), this, 0, "OK",
                       "Cancel");
        restore();
        return;
      }
    }
  }
  internal_->SetAddress(address);
}

// Like the other connection setters, it changes one field in a local copy and stores the whole
// connection back, so the remaining fields survive. The run time is recreated after that, to pick
// up the new host.
void ControllerDefIdent::SetHost(const char *text) {
  ControllerConnection connection = controller_->GetConnection();
  CopyField(connection.Host, kConnectionTextChars + 1, text);
  controller_->SetConnection(connection);
  RestartRunTime();
  enable(kConnect, true);
}

void ControllerDefIdent::SetPort(int32_t port) {
  ControllerConnection connection = controller_->GetConnection();
  connection.Port = port;
  controller_->SetConnection(connection);
  RestartRunTime();
  enable(kConnect, true);
}

void ControllerDefIdent::SetPassword(const char *text) {
  ControllerConnection connection = controller_->GetConnection();
  CopyField(connection.Password, kConnectionTextChars + 1, text);
  controller_->SetConnection(connection);
  RestartRunTime();
}

void ControllerDefIdent::SetCloudConnect(bool on) {
  ControllerConnection connection = controller_->GetConnection();
  connection.CloudConnect = on ? 1 : 0;
  controller_->SetConnection(connection);
  // ShowConnection reads the mode back from the controller, so it has to follow SetConnection to
  // show the fields of the new mode.
  ShowConnection();
  RestartRunTime();
  enable(kConnect, true);
}

void ControllerDefIdent::SetConnectName(const char *text) {
  // This setter tests for a controller itself because SelectCloudName also calls it, after a
  // dialog, and not only newvalue behind its check.
  if (!Controller())
    return;
  ControllerConnection connection = controller_->GetConnection();
  CopyField(connection.ConnectName, sizeof connection.ConnectName, text);
  controller_->SetConnection(connection);
  RestartRunTime();
  enable(kConnect, true);
}

void ControllerDefIdent::SetSimulate(bool on) {
  controller_->SetSimulating(on);
  RestartRunTime();
  ShowSimulate(on);
  RefreshNodeInTree();
}

void ControllerDefIdent::FindController() {
  const char *error = nullptr;
  const char *address = services_->FindController(&error);
  if (!address) {
    ShowError(error ? error : "");
    return;
  }
  // The address is cut to the field's width once, so the dialog, the stored host and the text in
  // the field all show the same string.
  const std::string found = Cut(address, kConnectionTextChars);
  if (!OkCancelDialog("Found Vexo", kIconOn, Printed("Successfully Found %s ", found.c_str()).c_str(), this, 0,
                      "OK", "Cancel"))
    return;
  ControllerConnection connection = controller_->GetConnection();
  CopyField(connection.Host, kConnectionTextChars + 1, found.c_str());
  controller_->SetConnection(connection);
  RestartRunTime();
  enable(kConnect, true);
  settext(kHost, found.c_str());
}

// The status request is what makes contact; there is no separate connect call. The binding is
// tested again afterwards because the lines below use rt_ and controller_.
void ControllerDefIdent::Connect() {
  RefreshStatus();
  if (!Bound())
    return;
  enable(kConnect, rt_->GetLinkState() != 1);
  controller_->SetName(nodeName_.c_str());
  RefreshNodeInTree();
}

void ControllerDefIdent::SaveNonVolatiles() {
  const StatusResult result = rt_->DevSaveNV(InternalDeviceCord());
  if (result.IsError()) {
    OkCancelDialog("Error", kIconError, result.text, this, 0, "OK", "Cancel");
    return;
  }
  enable(kSaveNV, false);
  // The time shown is this computer's clock at the moment of success. The next RefreshStatus
  // replaces it with the save time the controller reports.
  const FILETIME now = UtcFileTimeNow();
  settext(kLastSaved, Printed("Last Saved: %s %s", FileTimeToZoneDate(now), FileTimeToZoneTime(now)).c_str());
}

void ControllerDefIdent::ClearNonVolatiles() {
  const StatusResult result = rt_->DevClearNV(InternalDeviceCord());
  if (result.IsError()) {
    OkCancelDialog("Error", kIconError, result.text, this, 0, "OK", "Cancel");
    return;
  }
  enable(kSaveNV, true);
  enable(kClearNV, false);
}

void ControllerDefIdent::NetworkSpeedTest() { RunNetSpeedTest(this, *rt_); }

// ---- cloud names ----

void ControllerDefIdent::SelectCloudName() {
  // The login goes into accountName_, which the history functions share; SetHistName later stores
  // it with the recording name.
  if (!AskAccountName(*services_, this, accountName_))
    return;
  std::vector<std::string> names;
  std::string error;
  if (!services_->CloudNames(accountName_.c_str(), names, error)) {
    ShowError(error.c_str());
    enable(kPickCloudName, true);
    return;
  }
  if (!Controller())
    return;
  // The current name is cut to the compared width, so a longer one matches no list entry and
  // nothing is preselected.
  const std::string current = Cut(controller_->GetConnection().ConnectName, kPreselectChars);
  std::string chosen;
  if (!PickName(*this, "Select Cloud Name", kConnectName, names, current, chosen))
    return;
  SetConnectName(chosen.c_str());
  settext(kConnectName, chosen.c_str());
}

// ---- history settings ----

int32_t CapacityIndexOf(int32_t days) {
  // Picks the first plan that holds at least the wanted days, which requires the table to be in
  // ascending order. With rows of 1, 7 and 30 days, for instance, 10 would give the 30-day row.
  // Anything above the largest plan gets the last row.
  for (int32_t i = 0; i < kHistCloudPlanCount; ++i)
    if (kHistCloudPlans[i].days >= days)
      return i;
  return kHistCloudPlanCount - 1;
}

void ControllerDefIdent::SetHistName(const char *storage) {
  if (!Controller())
    return;
  controller_->SetCloudHistNames(accountName_.c_str(), storage ? storage : "");
  int32_t days = 1;
  std::string error;
  // A recording that already exists brings its own capacity. If the server cannot tell it, days is
  // set back to 1 whatever the failed call left in it.
  if (!services_->GetHistCapacity(accountName_.c_str(), controller_->GetCloudHistName(), days, error))
    days = 1;
  controller_->SetCloudHistPlan(days);
  enable(kApplyHistSettings, true);
  ShowHistSettings();
  ShowCapacityText();
  UpdateCost();
  // Last again, because with an empty recording name it blanks the texts that the three calls
  // before it have just written.
  ShowHistControls();
}

void ControllerDefIdent::SelectHistName() {
  if (!AskAccountName(*services_, this, accountName_))
    return;
  std::vector<std::string> names;
  std::string error;
  if (!services_->HistNames(accountName_.c_str(), names, error)) {
    ShowError(error.c_str());
    return;
  }
  if (!Controller())
    return;
  std::string chosen;
  if (!PickName(*this, "Select Histroy Recording Name", kHistName, names, controller_->GetCloudHistName(), chosen))
    return;
  SetHistName(chosen.c_str());
  settext(kHistName, controller_->GetCloudHistName());
}

void ControllerDefIdent::SetCapacity(int32_t days) {
  // An unchanged value ends here, sparing the server requests of UpdateCost and leaving the apply
  // button as it is. SetRecordRate does the same.
  if (!Controller() || days == controller_->GetCloudHistPlan())
    return;
  controller_->SetCloudHistPlan(days);
  UpdateCost();
  enable(kApplyHistSettings, true);
}

void ControllerDefIdent::SetRecordRate(int32_t seconds) {
  if (!Controller() || seconds == controller_->GetCloudHistRate())
    return;
  controller_->SetCloudHistRate(seconds);
  UpdateCost();
  enable(kApplyHistSettings, true);
}

void ControllerDefIdent::SetRecPoints(const CordList &points) {
  controller_->SetRecordedPoints(points);
  ShowPointsText();
  UpdateCost();
  enable(kApplyHistSettings, true);
}

void ControllerDefIdent::EditRecPoints() {
  if (!Controller())
    return;
  // The picker edits this copy, so cancelling leaves the recorded points untouched.
  CordList points = controller_->GetRecordedPoints();
  if (ShowRecListPicker(this, *controller_, points, false, nullptr) && Controller())
    SetRecPoints(points);
}

// Returns the recording's cost in credits per day, or -1 when it is unknown because there is no
// controller or a server request failed. ShowCost leaves the cost fields blank for a negative
// value.
float ControllerDefIdent::EstimateCost() {
  if (!Controller())
    return -1.0f;
  const int32_t capacity = controller_->GetCloudHistPlan();
  int64_t rate = controller_->GetCloudHistRate();
  if (rate < 1)
    rate = 1;
  const int64_t points = controller_->CountRecordedPoints();
  // Bytes per sample times samples per day, in thousands. For 10 points every 60 seconds: (10 * 12
  // + 50) * 86400 / 60 = 244800, so 244. Dividing last keeps the precision, and the 64-bit
  // operands are needed since 32 bits would overflow from 2068 points on.
  const int64_t kilobytesPerDay = ((points * 12 + 50) * 60 * 60 * 24 / rate) / 1000;
  std::string error;
  if (capacity <= 0) {
    int32_t days = 30;
    if (services_->GetHistCapacity(controller_->GetCloudHistAccount(), controller_->GetCloudHistName(), days, error))
      controller_->SetCloudHistPlan(days);
  }
  float units = 0.0f;
  if (!services_->StorageUnits("", capacity, kilobytesPerDay, units, error))
    return -1.0f;
  const float price = PricePerUnit(controller_->GetCloudHistAccount());
  if (price < 0.0f)
    return -1.0f;
  return units * price;
}

// Keeps the last price together with its account, so repeated edits do not ask the server again.
// Only a success is kept: after a failure the next call asks once more, and may warn again.
float ControllerDefIdent::PricePerUnit(const char *account) {
  const std::string name = account ? account : "";
  // A price_ of -1 means none is held, so a matching account name alone is not enough.
  if (name == priceAccount_ && price_ != -1.0f)
    return price_;
  float price = -1.0f;
  std::string error;
  if (!services_->PricePerUnit(name.c_str(), price, error)) {
    OkCancelDialog("Warning", kIconError, Printed("Unable to update cost due to error::%s", error.c_str()).c_str(),
                   this, 0, "OK", "Cancel");
    return -1.0f;
  }
  priceAccount_ = name;
  price_ = price;
  return price;
}

void ControllerDefIdent::UpdateCost() {
  if (!Controller())
    return;
  const float cost = EstimateCost();
  // The estimate may have opened the warning dialog in PricePerUnit, so the controller is tested
  // again before the cost is stored. Storing it lets RefreshAll show the cost later without a
  // server request.
  if (!Controller())
    return;
  controller_->SetRecordingCost(cost);
  ShowCost();
}

void ControllerDefIdent::ShowCost() {
  const float cost = controller_->GetRecordingCost();
  if (cost > 0.0f) {
    settext(kCostDay, Printed("%.2f Credits/Day", static_cast<double>(cost)).c_str());
    // The cost is in credits per day; the month takes 30 days at 10 credits to the dollar. A cost
    // of 2.5 shows "2.50 Credits/Day" and "$7.50 / Month".
    settext(kCostMonth, Printed("$%.2f / Month", static_cast<double>(cost) * 30.0 / 10.0).c_str());
  } else if (cost == 0.0f) {
    settext(kCostDay, "FREE");
    settext(kCostMonth, "$0.00 / Month");
  } else {
    settext(kCostDay, "");
    settext(kCostMonth, "");
  }
}

void ControllerDefIdent::ShowPointsText() {
  settext(kPoints, Printed("%d points", controller_->CountRecordedPoints()).c_str());
}

void ControllerDefIdent::ShowCapacityText() { select(kCapacity, CapacityIndexOf(controller_->GetCloudHistPlan())); }

void ControllerDefIdent::ShowHistSettings() {
  if (!Controller())
    return;
  settext(kHistName, controller_->GetCloudHistName());
  setnum(kRate, controller_->GetCloudHistRate());
  ShowPointsText();
  const bool recording = controller_->GetCloudHistOption() != 0;
  enable(kStartRecording, !recording);
  enable(kStopRecording, recording);
  const int32_t capacity = controller_->GetCloudHistPlan();
  // A capacity above the largest plan has no row of its own, so the combo is left as it is instead
  // of being set to the last plan.
  if (capacity <= kHistCloudPlans[kHistCloudPlanCount - 1].days)
    select(kCapacity, CapacityIndexOf(capacity));
  ShowCost();
}

void ControllerDefIdent::ShowHistControls() {
  if (!Controller())
    return;
  settext(kHistName, controller_->GetCloudHistName());
  for (int32_t id : {kStartRecording, kStopRecording, kApplyHistSettings})
    Form::show(id, true);
  enable(kSendHistoryNow, true);
  const bool recording = controller_->GetCloudHistOption() != 0;
  enable(kStartRecording, !recording);
  enable(kStopRecording, recording);
  // Without a recording name the settings mean nothing, so they are disabled and blanked, while
  // the buttons handled above keep their state.
  EnableHistControls(!IsBlankText(controller_->GetCloudHistName()));
}

// Only the texts on the page are cleared; the values stored in the controller stay and return with
// the next ShowHistSettings.
void ControllerDefIdent::EnableHistControls(bool enabled) {
  for (int32_t id : kHistSettingsControls)
    enable(id, enabled);
  if (!enabled) {
    // An empty text selects no capacity.
    for (int32_t id : {kRate, kCapacity, kPoints, kCostDay, kCostMonth})
      settext(id, "");
  }
}

} // namespace netident

QNDevPagePlus *CreateControllerDefIdent(Form &parent) { return new netident::ControllerDefIdent(parent); }

int32_t CapacityIndex(int32_t days) { return netident::CapacityIndexOf(days); }

// Has to run before a page is created, because the maker is consulted only in the constructor;
// existing pages keep the services they have. Passing an empty function brings back the default
// services.
void SetControllerCloudServicesMaker(std::function<std::unique_ptr<ControllerCloudServices>()> maker) {
  netident::ServicesMaker() = std::move(maker);
}
