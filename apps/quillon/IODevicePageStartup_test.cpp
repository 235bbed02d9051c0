// The device pages in the program as start-up builds them: a project of a
// hosted controller with a Marlo6 and a Modbus device on a simulated comm,
// opened from the command line. The Marlo6's node shows the device editor:
// its identity tab with the device's data (a scan reaches the simulated
// device), its hardware tab with the device's picture, whose display opens
// the segment-display editor, its program, history and notes tabs; the
// Modbus device's node shows the Modbus device page. Each is rendered for
// review.
#include "QuillonTestKit_test.h"
#include "StartupFixture_test.h"
#include "quillon/AppStartup.h"

#include "base/ProgramFolders.h"
#include "cloud/ServerHosts.h"
#include "defs/Cord.h"
#include "forms/CctrlWidget.h"
#include "forms/ControlWidgets.h"
#include "forms/Form.h"
#include "forms/Formintl.h"
#include "forms/testkit/FormHarness.h"
#include "net/MonitorStandIn_test.h"
#include "nodepages/DevTmplqn.h"
#include "nodepages/NodePages.h"
#include "nodepagescore/DevicePageRecords.h"
#include "pageeditor/DevHistqn.h"
#include "progeditor/ProgramPage.h"
#include "platform/ResourceSet.h"
#include "project/COMMPortDef.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/DeviceDef.h"
#include "project/DeviceModels.h"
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

// Walks one started program through the pages of two devices on a simulated comm, so no outside
// peer is needed. The project is saved and reloaded through start-up, then a device is selected by
// its cord, and the editor's tabs are clicked in turn. After a click the test checks that the
// tab's form is visible before it reads or renders it. Steps build on each other: the tab bar
// found early serves the later clicks, and the project's device is fetched again to judge the
// history list. Selecting the second device must then replace the whole editor.
class IODevicePageStartupTest : public quillontest::StartupTest {};

TEST_F(IODevicePageStartupTest, DeviceNodesShowTheDeviceEditorsTabsAndAModbusDeviceItsOwnPage) {
  const std::string path = DataFolder() + "Harbour.prj";
  {
    // The definitions made here end with the scope. Later checks fetch the device from
    // theProjectMgr, which holds what start-up loaded from the file.
    RefHolder<ProjectMgr> project(CreateProjectMgr());
    RefHolder<ControllerDef> controller = CreateControllerDef(kControllerHosted, false, "Harbour");
    RefHolder<CommDef> comm = CreateCommDef(kPortSimulated, false, "Sim");
    controller->InsertComm(comm, -1);
    RefHolder<DeviceDef> boiler = CreateDeviceDef(kModelMarlo6, "Boiler", 5, 0);
    const std::string notes = "Lead boiler; lag on fault.";
    // The size counts the closing zero, so the 26 characters of the note are stored as 27 bytes
    // and can be read back as a C string.
    boiler->SetAuxValue(kDeviceNotesName, reinterpret_cast<const uint8_t *>(notes.c_str()),
                        static_cast<int32_t>(notes.size() + 1), 0);
    comm->InsertDevice(boiler, -1);
    comm->InsertDevice(CreateDeviceDef(kModelMBDev, "Meter", 9, 0), -1);
    project->AddController(controller);
    const char *error = nullptr;
    ASSERT_TRUE(project->SaveAs(path.c_str(), &error)) << (error ? error : "");
  }
  ASSERT_TRUE(AppInitWith(path.c_str(), ProgramResources()));
  auto *window = dynamic_cast<QNMainFormImpl *>(theMainForm);
  ASSERT_NE(window, nullptr);
  window->RebuildTreeAndSelect(Cord());
  Cord boiler;
  // Address 5 is the one given to "Boiler" above; the Modbus device is reached the same way
  // through address 9.
  boiler.Set("Harbour", "Sim", 5, nullptr);
  window->RebuildTreeAndSelect(boiler);
  harness_.settle();
  auto *page = dynamic_cast<Form *>(IODevPageTab(window->ioDevicePage, 0));
  ASSERT_NE(page, nullptr) << "the device editor's identity page, not the placeholder";
  EXPECT_EQ(window->currentPage, window->ioDevicePage);
  EXPECT_TRUE(page->intl()->window()->isVisible());
  EXPECT_EQ(harness_.text(*page, 1041), "Boiler");
  EXPECT_EQ(harness_.text(*page, 1031), "5");
  EXPECT_EQ(harness_.text(*page, 1165), "Set to ( 5 )");
  EXPECT_TRUE(harness_.enabled(*page, 1053)) << "a Marlo6 takes a baud rate";

  ASSERT_TRUE(harness_.press(*page, 1163));
  // rfind with position 0 can only match at the start, so a result of 0 means the status text
  // begins with "Serial number: ".
  EXPECT_EQ(harness_.text(*page, 1072).rfind("Serial number: ", 0), 0u) << harness_.text(*page, 1072);
  EXPECT_TRUE(FormHarness::render(*window, testkit::ReviewFolder(QUILLON_REVIEW_DIR) + "/startup_io_device_page.png"));

  // The hardware tab shows the boiler's picture.
  auto *tabs = dynamic_cast<Form *>(window->ioDevicePage);
  // The form can be fetched before its tab has been chosen. A non-null pointer therefore does not
  // show that the tab is on screen, which is why isVisible is checked after the click.
  auto *hardware = dynamic_cast<Form *>(IODevPageTab(window->ioDevicePage, 1));
  ASSERT_NE(tabs, nullptr);
  ASSERT_NE(hardware, nullptr);
  QWidget *bar = harness_.widget(*tabs, 1050);
  // Control 1050 may be the tab bar itself or a widget that contains one; both are accepted.
  auto *tabBar = qobject_cast<QTabBar *>(bar);
  if (!tabBar && bar)
    tabBar = bar->findChild<QTabBar *>();
  ASSERT_NE(tabBar, nullptr);
  std::vector<std::string> texts;
  for (int i = 0; i < tabBar->count(); ++i)
    texts.push_back(tabBar->tabText(i).toStdString());
  // This order fixes the indexes used below: 1 is the hardware tab, 2 the program, 3 the history
  // and 4 the notes. A tab inserted in between shifts them.
  EXPECT_EQ(texts, (std::vector<std::string>{"Identification", "HW Configuration", "Program", "History",
                                             "Sequence of operation"}));
  // The click goes to control 1050, so the tab's centre is mapped from the bar's coordinates to
  // that widget's. A failed ASSERT leaves only this lambda and not the test, so the visibility
  // checks after the calls still matter.
  auto chooseTab = [&](int tab) {
    ASSERT_TRUE(harness_.click(*tabs, 1050, tabBar->mapTo(bar, tabBar->tabRect(tab).center())));
    harness_.settle();
  };
  chooseTab(1);
  EXPECT_TRUE(hardware->intl()->window()->isVisible());
  EXPECT_FALSE(page->intl()->window()->isVisible());
  auto *picture = dynamic_cast<CctrlWidget *>(harness_.widget(*hardware, 1047));
  ASSERT_NE(picture, nullptr);
  auto *control = dynamic_cast<DevTmplqn *>(picture->control());
  ASSERT_NE(control, nullptr) << "the hardware picture, not the plain control";
  // The view gives the state of the drawn control, which the test cannot read from any text on the
  // form.
  EXPECT_TRUE(ViewOfDevTmplqn(*control).hasTemplate);
  EXPECT_TRUE(FormHarness::render(*window, testkit::ReviewFolder(QUILLON_REVIEW_DIR) + "/startup_hardware_page.png"));

  // A click on the Marlo6's display opens the segment-display editor.
  QPoint display(-1, -1);
  // The display is found by hovering over a grid of points 6 pixels apart, starting at (4, 4), so
  // no position is fixed here. The first hit makes x non-negative and ends both loops; with no hit
  // x stays -1 and the assertion below fails. A display less than 6 pixels wide or high could fall
  // between the points.
  for (int y = 4; y < picture->height() && display.x() < 0; y += 6)
    for (int x = 4; x < picture->width() && display.x() < 0; x += 6) {
      harness_.mousemove(*hardware, 1047, QPoint(x, y));
      if (ViewOfDevTmplqn(*control).displayHovered)
        display = QPoint(x, y);
    }
  ASSERT_GE(display.x(), 0) << "the picture shows a display";
  bool edited = false;
  // Registered before the click that opens the editor. Without the flag, a click that opened
  // nothing would go unnoticed.
  harness_.answer(152, [&](Form &editor) {
    edited = true;
    EXPECT_TRUE(FormHarness::render(editor, testkit::ReviewFolder(QUILLON_REVIEW_DIR) + "/startup_segment_editor.png"));
    harness_.press(editor, 8);
  });
  ASSERT_TRUE(harness_.click(*hardware, 1047, display));
  harness_.settle();
  EXPECT_TRUE(edited);

  // The program tab.
  chooseTab(2);
  auto *program = dynamic_cast<Form *>(IODevPageTab(window->ioDevicePage, 2));
  ASSERT_NE(program, nullptr);
  EXPECT_TRUE(program->intl()->window()->isVisible());
  EXPECT_TRUE(FormHarness::render(*window, testkit::ReviewFolder(QUILLON_REVIEW_DIR) + "/startup_program_tab.png"));

  // The history tab: the boiler's points beside the trend control.
  chooseTab(3);
  auto *history = dynamic_cast<Form *>(IODevPageTab(window->ioDevicePage, 3));
  ASSERT_NE(history, nullptr);
  EXPECT_TRUE(history->intl()->window()->isVisible());
  auto *list = dynamic_cast<FormListBox *>(harness_.widget(*history, 1027));
  ASSERT_NE(list, nullptr);
  DeviceDef *boilerDef = theProjectMgr->GetDeviceByCord(boiler);
  ASSERT_NE(boilerDef, nullptr);
  // One row per block, in the trend parameters' order.
  EXPECT_EQ(list->count(), boilerDef->BlockCount(63));
  ASSERT_GT(list->count(), 0);
  Cord first;
  boilerDef->GetBlockCord(first, 0);
  // Exactly one match: the block is neither missing nor listed twice.
  EXPECT_EQ(list->findItems(first.GetBlockName(), Qt::MatchExactly).size(), 1);
  auto *trend = dynamic_cast<CctrlWidget *>(harness_.widget(*history, kDevHistqnControlId));
  ASSERT_NE(trend, nullptr);
  EXPECT_NE(dynamic_cast<DevHistqn *>(trend->control()), nullptr) << "the trend control, not the plain one";
  // Choosing a row must leave a value on the device under kHistSelectionName, which is looked up
  // next. The ticks after that let the trend control run before it is rendered.
  ASSERT_TRUE(harness_.choose(*history, 1027, 0));
  int32_t stored = 0;
  EXPECT_NE(boilerDef->GetAuxValue(kHistSelectionName, stored), nullptr);
  harness_.tick(4);
  EXPECT_TRUE(FormHarness::render(*window, testkit::ReviewFolder(QUILLON_REVIEW_DIR) + "/startup_history_tab.png"));

  // The notes tab.
  chooseTab(4);
  auto *notesPage = dynamic_cast<Form *>(IODevPageTab(window->ioDevicePage, 4));
  ASSERT_NE(notesPage, nullptr);
  EXPECT_TRUE(notesPage->intl()->window()->isVisible());
  // The text must equal the note without its stored closing zero.
  EXPECT_EQ(harness_.text(*notesPage, 1063), "Lead boiler; lag on fault.");
  EXPECT_TRUE(FormHarness::render(*window, testkit::ReviewFolder(QUILLON_REVIEW_DIR) + "/startup_notes_tab.png"));

  // The Modbus device's node shows the Modbus device page.
  Cord meter;
  meter.Set("Harbour", "Sim", 9, nullptr);
  window->RebuildTreeAndSelect(meter);
  harness_.settle();
  EXPECT_EQ(window->currentPage, window->modbusDevicePage);
  auto *modbus = dynamic_cast<Form *>(window->modbusDevicePage);
  ASSERT_NE(modbus, nullptr) << "the Modbus device page, not the placeholder";
  EXPECT_TRUE(modbus->intl()->window()->isVisible());
  // The tabs form is the whole device editor, so this shows that the editor itself gave way and
  // not just one of its tabs.
  EXPECT_FALSE(tabs->intl()->window()->isVisible());
  EXPECT_EQ(harness_.text(*modbus, 1041), "Meter");
  EXPECT_EQ(harness_.text(*modbus, 1031), "9");
  EXPECT_TRUE(FormHarness::render(*window, testkit::ReviewFolder(QUILLON_REVIEW_DIR) + "/startup_modbus_page.png"));

  // Leaving releases the project and its run times; the changed project
  // is not saved.
  harness_.answer(156, [&](Form &question) { harness_.press(question, 1051); });
  window->Action(kCmdExit);
  harness_.settle();
  EXPECT_EQ(theMainForm, nullptr);
  // The text after << is evaluated only when the expectation fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(harness_.failures().empty()) << harness_.failures().front();
  std::remove(path.c_str());
}

} // namespace
