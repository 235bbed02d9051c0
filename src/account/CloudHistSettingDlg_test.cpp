// The cloud-history recording settings panel, hosted in a dialog of the
// test's own over an ESP32 controller's definition and a recording run
// time, against the stand-in accounts and cloud-history servers: the
// retention rows, the cost texts and computation, the discount cache, the
// fields of a blank storage name, the in-sync controls, applying with and
// without the account's login, and help.
#include "account/CloudHistSettingDlg.h"

#include "account/CloudHistFixture_test.h"
#include "account/AccountMgr.h"
#include "account/CloudHistDialogs.h"
#include "forms/Form.h"
#include "forms/FrmIconType.h"
#include "forms/PopupMenu.h"
#include "project/ControllerDef.h"
#include "project/ControllerRTDummy.h"
#include "project/CtrlStatusInfo.h"
#include "testkit/ReviewFolder.h"

#include <QListWidget>

#include <filesystem>
#include <fstream>
#include <memory>

namespace {

constexpr const char *kAlice = "alice@example.com";

/// An account manager that answers from its fields.
class ScriptedAccountMgr final : public QNAccountMgr {
public:
  bool ShowLogin(Form *) override { return false; }
  // An empty account plays the cancelled login: the buffer is left alone and false comes back. The
  // ask is counted either way.
  bool GetAccountName(Form *, char *buffer, int32_t size) override {
    ++nameAsks;
    if (account.empty())
      return false;
    std::snprintf(buffer, static_cast<size_t>(size), "%s", account.c_str());
    return true;
  }
  void Logout() override {}
  bool IsLoggedInAs(const char *name) override { return !account.empty() && account == name; }

  std::string account;
  int nameAsks = 0;
};

/// A linked controller that records what it is told.
class RecordingRecRT final : public ControllerRTDummy {
public:
  int32_t GetLinkState() override { return link; }
  StatusResult GetRecInfo(RecInfo *out) override {
    *out = info;
    return infoResult;
  }
  StatusResult SetRecordingSettings(const std::vector<Cord> &devices, int32_t rate, const char *account,
                                    const char *storage, int64_t listId) override {
    settings.push_back(std::to_string(devices.size()) + "|" + std::to_string(rate) + "|" + account + "|" + storage +
                       "|" + std::to_string(listId));
    // An accepted call becomes what GetRecInfo reports from then on, so the panel finds itself in
    // sync after an Apply. A refused one leaves the old record in place.
    if (setResult.code == 101001) {
      info.recListTime = static_cast<FILETIME>(listId);
      info.recordRate = rate;
      std::snprintf(info.accountName, sizeof info.accountName, "%s", account);
      std::snprintf(info.historyName, sizeof info.historyName, "%s", storage);
    }
    return setResult;
  }

  // State 1 is the one in which the panel shows its sync controls; a test sets another value to
  // play a controller without a link.
  int32_t link = 1;
  RecInfo info;
  StatusResult infoResult{101001, ""};
  StatusResult setResult{101001, ""};
  std::vector<std::string> settings;
};

// Starts from a definition and a run time that agree on stamp 777, rate 60, account and storage
// "plant", so a new panel opens in sync. Tests then change one side, drive the panel through the
// harness, and check the definition, the controls and the requests that reached the servers. Open
// must come before F() and the helpers built on it, as they use the current panel.
class CloudHistSettingTest : public CloudHistFixture {
protected:
  void SetUp() override {
    CloudHistFixture::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function. Without this check the
    // code below would use servers that may not exist.
    if (HasFatalFailure())
      return;
    // Three different values show which one the panel uses: the middle one gives 3.0 * 0.5 = 1.5
    // credits, where the others would give 3.0 or 6.0.
    Accounts().SetCloudHistCosts(1.0f, 0.5f, 2.0f);
    Hist().SetCost(3.0f);
    KitHistStorage plant;
    plant.account = kAlice;
    // Differs from the definition's 45 days, so a test can tell a retention read from the server
    // from one that was kept.
    plant.days = 90;
    Hist().AddStorage("plant", plant);
    KitHistStorage archive;
    archive.account = kAlice;
    // More days than the last retention row covers.
    archive.days = 2000;
    Hist().AddStorage("archive", archive);

    controller = CreateControllerDef(kControllerESP, false, "Esp1");
    controller->SetCloudHistNames(kAlice, "plant");
    controller->SetCloudHistRate(60);
    controller->SetCloudHistPlan(45);
    // The same figure the servers' prices lead to; at opening it comes from the definition without
    // a request.
    controller->SetRecordingCost(1.5f);
    CordList points;
    for (int32_t n = 0; n < 10; ++n) {
      Cord c;
      c.Set("Esp1", "bus", n + 1, "Tint");
      points.push_back(c);
    }
    controller->AssignRecordedPoints(points);
    controller->SetRecordedListStamp(777);
    // The run time's record repeats the definition's values, which is what makes the panel start
    // in sync.
    runtime.info.recListTime = 777;
    runtime.info.recordRate = 60;
    std::snprintf(runtime.info.accountName, sizeof runtime.info.accountName, "%s", kAlice);
    std::snprintf(runtime.info.historyName, sizeof runtime.info.historyName, "plant");
    // Serves merely as the parent form for the panel; its own dialog is not under test here.
    host = std::make_unique<Form>(kCloudHistManagerDialog, nullptr, nullptr);
  }
  void TearDown() override {
    // The panel goes first: it is a child of host and holds pointers to the controller, the run
    // time and the account manager. The servers are stopped last, by the base class.
    panel.reset();
    host.reset();
    CloudHistFixture::TearDown();
  }

  CloudHistSettingForm &Open() {
    // The new panel is made before reset deletes an earlier one. Opening again also starts with an
    // empty login and an empty discount cache.
    panel.reset(ShowCloudHistSettings(host.get(), 0, 0, &accounts));
    panel->SetSubject(controller.get(), &runtime);
    return *panel;
  }
  Form &F() { return panel->PanelForm(); }
  /// Types into the rate and leaves it, which reports the new rate.
  void TypeRate(const std::string &keys) {
    harness.focus(F(), kChsRateEdit);
    harness.type(F(), kChsRateEdit, keys);
    harness.focus(F(), kChsStorageEdit);
  }
  int32_t SyncIcon() { return dynamic_cast<FrmIconType *>(F().intl()->item(kChsSyncIcon))->shown; }
  std::vector<std::string> CostTexts() { return {harness.text(F(), kChsCostDay), harness.text(F(), kChsCostMonth)}; }
  // The requests keep the order in which they arrived, so back() is the latest of its kind.
  std::vector<KitHistRequest> HistRequests(int32_t id) {
    std::vector<KitHistRequest> out;
    for (const KitHistRequest &r : Hist().Requests())
      if (r.requestId == id)
        out.push_back(r);
    return out;
  }

  RefHolder<ControllerDef> controller;
  RecordingRecRT runtime;
  ScriptedAccountMgr accounts;
  std::unique_ptr<Form> host;
  std::unique_ptr<CloudHistSettingForm> panel;
};

TEST_F(CloudHistSettingTest, TheFieldsTheCostAndTheSyncStateOfTheDefinition) {
  Open();
  EXPECT_EQ("plant", harness.text(F(), kChsStorageEdit));
  // 45 days lie between the rows for one and two months and show as the longer one.
  EXPECT_EQ("2 months", harness.text(F(), kChsRetention)); // 45 days
  EXPECT_EQ("60", harness.text(F(), kChsRateEdit));
  EXPECT_EQ("10 points", harness.text(F(), kChsPointsText));
  // 1.5 * 30 days / 10 credits to the dollar = 4.50.
  EXPECT_EQ((std::vector<std::string>{"1.50 Credits/Day", "$4.50 / Month"}), CostTexts());
  EXPECT_FALSE(harness.visible(F(), kChsRead));
  // Stamp, rate, storage and account match: in sync.
  EXPECT_TRUE(harness.visible(F(), kChsSyncIcon));
  EXPECT_EQ(kCloudHistInSyncIcon, SyncIcon());
  EXPECT_FALSE(harness.enabled(F(), kChsApply));
  FormHarness::render(F(), testkit::ReviewFolder(QUILLON_REVIEW_DIR) + "/cloudhist_settings.png");

  // The three branches of the cost texts: free, unknown and priced. Unknown must stay empty and
  // not read FREE.
  struct CostCase {
    float cost;
    std::vector<std::string> texts;
  } costs[] = {{0, {"FREE", "$0.00 / Month"}}, {-1, {"", ""}}, {2.25f, {"2.25 Credits/Day", "$6.75 / Month"}}};
  for (const CostCase &c : costs) {
    controller->SetRecordingCost(c.cost);
    panel->Refresh();
    EXPECT_EQ(c.texts, CostTexts()) << c.cost;
  }

  // Each setting that differs from the controller's leaves sync.
  struct SyncCase {
    const char *what;
    std::function<void()> change;
  } changes[] = {{"stamp", [&] { runtime.info.recListTime = 1; }},
                 {"rate", [&] { runtime.info.recordRate = 30; }},
                 {"storage", [&] { std::snprintf(runtime.info.historyName, 64, "other"); }},
                 {"account", [&] { std::snprintf(runtime.info.accountName, 64, "Alice@example.com"); }}};
  const RecInfo kept = runtime.info;
  for (const SyncCase &c : changes) {
    // Starting each case from the matching record leaves exactly one setting different, so a
    // failure points to that setting.
    runtime.info = kept;
    c.change();
    panel->Refresh();
    EXPECT_EQ(kCloudHistOutOfSyncIcon, SyncIcon()) << c.what;
    EXPECT_TRUE(harness.enabled(F(), kChsApply)) << c.what;
  }

  // Not linked: the sync controls and the apply button are hidden.
  runtime.link = 0;
  panel->Refresh();
  for (int32_t id : {kChsSyncIcon, kChsSyncLabel, kChsApply})
    EXPECT_FALSE(harness.visible(F(), id)) << id;
  runtime.link = 1;
  // The link is up again but the record cannot be read, which hides the sync controls just as a
  // missing link does.
  runtime.infoResult = StatusResult(101007, "Not Implemented Yet");
  panel->Refresh();
  EXPECT_FALSE(harness.visible(F(), kChsSyncIcon));

  // A blank storage name disables and empties the fields.
  controller->SetCloudHistNames(kAlice, "");
  panel->Refresh();
  for (int32_t id : {kChsRetention, kChsRateEdit, kChsPickPoints, kChsCostDay})
    EXPECT_FALSE(harness.enabled(F(), id)) << id;
  EXPECT_EQ("", harness.text(F(), kChsRateEdit));
  EXPECT_EQ("", harness.text(F(), kChsPointsText));
  EXPECT_EQ((std::vector<std::string>{"", ""}), CostTexts());
  // The way out of a blank name has to stay open: the pick button works while the settings are
  // disabled.
  EXPECT_TRUE(harness.enabled(F(), kChsPickName));
}

TEST_F(CloudHistSettingTest, TheCostAsksTheServerWithTheDaysAndTheCachedDiscount) {
  Open();
  // Rate 0 counts as 1: k = ((12 x 10 + 50) x 86400 / 1) / 1000.
  TypeRate("\b\b0");
  EXPECT_EQ(0, controller->GetCloudHistRate());
  std::vector<KitHistRequest> costs = HistRequests(kCloudHistGetCost);
  // A single price request: opening and refreshing show the stored cost, and just the changed rate
  // asks for a new one.
  ASSERT_EQ(1u, costs.size());
  EXPECT_EQ((std::vector<std::string>{"i:45", "t:", "l:14688"}), costs[0].fields);
  // 3.0 credits times the discount 0.5.
  EXPECT_EQ((std::vector<std::string>{"1.50 Credits/Day", "$4.50 / Month"}), CostTexts());
  EXPECT_TRUE(harness.enabled(F(), kChsApply));
  EXPECT_EQ(kCloudHistOutOfSyncIcon, SyncIcon());

  // Days 0: the storage's days are asked for (the request still carries 0).
  controller->SetCloudHistPlan(0);
  panel->Refresh();
  EXPECT_EQ("1 day", harness.text(F(), kChsRetention));
  // Replaces the 0 by 5, a change of rate that makes the panel compute the cost and so notice the
  // missing retention.
  TypeRate("\b5");
  EXPECT_EQ(1u, HistRequests(kCloudHistGetInfo).size());
  EXPECT_EQ("i:0", HistRequests(kCloudHistGetCost).back().fields[0]);
  EXPECT_EQ(90, controller->GetCloudHistPlan());
  // The discount factor was asked once for the account.
  EXPECT_EQ(1u, Accounts().CountRequests(kAcctGetCloudHistCosts));

  // A retention row: the days, and the cost again.
  harness.choose(F(), kChsRetention, 5);
  EXPECT_EQ(360, controller->GetCloudHistPlan());
  EXPECT_EQ("i:360", HistRequests(kCloudHistGetCost).back().fields[0]);
}

TEST_F(CloudHistSettingTest, AFailedDiscountWarnsAndLeavesTheCostEmpty) {
  Open();
  // Just the accounts server fails; the cloud-history server still gives its price, so the missing
  // discount alone makes the cost unknown.
  Accounts().Kit().SetErrorReply(600101, "No such account");
  std::vector<std::string> warnings;
  harness.answer(kOkCancelDialogId, [&](Form &q) {
    warnings.push_back(q.intl()->window()->windowTitle().toStdString() + "|" + harness.text(q, kPromptMessage));
    harness.press(q, kPromptAffirm);
  });
  TypeRate("\b\b30");
  EXPECT_EQ(std::vector<std::string>{"Warning|Unable to update cost due to error::No such account"}, warnings);
  EXPECT_EQ((std::vector<std::string>{"", ""}), CostTexts());
  // The unknown cost is kept in the definition as well, not merely left out of the texts.
  EXPECT_EQ(-1.0f, controller->GetRecordingCost());
}

TEST_F(CloudHistSettingTest, DaysBeyondTheLastRowShowFiveYearsOnlyOnceANameIsSet) {
  Open();
  EXPECT_EQ("2 months", harness.text(F(), kChsRetention));
  controller->SetCloudHistPlan(2000);
  panel->Refresh();
  EXPECT_EQ("2 months", harness.text(F(), kChsRetention)); // as it was
  // "...": the account's storages, the current one preselected.
  accounts.account = kAlice;
  // The picker is modal, so its answer has to be queued before the button that opens it is
  // pressed.
  harness.answer(kNameListDialogId, [&](Form &pick) {
    std::vector<std::string> rows;
    if (auto *list = qobject_cast<QListWidget *>(harness.widget(pick, 1212)))
      for (int i = 0; i < list->count(); ++i)
        rows.push_back(list->item(i)->text().toStdString());
    // "plant" was added first, yet the rows come in order of name; row 0, chosen below, is
    // therefore "archive".
    EXPECT_EQ((std::vector<std::string>{"archive", "plant"}), rows);
    harness.choose(pick, 1212, 0);
    harness.press(pick, 1164);
  });
  harness.press(F(), kChsPickName);
  EXPECT_STREQ("archive", controller->GetCloudHistName());
  EXPECT_EQ(2000, controller->GetCloudHistPlan());
  EXPECT_EQ("archive", harness.text(F(), kChsStorageEdit));
  // The same 2000 days that the refresh above left alone now select the last row, because setting
  // a name loads the fields for any number of days.
  EXPECT_EQ("5 years", harness.text(F(), kChsRetention));
  EXPECT_EQ(kCloudHistOutOfSyncIcon, SyncIcon());
  EXPECT_TRUE(harness.enabled(F(), kChsApply));
  // No answer is left over, so the name list really was opened.
  EXPECT_EQ(0u, harness.pending());
}

TEST_F(CloudHistSettingTest, ManageHistoryNamesHandsTheChosenStorageToTheDefinition) {
  Open();
  // Login cancelled: the current name is applied again, the account kept.
  harness.press(F(), kChsManageNames);
  EXPECT_STREQ("plant", controller->GetCloudHistName());
  EXPECT_STREQ(kAlice, controller->GetCloudHistAccount());
  EXPECT_EQ(90, controller->GetCloudHistPlan()); // the storage's days

  accounts.account = kAlice;
  // The first row is "archive"; selecting it there passes the name back to the panel, which sets
  // it with the login's account.
  harness.answer(kCloudHistManagerDialog, [&](Form &m) {
    harness.choose(m, kChmList, 0);
    EXPECT_EQ("archive", harness.text(m, kChmStorageGroup));
    harness.press(m, kChmSelect);
  });
  harness.press(F(), kChsManageNames);
  EXPECT_STREQ("archive", controller->GetCloudHistName());
  EXPECT_EQ("5 years", harness.text(F(), kChsRetention));
  EXPECT_EQ(0u, harness.pending());
}

// Manage History Names... that chooses nothing leaves the definition's
// storage with its account, whoever is logged in, and keeps its retention
// when the server cannot tell it.
TEST_F(CloudHistSettingTest, ManageHistoryNamesWithoutAChoiceKeepsTheDefinitionsStorage) {
  // Gives the other login a storage of its own, so the manager has something to list for an
  // account that is not the definition's.
  KitHistStorage bobs;
  bobs.account = "bob@example.com";
  bobs.days = 360;
  Hist().AddStorage("bobs", bobs);
  const struct {
    const char *what;
    const char *login;
    bool infoFails;
    int32_t days;
    const char *row;
  } cases[] = {
      {"logged in as another account", "bob@example.com", false, 90, "3 months"},
      {"the storage's retention cannot be read", kAlice, true, 45, "2 months"},
  };
  for (const auto &c : cases) {
    // The first case leaves 90 days in the definition, so names and days are put back before the
    // next one opens a new panel.
    controller->SetCloudHistNames(kAlice, "plant");
    controller->SetCloudHistPlan(45);
    Open();
    accounts.account = c.login;
    harness.answer(kCloudHistManagerDialog, [&](Form &m) {
      EXPECT_EQ(c.login, harness.text(m, kChmAccountText)) << c.what;
      // The error is set while the manager is already open, so the dialog itself loads normally
      // and the reading of the retention after it closes is what fails.
      if (c.infoFails)
        Hist().Kit().SetErrorReply(900199, "Server busy");
      // Closes the manager without choosing a storage.
      harness.press(m, 2);
    });
    harness.press(F(), kChsManageNames);
    Hist().Kit().SetErrorReply(0, nullptr);
    EXPECT_EQ(0u, harness.pending()) << c.what;
    EXPECT_STREQ(kAlice, controller->GetCloudHistAccount()) << c.what;
    EXPECT_STREQ("plant", controller->GetCloudHistName()) << c.what;
    // With a working server the definition takes over the storage's 90 days; with the failing one
    // it keeps its own 45.
    EXPECT_EQ(c.days, controller->GetCloudHistPlan()) << c.what;
    EXPECT_EQ(c.row, harness.text(F(), kChsRetention)) << c.what;
    EXPECT_EQ("plant", harness.text(F(), kChsStorageEdit)) << c.what;
  }
  // Looking through the manager must not change what the server holds.
  EXPECT_EQ(90, Hist().Storage("plant").days);
}

TEST_F(CloudHistSettingTest, ApplyNeedsTheAccountsLoginAndSendsTheSettings) {
  Open();
  // The run time still reports 60, so the rate is the one difference.
  controller->SetCloudHistRate(30); // out of sync
  panel->Refresh();
  std::vector<std::string> errors;
  // Not logged in as the definition's account: even though the controller
  // records to it already, nothing is sent.
  ExpectError(&errors);
  panel->Apply();
  EXPECT_EQ(std::vector<std::string>{"Error|You are not currently Logged in as (alice@example.com), Login to make "
                                     "changes to this account."},
            errors);
  EXPECT_TRUE(runtime.settings.empty());
  // The login was asked for once and not repeated after the refusal.
  EXPECT_EQ(1, accounts.nameAsks);

  // A controller that refuses.
  accounts.account = kAlice;
  runtime.setResult = StatusResult(102300, "Controller busy");
  std::vector<std::string> questions;
  harness.answer(kOkCancelDialogId, [&](Form &q) {
    questions.push_back(q.intl()->window()->windowTitle().toStdString() + "|" + harness.text(q, kPromptMessage));
    harness.press(q, kPromptAffirm);
  });
  panel->Apply();
  EXPECT_EQ(std::vector<std::string>{"Error|Controller busy"}, questions);
  // A controller that refuses ends Apply before the retention is sent, so the server keeps what it
  // had.
  EXPECT_TRUE(HistRequests(kCloudHistSetInfo).empty());

  runtime.setResult = StatusResult(101001, "");
  panel->Apply();
  // back() is needed because the refused attempt above was recorded as well. The parts are 10
  // points, rate 30, the account, the storage and stamp 777.
  EXPECT_EQ("10|30|alice@example.com|plant|777", runtime.settings.back());
  const std::vector<KitHistRequest> sets = HistRequests(kCloudHistSetInfo);
  ASSERT_EQ(1u, sets.size());
  // Account, storage, the definition's 45 days and the free flag, which is 0 because the cost
  // comes to 3.0 * 0.5 = 1.5 credits.
  EXPECT_EQ((std::vector<std::string>{"t:alice@example.com", "t:plant", "i:45", "b:0"}), sets[0].fields);
  EXPECT_EQ(kCloudHistInSyncIcon, SyncIcon());
  EXPECT_FALSE(harness.enabled(F(), kChsApply));

  // A free storage sends the free flag (a hint the server need not trust).
  Hist().SetCost(0);
  panel->Apply();
  EXPECT_EQ("b:1", HistRequests(kCloudHistSetInfo).back().fields[3]);
}

TEST_F(CloudHistSettingTest, HelpOpensTheConfigurationHelpFile) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "cloudhist_help";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "config.chm") << "help";
  // Points the help lookup at the temporary folder; it is unset below so that later tests do not
  // see it.
  setenv("QUILLON_RESOURCES", folder.c_str(), 1);
  std::vector<std::string> opened;
  // Records the path instead of opening a viewer. The callback refers to a local vector, so it has
  // to be replaced before the test returns.
  SetDesktopOpener([&](const std::string &path) {
    opened.push_back(path);
    return true;
  });
  Open();
  harness.press(F(), kChsHelp);
  SetDesktopOpener({});
  unsetenv("QUILLON_RESOURCES");
  EXPECT_EQ(std::vector<std::string>{(folder / "config.chm").string()}, opened);
}

} // namespace
