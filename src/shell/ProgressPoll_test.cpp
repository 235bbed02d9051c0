/*
 * Drives the progress dialog, its two jobs and the device prompt with hand-fed timer ticks and
 * scripted run-time answers. The dialogs are modal, so a test first registers a handler for a
 * dialog id and then makes the blocking call; the handler ticks, presses and checks while the
 * dialog is open. Tick counts follow the dialog's rhythm of eleven ticks a step, while the device
 * prompt acts on each tick. Two tests call Poll directly, without a dialog, to check texts,
 * percentages and timings.
 */
#include "shell/ProgressPoll.h"

#include "defs/Cord.h"
#include "forms/CommonDialogs.h"
#include "forms/Formintl.h"
#include "forms/OpenDialogList.h"
#include "forms/OwnerFormTest_test.h"
#include "forms/testkit/FormHarness.h"
#include "project/DeviceDef.h"
#include "project/DeviceModels.h"
#include "shell/ProgressDialogs.h"
#include "shell/RuntimeDialogFixtures_test.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

namespace {

using dialogfixtures::ScriptedControllerRT;

// A job that answers what the test scripts, poll by poll.
class ScriptedJob : public ProgressPollParent {
public:
  // Gets the number of the poll, counted from 1. Left empty, the job answers 0 and sets neither
  // status nor percentage.
  std::function<int32_t(int poll, float *, const char **, const char **)> answer;
  int polls = 0;
  int aborts = 0;
  int32_t Poll(float *percentage, const char **status, const char **error) override {
    ++polls;
    return answer ? answer(polls, percentage, status, error) : 0;
  }
  void Abort() override { ++aborts; }
};

using ProgressPollTest = OwnerFormTest;

TEST_F(ProgressPollTest, PollsOnEveryEleventhTick) {
  ScriptedJob job;
  job.answer = [](int poll, float *percentage, const char **status, const char **) {
    // Static because the job hands out a bare pointer, which the dialog reads after the lambda has
    // returned.
    static std::string text;
    text = "step " + std::to_string(poll);
    *status = text.c_str();
    *percentage = static_cast<float>(poll * 10);
    return 0;
  };
  harness.answer(kProgressDialogId, [&](Form &f) {
    EXPECT_EQ(f.intl()->window()->windowTitle(), "Job");
    EXPECT_TRUE(harness.visible(f, kProgressCloseButton));
    // These ten ticks only bring the countdown from 10 to 0; the next one polls.
    harness.tick(10);
    EXPECT_EQ(job.polls, 0) << "not before 550 ms";
    harness.tick(1);
    EXPECT_EQ(job.polls, 1);
    EXPECT_EQ(harness.text(f, kProgressStatusText), "step 1");
    EXPECT_EQ(dialogfixtures::BarPercent(harness, f, kProgressBar), "10");
    // The countdown was reloaded by the first poll, so the second needs another full eleven ticks.
    harness.tick(10);
    EXPECT_EQ(job.polls, 1);
    harness.tick(1);
    EXPECT_EQ(job.polls, 2);
    EXPECT_EQ(dialogfixtures::BarPercent(harness, f, kProgressBar), "20");
    // Escape aborts and closes at once, so no more ticks are needed for the modal call to return
    // 0.
    harness.key(f, Qt::Key_Escape);
  });
  EXPECT_EQ(RunProgressPoll(&owner, "Job", job), 0);
  EXPECT_EQ(job.aborts, 1) << "Escape aborts the job";
}

TEST_F(ProgressPollTest, TheJobsAnswersAreActedOnAtTheNextStep) {
  // Each case gives the same answer on every poll, so a poll count that stays at 1 shows that the
  // dialog stopped asking, not that the job changed its mind.
  struct Case {
    const char *what;
    int32_t answer;
    bool errorBox;
    bool closes; // one step after the answer
    uint8_t result;
  } cases[] = {
      {"finished", 1, false, true, 1},
      {"failed", 2, true, true, 0},
      {"an unknown answer leaves it waiting", 7, false, false, 0},
      {"a negative answer too", -1, false, false, 0},
  };
  for (const Case &c : cases) {
    ScriptedJob job;
    job.answer = [&](int, float *, const char **, const char **error) {
      *error = "Error:No link, sending history data.";
      return c.answer;
    };
    harness.answer(kProgressDialogId, [&](Form &f) {
      // Registered before the ticks, because the error box opens and must be dismissed inside the
      // eleventh one.
      if (c.errorBox)
        harness.answer(kErrorDialogId, [&](Form &e) {
          EXPECT_EQ(e.intl()->window()->windowTitle(), "Error");
          EXPECT_EQ(harness.text(e, kPromptMessage), "Error:No link, sending history data.");
          harness.press(e, kPromptAffirm);
        });
      // The first step polls and only changes the state, so the dialog is still open whatever the
      // answer was.
      harness.tick(11);
      EXPECT_EQ(job.polls, 1) << c.what;
      EXPECT_TRUE(f.isopen()) << c.what;
      // The second step acts on that state: finished and failed close the dialog, while idle does
      // nothing.
      harness.tick(11);
      EXPECT_EQ(f.isopen(), !c.closes) << c.what;
      if (f.isopen()) {
        // Three more steps' worth of ticks reach the idle state without another poll. Escape then
        // ends the dialog, which would otherwise stay open.
        harness.tick(33);
        EXPECT_EQ(job.polls, 1) << c.what << ": polling stopped";
        harness.key(f, Qt::Key_Escape);
      }
    });
    EXPECT_EQ(RunProgressPoll(&owner, "Job", job), c.result) << c.what;
  }
}

TEST_F(ProgressPollTest, TheBusyByteKeepsAnErrorBoxsTicksFromPollingAgain) {
  ScriptedJob job;
  job.answer = [](int, float *, const char **, const char **error) {
    *error = "Broken";
    return 2;
  };
  harness.answer(kProgressDialogId, [&](Form &f) {
    harness.answer(kErrorDialogId, [&](Form &e) {
      // Four steps would fall due in 44 ticks, and the busy byte turns each away. As 44 is a
      // multiple of 11, the countdown is back at 10 when the box closes.
      harness.tick(44); // the dialog's timer runs on under the box
      EXPECT_EQ(job.polls, 1);
      harness.press(e, kPromptAffirm);
    });
    harness.tick(11);
    // One full step after the box is dismissed, the failed state closes the dialog.
    harness.tick(11);
    EXPECT_FALSE(f.isopen());
  });
  EXPECT_EQ(RunProgressPoll(&owner, "Job", job), 0);
}

TEST_F(ProgressPollTest, AbortClosesTwoStepsLaterWithoutSuccess) {
  ScriptedControllerRT rt;
  rt.forceHistSend = [](int, int32_t *count) {
    *count = 4;
    return kResultOK;
  };
  // Scripted to keep the send running for as long as it is asked, so the dialog can end only
  // through the abort. The count of 0 calls at the end shows that the aborted job did not ask at
  // all.
  rt.histSendInfo = [](int, int32_t *current, int32_t *, int32_t *finished, int32_t *) {
    *current = 1;
    *finished = 0;
    return kResultOK;
  };
  harness.answer(kProgressDialogId, [&](Form &f) {
    EXPECT_EQ(f.intl()->window()->windowTitle(), "Force Send History Data");
    harness.tick(11);
    EXPECT_EQ(harness.text(f, kProgressStatusText), "History Data Send Initiated.");
    harness.press(f, kProgressCloseButton);
    EXPECT_TRUE(f.isopen()) << "Abort only asks the job";
    // This step's poll answers 1. The job does set "Send Aborted" as its status, but the dialog
    // shows a status only with answer 0, so the old text stays.
    harness.tick(11);
    EXPECT_EQ(harness.text(f, kProgressStatusText), "History Data Send Initiated.")
        << "the aborted job answers finished; nothing is shown";
    EXPECT_TRUE(f.isopen());
    // The finished state is handled here; the abort flag makes the result 0 although the job
    // answered 1.
    harness.tick(11);
    EXPECT_FALSE(f.isopen()) << "two steps (1100 ms) after Abort";
  });
  EXPECT_FALSE(ForceSendHistData(&owner, rt));
  EXPECT_EQ(rt.count("GetHistSendInfo"), 0);
}

TEST(SendHistDataTest, TextsAndPercentages) {
  // One step is one Poll call: what the run time returns during it and what the job must then
  // answer.
  struct Step {
    int32_t code;       // of the run-time call
    int32_t current;    // GetHistSendInfo's device number
    int32_t finished, succeeded;
    int32_t answer;
    // Null leaves the text unchecked.
    const char *text;   // status, or error when the answer is 2
    // Compared only when the answer is 0.
    float percentage;
  };
  struct Case {
    const char *what;
    int32_t count;
    // The first step feeds ForceHistSend, later ones GetHistSendInfo. With 7 devices, device 1
    // gives 10 + 90 / 7 = 10 + 12 = 22, since the division drops the fraction. After a step with
    // finished set, one more poll is needed to get answer 1, and it makes no run-time call.
    std::vector<Step> steps;
  } cases[] = {
      {"a send of three devices",
       3,
       {{101001, 0, 0, 0, 0, "History Data Send Initiated.", 5},
        {101001, 0, 0, 0, 0, "Starting History Data Send ...", 10},
        {101001, 1, 0, 0, 0, "Sendiing History Data for Device 1 of 3 ...", 40},
        {101001, 2, 0, 0, 0, "Sendiing History Data for Device 2 of 3 ...", 70},
        {101001, 5, 0, 0, 0, "Sendiing History Data for Device 5 of 3 ...", 100},
        {101001, 3, 1, 1, 0, "Sendiing History Data for Device 3 of 3 ...", 100},
        {101001, 0, 0, 0, 1, nullptr, 0}}},
      {"integer division first", 7, {{101001, 0, 0, 0, 0, nullptr, 5}, {101001, 1, 0, 0, 0, nullptr, 22}}},
      {"no devices", 0, {{101001, 0, 0, 0, 0, nullptr, 5}, {101001, 1, 0, 0, 0, "Starting History Data Send ...", 10}}},
      {"the start fails", 0, {{101003, 0, 0, 0, 2, "Error:No route, initiating send history data.", 0}}},
      {"a later call fails", 2,
       {{101001, 0, 0, 0, 0, nullptr, 5}, {101003, 0, 0, 0, 2, "Error:No route, sending history data.", 0}}},
      {"the controller could not send", 2,
       {{101001, 0, 0, 0, 0, nullptr, 5}, {101001, 2, 1, 0, 2, "Error: failed to send history data.", 0}}},
  };
  for (const Case &c : cases) {
    ScriptedControllerRT rt;
    // Captured by reference in both scripts, so the loop below picks the run-time answer for each
    // poll as well as the expected outcome.
    size_t at = 0;
    rt.forceHistSend = [&](int, int32_t *count) {
      *count = c.count;
      return StatusResult(c.steps[at].code, "No route");
    };
    rt.histSendInfo = [&](int, int32_t *current, int32_t *, int32_t *finished, int32_t *succeeded) {
      *current = c.steps[at].current;
      *finished = c.steps[at].finished;
      *succeeded = c.steps[at].succeeded;
      return StatusResult(c.steps[at].code, "No route");
    };
    SendHistData job(rt);
    for (at = 0; at < c.steps.size(); ++at) {
      const Step &s = c.steps[at];
      // No step expects -1, so a poll that answers 0 without setting the percentage fails the
      // comparison.
      float percentage = -1;
      const char *status = nullptr, *error = nullptr;
      EXPECT_EQ(job.Poll(&percentage, &status, &error), s.answer) << c.what << " step " << at;
      if (s.answer == 2 && s.text) {
        EXPECT_STREQ(error, s.text) << c.what << " step " << at;
      }
      if (s.answer == 0) {
        if (s.text) {
          EXPECT_STREQ(status, s.text) << c.what << " step " << at;
        }
        EXPECT_EQ(percentage, s.percentage) << c.what << " step " << at;
      }
    }
  }
  // An abort before the first poll must end the job without starting a send, hence the empty call
  // list.
  ScriptedControllerRT rt;
  SendHistData job(rt);
  job.Abort();
  float percentage = 0;
  const char *status = nullptr, *error = nullptr;
  EXPECT_EQ(job.Poll(&percentage, &status, &error), 1);
  EXPECT_STREQ(status, "Send Aborted");
  EXPECT_TRUE(rt.calls().empty());
}

TEST_F(ProgressPollTest, TheSpeedTestTimesTenPingsAndShowsTheResults) {
  ScriptedControllerRT rt;
  std::string results;
  harness.answer(kProgressDialogId, [&](Form &f) {
    EXPECT_EQ(f.intl()->window()->windowTitle(), "Vexo's Network Speed Test");
    harness.tick(11);
    EXPECT_EQ(harness.text(f, kProgressStatusText), "SpeedTest Initiated.");
    EXPECT_EQ(dialogfixtures::BarPercent(harness, f, kProgressBar), "5");
    // Each step sends one ping and adds 9 to the bar, from 19 for the first to 100 for the tenth.
    for (int n = 1; n <= 10; ++n) {
      harness.tick(11);
      EXPECT_EQ(harness.text(f, kProgressStatusText), "Speed Test " + std::to_string(n) + " of 10 ...");
      EXPECT_EQ(dialogfixtures::BarPercent(harness, f, kProgressBar), std::to_string(n * 9 + 10));
    }
    // Registered only now, as the next step opens the results box from inside the poll. Cancel is
    // pressed to show that the box's answer does not change the outcome.
    harness.answer(kOkCancelDialogId, [&](Form &r) {
      EXPECT_EQ(r.intl()->window()->windowTitle(), "Speed Test Results");
      results = harness.text(r, kPromptMessage);
      harness.press(r, kPromptCancel);
    });
    // The poll that shows the results answers 1, which leaves the dialog open for one more step.
    harness.tick(11);
    EXPECT_TRUE(f.isopen());
    harness.tick(11);
    EXPECT_FALSE(f.isopen());
  });
  EXPECT_TRUE(RunNetSpeedTest(&owner, rt)) << "whatever the results box answered";
  EXPECT_EQ(rt.count("Ping"), 10);
  // An rfind limited to position 0 tests that the text starts with this prefix. The two searches
  // after it begin at the line feed, so they pass with or without a carriage return before it.
  EXPECT_EQ(results.rfind("AVG MS: ", 0), 0u) << results;
  EXPECT_NE(results.find("\nMIN MS: "), std::string::npos);
  EXPECT_NE(results.find("\n MAX MS: "), std::string::npos);
}

TEST(NetSpeedTestTest, MinimumIsTheSmallestPingMeasured) {
  ScriptedControllerRT rt;
  NetSpeedTest job(nullptr, rt);
  float percentage = 0;
  const char *status = nullptr, *error = nullptr;
  // Eleven polls: the opening one and ten pings. A twelfth would open the results box, which this
  // test without a form must not reach.
  for (int n = 0; n <= 10; ++n)
    ASSERT_EQ(job.Poll(&percentage, &status, &error), 0);
  // The times are really measured and vary from run to run, so only relations that hold for any
  // set of times are checked. The sum cannot be below the largest time because no time is
  // negative.
  EXPECT_LE(job.minimum(), job.maximum());
  EXPECT_LT(job.minimum(), 1000.0f) << "fast pings give a minimum below the old starting value";
  EXPECT_GE(job.minimum(), 0.0f);
  EXPECT_GE(job.sum(), job.maximum());
}

TEST_F(ProgressPollTest, AFailingFourthPingEndsTheTestWithoutResults) {
  ScriptedControllerRT rt;
  rt.ping = [](int call) { return call == 4 ? StatusResult(101003, "Timeout") : kResultOK; };
  harness.answer(kProgressDialogId, [&](Form &f) {
    harness.answer(kErrorDialogId, [&](Form &e) {
      EXPECT_EQ(harness.text(e, kPromptMessage), "Error:Timeout, on Speed Test 4 of 10.");
      harness.press(e, kPromptAffirm);
    });
    // Six steps: the opening poll, three good pings, the failing fourth with its error box, and
    // the step that closes the dialog.
    harness.tick(11 * 6);
    EXPECT_FALSE(f.isopen());
  });
  EXPECT_FALSE(RunNetSpeedTest(&owner, rt));
  EXPECT_EQ(rt.count("Ping"), 4);
}

TEST_F(ProgressPollTest, WaitForDeviceScanPollsEveryTickWhileTheDataIsNotThere) {
  // The 7 given here is the address that the prompt's message must show.
  RefHolder<DeviceDef> device = CreateDeviceDef(kModelRerov5A, "Room", 7, 0);
  struct Case {
    const char *what;
    // With 0 the device stays busy for good, so only the user's cancel can end the wait.
    int32_t laterCode; // the code after two busy answers
    std::function<void(Form &)> cancel;
    uint8_t answer;
  } cases[] = {
      {"the data came", 101001, nullptr, 1},
      {"another failure ends the wait too", 101004, nullptr, 1},
      {"Cancel", 0, [&](Form &f) { harness.press(f, 5); }, 0},
      {"Escape", 0, [&](Form &f) { harness.key(f, Qt::Key_Escape); }, 0},
  };
  for (const Case &c : cases) {
    ScriptedControllerRT rt;
    rt.devGetV = [&](int call, float *) {
      return call <= 2 || !c.laterCode ? StatusResult(101008, "busy") : StatusResult(c.laterCode, "");
    };
    harness.answer(557, [&](Form &f) {
      EXPECT_EQ(harness.text(f, kPromptMessage), "Waiting for device(7) to be scanned");
      // Two ticks make two reads, both busy, so the prompt must still be open. A third tick brings
      // the later code and closes it, unless the case cancels instead.
      harness.tick(2);
      EXPECT_TRUE(f.isopen()) << c.what;
      EXPECT_EQ(rt.count("DevGetV"), 2) << c.what;
      if (c.cancel)
        c.cancel(f);
      else
        harness.tick(1);
      EXPECT_FALSE(f.isopen()) << c.what;
    });
    EXPECT_EQ(WaitForDeviceScan(&owner, *device, rt), c.answer) << c.what;
    // The name of block 0 is worked out again from the device, to prove that the prompt read the
    // first block and not another.
    Cord first;
    device->GetBlockCord(first, 0);
    EXPECT_EQ(rt.calls().front(), "DevGetV(" + std::string(first.GetBlockName()) + ")") << c.what;
  }
}

} // namespace
