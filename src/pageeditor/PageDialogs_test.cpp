// The new page, page title, link and stand-alone viewer dialogs driven as a
// user would, on a project with pages.
#include "pageeditor/PageDialogs.h"
#include "pageeditor/DialogRows_test.h"

#include "forms/CommonDialogs.h"
#include "forms/Formintl.h"
#include "forms/OwnerFormTest_test.h"
#include "forms/testkit/FormHarness.h"
#include "pages/vPageItemDef.h"
#include "project/ProjectMgr.h"
#include "shell/ProjectTree_test.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QWidget>

#include <fstream>
#include <iterator>
#include <string>

namespace {

using namespace projecttree;
using namespace pageeditortest;

// Showing a dialog does not return until it closes, so each test first queues a handler with
// harness.answer for the dialog's id and then calls the Show function. The handler plays the user
// while the dialog is open, and results are checked after the call.
class PageDialogsTest : public OwnerFormTest {
protected:
  void SetUp() override {
    // The order matters: the link and viewer tests expect Lobby, Roof, Untitled as rows 0, 1 and
    // 2. Having "Untitled" taken is what makes the new page dialog propose "Untitled2".
    project->NewPage("Lobby");
    project->NewPage("Roof");
    project->NewPage("Untitled");
  }
  static std::string Caption(Form &f) { return f.intl()->window()->windowTitle().toStdString(); }
  /// Replaces the edit's text by typing.
  void Retype(Form &f, int32_t id, const std::string &text) {
    // The key calls name no control, so the edit must have the focus before Ctrl+A and Delete can
    // empty it. Without that the text would be added to the old one, as harness.type appends. An
    // empty text leaves the edit blank.
    harness.focus(f, id);
    harness.key(f, Qt::Key_A, Qt::ControlModifier);
    harness.key(f, Qt::Key_Delete);
    harness.type(f, id, text);
  }

  ScopedProject project;
};

// Each case opens the dialog with a name, may retype it, and compares the edit before OK with the
// name after it. The two differ only for blank text, where OK falls back to the proposal.
TEST_F(PageDialogsTest, NewPageNames) {
  struct Case {
    const char *what;
    const char *handedIn;
    const char *typed; // null: leave the edit as it opened
    // Checked before OK is pressed, so the replacement has to happen in the edit itself. In the
    // second case the first letter is two UTF-8 bytes but gives one underscore, so letters are
    // counted and not bytes.
    const char *shown;
    std::string result;
  } cases[] = {
      {"spaces and hyphens become underscores", "Untitled", "Boiler Room-1", "Boiler_Room_1", "Boiler_Room_1"},
      {"each letter beyond ASCII becomes one underscore", "Untitled", "\xc3\x9c" "bersicht Stra\xc3\x9f" "e",
       "_bersicht_Stra_e", "_bersicht_Stra_e"},
      {"a taken name opens as its unique variant", "Untitled", nullptr, "Untitled2", "Untitled2"},
      {"a free name stays", "Attic", nullptr, "Attic", "Attic"},
      {"a blank name is the free name it opened with", "Attic", "", "", "Attic"},
      {"a blank name is the proposal, not the taken name handed in", "Untitled", "", "", "Untitled2"},
  };
  for (const Case &c : cases) {
    harness.answer(kNewPageDialogId, [&](Form &f) {
      EXPECT_EQ(Caption(f), "New Page");
      if (c.typed)
        Retype(f, kPageNameEdit, c.typed);
      EXPECT_EQ(harness.text(f, kPageNameEdit), c.shown) << c.what;
      harness.press(f, kPageDialogOk);
    });
    // A copy, because the call overwrites the name with its result.
    std::string name = c.handedIn;
    EXPECT_TRUE(ShowNewPageDlg(owner, name)) << c.what;
    EXPECT_EQ(name, c.result) << c.what;
  }
}

// The first half types a taken name and then a free one within a single opening of the dialog; the
// second half leaves the dialog in three ways.
TEST_F(PageDialogsTest, NewPageRefusesATakenNameAndCancelAnswersFalse) {
  harness.answer(kNewPageDialogId, [&](Form &f) {
    Retype(f, kPageNameEdit, "Roof");
    // Queued before OK is pressed, because that press opens the message box and comes back only
    // when the box has closed.
    harness.answer(kOkCancelDialogId, [&](Form &box) {
      EXPECT_EQ(Caption(box), "Page already exists");
      EXPECT_EQ(harness.text(box, kPromptMessage),
                "That page name already exists in the project, please choose another page name");
      // Escape closes just the message box; the new page dialog beneath it stays.
      harness.key(box, Qt::Key_Escape);
    });
    harness.press(f, kPageDialogOk);
    EXPECT_TRUE(f.isopen()) << "the dialog stays open";
    Retype(f, kPageNameEdit, "Cellar");
    harness.press(f, kPageDialogOk);
  });
  char name[256] = "Untitled";
  // The overload for a character buffer, which takes the buffer's size along with it.
  EXPECT_TRUE(ShowNewPageDlg(&owner, name, sizeof name, false));
  EXPECT_STREQ(name, "Cellar");

  // Cancel, Escape and the close box answer false and leave the name.
  for (int how = 0; how < 3; ++how) {
    // Queued anew for each round, as one handler answers one opening.
    harness.answer(kNewPageDialogId, [&](Form &f) {
      Retype(f, kPageNameEdit, "Other");
      if (how == 0)
        harness.press(f, 2);
      else if (how == 1)
        harness.key(f, Qt::Key_Escape);
      else
        harness.closebox(f);
    });
    std::string kept = "Lobby";
    EXPECT_FALSE(ShowNewPageDlg(owner, kept)) << how;
  }
}

// The title dialog shares its edit and OK ids with the new page dialog but does not replace
// characters: the space, hyphen and comma all survive. The buffer is carried through all three
// openings, so the later ones start from "Boiler Room-1, east".
TEST_F(PageDialogsTest, TitleIsKeptAsTyped) {
  harness.answer(kRenameDialogId, [&](Form &f) {
    EXPECT_EQ(Caption(f), "New Page Title");
    EXPECT_EQ(harness.text(f, kPageNameEdit), "Old title");
    Retype(f, kPageNameEdit, "Boiler Room-1, east");
    harness.press(f, kPageDialogOk);
  });
  char text[256] = "Old title";
  EXPECT_TRUE(ShowRenameDlg(&owner, text, sizeof text));
  EXPECT_STREQ(text, "Boiler Room-1, east");

  harness.answer(kRenameDialogId, [&](Form &f) {
    // A text of nothing but spaces, commas and tabs counts as blank. OK still answers true, so the
    // caller cannot tell from the answer that the title is unchanged.
    Retype(f, kPageNameEdit, " ,\t");
    harness.press(f, kPageDialogOk);
  });
  EXPECT_TRUE(ShowRenameDlg(&owner, text, sizeof text));
  EXPECT_STREQ(text, "Boiler Room-1, east") << "a blank text leaves the buffer";

  harness.answer(kRenameDialogId, [&](Form &f) { harness.press(f, 2); });
  EXPECT_FALSE(ShowRenameDlg(&owner, text, sizeof text));
}

// Receives the link dialog's change notices and counts them, so a test can tell an edit that
// notifies from one that does not.
class CountingEditor : public ItemEditorParent {
public:
  void ItemChanged() override { ++changes; }
  int changes = 0;
};

// Each case opens the dialog on an item, looks at the opening state and leaves with Escape. In the
// last case "Cellar" has no dot and names no page, so row 0 is chosen and both label and target
// become "Lobby".
TEST_F(PageDialogsTest, LinkOpening) {
  struct Case {
    const char *what;
    const char *label;
    const char *target;
    bool external;
    int selectedRow; // of the page list, -1 none
    const char *shownLabel;
    std::string targetAfter;
  } cases[] = {
      {"a dotted target is external", "Web", "www.example.com", true, -1, "Web", "www.example.com"},
      {"a page name selects its page", "Up", "Roof", false, 1, "Up", "Roof"},
      {"a target naming no page takes the first", "Gone", "Cellar", false, 0, "Lobby", "Lobby"},
  };
  for (const Case &c : cases) {
    vLinkItemDef item(0, 0, 100, 20, c.label, c.target);
    CountingEditor editor;
    harness.answer(kLinkPickerDialogId, [&](Form &f) {
      EXPECT_EQ(Caption(f), "Link");
      EXPECT_EQ(harness.checked(f, kLinkExternalRadio), c.external) << c.what;
      EXPECT_EQ(harness.checked(f, kLinkInternalRadio), !c.external) << c.what;
      EXPECT_EQ(harness.visible(f, kLinkTargetEdit), c.external) << c.what;
      EXPECT_EQ(harness.visible(f, kLinkPageList), !c.external) << c.what;
      // The page list is filled for external links too, where it is hidden and has no row
      // selected.
      EXPECT_EQ(BoxRows(harness, f, kLinkPageList), (std::vector<std::string>{"Lobby", "Roof", "Untitled"}));
      if (c.external)
        EXPECT_EQ(harness.text(f, kLinkTargetEdit), c.target);
      EXPECT_EQ(BoxSelected(harness, f, kLinkPageList), c.selectedRow) << c.what;
      EXPECT_EQ(harness.text(f, kLinkLabelEdit), c.shownLabel) << c.what;
      harness.key(f, Qt::Key_Escape);
    });
    ShowLinkPicker(&editor, &owner, item);
    // The expected side is a std::string, so the characters are compared and not the addresses.
    EXPECT_EQ(item.LinkTarget, c.targetAfter) << c.what << ": Escape writes the working target";
    // Even the case that replaces label and target while opening sends no change notice.
    EXPECT_EQ(editor.changes, 0) << c.what;
  }
}

TEST_F(PageDialogsTest, LinkEditsReachTheItem) {
  vLinkItemDef item(0, 0, 100, 20, "Up", "Roof");
  CountingEditor editor;
  harness.answer(kLinkPickerDialogId, [&](Form &f) {
    // Row 2 is "Untitled". Choosing it writes target and name to the item at once and refills the
    // label edit, yet this counts as one change and not two.
    harness.choose(f, kLinkPageList, 2);
    EXPECT_STREQ(item.LinkTarget, "Untitled");
    EXPECT_STREQ(item.LinkName, "Untitled");
    EXPECT_EQ(harness.text(f, kLinkLabelEdit), "Untitled");
    EXPECT_EQ(editor.changes, 1);
    // Typing appends, so one key makes "Untitled!" and brings the count from 1 to 2.
    harness.type(f, kLinkLabelEdit, "!");
    EXPECT_STREQ(item.LinkName, "Untitled!");
    EXPECT_EQ(editor.changes, 2);
    // Switched to external, the typed target is written at Close only.
    harness.press(f, kLinkExternalRadio);
    EXPECT_TRUE(harness.visible(f, kLinkTargetEdit));
    EXPECT_FALSE(harness.visible(f, kLinkPageList));
    harness.type(f, kLinkTargetEdit, "plant.example.com");
    EXPECT_STREQ(item.LinkTarget, "Untitled");
    EXPECT_EQ(editor.changes, 2);
    harness.press(f, kPageDialogOk);
  });
  ShowLinkPicker(&editor, &owner, item);
  // Closing replaced the page name with the typed address, while the label edited earlier stays.
  EXPECT_STREQ(item.LinkTarget, "plant.example.com");
  EXPECT_STREQ(item.LinkName, "Untitled!");
}

// Adds a project saved in a temporary folder, since the dialog takes its proposed file name and
// folder from the project's file.
class ViewerDialogTest : public PageDialogsTest {
protected:
  void SetUp() override {
    // The three pages must exist before the save below so that the file contains them.
    PageDialogsTest::SetUp();
    // The viewer file name outlives a dialog, so it is cleared before and after each test;
    // otherwise a name typed in one test would replace the "Plant" expected in another.
    ViewerFileName().clear();
    // The canonical path has symbolic links resolved, so that it can be compared with the path the
    // save dialog reports.
    folder = QDir(temp.path()).canonicalPath().toStdString();
    projectPath = folder + "/Plant.prj";
    AddPlant(*project);
    const char *error = nullptr;
    ASSERT_TRUE(project->SaveAs(projectPath.c_str(), &error)) << (error ? error : "");
  }
  void TearDown() override {
    ViewerFileName().clear();
    PageDialogsTest::TearDown();
  }
  /// The save dialog's proposed file, then the answer.
  void AnswerSave(std::string *proposed, const std::string &chosen) {
    // Captures by value because the handler runs after AnswerSave has returned. The string behind
    // proposed must still exist then; null means the caller does not want the proposal. An empty
    // chosen cancels the save dialog.
    harness.answerdialog([proposed, chosen](QDialog &d) {
      auto *files = dynamic_cast<QFileDialog *>(&d);
      ASSERT_NE(files, nullptr);
      if (proposed && !files->selectedFiles().isEmpty())
        *proposed = files->selectedFiles().front().toStdString();
      if (chosen.empty())
        d.reject();
      else
        FormHarness::choosefiles(d, {chosen});
    });
  }
  // Binary mode keeps zero bytes and line ends as they are. A file that cannot be opened reads as
  // an empty string.
  static std::string Read(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  QTemporaryDir temp;
  std::string folder;
  std::string projectPath;
};

TEST_F(ViewerDialogTest, ProposesTheProjectNameThenTheTypedOne) {
  std::string proposed;
  harness.answer(kCreateViewerDialogId, [&](Form &f) {
    EXPECT_EQ(Caption(f), "Create Stand-Alone Viewer");
    EXPECT_EQ(harness.entries(f, kViewerHomePageCombo), (std::vector<std::string>{"Lobby", "Roof", "Untitled"}));
    EXPECT_EQ(harness.text(f, kViewerHomePageCombo), "Lobby") << "a name of no page selects the first";
    EXPECT_EQ(harness.text(f, kViewerFileNameEdit), "Plant");
    // Has to be queued before the Create button is pressed, as the press opens the save dialog.
    AnswerSave(&proposed, "");
    harness.press(f, kViewerCreateButton);
    EXPECT_TRUE(f.isopen()) << "a cancelled save dialog keeps the dialog open";
    // Appends to "Plant", giving "PlantView". The dialog is then cancelled, and the second opening
    // below shows that the name is remembered all the same.
    harness.type(f, kViewerFileNameEdit, "View");
    harness.press(f, 2);
  });
  ShowCreateViewerDlg(&owner, "Cellar");
  EXPECT_EQ(proposed, folder + "/Plant.prv");

  harness.answer(kCreateViewerDialogId, [&](Form &f) {
    EXPECT_EQ(harness.text(f, kViewerFileNameEdit), "PlantView");
    EXPECT_EQ(harness.text(f, kViewerHomePageCombo), "Roof");
    AnswerSave(&proposed, "");
    harness.press(f, kViewerCreateButton);
    harness.key(f, Qt::Key_Escape);
  });
  ShowCreateViewerDlg(&owner, "Roof");
  EXPECT_EQ(proposed, folder + "/PlantView.prv");
}

TEST_F(ViewerDialogTest, WritesTheFileTheUserChose) {
  const std::string project = Read(projectPath);
  ASSERT_FALSE(project.empty());
  struct Case {
    // A name without an extension gets ".prv", so "a" is written as "a.prv"; "b.view" has one and
    // is kept.
    const char *chosen;
    const char *written;
    // Null names no page, so the file gets the first one, "Lobby".
    const char *home; // handed in
    std::string homeField;
  } cases[] = {
      {"a", "a.prv", "Roof", "Roof"},
      {"b.view", "b.view", nullptr, "Lobby"},
  };
  for (const Case &c : cases) {
    harness.answer(kCreateViewerDialogId, [&](Form &f) {
      AnswerSave(nullptr, folder + "/" + c.chosen);
      harness.press(f, kViewerCreateButton);
    });
    ShowCreateViewerDlg(&owner, c.home);
    const std::string file = Read(folder + "/" + c.written);
    // The file is a 264-byte header, the project's bytes and one closing zero: a project of 1000
    // bytes gives 1265.
    ASSERT_EQ(file.size(), 264 + project.size() + 1) << c.chosen;
    // c_str stops at the first zero byte, which leaves just the home page name.
    EXPECT_EQ(std::string(file.c_str()), c.homeField);
    // For "Roof" these are the 260 bytes from offset 4 up to the project record at 264.
    EXPECT_EQ(file.substr(c.homeField.size(), 264 - c.homeField.size()),
              std::string(264 - c.homeField.size(), '\0'))
        << "zero after the terminator and 8 zero bytes";
    EXPECT_EQ(file.substr(264, project.size()), project) << "the project record as the project writer wrote it";
    EXPECT_EQ(file.back(), '\0');
  }
}

TEST_F(ViewerDialogTest, AFileThatCannotBeCreatedShowsTheErrorAndCloses) {
  harness.answer(kCreateViewerDialogId, [&](Form &f) {
    // The folder "missing" does not exist, so the file cannot be created.
    AnswerSave(nullptr, folder + "/missing/x.prv");
    harness.answer(kErrorDialogId, [&](Form &box) {
      EXPECT_EQ(Caption(box), "Error");
      EXPECT_EQ(harness.text(box, kPromptMessage), "Can't open file");
      harness.press(box, kPromptAffirm);
    });
    // The handler does nothing more after this press, so the dialog must close by itself for the
    // call below to return.
    harness.press(f, kViewerCreateButton);
  });
  ShowCreateViewerDlg(&owner, "Roof");
  EXPECT_FALSE(QDir(QString::fromStdString(folder + "/missing")).exists());
}

} // namespace
