// The uploader's device jobs as a user runs them from the main form, against
// scripted function-70 devices on the far end of a pty pair: what reaches the
// devices, the log lines, the summary, the progress dialog and the scan.
#include "ferrantwin/FerrantDeviceJobs.h"

#include "base/FileTime.h"
#include "base/RegKey.h"
#include "base/TestPeer.h"
#include "ferrantwin/FerrantJobFixtures_test.h"
#include "ferrantwin/FerrantMainForm.h"
#include "ferrantwin/FerrantProgressForm.h"
#include "forms/CommonDialogs.h"
#include "forms/Formintl.h"
#include "forms/OpenDialogList.h"
#include "forms/testkit/FormHarness.h"
#include "net/SerialPorts.h"
#include "net/SerialTestPeers.h"
#include "runtime/DevCommands.h"
#include "runtime/QNDevicePty_test.h"
#include "runtime/qnNet.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using qntest::Ack;
using qntest::Bytes;
using qntest::CmdReply;
using qntest::kFunctionKey;
using qntest::Reply;

// The fake device looks up its answer to function 70 by the byte that follows, so the unlock is
// scripted under 0x5A. Other functions are scripted under kFunctionKey plus their code, such as
// kFunctionKey + 6 for a register write.
constexpr int kUnlockKey = 0x5A; // the first byte of the built-in unlock value

class FerrantJobsTest : public FerrantJobFixture {
protected:
  /// The open progress dialog, or null.
  static FerrantProgressForm *Progress() {
    // The job form creates the progress dialog itself, so a test can reach it only through the
    // list of open dialogs.
    for (int i = 0; i < theOpenDialogList.count(); ++i)
      if (auto *found = dynamic_cast<FerrantProgressForm *>(theOpenDialogList.at(i)->form))
        return found;
    return nullptr;
  }
  // The requests a device saw, in order and reduced to their PDUs, ready to compare with an
  // expected sequence.
  std::vector<Bytes> Pdus(qntest::FakeQNDevice &device) {
    std::vector<Bytes> pdus;
    for (const qntest::SeenRequest &request : device.Requests())
      pdus.push_back(request.pdu);
    return pdus;
  }
};

/// One job: the button, its dialog, what the user does in it before the
/// start, the devices' scripts; then what reached device 1, the log lines
/// and the summary (empty: none).
struct FerrantJobCase {
  const char *name;
  int32_t button;
  int32_t dialog;
  // May be null, when the dialog is started with the choices it opens with.
  std::function<void(FormHarness &, Form &)> choose;
  // The id of the control that starts the job.
  int32_t start;
  std::function<void(qntest::PtyQNResponder &)> script;
  // Compared as a whole, so an extra, missing or reordered frame fails the case.
  std::vector<Bytes> atDevice1;
  // Parts of lines to be found in the log. An empty list means more than no check: the log must
  // then hold no "dev(" at all.
  std::vector<std::string> logLines;
  std::string summary;
};

// Gives devices 1 and 2 a good answer to each step the cases use; a case that wants a failure
// overrides it afterwards.
void AnswerAll(qntest::PtyQNResponder &devices) {
  for (int address : {1, 2}) {
    qntest::FakeQNDevice &device = devices.At(address);
    device.Always(kSubReset, Ack());
    device.Always(kSubClearNV, Ack());
    device.Always(kSubWriteRTC, Ack());
    device.Always(kUnlockKey, Ack());
    // The echoed register and value are zeros whatever was written, which passes because the job
    // looks only at whether the exchange completed.
    device.Always(kFunctionKey + 6, Reply({6, 0, 0, 0, 0}));
  }
}

const Bytes kUnlock = {70, 0x5A, 0xA5};
const Bytes kResetRequest = {70, 8};

// Runs each case from the main form's button to the closed dialog, then checks the frames at
// device 1, the log and the summary box.
TEST_F(FerrantJobsTest, JobsReachTheChosenDevicesAndLogEach) {
  const FerrantJobCase cases[] = {
      {"reset two devices", kIdReset, kFerrantResetDialog, nullptr, 1112, AnswerAll, {kResetRequest},
       {"Successfully reset dev(1)", "Successfully reset dev(2)"}, ""},
      {"reset, the second device silent", kIdReset, kFerrantResetDialog, nullptr, 1112,
       [](qntest::PtyQNResponder &devices) {
         // Device 2's good answers are dropped first, so the timeout is the one it gives. Device 1
         // must still succeed, and the summary must appear for the single failure.
         AnswerAll(devices);
         devices.At(2).Reset();
         devices.At(2).Always(kSubReset, qntest::Timeout());
       },
       {kResetRequest}, {"Successfully reset dev(1)", ":E: "}, "Reset Device Completed With Error(s)."},
      {"reset non-volatiles", kIdClearNV, kFerrantClearNVDialog, nullptr, 1112, AnswerAll, {{70, 35}},
       {"Successfully Reset NV on dev(1)", "Successfully Reset NV on dev(2)"}, ""},
      {"38400 and Odd on COM2", kIdModbusParams, kFerrantModbusDialog,
       [](FormHarness &h, Form &f) {
         // Row 1 of the ports is COM2, row 2 of the rates 38400 and row 2 of the parities Odd.
         // That is register 13 with 3 | 0x20 = 0x23.
         h.choose(f, 1058, 1);
         h.choose(f, 1057, 2);
         h.choose(f, 1060, 2);
       },
       1011, AnswerAll, {kUnlock, {6, 0, 13, 0, 0x23}, kResetRequest},
       {"Successfully set the baudrate(38400) parity(Odd) on dev(1)"}, ""},
      {"9600 and Even on COM1", kIdModbusParams, kFerrantModbusDialog,
       [](FormHarness &h, Form &f) {
         // The port stays at COM1, register 12, and the value is 1 | 0x10 = 0x11. The log line
         // looked for is that of device 2, to show that the job went on past the first device.
         h.choose(f, 1057, 0);
         h.choose(f, 1060, 1);
       },
       1011, AnswerAll, {kUnlock, {6, 0, 12, 0, 0x11}, kResetRequest},
       {"Successfully set the baudrate(9600) parity(Even) on dev(2)"}, ""},
      {"COM2 same as COM1", kIdModbusParams, kFerrantModbusDialog,
       [](FormHarness &h, Form &f) { h.choose(f, 1059, 0); }, 1013, AnswerAll,
       {kUnlock, {6, 0, 15, 0, 255}, kResetRequest}, {"Successfully set Com2 Address(Same As(COM1)) on dev(1)"}, ""},
      {"COM2 fixed at 32", kIdModbusParams, kFerrantModbusDialog,
       [](FormHarness &h, Form &f) { h.choose(f, 1059, 32); }, 1013, AnswerAll,
       {kUnlock, {6, 0, 15, 0, 32}, kResetRequest}, {"Successfully set Com2 Address(Fixed at (32)) on dev(1)"}, ""},
      {"a failed unlock sends neither the write nor the reset", kIdModbusParams, kFerrantModbusDialog, nullptr, 1011,
       [](qntest::PtyQNResponder &devices) {
         // Only the unlock of device 1 fails. Its frames must end there, while device 2 still gets
         // its turn and its line.
         AnswerAll(devices);
         devices.At(1).Reset();
         devices.At(1).Always(kUnlockKey, qntest::Timeout());
       },
       {kUnlock}, {"unlocking EEPROM on dev(1)", "on dev(2)"}, "Set Modbus Parameter Completed With Error(s)."},
      {"every line deselected", kIdReset, kFerrantResetDialog,
       [](FormHarness &h, Form &f) {
         // All rows start selected, so a click with Control held takes one row out and leaves the
         // other. After both clicks nothing is selected and the run ends without a frame.
         h.choose(f, 1004, 0, Qt::ControlModifier);
         h.choose(f, 1004, 1, Qt::ControlModifier);
       },
       1112, AnswerAll, {}, {}, ""},
  };
  if (!pty.Ready())
    GTEST_SKIP() << "socat";
  for (const FerrantJobCase &c : cases) {
    SCOPED_TRACE(c.name);
    // Dialogs left open by a case that failed would otherwise be found by the next one.
    while (theOpenDialogList.count() > 0)
      theOpenDialogList.at(0)->form->close();
    harness.settle();
    // Dropped before Open() sets up a new one, so the requests of the former case are not counted
    // again.
    responder.reset();
    ASSERT_TRUE(Open("1,2", {1, 2}));
    c.script(*responder);
    // Queued before the button is pressed, because the press does not return until the modal
    // dialog has closed; the lambda does the user's part meanwhile.
    harness.answer(c.dialog, [&](Form &dialog) {
      if (c.choose)
        c.choose(harness, dialog);
      ASSERT_TRUE(harness.press(dialog, c.start));
      RunUntilClosed(dialog);
    });
    // Queued after the dialog's answer, in the order in which the two appear: the summary opens
    // once the dialog is gone.
    if (!c.summary.empty())
      ExpectError(c.summary);
    ASSERT_TRUE(harness.press(*window, c.button));
    // An answer left over means that an expected dialog or summary box did not open.
    EXPECT_EQ(harness.pending(), 0u);
    EXPECT_EQ(Pdus(responder->At(1)), c.atDevice1);
    const std::string log = LogBox();
    for (const std::string &line : c.logLines)
      EXPECT_NE(log.find(line), std::string::npos) << line << " in\n" << log;
    if (c.logLines.empty())
      EXPECT_EQ(log.find("dev("), std::string::npos) << log;
    // A run that reaches its end must not be logged as stopped by the user.
    EXPECT_EQ(log.find("Operation Aborted"), std::string::npos) << log;
    window->close();
    harness.settle();
  }
}

// Device 1 is present although the list is empty, so a frame sent by mistake would be seen.
TEST_F(FerrantJobsTest, NoAddressGivesTheJobsTextAndTheLogLine) {
  SKIP_WITHOUT_PEER(Open("", {1}), "socat");
  // The scan is left out, as it opens its dialog on an empty list instead of refusing it.
  const std::pair<int32_t, const char *> jobs[] = {
      {kIdReset, "Reset Device failed - No valid device address specified."},
      {kIdClearNV, "ClearNV failed - No valid device address specified."},
      {kIdSetClock, "SetClock failed - No valid device address specified."},
      {kIdModbusParams, "Set Modbus Parameter failed - No valid device address specified."},
  };
  for (const auto &job : jobs) {
    ExpectError(job.second);
    ASSERT_TRUE(harness.press(*window, job.first));
    EXPECT_NE(LogBox().find("No valid device address specified."), std::string::npos);
  }
  EXPECT_TRUE(responder->device.Requests().empty());
}

// The address byte of a frame holds 0 ... 255: a list holding a number no
// device may have is refused, naming it, before any job sends a frame (256
// would have gone to every device as 0, 257 to device 1).
TEST_F(FerrantJobsTest, EveryJobRefusesAListWithANumberNoDeviceHas) {
  // Device 1 is there to catch 257, which cut to one byte is 1; device 254 serves the last part of
  // the test.
  SKIP_WITHOUT_PEER(Open("", {1, 254}), "socat");
  const char *const kOutside = " is outside the valid range 1 to 254.";
  // The box names the first number that is out of range: 256 for "1,256,257". For "1-300" that is
  // 255, and not the reserved 247 inside the range; 247 is refused where it is listed by itself.
  const struct {
    int32_t button;
    const char *list;
    std::string text;
  } cases[] = {
      {kIdReset, "255-257", std::string("Reset Device failed - Device Address 255") + kOutside},
      {kIdClearNV, "257,258", std::string("ClearNV failed - Device Address 257") + kOutside},
      {kIdSetClock, "1,256,257", std::string("SetClock failed - Device Address 256") + kOutside},
      {kIdModbusParams, "1-300", std::string("Set Modbus Parameter failed - Device Address 255") + kOutside},
      {kIdUpload, "1,256,257", std::string("Upload Program failed - Device Address 256") + kOutside},
      {kIdReadNV, "1,256,257", std::string("ReadNV Device failed - Device Address 256") + kOutside},
      {kIdWriteNV, "5, 247", "WriteNV Device failed - Device Address 247 is reserved for master devices."},
      {kIdScan, "1,256,257", std::string("Scan failed - Device Address 256") + kOutside},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.list);
    // Written straight into the settings, which the job reads when its button is pressed, so the
    // window need not be opened again.
    std::snprintf(window->settings().addresses, sizeof window->settings().addresses, "%s", c.list);
    ExpectError(c.text);
    ASSERT_TRUE(harness.press(*window, c.button));
    EXPECT_EQ(harness.pending(), 0u);
    // The log holds just the reason, without the job's name, so the text after " - " is cut out;
    // the 3 skips the separator itself.
    const std::string reason = c.text.substr(c.text.find(" - ") + 3);
    EXPECT_NE(LogBox().find(reason), std::string::npos) << LogBox();
  }
  EXPECT_TRUE(responder->device.Requests().empty());
  EXPECT_TRUE(responder->At(254).Requests().empty());
  // Frames to addresses without a device are counted separately. 0 and 2 are where 256 and 258
  // would land if cut to one byte.
  for (int address : {0, 1, 2, 255})
    EXPECT_EQ(responder->Unanswered(address), 0) << address;

  // The ends of the range still run.
  std::snprintf(window->settings().addresses, sizeof window->settings().addresses, "%s", "1,254");
  for (int address : {1, 254})
    responder->At(address).Always(kSubReset, Ack());
  // Shows that the check does not refuse too much: 254, the highest address allowed, gets its
  // reset.
  harness.answer(kFerrantResetDialog, [&](Form &dialog) {
    ASSERT_TRUE(harness.press(dialog, 1112));
    RunUntilClosed(dialog);
  });
  ASSERT_TRUE(harness.press(*window, kIdReset));
  EXPECT_NE(LogBox().find("Successfully reset dev(254)"), std::string::npos) << LogBox();
  EXPECT_EQ(Pdus(responder->At(254)), (std::vector<Bytes>{kResetRequest}));
}

// The current address the Modbus parameter dialog shows may be typed over:
// Change Address and Read take only a device address, and say which not.
TEST_F(FerrantJobsTest, AddressChangeAndReadTakeOnlyADeviceAddress) {
  SKIP_WITHOUT_PEER(Open("7", {7}), "socat");
  responder->device.Always(kSubAddressChange, Ack());
  const std::pair<const char *, const char *> cases[] = {
      {"300", "Device Address 300 is outside the valid range 1 to 254."},
      {"0", "Device Address 0 is outside the valid range 1 to 254."},
      {"247", "Device Address 247 is reserved for master devices."},
  };
  for (const auto &c : cases) {
    harness.answer(kFerrantModbusDialog, [&](Form &dialog) {
      // Emptied first, or the typed digits would join the 7 already shown. The tab leaves the
      // field, so that the dialog takes the value.
      dialog.settext(1005, "");
      ASSERT_TRUE(harness.type(dialog, 1005, std::string(c.first) + "\t"));
      // 1012 changes the address and 1014 reads the option. The new address is still its valid
      // default of 1, so the refusal can only concern the current one.
      for (int32_t button : {1012, 1014}) {
        ExpectError(c.second);
        ASSERT_TRUE(harness.press(dialog, button));
        EXPECT_TRUE(dialog.isopen());
      }
      // Cancels the dialog, which the refusals have left open; without this the press below would
      // not return.
      dialog.Action(2);
    });
    ASSERT_TRUE(harness.press(*window, kIdModbusParams));
  }
  EXPECT_TRUE(responder->device.Requests().empty());
  // 300 cut to one byte is 300 - 256 = 44, so a frame at 44 would mean that the check had been
  // passed by.
  for (int address : {0, 44, 247})
    EXPECT_EQ(responder->Unanswered(address), 0) << address;
}

// Stops a run of three after its first device has failed. The failure stays in the log, but the
// box that would normally follow it must not appear.
TEST_F(FerrantJobsTest, StopAbortsWithoutSummaryAndKeepsEarlierFailures) {
  SKIP_WITHOUT_PEER(Open("1,2,3", {1, 2, 3}), "socat");
  AnswerAll(*responder);
  // The member device is the first one opened, here device 1.
  responder->device.Reset();
  responder->device.Always(kSubReset, qntest::Timeout()); // device 1 fails
  responder->At(3).Always(kSubReset, Ack());
  harness.answer(kFerrantResetDialog, [&](Form &dialog) {
    ASSERT_TRUE(harness.press(dialog, 1112));
    // One tick handles one device, so the run is caught between the first and the second.
    harness.tick(); // device 1
    harness.settle();
    FerrantProgressForm *progress = Progress();
    ASSERT_NE(progress, nullptr);
    // The reset dialog reports after the exchange, so this text also shows that device 1 has been
    // dealt with.
    EXPECT_EQ(harness.text(*progress, 1196), "Dev 1 of 3");
    ASSERT_TRUE(harness.press(*progress, 2));
    harness.settle();
    EXPECT_FALSE(dialog.isopen());
  });
  // No answer is queued for a summary here, so none may open.
  ASSERT_TRUE(harness.press(*window, kIdReset)); // no summary box is answered
  const std::string log = LogBox();
  EXPECT_NE(log.find(":E: "), std::string::npos) << log;
  EXPECT_NE(log.find("Operation Aborted"), std::string::npos) << log;
  // The devices after the stop must not be reached.
  EXPECT_TRUE(responder->At(3).Requests().empty());
}

TEST_F(FerrantJobsTest, AddressChangeRefusesOnly254AndAboveByte) {
  SKIP_WITHOUT_PEER(Open("7", {7}), "socat");
  responder->device.Always(kSubAddressChange, Ack());
  // 254 is the one value within a byte that is refused; 300 stands for those that do not fit.
  for (const char *bad : {"254", "300"}) {
    harness.answer(kFerrantModbusDialog, [&](Form &dialog) {
      // With a single address listed, the dialog takes it as current and puts it on the Read
      // button.
      EXPECT_EQ(harness.text(dialog, 1005), "7");
      EXPECT_EQ(harness.text(dialog, 1014), "Read(7)");
      dialog.settext(1006, "");
      ASSERT_TRUE(harness.type(dialog, 1006, std::string(bad) + "\t"));
      // The error box opens within the press below, so its answer has to be waiting beforehand.
      harness.answer(kErrorDialogId, [&](Form &box) {
        EXPECT_EQ(harness.text(box, kPromptMessage), "Invaid device address.");
        box.Action(kPromptAffirm);
      });
      ASSERT_TRUE(harness.press(dialog, 1012));
      EXPECT_TRUE(dialog.isopen());
      dialog.Action(2);
    });
    ASSERT_TRUE(harness.press(*window, kIdModbusParams));
  }
  EXPECT_TRUE(responder->device.Requests().empty());
  // 0, the broadcast address, is taken as given.
  harness.answer(kFerrantModbusDialog, [&](Form &dialog) {
    dialog.settext(1006, "");
    ASSERT_TRUE(harness.type(dialog, 1006, "0\t"));
    ASSERT_TRUE(harness.press(dialog, 1012));
    // No cancel is needed in this case: a change that was sent closes the dialog itself.
    EXPECT_FALSE(dialog.isopen());
  });
  ASSERT_TRUE(harness.press(*window, kIdModbusParams));
  // One frame in all: 70, the code for the change, and the new address. The current address is not
  // part of the PDU.
  EXPECT_EQ(Pdus(responder->device), (std::vector<Bytes>{{70, 11, 0}}));
  EXPECT_NE(LogBox().find("Successfully Changed device address (7) set to (0)"), std::string::npos);
}

TEST_F(FerrantJobsTest, ReadingTheCom2OptionSelectsItsEntry) {
  SKIP_WITHOUT_PEER(Open("4", {4}), "socat");
  // Two replies used in turn, each holding the byte count 2 and a value with its high byte first:
  // 255, then 7.
  responder->device.Queue(kFunctionKey + 3, Reply({3, 2, 0, 255}));
  responder->device.Queue(kFunctionKey + 3, Reply({3, 2, 0, 7}));
  harness.answer(kFerrantModbusDialog, [&](Form &dialog) {
    // Moves the list away from its first row, so that "Same As(COM1)" below can only come from the
    // read.
    ASSERT_TRUE(harness.choose(dialog, 1059, 5));
    ASSERT_TRUE(harness.press(dialog, 1014));
    EXPECT_EQ(harness.text(dialog, 1059), "Same As(COM1)");
    ASSERT_TRUE(harness.press(dialog, 1014));
    // A value from 1 to 32 is its own row, so 7 selects "Fixed at (7)".
    EXPECT_EQ(harness.text(dialog, 1059), "Fixed at (7)");
    // Every choice reads whole in the box.
    EXPECT_EQ(FormHarness::clipped(dialog), std::vector<std::string>{});
    dialog.Action(2);
  });
  ASSERT_TRUE(harness.press(*window, kIdModbusParams));
  // Each press sends its own read: function 3, register 15, one register.
  EXPECT_EQ(Pdus(responder->device), (std::vector<Bytes>{{3, 0, 15, 0, 1}, {3, 0, 15, 0, 1}}));
}

// Stores another unlock value and checks that the next job sends it instead of the built-in one.
TEST_F(FerrantJobsTest, TheUnlockValueIsASetting) {
  SKIP_WITHOUT_PEER(Open("1", {1}), "socat");
  RegKey(RegKey::kCurrentUser, kFerrantSettingsKey).PutString(kFerrantEepromUnlockName, "1234");
  EXPECT_EQ(FerrantEepromUnlockText(), "1234");
  // The unlock is now 70, 0x12, 0x34, so its answer has to be scripted under 0x12.
  responder->device.Always(0x12, Ack());
  responder->device.Always(kFunctionKey + 6, Reply({6, 0, 12, 0, 2}));
  responder->device.Always(kSubReset, Ack());
  harness.answer(kFerrantModbusDialog, [&](Form &dialog) {
    ASSERT_TRUE(harness.press(dialog, 1011));
    RunUntilClosed(dialog);
  });
  ASSERT_TRUE(harness.press(*window, kIdModbusParams));
  ASSERT_FALSE(responder->device.Requests().empty());
  // The unlock comes first in the job, so the front request is the one to compare.
  EXPECT_EQ(responder->device.Requests().front().pdu, (Bytes{70, 0x12, 0x34}));
  // Removed again, because other tests expect the built-in bytes in their unlock frames.
  RegKey(RegKey::kCurrentUser, kFerrantSettingsKey).DeleteValue(kFerrantEepromUnlockName);
  EXPECT_EQ(FerrantEepromUnlockText(), kFerrantDefaultEepromUnlock);
}

TEST_F(FerrantJobsTest, ClockDialogReadsOneDeviceAndWritesMany) {
  SKIP_WITHOUT_PEER(Open("3,5", {3, 5}), "socat");
  harness.answer(kFerrantClockDialog, [&](Form &dialog) {
    // With two devices listed it is not clear whose clock to read, so the Read button is off and
    // the Write button speaks of several clocks.
    EXPECT_FALSE(harness.enabled(dialog, 4));
    EXPECT_EQ(harness.text(dialog, 3), "Write Device Clocks");
    dialog.Action(2);
  });
  ASSERT_TRUE(harness.press(*window, kIdSetClock));
  // The first window and its peer go before a second pair is opened with a single device.
  window->close();
  harness.settle();
  responder.reset();

  ASSERT_TRUE(Open("3", {3}));
  responder->device.Queue(kSubReadRTC, CmdReply('R', {0x09, 0x05, 0x14, 0x07, 0x05, 0x03, 0x25}));
  responder->device.Always(kSubWriteRTC, Ack());
  harness.answer(kFerrantClockDialog, [&](Form &dialog) {
    ASSERT_TRUE(harness.enabled(dialog, 4));
    // Reads the clock and writes it straight back, with nothing changed in between.
    ASSERT_TRUE(harness.press(dialog, 4));
    ASSERT_TRUE(harness.press(dialog, 3));
    RunUntilClosed(dialog);
  });
  ASSERT_TRUE(harness.press(*window, kIdSetClock));
  const std::vector<Bytes> pdus = Pdus(responder->device);
  // One read and one write. The bytes that came in must go out unchanged, which covers the way to
  // the four-digit year and back.
  ASSERT_EQ(pdus.size(), 2u);
  // The clock read back (two-digit year 25) goes out again as 2025-03-07.
  EXPECT_EQ(pdus[1], (Bytes{70, 17, 0x09, 0x05, 0x14, 0x07, 0x05, 0x03, 0x25}));
  EXPECT_NE(LogBox().find("Successfully set the clock on dev(3)"), std::string::npos);
}

TEST_F(FerrantJobsTest, ScanLogsEachDeviceAsInformation) {
  // Address 9 is listed but has no device, to give a line for silence beside one for a refusal.
  SKIP_WITHOUT_PEER(Open("1,2,9", {1, 2}), "socat");
  // Starts as zeros, so the bytes after the project name end it.
  Bytes ident(58, 0);
  ident[0] = 0x39;
  // The low byte comes first: 0x39 + 0x30 * 256 = 57 + 12288 = 12345.
  ident[1] = 0x30; // serial number 12345
  ident[4] = 255;  // an identity code that names no model
  ident[6] = 2;
  // Major 6 after minor 2, shown as 6 * 100 + 2 = 602.
  ident[7] = 6;
  std::memcpy(ident.data() + 16, "Boiler", 6);
  responder->At(1).Always(kSubIdentScan, CmdReply('C', ident));
  // 0xC6 is 70 with the high bit set, the form of a Modbus exception reply: the device answers,
  // but with an error.
  responder->At(2).Always(kSubIdentScan, Reply({0xC6, 0x0B}));
  harness.answer(kFerrantScanDialog, [&](Form &dialog) {
    EXPECT_EQ(dialog.intl()->window()->windowTitle().toStdString(), "Scanning Dialog");
    RunUntilClosed(dialog);
  });
  ASSERT_TRUE(harness.press(*window, kIdScan));
  const std::string log = LogBox();
  EXPECT_NE(log.find("Scanning Devices(1,2,9) from COM1"), std::string::npos) << log;
  EXPECT_NE(log.find("Device(1) \tUnknown Device-V602 \tProg:Boiler \tS/N:12345"), std::string::npos) << log;
  EXPECT_NE(log.find("Device(2) "), std::string::npos) << log;
  EXPECT_NE(log.find("Device(9) "), std::string::npos) << log;
  EXPECT_EQ(log.find(":E: "), std::string::npos) << "a scan logs failures as information";

  // An empty list: the dialog closes at its first tick without a device line.
  std::snprintf(window->settings().addresses, sizeof window->settings().addresses, "%s", "x");
  // The list "x" holds no address. The scan does not refuse it, so a dialog does open and needs
  // one tick to close.
  harness.answer(kFerrantScanDialog, [&](Form &dialog) {
    harness.tick();
    harness.settle();
    EXPECT_FALSE(dialog.isopen());
  });
  ASSERT_TRUE(harness.press(*window, kIdScan));
  // The lines of the first scan must be gone as well, so the log has to begin afresh with each
  // job.
  EXPECT_EQ(LogBox().find("Device("), std::string::npos);
}

// Device 5 answers its identity scan after the line's wait, while device 6,
// where nothing answers, is asked: the scan says both timed out and shows
// device 5's identity under no address.
TEST_F(FerrantJobsTest, ScanTakesNoLateReplyForTheNextDevice) {
  SKIP_WITHOUT_PEER(Open("5-8", {5}), "socat");
  Bytes ident(58, 0);
  ident[0] = 0x40;
  ident[1] = 0xE2;
  // Low byte first again: 64 + 226 * 256 + 65536 = 123456.
  ident[2] = 0x01; // serial number 123456
  responder->At(5).Always(kSubIdentScan, CmdReply('C', ident));
  // Half as long again as the wait, so the reply arrives in the middle of the wait for device 6.
  responder->AnswerLate(5, kFerrantSerialTimeoutMs * 3 / 2);
  harness.answer(kFerrantScanDialog, [&](Form &dialog) { RunUntilClosed(dialog); });
  ASSERT_TRUE(harness.press(*window, kIdScan));
  const std::string log = LogBox();
  // All four lines must show the timeout, device 5's too, since its answer came after its turn.
  for (int address : {5, 6, 7, 8}) {
    const std::string timedOut = "Device(" + std::to_string(address) + ") Ident Scan error:COMM Receive timeout";
    EXPECT_NE(log.find(timedOut), std::string::npos) << log;
  }
  EXPECT_EQ(log.find("S/N:"), std::string::npos) << "device 5's identity was taken for another address: " << log;
  // Device 6 was asked exactly once: the stray reply neither replaced the request nor caused a
  // second one.
  EXPECT_EQ(responder->Unanswered(6), 1);
}

TEST_F(FerrantJobsTest, ProgressReportsFromAnotherThreadShowOnTheGuiThread) {
  SKIP_WITHOUT_PEER(Open("1", {1}), "socat");
  // A plain form stands in for the job dialog; the progress dialog works on it without a job
  // running.
  auto *host = new Form(kFerrantResetDialog, nullptr, window);
  {
    // The inner block ends the progress dialog before its host is deleted.
    FerrantProgressForm progress(host, "Title");
    EXPECT_EQ(progress.intl()->window()->windowTitle().toStdString(), "Title");
    // Joined before the events are processed, so the text can change only when the GUI thread
    // handles the report. A count of 0 gives the text without numbers.
    std::thread([&] { progress.Progress(0, 0); }).join();
    harness.settle();
    EXPECT_EQ(harness.text(progress, 1196), "Progressing...");
    std::thread([&] { progress.Progress(2, 4); }).join();
    harness.settle();
    EXPECT_EQ(harness.text(progress, 1196), "Dev 2 of 4");
    std::thread([&] { progress.Error("Device busy", 3, 9); }).join();
    harness.settle();
    EXPECT_EQ(harness.text(progress, 1196), "Error:Device busy, Uploading page 3 of 9.");
    // An error also hides control 1003.
    EXPECT_FALSE(harness.visible(progress, 1003));
    // Done() from the other thread has to close both the progress dialog and its host.
    std::thread([&] { progress.Done(); }).join();
    harness.settle();
    EXPECT_FALSE(progress.isopen());
    EXPECT_FALSE(host->isopen()) << "done cancels the job dialog";
  }
  delete host;
}

} // namespace
