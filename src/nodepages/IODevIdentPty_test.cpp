// End to end: the I/O device's identity page over a hosted controller whose
// RS-485 comm is one end of a socat pty pair, a function-70 device answering
// at the other end.
#include "nodepages/NodePages.h"

#include "base/TestPeer.h"
#include "nodepages/NodePageFixtures_test.h"
#include "net/SerialPorts.h"
#include "project/COMMPortDef.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/ControllerRTFactory.h"
#include "project/DeviceModels.h"
#include "runtime/CommRTFactories.h"
#include "runtime/DevCommands.h"
#include "runtime/QNDevicePty_test.h"
#include "runtime/RunTimeFactories.h"
#include "shell/ProjectTree_test.h"
#include "shellcore/OemConfig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace identpty {

// Drives the identity page through its controls and checks the requests that reach a simulated
// device at address 5. The test answers are registered first, then the run-time factories and the
// port path are set, and only then is the project built, so that the controller's run time opens
// onto the pty. Scan, reset and address change follow in that order, because the address edit
// alters the definition the first two rely on. The factories replaced for the test are put back at
// the end.
enum : int32_t {
  kAddress = 1031,
  kApplyChange = 1165,
  kStatusText = 1072,
  kScanStatus = 1163,
  kResetDevice = 1044,
};

/// An identity reply: serial number, model, revision, firmware, program,
/// project, device and software texts, the authorized flag.
qntest::DevAnswer Identity() {
  // Bytes that are not set stay zero and so end the three texts, which start at 16, 32 and 48. The
  // firmware's minor number comes before the major: 9 at byte 6 and 2 at byte 7 read as 2.09 on
  // the page.
  qntest::Bytes data(58, 0);
  const uint32_t serial = 70501;
  std::memcpy(data.data(), &serial, 4);
  data[4] = static_cast<uint8_t>(IdentFromDeviceType(kModelRerov5A));
  data[5] = 3;
  data[6] = 9;
  data[7] = 2;
  std::memcpy(&data[16], "Harbour", 7);
  std::memcpy(&data[32], "Boiler", 6);
  std::memcpy(&data[48], "v5.1", 4);
  data[56] = 1;
  return qntest::CmdReply('C', data);
}

using IdentPagePty = nodepages::NodePageTest;

TEST_F(IdentPagePty, ScanResetAndApplyChangeReachTheDeviceOnTheLine) {
  serialtest::PtyPair pair;
  SKIP_WITHOUT_PEER(pair.Ready(), "socat");
  qntest::PtyQNResponder line(pair.B(), 5);
  ASSERT_TRUE(line.Ok());
  line.device.Always(kSubIdentScan, Identity());
  line.device.Always(kSubAddressChange, qntest::Ack());
  line.device.Always(kSubReset, qntest::Ack());

  // Saved before the installation below, so the last lines can restore what other tests rely on.
  const CommRTFactories savedComms = GetCommRTFactories();
  const ControllerRTFactories savedRunTimes = GetControllerRTFactories();
  InstallRunTimeFactories();
  SetCommPortPath("COM7", pair.A().c_str());
  {
    projecttree::ScopedProject project;
    RefHolder<ControllerDef> controller = CreateControllerDef(kControllerHosted, false, "Harbour");
    RefHolder<CommDef> comm = CreateCommDef(kPortSerial, false, "RS485");
    comm->GetPortSettings()->GetSerial()->SetPortName("COM7");
    controller->InsertComm(comm, -1);
    projecttree::AddDevice(*comm, kModelRerov5A, "Boiler", 5);
    project->AddController(controller);
    // Without a run time the page would stay inactive and ignore every press.
    ASSERT_TRUE(project->GetControllerRT(projecttree::CordOf("Harbour")));

    std::unique_ptr<QNDevPagePlus> page(CreateIODEVIdent(*host));
    auto &form = dynamic_cast<Form &>(*page);
    page->setdefcord(projecttree::CordOf("Harbour", "RS485", 5));
    // Placing the page also shows it, which fills the controls.
    page->place(0, 0, 720, 600);

    harness.press(form, kScanStatus);
    // Cut to 19 characters as the page does it, so a longer model name still matches.
    const std::string model = ShortHwCoreNames[kModelRerov5A] ? ShortHwCoreNames[kModelRerov5A] : "";
    EXPECT_EQ(harness.text(form, kStatusText), "Serial number: 70501\r\nHW Model: " + model.substr(0, 19) +
                                                   " Rev:3\r\nQN Firmware: 2.09\r\nQN Software: v5.1\r\nProject: "
                                                   "Harbour\r\nDevice : Boiler");

    // No error prompt: the device acknowledged.
    harness.press(form, kResetDevice);
    // Counts exact matches of address and bytes, so a repeated reset would fail the test as well.
    int resets = 0;
    for (const qntest::SeenRequest &request : line.device.Requests())
      resets += request.address == 5 && request.pdu == qntest::Bytes{70, kSubReset};
    EXPECT_EQ(resets, 1);

    // The backspaces remove the old address before 9 is typed. The caption is checked after the
    // focus has moved to the button, when the definition already has the new address.
    harness.type(form, kAddress, "\b\b9");
    harness.focus(form, kApplyChange);
    EXPECT_EQ(harness.text(form, kApplyChange), "Set to ( 9 )");
    harness.press(form, kApplyChange);
    bool changed = false;
    // The request must still go to address 5 although the definition says 9, which shows that the
    // page used the previous address.
    for (const qntest::SeenRequest &request : line.device.Requests())
      changed = changed || (request.address == 5 && request.pdu == qntest::Bytes{70, kSubAddressChange, 9});
    EXPECT_TRUE(changed) << "the device at 5 is told to take 9";

    // The page holds plain pointers into the project, so it goes before the project's scope ends.
    page.reset();
    harness.settle();
  }
  SetCommPortPath("COM7", nullptr);
  SetControllerRTFactories(savedRunTimes);
  SetCommRTFactories(savedComms);
}

} // namespace identpty
