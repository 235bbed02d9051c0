/*
 * Runs the prompt through owner.inputtext and checks its layout, its result and the caller's
 * string. Each test first hands harness.answer a handler, because inputtext does not return until
 * the prompt has ended. The handler works on the open prompt and finishes it; the expectations
 * after the call then see the final state.
 */
#include "forms/InputTextForm.h"

#include "forms/Formintl.h"
#include "forms/OpenDialogList.h"
#include "forms/OwnerFormTest_test.h"
#include "forms/testkit/FormHarness.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <string>

namespace {

using InputTextTest = OwnerFormTest;

TEST_F(InputTextTest, TheTemplate) {
  // In dialog units: 235 x 85, the buttons below the edit, the prompt above.
  harness.answer(0, [&](Form &p) {
    // Turns the template's dialog units into pixels, so the numbers below can be compared directly
    // with those in the template.
    const DialogUnits u;
    EXPECT_EQ(p.intl()->window()->windowTitle(), "Input");
    EXPECT_EQ(p.intl()->client()->size(), QSize(u.x(235), u.y(85)));
    EXPECT_EQ(harness.geometry(p, InputTextForm::kOk).topLeft(), QPoint(u.x(7), u.y(64)));
    EXPECT_EQ(harness.geometry(p, InputTextForm::kOk).width(), u.x(50));
    EXPECT_EQ(harness.geometry(p, 2).topLeft(), QPoint(u.x(64), u.y(64)));
    EXPECT_EQ(harness.geometry(p, InputTextForm::kEdit), QRect(u.x(7), u.y(46), u.x(221), u.y(14)));
    EXPECT_EQ(harness.geometry(p, InputTextForm::kPrompt).topLeft(), QPoint(u.x(7), u.y(7)));
    EXPECT_EQ(harness.text(p, InputTextForm::kPrompt), "Name of the new page:");
    EXPECT_EQ(harness.text(p, InputTextForm::kEdit), "Page 1");
    EXPECT_EQ(harness.text(p, InputTextForm::kOk), "OK");
    EXPECT_FALSE(owner.intl()->window()->isEnabled()) << "the caller waits";
    harness.press(p, InputTextForm::kOk);
  });
  std::string text = "Page 1";
  EXPECT_TRUE(owner.inputtext("Name of the new page:", text));
  EXPECT_EQ(text, "Page 1");
  // The owner, disabled while the prompt was open, must accept input again.
  EXPECT_TRUE(owner.intl()->window()->isEnabled());
}

TEST_F(InputTextTest, EveryChangeReachesTheBufferWhateverTheAnswer) {
  // One way of ending the prompt and the result expected from it; only Enter and OK give true.
  struct Case {
    const char *how;
    std::function<void(Form &)> finish;
    bool answer;
  } cases[] = {
      {"Escape", [&](Form &p) { harness.key(p, Qt::Key_Escape); }, false},
      {"the close box", [&](Form &p) { harness.closebox(p); }, false},
      {"Cancel", [&](Form &p) { harness.press(p, 2); }, false},
      {"Enter", [&](Form &p) { harness.key(p, Qt::Key_Return); }, true},
      {"OK", [&](Form &p) { harness.press(p, InputTextForm::kOk); }, true},
  };
  for (const Case &c : cases) {
    // A fresh string for each case, since the prompt changes it in place.
    std::string text = "abc";
    harness.answer(0, [&](Form &p) {
      ASSERT_TRUE(harness.type(p, InputTextForm::kEdit, "d"));
      EXPECT_EQ(text, "abcd") << "typing a fourth letter leaves all four in the buffer";
      c.finish(p);
    });
    EXPECT_EQ(owner.inputtext("Prompt", text), c.answer) << c.how;
    // Holds for the cancelled cases too: the result alone tells the caller whether to use the
    // text.
    EXPECT_EQ(text, "abcd") << c.how;
  }
}

} // namespace
