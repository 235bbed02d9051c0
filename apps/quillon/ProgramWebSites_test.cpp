// The main window's "Create Web Site ..." entry of the running program, with
// the OEM flag that offers it on: it logs in at the stand-in accounts
// server, then shows the account's sites of the stand-in web-sites server,
// where a new site can be asked for and the open project published. It runs
// in a process of its own (its ctest entry): the program's account manager
// keeps its accounts connection for the whole run.
#include "AccountStartupFixture_test.h"
#include "account/AccountMgr.h"
#include "account/WebSitesDialog.h"
#include "base/RegKey.h"
#include "cloud/testkit/WebSitesServerKit.h"
#include "forms/Formintl.h"
#include "pageeditor/WebSiteDialogs.h"
#include "webviewer/WebSitesClient.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QWidget>

#include <string>

namespace {

class WebSitesMenuTest : public quillontest::AccountStartupTest {};

TEST_F(WebSitesMenuTest, CreateWebSiteLogsInThenShowsTheAccountsSites) {
  AddAccount("Sites-Secret-7", 40);
  WebSitesServerKit web;
  KitSite lobby;
  lobby.account = "alice@example.com";
  lobby.project = "North";
  lobby.site = "Lobby";
  lobby.homePage = "Home";
  web.AddSite(lobby);
  MoveFixedServerPort(FixedServerPort::kWebSites, web.Port());
  SetViewServerHost("127.0.0.1");
  TheLastSiteSelection() = {};
  // No saved login of an earlier test: the login form starts empty.
  RegKey(RegKey::kCurrentUser, "SOFTWARE\\Talvora").DeleteKey("UserAccountInfo");

  ASSERT_TRUE(Start());
  OpenProjectOfferingWebSites();
  FormHarness &harness = harness_;
  Form *window = window_;

  harness.answer(kLoginFormDialog, [&](Form &login) {
    Form *panel = AccountPanelForm(login, AccountPanel::kLogin);
    ASSERT_NE(panel, nullptr);
    harness.type(*panel, kAcctEmailEdit, "alice@example.com");
    harness.type(*panel, kAcctPasswordEdit, "Sites-Secret-7");
    harness.press(*panel, kAcctLoginButton);
  });
  bool newSiteShown = false;
  harness.answer(kWebSitesDialogId, [&](Form &f) {
    EXPECT_EQ("alice@example.com", harness.text(f, kSitesAccountLabel));
    EXPECT_EQ("40 Credits", harness.text(f, kSitesCreditsValue));
    auto *projects = qobject_cast<QAbstractItemView *>(harness.widget(f, kSitesProjectList));
    ASSERT_NE(projects, nullptr);
    ASSERT_EQ(1, projects->model()->rowCount());
    EXPECT_EQ("North", projects->model()->index(0, 0).data().toString().toStdString());
    harness.choose(f, kSitesProjectList, 0);
    harness.choose(f, kSitesSiteList, 0);
    EXPECT_EQ("North.Lobby", harness.text(f, kSitesSiteGroup));
    harness.answer(kNewWebSiteDialogId, [&](Form &n) {
      newSiteShown = true;
      harness.press(n, 2);
    });
    harness.press(f, kSitesCreateButton);
    harness.press(f, kSitesPublishButton);
    harness.tick(12);
    harness.press(f, 2);
  });
  EXPECT_TRUE(harness.menu(*window, kCmdCreateWebSite));
  EXPECT_TRUE(TheAccountMgr().IsLoggedInAs("alice@example.com"));
  EXPECT_TRUE(newSiteShown);
  EXPECT_EQ(1u, web.CountRequests(kSitesUpload));
  EXPECT_EQ(0u, harness.pending());
  EXPECT_TRUE(harness.failures().empty()) << harness.failures().front();

  TheAccountMgr().Logout();
  TheLastSiteSelection() = {};
  RegKey(RegKey::kCurrentUser, "SOFTWARE\\Talvora").DeleteKey("UserAccountInfo");
}

} // namespace
