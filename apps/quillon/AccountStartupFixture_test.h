// The fixture of the tests that drive the running program's account
// commands: the start-up fixture, plus a stand-in accounts server the
// program's cloud base port and accounts host are moved to. A test adds its
// account, makes any change of its own that start-up must see, then starts
// the program; the main window is left through File > Exit after the test.
#pragma once

#include "StartupFixture_test.h"

#include "cloud/ServerHosts.h"
#include "cloud/testkit/AccountsServerKit.h"
#include "forms/Form.h"
#include "project/ProjectMgr.h"
#include "shell/MainWindow.h"
#include "shell/QNMainForm.h"
#include "shellcore/OemConfig.h"

#include <gtest/gtest.h>

#include <string>

namespace quillontest {

class AccountStartupTest : public StartupTest {
protected:
  static constexpr const char *kAccount = "alice@example.com";

  void SetUp() override {
    ASSERT_TRUE(accounts_.Kit().IdentityServerUp());
    StartupTest::SetUp();
    MoveFixedServerPort(FixedServerPort::kCloudBase, accounts_.Port() - 3);
    SetAccountsServerHost("127.0.0.1");
  }
  void TearDown() override {
    if (window_) {
      window_->Action(kCmdExit);
      harness_.settle();
    }
    StartupTest::TearDown();
    RestoreOemDefaults();
  }

  /// kAccount at the accounts server, with the password and credits.
  void AddAccount(const std::string &password, float credits = 0) {
    KitAccount account;
    account.account = kAccount;
    account.password = password;
    account.credits = credits;
    accounts_.AddAccount(account);
  }
  /// Starts the program; false when it did not start or shows no main window.
  bool Start() {
    if (!AppInit(""))
      return false;
    window_ = dynamic_cast<Form *>(theMainForm);
    return window_ != nullptr;
  }
  /// The OEM flag that offers "Create Web Site ..." on, and an open project
  /// with a page: the entry is enabled.
  void OpenProjectOfferingWebSites() {
    CreateViewerMenuItem = true;
    RefHolder<ProjectMgr> project(CreateProjectMgr());
    project->NewPage("Home");
    ReplaceOpenProject(project);
    window_->enable(-1, true, kCmdCreateWebSite);
  }

  AccountsServerKit accounts_;
  Form *window_ = nullptr;
};

} // namespace quillontest
