// End to end: the comm flashing dialog over a controller hosted by this
// program whose serial comm is one end of a socat pty pair, with scripted
// function-70 devices at the other end that take the firmware's pages. The
// hosted run time flashes one device at a time and keeps no job state of its
// own, so the dialog follows each device through its monitor.
#include "shell/ComFlashingForm.h"

#include "base/TestPeer.h"
#include "defs/Cord.h"
#include "forms/Form.h"
#include "forms/testkit/FormHarness.h"
#include "net/SerialPorts.h"
#include "platform/ResourceSet.h"
#include "project/COMMPortDef.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/DeviceModels.h"
#include "runtime/CommRTFactories.h"
#include "runtime/ControllerRTLocal.h"
#include "runtime/DevCommands.h"
#include "runtime/JobFixtures_test.h"
#include "runtime/QNDevicePty_test.h"
#include "runtime/RunTimeFactories.h"
#include "shellcore/OemConfig.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int32_t kHostedRavel6 = 20;
constexpr int kHostedPageWrite = qntest::kFunctionKey + 16;
constexpr int kHostedRegisterWrite = qntest::kFunctionKey + 6;

/// Intel hex of pages 128-byte pages, each with one byte at its end.
std::string HostedFirmwareHex(int pages) {
  std::string text;
  for (int p = 0; p < pages; ++p)
    text += jobtest::HexRecordLine(0, p * 128 + 127, {static_cast<uint8_t>(p)}) + "\n";
  return text + ":00000001FF\n";
}

/// A hosted controller "Plant" whose comm "RS485" is a pty; the devices at
/// the other end answer the flash's ISP requests.
class ComFlashingHostedTest : public ::testing::Test {
protected:
  void SetUp() override {
    SKIP_WITHOUT_PEER(pair.Ready(), "socat");
    std::string detail;
    ASSERT_TRUE(ReadOemConfig(detail, ProgramResources())) << detail;
    InstallRunTimeFactories();
    SetCommPortPath("COM8", pair.A().c_str());
    line = std::make_unique<qntest::PtyQNResponder>(pair.B(), std::vector<int>{5, 6});
    ASSERT_TRUE(line->Ok());
    for (int address : {5, 6}) {
      qntest::FakeQNDevice &device = line->At(address);
      device.Always(kSubSetIspMode, qntest::Ack());
      device.Always(kHostedRegisterWrite, qntest::Reply({6, 0, 16, 0, 0}));
      device.Always(kHostedPageWrite, qntest::Reply({16, 0, 0, 0, 128}));
    }
    controller = CreateControllerDef(kControllerHosted, false, "Plant");
    comm = CreateCommDef(kPortSerial, false, "RS485");
    comm->GetPortSettings()->GetSerial()->SetPortName("COM8");
    controller->InsertComm(comm, -1);
    rt.reset(CreateControllerRTLocal(*controller, false));
    ASSERT_TRUE(rt);
    comm->GetCommCord(commCord);
  }
  void TearDown() override {
    rt.reset();
    line.reset();
    SetCommPortPath("COM8", nullptr);
    SetCommRTFactories(saved);
    EXPECT_TRUE(harness.failures().empty()) << harness.failures().front();
  }

  static FlashGroup Group(std::vector<int32_t> addresses) {
    FlashGroup group;
    group.ident = IdentFromDeviceType(kHostedRavel6);
    group.addresses = std::move(addresses);
    return group;
  }
  /// Presses the Flash / Stop button as the pointer does.
  void PressFlash(Form &f) {
    QWidget *button = harness.widget(f, kFlashButton);
    ASSERT_TRUE(button);
    ASSERT_TRUE(harness.systemclick(f, kFlashButton, button->rect().center()));
    harness.settle();
  }
  int PagesTo(int address) {
    int n = 0;
    for (int key : line->At(address).Keys())
      n += key == kHostedPageWrite;
    return n;
  }
  /// Polls the dialog (one status poll every twelve ticks) until done
  /// answers true; false after a minute.
  bool PollUntil(const std::function<bool()> &done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit)
        return false;
      harness.tick(12);
      harness.settle();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  serialtest::PtyPair pair;
  const CommRTFactories saved = GetCommRTFactories();
  std::unique_ptr<qntest::PtyQNResponder> line;
  RefHolder<ControllerDef> controller;
  RefHolder<CommDef> comm;
  std::unique_ptr<ControllerRTLocal> rt;
  Cord commCord;
  TempFolder data;
  ScopedEnv home{"QUILLON_HOME", data.Path()};
  FormHarness harness;
};

TEST_F(ComFlashingHostedTest, TwoDevicesAreFlashedInTurnWithTheirOwnProgress) {
  constexpr int kPages = 30;
  data.Write("RAVEL6_2.hex", HostedFirmwareHex(kPages));
  // What the dialog showed at each poll: device label, device percent, job percent.
  std::vector<std::pair<std::string, int>> shown;
  std::string endStatus, endLog;
  bool buttonAfter = true;
  std::string jobAfter;
  int fiveWhenSixShown = -1;
  harness.answer(kComFlashingDialogId, [&](Form &f) {
    PressFlash(f);
    EXPECT_EQ(harness.text(f, kFlashButton), "Stop Flashing");
    const bool ended = PollUntil([&] {
      const std::string label = harness.text(f, kFlashDeviceLabel);
      if (harness.enabled(f, kFlashButton) && label != "Device (00):") {
        const int percent = std::stoi(harness.text(f, kFlashDevicePercent));
        shown.emplace_back(label, percent);
        if (label == "Device (6):" && fiveWhenSixShown < 0)
          fiveWhenSixShown = PagesTo(5);
        // The job's value: the devices done and the share of the one flashed.
        const int before = label == "Device (6):" ? 1 : 0;
        EXPECT_EQ(harness.text(f, kFlashJobPercent), std::to_string(before * 50 + percent / 2) + "%") << label;
      }
      return !harness.enabled(f, kFlashButton);
    });
    EXPECT_TRUE(ended);
    endStatus = harness.text(f, kFlashStatusText);
    endLog = harness.text(f, kFlashLog);
    jobAfter = harness.text(f, kFlashJobPercent);
    buttonAfter = harness.enabled(f, kFlashButton);
    harness.press(f, kFlashClose);
  });
  RunComFlashingForm(nullptr, *rt, commCord, {Group({5, 6})}, false);

  // Each device took every page, the first before the second.
  EXPECT_EQ(PagesTo(5), kPages);
  EXPECT_EQ(PagesTo(6), kPages);
  EXPECT_EQ(fiveWhenSixShown, kPages) << "device 6 began after device 5 had every page";
  EXPECT_EQ(endLog.find("failed"), std::string::npos) << endLog;
  EXPECT_EQ(endLog.find("already in progress"), std::string::npos) << endLog;
  EXPECT_EQ(endStatus.find("failed"), std::string::npos) << endStatus;
  EXPECT_EQ(jobAfter, "100%");
  EXPECT_FALSE(buttonAfter);

  // The dialog followed device 5, then device 6, each from its start.
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.front().first, "Device (5):");
  size_t firstOfSix = shown.size();
  for (size_t i = 0; i < shown.size(); ++i)
    if (shown[i].first == "Device (6):") {
      firstOfSix = i;
      break;
    }
  ASSERT_LT(firstOfSix, shown.size()) << "device 6 was never shown";
  bool midway[2] = {false, false};
  for (size_t i = 0; i < shown.size(); ++i) {
    const bool six = i >= firstOfSix;
    EXPECT_EQ(shown[i].first, six ? "Device (6):" : "Device (5):") << i;
    if (i > 0 && i != firstOfSix)
      EXPECT_GE(shown[i].second, shown[i - 1].second) << i;
    midway[six] = midway[six] || (shown[i].second > 0 && shown[i].second < 100);
  }
  EXPECT_TRUE(midway[0] && midway[1]) << "each device's pages show as they are written";
}

TEST_F(ComFlashingHostedTest, StoppingNamesTheDeviceLeftHalfWritten) {
  constexpr int kPages = 250;
  data.Write("RAVEL6_2.hex", HostedFirmwareHex(kPages));
  std::string status, log, button;
  harness.answer(kComFlashingDialogId, [&](Form &f) {
    PressFlash(f);
    // Stop once the device's pages are being written.
    EXPECT_TRUE(PollUntil([&] { return PagesTo(5) > 0; }));
    PressFlash(f);
    status = harness.text(f, kFlashStatusText);
    log = harness.text(f, kFlashLog);
    button = harness.text(f, kFlashButton);
    harness.press(f, kFlashClose);
  });
  RunComFlashingForm(nullptr, *rt, commCord, {Group({5})}, false);
  EXPECT_EQ(button, "Start Flashing");
  EXPECT_NE(log.find("Device(5): flashing stopped, its firmware is incomplete"), std::string::npos) << log;
  EXPECT_EQ(status, "Flashing stopped. Incomplete: Device(5)");
  EXPECT_LT(PagesTo(5), kPages);
}

} // namespace
