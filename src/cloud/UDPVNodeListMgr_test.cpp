/*
 * Checks the node table and the per-node handler against a clock moved by hand and a queue that
 * records what is sent. Tests enter nodes with AddNode, which gives an address and starts Keep
 * Alives, or with RefreshNode, which gives a name alone; they then advance the time and read pair
 * states, recorded Keep Alives, log lines and error texts. Two spans run through the cases: ten
 * seconds between Keep Alives, and 300 seconds of silence until a node is dead. The last test runs
 * table and timers on separate threads.
 */
#include "cloud/UDPVNodeListMgr.h"

#include "base/NameList.h"
#include "cloud/VNodeTestSupport_test.h"
#include "net/NetTestLog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// FILETIME counts in units of 100 ns, so one second is 10,000,000 of them.
constexpr FILETIME kSecond = 10000000;

struct VNodeTableTest : ::testing::Test {
  ManualVNodeClock clock;
  RecordingSendQueue queue;
  RecordingMsgMgr log;
  // Declared last and so destroyed first: the table holds a pointer to queue and must go before
  // it.
  std::unique_ptr<UDPVNodeListMgr> table{UDPVNodeListMgrFactory("me", &queue)};

  VNodePairState State(const char *node) {
    VNodeInfo info;
    EXPECT_TRUE(table->GetNodeInfo(node, &info, nullptr));
    return VNodePairStateAt(info, clock.UtcNow());
  }
};

} // namespace

TEST(VNodePairState, FollowsTheTimes) {
  const FILETIME now = 1000 * kSecond;
  // Once there has been direct contact, lastDirect decides alone; announced counts while
  // lastDirect is 0. At 300 s minus one tick a node is still direct, at 300 s it is dead, even if
  // it was announced just now.
  const struct {
    FILETIME announced, lastDirect;
    VNodePairState expected;
  } cases[] = {
      {now, 0, kVNodeRelayed},
      {now - 299 * kSecond, 0, kVNodeRelayed},
      {now - 300 * kSecond, 0, kVNodeDead},
      {now - 900 * kSecond, now - 1 * kSecond, kVNodeDirect},
      {now - 900 * kSecond, now - 300 * kSecond + 1, kVNodeDirect},
      {now, now - 300 * kSecond, kVNodeDead},
  };
  for (const auto &c : cases) {
    VNodeInfo info;
    info.announced = c.announced;
    info.lastDirect = c.lastDirect;
    EXPECT_EQ(VNodePairStateAt(info, now), c.expected) << c.announced << " " << c.lastDirect;
  }
}

TEST_F(VNodeTableTest, KeepAlivesAtSetupEveryTenSecondsAndAfterTheLastDatagram) {
  ASSERT_TRUE(table->AddNode("peer", "10.1.1.1", 4000, "192.168.0.2", 4000, nullptr));
  EXPECT_EQ(queue.Count(kVNodeKeepAlive, "10.1.1.1", 4000), 1);
  clock.Advance(9999);
  EXPECT_EQ(queue.Count(kVNodeKeepAlive, "10.1.1.1", 4000), 1);
  clock.Advance(1);
  EXPECT_EQ(queue.Count(kVNodeKeepAlive, "10.1.1.1", 4000), 2);
  table->MarkHeardFrom("10.1.1.1", 4000);
  clock.Advance(5000);
  const uint8_t data[] = {1, 2, 3};
  // Sent at 15 s, this datagram restarts the ten-second wait, so the third Keep Alive is due at 25
  // s and not at 20 s.
  ASSERT_TRUE(table->SendToNode("peer", data, 3, nullptr));
  clock.Advance(9999); // 5 s after the last datagram, nothing
  EXPECT_EQ(queue.Count(kVNodeKeepAlive, "10.1.1.1", 4000), 2);
  clock.Advance(1);
  EXPECT_EQ(queue.Count(kVNodeKeepAlive, "10.1.1.1", 4000), 3);
}

TEST_F(VNodeTableTest, DirectWhileHeardDeadExactlyThreeHundredSecondsAfter) {
  ASSERT_TRUE(table->AddNode("peer", "10.1.1.1", 4000, "10.1.1.1", 4000, nullptr));
  EXPECT_EQ(State("peer"), kVNodeRelayed);
  for (int i = 0; i < 100; ++i) { // 1000 s of Keep Alives every 10 s
    table->MarkHeardFrom("10.1.1.1", 4000);
    EXPECT_EQ(State("peer"), kVNodeDirect);
    clock.Advance(10000);
  }
  table->MarkHeardFrom("10.1.1.1", 4000);
  const int sentBefore = queue.Count(kVNodeKeepAlive, "10.1.1.1", 4000);
  // Last heard at 1000 s: direct up to 1299.999 s, dead at 1300 s.
  clock.Advance(299999);
  EXPECT_EQ(State("peer"), kVNodeDirect);
  clock.Advance(1);
  EXPECT_EQ(State("peer"), kVNodeDead);
  const int sentAtDeath = queue.Count(kVNodeKeepAlive, "10.1.1.1", 4000);
  EXPECT_GT(sentAtDeath, sentBefore);
  clock.Advance(60000); // a dead node gets no Keep Alive
  EXPECT_EQ(queue.Count(kVNodeKeepAlive, "10.1.1.1", 4000), sentAtDeath);
  const char *error = nullptr;
  EXPECT_FALSE(table->SendToNode("peer", reinterpret_cast<const uint8_t *>("x"), 1, &error));
  EXPECT_STREQ(error, "Send Error(Destination not on-line) to Vnode(peer)");
}

TEST(VNodeHandler, ServerHandlerKeepsSendingWhenDead) {
  ManualVNodeClock clock;
  RecordingSendQueue queue;
  UDPVNodeHandler server(1);
  UDPVNodeHandler node(0);
  const char *error = nullptr;
  EXPECT_FALSE(server.Send(reinterpret_cast<const uint8_t *>("x"), 1, &error));
  EXPECT_STREQ(error, "Not Initialized");
  server.Setup("me", "10.9.9.9", 8160, "10.9.9.9", 8160, &queue);
  node.Setup("me", "10.8.8.8", 4000, "10.8.8.8", 4000, &queue);
  clock.Advance(600000);
  EXPECT_EQ(server.PairState(), kVNodeDead);
  // One at Setup and one each 10 s up to 600 s: 1 + 60 = 61. The constructor argument 1 makes this
  // handler go on past 300 s of silence; the one built with 0 stops there.
  EXPECT_EQ(queue.Count(kVNodeKeepAlive, "10.9.9.9", 8160), 61);
  EXPECT_EQ(queue.Count(kVNodeKeepAlive, "10.8.8.8", 4000), 30); // at 0, 10 ... 290 s
  EXPECT_FALSE(server.Send(reinterpret_cast<const uint8_t *>("x"), 1, &error));
  EXPECT_STREQ(error, "Destination not on-line");
  // Reset disarms the timer and takes the handler back to its state before Setup, so the error
  // text changes too.
  server.Reset();
  EXPECT_EQ(clock.Armed(), 0);
  EXPECT_FALSE(server.Send(reinterpret_cast<const uint8_t *>("x"), 1, &error));
  EXPECT_STREQ(error, "Not Initialized");
}

TEST_F(VNodeTableTest, CollisionWithALiveNodeAndNotWithADeadOne) {
  ASSERT_TRUE(table->AddNode("A", "10.1.1.1", 4000, "10.1.1.1", 4000, nullptr));
  const char *error = nullptr;
  EXPECT_FALSE(table->AddNode("B", "10.1.1.1", 4000, "10.1.1.1", 4000, &error));
  EXPECT_STREQ(error, "B(10.1.1.1:4000) would collide with existing vhost:A");
  EXPECT_TRUE(table->AddNode("B", "10.1.1.1", 4001, "10.1.1.1", 4001, nullptr)); // another port
  ASSERT_TRUE(table->RemoveNode("B"));
  EXPECT_TRUE(table->AddNode("A", "10.1.1.1", 4000, "10.1.1.1", 4000, nullptr)); // itself: no collision

  // A was entered but not heard from, so after 300 s it is dead and no longer blocks its address
  // for B.
  clock.Advance(300000);
  EXPECT_TRUE(table->AddNode("B", "10.1.1.1", 4000, "10.1.1.1", 4000, &error));
  EXPECT_EQ(log.Find("Erase Dead Node(B) ").size(), 1u);
  // The dead A was passed over, not taken out: both names stay listed until ClearDeadNodes.
  std::unique_ptr<NameList> names(table->NodeNames());
  ASSERT_EQ(names->Count(), 2);
  EXPECT_EQ(State("A"), kVNodeDead);
  table->ClearDeadNodes("");
  names.reset(table->NodeNames());
  ASSERT_EQ(names->Count(), 1);
  EXPECT_STREQ(names->Name(0), "B");
}

TEST_F(VNodeTableTest, ClearDeadNodesByPrefix) {
  table->RefreshNode("QNdead");
  table->RefreshNode("XYdead");
  clock.Advance(300000);
  table->RefreshNode("QNlive");
  table->ClearDeadNodes("QN");
  EXPECT_EQ(log.Find("ClearDeadNodes(QN) ").size(), 1u);
  std::unique_ptr<NameList> names(table->NodeNames());
  ASSERT_EQ(names->Count(), 2);
  // Names come sorted, not in order of entry: QNlive went in last yet stands first.
  EXPECT_STREQ(names->Name(0), "QNlive");
  EXPECT_STREQ(names->Name(1), "XYdead");
}

TEST_F(VNodeTableTest, HeardFromTakesThePortAsSixteenBits) {
  ASSERT_TRUE(table->AddNode("p", "10.1.1.1", 4464, "10.1.1.1", 4464, nullptr));
  ASSERT_TRUE(table->AddNode("q", "10.1.1.2", 4464, "10.1.1.2", 4464, nullptr));
  // 70000 - 65536 = 4464, the port p was entered with.
  table->MarkHeardFrom("10.1.1.1", 70000);
  EXPECT_EQ(State("p"), kVNodeDirect);
  EXPECT_EQ(State("q"), kVNodeRelayed);
  table->MarkHeardFrom("10.1.1.10", 4464); // the address must match exactly
  EXPECT_EQ(State("q"), kVNodeRelayed);
}

TEST_F(VNodeTableTest, UnknownAndUnpairedNodes) {
  std::unique_ptr<NameList> names(table->NodeNames());
  EXPECT_EQ(names->Count(), 0);
  const char *error = nullptr;
  EXPECT_FALSE(table->GetNodeInfo("x", nullptr, &error));
  EXPECT_STREQ(error, "Vnode Not Found");
  EXPECT_FALSE(table->SendToNode("x", reinterpret_cast<const uint8_t *>("x"), 1, &error));
  EXPECT_STREQ(error, "Vnode(x) Not Found");
  EXPECT_FALSE(table->RemoveNode("x"));

  table->RefreshNode("fresh");
  // A name entered without an address has nowhere to send Keep Alives, so no timer is armed; the
  // fresh entry still counts as relayed.
  EXPECT_EQ(clock.Armed(), 0);
  EXPECT_EQ(State("fresh"), kVNodeRelayed);
  EXPECT_FALSE(table->SendToNode("fresh", reinterpret_cast<const uint8_t *>("x"), 1, &error));
  EXPECT_STREQ(error, "Send Error(Not Initialized) to Vnode(fresh)");
  std::vector<VNodeListEntry> list;
  table->ListNodes(list);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_STREQ(list[0].name, "fresh");
  EXPECT_TRUE(table->RemoveNode("fresh"));
  EXPECT_EQ(log.Find("RemoveNode(fresh) ").size(), 1u);
}

// Nodes come and go on one thread while their Keep Alive timers fire on
// another: no deadlock, no handler used after it was freed.
TEST_F(VNodeTableTest, RemovingNodesWhileTheirTimersFire) {
  std::atomic<bool> stop{false};
  std::thread ticker([&] {
    while (!stop.load())
      clock.Advance(10000);
  });
  for (int i = 0; i < 300; ++i) {
    const std::string name = "n" + std::to_string(i % 5);
    // Each of the five names keeps its own port, 4000 to 4004, so no two of them collide.
    table->AddNode(name.c_str(), "10.1.1.1", 4000 + i % 5, "10.1.1.1", 4000 + i % 5, nullptr);
    table->MarkHeardFrom("10.1.1.1", 4000 + i % 5);
    if (i % 3 == 0)
      table->RemoveNode(name.c_str());
    if (i % 7 == 0)
      table->ClearDeadNodes("n");
  }
  // Cleared while the ticker still runs, so this removal also meets firing timers; the table is
  // read after the join.
  table->ClearAll();
  stop = true;
  ticker.join();
  std::unique_ptr<NameList> names(table->NodeNames());
  EXPECT_EQ(names->Count(), 0);
}
