// The network controller's project-transfer, reboot and recording commands:
// sending the project to the controller and taking it back, bringing every
// device in step, rebooting, sending history, and reading, applying and
// naming the controller's cloud-history recording settings, which need the
// user logged in as the account they name.
#include "nodepages/ControllerDefIdent.h"

#include "account/AccountMgr.h"
#include "base/StatusResult.h"
#include "base/TextHelpers.h"
#include "defs/DefStamps.h"
#include "cloud/ControllerRTRemote.h"
#include "forms/CommonDialogs.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/ControllerRT.h"
#include "project/ControllerRTFactory.h"
#include "project/CtrlStatusInfo.h"
#include "project/DeviceDef.h"
#include "project/ProjectMgr.h"
#include "shell/DeviceSync.h"
#include "shell/MainWindow.h"
#include "shell/ProgressDialogs.h"
#include "shell/ProgressPoll.h"
#include "shell/QNMainForm.h"
#include "shell/UploadMultiForm.h"

#include <cstdio>
#include <string>
#include <vector>

namespace netident {
namespace {

/// The font size of the send-history question, in tenths of a point.
constexpr int32_t kQuestionFontSize = 100;
/// The ticks the retrieve notice stays.
constexpr int32_t kSplashTicks = 11;
constexpr size_t kRecInfoTextChars = 64;
constexpr const char kRebootCaption[] = "Reboot Vexo";
constexpr const char kRebootText[] = "You have successfully synced\r\nA Reboot is recommended\r\n";
/// After a sync that skipped the devices that did not answer.
constexpr const char kRebootSkippedText[] =
    "The devices that appear offline were skipped and not synced\r\nA Reboot is recommended\r\n";
constexpr const char kHelpFile[] = "config.chm";

int32_t LowHalf(int64_t stamp) { return static_cast<int32_t>(static_cast<uint64_t>(stamp) & 0xFFFFFFFFu); }
int32_t HighHalf(int64_t stamp) { return static_cast<int32_t>(static_cast<uint64_t>(stamp) >> 32); }

/// The definition the controller holds, as a new definition. A remote
/// controller's run time hands it over whole; any other fills a fresh one.
StatusResult ReadControllerDef(ControllerRT &rt, RefHolder<ControllerDef> &out) {
  if (auto *remote = dynamic_cast<ControllerRTRemote *>(&rt))
    return remote->ReadDef(&out);
  out = CreateControllerDef(kControllerNetwork, false, "");
  return rt.GetDef(out.get());
}

bool AskSave() { return !theMainForm || theMainForm->AskSaveProject(); }

} // namespace

// ---- send history and reboot ----

bool ControllerDefIdent::AskSendHistoryFirst() {
  if (!Bound() || controller_->GetCloudHistOption() == 0)
    return true;
  RecInfo info;
  const StatusResult result = rt_->GetRecInfo(&info);
  if (result.IsError() || !info.recording)
    return true;
  switch (YesNoCancelDialog(kIconSync, "Send history data?",
                            "Syncing may cause history data loss. Send history data now to avoid history data loss. "
                            "\n\nDo you want to send history before syncing?",
                            this, kQuestionFontSize)) {
  case 0:
    if (Bound())
      ForceSendHistData(this, *rt_);
    return true;
  case 1:
    return true;
  default:
    return false;
  }
}

void ControllerDefIdent::Reboot() {
  if (!Bound())
    return;
  const StatusResult result = RebootControllerRT(*controller_, *rt_);
  if (result.IsError()) {
    OkCancelDialog("Error", kIconError, result.text, this, 0, "OK", "Cancel");
    return;
  }
  ShowStatusControls(false);
  settext(kStatusText, "Shutdown successfull\r\nRebooting...");
}

void ControllerDefIdent::SendHistoryNow() {
  if (Bound() && ForceSendHistData(this, *rt_))
    RefreshStatus();
}

// ---- project transfer ----

void ControllerDefIdent::SendProject() {
  if (!CheckCloudLogin() || !AskSave() || !AskSendHistoryFirst() || !Bound())
    return;
  if (!RunSetControllerDef(*rt_, *controller_, 0, this) || !Bound())
    return;
  RegisterHistUsage();
  if (OkRebootDialog(kRebootCaption, kRebootText, this))
    Reboot();
  else
    RefreshStatus();
}

void ControllerDefIdent::RetrieveProject() {
  RefHolder<ControllerDef> retrieved;
  const StatusResult result = ReadControllerDef(*rt_, retrieved);
  if (result.IsError() || !retrieved) {
    OkCancelDialog("Error", kIconError, result.IsError() ? result.text : "No definition was read.", this, 0, "OK",
                   "Cancel");
    return;
  }
  if (!Bound())
    return;
  const ControllerConnection current = controller_->GetConnection();
  ControllerConnection taken = retrieved->GetConnection();
  const std::string currentName = controller_->GetName();
  const std::string retrievedName = retrieved->GetName();
  const bool replaced =
      currentName != retrievedName
          ? OkCancelDialog("Warnning", 0,
                           Printed("Warnning, You are about to replace Vexo(%s) with Vexo(%s), are you sure you want "
                                   "to replace your current Vexo defintion? ",
                                   currentName.c_str(), retrievedName.c_str())
                               .c_str(),
                           this, 0, "Yes", "Cancel")
          : OkCancelDialog("Are you sure?", 0,
                           "Download complete, are you sure you want to replace your current Vexo defintion? ", this,
                           0, "Yes", "Cancel");
  if (!replaced || !Bound())
    return; // the retrieved definition goes with its holder
  // The controller tells how it is reached, but whether it goes through the
  // cloud is this program's choice.
  taken.CloudConnect = current.CloudConnect;
  retrieved->SetConnection(taken);

  // The old controller and its run time go: the page lets go of them first.
  Cord oldCord;
  controller_->GetControllerCord(oldCord);
  controller_ = nullptr;
  rt_ = nullptr;
  internal_ = nullptr;
  theProjectMgr->DeleteController(theProjectMgr->FindController(oldCord.GetControllerName()));
  const std::string name = Cut(theProjectMgr->MakeUniqueName(Cut(retrievedName.c_str(), kControllerNameChars).c_str()),
                               kControllerNameChars);
  retrieved->SetName(name.c_str());
  ControllerDef *added = theProjectMgr->AddController(retrieved);
  controller_ = added;
  internal_ = added ? added->GetInternalDevice() : nullptr;
  nodeName_ = name;
  nodeCord_.SetControllerName(name.c_str());
  if (ControllerDef *found = theProjectMgr->GetControllerByCord(nodeCord_))
    found->GetControllerCord(nodeCord_);
  rt_ = theProjectMgr->GetControllerRT(nodeCord_);
  if (!controller_) {
    noNode_ = true;
    return;
  }
  SplashSuccessDialog("Success", kIconOn, "Successfully Retrieved Project From Server", this, kSplashTicks);
  RestartRunTime();
  if (!Bound())
    return;
  ReadHistSettings();
  RefreshAll();
  RefreshStatus();
  if (theMainForm)
    theMainForm->RebuildTreeAndSelect(nodeCord_);
}

// The send-history question comes before the first step that can lose
// history: the definition sent, a device's upload or the reboot. A controller
// and devices already in step lose nothing, and are not asked about.
void ControllerDefIdent::SyncAllDevices() {
  if (!AskSave() || !Bound())
    return;
  bool asked = false;
  auto askOnce = [&] {
    if (asked)
      return true;
    asked = true;
    return AskSendHistoryFirst() && Bound();
  };
  CtrlStatusInfo status;
  const StatusResult result = rt_->CtrlGetStatus(&status);
  if (result.IsError()) {
    ErrorDialog("Error", result.text, this, 0);
    return;
  }
  if (!ControllerInSync(*controller_, status) && (!askOnce() || !RunSetControllerDef(*rt_, *controller_, 0, this)))
    return;
  if (!Bound())
    return;
  DeviceDefList devices;
  const uint8_t scan = ScanProjectDevices(*rt_, *controller_, devices, this);
  if (scan == kScanCancelled)
    return;
  if (scan == kScanSomeOffline &&
      !OkCancelDialog("Warnning", 0,
                      "Warnning, some devices appear offline, these devices will be skipped and not be sycned.\r\n",
                      this, 0, "Continue", "Cancel"))
    return;
  if (!devices.empty() && Bound()) {
    if (!askOnce())
      return;
    char message[256] = {};
    if (!RunUploadMultiForm(this, this, left(0) + 50, top(0) + 50, *rt_, devices, "", "", message)) {
      ErrorDialog("Upload Errors", message, this, 0);
      return;
    }
  }
  // Success is told only when every device was reached.
  if (OkRebootDialog(kRebootCaption, scan == kScanSomeOffline ? kRebootSkippedText : kRebootText, this) &&
      askOnce())
    Reboot();
}

void ControllerDefIdent::UploadDone(DeviceDef &) {}

// ---- history settings ----

void ControllerDefIdent::ReadHistSettings() {
  if (!Bound())
    return;
  RecInfo info;
  const StatusResult result = rt_->GetRecInfo(&info);
  if (result.IsError()) {
    ErrorDialog("Error", result.text, this, 0);
    return;
  }
  if (static_cast<int64_t>(info.recListTime) != controller_->GetRecordedListStamp()) {
    std::vector<Cord> points;
    int64_t listId = 0;
    if (rt_->GetRecList(&points, &listId).IsOK()) {
      // The list keeps the controller's stamp, so it is not fetched again
      // until the controller's list changes.
      controller_->AssignRecordedPoints(points);
      controller_->SetRecordedListStamp(static_cast<int64_t>(info.recListTime));
    }
  }
  const std::string account = Cut(info.accountName, kRecInfoTextChars);
  const std::string storage = Cut(info.historyName, kRecInfoTextChars);
  if (!IsBlankText(storage.c_str())) {
    int32_t days = 0;
    std::string error;
    if (services_->GetHistCapacity(account.c_str(), storage.c_str(), days, error))
      controller_->SetCloudHistPlan(days);
  }
  controller_->SetCloudHistNames(account.c_str(), storage.c_str());
  controller_->SetCloudHistRate(info.recordRate);
  controller_->SetCloudHistOption(info.recording ? 1 : 0);
  UpdateCost();
  if (!Controller())
    return;
  ShowHistSettings();
  enable(kApplyHistSettings, false);
  EnableHistControls(!IsBlankText(controller_->GetCloudHistName()));
}

int32_t ControllerDefIdent::HistSettingsUnchanged() {
  if (!Bound())
    return 2;
  if (IsBlankText(controller_->GetCloudHistName()))
    return 1;
  RecInfo info;
  const StatusResult result = rt_->GetRecInfo(&info);
  if (result.IsError()) {
    OkCancelDialog("Error", kIconError, result.text, this, 0, "OK", "Cancel");
    return 2;
  }
  return Cut(info.accountName, kRecInfoTextChars) == controller_->GetCloudHistAccount() &&
                 Cut(info.historyName, kRecInfoTextChars) == controller_->GetCloudHistName()
             ? 1
             : 0;
}

bool ControllerDefIdent::LoggedInAsDefinitionAccount() {
  char scratch[256] = {};
  // A login that is cancelled or refused leaves the user as he was: he is
  // told below under which account he must log in.
  services_->Accounts().GetAccountName(this, scratch, sizeof scratch);
  if (!Controller())
    return false;
  const std::string account = controller_->GetCloudHistAccount();
  if (services_->Accounts().IsLoggedInAs(account.c_str()))
    return true;
  ErrorDialog("Error",
              Printed("You are not currently Logged in as (%s), Login to make changes to this account.",
                      account.c_str())
                  .c_str(),
              this, 0);
  return false;
}

bool ControllerDefIdent::CheckCloudLogin() {
  switch (HistSettingsUnchanged()) {
  case 1:
    return true;
  case 2:
    return false;
  default:
    return LoggedInAsDefinitionAccount();
  }
}

void ControllerDefIdent::ApplyHistSettings() {
  if (!CheckCloudLogin() || !Bound())
    return;
  const StatusResult result =
      rt_->SetRecordingSettings(controller_->GetRecordedPoints(), controller_->GetCloudHistRate(),
                                controller_->GetCloudHistAccount(), controller_->GetCloudHistName(),
                                controller_->GetRecordedListStamp());
  if (result.IsError()) {
    OkCancelDialog("Error", 0, result.text, this, 0, "OK", "Cancel");
    return;
  }
  RegisterHistUsage();
  enable(kApplyHistSettings, false);
}

bool ControllerDefIdent::RegisterHistUsage() {
  // Usage is billed to the account: only its own user registers it, and a
  // controller that records nowhere registers nothing.
  if (!Controller() || IsBlankText(controller_->GetCloudHistName()) || !LoggedInAsDefinitionAccount())
    return false;
  const bool free = EstimateCost() == 0.0f;
  if (!Controller())
    return false;
  std::string error;
  if (!services_->SetHistCapacity(controller_->GetCloudHistAccount(), controller_->GetCloudHistName(),
                                  controller_->GetCloudHistPlan(), free, error)) {
    ErrorDialog("Error", error.c_str(), this, 0);
    return false;
  }
  return true;
}

void ControllerDefIdent::ManageHistNames() {
  if (!Controller())
    return;
  char account[256] = {};
  if (services_->Accounts().GetAccountName(this, account, sizeof account)) {
    accountName_ = account;
    char chosen[256] = {};
    if (services_->ManageHistNames(this, account, chosen, sizeof chosen) && Controller())
      controller_->SetCloudHistNames(account, chosen);
  }
  if (Controller()) {
    const std::string storage = controller_->GetCloudHistName();
    SetHistName(storage.c_str());
  }
}

void ControllerDefIdent::HistoryHelp() {
  // A compiled help file opens whole: the desktop's viewer finds the cloud
  // history topic in its contents.
  OpenHelpFile(*this, kHelpFile);
}

void ControllerDefIdent::SetRecording(bool on) {
  if (!Bound())
    return;
  const int64_t before = controller_->GetStamps().First();
  controller_->SetCloudHistOption(on ? 1 : 0);
  // The option alone leaves the stamps as they are (reading the controller's
  // own settings sets it too, and must not put the definition out of step):
  // here the user changed the definition, so it takes a new stamp, which the
  // run time holding the old one takes over.
  controller_->CommDefChanged(kChangeNetService);
  const int64_t after = controller_->GetStamps().First();
  enable(kStopRecording, on);
  enable(kStartRecording, !on);
  const StatusResult result =
      on ? rt_->StartRecord(LowHalf(before), HighHalf(before), LowHalf(after), HighHalf(after))
         : rt_->StopRecord(LowHalf(before), HighHalf(before), LowHalf(after), HighHalf(after));
  if (result.IsError())
    OkCancelDialog("Error", kIconError, result.text, this, 0, "OK", "Cancel");
}

void ControllerDefIdent::StartRecording() { SetRecording(true); }
void ControllerDefIdent::StopRecording() { SetRecording(false); }

} // namespace netident
