// The network controller page's commands over the scripted run time,
// servers and main window: the send-history question and the reboot, Send
// Project, Retrieve Project, Sync All Devices, reading and applying the
// history settings with the login they need, the usage registration, the
// history names, recording on and off, Send History Now and Help.
#include "nodepages/ControllerDefIdentFixtures_test.h"

#include "base/CompressedBlock.h"
#include "base/ProgramFolders.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "cloud/ControllerRTRemote.h"
#include "cloud/ControllerRTRemoteDirect.h"
#include "cloud/testkit/NcStandIn.h"
#include "project/CtrlStatusInfo.h"
#include "runtime/ControllerRTLocal.h"
#include "runtime/HistRecorder.h"
#include "runtime/RunTimeFactories.h"
#include "simulator/SimHostedFixtures_test.h"
#include "simulator/SimulatorFactories.h"
#include "shell/ProgressDialogs.h"
#include "shell/UploadMultiForm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <string>
#include <vector>

namespace netidenttest {

namespace {

// Control ids pressed in the dialogs the harness catches: kYes and kNo answer the send-history
// question, kRebootDevice and kSkip the reboot question that ends a send or a sync.
enum : int32_t { kYes = 1052, kNo = 1051, kRebootDevice = 1112, kSkip = 1168 };

// Joins the entries with ", " so that a whole call sequence is compared as one string, order
// included. An empty list gives "", which is what the tables below write where no call may happen;
// {"GetRecInfo", "Reset"} gives "GetRecInfo, Reset".
std::string Joined(const std::vector<std::string> &calls) {
  std::string all;
  for (const std::string &c : calls)
    all += (all.empty() ? "" : ", ") + c;
  return all;
}

} // namespace

// Starts each test with the definition and the scripted controller agreeing on account and
// storage, so that HistSettingsUnchanged answers 1 and no login is needed. A test that wants the
// login check changes one of the two sides. The helpers queue answers for the modal dialogs before
// the action that opens them, because the action does not return until the dialogs are closed.
class ControllerDefCmdsTest : public ControllerDefIdentTest {
protected:
  ControllerDefCmdsTest() {
    controller->SetCloudHistNames("acme", "Plant");
    controller->SetCloudHistRate(60);
    controller->SetCloudHistPlan(30);
    // The same account and storage as in the definition above; a difference in either would send
    // CheckCloudLogin to the account manager.
    std::snprintf(RT().rec.accountName, sizeof RT().rec.accountName, "acme");
    std::snprintf(RT().rec.historyName, sizeof RT().rec.historyName, "Plant");
    RT().rec.recordRate = 60;
    Show();
    // Drops the server requests made while the page was being shown, so that a test's log starts
    // with its own action.
    server.log.clear();
  }

  /// A status record in step with the controller's definition.
  CtrlStatusInfo InStep() {
    // Builds the two sums from the definition as it is now. Any later change that gives a new
    // stamp makes the record stale, so a test calls this again for each case. With controller
    // stamps 5 and 7, and one comm whose devices sum to 20 and whose own stamps are 3 and 4,
    // controllerStampSum is 12 and defStampSum is 12 + 20 + 3 + 4 = 39. The additions are unsigned
    // because a signed overflow would be undefined.
    CtrlStatusInfo s;
    const DefStamps own = controller->GetStamps();
    s.controllerStampSum = static_cast<uint64_t>(own.First()) + static_cast<uint64_t>(own.Second());
    s.defStampSum = s.controllerStampSum;
    for (int32_t i = 0; i < controller->CommCount(); ++i) {
      CommDef *comm = controller->GetComm(i);
      s.defStampSum += static_cast<uint64_t>(comm->SumDeviceStamps()) +
                       static_cast<uint64_t>(comm->GetStamps().First()) +
                       static_cast<uint64_t>(comm->GetStamps().Second());
    }
    return s;
  }
  /// Answers the send-history question with the button (or expects none
  /// when button is 0).
  void AnswerHistoryQuestion(int32_t button, std::string &shown) {
    // The answer is queued whatever the button is, so a caller that expects no question leaves the
    // call out; an answer left over shows in harness.pending(). The title is written through the
    // reference when the dialog comes, so the caller's string must still be alive then.
    harness.answer(kYesNoCancelDialogId, [this, button, &shown](Form &f) {
      shown = f.intl()->window()->windowTitle().toStdString();
      harness.press(f, button);
    });
  }
  /// Lets the next worker dialog (definition upload, device scan, history
  /// send) run until it closes.
  void LetWorkerRun(int32_t dialog) {
    harness.answer(dialog, [this](Form &f) {
      // The dialog ends when its worker does, so this loop drives the events and timer ticks the
      // dialog lives on and yields the processor to the worker. The limit of 60 seconds is
      // measured on the steady clock, which a change of the system time does not move.
      const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (f.isopen() && std::chrono::steady_clock::now() < limit) {
        harness.settle();
        harness.tick(1);
        std::this_thread::yield();
      }
      // Reached with the form open only after the time limit: closing it lets the modal call
      // return, so a stuck worker ends in a failed expectation instead of a test that hangs.
      if (f.isopen())
        f.close();
    });
  }
  void AnswerReboot(bool reboot, std::string *text = nullptr) {
    harness.answer(kOkRebootDialogId, [this, reboot, text](Form &f) {
      // The message is read before the button is pressed, since the press ends the dialog. The
      // caller's string, where one is given, must outlive the action that opens it.
      if (text)
        *text = harness.text(f, kPromptMessage);
      harness.press(f, reboot ? kRebootDevice : kSkip);
    });
  }
  /// The calls of the run time since the last ClearCalls.
  std::vector<std::string> Calls() {
    // The mark is held to the size of the log because the page can change to another run time,
    // whose log may be shorter. With a mark of 5 and a log of 3 calls the result is empty, where
    // an unchecked start would lie past the end.
    std::vector<std::string> all = RT().Calls();
    return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(std::min(mark_, all.size())), all.end());
  }
  // Moves the mark and leaves the run time's log as it is. After a step that replaces the run time
  // it must be called again, or the mark would count calls of the old one.
  void ClearCalls() { mark_ = RT().Calls().size(); }
  /// The calls since the mark, a repeated call once.
  std::vector<std::string> DistinctCalls() {
    // Folds calls that repeat directly after one another, so the result does not depend on how
    // often a device is asked in a row. A call that comes back later stays: A, A, B, A gives A, B,
    // A, which is why a second CtrlGetStatus after SetDef is still seen.
    std::vector<std::string> distinct;
    for (const std::string &call : Calls())
      if (distinct.empty() || distinct.back() != call)
        distinct.push_back(call);
    return distinct;
  }

private:
  size_t mark_ = 0;
};

// ---- the send-history question and the reboot ----

TEST_F(ControllerDefCmdsTest, TheSendHistoryQuestionBeforeAReboot) {
  // The rows follow the ways through AskSendHistoryFirst. With the option off it returns before
  // asking the controller, so the first row shows Reset alone although the controller records. A
  // failed GetRecInfo, or a controller that does not record, lets the reboot go on without a
  // question; Cancel is the one answer that stops it.
  struct Case {
    const char *what;
    uint8_t option;       ///< recording in the definition
    bool recInfoFails;
    uint8_t recording;    ///< the controller records
    int32_t button;       ///< 0: no question
    const char *calls;
  } cases[] = {
      {"recording off in the definition", 0, false, 1, 0, "Reset"},
      {"GetRecInfo fails", 1, true, 1, 0, "GetRecInfo, Reset"},
      {"the controller does not record", 1, false, 0, 0, "GetRecInfo, Reset"},
      {"No", 1, false, 1, kNo, "GetRecInfo, Reset"},
      {"Cancel", 1, false, 1, kPromptCancel, "GetRecInfo"},
  };
  for (const Case &c : cases) {
    ClearCalls();
    controller->SetCloudHistOption(c.option);
    RT().rec.recording = c.recording;
    // The script holds a reference to an element of the table, not to a loop copy, so it stays
    // valid after the loop. The last row's script, which succeeds, goes on serving the Yes case
    // below.
    RT().script["GetRecInfo"] = [&c](int) { return c.recInfoFails ? StatusResult(kRTRemoteFailed, "down") : kResultOK; };
    std::string shown;
    if (c.button)
      AnswerHistoryQuestion(c.button, shown);
    const bool handled = form->Action(kReboot);
    // Action answers true for the cancelled reboot and false where the reboot was carried through.
    EXPECT_EQ(handled, c.button == kPromptCancel) << c.what;
    EXPECT_EQ(shown, c.button ? "Send history data?" : "") << c.what;
    EXPECT_EQ(Joined(Calls()), c.calls) << c.what;
    EXPECT_EQ(harness.pending(), 0u) << c.what;
  }
  // The last row was cancelled and changed nothing on the page, so this is the text left by the
  // reboots before it. It also shows that a cancelled question does not bring the status controls
  // back.
  EXPECT_EQ(harness.text(*form, kStatusText), "Shutdown successfull\r\nRebooting...");
  EXPECT_FALSE(harness.visible(*form, kSaveNV));

  // Yes sends the history first.
  ClearCalls();
  // The option and the controller's recording flag are still 1 from the last row, so the question
  // comes again. This time the send runs in its own progress dialog, and the reset must follow it;
  // the result of the send does not hold the reset back.
  std::string shown;
  AnswerHistoryQuestion(kYes, shown);
  LetWorkerRun(kProgressDialogId);
  EXPECT_FALSE(form->Action(kReboot));
  EXPECT_EQ(Joined(Calls()), "GetRecInfo, ForceHistSend, GetHistSendInfo, Reset");

  // A refused reset.
  controller->SetCloudHistOption(0);
  // With the option off no question is asked, so the refusal is the one thing shown. Expect stores
  // the dialog as "title / message", the form the expectations here compare.
  RT().script["Reset"] = [](int) { return StatusResult(kRTRemoteFailed, "refused"); };
  Expect(kOkCancelDialogId, kPromptAffirm, shown);
  form->Action(kReboot);
  EXPECT_EQ(shown, "Error / refused");
}

// A controller this program simulates has nothing else that starts it
// again after its reset: the reboot synchronises its run time from the
// definition at once. A remote controller's run time is only reset; the
// controller comes back by itself.
TEST_F(ControllerDefCmdsTest, ARebootSynchronisesASimulatedControllerAgainAndOnlyResetsARemoteOne) {
  // Turns the send-history question off, so that the calls below are those of the reboot alone.
  controller->SetCloudHistOption(0);
  // The remote case must come first: pressing Simulate switches the page's run time, and the
  // failure check after the loop relies on the page still being simulated.
  for (const bool simulated : {false, true}) {
    SCOPED_TRACE(simulated ? "simulated" : "remote");
    if (simulated) {
      ASSERT_TRUE(harness.press(*form, kSimulate));
      ASSERT_EQ(harness.text(*form, kSimulate), "Simulate Off");
    }
    // Called after the switch to simulation, so that neither the calls made by switching nor the
    // mark of the former run time reach the comparison.
    ClearCalls();
    EXPECT_FALSE(form->Action(kReboot));
    EXPECT_EQ(Joined(Calls()), simulated ? "Reset, SyncDef" : "Reset");
    EXPECT_EQ(harness.text(*form, kStatusText), "Shutdown successfull\r\nRebooting...");
    EXPECT_EQ(harness.pending(), 0u);
  }

  // A synchronisation that fails is shown as a failed reset is.
  RT().script["SyncDef"] = [](int) { return StatusResult(kRTBusy, "busy reconfigering"); };
  std::string shown;
  Expect(kOkCancelDialogId, kPromptAffirm, shown);
  form->Action(kReboot);
  EXPECT_EQ(shown, "Error / busy reconfigering");
}

// ---- Send Project ----

TEST_F(ControllerDefCmdsTest, SendProjectRunsItsStepsInOrderAndStopsAtTheFirstNo) {
  // Each row stops one step further along or goes to the end. The login check comes first, so even
  // a cancelled save shows GetRecInfo. The history question adds no second GetRecInfo because the
  // definition's recording option is off. Usage is registered after the definition is sent, so a
  // failed upload leaves the server log empty. The order of the rows counts: the first asks for
  // the price, which the page then keeps, so the second has no PricePerUnit. The last
  // CtrlGetStatus of the second row is RefreshStatus, which takes the place of the reboot.
  struct Case {
    const char *what;
    bool save;
    bool uploadFails;
    bool reboot;
    const char *calls;
    const char *main;
    const char *servers;
  } cases[] = {
      {"all the way, reboot", true, false, true, "GetRecInfo, SetDef, CtrlGetStatus, Reset", "AskSaveProject",
       "GetAccountName, StorageUnits '' 30 72, PricePerUnit acme, SetHistCapacity acme Plant 30 paid"},
      {"skip the reboot: the status", true, false, false, "GetRecInfo, SetDef, CtrlGetStatus, CtrlGetStatus",
       "AskSaveProject",
       "GetAccountName, StorageUnits '' 30 72, SetHistCapacity acme Plant 30 paid"},
      {"save cancelled", false, false, false, "GetRecInfo", "AskSaveProject", ""},
      {"upload failed", true, true, false, "GetRecInfo, SetDef", "AskSaveProject", ""},
  };
  for (const Case &c : cases) {
    ClearCalls();
    main.calls.clear();
    server.log.clear();
    main.saveAnswer = c.save;
    RT().script["SetDef"] = [&c](int) { return c.uploadFails ? StatusResult(kRTRemoteFailed, "lost") : kResultOK; };
    // Answers are queued just for the dialogs the row reaches; a dialog that fails to come leaves
    // its answer behind and the pending count below tells.
    if (c.save)
      uploads::AnswerDefinitionUpload(harness);
    if (c.save && !c.uploadFails)
      AnswerReboot(c.reboot);
    form->Action(kSendProject);
    EXPECT_EQ(Joined(Calls()), c.calls) << c.what;
    EXPECT_EQ(Joined(main.calls), c.main) << c.what;
    EXPECT_EQ(Joined(server.log), c.servers) << c.what;
    EXPECT_EQ(harness.pending(), 0u) << c.what;
  }
}

TEST_F(ControllerDefCmdsTest, SendProjectToAnotherAccountNeedsItsLogin) {
  // The controller now names an account other than the definition's "acme", so
  // HistSettingsUnchanged answers 0 and the login is checked. The user is "other", so the check
  // refuses.
  std::snprintf(RT().rec.accountName, sizeof RT().rec.accountName, "someone");
  server.loggedIn = "other";
  std::string shown;
  Expect(kErrorDialogId, kPromptAffirm, shown);
  form->Action(kSendProject);
  EXPECT_EQ(shown, "Error / You are not currently Logged in as (acme), Login to make changes to this account.");
  // No ClearCalls came before, so this covers the whole log since the fixture was built. The
  // refusal comes ahead of the save question as well, which is why the main window was not called.
  EXPECT_EQ(Joined(Calls()), "GetRecInfo");
  EXPECT_TRUE(main.calls.empty());
}

// ---- Retrieve Project ----

TEST_F(ControllerDefCmdsTest, RetrieveProjectReplacesTheControllerUnderAUniqueName) {
  // A second controller holds the name the retrieved definition will bring, which forces
  // MakeUniqueName to find another one.
  projecttree::AddPlant(**project, "Plant");
  ControllerConnection local = controller->GetConnection();
  // The local choice is 1 and the definition held by the controller says 0, while the hosts differ
  // too. After the replacement the host must be the retrieved one and CloudConnect the local one,
  // so a connection taken whole from either side would fail.
  local.CloudConnect = 1;
  controller->SetConnection(local);
  RT().heldName = "Plant"; // taken by another controller of the project
  std::snprintf(RT().heldConnection.Host, sizeof RT().heldConnection.Host, "10.9.9.9");
  RT().heldConnection.CloudConnect = 0;
  std::string shown;
  // Cancel keeps the project as it was.
  Expect(kOkCancelDialogId, kPromptCancel, shown);
  form->Action(kRetrieveProject);
  EXPECT_EQ(shown, "Warnning / Warnning, You are about to replace Vexo(Vexo1) with Vexo(Plant), are you sure you "
                   "want to replace your current Vexo defintion? ");
  // The pointer itself is compared: after Cancel the project must hold the same object, not an
  // equal one.
  EXPECT_EQ(theProjectMgr->GetControllerByCord(CordOf("Vexo1")), controller);
  EXPECT_EQ(theProjectMgr->ControllerCount(), 2);

  Expect(kOkCancelDialogId, kPromptAffirm, shown);
  // The success splash has the same dialog id as the question, so two answers are queued and used
  // in order. The splash is made to stay 11 ticks and nobody presses a button, so the twelfth tick
  // has to close it.
  harness.answer(kOkCancelDialogId, [this](Form &f) {
    // The splash closes itself on its twelfth tick.
    harness.tick(12);
    harness.settle();
    EXPECT_FALSE(f.isopen());
  });
  form->Action(kRetrieveProject);
  // RetrieveProject deleted this definition from the project. The fixture's pointer is cleared
  // because using it from here on would touch freed memory.
  controller = nullptr;
  EXPECT_EQ(theProjectMgr->GetControllerByCord(CordOf("Vexo1")), nullptr);
  // One controller went and one came, so the count stays 2.
  ASSERT_EQ(theProjectMgr->ControllerCount(), 2);
  ControllerDef *taken = Page().Controller();
  ASSERT_NE(taken, nullptr);
  EXPECT_STRNE(taken->GetName(), "Plant");
  // A position of 0 means the new name begins with "Plant": it is derived from the retrieved name
  // and not from the replaced "Vexo1".
  EXPECT_EQ(std::string(taken->GetName()).rfind("Plant", 0), 0u) << taken->GetName();
  EXPECT_EQ(theProjectMgr->GetControllerByCord(CordOf(taken->GetName())), taken);
  EXPECT_STREQ(taken->GetConnection().Host, "10.9.9.9");
  EXPECT_EQ(taken->GetConnection().CloudConnect, 1) << "the local cloud-connect choice";
  // The comm "held" belongs to the definition the run time handed over, so finding it shows that
  // the contents were replaced and not just the name and connection.
  EXPECT_NE(taken->FindCommIndex("held"), -1);
  EXPECT_EQ(Page().RunTime(), theProjectMgr->GetControllerRT(CordOf(taken->GetName())));
  EXPECT_EQ(harness.text(*form, kName), taken->GetName());
  ASSERT_FALSE(main.calls.empty());
  EXPECT_EQ(main.calls.back(), std::string("Rebuild ") + taken->GetName());
  // The new controller's run time was asked for its history settings and status.
  const std::vector<std::string> calls = dynamic_cast<PageRT *>(Page().RunTime())->Calls();
  // The new run time has its own log, read here from its start without the mark. GetRecList
  // follows GetRecInfo because the list stamps differ, and CtrlGetStatus comes last because
  // RetrieveProject reads the history settings before it refreshes the status.
  EXPECT_EQ(Joined(calls), "GetRecInfo, GetRecList, CtrlGetStatus");
}

// Equal names lead to the shorter question without the two names. The failing GetDef then ends the
// command before anything of the project is touched, so the page keeps the very same definition
// object.
TEST_F(ControllerDefCmdsTest, RetrieveProjectOfTheSameNameAndItsFailure) {
  std::string shown;
  Expect(kOkCancelDialogId, kPromptCancel, shown);
  form->Action(kRetrieveProject);
  EXPECT_EQ(shown, "Are you sure? / Download complete, are you sure you want to replace your current Vexo "
                   "defintion? ");
  RT().script["GetDef"] = [](int) { return StatusResult(kRTRemoteFailed, "no definition"); };
  Expect(kOkCancelDialogId, kPromptAffirm, shown);
  form->Action(kRetrieveProject);
  EXPECT_EQ(shown, "Error / no definition");
  EXPECT_EQ(Page().Controller(), controller);
}

// ---- Sync All Devices ----

TEST_F(ControllerDefCmdsTest, SyncAllDevicesByStepsOfTheControllerAndItsDevices) {
  // The one device the cases look at, at address 10. Its second stamp is what the scripted
  // controller reports as the running program when the device counts as in step.
  DeviceDef *room = theProjectMgr->GetDeviceByCord(CordOf("Vexo1", "bus", 10));
  ASSERT_NE(room, nullptr);
  // The recording option is off here, so no row has a history question or a GetRecInfo. Out of
  // step, the first CtrlGetStatus is the comparison and the second belongs to sending the
  // definition. An offline device that the user agrees to skip still leads to the reboot question,
  // with the other text.
  struct Case {
    const char *what;
    bool inStep;
    bool offline;
    bool continueOffline;
    bool programsInStep;
    const char *calls;
  } cases[] = {
      {"in step, devices in step", true, false, true, true, "CtrlGetStatus, CommScanIdent 10"},
      {"out of step", false, false, true, true, "CtrlGetStatus, SetDef, CtrlGetStatus, CommScanIdent 10"},
      {"offline, cancelled", true, true, false, true, "CtrlGetStatus, CommScanIdent 10"},
      {"offline, continued", true, true, true, true, "CtrlGetStatus, CommScanIdent 10"},
  };
  for (const Case &c : cases) {
    ClearCalls();
    main.calls.clear();
    // An empty status has stamp sums of 0, which do not match the definition, so the definition is
    // sent. The matching record is built anew for each case.
    RT().status = c.inStep ? InStep() : CtrlStatusInfo();
    RT().programId = c.programsInStep ? static_cast<uint64_t>(room->GetStamps().Second()) : 0;
    RT().script["CommScanIdent"] = [&c](int) {
      return c.offline ? StatusResult(kRTDeviceError, "no answer") : kResultOK;
    };
    if (!c.inStep)
      uploads::AnswerDefinitionUpload(harness);
    // Each row gets as far as the device scan, so its dialog is answered without a condition.
    LetWorkerRun(258);
    std::string shown;
    if (c.offline)
      Expect(kOkCancelDialogId, c.continueOffline ? kPromptAffirm : kPromptCancel, shown);
    std::string rebootText;
    if (!c.offline || c.continueOffline)
      AnswerReboot(false, &rebootText);
    form->Action(kSyncAll);
    EXPECT_EQ(Joined(DistinctCalls()), c.calls) << c.what;
    EXPECT_EQ(Joined(main.calls), "AskSaveProject") << c.what;
    if (c.offline)
      EXPECT_EQ(shown, "Warnning / Warnning, some devices appear offline, these devices will be skipped and not be "
                       "sycned.\r\n")
          << c.what;
    // Success is told only when no device was skipped.
    if (!c.offline)
      EXPECT_EQ(rebootText, "You have successfully synced\r\nA Reboot is recommended\r\n") << c.what;
    else if (c.continueOffline)
      EXPECT_EQ(rebootText, "The devices that appear offline were skipped and not synced\r\nA Reboot is "
                            "recommended\r\n")
          << c.what;
    EXPECT_EQ(harness.pending(), 0u) << c.what;
  }

  // A status failure stops at once.
  ClearCalls();
  // The first status request fails, so neither the definition nor a scan may follow; the log must
  // hold that one request.
  RT().script["CtrlGetStatus"] = [](int) { return StatusResult(kRTRemoteFailed, "gone"); };
  std::string shown;
  Expect(kErrorDialogId, kPromptAffirm, shown);
  form->Action(kSyncAll);
  EXPECT_EQ(shown, "Error / gone");
  EXPECT_EQ(Joined(Calls()), "CtrlGetStatus");
}

// With the controller recording, the send-history question comes before the
// first step that can lose history (the definition sent, an upload, the
// reboot) and only once; a controller and devices in step are not asked
// about.
TEST_F(ControllerDefCmdsTest, SyncAllDevicesAsksAboutHistoryOnlyBeforeAStepThatCanLoseIt) {
  DeviceDef *room = theProjectMgr->GetDeviceByCord(CordOf("Vexo1", "bus", 10));
  ASSERT_NE(room, nullptr);
  // Both the definition's option and the controller's flag must be set, or AskSendHistoryFirst
  // returns without a question.
  controller->SetCloudHistOption(1);
  RT().rec.recording = 1;
  // GetRecInfo marks the moment the question is asked. In "out of step" it comes before SetDef and
  // does not come again before Reset, because the answer is remembered for the rest of the sync.
  // In "all in step, reboot" nothing can lose history until the reboot is chosen, so it comes
  // after the scan. In "a device out of step, Cancel" it comes between the scan and the upload,
  // which is then not started.
  struct Case {
    const char *what;
    bool inStep;
    bool programsInStep;
    bool reboot;
    int32_t button; ///< the answer to the question; 0: none asked
    const char *calls;
  } cases[] = {
      {"all in step", true, true, false, 0, "CtrlGetStatus, CommScanIdent 10"},
      {"all in step, reboot", true, true, true, kNo, "CtrlGetStatus, CommScanIdent 10, GetRecInfo, Reset"},
      {"all in step, reboot, Cancel", true, true, true, kPromptCancel,
       "CtrlGetStatus, CommScanIdent 10, GetRecInfo"},
      {"out of step", false, true, true, kNo,
       "CtrlGetStatus, GetRecInfo, SetDef, CtrlGetStatus, CommScanIdent 10, Reset"},
      {"out of step, Cancel", false, true, false, kPromptCancel, "CtrlGetStatus, GetRecInfo"},
      {"a device out of step, Cancel", true, false, false, kPromptCancel,
       "CtrlGetStatus, CommScanIdent 10, GetRecInfo"},
  };
  for (const Case &c : cases) {
    ClearCalls();
    RT().status = c.inStep ? InStep() : CtrlStatusInfo();
    RT().programId = c.programsInStep ? static_cast<uint64_t>(room->GetStamps().Second()) : 0;
    // The dialogs in the order they come.
    std::string shown;
    // The definition goes out only where the controller is out of step and the question was not
    // cancelled. The scan and what follows it are reached when the controller was in step from the
    // start or this is true.
    const bool sent = !c.inStep && c.button != kPromptCancel;
    if (!c.inStep)
      AnswerHistoryQuestion(c.button, shown);
    if (sent)
      uploads::AnswerDefinitionUpload(harness);
    if (c.inStep || sent)
      LetWorkerRun(258);
    if (c.inStep && !c.programsInStep)
      AnswerHistoryQuestion(c.button, shown);
    // The one row with a device out of step is cancelled before its upload, so the reboot question
    // is expected just where the programs match.
    if (c.programsInStep && (c.inStep || sent))
      AnswerReboot(c.reboot);
    if (c.inStep && c.programsInStep && c.reboot)
      AnswerHistoryQuestion(c.button, shown);
    form->Action(kSyncAll);
    EXPECT_EQ(Joined(DistinctCalls()), c.calls) << c.what;
    EXPECT_EQ(shown, c.button ? "Send history data?" : "") << c.what;
    EXPECT_EQ(harness.pending(), 0u) << c.what;
  }
}

TEST_F(ControllerDefCmdsTest, SyncAllDevicesUploadsTheDevicesOutOfStep) {
  RT().status = InStep();
  RT().programId = 0; // every device's program differs
  // The upload's precheck scan of the device fails: "Upload Errors".
  RT().script["CommScanIdent"] = [](int call) {
    // The early answer succeeds, so the scan finds the device present and, with program id 0, out
    // of step. From call 2 on the device does not reply, which makes the upload's own check fail.
    return call >= 2 ? StatusResult(kRTDeviceError, "no reply") : kResultOK;
  };
  LetWorkerRun(258);
  LetWorkerRun(kUploadMultiDialogId);
  std::string shown;
  Expect(kErrorDialogId, kPromptAffirm, shown);
  form->Action(kSyncAll);
  // Only the beginning is compared, since details of the failed device may follow. No reboot
  // answer is queued: the sync ends at the upload error.
  EXPECT_EQ(shown.rfind("Upload Errors / 1/1 Failed", 0), 0u) << shown;
}

// ---- history settings ----

TEST_F(ControllerDefCmdsTest, ReadHistorySettingsTakesTheControllersSettings) {
  Cord point;
  point.Set("Vexo1", "bus", 10, "T1");
  RT().recList = {point, point};
  // The list id and the list's time are given different values, 77 and 5000, so that the check of
  // the stamp below shows which of the two the definition keeps.
  RT().recListId = 77;
  RT().rec.recListTime = 5000;
  std::snprintf(RT().rec.accountName, sizeof RT().rec.accountName, "acme");
  std::snprintf(RT().rec.historyName, sizeof RT().rec.historyName, "Spare");
  RT().rec.recordRate = 120;
  RT().rec.recording = 1;
  server.capacity = 720;
  // Enabled on purpose, so that the check further down proves the reading disabled it: settings
  // just read have nothing left to apply.
  form->enable(kApplyHistSettings, true);
  ASSERT_TRUE(harness.press(*form, kReadHistSettings));
  EXPECT_EQ(controller->CountRecordedPoints(), 2);
  EXPECT_EQ(controller->GetRecordedListStamp(), 5000) << "the controller's stamp";
  EXPECT_STREQ(controller->GetCloudHistName(), "Spare");
  EXPECT_EQ(controller->GetCloudHistRate(), 120);
  EXPECT_EQ(controller->GetCloudHistOption(), 1);
  EXPECT_EQ(controller->GetCloudHistPlan(), 720);
  EXPECT_EQ(harness.text(*form, kCapacity), "2 years");
  EXPECT_EQ(harness.text(*form, kPoints), "2 points");
  EXPECT_EQ(harness.text(*form, kHistName), "Spare");
  EXPECT_FALSE(harness.enabled(*form, kApplyHistSettings));
  EXPECT_TRUE(harness.enabled(*form, kStopRecording));
  EXPECT_FALSE(harness.enabled(*form, kStartRecording));
  // The capacity is asked for the storage name the controller reported, not for "Plant", which the
  // definition held until now.
  EXPECT_EQ(server.log.front(), "GetHistCapacity acme Spare");

  // The same stamp again: the list is not fetched; a blank name skips the
  // capacity and disables the settings.
  ClearCalls();
  server.log.clear();
  // A blank storage name leaves the plan as it was, and the log below shows the earlier 720 days
  // used again for the cost. The list stamp is still 5000 on both sides, so GetRecInfo is the
  // single call to the controller.
  RT().rec.historyName[0] = '\0';
  ASSERT_TRUE(harness.press(*form, kReadHistSettings));
  EXPECT_EQ(Joined(Calls()), "GetRecInfo");
  EXPECT_EQ(Joined(server.log), "StorageUnits '' 720 53") << "the cost only, its price kept";
  EXPECT_FALSE(harness.enabled(*form, kCapacity));

  RT().script["GetRecInfo"] = [](int) { return StatusResult(kRTRemoteFailed, "down"); };
  std::string shown;
  Expect(kErrorDialogId, kPromptAffirm, shown);
  ASSERT_TRUE(harness.press(*form, kReadHistSettings));
  EXPECT_EQ(shown, "Error / down");
}

TEST_F(ControllerDefCmdsTest, TheLoginCheckOfTheHistorySettings) {
  // The values of unchanged steer CheckCloudLogin: 1 lets the change go on without a login, 2
  // stops it because the controller could not be asked, 0 makes it depend on the account logged
  // in. A blank storage name gives 1 before the controller is asked at all.
  struct Case {
    const char *what;
    const char *definitionName; ///< storage name in the definition
    bool recInfoFails;
    const char *controllerAccount;
    const char *loggedIn;
    const char *account; ///< what the login gives ("" refused)
    int32_t unchanged;
    bool allowed;
    const char *prompt;
  } cases[] = {
      {"blank name", "", false, "acme", "", "", 1, true, ""},
      {"GetRecInfo fails", "Plant", true, "acme", "", "", 2, false, "Error / down"},
      {"same account and name", "Plant", false, "acme", "", "", 1, true, ""},
      {"another account, logged in as ours", "Plant", false, "else", "acme", "acme", 0, true, ""},
      {"another account, logged in as another", "Plant", false, "else", "bob", "bob", 0, false,
       "Error / You are not currently Logged in as (acme), Login to make changes to this account."},
      // A cancelled or refused login still says which account it needs.
      {"another account, login refused", "Plant", false, "else", "", "", 0, false,
       "Error / You are not currently Logged in as (acme), Login to make changes to this account."},
  };
  for (const Case &c : cases) {
    controller->SetCloudHistNames("acme", c.definitionName);
    RT().script["GetRecInfo"] = [&c](int) { return c.recInfoFails ? StatusResult(kRTRemoteFailed, "down") : kResultOK; };
    std::snprintf(RT().rec.accountName, sizeof RT().rec.accountName, "%s", c.controllerAccount);
    server.loggedIn = c.loggedIn;
    server.account = c.account;
    server.log.clear();
    std::string shown;
    if (*c.prompt)
      Expect(c.recInfoFails ? kOkCancelDialogId : kErrorDialogId, kPromptAffirm, shown);
    // This direct call already shows the GetRecInfo error. CheckCloudLogin makes the same call
    // inside and shows it again, which is why a second answer is queued below for that case. A
    // login error is shown by CheckCloudLogin alone, so its answer waits through this line.
    EXPECT_EQ(Page().HistSettingsUnchanged(), c.unchanged) << c.what;
    if (*c.prompt && c.recInfoFails)
      Expect(kOkCancelDialogId, kPromptAffirm, shown);
    EXPECT_EQ(Page().CheckCloudLogin(), c.allowed) << c.what;
    EXPECT_EQ(shown, c.prompt) << c.what;
    // GetAccountName is logged as soon as the login is asked for, so an empty log shows that the
    // user was not bothered.
    const bool asked = !server.log.empty();
    EXPECT_EQ(asked, c.unchanged == 0) << c.what << ": the login only for another account";
    EXPECT_EQ(harness.pending(), 0u) << c.what;
  }
}

TEST_F(ControllerDefCmdsTest, ApplyHistorySettingsSendsThemAndRegistersTheUsage) {
  Cord point;
  point.Set("Vexo1", "bus", 10, "T1");
  controller->AssignRecordedPoints({point});
  controller->SetRecordedListStamp(42);
  // No storage units means a cost of 0, and RegisterHistUsage registers a cost of exactly 0 as
  // free.
  server.units = 0.0f; // a free storage
  form->enable(kApplyHistSettings, true);
  ASSERT_TRUE(harness.press(*form, kApplyHistSettings));
  // The scripted run time writes down what it was sent: one point, the rate 60, the account, the
  // storage and the list stamp 42, which shows that the stamp travels along with the points.
  EXPECT_EQ(RT().settingsSent, "1 60 acme Plant 42");
  EXPECT_EQ(server.log.back(), "SetHistCapacity acme Plant 30 free");
  EXPECT_FALSE(harness.enabled(*form, kApplyHistSettings));

  // Logged in as another account: nothing is registered.
  server.log.clear();
  // Both are set: the name the login gives, and the account the manager compares with "acme". The
  // log then holds the login request alone, so neither the cost nor the registration was reached.
  server.loggedIn = "bob";
  server.account = "bob";
  std::string shown;
  Expect(kErrorDialogId, kPromptAffirm, shown);
  EXPECT_FALSE(Page().RegisterHistUsage());
  EXPECT_EQ(shown, "Error / You are not currently Logged in as (acme), Login to make changes to this account.");
  EXPECT_EQ(Joined(server.log), "GetAccountName");

  // A refusal of the controller, and one of the server.
  server.loggedIn = server.account = "acme";
  RT().script["SetRecordingSettings"] = [](int) { return StatusResult(kRTRemoteFailed, "busy"); };
  form->enable(kApplyHistSettings, true);
  Expect(kOkCancelDialogId, kPromptAffirm, shown);
  ASSERT_TRUE(harness.press(*form, kApplyHistSettings));
  EXPECT_EQ(shown, "Error / busy");
  // ApplyHistSettings returns before it registers the usage or disables the button, so the user
  // can try again.
  EXPECT_TRUE(harness.enabled(*form, kApplyHistSettings));
  server.setUsageOk = false;
  Expect(kErrorDialogId, kPromptAffirm, shown);
  EXPECT_FALSE(Page().RegisterHistUsage());
  EXPECT_EQ(shown, "Error / usage refused");
}

TEST_F(ControllerDefCmdsTest, ManageHistoryNamesStoresTheChosenName) {
  // Choosing a name also asks the server for the days kept under it, so the definition's plan
  // changes from 30 to the 60 scripted here.
  server.manageChoice = "Fresh";
  server.capacity = 60;
  ASSERT_TRUE(harness.press(*form, kManageHistNames));
  EXPECT_STREQ(controller->GetCloudHistName(), "Fresh");
  EXPECT_EQ(controller->GetCloudHistPlan(), 60);
  EXPECT_EQ(harness.text(*form, kHistName), "Fresh");
  EXPECT_EQ(server.log[0], "GetAccountName");
  EXPECT_EQ(server.log[1], "ManageHistNames acme");
  // Without an account the definition's name is applied as it is.
  server.account.clear();
  server.log.clear();
  ASSERT_TRUE(harness.press(*form, kManageHistNames));
  EXPECT_STREQ(controller->GetCloudHistName(), "Fresh");
  EXPECT_EQ(server.log[1], "GetHistCapacity acme Fresh");
}

TEST_F(ControllerDefCmdsTest, StartAndStopRecordingSendTheStampsAsHalves) {
  // The run time's copy of the definition's stamp, in step at the start; it
  // takes the new stamp when it holds the old one, as a controller does.
  int64_t copy = controller->GetStamps().First();
  // The stamp the copy held in the round before, kept to show that each press brings a new one.
  int64_t stamp = copy;
  for (bool start : {true, false}) {
    const int64_t before = controller->GetStamps().First();
    ASSERT_TRUE(harness.press(*form, start ? kStartRecording : kStopRecording));
    const int64_t after = controller->GetStamps().First();
    EXPECT_NE(after, before) << "the definition changed: it has a new stamp";
    EXPECT_EQ(controller->GetCloudHistOption(), start ? 1 : 0);
    // The order is old low, old high, new low, new high. A stamp of 0x0000000200000005 goes over
    // as low 5 and high 2.
    EXPECT_EQ(RT().recordHalves,
              (std::vector<int32_t>{static_cast<int32_t>(before & 0xFFFFFFFF), static_cast<int32_t>(before >> 32),
                                    static_cast<int32_t>(after & 0xFFFFFFFF), static_cast<int32_t>(after >> 32)}));
    ASSERT_EQ(RT().recordHalves.size(), 4u);
    // Puts two halves back together. Each goes through uint32_t first: a low half such as
    // 0x80000000 is negative as int32_t, and widening it directly would set all the upper bits and
    // spoil the high half.
    const auto joined = [](int32_t low, int32_t high) {
      return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) |
                                  static_cast<uint32_t>(low));
    };
    // The copy moves on only if the old stamp that was sent matches it. Were SetRecording to send
    // the wrong stamp as the old one, the copy would stay behind and the next check would fail.
    if (copy == joined(RT().recordHalves[0], RT().recordHalves[1]))
      copy = joined(RT().recordHalves[2], RT().recordHalves[3]);
    EXPECT_EQ(copy, controller->GetStamps().First()) << "the run time stays in step with the definition";
    EXPECT_NE(copy, stamp);
    stamp = copy;
    EXPECT_EQ(harness.enabled(*form, kStopRecording), start);
    EXPECT_EQ(harness.enabled(*form, kStartRecording), !start);
  }
  // A refusal keeps the new buttons and flag.
  RT().script["StartRecord"] = [](int) { return StatusResult(kRTRemoteFailed, "refused"); };
  std::string shown;
  Expect(kOkCancelDialogId, kPromptAffirm, shown);
  ASSERT_TRUE(harness.press(*form, kStartRecording));
  EXPECT_EQ(shown, "Error / refused");
  // SetRecording changes the option and the buttons before it asks the run time and does not take
  // them back on an error.
  EXPECT_EQ(controller->GetCloudHistOption(), 1);
  EXPECT_TRUE(harness.enabled(*form, kStopRecording));
}

TEST_F(ControllerDefCmdsTest, SendHistoryNowRefreshesTheStatusAfterASend) {
  std::snprintf(RT().status.cloudRecordingName, sizeof RT().status.cloudRecordingName, "Plant");
  RT().status.firmwareVersion = 120;
  ASSERT_TRUE(harness.press(*form, kScanStatus));
  // Drops the status request of the scan just made, which would otherwise stand in front of the
  // sequence compared below.
  ClearCalls();
  LetWorkerRun(kProgressDialogId);
  ASSERT_TRUE(harness.press(*form, kSendHistoryNow));
  EXPECT_EQ(Joined(Calls()), "ForceHistSend, GetHistSendInfo, CtrlGetStatus");
  ClearCalls();
  // With a failed send ForceSendHistData answers false, so RefreshStatus is not called. Two
  // dialogs come: the progress dialog and then the error.
  RT().historySendFails = true;
  LetWorkerRun(kProgressDialogId);
  harness.answer(kErrorDialogId, [this](Form &f) { harness.press(f, kPromptAffirm); });
  ASSERT_TRUE(harness.press(*form, kSendHistoryNow));
  EXPECT_EQ(Joined(Calls()).find("CtrlGetStatus"), std::string::npos);
}

TEST_F(ControllerDefCmdsTest, HelpWarnsWhenTheHelpFileIsMissing) {
  // Points the program at a folder that does not exist, so the help file cannot be found. The
  // variable belongs to the whole process and is removed below for the tests that follow.
  setenv("QUILLON_RESOURCES", "/nonexistent-help/", 1);
  std::string shown;
  // The warning is caught as a plain QDialog and not by a form id, so its window title is what
  // identifies it.
  harness.answerdialog([&shown](QDialog &d) {
    shown = d.windowTitle().toStdString();
    d.reject();
  });
  ASSERT_TRUE(harness.press(*form, kHistHelp));
  unsetenv("QUILLON_RESOURCES");
  EXPECT_EQ(shown, "Help");
}

} // namespace netidenttest

// ---- end to end: the remote run time at the stand-in controller ----

namespace netidenttest {

/// The page over a controller reached directly at the stand-in controller
/// through the program's remote run time, with the program's cloud-history
/// client at the stand-in cloud-history server.
class ControllerDefCmdsStandInTest : public ControllerDefIdentTest {
protected:
  ControllerDefCmdsStandInTest() {
    ControllerRTFactories factories;
    factories.ControllerRTRemoteDirectFactory = [](const char *host, int32_t port, const char *password) {
      return new ControllerRTRemoteDirect(host, port, password);
    };
    SetControllerRTFactories(factories);
    SetControllerCloudServicesMaker([this] {
      return std::unique_ptr<ControllerCloudServices>(
          new WithScriptedLogin(NewControllerCloudServices(), server, true));
    });
    // The cloud-history server is looked for four ports above the cloud base, so the base is set
    // four below the kit's port: a kit listening at 40004 needs the base 40000.
    MoveFixedServerPort(FixedServerPort::kCloudBase, history.Port() - 4);
    ResetServerLookups();
    SetCloudHistHost("127.0.0.1");
    ControllerConnection c = controller->GetConnection();
    std::snprintf(c.Host, sizeof c.Host, "127.0.0.1");
    c.Port = nc.Port();
    std::snprintf(c.Password, sizeof c.Password, "pw");
    controller->SetConnection(c);
    theProjectMgr->RecreateControllerRT(CordOf("Vexo1"));
    // Replacing the page destroys the former one, so the form pointer taken from it must be
    // renewed at once.
    page.reset(CreateControllerDefIdent(*host));
    form = dynamic_cast<Form *>(page.get());
    Show();
  }
  void TearDown() override {
    // The base fixture is taken down first, and the ports and lookups are put back after it. They
    // are shared by the whole process, and later tests expect the usual ones.
    ControllerDefIdentTest::TearDown();
    RestoreFixedServerPorts();
    ResetServerLookups();
  }
  void AnswerReboot(bool reboot) {
    harness.answer(kOkRebootDialogId, [this, reboot](Form &f) { harness.press(f, reboot ? kRebootDevice : kSkip); });
  }
  static std::vector<uint8_t> OuterBytes(ControllerDef &controller) {
    // Writes the definition as the program does for the controller. The inner scope ends the
    // writer before the bytes are read, and they are copied because the stream goes at the return.
    std::unique_ptr<bStreamPlus> stream(CreatebStreamPlus(4096));
    {
      pStreamWriter w(stream.get(), 1, 1);
      controller.Write(w, true);
    }
    return std::vector<uint8_t>(stream->Data(), stream->Data() + stream->Size());
  }
  /// The controller's answer to GetRecInfo.
  static NcAnswer RecInfoAnswer(uint64_t listStamp, int32_t rate, uint8_t recording, const char *account,
                                const char *storage) {
    // The order of the fields is the record's layout: list stamp, rate, recording flag, account,
    // storage. Swapping two of them would make the client read wrong values.
    return NcAnswer::Record(NcRecordBytes(kNcGetRecInfo, 100, [=](pStreamW &w) {
      w.PutUInt64(listStamp), w.PutInt32(rate), w.PutByte(recording), w.PutString(account), w.PutString(storage);
    }));
  }
  static std::string Layout(ControllerDef &controller) {
    // Describes the comms and devices in order, without stamps or settings: a comm "bus" with a
    // device "A" at address 10 gives "bus: A@10; ". That makes two definitions comparable although
    // they are different objects under different names.
    std::string text;
    for (int32_t i = 0; i < controller.CommCount(); ++i) {
      CommDef *comm = controller.GetComm(i);
      text += std::string(comm->GetName()) + ":";
      for (int32_t d = 0; d < comm->DeviceCount(); ++d)
        text += " " + std::string(comm->GetDevice(d)->GetName()) + "@" +
                std::to_string(comm->GetDevice(d)->GetAddress());
      text += "; ";
    }
    return text;
  }

  CloudHistServerKit history;
  // The password here must be the one the constructor writes into the connection.
  NcStandIn nc{"pw"};
};

TEST_F(ControllerDefCmdsStandInTest, SendAndRetrieveProjectRoundTripTheDefinition) {
  // The layout and the bytes are taken before the name is changed below, so they describe the
  // definition as it was sent.
  const std::string layout = Layout(*controller);
  const std::vector<uint8_t> sent = OuterBytes(*controller);
  uploads::AnswerDefinitionUpload(harness);
  AnswerReboot(false);
  form->Action(kSendProject);
  ASSERT_EQ(nc.Definitions().size(), 1u);
  EXPECT_EQ(nc.Definitions()[0], sent);

  // The project's controller is renamed and another takes its old name: the
  // retrieved one, named "Vexo1", gets a name of its own.
  Enter(kName, "Local");
  projecttree::AddPlant(**project, "Vexo1");
  // The buffer is first given the largest size compression can need and then cut to the length
  // really written, so that no unused bytes are handed out as part of the definition.
  std::vector<uint8_t> block(CompressedBlockBound(sent.size()));
  size_t length = 0;
  ASSERT_TRUE(CompressBlock(sent.data(), sent.size(), block.data(), block.size(), length));
  block.resize(length);
  nc.HoldDefinition(block);
  std::string shown;
  Expect(kOkCancelDialogId, kPromptAffirm, shown);
  // Answers the splash, which comes after the replacement and just before the settings are read.
  // Scripting the GetRecInfo answer at this point has it ready for that read.
  harness.answer(kOkCancelDialogId, [this](Form &) {
    // The controller's recording settings for the read that follows.
    nc.Script(RecInfoAnswer(0, 300, 1, "acme", "Plant"));
    harness.tick(12);
    harness.settle();
  });
  form->Action(kRetrieveProject);
  EXPECT_EQ(shown, "Warnning / Warnning, You are about to replace Vexo(Local) with Vexo(Vexo1), are you sure you "
                   "want to replace your current Vexo defintion? ");
  // The old definition was deleted by the retrieval, so the fixture's pointer is given up before
  // anything else is checked.
  controller = nullptr;
  ControllerDef *taken = Page().Controller();
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(theProjectMgr->ControllerCount(), 2);
  EXPECT_EQ(theProjectMgr->FindController("Local"), -1);
  EXPECT_STRNE(taken->GetName(), "Vexo1");
  // The retrieved controller has another name, so the comparison is made on its comms and devices.
  EXPECT_EQ(Layout(*taken), layout);
  EXPECT_EQ(taken->GetConnection().Port, nc.Port());
  ASSERT_NE(Page().RunTime(), nullptr);
  EXPECT_EQ(Page().RunTime()->GetLinkState(), 1) << "the new run time reached the stand-in";
  EXPECT_STREQ(taken->GetCloudHistName(), "Plant") << "the recording settings were read";
  EXPECT_EQ(taken->GetCloudHistRate(), 300);
  EXPECT_EQ(taken->GetCloudHistOption(), 1);
}

TEST_F(ControllerDefCmdsStandInTest, HistorySettingsReachTheControllerAndTheUsageTheHistoryServer) {
  KitHistStorage storage;
  storage.account = "acme";
  storage.days = 90;
  history.AddStorage("Plant", storage);
  // A cost of 0 makes the usage count as free, which arrives as the last field, b:1, of the
  // registration checked below.
  history.SetCost(0.0f);
  controller->SetCloudHistNames("acme", "Plant");
  controller->SetCloudHistRate(120);
  controller->SetCloudHistPlan(90);
  form->enable(kApplyHistSettings, true);
  // Marks where the requests of this action begin; those made while the page was opened are not
  // searched.
  const size_t before = nc.Requests().size();
  // Answers the login check with the definition's own account and storage, so applying may go on.
  nc.Script(RecInfoAnswer(7, 120, 0, "acme", "Plant"));
  ASSERT_TRUE(harness.press(*form, kApplyHistSettings));
  bool settingsSent = false;
  const std::vector<NcRequest> requests = nc.Requests();
  for (size_t i = before; i < requests.size(); ++i)
    settingsSent |= requests[i].commandId == kNcSetRecordingSettings;
  EXPECT_TRUE(settingsSent);
  // The flag guards the loop: without it a registration that was not sent would leave its fields
  // unchecked and the test would pass.
  bool registered = false;
  for (const KitHistRequest &r : history.Requests())
    if (r.requestId == 900007) {
      registered = true;
      EXPECT_EQ(r.fields, (std::vector<std::string>{"t:acme", "t:Plant", "i:90", "b:1"}));
    }
  EXPECT_TRUE(registered);
  EXPECT_FALSE(harness.enabled(*form, kApplyHistSettings));

  // Reading them back takes what the controller answers, and the capacity
  // the history server keeps.
  nc.Script(RecInfoAnswer(7, 600, 1, "acme", "Plant"));
  // The rate goes from 120 to 600 and recording comes on, both from the controller's answer. The
  // 90 days are not in that answer; they come from the history server.
  ASSERT_TRUE(harness.press(*form, kReadHistSettings));
  EXPECT_EQ(controller->GetCloudHistRate(), 600);
  EXPECT_EQ(controller->GetCloudHistOption(), 1);
  EXPECT_EQ(controller->GetCloudHistPlan(), 90);
  EXPECT_EQ(harness.text(*form, kRate), "600");
}

// The low-memory line tells of a controller's own task. The controller at
// the stand-in reports its task with the least memory: below 2048 bytes the
// line comes, above it not. Simulated, the controller is run by this program,
// which has no such task: no line.
TEST_F(ControllerDefCmdsStandInTest, TheLowMemoryLineComesOnlyFromAControllersOwnTask) {
  // Builds the controller's status with the free memory given. The other fields stay the same, so
  // the memory alone decides whether the warning line appears.
  auto statusAnswer = [](int32_t freeBytes) {
    CtrlStatusInfo status;
    std::snprintf(status.version, sizeof status.version, "7.2");
    status.flags = kCtrlOnLine | kCtrlScanning;
    status.firmwareVersion = 120;
    status.taskId = 4;
    std::snprintf(status.taskName, sizeof status.taskName, "scan");
    status.taskFreeMemory = freeBytes;
    return NcAnswer::Record(
        NcRecordBytes(kNcCtrlGetStatus, 112, [&](pStreamW &w) { NcWriteStatusRecord(w, 110, status); }));
  };
  const std::string line = "Warnning Task(4::scan) ran on low mem( 1000 Bytes )\r\nThis is could lead to an "
                           "unexpected system reboot.\r\n";
  nc.Script(statusAnswer(1000));
  ASSERT_TRUE(harness.press(*form, kScanStatus));
  std::string text = harness.text(*form, kStatusText);
  EXPECT_NE(text.find(line), std::string::npos) << text;
  // 50000 bytes lie above the limit of 2048, while the 1000 before lay below it. The check for
  // "Remote IP" makes sure a status was really shown, since an empty text would also lack the
  // warning.
  nc.Script(statusAnswer(50000));
  ASSERT_TRUE(harness.press(*form, kScanStatus));
  text = harness.text(*form, kStatusText);
  EXPECT_EQ(text.find("Warnning Task"), std::string::npos) << text;
  EXPECT_NE(text.find("Remote IP"), std::string::npos) << text;

  // Simulated: the hosted run time of the program.
  const ControllerRTFactories remoteOnly = GetControllerRTFactories();
  simtest::CommFactoriesScope comms;
  ControllerRTFactories factories = remoteOnly;
  AddRunTimeFactories(factories);
  SetControllerRTFactories(factories);
  InstallSimulatorFactories();
  // The recorder is made before simulation starts and released after the press that ends it, so it
  // is there for as long as the hosted run time is.
  CreateHistRecorder();
  ASSERT_TRUE(harness.press(*form, kSimulate));
  ASSERT_EQ(harness.text(*form, kSimulate), "Simulate Off");
  ASSERT_NE(dynamic_cast<ControllerRTLocal *>(Page().RunTime()), nullptr) << "run by this program";
  ASSERT_TRUE(harness.press(*form, kScanStatus));
  text = harness.text(*form, kStatusText);
  EXPECT_EQ(text.rfind("Vexo Firmware Ver:V636", 0), 0u) << text;
  EXPECT_EQ(text.find("Warnning"), std::string::npos) << text;
  EXPECT_EQ(text.find("low mem"), std::string::npos) << text;
  ASSERT_TRUE(harness.press(*form, kSimulate)); // back to the stand-in
  ReleaseHistRecorder();
}

} // namespace netidenttest
