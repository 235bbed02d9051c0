/*
 * Exercises connections and listeners over real loopback sockets, either end to end or against a
 * plain socket as the peer. Callbacks arrive on receive and accept threads, so the collectors
 * record them under a mutex and the test thread waits on a condition variable, for at most 60 s,
 * before it reads the result. Receivers are passed as raw pointers, so a receiver has to stay
 * alive until whatever calls it is stopped or destroyed.
 */
#include "net/voTcp.h"

#include "base/RefHolder.h"
#include "net/TcpTestPeer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The waits test accumulated state, not the notification itself, so a callback that ran before the
// wait began still satisfies it.
class StreamCollector : public voTcpReceiver {
public:
  // Copies the bytes, which are valid during the call only, and joins the pieces: "he" followed by
  // "llo" satisfies a wait for 5.
  void OnData(const uint8_t *data, int32_t length) override {
    std::lock_guard<std::mutex> lock(mutex_);
    bytes_.append(reinterpret_cast<const char *>(data), static_cast<size_t>(length));
    changed_.notify_all();
  }
  void OnError(const char *text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    errors_.push_back(text);
  }
  void OnClose() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++closes_;
    changed_.notify_all();
  }
  bool WaitForBytes(size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, 60s, [&] { return bytes_.size() >= n; });
  }
  bool WaitForClose() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, 60s, [&] { return closes_ > 0; });
  }
  std::string Bytes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
  }
  std::vector<std::string> Errors() {
    std::lock_guard<std::mutex> lock(mutex_);
    return errors_;
  }
  int Closes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return closes_;
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string bytes_;
  std::vector<std::string> errors_;
  int closes_ = 0;
};

// Wraps every accepted socket in a voTcp with its own collector.
class Acceptor : public voTcpListenerReceiver {
public:
  // The receive thread may call the collector as soon as SetReceiver runs, so the collector is
  // stored first. The lock is held to the end, so WaitForConnection cannot see a connection that
  // has no receiver yet.
  void OnAccept(int socketHandle, int32_t reserved, const char *peer) override {
    std::lock_guard<std::mutex> lock(mutex_);
    EXPECT_EQ(0, reserved);
    peers_.push_back(peer);
    collectors_.push_back(std::make_unique<StreamCollector>());
    connections_.push_back(RefHolder<voTcp>(CreatevoTcpOnSocket(socketHandle)));
    connections_.back()->SetReceiver(collectors_.back().get());
    changed_.notify_all();
  }
  void OnError(const char *text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    errors_.push_back(text);
  }
  void OnClose() override { closes_.fetch_add(1); }

  bool WaitForConnection() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, 60s, [&] { return !connections_.empty(); });
  }
  // Needs a successful WaitForConnection first, since element 0 is read unchecked. The pointer is
  // good until DropConnections.
  voTcp *Connection() {
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_[0].get();
  }
  StreamCollector *Collector() {
    std::lock_guard<std::mutex> lock(mutex_);
    return collectors_[0].get();
  }
  std::string Peer() {
    std::lock_guard<std::mutex> lock(mutex_);
    return peers_[0];
  }
  std::vector<std::string> Errors() {
    std::lock_guard<std::mutex> lock(mutex_);
    return errors_;
  }
  void DropConnections() {
    std::lock_guard<std::mutex> lock(mutex_);
    connections_.clear();
  }
  std::atomic<int> closes_{0};

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> peers_;
  // Held by pointer so that a collector keeps its address when the vector grows. Declared before
  // connections_, so the connections are destroyed first and cannot call a collector that is gone.
  std::vector<std::unique_ptr<StreamCollector>> collectors_;
  std::vector<RefHolder<voTcp>> connections_;
  std::vector<std::string> errors_;
};

// i * 13 alone repeats every 256 bytes; the shifted term adds one more per 2048 bytes to break
// that pattern. With seed 1, index 0 gives 1 and index 2048 gives 1 + 26624 + 1, which is 2 modulo
// 256. Seeds 1 and 2 differ at every index.
std::vector<uint8_t> SeededBytes(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i)
    v[i] = static_cast<uint8_t>(seed + i * 13 + (i >> 11));
  return v;
}

TEST(voTcp, ListenerAndClientTalkBothWays) {
  const char *error = nullptr;
  // Outlives the listener in the block below, whose destructor still calls OnClose on it.
  Acceptor acceptor;
  {
    RefHolder<voTcpListener> listener(CreatevoTcpListner(0, &error));
    ASSERT_TRUE(listener) << error;
    EXPECT_TRUE(listener->SetParam(&acceptor));
    RefHolder<voTcp> client(CreatevoTcp("127.0.0.1", listener->LocalPort(), &error));
    ASSERT_TRUE(client) << error;
    StreamCollector atClient;
    client->SetReceiver(&atClient);
    client->SetReceiver(&atClient); // the same receiver: the thread goes on

    ASSERT_TRUE(client->Send("hello", 5, &error)) << error;
    ASSERT_TRUE(acceptor.WaitForConnection());
    EXPECT_EQ("127.0.0.1", acceptor.Peer());
    ASSERT_TRUE(acceptor.Collector()->WaitForBytes(5));
    EXPECT_EQ("hello", acceptor.Collector()->Bytes());
    ASSERT_TRUE(acceptor.Connection()->Send("world", 5, &error));
    ASSERT_TRUE(atClient.WaitForBytes(5));
    EXPECT_EQ("world", atClient.Bytes());

    // The peer closing gives OnClose alone.
    acceptor.DropConnections();
    ASSERT_TRUE(atClient.WaitForClose());
    EXPECT_TRUE(atClient.Errors().empty());
    EXPECT_EQ(1, atClient.Closes());

    // NotifyClosed reaches the receiver while one is set; Stop is silent.
    client->NotifyClosed();
    EXPECT_EQ(2, atClient.Closes());
    // Also needed for lifetime: atClient is declared after client and is destroyed before it.
    client->Stop();
    client->NotifyClosed();
    EXPECT_EQ(2, atClient.Closes());
    // Closing accepted connections does not end the accept thread, so the listener has reported
    // nothing yet.
    EXPECT_EQ(0, acceptor.closes_.load());
  }
  // Destroying the listener: OnClose and no OnError.
  EXPECT_EQ(1, acceptor.closes_.load());
  EXPECT_TRUE(acceptor.Errors().empty());
}

TEST(voTcp, StoppedReceiverGetsNoCallbackAndANewOneGetsTheRest) {
  LoopbackListener l;
  const char *error = nullptr;
  RefHolder<voTcp> client(CreatevoTcp("localhost", l.Port(), &error));
  ASSERT_TRUE(client) << error;
  int peer = l.Accept();
  StreamCollector first, second;
  client->SetReceiver(&first);
  WriteAll(peer, "abc", 3);
  // Waiting here keeps "abc" with the first collector; bytes still unread at the switch would go
  // to the second.
  ASSERT_TRUE(first.WaitForBytes(3));
  client->SetReceiver(&second);
  WriteAll(peer, "def", 3);
  ASSERT_TRUE(second.WaitForBytes(3));
  EXPECT_EQ("abc", first.Bytes());
  EXPECT_EQ("def", second.Bytes());
  EXPECT_EQ(0, first.Closes());
  client->Stop();
  close(peer);
  // A missing callback cannot be waited for, so the receive thread gets 50 ms in which a wrong
  // OnClose would show.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(0, second.Closes());
}

TEST(voTcp, LargeSendsArriveWholeAndUninterleaved) {
  LoopbackListener l;
  const char *error = nullptr;
  RefHolder<voTcp> client(CreatevoTcp("127.0.0.1", l.Port(), &error));
  ASSERT_TRUE(client) << error;
  int peer = l.Accept();
  // Far more than the socket buffers hold: the non-blocking socket takes
  // each block in parts, and every part must follow.
  const size_t n = 6 << 20;
  auto a = SeededBytes(n, 1), b = SeededBytes(n, 2);
  std::vector<uint8_t> got;
  std::thread reader([&] {
    // A slow reader at first, so the sender meets a full buffer.
    std::this_thread::sleep_for(100ms);
    got = ReadExactly(peer, 2 * n);
  });
  bool okA = false, okB = false;
  // Passes no error pointer, so error is written by one thread only.
  std::thread other([&] { okA = client->Send(a.data(), static_cast<int32_t>(n), nullptr); });
  okB = client->Send(b.data(), static_cast<int32_t>(n), &error);
  // Both joins come before okA and got are read; those are plain variables written by the threads.
  other.join();
  reader.join();
  EXPECT_TRUE(okA);
  EXPECT_TRUE(okB) << error;
  ASSERT_EQ(2 * n, got.size());
  // Whole blocks, one after the other, in either order.
  std::vector<uint8_t> firstHalf(got.begin(), got.begin() + static_cast<long>(n));
  std::vector<uint8_t> secondHalf(got.begin() + static_cast<long>(n), got.end());
  // The two blocks differ at every index, so a single byte from the other block would fail both
  // alternatives.
  EXPECT_TRUE((firstHalf == a && secondHalf == b) || (firstHalf == b && secondHalf == a));
  close(peer);
}

TEST(voTcp, SendToAClosedPeerFailsWithText) {
  LoopbackListener l;
  const char *error = nullptr;
  RefHolder<voTcp> client(CreatevoTcp("127.0.0.1", l.Port(), &error));
  ASSERT_TRUE(client) << error;
  close(l.Accept());
  std::vector<uint8_t> data(1 << 16);
  bool ok = true;
  // The first sends can succeed, because the system accepts bytes before it learns that the peer
  // is gone. Up to 50 blocks of 65536 bytes, 3276800 in all, are tried until one fails.
  for (int i = 0; i < 50 && ok; ++i)
    ok = client->Send(data.data(), static_cast<int32_t>(data.size()), &error);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(std::string(error).starts_with("Send failed with error ")) << error;
}

TEST(voTcp, ConnectFailures) {
  const char *error = nullptr;
  RefusingTcpPort refusing;
  ASSERT_TRUE(refusing.Bound());
  const int port = refusing.Port();
  // A refused connect ends at once: with an hour's limit, waiting it out
  // would hang the test.
  EXPECT_EQ(nullptr, CreatevoTcp("127.0.0.1", port, &error, 3600 * 1000));
  EXPECT_STREQ("TCP connect error, server not running", error);

  EXPECT_EQ(nullptr, CreatevoTcp("no-such-host.invalid", 80, &error));
  EXPECT_STREQ("Hostname(no-such-host.invalid) could not be resoved ", error);

  // A port already listened on cannot be listened on again.
  RefHolder<voTcpListener> first(CreatevoTcpListner(0, &error));
  ASSERT_TRUE(first);
  EXPECT_EQ(nullptr, CreatevoTcpListner(first->LocalPort(), &error));
  EXPECT_STREQ("CreatevoTcpListner init error", error);
}

TEST(voTcp, ConnectToASilentAddressTimesOutAfterItsLimit) {
  // A listener that never accepts and whose queue is full drops the
  // handshakes, so a connect can only time out.
  LoopbackListener full(0);
  std::vector<RefHolder<voTcp>> held;
  const char *error = nullptr;
  bool timedOut = false;
  // Early connects may still fit in the queue. They are held open so that they keep their places,
  // until one of at most 8 attempts finds it full.
  for (int i = 0; i < 8 && !timedOut; ++i) {
    auto start = std::chrono::steady_clock::now();
    voTcp *tcp = CreatevoTcp("127.0.0.1", full.Port(), &error, 200);
    if (tcp) {
      held.emplace_back(tcp);
      continue;
    }
    EXPECT_STREQ("TCP connect timeout", error);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 190ms);
    timedOut = true;
  }
  EXPECT_TRUE(timedOut);
}

TEST(voTcp, ConnectionsBeforeSetParamAreClosed) {
  const char *error = nullptr;
  RefHolder<voTcpListener> listener(CreatevoTcpListner(0, &error));
  ASSERT_TRUE(listener) << error;
  RefHolder<TCPAddress> a(CreateTCPAddress("127.0.0.1", listener->LocalPort(), true));
  char *why = nullptr;
  int fd = ConnectWithTimeOut(a.get(), 2000, &why);
  ASSERT_GE(fd, 0) << why;
  pollfd p{fd, POLLIN, 0};
  // The end of the stream makes the socket readable, so poll returns 1 and recv then gives 0.
  ASSERT_EQ(1, poll(&p, 1, 60000));
  char b;
  EXPECT_EQ(0, recv(fd, &b, 1, 0)); // closed by the listener
  close(fd);
}

} // namespace
