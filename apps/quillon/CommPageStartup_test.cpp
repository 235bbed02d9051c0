// The comm page in the started program: the project opened at start-up, a
// serial comm selected in the tree, and the page the main window shows for
// it, rendered for review.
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
#include "project/ProjectMgr.h"
#include "shell/AppPage.h"
#include "shell/MainWindow.h"
#include "shell/QNMainForm.h"
#include "testkit/ReviewFolder.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

class CommPageStartupTest : public quillontest::StartupTest {};

TEST_F(CommPageStartupTest, SelectingASerialCommShowsTheCommPageWithItsSettings) {
  const std::string path = DataFolder() + "CommPage.prj";
  {
    RefHolder<ProjectMgr> project(CreateProjectMgr());
    RefHolder<ControllerDef> plant = CreateControllerDef(kControllerNetwork, false, "Plant");
    RefHolder<CommDef> rs485 = CreateCommDef(kPortSerial, false, "rs485");
    SerialPortDef *serial = rs485->GetPortSettings()->GetSerial();
    serial->SetPortName("COM3");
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
  cord.Set("Plant", "rs485", 0, nullptr);
  const TreePath node = window->treeModel->FindPath(DefCord(cord));
  ASSERT_EQ(node.depth(), 2) << "controller, comm";
  window->treeselect(1172, node); // as the tree reports the user's choice
  harness_.settle();
  EXPECT_EQ(window->currentPage, window->commPage);
  EXPECT_EQ(harness_.text(*page, 1339), "rs485");
  EXPECT_TRUE(harness_.checked(*page, 1109));
  for (int32_t id : {1110, 1111, 1112, 1113, 1114})
    EXPECT_FALSE(harness_.checked(*page, id)) << id;
  // The serial page is the one child form shown; its lists hold the settings.
  Form *serial = nullptr;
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
  EXPECT_TRUE(FormHarness::render(*window, testkit::ReviewFolder(QUILLON_REVIEW_DIR) + "/startup_comm_page.png"));

  window->Action(kCmdExit);
  harness_.settle();
  std::remove(path.c_str());
}

} // namespace
