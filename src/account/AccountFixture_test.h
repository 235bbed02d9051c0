// What the account dialogs' tests share: the stand-in accounts server on
// the moved accounts port, a recording e-mailer, the harness that answers
// the modal dialogs, and the capture of every log line of the run, which
// must never hold a password the tests used.
#pragma once

#include "base/AppMsgLog.h"
#include "base/RegKey.h"
#include "cloud/ServerHosts.h"
#include "cloud/ServiceClients_test.h"
#include "cloud/testkit/AccountsServerKit.h"
#include "forms/CommonDialogs.h"
#include "forms/Formintl.h"
#include "forms/testkit/FormHarness.h"
#include "net/Emailer.h"
#include "net/NetTestLog.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <mutex>
#include <set>
#include <string>
#include <vector>

struct SentMail {
  std::string body, recipient, sender, subject, category, application;
};

class RecordingEmailer final : public Emailer {
public:
  bool Send(const char *body, const char *recipient, const char *sender, const char *subject, const char *category,
            const char *application, const char **) override {
    mails.push_back({body, recipient, sender, subject, category, application ? application : ""});
    return true;
  }
  bool SendEmailBcc(const char *, const char *, const char *, const char *, const char *, const char *,
                    const char *, const char **) override {
    return false;
  }
  std::vector<SentMail> mails;
};

/// Every log line and record of the run; the secrets the tests used.
class LogCapture final : public AppMsgLog {
public:
  void Write(int, const char *line) override {
    std::lock_guard<std::mutex> guard(lock_);
    lines_.emplace_back(line);
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> guard(lock_);
    return lines_;
  }

private:
  std::mutex lock_;
  std::vector<std::string> lines_;
};

/// The secrets a test typed or the server held, checked against the log at
/// the end of the run.
inline std::set<std::string> &UsedSecrets() {
  static std::set<std::string> secrets;
  return secrets;
}

class AccountDialogsTest : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(server.Kit().IdentityServerUp());
    SetAccountsServerHost("127.0.0.1");
    ASSERT_EQ(server.Port(), GetAccountsServerPort());
    previousEmailer = SetEmailer(&emailer);
    SetSupportEmailAddress("help@maker.example");
    KitAccount alice;
    alice.account = "alice@example.com";
    alice.password = Secret("Secret-Alice-1");
    alice.contactName = "Alice Liddell";
    alice.companyName = "Looking Glass Ltd";
    alice.address1 = "1 Rabbit Hole";
    alice.telephone = "555-0100";
    alice.notifyAddresses = "help@maker.example,alice@example.com";
    alice.credits = 10;
    server.AddAccount(alice);
  }
  void TearDown() override {
    SetEmailer(previousEmailer);
    SetSupportEmailAddress("support@localhost");
    RegKey(RegKey::kCurrentUser, "SOFTWARE\\Talvora").DeleteKey("UserAccountInfo");
    ResetServerLookups();
    EXPECT_TRUE(harness.failures().empty()) << harness.failures().front();
  }

  static std::string Secret(const std::string &text) {
    UsedSecrets().insert(text);
    return text;
  }
  static std::string Stored(const char *name) {
    std::string value;
    return RegKey(RegKey::kCurrentUser, "SOFTWARE\\Talvora\\UserAccountInfo").GetString(name, value) ? value
                                                                                                   : "<none>";
  }
  /// Queues the answer to an error box: its caption and text are recorded.
  void ExpectError(std::vector<std::string> *seen) {
    harness.answer(kErrorDialogId, [this, seen](Form &f) {
      seen->push_back(f.intl()->window()->windowTitle().toStdString() + "|" + harness.text(f, kPromptMessage));
      harness.press(f, 1112);
    });
  }

  FormHarness harness;
  AccountsServerKit server;
  MovedServerPort port{FixedServerPort::kCloudBase, server.Port() - 3};
  RecordingEmailer emailer;
  Emailer *previousEmailer = nullptr;
};
