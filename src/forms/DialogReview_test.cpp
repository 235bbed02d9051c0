// Renders every prompt as the user sees it, filled in, into the build folder
// (forms_review/) for a person to look at.
#include "forms/CommonDialogs.h"
#include "forms/OpenDialogList.h"
#include "forms/OwnerFormTest_test.h"
#include "forms/testkit/FormHarness.h"
#include "testkit/ReviewFolder.h"

#include "base/NameList.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace {

// Turns a blocking prompt into a picture: the handler is registered first, runs while the prompt
// is open, and closes it so that the call that opened it can return.
class DialogReviewTest : public OwnerFormTest {
protected:
  // Renders the next modal dialog of that id, then closes it with Escape.
  void RenderNext(int32_t dialog, const std::string &name, std::function<void(Form &)> before = nullptr) {
    // The handler runs after RenderNext has returned, so name and before are captured by value.
    harness.answer(dialog, [this, name, before](Form &f) {
      if (before)
        before(f);
      // Lets the window take in what before changed, so that the picture shows it.
      harness.settle();
      const std::string png = testkit::ReviewFolder(QUILLON_REVIEW_DIR) + "/" + name + ".png";
      // A failed check here does not stop the handler, because a prompt left open would keep the
      // test waiting.
      EXPECT_TRUE(FormHarness::render(f, png)) << png;
      EXPECT_GT(std::filesystem::file_size(png), 0u);
      // A prompt that is still open after action 2 is closed directly.
      f.Action(2);
      if (f.isopen())
        f.close();
    });
  }
};

// Each RenderNext must come before the call that opens the prompt of the same id, since its
// handler is what answers that prompt. Return values are ignored; the pictures are the result.
TEST_F(DialogReviewTest, EveryPrompt) {
  uint8_t yes = 0, no = 0;
  RenderNext(522, "prompt_522_error");
  ErrorDialog("Error", "The project file could not be opened: access denied.", &owner, 0);
  RenderNext(144, "prompt_144_okcancel");
  OkCancelDialog("Delete Device", kIconWarning, "Delete the device Boiler(03) and its pages?", &owner, 0, "Delete",
                 "Keep");
  RenderNext(581, "prompt_581_canceldefault");
  CancelDefaultDialog("Syntax error", kIconError,
                      "Syntax error in the formula of FX2: No block is named AI10_.\n"
                      "Syntax error in the formula of FX7: expected identifier, number, or (expression).\n\n"
                      "The device would compute such a formula only up to the error. Send the program anyway?",
                      &owner, 0, "Send", "Cancel");
  RenderNext(156, "prompt_156_yesnocancel");
  YesNoCancelDialog(kIconInformation, "Save Project", "Save the changes to Plant.prj?", &owner, 100);
  RenderNext(558, "prompt_558_yesnoall");
  YesNoAllCancelDialog(kIconWarning, "Replace", "Replace the program of Boiler(03)?", &yes, &no, &owner);
  RenderNext(530, "prompt_530_continueskipstop");
  ContinueSkipStopDialog("Upload", "Device Boiler(03) runs another definition.", &owner);
  RenderNext(155, "prompt_155_yesskip");
  YesSkipDialog("Synchronise", "Send the changed definition of Boiler(03)?", &owner);
  RenderNext(577, "prompt_577_okignore");
  OkIgnoreDialog("Check", kIconError, "The device reports a different program.", &owner);
  RenderNext(580, "prompt_580_reboot");
  OkRebootDialog("Reboot", "The settings take effect after a reboot.", &owner);
  RenderNext(132, "prompt_132_okskip");
  OkSkipDialog("Upload", "Upload the program to Boiler(03)?", &owner);
  // Shares id 144 with the earlier confirmation, so the picture needs a name of its own to avoid
  // overwriting that one.
  RenderNext(144, "prompt_144_splash");
  SplashSuccessDialog("Upload", kIconInformation, "Upload complete.", &owner, 1000);

  char text[256] = "Ground floor";
  RenderNext(170, "prompt_170_askforstring");
  AskForString(&owner, "Rename Page", text, "New name of the page:");
  char password[16] = "1234";
  RenderNext(549, "prompt_549_devicepassword");
  AskDevicePassword(&owner, password);
  char current[256] = "secret", fresh[256] = "";
  // The new password starts empty and is typed into control 1446 before rendering, so the picture
  // shows the field in use. Capturing by reference works because the prompt opens and closes
  // within this test.
  RenderNext(585, "prompt_585_passwordreset", [&](Form &f) { harness.type(f, 1446, "new"); });
  PasswordResetDialog(&owner, "Change Controller Password", current, fresh, 0);

  std::unique_ptr<MutableNameList> names(CreateMutableNameList());
  for (const char *n : {"Boiler(03)", "Room(04)", "Pump(05)", "Valve(06)"})
    names->Add(n);
  int32_t index = 1;
  RenderNext(606, "prompt_606_namelist");
  PickFromNameList(&owner, "Pick a Device", 100, 100, *names, &index);
}

} // namespace
