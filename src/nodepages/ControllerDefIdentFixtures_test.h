// Test helpers of the network controller's page: the scripted servers
// (account manager, finder, cloud, cloud-history and accounts answers), a
// run time scripted per operation, and a project of one network controller
// with the page over it.
#pragma once

#include "nodepages/ControllerDefIdent.h"
#include "account/AccountMgr.h"
#include "base/FileTime.h"
#include "cloud/ServerHosts.h"
#include "cloud/testkit/AccountsServerKit.h"
#include "cloud/testkit/CloudHistServerKit.h"
#include "cloud/testkit/CloudServerStandIn.h"
#include "forms/CommonDialogs.h"
#include "forms/Formintl.h"
#include "forms/FrmIconType.h"
#include "nodepages/ControllerCloudServices.h"
#include "nodepages/NodePageFixtures_test.h"
#include "nodepages/NodePages.h"
#include "project/ControllerRTFactory.h"
#include "project/RTResultCodes.h"
#include "shell/DeviceSync.h"
#include "shell/ProjectTree_test.h"
#include "shell/UploadFixtures_test.h"
#include <gtest/gtest.h>
#include <QWidget>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace netidenttest {

using namespace netident;
using projecttree::CordOf;

/// What the scripted servers answer, and the requests they were sent.
struct ServerScript {
  std::string account = "acme";   ///< empty: the login is refused
  // Compared by IsLoggedInAs independently of account: a successful GetAccountName does not change
  // it, so a test can log in as one account while the session belongs to another.
  std::string loggedIn = "acme";
  std::string found = "192.168.1.40"; ///< empty: the finder fails
  // When an Ok flag is false, its request returns false with an error text and leaves the caller's
  // result untouched.
  bool cloudNamesOk = true;
  std::vector<std::string> cloudNames = {"north", "south"};
  bool histNamesOk = true;
  std::vector<std::string> histNames = {"Plant", "Spare"};
  bool capacityOk = true;
  int32_t capacity = 90;
  bool unitsOk = true;
  float units = 2.0f;
  bool priceOk = true;
  float price = 0.5f;
  bool setUsageOk = true;
  std::string manageChoice; ///< empty: the names dialog is cancelled
  // Requests in the order they arrive. Each is written before its answer is chosen, so refused and
  // cancelled ones appear too.
  std::vector<std::string> log;
};

// Answers from the shared script by reference, so a test may change account or loggedIn after the
// page exists and the next call sees it. The script must outlive this object.
class ScriptedAccounts : public QNAccountMgr {
public:
  explicit ScriptedAccounts(ServerScript &s) : s_(s) {}
  bool ShowLogin(Form *) override { return false; }
  // On refusal the buffer is left as it was. Otherwise the name is cut to size - 1 characters and
  // terminated.
  bool GetAccountName(Form *, char *buffer, int32_t size) override {
    s_.log.push_back("GetAccountName");
    if (s_.account.empty())
      return false;
    std::snprintf(buffer, static_cast<size_t>(size), "%s", s_.account.c_str());
    return true;
  }
  void Logout() override {}
  // Leaves no trace in the log, so tests that compare the log need not count these checks. The
  // name must not be null, since it is compared as a C string.
  bool IsLoggedInAs(const char *name) override { return s_.loggedIn == name; }

private:
  ServerScript &s_;
};

// Plays all the servers from one ServerScript. The account manager inside shares that script, so
// login requests and server requests land in one log in their true order.
class ScriptedServices : public ControllerCloudServices {
public:
  explicit ScriptedServices(ServerScript &s) : s_(s), accounts_(s) {}
  QNAccountMgr &Accounts() override { return accounts_; }
  // The returned text points into the script's found string, so it holds until the test changes
  // that string. The error pointer is written on failure alone and must not be null.
  const char *FindController(const char **error) override {
    s_.log.push_back("Find");
    if (s_.found.empty()) {
      *error = "No Vexo Found on LocalNetwork";
      return nullptr;
    }
    return s_.found.c_str();
  }
  bool CloudNames(const char *account, std::vector<std::string> &names, std::string &error) override {
    s_.log.push_back(std::string("CloudNames ") + account);
    if (!s_.cloudNamesOk)
      return Fail(error, "cloud down");
    // Replaces what the caller's list held instead of adding to it.
    names = s_.cloudNames;
    return true;
  }
  bool HistNames(const char *account, std::vector<std::string> &names, std::string &error) override {
    s_.log.push_back(std::string("HistNames ") + account);
    if (!s_.histNamesOk)
      return Fail(error, "history down");
    names = s_.histNames;
    return true;
  }
  bool GetHistCapacity(const char *account, const char *storage, int32_t &days, std::string &error) override {
    s_.log.push_back(std::string("GetHistCapacity ") + account + " " + storage);
    if (!s_.capacityOk)
      return Fail(error, "no usage");
    days = s_.capacity;
    return true;
  }
  bool SetHistCapacity(const char *account, const char *storage, int32_t days, bool free,
                       std::string &error) override {
    // Ends in the word for the free flag: account acme, storage Plant, 90 days and free set logs
    // "SetHistCapacity acme Plant 90 free".
    s_.log.push_back(std::string("SetHistCapacity ") + account + " " + storage + " " + std::to_string(days) +
                     (free ? " free" : " paid"));
    // Fail runs only when setUsageOk is false; it fills the error and yields false, so the whole
    // expression is then false.
    return s_.setUsageOk || Fail(error, "usage refused");
  }
  bool StorageUnits(const char *text, int32_t days, int64_t kilobytesPerDay, float &units,
                    std::string &error) override {
    // The quotes keep an empty text visible: with 90 days and 1200 kilobytes per day it logs
    // "StorageUnits '' 90 1200".
    s_.log.push_back("StorageUnits '" + std::string(text) + "' " + std::to_string(days) + " " +
                     std::to_string(kilobytesPerDay));
    if (!s_.unitsOk)
      return Fail(error, "no units");
    units = s_.units;
    return true;
  }
  bool PricePerUnit(const char *account, float &price, std::string &error) override {
    s_.log.push_back(std::string("PricePerUnit ") + account);
    if (!s_.priceOk)
      return Fail(error, "accounts down");
    price = s_.price;
    return true;
  }
  // A cancelled dialog returns false without an error text and without touching name, unlike the
  // failing server requests.
  bool ManageHistNames(Form *, const char *account, char *name, int32_t size) override {
    s_.log.push_back(std::string("ManageHistNames ") + account);
    if (s_.manageChoice.empty())
      return false;
    std::snprintf(name, static_cast<size_t>(size), "%s", s_.manageChoice.c_str());
    return true;
  }

private:
  // Returns false every time, so a caller can set the error and report failure in one return
  // statement.
  static bool Fail(std::string &error, const char *text) {
    error = text;
    return false;
  }
  ServerScript &s_;
  ScriptedAccounts accounts_;
};

/// The program's services with the scripted account manager in place of
/// the login form.
class WithScriptedLogin : public ControllerCloudServices {
public:
  /// priceFromScript: the accounts server's price is the script's (for
  /// tests whose cloud base port leads to another stand-in).
  WithScriptedLogin(std::unique_ptr<ControllerCloudServices> real, ServerScript &s, bool priceFromScript = false)
      : real_(std::move(real)), s_(s), accounts_(s), priceFromScript_(priceFromScript) {}
  // The account manager is replaced in every case; the other calls go on to the wrapped services
  // and leave the script's log alone.
  QNAccountMgr &Accounts() override { return accounts_; }
  const char *FindController(const char **error) override { return real_->FindController(error); }
  bool CloudNames(const char *a, std::vector<std::string> &n, std::string &e) override {
    return real_->CloudNames(a, n, e);
  }
  bool HistNames(const char *a, std::vector<std::string> &n, std::string &e) override {
    return real_->HistNames(a, n, e);
  }
  bool GetHistCapacity(const char *a, const char *s, int32_t &d, std::string &e) override {
    return real_->GetHistCapacity(a, s, d, e);
  }
  bool SetHistCapacity(const char *a, const char *s, int32_t d, bool f, std::string &e) override {
    return real_->SetHistCapacity(a, s, d, f, e);
  }
  bool StorageUnits(const char *t, int32_t d, int64_t k, float &u, std::string &e) override {
    return real_->StorageUnits(t, d, k, u, e);
  }
  bool PricePerUnit(const char *a, float &p, std::string &e) override {
    // With the script's price the account and priceOk are ignored and nothing is logged, so this
    // path cannot fail.
    if (!priceFromScript_)
      return real_->PricePerUnit(a, p, e);
    p = s_.price;
    return true;
  }
  bool ManageHistNames(Form *f, const char *a, char *n, int32_t s) override {
    return real_->ManageHistNames(f, a, n, s);
  }

private:
  // Owned here and called without a null check, so the constructor must be given a real object.
  std::unique_ptr<ControllerCloudServices> real_;
  ServerScript &s_;
  ScriptedAccounts accounts_;
  bool priceFromScript_;
};

/// The scripted run time with what the page asks beyond the uploads: the
/// link state, the recording information and list, the recording settings
/// and stamps it is sent, and the definition it hands back.
class PageRT : public uploads::ScriptedUploadRT {
public:
  // Returned directly by GetLinkState, without passing through Answer as the other operations do.
  int32_t linkState = 0;
  RecInfo rec;
  std::vector<Cord> recList;
  int64_t recListId = 0;
  /// What SetRecordingSettings was sent: "<points> <rate> <account> <name> <list id>".
  std::string settingsSent;
  // The four arguments of the latest StartRecord or StopRecord, in the order a, b, newA, newB.
  // Both write here, so a second call replaces the first; it is empty until one is made.
  std::vector<int32_t> recordHalves;
  /// The definition GetDef hands back: its name, connection and one comm.
  std::string heldName = "Vexo1";
  ControllerConnection heldConnection;

  StatusResult DevSaveNV(const Cord &device) override { return Answer("DevSaveNV", device); }
  int32_t GetLinkState() override { return linkState; }
  StatusResult GetRecInfo(RecInfo *info) override {
    StatusResult r = Answer("GetRecInfo", Cord());
    // The result of Answer decides: on a failure the caller's info keeps its earlier contents.
    if (r.IsOK())
      *info = rec;
    return r;
  }
  StatusResult GetRecList(std::vector<Cord> *points, int64_t *listId) override {
    StatusResult r = Answer("GetRecList", Cord());
    if (r.IsOK()) {
      *points = recList;
      *listId = recListId;
    }
    return r;
  }
  StatusResult SetRecordingSettings(const std::vector<Cord> &devices, int32_t rate, const char *name1,
                                    const char *name2, int64_t listId) override {
    // Written before the answer is chosen, so a refused call still shows what was sent. Points are
    // counted, not listed: two points, rate 60, acme, Plant and list 7 give "2 60 acme Plant 7".
    settingsSent = std::to_string(devices.size()) + " " + std::to_string(rate) + " " + name1 + " " + name2 + " " +
                   std::to_string(listId);
    return Answer("SetRecordingSettings", Cord());
  }
  StatusResult StartRecord(int32_t a, int32_t b, int32_t newA, int32_t newB) override {
    recordHalves = {a, b, newA, newB};
    return Answer("StartRecord", Cord());
  }
  StatusResult StopRecord(int32_t a, int32_t b, int32_t newA, int32_t newB) override {
    recordHalves = {a, b, newA, newB};
    return Answer("StopRecord", Cord());
  }
  StatusResult Reset() override { return Answer("Reset", Cord()); }
  // Fills the controller it is given in place, and only on success. The comm "held" is inserted
  // beside whatever comms the controller already has, so a test can recognize a retrieved
  // definition by it.
  StatusResult GetDef(ControllerDef *controller) override {
    StatusResult r = Answer("GetDef", Cord());
    if (r.IsOK()) {
      controller->SetName(heldName.c_str());
      controller->SetConnection(heldConnection);
      controller->InsertComm(CreateCommDef(0, false, "held"), -1);
    }
    return r;
  }
};

/// The main window as the commands see it: writes down the save question
/// and the tree rebuilt.
class CommandsMainService : public uploads::RecordingMainService {
public:
  // Set to false before the command runs to play a user who declines to save.
  bool saveAnswer = true;
  bool AskSaveProject() override {
    calls.push_back("AskSaveProject");
    return saveAnswer;
  }
  void RebuildTreeAndSelect(Cord cord) override { calls.push_back(std::string("Rebuild ") + cord.ToText()); }
};

// Builds one project with the controller "Vexo1" and opens the page over it, with run times and
// cloud services scripted. Tests set server and status, call Show, act through the harness, then
// check the log, the run time or the controls.
class ControllerDefIdentTest : public nodepages::NodePageTest {
protected:
  ControllerDefIdentTest() {
    ControllerRTFactories factories;
    // All four kinds of connection lead to Made, so whichever one the definition selects, the run
    // time is a PageRT. The factories are installed before the project is created so that no other
    // run time can slip in.
    factories.ControllerRTRemoteDirectFactory = [this](const char *, int32_t, const char *) { return Made(); };
    factories.ControllerRTRemoteViaCloudFactory = [this](const char *, const char *) { return Made(); };
    factories.CreateControllerRTLocal = [this](ControllerDef &, int32_t) { return Made(); };
    factories.ControllerRTESPFactory = [this](const char *, int32_t, const char *, bool) { return Made(); };
    SetControllerRTFactories(factories);
    // Every services object made here refers to the same server script, so tests can alter answers
    // after the page is built.
    SetControllerCloudServicesMaker([this] { return std::make_unique<ScriptedServices>(server); });
    project = std::make_unique<projecttree::ScopedProject>();
    RefHolder<ControllerDef> vexo = CreateControllerDef(kControllerNetwork, false, "Vexo1");
    RefHolder<CommDef> bus = CreateCommDef(0, false, "bus");
    vexo->InsertComm(bus, -1);
    projecttree::AddDevice(*bus, kModelRerov5A, "Room", 10);
    // A second device on the controller's own comm, which the address
    // check leaves alone.
    projecttree::AddDevice(*vexo->GetComm(0), kModelRerov5A, "Fan", 3);
    controller = (*project)->AddController(vexo);
    page.reset(CreateControllerDefIdent(*host));
    // QNDevPagePlus and Form are separate bases of the page, so the Form side needs a cross cast.
    // This pointer borrows from page and dies with it.
    form = dynamic_cast<Form *>(page.get());
  }
  void TearDown() override {
    // The page goes first because it keeps plain pointers to the controller and its run time,
    // which the project's end may invalidate. The factories and the services maker are cleared
    // afterwards because their lambdas capture this fixture.
    page.reset();
    harness.settle();
    project.reset();
    SetControllerRTFactories(ControllerRTFactories());
    SetControllerCloudServicesMaker(nullptr);
    NodePageTest::TearDown();
  }

  // Hands the status over at creation, so a test sets status before the run time is made; later
  // changes go through RT(). The fixture does not delete the object, and runTimes just remembers
  // the order in which they were made.
  ControllerRT *Made() {
    auto *made = new PageRT;
    made->status = status;
    runTimes.push_back(made);
    return made;
  }
  // Looked up anew on each call under the controller's current name, so it follows a restart or a
  // rename. A run time must exist for the controller at that moment.
  PageRT &RT() { return *dynamic_cast<PageRT *>(theProjectMgr->GetControllerRT(CordOf(controller->GetName()))); }
  ControllerDefIdent &Page() { return *dynamic_cast<ControllerDefIdent *>(page.get()); }
  // Binds the page by its starting name, so call it before the controller is renamed.
  void Show() {
    page->setdefcord(CordOf("Vexo1"));
    page->place(0, 0, 940, 720);
  }
  // Gives -2 when the item is missing or is not an icon, which keeps that case apart from the
  // page's icon numbers.
  int32_t Icon(int32_t id) {
    auto *icon = dynamic_cast<FrmIconType *>(form->intl()->item(id));
    return icon ? icon->shown : -2;
  }
  // The 80 backspaces clear the old text, enough for a 47-character name. Focus then moves to
  // another field, to kAddress after kName and to kName after any other, so the edited field
  // really loses it.
  void Enter(int32_t id, const std::string &text) {
    harness.type(*form, id, std::string(80, '\b') + text);
    harness.focus(*form, id == kName ? kAddress : kName);
  }
  /// Answers the next prompt of that dialog with the button, keeping its
  /// caption and text.
  void Expect(int32_t dialog, int32_t button, std::string &shown) {
    // Call this before the action that raises the prompt. The text arrives in shown when the
    // prompt opens, so that string must live until then.
    harness.answer(dialog, [this, button, &shown](Form &f) {
      // Read before the button is pressed, since the press may close the dialog. The result has
      // the form "caption / text".
      shown = f.intl()->window()->windowTitle().toStdString() + " / " + harness.text(f, kPromptMessage);
      harness.press(f, button);
    });
  }
  /// Answers the next name picker: the preselected row (none pressed) or
  /// the row chosen, or "None (clear)" for row -1; keeps its title and rows.
  void Pick(int row, bool choose, std::string &shown) {
    // A negative row is tested first, so choose has no effect then. With choose false the row's
    // value does not matter either, and accepting the list shows which row the page had
    // preselected.
    harness.answer(kNameListDialogId, [this, row, choose, &shown](Form &f) {
      shown = f.intl()->window()->windowTitle().toStdString();
      if (row < 0)
        harness.press(f, 6);
      else {
        if (choose)
          harness.choose(f, 1212, row);
        harness.press(f, 1164);
      }
    });
  }

  CommandsMainService main;
  // Declared ahead of project and page, so it is destroyed after them; the services hold
  // references to it.
  ServerScript server;
  CtrlStatusInfo status;
  std::vector<PageRT *> runTimes;
  std::unique_ptr<projecttree::ScopedProject> project;
  // Borrowed from the project and valid until TearDown resets it.
  ControllerDef *controller = nullptr;
  std::unique_ptr<QNDevPagePlus> page;
  Form *form = nullptr;
};

} // namespace netidenttest
