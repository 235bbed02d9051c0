// Renders the firmware update dialogs as a user sees them, into the build
// folder's esp32dialogs_review/, for review.
#include "esp32/FirmwareFixtures_test.h"
#include "esp32dialogs/EspDialogsFixture_test.h"
#include "esp32dialogs/FirmwareUploadDialog.h"
#include "esp32dialogs/OtaUpdateDlg.h"
#include "forms/CommonDialogs.h"
#include "project/DeviceModels.h"
#include "testkit/ReviewFolder.h"

#include <filesystem>
#include <string>

namespace {

class EspDialogsReviewTest : public EspDialogsTest {
protected:
  // The base checks run first and close the owner. The choices live outside the fixture, so they
  // are put back to their defaults to keep this run's ticks out of later tests.
  void TearDown() override {
    EspDialogsTest::TearDown();
    OtaUpdateChoicesOfRun() = OtaUpdateChoices();
  }
  static std::string Png(const std::string &name) {
    return testkit::ReviewFolder(QUILLON_REVIEW_DIR) + "/" + name + ".png";
  }
  void Render(Form &f, const std::string &name) {
    EXPECT_TRUE(FormHarness::render(f, Png(name))) << name;
    EXPECT_GT(std::filesystem::file_size(Png(name)), 0u);
  }

  // home must stay declared before quillonHome, whose initializer takes its path; destruction in
  // reverse order also ends the variable before the folder.
  TempFolder home;
  ScopedEnv quillonHome{"QUILLON_HOME", home.Path()};
  fwtest::JumpingClock clock;
};

TEST_F(EspDialogsReviewTest, RendersTheUpdateDialogs) {
  ASSERT_TRUE(fwtest::WriteBytes(home / "kelvar_ABCD_2.1.bin", {1}));
  ASSERT_TRUE(fwtest::WriteBytes(home / "kelvar_ABCD_2.1.hex", {1}));
  fwtest::ScriptedOtaIntf intf("KELVAR-FACT");
  OtaUpdateChoicesOfRun() = OtaUpdateChoices();
  // Answers are queued before the call that opens their dialog, because that call returns only
  // after the dialog has closed. The file chooser and the question inside follow the same rule,
  // queued ahead of the press on kOtaEspPick.
  harness.answer(kOtaUpdateDialogId, [&](Form &f) {
    Render(f, "ota_update_285_first");
    harness.press(f, kOtaEspCheck);
    harness.press(f, kOtaPicCheck);
    Render(f, "ota_update_285_both");
    harness.answerdialog([&](QDialog &d) { EXPECT_TRUE(FormHarness::choosefiles(d, {home / "kelvar_ABCD_2.1.hex"})); });
    harness.answer(kYesNoCancelDialogId, [&](Form &q) {
      Render(q, "ota_update_mismatch_question");
      harness.press(q, kPromptCancel);
    });
    harness.press(f, kOtaEspPick);
    harness.press(f, kOtaCancelButton);
  });
  RunOtaUpdateDlg(&owner, &intf, kModelRerov5A);

  // The progress dialog in the middle of the application upload.
  const std::string app = home / "app.bin";
  ASSERT_TRUE(fwtest::WriteBytes(app, fwtest::AppImage(5 * 4080, "kelvar", "2.1")));
  dialogfixtures::Gate gate;
  // Holding frame 2 at the gate keeps the upload unfinished while the picture is taken.
  intf.onFrame = [&](int32_t frame) {
    if (frame == 2)
      gate.wait();
  };
  harness.answer(kFirmwareUploadDialogId, [&](Form &f) {
    // First the upload must have reached the gate, then the GUI thread must have shown the count.
    // Only after rendering is the gate opened, and the dialog is left to close without a press.
    ASSERT_TRUE(gate.waitForWaiter());
    ASSERT_TRUE(SettleUntil([&] { return harness.visible(f, kFwCountText); }));
    Render(f, "firmware_upload_618_uploading");
    gate.open();
    ASSERT_TRUE(SettleUntil([&] { return !f.isopen(); }));
  });
  EXPECT_TRUE(RunFirmwareUpload(&owner, app.c_str(), "", &intf));
}

} // namespace
