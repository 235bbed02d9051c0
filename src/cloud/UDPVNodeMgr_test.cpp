/*
 * Runs managers and clients against a local test name server over real sockets on 127.0.0.1. Two
 * kinds of time are at work: timers and pair states follow the hand-moved clock, while datagrams
 * take real time on other threads, so tests wait with WaitUntil for an arrival before they count
 * messages or move the clock on. A test reaches the manager directly or through the installed
 * client. Endpoints are deleted before ResetVNodeClient, since each closes its port through the
 * client's manager.
 */
#include "cloud/UDPVNodeMgr.h"

#include "cloud/ServerHosts.h"
#include "cloud/VNodeTestSupport_test.h"
#include "net/NetTestLog.h"
#include "net/voEthernetInterface.h"
#include "net/voNetInterface.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// What an endpoint's owner receives.
class VPortInbox final : public voUdpReceiver {
public:
  void OnReceive(const uint8_t *data, int32_t length, const char *host, int32_t port, const char *) override {
    std::lock_guard<std::mutex> guard(mutex_);
    got_.push_back({std::string(reinterpret_cast<const char *>(data), static_cast<size_t>(length)), host, port});
  }
  void OnError(const char *text) override {
    std::lock_guard<std::mutex> guard(mutex_);
    errors_.push_back(text);
  }
  void OnClose() override { ++closes; }
  // Returns a copy made under the lock, as deliveries arrive on the receive thread while the test
  // reads.
  std::vector<VNodeSent> Got() {
    std::lock_guard<std::mutex> guard(mutex_);
    return got_;
  }
  size_t Count() { return Got().size(); }
  std::vector<std::string> Errors() {
    std::lock_guard<std::mutex> guard(mutex_);
    return errors_;
  }
  std::atomic<int> closes{0};

private:
  std::mutex mutex_;
  std::vector<VNodeSent> got_;
  std::vector<std::string> errors_;
};

bool SendText(voUdp *udp, const std::string &text, const char *node, uint16_t port, const char **error = nullptr) {
  return udp->SendTo(reinterpret_cast<const uint8_t *>(text.data()), static_cast<int32_t>(text.size()), node, port,
                     error);
}

struct VNodeMgrTest : ::testing::Test {
  VNodeMgrTest() {
    // One interface for the whole run: a function static is made once, by the first test, and is
    // not freed between tests.
    static voNetInterface *const ethernet = CreatevoEthernetInterface();
    SetvoNetInterface(ethernet);
    // The members are built before this body runs, so the server already has its port; an Open
    // after this finds the server there.
    MoveFixedServerPort(FixedServerPort::kNameServer, server.Port());
  }
  // The body runs before the members are destroyed, so the installed client goes while the clock,
  // log and server still exist.
  ~VNodeMgrTest() override {
    ResetVNodeClient(); // also after a failed assertion: the next test makes its own
    RestoreFixedServerPorts();
  }

  ManualVNodeClock clock;
  RecordingMsgMgr log;
  VNodeNameServer server;
};

} // namespace

TEST_F(VNodeMgrTest, DefaultClientAndFactorySwap) {
  ResetVNodeClient();
  const char *error = nullptr;
  EXPECT_EQ(GetUDPVNodeCli()->OpenPort(0, 0, &error), nullptr);
  EXPECT_STREQ(error, "UDPVNodeMgr Not Init");
  EXPECT_FALSE(GetUDPVNodeCli()->ExNodeRequest("x", &error));
  EXPECT_STREQ(error, "UDPVNodeMgr Not Init");
  char address[4];
  EXPECT_FALSE(GetUDPVNodeCli()->NodeAddress(address, sizeof address));
  EXPECT_STREQ(address, "0.0");

  UDPVNodeCli *client = VNodeClientFactory("127.0.0.1", "QNone");
  EXPECT_EQ(GetUDPVNodeCli(), client);
  // Installing the second client releases the first, so client must not be used from here on.
  UDPVNodeCli *second = VNodeClientFactory("127.0.0.1", "QNtwo");
  EXPECT_EQ(GetUDPVNodeCli(), second);
  ResetVNodeClient();
  EXPECT_NE(GetUDPVNodeCli(), second);
  EXPECT_EQ(GetUDPVNodeCli()->OpenPort(0, 0, &error), nullptr);
}

TEST_F(VNodeMgrTest, OpenRegistersWithTheNameServer) {
  UDPVNodeCli *client = VNodeClientFactory("127.0.0.1", "QNa");
  char address[32];
  // NodeAddress does not open the manager; it gives the starting text and false.
  EXPECT_FALSE(client->NodeAddress(address, sizeof address)); // closed
  EXPECT_STREQ(address, "0.0.0.0");
  std::unique_ptr<voUdp> port(client->OpenPort(0, 0, nullptr));
  ASSERT_TRUE(port);
  EXPECT_EQ(port->GetMaxPayload(), 1350);
  EXPECT_FALSE(log.Find("Opening ").empty());
  EXPECT_FALSE(log.Find("Opened ").empty());
  ASSERT_TRUE(WaitUntil([&] { return server.Count(kVNodeKeepAlive) == 1; }));
  ASSERT_TRUE(WaitUntil([&] {
    client->NodeAddress(address, sizeof address);
    return std::string(address) == "127.0.0.1";
  }));
  EXPECT_TRUE(client->NodeAddress(address, sizeof address));
  // The server falls silent (its last answer is in): Keep Alives go on, and
  // after 300 s the address is no longer vouched for.
  server.SetSilent(true);
  // Moved in two steps, 10 s + 290 s = 300 s since the last answer. The first shows that a Keep
  // Alive still goes out to a silent server; the second reaches the limit exactly.
  clock.Advance(10000);
  ASSERT_TRUE(WaitUntil([&] { return server.Count(kVNodeKeepAlive) == 2; }));
  clock.Advance(290000);
  EXPECT_FALSE(client->NodeAddress(address, sizeof address));
  EXPECT_STREQ(address, "127.0.0.1");
  const char *error = nullptr;
  // Bit 15 in the port sends this through the server whatever the pairing, so the error is the
  // server handler's own.
  EXPECT_FALSE(SendText(port.get(), "x", "QNb", 7 | 0x8000, &error));
  EXPECT_STREQ(error, "Destination not on-line");
  port.reset();
  ResetVNodeClient();
}

TEST_F(VNodeMgrTest, UnresolvableNameServer) {
  // The .invalid domain is reserved and does not resolve, so Open fails after the socket is made
  // and before anything is kept.
  std::unique_ptr<UDPVNodeMgr> manager(UDPVNodeMgrFactory("no-such-host.invalid", "QNa"));
  const char *error = nullptr;
  EXPECT_FALSE(manager->Open(&error));
  EXPECT_STREQ(error, "can't resolve nameserver hostname");
  EXPECT_FALSE(log.Find("ResolveIPAddress Error(can't resolve nameserver hostname)").empty());
}

TEST_F(VNodeMgrTest, AutomaticAndTakenPorts) {
  UDPVNodeCli *client = VNodeClientFactory("127.0.0.1", "QNa");
  const char *error = nullptr;
  // Takes 5000; the next two get 5001 and 5002.
  std::unique_ptr<voUdp> first(client->OpenPort(0, 0, &error));
  std::unique_ptr<voUdp> second(client->OpenPort(0, 0, &error));
  std::unique_ptr<voUdp> third(client->OpenPort(0, 0, &error));
  ASSERT_TRUE(first && second && third);
  std::unique_ptr<voUdp> seven(client->OpenPort(7, 0, &error));
  ASSERT_TRUE(seven);
  EXPECT_EQ(client->OpenPort(7, 0, &error), nullptr);
  EXPECT_STREQ(error, "Err(Vport already assigned) Creating VUDP Port(7)");
  // Automatic and chosen numbers share one map: 5001 went to second.
  EXPECT_EQ(client->OpenPort(5001, 0, &error), nullptr);
  EXPECT_STREQ(error, "Err(Vport already assigned) Creating VUDP Port(5001)");
  // The port stayed with its endpoint: a Relay to 7 still reaches it.
  VPortInbox inbox;
  seven->SetReceiver(&inbox);
  // The server has to know where QNa is before it can send there; until then Where gives port 0.
  ASSERT_TRUE(WaitUntil([&] { return server.Where("QNa").second != 0; }));
  const auto where = server.Where("QNa");
  uint8_t relay[kVNodeBigMsgSize];
  int32_t n = 0;
  WriteVNodeRelay(relay, sizeof relay, &n, "QNb", 5, "QNa", 7, reinterpret_cast<const uint8_t *>("hi"), 2);
  server.SendRaw(std::string(reinterpret_cast<char *>(relay), static_cast<size_t>(n)), where.first, where.second);
  ASSERT_TRUE(WaitUntil([&] { return inbox.Count() == 1; }));
  EXPECT_EQ(inbox.Got()[0].bytes, "hi");
  EXPECT_EQ(inbox.Got()[0].host, "QNb");
  EXPECT_EQ(inbox.Got()[0].port, 5);

  // 5000, 5001, 5002 were taken; the numbers run on to 32000, then 5000.
  std::vector<int> taken;
  // Each endpoint is closed again at the end of its turn, so only the counter moves on: 26,998
  // opens take it from 5003 past 32000.
  for (int port = 5003; port <= 32000; ++port) {
    std::unique_ptr<voUdp> endpoint(client->OpenPort(0, 0, &error));
    ASSERT_TRUE(endpoint) << port;
  }
  // The counter wraps to 5000, finds it held by first and fails, yet the number is used up: the
  // next automatic port is 5001.
  EXPECT_EQ(client->OpenPort(0, 0, &error), nullptr); // 5000 is still open
  EXPECT_STREQ(error, "Err(Vport already assigned) Creating VUDP Port(5000)");
  first.reset();
  second.reset();
  std::unique_ptr<voUdp> again(client->OpenPort(0, 0, &error)); // 5001, free again
  EXPECT_TRUE(again);
  seven->SetReceiver(nullptr);
  first.reset();
  second.reset();
  third.reset();
  seven.reset();
  again.reset();
  ResetVNodeClient();
}

TEST_F(VNodeMgrTest, SendSizesAndFirstSendAsksForPairing) {
  std::unique_ptr<UDPVNodeMgr> manager(UDPVNodeMgrFactory("127.0.0.1", "QNa"));
  const std::string full(1350, 'f');
  const char *error = nullptr;
  // Send opens the manager itself and needs no virtual port. 1350 bytes is the largest payload
  // that passes; one more is refused before anything is sent.
  EXPECT_TRUE(manager->Send(reinterpret_cast<const uint8_t *>(full.data()), 1350, "QNb", 7, 5000, &error));
  EXPECT_EQ(log.Find("Ask For Pairing Vnode(QNa)<->Vnode(QNb)").size(), 1u);
  const std::string over(1351, 'f');
  EXPECT_FALSE(manager->Send(reinterpret_cast<const uint8_t *>(over.data()), 1351, "QNb", 7, 5000, &error));
  EXPECT_STREQ(error, "Send buffer too large");
  EXPECT_FALSE(manager->SendTo(reinterpret_cast<const uint8_t *>(over.data()), 1351, "QNb", 7, 5000, &error));
  EXPECT_STREQ(error, "Send buffer too large");
  // The first send entered QNb as relayed, so this one is relayed without another request.
  EXPECT_TRUE(manager->Send(reinterpret_cast<const uint8_t *>("x"), 1, "QNb", 7, 5000, &error));
  ASSERT_TRUE(WaitUntil([&] { return server.Count(kVNodeRelay) == 2; }));
  EXPECT_EQ(server.Count(kVNodePairingReq), 1);
  // The pairing request went before the first Relay.
  int order = 0;
  for (const auto &got : server.Received()) {
    if (got.Command() == kVNodePairingReq)
      order = order == 0 ? 1 : order;
    if (got.Command() == kVNodeRelay && order == 0)
      order = -1;
  }
  EXPECT_EQ(order, 1);
  EXPECT_EQ(log.Find("Ask For Pairing").size(), 1u);
}

// Two nodes register, relay, pair, go direct; when one falls silent the
// other relays again.
TEST_F(VNodeMgrTest, TwoNodesPairAndGoDirect) {
  std::unique_ptr<UDPVNodeMgr> a(UDPVNodeMgrFactory("127.0.0.1", "QNa"));
  std::unique_ptr<UDPVNodeMgr> b(UDPVNodeMgrFactory("127.0.0.1", "QNb"));
  struct Port : UDPVNodeReceiver {
    VPortInbox inbox;
    void OnReceive(const uint8_t *d, int32_t l, const char *n, uint32_t p) override {
      inbox.OnReceive(d, l, n, static_cast<int32_t>(p), "");
    }
    void OnError(const char *t) override { inbox.OnError(t); }
    void OnClose() override { inbox.OnClose(); }
  } portA, portB;
  ASSERT_TRUE(a->OpenVPort(5000, &portA, nullptr));
  ASSERT_TRUE(b->OpenVPort(7, &portB, nullptr));
  // Both nodes must be registered before the first send, which the server has to pass on to QNb.
  ASSERT_TRUE(WaitUntil([&] { return server.Where("QNa").second && server.Where("QNb").second; }));

  auto send = [](UDPVNodeMgr *m, const std::string &text, const char *node, int32_t port, int32_t from) {
    return m->Send(reinterpret_cast<const uint8_t *>(text.data()), static_cast<int32_t>(text.size()), node, port,
                   from, nullptr);
  };
  // QNb is not yet in the table of QNa, so this goes through the server and asks for the pairing.
  ASSERT_TRUE(send(a.get(), "one", "QNb", 7, 5000));
  ASSERT_TRUE(WaitUntil([&] { return portB.inbox.Count() == 1; }));
  EXPECT_EQ(portB.inbox.Got()[0].bytes, "one");
  EXPECT_EQ(portB.inbox.Got()[0].host, "QNa");
  EXPECT_EQ(portB.inbox.Got()[0].port, 5000);
  // PAIR reached both; their Keep Alives to each other mark them direct.
  ASSERT_TRUE(WaitUntil([&] { return log.Find("NodePair QNa").size() == 1 && log.Find("NodePair QNb").size() == 1; }));
  ASSERT_TRUE(send(b.get(), "two", "QNa", 5000, 7));
  ASSERT_TRUE(WaitUntil([&] { return portA.inbox.Count() == 1; }));
  // A first Keep Alive that arrives before the other side has taken its PAIR finds no entry to
  // mark; ten seconds later both send again.
  clock.Advance(10000); // Keep Alives both ways
  // Until the Keep Alives have arrived, sends still go through the server;
  // then one reaches B without a Relay at the server.
  ASSERT_TRUE(WaitUntil([&] {
    // Each try sends one payload and waits for it at QNb before the Relays are counted again. A
    // relayed one passes the server on its way, so an unchanged count means it came directly.
    const int relaysBefore = server.Count(kVNodeRelay);
    const size_t atB = portB.inbox.Count();
    send(a.get(), "direct", "QNb", 7, 5000);
    return WaitUntil([&] { return portB.inbox.Count() == atB + 1; }) && server.Count(kVNodeRelay) == relaysBefore;
  }));
  const int relays = server.Count(kVNodeRelay);
  const size_t atB = portB.inbox.Count();
  ASSERT_TRUE(send(a.get(), "direct again", "QNb", 7, 5000));
  ASSERT_TRUE(WaitUntil([&] { return portB.inbox.Count() == atB + 1; }));
  EXPECT_EQ(server.Count(kVNodeRelay), relays);

  // B goes away; 300 s later A's next send finds the pairing dead.
  b.reset();
  // Nothing is heard from QNb in these 300 s, so its entry is dead. The send removes it and still
  // succeeds through the server, which accounts for the one extra Relay.
  clock.Advance(300000);
  EXPECT_TRUE(send(a.get(), "after", "QNb", 7, 5000));
  EXPECT_EQ(log.Find("Pairing Died Vnode(QNb)").size(), 1u);
  ASSERT_TRUE(WaitUntil([&] { return server.Count(kVNodeRelay) == relays + 1; }));
}

TEST_F(VNodeMgrTest, RelayOnlySendersAreAnsweredThroughTheServer) {
  UDPVNodeCli *client = VNodeClientFactory("127.0.0.1", "QNa");
  std::unique_ptr<voUdp> seven(client->OpenPort(7, 0, nullptr));
  ASSERT_TRUE(seven);
  VPortInbox inbox;
  seven->SetReceiver(&inbox);
  ASSERT_TRUE(WaitUntil([&] { return server.Where("QNa").second != 0; }));
  const auto where = server.Where("QNa");
  auto relayTo = [&](const char *destination, uint32_t sourcePort) {
    uint8_t relay[kVNodeBigMsgSize];
    int32_t n = 0;
    WriteVNodeRelay(relay, sizeof relay, &n, "QNb", sourcePort, destination, 7,
                    reinterpret_cast<const uint8_t *>("q"), 1);
    return std::string(reinterpret_cast<char *>(relay), static_cast<size_t>(n));
  };
  server.SendRaw(relayTo("QNother", 0x8005), where.first, where.second); // not for this node: dropped
  server.SendRaw(relayTo("QNa", 0x8005), where.first, where.second);
  ASSERT_TRUE(WaitUntil([&] { return inbox.Count() >= 1; }));
  // The Relay for QNother was sent first, so a count of one after the second has arrived shows
  // that the first was not delivered.
  ASSERT_EQ(inbox.Count(), 1u);
  EXPECT_EQ(inbox.Got()[0].port, 0x8005);
  const int pairingBefore = server.Count(kVNodePairingReq);
  // Answers to the port exactly as received: 0x8005 becomes destination 5 through the server, and
  // the own port 7 goes out as 0x8007.
  ASSERT_TRUE(SendText(seven.get(), "answer", "QNb", 0x8005));
  ASSERT_TRUE(WaitUntil([&] { return server.Count(kVNodeRelay) == 1; }));
  for (const auto &got : server.Received()) {
    VNodeRelayMsg relay;
    if (got.Command() == kVNodeRelay &&
        ReadVNodeRelay(reinterpret_cast<const uint8_t *>(got.bytes.data()), static_cast<int32_t>(got.bytes.size()),
                       &relay, nullptr)) {
      EXPECT_EQ(relay.destinationPort, 5u);
      EXPECT_EQ(relay.sourcePort, 0x8007u);
    }
  }
  EXPECT_EQ(server.Count(kVNodePairingReq), pairingBefore); // no pairing asked

  // A relay-only endpoint never pairs either.
  std::unique_ptr<voUdp> relayOnly(client->OpenPort(0, 1, nullptr));
  // Port 9 has no bit 15; here the endpoint's own relay-only flag picks the server.
  ASSERT_TRUE(SendText(relayOnly.get(), "x", "QNb", 9));
  ASSERT_TRUE(WaitUntil([&] { return server.Count(kVNodeRelay) == 2; }));
  EXPECT_EQ(server.Count(kVNodePairingReq), pairingBefore);
  seven->SetReceiver(nullptr);
  seven.reset();
  relayOnly.reset();
  ResetVNodeClient();
}

// PAIR, ACKREGISTRATION and the list requests count only from the name
// server's own address and port.
TEST_F(VNodeMgrTest, SteeringMessagesFromOtherPortsAreIgnored) {
  UDPVNodeCli *client = VNodeClientFactory("127.0.0.1", "QNa");
  std::unique_ptr<voUdp> port(client->OpenPort(0, 0, nullptr));
  ASSERT_TRUE(WaitUntil([&] { return server.Where("QNa").second != 0; }));
  char address[32];
  ASSERT_TRUE(WaitUntil([&] {
    client->NodeAddress(address, sizeof address);
    return std::string(address) == "127.0.0.1";
  }));
  const auto where = server.Where("QNa");
  uint8_t msg[kVNodeMsgSize];
  int32_t n = 0;
  WriteVNodeAckRegistration(msg, sizeof msg, &n, "6.6.6.6");
  const std::string ack(reinterpret_cast<char *>(msg), static_cast<size_t>(n));
  WriteVNodePair(msg, sizeof msg, &n, "QNevil", "127.0.0.1", 1, "127.0.0.1");
  const std::string pair(reinterpret_cast<char *>(msg), static_cast<size_t>(n));
  const std::string listReq(1, '\x09');
  server.SendRaw(ack, where.first, where.second, true);
  server.SendRaw(pair, where.first, where.second, true);
  server.SendRaw(listReq, where.first, where.second, true);
  // The same list request from the server itself is answered.
  server.SendRaw(listReq, where.first, where.second);
  // The answer to the last datagram shows that the manager has got as far as that one; a count of
  // exactly one means the earlier list request was not answered. The address and the table are
  // checked after this.
  ASSERT_TRUE(WaitUntil([&] { return server.Count(kVNodeNodeListRsp) == 1; }));
  client->NodeAddress(address, sizeof address);
  EXPECT_STREQ(address, "127.0.0.1");
  EXPECT_TRUE(log.Find("NodePair QNevil").empty());
  EXPECT_FALSE(port->Query("QNevil")); // never entered
  port.reset();
  ResetVNodeClient();
}

TEST_F(VNodeMgrTest, ErrorAndCloseReachEveryPort) {
  std::unique_ptr<UDPVNodeMgr> manager(UDPVNodeMgrFactory("127.0.0.1", "QNa"));
  // The manager is the socket's receiver; the cast lets the test call OnError and OnClose as the
  // socket would.
  auto *socketSide = dynamic_cast<voUdpReceiver *>(manager.get());
  ASSERT_TRUE(socketSide);
  // A port that closes itself inside the call, and two that stay.
  struct Port : UDPVNodeReceiver {
    UDPVNodeMgr *manager = nullptr;
    int32_t number = 0;
    bool closeSelf = false;
    std::atomic<int> errors{0}, closes{0};
    void OnReceive(const uint8_t *, int32_t, const char *, uint32_t) override {}
    void OnError(const char *) override {
      ++errors;
      if (closeSelf)
        manager->CloseVPort(number);
    }
    void OnClose() override {
      ++closes;
      if (closeSelf)
        manager->CloseVPort(number);
    }
  } ports[3];
  for (int i = 0; i < 3; ++i) {
    ports[i].manager = manager.get();
    ports[i].number = 10 + i;
    // The middle port closes itself during the call, so the third is reached only if the walk
    // copes with the change to the map.
    ports[i].closeSelf = i == 1;
    ASSERT_TRUE(manager->OpenVPort(10 + i, &ports[i], nullptr));
  }
  socketSide->OnError("bad");
  EXPECT_EQ(ports[0].errors + ports[1].errors + ports[2].errors, 3);
  // Port 11 closed itself in OnError and is registered again, so that OnClose finds all three.
  ASSERT_TRUE(manager->OpenVPort(11, &ports[1], nullptr));
  socketSide->OnClose();
  EXPECT_EQ(ports[0].closes + ports[1].closes + ports[2].closes, 3);
  char address[32];
  EXPECT_FALSE(manager->NodeAddress(address, sizeof address)); // closed
  // Sends open the manager again; the ports are no longer registered.
  const int openedBefore = static_cast<int>(log.Find("Opened ").size());
  // The close cleared the open flag, so this send makes a new socket. It also emptied the map,
  // which is why the error count below stays at 3.
  EXPECT_TRUE(manager->SendTo(reinterpret_cast<const uint8_t *>("x"), 1, "QNb", 7, 10, nullptr));
  EXPECT_EQ(static_cast<int>(log.Find("Opened ").size()), openedBefore + 1);
  socketSide->OnError("again");
  EXPECT_EQ(ports[0].errors + ports[1].errors + ports[2].errors, 3);
}

TEST_F(VNodeMgrTest, ConcurrentFirstOpensMakeOneSocket) {
  std::unique_ptr<UDPVNodeMgr> manager(UDPVNodeMgrFactory("127.0.0.1", "QNa"));
  const size_t before = log.Find("Opened ").size();
  std::vector<std::thread> threads;
  // The first sends of six threads race into Open. One gets openLock_ and does the work; the
  // others wait and then find the manager open. The clock stands still, so the one Keep Alive is
  // that of Setup.
  for (int i = 0; i < 6; ++i)
    threads.emplace_back([&] {
      for (int k = 0; k < 20; ++k)
        manager->Send(reinterpret_cast<const uint8_t *>("x"), 1, "QNb", 7, 5000, nullptr);
    });
  for (auto &t : threads)
    t.join();
  EXPECT_EQ(log.Find("Opened ").size(), before + 1);
  ASSERT_TRUE(WaitUntil([&] { return server.Count(kVNodeKeepAlive) == 1; }));
}

// Ports come and go on one thread while datagrams, errors and closes arrive
// on others.
TEST_F(VNodeMgrTest, PortsChangeWhileDeliveriesRun) {
  UDPVNodeCli *client = VNodeClientFactory("127.0.0.1", "QNa");
  std::unique_ptr<voUdp> seven(client->OpenPort(7, 0, nullptr));
  ASSERT_TRUE(WaitUntil([&] { return server.Where("QNa").second != 0; }));
  const auto where = server.Where("QNa");
  uint8_t relay[kVNodeBigMsgSize];
  int32_t n = 0;
  WriteVNodeRelay(relay, sizeof relay, &n, "QNb", 5, "QNa", 7, reinterpret_cast<const uint8_t *>("q"), 1);
  const std::string datagram(reinterpret_cast<char *>(relay), static_cast<size_t>(n));
  // Sends the same Relay to port 7 without pause, so that deliveries meet the changes the loop
  // makes.
  std::jthread flood([&](std::stop_token stop) {
    while (!stop.stop_requested())
      server.SendRaw(datagram, where.first, where.second);
  });
  VPortInbox inbox;
  for (int i = 0; i < 200; ++i) {
    // Odd turns set the inbox, even turns set none. On each tenth turn the endpoint is deleted as
    // well, and port 7 can be opened again because the deletion freed it.
    seven->SetReceiver(i % 2 ? &inbox : nullptr);
    if (i % 10 == 0) {
      seven.reset();
      seven.reset(client->OpenPort(7, 0, nullptr));
      ASSERT_TRUE(seven);
    }
  }
  // Returns once no delivery uses inbox any more. The flood is stopped after that, so this last
  // change is also made under load.
  seven->SetReceiver(nullptr);
  flood.request_stop();
  flood.join();
  seven.reset();
  ResetVNodeClient();
}
