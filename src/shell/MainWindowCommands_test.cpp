// The main window's commands: the command table, the save offer, Save and
// Save As, opening project files (old ones with their backup), Close, New
// and leaving the program, the viewer page commands with the page export
// and import, and sorting.
#include "shell/MainWindowFixtures_test.h"

#include "base/Blob.h"
#include "base/FilePath.h"
#include "base/TestPeer.h"
#include "forms/CommonDialogs.h"
#include "forms/InputTextForm.h"
#include "forms/OpenDialogList.h"
#include "pages/PageFile.h"
#include "pages/PageItemDef.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/ProjectMgr.h"
#include "testkit/ReviewFolder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QFileDialog>
#include <QTimer>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

using mainwindow::Log;
using mainwindow::RecordingMainWindow;
using projecttree::CordOf;
using projecttree::TP;

std::string CmdFileBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void CmdWriteFile(const std::string &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

/// The controllers of a current project image in a sound record of version
/// 707, which has no saved-by text and ends after its controllers.
std::string CmdAsVersion707(const std::string &image) {
  auto int32At = [&](size_t at) {
    int32_t value = 0;
    std::memcpy(&value, image.data() + at, 4);
    return value;
  };
  const size_t controllers = 12 + 4 + static_cast<size_t>(int32At(12)); // past the saved-by text
  size_t end = controllers + 4;
  for (int32_t i = 0; i < 2 * int32At(controllers); ++i) // each a name record and a controller record
    end += 12 + static_cast<size_t>(int32At(end + 8));
  std::string bytes = image.substr(0, 12) + image.substr(controllers, end - controllers);
  const uint32_t version = 707;
  const auto length = static_cast<int32_t>(bytes.size() - 12);
  std::memcpy(bytes.data() + 4, &version, 4);
  std::memcpy(bytes.data() + 8, &length, 4);
  return bytes;
}

/// Waits until the file dialog shows the existing file it starts on
/// selected in its list, which it does once it has read its folder.
void CmdWaitForStartSelection(QDialog &d) {
  auto *list = d.findChild<QListView *>("listView");
  QDeadlineTimer limit(10000); // only a hang reaches it
  while (list && !list->selectionModel()->hasSelection() && !limit.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  QCoreApplication::processEvents();
}

class MainWindowCommandsTest : public mainwindow::MainWindowFixture {
protected:
  /// Answers the next error box, checking its caption and text.
  void ExpectError(const std::string &caption, const std::string &text) {
    harness.answer(kErrorDialogId, [this, caption, text](Form &f) {
      EXPECT_EQ(f.intl()->window()->windowTitle().toStdString(), caption);
      EXPECT_EQ(harness.text(f, kPromptMessage), text);
      harness.press(f, kPromptAffirm);
    });
  }
  /// Answers the next save offer with a button: 1052 Yes, 1051 No, 5 Cancel.
  void AnswerSaveOffer(int32_t button) {
    harness.answer(kYesNoCancelDialogId, [this, button](Form &f) {
      EXPECT_EQ(f.intl()->window()->windowTitle().toStdString(), "Save Project?");
      EXPECT_EQ(harness.text(f, kPromptMessage),
                "The contents of the project has changed.\n\nDo you want to save the changes?");
      EXPECT_EQ(dynamic_cast<FrmIconType *>(f.intl()->item(kPromptIcon))->shown, kSaveQuestionIcon);
      // The question reads whole.
      EXPECT_EQ(FormHarness::clipped(f), std::vector<std::string>{});
      harness.press(f, button);
    });
  }
  /// Chooses the path in the next file dialog; folderSeen gets the folder it started in.
  void ChooseFile(const std::string &path, std::string *folderSeen = nullptr) {
    harness.answerdialog([path, folderSeen](QDialog &d) {
      if (folderSeen)
        if (auto *files = dynamic_cast<QFileDialog *>(&d))
          *folderSeen = files->directory().absolutePath().toStdString();
      EXPECT_TRUE(FormHarness::choosefiles(d, {path})) << path;
    });
  }
  /// Chooses the path in the next file dialog once the file it starts on
  /// (an existing one) is shown selected: the dialog selects it when it has
  /// read its folder, which would replace a name typed before.
  void ChooseFileAfter(const std::string &path, const std::string &startName) {
    harness.answerdialog([path, startName](QDialog &d) {
      CmdWaitForStartSelection(d);
      EXPECT_EQ(d.findChild<QLineEdit *>("fileNameEdit")->text().toStdString(), startName);
      EXPECT_TRUE(FormHarness::choosefiles(d, {path})) << path;
    });
  }
  /// Answers the page name prompt: checks its starting text, types keys and confirms.
  void AnswerPageName(const std::string &start, const std::string &keys) {
    harness.answer(0, [this, start, keys](Form &f) {
      EXPECT_EQ(harness.text(f, InputTextForm::kEdit), start);
      harness.type(f, InputTextForm::kEdit, keys);
      harness.press(f, InputTextForm::kOk);
    });
  }
  void CancelFileDialog() {
    harness.answerdialog([](QDialog &d) { d.reject(); });
  }
  /// The small project, with the project file commands enabled as an open
  /// project has them.
  void Fill() {
    FillSmallProject();
    for (int32_t id : {kCmdSaveProject, kCmdSaveProjectAs, kCmdCloseProject})
      window->enable(-1, true, id);
  }
  std::string Title() { return window->intl()->window()->windowTitle().toStdString(); }
  /// A saved small project at folder/name; the window shows it.
  std::string SaveSmallProject(const std::string &folder, const char *name = "plant.prj") {
    Fill();
    const std::string path = folder + name;
    const char *error = nullptr;
    EXPECT_TRUE(theProjectMgr->SaveAs(path.c_str(), &error)) << (error ? error : "");
    return path;
  }
  /// The log lines that start with the prefix.
  Log LinesOf(const std::string &prefix) {
    Log out;
    for (const std::string &line : log)
      if (line.rfind(prefix, 0) == 0)
        out.push_back(line);
    return out;
  }
};

// ---- the command table ----

TEST_F(MainWindowCommandsTest, EveryCommandOfTheTableIsTakenAndNoOther) {
  CreateViewerMenuItem = true;
  Log reached;
  MainWindowPages &pages = TheMainWindowPages();
  pages.login = [&](Form &) { reached.push_back("login"); };
  pages.logout = [&] { reached.push_back("logout"); };
  pages.webSites = [&](Form &) { reached.push_back("webSites"); };
  pages.createViewerDialog = [&](Form &, const char *name) { reached.push_back(std::string("viewer ") + name); };
  pages.pageSizeDialog = [&](QNViewerPage &, PageDef &page) {
    reached.push_back(std::string("size ") + page.GetName());
  };
  pages.newPageDialog = [&](Form &, std::string &name) {
    reached.push_back("name " + name);
    return false;
  };
  TempFolder folder;
  ScopedEnv resources("QUILLON_RESOURCES", folder.Path().c_str());
  SetDesktopOpener([&](const std::string &path) {
    reached.push_back("open " + FilePath(path.c_str()).Text(kPathName | kPathExtension));
    return true;
  });
  std::ofstream(folder.Path() + "config.chm") << "help";
  std::ofstream(folder.Path() + "QuickTutorial.chm") << "help";
  RecordingMainWindow &w = Open();
  Fill();
  ASSERT_TRUE(theProjectMgr->SaveAs((folder.Path() + "table.prj").c_str(), nullptr)) << "unchanged: no offers";
  w.tree->select(w.treeModel->FindPath(MakePageDefCord("Lobby")));

  // What each command shows or calls, so its handler is seen to be reached.
  enum Meets { kNothing, kFileDialog, kFileDialogThenError, kAboutDialog };
  struct Case {
    int32_t id;
    Meets meets;
    const char *reaches; ///< a line of reached, or null
  } cases[] = {
      {40001, kNothing, "name Untitled"}, {40006, kNothing, "name Lobby"},   {40078, kNothing, "size Lobby"},
      {40000, kNothing, "viewer Lobby"},  {40073, kNothing, "login"},        {40074, kNothing, "logout"},
      {40028, kNothing, "webSites"},      {40022, kNothing, "open config.chm"},
      {40026, kNothing, "open QuickTutorial.chm"},
      {40076, kFileDialog, nullptr},      {40005, kFileDialog, nullptr},     {40004, kNothing, nullptr},
      {40077, kFileDialogThenError, nullptr},        {40012, kNothing, nullptr},
      {40021, kNothing, nullptr},         {40023, kAboutDialog, nullptr},    {40024, kNothing, nullptr},
      {40025, kNothing, nullptr},         {40027, kNothing, nullptr},
      {40037, kNothing, nullptr},         {40039, kNothing, nullptr},        {40040, kNothing, nullptr},
      {40047, kNothing, nullptr},         {40056, kNothing, nullptr},        {40060, kNothing, nullptr},
      {40061, kNothing, nullptr},         {40081, kFileDialog, nullptr},        {40083, kNothing, nullptr},
      {2139, kNothing, nullptr},          {2140, kNothing, nullptr},         {2141, kNothing, nullptr},
      {2142, kNothing, nullptr},          {40013, kFileDialog, nullptr},
      // Delete and Cut on the selected page delete it (Lobby, then nothing
      // on the pages folder selected after it): last, as they change the project.
      {40017, kNothing, nullptr},         {40036, kNothing, nullptr},
  };
  for (const Case &c : cases) {
    reached.clear();
    w.enable(-1, true, c.id); // reachable whatever the selection
    if (c.meets == kFileDialog || c.meets == kFileDialogThenError)
      CancelFileDialog();
    if (c.meets == kFileDialogThenError)
      harness.answer(kErrorDialogId, [&](Form &f) { harness.press(f, kPromptAffirm); });
    if (c.meets == kAboutDialog)
      harness.answer(177, [&](Form &f) { harness.press(f, 2); });
    w.lastAnswer = false;
    ASSERT_TRUE(harness.menu(w, c.id)) << c.id;
    EXPECT_TRUE(w.lastAnswer) << c.id;
    EXPECT_EQ(harness.pending(), 0u) << c.id;
    if (c.reaches)
      EXPECT_EQ(reached, Log({c.reaches})) << c.id;
  }
  // The page's editor took the Edit commands.
  EXPECT_EQ(LinesOf("viewer editcmd"),
            Log({"viewer editcmd 2139", "viewer editcmd 2140", "viewer editcmd 2141", "viewer editcmd 2142"}));
  EXPECT_LT(theProjectMgr->FindPage("Lobby"), 0) << "Delete Device on a page deletes the page";
  for (int32_t id : {40002, 40015, 40018, 40064, 40066, 40067, 0, 1, 3, 12345})
    EXPECT_FALSE(w.Action(id)) << id;
  // New Project after the offer.
  theProjectMgr->NewPage("Extra");
  AnswerSaveOffer(1051);
  EXPECT_TRUE(w.Action(kCmdNewProject));
  EXPECT_TRUE(w.projectOpen);
  EXPECT_TRUE(w.Action(kCmdCloseProject));
  EXPECT_FALSE(w.projectOpen);
  SetDesktopOpener(nullptr);
}

TEST_F(MainWindowCommandsTest, AnEditCommandWithoutACurrentPageDoesNothing) {
  RecordingMainWindow &w = Open();
  w.ShowPage(nullptr);
  log.clear();
  for (int32_t id : {2139, 2140, 2141, 2142})
    EXPECT_TRUE(w.Action(id));
  EXPECT_EQ(LinesOf("start"), Log{});
}

// ---- the save offer, Save and Save As ----

TEST_F(MainWindowCommandsTest, TheSaveOfferAnswersByTheUsersChoiceAndTheSavesOutcome) {
  TempFolder folder;
  struct Case {
    const char *what;
    bool project;     ///< a project is held
    bool changed;
    const char *path; ///< the project's file: null none, "" a file in the folder, else in a missing folder
    int32_t button;   ///< 0: no offer
    bool dialog;      ///< Save As runs its dialog (cancelled)
    bool error;       ///< the save fails
    bool answer;
  } cases[] = {
      {"no project", false, false, nullptr, 0, false, false, true},
      {"unchanged", true, false, nullptr, 0, false, false, true},
      {"Cancel", true, true, "", 5, false, false, false},
      {"No", true, true, "", 1051, false, false, true},
      {"Yes, saved", true, true, "", 1052, false, false, true},
      {"Yes, the save fails", true, true, "missing/", 1052, false, true, false},
      {"Yes, never saved, Save As cancelled", true, true, nullptr, 1052, true, false, false},
  };
  for (const Case &c : cases) {
    RecordingMainWindow &w = Open();
    const std::string path =
        c.path ? folder.Path() + c.path + std::to_string(static_cast<int>(&c - cases)) + ".prj" : std::string();
    if (c.path && *c.path == '\0') {
      ASSERT_TRUE(theProjectMgr->SaveAs(path.c_str(), nullptr)) << c.what;
    } else if (c.path) {
      // A file whose folder went since: the save fails there.
      std::filesystem::create_directories(folder.Path() + c.path);
      ASSERT_TRUE(theProjectMgr->SaveAs(path.c_str(), nullptr)) << c.what;
      std::filesystem::remove_all(folder.Path() + c.path);
    }
    if (c.changed)
      theProjectMgr->NewPage("Lobby");
    if (!c.project)
      theProjectMgr.reset();
    if (c.button)
      AnswerSaveOffer(c.button);
    if (c.dialog)
      CancelFileDialog();
    if (c.error)
      harness.answer(kErrorDialogId, [&](Form &f) {
        EXPECT_EQ(f.intl()->window()->windowTitle().toStdString(), "Error") << c.what;
        harness.press(f, kPromptAffirm);
      });
    EXPECT_EQ(w.AskSaveProject(), c.answer) << c.what;
    EXPECT_EQ(harness.pending(), 0u) << c.what;
    if (c.project && c.changed)
      EXPECT_EQ(theProjectMgr->IsChanged(), !(c.button == 1052 && c.answer)) << c.what;
    if (c.button == 1052 && c.answer)
      EXPECT_EQ(CmdFileBytes(path), mainwindow::ProjectImage(*theProjectMgr)) << c.what;
    window.reset();
    theProjectMgr.reset();
  }
}

TEST_F(MainWindowCommandsTest, CancelledOfferStopsNewOpenCloseAndExit) {
  RecordingMainWindow &w = Open();
  Fill();
  theProjectMgr->NewPage("Extra");
  ProjectMgr *before = theProjectMgr.get();
  for (int32_t id : {int32_t(kCmdNewProject), int32_t(kCmdOpenProject), int32_t(kCmdCloseProject), int32_t(kCmdExit),
                     int32_t(kMainCancel)}) {
    AnswerSaveOffer(5);
    ASSERT_TRUE(w.Action(id)) << id;
    EXPECT_EQ(theProjectMgr.get(), before) << id;
    EXPECT_TRUE(theProjectMgr->IsChanged()) << id;
    EXPECT_TRUE(w.isopen()) << id;
  }
}

TEST_F(MainWindowCommandsTest, SaveAsAddsTheExtensionRemembersTheFolderAndWritesTheProjectImage) {
  TempFolder folder;
  std::filesystem::create_directories(folder.Path() + "sub");
  RecordingMainWindow &w = Open();
  Fill();
  struct Case {
    const char *chosen;
    const char *written;
  } cases[] = {{"plant", "plant.prj"}, {"sub/plant.bak", "sub/plant.bak"}, {"sub/my.plant", "sub/my.plant"}};
  for (const Case &c : cases) {
    log.clear();
    const std::string current = theProjectMgr->GetPath();
    if (current.empty())
      ChooseFile(folder.Path() + c.chosen);
    else
      ChooseFileAfter(folder.Path() + c.chosen, FilePath(current.c_str()).Text(kPathName | kPathExtension));
    ASSERT_TRUE(harness.menu(w, kCmdSaveProjectAs)) << c.chosen;
    const std::string written = folder.Path() + c.written;
    ASSERT_TRUE(std::filesystem::exists(written)) << c.chosen << " " << theProjectMgr->GetPath();
    EXPECT_EQ(std::string(theProjectMgr->GetPath()), written);
    EXPECT_FALSE(theProjectMgr->IsChanged());
    EXPECT_EQ(w.projectFolder, FilePath(written.c_str()).Text(kPathDrive | kPathFolder));
    EXPECT_EQ(LinesOf("start AddRecentProject"), Log({"start AddRecentProject " + written}));
    EXPECT_EQ(Title(), "QuillonPro V636 Device Configurator (" + written + ")");
    EXPECT_EQ(CmdFileBytes(written), mainwindow::ProjectImage(*theProjectMgr)) << c.chosen;
  }
  // The dialog starts in the remembered folder; cmp agrees with the image.
  const std::string image = folder.Path() + "image.bin";
  CmdWriteFile(image, mainwindow::ProjectImage(*theProjectMgr));
  const bool haveCmp = RunPeer("cmp --version >/dev/null 2>&1 && echo yes").value_or("").find("yes") == 0;
  if (haveCmp)
    EXPECT_EQ(RunPeer("cmp '" + image + "' '" + folder.Path() + "sub/my.plant' && echo same").value_or(""),
              "same\n");
  theProjectMgr->NewPage("More");
  const std::string chosen = folder.Path() + "sub/third.prj";
  harness.answerdialog([&](QDialog &d) {
    auto *files = dynamic_cast<QFileDialog *>(&d);
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->directory().canonicalPath().toStdString() + "/",
              std::filesystem::canonical(folder.Path() + "sub").string() + "/");
    CmdWaitForStartSelection(d);
    EXPECT_TRUE(FormHarness::choosefiles(d, {chosen}));
  });
  // Save on a saved project writes in place, without a dialog.
  ASSERT_TRUE(harness.menu(w, kCmdSaveProject));
  EXPECT_EQ(harness.pending(), 1u) << "no dialog for a saved project";
  EXPECT_EQ(CmdFileBytes(folder.Path() + "sub/my.plant"), mainwindow::ProjectImage(*theProjectMgr));
  ASSERT_TRUE(harness.menu(w, kCmdSaveProjectAs));
  EXPECT_TRUE(std::filesystem::exists(chosen));
}

TEST_F(MainWindowCommandsTest, SaveOnANeverSavedProjectRunsSaveAsAndAFailedSaveKeepsTheChanges) {
  TempFolder folder;
  RecordingMainWindow &w = Open();
  Fill();
  ChooseFile(folder.Path() + "first");
  ASSERT_TRUE(harness.menu(w, kCmdSaveProject));
  EXPECT_EQ(std::string(theProjectMgr->GetPath()), folder.Path() + "first.prj");

  // A save that fails (the folder went): "Error" with the project's text.
  std::filesystem::create_directories(folder.Path() + "gone");
  ASSERT_TRUE(theProjectMgr->SaveAs((folder.Path() + "gone/p.prj").c_str(), nullptr));
  std::filesystem::remove_all(folder.Path() + "gone");
  theProjectMgr->NewPage("More");
  ProjectMgr *probe = CreateProjectMgr();
  const char *expected = nullptr;
  probe->SaveAs((folder.Path() + "gone/p.prj").c_str(), &expected);
  ExpectError("Error", expected ? expected : "?");
  w.settext(0, "stale");
  EXPECT_FALSE(w.SaveProject());
  delete probe;
  EXPECT_TRUE(theProjectMgr->IsChanged());
  EXPECT_EQ(Title(), "QuillonPro V636 Device Configurator (" + folder.Path() + "gone/p.prj)") << "updated all the same";
  // A cancelled Save As changes nothing.
  CancelFileDialog();
  EXPECT_FALSE(w.SaveProjectAs());
  EXPECT_EQ(std::string(theProjectMgr->GetPath()), folder.Path() + "gone/p.prj");
}

TEST_F(MainWindowCommandsTest, AFailedSaveAsKeepsTheProjectsFileTitleAndRecentProjects) {
  TempFolder folder;
  RecordingMainWindow &w = Open();
  Fill();
  ChooseFile(folder.Path() + "plant");
  ASSERT_TRUE(harness.menu(w, kCmdSaveProjectAs));
  const std::string saved = folder.Path() + "plant.prj";
  ASSERT_EQ(std::string(theProjectMgr->GetPath()), saved);
  const std::string title = Title();
  theProjectMgr->NewPage("More");
  struct Case {
    const char *chosen;
    const char *reason;
  } cases[] = {
      {"missing/plant.prj", "No such file or directory"}, // a folder that is not there
      {"plant.prj/inner.prj", "Not a directory"},         // a file where the folder should be
  };
  for (const Case &c : cases) {
    log.clear();
    const std::string chosen = folder.Path() + c.chosen;
    ChooseFileAfter(chosen, "plant.prj");
    ExpectError("Error", "Error: Can't open file, Saving Project file " + chosen + " (" + c.reason + ").");
    ASSERT_TRUE(harness.menu(w, kCmdSaveProjectAs)) << c.chosen;
    EXPECT_EQ(harness.pending(), 0u) << c.chosen;
    EXPECT_EQ(std::string(theProjectMgr->GetPath()), saved) << c.chosen;
    EXPECT_EQ(Title(), title) << c.chosen;
    EXPECT_EQ(LinesOf("start AddRecentProject"), Log{}) << c.chosen;
    EXPECT_TRUE(theProjectMgr->IsChanged()) << c.chosen;
  }
  // Save writes the project's own file, without a dialog.
  ASSERT_TRUE(harness.menu(w, kCmdSaveProject));
  EXPECT_EQ(harness.pending(), 0u);
  EXPECT_FALSE(theProjectMgr->IsChanged());
  EXPECT_EQ(CmdFileBytes(saved), mainwindow::ProjectImage(*theProjectMgr));
  EXPECT_FALSE(std::filesystem::exists(folder.Path() + "missing"));
}

// ---- opening ----

TEST_F(MainWindowCommandsTest, OpeningAProjectFileByItsKind) {
  TempFolder folder;
  RecordingMainWindow &w = Open();
  const std::string good = SaveSmallProject(folder.Path(), "good.prj");
  const std::string image = CmdFileBytes(good);
  ASSERT_FALSE(image.empty());
  // The window shows a project "shown.prj" before each case.
  const std::string shownPath = folder.Path() + "shown.prj";
  CmdWriteFile(shownPath, image);

  ProjectMgr *probe = CreateProjectMgr();
  auto loaderText = [&](const std::string &path) {
    const char *error = nullptr;
    EXPECT_FALSE(probe->OpenProject(path.c_str(), 1, &error));
    return std::string(error ? error : "");
  };
  CmdWriteFile(folder.Path() + "junk.prj", std::string("\x01\x02\x03\x04\xff\x03\x00\x00\x10\x00\x00\x00", 12) +
                                               std::string(16, 'x'));
  CmdWriteFile(folder.Path() + "short.prj", std::string("\x15\xcd\x5b\x07\xc2", 5));
  CmdWriteFile(folder.Path() + "v707.prj", CmdAsVersion707(image));

  struct Case {
    const char *what;
    std::string path;
    const char *caption; ///< an error box; null none
    std::string text;
    bool opens;
  } cases[] = {
      {"missing file", folder.Path() + "nowhere.prj", "Can't open project", "Can't open project", false},
      {"a folder", folder.Path(), "Can't open project", "Can't open project", false},
      {"shorter than a record header", folder.Path() + "short.prj", "Can't open project", "Can't open project",
       false},
      {"not a project", folder.Path() + "junk.prj", "Can't open project", loaderText(folder.Path() + "junk.prj"),
       false},
      {"current file", good, nullptr, "", true},
      {"top version 707", folder.Path() + "v707.prj", nullptr, "", true},
  };
  delete probe;
  for (const Case &c : cases) {
    ASSERT_TRUE(theProjectMgr->OpenProject(shownPath.c_str(), 1, nullptr));
    w.OpenProject(shownPath.c_str());
    const std::string listing = projecttree::TreeListing(*Tree());
    log.clear();
    if (c.caption)
      ExpectError(c.caption, c.text);
    w.OpenProject(c.path.c_str());
    EXPECT_EQ(harness.pending(), 0u) << c.what;
    const std::string now = c.opens ? c.path : shownPath;
    EXPECT_EQ(std::string(theProjectMgr->GetPath()), now) << c.what;
    EXPECT_EQ(Title(), "QuillonPro V636 Device Configurator (" + now + ")") << c.what;
    // The file of version 707 is read as such a file, so only the others
    // show the same tree.
    if (c.path != folder.Path() + "v707.prj")
      EXPECT_EQ(projecttree::TreeListing(*Tree()), listing) << c.what;
    EXPECT_EQ(LinesOf("start AddRecentProject"), c.opens ? Log({"start AddRecentProject " + c.path}) : Log{})
        << c.what;
    if (c.opens) {
      EXPECT_EQ(w.currentPath, TP({0})) << c.what;
      EXPECT_TRUE(Tree()->nodeof(TP({0}))->isExpanded()) << c.what;
      EXPECT_EQ(w.currentPage, static_cast<AppPage *>(PageNamed("controller"))) << c.what;
      EXPECT_EQ(w.projectFolder, folder.Path()) << c.what;
      for (int32_t id : {kCmdSaveProject, kCmdSaveProjectAs, kCmdCloseProject})
        EXPECT_TRUE(MenuEnabled(id)) << c.what << id;
    }
  }
}

TEST_F(MainWindowCommandsTest, AnOldProjectIsBackedUpBesideItselfFirst) {
  SKIP_WITHOUT_PEER(HavePython(), "python3");
  TempFolder folder;
  ASSERT_TRUE(RunPeer("python3 " QUILLON_TESTDATA_DIR "/records/make_legacy_project.py " + folder.Path()));
  const std::string old = folder.Path() + "list_706.prj";
  const std::string oldBytes = CmdFileBytes(old);
  const std::string backup = folder.Path() + "list_706_V2xx.prj";
  ApplicationName = "QuillonPro";
  RecordingMainWindow &w = Open();
  const std::string expected = "This project will be upgraded to the new QuillonPro V3xx format but a backup file "
                               "(list_706_V2xx.prj) will be created first.";
  auto answerBackup = [&](int32_t button) {
    harness.answer(kOkCancelDialogId, [this, button, expected](Form &f) {
      EXPECT_EQ(f.intl()->window()->windowTitle().toStdString(), "Create V2xx backup ?");
      EXPECT_EQ(harness.text(f, kPromptMessage), expected);
      EXPECT_EQ(dynamic_cast<FrmIconType *>(f.intl()->item(kPromptIcon))->shown, kSaveQuestionIcon);
      // The question reads whole.
      EXPECT_EQ(FormHarness::clipped(f), std::vector<std::string>{});
      harness.press(f, button);
    });
  };
  // Cancel: nothing opened, no backup.
  answerBackup(kPromptCancel);
  w.OpenProject(old.c_str());
  EXPECT_FALSE(std::filesystem::exists(backup));
  EXPECT_STREQ(theProjectMgr->GetPath(), "");

  // The backup cannot be made (a folder stands in its place): nothing opened.
  std::filesystem::create_directories(backup);
  answerBackup(kPromptAffirm);
  ExpectError("Can't make back up", "Can't make back up file, aborting opperation");
  w.OpenProject(old.c_str());
  EXPECT_STREQ(theProjectMgr->GetPath(), "");
  std::filesystem::remove_all(backup);

  // OK: an older backup is replaced by a copy of the file, then it opens.
  CmdWriteFile(backup, "an older backup");
  answerBackup(kPromptAffirm);
  w.OpenProject(old.c_str());
  EXPECT_EQ(CmdFileBytes(backup), oldBytes);
  EXPECT_EQ(std::string(theProjectMgr->GetPath()), old);
  EXPECT_GT(theProjectMgr->ControllerCount(), 0);
  EXPECT_EQ(w.currentPath, TP({0}));
  for (const std::string &name : FolderEntries(folder.Path()))
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

TEST_F(MainWindowCommandsTest, NetworkControllersAreRefusedBeforeTheOpenReplacesAnything) {
  TempFolder folder;
  RecordingMainWindow &w = Open();
  const std::string withPlant = SaveSmallProject(folder.Path(), "plant.prj");
  // A project of the default controller alone is allowed.
  theProjectMgr.reset(CreateProjectMgr());
  theProjectMgr->GetDefaultController();
  const std::string plain = folder.Path() + "plain.prj";
  ASSERT_TRUE(theProjectMgr->SaveAs(plain.c_str(), nullptr));
  theProjectMgr.reset(CreateProjectMgr());
  w.OpenProject(withPlant.c_str());
  ASSERT_EQ(std::string(theProjectMgr->GetPath()), withPlant);

  NetworkControllerNodes = false;
  const std::string listing = projecttree::TreeListing(*Tree());
  ProjectMgr *shown = theProjectMgr.get();
  ExpectError("Can't open project", "Project file " + withPlant + " Contains unsupported devices ");
  w.OpenProject(withPlant.c_str());
  EXPECT_EQ(theProjectMgr.get(), shown);
  EXPECT_EQ(theProjectMgr->FindController("Plant"), 0);
  EXPECT_EQ(projecttree::TreeListing(*Tree()), listing);

  w.OpenProject(plain.c_str());
  EXPECT_EQ(std::string(theProjectMgr->GetPath()), plain);
  EXPECT_EQ(theProjectMgr->ControllerCount(), 1);
}

// A file past 2 GiB is read by the loader as well (its first record counts),
// so the check before the open must see its controllers too. The file is
// sparse and mapped, so only the record's pages are ever touched.
TEST_F(MainWindowCommandsTest, TheNetworkControllerCheckReadsAFilePast2GiB) {
  TempFolder folder;
  Open();
  const std::string withPlant = SaveSmallProject(folder.Path(), "plant.prj");
  theProjectMgr.reset(CreateProjectMgr());
  theProjectMgr->GetDefaultController();
  const std::string plain = folder.Path() + "plain.prj";
  ASSERT_TRUE(theProjectMgr->SaveAs(plain.c_str(), nullptr));
  constexpr int64_t kPast2GiB = int64_t{INT32_MAX} + 4097;
  for (const auto &[path, expected] : {std::pair{withPlant, true}, std::pair{plain, false}}) {
    SCOPED_TRACE(path);
    for (const int64_t size : {static_cast<int64_t>(std::filesystem::file_size(path)), kPast2GiB}) {
      std::filesystem::resize_file(path, static_cast<uintmax_t>(size));
      const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      void *bytes = mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0);
      close(fd);
      ASSERT_NE(bytes, MAP_FAILED);
      EXPECT_EQ(ProjectFileHasNetworkControllers(static_cast<const uint8_t *>(bytes), size), expected) << size;
      munmap(bytes, static_cast<size_t>(size));
    }
  }
  const std::vector<uint8_t> none(64, 0);
  EXPECT_FALSE(ProjectFileHasNetworkControllers(none.data(), static_cast<int64_t>(none.size())));
  EXPECT_FALSE(ProjectFileHasNetworkControllers(nullptr, 0));
}

TEST_F(MainWindowCommandsTest, TheCommandLineOpensAtConstructionAndOpenProjectAsksFirst) {
  TempFolder folder;
  {
    RecordingMainWindow &w = Open();
    SaveSmallProject(folder.Path(), "cmd.prj");
    (void)w;
    window.reset();
    theProjectMgr.reset();
  }
  const std::string path = folder.Path() + "cmd.prj";
  RecordingMainWindow &w = Open(path.c_str());
  EXPECT_EQ(std::string(theProjectMgr->GetPath()), path);
  EXPECT_EQ(w.currentPath, TP({0}));
  EXPECT_EQ(w.projectFolder, folder.Path());

  // Open Project: the offer, then the dialog on the project's file; a
  // cancelled dialog changes nothing.
  theProjectMgr->NewPage("Extra");
  AnswerSaveOffer(1051);
  std::string started;
  harness.answerdialog([&](QDialog &d) {
    if (auto *files = dynamic_cast<QFileDialog *>(&d))
      started = files->directory().absolutePath().toStdString() + "/";
    d.reject();
  });
  ASSERT_TRUE(harness.menu(w, kCmdOpenProject));
  EXPECT_EQ(started, folder.Path());
  EXPECT_GE(theProjectMgr->FindPage("Extra"), 0);
  AnswerSaveOffer(1051);
  ChooseFile(path);
  ASSERT_TRUE(harness.menu(w, kCmdOpenProject));
  EXPECT_LT(theProjectMgr->FindPage("Extra"), 0) << "opened again from the file";
}

// ---- Close, New and leaving ----

TEST_F(MainWindowCommandsTest, CloseProjectLeavesAnEmptyUnchangedProjectAndTheStartPage) {
  CreateViewerMenuItem = true;
  RecordingMainWindow &w = Open();
  Fill();
  for (int32_t id : {kCmdSaveProject, kCmdSaveProjectAs, kCmdCloseProject})
    w.enable(-1, true, id);
  w.tree->select(w.treeModel->FindPath(MakePageDefCord("Lobby")));
  const RefHolder<ProjectMgr> old = theProjectMgr; // held: no new project can take its address
  RefHolder<DefCordTree> oldModel = w.treeModel;
  log.clear();
  AnswerSaveOffer(1051);
  ASSERT_TRUE(harness.menu(w, kCmdCloseProject));
  Log calls;
  for (const std::string &line : log)
    calls.push_back(line.find(" place ") != std::string::npos ? line.substr(0, line.find(" place ") + 6) : line);
  EXPECT_EQ(calls, Log({"Action 40003", "NewItemClipboard", "viewer shutdown", "viewer ClearPage",
                        "esp setdefcord -", "controller setdefcord -", "comm setdefcord -", "io setdefcord -",
                        "modbus setdefcord -", "viewer hide", "start place"}));
  EXPECT_NE(theProjectMgr.get(), old.get());
  EXPECT_EQ(theProjectMgr->ControllerCount(), 0);
  EXPECT_FALSE(theProjectMgr->IsChanged());
  EXPECT_NE(w.treeModel.get(), oldModel.get());
  EXPECT_EQ(Tree()->tree()->topLevelItemCount(), 0);
  EXPECT_EQ(w.currentPath, TP({}));
  EXPECT_FALSE(w.projectOpen);
  EXPECT_EQ(w.currentPage, w.startPage);
  EXPECT_EQ(Title(), "QuillonPro V636 Device Configurator ()");
  for (int32_t id : {kCmdSaveProject, kCmdSaveProjectAs, kCmdCloseProject})
    EXPECT_FALSE(MenuEnabled(id)) << id;
  EXPECT_TRUE(MenuEnabled(kCmdAddDevice)) << "the menu follows the empty selection";
  // A second close asks nothing.
  EXPECT_TRUE(w.CloseProject());
}

TEST_F(MainWindowCommandsTest, NewProjectStartsEmptyWithThePagesFolderWhenViewersAreOffered) {
  for (const bool viewers : {false, true}) {
    CreateViewerMenuItem = viewers;
    RecordingMainWindow &w = Open();
    Fill();
    // Held, so that the new project cannot take the old one's address.
    const RefHolder<ProjectMgr> old = theProjectMgr;
    AnswerSaveOffer(1051);
    ASSERT_TRUE(harness.menu(w, kCmdNewProject));
    EXPECT_NE(theProjectMgr.get(), old.get());
    EXPECT_EQ(theProjectMgr->ControllerCount(), 0);
    EXPECT_EQ(projecttree::TreeListing(*Tree()), viewers ? "Viewer Pages 37 38\n" : "") << viewers;
    EXPECT_TRUE(w.projectOpen);
    EXPECT_EQ(w.currentPath, TP({}));
    EXPECT_EQ(w.currentPage, nullptr) << "the root shows no page";
    for (int32_t id : {kCmdSaveProject, kCmdSaveProjectAs, kCmdCloseProject})
      EXPECT_TRUE(MenuEnabled(id)) << id;
    window.reset();
  }
}

/// The main program's way out, in a child process: Exit with a changed
/// project asks first; Cancel keeps the program running, No closes the
/// window and the message loop ends with exit code 0.
void RunProgramAndLeave() {
  EnsureFormsApplication();
  RestoreOemDefaults();
  std::string detail;
  if (!ReadOemConfig(detail, ProgramResources()))
    std::exit(3);
  static FormHarness *harness = nullptr;
  static Log *starts = new Log;
  TheMainWindowPages().startPage = [](Form &, StartPageParent &) -> AppPage * {
    return new mainwindow::RecordingPage("start", *starts);
  };
  const int code = FormsMain(0, nullptr, [](const char *) {
    harness = new FormHarness;
    QNMainForm *made = CreateMainWindow("");
    theProjectMgr->NewPage("Changed");
    auto *window = static_cast<QNMainFormImpl *>(made);
    harness->answer(kYesNoCancelDialogId, [](Form &f) { harness->press(f, 5); });
    QTimer::singleShot(0, [window] {
      window->Action(kCmdExit);
      if (theMainForm == window && window->isopen())
        std::fprintf(stderr, "kept running\n");
      harness->answer(kYesNoCancelDialogId, [](Form &f) { harness->press(f, 1051); });
      QTimer::singleShot(0, [window] { window->Action(kMainCancel); });
    });
    return made != nullptr;
  });
  if (theMainForm || theProjectMgr)
    std::exit(4);
  bool shutdown = false;
  for (const std::string &line : *starts)
    shutdown = shutdown || line == "start shutdown";
  std::exit(shutdown ? code : 5);
}

TEST(MainWindowLeavingDeathTest, ExitEndsTheProgramWithCodeZeroUnlessTheOfferIsCancelled) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunProgramAndLeave(), ::testing::ExitedWithCode(0), "kept running");
}

// ---- viewer pages ----

TEST_F(MainWindowCommandsTest, NewDuplicateAndDeletePageWorkOnTheSelectedNode) {
  CreateViewerMenuItem = true;
  RecordingMainWindow &w = Open();
  Fill();
  const TreePath folderPath = w.treeModel->FindPath(LevelDefCord(kDefCordPagesFolder));
  w.tree->select(folderPath);
  Tree()->tree()->collapseAll();

  // New Page: "Untitled" to start; the node goes last under the folder.
  AnswerPageName("Untitled", "\b\b\b\b\b\b\b\bHall");
  ASSERT_TRUE(harness.menu(w, kCmdNewPage));
  EXPECT_GE(theProjectMgr->FindPage("Hall"), 0);
  EXPECT_EQ(w.currentPath, folderPath.child(2));
  EXPECT_EQ(w.SelectedDefCord(), MakePageDefCord("Hall"));
  EXPECT_TRUE(Tree()->nodeof(folderPath)->isExpanded());
  EXPECT_EQ(w.currentPage, w.viewerPage);
  EXPECT_TRUE(MenuEnabled(kCmdDeletePage)) << "the menu follows the new node";

  // Cancel changes nothing.
  const int32_t pages = theProjectMgr->PageCount();
  const std::string listing = projecttree::TreeListing(*Tree());
  harness.answer(0, [&](Form &f) { harness.press(f, 2); });
  ASSERT_TRUE(harness.menu(w, kCmdDuplicatePage));
  EXPECT_EQ(theProjectMgr->PageCount(), pages);
  EXPECT_EQ(projecttree::TreeListing(*Tree()), listing);

  // Duplicate: under the entered name, beside the selected page.
  w.tree->select(folderPath.child(0));
  Tree()->tree()->collapseAll();
  AnswerPageName("Lobby", "2");
  ASSERT_TRUE(harness.menu(w, kCmdDuplicatePage));
  ASSERT_GE(theProjectMgr->FindPage("Lobby2"), 0);
  EXPECT_EQ(w.currentPath, folderPath.child(3));
  EXPECT_EQ(w.SelectedDefCord(), MakePageDefCord("Lobby2"));

  // Delete: at once, the parent selected, the editor let go of the page first.
  log.clear();
  ASSERT_TRUE(harness.menu(w, kCmdDeletePage));
  EXPECT_LT(theProjectMgr->FindPage("Lobby2"), 0);
  EXPECT_EQ(w.currentPath, folderPath);
  EXPECT_EQ(Tree()->nodeof(folderPath)->childCount(), 3);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[1], "viewer ClearPage");
  EXPECT_TRUE(MenuEnabled(kCmdNewPage));
  EXPECT_FALSE(MenuEnabled(kCmdDeletePage));
}

// The tree finds a page by its name: a second page of a name would be edited
// and deleted in the place of the first. A name the prompt gives back blank
// or taken makes no page and no node, and the user is told.
TEST_F(MainWindowCommandsTest, NewAndDuplicatePageRefuseABlankOrATakenName) {
  CreateViewerMenuItem = true;
  RecordingMainWindow &w = Open();
  Fill();
  const TreePath folderPath = w.treeModel->FindPath(LevelDefCord(kDefCordPagesFolder));
  const std::string blank = "A page needs a name";
  const std::string taken = "That page name already exists in the project, please choose another page name";
  struct Case {
    const char *what;
    int32_t command;
    const char *keys; ///< typed over the name offered
    std::string error;
  } cases[] = {
      {"New Page, the name cleared", kCmdNewPage, "\b\b\b\b\b\b\b\b", blank},
      {"New Page, the name of a page", kCmdNewPage, "\b\b\b\b\b\b\b\bLobby", taken},
      {"Duplicate Page, the name cleared", kCmdDuplicatePage, "\b\b\b\b\b", blank},
      {"Duplicate Page, the name kept", kCmdDuplicatePage, "", taken},
  };
  for (const Case &c : cases) {
    w.tree->select(c.command == kCmdNewPage ? folderPath : folderPath.child(0));
    const int32_t pages = theProjectMgr->PageCount();
    const std::string listing = projecttree::TreeListing(*Tree());
    harness.answer(0, [&](Form &f) {
      harness.type(f, InputTextForm::kEdit, c.keys);
      harness.press(f, InputTextForm::kOk);
    });
    ExpectError("Error", c.error);
    ASSERT_TRUE(harness.menu(w, c.command)) << c.what;
    EXPECT_EQ(harness.pending(), 0u) << c.what;
    EXPECT_EQ(theProjectMgr->PageCount(), pages) << c.what;
    EXPECT_EQ(projecttree::TreeListing(*Tree()), listing) << c.what;
    for (int32_t i = 0; i < theProjectMgr->PageCount(); ++i)
      EXPECT_EQ(theProjectMgr->FindPage(theProjectMgr->GetPage(i)->GetName()), i) << c.what;
  }
}

/// A walker of the page export written from its layout with Python's
/// struct, independent of the program's reader: prints "ok N name..." or
/// what is wrong.
constexpr const char kVpdWalker[] = R"PY(
import struct, sys
b = open(sys.argv[1], 'rb').read()
def hdr(o):
    t, v, n = struct.unpack_from('<IIi', b, o)
    return t, v, n
t, v, n = hdr(0)
assert (t, v) == (0, 101), (t, v)
assert n == len(b) - 12, ('top length', n, len(b))
pt, pv, pn = hdr(12)
assert (pt, pv) == (8014, 0), (pt, pv)
end = 24 + pn
assert end <= len(b), 'page length'
# the page body: the header record, the item count, then records that fill it exactly
ht, hv, hn = hdr(24)
assert ht == 8013, ht
o = 36 + hn
count, = struct.unpack_from('<i', b, o)
o += 4
records = 0
while o < end:
    rt, rv, rn = hdr(o)
    assert rn >= 0 and o + 12 + rn <= end, ('item record', o)
    o += 12 + rn
    records += 1
assert o == end, 'page body'
assert records >= count, (records, count)
images, = struct.unpack_from('<i', b, o)
o += 4
names = []
for i in range(images):
    k, = struct.unpack_from('<i', b, o); o += 4
    name = b[o:o + k]
    assert k >= 1 and name[-1] == 0, 'name'
    names.append(name[:-1].decode()); o += k
    s, = struct.unpack_from('<i', b, o); o += 4 + s
assert o == len(b), ('trailing bytes', o, len(b))
print('ok', images, count, ' '.join(names))
)PY";

TEST_F(MainWindowCommandsTest, AnExportedPageCarriesEveryImageAndImportsAgain) {
  CreateViewerMenuItem = true;
  TempFolder folder;
  RecordingMainWindow &w = Open();
  const std::string project = SaveSmallProject(folder.Path(), "site.prj");
  PageDef *lobby = theProjectMgr->GetPage(theProjectMgr->FindPage("Lobby"));
  lobby->InsertItem(RefHolder<PageItemDef>(new TextItemDef(lobby, 10, 20, 100, 30, 12, false, "Hello")), -1);
  lobby->InsertItem(RefHolder<PageItemDef>(new TextItemDef(lobby, 10, 60, 100, 30, 12, false, "World")), -1);
  // Two images shown on Roof, none on Lobby.
  PageDef *roof = theProjectMgr->GetPage(theProjectMgr->FindPage("Roof"));
  for (const char *name : {"logo.png", "plan.bmp"}) {
    auto *image = new ImgItemDef(roof, 0, 0, 10, 10);
    std::snprintf(image->GetVDef().BlobName, sizeof image->GetVDef().BlobName, "%s", name);
    roof->InsertItem(RefHolder<PageItemDef>(image), -1);
    const std::string bytes = std::string("bytes of ") + name;
    theProjectMgr->SetBlob(name, CreateBlobCopy(bytes.data(), static_cast<int32_t>(bytes.size())));
  }
  // A page name that would lead into another folder.
  lobby->SetName("a/../Lobby");
  w.RebuildTreeAndSelect(Cord());
  w.tree->select(w.treeModel->FindPath(MakePageDefCord("a/../Lobby")));

  std::string defaultName;
  const std::string exported = folder.Path() + "out/lobby";
  std::filesystem::create_directories(folder.Path() + "out");
  harness.answerdialog([&](QDialog &d) {
    if (auto *files = dynamic_cast<QFileDialog *>(&d))
      defaultName = files->selectedFiles().value(0).toStdString();
    EXPECT_TRUE(FormHarness::choosefiles(d, {exported}));
  });
  ASSERT_TRUE(harness.menu(w, kCmdExportPage));
  EXPECT_EQ(FilePath(defaultName.c_str()).Text(kPathName | kPathExtension), "a_.._Lobby.vpd");
  ASSERT_TRUE(std::filesystem::exists(exported + ".vpd"));
  EXPECT_EQ(w.projectFolder, folder.Path() + "out/");

  // The independent walker.
  if (HavePython()) {
    const std::string walker = folder.Path() + "walk.py";
    CmdWriteFile(walker, kVpdWalker);
    EXPECT_EQ(RunPeer("python3 " + walker + " " + exported + ".vpd 2>&1").value_or(""),
              "ok 2 2 logo.png plan.bmp\n");
  }

  // Imported again into a project without those images.
  theProjectMgr->SetBlob("logo.png", CreateBlobCopy("changed", 7));
  w.tree->select(w.treeModel->FindPath(LevelDefCord(kDefCordPagesFolder)));
  ChooseFile(exported + ".vpd");
  ASSERT_TRUE(harness.menu(w, kCmdImportPage));
  const int32_t index = theProjectMgr->FindPage("a/../Lobby2");
  ASSERT_GE(index, 0) << "a unique name";
  PageDef *imported = theProjectMgr->GetPage(index);
  ASSERT_EQ(imported->ItemCount(), 2);
  EXPECT_STREQ(dynamic_cast<TextItemDef *>(imported->Item(1))->GetVDef().Text, "World");
  Blob *logo = theProjectMgr->GetBlob("logo.png");
  ASSERT_NE(logo, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(logo->Data()), logo->Size()), "bytes of logo.png");
  EXPECT_EQ(w.SelectedDefCord(), MakePageDefCord("a/../Lobby2"));
  EXPECT_TRUE(MenuEnabled(kCmdDeletePage));

  // A cancelled choice, and a file that is no page file.
  CmdWriteFile(folder.Path() + "bad.vpd", "not a page");
  w.tree->select(w.treeModel->FindPath(LevelDefCord(kDefCordPagesFolder)));
  CancelFileDialog();
  ExpectError("Error", "file_open error");
  ASSERT_TRUE(harness.menu(w, kCmdImportPage));
  ChooseFile(folder.Path() + "bad.vpd");
  ExpectError("Error", kNotPageFile);
  const int32_t pages = theProjectMgr->PageCount();
  ASSERT_TRUE(harness.menu(w, kCmdImportPage));
  EXPECT_EQ(theProjectMgr->PageCount(), pages);

  // A name with an extension keeps it.
  w.tree->select(w.treeModel->FindPath(MakePageDefCord("Roof")));
  ChooseFile(folder.Path() + "roof.page");
  ASSERT_TRUE(harness.menu(w, kCmdExportPage));
  EXPECT_TRUE(std::filesystem::exists(folder.Path() + "roof.page"));
  (void)project;
}

// ---- sorting ----

TEST_F(MainWindowCommandsTest, SortingFollowsTheLastRightClickedOrSelectedNode) {
  RecordingMainWindow &w = Open();
  Fill();
  ProjectMgr &project = *theProjectMgr;
  CommDef *radio = project.GetCommByCord(CordOf("Plant", "radio"));
  // radio holds Room(10), Meter(11), Node(12): by name Meter, Node, Room.
  auto names = [&] {
    std::string out;
    for (int32_t i = 0; i < radio->DeviceCount(); ++i)
      out += std::string(radio->GetDevice(i)->GetName()) + " ";
    return out;
  };
  ASSERT_EQ(names(), "Room Meter Node ");
  w.currentCord = CordOf("Plant", "radio");
  w.contextLevel = kDefCordComm;
  ASSERT_TRUE(harness.menu(w, kCmdSortByName));
  EXPECT_EQ(names(), "Meter Node Room ");
  EXPECT_EQ(w.SelectedDefCord(), DefCord(CordOf("Plant", "radio")));
  EXPECT_TRUE(Tree()->nodeof(w.currentPath)->isExpanded());
  ASSERT_TRUE(harness.menu(w, kCmdSortByAddress));
  EXPECT_EQ(names(), "Room Meter Node ");

  // After a right click on the controller, by name sorts its comms.
  ControllerDef *plant = project.GetControllerByCord(CordOf("Plant"));
  auto comms = [&] {
    std::string out;
    for (int32_t i = 0; i < plant->CommCount(); ++i)
      out += std::string(plant->GetComm(i)->GetName()) + " ";
    return out;
  };
  plant->GetComm(0)->SetName("zeta");
  w.currentCord = CordOf("Plant");
  w.contextLevel = kDefCordController;
  const std::string before = comms();
  ASSERT_TRUE(harness.menu(w, kCmdSortByName));
  EXPECT_NE(comms(), before);
  EXPECT_EQ(comms().substr(comms().size() - 5), "zeta ");
  EXPECT_EQ(w.SelectedDefCord(), DefCord(CordOf("Plant")));

  // Nothing to sort: no comm (a controller selected) or no controller.
  w.contextLevel = kDefCordDevice;
  const std::string listing = projecttree::TreeListing(*Tree());
  log.clear();
  ASSERT_TRUE(harness.menu(w, kCmdSortByAddress));
  w.currentCord = Cord();
  w.contextLevel = kDefCordController;
  ASSERT_TRUE(harness.menu(w, kCmdSortByName));
  EXPECT_EQ(projecttree::TreeListing(*Tree()), listing);
  EXPECT_EQ(log, Log({"Action 40025", "Action 40024"}));
}

TEST_F(MainWindowCommandsTest, AnOpenedProjectRendersForReview) {
  CreateViewerMenuItem = true;
  TheMainWindowPages() = MainWindowPages();
  TempFolder folder;
  Open();
  const std::string path = SaveSmallProject(folder.Path(), "review.prj");
  window.reset();
  theProjectMgr.reset();
  Open();
  window->OpenProject(path.c_str());
  harness.settle();
  EXPECT_EQ(window->currentPath, TP({0}));
  const std::string png = testkit::ReviewFolder(QUILLON_REVIEW_DIR) + "/main_opened.png";
  EXPECT_TRUE(FormHarness::render(*window, png)) << png;
}

} // namespace
