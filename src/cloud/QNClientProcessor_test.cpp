// The connection processors against the controller and relay stand-ins, and
// the processor manager on the manual run-time clock.
#include "cloud/QNClientProcessor.h"

#include "base/CapturedAppLog_test.h"
#include "base/FileTime.h"
#include "base/pStreamRecord.h"
#include "cloud/QNProcMgr.h"
#include "cloud/ServerHosts.h"
#include "cloud/testkit/NcStandIn.h"
#include "runtime/RTClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace {

constexpr char kProcPassword[] = "pw1";

std::unique_ptr<QNClientProcessor> DirectTo(NcStandIn &nc, const char *application) {
  std::unique_ptr<QNClientProcessor> p(QNClientProcessorDirectFactory("127.0.0.1", nc.Port(), application));
  p->SetAccessText(kProcPassword);
  return p;
}

TEST(ClientProcessor, DirectRequestReturnsTheReplyRecord) {
  NcStandIn nc(kProcPassword, 137);
  auto p = DirectTo(nc, "NcStandIn");
  EXPECT_FALSE(p->IsConnectFailed());
  // The returned writer is ignored, which sends a record with an empty body.
  p->BeginRequest(11127, 112);
  const char *error = nullptr;
  pStreamReader *reply = p->Request(&error, 3000);
  ASSERT_NE(nullptr, reply) << error;
  EXPECT_EQ(11127u, reply->Type());
  EXPECT_EQ(137, p->ServerVersion());
  EXPECT_FALSE(p->IsConnectFailed());
}

// Each case is a reply that arrives properly but is not the record asked for. One processor serves
// all three, so a refused or unexpected reply must leave it usable for the next case.
TEST(ClientProcessor, RepliesThatAreNoAnswer) {
  struct Case {
    const char *what;
    NcAnswer answer;
    const char *text;
  } cases[] = {
      {"error reply", NcAnswer::Error(5, "refused here"), "refused here"},
      {"another record type", NcAnswer::Record(NcRecordBytes(11999, 112, nullptr)), "Unexpected response type"},
      {"acknowledge only", NcAnswer::Ack(), "Unexpected response type"},
  };
  NcStandIn nc(kProcPassword);
  auto p = DirectTo(nc, "NcStandIn");
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    // The answer must be scripted before Request, which sends and waits in one call.
    nc.Script(k.answer);
    p->BeginRequest(14108, 112);
    const char *error = nullptr;
    EXPECT_EQ(nullptr, p->Request(&error, 3000));
    ASSERT_NE(nullptr, error);
    EXPECT_STREQ(k.text, error);
  }
}

TEST(ClientProcessor, AClosedConnectionMarksItNotConnectedAndTheNextRequestReconnects) {
  NcStandIn nc(kProcPassword);
  auto p = DirectTo(nc, "NcStandIn");
  // The scripted close applies to one request only: the second request below gets a normal answer.
  nc.Script(NcAnswer::Close());
  p->BeginRequest(11127, 112);
  const char *error = nullptr;
  EXPECT_EQ(nullptr, p->Request(&error, 3000));
  EXPECT_NE(nullptr, error);
  p->BeginRequest(11127, 112);
  EXPECT_NE(nullptr, p->Request(&error, 3000)) << error;
  // The second connection shows that the reply came after a reconnect, not over the closed socket.
  EXPECT_TRUE(nc.Kit().WaitForConnections(2));
}

TEST(ClientProcessor, AnotherApplicationIsNotResponding) {
  NcStandIn nc(kProcPassword);
  nc.SetName("Other");
  auto p = DirectTo(nc, "Vexo");
  p->BeginRequest(11127, 112);
  const char *error = nullptr;
  EXPECT_EQ(nullptr, p->Request(&error, 3000));
  EXPECT_EQ("(127.0.0.1:" + std::to_string(nc.Port()) + ") Vexo Not Responding", error);
  EXPECT_TRUE(p->IsConnectFailed());
  // No request was received, since the identity check comes before anything is sent on a
  // transaction connection.
  EXPECT_EQ(0u, nc.Requests().size());
}

TEST(ClientProcessor, TheAccessTextGoesOnAtOnceWhenConnected) {
  NcStandIn nc(kProcPassword);
  auto p = DirectTo(nc, "NcStandIn");
  const char *error = nullptr;
  p->BeginRequest(11127, 112);
  ASSERT_NE(nullptr, p->Request(&error, 3000)) << error;
  // The connection was opened with the right password, so the refusal below can only come from the
  // new text reaching the controller.
  p->SetAccessText("not the password");
  p->BeginRequest(11127, 112);
  EXPECT_EQ(nullptr, p->Request(&error, 3000)) << "the controller refuses the new access string";
  // Of these 300 characters 255 are kept, plus the terminator, which fills the 256-character
  // buffer. The short password set next must replace the long text completely for the last request
  // to succeed.
  p->SetAccessText(std::string(300, 'a').c_str());
  p->SetAccessText(kProcPassword);
  p->BeginRequest(11127, 112);
  EXPECT_NE(nullptr, p->Request(&error, 3000)) << error;
}

TEST(ClientProcessor, Reply11149ArrivesPlain) {
  NcStandIn nc(kProcPassword);
  auto p = DirectTo(nc, "NcStandIn");
  p->BeginRequest(11149, 112);
  const char *error = nullptr;
  pStreamReader *reply = p->Request(&error, 3000);
  ASSERT_NE(nullptr, reply) << error;
  // Starting at -1 shows that the 0 was read from the reply and not left over.
  int32_t n = -1;
  EXPECT_TRUE(reply->GetInt32(&n));
  EXPECT_EQ(0, n);
}

class CloudProcessor : public ::testing::Test {
protected:
  void SetUp() override {
    SetCloudServerHost("127.0.0.1");
    MoveFixedServerPort(FixedServerPort::kCloudBase, relay.Port());
    relay.AddController("plant-7", nc.Port());
  }
  // The host and port settings live outside the fixture, so they must be put back or later tests
  // would still use this relay's port.
  void TearDown() override {
    RestoreFixedServerPorts();
    ResetServerLookups();
  }
  NcStandIn nc{kProcPassword};
  CloudRelayStandIn relay;
};

TEST_F(CloudProcessor, TheRelayHandshakeTakesAnyServerVersion) {
  relay.SetAnswer(RelayAnswer::kConnect, 900);
  std::unique_ptr<QNClientProcessor> p(QNClientProcessorCloudFactory("plant-7"));
  p->SetAccessText(kProcPassword);
  p->BeginRequest(11127, 112);
  const char *error = nullptr;
  ASSERT_NE(nullptr, p->Request(&error, 3000)) << error;
  EXPECT_EQ(900, p->ServerVersion());
  // The name travels with its terminator: 7 characters and a zero byte, 8 in all.
  EXPECT_EQ(std::string("plant-7") + '\0', relay.NamesReceived().at(0));
}

TEST_F(CloudProcessor, RelayFailuresGiveTheirTexts) {
  struct Case {
    RelayAnswer answer;
    const char *text;
  } cases[] = {{RelayAnswer::kError, "Server Error:no such name"},
               {RelayAnswer::kUnknown, "Unknown Error Connecting to Cloud"}};
  for (const Case &k : cases) {
    // The relay's text shows up only in the kError case, after the prefix "Server Error:"; the
    // kUnknown case has a fixed text.
    relay.SetAnswer(k.answer, 143, "no such name");
    // A new processor per case keeps the failed state of the previous one out of the check.
    std::unique_ptr<QNClientProcessor> p(QNClientProcessorCloudFactory("plant-7"));
    p->BeginRequest(11127, 112);
    const char *error = nullptr;
    EXPECT_EQ(nullptr, p->Request(&error, 3000));
    EXPECT_STREQ(k.text, error);
    EXPECT_TRUE(p->IsConnectFailed());
  }
}

TEST_F(CloudProcessor, ConnectFailedHoldsWhileTheConnectRuns) {
  // A silent relay keeps the connect waiting, which leaves time to look at the flag from this
  // thread.
  relay.SetAnswer(RelayAnswer::kSilence);
  std::unique_ptr<QNClientProcessor> p(QNClientProcessorCloudFactory("plant-7"));
  EXPECT_FALSE(p->IsConnectFailed());
  p->BeginRequest(11127, 112);
  auto request = std::async(std::launch::async, [&] {
    const char *error = nullptr;
    return p->Request(&error, 3000) == nullptr;
  });
  bool seen = false;
  // Polls every 5 ms until the request ends. The flag has to be seen true before that, because it
  // is also true after the failure and a later look would prove nothing.
  while (request.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
    seen = seen || p->IsConnectFailed();
  EXPECT_TRUE(request.get());
  EXPECT_TRUE(seen);
}

// The processor manager.

constexpr int64_t kTicks = static_cast<int64_t>(kFileTimeTicksPerSecond);

// Adds one to the fixture's counter when destroyed, so a test can tell a released object from one
// merely taken off the manager's list.
struct CountedProc : QNProc {
  CountedProc(int32_t type, std::atomic<int> &gone) : QNProc(type), gone_(gone) {}
  ~CountedProc() override { ++gone_; }
  std::atomic<int> &gone_;
};

class ProcMgrTest : public ::testing::Test {
protected:
  ManualRTClock clock{true, 133000000000000000LL};
  std::atomic<int> gone{0};

  // Sets the last use back from the manual clock's present time, so the age grows only when a test
  // steps the clock.
  RefHolder<QNProc> Idle(int32_t type, int64_t seconds) {
    RefHolder<QNProc> p(new CountedProc(type, gone));
    p->SetLastUse(static_cast<uint64_t>(clock.UtcNow() - seconds * kTicks));
    return p;
  }
  // One removal pass: the thread is in its 12 s wait; advance and wait until
  // it is back in the next one.
  void Pass() { ASSERT_TRUE(clock.Step(kQNProcPassMs)); }
};

TEST_F(ProcMgrTest, AnHourIdleStaysAndASecondMoreIsRemoved) {
  std::unique_ptr<QNProcMgr> mgr(QNProcMgrFactory());
  // The manager's thread must have begun its wait before the clock is stepped, or the step would
  // not end that wait.
  ASSERT_TRUE(clock.WaitForWaitsBegun(0));
  // Ages counted at the pass, 12 s after now.
  mgr->Add(Idle(1, 3600 - 12));
  // The two objects are 3588 s and 3589 s idle now, and 3600 s and 3601 s after the 12 s step.
  // Only the second is past the hour.
  mgr->Add(Idle(2, 3601 - 12));
  ScopedCapturedLog log;
  Pass();
  EXPECT_EQ(1, mgr->Count());
  EXPECT_EQ(1, gone.load()) << "released at the end of its pass";
  // Without this the first object would be 3612 s idle at the next pass and would go too.
  mgr->TouchAll();
  Pass();
  EXPECT_EQ(1, mgr->Count());
  EXPECT_TRUE(log.HasLineEndingWith("RemoveIfUnsued type 2"));
}

TEST_F(ProcMgrTest, EachPassRemovesOneObject) {
  std::unique_ptr<QNProcMgr> mgr(QNProcMgrFactory());
  ASSERT_TRUE(clock.WaitForWaitsBegun(0));
  for (int32_t t = 1; t <= 3; ++t)
    mgr->Add(Idle(t, 7200));
  // All three are far beyond the hour, yet the count falls 2, 1, 0, one object for each pass.
  for (int32_t left = 2; left >= 0; --left) {
    Pass();
    EXPECT_EQ(left, mgr->Count());
  }
  mgr->Add(Idle(4, 0));
  mgr->TouchAll();
  Pass();
  EXPECT_EQ(1, mgr->Count());
}

TEST_F(ProcMgrTest, DeleteProcOfAnUnknownObjectLogsAndChangesNothing) {
  std::unique_ptr<QNProcMgr> mgr(QNProcMgrFactory());
  mgr->Add(Idle(1, 0));
  // This object lives on the stack and was never added, so the manager must not release it.
  CountedProc stranger(9, gone);
  ScopedCapturedLog log;
  mgr->DeleteProc(&stranger);
  EXPECT_EQ(1, mgr->Count());
  EXPECT_TRUE(log.HasLineEndingWith("DeleteProc(9) Error proc not found _procs(1) _deleteprocs(0)"));
}

TEST_F(ProcMgrTest, DestructionEndsTheThreadThenReleasesTheObjects) {
  // This holder keeps its own reference, so the object outlives the manager; the type 2 object has
  // no other holder and goes with it.
  RefHolder<QNProc> shared = Idle(1, 0);
  {
    std::unique_ptr<QNProcMgr> mgr(QNProcMgrFactory());
    mgr->Add(shared);
    mgr->Add(Idle(2, 0));
  }
  EXPECT_EQ(1, gone.load()) << "only the object the manager alone held";
}

} // namespace
