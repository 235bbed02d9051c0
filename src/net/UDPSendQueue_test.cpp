/*
 * Exercises the send queue against a fake endpoint whose sends block until a test opens its gate.
 * Holding the worker inside a send makes the ring's fill level predictable, so the full-ring and
 * destruction cases need no guessed sleeps. The remaining tests open the gate at once and check
 * size limits, order among several senders and the idle alert. Waits on the endpoint are bounded,
 * so a lost datagram shows up as a failed assertion.
 */
#include "net/UDPSendQueue.h"

#include "net/Emailer.h"
#include "net/NetTestLog.h"
#include "net/RecordingEmailer_test.h"
#include "net/UdpTestPeer.h"
#include "net/voUdp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// An endpoint whose SendTo waits at a gate the test opens; it keeps what
// went out, in order.
class GatedUdp : public voUdp {
public:
  bool SendTo(const uint8_t *data, int32_t length, const char *host, uint16_t port, const char **) override {
    std::unique_lock<std::mutex> lock(mutex_);
    // Counted before the gate, so WaitEntered can report a send that has begun but not finished.
    ++entered_;
    changed_.notify_all();
    // The wait releases mutex_, which lets Open and the other methods run while the worker is held
    // here. Once open, the gate stays open and later sends pass straight through.
    changed_.wait(lock, [&] { return open_; });
    sent_.push_back({std::string(reinterpret_cast<const char *>(data), static_cast<size_t>(length)), host, port});
    changed_.notify_all();
    return true;
  }
  void SetReceiver(voUdpReceiver *) override {}

  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  bool WaitEntered(int n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return entered_ >= n; });
  }
  bool WaitSent(size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return sent_.size() >= n; });
  }
  // Returns a copy, so a test can inspect it while the worker goes on sending.
  std::vector<Datagram> Sent() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_;
  }

private:
  std::mutex mutex_;
  // Shared by waiters with different conditions, hence notify_all: waking a single one could pick
  // a waiter whose condition is still false.
  std::condition_variable changed_;
  bool open_ = false;
  int entered_ = 0;
  std::vector<Datagram> sent_;
};

bool Send(UDPSendQueue &q, const std::string &bytes, const char **error = nullptr, const char *host = "127.0.0.1",
          uint16_t port = 9) {
  return q.Send(reinterpret_cast<const uint8_t *>(bytes.data()), static_cast<int32_t>(bytes.size()), host, port,
                error);
}

TEST(UDPSendQueue, SendsInOrderAndFailsWhenTheRingIsFull) {
  GatedUdp udp;
  // Declared after udp, so the queue and its thread are gone before the endpoint is destroyed.
  std::unique_ptr<UDPSendQueue> q(CreateUDPSendQueue(&udp));
  ASSERT_TRUE(q);
  ASSERT_TRUE(Send(*q, "d0"));
  // Without this wait d0 might still occupy a slot, and one of the 19 sends below could find the
  // ring full.
  ASSERT_TRUE(udp.WaitEntered(1)); // the thread holds d0: the ring is empty
  for (int i = 1; i <= 19; ++i)
    ASSERT_TRUE(Send(*q, "d" + std::to_string(i))) << i;
  const char *error = nullptr;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Send(*q, "d20", &error));
  // Two pauses of the default 50 ms give the 100 ms lower bound; there is no pause after the third
  // try.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms); // three tries, two pauses
  EXPECT_STREQ("UDP send queue full", error);
  udp.Open();
  // 20 datagrams: d0, held by the worker, plus the 19 in the ring. The refused d20 must not
  // appear.
  ASSERT_TRUE(udp.WaitSent(20));
  const auto sent = udp.Sent();
  ASSERT_EQ(20u, sent.size());
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ("d" + std::to_string(i), sent[static_cast<size_t>(i)].bytes);
  EXPECT_EQ("127.0.0.1", sent[0].host);
  EXPECT_EQ(9, sent[0].port);
  // Room again once the ring drained.
  EXPECT_TRUE(Send(*q, "d21"));
  EXPECT_TRUE(udp.WaitSent(21));
}

TEST(UDPSendQueue, LongDatagramsAreRefusedWholeNotCut) {
  GatedUdp udp;
  udp.Open();
  std::unique_ptr<UDPSendQueue> q(CreateUDPSendQueue(&udp));
  const char *error = nullptr;
  EXPECT_FALSE(Send(*q, std::string(1451, 'x'), &error));
  EXPECT_STREQ("UDP datagram of 1451 bytes refused (at most 1450)", error);
  EXPECT_FALSE(Send(*q, std::string(1500, 'x'), &error));
  // The entry's host field has 32 bytes including the terminator, so 40 characters arrive as 31.
  const std::string longHost(40, 'h');
  ASSERT_TRUE(Send(*q, std::string(1450, 'y'), &error, longHost.c_str(), 7));
  // An empty datagram is valid: it takes a slot and reaches the endpoint with length 0.
  ASSERT_TRUE(Send(*q, ""));
  ASSERT_TRUE(udp.WaitSent(2));
  const auto sent = udp.Sent();
  EXPECT_EQ(std::string(1450, 'y'), sent[0].bytes);
  EXPECT_EQ(std::string(31, 'h'), sent[0].host);
  EXPECT_EQ("", sent[1].bytes);
}

TEST(UDPSendQueue, ManySendersEachKeepTheirOrder) {
  GatedUdp udp;
  udp.Open();
  // A 1 ms retry pause keeps senders that meet a full ring from slowing the test.
  std::unique_ptr<UDPSendQueue> q(CreateUDPSendQueueWith(&udp, UDPSendQueueTimings{900000, 1}));
  constexpr int kThreads = 4, kEach = 50;
  std::vector<std::thread> threads;
  std::atomic<int> accepted{0};
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i)
        while (!Send(*q, std::to_string(t) + ":" + std::to_string(i))) {
        }
      accepted += kEach;
    });
  for (auto &t : threads)
    t.join();
  ASSERT_TRUE(udp.WaitSent(kThreads * kEach));
  // The next number expected from each sender. Senders may interleave freely, so only the order
  // within one sender is checked; the first character identifies it because there are fewer than
  // ten.
  int next[kThreads] = {};
  for (const auto &d : udp.Sent()) {
    const int t = d.bytes[0] - '0';
    EXPECT_EQ(std::to_string(t) + ":" + std::to_string(next[t]), d.bytes);
    ++next[t];
  }
}

TEST(UDPSendQueue, DestructionDropsWhatIsQueued) {
  GatedUdp udp;
  auto q = std::unique_ptr<UDPSendQueue>(CreateUDPSendQueue(&udp));
  ASSERT_TRUE(Send(*q, "held"));
  ASSERT_TRUE(udp.WaitEntered(1));
  for (int i = 0; i < 5; ++i)
    ASSERT_TRUE(Send(*q, "queued"));
  // The destruction waits for the thread, which is still in its send: let
  // that send finish while the destruction runs.
  std::thread opener([&] { udp.Open(); });
  // Blocks until the worker leaves its held send, so the gate has to be opened from another
  // thread.
  q.reset();
  opener.join();
  const size_t after = udp.Sent().size();
  EXPECT_GE(after, 1u);
  // The upper bound is the held datagram plus five queued ones. How many of the five get out
  // depends on whether the gate or the stop comes first.
  EXPECT_LE(after, 6u);
  // Nothing goes out once the queue is gone.
  EXPECT_EQ(after, udp.Sent().size());
}

TEST(UDPSendQueue, IdleQueueAlertsSupportAndWaitsAgain) {
  RecordingMsgMgr log;
  RecordingEmailer mailer;
  Emailer *previous = SetEmailer(&mailer);
  SetSupportEmailAddress("alerts@example.org");
  GatedUdp udp;
  udp.Open();
  {
    // With a 200 ms idle time, the second alert comes after roughly 1400 ms: 200 idle, up to 1000
    // waiting for a stop after the first alert, then 200 idle again. The inner scope ends the
    // worker before the recording e-mailer is taken away.
    std::unique_ptr<UDPSendQueue> q(CreateUDPSendQueueWith(&udp, UDPSendQueueTimings{200, 50}));
    ASSERT_TRUE(mailer.WaitFor(2)); // alerted, waited, alerted again
    // And still sending.
    ASSERT_TRUE(Send(*q, "late"));
    ASSERT_TRUE(udp.WaitSent(1));
  }
  SetEmailer(previous);
  SetSupportEmailAddress("support@localhost");
  const auto mails = mailer.Mails();
  const std::vector<std::string> expected = {"UNEXPECTED TIMEOUT 1", "alerts@example.org", "alerts@example.org",
                                             "UDPSrvVNodeMgrImpl",   "UDP_Name_Server",    "Email_Alert"};
  EXPECT_EQ(expected, mails[0]);
  EXPECT_FALSE(log.Find("UNEXPECTED TIMEOUT 1").empty());
  // Without an e-mailer the alert says why it was not sent.
  RecordingMsgMgr blankLog;
  {
    std::unique_ptr<UDPSendQueue> q(CreateUDPSendQueueWith(&udp, UDPSendQueueTimings{100, 50}));
    // Polls for up to 500 times 20 ms, about 10 seconds, and leaves as soon as the message is
    // logged.
    for (int i = 0; i < 500 && blankLog.Find("alert not sent: Emailer not Init").empty(); ++i)
      std::this_thread::sleep_for(20ms);
  }
  EXPECT_FALSE(blankLog.Find("alert not sent: Emailer not Init").empty());
}

} // namespace
