// The main window's node building on a recording tree control: the pages
// folder kept last, internal definitions, refreshing and rebuilding, a
// scripted sequence checked after every step, and the filled tree rendered
// on the real tree control for review.
#include "shell/ProjectTreeNodes.h"
#include "shell/ProjectTree_test.h"
#include "testkit/ReviewFolder.h"

#include "forms/testkit/FormHarness.h"
#include "shellcore/OemConfig.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace projecttree;

using Log = std::vector<std::string>;

/// The window side: what the node building asked of it, in order.
class RecordingTreeWindow : public ProjectTreeNodesParent {
public:
  void ExpandTreeNode(const TreePath &path) override { log.push_back(std::string("expand ") + path.text()); }
  void SetProjectOpen() override { log.push_back("projectOpen"); }
  Log log;
};

/// Sets the viewer menu option for a scope.
class ScopedViewerMenuItem {
public:
  explicit ScopedViewerMenuItem(bool on) : old_(CreateViewerMenuItem) { CreateViewerMenuItem = on; }
  ~ScopedViewerMenuItem() { CreateViewerMenuItem = old_; }

private:
  bool old_;
};

class NodeBuildingTest : public ::testing::Test {
protected:
  NodeBuildingTest() {
    SetSelectFirstInsertedNode(false);
    nodes.SetTreeModel(RefHolder<DefCordTree>(NewDefCordTree(&control)));
  }
  DefCordTree &Model() { return *nodes.GetTreeModel(); }
  /// The model's listing after checking that the control shows the same.
  std::string Listing() {
    const std::string listing = ModelListing(Model());
    EXPECT_EQ(listing, control.Listing());
    return listing;
  }
  /// The whole project's tree with the pages folder.
  void Rebuild() { nodes.RebuildTreeFrom(DefCord(), TreePath()); }

  ScopedViewerMenuItem viewerMenu{true};
  ScopedProject project;
  RecordingTreeControl control;
  RecordingTreeWindow window;
  ProjectTreeNodes nodes{window};
};

TEST_F(NodeBuildingTest, RebuildFillsTheProjectAndAddsThePagesFolder) {
  AddPlant(*project);
  AddModelController(*project);
  project->NewPage("Lobby");
  project->NewPage("Roof");
  Rebuild();
  EXPECT_EQ(Listing(), kFullListing);
  EXPECT_EQ(window.log, (Log{"expand [ 2 ]", "projectOpen"}));

  // Again: the old nodes go first.
  window.log.clear();
  Rebuild();
  EXPECT_EQ(Listing(), kFullListing);

  // Without the viewer menu item there is no folder and the window is left alone.
  window.log.clear();
  CreateViewerMenuItem = false;
  Rebuild();
  EXPECT_EQ(Listing(), std::string(kFullListing).substr(0, std::string(kFullListing).find("Viewer Pages")));
  EXPECT_EQ(window.log, Log{});
}

TEST_F(NodeBuildingTest, ProjectWithoutPagesGetsAnEmptyFolder) {
  Rebuild();
  EXPECT_EQ(Listing(), "Viewer Pages 37 38\n");
  EXPECT_EQ(window.log, (Log{"expand [ 0 ]", "projectOpen"}));
}

TEST_F(NodeBuildingTest, RebuildClimbsFromInternalDefinitions) {
  AddPlant(*project);
  AddModelController(*project);
  CreateViewerMenuItem = false;
  Rebuild();
  // The plant's tree changes behind the model; rebuilding from its internal
  // comm (which has no node: its path is a guess one level down) redoes the
  // plant's children only.
  AddDevice(*project->GetControllerByCord(CordOf("Plant"))->GetComm(1), kModelZozuv6, "Pump", 4);
  control.take();
  nodes.RebuildTreeFrom(DefCordOf("Plant", "InternalComm"), TP({0, 1}));
  EXPECT_EQ(Listing(), "Plant 17 18\n"
                       "  bus 2 8\n"
                       "    AHU1(05) 29 30\n"
                       "    AHU1(06) 51 52\n"
                       "  Fan(03) 5 6\n"
                       "  Pump(04) 25 26\n"
                       "  radio 33 34\n"
                       "    Room(10) 5 6\n" +
                           std::string(kEspListing));
  const Log log = control.take();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), "remove [ 0 0 ]");
}

TEST_F(NodeBuildingTest, AddTreeNodeKeepsThePagesFolderLast) {
  AddPlant(*project);
  project->NewPage("Lobby");
  Rebuild();
  // A second controller, then the default controller's comm (an internal
  // definition adds its children in its place), then one that adds nothing.
  AddModelController(*project);
  EXPECT_STREQ(nodes.AddTreeNode(TreePath(), DefCordOf("Esp")).text(), "[ 1 ]");
  ControllerDef *fallback = project->GetDefaultController();
  RefHolder<CommDef> line = CreateCommDef(0, false, "line");
  fallback->InsertComm(line, -1);
  AddDevice(*line, kModelRerov5A, "A", 1);
  AddDevice(*line, kModelRerov5A, "B", 2);
  EXPECT_STREQ(nodes.AddTreeNode(TP({0, 0}), DefCordOf("DefaultController", "line")).text(), "[ 0 0 2 ]");
  nodes.AddTreeNode(TreePath(), DefCordOf("DefaultController", "InternalComm"));
  EXPECT_EQ(Listing(), "Plant 17 18\n"
                       "  bus 2 8\n"
                       "    AHU1(05) 29 30\n"
                       "    AHU1(06) 51 52\n"
                       "    line 2 8\n"
                       "      A(01) 5 6\n"
                       "      B(02) 5 6\n"
                       "  Fan(03) 5 6\n"
                       "  radio 33 34\n"
                       "    Room(10) 5 6\n" + std::string(kEspListing) +
                           "Viewer Pages 37 38\n  Lobby 39 40\n");
  // A page goes last under the folder, which has no folder of its own.
  project->NewPage("Roof");
  EXPECT_STREQ(nodes.AddTreeNode(TP({2}), MakePageDefCord("Roof")).text(), "[ 2 1 ]");
  EXPECT_EQ(Model().GetDefCord(TP({2, 1})), MakePageDefCord("Roof"));
  Listing();
}

TEST_F(NodeBuildingTest, InternalChildrenTakeTheInternalDefinitionsPlace) {
  AddModelController(*project);
  // The model controller's devices stand directly below it.
  EXPECT_STREQ(nodes.InsertTreeNode(TP({0}), DefCordOf("Esp")).text(), "[ 1 ]");
  EXPECT_EQ(Listing(), kEspListing);
  // Its internal comm adds its shown device (its own device is internal
  // too) and answers the path after it.
  EXPECT_STREQ(nodes.InsertInternalChildren(TP({0, 2}), DefCordOf("Esp", "InternalComm")).text(), "[ 0 3 ]");
  EXPECT_STREQ(nodes.InsertTreeNode(TP({0, 3}), DefCordOf("Esp", "InternalComm")).text(), "[ 0 4 ]");
  // Nothing to insert: the path comes back as it was.
  EXPECT_STREQ(nodes.InsertInternalChildren(TP({0, 4}), DefCordOf("Esp", "comm")).text(), "[ 0 4 ]");
  EXPECT_STREQ(nodes.InsertTreeNode(TP({0, 4}), DefCordOf("Esp", "InternalComm", 20)).text(), "[ 0 4 ]");
  // A shown node answers its next sibling.
  EXPECT_STREQ(nodes.InsertTreeNode(TP({0, 4}), DefCordOf("Esp", "comm")).text(), "[ 0 5 ]");
  EXPECT_STREQ(nodes.InsertChildNodes(TP({0, 1}), DefCordOf("Esp", "comm")).text(), "[ 0 2 ]");
  EXPECT_EQ(Listing(), "Esp 9 10\n  Aux(21) 5 6\n  comm 2 8\n  Aux(21) 5 6\n  Aux(21) 5 6\n  comm 2 8\n");
  EXPECT_EQ(nodes.SelectedDefCord(TP({0, 2})), DefCordOf("Esp", "InternalComm", 21));
  EXPECT_EQ(nodes.SelectedDefCord(TP({0, 9})), DefCord());
}

TEST_F(NodeBuildingTest, UpdateTreeNode) {
  AddPlant(*project);
  CreateViewerMenuItem = false;
  Rebuild();
  // Renames behind the tree; the refresh brings the nodes up to date.
  ControllerDef *plant = project->GetControllerByCord(CordOf("Plant"));
  plant->GetComm(0)->GetDevice(0)->SetName("AHU2");
  plant->GetComm(1)->GetDevice(1)->SetName("Vent");
  control.take();

  // The internal comm replaces nothing at its own path; its shown device
  // (the hidden I/O device takes no index) is refreshed below that path.
  Model().InsertNode(TP({0, 1, 0}), DefCordOf("Plant", "radio"));
  control.take();
  nodes.UpdateTreeNode(TP({0, 1}), DefCordOf("Plant", "InternalComm"));
  EXPECT_EQ(control.take(), (Log{"settext [ 0 1 0 ] \"Vent(03)\" 5 6"}));
  EXPECT_EQ(Model().GetDefCord(TP({0, 1})), DefCordOf("Plant", "InternalComm", 3));
  Model().RemoveNode(TP({0, 1, 0}));
  control.take();

  // The controller: itself, its comms and their devices. The internal comm
  // takes no index; its shown device keeps the place the insertion gave it,
  // between the comms.
  nodes.UpdateTreeNode(TP({0}), DefCordOf("Plant"));
  EXPECT_EQ(control.take(), (Log{"settext [ 0 ] \"Plant\" 17 18", "settext [ 0 0 ] \"bus\" 2 8",
                                 "settext [ 0 0 0 ] \"AHU2(05)\" 29 30", "settext [ 0 0 1 ] \"AHU1(06)\" 51 52",
                                 "settext [ 0 1 ] \"Vent(03)\" 5 6", "settext [ 0 2 ] \"radio\" 33 34",
                                 "settext [ 0 2 0 ] \"Room(10)\" 5 6"}));
  EXPECT_EQ(Listing(), "Plant 17 18\n"
                       "  bus 2 8\n"
                       "    AHU2(05) 29 30\n"
                       "    AHU1(06) 51 52\n"
                       "  Vent(03) 5 6\n"
                       "  radio 33 34\n"
                       "    Room(10) 5 6\n");
  // The page nodes hold no definitions: refreshing the folder touches only it.
  nodes.UpdateTreeNode(TP({1}), LevelDefCord(kDefCordPagesFolder));
  EXPECT_EQ(control.take(), Log{});
}

TEST_F(NodeBuildingTest, ScriptedSequenceKeepsModelAndControlInStep) {
  AddPlant(*project);
  project->NewPage("Lobby");
  struct Step {
    const char *what;
    std::function<void()> act;
  };
  const Step steps[] = {
      {"rebuild", [&] { Rebuild(); }},
      {"add a controller", [&] {
         AddModelController(*project);
         nodes.AddTreeNode(TreePath(), DefCordOf("Esp"));
       }},
      {"add a comm", [&] {
         project->GetControllerByCord(CordOf("Plant"))->InsertComm(CreateCommDef(4, false, "server"), -1);
         nodes.AddTreeNode(TP({0}), DefCordOf("Plant", "server"));
       }},
      {"add a device", [&] {
         AddDevice(*project->GetCommByCord(CordOf("Plant", "server")), kModelDunmore, "Boiler", 30);
         nodes.AddTreeNode(TP({0, 3}), DefCordOf("Plant", "server", 30));
       }},
      {"add a page", [&] {
         project->NewPage("Roof");
         nodes.AddTreeNode(TP({2}), MakePageDefCord("Roof"));
       }},
      {"rename and refresh a device", [&] {
         project->GetDeviceByCord(CordOf("Plant", "server", 30))->SetName("Kessel");
         nodes.UpdateTreeNode(TP({0, 3, 0}), DefCordOf("Plant", "server", 30));
       }},
      {"remove a comm", [&] {
         project->DeleteByCord(CordOf("Plant", "bus"));
         Model().RemoveNode(TP({0, 0}));
       }},
      {"remove a page", [&] {
         project->DeletePage(project->FindPage("Lobby"));
         Model().RemoveNode(Model().FindPath(MakePageDefCord("Lobby")));
       }},
      {"rebuild one controller", [&] { nodes.RebuildTreeFrom(DefCordOf("Esp"), TP({1})); }},
      {"rebuild all", [&] { Rebuild(); }},
      {"remove a controller", [&] {
         project->DeleteByCord(CordOf("Esp"));
         Model().RemoveNode(TP({1}));
       }},
  };
  for (const Step &s : steps) {
    s.act();
    EXPECT_EQ(ModelListing(Model()), control.Listing()) << s.what;
  }
  EXPECT_EQ(Listing(), "Plant 17 18\n"
                       "  Fan(03) 5 6\n"
                       "  radio 33 34\n"
                       "    Room(10) 5 6\n"
                       "  server 35 36\n"
                       "    Kessel(30) 47 48\n"
                       "Viewer Pages 37 38\n"
                       "  Roof 39 40\n");
}

TEST(ProjectTreeReviewTest, RendersTheFilledTree) {
  FormHarness harness;
  ScopedViewerMenuItem viewerMenu(true);
  ScopedProject project;
  AddPlant(*project);
  AddModelController(*project);
  project->NewPage("Lobby");
  project->NewPage("Roof");

  TreeWindow treeWindow;
  FrmTreeType *control = treeWindow.tree;
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(control->imagecount(), 64);

  /// Expands what the node building asks for on the real control.
  struct Window : ProjectTreeNodesParent {
    explicit Window(TreeControl &c) : control(c) {}
    void ExpandTreeNode(const TreePath &path) override { control.expand(path); }
    void SetProjectOpen() override { open = true; }
    TreeControl &control;
    bool open = false;
  } window(*control);
  SetSelectFirstInsertedNode(true);
  ProjectTreeNodes nodes(window);
  nodes.SetTreeModel(RefHolder<DefCordTree>(NewDefCordTree(control)));
  nodes.RebuildTreeFrom(DefCord(), TreePath());
  EXPECT_TRUE(window.open);
  EXPECT_EQ(ModelListing(*nodes.GetTreeModel()), TreeListing(*control));
  EXPECT_EQ(TreeListing(*control), kFullListing);
  control->tree()->expandAll();

  const std::string png = testkit::ReviewFolder(QUILLON_REVIEW_DIR) + "/project_tree.png";
  ASSERT_TRUE(FormHarness::render(*treeWindow.form, png));
  EXPECT_GT(QFileInfo(QString::fromStdString(png)).size(), 0);
}

} // namespace
