// The update's progress dialog: what it shows of the sequence, its Abort
// button and close box, the error dialogs shown while the worker waits, and
// a whole update against the fake ESP32 over UDP.
#include "esp32dialogs/FirmwareUploadDialog.h"

#include "esp32/FirmwareFixtures_test.h"
#include "esp32/KelvarFake_test.h"
#include "esp32dialogs/EspDialogsFixture_test.h"
#include "forms/CommonDialogs.h"
#include "forms/Formintl.h"

#include <QWidget>

#include <atomic>
#include <memory>
#include <string>

namespace {

using dialogfixtures::Gate;
using fwtest::ScriptedOtaIntf;

class FirmwareUploadDialogTest : public EspDialogsTest {
protected:
  void SetUp() override {
    // 8170 bytes make three frames of at most 4080: two full ones and one of 10 bytes. The "/ 3"
    // and "page 2 of 3" in the tests rest on this size.
    ASSERT_TRUE(fwtest::WriteBytes(appPath, fwtest::AppImage(2 * 4080 + 10, "kelvar", "6.1")));
  }

  /// Answers the next error box: its caption and text go to shown, then OK.
  void AnswerError(std::vector<std::string> &shown) {
    harness.answer(kErrorDialogId, [&shown, this](Form &f) {
      shown.push_back(f.intl()->window()->windowTitle().toStdString() + "|" + harness.text(f, kPromptMessage));
      harness.press(f, kPromptAffirm);
    });
  }

  fwtest::JumpingClock clock;
  TempFolder folder;
  // Built from folder, so it must stay declared after it.
  const std::string appPath = folder / "kelvar_app.bin";
};

TEST_F(FirmwareUploadDialogTest, ShowsStatusProgressAndCountThenCloses) {
  ScriptedOtaIntf intf;
  Gate gate;
  // Holds the worker inside the second frame, so the dialog stands still with exactly one frame
  // reported while the test looks at it.
  intf.onFrame = [&](int32_t frame) {
    if (frame == 2)
      gate.wait();
  };
  harness.answer(kFirmwareUploadDialogId, [&](Form &f) {
    EXPECT_EQ(f.intl()->window()->windowTitle(), "Device Firmware Upload");
    EXPECT_TRUE(harness.visible(f, kFwAbortButton));
    EXPECT_FALSE(harness.visible(f, 2));
    // Two waits are needed: the first until the worker has reached the gate, the second until the
    // GUI thread has shown the reports posted before that.
    ASSERT_TRUE(gate.waitForWaiter());
    ASSERT_TRUE(SettleUntil([&] { return harness.visible(f, kFwCountText); }));
    EXPECT_EQ(harness.text(f, kFwStatusText), "Uploading...");
    // One frame of three is 33.3 percent, shown as 33.
    EXPECT_EQ(dialogfixtures::BarPercent(harness, f, kFwProgressBar), "33");
    EXPECT_EQ(harness.text(f, kFwCountText), "1");
    EXPECT_TRUE(harness.visible(f, kFwTotalText));
    EXPECT_EQ(harness.text(f, kFwTotalText), "/ 3");
    gate.open();
    ASSERT_TRUE(SettleUntil([&] { return !f.isopen(); }));
    // The controls can still be read after the form has closed, and they hold the last report, 3
    // of 3.
    EXPECT_EQ(harness.text(f, kFwCountText), "3");
    EXPECT_EQ(dialogfixtures::BarPercent(harness, f, kFwProgressBar), "100");
  });
  EXPECT_TRUE(RunFirmwareUpload(&owner, appPath.c_str(), "", &intf));
  EXPECT_EQ(intf.Count("OtaComplete"), 1);
  // A blank PIC path must leave the PIC part out altogether, not send an empty one.
  EXPECT_EQ(intf.Count("OtaPicBegin"), 0);
}

TEST_F(FirmwareUploadDialogTest, CountStaysHiddenUntilTheFirstProgress) {
  ScriptedOtaIntf intf;
  Gate gate;
  // Every frame waits here, so the first is held before it can be reported as progress. Once
  // opened, the gate lets the later frames through as well.
  intf.onFrame = [&](int32_t) { gate.wait(); };
  harness.answer(kFirmwareUploadDialogId, [&](Form &f) {
    ASSERT_TRUE(gate.waitForWaiter());
    ASSERT_TRUE(SettleUntil([&] { return harness.text(f, kFwStatusText) == "Uploading..."; }));
    EXPECT_FALSE(harness.visible(f, kFwCountText));
    EXPECT_FALSE(harness.visible(f, kFwTotalText));
    gate.open();
    ASSERT_TRUE(SettleUntil([&] { return !f.isopen(); }));
  });
  EXPECT_TRUE(RunFirmwareUpload(&owner, appPath.c_str(), "", &intf));
}

// Both ways out must behave alike: the abort is requested while frame 2 is held, the form stays
// open, and the error box is answered before the form closes by itself.
TEST_F(FirmwareUploadDialogTest, AbortAndCloseBoxStopTheUploadWithTheHexUploadError) {
  const struct {
    const char *how;
    int32_t id;
  } cases[] = {{"Abort", kFwAbortButton}, {"close box", 2}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.how);
    ScriptedOtaIntf intf;
    Gate gate;
    intf.onFrame = [&](int32_t frame) {
      if (frame == 2)
        gate.wait();
    };
    std::vector<std::string> shown;
    harness.answer(kFirmwareUploadDialogId, [&](Form &f) {
      ASSERT_TRUE(gate.waitForWaiter());
      if (c.id == 2)
        EXPECT_TRUE(harness.closebox(f));
      else
        EXPECT_TRUE(harness.press(f, c.id));
      // The dialog waits for the worker; the error box comes first.
      EXPECT_TRUE(f.isopen());
      // Registered before the gate opens, because the worker may ask for the error box as soon as
      // it is let go.
      AnswerError(shown);
      gate.open();
      ASSERT_TRUE(SettleUntil([&] { return !f.isopen(); }));
    });
    EXPECT_FALSE(RunFirmwareUpload(&owner, appPath.c_str(), "", &intf));
    EXPECT_EQ(shown, (std::vector<std::string>{"Hex Upload Error|Firmware Upload Aborted @ page 2 of 3"}));
    // Frame 2 was already under way when the abort came, so it still counts as written; frame 3 is
    // never sent, and neither the completion nor the boot follows.
    EXPECT_EQ(intf.Count("OtaFrameWrite"), 2);
    EXPECT_EQ(intf.Count("OtaComplete"), 0);
    EXPECT_EQ(intf.Count("OtaBootFromApp"), 0);
  }
}

// Runs two boot failures without any file, so that only the boot steps take part. The second case
// starts with KELVAR-FACT running and fails at the application boot instead of the factory boot.
TEST_F(FirmwareUploadDialogTest, FailedStepsShowTheirErrorBoxWhileTheWorkerWaits) {
  struct Case {
    const char *name;
    std::string running;
    std::vector<std::pair<std::string, std::vector<std::string>>> scripts;
    std::string shown;
    std::string status; // 1438 when the box shows
  };
  const std::vector<Case> cases = {
      {"factory_boot_refused", "kelvar-app", {{"FactoryBootloader", {"FACTORY BOOTLOADER:RspErr(locked)"}}},
       "Boot To Factory Error|FACTORY BOOTLOADER:RspErr(locked)", "Booting Factory Mode..."},
      // The failed application boot is reported to the dialog too.
      {"application_boot_fails", "KELVAR-FACT", {{"OtaBootFromApp", {"OTA BOOT FROM APP:Timeout"}}},
       "Boot Error|OTA BOOT FROM APP:Timeout", "OTA BOOT FROM APP:Timeout"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedOtaIntf intf(c.running);
    for (const auto &[command, answers] : c.scripts)
      intf.Script(command, answers);
    // The sequence starts once the progress dialog's answer runs, so that
    // the error box opens inside it.
    Gate started;
    intf.onAlive = [&] { started.wait(); };
    std::vector<std::string> shown;
    // Lets the error box's answer look at the form beneath it. The pointer is good there because
    // the progress answer is still waiting for its form to close when the box opens.
    Form *progress = nullptr;
    harness.answer(kFirmwareUploadDialogId, [&](Form &f) {
      progress = &f;
      started.open();
      ASSERT_TRUE(SettleUntil([&] { return !f.isopen(); }));
    });
    harness.answer(kErrorDialogId, [&](Form &box) {
      shown.push_back(box.intl()->window()->windowTitle().toStdString() + "|" + harness.text(box, kPromptMessage));
      // Everything reported before the box is on the progress dialog.
      ASSERT_NE(progress, nullptr);
      // Reports are shown in the order they were queued, so the status sent before the box must
      // already be on the form. In the second case it is the error text, as errors go to the
      // status line too.
      EXPECT_EQ(harness.text(*progress, kFwStatusText), c.status);
      EXPECT_TRUE(progress->isopen());
      harness.press(box, kPromptAffirm);
    });
    EXPECT_FALSE(RunFirmwareUpload(&owner, "", "", &intf));
    EXPECT_EQ(shown, std::vector<std::string>{c.shown});
  }
}

TEST_F(FirmwareUploadDialogTest, WholeUpdateAgainstTheFakeOverUdp) {
  SKIP_WITHOUT_PEER(HaveFakeEsp32Peer(), "python3 with the cryptography module");
  SKIP_WITHOUT_PEER(fwtest::HaveSrecCat(), "srec_cat");
  // The system clock: the fake reboots in real time, about two seconds.
  SetRTClock(nullptr);
  // 12740 bytes, which is three full frames and one of 500 bytes.
  const std::vector<uint8_t> image = fwtest::AppImage(3 * 4080 + 500, "kelvar-ctl", "9.9.9");
  ASSERT_TRUE(fwtest::WriteBytes(appPath, image));
  // 0x800 is 2048 bytes, or 16 pages of 128, numbered 0 to 15.
  const std::vector<uint8_t> pic = fwtest::PicBytes(0x800, 5);
  const std::string picPath = folder / "kelvar_pic.hex";
  ASSERT_TRUE(fwtest::WriteHexFile(picPath, pic, 0));
  // The folder is put in single quotes so that a path with spaces stays one argument.
  FakeEsp32 fake("--running kelvar-app-1.0 --reboot-ms 2000 --store '" + folder.Path() + "' --log '" +
                 folder / "log.jsonl" + "'");
  ASSERT_NE(fake.Port(), 0);
  std::unique_ptr<KelvarIntf> intf(ConnectToFake(fake.Port(), ""));
  harness.answer(kFirmwareUploadDialogId, [&](Form &f) { ASSERT_TRUE(SettleUntil([&] { return !f.isopen(); })); });
  EXPECT_TRUE(RunFirmwareUpload(&owner, appPath.c_str(), picPath.c_str(), intf.get()));

  const std::vector<uint8_t> held = fwtest::ReadBytes(folder / "esp_image.bin");
  // The stored image is 16320 bytes, four whole frames, as the last one is filled up. The
  // comparison below covers the 12740 bytes of the real image and leaves the filling unchecked.
  ASSERT_EQ(held.size(), 4u * 4080);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), held.begin()));
  std::ifstream pages(folder / "pic_pages.txt");
  int32_t page;
  std::string hex;
  int count = 0;
  while (pages >> page >> hex) {
    ++count;
    // Each line holds a page number and its bytes in hex. Page 3, for example, must equal bytes
    // 384 to 511 of the PIC data.
    EXPECT_EQ(FromHex(hex), std::string(pic.begin() + page * 128, pic.begin() + page * 128 + 128)) << page;
  }
  EXPECT_EQ(count, 15); // pages 1 to 15; page 0 is never sent, page 16 is blank
  // The controller runs the new application.
  const char *error = nullptr;
  const AliveStatus *alive = intf->GetEsp32AliveStatus(&error);
  ASSERT_NE(alive, nullptr) << error;
  EXPECT_EQ(std::string(alive->runningName), "kelvar-ctl 9.9.9");
}

} // namespace
