// The main window's menu state and its project tree's events: the edit-menu
// update as one table, the context menus by level, selection and the
// Delete key, and moving devices and comms by dragging, all on a small
// project through the forms harness.
#include "shell/MainWindowFixtures_test.h"

#include "forms/CommonDialogs.h"
#include "forms/InputTextForm.h"
#include "shell/AboutForm.h"

#include "base/TestPeer.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/DeviceDef.h"

#include <QDialog>
#include <QTreeWidgetItem>

#include <algorithm>
#include <set>
#include <sstream>

namespace {

using mainwindow::Log;
using mainwindow::RecordingMainWindow;
using projecttree::CordOf;
using projecttree::TP;

/// The ids whose state the menu update sets, and the viewer creation items.
const int32_t kUpdatedIds[] = {40012, 40017, 40036, 40037, 40067, 40039, 40021, 40083, 40027, 40040, 40060, 40061,
                               40047, 40056, 40001, 40002, 40015, 40006, 40011, 40064, 40066, 40076, 40077, 40000,
                               40028};
/// Ids that are not items of the menu bar (40002 is the page context
/// menu's "Rename Page").
const std::set<int32_t> kNotInMenuBar = {40002, 40015, 40064, 40066, 40067};

/// A clipboard that answers as the test says.
class FilledClipboard : public ClipboardState {
public:
  // The answer is just the flag, so a test turns paste on or off without putting real blocks or
  // items on a clipboard.
  bool HoldsItems() override { return filled; }
  bool filled = false;
};

// Fixture for the window tests. It installs two fake clipboards for the menu update to ask, and
// turns the viewer creation option on. DeviceClipboardTest at the end needs no window and does not
// use it.
class MainWindowTreeTest : public mainwindow::MainWindowFixture {
protected:
  // The clipboards are registered by address. The constructor body runs after the members are
  // built, so both objects exist by the time their pointers are handed out.
  MainWindowTreeTest() {
    CreateViewerMenuItem = true;
    SetBlockClipboard(&blocks);
    SetItemClipboard(&items);
  }
  // The registered pointers must be dropped before blocks and items die. A destructor body runs
  // before its members are destroyed, so nothing is left pointing at them when the next test
  // starts.
  ~MainWindowTreeTest() override {
    SetBlockClipboard(nullptr);
    SetItemClipboard(nullptr);
  }
  /// The tree's texts, one a line, indented by depth.
  std::string Names() {
    std::istringstream in(projecttree::TreeListing(*Tree()));
    std::string line, out;
    while (std::getline(in, line)) {
      // A listing line ends in two fields, as in "    Meter(11) 43 44". Each erase cuts from the
      // last space, so the two of them leave "    Meter(11)". A line without those spaces would
      // make erase throw, since the position would be npos.
      line.erase(line.find_last_of(' '));
      line.erase(line.find_last_of(' '));
      out += line + "\n";
    }
    return out;
  }

  // Two separate objects, so a row can fill one and leave the other empty. That shows which of
  // them the selected node makes the update consult.
  FilledClipboard blocks, items;
};

// Runs one window through a table of states and compares the enabled state of the listed commands
// after each update. A row gives the selected path, what the device clipboard holds, the viewer
// option and the two fake clipboards. It then names the ids expected on; the other listed ids must
// be off.
TEST_F(MainWindowTreeTest, TheEditMenuFollowsTheNodeTheClipboardsAndTheOptions) {
  RecordingMainWindow &w = Open();
  FillSmallProject();
  ProjectMgr &project = *theProjectMgr;
  ControllerDef *esp = project.GetControllerByCord(CordOf("Esp"));
  // The model controller row at path 1 1 depends on this kind: there the comm may be copied, but
  // neither cut nor deleted.
  ASSERT_EQ(esp->GetKind(), kControllerESP);
  // A MarloE carried on the radio comm with its own controller (outside the tree).
  CommDef *radio = project.GetCommByCord(CordOf("Plant", "radio"));
  // Index -1 appends. The device brings a controller of its own, which makes the clipboard report
  // an owner; the kOwnedDevice row needs that.
  radio->InsertDevice(CreateDeviceWithController(kModelMarloE, true, "Carried", 14), -1);
  DeviceDef *carried = radio->FindDevice(14);
  ASSERT_NE(carried, nullptr);

  // The base sets hold what a kind of node enables whatever the clipboards and options say. Rows
  // add the rest with plus, for example 40039 when the device clipboard fits the node.
  const std::set<int32_t> L0 = {40012};
  const std::set<int32_t> L1 = {40012, 40027, 40017, 40036, 40037, 40060, 40061, 40040, 40056};
  const std::set<int32_t> L2 = {40012, 40037, 40060, 40061, 40017, 40036};
  // L2 without 40017 and 40036: delete and cut are off for a model controller's comm, while copy,
  // 40037, stays on.
  const std::set<int32_t> L2model = {40012, 40037, 40060, 40061};
  // Cut, copy and convert (40036, 40037 and 40083) are left out because they differ between
  // devices. The Marlo6 row adds all three, the linked copy only 40083, and the other model only
  // the first two.
  const std::set<int32_t> L3 = {40027, 40017, 40021, 40040, 40060, 40061, 40047, 40056};
  const std::set<int32_t> L5 = {40001, 40066, 40077};
  const std::set<int32_t> L6 = {40015, 40002, 40006, 40011, 40064, 40076};
  // The set is taken by value, so adding to it leaves the shared base set as it was for later
  // rows.
  auto plus = [](std::set<int32_t> s, std::initializer_list<int32_t> more) {
    s.insert(more);
    return s;
  };
  // A device with its own controller is a separate case: with nothing selected it can be pasted,
  // while a plain device cannot, having no comm to go to.
  enum Clip { kEmpty, kController, kComm, kDevice, kOwnedDevice };
  // What the update does to the Edit items: leaves them alone, words them for blocks, or words
  // them for items.
  enum Edit { kUntouched, kBlocks, kItems };
  struct Row {
    const char *what;
    TreePath path;
    Clip clip;
    bool viewerItem;
    bool blocksFilled, itemsFilled;
    std::set<int32_t> enabled;
    Edit edit;
    // Has a default because rows marked kUntouched skip the paste check and need not give a value.
    bool pasteEnabled = false; ///< 2141, where the row sets the Edit items
  } rows[] = {
      {"nothing selected, empty clipboard, viewer items off", TP({}), kEmpty, false, false, false, L0, kUntouched},
      {"nothing selected, viewer items on with pages", TP({}), kEmpty, true, false, false, plus(L0, {40000, 40028}),
       kUntouched},
      {"nothing selected, clipboard controller", TP({}), kController, false, false, false, plus(L0, {40039}),
       kUntouched},
      {"nothing selected, clipboard comm", TP({}), kComm, false, false, false, plus(L0, {40039}), kUntouched},
      {"nothing selected, clipboard device", TP({}), kDevice, false, false, false, L0, kUntouched},
      {"nothing selected, clipboard device with its owner", TP({}), kOwnedDevice, false, false, false,
       plus(L0, {40039}), kUntouched},
      {"controller, clipboard comm", TP({0}), kComm, false, false, false, plus(L1, {40039}), kUntouched},
      {"controller, clipboard device", TP({0}), kDevice, false, false, false, L1, kUntouched},
      {"comm, clipboard device", TP({0, 0}), kDevice, false, false, false, plus(L2, {40039}), kUntouched},
      {"comm, clipboard controller", TP({0, 0}), kController, false, false, false, plus(L2, {40039}), kUntouched},
      {"comm, clipboard comm", TP({0, 0}), kComm, false, false, false, L2, kUntouched},
      {"a model controller's comm: copied, not cut or deleted", TP({1, 1}), kEmpty, false, false, false, L2model,
       kUntouched},
      {"viewer page, item clipboard filled", TP({2, 0}), kEmpty, false, false, true, L6, kItems, true},
      {"Marlo6 device after a page: block texts again", TP({0, 0, 0}), kEmpty, false, false, true,
       plus(L3, {40036, 40037, 40083}), kBlocks, false},
      {"Marlo6 device, block clipboard filled", TP({0, 0, 0}), kEmpty, false, true, false,
       plus(L3, {40036, 40037, 40083}), kBlocks, true},
      {"linked copy: deleted, not cut or copied", TP({0, 0, 1}), kEmpty, false, false, false, plus(L3, {40083}),
       kBlocks, false},
      {"other model", TP({0, 2, 0}), kEmpty, false, false, false, plus(L3, {40036, 40037}), kBlocks, false},
      {"viewer page, block clipboard filled only", TP({2, 1}), kEmpty, false, true, false, L6, kItems, false},
      {"pages folder", TP({2}), kEmpty, false, false, false, L5, kUntouched},
      {"pages folder, viewer items on", TP({2}), kEmpty, true, false, false, plus(L5, {40000, 40028}), kUntouched},
  };
  // The rows share one window, so their order matters. The Marlo6 row comes straight after a
  // viewer page to show that the texts change back from Items to Blocks.
  for (const Row &row : rows) {
    CreateViewerMenuItem = row.viewerItem;
    // Disabled by construction when the option is off; each row starts so.
    w.enable(-1, false, kCmdCreateViewer);
    w.enable(-1, false, kCmdCreateWebSite);
    switch (row.clip) {
    case kEmpty: w.deviceClipboard.Clear(); break;
    case kController: w.deviceClipboard.Set(project.GetControllerByCord(CordOf("Plant"))); break;
    case kComm: w.deviceClipboard.Set(project.GetCommByCord(CordOf("Plant", "bus"))); break;
    case kDevice: w.deviceClipboard.Set(project.GetDeviceByCord(CordOf("Plant", "radio", 10))); break;
    case kOwnedDevice: w.deviceClipboard.Set(carried); break;
    }
    // Guards the setup: only the carried device may report an owner. The row after it sets a comm,
    // so this also checks that the earlier owner does not linger.
    ASSERT_EQ(w.deviceClipboard.HasOwner(), row.clip == kOwnedDevice) << row.what;
    blocks.filled = row.blocksFilled;
    items.filled = row.itemsFilled;
    // Starts the Edit items switched on. Cut Blocks staying on then proves that the update did not
    // touch them, and finding cut, copy and delete off proves that it did.
    w.EnableBlockCommands(true);
    // The path is set directly instead of by a click, so just the menu update runs and no page is
    // shown.
    w.currentPath = row.path;
    w.UpdateEditMenu();
    for (int32_t id : kUpdatedIds) {
      // These ids appear in some expected sets, such as 40002 in L6, but have no menu bar action
      // to compare. The check is only that the menu bar really lacks them.
      if (kNotInMenuBar.count(id)) {
        EXPECT_EQ(w.intl()->menuaction(id), nullptr) << id;
        continue;
      }
      EXPECT_EQ(MenuEnabled(id), row.enabled.count(id) > 0) << row.what << ": " << id;
    }
    if (row.edit == kUntouched) {
      EXPECT_TRUE(MenuEnabled(kCmdCutBlocks)) << row.what << ": the Edit items are left alone";
      continue;
    }
    // Picks the expected wording. The shortcut is part of the text after the tab, so a change of
    // wording that lost it would fail here.
    const bool b = row.edit == kBlocks;
    EXPECT_EQ(MenuText(kCmdCutBlocks), b ? "Cut Blocks\tCtrl+X" : "Cut Items\tCtrl+X") << row.what;
    EXPECT_EQ(MenuText(kCmdCopyBlocks), b ? "Copy Blocks\tCtrl+C" : "Copy Items\tCtrl+C") << row.what;
    EXPECT_EQ(MenuText(kCmdPasteBlocks), b ? "Paste Blocks\tCtrl+V" : "Paste Items\tCtrl+V") << row.what;
    EXPECT_EQ(MenuText(kCmdDeleteBlocks), b ? "Delete Blocks" : "Delete Items") << row.what;
    // Paste follows the clipboard that matches the node. A page with only the block clipboard
    // filled keeps it off, and so does a device with only the item clipboard filled.
    EXPECT_EQ(MenuEnabled(kCmdPasteBlocks), row.pasteEnabled) << row.what;
    for (int32_t id : {kCmdCutBlocks, kCmdCopyBlocks, kCmdDeleteBlocks})
      EXPECT_FALSE(MenuEnabled(id)) << row.what << ": " << id;
  }

  // With no pages the viewer creation items go off again; a device node
  // whose device is gone from the project is not cut, copied or converted.
  CreateViewerMenuItem = true;
  // The higher index goes first, so that deleting it does not shift the page still to be deleted.
  project.DeletePage(1);
  project.DeletePage(0);
  w.currentPath.clear();
  w.UpdateEditMenu();
  EXPECT_FALSE(MenuEnabled(kCmdCreateViewer));
  EXPECT_FALSE(MenuEnabled(kCmdCreateWebSite));
  CommDef *bus = project.GetCommByCord(CordOf("Plant", "bus"));
  // Only the definition is removed. The path 0 0 0 still leads to its node, which is how a node
  // without a device comes about.
  bus->RemoveDevice(bus->FindDeviceIndex(5));
  w.currentPath = TP({0, 0, 0});
  w.UpdateEditMenu();
  // Delete needs only the node, while cut, copy and convert need the device behind it.
  EXPECT_TRUE(MenuEnabled(kCmdDeleteDevice));
  EXPECT_FALSE(MenuEnabled(kCmdCutDevice));
  EXPECT_FALSE(MenuEnabled(kCmdCopyDevice));
  EXPECT_FALSE(MenuEnabled(kCmdConvertDevice));
}

// Checks the order inside treeselect: path and cord first, then the menu, then the page. A page
// that reads the window while being shown must find the new state.
TEST_F(MainWindowTreeTest, ASelectionUpdatesTheMenuBeforeThePageIsShownAndDeleteSends40017) {
  RecordingMainWindow &w = Open();
  FillSmallProject();
  std::string seen;
  // Runs while the page is being given its node and records what the window says at that moment.
  // Copy Multi Devices is off with nothing selected and on for a device, so it tells an updated
  // menu from an old one.
  PageNamed("io")->onSetDefCord = [&] {
    seen = std::string(w.currentPath.text()) + " " + mainwindow::CordText(w.currentCord) +
           (MenuEnabled(kCmdCopyMultiDevices) ? " menu updated" : " menu old");
  };
  ASSERT_TRUE(harness.click(w, kMainTree, NodePoint(TP({0, 0, 0}))));
  EXPECT_EQ(seen, "[ 0 0 0 ] Plant.bus.DevAddr(5) menu updated");
  // Drops what the click logged, so that the comparison below sees the Delete key alone.
  log.clear();
  // AHU1 has a linked copy: the delete asks first, and is cancelled here.
  harness.answer(kOkCancelDialogId, [this](Form &f) { harness.press(f, kPromptCancel); });
  ASSERT_TRUE(harness.key(w, Qt::Key_Delete));
  EXPECT_EQ(log, Log({"Action 40017"}));
}

// Compares two records of the selection: the tree widget's current item and the window's
// currentPath. If they drifted apart after a dialog, Delete would act on a node other than the
// highlighted one.
TEST_F(MainWindowTreeTest, AfterADialogTheHighlightedNodeIsTheCurrentOneForMouseAndKeys) {
  RecordingMainWindow &w = Open();
  FillSmallProject();
  // 0 2 0 Room(10), 0 2 1 Meter(11), 0 2 2 Node(12).
  auto highlighted = [this] { return Tree()->pathof(Tree()->tree()->currentItem()); };
  // The answer is queued before the menu command, because the dialog opens and closes inside that
  // call. A failed ASSERT in here leaves only the lambda, not the test.
  auto about = [&] {
    harness.answer(kAboutDialogId, [this](Form &f) { harness.press(f, kAboutClose); });
    ASSERT_TRUE(harness.menu(w, kCmdAbout));
  };
  ASSERT_TRUE(harness.click(w, kMainTree, NodePoint(TP({0, 2, 0}))));
  ASSERT_EQ(w.currentPath, TP({0, 2, 0}));

  // The dialog took the focus; the click on Meter reaches the tree before
  // the window is active again, as a desktop delivers it.
  about();
  ASSERT_TRUE(harness.clickinactive(w, kMainTree, NodePoint(TP({0, 2, 1}))));
  EXPECT_EQ(highlighted(), TP({0, 2, 1}));
  EXPECT_EQ(w.currentPath, TP({0, 2, 1}));
  EXPECT_EQ(mainwindow::CordText(w.currentCord), "Plant.radio.DevAddr(11)");
  ASSERT_TRUE(harness.key(w, Qt::Key_Delete));
  std::string expected = mainwindow::SmallProjectListing();
  // Cuts exactly the Meter line, 20 characters with its line end. The rest must match the original
  // listing, trailing numbers included, so the delete may not disturb other nodes.
  expected.erase(expected.find("    Meter(11)"), std::string("    Meter(11) 43 44\n").size());
  EXPECT_EQ(projecttree::TreeListing(*Tree()), expected);
  // Looked up after the delete and used to the end of the test, so it is checked before use.
  CommDef *radio = theProjectMgr->GetCommByCord(CordOf("Plant", "radio"));
  ASSERT_NE(radio, nullptr);
  EXPECT_EQ(radio->FindDeviceIndex(11), -1);
  EXPECT_GE(radio->FindDeviceIndex(10), 0);

  // By keys after a dialog: the arrow moves the highlight and the current
  // node together.
  ASSERT_TRUE(harness.click(w, kMainTree, NodePoint(TP({0, 2, 0}))));
  about();
  ASSERT_TRUE(harness.key(w, Qt::Key_Down));
  EXPECT_EQ(highlighted(), TP({0, 2, 1}));
  EXPECT_EQ(w.currentPath, TP({0, 2, 1}));
  // Meter is gone, so its old place 0 2 1 now holds Node at address 12.
  EXPECT_EQ(mainwindow::CordText(w.currentCord), "Plant.radio.DevAddr(12)");

  // A right click after a dialog: the menu's Delete removes the node clicked.
  about();
  // Queued before the click, since the popup is answered while the click is handled. Node is the
  // selected one at this point and Room is clicked, so the checks below tell the two apart.
  harness.answerpopup(kCmdDeleteDevice);
  ASSERT_TRUE(harness.clickinactive(w, kMainTree, NodePoint(TP({0, 2, 0})), Qt::RightButton));
  EXPECT_EQ(radio->FindDeviceIndex(10), -1);
  EXPECT_GE(radio->FindDeviceIndex(12), 0);
}

// Right-clicks one node of each kind and checks three things: the items shown, the command sent
// for the item picked, and the level and cord that treerclick stores for that command.
TEST_F(MainWindowTreeTest, ContextMenusByLevelSendTheChosenItemAsACommand) {
  RecordingMainWindow &w = Open();
  FillSmallProject();
  using Items = std::vector<PopupMenuItem>;
  const PopupMenuItem sep = PopupSeparator();
  // The ids are written as numbers, so a changed command constant shows up here instead of
  // changing both sides of the comparison.
  const Items controller = {{40012, "Add Device(s)..."}, {40017, "Delete Device"}, sep, {40036, "Cut Device"},
                            {40037, "Copy Device"},      sep,                      {40024, "Sort By Name"}};
  Items controllerPaste = controller;
  // Position 5 is just after Copy Device and before the second separator: Add, Delete, separator,
  // Cut and Copy take 0 to 4.
  controllerPaste.insert(controllerPaste.begin() + 5, {40039, "Paste Device"});
  const Items comm = {{40012, "Add Device(s)..."}, {40017, "Delete Device"}, sep,
                      {40036, "Cut Device"},       {40037, "Copy Device"},   sep,
                      {40025, "Sort By Address"},  {40024, "Sort By Name"}};
  Items commPaste = comm;
  commPaste.insert(commPaste.begin() + 5, {40039, "Paste Device"});
  const Items device = {{40017, "Delete Device"},
                        {40036, "Cut Device"},
                        {40037, "Copy Device"},
                        sep,
                        {40021, "Copy Multi Devices ..."},
                        {40040, "Export Block List ..."},
                        {40027, "Export Modbus Addresses..."},
                        {40047, "Print Program"},
                        {40056, "Export Program ..."}};
  // The false marks an item that is shown disabled; the comparison covers that flag as well.
  const Items folder = {{40001, "New Page"}, sep, {40000, "Create Viewer..."}, {40018, "Update Web Viewer", false}};
  const Items page = {{40002, "Rename Page", false},
                      sep,
                      {40006, "Duplicate Page"},
                      {40011, "Delete Page"},
                      {40015, "Edit Page Title...", false},
                      sep,
                      {40000, "Create Viewer..."},
                      {40018, "Update Web Viewer", false}};
  enum Clip { kEmpty, kComm, kDevice };
  // The commands act (a sort rebuilds the tree, New Page adds a page), so
  // each case finds its node afresh.
  struct Case {
    const char *what;
    // Kept as a node and not as a path, because a path goes stale when an earlier case adds, sorts
    // or pastes something.
    DefCord node;
    Clip clip;
    Items items;
    int32_t pick; ///< 0 dismisses
  } cases[] = {
      {"controller", DefCord(CordOf("Plant")), kEmpty, controller, 40024},
      {"controller, clipboard comm", DefCord(CordOf("Plant")), kComm, controllerPaste, 40039},
      {"controller, clipboard device", DefCord(CordOf("Plant")), kDevice, controller, 0},
      {"comm", DefCord(CordOf("Plant", "bus")), kEmpty, comm, 40025},
      {"comm, clipboard device", DefCord(CordOf("Plant", "bus")), kDevice, commPaste, 40039},
      {"comm, clipboard comm", DefCord(CordOf("Plant", "bus")), kComm, comm, 0},
      {"device", DefCord(CordOf("Plant", "radio", 10)), kEmpty, device, 40056},
      {"device, dismissed", DefCord(CordOf("Plant", "radio", 10)), kEmpty, device, 0},
      {"pages folder", LevelDefCord(kDefCordPagesFolder), kEmpty, folder, 40001},
      {"viewer page", MakePageDefCord("Roof"), kEmpty, page, 40011},
  };
  ProjectMgr &project = *theProjectMgr;
  for (const Case &c : cases) {
    if (c.clip == kComm)
      w.deviceClipboard.Set(project.GetCommByCord(CordOf("Plant", "radio")));
    else if (c.clip == kDevice)
      w.deviceClipboard.Set(project.GetDeviceByCord(CordOf("Plant", "radio", 10)));
    else
      w.deviceClipboard.Clear();
    // The node has to be visible to be clicked, and an earlier command may have rebuilt the tree
    // with branches closed.
    Tree()->tree()->expandAll();
    const TreePath path = w.treeModel->FindPath(c.node);
    ASSERT_GT(path.depth(), 0) << c.what;
    // The harness keeps the popups it has seen, so a new one shows as a count one higher.
    const size_t shown = harness.popups().size();
    harness.answerpopup(c.pick);
    if (c.pick == kCmdNewPage) // its name prompt, taken as it starts
      harness.answer(0, [&](Form &f) { harness.press(f, InputTextForm::kOk); });
    if (c.pick == kCmdExportProgram) // its file dialog, cancelled
      harness.answerdialog([](QDialog &d) { d.reject(); });
    ASSERT_TRUE(harness.rightclick(w, kMainTree, NodePoint(path))) << c.what;
    Log actions;
    // The log holds other events too. rfind with position 0 is a prefix test, which keeps only the
    // command lines.
    for (const std::string &line : log)
      if (line.rfind("Action ", 0) == 0)
        actions.push_back(line);
    log.clear();
    ASSERT_EQ(harness.popups().size(), shown + 1) << c.what;
    EXPECT_EQ(harness.popups().back().items, c.items) << c.what;
    EXPECT_EQ(actions, c.pick ? Log({"Action " + std::to_string(c.pick)}) : Log{}) << c.what;
    // Holds for dismissed menus as well, because treerclick stores the level before it shows the
    // popup.
    EXPECT_EQ(w.contextLevel, c.node.GetLevel()) << c.what;
    // A paste selects the node it added, and the selection sets currentCord.
    if (c.pick != kCmdPasteDevice)
      EXPECT_TRUE(w.currentCord.Equals(c.node.GetCord())) << c.what;
  }
  // The name prompt was accepted unchanged, which gives "Untitled", and the last case deleted
  // Roof. A negative index means that there is no such page.
  EXPECT_GE(project.FindPage("Untitled"), 0);
  EXPECT_LT(project.FindPage("Roof"), 0);

  // A right click beside every node shows nothing.
  const size_t shown = harness.popups().size();
  // A point near the bottom of the tree, below the last node. The path is empty there, and
  // treerclick returns before it builds a menu.
  ASSERT_TRUE(harness.rightclick(w, kMainTree, {20, harness.geometry(w, kMainTree).height() - 10}));
  EXPECT_EQ(harness.popups().size(), shown);
  // A block gives an empty menu; levels outside 1 ... 6 give none.
  for (int32_t level : {0, 4, 7})
    EXPECT_EQ(TreeContextMenu(level, kDefDevice), Items{}) << level;
}

// Drags nodes through the real tree events and checks the order, the changed flag and the
// selection. A move stays within one comm or one controller; other drops must change nothing.
TEST_F(MainWindowTreeTest, DraggingMovesDevicesAndCommsWithinTheirOwnersOnly) {
  RecordingMainWindow &w = Open();
  FillSmallProject();
  const std::string original = Names();
  std::vector<std::string> lines;
  {
    std::istringstream in(original);
    for (std::string line; std::getline(in, line);)
      lines.push_back(line + "\n");
  }
  // Builds an expected listing from the original lines by index. In the first case 7 stands before
  // 6, so Meter is listed ahead of Room.
  auto order = [&](std::initializer_list<int> indices) {
    std::string out;
    for (int i : indices)
      out += lines[static_cast<size_t>(i)];
    return out;
  };
  // 0 Plant, 1 bus, 2 AHU1(05), 3 AHU1(06), 4 Fan, 5 radio, 6 Room, 7 Meter,
  // 8 Node, 9 Esp, 10 Aux, 11 comm, 12 Viewer Pages, 13 Lobby, 14 Roof.
  struct Case {
    const char *what;
    // A move removes the dragged entry, then looks up the target's index and inserts there. Meter
    // dropped on Room: Room is found at 0, so Meter lands before it. Room dropped on itself: it is
    // already removed, the lookup gives -1, and -1 inserts at the end.
    TreePath from, to;
    std::string after; ///< empty: refused, nothing changes
    // Where the dragged node ends up, which is not always where it was dropped. Room dropped on
    // comm bus carries all of radio to the front, so Room itself is then at 0 0 0.
    TreePath selected;
  } cases[] = {
      {"device on a device of its comm lands before it", TP({0, 2, 1}), TP({0, 2, 0}),
       order({0, 1, 2, 3, 4, 5, 7, 6, 8, 9, 10, 11, 12, 13, 14}), TP({0, 2, 0})},
      {"device on itself moves to the end of its comm", TP({0, 2, 0}), TP({0, 2, 0}),
       order({0, 1, 2, 3, 4, 5, 7, 8, 6, 9, 10, 11, 12, 13, 14}), TP({0, 2, 2})},
      {"device on a comm of its controller moves its whole comm before it", TP({0, 2, 0}), TP({0, 0}),
       order({0, 5, 6, 7, 8, 1, 2, 3, 4, 9, 10, 11, 12, 13, 14}), TP({0, 0, 0})},
      {"comm on itself moves to the end of its controller", TP({0, 0}), TP({0, 0}),
       order({0, 4, 5, 6, 7, 8, 1, 2, 3, 9, 10, 11, 12, 13, 14}), TP({0, 2})},
      {"device on a device of another comm", TP({0, 2, 0}), TP({0, 0, 0}), "", TreePath()},
      {"device on a device of another controller", TP({0, 2, 0}), TP({1, 0}), "", TreePath()},
      {"comm on a comm of another controller", TP({0, 0}), TP({1, 1}), "", TreePath()},
      {"comm on one of its own devices", TP({0, 0}), TP({0, 0, 0}), "", TreePath()},
      {"comm on a device of another comm", TP({0, 0}), TP({0, 2, 0}), "", TreePath()},
      {"a model controller's comm on itself", TP({1, 1}), TP({1, 1}), "", TreePath()},
      {"a model controller's device on its other comm", TP({1, 0}), TP({1, 1}), "", TreePath()},
      {"device on the pages folder", TP({0, 2, 0}), TP({2}), "", TreePath()},
      {"device on a controller", TP({0, 2, 0}), TP({0}), "", TreePath()},
      {"a controller does not start a drag", TP({0}), TP({1}), "", TreePath()},
      {"a page does not start a drag", TP({2, 0}), TP({2, 1}), "", TreePath()},
  };
  TempFolder folder;
  for (const Case &c : cases) {
    // A fresh, saved project for each case.
    window.reset();
    // The window was replaced just above, so the rest of the loop uses win and not the w opened at
    // the start.
    RecordingMainWindow &win = Open();
    FillSmallProject();
    const char *error = nullptr;
    // Saving clears the changed flag, so a flag found set after the drag can only come from the
    // drop.
    ASSERT_TRUE(theProjectMgr->SaveAs((folder.Path() + "drag.prj").c_str(), &error)) << error;
    ASSERT_FALSE(theProjectMgr->IsChanged());
    // True for refused drops too: it says that the gesture was carried out, not that anything
    // moved. The listing tells which.
    ASSERT_TRUE(harness.drag(win, kMainTree, NodePoint(c.from), {{kMainTree, NodePoint(c.to)}})) << c.what;
    if (c.after.empty()) {
      EXPECT_EQ(Names(), original) << c.what;
      // MoveDevice and MoveComm make their checks before they remove anything, so a refusal leaves
      // the project unmarked.
      EXPECT_FALSE(theProjectMgr->IsChanged()) << c.what;
      continue;
    }
    EXPECT_EQ(Names(), c.after) << c.what;
    EXPECT_TRUE(theProjectMgr->IsChanged()) << c.what;
    EXPECT_EQ(win.currentPath, c.selected) << c.what;
    EXPECT_TRUE(win.SelectedDefCord() == win.treeModel->GetDefCord(c.selected)) << c.what;
    // The selected node must come out of the rebuild open. A node without children has nothing to
    // open and is let through.
    EXPECT_TRUE(Tree()->nodeof(c.selected)->isExpanded() || Tree()->nodeof(c.selected)->childCount() == 0)
        << c.what;
  }
  (void)w;
}

// Covers the clipboard on its own: the kind it reports, the fresh copy made for each request, and
// when a device's owner is kept or dropped.
TEST(DeviceClipboardTest, EachAnswerIsAFreshCopyOfWhatWasSet) {
  projecttree::ScopedProject project;
  projecttree::AddPlant(*project);
  projecttree::AddModelController(*project);
  DeviceClipboard clip;
  EXPECT_EQ(clip.Kind(), 0);
  EXPECT_FALSE(clip.Controller());
  clip.Set(project->GetControllerByCord(CordOf("Plant")));
  EXPECT_EQ(clip.Kind(), kDefController);
  EXPECT_TRUE(clip.IsController());
  RefHolder<ControllerDef> a = clip.Controller(), b = clip.Controller();
  ASSERT_TRUE(a && b);
  // Different pointers for two requests mean that pasting twice puts two separate definitions into
  // the project.
  EXPECT_NE(a.get(), b.get());
  EXPECT_STREQ(a->GetName(), "Plant");
  // Asking for a kind that is not held gives an empty holder.
  EXPECT_FALSE(clip.Comm());

  clip.Set(project->GetCommByCord(CordOf("Plant", "radio")));
  EXPECT_EQ(clip.Kind(), kDefComm);
  EXPECT_STREQ(clip.Comm()->GetName(), "radio");
  EXPECT_FALSE(clip.HasOwner());

  // A device carried with its own controller brings a copy of that controller.
  CommDef *radio = project->GetCommByCord(CordOf("Plant", "radio"));
  radio->InsertDevice(CreateDeviceWithController(kModelMarloE, true, "Carried", 14), -1);
  DeviceDef *carried = radio->FindDevice(14);
  clip.Set(carried);
  EXPECT_EQ(clip.Kind(), kDefDevice);
  EXPECT_TRUE(clip.HasOwner());
  RefHolder<ControllerDef> owner = clip.Owner();
  ASSERT_TRUE(owner);
  // The owner handed out is a copy too, so a pasted device does not share its controller with the
  // one still in the project.
  EXPECT_NE(owner.get(), carried->GetOwnerController());
  EXPECT_STREQ(owner->GetName(), "Carried");
  clip.Set(project->GetDeviceByCord(CordOf("Plant", "radio", 10)));
  EXPECT_FALSE(clip.HasOwner()) << "a plain device has no owner";
  RefHolder<DeviceDef> d1 = clip.Device(*radio), d2 = clip.Device(*radio);
  ASSERT_TRUE(d1 && d2);
  EXPECT_NE(d1.get(), d2.get());

  // Any other definition leaves the item; the owner goes.
  clip.Set(nullptr);
  // Setting null is therefore not a way to empty the clipboard: the device set before is still
  // held, and only its owner is dropped.
  EXPECT_EQ(clip.Kind(), kDefDevice);
  EXPECT_FALSE(clip.HasOwner());
}

} // namespace
