/*
 * Exercises address creation, the timed connect and the TCP socket over real loopback connections,
 * with plain descriptors playing the peer. Most socket tests start from a connected pair, write
 * raw bytes at one end and check what the socket object makes of them, either through Transact on
 * the test's own thread or through a receiver called on the receive thread. Where a receiver is
 * used, the test waits on an event before it looks at what was recorded. The last test covers the
 * listener helper that looks for a port free for both TCP and UDP.
 */
#include "net/TcpSocket.h"

#include "base/OsEvent.h"
#include "base/RefHolder.h"
#include "net/TcpTestPeer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(TCPAddress, NamesAndTexts) {
  char *error = nullptr;
  RefHolder<TCPAddress> b(CreateTCPAddress("BROADCAST_HOST_NAME", 20034, true));
  EXPECT_TRUE(b->IsValid(&error));
  EXPECT_STREQ("255.255.255.255", b->GetAddressText());
  EXPECT_EQ(20034, b->GetPort());
  EXPECT_STREQ("(0.0.0.0:20034)", b->GetDescription());

  RefHolder<TCPAddress> q(CreateTCPAddress("127.0.0.1", 502, true));
  EXPECT_TRUE(q->IsValid(&error));
  EXPECT_STREQ("127.0.0.1", q->GetAddressText());
  EXPECT_EQ(16, q->GetSockAddrLength());
  EXPECT_STREQ("(127.0.0.1:502)", q->GetDescription());
  const auto *in = reinterpret_cast<const sockaddr_in *>(q->GetSockAddr());
  EXPECT_EQ(htons(502), in->sin_port);
  EXPECT_EQ(htonl(INADDR_LOOPBACK), in->sin_addr.s_addr);

  RefHolder<TCPAddress> copy(CreateTCPAddressFrom(q->GetSockAddr()));
  EXPECT_TRUE(copy->IsValid(&error));
  EXPECT_STREQ("127.0.0.1", copy->GetAddressText());
  EXPECT_EQ(502, copy->GetPort());

  RefHolder<TCPAddress> host(CreateTCPAddress("localhost", 80, true));
  EXPECT_TRUE(host->IsValid(&error)) << error;

  RefHolder<TCPAddress> zero(CreateTCPAddress("0.0.0.0", 80, true));
  EXPECT_FALSE(zero->IsValid(&error));

  RefHolder<TCPAddress> bad(CreateTCPAddress("no-such-host.invalid", 80, true));
  EXPECT_FALSE(bad->IsValid(&error));
  EXPECT_STREQ("Hostname(no-such-host.invalid) could not be resoved ", error);
  // A failed lookup still fills in the address text and port; only the flag and the error text
  // tell it apart.
  EXPECT_STREQ("0.0.0.0", bad->GetAddressText());

  RefHolder<TCPAddress> raw(CreateTCPAddress("192.168.1.255", 20034, false));
  EXPECT_FALSE(raw->IsValid(&error));
  EXPECT_STREQ("192.168.1.255", raw->GetAddressText());
  EXPECT_EQ(20034, raw->GetPort());

  RefHolder<TCPAddress> local(CreateLocalBroadcastAddress(20034));
  std::string text = local->GetAddressText();
  // A host without an adapter address gives an empty text, so both results are accepted.
  EXPECT_TRUE(text.empty() || text.ends_with(".255")) << text;
}

TEST(ConnectWithTimeOut, ClosedPortAndSilentPeer) {
  RefusingTcpPort refusing;
  ASSERT_TRUE(refusing.Bound());
  RefHolder<TCPAddress> closed(CreateTCPAddress("127.0.0.1", refusing.Port(), true));
  char *error = nullptr;
  EXPECT_EQ(kNoSocket, ConnectWithTimeOut(closed.get(), 2000, &error));
  EXPECT_STREQ("TCP connect error, server not running", error);

  // A listener that never accepts and whose queue is full drops the
  // handshakes, so the connect can only time out.
  LoopbackListener full(0);
  RefHolder<TCPAddress> silent(CreateTCPAddress("127.0.0.1", full.Port(), true));
  std::vector<int> held;
  bool timedOut = false;
  // How many connects get through before the queue is full depends on the system. Each one that
  // succeeds is kept open so that it goes on filling the queue, and the first failure ends the
  // loop.
  for (int i = 0; i < 8 && !timedOut; ++i) {
    auto start = std::chrono::steady_clock::now();
    int fd = ConnectWithTimeOut(silent.get(), 200, &error);
    if (fd >= 0) {
      held.push_back(fd);
      continue;
    }
    EXPECT_STREQ("TCP connect timeout", error);
    // Ten milliseconds below the 200 asked for, as slack for timer rounding.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(190));
    timedOut = true;
  }
  EXPECT_TRUE(timedOut);
  for (int fd : held)
    close(fd);
}

// A connected loopback pair: socket is the object under test, peer the raw descriptor at the other
// end. One thread is enough to build it, because the system completes the handshake in the listen
// queue before Accept is called. The socket object owns its descriptor; peer is closed by the
// destructor unless a test has set it to -1. The socket goes first, so its receive thread has
// ended before the peer closes.
struct Pair {
  Pair() {
    LoopbackListener l;
    RefHolder<TCPAddress> a(CreateTCPAddress("127.0.0.1", l.Port(), true));
    char *error = nullptr;
    int fd = ConnectWithTimeOut(a.get(), 2000, &error);
    peer = l.Accept();
    socket.reset(CreateTcpSocket(fd));
  }
  ~Pair() {
    socket.reset();
    if (peer >= 0)
      close(peer);
  }
  RefHolder<TcpSocket> socket;
  int peer = -1;
};

TEST(TcpSocket, TransactTimeOutRestartAndClose) {
  Pair p;
  FixedLengthBuffer buf(6);
  char *text = nullptr;
  char *error = nullptr;
  ASSERT_TRUE(p.socket->Send("ping", 4, &error));
  EXPECT_EQ(std::vector<uint8_t>({'p', 'i', 'n', 'g'}), ReadExactly(p.peer, 4));

  // Nothing comes: time-out; the next Transact restarts the receive thread.
  WriteAll(p.peer, "abc", 3);
  // Three of six bytes arrive, so the message stays incomplete. Transact reads them on this thread
  // and gives up after 100 ms; the next call clears the parser, which drops "abc" and lets
  // "uvwxyz" come out whole instead of "abcuvw".
  EXPECT_EQ(kTcpTimeOut, p.socket->Transact(&buf, 100, &text));
  EXPECT_STREQ("Time-out", text);
  WriteAll(p.peer, "uvwxyz", 6);
  EXPECT_EQ(kTcpComplete, p.socket->Transact(&buf, 5000, &text));
  EXPECT_STREQ("", text);
  EXPECT_EQ(0, std::memcmp(buf.data_.data(), "uvwxyz", 6));

  // Two messages in one go come out one per Transact.
  WriteAll(p.peer, "111111222222", 12);
  // Transact asks the system for no more bytes than the parser has room for, so the second message
  // waits in the socket for the next call.
  EXPECT_EQ(kTcpComplete, p.socket->Transact(&buf, 5000, &text));
  EXPECT_EQ(0, std::memcmp(buf.data_.data(), "111111", 6));
  EXPECT_EQ(kTcpComplete, p.socket->Transact(&buf, 5000, &text));
  EXPECT_EQ(0, std::memcmp(buf.data_.data(), "222222", 6));

  // The peer closes half-way through a message.
  WriteAll(p.peer, "ab", 2);
  // Closes only the sending direction: the socket first reads "ab", then the end of the stream,
  // which gives kTcpClosed and not an error.
  shutdown(p.peer, SHUT_WR);
  EXPECT_EQ(kTcpClosed, p.socket->Transact(&buf, 5000, &text));
  EXPECT_STREQ("Connection Closed", text);
}

// Keeps what the receive thread reports. The callbacks fill the vectors without a lock, so a test
// may read them only after StopReceive has ended that thread.
class Recorder : public TcpReceiver {
public:
  explicit Recorder(FixedLengthBuffer *b) : buf(b) {}
  bool ReadyToReceive(OsEvent *) override {
    ready.Set();
    return true;
  }
  void OnComplete() override {
    messages.emplace_back(buf->data_.begin(), buf->data_.end());
    // The socket does not empty the parser after a message, so the receiver must do it to make
    // room. With a four-byte buffer, "abcdefgh" thus arrives as "abcd" and "efgh".
    buf->Clear();
  }
  void OnError(int32_t code, const char *text) override {
    codes.push_back(code);
    errors.push_back(text);
  }
  void OnClosed() override { closed.Set(); }
  FixedLengthBuffer *buf;
  std::vector<std::string> messages;
  std::vector<int32_t> codes;
  std::vector<std::string> errors;
  OsEvent closed{true, false};
  OsEvent ready{true, false};
};

TEST(TcpSocket, ReceiverGetsMessagesCloseAndStop) {
  Pair p;
  FixedLengthBuffer buf(4);
  Recorder r(&buf);
  p.socket->SetReceiver(&buf, &r);
  WriteAll(p.peer, "abcdefgh", 8);
  shutdown(p.peer, SHUT_WR);
  // Stopping before the close was reported could cut off messages still on their way and add a
  // code 3 to the errors.
  ASSERT_TRUE(r.closed.Wait(5000));
  p.socket->StopReceive();
  EXPECT_EQ((std::vector<std::string>{"abcd", "efgh"}), r.messages);
  EXPECT_TRUE(r.errors.empty()); // a clean close is OnClosed alone

  // A stop while receiving reports code 3.
  Pair q;
  FixedLengthBuffer buf2(4);
  Recorder r2(&buf2);
  q.socket->SetReceiver(&buf2, &r2);
  // Makes sure the receive thread has entered its loop. The wake-up stays in the pipe, so the stop
  // is noticed whether the thread is already polling or just about to.
  ASSERT_TRUE(r2.ready.Wait(5000));
  q.socket->StopReceive();
  ASSERT_EQ(1u, r2.codes.size());
  EXPECT_EQ(kTcpReset, r2.codes[0]);
  EXPECT_EQ("waitresult == WAIT_OBJECT_0", r2.errors[0]);
}

// Each round hands the running receive thread the other parser (the receiver
// stays, so the thread is not restarted) and then sends one message: it must
// arrive whole in the parser just given. Under ThreadSanitizer this also
// shows that the parser never changes while the thread uses it.
class ParserSwapRecorder : public TcpReceiver {
public:
  ParserSwapRecorder(FixedLengthBuffer *a, FixedLengthBuffer *b) : parsers{a, b} {}
  void OnComplete() override {
    // Checks both parsers instead of assuming the current one, so that a message that landed in
    // the wrong parser shows up in completedIn. The receive thread holds the parser lock during
    // this call, so SetReceiver cannot swap parsers meanwhile.
    for (int i = 0; i < 2; ++i)
      if (parsers[i]->IsComplete()) {
        completedIn = i;
        message.assign(parsers[i]->data_.begin(), parsers[i]->data_.end());
        parsers[i]->Clear();
      }
    done.Set();
  }
  void OnError(int32_t, const char *) override {}
  void OnClosed() override {}
  FixedLengthBuffer *parsers[2];
  int completedIn = -1;
  std::string message;
  OsEvent done{false, false};
};

TEST(TcpSocket, SetReceiverSwapsTheParserOfARunningThread) {
  Pair p;
  FixedLengthBuffer a(4), b(4);
  ParserSwapRecorder r(&a, &b);
  for (int round = 0; round < 50; ++round) {
    const int which = round % 2;
    p.socket->SetReceiver(r.parsers[which], &r);
    // Always four bytes, the size of the parsers: round 7 makes 1007, then "007", then "m007". A
    // different text each round exposes a message left over from an earlier one.
    const std::string sent = "m" + std::to_string(1000 + round).substr(1);
    WriteAll(p.peer, sent.data(), sent.size());
    // Waiting here keeps one message in flight at a time, so the next swap never falls between the
    // bytes of a message.
    ASSERT_TRUE(r.done.Wait(5000)) << "round " << round;
    EXPECT_EQ(r.completedIn, which) << "round " << round;
    EXPECT_EQ(r.message, sent);
  }
  p.socket->StopReceive();
}

TEST(TcpSocket, LargeSendIsComplete) {
  Pair p;
  std::vector<uint8_t> big(8 << 20);
  // i * 7 alone repeats every 256 bytes. Adding i >> 13 shifts the pattern by one every 8192
  // bytes, so offset 0 holds 0 and offset 8192 holds 1, and a lost or doubled block of that size
  // is noticed.
  for (size_t i = 0; i < big.size(); ++i)
    big[i] = static_cast<uint8_t>(i * 7 + (i >> 13));
  std::vector<uint8_t> got;
  // Has to read while Send runs: the block may exceed what the socket buffers hold, and without a
  // reader Send would wait until its stall limit and fail.
  std::thread reader([&] { got = ReadExactly(p.peer, big.size()); });
  char *error = nullptr;
  EXPECT_TRUE(p.socket->Send(big.data(), static_cast<int32_t>(big.size()), &error));
  reader.join();
  EXPECT_EQ(big, got);
}

TEST(TcpSocket, SendFailsWithTextAfterPeerCloses) {
  Pair p;
  close(p.peer);
  // Keeps the destructor of Pair from closing the same number twice.
  p.peer = -1;
  char *error = nullptr;
  std::vector<uint8_t> data(1 << 16);
  bool ok = true;
  // The first sends may still succeed, since the system accepts bytes before it learns that the
  // peer is gone. Repeating up to 50 times gives the failure time to arrive.
  for (int i = 0; i < 50 && ok; ++i)
    ok = p.socket->Send(data.data(), static_cast<int32_t>(data.size()), &error);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(std::string(error).starts_with("Send failed with error ")) << error;
}

TEST(TcpSocket, ReconnectingSocketConnectsOnFirstSend) {
  int port;
  {
    // Listens only to learn a port number; once the block ends, nobody listens there and
    // connecting is refused.
    LoopbackListener probe;
    port = probe.Port();
  }
  RefHolder<TCPAddress> a(CreateTCPAddress("127.0.0.1", port, true));
  RefHolder<TcpSocket> s(CreateTcpSocketTo(a.get()));
  char *error = nullptr;
  // The connect at creation has failed without a report, so this Send tries again and passes on
  // the connect error instead of a "Send failed" text.
  EXPECT_FALSE(s->Send("x", 1, &error));
  EXPECT_STREQ("TCP connect error, server not running", error);

  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  ASSERT_EQ(0, bind(fd, a->GetSockAddr(), 16));
  listen(fd, 4);
  // The same object connects now that a listener exists. The accept can come afterwards, because
  // the system queues both the connection and the five bytes.
  ASSERT_TRUE(s->Send("hello", 5, &error)) << error;
  int peer = accept(fd, nullptr, nullptr);
  EXPECT_EQ(std::vector<uint8_t>({'h', 'e', 'l', 'l', 'o'}), ReadExactly(peer, 5));
  close(peer);
  close(fd);
}

// The port the system picks for TCP may be held for UDP by another program;
// the listener then moves to a port whose UDP twin is free.
TEST(LoopbackListener, AUdpTwinTakenElsewhereMovesToAnotherPort) {
  const auto bindUdp = [](int port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  };
  std::vector<int> offered;
  int foreign = -1;
  int twin = -1;
  // On the first offer foreign takes the UDP port, so the second bind fails, twin is -1 and the
  // port is turned down. The next offer finds its UDP port free, which makes two offers in all.
  std::unique_ptr<LoopbackListener> listener = ListenWithUdpTwin(0, [&](int port) {
    offered.push_back(port);
    if (offered.size() == 1)
      foreign = bindUdp(port); // another program holds the first port for UDP
    twin = bindUdp(port);
    return twin >= 0;
  });
  ASSERT_GE(foreign, 0);
  ASSERT_EQ(offered.size(), 2u);
  EXPECT_NE(offered[1], offered[0]);
  EXPECT_EQ(listener->Port(), offered[1]);
  EXPECT_GE(twin, 0);
  close(twin);
  close(foreign);

  // A fixed port is kept whatever the twin answers.
  const int fixed = listener->Port();
  // Released first, so that the same port can be listened on again.
  listener.reset();
  int calls = 0;
  // The comma expression counts the call and then answers false. With a fixed port that answer
  // changes nothing: one call, and the listener stays where it was asked to be.
  listener = ListenWithUdpTwin(fixed, [&](int) { return ++calls, false; });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(listener->Port(), fixed);
}

} // namespace
