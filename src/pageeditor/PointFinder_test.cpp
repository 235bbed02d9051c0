// The single-point finder inside an owner form, on a project with a
// network controller ("Plant") and an internal one ("Esp"), every device
// with analog and digital value blocks.
#include "pageeditor/PointFinder.h"

#include "blocks/AVFncBlkDef.h"
#include "forms/FrmTreeType.h"
#include "forms/OwnerFormTest_test.h"
#include "pageeditor/DialogRows_test.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/DeviceDef.h"
#include "shell/ProjectTree_test.h"
#include "testkit/ReviewFolder.h"

#include <gtest/gtest.h>

#include <QDir>

#include <strings.h>

#include <algorithm>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace projecttree;
using namespace pageeditortest;

// Turns each report into a text the tests can compare, the block's name and device address as in
// "Temp@20", or "none" for a null block. The address comes from the Cord and not from the block,
// so a report with the right block but another device's Cord is noticed too.
class RecordingOwner : public ItemBlkFinderFormParent {
public:
  void PointChosen(FncBlkDef *block, Cord cord) override {
    reports.push_back(block ? std::string(block->GetName()) + "@" + std::to_string(cord.GetDevAddr()) : "none");
    if (!block)
      EXPECT_TRUE(cord.IsEmpty());
  }
  std::vector<std::string> reports;
};

class PointFinderTest : public OwnerFormTest {
protected:
  // The three added names mix upper and lower case on purpose: by bytes they sort as Temp, alpha,
  // run, ignoring case as alpha, run, Temp, so a finder that compares bytes fails the row checks.
  void SetUp() override {
    SetSelectFirstInsertedNode(false);
    plant = AddPlant(*project);
    esp = AddModelController(*project);
    own = esp->GetInternalDevice();
    own->AddBlock(RefHolder<FncBlkDef>(new DVFncBlkDef("run")));
    own->AddBlock(RefHolder<FncBlkDef>(new AVFncBlkDef("Temp")));
    own->AddBlock(RefHolder<FncBlkDef>(new AVFncBlkDef("alpha")));
  }
  // The finder is a child of the owner form and holds a pointer to recorder, so it goes before the
  // base class takes its part down.
  void TearDown() override {
    finder.reset();
    OwnerFormTest::TearDown();
  }
  Form &FinderForm() { return *dynamic_cast<Form *>(finder.get()); }
  // The present block is looked up in the project because the finder compares it by identity; a
  // new block of the same name would not match. A null name opens the finder with no block and an
  // empty Cord.
  void Open(const char *block, bool digital) {
    FncBlkDef *present = block ? own->FindBlock(block).get() : nullptr;
    Cord cord;
    if (block)
      own->GetBlockCord(cord, own->FindBlockIndex(block));
    finder.reset(CreatePointFinderForm(&owner, &recorder, present, cord, digital));
    finder->SubFormMoveShow(0, 0, 600, 300);
  }
  void SelectNode(std::initializer_list<int32_t> indices) {
    dynamic_cast<FrmTreeType *>(FinderForm().intl()->item(kFinderTree))->select(TP(indices));
  }
  /// The device's blocks that pass the filter, sorted without regard to case.
  std::vector<std::string> Sorted(bool analog, bool digital) {
    std::vector<std::string> rows;
    // A row is the block's name, a space and its image, so the last character tells the kind: "run
    // 1" is digital, "Temp 0" analog.
    for (const std::string &row : BlockRows(*own))
      if ((row.back() == '1') ? digital : analog)
        rows.push_back(row);
    std::stable_sort(rows.begin(), rows.end(),
                     [](const std::string &a, const std::string &b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
    return rows;
  }

  ScopedProject project;
  ControllerDef *plant = nullptr;
  ControllerDef *esp = nullptr;
  DeviceDef *own = nullptr;
  RecordingOwner recorder;
  std::unique_ptr<ItemBlkFinderForm> finder;
};

TEST_F(PointFinderTest, OpensOnTheControllerOfAnInternalBlock) {
  Open("Temp", false);
  Form &f = FinderForm();
  const std::vector<std::string> rows = Sorted(true, false);
  EXPECT_EQ(ViewRows(f, kFinderBlocks), rows);
  const int temp = static_cast<int>(std::find(rows.begin(), rows.end(), "Temp 0") - rows.begin());
  EXPECT_EQ(ViewSelected(f, kFinderBlocks), std::vector<int>{temp});
  EXPECT_TRUE(harness.checked(f, kFinderAnalog));
  EXPECT_FALSE(harness.checked(f, kFinderDigital));
  // Reports of "none" are allowed while opening, in whatever number; only a report that names a
  // block would fail.
  for (const std::string &r : recorder.reports)
    EXPECT_EQ(r, "none") << "opening reports no block";
  EXPECT_TRUE(FormHarness::render(f, testkit::ReviewFolder(QUILLON_REVIEW_DIR) + "/pointfinder.png"));

  // The user's choice is reported at once.
  recorder.reports.clear();
  ClickRow(harness, f, kFinderBlocks, 0);
  ASSERT_FALSE(recorder.reports.empty());
  // Cutting the last two characters takes the space and image off the row, so "alpha 0" would be
  // expected as "alpha@20", 20 being the address of the controller's own device.
  EXPECT_EQ(recorder.reports.back(), rows[0].substr(0, rows[0].size() - 2) + "@20");
}

TEST_F(PointFinderTest, FiltersAndNodesWithoutDevice) {
  Open("Temp", false);
  Form &f = FinderForm();
  // Analog is already on from opening, so this press shows both kinds; the two presses further
  // down then switch both off.
  harness.press(f, kFinderDigital);
  EXPECT_EQ(ViewRows(f, kFinderBlocks), Sorted(true, true)) << "rows sorted without regard to case";
  harness.press(f, kFinderAnalog);
  harness.press(f, kFinderDigital);
  EXPECT_TRUE(ViewRows(f, kFinderBlocks).empty()) << "both filters off";
  EXPECT_TRUE(ViewSelected(f, kFinderBlocks).empty());

  recorder.reports.clear();
  SelectNode({0, 0}); // the comm "bus" of Plant
  EXPECT_TRUE(ViewRows(f, kFinderBlocks).empty());
  // The whole list is compared, so moving to a node without a device must report the void choice
  // exactly once.
  EXPECT_EQ(recorder.reports, std::vector<std::string>{"none"});
}

} // namespace
