// The public-address fetcher against a UDP responder on loopback.
#include "simulator/UDPMyIP.h"

#include "cloud/ServerHosts.h"
#include "net/UdpTestPeer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Word(uint32_t v) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i)
    bytes[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
  return bytes;
}

std::string AddressReply(const std::string &text) {
  std::string reply = Word(1002) + text;
  reply.resize(36, '\0');
  return reply;
}

TEST(UDPMyIPTest, FirstAnswerIsKeptAndAskedOnce) {
  UdpTestPeer server;
  server.onReceive = [](UdpTestPeer &peer, const Datagram &d) {
    if (d.bytes == Word(1002))
      peer.SendTo(AddressReply("203.0.113.9"), d.host, d.port);
  };
  server.Start();
  testing::internal::CaptureStdout();
  RefHolder<UDPMyIP> made = CreateUDPMyIP("127.0.0.1", server.Port());
  EXPECT_STREQ("203.0.113.9", made->GetMyIP());
  EXPECT_STREQ("203.0.113.9", made->GetMyIP());
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, printed.find("updmyip OK 203.0.113.9"));
  EXPECT_EQ(made.get(), GetUDPMyIP().get());
  testing::internal::CaptureStdout();
  RefHolder<UDPMyIP> second = CreateUDPMyIP("127.0.0.1", server.Port());
  testing::internal::GetCapturedStdout();
  EXPECT_NE(made.get(), GetUDPMyIP().get()); // replaced
  // Loopback keeps the order of sending: had the answered instance asked
  // again, its two requests would come before the new instance's one.
  ASSERT_TRUE(server.WaitForCount(2));
  const std::vector<Datagram> received = server.Received();
  EXPECT_NE(received[0].port, received[1].port);
  ClearUDPMyIP();
  EXPECT_FALSE(GetUDPMyIP());
}

TEST(UDPMyIPTest, SilentServerGivesNothingAndSaysSo) {
  UdpTestPeer server; // receives, never answers
  server.Start();
  testing::internal::CaptureStdout();
  RefHolder<UDPMyIP> made = CreateUDPMyIP("127.0.0.1", server.Port());
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_STREQ("", made->GetMyIP()); // asks again
  EXPECT_NE(std::string::npos, printed.find("updmyip Server not responding"));
  EXPECT_TRUE(server.WaitForCount(2));
  ClearUDPMyIP();
}

// What is no address is not kept: the fetcher says why and asks again on
// the next call, until the server's own answer comes.
TEST(UDPMyIPTest, OnlyTheServersAddressReplyIsKept) {
  struct Case {
    const char *name;
    bool fromOtherPort; // the first answer comes from another port, the server keeps silent
    const char *printed;
  };
  const Case cases[] = {
      {"the request echoed back", false, "updmyip Server error"},
      {"an answer from another port", true, "updmyip Server not responding"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    UdpTestPeer other; // sends only
    UdpTestPeer server;
    std::atomic<int> asked{0};
    const bool fromOtherPort = c.fromOtherPort;
    server.onReceive = [&](UdpTestPeer &peer, const Datagram &d) {
      if (d.bytes != Word(1002))
        return;
      if (++asked > 1)
        peer.SendTo(AddressReply("203.0.113.7"), d.host, d.port);
      else if (fromOtherPort)
        other.SendTo(AddressReply("6.6.6.6"), d.host, d.port);
      else
        peer.SendTo(d.bytes, d.host, d.port);
    };
    server.Start();
    testing::internal::CaptureStdout();
    RefHolder<UDPMyIP> made = CreateUDPMyIP("127.0.0.1", server.Port());
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, printed.find(c.printed)) << printed;
    testing::internal::CaptureStdout();
    EXPECT_STREQ("203.0.113.7", made->GetMyIP());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(2, asked.load());
    ClearUDPMyIP();
  }
}

// Without a port the fetcher asks on the cloud base port, which a test moves
// onto its own responder.
TEST(UDPMyIPTest, AsksOnTheCloudBasePort) {
  UdpTestPeer server;
  server.onReceive = [](UdpTestPeer &peer, const Datagram &d) {
    if (d.bytes == Word(1002))
      peer.SendTo(AddressReply("198.51.100.4"), d.host, d.port);
  };
  server.Start();
  MoveFixedServerPort(FixedServerPort::kCloudBase, server.Port());
  ResetServerLookups();
  testing::internal::CaptureStdout();
  RefHolder<UDPMyIP> made = CreateUDPMyIP("127.0.0.1");
  testing::internal::GetCapturedStdout();
  EXPECT_STREQ("198.51.100.4", made->GetMyIP());
  ClearUDPMyIP();
  RestoreFixedServerPorts();
  ResetServerLookups();
}

} // namespace
