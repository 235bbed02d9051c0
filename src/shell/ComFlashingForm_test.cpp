/*
 * Drives the flashing dialog against a scripted run time and checks what its controls show and
 * which calls it makes. The dialog is modal, so a test first registers a callback for its id and
 * then calls RunComFlashingForm; the callback presses buttons, advances the timer with ticks and
 * closes the form. HEX files are written to a temporary folder that QUILLON_HOME names, and the
 * dialog looks them up there when it opens. The scripted run time supplies status words, log text
 * and results, and keeps the calls, images and monitors it was given for checks after the dialog
 * has returned.
 */
#include "shell/ComFlashingForm.h"

#include "base/TestPeer.h"
#include "base/pStreamRecord.h"
#include "forms/CommonDialogs.h"
#include "forms/ControlWidgets.h"
#include "forms/Form.h"
#include "forms/Formintl.h"
#include "forms/testkit/FormHarness.h"
#include "platform/ResourceSet.h"
#include "project/DeviceModels.h"
#include "runtime/HexFileReader.h"
#include "shell/DeviceDialogFixtures_test.h"
#include "shellcore/OemConfig.h"
#include "testkit/ReviewFolder.h"

#include <gtest/gtest.h>

#include <QDialog>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using devdialogs::FlashWords;
using devdialogs::ScriptedDeviceRT;

namespace {

// Device type numbers, not ident codes: Group() converts them with IdentFromDeviceType before the
// dialog sees them.
constexpr int32_t kRavel6 = 20;
constexpr int32_t kRavel6Lcd = 22;
constexpr int32_t kMarlo6 = 19;

// Covers both halves of the choice: which names fit the word, and which of the fitting names wins.
TEST(ChooseHexFileTest, TakesTheTypesFileWithTheHighestNumber) {
  struct Case {
    std::vector<std::string> names; // as the sorted listing gives them
    const char *word;
    const char *chosen;
  };
  // Numbers compare by value, so 12 beats 3 although "RAVEL6_3.hex" sorts later. The underscore
  // must follow the word directly, which keeps RAVEL6LCD_9 out of RAVEL6 and rejects "RAVEL6.hex",
  // while text before the word is allowed. A name without a number loses to one with a number, and
  // among equals the first listed stays.
  const Case cases[] = {
      {{"RAVEL6_1.hex", "RAVEL6_12.hex", "RAVEL6_3.hex"}, "RAVEL6", "RAVEL6_12.hex"},
      {{"RAVEL6LCD_9.hex", "RAVEL6_2.hex"}, "RAVEL6", "RAVEL6_2.hex"},
      {{"RAVEL6LCD_9.hex", "RAVEL6_2.hex"}, "RAVEL6LCD", "RAVEL6LCD_9.hex"},
      {{"ravel6_5.HEX"}, "RAVEL6", "ravel6_5.HEX"},
      {{"RAVEL6_7.bin", "RAVEL6_1.hex"}, "RAVEL6", "RAVEL6_1.hex"},
      {{"a_RAVEL6_4.hex", "b_RAVEL6_4.hex"}, "RAVEL6", "a_RAVEL6_4.hex"},
      {{"RAVEL6_beta.hex", "RAVEL6_2.hex"}, "RAVEL6", "RAVEL6_2.hex"},
      {{"RAVEL6_beta.hex", "RAVEL6_gamma.hex"}, "RAVEL6", "RAVEL6_beta.hex"},
      {{"RAVEL6.hex", "MARLO6_3.hex"}, "RAVEL6", ""},
      {{}, "RAVEL6", ""},
  };
  for (const Case &c : cases) {
    std::string names;
    for (const std::string &n : c.names)
      names += n + " ";
    EXPECT_EQ(ChooseHexFile(c.names, c.word), c.chosen) << names << "/" << c.word;
  }
}

// The first path would fit "*RAVEL6_*.hex" if it were matched as a whole, because its folder holds
// the word and the underscore. The file name alone, "other.hex", does not fit.
TEST(ChooseHexFileTest, OnlyTheFileNameCounts) {
  EXPECT_FALSE(HexFileFits("/data/RAVEL6_images/other.hex", "RAVEL6"));
  EXPECT_TRUE(HexFileFits("/data/images/Ravel6_3.hex", "RAVEL6"));
  EXPECT_FALSE(HexFileFits("/data/images/RAVEL6LCD_3.hex", "RAVEL6"));
}

// The log is written with "\r\n" but the edit gives back plain line breaks, so expected and shown
// text are both stripped before they are compared.
std::string WithoutReturns(std::string text) {
  std::erase(text, '\r');
  return text;
}

/// A device image of count bytes, all different from their neighbours.
std::string ImageBytes(int count, int seed) {
  std::string bytes;
  // Steps of 7 modulo 256 keep neighbours different: seed 3 gives 3, 10, 17 and so on, passing
  // from 255 to 6. The pattern repeats after 256 bytes, so pages 0 and 1 differ but page 2 begins
  // like page 0.
  for (int i = 0; i < count; ++i)
    bytes += static_cast<char>((i * 7 + seed) & 0xFF);
  return bytes;
}

class ComFlashingTest : public ::testing::Test {
protected:
  // A failed assertion here ends the test before its body runs. A missing objcopy is only noted,
  // so that tests which need no HEX file still run and the others skip themselves.
  void SetUp() override {
    std::string detail;
    ASSERT_TRUE(ReadOemConfig(detail, ProgramResources())) << detail;
    haveObjcopy_ = RunPeer("objcopy --version >/dev/null 2>&1").has_value();
  }
  // The call to front() is evaluated only when the expectation fails, that is when the list has an
  // entry, so an empty list is never read.
  void TearDown() override {
    EXPECT_TRUE(harness.failures().empty()) << harness.failures().front();
    EXPECT_EQ(harness.pending(), 0u);
  }

  /// Writes name into the data folder as Intel hex made by objcopy from the bytes.
  bool MakeHex(const std::string &name, const std::string &bytes) {
    // The bytes go to "<name>.bin" first and objcopy converts that into name, whatever extension
    // name has. The comma expression drops the result of the removal, so only the conversion
    // decides the return value; after a failed conversion the .bin file stays.
    data.Write(name + ".bin", bytes);
    return RunPeer("objcopy -I binary -O ihex '" + data / (name + ".bin") + "' '" + data / name + "'").has_value() &&
           (std::filesystem::remove(data / (name + ".bin")), true);
  }

  // Leaves file empty, as the comm page does, so the dialog has to find the HEX file itself.
  static FlashGroup Group(int32_t model, std::vector<int32_t> addresses) {
    FlashGroup group;
    group.ident = IdentFromDeviceType(model);
    group.addresses = std::move(addresses);
    return group;
  }

  // Addresses the comm and no device on it. The dialog has to put each device's address in, which
  // the recorded calls show, as in "DevInitFlash(3 5)".
  static Cord Comm() {
    Cord cord;
    cord.SetLevel(2);
    cord.SetDevAddr(0);
    return cord;
  }

  std::string Log(Form &f) { return harness.text(f, kFlashLog); }

  // The order of these members matters: home takes its path from data, and destruction runs
  // backwards, so the harness goes first and the folder last.
  TempFolder data;
  ScopedEnv home{"QUILLON_HOME", data.Path()};
  FormHarness harness;
  bool haveObjcopy_ = false;
};

// The rows follow the order of the groups, not of the files. RAVEL6_10 wins over RAVEL6_3 by
// number, and ravel6_20.bin is left out for its extension although it holds Intel hex.
TEST_F(ComFlashingTest, OpeningShowsOneRowPerTypeWithItsFile) {
  SKIP_WITHOUT_PEER(haveObjcopy_, "objcopy");
  for (const char *name : {"RAVEL6_3.hex", "RAVEL6_10.hex", "MARLO6_1.hex", "RAVEL6LCD_40.hex", "ravel6_20.bin"})
    ASSERT_TRUE(MakeHex(name, ImageBytes(300, 1)));
  // Has the highest number of all the RAVEL6 files, so it would be chosen if the extension were
  // not checked.
  data.Write("RAVEL6_99.txt", "not a hex file");
  ScriptedDeviceRT rt;
  harness.answer(kComFlashingDialogId, [&](Form &f) {
    EXPECT_EQ(f.intl()->window()->windowTitle(), "Com Flashing Dialog");
    EXPECT_EQ(harness.text(f, kFlashRowIds[0].edit), data / "RAVEL6_10.hex");
    EXPECT_EQ(harness.text(f, kFlashRowIds[1].edit), data / "MARLO6_1.hex");
    EXPECT_EQ(harness.text(f, kFlashRowIds[2].edit), data / "RAVEL6LCD_40.hex");
    EXPECT_EQ(harness.text(f, kFlashRowIds[0].label), "RAVEL6 HEX file:");
    EXPECT_EQ(harness.text(f, kFlashRowIds[1].label), "MARLO6 HEX file:");
    // Three groups use rows 0 to 2; the edit, label and browse button of the other rows must be
    // hidden together.
    for (int row = 0; row < kFlashRows; ++row)
      for (int32_t id : {kFlashRowIds[row].edit, kFlashRowIds[row].label, kFlashRowIds[row].browse})
        EXPECT_EQ(harness.visible(f, id), row < 3) << row << " " << id;
    // The job's own progress row appears here because the groups hold four devices in all; the
    // next test checks that a single device hides it.
    for (int32_t id : {kFlashJobLabel, kFlashJobBar, kFlashJobPercent})
      EXPECT_TRUE(harness.visible(f, id)) << id;
    EXPECT_EQ(harness.text(f, kFlashButton), "Start Flashing");
    // What follows the rows is stacked below them in order.
    const int32_t order[] = {kFlashHexBox, kFlashButton, kFlashStatusBox, kFlashLogBox, kFlashClose};
    // Each control must begin at or below the bottom edge of the one before it, so hidden rows may
    // close up but nothing may overlap.
    for (size_t i = 1; i < std::size(order); ++i)
      EXPECT_GE(f.top(order[i]), f.top(order[i - 1]) + f.height(order[i - 1])) << order[i];
    EXPECT_EQ(f.intl()->window()->height(), f.top(kFlashClose) + 3 * f.height(kFlashClose));
    EXPECT_TRUE(FormHarness::render(f, testkit::ReviewFolder(QUILLON_REVIEW_DIR) + "/comflashing_three_types.png"));
    harness.press(f, kFlashClose);
  });
  RunComFlashingForm(nullptr, rt, Comm(), {Group(kRavel6, {5, 6}), Group(kMarlo6, {9}), Group(kRavel6Lcd, {12})},
                     false);
  // Opening and closing without a press must not reach the run time at all.
  EXPECT_TRUE(rt.calls().empty());
}

// No HEX file exists in this test, and the row is still shown. The second run has three groups, so
// its extra rows and the job row push the Close button further down than in the first.
TEST_F(ComFlashingTest, OneDeviceHidesTheJobRow) {
  ScriptedDeviceRT rt;
  int32_t closeTop = 0, closeTopThree = 0;
  harness.answer(kComFlashingDialogId, [&](Form &f) {
    for (int32_t id : {kFlashJobLabel, kFlashJobBar, kFlashJobPercent})
      EXPECT_FALSE(harness.visible(f, id)) << id;
    closeTop = f.top(kFlashClose);
    EXPECT_TRUE(harness.visible(f, kFlashRowIds[0].edit));
    EXPECT_TRUE(FormHarness::render(f, testkit::ReviewFolder(QUILLON_REVIEW_DIR) + "/comflashing_one_device.png"));
    harness.press(f, kFlashClose);
  });
  RunComFlashingForm(nullptr, rt, Comm(), {Group(kRavel6, {5})}, false);
  harness.answer(kComFlashingDialogId, [&](Form &f) {
    closeTopThree = f.top(kFlashClose);
    harness.press(f, kFlashClose);
  });
  RunComFlashingForm(nullptr, rt, Comm(), {Group(kRavel6, {5}), Group(kMarlo6, {6}), Group(kRavel6Lcd, {7})}, false);
  EXPECT_GT(closeTopThree, closeTop);
}

// Two callbacks are needed, one for the error box and one for the dialog itself. The dialog stays
// open until its timer first fires, so its callback ticks once and presses nothing.
TEST_F(ComFlashingTest, NoGroupSaysSoAndClosesAtTheFirstTick) {
  ScriptedDeviceRT rt;
  std::string message, caption;
  harness.answer(kErrorDialogId, [&](Form &e) {
    message = harness.text(e, kPromptMessage);
    caption = e.intl()->window()->windowTitle().toStdString();
    harness.press(e, kPromptAffirm);
  });
  bool openBefore = false, openAfter = true;
  harness.answer(kComFlashingDialogId, [&](Form &f) {
    openBefore = f.isopen();
    harness.tick();
    openAfter = f.isopen();
  });
  RunComFlashingForm(nullptr, rt, Comm(), {}, false);
  EXPECT_EQ(message, "Please select a list of devices to be flashed");
  EXPECT_EQ(caption, "Error");
  EXPECT_TRUE(openBefore);
  EXPECT_FALSE(openAfter);
}

TEST_F(ComFlashingTest, FlashingStartsEachDeviceAndFollowsTheJob) {
  SKIP_WITHOUT_PEER(haveObjcopy_, "objcopy");
  const std::string image = ImageBytes(300, 3);
  ASSERT_TRUE(MakeHex("RAVEL6_2.hex", image));
  ScriptedDeviceRT rt;
  // The third word becomes the device label and the fourth its percent, so the first poll shows
  // device 5 at 40%. The last entry, with -1 first and 0 last, ends the job.
  const FlashWords polls[] = {{2, 0, 5, 40, 1}, {2, 1, 6, 50, 1}, {-1, 2, 6, 100, 0}};
  rt.flashStatus = [&](int call, int32_t *words) {
    // Calls count from 1, so call 1 reads polls[0]; the upper bound makes a fourth or later call
    // repeat the last entry instead of reading past the array.
    polls[std::min(call, 3) - 1].Into(words);
    return kResultOK;
  };
  rt.flashLog = [](int call, std::string &text) {
    text = "job line " + std::to_string(call) + "\r\n";
    return kResultOK;
  };
  harness.answer(kComFlashingDialogId, [&](Form &f) {
    harness.press(f, kFlashButton);
    EXPECT_EQ(harness.text(f, kFlashButton), "Stop Flashing");
    // Both devices are handed over during the press itself, before the first status poll.
    EXPECT_EQ(rt.calls("DevInitFlash"), (std::vector<std::string>{"DevInitFlash(3 5)", "DevInitFlash(3 6)"}));
    // The status is read on every twelfth tick, so eleven ticks must not cause a read and one more
    // must.
    harness.tick(11);
    EXPECT_EQ(rt.count("FlashStatus"), 0);
    harness.tick();
    EXPECT_EQ(rt.count("FlashStatus"), 1);
    EXPECT_EQ(harness.text(f, kFlashDeviceLabel), "Device (5):");
    EXPECT_EQ(harness.text(f, kFlashDevicePercent), "40%");
    // With two devices the first one's 40% counts for half of the job, hence 20%.
    EXPECT_EQ(harness.text(f, kFlashJobPercent), "20%");
    // The bar holds a fraction from 0 to 1; rounding keeps a value such as 39.999 from failing the
    // comparison.
    EXPECT_EQ(std::lround(dynamic_cast<CustomProgressBar *>(harness.widget(f, kFlashDeviceBar))->fraction() * 100),
              40);
    EXPECT_EQ(harness.text(f, kFlashStatusText), "Flashing Device(5): \nHex File: " + data / "RAVEL6_2.hex" + " \n");
    EXPECT_TRUE(FormHarness::render(f, testkit::ReviewFolder(QUILLON_REVIEW_DIR) + "/comflashing_running.png"));
    harness.tick(12);
    EXPECT_EQ(harness.text(f, kFlashDeviceLabel), "Device (6):");
    EXPECT_EQ(harness.text(f, kFlashJobPercent), "25%");
    EXPECT_EQ(harness.text(f, kFlashStatusText),
              "Flashing Device(6): \nHex File: " + data / "RAVEL6_2.hex" + " \nFlashing Complete!");
    harness.tick(12);
    EXPECT_EQ(harness.text(f, kFlashDevicePercent), "100%");
    EXPECT_EQ(harness.text(f, kFlashJobPercent), "100%");
    EXPECT_FALSE(harness.enabled(f, kFlashButton));
    const std::string log = Log(f);
    // Four log lines have arrived after three status polls, so the log is read at least once more
    // than the status.
    for (int line = 1; line <= 4; ++line)
      EXPECT_NE(log.find("job line " + std::to_string(line)), std::string::npos) << log;
    // These ticks would be enough for four more polls; the count stays at 3 because polling stops
    // once the job has ended.
    harness.tick(48);
    EXPECT_EQ(rt.count("FlashStatus"), 3);
    harness.press(f, kFlashClose);
  });
  RunComFlashingForm(nullptr, rt, Comm(), {Group(kRavel6, {5, 6})}, false);
  // The image handed over is the file's, as record 5001 version 100.
  const std::vector<std::vector<uint8_t>> images = rt.images();
  // Must be an ASSERT, since the lines below index into the vector.
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0], images[1]);
  pStreamReader record(images[0].data(), static_cast<int32_t>(images[0].size()));
  std::unique_ptr<HexFileReader> reader(CreateHexFileReaderFromStream(record));
  const char *error = "";
  ASSERT_TRUE(reader->IsValid(&error)) << error;
  // The 300 bytes fill two pages of 128 and leave 44 for a third.
  EXPECT_EQ(reader->PageCount(), 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(reader->PageData(0)), 128), image.substr(0, 128));
}

TEST_F(ComFlashingTest, AFailedStartOrAnErrorReportKeepsTheRunFromLookingComplete) {
  SKIP_WITHOUT_PEER(haveObjcopy_, "objcopy");
  ASSERT_TRUE(MakeHex("RAVEL6_2.hex", ImageBytes(200, 5)));
  struct Case {
    const char *what;
    bool failStart;
    bool reportError;
    const char *logged;
  };
  // The last case is the control: the same polls without a fault must reach 100%, which shows that
  // the fault alone holds the percentage back in the other two.
  const Case cases[] = {
      {"start fails", true, false, "Device(6): Flash already running"},
      {"error reported", false, true, "Device(5): Page 2 not acknowledged"},
      {"neither", false, false, nullptr},
  };
  for (const Case &c : cases) {
    ScriptedDeviceRT rt;
    // Only device 6 refuses to start; device 5 runs on, so the job still ends normally as far as
    // the status words tell.
    rt.initFlash = [&](int, int32_t address, AsyncProgressMonitor *) {
      return c.failStart && address == 6 ? StatusResult(101012, "Flash already running") : kResultOK;
    };
    // The first poll reports a running job and every later one its end, which leaves room between
    // them for the monitor's error.
    rt.flashStatus = [&](int call, int32_t *words) {
      (call == 1 ? FlashWords{2, 0, 5, 10, 1} : FlashWords{-1, 0, 0, 0, 0}).Into(words);
      return kResultOK;
    };
    harness.answer(kComFlashingDialogId, [&](Form &f) {
      harness.press(f, kFlashButton);
      harness.tick(12);
      if (c.reportError) {
        // The first monitor belongs to device 5, as the expected log line shows. The error must
        // arrive before the next poll, which ends the job, so the harness settles first.
        rt.monitors().at(0)->Error("Page 2 not acknowledged", 2, 3);
        harness.settle();
      }
      harness.tick(12);
      const std::string status = harness.text(f, kFlashStatusText);
      if (c.logged) {
        EXPECT_NE(Log(f).find(c.logged), std::string::npos) << c.what << ": " << Log(f);
        EXPECT_NE(harness.text(f, kFlashJobPercent), "100%") << c.what;
        EXPECT_NE(status.find("failed"), std::string::npos) << c.what << ": " << status;
      } else {
        EXPECT_EQ(harness.text(f, kFlashJobPercent), "100%") << c.what;
      }
      harness.press(f, kFlashClose);
    });
    RunComFlashingForm(nullptr, rt, Comm(), {Group(kRavel6, {5, 6})}, false);
    // Closing leaves the job to the run time; its monitors stay usable.
    EXPECT_EQ(rt.count("CancelFlash"), 0) << c.what;
    for (AsyncProgressMonitor *monitor : rt.monitors()) {
      // Nothing is expected of these calls beyond running through with the form gone; a monitor
      // that still used the form would fail here.
      monitor->Progress(1, 2);
      monitor->Error("after the dialog", 1, 2);
      monitor->Done();
    }
    harness.settle();
  }
}

// One button both starts and stops, so its text has to follow the state.
TEST_F(ComFlashingTest, TheSecondPressStopsAndALaterOneStartsAgain) {
  SKIP_WITHOUT_PEER(haveObjcopy_, "objcopy");
  ASSERT_TRUE(MakeHex("RAVEL6_2.hex", ImageBytes(200, 5)));
  ScriptedDeviceRT rt;
  rt.flashStatus = [](int, int32_t *words) {
    FlashWords{1, 0, 5, 10, 1}.Into(words);
    return kResultOK;
  };
  harness.answer(kComFlashingDialogId, [&](Form &f) {
    harness.press(f, kFlashButton);
    harness.press(f, kFlashButton);
    EXPECT_EQ(rt.count("CancelFlash"), 1);
    EXPECT_EQ(harness.text(f, kFlashButton), "Start Flashing");
    // Enough for three polls, none of which may happen after the stop.
    harness.tick(36);
    EXPECT_EQ(rt.count("FlashStatus"), 0);
    harness.press(f, kFlashButton);
    EXPECT_EQ(rt.count("DevInitFlash"), 2);
    // A restart needs the full twelve ticks again before its first poll.
    harness.tick(12);
    EXPECT_EQ(rt.count("FlashStatus"), 1);
    harness.press(f, kFlashClose);
  });
  RunComFlashingForm(nullptr, rt, Comm(), {Group(kRavel6, {5})}, false);
}

// No HEX file is written, so the type is certain to lack one. One answer to the prompt covers both
// devices of the group.
TEST_F(ComFlashingTest, ATypeWithoutFileAsksWhenTold) {
  struct Case {
    const char *what;
    int32_t button;
    std::vector<std::string> flashed;
    std::vector<std::string> logged;
    int cancels;
  };
  // Continuing starts both devices even without a file, skipping logs each device and starts none,
  // and stopping starts none and cancels once.
  const Case cases[] = {
      {"Continue Anyway",
       1052,
       {"DevInitFlash(3 9)", "DevInitFlash(3 10)"},
       {"Device(9): User continued flashing anywayDevice(10): User continued flashing anyway"},
       0},
      {"Skip Device",
       1051,
       {},
       {"Cound not find a corresponding HEX file for device type:Marlo6 \r\n Skipping all  Device: (9)",
        "Cound not find a corresponding HEX file for device type:Marlo6 \r\n Skipping all  Device: (10)"},
       0},
      {"Stop", 1023, {}, {}, 1},
  };
  for (const Case &c : cases) {
    ScriptedDeviceRT rt;
    std::string caption, message;
    harness.answer(kComFlashingDialogId, [&](Form &f) {
      // Registered before the press, because the prompt opens while the press is still being
      // handled.
      harness.answer(kContinueSkipStopDialogId, [&](Form &p) {
        caption = p.intl()->window()->windowTitle().toStdString();
        message = harness.text(p, kPromptMessage);
        harness.press(p, c.button);
      });
      harness.press(f, kFlashButton);
      const std::string log = WithoutReturns(Log(f));
      for (const std::string &line : c.logged)
        EXPECT_NE(log.find(WithoutReturns(line)), std::string::npos) << c.what << ": " << log;
      harness.press(f, kFlashClose);
    });
    RunComFlashingForm(nullptr, rt, Comm(), {Group(kMarlo6, {9, 10})}, true);
    EXPECT_EQ(caption, "Hex Device miss-match") << c.what;
    EXPECT_EQ(message, "Cound not find a corresponding HEX file for device type:Marlo6 \r\n") << c.what;
    EXPECT_EQ(rt.calls("DevInitFlash"), c.flashed) << c.what;
    EXPECT_EQ(rt.count("CancelFlash"), c.cancels) << c.what;
  }
}

// With ask false no prompt may open. The skipped type comes first in the list, so this also shows
// that the run goes on to the next type.
TEST_F(ComFlashingTest, WithoutAskingATypeWithoutFileIsSkipped) {
  SKIP_WITHOUT_PEER(haveObjcopy_, "objcopy");
  ASSERT_TRUE(MakeHex("RAVEL6_2.hex", ImageBytes(200, 5)));
  ScriptedDeviceRT rt;
  harness.answer(kComFlashingDialogId, [&](Form &f) {
    harness.press(f, kFlashButton);
    EXPECT_NE(Log(f).find("Skipping Device: (10) - Cound not find a corresponding HEX file for device type:Marlo6"),
              std::string::npos)
        << Log(f);
    harness.press(f, kFlashClose);
  });
  RunComFlashingForm(nullptr, rt, Comm(), {Group(kMarlo6, {9, 10}), Group(kRavel6, {5})}, false);
  EXPECT_EQ(rt.calls("DevInitFlash"), std::vector<std::string>{"DevInitFlash(3 5)"});
}

TEST_F(ComFlashingTest, BrowsingReplacesTheRowsFileUnlessCancelled) {
  SKIP_WITHOUT_PEER(haveObjcopy_, "objcopy");
  const std::string first = ImageBytes(200, 5), second = ImageBytes(200, 9);
  ASSERT_TRUE(MakeHex("RAVEL6_2.hex", first));
  // Has no number after the word, so the dialog opens with RAVEL6_2.hex and this file can only get
  // into the row by browsing.
  ASSERT_TRUE(MakeHex("RAVEL6_special.hex", second));
  ScriptedDeviceRT rt;
  harness.answer(kComFlashingDialogId, [&](Form &f) {
    // A cancelled file dialog must leave the row's path as it was.
    harness.answerdialog([](QDialog &d) { d.reject(); });
    harness.press(f, kFlashRowIds[0].browse);
    EXPECT_EQ(harness.text(f, kFlashRowIds[0].edit), data / "RAVEL6_2.hex");
    harness.answerdialog([&](QDialog &d) { EXPECT_TRUE(FormHarness::choosefiles(d, {data / "RAVEL6_special.hex"})); });
    harness.press(f, kFlashRowIds[0].browse);
    EXPECT_EQ(harness.text(f, kFlashRowIds[0].edit), data / "RAVEL6_special.hex");
    harness.press(f, kFlashButton);
    harness.press(f, kFlashClose);
  });
  RunComFlashingForm(nullptr, rt, Comm(), {Group(kRavel6, {5})}, false);
  const std::vector<std::vector<uint8_t>> images = rt.images();
  ASSERT_EQ(images.size(), 1u);
  pStreamReader record(images[0].data(), static_cast<int32_t>(images[0].size()));
  std::unique_ptr<HexFileReader> reader(CreateHexFileReaderFromStream(record));
  // The two images start with different bytes, 5 and 9, so this comparison proves that the browsed
  // file was sent and not the one found at opening.
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(reader->PageData(0)), 128), second.substr(0, 128));
}

TEST_F(ComFlashingTest, TheLogIsBoundedAndAFailedStatusReadsAsTheEnd) {
  SKIP_WITHOUT_PEER(haveObjcopy_, "objcopy");
  ASSERT_TRUE(MakeHex("RAVEL6_2.hex", ImageBytes(200, 5)));
  ScriptedDeviceRT rt;
  // Two reads already give 5000 characters, more than the log keeps.
  rt.flashLog = [](int, std::string &text) {
    text = std::string(2500, 'x');
    return kResultOK;
  };
  rt.flashStatus = [](int, int32_t *words) {
    // The words describe a job still running, but the call returns an error. The dialog must go by
    // the result: it disables the button and does not poll again in the next 24 ticks.
    FlashWords{2, 0, 5, 10, 1}.Into(words);
    return StatusResult(101002, "Connection lost");
  };
  harness.answer(kComFlashingDialogId, [&](Form &f) {
    harness.press(f, kFlashButton);
    harness.tick(12);
    EXPECT_FALSE(harness.enabled(f, kFlashButton));
    harness.tick(24);
    EXPECT_EQ(rt.count("FlashStatus"), 1);
    // The edit shows each "\r\n" of the log as one line break.
    const std::string shown = WithoutReturns(Log(f));
    // A shown line break stands for two characters of the log, so each is counted twice. The sum
    // must be 4095, one less than kFlashLogSize.
    EXPECT_EQ(shown.size() + static_cast<size_t>(std::count(shown.begin(), shown.end(), '\n')), kFlashLogSize - 1);
    harness.press(f, kFlashClose);
  });
  RunComFlashingForm(nullptr, rt, Comm(), {Group(kRavel6, {5})}, false);
}

// Rows go to groups, not to distinct types: ten groups of the same type fill all ten rows. The
// eleventh group gets none, and its devices are named in the log as soon as the dialog opens,
// before any press.
TEST_F(ComFlashingTest, TypesPastTheTenthRowAreNamedAsNotFlashed) {
  ScriptedDeviceRT rt;
  std::vector<FlashGroup> groups;
  for (int i = 0; i < 10; ++i)
    groups.push_back(Group(kRavel6, {i + 1}));
  groups.push_back(Group(kMarlo6, {40, 41}));
  harness.answer(kComFlashingDialogId, [&](Form &f) {
    for (int row = 0; row < kFlashRows; ++row)
      EXPECT_TRUE(harness.visible(f, kFlashRowIds[row].edit)) << row;
    EXPECT_NE(Log(f).find("Marlo6: Device(40) Device(41) not flashed in this run"), std::string::npos) << Log(f);
    harness.press(f, kFlashClose);
  });
  RunComFlashingForm(nullptr, rt, Comm(), groups, false);
}

} // namespace
