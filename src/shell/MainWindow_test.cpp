// The main window: its dialogs and menus as the resources hold them, the
// window a blank command line gives, the OEM flags and the cloud-save
// setting, anchors and the splitter, the pages it shows for each node, the
// QNMainForm operations on a small project, help, and the window rendered
// for review.
#include "shell/MainWindowFixtures_test.h"

#include "base/FilePath.h"
#include "base/ProgramFolders.h"
#include "base/TestPeer.h"
#include "forms/OpenDialogList.h"
#include "platform/WindowStyles.h"
#include "project/AppSelections.h"
#include "project/ControllerRTDummy.h"
#include "shell/ProgressDialogs.h"
#include "testkit/ReviewFolder.h"

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <fstream>

namespace {

using mainwindow::Log;
using mainwindow::RecordingMainWindow;
using projecttree::CordOf;
using projecttree::TP;

// ---- the resources ----

/// A menu as lines: "Project" for a pop-up, "  40009 New Project ..." for
/// an item, "  -" for a separator.
Log MenuLines(const MenuResource &menu) {
  // Only two levels are written, the pop-ups and the items directly under them. An item that is
  // itself a pop-up would come out as a plain id and text, without its own children.
  Log out;
  for (const MenuItemResource &popup : menu.items) {
    out.push_back(popup.text);
    // The separator flag is tested before the id and text are used, so whatever id or text a
    // separator carries in the resource never reaches the list.
    for (const MenuItemResource &item : popup.items)
      out.push_back(item.flags & MenuItemResource::kSeparator ? "  -"
                                                               : "  " + std::to_string(item.id) + " " + item.text);
  }
  return out;
}

// Compared line by line with the resource, so order, ids, dots and tabs all count. Menu2095()
// derives its own expectation from this list: an edit here changes what both menus are expected to
// hold.
const Log kMenu2094 = {
    "Project",
    "  40009 New Project ...",
    "  40013 Open Project ...",
    "  40003 Close Project",
    "  -",
    "  40004 Save Project",
    "  40005 SaveProject As ...",
    "  -",
    "  40081 Export for Field Utility ...",
    "  -",
    "  40014 Exit",
    "Device",
    "  40012 Add Device(s) ...",
    "  40017 Delete Device \t(Del)",
    "  -",
    "  40036 Cut Device",
    "  40037 Copy Device",
    "  40039 Paste Device",
    "  -",
    "  40060 Export Device Blocks ...",
    "  40061 Import Device ...",
    "  -",
    "  40021 Copy Multi Devices ...",
    "  40083 Convert %s to %s",
    "  40027 Export Modbus Addresses ...",
    "  40040 Export Block List ...",
    "  40047 Print Program",
    "  40056 Export Program ...",
    "  -",
    "  40024 Sort By Name",
    "  40025 Sort By Address",
    "Edit",
    "  2139 Cut Blocks\tCtrl+X",
    "  2140 Copy Blocks\tCtrl+C",
    "  2141 Paste Blocks\tCtrl+V",
    "  -",
    "  2142 Delete Blocks",
    "Viewer",
    "  40001 New Page",
    "  40006 Duplicate Page",
    "  40011 Delete Page",
    "  40078 Page Properties...",
    "  -",
    "  40076 Export Page...",
    "  40077 Import Page...",
    "  -",
    "  40000 Create Stand-Alone Viewer...",
    "  40028 Create Web Site ...",
    "  -",
    "Help",
    "  40026 Quick Start Tutorial",
    "  40022 Help Contents ...",
    "  40023 About ...",
    "Account",
    "  40073 Login",
    "  40074 Logout",
};

/// Menu 2095: 2094 without 40081 and its separator and without "Account",
/// with its own texts of 40083 and 40028.
Log Menu2095() {
  Log out;
  for (size_t i = 0; i < kMenu2094.size(); ++i) {
    // Lines are matched by their whole text. If one of the texts below is reworded in kMenu2094,
    // the matching branch stops applying without any error here, and the comparison with menu 2095
    // fails instead.
    const std::string &line = kMenu2094[i];
    if (line == "  40081 Export for Field Utility ...") {
      // Together with the loop's own increment this passes over two lines. The item stands at
      // index 8 and its separator at 9, so the next line looked at is index 10, "40014 Exit". The
      // separator before the item, at index 7, stays.
      ++i; // its separator
      continue;
    }
    // Stopping here drops the pop-up and both of its items, which works because "Account" is the
    // last pop-up of the list.
    if (line == "Account")
      break;
    if (line == "  40083 Convert %s to %s")
      out.push_back("  40083 Convert  Device");
    else if (line == "  40028 Create Web Site ...")
      out.push_back("  40028 Create Web Site...");
    else
      out.push_back(line);
  }
  return out;
}

// The expected state of one control. The numbers are the dialog template's own units as the
// resource stores them, not pixels of an open window.
struct ControlRow {
  int32_t id;
  const char *className;
  bool visible;
  int32_t x, y, cx, cy;
};

// One table serves both dialogs. The few values that differ between them (the x of button 2, and
// the x and width of 1073) are chosen by `tessel` inside the rows, so a row without a condition
// must hold for both.
TEST(MainDialogResourceTest, BothDialogsHoldThePartsControlsAndBothMenusTheirItems) {
  ResourceSet &resources = ProgramResources();
  // Checked first so that a failed load reports its own message, instead of showing up further
  // down as a missing dialog.
  ASSERT_EQ(std::string(resources.ErrorText()), std::string());
  for (const int32_t id : {kMainDialog, kTesselMainDialog}) {
    const bool tessel = id == kTesselMainDialog;
    const DialogResource *dialog = resources.FindDialog(id);
    ASSERT_NE(dialog, nullptr) << id;
    EXPECT_EQ(dialog->cx, 637);
    EXPECT_EQ(dialog->cy, 375);
    EXPECT_EQ(dialog->fontFace, "MS Shell Dlg");
    EXPECT_EQ(dialog->fontSize, 8);
    EXPECT_EQ(dialog->menuId, tessel ? kTesselMainMenu : kMainMenu);
    using namespace winstyle;
    // A mask of bits that must be present. Further style bits in the dialog do not fail the test.
    const uint32_t style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX |
                           WS_MAXIMIZEBOX;
    EXPECT_EQ(dialog->style & style, style) << id;
    const ControlRow rows[] = {
        {2, "button", false, tessel ? 582 : 571, 0, 50, 14},
        {1172, "SysTreeView32", true, 15, 26, 108, 337},
        {1173, "button", true, 7, 6, 122, 361},
        {1073, "button", true, tessel ? 140 : 139, 6, tessel ? 487 : 492, 361},
        {1069, "formcctrl", true, 130, 6, 6, 361},
        {1198, "Button", false, 43, 13, 42, 10},
        {1199, "Button", false, 90, 13, 34, 10},
        {1200, "static", false, 14, 14, 27, 8},
    };
    // The count and the search by id work together. The eight row ids differ, so with eight
    // controls and each id found there is no room for an extra or a doubled control.
    ASSERT_EQ(dialog->controls.size(), std::size(rows)) << id;
    for (const ControlRow &row : rows) {
      // The search runs to the end and keeps the last match. The pointer stays null when the id is
      // absent, and the assertion below then stops before it is used.
      const ControlResource *c = nullptr;
      for (const ControlResource &k : dialog->controls)
        if (k.id == row.id)
          c = &k;
      ASSERT_NE(c, nullptr) << id << " " << row.id;
      // Window class names do not depend on case, and the table itself spells both "button" and
      // "Button", so the comparison ignores case.
      EXPECT_TRUE(QString::fromStdString(c->className).compare(row.className, Qt::CaseInsensitive) == 0)
          << id << " " << row.id << " " << c->className;
      EXPECT_EQ((c->style & WS_VISIBLE) != 0, row.visible) << id << " " << row.id;
      EXPECT_EQ(std::vector<int32_t>({c->x, c->y, c->cx, c->cy}), std::vector<int32_t>({row.x, row.y, row.cx, row.cy}))
          << id << " " << row.id;
      if (row.id == 1172)
        EXPECT_EQ(c->style & (TVS_HASBUTTONS | TVS_HASLINES | TVS_SHOWSELALWAYS),
                  uint32_t(TVS_HASBUTTONS | TVS_HASLINES | TVS_SHOWSELALWAYS));
    }
  }
  const MenuResource *menu = resources.FindMenu(kMainMenu);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(MenuLines(*menu), kMenu2094);
  const MenuResource *tessel = resources.FindMenu(kTesselMainMenu);
  ASSERT_NE(tessel, nullptr);
  EXPECT_EQ(MenuLines(*tessel), Menu2095());
  EXPECT_NE(resources.FindImage(kSyncQuestionIcon, ImageResource::kIcon), nullptr);
  const ImageResource *strip = resources.FindImage(103, ImageResource::kBitmap);
  ASSERT_NE(strip, nullptr);
}

// ---- the window ----

class MainWindowTest : public mainwindow::MainWindowFixture {};

// `menuProbe` is used only as a yes or no: zero means that neither the Field Utility export nor
// the login item may exist in the window's menu. An empty base name must give the same dialog as
// the full name of the main program.
TEST_F(MainWindowTest, TheBaseNameChoosesTheDialogAndItsMenu) {
  struct Case {
    const char *text;
    int32_t dialog;
    int32_t menuProbe; ///< 40081 is only in menu 2094
  } cases[] = {
      {"ApplicationBaseName=Tessel\n", kTesselMainDialog, 0},
      {"ApplicationBaseName=Quillon\n", kMainDialog, kCmdExportFieldUtility},
      {"ApplicationBaseName=\n", kMainDialog, kCmdExportFieldUtility},
  };
  for (const Case &c : cases) {
    // The OEM flags outlive a window, so they go back to their defaults before each case's text is
    // applied. Otherwise the base name of the case before would still be in force.
    RestoreOemDefaults();
    ApplyOemConfigText(c.text, std::strlen(c.text));
    EXPECT_EQ(ChooseMainDialog(), c.dialog) << c.text;
    RecordingMainWindow &w = Open();
    EXPECT_EQ(w.intl()->resourceId, c.dialog) << c.text;
    EXPECT_EQ(w.intl()->menuaction(kCmdExportFieldUtility) != nullptr, c.menuProbe != 0) << c.text;
    EXPECT_EQ(w.intl()->menuaction(kCmdLogin) != nullptr, c.menuProbe != 0) << c.text;
    // Ends this case's window before the next round changes the flags. `w` refers to that window
    // and must not be used after this line.
    window.reset();
  }
}

TEST_F(MainWindowTest, ABlankCommandLineShowsTheStartPageAndAnEmptyUnchangedProject) {
  // The command line holds three spaces, not nothing: blanks must not be taken for the name of a
  // project to open.
  RecordingMainWindow &w = Open("   ");
  ASSERT_EQ(log.size(), 1u);
  // rfind with position 0 can only match at the very start, so this is a test for a prefix. The
  // rectangle after it depends on the layout and is left unchecked here.
  EXPECT_EQ(log[0].rfind("start place ", 0), 0u) << log[0];
  EXPECT_EQ(w.currentPage, w.startPage);
  ASSERT_TRUE(theProjectMgr);
  EXPECT_EQ(theProjectMgr->ControllerCount(), 0);
  EXPECT_EQ(theProjectMgr->PageCount(), 0);
  EXPECT_FALSE(theProjectMgr->IsChanged());
  for (int32_t id : {kCmdCloseProject, kCmdSaveProject, kCmdSaveProjectAs, kCmdCutBlocks, kCmdCopyBlocks,
                     kCmdPasteBlocks, kCmdDeleteBlocks})
    EXPECT_FALSE(MenuEnabled(id)) << id;
  EXPECT_TRUE(MenuEnabled(kCmdAddDevice));
  // The resource text is the pattern "Convert %s to %s". The window has already filled in both
  // names here, although no device is selected.
  EXPECT_EQ(MenuText(kCmdConvertDevice), "Convert Marlo6 to MARLOE");
  // The parentheses hold the project's path, and a new project has none yet, so they are empty.
  EXPECT_EQ(w.intl()->window()->windowTitle().toStdString(), "QuillonPro V636 Device Configurator ()");
  EXPECT_TRUE(w.projectFileName.empty());
  EXPECT_FALSE(w.projectOpen);
  EXPECT_EQ(w.projectFolder, DataFolder());
  EXPECT_EQ(w.programExportFolder, DataFolder());
  // The key texts show, but no shortcut is bound (the canvas takes the keys).
  QAction *cut = w.intl()->menuaction(kCmdCutBlocks);
  ASSERT_NE(cut, nullptr);
  EXPECT_TRUE(cut->shortcut().isEmpty());
}

// Each case is run in a fresh window and checked twice, first with an empty project and then with
// one page. The viewer items need both the flag and a page: the flag alone leaves them disabled at
// the start, and a page without the flag does not enable them.
TEST_F(MainWindowTest, TheOemFlagsPruneAndDisableMenuItems) {
  struct Case {
    const char *text;
    std::vector<int32_t> removed;
    bool viewerItemsAtStart;
    bool viewerItemsWithPages;
  } cases[] = {
      {"", {}, false, false},
      {"SaveBinProgram=false\n", {kCmdExportProgram}, false, false},
      {"HelpMenu=false\n", {kCmdQuickStart, kCmdHelpContents}, false, false},
      {"CreateViewerMenuItem=true\n", {}, false, true},
  };
  for (const Case &c : cases) {
    // The shipped text, then the case's key over it.
    RestoreOemDefaults();
    std::string detail;
    ASSERT_TRUE(ReadOemConfig(detail, ProgramResources()));
    ApplyOemConfigText(c.text, std::strlen(c.text));
    RecordingMainWindow &w = Open();
    // All three items are looked up in every case, not just the removed ones, so a flag that takes
    // away too much is noticed as well.
    for (int32_t id : {kCmdExportProgram, kCmdQuickStart, kCmdHelpContents}) {
      const bool gone = std::find(c.removed.begin(), c.removed.end(), id) != c.removed.end();
      EXPECT_EQ(w.intl()->menuaction(id) == nullptr, gone) << c.text << id;
    }
    EXPECT_EQ(MenuEnabled(kCmdCreateViewer), c.viewerItemsAtStart) << c.text;
    EXPECT_EQ(MenuEnabled(kCmdCreateWebSite), c.viewerItemsAtStart) << c.text;
    // The page is added straight to the project, behind the window's back. UpdateEditMenu() has to
    // run before the menu can reflect it.
    theProjectMgr->NewPage("Lobby");
    w.UpdateEditMenu();
    EXPECT_EQ(MenuEnabled(kCmdCreateViewer), c.viewerItemsWithPages) << c.text;
    EXPECT_EQ(MenuEnabled(kCmdCreateWebSite), c.viewerItemsWithPages) << c.text;
    window.reset();
  }
}

// The stored text is turned into a flag of 0 or 1. The table fixes the odd values: "2" is not kept
// as 2 but becomes 1, and "abc", which is no number, counts as 0.
TEST_F(MainWindowTest, TheCloudSaveSettingIsReadAtConstruction) {
  struct Case {
    const char *value; ///< null: no key
    uint8_t flag;
  } cases[] = {{nullptr, 1}, {"1", 1}, {"0", 0}, {"2", 1}, {"abc", 0}};
  for (const Case &c : cases) {
    if (c.value)
      theAppSelections->Set("CloudSaveSetting", c.value);
    else
      theAppSelections->Set("CloudSaveSetting", "");
    // No case expects 7, so a window that never wrote the flag would fail every case instead of
    // passing on the value left by the case before.
    theCloudSaveFlag = 7;
    Open();
    EXPECT_EQ(theCloudSaveFlag, c.flag) << (c.value ? c.value : "missing");
    window.reset();
  }
  theAppSelections->Set("CloudSaveSetting", "");
}

TEST_F(MainWindowTest, GrowingTheWindowStretchesTheTreeVerticallyAndThePageAreaBothWays) {
  RecordingMainWindow &w = Open();
  const int32_t ids[] = {kMainTree, kMainTreeBox, kMainPageArea, kMainSplitter};
  std::map<int32_t, QRect> before;
  for (int32_t id : ids)
    before[id] = harness.geometry(w, id);
  ASSERT_TRUE(harness.resizeby(w, 100, 60));
  // adjusted() takes changes to left, top, right and bottom. Only the last two are used in these
  // four checks, so the top left corners must stay where they were. The tree, its box and the
  // splitter grow by the 60 pixels in height, and the page area alone also takes the 100 in width.
  EXPECT_EQ(harness.geometry(w, kMainTree), before[kMainTree].adjusted(0, 0, 0, 60));
  EXPECT_EQ(harness.geometry(w, kMainTreeBox), before[kMainTreeBox].adjusted(0, 0, 0, 60));
  EXPECT_EQ(harness.geometry(w, kMainPageArea), before[kMainPageArea].adjusted(0, 0, 100, 60));
  EXPECT_EQ(harness.geometry(w, kMainSplitter), before[kMainSplitter].adjusted(0, 0, 0, 60));
}

// Drags the bar to one pixel beyond the limit and then exactly to it, and finally asks
// SplitterMoving() about the limit on the tree's side.
TEST_F(MainWindowTest, TheSplitterKeepsTwoHundredPixelsForThePageAreaAndPlacesThePageAgain) {
  RecordingMainWindow &w = Open();
  const QRect tree = harness.geometry(w, kMainTree), box = harness.geometry(w, kMainTreeBox);
  const QRect area = harness.geometry(w, kMainPageArea);
  // For a page area 700 pixels wide, tooFar is 501 and would leave 199, while farthest is 500 and
  // leaves exactly 200.
  const int32_t tooFar = area.width() - 199, farthest = area.width() - 200;
  log.clear();
  // Refused: the bar stays and the neighbours are unchanged.
  ASSERT_TRUE(harness.sweep(w, kMainSplitter, {3, 50}, {3 + tooFar, 50}, 1));
  EXPECT_EQ(harness.geometry(w, kMainPageArea), area);
  EXPECT_EQ(harness.geometry(w, kMainTree), tree);
  // Allowed at 200 pixels.
  log.clear();
  // The drag starts at the same point of the bar as the first one, which is right only because the
  // refused move left the bar in place. The pointer travels `farthest` pixels, so the neighbours
  // must change by that amount.
  ASSERT_TRUE(harness.sweep(w, kMainSplitter, {3, 50}, {3 + farthest, 50}, 1));
  const int dx = farthest;
  EXPECT_EQ(harness.geometry(w, kMainTree), tree.adjusted(0, 0, dx, 0));
  EXPECT_EQ(harness.geometry(w, kMainTreeBox), box.adjusted(0, 0, dx, 0));
  const QRect moved = harness.geometry(w, kMainPageArea);
  // The right edge stays fixed: the left edge moves by dx and the width shrinks to 200.
  EXPECT_EQ(moved, QRect(area.left() + dx, area.top(), 200, area.height()));
  // The whole log is compared, so the current page must be placed exactly once for the drag, with
  // the new rectangle and without being hidden first.
  EXPECT_EQ(log, Log({"start place " + std::to_string(w.left(kMainPageArea)) + " " +
                      std::to_string(w.top(kMainPageArea)) + " 200 " + std::to_string(area.height())}));

  // The tree keeps more than 1 pixel.
  const int32_t treeWidth = harness.geometry(w, kMainTree).width();
  const QRect bar = harness.geometry(w, kMainSplitter);
  EXPECT_FALSE(w.SplitterMoving(1 - treeWidth));
  EXPECT_TRUE(w.SplitterMoving(2 - treeWidth));
  // SplitterMoving() only answers whether a move is allowed. Even after the accepted offset the
  // bar has not moved.
  EXPECT_EQ(harness.geometry(w, kMainSplitter), bar);
}

TEST_F(MainWindowTest, ShowPageHidesTheCurrentPageAndPlacesTheNewOneOverThePageArea) {
  RecordingMainWindow &w = Open();
  log.clear();
  w.ShowPage(w.startPage);
  EXPECT_EQ(log, Log{}) << "the current page again does nothing";
  w.ShowPage(w.commPage);
  // Read from the form after the call, in the same coordinates the page is given. The log must
  // show the old page hidden before the new one is placed.
  const std::string rect = std::to_string(w.left(kMainPageArea)) + " " + std::to_string(w.top(kMainPageArea)) + " " +
                           std::to_string(w.width(kMainPageArea)) + " " + std::to_string(w.height(kMainPageArea));
  EXPECT_EQ(log, Log({"start hide", "comm place " + rect}));
  EXPECT_EQ(w.currentPage, w.commPage);
}

TEST_F(MainWindowTest, ThePlaceholderPagesCoverThePageArea) {
  // Puts a default page set in place of the recording pages, before the window is opened. The test
  // needs real labels on the screen here, not log lines.
  TheMainWindowPages() = MainWindowPages();
  RecordingMainWindow &w = Open();
  FillSmallProject();
  w.tree->select(TP({0, 2}));
  harness.settle();
  ASSERT_NE(w.currentPage, nullptr);
  // The comm placeholder is the visible child form over the page area.
  QWidget *area = harness.widget(w, kMainPageArea);
  // Hidden placeholders may still be children of the window, so a label counts only if it is
  // visible and its text starts with the expected page name.
  QLabel *shown = nullptr;
  for (QLabel *label : w.intl()->window()->findChildren<QLabel *>())
    if (label->isVisible() && label->text().startsWith("Comm page"))
      shown = label;
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->text().toStdString(), "Comm page\nlevel 2  Plant.radio");
  // Climbs from the label to the form that holds it. The label has its own offset inside that
  // form, so its position says nothing about where the page was placed.
  QWidget *page = shown->parentWidget();
  while (page && !dynamic_cast<FormWindow *>(page))
    page = page->parentWidget();
  ASSERT_NE(page, nullptr);
  // Both corners are mapped to the main window, as the page and the area may have different
  // parents and their own positions could not be compared.
  EXPECT_EQ(page->mapTo(w.intl()->window(), QPoint(0, 0)), area->mapTo(w.intl()->window(), QPoint(0, 0)));
}

/// Selects a node the way the tree reports it.
void SelectNode(QNMainFormImpl &w, const TreePath &path) { w.treeselect(kMainTree, path); }

// The cases run in order in one window and build on each other: the page hidden in a case is the
// one the case before left shown. Inserting, removing or moving a row changes the calls expected
// of the next one.
TEST_F(MainWindowTest, TheSelectedNodeChoosesThePageByLevelRunModeAndModel) {
  ScopedEnv none("QUILLON_RESOURCES", nullptr);
  CreateViewerMenuItem = true;
  RecordingMainWindow &w = Open();
  FillSmallProject();
  // The paths in the table below count nodes of exactly this tree. If the sample project changes,
  // the test stops here instead of failing case by case.
  ASSERT_EQ(projecttree::TreeListing(*Tree()), mainwindow::SmallProjectListing());
  // Selecting the same node again still hands over its Cord but neither hides nor places a page.
  // The same holds when the next node uses the page already shown, as with the model controller
  // after the ESP32-family device.
  struct Case {
    const char *what;
    TreePath path;
    Log calls;
    const char *current; ///< the page current after; null: none
  } cases[] = {
      {"network controller", TP({0}), {"controller setdefcord Plant", "start hide", "controller place"}, "controller"},
      {"the same node again", TP({0}), {"controller setdefcord Plant"}, "controller"},
      {"comm", TP({0, 0}), {"comm setdefcord Plant.bus", "controller hide", "comm place"}, "comm"},
      {"Marlo6 device", TP({0, 0, 0}), {"io setdefcord Plant.bus.DevAddr(5)", "comm hide", "io place"}, "io"},
      {"generic Modbus device", TP({0, 2, 1}), {"modbus setdefcord Plant.radio.DevAddr(11)", "io hide", "modbus place"},
       "modbus"},
      {"ESP32-family device", TP({0, 2, 2}), {"esp setdefcord Plant.radio.DevAddr(12)", "modbus hide", "esp place"},
       "esp"},
      {"model controller (run mode 2)", TP({1}), {"esp setdefcord Esp"}, "esp"},
      {"viewer page", TP({2, 1}), {"viewer setpage Roof", "esp hide", "viewer place"}, "viewer"},
      {"pages folder", TP({2}), {"viewer hide"}, nullptr},
      {"comm again", TP({0, 2}), {"comm setdefcord Plant.radio", "comm place"}, "comm"},
      {"nothing selected", TP({}), {"comm hide"}, nullptr},
  };
  for (const Case &c : cases) {
    log.clear();
    SelectNode(w, c.path);
    // Places carry the page area's rectangle; the test keeps the page's name.
    Log calls;
    // The six characters kept from the match are the blank and the word "place", so "comm place 1
    // 2 3 4" becomes "comm place". Lines without a rectangle pass unchanged.
    for (const std::string &line : log)
      calls.push_back(line.find(" place ") != std::string::npos ? line.substr(0, line.find(" place ") + 6) : line);
    EXPECT_EQ(calls, c.calls) << c.what;
    if (!c.current)
      EXPECT_EQ(w.currentPage, nullptr) << c.what;
    else if (std::string(c.current) == "viewer")
      EXPECT_EQ(w.currentPage, w.viewerPage) << c.what;
    else
      EXPECT_EQ(w.currentPage, static_cast<AppPage *>(PageNamed(c.current))) << c.what;
  }
  // The name is still the one from the viewer case, although three later cases have selected other
  // nodes or none.
  EXPECT_EQ(w.currentPageName, "Roof");

  // A block node keeps the page; a node whose definition is gone shows none.
  SelectNode(w, TP({0, 0}));
  log.clear();
  // Only the project loses the controller. The tree model keeps its nodes, so the paths used below
  // still lead to Cords, but those Cords no longer find a definition.
  theProjectMgr->DeleteController(theProjectMgr->FindController("Plant"));
  SelectNode(w, TP({0, 0, 0}));
  EXPECT_EQ(log, Log({"comm hide"})) << "the device is gone from the project";
  EXPECT_EQ(w.currentPage, nullptr);
  SelectNode(w, TP({0}));
  EXPECT_EQ(w.currentPage, nullptr);
}

TEST_F(MainWindowTest, ABlockNodeKeepsThePageThatWasShown) {
  // Blocks never get nodes of their own; a DefCord of level 4 comes only
  // from a model out of step, and keeps the page.
  RecordingMainWindow &w = Open();
  FillSmallProject();
  SelectNode(w, TP({0, 0}));
  // This Cord names a controller, a comm, a device address and a block. Written into the model at
  // the comm's path, it turns the node that is already shown into one of block level.
  Cord block;
  block.Set("Plant", "bus", 5, "B1");
  w.treeModel->UpdateNode(TP({0, 0}), DefCord(block));
  log.clear();
  SelectNode(w, TP({0, 0}));
  EXPECT_EQ(log, Log{});
  EXPECT_EQ(w.currentPage, static_cast<AppPage *>(PageNamed("comm")));
}

// A removed controller takes its comms and devices with it: the pages that
// may show one of them are cleared too.
TEST_F(MainWindowTest, ResetPagesClearsThePagesOfTheLevelAndBelow) {
  // The calls are compared in order. The esp page can show a model controller, so levels 0 and 1
  // clear it. A comm or device reset leaves it alone, and levels 4 and 5 touch no page.
  RecordingMainWindow &w = Open();
  struct Case {
    int32_t level;
    Log calls;
  } cases[] = {
      {0,
       {"esp setdefcord -", "controller setdefcord -", "comm setdefcord -", "io setdefcord -",
        "modbus setdefcord -"}},
      {1,
       {"esp setdefcord -", "controller setdefcord -", "comm setdefcord -", "io setdefcord -",
        "modbus setdefcord -"}},
      {2, {"comm setdefcord -", "io setdefcord -", "modbus setdefcord -"}},
      {3, {"io setdefcord -", "modbus setdefcord -"}},
      {4, {}},
      {5, {}},
  };
  for (const Case &c : cases) {
    log.clear();
    w.ResetPages(c.level);
    EXPECT_EQ(log, c.calls) << c.level;
  }
}

TEST_F(MainWindowTest, RefreshNodeTakesTheSubtreeFromTheProjectPassingOverInternalChildren) {
  RecordingMainWindow &w = Open();
  FillSmallProject();
  // RefreshNode() works on the selected node, so the controller has to be selected before its
  // subtree can be refreshed.
  SelectNode(w, TP({0}));
  ProjectMgr &project = *theProjectMgr;
  project.GetDeviceByCord(CordOf("Plant", "radio", 10))->SetName("Hall");
  // "Fan" lives on the internal comm: it keeps its index (1) among the
  // shown children, the internal comm takes none.
  CommDef *internal = project.GetControllerByCord(CordOf("Plant"))->GetComm(1);
  // Both names are changed in the definitions only. The tree keeps showing the old ones until
  // RefreshNode() reads the project again.
  internal->FindDevice(3)->SetName("Fan2");
  w.RefreshNode(CordOf("Plant"));
  const std::string listing = projecttree::TreeListing(*Tree());
  // The text searched for shows the device of the internal comm directly under the controller and
  // before "radio". That is why "radio" has the path {0, 2} in this file, with "bus" at 0 and this
  // device at 1.
  EXPECT_NE(listing.find("  Fan2(03) 5 6\n  radio 33 34\n    Hall(10) 5 6\n"), std::string::npos) << listing;
  EXPECT_EQ(listing, projecttree::ModelListing(*w.treeModel));
}

// A page refreshes the node it shows: a Cord of another level (a device
// node's page refreshing its controller) leaves the node as it was, so that
// its commands still find its definition.
TEST_F(MainWindowTest, RefreshNodeLeavesANodeOfAnotherLevel) {
  RecordingMainWindow &w = Open();
  FillSmallProject();
  // The mismatch is tried in both directions: a Cord above the selected node in the first two
  // cases, and one below it in the last.
  const struct {
    const char *what;
    TreePath node;
    Cord refreshed;
  } cases[] = {
      {"a device node, its controller", TP({0, 2, 0}), CordOf("Plant")},
      {"a device node, its comm", TP({0, 2, 0}), CordOf("Plant", "radio")},
      {"a controller node, one of its devices", TP({0}), CordOf("Plant", "radio", 10)},
  };
  for (const auto &c : cases) {
    SelectNode(w, c.node);
    // Copied before the call, as is the listing. Afterwards the selected definition, the tree and
    // the model are each compared with these copies, so that tree and model cannot drift apart
    // unnoticed.
    const DefCord before = w.SelectedDefCord();
    const std::string listing = projecttree::TreeListing(*Tree());
    w.RefreshNode(c.refreshed);
    EXPECT_TRUE(w.SelectedDefCord() == before) << c.what;
    EXPECT_EQ(projecttree::TreeListing(*Tree()), listing) << c.what;
    EXPECT_EQ(projecttree::ModelListing(*w.treeModel), listing) << c.what;
  }
}

TEST_F(MainWindowTest, AddNodeAddsTheDefinitionUnderTheSelectedNodeAndSelectsIt) {
  CreateViewerMenuItem = true;
  RecordingMainWindow &w = Open();
  FillSmallProject();
  SelectNode(w, TP({0, 2}));
  CommDef *radio = theProjectMgr->GetCommByCord(CordOf("Plant", "radio"));
  // Adds the device to the project alone. AddNode() then has to find the definition by its Cord,
  // so this must come first.
  projecttree::AddDevice(*radio, kModelRerov5A, "Porch", 13);
  log.clear();
  w.AddNode(CordOf("Plant", "radio", 13));
  // The comm had three devices at indexes 0 to 2, so the new one gets index 3.
  EXPECT_EQ(w.currentPath, TP({0, 2, 3}));
  EXPECT_EQ(w.SelectedDefCord(), DefCord(CordOf("Plant", "radio", 13)));
  EXPECT_TRUE(Tree()->nodeof(TP({0, 2}))->isExpanded());
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0], "io setdefcord Plant.radio.DevAddr(13)") << "the new node is selected";

  // At the top level the pages folder stays last.
  w.currentPath.clear();
  theProjectMgr->AddController(CreateControllerDef(kControllerNetwork, false, "Annex"));
  w.AddNode(CordOf("Annex"));
  EXPECT_EQ(w.SelectedDefCord(), DefCord(CordOf("Annex")));
  // The top level held "Plant" at 0, "Esp" at 1 and the pages folder at 2. The new controller
  // takes index 2 and pushes the folder to 3.
  EXPECT_EQ(w.currentPath, TP({2}));
  EXPECT_EQ(w.treeModel->GetDefCord(TP({3})).GetLevel(), kDefCordPagesFolder);
}

// A page that adds several devices to its comm (Add to Project from a scan)
// adds each after the last one it added was selected: each still goes under
// the comm, beside the others, as the tree shows them after a rebuild.
TEST_F(MainWindowTest, DevicesAddedOneAfterAnotherGoUnderTheirCommAsSiblings) {
  CreateViewerMenuItem = true;
  RecordingMainWindow &w = Open();
  FillSmallProject();
  SelectNode(w, TP({0, 2}));
  CommDef *radio = theProjectMgr->GetCommByCord(CordOf("Plant", "radio"));
  // Only the first round starts with the comm selected. AddNode() selects what it adds, so in the
  // later rounds the selected node is a device of the same level as the new one, which must become
  // its sibling and not its child.
  for (int address : {13, 14, 15}) {
    projecttree::AddDevice(*radio, kModelRerov5A, ("Dev" + std::to_string(address)).c_str(), address);
    w.AddNode(CordOf("Plant", "radio", address));
    EXPECT_EQ(w.SelectedDefCord(), DefCord(CordOf("Plant", "radio", address))) << "the new node is selected";
  }
  const std::string added = projecttree::TreeListing(*Tree());
  EXPECT_EQ(projecttree::ModelListing(*w.treeModel), added);
  // Index and address run in step: index 3 holds address 13, and index 5 holds 15.
  for (int32_t i = 3; i < 6; ++i)
    EXPECT_EQ(w.treeModel->GetDefCord(TP({0, 2, i})), DefCord(CordOf("Plant", "radio", 10 + i))) << i;
  // The nodes were added one by one up to here. Building the tree anew from the project must give
  // the same listing.
  w.RebuildTreeAndSelect(CordOf("Plant", "radio", 15));
  EXPECT_EQ(projecttree::TreeListing(*Tree()), added) << "the tree as a rebuild shows it";
}

TEST_F(MainWindowTest, RebuildTreeAndSelectFindsExpandsAndSelectsTheNode) {
  CreateViewerMenuItem = true;
  RecordingMainWindow &w = Open();
  FillSmallProject();
  CommDef *bus = theProjectMgr->GetCommByCord(CordOf("Plant", "bus"));
  // The project already has the new name while the tree still shows the old one. The Cord passed
  // next must therefore use "line", as "bus" no longer exists in the project.
  bus->SetName("line");
  w.RebuildTreeAndSelect(CordOf("Plant", "line"));
  EXPECT_EQ(w.currentPath, TP({0, 0}));
  EXPECT_TRUE(Tree()->nodeof(TP({0, 0}))->isExpanded());
  // The 22 characters are exactly the controller's line, its line break and the comm's line, so
  // the devices below are not compared.
  EXPECT_EQ(projecttree::TreeListing(*Tree()).substr(0, 22), "Plant 17 18\n  line 2 8");
  EXPECT_TRUE(w.projectOpen);
}

TEST_F(MainWindowTest, ProjectFileNameAndTheTitleComeFromTheWholePath) {
  // A path the project keeps whole (255 characters at most) makes a title
  // longer than 255 characters: it is not cut.
  TempFolder folder;
  RecordingMainWindow &w = Open();
  std::string deep = folder.Path();
  const std::string name = "My Plant.v2.prj";
  // Each round adds 11 characters, and the name has 15. The loop ends once the folder is longer
  // than 223, so with a short temporary folder the path has 239 to 249 characters. The title adds
  // 38 more and so passes 255.
  for (int i = 0; deep.size() + 12 + name.size() <= 250; ++i)
    deep += "folder-" + std::to_string(100 + i) + "/";
  std::filesystem::create_directories(deep);
  const std::string path = deep + name;
  const char *error = nullptr;
  ASSERT_TRUE(theProjectMgr->SaveAs(path.c_str(), &error)) << (error ? error : "");
  ASSERT_EQ(std::string(theProjectMgr->GetPath()), path);
  // SaveAs() was called on the project directly, so the window has to be told to take up the new
  // path.
  w.UpdateTitle();
  const std::string title = w.intl()->window()->windowTitle().toStdString();
  EXPECT_EQ(title, "QuillonPro V636 Device Configurator (" + path + ")");
  EXPECT_GT(title.size(), 255u);
  // Only the last extension is cut off: the dot in "My Plant.v2" belongs to the name.
  EXPECT_STREQ(w.ProjectFileName(), "My Plant.v2");
  // EXPECT_EQ on two char pointers compares addresses, not text. The result points into the
  // member, so a later change of projectFileName can make a kept pointer invalid.
  EXPECT_EQ(w.ProjectFileName(), w.projectFileName.c_str()) << "the answer is the member";
}

TEST_F(MainWindowTest, SelectPageNodeAndRefreshPageNodeWorkByPageName) {
  CreateViewerMenuItem = true;
  RecordingMainWindow &w = Open();
  FillSmallProject();
  w.SelectPageNode("Roof");
  EXPECT_EQ(w.currentPath, TP({2, 1}));
  EXPECT_EQ(w.currentPageName, "Roof");
  // The page is renamed in the project first. RefreshPageNode() then gets the new name, and the
  // selected node must take it on in both the model and the tree.
  theProjectMgr->GetPage(1)->SetName("Attic");
  w.RefreshPageNode("Attic");
  EXPECT_EQ(w.SelectedDefCord(), MakePageDefCord("Attic"));
  EXPECT_EQ(Tree()->nodeof(TP({2, 1}))->text(0).toStdString(), "Attic");
  w.SelectPageNode("Nowhere");
  EXPECT_EQ(w.currentPath, TP({})) << "no such page: nothing is selected";
}

// The three kinds of device page differ: the I/O and Modbus pages are also made current, while the
// esp page only receives its Cord. Network controllers, comms and viewer pages cause no call at
// all.
TEST_F(MainWindowTest, ReloadNodePageHandsTheCordAgainByLevelRunModeAndModel) {
  CreateViewerMenuItem = true;
  RecordingMainWindow &w = Open();
  FillSmallProject();
  struct Case {
    const char *what;
    TreePath path;
    Log calls;
  } cases[] = {
      {"network controller", TP({0}), {}},
      {"model controller", TP({1}), {"esp setdefcord Esp"}},
      {"comm", TP({0, 0}), {}},
      {"I/O device, made current", TP({0, 0, 0}), {"io setdefcord Plant.bus.DevAddr(5)", "start hide", "io place"}},
      {"Modbus device", TP({0, 2, 1}), {"modbus setdefcord Plant.radio.DevAddr(11)", "io hide", "modbus place"}},
      {"ESP32-family device, not made current", TP({0, 2, 2}), {"esp setdefcord Plant.radio.DevAddr(12)"}},
      {"viewer page", TP({2, 0}), {}},
  };
  for (const Case &c : cases) {
    // Sets the path directly instead of selecting the node, so the log holds only what
    // ReloadNodePage() does. No page is shown by the first three cases, which is why the I/O case
    // still hides the start page.
    w.currentPath = c.path;
    log.clear();
    w.ReloadNodePage();
    Log calls;
    for (const std::string &line : log)
      calls.push_back(line.find(" place ") != std::string::npos ? line.substr(0, line.find(" place ") + 6) : line);
    EXPECT_EQ(calls, c.calls) << c.what;
  }
}

// Paste has its own switch because it depends on something having been copied, not on a selection:
// turning the block commands on does not enable it, and turning them off does not disable it.
TEST_F(MainWindowTest, TheBlockCommandsAreEnabledTogetherAndPasteAlone) {
  RecordingMainWindow &w = Open();
  w.EnableBlockCommands(true);
  EXPECT_TRUE(MenuEnabled(kCmdCutBlocks));
  EXPECT_TRUE(MenuEnabled(kCmdCopyBlocks));
  EXPECT_TRUE(MenuEnabled(kCmdDeleteBlocks));
  EXPECT_FALSE(MenuEnabled(kCmdPasteBlocks));
  w.EnablePasteBlocks();
  EXPECT_TRUE(MenuEnabled(kCmdPasteBlocks));
  w.EnableBlockCommands(false);
  EXPECT_FALSE(MenuEnabled(kCmdCutBlocks));
  EXPECT_FALSE(MenuEnabled(kCmdCopyBlocks));
  EXPECT_FALSE(MenuEnabled(kCmdDeleteBlocks));
  EXPECT_TRUE(MenuEnabled(kCmdPasteBlocks));

  // The Edit commands go to the current page.
  log.clear();
  ASSERT_TRUE(harness.menu(w, kCmdPasteBlocks));
  // The window logs the menu command first, then passes the same id on to the page that is
  // current, here still the start page.
  EXPECT_EQ(log, Log({"Action 2141", "start editcmd 2141"}));
}

TEST_F(MainWindowTest, HelpOpensTheInstalledFileWithTheDesktopOpenerOrWarns) {
  TempFolder folder;
  ScopedEnv resources("QUILLON_RESOURCES", folder.Path().c_str());
  // The stream is a temporary, so the file is written and closed at the end of this statement,
  // before the window looks for it.
  std::ofstream(folder.Path() + "config.chm") << "help";
  Log opened;
  // The opener holds a reference to the local `opened`, so it has to be taken out again before the
  // test ends.
  SetDesktopOpener([&](const std::string &path) {
    opened.push_back(path);
    return true;
  });
  RecordingMainWindow &w = Open();
  ASSERT_TRUE(harness.menu(w, kCmdHelpContents));
  EXPECT_EQ(opened, Log({folder.Path() + "config.chm"}));

  // No tutorial installed: a warning names the file, nothing is opened.
  std::string warning;
  // Set up before the menu command, because the message box is modal: harness.menu() could not
  // return until something closes it.
  harness.answerdialog([&](QDialog &d) {
    if (auto *box = dynamic_cast<QMessageBox *>(&d))
      warning = box->text().toStdString();
    d.accept();
  });
  ASSERT_TRUE(harness.menu(w, kCmdQuickStart));
  EXPECT_NE(warning.find(folder.Path() + "QuickTutorial.chm"), std::string::npos) << warning;
  // Still the one entry from the help contents, so the missing tutorial was never handed to the
  // opener.
  EXPECT_EQ(opened.size(), 1u);
  SetDesktopOpener(nullptr);
}

TEST_F(MainWindowTest, TheMainFormAndTheResyncHookLiveAsLongAsTheWindow) {
  ASSERT_EQ(theMainForm, nullptr);
  std::unique_ptr<ControllerRT> rt(CreateControllerRTDummy());
  StatusResult status;
  // Without a hook the call answers false, the same answer as after the window has gone. The log
  // line further down shows that the hook really was reached in between.
  EXPECT_FALSE(RetryAfterResync(CordOf("Plant"), *rt, status)) << "no hook before the window";
  RecordingMainWindow &w = Open();
  // Open() leaves the pointer unset, so the test sets it by hand. The window must clear it when it
  // is destroyed, whoever set it.
  theMainForm = &w;
  log.clear();
  EXPECT_TRUE(RetryAfterResync(CordOf("Plant"), *rt, status));
  EXPECT_EQ(log, Log({"RetryAfterResync Plant"}));
  window.reset();
  EXPECT_EQ(theMainForm, nullptr);
  EXPECT_FALSE(RetryAfterResync(CordOf("Plant"), *rt, status)) << "the hook went with the window";

  // CreateMainWindow sets it; Exit deletes the window, which clears it.
  QNMainForm *made = CreateMainWindow("");
  // This window is not held by the fixture and deletes itself on leaving. `made` and `impl` must
  // not be used once the Exit command has been handled.
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(theMainForm, made);
  auto *impl = static_cast<QNMainFormImpl *>(made);
  ASSERT_TRUE(harness.menu(*impl, kCmdExit));
  // Lets pending events run before the pointer is checked, so that a deletion put off until the
  // event loop has happened by then.
  harness.settle();
  EXPECT_EQ(theMainForm, nullptr);
  EXPECT_FALSE(theProjectMgr) << "leaving releases the project";

  // The close box leaves the same way (command 2).
  made = CreateMainWindow("");
  ASSERT_NE(made, nullptr);
  ASSERT_TRUE(harness.closebox(*static_cast<QNMainFormImpl *>(made)));
  harness.settle();
  EXPECT_EQ(theMainForm, nullptr);
  EXPECT_EQ(theOpenDialogList.count(), 0);
}

TEST_F(MainWindowTest, TheSyncQuestionsShowTheirTextsAndPassTheAnswersOn) {
  RecordingMainWindow &w = Open();
  RefHolder<ControllerDef> plant = CreateControllerDef(kControllerNetwork, false, "Plant");
  // Pairs of the button pressed and the answer expected. The dialog is opened anew for each pair,
  // so its texts are checked both times.
  for (const auto &[button, answer] : std::vector<std::pair<int32_t, bool>>{{1112, true}, {5, false}}) {
    // The reply is registered before the question is asked, because AskSyncController() returns
    // only after the dialog is closed. `button` is copied into the lambda by name, since C++17
    // does not let a lambda capture a structured binding directly.
    harness.answer(144, [&, button = button](Form &f) {
      EXPECT_EQ(f.intl()->window()->windowTitle().toStdString(), "Controller upload ?");
      EXPECT_EQ(harness.text(f, 1135), "Vexo(Plant) is not in-sync with your project.\n\nDo you want to sync your project?");
      EXPECT_EQ(harness.text(f, 1112), "OK");
      EXPECT_EQ(harness.text(f, 5), "Cancel");
      EXPECT_EQ(dynamic_cast<FrmIconType *>(f.intl()->item(1203))->shown, kSyncQuestionIcon);
      harness.press(f, button);
    });
    EXPECT_EQ(w.AskSyncController(*plant), answer);
  }
  // This question has three answers, so the result is a number and not a yes or no: 0 for button
  // 1052, 1 for 1051 and 2 for button 5. A caller that tested it as a bool would confuse them.
  for (const auto &[button, answer] : std::vector<std::pair<int32_t, int32_t>>{{1052, 0}, {1051, 1}, {5, 2}}) {
    harness.answer(156, [&, button = button](Form &f) {
      EXPECT_EQ(f.intl()->window()->windowTitle().toStdString(), "Send history data?");
      EXPECT_EQ(harness.text(f, 1135), "Syncing may cause history data loss. Send history data now to avoid history "
                                       "data loss. \n\nDo you want to send history before syncing?");
      EXPECT_EQ(dynamic_cast<FrmIconType *>(f.intl()->item(1203))->shown, kSyncQuestionIcon);
      harness.press(f, button);
    });
    EXPECT_EQ(w.AskSendHistory(), answer);
  }
}

// The pictures are meant to be looked at. The test itself only makes sure that each one can be
// rendered and is not an empty file.
TEST_F(MainWindowTest, BothMainDialogsRenderWithASmallProjectForReview) {
  TheMainWindowPages() = MainWindowPages();
  for (const char *base : {"Quillon", "Tessel"}) {
    RestoreOemDefaults();
    std::string detail;
    ASSERT_TRUE(ReadOemConfig(detail, ProgramResources()));
    const std::string text = std::string("ApplicationBaseName=") + base + "\nCreateViewerMenuItem=true\n";
    // Applied last, after the defaults and the shipped text, so that the base name and the viewer
    // flag given here win. Both must be in force before Open(), as the base name chooses the
    // dialog.
    ApplyOemConfigText(text.c_str(), text.size());
    RecordingMainWindow &w = Open();
    FillSmallProject();
    w.tree->expand(TP({0}));
    w.tree->expand(TP({0, 0}));
    w.tree->expand(TP({0, 2}));
    w.tree->expand(TP({1}));
    w.tree->select(TP({0, 2, 1}));
    // Expanding and selecting leave layout and painting to the event loop, so it gets its turn
    // before the picture is taken.
    harness.settle();
    // The dialog's resource id is part of the file name, so the second round does not overwrite
    // the picture of the first.
    const std::string png =
        testkit::ReviewFolder(QUILLON_REVIEW_DIR) + "/main_" + std::to_string(w.intl()->resourceId) + ".png";
    EXPECT_TRUE(FormHarness::render(w, png)) << png;
    EXPECT_TRUE(std::filesystem::file_size(png) > 0);
    window.reset();
  }
}

} // namespace
