/*
 * Drives the real prompts through a form harness and checks answers, texts, icons, positions and
 * the buffers written back. The prompt functions block until their form closes, so a test first
 * registers a callback for the dialog id with harness.answer and then calls the function; the
 * callback inspects the open form and ends it. Most tests run a table of cases, with values the
 * prompt should leave alone preset to something recognisable. The placing arithmetic is tested
 * separately on plain numbers, without a form.
 */
#include "forms/CommonDialogs.h"

#include "base/NameList.h"
#include "forms/FrmIconType.h"
#include "forms/Formintl.h"
#include "forms/OpenDialogList.h"
#include "forms/OwnerFormTest_test.h"
#include "forms/testkit/FormHarness.h"

#include <gtest/gtest.h>

#include <QLineEdit>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace {

class CommonDialogsTest : public OwnerFormTest {
protected:
  // Gives -2 when the form has no icon item of the expected type, which keeps that case apart from
  // the -1 seen where a prompt leaves its resource's icon alone.
  int32_t IconOf(Form &prompt) {
    auto *icon = dynamic_cast<FrmIconType *>(prompt.intl()->item(kPromptIcon));
    return icon ? icon->shown : -2;
  }
};

// How a user ends a prompt.
enum How { kButton, kEscape, kCloseBox, kEnter };

TEST_F(CommonDialogsTest, EveryPromptAnswersItsButtonsEscapeAndCloseBox) {
  // 7 is neither 0 nor 1, so a byte that still holds it was not written by the prompt.
  uint8_t yesAll = 7, noAll = 7;
  struct Prompt {
    const char *name;
    int32_t dialog;
    std::function<int32_t()> run;
  };
  // The lambdas capture by reference, so the to-all bytes they pass on are the ones the loop below
  // resets and checks.
  const Prompt prompts[] = {
      {"OkCancel", 144, [&] { return OkCancelDialog("c", 0, "m", &owner, 0, "OK", "Cancel"); }},
      {"CancelDefault", 581, [&] { return CancelDefaultDialog("c", 0, "m", &owner, 0, "Send", "Cancel"); }},
      {"YesNoCancel", 156, [&] { return YesNoCancelDialog(0, "c", "m", &owner, 100); }},
      {"YesNoAllCancel", 558, [&] { return YesNoAllCancelDialog(0, "c", "m", &yesAll, &noAll, &owner); }},
      {"ContinueSkipStop", 530, [&] { return ContinueSkipStopDialog("c", "m", &owner); }},
      {"YesSkip", 155, [&] { return YesSkipDialog("c", "m", &owner); }},
      {"OkIgnore", 577, [&] { return OkIgnoreDialog("c", 0, "m", &owner); }},
      {"OkReboot", 580, [&] { return OkRebootDialog("c", "m", &owner); }},
      {"OkSkip", 132, [&] { return OkSkipDialog("c", "m", &owner); }},
  };
  // button matters just for kButton and is 0 otherwise. In the last two columns -1 means the byte
  // must still hold 7: button 1053 expects yesAll 1 and noAll untouched.
  struct Case {
    const char *prompt;
    How how;
    int32_t button;
    int32_t answer;
    int yesAll, noAll; // -1: unchanged
  } cases[] = {
      {"OkCancel", kButton, 1112, 1, -1, -1},
      {"OkCancel", kButton, 5, 0, -1, -1},
      {"OkCancel", kEscape, 0, 0, -1, -1},
      {"OkCancel", kCloseBox, 0, 0, -1, -1},
      {"OkCancel", kEnter, 0, 1, -1, -1},
      // Enter does not answer the affirmative a question cannot take back.
      {"CancelDefault", kButton, 1112, 1, -1, -1},
      {"CancelDefault", kButton, 5, 0, -1, -1},
      {"CancelDefault", kEscape, 0, 0, -1, -1},
      {"CancelDefault", kCloseBox, 0, 0, -1, -1},
      {"CancelDefault", kEnter, 0, 0, -1, -1},
      {"YesNoCancel", kButton, 1052, 0, -1, -1},
      {"YesNoCancel", kButton, 1051, 1, -1, -1},
      {"YesNoCancel", kButton, 5, 2, -1, -1},
      {"YesNoCancel", kEscape, 0, 2, -1, -1},
      {"YesNoCancel", kCloseBox, 0, 2, -1, -1},
      {"YesNoAllCancel", kButton, 1052, 0, 0, -1},
      {"YesNoAllCancel", kButton, 1053, 0, 1, -1},
      {"YesNoAllCancel", kButton, 1051, 1, -1, 0},
      {"YesNoAllCancel", kButton, 1054, 1, -1, 1},
      {"YesNoAllCancel", kButton, 5, 2, -1, -1},
      {"YesNoAllCancel", kEscape, 0, 2, -1, -1},
      {"YesNoAllCancel", kCloseBox, 0, 2, -1, -1},
      {"ContinueSkipStop", kButton, 1052, 0, -1, -1},
      {"ContinueSkipStop", kButton, 1051, 1, -1, -1},
      {"ContinueSkipStop", kButton, 1023, 2, -1, -1},
      {"ContinueSkipStop", kEscape, 0, 2, -1, -1},
      {"YesSkip", kButton, 1176, 0, -1, -1},
      {"YesSkip", kButton, 1177, 1, -1, -1},
      {"YesSkip", kButton, 1168, 2, -1, -1},
      {"YesSkip", kButton, 1169, 3, -1, -1},
      {"YesSkip", kEscape, 0, 3, -1, -1},
      {"YesSkip", kCloseBox, 0, 3, -1, -1},
      {"OkIgnore", kButton, 1112, 1, -1, -1},
      {"OkIgnore", kButton, 5, 0, -1, -1},
      {"OkIgnore", kEscape, 0, 0, -1, -1},
      {"OkReboot", kButton, 1112, 1, -1, -1},
      {"OkReboot", kButton, 1168, 0, -1, -1},
      {"OkReboot", kEscape, 0, 0, -1, -1},
      {"OkSkip", kButton, 1112, 1, -1, -1},
      {"OkSkip", kButton, 1168, 0, -1, -1},
      {"OkSkip", kCloseBox, 0, 0, -1, -1},
  };
  for (const Case &c : cases) {
    const Prompt *p = nullptr;
    for (const Prompt &q : prompts)
      if (strcmp(q.name, c.prompt) == 0)
        p = &q;
    // Stops on a case whose prompt name is missing from the table, as p is dereferenced right
    // after.
    ASSERT_NE(p, nullptr);
    const std::string what = std::string(c.prompt) + " " + std::to_string(c.how) + " " + std::to_string(c.button);
    // Reset for each case, since the previous one may have written either byte.
    yesAll = noAll = 7;
    // Must be registered before p->run(), which returns after the callback has closed the form.
    harness.answer(p->dialog, [&](Form &f) {
      // An id the prompt does not list leaves it open.
      f.Action(4242);
      // Shows that an unlisted id neither closes the form nor, through the answer checked later,
      // affects the result.
      EXPECT_TRUE(f.isopen()) << what;
      if (c.how == kButton)
        EXPECT_TRUE(harness.press(f, c.button)) << what;
      else if (c.how == kEscape)
        EXPECT_TRUE(harness.key(f, Qt::Key_Escape)) << what;
      else if (c.how == kEnter)
        EXPECT_TRUE(harness.key(f, Qt::Key_Return)) << what;
      else
        EXPECT_TRUE(harness.closebox(f)) << what;
    });
    EXPECT_EQ(p->run(), c.answer) << what;
    // Turns -1 into the preset 7, so one comparison covers both the written and the untouched
    // byte.
    EXPECT_EQ(yesAll, c.yesAll < 0 ? 7 : c.yesAll) << what;
    EXPECT_EQ(noAll, c.noAll < 0 ? 7 : c.noAll) << what;
  }
}

// Closes the form with close() instead of a button, so Action is not run and the answer is the one
// the constructor stored.
TEST_F(CommonDialogsTest, TheStartingAnswerStandsWhileThePromptRuns) {
  // The caller's variable holds the starting answer from the prompt's start:
  // the modal answer reads it through the to-all prompt's result.
  struct Case {
    int32_t dialog;
    std::function<int32_t()> run;
    int32_t escape;
  } cases[] = {
      {156, [&] { return YesNoCancelDialog(0, "c", "m", &owner, 100); }, 2},
      {530, [&] { return ContinueSkipStopDialog("c", "m", &owner); }, 2},
      {155, [&] { return YesSkipDialog("c", "m", &owner); }, 3},
  };
  for (const Case &c : cases) {
    harness.answer(c.dialog, [&](Form &f) { f.close(); });
    // Dialog 155 is the one case here whose starting answer (2) differs from its Escape answer
    // (3), hence the exception.
    EXPECT_EQ(c.run(), c.dialog == 155 ? 2 : c.escape) << c.dialog << ": closed by the program";
  }
}

// Opens several prompts in turn and reads back what the functions put into them, including the
// parts a function sets by itself, such as the fixed warning icon and the reboot button's texts.
TEST_F(CommonDialogsTest, CaptionsMessagesIconsFontsAndButtonTexts) {
  harness.answer(144, [&](Form &f) {
    EXPECT_EQ(f.intl()->window()->windowTitle(), "Delete");
    EXPECT_EQ(harness.text(f, kPromptMessage), "Delete the device?");
    EXPECT_EQ(IconOf(f), kIconWarning);
    EXPECT_EQ(harness.text(f, 1112), "Delete");
    EXPECT_EQ(harness.text(f, 5), "Keep");
    harness.press(f, 5);
  });
  OkCancelDialog("Delete", kIconWarning, "Delete the device?", &owner, 0, "Delete", "Keep");

  harness.answer(530, [&](Form &f) {
    EXPECT_EQ(IconOf(f), kIconWarning) << "always the warning icon";
    const QFont font = harness.widget(f, kPromptMessage)->font();
    EXPECT_TRUE(font.family().contains("arial", Qt::CaseInsensitive) || !font.family().isEmpty());
    EXPECT_FALSE(font.bold());
    harness.press(f, 1023);
  });
  ContinueSkipStopDialog("Upload", "Device 3 differs", &owner);

  // The message font of the three-way prompt follows the caller's size.
  int small = 0, large = 0;
  // The sizes are tenths of a point, so 8 and 20 points. The pixel sizes are compared with each
  // other, because the exact numbers depend on the display's resolution.
  for (int32_t size : {80, 200}) {
    harness.answer(156, [&](Form &f) {
      (size == 80 ? small : large) = harness.widget(f, kPromptMessage)->fontInfo().pixelSize();
      harness.press(f, 5);
    });
    YesNoCancelDialog(kIconInformation, "c", "m", &owner, size);
  }
  EXPECT_LT(small, large);

  harness.answer(580, [&](Form &f) {
    EXPECT_EQ(harness.text(f, 1112), "Reboot Device");
    EXPECT_EQ(harness.text(f, 1168), "Skip");
    // OkRebootDialog sets no icon, so this is the item's value as loaded.
    EXPECT_EQ(IconOf(f), -1) << "the resource's icon stays";
    harness.press(f, 1168);
  });
  OkRebootDialog("Reboot", "Reboot the device now?", &owner);

  // The splash runs on the same dialog as OkCancelDialog, so the hidden button 5 is what tells
  // them apart here.
  harness.answer(144, [&](Form &f) {
    EXPECT_FALSE(harness.visible(f, 5)) << "the splash has no Cancel";
    EXPECT_EQ(IconOf(f), kIconInformation);
    harness.press(f, 1112);
  });
  // A limit of 100 would need 101 ticks to close the box, so the press comes first and the answer
  // is 1.
  EXPECT_EQ(SplashSuccessDialog("Done", kIconInformation, "Uploaded.", &owner, 100), 1);
}

// Columns are the parent's rectangle, the anchor within it, the prompt's size and the expected
// place. In the bottom right case x starts as 100 + 590 - 100 = 590 and is cut to 100 + 600 - 200
// = 500. Where y has no lower clamp, max(-290, -310) is -290 and the bottom edge pulls it to -300
// + 80 - 100 = -320.
TEST(PlaceNearTest, KeepsTenPixelsInsideUnlessTheParentIsTooSmall) {
  struct Case {
    const char *what;
    int32_t left, top, width, height, ax, ay, w, h;
    int32_t x, y;
  } cases[] = {
      {"centred on the anchor", 100, 100, 600, 400, 300, 200, 200, 100, 300, 250},
      {"anchor near the top left: 10 in", 100, 100, 600, 400, 20, 20, 200, 100, 110, 110},
      {"anchor near the bottom right: edges line up", 100, 100, 600, 400, 590, 390, 200, 100, 500, 400},
      {"parent narrower and lower than the prompt", 100, 100, 150, 80, 75, 40, 200, 100, 50, 80},
      {"x at or below 0 becomes 0", -300, 50, 150, 400, 75, 200, 200, 100, 0, 200},
      {"y has no lower clamp", 50, -300, 600, 80, 300, 40, 200, 100, 250, -320},
      {"exactly 0 stays 0", -10, 0, 400, 400, 0, 200, 100, 100, 0, 150},
  };
  for (const Case &c : cases) {
    const PromptPlace at = PlaceNear(c.left, c.top, c.width, c.height, c.ax, c.ay, c.w, c.h);
    EXPECT_EQ(at.x, c.x) << c.what;
    EXPECT_EQ(at.y, c.y) << c.what;
  }
}

// Covers the three ways of placing: centred on the parent, near it with limits, and at a position
// the caller gives.
TEST_F(CommonDialogsTest, PromptsArePlacedOnTheirParent) {
  owner.showform();
  owner.moveform(200, 150);
  // Lets the move take effect before the owner's geometry is read; the expected positions below
  // are built from these numbers.
  harness.settle();
  const int32_t left = owner.left(0), top = owner.top(0), width = owner.width(0), height = owner.height(0);
  // Centred, no clamping.
  for (int32_t dialog : {577, 580, 132, 156, 558}) {
    harness.answer(dialog, [&](Form &f) {
      // Uses the same two separate integer halves as the code. Folding them into (width -
      // f.width(0)) / 2 could differ by a pixel for odd sizes.
      EXPECT_EQ(f.left(0), left + width / 2 - f.width(0) / 2) << dialog;
      EXPECT_EQ(f.top(0), top + height / 2 - f.height(0) / 2) << dialog;
      harness.key(f, Qt::Key_Escape);
    });
    // Targets for the to-all prompt in the default branch; Escape leaves them alone and they are
    // not checked here.
    uint8_t a = 0, b = 0;
    switch (dialog) {
    case 577: OkIgnoreDialog("c", 0, "m", &owner); break;
    case 580: OkRebootDialog("c", "m", &owner); break;
    case 132: OkSkipDialog("c", "m", &owner); break;
    case 156: YesNoCancelDialog(0, "c", "m", &owner, 100); break;
    default: YesNoAllCancelDialog(0, "c", "m", &a, &b, &owner); break;
    }
  }
  // Near the parent, by the formula.
  for (int32_t dialog : {522, 144}) {
    harness.answer(dialog, [&](Form &f) {
      // The expected place comes from the function the prompts use themselves, so this checks that
      // its result is applied; the numbers are covered by PlaceNearTest.
      const PromptPlace at = PlaceNearParent(owner, 0, f.width(0), f.height(0));
      EXPECT_EQ(f.left(0), at.x) << dialog;
      EXPECT_EQ(f.top(0), at.y) << dialog;
      harness.key(f, Qt::Key_Escape);
    });
    if (dialog == 522)
      ErrorDialog("Error", "Failed", &owner, 0);
    else
      OkCancelDialog("c", 0, "m", &owner, 0, "OK", "Cancel");
  }
  // The name list where the caller says.
  std::unique_ptr<MutableNameList> names(CreateMutableNameList());
  // The list is empty and nothing is preselected, which is enough because just the position
  // matters.
  int32_t index = -1;
  harness.answer(606, [&](Form &f) {
    EXPECT_EQ(f.left(0), 321);
    EXPECT_EQ(f.top(0), 123);
    harness.key(f, Qt::Key_Escape);
  });
  PickFromNameList(&owner, "Pick", 321, 123, *names, &index);
}

// With a null parent ErrorDialog skips the placing step. The caption, the message and the closing
// button must work as they do with one.
TEST_F(CommonDialogsTest, AnErrorBoxWithoutParentStaysWhereItsResourcePutsIt) {
  harness.answer(522, [&](Form &f) {
    EXPECT_EQ(f.intl()->window()->windowTitle(), "Failure");
    EXPECT_EQ(harness.text(f, kPromptMessage), "It broke");
    harness.press(f, 1112);
  });
  ErrorDialog("Failure", "It broke", nullptr, 0);
}

// The buffer is rewritten on OK and on Cancel alike, so callers need the return value to tell the
// two apart.
TEST_F(CommonDialogsTest, AskForStringCopiesBackWhateverTheAnswer) {
  struct Case {
    const char *how;
    int32_t button;
    uint8_t answer;
  } cases[] = {{"OK", 1, 1}, {"Cancel", 2, 0}};
  for (const Case &c : cases) {
    char text[256] = "abc";
    harness.answer(170, [&](Form &f) {
      EXPECT_EQ(f.intl()->window()->windowTitle(), "Rename");
      EXPECT_EQ(harness.text(f, kPromptMessage), "New name:");
      EXPECT_EQ(harness.text(f, kPromptEdit), "abc");
      // Two backspaces turn "abc" into "a", and the z makes it "az".
      harness.type(f, kPromptEdit, "\b\bz");
      harness.press(f, c.button);
    });
    EXPECT_EQ(AskForString(&owner, "Rename", text, "New name:"), c.answer) << c.how;
    EXPECT_STREQ(text, "az") << c.how;
  }
  // 255 characters at most reach the buffer.
  char text[256] = "";
  harness.answer(170, [&](Form &f) {
    // 300 characters exceed the buffer of 256; 255 of them and the terminator fill it exactly.
    harness.type(f, kPromptEdit, std::string(300, 'x'));
    harness.press(f, 1);
  });
  AskForString(&owner, "c", text, "p");
  EXPECT_EQ(strlen(text), 255u);
}

// Run once with OK and once with the hidden Cancel, as the password is copied back in both cases.
TEST_F(CommonDialogsTest, TheDevicePasswordIsMaskedAndCutTo15) {
  for (int32_t button : {1011, 2}) {
    char password[16] = "old";
    harness.answer(549, [&](Form &f) {
      auto *edit = static_cast<QLineEdit *>(harness.widget(f, kPromptEdit));
      EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
      // Three backspaces remove "old", then 18 characters follow. The 16 byte buffer keeps the
      // first 15, up to the e.
      harness.type(f, kPromptEdit, "\b\b\b0123456789abcdefgh");
      harness.press(f, button);
    });
    EXPECT_EQ(AskDevicePassword(&owner, password), button == 1011 ? 1 : 0);
    EXPECT_STREQ(password, "0123456789abcde") << button;
  }
}

// A mismatch must keep the form open and both buffers as they were; a match writes both, even when
// the new password is empty.
TEST_F(CommonDialogsTest, PasswordChange) {
  struct Case {
    const char *what;
    const char *first, *second;
    bool mismatch;
  } cases[] = {
      {"equal", "Secret", "Secret", false},
      {"case counts", "Secret", "secret", true},
      {"two empty ones match", "", "", false},
      {"one empty", "x", "", true},
  };
  for (const Case &c : cases) {
    char current[256] = "old";
    char fresh[256] = "untouched";
    harness.answer(585, [&](Form &f) {
      for (int32_t id : {1445, 1446, 1447})
        EXPECT_EQ(static_cast<QLineEdit *>(harness.widget(f, id))->echoMode(), QLineEdit::Password) << id;
      EXPECT_EQ(harness.text(f, 1445), "old");
      harness.type(f, 1445, "!");
      harness.type(f, 1446, c.first);
      harness.type(f, 1447, c.second);
      if (c.mismatch) {
        // Registered from inside the outer callback and before OK is pressed, because that press
        // runs the error box modally and would wait for an answer.
        harness.answer(522, [&](Form &e) {
          EXPECT_EQ(e.intl()->window()->windowTitle(), "Error");
          EXPECT_EQ(harness.text(e, kPromptMessage), "New passwords entered do not match");
          harness.press(e, 1112);
        });
        harness.press(f, 1);
        EXPECT_TRUE(f.isopen()) << c.what;
        // Ends the form that stayed open after the error. The edited "old!" is then dropped, and
        // current still reads "old".
        harness.press(f, 2);
      } else {
        harness.press(f, 1);
      }
    });
    const uint8_t answer = PasswordResetDialog(&owner, "Change", current, fresh, 0);
    EXPECT_EQ(answer, c.mismatch ? 0 : 1) << c.what;
    EXPECT_STREQ(current, c.mismatch ? "old" : "old!") << c.what;
    EXPECT_STREQ(fresh, c.mismatch ? "untouched" : c.first) << c.what;
  }
}

// Three names give the valid rows 0 to 2. The cases start from an index inside, above or below
// that range and check the answer together with the index left behind.
TEST_F(CommonDialogsTest, PickFromNameList) {
  std::unique_ptr<MutableNameList> names(CreateMutableNameList());
  names->Add("alpha");
  names->Add("beta");
  names->Add("gamma");
  // Id 1164 is Select, 1212 the list box, 6 the clearing button and 5 Cancel. Starting at 3 or -5
  // preselects nothing, so Select answers 0 and the odd index comes back unchanged.
  struct Case {
    const char *what;
    int32_t start;
    std::function<void(Form &)> act;
    uint8_t answer;
    int32_t index;
  } cases[] = {
      {"Select keeps the preselected row", 1, [&](Form &f) { harness.press(f, 1164); }, 1, 1},
      {"a row chosen, then Select", -1,
       [&](Form &f) {
         harness.choose(f, 1212, 2);
         harness.press(f, 1164);
       },
       1, 2},
      {"a double click on a row", -1, [&](Form &f) { harness.doubleclick(f, 1212, 0); }, 1, 0},
      {"outside the list: nothing preselected, Select answers 0", 3, [&](Form &f) { harness.press(f, 1164); }, 0,
       3},
      {"below the list", -5, [&](Form &f) { harness.press(f, 1164); }, 0, -5},
      {"None (clear)", 1, [&](Form &f) { harness.press(f, 6); }, 1, -1},
      {"Cancel", 1, [&](Form &f) { harness.press(f, 5); }, 0, 1},
      {"Escape", 1, [&](Form &f) { harness.key(f, Qt::Key_Escape); }, 0, 1},
  };
  for (const Case &c : cases) {
    // A fresh copy of the start value, since the prompt writes its choice into it.
    int32_t index = c.start;
    harness.answer(606, [&](Form &f) {
      EXPECT_EQ(f.intl()->window()->windowTitle(), "Pick a name");
      c.act(f);
    });
    EXPECT_EQ(PickFromNameList(&owner, "Pick a name", 10, 10, *names, &index), c.answer) << c.what;
    EXPECT_EQ(index, c.index) << c.what;
  }
}

// A limit of 0 must survive zero ticks and close on the first; a limit of 11 closes on the
// twelfth. The answer is 0 because no button was pressed.
TEST_F(CommonDialogsTest, TheSplashClosesItselfAfterLimitPlusOneTicks) {
  for (int32_t limit : {0, 1, 11}) {
    harness.answer(144, [&](Form &f) {
      harness.tick(limit);
      EXPECT_TRUE(f.isopen()) << limit << ": open after " << limit << " ticks";
      harness.tick(1);
      EXPECT_FALSE(f.isopen()) << limit;
    });
    EXPECT_EQ(SplashSuccessDialog("Done", kIconInformation, "Saved.", &owner, limit), 0) << limit;
  }
  // Escape before the limit is reached answers 0 as well, so a caller cannot tell it from the box
  // timing out.
  harness.answer(144, [&](Form &f) { harness.key(f, Qt::Key_Escape); });
  EXPECT_EQ(SplashSuccessDialog("Done", kIconInformation, "Saved.", &owner, 11), 0);
}

} // namespace
