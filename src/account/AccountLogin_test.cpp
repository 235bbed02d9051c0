// The account manager and its login form, driven as a user does against the
// stand-in accounts server: logging in and out, the saved login, the panel
// switching, the account panels and the texts they show and send.
#include "account/AccountMgr.h"

#include "account/AccountFixture_test.h"
#include "accountcore/LoginInfo.h"
#include "forms/Form.h"
#include "testkit/ReviewFolder.h"

#include <QWidget>

#include <filesystem>
#include <memory>
#include <optional>

namespace {

// Every log line of the run is kept; at its end none may hold a password.
class NoSecretsInTheLog final : public testing::Environment {
public:
  void SetUp() override {
    // SetAppMsgLog hands back the log it replaces. The pointer is kept so that TearDown can put
    // the old log back before log_ goes away with this object.
    previousLog_ = SetAppMsgLog(&log_);
    // The recorder is made here and not with the environment, because the environment is
    // constructed during static initialization, before main. It thus lives only from here to the
    // reset in TearDown.
    records_ = std::make_unique<Records>();
  }
  void TearDown() override {
    // The old log goes back first, so nothing more is added to log_ while its lines are searched.
    SetAppMsgLog(previousLog_);
    // Every secret is searched for in every kept line and in the recorded messages. The checks are
    // EXPECTs, so one leak does not hide the next. An empty string is found in any line, so a test
    // must not put an empty password into the set.
    for (const std::string &secret : UsedSecrets()) {
      for (const std::string &line : log_.Lines())
        EXPECT_EQ(std::string::npos, line.find(secret)) << line;
      EXPECT_TRUE(records_->Find(secret).empty()) << secret;
    }
    records_.reset();
  }

private:
  LogCapture log_;
  // Set by SetUp and handed back by TearDown; null if no log was installed before.
  AppMsgLog *previousLog_ = nullptr;
  // Kept as its final type: the recorder's base has no virtual destructor.
  struct Records final : RecordingMsgMgr {};
  std::unique_ptr<Records> records_;
};
// Registered at namespace scope so that it is in place before the tests start. GoogleTest takes
// ownership and deletes the object, so nothing here may delete it through this pointer.
testing::Environment *const kNoSecrets = testing::AddGlobalTestEnvironment(new NoSecretsInTheLog);

// Gives each test a fresh manager, plus helpers that work the form's panels. A test first queues
// an answer for the login dialog and then calls the manager. The answer runs while that call is
// under way, so locals it captures by reference must outlive the call.
class AccountLoginTest : public AccountDialogsTest {
protected:
  // The result is dereferenced unchecked, so the login form must have a form for the given kind.
  // The panel need not be the one shown: tests fetch panels that are still hidden.
  Form &Panel(Form &login, AccountPanel kind) { return *AccountPanelForm(login, kind); }

  // The panel shown now, by what a user sees.
  std::string Shown(Form &login) {
    // The order of this table is the order of the names in the result.
    const std::pair<AccountPanel, const char *> panels[] = {{AccountPanel::kLogin, "login"},
                                                            {AccountPanel::kNewAccount, "new account"},
                                                            {AccountPanel::kForgotPassword, "forgot password"},
                                                            {AccountPanel::kAccountInfo, "account info"},
                                                            {AccountPanel::kChangePassword, "change password"}};
    // Visible panels are joined with commas, so comparing with one name also checks that no other
    // panel is up. With the login and new account panels both visible the result would be
    // "login,new account"; with none it is empty.
    std::string shown;
    for (auto [kind, name] : panels)
      if (AccountPanelForm(login, kind)->intl()->window()->isVisible())
        shown += std::string(shown.empty() ? "" : ",") + name;
    return shown;
  }

  // A login remembered by an earlier run (AutoLogin with the password, or
  // without it and with none).
  static void Remember(const std::string &account, const std::string &password, bool autoLogin = true) {
    // Tests call this after SetUp has made the manager and still expect its form to offer the
    // login. The manager therefore has to pick up the saved login after its construction, not
    // during it.
    LoginInfo saved;
    // Each copy is bounded by its field and ends in a null; a longer value is cut without notice.
    // Passing the text through "%s" keeps a percent sign in it from being read as a format.
    std::snprintf(saved.Account, sizeof saved.Account, "%s", account.c_str());
    std::snprintf(saved.Password, sizeof saved.Password, "%s", password.c_str());
    saved.AutoLogin = autoLogin;
    SaveLoginInfo(saved);
  }

  // Types the login and presses a button of the login panel.
  void TypeLogin(Form &login, const std::string &account, const std::string &password, bool remember) {
    Form &panel = Panel(login, AccountPanel::kLogin);
    harness.type(panel, kAcctEmailEdit, std::string(harness.text(panel, kAcctEmailEdit).size(), '\b') + account);
    harness.type(panel, kAcctPasswordEdit,
                 std::string(harness.text(panel, kAcctPasswordEdit).size(), '\b') + password);
    // A press toggles the box, so it is pressed only when its state differs from the wanted one.
    if (harness.checked(panel, kAcctRememberCheck) != remember)
      harness.press(panel, kAcctRememberCheck);
  }

  // A click on a control as the window system delivers it: a disabled
  // button takes none.
  void Click(Form &form, int32_t id) {
    QWidget *control = harness.widget(form, id);
    // A fatal assertion leaves only this helper, not the calling test. It is needed because the
    // next line uses the pointer.
    ASSERT_NE(nullptr, control) << id;
    // The rectangle is in the control's own coordinates, so its centre is a point relative to the
    // control, not to the form.
    harness.systemclick(form, id, control->rect().center());
  }

  // Made once the accounts host points at the stand-in.
  void SetUp() override {
    AccountDialogsTest::SetUp();
    manager = NewAccountMgr();
  }
  void TearDown() override {
    // The manager goes before the base fixture is torn down, the reverse of the order in SetUp, so
    // it never outlives what it was made against.
    manager.reset();
    AccountDialogsTest::TearDown();
  }

  std::unique_ptr<QNAccountMgr> manager;
};

TEST_F(AccountLoginTest, LoggingInAndOutAndTheSavedLogin) {
  const std::string password = Secret("Secret-Alice-1");
  // Shows that the dialog really came up. The checks inside the answer do not run if ShowLogin
  // returns without opening the form, and the test would then miss them silently.
  bool opened = false;
  harness.answer(kLoginFormDialog, [&](Form &login) {
    opened = true;
    EXPECT_EQ("Login", login.intl()->window()->windowTitle().toStdString());
    EXPECT_EQ("login", Shown(login));
    Form &panel = Panel(login, AccountPanel::kLogin);
    EXPECT_EQ("", harness.text(panel, kAcctEmailEdit)); // nothing loaded at start
    TypeLogin(login, "alice@example.com", password, false);
    harness.press(panel, kAcctLoginButton);
  });
  ASSERT_TRUE(manager->ShowLogin(nullptr));
  EXPECT_TRUE(opened);
  EXPECT_TRUE(manager->IsLoggedInAs("alice@example.com"));
  // The account is compared with its case: the same address with a capital A is not the one logged
  // in.
  EXPECT_FALSE(manager->IsLoggedInAs("Alice@example.com"));
  // Without "Remember Password" the password is not stored.
  EXPECT_EQ("100", Stored("Version"));
  EXPECT_EQ("alice@example.com", Stored("Account"));
  EXPECT_EQ("", Stored("Password"));
  EXPECT_EQ("OFF", Stored("AutoLogin"));

  // Logged in: the name comes without a dialog.
  char name[8] = {};
  ASSERT_TRUE(manager->GetAccountName(nullptr, name, sizeof name));
  EXPECT_STREQ("alice@e", name);
  EXPECT_EQ(0u, harness.pending());

  // Logging out ends the login but does not wipe the saved account name, so that is still stored
  // afterwards, with no password and AutoLogin off.
  manager->Logout();
  EXPECT_FALSE(manager->IsLoggedInAs("alice@example.com"));
  EXPECT_FALSE(manager->IsLoggedInAs("Alice@example.com"));
  EXPECT_EQ("alice@example.com", Stored("Account"));
  EXPECT_EQ("", Stored("Password"));
  EXPECT_EQ("OFF", Stored("AutoLogin"));
}

TEST_F(AccountLoginTest, ARememberedLoginIsOfferedByGetAccountNameAndShowLoginAlwaysAsks) {
  const std::string password = Secret("Secret-Alice-1");
  Remember("alice@example.com", password);
  harness.answer(kLoginFormDialog, [&](Form &login) {
    Form &panel = Panel(login, AccountPanel::kLogin);
    EXPECT_EQ("alice@example.com", harness.text(panel, kAcctEmailEdit));
    EXPECT_EQ(password, harness.text(panel, kAcctPasswordEdit));
    EXPECT_TRUE(harness.checked(panel, kAcctRememberCheck));
    harness.press(panel, kAcctLoginButton);
  });
  char name[256];
  // With a login remembered but nobody logged in yet, the call opens the form. It fills the name
  // only after the login button was pressed there; AutoLogin alone does not log in.
  ASSERT_TRUE(manager->GetAccountName(nullptr, name, sizeof name));
  EXPECT_STREQ("alice@example.com", name);
  EXPECT_EQ(password, Stored("Password"));
  EXPECT_EQ("ON", Stored("AutoLogin"));

  // ShowLogin asks again even when logged in; Cancel changes nothing.
  harness.answer(kLoginFormDialog, [&](Form &login) { harness.press(login, 2); });
  // False says that this form was cancelled, not that nobody is logged in: the earlier login still
  // holds on the next line.
  EXPECT_FALSE(manager->ShowLogin(nullptr));
  EXPECT_TRUE(manager->IsLoggedInAs("alice@example.com"));
  EXPECT_EQ(0u, harness.pending());
}

TEST_F(AccountLoginTest, ARefusedLoginShowsTheServersTextAndStaysOnTheLoginPanel) {
  const std::string wrong = Secret("Wrong-Password-7");
  std::vector<std::string> errors;
  harness.answer(kLoginFormDialog, [&](Form &login) {
    TypeLogin(login, "alice@example.com", wrong, false);
    Form &panel = Panel(login, AccountPanel::kLogin);
    // Login, Change Password and Account Info all check the login first.
    for (int32_t button : {kAcctLoginButton, kAcctChangePasswordButton, kAcctInfoButton}) {
      // Each refused press brings its own error, so one has to be expected per round and before
      // the press that causes it.
      ExpectError(&errors);
      harness.press(panel, button);
      EXPECT_EQ("login", Shown(login)) << button;
    }
    harness.press(login, 2);
  });
  EXPECT_FALSE(manager->ShowLogin(nullptr));
  // This constructor makes three copies of the text, one for each button.
  EXPECT_EQ(std::vector<std::string>(3, "Web Server Login error|Login error: Invalid account or password"), errors);
  EXPECT_FALSE(manager->IsLoggedInAs("alice@example.com"));
  // Each press sent one login request, and since all were refused, none went on to ask for the
  // account record.
  EXPECT_EQ(3u, server.CountRequests(kAcctLogin));
  EXPECT_EQ(0u, server.CountRequests(kAcctGetAccount));
}

// The panel switching: each panel's way there and back.
TEST_F(AccountLoginTest, EachPanelIsReachedFromTheLoginPanelAndReturnsToIt) {
  const std::string password = Secret("Secret-Alice-1");
  harness.answer(kLoginFormDialog, [&](Form &login) {
    // Typed once for all four ways. New account and forgot password open without a login request;
    // the other two send this login, so it must still be in the fields after the earlier panels
    // have come and gone.
    TypeLogin(login, "alice@example.com", password, false);
    Form &panel = Panel(login, AccountPanel::kLogin);
    const struct {
      int32_t button;
      AccountPanel kind;
      const char *name;
    } ways[] = {{kAcctNewAccountButton, AccountPanel::kNewAccount, "new account"},
                {kAcctForgotPasswordButton, AccountPanel::kForgotPassword, "forgot password"},
                {kAcctInfoButton, AccountPanel::kAccountInfo, "account info"},
                {kAcctChangePasswordButton, AccountPanel::kChangePassword, "change password"}};
    for (const auto &way : ways) {
      harness.press(panel, way.button);
      EXPECT_EQ(way.name, Shown(login));
      // Writes a picture of the form with this panel up, named by the number behind the panel's
      // enum value.
      FormHarness::render(login, testkit::ReviewFolder(QUILLON_REVIEW_DIR) + "/login_" +
                                     std::to_string(static_cast<int>(way.kind)) + ".png");
      // This is the panel's own cancel button, which leads back to the login panel. Button 2,
      // pressed on the login form further down, closes the whole form.
      harness.press(Panel(login, way.kind), kAcctPanelCancel);
      EXPECT_EQ("login", Shown(login));
      EXPECT_EQ("Login", login.intl()->window()->windowTitle().toStdString());
    }
    FormHarness::render(login, testkit::ReviewFolder(QUILLON_REVIEW_DIR) + "/login_0.png");
    harness.press(login, 2);
  });
  EXPECT_FALSE(manager->ShowLogin(nullptr));
  // Account info and change password each loaded the account after a login.
  EXPECT_EQ(2u, server.CountRequests(kAcctLogin));
  EXPECT_EQ(2u, server.CountRequests(kAcctGetAccount));
}

TEST_F(AccountLoginTest, AccountInfoShowsTheRecordAndSavesOnlyAfterAnEdit) {
  const std::string password = Secret("Secret-Alice-1");
  harness.answer(kLoginFormDialog, [&](Form &login) {
    TypeLogin(login, "alice@example.com", password, false);
    harness.press(Panel(login, AccountPanel::kLogin), kAcctInfoButton);
    Form &info = Panel(login, AccountPanel::kAccountInfo);
    EXPECT_EQ("alice@example.com", harness.text(info, kAcctAccountEdit));
    // The account can be read here but not edited; only the other fields of the record are open to
    // change.
    EXPECT_FALSE(harness.enabled(info, kAcctAccountEdit));
    EXPECT_EQ("Alice Liddell", harness.text(info, kAcctContactEdit));
    EXPECT_EQ("Looking Glass Ltd", harness.text(info, kAcctCompanyEdit));
    EXPECT_EQ("555-0100", harness.text(info, kAcctTelephoneEdit));
    // The panels share control ids. On the login panel this id opens the new account panel, while
    // here it is the button that saves. It stays disabled until a field is edited, as the check
    // after typing the address shows.
    EXPECT_FALSE(harness.enabled(info, kAcctNewAccountButton));
    harness.type(info, kAcctAddress2Edit, "Wonderland");
    EXPECT_TRUE(harness.enabled(info, kAcctNewAccountButton));
    harness.press(info, kAcctNewAccountButton);
    EXPECT_EQ("login", Shown(login));
    harness.press(login, 2);
  });
  manager->ShowLogin(nullptr);
  const KitAccount stored = server.Account("alice@example.com");
  EXPECT_EQ("Wonderland", stored.address2);
  EXPECT_EQ("Alice Liddell", stored.contactName);
  EXPECT_EQ(password, stored.password); // the record goes back whole
}

TEST_F(AccountLoginTest, ChangingThePasswordChecksTheConfirmationAndLogsInWithTheNewOne) {
  const std::string password = Secret("Secret-Alice-1");
  const std::string fresh = Secret("New-Pass-42");
  std::vector<std::string> errors;
  harness.answer(kLoginFormDialog, [&](Form &login) {
    // The box is ticked so that the final login stores the new password, which the last check of
    // the test reads back.
    TypeLogin(login, "alice@example.com", password, true);
    harness.press(Panel(login, AccountPanel::kLogin), kAcctChangePasswordButton);
    Form &change = Panel(login, AccountPanel::kChangePassword);
    // The current password is not filled in, so the new one can be typed without backspaces first.
    EXPECT_EQ("", harness.text(change, kAcctPasswordEdit));
    ExpectError(&errors);
    harness.press(change, kAcctNewAccountButton); // blank
    harness.type(change, kAcctPasswordEdit, fresh);
    // Differs from the new password only in its capitals, so the refusal shows that the two fields
    // are compared with case.
    harness.type(change, kAcctConfirmPasswordEdit, "new-pass-42"); // case differs
    ExpectError(&errors);
    harness.press(change, kAcctNewAccountButton);
    EXPECT_EQ("change password", Shown(login));
    // Both refusals happen in the form: up to here no update has been sent to the server.
    EXPECT_EQ(0u, server.CountRequests(kAcctUpdateAccount));
    // Eleven backspaces remove "new-pass-42". The password field is not typed again, so it must
    // have kept its text through the refusal.
    harness.type(change, kAcctConfirmPasswordEdit, std::string(11, '\b') + fresh);
    harness.press(change, kAcctNewAccountButton);
    EXPECT_EQ("login", Shown(login));
    // The old password is refused now: the login offers the new one.
    EXPECT_EQ(fresh, harness.text(Panel(login, AccountPanel::kLogin), kAcctPasswordEdit));
    harness.press(Panel(login, AccountPanel::kLogin), kAcctLoginButton);
  });
  EXPECT_TRUE(manager->ShowLogin(nullptr));
  EXPECT_EQ((std::vector<std::string>{"Input Error|Password must not be blank", "Input Error|Passwords do not match"}),
            errors);
  EXPECT_EQ(fresh, server.Account("alice@example.com").password);
  EXPECT_TRUE(manager->IsLoggedInAs("alice@example.com"));
  EXPECT_EQ(fresh, Stored("Password"));
}

// A password changed and the form cancelled: the remembered login and the
// manager's own hold the new password, and the next login is accepted.
TEST_F(AccountLoginTest, AChangedPasswordReplacesTheRememberedOneEvenWhenTheFormIsCancelled) {
  const std::string password = Secret("Secret-Alice-1");
  const std::string fresh = Secret("Changed-Pass-9");
  Remember("alice@example.com", password);
  // The panel's save button has already changed the password on the server when the form itself is
  // cancelled, so the cancel cannot take that change back.
  auto changeAndCancel = [&](Form &login) {
    Form &panel = Panel(login, AccountPanel::kLogin);
    EXPECT_EQ(password, harness.text(panel, kAcctPasswordEdit));
    harness.press(panel, kAcctChangePasswordButton);
    Form &change = Panel(login, AccountPanel::kChangePassword);
    harness.type(change, kAcctPasswordEdit, fresh);
    harness.type(change, kAcctConfirmPasswordEdit, fresh);
    harness.press(change, kAcctNewAccountButton);
    EXPECT_EQ("login", Shown(login));
    harness.press(login, 2);
  };
  harness.answer(kLoginFormDialog, changeAndCancel);
  char name[256];
  // The call fails since nobody logged in, even though the password change went through.
  EXPECT_FALSE(manager->GetAccountName(nullptr, name, sizeof name));
  // Fatal, because the logins below are typed from the new password and mean nothing if the server
  // does not hold it.
  ASSERT_EQ(fresh, server.Account("alice@example.com").password);
  EXPECT_EQ(fresh, Stored("Password"));
  EXPECT_EQ("ON", Stored("AutoLogin"));
  EXPECT_EQ("alice@example.com", Stored("Account"));

  // The same manager offers the new password, and the server takes it.
  auto loginAsOffered = [&](Form &login) {
    Form &panel = Panel(login, AccountPanel::kLogin);
    EXPECT_EQ("alice@example.com", harness.text(panel, kAcctEmailEdit));
    EXPECT_EQ(fresh, harness.text(panel, kAcctPasswordEdit));
    harness.press(panel, kAcctLoginButton);
  };
  // An answer serves one dialog, so the same handler is queued again for each form that opens.
  harness.answer(kLoginFormDialog, loginAsOffered);
  EXPECT_TRUE(manager->ShowLogin(nullptr));
  // So does a manager that starts from the saved login (the next run).
  std::unique_ptr<QNAccountMgr> next = NewAccountMgr();
  harness.answer(kLoginFormDialog, loginAsOffered);
  ASSERT_TRUE(next->GetAccountName(nullptr, name, sizeof name));
  EXPECT_STREQ("alice@example.com", name);
  EXPECT_EQ(0u, harness.pending());
}

// Where no password of that account was kept, a change stores none.
TEST_F(AccountLoginTest, AChangedPasswordIsNotStoredWhereNoneOfThatAccountWasKept) {
  const struct {
    const char *what;
    const char *account;
    bool remember;
  } cases[] = {{"another account remembered", "bob@example.com", true},
               {"the account without Remember Password", "alice@example.com", false}};
  int round = 0;
  for (const auto &c : cases) {
    // Read from the server each round because the round before changed it: the second round logs
    // in with "Round-Pass-1" and changes it to "Round-Pass-2".
    const std::string current = server.Account("alice@example.com").password;
    const std::string fresh = Secret("Round-Pass-" + std::to_string(++round));
    Remember(c.account, c.remember ? Secret("Bobs-Pass-3") : "", c.remember);
    // Taken after Remember and before the form opens, so it is what this case had stored: bob's
    // password in the first round, nothing in the second.
    const std::string before = Stored("Password");
    // A new manager per round starts from this round's saved login and carries nothing over from
    // the round before. The fixture's own manager is not used here.
    std::unique_ptr<QNAccountMgr> fresher = NewAccountMgr();
    harness.answer(kLoginFormDialog, [&](Form &login) {
      TypeLogin(login, "alice@example.com", current, false);
      harness.press(Panel(login, AccountPanel::kLogin), kAcctChangePasswordButton);
      Form &change = Panel(login, AccountPanel::kChangePassword);
      harness.type(change, kAcctPasswordEdit, fresh);
      harness.type(change, kAcctConfirmPasswordEdit, fresh);
      harness.press(change, kAcctNewAccountButton);
      harness.press(login, 2);
    });
    EXPECT_FALSE(fresher->ShowLogin(nullptr)) << c.what;
    EXPECT_EQ(fresh, server.Account("alice@example.com").password) << c.what;
    EXPECT_EQ(before, Stored("Password")) << c.what;
    EXPECT_EQ(c.account, Stored("Account")) << c.what;
    EXPECT_EQ(c.remember ? "ON" : "OFF", Stored("AutoLogin")) << c.what;
  }
}

TEST_F(AccountLoginTest, ANewAccountIsCheckedCreatedMailedAndNotified) {
  std::vector<std::string> errors;
  std::string message;
  harness.answer(kLoginFormDialog, [&](Form &login) {
    harness.press(Panel(login, AccountPanel::kLogin), kAcctNewAccountButton);
    Form &create = Panel(login, AccountPanel::kNewAccount);
    // Two kinds of bad address: one without an at sign, and one of only a comma and spaces, which
    // is not blank text but holds no address.
    for (const char *email : {"no-at-sign", " , "}) {
      // Twenty backspaces are more than any text typed here before, the longest being the 10
      // characters of "no-at-sign". The surplus ones find nothing to delete.
      harness.type(create, kAcctAccountEdit, std::string(20, '\b') + email);
      ExpectError(&errors);
      harness.press(create, kAcctNewAccountButton);
    }
    harness.type(create, kAcctAccountEdit, std::string(20, '\b') + "new@x.org");
    // A name of only spaces is refused like a missing one.
    harness.type(create, kAcctContactEdit, "   ");
    ExpectError(&errors);
    harness.press(create, kAcctNewAccountButton);
    EXPECT_EQ(0u, server.Requests().size()); // refused before any request
    // The three backspaces take out the three spaces typed before, so the stored name is "Nina
    // New" with nothing in front.
    harness.type(create, kAcctContactEdit, "\b\b\bNina New");
    // Queued before the press below, because that press opens this dialog while the login form's
    // own answer is still running.
    harness.answer(144, [&](Form &f) {
      message = f.intl()->window()->windowTitle().toStdString() + "|" + harness.text(f, kPromptMessage);
      harness.press(f, 1112);
    });
    harness.press(create, kAcctNewAccountButton);
    EXPECT_EQ("login", Shown(login));
    harness.press(login, 2);
  });
  manager->ShowLogin(nullptr);
  EXPECT_EQ((std::vector<std::string>{"Create Account Error|Error: You must provide a valid email address",
                                      "Create Account Error|Error: You must provide a valid email address",
                                      "Create Account Error|Error: You must provide a name for your account"}),
            errors);
  EXPECT_EQ("temporary password emailed|A temporary password was emailed to you, use the temporary password to "
            "login or change your password. If you did not receive an email click 'forgot password' ",
            message);
  const KitAccount made = server.Account("new@x.org");
  // Fatal, so that the password of an account that was not created does not reach the set of
  // secrets.
  ASSERT_EQ("new@x.org", made.account);
  // This password was generated during the run and is not known to the test beforehand, so it is
  // added by hand for the log search at the end.
  UsedSecrets().insert(made.password);
  EXPECT_EQ(10u, made.password.size());
  EXPECT_EQ("help@maker.example,new@x.org", made.notifyAddresses);
  EXPECT_EQ("Nina New", made.contactName);
  // Fatal, because the next line takes the first mail by index.
  ASSERT_EQ(1u, emailer.mails.size());
  const SentMail &mail = emailer.mails[0];
  EXPECT_EQ("Your account can be accessed with this temporary password: " + made.password, mail.body);
  EXPECT_EQ("new@x.org", mail.recipient);
  EXPECT_EQ("new@x.org", mail.sender);
  EXPECT_EQ("Password Reset", mail.subject);
  EXPECT_EQ("USER_APP", mail.category);
}

TEST_F(AccountLoginTest, AForgottenPasswordIsResetAndMailed) {
  std::vector<std::string> errors;
  std::string splash;
  harness.answer(kLoginFormDialog, [&](Form &login) {
    harness.press(Panel(login, AccountPanel::kLogin), kAcctForgotPasswordButton);
    Form &forgot = Panel(login, AccountPanel::kForgotPassword);
    harness.type(forgot, kAcctEmailEdit, "nobody@x.org");
    ExpectError(&errors);
    harness.press(forgot, kAcctNewAccountButton);
    EXPECT_EQ("forgot password", Shown(login));
    harness.type(forgot, kAcctEmailEdit, std::string(12, '\b') + "alice@example.com");
    harness.answer(144, [&](Form &f) {
      splash = f.intl()->window()->windowTitle().toStdString() + "|" + harness.text(f, kPromptMessage);
      harness.press(f, 1112);
    });
    harness.press(forgot, kAcctNewAccountButton);
    EXPECT_EQ("login", Shown(login));
    harness.press(login, 2);
  });
  manager->ShowLogin(nullptr);
  EXPECT_EQ(std::vector<std::string>{"Error|No such account"}, errors);
  EXPECT_EQ("Success|Password Reset email has been sent", splash);
  const std::string reset = server.Account("alice@example.com").password;
  UsedSecrets().insert(reset);
  // The old password has 14 characters, so a length of 10 also shows that it was replaced. The
  // mail checked below must carry exactly this new one.
  EXPECT_EQ(10u, reset.size());
  ASSERT_EQ(1u, emailer.mails.size());
  EXPECT_EQ("Your account be accessed with this temporary password: " + reset, emailer.mails[0].body);
  EXPECT_EQ("alice@example.com", emailer.mails[0].recipient);
}

// Account > Login in a run that starts with a remembered login: the form
// offers it, and logging in as offered keeps it remembered.
TEST_F(AccountLoginTest, ShowLoginOffersTheRememberedLogin) {
  const std::string password = Secret("Secret-Alice-1");
  Remember("alice@example.com", password);
  harness.answer(kLoginFormDialog, [&](Form &login) {
    Form &panel = Panel(login, AccountPanel::kLogin);
    EXPECT_EQ("alice@example.com", harness.text(panel, kAcctEmailEdit));
    EXPECT_EQ(password, harness.text(panel, kAcctPasswordEdit));
    EXPECT_TRUE(harness.checked(panel, kAcctRememberCheck));
    // The user types the login again and leaves the box as it is shown.
    TypeLogin(login, "alice@example.com", password, harness.checked(panel, kAcctRememberCheck));
    Click(panel, kAcctLoginButton);
  });
  ASSERT_TRUE(manager->ShowLogin(nullptr));
  EXPECT_TRUE(manager->IsLoggedInAs("alice@example.com"));
  EXPECT_EQ("alice@example.com", Stored("Account"));
  EXPECT_EQ(password, Stored("Password"));
  EXPECT_EQ("ON", Stored("AutoLogin"));
}

// When the account's record cannot be read, Account Info and Change
// Password have nothing to save: no record goes to the server, neither a
// blank one nor the one of the account shown before.
TEST_F(AccountLoginTest, APanelWhoseRecordCouldNotBeReadSavesNothing) {
  // The fields are filled so that damage shows: a blank record sent to the server would wipe the
  // name and address, and alice's record would replace them.
  KitAccount bob;
  bob.account = "bob@example.com";
  bob.password = Secret("Secret-Bob-2");
  bob.contactName = "Bob Builder";
  bob.address1 = "2 Yard Lane";
  bob.notifyAddresses = "bob@example.com";
  server.AddAccount(bob);
  const std::string alicePassword = Secret("Secret-Alice-1");
  const std::string fresh = Secret("Never-Sent-5");
  // Two panels, each opened once fresh and once after it has shown alice's record. The expected
  // error differs by panel, as each reports the failed read under its own title.
  const struct {
    const char *what;
    int32_t button;
    AccountPanel kind;
    bool aliceFirst; // the panel showed alice's record before
    const char *error;
  } cases[] = {
      {"account info", kAcctInfoButton, AccountPanel::kAccountInfo, false,
       "Web Server Login error|Login error: Server busy"},
      {"account info after another account", kAcctInfoButton, AccountPanel::kAccountInfo, true,
       "Web Server Login error|Login error: Server busy"},
      {"change password", kAcctChangePasswordButton, AccountPanel::kChangePassword, false, "Error|Error: Server busy"},
      {"change password after another account", kAcctChangePasswordButton, AccountPanel::kChangePassword, true,
       "Error|Error: Server busy"},
  };
  for (const auto &c : cases) {
    std::vector<std::string> errors;
    harness.answer(kLoginFormDialog, [&](Form &login) {
      // The panel is fetched while still hidden; the reference stays in use as the panel is
      // opened, cancelled and opened again.
      Form &panel = Panel(login, c.kind);
      if (c.aliceFirst) {
        TypeLogin(login, "alice@example.com", alicePassword, false);
        Click(Panel(login, AccountPanel::kLogin), c.button);
        ASSERT_EQ(c.kind == AccountPanel::kAccountInfo ? "account info" : "change password", Shown(login));
        Click(panel, kAcctPanelCancel);
      }
      TypeLogin(login, "bob@example.com", bob.password, false);
      // Only reading the record is refused, so bob's login itself still succeeds. This must come
      // after alice's turn above, or her record would not load and leave nothing behind to be
      // mixed up. The matching call with 0 and an empty text ends the refusal.
      server.RefuseRequests(kAcctGetAccount, 600199, "Server busy");
      ExpectError(&errors);
      Click(Panel(login, AccountPanel::kLogin), c.button);
      server.RefuseRequests(kAcctGetAccount, 0, "");
      if (c.kind == AccountPanel::kAccountInfo) {
        // Nothing of another account is shown, and an edit does not make
        // the record one to save.
        EXPECT_EQ("bob@example.com", harness.text(panel, kAcctAccountEdit)) << c.what;
        EXPECT_EQ("", harness.text(panel, kAcctContactEdit)) << c.what;
        harness.type(panel, kAcctAddress2Edit, "Wonderland");
      } else {
        // The two entries match and are not blank, so the entries give no reason for a disabled
        // button; only the record that was not read does.
        harness.type(panel, kAcctPasswordEdit, fresh);
        harness.type(panel, kAcctConfirmPasswordEdit, fresh);
      }
      EXPECT_FALSE(harness.enabled(panel, kAcctNewAccountButton)) << c.what;
      // Clicked although it is disabled, through the window system route, which such a button
      // ignores. Had it been enabled, the update would show in the request count below.
      Click(panel, kAcctNewAccountButton);
      Click(panel, kAcctPanelCancel);
      harness.press(login, 2);
    });
    EXPECT_FALSE(manager->ShowLogin(nullptr)) << c.what;
    EXPECT_EQ(std::vector<std::string>{c.error}, errors) << c.what;
    // The server is shared by all rounds of the test, so this count covers the earlier cases too
    // and must still be zero in the last one.
    EXPECT_EQ(0u, server.CountRequests(kAcctUpdateAccount)) << c.what;
    const KitAccount kept = server.Account("bob@example.com");
    EXPECT_EQ("Bob Builder", kept.contactName) << c.what;
    EXPECT_EQ("2 Yard Lane", kept.address1) << c.what;
    // "Wonderland" was typed into this field in the account info cases and must not have arrived.
    EXPECT_EQ("", kept.address2) << c.what;
    EXPECT_EQ("bob@example.com", kept.notifyAddresses) << c.what;
    EXPECT_EQ(bob.password, kept.password) << c.what;
  }

  // Read once the server answers again, the record saves as before.
  harness.answer(kLoginFormDialog, [&](Form &login) {
    TypeLogin(login, "bob@example.com", bob.password, false);
    Click(Panel(login, AccountPanel::kLogin), kAcctInfoButton);
    Form &info = Panel(login, AccountPanel::kAccountInfo);
    EXPECT_EQ("Bob Builder", harness.text(info, kAcctContactEdit));
    harness.type(info, kAcctAddress2Edit, "Site 4");
    Click(info, kAcctNewAccountButton);
    EXPECT_EQ("login", Shown(login));
    harness.press(login, 2);
  });
  manager->ShowLogin(nullptr);
  EXPECT_EQ("Site 4", server.Account("bob@example.com").address2);
  EXPECT_EQ("Bob Builder", server.Account("bob@example.com").contactName);
}

// A new password longer than the account record holds is refused, not cut
// to a password the user never typed; the longest that fits is taken whole.
TEST_F(AccountLoginTest, ANewPasswordLongerThanTheRecordHoldsIsRefused) {
  const std::string password = Secret("Secret-Alice-1");
  // The fillers differ, L here and M below, so leftovers of the first password would show in the
  // second. Cut to 63 characters, this one would end in "-en".
  const std::string tooLong = Secret(std::string(60, 'L') + "-end");  // 64 characters
  const std::string longest = Secret(std::string(59, 'M') + "-end"); // 63 characters
  std::vector<std::string> errors;
  harness.answer(kLoginFormDialog, [&](Form &login) {
    TypeLogin(login, "alice@example.com", password, false);
    Click(Panel(login, AccountPanel::kLogin), kAcctChangePasswordButton);
    Form &change = Panel(login, AccountPanel::kChangePassword);
    harness.type(change, kAcctPasswordEdit, tooLong);
    harness.type(change, kAcctConfirmPasswordEdit, tooLong);
    ExpectError(&errors);
    Click(change, kAcctNewAccountButton);
    EXPECT_EQ("change password", Shown(login));
    EXPECT_EQ(0u, server.CountRequests(kAcctUpdateAccount));
    // Both fields are emptied by the length of the refused password, 64 backspaces each, which
    // relies on the fields having taken all of it.
    harness.type(change, kAcctPasswordEdit, std::string(tooLong.size(), '\b') + longest);
    harness.type(change, kAcctConfirmPasswordEdit, std::string(tooLong.size(), '\b') + longest);
    Click(change, kAcctNewAccountButton);
    EXPECT_EQ("login", Shown(login));
    // All 63 characters must come back to the login panel; the login pressed next then shows that
    // the server took the same text, with no character lost on either way.
    EXPECT_EQ(longest, harness.text(Panel(login, AccountPanel::kLogin), kAcctPasswordEdit));
    Click(Panel(login, AccountPanel::kLogin), kAcctLoginButton);
  });
  EXPECT_TRUE(manager->ShowLogin(nullptr));
  EXPECT_EQ(std::vector<std::string>{"Input Error|Password must not be longer than 63 characters"}, errors);
  EXPECT_EQ(longest, server.Account("alice@example.com").password);
}

} // namespace
