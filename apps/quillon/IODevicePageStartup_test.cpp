// The I/O device's page in the program as start-up builds it: a project of a
// hosted controller with a device on a simulated comm, opened from the command line,
// the device's node selected, the page shown in place of the placeholder and
// rendered for review; a scan reaches the simulated device, and the page's
// hardware tab shows the device's picture.
#include "QuillonTestKit_test.h"
#include "quillon/AppStartup.h"

#include "base/ProgramFolders.h"
#include "cloud/ServerHosts.h"
#include "defs/Cord.h"
#include "forms/CctrlWidget.h"
#include "forms/Form.h"
#include "forms/FormHarness.h"
#include "forms/Formintl.h"
#include "net/MonitorStandIn_test.h"
#include "nodepages/DevTmplqn.h"
#include "nodepages/NodePages.h"
#include "platform/ResourceSet.h"
#include "project/COMMPortDef.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/DeviceDef.h"
#include "project/DeviceModels.h"
#include "project/ProjectMgr.h"
#include "shell/MainWindow.h"
#include "shell/QNMainForm.h"

#include <gtest/gtest.h>

#include <QTabBar>
#include <QWidget>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

class IODevicePageStartupTest : public ::testing::Test {
protected:
  void SetUp() override {
    http_ = quillontest::FreePortBlock(1);
    ASSERT_NE(http_, 0);
    MoveFixedServerPort(FixedServerPort::kLocalHttpFirst, http_);
    MoveFixedServerPort(FixedServerPort::kMonitor, monitor_.Port());
  }
  void TearDown() override {
    AppExit();
    RestoreFixedServerPorts();
    ResetServerLookups();
  }

  FakeMonitor monitor_;
  FormHarness harness_;
  int http_ = 0;
};

TEST_F(IODevicePageStartupTest, SelectingADeviceShowsItsIdentityPageAndAScanReachesTheSimulatedDevice) {
  const std::string path = DataFolder() + "Harbour.prj";
  {
    RefHolder<ProjectMgr> project(CreateProjectMgr());
    RefHolder<ControllerDef> controller = CreateControllerDef(kControllerHosted, false, "Harbour");
    RefHolder<CommDef> comm = CreateCommDef(kPortSimulated, false, "Sim");
    controller->InsertComm(comm, -1);
    comm->InsertDevice(CreateDeviceDef(kModelMarlo6, "Boiler", 5, 0), -1);
    project->AddController(controller);
    const char *error = nullptr;
    ASSERT_TRUE(project->SaveAs(path.c_str(), &error)) << (error ? error : "");
  }
  ASSERT_TRUE(AppInitWith(path.c_str(), ProgramResources()));
  auto *window = dynamic_cast<QNMainFormImpl *>(theMainForm);
  ASSERT_NE(window, nullptr);
  window->RebuildTreeAndSelect(Cord());
  Cord boiler;
  boiler.Set("Harbour", "Sim", 5, nullptr);
  window->RebuildTreeAndSelect(boiler);
  harness_.settle();
  auto *page = dynamic_cast<Form *>(IODevPageTab(window->ioDevicePage, 0));
  ASSERT_NE(page, nullptr) << "the identity page, not the placeholder";
  EXPECT_EQ(window->currentPage, window->ioDevicePage);
  EXPECT_TRUE(page->intl()->window()->isVisible());
  EXPECT_EQ(harness_.text(*page, 1041), "Boiler");
  EXPECT_EQ(harness_.text(*page, 1031), "5");
  EXPECT_EQ(harness_.text(*page, 1165), "Set to ( 5 )");
  EXPECT_TRUE(harness_.enabled(*page, 1053)) << "a Marlo6 takes a baud rate";

  ASSERT_TRUE(harness_.press(*page, 1163));
  EXPECT_EQ(harness_.text(*page, 1072).rfind("Serial number: ", 0), 0u) << harness_.text(*page, 1072);
  std::filesystem::create_directories(QUILLON_REVIEW_DIR);
  EXPECT_TRUE(FormHarness::render(*window, std::string(QUILLON_REVIEW_DIR) + "/startup_io_device_page.png"));

  // The hardware tab shows the boiler's picture.
  auto *tabs = dynamic_cast<Form *>(window->ioDevicePage);
  auto *hardware = dynamic_cast<Form *>(IODevPageTab(window->ioDevicePage, 1));
  ASSERT_NE(tabs, nullptr);
  ASSERT_NE(hardware, nullptr);
  QWidget *bar = harness_.widget(*tabs, 1050);
  auto *tabBar = qobject_cast<QTabBar *>(bar);
  if (!tabBar && bar)
    tabBar = bar->findChild<QTabBar *>();
  ASSERT_NE(tabBar, nullptr);
  ASSERT_TRUE(harness_.click(*tabs, 1050, tabBar->mapTo(bar, tabBar->tabRect(1).center())));
  harness_.settle();
  EXPECT_TRUE(hardware->intl()->window()->isVisible());
  EXPECT_FALSE(page->intl()->window()->isVisible());
  auto *picture = dynamic_cast<CctrlWidget *>(harness_.widget(*hardware, 1047));
  ASSERT_NE(picture, nullptr);
  auto *control = dynamic_cast<DevTmplqn *>(picture->control());
  ASSERT_NE(control, nullptr) << "the hardware picture, not the plain control";
  EXPECT_TRUE(ViewOfDevTmplqn(*control).hasTemplate);
  EXPECT_TRUE(FormHarness::render(*window, std::string(QUILLON_REVIEW_DIR) + "/startup_hardware_page.png"));

  // Leaving releases the project and its run times.
  window->Action(kCmdExit);
  harness_.settle();
  EXPECT_EQ(theMainForm, nullptr);
  EXPECT_TRUE(harness_.failures().empty()) << harness_.failures().front();
  std::remove(path.c_str());
}

} // namespace
