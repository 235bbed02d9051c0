// Test helpers for the main window: recording pages that write down every
// call the window makes on them, a main window that records its commands,
// and a fixture that builds the window over the shipped OEM configuration
// with a small project in its tree.
#pragma once

#include "forms/Formintl.h"
#include "forms/FrmIconType.h"
#include "forms/FrmTreeType.h"
#include "forms/testkit/FormHarness.h"
#include "pages/PageDef.h"
#include "platform/ResourceSet.h"
#include "shell/MainWindow.h"
#include "shell/MainWindowPages.h"
#include "shell/ProjectTree_test.h"
#include "shellcore/OemConfig.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QTreeWidget>

#include <functional>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

/// Test output: "40012 \"Add Device(s)...\"", " -" for a separator, "(off)" when disabled.
inline void PrintTo(const PopupMenuItem &item, std::ostream *out) {
  if (item.separator())
    *out << "-";
  else
    *out << item.command << " \"" << item.text << "\"" << (item.enabled ? "" : " (off)");
}

namespace mainwindow {

using Log = std::vector<std::string>;

inline std::string CordText(const Cord &c) { return c.IsEmpty() ? std::string("-") : std::string(c.ToText()); }

/// The project image as SaveToMemory gives it.
inline std::string ProjectImage(ProjectMgr &project) {
  uint8_t *data = nullptr;
  int32_t length = 0;
  project.SaveToMemory(&data, &length);
  std::string bytes(reinterpret_cast<const char *>(data), static_cast<size_t>(length));
  delete[] data;
  return bytes;
}

/// Writes down a page's calls as "<name> <call> <arguments>".
template <typename Base> class RecordingPageOf : public Base {
public:
  RecordingPageOf(std::string name, Log &log) : name_(std::move(name)), log_(log) {}
  void show() override { Write("show"); }
  void place(int32_t x, int32_t y, int32_t w, int32_t h) override {
    Write("place " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " + std::to_string(h));
  }
  void hide() override { Write("hide"); }
  bool editcmd(int32_t command) override {
    Write("editcmd " + std::to_string(command));
    return true;
  }
  void shutdown() override { Write("shutdown"); }

protected:
  void Write(const std::string &what) { log_.push_back(name_ + " " + what); }

private:
  std::string name_;
  Log &log_;
};

/// A node page (and the start page, with its recent-project list);
/// onSetDefCord runs after each setdefcord.
class RecordingPage : public RecordingPageOf<QNDevPage>, public StartPageEditor {
public:
  using RecordingPageOf::RecordingPageOf;
  void AddRecentProject(const char *path) override { Write(std::string("AddRecentProject ") + path); }
  void setdefcord(Cord cord) override {
    Write("setdefcord " + CordText(cord));
    if (onSetDefCord)
      onSetDefCord();
  }
  std::function<void()> onSetDefCord;
};

class RecordingViewerPage : public RecordingPageOf<QNViewerPage> {
public:
  using RecordingPageOf::RecordingPageOf;
  void setpage(PageDef *page) override { Write(std::string("setpage ") + (page ? page->GetName() : "-")); }
  void ClearPage() override { Write("ClearPage"); }
};

/// The main window with its commands written down before they run.
class RecordingMainWindow : public QNMainFormImpl {
public:
  RecordingMainWindow(const char *commandLine, Log &log) : QNMainFormImpl(commandLine), log_(log) {}
  bool Action(int32_t id) override {
    log_.push_back("Action " + std::to_string(id));
    lastAnswer = QNMainFormImpl::Action(id);
    return lastAnswer;
  }
  /// What the last Action answered.
  bool lastAnswer = false;
  bool RetryAfterResync(Cord cord, ControllerRT &, const StatusResult &) override {
    log_.push_back("RetryAfterResync " + CordText(cord));
    return true;
  }

private:
  Log &log_;
};

/// The tree of the small project: the full tree of ProjectTree_test.h with
/// a Modbus device "Meter" at 11 and a MarloE "Node" at 12 added to the
/// plant's comm "radio".
inline std::string SmallProjectListing() {
  std::string listing = projecttree::kFullListing;
  const std::string room = "    Room(10) 5 6\n";
  listing.insert(listing.find(room) + room.size(), "    Meter(11) 43 44\n    Node(12) 11 12\n");
  return listing;
}

class MainWindowFixture : public ::testing::Test {
protected:
  MainWindowFixture() {
    RestoreOemDefaults();
    std::string detail;
    EXPECT_TRUE(ReadOemConfig(detail, ProgramResources())) << detail;
    SetSelectFirstInsertedNode(false);
    RegisterMainWindowControls();
    MainWindowPages &pages = TheMainWindowPages();
    pages.startPage = [this](Form &, StartPageParent &) -> AppPage * { return Page("start"); };
    pages.controllerPage = [this](Form &) { return Page("controller"); };
    pages.espPage = [this](Form &) { return Page("esp"); };
    pages.commPage = [this](Form &) { return Page("comm"); };
    pages.projectPage = [this](Form &) { return Page("project"); };
    pages.ioDevicePage = [this](Form &) { return Page("io"); };
    pages.modbusDevicePage = [this](Form &) { return Page("modbus"); };
    pages.viewerPage = [this](Form &) -> QNViewerPage * { return new RecordingViewerPage("viewer", log); };
    pages.newItemClipboard = [this] { log.push_back("NewItemClipboard"); };
  }
  ~MainWindowFixture() override {
    window.reset();
    TheMainWindowPages() = MainWindowPages();
    theProjectMgr.reset();
    RestoreOemDefaults();
    EXPECT_EQ(harness.failures(), Log{});
    EXPECT_EQ(harness.pending(), 0u);
  }

  RecordingPage *Page(const char *name) {
    auto *page = new RecordingPage(name, log);
    made.emplace_back(name, page);
    return page;
  }
  /// The node page of that name.
  RecordingPage *PageNamed(const std::string &name) {
    for (auto &[n, p] : made)
      if (n == name)
        return p;
    return nullptr;
  }

  /// Builds the window; the log is emptied afterwards.
  RecordingMainWindow &Open(const char *commandLine = "") {
    window = std::make_unique<RecordingMainWindow>(commandLine, log);
    return *window;
  }
  /// Fills the open project with the small project and rebuilds the tree
  /// (the pages folder needs CreateViewerMenuItem).
  void FillSmallProject() {
    ProjectMgr &project = *theProjectMgr;
    projecttree::AddPlant(project);
    CommDef *radio = project.GetCommByCord(projecttree::CordOf("Plant", "radio"));
    projecttree::AddDevice(*radio, kModelMBDev, "Meter", 11);
    projecttree::AddDevice(*radio, kModelMarloE, "Node", 12);
    projecttree::AddModelController(project);
    project.NewPage("Lobby");
    project.NewPage("Roof");
    window->RebuildTreeAndSelect(Cord());
    // Every node in sight, so a user could click it.
    Tree()->tree()->expandAll();
    log.clear();
  }
  FrmTreeType *Tree() { return dynamic_cast<FrmTreeType *>(window->tree); }
  /// A point inside the node's row, in the tree control's coordinates.
  QPoint NodePoint(const TreePath &path) {
    QTreeWidget *t = Tree()->tree();
    return t->viewport()->mapTo(t, t->visualItemRect(Tree()->nodeof(path)).center());
  }
  bool MenuEnabled(int32_t command) {
    QAction *a = window->intl()->menuaction(command);
    return a && a->isEnabled();
  }
  std::string MenuText(int32_t command) {
    QAction *a = window->intl()->menuaction(command);
    return a ? a->text().toStdString() : std::string("(none)");
  }

  Log log;
  std::vector<std::pair<std::string, RecordingPage *>> made;
  FormHarness harness;
  std::unique_ptr<RecordingMainWindow> window;
};

} // namespace mainwindow
