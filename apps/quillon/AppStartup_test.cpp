// Start-up and leaving in this process: the program-wide defaults as they
// stand before AppInit, the services AppInit installs, the defaults back
// after AppExit; the OEM failure; the port search; the program's constant
// tables wherever they live.
#include "QuillonTestKit_test.h"
#include "StartupFixture_test.h"
#include "quillon/AppStartup.h"

#include "base/ApplicationName.h"
#include "base/MsgMgr.h"
#include "base/FileServices.h"
#include "base/ProcessMemory.h"
#include "base/ProgramFolders.h"
#include "base/StatusResult.h"
#include "base/TestPeer.h"
#include "blocks/AIFncBlkDef.h"
#include "blocks/ValueFormat.h"
#include "cloud/CloudHistAsyncFetch.h"
#include "cloud/ServerHosts.h"
#include "cloud/UdpIDserver.h"
#include "defs/Cord.h"
#include "forms/Cctrl.h"
#include "forms/CctrlWidget.h"
#include "forms/CommonDialogs.h"
#include "forms/DrawContext.h"
#include "forms/Form.h"
#include "forms/Formintl.h"
#include "forms/GrColor.h"
#include "forms/OpenDialogList.h"
#include "forms/testkit/FormHarness.h"
#include "graphics/Viewerqn.h"
#include "pageeditor/DevHistqn.h"
#include "pageeditor/ViewEditorqn.h"
#include "history/HistTime.h"
#include "history/HistValue.h"
#include "net/Emailer.h"
#include "net/HTTPServer.h"
#include "net/MonitorStandIn_test.h"
#include "net/UDPVNodeCli.h"
#include "net/voBtServer.h"
#include "net/voNetInterface.h"
#include "net/voRS485_UART.h"
#include "progeditor/Timeline.h"
#include "nodepages/DevTmplqn.h"
#include "nodepages/NodePages.h"
#include "nodepagescore/RecentProjects.h"
#include "esp32dialogs/EspMqttSettingsDlg.h"
#include "pageeditor/ItemPasteBuffer.h"
#include "pageeditor/PageDialogs.h"
#include "pages/PageDef.h"
#include "pages/PageItemDef.h"
#include "platform/ResourceSet.h"
#include "progeditor/BlkPasteBuffer.h"
#include "progeditor/DevProgqn.h"
#include "progeditor/DevProgqnImpl.h"
#include "progeditor/ProgramPageImpl.h"
#include "blocks/FncBlkFactory.h"
#include "forms/Formintl.h"
#include "forms/FrmToolBarType.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include <QAction>
#include "progeditor/ProqnContents.h"
#include "project/ControllerRTFactory.h"
#include "project/DeviceDef.h"
#include "project/DeviceDefCopy.h"
#include "project/ProjectMgr.h"
#include "runtime/CommRTFactories.h"
#include "runtime/HistRecorder.h"
#include "runtime/LocalControllerPassword.h"
#include "shell/MainWindow.h"
#include "shell/QNMainForm.h"
#include "shell/StaticTables.h"
#include "testkit/ReviewFolder.h"
#include "blocks/FixedText.h"
#include "pages/vPageDef.h"
#include "webviewer/GenerateSitePage.h"
#include "webviewer/PageSources.h"
#include "webviewer/VSPageCollector.h"
#include "webviewer/VSPageCollectorFileSet.h"

#include "webviewer/ViewerServer.h"

#include <gtest/gtest.h>

#include <QTabBar>

#include <QDialog>
#include <QTreeWidget>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using quillontest::FreePortBlock;
using quillontest::LoopbackPortFree;

// Every process-wide service on its blank object and every holder of
// start-up empty, as from program load on and again after AppExit.
void ExpectBlankServices() {
  // The pointer goes back to null before each call, so a text left by one blank object cannot pass
  // for the answer of the next.
  const char *error = nullptr;
  EXPECT_FALSE(GetEmailer()->Send("body", "to@x", "from@x", "subject", "c", "a", &error));
  EXPECT_STREQ(error, "Emailer not Init");
  error = nullptr;
  EXPECT_EQ(GetUDPVNodeCli()->OpenPort(0, 0, &error), nullptr);
  EXPECT_STREQ(error, "UDPVNodeMgr Not Init");
  char address[32] = "x";
  EXPECT_FALSE(GetUDPVNodeCli()->NodeAddress(address, sizeof address));
  EXPECT_STREQ(address, "0.0.0.0");
  // The network interface is known by its address; the other blank services are told by the error
  // text they give.
  EXPECT_EQ(GetvoNetInterface(), BLANKvoNetInterface());
  EXPECT_STREQ(GetvoNetInterface()->GetName(), "BLANK");
  EXPECT_FALSE(TheMsgMgr->IsActive());
  EXPECT_FALSE(TheMsgMgr->Accept(kLogErr, "QNmain")); // every record dropped
  error = nullptr;
  const uint8_t byte = 0;
  EXPECT_FALSE(theBtServer()->Send(&byte, 1, &error));
  EXPECT_STREQ(error, "Bluetooth Server not initialized");
  error = nullptr;
  EXPECT_FALSE(theRS485UART1.load()->Send(&byte, 1, &error));
  EXPECT_STREQ(error, "RS485TransMgr not initialized.");
  error = nullptr;
  EXPECT_FALSE(theRS485UART2.load()->Send(&byte, 1, &error));
  EXPECT_STREQ(error, "RS485TransMgr not initialized.");
  EXPECT_EQ(LocalIdentityServer(), nullptr);
  EXPECT_EQ(LocalHttpServer(), nullptr);
  EXPECT_EQ(TheViewerServerMgr(), nullptr);
  EXPECT_EQ(StaticFileSet(), nullptr);
  EXPECT_EQ(PageSourceFileSet(), nullptr);
  // The page generator reaches the page sources through a pointer of its own. It is checked apart
  // from PageSourceFileSet() because both have to be cleared: one left set would still point at a
  // released file set.
  EXPECT_EQ(GetPageSourcesFileSet(), nullptr);
  EXPECT_FALSE(GetHistRecorder());
  EXPECT_EQ(theMainForm, nullptr);
  EXPECT_FALSE(theProjectMgr);
  EXPECT_FALSE(TheBlkPasteBuffer());
  // BlockClipboard() returns a reference, so there is an object to ask even with no paste buffer.
  // The failed cast shows that it is not the real buffer, and the next line that it reports no
  // items.
  EXPECT_EQ(dynamic_cast<BlkPasteBuffer *>(&BlockClipboard()), nullptr);
  EXPECT_FALSE(BlockClipboard().HoldsItems());
  EXPECT_FALSE(TheItemPasteBuffer());
  EXPECT_NE(&ItemClipboard(), &ItemPasteBufferState());
  // These are callable slots rather than objects; an empty one converts to false, which is how the
  // absence of the program editor's printing is seen.
  EXPECT_FALSE(TheProgramPrinting().createContents);
  EXPECT_FALSE(TheProgramPrinting().print);
  EXPECT_FALSE(HaveRecListPicker());
}

// The class adds nothing to the shared fixture and only gives the suite its name. The tests take
// three things from the fixture: http_, the port the HTTP server is expected on, with the identity
// server at http_ + 200; harness_, which answers dialogs and drives windows; and monitor_, which
// receives the log records.
class AppStartupTest : public quillontest::StartupTest {};

// The first test of the file that starts anything: until then the process
// holds only what its statics made.
TEST_F(AppStartupTest, BlankServicesBeforeStartUpRealOnesAfterAndBlankAgainAfterLeaving) {
  ExpectBlankServices();
  EXPECT_STREQ(theApplicationName, "QuillonPro");
  // A password is planted here so that the later check for an empty one proves that AppInit
  // cleared it. Without this line the check would pass on a password that was never set.
  SetLocalControllerPassword("set before");
  // The addresses of the two blank objects are kept because the check after start-up tells the
  // real services from them only by comparing pointers.
  Emailer *blankEmailer = GetEmailer();
  UDPVNodeCli *blankClient = GetUDPVNodeCli();

  ASSERT_TRUE(AppInit(""));
  // The services, each in its process-wide place.
  ASSERT_NE(theMainForm, nullptr);
  // The main window asks the real block clipboard, which holds nothing yet,
  // and Print Program makes the program editor's model of the device.
  ASSERT_TRUE(TheBlkPasteBuffer());
  EXPECT_EQ(&BlockClipboard(), TheBlkPasteBuffer().get());
  EXPECT_FALSE(BlockClipboard().HoldsItems());
  // The page-item clipboard likewise, through the adapter over its holder.
  ASSERT_TRUE(TheItemPasteBuffer());
  // ItemClipboard() is compared with the adapter, not with the buffer itself. The adapter asks
  // whatever buffer the holder has at the time, so the buffer can be exchanged on Close Project
  // without pointing the clipboard elsewhere.
  EXPECT_EQ(&ItemClipboard(), &ItemPasteBufferState());
  EXPECT_FALSE(ItemClipboard().HoldsItems());
  ASSERT_TRUE(TheProgramPrinting().createContents);
  {
    RefHolder<DeviceDef> device = CreateDeviceDef(3, "AHU1", 1, 0);
    std::unique_ptr<ProgramPrintContents> contents = TheProgramPrinting().createContents(*device, 0);
    // The slot returns the printing base type. The cast both proves that the program editor's
    // model was made and gives access to its block count.
    auto *model = dynamic_cast<ProqnContents *>(contents.get());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->BlockCount(), device->BlockCount(63));
    // The diagram printer draws it.
    ASSERT_TRUE(TheProgramPrinting().print);
    QImage page(400, 600, QImage::Format_RGB32);
    // A new QImage has undefined pixels. Filling it with white first makes sure that a black pixel
    // found below was drawn by the print call.
    page.fill(Qt::white);
    DrawContext dc(&page);
    EXPECT_TRUE(TheProgramPrinting().print(dc, QRect(10, 10, 380, 580), "AHU1(01)", *contents));
    bool framed = false;
    // The print rectangle starts at y 10 and is 580 high, so its last row is 589. The scan goes
    // down the middle column, x 200, over rows 575 to 591, and one black pixel in that band is
    // enough, so the frame need not lie on an exact row.
    for (int y = 575; y < 592; ++y)
      framed |= RefOfRgb(page.pixel(200, y)) == RGBRef(0, 0, 0);
    EXPECT_TRUE(framed) << "the header's frame";
  }
  // The main window is the only dialog; the rest of the list are its pages,
  // children of its window.
  int32_t topLevel = 0;
  // Pages stand in the same list as the main window, so the list's length says nothing about
  // dialogs. A page's widget is a child and isWindow() is false for it; only real top-level
  // windows add to the count.
  for (int i = 0; i < theOpenDialogList.count(); ++i)
    topLevel += theOpenDialogList.at(i)->window()->isWindow() ? 1 : 0;
  EXPECT_EQ(topLevel, 1);
  // theMainForm is not held as a Form, so a dynamic_cast is needed to reach the form side and its
  // intl() entry, the kind the list stores. Index 0 means that the main window was entered before
  // its pages.
  EXPECT_EQ(theOpenDialogList.at(0), dynamic_cast<Form *>(theMainForm)->intl());
  EXPECT_EQ(GetLocalControllerPassword(), "");
  // The vectors are compared in order as well as content: first the six ids of kEditorControlIds
  // as they stand in the table, then 1069, which is not in that table. Registering a further
  // control, or changing the order, needs a change here.
  EXPECT_EQ(RegisteredCctrlIds(), (std::vector<int32_t>{1396, 1047, 2138, 1928, 128, 129, 1069}));
  // The program canvas is made for control 2138.
  {
    std::unique_ptr<Cctrl> canvas(CreateCctrl(2138, nullptr, 0));
    ASSERT_TRUE(canvas);
    EXPECT_TRUE(dynamic_cast<DevProgqn *>(canvas->getcontrol(nullptr)));
  }
  {
    // The clock editor's time line, the device history's trend control and
    // the viewer page editor's canvas, not the stand-in's plain control.
    CctrlWidget timeline, trend, pageCanvas;
    // Each widget is given nothing but the control id, so the class that comes out depends on what
    // start-up registered for that id.
    timeline.create(1396);
    trend.create(1928);
    pageCanvas.create(128);
    ASSERT_TRUE(timeline.control() && trend.control() && pageCanvas.control());
    EXPECT_NE(dynamic_cast<TimelineCtrl *>(timeline.control()->getcontrol(nullptr)), nullptr);
    EXPECT_NE(dynamic_cast<DevHistqn *>(trend.control()->getcontrol(nullptr)), nullptr);
    EXPECT_NE(dynamic_cast<ViewEditorqn *>(pageCanvas.control()->getcontrol(nullptr)), nullptr);
  }
  {
    // Control 1047 is the node pages' hardware picture.
    Form page(136, nullptr, nullptr);
    // Here the control is reached through a form that contains it, so the registration is also
    // tested on the path by which a dialog makes its controls.
    EXPECT_NE(dynamic_cast<DevTmplqn *>(page.getcontrol(1047, nullptr)), nullptr);
  }
  {
    // Control 129 is the viewer, not the framework's plain control.
    CctrlWidget window;
    // The viewer is declared after the widget it is given, so it is destroyed first and does not
    // outlive its window.
    std::unique_ptr<Cctrl> viewer(CreateCctrl(kViewerqnControlId, &window, 0));
    ASSERT_NE(viewer, nullptr);
    // typeid of the dereferenced pointer gives the run-time class: a plain Cctrl fails here and a
    // class derived from it passes. The next line then names the control expected inside.
    EXPECT_NE(typeid(*viewer), typeid(Cctrl));
    EXPECT_NE(dynamic_cast<Viewerqn *>(viewer->getcontrol(nullptr)), nullptr);
  }
  // This holds only when nothing answered the identity query on http_ + 200. One answer there
  // would have moved the search on, and the HTTP server would be on http_ + 1 with the identity
  // server on http_ + 201.
  EXPECT_EQ(GetLocalHttpPort(), http_);
  ASSERT_NE(LocalIdentityServer(), nullptr);
  EXPECT_EQ(LocalIdentityServer()->LocalPort(), http_ + 200);
  ASSERT_NE(LocalHttpServer(), nullptr);
  EXPECT_EQ(LocalHttpServer()->GetPort(), http_);
  EXPECT_TRUE(LocalHttpServer()->IsRunning());
  EXPECT_NE(TheViewerServerMgr(), nullptr);
  EXPECT_NE(StaticFileSet(), nullptr);
  EXPECT_NE(PageSourceFileSet(), nullptr);
  EXPECT_TRUE(TheMsgMgr->IsActive());
  EXPECT_TRUE(GetHistRecorder());
  EXPECT_NE(GetvoNetInterface(), BLANKvoNetInterface());
  EXPECT_NE(GetEmailer(), blankEmailer);
  EXPECT_NE(GetUDPVNodeCli(), blankClient);
  // One run-time table with the entries of every library that has landed.
  const ControllerRTFactories &factories = GetControllerRTFactories();
  // The entries are only checked to be filled; none of these is called. An empty one would mean
  // that start-up left out the library that supplies it.
  EXPECT_TRUE(factories.CreateControllerRTLocal);
  EXPECT_TRUE(factories.GetHistRecorder);
  EXPECT_TRUE(factories.ControllerRTRemoteDirectFactory);
  EXPECT_TRUE(factories.ControllerRTRemoteViaCloudFactory);
  EXPECT_TRUE(factories.ControllerRTESPFactory);
  EXPECT_TRUE(factories.ControllerRTESPFactory2);
  // A controller recorded in the cloud gets the real history fetcher.
  std::unique_ptr<CloudHistAsyncFetch> fetch(CreateCloudHistAsyncFetch("account", "storage", "127.0.0.1"));
  EXPECT_NE(fetch, nullptr);
  // The fetcher is released here. Left to the end of the scope, it would live on past the AppExit
  // call further down.
  fetch.reset();
  const CommRTFactories &comms = GetCommRTFactories();
  EXPECT_TRUE(comms.CreateCommRTDev);
  EXPECT_TRUE(comms.CreateCommRTSim);
  EXPECT_TRUE(comms.CreateCommRTNCInt);
  // The monitor has the start.
  EXPECT_TRUE(monitor_.WaitForRecord(
      [](const LogRecord &r) { return RecordText(r).find(":I:QNmain Started.") != std::string::npos; }));

  // For review: the main window as start-up leaves it.
  auto *window = dynamic_cast<Form *>(theMainForm);
  ASSERT_NE(window, nullptr);
  const std::string png = testkit::ReviewFolder(QUILLON_REVIEW_DIR) + "/startup_main_window.png";
  EXPECT_TRUE(FormHarness::render(*window, png)) << png;

  // The page editor's dialogs behind the main window's page commands, and
  // its record-list picker in the ESP32 MQTT dialog.
  EXPECT_TRUE(HaveRecListPicker());
  // The answer is prepared before the command is sent, because the dialog opens as a result of the
  // command. The same order holds for each dialog in these tests.
  harness_.answer(kNewPageDialogId, [&](Form &f) {
    EXPECT_EQ(harness_.text(f, kPageNameEdit), "Untitled");
    harness_.focus(f, kPageNameEdit);
    // Ctrl+A selects the proposed "Untitled", so the typed name replaces it instead of being added
    // to it.
    harness_.key(f, Qt::Key_A, Qt::ControlModifier);
    harness_.type(f, kPageNameEdit, "Boiler Room-1");
    harness_.press(f, kPageDialogOk);
  });
  window->Action(kCmdNewPage);
  harness_.settle();
  ASSERT_EQ(theProjectMgr->PageCount(), 1);
  // The name is changed on its way into the project: in "Boiler Room-1" the space and the hyphen
  // both become underscores, which gives "Boiler_Room_1".
  EXPECT_STREQ(theProjectMgr->GetPage(0)->GetName(), "Boiler_Room_1");
  harness_.answer(kNewPageDialogId, [&](Form &f) {
    EXPECT_EQ(harness_.text(f, kPageNameEdit), "Boiler_Room_2") << "the unique variant";
    harness_.press(f, kPageDialogOk);
  });
  window->Action(kCmdDuplicatePage);
  harness_.settle();
  ASSERT_EQ(theProjectMgr->PageCount(), 2);
  EXPECT_STREQ(theProjectMgr->GetPage(1)->GetName(), "Boiler_Room_2");
  harness_.answer(kCreateViewerDialogId, [&](Form &f) {
    EXPECT_EQ(harness_.text(f, kViewerHomePageCombo), "Boiler_Room_2") << "the selected page";
    harness_.press(f, 2);
  });
  window->Action(kCmdCreateViewer);
  harness_.settle();
  // No prepared answer may be left over. One still pending would mean that a command did not open
  // its dialog, which the checks inside that answer could not report because they never ran.
  EXPECT_EQ(harness_.pending(), 0u);
  EXPECT_TRUE(harness_.failures().empty());

  // Items copied in the page editor do not outlive the project: Close
  // Project leaves a new, empty clipboard, which the main window asks.
  {
    // The item lives only inside this block, so the check that the clipboard holds items runs
    // after the original is gone.
    TextItemDef copied(nullptr, 0, 0, 100, 100, 12, 0, "copied");
    TheItemPasteBuffer()->SetItems({&copied});
  }
  // The raw pointer is kept only for comparing addresses after Close Project. It must not be
  // dereferenced then, since the holder has been given another buffer.
  const ItemPasteBuffer *held = TheItemPasteBuffer().get();
  EXPECT_TRUE(ItemClipboard().HoldsItems());
  // The pages made above changed the project: it is not saved.
  harness_.answer(kYesNoCancelDialogId, [&](Form &f) { harness_.press(f, 1051); }); // "No"
  window->Action(kCmdCloseProject);
  harness_.settle();
  EXPECT_EQ(harness_.pending(), 0u);
  // Each failure is added on its own, so the test log shows its text and not just that the list
  // was not empty.
  for (const std::string &failure : harness_.failures())
    ADD_FAILURE() << failure;
  ASSERT_TRUE(TheItemPasteBuffer());
  EXPECT_NE(TheItemPasteBuffer().get(), held);
  EXPECT_FALSE(ItemClipboard().HoldsItems());

  // Leaving: the window closes, the loop would end, AppExit releases.
  window->Action(kCmdExit);
  harness_.settle();
  // The main window pointer is already null once the window has closed, before AppExit runs. The
  // test calls AppExit itself because no message loop is running here that could end.
  EXPECT_EQ(theMainForm, nullptr);
  AppExit();
  ExpectBlankServices();
  // Being able to take both ports again shows that the servers have let go of their sockets: TCP
  // for HTTP, and UDP, 200 higher, for the identity server.
  EXPECT_TRUE(LoopbackPortFree(SOCK_STREAM, http_));
  EXPECT_TRUE(LoopbackPortFree(SOCK_DGRAM, http_ + 200));
  // The "Stopped." record has to be logged while the real message manager is still in place. Once
  // the blank one is back, every record is dropped and the monitor would wait in vain.
  EXPECT_TRUE(monitor_.WaitForRecord(
      [](const LogRecord &r) { return RecordText(r).find(":I:QNmain Stopped.") != std::string::npos; }));
  AppExit(); // a second time changes nothing
  ExpectBlankServices();
}

// The start page in the running program: the recent projects of the data
// folder after start-up, File > Open putting the project at their head and
// File > Exit writing them back.
TEST_F(AppStartupTest, TheStartPageShowsTheDataFoldersRecentProjectsAndExitKeepsTheOpenedOne) {
  const std::string folder = DataFolder();
  const std::string listed = folder + "Listed.prj", opened = folder + "Opened.prj";
  // Both projects are saved as real files, while "Gone.prj" is deliberately not made: the start
  // page has to show a folder for a file that exists and "file not found" for one that does not.
  for (const std::string &path : {listed, opened}) {
    RefHolder<ProjectMgr> project(CreateProjectMgr());
    const char *error = nullptr;
    ASSERT_TRUE(project->SaveAs(path.c_str(), &error)) << (error ? error : "");
  }
  const std::vector<uint8_t> before =
      RecentProjectEntryBytes({{listed, 133540000000000000}, {folder + "Gone.prj", 133530000000000000}});
  // The list has to be on disk before AppInitWith runs, as the start page is expected to show it
  // straight after start-up.
  ASSERT_TRUE(WriteWholeFile(RecentProjectsFilePath().c_str(), before.data(), before.size()));

  ASSERT_TRUE(AppInitWith("", ProgramResources()));
  auto *window = dynamic_cast<QNMainFormImpl *>(theMainForm);
  ASSERT_NE(window, nullptr);
  auto *start = dynamic_cast<Form *>(window->startPage);
  ASSERT_NE(start, nullptr) << "the start page, not the placeholder";
  EXPECT_NE(dynamic_cast<StartPageEditor *>(window->startPage), nullptr);
  EXPECT_EQ(window->currentPage, window->startPage);
  auto *projectPage = dynamic_cast<Form *>(window->projectPage);
  ASSERT_NE(projectPage, nullptr) << "the project page, not the placeholder";
  EXPECT_TRUE(
      FormHarness::render(*projectPage, testkit::ReviewFolder(QUILLON_REVIEW_DIR) + "/startup_project_page.png"));
  // The lambda reads the tree afresh on each call, so it serves both before and after File > Open.
  // It joins column 0, the project's name, and column 3, its folder or "file not found". If the
  // tree is missing it returns an empty list, and the comparison fails without a crash.
  auto rows = [&] {
    std::vector<std::string> out;
    auto *tree = dynamic_cast<QTreeWidget *>(harness_.widget(*start, 1237));
    for (int r = 0; tree && r < tree->topLevelItemCount(); ++r)
      out.push_back(tree->topLevelItem(r)->text(0).toStdString() + " " + tree->topLevelItem(r)->text(3).toStdString());
    return out;
  };
  EXPECT_EQ(rows(), (std::vector<std::string>{"Listed " + folder, "Gone file not found"}));
  EXPECT_TRUE(FormHarness::render(*window, testkit::ReviewFolder(QUILLON_REVIEW_DIR) + "/startup_start_page.png"));

  // The file dialog is a plain QDialog and not one of the program's forms, so it is answered
  // through a different harness call, which takes no dialog id.
  harness_.answerdialog([&](QDialog &d) { EXPECT_TRUE(FormHarness::choosefiles(d, {opened})); });
  ASSERT_TRUE(harness_.menu(*window, kCmdOpenProject));
  EXPECT_STREQ(theProjectMgr->GetPath(), opened.c_str());
  // The opened project goes to the head and the two older entries keep their order behind it, the
  // missing file included.
  EXPECT_EQ(rows(), (std::vector<std::string>{"Opened " + folder, "Listed " + folder, "Gone file not found"}));

  // No answer for a save question is prepared here, unlike in the tests that alter the project:
  // this one was only opened.
  window->Action(kCmdExit);
  harness_.settle();
  EXPECT_EQ(theMainForm, nullptr);
  std::vector<uint8_t> after;
  // The file is read only after the window has closed, because it is the exit that writes the list
  // back.
  ASSERT_TRUE(ReadFileBytes(RecentProjectsFilePath().c_str(), after));
  std::vector<std::string> paths;
  for (const RecentProjectEntry &e : ReadRecentProjectEntries(after.data(), after.size()))
    paths.push_back(e.path);
  EXPECT_EQ(paths, (std::vector<std::string>{opened, listed, folder + "Gone.prj"}));
  // The list is removed so that a later start-up using the same data folder does not show these
  // projects.
  std::remove(RecentProjectsFilePath().c_str());
}

TEST_F(AppStartupTest, AnIoDevicesNodeShowsItsProgramPage) {
  ASSERT_TRUE(AppInitWith("", ProgramResources()));
  auto *window = dynamic_cast<QNMainFormImpl *>(theMainForm);
  ASSERT_NE(window, nullptr);
  // No project has been opened, yet start-up leaves one in place with a default controller, and
  // the device is built under that.
  ControllerDef *controller = theProjectMgr->GetDefaultController();
  ASSERT_NE(controller, nullptr);
  RefHolder<CommDef> comm = CreateCommDef(0, false, "bus");
  controller->InsertComm(comm, -1);
  RefHolder<DeviceDef> device = CreateDeviceDef(0, "AHU", 5, 0);
  RefHolder<FncBlkDef> setpoint(CreateFncBlkDef(kBlkAV, "Setpoint", 0));
  setpoint->SetPosition(30000, 12000);
  device->AddBlock(setpoint);
  comm->InsertDevice(device, -1);
  Cord cord;
  // The address is taken only after the device hangs under its comm and controller. It is used
  // twice: to select the node in the tree, and later to look the device up in the project.
  device->GetDeviceCord(cord);
  // The definitions were changed directly and not through the window, so its tree does not show
  // the new device until it is rebuilt.
  window->RebuildTreeAndSelect(cord);
  harness_.settle();

  // The program page is the device editor's third tab; its tab shows it.
  auto *page = dynamic_cast<IODEVProg *>(IODevPageTab(window->ioDevicePage, 2));
  ASSERT_NE(page, nullptr) << "the program page, not the placeholder";
  EXPECT_EQ(window->currentPage, static_cast<AppPage *>(window->ioDevicePage));
  auto *tabs = dynamic_cast<Form *>(window->ioDevicePage);
  ASSERT_NE(tabs, nullptr);
  QWidget *bar = harness_.widget(*tabs, 1050);
  // Item 1050 may be the tab bar itself or a widget that contains one. If the cast gives null, the
  // children are searched instead.
  auto *tabBar = qobject_cast<QTabBar *>(bar);
  if (!tabBar && bar)
    tabBar = bar->findChild<QTabBar *>();
  ASSERT_NE(tabBar, nullptr);
  ASSERT_EQ(tabBar->count(), 5);
  EXPECT_EQ(tabBar->tabText(2).toStdString(), "Program");
  // tabRect() is in the tab bar's own coordinates, while the click is given relative to item 1050.
  // mapTo converts between them, and changes nothing when the two are the same widget.
  ASSERT_TRUE(harness_.click(*tabs, 1050, tabBar->mapTo(bar, tabBar->tabRect(2).center())));
  harness_.settle();
  EXPECT_TRUE(page->intl()->window()->isVisible());
  ProqnContentsMgr *model = page->Model();
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->BlockCount(), device->BlockCount(63));
  int32_t index = -1;
  // The block's place in the model is not assumed but found by name. If no block matches, index
  // stays -1 and the assertion below stops the test before it is used.
  for (int32_t i = 0; i < model->BlockCount(); ++i)
    if (std::string(model->BlockDef(i)->GetName()) == "Setpoint")
      index = i;
  ASSERT_GE(index, 0);
  EXPECT_TRUE(FormHarness::render(*page, testkit::ReviewFolder(QUILLON_REVIEW_DIR) + "/startup_program_page.png"));

  // A double-click on the block opens its editor.
  auto *canvas = dynamic_cast<DevProgqnImpl *>(page->Canvas());
  ASSERT_NE(canvas, nullptr);
  // The block's position is in canvas coordinates and the click needs a point in the visible part,
  // so the scroll offsets are taken off; the extra 8 pixels move the point into the block. A block
  // at (300, 120) with the canvas scrolled by (100, 0) is clicked at (208, 128).
  const QPoint at = canvas->BlockPosition(index) + QPoint(8, 8) - QPoint(canvas->ScrollX(), canvas->ScrollY());
  ASSERT_TRUE(harness_.doubleclickat(*page, kProgramCanvasId, at));
  ASSERT_NE(page->EditorMgr()->CurrentEditor(), nullptr);
  EXPECT_FALSE(page->EditorMgr()->CurrentEditor()->IsHidden());
  page->EditorMgr()->CloseEditor();

  // "Adjust View" runs dialog 153; a choice there reaches the device.
  harness_.answer(kViewMagDialog, [&](Form &dialog) {
    harness_.press(dialog, 1101);
    harness_.press(dialog, 2);
  });
  auto *toolbar = dynamic_cast<FrmToolBarType *>(page->intl()->item(kBlockToolbarId));
  ASSERT_NE(toolbar, nullptr);
  toolbar->button(0)->trigger();
  harness_.settle();
  EXPECT_TRUE(harness_.failures().empty());
  // The value is read from the device and not from the dialog, so it shows that the choice made
  // with button 1101 was carried all the way through.
  EXPECT_EQ(device->GetParamB(), 150);

  // The Edit menu's block commands reach the model (each placing of the
  // page binds a new one).
  model = page->Model();
  ASSERT_NE(model, nullptr);
  // Everything is deselected first so that the delete command takes this block alone; the count
  // below may fall by one and no more.
  model->DeselectAll();
  model->Select(index);
  // The page is asked for its model again to make sure that it was not replaced after the
  // selection was made. The selection would have stayed in the old model and the command would
  // find none.
  ASSERT_EQ(page->Model(), model);
  ASSERT_EQ(model->ListBlocks(kProqnLogic, kProqnSelected), std::vector<int32_t>{index});
  ASSERT_FALSE(page->RunMode());
  EXPECT_EQ(window->currentPage, static_cast<AppPage *>(window->ioDevicePage));
  // The address must lead to the very object the test holds. Otherwise the delete could act on
  // another device and the count checked here would not move.
  EXPECT_EQ(theProjectMgr->GetDeviceByCord(cord), device.get());
  const int32_t before = device->BlockCount(63);
  EXPECT_GE(device->IndexOfBlock(model->BlockDef(index)), 0);
  window->Action(kCmdDeleteBlocks);
  EXPECT_EQ(device->BlockCount(63), before - 1);

  // The changed project is not saved.
  harness_.answer(156, [&](Form &question) { harness_.press(question, 1051); });
  window->Action(kCmdExit);
  harness_.settle();
  EXPECT_EQ(theMainForm, nullptr);
  for (const std::string &f : harness_.failures())
    ADD_FAILURE() << f;
}

// This follows the page templates over their whole way: from a folder on disk, through the file
// set that start-up makes, into the page generator and out as finished HTML.
TEST_F(AppStartupTest, ThePageGeneratorReadsTheInstalledPageTemplates) {
  TempFolder folder;
  std::filesystem::copy(std::string(QUILLON_TESTDATA_DIR) + "/webviewer/templates", folder / "PageSources");
  // The variable has to be set before AppInit, which settles the page-source folders in step 4.
  // Setting it later would leave the file set on the usual resources.
  ScopedEnv resources("QUILLON_RESOURCES", folder.Path().c_str());
  ASSERT_TRUE(AppInit(""));
  ASSERT_NE(PageSourceFileSet(), nullptr);
  EXPECT_EQ(GetPageSourcesFileSet(), PageSourceFileSet());
  vPageDef page("Lobby", nullptr);
  SetFixedText(page.Title, "Front desk");
  page.Items.emplace_back(new vTextItemDef(0, 0, 100, 100, 10, 0, "Welcome"));
  std::unique_ptr<VSPageCollector> collector(CreateVSPageCollector("The Site"));
  GenerateSitePage(*collector, page);
  std::unique_ptr<VSPageCollectorFileSet> files(collector->BuildFileSet("Lobby", 0));
  const FileLookup html = files->GetFile("page.html");
  ASSERT_EQ(html.status, 0);
  const std::string text(html.data);
  // The heading comes from the page's Title field, "Front desk", and not from its name "Lobby", so
  // a mix-up of the two would show here.
  EXPECT_NE(text.find("<title>Front desk</title>"), std::string::npos);
  EXPECT_NE(text.find("class=\"Text\"><text>Welcome</text>"), std::string::npos);
  auto *window = dynamic_cast<Form *>(theMainForm);
  ASSERT_NE(window, nullptr);
  window->Action(kCmdExit);
  harness_.settle();
  AppExit();
  // The generator's pointer must be cleared together with the file set it shares with start-up, or
  // it would point at a released object.
  EXPECT_EQ(GetPageSourcesFileSet(), nullptr);
}

ResourceSet &NoOemResources() {
  // A function-local static lives until the process ends, so the returned reference stays valid,
  // and the lambda given to FormsMain below can reach the set without capturing anything.
  static ResourceSet resources; // holds no RCDATA 124
  return resources;
}

TEST_F(AppStartupTest, WithoutTheOemTextItShowsTheErrorAndStartsNothing) {
  harness_.answer(kErrorDialogId, [&](Form &f) {
    EXPECT_EQ(f.intl()->window()->windowTitle(), "OEM Initialization error");
    EXPECT_EQ(harness_.text(f, kPromptMessage), "Read OEM RCData Error:");
    // The error comes up in step 3, long before the main window is made in step 17, so the dialog
    // has no window to belong to.
    EXPECT_EQ(f.intl()->window()->parentWidget(), nullptr);
    harness_.press(f, kPromptAffirm);
  });
  EXPECT_FALSE(AppInitWith("", NoOemResources()));
  EXPECT_EQ(harness_.failures(), std::vector<std::string>{});
  ExpectBlankServices();
  EXPECT_TRUE(LoopbackPortFree(SOCK_STREAM, http_));
  EXPECT_TRUE(LoopbackPortFree(SOCK_DGRAM, http_ + 200));
  // The monitor transport is started only in step 11, so a start-up that ends in step 3 sends it
  // nothing; the failure is shown in the dialog alone.
  EXPECT_TRUE(monitor_.Datagrams().empty());

  // Through the program entry: no window, exit code 0.
  harness_.answer(kErrorDialogId, [&](Form &f) { harness_.press(f, kPromptAffirm); });
  char name[] = "quillon";
  char *argv[] = {name, nullptr};
  EXPECT_EQ(FormsMain(1, argv, [](const char *line) { return AppInitWith(line, NoOemResources()); }), 0);
  EXPECT_EQ(theOpenDialogList.count(), 0);
  EXPECT_EQ(harness_.failures(), std::vector<std::string>{});
  EXPECT_TRUE(monitor_.Datagrams().empty());
}

TEST(PortSearch, AnsweredPortsAreSkippedAndTheTenthAnswerEndsTheSearch) {
  struct Case {
    int answering; // identity servers on first + 200 ... first + 199 + answering
    int expected;  // offset of the port found from first
  };
  // With 3 servers, the ports first to first + 2 are answered and first + 3 is silent, so the
  // offset is 3. With 10, the tenth answer ends the search at first + 10. With 11, first + 10
  // would be answered too, yet the result is the same, which shows that no eleventh query is sent.
  const Case cases[] = {{0, 0}, {1, 1}, {3, 3}, {10, 10}, {11, 10}};
  for (const Case &c : cases) {
    const int first = FreePortBlock(12);
    ASSERT_NE(first, 0);
    std::vector<std::unique_ptr<UdpIDserver>> servers;
    // The servers answer with a name and version unlike the program's own, so the cases also show
    // that an answer from another program moves the search on. They are destroyed at the end of
    // each round and cannot answer in the next.
    for (int i = 0; i < c.answering; ++i)
      servers.emplace_back(UdpIDserverFactory(first + 200 + i, "Other", 7, "127.0.0.1"));
    EXPECT_EQ(FindLocalHttpPort(first), first + c.expected) << c.answering << " answering";
  }
}

// These checks need no start-up. They compare the constants with values written out here, so an
// accidental change to a table shows up as a failure.
TEST(StaticTables, HoldTheProgramsValues) {
  // The empty address.
  const Cord none;
  EXPECT_EQ(none.GetLevel(), 0);
  EXPECT_EQ(none.GetDevAddr(), -1);
  EXPECT_EQ(none.GetBlockIndex(), -1);
  EXPECT_STREQ(none.GetControllerName(), "");
  // The unknown device of look-ups that find nothing.
  DeviceDef &unknown = PlaceholderDevice();
  EXPECT_EQ(unknown.GetModelType(), 19);
  EXPECT_STREQ(unknown.GetName(), "unknown");
  EXPECT_EQ(unknown.GetAddress(), 0);
  EXPECT_EQ(&unknown, &PlaceholderDevice());
  // History: 1 January 2000 as the empty time, the empty interval on it,
  // the blank sample.
  EXPECT_EQ(HistTime::Empty().High(), 29316075u);
  EXPECT_EQ(HistTime::Empty().Low(), 627916800u);
  const HistTimeInterval interval;
  EXPECT_TRUE(interval.IsEmpty());
  EXPECT_EQ(interval.Start().Ticks(), HistTime::Empty().Ticks());
  EXPECT_EQ(interval.End().Ticks(), HistTime::Empty().Ticks());
  // The number -1e37 has no exact float form; the nearest float is this value. Widening it to
  // double is exact, so the comparison needs no tolerance.
  EXPECT_EQ(static_cast<double>(HistValue::kUnset), -9.999999933815813e36);
  const HistValue blank = HistValue::Unset();
  EXPECT_EQ(blank.value, HistValue::kUnset);
  EXPECT_EQ(blank.min, HistValue::kUnset);
  EXPECT_EQ(blank.max, HistValue::kUnset);
  // The constant results.
  struct Result {
    const StatusResult &result;
    int32_t code;
    const char *text;
  };
  // "Not Implemented Yet" and "Not Supported" share the code 101007 and differ only in their text.
  // kResultOK has the code 101001 and not 0, so comparing a code with 0 recognises kResultSuccess
  // but not kResultOK.
  const Result results[] = {{kResultSuccess, 0, "Success"},
                            {kResultOK, 101001, ""},
                            {kResultNotImplemented, 101007, "Not Implemented Yet"},
                            {kResultNotSupported, 101007, "Not Supported"}};
  for (const Result &r : results) {
    EXPECT_EQ(r.result.code, r.code);
    EXPECT_STREQ(r.result.text, r.text);
  }

  // The 20-colour palette.
  const std::vector<GrColor> palette = {
      {0, 0, 0},     {255, 255, 255}, {128, 128, 128}, {224, 224, 224}, {8, 8, 64},
      {8, 8, 128},   {8, 8, 255},     {64, 8, 8},      {128, 8, 8},     {255, 8, 8},
      {48, 96, 48},  {255, 255, 0},   {128, 128, 192}, {192, 128, 128}, {235, 80, 80},
      {210, 40, 40}, {150, 10, 10},   {120, 10, 10},   {180, 100, 100}, {240, 40, 40}};
  EXPECT_EQ(std::vector<GrColor>(kProgramPalette.begin(), kProgramPalette.end()), palette);
  // The named colours, one table for their three users.
  const char *names[] = {"none", "black", "grey",   "white",  "red",  "yellow", "green",
                         "teal", "blue",  "navy",   "orange", "purple", "cyan", "brown"};
  // The loop runs over the table's size but also indexes names, so the sizes have to agree before
  // it starts.
  ASSERT_EQ(kNamedColors.size(), std::size(names));
  for (size_t i = 0; i < kNamedColors.size(); ++i)
    EXPECT_STREQ(kNamedColors[i].name, names[i]);
  // The entry "none" has -1, which lies outside the range 0 to 255 and so cannot be confused with
  // black.
  EXPECT_EQ(kNamedColors[0].r, -1);
  EXPECT_EQ(kNamedColors[0].b, -1);
  EXPECT_EQ(kNamedColors[6].r, 20);
  EXPECT_EQ(kNamedColors[6].g, 255);
  EXPECT_EQ(kNamedColors[13].r, 165);
  EXPECT_EQ(kNamedColors[13].g, 42);
  // The curve palettes: looked up modulo 32, so curve 33 has curve 1's colour.
  struct Curve {
    int32_t index;
    bool dark;
    GrColor color;
  };
  // Curve 64 falls back to curve 0, since 64 is twice 32. Index -1 gives the colour of curve 31,
  // so negative indexes wrap upwards; the plain C++ remainder of -1 by 32 would be -1 and fall
  // outside the table.
  const Curve curves[] = {{0, true, {1, 1, 1}},         {1, true, {225, 0, 0}},      {21, true, {225, 107, 31}},
                          {31, true, {11, 43, 225}},    {33, true, {225, 0, 0}},     {64, true, {1, 1, 1}},
                          {0, false, {179, 179, 179}},  {10, false, {211, 255, 179}}, {21, false, {246, 211, 188}},
                          {31, false, {182, 191, 246}}, {33, false, {246, 179, 179}}, {-1, true, {11, 43, 225}}};
  for (const Curve &c : curves)
    EXPECT_EQ(TrendCurveColor(c.index, c.dark), c.color) << c.index << (c.dark ? " dark" : " light");
  // The thermostat display's icon sets.
  ASSERT_EQ(kThermostatIconSets.size(), 3u);
  EXPECT_STREQ(kThermostatIconSets[0].name, "Weather Icons");
  EXPECT_EQ(kThermostatIconSets[0].count, 9);
  EXPECT_EQ(kThermostatIconSets[0].values[8], 8.0f);
  EXPECT_EQ(kThermostatIconSets[0].icons[0], 26);
  EXPECT_EQ(kThermostatIconSets[0].icons[8], 34);
  EXPECT_STREQ(kThermostatIconSets[1].name, "High Low Icons");
  EXPECT_EQ(kThermostatIconSets[1].count, 5);
  EXPECT_EQ(kThermostatIconSets[1].values[4], 80.0f);
  EXPECT_EQ(kThermostatIconSets[1].icons[4], 13);
  EXPECT_STREQ(kThermostatIconSets[2].name, "ON/OFF Icons");
  EXPECT_EQ(kThermostatIconSets[2].count, 2);
  EXPECT_EQ(kThermostatIconSets[2].icons[1], 8);

  // The unit formats of the block tables.
  struct Format {
    const char *units;
    int32_t decimals;
    float min, max;
  };
  const Format formats[] = {{"cnts", 0, 0, 4095}, {"Amps", 1, 0, 10},   {"Amps", 1, 0, 20},  {"Amps", 1, 0, 50},
                            {"", 1, 0, 100},      {"oC", 1, 0, 100},    {"", 0, 0, 100},     {"", 0, 1, 254},
                            {"Cnts", 0, 0, 1000}, {"", 0, 0, 30},       {"sec", 0, 0, 100},  {"msec", 0, 0, 1000},
                            {"%", 2, 0, 100},     {"KB", 2, 1, 64000},  {"Cnts", 0, 0, 100}, {"", 0, 0, 10000},
                            {"", 0, 0, 30},       {"", 0, 0, 10},       {"oC", 1, -50, 50},  {"oC", 1, 20, 35}};
  // The row number is cast to the format id, so the rows must stand in the order of the
  // enumeration; an id put in the middle moves all the later rows. The limits are small whole
  // numbers, which a float holds exactly, so they are compared without a tolerance.
  for (size_t i = 0; i < std::size(formats); ++i) {
    const ValueFormat &f = UnitFormat(static_cast<UnitFormatId>(i));
    EXPECT_STREQ(f.GetUnits(), formats[i].units) << "format " << i;
    EXPECT_EQ(f.GetDecimals(), formats[i].decimals) << "format " << i;
    EXPECT_EQ(f.GetMin(), formats[i].min) << "format " << i;
    EXPECT_EQ(f.GetMax(), formats[i].max) << "format " << i;
  }
  // The analog input kinds point into them.
  const UnitFormatId kinds[] = {UnitFormatId::Thermistor, UnitFormatId::Plain,  UnitFormatId::Plain,
                                UnitFormatId::Plain,      UnitFormatId::Plain,  UnitFormatId::Plain,
                                UnitFormatId::Plain,      UnitFormatId::Plain,  UnitFormatId::Counts,
                                UnitFormatId::Thermistor, UnitFormatId::Plain,  UnitFormatId::Plain,
                                UnitFormatId::Amps10,     UnitFormatId::Amps20, UnitFormatId::Amps50};
  for (int32_t kind = 0; kind < static_cast<int32_t>(std::size(kinds)); ++kind) {
    const ValueFormat *f = AIInputKindFormat(kind);
    ASSERT_NE(f, nullptr) << "input kind " << kind;
    const ValueFormat &expected = UnitFormat(kinds[kind]);
    EXPECT_STREQ(f->GetUnits(), expected.GetUnits()) << "input kind " << kind;
    EXPECT_EQ(f->GetDecimals(), expected.GetDecimals()) << "input kind " << kind;
    EXPECT_EQ(f->GetMin(), expected.GetMin()) << "input kind " << kind;
    EXPECT_EQ(f->GetMax(), expected.GetMax()) << "input kind " << kind;
  }

  // The private-bytes baseline was taken at load: the growth since is what
  // the process holds now less a positive count no larger than that.
  const int64_t now = PrivateBytes();
  ASSERT_GT(now, 0);
  // The baseline is worked out backwards: with 50,000,000 bytes held now and a growth of
  // 8,000,000, it was 42,000,000. Memory taken between the two readings makes the result lower by
  // that amount, which the upper limit below still allows.
  const int64_t baseline = now - PrivateBytesGrowth();
  EXPECT_GT(baseline, 0);
  EXPECT_LE(baseline, PrivateBytes());
}

} // namespace
