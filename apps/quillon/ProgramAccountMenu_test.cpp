// The Account menu of the running program: start-up fills Login and Logout
// with the program's account manager, which logs in at the stand-in
// accounts server and keeps the saved login. (The file name keeps it after
// the start-up tests, whose first test must be the first start-up of the
// process.)
#include "AccountStartupFixture_test.h"
#include "account/AccountMgr.h"
#include "base/RegKey.h"
#include "forms/Formintl.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <string>

namespace {

class AccountMenuTest : public quillontest::AccountStartupTest {};

TEST_F(AccountMenuTest, LoginAndLogoutFromTheMainWindow) {
  AddAccount("Menu-Secret-5");
  ASSERT_TRUE(Start());
  FormHarness &harness = harness_;
  Form *window = window_;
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
}

} // namespace
