// The tree model against a recording tree control and once against the real
// one: what each operation does to both, refusals on missing nodes, FindPath,
// the one automatic selection and the display of every kind of node.
#include "shell/DefCordTree.h"
#include "shell/ProjectTree_test.h"

#include "forms/testkit/FormHarness.h"
#include "pages/PageDef.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace projecttree;

using Log = std::vector<std::string>;

// Pairs a DefCordTree with a RecordingTreeControl, which keeps items of its own and logs the calls
// that reach it. A test can therefore check both the exact calls and the resulting tree.
class TreeModelTest : public ::testing::Test {
protected:
  // The switch is set by a free function and is not part of one model, so a test that left it on
  // would add a "select" entry to the next test's log.
  void SetUp() override { SetSelectFirstInsertedNode(false); }
  // Compares the two sides once more after each test, so a test that only checks the log still
  // fails if model and control have drifted apart.
  void TearDown() override { EXPECT_EQ(ModelListing(*model), control.Listing()); }

  /// Model and control show the same items.
  void ExpectAgree(const char *step) { EXPECT_EQ(ModelListing(*model), control.Listing()) << step; }

  // The order of these members matters: the model is given the address of control, so control must
  // be built before it and destroyed after it.
  ScopedProject project;
  RecordingTreeControl control;
  std::unique_ptr<DefCordTree> model{NewDefCordTree(&control)};
};

TEST_F(TreeModelTest, OperationsDriveTheControl) {
  AddPlant(*project);
  const DefCord plant = DefCordOf("Plant"), bus = DefCordOf("Plant", "bus"), radio = DefCordOf("Plant", "radio");
  const DefCord ahu = DefCordOf("Plant", "bus", 5), copy = DefCordOf("Plant", "bus", 6);

  // InsertNode takes the path the new node is to have: the last number is the index among the
  // siblings, the numbers before it name the parent. It answers 0 when the node went in.
  EXPECT_EQ(model->InsertNode(TP({0}), plant), 0);
  EXPECT_EQ(model->InsertNode(TP({0, 0}), radio), 0);
  // Inserting at an index that has a node puts the new one before it.
  EXPECT_EQ(model->InsertNode(TP({0, 0}), bus), 0);
  // The log below shows the index 7 reaching the control unchanged, so model and control must each
  // turn an index past the end into the last place. Here the list is empty and the device lands at
  // 0.
  EXPECT_EQ(model->InsertNode(TP({0, 0, 7}), ahu), 0); // beyond the end: last
  EXPECT_EQ(model->InsertNode(TP({0, 0, 1}), copy), 0);
  // The two numbers after the text are the normal and the selected image. take() also empties the
  // log, so each later check sees only the calls made since the one before.
  EXPECT_EQ(control.take(), (Log{"insert [ 0 ] \"Plant\" 17 18", "insert [ 0 0 ] \"radio\" 33 34",
                                 "insert [ 0 0 ] \"bus\" 2 8", "insert [ 0 0 7 ] \"AHU1(05)\" 29 30",
                                 "insert [ 0 0 1 ] \"AHU1(06)\" 51 52"}));
  ExpectAgree("inserted");
  EXPECT_EQ(model->ChildCount(TreePath()), 1);
  EXPECT_EQ(model->ChildCount(TP({0})), 2);
  EXPECT_EQ(model->ChildCount(TP({0, 0})), 2);
  // The radio went in at [ 0 0 ] and was pushed to [ 0 1 ] when the bus was inserted before it.
  EXPECT_EQ(model->GetDefCord(TP({0, 1})), radio);
  EXPECT_EQ(model->GetDefCord(TP({0, 0, 0})), ahu);
  EXPECT_EQ(model->GetDefCord(TreePath()), DefCord());

  // An update is one settext call carrying text and both images; the node keeps its place. For a
  // moment the tree holds two bus nodes, which the model accepts.
  model->UpdateNode(TP({0, 1}), DefCordOf("Plant", "bus"));
  EXPECT_EQ(control.take(), (Log{"settext [ 0 1 ] \"bus\" 2 8"}));
  EXPECT_EQ(model->GetDefCord(TP({0, 1})), bus);
  // Puts the radio back, because the check after the removal recognises the node that moved up by
  // its DefCord. The extra log entry is thrown away.
  model->UpdateNode(TP({0, 1}), radio);
  control.take();

  // One remove call is enough for a node with children: the control drops the two devices along
  // with the bus. The radio then moves from [ 0 1 ] to [ 0 0 ].
  model->RemoveNode(TP({0, 0})); // bus with both devices
  EXPECT_EQ(control.take(), (Log{"remove [ 0 0 ]"}));
  EXPECT_EQ(model->GetDefCord(TP({0, 0})), radio);
  EXPECT_EQ(model->ChildCount(TP({0})), 1);
  ExpectAgree("removed");

  model->ClearChildren(TreePath());
  EXPECT_EQ(control.take(), (Log{"remove [ 0 ]"}));
  EXPECT_EQ(model->ChildCount(TreePath()), 0);
  EXPECT_EQ(control.Listing(), "");
}

TEST_F(TreeModelTest, ClearChildrenRemovesTheFirstChildOncePerChild) {
  // The three nodes carry the same DefCord, so they can be told apart by position only.
  for (int32_t i = 0; i < 3; ++i)
    model->InsertNode(TP({i}), MakePageDefCord("p"));
  for (int32_t i = 0; i < 2; ++i)
    model->InsertNode(TP({1, i}), MakePageDefCord("q"));
  control.take();
  model->ClearChildren(TP({1}));
  // After the first removal the second child has moved to index 0, so the same path is right
  // again. Counting upwards would ask for [ 1 1 ], which no longer exists, and leave one child
  // behind.
  EXPECT_EQ(control.take(), (Log{"remove [ 1 0 ]", "remove [ 1 0 ]"}));
  EXPECT_EQ(model->ChildCount(TP({1})), 0);
  EXPECT_EQ(model->ChildCount(TreePath()), 3);
  ExpectAgree("child cleared");
  model->ClearChildren(TreePath());
  EXPECT_EQ(control.take(), (Log{"remove [ 0 ]", "remove [ 0 ]", "remove [ 0 ]"}));
}

TEST_F(TreeModelTest, MissingNodesAreRefusedWithoutTouchingTheControl) {
  model->InsertNode(TP({0}), DefCordOf("Plant"));
  model->InsertNode(TP({0, 0}), DefCordOf("Plant", "bus"));
  control.take();
  // One snapshot serves all the cases, since a refused call must leave the tree as it was; the
  // order of the cases therefore does not matter.
  const std::string before = control.Listing();
  struct Case {
    const char *what;
    std::function<void()> call;
  };
  // The tree holds only [ 0 ] and [ 0 0 ]. An insertion past the last sibling is accepted
  // elsewhere, but here the parent itself is missing, or the path is empty and names no place
  // among siblings. Removing and updating need a node that exists, so [ 0 1 ] and [ 0 5 ] are
  // refused although their parent is there.
  const Case cases[] = {
      {"insert under a missing parent", [&] { EXPECT_EQ(model->InsertNode(TP({3, 0}), DefCordOf("X")), -1); }},
      {"insert deep under a missing parent",
       [&] { EXPECT_EQ(model->InsertNode(TP({0, 0, 0, 0}), DefCordOf("X")), -1); }},
      {"insert at the root path", [&] { EXPECT_EQ(model->InsertNode(TreePath(), DefCordOf("X")), -1); }},
      {"remove a missing child", [&] { model->RemoveNode(TP({0, 1})); }},
      {"remove under a missing parent", [&] { model->RemoveNode(TP({2, 0})); }},
      {"remove a negative index", [&] { model->RemoveNode(TP({-1})); }},
      {"remove the root", [&] { model->RemoveNode(TreePath()); }},
      {"update a missing node", [&] { model->UpdateNode(TP({0, 5}), DefCordOf("X")); }},
      {"update the root", [&] { model->UpdateNode(TreePath(), DefCordOf("X")); }},
      {"clear a missing node", [&] { model->ClearChildren(TP({4})); }},
  };
  // The log is checked as well as the listings, because a call the control ignored would leave its
  // items unchanged and go unnoticed.
  for (const Case &c : cases) {
    c.call();
    EXPECT_EQ(control.take(), Log{}) << c.what;
    EXPECT_EQ(control.Listing(), before) << c.what;
    EXPECT_EQ(ModelListing(*model), before) << c.what;
  }
  // Reading a missing node gives the same answers as a node without children and the empty
  // DefCord, so a caller cannot tell these apart by the result.
  EXPECT_EQ(model->ChildCount(TP({4})), 0);
  EXPECT_EQ(model->GetDefCord(TP({0, 5})), DefCord());
  EXPECT_EQ(model->GetDefCord(TreePath()), DefCord());
}

TEST_F(TreeModelTest, FindPath) {
  // Two controllers with a comm of the same name, a device under each, and
  // a stray comm node put under a device, where no search may look.
  const DefCord a = DefCordOf("A"), b = DefCordOf("B");
  const DefCord aBus = DefCordOf("A", "bus"), bBus = DefCordOf("B", "bus");
  model->InsertNode(TP({0}), a);
  model->InsertNode(TP({0, 0}), aBus);
  model->InsertNode(TP({0, 0, 0}), DefCordOf("A", "bus", 1));
  // A search through every node in depth-first order would meet this one before [ 1 0 ] and answer
  // [ 0 0 0 0 ] for the bus of B.
  model->InsertNode(TP({0, 0, 0, 0}), bBus);
  model->InsertNode(TP({1}), b);
  model->InsertNode(TP({1, 0}), bBus);
  model->InsertNode(TP({1, 0, 0}), DefCordOf("B", "bus", 1));
  model->InsertNode(TP({1, 0, 1}), DefCordOf("B", "bus", 1)); // a duplicate: the first wins
  model->InsertNode(TP({2}), LevelDefCord(kDefCordPagesFolder));
  model->InsertNode(TP({2, 0}), MakePageDefCord("Lobby"));
  struct Case {
    const char *what;
    DefCord target;
    TreePath path;
  };
  // The empty path stands for "not found" and is also the answer for the empty DefCord. The last
  // case shows that page names are compared with regard to case.
  const Case cases[] = {
      {"controller", b, TP({1})},
      {"comm", aBus, TP({0, 0})},
      {"comm of the second controller, not the one below a device", bBus, TP({1, 0})},
      {"device, first match", DefCordOf("B", "bus", 1), TP({1, 0, 0})},
      {"folder", LevelDefCord(kDefCordPagesFolder), TP({2})},
      {"page", MakePageDefCord("Lobby"), TP({2, 0})},
      {"empty", DefCord(), TreePath()},
      {"not in the tree", DefCordOf("A", "bus", 2), TreePath()},
      {"page of another name", MakePageDefCord("lobby"), TreePath()},
  };
  // Comparing the paths as text makes a failure print both of them in readable form.
  for (const Case &c : cases)
    EXPECT_STREQ(model->FindPath(c.target).text(), c.path.text()) << c.what;
}

TEST_F(TreeModelTest, OnlyTheFirstInsertionSelects) {
  // The switch is shared by all models: the first insertion into second uses it up, so the later
  // one into model selects nothing.
  SetSelectFirstInsertedNode(true);
  RecordingTreeControl other;
  std::unique_ptr<DefCordTree> second(NewDefCordTree(&other));
  second->InsertNode(TP({0}), LevelDefCord(kDefCordPagesFolder));
  second->InsertNode(TP({1}), LevelDefCord(kDefCordPagesFolder));
  model->InsertNode(TP({0}), LevelDefCord(kDefCordPagesFolder));
  // The select call follows the insert, as the control must have the item before it can select it.
  EXPECT_EQ(other.take(), (Log{"insert [ 0 ] \"Viewer Pages\" 37 38", "select [ 0 ]",
                               "insert [ 1 ] \"Viewer Pages\" 37 38"}));
  EXPECT_EQ(control.take(), (Log{"insert [ 0 ] \"Viewer Pages\" 37 38"}));
  // A refused insertion does not use up the selection.
  SetSelectFirstInsertedNode(true);
  // Node 5 does not exist, so this is refused and logs nothing; the insertion after it is the one
  // that selects. The model was made before the switch was set, so the switch is looked at on
  // insertion and not on construction.
  model->InsertNode(TP({5, 0}), LevelDefCord(kDefCordPagesFolder));
  model->InsertNode(TP({1}), LevelDefCord(kDefCordPagesFolder));
  EXPECT_EQ(control.take(), (Log{"insert [ 1 ] \"Viewer Pages\" 37 38", "select [ 1 ]"}));
}

// ---- what each node shows ----

struct Images {
  // The same order as the two numbers at the end of an insert entry in the recording control's
  // log.
  int32_t image, selected;
};

/// Device images by model code 0-33: normal, then copy.
const Images kModelImages[34][2] = {
    {{5, 6}, {51, 52}},   {{5, 6}, {51, 52}},   {{5, 6}, {51, 52}},   {{5, 6}, {51, 52}},   // 0-3
    {{5, 6}, {51, 52}},   {{5, 6}, {51, 52}},   {{5, 6}, {51, 52}},   {{5, 6}, {51, 52}},   // 4-7
    {{11, 12}, {51, 52}}, {{13, 14}, {51, 52}}, {{15, 16}, {51, 52}}, {{5, 6}, {51, 52}},   // 8-11
    {{5, 6}, {51, 52}},   {{19, 20}, {51, 52}}, {{2, 8}, {51, 52}},   {{21, 22}, {51, 52}}, // 12-15
    {{23, 24}, {51, 52}}, {{25, 26}, {51, 52}}, {{21, 22}, {51, 52}}, {{29, 30}, {51, 52}}, // 16-19
    {{41, 42}, {53, 54}}, {{43, 44}, {55, 56}}, {{45, 46}, {57, 58}}, {{47, 48}, {59, 60}}, // 20-23
    {{49, 50}, {61, 62}}, {{3, 4}, {3, 4}},     {{9, 10}, {63, 7}},   {{3, 4}, {63, 7}},    // 24-27
    {{5, 6}, {63, 7}},    {{5, 6}, {63, 7}},    {{15, 16}, {51, 52}}, {{11, 12}, {51, 52}}, // 28-31
    {{0, 1}, {51, 52}},   {{0, 1}, {51, 52}},                                               // 32-33
};

// Calls GetNodeDisplay directly, without a tree. It is given only a DefCord, so names and images
// of definitions have to come from the project this fixture holds.
class NodeDisplayTest : public ::testing::Test {
protected:
  void Expect(const DefCord &node, const char *text, Images images, const std::string &what) {
    const NodeDisplay d = GetNodeDisplay(node);
    EXPECT_EQ(d.text, text) << what;
    EXPECT_EQ(d.image, images.image) << what;
    EXPECT_EQ(d.selectedImage, images.selected) << what;
  }
  ScopedProject project;
};

TEST_F(NodeDisplayTest, DevicesOfEveryModel) {
  RefHolder<ControllerDef> controller = CreateControllerDef(kControllerNetwork, false, "C");
  RefHolder<CommDef> comm = CreateCommDef(0, false, "line");
  controller->InsertComm(comm, -1);
  // Model m sits at address m + 1 and its linked copy at m + 101, which gives 1 to 34 and 101 to
  // 134. The ranges do not meet, and 97 to 99 stay free for the cases after the table.
  for (int32_t model = 0; model < 34; ++model) {
    DeviceDef *device = AddDevice(*comm, model, "D", model + 1);
    comm->InsertDevice(CreateDeviceDefCopy(model + 101, *device), -1);
  }
  AddDevice(*comm, kModelThermocouple, "T", 99);
  // Code 34 is the first one past the 34 rows, so it catches a bounds check that is off by one.
  AddDevice(*comm, 34, "U", 98);
  project->AddController(controller);

  for (int32_t model = 0; model < 34; ++model) {
    char text[16];
    // The address is padded to at least two digits: model 0 shows "D(01)" and its copy "D(101)".
    std::snprintf(text, sizeof text, "D(%02d)", model + 1);
    Expect(DefCordOf("C", "line", model + 1), text, kModelImages[model][0], "model " + std::to_string(model));
    std::snprintf(text, sizeof text, "D(%02d)", model + 101);
    Expect(DefCordOf("C", "line", model + 101), text, kModelImages[model][1], "copy of " + std::to_string(model));
  }
  // Devices of unknown models exist in the project but show the same as a missing device. Models
  // 32 and 33 also have the images 0 and 1, yet keep their text, so the text is what tells the two
  // apart.
  Expect(DefCordOf("C", "line", 99), "", {0, 1}, "a model far outside the table");
  Expect(DefCordOf("C", "line", 98), "", {0, 1}, "the model after the table");
  Expect(DefCordOf("C", "line", 97), "", {0, 1}, "no such device");
}

TEST_F(NodeDisplayTest, ControllersCommsPagesAndTheRest) {
  AddPlant(*project);
  AddModelController(*project);
  // Controllers by the model of device 0 of comm 0.
  for (int32_t model : {26, 27, 28, 29, 31, 19, 14}) {
    RefHolder<ControllerDef> c = CreateControllerDef(kControllerNetwork, false, ("M" + std::to_string(model)).c_str());
    c->GetComm(0)->RemoveDevice(0);
    AddDevice(*c->GetComm(0), model, "own", 1);
    project->AddController(c);
  }
  // This controller and the next lack the device or the comm that the image is chosen by. Both
  // must still show their name, with the images 17 and 18.
  RefHolder<ControllerDef> noDevice = CreateControllerDef(kControllerNetwork, false, "NoDevice");
  noDevice->GetComm(0)->RemoveDevice(0);
  project->AddController(noDevice);
  RefHolder<ControllerDef> noComm = CreateControllerDef(kControllerNetwork, false, "NoComm");
  noComm->RemoveComm(0);
  project->AddController(noComm);
  // Comms of every port kind, and one whose kind is none of them.
  RefHolder<ControllerDef> ports = CreateControllerDef(kControllerNetwork, false, "Ports");
  // The name carries the kind, so "k3" in the table below is the comm of port kind 3.
  for (int32_t kind = 0; kind <= 5; ++kind)
    ports->InsertComm(CreateCommDef(kind, false, ("k" + std::to_string(kind)).c_str()), -1);
  project->AddController(ports);
  project->NewPage("Lobby");

  struct Case {
    const char *what;
    DefCord node;
    const char *text;
    Images images;
  };
  // Text "" with the images 0 and 1 is the display of a node that cannot be resolved. The Modbus
  // gateway has these images too but keeps its name. Levels 7 and -1 lie outside the known levels
  // and must give the defaults.
  const Case cases[] = {
      {"network controller", DefCordOf("Plant"), "Plant", {17, 18}},
      {"model controller", DefCordOf("Esp"), "Esp", {9, 10}},
      {"own device 26", DefCordOf("M26"), "M26", {9, 10}},
      {"own device 27", DefCordOf("M27"), "M27", {9, 10}},
      {"own device 28", DefCordOf("M28"), "M28", {5, 6}},
      {"own device 29", DefCordOf("M29"), "M29", {5, 6}},
      {"own device 31", DefCordOf("M31"), "M31", {11, 12}},
      {"own device 19", DefCordOf("M19"), "M19", {17, 18}},
      {"own device 14", DefCordOf("M14"), "M14", {17, 18}},
      {"no device", DefCordOf("NoDevice"), "NoDevice", {17, 18}},
      {"no comm", DefCordOf("NoComm"), "NoComm", {17, 18}},
      {"missing controller", DefCordOf("Gone"), "", {0, 1}},
      {"serial", DefCordOf("Ports", "k0"), "k0", {2, 8}},
      {"Modbus gateway", DefCordOf("Ports", "k1"), "k1", {0, 1}},
      {"HTTP gateway", DefCordOf("Ports", "k2"), "k2", {27, 28}},
      {"radio", DefCordOf("Ports", "k3"), "k3", {33, 34}},
      {"server gateway", DefCordOf("Ports", "k4"), "k4", {35, 36}},
      {"simulation", DefCordOf("Ports", "k5"), "k5", {31, 32}},
      {"missing comm", DefCordOf("Ports", "k9"), "", {0, 1}},
      {"device", DefCordOf("Plant", "bus", 5), "AHU1(05)", {29, 30}},
      {"linked copy", DefCordOf("Plant", "bus", 6), "AHU1(06)", {51, 52}},
      {"block", DefCord([] {
         // Builds a Cord that reaches down to a block; nodes of that level show nothing but the
         // defaults.
         Cord c;
         c.Set("Plant", "bus", 5, "Tint");
         return c;
       }()),
       "",
       {0, 1}},
      {"pages folder", LevelDefCord(kDefCordPagesFolder), "Viewer Pages", {37, 38}},
      {"page", MakePageDefCord("Lobby"), "Lobby", {39, 40}},
      {"page that is gone", MakePageDefCord("Roof"), "", {0, 1}},
      {"root", DefCord(), "", {0, 1}},
      {"level 7", DefCord(7, "x"), "", {0, 1}},
      {"negative level", DefCord(-1, "x"), "", {0, 1}},
  };
  for (const Case &c : cases)
    Expect(c.node, c.text, c.images, c.what);
}

TEST_F(NodeDisplayTest, CommOfAnUnknownPortKind) {
  RefHolder<ControllerDef> c = CreateControllerDef(kControllerNetwork, false, "C");
  RefHolder<CommDef> comm = CreateCommDef(0, false, "odd");
  c->InsertComm(comm, -1);
  project->AddController(c);
  comm->GetPortSettings()->SetKind(6);
  // Reads the kind back, since the case cannot be set up if SetKind does not keep a 6.
  if (comm->GetPortSettings()->GetKind() != 6)
    GTEST_SKIP() << "the port settings keep no kind outside 0 to 5";
  // Unlike the Modbus gateway, which keeps its name with the same images, a comm of unknown kind
  // loses its text as well.
  Expect(DefCordOf("C", "odd"), "", {0, 1}, "kind 6");
}

TEST(NodeDisplayWithoutProjectTest, DefaultsButTheFolder) {
  // No fixture is used, so there must be no current project; one left over from another test would
  // make the checks below meaningless.
  ASSERT_EQ(theProjectMgr.get(), nullptr);
  EXPECT_EQ(GetNodeDisplay(DefCordOf("Plant")).text, "");
  EXPECT_EQ(GetNodeDisplay(MakePageDefCord("Lobby")).image, 0);
  // The folder's text is fixed and does not come from a definition, so it needs no project.
  EXPECT_EQ(GetNodeDisplay(LevelDefCord(kDefCordPagesFolder)).text, "Viewer Pages");
}

// ---- the real tree control ----

TEST(TreeModelOnTheTreeControlTest, AgreesAfterEveryStep) {
  FormHarness harness;
  ScopedProject project;
  AddPlant(*project);
  project->NewPage("Lobby");
  // Declared before the model, so that the tree the model points to outlives it.
  TreeWindow window;
  FrmTreeType *tree = window.tree;
  ASSERT_NE(tree, nullptr);
  SetSelectFirstInsertedNode(true);
  std::unique_ptr<DefCordTree> model(NewDefCordTree(tree));

  struct Step {
    const char *what;
    std::function<void()> act;
  };
  // Unlike the refusal cases above, these steps build on each other. After the fifth, [ 0 0 ] is
  // the bus with devices 5 and 6, and [ 0 1 ] is the radio. Removing [ 0 0 ] leaves the radio as
  // the only comm, so [ 0 3 ] is missing.
  const Step steps[] = {
      {"controller", [&] { model->InsertNode(TP({0}), DefCordOf("Plant")); }},
      {"second comm first", [&] { model->InsertNode(TP({0, 0}), DefCordOf("Plant", "radio")); }},
      {"first comm before it", [&] { model->InsertNode(TP({0, 0}), DefCordOf("Plant", "bus")); }},
      {"device beyond the end", [&] { model->InsertNode(TP({0, 0, 9}), DefCordOf("Plant", "bus", 6)); }},
      {"device before it", [&] { model->InsertNode(TP({0, 0, 0}), DefCordOf("Plant", "bus", 5)); }},
      {"folder", [&] { model->InsertNode(TP({1}), LevelDefCord(kDefCordPagesFolder)); }},
      {"page", [&] { model->InsertNode(TP({1, 0}), MakePageDefCord("Lobby")); }},
      {"refused insert", [&] { model->InsertNode(TP({4, 0}), MakePageDefCord("Lobby")); }},
      {"update", [&] { model->UpdateNode(TP({0, 1}), DefCordOf("Plant", "bus")); }},
      {"update back", [&] { model->UpdateNode(TP({0, 1}), DefCordOf("Plant", "radio")); }},
      {"remove a comm with devices", [&] { model->RemoveNode(TP({0, 0})); }},
      {"refused remove", [&] { model->RemoveNode(TP({0, 3})); }},
      {"clear the folder", [&] { model->ClearChildren(TP({1})); }},
      {"clear all", [&] { model->ClearChildren(TreePath()); }},
  };
  for (const Step &s : steps) {
    s.act();
    // Comparing after each step names the one that made the two sides differ; a single check at
    // the end would pass, as both are empty by then.
    EXPECT_EQ(ModelListing(*model), TreeListing(*tree)) << s.what;
  }
  // Asks the widget itself, since two equal listings alone do not prove that the tree is empty.
  EXPECT_EQ(tree->tree()->topLevelItemCount(), 0);
}

TEST(TreeModelOnTheTreeControlTest, FirstInsertionSelectsTheItem) {
  FormHarness harness;
  TreeWindow window;
  FrmTreeType *tree = window.tree;
  ASSERT_NE(tree, nullptr);
  SetSelectFirstInsertedNode(true);
  std::unique_ptr<DefCordTree> model(NewDefCordTree(tree));
  model->InsertNode(TP({0}), LevelDefCord(kDefCordPagesFolder));
  // Goes in before the first node, which moves from index 0 to 1. The selection has to stay with
  // the item and not with the index.
  model->InsertNode(TP({0}), LevelDefCord(kDefCordPagesFolder));
  // The first item, moved down by the second, is the selected one.
  ASSERT_EQ(tree->tree()->selectedItems().size(), 1);
  EXPECT_EQ(tree->tree()->selectedItems().front(), tree->tree()->topLevelItem(1));
}

} // namespace
