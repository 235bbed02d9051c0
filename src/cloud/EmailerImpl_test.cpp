// The process e-mailer against the stand-in relay: the queue of nine, the
// order and pace of sending, the cut fields, the blind-copy choice, failed
// mails, destruction, concurrent senders, and what reaches the log.
#include "cloud/EmailerImpl.h"

#include "base/CapturedAppLog_test.h"
#include "cloud/CloudNotificationsClient.h"
#include "cloud/ServiceClients_test.h"
#include "cloud/testkit/MailRelayKit.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

class EmailerTest : public testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(relay_.Kit().IdentityServerUp()); }
  void TearDown() override { ResetEmailer(); }

  /// The e-mailer installed for the relay; a mail waits for the relay as
  /// long as the relay holds it.
  Emailer *Install() {
    EmailerTimings timings;
    timings.replyWaitMs = 600000;
    return EmailerFactoryWith("127.0.0.1", timings);
  }
  static bool Mail(const std::string &body, const char **error = nullptr) {
    return GetEmailer()->Send(body.c_str(), "to@example.org", "from@example.org", "subject", "TESTAPP", "origin",
                              error);
  }
  std::vector<std::string> Bodies() {
    std::vector<std::string> bodies;
    for (const RelayMail &mail : relay_.Mails())
      bodies.push_back(mail.message);
    return bodies;
  }

  MailRelayKit relay_;
  MovedServerPort port_{FixedServerPort::kNotifications, relay_.Port()};
};

TEST_F(EmailerTest, BeforeInstallationEverySendIsRefused) {
  const char *error = nullptr;
  EXPECT_FALSE(Mail("b", &error));
  EXPECT_STREQ("Emailer not Init", error);
  error = nullptr;
  EXPECT_FALSE(GetEmailer()->SendEmailBcc("b", "t", "f", "s", "bcc@x", "a", "o", &error));
  EXPECT_STREQ("Emailer not Init", error);
  // And again once the installed one is reset.
  Install();
  ResetEmailer();
  error = nullptr;
  EXPECT_FALSE(Mail("b", &error));
  EXPECT_STREQ("Emailer not Init", error);
}

TEST_F(EmailerTest, NineMailsWaitATenthIsRefusedAndMailsGoOldestFirst) {
  Install();
  relay_.Hold();
  ASSERT_TRUE(Mail("m0"));
  ASSERT_TRUE(relay_.WaitForMails(1)); // in hand, held by the relay
  for (int i = 1; i <= 9; ++i)
    ASSERT_TRUE(Mail("m" + std::to_string(i))) << i;
  const char *error = nullptr;
  EXPECT_FALSE(Mail("refused", &error));
  EXPECT_STREQ("Email que problem", error);
  relay_.Release();
  ASSERT_TRUE(relay_.WaitForMails(2)); // the thread has taken m1
  EXPECT_TRUE(Mail("m10"));
  // One per step without a wait in between: far sooner than the idle wait.
  ASSERT_TRUE(relay_.WaitForMails(11));
  EXPECT_EQ((std::vector<std::string>{"m0", "m1", "m2", "m3", "m4", "m5", "m6", "m7", "m8", "m9", "m10"}), Bodies());
}

TEST_F(EmailerTest, FieldsAreCutToTheirSizes) {
  Install();
  const std::string longText(30000, 'x');
  ASSERT_TRUE(GetEmailer()->SendEmailBcc(longText.c_str(), longText.c_str(), longText.c_str(), longText.c_str(),
                                         longText.c_str(), longText.c_str(), longText.c_str(), nullptr));
  ASSERT_TRUE(relay_.WaitForMails(1));
  const RelayMail mail = relay_.Mails()[0];
  EXPECT_TRUE(mail.wellFormed);
  EXPECT_EQ(20479u, mail.message.size());
  for (const std::string *field : {&mail.to, &mail.from, &mail.subject, &mail.blindCopy})
    EXPECT_EQ(255u, field->size());
  EXPECT_EQ(63u, mail.application.size());
  EXPECT_EQ(63u, mail.origin.size());
}

TEST_F(EmailerTest, ABlindCopyOfBlanksAndCommasCountsAsNone) {
  Install();
  const struct {
    const char *blindCopy;
    int32_t request;
  } kCases[] = {{"", 910001}, {" , ,\t\r\n", 910001}, {",", 910001}, {" a@example.org", 910002}};
  for (const auto &c : kCases)
    ASSERT_TRUE(GetEmailer()->SendEmailBcc("m", "t", "f", "s", c.blindCopy, "a", "o", nullptr));
  ASSERT_TRUE(relay_.WaitForMails(4));
  const std::vector<RelayMail> mails = relay_.Mails();
  for (size_t i = 0; i < mails.size(); ++i) {
    EXPECT_EQ(kCases[i].request, mails[i].requestId) << i;
    EXPECT_TRUE(mails[i].wellFormed) << i;
  }
  EXPECT_EQ(" a@example.org", mails[3].blindCopy);
}

TEST_F(EmailerTest, AFailedMailIsLoggedAndDroppedAndTheNextStillGoes) {
  RecordingMsgMgr log;
  Install();
  relay_.FailNext(5, "mailbox full");
  // Send answers as soon as the mail is queued; the outcome reaches the log.
  EXPECT_TRUE(Mail("first"));
  EXPECT_TRUE(Mail("second"));
  ASSERT_TRUE(relay_.WaitForMails(2));
  EXPECT_TRUE(WaitForLogLine(log, "EmailerImpl::mailbox full"));
  EXPECT_EQ((std::vector<std::string>{"first", "second"}), Bodies());
  EXPECT_EQ(1u, log.Find("EmailerImpl::mailbox full").size());
}

TEST_F(EmailerTest, AnUnreachableRelayIsLoggedWithTheClientsText) {
  RecordingMsgMgr log;
  MoveFixedServerPort(FixedServerPort::kNotifications, SilentUdpPort());
  Install();
  EXPECT_TRUE(Mail("lost"));
  EXPECT_TRUE(WaitForLogLine(log, "EmailerImpl::CloudNotifications Server (127.0.0.1) Not On-Line"));
}

TEST_F(EmailerTest, DestructionStopsAfterTheMailInHandAndDiscardsTheQueue) {
  RecordingMsgMgr log;
  Install();
  relay_.Hold();
  ASSERT_TRUE(Mail("in hand"));
  ASSERT_TRUE(relay_.WaitForMails(1));
  for (const char *body : {"q1", "q2", "q3"})
    ASSERT_TRUE(Mail(body));
  std::jthread reset([&](std::stop_token stop) {
    std::stop_callback leaving(stop, [&] { relay_.Release(); }); // the mail in hand ends
    ResetEmailer();
  });
  ASSERT_TRUE(WaitForLogLine(log, "EmailerImpl stop requested, 3 queued mails discarded"));
  relay_.Release();
  reset.join();
  EXPECT_EQ((std::vector<std::string>{"in hand"}), Bodies());
  const char *error = nullptr;
  EXPECT_FALSE(Mail("after", &error));
  EXPECT_STREQ("Emailer not Init", error);
}

// An idle thread waits on the stop flag too: a reset ends it at once, not
// after the idle wait (the thread owner's stop would time out first).
TEST_F(EmailerTest, AResetEndsAnIdleThreadAtOnce) {
  RecordingMsgMgr log;
  Install();
  ASSERT_TRUE(Mail("one"));
  ASSERT_TRUE(relay_.WaitForMails(1));
  ResetEmailer();
  // The thread ends either on the emailer's stop flag, before its thread
  // object is told to stop, or on that object's request: one of the two
  // lines, and never the time-out.
  EXPECT_FALSE(log.Find("Stopped thread Emailer:TH.").empty() &&
               log.Find("EmailerImpl::threadloop stopping...").empty());
  EXPECT_TRUE(log.Find("Timed out waiting to stop thread").empty());
}

TEST_F(EmailerTest, ConcurrentSendersLoseNoAcceptedMail) {
  Install();
  std::mutex acceptedLock;
  std::set<std::string> accepted;
  std::vector<std::thread> senders;
  for (int t = 0; t < 4; ++t)
    senders.emplace_back([&, t] {
      for (int i = 0; i < 40; ++i) {
        const std::string body = "t" + std::to_string(t) + "-" + std::to_string(i);
        if (Mail(body)) {
          std::lock_guard<std::mutex> guard(acceptedLock);
          accepted.insert(body);
        }
      }
    });
  for (std::thread &sender : senders)
    sender.join();
  ASSERT_FALSE(accepted.empty());
  ASSERT_TRUE(relay_.WaitForMails(accepted.size()));
  const std::vector<std::string> bodies = Bodies();
  EXPECT_EQ(accepted, std::set<std::string>(bodies.begin(), bodies.end()));
  EXPECT_EQ(accepted.size(), bodies.size());
}

TEST_F(EmailerTest, NoLogLineCarriesAMailsText) {
  RecordingMsgMgr log;
  ScopedCapturedLog appLog;
  Install();
  relay_.FailNext(9, "rejected");
  ASSERT_TRUE(GetEmailer()->Send("TempPass-Zq81", "user@example.org", "support@localhost", "Password Reset",
                                 "USER_APP", "Quillon", nullptr));
  ASSERT_TRUE(Mail("TempPass-Zq82"));
  ASSERT_TRUE(relay_.WaitForMails(2));
  ASSERT_TRUE(WaitForLogLine(log, "EmailerImpl::rejected"));
  ResetEmailer();
  EXPECT_EQ(0u, log.Find("TempPass").size());
  for (const std::string &line : appLog.Log().Lines())
    EXPECT_EQ(std::string::npos, line.find("TempPass")) << line;
}

} // namespace
