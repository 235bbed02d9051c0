// The kit of the user journeys: the main program started in-process as the
// program starts it (its ports moved, a stand-in monitor), driven through
// what a user has: the menus, the project tree, the pages, tool bars and
// dialogs, the mouse and the keys (the form harness), and the files a user
// sees. A journey is a list of named steps; a failure names its step and
// saves a picture of the window (and of a dialog that is up) into the
// journey's output folder. docs/journeys.md says how to write one.
#pragma once

#include "quillon/QuillonTestKit_test.h"
#include "quillon/AppStartup.h"
#include "quillon/QuitOnSignal.h"

#include "base/ProgramFolders.h"
#include "base/RecordFiles.h"
#include "blocks/AVFncBlkDef.h"
#include "blocks/FXFncBlkDef.h"
#include "base/TestPeer.h"
#include "cloud/ServerHosts.h"
#include "forms/CommonDialogs.h"
#include "forms/Form.h"
#include "forms/testkit/FormHarness.h"
#include "forms/Formintl.h"
#include "forms/FrmTreeType.h"
#include "forms/OpenDialogList.h"
#include "net/MonitorStandIn_test.h"
#include "pageeditor/PageDialogs.h"
#include "platform/ResourceSet.h"
#include "progcore/MonitorInfo.h"
#include "project/COMMPortDef.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/DeviceDef.h"
#include "project/DeviceModels.h"
#include "project/ProjectMgr.h"
#include "project/SimNVStore.h"
#include "shell/AddCommDlg.h"
#include "shell/AddDeviceDlg.h"
#include "shell/MainWindow.h"
#include "shell/QNMainForm.h"
#include "simulator/SimNVFile.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QTabBar>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

/// A step that crosses a fault whose fix has not landed yet: the journey
/// stops here, reported as skipped with the fault's name. The line goes
/// once the fix is merged, and the journey then walks on through the step.
/// With QUILLON_JOURNEY_KNOWN_FAULTS=cross in the environment every journey
/// walks on through its known faults (to see whether a fix holds).
#define JOURNEY_KNOWN_FAULT(fault)                                                                                    \
  switch (0)                                                                                                          \
  case 0:                                                                                                             \
  default:                                                                                                            \
    if (journey::CrossKnownFaults()) {                                                                                \
    } else                                                                                                            \
      GTEST_SKIP() << "KNOWN FAULT (fix pending): " << (fault)

namespace journey {

/// OK in the summary of Device > Import Device.
inline constexpr int32_t kImportSummaryOk = 1112;

inline bool CrossKnownFaults() {
  const char *cross = std::getenv("QUILLON_JOURNEY_KNOWN_FAULTS");
  return cross && std::string(cross) == "cross";
}

/// The folder of a journey's pictures: <output>/<suite>.<test>/.
inline std::string OutputFolder() {
  const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "journey";
  return std::string(QUILLON_JOURNEY_OUTPUT) + "/" + name + "/";
}

/// A step's name as a file name: letters and digits, the rest as '-'.
inline std::string FileNameOf(const std::string &step) {
  std::string out;
  for (char c : step)
    out += std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
  return out.substr(0, 80);
}

/// Saves what the user sees: the main window, and the modal dialog on top
/// of it when one is up. Answers the files written.
inline std::vector<std::string> SavePictures(const std::string &stem) {
  std::vector<std::string> written;
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(stem).parent_path(), ignored);
  if (auto *window = dynamic_cast<Form *>(theMainForm))
    if (FormHarness::render(*window, stem + ".png"))
      written.push_back(stem + ".png");
  if (QWidget *modal = QApplication::activeModalWidget())
    if (modal->grab().save(QString::fromStdString(stem + "-dialog.png")))
      written.push_back(stem + "-dialog.png");
  return written;
}

/// Hears every failure of a journey: the first one of a step saves the
/// pictures and says where they went. One per program, installed with the
/// first journey.
class StepRecorder : public ::testing::EmptyTestEventListener {
public:
  static StepRecorder &Get() {
    static StepRecorder *recorder = [] {
      auto *made = new StepRecorder;
      ::testing::UnitTest::GetInstance()->listeners().Append(made); // owned by the list
      return made;
    }();
    return *recorder;
  }
  /// Called from the journey's SetUp, where the test's name is known (the
  /// failure events run under the lock that asking for it takes).
  void Begin() {
    folder_ = OutputFolder();
    number_ = 0;
    step_ = "start-up";
    saved_ = false;
    active_ = true;
  }
  void End() { active_ = false; }
  void Step(const std::string &name) {
    ++number_;
    step_ = name;
    saved_ = false;
    std::fprintf(stderr, "[journey] step %d: %s\n", number_, name.c_str());
  }
  const std::string &Current() const { return step_; }

  void OnTestPartResult(const ::testing::TestPartResult &result) override {
    if (!active_ || !result.failed() || saved_)
      return;
    saved_ = true;
    char number[16];
    std::snprintf(number, sizeof number, "%02d-", number_);
    const std::vector<std::string> files = SavePictures(folder_ + number + FileNameOf(step_));
    std::fprintf(stderr, "[journey] FAILED at step %d: %s\n", number_, step_.c_str());
    for (const std::string &file : files)
      std::fprintf(stderr, "[journey]   picture: %s\n", file.c_str());
  }

private:
  std::string folder_;
  int number_ = 0;
  std::string step_;
  bool saved_ = false;
  bool active_ = false;
};

class JourneyTest : public ::testing::Test {
protected:
  void SetUp() override {
    StepRecorder::Get().Begin();
    http_ = quillontest::FreePortBlock(1);
    ASSERT_NE(http_, 0);
    MoveFixedServerPort(FixedServerPort::kLocalHttpFirst, http_);
    MoveFixedServerPort(FixedServerPort::kMonitor, monitor_.Port());
    // The viewer pages' folder shows in the tree, as the OEM configurations
    // with the viewer have it.
    oem_ = DataFolder() + "journey-oem.txt";
    std::ofstream(oem_) << "CreateViewerMenuItem=true\n";
    oemOverride_.emplace("QUILLON_OEM_OVERRIDE", oem_);
    // The page files the build copies beside the program, as the program
    // finds them there.
    resources_.emplace("QUILLON_RESOURCES",
                       std::filesystem::path(QUILLON_PROGRAM).parent_path().string() + "/resources/");
  }
  void TearDown() override {
    trace_.reset();
    // A journey that stopped early leaves as the user would: Exit, the
    // changes not saved.
    // (Answers a failed step left queued may take the first save offer.)
    for (int attempt = 0; attempt < 3 && Running() && window_; ++attempt) {
      harness_.answer(kYesNoCancelDialogId, [this](Form &f) { harness_.press(f, 1051); });
      harness_.menu(*window_, kCmdExit);
      harness_.settle();
    }
    window_ = nullptr;
    AppExit();
    RestoreFixedServerPorts();
    ResetServerLookups();
    for (const std::string &f : harness_.failures())
      ADD_FAILURE() << "dialog: " << f;
    StepRecorder::Get().End();
  }

  // ---- steps ----
  /// Begins the next step: its name is on every failure until the next one.
  void Step(const std::string &name) {
    StepRecorder::Get().Step(name);
    trace_.reset();
    trace_.emplace(__FILE__, __LINE__, "journey step: " + name);
  }

  // ---- the files a user has ----
  /// The sites' Marlo6 "Boiler" (5): an AV "Setpoint" that may be switched
  /// to manual, an FX "Doubled" computing "Setpoint * 2", and the monitors
  /// the user placed on the wire between them and on Doubled's output.
  static RefHolder<DeviceDef> SiteBoiler() {
    RefHolder<DeviceDef> boiler = CreateDeviceDef(kModelMarlo6, "Boiler", 5, 0);
    auto *setpoint = new AVFncBlkDef("Setpoint");
    setpoint->SetPosition(20000, 12000);
    setpoint->ManualOverride = 1; // its editor's manual override ticked
    boiler->AddBlock(RefHolder<FncBlkDef>(setpoint));
    auto *doubled = new FXFncBlkDef("Doubled");
    doubled->SetFormula("Setpoint * 2");
    doubled->SetPosition(50000, 12000);
    boiler->AddBlock(RefHolder<FncBlkDef>(doubled));
    const std::vector<uint8_t> monitors =
        WriteMonitorInfo({{"Setpoint", "Doubled", 2, 0.5, 0}, {"Doubled", "Doubled", 1, 0.5, 0}});
    boiler->SetAuxValue(kMonitorInfoName, monitors.data(), static_cast<int32_t>(monitors.size()), 0);
    return boiler;
  }
  /// The site a user saved before: a hosted controller "Harbour" with a
  /// Marlo6 "Boiler" (5; an AV "Setpoint" that may be switched to manual,
  /// and an FX "Doubled" computing
  /// "Setpoint * 2", monitors on the wire between them and on
  /// Doubled's output) and a Modbus meter "Meter" (9) on its simulated
  /// comm "Sim", a network controller "Plant", an ESP32 node "Quay" whose
  /// address nothing answers, and the viewer pages "Main Hall" and "Roof".
  void SaveSiteProject(const std::string &path) {
    RefHolder<ProjectMgr> project(CreateProjectMgr());
    RefHolder<ControllerDef> harbour = CreateControllerDef(kControllerHosted, false, "Harbour");
    RefHolder<CommDef> sim = CreateCommDef(kPortSimulated, false, "Sim");
    harbour->InsertComm(sim, -1);
    sim->InsertDevice(SiteBoiler(), -1);
    sim->InsertDevice(CreateDeviceDef(kModelMBDev, "Meter", 9, 0), -1);
    project->AddController(harbour);
    project->AddController(CreateControllerDef(kControllerNetwork, false, "Plant"));
    RefHolder<DeviceDef> quay = CreateDeviceWithController(28, false, "Quay", 20);
    RefHolder<ControllerDef> node = GetOwnerControllerHolder(*quay);
    ControllerConnection connection = node->GetConnection();
    std::snprintf(connection.Host, sizeof connection.Host, "127.0.0.1");
    connection.Port = quillontest::FreePortBlock(1); // nothing listens there
    node->SetConnection(connection);
    project->AddController(node);
    project->NewPage("Main Hall");
    project->NewPage("Roof");
    const char *error = nullptr;
    ASSERT_TRUE(project->SaveAs(path.c_str(), &error)) << (error ? error : "");
  }
  /// The plant a user saved before: the network controller "Plant" with the
  /// RS485 comm "Line", on it the sites' "Boiler" (5) and the devices more;
  /// the viewer pages named.
  void SavePlantSite(const std::string &path, const std::vector<RefHolder<DeviceDef>> &more = {},
                     const std::vector<std::string> &pages = {}) {
    RefHolder<ProjectMgr> project(CreateProjectMgr());
    RefHolder<ControllerDef> plant = CreateControllerDef(kControllerNetwork, false, "Plant");
    RefHolder<CommDef> line = CreateCommDef(kPortSerial, false, "Line");
    plant->InsertComm(line, -1);
    line->InsertDevice(SiteBoiler(), -1);
    for (const RefHolder<DeviceDef> &device : more)
      line->InsertDevice(device, -1);
    project->AddController(plant);
    for (const std::string &page : pages)
      project->NewPage(page.c_str());
    const char *error = nullptr;
    ASSERT_TRUE(project->SaveAs(path.c_str(), &error)) << (error ? error : "");
  }
  /// A file's bytes ("" when it cannot be read).
  static std::string Bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // ---- the program ----
  /// Starts the program as it starts, with the project file (blank: none)
  /// on its command line.
  QNMainFormImpl *Start(const std::string &project = "") {
    // As the program's own start-up: SIGTERM leaves through File > Exit.
    InstallQuitOnSignal();
    if (!AppInitWith(project.c_str(), ProgramResources()))
      return nullptr;
    window_ = dynamic_cast<QNMainFormImpl *>(theMainForm);
    harness_.settle();
    return window_;
  }
  /// Whether the main window is still there.
  bool Running() const { return theMainForm != nullptr; }

  // ---- what a user does ----
  /// Picks a command from the main window's menus.
  bool Menu(int32_t command) {
    const bool picked = window_ && harness_.menu(*window_, command);
    harness_.settle();
    return picked;
  }
  /// Answers the next save offer: 1052 Yes, 1051 No, 5 Cancel.
  void AnswerSaveOffer(int32_t button, bool *asked = nullptr) {
    harness_.answer(kYesNoCancelDialogId, [this, button, asked](Form &f) {
      if (asked)
        *asked = true;
      harness_.press(f, button);
    });
  }
  /// SIGTERM, as a logout or a service manager sends it: the program leaves
  /// as through File > Exit, asking first when the project has changes
  /// (answer before). True once the signal was taken up: the program ended,
  /// or an answer queued was used.
  bool Sigterm() {
    const size_t queued = harness_.pending();
    if (std::raise(SIGTERM) != 0)
      return false;
    const bool taken = Until([&] { return !Running() || harness_.pending() < queued; });
    harness_.settle();
    return taken;
  }
  /// Exit, No to the save offer: the program ends.
  void ExitWithoutSaving() {
    AnswerSaveOffer(1051);
    ASSERT_TRUE(Menu(kCmdExit));
    EXPECT_FALSE(Running());
    window_ = nullptr;
  }
  /// The record file of the simulated values that the device of the project
  /// file takes up when the file is opened again ("" without such a device).
  static std::string ValuesFileOnOpening(const std::string &file, const char *controllerName, const char *commName,
                                         int32_t address) {
    RefHolder<ProjectMgr> project(CreateProjectMgr());
    const char *error = nullptr;
    if (!project->OpenProject(file.c_str(), 1, &error)) {
      ADD_FAILURE() << error;
      return "";
    }
    ControllerDef *controller = project->GetController(project->FindController(controllerName));
    CommDef *comm = controller ? controller->GetComm(controller->FindCommIndex(commName)) : nullptr;
    DeviceDef *device = comm ? comm->GetDevice(comm->FindDeviceIndex(address)) : nullptr;
    if (!device)
      return "";
    const std::shared_ptr<SimNVStore> store = controller->GetParent()->GetSimNVStore();
    const std::lock_guard<std::mutex> hold(store->Lock());
    return store->FileName(device->SimNVKey());
  }
  /// The value of the block in the values file (none: -1).
  static float SavedValue(const std::string &file, const char *block) {
    std::vector<uint8_t> bytes(4096);
    const int64_t read = ReadRecFile(file.c_str(), bytes.data(), static_cast<int64_t>(bytes.size()), nullptr);
    SimNVContent content;
    if (read < 0 || !ParseSimNVRecord(bytes.data(), static_cast<size_t>(read), content))
      return -1.0f;
    for (const SimNVEntry &entry : content.entries)
      if (entry.name == block)
        return entry.value;
    return -1.0f;
  }
  /// The names of the pages in the tree's "Viewer Pages" folder.
  std::vector<std::string> PageNames() {
    std::vector<std::string> names;
    QTreeWidgetItem *folder = Node({"Viewer Pages"});
    for (int i = 0; folder && i < folder->childCount(); ++i)
      names.push_back(folder->child(i)->text(0).toStdString());
    return names;
  }
  /// Chooses the file in the next file dialog.
  void ChooseFile(const std::string &path) {
    harness_.answerdialog([path](QDialog &d) { EXPECT_TRUE(FormHarness::choosefiles(d, {path})) << path; });
  }
  /// Presses OK in the next error box and keeps its text.
  void AnswerError(std::string *text = nullptr, std::string *caption = nullptr) {
    harness_.answer(kErrorDialogId, [this, text, caption](Form &f) {
      if (text)
        *text = harness_.text(f, kPromptMessage);
      if (caption)
        *caption = f.intl()->window()->windowTitle().toStdString();
      harness_.press(f, kPromptAffirm);
    });
  }

  /// Device > Import Device of the file, OK in its summary; the summary's text.
  std::string ImportWithOk(const std::string &path) {
    std::string summary;
    harness_.answer(kOkCancelDialogId, [&](Form &f) {
      summary = harness_.text(f, kPromptMessage);
      harness_.press(f, kImportSummaryOk);
    });
    ChooseFile(path);
    EXPECT_TRUE(Menu(kCmdImportDevice));
    return summary;
  }
  /// A change the user makes: a new viewer page in the "Viewer Pages"
  /// folder, named in the new-page dialog.
  void AddViewerPage(const std::string &name) {
    ASSERT_TRUE(ClickNode({"Viewer Pages"})) << TreeText();
    harness_.answer(kNewPageDialogId, [this, name](Form &f) {
      harness_.type(f, kPageNameEdit, std::string(name.size() + 8, '\b') + name);
      harness_.press(f, kPageDialogOk);
    });
    ASSERT_TRUE(Menu(kCmdNewPage));
    ASSERT_NE(Node({"Viewer Pages", name}), nullptr) << TreeText();
  }

  /// The project tree as a user sees it.
  QTreeWidget *Tree() { return window_ ? TreeOf(*window_, kMainTree) : nullptr; }
  /// The tree of a form's tree control (the project tree, a finder's).
  QTreeWidget *TreeOf(Form &form, int32_t id) {
    QWidget *widget = harness_.widget(form, id);
    auto *tree = qobject_cast<QTreeWidget *>(widget);
    return tree ? tree : (widget ? widget->findChild<QTreeWidget *>() : nullptr);
  }
  /// The node of the tree reached from the top through nodes whose texts
  /// contain the parts in turn (an empty part: the first node at that level).
  static QTreeWidgetItem *NodeIn(QTreeWidget *tree, const std::vector<std::string> &parts) {
    if (!tree)
      return nullptr;
    QTreeWidgetItem *at = nullptr;
    for (const std::string &part : parts) {
      const int count = at ? at->childCount() : tree->topLevelItemCount();
      QTreeWidgetItem *found = nullptr;
      for (int i = 0; i < count && !found; ++i) {
        QTreeWidgetItem *item = at ? at->child(i) : tree->topLevelItem(i);
        if (item->text(0).toStdString().find(part) != std::string::npos)
          found = item;
      }
      if (!found)
        return nullptr;
      at = found;
    }
    return at;
  }
  /// The node of the project tree, as NodeIn finds it.
  QTreeWidgetItem *Node(const std::vector<std::string> &parts) { return NodeIn(Tree(), parts); }
  /// Opens the nodes above it (as a click on their arrows does) and
  /// scrolls the node of the form's tree control into view: where the
  /// pointer finds it, in the control's coordinates; none without the node.
  std::optional<QPoint> TreeNodePoint(Form &form, int32_t id, const std::vector<std::string> &parts) {
    QTreeWidget *tree = TreeOf(form, id);
    QTreeWidgetItem *node = NodeIn(tree, parts);
    if (!node)
      return std::nullopt;
    for (QTreeWidgetItem *up = node->parent(); up; up = up->parent())
      tree->expandItem(up);
    tree->scrollToItem(node);
    harness_.settle();
    const QPoint at = tree->viewport()->mapTo(tree, tree->visualItemRect(node).center());
    QWidget *control = harness_.widget(form, id);
    return control == tree ? at : tree->mapTo(control, at);
  }
  /// Clicks the node of the form's tree control, the nodes above it opened
  /// first; false when there is no such node.
  bool ClickTreeNode(Form &form, int32_t id, const std::vector<std::string> &parts) {
    QTreeWidget *tree = TreeOf(form, id);
    QTreeWidgetItem *node = NodeIn(tree, parts);
    const std::optional<QPoint> at = TreeNodePoint(form, id, parts);
    if (!node || !at)
      return false;
    const bool clicked = harness_.click(form, id, *at);
    harness_.settle();
    // The node clicked, whatever the click made of its text.
    return clicked && tree->currentItem() == node;
  }
  /// Clicks the node of the project tree.
  bool ClickNode(const std::vector<std::string> &parts) {
    return window_ && ClickTreeNode(*window_, kMainTree, parts);
  }
  /// The texts from the top of the tree down to its current node; empty
  /// without one.
  std::vector<std::string> CurrentNodePath() {
    std::vector<std::string> path;
    for (const QTreeWidgetItem *at = Tree() ? Tree()->currentItem() : nullptr; at; at = at->parent())
      path.insert(path.begin(), at->text(0).toStdString());
    return path;
  }
  /// Device > Add Device(s) with nothing or a controller selected: the row
  /// of the add-comm dialog that adds kind (an AddNodeKind: a comm kind, or
  /// a controller kind, which the dialog offers when allowControllers);
  /// false without such a row or when the command did not run.
  bool AddFromCommDialog(int32_t kind, bool allowControllers) {
    const std::vector<AddCommRow> rows = AddCommRows(allowControllers);
    const auto found = std::find_if(rows.begin(), rows.end(), [kind](const AddCommRow &r) { return r.kind == kind; });
    if (found == rows.end())
      return false;
    const int row = static_cast<int>(found - rows.begin());
    harness_.answer(kAddCommDialogId, [this, row](Form &f) {
      harness_.choose(f, kAddCommList, row);
      harness_.press(f, kAddCommAdd);
    });
    return Menu(kCmdAddDevice);
  }
  /// The same with the RS485 row.
  bool AddRs485Comm(bool allowControllers) { return AddFromCommDialog(kAddCommRS485, allowControllers); }
  /// Device > Add Device(s) on the comm the tree shows, the dialog's first
  /// model at the addresses typed; the path of the node selected after it
  /// (the device added), empty when the command did not run.
  std::vector<std::string> AddDevices(const std::string &addresses) {
    harness_.answer(kAddDeviceDialogId, [this, addresses](Form &f) {
      harness_.type(f, kAddDeviceAddresses, addresses);
      harness_.press(f, kAddDeviceAdd);
    });
    if (!Menu(kCmdAddDevice))
      return {};
    return CurrentNodePath();
  }
  /// The texts of the tree's nodes, indented by level (for messages).
  std::string TreeText() { return TreeTextOf(Tree()); }
  static std::string TreeTextOf(QTreeWidget *tree) {
    std::string out;
    std::function<void(QTreeWidgetItem *, int)> walk = [&](QTreeWidgetItem *item, int depth) {
      out += std::string(static_cast<size_t>(depth) * 2, ' ') + item->text(0).toStdString() + "\n";
      for (int i = 0; i < item->childCount(); ++i)
        walk(item->child(i), depth + 1);
    };
    if (tree)
      for (int i = 0; i < tree->topLevelItemCount(); ++i)
        walk(tree->topLevelItem(i), 0);
    return out;
  }
  /// Clicks row n of a list view (a report list) as the pointer would.
  bool ClickRow(Form &form, int32_t id, int row) {
    QWidget *widget = harness_.widget(form, id);
    auto *view = qobject_cast<QAbstractItemView *>(widget);
    if (!view && widget)
      view = widget->findChild<QAbstractItemView *>();
    if (!view || !view->model() || row >= view->model()->rowCount())
      return false;
    const QModelIndex index = view->model()->index(row, 0);
    view->scrollTo(index);
    const QPoint at = view->viewport()->mapTo(widget, view->visualRect(index).center());
    const bool clicked = harness_.click(form, id, at);
    harness_.settle();
    return clicked;
  }
  /// Clicks tab n of a tab control as the pointer would.
  bool ClickTab(Form &form, int32_t id, int n) {
    QWidget *bar = harness_.widget(form, id);
    auto *tabBar = qobject_cast<QTabBar *>(bar);
    if (!tabBar && bar)
      tabBar = bar->findChild<QTabBar *>();
    if (!tabBar || n >= tabBar->count())
      return false;
    const bool clicked = harness_.click(form, id, tabBar->mapTo(bar, tabBar->tabRect(n).center()));
    harness_.settle();
    return clicked;
  }

  /// The open window (or form within one) made last from the resource;
  /// null when none is open.
  static Form *ShownForm(int32_t resourceId) {
    Form *found = nullptr;
    for (int i = 0; i < theOpenDialogList.count(); ++i)
      if (Formintl *open = theOpenDialogList.at(i); open && open->resourceId == resourceId)
        found = open->form;
    return found;
  }
  /// Runs the loop, ticking, until the condition holds; false after the
  /// limit.
  bool Until(const std::function<bool()> &done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end)
        return false;
      harness_.tick();
      harness_.settle();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // ---- what a user sees ----
  static bool Shown(QNDevPage *page) {
    auto *form = dynamic_cast<Form *>(page);
    return form && form->intl()->window()->isVisible();
  }
  static bool Shown(AppPage *page) {
    auto *form = dynamic_cast<Form *>(page);
    return form && form->intl()->window()->isVisible();
  }
  /// The node pages shown in the page area, by name.
  std::vector<std::string> ShownPages() {
    std::vector<std::string> shown;
    if (!window_)
      return shown;
    const std::pair<const char *, AppPage *> pages[] = {
        {"start", window_->startPage},           {"controller", window_->controllerPage},
        {"esp32", window_->espPage},             {"comm", window_->commPage},
        {"project", window_->projectPage},       {"device", window_->ioDevicePage},
        {"modbus", window_->modbusDevicePage},   {"viewer", window_->viewerPage}};
    for (const auto &[name, page] : pages)
      if (Shown(page))
        shown.emplace_back(name);
    return shown;
  }
  std::string Title() { return window_ ? window_->intl()->window()->windowTitle().toStdString() : ""; }

  FakeMonitor monitor_;
  FormHarness harness_;
  QNMainFormImpl *window_ = nullptr;
  int http_ = 0;

private:
  std::string oem_;
  std::optional<ScopedEnv> oemOverride_;
  std::optional<ScopedEnv> resources_;
  std::optional<::testing::ScopedTrace> trace_;
};

} // namespace journey
