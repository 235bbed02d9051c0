/*
 * Exercises a UDP socket through its public calls over real loopback traffic: opening, binding,
 * sending, receiving, replacing the receiver and destroying, and also checks the IPv4 address
 * helpers. The far end is a UdpTestPeer or, in the last test, a socat process. Deliveries come in
 * on the socket's own thread, so the receivers keep them under a mutex and the test thread waits
 * until the expected ones are there. A receiver is declared before the socket that serves it, so
 * that it is destroyed later.
 */
#include "base/RefHolder.h"
#include "base/TestPeer.h"
#include "net/HostAddress.h"
#include "net/UdpSocket.h"
#include "net/UdpTestPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Keeps what a socket delivers.
class Collector : public UdpRcvr, public DatagramLog {
public:
  // Add copies the bytes and the host text, so the log holds nothing that points into the socket's
  // buffer after this call.
  void OnReceive(const uint8_t *data, int32_t length, const char *host, int32_t port) override {
    Add(data, length, host, port);
  }
  void OnError(const char *text) override { AddError(text); }
  // The counts are minimums: WaitForCount(3, 1) gives true once at least three datagrams and one
  // error are kept, and false when 60 s pass without them.
  bool WaitForCount(size_t datagrams, size_t errors = 0) { return WaitFor(datagrams, errors); }
};

using Socket = std::unique_ptr<UdpSocket>;

TEST(UdpSocketTest, OpensOnFirstSendOnAPortTheSystemChooses) {
  UdpTestPeer peer;
  peer.Start();
  Socket socket(CreateUdpSocket(0));
  EXPECT_FALSE(socket->IsOpen());
  // Port 0 leaves the choice to the system, so there is no number to report until the first send
  // has bound the socket.
  EXPECT_EQ(socket->LocalPort(), 0);
  const char *error = nullptr;
  ASSERT_TRUE(socket->SendTo("hello", 5, "127.0.0.1", peer.Port(), &error)) << socket->ErrorText();
  EXPECT_TRUE(socket->IsOpen());
  int port = socket->LocalPort();
  EXPECT_GT(port, 0);
  // No local address was given to CreateUdpSocket, so the kernel's table must list the port under
  // the wildcard address.
  EXPECT_EQ(BoundUdpAddress(port), "0.0.0.0");
  ASSERT_TRUE(socket->SendTo("by name", 7, "localhost", peer.Port(), &error));
  ASSERT_TRUE(peer.WaitForCount(2));
  std::vector<Datagram> got = peer.Received();
  EXPECT_EQ(got[0].bytes, "hello");
  EXPECT_EQ(got[1].bytes, "by name");
  EXPECT_EQ(got[0].host, "127.0.0.1");
  // The sender's port as the peer saw it equals LocalPort, which shows that the datagram left
  // through the bound socket and not through another one.
  EXPECT_EQ(got[0].port, port);
  EXPECT_EQ(error, nullptr);
}

TEST(UdpSocketTest, AReceiveBufferIsAskedOfTheOpenSocketWithinTheKernelsLimit) {
  // The collector outlives the socket, whose thread may still deliver to it.
  Collector collector;
  Socket socket(CreateUdpSocket(0, "127.0.0.1"));
  EXPECT_EQ(socket->SetReceiveBuffer(1 << 18), 0) << "nothing to ask while closed";
  ASSERT_TRUE(socket->SetReceiver(&collector));
  long limit = 0;
  // When the limit cannot be read it stays 0, and the loop below then only asks for a positive
  // size.
  if (std::FILE *f = std::fopen("/proc/sys/net/core/rmem_max", "r")) {
    if (std::fscanf(f, "%ld", &limit) != 1)
      limit = 0;
    std::fclose(f);
  }
  // With a kernel limit of 212992, for example, the first request must give 65536 and the second,
  // for 262144, must give 212992.
  for (int32_t asked : {1 << 16, 1 << 18}) {
    const int32_t got = socket->SetReceiveBuffer(asked);
    if (limit > 0)
      EXPECT_EQ(got, std::min<long>(asked, limit)) << asked;
    else
      EXPECT_GT(got, 0) << asked;
  }
  EXPECT_EQ(socket->SetReceiveBuffer(0), 0);
  // The socket receives as before.
  UdpTestPeer peer;
  // The peer can send without Start: its constructor has already bound its socket, and the thread
  // is needed only for receiving.
  ASSERT_TRUE(peer.SendTo("after", "127.0.0.1", socket->LocalPort()));
  ASSERT_TRUE(collector.WaitForCount(1));
  EXPECT_EQ(collector.Datagrams()[0].bytes, "after");
}

// Checks order and grouping together: both callbacks write into one list, so the position of each
// "|" shows where a run of datagrams ended.
TEST(UdpSocketTest, ABurstIsDeliveredInOrderEachRunEndedByOnReceiveDone) {
  // Notes "d<n>" per datagram and "|" per OnReceiveDone, in call order.
  class RunCollector : public UdpRcvr {
  public:
    void OnReceive(const uint8_t *data, int32_t length, const char *, int32_t) override {
      // The socket's thread appends while the test thread copies the list in Events, so both sides
      // need the mutex.
      std::lock_guard<std::mutex> lock(mutex_);
      events_.push_back(std::string(reinterpret_cast<const char *>(data), static_cast<size_t>(length)));
    }
    void OnReceiveDone() override {
      std::lock_guard<std::mutex> lock(mutex_);
      events_.push_back("|");
    }
    std::vector<std::string> Events() {
      std::lock_guard<std::mutex> lock(mutex_);
      return events_;
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> events_;
  } collector;
  Socket socket(CreateUdpSocket(0, "127.0.0.1"));
  ASSERT_TRUE(socket->SetReceiver(&collector));
  UdpTestPeer peer;
  constexpr int kCount = 100; // more than one call of the socket takes
  for (int i = 0; i < kCount; ++i)
    ASSERT_TRUE(peer.SendTo("d" + std::to_string(i), "127.0.0.1", socket->LocalPort()));
  std::vector<std::string> events;
  // Up to 60000 rounds of 1 ms, so about a minute at the least before the checks below run on
  // whatever has come.
  for (int i = 0; i < 60000; ++i) {
    events = collector.Events();
    // Complete means that the last run is closed and exactly kCount entries are datagrams. With 3
    // runs there are 103 events, and 3 + 100 matches; 60 datagrams with 41 marks also exceed 100
    // events, but 41 + 100 is not 101, so the wait goes on.
    if (!events.empty() && events.back() == "|" && events.size() > kCount)
      if (std::count(events.begin(), events.end(), "|") + kCount == static_cast<long>(events.size()))
        break;
    std::this_thread::sleep_for(1ms);
  }
  int next = 0;
  // Skips the marks and expects d0, d1 and so on without a gap; next ends at kCount only if no
  // datagram is missing or doubled.
  for (const std::string &e : events)
    if (e != "|")
      EXPECT_EQ(e, "d" + std::to_string(next++));
  EXPECT_EQ(next, kCount);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "|");
  EXPECT_NE(events.front(), "|") << "a run ends only after something came";
}

TEST(UdpSocketTest, ASecondSocketOnTheSamePortFailsToBindUntilDestroyed) {
  Collector collector;
  Socket first(CreateUdpSocket(0));
  ASSERT_TRUE(first->SetReceiver(&collector));
  int port = first->LocalPort();
  Socket second(CreateUdpSocket(port));
  // Where EADDRINUSE is 98 and the port is 40000, this reads "Error:98 binding to port:40000".
  std::string expected = "Error:" + std::to_string(EADDRINUSE) + " binding to port:" + std::to_string(port);
  // The second round shows that a failed open leaves the socket closed and that a later call tries
  // to bind again, with the same text.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const char *error = nullptr;
    EXPECT_FALSE(second->SendTo("x", 1, "127.0.0.1", port, &error));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(std::string(error), expected);
    EXPECT_FALSE(second->IsOpen());
    EXPECT_FALSE(second->SetReceiver(&collector));
    EXPECT_EQ(std::string(second->ErrorText()), expected);
  }
  // Destroying the first socket releases the port; SetReceiver on the second one then opens it
  // without a new object being needed.
  first.reset();
  EXPECT_TRUE(second->SetReceiver(&collector)) << "the port is free again";
  EXPECT_EQ(second->LocalPort(), port);
}

TEST(UdpSocketTest, AReceiverGetsDatagramsUpToTheBufferSizeAndErrorsBeyondIt) {
  Collector collector;
  Socket socket(CreateUdpSocket(0, "127.0.0.1"));
  ASSERT_TRUE(socket->SetReceiver(&collector));
  EXPECT_EQ(BoundUdpAddress(socket->LocalPort()), "127.0.0.1");
  UdpTestPeer peer;
  // Exactly the largest size that still fits, while the datagram sent with one byte more must come
  // out as an error.
  std::string full(UdpSocket::kReceiveSize, 'f');
  ASSERT_TRUE(peer.SendTo("small", "127.0.0.1", socket->LocalPort()));
  ASSERT_TRUE(peer.SendTo(std::string(UdpSocket::kReceiveSize + 1, 'o'), "127.0.0.1", socket->LocalPort()));
  ASSERT_TRUE(peer.SendTo(full, "127.0.0.1", socket->LocalPort()));
  ASSERT_TRUE(peer.SendTo(std::string(), "127.0.0.1", socket->LocalPort()));
  // Four datagrams were sent: the small, the full and the empty one are delivered, and the
  // oversized one counts as the single error.
  ASSERT_TRUE(collector.WaitForCount(3, 1));
  std::vector<Datagram> got = collector.Datagrams();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].bytes, "small");
  EXPECT_EQ(got[0].host, "127.0.0.1");
  EXPECT_EQ(got[0].port, peer.Port());
  // The full datagram directly follows the small one, since nothing of the oversized one sent
  // between them is delivered.
  EXPECT_EQ(got[1].bytes, full);
  EXPECT_EQ(got[2].bytes, "");
  EXPECT_EQ(collector.Errors(), std::vector<std::string>{"Recv Error:" + std::to_string(EMSGSIZE)});
}

TEST(UdpSocketTest, AfterSetReceiverReturnsTheOldReceiverGetsNothing) {
  Collector first, second; // outlive the socket that delivers to them
  Socket socket(CreateUdpSocket(0, "127.0.0.1"));
  ASSERT_TRUE(socket->SetReceiver(&first));
  UdpTestPeer peer;
  ASSERT_TRUE(peer.SendTo("1", "127.0.0.1", socket->LocalPort()));
  // The first datagram must have arrived before the receiver is replaced, or it could go to the
  // second collector.
  ASSERT_TRUE(first.WaitForCount(1));
  ASSERT_TRUE(socket->SetReceiver(&second));
  ASSERT_TRUE(peer.SendTo("2", "127.0.0.1", socket->LocalPort()));
  ASSERT_TRUE(second.WaitForCount(1));
  EXPECT_EQ(first.Datagrams().size(), 1u);
  EXPECT_EQ(second.Datagrams()[0].bytes, "2");
  // A null receiver is accepted too and counts as success.
  ASSERT_TRUE(socket->SetReceiver(nullptr));
}

TEST(UdpSocketTest, SendFailures) {
  Socket socket(CreateUdpSocket(0));
  const char *error = nullptr;
  std::string unresolved = "sendto() error:" + std::to_string(EADDRNOTAVAIL);
  // The cast gives the three elements one type; with a bare nullptr the type of the list could not
  // be deduced.
  for (const char *host : {"0.0.0.0", "", static_cast<const char *>(nullptr)}) {
    // Reset in each round, so that a text left from the round before cannot satisfy the checks.
    error = nullptr;
    EXPECT_FALSE(socket->SendTo("x", 1, host, 9, &error)) << (host ? host : "null");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(std::string(error), unresolved);
  }
  // A negative length and a port above 65535 are refused, and the caller may pass null when it
  // does not want the error text.
  EXPECT_FALSE(socket->SendTo("x", -1, "127.0.0.1", 9, nullptr));
  EXPECT_FALSE(socket->SendTo("x", 1, "127.0.0.1", 70000, nullptr));
  // More than one IPv4 UDP datagram can carry (65507 bytes), so the send itself must fail.
  std::string huge(70000, 'h');
  EXPECT_FALSE(socket->SendTo(huge.data(), static_cast<int32_t>(huge.size()), "127.0.0.1", 9, &error));
  EXPECT_EQ(std::string(error), "sendto() error:" + std::to_string(EMSGSIZE));
  Socket badAddress(CreateUdpSocket(0, "not an address"));
  EXPECT_FALSE(badAddress->SendTo("x", 1, "127.0.0.1", 9, &error));
  // An address that cannot be parsed is reported as a failed bind, with the port that was asked
  // for, here 0.
  EXPECT_EQ(std::string(error), "Error:" + std::to_string(EADDRNOTAVAIL) + " binding to port:0");
}

// Covers a socket that was never opened and one that is receiving; the inner scopes run the
// destructors inside the test.
TEST(UdpSocketTest, DestroyingEndsTheEndlessReceive) {
  // The receive thread waits without a limit: destroying must wake it, or
  // the test hangs.
  { Socket never(CreateUdpSocket(0)); }
  {
    Collector collector;
    Socket open(CreateUdpSocket(0, "127.0.0.1"));
    ASSERT_TRUE(open->SetReceiver(&collector));
  }
}

TEST(UdpSocketTest, HostAddresses) {
  uint32_t address = 1;
  EXPECT_TRUE(ResolveIPv4("127.0.0.1", address));
  EXPECT_EQ(IPv4Text(address), "127.0.0.1");
  EXPECT_TRUE(IsLoopbackIPv4(address));
  EXPECT_TRUE(ResolveIPv4("localhost", address));
  EXPECT_TRUE(IsLoopbackIPv4(address));
  EXPECT_TRUE(ResolveIPv4(kBroadcastHostName, address));
  EXPECT_EQ(IPv4Text(address), "255.255.255.255");
  EXPECT_FALSE(IsLoopbackIPv4(address));
  EXPECT_TRUE(ResolveIPv4("10.1.2.3", address));
  EXPECT_EQ(IPv4Text(address), "10.1.2.3");
  EXPECT_FALSE(ResolveIPv4("0.0.0.0", address));
  EXPECT_EQ(address, 0u);
  EXPECT_FALSE(ResolveIPv4("", address));
  EXPECT_FALSE(ResolveIPv4(nullptr, address));
}

// socat as the far end: every datagram comes back from the echo port.
TEST(UdpSocketTest, EchoThroughSocat) {
  SKIP_WITHOUT_PEER(RunPeer("command -v socat >/dev/null"), "socat");
  // socat needs the number on its command line, so the port is found and released before socat
  // binds it.
  int echoPort = FreeUdpPort();
  ChildProcess socat({"socat", "UDP4-LISTEN:" + std::to_string(echoPort) + ",bind=127.0.0.1", "PIPE"});
  ASSERT_TRUE(socat.Started());
  Collector collector;
  Socket socket(CreateUdpSocket(0));
  ASSERT_TRUE(socket->SetReceiver(&collector));
  // socat may not listen yet: knock until the first echo comes.
  bool answered = false;
  // Sends a knock about every 50 ms for at most 60 s. Several can be on their way when the first
  // echo ends the loop, which is why echoes has to sort out late ones.
  for (auto until = std::chrono::steady_clock::now() + 60s; !answered && std::chrono::steady_clock::now() < until;) {
    ASSERT_TRUE(socket->SendTo("knock", 5, "localhost", echoPort, nullptr)) << socket->ErrorText();
    std::this_thread::sleep_for(50ms);
    answered = !collector.Datagrams().empty();
  }
  ASSERT_TRUE(answered) << "socat did not echo";
  std::vector<std::string> payloads = {std::string(1, '\0'), std::string(368, 'r'),
                                       std::string(UdpSocket::kReceiveSize, 'm')};
  // The second payload begins with the byte values 0 to 99, so control characters and an embedded
  // zero make the trip as well.
  for (char c = 0; c < 100; ++c)
    payloads[1][static_cast<size_t>(c)] = c;
  // socat's PIPE is a stream: one datagram at a time keeps the boundaries.
  auto echoes = [&] {
    // Built anew from the whole log on each call, so its size is the number of payload echoes so
    // far.
    std::vector<std::string> echoed;
    for (const Datagram &d : collector.Datagrams()) {
      EXPECT_EQ(d.host, "127.0.0.1");
      EXPECT_EQ(d.port, echoPort);
      // Late echoes of knocks may come in between, and the pipe may have joined
      // several knocks, or a knock and the next payload, into one read.
      std::string bytes = d.bytes;
      // "knockknock" followed by a payload leaves just the payload. None of the payloads begins
      // with "knock", so nothing of them is cut off.
      while (bytes.rfind("knock", 0) == 0)
        bytes.erase(0, 5);
      if (!bytes.empty())
        echoed.push_back(bytes);
    }
    return echoed;
  };
  // Payload n is echoed once the list holds more than n entries, and only then is the next one
  // sent. After a timeout the loop goes on, and the final comparison shows what is missing.
  for (size_t n = 0; n < payloads.size(); ++n) {
    const std::string &p = payloads[n];
    ASSERT_TRUE(socket->SendTo(p.data(), static_cast<int32_t>(p.size()), "127.0.0.1", echoPort, nullptr));
    for (auto until = std::chrono::steady_clock::now() + 60s;
         echoes().size() <= n && std::chrono::steady_clock::now() < until;)
      std::this_thread::sleep_for(5ms);
  }
  std::vector<std::string> echoed = echoes();
  EXPECT_EQ(echoed, payloads);
}

} // namespace
