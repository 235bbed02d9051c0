/*
 * Tests the log manager through its public calls, with a fake transport in place of a real one,
 * and then the parser of control datagrams. FakeTransport notes what the manager does to it in a
 * shared Wire, guarded by one mutex and one condition, so a test can wait for the sender thread. A
 * closed gate holds that thread inside Send, which makes the fill level of the ring predictable.
 * Filter commands go through the parent pointer the manager gave the transport. The datagram test
 * needs no manager: CommandLog takes its place and lists the calls.
 */
#include "base/LogControlDatagram.h"
#include "base/MsgMgr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// What a FakeTransport saw; shared with the test because the manager owns and
// deletes the transport.
struct Wire {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<LogRecord> sent;
  MsgMgrTransportParent *parent = nullptr;
  bool openResult = true;
  bool sendResult = true;
  bool gateClosed = false; // Send waits while closed
  // Send calls that have begun and not yet passed the gate. A value of 1 with the gate closed
  // tells a test that the sender has taken its record out of the ring.
  int inSend = 0;
  int opens = 0;
  int closes = 0;
  bool deleted = false;

  // The predicate runs with the mutex held, so it must read the fields directly; calling Count()
  // or Sent() from it would lock the same non-recursive mutex twice. The 60 seconds matter just to
  // a failing test.
  template <typename Pred> bool WaitFor(Pred pred, std::chrono::milliseconds limit = 60s) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, limit, pred);
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return sent.size();
  }
  std::vector<LogRecord> Sent() {
    std::lock_guard<std::mutex> lock(mutex);
    return sent;
  }
  void SetGate(bool closed) {
    std::lock_guard<std::mutex> lock(mutex);
    gateClosed = closed;
    changed.notify_all();
  }
};

class FakeTransport : public MsgMgrTransport {
public:
  explicit FakeTransport(std::shared_ptr<Wire> wire) : wire_(std::move(wire)) {}
  ~FakeTransport() override {
    std::lock_guard<std::mutex> lock(wire_->mutex);
    wire_->deleted = true;
    wire_->changed.notify_all();
  }
  void SetParent(MsgMgrTransportParent *parent) override {
    std::lock_guard<std::mutex> lock(wire_->mutex);
    wire_->parent = parent;
  }
  bool Open() override {
    std::lock_guard<std::mutex> lock(wire_->mutex);
    ++wire_->opens;
    wire_->changed.notify_all();
    return wire_->openResult;
  }
  // Gives no notification, unlike Open and Send, so the tests read closes after Stop() or the
  // deletion has returned instead of waiting for it.
  void Close() override {
    std::lock_guard<std::mutex> lock(wire_->mutex);
    ++wire_->closes;
  }
  // Counts itself in and wakes the test before waiting at the gate; the wait releases the mutex,
  // so the test can post records meanwhile. With sendResult false the record is not stored, so
  // sent lists successes.
  bool Send(LogRecord *record) override {
    std::unique_lock<std::mutex> lock(wire_->mutex);
    ++wire_->inSend;
    wire_->changed.notify_all();
    wire_->changed.wait(lock, [&] { return !wire_->gateClosed; });
    --wire_->inSend;
    if (wire_->sendResult)
      wire_->sent.push_back(*record);
    wire_->changed.notify_all();
    return wire_->sendResult;
  }

private:
  std::shared_ptr<Wire> wire_;
};

MsgMgrTiming QuickTiming() {
  MsgMgrTiming timing;
  timing.pauseMs = 0;
  return timing;
}

class MsgMgrTest : public ::testing::Test {
protected:
  void StartManager(const MsgMgrTiming &timing = QuickTiming()) {
    manager_ = CreateMsgMgr(timing);
    ASSERT_TRUE(manager_->Start(new FakeTransport(wire_)));
  }
  // The gate has to open first: deleting the manager sends what still waits, and a sender stuck in
  // Send would keep the deletion from finishing.
  void TearDown() override {
    wire_->SetGate(false);
    manager_.reset();
  }

  // The record lives on the stack for this call, yet the tests look at what arrives later, so they
  // depend on the manager keeping its own copy.
  void Post(uint32_t kind, const char *category, const char *text) {
    LogRecord record(kind, "", category, text);
    manager_->Post(&record);
  }
  MsgMgrTransportParent *Parent() {
    std::lock_guard<std::mutex> lock(wire_->mutex);
    return wire_->parent;
  }

  std::shared_ptr<Wire> wire_ = std::make_shared<Wire>();
  std::unique_ptr<MsgMgr> manager_;
};

// Creating a manager must not install it as the application's manager; that is left to Start.
TEST_F(MsgMgrTest, AcceptsNothingUntilStarted) {
  manager_ = CreateMsgMgr(QuickTiming());
  EXPECT_FALSE(manager_->Accept(kLogMsg, "Any"));
  EXPECT_FALSE(manager_->IsActive());
  manager_->Flush(); // returns at once
  EXPECT_NE(GetApplicationMsgMgr(), manager_.get());
  EXPECT_FALSE(TheMsgMgr->IsActive());
}

TEST_F(MsgMgrTest, StartInstallsTheManagerAndDeletingPutsThePreviousBack) {
  ApplicationMsgMgr *before = GetApplicationMsgMgr();
  StartManager();
  EXPECT_EQ(GetApplicationMsgMgr(), manager_.get());
  EXPECT_TRUE(manager_->IsActive());
  // A second start with another transport deletes the first one and still
  // remembers the manager that was there before the first start.
  auto second = std::make_shared<Wire>();
  ASSERT_TRUE(manager_->Start(new FakeTransport(second)));
  EXPECT_TRUE(wire_->WaitFor([&] { return wire_->deleted; }));
  Post(kLogMsg, "Pump", "after the restart");
  EXPECT_TRUE(second->WaitFor([&] { return second->sent.size() == 1; }));
  EXPECT_EQ(wire_->Count(), 0u);
  manager_.reset();
  EXPECT_EQ(GetApplicationMsgMgr(), before);
  EXPECT_TRUE(second->deleted);
  EXPECT_EQ(second->closes, 1);
}

TEST_F(MsgMgrTest, StopSendsWhatWaitsThenDropsRecordsAndMayStartAgain) {
  ApplicationMsgMgr *before = GetApplicationMsgMgr();
  StartManager();
  Post(kLogMsg, "Pump", "queued before the stop");
  manager_->Stop();
  // What was queued went out; the transport is closed and gone, the thread
  // has ended and the previous manager is back.
  EXPECT_EQ(wire_->Count(), 1u);
  EXPECT_TRUE(wire_->deleted);
  EXPECT_EQ(wire_->closes, 1);
  EXPECT_EQ(GetApplicationMsgMgr(), before);
  EXPECT_FALSE(manager_->IsActive());
  EXPECT_FALSE(manager_->Accept(kLogMsg, "Pump"));
  // Posted between Stop and the next Start: it must not be kept for the new transport, which the
  // check of Sent()[0] at the end would reveal.
  Post(kLogMsg, "Pump", "dropped");
  manager_->Stop(); // a second stop does nothing
  auto again = std::make_shared<Wire>();
  ASSERT_TRUE(manager_->Start(new FakeTransport(again)));
  Post(kLogMsg, "Pump", "after the new start");
  ASSERT_TRUE(again->WaitFor([&] { return again->sent.size() == 1; }));
  EXPECT_STREQ(again->Sent()[0].text, "after the new start");
}

TEST_F(MsgMgrTest, RecordsOfMsgBaseReachTheTransportInOrder) {
  StartManager();
  {
    // The inner block ends the object's life before the wait, so its destructor's record is among
    // the four expected. The kLogMax message is refused. The category is the name with the number
    // appended: CommDefImpl and 2 give CommDefImpl2.
    MsgBase object("CommDefImpl", 2);
    object.Msg(kLogW, "port %d busy", 3);
    object.Msg(kLogMax, "never sent");
    object.Msg(kLogErr, "failed");
  }
  ASSERT_TRUE(wire_->WaitFor([&] { return wire_->sent.size() == 4; }));
  std::vector<LogRecord> sent = wire_->Sent();
  const uint32_t kinds[] = {kLogCreate, kLogW, kLogErr, kLogDestroy};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(sent[i].kind, kinds[i]) << i;
    EXPECT_STREQ(sent[i].category, "CommDefImpl2");
  }
  EXPECT_STREQ(sent[1].text, "port 3 busy");
  EXPECT_EQ(wire_->opens, 1);
  // Accept refuses these values although no filter is set.
  for (uint32_t kind : {uint32_t{kLogMax}, uint32_t{kLogAll}, uint32_t{kLogNone}, 99u})
    EXPECT_FALSE(manager_->Accept(kind, "CommDefImpl2")) << kind;
}

TEST_F(MsgMgrTest, FilterCommands) {
  StartManager();
  MsgMgrTransportParent *parent = Parent();
  ASSERT_NE(parent, nullptr);
  auto accepts = [&](uint32_t kind, const char *category) { return manager_->Accept(kind, category); };

  // Kinds 13 and 15 and negative ones change nothing; 14 means every kind.
  for (int32_t kind : {13, 15, -1, 100})
    parent->DisableKind(kind);
  for (uint32_t kind = 0; kind <= kLogErr; ++kind)
    EXPECT_TRUE(accepts(kind, "Pump")) << kind;
  parent->DisableKind(kLogAll);
  for (uint32_t kind = 0; kind <= kLogErr; ++kind)
    EXPECT_FALSE(accepts(kind, "Pump")) << kind;
  parent->EnableKind(kLogW);
  EXPECT_TRUE(accepts(kLogW, "Pump"));
  EXPECT_FALSE(accepts(kLogErr, "Pump"));
  parent->EnableKind(kLogAll);
  parent->DisableKind(kLogMsg);
  EXPECT_FALSE(accepts(kLogMsg, "Pump"));
  EXPECT_TRUE(accepts(kLogRMsg, "Pump"));
  parent->EnableKind(kLogMsg);

  // Category filters: one category only; kind 0 changes nothing.
  parent->DisableCategoryKind("CommDefImpl", kLogAll);
  parent->DisableCategoryKind("Valve", kLogW);
  parent->DisableCategoryKind("Fan", 0);
  // Four categories in one pass: CommDefImpl is shut for each kind, Valve for kLogW alone, Pump
  // has no filter, and Fan got kind 0, which must leave it open.
  for (uint32_t kind = 0; kind <= kLogErr; ++kind) {
    EXPECT_FALSE(accepts(kind, "CommDefImpl")) << kind;
    EXPECT_TRUE(accepts(kind, "Pump")) << kind;
    EXPECT_TRUE(accepts(kind, "Fan")) << kind;
    EXPECT_EQ(accepts(kind, "Valve"), kind != kLogW) << kind;
  }
  EXPECT_TRUE(accepts(kLogMsg, "commdefimpl")) << "categories compare with case";

  // In ClearCategory, kind 0 removes the category's filter, whereas in DisableCategoryKind it
  // changes nothing.
  parent->ClearCategory("Valve", 0);
  EXPECT_TRUE(accepts(kLogW, "Valve"));
  EXPECT_FALSE(accepts(kLogW, "CommDefImpl"));
  parent->ClearCategory("ALL", 0);
  EXPECT_TRUE(accepts(kLogW, "CommDefImpl"));
  parent->ClearCategory(nullptr, 0);
  parent->DisableCategoryKind(nullptr, kLogAll);
}

TEST_F(MsgMgrTest, ABurstIsReportedAsOverflowsAndWhatWaitedIsDropped) {
  StartManager();
  wire_->SetGate(true);
  Post(kLogMsg, "Burst", "first");
  // The sender holds "first" in Send; 99 more fill the ring, and the 100th
  // and the six after it are counted.
  ASSERT_TRUE(wire_->WaitFor([&] { return wire_->inSend == 1; }));
  // Of these 106 records, 0 to 98 fill the ring and 99 to 105 find it full, which makes the 7 in
  // the report. The 99 waiting ones are discarded, so "first", the report and "after" are what
  // arrives.
  for (int i = 0; i < 99 + 7; ++i)
    Post(kLogMsg, "Burst", ("waiting " + std::to_string(i)).c_str());
  wire_->SetGate(false);
  // The report has to be out before the next post; a record posted while the ring is still full
  // could be counted or dropped with the rest.
  ASSERT_TRUE(wire_->WaitFor([&] { return wire_->sent.size() == 2; }));
  Post(kLogMsg, "Burst", "after");
  ASSERT_TRUE(wire_->WaitFor([&] { return wire_->sent.size() == 3; }));
  manager_->Flush();
  std::vector<LogRecord> sent = wire_->Sent();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_STREQ(sent[0].text, "first");
  EXPECT_EQ(sent[1].kind, kLogMessageClient);
  EXPECT_STREQ(sent[1].category, "MsgMgr");
  EXPECT_STREQ(sent[1].source, "ALL");
  EXPECT_STREQ(sent[1].text, "7 OVERFLOWS");
  EXPECT_STREQ(sent[2].text, "after");
}

// The counterpart of the overflow test, at the exact limit: one record held in Send plus 99 in the
// ring makes 100 sent and none lost.
TEST_F(MsgMgrTest, NinetyNineWaitingRecordsAreKeptAndSentInOrder) {
  StartManager();
  wire_->SetGate(true);
  Post(kLogMsg, "Ring", "first");
  // Without this wait "first" might still sit in the ring, leaving room for 98 and turning the
  // last post into an overflow.
  ASSERT_TRUE(wire_->WaitFor([&] { return wire_->inSend == 1; }));
  for (int i = 0; i < 99; ++i)
    Post(kLogMsg, "Ring", std::to_string(i).c_str());
  wire_->SetGate(false);
  ASSERT_TRUE(wire_->WaitFor([&] { return wire_->sent.size() == 100; }));
  std::vector<LogRecord> sent = wire_->Sent();
  for (int i = 0; i < 99; ++i)
    EXPECT_EQ(std::string(sent[static_cast<size_t>(i) + 1].text), std::to_string(i));
}

TEST_F(MsgMgrTest, IdleRecordAfterQuietWaits) {
  MsgMgrTiming timing = QuickTiming();
  timing.waitMs = 5;
  timing.idleWaits = 3;
  StartManager(timing);
  ASSERT_TRUE(wire_->WaitFor([&] { return !wire_->sent.empty(); }));
  LogRecord idle = wire_->Sent()[0];
  EXPECT_EQ(idle.kind, kLogMessageServer);
  EXPECT_STREQ(idle.source, "ALL");
  EXPECT_STREQ(idle.category, "MsgMgr");
  EXPECT_STREQ(idle.text, "Idle");
}

TEST_F(MsgMgrTest, AMonitorThatDoesNotAnswerTurnsLoggingOff) {
  wire_->openResult = false;
  // Waits of an hour: a failed manager that held up the exit would hang.
  MsgMgrTiming timing = QuickTiming();
  timing.waitMs = 3600 * 1000;
  timing.flushMs = 3600 * 1000;
  // Start still reports success, as StartManager asserts: the transport is opened on the sender
  // thread, and the failure shows later in IsActive().
  StartManager(timing);
  Post(kLogMsg, "Pump", "lost");
  ASSERT_TRUE(wire_->WaitFor([&] { return wire_->opens == 1; }));
  // The manager fails on the thread right after Open returned.
  for (auto until = std::chrono::steady_clock::now() + 60s;
       manager_->IsActive() && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(1ms);
  EXPECT_FALSE(manager_->IsActive());
  EXPECT_FALSE(manager_->Accept(kLogErr, "Pump"));
  manager_->Flush();
  manager_.reset();
  EXPECT_EQ(wire_->Count(), 0u);
  EXPECT_EQ(wire_->closes, 0) << "never opened, never closed";
}

TEST_F(MsgMgrTest, AFailedSendEndsLoggingAndAStartRevivesIt) {
  StartManager();
  {
    std::lock_guard<std::mutex> lock(wire_->mutex);
    wire_->sendResult = false;
  }
  Post(kLogMsg, "Pump", "fails");
  for (auto until = std::chrono::steady_clock::now() + 60s;
       manager_->IsActive() && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(1ms);
  EXPECT_FALSE(manager_->Accept(kLogMsg, "Pump"));
  auto again = std::make_shared<Wire>();
  ASSERT_TRUE(manager_->Start(new FakeTransport(again)));
  EXPECT_TRUE(manager_->IsActive());
  Post(kLogMsg, "Pump", "works");
  EXPECT_TRUE(again->WaitFor([&] { return again->sent.size() == 1; }));
}

TEST_F(MsgMgrTest, DeletingSendsWhatWaitsThenCloses) {
  MsgMgrTiming timing;
  // A pause of 2 ms in place of 0 makes it likely that some of the 20 records still wait when the
  // manager is deleted.
  timing.pauseMs = 2;
  StartManager(timing);
  for (int i = 0; i < 20; ++i)
    Post(kLogMsg, "Exit", std::to_string(i).c_str());
  manager_.reset();
  EXPECT_EQ(wire_->Count(), 20u);
  EXPECT_EQ(wire_->closes, 1);
  EXPECT_TRUE(wire_->deleted);
}

// Logging threads post while the monitor's commands change the filters and
// categories come and go: the filters and the ring must stay consistent.
TEST_F(MsgMgrTest, ThreadsLogWhileTheFiltersChange) {
  StartManager();
  MsgMgrTransportParent *parent = Parent();
  std::atomic<bool> stop{false};
  std::vector<std::thread> loggers;
  for (int t = 0; t < 4; ++t)
    loggers.emplace_back([&, t] {
      for (int i = 0; !stop.load(); ++i) {
        // Loggers and monitor draw on the same 13 names, Cat0 to Cat12, so they meet often. The
        // factor 7 spreads the threads: at i = 0 they use Cat0, Cat7, Cat1 and Cat8.
        std::string category = "Cat" + std::to_string((t * 7 + i) % 13);
        LogRecord record(static_cast<uint32_t>(i % 13), "", category.c_str(), "x");
        manager_->Post(&record);
        if (i % 64 == 0)
          std::this_thread::yield();
      }
    });
  std::thread monitor([&] {
    for (int i = 0; i < 2000; ++i) {
      std::string category = "Cat" + std::to_string(i % 13);
      // The remainder by 5 picks the command and so limits the kinds it gets. DisableCategoryKind
      // gets 0, 5 or 10 and DisableKind 2, 7 or 12; EnableKind gets 3, 4, 8, 9, 13 or 14, of which
      // 13 changes nothing and 14 opens every kind again. Clearing alternates between "all" (i =
      // 1, 11) and one name (i = 6 gives Cat6).
      switch (i % 5) {
      case 0:
        parent->DisableCategoryKind(category.c_str(), i % 15);
        break;
      case 1:
        parent->ClearCategory(i % 10 == 1 ? "all" : category.c_str(), 0);
        break;
      case 2:
        parent->DisableKind(i % 15);
        break;
      default:
        parent->EnableKind(i % 15);
        break;
      }
    }
  });
  monitor.join();
  stop = true;
  for (std::thread &t : loggers)
    t.join();
  // The commands may have left kLogErr or Cat1 shut, so both filters are lifted, and Flush lets
  // the ring drain so that the last record is not lost to an overflow.
  parent->EnableKind(kLogAll);
  parent->ClearCategory("all", 0);
  manager_->Flush();
  Post(kLogErr, "Cat1", "last");
  EXPECT_TRUE(wire_->WaitFor([&] { return !wire_->sent.empty() && std::strcmp(wire_->sent.back().text, "last") == 0; }));
}

// Records what the filter commands of control datagrams call.
class CommandLog : public MsgMgrTransportParent {
public:
  void EnableKind(int32_t kind) override { calls.push_back("enable " + std::to_string(kind)); }
  void DisableKind(int32_t kind) override { calls.push_back("disable " + std::to_string(kind)); }
  void ClearCategory(const char *name, int32_t kind) override {
    calls.push_back("clear " + std::string(name) + " " + std::to_string(kind));
  }
  void DisableCategoryKind(const char *name, int32_t kind) override {
    calls.push_back("off " + std::string(name) + " " + std::to_string(kind));
  }
  std::vector<std::string> calls;
};

TEST(LogControlDatagramTest, ReadsEachCodeAsTheTableSays) {
  auto kindBytes = [](uint32_t code, int32_t kind) {
    std::string bytes(8, '\0');
    LogControlDatagram::BuildKind(reinterpret_cast<uint8_t *>(bytes.data()), code, kind);
    return bytes;
  };
  auto categoryBytes = [](uint32_t code, const char *name, int32_t kind, size_t length) {
    // Builds the full 68 bytes, 4 of code, 60 of name and 4 of kind, then cuts them to length to
    // imitate a shorter datagram.
    std::string bytes(68, '\0');
    LogControlDatagram::BuildCategory(reinterpret_cast<uint8_t *>(bytes.data()), code, name, kind);
    bytes.resize(length);
    return bytes;
  };
  std::string noTerminator = categoryBytes(kLogControlDisableCategoryKind, "x", 3, 68);
  std::memset(noTerminator.data() + 4, 'n', 60);
  // Three bytes give no code; a kind command of 7 bytes has a code but no complete kind, so
  // nothing is called. For category commands 64 bytes suffice, and a missing or partial kind (64
  // or 66 bytes) counts as 14. Kinds 13, 15 and -1 are refused, bytes after the kind are ignored,
  // and a name of 70 letters is cut to 59 so that its zero byte fits the field.
  struct Case {
    std::string bytes;
    bool hasCode;
    std::string call; // "" when nothing is called
  } cases[] = {
      {std::string("\x46\x37\x28", 3), false, ""},
      {std::string("\x46\x37\x28\x19", 4), true, ""},
      {kindBytes(kLogControlDisableKind, 5).substr(0, 7), true, ""},
      {kindBytes(kLogControlDisableKind, 5), true, "disable 5"},
      {kindBytes(kLogControlDisableKind, 14), true, "disable 14"},
      {kindBytes(kLogControlDisableKind, 13), true, ""},
      {kindBytes(kLogControlDisableKind, 15), true, ""},
      {kindBytes(kLogControlEnableKind, -1), true, ""},
      {kindBytes(kLogControlEnableKind, 0), true, "enable 0"},
      {kindBytes(kLogControlEnableKind, 12) + "extra", true, "enable 12"},
      {categoryBytes(kLogControlDisableCategoryKind, "CommDefImpl", 9, 68), true, "off CommDefImpl 9"},
      {categoryBytes(kLogControlDisableCategoryKind, "CommDefImpl", 9, 64), true, "off CommDefImpl 14"},
      {categoryBytes(kLogControlDisableCategoryKind, "CommDefImpl", 9, 66), true, "off CommDefImpl 14"},
      {categoryBytes(kLogControlDisableCategoryKind, "CommDefImpl", 9, 63), true, ""},
      {categoryBytes(kLogControlClearCategory, "ALL", 14, 68), true, "clear ALL 14"},
      {categoryBytes(kLogControlClearCategory, std::string(70, 'c').c_str(), 1, 68), true,
       "clear " + std::string(59, 'c') + " 1"},
      {noTerminator, true, ""},
      {kindBytes(0x12345678, 1), true, ""},
  };
  for (const Case &c : cases) {
    LogControlDatagram d = LogControlDatagram::Parse(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(d.code != 0, c.hasCode) << c.call;
    CommandLog log;
    d.Apply(&log);
    d.Apply(nullptr);
    // The message, and with it calls[0], is evaluated when the check fails, and then the list is
    // not empty.
    if (c.call.empty())
      EXPECT_TRUE(log.calls.empty()) << log.calls[0];
    else
      EXPECT_EQ(log.calls, std::vector<std::string>{c.call});
  }
  // The answer is a code by itself: the table above expects these 4 bytes to call nothing, and
  // here they must still parse as valid.
  uint8_t answer[4];
  ASSERT_EQ(LogControlDatagram::BuildAnswer(answer), 4u);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(answer), 4), std::string("\x46\x37\x28\x19", 4));
  EXPECT_TRUE(LogControlDatagram::Parse(answer, 4).valid);
}

} // namespace
