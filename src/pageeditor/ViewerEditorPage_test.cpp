// The viewer editor page in a host form on a project with pages, driven
// through its tool bars, the main window's commands and its timer, with a
// scripted server manager and a recording desktop opener: tool bar
// commands and their change reports, the preview and its end, renaming,
// which changes mark the page, saving the background and the file watches.
#include "pageeditor/ViewerEditorPage.h"

#include "pageeditor/PageEditorFixtures_test.h"
#include "pageeditor/ViewEditorqnImpl.h"

#include "base/Blob.h"
#include "blocks/AVFncBlkDef.h"
#include "cloud/ServerHosts.h"
#include "forms/CommonDialogs.h"
#include "forms/Formintl.h"
#include "forms/OpenDialogList.h"
#include "forms/FrmToolBarType.h"
#include "forms/PopupMenu.h"
#include "forms/testkit/FormHarness.h"
#include "pages/ImageKind.h"
#include "platform/WindowStyles.h"
#include "history/HistData.h"
#include "history/HistDataSource.h"
#include "history/HistDeviceCord.h"
#include "history/HistTime.h"
#include "project/COMMPortDef.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/ControllerRTFactory.h"
#include "project/DeviceDef.h"
#include "project/DeviceModels.h"
#include "project/ProjectMgr.h"
#include "runtime/CommRTFactories.h"
#include "runtime/HistRecorder.h"
#include "runtime/RTClock.h"
#include "runtime/RunTimeFactories.h"
#include "simulator/SimFixtures_test.h"
#include "simulator/SimNVFile.h"
#include "simulator/SimulatorFactories.h"
#include "shell/ProjectTree_test.h"
#include "testkit/ReviewFolder.h"

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

using namespace pageeditortest;
using namespace projecttree;

namespace {

class ScriptedServer : public qnViewerServerMgr {
public:
  bool Start(const char **errorText) override {
    log.push_back("start");
    if (fail) {
      *errorText = "port in use";
      return false;
    }
    return true;
  }
  void Stop() override { log.push_back("stop"); }
  void SetParent(qnViewerServerMgrParent *p) override { parent = p; }
  bool IsViewerOpen() override { return open; }
  bool PageServed() const override { return served; }
  HTTPReceiver *Receiver() override { return nullptr; }

  std::vector<std::string> log;
  qnViewerServerMgrParent *parent = nullptr;
  bool fail = false;
  bool open = true;
  bool served = false;
};

DialogResource HostDialog() {
  DialogResource dialog;
  dialog.cx = 700;
  dialog.cy = 450;
  dialog.caption = "Quillon";
  dialog.style = winstyle::WS_POPUP | winstyle::WS_CAPTION;
  return dialog;
}

void Touch(const std::string &path, const std::string &bytes, time_t when) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  utimbuf times{when, when};
  ::utime(path.c_str(), &times);
}

class EditorPageTest : public ::testing::Test {
protected:
  EditorPageTest() {
    EnsureFormsApplication();
    RegisterViewEditorqnFactory();
    SetViewerServerMgr(&server);
    SetLocalHttpPort(18114);
    SetDesktopOpener([this](const std::string &url) {
      opened.push_back(url);
      return true;
    });
    lobby = project->NewPage("Lobby");
    roof = project->NewPage("Roof");
    host = std::make_unique<Form>(HostDialog(), nullptr, nullptr);
    host->showform();
    page = std::make_unique<ViewerEditorMainForm>(*host);
  }
  ~EditorPageTest() override {
    page.reset();
    host->close();
    host.reset();
    SetDesktopOpener(nullptr);
    SetViewerServerMgr(nullptr);
    EXPECT_EQ(harness.pending(), 0u);
    EXPECT_TRUE(harness.failures().empty()) << harness.failures().front();
  }

  void Show(PageDef *def) {
    page->setpage(def);
    page->place(0, 0, 680, 430);
    harness.settle();
  }
  ViewEditorqnImpl &Canvas() { return *dynamic_cast<ViewEditorqnImpl *>(page->Canvas()); }
  FrmToolBarType &Bar(int32_t id) { return *dynamic_cast<FrmToolBarType *>(page->intl()->item(id)); }
  void Click(int32_t bar, int32_t position) {
    QAction *a = Bar(bar).button(position);
    ASSERT_TRUE(a);
    a->trigger();
    harness.settle();
  }
  /// Selects items by index through the canvas's model.
  void SelectAll() {
    for (int32_t i = 0; i < Canvas().Model()->Count(); ++i)
      Canvas().Model()->Select(i);
  }

  FormHarness harness;
  ScriptedServer server;
  ScopedProject project;
  RecordingMainForm mainForm;
  PageDef *lobby = nullptr;
  PageDef *roof = nullptr;
  std::vector<std::string> opened;
  std::unique_ptr<Form> host;
  std::unique_ptr<ViewerEditorMainForm> page;
};

TEST_F(EditorPageTest, ShowsThePageOnTheCanvasWithItsToolBars) {
  PutItem(*lobby, kItemNumeric, 10000, 10000);
  Show(lobby);
  EXPECT_EQ(server.parent, page.get());
  EXPECT_EQ(Canvas().Page(), lobby);
  ASSERT_TRUE(Canvas().Model());
  EXPECT_EQ(Canvas().Model()->Count(), 1);
  EXPECT_EQ(Bar(kItemToolbarId).imagecount(), kItemToolbarImages);
  EXPECT_EQ(Bar(kAlignToolbarId).imagecount(), kAlignToolbarImages);
  EXPECT_EQ(Bar(kItemToolbarId).currentradio(), kPointerButton);
  EXPECT_FALSE(harness.visible(*page, kRunModeNotice));
  EXPECT_EQ(ItemToolbarCommand(5), kItemNumeric);
  EXPECT_EQ(ItemToolbarCommand(1), kCmdPreview);
  // Hiding drops the canvas's model; the next setpage shows it again.
  page->hide();
  EXPECT_FALSE(Canvas().Model());
  EXPECT_FALSE(page->Visible());
}

TEST_F(EditorPageTest, AlignmentButtonsAndClipboardCommandsReportChanges) {
  ClipboardGuard clipboard;
  PutItem(*lobby, kItemNumeric, 10000, 10000);
  PutItem(*lobby, kItemNumeric, 50000, 30000);
  Show(lobby);
  for (int32_t i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    SelectAll();
    const int32_t revision = lobby->GetRevision();
    Click(kAlignToolbarId, i);
    EXPECT_EQ(lobby->GetRevision(), revision + 1);
  }
  // Copy never reports; Cut, Paste and Delete report when the canvas did
  // something.
  auto reports = [&](int32_t command) {
    const int32_t revision = lobby->GetRevision();
    EXPECT_TRUE(page->editcmd(command)) << command;
    return lobby->GetRevision() - revision;
  };
  SelectAll();
  EXPECT_EQ(reports(2140), 0);
  EXPECT_GE(reports(2141), 1);
  EXPECT_EQ(lobby->ItemCount(), 4);
  Canvas().Model()->ClearSelection();
  EXPECT_EQ(reports(2142), 0) << "nothing selected";
  EXPECT_EQ(reports(2139), 0) << "nothing selected";
  SelectAll();
  EXPECT_GE(reports(2142), 1);
  EXPECT_EQ(lobby->ItemCount(), 0);
  EXPECT_FALSE(page->editcmd(2000));
}

TEST_F(EditorPageTest, RunModePreviewsThePageUntilTheTabCloses) {
  PageDef *named = project->NewPage("My Page");
  Show(named);
  server.log.clear();
  Click(kItemToolbarId, 1);
  EXPECT_TRUE(page->Previewing());
  ASSERT_FALSE(server.log.empty());
  EXPECT_EQ(server.log.back(), "start");
  EXPECT_EQ(opened, std::vector<std::string>{"http://127.0.0.1:18114/PREVIEW/PROJECT/SITENAME/My%20Page/"});
  EXPECT_TRUE(harness.visible(*page, kRunModeNotice));
  EXPECT_EQ(harness.text(*page, kRunModeNotice), kPreviewNotice);
  EXPECT_EQ(page->left(kPageCanvasId), 3000);

  // The tab closed: back to editing within three timer checks, Pointer pressed.
  server.open = false;
  harness.tick(3);
  EXPECT_FALSE(page->Previewing());
  EXPECT_FALSE(harness.visible(*page, kRunModeNotice));
  EXPECT_NE(page->left(kPageCanvasId), 3000);
  EXPECT_EQ(Bar(kItemToolbarId).currentradio(), kPointerButton);

  // An item button while previewing stops the server before the tool is set.
  server.open = true;
  Click(kItemToolbarId, 1);
  ASSERT_TRUE(page->Previewing());
  server.log.clear();
  Click(kItemToolbarId, 5);
  EXPECT_FALSE(page->Previewing());
  ASSERT_FALSE(server.log.empty());
  EXPECT_EQ(server.log.front(), "stop");
  EXPECT_EQ(Canvas().Tool(), kItemNumeric);
}

TEST_F(EditorPageTest, WhenNoBrowserOpensThePreviewShowsItsAddressToCopy) {
  PageDef *named = project->NewPage("My Page");
  Show(named);
  SetDesktopOpener([this](const std::string &url) {
    opened.push_back(url);
    return false;
  });
  const std::string address = "http://127.0.0.1:18114/PREVIEW/PROJECT/SITENAME/My%20Page/";
  std::string caption, prompt, copied;
  harness.answer(kAskForStringDialogId, [&](Form &box) {
    caption = box.intl()->window()->windowTitle().toStdString();
    prompt = harness.text(box, kPromptMessage);
    copied = harness.text(box, kPromptEdit);
    harness.key(box, Qt::Key_Escape);
  });
  Click(kItemToolbarId, 1);
  EXPECT_EQ(opened, std::vector<std::string>{address});
  EXPECT_EQ(caption, kPreviewAddressCaption);
  EXPECT_EQ(prompt, "No browser opened the preview. Open this address in a browser; it can be copied from here:");
  EXPECT_EQ(copied, address);
  // The preview goes on: the address can be opened by hand, and the notice
  // keeps it in sight.
  EXPECT_TRUE(page->Previewing());
  EXPECT_EQ(harness.text(*page, kRunModeNotice), "No browser opened the preview. Open in a browser:\n" + address);
  EXPECT_TRUE(FormHarness::render(*page, testkit::ReviewFolder(QUILLON_REVIEW_DIR) + "/preview_without_browser.png"));
  EXPECT_EQ(FormHarness::clipped(*page), std::vector<std::string>{}) << "the address shows whole";
  harness.tick(5);
  EXPECT_EQ(harness.pending(), 0u) << "asked once";
  // The address opened by hand: once a browser has fetched the page, the
  // notice no longer says that none opened it.
  server.served = true;
  harness.tick(1);
  EXPECT_EQ(harness.text(*page, kRunModeNotice), kPreviewNotice);
  server.served = false;

  // A browser that opens asks nothing, and the notice is the usual one.
  Click(kItemToolbarId, 2);
  SetDesktopOpener([this](const std::string &url) {
    opened.push_back(url);
    return true;
  });
  Click(kItemToolbarId, 1);
  EXPECT_TRUE(page->Previewing());
  EXPECT_EQ(harness.text(*page, kRunModeNotice), kPreviewNotice);
}

// The desktop's opener gives up a moment after the preview starts (found by
// the page's timer, the forms' own timers running as in the program), and
// the box with the address is up when the tab closes: the preview ends
// while the box is up, the server stopped, as it does without a box.
TEST_F(EditorPageTest, ATabClosingWhileTheAddressBoxIsUpEndsThePreview) {
  QTemporaryDir bin;
  ASSERT_TRUE(bin.isValid());
  const std::string opener = bin.path().toStdString() + "/xdg-open";
  std::ofstream(opener) << "#!/bin/sh\nsleep 0.3\nexit 3\n";
  ASSERT_EQ(::chmod(opener.c_str(), 0755), 0);
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", bin.path().toUtf8() + ":" + path);
  SetDesktopOpener(nullptr);
  Show(lobby);
  const bool manual = theOpenDialogList.manualticks();
  theOpenDialogList.setmanualticks(false);
  auto runFor = [](int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
  };
  bool asked = false, endedWhileAsked = false;
  harness.answer(kAskForStringDialogId, [&](Form &box) {
    asked = true;
    server.open = false; // the tab closed
    runFor(600);
    endedWhileAsked = !page->Previewing();
    harness.key(box, Qt::Key_Escape);
  });
  server.log.clear();
  Click(kItemToolbarId, 1);
  EXPECT_TRUE(page->Previewing());
  for (int i = 0; i < 100 && !asked; ++i)
    runFor(50);
  theOpenDialogList.setmanualticks(manual);
  qputenv("PATH", path);
  ASSERT_TRUE(asked) << "the box with the address";
  EXPECT_TRUE(endedWhileAsked) << "the preview ended while the box was up";
  EXPECT_FALSE(page->Previewing());
  const auto started = std::find(server.log.begin(), server.log.end(), "start");
  ASSERT_NE(started, server.log.end());
  EXPECT_NE(std::find(started, server.log.end(), "stop"), server.log.end()) << "the server stopped";
}

// The box with the address goes with its preview: when the tab closes
// while the box is up (the page posts ClosePending and TabClosing), the box
// closes by itself, and the next click on Run Mode, as the pointer clicks
// it, starts the next preview.
TEST_F(EditorPageTest, TheAddressBoxGoesWithItsPreviewAndRunModeStartsTheNext) {
  Show(lobby);
  SetDesktopOpener([this](const std::string &url) {
    opened.push_back(url);
    return false;
  });
  bool closedByItself = false;
  harness.answer(kAskForStringDialogId, [&](Form &box) {
    server.open = false; // the tab closed
    harness.tick(3);
    EXPECT_FALSE(page->Previewing());
    closedByItself = !box.isopen();
    if (!closedByItself)
      harness.press(box, static_cast<int32_t>(winstyle::IDOK)); // the user's OK
  });
  Click(kItemToolbarId, 1);
  EXPECT_EQ(harness.pending(), 0u) << "the box with the address";
  EXPECT_TRUE(closedByItself) << "the box outlived its preview";
  EXPECT_FALSE(page->Previewing());
  EXPECT_EQ(Bar(kItemToolbarId).currentradio(), kPointerButton);

  SetDesktopOpener([this](const std::string &url) {
    opened.push_back(url);
    return true;
  });
  server.open = true;
  server.log.clear();
  QAction *runMode = Bar(kItemToolbarId).button(1);
  ASSERT_NE(runMode, nullptr);
  QWidget *button = nullptr;
  for (QObject *o : runMode->associatedObjects())
    if (auto *w = qobject_cast<QWidget *>(o); w && w->isVisible() && !w->inherits("QToolBar"))
      button = w;
  ASSERT_NE(button, nullptr) << "Run Mode's button";
  ASSERT_TRUE(harness.systemclick(*button, button->rect().center()));
  EXPECT_TRUE(page->Previewing()) << "the first click on Run Mode starts the next preview";
  EXPECT_EQ(std::count(server.log.begin(), server.log.end(), "start"), 1);
  Click(kItemToolbarId, 2);
}

// When the opener gives up but a browser has fetched the page by then (the
// user opened the address, or the browser came up late), nothing is asked.
TEST_F(EditorPageTest, NoBoxWhenTheBrowserHasFetchedThePageBeforeTheOpenerGivesUp) {
  Show(lobby);
  SetDesktopOpener([](const std::string &) { return false; });
  server.served = true;
  Click(kItemToolbarId, 1);
  harness.tick(3);
  EXPECT_TRUE(page->Previewing());
  EXPECT_EQ(harness.pending(), 0u);
  EXPECT_EQ(harness.text(*page, kRunModeNotice), kPreviewNotice);
  Click(kItemToolbarId, 2);
}

TEST_F(EditorPageTest, RunModeServesDevicesAddedSinceTheHostedRunTimeWasMade) {
  // The hosted controller's run time, made with its history recorder.
  const ControllerRTFactories savedFactories = GetControllerRTFactories();
  const CommRTFactories savedComms = GetCommRTFactories();
  CreateHistRecorder();
  InstallRunTimeFactories();
  RefHolder<ControllerDef> works = CreateControllerDef(kControllerHosted, false, "Works");
  RefHolder<CommDef> bus = CreateCommDef(kPortSerial, false, "bus");
  bus->GetPortSettings()->GetSerial()->SetPortName("COM250");
  works->InsertComm(bus, -1);
  AddDevice(*bus, kModelRerov5A, "Old", 1);
  project->AddController(works);
  ControllerRT *runTime = project->GetControllerRT(CordOf("Works"));
  ASSERT_NE(runTime, nullptr);

  // A device added while the program runs.
  DeviceDef *added = AddDevice(*bus, kModelRerov5A, "New", 2);
  auto status = [&](DeviceDef &device) {
    Cord cord;
    device.GetDeviceCord(cord);
    bool scanning = false;
    return runTime->DevGetStatus(cord, &scanning);
  };
  HistDeviceCord key;
  key.Set("Works", "bus", 2);
  EXPECT_TRUE(status(*bus->FindDevice(1)).IsOK());
  EXPECT_NE(std::string(status(*added).text).find("not found"), std::string::npos) << status(*added).text;
  EXPECT_EQ(GetHistRecorder()->GetDevFileAddress(key), 0);

  Show(lobby);
  Click(kItemToolbarId, 1);
  ASSERT_TRUE(page->Previewing());
  EXPECT_TRUE(status(*added).IsOK()) << status(*added).text << ": its values are read";
  EXPECT_EQ(GetHistRecorder()->GetDevFileAddress(key), 2) << "and its history is found";
  EXPECT_TRUE(status(*bus->FindDevice(1)).IsOK()) << "the device that was there stays";

  Click(kItemToolbarId, 2);
  project->DeleteController(project->FindController("Works"));
  SetControllerRTFactories(savedFactories);
  SetCommRTFactories(savedComms);
  ReleaseHistRecorder();
}

// Run Mode brings the hosted run times in step with the project: on a
// controller switched to simulation that loses nothing of a device whose
// definition is unchanged (every record made before, as the History tab reads
// them, and its values), while a device changed since is made anew.
TEST_F(EditorPageTest, RunModeKeepsTheRecordsAndValuesOfAnUnchangedSimulatedDevice) {
  // The run time and the recorder run on the manual clock: they go before it,
  // and the factories come back, however the test ends.
  ManualRTClock clock(true, simtest::kStartUtc);
  struct Restore {
    ProjectMgr &project;
    ControllerRTFactories factories = GetControllerRTFactories();
    CommRTFactories comms = GetCommRTFactories();
    ~Restore() {
      project.DeleteController(project.FindController("Works"));
      ReleaseHistRecorder();
      SetControllerRTFactories(factories);
      SetCommRTFactories(comms);
    }
  } restore{*project};
  CreateHistRecorder();
  InstallRunTimeFactories();
  InstallSimulatorFactories();
  RefHolder<ControllerDef> works = CreateControllerDef(kControllerHosted, false, "Works");
  RefHolder<CommDef> sim = CreateCommDef(kPortSimulated, false, "Sim");
  works->InsertComm(sim, -1);
  for (int32_t address : {1, 2}) {
    simtest::ForgetRecFile(SimNVFileName("Works", "Sim", address));
    AddDevice(*sim, kModelRerov5A, address == 1 ? "Room" : "Hall", address)
        ->AddBlock(RefHolder<FncBlkDef>(new AVFncBlkDef("Temp")));
  }
  project->AddController(works);
  ControllerRT *runTime = project->GetControllerRT(CordOf("Works"));
  ASSERT_NE(runTime, nullptr);
  GetHistRecorder()->Start(1, 1); // a record a second
  auto temp = [&](int32_t address) {
    DeviceDef *device = sim->FindDevice(address);
    Cord cord;
    device->GetBlockCord(cord, device->FindBlockIndex("Temp"));
    return cord;
  };
  auto records = [&](int32_t address) {
    RTHistDataSource source(runTime);
    HistDeviceCord device;
    device.Set("Works", "Sim", address);
    const char *error = nullptr;
    RefHolder<HistData> history(
        source.GetHistory(device, HistTime(0), HistTime(clock.UtcNow()), 1, nullptr, &error));
    EXPECT_TRUE(history) << error;
    std::vector<int64_t> times;
    for (int32_t seg = 0; history && seg < history->SegmentCount(); ++seg)
      for (int32_t rec = 0; rec < history->RecordCount(seg); ++rec)
        times.push_back(history->RecordTime(seg, rec).Ticks());
    return times;
  };
  ASSERT_TRUE(runTime->DevSetV(temp(1), 21.5f).IsOK());
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while ((records(1).size() < 4 || records(2).size() < 4) && std::chrono::steady_clock::now() < limit) {
    clock.Advance(1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const std::vector<int64_t> room = records(1);
  ASSERT_GE(room.size(), 4u);
  ASSERT_GE(records(2).size(), 4u);
  // The hall is changed since the run time was made.
  sim->FindDevice(2)->AddBlock(RefHolder<FncBlkDef>(new AVFncBlkDef("Extra")));

  Show(lobby);
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE(start);
    Click(kItemToolbarId, 1);
    ASSERT_TRUE(page->Previewing());
    const std::vector<int64_t> after = records(1);
    ASSERT_GE(after.size(), room.size());
    EXPECT_TRUE(std::equal(room.begin(), room.end(), after.begin())) << "every record made before is still there";
    float value = 0;
    EXPECT_TRUE(runTime->DevGetV(temp(1), &value).IsOK());
    EXPECT_EQ(value, 21.5f);
    EXPECT_TRUE(runTime->DevGetV(temp(2), &value).IsOK()) << "the changed device is read with its new stamps";
    EXPECT_GE(records(2).size(), 4u) << "the changed device, made anew, keeps the records of the points it still has";
    Click(kItemToolbarId, 2);
  }
}

TEST_F(EditorPageTest, AFailedStartShowsTheServersTextAndOpensNothing) {
  Show(lobby);
  server.fail = true;
  std::string shown;
  harness.answer(kErrorDialogId, [&](Form &box) {
    shown = harness.text(box, kPromptMessage);
    box.close();
  });
  Click(kItemToolbarId, 1);
  EXPECT_EQ(shown, "port in use");
  EXPECT_FALSE(page->Previewing());
  EXPECT_TRUE(opened.empty());
}

TEST_F(EditorPageTest, RenamingKeepsItsOwnNameAndMakesOthersUnique) {
  PutItem(*roof, kItemLink, 10000, 10000);
  static_cast<LinkItemDef *>(roof->Item(0))->GetVDef().LinkTarget[0] = 0;
  std::snprintf(static_cast<LinkItemDef *>(roof->Item(0))->GetVDef().LinkTarget, 256, "Lobby");
  Show(lobby);
  EXPECT_TRUE(page->RenamePage("Lobby"));
  EXPECT_STREQ(lobby->GetName(), "Lobby");
  EXPECT_TRUE(page->RenamePage("Roof"));
  EXPECT_STREQ(lobby->GetName(), "Roof2");
  EXPECT_STREQ(static_cast<LinkItemDef *>(roof->Item(0))->GetVDef().LinkTarget, "Roof2");
  EXPECT_EQ(page->PageName(), "Roof2");
  EXPECT_NE(page->PreviewAddress().find("/SITENAME/Roof2/"), std::string::npos);
  EXPECT_FALSE(page->RenamePage(""));
  EXPECT_STREQ(lobby->GetName(), "Roof2");
}

TEST_F(EditorPageTest, TheScaleAloneLeavesThePageUnchanged) {
  Show(lobby);
  QTemporaryDir dir;
  const std::string file = dir.path().toStdString() + "/back.png";
  Touch(file, "not really a png", 1700000000);
  struct Case {
    const char *what;
    std::function<void()> change;
    int32_t reports;
  } cases[] = {
      {"scale", [&] { page->SetScale(2.0); }, 0},
      {"size", [&] { page->SetPageSize(720, 1480); }, 1},
      {"colour", [&] { page->SetBackColor(1, 2, 3); }, 1},
      {"title", [&] { page->SetTitle("Hall"); }, 1},
      {"name", [&] { page->RenamePage("Hall"); }, 1},
      {"image", [&] { page->SetBackgroundImage(file.c_str()); }, 1},
      {"track", [&] { page->SetTrackChanges(true); }, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t revision = lobby->GetRevision();
    c.change();
    EXPECT_EQ(lobby->GetRevision() - revision > 0, c.reports > 0);
  }
  EXPECT_DOUBLE_EQ(lobby->GetScale(), 2.0);
  int32_t kind = 0;
  RefHolder<Blob> bytes = lobby->GetBackgroundImage(kind);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(bytes->Data()), static_cast<size_t>(bytes->Size())),
            "not really a png");
  EXPECT_EQ(kind, kImagePng);
}

TEST_F(EditorPageTest, SavingTheBackgroundWhereItCannotBeWrittenTurnsTrackingOff) {
  Show(lobby);
  lobby->SetBackgroundImage("a.png", "abc", 3, 1);
  lobby->SetTrackBackground(true);
  harness.answerdialog([](QDialog &box) { box.reject(); });
  page->SaveBackgroundImage("/proc/no/such/folder/a.png");
  EXPECT_FALSE(lobby->GetTrackBackground());

  QTemporaryDir dir;
  const std::string file = dir.path().toStdString() + "/sub/saved.png";
  page->SaveBackgroundImage(file.c_str());
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "abc");
  EXPECT_EQ(lobby->GetBackgroundImageName(), file);
}

TEST_F(EditorPageTest, WatchesReloadTrackedFilesAndDropMissingOnes) {
  QTemporaryDir dir;
  const std::string back = dir.path().toStdString() + "/back.png";
  const std::string picture = dir.path().toStdString() + "/pic.png";
  const std::string gone = dir.path().toStdString() + "/gone.png";
  Touch(back, "first", 1700000000);
  Touch(picture, "one", 1700000000);
  Touch(gone, "x", 1700000000);
  // 299 texts, then two images at positions 299 and 300.
  for (int32_t i = 0; i < 299; ++i)
    PutItem(*lobby, kItemText, 1000, 1000, 0, 0);
  for (const std::string *path : {&picture, &gone}) {
    PageItemDef *image = PutItem(*lobby, kItemImage, 5000, 5000);
    vImgItemDef &v = static_cast<ImgItemDef *>(image)->GetVDef();
    std::snprintf(v.Path, sizeof v.Path, "%s", path->c_str());
    std::snprintf(v.BlobName, sizeof v.BlobName, "%s", path == &picture ? "pic.png" : "gone.png");
    v.TrackChanges = 1;
  }
  Show(lobby);
  page->SetBackgroundImage(back.c_str());
  page->SetTrackChanges(true);
  ::unlink(gone.c_str());
  ViewerEditorWatchTicks() = 0;
  harness.tick(42);
  // The first pass records the image stamps (and loads the image).
  Blob *stored = project->GetBlob("pic.png");
  ASSERT_TRUE(stored);
  // Byte for byte: the file's three bytes and nothing after them.
  EXPECT_EQ(std::string(reinterpret_cast<char *>(stored->Data()), static_cast<size_t>(stored->Size())), "one");
  EXPECT_EQ(static_cast<ImgItemDef *>(lobby->Item(300))->GetVDef().TrackChanges, 0);

  Touch(back, "second", 1700000100);
  Touch(picture, "two", 1700000100);
  harness.tick(42);
  int32_t kind = 0;
  RefHolder<Blob> bytes = lobby->GetBackgroundImage(kind);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(bytes->Data()), static_cast<size_t>(bytes->Size())), "second");
  stored = project->GetBlob("pic.png");
  ASSERT_TRUE(stored);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(stored->Data()), static_cast<size_t>(stored->Size())), "two");

  // Looking at another page and back reads the files afresh and changes
  // nothing while they hold what the project holds.
  Show(roof);
  harness.tick(42);
  Show(lobby);
  const int32_t revision = lobby->GetRevision();
  harness.tick(42);
  harness.tick(42);
  EXPECT_EQ(lobby->GetRevision(), revision);
  EXPECT_EQ(project->GetBlob("pic.png"), stored) << "the same image, not a copy";
  // A file changed while the page was not shown is taken when it shows again.
  Show(roof);
  Touch(picture, "three", 1700000200);
  Show(lobby);
  harness.tick(42);
  stored = project->GetBlob("pic.png");
  ASSERT_TRUE(stored);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(stored->Data()), static_cast<size_t>(stored->Size())), "three");
  EXPECT_GT(lobby->GetRevision(), revision);
}

TEST_F(EditorPageTest, ReviewRendersOfAPageOfEveryKindAndItsPropertiesDialog) {
  for (int32_t kind = 1; kind < kPageItemKindCount; ++kind)
    PutItem(*lobby, kind, 4000 + ((kind - 1) % 6) * 28000, 4000 + ((kind - 1) / 6) * 24000, 20000, 15000);
  lobby->SetBackColor(230, 240, 250);
  Show(lobby);
  // Every item has its wrapper and a place on the page.
  ASSERT_TRUE(Canvas().Model());
  ASSERT_EQ(Canvas().Model()->Count(), kPageItemKindCount - 1);
  for (int32_t i = 0; i < Canvas().Model()->Count(); ++i) {
    GrRect r;
    Canvas().Model()->Item(i)->GetRect(r);
    SCOPED_TRACE(Canvas().Model()->Item(i)->GetDef()->GetVDef().Kind);
    EXPECT_GE(r.left, Canvas().Tools()->GetOriginX());
    EXPECT_GE(r.top, Canvas().Tools()->GetOriginY());
  }
  // The hovered link names its target in the status line.
  PageItemDef *link = lobby->Item(kItemLink - 1);
  GrRect r;
  for (int32_t i = 0; i < Canvas().Model()->Count(); ++i)
    if (Canvas().Model()->Item(i)->GetDef() == link)
      Canvas().Model()->Item(i)->GetRect(r);
  Canvas().mouse(kMouseMove, 0, (r.left + r.right) / 2, (r.top + r.bottom) / 2, 0);
  EXPECT_EQ(harness.text(*page, kItemStatusLine), "P2");
  EXPECT_EQ(Bar(kItemToolbarId).currentradio(), kPointerButton);
  EXPECT_TRUE(FormHarness::render(*page, testkit::ReviewFolder(QUILLON_REVIEW_DIR) + "/viewer_editor_page.png"));

  harness.answer(kPageSizeDialogId, [&](Form &f) {
    EXPECT_EQ(harness.text(f, kPageSizePreset), "Wide Screen");
    EXPECT_EQ(harness.widget(f, kPageSizeSlider)->property("value").toInt(), 8);
    EXPECT_EQ(harness.text(f, kPageSizeColor), "Custom Color");
    EXPECT_EQ(harness.text(f, kPageSizeRed), "230");
    EXPECT_TRUE(FormHarness::render(f, testkit::ReviewFolder(QUILLON_REVIEW_DIR) + "/page_properties.png"));
    harness.press(f, kPageSizeOk);
  });
  Click(kItemToolbarId, 0);
}

} // namespace
