// The identity client's two requests against UDP responders on loopback,
// and the short-lived query.
#include "cloud/UdpIDclient.h"

#include "cloud/UdpIdDatagrams_test.h"
#include "net/UdpTestPeer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {

// Runs the client over real loopback sockets. Most tests give a UdpTestPeer a handler that scripts
// the replies, start it, then build a client from the peer's port and a fresh socket. Word 1001
// asks for the identity and 1002 for the address. Expected bytes come from the datagram helpers
// and not from the client, so the layout is checked independently. Other tests bypass the peer:
// they send to port 70000 to make the send fail, pass no socket, or call OnReceive directly.
TEST(UdpIDclientTest, RepliesThatAreNoAddressEndTheWaitWithServerError) {
  struct Case {
    const char *what;
    std::string reply;
    bool ok;
  };
  // An address reply is 36 bytes, a 4-byte word and 32 bytes of text. The 32 sevens fill the field
  // with no terminator and are accepted cut to 31; 40 sevens make 44 bytes and are refused.
  // "\xEA\x03" is the first half of 1002 (0x03EA), so it is too short to hold the code.
  const Case cases[] = {
      {"other first word", IdWord(77) + std::string(32, 'x'), false},
      {"too short", std::string("\xEA\x03", 2), false},
      {"address", IdAddressReply("10.1.2.3"), true},
      {"text filling its field is cut", IdWord(1002) + std::string(32, '7'), true},
      {"longer than an address reply", IdWord(1002) + std::string(40, '7'), false},
      {"short reply without terminator", IdWord(1002) + "ab", false},
      {"bare code, an echo of the request", IdWord(1002), false},
      {"empty text", IdAddressReply(""), false},
      {"identity reply", IdReply("Quillon", 100), false},
  };
  for (const Case &c : cases) {
    UdpTestPeer server;
    // The handler answers whatever arrives without looking at it. It may hold c by reference
    // because the peer is gone before the loop moves to the next case.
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

// Only the server's own address and port answer: a reply from another port
// (another program on the server's host, or anyone) is dropped and the wait
// goes on for the server's.
TEST(UdpIDclientTest, OnlyTheServerAnswers) {
  UdpTestPeer other; // sends only
  UdpTestPeer server;
  server.onReceive = [&other](UdpTestPeer &peer, const Datagram &d) {
    if (d.bytes == IdWord(1002)) {
      other.SendTo(IdAddressReply("6.6.6.6"), d.host, d.port);
      peer.SendTo(IdAddressReply("10.1.2.3"), d.host, d.port);
    } else if (d.bytes == IdWord(1001)) {
      other.SendTo(IdReply("Intruder", 1), d.host, d.port);
      peer.SendTo(IdReply("Quillon", 100), d.host, d.port);
    }
  };
  server.Start();
  // With "localhost" the host given is not a dotted address, so a client that compared that text
  // with the sender's address would drop the right reply as well.
  for (const char *host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    std::unique_ptr<UdpIDclient> client(UdpIDclientFactory(host, server.Port(), CreateUdpSocket(0)));
    const char *address = nullptr;
    const char *error = nullptr;
    ASSERT_TRUE(client->RequestInfo(&address, &error)) << error;
    EXPECT_STREQ("10.1.2.3", address);
    const char *name = nullptr;
    uint32_t value = 0;
    ASSERT_TRUE(client->RequestId(&name, &value, &error)) << error;
    EXPECT_STREQ("Quillon", name);
    EXPECT_EQ(100u, value);
  }
}

TEST(UdpIDclientTest, IdentityRequestTakesOnlyAnIdentityReplyOfExactly264Bytes) {
  // Must outlive the cases, because the last one keeps a pointer into this string.
  const std::string n255(255, 'n');
  struct Case {
    const char *what;
    std::string reply;
    const char *name; // null: "Server error"
    uint32_t value;
  };
  // 264 is 4 + 256 + 4. The reply with word 1003 has the right length, so only its code can be the
  // reason to refuse it. The last name fills all 256 bytes and comes back as 255 characters, and
  // its value 0xFFFFFFFF shows that the word after the name is still read from its own place.
  const Case cases[] = {
      {"264 bytes", IdReply("Quillon", 100), "Quillon", 100},
      {"263 bytes", IdReply("Quillon", 100).substr(0, 263), nullptr, 0},
      {"265 bytes", IdReply("Quillon", 100) + "x", nullptr, 0},
      {"address reply", IdAddressReply("10.0.0.1"), nullptr, 0},
      {"other first word", IdWord(1003) + IdReply("Quillon", 100).substr(4), nullptr, 0},
      {"name without terminator", IdWord(1001) + std::string(256, 'n') + IdWord(0xFFFFFFFF), n255.c_str(),
       0xFFFFFFFF},
  };
  for (const Case &c : cases) {
    UdpTestPeer server;
    server.onReceive = [&c](UdpTestPeer &peer, const Datagram &d) {
      if (d.bytes == IdWord(1001))
        peer.SendTo(c.reply, d.host, d.port);
    };
    server.Start();
    std::unique_ptr<UdpIDclient> client(UdpIDclientFactory("127.0.0.1", server.Port(), CreateUdpSocket(0)));
    const char *name = nullptr;
    const char *error = nullptr;
    // No case expects 7, so a successful request that left the value unwritten would be noticed.
    uint32_t value = 7;
    const bool ok = client->RequestId(&name, &value, &error);
    EXPECT_EQ(c.name != nullptr, ok) << c.what;
    if (c.name) {
      EXPECT_STREQ(c.name, name) << c.what;
      EXPECT_EQ(c.value, value) << c.what;
    } else {
      EXPECT_STREQ("Server error", error) << c.what;
    }
  }
}

TEST(UdpIDclientTest, SilentServerIsNotResponding) {
  UdpTestPeer server; // receives, never answers
  server.Start();
  std::unique_ptr<UdpIDclient> client(UdpIDclientFactory("127.0.0.1", server.Port(), CreateUdpSocket(0)));
  const char *error = nullptr;
  // The outputs for name and value may be null; the error text is still delivered.
  EXPECT_FALSE(client->RequestId(nullptr, nullptr, &error));
  EXPECT_STREQ("Server not responding", error);
  error = nullptr;
  EXPECT_FALSE(client->RequestInfo(nullptr, &error));
  EXPECT_STREQ("Server not responding", error);
  // The client giving up does not show that the peer has recorded both datagrams yet, so the test
  // waits for them before it indexes the list. Each request is compared whole: the code word and
  // nothing after it.
  ASSERT_TRUE(server.WaitForCount(2));
  EXPECT_EQ(IdWord(1001), server.Received()[0].bytes);
  EXPECT_EQ(IdWord(1002), server.Received()[1].bytes);
}

TEST(UdpIDclientTest, SendFailureOfTheIdentityRequestIsPrinted) {
  // 70000 is above 65535, the highest UDP port, so the send itself fails and no reply is waited
  // for. Error 22 is EINVAL on Linux.
  std::unique_ptr<UdpIDclient> client(UdpIDclientFactory("127.0.0.1", 70000, CreateUdpSocket(0, "127.0.0.1")));
  const char *error = nullptr;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(client->RequestId(nullptr, nullptr, &error));
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_STREQ("sendto() error:22", error);
  EXPECT_NE(std::string::npos, printed.find("UdpIDclientImpl ERROR TEST sendto() error:22")) << printed;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(client->RequestInfo(nullptr, &error));
  // The address request fails with the same text but prints nothing; only the identity request
  // writes to stdout.
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  EXPECT_STREQ("sendto() error:22", error);
}

// A datagram that comes after the answer, from the server or anyone, leaves
// what the caller was handed as it was.
TEST(UdpIDclientTest, StrayDatagramDoesNotOverwriteTheStoredReply) {
  UdpTestPeer server;
  server.onReceive = [](UdpTestPeer &peer, const Datagram &d) {
    if (d.bytes == IdWord(1002))
      peer.SendTo(IdAddressReply("10.0.0.1"), d.host, d.port);
    else if (d.bytes == IdWord(1001))
      peer.SendTo(IdReply("Quillon", 100), d.host, d.port);
  };
  server.Start();
  // The concrete type is needed for OnReceive and LastAddress. The unique_ptr on the next line
  // owns the object, so this pointer must not be deleted.
  auto *client = new UdpIDclientImpl("127.0.0.1", server.Port(), CreateUdpSocket(0));
  std::unique_ptr<UdpIDclient> owner(client);
  const char *address = nullptr;
  const char *name = nullptr;
  ASSERT_TRUE(client->RequestInfo(&address, nullptr));
  ASSERT_TRUE(client->RequestId(&name, nullptr, nullptr));
  const std::string strayAddress = IdAddressReply("9.9.9.9");
  const std::string strayId = IdReply("Intruder", 1);
  std::atomic<bool> stop{false};
  std::thread stray([&] {
    while (!stop.load()) {
      // 36 and 264 are the full sizes of the two replies, so the stray datagrams are well formed
      // and cannot be dropped for their length.
      client->OnReceive(reinterpret_cast<const uint8_t *>(strayAddress.data()), 36, "127.0.0.1", 1);
      client->OnReceive(reinterpret_cast<const uint8_t *>(strayId.data()), 264, "127.0.0.1", 1);
    }
  });
  // Reads through the pointers handed out earlier while the other thread keeps feeding datagrams.
  // The loop breaks on the first mismatch, which avoids thousands of messages and still reaches
  // the join below.
  for (int i = 0; i < 2000; ++i) {
    EXPECT_STREQ("10.0.0.1", address);
    EXPECT_STREQ("Quillon", name);
    if (HasFailure())
      break;
  }
  // The thread uses client and the local strings, so it has to end before they are destroyed; a
  // std::thread destroyed while joinable would also terminate the program.
  stop = true;
  stray.join();
  EXPECT_STREQ("10.0.0.1", client->LastAddress());
}

TEST(UdpIDclientTest, QueryComparesTheNameExactly) {
  UdpTestPeer server;
  server.onReceive = [](UdpTestPeer &peer, const Datagram &d) {
    if (d.bytes == IdWord(1001))
      peer.SendTo(IdReply("Quillon", 100), d.host, d.port);
  };
  server.Start();
  struct Case {
    const char *expected;
    const char *error; // null: answered
  };
  // A null name accepts whichever server answers, while an empty one is compared like other text
  // and so does not match "Quillon".
  const Case cases[] = {
      {nullptr, nullptr}, {"Quillon", nullptr}, {"quillon", "wrong appname"},
      {"QUILLON", "wrong appname"}, {"Quillo", "wrong appname"}, {"", "wrong appname"},
  };
  for (const Case &c : cases) {
    uint32_t value = 0;
    const char *error = nullptr;
    const bool ok = UdpIdQuery("127.0.0.1", server.Port(), &value, &error, c.expected, CreateUdpSocket(0));
    EXPECT_EQ(c.error == nullptr, ok) << (c.expected ? c.expected : "(none)");
    if (c.error)
      EXPECT_STREQ(c.error, error) << c.expected;
    else
      EXPECT_EQ(100u, value);
  }
  const char *error = nullptr;
  // With no socket the query fails with a reason of its own, although the server is up and no name
  // was asked for.
  EXPECT_FALSE(UdpIdQuery("127.0.0.1", server.Port(), nullptr, &error, nullptr, nullptr));
  EXPECT_STREQ("no socket", error);
}

// The cloud clients query from several threads: one thread's reason stays
// while another thread's query fails for another.
TEST(UdpIDclientTest, ConcurrentQueriesKeepTheirOwnErrorText) {
  UdpTestPeer server;
  // Word 5 is neither reply code, so a query to this peer ends with "Server error", unlike the
  // send failure in the other thread.
  server.onReceive = [](UdpTestPeer &peer, const Datagram &d) { peer.SendTo(IdWord(5), d.host, d.port); };
  server.Start();
  const int port = server.Port();
  // The two events fix the order: this thread fails first, the second thread then fails with
  // another text, and only after that is the first text read again.
  OsEvent firstFailed(true, false), secondFailed(true, false);
  std::string secondError;
  std::jthread second([&] {
    firstFailed.Wait(kWaitForever);
    const char *error = nullptr;
    UdpIdQuery("127.0.0.1", 70000, nullptr, &error, nullptr, CreateUdpSocket(0, "127.0.0.1"));
    // Copied into a string inside the thread, so the later comparison does not depend on text that
    // may end with it.
    secondError = error ? error : "";
    secondFailed.Set();
  });
  const char *error = nullptr;
  EXPECT_FALSE(UdpIdQuery("127.0.0.1", port, nullptr, &error, nullptr, CreateUdpSocket(0)));
  // The check above is an EXPECT so that this line is reached even when it fails. Returning
  // earlier would leave the second thread waiting, and the jthread's destructor waiting for it.
  firstFailed.Set();
  ASSERT_TRUE(secondFailed.Wait(60000));
  second.join();
  EXPECT_STREQ("Server error", error);
  EXPECT_EQ("sendto() error:22", secondError);
}

TEST(UdpIDclientTest, NoSocketMakesNoClient) { EXPECT_EQ(nullptr, UdpIDclientFactory("127.0.0.1", 1, nullptr)); }

} // namespace
