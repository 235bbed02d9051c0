// The Bluetooth form: the run time through the process's Bluetooth server,
// whose RFCOMM link is a Unix stream socket to the stand-in ESP32 (each
// multi-frame frame one chunk marked with 254).
#include "esp32rt/ControllerRTESPForms.h"

#include "base/TestPeer.h"
#include "esp32/KelvarFake_test.h"
#include "esp32rt/EspRtRunTime_test.h"
#include "net/BluetoothTestStack.h"
#include "net/voBtServer.h"
#include "project/RTResultCodes.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

namespace {

using esprttest::EspBlock;

constexpr const char *kBtControllerName = "KELVAR-BT";
constexpr const char *kOtherBtControllerName = "KELVAR-BT2";

/// RFCOMM stand-in: every stream connects to the stand-in controller's Unix
/// socket; connects fail with refusals while any are left.
class EspBtSockets : public BluetoothSockets {
public:
  EspBtSockets(std::string path, std::shared_ptr<std::atomic<int>> refusals)
      : path_(std::move(path)), refusals_(std::move(refusals)) {}
  int OpenStream() override {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    return fd < 0 ? -errno : fd;
  }
  int ConnectStream(int fd, const std::string &, uint8_t) override {
    if (refusals_->load() > 0) {
      --*refusals_;
      return ECONNREFUSED;
    }
    sockaddr_un to{};
    to.sun_family = AF_UNIX;
    std::strncpy(to.sun_path, path_.c_str(), sizeof to.sun_path - 1);
    return connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0 ? 0 : errno;
  }

private:
  std::string path_;
  std::shared_ptr<std::atomic<int>> refusals_;
};

class EspBluetooth : public ::testing::Test {
protected:
  void SetUp() override {
    state->devices = {{kBtControllerName, "AA:BB:CC:DD:EE:01", "/org/bluez/hci0/dev_AA_BB_CC_DD_EE_01"},
                      {kOtherBtControllerName, "AA:BB:CC:DD:EE:02", "/org/bluez/hci0/dev_AA_BB_CC_DD_EE_02"}};
  }
  void TearDown() override { StopBtServer(); }
  void StartFake() {
    socketPath = folder.Path() + "/rfcomm";
    fake = std::make_unique<FakeEsp32>("--stream '" + socketPath + "'");
    ASSERT_NE(0, fake->Port());
  }
  /// The server as start-up starts it, over the stand-in stack.
  void StartServer() {
    ASSERT_TRUE(StartBtServerWith(CreateBluetoothClientWith(new bttest::FakeDevices(state),
                                                            new EspBtSockets(socketPath, refusals),
                                                            bttest::QuickClientTimings())));
  }

  TempFolder folder;
  std::string socketPath;
  std::shared_ptr<bttest::StackState> state = std::make_shared<bttest::StackState>();
  std::shared_ptr<std::atomic<int>> refusals = std::make_shared<std::atomic<int>>(0);
  std::unique_ptr<FakeEsp32> fake;
};

TEST_F(EspBluetooth, BeforeTheServerStartsSendsAreRefused) {
  ControllerRTBTESP rt(kBtControllerName, "");
  EXPECT_EQ(-1, rt.GetAddress());
  EXPECT_EQ(kEspLinkNotTried, rt.GetLinkState()) << "never connected";
  EXPECT_FALSE(rt.EnsureTransport());
  EXPECT_NE(std::string::npos, std::string(rt.ErrorText()).find("Bluetooth Server not initialized"))
      << rt.ErrorText();
  EXPECT_EQ(kEspLinkNotTried, rt.GetLinkState()) << "a failed attempt leaves it at not tried";
}

TEST_F(EspBluetooth, AliveStatusAndValuesThroughTheServer) {
  SKIP_WITHOUT_PEER(HaveFakeEsp32Peer(), "python3-cryptography");
  StartFake();
  ControllerRTBTESP rt(kBtControllerName, "");
  // An attempt before the server starts, one the controller refuses, then
  // one that connects: each attempt's endpoint is the server's receiver.
  EXPECT_FALSE(rt.EnsureTransport());
  StartServer();
  refusals->store(1);
  EXPECT_FALSE(rt.EnsureTransport());
  EXPECT_EQ(kEspLinkNotTried, rt.GetLinkState());
  ASSERT_TRUE(rt.EnsureTransport()) << rt.ErrorText();
  EXPECT_EQ(kEspLinkUp, rt.GetLinkState());
  float value = 0;
  const StatusResult read = rt.DevGetV(EspBlock("Ctrl", "InternalComm", 1, "Pressure"), &value);
  ASSERT_EQ(kRTOK, read.code) << read.text;
  EXPECT_FLOAT_EQ(8.5f, value);
  // Messages longer than one chunk travel in several, both ways.
  esprttest::ExpectClockTextsRoundTrip(rt, 150);
}

// A project with two Bluetooth controllers: while the first is connected
// the second's attempts fail, each with an endpoint of its own, and the
// first keeps hearing its controller.
TEST_F(EspBluetooth, ASecondControllersAttemptsLeaveTheFirstLinkHearing) {
  SKIP_WITHOUT_PEER(HaveFakeEsp32Peer(), "python3-cryptography");
  StartFake();
  StartServer();
  ControllerRTBTESP first(kBtControllerName, "");
  ControllerRTBTESP second(kOtherBtControllerName, "");
  ASSERT_TRUE(first.EnsureTransport()) << first.ErrorText();
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_FALSE(second.EnsureTransport());
    EXPECT_NE(std::string::npos, std::string(second.ErrorText()).find("Bluetooth connected to KELVAR-BT, not to"))
        << second.ErrorText();
  }
  float value = 0;
  const StatusResult read = first.DevGetV(EspBlock("Ctrl", "InternalComm", 1, "Pressure"), &value);
  ASSERT_EQ(kRTOK, read.code) << read.text;
  EXPECT_FLOAT_EQ(8.5f, value);
  EXPECT_EQ(kEspLinkUp, first.GetLinkState());
}

} // namespace
