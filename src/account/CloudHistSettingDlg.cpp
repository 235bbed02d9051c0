// The cloud-history recording settings panel.
#include "account/CloudHistSettingDlg.h"

#include "account/AccountMgr.h"
#include "account/CloudHistDialogs.h"
#include "accountcore/AccountsIntf.h"
#include "accountcore/CloudHistClient.h"
#include "base/MsgBase.h"
#include "base/LogRecord.h"
#include "base/NameList.h"
#include "base/TextHelpers.h"
#include "forms/CommonDialogs.h"
#include "forms/Form.h"
#include "forms/FormValue.h"
#include "forms/ItemDef.h"
#include "history/HistUsageEntry.h"
#include "pageeditor/RecListPicker.h"
#include "project/ControllerDef.h"
#include "project/ControllerRT.h"
#include "project/CtrlStatusInfo.h"
#include "shell/MainWindow.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr int32_t kPanelCloseId = 2;
/// The run times' success code.
constexpr int32_t kPanelRTOk = 101001;

// Row n of the list stands for kHistCloudPlans[n]: newselect takes the days from that table by row
// number, so the two must keep the same order. The nullptr ends the list.
const char *const kRetentionTexts[] = {"1 day",  "1 month", "2 months", "3 months", "6 months",
                                       "1 year", "2 years", "5 years",  nullptr};
// The extra one is the closing nullptr: 8 texts and the terminator make 9, so the plan table must
// have 8 entries. Adding a plan without its text stops the build here.
static_assert(sizeof kRetentionTexts / sizeof kRetentionTexts[0] == kHistCloudPlanCount + 1);

const ComboItemDef kRetentionDef(kChsRetention, kRetentionTexts);
const EditItemDef kRateDef(kChsRateEdit, 0);
const ItemDef *const kPanelDefs[] = {&kRetentionDef, &kRateDef, nullptr};

// Enabled or disabled together by whether a storage name is set.
constexpr int32_t kFieldControls[] = {kChsCapacityLabel, kChsRetention, kChsRateLabel, kChsRateEdit,
                                      kChsSecLabel,      kChsPointsLabel, kChsPointsText, kChsPickPoints,
                                      kChsCostLabel,     kChsCostDay,     kChsHelp,       kChsCostMonth,
                                      kChsApply};

// The panel keeps no copy of the settings. A change goes into the ControllerDef first,
// RecomputeCost then prices the definition through the cloud-history and accounts servers, and the
// texts are read back from the definition. Apply sends the result to the run time and then to the
// cloud-history server. The run time is also what CheckSync compares the definition with. Until
// SetSubject has given a controller, the handlers do nothing except close the panel.
class CloudHistSettingDlg final : public CloudHistSettingForm, public Form, public MsgBase {
public:
  CloudHistSettingDlg(Form *parent, QNAccountMgr *manager)
      : Form(kCloudHistSettingsPanel, kPanelDefs, parent, true), MsgBase("CloudHistSettingDlg"),
        manager_(manager ? manager : &TheAccountMgr()), client_(CreateCloudHistDataClient()) {}

  void SetSubject(ControllerDef *controller, ControllerRT *runtime) override {
    controller_ = controller;
    runtime_ = runtime;
    Refresh();
  }

  // The order matters. LoadFields fills the fields, NameRefresh may then empty and disable them
  // for a blank storage name, and CheckSync comes last because NameRefresh shows and enables
  // Apply, which CheckSync hides or disables again. The cost shown is the one stored in the
  // definition; no server is asked for it here.
  void Refresh() override {
    if (!controller_)
      return;
    LoadFields(false);
    enable(kChsRateEdit, true);
    NameRefresh();
    CheckSync();
  }

  void Apply() override {
    if (!controller_)
      return;
    if (!AccountCheck())
      return;
    // The controller comes first: when it refuses, Apply ends here and the cloud-history server is
    // not told of a retention for settings that were not taken.
    const StatusResult set = runtime_->SetRecordingSettings(
        controller_->GetRecordedPoints(), controller_->GetCloudHistRate(), controller_->GetCloudHistAccount(),
        controller_->GetCloudHistName(), controller_->GetRecordedListStamp());
    if (set.code != kPanelRTOk) {
      OkCancelDialog("Error", 0, set.text, this, kChsApply, "OK", "Cancel");
      return;
    }
    // The free flag is a hint: the server prices the storage itself.
    const float cost = ComputeCost();
    // ComputeCost runs before this call because it can put the server's retention into a
    // definition that has none, and the plan is read only now. An unknown cost (-1) sends 0, not
    // the free flag.
    const StatusResult info = client_->SetCloudHistInfo(controller_->GetCloudHistAccount(),
                                                        controller_->GetCloudHistName(),
                                                        controller_->GetCloudHistPlan(), cost == 0 ? 1 : 0);
    if (info.code != 0)
      ErrorDialog("Error", info.text, this, kChsApply);
    SetSync(true);
  }

  void Show() override { showform(); }
  void Hide() override { hideform(); }
  Form &PanelForm() override { return *this; }

  bool Action(int32_t id) override {
    // Without a controller the close button still works; other ids are reported as not handled.
    if (!controller_)
      return id == kPanelCloseId ? (close(), true) : false;
    switch (id) {
    case kChsPickName:
      PickName();
      break;
    case kChsManageNames:
      ManageNames();
      break;
    case kChsPickPoints:
      PickPoints();
      break;
    case kChsHelp:
      OpenHelpFile(*this, "config.chm");
      break;
    case kChsApply:
      Apply();
      break;
    case kPanelCloseId:
      close();
      break;
    default:
      return false;
    }
    return true;
  }

  bool newvalue(int32_t id, FormValue *value, int32_t) override {
    if (!controller_ || !value || id != kChsRateEdit)
      return false;
    // A missing text counts as empty, and atoi turns an empty or non-numeric text into 0. That 0
    // is stored as typed; ComputeCost is where it is priced as 1.
    const int32_t rate = std::atoi(value->text() ? value->text() : "");
    // Leaving the field with the same number must not mark the panel out of sync or ask the
    // servers for a price again.
    if (rate != controller_->GetCloudHistRate()) {
      SetSync(false);
      controller_->SetCloudHistRate(rate);
      RecomputeCost();
      enable(kChsApply, true);
    }
    return true;
  }

  bool newselect(int32_t id, int32_t sx, int32_t select) override {
    // sx indexes kHistCloudPlans below, so the range check has to come first. Calls with select 0
    // are not taken as a choice.
    if (!controller_ || id != kChsRetention || !select || sx < 0 || sx >= kHistCloudPlanCount)
      return false;
    const int32_t days = kHistCloudPlans[sx].days;
    if (days != controller_->GetCloudHistPlan()) {
      // The sync icon stays as it is, since CheckSync does not compare the retention; Apply is
      // enabled so that the new days can be sent to the server.
      controller_->SetCloudHistPlan(days);
      RecomputeCost();
      enable(kChsApply, true);
    }
    return true;
  }

private:
  // Refresh step 1. selectAny: the retention row also for days beyond the
  // last row (after a storage name was set).
  void LoadFields(bool selectAny) {
    show(kChsRead, false);
    settext(kChsStorageEdit, controller_->GetCloudHistName());
    setnum(kChsRateEdit, controller_->GetCloudHistRate());
    char text[64];
    std::snprintf(text, sizeof text, "%d points", controller_->CountRecordedPoints());
    settext(kChsPointsText, text);
    const int32_t days = controller_->GetCloudHistPlan();
    // On a plain refresh, days beyond the last plan leave the row that was selected before. With
    // 2000 days in the definition, a list showing "2 months" goes on showing it until a storage
    // name is set.
    if (selectAny || days <= kHistCloudPlans[kHistCloudPlanCount - 1].days)
      select(kChsRetention, CloudHistRetentionRow(days));
    ShowCost();
  }

  void NameRefresh() {
    settext(kChsStorageEdit, controller_->GetCloudHistName());
    show(kChsApply, true);
    // The name decides for the whole group. The buttons that pick or manage names are not in
    // kFieldControls, so a storage can still be chosen while the rest is disabled.
    const bool named = !IsBlankText(controller_->GetCloudHistName());
    for (int32_t id : kFieldControls)
      enable(id, named);
    if (!named)
      for (int32_t id : {kChsRateEdit, kChsRetention, kChsPointsText, kChsCostDay, kChsCostMonth})
        clear(id);
  }

  void ShowCost() {
    // A positive cost is priced, 0 reads FREE, and a negative one means unknown and leaves both
    // texts empty. The month takes 30 days and 10 credits to the dollar: 2.25 credits a day give
    // 2.25 * 30 / 10 = $6.75.
    const float cost = controller_->GetRecordingCost();
    char day[64] = {};
    char month[64] = {};
    if (cost > 0) {
      std::snprintf(day, sizeof day, "%.2f Credits/Day", static_cast<double>(cost));
      std::snprintf(month, sizeof month, "$%.2f / Month", static_cast<double>(cost) * 30 / 10);
    } else if (cost == 0) {
      std::snprintf(day, sizeof day, "FREE");
      std::snprintf(month, sizeof month, "$0.00 / Month");
    }
    settext(kChsCostDay, day);
    settext(kChsCostMonth, month);
  }

  /// Credits per day of the definition's settings, -1 when unknown.
  float ComputeCost() {
    const int32_t days = controller_->GetCloudHistPlan();
    const int64_t rate = controller_->GetCloudHistRate() > 0 ? controller_->GetCloudHistRate() : 1;
    const int64_t points = controller_->CountRecordedPoints();
    // The count and rate are 64-bit so that the product with the seconds of a day does not
    // overflow an int32_t. With 10 points at rate 60: (120 + 50) * 86400 = 14688000, / 60 =
    // 244800, / 1000 = 244 after truncation.
    const int64_t kilobytes = ((12 * points + 50) * 86400 / rate) / 1000;
    if (days <= 0) {
      Msg(kLogMsg, "GetCloudHistInfo");
      HistUsageEntry entry;
      if (client_->GetCloudHistInfo(controller_->GetCloudHistAccount(), controller_->GetCloudHistName(), &entry)
              .code == 0)
        controller_->SetCloudHistPlan(entry.capacity);
      Msg(kLogMsg, "GetCloudHistInfo -Done");
    }
    Msg(kLogMsg, "GetCloudHistCost");
    float cost = 0;
    // A failed price or discount becomes -1, which ShowCost shows as empty texts, so that a
    // failure is not mistaken for a free storage.
    if (client_->GetCloudHistCost("", days, kilobytes, &cost).code != 0)
      return -1;
    Msg(kLogMsg, "GetCloudHistCost- Done");
    Msg(kLogMsg, "get_discount");
    const float factor = Discount(controller_->GetCloudHistAccount());
    if (factor < 0)
      return -1;
    Msg(kLogMsg, "get_discount -Done");
    return cost * factor;
  }

  void RecomputeCost() {
    // The cost passes through the definition, from which ShowCost reads it; a later Refresh can
    // then show it without asking the servers. An unknown cost is stored too, as -1.
    controller_->SetRecordingCost(ComputeCost());
    ShowCost();
  }

  float Discount(const char *account) {
    // One account's factor is remembered, so editing the rate or points does not ask the accounts
    // server again. The -1 marks an empty cache: without that test a blank account would match the
    // initially empty discountAccount_.
    if (std::strcmp(account, discountAccount_) == 0 && discount_ != -1)
      return discount_;
    std::unique_ptr<AccountsIntf> accounts(AccountsIntfFactory());
    float costs[3] = {};
    const StatusResult result = accounts->GetCloudHistCosts(account, &costs[0], &costs[1], &costs[2]);
    if (result.code != 0) {
      char text[400];
      std::snprintf(text, sizeof text, "Unable to update cost due to error::%s", result.text);
      OkCancelDialog("Warning", kIconError, text, this, kChsCostDay, "OK", "Cancel");
      // The cache is left untouched, so the next computation asks again and warns again if it
      // still fails.
      return -1;
    }
    SafeStrCopy(discountAccount_, account, sizeof discountAccount_);
    // The second of the three values is the factor; 0.5 turns a price of 3.0 credits into 1.5.
    discount_ = costs[1];
    return discount_;
  }

  void SetStorageName(const char *name) {
    // Without a login (cancelled) the definition keeps its account rather
    // than losing it to an empty one.
    const std::string account =
        IsBlankText(loginAccount_) ? controller_->GetCloudHistAccount() : std::string(loginAccount_);
    // The names are set first because ReadRetention and ComputeCost ask the servers by the
    // definition's account and name. NameRefresh follows the cost so that a blank name ends with
    // empty fields.
    controller_->SetCloudHistNames(account.c_str(), name);
    ReadRetention();
    LoadFields(true);
    RecomputeCost();
    NameRefresh();
    enable(kChsApply, true);
    SetSync(false);
  }

  // The storage's retention as the server keeps it; when it cannot be read
  // the definition keeps its own rather than taking a guess.
  bool ReadRetention() {
    if (IsBlankText(controller_->GetCloudHistName()))
      return false;
    HistUsageEntry entry;
    if (client_->GetCloudHistInfo(controller_->GetCloudHistAccount(), controller_->GetCloudHistName(), &entry)
            .code != 0)
      return false;
    // The definition is changed directly, so a caller that needs to know whether the days differ
    // must save them beforehand, as ManageNames does.
    controller_->SetCloudHistPlan(entry.capacity);
    return true;
  }

  void SetSync(bool inSync) {
    // Apply and the icon change together: the button is enabled just when the icon says out of
    // sync.
    enable(kChsApply, !inSync);
    setnum(kChsSyncIcon, inSync ? kCloudHistInSyncIcon : kCloudHistOutOfSyncIcon);
  }

  void CheckSync() {
    // No run time, or a link state other than 1, leaves nothing to compare with, so the sync
    // controls and Apply are hidden rather than shown as out of sync.
    if (!runtime_ || runtime_->GetLinkState() != 1) {
      for (int32_t id : {kChsSyncIcon, kChsSyncLabel, kChsApply})
        show(id, false);
      return;
    }
    for (int32_t id : {kChsSyncIcon, kChsSyncLabel, kChsApply})
      show(id, true);
    RecInfo info;
    const StatusResult result = runtime_->GetRecInfo(&info);
    if (result.code != kPanelRTOk) {
      for (int32_t id : {kChsSyncIcon, kChsSyncLabel, kChsApply})
        show(id, false);
      SetSync(false);
      return;
    }
    SetSync(static_cast<int64_t>(info.recListTime) == controller_->GetRecordedListStamp() &&
            info.recordRate == controller_->GetCloudHistRate() &&
            std::strcmp(info.historyName, controller_->GetCloudHistName()) == 0 &&
            std::strcmp(info.accountName, controller_->GetCloudHistAccount()) == 0);
  }

  // A storage name set needs its account's login: whoever changes the
  // storage's settings must own it, whatever the controller records now.
  bool AccountCheck() {
    // Without a storage name there is no account to check, so no login is asked for.
    if (IsBlankText(controller_->GetCloudHistName()))
      return true;
    RecInfo info;
    const StatusResult result = runtime_->GetRecInfo(&info);
    if (result.code != kPanelRTOk) {
      OkCancelDialog("Error", kIconError, result.text, this, kChsApply, "OK", "Cancel");
      return false;
    }
    // The result is not tested because the next line decides: a cancelled login and a login to
    // another account both end in the error box.
    manager_->GetAccountName(this, loginAccount_, sizeof loginAccount_);
    if (manager_->IsLoggedInAs(controller_->GetCloudHistAccount()))
      return true;
    char text[400];
    std::snprintf(text, sizeof text,
                  "You are not currently Logged in as (%s), Login to make changes to this account.",
                  controller_->GetCloudHistAccount());
    ErrorDialog("Error", text, this, kChsApply);
    return false;
  }

  void PickName() {
    if (!manager_->GetAccountName(this, loginAccount_, sizeof loginAccount_))
      return;
    NameList *names = nullptr;
    const StatusResult result = client_->GetHistNames(loginAccount_, &names);
    if (result.code != 0) {
      ErrorDialog("Error", result.text, this, kChsPickName);
      return;
    }
    // The client hands over the list, which is freed on each way out from here, also when the
    // picker is cancelled.
    std::unique_ptr<NameList> held(names);
    int32_t index = held->Find(controller_->GetCloudHistName());
    if (!PickFromNameList(this, "Select Histroy Recording Name", left(0) + left(kChsStorageEdit),
                          top(0) + top(kChsStorageEdit), *held, &index))
      return;
    const char *chosen = index >= 0 ? held->Name(index) : nullptr;
    // Accepting the picker without a row gives a blank name, which SetStorageName turns into
    // disabled, empty fields.
    SetStorageName(chosen ? chosen : "");
    settext(kChsStorageEdit, controller_->GetCloudHistName());
  }

  void ManageNames() {
    if (manager_->GetAccountName(this, loginAccount_, sizeof loginAccount_)) {
      std::unique_ptr<AccountsIntf> accounts(AccountsIntfFactory());
      char name[256] = {};
      if (ShowCloudHistStorageManager(this, loginAccount_, name, sizeof name, accounts.get(), client_.get())) {
        // A storage of the login's account was chosen.
        SetStorageName(name);
        return;
      }
    }
    // Nothing chosen: the definition keeps its storage and account, whoever
    // is logged in; its retention may have been changed in the manager.
    const int32_t days = controller_->GetCloudHistPlan();
    if (!ReadRetention() || controller_->GetCloudHistPlan() == days)
      return;
    LoadFields(true);
    RecomputeCost();
  }

  void PickPoints() {
    // The picker edits a copy, so cancelling leaves the definition's points as they were.
    CordList points = controller_->GetRecordedPoints();
    if (!ShowRecListPicker(this, *controller_, points, false, ""))
      return;
    SetSync(false);
    controller_->SetRecordedPoints(points);
    char text[64];
    std::snprintf(text, sizeof text, "%d points", controller_->CountRecordedPoints());
    settext(kChsPointsText, text);
    // The price depends on the number of points, so it follows the definition's new list.
    RecomputeCost();
    enable(kChsApply, true);
  }

  QNAccountMgr *manager_;
  std::unique_ptr<CloudHistDataClientIntf> client_;
  ControllerDef *controller_ = nullptr;
  ControllerRT *runtime_ = nullptr;
  // Filled by the account manager in AccountCheck, PickName and ManageNames, and read by
  // SetStorageName as the new storage's account. It is empty until a login has answered.
  char loginAccount_[256] = {};
  char discountAccount_[256] = {};
  float discount_ = -1;
};

} // namespace

CloudHistSettingForm *ShowCloudHistSettings(Form *parent, int32_t x, int32_t y, QNAccountMgr *manager) {
  // The panel comes back without a controller; call SetSubject before expecting it to show or
  // change settings.
  auto *panel = new CloudHistSettingDlg(parent, manager);
  panel->moveform(x, y);
  panel->showform();
  return panel;
}
