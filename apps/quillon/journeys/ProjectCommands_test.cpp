// Journey: the project commands with each kind of node page showing. With
// the page of a node showing (a comm, a device with each of its tabs, the
// program tab in edit and in run mode, a Modbus device, a network
// controller, an ESP32 node, a viewer page), the user picks New, Open, Open
// of a recent project from the start page, Close, and Exit with and
// without changes. Nothing may crash, and no page may go on showing a node
// of the project that went. A Save As into a folder that does not exist
// says which file and why, and leaves the project's file, the title and
// the recent projects as they were.
#include "JourneyKit_test.h"

#include "progeditor/ProgramPage.h"
#include "forms/FrmToolBarType.h"
#include "nodepages/NodePages.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QListView>
#include <QTreeWidget>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

enum class Page {
  kComm,
  kDeviceIdentity,
  kDeviceHardware,
  kProgramEdit,
  kProgramRun,
  kDeviceHistory,
  kDeviceNotes,
  kModbusDevice,
  kNetworkController,
  kEsp32Node,
  kViewerPage,
};

/// The start page's list of recent projects and its open button.
constexpr int32_t kRecentList = 1237;
constexpr int32_t kOpenSelected = 1239;
/// The device editor's and the node editors' tab control.
constexpr int32_t kEditorTabs = 1050;

class ProjectCommandsJourney : public journey::JourneyTest {
protected:
  void SaveSite() {
    site_ = DataFolder() + "Site.prj";
    SaveSiteProject(site_);
  }

  /// The page the user expects for the selected node of the site (none
  /// for a folder or nothing selected).
  std::string PageOfSelection() {
    QTreeWidget *tree = Tree();
    QTreeWidgetItem *item = tree ? tree->currentItem() : nullptr;
    if (!item || !item->isSelected())
      return "";
    const std::string text = item->text(0).toStdString();
    const std::pair<const char *, const char *> pages[] = {
        {"Boiler", "device"},    {"Meter", "modbus"},   {"Sim", "comm"},       {"Harbour", "controller"},
        {"Plant", "controller"}, {"Quay", "esp32"},     {"Main Hall", "viewer"}, {"Roof", "viewer"}};
    for (const auto &[name, page] : pages)
      if (text.find(name) != std::string::npos)
        return page;
    return "";
  }
  /// Once the project went: no page but the start page and the page of
  /// the node now selected.
  void ExpectNothingOfTheOldProject(const char *after) {
    std::vector<std::string> shown = ShownPages();
    const std::string selected = PageOfSelection();
    shown.erase(std::remove_if(shown.begin(), shown.end(),
                               [&](const std::string &page) { return page == "start" || page == selected; }),
                shown.end());
    EXPECT_TRUE(shown.empty()) << after << ": still showing the " << shown.front() << " page\n" << TreeText();
  }

  /// Shows the page as the user gets to it: the tree, then the tab, then
  /// the tool bar.
  void Show(Page page) {
    harness_.settle();
    switch (page) {
    case Page::kComm:
      ASSERT_TRUE(ClickNode({"Harbour", "Sim"})) << TreeText();
      ASSERT_TRUE(Shown(window_->commPage));
      return;
    case Page::kModbusDevice:
      ASSERT_TRUE(ClickNode({"Harbour", "Sim", "Meter"})) << TreeText();
      ASSERT_TRUE(Shown(window_->modbusDevicePage));
      return;
    case Page::kNetworkController:
      ASSERT_TRUE(ClickNode({"Plant"})) << TreeText();
      ASSERT_TRUE(Shown(window_->controllerPage));
      return;
    case Page::kEsp32Node:
      ASSERT_TRUE(ClickNode({"Quay"})) << TreeText();
      ASSERT_TRUE(Shown(window_->espPage));
      return;
    case Page::kViewerPage:
      ASSERT_TRUE(ClickNode({"Viewer Pages", "Main Hall"})) << TreeText();
      ASSERT_TRUE(Shown(window_->viewerPage));
      return;
    default:
      break;
    }
    ASSERT_TRUE(ClickNode({"Harbour", "Sim", "Boiler"})) << TreeText();
    ASSERT_TRUE(Shown(window_->ioDevicePage));
    auto *editor = dynamic_cast<Form *>(window_->ioDevicePage);
    ASSERT_NE(editor, nullptr);
    const int tab = page == Page::kDeviceIdentity   ? 0
                    : page == Page::kDeviceHardware ? 1
                    : page == Page::kDeviceHistory  ? 3
                    : page == Page::kDeviceNotes    ? 4
                                                    : 2;
    ASSERT_TRUE(ClickTab(*editor, kEditorTabs, tab));
    ASSERT_TRUE(Shown(IODevPageTab(window_->ioDevicePage, tab)));
    if (page != Page::kProgramRun)
      return;
    auto *program = dynamic_cast<Form *>(IODevPageTab(window_->ioDevicePage, 2));
    ASSERT_NE(program, nullptr);
    auto *bar = dynamic_cast<FrmToolBarType *>(program->intl()->item(kBlockToolbarId));
    ASSERT_NE(bar, nullptr);
    bar->button(1)->trigger(); // "Run Mode"
    harness_.settle();
    harness_.tick(4);
  }

  void Walk(Page page) {
    SaveSite();
    Step("start the program on the site");
    ASSERT_NE(Start(site_), nullptr);
    ASSERT_NE(Node({"Harbour"}), nullptr) << TreeText();

    Step("show the page");
    Show(page);
    if (HasFatalFailure())
      return;

    Step("Project > New with the page showing");
    ASSERT_TRUE(Menu(kCmdNewProject));
    ExpectNothingOfTheOldProject("New");
    EXPECT_EQ(Node({"Harbour"}), nullptr) << TreeText();

    Step("Project > Open of the site from the new project");
    ChooseFile(site_);
    ASSERT_TRUE(Menu(kCmdOpenProject));
    ASSERT_NE(Node({"Harbour"}), nullptr) << TreeText();

    Step("show the page again");
    Show(page);
    if (HasFatalFailure())
      return;

    Step("Project > Open of the site with the page showing");
    ChooseFile(site_);
    ASSERT_TRUE(Menu(kCmdOpenProject));
    ASSERT_TRUE(Running());
    ExpectNothingOfTheOldProject("Open");
    ASSERT_NE(Node({"Harbour", "Sim", "Boiler"}), nullptr) << TreeText();

    Step("show the page after the open");
    Show(page);
    if (HasFatalFailure())
      return;

    Step("Project > Close with the page showing");
    ASSERT_TRUE(Menu(kCmdCloseProject));
    EXPECT_EQ(ShownPages(), std::vector<std::string>{"start"});
    EXPECT_EQ(Node({"Harbour"}), nullptr) << TreeText();

    Step("open the recent project from the start page");
    auto *start = dynamic_cast<Form *>(window_->startPage);
    ASSERT_NE(start, nullptr);
    ASSERT_TRUE(ClickRow(*start, kRecentList, 0));
    ASSERT_TRUE(harness_.press(*start, kOpenSelected));
    harness_.settle();
    ASSERT_NE(Node({"Harbour", "Sim", "Boiler"}), nullptr) << TreeText();
    EXPECT_NE(Title().find(site_), std::string::npos) << Title();

    Step("change the project, then show the page");
    AddViewerPage("Annex");
    if (HasFatalFailure())
      return;
    Show(page);
    if (HasFatalFailure())
      return;

    Step("Exit with changes, cancelled at the save offer");
    bool asked = false;
    AnswerSaveOffer(kPromptCancel, &asked);
    ASSERT_TRUE(Menu(kCmdExit));
    EXPECT_TRUE(asked);
    ASSERT_TRUE(Running());
    EXPECT_NE(Node({"Viewer Pages", "Annex"}), nullptr) << TreeText();

    Step("Exit with changes, not saved");
    asked = false;
    AnswerSaveOffer(1051, &asked);
    ASSERT_TRUE(Menu(kCmdExit));
    EXPECT_TRUE(asked);
    EXPECT_FALSE(Running());
    window_ = nullptr;
    AppExit();

    Step("start again: the site as saved, without the page of the unsaved change");
    ASSERT_NE(Start(site_), nullptr);
    EXPECT_EQ(Node({"Viewer Pages", "Annex"}), nullptr) << TreeText();

    Step("show the page and Exit without changes: no question");
    Show(page);
    if (HasFatalFailure())
      return;
    ASSERT_TRUE(Menu(kCmdExit));
    EXPECT_FALSE(Running());
    window_ = nullptr;
  }

  /// Chooses the path in the next file dialog once the dialog shows the
  /// project's file it starts on selected: it selects that file when it has
  /// read its folder, over a name typed before.
  void ChooseFileOverStart(const std::string &path) {
    harness_.answerdialog([path](QDialog &d) {
      auto *list = d.findChild<QListView *>("listView");
      QDeadlineTimer limit(10000); // only a hang reaches it
      while (list && !list->selectionModel()->hasSelection() && !limit.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      QCoreApplication::processEvents();
      EXPECT_TRUE(FormHarness::choosefiles(d, {path})) << path;
    });
  }

  std::string site_;
};

TEST_F(ProjectCommandsJourney, SaveAsIntoAMissingFolderLeavesTheProjectsFile) {
  SaveSite();
  const std::string elsewhere = DataFolder() + "missing/Elsewhere.prj";

  Step("start the program on the site; change it: a new viewer page");
  ASSERT_NE(Start(site_), nullptr);
  AddViewerPage("Annex");
  if (HasFatalFailure())
    return;
  const std::string title = Title();
  EXPECT_NE(title.find(site_), std::string::npos) << title;

  Step("Project > Save Project As into a folder that does not exist: the error names the file and why");
  std::string text, caption;
  ChooseFileOverStart(elsewhere);
  AnswerError(&text, &caption);
  ASSERT_TRUE(Menu(kCmdSaveProjectAs));
  EXPECT_EQ(harness_.pending(), 0u) << "the error was shown";
  EXPECT_EQ(caption, "Error");
  EXPECT_NE(text.find(elsewhere), std::string::npos) << text;
  EXPECT_NE(text.find("No such file or directory"), std::string::npos) << text;

  Step("the title still names the site");
  EXPECT_EQ(Title(), title);

  Step("Project > Save Project writes the site's file");
  const std::string before = Bytes(site_);
  ASSERT_TRUE(Menu(kCmdSaveProject));
  EXPECT_EQ(harness_.pending(), 0u);
  EXPECT_TRUE(Bytes(site_) != before) << "the new page reached the site's file";
  EXPECT_FALSE(std::filesystem::exists(DataFolder() + "missing"));

  Step("Project > Close: the recent projects hold the site, not the file that was never written");
  ASSERT_TRUE(Menu(kCmdCloseProject));
  auto *start = dynamic_cast<Form *>(window_->startPage);
  ASSERT_NE(start, nullptr);
  auto *list = qobject_cast<QTreeWidget *>(harness_.widget(*start, kRecentList));
  ASSERT_NE(list, nullptr);
  std::vector<std::string> names;
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    names.push_back(list->topLevelItem(i)->text(0).toStdString());
  EXPECT_EQ(names, std::vector<std::string>{"Site"});

  Step("open the site again: the new page is there");
  ASSERT_TRUE(ClickRow(*start, kRecentList, 0));
  ASSERT_TRUE(harness_.press(*start, kOpenSelected));
  harness_.settle();
  EXPECT_NE(Node({"Viewer Pages", "Annex"}), nullptr) << TreeText();
}

TEST_F(ProjectCommandsJourney, CommPage) { Walk(Page::kComm); }
TEST_F(ProjectCommandsJourney, DeviceIdentityTab) { Walk(Page::kDeviceIdentity); }
TEST_F(ProjectCommandsJourney, DeviceHardwareTab) { Walk(Page::kDeviceHardware); }
TEST_F(ProjectCommandsJourney, ProgramTabInEditMode) { Walk(Page::kProgramEdit); }
TEST_F(ProjectCommandsJourney, ProgramTabInRunMode) { Walk(Page::kProgramRun); }
TEST_F(ProjectCommandsJourney, DeviceHistoryTab) { Walk(Page::kDeviceHistory); }
TEST_F(ProjectCommandsJourney, DeviceNotesTab) { Walk(Page::kDeviceNotes); }
TEST_F(ProjectCommandsJourney, ModbusDevicePage) { Walk(Page::kModbusDevice); }
TEST_F(ProjectCommandsJourney, NetworkControllerPage) { Walk(Page::kNetworkController); }
TEST_F(ProjectCommandsJourney, Esp32NodePage) { Walk(Page::kEsp32Node); }
TEST_F(ProjectCommandsJourney, ViewerPage) { Walk(Page::kViewerPage); }

} // namespace
