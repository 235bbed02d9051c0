// Renders every progress dialog and the wait for a device's scan as the user
// sees them, filled in, into the build folder (shell_review/) for a person to
// look at.
#include "forms/OpenDialogList.h"
#include "forms/OwnerFormTest_test.h"
#include "forms/testkit/FormHarness.h"
#include "project/DeviceDef.h"
#include "project/DeviceModels.h"
#include "shell/ProgressDialogs.h"
#include "shell/ProgressPoll.h"
#include "shell/RuntimeDialogFixtures_test.h"
#include "testkit/ReviewFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace {

class ProgressDialogReviewTest : public OwnerFormTest {
protected:
  // Renders the next modal dialog of that id, then closes it with Escape.
  void RenderNext(int32_t dialog, const std::string &name, std::function<void(Form &)> before = nullptr) {
    // Only registers the handler, so RenderNext has to come before the call that runs the dialog:
    // that call returns only after the dialog has closed.
    harness.answer(dialog, [this, name, before](Form &f) {
      if (before)
        before(f);
      harness.settle();
      const std::string png = testkit::ReviewFolder(QUILLON_REVIEW_DIR) + "/" + name + ".png";
      EXPECT_TRUE(FormHarness::render(f, png)) << png;
      EXPECT_GT(std::filesystem::file_size(png), 0u);
      f.Action(2);
      // A form that stays open after the cancel action would keep its modal call from returning,
      // so it is closed directly.
      if (f.isopen())
        f.close();
    });
  }
};

TEST_F(ProgressDialogReviewTest, TheWaitForADevicesScan) {
  RefHolder<DeviceDef> device = CreateDeviceDef(kModelRerov5A, "Boiler", 3, 0);
  dialogfixtures::ScriptedControllerRT rt;
  RenderNext(557, "prompt_557_waitfordevice");
  WaitForDeviceScan(&owner, *device, rt);
}

TEST_F(ProgressDialogReviewTest, EveryProgressDialog) {
  std::unique_ptr<UploadForm> upload = NewUploadForm(&owner, "Device Program Upload", true);
  // The values are set before runmodal because the handler only takes the picture; this one shows
  // step 3 of 10.
  upload->Progress(3, 10);
  RenderNext(258, "progress_258_upload");
  upload->runmodal();

  std::unique_ptr<UploadForm> failed = NewUploadForm(&owner, "Device Program Upload", false);
  failed->Error("Device not answering", 4, 10);
  RenderNext(258, "progress_258_upload_error");
  failed->runmodal();

  // This notice comes back open instead of running modally, so it is rendered directly and then
  // destroyed before the next dialog.
  std::unique_ptr<Form> notice = ShowStartingUpload(&owner, "Boiler(03)", 300, 200);
  harness.settle();
  EXPECT_TRUE(FormHarness::render(*notice, testkit::ReviewFolder(QUILLON_REVIEW_DIR) + "/progress_258_starting.png"));
  notice.reset();

  RefHolder<DeviceDef> device = CreateDeviceDef(kModelRerov5A, "Boiler", 3, 0);
  dialogfixtures::ScriptedControllerRT rt;
  dialogfixtures::Gate gate;
  // Reports page 6 of 16 and then blocks at the gate, which holds the dialog at that state. It has
  // to run off the GUI thread, since the handler below waits there for it.
  rt.initFlash = [&](int, AsyncProgressMonitor *progress) {
    progress->Progress(6, 16);
    gate.wait();
    return kResultOK;
  };
  // The content does not matter, as the scripted flash ignores the image.
  const uint8_t image[1] = {0};
  RenderNext(589, "progress_589_flash", [&](Form &f) {
    // First waits until the flash call is at the gate, then until its progress has reached the
    // status text. Opening the gate lets the call return; left shut, it would stay blocked.
    gate.waitForWaiter();
    dialogfixtures::SettleUntil(harness, [&] { return harness.text(f, kProgressStatusText) == "Page 6 of 16"; });
    gate.open();
  });
  RunFlashForm(&owner, rt, *device, image, 1);

  dialogfixtures::ScriptedControllerRT ping;
  // The ticks run while the dialog is open and before its picture is taken.
  RenderNext(258, "progress_258_speedtest", [&](Form &) { harness.tick(11 * 4); });
  RunNetSpeedTest(&owner, ping);
}

} // namespace
