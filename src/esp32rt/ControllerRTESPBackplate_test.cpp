// The backplate form: the run time whose every RS-485 frame travels as a
// Modbus transaction of its parent's run time. End to end, the parent is a
// run time on the direct link to a stand-in ESP32 whose bus (a socat pty
// pair) leads to a second stand-in, the backplate controller.
#include "esp32rt/ControllerRTESPForms.h"

#include "base/TestPeer.h"
#include "compiler/HwProgBuf.h"
#include "esp32/KelvarFake_test.h"
#include "esp32/UARTCommMBTransaction.h"
#include "esp32rt/EspRtRunTime_test.h"
#include "net/SerialTestPeers.h"
#include "project/ControllerRTDummy.h"
#include "project/RTResultCodes.h"
#include "runtime/JobFixtures_test.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using esprttest::EspBlock;

constexpr int kPlateDevice = 5;

Cord PlateDevice() { return EspBlock("Parent", "Backplate", kPlateDevice, nullptr); }

struct TunnelCounts {
  std::atomic<int> made{0};
  std::atomic<int> live{0};
  /// Tunnels released while an adapter still listened to them.
  std::atomic<int> releasedInUse{0};
};

/// A real tunnel, counted, that notes whether it is released while an
/// adapter still listens to it.
class CountedTunnel : public UARTCommMBTransaction {
public:
  CountedTunnel(UARTCommMBTransaction *inner, TunnelCounts &counts) : inner_(inner), counts_(counts) {
    ++counts_.made;
    ++counts_.live;
  }
  ~CountedTunnel() override {
    if (listening_)
      ++counts_.releasedInUse;
    --counts_.live;
  }
  bool Open(int baud, int dataBits, int parity, int stopBits, const char *name, const char **error) override {
    return inner_->Open(baud, dataBits, parity, stopBits, name, error);
  }
  bool IsOpen(int unused, const char **error) override { return inner_->IsOpen(unused, error); }
  bool Send(const uint8_t *bytes, int length, const char **error) override {
    return inner_->Send(bytes, length, error);
  }
  void Close() override { inner_->Close(); }
  void SetReceiver(voRS485Receiver *receiver) override { inner_->SetReceiver(receiver); }
  void AddListener(voRS485Receiver *receiver) override {
    listening_ = true;
    inner_->AddListener(receiver);
  }
  void RemoveListener(voRS485Receiver *receiver) override {
    listening_ = false;
    inner_->RemoveListener(receiver);
  }
  const char *ErrorText() override { return inner_->ErrorText(); }

private:
  std::unique_ptr<UARTCommMBTransaction> inner_;
  TunnelCounts &counts_;
  bool listening_ = false;
};

class CountingBackplate : public ControllerRTESPRS485Backplate {
public:
  CountingBackplate(const RefHolder<ControllerRT> &parent, TunnelCounts &counts)
      : ControllerRTESPRS485Backplate(parent, PlateDevice(), ""), counts_(counts) {}

protected:
  UARTCommMBTransaction *MakeTunnel(ControllerRT *parent, const Cord &device, const char *password) override {
    return new CountedTunnel(ControllerRTESPRS485Backplate::MakeTunnel(parent, device, password), counts_);
  }

private:
  TunnelCounts &counts_;
};

TEST(EspBackplate, WithoutAParentTheLinkNeverComesUp) {
  ControllerRTESPRS485Backplate rt({}, PlateDevice(), "");
  EXPECT_EQ(kPlateDevice, rt.GetAddress());
  EXPECT_FALSE(rt.EnsureTransport());
  EXPECT_STREQ("No parent controller to carry the backplate", rt.ErrorText());
  EXPECT_EQ(kEspLinkNotTried, rt.GetLinkState());
  EXPECT_EQ(-1, ControllerRTESPRS485Backplate({}, Cord(), "").GetAddress()) << "an empty Cord has no address";
}

TEST(EspBackplate, EachAttemptMakesATunnelAndHoldsOnlyTheLast) {
  TunnelCounts counts;
  {
    // The parent refuses every transaction.
    CountingBackplate rt(RefHolder<ControllerRT>(new ControllerRTDummy), counts);
    EXPECT_FALSE(rt.EnsureTransport());
    EXPECT_FALSE(rt.EnsureTransport());
    EXPECT_EQ(kEspLinkNotTried, rt.GetLinkState()) << "failed attempts leave the state at not tried";
    EXPECT_EQ(2, counts.made.load());
    EXPECT_EQ(1, counts.live.load());
  }
  EXPECT_EQ(0, counts.live.load());
  EXPECT_EQ(0, counts.releasedInUse.load()) << "each tunnel outlives the adapter over it";
}

class EspBackplateThroughParent : public esprttest::EspRunTimeTest {
protected:
  /// The parent's stand-in with its bus on the pair, the backplate
  /// controller's stand-in on the far end, and the parent's run time
  /// (routing its other comms to child devices when onInternalComm).
  void StartBoth(bool onInternalComm, const std::string &plateOptions = "") {
    ASSERT_TRUE(pair.Ready());
    StartFake("", "--bus '" + pair.A() + "'", onInternalComm);
    plate = std::make_unique<FakeEsp32>("--serial '" + pair.B() + "' --bus-addr " + std::to_string(kPlateDevice) +
                                        " " + plateOptions);
    ASSERT_NE(0, plate->Port());
    parent = RefHolder<ControllerRT>(rt.release());
  }
  void TearDown() override {
    parent.reset();
    plate.reset();
  }

  serialtest::PtyPair pair;
  std::unique_ptr<FakeEsp32> plate;
  RefHolder<ControllerRT> parent;
};

TEST_F(EspBackplateThroughParent, AParentWithoutTheChildRefusesTheFrames) {
  SKIP_WITHOUT_PEER(HaveFakeEsp32Peer(), "python3-cryptography");
  SKIP_WITHOUT_PEER(pair.Ready(), "socat");
  StartBoth(false);
  ControllerRTESPRS485Backplate rt(parent, PlateDevice(), "");
  EXPECT_FALSE(rt.EnsureTransport());
  EXPECT_NE(std::string::npos, std::string(rt.ErrorText()).find("Wrong Device Type")) << rt.ErrorText();
  EXPECT_EQ(kEspLinkNotTried, rt.GetLinkState());
}

TEST_F(EspBackplateThroughParent, StatusValuesAndAnImageTravelThroughTheParent) {
  SKIP_WITHOUT_PEER(HaveFakeEsp32Peer(), "python3-cryptography");
  SKIP_WITHOUT_PEER(pair.Ready(), "socat");
  const std::string imageFile = folder.Path() + "/plate-image.bin";
  // Image frames small enough for one RTU frame each.
  StartBoth(true, "--max-frame 120 --image '" + imageFile + "'");
  ControllerRTESPRS485Backplate rt(parent, PlateDevice(), "");
  ASSERT_TRUE(rt.EnsureTransport()) << rt.ErrorText();
  EXPECT_EQ(kEspLinkUp, rt.GetLinkState());
  float value = 0;
  const StatusResult read = rt.DevGetV(EspBlock("Plate", "InternalComm", kPlateDevice, "Level"), &value);
  ASSERT_EQ(kRTOK, read.code) << read.text;
  EXPECT_FLOAT_EQ(5.5f, value);

  std::vector<uint8_t> bytes(300);
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  std::unique_ptr<HwProgBuf> image(CreateHwProgBufFromBytes(bytes.data(), static_cast<int32_t>(bytes.size())));
  jobtest::ProgressRecorder progress;
  ASSERT_EQ(kRTOK, rt.DevInitUpload(EspBlock("Plate", "InternalComm", kPlateDevice, nullptr), &progress, *image).code);
  ASSERT_TRUE(progress.WaitEnded(120000));
  ASSERT_FALSE(progress.Events().empty());
  EXPECT_EQ("Done", progress.Events().back());
  std::ifstream in(imageFile, std::ios::binary);
  const std::vector<uint8_t> received((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, received);
}

} // namespace
