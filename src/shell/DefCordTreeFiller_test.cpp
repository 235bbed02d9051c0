// Filling a tree from the project: every controller or one, blank filters,
// internal definitions standing aside for their children, no blocks, and a
// subtree appended below the node it adds.
#include "shell/DefCordTreeFiller.h"
#include "shell/ProjectTree_test.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace projecttree;

class FillTest : public ::testing::Test {
protected:
  void SetUp() override { SetSelectFirstInsertedNode(false); }
  /// The model's listing after checking that the control shows the same.
  std::string Listing() {
    const std::string listing = ModelListing(*model);
    EXPECT_EQ(listing, control.Listing());
    return listing;
  }

  ScopedProject project;
  RecordingTreeControl control;
  std::unique_ptr<DefCordTree> model{NewDefCordTree(&control)};
};

TEST_F(FillTest, EmptyProjectLeavesAClearedTree) {
  model->InsertNode(TP({0}), LevelDefCord(kDefCordPagesFolder));
  model->InsertNode(TP({1}), LevelDefCord(kDefCordPagesFolder));
  EXPECT_EQ(FillDefCordTree(*model, nullptr).depth(), 0);
  EXPECT_EQ(Listing(), "");
}

TEST_F(FillTest, ControllerFilters) {
  AddPlant(*project);
  AddModelController(*project);
  struct Case {
    const char *what;
    const char *filter;
    std::string listing;
  };
  const Case cases[] = {
      {"null", nullptr, std::string(kPlantListing) + kEspListing},
      {"empty", "", std::string(kPlantListing) + kEspListing},
      {"blanks, commas, tabs and line ends", " ,\t\r\n ", std::string(kPlantListing) + kEspListing},
      {"one controller", "Esp", kEspListing},
      {"the other", "Plant", kPlantListing},
      {"no such controller", "Boiler", ""},
      {"letter case counts", "plant", ""},
      {"blanks around a name are part of it", " Plant", ""},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(FillDefCordTree(*model, c.filter).depth(), 0) << c.what;
    EXPECT_EQ(Listing(), c.listing) << c.what;
  }
}

TEST_F(FillTest, InternalDefinitionsGiveTheirPlaceToTheirChildren) {
  AddPlant(*project);
  // The default controller is internal: its comm stands at the top level,
  // between the controllers before and after it.
  ControllerDef *fallback = project->GetDefaultController();
  RefHolder<CommDef> line = CreateCommDef(1, false, "line");
  fallback->InsertComm(line, -1);
  AddDevice(*line, kModelMBDev, "Meter", 7);
  AddModelController(*project);
  FillDefCordTree(*model, nullptr);
  EXPECT_EQ(Listing(), std::string(kPlantListing) +
                           "line 0 1\n"
                           "  Meter(07) 43 44\n" +
                           kEspListing);
  // Devices have blocks, which get no nodes.
  EXPECT_EQ(model->ChildCount(TP({0, 0, 0})), 0);
  EXPECT_EQ(model->GetDefCord(TP({0, 1})), DefCordOf("Plant", "InternalComm", 3));
  EXPECT_EQ(model->GetDefCord(TP({1})), DefCordOf("DefaultController", "line"));
}

TEST_F(FillTest, SubtreeGoesBelowTheNodeItAppends) {
  AddPlant(*project);
  AddModelController(*project);
  model->InsertNode(TP({0}), LevelDefCord(kDefCordPagesFolder));
  EXPECT_STREQ(FillDefCordSubtree(*model, CordOf("Esp")).text(), "[ 2 ]");
  EXPECT_STREQ(FillDefCordSubtree(*model, CordOf("Plant", "bus", 5)).text(), "[ 3 ]");
  EXPECT_EQ(Listing(), std::string("Viewer Pages 37 38\n") + kEspListing + "AHU1(05) 29 30\n");
  EXPECT_EQ(model->GetDefCord(TP({1, 1})), DefCordOf("Esp", "comm"));
  // An internal definition adds its shown children at the top level.
  EXPECT_STREQ(FillDefCordSubtree(*model, CordOf("Plant", "InternalComm")).text(), "[ 4 ]");
  EXPECT_EQ(model->GetDefCord(TP({3})), DefCordOf("Plant", "InternalComm", 3));
}

} // namespace
