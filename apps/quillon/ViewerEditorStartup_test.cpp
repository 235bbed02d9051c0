// The viewer page editor in the started program: the canvas registered for
// its control, a viewer page node selected in the tree (the viewer pages
// shown through the OEM override), an item placed from the tool bar, the
// Edit menu's Cut and Paste, double clicks on it and on a link, "Page
// Properties...",
// the preview answered to curl, the tab closing and the page deleted.
#include "QuillonTestKit_test.h"
#include "quillon/AppStartup.h"

#include "base/ProgramFolders.h"
#include "base/TestPeer.h"
#include "cloud/ServerHosts.h"
#include "forms/Cctrl.h"
#include "forms/CctrlWidget.h"
#include "forms/Form.h"
#include "forms/Formintl.h"
#include "forms/FrmToolBarType.h"
#include "forms/PopupMenu.h"
#include "forms/testkit/FormHarness.h"
#include "net/MonitorStandIn_test.h"
#include "pageeditor/ItemDialogs.h"
#include "pageeditor/PageDialogs.h"
#include "pageeditor/PageSizeDlg.h"
#include "pageeditor/ViewEditorqnImpl.h"
#include "pageeditor/ViewerEditorPage.h"
#include "pages/PageDef.h"
#include "pages/PageItemDef.h"
#include "platform/ResourceSet.h"
#include "history/HistDeviceCord.h"
#include "project/COMMPortDef.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/ControllerRT.h"
#include "project/DeviceDef.h"
#include "project/DeviceModels.h"
#include "project/HistRecorderRT.h"
#include "project/ProjectMgr.h"
#include "runtime/HistRecorder.h"
#include "shell/DefCord.h"
#include "shell/MainWindow.h"
#include "shell/QNMainForm.h"
#include "testkit/ReviewFolder.h"

#include <QAction>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

namespace {

/// curl's status code and body for a request (a real HTTP client).
struct CurlAnswer {
  int status = 0;
  std::string body;
};

CurlAnswer Curl(const std::string &args, const std::string &bodyFile) {
  CurlAnswer answer;
  const std::string command = "curl -s -m 20 -o '" + bodyFile + "' -w '%{http_code}' " + args;
  if (FILE *pipe = ::popen(command.c_str(), "r")) {
    char code[16] = {};
    if (std::fgets(code, sizeof code, pipe))
      answer.status = std::atoi(code);
    ::pclose(pipe);
  }
  std::ifstream in(bodyFile, std::ios::binary);
  answer.body.assign(std::istreambuf_iterator<char>(in), {});
  return answer;
}

class ViewerEditorStartupTest : public ::testing::Test {
protected:
  void SetUp() override {
    http_ = quillontest::FreePortBlock(1);
    ASSERT_NE(http_, 0);
    MoveFixedServerPort(FixedServerPort::kLocalHttpFirst, http_);
    MoveFixedServerPort(FixedServerPort::kMonitor, monitor_.Port());
    SetDesktopOpener([this](const std::string &url) {
      opened_.push_back(url);
      return true;
    });
  }
  void TearDown() override {
    AppExit();
    SetDesktopOpener(nullptr);
    RestoreFixedServerPorts();
    ResetServerLookups();
  }
  /// Runs curl on its own thread while the program's loop goes on.
  CurlAnswer Fetch(const std::string &args) {
    const std::string body = DataFolder() + "curl_body.txt";
    std::future<CurlAnswer> answer = std::async(std::launch::async, [args, body] { return Curl(args, body); });
    while (answer.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
      harness_.settle();
    std::remove(body.c_str());
    return answer.get();
  }

  FakeMonitor monitor_;
  FormHarness harness_;
  int http_ = 0;
  std::vector<std::string> opened_;
};

TEST_F(ViewerEditorStartupTest, AViewerPageNodeOpensTheEditorEndToEnd) {
  const std::string path = DataFolder() + "ViewerEditor.prj";
  const std::string oem = DataFolder() + "oem-override.txt";
  std::ofstream(oem) << "CreateViewerMenuItem=true\n";
  ScopedEnv override("QUILLON_OEM_OVERRIDE", oem);
  {
    RefHolder<ProjectMgr> project(CreateProjectMgr());
    PageDef *hall = project->NewPage("Main Hall");
    RefHolder<PageItemDef> link(new LinkItemDef(hall, 80000, 10000, 24648, 6000, "Roof", "Roof"));
    hall->InsertItem(link, -1);
    project->NewPage("Roof");
    // A controller the program hosts, its simulated comm with one device.
    RefHolder<ControllerDef> controller = CreateControllerDef(kControllerHosted, false, "Harbour");
    RefHolder<CommDef> comm = CreateCommDef(kPortSimulated, false, "Sim");
    controller->InsertComm(comm, -1);
    comm->InsertDevice(CreateDeviceDef(kModelRerov5A, "Old", 5, 0), -1);
    project->AddController(controller);
    const char *error = nullptr;
    ASSERT_TRUE(project->SaveAs(path.c_str(), &error)) << (error ? error : "");
  }
  ASSERT_TRUE(AppInitWith(path.c_str(), ProgramResources()));
  auto *window = dynamic_cast<QNMainFormImpl *>(theMainForm);
  ASSERT_NE(window, nullptr);

  // The canvas is registered at its place and made for its control.
  const std::vector<int32_t> ids = RegisteredCctrlIds();
  ASSERT_GE(ids.size(), 5u);
  EXPECT_EQ(ids[4], kPageCanvasId);
  {
    CctrlWidget widget;
    widget.create(kPageCanvasId);
    EXPECT_NE(dynamic_cast<ViewEditorqnImpl *>(widget.control()), nullptr);
  }

  auto *editor = dynamic_cast<ViewerEditorMainForm *>(window->viewerPage);
  ASSERT_NE(editor, nullptr) << "the editor, not the placeholder";
  const TreePath node = window->treeModel->FindPath(MakePageDefCord("Main Hall"));
  ASSERT_GT(node.depth(), 0) << "the viewer pages folder is shown";
  window->treeselect(1172, node);
  harness_.settle();
  EXPECT_EQ(window->currentPage, window->viewerPage);
  PageDef *hall = theProjectMgr->GetPage(theProjectMgr->FindPage("Main Hall"));
  ASSERT_NE(hall, nullptr);
  auto *canvas = dynamic_cast<ViewEditorqnImpl *>(editor->Canvas());
  ASSERT_NE(canvas, nullptr);
  EXPECT_EQ(canvas->Page(), hall);
  ASSERT_NE(canvas->Model(), nullptr);

  // A Numeric from the tool bar, placed with a click on the canvas.
  auto *bar = dynamic_cast<FrmToolBarType *>(editor->intl()->item(kItemToolbarId));
  ASSERT_NE(bar, nullptr);
  bar->button(5)->trigger();
  harness_.settle();
  SizedDrawingTools *tools = canvas->Tools();
  ASSERT_NE(tools, nullptr);
  const QPoint at(tools->ToDeviceX(20000), tools->ToDeviceY(20000));
  ASSERT_TRUE(harness_.click(*editor, kPageCanvasId, at));
  ASSERT_EQ(hall->ItemCount(), 2);
  EXPECT_EQ(hall->Item(1)->GetVDef().Kind, kItemNumeric);
  EXPECT_TRUE(theProjectMgr->IsChanged());

  // Edit > Cut and Paste of the selected Numeric.
  ASSERT_TRUE(harness_.click(*editor, kPageCanvasId, at + QPoint(3, 3)));
  ASSERT_TRUE(harness_.menu(*window, 2139));
  EXPECT_EQ(hall->ItemCount(), 1);
  ASSERT_TRUE(harness_.menu(*window, 2141));
  EXPECT_EQ(hall->ItemCount(), 2);

  // A double click on the Numeric opens the item properties dialog.
  PageGrItem *numeric = nullptr;
  for (int32_t i = 0; i < canvas->Model()->Count(); ++i)
    if (canvas->Model()->Item(i)->GetDef()->GetVDef().Kind == kItemNumeric)
      numeric = canvas->Model()->Item(i);
  ASSERT_NE(numeric, nullptr);
  GrRect n;
  numeric->GetRect(n);
  bool properties = false;
  harness_.answer(kItemPropertiesDialogId, [&](Form &f) {
    properties = true;
    harness_.press(f, kItemPropsClose);
  });
  ASSERT_TRUE(
      harness_.doubleclickat(*editor, kPageCanvasId, QPoint((n.left + n.right) / 2, (n.top + n.bottom) / 2)));
  EXPECT_TRUE(properties);

  // A double click on the link opens the link dialog.
  GrRect r;
  PageGrItem *linkItem = nullptr;
  for (int32_t i = 0; i < canvas->Model()->Count(); ++i)
    if (canvas->Model()->Item(i)->GetDef()->GetVDef().Kind == kItemLink)
      linkItem = canvas->Model()->Item(i);
  ASSERT_NE(linkItem, nullptr);
  linkItem->GetRect(r);
  bool linkDialog = false;
  harness_.answer(kLinkPickerDialogId, [&](Form &f) {
    linkDialog = true;
    f.close();
  });
  ASSERT_TRUE(harness_.doubleclickat(*editor, kPageCanvasId, QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2)));
  EXPECT_TRUE(linkDialog);

  // "Page Properties..." opens the dialog on the page.
  std::string shownName;
  harness_.answer(kPageSizeDialogId, [&](Form &f) {
    shownName = harness_.text(f, kPageSizeName);
    harness_.press(f, kPageSizeOk);
  });
  ASSERT_TRUE(harness_.menu(*window, 40078));
  EXPECT_EQ(shownName, "Main Hall");

  // A device added to the hosted controller's comm while the program runs
  // is not served yet.
  CommDef *comm = theProjectMgr->GetCommByCord(Cord::FromPointPath(2, "Harbour", "Sim", nullptr, nullptr));
  ASSERT_NE(comm, nullptr);
  comm->InsertDevice(CreateDeviceDef(kModelRerov5A, "New", 6, 0), -1);
  HistDeviceCord added;
  added.Set("Harbour", "Sim", 6);
  HistDeviceCord old;
  old.Set("Harbour", "Sim", 5);
  RefHolder<HistRecorderRT> recorder = GetHistRecorder();
  ASSERT_TRUE(recorder);
  EXPECT_EQ(recorder->GetDevFileAddress(old), 5);
  EXPECT_EQ(recorder->GetDevFileAddress(added), 0);

  // Run Mode: the address opened answers the page to curl; the tab closing
  // brings the editor back.
  bar->button(1)->trigger();
  harness_.settle();
  ASSERT_TRUE(editor->Previewing());
  // The added device is served: its history is found and its values read.
  EXPECT_EQ(recorder->GetDevFileAddress(added), 6);
  ControllerRT *runTime = theProjectMgr->GetControllerRT(Cord::FromPointPath(1, "Harbour", nullptr, nullptr, nullptr));
  ASSERT_NE(runTime, nullptr);
  Cord device;
  comm->FindDevice(6)->GetDeviceCord(device);
  bool scanning = false;
  const StatusResult status = runTime->DevGetStatus(device, &scanning);
  EXPECT_TRUE(status.IsOK()) << status.text;
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0], "http://127.0.0.1:" + std::to_string(GetLocalHttpPort()) +
                            "/PREVIEW/PROJECT/SITENAME/Main%20Hall/");
  CurlAnswer page = Fetch("'" + opened_[0] + "'");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<title>Main Hall</title>"), std::string::npos);
  // The browser's close notice is not answered; curl gives up at once.
  Fetch("-m 1 -X POST -d '' '" + opened_[0] + "TabClosing'");
  // The editor's timer checks; the tab gone a moment, the preview ends.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (editor->Previewing() && std::chrono::steady_clock::now() < limit) {
    harness_.tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_FALSE(editor->Previewing());
  EXPECT_EQ(bar->currentradio(), kPointerButton);

  EXPECT_TRUE(FormHarness::render(*window, testkit::ReviewFolder(QUILLON_REVIEW_DIR) + "/startup_viewer_editor.png"));

  // Deleting the page leaves the editor without one.
  ASSERT_TRUE(harness_.menu(*window, 40011));
  EXPECT_EQ(editor->Page(), nullptr);
  EXPECT_EQ(canvas->Model(), nullptr);

  const char *error = nullptr;
  EXPECT_TRUE(theProjectMgr->Save(&error)) << (error ? error : "");
  window->Action(kCmdExit);
  harness_.settle();
  std::remove(path.c_str());
  std::remove(oem.c_str());
}

} // namespace
