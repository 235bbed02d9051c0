// The identity server against a Python socket client, a raw UDP peer and
// the identity client; its status; the address it binds to.
#include "cloud/UdpIDserver.h"

#include "base/TestPeer.h"
#include "cloud/UdpIDclient.h"
#include "cloud/UdpIdDatagrams_test.h"
#include "net/UdpTestPeer.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace {

// Checks the server from outside with three kinds of asker (a Python script, a raw UDP peer and
// the project's own client) and from inside with a RecordingUdpSocket that needs no network.
// Servers on real sockets mostly take port 0 and the test asks LocalPort for the number chosen, so
// that runs do not collide. Replies are compared as whole datagrams, which covers the zero padding
// too.
TEST(UdpIDserverTest, PythonClientGetsBothRepliesByteForByte) {
  SKIP_WITHOUT_PEER(HavePython(), "python3");
  std::unique_ptr<UdpIDserver> server(UdpIDserverFactory(0, "Quillon", 100, "127.0.0.1"));
  ASSERT_NE(0, server->LocalPort());
  // The client builds the replies it expects from the datagram layout and
  // names each one that differs.
  const std::string script = "import socket,struct\n"
                             "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
                             "s.bind(('127.0.0.1',0))\n"
                             "s.settimeout(60)\n"
                             "want={1001:struct.pack('<I256sI',1001,b'Quillon',100),"
                             "1002:struct.pack('<I32s',1002,b'127.0.0.1')}\n"
                             "for code in (1001,1002):\n"
                             "  s.sendto(struct.pack('<I',code),('127.0.0.1'," +
                             std::to_string(server->LocalPort()) +
                             "))\n"
                             "  got=s.recvfrom(4096)[0]\n"
                             "  print(code,'same' if got==want[code] else 'differs: '+got.hex())\n";
  // The script stands between double quotes on the command line, so it uses only single quotes
  // itself. In struct's format '<' means little-endian without alignment gaps, and 256s pads the
  // name with zeros: 4 + 256 + 4 = 264 bytes.
  std::optional<std::string> out = RunPeer("python3 -c \"" + script + "\"");
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ("1001 same\n1002 same\n", *out);
  const char *text = nullptr;
  EXPECT_TRUE(server->Status(&text));
  EXPECT_STREQ("Up", text);
}

TEST(UdpIDserverTest, AnswersOnlyRequestsOfAtLeastFourBytesWithAKnownCode) {
  // The name is longer than its field, and the four bytes of 0x01020304 all differ, so a wrong
  // byte order in the value would show.
  std::unique_ptr<UdpIDserver> server(UdpIDserverFactory(0, std::string(300, 'A').c_str(), 0x01020304, "127.0.0.1"));
  UdpTestPeer peer;
  peer.Start();
  // The ignored ones go first: loopback keeps the order, so a reply to any of
  // them would come before the reply to the identity request at the end.
  for (const std::string &ignored : {std::string(), std::string("\xE9\x03\x00", 3), IdWord(1003), IdWord(0),
                                     IdWord(1001 + 0x10000), std::string("\xEA\x03", 2)})
    ASSERT_TRUE(peer.SendTo(ignored, "127.0.0.1", server->LocalPort()));
  // Only the first four bytes select the answer, so a request with more behind them is still
  // served.
  ASSERT_TRUE(peer.SendTo(IdWord(1001) + "trailing bytes", "127.0.0.1", server->LocalPort()));
  ASSERT_TRUE(peer.SendTo(IdWord(1002), "127.0.0.1", server->LocalPort()));
  // Eight datagrams went out and two answers are expected. Among the ignored ones, 1001 + 0x10000
  // equals 1001 in its low 16 bits, which shows that the whole word is compared.
  ASSERT_TRUE(peer.WaitForCount(2));
  const auto received = peer.Received();
  EXPECT_EQ(IdReply(std::string(255, 'A'), 0x01020304), received[0].bytes); // the name cut at 255
  EXPECT_EQ(IdAddressReply("127.0.0.1"), received[1].bytes);
}

TEST(UdpIDserverTest, FailedSendsAndReceiveErrorsTurnTheStatusToErrors) {
  struct Case {
    const char *what;
    void (*hurt)(UdpIDserverImpl &, RecordingUdpSocket &);
    bool up;
    size_t sent;
  };
  // Each case acts on a new server through a lambda without captures, as the plain function
  // pointer requires. "\xE9\x03\0\0" is 1001 and "\xEA\x03\0\0" is 1002 in little-endian bytes;
  // the length 4 is passed because the text contains zeros.
  const Case cases[] = {
      {"fresh", [](UdpIDserverImpl &, RecordingUdpSocket &) {}, true, 0},
      {"answered",
       [](UdpIDserverImpl &s, RecordingUdpSocket &) {
         s.OnReceive(reinterpret_cast<const uint8_t *>("\xE9\x03\0\0"), 4, "10.1.1.1", 5);
         s.OnReceive(reinterpret_cast<const uint8_t *>("\xEA\x03\0\0"), 4, "10.1.1.1", 5);
       },
       true, 2},
      {"receive error", [](UdpIDserverImpl &s, RecordingUdpSocket &) { s.OnError("Recv Error:104"); }, false, 0},
      {"failed send",
       [](UdpIDserverImpl &s, RecordingUdpSocket &socket) {
         socket.failSends = true;
         s.OnReceive(reinterpret_cast<const uint8_t *>("\xEA\x03\0\0"), 4, "10.1.1.1", 5);
       },
       false, 0},
  };
  for (const Case &c : cases) {
    // The server takes ownership of the socket. The raw pointer is kept to inspect what was sent
    // and is valid only while the server lives.
    auto *socket = new RecordingUdpSocket;
    UdpIDserverImpl server(socket, "Quillon", 100);
    c.hurt(server, *socket);
    const char *text = nullptr;
    EXPECT_EQ(c.up, server.Status(&text)) << c.what;
    EXPECT_STREQ(c.up ? "Up" : "Errors", text) << c.what;
    // Fatal on a mismatch, since the checks below index the list.
    ASSERT_EQ(c.sent, socket->sent.size()) << c.what;
    if (c.sent == 2) {
      EXPECT_EQ(IdReply("Quillon", 100), socket->sent[0].bytes);
      EXPECT_EQ(IdAddressReply("10.1.1.1"), socket->sent[1].bytes);
      EXPECT_EQ("10.1.1.1", socket->sent[1].host);
      EXPECT_EQ(5, socket->sent[1].port);
    }
  }
}

TEST(UdpIDserverTest, AddressTextIsCutAt31Characters) {
  auto *socket = new RecordingUdpSocket;
  UdpIDserverImpl server(socket, "Quillon", 100);
  // The field has 32 bytes and the last stays zero, so 31 of these 40 characters are sent.
  const std::string host(40, '7');
  server.OnReceive(reinterpret_cast<const uint8_t *>("\xEA\x03\0\0"), 4, host.c_str(), 9);
  ASSERT_EQ(1u, socket->sent.size());
  EXPECT_EQ(IdAddressReply(host.substr(0, 31)), socket->sent[0].bytes);
}

TEST(UdpIDserverTest, BindsToTheAddressItIsGiven) {
  struct Case {
    const char *address;
    const char *bound;
  };
  const Case cases[] = {{"127.0.0.1", "127.0.0.1"}, {nullptr, "0.0.0.0"}};
  for (const Case &c : cases) {
    std::unique_ptr<UdpIDserver> server(UdpIDserverFactory(0, "Quillon", 100, c.address));
    ASSERT_NE(0, server->LocalPort());
    EXPECT_EQ(c.bound, BoundUdpAddress(server->LocalPort()).value_or("none"));
  }
}

TEST(UdpIDserverTest, PortTakenMakesAServerWithErrors) {
  // This server must stay alive while the second one is made, as it is what holds the port.
  std::unique_ptr<UdpIDserver> first(UdpIDserverFactory(0, "Quillon", 100, "127.0.0.1"));
  ASSERT_NE(0, first->LocalPort());
  std::unique_ptr<UdpIDserver> second(UdpIDserverFactory(first->LocalPort(), "Quillon", 100, "127.0.0.1"));
  const char *text = nullptr;
  // The factory still returns an object when the port is taken, so a caller learns of it from
  // Status or from the port 0, not from a null pointer.
  EXPECT_FALSE(second->Status(&text));
  EXPECT_STREQ("Errors", text);
  EXPECT_EQ(0, second->LocalPort());
}

TEST(UdpIDserverTest, IdentityClientAndQueryAgainstTheServer) {
  std::unique_ptr<UdpIDserver> server(UdpIDserverFactory(0, "Quillon", 100, "127.0.0.1"));
  uint32_t value = 0;
  const char *error = nullptr;
  // Asks by host name and requires the exact application name; the client below uses the dotted
  // address.
  EXPECT_TRUE(UdpIdQuery("localhost", server->LocalPort(), &value, &error, "Quillon", CreateUdpSocket(0)));
  EXPECT_EQ(100u, value);
  std::unique_ptr<UdpIDclient> client(UdpIDclientFactory("127.0.0.1", server->LocalPort(), CreateUdpSocket(0)));
  const char *address = nullptr;
  ASSERT_TRUE(client->RequestInfo(&address, &error)) << error;
  // The server reports the address it saw the request come from, which over loopback is 127.0.0.1.
  EXPECT_STREQ("127.0.0.1", address);
  const char *name = nullptr;
  ASSERT_TRUE(client->RequestId(&name, &value, &error)) << error;
  EXPECT_STREQ("Quillon", name);
}

} // namespace
