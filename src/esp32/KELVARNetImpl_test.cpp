/*
 * Tests the link object that CreateKELVARNet builds, first over a scripted endpoint and then over
 * real UDP sockets on the loopback interface. A frame given to SendFrame leaves through the
 * endpoint's SendTo; replies and errors return through the voUdpReceiver registered on that
 * endpoint and end in a RecordingReceiver. With the scripted endpoint the test calls that receiver
 * itself and can check at once. With real sockets the answers come from a peer's thread, so those
 * tests wait on the recorded counts before they look.
 */
#include "esp32/KelvarNet.h"

#include "net/CmdFrame.h"
#include "net/UdpTestPeer.h"
#include "net/voUdp.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

/// The command and sender ("address:port") of each frame received.
class RecordingReceiver : public KELVARNetReceiver, public ReceivedLog<std::pair<uint32_t, std::string>> {
public:
  void OnFrame(const CmdFrame &frame, const char *address, uint16_t port) override {
    // Address and port are joined so that one string comparison checks both parts of the sender.
    Add({frame.Command(), std::string(address) + ":" + std::to_string(port)});
  }
  void OnReceiveError(const char *text) override { AddError(text); }
  std::vector<std::pair<uint32_t, std::string>> Frames() { return Items(); }
};

// The bytes are copied into a string because the frame that owns them dies on return.
std::string FrameBytes(uint32_t id, const char *password = "", const std::string &payload = "") {
  CmdFrame frame;
  frame.Build(id, password, reinterpret_cast<const uint8_t *>(payload.data()), static_cast<int32_t>(payload.size()));
  return std::string(reinterpret_cast<const char *>(frame.Data()), static_cast<size_t>(frame.Size()));
}

// An endpoint that keeps what it is asked to do.
class FakeEndpoint : public voUdp {
public:
  // The destination is noted before refuse is looked at, so a refused send is recorded too.
  bool SendTo(const uint8_t *, int32_t, const char *host, uint16_t port, const char **error) override {
    hosts.push_back(std::string(host) + ":" + std::to_string(port));
    if (refuse) {
      *error = "sendto() error:22";
      return false;
    }
    return true;
  }
  void SetReceiver(voUdpReceiver *r) override { receiver = r; }
  // Returns whatever the test put in routeReset, which lets it tell that ResetRoute passes this
  // answer on.
  bool Query(const char *target) override {
    queried.push_back(target);
    return routeReset;
  }

  std::vector<std::string> hosts, queried;
  // Stays null until the link registers itself; tests then call it to play the part of the socket.
  voUdpReceiver *receiver = nullptr;
  bool refuse = false;
  bool routeReset = false;
};

// Creation accepts a null endpoint and still returns an object; the failure shows at each send
// with the same text, and ResetRoute answers false.
TEST(KELVARNetImpl, EmptyEndpointFailsTheFirstSend) {
  std::unique_ptr<KELVARNet> net(CreateKELVARNet("127.0.0.1", 5001, nullptr, "", false));
  CmdFrame frame;
  frame.Build(0x205, "", nullptr, 0);
  const char *error = nullptr;
  EXPECT_FALSE(net->SendFrame(frame, &error));
  EXPECT_STREQ("UDP did not initialize properly", error);
  EXPECT_FALSE(net->SendFrame(frame, &error));
  EXPECT_STREQ("UDP did not initialize properly", error);
  EXPECT_FALSE(net->ResetRoute());
}

TEST(KELVARNetImpl, AddressesAndEndpointAnswers) {
  struct Case {
    const char *address;
    bool nameAddress;
    const char *sentTo;
  };
  const Case cases[] = {{"relay-name", true, "relay-name:10"},
                        {"localhost", false, "127.0.0.1:10"},
                        {"10.0.0.7", false, "10.0.0.7:10"},
                        {"COMPORT", true, "COMPORT:10"}};
  for (const auto &c : cases) {
    auto *endpoint = new FakeEndpoint;
    std::unique_ptr<KELVARNet> net(CreateKELVARNet(c.address, 10, endpoint, "pw", c.nameAddress));
    EXPECT_STREQ("pw", net->Password());
    CmdFrame frame;
    frame.Build(0x205, "", nullptr, 0);
    ASSERT_TRUE(net->SendFrame(frame, nullptr));
    ASSERT_EQ(1u, endpoint->hosts.size());
    EXPECT_EQ(c.sentTo, endpoint->hosts[0]);
    EXPECT_NE(nullptr, endpoint->receiver);
    endpoint->routeReset = true;
    EXPECT_TRUE(net->ResetRoute());
    // Query receives the address as first given: for the "localhost" row that is "localhost",
    // although the send went to 127.0.0.1.
    EXPECT_EQ(c.address, endpoint->queried.at(0));
    endpoint->refuse = true;
    const char *error = nullptr;
    EXPECT_FALSE(net->SendFrame(frame, &error));
    EXPECT_STREQ("UDP Send Error(sendto() error:22)", error);
  }
}

TEST(KELVARNetImpl, EndpointErrorsReachTheReceiver) {
  auto *endpoint = new FakeEndpoint;
  std::unique_ptr<KELVARNet> net(CreateKELVARNet("relay", 10, endpoint, "", true));
  RecordingReceiver receiver;
  net->SetReceiver(&receiver);
  CmdFrame frame;
  frame.Build(0x205, "", nullptr, 0);
  ASSERT_TRUE(net->SendFrame(frame, nullptr));
  // Nothing waits here, so errors and frames must reach the receiver before these calls return.
  // The reply after OnClose must still be delivered.
  endpoint->receiver->OnError("reset by peer");
  endpoint->receiver->OnClose();
  const std::string reply = FrameBytes(0x8205);
  endpoint->receiver->OnReceive(reinterpret_cast<const uint8_t *>(reply.data()), int32_t(reply.size()), "relay", 10,
                                voUdpEmptyExtra);
  EXPECT_EQ((std::vector<std::string>{"UDP Error(reset by peer)", "UDP Error(Closed)"}), receiver.Errors());
  ASSERT_EQ(1u, receiver.Frames().size());
  EXPECT_EQ(0x8205u, receiver.Frames()[0].first);
}

// The direct link over a real socket endpoint to a loopback peer.
class KELVARNetLoopback : public ::testing::Test {
protected:
  void SetUp() override {
    // Runs on the peer's thread, hence the lock. Answers go back to the sender's own address in
    // list order.
    peer.onReceive = [this](UdpTestPeer &p, const Datagram &d) {
      std::lock_guard<std::mutex> lock(mutex);
      for (const std::string &answer : answers)
        p.SendTo(answer, d.host, d.port);
      if (!fromOther.empty())
        other.SendTo(fromOther, d.host, d.port);
    };
    // The callback is set before the thread starts, and the peer is started before Port() is read
    // for the link.
    peer.Start();
    const char *error = nullptr;
    voUdp *endpoint = CreatevoUdp(0, &error);
    ASSERT_NE(nullptr, endpoint) << error;
    net.reset(CreateKELVARNet("127.0.0.1", peer.Port(), endpoint, "", false));
    net->SetReceiver(&receiver);
  }
  void Send() {
    CmdFrame frame;
    frame.Build(0x205, "", nullptr, 0);
    const char *error = nullptr;
    ASSERT_TRUE(net->SendFrame(frame, &error)) << error;
  }

  // Guards answers and fromOther, which the test writes while the peer's thread may read them.
  std::mutex mutex;
  std::vector<std::string> answers;
  std::string fromOther;
  // The peer's thread answers through the other one: it goes first.
  UdpTestPeer other, peer;
  RecordingReceiver receiver;
  // Declared last and so destroyed first, while the receiver it points to still exists.
  std::unique_ptr<KELVARNet> net;
};

TEST_F(KELVARNetLoopback, RepliesAndBadFrames) {
  std::string damaged = FrameBytes(0x8205, "", "abc");
  // XOR with a non-zero value is sure to change the byte, and the length stays the same, so the
  // checksum test has to catch it.
  damaged[12] ^= 0x55;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Three bad answers precede the good one, so the single frame also shows that errors don't
    // stop reception.
    answers = {std::string(20, '\0'), FrameBytes(0x8205, "secret"), damaged, FrameBytes(0x8205, "", "ok")};
  }
  Send();
  ASSERT_TRUE(receiver.WaitFor(1, 3));
  const auto errors = receiver.Errors();
  EXPECT_EQ("Response Frame Error:Frame len=20", errors.at(0));
  EXPECT_EQ("Response Frame Error:Device has no password", errors.at(1));
  EXPECT_EQ(0u, errors.at(2).find("Response Frame Error:Cmd Frame CRC(")) << errors.at(2);
  const auto frames = receiver.Frames();
  ASSERT_EQ(1u, frames.size());
  EXPECT_EQ(0x8205u, frames[0].first);
  EXPECT_EQ("127.0.0.1:" + std::to_string(peer.Port()), frames[0].second);
}

TEST_F(KELVARNetLoopback, AReplyFromAnotherPortIsDropped) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    // A well-formed frame: nothing but the port it comes from sets it apart from a real reply.
    fromOther = FrameBytes(0x8205, "", "forged");
  }
  other.Start();
  Send();
  // The forged reply goes out before the peer's own; only the latter counts.
  ASSERT_TRUE(peer.WaitForCount(1));
  {
    std::lock_guard<std::mutex> lock(mutex);
    // The id differs from the 0x8205 of the other port's frame, so the check below tells which of
    // the two got through.
    answers = {FrameBytes(0x8206)};
  }
  Send();
  ASSERT_TRUE(receiver.WaitFor(1, 0));
  const auto frames = receiver.Frames();
  ASSERT_EQ(1u, frames.size());
  EXPECT_EQ(0x8206u, frames[0].first);
}

TEST(KELVARNetImplResolve, AnUnresolvedHostFailsTheSend) {
  const char *error = nullptr;
  voUdp *endpoint = CreatevoUdp(0, &error);
  ASSERT_NE(nullptr, endpoint) << error;
  // The .invalid top-level domain is reserved and never resolves. Just the start of the error is
  // compared, as the rest depends on the system.
  std::unique_ptr<KELVARNet> net(CreateKELVARNet("no-such-host.invalid", 5001, endpoint, "", false));
  CmdFrame frame;
  frame.Build(0x205, "", nullptr, 0);
  EXPECT_FALSE(net->SendFrame(frame, &error));
  EXPECT_EQ(0u, std::string(error).find("UDP Send Error(")) << error;
}

} // namespace
