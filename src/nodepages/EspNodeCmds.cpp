// The ESP32 node's device operations: the status the device reports, the
// program upload and the sync of all devices, the firmware update, the boot
// settings, the runtime and MQTT settings, clearing values or the program,
// the reset, history recording and sending, the host's scan mode and the
// program stored on the definitions server. Every request runs on the GUI
// thread; a failure is shown and leaves the page as it was.
#include "nodepages/EspNodeIdent.h"

#include "account/CloudHistSettingDlg.h"
#include "base/FileTime.h"
#include "base/StatusResult.h"
#include "base/TextUtils.h"
#include "cloud/voCtrlDefSrvClient.h"
#include "esp32/KelvarRecords.h"
#include "esp32/esp32dialogs/EspEmailSettingsDlg.h"
#include "esp32/esp32dialogs/EspMqttSettingsDlg.h"
#include "esp32/esp32dialogs/OtaUpdateDlg.h"
#include "esp32rt/EspControllerRT.h"
#include "forms/CommonDialogs.h"
#include "net/UDPMulti.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/ControllerRT.h"
#include "project/ControllerRTFactory.h"
#include "project/DeviceDef.h"
#include "project/DeviceModels.h"
#include "project/ProjectMgr.h"
#include "project/RTResultCodes.h"
#include "shell/DeviceUpload.h"
#include "shell/ProgressDialogs.h"
#include "shell/ProgressPoll.h"
#include "shell/QNMainForm.h"
#include "shell/UploadMultiForm.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace espident {

namespace {

/// The last-send times at or before this (1 July 2018 00:00:00.172 UTC)
/// mean none was sent.
constexpr FILETIME kFirstSend = (static_cast<FILETIME>(30675150) << 32) | 1951825600u;
constexpr int32_t kSuccessTicks = 11;

// "Not Available" needs both an invalid address and a zero state. A link whose state is non-zero
// is printed from its octets even when the address is not marked valid.
std::string AddressText(const LinkStatus &link) {
  if (!link.address.valid && !link.state)
    return "Not Available";
  const uint8_t *o = link.address.octets;
  return Printed("%d.%d.%d.%d", o[0], o[1], o[2], o[3]);
}

std::string DateAndTime(FILETIME utc) {
  std::string date = FileTimeToZoneDate(utc);
  return date + " - " + FileTimeToZoneTime(utc);
}

// A range test, both ends included: it relies on the numeric order of the result codes, and a code
// placed between the two counts as out of step too.
bool DefinitionsOutOfStep(int32_t code) { return code >= kRTNotInSync && code <= kRTDeviceOutOfSync; }

} // namespace

// ---- status ----

void ESPDefIdent::ScanStatus() {
  // This guard lets the method be called straight after any change of binding; without a bound
  // controller the page keeps what it shows.
  if (noDefinition_ || !controller_)
    return;
  // The status controls are shown before the device is asked, since the two display paths fill and
  // partly hide them again. The failure path takes them back with StatusControls(false).
  StatusControls(true);
  // Esp() is null both without a run time and with one of another class. Only a simulated node
  // that still has a run time takes the simulated path; the rest reach the error below.
  EspControllerRT *esp = Esp();
  if (!esp && rt_ && Simulated())
    return ShowSimulatedStatus();
  AllIdentInfo info;
  const char *error = nullptr;
  if (!esp || !esp->GetAllIdentInfo(info, &error)) {
    recordState_ = 0;
    StatusControls(false);
    // StatusControls(false) has just hidden this icon and emptied the status text, so the icon
    // must be shown again and the error written after that call, not before.
    Form::show(kOnLineIcon, true);
    setnum(kOnLineIcon, kIconError);
    settext(kStatusText, Printed("Error: %s", error ? error : "The node's run time cannot be reached.").c_str());
    return;
  }
  ShowStatus(info);
}

// Builds the whole text in memory and writes it to the control once, at the end. A device in its
// bootloader has no running program to report, so that branch fixes the sync and recording icons
// at No and shows the factory image, while the other compares the program's stamp with the
// project's and asks the definitions server.
void ESPDefIdent::ShowStatus(const AllIdentInfo &info) {
  mbValue_ = info.deviceAddress;
  const int32_t model = info.modelType;
  const char *modelName = ModelNameOf(model);
  const FILETIME now = UtcFileTimeNow();
  // FILETIME counts units of 100 ns, so a second of uptime is 10,000,000 of them: 3600 s goes back
  // 36,000,000,000 units. The cast comes first because a 32-bit product would overflow from 430 s
  // on. The base is UtcFileTimeNow(), not the device's clock, so a wrong device clock does not
  // shift the reboot time.
  const FILETIME rebootedAt = now - static_cast<FILETIME>(info.uptime) * 10000000ull;
  const std::string rebooted = DateAndTime(rebootedAt);
  const std::string ethernet = AddressText(info.ethernet);
  const std::string wifi = AddressText(info.wifi);
  std::string text;
  auto line = [&text](const std::string &l) { text += l + "\r\n"; };
  if (info.bootloader) {
    setnum(kOnLineIcon, kIconYes);
    setnum(kRecordingIcon, kIconNo);
    setnum(kInSyncIcon, kIconNo);
    setnum(kCloudIcon, info.cloudFlag ? kIconYes : kIconNo);
    settext(kLastSent, "");
    // State 0 leaves both recording buttons enabled when RecordButtons() runs below.
    recordState_ = 0;
    line(Printed("%s, Rev:%d, SN:%05d", modelName, info.hardwareRevision, info.serialNumber));
    line(Printed("BOOTLOADER: %s Ver:%s", Field(info.factory.name).c_str(), Field(info.factory.version).c_str()));
    line(Printed("Ethernet: %s  Wifi: %s", ethernet.c_str(), wifi.c_str()));
    line(Printed("Rebooted : %s", rebooted.c_str()));
    RecordButtons();
  } else {
    // A node on another controller's comm is scanned by that host, so the scan mode is asked of
    // the host's run time, with this node's device Cord as the subject.
    if (Hosted() && hostRt_) {
      bool scanning = false;
      const StatusResult status = hostRt_->DevGetStatus(InternalCord(), &scanning);
      ShowHostScanMode(status, scanning);
    }
    setnum(kOnLineIcon, kIconYes);
    const std::string program =
        info.imageBlank ? std::string("-- Blank --")
                        : Printed("%s, PrjFile:%s, QNVer:%s", Field(info.programName).c_str(),
                                  Field(info.projectFile).c_str(), Field(info.compilerVersion).c_str());
    const Cord own = InternalCord();
    // The stamp to compare with depends on who carries the node: the second device stamp when it
    // is hosted, the first controller stamp when it stands alone. The in-sync icon shows Yes on an
    // exact match with the value the device reports.
    const int64_t defined = Hosted() ? own.DeviceStamps().Second() : own.ControllerStamps().First();
    setnum(kInSyncIcon, info.imageValue == defined ? kIconYes : kIconNo);
    CtrlDefStatus stored;
    const char *error = nullptr;
    // The server's key is the model name followed directly by the serial number without padding:
    // serial 42 ends the key in "42", although the status line shows it as "00042". GetFromCloud()
    // builds its key the same way, and the two must agree.
    const std::string key = Printed("%s%d", modelName, info.serialNumber);
    // The button is touched only when the query succeeds. It is then enabled for a node that is
    // not hosted and whose stored stamp equals the device's, or whose device reports 0.
    if (QueryControllerDef(key.c_str(), &stored, &error))
      enable(kGetFromCloud, !Hosted() && (stored.stamp == info.imageValue || info.imageValue == 0));
    setnum(kCloudIcon, info.cloudFlag ? kIconYes : kIconNo);
    setnum(kRecordingIcon, info.recordingStatus ? kIconYes : kIconNo);
    settext(kLastSent, info.lastHistSend > kFirstSend ? Printed("Last Sent: %s %s", FileTimeToZoneDate(info.lastHistSend),
                                                                FileTimeToZoneTime(info.lastHistSend))
                                                            .c_str()
                                                      : "");
    // 2 stands for recording and disables Start; 0 leaves both buttons usable. This sets the state
    // alone; the buttons follow when RecordButtons() runs.
    recordState_ = info.recordingSetting ? 2 : 0;
    line(Printed("%s, Rev:%d, SN:%05d, BL:%s", modelName, info.hardwareRevision, info.serialNumber,
                 Field(info.factory.version).c_str()));
    line(Printed("Firmware: %s Ver:%s", Field(info.application.name).c_str(), Field(info.application.version).c_str()));
    line(Printed("Program: %s", program.c_str()));
    line(Printed("Time and Date: %s ", DateAndTime(info.deviceClock).c_str()));
    // Model 31 gets a line without an Ethernet address; the other models show both links.
    if (model == 31)
      line(Printed("Wifi: %s MB: %d", wifi.c_str(), info.deviceAddress));
    else
      line(Printed("Ethernet: %s  Wifi: %s MB: %d", ethernet.c_str(), wifi.c_str(), info.deviceAddress));
    line(Printed("External IP : %s", Field(info.externalAddress).c_str()));
    line(Printed("CloudName : %s", Field(info.cloudName).c_str()));
    line(Printed("Rebooted : %s", rebooted.c_str()));
    // The Wi-Fi model's recording state shows; the others keep the buttons.
    if (model == 31) {
      RecordButtons();
      if (cloudHist_)
        cloudHist_->Refresh();
    }
  }
  // Text over the limit is cut at its end, so the last lines added, such as the reboot time, are
  // the first to go.
  if (text.size() > kStatusTextLimit)
    text.resize(kStatusTextLimit);
  settext(kStatusText, text.c_str());
}

// Enables the one button that would change the current mode: while scanning, Off is enabled and On
// is not. With the definitions out of step both are disabled, because the host's answer is then
// not about the definition shown here.
void ESPDefIdent::ShowHostScanMode(const StatusResult &status, bool scanning) {
  if (DefinitionsOutOfStep(status.code)) {
    enable(kScanOff, false);
    enable(kScanOn, false);
  } else {
    enable(kScanOff, scanning);
    enable(kScanOn, !scanning);
  }
}

void ESPDefIdent::ShowSimulatedStatus() {
  // The hosted run time answers for the device it simulates; the device's
  // own identity, cloud and recording states have no part in it.
  bool scanning = false;
  const StatusResult status = rt_->DevGetStatus(InternalCord(), &scanning);
  // An out-of-step code is not a failure here: the run time did answer, so the page goes on and
  // shows the in-sync icon as No. Any other code that is not OK ends in the error display.
  if (!status.IsOK() && !DefinitionsOutOfStep(status.code)) {
    recordState_ = 0;
    StatusControls(false);
    Form::show(kOnLineIcon, true);
    setnum(kOnLineIcon, kIconError);
    settext(kStatusText, Printed("Error: %s", status.text).c_str());
    return;
  }
  if (Hosted())
    ShowHostScanMode(status, scanning);
  // ScanStatus() has already shown all status controls, so those without meaning in a simulation
  // are hidden again one by one.
  for (int32_t id : {kRecordingIcon, kCloudIcon, kCloudLabel, kSendHistoryNow, kLastSent})
    Form::show(id, false);
  setnum(kOnLineIcon, kIconYes);
  setnum(kInSyncIcon, status.IsOK() ? kIconYes : kIconNo);
  settext(kStatusText,
          Printed("%s, Simulated by %s\r\n", ModelNameOf(Model()), InternalCord().GetControllerName()).c_str());
}

// ---- the host's comm ----

bool ESPDefIdent::HostCommCheck() {
  // Options[0] is the backplate flag, so a node connected in another way has no host to check.
  // Every path returns true, and the callers go on with their command whatever happened here.
  if (!controller_ || !controller_->GetConnection().Options[0])
    return true;
  ProjectMgr *project = theProjectMgr.get();
  Cord host;
  // The Cord of the node's own device names the controller that carries it; a Cord with just that
  // controller name finds the host's run time.
  host.SetController(InternalCord().GetControllerName());
  ControllerRT *hostRt = project ? project->GetControllerRT(host) : nullptr;
  if (!hostRt || !deviceComm_)
    return true;
  Cord comm;
  deviceComm_->GetCommCord(comm);
  // Remembers an out-of-step answer from any pass. If the first pass reports kRTNotInSync and the
  // second, after the host was synchronised, kRTOK, the last status alone would no longer tell
  // that this page's run time is outdated.
  bool outOfStep = false;
  StatusResult status;
  do {
    bool scanning = false;
    status = hostRt->DevGetStatus(comm, &scanning);
    outOfStep = outOfStep || DefinitionsOutOfStep(status.code);
  } while (theMainForm && theMainForm->RetryAfterResync(comm, *hostRt, status));
  if (outOfStep && status.code == kRTOK)
    Resynchronise();
  return true;
}

// ---- commands ----

bool ESPDefIdent::Action(int32_t id) {
  // The handlers below use controller_ without testing it and rely on this check. HostCommCheck()
  // can replace rt_ through Resynchronise(), so it runs before a handler and each handler fetches
  // its run time afterwards; a pointer taken earlier would be stale.
  if (noDefinition_ || !controller_)
    return false;
  switch (id) {
  case kScanStatus:
    HostCommCheck();
    ScanStatus();
    break;
  case kResetDevice:
    Reset();
    break;
  case kClearProgram:
    ClearProgram();
    break;
  case kSendProgram:
    HostCommCheck();
    SendProgram();
    break;
  case kSyncAll:
    SyncAll();
    break;
  case kUpdateFirmware:
    HostCommCheck();
    UpdateFirmware();
    break;
  case kBootSettings:
    HostCommCheck();
    BootSettings();
    break;
  case kRuntimeSettings:
    HostCommCheck();
    RuntimeSettings();
    break;
  case kMqttSettings:
    HostCommCheck();
    MqttSettings();
    break;
  case kClearNonVolatiles:
    HostCommCheck();
    ClearNonVolatiles();
    break;
  case kSendHistoryNow:
    SendHistoryNow();
    break;
  case kStartRecording:
    StartRecording();
    break;
  case kStopRecording:
    StopRecording();
    break;
  case kScanOn:
    ScanMode(true);
    break;
  case kScanOff:
    ScanMode(false);
    break;
  case kGetFromCloud:
    GetFromCloud();
    break;
  case kFind:
    Find();
    break;
  case kConnect:
    Connect();
    break;
  default:
    return false;
  }
  return true;
}

void ESPDefIdent::Reset() {
  if (!rt_)
    return;
  // In simulation the run time is a hosted one: its own, or its carrier's
  // for a node a simulated comm carries. The controller it runs comes back
  // from the reboot as a simulated network controller does.
  DeviceDef *device = InternalDevice();
  // Stays null for a real device, which is then reset through its run time. In simulation the
  // controller to reboot comes from the device's GetController(), not from controller_, since the
  // two can differ when another controller carries the node.
  ControllerDef *runner = Simulated() && device ? device->GetController() : nullptr;
  const StatusResult result = runner ? RebootControllerRT(*runner, *rt_) : rt_->Reset();
  if (result.code != kRTOK) {
    ErrorBox(result.text);
    return;
  }
  // The order matters: StatusControls(false) clears the status text, so the message has to be
  // written after it. The page then shows the node as off line until the next status scan.
  StatusControls(false);
  settext(kStatusText, "Shutdown successfull\r\nRebooting...");
}

void ESPDefIdent::ClearProgram() {
  if (!rt_)
    return;
  // On an ESP32 run time this clears the device's program.
  const StatusResult result = rt_->ClearProgram();
  if (result.code == kRTOK)
    ScanStatus();
  else
    ErrorBox(result.text);
}

void ESPDefIdent::SendProgram() {
  // Refusing or cancelling the save question ends the command before the page or the device is
  // touched.
  if (theMainForm && !theMainForm->AskSaveProject())
    return;
  StatusControls(false);
  // Comms are counted from 0, so this is the second one; a controller without it has nothing to
  // check. The message spells out the limit, so it has to change together with
  // kMaxSecondCommDevices.
  if (CommDef *second = controller_->GetComm(1))
    if (second->DeviceCount() > kMaxSecondCommDevices) {
      ErrorBox("The project must have a maximum of 64 devices.");
      return;
    }
  DeviceDef *device = InternalDevice();
  if (!device || !rt_)
    return;
  // Screen position for the upload's windows, taken from the Send button: a form at 100 with the
  // button at 20 and 80 wide gives x = 100 + 20 + 40 = 160.
  const int32_t x = left(0) + left(kSendProgram) + width(kSendProgram) / 2;
  const int32_t y = top(0) + top(kSendProgram) - width(kSendProgram);
  // Kept just to be compared after the upload. It is not dereferenced there, as the controller it
  // points to may be gone by then.
  ControllerDef *controller = controller_;
  if (!UploadProgramWithPrechecks(this, x, y, *rt_, *device, "", ""))
    return;
  // The main window may have shown another node meanwhile.
  if (controller_ != controller || noDefinition_)
    return;
  if (cloudHist_)
    cloudHist_->Refresh();
  ScanStatus();
}

void ESPDefIdent::SyncAll() {
  if (!rt_)
    return;
  DeviceDefList devices;
  // Fills the list with the devices to upload to and returns how the search ended. A cancelled
  // search stops silently, offline devices need the user's consent, and an empty list leads to a
  // plain status scan.
  const uint8_t scan = ScanProjectDevices(*rt_, *controller_, devices, this);
  if (scan == kScanCancelled)
    return;
  if (scan == kScanSomeOffline &&
      !OkCancelDialog("Warnning",
                      0, "Warnning, some devices appear offline, these devices will be skipped and not be sycned.\r\n",
                      this, 0, "Continue", "Cancel"))
    return;
  if (devices.empty()) {
    ScanStatus();
    return;
  }
  // Starts zeroed, so the error dialog below has a terminated string to show even if the upload
  // form fails without writing a text.
  char message[1024] = {};
  if (RunUploadMultiForm(this, this, left(0) + 50, top(0) + 50, *rt_, devices, "", "", message))
    ScanStatus();
  else
    OkCancelDialog("Upload Errors", kIconError, message, this, 0, "OK", "Cancel");
}

void ESPDefIdent::UpdateFirmware() {
  EspControllerRT *esp = Esp();
  // Clears the old status first, because it describes firmware that is about to be replaced. The
  // scan after a successful update fills it in again.
  StatusControls(false);
  if (!esp)
    return;
  // The dialog works on the device interface alone: the link it talks
  // through is the run time's, made by the first command that needs it. A
  // controller that does not answer keeps the link, and the update reports
  // what the controller did.
  (void)esp->EnsureTransport();
  if (RunOtaUpdateDlg(this, esp->GetDevIntf(), Model()))
    ScanStatus();
}

void ESPDefIdent::RuntimeSettings() {
  if (EspControllerRT *esp = Esp())
    RunEspEmailSettingsDlg(this, *esp);
}

void ESPDefIdent::MqttSettings() {
  if (EspControllerRT *esp = Esp())
    if (RunEspMqttSettingsDlg(this, *esp, *controller_))
      ScanStatus();
}

void ESPDefIdent::BootSettings() {
  // Works in four stages: read every setting from the device, let the user edit a copy, refuse
  // host names that do not fit, then write the groups marked as changed and reboot. Writes already
  // made are not taken back when a later one fails, and a failure returns before the reboot at the
  // end.
  EspControllerRT *esp = Esp();
  DeviceDef *device = InternalDevice();
  if (!esp || !device)
    return;
  // Reading goes into a copy, so a device that stops answering halfway leaves boot_ as it was.
  EspBootSettings read = boot_;
  // boot_ still carries the change marks of the last accepted edit. Without clearing them, a group
  // the user does not touch this time would be written again.
  for (uint8_t *mark : {&read.addressChanged, &read.passwordChanged, &read.wifiChanged, &read.ethernetChanged,
                        &read.comChanged, &read.clockChanged, &read.splashChanged, &read.bluetoothChanged,
                        &read.pellow.changed, &read.ntp.changed, &read.cloudHist.changed, &read.cloudConnect.changed})
    *mark = 0;
  const char *error = nullptr;
  // Shows the latest error text, or a general one when the call gave none. It returns nothing,
  // which lets the callers in this void method write "return fail();".
  auto fail = [&] {
    ErrorBox(error ? error : "The device did not answer.");
    return;
  };
  HostNameRecord record;
  // Reads one host name through the getter passed as a member pointer and unpacks it into its
  // section. The record is reset for each call, so nothing of the previous host name remains in
  // it.
  auto host = [&](auto get, EspHostSection &section) {
    record = HostNameRecord();
    if (!(esp->*get)(record, &error))
      return false;
    std::snprintf(section.host, sizeof section.host, "%s", Field(record.text).c_str());
    section.enabled = record.flag;
    return true;
  };
  // The chain stops at the first read that fails, so error holds that read's text when fail()
  // shows it.
  if (!host(&EspControllerRT::GetUdpCloudHostName, read.cloudConnect) ||
      !host(&EspControllerRT::GetUdpCloudHistHostName, read.cloudHist) || !esp->GetEthernet(read.ethernet, &error) ||
      !esp->GetWifi(read.wifi, &error))
    return fail();
  // Bluetooth, clock and splash screen are optional: their reads pass no error pointer, and a
  // failure skips the assignment instead of ending the command.
  bool bluetooth = false;
  if (esp->GetBluetoothOn(bluetooth, nullptr)) {
    read.bluetoothOnly = bluetooth ? 1 : 0;
    read.bluetoothAvailable = 1;
  }
  uint8_t clockFlag = 0;
  if (esp->GetClock(read.region, read.zoneName, read.posixRule, EspBootSettings::kTextSize, clockFlag, nullptr))
    read.clockEnabled = clockFlag;
  HostNameRecord password;
  EspComSettings com;
  if (!host(&EspControllerRT::GetNtpHostName, read.ntp) || !host(&EspControllerRT::GetPellowHostName, read.pellow) ||
      !esp->GetPassword(password, &error) || !esp->GetComSettings(com, &error) ||
      !esp->GetDevAddress(read.address, &error))
    return fail();
  std::snprintf(read.password, sizeof read.password, "%s", Field(password.text).c_str());
  read.passwordEnabled = password.flag;
  read.comEnabled = com.enabled;
  read.baud = com.baud;
  read.comAddress = com.deviceAddress;
  read.parity = com.parity;
  read.master = com.master;
  if (const char *header = esp->GetSplashScreenHeader(nullptr)) {
    std::snprintf(read.splashName, sizeof read.splashName, "%s", header);
    read.splashEnabled = header[0] != 0;
  }
  // Reached after all required reads succeeded. The dialog edits a second copy, so Cancel leaves
  // boot_ with what the device reported.
  boot_ = read;
  EspBootSettings edited = boot_;
  if (!RunEspAdvSettingsDlg(this, this, device->GetAddress(), edited, Model()))
    return;
  boot_ = edited;
  const EspBootSettings &b = boot_;
  // A host name travels in a record of HostNameRecord::kTextSize bytes: a
  // longer one is refused before anything is written, never sent cut.
  for (const EspHostSection *section : {&b.ntp, &b.pellow, &b.cloudConnect, &b.cloudHist})
    if (section->changed && std::strlen(section->host) >= sizeof HostNameRecord::text) {
      ErrorBox(Printed("The host name \"%s\" is too long: the controller keeps at most %d characters.",
                       section->host, HostNameRecord::kTextSize - 1)
                   .c_str());
      return;
    }
  // The counterpart of the reading helper: packs a section into a record and hands it to the given
  // setter. The length check above guarantees that the copy is not cut for a changed section.
  auto put = [&](auto set, const EspHostSection &section) {
    HostNameRecord out;
    CopyText(out.text, section.host, sizeof out.text);
    out.flag = section.enabled;
    return (esp->*set)(out, &error);
  };
  // Each pair tests the change mark first, so an unchanged host is not sent, and the first failing
  // write ends the chain.
  if ((b.ntp.changed && !put(&EspControllerRT::SetNtpHostName, b.ntp)) ||
      (b.pellow.changed && !put(&EspControllerRT::SetPellowHostName, b.pellow)) ||
      (b.cloudConnect.changed && !put(&EspControllerRT::SetUdpCloudHostName, b.cloudConnect)) ||
      (b.cloudHist.changed && !put(&EspControllerRT::SetUdpCloudHistHostName, b.cloudHist)))
    return fail();
  // rt_ is the same object as esp, which was found by casting it, so it cannot be null here. This
  // call reports through a StatusResult and not through error, hence its own error box.
  if (b.passwordChanged) {
    const StatusResult result = rt_->SetPassword(b.password, b.passwordEnabled ? b.password : "");
    if (result.code != kRTOK) {
      ErrorBox(result.text);
      return;
    }
  }
  // Starts from the settings read from the device, so any field the dialog does not edit goes back
  // with its old value.
  EspComSettings newCom = com;
  newCom.baud = b.baud;
  newCom.deviceAddress = b.comAddress;
  newCom.enabled = b.comEnabled;
  newCom.parity = b.parity;
  newCom.master = b.master;
  if ((b.wifiChanged && !esp->SetWifi(b.wifi, &error)) || (b.ethernetChanged && !esp->SetEthernet(b.ethernet, &error)) ||
      (b.comChanged && !esp->SetComSettings(newCom, &error)) ||
      (b.addressChanged && !esp->SetDevAddress(b.address, &error)) ||
      (b.clockChanged && !esp->SetClock(b.region, b.zoneName, b.posixRule, b.clockEnabled, &error)))
    return fail();
  // An enabled splash screen with a file path uploads that file; any other change clears the one
  // on the device.
  if (b.splashChanged) {
    if (b.splashEnabled && b.splashPath[0]) {
      // The image goes in one message: a larger file is refused before it
      // is read.
      std::ifstream file(b.splashPath, std::ios::binary | std::ios::ate);
      if (!file) {
        ErrorBox("Unable to open splash screen file");
        return;
      }
      // The file was opened at its end, so the position is its size. A failed tellg() gives -1,
      // which the test below refuses before it could become a huge vector size.
      const std::streamoff size = file.tellg();
      if (size < 0 || size > static_cast<std::streamoff>(kUDPMultiMaxMessage[0])) {
        ErrorBox(Printed("The splash screen file is larger than the %d bytes the device takes in one message.",
                         static_cast<int>(kUDPMultiMaxMessage[0]))
                     .c_str());
        return;
      }
      std::vector<uint8_t> bytes(static_cast<size_t>(size));
      // The stream still stands at the end of the file; without going back to the start the read
      // would fail.
      file.seekg(0);
      if (!file.read(reinterpret_cast<char *>(bytes.data()), size)) {
        ErrorBox("Unable to open splash screen file");
        return;
      }
      if (!esp->WriteSplashScreen(bytes.data(), static_cast<int32_t>(bytes.size()), &error))
        return fail();
    } else if (!esp->ClearSplashScreen(&error)) {
      return fail();
    }
  }
  if (b.bluetoothChanged && !esp->SetBluetoothOn(b.bluetoothOnly != 0, &error))
    return fail();
  // Runs after every accepted dialog whose writes all succeeded, even when no group was marked as
  // changed.
  Reset();
}

void ESPDefIdent::ClearNonVolatiles() {
  if (!rt_)
    return;
  const StatusResult result = rt_->DevClearNV(InternalCord());
  if (result.code == kRTOK)
    SplashSuccessDialog("Success", kIconYes, "Successfully Cleared Non-Volatiles", this, kSuccessTicks);
  else
    ErrorBox(result.text);
}

void ESPDefIdent::SendHistoryNow() {
  // A successful send makes the displayed time outdated, so it is blanked until the next status
  // scan reads the new one.
  if (rt_ && ForceSendHistData(this, *rt_))
    settext(kLastSent, "");
}

void ESPDefIdent::StartRecording() {
  if (!rt_)
    return;
  // The stamp is read on both sides of CommDefChanged(), because the run time is given the old and
  // the new one; read later, the old value would be lost. Each 64-bit stamp travels as a low and a
  // high half: 21474836487, which is 5 * 2^32 + 7, is sent as 7 and 5.
  const int64_t before = controller_->GetStamps().First();
  controller_->CommDefChanged(kChangeNetService);
  const int64_t after = controller_->GetStamps().First();
  const StatusResult result =
      rt_->StartRecord(static_cast<int32_t>(before & 0xFFFFFFFF), static_cast<int32_t>(before >> 32),
                       static_cast<int32_t>(after & 0xFFFFFFFF), static_cast<int32_t>(after >> 32));
  if (result.code != kRTOK)
    ErrorBox(result.text);
  recordState_ = 2;
  RecordButtons();
}

void ESPDefIdent::StopRecording() {
  if (!rt_)
    return;
  controller_->CommDefChanged(kChangeNetService);
  // The four stamp halves that StartRecording() fills in are passed as -1 here.
  const StatusResult result = rt_->StopRecord(-1, -1, -1, -1);
  if (result.code != kRTOK)
    ErrorBox(result.text);
  recordState_ = 1;
  RecordButtons();
}

void ESPDefIdent::ScanMode(bool on) {
  if (!hostRt_)
    return;
  // The host takes 1 for scanning on and 2 for off. On a failure the method returns without a
  // message and the buttons keep their state; on success they swap, so the mode just set can only
  // be left.
  const StatusResult result = hostRt_->SetScanMode(InternalCord(), on ? 1 : 2, -1, -1, -1, -1);
  if (result.code != kRTOK)
    return;
  enable(kScanOff, on);
  enable(kScanOn, !on);
}

void ESPDefIdent::GetFromCloud() {
  EspControllerRT *esp = Esp();
  if (!esp)
    return;
  // The identity is read from the device itself, not from the project, so the key belongs to the
  // hardware that is connected.
  DevIdRecord id;
  const char *error = nullptr;
  if (!esp->GetDevId(id, &error)) {
    ErrorBox(error ? error : "The device did not answer.");
    return;
  }
  const std::string key = Printed("%s%d", ModelNameOf(id.modelType), id.serialNumber);
  // The holder keeps the downloaded controller alive through the questions below; returning early
  // simply releases it.
  RefHolder<ControllerDef> downloaded = DownloadControllerDef(key.c_str(), &error);
  if (!downloaded) {
    ErrorBox(error ? error : "The definition could not be downloaded.");
    return;
  }
  const bool sameName = std::strcmp(downloaded->GetName(), controller_->GetName()) == 0;
  const std::string question =
      sameName ? Printed("Download complete, are you sure you want to replace your current %s defintion? ",
                         ModelNameOf(Model()))
               : Printed("Warnning, You are about to replace Vexo(%s) with Vexo(%s), are you sure you want to replace "
                         "your current Vexo defintion? ",
                         controller_->GetName(), downloaded->GetName());
  if (!OkCancelDialog(sameName ? "Are you sure?" : "Warnning", 0, question.c_str(), this, 0, "Yes", "Cancel"))
    return;
  // The download replaces the connection settings too, except the cloud flag, which stays as the
  // current controller has it.
  ControllerConnection connection = downloaded->GetConnection();
  connection.CloudConnect = controller_->GetConnection().CloudConnect;
  downloaded->SetConnection(connection);
  if (Hosted()) {
    ErrorBox("Controller Download Not Available");
    return;
  }
  ProjectMgr *project = theProjectMgr.get();
  if (!project)
    return;
  // The controller is found by name, and its index is kept so that the replacement takes the same
  // place in the project.
  int32_t index = -1;
  for (int32_t i = 0; i < project->ControllerCount(); ++i)
    if (std::strcmp(project->GetController(i)->GetName(), controller_->GetName()) == 0)
      index = i;
  if (index < 0)
    return;
  // The old controller goes first so that its name is free again: a download of the same name can
  // then keep it. From here until controller_ is reassigned the old pointer must not be used.
  project->DeleteController(index);
  const std::string name = project->MakeUniqueName(downloaded->GetName());
  downloaded->SetName(name.c_str());
  project->InsertController(downloaded, index);
  // The first device of the first comm stands for the node itself. It shares the controller's
  // name, and setdefcord() finds the controller through its owner, so both have to be set.
  if (CommDef *first = downloaded->GetComm(0))
    if (DeviceDef *device = first->GetDevice(0)) {
      device->SetName(name.c_str());
      device->SetOwnerController(downloaded.get());
    }
  controller_ = downloaded.get();
  // The name may have changed, so the stored Cord is taken anew before the tree and the run time
  // are looked up with it.
  controller_->GetControllerCord(controllerCord_);
  nameCopy_ = name;
  SplashSuccessDialog("Success", kIconYes, "Successfully Retrieved Project From Server", this, kSuccessTicks);
  if (theMainForm)
    theMainForm->RebuildTreeAndSelect(controllerCord_);
  // rt_ still belongs to the replaced controller. It is recreated first, then Fill() resets the
  // controls, and the status scan comes last because Fill() blanks the status.
  Resynchronise();
  Fill();
  ScanStatus();
}

} // namespace espident
