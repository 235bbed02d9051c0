/*
 * Runs the process-wide Bluetooth server and the datagram transport on top of it against a fake
 * stack whose far end the tests read and write as a byte stream. A test starts the server,
 * connects by sending to a device name, then compares the bytes at the peer or the events in a
 * log. The receivers turn callbacks into single strings, so waiting for a number of events doubles
 * as synchronisation with the thread that delivers them. The fake's state is shared between the
 * fixture and the client given to the server, which lets a test count pairings and close the link
 * from the device's side.
 */
#include "net/voBtServer.h"

#include "net/BluetoothTestStack.h"
#include "net/UDPMulti.h"
#include "net/voUDPBluetooth.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Takes ints because a value such as 0xFE does not fit a signed char and would be a narrowing
// error in a char list. Zero bytes are kept, since the string grows by push_back and not from a C
// string.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values)
    s.push_back(static_cast<char>(v));
  return s;
}

// Each callback becomes one line of the form kind:name:bytes, so a test checks kind, device and
// content in a single comparison.
class LoggingServerReceiver : public voBtServerReceiver {
public:
  void OnConnected(const char *name) override { log.Add(std::string("connected:") + name); }
  void OnDisconnected(const char *name) override { log.Add(std::string("disconnected:") + name); }
  void OnData(const uint8_t *bytes, int length, const char *name) override {
    // Built from pointer and length: the payload is binary, has no terminator and may hold zero
    // bytes.
    log.Add(std::string("data:") + name + ":" +
            std::string(reinterpret_cast<const char *>(bytes), static_cast<size_t>(length)));
  }
  void OnError(const char *text) override { log.Add(std::string("error:") + text); }
  bttest::EventLog log;
};

// Events read datagram:sender:port:extra:payload. An empty extra leaves two colons side by side,
// as in "datagram:Ctl-A:1::az".
class LoggingUdpReceiver : public voUdpReceiver {
public:
  void OnReceive(const uint8_t *data, int32_t length, const char *sender, int32_t port, const char *extra) override {
    log.Add("datagram:" + std::string(sender) + ":" + std::to_string(port) + ":" + extra + ":" +
            std::string(reinterpret_cast<const char *>(data), static_cast<size_t>(length)));
  }
  void OnError(const char *text) override { log.Add(std::string("error:") + text); }
  bttest::EventLog log;
};

// Keeps what is sent through it: the frames another transport builds.
class CapturingUdp : public voUdp {
public:
  bool SendTo(const uint8_t *data, int32_t length, const char *, uint16_t, const char **) override {
    // Copies the bytes, so the frame can still be read after the sender has reused its buffer.
    // Host and port are ignored.
    sent.emplace_back(reinterpret_cast<const char *>(data), static_cast<size_t>(length));
    return true;
  }
  void SetReceiver(voUdpReceiver *) override {}
  // Reports the Bluetooth limit, so a layer that sizes its frames by this value builds them as it
  // would for the real link.
  int32_t GetMaxPayload() override { return kUdpBluetoothMaxPayload; }
  std::vector<std::string> sent;
};

// The Bluetooth datagram transport with a logging receiver, and a logging
// raw receiver on the running server.
struct BtListeners {
  BtListeners() {
    udp->SetReceiver(&datagrams);
    theBtServer()->SetRawReceiver(&raw);
  }
  std::unique_ptr<voUdp> udp{CreatevoUDPBluetooth()};
  LoggingUdpReceiver datagrams;
  LoggingServerReceiver raw;
};

// Another link's endpoint: the datagram transport alone.
struct BtLink {
  BtLink() { udp->SetReceiver(&datagrams); }
  std::unique_ptr<voUdp> udp{CreatevoUDPBluetooth()};
  LoggingUdpReceiver datagrams;
};

class BtServerTest : public testing::Test {
protected:
  // Two devices are known from the start. Tests connect by name and then check the address, for
  // example Ctl-B against the one ending in 02.
  void SetUp() override {
    state_->devices = {{"Ctl-A", "11:22:33:44:55:01", "/org/bluez/hci0/dev_1"},
                       {"Ctl-B", "11:22:33:44:55:02", "/org/bluez/hci0/dev_2"}};
  }
  // The server outlives a single test, so it is stopped after each one. Without this a later test
  // would find it running, and the checks for the uninitialized state would depend on the test
  // order.
  void TearDown() override { StopBtServer(); }
  void Start() { ASSERT_TRUE(StartBtServerWith(bttest::CreateFakeClient(state_))); }
  // A std::string must not be built from a null pointer, so a call that set no text shows up as
  // "(none)" in the failure message.
  std::string Error() const { return error_ ? error_ : "(none)"; }

  std::shared_ptr<bttest::StackState> state_ = std::make_shared<bttest::StackState>();
  const char *error_ = nullptr;
};

// The server object can be fetched before the start, and each operation on it fails with the same
// text. The transport passes that text on, yet still reports its payload limit of 512, which needs
// no running server.
TEST_F(BtServerTest, BeforeTheStartEverySendIsRefused) {
  const uint8_t byte = 1;
  std::shared_ptr<voBtServer> server = theBtServer();
  EXPECT_FALSE(server->Connect("Ctl-A", &error_));
  EXPECT_EQ(Error(), "Bluetooth Server not initialized");
  EXPECT_FALSE(server->SendRaw(&byte, 1, &error_));
  EXPECT_EQ(Error(), "Bluetooth Server not initialized");
  EXPECT_FALSE(server->Send(&byte, 1, &error_));
  EXPECT_EQ(Error(), "Bluetooth Server not initialized");

  std::unique_ptr<voUdp> udp(CreatevoUDPBluetooth());
  EXPECT_FALSE(udp->SendTo(&byte, 1, "Ctl-A", 0, &error_));
  EXPECT_EQ(Error(), "Bluetooth Server not initialized");
  EXPECT_EQ(udp->GetMaxPayload(), 512);
  EXPECT_FALSE(udp->Query("Ctl-A"));
}

// Started but never connected, the two sends fail with different texts. These are compared letter
// by letter, so rewording either one in the server breaks this test.
TEST_F(BtServerTest, SendsBeforeAnyConnectNameWhatIsMissing) {
  Start();
  const uint8_t byte = 1;
  EXPECT_FALSE(theBtServer()->Send(&byte, 1, &error_));
  EXPECT_EQ(Error(), "Bluetooth Server not initialized, call StartAdvertise frist.");
  EXPECT_FALSE(theBtServer()->SendRaw(&byte, 1, &error_));
  EXPECT_EQ(Error(), "Bluetooth Server not initialized, call Connect frist.");
  // A refused send must not begin pairing as a side effect.
  EXPECT_EQ(state_->pairCalls, 0);
}

TEST_F(BtServerTest, SendMarksDatagramsAndSendRawDoesNot) {
  Start();
  std::shared_ptr<voBtServer> server = theBtServer();
  ASSERT_TRUE(server->Connect("Ctl-A", &error_)) << Error();
  const uint8_t bytes[3] = {1, 2, 3};
  ASSERT_TRUE(server->Send(bytes, 3, &error_)) << Error();
  // Three payload bytes arrive as four: the 0xFE mark comes first. Reading exactly four empties
  // the stream, so the next read starts at the raw bytes.
  EXPECT_EQ(bttest::ReadPeer(state_->Peer(), 4), Bytes({0xFE, 1, 2, 3}));
  ASSERT_TRUE(server->SendRaw(bytes, 3, &error_)) << Error();
  EXPECT_EQ(bttest::ReadPeer(state_->Peer(), 3), Bytes({1, 2, 3}));
  EXPECT_FALSE(server->Send(bytes, -1, &error_));
  EXPECT_EQ(Error(), "Invalid size");
}

TEST_F(BtServerTest, ReceivedChunksAreSortedByTheirFirstByte) {
  Start();
  BtListeners bt;
  const uint8_t hello[2] = {'h', 'i'};
  ASSERT_TRUE(bt.udp->SendTo(hello, 2, "Ctl-A", 4321, &error_)) << Error();
  EXPECT_EQ(bttest::ReadPeer(state_->Peer(), 3), Bytes({0xFE, 'h', 'i'}));

  bttest::WritePeer(state_->Peer(), Bytes({0xFE, 1, 2, 3}));
  // The mark is stripped before delivery. The port is reported as 1 although the send above named
  // 4321: no port travels over the link, as the three bytes read there show.
  EXPECT_EQ(bt.datagrams.log.WaitFor(1).at(0), "datagram:Ctl-A:1::" + Bytes({1, 2, 3}));
  bttest::WritePeer(state_->Peer(), Bytes({1, 2, 3}));
  EXPECT_EQ(bt.raw.log.WaitFor(1).at(0), "data:Ctl-A:" + Bytes({1, 2, 3}));
  // Checked only after the raw receiver has its event, so the unmarked chunk is known to be
  // handled and the count of one means it did not reach both receivers.
  EXPECT_EQ(bt.datagrams.log.Events().size(), 1u);

  // Without a datagram receiver a marked chunk goes to the raw receiver whole.
  bt.udp.reset();
  bttest::WritePeer(state_->Peer(), Bytes({0xFE, 9}));
  EXPECT_EQ(bt.raw.log.WaitFor(2).at(1), "data:Ctl-A:" + Bytes({0xFE, 9}));
}

// The server remembers its device across a disconnect: the last Send names none and still reaches
// Ctl-A, at the price of a second pairing because the first was removed.
TEST_F(BtServerTest, AnErrorDisconnectsAndTheNextSendPairsAndConnectsAgain) {
  Start();
  BtListeners bt;
  const uint8_t byte = 5;
  ASSERT_TRUE(bt.udp->SendTo(&byte, 1, "Ctl-A", 0, &error_)) << Error();
  EXPECT_EQ(state_->pairCalls, 1);
  EXPECT_EQ(bttest::ReadPeer(state_->Peer(), 2), Bytes({0xFE, 5}));

  state_->ClosePeer();
  EXPECT_EQ(bt.raw.log.WaitFor(1).at(0), "error:Remote Bluetooth peer closed connection");
  EXPECT_EQ(state_->removeCalls, 1); // the disconnect removed the pairing
  // A link error is reported to the raw receiver alone.
  EXPECT_TRUE(bt.datagrams.log.Events().empty());

  ASSERT_TRUE(theBtServer()->Send(&byte, 1, &error_)) << Error();
  EXPECT_EQ(state_->pairCalls, 2);
  EXPECT_EQ(state_->connectedAddress, "11:22:33:44:55:01");
  EXPECT_EQ(bttest::ReadPeer(state_->Peer(), 2), Bytes({0xFE, 5}));
}

TEST_F(BtServerTest, WhileConnectedADatagramForAnotherDeviceFails) {
  Start();
  std::unique_ptr<voUdp> udp(CreatevoUDPBluetooth());
  const uint8_t byte = 5;
  ASSERT_TRUE(udp->SendTo(&byte, 1, "Ctl-A", 0, &error_)) << Error();
  // Taken before the refused send, so the final read looks at A's original link even if that send
  // had wrongly changed the connection.
  int peerA = state_->Peer();
  EXPECT_FALSE(udp->SendTo(&byte, 1, "Ctl-B", 0, &error_));
  EXPECT_EQ(Error(), "Bluetooth connected to Ctl-A, not to Ctl-B");
  ASSERT_TRUE(udp->SendTo(&byte, 1, "Ctl-A", 0, &error_)) << Error();
  EXPECT_EQ(bttest::ReadPeer(peerA, 4), Bytes({0xFE, 5, 0xFE, 5})); // B's byte never reached A
}

// Two links over the one server, as two controllers' run times make them:
// each takes the datagrams of the device it talks to, and one going away
// leaves the other's in place.
TEST_F(BtServerTest, EachLinkGetsTheDatagramsOfItsOwnDevice) {
  Start();
  auto a = std::make_unique<BtListeners>();
  const uint8_t byte = 5;
  ASSERT_TRUE(a->udp->SendTo(&byte, 1, "Ctl-A", 0, &error_)) << Error();
  const int peerA = state_->Peer();
  EXPECT_EQ(bttest::ReadPeer(peerA, 2), Bytes({0xFE, 5}));
  {
    // The second controller's attempts, each with an endpoint of its own,
    // fail while the first is connected.
    for (int attempt = 0; attempt < 2; ++attempt) {
      // Declared inside the loop, so the endpoint is created and destroyed on each turn. Both
      // registering and leaving are thereby tried twice while the first link keeps listening.
      BtLink b;
      EXPECT_FALSE(b.udp->SendTo(&byte, 1, "Ctl-B", 0, &error_));
      EXPECT_EQ(Error(), "Bluetooth connected to Ctl-A, not to Ctl-B");
      bttest::WritePeer(peerA, Bytes({0xFE, 'a', static_cast<char>('0' + attempt)}));
      // The log accumulates: turn 0 waits for one event and turn 1 for two, and the newest is at
      // the back. Turn 1 sends 'a' and '1', heard as "a1".
      const std::vector<std::string> heard = a->datagrams.log.WaitFor(static_cast<size_t>(attempt) + 1);
      ASSERT_EQ(heard.size(), static_cast<size_t>(attempt) + 1);
      EXPECT_EQ(heard.back(), "datagram:Ctl-A:1::a" + std::to_string(attempt));
      // An empty log proves something only once the chunk has been taken from the link.
      ASSERT_TRUE(bttest::WaitConsumed(peerA));
      EXPECT_TRUE(b.datagrams.log.Events().empty());
    }
  }
  // Both endpoints of the second controller are gone: the first still hears.
  bttest::WritePeer(peerA, Bytes({0xFE, 'a', 'z'}));
  const std::vector<std::string> heard = a->datagrams.log.WaitFor(3);
  // Two events from the loop plus this one.
  ASSERT_EQ(heard.size(), 3u);
  EXPECT_EQ(heard.back(), "datagram:Ctl-A:1::az");

  // The device closes the first link; the second connects and hears its
  // own device, the first's endpoint nothing more.
  BtLink b;
  state_->ClosePeer();
  // The close must have been noticed before the next send: as long as Ctl-A counts as connected, a
  // send to Ctl-B is refused.
  ASSERT_EQ(a->raw.log.WaitFor(1).at(0), "error:Remote Bluetooth peer closed connection");
  ASSERT_TRUE(b.udp->SendTo(&byte, 1, "Ctl-B", 0, &error_)) << Error();
  EXPECT_EQ(state_->connectedAddress, "11:22:33:44:55:02");
  EXPECT_EQ(bttest::ReadPeer(state_->Peer(), 2), Bytes({0xFE, 5}));
  bttest::WritePeer(state_->Peer(), Bytes({0xFE, 'b'}));
  EXPECT_EQ(b.datagrams.log.WaitFor(1).at(0), "datagram:Ctl-B:1::b");
  ASSERT_TRUE(bttest::WaitConsumed(state_->Peer()));
  // Still the three from before: the datagram from Ctl-B did not reach the first link's endpoint.
  EXPECT_EQ(a->datagrams.log.Events().size(), 3u);
}

// One thread sends without pause while this one stops the server. The order is the point: the stop
// comes while the sender is still looping, and the sender is asked to end only afterwards.
TEST_F(BtServerTest, StopWhileAnotherThreadSendsNeverFreesTheServerUnderIt) {
  Start();
  ASSERT_TRUE(theBtServer()->Connect("Ctl-A", &error_)) << Error();
  std::atomic<int> sends{0};
  bttest::EventLog started;
  std::jthread sender([&](std::stop_token stop) {
    const uint8_t byte = 1;
    while (!stop.stop_requested()) {
      // A local pointer, because the fixture's error_ belongs to the main thread.
      const char *error = nullptr;
      theBtServer()->Send(&byte, 1, &error);
      // True exactly once, so the main thread gets a single event, after ten sends have returned
      // and the loop is surely under way.
      if (++sends == 10)
        started.Add("going");
    }
  });
  // The drain reads a descriptor of its own: a send that reconnects makes the
  // stack close its old end of the link while the drain still reads it.
  const int drainEnd = dup(state_->Peer());
  EXPECT_GE(drainEnd, 0);
  // Asks for 1,073,741,824 bytes, far more than will come, so it keeps emptying the link until the
  // shutdown below instead of letting the sent bytes pile up.
  std::thread drain([drainEnd] { bttest::ReadPeer(drainEnd, 1u << 30); });
  started.WaitFor(1);
  StopBtServer();
  sender.request_stop();
  sender.join();
  shutdown(drainEnd, SHUT_RDWR); // ends the drain; its descriptor is closed after it
  drain.join();
  close(drainEnd);
  state_->ClosePeer();
  const uint8_t byte = 1;
  // After a stop the server answers as it did before its first start.
  EXPECT_FALSE(theBtServer()->Send(&byte, 1, &error_));
  EXPECT_EQ(Error(), "Bluetooth Server not initialized");
}

TEST_F(BtServerTest, TheMultiFrameLayerTakesOneChunkAsOneDatagram) {
  // Frames as the controller builds them.
  auto *capture = new CapturingUdp;
  // The capture is read later through the plain pointer, so the builder has to stay alive until
  // the frames are copied out.
  std::unique_ptr<voUdp> builder(CreateUDPMulti(capture, 1, 1, "build"));
  const std::string first = "first message", second = "second message";
  ASSERT_TRUE(builder->SendTo(reinterpret_cast<const uint8_t *>(first.data()), static_cast<int32_t>(first.size()),
                              "x", 0, nullptr));
  ASSERT_TRUE(builder->SendTo(reinterpret_cast<const uint8_t *>(second.data()),
                              static_cast<int32_t>(second.size()), "x", 0, nullptr));
  // Each short message fits one frame, so two sends leave two frames.
  ASSERT_EQ(capture->sent.size(), 2u);
  const std::string frame1 = capture->sent[0], frame2 = capture->sent[1];

  Start();
  std::unique_ptr<voUdp> multi(CreateUDPMulti(CreatevoUDPBluetooth(), 1, 2, "bt"));
  LoggingUdpReceiver messages;
  multi->SetReceiver(&messages);
  ASSERT_TRUE(theBtServer()->Connect("Ctl-A", &error_)) << Error();

  // Each chunk is taken before the next is written, so the stream keeps
  // them apart.
  bttest::WritePeer(state_->Peer(), "\xFE" + frame1 + frame2); // two frames in one chunk
  ASSERT_TRUE(bttest::WaitConsumed(state_->Peer()));
  bttest::WritePeer(state_->Peer(), "\xFE" + frame1.substr(0, frame1.size() / 2)); // half a frame
  ASSERT_TRUE(bttest::WaitConsumed(state_->Peer()));
  bttest::WritePeer(state_->Peer(), "\xFE" + frame2);
  // Compares the whole log: neither the chunk with two frames nor the one with half a frame
  // produced a message, and neither kept the following good frame from being delivered.
  EXPECT_EQ(messages.log.WaitFor(1), (std::vector<std::string>{"datagram:Ctl-A:1::" + second}));
}

} // namespace
