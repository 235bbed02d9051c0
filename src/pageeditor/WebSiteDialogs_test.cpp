// The new web site and viewer website dialogs driven as a user would, the
// first against the stand-in web-sites server, with renders for review.
#include "pageeditor/WebSiteDialogs.h"

#include "cloud/ServerHosts.h"
#include "cloud/ServiceClients_test.h"
#include "cloud/testkit/WebSitesServerKit.h"
#include "forms/CommonDialogs.h"
#include "forms/Formintl.h"
#include "forms/OwnerFormTest_test.h"
#include "forms/testkit/FormHarness.h"
#include "pages/vSiteHeader.h"
#include "project/ProjectMgr.h"
#include "shell/ProjectTree_test.h"
#include "testkit/ReviewFolder.h"
#include "webviewer/WebSitesClient.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace projecttree;

// These tests run both dialogs through their public Show functions, with the harness playing the
// user. As a modal call blocks, each test first queues a handler that types, presses buttons and
// checks the open dialog, and then makes the call. This fixture links a real client to the kit
// server, so a test can compare the header, the client's view and the server's own records. The
// second fixture needs no server, only a project with two pages. Both reset the server lookups
// they change.
class WebSiteDialogsTest : public OwnerFormTest {
protected:
  void SetUp() override {
    SetViewServerHost("127.0.0.1");
    KitSite taken;
    taken.account = "alice@example.com";
    taken.project = "North";
    taken.site = "Lobby";
    // The site is on the server before Open is called, so the client knows of it when a test asks
    // whether North/Lobby exists.
    server.AddSite(taken);
    char error[256] = {};
    ASSERT_TRUE(sites->Open("alice@example.com", error, sizeof error)) << error;
    // Project and site start empty, so the dialog opens with blank fields and the typed text is
    // the whole name.
    header.Set("alice@example.com", "", "", "", "", "", 2);
  }
  void TearDown() override {
    // The view server host was set outside this fixture's own members, so it is put back here to
    // keep it from reaching later tests.
    ResetServerLookups();
    OwnerFormTest::TearDown();
  }
  static std::string Caption(Form &f) { return f.intl()->window()->windowTitle().toStdString(); }
  static std::string Review(const char *name) {
    return testkit::ReviewFolder(QUILLON_REVIEW_DIR) + "/" + name + ".png";
  }
  /// Answers the next OK/Cancel question, recording caption, text and the
  /// two button texts.
  void Question(bool ok, std::vector<std::string> *seen) {
    // Must be called before the press that raises the question, because that press does not return
    // until the question is answered. The handler keeps the seen pointer, so the vector has to
    // live until then.
    harness.answer(kOkCancelDialogId, [this, ok, seen](Form &f) {
      seen->push_back(Caption(f) + "|" + harness.text(f, kPromptMessage) + "|" + harness.text(f, kPromptAffirm) +
                      "|" + harness.text(f, kPromptCancel));
      harness.press(f, ok ? kPromptAffirm : kPromptCancel);
    });
  }
  void Retype(Form &f, int32_t id, const std::string &text) {
    harness.focus(f, id);
    harness.key(f, Qt::Key_A, Qt::ControlModifier);
    harness.key(f, Qt::Key_Delete);
    harness.type(f, id, text);
  }
  bool HasSite(const std::string &project, const std::string &site) {
    // Asks the server's records and not the client, so a true result shows that the create request
    // really arrived.
    for (const KitSite &s : server.Sites("alice@example.com"))
      if (s.project == project && s.site == site)
        return true;
    return false;
  }

  // The order of these members matters: the port override reads server.Port(), and the client is
  // made once the override is in place. They are destroyed in reverse, the client before the
  // server.
  WebSitesServerKit server;
  MovedServerPort port{FixedServerPort::kWebSites, server.Port()};
  std::unique_ptr<WebSitesIntf> sites{CreateWebSitesIntf()};
  vSiteHeader header;
};

TEST_F(WebSiteDialogsTest, SafeNamesAreCreatedAtOnceAndStoredInTheHeader) {
  harness.answer(kNewWebSiteDialogId, [&](Form &f) {
    EXPECT_EQ("Add a new Web Site", Caption(f));
    EXPECT_EQ("Please note ... the web site you are creating will incur charges. \n\n Web sites set to 2 users "
              "will cost 1 Credit (10cents) per day,  Contact Talvora or press the (Purchase $) button if you "
              "wish to add Web Services credits to your account",
              harness.text(f, kNewSiteNotice));
    // An underscore and digits are allowed in a URL name, and this pair is not on the server, so
    // no question is queued.
    harness.type(f, kNewSiteProjectEdit, "South_2");
    harness.type(f, kNewSiteNameEdit, "Hall9");
    // The streamed front() is evaluated only if the expectation fails, which means the list is not
    // empty.
    EXPECT_TRUE(FormHarness::clipped(f).empty()) << FormHarness::clipped(f).front();
    FormHarness::render(f, Review("new_web_site"));
    harness.press(f, kNewSiteCreateButton);
  });
  EXPECT_TRUE(ShowCreateNewWebsite(&owner, sites.get(), &header));
  EXPECT_STREQ("South_2", header.project);
  EXPECT_STREQ("Hall9", header.site);
  EXPECT_TRUE(HasSite("South_2", "Hall9"));
  EXPECT_TRUE(sites->Exists("South_2", "Hall9")); // the list was refreshed
}

TEST_F(WebSiteDialogsTest, UnsafeCharactersAreReplacedAfterTheWarning) {
  std::vector<std::string> questions;
  harness.answer(kNewWebSiteDialogId, [&](Form &f) {
    harness.type(f, kNewSiteProjectEdit, "My Plant");
    harness.type(f, kNewSiteNameEdit, "Roof");
    // First round: the warning is declined, and the checks below show that the dialog is still
    // open with the space in the name.
    Question(false, &questions);
    harness.press(f, kNewSiteCreateButton);
    EXPECT_TRUE(f.intl()->window()->isVisible());
    EXPECT_EQ("My Plant", harness.text(f, kNewSiteProjectEdit));
    // Second round: the same press warns again, as declining changed nothing, and this time the
    // names are replaced and the site is created.
    Question(true, &questions);
    harness.press(f, kNewSiteCreateButton);
  });
  EXPECT_TRUE(ShowCreateNewWebsite(&owner, sites.get(), &header));
  const std::string warning = "Warnning|Warning, web site (My Plant/Roof) contains special characters not suitable "
                              "for a URL,\r\n\r\n All special characters will be replaced with an underscore.|OK|"
                              "Cancel";
  // The warning is the same both times and quotes the name as typed, before any replacement.
  EXPECT_EQ((std::vector<std::string>{warning, warning}), questions);
  EXPECT_STREQ("My_Plant", header.project);
  EXPECT_TRUE(HasSite("My_Plant", "Roof"));
  // Only the replaced name may reach the server.
  EXPECT_FALSE(HasSite("My Plant", "Roof"));
}

TEST_F(WebSiteDialogsTest, AnExistingSiteIsOverwrittenOnlyWhenTheUserAgrees) {
  std::vector<std::string> questions;
  bool cancelled = false;
  harness.answer(kNewWebSiteDialogId, [&](Form &f) {
    harness.type(f, kNewSiteProjectEdit, "North");
    harness.type(f, kNewSiteNameEdit, "Lobby");
    // North/Lobby is the site seeded in SetUp. Both names suit a URL, so the overwrite question is
    // the only one to come.
    Question(false, &questions);
    harness.press(f, kNewSiteCreateButton);
    EXPECT_TRUE(f.intl()->window()->isVisible());
    EXPECT_EQ("North", harness.text(f, kNewSiteProjectEdit));
    EXPECT_EQ("Lobby", harness.text(f, kNewSiteNameEdit));
    // Declining has to stop before the server is asked to create anything.
    EXPECT_EQ(0u, server.CountRequests(kSitesCreate));
    cancelled = true;
    // Id 2 is the dialog's cancel button. It ends the modal loop, so that the Show call below can
    // return false.
    harness.press(f, 2);
  });
  EXPECT_FALSE(ShowCreateNewWebsite(&owner, sites.get(), &header));
  EXPECT_TRUE(cancelled);
  // The typed names must not leak into the header when no site was created.
  EXPECT_STREQ("", header.site);
  ASSERT_EQ(1u, questions.size());
  EXPECT_EQ("Warnning|Warnning, web site (North/Lobby) already exists,\r\n\r\nDo you want to overwrite it?|"
            "Overwrite|Cancel",
            questions[0]);

  harness.answer(kNewWebSiteDialogId, [&](Form &f) {
    // The names are typed again in full because the cancelled run left the header empty.
    harness.type(f, kNewSiteProjectEdit, "North");
    harness.type(f, kNewSiteNameEdit, "Lobby");
    Question(true, &questions);
    harness.press(f, kNewSiteCreateButton);
  });
  EXPECT_TRUE(ShowCreateNewWebsite(&owner, sites.get(), &header));
  // The count covers both runs, so one request means that only the agreed overwrite was sent.
  EXPECT_EQ(1u, server.CountRequests(kSitesCreate));
}

TEST_F(WebSiteDialogsTest, AFailedCreateShowsTheErrorAndTheDialogStaysOpen) {
  // The refusal text travels through the client's error buffer into the message checked at the end
  // of this test.
  server.RefuseRequest(kSitesCreate, 40016, "Site limit reached");
  std::vector<std::string> errors;
  harness.answer(kNewWebSiteDialogId, [&](Form &f) {
    // South/Hall is not seeded, so no overwrite question comes up and the press goes straight to
    // the create request.
    harness.type(f, kNewSiteProjectEdit, "South");
    harness.type(f, kNewSiteNameEdit, "Hall");
    // Queued from inside the outer handler, since the error dialog opens on top of the site dialog
    // during the press below.
    harness.answer(kErrorDialogId, [&](Form &e) {
      errors.push_back(Caption(e) + "|" + harness.text(e, kPromptMessage));
      harness.press(e, kPromptAffirm);
    });
    harness.press(f, kNewSiteCreateButton);
    EXPECT_TRUE(f.intl()->window()->isVisible());
    // The dialog survives the error, so the handler must cancel it or the modal call would not
    // return.
    harness.press(f, 2);
  });
  EXPECT_FALSE(ShowCreateNewWebsite(&owner, sites.get(), &header));
  EXPECT_EQ((std::vector<std::string>{"Create error|Error (Site limit reached),\ncreating web site: South/Hall."}),
            errors);
}

TEST_F(WebSiteDialogsTest, LongNamesAreCutBeforeTheyAreCheckedAndCreated) {
  // Both lengths are over the 63 characters that the header keeps, and they differ so that a
  // mix-up of the two names would show.
  const std::string project(70, 'P');
  const std::string site(80, 's');
  // The cut names already exist: the question comes, so the check saw them.
  KitSite taken;
  taken.account = "alice@example.com";
  taken.project = project.substr(0, 63);
  taken.site = site.substr(0, 63);
  server.AddSite(taken);
  char error[256] = {};
  // Opens the account again because the cut names were added after the call in SetUp.
  ASSERT_TRUE(sites->Open("alice@example.com", error, sizeof error));
  std::vector<std::string> questions;
  harness.answer(kNewWebSiteDialogId, [&](Form &f) {
    harness.type(f, kNewSiteProjectEdit, project);
    harness.type(f, kNewSiteNameEdit, site);
    Question(true, &questions);
    harness.press(f, kNewSiteCreateButton);
  });
  EXPECT_TRUE(ShowCreateNewWebsite(&owner, sites.get(), &header));
  // One question in all: letters alone raise no URL warning, so it can only be the overwrite
  // question for the cut names.
  EXPECT_EQ(1u, questions.size());
  EXPECT_EQ(project.substr(0, 63), header.project);
  EXPECT_EQ(site.substr(0, 63), header.site);
  const std::vector<KitSitesRequest> seen = server.Requests();
  ASSERT_FALSE(seen.empty());
  // Creating a site is followed by a request for the list, so the create request is the last but
  // one.
  const KitSitesRequest &create = seen[seen.size() - 2]; // the list follows it
  EXPECT_EQ(kSitesCreate, create.requestId);
  EXPECT_EQ((std::vector<std::string>{"t:alice@example.com", "t:" + project.substr(0, 63), "t:" + site.substr(0, 63)}),
            create.fields);
}

class WebViewerDialogTest : public OwnerFormTest {
protected:
  void SetUp() override {
    SetViewServerHost("view.example.net");
    // The order of the pages counts: the first becomes the default home page and the second is
    // index 1 in the combo.
    project->NewPage("Lobby");
    project->NewPage("Roof Top");
  }
  void TearDown() override {
    ResetServerLookups();
    OwnerFormTest::TearDown();
  }
  ScopedProject project;
};

TEST_F(WebViewerDialogTest, PasswordsMustMatchAndNotBeBlank) {
  std::vector<std::string> errors;
  auto expectError = [&] {
    // Answers one error dialog, so it is called again before each press that should fail.
    harness.answer(kErrorDialogId, [&](Form &e) {
      errors.push_back(e.intl()->window()->windowTitle().toStdString() + "|" + harness.text(e, kPromptMessage));
      harness.press(e, kPromptAffirm);
    });
  };
  harness.answer(kCreateWebViewerDialogId, [&](Form &f) {
    EXPECT_EQ("Create Viewer Website", f.intl()->window()->windowTitle().toStdString());
    // The address is built from the host set in SetUp and the site name passed in by the caller.
    EXPECT_EQ("http://view.example.net/Plant7/", harness.text(f, kWebViewerUrlEdit));
    EXPECT_EQ((std::vector<std::string>{"Lobby", "Roof Top"}), harness.entries(f, kWebViewerHomePageCombo));
    EXPECT_EQ("Lobby", harness.text(f, kWebViewerHomePageCombo));
    // Blank and equal: refused as blank.
    harness.type(f, kWebViewerPasswordEdit, "  ");
    harness.type(f, kWebViewerRetypeEdit, "  ");
    expectError();
    harness.press(f, kWebViewerCreateButton);
    EXPECT_TRUE(f.intl()->window()->isVisible());
    // Typing adds to what the field holds, so the password is now two spaces and "pw-1" while the
    // retyped field still has two spaces. They differ, which gives the mismatch error.
    harness.type(f, kWebViewerPasswordEdit, "pw-1");
    expectError();
    harness.press(f, kWebViewerCreateButton);
    EXPECT_TRUE(f.intl()->window()->isVisible());
    // The retyped field also becomes two spaces and "pw-1", so the passwords match and are no
    // longer blank.
    harness.type(f, kWebViewerRetypeEdit, "pw-1");
    harness.choose(f, kWebViewerHomePageCombo, 1);
    harness.type(f, kWebViewerContactEdit, "Alice");
    harness.type(f, kWebViewerEmailEdit, "alice@example.com");
    EXPECT_TRUE(FormHarness::clipped(f).empty()) << FormHarness::clipped(f).front();
    FormHarness::render(f, testkit::ReviewFolder(QUILLON_REVIEW_DIR) + "/create_web_viewer.png");
    harness.press(f, kWebViewerCreateButton);
  });
  // The buffer has the full kWebSiteTextSize because the site name is written back to it as well
  // as read.
  char site[kWebSiteTextSize] = "Plant7";
  char password[kWebSiteTextSize] = {}, home[kWebSiteTextSize] = {}, email[kWebSiteTextSize] = {},
       contact[kWebSiteTextSize] = {};
  EXPECT_TRUE(ShowCreateWebViewer(&owner, site, password, home, email, contact));
  // The order shows which check fired: equal blanks are reported as missing, and unequal texts as
  // not matching.
  EXPECT_EQ((std::vector<std::string>{"Error|You must enter a password",
                                      "Error|The passwords you entered do not match"}),
            errors);
  EXPECT_STREQ("Plant7", site);
  // The leading spaces are part of the password and come back untrimmed.
  EXPECT_STREQ("  pw-1", password);
  EXPECT_STREQ("Roof Top.htm", home);
  EXPECT_STREQ("alice@example.com", email);
  EXPECT_STREQ("Alice", contact);
}

TEST_F(WebViewerDialogTest, CancelLeavesItUnconfirmedWithTheFirstPage) {
  harness.answer(kCreateWebViewerDialogId, [&](Form &f) { harness.press(f, 2); });
  char site[kWebSiteTextSize] = "Plant7";
  char password[kWebSiteTextSize] = {}, home[kWebSiteTextSize] = {}, email[kWebSiteTextSize] = {},
       contact[kWebSiteTextSize] = {};
  EXPECT_FALSE(ShowCreateWebViewer(&owner, site, password, home, email, contact));
  // The home page is filled in although the dialog was cancelled: the first page is chosen on
  // construction, and the texts are copied out whatever the result.
  EXPECT_STREQ("Lobby.htm", home);
}

} // namespace
