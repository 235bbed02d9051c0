// ControllerRTESP through the virtual-node layer end to end: the program's
// node and a second node named like the controller register with a stand-in
// name server; the second node forwards what reaches its port 10 to the
// stand-in ESP32 and sends the answers back.
#include "esp32rt/ControllerRTESP.h"

#include "cloud/ServerHosts.h"
#include "cloud/UDPVNodeMgr.h"
#include "cloud/VNodeTestSupport_test.h"
#include "esp32/KelvarCmds.h"
#include "esp32/KelvarFake_test.h"
#include "esp32rt/EspRelayStandIn_test.h"
#include "esp32rt/EspRtRunTime_test.h"
#include "net/voEthernetInterface.h"
#include "net/voNetInterface.h"
#include "project/RTResultCodes.h"

#include <gtest/gtest.h>


#include <memory>
#include <mutex>
#include <string>

namespace {

/// The controller's node: datagrams to its port go to the stand-in ESP32
/// on loopback, and the stand-in's answers go back to the node and port
/// that asked last.
class EspNodeForwarder final : public voUdpReceiver {
public:
  EspNodeForwarder(voUdp *port, uint16_t controllerPort)
      : port_(port), controllerPort_(controllerPort),
        socket_([this](const uint8_t *data, int32_t length) { Answer(data, length); }) {
    port_->SetReceiver(this);
  }
  ~EspNodeForwarder() override { port_->SetReceiver(nullptr); }

  void OnReceive(const uint8_t *data, int32_t length, const char *host, int32_t port, const char *) override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      askerNode_ = host ? host : "";
      askerPort_ = port;
    }
    socket_.SendTo(controllerPort_, data, length);
  }
  void OnError(const char *) override {}

private:
  void Answer(const uint8_t *data, int32_t length) {
    std::string node;
    int32_t port = 0;
    {
      std::lock_guard<std::mutex> hold(lock_);
      node = askerNode_;
      port = askerPort_;
    }
    port_->SendTo(data, length, node.c_str(), static_cast<uint16_t>(port), nullptr);
  }

  std::unique_ptr<voUdp> port_;
  uint16_t controllerPort_;
  std::mutex lock_;
  std::string askerNode_;
  int32_t askerPort_ = 0;
  esprttest::LoopbackDatagrams socket_;
};

TEST(EspCloudNodes, RunTimeReachesTheControllerThroughTheNameServer) {
  SKIP_WITHOUT_PEER(HaveFakeEsp32Peer(), "python3-cryptography");
  static voNetInterface *const ethernet = CreatevoEthernetInterface();
  SetvoNetInterface(ethernet);
  VNodeNameServer server;
  MoveFixedServerPort(FixedServerPort::kNameServer, server.Port());
  TempFolder folder;
  const std::string log = folder.Path() + "/requests.jsonl";
  FakeEsp32 fake("--log '" + log + "'");
  ASSERT_NE(0, fake.Port());
  {
    std::unique_ptr<UDPVNodeCli> controllerNode(UDPVNodeCliFactory("127.0.0.1", "annex-7"));
    voUdp *port10 = controllerNode->OpenPort(kEspCloudPort, 0, nullptr);
    ASSERT_TRUE(port10);
    EspNodeForwarder forwarder(port10, fake.Port());
    VNodeClientFactory("127.0.0.1", "QNprogram");
    ASSERT_TRUE(WaitUntil([&] { return server.Where("annex-7").second != 0; }));
    {
      ControllerRTESP rt("annex-7", 8155, "", true, false);
      float value = 0;
      const StatusResult read = rt.DevGetV(esprttest::EspBlock("Annex", "Comm", 12, "Blk"), &value);
      EXPECT_EQ(kRTOK, read.code) << read.text;
      EXPECT_EQ(3.5f, value);
      EXPECT_EQ(kEspLinkUp, rt.GetLinkState());
    }
    ResetVNodeClient();
  }
  RestoreFixedServerPorts();
  EXPECT_FALSE(FakeLog(log).empty());
}

} // namespace
