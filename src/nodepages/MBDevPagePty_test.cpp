// End to end: the Modbus device page's check over a hosted controller whose
// RS-485 comm is one end of a socat pty pair, a libmodbus RTU server at the
// other answering as unit 5; unit 6 does not answer.
#include "nodepages/NodePages.h"

#include "base/TestPeer.h"
#include "forms/Formintl.h"
#include "forms/FrmIconType.h"
#include "net/SerialPorts.h"
#include "net/SerialTestPeers.h"
#include "nodepages/NodePageFixtures_test.h"
#include "project/COMMPortDef.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/ControllerRTFactory.h"
#include "project/DeviceModels.h"
#include "runtime/CommRTFactories.h"
#include "runtime/RunTimeFactories.h"
#include "shell/ProjectTree_test.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace mbdevpty {

// The test drives one page through two checks. It builds a project with a hosted controller and
// two devices on one serial comm, presses the check button with the page bound to each device in
// turn, and reads the status text and the icon. The run-time factories and the port path are
// shared by the whole process, so they are set before the project is built and put back after it
// is gone.
enum : int32_t { kOnLineIcon = 1113, kStatusText = 1072, kScanStatus = 1163 };

using MBDevPagePty = nodepages::NodePageTest;

TEST_F(MBDevPagePty, ACheckShowsOnlineForTheAnsweringUnitAndTheTimeOutForASilentOne) {
  serialtest::PtyPair pair;
  // Skipping comes before any shared setting is changed, so a skipped run has nothing to restore.
  SKIP_WITHOUT_PEER(pair.Ready(), "socat");
  serialtest::ModbusRtuServer meter(pair.B(), 5);

  const CommRTFactories savedComms = GetCommRTFactories();
  const ControllerRTFactories savedRunTimes = GetControllerRTFactories();
  InstallRunTimeFactories();
  // The name must match the one given to SetPortName below; it leads the comm to this end of the
  // pair.
  SetCommPortPath("COM8", pair.A().c_str());
  {
    // The inner block ends the project before the factories and the port path are put back.
    projecttree::ScopedProject project;
    RefHolder<ControllerDef> controller = CreateControllerDef(kControllerHosted, false, "Works");
    RefHolder<CommDef> comm = CreateCommDef(kPortSerial, false, "RS485");
    SerialPortDef *serial = comm->GetPortSettings()->GetSerial();
    serial->SetPortName("COM8");
    serial->SetBaudRate(19200);
    serial->SetParity('N');
    controller->InsertComm(comm, -1);
    projecttree::AddDevice(*comm, kModelMBDev, "Meter", 5);
    projecttree::AddDevice(*comm, kModelMBDev, "Spare", 6);
    project->AddController(controller);
    ASSERT_TRUE(project->GetControllerRT(projecttree::CordOf("Works")));

    std::unique_ptr<QNDevPagePlus> page(NewMBDEVEditor(*host));
    auto &form = dynamic_cast<Form &>(*page);
    auto icon = [&] {
      // A missing control gives -2, which matches neither expected icon, so the test fails without
      // reading a null item.
      auto *item = dynamic_cast<FrmIconType *>(form.intl()->item(kOnLineIcon));
      return item ? item->shown : -2;
    };
    page->setdefcord(projecttree::CordOf("Works", "RS485", 5));
    page->place(0, 0, 900, 700);
    ASSERT_TRUE(harness.press(form, kScanStatus));
    EXPECT_EQ(harness.text(form, kStatusText), "Online");
    EXPECT_EQ(icon(), 2063);

    // The same page is bound again, so "Online" left over from unit 5 would fail the checks below.
    page->setdefcord(projecttree::CordOf("Works", "RS485", 6));
    page->show();
    ASSERT_TRUE(harness.press(form, kScanStatus));
    const std::string text = harness.text(form, kStatusText);
    EXPECT_NE(text, "Online");
    EXPECT_NE(text.find("time"), std::string::npos) << text;
    EXPECT_EQ(icon(), 2062);
    EXPECT_TRUE(FormHarness::render(form, ReviewPath("modbus_device_silent")));

    // The page goes first, while the project it is bound to still exists.
    page.reset();
    harness.settle();
  }
  // Undone in the reverse order of the set-up.
  SetCommPortPath("COM8", nullptr);
  SetControllerRTFactories(savedRunTimes);
  SetCommRTFactories(savedComms);
}

} // namespace mbdevpty
