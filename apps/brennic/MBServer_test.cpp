#include "brennic/MBServer.h"

#include "brennic/GatewayTestPeer.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <string>
#include <thread>

namespace {

constexpr const char *kLocalOnlyLine = "No password set: listening on this computer only.";

int Count(const std::vector<std::string> &lines, const std::string &line) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

MBServerSettings Settings(const char *user, const char *password, int32_t port = 0) {
  MBServerSettings s;
  s.port = port;
  std::snprintf(s.user, sizeof s.user, "%s", user);
  std::snprintf(s.password, sizeof s.password, "%s", password);
  return s;
}

// A server listening on a port the system chose.
class ServerFixture : public ::testing::Test {
protected:
  void Start(const char *user = "admin", const char *password = "secret") {
    server.reset(CreateMBServer(&parent));
    ASSERT_TRUE(server->Start(Settings(user, password)));
    port = server->LocalPort();
    ASSERT_GT(port, 0);
  }
  void TearDown() override { server.reset(); }

  TestGatewayParent parent;
  RefHolder<MBServer> server;
  int port = 0;
};

// The requests of the gateway's table on one connection, in the order a
// careless client might send them.
TEST_F(ServerFixture, ProtocolTable) {
  Start();
  GatewayClient c(port);
  const Bytes readPdu = {0x03, 0x00, 0x10, 0x00, 0x02};
  struct Step {
    const char *what;
    int32_t id;
    std::function<Bytes()> payload;
    int32_t reply;
    std::function<bool(const SentFrame &)> check;
  };
  std::string salt;
  auto text = [](const std::string &t) {
    return [t](const SentFrame &f) { return f.Text() == TextWithNul(t); };
  };
  const Step steps[] = {
      {"transaction before a login", kSgTransaction, [&] { return TransactionPayload(1, readPdu); },
       kSgTransactionFailed, text("Not Logged In.")},
      {"salt", kSgSaltRequest, [] { return Bytes{1, 2, 3}; }, kSgSalt,
       [&](const SentFrame &f) {
         salt = std::string(f.payload.begin(), f.payload.end() - 1);
         return f.payload.size() == 5 && f.payload[4] == 0 &&
                salt.find_first_not_of("0123456789ABCDEF") == std::string::npos;
       }},
      {"keep-alive", kShpKeepAliveId, [] { return Bytes{'K', 'A', 0}; }, kShpKeepAliveReplyId, text("KAR")},
      // The keep-alive left the salt alone.
      {"login", kSgLogin, [&] { return LoginPayload(salt, "secret", "admin"); }, kSgLoginAccepted,
       [](const SentFrame &f) { return f.length == 0 && f.payload.empty(); }},
      {"transaction of 5 bytes", kSgTransaction, [] { return Bytes{0, 0, 0, 0, 1}; }, kSgTransactionFailed,
       text("Transaction format error.")},
      {"transaction of 6 bytes", kSgTransaction, [] { return Bytes{0, 0, 0, 0, 5, 0x07}; }, kSgTransactionDone,
       [](const SentFrame &f) { return f.payload == Bytes({5, 0x07}); }},
      {"unknown id", 77, [] { return Bytes{1}; }, kSgUnknownCommand, text("Unknown Server Gateway Command:77")},
      {"transaction after the unknown id", kSgTransaction, [&] { return TransactionPayload(3, readPdu); },
       kSgTransactionDone,
       [&](const SentFrame &f) {
         Bytes want = {3};
         want.insert(want.end(), readPdu.begin(), readPdu.end());
         return f.payload == want && f.length == 6;
       }},
      // The salt served its login.
      {"login again with the same salt", kSgLogin, [&] { return LoginPayload(salt, "secret", "admin"); },
       kSgLoginRefused, text("No salt.")},
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(s.what);
    SentFrame f = c.Exchange(s.id, s.payload());
    ASSERT_EQ(s.reply, f.id) << f.Text();
    EXPECT_EQ(static_cast<int32_t>(f.payload.size()), f.length);
    EXPECT_TRUE(s.check(f)) << f.Text();
  }
  // The refusal closed the connection.
  EXPECT_EQ(-1, c.Receive().id);
  EXPECT_EQ(2u, parent.Requests().size());
}

// Each refused login is answered, then its connection is closed.
TEST_F(ServerFixture, RefusedLoginClosesTheConnection) {
  Start();
  struct Case {
    const char *what;
    bool salt;
    std::function<Bytes(const std::string &)> login;
    const char *text;
  } cases[] = {
      {"login before any salt", false, [](const std::string &) { return LoginPayload("0000", "secret", "admin"); },
       "No salt."},
      {"login of 16 bytes", true, [](const std::string &) { return Bytes(16, 0); }, "Authorization format error."},
      {"another user", true, [](const std::string &s) { return LoginPayload(s, "secret", "guest"); },
       "Unknown User."},
      {"17 bytes, empty name", true, [](const std::string &s) { return LoginPayload(s, "secret", ""); },
       "Unknown User."},
      {"wrong password", true, [](const std::string &s) { return LoginPayload(s, "secreT", "admin"); },
       "Wrong Password."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    GatewayClient client(port);
    const std::string salt = c.salt ? client.Salt() : "";
    SentFrame f = client.Exchange(kSgLogin, c.login(salt));
    EXPECT_EQ(kSgLoginRefused, f.id);
    EXPECT_EQ(TextWithNul(c.text), f.Text());
    EXPECT_EQ(-1, client.Receive().id);
  }
  EXPECT_TRUE(parent.Requests().empty());
}

// A new salt replaces the old one: a digest of the old salt is refused and
// the connection closed; a login on a new connection goes through.
TEST_F(ServerFixture, StaleSaltIsRefused) {
  Start();
  GatewayClient c(port);
  const std::string first = c.Salt();
  ASSERT_EQ(4u, first.size());
  ASSERT_EQ(kSgLoginAccepted, c.Exchange(kSgLogin, LoginPayload(first, "secret", "admin")).id);
  std::string second = c.Salt();
  ASSERT_EQ(4u, second.size());
  if (second == first)
    GTEST_SKIP() << "the random salt came again";
  EXPECT_EQ(TextWithNul("Wrong Password."), c.Exchange(kSgLogin, LoginPayload(first, "secret", "admin")).Text());
  EXPECT_EQ(-1, c.Receive().id);
  GatewayClient again(port);
  ASSERT_TRUE(again.Login("admin", "secret"));
  EXPECT_EQ(kSgTransactionDone, again.Exchange(kSgTransaction, TransactionPayload(1, {0x03})).id);
}

// A recorded login (salt and digest) sent again on a new connection is
// refused: that connection's salt is another one.
TEST_F(ServerFixture, RecordedLoginReplayedOnANewConnectionIsRefused) {
  Start();
  GatewayClient first(port);
  const std::string salt = first.Salt();
  const Bytes recorded = LoginPayload(salt, "secret", "admin");
  ASSERT_EQ(kSgLoginAccepted, first.Exchange(kSgLogin, recorded).id);
  GatewayClient replay(port);
  const std::string other = replay.Salt();
  ASSERT_EQ(4u, other.size());
  if (other == salt)
    GTEST_SKIP() << "the random salt came again";
  EXPECT_EQ(TextWithNul("Wrong Password."), replay.Exchange(kSgLogin, recorded).Text());
  EXPECT_EQ(-1, replay.Receive().id);
}

TEST_F(ServerFixture, EmptyUserAndPasswordAcceptTheDigestOfTheSaltAlone) {
  Start("", "");
  GatewayClient c(port);
  const std::string salt = c.Salt();
  std::unique_ptr<Hash> digest(CreateMD5Hash(salt.c_str()));
  Bytes payload(digest->Digest(), digest->Digest() + 16);
  payload.push_back(0);
  EXPECT_EQ(kSgLoginAccepted, c.Exchange(kSgLogin, payload).id);
}

// Each connection logs in for itself.
TEST_F(ServerFixture, LoginHoldsForItsConnectionOnly) {
  Start();
  GatewayClient in(port), out(port);
  ASSERT_TRUE(in.Login("admin", "secret"));
  EXPECT_EQ(kSgTransactionDone, in.Exchange(kSgTransaction, TransactionPayload(1, {0x03})).id);
  EXPECT_EQ(TextWithNul("Not Logged In."), out.Exchange(kSgTransaction, TransactionPayload(1, {0x03})).Text());
  EXPECT_EQ(1u, parent.Requests().size());
}

TEST_F(ServerFixture, LogLines) {
  Start("admin", "secret");
  const std::string start = "Listening on (port=0, user=admin, password=********)";
  ASSERT_TRUE(parent.WaitForLine(start));
  {
    GatewayClient c(port);
    // The server logs the connection before it serves it.
    ASSERT_TRUE(c.Login("admin", "secret"));
    int connections = 0;
    for (const std::string &line : parent.Lines())
      if (std::regex_match(line, std::regex("New connction From:127\\.0\\.0\\.1:[0-9]+\n")))
        ++connections;
    EXPECT_EQ(1, connections);
  }
  ASSERT_TRUE(parent.WaitForLine("Receive Closed."));
  server->Stop();
  ASSERT_TRUE(parent.WaitForLine("Server Listner Closed\n"));
  for (const std::string &line : parent.Lines()) {
    EXPECT_EQ(std::string::npos, line.find("secret")) << line;
    // The accept loop ended by Stop is no error.
    EXPECT_NE(0u, line.rfind("Connction Error", 0)) << line;
  }

  EXPECT_EQ(0, Count(parent.Lines(), kLocalOnlyLine));

  // An empty password shows as empty; the next line says who may connect.
  TestGatewayParent other;
  RefHolder<MBServer> open(CreateMBServer(&other));
  ASSERT_TRUE(open->Start(Settings("", "")));
  EXPECT_TRUE(other.WaitForLine("Listening on (port=0, user=, password=)"));
  EXPECT_TRUE(other.WaitForLine(kLocalOnlyLine));
}

TEST_F(ServerFixture, PortInUseFailsStart) {
  Start();
  TestGatewayParent other;
  RefHolder<MBServer> second(CreateMBServer(&other));
  EXPECT_FALSE(second->Start(Settings("", "", port)));
  EXPECT_EQ(0, second->LocalPort());
  const std::string line = "Error(bind failed with error " + std::to_string(EADDRINUSE) +
                           "\n) Initializing Listner on port:" + std::to_string(port) + "\n";
  EXPECT_TRUE(other.WaitForLine(line));
  // The first server still serves.
  GatewayClient c(port);
  EXPECT_EQ(4u, c.Salt().size());
}

// Stop closes every connection, which its client sees, then the listener;
// the server starts again on the same port.
TEST_F(ServerFixture, StopClosesConnectionsAndStartsAgain) {
  Start();
  GatewayClient a(port), b(port);
  ASSERT_TRUE(a.Login("admin", "secret"));
  ASSERT_EQ(4u, b.Salt().size());
  server->Stop();
  EXPECT_EQ(0, server->LocalPort());
  EXPECT_EQ(-1, a.Receive().id);
  EXPECT_EQ(-1, b.Receive().id);
  EXPECT_TRUE(parent.WaitForLine("Server Listner Closed\n"));
  // Nobody listens any more.
  RefHolder<TCPAddress> address(CreateTCPAddress("127.0.0.1", port, true));
  char *error = nullptr;
  EXPECT_EQ(kNoSocket, ConnectWithTimeOut(address.get(), 5000, &error));

  ASSERT_TRUE(server->Start(Settings("admin", "secret", port)));
  GatewayClient again(port);
  EXPECT_TRUE(again.Login("admin", "secret"));
}

// Clients come and go while the server runs; each new connection finds the
// ones whose clients left already released.
TEST_F(ServerFixture, ClientsComeAndGo) {
  Start();
  for (int i = 0; i < 20; ++i) {
    GatewayClient c(port);
    ASSERT_TRUE(c.Login("admin", "secret")) << i;
  }
  GatewayClient last(port);
  EXPECT_TRUE(last.Login("admin", "secret"));
}

// One connection's requests are answered in the order they were sent.
TEST_F(ServerFixture, RequestsOfAConnectionAreServedInOrder) {
  Start();
  GatewayClient c(port);
  ASSERT_TRUE(c.Login("admin", "secret"));
  for (uint8_t i = 0; i < 50; ++i)
    ASSERT_TRUE(c.Send(kSgTransaction, TransactionPayload(i, {0x03, i})));
  for (uint8_t i = 0; i < 50; ++i) {
    SentFrame f = c.Receive();
    ASSERT_EQ(kSgTransactionDone, f.id);
    EXPECT_EQ(Bytes({i, 0x03, i}), f.payload);
  }
}

// Connections reach the parent at once; a link that refuses a second
// transaction while one runs answers that client with its own text.
TEST_F(ServerFixture, ConcurrentTransactionRefusedByTheLinkReachesItsClient) {
  std::mutex lock;
  std::condition_variable changed;
  bool entered = false, release = false;
  std::mutex busy;
  parent.SetAnswer([&](const uint8_t *pdu, int32_t length, int32_t address) -> MBResult * {
    std::unique_lock<std::mutex> link(busy, std::try_to_lock);
    if (!link.owns_lock())
      return CreateMBResultError("Transaction already running", 3);
    std::unique_lock<std::mutex> guard(lock);
    entered = true;
    changed.notify_all();
    changed.wait_for(guard, std::chrono::seconds(20), [&] { return release; });
    return new PduResult(address, Bytes(pdu, pdu + length));
  });
  Start();
  GatewayClient first(port), second(port);
  ASSERT_TRUE(first.Login("admin", "secret"));
  ASSERT_TRUE(second.Login("admin", "secret"));
  ASSERT_TRUE(first.Send(kSgTransaction, TransactionPayload(1, {0x03, 0x01})));
  {
    std::unique_lock<std::mutex> guard(lock);
    ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(20), [&] { return entered; }));
  }
  EXPECT_EQ(TextWithNul("Modbus Transaction error:Transaction already running"),
            second.Exchange(kSgTransaction, TransactionPayload(2, {0x03, 0x02})).Text());
  {
    std::lock_guard<std::mutex> guard(lock);
    release = true;
    changed.notify_all();
  }
  EXPECT_EQ(Bytes({1, 0x03, 0x01}), first.Receive().payload);
}

// Stop while clients keep connecting: every connection is either served or
// closed, and Stop returns.
TEST_F(ServerFixture, StopWhileClientsConnect) {
  Start();
  std::jthread connecting([&](std::stop_token stop) {
    while (!stop.stop_requested()) {
      GatewayClient c(port);
      c.Salt();
    }
  });
  GatewayClient c(port);
  ASSERT_EQ(4u, c.Salt().size());
  server->Stop();
  connecting.request_stop();
  connecting.join();
  EXPECT_TRUE(parent.WaitForLine("Server Listner Closed\n"));
}

} // namespace
