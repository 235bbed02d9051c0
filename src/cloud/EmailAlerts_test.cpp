// The alerts of the datagram layer reach the relay through the real
// e-mailer: the UDP send queue's idle alert and the watchdog alert of a
// socket endpoint whose receive thread stays away.
#include "cloud/EmailerImpl.h"

#include "base/RefHolder.h"
#include "cloud/ServiceClients_test.h"
#include "cloud/testkit/MailRelayKit.h"
#include "net/UDPSendQueue.h"
#include "net/voUdp.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

class EmailAlertsTest : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(relay_.Kit().IdentityServerUp());
    SetSupportEmailAddress("alerts@example.org");
    EmailerFactory("127.0.0.1");
  }
  void TearDown() override {
    ResetEmailer();
    SetSupportEmailAddress("support@localhost");
  }
  static void ExpectAlert(const RelayMail &mail) {
    EXPECT_TRUE(mail.wellFormed);
    EXPECT_EQ(910001, mail.requestId);
    EXPECT_EQ("alerts@example.org", mail.to);
    EXPECT_EQ("alerts@example.org", mail.from);
    EXPECT_EQ("UDPSrvVNodeMgrImpl", mail.subject);
    EXPECT_EQ("UDP_Name_Server", mail.application);
    EXPECT_EQ("Email_Alert", mail.origin);
  }

  MailRelayKit relay_;
  MovedServerPort port_{FixedServerPort::kNotifications, relay_.Port()};
};

TEST_F(EmailAlertsTest, TheSendQueuesIdleAlertReachesTheRelay) {
  const char *error = nullptr;
  RefHolder<voUdp> endpoint(CreatevoUdp(0, &error));
  ASSERT_TRUE(endpoint) << error;
  {
    std::unique_ptr<UDPSendQueue> queue(CreateUDPSendQueueWith(endpoint.get(), UDPSendQueueTimings{200, 50}));
    ASSERT_TRUE(relay_.WaitForMails(1));
  }
  const RelayMail mail = relay_.Mails()[0];
  ExpectAlert(mail);
  EXPECT_EQ("UNEXPECTED TIMEOUT 1", mail.message);
}

TEST_F(EmailAlertsTest, TheWatchdogAlertOfAStuckReceiveThreadReachesTheRelay) {
  const char *error = nullptr;
  // A receive that waits far longer than the watchdog stands for a stuck
  // receive thread.
  RefHolder<voUdp> stuck(CreatevoUdpWith(0, voUdpTimings{3600 * 1000, 100}, &error));
  RefHolder<voUdp> peer(CreatevoUdp(0, &error));
  ASSERT_TRUE(stuck && peer) << error;
  const uint8_t datagram[] = {'x'};
  ASSERT_TRUE(peer->SendTo(datagram, 1, "127.0.0.1", voUdpLocalPort(stuck.get()), &error)) << error;
  ASSERT_TRUE(relay_.WaitForMails(1));
  const RelayMail mail = relay_.Mails()[0];
  ExpectAlert(mail);
  EXPECT_NE(std::string::npos, mail.message.find("WatchDogError(127.0.0.1,")) << mail.message;
}

} // namespace
