// The Account menu and "Create Web Site ..." of the running program with a
// settings store that cannot be read or cannot be written: the login goes
// on as if nothing was saved, and nothing ends the program. It runs in a
// process of its own (its ctest entry): the program's account manager keeps
// its accounts connection for the whole run.
#include "AccountStartupFixture_test.h"
#include "account/AccountMgr.h"
#include "base/BrokenSettingsStore_test.h"
#include "base/RegKey.h"
#include "forms/Formintl.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class BrokenStoreMenuTest : public quillontest::AccountStartupTest {};

TEST_F(BrokenStoreMenuTest, LoginLogoutAndCreateWebSiteGoOnWithoutTheStore) {
  AddAccount("Store-Secret-3");
  ASSERT_TRUE(Start());
  OpenProjectOfferingWebSites();
  FormHarness &harness = harness_;
  Form *window = window_;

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
}

} // namespace
