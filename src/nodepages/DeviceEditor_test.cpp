// The device editor with its five tabs, its notes page and the Modbus device
// page, over the small project of the tree tests whose controllers answer
// through scripted run times: which page shows for which tab, what reaches
// the pages, the notes as stored, and the Modbus page's edits and check.
#include "nodepages/NodePages.h"

#include "base/ProgramFolders.h"
#include "base/RefHolder.h"
#include "forms/CommonDialogs.h"
#include "forms/Formintl.h"
#include "forms/FormValue.h"
#include "forms/FrmIconType.h"
#include "forms/FrmTabType.h"
#include "net/MBResult.h"
#include "nodepages/NodePageFixtures_test.h"
#include "nodepagescore/DevicePageRecords.h"
#include "platform/ResourceSet.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/ControllerRTFactory.h"
#include "project/DeviceDef.h"
#include "project/DeviceModels.h"
#include "project/RTResultCodes.h"
#include "progeditor/DevProgqn.h"
#include "progeditor/ProgramPageImpl.h"
#include "progeditor/ProqnContents.h"
#include "base/TestPeer.h"
#include "blocks/FncBlkFactory.h"
#include "shell/MainWindow.h"
#include "shell/MainWindowFixtures_test.h"
#include "shell/ProjectTree_test.h"
#include "shell/UploadFixtures_test.h"
#include "shellcore/OemConfig.h"

#include <gtest/gtest.h>

#include <QTabBar>
#include <QWidget>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace deviceeditor {

using projecttree::CordOf;

enum : int32_t {
  kTabs = 1050,
  kIdentName = 1041,
  kIdentApply = 1011,
  kNotes = 1063,
  kNotesApply = 1242,
  kName = 1041,
  kAddress = 1031,
  kApply = 1011,
  kNotesGroup = 1030,
  kOnLineIcon = 1113,
  kOnLineLabel = 1033,
  kStatusText = 1072,
  kScanStatus = 1163,
  kPicture = 1018,
};

using Bytes = std::vector<uint8_t>;

/// A text value of any length, as an edit without the forms' limit would give.
class LongText : public FormValue {
public:
  explicit LongText(std::string text) : text_(std::move(text)) {}
  int32_t kind() const override { return kFormValueText; }
  const char *text() const override { return text_.c_str(); }
  const char16_t *wtext() const override { return u""; }
  double getdouble() const override { return 0; }
  int32_t getint() const override { return 0; }
  int64_t getint64() const override { return 0; }

private:
  std::string text_;
};

/// The run time of the uploads with the Modbus transaction the Modbus page
/// asks: it writes down each request and answers with the result set.
class EditorRT : public uploads::ScriptedUploadRT {
public:
  /// 1 complete, another status: the result's error text.
  int32_t resultStatus = 1;
  std::string resultText = "time-out";
  struct Request {
    int32_t address;
    Bytes pdu;
    int32_t expectReply;
    int32_t timeout;
  };
  std::vector<Request> requests;

  StatusResult CommMBTransaction(const Cord &comm, int32_t address, const uint8_t *request, int32_t length,
                                 MBResult **result, uint8_t expectReply, int32_t timeoutMs) override {
    Cord asked = comm;
    asked.SetDevAddr(address);
    requests.push_back({address, Bytes(request, request + length), expectReply, timeoutMs});
    StatusResult r = Answer("CommMBTransaction", asked);
    if (r.IsOK()) {
      const uint8_t frame[] = {static_cast<uint8_t>(address), 3, 2, 0, 9};
      *result = resultStatus == 1 ? CreateMBResultComplete(frame, sizeof frame, address, 1, 4)
                                  : CreateMBResultError(resultText.c_str(), resultStatus);
    }
    return r;
  }
};

/// The main window as the pages see it: writes down the nodes refreshed and
/// the retries it was asked for, and never resynchronises.
class EditorMainService : public uploads::RecordingMainService {
public:
  bool RetryAfterResync(Cord cord, ControllerRT &, const StatusResult &status) override {
    calls.push_back("Retry " + std::to_string(status.code) + " " + cord.ToText());
    return false;
  }
  void RefreshNode(Cord cord) override { calls.push_back("RefreshNode " + std::string(cord.ToText())); }
};

/// Clicks a tab of the tab bar as the pointer would.
bool ClickTab(FormHarness &harness, Form &form, int tab) {
  QWidget *w = harness.widget(form, kTabs);
  auto *bar = qobject_cast<QTabBar *>(w);
  if (!bar && w)
    bar = w->findChild<QTabBar *>();
  if (!bar || tab >= bar->count())
    return false;
  return harness.click(form, kTabs, bar->mapTo(w, bar->tabRect(tab).center()));
}

std::vector<std::string> TabTexts(FormHarness &harness, Form &form) {
  QWidget *w = harness.widget(form, kTabs);
  auto *bar = qobject_cast<QTabBar *>(w);
  if (!bar && w)
    bar = w->findChild<QTabBar *>();
  std::vector<std::string> texts;
  for (int i = 0; bar && i < bar->count(); ++i)
    texts.push_back(bar->tabText(i).toStdString());
  return texts;
}

class DevicePagesTest : public nodepages::NodePageTest {
protected:
  DevicePagesTest() {
    RestoreOemDefaults();
    std::string detail;
    EXPECT_TRUE(ReadOemConfig(detail, ProgramResources())) << detail;
    ControllerRTFactories factories;
    factories.ControllerRTRemoteDirectFactory = [this](const char *, int32_t, const char *) { return Made(); };
    SetControllerRTFactories(factories);
    project = std::make_unique<projecttree::ScopedProject>();
    projecttree::AddPlant(**project);
    CommDef &radio = *theProjectMgr->GetCommByCord(CordOf("Plant", "radio"));
    projecttree::AddDevice(radio, kModelMBDev, "Meter", 12);
  }
  void TearDown() override {
    harness.settle();
    project.reset();
    SetControllerRTFactories(ControllerRTFactories());
    RestoreOemDefaults();
    NodePageTest::TearDown();
  }

  ControllerRT *Made() {
    auto *made = new EditorRT;
    made->identCode = IdentFromDeviceType(kModelRerov5A);
    return made;
  }
  EditorRT &RT() { return *dynamic_cast<EditorRT *>(theProjectMgr->GetControllerRT(CordOf("Plant"))); }
  DeviceDef &Device(const char *comm, int32_t address) {
    return *theProjectMgr->GetDeviceByCord(CordOf("Plant", comm, address));
  }
  static QWidget *Window(QNDevPage *page) {
    auto *form = dynamic_cast<Form *>(page);
    return form && form->intl() ? form->intl()->window() : nullptr;
  }
  /// Shown as far as the page itself goes (its host may be hidden).
  static bool Shown(QNDevPage *page) { return Window(page) && !Window(page)->isHidden(); }
  /// Types into an edit and leaves it for another control, so the page hears of it.
  void Enter(Form &form, int32_t id, const std::string &text, int32_t away) {
    harness.type(form, id, std::string(64, '\b') + text);
    harness.focus(form, away);
  }
  /// Answers the next error prompt and keeps its caption and text.
  void ExpectError(std::string &shown) {
    harness.answer(kErrorDialogId, [this, &shown](Form &f) {
      shown = f.intl()->window()->windowTitle().toStdString() + " / " + harness.text(f, kPromptMessage);
      harness.press(f, kPromptAffirm);
    });
  }
  std::string StoredNotes(DeviceDef &device) {
    int32_t length = 0;
    const uint8_t *bytes = device.GetAuxValue(kDeviceNotesName, length);
    return bytes ? std::string(reinterpret_cast<const char *>(bytes), static_cast<size_t>(length)) : "(none)";
  }
  /// Saves the project to a scratch file, which leaves it unchanged.
  void SaveProject() {
    const std::string path = DataFolder() + "DevicePages.prj";
    const char *error = nullptr;
    ASSERT_TRUE(theProjectMgr->SaveAs(path.c_str(), &error)) << (error ? error : "");
    std::remove(path.c_str());
    ASSERT_FALSE(theProjectMgr->IsChanged());
  }

  EditorMainService main;
  std::unique_ptr<projecttree::ScopedProject> project;
};

// ---- the device editor ----

TEST_F(DevicePagesTest, TheEditorShowsOnePageForEachOfItsFiveTabs) {
  std::unique_ptr<QNDevPagePlus> editor(NewIODEVEditor(*host));
  auto &form = dynamic_cast<Form &>(*editor);
  QNDevPage *pages[5];
  for (int32_t tab = 0; tab < 5; ++tab) {
    pages[tab] = IODevPageTab(editor.get(), tab);
    ASSERT_NE(pages[tab], nullptr) << tab;
  }
  EXPECT_EQ(IODevPageTab(editor.get(), 5), nullptr);
  EXPECT_EQ(IODevPageTab(editor.get(), -1), nullptr);
  EXPECT_EQ(TabTexts(harness, form), (std::vector<std::string>{"Identification", "HW Configuration", "Program",
                                                               "History", "Sequence of operation"}));
  // Made in the order notes, identity, hardware, program, history: their
  // windows are the editor's children in that order.
  std::vector<QWidget *> order;
  for (QWidget *child : Window(editor.get())->findChildren<QWidget *>())
    for (int32_t tab : {4, 0, 1, 2, 3})
      if (child == Window(pages[tab]))
        order.push_back(Window(pages[tab]));
  EXPECT_EQ(order, (std::vector<QWidget *>{Window(pages[4]), Window(pages[0]), Window(pages[1]), Window(pages[2]),
                                           Window(pages[3])}));

  editor->setdefcord(CordOf("Plant", "radio", 10));
  editor->place(0, 0, 760, 600);
  harness.settle();
  auto shownTabs = [&] {
    std::vector<int32_t> shown;
    for (int32_t tab = 0; tab < 5; ++tab)
      if (Shown(pages[tab]))
        shown.push_back(tab);
    return shown;
  };
  EXPECT_EQ(shownTabs(), std::vector<int32_t>{0}) << "the identity page first";
  auto &ident = dynamic_cast<Form &>(*pages[0]);
  EXPECT_EQ(harness.text(ident, kIdentName), "Room");
  // The page lies in the tab control's page area, below the tab bar.
  QWidget *bar = harness.widget(form, kTabs);
  EXPECT_GT(Window(pages[0])->geometry().top(), bar->findChild<QTabBar *>() ? 10 : 0);
  // It takes the whole page area as it is, as the editor's other pages do.
  auto *tabControl = dynamic_cast<FrmTabType *>(form.intl()->item(kTabs));
  ASSERT_NE(tabControl, nullptr);
  EXPECT_EQ(Window(pages[0])->geometry(), tabControl->getrect());
  EXPECT_TRUE(FormHarness::render(form, ReviewPath("device_editor_identity")));

  for (int32_t tab : {1, 2, 3, 4, 0}) {
    ASSERT_TRUE(ClickTab(harness, form, tab)) << tab;
    harness.settle();
    EXPECT_EQ(shownTabs(), std::vector<int32_t>{tab}) << tab;
  }
  ASSERT_TRUE(ClickTab(harness, form, 4));
  harness.settle();
  EXPECT_TRUE(FormHarness::render(form, ReviewPath("device_editor_notes")));
  EXPECT_EQ(Window(pages[4])->geometry(), tabControl->getrect());

  // Tab 5 and above only store the index: the notes stay.
  EXPECT_TRUE(form.newselect(kTabs, 5, 1));
  EXPECT_EQ(shownTabs(), std::vector<int32_t>{4});
  // The current tab again places its page again, without hiding it.
  Window(pages[4])->move(300, 300);
  EXPECT_TRUE(form.newselect(kTabs, 4, 1));
  EXPECT_EQ(shownTabs(), std::vector<int32_t>{4});
  EXPECT_NE(Window(pages[4])->pos(), QPoint(300, 300));

  // Hide hides all five, even one that was shown behind the editor's back;
  // show brings back only the current page.
  editor->show();
  pages[1]->show();
  editor->hide();
  EXPECT_EQ(shownTabs(), std::vector<int32_t>{});
  EXPECT_FALSE(Window(editor.get())->isVisible());
  editor->show();
  EXPECT_EQ(shownTabs(), std::vector<int32_t>{4});
  EXPECT_TRUE(Window(editor.get())->isVisible());
  // The current page stays across a node change and a new place.
  editor->setdefcord(CordOf("Plant", "bus", 5));
  editor->place(10, 10, 700, 560);
  EXPECT_EQ(shownTabs(), std::vector<int32_t>{4});
}

TEST_F(DevicePagesTest, NodesReachEveryPageDefinitionEventsOnlyTheIdentityPage) {
  std::unique_ptr<QNDevPagePlus> editor(NewIODEVEditor(*host));
  auto &form = dynamic_cast<Form &>(*editor);
  auto &ident = dynamic_cast<Form &>(*IODevPageTab(editor.get(), 0));
  auto &notes = dynamic_cast<Form &>(*IODevPageTab(editor.get(), 4));
  const uint8_t stored[] = {'O', 'i', 'l', ' ', 'p', 'u', 'm', 'p', 0};
  Device("radio", 10).SetAuxValue(kDeviceNotesName, stored, sizeof stored, 0);

  // Bound while hidden, the notes page shows the device's notes when its tab is chosen.
  editor->setdefcord(CordOf("Plant", "radio", 10));
  editor->place(0, 0, 760, 600);
  ASSERT_TRUE(ClickTab(harness, form, 4));
  EXPECT_EQ(harness.text(notes, kNotes), "Oil pump");

  // The identity page alone hears of a definition change of its device.
  ASSERT_TRUE(ClickTab(harness, form, 0));
  Enter(ident, kIdentName, "Hall", 1008);
  EXPECT_TRUE(harness.enabled(ident, kIdentApply));
  editor->defevent(CordOf("Plant", "radio", 10));
  EXPECT_FALSE(harness.enabled(ident, kIdentApply));
  EXPECT_STREQ(Device("radio", 10).GetName(), "Hall");

  // The empty Cord unbinds every page: typed notes go nowhere.
  editor->setdefcord(Cord());
  ASSERT_TRUE(ClickTab(harness, form, 4));
  harness.type(notes, kNotes, "lost");
  EXPECT_EQ(StoredNotes(Device("radio", 10)), std::string("Oil pump") + '\0');

  // The Edit menu's commands go to the current page.
  ASSERT_TRUE(ClickTab(harness, form, 2));
  for (int32_t command : {2139, 2140, 2141, 2142})
    EXPECT_EQ(editor->editcmd(command), IODevPageTab(editor.get(), 2)->editcmd(command)) << command;
}

TEST_F(DevicePagesTest, UnlinkBindsEveryPageToTheStandAloneDefinition) {
  std::unique_ptr<QNDevPagePlus> editor(NewIODEVEditor(*host));
  auto &form = dynamic_cast<Form &>(*editor);
  auto &ident = dynamic_cast<Form &>(*IODevPageTab(editor.get(), 0));
  auto &notes = dynamic_cast<Form &>(*IODevPageTab(editor.get(), 4));
  editor->setdefcord(CordOf("Plant", "bus", 6));
  editor->place(0, 0, 760, 600);
  ASSERT_TRUE(Device("bus", 6).IsCopy());
  ASSERT_TRUE(ClickTab(harness, form, 4));
  EXPECT_FALSE(harness.enabled(notes, kNotes)) << "a copy's notes are read-only";

  ASSERT_TRUE(ClickTab(harness, form, 0));
  ASSERT_TRUE(harness.press(ident, 1019));
  DeviceDef &standalone = Device("bus", 6);
  ASSERT_FALSE(standalone.IsCopy());
  // The notes page now holds the new definition: typing reaches it.
  ASSERT_TRUE(ClickTab(harness, form, 4));
  EXPECT_TRUE(harness.enabled(notes, kNotes));
  harness.type(notes, kNotes, "Own");
  EXPECT_EQ(StoredNotes(standalone), std::string("Own") + '\0');
  EXPECT_FALSE(form.Action(1019));
  EXPECT_FALSE(form.Action(2)) << "Cancel does not close the editor";
  EXPECT_TRUE(Window(editor.get())->isVisible());
}

// ---- the notes page ----

TEST_F(DevicePagesTest, NotesAreStoredAsTypedWithTheirTerminator) {
  std::unique_ptr<QNDevPage> page(CreateIODEVNotes(*host));
  auto &form = dynamic_cast<Form &>(*page);
  DeviceDef &room = Device("radio", 10);
  page->setdefcord(CordOf("Plant", "radio", 10));
  page->place(0, 0, 500, 400);
  EXPECT_EQ(harness.text(form, kNotes), "");
  EXPECT_TRUE(harness.enabled(form, kNotes));

  SaveProject();
  harness.type(form, kNotes, "Run");
  EXPECT_EQ(StoredNotes(room), std::string("Run") + '\0');
  EXPECT_TRUE(theProjectMgr->IsChanged());
  // The same text again is no change.
  SaveProject();
  TextValue same("Run");
  EXPECT_TRUE(form.newvalue(kNotes, &same, 0));
  EXPECT_FALSE(theProjectMgr->IsChanged());

  // 8192 characters or more keep 8191 and the terminator.
  for (size_t size : {8191u, 8192u, 10000u}) {
    const std::string text(size, 'n');
    LongText value(text);
    form.newvalue(kNotes, &value, 0);
    EXPECT_EQ(StoredNotes(room), std::string(8191, 'n') + '\0') << size;
  }

  // "Apply" does nothing of its own.
  harness.type(form, kNotes, "\bX");
  const std::string before = StoredNotes(room);
  SaveProject();
  EXPECT_TRUE(harness.press(form, kNotesApply));
  EXPECT_EQ(StoredNotes(room), before);
  EXPECT_FALSE(theProjectMgr->IsChanged());
  EXPECT_TRUE(Window(page.get())->isVisible());
}

TEST_F(DevicePagesTest, NotesShowWhatIsStoredAndLockForACopiedDevice) {
  std::unique_ptr<QNDevPage> page(CreateIODEVNotes(*host));
  auto &form = dynamic_cast<Form &>(*page);
  // A value read from a file may lack its terminator: only its bytes show.
  const uint8_t unterminated[] = {'B', 'e', 'l', 't'};
  Device("bus", 5).SetAuxValue(kDeviceNotesName, unterminated, sizeof unterminated, 0);
  page->setdefcord(CordOf("Plant", "bus", 5));
  page->place(0, 0, 500, 400);
  EXPECT_EQ(harness.text(form, kNotes), "Belt");
  EXPECT_TRUE(harness.enabled(form, kNotes));
  EXPECT_TRUE(FormHarness::render(form, ReviewPath("device_notes")));

  page->setdefcord(CordOf("Plant", "bus", 6));
  EXPECT_FALSE(harness.enabled(form, kNotes)) << "a linked copy";
  page->setdefcord(CordOf("Plant", "radio", 10));
  EXPECT_TRUE(harness.enabled(form, kNotes));
  EXPECT_EQ(harness.text(form, kNotes), "");

  // A Cord that names no device, and the empty Cord, leave the edit as it
  // is and store nothing.
  for (const Cord &cord : {CordOf("Plant", "radio"), CordOf("Plant", "radio", 77), Cord()}) {
    page->setdefcord(cord);
    harness.type(form, kNotes, "x");
  }
  EXPECT_EQ(StoredNotes(Device("radio", 10)), "(none)");
}

// A device record from elsewhere may hold its notes twice: the page shows
// the first, and what is typed over it is what the device keeps, in the
// project file too.
TEST_F(DevicePagesTest, NotesStoredTwiceGiveWayToWhatIsTyped) {
  // Saved with a second value under a name one letter off, which the file
  // then gets as "Notes" too.
  const std::vector<uint8_t> first = DeviceNotesValue("First"), second = DeviceNotesValue("Second");
  Device("radio", 10).SetAuxValue(kDeviceNotesName, first.data(), static_cast<int32_t>(first.size()), 0);
  Device("radio", 10).SetAuxValue("NoteZ", second.data(), static_cast<int32_t>(second.size()), 0);
  const std::string path = DataFolder() + "NotesTwice.prj";
  const auto saveAndReopen = [&] {
    const char *error = nullptr;
    ASSERT_TRUE(theProjectMgr->SaveAs(path.c_str(), &error)) << (error ? error : "");
    std::string bytes;
    {
      std::ifstream in(path, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::string odd("NoteZ\0", 6);
    if (const size_t at = bytes.find(odd); at != std::string::npos) {
      bytes.replace(at, odd.size(), std::string("Notes\0", 6));
      std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
    ASSERT_TRUE(theProjectMgr->OpenProject(path.c_str(), 0, &error)) << (error ? error : "");
  };
  saveAndReopen();
  std::unique_ptr<QNDevPage> page(CreateIODEVNotes(*host));
  auto &form = dynamic_cast<Form &>(*page);
  page->setdefcord(CordOf("Plant", "radio", 10));
  page->place(0, 0, 500, 400);
  ASSERT_EQ(harness.text(form, kNotes), "First");

  harness.type(form, kNotes, std::string(8, '\b') + "Edited");
  EXPECT_EQ(StoredNotes(Device("radio", 10)), std::string("Edited") + '\0');
  saveAndReopen();
  page->setdefcord(CordOf("Plant", "radio", 10));
  EXPECT_EQ(harness.text(form, kNotes), "Edited");
  EXPECT_EQ(StoredNotes(Device("radio", 10)), std::string("Edited") + '\0');
  std::remove(path.c_str());
}

// ---- the Modbus device page ----

class ModbusPageTest : public DevicePagesTest {
protected:
  ModbusPageTest() {
    page.reset(NewMBDEVEditor(*host));
    form = dynamic_cast<Form *>(page.get());
  }
  void TearDown() override {
    page.reset();
    DevicePagesTest::TearDown();
  }
  void Show() {
    page->setdefcord(CordOf("Plant", "radio", 12));
    page->place(0, 0, 900, 700);
  }
  int32_t Icon() {
    auto *icon = dynamic_cast<FrmIconType *>(form->intl()->item(kOnLineIcon));
    return icon ? icon->shown : -2;
  }

  std::unique_ptr<QNDevPagePlus> page;
  Form *form = nullptr;
};

TEST_F(ModbusPageTest, ThePageShowsTheDeviceWithItsNotesInsideTheNotesGroup) {
  const uint8_t stored[] = {'M', 'e', 't', 'e', 'r', ' ', 'A', 0};
  Device("radio", 12).SetAuxValue(kDeviceNotesName, stored, sizeof stored, 0);
  Show();
  EXPECT_EQ(harness.text(*form, kName), "Meter");
  EXPECT_EQ(harness.text(*form, kAddress), "12");
  EXPECT_FALSE(harness.visible(*form, kOnLineIcon));
  EXPECT_FALSE(harness.visible(*form, kOnLineLabel));
  EXPECT_EQ(harness.text(*form, kStatusText), "");
  auto *picture = dynamic_cast<FrmIconType *>(form->intl()->item(kPicture));
  if (picture)
    EXPECT_EQ(picture->shown, 1462);
  // The notes page lies inside the group, 10 and 15 in, 20 and 25 smaller.
  auto *notes = dynamic_cast<Form *>(MBDevNotesPage(page.get()));
  ASSERT_NE(notes, nullptr);
  EXPECT_TRUE(Shown(MBDevNotesPage(page.get())));
  EXPECT_EQ(harness.text(*notes, kNotes), "Meter A");
  // (A child dialog's position reads in screen coordinates.)
  EXPECT_EQ(notes->left(0) - form->left(0), form->left(kNotesGroup) + 10);
  EXPECT_EQ(notes->top(0) - form->top(0), form->top(kNotesGroup) + 15);
  EXPECT_EQ(notes->width(0), form->width(kNotesGroup) - 20);
  EXPECT_EQ(notes->height(0), form->height(kNotesGroup) - 25);
  // Hidden and shown again, the page brings its notes back.
  page->hide();
  EXPECT_FALSE(Shown(MBDevNotesPage(page.get())));
  page->show();
  EXPECT_TRUE(Shown(MBDevNotesPage(page.get())));
  EXPECT_TRUE(FormHarness::render(*form, ReviewPath("modbus_device_page")));
}

TEST_F(ModbusPageTest, AddressesAreCheckedAndAMoveTakesTheReferencesAlong) {
  // The controller's own device is the first of its first comm: AHU1 at 5.
  struct Case {
    const char *typed;
    const char *shown; ///< empty: nothing to do
  } cases[] = {
      {"12", ""},
      {"247", "Invalid Device Address / Device Address 247 is reserved for master devices."},
      {"5", "Device address already exists / A device with address (5) already exists."},
      {"10", "Device address already exists / A device with address (10) already exists."},
      {"0", "Invalid Device Address / Device Address 0 is outside the device addresses 1 to 254."},
      {"255", "Invalid Device Address / Device Address 255 is outside the device addresses 1 to 254."},
      {"abc", "Invalid Device Address / \"abc\" is no device address: enter a number from 1 to 254."},
  };
  Show();
  for (const Case &c : cases) {
    std::string shown;
    if (*c.shown)
      ExpectError(shown);
    Enter(*form, kAddress, c.typed, kName);
    EXPECT_EQ(shown, c.shown) << c.typed;
    EXPECT_EQ(Device("radio", 12).GetAddress(), 12) << c.typed;
    EXPECT_EQ(harness.text(*form, kAddress), "12") << c.typed;
  }
  EXPECT_EQ(main.calls, std::vector<std::string>{}) << "nothing refreshed";

  // A free address moves the device, and a copy of it follows.
  CommDef &radio = *theProjectMgr->GetCommByCord(CordOf("Plant", "radio"));
  RefHolder<DeviceDef> mirror = CreateDeviceDefCopy(20, Device("radio", 12));
  radio.InsertDevice(mirror, -1);
  Enter(*form, kAddress, " 14", kName);
  EXPECT_EQ(theProjectMgr->GetDeviceByCord(CordOf("Plant", "radio", 12)), nullptr);
  EXPECT_STREQ(Device("radio", 14).GetName(), "Meter");
  EXPECT_EQ(mirror->GetSourceAddress(), 14);
  EXPECT_EQ(harness.text(*form, kAddress), "14");
  EXPECT_EQ(main.calls, std::vector<std::string>{"RefreshNode Plant.radio.DevAddr(14)"});
  EXPECT_TRUE(harness.enabled(*form, kApply));
  // The check goes to the new address.
  ASSERT_TRUE(harness.press(*form, kScanStatus));
  ASSERT_FALSE(RT().requests.empty());
  EXPECT_EQ(RT().requests.back().address, 14);
}

TEST_F(ModbusPageTest, ANameIsTakenAsTypedWithoutAUniquenessRule) {
  Show();
  Enter(*form, kName, "Room", kAddress);
  EXPECT_STREQ(Device("radio", 12).GetName(), "Room") << "another device's name is allowed";
  EXPECT_STREQ(Device("radio", 10).GetName(), "Room");
  EXPECT_EQ(main.calls, std::vector<std::string>{"RefreshNode Plant.radio.DevAddr(12)"});
  // Apply applies the texts again: nothing changed, nothing refreshed.
  ASSERT_TRUE(harness.press(*form, kApply));
  EXPECT_EQ(main.calls.size(), 1u);
  LongText value(std::string(300, 'm'));
  form->newvalue(kName, &value, 0);
  EXPECT_EQ(std::string(Device("radio", 12).GetName()), std::string(255, 'm'));

  // The empty Cord forgets the device: edits and the check go nowhere.
  page->setdefcord(Cord());
  Enter(*form, kName, "Gone", kAddress);
  Enter(*form, kAddress, "30", kName);
  harness.press(*form, kScanStatus);
  harness.press(*form, kApply);
  EXPECT_EQ(std::string(Device("radio", 12).GetName()), std::string(255, 'm'));
  EXPECT_TRUE(RT().requests.empty());
}

TEST_F(ModbusPageTest, TheCheckReadsRegisterSevenOnceAndShowsTheAnswer) {
  Show();
  // The device answers.
  ASSERT_TRUE(harness.press(*form, kScanStatus));
  ASSERT_EQ(RT().requests.size(), 1u);
  EXPECT_EQ(RT().requests[0].address, 12);
  EXPECT_EQ(RT().requests[0].pdu, (Bytes{3, 0, 7, 0, 1}));
  EXPECT_EQ(RT().requests[0].expectReply, 1);
  EXPECT_EQ(RT().requests[0].timeout, 0);
  EXPECT_TRUE(harness.visible(*form, kOnLineIcon));
  EXPECT_TRUE(harness.visible(*form, kOnLineLabel));
  EXPECT_EQ(Icon(), 2063);
  EXPECT_EQ(harness.text(*form, kStatusText), "Online");
  EXPECT_TRUE(FormHarness::render(*form, ReviewPath("modbus_device_online")));

  // No answer: the transaction's text.
  RT().resultStatus = 2;
  RT().resultText = "Receive timeout";
  ASSERT_TRUE(harness.press(*form, kScanStatus));
  EXPECT_EQ(Icon(), 2062);
  EXPECT_EQ(harness.text(*form, kStatusText), "Receive timeout");

  // The run time fails, out of step included: its text, and no retry.
  for (int32_t code : {kRTDeviceError, kRTNotInSync}) {
    RT().script["CommMBTransaction"] = [code](int) { return StatusResult(code, "Comm not running"); };
    const size_t before = RT().requests.size();
    ASSERT_TRUE(harness.press(*form, kScanStatus));
    EXPECT_EQ(RT().requests.size(), before + 1) << code;
    EXPECT_EQ(Icon(), 2062) << code;
    EXPECT_EQ(harness.text(*form, kStatusText), "Comm not running") << code;
  }
  EXPECT_EQ(main.calls, std::vector<std::string>{}) << "no resynchronisation asked";

  // Showing the page again hides the status until the next check.
  page->show();
  EXPECT_FALSE(harness.visible(*form, kOnLineIcon));
  EXPECT_EQ(harness.text(*form, kStatusText), "");
}

} // namespace deviceeditor

// ---- the program tab in the main window ----

namespace deviceeditorwindow {

using projecttree::CordOf;

/// The main window with this library's device editor over the plant, whose
/// controller answers through a scripted run time; "Room" has a program
/// with a monitor stored on the stub of its one block.
class ProgramTabInWindowTest : public mainwindow::MainWindowFixture {
protected:
  ProgramTabInWindowTest() {
    RegisterDevProgqnFactory(); // as start-up does
    TheMainWindowPages().ioDevicePage = [](Form &parent) -> QNDevPage * { return NewIODEVEditor(parent); };
    ControllerRTFactories factories;
    factories.ControllerRTRemoteDirectFactory = [](const char *, int32_t, const char *) -> ControllerRT * {
      return new deviceeditor::EditorRT;
    };
    SetControllerRTFactories(factories);
    window_ = std::make_unique<QNMainFormImpl>("");
    window_->showform();
    theMainForm = window_.get();
    projecttree::AddPlant(*theProjectMgr);
    AddProgram();
  }
  /// Gives Room of the open project its block and monitor and shows the
  /// project's tree again.
  void AddProgram() {
    DeviceDef &room = *theProjectMgr->GetDeviceByCord(CordOf("Plant", "radio", 10));
    RefHolder<FncBlkDef> av(CreateFncBlkDef(kBlkAV, "Level", 0));
    av->SetPosition(20000, 10000);
    room.AddBlock(av);
    auto model = CreateProqnContents(&room, nullptr);
    for (int32_t i = 0; i < model->ConnectionCount(); ++i)
      if (!model->Connection(i)->to && std::string(model->Connection(i)->from->Name()) == "Level")
        model->AddMonitor({model->Connection(i), 1, 0.5, 0});
    EXPECT_EQ(model->Monitors().size(), 1u);
    window_->RebuildTreeAndSelect(Cord());
  }
  ~ProgramTabInWindowTest() override {
    theMainForm = nullptr;
    window_.reset();
    SetControllerRTFactories(ControllerRTFactories());
  }
  Form &Editor() { return dynamic_cast<Form &>(*window_->ioDevicePage); }
  IODEVProg &Program() { return dynamic_cast<IODEVProg &>(*IODevPageTab(window_->ioDevicePage, 2)); }
  /// Room, on the plant's comm "radio", as the tree reports a click on it,
  /// with its "Program" tab on screen.
  void ShowRoomsProgram() {
    window_->treeselect(projecttree::TreeWindow::kTreeId, projecttree::TP({0, 2, 0}));
    ASSERT_TRUE(deviceeditor::ClickTab(harness, Editor(), 2));
    harness.settle();
    ASSERT_TRUE(Program().Model());
    ASSERT_EQ(Program().Model()->Monitors().size(), 1u);
  }

  std::unique_ptr<QNMainFormImpl> window_;
};

TEST_F(ProgramTabInWindowTest, OpeningAProjectWithTheProgramOnScreenLetsGoOfTheOldOneFirst) {
  TempFolder folder;
  const std::string other = folder.Path() + "other.prj";
  {
    // Another valid project: the same plant without the program.
    auto saved = RefHolder<ProjectMgr>(CreateProjectMgr());
    projecttree::AddPlant(*saved);
    const char *error = nullptr;
    ASSERT_TRUE(saved->SaveAs(other.c_str(), &error)) << (error ? error : "");
  }
  for (bool runMode : {false, true}) {
    ShowRoomsProgram();
    if (runMode)
      Program().Canvas()->SetLiveMode();
    Program().Canvas()->Refresh();
    window_->OpenProject(other.c_str());
    EXPECT_EQ(std::string(theProjectMgr->GetPath()), other) << runMode;
    EXPECT_FALSE(Program().Model()) << runMode;
    // The same steps again on the project just opened.
    AddProgram();
  }
}

TEST_F(ProgramTabInWindowTest, AProjectThatDoesNotOpenLeavesTheProgramShowing) {
  TempFolder folder;
  const std::string junk = folder.Path() + "junk.prj";
  {
    std::FILE *f = std::fopen(junk.c_str(), "wb");
    ASSERT_TRUE(f);
    // A record header over a body that holds no project.
    const std::string bytes = std::string("\x01\x02\x03\x04\xff\x03\x00\x00\x10\x00\x00\x00", 12) + std::string(16, 'x');
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  ShowRoomsProgram();
  harness.answer(kErrorDialogId, [this](Form &f) { harness.press(f, kPromptAffirm); });
  window_->OpenProject(junk.c_str());
  EXPECT_EQ(harness.pending(), 0u);
  ASSERT_TRUE(Program().Model()) << "the page shows the device of the project that stayed";
  EXPECT_EQ(Program().Model()->Monitors().size(), 1u);
  EXPECT_TRUE(Program().intl()->window()->isVisible());
}

} // namespace deviceeditorwindow
