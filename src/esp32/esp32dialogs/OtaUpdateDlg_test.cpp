// The firmware update dialog: what it proposes from the data folder, its
// check boxes and upload button, the model check of a picked file, and the
// choices that last for the program's run.
#include "esp32dialogs/OtaUpdateDlg.h"

#include "esp32/FirmwareFixtures_test.h"
#include "esp32dialogs/EspDialogsFixture_test.h"
#include "esp32dialogs/FirmwareUploadDialog.h"
#include "forms/CommonDialogs.h"
#include "forms/Formintl.h"
#include "project/DeviceModels.h"

#include <QWidget>

#include <string>
#include <vector>

namespace {

using fwtest::ScriptedOtaIntf;

constexpr int32_t kNoShortNameModel = 40; // outside the model table
// The Yes and No buttons of the question box opened under kYesNoCancelDialogId; its third button
// has a named id, kPromptCancel.
constexpr int32_t kYesButton = 1052, kNoButton = 1051;

// RunOtaUpdateDlg is modal and returns only once its form has closed, so each test registers its
// handlers first and does its checks inside them while the form is open. What has to hold after
// closing is checked against the kept choices or against the log of the scripted controller.
class OtaUpdateDlgTest : public EspDialogsTest {
protected:
  // The choices are one object for the whole process, so a tick or path left by one test would
  // change what the next one finds at its first opening.
  void SetUp() override { OtaUpdateChoicesOfRun() = OtaUpdateChoices(); }
  void TearDown() override {
    EspDialogsTest::TearDown();
    OtaUpdateChoicesOfRun() = OtaUpdateChoices();
  }

  // Three bytes will do where only the name counts; the tests that send an image write a
  // fwtest::AppImage. A failed ASSERT here leaves Touch only, and the calling test goes on with
  // the failure recorded.
  void Touch(const std::string &name) { ASSERT_TRUE(fwtest::WriteBytes(home / name, {1, 2, 3})); }

  /// Opens the dialog for the model, runs action in it, then closes it
  /// unless the action did.
  bool Open(int32_t model, const std::function<void(Form &)> &action) { return RunOtaUpdateDlgFor(model, intf, action); }
  /// The same for the controller behind device.
  bool RunOtaUpdateDlgFor(int32_t model, ScriptedOtaIntf &device, const std::function<void(Form &)> &action) {
    // Registered before the call below, which blocks until the form is closed. The references it
    // captures stay valid because that call ends inside this function.
    harness.answer(kOtaUpdateDialogId, [&](Form &f) {
      action(f);
      // After a finished update the dialog has closed itself and there is nothing to cancel. In
      // the other cases this press lets the modal call return, also when an ASSERT in action ended
      // it early, since that leaves action alone.
      if (f.isopen())
        harness.press(f, kOtaCancelButton);
    });
    return RunOtaUpdateDlg(&owner, &device, model);
  }

  // Declared before quillonHome, which is built from its path. Members are destroyed in reverse
  // order, so the folder outlives the variable that points to it.
  TempFolder home;
  ScopedEnv quillonHome{"QUILLON_HOME", home.Path()};
  fwtest::JumpingClock clock;
  ScriptedOtaIntf intf{"KELVAR-FACT"};
};

TEST_F(OtaUpdateDlgTest, FirstOpeningWithNothingToPropose) {
  Touch("kelvar_5E_1.bin"); // another model's file
  EXPECT_FALSE(Open(kModelRerov5A, [&](Form &f) {
    EXPECT_EQ(f.intl()->window()->windowTitle(), "Update Device Firmware");
    EXPECT_EQ(harness.text(f, kOtaEspPath), "");
    EXPECT_EQ(harness.text(f, kOtaPicPath), "");
    // With neither box ticked, both path fields, both pick buttons and Upload are disabled.
    for (int32_t id : {kOtaEspPath, kOtaEspPick, kOtaPicPath, kOtaPicPick, kOtaUploadButton})
      EXPECT_FALSE(harness.enabled(f, id)) << id;
    // The check box is what switches its row on, so it has to stay usable while the row is off.
    EXPECT_TRUE(harness.enabled(f, kOtaEspCheck));
    // Qt shows a doubled ampersand as a single one; a lone & would mark a shortcut key.
    EXPECT_EQ(harness.text(f, kOtaUploadButton), "Upload ESP && PIC");
    EXPECT_FALSE(harness.visible(f, 2));
  }));
  // Opening the dialog and cancelling it makes no call to the controller.
  EXPECT_TRUE(intf.Log().empty());
}

TEST_F(OtaUpdateDlgTest, ProposesTheLastMatchingFileOfEachKind) {
  // Listed by name without regard to case: a_, b_, then C_; the pattern's
  // case does not matter either.
  for (const char *name : {"a_ABCD_1.bin", "b_abcd_2.BIN", "ABCD.bin", "a_ABCD_1.hex", "C_ABCD_3.hex", "ABCD_x.txt"})
    Touch(name);
  Open(kModelRerov5A, [&](Form &f) {
    // Both a_ABCD_1.bin and b_abcd_2.BIN match, and b_ sorts after a_. A pattern that minded case
    // would have missed the second and proposed a_ABCD_1.bin.
    EXPECT_EQ(harness.text(f, kOtaEspPath), home / "b_abcd_2.BIN");
    // In plain byte order 'C' (0x43) comes before 'a' (0x61) and a_ABCD_1.hex would be last;
    // without regard to case C_ABCD_3.hex is.
    EXPECT_EQ(harness.text(f, kOtaPicPath), home / "C_ABCD_3.hex");
  });
  // A model without a short name proposes nothing.
  OtaUpdateChoicesOfRun() = OtaUpdateChoices();
  // The files are still in the folder, so the empty paths come from the model alone.
  Open(kNoShortNameModel, [&](Form &f) {
    EXPECT_EQ(harness.text(f, kOtaEspPath), "");
    EXPECT_EQ(harness.text(f, kOtaPicPath), "");
  });
}

TEST_F(OtaUpdateDlgTest, CheckBoxesSetTheUploadButton) {
  struct Case {
    // Pressed in this order, each press toggling its box; text and enabled are what the upload
    // button must show after the last one.
    std::vector<int32_t> presses;
    std::string text;
    bool enabled;
  };
  // Two presses of the ESP box leave both boxes clear. The text is then the same as with both
  // ticked, so only the enabled state tells the two apart.
  const std::vector<Case> cases = {
      {{kOtaPicCheck}, "Upload PIC", true},
      {{kOtaEspCheck}, "Upload ESP", true},
      {{kOtaEspCheck, kOtaPicCheck}, "Upload ESP && PIC", true},
      {{kOtaEspCheck, kOtaEspCheck}, "Upload ESP && PIC", false},
  };
  for (const Case &c : cases) {
    // Without the reset the PIC tick of the first case would still be set in the second, which
    // would then read "Upload ESP && PIC" instead of "Upload ESP".
    OtaUpdateChoicesOfRun() = OtaUpdateChoices();
    Open(kModelRerov5A, [&](Form &f) {
      for (int32_t id : c.presses)
        ASSERT_TRUE(harness.press(f, id));
      EXPECT_EQ(harness.text(f, kOtaUploadButton), c.text);
      EXPECT_EQ(harness.enabled(f, kOtaUploadButton), c.enabled);
      // Read while the dialog is still open: a press must reach the kept choices at once, not at
      // closing. Each row's path and pick button then follow that row's own tick.
      const bool esp = OtaUpdateChoicesOfRun().espSelected;
      const bool pic = OtaUpdateChoicesOfRun().picSelected;
      EXPECT_EQ(harness.enabled(f, kOtaEspPath), esp);
      EXPECT_EQ(harness.enabled(f, kOtaEspPick), esp);
      EXPECT_EQ(harness.enabled(f, kOtaPicPath), pic);
      EXPECT_EQ(harness.enabled(f, kOtaPicPick), pic);
    });
  }
}

TEST_F(OtaUpdateDlgTest, UploadingOnlyThePicPassesAnEmptyImagePath) {
  SKIP_WITHOUT_PEER(fwtest::HaveSrecCat(), "srec_cat");
  // This image is proposed for the ESP row, but its box stays clear, so the update must leave it
  // out.
  Touch("kelvar_ABCD_7.bin");
  ASSERT_TRUE(fwtest::WriteHexFile(home / "kelvar_ABCD_7.hex", fwtest::PicBytes(0x200, 1), 0));
  EXPECT_TRUE(Open(kModelRerov5A, [&](Form &f) {
    // The progress dialog opens inside the press of Upload, so its handler must be in place before
    // that press. It only waits until the upload closes the dialog by itself.
    harness.answer(kFirmwareUploadDialogId,
                   [&](Form &progress) { ASSERT_TRUE(SettleUntil([&] { return !progress.isopen(); })); });
    ASSERT_TRUE(harness.press(f, kOtaPicCheck));
    EXPECT_EQ(harness.text(f, kOtaUploadButton), "Upload PIC");
    ASSERT_TRUE(harness.press(f, kOtaUploadButton));
    EXPECT_FALSE(f.isopen()) << "the dialog closes after the update";
  }));
  // No image transfer is begun although a path was proposed, yet OtaBootFromApp is still called
  // once after the PIC pages.
  EXPECT_EQ(intf.Count("OtaBegin"), 0);
  EXPECT_EQ(intf.Pages().size(), 3u);
  EXPECT_EQ(intf.Count("OtaBootFromApp"), 1);
}

TEST_F(OtaUpdateDlgTest, PickedFileMustFitTheModelUnlessTheUserAgrees) {
  struct Case {
    const char *name;
    int32_t model;
    std::string file;
    int32_t answer; // the button of the question, 0 when none may come
    bool taken;
  };
  // Cancel counts as No: both keep the earlier path. new_ABCD_2.img holds the model's ABCD but not
  // "bin", so it is asked about as well.
  const std::vector<Case> cases = {
      {"fits", kModelRerov5A, "new_ABCD_2.bin", 0, true},
      {"stem_in_other_case", kModelRerov5A, "new_abcd_2.bin", 0, true},
      {"stem_missing_no", kModelRerov5A, "other_2.bin", kNoButton, false},
      {"stem_missing_cancel", kModelRerov5A, "other_2.bin", kPromptCancel, false},
      {"stem_missing_yes", kModelRerov5A, "other_2.bin", kYesButton, true},
      // The name must hold the kind ("Bin") as well.
      {"kind_missing", kModelRerov5A, "new_ABCD_2.img", kNoButton, false},
      {"no_short_name_asks_nothing", kNoShortNameModel, "anything.bin", 0, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Picked from a folder of their own: a matching file of the data folder
    // would be proposed at the opening instead of the earlier path.
    TempFolder elsewhere;
    ASSERT_TRUE(fwtest::WriteBytes(elsewhere / c.file, {1}));
    OtaUpdateChoicesOfRun() = OtaUpdateChoices();
    // The pick button works only while its box is ticked.
    OtaUpdateChoicesOfRun().espSelected = true;
    // Never written to disk: it is just the path that a refused pick must leave in place.
    OtaUpdateChoicesOfRun().espPath = elsewhere / "earlier.bin";
    std::string question;
    Open(c.model, [&](Form &f) {
      // The press of the pick button below returns only after the file chooser and the question
      // are both done, so both handlers are registered ahead of it.
      harness.answerdialog([&](QDialog &d) { EXPECT_TRUE(FormHarness::choosefiles(d, {elsewhere / c.file})); });
      if (c.answer) {
        harness.answer(kYesNoCancelDialogId, [&](Form &q) {
          EXPECT_EQ(q.intl()->window()->windowTitle(), "Device Hex miss-match");
          question = harness.text(q, kPromptMessage);
          harness.press(q, c.answer);
        });
      }
      ASSERT_TRUE(harness.press(f, kOtaEspPick));
      // A refused pick leaves the shown path and the kept choice as they were; an accepted one
      // changes both before the dialog closes.
      const std::string expected = c.taken ? elsewhere / c.file : elsewhere / "earlier.bin";
      EXPECT_EQ(harness.text(f, kOtaEspPath), expected);
      EXPECT_EQ(OtaUpdateChoicesOfRun().espPath, expected);
    });
    // The question names the file without its folder and the model by its short name.
    if (c.answer)
      EXPECT_EQ(question, "Warning The file does not correspond to the device model(ABCD)\r\n Continue uploading with (" +
                              c.file + ")?");
  }
}

TEST_F(OtaUpdateDlgTest, AFileKeptFromAnotherModelIsSentOnlyAfterTheQuestion) {
  struct Case {
    const char *name;
    int32_t answer; // the button of the question at Upload
    bool sent;
  };
  const std::vector<Case> cases = {
      {"no", kNoButton, false},
      {"cancel", kPromptCancel, false},
      {"yes", kYesButton, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    OtaUpdateChoicesOfRun() = OtaUpdateChoices();
    // A new scripted controller for each case, so that its log holds the calls of this case alone.
    ScriptedOtaIntf sent;
    TempFolder elsewhere;
    const std::string saber = elsewhere / "x_SaberE_1.bin";
    // A full application image, because the "yes" case really uploads it.
    ASSERT_TRUE(fwtest::WriteBytes(saber, fwtest::AppImage(4080 + 10, "kelvar", "6.1")));
    // Picked for a SaberE, where it fits: no question; then Cancel.
    Open(kModelSaberE, [&](Form &f) {
      // Tick and path are both kept although this opening ends with Cancel; the second opening
      // relies on that and presses neither the box nor the pick button.
      ASSERT_TRUE(harness.press(f, kOtaEspCheck));
      harness.answerdialog([&](QDialog &d) { EXPECT_TRUE(FormHarness::choosefiles(d, {saber})); });
      ASSERT_TRUE(harness.press(f, kOtaEspPick));
      EXPECT_EQ(harness.text(f, kOtaEspPath), saber);
    });
    // Opened for a MARLOE, whose data folder holds no file of its own: the
    // SaberE file is still shown and ticked, and Upload asks before sending it.
    std::string question;
    bool ranUpdate = false;
    const bool updated = RunOtaUpdateDlgFor(kModelMarloE, sent, [&](Form &f) {
      EXPECT_EQ(harness.text(f, kOtaEspPath), saber);
      EXPECT_EQ(harness.text(f, kOtaUploadButton), "Upload ESP");
      harness.answer(kYesNoCancelDialogId, [&](Form &q) {
        EXPECT_EQ(q.intl()->window()->windowTitle(), "Device Hex miss-match");
        question = harness.text(q, kPromptMessage);
        harness.press(q, c.answer);
      });
      // Only an agreed file gets as far as the progress dialog.
      if (c.sent)
        harness.answer(kFirmwareUploadDialogId, [&](Form &progress) {
          ranUpdate = true;
          ASSERT_TRUE(SettleUntil([&] { return !progress.isopen(); }));
        });
      ASSERT_TRUE(harness.press(f, kOtaUploadButton));
      EXPECT_EQ(f.isopen(), !c.sent) << "a refused file leaves the dialog open";
    });
    EXPECT_EQ(question,
              "Warning The file does not correspond to the device model(MARLOE)\r\n Continue uploading with "
              "(x_SaberE_1.bin)?");
    EXPECT_EQ(ranUpdate, c.sent);
    EXPECT_EQ(updated, c.sent);
    // Only whether frames were written is compared, not how many.
    EXPECT_EQ(sent.Count("OtaFrameWrite") > 0, c.sent);
    // The question comes before the first call to the controller, so a refusal leaves the log
    // empty.
    if (!c.sent)
      EXPECT_TRUE(sent.Log().empty());
  }
}

TEST_F(OtaUpdateDlgTest, AFileThatFitsOrWasAgreedToIsNotAskedAgain) {
  TempFolder elsewhere;
  const std::string other = elsewhere / "other_2.bin";
  ASSERT_TRUE(fwtest::WriteBytes(other, fwtest::AppImage(4080 + 10, "kelvar", "6.1")));
  ScriptedOtaIntf sent;
  // Agreed to at the pick: Upload sends it without a second question.
  EXPECT_TRUE(RunOtaUpdateDlgFor(kModelRerov5A, sent, [&](Form &f) {
    ASSERT_TRUE(harness.press(f, kOtaEspCheck));
    harness.answerdialog([&](QDialog &d) { EXPECT_TRUE(FormHarness::choosefiles(d, {other})); });
    harness.answer(kYesNoCancelDialogId, [&](Form &q) { harness.press(q, kYesButton); });
    ASSERT_TRUE(harness.press(f, kOtaEspPick));
    harness.answer(kFirmwareUploadDialogId,
                   [&](Form &progress) { ASSERT_TRUE(SettleUntil([&] { return !progress.isopen(); })); });
    ASSERT_TRUE(harness.press(f, kOtaUploadButton));
  }));
  EXPECT_GT(sent.Count("OtaFrameWrite"), 0);
}

TEST_F(OtaUpdateDlgTest, ChoicesLastForTheProgramsRun) {
  // Written before the first opening, so it is the proposal for the PIC row.
  Touch("mine_ABCD_1.hex");
  Open(kModelRerov5A, [&](Form &f) {
    ASSERT_TRUE(harness.press(f, kOtaEspCheck));
    // Written once the dialog is open, so this opening cannot have proposed it. The name fits the
    // model, so no answer to a question is scripted.
    Touch("x_ABCD.bin");
    harness.answerdialog([&](QDialog &d) { EXPECT_TRUE(FormHarness::choosefiles(d, {home / "x_ABCD.bin"})); });
    ASSERT_TRUE(harness.press(f, kOtaEspPick));
  });
  // The next opening shows them again; typing into a path changes nothing.
  Open(kModelRerov5A, [&](Form &f) {
    EXPECT_EQ(harness.text(f, kOtaEspPath), home / "x_ABCD.bin");
    EXPECT_EQ(harness.text(f, kOtaPicPath), home / "mine_ABCD_1.hex");
    EXPECT_TRUE(harness.enabled(f, kOtaEspPath));
    // A proposed path is shown even while its row is switched off.
    EXPECT_FALSE(harness.enabled(f, kOtaPicPath));
    EXPECT_EQ(harness.text(f, kOtaUploadButton), "Upload ESP");
    ASSERT_TRUE(harness.type(f, kOtaEspPath, "zzz"));
  });
  // Checked after closing: neither the typed text nor the Cancel has touched the picked path.
  EXPECT_EQ(OtaUpdateChoicesOfRun().espPath, home / "x_ABCD.bin");
  EXPECT_TRUE(OtaUpdateChoicesOfRun().espSelected);
  EXPECT_FALSE(OtaUpdateChoicesOfRun().picSelected);
}

} // namespace
