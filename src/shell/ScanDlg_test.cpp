/*
 * Drives the scanning dialog and the flashing view tick by tick through a FormHarness, with
 * scripted owners and run times in place of real devices. The scanning dialog is modal, so its
 * tests queue their actions with harness.answer before RunScanningForm and check what was recorded
 * once that call has returned. The flashing view does not block: its tests open it, advance the
 * ticks themselves and look it up by its caption, where null means it has been released. Owners
 * count their steps and run times log their calls, and comparing those counts with the ticks
 * checks the pacing.
 */
#include "shell/ScanDlg.h"

#include "forms/Form.h"
#include "forms/Formintl.h"
#include "forms/OpenDialogList.h"
#include "forms/ControlWidgets.h"
#include "forms/testkit/FormHarness.h"
#include "shell/DeviceDialogFixtures_test.h"
#include "shell/DeviceSettingDialogs.h"
#include "testkit/ReviewFolder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using devdialogs::FlashWords;
using devdialogs::ScriptedDeviceRT;

namespace {

std::string WindowTitle(Form &form) { return form.intl()->window()->windowTitle().toStdString(); }

/// An owner whose steps the test scripts; each step sees the dialog, the
/// upper line as it stood when the step began, and its number (from 1).
class ScriptedScanOwner : public ScanDlgParent {
public:
  ScriptedScanOwner() : ScanDlgParent(kSetPasswordDialogId, nullptr, nullptr) {}
  std::function<bool(ScanDlg &, int step, char *text, int32_t size)> step;
  std::vector<int32_t> operations;
  int steps = 0;
  bool ScanStep(ScanDlg &dialog, char *text, int32_t size, int32_t operation) override {
    operations.push_back(operation);
    ++steps;
    // Without a script the step answers false, so the operation ends at its first step.
    return step ? step(dialog, steps, text, size) : false;
  }
};

class ScanDlgTest : public ::testing::Test {
protected:
  void TearDown() override {
    // The streamed front() is evaluated only when the expectation fails, so an empty failure list
    // is never read.
    EXPECT_TRUE(harness.failures().empty()) << harness.failures().front();
    EXPECT_EQ(harness.pending(), 0u);
  }
  /// Ticks until the owner has taken one more step (at most a few ticks):
  /// the ticks it took.
  int TicksToNextStep(ScriptedScanOwner &owner) {
    const int before = owner.steps;
    for (int n = 1; n <= 50; ++n) {
      harness.tick();
      if (owner.steps != before)
        return n;
    }
    // No step came within 50 ticks. The -1 matches no expected gap, so a stalled dialog fails the
    // test instead of looping for ever.
    return -1;
  }
  FormHarness harness;
};

TEST_F(ScanDlgTest, StepsComeEveryThirdTickWithTheirTexts) {
  ScriptedScanOwner owner;
  std::vector<std::string> upperAtStart;
  owner.step = [&](ScanDlg &dialog, int n, char *text, int32_t size) {
    // ScanDlg and Form are separate bases of the dialog, so reaching the form from the ScanDlg
    // reference needs a dynamic_cast across them.
    upperAtStart.push_back(harness.text(*dynamic_cast<Form *>(&dialog), kScanStepText));
    dialog.SetText(("Scanning Address(" + std::to_string(n) + ")").c_str());
    std::snprintf(text, static_cast<size_t>(size), "Found Address (%d)", n);
    return n < 4;
  };
  std::vector<int> gaps;
  std::string caption, upper, lower;
  harness.answer(kScanningDialogId, [&](Form &f) {
    caption = WindowTitle(f);
    // This first gap is not recorded: ticks left over from an earlier dialog can make it shorter
    // than three. The step resets the counter, so the gaps after it are exact.
    TicksToNextStep(owner); // the counter is shared by every scanning dialog
    upper = harness.text(f, kScanStepText);
    lower = harness.text(f, kScanStatusText);
    EXPECT_TRUE(FormHarness::render(f, testkit::ReviewFolder(QUILLON_REVIEW_DIR) + "/scanning_step.png"));
    // Steps 2, 3 and 4 follow. The script answers n < 4, so step 4 closes the dialog, which can
    // still be asked isopen() because RunScanningForm deletes it only after the modal loop.
    for (int i = 0; i < 3; ++i)
      gaps.push_back(TicksToNextStep(owner));
    EXPECT_FALSE(f.isopen());
  });
  RunScanningForm(&owner, "Scanning devices ...", 1);
  EXPECT_EQ(caption, "Scanning devices ...");
  EXPECT_EQ(upper, "Scanning Address(1)");
  EXPECT_EQ(lower, "Found Address (1)");
  EXPECT_EQ(gaps, (std::vector<int>{3, 3, 3}));
  // Each step sets the upper line, yet the next one finds it empty, because the timer clears it
  // before calling ScanStep.
  EXPECT_EQ(upperAtStart, (std::vector<std::string>{"", "", "", ""}));
  EXPECT_EQ(owner.operations, (std::vector<int32_t>{1, 1, 1, 1}));
}

TEST_F(ScanDlgTest, AStepAnsweringFalseClosesAfterItsFirstStep) {
  ScriptedScanOwner owner;
  harness.answer(kScanningDialogId, [&](Form &f) {
    TicksToNextStep(owner);
    EXPECT_FALSE(f.isopen());
  });
  RunScanningForm(&owner, "Adding devices ...", 5);
  EXPECT_EQ(owner.steps, 1);
}

TEST_F(ScanDlgTest, NoStepsWhilePausedAndOneAtOnceAfterResume) {
  ScriptedScanOwner owner;
  ScanDlg *dialog = nullptr;
  owner.step = [&](ScanDlg &d, int n, char *, int32_t) {
    dialog = &d;
    // Pausing from inside the step lets that step finish; it only holds back the following ones.
    if (n == 1)
      d.Pause();
    return true;
  };
  harness.answer(kScanningDialogId, [&](Form &f) {
    TicksToNextStep(owner);
    // These 20 ticks make no step but still raise the shared counter past 2, which is why a single
    // tick after Resume is enough for step 2.
    harness.tick(20);
    EXPECT_EQ(owner.steps, 1);
    dialog->Resume();
    harness.tick();
    EXPECT_EQ(owner.steps, 2);
    // The script always answers true, so the dialog has to be stopped here or the modal call would
    // not return.
    harness.press(f, kScanStop);
  });
  RunScanningForm(&owner, "Resetting devices ...", 4);
}

TEST_F(ScanDlgTest, StopCommandFiveAndEscapeEndTheOperation) {
  struct Case {
    const char *what;
    std::function<void(FormHarness &, Form &)> act;
  };
  // The button and the key go through the harness, while command 5 is handed straight to Action,
  // so it is covered without any control being pressed.
  const Case cases[] = {
      {"Stop", [](FormHarness &h, Form &f) { h.press(f, kScanStop); }},
      {"command 5", [](FormHarness &, Form &f) { f.Action(5); }},
      {"Escape", [](FormHarness &h, Form &f) { h.key(f, Qt::Key_Escape); }},
  };
  for (const Case &c : cases) {
    ScriptedScanOwner owner;
    owner.step = [](ScanDlg &, int, char *, int32_t) { return true; };
    harness.answer(kScanningDialogId, [&](Form &f) {
      TicksToNextStep(owner);
      c.act(harness, f);
      EXPECT_FALSE(f.isopen()) << c.what;
    });
    RunScanningForm(&owner, "Scanning devices ...", 0);
    // RunScanningForm has deleted the dialog by now. Ten ticks would have been enough for three
    // more steps, so a count still at 1 shows that nothing calls the owner any more.
    harness.tick(10);
    EXPECT_EQ(owner.steps, 1) << c.what;
  }
}

TEST_F(ScanDlgTest, ResizeKeepsStopNearTheBottomRightCorner) {
  ScriptedScanOwner owner;
  owner.step = [](ScanDlg &d, int, char *, int32_t) {
    d.Resize(500, 260);
    return false;
  };
  // The geometry is copied out while the dialog exists and compared after the run. For a 500 by
  // 260 dialog, "Stop" must start at 480 minus its width and 220 minus its height.
  int x = 0, y = 0, w = 0, h = 0;
  harness.answer(kScanningDialogId, [&](Form &f) {
    TicksToNextStep(owner);
    x = f.left(kScanStop), y = f.top(kScanStop);
    w = f.width(kScanStop), h = f.height(kScanStop);
  });
  RunScanningForm(&owner, "Scanning devices ...", 0);
  EXPECT_EQ(x, 500 - w - 20);
  EXPECT_EQ(y, 260 - h - 40);
}

// ---- the flashing view ----

Cord CommCord() {
  Cord cord;
  cord.SetLevel(2);
  return cord;
}

/// The view's window while it exists.
QWidget *ViewWindow(const char *caption) {
  // Qt lists hidden top-level widgets as well, so a view that was only hidden is still found here.
  for (QWidget *w : QApplication::topLevelWidgets())
    if (w->windowTitle() == caption)
      return w;
  return nullptr;
}

// Finds the view among the open dialogs. A hidden view stays in that list until it is closed, so
// null means closed, not merely out of sight.
Form *ViewForm(const char *caption) {
  for (Formintl *w : theOpenDialogList.windows())
    if (w->window() && w->window()->windowTitle() == caption)
      return w->form;
  return nullptr;
}

constexpr const char *kViewCaption = "Viewing flashing in progress on c1";

/// A scripted run time held as the project holds its run times.
struct HeldRT {
  // held must stay declared before rt, which is bound to the object it holds. This hold also keeps
  // the call log readable after the view has let go of its own.
  RefHolder<ControllerRT> held{new ScriptedDeviceRT};
  ScriptedDeviceRT &rt = static_cast<ScriptedDeviceRT &>(*held);
};

/// Opens the view over a run time whose job reports what now holds at each poll.
Form *OpenView(HeldRT &h, const FlashWords &now) {
  // The words are captured by reference, so a test changes the job between polls by assigning to
  // now, which must outlive the last poll.
  h.rt.flashStatus = [&now](int, int32_t *words) {
    now.Into(words);
    return kResultOK;
  };
  RunComViewFlashingForm(nullptr, h.held, CommCord(), kViewCaption);
  return ViewForm(kViewCaption);
}

TEST_F(ScanDlgTest, FlashViewPollsEveryTwentySecondTickAndShowsTheDevice) {
  HeldRT h;
  ScriptedDeviceRT &rt = h.rt;
  // In order: the device count, the index from 0, the device address, the percentage and the
  // active flag. This one reads as device 1 of 2, address 7, at 40 percent.
  FlashWords now{2, 0, 7, 40, 1};
  Form *view = OpenView(h, now);
  ASSERT_NE(view, nullptr);
  EXPECT_FALSE(harness.enabled(*view, kViewFlashClose));
  harness.tick(21);
  EXPECT_EQ(rt.count("FlashStatus"), 0);
  harness.tick();
  EXPECT_EQ(rt.count("FlashStatus"), 1);
  EXPECT_EQ(harness.text(*view, kViewFlashText), std::string(kViewCaption) + "\nNow Flashing 1 of 2 Device(7):");
  auto *bar = dynamic_cast<CustomProgressBar *>(harness.widget(*view, kViewFlashBar));
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(std::lround(bar->fraction() * 100), 40);
  EXPECT_FALSE(harness.enabled(*view, kViewFlashClose));
  EXPECT_TRUE(FormHarness::render(*view, testkit::ReviewFolder(QUILLON_REVIEW_DIR) + "/flashview_first_device.png"));

  now = {2, 1, 8, 100, 1};
  // 21 ticks again pass without a request, which shows that the count starts afresh after each
  // poll.
  harness.tick(21);
  EXPECT_EQ(rt.count("FlashStatus"), 1);
  harness.tick();
  EXPECT_EQ(rt.count("FlashStatus"), 2);
  EXPECT_EQ(harness.text(*view, kViewFlashText),
            std::string(kViewCaption) + "\nNow Flashing 2 of 2 Device(8):Flashing Complete!");
  EXPECT_TRUE(harness.enabled(*view, kViewFlashClose));

  // The job ends: the view goes away by itself and asks nothing more.
  now = {-1, 0, 0, 0, 0};
  harness.tick(22);
  harness.settle();
  EXPECT_EQ(ViewForm(kViewCaption), nullptr);
  EXPECT_EQ(ViewWindow(kViewCaption), nullptr);
  // More than two further polling periods pass, and the count stays at 3.
  harness.tick(50);
  EXPECT_EQ(rt.count("FlashStatus"), 3);
}

TEST_F(ScanDlgTest, FlashViewEndsWhenNoJobRuns) {
  struct Case {
    const char *what;
    FlashWords words;
    StatusResult result;
  };
  // Each case breaks one condition and leaves the others as for a running job. In the last one the
  // words look active, so only the failed result can end the view.
  const Case cases[] = {
      {"not active", {2, 0, 7, 10, 0}, kResultOK},
      {"negative count", {-1, 0, 7, 10, 1}, kResultOK},
      {"the request fails", {2, 0, 7, 10, 1}, StatusResult(101002, "connection failed")},
  };
  for (const Case &c : cases) {
    HeldRT h;
    ScriptedDeviceRT &rt = h.rt;
    rt.flashStatus = [&](int, int32_t *words) {
      c.words.Into(words);
      return c.result;
    };
    RunComViewFlashingForm(nullptr, h.held, CommCord(), kViewCaption);
    ASSERT_NE(ViewForm(kViewCaption), nullptr) << c.what;
    harness.tick(22);
    harness.settle();
    EXPECT_EQ(ViewForm(kViewCaption), nullptr) << c.what;
    harness.tick(44);
    EXPECT_EQ(rt.count("FlashStatus"), 1) << c.what;
  }
}

TEST_F(ScanDlgTest, FlashViewStopCancelsHidesAndPollsUntilTheJobEnds) {
  HeldRT h;
  ScriptedDeviceRT &rt = h.rt;
  FlashWords now{1, 0, 3, 20, 1};
  Form *view = OpenView(h, now);
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(harness.press(*view, kViewFlashStop));
  EXPECT_EQ(rt.count("CancelFlash"), 1);
  // Stop only hides the view: the same form is still open and goes on polling, twice in the next
  // 44 ticks, until the job reports itself inactive.
  ASSERT_EQ(ViewForm(kViewCaption), view);
  EXPECT_FALSE(ViewWindow(kViewCaption)->isVisible());
  harness.tick(44);
  EXPECT_EQ(rt.count("FlashStatus"), 2);
  EXPECT_EQ(ViewForm(kViewCaption), view);
  now = {1, 0, 3, 0, 0};
  harness.tick(22);
  harness.settle();
  EXPECT_EQ(ViewForm(kViewCaption), nullptr);
  EXPECT_EQ(rt.count("FlashStatus"), 3);
}

TEST_F(ScanDlgTest, FlashViewCloseEndsItWithoutCancelling) {
  HeldRT h;
  ScriptedDeviceRT &rt = h.rt;
  rt.flashStatus = [&](int, int32_t *words) {
    // "Close" is enabled only by a poll that reports 100 percent or more, so the test needs this
    // value and one full period before it can press the button.
    FlashWords{1, 0, 3, 100, 1}.Into(words);
    return kResultOK;
  };
  RunComViewFlashingForm(nullptr, h.held, CommCord(), kViewCaption);
  Form *view = ViewForm(kViewCaption);
  ASSERT_NE(view, nullptr);
  harness.tick(22);
  EXPECT_TRUE(harness.press(*view, kViewFlashClose));
  harness.settle();
  EXPECT_EQ(ViewForm(kViewCaption), nullptr);
  harness.tick(44);
  EXPECT_EQ(rt.count("FlashStatus"), 1);
  EXPECT_EQ(rt.count("CancelFlash"), 0);
}

// The view holds its run time: whoever gave it (the comm page, the project)
// may let it go while the job is still followed; it goes with the view.
TEST_F(ScanDlgTest, FlashViewHoldsItsRunTimeUntilItIsReleased) {
  struct NotedRT : ScriptedDeviceRT {
    explicit NotedRT(bool &gone) : gone_(gone) {}
    ~NotedRT() override { gone_ = true; }
    bool &gone_;
  };
  // Declared outside the block because the run time's destructor writes to it after the block has
  // ended.
  bool gone = false;
  FlashWords now{1, 0, 3, 20, 1};
  {
    RefHolder<ControllerRT> given(new NotedRT(gone));
    static_cast<NotedRT &>(*given).flashStatus = [&now](int, int32_t *words) {
      now.Into(words);
      return kResultOK;
    };
    RunComViewFlashingForm(nullptr, given, CommCord(), kViewCaption);
  }
  // The test's own hold ended with the block, so the view's copy alone keeps the run time alive,
  // and the next poll still reaches it.
  EXPECT_FALSE(gone);
  harness.tick(22);
  Form *view = ViewForm(kViewCaption);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(harness.text(*view, kViewFlashText), std::string(kViewCaption) + "\nNow Flashing 1 of 1 Device(3):");
  now = {1, 0, 3, 0, 0};
  harness.tick(22);
  harness.settle();
  EXPECT_EQ(ViewForm(kViewCaption), nullptr);
  EXPECT_TRUE(gone) << "the view's hold goes with the view";
}

} // namespace
