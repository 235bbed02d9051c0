/*
 * Drags the splitter bar with simulated pointer input in a dialog that has a tree on its left and
 * an editor area on its right. The fixture registers the bar's factory, so that opening a form
 * creates the control, and a small owner class applies the main window's width rule and logs each
 * call it receives. The tests compare that log, the bar's position and the neighbours' sizes, then
 * cover a bar with no suitable owner and its painting. The factory must be registered before a
 * form is opened.
 */
#include "forms/HSplitterqn.h"

#include "forms/CctrlWidget.h"
#include "forms/Form.h"
#include "forms/OpenDialogList.h"
#include "forms/testkit/FormHarness.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int32_t kSplitDialog = 4310;
constexpr int32_t kSplitTree = 4311;
constexpr int32_t kSplitEditor = 4312;

using SplitLog = std::vector<std::string>;

/// The main window's rule: the tree keeps a width above 1 and the editor
/// area one above 199; on release the tree grows by dx and the editor area
/// moves right by dx and shrinks by dx.
class MainWindowSplit : public HSplitterqnParent {
public:
  MainWindowSplit(Form &form, SplitLog &log) : form_(form), log_(log) {}
  bool SplitterMoving(int32_t dx) override {
    // The tree starts 150 wide and the editor 444. A dx of -148 leaves the tree 2 and is allowed,
    // -149 leaves 1 and is refused; 200 leaves the editor 244, while 300 would leave 144 and is
    // refused. The neighbours are not resized until the release, so dx is tested against their
    // widths at the press.
    const bool allowed = form_.width(kSplitTree) + dx > 1 && form_.width(kSplitEditor) - dx > 199;
    log_.push_back("moving " + std::to_string(dx) + (allowed ? "" : " refused"));
    return allowed;
  }
  void SplitterMoved(int32_t dx) override {
    log_.push_back("moved " + std::to_string(dx));
    form_.resize(kSplitTree, form_.width(kSplitTree) + dx, form_.height(kSplitTree));
    form_.move(kSplitEditor, form_.left(kSplitEditor) + dx, form_.top(kSplitEditor));
    form_.resize(kSplitEditor, form_.width(kSplitEditor) - dx, form_.height(kSplitEditor));
  }

private:
  Form &form_;
  SplitLog &log_;
};

class HSplitterqnTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Drops factories registered elsewhere, so the bar's id is served by this fixture's one.
    ClearCctrlFactories();
    RegisterCctrlFactory(&factory, kSplitterControlId);
  }
  void TearDown() override {
    // The registry was given the address of a fixture member, so it is emptied before that member
    // is destroyed.
    ClearCctrlFactories();
    EXPECT_EQ(theOpenDialogList.count(), 0);
    EXPECT_TRUE(harness.failures().empty());
  }
  CctrlWidget *bar(Form &f) { return dynamic_cast<CctrlWidget *>(harness.widget(f, kSplitterControlId)); }

  HSplitterqnFactory factory;
  FormHarness harness;
};

TEST_F(HSplitterqnTest, TheFactoryMakesTheBarWithTheWestEastCursor) {
  Form f(kSplitDialog, nullptr, nullptr);
  CctrlWidget *w = bar(f);
  ASSERT_TRUE(w);
  EXPECT_TRUE(dynamic_cast<HSplitterqn *>(w->control()));
  EXPECT_EQ(w->cursor().shape(), Qt::SizeHorCursor);
  EXPECT_EQ(harness.geometry(f, kSplitterControlId), QRect(150, 0, 6, 195));
  EXPECT_TRUE(f.getcontrol(kSplitterControlId, nullptr));
  f.close();
}

TEST_F(HSplitterqnTest, DragsFollowTheOwnersRule) {
  struct Case {
    const char *name;
    std::function<bool(FormHarness &, Form &)> act;
    int left;     ///< the bar's left edge after
    SplitLog calls;
  };
  const int32_t id = kSplitterControlId;
  // The last number of a sweep is its count of equal steps: 30 pixels in 3 steps ask for 10, 20
  // and 30. In the second case the third step would put the bar at 0, which the bar drops by
  // itself, so the owner sees no call for it. A refused step leaves the bar at the last allowed
  // place.
  const std::vector<Case> cases = {
      {"right by 30",
       [&](FormHarness &h, Form &f) { return h.sweep(f, id, {3, 50}, {33, 50}, 3); },
       180,
       {"moving 10", "moving 20", "moving 30", "moved 30"}},
      {"left past the dialog's edge stops short of 0",
       [&](FormHarness &h, Form &f) { return h.sweep(f, id, {3, 50}, {-197, 50}, 4); },
       50,
       {"moving -50", "moving -100", "moved -100"}},
      {"the tree keeps 2 pixels",
       [&](FormHarness &h, Form &f) { return h.sweep(f, id, {3, 50}, {-145, 50}, 2); },
       2,
       {"moving -74", "moving -148", "moved -148"}},
      {"but not 1",
       [&](FormHarness &h, Form &f) { return h.sweep(f, id, {3, 50}, {-146, 50}, 1); },
       150,
       {"moving -149 refused", "moved 0"}},
      {"the editor area keeps 200 pixels",
       [&](FormHarness &h, Form &f) { return h.sweep(f, id, {3, 50}, {303, 50}, 3); },
       350,
       {"moving 100", "moving 200", "moving 300 refused", "moved 200"}},
      {"a release without an allowed move reports 0",
       [&](FormHarness &h, Form &f) { return h.sweep(f, id, {3, 50}, {303, 50}, 1); },
       150,
       {"moving 300 refused", "moved 0"}},
      {"a click reports 0", [&](FormHarness &h, Form &f) { return h.click(f, id, {2, 2}); }, 150, {"moved 0"}},
      {"a double-click starts a drag as a press does",
       [&](FormHarness &h, Form &f) { return h.doubleclickat(f, id, {2, 2}); },
       150,
       {"moved 0", "moved 0"}},
      {"moves without a held button do nothing",
       [&](FormHarness &h, Form &f) {
         return h.mousemove(f, id, {2, 2}) && h.mousemove(f, id, {40, 2}) && h.mouseleave(f, id);
       },
       150,
       {}},
      {"keys do nothing",
       [&](FormHarness &h, Form &f) {
         h.focus(f, id);
         return h.key(f, Qt::Key_Left) && h.key(f, Qt::Key_Right);
       },
       150,
       {}},
      {"the right button does nothing",
       [&](FormHarness &h, Form &f) { return h.sweep(f, id, {3, 50}, {33, 50}, 3, Qt::RightButton); },
       150,
       {}},
  };
  // Each case opens its own form, so the bar starts at 150 again.
  for (const Case &c : cases) {
    Form f(kSplitDialog, nullptr, nullptr);
    SplitLog log;
    MainWindowSplit owner(f, log);
    ASSERT_TRUE(f.getcontrol(kSplitterControlId, &owner)) << c.name;
    ASSERT_TRUE(c.act(harness, f)) << c.name;
    EXPECT_EQ(log, c.calls) << c.name;
    EXPECT_EQ(harness.geometry(f, kSplitterControlId).left(), c.left) << c.name;
    // The owner laid out the neighbours by the reported distance.
    const int dx = log.empty() ? 0 : std::stoi(log.back().substr(6));
    // The log of a case with calls ends in "moved N", whose number is dx. For "moved 30" the tree
    // becomes 180 wide and the editor starts at 186 with a width of 414.
    EXPECT_EQ(f.width(kSplitTree), 150 + dx) << c.name;
    EXPECT_EQ(f.left(kSplitEditor), 156 + dx) << c.name;
    EXPECT_EQ(f.width(kSplitEditor), 444 - dx) << c.name;
    f.close();
  }
}

TEST_F(HSplitterqnTest, UnboundTheBarMovesAndTellsNobody) {
  Form f(kSplitDialog, nullptr, nullptr);
  ASSERT_TRUE(harness.sweep(f, kSplitterControlId, {3, 50}, {33, 50}, 3));
  EXPECT_EQ(harness.geometry(f, kSplitterControlId).left(), 180);
  EXPECT_EQ(f.left(kSplitterControlId), 180);
  // Resizing the neighbours is the owner's work, so without one the tree keeps its width.
  EXPECT_EQ(f.width(kSplitTree), 150);
  // A later binding of something else than a splitter owner binds nothing.
  FormControlParent stranger;
  // The control is still returned, but the cast to a splitter parent fails and the bar stays
  // unbound.
  EXPECT_TRUE(f.getcontrol(kSplitterControlId, &stranger));
  ASSERT_TRUE(harness.sweep(f, kSplitterControlId, {3, 50}, {13, 50}, 1));
  EXPECT_EQ(f.left(kSplitterControlId), 190);
  f.close();
}

TEST_F(HSplitterqnTest, IdleInTheButtonFaceDraggedHatched) {
  Form f(kSplitDialog, nullptr, nullptr);
  CctrlWidget *w = bar(f);
  ASSERT_TRUE(w);
  // Collects the distinct colours without alpha and sorts them, so the result doesn't depend on
  // where the hatch lines fall.
  const auto colours = [&] {
    const QImage image = w->grab().toImage();
    std::vector<QRgb> seen;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (std::find(seen.begin(), seen.end(), image.pixel(x, y) & 0xFFFFFF) == seen.end())
          seen.push_back(image.pixel(x, y) & 0xFFFFFF);
    std::sort(seen.begin(), seen.end());
    return seen;
  };
  const QRgb face = w->palette().color(QPalette::Button).rgb() & 0xFFFFFF;
  EXPECT_EQ(colours(), std::vector<QRgb>{face});
  // The position is packed with x in the low word and y in the high word, here 2 and 2.
  w->sendmessage(kWmLButtonDown, kMkLButton, 2 | (2 << 16));
  // Palette entries 2 (128 per channel) and 3 (224 per channel).
  EXPECT_EQ(colours(), (std::vector<QRgb>{0x808080, 0xE0E0E0}));
  w->sendmessage(kWmLButtonUp, 0, 2 | (2 << 16));
  EXPECT_EQ(colours(), std::vector<QRgb>{face});
  f.close();
}

} // namespace
