#include "net/voClientNet.h"

#include "base/Blob.h"
#include "base/TestPeer.h"
#include "net/CmdFrame.h"
#include "net/NetTestLog.h"
#include "net/UDPMulti.h"
#include "net/UDPVNodeCli.h"
#include "net/UdpTestPeer.h"
#include "net/voEthernetInterface.h"
#include "net/voNetInterface.h"
#include "net/voUdp.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace {

constexpr uint32_t kEcho = 0x100, kError = 0x101, kSix = 0x102, kBig = 0x103, kBadCrc = 0x104, kStray = 0x105,
                   kSilent = 0x106, kSlow = 0x107;
constexpr int32_t kWait = 10000; // only a hang reaches it

void InstallNetwork() {
  static std::unique_ptr<voEthernetInterface> ethernet(CreatevoEthernetInterface());
  SetvoNetInterface(ethernet.get());
}

// The responder of testdata/net started on loopback for one test.
class Responder : public ScriptUdpPeer {
public:
  explicit Responder(const char *password)
      : ScriptUdpPeer(std::string("python3 ") + QUILLON_TESTDATA_DIR + "/net/cmd_responder.py '" + password +
                      "' 2>/dev/null") {}
};

bool HaveResponderPeer() { return HavePythonCiphers(); }


std::string Text(const uint8_t *p, int32_t n) { return std::string(reinterpret_cast<const char *>(p), n); }

TEST(voClientNet, NetworkInterfaceModeNeedsATarget) {
  InstallNetwork();
  std::unique_ptr<voClientNet> client(CreateClientNetUDP(false, 0));
  const char *error = nullptr;
  EXPECT_FALSE(client->Send(kEcho, nullptr, 0, &error));
  EXPECT_STREQ("Target Server Not Set", error);
  uint32_t code = 0;
  const uint8_t *payload = nullptr;
  int32_t length = 0;
  // No command went out: the time-out names none.
  EXPECT_FALSE(client->WaitForResponse(&code, &payload, &length, 50, &error));
  EXPECT_STREQ("CMD(0) Timeout 50 msec", error);
}

TEST(voClientNet, RelayModeFailsWithoutTheVirtualNodeClient) {
  std::unique_ptr<voClientNet> client(CreateClientNetUDP(true, 0));
  const char *error = nullptr;
  client->SetTarget("node-1", 5000, "");
  EXPECT_FALSE(client->Send(kEcho, nullptr, 0, &error));
  EXPECT_STREQ("UDPVNodeMgr Not Init", error);
}

// One responder per password for the whole suite (python starts slowly).
class ClientPeerTest : public ::testing::TestWithParam<const char *> {
protected:
  static void TearDownTestSuite() { responders_.clear(); }
  void SetUp() override {
    SKIP_WITHOUT_PEER(HaveResponderPeer(), "python3-cryptography");
    InstallNetwork();
    auto &responder = responders_[GetParam()];
    if (!responder)
      responder = std::make_unique<Responder>(GetParam());
    responder_ = responder.get();
    ASSERT_NE(0, responder_->Port());
    client_.reset(CreateClientNetUDP(false, 0));
  }
  static inline std::map<std::string, std::unique_ptr<Responder>> responders_;
  Responder *responder_ = nullptr;
  std::unique_ptr<voClientNet> client_;
};

TEST_P(ClientPeerTest, RequesterRoundTrips) {
  voClientNetRequester r(client_.get(), "127.0.0.1", responder_->Port(), GetParam());
  const char *error = nullptr;
  const std::string hello = "hello device";

  // Request: reply command + 0x8000 copied into a blob of its own.
  std::unique_ptr<Blob> blob(r.Request(kEcho, reinterpret_cast<const uint8_t *>(hello.data()),
                                       static_cast<int32_t>(hello.size()), kWait, &error));
  ASSERT_TRUE(blob) << error;
  EXPECT_EQ(hello, Text(blob->Data(), blob->Size()));
  std::unique_ptr<Blob> empty(r.Request(kEcho, kWait, &error));
  ASSERT_TRUE(empty) << error;
  EXPECT_EQ(0, empty->Size());

  // An error reply fails with the text it carries.
  EXPECT_FALSE(r.Transact(kError, nullptr, 0, kWait, &error));
  EXPECT_STREQ("Device busy", error);
  EXPECT_EQ(error, r.ErrorText());
  EXPECT_FALSE(r.Request(kError, kWait, &error));
  EXPECT_STREQ("Device busy", error);

  // RequestInto: a 6-byte reply does not fit 4 bytes, fits 6.
  uint8_t out[8] = {};
  EXPECT_FALSE(r.RequestInto(kSix + 0x2000, kSix, nullptr, 0, out, 4, kWait, &error));
  EXPECT_STREQ("Cmd(0102) Unexpected Response Len=6 Bytes, expected 4 Bytes", error);
  EXPECT_TRUE(r.RequestInto(kSix + 0x2000, kSix, nullptr, 0, out, 6, kWait, &error)) << error;
  EXPECT_EQ("abcdef", Text(out, 6));
  EXPECT_FALSE(r.RequestInto(kSix + 0x8000, kSix, nullptr, 0, out, 8, kWait, &error));
  EXPECT_STREQ("Cmd(0102) Unexpected Response Code(2102)", error);

  // RequestView hands out the reply in place.
  const uint8_t *view = nullptr;
  int32_t viewLength = 0;
  EXPECT_TRUE(r.RequestView(kEcho + 0x8000, kEcho, reinterpret_cast<const uint8_t *>("xyz"), 3, &view, &viewLength,
                            kWait, &error))
      << error;
  EXPECT_EQ("xyz", Text(view, viewLength));
  EXPECT_FALSE(r.RequestView(kEcho, kEcho, nullptr, 0, &view, &viewLength, kWait, &error));
  EXPECT_STREQ("Cmd(0100) Unexpected Response Code(8100)", error);
}

TEST_P(ClientPeerTest, LargeReplyInFramesOutOfOrder) {
  voClientNetRequester r(client_.get(), "localhost", responder_->Port(), GetParam());
  const char *error = nullptr;
  std::unique_ptr<Blob> blob(r.Request(kBig, kWait, &error));
  ASSERT_TRUE(blob) << error;
  ASSERT_EQ(100000, blob->Size());
  for (int32_t i = 0; i < blob->Size(); ++i)
    ASSERT_EQ(static_cast<uint8_t>(i * 7 + 3), blob->Data()[i]) << i;
  // And a large request the other way (paced at size index 0).
  std::string big(40000, '\0');
  for (size_t i = 0; i < big.size(); ++i)
    big[i] = static_cast<char>(i * 11);
  blob.reset(r.Request(kEcho, reinterpret_cast<const uint8_t *>(big.data()), 40000, kWait, &error));
  ASSERT_TRUE(blob) << error;
  EXPECT_EQ(big, Text(blob->Data(), blob->Size()));
}

TEST_P(ClientPeerTest, BadChecksumWakesTheWaitAtOnce) {
  client_->SetTarget("127.0.0.1", responder_->Port(), GetParam());
  const char *error = nullptr;
  ASSERT_TRUE(client_->Send(kBadCrc, nullptr, 0, &error)) << error;
  uint32_t code;
  const uint8_t *payload;
  int32_t length;
  // The whole limit would mean the error never woke the wait.
  EXPECT_FALSE(client_->WaitForResponse(&code, &payload, &length, 60000, &error));
  const std::string text = error;
  EXPECT_EQ(0u, text.find("Receive Frame Error:")) << text;
  EXPECT_NE(std::string::npos, text.find(*GetParam() ? "Password Error" : "missmatch")) << text;
}

TEST_P(ClientPeerTest, SilentTargetTimesOut) {
  voClientNetRequester r(client_.get(), "127.0.0.1", responder_->Port(), GetParam());
  const char *error = nullptr;
  EXPECT_FALSE(r.Transact(kSilent, nullptr, 0, 200, &error));
  EXPECT_STREQ("CMD(262) Timeout 200 msec", error);
}

// The responder echoes kSlow 300 ms late: a command that gave up before
// its reply came never takes that reply as the answer to the next one.
TEST_P(ClientPeerTest, ALateReplyNeverAnswersTheNextCommand) {
  voClientNetRequester r(client_.get(), "127.0.0.1", responder_->Port(), GetParam());
  const char *error = nullptr;
  auto request = [&](uint32_t command, const std::string &payload, int32_t timeoutMs) {
    return std::unique_ptr<Blob>(r.Request(command, reinterpret_cast<const uint8_t *>(payload.data()),
                                           static_cast<int32_t>(payload.size()), timeoutMs, &error));
  };
  EXPECT_FALSE(request(kSlow, "first", 50));
  EXPECT_STREQ("CMD(263) Timeout 50 msec", error);
  std::unique_ptr<Blob> blob = request(kSlow, "second", kWait);
  ASSERT_TRUE(blob) << error;
  EXPECT_EQ("second", Text(blob->Data(), blob->Size()));
  // Another command after a late one takes its own reply, not the late one.
  EXPECT_FALSE(request(kSlow, "third", 50));
  blob = request(kEcho, "fourth", kWait);
  ASSERT_TRUE(blob) << error;
  EXPECT_EQ("fourth", Text(blob->Data(), blob->Size()));
}

TEST_P(ClientPeerTest, OnlyTheTargetMayAnswer) {
  RecordingMsgMgr log;
  voClientNetRequester r(client_.get(), "127.0.0.1", responder_->Port(), GetParam());
  const char *error = nullptr;
  std::unique_ptr<Blob> blob(r.Request(kStray, kWait, &error));
  ASSERT_TRUE(blob) << error;
  EXPECT_EQ("real", Text(blob->Data(), blob->Size()));
  for (int i = 0; i < 500 && log.Find("dropped").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(1u, log.Find("dropped, waiting for 127.0.0.1:" + std::to_string(responder_->Port())).size());
}

TEST_P(ClientPeerTest, BroadcastTargetTakesAnySender) {
  // Sent to the responder, but answered from its stray socket: with the
  // broadcast name as target the first answer counts. Here the target is
  // the responder's own port, so the client is told the broadcast name
  // stands for it by a relay that reroutes every send to loopback.
  class Reroute : public voUdp {
  public:
    Reroute(voUdp *inner, uint16_t port) : inner_(inner), port_(port) {}
    bool SendTo(const uint8_t *d, int32_t n, const char *, uint16_t, const char **e) override {
      return inner_->SendTo(d, n, "127.0.0.1", port_, e);
    }
    void SetReceiver(voUdpReceiver *r) override { inner_->SetReceiver(r); }
    std::unique_ptr<voUdp> inner_;
    uint16_t port_;
  };
  class RerouteRelay : public UDPVNodeCli {
  public:
    explicit RerouteRelay(uint16_t port) : port_(port) {}
    voUdp *OpenPort(int32_t, int32_t, const char **error) override {
      voUdp *inner = CreatevoUdp(0, error);
      return inner ? new Reroute(inner, port_) : nullptr;
    }
    uint16_t port_;
  } relay(responder_->Port());
  UDPVNodeCli *previous = SetUDPVNodeCli(&relay);
  {
    std::unique_ptr<voClientNet> client(CreateClientNetUDP(true, 0));
    voClientNetRequester r(client.get(), "BROADCAST_HOST_NAME", 1, GetParam());
    const char *error = nullptr;
    std::unique_ptr<Blob> blob(r.Request(kStray, kWait, &error));
    ASSERT_TRUE(blob) << error;
    const std::string got = Text(blob->Data(), blob->Size());
    EXPECT_TRUE(got == "stray" || got == "real") << got;
  }
  SetUDPVNodeCli(previous);
}

INSTANTIATE_TEST_SUITE_P(Plain, ClientPeerTest, ::testing::Values(""));
INSTANTIATE_TEST_SUITE_P(Enciphered, ClientPeerTest, ::testing::Values("s3cret"));

// A transport whose endpoint the test controls: it can report OnClose and
// deliver datagrams while the caller reads the previous reply.
class TestEndpoint : public voUdp {
public:
  explicit TestEndpoint(std::atomic<TestEndpoint *> &current) : current_(current) { current_ = this; }
  ~TestEndpoint() override { current_ = nullptr; }
  bool SendTo(const uint8_t *, int32_t, const char *, uint16_t, const char **) override { return true; }
  void SetReceiver(voUdpReceiver *r) override {
    std::lock_guard<std::mutex> lock(mutex_);
    receiver_ = r;
  }
  void Deliver(const std::string &bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (receiver_)
      receiver_->OnReceive(reinterpret_cast<const uint8_t *>(bytes.data()), static_cast<int32_t>(bytes.size()),
                           "127.0.0.1", 4000, voUdpEmptyExtra);
  }
  void Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (receiver_)
      receiver_->OnClose();
  }

private:
  std::atomic<TestEndpoint *> &current_;
  std::mutex mutex_;
  voUdpReceiver *receiver_ = nullptr;
};

class TestRelay : public UDPVNodeCli {
public:
  voUdp *OpenPort(int32_t, int32_t, const char **) override {
    ++opened;
    return new TestEndpoint(current);
  }
  std::atomic<TestEndpoint *> current{nullptr};
  std::atomic<int> opened{0};
};

std::string ReplyDatagram(uint32_t code, const std::string &payload) {
  CmdFrame f;
  f.Build(code, nullptr, reinterpret_cast<const uint8_t *>(payload.data()), static_cast<int32_t>(payload.size()));
  UDPMultiFrame h;
  h.length = static_cast<uint16_t>(f.Size());
  h.count = 1;
  h.checksum = h.Sum();
  std::string bytes(UDPMultiFrame::kHeaderSize, '\0');
  h.Write(reinterpret_cast<uint8_t *>(bytes.data()));
  return bytes + std::string(reinterpret_cast<const char *>(f.Data()), static_cast<size_t>(f.Size()));
}

TEST(voClientNet, AfterCloseTheNextSendOpensANewTransport) {
  TestRelay relay;
  UDPVNodeCli *previous = SetUDPVNodeCli(&relay);
  {
    std::unique_ptr<voClientNet> client(CreateClientNetUDP(true, 1));
    const char *error = nullptr;
    EXPECT_FALSE(client->Send(kEcho, nullptr, 0, &error));
    EXPECT_STREQ("Target Server Not Set", error);
    EXPECT_EQ(1, relay.opened.load()); // opened all the same
    client->SetTarget("127.0.0.1", 4000, nullptr);
    ASSERT_TRUE(client->Send(kEcho, nullptr, 0, &error)) << error;
    ASSERT_TRUE(client->Send(kEcho, nullptr, 0, &error)) << error;
    EXPECT_EQ(1, relay.opened.load());
    relay.current.load()->Close();
    ASSERT_TRUE(client->Send(kEcho, nullptr, 0, &error)) << error;
    EXPECT_EQ(2, relay.opened.load());
    // The new transport carries the replies.
    relay.current.load()->Deliver(ReplyDatagram(kEcho + 0x8000, "again"));
    uint32_t code = 0;
    const uint8_t *payload = nullptr;
    int32_t length = 0;
    ASSERT_TRUE(client->WaitForResponse(&code, &payload, &length, kWait, &error)) << error;
    EXPECT_EQ(kEcho + 0x8000, code);
    EXPECT_EQ("again", Text(payload, length));
  }
  SetUDPVNodeCli(previous);
}

// Only a reply of the last command's own codes ends the wait: one that
// answers another command (late, or sent to this port by mistake) is
// dropped.
TEST(voClientNet, AReplyToAnotherCommandIsDropped) {
  struct Case {
    uint32_t command;
    uint32_t strayCode;
    uint32_t replyCode;
  };
  const Case cases[] = {
      {0x300, 0x200 + 0x8000, 0x300 + 0x8000}, // the late data reply of 0x200
      {0x300, 0x300, 0x300 + 0x2000},          // the command's own code is no reply
      {0x300, 0x301 + 0x4000, 0x300 + 0x4000}, // another command's error reply
      {0x300, 0x300 + 0x1000, 0x300 + 0x8000},
  };
  TestRelay relay;
  UDPVNodeCli *previous = SetUDPVNodeCli(&relay);
  {
    std::unique_ptr<voClientNet> client(CreateClientNetUDP(true, 1));
    client->SetTarget("127.0.0.1", 4000, nullptr);
    for (const Case &c : cases) {
      SCOPED_TRACE(c.strayCode);
      const char *error = nullptr;
      uint32_t code = 0;
      const uint8_t *payload = nullptr;
      int32_t length = 0;
      // After the reply, before the caller takes it.
      ASSERT_TRUE(client->Send(c.command, nullptr, 0, &error)) << error;
      relay.current.load()->Deliver(ReplyDatagram(c.replyCode, "own"));
      relay.current.load()->Deliver(ReplyDatagram(c.strayCode, "stray"));
      ASSERT_TRUE(client->WaitForResponse(&code, &payload, &length, kWait, &error)) << error;
      EXPECT_EQ(c.replyCode, code);
      EXPECT_EQ("own", Text(payload, length));
      // Alone: no answer at all.
      ASSERT_TRUE(client->Send(c.command, nullptr, 0, &error)) << error;
      relay.current.load()->Deliver(ReplyDatagram(c.strayCode, "stray"));
      EXPECT_FALSE(client->WaitForResponse(&code, &payload, &length, 20, &error));
      EXPECT_EQ("CMD(" + std::to_string(c.command) + ") Timeout 20 msec", error);
    }
  }
  SetUDPVNodeCli(previous);
}

// A wait that ends without its reply gives the endpoint up: the next
// command goes out on a new one, where no answer to the old can arrive.
TEST(voClientNet, AWaitWithoutReplyGivesTheEndpointUp) {
  TestRelay relay;
  UDPVNodeCli *previous = SetUDPVNodeCli(&relay);
  {
    std::unique_ptr<voClientNet> client(CreateClientNetUDP(true, 1));
    client->SetTarget("127.0.0.1", 4000, nullptr);
    const char *error = nullptr;
    uint32_t code = 0;
    const uint8_t *payload = nullptr;
    int32_t length = 0;
    ASSERT_TRUE(client->Send(kEcho, nullptr, 0, &error)) << error;
    EXPECT_FALSE(client->WaitForResponse(&code, &payload, &length, 20, &error));
    EXPECT_STREQ("CMD(256) Timeout 20 msec", error);
    ASSERT_TRUE(client->Send(kEcho, nullptr, 0, &error)) << error;
    EXPECT_EQ(2, relay.opened.load());
    relay.current.load()->Deliver(ReplyDatagram(kEcho + 0x8000, "own"));
    ASSERT_TRUE(client->WaitForResponse(&code, &payload, &length, kWait, &error)) << error;
    EXPECT_EQ("own", Text(payload, length));
    EXPECT_EQ(2, relay.opened.load());
  }
  SetUDPVNodeCli(previous);
}

TEST(voClientNet, ALaterDatagramNeverOverwritesTheReplyUnderTheCaller) {
  TestRelay relay;
  UDPVNodeCli *previous = SetUDPVNodeCli(&relay);
  {
    std::unique_ptr<voClientNet> client(CreateClientNetUDP(true, 1));
    client->SetTarget("127.0.0.1", 4000, nullptr);
    const char *error = nullptr;
    ASSERT_TRUE(client->Send(kEcho, nullptr, 0, &error)) << error;
    const std::string first(600, 'A'), later(600, 'B');
    relay.current.load()->Deliver(ReplyDatagram(kEcho + 0x8000, first));
    uint32_t code = 0;
    const uint8_t *payload = nullptr;
    int32_t length = 0;
    ASSERT_TRUE(client->WaitForResponse(&code, &payload, &length, kWait, &error)) << error;
    // Datagrams keep arriving on another thread while the caller reads.
    // A failed check leaves the loop early; the thread is joined either way.
    std::atomic<int> delivered{0};
    std::jthread network([&] {
      for (int i = 0; i < 50; ++i, ++delivered)
        relay.current.load()->Deliver(ReplyDatagram(kEcho + 0x8000, later));
    });
    while (delivered < 50)
      ASSERT_EQ(first, Text(payload, length));
    network.join();
    // The next wait takes the later reply.
    ASSERT_TRUE(client->WaitForResponse(&code, &payload, &length, kWait, &error)) << error;
    EXPECT_EQ(later, Text(payload, length));
  }
  SetUDPVNodeCli(previous);
}

} // namespace
