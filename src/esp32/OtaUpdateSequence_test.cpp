// The over-the-air update sequence over a scripted controller on a clock
// whose pauses pass at once: which states run, which commands go out,
// which error dialogs show and what the sequence answers.
#include "esp32/OtaUpdateSequence.h"

#include "base/SyncMonitor.h"
#include "esp32/FirmwareFixtures_test.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using fwtest::RecordingOtaParent;
using fwtest::ScriptedOtaIntf;

/// The commands without their arguments, runs of one command as one.
std::vector<std::string> CommandRuns(const std::vector<std::string> &log) {
  // Cuts each log line at its first parenthesis and drops a name equal to the one before it. Three
  // OtaFrameWrite lines become one entry, so the expected lists don't depend on the number of
  // frames or polls. Only neighbours merge: GetEsp32AliveStatus before and after FactoryBootloader
  // stays as two entries.
  std::vector<std::string> out;
  for (const std::string &line : log) {
    const std::string name = line.substr(0, line.find('('));
    if (out.empty() || out.back() != name)
      out.push_back(name);
  }
  return out;
}

// One row of the table: how the scripted controller behaves and what is sent, then the expected
// outcome.
struct SequenceCase {
  const char *name;
  // The firmware name the controller starts with; it decides whether states 1 to 3 run.
  std::string running;
  // False leaves the path blank, which skips the upload but not its state, so 4 and 5 still appear
  // among the expected states.
  bool withApp;
  bool withPic;
  // Answers given in advance, by command name; commands not named here keep the script's normal
  // behaviour.
  std::vector<std::pair<std::string, std::vector<std::string>>> scripts;
  // Counted from the reboot, so the 3000 ms factory pause comes off it: 28000 leaves 25 s of
  // reconnecting, within the window, and 34000 leaves 31 s, beyond it.
  int64_t rebootMs;
  // The frame at which the test aborts the sequence; 0 matches no frame and means no abort.
  int32_t abortAtFrame;
  // What must come of it.
  std::vector<int32_t> states;
  // Compared after CommandRuns has merged repeats.
  std::vector<std::string> commands;
  // Each entry is "caption|text", in the order shown. A cancel during an upload does produce a
  // dialog, because the upload itself returns an error.
  std::vector<std::string> dialogs;
  bool result;
};

// The commands when the application is running and both images are sent. The first
// GetEsp32AliveStatus is the status check, the other two are the reconnects after each boot.
const std::vector<std::string> kFullRun = {
    "GetEsp32AliveStatus", "FactoryBootloader", "GetEsp32AliveStatus", "OtaBegin",         "OtaFrameWrite",
    "OtaComplete",         "OtaPicBegin",       "OtaPicPageWrite",     "OtaPicComplete",   "OtaBootPicApp",
    "OtaBootFromApp",      "GetEsp32AliveStatus"};

// Covers the factory name check, each mix of images, the reconnect window and a failure in each
// kind of step. In the failing rows the last state is the one that failed. The PIC failure row
// scripts two answers and expects the second in the dialog, since the begin command is tried again
// before the upload gives up.
std::vector<SequenceCase> SequenceCases() {
  // The application image fills three frames, and the abort comes at the second.
  const std::string aborted = "Firmware Upload Aborted @ page 2 of 3";
  return {
      {"application_running", "kelvar-app", true, true, {}, 2000, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8}, kFullRun, {}, true},
      {"factory_running",
       "KELVAR-FACT",
       true,
       true,
       {},
       2000,
       0,
       {0, 4, 5, 6, 7, 8},
       {"GetEsp32AliveStatus", "OtaBegin", "OtaFrameWrite", "OtaComplete", "OtaPicBegin", "OtaPicPageWrite",
        "OtaPicComplete", "OtaBootPicApp", "OtaBootFromApp", "GetEsp32AliveStatus"},
       {},
       true},
      {"factory_in_mixed_case_name_runs", "Factory 1.2", false, false, {}, 2000, 0, {0, 4, 5, 6, 7, 8},
       {"GetEsp32AliveStatus", "OtaBootFromApp", "GetEsp32AliveStatus"}, {}, true},
      {"fact_is_case_sensitive", "kelvar-fact", false, false, {}, 2000, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8},
       {"GetEsp32AliveStatus", "FactoryBootloader", "GetEsp32AliveStatus", "OtaBootFromApp", "GetEsp32AliveStatus"},
       {}, true},
      {"pic_only",
       "kelvar-app",
       false,
       true,
       {},
       2000,
       0,
       {0, 1, 2, 3, 4, 5, 6, 7, 8},
       {"GetEsp32AliveStatus", "FactoryBootloader", "GetEsp32AliveStatus", "OtaPicBegin", "OtaPicPageWrite",
        "OtaPicComplete", "OtaBootPicApp", "OtaBootFromApp", "GetEsp32AliveStatus"},
       {},
       true},
      {"application_only",
       "kelvar-app",
       true,
       false,
       {},
       2000,
       0,
       {0, 1, 2, 3, 4, 5, 6, 7, 8},
       {"GetEsp32AliveStatus", "FactoryBootloader", "GetEsp32AliveStatus", "OtaBegin", "OtaFrameWrite",
        "OtaComplete", "OtaBootFromApp", "GetEsp32AliveStatus"},
       {},
       true},
      {"nothing_to_send", "kelvar-app", false, false, {}, 2000, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8},
       {"GetEsp32AliveStatus", "FactoryBootloader", "GetEsp32AliveStatus", "OtaBootFromApp", "GetEsp32AliveStatus"},
       {}, true},
      {"abort_during_application_upload",
       "kelvar-app",
       true,
       true,
       {},
       2000,
       2,
       {0, 1, 2, 3, 4},
       {"GetEsp32AliveStatus", "FactoryBootloader", "GetEsp32AliveStatus", "OtaBegin", "OtaFrameWrite"},
       {"Hex Upload Error|" + aborted},
       false},
      // The pause before reconnecting is 3 s; the controller answers 25 s
      // after the reconnect began, or not within the 30 s window.
      {"answers_after_25_s", "kelvar-app", false, false, {}, 28000, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8},
       {"GetEsp32AliveStatus", "FactoryBootloader", "GetEsp32AliveStatus", "OtaBootFromApp", "GetEsp32AliveStatus"},
       {}, true},
      {"needs_31_s",
       "kelvar-app",
       true,
       true,
       {},
       34000,
       0,
       {0, 1, 2, 3},
       {"GetEsp32AliveStatus", "FactoryBootloader", "GetEsp32AliveStatus"},
       {"Rebooted Error|Failed to connect after reboot(GET ESP32 ALIVE STATUS:Timeout)"},
       false},
      {"factory_boot_refused",
       "kelvar-app",
       true,
       true,
       {{"FactoryBootloader", {"FACTORY BOOTLOADER:RspErr(locked)"}}},
       2000,
       0,
       {0, 1},
       {"GetEsp32AliveStatus", "FactoryBootloader"},
       {"Boot To Factory Error|FACTORY BOOTLOADER:RspErr(locked)"},
       false},
      {"pic_upload_fails",
       "KELVAR-FACT",
       false,
       true,
       {{"OtaPicBegin", {"no pic", "still no pic"}}},
       2000,
       0,
       {0, 4, 5},
       {"GetEsp32AliveStatus", "OtaPicBegin"},
       {"Hex Upload Error|still no pic"},
       false},
      {"application_boot_fails",
       "KELVAR-FACT",
       false,
       false,
       {{"OtaBootFromApp", {"OTA BOOT FROM APP:Timeout"}}},
       2000,
       0,
       {0, 4, 5, 6},
       {"GetEsp32AliveStatus", "OtaBootFromApp"},
       {"Boot Error|OTA BOOT FROM APP:Timeout"},
       false},
  };
}

// Gives each test the jumping clock and the two firmware files in a temporary folder. The folder
// is declared before the paths because members are initialised in that order and both paths are
// built from it.
class OtaSequenceTest : public ::testing::Test {
protected:
  void SetUp() override {
    // 2 * 4080 + 100 is 8260 bytes: two full frames and a third holding 100 bytes, so the padding
    // of a partial frame is exercised too.
    ASSERT_TRUE(fwtest::WriteBytes(appPath_, fwtest::AppImage(2 * 4080 + 100, "kelvar", "5.0")));
    // A PIC image of four pages and a blank fifth, written without a peer.
    std::string hex;
    // Writes 32 Intel HEX data records of 16 bytes, for addresses 0 to 0x1F0.
    for (uint32_t address = 0; address < 0x200; address += 16) {
      char line[64];
      // The checksum covers the byte count (16), both address bytes, the record type (0, so it
      // adds nothing) and the data.
      unsigned sum = 16 + (address >> 8) + (address & 0xFF);
      std::string data;
      for (int i = 0; i < 16; ++i) {
        // The mask makes the pattern start again every 128 bytes: the record at 0x80 holds 00 to
        // 0F, like the one at 0.
        const unsigned byte = (address + static_cast<uint32_t>(i)) & 0x7F;
        sum += byte;
        char two[3];
        std::snprintf(two, sizeof two, "%02X", byte);
        data += two;
      }
      // The checksum is the two's complement of the sum's low byte. At address 0 the sum is 16 +
      // 120 = 0x88, which gives 0x78. The outer mask turns 0x100 into 00 when the low byte is
      // zero. A record takes 44 characters and the terminator, which fits in line.
      std::snprintf(line, sizeof line, ":10%04X00%s%02X\n", address, data.c_str(), (0x100 - (sum & 0xFF)) & 0xFF);
      hex += line;
    }
    // The end-of-file record that closes an Intel HEX file.
    hex += ":00000001FF\n";
    ASSERT_TRUE(fwtest::WriteBytes(picPath_, std::vector<uint8_t>(hex.begin(), hex.end())));
  }

  fwtest::JumpingClock clock_;
  TempFolder folder_;
  const std::string appPath_ = folder_ / "kelvar_app.bin";
  const std::string picPath_ = folder_ / "kelvar_pic.hex";
};

// Runs every row with a fresh controller, parent and sequence; only the clock and the files are
// shared between rows.
TEST_F(OtaSequenceTest, StatesCommandsDialogsAndAnswer) {
  for (const SequenceCase &c : SequenceCases()) {
    SCOPED_TRACE(c.name);
    ScriptedOtaIntf intf(c.running);
    intf.SetRebootMs(c.rebootMs);
    for (const auto &[command, answers] : c.scripts)
      intf.Script(command, answers);
    RecordingOtaParent parent;
    // The two skipped paths differ on purpose: an empty string for the application and two spaces
    // for the PIC image, so both forms of blank are tried.
    OtaUpdateSequence sequence(c.withApp ? appPath_.c_str() : "", c.withPic ? picPath_.c_str() : "  ", &intf,
                               &parent);
    const int32_t abortAt = c.abortAtFrame;
    // Set only now because it needs the sequence. It calls Abort from inside the upload, as a
    // cancel in the middle of a transfer would.
    intf.onFrame = [&sequence, abortAt](int32_t frame) {
      if (frame == abortAt)
        sequence.Abort();
    };
    int steps = 0;
    // The longest run takes nine steps, so the limit of 100 only stops a sequence that would never
    // end.
    while (sequence.Step() && ++steps < 100) {
    }
    EXPECT_EQ(sequence.StatesPassed(), c.states);
    EXPECT_EQ(CommandRuns(intf.Log()), c.commands);
    std::vector<std::string> dialogs;
    for (const std::string &line : parent.Lines("ShowOtaError(")) {
      // "ShowOtaError(" is 13 characters; 14 also takes off the closing parenthesis.
      // "ShowOtaError(Boot Error, no boot)" has 33, leaving the 19 of "Boot Error, no boot".
      const std::string inner = line.substr(13, line.size() - 14);
      // Splits at the first comma and space. The captions contain none, so a comma in the error
      // text stays in the text.
      const size_t comma = inner.find(", ");
      dialogs.push_back(inner.substr(0, comma) + "|" + inner.substr(comma + 2));
    }
    EXPECT_EQ(dialogs, c.dialogs);
    EXPECT_EQ(sequence.Succeeded(), c.result);
    // The dialog closes once, at the end.
    ASSERT_FALSE(parent.Lines().empty());
    EXPECT_EQ(parent.Lines().back(), "Done");
    EXPECT_EQ(parent.Lines("Done").size(), 1u);
  }
}

TEST_F(OtaSequenceTest, FullRunSendsBothImagesAndShowsItsSteps) {
  ScriptedOtaIntf intf;
  RecordingOtaParent parent;
  OtaUpdateSequence sequence(appPath_.c_str(), picPath_.c_str(), &intf, &parent);
  while (sequence.Step()) {
  }
  ASSERT_TRUE(sequence.Succeeded());
  const std::vector<uint8_t> image = fwtest::ReadBytes(appPath_);
  const std::vector<uint8_t> held = intf.Image();
  // Three whole frames, 12240 bytes, for an image of 8260. This must be an ASSERT: the comparison
  // below reads as many bytes from held as the image has.
  ASSERT_EQ(held.size(), 3u * 4080);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), held.begin()));
  EXPECT_EQ(intf.Pages().size(), 3u); // pages 1 to 3; page 0 is never sent, page 4 is blank
  const std::vector<std::string> steps = {"Status(Checking Status..., 0, 0)", "Status(Booting Factory Mode..., 0, 0)",
                                          "Status(Booting Application..., 0, 0)"};
  std::vector<std::string> seen;
  for (const std::string &line : parent.Lines("Status(")) {
    // Keeps only the sequence's own statuses; other Status lines, such as progress of the uploads,
    // are not compared.
    if (line.find("Checking") != std::string::npos || line.find("Booting") != std::string::npos)
      seen.push_back(line);
  }
  EXPECT_EQ(seen, steps);
  // The sequence's own pauses: 3000 after the factory boot, 2000 after the
  // application boot.
  const std::vector<int32_t> waits = clock_.Waits();
  // Searched for rather than compared as a whole list, because other waits may be recorded as
  // well.
  EXPECT_NE(std::find(waits.begin(), waits.end(), 3000), waits.end());
  EXPECT_NE(std::find(waits.begin(), waits.end(), 2000), waits.end());
}

// Starts in factory mode with nothing to send, so the boot command is the first thing that can
// fail.
TEST_F(OtaSequenceTest, FailedApplicationBootReportsTheErrorAndRequestsAStop) {
  ScriptedOtaIntf intf("KELVAR-FACT");
  intf.Script("OtaBootFromApp", {"no boot"});
  RecordingOtaParent parent;
  OtaUpdateSequence sequence("", "", &intf, &parent);
  while (sequence.Step()) {
  }
  EXPECT_TRUE(sequence.StopMonitor().WaitRequest(0));
  // The order matters: the monitor gets the error before the dialog opens, and Done comes from the
  // following Step, after Failure has aborted.
  const std::vector<std::string> tail = {"Error(no boot, 0, 0)", "ShowOtaError(Boot Error, no boot)", "Done"};
  const std::vector<std::string> lines = parent.Lines();
  // Stops the test before end() - 3 could point ahead of the first line.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()), tail);
}

TEST_F(OtaSequenceTest, AbortEndsTheWaitForARebootedController) {
  ScriptedOtaIntf intf;
  // 1000 s, far beyond the 30 s window, so only the abort can end the wait early.
  intf.SetRebootMs(1000000);
  RecordingOtaParent parent;
  OtaUpdateSequence sequence("", "", &intf, &parent);
  int attempts = 0;
  // The user cancels while the first attempt after the reboot is on its way.
  intf.onAlive = [&] {
    // The first call is the status check in state 0; the second is the first poll of the reconnect
    // state.
    if (++attempts == 2)
      sequence.Abort();
  };
  while (sequence.Step()) {
  }
  // No third poll may follow: the pause after the failed attempt ends at once, and since the abort
  // flag is set no dialog is shown.
  EXPECT_EQ(intf.Count("GetEsp32AliveStatus"), 2);
  EXPECT_EQ(sequence.StatesPassed(), (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_TRUE(parent.Lines("ShowOtaError").empty());
  EXPECT_FALSE(sequence.Succeeded());
}

} // namespace
