// Popup menus shown for a form: what they offer, where they stand, and what
// the form hears when an item is chosen or the menu is dismissed; the
// desktop opener's test hook.
#include "forms/PopupMenu.h"

#include "forms/Formintl.h"
#include "forms/OpenDialogList.h"
#include "forms/RecordingForm.h"
#include "forms/testkit/FormHarness.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <string>
#include <vector>

namespace {

/// The plain dialog of the test resources: no menu bar of its own.
constexpr int32_t kPopupOwnerDialog = 101;

const std::vector<PopupMenuItem> kPopupItems = {
    {501, "First"}, PopupSeparator(), {502, "Second"}, {503, "Grayed", false}};

class PopupMenuTest : public ::testing::Test {
protected:
  void TearDown() override {
    form.close();
    EXPECT_EQ(harness.failures(), expectedFailures);
    EXPECT_EQ(harness.pending(), 0u);
  }
  std::vector<std::string> expectedFailures;
  FormHarness harness;
  RecordingForm form{kPopupOwnerDialog, nullptr};
};

TEST_F(PopupMenuTest, AChosenItemReachesActionAsACommandAndDismissingSendsNothing) {
  struct Case {
    const char *what;
    int32_t pick;
    int32_t answer;
    std::vector<std::string> log;
  } cases[] = {
      {"first item", 501, 501, {"Action 501"}},
      {"item after the separator", 502, 502, {"Action 502"}},
      {"dismissed", 0, 0, {}},
  };
  for (const Case &c : cases) {
    harness.click(form, 0, {20, 30}, Qt::RightButton);
    form.take();
    harness.answerpopup(c.pick);
    EXPECT_EQ(TrackPopupMenu(form, kPopupItems), c.answer) << c.what;
    EXPECT_EQ(form.take(), c.log) << c.what;
    ASSERT_FALSE(harness.popups().empty());
    EXPECT_EQ(harness.popups().back().items, kPopupItems) << c.what;
  }
}

TEST_F(PopupMenuTest, OpensWithItsTopLeftCornerAtThePointer) {
  // High enough on the screen that the menu fits below the pointer.
  form.moveform(200, 100);
  ASSERT_TRUE(harness.click(form, 0, {40, 50}, Qt::RightButton));
  const QPoint pointer = form.intl()->client()->mapToGlobal(QPoint(40, 50));
  EXPECT_EQ(PointerPosition(), pointer);
  harness.answerpopup(0);
  TrackPopupMenu(form, kPopupItems);
  ASSERT_EQ(harness.popups().size(), 1u);
  const QRect shown = harness.popups()[0].geometry;
  EXPECT_EQ(shown.topLeft(), pointer);
}

TEST_F(PopupMenuTest, AGrayedItemCannotBeChosenAndAnEmptyMenuShowsNothing) {
  harness.answerpopup(503);
  EXPECT_EQ(TrackPopupMenu(form, kPopupItems), 0);
  EXPECT_EQ(form.take(), std::vector<std::string>{});
  expectedFailures = {"popup menu does not offer command 503"};
  EXPECT_EQ(harness.failures(), expectedFailures);

  // Nothing to show and nothing to answer: no failure is added.
  EXPECT_EQ(TrackPopupMenu(form, {}), 0);
  EXPECT_EQ(harness.failures(), expectedFailures);
  ASSERT_EQ(harness.popups().size(), 2u);
  EXPECT_TRUE(harness.popups()[1].items.empty());
  EXPECT_TRUE(harness.popups()[1].geometry.isNull());
}

TEST_F(PopupMenuTest, AnUnexpectedPopupIsDismissedAndRecorded) {
  EXPECT_EQ(TrackPopupMenu(form, kPopupItems), 0);
  EXPECT_EQ(form.take(), std::vector<std::string>{});
  expectedFailures = {"popup menu was not expected"};
}

TEST(DesktopOpenerTest, TheTestOpenerSeesThePathsUntilItIsTakenAway) {
  std::vector<std::string> opened;
  SetDesktopOpener([&](const std::string &path) {
    opened.push_back(path);
    return path != "/nowhere";
  });
  EXPECT_TRUE(OpenWithDesktop("/tmp/a.chm"));
  EXPECT_FALSE(OpenWithDesktop("/nowhere"));
  SetDesktopOpener(nullptr);
  EXPECT_EQ(opened, (std::vector<std::string>{"/tmp/a.chm", "/nowhere"}));
}

} // namespace
