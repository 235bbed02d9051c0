// The network controller's page in the program as start-up builds it: a
// project of one network controller reached directly at a stand-in
// controller, opened from the command line, the controller's node selected
// and its identity page shown in place of the placeholder; the status scan
// reaches the stand-in, and the page is rendered for review direct, with the
// cloud connection and simulated.
#include "QuillonTestKit_test.h"
#include "StartupFixture_test.h"
#include "quillon/AppStartup.h"

#include "base/ProgramFolders.h"
#include "cloud/ServerHosts.h"
#include "cloud/ControllerRTRemote.h"
#include "cloud/testkit/CloudHistServerKit.h"
#include "cloud/testkit/NcStandIn.h"
#include "forms/CommonDialogs.h"
#include "defs/Cord.h"
#include "forms/Form.h"
#include "forms/Formintl.h"
#include "forms/testkit/FormHarness.h"
#include "net/MonitorStandIn_test.h"
#include "nodepages/NodePages.h"
#include "platform/ResourceSet.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/DeviceDef.h"
#include "project/DeviceModels.h"
#include "project/ProjectMgr.h"
#include "shell/MainWindow.h"
#include "shell/QNMainForm.h"
#include "testkit/ReviewFolder.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

enum : int32_t {
  kName = 1337,
  kAddress = 1338,
  kHost = 1332,
  kPort = 1136,
  kConnectName = 1333,
  kCloudConnect = 1050,
  kSimulate = 1080,
  kStatusText = 1072,
  kScanStatus = 1163,
  kHistName = 1210,
  kRate = 1205,
  kCapacity = 1215,
  kPoints = 1063,
  kCostDay = 1224,
  kReadHistSettings = 1208,
};

class ControllerPageStartupTest : public quillontest::StartupTest {
protected:
  /// Saves a project of one network controller "Quay" reached at the
  /// stand-in controller and opens it in the program.
  QNMainFormImpl *OpenQuay(const std::string &path) {
    {
      RefHolder<ProjectMgr> project(CreateProjectMgr());
      RefHolder<ControllerDef> controller = CreateControllerDef(kControllerNetwork, false, "Quay");
      ControllerConnection connection = controller->GetConnection();
      std::snprintf(connection.Host, sizeof connection.Host, "127.0.0.1");
      connection.Port = controller_.Port();
      std::snprintf(connection.Password, sizeof connection.Password, "pw");
      controller->SetConnection(connection);
      controller->SetCloudHistNames("acme", "QuayHistory");
      controller->SetCloudHistRate(300);
      controller->SetCloudHistPlan(360);
      project->AddController(controller);
      const char *error = nullptr;
      if (!project->SaveAs(path.c_str(), &error))
        return nullptr;
    }
    if (!AppInitWith(path.c_str(), ProgramResources()))
      return nullptr;
    auto *window = dynamic_cast<QNMainFormImpl *>(theMainForm);
    Cord quay;
    quay.SetController("Quay");
    if (window)
      window->RebuildTreeAndSelect(quay);
    harness_.settle();
    return window;
  }
  void Render(const char *name) {
    EXPECT_TRUE(FormHarness::render(*dynamic_cast<Form *>(theMainForm),
                                    testkit::ReviewFolder(QUILLON_REVIEW_DIR) + "/" + name + ".png"));
  }

  NcStandIn controller_{"pw"};
};

TEST_F(ControllerPageStartupTest, SelectingANetworkControllerShowsItsIdentityPage) {
  const std::string path = DataFolder() + "Quay.prj";
  QNMainFormImpl *window = OpenQuay(path);
  ASSERT_NE(window, nullptr);
  Cord quay;
  quay.SetController("Quay");
  // The identity page is the first tab of the network controller's editor.
  auto *page = dynamic_cast<Form *>(NodeEditorTab(window->controllerPage, 0));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(window->currentPage, window->controllerPage);
  ASSERT_NE(page->intl(), nullptr) << "the identity page, not the placeholder";
  EXPECT_TRUE(page->intl()->window()->isVisible());
  EXPECT_EQ(harness_.text(*page, kName), "Quay");
  EXPECT_EQ(harness_.text(*page, kAddress), "247");
  EXPECT_EQ(harness_.text(*page, kHost), "127.0.0.1");
  EXPECT_EQ(harness_.text(*page, kPort), std::to_string(controller_.Port()));
  EXPECT_EQ(harness_.text(*page, kHistName), "QuayHistory");
  EXPECT_EQ(harness_.text(*page, kRate), "300");
  EXPECT_EQ(harness_.text(*page, kCapacity), "1 year");
  EXPECT_EQ(harness_.text(*page, kSimulate), "Simulate");

  // The status scan reaches the stand-in controller.
  ASSERT_TRUE(harness_.press(*page, kScanStatus));
  const std::string status = harness_.text(*page, kStatusText);
  EXPECT_NE(status.find("Firmware Ver:"), std::string::npos) << status;
  EXPECT_NE(status.find("Number of connections:"), std::string::npos) << status;
  EXPECT_EQ(status.find("Error:"), std::string::npos) << status;
  Render("startup_controller_page_direct");

  // Cloud connect shows the connect name in place of host and port.
  ASSERT_TRUE(harness_.press(*page, kCloudConnect));
  EXPECT_FALSE(harness_.visible(*page, kHost));
  EXPECT_TRUE(harness_.visible(*page, kConnectName));
  Render("startup_controller_page_cloud");
  ASSERT_TRUE(harness_.press(*page, kCloudConnect));

  // Simulated: the program hosts the controller.
  ASSERT_TRUE(harness_.press(*page, kSimulate));
  EXPECT_EQ(theProjectMgr->GetControllerByCord(quay)->GetRunMode(), kControllerHosted);
  EXPECT_EQ(harness_.text(*page, kSimulate), "Simulate Off");
  EXPECT_FALSE(harness_.visible(*page, kName));
  ASSERT_TRUE(harness_.press(*page, kScanStatus));
  EXPECT_EQ(harness_.text(*page, kStatusText).find("Error:"), std::string::npos)
      << harness_.text(*page, kStatusText);
  Render("startup_controller_page_simulated");

  // The edits changed the project: leave it unsaved.
  harness_.answer(156, [this](Form &f) { harness_.press(f, 1051); });
  window->Action(kCmdExit);
  harness_.settle();
  EXPECT_EQ(theMainForm, nullptr);
  EXPECT_TRUE(harness_.failures().empty()) << harness_.failures().front();
  std::remove(path.c_str());
}

TEST_F(ControllerPageStartupTest, ReadHistorySettingsShowsWhatTheControllerRecords) {
  CloudHistServerKit history;
  KitHistStorage storage;
  storage.account = "acme";
  storage.days = 720;
  history.AddStorage("Harbour", storage);
  MoveFixedServerPort(FixedServerPort::kCloudBase, history.Port() - 4);
  SetCloudHistHost("127.0.0.1");
  const std::string path = DataFolder() + "Quay.prj";
  QNMainFormImpl *window = OpenQuay(path);
  ASSERT_NE(window, nullptr);
  auto *page = dynamic_cast<Form *>(NodeEditorTab(window->controllerPage, 0));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(harness_.text(*page, kName), "Quay");

  // The controller records "Harbour" every 60 s.
  controller_.Script(NcAnswer::Record(NcRecordBytes(kNcGetRecInfo, 100, [](pStreamW &w) {
    w.PutUInt64(0), w.PutInt32(60), w.PutByte(1), w.PutString("acme"), w.PutString("Harbour");
  })));
  // No accounts server answers the price: the cost stays unknown.
  std::string warning;
  harness_.answer(kOkCancelDialogId, [this, &warning](Form &f) {
    warning = harness_.text(f, kPromptMessage);
    harness_.press(f, kPromptAffirm);
  });
  ASSERT_TRUE(harness_.press(*page, kReadHistSettings));
  EXPECT_EQ(harness_.text(*page, kHistName), "Harbour");
  EXPECT_EQ(harness_.text(*page, kRate), "60");
  EXPECT_EQ(harness_.text(*page, kCapacity), "2 years") << "the history server's capacity";
  EXPECT_EQ(harness_.text(*page, kPoints), "0 points");
  EXPECT_EQ(harness_.text(*page, kCostDay), "");
  EXPECT_EQ(warning.rfind("Unable to update cost due to error::", 0), 0u) << warning;
  Render("startup_controller_page_history");

  harness_.answer(156, [this](Form &f) { harness_.press(f, 1051); });
  window->Action(kCmdExit);
  harness_.settle();
  EXPECT_EQ(theMainForm, nullptr);
  EXPECT_TRUE(harness_.failures().empty()) << harness_.failures().front();
  std::remove(path.c_str());
}

} // namespace
