/*
 * Runs real form windows offscreen and compares the events they report with exact lists. RecForm
 * writes each callback as a line into a log, FormHarness plays the user, and the fixture checks
 * after each test that no dialog stayed open and that no modal dialog went unanswered. Modal
 * answers have to be queued before the step that opens the dialog, because that step does not
 * return until the dialog is closed. Posted messages and deferred deletions arrive only when the
 * loop runs, which is what settle is for. The last tests call the program entry itself, without
 * the fixture.
 */
#include "base/CapturedAppLog_test.h"
#include "forms/CommonDialogs.h"
#include "forms/ControlWidgets.h"
#include "forms/Form.h"
#include "forms/FormValue.h"
#include "forms/Formintl.h"
#include "forms/FrmEditType.h"
#include "forms/OpenDialogList.h"
#include "forms/testkit/FormHarness.h"
#include "platform/ResourceSet.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDirIterator>
#include <QLabel>
#include <QMouseEvent>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// These numbers must agree with the resource script the tests load. Several dialogs reuse the same
// control ids: kApply is in the settings dialog, the plain one and the rename one.
constexpr int32_t kSettings = 100, kPlain = 101, kQuestion = 102, kLog = 103, kEvery = 105, kRename = 112;
constexpr int32_t kNameEdit = 1001, kCount = 1002, kApply = 1003, kNote = 1004, kLogEdit = 1005, kFrameBox = 1006;
constexpr int32_t kImageButton = 1007, kInnerEdit = 1101, kInnerButton = 1102, kYes = 1112;
constexpr int32_t kReload = 2001, kVerbose = 2002, kHidden = 2003, kCloseCmd = 2004;

/// A form that writes down every event it gets.
class RecForm : public Form {
public:
  // A shared log lets several forms write into one list, which shows their order, and can still be
  // read after a form has deleted itself. It must outlive the form.
  RecForm(int32_t id, const ItemDef *const *defs = nullptr, Form *parent = nullptr, bool child = false,
          std::vector<std::string> *shared = nullptr)
      : Form(id, defs, parent, child), log_(shared ? shared : &ownLog) {}
  ~RecForm() override {
    if (destroyed)
      *destroyed = true;
  }
  // The event is noted before the handler runs, as the handler may close the form. When onAction
  // answers true, Form::Action is not called, so for instance a Cancel is recorded without closing
  // anything.
  bool Action(int32_t id) override {
    note("Action " + std::to_string(id));
    if (onAction && onAction(id))
      return true;
    return Form::Action(id);
  }
  // The line holds the id, the text in quotes and the third argument, which for the edits tested
  // here is the length of the text. Answering false refuses the value, and the edit then reports
  // it again later.
  bool newvalue(int32_t id, FormValue *value, int32_t sx) override {
    note("newvalue " + std::to_string(id) + " \"" + value->text() + "\" " + std::to_string(sx));
    return acceptValues;
  }
  void newsize() override { ++sizes; }
  void timer() override {
    ++ticks;
    // Nothing in this method may follow the call: the handler can close the form, and with
    // delete-on-close the form is then gone.
    if (onTick)
      onTick();
  }
  bool closing() override {
    note("closing " + name);
    if (onClosing)
      onClosing();
    return true;
  }
  // Off unless a test asks for it, since focus changes would otherwise break the exact log
  // comparisons.
  void newfocus(int32_t id, int32_t gained) override {
    if (logFocus)
      note("newfocus " + std::to_string(id) + " " + std::to_string(gained));
  }
  bool newselect(int32_t id, int32_t sx, int32_t select) override {
    note("newselect " + std::to_string(id) + " " + std::to_string(sx) + " " + std::to_string(select));
    return true;
  }
  // messages and threads grow together, so entry i of one belongs to entry i of the other.
  void usermsg(intptr_t first, intptr_t second) override {
    messages.emplace_back(first, second);
    threads.push_back(std::this_thread::get_id());
  }
  void setdeleteonclose() { deleteonclose = 1; }
  void note(const std::string &s) { log_->push_back(s); }
  std::vector<std::string> &log() { return *log_; }

  std::string name = "form";
  std::vector<std::string> ownLog;
  bool acceptValues = true;
  bool logFocus = false;
  int sizes = 0;
  int ticks = 0;
  bool *destroyed = nullptr;
  std::function<bool(int32_t)> onAction;
  std::function<void()> onTick;
  std::function<void()> onClosing;
  std::vector<std::pair<intptr_t, intptr_t>> messages;
  std::vector<std::thread::id> threads;

private:
  std::vector<std::string> *log_;
};

class FormTest : public ::testing::Test {
protected:
  void TearDown() override {
    // Every test closes what it opened; the list must be empty again.
    EXPECT_EQ(theOpenDialogList.count(), 0);
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(harness.failures().empty()) << harness.failures().front();
  }
  // Being a member, it is built before the test body and outlives the forms the body declares as
  // locals.
  FormHarness harness;
};

TEST_F(FormTest, ResourcesOfTheProgramLoadWithoutErrors) {
  EXPECT_STREQ(ProgramResources().ErrorText(), "");
  ASSERT_NE(ProgramResources().FindDialog(kSettings), nullptr);
  ASSERT_NE(ProgramResources().FindImage(2050, ImageResource::kIcon), nullptr);
}

TEST_F(FormTest, EveryResourceScriptParsesAndUsesKnownControlClasses) {
  // The program's scripts under resources/ and the embedded ones alike.
  std::vector<const ResourceScript *> scripts;
  // scripts holds bare pointers. The sets that own the scripts read from disk stay in onDisk,
  // which has to live as long as the loops below.
  for (const auto &s : ProgramResources().Scripts())
    scripts.push_back(s.get());
  // Each program has its own set, and two programs may use the same ids: one
  // set per script.
  std::vector<std::unique_ptr<ResourceSet>> onDisk;
  QDirIterator it(QString(QUILLON_SOURCE_DIR) + "/resources", {"*.rc"}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const std::string path = it.next().toStdString();
    onDisk.push_back(std::make_unique<ResourceSet>());
    // Expected, not asserted, so one broken script does not hide the errors of the others.
    EXPECT_TRUE(onDisk.back()->AddScriptFile(path)) << path << ": " << onDisk.back()->ErrorText();
    for (const auto &s : onDisk.back()->Scripts())
      scripts.push_back(s.get());
  }
  // Without this an empty list would let the loops below pass without checking anything.
  ASSERT_FALSE(scripts.empty());
  for (const ResourceScript *script : scripts)
    for (const DialogResource &d : script->dialogs) {
      for (const ControlResource &c : d.controls)
        EXPECT_TRUE(IsKnownControlClass(c.className))
            << d.file << ":" << c.line << ": unknown control class \"" << c.className << "\"";
      if (d.menuId) {
        // A dialog may take its menu from its own script or from the program's resources.
        EXPECT_TRUE(script->FindMenu(d.menuId) || ProgramResources().FindMenu(d.menuId))
            << d.file << ":" << d.line << ": menu " << d.menuId << " is missing";
      }
    }
}

// A horizontal dialog unit is a quarter of the base width and a vertical one an eighth of the base
// height, so the client area is 200 * 6 / 4 = 300 by 120 * 13 / 8 = 195 pixels.
TEST_F(FormTest, DialogIsBuiltFromItsResourceInPixels) {
  RecForm f(kSettings);
  QWidget *w = f.intl()->window();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->windowTitle(), "Settings");
  EXPECT_TRUE(w->isVisible());
  // 200 x 120 dialog units at 6 x 13 base units.
  EXPECT_EQ(f.intl()->client()->size(), QSize(300, 195));
  EXPECT_EQ(harness.geometry(f, kNameEdit), QRect(75, 11, 150, 23));
  EXPECT_EQ(harness.geometry(f, kApply), QRect(233, 11, 60, 23));
  EXPECT_EQ(f.left(kNameEdit), 75);
  EXPECT_EQ(f.top(kNameEdit), 11);
  EXPECT_EQ(f.width(kNameEdit), 150);
  EXPECT_EQ(f.height(kNameEdit), 23);
  EXPECT_EQ(harness.text(f, kApply), "&Apply");
  EXPECT_EQ(harness.text(f, kNote), "Changes apply at once.");
  EXPECT_NE(f.intl()->menubar(), nullptr);
  EXPECT_EQ(theOpenDialogList.count(), 1);
  EXPECT_TRUE(f.isopen());

  // Id 0 and the dialog's own id both reach the dialog.
  EXPECT_TRUE(f.settext(0, "Renamed"));
  EXPECT_EQ(w->windowTitle(), "Renamed");
  EXPECT_TRUE(f.settext(kSettings, "Again"));
  EXPECT_EQ(w->windowTitle(), "Again");
  // An id nothing answers to does nothing and says so.
  EXPECT_FALSE(f.settext(4242, "x"));
  EXPECT_FALSE(f.enable(4242, false));
  EXPECT_EQ(f.width(4242), 0);
  EXPECT_EQ(f.getscroll(4242), nullptr);
  EXPECT_EQ(f.getcontrol(kNameEdit, nullptr), nullptr);
  ASSERT_NE(f.getscroll(kNameEdit), nullptr);
  EXPECT_EQ(f.getscroll(kNameEdit)->id(), kNameEdit);
  EXPECT_EQ(f.getscroll(kNameEdit)->len(), 1);
  f.close();
}

TEST_F(FormTest, BlankValuesClearAnEdit) {
  RecForm f(kSettings);
  // The pairs sit on both sides of the blank limits. -1e36 clears the edit while -9.9e35 is
  // printed in full. 0x80000002 as a 64-bit number is the positive 2147483650 and is shown; the
  // blank one is its sign-extended form, -2147483646.
  struct Case {
    std::function<void()> set;
    std::string text;
  } cases[] = {
      {[&] { f.setnum(kNameEdit, 42); }, "42"},
      {[&] { f.setnum(kNameEdit, FormBlankInt); }, ""},
      {[&] { f.setdouble(kNameEdit, 2.5); }, "2.500000"},
      {[&] { f.setdouble(kNameEdit, -1e36); }, ""},
      {[&] { f.setdouble(kNameEdit, -1e37); }, ""},
      {[&] { f.setdouble(kNameEdit, -9.9e35); }, "-990000000000000046423649577968074752.000000"},
      {[&] { f.setint64(kNameEdit, FormBlankInt64); }, ""},
      {[&] { f.setint64(kNameEdit, 0x80000002LL); }, "2147483650"},
      {[&] { f.settext(kNameEdit, "caf\xE9"); }, "caf\xC3\xA9"}, // Windows-1252 bytes shown as text
      {[&] { f.setwtext(kNameEdit, u"Grüße"); }, "Grüße"},
      {[&] { f.clear(kNameEdit, -1); }, ""},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Starting from "old" proves that an expected empty text was really cleared.
    f.settext(kNameEdit, "old");
    cases[i].set();
    EXPECT_EQ(harness.text(f, kNameEdit), cases[i].text) << "case " << i;
  }
  EXPECT_TRUE(f.log().empty()) << "setting a text reports nothing: " << f.log().front();
  f.close();
}

TEST_F(FormTest, AnEditReportsItsChangeWhenItLosesTheFocus) {
  RecForm f(kSettings);
  ASSERT_TRUE(harness.type(f, kNameEdit, "Boiler"));
  EXPECT_TRUE(f.log().empty()) << "nothing is reported while typing";
  // Pressing Apply moves the focus first, so the edit reports before the button acts.
  ASSERT_TRUE(harness.press(f, kApply));
  EXPECT_EQ(f.log(), (std::vector<std::string>{"newvalue 1001 \"Boiler\" 6", "Action 1003"}));

  // A form that refuses the value gets it again at the next trigger.
  f.log().clear();
  f.acceptValues = false;
  // With values refused, the count edit is left twice and reports "12" both times, though nothing
  // was typed in between.
  ASSERT_TRUE(harness.type(f, kCount, "12"));
  ASSERT_TRUE(harness.focus(f, kNameEdit));
  ASSERT_TRUE(harness.focus(f, kCount));
  ASSERT_TRUE(harness.focus(f, kNameEdit));
  EXPECT_EQ(f.log(), (std::vector<std::string>{"newvalue 1002 \"12\" 2", "newvalue 1002 \"12\" 2"}));
  f.log().clear();
  // The change is still waiting after the two refusals, so leaving the edit reports it once more,
  // this time with success.
  f.acceptValues = true;
  ASSERT_TRUE(harness.focus(f, kCount));
  ASSERT_TRUE(harness.focus(f, kNameEdit));
  ASSERT_TRUE(harness.focus(f, kCount));
  EXPECT_EQ(f.log(), (std::vector<std::string>{"newvalue 1002 \"12\" 2"}));
  f.close();
}

TEST_F(FormTest, AnEditWithTheReportFlagReportsEveryChange) {
  static const EditItemDef immediate(kNameEdit, EditItemDef::kReportEveryChange);
  // The null pointer marks the end of the definitions.
  static const ItemDef *const defs[] = {&immediate, nullptr};
  RecForm f(kSettings, defs);
  // Three keys give three reports; the backspace counts as a change and reports the shortened
  // text.
  ASSERT_TRUE(harness.type(f, kNameEdit, "ab\b"));
  EXPECT_EQ(f.log(), (std::vector<std::string>{"newvalue 1001 \"a\" 1", "newvalue 1001 \"ab\" 2",
                                               "newvalue 1001 \"a\" 1"}));
  f.close();
}

TEST_F(FormTest, EnterGoesToTheFocusedEditOrTheFocusedButton) {
  RecForm f(kSettings);
  // Enter in an edit hands the OK command to the edit: it reports, OK does not act.
  ASSERT_TRUE(harness.type(f, kNameEdit, "Pump\n"));
  EXPECT_EQ(f.log(), (std::vector<std::string>{"newvalue 1001 \"Pump\" 4"}));
  // Enter on a focused push button presses that button.
  f.log().clear();
  ASSERT_TRUE(harness.focus(f, kApply));
  ASSERT_TRUE(harness.key(f, Qt::Key_Return));
  EXPECT_EQ(f.log(), (std::vector<std::string>{"Action 1003"}));
  // A click on OK gives it the focus, so OK acts.
  f.log().clear();
  // Answering true keeps Form::Action from handling OK, so the form stays open until the explicit
  // close.
  f.onAction = [](int32_t) { return true; };
  ASSERT_TRUE(harness.press(f, 1));
  EXPECT_EQ(f.log(), (std::vector<std::string>{"Action 1"}));
  f.close();
}

TEST_F(FormTest, EnterOnADefaultButtonOtherThanOkActsOnTheTypedText) {
  // The user clicks into the name, types a new one and presses Enter: the
  // default button Rename acts, and the edit has reported the name before.
  RecForm f(kRename);
  f.onAction = [](int32_t) { return true; };
  ASSERT_TRUE(harness.systemclick(f, kNameEdit, QPoint(5, 5)));
  // Makes sure the click really put the focus into the name edit; otherwise the typed keys would
  // test something else.
  ASSERT_EQ(f.intl()->wrapperof(QApplication::focusWidget()), f.intl()->item(kNameEdit));
  ASSERT_TRUE(harness.systemtype(f, "Pump 7\n"));
  // One Enter gives two events here, and their order matters: the action must find the new name
  // already stored. In the settings dialog, Enter in the edit gives the report alone.
  EXPECT_EQ(f.log(), (std::vector<std::string>{"newvalue 1001 \"Pump 7\" 6", "Action 1003"}));
  // Nothing more was typed: Enter again only acts.
  f.log().clear();
  ASSERT_TRUE(harness.systemkey(f, Qt::Key_Return));
  EXPECT_EQ(f.log(), (std::vector<std::string>{"Action 1003"}));
  f.close();
}

TEST_F(FormTest, AnEditsLongTextIsToldThenCutOnACharacterBoundary) {
  // "Grüße " over and over behind "axxx": the 8191st byte falls inside a "ü".
  std::string text = "xxx";
  // The loop ends at 3 + 1038 * 8 = 8307 bytes, and the "a" typed later makes 8308. Behind "axxx",
  // 1023 blocks end at byte 8188; byte 8191 is the third of the next block, so the start that fits
  // is 8190 bytes.
  while (text.size() < 8300)
    text += "Gr\xC3\xBC\xC3\x9F" "e ";
  RecForm f(kSettings);
  ASSERT_TRUE(f.settext(kNameEdit, text.c_str()));
  ASSERT_TRUE(harness.systemclick(f, kNameEdit, QPoint(5, 5)));
  // Home puts the caret in front, so the typed "a" becomes the first character and shifts the rest
  // by one byte.
  ASSERT_TRUE(harness.systemkey(f, Qt::Key_Home));
  f.log().clear();
  // The field names its limit before it stores anything; Cancel stores
  // nothing and leaves the whole text to be shortened.
  std::vector<std::string> asked;
  // button is captured by value because the queued action runs after this lambda has returned;
  // asked is captured by reference so both questions collect in one list.
  auto answer = [&](int32_t button) {
    harness.answer(kCancelDefaultDialogId, [&, button](Form &q) {
      asked.push_back(harness.text(q, kPromptMessage));
      harness.press(q, button);
    });
  };
  // Queued before the typing, since the Tab opens the question and does not return until it is
  // answered.
  answer(kPromptCancel);
  ASSERT_TRUE(harness.systemtype(f, "a\t"));
  EXPECT_TRUE(f.log().empty());
  // Comparing inside EXPECT_TRUE keeps two texts of 8 KB out of the failure output.
  EXPECT_TRUE(harness.text(f, kNameEdit) == "a" + text);
  const std::string question = "This field holds at most 8191 bytes of text; the text entered has " +
                               std::to_string(text.size() + 1) +
                               ".\n\nOK keeps the start that fits and leaves out the rest. Cancel stores nothing, "
                               "so that the text can be shortened first.";
  EXPECT_EQ(asked, std::vector<std::string>{question});
  // Asked again when the edit reports again: OK keeps the start that fits,
  // which the edit then shows.
  answer(kPromptAffirm);
  ASSERT_TRUE(harness.systemclick(f, kNameEdit, QPoint(5, 5)));
  ASSERT_TRUE(harness.systemtype(f, "\t"));
  EXPECT_EQ(asked, (std::vector<std::string>{question, question}));
  // Asserted because front() below needs an entry.
  ASSERT_EQ(f.log().size(), 1u);
  const std::string expected = ("a" + text).substr(0, 8190); // up to "Gr", the "ü" left out whole
  const std::string head = "newvalue 1001 \"" + expected + "\" ";
  // Only the start of the line is compared; the number after the text is left open.
  EXPECT_TRUE(f.log().front().compare(0, head.size(), head) == 0) << f.log().front().substr(8000);
  EXPECT_TRUE(harness.text(f, kNameEdit) == expected);
  f.close();
}

TEST_F(FormTest, AnEditWithALimitTellsItBeforeStoringAndTakesWhatFits) {
  // A field that keeps 8 bytes: what fits goes as typed, more is asked
  // about; a pasted text longer than the line edit's own default is told too.
  RecForm f(kSettings);
  // The index kTextLimit makes setnum set the edit's byte limit instead of its text.
  ASSERT_TRUE(f.setnum(kNameEdit, 8, FrmEditType::kTextLimit));
  ASSERT_TRUE(harness.systemclick(f, kNameEdit, QPoint(5, 5)));
  ASSERT_TRUE(harness.systemtype(f, "Pump 7\t"));
  EXPECT_EQ(f.log(), std::vector<std::string>{"newvalue 1001 \"Pump 7\" 6"});
  f.log().clear();
  std::string asked;
  harness.answer(kCancelDefaultDialogId, [&](Form &q) {
    asked = harness.text(q, kPromptMessage);
    harness.press(q, kPromptAffirm);
  });
  ASSERT_TRUE(harness.systemclick(f, kNameEdit, QPoint(5, 5)));
  ASSERT_TRUE(harness.systemkey(f, Qt::Key_End));
  // From the end of "Pump 7" the text grows to 6 + 7 = 13 bytes, the number the question names;
  // the first 8 are "Pump 7-B".
  ASSERT_TRUE(harness.systemtype(f, "-Boiler\t"));
  EXPECT_EQ(asked.substr(0, 70), "This field holds at most 8 bytes of text; the text entered has 13.\n\nOK");
  EXPECT_EQ(f.log(), std::vector<std::string>{"newvalue 1001 \"Pump 7-B\" 8"});
  EXPECT_EQ(harness.text(f, kNameEdit), "Pump 7-B");
  // 40,000 characters pasted into a line edit reach the field whole (the
  // edit does not cut them on its own), so the user is told of them.
  f.log().clear();
  asked.clear();
  ASSERT_TRUE(f.setnum(kNameEdit, 8191, FrmEditType::kTextLimit));
  // 40,000 is more than the 32,767 characters a QLineEdit takes by default.
  QApplication::clipboard()->setText(QString(40000, QChar('x')));
  harness.answer(kCancelDefaultDialogId, [&](Form &q) {
    asked = harness.text(q, kPromptMessage);
    harness.press(q, kPromptCancel);
  });
  ASSERT_TRUE(harness.systemclick(f, kNameEdit, QPoint(5, 5)));
  // Selecting everything first makes the paste replace "Pump 7-B", so the question counts exactly
  // 40000 bytes.
  ASSERT_TRUE(harness.systemkey(f, Qt::Key_A, Qt::ControlModifier));
  ASSERT_TRUE(harness.systemkey(f, Qt::Key_V, Qt::ControlModifier));
  ASSERT_TRUE(harness.systemtype(f, "\t"));
  EXPECT_EQ(asked.substr(0, 72), "This field holds at most 8191 bytes of text; the text entered has 40000.");
  EXPECT_TRUE(f.log().empty());
  f.close();
}

TEST_F(FormTest, EscapeAndTheCloseBoxAreCancel) {
  {
    // A delete-on-close form with a Cancel button goes away with Escape.
    bool destroyed = false;
    // The log lives outside the form because the form is deleted before the log is read.
    std::vector<std::string> log;
    auto *f = new RecForm(kSettings, nullptr, nullptr, false, &log);
    f->setdeleteonclose();
    f->destroyed = &destroyed;
    ASSERT_TRUE(harness.type(*f, kNameEdit, "x"));
    ASSERT_TRUE(harness.key(*f, Qt::Key_Escape));
    EXPECT_TRUE(destroyed);
    // The edit flushed its change before Cancel acted.
    EXPECT_EQ(log, (std::vector<std::string>{"newvalue 1001 \"x\" 1", "Action 2", "closing form"}));
  }
  {
    // The close box acts the same.
    RecForm f(kSettings);
    // Taking the Cancel over stops the default handling, so the test sees that the close box by
    // itself only sends the command.
    f.onAction = [](int32_t) { return true; };
    ASSERT_TRUE(harness.closebox(f));
    EXPECT_EQ(f.log(), (std::vector<std::string>{"Action 2"}));
    EXPECT_TRUE(f.intl()->window()->isVisible()) << "the window stays until the form goes";
    f.close();
  }
  {
    // Neither a Cancel button nor a menu: the keys do nothing.
    RecForm f(kPlain);
    ASSERT_TRUE(harness.key(f, Qt::Key_Escape));
    ASSERT_TRUE(harness.closebox(f));
    // Tried again from a focused button, since Escape can take another way there than from the
    // dialog itself.
    ASSERT_TRUE(harness.focus(f, kApply));
    ASSERT_TRUE(harness.key(f, Qt::Key_Escape));
    EXPECT_TRUE(f.log().empty());
    EXPECT_TRUE(f.isopen());
    f.close();
  }
  {
    // A hidden Cancel button still answers Escape.
    RecForm f(kQuestion);
    EXPECT_FALSE(harness.visible(f, 2));
    ASSERT_TRUE(harness.key(f, Qt::Key_Escape));
    EXPECT_EQ(f.log(), (std::vector<std::string>{"Action 2", "closing form"}));
    EXPECT_FALSE(f.isopen());
  }
}

TEST_F(FormTest, AClosedFormShownAgainClosesAgainByEveryRoute) {
  RecForm f(kSettings);
  // A close called from inside the same close is that close: closing runs once.
  f.onClosing = [&f] { f.close(); };
  f.close();
  EXPECT_EQ(f.log(), (std::vector<std::string>{"closing form"}));
  EXPECT_FALSE(f.isopen());
  // The routes keep references to these two lists, so they must live as long as the table. A route
  // through Cancel logs the command first; a direct close logs only the closing.
  const std::vector<std::string> cancelled{"Action 2", "closing form"}, closed{"closing form"};
  struct Route {
    const char *name;
    std::function<bool(Form &)> close;
    const std::vector<std::string> &log;
  } routes[] = {
      {"Escape", [&](Form &d) { return harness.key(d, Qt::Key_Escape); }, cancelled},
      {"Cancel", [&](Form &d) { return harness.press(d, 2); }, cancelled},
      {"close box", [&](Form &d) { return harness.closebox(d); }, cancelled},
      {"close", [](Form &d) { d.close(); return true; }, closed},
  };
  // Eight runs of the same form object, four routes modal and four modeless; a state left over
  // from one close would show in the next run.
  for (bool modal : {true, false})
    for (const Route &route : routes) {
      SCOPED_TRACE(std::string(modal ? "modal, " : "modeless, ") + route.name);
      f.log().clear();
      if (modal) {
        bool done = false;
        // done proves that the action ran and its route worked. If the harness had closed the
        // dialog itself, domodal would return just the same.
        harness.answer(kSettings, [&](Form &d) { done = route.close(d); });
        f.domodal(); // returns once the form is closed
        EXPECT_TRUE(done);
      } else {
        f.showform();
        EXPECT_TRUE(f.isopen());
        // A form shown again must also be back in the list of open dialogs, from which close had
        // taken it.
        EXPECT_TRUE(theOpenDialogList.contains(f.intl()));
        EXPECT_TRUE(route.close(f));
      }
      EXPECT_EQ(f.log(), route.log);
      EXPECT_FALSE(f.isopen());
      EXPECT_EQ(theOpenDialogList.count(), 0);
    }
}

TEST_F(FormTest, MenuCommandsFlushEditsAndFollowTheMenuOperations) {
  RecForm f(kSettings);
  ASSERT_TRUE(harness.type(f, kNameEdit, "Fan"));
  // Picking a command does not move the focus as a click on a button does, yet the edit must still
  // report before the command acts.
  ASSERT_TRUE(harness.menu(f, kReload));
  EXPECT_EQ(f.log(), (std::vector<std::string>{"newvalue 1001 \"Fan\" 3", "Action 2001"}));

  QAction *verbose = f.intl()->menuaction(kVerbose);
  ASSERT_NE(verbose, nullptr);
  EXPECT_TRUE(verbose->isChecked());
  // Id -1 addresses the menu, and the last argument names the command; here 0 removes the check
  // mark and 1 sets it.
  EXPECT_TRUE(f.setnum(-1, 0, kVerbose));
  EXPECT_FALSE(verbose->isChecked());
  f.setnum(-1, 1, kVerbose);
  EXPECT_TRUE(verbose->isChecked());

  // A grayed item cannot be picked until it is enabled; renaming keeps its state.
  f.log().clear();
  EXPECT_FALSE(harness.menu(f, kHidden));
  EXPECT_TRUE(f.settext(-1, "&Secret", kHidden));
  EXPECT_EQ(f.intl()->menuaction(kHidden)->text(), "&Secret");
  EXPECT_FALSE(f.intl()->menuaction(kHidden)->isEnabled());
  f.enable(-1, true, kHidden);
  EXPECT_TRUE(harness.menu(f, kHidden));
  EXPECT_EQ(f.log(), (std::vector<std::string>{"Action 2003"}));
  // For the menu, clear removes the item whose command is given as the index.
  f.clear(-1, kHidden);
  // The action is looked up after the loop has run, so that a deferred deletion is done by then.
  harness.settle();
  EXPECT_EQ(f.intl()->menuaction(kHidden), nullptr);
  EXPECT_FALSE(harness.menu(f, kHidden));

  // A command that closes the form from the menu.
  f.onAction = [&](int32_t id) {
    if (id == kCloseCmd)
      f.close();
    return true;
  };
  EXPECT_TRUE(harness.menu(f, kCloseCmd));
  EXPECT_FALSE(f.isopen());
}

TEST_F(FormTest, ResizingMovesAndStretchesAnchoredControls) {
  // One definition for each way of following a resize. The note has none and serves as the control
  // that must not move.
  static const AnyItemDef stretch(kNameEdit, kAnchorStretchHorizontal);
  static const AnyItemDef follow(kApply, kAnchorFollowRight);
  static const AnyItemDef both(kCount, kAnchorFollowBottom | kAnchorStretchVertical);
  static const ItemDef *const defs[] = {&stretch, &follow, &both, nullptr};
  RecForm f(kSettings, defs);
  const QRect name = harness.geometry(f, kNameEdit), apply = harness.geometry(f, kApply);
  const QRect count = harness.geometry(f, kCount), note = harness.geometry(f, kNote);
  const int w = f.intl()->window()->width(), h = f.intl()->window()->height();

  // The window grows by 30 and 10: the name edit gets 30 wider, and Apply moves 30 to the right at
  // its old size.
  f.resize(0, w + 30, h + 10);
  EXPECT_EQ(harness.geometry(f, kNameEdit), name.adjusted(0, 0, 30, 0));
  EXPECT_EQ(harness.geometry(f, kApply), apply.translated(30, 0));
  EXPECT_EQ(f.left(kApply), apply.left() + 30); // the recorded rectangle follows
  // Flags 1 and 2 together move the top by dy and the bottom by 2 dy.
  EXPECT_EQ(harness.geometry(f, kCount), QRect(count.left(), count.top() + 10, count.width(), count.height() + 10));
  EXPECT_EQ(harness.geometry(f, kNote), note) << "a control without item definition stays";
  EXPECT_EQ(f.sizes, 1);

  // The dialog cannot be made smaller than it was created.
  f.resize(0, w - 50, h - 50);
  EXPECT_EQ(f.intl()->window()->size(), QSize(w, h));
  EXPECT_EQ(harness.geometry(f, kNameEdit), name);
  EXPECT_EQ(f.sizes, 2);
  f.close();
}

TEST_F(FormTest, TicksReachEveryWindowUntilItIsDestroyed) {
  RecForm a(kSettings), b(kPlain);
  harness.tick(3);
  EXPECT_EQ(a.ticks, 3);
  EXPECT_EQ(b.ticks, 3);
  // A closed form that is not deleted keeps its window and its timer.
  b.close();
  // 3 + 2 = 5: close does not stop the timer, only the end of the window does.
  harness.tick(2);
  EXPECT_EQ(b.ticks, 5);
  // A form may delete itself from its timer.
  bool destroyed = false;
  auto *c = new RecForm(kPlain);
  c->setdeleteonclose();
  c->destroyed = &destroyed;
  // Closes at its second tick, so two of the four ticks below run after it is gone, and the walk
  // over the windows has to cope with one vanishing in the middle.
  c->onTick = [c] {
    if (c->ticks == 2)
      c->close();
  };
  harness.tick(4);
  EXPECT_TRUE(destroyed);
  // 3 + 2 + 4: the other form missed no tick when its neighbour went away.
  EXPECT_EQ(a.ticks, 9);
  a.close();
}

TEST_F(FormTest, PostedMessagesArriveInOrderOnTheGuiThread) {
  RecForm f(kPlain);
  const auto gui = std::this_thread::get_id();
  // This kCount hides the control id of the same name for the rest of the test.
  constexpr int kCount = 2000;
  std::thread worker([&f] {
    for (int i = 0; i < kCount; ++i)
      f.post(i, -static_cast<intptr_t>(i) * 3);
  });
  // Joined before the first check, so all 2000 messages are queued while none has been delivered.
  worker.join();
  EXPECT_TRUE(f.messages.empty()) << "nothing arrives before the loop runs";
  harness.settle();
  ASSERT_EQ(f.messages.size(), size_t(kCount));
  // The value of each message is its place in the queue, so a lost, doubled or swapped one shows
  // at its index.
  for (int i = 0; i < kCount; ++i) {
    EXPECT_EQ(f.messages[i].first, i);
    EXPECT_EQ(f.messages[i].second, -static_cast<intptr_t>(i) * 3);
  }
  for (auto id : f.threads)
    ASSERT_EQ(id, gui);
  // Words pass unchanged, pointer-sized ones too.
  f.messages.clear();
  // The extreme values show that neither word is narrowed on its way.
  f.post(INTPTR_MIN, INTPTR_MAX);
  harness.settle();
  ASSERT_EQ(f.messages.size(), 1u);
  EXPECT_EQ(f.messages[0], std::make_pair(INTPTR_MIN, INTPTR_MAX));
  f.close();
}

TEST_F(FormTest, MessagesToAGoneFormAreDropped) {
  auto *f = new RecForm(kPlain);
  // Fetched while the form lives. The worker posts through this object and never touches f, which
  // is deleted under it.
  FormPoster poster = f->poster();
  std::atomic<bool> stop{false};
  std::atomic<int> posted{0};
  std::thread worker([&] {
    while (!stop) {
      if (poster.post(1, 2))
        ++posted;
      std::this_thread::yield();
    }
  });
  // Waits until at least 100 messages are queued; the loop has not run yet, so the form is deleted
  // with messages waiting for it.
  while (posted < 100)
    std::this_thread::yield();
  f->close();
  delete f; // messages still queued for it must not reach freed memory
  // The worker is still posting here, so the queue is emptied while new messages for the gone form
  // keep coming.
  harness.settle();
  stop = true;
  worker.join();
  harness.settle();
  // A poster whose form is gone answers false, as does one that never had a form.
  EXPECT_FALSE(poster.post(3, 4));
  EXPECT_FALSE(FormPoster().post(3, 4));
}

TEST_F(FormTest, ClosingAParentClosesItsChildrenFirst) {
  std::vector<std::string> log;
  RecForm parent(kSettings, nullptr, nullptr, false, &log);
  parent.name = "parent";
  // Children are made with the fourth argument both true and false; closing the parent must reach
  // both kinds.
  RecForm child1(kPlain, nullptr, &parent, true, &log);
  child1.name = "child1";
  RecForm grandchild(kPlain, nullptr, &child1, false, &log);
  grandchild.name = "grandchild";
  RecForm other(kPlain, nullptr, nullptr, false, &log);
  other.name = "other";
  RecForm child2(kPlain, nullptr, &parent, false, &log);
  child2.name = "child2";
  EXPECT_EQ(theOpenDialogList.count(), 5);
  // The close goes depth first in order of creation: child1 first closes its own child, then
  // itself, then child2 follows and the parent comes last. The unrelated form is not touched.
  parent.close();
  EXPECT_EQ(log, (std::vector<std::string>{"closing grandchild", "closing child1", "closing child2", "closing parent"}));
  EXPECT_EQ(theOpenDialogList.count(), 1);
  // The last remaining form is found at index 0, so the list leaves no gaps.
  EXPECT_EQ(theOpenDialogList.at(0), other.intl());
  other.close();
}

TEST_F(FormTest, TheListHoldsFiftyDialogs) {
  std::vector<std::unique_ptr<RecForm>> forms;
  for (int i = 0; i < OpenDialogList::kMaxOpen; ++i)
    forms.push_back(std::make_unique<RecForm>(kPlain));
  EXPECT_EQ(theOpenDialogList.count(), 50);
  // The 51st works but is not registered; its modal loop still runs and returns.
  auto extra = std::make_unique<RecForm>(kQuestion, nullptr, forms[0].get(), true);
  EXPECT_EQ(theOpenDialogList.count(), 50);
  EXPECT_FALSE(theOpenDialogList.contains(extra->intl()));
  // Read inside the modal loop, because domodal enables the owner again before it returns.
  bool ownerWasDisabled = false;
  harness.answer(kQuestion, [&](Form &prompt) {
    ownerWasDisabled = !forms[0]->intl()->window()->isEnabled();
    harness.press(prompt, kYes);
    prompt.close();
  });
  extra->domodal();
  EXPECT_TRUE(ownerWasDisabled);
  EXPECT_TRUE(forms[0]->intl()->window()->isEnabled());
  EXPECT_EQ(harness.pending(), 0u);
  // Removing one that was never registered changes nothing.
  theOpenDialogList.remove(extra->intl());
  EXPECT_EQ(theOpenDialogList.count(), 50);
  for (auto &f : forms)
    f->close();
}

TEST_F(FormTest, ModalDialogsNestAndDisableTheirOwners) {
  RecForm main(kSettings);
  // Made with new because it deletes itself when closed; it must not be used after domodal
  // returns.
  auto *outer = new RecForm(kQuestion, nullptr, &main, true);
  outer->setdeleteonclose();
  outer->onAction = [outer](int32_t id) {
    if (id == kYes)
      outer->close();
    return true;
  };
  std::vector<std::string> seen;
  harness.answer(kQuestion, [&](Form &dialog) {
    seen.push_back(std::string("outer, main ") + (main.intl()->window()->isEnabled() ? "enabled" : "disabled"));
    // The outer prompt opens a second one of its own.
    RecForm inner(kPlain, nullptr, &dialog, true);
    // Queued from inside the first answer, after that one was taken from the queue, so it becomes
    // the front one for the inner dialog.
    harness.answer(kPlain, [&](Form &d) {
      seen.push_back(std::string("inner, outer ") + (dialog.intl()->window()->isEnabled() ? "enabled" : "disabled"));
      d.close();
    });
    inner.domodal();
    seen.push_back(std::string("back, outer ") + (dialog.intl()->window()->isEnabled() ? "enabled" : "disabled"));
    // main stays disabled although the inner dialog has closed, because the outer one still runs.
    EXPECT_FALSE(harness.press(main, kApply)) << "the owner of a modal dialog takes no clicks";
    // The last use of dialog: Yes closes the form, and closing deletes it.
    harness.press(dialog, kYes);
  });
  outer->domodal(); // returns after the form deleted itself
  EXPECT_EQ(seen, (std::vector<std::string>{"outer, main disabled", "inner, outer disabled", "back, outer enabled"}));
  EXPECT_TRUE(main.intl()->window()->isEnabled());
  EXPECT_TRUE(harness.press(main, kApply));
  main.close();
}

TEST_F(FormTest, AModalLoopSurvivesItsOwnerBeingDestroyed) {
  auto *main = new RecForm(kSettings);
  RecForm prompt(kQuestion, nullptr, main, true);
  harness.answer(kQuestion, [&](Form &dialog) {
    main->close();
    // On its return the modal loop would enable the owner's window again; here it has to notice
    // that there is none any more. prompt is a local, so the owner's end must not delete it.
    delete main; // the owner goes while the modal loop runs
    // Run inside the modal loop so that the owner's deferred deletions happen while it is still
    // going.
    harness.settle();
    dialog.close();
  });
  prompt.domodal();
  EXPECT_FALSE(prompt.isopen());
}

TEST_F(FormTest, AnUnexpectedModalDialogIsClosedAndReported) {
  // A harness of its own, so the failure made on purpose lands in its list and the fixture's stays
  // empty for TearDown.
  FormHarness local;
  RecForm prompt(kQuestion);
  // The front answer names dialog 101 while 102 opens. Its action is null because it is not meant
  // to run.
  local.answer(kPlain, nullptr);
  prompt.domodal();
  ASSERT_EQ(local.failures().size(), 1u);
  EXPECT_EQ(local.failures()[0], "modal dialog 102 was not expected (expected 101)");
  EXPECT_FALSE(prompt.isopen());
}

TEST_F(FormTest, EmbeddedFramesAndTheirControlsAreFoundById) {
  // Ties the frame control to dialog 104, which is built inside it.
  static const FrameItemDef frame(kFrameBox, 104);
  static const ItemDef *const defs[] = {&frame, nullptr};
  RecForm f(kLog, defs);
  ASSERT_NE(harness.widget(f, kInnerEdit), nullptr);
  const QRect frameRect = harness.geometry(f, kFrameBox);
  // The ids of the hosted dialog are reached through the outer form, and their events arrive there
  // too: "inside" plus "!" is reported as 7 characters.
  EXPECT_TRUE(f.settext(kInnerEdit, "inside"));
  EXPECT_EQ(harness.text(f, kInnerEdit), "inside");
  ASSERT_TRUE(harness.type(f, kInnerEdit, "!"));
  ASSERT_TRUE(harness.press(f, kInnerButton));
  EXPECT_EQ(f.log(), (std::vector<std::string>{"newvalue 1101 \"inside!\" 7", "Action 1102"}));
  // The hosted dialog lies over the frame and follows the dialog's size.
  QWidget *inner = harness.widget(f, kInnerEdit)->parentWidget();
  EXPECT_EQ(inner->geometry(), frameRect);
  const QSize size = f.intl()->window()->size();
  // The definition names no anchor, yet the hosted dialog takes up the whole growth of 20 by 10.
  f.resize(0, size.width() + 20, size.height() + 10);
  EXPECT_EQ(inner->geometry(), frameRect.adjusted(0, 0, 20, 10));
  f.close();
}

TEST_F(FormTest, AppendingToAMultiLineEditKeepsTheLastHundredLines) {
  RecForm f(kLog);
  // Index -1 replaces the whole text and -2 adds a line at the end.
  f.settext(kLogEdit, "line 1", -1);
  for (int i = 2; i <= 100; ++i)
    f.settext(kLogEdit, ("line " + std::to_string(i)).c_str(), -2);
  std::string text = harness.text(f, kLogEdit);
  // rfind with position 0 answers 0 only when the text starts with these lines.
  EXPECT_EQ(text.rfind("line 1\r\nline 2\r\n", 0), 0u);
  f.settext(kLogEdit, "line 101", -2);
  text = harness.text(f, kLogEdit);
  EXPECT_EQ(text.rfind("line 2\r\nline 3\r\n", 0), 0u) << text.substr(0, 40);
  // 8 + 2 + 8 = 18 characters: the last two lines with one line end between them and none after.
  EXPECT_EQ(text.substr(text.size() - 18), "line 100\r\nline 101");
  // Counting starts at 1 because the last line has no line end to be found.
  int lines = 1;
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
    ++lines;
  EXPECT_EQ(lines, 100);
  // Other indices change no text; a non-negative clear does nothing.
  f.settext(kLogEdit, "ignored", 5);
  f.clear(kLogEdit, 3);
  EXPECT_EQ(harness.text(f, kLogEdit), text);
  // It takes Enter as a line break (it asks for it) and reports its text
  // with CR LF line ends.
  f.settext(kLogEdit, "", -1);
  ASSERT_TRUE(harness.type(f, kLogEdit, "x\ny"));
  ASSERT_TRUE(harness.focus(f, 2));
  // The length 4 counts CR and LF apart. None of the settext calls above appears in the log.
  EXPECT_EQ(f.log(), (std::vector<std::string>{"newvalue 1005 \"x\r\ny\" 4"}));
  f.close();
}

TEST_F(FormTest, DialogScrollBarsAndPushButtonImages) {
  RecForm f(kLog);
  QScrollBar *bar = f.intl()->formwindow()->vscroll;
  ASSERT_NE(bar, nullptr);
  // Id -2 is the dialog's own vertical scroll bar and -3 the horizontal one, which this dialog
  // does not have.
  EXPECT_TRUE(f.setnum(-2, 30));
  EXPECT_EQ(bar->value(), 30);
  EXPECT_TRUE(f.setnum(-3, 30)) << "without a horizontal bar its target does nothing";
  // Paging only tells the form, with the position before the step; the thumb stays at 30 until the
  // form sets it.
  bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_EQ(f.log(), (std::vector<std::string>{"newselect -2 30 2"}));
  EXPECT_EQ(bar->value(), 30) << "the form moves the thumb itself";
  f.close();

  RecForm s(kSettings);
  auto *button = dynamic_cast<QPushButton *>(harness.widget(s, kImageButton));
  ASSERT_NE(button, nullptr);
  EXPECT_TRUE(button->icon().isNull());
  // For this button the number is the id of an image resource, and 0 takes the image away again.
  s.setnum(kImageButton, 2051);
  ASSERT_FALSE(button->icon().isNull());
  // The pure green of the bitmap became the button face.
  QImage image = button->icon().pixmap(8, 8).toImage();
  EXPECT_EQ(image.pixelColor(1, 1), QApplication::palette().color(QPalette::Button));
  EXPECT_EQ(image.pixelColor(6, 6), QColor(200, 0, 0));
  s.setnum(kImageButton, 0);
  EXPECT_TRUE(button->icon().isNull());
  s.close();
}

/// A control that takes every drop, for the drag protocol.
class DropWrapper : public FrmItemType {
public:
  DropWrapper(Formintl *owner, QWidget *window, int32_t id, std::vector<std::string> *log)
      : FrmItemType(owner, window, id, nullptr, 0, 0), log_(log) {}
  bool dragover(int32_t, int32_t, const int32_t *data) override {
    log_->push_back("over " + std::to_string(id) + " " + std::to_string(data[0]));
    return true;
  }
  void dragleave() override { log_->push_back("leave " + std::to_string(id)); }
  void drop(int32_t, int32_t, const int32_t *data) override {
    // The drop logs both data words, while dragover logs only the first.
    log_->push_back("drop " + std::to_string(id) + " " + std::to_string(data[0]) + " " + std::to_string(data[1]));
  }

private:
  std::vector<std::string> *log_;
};

TEST_F(FormTest, DraggingInsideTheDialogVisitsTheControlsUnderThePointer) {
  RecForm f(kSettings);
  std::vector<std::string> log;
  // Each new wrapper takes over the widget and id of the one it replaces. The right side is
  // evaluated before the old wrapper is destroyed, so reading item there still works.
  for (auto &item : f.intl()->client()->items)
    if (item->id == kNameEdit || item->id == kCount)
      item = std::make_unique<DropWrapper>(f.intl(), item->window, item->id, &log);
  auto send = [&](QEvent::Type type, int32_t id) {
    // Id 0 stands for a point in the client area with no control under it.
    QPoint at = id ? harness.geometry(f, id).center() : QPoint(290, 150);
    // The events go straight to the client widget, so the position is in its coordinates; a
    // release reports no button as still held.
    QMouseEvent e(type, at, f.intl()->client()->mapToGlobal(at), Qt::LeftButton,
                  type == QEvent::MouseMove ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(f.intl()->client(), &e);
  };
  // The last two numbers are the data words that the controls receive, 7 and 8.
  f.intl()->startdrag(5, 5, 7, 8);
  EXPECT_TRUE(f.intl()->dragging());
  send(QEvent::MouseMove, kNameEdit);
  send(QEvent::MouseMove, kNameEdit);
  send(QEvent::MouseMove, kCount);
  send(QEvent::MouseMove, 0);     // empty client area: nobody
  send(QEvent::MouseMove, kNote); // a control that does not take drops
  send(QEvent::MouseMove, kNameEdit);
  // Released over kCount without a move there first: the control last visited gets its leave, then
  // the new one gets the drop with no dragover before it.
  send(QEvent::MouseButtonRelease, kCount);
  EXPECT_FALSE(f.intl()->dragging());
  EXPECT_EQ(log, (std::vector<std::string>{"over 1001 7", "over 1001 7", "leave 1001", "over 1002 7", "leave 1002",
                                           "over 1001 7", "leave 1001", "drop 1002 7 8"}));
  f.close();
}

TEST_F(FormTest, AMissingResourceMakesAFormWithoutWindow) {
  RecForm f(999);
  EXPECT_EQ(f.intl()->window(), nullptr);
  EXPECT_EQ(theOpenDialogList.count(), 0);
  EXPECT_FALSE(f.settext(0, "x"));
  // With no window there would be nothing to end a modal loop.
  f.domodal(); // returns at once
  f.close();
}

TEST_F(FormTest, RendersEveryDialogOfAScript) {
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  // This folder does not exist yet in the fresh temporary directory, so rendering has to create
  // it.
  const std::string folder = temp.path().toStdString() + "/pictures";
  std::string error;
  ASSERT_TRUE(RenderResourceScript(std::string(QUILLON_TESTDATA_DIR) + "/forms/forms.rc", folder, error)) << error;
  for (int id : {kSettings, kPlain, kQuestion, kLog, 104, kEvery, 106}) {
    QImage image(QString::fromStdString(folder + "/forms_" + std::to_string(id) + ".png"));
    ASSERT_FALSE(image.isNull()) << id;
    const DialogResource *d = ProgramResources().FindDialog(id);
    // The picture is at least as wide as the dialog's units converted to pixels; the comparison
    // leaves room for a border.
    EXPECT_GE(image.width(), DialogUnits().x(d->cx)) << id;
  }
  // The failing call must also replace the text in error, which the successful call above shares.
  EXPECT_FALSE(RenderResourceScript(folder + "/none.rc", folder, error));
  EXPECT_NE(error.find("cannot read"), std::string::npos);
}

// ---- the program entry ----

int gInitCalls = 0;
// Global because a start-up function receives nothing but the command line.
RecForm *gFirst = nullptr;

bool InitFails(const char *) {
  ++gInitCalls;
  return false;
}
bool InitOpensNothing(const char *) {
  ++gInitCalls;
  return true;
}
bool InitOpensAClosingDialog(const char *commandLine) {
  ++gInitCalls;
  // The program's own name is left out, and the argument with a space gets quotes, so the text can
  // be split again.
  EXPECT_STREQ(commandLine, "project.qpj \"two words\"");
  gFirst = new RecForm(kPlain);
  gFirst->setdeleteonclose();
  gFirst->onTick = [] {
    // The second tick opens a child; the fourth closes the first dialog,
    // which closes the child and ends the loop.
    if (gFirst->ticks == 2)
      new RecForm(kPlain, nullptr, gFirst, true);
    if (gFirst->ticks == 4)
      gFirst->close();
  };
  return true;
}

TEST(FormsMainTest, EndsWithZeroOnEveryPath) {
  EnsureFormsApplication();
  char name[] = "quillon", arg1[] = "project.qpj", arg2[] = "two words";
  char *argv[] = {name, arg1, arg2, nullptr};
  gInitCalls = 0;
  // A start-up that answers false ends the program with 0 as well; only an exception gives 1.
  EXPECT_EQ(FormsMain(3, argv, InitFails), 0);
  EXPECT_EQ(gInitCalls, 1);
  EXPECT_EQ(theOpenDialogList.count(), 0);
  EXPECT_EQ(FormsMain(3, argv, InitOpensNothing), 0);
  EXPECT_EQ(FormsMain(3, argv, nullptr), 0);
  // Real 50-ms timers drive this one until its last dialog closes.
  EXPECT_EQ(FormsMain(3, argv, InitOpensAClosingDialog), 0);
  EXPECT_EQ(theOpenDialogList.count(), 0);
  // The child is closed but not deleted; its window still ticks until it goes.
  ASSERT_EQ(theOpenDialogList.windows().size(), 1u);
  // The child was not set to delete on close, so the test has to delete it.
  delete theOpenDialogList.windows()[0]->form;
  // No loop is running any more, so the deferred deletion of the window has to be sent by hand.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Where control enters from outside (start-up, the events of the message
// loop) an exception is stopped and logged as an error.
TEST(FormsMainTest, AnExceptionOfStartUpIsLoggedAndEndsWithOne) {
  EnsureFormsApplication();
  ScopedCapturedLog log;
  char name[] = "quillon";
  char *argv[] = {name, nullptr};
  // The return type is spelled out because a body that only throws would make the lambda return
  // void.
  EXPECT_EQ(FormsMain(1, argv, [](const char *) -> bool { throw std::runtime_error("settings store gone"); }), 1);
  // Only the end of the line is compared, so whatever the log puts in front does not matter.
  EXPECT_TRUE(log.HasLineEndingWith(":E:Forms Exception while running the program: settings store gone"));
}

TEST(FormsMainTest, AnEventHandlerThatThrowsIsLoggedAndTheEventCountsAsNotHandled) {
  EnsureFormsApplication();
  class Throwing final : public QObject {
  public:
    bool event(QEvent *e) override {
      // Only QEvent::User throws; other events are counted and answered true, so handled shows
      // which event got through.
      if (e->type() == QEvent::User)
        throw std::length_error("vector::reserve");
      ++handled;
      return true;
    }
    int handled = 0;
  };
  ScopedCapturedLog log;
  Throwing receiver;
  auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
  ASSERT_NE(app, nullptr);
  QEvent bad(QEvent::User), good(static_cast<QEvent::Type>(QEvent::User + 1));
  EXPECT_FALSE(GuardedNotify(*app, &receiver, &bad));
  EXPECT_TRUE(GuardedNotify(*app, &receiver, &good));
  EXPECT_EQ(receiver.handled, 1);
  // QEvent::User has the number 1000. The class has no Q_OBJECT, so its meta object gives the name
  // QObject.
  EXPECT_TRUE(log.HasLineEndingWith(":E:Forms Exception while handling event 1000 of a QObject: vector::reserve"));
}

TEST(FormsMainTest, CommandLineText) {
  char a[] = "prog", b[] = "plain", c[] = "with space", d[] = "say \"hi\"", e[] = "";
  char *argv[] = {a, b, c, d, e, nullptr};
  // Quotes are added only where needed: around a space, around inner quotes, which also get a
  // backslash, and around an empty argument, which would otherwise vanish.
  EXPECT_EQ(CommandLineText(5, argv), "plain \"with space\" \"say \\\"hi\\\"\" \"\"");
  EXPECT_EQ(CommandLineText(1, argv), "");
}

} // namespace
