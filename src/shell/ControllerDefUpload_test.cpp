// The controller-definition upload under dialog 258: what its reports show,
// which run-time calls it makes, the status polling after the upload and
// closing it while the run time's call has not returned.
#include "shell/ProgressDialogs.h"

#include "forms/Formintl.h"
#include "forms/OwnerFormTest_test.h"
#include "forms/testkit/FormHarness.h"
#include "project/ControllerDef.h"
#include "project/RTResultCodes.h"
#include "shell/RuntimeDialogFixtures_test.h"
#include "testkit/ReviewFolder.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using dialogfixtures::Gate;
using dialogfixtures::ScriptedControllerRT;
using dialogfixtures::SettleUntil;

// Each test scripts the run time, registers with harness.answer what to do inside the dialog, then
// calls RunSetControllerDef. The scripted call runs on a worker thread, so the checks inside the
// dialog first wait for what it posts.
class ControllerDefUploadTest : public OwnerFormTest {
protected:
  ControllerDefUploadTest() : controller(CreateControllerDef(kControllerNetwork, false, "Plant")) {}

  std::string Bar(Form &f) { return dialogfixtures::BarPercent(harness, f, kProgressBar); }

  /// A SetDef that makes the reports, then answers the status; reported
  /// says it has made them.
  void ScriptSetDef(std::function<void(AsyncProgressMonitor &)> reports, StatusResult answer = kResultOK) {
    // A test that loops over cases scripts again each time. Without this reset the next
    // WaitForReports would see the true left by the last case and not wait.
    reported = false;
    rt.setDef = [this, reports, answer](int, AsyncProgressMonitor *m) {
      if (reports)
        reports(*m);
      reported = true;
      return answer;
    };
  }
  /// Inside the dialog: waits until the worker has reported and what it
  /// posted has been shown.
  void WaitForReports() {
    ASSERT_TRUE(SettleUntil(harness, [&] { return reported.load(); }));
    // The flag can turn true after the last events were handled, so what was posted just before it
    // may still be waiting.
    harness.settle();
  }

  ScriptedControllerRT rt;
  RefHolder<ControllerDef> controller;
  std::atomic<bool> reported{false};
};

TEST_F(ControllerDefUploadTest, TheDialogShowsWhatTheRunTimeReports) {
  // Held in a variable because the table keeps only its c_str(), which must stay valid through the
  // loop.
  const std::string reconfiguring = "Sending Page 4 of 4 and Reconfiguring with new definition ...";
  struct Case {
    const char *what;
    std::function<void(AsyncProgressMonitor &)> report;
    const char *status; // 1438, null when hidden
    int bar;            // -1 when hidden
    const char *error;  // 1437, null when hidden
    bool abort;         // 1025 shown
  } cases[] = {
      {"nothing yet", nullptr, "Starting upload...", 0, nullptr, false},
      {"0 of 0", [](AsyncProgressMonitor &m) { m.Progress(0, 0); }, "Starting upload...", 0, nullptr, false},
      {"5 of 0", [](AsyncProgressMonitor &m) { m.Progress(5, 0); }, "Starting upload...", 0, nullptr, false},
      {"3 of 4", [](AsyncProgressMonitor &m) { m.Progress(3, 4); }, "Page 3 of 4", 75, nullptr, false},
      {"1 of 3", [](AsyncProgressMonitor &m) { m.Progress(1, 3); }, "Page 1 of 3", 33, nullptr, false},
      {"the last page", [](AsyncProgressMonitor &m) { m.Progress(4, 4); }, reconfiguring.c_str(), 100, nullptr,
       true},
      {"an error", [](AsyncProgressMonitor &m) { m.Error("Device busy", 2, 4); }, nullptr, -1,
       "Error:Device busy, Uploading page 2 of 4.", true},
      {"an error before any page", [](AsyncProgressMonitor &m) { m.Error("No link", 0, 0); }, nullptr, -1,
       "Error:No link, Uploading page 0 of 0.", true},
      {"a status line", [](AsyncProgressMonitor &m) { m.Progress(1, 4); m.Status("Erasing", 7, 8); }, "Erasing",
       25, nullptr, false},
  };
  // In the table, 3 of 4 gives 75 and 1 of 3 gives 33, the fraction dropped. A total of 0 leaves
  // the starting text and a bar of 0, even for page 5. The status line changes the text alone: the
  // bar stays at the 25 of page 1 of 4 and does not follow 7 of 8.
  for (const Case &c : cases) {
    ScriptSetDef(c.report);
    harness.answer(kProgressDialogId, [&](Form &f) {
      WaitForReports();
      EXPECT_EQ(f.intl()->window()->windowTitle(), "Device Program Upload") << c.what;
      if (c.status)
        EXPECT_EQ(harness.text(f, kProgressStatusText), c.status) << c.what;
      else
        EXPECT_FALSE(harness.visible(f, kProgressStatusText)) << c.what;
      if (c.bar >= 0)
        EXPECT_EQ(Bar(f), std::to_string(c.bar)) << c.what;
      else
        EXPECT_FALSE(harness.visible(f, kProgressBar)) << c.what;
      EXPECT_EQ(harness.visible(f, kProgressErrorText), c.error != nullptr) << c.what;
      if (c.error)
        EXPECT_EQ(harness.text(f, kProgressErrorText), c.error) << c.what;
      EXPECT_EQ(harness.visible(f, kProgressCloseButton), c.abort) << c.what;
      if (c.abort)
        EXPECT_TRUE(harness.press(f, kProgressCloseButton)) << c.what;
      else
        EXPECT_TRUE(harness.key(f, Qt::Key_Escape)) << c.what;
    });
    // SetDef answers kResultOK in every case, yet the result is false: without Done the upload
    // does not count as finished.
    EXPECT_FALSE(RunSetControllerDef(rt, *controller, 0, &owner)) << c.what;
    EXPECT_EQ(rt.count("CtrlGetStatus"), 0) << c.what << ": no Done, no polling";
  }
}

TEST_F(ControllerDefUploadTest, TheFlagChoosesTheCallAndOnlyTheDefaultControllerResumesRecording) {
  struct Case {
    int32_t flag;
    const char *name;
    std::vector<std::string> calls;
  } cases[] = {
      {0, "Plant", {"SetDef(Plant)"}},
      {1, "Plant", {"SyncDef(Plant)"}},
      {-3, "Plant", {"SyncDef(Plant)"}},
      {0, "DefaultController", {"SetDef(DefaultController)", "ResumeRecord()"}},
      {1, "DefaultController", {"SyncDef(DefaultController)", "ResumeRecord()"}},
      {1, "defaultController", {"SyncDef(defaultController)"}},
      {0, "DefaultController2", {"SetDef(DefaultController2)"}},
  };
  // Flag 0 gives SetDef, and 1 and -3 both give SyncDef. The name must match in full and in letter
  // case: neither defaultController nor DefaultController2 resumes recording.
  for (const Case &c : cases) {
    // A new run time for each case, so its list of calls starts empty.
    ScriptedControllerRT calls;
    RefHolder<ControllerDef> named = CreateControllerDef(kControllerNetwork, false, c.name);
    std::atomic<bool> ended{false};
    auto end = [&](int, AsyncProgressMonitor *) {
      ended = true;
      return StatusResult(kRTDeviceError, "refused");
    };
    calls.setDef = end;
    calls.syncDef = end;
    harness.answer(kProgressDialogId, [&](Form &f) {
      // The call's own error is shown once the worker has made every call.
      ASSERT_TRUE(SettleUntil(harness, [&] { return harness.visible(f, kProgressErrorText); }));
      // The text comes from the call's answer, not from Error, so it names no page.
      EXPECT_EQ(harness.text(f, kProgressErrorText), "Error:refused");
      harness.press(f, kProgressCloseButton);
    });
    EXPECT_FALSE(RunSetControllerDef(calls, *named, c.flag, &owner));
    // The lists are compared whole, so order counts too: ResumeRecord() follows the upload call,
    // even though that call was refused.
    EXPECT_EQ(calls.calls(), c.calls) << c.flag << " " << c.name;
  }
}

TEST_F(ControllerDefUploadTest, AfterDoneTheControllerIsPolledUntilItIsInOrder) {
  struct Case {
    const char *what;
    std::vector<int32_t> answers; // CtrlGetStatus codes in turn
    bool success;
    const char *error;
  } cases[] = {
      {"in order at once", {kRTOK}, true, nullptr},
      {"reconfiguring twice, then in order", {kRTBusy, kRTBusy, kRTOK}, true, nullptr},
      {"another answer is an error", {kRTBusy, kRTConnectFailed}, false, "Error:no answer"},
  };
  for (const Case &c : cases) {
    ScriptSetDef([](AsyncProgressMonitor &m) {
      m.Progress(1, 2);
      m.Progress(2, 2);
      m.Done();
    });
    // rt counts its calls over all the cases, so each case counts from here. In the second case
    // before is 1, and call 2 gives turn 2 - 1 - 1 = 0, its first answer.
    const int before = rt.count("CtrlGetStatus");
    rt.ctrlStatus = [&](int call, CtrlStatusInfo *) {
      const size_t turn = static_cast<size_t>(call - before - 1);
      // A poll beyond the list gets kRTOK instead of reading past its end.
      const int32_t code = turn < c.answers.size() ? c.answers[turn] : kRTOK;
      return StatusResult(code, code == kRTOK ? "" : code == kRTBusy ? "busy reconfigering" : "no answer");
    };
    auto polls = [&] { return rt.count("CtrlGetStatus") - before; };
    harness.answer(kProgressDialogId, [&](Form &f) {
      WaitForReports();
      EXPECT_EQ(harness.text(f, kProgressStatusText),
                "Sending Page 2 of 2 and Reconfiguring with new definition ...");
      harness.tick(30);
      EXPECT_EQ(polls(), 0) << c.what;
      harness.tick(1);
      EXPECT_EQ(polls(), 1) << c.what << ": the first poll 31 ticks after Done";
      // With the answers busy, busy, in order, the polls come 31, 63 and 95 ticks after Done. Each
      // round checks that 31 ticks bring nothing new and that the next one brings the poll.
      for (size_t k = 1; k < c.answers.size(); ++k) {
        harness.tick(31);
        EXPECT_EQ(polls(), static_cast<int>(k)) << c.what;
        harness.tick(1);
        EXPECT_EQ(polls(), static_cast<int>(k) + 1) << c.what << ": then every 32 ticks";
      }
      if (c.success) {
        EXPECT_FALSE(f.isopen()) << c.what;
        EXPECT_EQ(Bar(f), "100") << c.what;
        return;
      }
      EXPECT_TRUE(f.isopen()) << c.what;
      EXPECT_EQ(harness.text(f, kProgressErrorText), c.error) << c.what;
      EXPECT_FALSE(harness.visible(f, kProgressStatusText)) << c.what;
      // Long enough for three more polls at 32 ticks each, had polling gone on.
      harness.tick(100);
      EXPECT_EQ(polls(), static_cast<int>(c.answers.size())) << c.what << ": polling ends with the error";
      harness.press(f, kProgressCloseButton);
    });
    EXPECT_EQ(RunSetControllerDef(rt, *controller, 0, &owner), c.success) << c.what;
  }
}

TEST_F(ControllerDefUploadTest, EscapeWhilePollingClosesAndTheRunnerAnswersFalse) {
  ScriptSetDef([](AsyncProgressMonitor &m) { m.Done(); });
  rt.ctrlStatus = [](int, CtrlStatusInfo *) { return StatusResult(kRTBusy, "busy reconfigering"); };
  harness.answer(kProgressDialogId, [&](Form &f) {
    WaitForReports();
    // 40 ticks take in the poll at 31 but not the next, due at 63.
    harness.tick(40);
    EXPECT_EQ(rt.count("CtrlGetStatus"), 1);
    EXPECT_TRUE(harness.key(f, Qt::Key_Escape));
    EXPECT_FALSE(f.isopen());
  });
  EXPECT_FALSE(RunSetControllerDef(rt, *controller, 0, &owner));
  // By the end of these, 140 ticks have passed since Done; polls at 63, 95 and 127 would have been
  // counted if closing had not ended them.
  harness.tick(100);
  EXPECT_EQ(rt.count("CtrlGetStatus"), 1);
}

TEST_F(ControllerDefUploadTest, ACallThatFailsWithoutAReportShowsItsOwnError) {
  // While polling, kRTBusy means ask again; as the answer of SetDef itself it is an error.
  ScriptSetDef(nullptr, StatusResult(kRTBusy, "busy reconfigering"));
  harness.answer(kProgressDialogId, [&](Form &f) {
    // Waits for the text and not for the reported flag, which is set before SetDef returns, while
    // this error comes from what it returns.
    ASSERT_TRUE(SettleUntil(harness, [&] { return harness.visible(f, kProgressErrorText); }));
    EXPECT_EQ(harness.text(f, kProgressErrorText), "Error:busy reconfigering");
    EXPECT_FALSE(harness.visible(f, kProgressStatusText));
    EXPECT_TRUE(harness.visible(f, kProgressCloseButton));
    harness.press(f, kProgressCloseButton);
  });
  EXPECT_FALSE(RunSetControllerDef(rt, *controller, 0, &owner));

  // An error the run time did report keeps its own text.
  ScriptSetDef([](AsyncProgressMonitor &m) { m.Error("page refused", 1, 3); },
               StatusResult(kRTDeviceError, "refused"));
  harness.answer(kProgressDialogId, [&](Form &f) {
    WaitForReports();
    // The refusal arrives after the flag is set; settling again gives it the chance to replace the
    // text, which it must not do.
    harness.settle();
    EXPECT_EQ(harness.text(f, kProgressErrorText), "Error:page refused, Uploading page 1 of 3.");
    harness.press(f, kProgressCloseButton);
  });
  EXPECT_FALSE(RunSetControllerDef(rt, *controller, 0, &owner));
}

TEST_F(ControllerDefUploadTest, ClosedWhileTheCallIsHeldTheDialogWaitsForItAndHearsNothingMore) {
  Gate gate;
  std::atomic<bool> closed{false};
  std::atomic<bool> returned{false};
  rt.setDef = [&](int, AsyncProgressMonitor *m) {
    m->Progress(1, 3);
    gate.wait();
    // Everything the call reports after the close goes nowhere.
    m->Progress(3, 3);
    m->Status("late", 0, 0);
    m->Error("late", 3, 3);
    m->Done();
    returned = true;
    return StatusResult(kRTDeviceError, "late");
  };
  // RunSetControllerDef does not return until the call does, so the test's own thread cannot open
  // the gate after the close; a second one has to.
  std::thread opener([&] {
    while (!closed.load())
      std::this_thread::yield();
    // The runner is waiting for the call now, or about to.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    gate.open();
  });
  harness.answer(kProgressDialogId, [&](Form &f) {
    // The worker reports page 1 before it reaches the gate, so a waiter there means that the
    // report has been posted.
    ASSERT_TRUE(gate.waitForWaiter());
    harness.settle();
    EXPECT_EQ(harness.text(f, kProgressStatusText), "Page 1 of 3");
    EXPECT_TRUE(harness.key(f, Qt::Key_Escape));
    EXPECT_FALSE(f.isopen());
    closed = true;
  });
  EXPECT_FALSE(RunSetControllerDef(rt, *controller, 0, &owner));
  EXPECT_TRUE(returned.load()) << "the runner returns after the call";
  // Joined before gate and closed, which the thread uses by reference, go out of scope.
  opener.join();
  harness.settle();
  // Past the 31 ticks after which a Done that was heard would have brought the first poll.
  harness.tick(40);
  EXPECT_EQ(rt.count("CtrlGetStatus"), 0);
}

TEST_F(ControllerDefUploadTest, TheDialogRendersForReview) {
  ScriptSetDef([](AsyncProgressMonitor &m) { m.Progress(3, 4); });
  harness.answer(kProgressDialogId, [&](Form &f) {
    WaitForReports();
    EXPECT_TRUE(FormHarness::render(f, testkit::ReviewFolder(QUILLON_REVIEW_DIR) + "/controller_def_upload.png"));
    // Without Done the dialog stays open, so the handler closes it.
    harness.key(f, Qt::Key_Escape);
  });
  EXPECT_FALSE(RunSetControllerDef(rt, *controller, 0, &owner));
}

} // namespace
