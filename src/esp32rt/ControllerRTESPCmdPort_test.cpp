// The command-port form: the run time on a serial port (a socat pty pair,
// named through the port-name mapping) to the stand-in ESP32 at the far
// end, which speaks RTU frames of function 0x50 around multi-frame frames.
#include "esp32rt/ControllerRTESPForms.h"

#include "base/TestPeer.h"
#include "esp32/KelvarFake_test.h"
#include "esp32/KelvarIntf.h"
#include "esp32rt/EspRtRunTime_test.h"
#include "net/SerialPorts.h"
#include "net/SerialTestPeers.h"
#include "project/RTResultCodes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using esprttest::EspBlock;

constexpr int kCmdPortDevice = 5;

/// A port name mapped to a device path while it lives.
class MappedPortName {
public:
  MappedPortName(const char *name, const std::string &path) : name_(name) { SetCommPortPath(name, path.c_str()); }
  ~MappedPortName() { SetCommPortPath(name_, nullptr); }

private:
  const char *name_;
};

/// The stand-in on the far end of a pty pair, answering as bus address
/// busAddress (with further options), and the pair's near end as "COM7".
class EspCmdPort : public ::testing::Test {
protected:
  void SetUp() override {
    if (!HaveFakeEsp32Peer())
      return;
    ASSERT_TRUE(pair.Ready());
    port = std::make_unique<MappedPortName>("COM7", pair.A());
  }
  bool Peers() { return HaveFakeEsp32Peer() && pair.Ready(); }
  void StartFake(int busAddress, const std::string &options = "") {
    fake = std::make_unique<FakeEsp32>("--serial '" + pair.B() + "' --bus-addr " + std::to_string(busAddress) +
                                       " " + options);
    ASSERT_NE(0, fake->Port());
  }
  static Cord Device() { return EspBlock("Ctrl", "InternalComm", kCmdPortDevice, nullptr); }
  static Cord Block(const char *name) { return EspBlock("Ctrl", "InternalComm", kCmdPortDevice, name); }

  serialtest::PtyPair pair;
  std::unique_ptr<MappedPortName> port;
  std::unique_ptr<FakeEsp32> fake;
};

TEST_F(EspCmdPort, AliveStatusAndValuesOverThePort) {
  SKIP_WITHOUT_PEER(HaveFakeEsp32Peer(), "python3-cryptography");
  SKIP_WITHOUT_PEER(pair.Ready(), "socat");
  StartFake(kCmdPortDevice);
  ControllerRTESPRS485CMDPORT rt(Device(), "", "COM7", true, false);
  EXPECT_EQ(kEspLinkNotTried, rt.GetLinkState());
  EXPECT_EQ(kCmdPortDevice, rt.GetAddress());
  ASSERT_TRUE(rt.EnsureTransport()) << rt.ErrorText();
  EXPECT_EQ(kEspLinkUp, rt.GetLinkState());
  float value = 0;
  const StatusResult read = rt.DevGetV(Block("Temp"), &value);
  ASSERT_FALSE(read.IsError()) << read.text;
  EXPECT_FLOAT_EQ(4.5f, value) << "the stand-in answers the name's length plus 0.5";
  // Messages longer than one RTU frame travel in several, both ways.
  esprttest::ExpectClockTextsRoundTrip(rt, 60);
  EXPECT_FALSE(rt.IsChildDevice(EspBlock("Ctrl", "COM2", 3, nullptr))) << "the form never routes";
}

// Which frames reach the run time: without the jack only those for its own
// address or 254; with the jack every frame it sends carries 254 and every
// answer is taken.
struct CmdPortAddressCase {
  const char *name;
  bool jack;
  int fakeAddress;      // the address the stand-in takes besides 254
  const char *answerAs; // the address the stand-in answers from ("" its request's)
  bool connects;
};

TEST_F(EspCmdPort, FramesAreAddressedAndFilteredByTheDeviceAddress) {
  SKIP_WITHOUT_PEER(HaveFakeEsp32Peer(), "python3-cryptography");
  SKIP_WITHOUT_PEER(pair.Ready(), "socat");
  const CmdPortAddressCase cases[] = {
      {"own address", false, kCmdPortDevice, "", true},
      {"answer from 254", false, kCmdPortDevice, "254", true},
      {"answer for another address dropped", false, kCmdPortDevice, "6", false},
      {"another device ignores the request", false, 9, "", false},
      {"jack: requests carry 254", true, 9, "", true},
      {"jack: any answer taken", true, 9, "6", true},
  };
  for (const CmdPortAddressCase &c : cases) {
    SCOPED_TRACE(c.name);
    StartFake(c.fakeAddress, c.answerAs[0] ? std::string("--answer-as ") + c.answerAs : "");
    {
      ControllerRTESPRS485CMDPORT rt(Device(), "", "COM7", false, c.jack);
      EXPECT_EQ(c.connects, rt.EnsureTransport()) << rt.ErrorText();
      EXPECT_EQ(c.connects ? kEspLinkUp : kEspLinkNotTried, rt.GetLinkState())
          << "the link state stays at not tried through failed attempts";
    }
    fake.reset();
  }
}

TEST_F(EspCmdPort, APortThatCannotBeOpenedFailsWithTheTextsOfTheInterface) {
  serialtest::TempDir dir;
  MappedPortName missing("COM8", dir.Path() + "/none");
  ControllerRTESPRS485CMDPORT rt(Device(), "", "COM8", false, false);
  EXPECT_FALSE(rt.EnsureTransport());
  EXPECT_STREQ("Communication error:(No such file or directory).", rt.ErrorText());
  EXPECT_EQ(kEspLinkNotTried, rt.GetLinkState());
  // Without a transport the operations answer what the device interface
  // answers without one.
  std::unique_ptr<KelvarIntf> bare(KelvarIntfFactory());
  const char *expected = nullptr;
  float value = 0;
  bare->GetValue(QNPointDef(), value, &expected);
  ASSERT_NE(nullptr, expected);
  const StatusResult read = rt.DevGetV(Block("Temp"), &value);
  EXPECT_TRUE(read.IsError());
  EXPECT_STREQ(expected, read.text);
}

TEST_F(EspCmdPort, DestructionLeavesNoDescriptorOnThePort) {
  SKIP_WITHOUT_PEER(HaveFakeEsp32Peer(), "python3-cryptography");
  SKIP_WITHOUT_PEER(pair.Ready(), "socat");
  StartFake(kCmdPortDevice);
  {
    ControllerRTESPRS485CMDPORT rt(Device(), "", "COM7", false, false);
    ASSERT_TRUE(rt.EnsureTransport()) << rt.ErrorText();
    EXPECT_EQ(1, serialtest::DescriptorsOn(pair.A()));
  }
  EXPECT_EQ(0, serialtest::DescriptorsOn(pair.A())) << "the port is free for other programs";

  // The next run time opens the shared line again with its own name.
  ControllerRTESPRS485CMDPORT next(Device(), "", "COM7", false, false);
  ASSERT_TRUE(next.EnsureTransport()) << next.ErrorText();
  EXPECT_EQ(1, serialtest::DescriptorsOn(pair.A()));
}

// Two command-port controllers share the one line: the last to connect
// moves it to its own port, and only it closes the line when it goes.
TEST_F(EspCmdPort, TheLastToConnectHoldsTheSharedLine) {
  SKIP_WITHOUT_PEER(HaveFakeEsp32Peer(), "python3-cryptography");
  SKIP_WITHOUT_PEER(pair.Ready(), "socat");
  serialtest::PtyPair otherPair;
  ASSERT_TRUE(otherPair.Ready());
  MappedPortName otherPort("COM9", otherPair.A());
  StartFake(kCmdPortDevice);
  FakeEsp32 otherFake("--serial '" + otherPair.B() + "' --bus-addr 6");
  ASSERT_NE(0, otherFake.Port());

  auto first = std::make_unique<ControllerRTESPRS485CMDPORT>(Device(), "", "COM7", false, false);
  ASSERT_TRUE(first->EnsureTransport()) << first->ErrorText();
  ControllerRTESPRS485CMDPORT second(EspBlock("Other", "InternalComm", 6, nullptr), "", "COM9", false, false);
  ASSERT_TRUE(second.EnsureTransport()) << second.ErrorText();
  EXPECT_EQ(0, serialtest::DescriptorsOn(pair.A())) << "the line moved";
  EXPECT_EQ(1, serialtest::DescriptorsOn(otherPair.A()));

  first.reset();
  EXPECT_EQ(1, serialtest::DescriptorsOn(otherPair.A())) << "the first no longer holds the line";
  float value = 0;
  const StatusResult read = second.DevGetV(EspBlock("Other", "InternalComm", 6, "Flow"), &value);
  EXPECT_FALSE(read.IsError()) << read.text;
  EXPECT_FLOAT_EQ(4.5f, value);
}

} // namespace
