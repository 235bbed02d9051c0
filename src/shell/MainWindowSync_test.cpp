/*
 * Drives the main window's synchronisation, device check, parent check and non-volatile value code
 * against scripted run times, and compares the calls these receive with expected lists. A test
 * scripts the run time's answers by call name, queues the answers to the expected dialogs in the
 * harness, and then calls the window, which opens those dialogs while the call is still running.
 * The queue is consumed in order, so answers must be queued in the order the dialogs appear, and a
 * leftover one shows up in the pending count. The checks that alternate Read and Answer have Read
 * run on a joined thread of its own and Answer on the test's thread, with subclasses of the
 * scripted run time noting which thread a call came on. Later fixtures add a second controller and
 * a local definitions server for the parent controller's cases.
 */
#include "shell/DeviceCheck.h"
#include "shell/DeviceSync.h"
#include "shell/ParentCheck.h"

#include "blocks/AIFncBlkDef.h"
#include "blocks/AVFncBlkDef.h"
#include "blocks/FXFncBlkDef.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "cloud/ServiceClients_test.h"
#include "cloud/voCtrlDefSrvClient.h"
#include "cloud/ControllerRTRemoteDirect.h"
#include "cloud/testkit/CtrlDefServerKit.h"
#include "cloud/testkit/NcStandIn.h"
#include "forms/CommonDialogs.h"
#include "forms/DialogFixtures_test.h"
#include "net/voEthernetInterface.h"
#include "net/voNetInterface.h"
#include "forms/FrmIconType.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/ControllerRTFactory.h"
#include "project/DeviceDef.h"
#include "project/DeviceDefCopy.h"
#include "project/DeviceModels.h"
#include "project/ProjectMgr.h"
#include "project/RTResultCodes.h"
#include "runtime/ControllerRTLocal.h"
#include "runtime/NonVolatile.h"
#include "shell/ProgressDialogs.h"
#include "shellcore/OemConfig.h"
#include "shell/MainWindowFixtures_test.h"
#include "shell/UploadFixtures_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using uploads::ScriptedUploadRT;

// Short form for a scripted answer; the text matters only where a test expects it in a dialog or
// in a returned status.
StatusResult SyncAnswer(int32_t code, const char *text = "") { return StatusResult(code, text); }

/// The main window with its own synchronisation (no recording stand-in)
/// over the plant of the project-tree tests.
class MainWindowSyncTest : public mainwindow::MainWindowFixture {
protected:
  MainWindowSyncTest() {
    window_ = std::make_unique<QNMainFormImpl>("");
    projecttree::AddPlant(*theProjectMgr);
    theProjectMgr->GetDefaultController();
    // Cleared last, so that whatever the window, the plant and the default controller logged while
    // being set up does not count in a test's comparison with an empty log.
    log.clear();
  }
  // The window goes while the base fixture, whose harness and log it works with, still stands.
  ~MainWindowSyncTest() override { window_.reset(); }

  QNMainFormImpl &W() { return *window_; }
  // Looks the device up again at each call and dereferences the result unchecked, so the plant
  // must hold device 10 on Plant's radio.
  DeviceDef &Room() { return *theProjectMgr->GetDeviceByCord(projecttree::CordOf("Plant", "radio", 10)); }
  // Taken from the device itself, because tests read the definition's stamps out of this Cord.
  // Call it again after an edit instead of keeping an old one, unless the old state is what is
  // wanted.
  static Cord RoomCord() {
    Cord cord;
    theProjectMgr->GetDeviceByCord(projecttree::CordOf("Plant", "radio", 10))->GetDeviceCord(cord);
    return cord;
  }
  /// Expects the error prompt with the caption and text, and closes it.
  void ExpectError(const std::string &caption, const std::string &text) {
    // Caption and text are captured by value: the handler runs when the window opens the box, long
    // after this function and its arguments are gone.
    harness.answer(kErrorDialogId, [this, caption, text](Form &f) {
      EXPECT_EQ(f.intl()->window()->windowTitle().toStdString(), caption);
      EXPECT_EQ(harness.text(f, kPromptMessage), text);
      harness.press(f, kPromptAffirm);
    });
  }
  /// Answers the next OK/Cancel prompt, checking caption, text and icon.
  void AnswerOkCancel(bool ok, const std::string &caption, const std::string &text, int32_t icon) {
    // Copies its arguments for the same reason as ExpectError. With ok false it presses button 5
    // in place of the affirming one.
    harness.answer(kOkCancelDialogId, [=, this](Form &f) {
      EXPECT_EQ(f.intl()->window()->windowTitle().toStdString(), caption);
      EXPECT_EQ(harness.text(f, kPromptMessage), text);
      // The fixture's icon item keeps the number it was told to show, which makes the icon
      // comparable. The cast result is used unchecked, so the form must have been built with that
      // item type.
      EXPECT_EQ(dynamic_cast<FrmIconType *>(f.intl()->item(kPromptIcon))->shown, icon);
      harness.press(f, ok ? kPromptAffirm : 5);
    });
  }

  // Owned here and handed out by W(); it is set from the constructor until the destructor's reset,
  // so W() needs no null check.
  std::unique_ptr<QNMainFormImpl> window_;
};

// Answers that do not say "out of step" must return false at once. No dialog answer is queued, the
// run time must see no call and the log must stay empty.
TEST_F(MainWindowSyncTest, OnlyTheOutOfStepAnswersResynchroniseWithoutADialog) {
  // The last two codes lie one above kRTDeviceOutOfSync and one below kRTNotInSync, so a range
  // test between those two that is one too wide at either end fails here.
  for (int32_t code : std::vector<int32_t>{kRTOK, kRTJobRunning, kRTDeviceError, kRTBusy, kRTDeviceOutOfSync + 1, kRTNotInSync - 1}) {
    // A new run time for each code, so a call caused by one code cannot be blamed on the next.
    ScriptedUploadRT rt;
    EXPECT_FALSE(W().RetryAfterResync(RoomCord(), rt, SyncAnswer(code, "x"))) << code;
    EXPECT_EQ(rt.Calls(), std::vector<std::string>{}) << code;
  }
  EXPECT_EQ(log, mainwindow::Log{});
}

// The comm or device page that is shown reads its own node again; no page
// is bound to the node resynchronised, which may be another one.
TEST_F(MainWindowSyncTest, TheDefaultControllerIsSynchronisedWithoutAPromptAndTheShownPageReadsItsNodeAgain) {
  const Cord cord = projecttree::CordOf("DefaultController");
  // Each row selects a node and lists the page bindings expected after the default controller, a
  // different node, was resynchronised. A shown controller expects none.
  const struct {
    const char *what;
    Cord shown;
    mainwindow::Log pages;
  } cases[] = {
      {"the device Room shown", RoomCord(), {"io setdefcord " + mainwindow::CordText(RoomCord())}},
      {"the comm radio shown", projecttree::CordOf("Plant", "radio"), {"comm setdefcord Plant.radio"}},
      {"the controller Plant shown", projecttree::CordOf("Plant"), {}},
  };
  for (const auto &c : cases) {
    // Selecting the node binds its page and logs that, so the log is cleared after this and before
    // the call under test; otherwise the selection's own binding would be counted too.
    W().RebuildTreeAndSelect(c.shown);
    ASSERT_EQ(W().SelectedDefCord(), DefCord(c.shown)) << c.what;
    ScriptedUploadRT rt;
    // Queued before the call, because RetryAfterResync opens the upload dialog and returns after
    // it has closed.
    uploads::AnswerDefinitionUpload(harness);
    log.clear();
    EXPECT_TRUE(W().RetryAfterResync(cord, rt, SyncAnswer(kRTNotInSync))) << c.what;
    // SyncDef starts the upload and one status poll finds it done, hence exactly these two calls.
    // No prompt was queued, so a question asked here would go unanswered.
    EXPECT_EQ(rt.Calls(), (std::vector<std::string>{"SyncDef", "CtrlGetStatus"})) << c.what;
    mainwindow::Log bound;
    // The resynchronisation may log other things as well; the test is concerned with the lines
    // that bind a page to a Cord.
    for (const std::string &line : log)
      if (line.find("setdefcord") != std::string::npos)
        bound.push_back(line);
    EXPECT_EQ(bound, c.pages) << c.what;
  }

  ScriptedUploadRT rt;

  // A script entry replaces the answer to the call of that name, and the call is still recorded.
  // Its argument is the number of the call under that name, counted from 1.
  rt.script["SyncDef"] = [](int) { return SyncAnswer(kRTDeviceError, "refused"); };
  std::string error;
  // The optional pointer receives the error text the dialog showed, so the string must outlive the
  // call below.
  uploads::AnswerDefinitionUpload(harness, &error);
  EXPECT_FALSE(W().RetryAfterResync(cord, rt, SyncAnswer(kRTCommNotInSync))) << "a failed upload ends the retries";
  EXPECT_EQ(error, "Error:refused");
}

// Uses a real local run time in place of a scripted one, so the definition really goes through it
// and the dialog closes by its own polling.
TEST_F(MainWindowSyncTest, TheHostedRunTimeTakesTheDefinitionUnderTheUploadDialog) {
  ControllerDef &hosted = *theProjectMgr->GetDefaultController();
  // Made from the default controller's definition and owned by the test, apart from any run time
  // the project manager holds.
  std::unique_ptr<ControllerRTLocal> rt(CreateControllerRTLocal(hosted, false));
  ASSERT_NE(rt, nullptr);
  std::string shown;
  int ticks = 0;
  harness.answer(kProgressDialogId, [&](Form &f) {
    // Waiting for this exact line shows that the page was sent before time is moved on. If it does
    // not appear, the ASSERT leaves the handler alone, and shown stays empty for the check after
    // the call.
    const std::string last = "Sending Page 1 of 1 and Reconfiguring with new definition ...";
    ASSERT_TRUE(dialogfixtures::SettleUntil(harness, [&] { return harness.text(f, kProgressStatusText) == last; }));
    shown = last;
    // Done follows the last page; the first status poll finds it in order.
    while (f.isopen() && ticks < 1000) {
      harness.settle();
      harness.tick(1);
      ++ticks;
    }
    EXPECT_FALSE(harness.visible(f, kProgressErrorText));
  });
  EXPECT_TRUE(W().Sync(*rt, projecttree::CordOf("DefaultController"), 0));
  // Empty means that the dialog did not open or did not reach its last status line.
  EXPECT_FALSE(shown.empty());
  // Each pass of the loop counts one, so a dialog that closes within 30 passes fails here, and one
  // still open after 1000 fails on the next line.
  EXPECT_GE(ticks, 31);
  EXPECT_LT(ticks, 1000);
}

// Unlike the default controller, Plant brings up a question first. A refusal makes Sync return
// false with no call made; consent leads to the same SyncDef and CtrlGetStatus pair.
TEST_F(MainWindowSyncTest, AnotherControllerAsksFirstAndARefusalSynchronisesNothing) {
  const std::string text = "Vexo(Plant) is not in-sync with your project.\n\nDo you want to sync your project?";
  for (bool ok : {false, true}) {
    ScriptedUploadRT rt;
    AnswerOkCancel(ok, "Controller upload ?", text, kSyncQuestionIcon);
    // Queued only after consent: a refusal opens no upload dialog, and the unused answer would
    // stay in the queue.
    if (ok)
      uploads::AnswerDefinitionUpload(harness);
    EXPECT_EQ(W().Sync(rt, projecttree::CordOf("Plant"), 0), ok);
    EXPECT_EQ(rt.Calls(), (ok ? std::vector<std::string>{"SyncDef", "CtrlGetStatus"} : std::vector<std::string>{}));
  }
}

// Before a recording controller is given a new definition, the user may have its history sent. The
// rows walk through the decisions: does the project record points, does the run time hold history,
// which button is pressed, and how does the send end.
TEST_F(MainWindowSyncTest, HistoryHeldByARecordingControllerIsSentFirstOrKeptByCancelling) {
  const std::string syncText = "Vexo(Plant) is not in-sync with your project.\n\nDo you want to sync your project?";
  // How the forced history send ends in a row. kNone also stands for the rows in which no send is
  // started, so no progress dialog is queued for them.
  enum class Send { kNone, kFinishes, kFails, kAborted };
  // The history prompt's buttons: send (1052), go on without (1051), cancel.
  struct Case {
    const char *what;
    // Decided from the project alone. When false, the run time is not even asked for GetRecInfo,
    // although this row's run time would report history.
    bool recordsPoints;
    // What the run time reports through GetRecInfo; 0 means that it holds no history and the
    // question is left out.
    uint8_t recording;
    int32_t button; // 0: no history prompt expected
    Send send;
    // What Sync must return. It also decides whether an upload dialog is queued, since a failed or
    // aborted send and a cancelled question must all stop short of SyncDef.
    bool result;
    std::vector<std::string> calls; // consecutive repeats folded
  } cases[] = {
      {"no recorded points", false, 1, 0, Send::kNone, true, {"SyncDef", "CtrlGetStatus"}},
      {"the run time holds no history", true, 0, 0, Send::kNone, true, {"GetRecInfo", "SyncDef", "CtrlGetStatus"}},
      {"send, and the send finishes", true, 1, 1052, Send::kFinishes, true,
       {"GetRecInfo", "ForceHistSend", "GetHistSendInfo", "SyncDef", "CtrlGetStatus"}},
      {"send, and the controller fails it", true, 1, 1052, Send::kFails, false,
       {"GetRecInfo", "ForceHistSend", "GetHistSendInfo"}},
      {"send, and the user aborts it", true, 1, 1052, Send::kAborted, false, {"GetRecInfo", "ForceHistSend"}},
      {"go on without sending", true, 1, 1051, Send::kNone, true, {"GetRecInfo", "SyncDef", "CtrlGetStatus"}},
      {"cancel", true, 1, kPromptCancel, Send::kNone, false, {"GetRecInfo"}},
  };
  ControllerDef &plant = *theProjectMgr->GetControllerByCord(projecttree::CordOf("Plant"));
  Cord point;
  // The first block of Room serves as the one recorded point.
  Room().GetBlockCord(point, 0);
  for (const Case &c : cases) {
    // Set anew for each row, to one point or to an empty list, because the project is shared by
    // the rows.
    plant.AssignRecordedPoints(c.recordsPoints ? CordList{point} : CordList{});
    ScriptedUploadRT rt;
    rt.recording = c.recording;
    rt.historySendFails = c.send == Send::kFails;
    // Queued first, since the question about the definition comes before the one about the
    // history.
    AnswerOkCancel(true, "Controller upload ?", syncText, kSyncQuestionIcon);
    if (c.button != 0)
      harness.answer(kYesNoCancelDialogId, [this, &c](Form &f) {
        EXPECT_EQ(f.intl()->window()->windowTitle().toStdString(), "Send history data?") << c.what;
        harness.press(f, c.button);
      });
    if (c.send != Send::kNone)
      harness.answer(kProgressDialogId, [this, &c](Form &f) {
        EXPECT_EQ(f.intl()->window()->windowTitle().toStdString(), "Force Send History Data") << c.what;
        // Queued from inside the progress handler, before the ticks that make the send fail, so
        // that the error box finds its answer when it opens on top of this dialog.
        if (c.send == Send::kFails)
          ExpectError("Error", "Error: failed to send history data.");
        // One interval passes before an abort is pressed. The aborted row lists no
        // GetHistSendInfo, so the send must not have been polled by then.
        harness.tick(11);
        if (c.send == Send::kAborted)
          harness.press(f, kProgressCloseButton);
        // Up to 20 more intervals for the dialog to close by itself; after an abort it should be
        // closed already and the loop does not run.
        for (int i = 0; i < 20 && f.isopen(); ++i)
          harness.tick(11);
        EXPECT_FALSE(f.isopen()) << c.what;
      });
    if (c.result)
      uploads::AnswerDefinitionUpload(harness);
    EXPECT_EQ(W().Sync(rt, projecttree::CordOf("Plant"), 1), c.result) << c.what;
    // The number of status polls depends on the ticks, so runs of equal calls are folded:
    // GetHistSendInfo three times in a row compares as one, while a return to it after another
    // call would still show.
    std::vector<std::string> calls = rt.Calls();
    calls.erase(std::unique(calls.begin(), calls.end()), calls.end());
    EXPECT_EQ(calls, c.calls) << c.what;
    // An answer left over means that an expected dialog did not open in this row.
    EXPECT_EQ(harness.pending(), 0u) << c.what;
  }

  // The default controller is synchronised without a question, history or not.
  ControllerDef &hosted = *theProjectMgr->GetDefaultController();
  Cord own;
  hosted.GetComm(0)->GetDevice(0)->GetBlockCord(own, 0);
  // With a recorded point and a run time that reports history, both conditions for the question
  // hold, so its absence below comes from this being the default controller.
  hosted.AssignRecordedPoints(CordList{own});
  ScriptedUploadRT rt;
  rt.recording = 1;
  uploads::AnswerDefinitionUpload(harness);
  EXPECT_TRUE(W().Sync(rt, projecttree::CordOf("DefaultController"), 0));
  // Even GetRecInfo is left out here, unlike for Plant with the same recording state.
  EXPECT_EQ(rt.Calls(), (std::vector<std::string>{"SyncDef", "CtrlGetStatus"}));
}

// Pins the limit that keeps a caller from retrying for ever when a run time accepts the definition
// but goes on answering that it is out of step.
TEST_F(MainWindowSyncTest, ARunTimeThatStaysOutOfStepEndsTheRetriesAfterThreeResynchronisations) {
  ScriptedUploadRT rt;
  const Cord cord = projecttree::CordOf("DefaultController");
  const StatusResult stuck = SyncAnswer(kRTNotInSync, "still out of step");
  // Queues one upload answer per call, so it fits just those calls that are expected to
  // resynchronise. The call past the limit below goes to the window directly.
  auto retried = [&](const StatusResult &status) {
    uploads::AnswerDefinitionUpload(harness);
    return W().RetryAfterResync(cord, rt, status);
  };
  // RetryAfterResync returns true to tell its caller to repeat the request, which a real caller
  // would answer with the next status.
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(retried(stuck)) << i;
  // The fourth answer in a row is shown to the user with its own text, and no further upload is
  // made.
  ExpectError("Sync Error.", "still out of step");
  EXPECT_FALSE(W().RetryAfterResync(cord, rt, stuck));
  EXPECT_EQ(rt.Calls().size(), 6u) << "three uploads, each followed by a status poll";

  // Another answer in between starts the count again.
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(retried(stuck)) << i;
  // The refusal above had already begun a new count, since three more retries passed. This success
  // ends that run too; without it the next stuck answer would be the fourth and would be refused.
  EXPECT_FALSE(W().RetryAfterResync(cord, rt, kResultOK));
  EXPECT_TRUE(retried(stuck));
  EXPECT_TRUE(retried(SyncAnswer(kRTCommNotInSync))) << "another code is another run";
}

// Follows one device definition through a refusal, a successful send and a failed send, with the
// same run time, so the recorded calls build up from step to step.
TEST_F(MainWindowSyncTest, ADeviceDefinitionIsSynchronisedAfterItsPromptAndAFailureShowsTheStatus) {
  const std::string text = "The device Room(10) definition is not in-sync.\n\nDo you want to sync this device?";
  ScriptedUploadRT rt;
  AnswerOkCancel(false, "Device upload ?", text, 2086);
  EXPECT_FALSE(W().Sync(rt, RoomCord(), 2));
  EXPECT_EQ(rt.Calls(), std::vector<std::string>{});

  AnswerOkCancel(true, "Device upload ?", text, 2086);
  EXPECT_TRUE(W().Sync(rt, RoomCord(), 2));
  // The recorded name carries the device address, here 10. The list holds one entry in all, so the
  // refusal before it left nothing behind.
  EXPECT_EQ(rt.Calls(), std::vector<std::string>{"DevSyncDef 10"});

  rt.script["DevSyncDef"] = [](int) { return SyncAnswer(kRTDeviceError, "Device 10 does not answer"); };
  AnswerOkCancel(true, "Device upload ?", text, 2086);
  // Queued after the question: the failure is known only once the user has agreed and the send was
  // tried.
  ExpectError("Sync Error.", "Device 10 does not answer");
  EXPECT_FALSE(W().Sync(rt, RoomCord(), 2));
}

TEST(DevicePromptIconTest, FollowsTheModel) {
  // Marlo6Icon is a global shared with other tests, so its value is kept and put back at the end.
  // The loop uses EXPECT and not ASSERT, so a wrong icon does not skip the restoring.
  const int32_t saved = Marlo6Icon;
  // A number that no other row expects, which shows that model 19 takes its icon from this
  // variable when asked and not from a constant.
  Marlo6Icon = 4321;
  // Groups 0 and 2 first, then the models of group 1 by their code.
  const std::map<int32_t, int32_t> icons = {{0, 2082},  {21, 2082}, {9, 2082},  {26, 2082}, {3, 2086},
                                            {8, 2050},  {15, 2093}, {18, 2093}, {17, 2096}, {19, 4321},
                                            {31, 2086}, {14, 2086}, {12, 2086}};
  for (const auto &[model, icon] : icons)
    EXPECT_EQ(DevicePromptIcon(model), icon) << model;
  Marlo6Icon = saved;
}

// Two ways a scan fails for good: a frame error is tried again until the third scan, while another
// error with the owner's address at hand is explained by comparing addresses.
TEST_F(MainWindowSyncTest, VerifyDeviceRetriesBusyScansAndNamesAnAddressMismatch) {
  {
    ScriptedUploadRT rt;
    rt.script["CommScanIdent"] = [](int) { return SyncAnswer(kRTFrameError, "busy"); };
    ExpectError("Error.", "busy");
    // No owner run time is passed, so there is no address to compare and the plain "Error." box
    // with the scan's text is expected.
    EXPECT_FALSE(W().VerifyDevice(rt, nullptr, Room()));
    EXPECT_EQ(rt.Calls().size(), 3u) << "three scans in a row at most";
  }
  {
    ScriptedUploadRT rt, owner;
    // The owner reports 7 while the project has Room at 10, so the box names both numbers and puts
    // the scan's own text at the end.
    owner.ownIdent = 7;
    rt.script["CommScanIdent"] = [](int) { return SyncAnswer(kRTDeviceError, "no reply"); };
    ExpectError("Device address mismatch.", "The device reports its address is (7), but the project definition "
                                             "uses address (10). \n\n no reply");
    EXPECT_FALSE(W().VerifyDevice(rt, &owner, Room()));
  }
}

// When the device runs the project's program, the check ends with a read of the "ADD" point. A
// busy answer to it still passes, whereas a device error is shown and fails the check.
TEST_F(MainWindowSyncTest, VerifyDeviceReadsADDWhenTheStampsAgree) {
  struct Case {
    int32_t addAnswer;
    bool ok;
  } cases[] = {{kRTOK, true}, {kRTBusy, true}, {kRTDeviceError, false}};
  for (const Case &c : cases) {
    ScriptedUploadRT rt;
    // The program counts as the project's when the reported id equals the second of the device's
    // stamps. Equal values keep the upload question away, and none is queued.
    rt.programId = static_cast<uint64_t>(RoomCord().DeviceStamps().Second());
    rt.script["DevGetV ADD"] = [&](int) { return SyncAnswer(c.addAnswer, "point"); };
    if (!c.ok)
      ExpectError("Error.", "point");
    EXPECT_EQ(W().VerifyDevice(rt, nullptr, Room()), c.ok) << c.addAnswer;
    EXPECT_EQ(rt.Calls(), (std::vector<std::string>{"CommScanIdent 10", "DevGetV ADD 10"}));
  }
  // Another stamp asks to upload the program.
  ScriptedUploadRT rt;
  // One more than the stamp is enough for another program. The upload is refused, and the check
  // then fails with no error box expected.
  rt.programId = static_cast<uint64_t>(RoomCord().DeviceStamps().Second()) + 1;
  AnswerOkCancel(false, "Device upload ?",
                 "The device Room(10) is not in sync with the current program definition.\n\nDo you want to upload "
                 "the program to the device?",
                 2086);
  EXPECT_FALSE(W().VerifyDevice(rt, nullptr, Room()));
}

// The check in the steps a page takes: every device read in Read, made here
// on a thread of its own, every question in Answer, on this one; the
// resynchronisation between the scans, the frame error scanned again at
// once, then the "ADD" point.
TEST_F(MainWindowSyncTest, TheDeviceCheckReadsOffTheGuiThreadAndAsksBetweenItsReads) {
  ScriptedUploadRT rt;
  rt.programId = static_cast<uint64_t>(RoomCord().DeviceStamps().Second());
  // The first scan finds the definition out of step, the second meets a frame error and the third
  // succeeds, so one script covers both the question and the silent repeat.
  rt.script["CommScanIdent"] = [](int call) {
    return call == 1 ? SyncAnswer(kRTDeviceNotInSync, "out of step")
                     : call == 2 ? SyncAnswer(kRTFrameError, "frame") : kResultOK;
  };
  bool asked = false;
  harness.answer(kOkCancelDialogId, [&](Form &f) {
    asked = true;
    EXPECT_EQ(harness.text(f, kPromptMessage),
              "The device Room(10) definition is not in-sync.\n\nDo you want to sync this device?");
    harness.press(f, kPromptAffirm);
  });
  // The check keeps its progress between the steps: Read talks to the device, Answer asks the user
  // and says whether another Read is wanted. The two are called in turn and not at the same time.
  DeviceCheck check(rt, nullptr, Room());
  // Joined at once, so the run time's records and the check's state can be read on this thread as
  // soon as the lambda returns.
  auto read = [&] { std::thread([&] { check.Read(); }).join(); };
  using Calls = std::vector<std::string>;

  read();
  EXPECT_EQ(rt.Calls(), Calls{"CommScanIdent 10"});
  EXPECT_FALSE(asked) << "no question while reading";
  // Consent does not send anything yet; kRead tells the page to start another read, and that one
  // carries the definition.
  EXPECT_EQ(check.Answer(W(), &W()), DeviceCheck::Next::kRead);
  EXPECT_TRUE(asked) << "the resynchronisation's question";
  EXPECT_EQ(rt.Calls(), Calls{"CommScanIdent 10"}) << "the definition is sent by the next read";
  read();
  EXPECT_EQ(rt.Calls(), (Calls{"CommScanIdent 10", "DevSyncDef 10"}));
  EXPECT_EQ(check.Answer(W(), &W()), DeviceCheck::Next::kRead) << "resynchronised: scanned again";

  read();
  // One scan in the first read and two in this one, the frame error and its repeat. The middle
  // read sent the definition and scanned nothing.
  EXPECT_EQ(check.Scans(), 3) << "the frame error was scanned again within the read";
  // The scan is now in order, but the check is not finished: the answer asks for one more read,
  // which fetches the "ADD" point.
  EXPECT_EQ(check.Answer(W(), &W()), DeviceCheck::Next::kRead);
  read();
  EXPECT_EQ(check.Answer(W(), &W()), DeviceCheck::Next::kPassed);
  // The whole exchange in order, showing that the definition went out once and that "ADD" was read
  // after the last scan.
  EXPECT_EQ(rt.Calls(), (Calls{"CommScanIdent 10", "DevSyncDef 10", "CommScanIdent 10", "CommScanIdent 10",
                               "DevGetV ADD 10"}));
  EXPECT_EQ(harness.pending(), 0u);
}

/// The bytes a device definition writes.
std::vector<uint8_t> BytesOf(DeviceDef &device) {
  RefHolder<bStreamPlus> stream(CreatebStreamPlus(4096));
  {
    // The inner block ends the writer before the blob is looked at, so anything its destructor
    // still adds is part of the bytes.
    pStreamWriter top(stream.get(), 0, 0);
    WriteDeviceDef(top, device);
  }
  const uint8_t *bytes = stream->AsBlob()->Data();
  // Copied out, because the holder lets go of the stream when the function returns and the pointer
  // would not outlast it.
  return std::vector<uint8_t>(bytes, bytes + stream->AsBlob()->Size());
}

/// Notes what DevSyncDef was given: on which thread, the definition's bytes
/// and Cord, and whether it was the project's own object.
class SendingRT : public ScriptedUploadRT {
public:
  // Everything is noted during the call itself, before the scripted answer, because the definition
  // handed in may be a copy that does not live as long as the test's comparison needs.
  StatusResult DevSyncDef(const Cord &cord, DeviceDef &definition) override {
    sentOffGui = std::this_thread::get_id() != gui;
    bytes = BytesOf(definition);
    definition.GetDeviceCord(sentCord);
    // Compares addresses and not contents: an equal copy must give false.
    project = &definition == theProjectMgr->GetDeviceByCord(cord);
    return ScriptedUploadRT::DevSyncDef(cord, definition);
  }
  // Taken when the object is made, so a SendingRT has to be constructed on the test's own thread
  // for the comparison to mean anything.
  const std::thread::id gui = std::this_thread::get_id();
  // Both flags start with the value the test rejects, false here and true for project, so a
  // DevSyncDef that was never called cannot pass as a good one.
  bool sentOffGui = false;
  bool project = true;
  std::vector<uint8_t> bytes;
  Cord sentCord;
};

// An out-of-step definition the user agrees to resynchronise is copied when
// he agrees and sent by the check's next read: the project edited meanwhile
// does not change what is sent. A failed send shows "Sync Error." with its
// text, then the scan's own "Error.".
TEST_F(MainWindowSyncTest, TheDeviceCheckSendsTheDefinitionCopiedWhenTheUserAgreed) {
  for (const bool fails : {false, true}) {
    // Built from the current name, since the first pass renames the device to Hall and the second
    // pass is then asked about Hall.
    const std::string prompt = std::string("The device ") + Room().GetName() +
                               "(10) definition is not in-sync.\n\nDo you want to sync this device?";
    SendingRT rt;
    rt.programId = static_cast<uint64_t>(RoomCord().DeviceStamps().Second());
    rt.script["CommScanIdent"] = [](int call) {
      return call == 1 ? SyncAnswer(kRTDeviceNotInSync, "out of step") : kResultOK;
    };
    if (fails)
      rt.script["DevSyncDef"] = [](int) { return SyncAnswer(kRTDeviceError, "Device 10 does not answer"); };
    // A new check and a new run time for each pass; only the edits to Room carry over from the
    // first pass to the second.
    DeviceCheck check(rt, nullptr, Room());
    auto read = [&] { std::thread([&] { check.Read(); }).join(); };
    read();
    AnswerOkCancel(true, "Device upload ?", prompt, 2086);
    EXPECT_EQ(check.Answer(W(), &W()), DeviceCheck::Next::kRead);
    // Taken right after the answer and before the edit, so it equals what the copy should hold.
    const std::vector<uint8_t> agreed = BytesOf(Room());
    const Cord agreedCord = RoomCord();

    // Edited while the definition is on its way.
    Room().AddBlock(RefHolder<FncBlkDef>(new AVFncBlkDef("Extra")));
    Room().SetName(fails ? "Lounge" : "Hall");
    // Without a real difference in the bytes, the comparison with the agreed definition below
    // would prove nothing.
    ASSERT_NE(BytesOf(Room()), agreed);
    read();
    EXPECT_TRUE(rt.sentOffGui);
    EXPECT_FALSE(rt.project) << "a copy is sent, not the project's definition";
    EXPECT_EQ(rt.bytes, agreed) << "the definition as it was when the user agreed";
    EXPECT_TRUE(rt.sentCord.Equals(agreedCord)) << "the copy keeps its place in the project";
    EXPECT_EQ(harness.pending(), 0u);

    if (!fails) {
      // Emptied so that the next line sees just what the answer to a successful send logs.
      log.clear();
      EXPECT_EQ(check.Answer(W(), &W()), DeviceCheck::Next::kRead) << "resynchronised: scanned again";
      EXPECT_EQ(log, mainwindow::Log{}) << "no node shown: no page is bound to the device";
      // This read repeats the scan, now in order; the one after the next answer reads "ADD", which
      // ends the check.
      read();
      EXPECT_EQ(check.Answer(W(), &W()), DeviceCheck::Next::kRead);
      read();
      EXPECT_EQ(check.Answer(W(), &W()), DeviceCheck::Next::kPassed);
      EXPECT_EQ(rt.Calls(), (std::vector<std::string>{"CommScanIdent 10", "DevSyncDef 10", "CommScanIdent 10",
                                                      "DevGetV ADD 10"}));
      continue;
    }
    std::vector<std::string> boxes;
    // Two boxes from a single Answer. Both handlers write into the same list, so the comparison
    // below also fixes their order: the failed send first, then the scan that started it.
    for (int i = 0; i < 2; ++i)
      harness.answer(kErrorDialogId, [&](Form &f) {
        boxes.push_back(f.intl()->window()->windowTitle().toStdString() + ": " + harness.text(f, kPromptMessage));
        harness.press(f, kPromptAffirm);
      });
    EXPECT_EQ(check.Answer(W(), &W()), DeviceCheck::Next::kFailed);
    EXPECT_EQ(boxes, (std::vector<std::string>{"Sync Error.: Device 10 does not answer", "Error.: out of step"}));
    // After the failed send the device is not scanned again.
    EXPECT_EQ(rt.Calls(), (std::vector<std::string>{"CommScanIdent 10", "DevSyncDef 10"}));
  }
  EXPECT_EQ(harness.pending(), 0u);
}

/// Notes on which thread the controller's recording state was read.
class HistoryRT : public ScriptedUploadRT {
public:
  // Notes the thread and leaves recording and answering to the scripted base, so the row's
  // recording value still applies.
  StatusResult GetRecInfo(RecInfo *info) override {
    readOffGui = std::this_thread::get_id() != gui;
    return ScriptedUploadRT::GetRecInfo(info);
  }
  const std::thread::id gui = std::this_thread::get_id();
  // Starts false, so a recording state that was never read fails the test as one read on the GUI
  // thread does.
  bool readOffGui = false;
};

// A controller out of step under the device check: the user agrees to
// resynchronise, the controller's recording state is read by the check's
// next read (off the GUI thread), and only then come the history question
// and the definition's upload, in that order; the check scans again. A
// refusal at either question leaves the scan's own "Error.".
TEST_F(MainWindowSyncTest, TheDeviceCheckReadsTheControllersHistoryStateOffTheGuiThread) {
  const std::string syncText = "Vexo(Plant) is not in-sync with your project.\n\nDo you want to sync your project?";
  ControllerDef &plant = *theProjectMgr->GetControllerByCord(projecttree::CordOf("Plant"));
  Cord point;
  Room().GetBlockCord(point, 0);
  // Plant needs a recorded point, or the run time would not be asked for its recording state at
  // all.
  plant.AssignRecordedPoints(CordList{point});
  using Calls = std::vector<std::string>;
  struct Case {
    const char *what;
    // The answer to the first question, whether to resynchronise. When false, the remaining steps
    // of the row are skipped.
    bool agree;
    uint8_t recording;
    int32_t button; // the history question's button, 0 for no question
    // Whether the definition is uploaded. When false after consent, the history question was
    // cancelled and the check must end with the scan's own error.
    bool synced;
    Calls calls; // consecutive repeats folded
  } cases[] = {
      {"recording, go on without sending", true, 1, 1051, true,
       {"CommScanIdent 10", "GetRecInfo", "SyncDef", "CtrlGetStatus", "CommScanIdent 10", "DevGetV ADD 10"}},
      {"not recording: no history question", true, 0, 0, true,
       {"CommScanIdent 10", "GetRecInfo", "SyncDef", "CtrlGetStatus", "CommScanIdent 10", "DevGetV ADD 10"}},
      {"recording, cancelled", true, 1, kPromptCancel, false, {"CommScanIdent 10", "GetRecInfo"}},
      {"resynchronisation refused: nothing read", false, 1, 0, false, {"CommScanIdent 10"}},
  };
  for (const Case &c : cases) {
    HistoryRT rt;
    rt.recording = c.recording;
    rt.programId = static_cast<uint64_t>(RoomCord().DeviceStamps().Second());
    // Only the first scan reports the controller out of step, so the scan after the upload finds
    // it in order.
    rt.script["CommScanIdent"] = [](int call) {
      return call == 1 ? SyncAnswer(kRTNotInSync, "controller out of step") : kResultOK;
    };
    DeviceCheck check(rt, nullptr, Room());
    auto read = [&] { std::thread([&] { check.Read(); }).join(); };
    read();
    AnswerOkCancel(c.agree, "Controller upload ?", syncText, kSyncQuestionIcon);
    if (!c.agree) {
      // Queued after the question it follows from. The refusal itself shows nothing; the box
      // brings the text of the scan that led to the question.
      ExpectError("Error.", "controller out of step");
      EXPECT_EQ(check.Answer(W(), &W()), DeviceCheck::Next::kFailed) << c.what;
      EXPECT_EQ(rt.Calls(), c.calls) << c.what;
      EXPECT_EQ(harness.pending(), 0u) << c.what;
      continue;
    }
    // Consent alone causes no call. The check has to know the recording state before it can decide
    // on the history question, and getting it is left to the next read.
    EXPECT_EQ(check.Answer(W(), &W()), DeviceCheck::Next::kRead) << c.what;
    EXPECT_EQ(rt.Calls(), Calls{"CommScanIdent 10"}) << c.what << ": the state is read by the next read";
    EXPECT_EQ(harness.pending(), 0u) << c.what << ": no history question before the read";
    read();
    EXPECT_TRUE(rt.readOffGui) << c.what;
    EXPECT_EQ(rt.Calls(), (Calls{"CommScanIdent 10", "GetRecInfo"})) << c.what;

    std::vector<std::string> boxes;
    if (c.button != 0)
      harness.answer(kYesNoCancelDialogId, [&, this](Form &f) {
        boxes.push_back(f.intl()->window()->windowTitle().toStdString());
        harness.press(f, c.button);
      });
    // The harness takes the boxes in the order they are queued: the
    // history question before the definition's upload.
    if (c.synced) {
      uploads::AnswerDefinitionUpload(harness);
    } else {
      harness.answer(kErrorDialogId, [&, this](Form &f) {
        boxes.push_back(f.intl()->window()->windowTitle().toStdString() + ": " + harness.text(f, kPromptMessage));
        harness.press(f, kPromptAffirm);
      });
    }
    // Cleared before the answer that uploads, for the check further down that no page was bound by
    // it.
    log.clear();
    if (!c.synced) {
      EXPECT_EQ(check.Answer(W(), &W()), DeviceCheck::Next::kFailed) << c.what;
      EXPECT_EQ(boxes, (Calls{"Send history data?", "Error.: controller out of step"})) << c.what;
      EXPECT_EQ(rt.Calls(), c.calls) << c.what;
      EXPECT_EQ(harness.pending(), 0u) << c.what;
      continue;
    }
    EXPECT_EQ(check.Answer(W(), &W()), DeviceCheck::Next::kRead) << c.what << ": resynchronised, scanned again";
    // Compares the questions actually shown: one title when the run time records, none when it
    // does not.
    EXPECT_EQ(boxes, c.button ? Calls{"Send history data?"} : Calls{}) << c.what;
    EXPECT_EQ(harness.failures(), mainwindow::Log{}) << c.what;
    EXPECT_EQ(log, mainwindow::Log{}) << c.what << ": no node shown, no page is bound to the device";
    read();
    EXPECT_EQ(check.Answer(W(), &W()), DeviceCheck::Next::kRead) << c.what;
    read();
    EXPECT_EQ(check.Answer(W(), &W()), DeviceCheck::Next::kPassed) << c.what;
    // The upload's status polls may repeat, so equal neighbours are folded. The two scans stay
    // apart because the upload lies between them.
    Calls calls = rt.Calls();
    calls.erase(std::unique(calls.begin(), calls.end()), calls.end());
    EXPECT_EQ(calls, c.calls) << c.what;
    EXPECT_EQ(harness.pending(), 0u) << c.what;
  }
}

/// Notes whether a device request other than the upload's start came on the
/// GUI thread, and whether a definition sent was the project's own.
class OffGuiRT : public ScriptedUploadRT {
public:
  // Like the overrides after it, notes the thread first and then lets the scripted base record and
  // answer the call. DevInitUpload is left alone, as the upload form starts that one on the GUI
  // thread.
  StatusResult CommScanIdent(const Cord &device, int32_t address, DevIdentInfo *info) override {
    Note();
    return ScriptedUploadRT::CommScanIdent(device, address, info);
  }
  StatusResult DevGetStatus(const Cord &device, bool *scanning) override {
    Note();
    return ScriptedUploadRT::DevGetStatus(device, scanning);
  }
  StatusResult DevSyncDef(const Cord &device, DeviceDef &definition) override {
    Note();
    // Sticky, because a check may send the definition more than once: one send of the project's
    // own object is enough to keep the flag set.
    project = project || &definition == theProjectMgr->GetDeviceByCord(device);
    return ScriptedUploadRT::DevSyncDef(device, definition);
  }
  StatusResult DevGetPreconfig(const Cord &device, DevPreConfigInfo *info) override {
    Note();
    return ScriptedUploadRT::DevGetPreconfig(device, info);
  }
  StatusResult DevGetV(const Cord &point, float *value) override {
    Note();
    return ScriptedUploadRT::DevGetV(point, value);
  }
  // Once set, onGui stays set, so a single check at the end of a row covers the whole exchange.
  void Note() { onGui = onGui || std::this_thread::get_id() == gui; }
  const std::thread::id gui = std::this_thread::get_id();
  bool onGui = false;
  bool project = false;
};

// The program upload the device check offers: the question, then the
// prechecks read by the check's next read (off the GUI thread, the
// definition sent as a copy), then the upload form on the GUI thread. A
// device that runs another program ends the check with the upload; a scan
// answered out of step is scanned again after it; a precheck answered out
// of step has its resynchronisation's question and send between the reads.
TEST_F(MainWindowSyncTest, TheDeviceCheckReadsTheUploadsPrechecksOffTheGuiThread) {
  // The program id that matches the project. Rows with one more than this are offered the upload
  // because of the id, the other row because of its scan's answer.
  const uint64_t stamp = static_cast<uint64_t>(RoomCord().DeviceStamps().Second());
  const std::string uploadText = "The device Room(10) is not in sync with the current program definition.\n\nDo you "
                                 "want to upload the program to the device?";
  const std::string syncText = "The device Room(10) definition is not in-sync.\n\nDo you want to sync this device?";
  using Calls = std::vector<std::string>;
  struct Case {
    const char *what;
    uint64_t programId;
    // Receives the number of the scan, the first being the one that opens the check. The third row
    // therefore disturbs the second scan, which is the precheck's.
    std::function<StatusResult(int)> scan;
    bool definitionResync; // a precheck answers the definition out of step
    Calls calls;
  } cases[] = {
      {"another program", stamp + 1, [](int) { return kResultOK; }, false,
       {"CommScanIdent 10", "DevGetStatus 10", "DevSyncDef 10", "DevGetPreconfig 10", "CommScanIdent 10",
        "DevInitUpload 10", "DevGetV ADD 10"}},
      {"the scan answered out of step", stamp,
       [](int call) { return call == 1 ? SyncAnswer(kRTDeviceOutOfSync, "program") : kResultOK; }, false,
       {"CommScanIdent 10", "DevGetStatus 10", "DevSyncDef 10", "DevGetPreconfig 10", "CommScanIdent 10",
        "DevInitUpload 10", "CommScanIdent 10", "DevGetV ADD 10"}},
      {"a precheck answered out of step", stamp + 1,
       [](int call) { return call == 2 ? SyncAnswer(kRTDeviceNotInSync, "definition") : kResultOK; }, true,
       {"CommScanIdent 10", "DevGetStatus 10", "DevSyncDef 10", "DevGetPreconfig 10", "CommScanIdent 10",
        "DevSyncDef 10", "CommScanIdent 10", "DevInitUpload 10", "DevGetV ADD 10"}},
  };
  for (const Case &c : cases) {
    OffGuiRT rt;
    rt.programId = c.programId;
    // The reported type has to fit Room's model, since the prechecks scan the identity again
    // before the upload.
    rt.identCode = IdentFromDeviceType(Room().GetModelType());
    rt.script["CommScanIdent"] = c.scan;
    // The definition is out of step when the upload asks.
    rt.script["DevGetStatus"] = [](int) { return SyncAnswer(kRTDeviceNotInSync, "out of step"); };
    DeviceCheck check(rt, nullptr, Room());
    std::vector<std::string> boxes;
    auto read = [&] { std::thread([&] { check.Read(); }).join(); };
    // Queues one consent and notes the question's text. It is called just before the answer that
    // should ask, so a question at another moment finds nothing queued.
    auto okCancel = [&] {
      harness.answer(kOkCancelDialogId, [&, this](Form &f) {
        boxes.push_back(harness.text(f, kPromptMessage));
        harness.press(f, kPromptAffirm);
      });
    };
    // Presses nothing: the form must close by itself when the upload is done, and its title is
    // kept for the check below.
    auto uploadForm = [&] {
      harness.answer(kProgressDialogId, [&, this](Form &f) {
        boxes.push_back(f.intl()->window()->windowTitle().toStdString());
        ASSERT_TRUE(dialogfixtures::SettleUntil(harness, [&] { return !f.isopen(); })) << c.what;
      });
    };
    read();
    okCancel();
    EXPECT_EQ(check.Answer(W(), &W()), DeviceCheck::Next::kRead) << c.what;
    EXPECT_EQ(boxes, Calls{uploadText}) << c.what;
    EXPECT_EQ(rt.Calls(), Calls{"CommScanIdent 10"}) << c.what << ": the prechecks are read by the next read";
    // One read carries the prechecks through. DevGetStatus says the definition is out of step, so
    // a copy is sent, and then come DevGetPreconfig and the second scan.
    read();
    // In the third row that second scan answers out of step. The answer asks about the definition,
    // one read sends it, and another goes on with a third scan, so DevSyncDef appears twice in the
    // row's calls.
    if (c.definitionResync) {
      okCancel();
      EXPECT_EQ(check.Answer(W(), &W()), DeviceCheck::Next::kRead) << c.what;
      EXPECT_EQ(boxes, (Calls{uploadText, syncText})) << c.what;
      read(); // the definition's send
      EXPECT_EQ(check.Answer(W(), &W()), DeviceCheck::Next::kRead) << c.what;
      read(); // the prechecks on from the identity
    }
    EXPECT_EQ(harness.pending(), 0u) << c.what << ": no box while the prechecks are read";
    uploadForm();
    log.clear();
    // After the upload: the scan of a resynchronisation's upload again, or
    // the "ADD" read straight away after the check's own upload.
    const bool own = c.programId != stamp;
    // The upload form opens and closes within this answer. It returns kRead and not kPassed,
    // because the device still has to be read after the upload.
    EXPECT_EQ(check.Answer(W(), &W()), DeviceCheck::Next::kRead) << c.what;
    EXPECT_EQ(boxes.back(), "Uploading program to Room(10) ...") << c.what;
    // An upload offered because of the program id needs one more read, for "ADD". One that came
    // from a scan answered out of step must repeat the scan first and so takes two.
    if (own) {
      read();
      EXPECT_EQ(check.Answer(W(), &W()), DeviceCheck::Next::kPassed) << c.what;
    } else {
      EXPECT_EQ(log, mainwindow::Log{}) << c.what << ": no node shown, no page is bound to the device";
      read();
      EXPECT_EQ(check.Answer(W(), &W()), DeviceCheck::Next::kRead) << c.what;
      read();
      EXPECT_EQ(check.Answer(W(), &W()), DeviceCheck::Next::kPassed) << c.what;
    }
    EXPECT_EQ(rt.Calls(), c.calls) << c.what;
    EXPECT_FALSE(rt.onGui) << c.what;
    EXPECT_FALSE(rt.project) << c.what << ": copies are sent";
    EXPECT_EQ(harness.pending(), 0u) << c.what;
  }
}

// The upload the check made itself is followed by the "ADD" read, as a scan
// that found the program is: a definition the run time holds out of step
// with the project's is sent before the check passes, so that the values
// the page then reads and writes find the device in step.
// Run Mode's check finds another program and offers the upload; the
// program's formula names a block that does not exist. The question names
// the cause, and Enter, delivered to the box as the window system delivers
// it, refuses the upload: nothing more is asked of the device.
TEST_F(MainWindowSyncTest, TheUploadOfferedByTheDeviceCheckNamesABadFormulaAndEnterSendsNothing) {
  // Exists so that AI10_ is the formula's one unknown name and the question has to name that one.
  Room().AddBlock(RefHolder<FncBlkDef>(new AVFncBlkDef("AV3")));
  // Held by a plain pointer until the formula is set; the RefHolder then takes it over when the
  // block is added to Room.
  auto *fx = new FXFncBlkDef("FX2");
  fx->SetFormula("AI10_ > AV3");
  Room().AddBlock(RefHolder<FncBlkDef>(fx));
  OffGuiRT rt;
  rt.programId = static_cast<uint64_t>(RoomCord().DeviceStamps().Second()) + 1;
  rt.identCode = IdentFromDeviceType(Room().GetModelType());
  DeviceCheck check(rt, nullptr, Room());
  std::thread([&] { check.Read(); }).join();
  harness.answer(kOkCancelDialogId, [this](Form &f) { harness.press(f, kPromptAffirm); }); // upload the program?
  std::string question;
  // A different dialog from the ordinary question, one in which Enter cancels. The key goes
  // through the window system's path, because pressing a button directly would not show which one
  // is the default.
  harness.answer(kCancelDefaultDialogId, [&, this](Form &f) {
    question = harness.text(f, kPromptMessage);
    ASSERT_TRUE(harness.systemkey(f, Qt::Key_Return));
    // If Enter did not close the box, it is closed here after the failure is noted, so that Answer
    // can return and the test can end.
    if (f.isopen()) {
      ADD_FAILURE() << "Enter left the question open";
      f.Action(kPromptEscape);
    }
  });
  EXPECT_EQ(check.Answer(W(), &W()), DeviceCheck::Next::kFailed);
  EXPECT_EQ(question, "Syntax error in the formula of FX2: No block is named AI10_.\n\nThe device would compute "
                      "such a formula only up to the error. Send the program anyway?");
  // The formula is examined before the prechecks, so not even DevGetStatus was asked.
  EXPECT_EQ(rt.Calls(), std::vector<std::string>{"CommScanIdent 10"}) << "no upload read";
}

// Runs the same check through VerifyDevice, which does all the steps in one call. The program id
// starts the upload, the first "ADD" read answers out of step, and after the user agrees the
// definition is sent and "ADD" is read again.
TEST_F(MainWindowSyncTest, AfterItsOwnUploadTheDeviceCheckReadsADDAndSendsAnOutOfStepDefinition) {
  ScriptedUploadRT rt;
  rt.programId = static_cast<uint64_t>(RoomCord().DeviceStamps().Second()) + 1;
  rt.identCode = IdentFromDeviceType(Room().GetModelType());
  // Out of step once and in order from then on; a second such answer would bring up another
  // question with nothing queued for it.
  rt.script["DevGetV ADD"] = [](int call) {
    return call == 1 ? SyncAnswer(kRTDeviceNotInSync, "Device node(Room) not synced") : kResultOK;
  };
  AnswerOkCancel(true, "Device upload ?",
                 "The device Room(10) is not in sync with the current program definition.\n\nDo you want to upload "
                 "the program to the device?",
                 2086);
  harness.answer(kProgressDialogId, [this](Form &f) {
    ASSERT_TRUE(dialogfixtures::SettleUntil(harness, [&] { return !f.isopen(); }));
  });
  AnswerOkCancel(true, "Device upload ?",
                 "The device Room(10) definition is not in-sync.\n\nDo you want to sync this device?", 2086);
  EXPECT_TRUE(W().VerifyDevice(rt, nullptr, Room()));
  // Unlike in the stepped test above, DevGetStatus is not scripted to fail, so the prechecks send
  // no definition. The one DevSyncDef comes from the "ADD" answer.
  EXPECT_EQ(rt.Calls(), (std::vector<std::string>{"CommScanIdent 10", "DevGetStatus 10", "DevGetPreconfig 10",
                                                  "CommScanIdent 10", "DevInitUpload 10", "DevGetV ADD 10",
                                                  "DevSyncDef 10", "DevGetV ADD 10"}));
  EXPECT_EQ(harness.pending(), 0u);
}

// The copy of a mirror device keeps its source, and so writes and reads as
// the project's mirror does.
TEST_F(MainWindowSyncTest, TheCopyOfAMirrorDeviceKeepsItsSource) {
  CommDef *radio = theProjectMgr->GetCommByCord(projecttree::CordOf("Plant", "radio"));
  ASSERT_NE(radio, nullptr);
  // Device 11 mirrors Room: it has an address of its own but takes its blocks from device 10.
  radio->InsertDevice(CreateDeviceDefCopy(11, Room()), -1);
  DeviceDef *mirror = radio->FindDevice(11);
  ASSERT_TRUE(mirror && mirror->IsCopy());
  Cord cord;
  mirror->GetDeviceCord(cord);
  ScriptedUploadRT rt;
  // The copy is made in the constructor, while the run time is called later by Send. That split
  // lets one thread copy and another one send.
  DefinitionSend send(rt, cord, *mirror);
  DeviceDef &copy = send.Copy();
  EXPECT_NE(&copy, mirror);
  EXPECT_TRUE(copy.IsCopy());
  EXPECT_EQ(BytesOf(copy), BytesOf(*mirror));
  EXPECT_EQ(copy.BlockCount(63), Room().BlockCount(63));
  ASSERT_GT(copy.BlockCount(63), 0);
  // Different block objects with the same contents: if the copy still pointed at the project's
  // Room, edits there would show in what is sent.
  EXPECT_NE(copy.GetBlock(0).get(), Room().GetBlock(0).get()) << "the source is copied too";
  EXPECT_STREQ(copy.GetBlock(0)->GetName(), Room().GetBlock(0)->GetName());
  Cord copyCord;
  copy.GetDeviceCord(copyCord);
  EXPECT_TRUE(copyCord.Equals(cord));
  send.Send();
  // Sent under the mirror's own address 11 and not under its source's 10.
  EXPECT_EQ(rt.Calls(), std::vector<std::string>{"DevSyncDef 11"});
}

// Saves the values of 60 blocks, restores them, and expects each block index to be written with
// the value that was read for it.
TEST_F(MainWindowSyncTest, NonVolatileValuesSavedAndRestoredComeBackTheSame) {
  DeviceDef &room = Room();
  for (int i = 0; i < 60; ++i)
    room.AddBlock(RefHolder<FncBlkDef>(new AVFncBlkDef(("SP" + std::to_string(i)).c_str())));
  // A block that keeps no value. The count of 60 further down shows that saving leaves it out.
  room.AddBlock(RefHolder<FncBlkDef>(new AIFncBlkDef("Temp", -19, 264)));
  ScriptedUploadRT rt;
  // The first bulk read answers busy, so the window waits in a dialog and reads again; the second
  // answer lets the dialog close.
  rt.script["DevGetBulkV"] = [](int call) { return call == 1 ? SyncAnswer(kRTBusy, "not scanned") : kResultOK; };
  harness.answer(kWaitForDeviceDialogId, [this](Form &f) {
    harness.tick();
    EXPECT_TRUE(dialogfixtures::SettleUntil(harness, [&] { return !f.isopen(); }));
  });
  StatusResult out;
  ASSERT_TRUE(W().SaveNVInfo(rt, room, out)) << out.text;
  int32_t length = 0;
  const uint8_t *blob = room.GetAuxValue("NVInfo", length);
  std::unique_ptr<NonVolatileReader> reader(CreateNonVolatileReader(blob, length));
  ASSERT_EQ(reader->GetCount(), 60) << "only the blocks that keep values";

  std::map<int32_t, float> saved;
  // The scripted run time answers a block's value with its index plus one half, so block 4 reads
  // 4.5. A value restored to the wrong block therefore differs from what is expected.
  for (int32_t i = 0; i < room.BlockCount(63); ++i)
    if (room.GetBlock(i)->IsNonVolatile())
      saved[i] = static_cast<float>(i) + 0.5f;
  ASSERT_TRUE(W().RestoreNVInfo(rt, room, out)) << out.text;
  // Written at most 25 at a time: 60 values make two full batches and a last one of 10.
  EXPECT_EQ(rt.batches, (std::vector<size_t>{25, 25, 10}));
  EXPECT_EQ(rt.written, saved);
}

// Covers what restoring does with stored names that no longer have a block, and how a failed write
// or a failed clear comes back through the status.
TEST_F(MainWindowSyncTest, RestoreSkipsEntriesWithoutABlockAndStopsAtTheFirstFailedBatch) {
  DeviceDef &room = Room();
  for (const char *name : {"A", "B", "C"})
    room.AddBlock(RefHolder<FncBlkDef>(new AVFncBlkDef(name)));
  std::unique_ptr<NonVolatileWriter> writer(CreateNonVolatileWriter());
  // One unknown name lies in the middle and one at the very end. The last is the harder case,
  // since the values collected so far must still be written although the final entry adds nothing.
  for (const char *name : {"A", "Gone", "B", "C", "AlsoGone"})
    writer->Add(name, 4.25f);
  int32_t size = 0;
  std::unique_ptr<uint8_t[]> bytes(writer->ToBlob(size));
  // Stored by hand in the same slot that SaveNVInfo fills, so RestoreNVInfo reads it as it would a
  // real save.
  room.SetAuxValue("NVInfo", bytes.get(), size, 0);

  ScriptedUploadRT rt;
  StatusResult out;
  ASSERT_TRUE(W().RestoreNVInfo(rt, room, out));
  EXPECT_EQ(rt.batches, std::vector<size_t>{3}) << "what was collected before a last entry without a block";

  rt.batches.clear();
  rt.script["DevSetBulkV"] = [](int) { return SyncAnswer(kRTDeviceError, "write failed"); };
  EXPECT_FALSE(W().RestoreNVInfo(rt, room, out));
  // The run time's own text is handed back in out; no box is expected, as none is queued.
  EXPECT_STREQ(out.text, "write failed");

  rt.script["DevClearNV"] = [](int) { return SyncAnswer(kRTDeviceError, "no"); };
  EXPECT_FALSE(W().ClearNV(rt, room, out));
  EXPECT_EQ(out.code, kRTDeviceError);
}

/// A run time that answers a bulk read with success and only the first
/// `answered` values, as a remote controller may.
class ShortBulkReadRT : public ScriptedUploadRT {
public:
  StatusResult DevGetBulkV(const Cord &device, std::vector<int32_t> indexes, int32_t *count,
                           float *values) override {
    // The base fills in all the values and records the call; the lines after it then cut the
    // answer short.
    StatusResult r = ScriptedUploadRT::DevGetBulkV(device, indexes, count, values);
    *count = std::min(answered, static_cast<int32_t>(indexes.size()));
    // A negative count is raised to 0 before the conversion, as -1 would become a huge unsigned
    // start. With 1 answered of 3, values 1 and 2 are set to zero.
    for (size_t k = static_cast<size_t>(std::max(*count, 0)); k < indexes.size(); ++k)
      values[k] = 0.0f; // what the caller's array held
    // Still the success of the base call, so a caller that looks at the code alone would take the
    // zeros for real values.
    return r;
  }
  int32_t answered = 1;
};

TEST_F(MainWindowSyncTest, ASavedValueThatNeverCameBackIsNotStored) {
  DeviceDef &room = Room();
  for (const char *name : {"A", "B", "C"})
    room.AddBlock(RefHolder<FncBlkDef>(new AVFncBlkDef(name)));
  // Returns a copy, since a later save may replace the stored bytes. Nothing stored gives an empty
  // vector.
  auto stored = [&room] {
    int32_t length = 0;
    const uint8_t *blob = room.GetAuxValue("NVInfo", length);
    return blob ? std::vector<uint8_t>(blob, blob + length) : std::vector<uint8_t>();
  };
  ShortBulkReadRT rt;
  StatusResult out;
  EXPECT_FALSE(W().SaveNVInfo(rt, room, out)) << "one value of three is no save";
  EXPECT_EQ(out.code, kRTDeviceError);
  // Values come back in the order asked, so a count of 1 means that A was read, and the names
  // after it are listed.
  EXPECT_STREQ(out.text, "Read 1 of 3 non-volatile values, not read: B, C");
  EXPECT_TRUE(stored().empty()) << "no NVInfo with values never read";

  // The values saved before stay, and a restore writes exactly those.
  rt.answered = 3;
  ASSERT_TRUE(W().SaveNVInfo(rt, room, out)) << out.text;
  const std::vector<uint8_t> before = stored();
  ASSERT_FALSE(before.empty());
  // Nothing, all but one, and a negative count: none of them may replace the earlier complete
  // save.
  for (int32_t answered : {0, 2, -1}) {
    rt.answered = answered;
    EXPECT_FALSE(W().SaveNVInfo(rt, room, out)) << answered;
    EXPECT_EQ(stored(), before) << answered;
  }
  ASSERT_TRUE(W().RestoreNVInfo(rt, room, out)) << out.text;
  // Expects index plus one half for the three blocks. Zeros from a short read would show up here
  // as different values.
  std::map<int32_t, float> saved;
  for (const char *name : {"A", "B", "C"}) {
    const int32_t index = room.FindBlockIndex(name);
    saved[index] = static_cast<float>(index) + 0.5f;
  }
  EXPECT_EQ(rt.written, saved);
}

// The same short answer from a network controller, through the remote run
// time: success with one value of the three asked.
TEST_F(MainWindowSyncTest, ARemoteControllersShortBulkReadSavesNothing) {
  DeviceDef &room = Room();
  for (const char *name : {"A", "B", "C"})
    room.AddBlock(RefHolder<FncBlkDef>(new AVFncBlkDef(name)));
  NcStandIn standIn("pw");
  // The scripted record holds a count of 1 followed by one float, although three blocks are asked
  // for.
  standIn.Script(NcAnswer::Record(NcRecordBytes(kNcDevGetBulkV, 112, [](pStreamW &w) {
    w.PutInt32(1);
    w.PutFloat(7.5f);
  })));
  ControllerRTRemoteDirect rt("127.0.0.1", standIn.Port(), "pw");
  StatusResult out;
  EXPECT_FALSE(W().SaveNVInfo(rt, room, out));
  EXPECT_STREQ(out.text, "Read 1 of 3 non-volatile values, not read: B, C");
  int32_t length = 0;
  EXPECT_EQ(room.GetAuxValue("NVInfo", length), nullptr);
  bool asked = false;
  for (const NcRequest &r : standIn.Requests())
    asked = asked || r.commandId == kNcDevGetBulkV;
  EXPECT_TRUE(asked);
}

/// The parent controller after a device upload, with the project's run
/// times made by the test.
class SyncParentTest : public MainWindowSyncTest {
protected:
  SyncParentTest() {
    // Adds the controller Esp, whose InternalComm holds its own device at 20 and whose comm is the
    // bus behind it.
    projecttree::AddModelController(*theProjectMgr);
    CommDef *radio = theProjectMgr->GetCommByCord(projecttree::CordOf("Plant", "radio"));
    projecttree::AddDevice(*radio, kModelMarloE, "Node", 12);
    // The run times are made anew after runTimes exists, because members are constructed before
    // this body runs. So the project manager gets scripted ones for both controllers.
    for (const char *name : {"Plant", "Esp"})
      theProjectMgr->RecreateControllerRT(projecttree::CordOf(name));
    // The cast gives null if the project manager holds another kind of run time; tests that use
    // the pointers assert on them first.
    plantRt = dynamic_cast<ScriptedUploadRT *>(theProjectMgr->GetControllerRT(projecttree::CordOf("Plant")));
    espRt = dynamic_cast<ScriptedUploadRT *>(theProjectMgr->GetControllerRT(projecttree::CordOf("Esp")));
  }
  // Tests switch this global to 0, and a failed ASSERT may leave one early, so it is set back to 1
  // here and not at the end of a test.
  ~SyncParentTest() override { theCloudSaveFlag = 1; }
  static Cord DeviceCord(const char *controller, const char *comm, int32_t address) {
    Cord cord;
    theProjectMgr->GetDeviceByCord(projecttree::CordOf(controller, comm, address))->GetDeviceCord(cord);
    return cord;
  }
  /// The stamps a controller in step reports for the plant.
  static CtrlStatusInfo PlantInStep() {
    ControllerDef &plant = *theProjectMgr->GetControllerByCord(projecttree::CordOf("Plant"));
    CtrlStatusInfo status;
    const DefStamps own = plant.GetStamps();
    // Both stamps are widened before they are added, so the sum has 64 bits to grow in.
    status.controllerStampSum = static_cast<uint64_t>(own.First()) + static_cast<uint64_t>(own.Second());
    status.defStampSum = status.controllerStampSum;
    // The definition sum starts from the controller's and adds, for each comm, its own two stamps
    // and the sum of its devices'. With controller stamps 5 and 7 and one comm with stamps 3 and 4
    // and a device sum of 20, the sums are 12 and 39.
    for (int32_t i = 0; i < plant.CommCount(); ++i) {
      const DefStamps comm = plant.GetComm(i)->GetStamps();
      status.defStampSum += static_cast<uint64_t>(plant.GetComm(i)->SumDeviceStamps()) +
                            static_cast<uint64_t>(comm.First()) + static_cast<uint64_t>(comm.Second());
    }
    return status;
  }

  uploads::ScriptedRunTimes runTimes;
  // Borrowed from theProjectMgr; making a controller's run time anew would leave the pointer
  // behind.
  ScriptedUploadRT *plantRt = nullptr;
  ScriptedUploadRT *espRt = nullptr;
};

// The stamp sums in the parent's status decide: if either differs from the project's, the
// definitions are uploaded with SetDef; if both agree, one status read is all.
TEST_F(SyncParentTest, AMarloEUnderANetworkControllerSynchronisesItsDefinitionsWhenOutOfStep) {
  ASSERT_NE(plantRt, nullptr);
  ScriptedUploadRT caller;
  struct Case {
    const char *what;
    std::function<void(CtrlStatusInfo &)> change;
    std::vector<std::string> calls;
  } cases[] = {
      {"in step", [](CtrlStatusInfo &) {}, {"CtrlGetStatus"}},
      {"definitions differ", [](CtrlStatusInfo &s) { s.defStampSum += 1; },
       {"CtrlGetStatus", "SetDef", "CtrlGetStatus"}},
      {"controller stamps differ", [](CtrlStatusInfo &s) { s.controllerStampSum += 1; },
       {"CtrlGetStatus", "SetDef", "CtrlGetStatus"}},
  };
  for (const Case &c : cases) {
    ScriptedUploadRT &rt = *plantRt;
    rt.script.clear();
    rt.status = PlantInStep();
    c.change(rt.status);
    // The run time is shared by the rows and its call list keeps growing, so the row's own calls
    // are those after this position.
    const size_t before = rt.Calls().size();
    // More than one expected call means an upload, and only then does its dialog open.
    if (c.calls.size() > 1)
      uploads::AnswerDefinitionUpload(harness);
    char error[256];
    EXPECT_TRUE(W().SyncParentController(caller, DeviceCord("Plant", "radio", 12), error)) << c.what;
    const std::vector<std::string> all = rt.Calls();
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()), c.calls) << c.what;
  }
  plantRt->script["CtrlGetStatus"] = [](int) { return SyncAnswer(kRTConnectFailed, "offline"); };
  AnswerOkCancel(true, "Error", "Can not sycn parent controller (offline).", 2080);
  char error[256];
  EXPECT_FALSE(W().SyncParentController(caller, DeviceCord("Plant", "radio", 12), error));
  // Another model under the network controller needs nothing.
  EXPECT_TRUE(W().SyncParentController(caller, DeviceCord("Plant", "radio", 10), error));
  // The parent is reached through the project manager's run time for Plant; the one passed in is
  // left alone.
  EXPECT_EQ(caller.Calls(), std::vector<std::string>{});
}

// With saving off the node is still asked for its identity, and a failure of that read fails the
// check just as it would with saving on.
TEST_F(SyncParentTest, AnEsp32NodesOwnDeviceNamesItsCloudOnlyWithCloudSavingOn) {
  ScriptedUploadRT caller;
  const Cord own = DeviceCord("Esp", "InternalComm", 20);
  theCloudSaveFlag = 0;
  char error[256];
  EXPECT_TRUE(W().SyncParentController(caller, own, error));
  EXPECT_EQ(caller.Calls(), std::vector<std::string>{"CommScanIdent 20"});

  caller.script["CommScanIdent"] = [](int) { return SyncAnswer(kRTDeviceError, "no reply"); };
  AnswerOkCancel(true, "Error", "can not sent to cloud (no reply).", 2080);
  EXPECT_FALSE(W().SyncParentController(caller, own, error));
}

TEST_F(SyncParentTest, WithCloudSavingOnTheNodesDefinitionsReachTheDefinitionsServerUnderItsCloudName) {
  // Made once and kept for the rest of the process, so the interface handed to SetvoNetInterface
  // outlives the test.
  static voNetInterface *const ethernet = CreatevoEthernetInterface();
  SetvoNetInterface(ethernet);
  // The definitions server's host is the loopback for the test's scope.
  LoopbackCtrlDefHost host;
  CtrlDefServerKit server;
  ASSERT_NE(server.Port(), 0);
  // The server listens on a port of its own, so the client's fixed port is moved to it for this
  // scope. This must come before the first cloud call.
  MovedServerPort port(FixedServerPort::kCtrlDefServer, server.Port());

  ScriptedUploadRT caller;
  // The stored name is built from what the node reports: type Saber with serial number 4711 gives
  // "Saber4711", whatever the project calls the controller.
  caller.identCode = IdentFromDeviceType(kModelSaberE);
  caller.serialNumber = 4711;
  const Cord own = DeviceCord("Esp", "InternalComm", 20);
  char error[256];
  theCloudSaveFlag = 0;
  EXPECT_TRUE(W().SyncParentController(caller, own, error));
  EXPECT_EQ(server.Commands(), std::vector<uint32_t>{}) << "nothing sent with cloud saving off";

  theCloudSaveFlag = 1;
  EXPECT_TRUE(W().SyncParentController(caller, own, error));
  EXPECT_EQ(server.Commands(), std::vector<uint32_t>{kCtrlDefSetDef});
  const std::optional<StoredCtrlDef> stored = server.Stored("Saber4711");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->stamp, own.ControllerStamps().First()) << "the stamp of the node's own device";
  const char *text = nullptr;
  // Read back through the client, which shows that the stored bytes form a whole definition; its
  // name inside is still the project's "Esp".
  RefHolder<ControllerDef> back = DownloadControllerDef("Saber4711", &text);
  ASSERT_TRUE(back) << text;
  EXPECT_STREQ(back->GetName(), "Esp");

  // The identity read succeeds here, so the text in the box comes from the definitions server and
  // not from the node.
  server.FailNext(kCtrlDefSetDef, "store full");
  AnswerOkCancel(true, "Error", "can not sent to cloud (store full).", 2080);
  EXPECT_FALSE(W().SyncParentController(caller, own, error));
}

TEST_F(SyncParentTest, ADeviceOnAnEsp32NodesBusScansTheNodeAndSetsItsScanMode) {
  ASSERT_NE(espRt, nullptr);
  ScriptedUploadRT caller;
  char error[256];
  CommDef *bus = theProjectMgr->GetCommByCord(projecttree::CordOf("Esp", "comm"));
  projecttree::AddDevice(*bus, kModelRerov5A, "Far", 30);
  const Cord far = DeviceCord("Esp", "comm", 30);
  // Makes the node current: its program id is compared with the first of the controller's stamps,
  // not with the device stamp used in the device check.
  espRt->programId = static_cast<uint64_t>(far.ControllerStamps().First());
  EXPECT_TRUE(W().SyncParentController(caller, far, error));
  // The node itself is scanned at address 0, and then told to scan address 30, the device behind
  // it.
  EXPECT_EQ(espRt->Calls(), (std::vector<std::string>{"CommScanIdent 0", "SetScanMode 0 30"}));

  espRt->script["CommScanIdent"] = [](int) { return SyncAnswer(kRTDeviceError, "node silent"); };
  ExpectError("Error.", "node silent");
  EXPECT_FALSE(W().SyncParentController(caller, far, error));
}


// The cloud copy of an ESP32 node's definitions in the steps a page takes:
// written when the ident read is answered, sent by the next read (here on a
// thread of its own), its failure boxed by the answer after it.
TEST_F(SyncParentTest, TheCloudCopyIsWrittenOnTheGuiThreadAndSentByTheNextRead) {
  static voNetInterface *const ethernet = CreatevoEthernetInterface();
  SetvoNetInterface(ethernet);
  LoopbackCtrlDefHost host;
  CtrlDefServerKit server;
  ASSERT_NE(server.Port(), 0);
  MovedServerPort port(FixedServerPort::kCtrlDefServer, server.Port());
  ScriptedUploadRT caller;
  caller.identCode = IdentFromDeviceType(kModelSaberE);
  caller.serialNumber = 4711;
  const Cord own = DeviceCord("Esp", "InternalComm", 20);
  ControllerDef &esp = *theProjectMgr->GetControllerByCord(projecttree::CordOf("Esp"));
  theCloudSaveFlag = 1;
  // The second pass fails the send, with a new check but the same server and caller, so their call
  // lists are compared relative to the first pass.
  for (const bool fails : {false, true}) {
    const size_t before = server.Commands().size();
    std::shared_ptr<ParentCheck> check = W().ParentControllerCheck(caller, own);
    auto read = [&] { std::thread([&] { check->Read(); }).join(); };
    read();
    // This answer writes the definitions into a copy, which is why the edit a few lines down must
    // not reach the server.
    EXPECT_EQ(check->Answer(&W()), ParentCheck::Next::kRead) << "the upload is the next read";
    EXPECT_EQ(server.Commands().size(), before) << "nothing sent by the answer";
    // Counted before the comm is inserted: the project then has one more than this, and the stored
    // definition must have exactly this many.
    const int32_t comms = esp.CommCount();
    // Edited while the copy is on its way.
    esp.InsertComm(RefHolder<CommDef>(CreateCommDef(kPortSerial, false, fails ? "bus3" : "bus2")), -1);
    // Armed before the read, since it is the read that talks to the server.
    if (fails)
      server.FailNext(kCtrlDefSetDef, "store full");
    read();
    // A refused send still reaches the server as a command, so the count grows by one in both
    // passes.
    EXPECT_EQ(server.Commands().size(), before + 1);
    if (fails) {
      AnswerOkCancel(true, "Error", "can not sent to cloud (store full).", 2080);
      EXPECT_EQ(check->Answer(&W()), ParentCheck::Next::kFailed);
      continue;
    }
    const char *text = nullptr;
    RefHolder<ControllerDef> back = DownloadControllerDef("Saber4711", &text);
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(back->CommCount(), comms) << "the definitions as they were when written";
    EXPECT_EQ(check->Answer(&W()), ParentCheck::Next::kPassed);
  }
  // One identity read for each pass: sending the copy does not scan the node again.
  EXPECT_EQ(caller.Calls(), (std::vector<std::string>{"CommScanIdent 20", "CommScanIdent 20"}));
  EXPECT_EQ(harness.pending(), 0u);
}

// The parent controller's check in the steps a page takes: every run-time
// call in Read, made here on a thread of its own, the boxes and what they
// lead to in Answer, on this one.
TEST_F(SyncParentTest, TheParentCheckReadsOffTheGuiThreadAndAnswersOnIt) {
  ASSERT_NE(plantRt, nullptr);
  ASSERT_NE(espRt, nullptr);
  CommDef *bus = theProjectMgr->GetCommByCord(projecttree::CordOf("Esp", "comm"));
  projecttree::AddDevice(*bus, kModelRerov5A, "Far", 30);
  const Cord far = DeviceCord("Esp", "comm", 30);
  espRt->programId = static_cast<uint64_t>(far.ControllerStamps().First());
  theCloudSaveFlag = 0;
  plantRt->status = PlantInStep();
  ScriptedUploadRT caller;
  using Calls = std::vector<std::string>;
  struct Case {
    const char *what;
    Cord cord;
    // The run time this row's read should use: the parent's own for a device behind a controller,
    // the caller's for the node's own device. The other two must stay silent.
    ScriptedUploadRT *read; ///< the run time the read calls
    Calls calls;
    bool offline; ///< the read fails
    // The text of the box that Answer should open, or null when it should open none.
    const char *box;
    ParentCheck::Next next;
  };
  const Case cases[] = {
      {"a Marlo E under a network controller in step", DeviceCord("Plant", "radio", 12), plantRt, {"CtrlGetStatus"},
       false, nullptr, ParentCheck::Next::kPassed},
      {"its controller silent", DeviceCord("Plant", "radio", 12), plantRt, {"CtrlGetStatus"}, true,
       "Can not sycn parent controller (offline).", ParentCheck::Next::kFailed},
      {"an ESP32 node's own device", DeviceCord("Esp", "InternalComm", 20), &caller, {"CommScanIdent 20"}, false,
       nullptr, ParentCheck::Next::kPassed},
      {"an ESP32 node's own device silent", DeviceCord("Esp", "InternalComm", 20), &caller, {"CommScanIdent 20"},
       true, "can not sent to cloud (offline).", ParentCheck::Next::kFailed},
      {"a device on the node's bus, the node current", far, espRt, {"CommScanIdent 0", "SetScanMode 0 30"}, false,
       nullptr, ParentCheck::Next::kPassed},
      {"another model under the network controller", DeviceCord("Plant", "radio", 10), &caller, {}, false, nullptr,
       ParentCheck::Next::kPassed},
  };
  for (const Case &c : cases) {
    // Clears the offline answers an earlier row may have scripted, as the three run times are
    // shared.
    for (ScriptedUploadRT *rt : {plantRt, espRt, &caller})
      rt->script.clear();
    // Both possible first calls are scripted to fail, so the row need not say which of them its
    // read makes. SetScanMode is not reached in these rows.
    if (c.offline)
      for (const char *call : {"CtrlGetStatus", "CommScanIdent"})
        c.read->script[call] = [](int) { return SyncAnswer(kRTConnectFailed, "offline"); };
    const size_t plantBefore = plantRt->Calls().size(), espBefore = espRt->Calls().size(),
                 callerBefore = caller.Calls().size();
    // The calls a run time received since the row began, picked by which of the three it is.
    auto callsSince = [&](ScriptedUploadRT *rt) {
      const size_t before = rt == plantRt ? plantBefore : rt == espRt ? espBefore : callerBefore;
      const Calls all = rt->Calls();
      return Calls(all.begin() + static_cast<long>(before), all.end());
    };
    std::shared_ptr<ParentCheck> check = W().ParentControllerCheck(caller, c.cord);
    ASSERT_TRUE(check) << c.what;
    std::thread([&] { check->Read(); }).join();
    EXPECT_EQ(callsSince(c.read), c.calls) << c.what;
    bool boxed = false;
    // Queued after the read has been joined, so a box opened from the read would have had no
    // answer waiting.
    if (c.box)
      harness.answer(kOkCancelDialogId, [&](Form &f) {
        boxed = true;
        EXPECT_EQ(harness.text(f, kPromptMessage), c.box) << c.what;
        harness.press(f, kPromptAffirm);
      });
    EXPECT_EQ(check->Answer(&W()), c.next) << c.what;
    EXPECT_EQ(boxed, c.box != nullptr) << c.what;
    // The same comparison as right after the read, now for all three: equal lists mean that Answer
    // called none of the run times.
    for (ScriptedUploadRT *rt : {plantRt, espRt, &caller})
      EXPECT_EQ(callsSince(rt), rt == c.read ? c.calls : Calls{}) << c.what << ": no call in the answer";
  }
  EXPECT_EQ(harness.pending(), 0u);
}

} // namespace
