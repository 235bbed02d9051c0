// The hosted web-sites dialog against the stand-in accounts and web-sites
// servers, on a project whose home page links to a second page and shows a
// point of a controller reached through the cloud: selection kept between
// openings, users and costs, the sites' addresses (keys checked with
// sha256sum), unpublished edits, publishing and its refusals and failures,
// creating and deleting sites, and a render for review.
#include "account/WebSitesDialog.h"

#include "account/AccountFixture_test.h"
#include "base/FileTime.h"
#include "forms/Form.h"
#include "forms/FrmDateTimeType.h"
#include "forms/PopupMenu.h"
#include "pageeditor/WebSiteDialogs.h"
#include "pages/PageDef.h"
#include "pages/PageItemDef.h"
#include "pages/PointItemDef.h"
#include "project/ControllerDef.h"
#include "project/ProjectMgr.h"
#include "cloud/testkit/WebSitesServerKit.h"
#include "testkit/ReviewFolder.h"
#include "webviewer/PageGenFixtures_test.h"
#include "webviewer/WebSitesClient.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPointer>

#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

/// The first six digits of sha256sum over the text, in upper case.
std::string Sha256Key(const std::string &text) {
  // The text goes through a file into the sha256sum tool, so the expected key is computed without
  // the dialog's own hashing. Binary mode and the exact size matter: one added newline would give
  // another digest.
  const std::string path = (std::filesystem::temp_directory_path() / "websites_key_input").string();
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f)
    return "";
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  FILE *p = popen(("sha256sum '" + path + "'").c_str(), "r");
  // A SHA-256 digest prints as 64 hex digits. fgets stores at most 79 characters here, so the
  // digits fit and a long file name after them is merely cut.
  char digest[80] = {};
  // An empty string reports failure. A pipe that did open still has to be closed on this path.
  if (!p || !std::fgets(digest, sizeof digest, p)) {
    if (p)
      pclose(p);
    return "";
  }
  // pclose waits for the command to end, so the input file is removed only after the tool has
  // finished with it.
  pclose(p);
  std::filesystem::remove(path);
  std::string key(digest, 6);
  // sha256sum prints lower-case hex while the sites' addresses carry the key in upper case. The
  // cast to unsigned char keeps toupper within its defined range.
  for (char &c : key)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return key;
}

// Gives each test four stored sites in two projects and an open project of three pages. A test
// passes its steps to Open, which queues them and then runs the modal dialog; they execute while
// ShowWebSitesDialog is still on the stack, and whatever is checked after Open sees the state left
// once it returned. The project manager, the last selection, the view server's host and the
// desktop opener live outside the fixture, so SetUp sets them for every test.
class WebSitesDialogTest : public AccountDialogsTest {
protected:
  void SetUp() override {
    AccountDialogsTest::SetUp();
    // This host is the one expected in the sites' addresses and in the text of the connection
    // error.
    SetViewServerHost("127.0.0.1");
    // The last selection lasts as long as the program, so without this a test would start with the
    // site an earlier one had chosen.
    TheLastSiteSelection() = {};
    // Addresses are recorded instead of reaching a browser. The lambda holds this, so TearDown has
    // to replace it before the fixture is destroyed.
    SetDesktopOpener([this](const std::string &address) {
      opened.push_back(address);
      return true;
    });
    client.reset(AccountsIntfFactory());

    theProjectMgr.reset(CreateProjectMgr());
    RefHolder<ControllerDef> plant = CreateControllerDef(kControllerHosted, false, "Plant");
    ControllerConnection connection = plant->GetConnection();
    std::snprintf(connection.ConnectName, sizeof connection.ConnectName, "plant-cloud");
    std::snprintf(connection.Password, sizeof connection.Password, "%s", Secret("Plant-Ctl-Pw").c_str());
    connection.ConnectionMode = 1;
    plant->SetConnection(connection);
    theProjectMgr->AddController(plant);
    // The order of creation is the order in the home page list after "--blank--", so index 3 there
    // is Spare. No item links to Spare, which lets the publishing test show that an unlinked page
    // stays out of the upload.
    PageDef *home = theProjectMgr->NewPage("Home");
    theProjectMgr->NewPage("Boiler Room");
    theProjectMgr->NewPage("Spare");
    // Two links lead to the same page on purpose: the upload must still name Boiler Room once.
    home->InsertItem(RefHolder<PageItemDef>(new LinkItemDef(home, 1, 1, 10, 10, "Boiler Room", "Boiler Room")), -1);
    home->InsertItem(RefHolder<PageItemDef>(new LinkItemDef(home, 1, 20, 10, 10, "Boiler Room", "Boiler Room")), -1);
    // A point of Plant on the home page makes that controller a connection of the published site.
    // The generated item is only the source for the AnalogItemDef built from it, and the
    // unique_ptr frees it at the end of SetUp.
    std::unique_ptr<vPageItemDef> numeric(pagegenfixtures::PointItem(
        kItemNumeric, pagegenfixtures::PointCommon("Plant", "Bus", "1", "P")));
    home->InsertItem(RefHolder<PageItemDef>(new AnalogItemDef(home, *dynamic_cast<vAnalogItemDef *>(numeric.get()))),
                     -1);

    // The allowed users 1, 7, 2 and 150 cost 1, 4, 1 and 10 credits. They also cover a number
    // below the first choice, one between two choices, one equal to a choice and one above the
    // last.
    AddSite("North", "Lobby", 1, "Home");
    AddSite("North", "Roof", 7, "");
    AddSite("North", "Sky Deck", 2, "Boiler Room");
    AddSite("South", "Hall", 150, "");
  }
  void TearDown() override {
    // The opener goes first because it refers to this fixture. The rest is undone before the base
    // class takes down what its own SetUp made.
    SetDesktopOpener({});
    client.reset();
    theProjectMgr.reset();
    TheLastSiteSelection() = {};
    AccountDialogsTest::TearDown();
  }

  void AddSite(const std::string &project, const std::string &site, int32_t users, const std::string &home) {
    KitSite s;
    s.account = "alice@example.com";
    s.project = project;
    s.site = site;
    s.maxUsers = users;
    s.homePage = home;
    // Both passwords derive from the site's name, so a test can expect "Lobby-Site-Pw" without
    // looking it up, and a mix-up between two sites would show.
    s.sitePassword = Secret(site + "-Site-Pw");
    s.adminPassword = Secret(site + "-Admin-Pw");
    web.AddSite(s);
  }
  void Open(std::function<void(Form &)> action) {
    // The action must be queued before the call below, which is modal and returns only when the
    // dialog has closed. Each action therefore ends by pressing 2 to leave the dialog.
    harness.answer(kWebSitesDialogId, std::move(action));
    ShowWebSitesDialog(nullptr, "alice@example.com", client.get());
  }
  static std::string Caption(Form &f) { return f.intl()->window()->windowTitle().toStdString(); }
  /// The rows of a list box and its selected row (-1: none).
  std::vector<std::string> Rows(Form &f, int32_t id, int *selected = nullptr) {
    // A widget that is missing or is no item view gives an empty list and leaves *selected
    // untouched. Callers therefore start it at a value other than the one they expect.
    std::vector<std::string> rows;
    auto *view = qobject_cast<QAbstractItemView *>(harness.widget(f, id));
    if (!view || !view->model())
      return rows;
    for (int i = 0; i < view->model()->rowCount(); ++i)
      rows.push_back(view->model()->index(i, 0).data().toString().toStdString());
    if (selected) {
      const QModelIndexList chosen = view->selectionModel()->selectedIndexes();
      *selected = chosen.isEmpty() ? -1 : chosen.front().row();
    }
    return rows;
  }
  void AnswerQuestion(bool ok, std::vector<std::string> *seen) {
    // The answer has to be registered before the step that raises the question, since the box runs
    // inside that step. The caption, message and both button texts are recorded before the press
    // closes the box, and seen must outlive the dialog.
    harness.answer(kOkCancelDialogId, [this, ok, seen](Form &q) {
      seen->push_back(Caption(q) + "|" + harness.text(q, kPromptMessage) + "|" + harness.text(q, kPromptAffirm) +
                      "|" + harness.text(q, kPromptCancel));
      harness.press(q, ok ? kPromptAffirm : kPromptCancel);
    });
  }
  const KitSitesRequest *LastUpload() {
    // The requests are copied into the member because the returned pointer points into it. The
    // pointer holds until requests is assigned again.
    requests = web.Requests();
    // The search runs backwards so that the newest upload wins; without an upload the result is
    // null.
    for (auto r = requests.rbegin(); r != requests.rend(); ++r)
      if (r->requestId == kSitesUpload)
        return &*r;
    return nullptr;
  }

  WebSitesServerKit web;
  // Members are built in order of declaration, so web must stay above this one, which reads its
  // port. Destruction runs the other way, and the port redirection ends before the server does.
  MovedServerPort webPort{FixedServerPort::kWebSites, web.Port()};
  std::unique_ptr<AccountsIntf> client;
  std::vector<std::string> opened;
  std::vector<KitSitesRequest> requests;
};

TEST_F(WebSitesDialogTest, OpeningTwiceSelectsTheSameSiteAndShowsUsersAndCosts) {
  Open([&](Form &f) {
    EXPECT_EQ("alice@example.com", harness.text(f, kSitesAccountLabel));
    EXPECT_EQ("10 Credits", harness.text(f, kSitesCreditsValue));
    // The total counts the sites of both projects, three in North and one in South, although no
    // project is selected yet.
    EXPECT_EQ("4", harness.text(f, kSitesTotalValue));
    int selected = 0;
    EXPECT_EQ((std::vector<std::string>{"North", "South"}), Rows(f, kSitesProjectList, &selected));
    EXPECT_EQ(-1, selected);
    // Nothing selected: the site's controls are hidden, delete disabled.
    EXPECT_FALSE(harness.visible(f, kSitesPublishButton));
    EXPECT_FALSE(harness.visible(f, kSitesSiteUrlEdit));
    EXPECT_FALSE(harness.enabled(f, kSitesDeleteButton));
    EXPECT_EQ((std::vector<std::string>{"2", "5", "10", "100"}), harness.entries(f, kSitesUsersCombo));
    // Total credits a day over every site: 1 + 4 + 1 + 10.
    EXPECT_EQ("16 Credits", harness.text(f, kSitesCostValue));
    // The amount is three dollars for each credit a day: 16 times 3.
    EXPECT_EQ("$48.00", harness.text(f, kSitesApproxValue));
    harness.choose(f, kSitesProjectList, 0);
    EXPECT_EQ((std::vector<std::string>{"Lobby", "Roof", "Sky Deck"}), Rows(f, kSitesSiteList));
    harness.choose(f, kSitesSiteList, 0);
    EXPECT_TRUE(harness.visible(f, kSitesPublishButton));
    EXPECT_TRUE(harness.enabled(f, kSitesDeleteButton));
    EXPECT_EQ("North.Lobby", harness.text(f, kSitesSiteGroup));
    // The list shows the smallest choice that holds the allowed number: 1 shows as 2, 7 as 10, and
    // 150 exceeds 100 and leaves the field empty.
    EXPECT_EQ("2", harness.text(f, kSitesUsersCombo)); // allowed 1
    EXPECT_EQ("1 Credits", harness.text(f, kSitesSiteCostValue));
    EXPECT_EQ("Home", harness.text(f, kSitesHomePageCombo));
    EXPECT_EQ((std::vector<std::string>{"--blank--", "Home", "Boiler Room", "Spare"}),
              harness.entries(f, kSitesHomePageCombo));
    EXPECT_EQ("Lobby-Site-Pw", harness.text(f, kSitesSitePasswordEdit));
    EXPECT_TRUE(FormHarness::clipped(f).empty()) << FormHarness::clipped(f).front();
    FormHarness::render(f, testkit::ReviewFolder(QUILLON_REVIEW_DIR) + "/web_sites.png");
    harness.press(f, 2);
  });
  EXPECT_EQ("North", TheLastSiteSelection().project);
  EXPECT_EQ("Lobby", TheLastSiteSelection().site);

  // This second dialog is a new form. It can know the site only from TheLastSiteSelection, and
  // nothing is chosen here before the checks.
  Open([&](Form &f) {
    int project = -1, site = -1;
    Rows(f, kSitesProjectList, &project);
    EXPECT_EQ(0, project);
    Rows(f, kSitesSiteList, &site);
    EXPECT_EQ(0, site);
    EXPECT_EQ("North.Lobby", harness.text(f, kSitesSiteGroup));
    EXPECT_TRUE(harness.visible(f, kSitesPublishButton));
    harness.choose(f, kSitesSiteList, 1);
    EXPECT_EQ("10", harness.text(f, kSitesUsersCombo)); // allowed 7
    EXPECT_EQ("4 Credits", harness.text(f, kSitesSiteCostValue));
    // Choosing another project leaves no site selected, so the site's controls hide again until a
    // site is chosen.
    harness.choose(f, kSitesProjectList, 1);
    EXPECT_FALSE(harness.visible(f, kSitesPublishButton));
    harness.choose(f, kSitesSiteList, 0);
    EXPECT_EQ("", harness.text(f, kSitesUsersCombo)); // allowed 150: no choice fits
    EXPECT_EQ("10 Credits", harness.text(f, kSitesSiteCostValue));
    // A choice of users is an edit.
    harness.choose(f, kSitesUsersCombo, 1);
    // Index 1 is 5 users. The cost falls from 10 credits to 2 at once, before anything is
    // published, and the title gains the " *" of an unpublished edit.
    EXPECT_EQ("2 Credits", harness.text(f, kSitesSiteCostValue));
    EXPECT_EQ("South.Hall *", harness.text(f, kSitesSiteGroup));
    harness.press(f, 2);
  });
}

// The server's balance is a float and may be any: it shows cut to a whole
// number, a balance beyond the int range held at its end and one that is no
// number as 0, as a failed request shows.
TEST_F(WebSitesDialogTest, TheBalanceShowsCutToAWholeNumberWhateverTheServerSends) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    float credits;
    const char *shown;
  };
  // The cut is towards zero, so -3.7 shows -3 and not -4. 3e9 is an ordinary float yet exceeds
  // 2147483647; converting it, an infinity or a NaN straight to int would be undefined in C++.
  const Case cases[] = {{12.9f, "12 Credits"},
                        {-3.7f, "-3 Credits"},
                        {std::numeric_limits<float>::quiet_NaN(), "0 Credits"},
                        {1e30f, "2147483647 Credits"},
                        {kInf, "2147483647 Credits"},
                        {-kInf, "-2147483648 Credits"},
                        {3e9f, "2147483647 Credits"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.credits);
    // The account is read, changed and put back, so everything but its credits stays as the
    // fixture made it. Each case opens a new dialog to have the balance fetched afresh.
    KitAccount alice = server.Account("alice@example.com");
    alice.credits = c.credits;
    server.AddAccount(alice);
    Open([&](Form &f) {
      EXPECT_EQ(c.shown, harness.text(f, kSitesCreditsValue));
      harness.press(f, 2);
    });
  }
}

TEST_F(WebSitesDialogTest, TheSitesAddressesAndTheGotoButtons) {
  TheLastSiteSelection() = {"North", "Sky Deck"};
  // The key covers the account, the project, a dot and the site, with nothing between account and
  // project. The names enter it with their spaces, whereas the address path below writes them with
  // underscores.
  const std::string key = Sha256Key("alice@example.comNorth.Sky Deck");
  // An empty key would mean that the tool failed, and the address checks would then mislead.
  ASSERT_EQ(6u, key.size());
  Open([&](Form &f) {
    const std::string five = "https://127.0.0.1/" + key + "/North/Sky_Deck/Boiler_Room/";
    EXPECT_EQ(five, harness.text(f, kSitesSiteUrlEdit));
    EXPECT_EQ(five + "?admin", harness.text(f, kSitesAdminUrlEdit));
    // Without a home page the project and site drop out of the path too. The key stays the same
    // because the home page is no part of it.
    harness.choose(f, kSitesHomePageCombo, 0); // --blank--
    EXPECT_EQ("https://127.0.0.1/" + key + "/", harness.text(f, kSitesSiteUrlEdit));
    EXPECT_EQ("https://127.0.0.1/" + key + "/?admin", harness.text(f, kSitesAdminUrlEdit));
    EXPECT_EQ("North.Sky Deck *", harness.text(f, kSitesSiteGroup));
    // The buttons open the addresses as they are shown, here with the unpublished blank home page.
    harness.press(f, kSitesSiteGotoButton);
    harness.press(f, kSitesAdminGotoButton);
    harness.press(f, 2);
  });
  EXPECT_EQ((std::vector<std::string>{"https://127.0.0.1/" + key + "/", "https://127.0.0.1/" + key + "/?admin"}),
            opened);
  // Without a site name the key is over account and project alone; long
  // names are cut to 255 before "?admin"; encoding follows the form rules.
  EXPECT_EQ("https://127.0.0.1/" + Sha256Key("alice@example.comNorth") + "/",
            HostedSiteUrl("alice@example.com", "North", " ", "", false));
  // Uncut, this address would have 354 characters: 25 up to the slash after the key, then 64, 64
  // and 201 for the names with their slashes. It is cut to 255 and the six characters of "?admin"
  // follow whole.
  const std::string longUrl = HostedSiteUrl("a", std::string(63, 'p').c_str(), std::string(63, 's').c_str(),
                                            std::string(200, 'h').c_str(), true);
  EXPECT_EQ(255u + 6u, longUrl.size());
  EXPECT_EQ("?admin", longUrl.substr(255));
}

TEST_F(WebSitesDialogTest, AnotherSelectionAfterAnEditAsksAndIgnoreDropsTheEdit) {
  TheLastSiteSelection() = {"North", "Lobby"};
  std::vector<std::string> questions;
  Open([&](Form &f) {
    harness.type(f, kSitesSitePasswordEdit, "X");
    EXPECT_EQ("North.Lobby *", harness.text(f, kSitesSiteGroup));
    AnswerQuestion(false, &questions);
    harness.choose(f, kSitesSiteList, 1);
    EXPECT_EQ("North.Roof", harness.text(f, kSitesSiteGroup));
    // No answer is registered for this change: Roof was not edited, and Lobby's edit was dropped.
    // Lobby then shows the stored password again, without the typed X.
    harness.choose(f, kSitesSiteList, 0);
    EXPECT_EQ("Lobby-Site-Pw", harness.text(f, kSitesSitePasswordEdit));
    EXPECT_EQ("North.Lobby", harness.text(f, kSitesSiteGroup));
    harness.press(f, 2);
  });
  EXPECT_EQ((std::vector<std::string>{"Warning|Changes to the sites definition that have not been published will be "
                                      "lost\r\n Click publish to save your changes.|Ok Publish|Ignore && Continue"}),
            questions);
  EXPECT_EQ(0u, web.CountRequests(kSitesUpload));
}

TEST_F(WebSitesDialogTest, PublishingWithoutAPageAsHomeIsRefusedBeforeAnyRequest) {
  TheLastSiteSelection() = {"North", "Lobby"};
  std::vector<std::string> errors;
  Open([&](Form &f) {
    harness.choose(f, kSitesHomePageCombo, 0);
    ExpectError(&errors);
    harness.press(f, kSitesPublishButton);
    harness.choose(f, kSitesHomePageCombo, 3); // Spare
    // The page is deleted after the list was filled, so the list still offers a name that no
    // longer finds a page. Publishing has to look the page up again and refuse as it does for a
    // blank choice.
    theProjectMgr->DeletePage(theProjectMgr->FindPage("Spare"));
    ExpectError(&errors);
    harness.press(f, kSitesPublishButton);
    harness.press(f, 2);
  });
  EXPECT_EQ((std::vector<std::string>{"No Home Page|You must select a home page",
                                      "No Home Page|You must select a home page"}),
            errors);
  EXPECT_EQ(0u, web.CountRequests(kSitesCheck));
  EXPECT_EQ(0u, web.CountRequests(kSitesUpload));
}

TEST_F(WebSitesDialogTest, PublishingChecksThenUploadsTheEditedSite) {
  TheLastSiteSelection() = {"North", "Lobby"};
  // A QPointer turns null when its widget is destroyed, so the test can ask whether the progress
  // form is gone without touching a dead object.
  QPointer<QWidget> progress;
  Open([&](Form &f) {
    // Typing adds to the text already in the field, so the password becomes "Lobby-Admin-Pw-2".
    harness.type(f, kSitesAdminPasswordEdit, "-2");
    harness.choose(f, kSitesUsersCombo, 2);
    harness.press(f, kSitesClearLinksCheck);
    harness.press(f, kSitesPublishButton);
    for (QWidget *w : QApplication::topLevelWidgets())
      if (w->windowTitle() == "Uploading site...")
        progress = w;
    ASSERT_TRUE(progress);
    EXPECT_EQ("North.Lobby", harness.text(f, kSitesSiteGroup)); // published: no " *"
    // The progress form outlives the upload by twelve ticks: it is still there after eleven and
    // gone after the next one.
    harness.tick(11);
    harness.settle();
    EXPECT_TRUE(progress);
    harness.tick(1);
    harness.settle();
    EXPECT_FALSE(progress);
    harness.press(f, 2);
  });
  // One check of the one connection, then one upload.
  requests = web.Requests();
  // Opening the dialog and choosing sites send requests of their own, so only checks and uploads
  // are kept for comparing the order.
  std::vector<int32_t> ids;
  for (const KitSitesRequest &r : requests)
    if (r.requestId == kSitesCheck || r.requestId == kSitesUpload)
      ids.push_back(r.requestId);
  EXPECT_EQ((std::vector<int32_t>{kSitesCheck, kSitesUpload}), ids);
  const std::vector<KitSite> sites = web.Sites("alice@example.com");
  ASSERT_EQ(4u, sites.size());
  const KitSite &lobby = sites[0];
  EXPECT_EQ("Lobby", lobby.site);
  EXPECT_EQ((std::vector<std::string>{"Boiler Room", "Home"}), lobby.pages); // each once
  EXPECT_EQ((std::vector<std::string>{"Plant"}), lobby.connections);
  EXPECT_EQ("Home", lobby.homePage);
  EXPECT_EQ("Lobby-Admin-Pw-2", lobby.adminPassword);
  EXPECT_EQ("Lobby-Site-Pw", lobby.sitePassword);
  EXPECT_EQ(10, lobby.maxUsers);
  EXPECT_EQ(1, lobby.clearGraphLinks);
  EXPECT_NE(0, lobby.id); // the build stamp
  // This password came from typing and not through Secret, so it is entered in the set by hand.
  UsedSecrets().insert("Lobby-Admin-Pw-2");
}

TEST_F(WebSitesDialogTest, AFailedCheckAsksAndPublishAnywayStillUploads) {
  TheLastSiteSelection() = {"North", "Lobby"};
  web.RefuseConnection("plant-cloud", 40016, "down");
  std::vector<std::string> questions;
  Open([&](Form &f) {
    // The first answer cancels and nothing may be uploaded. The second affirms, so the same failed
    // check is followed by one upload.
    AnswerQuestion(false, &questions);
    harness.press(f, kSitesPublishButton);
    EXPECT_EQ(0u, web.CountRequests(kSitesUpload));
    AnswerQuestion(true, &questions);
    harness.press(f, kSitesPublishButton);
    harness.tick(12);
    harness.press(f, 2);
  });
  const std::string asked = "Error|Publish error: Plant(plant-cloud) Was unreachable from the webserver|"
                            "Publish Anyway|Cancel";
  EXPECT_EQ((std::vector<std::string>{asked, asked}), questions);
  EXPECT_EQ(1u, web.CountRequests(kSitesUpload));
  // The user's header went up as it was shown: maximum users 2 for the 1 stored.
  const KitSitesRequest *upload = LastUpload();
  ASSERT_NE(upload, nullptr);
  EXPECT_EQ("i:2", upload->fields[7]);
}

TEST_F(WebSitesDialogTest, FailuresAreShownAndLeaveNothingOpen) {
  TheLastSiteSelection() = {"North", "Lobby"};
  std::vector<std::string> errors;
  // A failed upload: its text in an error box, and the progress form goes.
  web.RefuseRequest(kSitesUpload, 40016, "Disk full");
  Open([&](Form &f) {
    ExpectError(&errors);
    harness.press(f, kSitesPublishButton);
    // Both the title and the visibility count, because a hidden form can still be among the
    // top-level widgets until it is deleted.
    bool progressShown = false;
    for (QWidget *w : QApplication::topLevelWidgets())
      progressShown |= w->windowTitle() == "Uploading site..." && w->isVisible();
    EXPECT_FALSE(progressShown);
    // A failed cost query: the message and zeros.
    web.RefuseRequest(kSitesGetCosts, 40016, "No costs");
    harness.answer(kErrorDialogId, [&](Form &e) {
      errors.push_back(Caption(e) + "|" + harness.text(e, kPromptMessage));
      harness.press(e, kPromptAffirm);
    });
    // Selecting another site asks for the costs again, which is what meets the refusal set above.
    // All three cost fields must fall to zero and not keep the earlier figures.
    harness.choose(f, kSitesSiteList, 1);
    EXPECT_EQ("0 Credits", harness.text(f, kSitesCostValue));
    EXPECT_EQ("$0.00", harness.text(f, kSitesApproxValue));
    EXPECT_EQ("0 Credits", harness.text(f, kSitesSiteCostValue));
    web.RefuseRequest(kSitesGetCosts, 0, "");
    // A failed delete keeps the lists.
    web.RefuseRequest(kSitesDelete, 40016, "Locked");
    ExpectError(&errors);
    harness.press(f, kSitesDeleteButton);
    EXPECT_EQ(3u, Rows(f, kSitesSiteList).size());
    harness.press(f, 2);
  });
  EXPECT_EQ((std::vector<std::string>{"Upload error|Publish error: Disk full", "Web Server Error|Error getting site costs",
                                      "Delete error|Delete error: Locked"}),
            errors);

  // No server at all: the connect error, and no dialog stays.
  errors.clear();
  RefusingTcpPort refusing;
  ASSERT_TRUE(refusing.Bound());
  // This overrides the port the fixture had redirected, so the next connection meets a port that
  // refuses it.
  MoveFixedServerPort(FixedServerPort::kWebSites, refusing.Port());
  ExpectError(&errors);
  // The dialog is called directly, without Open, because only the error box is expected and a
  // queued action would never run.
  ShowWebSitesDialog(nullptr, "alice@example.com", client.get());
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ("Web Server Error|Web Server Connect error: Web Server (127.0.0.1) Connection Failed", errors[0]);
}

TEST_F(WebSitesDialogTest, TheAccountReportAsksForThePickedPeriod) {
  std::vector<std::string> errors;
  FILETIME from = 0, to = 0;
  // The pickers hold local time while the request carries UTC file times. Converting the expected
  // values the same way makes the test hold in any time zone.
  ASSERT_TRUE(LocalFileTimeToFileTime(static_cast<FILETIME>(FileTimeOf(QDate(2026, 3, 1), QTime(0, 0))), from));
  ASSERT_TRUE(LocalFileTimeToFileTime(static_cast<FILETIME>(FileTimeOf(QDate(2026, 4, 2), QTime(0, 0))), to));
  Open([&](Form &f) {
    EXPECT_TRUE(harness.pickdate(f, kSitesFromPicker, QDateTime(QDate(2026, 3, 1), QTime(0, 0))));
    EXPECT_TRUE(harness.pickdate(f, kSitesToPicker, QDateTime(QDate(2026, 4, 2), QTime(0, 0))));
    harness.press(f, kSitesReportButton);
    server.Kit().SetErrorReply(600102, "Report refused");
    ExpectError(&errors);
    harness.press(f, kSitesReportButton);
    server.Kit().SetErrorReply(0, nullptr);
    harness.press(f, 2);
  });
  std::vector<KitAccountsRequest> reports;
  for (const KitAccountsRequest &r : server.Requests())
    if (r.requestId == kAcctSendReport)
      reports.push_back(r);
  ASSERT_EQ(1u, reports.size()); // the kit refused the second before the stand-in saw it
  EXPECT_EQ((std::vector<std::string>{"t:alice@example.com", "u:" + std::to_string(from), "u:" + std::to_string(to),
                                      "t:alice@example.com"}),
            reports[0].fields);
  EXPECT_EQ(std::vector<std::string>{"Error|Report refused"}, errors);
}

TEST_F(WebSitesDialogTest, CreateNewSiteAndDeleteSite) {
  TheLastSiteSelection() = {"North", "Lobby"};
  Open([&](Form &f) {
    harness.answer(kNewWebSiteDialogId, [&](Form &n) {
      EXPECT_EQ("North", harness.text(n, kNewSiteProjectEdit));
      EXPECT_EQ("Lobby", harness.text(n, kNewSiteNameEdit));
      harness.focus(n, kNewSiteNameEdit);
      // The name field starts with the selected site's name and typing adds to it, so the old text
      // is selected and deleted first.
      harness.key(n, Qt::Key_A, Qt::ControlModifier);
      harness.key(n, Qt::Key_Delete);
      harness.type(n, kNewSiteNameEdit, "Cellar");
      harness.press(n, kNewSiteCreateButton);
    });
    harness.press(f, kSitesCreateButton);
    EXPECT_EQ((std::vector<std::string>{"Lobby", "Roof", "Sky Deck", "Cellar"}), Rows(f, kSitesSiteList));
    EXPECT_EQ("North.Cellar", harness.text(f, kSitesSiteGroup));
    EXPECT_EQ("5", harness.text(f, kSitesTotalValue));
    // The new site was selected by its creation, so this deletes Cellar and not Lobby. Afterwards
    // no site is selected and the site's controls hide.
    harness.press(f, kSitesDeleteButton);
    EXPECT_EQ((std::vector<std::string>{"Lobby", "Roof", "Sky Deck"}), Rows(f, kSitesSiteList));
    EXPECT_FALSE(harness.visible(f, kSitesPublishButton));
    harness.press(f, 2);
  });
  EXPECT_EQ(4u, web.Sites("alice@example.com").size());
}

// A creation the server refuses with code 0 is shown as refused, and the
// dialog keeps the sites it showed.
TEST_F(WebSitesDialogTest, ACreationRefusedWithCodeZeroKeepsTheSites) {
  TheLastSiteSelection() = {"North", "Lobby"};
  std::vector<std::string> errors;
  web.RefuseRequest(kSitesCreate, 0, "maintenance");
  Open([&](Form &f) {
    harness.answer(kNewWebSiteDialogId, [&](Form &n) {
      harness.focus(n, kNewSiteNameEdit);
      harness.key(n, Qt::Key_A, Qt::ControlModifier);
      harness.key(n, Qt::Key_Delete);
      harness.type(n, kNewSiteNameEdit, "Cellar");
      ExpectError(&errors);
      harness.press(n, kNewSiteCreateButton);
      // A refused creation leaves the new-site dialog open, so it has to be closed by hand before
      // the outer dialog can go on.
      harness.press(n, 2);
    });
    harness.press(f, kSitesCreateButton);
    EXPECT_EQ((std::vector<std::string>{"Lobby", "Roof", "Sky Deck"}), Rows(f, kSitesSiteList));
    EXPECT_EQ("North.Lobby", harness.text(f, kSitesSiteGroup));
    harness.press(f, 2);
  });
  EXPECT_EQ(std::vector<std::string>{"Create error|Error (maintenance),\ncreating web site: North/Cellar."}, errors);
  EXPECT_EQ(4u, web.Sites("alice@example.com").size());
}

// A site created while no site of the project was shown shows what it
// costs at once: its own users' credits, and the total with it.
TEST_F(WebSitesDialogTest, ANewSiteShowsItsCostFromTheFirstShowing) {
  // A project without a site restores only the project, so the site's cost is still hidden when
  // the new site arrives.
  TheLastSiteSelection() = {"North", ""};
  Open([&](Form &f) {
    EXPECT_FALSE(harness.visible(f, kSitesSiteCostValue));
    harness.answer(kNewWebSiteDialogId, [&](Form &n) {
      harness.focus(n, kNewSiteNameEdit);
      harness.key(n, Qt::Key_A, Qt::ControlModifier);
      harness.key(n, Qt::Key_Delete);
      harness.type(n, kNewSiteNameEdit, "Cellar");
      harness.press(n, kNewSiteCreateButton);
    });
    harness.press(f, kSitesCreateButton);
    EXPECT_EQ("North.Cellar", harness.text(f, kSitesSiteGroup));
    EXPECT_TRUE(harness.visible(f, kSitesSiteCostValue));
    EXPECT_EQ("1 Credits", harness.text(f, kSitesSiteCostValue)) << "2 users";
    // The new site's 2 users add 1 credit to the 16 of the four stored sites.
    EXPECT_EQ("17 Credits", harness.text(f, kSitesCostValue));
    harness.press(f, 2);
  });
}

} // namespace
