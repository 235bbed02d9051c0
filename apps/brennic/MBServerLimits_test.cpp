// What keeps the server gateway usable and closed to strangers: where it
// listens without a password, the connection limit and its setting, the
// frame limit before a login, and an accept loop that outlives running out
// of descriptors.
#include "brennic/MBServer.h"

#include "base/RegKey.h"
#include "brennic/GatewayTestPeer.h"
#include "brennic/MBProcessor.h"
#include "brennic/TcpListener.h"
#include "net/NetNsTestPeer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

MBServerSettings GuardSettings(const char *user, const char *password) {
  MBServerSettings s;
  s.port = 0;
  std::snprintf(s.user, sizeof s.user, "%s", user);
  std::snprintf(s.password, sizeof s.password, "%s", password);
  return s;
}

// True when a TCP connection to host:port is accepted.
bool Connects(const char *host, int port) {
  RefHolder<TCPAddress> address(CreateTCPAddress(host, port, true));
  char *error = nullptr;
  const int fd = ConnectWithTimeOut(address.get(), 5000, &error);
  if (fd == kNoSocket)
    return false;
  close(fd);
  return true;
}

// Without a password the server listens on the loopback address only, and
// says so; with one it listens on every address.
TEST(MBServerReach, ListensOnLoopbackOnlyWithoutPassword) {
  struct Case {
    const char *password;
    const char *address;
    bool localOnlyLine;
  } cases[] = {{"", "127.0.0.1", true}, {"secret", "0.0.0.0", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.password);
    TestGatewayParent parent;
    RefHolder<MBServer> server(CreateMBServer(&parent));
    ASSERT_TRUE(server->Start(GuardSettings("admin", c.password)));
    EXPECT_STREQ(c.address, server->LocalAddress());
    EXPECT_EQ(c.localOnlyLine ? 1 : 0, parent.LinesStarting("No password set: listening on this computer only."));
    GatewayClient client(server->LocalPort());
    EXPECT_TRUE(client.Login("admin", c.password));
    server->Stop();
    EXPECT_STREQ("", server->LocalAddress());
  }
}

// Gives the private network's loopback a second address, as another
// interface of this computer would have.
bool AddAddress(const char *address, std::string *why) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq ifr{};
  std::snprintf(ifr.ifr_name, IFNAMSIZ, "%s", "lo:1");
  auto *a = reinterpret_cast<sockaddr_in *>(&ifr.ifr_addr);
  a->sin_family = AF_INET;
  inet_pton(AF_INET, address, &a->sin_addr);
  bool ok = fd >= 0 && ioctl(fd, SIOCSIFADDR, &ifr) == 0;
  if (!ok)
    *why = std::string("adding ") + address + ": " + std::strerror(errno);
  if (fd >= 0)
    close(fd);
  return ok;
}

// In a network of its own, a client reaching this computer through another
// of its addresses gets no connection while the password is empty; once a
// password is set it does.
TEST(MBServerReach, ClientFromAnotherAddressGetsNoConnectionWithoutPassword) {
  std::string why;
  bool ran = false;
  std::thread inside([&] {
    if (!EnterPrivateNetwork(&why) || !AddAddress("10.82.0.1", &why))
      return;
    ran = true;
    TestGatewayParent parent;
    RefHolder<MBServer> server(CreateMBServer(&parent));
    ASSERT_TRUE(server->Start(GuardSettings("admin", "")));
    const int port = server->LocalPort();
    EXPECT_FALSE(Connects("10.82.0.1", port));
    GatewayClient local(port);
    EXPECT_TRUE(local.Login("admin", ""));
    server->Stop();

    MBServerSettings guarded = GuardSettings("admin", "secret");
    guarded.port = port;
    ASSERT_TRUE(server->Start(guarded));
    GatewayClient remote(port, "10.82.0.1");
    EXPECT_TRUE(remote.Login("admin", "secret"));
    EXPECT_TRUE(parent.WaitForLineStarting("New connction From:10.82.0.1:"));
  });
  inside.join();
  if (!ran)
    GTEST_SKIP() << "no private network here: " << why;
}

// Beyond the limit a connection is closed as soon as it is accepted, with a
// log line; once a client has gone, a new one is served again.
TEST(MBServerLimitsTest, ConnectionsBeyondTheLimitAreClosedAtOnce) {
  TestGatewayParent parent;
  MBServerLimits limits;
  limits.maxConnections = 3;
  RefHolder<MBServer> server(CreateMBServer(&parent, limits));
  ASSERT_TRUE(server->Start(GuardSettings("admin", "secret")));
  const int port = server->LocalPort();
  std::vector<std::unique_ptr<GatewayClient>> clients;
  for (int i = 0; i < 3; ++i) {
    clients.push_back(std::make_unique<GatewayClient>(port));
    ASSERT_TRUE(clients.back()->Login("admin", "secret")) << i;
  }
  GatewayClient extra(port);
  EXPECT_EQ(-1, extra.Exchange(kSgSaltRequest, {}).id);
  EXPECT_TRUE(parent.WaitForLineStarting("Connection limit(3) reached: connection from 127.0.0.1:"));

  clients.front().reset();
  ASSERT_TRUE(parent.WaitForLine("Receive Closed."));
  GatewayClient next(port);
  EXPECT_TRUE(next.Login("admin", "secret"));
  for (size_t i = 1; i < clients.size(); ++i)
    EXPECT_EQ(kSgTransactionDone, clients[i]->Exchange(kSgTransaction, TransactionPayload(1, {0x03})).id);
}

// The limit comes from the "MaxConnections" setting, 64 unless it holds a
// number of 1 or more.
TEST(MBServerLimitsTest, MaxConnectionsSetting) {
  RegKey key(RegKey::kCurrentUser, kServerGatewayKey);
  struct Case {
    const char *text;
    int32_t limit;
  } cases[] = {{nullptr, 64}, {"3", 3}, {"1", 1}, {"0", 64},       {"-2", 64},
               {"", 64},      {"x", 64}, {"12abc", 64}, {"99999999999", 64}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(none)");
    if (c.text)
      key.PutString(kMaxConnectionsValue, c.text);
    else
      key.DeleteValue(kMaxConnectionsValue);
    EXPECT_EQ(c.limit, ServerGatewayConnectionLimit());
  }

  // Read at Start.
  key.PutString(kMaxConnectionsValue, "1");
  TestGatewayParent parent;
  RefHolder<MBServer> server(CreateMBServer(&parent));
  ASSERT_TRUE(server->Start(GuardSettings("admin", "secret")));
  GatewayClient first(server->LocalPort());
  ASSERT_TRUE(first.Login("admin", "secret"));
  GatewayClient second(server->LocalPort());
  EXPECT_EQ(-1, second.Exchange(kSgSaltRequest, {}).id);
  EXPECT_TRUE(parent.WaitForLineStarting("Connection limit(1) reached"));
  key.DeleteValue(kMaxConnectionsValue);
}

// Before a login a frame may announce 1024 payload bytes; one more closes
// the connection. After the login the transport's own limit holds.
TEST(MBServerLimitsTest, FrameBeforeLoginIsCapped) {
  TestGatewayParent parent;
  RefHolder<MBServer> server(CreateMBServer(&parent));
  ASSERT_TRUE(server->Start(GuardSettings("admin", "secret")));
  const int port = server->LocalPort();

  GatewayClient fits(port);
  EXPECT_EQ(kSgSalt, fits.Exchange(kSgSaltRequest, Bytes(MBProcessor::kMaxFrameBeforeLogin, 'x')).id);
  GatewayClient over(port);
  ASSERT_TRUE(over.Send(kSgSaltRequest, Bytes(MBProcessor::kMaxFrameBeforeLogin + 1, 'x')));
  EXPECT_EQ(-1, over.Receive().id);
  EXPECT_TRUE(parent.WaitForLine("Receive Error(Error SHP packet size=1025)"));

  GatewayClient in(port);
  ASSERT_TRUE(in.Login("admin", "secret"));
  SentFrame f = in.Exchange(kSgTransaction, TransactionPayload(1, Bytes(5000, 0x10)));
  EXPECT_EQ(kSgTransactionFailed, f.id);
  EXPECT_EQ(TextWithNul("Modbus Transaction error:answer of 5000 bytes is too long"), f.Text());
  ASSERT_EQ(1u, parent.Requests().size());
  EXPECT_EQ(5000u, parent.Requests()[0].pdu.size());
}

// The highest descriptor number open now.
int HighestOpenDescriptor() {
  int highest = 2;
  if (DIR *d = opendir("/proc/self/fd")) {
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.')
        highest = std::max(highest, std::atoi(e->d_name));
    closedir(d);
  }
  return highest;
}

// Logs in and reads a register over client; "" or what went wrong.
std::string LoginAndRead(GatewayClient &client) {
  if (!client.Login("admin", "secret"))
    return "login failed";
  SentFrame f = client.Exchange(kSgTransaction, TransactionPayload(1, {0x03, 0x00, 0x07, 0x00, 0x01}));
  if (f.id != kSgTransactionDone || f.payload != Bytes({1, 0x03, 0x02, 0x12, 0x34}))
    return "read answered " + std::to_string(f.id) + ": " + f.Text();
  return "";
}

[[noreturn]] void Quit(const std::string &why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  std::fflush(stderr);
  _exit(1);
}

// Runs in the child: a client connects while the process has no descriptor
// left (the sanitizers' own checks need descriptors too: what they check on
// the way has been checked once before); the accept loop logs the shortage once and keeps trying; once the
// descriptors are free the waiting client and a new one both log in and
// read a register.
void OutliveDescriptorShortage() {
  TestGatewayParent parent;
  parent.SetAnswer([](const uint8_t *, int32_t, int32_t address) -> MBResult * {
    return new PduResult(address, {0x03, 0x02, 0x12, 0x34});
  });
  RefHolder<MBServer> server(CreateMBServer(&parent));
  if (!server->Start(GuardSettings("admin", "secret")))
    Quit("no start");
  const int port = server->LocalPort();
  // A client served before the shortage goes on being served through it.
  GatewayClient early(port);
  if (std::string why = LoginAndRead(early); !why.empty())
    Quit("early client: " + why);

  rlimit old{};
  getrlimit(RLIMIT_NOFILE, &old);
  rlimit low = old;
  low.rlim_cur = static_cast<rlim_t>(HighestOpenDescriptor() + 16);
  if (setrlimit(RLIMIT_NOFILE, &low) != 0)
    Quit("setrlimit failed");
  const int waiting = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (waiting < 0)
    Quit("no socket");
  std::vector<int> fillers;
  for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
    fillers.push_back(fd);
  if (errno != EMFILE)
    Quit("filling stopped with errno " + std::to_string(errno));
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(waiting, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0)
    Quit("connect failed");
  const std::string paused = "Accept Paused(100 ms):accept failed with error " + std::to_string(EMFILE);
  if (!parent.WaitForLineStarting(paused))
    Quit("no shortage line");
  // Several tries pass meanwhile; the shortage is logged once.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  if (parent.LinesStarting("Accept Paused") != 1)
    Quit("shortage logged " + std::to_string(parent.LinesStarting("Accept Paused")) + " times");
  SentFrame during = early.Exchange(kSgTransaction, TransactionPayload(1, {0x03, 0x00, 0x07, 0x00, 0x01}));
  if (during.id != kSgTransactionDone)
    Quit("early client during the shortage: " + during.Text());

  for (int fd : fillers)
    close(fd);
  setrlimit(RLIMIT_NOFILE, &old);
  GatewayClient first(CreateSHPSocketOver(CreateTcpSocket(waiting)));
  if (std::string why = LoginAndRead(first); !why.empty())
    Quit("waiting client: " + why);
  GatewayClient next(port);
  if (std::string why = LoginAndRead(next); !why.empty())
    Quit("new client: " + why);
  if (parent.LinesStarting("Server Listner Closed") || parent.LinesStarting("Connction Error"))
    Quit("the accept loop ended");
  server->Stop();
  std::fprintf(stderr, "served after the shortage\n");
  std::fflush(stderr);
  _exit(0);
}

TEST(MBServerLimitsDeathTest, AcceptLoopOutlivesRunningOutOfDescriptors) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(OutliveDescriptorShortage(), ::testing::ExitedWithCode(0), "served after the shortage");
}

} // namespace
