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
#include "esp32rt/EspRtRunTime_test.h"
#include "net/voEthernetInterface.h"
#include "net/voNetInterface.h"
#include "project/RTResultCodes.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

/// The controller's node: datagrams to its port go to the stand-in ESP32
/// on loopback, and the stand-in's answers go back to the node and port
/// that asked last.
class EspNodeForwarder final : public voUdpReceiver {
public:
  EspNodeForwarder(voUdp *port, uint16_t controllerPort) : port_(port), controllerPort_(controllerPort) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr *>(&at), sizeof at);
    thread_ = std::thread([this] { Answers(); });
    port_->SetReceiver(this);
  }
  ~EspNodeForwarder() override {
    port_->SetReceiver(nullptr);
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }

  void OnReceive(const uint8_t *data, int32_t length, const char *host, int32_t port, const char *) override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      askerNode_ = host ? host : "";
      askerPort_ = port;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(controllerPort_);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(fd_, data, static_cast<size_t>(length), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
  }
  void OnError(const char *) override {}

private:
  void Answers() {
    uint8_t buffer[2048];
    while (!stop_) {
      pollfd wait{fd_, POLLIN, 0};
      if (::poll(&wait, 1, 50) <= 0)
        continue;
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0)
        continue;
      std::string node;
      int32_t port = 0;
      {
        std::lock_guard<std::mutex> hold(lock_);
        node = askerNode_;
        port = askerPort_;
      }
      port_->SendTo(buffer, static_cast<int32_t>(n), node.c_str(), static_cast<uint16_t>(port), nullptr);
    }
  }

  std::unique_ptr<voUdp> port_;
  uint16_t controllerPort_;
  int fd_ = -1;
  std::mutex lock_;
  std::string askerNode_;
  int32_t askerPort_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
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
