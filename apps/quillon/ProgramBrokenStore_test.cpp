// The Account menu and "Create Web Site ..." of the running program with a
// settings store that cannot be read or cannot be written: the login goes
// on as if nothing was saved, and nothing ends the program. It runs in a
// process of its own (its ctest entry): the program's account manager keeps
// its accounts connection for the whole run.
#include "account/AccountMgr.h"
#include "base/BrokenSettingsStore_test.h"
#include "base/RegKey.h"
#include "cloud/ServerHosts.h"
#include "cloud/testkit/AccountsServerKit.h"
#include "forms/Form.h"
#include "forms/Formintl.h"
#include "forms/testkit/FormHarness.h"
#include "net/MonitorStandIn_test.h"
#include "project/ProjectMgr.h"
#include "quillon/AppStartup.h"
#include "quillon/QuillonTestKit_test.h"
#include "shell/MainWindow.h"
#include "shell/QNMainForm.h"
#include "shellcore/OemConfig.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(BrokenStoreMenuTest, LoginLogoutAndCreateWebSiteGoOnWithoutTheStore) {
  AccountsServerKit server;
  ASSERT_TRUE(server.Kit().IdentityServerUp());
  KitAccount alice;
  alice.account = "alice@example.com";
  alice.password = "Store-Secret-3";
  server.AddAccount(alice);
  FakeMonitor monitor;
  FormHarness harness;
  const int http = quillontest::FreePortBlock(1);
  ASSERT_NE(http, 0);
  MoveFixedServerPort(FixedServerPort::kLocalHttpFirst, http);
  MoveFixedServerPort(FixedServerPort::kMonitor, monitor.Port());
  MoveFixedServerPort(FixedServerPort::kCloudBase, server.Port() - 3);
  SetAccountsServerHost("127.0.0.1");

  ASSERT_TRUE(AppInit(""));
  auto *window = dynamic_cast<Form *>(theMainForm);
  ASSERT_NE(window, nullptr);
  CreateViewerMenuItem = true;
  RefHolder<ProjectMgr> project(CreateProjectMgr());
  project->NewPage("Home");
  ReplaceOpenProject(project);
  window->enable(-1, true, kCmdCreateWebSite);

  for (BrokenSettingsStore::Kind kind : {BrokenSettingsStore::kUnreadable, BrokenSettingsStore::kReadOnly}) {
    SCOPED_TRACE(kind == BrokenSettingsStore::kUnreadable ? "unreadable" : "read-only");
    BrokenSettingsStore broken(kind);
    // Logged out, "Create Web Site ..." loads the saved login first; it
    // fails (unreadable) or finds none, and the login form is shown.
    int shown = 0;
    harness.answer(kLoginFormDialog, [&](Form &login) {
      ++shown;
      harness.press(login, 2);
    });
    EXPECT_TRUE(harness.menu(*window, kCmdCreateWebSite));
    EXPECT_EQ(1, shown);
    EXPECT_FALSE(TheAccountMgr().IsLoggedInAs("alice@example.com"));

    // A login whose save fails is still a login.
    harness.answer(kLoginFormDialog, [&](Form &login) {
      Form *panel = AccountPanelForm(login, AccountPanel::kLogin);
      ASSERT_NE(panel, nullptr);
      harness.type(*panel, kAcctEmailEdit,
                   std::string(harness.text(*panel, kAcctEmailEdit).size(), '\b') + "alice@example.com");
      harness.type(*panel, kAcctPasswordEdit,
                   std::string(harness.text(*panel, kAcctPasswordEdit).size(), '\b') + "Store-Secret-3");
      if (!harness.checked(*panel, kAcctRememberCheck))
        harness.press(*panel, kAcctRememberCheck);
      harness.press(*panel, kAcctLoginButton);
    });
    EXPECT_TRUE(harness.menu(*window, kCmdLogin));
    EXPECT_TRUE(TheAccountMgr().IsLoggedInAs("alice@example.com"));

    // So is a logout whose save fails.
    EXPECT_TRUE(harness.menu(*window, kCmdLogout));
    EXPECT_FALSE(TheAccountMgr().IsLoggedInAs("alice@example.com"));
    EXPECT_EQ(0u, harness.pending());
  }
  EXPECT_TRUE(harness.failures().empty()) << harness.failures().front();
  // Nothing of the login reached the store.
  RegKey key(RegKey::kCurrentUser, "SOFTWARE\\Talvora");
  EXPECT_FALSE(key.HasSubKey("UserAccountInfo"));

  window->Action(kCmdExit);
  harness.settle();
  AppExit();
  RestoreOemDefaults();
  RestoreFixedServerPorts();
  ResetServerLookups();
}

} // namespace
