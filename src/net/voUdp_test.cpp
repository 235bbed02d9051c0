/*
 * Exercises two things: socket endpoints that exchange datagrams over the loopback address, and
 * the watchdog with its status text formatter. Endpoints that are meant to work are created on
 * port 0 and their real port is read back, so the tests do not collide with ports in use.
 * Deliveries and alerts arrive on other threads; Collector, Tenant and Expiries record them there,
 * and the test thread waits with a deadline before it checks. The alert test swaps the
 * process-wide log, mailer and support address and sets them again at its end, so it cannot share
 * the process with a test running at the same time.
 */
#include "net/voUdp.h"

#include "base/AppMsgLog.h"
#include "base/CapturedAppLog_test.h"
#include "base/RefHolder.h"
#include "net/Emailer.h"
#include "net/NetNsTestPeer.h"
#include "net/RecordingEmailer_test.h"
#include "net/UdpTestPeer.h"
#include "net/voWatchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Turns the callbacks of the receive thread into records that the test thread can wait for; the
// storage and the waiting come from DatagramLog.
class Collector : public voUdpReceiver, public DatagramLog {
public:
  void OnReceive(const uint8_t *data, int32_t length, const char *host, int32_t port, const char *extra) override {
    EXPECT_STREQ("", extra);
    Add(data, length, host, port);
  }
  void OnError(const char *text) override { AddError(text); }
  std::vector<Datagram> Got() { return Datagrams(); }
};

// A failed send is recorded with EXPECT, so the test goes on and usually fails again at the wait
// for the datagram. The error starts as null because a successful send need not set it.
bool Send(voUdp *udp, const std::string &bytes, const char *host, uint16_t port) {
  const char *error = nullptr;
  bool ok = udp->SendTo(reinterpret_cast<const uint8_t *>(bytes.data()), static_cast<int32_t>(bytes.size()), host,
                        port, &error);
  EXPECT_TRUE(ok) << (error ? error : "");
  return ok;
}

TEST(voUdp, EndpointsExchangeDatagrams) {
  const char *error = nullptr;
  RefHolder<voUdp> a(CreatevoUdp(0, &error));
  RefHolder<voUdp> b(CreatevoUdp(0, &error));
  ASSERT_TRUE(a && b) << error;
  uint16_t portA = voUdpLocalPort(a.get());
  uint16_t portB = voUdpLocalPort(b.get());
  ASSERT_NE(0, portA);
  EXPECT_EQ(1350, a->GetMaxPayload());
  EXPECT_FALSE(a->Query("node"));

  Collector atA, atB;
  a->SetReceiver(&atA);
  b->SetReceiver(&atB);
  // The length is given because the text begins with a zero byte, at which a plain literal would
  // end. The five bytes are 00 01 FF 7A 7A.
  std::string binary("\x00\x01\xFFzz", 5);
  Send(a.get(), binary, "127.0.0.1", portB);
  Send(a.get(), std::string(2048, 'x'), "localhost", portB); // the largest datagram taken
  // Delivery happens on the receive thread, so both datagrams must have arrived before got is
  // copied and indexed.
  ASSERT_TRUE(atB.WaitFor(2));
  auto got = atB.Got();
  EXPECT_EQ(binary, got[0].bytes);
  EXPECT_EQ("127.0.0.1", got[0].host);
  // The sender's port is a's own bound port: an endpoint sends from the socket it receives on,
  // which is what lets b answer below.
  EXPECT_EQ(portA, got[0].port);
  EXPECT_EQ(2048u, got[1].bytes.size());

  Send(b.get(), "answer", "127.0.0.1", portA);
  ASSERT_TRUE(atA.WaitFor(1));
  EXPECT_EQ("answer", atA.Got()[0].bytes);
  EXPECT_EQ(portB, atA.Got()[0].port);
}

TEST(voUdp, FailuresAreReported) {
  const char *error = nullptr;
  RefHolder<voUdp> a(CreatevoUdp(0, &error));
  ASSERT_TRUE(a) << error;
  uint16_t port = voUdpLocalPort(a.get());

  // The port is taken.
  EXPECT_EQ(nullptr, CreatevoUdp(port, &error));
  // The number in the text is the system's errno value, so the expected text is built from
  // EADDRINUSE instead of being written out.
  EXPECT_EQ("Error:" + std::to_string(EADDRINUSE) + " binding to port:" + std::to_string(port), error);

  // An unknown host.
  uint8_t byte = 1;
  // The top-level name .invalid is reserved and does not resolve, so the failure comes from the
  // name lookup. The test checks just the start of the text, as the rest depends on the system.
  EXPECT_FALSE(a->SendTo(&byte, 1, "no-such-host.invalid", 9, &error));
  EXPECT_TRUE(std::string(error).starts_with("sendto() error:")) << error;

  // A datagram longer than the receive buffer is an error, not a cut-short
  // delivery, and receiving goes on.
  Collector c;
  // The receiver is set before anything is sent, since datagrams that come earlier are dropped.
  a->SetReceiver(&c);
  RefHolder<voUdp> b(CreatevoUdp(0, &error));
  Send(b.get(), std::string(3000, 'y'), "127.0.0.1", port);
  Send(b.get(), "after", "127.0.0.1", port);
  // The wait has to cover the error as well as the datagram, because the checks below read one of
  // each.
  ASSERT_TRUE(c.WaitFor(1, 1));
  EXPECT_TRUE(c.Errors()[0].starts_with("Recv Error:" + std::to_string(EMSGSIZE) + ",")) << c.Errors()[0];
  ASSERT_EQ(1u, c.Got().size());
  EXPECT_EQ("after", c.Got()[0].bytes);
}

// Every delivery checks that its receiver has not been replaced yet.
class Tenant : public voUdpReceiver {
public:
  void OnReceive(const uint8_t *, int32_t, const char *, int32_t, const char *) override {
    // The flag is raised after SetReceiver has returned, so a delivery that sees it came to a
    // receiver already replaced.
    if (retired.load())
      late.fetch_add(1);
    count.fetch_add(1);
  }
  void OnError(const char *) override {}
  std::atomic<bool> retired{false};
  std::atomic<int> late{0};
  std::atomic<int> count{0};
};

TEST(voUdp, ReplacedReceiverGetsNothingMore) {
  const char *error = nullptr;
  RefHolder<voUdp> target(CreatevoUdp(0, &error));
  RefHolder<voUdp> source(CreatevoUdp(0, &error));
  ASSERT_TRUE(target && source) << error;
  uint16_t port = voUdpLocalPort(target.get());

  // Keeps datagrams flowing while receivers are swapped, so that a swap is likely to meet a
  // delivery in progress. Results of the sends are ignored; a lost datagram is followed by another
  // about 50 microseconds later.
  std::jthread sender([&](std::stop_token stop) {
    uint8_t b[16] = {};
    while (!stop.stop_requested()) {
      source->SendTo(b, sizeof b, "127.0.0.1", port, nullptr);
      std::this_thread::sleep_for(50us);
    }
  });
  // Retired tenants stay alive until the end, so a late delivery is counted and does not touch
  // freed memory. The unique_ptr keeps each address stable while the vector grows.
  std::vector<std::unique_ptr<Tenant>> tenants;
  int delivered = 0;
  for (int round = 0; round < 40; ++round) {
    tenants.push_back(std::make_unique<Tenant>());
    Tenant *next = tenants.back().get();
    target->SetReceiver(next);
    if (tenants.size() > 1)
      tenants[tenants.size() - 2]->retired = true; // SetReceiver has returned
    // The deadline keeps a round without any delivery from hanging the test; its tenant then has a
    // count of 0 and the final sum falls below 40.
    auto until = std::chrono::steady_clock::now() + 60s;
    while (next->count.load() == 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(100us);
  }
  target->SetReceiver(nullptr);
  tenants.back()->retired = true;
  // The sender is still running here, which gives a late delivery to the last tenant the chance to
  // show.
  std::this_thread::sleep_for(20ms);
  sender.request_stop();
  sender.join();
  for (auto &t : tenants) {
    EXPECT_EQ(0, t->late.load());
    delivered += t->count.load() > 0;
  }
  EXPECT_EQ(40, delivered);
}

TEST(voUdp, BroadcastReachesListener) {
  // In a network namespace of its own, so the broadcast stays on this
  // machine's private loopback.
  std::string why;
  bool skipped = false;
  std::string failure;
  // On Linux a network namespace belongs to a thread, so the change ends with this one. The thread
  // reports through why, skipped and failure, which the test body reads after the join and so
  // without a lock.
  std::thread inside([&] {
    if (!EnterPrivateNetwork(&why)) {
      skipped = true;
      return;
    }
    const char *error = nullptr;
    RefHolder<voUdp> listener(CreatevoUdp(0, &error));
    RefHolder<voUdp> sender(CreatevoUdp(0, &error));
    if (!listener || !sender) {
      failure = error;
      return;
    }
    Collector c;
    listener->SetReceiver(&c);
    uint8_t bytes[] = {'h', 'e', 'y'};
    if (!sender->SendTo(bytes, 3, "BROADCAST_HOST_NAME", voUdpLocalPort(listener.get()), &error)) {
      failure = error;
      return;
    }
    if (!c.WaitFor(1))
      failure = "no broadcast arrived";
    else if (c.Got()[0].bytes != "hey" || c.Got()[0].port != voUdpLocalPort(sender.get()))
      failure = "wrong datagram: " + c.Got()[0].bytes;
  });
  inside.join();
  // GTEST_SKIP returns from the function it stands in, so it has to be in the test body and not in
  // the thread.
  if (skipped)
    GTEST_SKIP() << "broadcast needs a private network namespace, which this sandbox refuses (" << why << ")";
  EXPECT_EQ("", failure);
}

TEST(voUdp, WatchdogAlertsOnceWhenTheReceiveThreadStaysAway) {
  const char *error = nullptr;
  // Checked before a mailer is installed: the process-wide default refuses to send.
  EXPECT_FALSE(GetEmailer()->Send("b", "r", "s", "subject", "c", "a", &error));
  EXPECT_STREQ("Emailer not Init", error);

  CapturedLog log;
  RecordingEmailer mailer;
  AppMsgLog *oldLog = SetAppMsgLog(&log);
  Emailer *oldMailer = SetEmailer(&mailer);
  SetSupportEmailAddress("alerts@example.org");
  {
    // A receive that waits far longer than the watchdog stands for a stuck
    // receive thread.
    RefHolder<voUdp> stuck(CreatevoUdpWith(0, voUdpTimings{3600 * 1000, 100}, &error));
    RefHolder<voUdp> peer(CreatevoUdp(0, &error));
    ASSERT_TRUE(stuck && peer) << error;
    Send(peer.get(), "x", "127.0.0.1", voUdpLocalPort(stuck.get()));
    ASSERT_TRUE(mailer.WaitFor(1, 60s));
    // Five times the watchdog's 100 ms interval, enough for a repeated alert to show.
    std::this_thread::sleep_for(500ms); // and no second alert
    EXPECT_EQ(1u, mailer.Count());
  }
  // The inner scope has already destroyed both endpoints, so their alerts no longer need the local
  // mailer and log.
  SetEmailer(oldMailer);
  SetAppMsgLog(oldLog);
  SetSupportEmailAddress("support@localhost");

  const auto mails = mailer.Mails();
  ASSERT_EQ(1u, mails.size());
  const auto &m = mails[0];
  std::string expected = "WatchDogError(127.0.0.1," ;
  EXPECT_NE(std::string::npos, m[0].find(expected)) << m[0];
  // The text names the port that was asked for, 0, and not the one the system chose.
  EXPECT_NE(std::string::npos, m[0].find(") UDPPort:0")) << m[0];
  EXPECT_EQ("alerts@example.org", m[1]);
  EXPECT_EQ("alerts@example.org", m[2]);
  EXPECT_EQ("UDPSrvVNodeMgrImpl", m[3]);
  EXPECT_EQ("UDP_Name_Server", m[4]);
  EXPECT_EQ("Email_Alert", m[5]);
  bool logged = false;
  for (const std::string &line : log.Lines())
    logged |= line.find(":E:voUdpWinImpl WatchDogError(" + m[0] + ")") != std::string::npos;
  EXPECT_TRUE(logged);
}

// Remembers when each kick began and when each alert ran.
class Expiries : public voWatchdogParent {
public:
  using Clock = std::chrono::steady_clock;
  void OnExpired() override {
    std::lock_guard<std::mutex> lock(mutex_);
    alerts_.push_back(Clock::now());
    changed_.notify_all();
  }
  // The time is noted before the watchdog is armed, so a measured gap can be longer than the real
  // one but not shorter. The lock is released before the call, because an OnExpired running at
  // that moment needs it to finish.
  void Kick(voWatchdog *dog) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      kicks_.push_back(Clock::now());
    }
    dog->Kick();
  }
  bool WaitForAlertAfterTheLastKick() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, 60s, [&] { return AlertsAfterTheLastKick() > 0; });
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return alerts_.size();
  }
  // A machine that stalls longer than the interval between two kicks sees an
  // alert between them; after the last kick there is one alert only.
  size_t CountAfterTheLastKick() {
    std::lock_guard<std::mutex> lock(mutex_);
    return AlertsAfterTheLastKick();
  }
  // Each alert runs at least an interval after the last kick before it.
  void ExpectEachAlertAnIntervalAfterItsKick(std::chrono::milliseconds interval) {
    // Kicks are stored in time order, so the last one before the alert wins. With kicks at 0, 20
    // and 40 ms and an alert at 145 ms the gap is 105 ms, which passes for an interval of 100 ms.
    std::lock_guard<std::mutex> lock(mutex_);
    for (Clock::time_point alert : alerts_) {
      Clock::time_point lastKick{};
      for (Clock::time_point kick : kicks_)
        if (kick < alert)
          lastKick = kick;
      EXPECT_GE(alert - lastKick, interval);
    }
  }

private:
  // The caller must hold mutex_. Without any kick, all alerts count.
  size_t AlertsAfterTheLastKick() const {
    size_t n = 0;
    for (Clock::time_point alert : alerts_)
      n += kicks_.empty() || alert > kicks_.back();
    return n;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Clock::time_point> kicks_, alerts_;
};

TEST(voWatchdog, KicksKeepItQuietAndItFiresOnceAfterwards) {
  Expiries parent;
  constexpr auto interval = 100ms;
  // Declared after its parent and so destroyed first, which ends the timer while the object it
  // calls still exists.
  RefHolder<voWatchdog> dog(CreatevoWatchdog(&parent, static_cast<int32_t>(interval.count())));
  EXPECT_STREQ("", dog->GetName());
  dog->SetName("last seen");
  EXPECT_STREQ("last seen", dog->GetName());
  std::this_thread::sleep_for(2 * interval);
  EXPECT_EQ(0u, parent.Count()); // not armed before the first kick
  // Kicks for twice the interval: each one starts the interval afresh.
  for (int i = 0; i < 10; ++i) {
    // Ten kicks 20 ms apart span 200 ms, in which an unkicked watchdog would have fired.
    parent.Kick(dog.get());
    std::this_thread::sleep_for(interval / 5);
  }
  ASSERT_TRUE(parent.WaitForAlertAfterTheLastKick());
  std::this_thread::sleep_for(2 * interval);
  EXPECT_EQ(1u, parent.CountAfterTheLastKick()) << "one alert until kicked again";
  parent.ExpectEachAlertAnIntervalAfterItsKick(interval);
  // Compared with a count taken now and not with 1, as a stall among the kicks may have added
  // alerts.
  size_t alerts = parent.Count();
  dog->Kick();
  dog->Stop();
  std::this_thread::sleep_for(2 * interval);
  EXPECT_EQ(alerts, parent.Count()) << "a stopped watchdog stays quiet";
}

TEST(voWatchdog, StatusTextIsPrefixedAndBounded) {
  char text[voWatchdog::kTextSize];
  voFormatStatusText(text, sizeof text, "voUdp", 42, "WatchDogError(%s,%d) UDPPort:%d", "10.0.0.1", 20034, 7);
  EXPECT_STREQ("voUdp:42: WatchDogError(10.0.0.1,20034) UDPPort:7", text);
  std::string longHost(400, 'h');
  voFormatStatusText(text, sizeof text, "voUdp", 42, "WatchDogError(%s)", longHost.c_str());
  // The buffer of 256 takes the 10 characters of "voUdp:42: ", as much of the text as fits, and
  // the terminator.
  EXPECT_EQ(255u, std::strlen(text));
  // A null format also clears what the previous call left in the buffer.
  voFormatStatusText(text, sizeof text, "voUdp", 42, nullptr);
  EXPECT_STREQ("", text);
}

} // namespace
