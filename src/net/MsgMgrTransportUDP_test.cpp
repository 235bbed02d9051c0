/*
 * Runs the message manager over the real UDP transport against a fake monitor on the loopback
 * address. Start builds the manager and its transport, MsgBase objects post records, and each test
 * checks what the monitor received or what the manager's filters now accept. Sending and filtering
 * happen on other threads, so the tests wait for a text, a count or a filter change before they
 * check anything. The later tests cover opens that fail, which show as the manager turning
 * inactive.
 */
#include "base/LogControlDatagram.h"
#include "base/LogRecord.h"
#include "base/MsgBase.h"
#include "base/MsgMgr.h"
#include "net/MsgMgrTransportUDP.h"
#include "net/MonitorStandIn_test.h"
#include "net/UdpTestPeer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

std::string Kind(uint32_t code, int32_t kind) {
  std::string bytes(LogControlDatagram::kKindSize, '\0');
  LogControlDatagram::BuildKind(reinterpret_cast<uint8_t *>(bytes.data()), code, kind);
  return bytes;
}

// The full datagram is built first and then cut to length, so a shorter length sends the same
// command without its last fields.
std::string Category(uint32_t code, const char *name, int32_t kind, size_t length = LogControlDatagram::kCategorySize) {
  std::string bytes(LogControlDatagram::kCategorySize, '\0');
  LogControlDatagram::BuildCategory(reinterpret_cast<uint8_t *>(bytes.data()), code, name, kind);
  bytes.resize(length);
  return bytes;
}

// Holds the manager for one test. A test's FakeMonitor is a local of the test body, so it is
// already gone when TearDown destroys the manager.
class MsgMgrTransportUDPTest : public ::testing::Test {
protected:
  // The monitor's answer ends the open's wait; only a hang waits a minute.
  void Start(FakeMonitor &monitor, int32_t pauseMs = 0, int32_t answerWaitMs = 60000) {
    MsgMgrTiming timing;
    timing.pauseMs = pauseMs;
    manager_ = CreateMsgMgr(timing);
    // A failed assertion here leaves only Start; the calling test goes on.
    ASSERT_TRUE(manager_->Start(CreateMsgMgrTransportUDP("QuillonTest", "localhost", monitor.Port(), answerWaitMs)));
  }
  // Control datagrams act on the socket's thread: wait until the filters
  // show the change.
  bool WaitUntil(const std::function<bool()> &pred) {
    // Polls every 5 ms. The minute is used up only when the change never comes, so a passing test
    // does not pay for it.
    for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;) {
      if (pred())
        return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  void TearDown() override { manager_.reset(); }

  std::unique_ptr<MsgMgr> manager_;
};

TEST_F(MsgMgrTransportUDPTest, OpenRequestThenOneDatagramPerRecord) {
  FakeMonitor monitor;
  Start(monitor);
  {
    MsgBase object("CommDefImpl", 2);
    object.Msg(kLogW, "port %d busy", 3);
  }
  ASSERT_TRUE(monitor.WaitForText("port 3 busy"));
  std::vector<Datagram> all = monitor.Datagrams();
  // At least three: the open request, the object's Create record and the warning.
  ASSERT_GE(all.size(), 3u);
  for (const Datagram &d : all) {
    EXPECT_EQ(d.bytes.size(), LogRecord::kSize);
    // Read as a little-endian number, the bytes 24 50 34 59 are 0x59345024.
    EXPECT_EQ(d.bytes.substr(0, 4), std::string("\x24\x50\x34\x59", 4)) << "magic, little-endian";
    EXPECT_EQ(d.host, "127.0.0.1");
    // An equal port in every datagram shows that the request and the records leave from one
    // socket, the one on which the monitor's commands come back.
    EXPECT_EQ(d.port, all[0].port);
  }
  LogRecord request;
  ASSERT_TRUE(LogRecord::FromBytes(all[0].bytes.data(), all[0].bytes.size(), request));
  EXPECT_EQ(request.kind, kLogMsg);
  EXPECT_STREQ(request.source, "QuillonTest");
  EXPECT_STREQ(request.category, "");
  EXPECT_STREQ(request.text, "LOGMSG_INIT_REQUEST");
  std::vector<LogRecord> records = monitor.Records();
  ASSERT_GE(records.size(), 2u);
  // Records does not include the open request, so index 0 is the Create record here while all[0]
  // is the request.
  EXPECT_EQ(records[0].kind, kLogCreate);
  EXPECT_EQ(records[1].kind, kLogW);
  for (const LogRecord &r : records) {
    EXPECT_STREQ(r.source, "QuillonTest");
    // The name "CommDefImpl" and the number 2 given to MsgBase join into one category.
    EXPECT_STREQ(r.category, "CommDefImpl2");
  }
  // The monitor is local: the program's socket listens on loopback only.
  EXPECT_EQ(BoundUdpAddress(monitor.ProgramPort()), "127.0.0.1");
}

TEST_F(MsgMgrTransportUDPTest, ControlDatagramsChangeWhatReachesTheMonitor) {
  FakeMonitor monitor;
  Start(monitor);
  MsgBase valve("Valve"), pump("Pump");
  ASSERT_TRUE(monitor.WaitForCount(3)); // open request and two Create records

  monitor.Control(Category(kLogControlDisableCategoryKind, "Valve", 0, 64)); // 64 bytes: every kind
  // The next step must not start before the filter is in force, or a message could still slip
  // through. The same holds for each wait below.
  ASSERT_TRUE(WaitUntil([&] { return !manager_->Accept(kLogErr, "Valve"); }));
  monitor.Control(Kind(kLogControlDisableKind, kLogW));
  ASSERT_TRUE(WaitUntil([&] { return !manager_->Accept(kLogW, "Pump"); }));
  valve.Msg(kLogErr, "valve error");
  pump.Msg(kLogW, "pump warning");
  // The only one of the three that passes: "valve error" falls to the category filter and "pump
  // warning" to the kind filter. It is posted last, so its arrival also shows that the two before
  // it were dealt with.
  pump.Msg(kLogErr, "pump error");
  ASSERT_TRUE(monitor.WaitForText("pump error"));

  // Kinds 13 and 15 change nothing; clearing "ALL" and enabling 14 undo it all.
  monitor.Control(Kind(kLogControlDisableKind, 13));
  monitor.Control(Kind(kLogControlDisableKind, 15));
  monitor.Control(Category(kLogControlClearCategory, "ALL", 14));
  monitor.Control(Kind(kLogControlEnableKind, 14));
  // A warning from Valve was blocked twice, by its category and by its kind, so this turns true
  // only when both filters are lifted.
  ASSERT_TRUE(WaitUntil([&] { return manager_->Accept(kLogW, "Valve"); }));
  valve.Msg(kLogW, "valve warning");
  ASSERT_TRUE(monitor.WaitForText("valve warning"));

  std::vector<std::string> texts;
  for (const LogRecord &r : monitor.Records())
    if (r.kind != kLogCreate)
      texts.push_back(r.text);
  // An exact match, so a blocked message that got through would fail the test as surely as a
  // missing one.
  EXPECT_EQ(texts, (std::vector<std::string>{"pump error", "valve warning"}));
}

TEST_F(MsgMgrTransportUDPTest, CommandsFromAnyoneButTheMonitorAreIgnored) {
  FakeMonitor monitor;
  Start(monitor);
  MsgBase pump("Pump");
  ASSERT_TRUE(monitor.WaitForCount(2));
  // The stranger sends over loopback like the monitor, so it is the source port that gives it
  // away.
  UdpTestPeer stranger;
  ASSERT_TRUE(stranger.SendTo(Kind(kLogControlDisableKind, kLogAll), "127.0.0.1", monitor.ProgramPort()));
  ASSERT_TRUE(stranger.SendTo(Category(kLogControlDisableCategoryKind, "Pump", kLogAll), "127.0.0.1",
                              monitor.ProgramPort()));
  // The monitor's own command comes after the stranger's: once it shows, the
  // stranger's have been handled too.
  monitor.Control(Category(kLogControlDisableCategoryKind, "Marker", kLogAll));
  ASSERT_TRUE(WaitUntil([&] { return !manager_->Accept(kLogMsg, "Marker"); }));
  // Had the stranger's commands been taken, Pump would be refused by either of them and Other by
  // the first.
  EXPECT_TRUE(manager_->Accept(kLogMsg, "Pump"));
  EXPECT_TRUE(manager_->Accept(kLogErr, "Other"));
}

TEST_F(MsgMgrTransportUDPTest, ABurstGivesTheOverflowRecord) {
  // The monitor holds back its answer: the sender waits in the open, with
  // the Create record in hand, while the burst below fills the ring.
  FakeMonitor monitor(std::string("\x46\x37\x28\x19", 4), true);
  Start(monitor);
  MsgBase burst("Burst");
  ASSERT_TRUE(monitor.WaitForCount(1)); // the open request
  // The ring takes 99 records while the sender is held up, so of these 106 the last 7 find no
  // room.
  for (int i = 0; i < 99 + 7; ++i)
    burst.Msg(kLogMsg, "queued %d", i);
  monitor.ReleaseAnswer();
  ASSERT_TRUE(monitor.WaitForText("7 OVERFLOWS"));
  // Posted only once the overflow record has arrived, so it cannot be counted into the burst.
  burst.Msg(kLogMsg, "after the burst");
  ASSERT_TRUE(monitor.WaitForText("after the burst"));
  std::vector<LogRecord> records = monitor.Records();
  // The Create record, the overflow record and the last message. None of the "queued" texts
  // arrives: the overflow record stands in their place, though its number counts only the 7 that
  // did not fit.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[1].kind, kLogMessageClient);
  EXPECT_STREQ(records[1].category, "MsgMgr");
  EXPECT_STREQ(records[1].source, "QuillonTest");
  EXPECT_STREQ(records[1].text, "7 OVERFLOWS");
}

// In each case the open must run into its time limit. The 3-byte answer is shorter than a control
// code, and the stranger's is long enough but comes from the wrong port; OnReceive drops both
// without setting the flag.
TEST_F(MsgMgrTransportUDPTest, NoAnswerOrAShortOrForeignOneTurnsLoggingOff) {
  struct Case {
    const char *what;
    std::string answer; // what the monitor answers; empty: nothing
    bool stranger;      // a stranger answers in its place
  } cases[] = {
      {"silent monitor", "", false},
      {"3-byte answer", std::string("\x46\x37\x28", 3), false},
      {"answer from a stranger", "", true},
  };
  for (const Case &c : cases) {
    FakeMonitor monitor(c.answer);
    UdpTestPeer stranger;
    // Waits 100 ms instead of a minute, because here the wait is meant to run out.
    Start(monitor, 0, 100);
    MsgBase object("Lost");
    ASSERT_TRUE(monitor.WaitForCount(1)) << c.what;
    if (c.stranger)
      stranger.SendTo(std::string("\x46\x37\x28\x19", 4), "127.0.0.1", monitor.ProgramPort());
    ASSERT_TRUE(WaitUntil([&] { return !manager_->IsActive(); })) << c.what;
    EXPECT_FALSE(manager_->Accept(kLogErr, "Lost")) << c.what;
    // Start would create the next manager before the assignment destroyed this one; the reset
    // keeps two from existing at once.
    manager_.reset();
  }
}

TEST_F(MsgMgrTransportUDPTest, AnUnresolvedMonitorNeverOpens) {
  MsgMgrTiming timing;
  manager_ = CreateMsgMgr(timing);
  // Start succeeds even though the open cannot: the failure shows only afterwards, when the
  // manager turns inactive.
  ASSERT_TRUE(manager_->Start(CreateMsgMgrTransportUDP("QuillonTest", "", kMonitorPort)));
  MsgBase object("Lost");
  ASSERT_TRUE(WaitUntil([&] { return !manager_->IsActive(); }));
}

} // namespace
