// The network controller's identity page over a project of one network
// controller, its run time scripted and its servers answered by scripted
// services: binding and what the page shows, the identity and connection
// edits, the simulate switch, Find, the non-volatile commands, the server
// status with the in-step rule, the capacity, the cost estimate, the
// pickers and the history settings controls.
#include "nodepages/ControllerDefIdentFixtures_test.h"

#include "net/UdpSocket.h"

#include <gtest/gtest.h>

#include <QPushButton>

#include <cstring>
#include <string>
#include <vector>

namespace netidenttest {

// ---- binding and what the page shows ----

TEST_F(ControllerDefIdentTest, TheFillShowsTheControllerAndItsConnection) {
  // The record is held here as a copy, so edits to c reach the controller only through
  // SetConnection. The same copy is reused further down, which keeps this host, port and password
  // when the cloud fields are added.
  ControllerConnection c = controller->GetConnection();
  std::snprintf(c.Host, sizeof c.Host, "10.0.0.7");
  c.Port = 8160;
  std::snprintf(c.Password, sizeof c.Password, "s3cret");
  controller->SetConnection(c);
  controller->SetCloudHistNames("acme", "Plant");
  controller->SetCloudHistRate(60);
  controller->SetCloudHistPlan(90);
  // A cost of exactly 0 is shown as "FREE" and "$0.00 / Month". It differs from the -1 of a failed
  // estimate, which leaves both fields empty.
  controller->SetRecordingCost(0.0f);
  Show();
  EXPECT_EQ(harness.text(*form, kName), "Vexo1");
  EXPECT_EQ(harness.text(*form, kAddress), "247");
  EXPECT_EQ(harness.text(*form, kHost), "10.0.0.7");
  EXPECT_EQ(harness.text(*form, kPort), "8160");
  EXPECT_EQ(harness.text(*form, kPassword), "s3cret");
  EXPECT_FALSE(harness.checked(*form, kCloudConnect));
  // Streaming the id into the expectation names the failing control, as the loop would otherwise
  // report the same line for all of them.
  for (int32_t id : {kHost, kPort, kFind})
    EXPECT_TRUE(harness.visible(*form, id)) << id;
  for (int32_t id : {kConnectName, kPickCloudName})
    EXPECT_FALSE(harness.visible(*form, id)) << id;
  EXPECT_EQ(harness.text(*form, kSimulate), "Simulate");
  EXPECT_FALSE(harness.visible(*form, kSimIcon));
  for (int32_t id : {kOnLineIcon, kInSyncIcon, kCloudIcon})
    EXPECT_EQ(Icon(id), kIconOff) << id;
  EXPECT_FALSE(harness.visible(*form, kSaveNV));
  EXPECT_TRUE(harness.enabled(*form, kConnect)) << "link state 0";
  EXPECT_EQ(harness.text(*form, kHistName), "Plant");
  EXPECT_EQ(harness.text(*form, kRate), "60");
  EXPECT_EQ(harness.text(*form, kPoints), "0 points");
  // A plan of 90 days maps to row 3 of the capacity table, whose text is "3 months".
  EXPECT_EQ(harness.text(*form, kCapacity), "3 months");
  EXPECT_EQ(harness.text(*form, kCostDay), "FREE");
  EXPECT_EQ(harness.text(*form, kCostMonth), "$0.00 / Month");
  EXPECT_TRUE(harness.visible(*form, kApplyHistSettings));
  EXPECT_TRUE(harness.enabled(*form, kStartRecording));
  EXPECT_FALSE(harness.enabled(*form, kStopRecording));
  EXPECT_TRUE(harness.enabled(*form, kCapacity));
  EXPECT_TRUE(FormHarness::render(*form, nodepages::NodePageTest::ReviewPath("netident_direct")));
  EXPECT_EQ(FormHarness::crowded(*form), std::vector<std::string>{});

  // The cloud connect layout.
  c.CloudConnect = 1;
  std::snprintf(c.ConnectName, sizeof c.ConnectName, "north");
  controller->SetConnection(c);
  // The link state belongs to a run time, not to the controller's record, so it is set on the
  // newest one. It has to be in place before the next fill, which reads it to decide whether
  // Connect is enabled.
  runTimes.back()->linkState = 1;
  // Binding again while the page is shown refills it at once, so the new record appears without
  // another Show.
  page->setdefcord(CordOf("Vexo1"));
  EXPECT_TRUE(harness.checked(*form, kCloudConnect));
  EXPECT_EQ(harness.text(*form, kConnectName), "north");
  for (int32_t id : {kHost, kPort, kFind, kHostLabel})
    EXPECT_FALSE(harness.visible(*form, id)) << id;
  for (int32_t id : {kConnectName, kPickCloudName, kConnectNameLabel})
    EXPECT_TRUE(harness.visible(*form, id)) << id;
  EXPECT_FALSE(harness.enabled(*form, kConnect)) << "connected";
  EXPECT_TRUE(FormHarness::render(*form, nodepages::NodePageTest::ReviewPath("netident_cloud")));
  EXPECT_EQ(FormHarness::crowded(*form), std::vector<std::string>{});
}

TEST_F(ControllerDefIdentTest, BindingWhileHiddenOrToNoNodeLeavesTheControls) {
  // A page that is not shown takes the Cord but fills nothing. The Show that follows does the fill
  // from the Cord kept here.
  page->setdefcord(CordOf("Vexo1"));
  EXPECT_EQ(harness.text(*form, kName), "") << "not shown: nothing filled";
  Show();
  EXPECT_EQ(harness.text(*form, kName), "Vexo1");
  // An empty Cord unbinds the page: Controller() turns null, while the texts of the last fill stay
  // in the controls.
  page->setdefcord(Cord());
  EXPECT_EQ(Page().Controller(), nullptr);
  EXPECT_EQ(harness.text(*form, kName), "Vexo1") << "the controls stay";
  // Without a node no handler reaches the project, even once it is gone.
  project.reset();
  // Cleared along with the project, so that nothing below works on a node whose project is gone.
  controller = nullptr;
  for (int32_t id : {kFind, kConnect, kSaveNV, kScanStatus, kPickCloudName, kPickHistName, kPickPoints})
    EXPECT_FALSE(form->Action(id)) << id;
  // These calls return nothing to check. They pass by not touching the missing node, and the empty
  // log afterwards shows that no scripted service was asked either.
  form->newselect(kSimulate, -1, 1);
  form->newselect(kCloudConnect, -1, 1);
  page->defevent(CordOf("Vexo1"));
  EXPECT_TRUE(server.log.empty());
  // Showing the page runs the fill path once more, this time with no node bound.
  page->show();
}

// The page compares the event's Cord with its own: "Other" leaves Connect enabled, "Vexo1"
// disables it.
TEST_F(ControllerDefIdentTest, ADefinitionChangeOfItsOwnControllerDisablesConnect) {
  Show();
  page->defevent(CordOf("Other"));
  EXPECT_TRUE(harness.enabled(*form, kConnect));
  page->defevent(CordOf("Vexo1"));
  EXPECT_FALSE(harness.enabled(*form, kConnect));
}

// ---- name and address ----

TEST_F(ControllerDefIdentTest, ATakenNameIsRefusedAndAFreeOneMovesTheControllerAndItsRunTime) {
  // A plant takes the name "Plant", so the clash below is with a node of another kind: names are
  // unique across the project, not just among controllers.
  projecttree::AddPlant(**project, "Plant");
  Show();
  // Connect is switched off by hand first, so finding it enabled afterwards proves that even a
  // refused name enables it.
  form->enable(kConnect, false);
  std::string shown;
  // The answer must be armed before the edit, because the dialog opens and is answered while Enter
  // runs. The string then holds caption and text joined by " / ".
  Expect(kOkCancelDialogId, kPromptAffirm, shown);
  Enter(kName, "Plant");
  EXPECT_EQ(shown, "Node name must be Unique / Node name must be Unique");
  EXPECT_EQ(harness.text(*form, kName), "Vexo1");
  EXPECT_STREQ(controller->GetName(), "Vexo1");
  EXPECT_TRUE(harness.enabled(*form, kConnect));

  // A free name of 60 characters: the first 47 name the controller, its
  // Cord and its run time alike.
  const std::string longName = "North" + std::string(55, 'x');
  const size_t made = runTimes.size();
  Enter(kName, longName);
  // The typed name has 5 + 55 = 60 characters; the 47 kept are "North" and 42 of the x's.
  const std::string cut = longName.substr(0, 47);
  EXPECT_EQ(controller->GetName(), cut);
  // The old Cord must stop finding a run time. The lookups below then find the restarted one under
  // the cut name, and the page must already hold that same run time.
  EXPECT_EQ(theProjectMgr->GetControllerRT(CordOf("Vexo1")), nullptr);
  ASSERT_NE(theProjectMgr->GetControllerRT(CordOf(cut.c_str())), nullptr);
  EXPECT_EQ(Page().RunTime(), theProjectMgr->GetControllerRT(CordOf(cut.c_str())));
  EXPECT_EQ(runTimes.size(), made + 1) << "the run time restarted";
  EXPECT_EQ(theProjectMgr->GetControllerByCord(CordOf(cut.c_str())), controller);
  page->defevent(CordOf(cut.c_str()));
  EXPECT_FALSE(harness.enabled(*form, kConnect)) << "the page's own Cord follows the name";
}

// The rows run in order on one controller, so each stored value depends on the rows before it.
// After "3" is accepted, the four bad inputs that follow all leave 3 in place, until "200"
// replaces it.
TEST_F(ControllerDefIdentTest, TheNodeAddressIsCheckedAgainstTheOtherCommsOnly) {
  Show();
  struct Case {
    const char *typed;
    int32_t stored;
    const char *prompt; ///< caption / text, or "" for none
  } cases[] = {
      {"247", 247, ""},
      {"10", 247, "Node address must be Unique / A device with address (10) already exists."},
      {"3", 3, ""}, // the controller's own comm is not searched
      {"0", 3, "Invalid Node Address / \"0\" is no node address: enter a number from 1 to 254."},
      {"255", 3, "Invalid Node Address / \"255\" is no node address: enter a number from 1 to 254."},
      {"", 3, "Invalid Node Address / \"\" is no node address: enter a number from 1 to 254."},
      {"12a", 3, "Invalid Node Address / \"12a\" is no node address: enter a number from 1 to 254."},
      {"200", 200, ""},
  };
  for (const Case &c : cases) {
    std::string shown;
    // A row without a prompt arms no answer, since the address is taken silently. For the others
    // the first seven characters pick the dialog: texts starting with "Invalid" come in the error
    // dialog, the duplicate address in the one with OK and Cancel.
    if (*c.prompt)
      Expect(std::strncmp(c.prompt, "Invalid", 7) == 0 ? kErrorDialogId : kOkCancelDialogId, kPromptAffirm, shown);
    Enter(kAddress, c.typed);
    EXPECT_EQ(shown, c.prompt) << c.typed;
    EXPECT_EQ(controller->GetInternalDevice()->GetAddress(), c.stored) << c.typed;
    // The field is checked as well as the record: after a refused entry such as "12a" it must go
    // back to the stored number, here "3".
    EXPECT_EQ(harness.text(*form, kAddress), std::to_string(c.stored)) << c.typed;
  }
}

// ---- connection and simulation ----

TEST_F(ControllerDefIdentTest, ConnectionEditsWriteTheRecordAndRestartTheRunTime) {
  // Each edit must restart the run time exactly once. Host and port also enable Connect, while the
  // password leaves it as it was.
  Show();
  struct Case {
    int32_t id;
    const char *typed;
    bool connectEnabled;
  } cases[] = {{kHost, "10.1.2.3", true}, {kPort, "9000", true}, {kPassword, "pw2", false}};
  for (const Case &c : cases) {
    // Reset on each pass, so that an enabled Connect can only come from the edit of this row.
    form->enable(kConnect, false);
    const size_t made = runTimes.size();
    Enter(c.id, c.typed);
    EXPECT_EQ(runTimes.size(), made + 1) << c.id;
    EXPECT_EQ(harness.enabled(*form, kConnect), c.connectEnabled) << c.id;
  }
  // Read back after all three edits, which shows that a later edit keeps the fields written by the
  // earlier ones.
  const ControllerConnection c = controller->GetConnection();
  EXPECT_STREQ(c.Host, "10.1.2.3");
  EXPECT_EQ(c.Port, 9000);
  EXPECT_STREQ(c.Password, "pw2");

  // Cloud connect swaps the controls at once.
  const size_t made = runTimes.size();
  // The press toggles the check box, writes the flag, restarts the run time and swaps the layout
  // in one step; no new fill is asked for here.
  ASSERT_TRUE(harness.press(*form, kCloudConnect));
  EXPECT_EQ(controller->GetConnection().CloudConnect, 1);
  EXPECT_EQ(runTimes.size(), made + 1);
  EXPECT_FALSE(harness.visible(*form, kHost));
  EXPECT_TRUE(harness.visible(*form, kConnectName));
  Enter(kConnectName, "east");
  EXPECT_STREQ(controller->GetConnection().ConnectName, "east");
  EXPECT_STREQ(controller->GetConnection().Host, "10.1.2.3") << "one field at a time";
  ASSERT_TRUE(harness.press(*form, kCloudConnect));
  EXPECT_EQ(controller->GetConnection().CloudConnect, 0);
  EXPECT_TRUE(harness.visible(*form, kHost));
}

TEST_F(ControllerDefIdentTest, SimulateStoresTheFlagAndShowsTheSimulatedLook) {
  Show();
  EXPECT_TRUE(harness.visible(*form, kSimulate));
  // Counted just before the press, so that the check below sees one restart caused by the switch
  // itself.
  const size_t made = runTimes.size();
  ASSERT_TRUE(harness.press(*form, kSimulate));
  EXPECT_EQ(controller->GetRunMode(), 1);
  EXPECT_EQ(runTimes.size(), made + 1);
  EXPECT_EQ(harness.text(*form, kSimulate), "Simulate Off");
  EXPECT_TRUE(harness.checked(*form, kSimulate));
  // The switch is a button that stays down while simulating: its caption
  // names what the next press does, with no check mark beside it.
  auto *button = qobject_cast<QPushButton *>(harness.widget(*form, kSimulate));
  // An assertion rather than an expectation, because the pointer is used in the lines that follow
  // and again at the end of the test.
  ASSERT_NE(button, nullptr);
  EXPECT_TRUE(button->isCheckable());
  EXPECT_TRUE(button->isChecked());
  EXPECT_TRUE(harness.visible(*form, kSimIcon));
  for (int32_t id : {kName, kAddress, kHost, kPort, kPassword, kFind, kConnect, kCloudConnect})
    EXPECT_FALSE(harness.visible(*form, id)) << id;
  EXPECT_TRUE(FormHarness::render(*form, nodepages::NodePageTest::ReviewPath("netident_simulated")));
  EXPECT_EQ(FormHarness::crowded(*form), std::vector<std::string>{});
  // A fill while simulating keeps the look.
  page->setdefcord(CordOf("Vexo1"));
  EXPECT_FALSE(harness.visible(*form, kName));
  // The second press must undo all of it: run mode back to 0, caption back to "Simulate", the
  // button up, the edit controls visible and the simulation icon hidden.
  ASSERT_TRUE(harness.press(*form, kSimulate));
  EXPECT_EQ(controller->GetRunMode(), 0);
  EXPECT_EQ(harness.text(*form, kSimulate), "Simulate");
  EXPECT_FALSE(button->isChecked());
  EXPECT_TRUE(harness.visible(*form, kName));
  EXPECT_FALSE(harness.visible(*form, kSimIcon));
}

TEST_F(ControllerDefIdentTest, FindSetsTheHostOnlyWhenTheUserTakesIt) {
  Show();
  std::string shown;
  // An empty address is how the scripted finder reports that nothing answered; the page then shows
  // an error and has no address to offer.
  server.found.clear();
  Expect(kErrorDialogId, kPromptAffirm, shown);
  ASSERT_TRUE(harness.press(*form, kFind));
  EXPECT_EQ(shown, "Error / No Vexo Found on LocalNetwork");

  server.found = "192.168.1.40";
  // Cancelling must leave the host at "localhost", the value it had before the search. The same
  // address is offered again below and accepted, so the user's answer is the only difference
  // between the two runs.
  Expect(kOkCancelDialogId, kPromptCancel, shown);
  ASSERT_TRUE(harness.press(*form, kFind));
  EXPECT_EQ(shown, "Found Vexo / Successfully Found 192.168.1.40 ");
  EXPECT_STREQ(controller->GetConnection().Host, "localhost");

  Expect(kOkCancelDialogId, kPromptAffirm, shown);
  ASSERT_TRUE(harness.press(*form, kFind));
  EXPECT_STREQ(controller->GetConnection().Host, "192.168.1.40");
  EXPECT_EQ(harness.text(*form, kHost), "192.168.1.40");
}

TEST_F(ControllerDefIdentTest, SavingAndClearingTheNonVolatiles) {
  Show();
  // A first fill leaves Save hidden, as the first test shows, so a status scan comes before the
  // commands. It is also the first entry in the list of calls checked below.
  ASSERT_TRUE(harness.press(*form, kScanStatus));
  // Enabled by hand, so the press does not depend on what the scan reported about unsaved values.
  form->enable(kSaveNV, true);
  ASSERT_TRUE(harness.press(*form, kSaveNV));
  EXPECT_FALSE(harness.enabled(*form, kSaveNV));
  EXPECT_EQ(harness.text(*form, kLastSaved).rfind("Last Saved: ", 0), 0u);
  // The two commands leave opposite states: a save disables Save and writes the time line, while a
  // clear enables Save again and disables Clear.
  ASSERT_TRUE(harness.press(*form, kClearNV));
  EXPECT_TRUE(harness.enabled(*form, kSaveNV));
  EXPECT_FALSE(harness.enabled(*form, kClearNV));
  // The run time logs each call with its arguments. The 247 is the controller's node address,
  // which shows that the commands go to the controller's own device.
  EXPECT_EQ(RT().Calls(), (std::vector<std::string>{"CtrlGetStatus", "DevSaveNV 247", "DevClearNV 247"}));

  RT().script["DevClearNV"] = [](int) { return StatusResult(kRTDeviceError, "No answer"); };
  // The successful clear above disabled the button, so it has to be enabled before it can be
  // pressed again. After the failure it must stay enabled, which lets the user retry.
  form->enable(kClearNV, true);
  std::string shown;
  Expect(kOkCancelDialogId, kPromptAffirm, shown);
  ASSERT_TRUE(harness.press(*form, kClearNV));
  EXPECT_EQ(shown, "Error / No answer");
  EXPECT_TRUE(harness.enabled(*form, kClearNV));
}

// ---- status ----

TEST_F(ControllerDefIdentTest, AControllerWithoutCloudHistoryShowsNoSampleRecordOrSendTimes) {
  // The program's own controller answers as firmware without cloud history.
  Show();
  RT().status.firmwareVersion = 0;
  // The upper half of this time is not zero, so it would be shown for firmware with cloud history.
  // The empty text therefore comes from the firmware version and not from a missing time.
  RT().status.lastHistorySent = 1ull << 40;
  ASSERT_TRUE(harness.press(*form, kScanStatus));
  EXPECT_TRUE(harness.visible(*form, kLastSent));
  EXPECT_EQ(harness.text(*form, kLastSent), "") << "not the resource's \"Last sent 10-12-2908 3:00PM\"";
  EXPECT_EQ(harness.text(*form, kRecordingLabel), "Cloud Recoding ( None )");
  EXPECT_NE(harness.text(*form, kStatusText).find("does not support cloud history"), std::string::npos);
}

TEST_F(ControllerDefIdentTest, TheStatusTextFollowsTheRecord) {
  Show();
  struct Case {
    int32_t marker, serial, version;
    const char *cloudName, *storage;
    FILETIME lastSent;
    int32_t freeBytes;
    std::vector<const char *> has, hasNot;
  } cases[] = {
      {1000, 0, 120, "", "Plant", 0, 5000, {"PCVexo Software Ver:7.1\r\n", "Rebooted: 2.00 Hours ago"},
       {"SN:", "REV:", "CloudName", "Warnning"}},
      {3, 42, 107, "north", "", 0, 1000, {"Vexo SN:0042 REV:3 Firmware Ver:7.1\r\nCloudName: north\r\n",
       "Warnning Task(4::scan) ran on low mem( 1000 Bytes )"}, {"Rebooted"}},
      {0, 0, 104, "", "Plant", 0, 5000, {"Vexo Firmware Ver:7.1", "does not support cloud history"}, {"REV:"}},
  };
  for (const Case &c : cases) {
    // A reference to the live status, so values set for the last row remain after the loop. The
    // recording checks further down rely on this for the name "Plant".
    CtrlStatusInfo &s = RT().status;
    // The revision also selects the heading. 1000 gives "PCVexo Software" without serial or
    // revision, 3 gives "REV:3" with the serial 42 padded to "0042", and 0 leaves the revision
    // out.
    s.revision = c.marker;
    s.serialNumber = c.serial;
    // The number decides which features the text covers, such as cloud history, which 104 lacks.
    // The version printed comes from the separate string below, so all three rows show 7.1.
    s.firmwareVersion = c.version;
    std::snprintf(s.version, sizeof s.version, "7.1");
    std::snprintf(s.cloudName, sizeof s.cloudName, "%s", c.cloudName);
    std::snprintf(s.cloudRecordingName, sizeof s.cloudRecordingName, "%s", c.storage);
    // 1000 bytes free brings the low memory warning with the task's id and name; 5000 does not.
    s.taskFreeMemory = c.freeBytes;
    s.taskId = 4;
    std::snprintf(s.taskName, sizeof s.taskName, "scan");
    // 7200 s / 3600 = 2.00 hours, the figure expected in the first row.
    s.secondsSinceReboot = 7200;
    s.connections = 2;
    s.connectionLimit = 8;
    std::snprintf(s.remoteAddress, sizeof s.remoteAddress, "10.0.0.9");
    ASSERT_TRUE(harness.press(*form, kScanStatus));
    const std::string text = harness.text(*form, kStatusText);
    for (const char *part : c.has)
      EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
    for (const char *part : c.hasNot)
      EXPECT_EQ(text.find(part), std::string::npos) << part << " in " << text;
    EXPECT_NE(text.find("Number of connections: 2/8\r\n"), std::string::npos);
    EXPECT_NE(text.find("Remote IP: 10.0.0.9\r\n"), std::string::npos);
  }
  // The recording line: none, or the name with the last send when its upper half is set.
  RT().status.firmwareVersion = 110;
  // Version 110 replaces the 104 left by the last row, so cloud history is supported again and the
  // recording name appears.
  ASSERT_TRUE(harness.press(*form, kScanStatus));
  EXPECT_EQ(harness.text(*form, kRecordingLabel), "Cloud Recoding (Plant)");
  // An empty name means that nothing is recorded: the label says None, and there is no history to
  // send, so that button is disabled.
  RT().status.cloudRecordingName[0] = '\0';
  ASSERT_TRUE(harness.press(*form, kScanStatus));
  EXPECT_EQ(harness.text(*form, kRecordingLabel), "Cloud Recoding ( None )");
  EXPECT_FALSE(harness.enabled(*form, kSendHistoryNow));
  std::snprintf(RT().status.cloudRecordingName, 64, "Plant");
  // All 32 lower bits are set and the upper half is zero, which still counts as no send. The next
  // value, 1 shifted by 32, is the smallest with the upper half set, and it is shown.
  RT().status.lastHistorySent = 0xFFFFFFFFull;
  ASSERT_TRUE(harness.press(*form, kScanStatus));
  EXPECT_EQ(harness.text(*form, kLastSent), "");
  RT().status.lastHistorySent = 1ull << 32;
  ASSERT_TRUE(harness.press(*form, kScanStatus));
  // Just the prefix is compared, as the date and time after it are formatted from the value.
  EXPECT_EQ(harness.text(*form, kLastSent).rfind("Last Sent: ", 0), 0u);

  // Flags and the non-volatile state.
  RT().status.flags = kCtrlOnLine | kCtrlCloudConnected;
  // The dirty mark is what enables Save: there is something in the controller that has not been
  // saved yet.
  RT().status.nvDirty = 1;
  ASSERT_TRUE(harness.press(*form, kScanStatus));
  EXPECT_EQ(Icon(kOnLineIcon), kIconOn);
  EXPECT_EQ(Icon(kCloudIcon), kIconOn);
  EXPECT_TRUE(harness.enabled(*form, kSaveNV));
  EXPECT_TRUE(harness.enabled(*form, kClearNV));
  EXPECT_TRUE(harness.visible(*form, kSaveNV));

  // A failure shows the offline controls.
  RT().script["CtrlGetStatus"] = [](int) { return StatusResult(kRTRemoteFailed, "Connection refused"); };
  // The same button now takes the failure path. It replaces the text with the error, shows the
  // error icon instead of the plain off icon, and disables and hides Save although the previous
  // scan had enabled it.
  ASSERT_TRUE(harness.press(*form, kScanStatus));
  EXPECT_EQ(harness.text(*form, kStatusText), "Error: Connection refused");
  EXPECT_EQ(Icon(kOnLineIcon), netident::kIconError);
  EXPECT_FALSE(harness.enabled(*form, kSaveNV));
  EXPECT_FALSE(harness.visible(*form, kSaveNV));
}

TEST_F(ControllerDefIdentTest, TheStatusTextIsCutTo3265Characters) {
  Show();
  // One byte is left out in these three fields, so they keep their terminator; the address below
  // is filled to its last byte.
  std::memset(RT().status.version, 'v', sizeof RT().status.version - 1);
  std::memset(RT().status.cloudName, 'c', sizeof RT().status.cloudName - 1);
  std::memset(RT().status.taskName, 't', sizeof RT().status.taskName - 1);
  std::memset(RT().status.remoteAddress, '9', sizeof RT().status.remoteAddress); // not terminated
  RT().status.firmwareVersion = 200;
  // Little free memory brings in the warning, which carries the long task name and makes the text
  // longer still.
  RT().status.taskFreeMemory = 10;
  ASSERT_TRUE(harness.press(*form, kScanStatus));
  const std::string text = harness.text(*form, kStatusText);
  EXPECT_LE(text.size(), 3265u);
  // Reading the address must stop at the end of its field. If it ran on to the next zero byte,
  // other bytes would stand between the nines and the line break.
  EXPECT_NE(text.find(std::string(32, '9') + "\r\n"), std::string::npos) << "the address within its field";
}

TEST_F(ControllerDefIdentTest, InSyncFollowsTheStampsByRunMode) {
  Show();
  const DefStamps own = controller->GetStamps();
  // Both stamps are widened before the addition, so it is done in 64 bits and cannot wrap in a
  // narrower type.
  const uint64_t ownSum = static_cast<uint64_t>(own.First()) + static_cast<uint64_t>(own.Second());
  // The first sum covers the whole definition: the controller's own two stamps, and for each comm
  // its device stamps and its own two. The second sum, ownSum, covers the controller alone.
  uint64_t sum = ownSum;
  for (int32_t i = 0; i < controller->CommCount(); ++i) {
    CommDef *comm = controller->GetComm(i);
    sum += static_cast<uint64_t>(comm->SumDeviceStamps()) + static_cast<uint64_t>(comm->GetStamps().First()) +
           static_cast<uint64_t>(comm->GetStamps().Second());
  }
  // Without simulation both sums must match. While simulating only the first counts, so the pair
  // sum and ownSum + 1 is out of step in the second row and in step in the fourth.
  struct Case {
    bool simulate;
    uint64_t first, second;
    bool inSync;
  } cases[] = {
      {false, sum, ownSum, true},      {false, sum, ownSum + 1, false}, {false, sum + 1, ownSum, false},
      {true, sum, ownSum + 1, true},   {true, sum + 1, ownSum, false},
  };
  for (const Case &c : cases) {
    controller->SetSimulating(c.simulate);
    RT().status.defStampSum = c.first;
    RT().status.controllerStampSum = c.second;
    ASSERT_TRUE(harness.press(*form, kScanStatus));
    EXPECT_EQ(Icon(kInSyncIcon), c.inSync ? kIconOn : kIconOff) << c.simulate << " " << c.first << " " << c.second;
    // The rule is checked directly as well as through the icon, so a failure shows whether the
    // rule or the display is at fault.
    EXPECT_EQ(ControllerInSync(*controller, RT().status), c.inSync);
  }
  // An ESP32-family controller (run mode 2) compares both stamps.
  RefHolder<ControllerDef> esp = CreateControllerDef(kControllerESP, false, "Esp");
  // This status is built by hand and passed straight to the rule, so no page or run time is needed
  // for the second controller.
  CtrlStatusInfo s;
  const DefStamps espOwn = esp->GetStamps();
  const uint64_t espOwnSum = static_cast<uint64_t>(espOwn.First()) + static_cast<uint64_t>(espOwn.Second());
  uint64_t espSum = espOwnSum;
  for (int32_t i = 0; i < esp->CommCount(); ++i)
    espSum += static_cast<uint64_t>(esp->GetComm(i)->SumDeviceStamps()) +
              static_cast<uint64_t>(esp->GetComm(i)->GetStamps().First()) +
              static_cast<uint64_t>(esp->GetComm(i)->GetStamps().Second());
  s.defStampSum = espSum;
  s.controllerStampSum = espOwnSum;
  EXPECT_EQ(esp->GetRunMode(), 2);
  EXPECT_TRUE(ControllerInSync(*esp, s));
  // One off in the second sum is enough to be out of step, although the run mode is not 0: the
  // second sum is skipped for simulation, not for run modes in general.
  s.controllerStampSum = espOwnSum + 1;
  EXPECT_FALSE(ControllerInSync(*esp, s));
}

// ---- capacity and cost ----

TEST(ControllerDefIdentCapacity, TheFirstRowThatKeepsTheDays) {
  // The row is the first whose days are at least those asked for: 30 fits row 1, 31 needs row 2,
  // and 361 passes the 360 days of row 5 and takes row 6. Zero and negative days give row 0, and
  // anything above 1800 stays on row 7, the last.
  const std::pair<int32_t, int32_t> cases[] = {{-5, 0}, {0, 0}, {1, 0},   {2, 1},    {30, 1},   {31, 2},
                                               {90, 3}, {180, 4}, {361, 6}, {1800, 7}, {1801, 7}, {2000, 7}};
  for (auto [days, row] : cases)
    EXPECT_EQ(CapacityIndex(days), row) << days;
}

TEST_F(ControllerDefIdentTest, TheCapacityAboveTheTableLeavesTheComboInTheHistoryDisplay) {
  controller->SetCloudHistNames("acme", "Plant");
  controller->SetCloudHistPlan(30);
  Show();
  EXPECT_EQ(harness.text(*form, kCapacity), "1 month");
  // 2000 days is more than the longest row holds. ShowHistSettings then leaves the combo at its
  // old "1 month", while ShowCapacityText falls back to the last row, "5 years".
  controller->SetCloudHistPlan(2000);
  Page().ShowHistSettings();
  EXPECT_EQ(harness.text(*form, kCapacity), "1 month");
  Page().ShowCapacityText();
  EXPECT_EQ(harness.text(*form, kCapacity), "5 years");
}

TEST_F(ControllerDefIdentTest, TheCostEstimate) {
  controller->SetCloudHistNames("acme", "Plant");
  controller->SetCloudHistPlan(90);
  controller->SetCloudHistRate(60);
  CordList points;
  // 100 points make the recorded sample larger. The request below asks for 1800, which is 1250 a
  // sample x 1440 samples a day / 1000; without points a sample counts 50, so these points add
  // 1200.
  for (int i = 0; i < 100; ++i) {
    Cord p;
    p.Set("Vexo1", "bus", 10, ("P" + std::to_string(i)).c_str());
    points.push_back(p);
  }
  controller->AssignRecordedPoints(points);
  Show();
  EXPECT_FLOAT_EQ(Page().EstimateCost(), 1.0f);
  EXPECT_EQ(server.log, (std::vector<std::string>{"StorageUnits '' 90 1800", "PricePerUnit acme"}));

  // The price is kept per account; a rate of 0 counts as 1 second.
  server.log.clear();
  controller->SetCloudHistRate(0);
  EXPECT_FLOAT_EQ(Page().EstimateCost(), 1.0f);
  EXPECT_EQ(server.log, (std::vector<std::string>{"StorageUnits '' 90 108000"}));

  // No capacity: the usage setting is stored, the request keeps the 0 read before.
  server.log.clear();
  controller->SetCloudHistRate(60);
  controller->SetCloudHistPlan(0);
  EXPECT_FLOAT_EQ(Page().EstimateCost(), 1.0f);
  EXPECT_EQ(server.log, (std::vector<std::string>{"GetHistCapacity acme Plant", "StorageUnits '' 0 1800"}));
  EXPECT_EQ(controller->GetCloudHistPlan(), 90);

  // Failures give -1, shown as empty fields; a price failure warns.
  server.unitsOk = false;
  EXPECT_FLOAT_EQ(Page().EstimateCost(), -1.0f);
  server.unitsOk = true;
  // A new account has no kept price, so the server must be asked again. With acme the price kept
  // earlier would hide the failure set up on the next line.
  controller->SetCloudHistNames("other", "Plant");
  server.priceOk = false;
  std::string shown;
  Expect(kOkCancelDialogId, kPromptAffirm, shown);
  Page().UpdateCost();
  EXPECT_EQ(shown, "Warning / Unable to update cost due to error::accounts down");
  // UpdateCost stores the failed result in the controller too, so the empty fields follow from the
  // recorded -1.
  EXPECT_FLOAT_EQ(controller->GetRecordingCost(), -1.0f);
  EXPECT_EQ(harness.text(*form, kCostDay), "");
  EXPECT_EQ(harness.text(*form, kCostMonth), "");

  server.priceOk = true;
  // The day's cost is units times price, so 1.50 for 3 units means 0.50 a unit. The month shows
  // three times the day's figure: 1.50 x 3 = 4.50.
  server.units = 3.0f;
  Page().UpdateCost();
  EXPECT_EQ(harness.text(*form, kCostDay), "1.50 Credits/Day");
  EXPECT_EQ(harness.text(*form, kCostMonth), "$4.50 / Month");
}

TEST_F(ControllerDefIdentTest, CapacityAndRateEditsStoreAChangeAndUpdateTheCost) {
  controller->SetCloudHistNames("acme", "Plant");
  controller->SetCloudHistPlan(30);
  controller->SetCloudHistRate(60);
  Show();
  form->enable(kApplyHistSettings, false);
  // Entering the value already stored must do nothing: no request for a price and no enabled
  // Apply. The 120 that follows is a real change and does both.
  Enter(kRate, "60");
  EXPECT_TRUE(server.log.empty()) << "no change";
  EXPECT_FALSE(harness.enabled(*form, kApplyHistSettings));
  Enter(kRate, "120");
  EXPECT_EQ(controller->GetCloudHistRate(), 120);
  EXPECT_TRUE(harness.enabled(*form, kApplyHistSettings));
  EXPECT_EQ(harness.text(*form, kCostDay), "1.00 Credits/Day");
  form->enable(kApplyHistSettings, false);
  // Row 5 of the capacity table stands for 360 days, which is what the controller stores.
  ASSERT_TRUE(harness.choose(*form, kCapacity, 5));
  EXPECT_EQ(controller->GetCloudHistPlan(), 360);
  EXPECT_TRUE(harness.enabled(*form, kApplyHistSettings));
}

// ---- pickers and history controls ----

TEST_F(ControllerDefIdentTest, TheCloudNamePicker) {
  ControllerConnection c = controller->GetConnection();
  // The button that picks a cloud name is hidden in the direct layout, so the controller is set to
  // cloud connect before the page is shown.
  c.CloudConnect = 1;
  std::snprintf(c.ConnectName, sizeof c.ConnectName, "south");
  controller->SetConnection(c);
  Show();
  // No account: nothing more.
  server.account.clear();
  ASSERT_TRUE(harness.press(*form, kPickCloudName));
  // The account name is asked for first, and an empty answer ends the command: the log has no
  // request for the list of names.
  EXPECT_EQ(server.log, std::vector<std::string>{"GetAccountName"});
  // A server failure.
  server.account = "acme";
  server.cloudNamesOk = false;
  std::string shown;
  Expect(kErrorDialogId, kPromptAffirm, shown);
  ASSERT_TRUE(harness.press(*form, kPickCloudName));
  EXPECT_EQ(shown, "Error / cloud down");
  EXPECT_TRUE(harness.enabled(*form, kPickCloudName));
  // The current name is preselected; a choice is stored; None clears.
  server.cloudNamesOk = true;
  // The three picks lead to three results: this one leaves "south" stored, the next one takes the
  // first name, "north", and -1 empties the name.
  Pick(0, false, shown);
  ASSERT_TRUE(harness.press(*form, kPickCloudName));
  EXPECT_EQ(shown, "Select Cloud Name");
  EXPECT_STREQ(controller->GetConnection().ConnectName, "south");
  Pick(0, true, shown);
  ASSERT_TRUE(harness.press(*form, kPickCloudName));
  EXPECT_STREQ(controller->GetConnection().ConnectName, "north");
  EXPECT_EQ(harness.text(*form, kConnectName), "north");
  Pick(-1, false, shown);
  ASSERT_TRUE(harness.press(*form, kPickCloudName));
  EXPECT_STREQ(controller->GetConnection().ConnectName, "");
}

TEST_F(ControllerDefIdentTest, TheStorageNamePickerAppliesTheName) {
  Show();
  EXPECT_FALSE(harness.enabled(*form, kCapacity)) << "no storage name: the settings are disabled";
  EXPECT_EQ(harness.text(*form, kRate), "");
  std::string shown;
  // Set before the pick, because choosing a name also asks the server for the capacity of that
  // storage. The answer, 180 days, becomes the plan and is shown as "6 months".
  server.capacity = 180;
  Pick(1, true, shown);
  ASSERT_TRUE(harness.press(*form, kPickHistName));
  EXPECT_EQ(shown, "Select Histroy Recording Name");
  EXPECT_STREQ(controller->GetCloudHistName(), "Spare");
  // The name is stored together with the account it was listed for, as later capacity and price
  // requests need both.
  EXPECT_STREQ(controller->GetCloudHistAccount(), "acme");
  EXPECT_EQ(controller->GetCloudHistPlan(), 180);
  EXPECT_EQ(harness.text(*form, kHistName), "Spare");
  EXPECT_EQ(harness.text(*form, kCapacity), "6 months");
  EXPECT_TRUE(harness.enabled(*form, kCapacity));
  EXPECT_TRUE(harness.enabled(*form, kApplyHistSettings));
  EXPECT_EQ(harness.text(*form, kCostDay), "1.00 Credits/Day");
  // Without the usage setting the capacity is 1 day.
  server.capacityOk = false;
  Pick(0, true, shown);
  ASSERT_TRUE(harness.press(*form, kPickHistName));
  EXPECT_EQ(controller->GetCloudHistPlan(), 1);
  EXPECT_EQ(harness.text(*form, kCapacity), "1 day");
  // None clears the name and disables and empties the settings.
  Pick(-1, false, shown);
  ASSERT_TRUE(harness.press(*form, kPickHistName));
  EXPECT_STREQ(controller->GetCloudHistName(), "");
  EXPECT_FALSE(harness.enabled(*form, kCapacity));
  for (int32_t id : {kRate, kPoints, kCostDay, kCostMonth, kCapacity})
    EXPECT_EQ(harness.text(*form, id), "") << id;
  // A failing list shows its error.
  server.histNamesOk = false;
  Expect(kErrorDialogId, kPromptAffirm, shown);
  ASSERT_TRUE(harness.press(*form, kPickHistName));
  EXPECT_EQ(shown, "Error / history down");
}

} // namespace netidenttest

// ---- the program's services against the stand-in servers ----

namespace netidenttest {

/// The page over the program's own clients, each server a stand-in on the
/// loopback; the cloud base port is moved to each stand-in before its client
/// first connects.
class ControllerDefIdentServersTest : public ControllerDefIdentTest {
protected:
  ControllerDefIdentServersTest() {
    // The maker must be set before the page is created below, so that the page gets the program's
    // own services. They are wrapped so that the login still comes from the scripted server.
    SetControllerCloudServicesMaker([this] {
      return std::unique_ptr<ControllerCloudServices>(new WithScriptedLogin(NewControllerCloudServices(), server));
    });
    page.reset(CreateControllerDefIdent(*host));
    // The base fixture's form pointed into the page that was just replaced, so it has to be taken
    // again from the new one.
    form = dynamic_cast<Form *>(page.get());
  }
  // The moved ports and looked-up addresses live outside the fixture and would carry over into the
  // next test. They are put back before the base class takes its part down.
  void TearDown() override {
    RestoreFixedServerPorts();
    ResetServerLookups();
    ControllerDefIdentTest::TearDown();
  }
  // One base port serves several servers, each at a fixed offset from it, so a test can reach one
  // of them at a time and moves the base before turning to the next. The lookups are dropped so
  // that the next client does not go to the previous address.
  static void MoveBase(int32_t base) {
    MoveFixedServerPort(FixedServerPort::kCloudBase, base);
    ResetServerLookups();
    SetCloudServerHost("127.0.0.1");
    SetCloudHistHost("127.0.0.1");
    SetAccountsServerHost("127.0.0.1");
  }

};

TEST_F(ControllerDefIdentServersTest, PickersAndCostReachTheStandInServers) {
  CloudServerStandIn cloud;
  CloudHistServerKit history;
  AccountsServerKit accounts;
  cloud.SetNames({"north", "south"});
  KitHistStorage plant;
  plant.account = "acme";
  plant.days = 180;
  history.AddStorage("Plant", plant);
  // The history server answers with 4 units and the accounts server with a price of 0.25, so the
  // cost expected below is 4 x 0.25 = 1.00.
  history.SetCost(4.0f);
  accounts.SetCloudHistCosts(1.0f, 0.25f, 3.0f);
  ControllerConnection c = controller->GetConnection();
  c.CloudConnect = 1;
  controller->SetConnection(c);
  controller->SetCloudHistRate(60);
  Show();

  // The price first, kept for the account.
  MoveBase(accounts.Port() - 3);
  // The accounts server sits 3 above the base: if it listens on 50003, the base moves to 50000.
  // The price has to be fetched now, as the base will point elsewhere by the time the cost is
  // estimated, and the estimate then uses the kept value.
  EXPECT_FLOAT_EQ(Page().PricePerUnit("acme"), 0.25f);

  MoveBase(cloud.BasePort());
  std::string shown;
  Pick(1, true, shown);
  ASSERT_TRUE(harness.press(*form, kPickCloudName));
  EXPECT_STREQ(controller->GetConnection().ConnectName, "south");

  // The history server sits 4 above the base. Picking the name reads the list and the capacity and
  // then asks for the cost, all from this one server.
  MoveBase(history.Port() - 4);
  Pick(0, true, shown);
  ASSERT_TRUE(harness.press(*form, kPickHistName));
  EXPECT_STREQ(controller->GetCloudHistName(), "Plant");
  EXPECT_EQ(controller->GetCloudHistPlan(), 180);
  EXPECT_FLOAT_EQ(controller->GetRecordingCost(), 1.0f) << "4 units at 0.25 credits";
  EXPECT_EQ(harness.text(*form, kCostDay), "1.00 Credits/Day");
  EXPECT_EQ(harness.text(*form, kCapacity), "6 months");
  // An assertion, so that back() is not called on an empty list. The cost request is the last one
  // made by the pick.
  ASSERT_GE(history.Requests().size(), 3u);
  const KitHistRequest cost = history.Requests().back();
  EXPECT_EQ(cost.requestId, 900013);
  EXPECT_EQ(cost.fields, (std::vector<std::string>{"i:180", "t:", "l:72"})) << "no points: (50 x 86400 / 60) / 1000";
  // A single price request in the whole test shows that the estimate took the price kept for the
  // account.
  EXPECT_EQ(accounts.CountRequests(600025), 1u);
}

} // namespace netidenttest

namespace netidenttest {

/// A controller on the loopback that answers the finder's query from its
/// own address.
class LoopbackController final : public UdpRcvr {
public:
  LoopbackController() : listen_(CreateUdpSocket(0, "127.0.0.1")), answer_(CreateUdpSocket(0, "127.0.0.7")) {
    listen_->SetReceiver(this);
  }
  // Members are destroyed in reverse order, which would take answer_ first. Closing the listening
  // socket here keeps a late query from reaching OnReceive when answer_ is already gone.
  ~LoopbackController() override { listen_.reset(); }
  int32_t Port() { return listen_->LocalPort(); }
  // The query's content is ignored and the reply goes back to whoever sent it. Its four bytes do
  // not spell the address that the page reports; that comes from the sending socket.
  void OnReceive(const uint8_t *, int32_t, const char *host, int32_t port) override {
    const uint8_t reply[4] = {1, 2, 3, 4};
    answer_->SendTo(reply, 4, host, port, nullptr);
  }

private:
  std::unique_ptr<UdpSocket> listen_;
  std::unique_ptr<UdpSocket> answer_;
};

TEST_F(ControllerDefIdentServersTest, FindTakesTheAddressOfTheControllerThatAnswered) {
  LoopbackController responder;
  // The query goes to the loopback instead of the local network, and the discovery port is moved
  // to the one the responder was given. Both must be set before Find is pressed.
  SetDiscoveryBroadcastHost("127.0.0.1");
  MoveFixedServerPort(FixedServerPort::kDiscovery, responder.Port());
  Show();
  std::string shown;
  Expect(kOkCancelDialogId, kPromptAffirm, shown);
  ASSERT_TRUE(harness.press(*form, kFind));
  EXPECT_EQ(shown, "Found Vexo / Successfully Found 127.0.0.7 ");
  EXPECT_STREQ(controller->GetConnection().Host, "127.0.0.7");
}

} // namespace netidenttest
