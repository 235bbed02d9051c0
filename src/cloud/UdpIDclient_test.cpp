// The address request of the identification client against a UDP responder
// on loopback.
#include "cloud/UdpIDclient.h"

#include "net/UdpTestPeer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

std::string IdWord(uint32_t v) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i)
    bytes[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
  return bytes;
}

std::string IdAddressReply(const std::string &text) {
  std::string reply = IdWord(1002) + text;
  reply.resize(36, '\0');
  return reply;
}

TEST(UdpIDclientTest, RepliesThatAreNoAddressEndTheWaitWithServerError) {
  struct Case {
    const char *what;
    std::string reply;
    bool ok;
  };
  const Case cases[] = {
      {"other first word", IdWord(77) + std::string(32, 'x'), false},
      {"too short", std::string("\xEA\x03", 2), false},
      {"address", IdAddressReply("10.1.2.3"), true},
      {"long text is cut", IdWord(1002) + std::string(40, '7'), true},
  };
  for (const Case &c : cases) {
    UdpTestPeer server;
    server.onReceive = [&c](UdpTestPeer &peer, const Datagram &d) { peer.SendTo(c.reply, d.host, d.port); };
    server.Start();
    std::unique_ptr<UdpIDclient> client(UdpIDclientFactory("127.0.0.1", server.Port(), CreateUdpSocket(0)));
    const char *address = nullptr;
    const char *error = nullptr;
    EXPECT_EQ(c.ok, client->RequestInfo(&address, &error)) << c.what;
    if (c.ok)
      EXPECT_EQ(std::string(c.reply.substr(4, 31).c_str()), address) << c.what;
    else
      EXPECT_STREQ("Server error", error) << c.what;
  }
}

TEST(UdpIDclientTest, NoSocketMakesNoClient) { EXPECT_EQ(nullptr, UdpIDclientFactory("127.0.0.1", 1, nullptr)); }

} // namespace
