// The notifications client against the stand-in relay: the connect sequence
// and its texts, connection reuse, the answers it makes of the relay's
// replies, and the two mail records as the relay (and Python) read them.
#include "cloud/CloudNotificationsClient.h"

#include "base/TestPeer.h"
#include "base/pStreamRecord.h"
#include "cloud/ServiceClients_test.h"
#include "cloud/TransactionPeers_test.h"
#include "cloud/testkit/MailRelayKit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// port_ is built from relay_.Port(), so relay_ must be declared before it. Destruction runs the
// other way round, and the relay outlives both the moved port and the connections.
class NotificationsTest : public testing::Test {
protected:
  // A fatal failure here keeps the test body from running, so a relay that never came up isn't
  // mistaken for a client fault.
  void SetUp() override { ASSERT_TRUE(relay_.Kit().IdentityServerUp()); }
  std::unique_ptr<CloudNotificationsClient> Client() {
    return std::unique_ptr<CloudNotificationsClient>(CloudNotificationsClientFactory(&connections_, "127.0.0.1"));
  }
  StatusResult Mail(CloudNotificationsClient &client, const char *message = "body") {
    return client.SendEmail(message, "to@example.org", "from@example.org", "subject", "TESTAPP", "origin");
  }
  /// A mail request of six short texts as the session's next request.
  static void WriteMailRequest(MakerServerSession &session) {
    // The writer goes out of scope on return, before the caller transacts, just as the inner
    // braces in SendEmail end its record before Send.
    pStreamWriter record(session.NewRequest(), kNotifySendEmail, kNotifyRecordVersion);
    for (const char *text : {"m", "t", "f", "s", "a", "o"})
      record.PutString(text);
  }

  MailRelayKit relay_;
  MovedServerPort port_{FixedServerPort::kNotifications, relay_.Port()};
  TestConnections connections_;
};

// One way for connecting to fail. arrange is a plain function pointer, so its lambda can't capture
// and works only through the connections and the port it is handed.
struct ConnectFailure {
  const char *name;
  void (*arrange)(TestConnections &, int32_t *port);
  const char *text;
};

// The rows follow the connect sequence: UDP socket, identity answer, SHP connection. The first two
// texts come from kNotificationsStyle, with the host filled in for %s, while the third is the
// connection's own error passed through.
const ConnectFailure kConnectFailures[] = {
    {"no UDP socket", [](TestConnections &c, int32_t *) { c.noUdp = true; },
     "CloudNotificationsClientImpl Create_Udp_Socket Failed"},
    {"no identity answer", [](TestConnections &, int32_t *port) { *port = SilentUdpPort(); },
     "CloudNotifications Server (127.0.0.1) Not On-Line"},
    {"no SHP connection", [](TestConnections &c, int32_t *) { c.RefuseShp("connect refused here"); },
     "connect refused here"},
};

TEST_F(NotificationsTest, EachConnectFailureGivesItsTextAndTheNextMailTriesAgain) {
  for (const ConnectFailure &failure : kConnectFailures) {
    SCOPED_TRACE(failure.name);
    RecordingMsgMgr log;
    TestConnections connections;
    int32_t port = relay_.Port();
    // The row may replace the port, so it has to run before the port is moved and before the
    // client first connects.
    failure.arrange(connections, &port);
    MoveFixedServerPort(FixedServerPort::kNotifications, port);
    std::unique_ptr<CloudNotificationsClient> client(CloudNotificationsClientFactory(&connections, "127.0.0.1"));
    StatusResult result = Mail(*client);
    EXPECT_EQ(kCloudNotConnected, result.code);
    EXPECT_STREQ(failure.text, result.text);
    EXPECT_FALSE(log.Find("CloudNotificationsClientImpl connect").empty());
    // Not connected: the next mail starts the sequence again.
    const int sockets = connections.udpSockets;
    Mail(*client);
    // Exactly one more UDP socket shows that the second mail began the sequence afresh and did not
    // simply repeat the stored failure.
    EXPECT_EQ(sockets + 1, connections.udpSockets.load());
  }
  EXPECT_EQ(0u, relay_.Mails().size());
}

TEST_F(NotificationsTest, FirstMailConnectsTheSecondReusesAndAFailedTransportConnectsAgain) {
  std::unique_ptr<CloudNotificationsClient> client = Client();
  EXPECT_EQ(0, Mail(*client).code);
  // The identity query count stands for the number of connect sequences. It stays at 1 after the
  // second mail, which shows that the connection was reused.
  EXPECT_EQ(1u, relay_.Kit().IdentityQueries());
  EXPECT_EQ(0, Mail(*client).code);
  EXPECT_EQ(1u, relay_.Kit().IdentityQueries());
  EXPECT_EQ(1, connections_.shpConnects.load());
  // The relay drops the connection instead of answering: reply 1.
  relay_.Kit().SetCloseOnRequest(true);
  StatusResult failed = Mail(*client);
  EXPECT_EQ(kTxFailed, failed.code);
  EXPECT_STRNE("", failed.text);
  relay_.Kit().SetCloseOnRequest(false);
  EXPECT_EQ(0, Mail(*client).code);
  // Both counts go from 1 to 2: the failed mail made no new connection itself, and the mail after
  // it made one.
  EXPECT_EQ(2u, relay_.Kit().IdentityQueries());
  EXPECT_EQ(2, connections_.shpConnects.load());
  EXPECT_TRUE(relay_.Kit().WaitForConnections(2));
}

// A reply scripted on the relay and the status the client must make of it. Scripts affect the next
// reply only, so no row disturbs the one after it.
struct MailReplyCase {
  const char *name;
  void (*script)(MailRelayKit &);
  int32_t code;
  const char *text;
};

// The relay names no success reply for mails, so any id but 1 and 10 counts
// as taken; its own status passes through, and status 0 is success.
const MailReplyCase kMailReplyCases[] = {
    {"taken", [](MailRelayKit &) {}, 0, "Success"},
    {"status 0", [](MailRelayKit &r) { r.FailNext(0, "queued for delivery"); }, 0, "Success"},
    {"status 5", [](MailRelayKit &r) { r.FailNext(5, "mailbox full"); }, 5, "mailbox full"},
    {"other id", [](MailRelayKit &r) { r.AnswerNextWith(4242); }, 0, "Success"},
};

TEST_F(NotificationsTest, RelayAnswersBecomeStatuses) {
  std::unique_ptr<CloudNotificationsClient> client = Client();
  for (const MailReplyCase &answer : kMailReplyCases) {
    SCOPED_TRACE(answer.name);
    answer.script(relay_);
    StatusResult result = Mail(*client);
    EXPECT_EQ(answer.code, result.code);
    EXPECT_STREQ(answer.text, result.text);
  }
  // A blind-copy mail goes through the same Send as a plain one, so one case is enough to cover
  // its way back.
  StatusResult bcc = client->SendEmailBcc("m", "t", "f", "s", "b@example.org", "a", "o");
  EXPECT_EQ(0, bcc.code);
  // The relay's plain error text arrives as it was sent.
  relay_.Kit().SetRefuseText("relay busy");
  StatusResult busy = Mail(*client);
  // A plain error text shares its code with a lost connection, so only the text tells the two
  // apart.
  EXPECT_EQ(kTxFailed, busy.code);
  EXPECT_STREQ("relay busy", busy.text);
}

// The form for requests without reply data takes only 930001 as success.
TEST_F(NotificationsTest, StatusOnlyRequestsTakeOnlyTheStatusReply) {
  // The session is used directly because the client sends its mails with TransactAnyReply and
  // offers no way to reach TransactStatus.
  MakerServerSession session(&connections_, "127.0.0.1", GetNotificationsServerPort, kNotificationsStyle);
  WriteMailRequest(session);
  EXPECT_EQ(0, session.TransactStatus(kNotifySendEmail).code);
  relay_.AnswerNextWith(4242);
  WriteMailRequest(session);
  StatusResult other = session.TransactStatus(kNotifySendEmail);
  // The id 4242 that counts as a taken mail in the table above is an error here, and its number is
  // put into the style's text.
  EXPECT_EQ(kCloudUnexpectedReply, other.code);
  EXPECT_STREQ("unexpected response id (4242)", other.text);
  relay_.FailNext(7, "refused");
  WriteMailRequest(session);
  StatusResult refused = session.TransactStatus(kNotifySendEmail);
  EXPECT_EQ(7, refused.code);
  EXPECT_STREQ("refused", refused.text);
}

TEST_F(NotificationsTest, MailRecordsReachTheRelayFieldForField) {
  std::unique_ptr<CloudNotificationsClient> client = Client();
  // The texts within a mail all differ, so two swapped fields would show up in the comparisons
  // below.
  ASSERT_EQ(0, client->SendEmail("the body", "to@x", "from@x", "Subject line", "USER_APP", "Quillon").code);
  ASSERT_EQ(0, client->SendEmailBcc("body two", "to2@x", "from2@x", "Second", "bcc@x, other@x", "EMBLK", "o2").code);
  const std::vector<RelayMail> mails = relay_.Mails();
  ASSERT_EQ(2u, mails.size());
  const RelayMail &plain = mails[0];
  EXPECT_TRUE(plain.wellFormed);
  EXPECT_EQ(910001, plain.requestId);
  EXPECT_EQ(910001u, plain.type);
  EXPECT_EQ(102u, plain.version);
  // The 910001 record has no blind copy field, so the fifth text is expected to be empty; in the
  // 910002 record it sits between subject and application.
  EXPECT_EQ((std::vector<std::string>{"the body", "to@x", "from@x", "Subject line", "", "USER_APP", "Quillon"}),
            (std::vector<std::string>{plain.message, plain.to, plain.from, plain.subject, plain.blindCopy,
                                      plain.application, plain.origin}));
  const RelayMail &bcc = mails[1];
  EXPECT_TRUE(bcc.wellFormed);
  EXPECT_EQ(910002, bcc.requestId);
  EXPECT_EQ(910002u, bcc.type);
  EXPECT_EQ(102u, bcc.version);
  EXPECT_EQ((std::vector<std::string>{"body two", "to2@x", "from2@x", "Second", "bcc@x, other@x", "EMBLK", "o2"}),
            (std::vector<std::string>{bcc.message, bcc.to, bcc.from, bcc.subject, bcc.blindCopy, bcc.application,
                                      bcc.origin}));
  // The header carries the access-string setting.
  EXPECT_EQ(GetServerAccessString(), plain.accessString);
  EXPECT_EQ(GetServerAccessString(), bcc.accessString);

  // The same bytes as a reader of our own writing sees them.
  const std::string python = PythonWithModules("struct");
  // The field checks above have already run, so a machine without python3 loses only the
  // byte-level comparison.
  SKIP_WITHOUT_PEER(!python.empty(), "python3");
  std::string hex;
  for (const RelayMail &mail : mails) {
    static const char digits[] = "0123456789abcdef";
    for (uint8_t b : mail.payload) {
      // The high half of the byte comes first, so 0x3C becomes "3c". The space after each mail
      // separates the script's arguments, one for each record.
      hex += digits[b >> 4];
      hex += digits[b & 15];
    }
    hex += ' ';
  }
  // Reads a 12-byte little-endian header of type, version and body length, then the texts. Each
  // text has a 4-byte count that includes its final zero: "to@x" has count 5 and takes 9 bytes.
  // The asserts reject a wrong body length or a missing terminator.
  const char kDecode[] = R"PY(
import struct, sys
for arg in sys.argv[1:]:
    b = bytes.fromhex(arg)
    t, v, n = struct.unpack_from('<IIi', b, 0)
    assert n == len(b) - 12
    at, texts = 12, []
    while at < len(b):
        c, = struct.unpack_from('<i', b, at)
        assert b[at + 4 + c - 1] == 0
        texts.append(b[at + 4:at + 4 + c - 1].decode())
        at += 4 + c
    print(t, v, '|'.join(texts))
)PY";
  std::optional<std::string> out = RunPythonScript(python, kDecode, hex);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ("910001 102 the body|to@x|from@x|Subject line|USER_APP|Quillon\n"
            "910002 102 body two|to2@x|from2@x|Second|bcc@x, other@x|EMBLK|o2\n",
            *out);
}

// A relay closes idle connections. The client gives the closed one up when
// told, so the next mail connects again instead of failing on it.
TEST_F(NotificationsTest, AConnectionTheRelayClosedIsReplacedBeforeTheNextMail) {
  // A bare session is needed here, since the client's interface has no IsConnected to wait on.
  MakerServerSession session(&connections_, "127.0.0.1", GetNotificationsServerPort, kNotificationsStyle);
  WriteMailRequest(session);
  Blob *reply = nullptr;
  ASSERT_EQ(0, session.Transact(kNotifySendEmail, &reply).code);
  ASSERT_TRUE(session.IsConnected());
  relay_.Kit().CloseConnections();
  // The close reaches the session asynchronously. Without this wait the next request could still
  // go out on the old connection and fail.
  ASSERT_TRUE(WaitUntil([&] { return !session.IsConnected(); }));
  WriteMailRequest(session);
  EXPECT_EQ(0, session.Transact(kNotifySendEmail, &reply).code);
  // Two identity queries show that a second connection was made, and two mails show that neither
  // request was lost.
  EXPECT_EQ(2u, relay_.Kit().IdentityQueries());
  EXPECT_EQ(2u, relay_.Mails().size());
}

} // namespace
