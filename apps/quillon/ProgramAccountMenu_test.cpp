// The Account menu of the running program: start-up fills Login and Logout
// with the program's account manager, which logs in at the stand-in
// accounts server and keeps the saved login. (The file name keeps it after
// the start-up tests, whose first test must be the first start-up of the
// process.)
#include "account/AccountMgr.h"
#include "base/RegKey.h"
#include "cloud/ServerHosts.h"
#include "cloud/testkit/AccountsServerKit.h"
#include "forms/Form.h"
#include "forms/Formintl.h"
#include "forms/testkit/FormHarness.h"
#include "net/MonitorStandIn_test.h"
#include "quillon/AppStartup.h"
#include "quillon/QuillonTestKit_test.h"
#include "shell/MainWindow.h"
#include "shell/QNMainForm.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <string>

namespace {

TEST(AccountMenuTest, LoginAndLogoutFromTheMainWindow) {
  AccountsServerKit server;
  ASSERT_TRUE(server.Kit().IdentityServerUp());
  KitAccount alice;
  alice.account = "alice@example.com";
  alice.password = "Menu-Secret-5";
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
  std::string shown;
  harness.answer(kLoginFormDialog, [&](Form &login) {
    shown = login.intl()->window()->windowTitle().toStdString();
    Form *panel = AccountPanelForm(login, AccountPanel::kLogin);
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->intl()->window()->isVisible());
    harness.type(*panel, kAcctEmailEdit, "alice@example.com");
    harness.type(*panel, kAcctPasswordEdit, "Menu-Secret-5");
    harness.press(*panel, kAcctRememberCheck);
    harness.press(*panel, kAcctLoginButton);
  });
  EXPECT_TRUE(harness.menu(*window, kCmdLogin));
  EXPECT_EQ("Login", shown);
  EXPECT_TRUE(TheAccountMgr().IsLoggedInAs("alice@example.com"));
  RegKey key(RegKey::kCurrentUser, kUserAccountInfoKey);
  std::string value;
  ASSERT_TRUE(key.GetString("AutoLogin", value));
  EXPECT_EQ("ON", value);

  EXPECT_TRUE(harness.menu(*window, kCmdLogout));
  EXPECT_FALSE(TheAccountMgr().IsLoggedInAs("alice@example.com"));
  ASSERT_TRUE(key.GetString("Password", value));
  EXPECT_EQ("", value);
  ASSERT_TRUE(key.GetString("AutoLogin", value));
  EXPECT_EQ("OFF", value);
  EXPECT_TRUE(harness.failures().empty());

  window->Action(kCmdExit);
  harness.settle();
  AppExit();
  RestoreFixedServerPorts();
  ResetServerLookups();
}

} // namespace
