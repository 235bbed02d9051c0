// The node editors in the program as start-up builds it: a project with a
// stand-alone ESP32 node reached over the stand-in ESP32 controller on
// loopback and a network controller, opened from the command line. The
// ESP32 node's editor shows its identity with the connection and the status
// the stand-in reports, then its hardware and history tabs; the network
// controller shows its own editor. Both are rendered for review.
#include "QuillonTestKit_test.h"
#include "StartupFixture_test.h"
#include "quillon/AppStartup.h"

#include "base/ProgramFolders.h"
#include "base/TestPeer.h"
#include "cloud/ServerHosts.h"
#include "defs/Cord.h"
#include "esp32/KelvarFake_test.h"
#include "forms/Form.h"
#include "forms/Formintl.h"
#include "forms/testkit/FormHarness.h"
#include "net/MonitorStandIn_test.h"
#include "forms/CctrlWidget.h"
#include "nodepages/DevTmpl.h"
#include "nodepages/DevTmplqn.h"
#include "nodepages/EspNodeIdent.h"
#include "nodepages/NodePages.h"
#include "platform/ResourceSet.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/DeviceDef.h"
#include "project/DeviceModels.h"
#include "project/MarloEDisplayDef.h"
#include "project/ProjectMgr.h"
#include "shell/MainWindow.h"
#include "shell/QNMainForm.h"
#include "testkit/ReviewFolder.h"

#include <gtest/gtest.h>

#include <QTabBar>
#include <QWidget>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// Opens node editors in the started program and follows them down to their tabs and nested
// dialogs. The first test reaches a fake ESP32 through a loopback port, scans its status, changes
// tabs, and then selects a network controller to see the other editor take over. The second needs
// no peer: it saves display entries with a device, finds the display in the hardware picture and
// clicks through the dialogs it opens. Both load their project through start-up, and share the tab
// click and the visibility test below.
class NodeEditorsStartupTest : public quillontest::StartupTest {
protected:
  /// Clicks tab n of an editor's tab bar as the pointer would.
  bool ClickTab(Form &editor, int n) {
    QWidget *bar = harness_.widget(editor, 1050);
    // Control 1050 can be the bar itself or hold it as a child, so both cases are tried.
    auto *tabBar = qobject_cast<QTabBar *>(bar);
    if (!tabBar && bar)
      tabBar = bar->findChild<QTabBar *>();
    // A missing bar or an index past the last tab gives false, which the callers assert on, before
    // tabRect is asked for a tab that does not exist.
    if (!tabBar || n >= tabBar->count())
      return false;
    const bool clicked = harness_.click(editor, 1050, tabBar->mapTo(bar, tabBar->tabRect(n).center()));
    harness_.settle();
    return clicked;
  }
  // A null page, or one that is not a Form, counts as not shown. A false result therefore proves
  // that a page was hidden only if the page is known to exist, as with tab 1, which is first seen
  // shown.
  static bool Shown(QNDevPage *page) {
    auto *form = dynamic_cast<Form *>(page);
    return form && form->intl()->window()->isVisible();
  }

  // A member, so the folder with the fake's request log outlasts the fake, which is local to the
  // test body.
  TempFolder folder_;
};

TEST_F(NodeEditorsStartupTest, TheEsp32NodeAndTheNetworkControllerShowTheirEditors) {
  SKIP_WITHOUT_PEER(HaveFakeEsp32Peer(), "python3-cryptography");
  const std::string log = folder_.Path() + "/requests.jsonl";
  std::unique_ptr<FakeEsp32> fake = StartFakeEsp32(log, "", "--ident 28,77");
  // The port goes into the project below, so the fake has to be running before the project is
  // written.
  ASSERT_NE(fake->Port(), 0);
  const std::string path = DataFolder() + "Quay.prj";
  {
    RefHolder<ProjectMgr> project(CreateProjectMgr());
    // A stand-alone node is made from its device. The call returns the device, and the controller
    // to be added to the project is then fetched as its owner.
    RefHolder<DeviceDef> own = CreateDeviceWithController(28, false, "Quay", 20);
    RefHolder<ControllerDef> node = GetOwnerControllerHolder(*own);
    // This is a copy: changes to host and port reach the node only through SetConnection.
    ControllerConnection connection = node->GetConnection();
    std::snprintf(connection.Host, sizeof connection.Host, "127.0.0.1");
    connection.Port = fake->Port();
    node->SetConnection(connection);
    project->AddController(node);
    project->AddController(CreateControllerDef(kControllerNetwork, false, "Plant"));
    const char *error = nullptr;
    ASSERT_TRUE(project->SaveAs(path.c_str(), &error)) << (error ? error : "");
  }
  ASSERT_TRUE(AppInitWith(path.c_str(), ProgramResources()));
  auto *window = dynamic_cast<QNMainFormImpl *>(theMainForm);
  ASSERT_NE(window, nullptr);
  Cord quay;
  quay.SetController("Quay");
  window->RebuildTreeAndSelect(quay);
  harness_.settle();

  // The ESP32 node's editor, on its identity tab.
  EXPECT_EQ(window->currentPage, static_cast<AppPage *>(window->espPage));
  auto *ident = dynamic_cast<espident::ESPDefIdent *>(NodeEditorTab(window->espPage, 0));
  ASSERT_NE(ident, nullptr) << "the ESP32 node editor, not the placeholder";
  EXPECT_TRUE(Shown(ident));
  EXPECT_EQ(harness_.text(*ident, espident::kName), "Quay");
  EXPECT_EQ(ident->Layout(), espident::kLayoutTcpIp);
  EXPECT_EQ(harness_.text(*ident, espident::kHost), "127.0.0.1");
  // The TCP/IP layout shows the host field and hides the COM port field, so both are checked.
  EXPECT_TRUE(harness_.visible(*ident, espident::kHost));
  EXPECT_FALSE(harness_.visible(*ident, espident::kComPort));
  ASSERT_TRUE(harness_.press(*ident, espident::kScanStatus));
  harness_.settle();
  const std::string status = harness_.text(*ident, espident::kStatusText);
  // The stand-in's own identity: no program yet.
  EXPECT_NE(status.find("\r\nFirmware: "), std::string::npos) << status;
  // The line breaks in the search text tie it to a whole line: "Program: -- Blank --" must stand
  // alone, not inside a longer line.
  EXPECT_NE(status.find("\r\nProgram: -- Blank --\r\n"), std::string::npos) << status;
  EXPECT_TRUE(FormHarness::render(*window, testkit::ReviewFolder(QUILLON_REVIEW_DIR) + "/startup_esp32_node.png"));

  // The hardware and history tabs.
  auto *editor = dynamic_cast<Form *>(window->espPage);
  ASSERT_NE(editor, nullptr);
  ASSERT_TRUE(ClickTab(*editor, 1));
  EXPECT_TRUE(Shown(NodeEditorTab(window->espPage, 1)));
  EXPECT_FALSE(Shown(ident));
  // Tab 2 is passed over. After this click tab 3 must be shown and tab 1 hidden, so the pages take
  // turns and do not pile up.
  ASSERT_TRUE(ClickTab(*editor, 3));
  EXPECT_TRUE(Shown(NodeEditorTab(window->espPage, 3)));
  EXPECT_FALSE(Shown(NodeEditorTab(window->espPage, 1)));

  // The network controller's editor.
  Cord plant;
  plant.SetController("Plant");
  window->RebuildTreeAndSelect(plant);
  harness_.settle();
  EXPECT_EQ(window->currentPage, static_cast<AppPage *>(window->controllerPage));
  QNDevPage *controllerIdent = NodeEditorTab(window->controllerPage, 0);
  ASSERT_NE(controllerIdent, nullptr) << "the network controller editor";
  // Only the existence of tab 2 is checked; the visible one is tab 0.
  EXPECT_NE(NodeEditorTab(window->controllerPage, 2), nullptr);
  EXPECT_TRUE(Shown(controllerIdent));
  EXPECT_TRUE(
      FormHarness::render(*window, testkit::ReviewFolder(QUILLON_REVIEW_DIR) + "/startup_network_controller.png"));

  window->Action(kCmdExit);
  harness_.settle();
  EXPECT_EQ(theMainForm, nullptr);
  // Reports each failure the harness collected as its own test failure, without stopping at the
  // first.
  for (const std::string &f : harness_.failures())
    ADD_FAILURE() << f;
  std::remove(path.c_str());
}

TEST_F(NodeEditorsStartupTest, AMarloENodesDisplayOpensTheTouchThermostatEditorsFromItsHardwareTab) {
  const std::string path = DataFolder() + "Lobby.prj";
  {
    RefHolder<ProjectMgr> project(CreateProjectMgr());
    RefHolder<DeviceDef> own = CreateDeviceWithController(kModelMarloE, false, "Touch", 20);
    MarloEDisplayDef &display = own->GetMarloEDisplayDef();
    // A single-value line, then a two-parameter page with its icons.
    display.EnsureEntry(1);
    display.EntryAt(0)->Layout = 0;
    display.EntryAt(0)->Params[0].Input = "Tint";
    std::snprintf(display.EntryAt(0)->Params[0].Label, HomePageParam::kLabelSize, "Room");
    display.EntryAt(1)->Layout = 2;
    std::snprintf(display.EntryAt(1)->Title, HomePage::kTitleSize, "Lobby");
    // "Room", "Lobby" and "MPB" are different texts on purpose: each is read back in a different
    // dialog, so a dialog opened on the wrong entry shows up.
    display.EntryAt(1)->Icons[0].Input = "MPB";
    project->AddController(GetOwnerControllerHolder(*own));
    const char *error = nullptr;
    ASSERT_TRUE(project->SaveAs(path.c_str(), &error)) << (error ? error : "");
  }
  ASSERT_TRUE(AppInitWith(path.c_str(), ProgramResources()));
  auto *window = dynamic_cast<QNMainFormImpl *>(theMainForm);
  ASSERT_NE(window, nullptr);
  Cord touch;
  touch.SetController("Touch");
  window->RebuildTreeAndSelect(touch);
  harness_.settle();
  auto *editor = dynamic_cast<Form *>(window->espPage);
  ASSERT_NE(editor, nullptr);
  ASSERT_TRUE(ClickTab(*editor, 1)) << "HW Configuration";
  auto *hardware = dynamic_cast<Form *>(NodeEditorTab(window->espPage, 1));
  ASSERT_NE(hardware, nullptr);
  ASSERT_TRUE(hardware->intl()->window()->isVisible());
  auto *picture = dynamic_cast<CctrlWidget *>(harness_.widget(*hardware, 1047));
  ASSERT_NE(picture, nullptr);
  auto *control = dynamic_cast<DevTmplqn *>(picture->control());
  ASSERT_NE(control, nullptr);
  const DevTmplqnView view = ViewOfDevTmplqn(*control);
  ASSERT_TRUE(view.hasTemplate);
  // The device is fetched from the loaded project, as the first device on the first comm of
  // "Touch". The one built above was only for the file.
  DeviceDef *device = theProjectMgr->GetControllerByCord(touch)->GetComm(0)->GetDevice(0);
  // A second layout is built with the control's own drawing tools, so that its display rectangle
  // fits the picture on screen. The view hands the tools out as const, hence the cast. The test
  // owns this layout.
  std::unique_ptr<DevTmpl> layout(NewDevTmpl(device, const_cast<SizedDrawingTools *>(view.tools)));
  const GrRect r = layout->DisplayRect();
  // The centre of the display; only x is shifted by the origin. With an origin of 10, left 20,
  // right 60, top 30 and bottom 50, the point is (50, 40).
  const QPoint at(view.tools->GetOriginX() + (r.left + r.right) / 2, (r.top + r.bottom) / 2);

  // The touch-thermostat editor (624): "Edit" on the single-value line opens
  // the parameter dialog (628) on its parameter; on the page line the
  // template editor (631), whose first "ICON" opens the icon editor (629).
  std::string parameter, title, icon;
  // The answers nest like the dialogs: each is registered inside the handler of the dialog that
  // opens it, and before the press that does so. Registered after the press, it would come too
  // late.
  harness_.answer(624, [&](Form &f) {
    harness_.answer(628, [&](Form &pram) {
      parameter = harness_.text(pram, 1233);
      harness_.press(pram, 2);
    });
    harness_.focus(f, 5003);
    harness_.press(f, 5006);
    harness_.answer(631, [&](Form &page) {
      title = harness_.text(page, 1338);
      harness_.answer(629, [&](Form &editorOfIcon) {
        icon = harness_.text(editorOfIcon, 1076);
        harness_.press(editorOfIcon, 2);
      });
      harness_.press(page, 1322);
      harness_.press(page, 2);
    });
    // The second line's controls have the first line's ids plus 65536, so 5003 becomes 70539 and
    // 5006 becomes 70542. Here too the line gets the focus before its button is pressed.
    harness_.focus(f, 65536 + 5003);
    harness_.press(f, 65536 + 5006);
    harness_.press(f, 8);
  });
  // The pointer is moved onto the display before the click, as a user's would be.
  harness_.mousemove(*hardware, 1047, at);
  harness_.click(*hardware, 1047, at);
  harness_.settle();
  // The three strings start empty, so these checks also prove that each dialog opened.
  EXPECT_EQ(parameter, "Room");
  EXPECT_EQ(title, "Lobby");
  EXPECT_EQ(icon, "MPB");

  // The question on exit is answered inside the exit command, so its answer has to be in place
  // first.
  harness_.answer(156, [&](Form &question) { harness_.press(question, 1051); });
  window->Action(kCmdExit);
  harness_.settle();
  EXPECT_EQ(theMainForm, nullptr);
  for (const std::string &f : harness_.failures())
    ADD_FAILURE() << f;
  std::remove(path.c_str());
}

} // namespace
