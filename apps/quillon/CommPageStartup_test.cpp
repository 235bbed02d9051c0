// The comm page in the started program: the project opened at start-up, a
// serial comm selected in the tree, and the page the main window shows for
// it, rendered for review; the devices a scan finds on the comm's line (a
// pty pair) added to the project from the page.
#include "QuillonTestKit_test.h"
#include "StartupFixture_test.h"
#include "quillon/AppStartup.h"

#include "base/ProgramFolders.h"
#include "cloud/ServerHosts.h"
#include "defs/Cord.h"
#include "forms/Form.h"
#include "forms/Formintl.h"
#include "forms/testkit/FormHarness.h"
#include "net/MonitorStandIn_test.h"
#include "platform/ResourceSet.h"
#include "project/COMMPortDef.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/DeviceDef.h"
#include "project/DeviceModels.h"
#include "project/ProjectMgr.h"
#include "shell/AppPage.h"
#include "shell/MainWindow.h"
#include "shell/QNMainForm.h"
#include "net/SerialPorts.h"
#include "net/SerialTestPeers.h"
#include "runtime/DevCommands.h"
#include "runtime/QNDevicePty_test.h"
#include "shell/ProjectTree_test.h"
#include "testkit/ReviewFolder.h"

#include <gtest/gtest.h>

#include <QTreeWidget>
#include <QWidget>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// Drives the comm page from saved project file to visible controls. Both tests build a project in
// an inner scope, save it, start the program on that path, select the comm through the tree's
// handler and let the harness settle before reading the page. The first compares the shown
// settings with the ones saved. The second puts a scripted responder on a pty pair, scans it, adds
// what was found, and checks the project before the tree. Exit comes before the project file is
// removed.
class CommPageStartupTest : public quillontest::StartupTest {};

TEST_F(CommPageStartupTest, SelectingASerialCommShowsTheCommPageWithItsSettings) {
  const std::string path = DataFolder() + "CommPage.prj";
  {
    // The holders live only in this scope. The program later loads its own project from the file,
    // so what the page shows has been through save and load.
    RefHolder<ProjectMgr> project(CreateProjectMgr());
    RefHolder<ControllerDef> plant = CreateControllerDef(kControllerNetwork, false, "Plant");
    RefHolder<CommDef> rs485 = CreateCommDef(kPortSerial, false, "rs485");
    SerialPortDef *serial = rs485->GetPortSettings()->GetSerial();
    serial->SetPortName("COM3");
    // These settings are read back as list texts further down: 38400 as "38400", 'O' as "Odd" and
    // 650 as "650".
    serial->SetBaudRate(38400);
    serial->SetParity('O');
    serial->SetTimeOut(650);
    plant->InsertComm(rs485, -1);
    project->AddController(plant);
    const char *error = nullptr;
    ASSERT_TRUE(project->SaveAs(path.c_str(), &error)) << (error ? error : "");
  }
  ASSERT_TRUE(AppInitWith(path.c_str(), ProgramResources()));
  auto *window = dynamic_cast<QNMainFormImpl *>(theMainForm);
  ASSERT_NE(window, nullptr);
  auto *page = dynamic_cast<Form *>(window->commPage);
  ASSERT_NE(page, nullptr);
  ASSERT_NE(dynamic_cast<QNDevPagePlus *>(window->commPage), nullptr) << "the comm page, not the placeholder";

  Cord cord;
  // A cord names a place by controller, comm and device address. Address 0 with a null last part
  // means the comm itself; the scan test below passes 5 and 6 there to reach devices.
  cord.Set("Plant", "rs485", 0, nullptr);
  const TreePath node = window->treeModel->FindPath(DefCord(cord));
  ASSERT_EQ(node.depth(), 2) << "controller, comm";
  window->treeselect(1172, node); // as the tree reports the user's choice
  harness_.settle();
  EXPECT_EQ(window->currentPage, window->commPage);
  EXPECT_EQ(harness_.text(*page, 1339), "rs485");
  EXPECT_TRUE(harness_.checked(*page, 1109));
  // Together with the check above this proves that exactly one of the six buttons 1109 to 1114 is
  // on.
  for (int32_t id : {1110, 1111, 1112, 1113, 1114})
    EXPECT_FALSE(harness_.checked(*page, id)) << id;
  // The serial page is the one child form shown; its lists hold the settings.
  Form *serial = nullptr;
  // findChildren searches all levels, so the filter does the work: form surfaces only, visible,
  // and not resource 211. A second match fails the nullptr check inside the loop.
  for (QWidget *widget : page->intl()->window()->findChildren<QWidget *>())
    if (auto *surface = dynamic_cast<FormSurface *>(widget);
        surface && surface->resourceId != 211 && surface->isVisible()) {
      EXPECT_EQ(serial, nullptr) << "one sub-page at a time";
      EXPECT_EQ(surface->resourceId, 154);
      serial = surface->intl->form;
    }
  ASSERT_NE(serial, nullptr);
  EXPECT_EQ(harness_.text(*serial, 1136), "COM3");
  EXPECT_EQ(harness_.text(*serial, 1017), "38400");
  EXPECT_EQ(harness_.text(*serial, 1287), "Odd");
  EXPECT_EQ(harness_.text(*serial, 1352), "650");
  // Only the rendering itself is checked; the picture is for a person to look at and is not
  // compared with anything here.
  EXPECT_TRUE(FormHarness::render(*window, testkit::ReviewFolder(QUILLON_REVIEW_DIR) + "/startup_comm_page.png"));

  // No answer is prepared for a save question, because this test only looks at the project. The
  // scan test changes it and has to prepare one.
  window->Action(kCmdExit);
  harness_.settle();
  std::remove(path.c_str());
}

// Scan Range 5-6 on a hosted controller's serial comm finds two devices on
// its line; both rows selected, Add to Project: the tree shows them at once
// as siblings under their comm, as it does after the project is reopened.
TEST_F(CommPageStartupTest, DevicesAddedFromAScanShowUnderTheirCommAsSiblings) {
  constexpr int32_t kScanningDialog = 173, kScanRangeEdit = 1194, kScanRangeButton = 1023, kDeviceList = 1187,
                    kAddToProject = 1004, kYesNoCancelDialog = 156, kNoButton = 1051;
  serialtest::PtyPair pty;
  SKIP_WITHOUT_PEER(pty.Ready(), "socat");
  // The program opens "COM3" and lands on end A of the pair, while the responder serves end B. The
  // mapping has to stand before start-up and is taken back at the end of the test.
  SetCommPortPath("COM3", pty.A().c_str());
  qntest::PtyQNResponder line(pty.B(), std::vector<int>{5, 6});
  ASSERT_TRUE(line.Ok());
  for (const auto &[address, name] : {std::pair{5, "Lobby"}, std::pair{6, "Porch"}}) {
    // The record starts as 58 zero bytes, and only the address, type and name are filled in. The
    // zeros also end the name: "Lobby" takes bytes 32 to 36 and byte 37 stays 0.
    qntest::Bytes ident(58, 0);
    ident[0] = static_cast<uint8_t>(address);
    ident[4] = static_cast<uint8_t>(IdentFromDeviceType(kModelRerov5A));
    std::memcpy(ident.data() + 32, name, std::strlen(name));
    line.At(address).Always(kSubIdentScan, qntest::CmdReply('C', ident));
  }
  const std::string path = DataFolder() + "CommPageAdd.prj";
  {
    RefHolder<ProjectMgr> project(CreateProjectMgr());
    RefHolder<ControllerDef> works = CreateControllerDef(kControllerHosted, false, "Works");
    RefHolder<CommDef> rs485 = CreateCommDef(kPortSerial, false, "rs485");
    rs485->GetPortSettings()->GetSerial()->SetPortName("COM3");
    works->InsertComm(rs485, -1);
    project->AddController(works);
    const char *error = nullptr;
    ASSERT_TRUE(project->SaveAs(path.c_str(), &error)) << (error ? error : "");
  }
  ASSERT_TRUE(AppInitWith(path.c_str(), ProgramResources()));
  auto *window = dynamic_cast<QNMainFormImpl *>(theMainForm);
  ASSERT_NE(window, nullptr);
  auto *page = dynamic_cast<Form *>(window->commPage);
  ASSERT_NE(page, nullptr);
  Cord cord;
  cord.Set("Works", "rs485", 0, nullptr);
  // Looked up while the comm has no devices. The same path serves later as the parent whose
  // children 0 and 1 must be the added devices.
  const TreePath node = window->treeModel->FindPath(DefCord(cord));
  ASSERT_EQ(node.depth(), 2) << "controller, comm";
  window->treeselect(1172, node);
  harness_.settle();
  ASSERT_EQ(window->currentPage, window->commPage);

  // Each Scanning dialog runs on its own ticks to its end.
  auto runScanning = [this](Form &owner, int32_t button) {
    // The answer is registered before the press, since the dialog runs while the press is being
    // handled. Each pass gives one tick and a 1 ms sleep, so the responder on the pty has real
    // time to reply. The 20000 passes bound the wait, at 20 seconds of sleep or more, if the
    // dialog stays open.
    harness_.answer(kScanningDialog, [this](Form &f) {
      for (int i = 0; i < 20000 && f.isopen(); ++i) {
        harness_.tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      EXPECT_FALSE(f.isopen());
    });
    ASSERT_TRUE(harness_.press(owner, button));
    harness_.settle();
  };
  // The range covers just the two addresses the responder serves, hence the two rows expected in
  // the list.
  ASSERT_TRUE(harness_.type(*page, kScanRangeEdit, "5-6\n"));
  runScanning(*page, kScanRangeButton);
  auto *list = dynamic_cast<QTreeWidget *>(harness_.widget(*page, kDeviceList));
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->topLevelItemCount(), 2);
  // Clearing first makes the selection exactly rows 0 and 1, whatever the scan left selected.
  list->clearSelection();
  for (int row : {0, 1})
    list->topLevelItem(row)->setSelected(true);
  harness_.settle();
  runScanning(*page, kAddToProject);

  CommDef *comm = theProjectMgr->GetCommByCord(cord);
  ASSERT_NE(comm, nullptr);
  // The project is checked before the tree, so a failed add can be told from a tree that was not
  // updated.
  ASSERT_EQ(comm->DeviceCount(), 2);
  // Taken before the rebuild below: it is the expected listing there, and the failure text until
  // then.
  const std::string added = projecttree::ModelListing(*window->treeModel);
  ASSERT_EQ(window->treeModel->ChildCount(node), 2) << added;
  // Child 0 must be address 5 and child 1 address 6. Having no children of their own rules out one
  // device nested under the other.
  for (int32_t i = 0; i < 2; ++i) {
    Cord device;
    device.Set("Works", "rs485", 5 + i, nullptr);
    EXPECT_EQ(window->treeModel->GetDefCord(node.child(i)), DefCord(device)) << added;
    EXPECT_EQ(window->treeModel->ChildCount(node.child(i)), 0) << added;
  }
  window->RebuildTreeAndSelect(cord);
  harness_.settle();
  EXPECT_EQ(projecttree::ModelListing(*window->treeModel), added) << "the tree a reopened project shows";

  // Exit, the added devices not saved.
  bool offered = false;
  // Must be registered before the exit command, which raises the question. The flag proves that
  // the program saw the project as changed.
  harness_.answer(kYesNoCancelDialog, [this, &offered](Form &f) {
    offered = true;
    harness_.press(f, kNoButton);
  });
  window->Action(kCmdExit);
  harness_.settle();
  EXPECT_TRUE(offered);
  std::remove(path.c_str());
  SetCommPortPath("COM3", nullptr);
}

} // namespace
