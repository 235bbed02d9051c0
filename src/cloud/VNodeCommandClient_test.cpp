// The command client in relay mode reaches a command responder behind
// another virtual node, through the stand-in name server on loopback.
#include "cloud/ServerHosts.h"
#include "cloud/UDPVNodeMgr.h"
#include "cloud/VNodeTestSupport_test.h"
#include "net/CmdFrame.h"
#include "net/UDPMulti.h"
#include "net/voClientNet.h"
#include "net/voEthernetInterface.h"
#include "net/voNetInterface.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Answers each command frame with code | 0x8000 and a reply of several
// datagram frames.
class VNodeCommandResponder final : public voUdpReceiver {
public:
  /// Takes the endpoint over (the multi-frame transport owns it).
  explicit VNodeCommandResponder(voUdp *endpoint) : multi_(CreateUDPMulti(endpoint, 1, 2, "VNodeResponder")) {
    // Set in the body, when multi_ already exists, because a command may be delivered as soon as a
    // receiver is known.
    multi_->SetReceiver(this);
  }
  // Detaches first, so that no datagram is handed to a responder whose members are being
  // destroyed.
  ~VNodeCommandResponder() override { multi_->SetReceiver(nullptr); }

  void OnReceive(const uint8_t *data, int32_t length, const char *host, int32_t port, const char *) override {
    CmdFrame request;
    if (!request.Parse(data, length, nullptr, nullptr))
      return;
    const std::string reply = ReplyPayload();
    CmdFrame answer;
    // The high bit marks the answer: request 0x123 comes back as 0x8123.
    answer.Build(request.Command() | 0x8000, nullptr, reinterpret_cast<const uint8_t *>(reply.data()),
                 static_cast<int32_t>(reply.size()));
    multi_->SendTo(answer.Data(), answer.Size(), host, static_cast<uint16_t>(port), nullptr);
  }
  void OnError(const char *) override {}

  // Static, so the test can compute the same bytes for its comparison. i * 13 cut to a byte
  // repeats only every 256 bytes, so pieces joined in the wrong order would normally show.
  static std::string ReplyPayload() {
    std::string reply(5000, '\0');
    for (size_t i = 0; i < reply.size(); ++i)
      reply[i] = static_cast<char>(i * 13);
    return reply;
  }

private:
  std::unique_ptr<voUdp> multi_;
};

} // namespace

TEST(VNodeCommandClient, RelayModeReachesAResponderBehindAnotherNode) {
  // Static, so the installed interface outlives this test body.
  static voNetInterface *const ethernet = CreatevoEthernetInterface();
  SetvoNetInterface(ethernet);
  VNodeNameServer server;
  MoveFixedServerPort(FixedServerPort::kNameServer, server.Port());
  {
    // This block ends both nodes before the server ports are put back.
    std::unique_ptr<UDPVNodeCli> behind(UDPVNodeCliFactory("127.0.0.1", "QNresponder"));
    voUdp *port7 = behind->OpenPort(7, 0, nullptr);
    ASSERT_TRUE(port7);
    // Declared after the node, so it is destroyed before the node whose port it uses.
    VNodeCommandResponder responder(port7);
    VNodeClientFactory("127.0.0.1", "QNclient");
    {
      // A scope of its own, so the command client is gone before ResetVNodeClient takes away the
      // node client.
      std::unique_ptr<voClientNet> client(CreateClientNetUDP(true, 1));
      ASSERT_TRUE(client->SetTarget("QNresponder", 7, nullptr));
      // Until the responder's node is known to the name server, a command sent to it could not be
      // passed on.
      ASSERT_TRUE(WaitUntil([&] { return server.Where("QNresponder").second != 0; }));
      // Several rounds on one client show that a finished exchange leaves it ready for the next.
      for (int round = 0; round < 3; ++round) {
        const char *error = nullptr;
        ASSERT_TRUE(client->Send(0x123, reinterpret_cast<const uint8_t *>("ask"), 3, &error)) << error;
        uint32_t code = 0;
        const uint8_t *payload = nullptr;
        int32_t length = 0;
        ASSERT_TRUE(client->WaitForResponse(&code, &payload, &length, 20000, &error)) << error;
        EXPECT_EQ(code, 0x8123u);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(payload), static_cast<size_t>(length)),
                  VNodeCommandResponder::ReplyPayload());
      }
    }
    ResetVNodeClient();
  }
  RestoreFixedServerPorts();
}
