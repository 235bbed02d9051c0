// What the cloud-history dialogs' tests share: the stand-in accounts and
// cloud-history servers on neighbouring ports (the accounts port is the
// cloud base port + 3, the cloud-history port + 4), and the harness that
// answers the modal dialogs.
#pragma once

#include "cloud/ServerHosts.h"
#include "cloud/ServiceClients_test.h"
#include "cloud/testkit/AccountsServerKit.h"
#include "cloud/testkit/CloudHistServerKit.h"
#include "forms/CommonDialogs.h"
#include "forms/Formintl.h"
#include "forms/testkit/FormHarness.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class CloudHistFixture : public testing::Test {
protected:
  void SetUp() override {
    // The second port may be taken: try other pairs.
    for (int attempt = 0; attempt < 20 && !hist_; ++attempt) {
      server_ = std::make_unique<AccountsServerKit>();
      auto hist = std::make_unique<CloudHistServerKit>(server_->Port() + 1);
      if (server_->Kit().IdentityServerUp() && hist->Kit().IdentityServerUp() && hist->Port() == server_->Port() + 1)
        hist_ = std::move(hist);
    }
    ASSERT_TRUE(hist_);
    port_ = std::make_unique<MovedServerPort>(FixedServerPort::kCloudBase, server_->Port() - 3);
    ResetServerLookups();
    SetAccountsServerHost("127.0.0.1");
    SetCloudHistHost("127.0.0.1");
    ASSERT_EQ(server_->Port(), GetAccountsServerPort());
    ASSERT_EQ(hist_->Port(), GetCloudHistServerPort());
    KitAccount alice;
    alice.account = "alice@example.com";
    alice.password = "Secret-Alice-1";
    alice.credits = 10;
    server_->AddAccount(alice);
  }
  void TearDown() override {
    ResetServerLookups();
    port_.reset();
    hist_.reset();
    server_.reset();
    EXPECT_TRUE(harness.failures().empty()) << harness.failures().front();
  }

  AccountsServerKit &Accounts() { return *server_; }
  CloudHistServerKit &Hist() { return *hist_; }

  /// Queues the answer to an error box: its caption and text are recorded.
  void ExpectError(std::vector<std::string> *seen) {
    harness.answer(kErrorDialogId, [this, seen](Form &f) {
      seen->push_back(f.intl()->window()->windowTitle().toStdString() + "|" + harness.text(f, kPromptMessage));
      harness.press(f, 1112);
    });
  }
  /// Queues the answer to an OK/Cancel question: caption and text recorded.
  void AnswerQuestion(std::vector<std::string> *seen, int32_t button) {
    harness.answer(kOkCancelDialogId, [this, seen, button](Form &q) {
      seen->push_back(q.intl()->window()->windowTitle().toStdString() + "|" + harness.text(q, kPromptMessage));
      harness.press(q, button);
    });
  }

  FormHarness harness;

private:
  std::unique_ptr<AccountsServerKit> server_;
  std::unique_ptr<CloudHistServerKit> hist_;
  std::unique_ptr<MovedServerPort> port_;
};
