// The direct and the cloud-relayed connections of the remote run time,
// against the network-controller and cloud-relay stand-ins on loopback.
#include "cloud/ControllerRTRemoteDirect.h"

#include "base/ApplicationName.h"
#include "cloud/ServerHosts.h"
#include "cloud/TransactionRecords.h"
#include "cloud/UdpIDserver.h"
#include "cloud/testkit/NcStandIn.h"
#include "defs/Cord.h"
#include "net/TcpTestPeer.h"
#include "project/RTResultCodes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

Cord LinkBlock() {
  Cord cord;
  cord.Set("Plant", "COM1", 3, "T1");
  return cord;
}

/// A loopback port nobody listens on (TCP or UDP) while it lives.
int IdlePort() {
  // The listener closes when the function returns, which leaves a port number that was just free
  // and has no listener.
  LoopbackListener probe;
  return probe.Port();
}

std::string TooNewText() {
  // Built from theApplicationName, so the expected text follows the name of the program the test
  // runs in.
  return std::string("New server version not support by this version of ") + theApplicationName;
}

TEST(DirectLink, TheIdentityVersionDecides) {
  // Version 143 is the newest that is accepted and 144 the first that is refused; the pairs 100
  // and 200 lie well to either side.
  struct Case {
    uint32_t version;
    bool connects;
  } cases[] = {{143, true}, {100, true}, {144, false}, {200, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.version);
    NcStandIn controller("secret", c.version);
    ControllerRTRemoteDirect rt("127.0.0.1", controller.Port(), "secret");
    // Constructing the run time opens nothing; the first operation does.
    EXPECT_EQ(rt.GetLinkState(), kNcLinkNotTried);
    const StatusResult status = rt.Ping();
    // The version is kept even when it leads to a refusal, so a caller can show it.
    EXPECT_EQ(rt.ServerVersion(), static_cast<int32_t>(c.version));
    if (c.connects) {
      EXPECT_EQ(status.code, kRTOK) << status.text;
      EXPECT_EQ(rt.GetLinkState(), kNcLinkUp);
      // Opening the link adds no command of its own: the controller sees exactly the ping.
      ASSERT_EQ(controller.Requests().size(), 1u);
      EXPECT_EQ(controller.Requests()[0].commandId, kNcPing);
      EXPECT_EQ(controller.Requests()[0].accessString, "secret");
    } else {
      EXPECT_EQ(status.code, kRTConnectFailed);
      EXPECT_EQ(status.text, TooNewText());
      EXPECT_EQ(rt.GetLinkState(), kNcLinkNotTried); // as it was
      // The version is judged before a command goes out, so a refused controller receives none.
      EXPECT_TRUE(controller.Requests().empty());
    }
  }
}

TEST(DirectLink, SilentOrRefusingServersFailTheConnect) {
  // No identity server: not responding.
  const int idle = IdlePort();
  ControllerRTRemoteDirect silent("127.0.0.1", idle, "pw");
  StatusResult status = silent.Ping();
  EXPECT_EQ(status.code, kRTConnectFailed);
  EXPECT_EQ(status.text, "(127.0.0.1:" + std::to_string(idle) + ") NC Server Not Responding");
  EXPECT_EQ(silent.GetLinkState(), kNcLinkFailed);

  // An identity server but no TCP listener: the connect's own text.
  std::unique_ptr<UdpIDserver> identity;
  // The TCP port refuses while an identity server answers on the UDP port of the same number. The
  // callback reports whether the server really got that number, and refusing is null if no such
  // pair was found.
  const std::unique_ptr<RefusingTcpPort> refusing = RefuseWithUdpTwin([&](int port) {
    identity.reset(UdpIDserverFactory(port, "lonely", 143, "127.0.0.1"));
    return identity->LocalPort() == port;
  });
  ASSERT_TRUE(refusing);
  ControllerRTRemoteDirect refused("127.0.0.1", identity->LocalPort(), "pw");
  status = refused.Ping();
  EXPECT_EQ(status.code, kRTConnectFailed);
  EXPECT_NE(std::string(status.text), "");
  // The wording of the connect error is left open; it just has to exist and differ from the text
  // for a missing identity server.
  EXPECT_EQ(std::string(status.text).find("Not Responding"), std::string::npos) << status.text;
  EXPECT_EQ(refused.GetLinkState(), kNcLinkFailed);
}

// The operation that meets the closed connection fails without a retry, and the following one
// connects again by itself.
TEST(DirectLink, ALostConnectionIsReopenedByTheNextOperation) {
  NcStandIn controller("pw");
  ControllerRTRemoteDirect rt("127.0.0.1", controller.Port(), "pw");
  ASSERT_EQ(rt.DevSetV(LinkBlock(), 4.5f).code, kRTOK);
  controller.Script(NcAnswer::Close());
  float value = 0;
  EXPECT_EQ(rt.DevGetV(LinkBlock(), &value).code, kRTRemoteFailed);
  // The link state still tells how the last connecting went, while IsConnected tells whether there
  // is a connection now.
  EXPECT_EQ(rt.GetLinkState(), kNcLinkUp);
  EXPECT_FALSE(rt.IsConnected());
  ASSERT_EQ(rt.DevGetV(LinkBlock(), &value).code, kRTOK);
  // The value set over the first connection is held by the controller, so it is read back over the
  // second. 4.5 is exact as a float, which makes plain equality enough.
  EXPECT_EQ(value, 4.5f);
  EXPECT_TRUE(controller.Kit().WaitForConnections(2));
  EXPECT_EQ(rt.GetLinkState(), kNcLinkUp);
}

TEST(DirectLink, StandInAnswersReachTheCaller) {
  NcStandIn controller("pw");
  ControllerRTRemoteDirect rt("127.0.0.1", controller.Port(), "pw");
  controller.Script(NcAnswer::Error(101015, "Device out of step"));
  StatusResult status = rt.DevSaveNV(LinkBlock());
  // A refusal with a code that does not read as success reaches the caller with its code and text
  // unchanged.
  EXPECT_EQ(status.code, 101015);
  EXPECT_STREQ(status.text, "Device out of step");
  // The history reply comes plain.
  Blob *history = rt.DevGetHistData(LinkBlock(), 0, 1, 60, nullptr);
  // A history of size 0 is still a blob; null would mean that the command failed.
  ASSERT_NE(history, nullptr);
  EXPECT_EQ(history->Size(), 0);
  delete history;
  // A wrong password is refused by the controller.
  ControllerRTRemoteDirect stranger("127.0.0.1", controller.Port(), "guess");
  EXPECT_NE(stranger.Ping().code, kRTOK);
}

// A refusal is a failure whatever code the controller gives it: code 0 (the
// other programs' success) and 101001 (the run time's) come back as reply
// 10 with the controller's text, and the outputs stay as they were.
TEST(DirectLink, ARefusalWithASuccessCodeIsAFailure) {
  NcStandIn controller("pw");
  ControllerRTRemoteDirect rt("127.0.0.1", controller.Port(), "pw");
  for (int32_t code : {0, static_cast<int32_t>(kRTOK)})
    for (const char *text : {"maintenance", ""}) {
      SCOPED_TRACE(std::to_string(code) + " / \"" + text + "\"");
      // A refusal without text gets a standard one that names the reply id, so the caller is not
      // left with an empty message.
      const char *shown = *text ? text : "Refused by the server (reply 10)";
      controller.Script(NcAnswer::Error(code, text));
      StatusResult status = rt.DevSaveNV(LinkBlock());
      EXPECT_FALSE(status.IsOK());
      EXPECT_EQ(status.code, kTxErrorReplyId);
      EXPECT_STREQ(status.text, shown);
      // A scripted answer serves one request, so the second operation needs its own.
      controller.Script(NcAnswer::Error(code, text));
      // A marker value that must survive the refusal, since the reply reader is not run then.
      float value = -3;
      status = rt.DevGetV(LinkBlock(), &value);
      EXPECT_EQ(status.code, kTxErrorReplyId);
      EXPECT_STREQ(status.text, shown);
      EXPECT_EQ(value, -3);
    }
  // The refusals kept the connection.
  EXPECT_EQ(rt.Ping().code, kRTOK);
}

// Sends the cloud lookups to a relay on loopback that knows one controller as "plant". Host and
// port settings are shared by the whole process, so TearDown puts them back for the tests that
// follow.
class CloudLinkTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetCloudServerHost("127.0.0.1");
    MoveFixedServerPort(FixedServerPort::kCloudBase, relay.Port());
    relay.AddController("plant", controller.Port());
  }
  void TearDown() override {
    RestoreFixedServerPorts();
    ResetServerLookups();
  }

  // Declared before relay, which is given this controller's port; the relay is therefore destroyed
  // first.
  NcStandIn controller{"pw"};
  CloudRelayStandIn relay;
};

TEST_F(CloudLinkTest, TheRelayConnectsToTheNamedController) {
  ControllerRTRemoteViaCloud rt("plant", "pw");
  EXPECT_EQ(rt.GetLinkState(), kNcLinkNotTried);
  ASSERT_EQ(rt.DevSetV(LinkBlock(), 2.5f).code, kRTOK);
  float value = 0;
  ASSERT_EQ(rt.DevGetV(LinkBlock(), &value).code, kRTOK);
  EXPECT_EQ(value, 2.5f);
  EXPECT_EQ(rt.GetLinkState(), kNcLinkUp);
  EXPECT_EQ(rt.ServerVersion(), 143);
  // Two commands but one name received: the relay is asked once for each connection, not for each
  // command.
  ASSERT_EQ(relay.NamesReceived().size(), 1u);
  EXPECT_EQ(relay.NamesReceived()[0], std::string("plant", 6)); // with its NUL
  EXPECT_EQ(controller.Requests().back().accessString, "pw");
}

TEST_F(CloudLinkTest, AFrameBehindTheAnswerIsNotLost) {
  // The relay sends a keep-alive frame in the same write as its answer, so both can arrive in one
  // read. Bytes beyond the answer have to be passed on to the client instead of being dropped with
  // the buffer.
  relay.SetTrailingKeepAlive(true);
  ControllerRTRemoteViaCloud rt("plant", "pw");
  ASSERT_EQ(rt.Ping().code, kRTOK);
  // The keep-alive that came in the answer's write was answered.
  EXPECT_TRUE(relay.WaitForRelayedId(kShpKeepAliveReplyId));
}

TEST_F(CloudLinkTest, RelayAnswersThatFail) {
  // The four ways a relay can fail the connect, with the text the caller gets. The version limit
  // also holds through the relay: 144 gives the same message as on a direct link.
  struct Case {
    RelayAnswer answer;
    int32_t version;
    const char *text;
    std::string expected;
  } cases[] = {
      {RelayAnswer::kError, 0, "busy", "Server Error:busy"},
      {RelayAnswer::kUnknown, 0, "", "Unknown Error Connecting to Cloud"},
      {RelayAnswer::kConnect, 144, "", TooNewText()},
      {RelayAnswer::kSilence, 0, "", "Time-Out waiting for server name."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.expected);
    relay.SetAnswer(c.answer, c.version, c.text);
    ControllerRTRemoteViaCloud rt("plant", "pw");
    // Shortens the wait for the relay's answer, which the silent case has to sit out in full.
    rt.SetNameWait(300);
    const StatusResult status = rt.Ping();
    EXPECT_EQ(status.code, kRTConnectFailed);
    EXPECT_EQ(status.text, c.expected);
    // A version that is too new counts as a failed link here, whereas the direct link leaves its
    // state at not tried.
    EXPECT_EQ(rt.GetLinkState(), kNcLinkFailed);
    // A version of 0 marks the cases in which the relay reports none.
    if (c.version)
      EXPECT_EQ(rt.ServerVersion(), c.version);
  }
  // None of the failed connects let a command through to the controller.
  EXPECT_TRUE(controller.Requests().empty());
}

TEST_F(CloudLinkTest, ASilentCloudServerIsNotAvailable) {
  const int idle = IdlePort();
  // Replaces the port set in SetUp; TearDown restores it as before.
  MoveFixedServerPort(FixedServerPort::kCloudBase, idle);
  ControllerRTRemoteViaCloud rt("plant", "pw");
  const StatusResult status = rt.Ping();
  EXPECT_EQ(status.code, kRTConnectFailed);
  EXPECT_EQ(status.text, "(127.0.0.1:" + std::to_string(idle) + ") Cloud Server Not Available");
  EXPECT_EQ(rt.GetLinkState(), kNcLinkFailed);
}

} // namespace
