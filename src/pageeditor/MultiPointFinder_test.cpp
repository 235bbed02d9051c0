// The graph item's editor on a project with a network controller ("Plant")
// and an internal one ("Esp"), their devices with analog and digital value
// blocks.
#include "pageeditor/MultiPointFinder.h"

#include "base/TextHelpers.h"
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

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace projecttree;
using namespace pageeditortest;

// Each test starts from a fresh project in which Esp comes after Plant, so the tree path {1}
// reaches it and {1, 0} reaches device 21. The controller's own device appears as "20" in point
// paths, which the expectations below rely on.
class GraphEditorTest : public OwnerFormTest {
protected:
  void SetUp() override {
    SetSelectFirstInsertedNode(false);
    AddPlant(*project);
    esp = AddModelController(*project);
    own = esp->GetInternalDevice();
    own->AddBlock(RefHolder<FncBlkDef>(new DVFncBlkDef("Run")));
    auto *temp = new AVFncBlkDef("Temp");
    temp->Description = "Supply air";
    // AddingCurves expects these four values back as the Units, Decimals, Minimum and Maximum of
    // the added curve.
    temp->Format.Set("degC", 1, -20.0f, 60.0f);
    own->AddBlock(RefHolder<FncBlkDef>(temp));
    own->AddBlock(RefHolder<FncBlkDef>(new AVFncBlkDef("Flow")));
    aux = esp->GetComm(0)->GetDevice(esp->GetComm(0)->FindDeviceIndex(21));
    aux->AddBlock(RefHolder<FncBlkDef>(new AVFncBlkDef("Level")));
  }
  // Fields not set here keep the defaults of vItemCommon; a later test finds 0 and 100 as the
  // range of such a curve. The label equals the block's name, as it does for a curve added in the
  // dialog.
  static vItemCommon Curve(const char *device, const char *block, bool digital = false) {
    vItemCommon c;
    c.PointPath.Set("Esp", "InternalComm", device, block);
    c.Digital = digital ? 1 : 0;
    SafeStrCopy(c.Label, block, vItemCommon::kLabelSize);
    return c;
  }
  /// The row of a block in the block list.
  static int Row(Form &f, int32_t id, const std::string &name) {
    // A row reads as the name, a space and a number, such as "Temp 0", so the comparison drops
    // everything from the last space on. A name that itself contains spaces still matches. The
    // result is -1 when the block isn't listed.
    const std::vector<std::string> rows = ViewRows(f, id);
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i].substr(0, rows[i].rfind(' ')) == name)
        return static_cast<int>(i);
    return -1;
  }
  // The indices form a path from the root: {1} is the second top node and {1, 0} that node's first
  // child.
  void SelectNode(Form &f, std::initializer_list<int32_t> indices) {
    dynamic_cast<FrmTreeType *>(f.intl()->item(kGraphTree))->select(TP(indices));
  }

  ScopedProject project;
  // These point into project and are set by SetUp; the fixture does not own what they refer to.
  ControllerDef *esp = nullptr;
  DeviceDef *own = nullptr;
  DeviceDef *aux = nullptr;
};

// The unit follows the size: up to 3600 s the span shows in minutes, up to 172800 s in hours and
// beyond that in days. The cases sit on each limit and one second above it, for example 3601 /
// 3600 = 1.00028 hours and 172801 / 86400 = 2.00001 days.
TEST_F(GraphEditorTest, SpanUnits) {
  struct Case {
    float seconds;
    int32_t radio;
    std::string shown;
  } cases[] = {
      {3600.0f, kGraphMinutes, "60"},
      {3601.0f, kGraphHours, "1.0002"},
      {172800.0f, kGraphHours, "48"},
      {172801.0f, kGraphDays, "2.00001"},
  };
  for (const Case &c : cases) {
    std::vector<vItemCommon> curves;
    float span = c.seconds;
    char label[256] = "Graph";
    harness.answer(kMultiPointFinderDialogId, [&](Form &f) {
      for (int32_t radio : {kGraphMinutes, kGraphHours, kGraphDays})
        EXPECT_EQ(harness.checked(f, radio), radio == c.radio) << c.seconds;
      // Compares just the leading characters, since a quotient such as 1.000277 has more digits
      // than the case spells out.
      EXPECT_EQ(harness.text(f, kGraphSpan).substr(0, c.shown.size()), c.shown) << c.seconds;
      // Rejects padding such as "60.000000"; the four zeros in a row in "2.00001" still pass.
      EXPECT_EQ(harness.text(f, kGraphSpan).find("00000"), std::string::npos) << harness.text(f, kGraphSpan);
      harness.key(f, Qt::Key_Escape);
    });
    ShowMultiPointFinder(&owner, curves, span, label);
    // The tolerance is relative, about 0.36 s at 3601 s, because the value is shown in another
    // unit with a limited number of digits.
    EXPECT_NEAR(span, c.seconds, c.seconds * 1e-4) << c.seconds;
  }
  // A new value in another unit is handed back in seconds.
  std::vector<vItemCommon> curves;
  // 600 s opens in minutes, so pressing days and entering 2 checks both the switch and the
  // conversion: 2 * 86400 = 172800 s.
  float span = 600.0f;
  char label[256] = "Graph";
  harness.answer(kMultiPointFinderDialogId, [&](Form &f) {
    harness.press(f, kGraphDays);
    harness.focus(f, kGraphSpan);
    // Selects the old number so that the typed digit replaces it instead of joining it.
    harness.key(f, Qt::Key_A, Qt::ControlModifier);
    harness.type(f, kGraphSpan, "2");
    harness.focus(f, kGraphLabel);
    harness.type(f, kGraphLabel, "!");
    harness.press(f, kGraphClose);
  });
  ShowMultiPointFinder(&owner, curves, span, label);
  EXPECT_FLOAT_EQ(span, 172800.0f);
  EXPECT_STREQ(label, "Graph!");
}

// Follows a block from the tree through the block list into the curves, then checks what is handed
// back. Added curves come after the given ones in the order they were added, which is why Temp is
// curves[2] and Level curves[3].
TEST_F(GraphEditorTest, AddingCurves) {
  std::vector<vItemCommon> curves = {Curve("20", "Run", true), Curve("20", "Flow")};
  float span = 7200.0f;
  char label[256] = "";
  harness.answer(kMultiPointFinderDialogId, [&](Form &f) {
    EXPECT_EQ(ViewRows(f, kGraphCurves), (std::vector<std::string>{"Run 1", "Flow 0"}));
    SelectNode(f, {1}); // the controller stands for its own device
    const int temp = Row(f, kGraphBlocks, "Temp");
    ASSERT_GE(temp, 0);
    ClickRow(harness, f, kGraphBlocks, temp);
    harness.press(f, kGraphAdd);
    // The second press must leave the list as it is, since a curve of the same block is already
    // there.
    harness.press(f, kGraphAdd);
    EXPECT_EQ(ViewRows(f, kGraphCurves), (std::vector<std::string>{"Run 1", "Flow 0", "Temp 0"}))
        << "one device: block names only; the same block once";
    EXPECT_TRUE(FormHarness::render(f, testkit::ReviewFolder(QUILLON_REVIEW_DIR) + "/graph_editor.png"));
    SelectNode(f, {1, 0}); // Aux(21)
    ClickRow(harness, f, kGraphBlocks, Row(f, kGraphBlocks, "Level"));
    harness.press(f, kGraphAdd);
    const std::vector<std::string> rows = ViewRows(f, kGraphCurves);
    ASSERT_EQ(rows.size(), 4u);
    // Comparing the length alone leaves the wording and the place of the device's name in a row
    // open.
    EXPECT_GT(rows[0].size(), std::string("Run 1").size()) << "another device makes the rows longer: " << rows[0] << " " << rows[3];
    harness.press(f, kGraphClose);
  });
  ShowMultiPointFinder(&owner, curves, span, label);
  ASSERT_EQ(curves.size(), 4u);
  const vItemCommon &temp = curves[2];
  EXPECT_STREQ(temp.PointPath.controller, "Esp");
  EXPECT_STREQ(temp.PointPath.device, "20");
  EXPECT_STREQ(temp.PointPath.point, "Temp");
  EXPECT_STREQ(temp.Label, "Temp");
  EXPECT_STREQ(temp.Description, "Supply air");
  EXPECT_STREQ(temp.Units, "degC");
  EXPECT_EQ(temp.Decimals, 1);
  EXPECT_FLOAT_EQ(temp.Minimum, -20.0f);
  EXPECT_FLOAT_EQ(temp.Maximum, 60.0f);
  EXPECT_EQ(temp.Digital, 0);
  EXPECT_STREQ(curves[3].PointPath.device, "21");
}

TEST_F(GraphEditorTest, PropertiesAndRemoving) {
  // Two curves of one point fold into one entry; removing it removes both.
  std::vector<vItemCommon> curves = {Curve("20", "Flow"), Curve("20", "Flow"), Curve("20", "Run", true)};
  // Makes the two Flow curves differ, so the 100 expected below shows that the merged entry
  // presents the first one.
  curves[1].Maximum = 5.0f;
  float span = 7200.0f;
  char label[256] = "";
  harness.answer(kMultiPointFinderDialogId, [&](Form &f) {
    EXPECT_EQ(ViewRows(f, kGraphCurves), (std::vector<std::string>{"Flow 0", "Run 1"}));
    EXPECT_FALSE(harness.enabled(f, kCurveLabel)) << "no current curve";
    ClickRow(harness, f, kGraphCurves, 1); // the digital curve
    EXPECT_EQ(harness.text(f, kCurveLabel), "Run");
    for (int32_t c : {kCurveMinimum, kCurveMaximum, kCurveUnits, kCurveFormat, kCurveUseBlockFormat})
      EXPECT_FALSE(harness.visible(f, c)) << c;
    ClickRow(harness, f, kGraphCurves, 0);
    EXPECT_TRUE(harness.visible(f, kCurveMinimum));
    EXPECT_EQ(harness.text(f, kCurveLabel), "Flow");
    // Whole in the narrow edits: no "100.000000" with its first digit cut.
    EXPECT_EQ(harness.text(f, kCurveMinimum), "0");
    EXPECT_EQ(harness.text(f, kCurveMaximum), "100");
    EXPECT_EQ(FormHarness::crowded(f), std::vector<std::string>{});
    // One press takes both Flow curves out; the empty result at the end would fail if the second
    // had stayed behind unseen.
    harness.press(f, kGraphRemove);
    EXPECT_EQ(ViewRows(f, kGraphCurves), (std::vector<std::string>{"Run 1"}));
    ClickRow(harness, f, kGraphCurves, 0);
    harness.press(f, kGraphRemove);
    EXPECT_TRUE(ViewRows(f, kGraphCurves).empty());
    EXPECT_EQ(harness.text(f, kCurveFormat), "");
    for (int32_t c : {kCurveLabel, kCurveDescription, kCurveMinimum, kCurveMaximum, kCurveUnits}) {
      EXPECT_FALSE(harness.enabled(f, c)) << c;
      EXPECT_EQ(harness.text(f, c), "") << c;
    }
    harness.press(f, kGraphClose);
  });
  ShowMultiPointFinder(&owner, curves, span, label);
  EXPECT_TRUE(curves.empty());
}

TEST_F(GraphEditorTest, BlockDefinitionsAndEditsReachTheCurve) {
  std::vector<vItemCommon> curves = {Curve("20", "Temp")};
  // Both switches start off, so the curve keeps its own label "Mine" and its fields can be edited
  // until the label switch is pressed.
  curves[0].UseBlockLabel = 0;
  curves[0].UseBlockFormat = 0;
  SafeStrCopy(curves[0].Label, "Mine", vItemCommon::kLabelSize);
  float span = 7200.0f;
  char label[256] = "";
  harness.answer(kMultiPointFinderDialogId, [&](Form &f) {
    ClickRow(harness, f, kGraphCurves, 0);
    EXPECT_TRUE(harness.enabled(f, kCurveLabel));
    EXPECT_TRUE(harness.enabled(f, kCurveMinimum));
    harness.type(f, kCurveUnits, "%");
    // The two switches work separately: this one overwrites and locks the texts, while the range
    // stays editable and the unit typed just before survives to the result.
    harness.press(f, kCurveUseBlockLabel); // on: the block's name and description
    EXPECT_EQ(harness.text(f, kCurveLabel), "Temp");
    EXPECT_EQ(harness.text(f, kCurveDescription), "Supply air");
    EXPECT_FALSE(harness.enabled(f, kCurveLabel));
    EXPECT_TRUE(harness.enabled(f, kCurveMinimum));
    harness.press(f, kGraphClose);
  });
  ShowMultiPointFinder(&owner, curves, span, label);
  ASSERT_EQ(curves.size(), 1u);
  EXPECT_STREQ(curves[0].Label, "Temp");
  EXPECT_EQ(curves[0].UseBlockLabel, 1);
  EXPECT_STREQ(curves[0].Units, "%");
}

TEST_F(GraphEditorTest, AnAddStopsAtABlockWhoseDeviceIsGone) {
  std::vector<vItemCommon> curves;
  float span = 7200.0f;
  char label[256] = "";
  harness.answer(kMultiPointFinderDialogId, [&](Form &f) {
    SelectNode(f, {1, 0}); // Aux(21)
    ClickRow(harness, f, kGraphBlocks, Row(f, kGraphBlocks, "Level"));
    // Removed while the dialog is open and after the row was clicked; removing it earlier would
    // leave no such row to select.
    esp->GetComm(0)->RemoveDevice(esp->GetComm(0)->FindDeviceIndex(21));
    harness.press(f, kGraphAdd);
    EXPECT_TRUE(ViewRows(f, kGraphCurves).empty());
    harness.press(f, kGraphClose);
  });
  ShowMultiPointFinder(&owner, curves, span, label);
  EXPECT_TRUE(curves.empty());
}

} // namespace
