/*
 * Puts custom controls into a dialog, drives them, and compares the calls they receive with an
 * expected list of text lines. A recording factory makes the recording control. Factory, control
 * and form append to one log, so a single comparison also checks the order between them. Input
 * enters through the form harness or directly through CctrlWidget::sendmessage. Factories have to
 * be registered before the form is built, because its construction already creates and attaches
 * the controls.
 */
#include "forms/Cctrl.h"

#include "forms/CctrlWidget.h"
#include "forms/DrawContext.h"
#include "forms/Form.h"
#include "forms/FormValue.h"
#include "forms/Formintl.h"
#include "forms/FrmCctrlType.h"
#include "forms/ItemDef.h"
#include "forms/OpenDialogList.h"
#include "forms/testkit/FormHarness.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int32_t kCctrlDialog = 4300;
constexpr int32_t kRecordedCctrl = 4301;
// No registration for this id takes effect in these tests, so the control here stays a plain
// Cctrl.
constexpr int32_t kPlainCctrl = 4302;
// Holds the focus when a test needs the recorder to start or end without it.
constexpr int32_t kCctrlField = 4303;
constexpr int32_t kSecondCctrl = 4304;
constexpr int32_t kCctrlCursor = 4330;

using CctrlLog = std::vector<std::string>;

/// Writes down every call the window makes.
class CctrlRecorder : public Cctrl {
public:
  CctrlRecorder(CctrlWidget *w, CctrlLog &log) : Cctrl(w), log_(log) { note("create"); }
  // Deletion still writes to the log, so the vector has to outlive the control unless recording
  // was turned off before.
  ~CctrlRecorder() override { note("deleted"); }

  void attach(Form *form, intptr_t parameter) override {
    note("attach " + std::to_string(parameter) + (form ? "" : " without form"));
  }
  void destroyed() override { note("destroyed"); }
  void wmsettext(const char *text) override { note(std::string("wmsettext ") + text); }
  // Copies at most size - 1 characters, since std::string::copy writes no terminator and the zero
  // needs the last place. With size 5 the buffer gets "reco" and the answer is 4; from size 9 on
  // it is all 8 characters. size must be at least 1.
  int32_t wmgettext(char *buffer, int32_t size) override {
    const std::string s = "recorded";
    const int32_t n = std::min<int32_t>(size - 1, static_cast<int32_t>(s.size()));
    s.copy(buffer, static_cast<size_t>(n));
    buffer[n] = 0;
    return n;
  }
  void do_resize(int32_t w, int32_t h) override { note("size " + std::to_string(w) + " " + std::to_string(h)); }
  // Counted instead of logged, so that repaints do not turn up in the exact log comparisons. The
  // solid red lets a test recognise the picture as painted here.
  void paint(DrawContext &dc) override {
    ++paints;
    dc.fillrect(QRect(0, 0, window->width(), window->height()), RGBRef(255, 0, 0));
  }
  void key(int32_t vk, int32_t pressed, int32_t flags) override {
    note("key " + std::to_string(vk) + " " + std::to_string(pressed) + " " + std::to_string(flags));
  }
  void character(int32_t c) override { note("char " + std::to_string(c)); }
  void gotfocus() override { note("focus in"); }
  void lostfocus() override { note("focus out"); }
  void mouse(int32_t kind, int32_t state, int32_t x, int32_t y, int32_t flags) override {
    note("mouse " + std::to_string(kind) + " " + std::to_string(state) + " " + std::to_string(x) + " " +
         std::to_string(y) + " " + std::to_string(flags));
  }
  void command(int32_t id, int32_t code) override { note("command " + std::to_string(id) + " " + std::to_string(code)); }
  void othermsg(uint32_t m, uintptr_t a, intptr_t b) override {
    note("other " + std::to_string(m) + " " + std::to_string(a) + " " + std::to_string(b));
  }
  // Counts each message, including one it swallows. A match with swallow ends the message here
  // with the answer 77, which a caller of sendmessage can recognise; otherwise the window
  // procedure goes on.
  bool prefilter(intptr_t &result, uint32_t message, uintptr_t, intptr_t) override {
    ++filtered;
    if (swallow && message == swallow) {
      result = 77;
      return true;
    }
    return false;
  }
  void setint64(int64_t v, int32_t sx) override { note("setint64 " + std::to_string(v) + " " + std::to_string(sx)); }
  void setnum(int32_t v, int32_t sx) override { note("setnum " + std::to_string(v) + " " + std::to_string(sx)); }
  void setdouble(double v, int32_t sx) override { note("setdouble " + std::to_string(v) + " " + std::to_string(sx)); }
  void settext(const char *t, int32_t sx) override { note(std::string("settext ") + t + " " + std::to_string(sx)); }
  void enable(bool f, int32_t sx) override { note("enable " + std::to_string(f) + " " + std::to_string(sx)); }
  void show(bool f, int32_t sx) override { note("show " + std::to_string(f) + " " + std::to_string(sx)); }
  void clear(int32_t sx) override { note("clear " + std::to_string(sx)); }
  void select(int32_t sx) override { note("select " + std::to_string(sx)); }
  // A fixed answer that tells the control's own reply from a position taken from the window.
  int32_t left(int32_t sx) override {
    note("left " + std::to_string(sx));
    return 123;
  }
  // The address of a member, so it is valid only as long as this control lives.
  FormControl *getcontrol(FormControlParent *parent) override {
    note(std::string("getcontrol") + (parent ? " bound" : ""));
    return &handed;
  }

  // All log lines of the control pass through here, so clearing recording silences it completely,
  // its deletion included.
  void note(const std::string &s) {
    if (recording)
      log_.push_back(s);
  }

  bool recording = true;
  int paints = 0;
  int filtered = 0;
  // Message number to stop in prefilter; 0 stops nothing.
  uint32_t swallow = 0;
  FormControl handed;

private:
  CctrlLog &log_;
};

// Logs each request before it makes the control, so "asked" stands ahead of "create". With answer
// false it returns null, which passes the request on to the next factory registered for the id.
// The window owns the control it gets.
class RecordingCctrlFactory : public CctrlFactory {
public:
  explicit RecordingCctrlFactory(CctrlLog &log, bool answer = true) : log_(log), answer_(answer) {}
  Cctrl *create(int32_t id, CctrlWidget *window, intptr_t) override {
    ++asked;
    log_.push_back("asked " + std::to_string(id));
    return answer_ ? new CctrlRecorder(window, log_) : nullptr;
  }
  int asked = 0;

private:
  CctrlLog &log_;
  bool answer_;
};

/// A form that writes down what its custom controls raise.
class CctrlHost : public Form {
public:
  // The Form base is built before this class exists, so virtual calls made during that time do not
  // reach the overrides below. The lines logged while the controls are created therefore come from
  // the factory and the recorder alone.
  CctrlHost(CctrlLog &log, const ItemDef *const *defs = nullptr) : Form(kCctrlDialog, defs, nullptr), log_(log) {}
  bool Action(int32_t id) override {
    log_.push_back("Action " + std::to_string(id));
    return answer;
  }
  bool newvalue(int32_t id, FormValue *value, int32_t sx) override {
    log_.push_back("newvalue " + std::to_string(id) + " " + value->text() + " " + std::to_string(sx));
    return answer;
  }
  // Logs sx before select, the reverse of the argument order of raiseselect: raiseselect(6, 4)
  // appears as "newselect 4301 4 6".
  bool newselect(int32_t id, int32_t sx, int32_t select) override {
    log_.push_back("newselect " + std::to_string(id) + " " + std::to_string(sx) + " " + std::to_string(select));
    return answer;
  }
  // What the form replies to each event; the control's raise functions hand it back as 1 or 0.
  bool answer = true;

private:
  CctrlLog &log_;
};

// Gives each test an empty factory table and a shared log. The table outlasts a test while the
// factories are locals of the test body, so it is cleared before and after. TearDown also requires
// that no dialog is left in the open list and that the harness noted no failure.
class CctrlTest : public ::testing::Test {
protected:
  void SetUp() override { ClearCctrlFactories(); }
  void TearDown() override {
    ClearCctrlFactories();
    EXPECT_EQ(theOpenDialogList.count(), 0);
    EXPECT_TRUE(harness.failures().empty());
  }

  // Null when the item has no widget or its widget is no CctrlWidget, because dynamic_cast passes
  // null through.
  static Cctrl *ControlOf(Form &f, int32_t id, FormHarness &h) {
    auto *w = dynamic_cast<CctrlWidget *>(h.widget(f, id));
    return w ? w->control() : nullptr;
  }
  // Also null when the item got a plain Cctrl, so a non-null result proves that the recording
  // factory made the control.
  CctrlRecorder *recorder(Form &f) { return dynamic_cast<CctrlRecorder *>(ControlOf(f, kRecordedCctrl, harness)); }

  FormHarness harness;
  // Destroyed before the harness, as members go in reverse order of declaration. A test with a
  // recorder therefore turns recording off or settles the harness before it ends.
  CctrlLog log;
};

// The refusing factory is asked first and the search goes on to the next one; once that one
// delivers, the third is not asked. The table has ten places, filled here by 3 + 7 registrations,
// so the eleventh is dropped and its id gets a plain control.
TEST_F(CctrlTest, FactoriesAreAskedInRegistrationOrderAndTheFirstControlWins) {
  RecordingCctrlFactory refuses(log, false), makes(log), second(log), others(log), eleventh(log);
  RegisterCctrlFactory(&refuses, kRecordedCctrl);
  RegisterCctrlFactory(&makes, kRecordedCctrl);
  RegisterCctrlFactory(&second, kRecordedCctrl);
  // Seven different ids, because the same factory and id registered again would take no further
  // place.
  for (int i = 0; i < 7; ++i)
    RegisterCctrlFactory(&others, 9000 + i); // ten in all
  RegisterCctrlFactory(&eleventh, kPlainCctrl);   // ignored
  {
    CctrlHost f(log);
    EXPECT_EQ(refuses.asked, 1);
    EXPECT_EQ(makes.asked, 1);
    EXPECT_EQ(second.asked, 0);
    EXPECT_EQ(eleventh.asked, 0);
    EXPECT_TRUE(recorder(f));
    Cctrl *plain = ControlOf(f, kPlainCctrl, harness);
    ASSERT_TRUE(plain);
    // Compares the exact type; a dynamic_cast would also accept a derived control.
    EXPECT_EQ(typeid(*plain), typeid(Cctrl));
    // Made once the window was placed (120 x 65 pixels), attached once wrapped, sized when shown.
    EXPECT_EQ(log, (CctrlLog{"asked 4301", "asked 4301", "create", "attach 0", "size 120 65"}));
    f.close();
  }
  // The end of the log is read only after settling, when the window and its control have to be
  // gone.
  harness.settle();
  EXPECT_EQ(log.back(), "deleted");
  // The control is told of its end while it is still whole, and is deleted after that.
  EXPECT_EQ(log[log.size() - 2], "destroyed");
}

// A page that registers its control each time one is made (every test
// fixture does) takes one place in the table, however often it registers.
TEST_F(CctrlTest, RegisteringThePairAgainTakesNoSecondPlace) {
  // Twelve registrations are more than the table's ten places. If each took one, the table would
  // be full and 9000 would be missing from the list.
  RecordingCctrlFactory makes(log), others(log);
  for (int i = 0; i < 12; ++i)
    RegisterCctrlFactory(&makes, kRecordedCctrl);
  RegisterCctrlFactory(&others, 9000);
  EXPECT_EQ(RegisteredCctrlIds(), (std::vector<int32_t>{kRecordedCctrl, 9000}));
}

TEST_F(CctrlTest, APlainControlPaintsNothingIgnoresInputAndHasNoText) {
  CctrlHost f(log);
  QWidget *w = harness.widget(f, kPlainCctrl);
  ASSERT_TRUE(w);
  // Drawn over a known colour, without the window background: a control that
  // paints nothing leaves that colour (a grab would show undefined pixels).
  const auto drawn = [w] {
    QImage image(w->size(), QImage::Format_ARGB32);
    image.fill(Qt::magenta);
    w->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
  };
  // The expected picture: the same size and colour with no drawing at all.
  QImage untouched(w->size(), QImage::Format_ARGB32);
  untouched.fill(Qt::magenta);
  EXPECT_EQ(drawn(), untouched);
  EXPECT_TRUE(harness.click(f, kPlainCctrl, QPoint(3, 3)));
  EXPECT_TRUE(harness.key(f, Qt::Key_A));
  EXPECT_TRUE(harness.mousemove(f, kPlainCctrl, QPoint(5, 5)));
  EXPECT_EQ(harness.text(f, kPlainCctrl), "");
  EXPECT_TRUE(f.settext(kPlainCctrl, "not shown"));
  EXPECT_EQ(harness.text(f, kPlainCctrl), "");
  // With no answer of its own, the plain control reports the left edge of its window.
  EXPECT_EQ(f.left(kPlainCctrl, -1), harness.geometry(f, kPlainCctrl).left());
  EXPECT_EQ(f.getcontrol(kPlainCctrl, nullptr), nullptr);
  EXPECT_EQ(drawn(), untouched);
  // On a plain control show changes both visibility and enabling, so both are checked in each
  // direction.
  ASSERT_TRUE(f.show(kPlainCctrl, false, -1));
  EXPECT_FALSE(w->isVisible());
  EXPECT_FALSE(w->isEnabled());
  ASSERT_TRUE(f.show(kPlainCctrl, true, -1));
  EXPECT_TRUE(w->isVisible() && w->isEnabled());
  // The log belongs to the form alone here, as no factory is registered. Its being empty shows
  // that the click, key and move raised no event.
  EXPECT_TRUE(log.empty());
  f.close();
}

TEST_F(CctrlTest, FormOperationsByIdReachTheControl) {
  RecordingCctrlFactory makes(log);
  RegisterCctrlFactory(&makes, kRecordedCctrl);
  CctrlHost f(log);
  // Drops the lines from creation, so that the comparison below starts with the first operation.
  log.clear();
  FormControlParent binder;
  f.settext(kRecordedCctrl, "hello");
  f.setnum(kRecordedCctrl, 7, 2);
  f.setdouble(kRecordedCctrl, 1.5);
  // 2 to the power 40 does not fit in 32 bits, so a value narrowed on the way would show up as a
  // different number. Calls that leave out sx arrive with -1.
  f.setint64(kRecordedCctrl, int64_t{1} << 40);
  f.enable(kRecordedCctrl, false);
  f.show(kRecordedCctrl, false);
  f.clear(kRecordedCctrl);
  f.select(kRecordedCctrl, 3);
  EXPECT_EQ(f.left(kRecordedCctrl, 4), 123);
  // The same address as the member of the recorder proves that the control's answer comes back
  // unchanged.
  EXPECT_EQ(f.getcontrol(kRecordedCctrl, &binder), &recorder(f)->handed);
  EXPECT_EQ(log, (CctrlLog{"settext hello -1", "setnum 7 2", "setdouble 1.500000 -1", "setint64 1099511627776 -1",
                      "enable 0 -1", "show 0 -1", "clear -1", "select 3", "left 4", "getcontrol bound"}));
  // The window text is the control's to answer, not the wrapper's.
  EXPECT_EQ(harness.text(f, kRecordedCctrl), "recorded");
  // The recorder overrides show and only notes it, so the window stays visible although it was
  // told to hide.
  EXPECT_TRUE(harness.visible(f, kRecordedCctrl)) << "the recorder decides itself";
  recorder(f)->recording = false;
  f.close();
}

TEST_F(CctrlTest, TheAttachParameterComesFromTheItemDefinition) {
  RecordingCctrlFactory makes(log);
  RegisterCctrlFactory(&makes, kRecordedCctrl);
  CctrlItemDef def(kRecordedCctrl, 4711);
  // The list of definitions ends with a null pointer; the form picks the entry by the item's id.
  const ItemDef *defs[] = {&def, nullptr};
  CctrlHost f(log, defs);
  // Attaching happens while the form is built, so the line is there already. Only this line is
  // looked for, since the full creation order has its own test.
  EXPECT_NE(std::find(log.begin(), log.end(), "attach 4711"), log.end());
  recorder(f)->recording = false;
  f.close();
}

// Each step starts from the pointer position and focus the one before left behind, so their order
// matters. The click from outside, for example, logs an entry only because the pointer left the
// control just before.
TEST_F(CctrlTest, UserActionsArriveAsWindowMessagesInOrder) {
  RecordingCctrlFactory makes(log);
  RegisterCctrlFactory(&makes, kRecordedCctrl);
  CctrlHost f(log);
  // Parks the focus elsewhere, so that the first click on the control has to bring "focus in".
  ASSERT_TRUE(harness.focus(f, kCctrlField));
  log.clear();
  // One user action and the exact calls it must cause. Key lines hold key code, pressed and flags:
  // 256 marks an extended key, 16384 a key that was already down, and a release shows 49152, which
  // is 16384 + 32768.
  struct Step {
    const char *name;
    std::function<bool()> act;
    CctrlLog calls;
  };
  const int shift = Qt::ShiftModifier, ctrl = Qt::ControlModifier;
  // Mouse lines hold kind, state, x, y and flags. Kinds are 0 left button, 1 right button, 2
  // enter, 3 move, 4 leave; button states are 1 down, 0 up, 2 double-click. Flags add up from 1
  // left, 2 right, 4 Shift and 8 Ctrl: a left press with Ctrl gives 9, and its release gives 8
  // because the button is no longer down.
  const std::vector<Step> steps = {
      {"pointer enters", [&] { return harness.mousemove(f, kRecordedCctrl, {5, 6}); }, {"mouse 2 0 5 6 0"}},
      {"and moves", [&] { return harness.mousemove(f, kRecordedCctrl, {7, 6}); }, {"mouse 3 0 7 6 0"}},
      {"and moves on", [&] { return harness.mousemove(f, kRecordedCctrl, {8, 9}); }, {"mouse 3 0 8 9 0"}},
      {"and leaves", [&] { return harness.mouseleave(f, kRecordedCctrl); }, {"mouse 4 0 0 0 0"}},
      {"a click from outside enters first and takes the focus",
       [&] { return harness.click(f, kRecordedCctrl, {9, 9}); },
       {"focus in", "mouse 2 0 9 9 0", "mouse 0 1 9 9 1", "mouse 0 0 9 9 0"}},
      {"a click with Ctrl",
       [&] { return harness.click(f, kRecordedCctrl, {10, 11}, Qt::LeftButton, ctrl); },
       {"mouse 0 1 10 11 9", "mouse 0 0 10 11 8"}},
      {"a double-click",
       [&] { return harness.doubleclickat(f, kRecordedCctrl, {4, 4}); },
       {"mouse 0 1 4 4 1", "mouse 0 0 4 4 0", "mouse 0 2 4 4 1", "mouse 0 0 4 4 0"}},
      {"a right click with Shift",
       [&] { return harness.click(f, kRecordedCctrl, {3, 2}, Qt::RightButton, shift); },
       {"mouse 1 1 3 2 6", "mouse 1 0 3 2 4"}},
      {"a drag out to the left, coordinates signed",
       [&] { return harness.sweep(f, kRecordedCctrl, {2, 2}, {-6, 2}, 2); },
       {"mouse 0 1 2 2 1", "mouse 3 1 -2 2 1", "mouse 3 1 -6 2 1", "mouse 0 0 -6 2 0"}},
      {"a key press", [&] { return harness.keydown(f, Qt::Key_A); }, {"key 65 1 0", "char 97"}},
      {"the key held", [&] { return harness.keydown(f, Qt::Key_A, 0, true); }, {"key 65 1 16384", "char 97"}},
      {"the key let go", [&] { return harness.keyup(f, Qt::Key_A); }, {"key 65 0 49152"}},
      {"an arrow key is extended", [&] { return harness.keydown(f, Qt::Key_Left); }, {"key 37 1 256"}},
      {"Tab stays", [&] { return harness.key(f, Qt::Key_Tab); }, {"key 9 1 0", "char 9", "key 9 0 49152"}},
      {"Enter stays", [&] { return harness.key(f, Qt::Key_Return); }, {"key 13 1 0", "char 13", "key 13 0 49152"}},
      {"Escape stays", [&] { return harness.key(f, Qt::Key_Escape); }, {"key 27 1 0", "char 27", "key 27 0 49152"}},
      {"F5", [&] { return harness.key(f, Qt::Key_F5); }, {"key 116 1 0", "key 116 0 49152"}},
      // Ctrl with a letter types the letter's control character.
      {"Ctrl+C", [&] { return harness.keydown(f, Qt::Key_C, Qt::ControlModifier); }, {"key 67 1 0", "char 3"}},
      {"Ctrl+V", [&] { return harness.keydown(f, Qt::Key_V, Qt::ControlModifier); }, {"key 86 1 0", "char 22"}},
      {"Ctrl+X", [&] { return harness.key(f, Qt::Key_X, Qt::ControlModifier); },
       {"key 88 1 0", "char 24", "key 88 0 49152"}},
      {"Ctrl+Alt+C types nothing", [&] { return harness.keydown(f, Qt::Key_C, Qt::ControlModifier | Qt::AltModifier); },
       {"key 67 1 0"}},
      {"focus moves on", [&] { return harness.focus(f, kCctrlField); }, {"focus out"}},
  };
  // Clearing first lets each step compare only its own calls. An action that cannot be carried out
  // ends the test, as later steps build on it, while a wrong log is reported and the run goes on.
  for (const Step &s : steps) {
    log.clear();
    ASSERT_TRUE(s.act()) << s.name;
    EXPECT_EQ(log, s.calls) << s.name;
  }
  EXPECT_TRUE(f.intl()) << "Enter and Escape did not close the dialog";
  EXPECT_EQ(theOpenDialogList.count(), 1);
  recorder(f)->recording = false;
  f.close();
}

TEST_F(CctrlTest, PrefilterSeesEveryMessageFirst) {
  RecordingCctrlFactory makes(log);
  RegisterCctrlFactory(&makes, kRecordedCctrl);
  CctrlHost f(log);
  CctrlRecorder *r = recorder(f);
  auto *w = dynamic_cast<CctrlWidget *>(harness.widget(f, kRecordedCctrl));
  ASSERT_TRUE(r && w);
  log.clear();
  // Creating and showing the window has already sent messages through the filter, so only the
  // difference is compared.
  const int before = r->filtered;
  EXPECT_EQ(w->sendmessage(kWmUser + 5, 1, 2), 0);
  // The low 16 bits carry the id and the high ones the code, so this value arrives as command(44,
  // 3).
  EXPECT_EQ(w->sendmessage(kWmCommand, (3u << 16) | 44, 0), 0);
  EXPECT_EQ(w->sendmessage(0x7F, 0, 0), 0); // below the user messages: nobody
  EXPECT_EQ(log, (CctrlLog{"other 1029 1 2", "command 44 3"}));
  // The message that nobody handled was filtered as well, which makes three.
  EXPECT_EQ(r->filtered - before, 3);
  r->swallow = kWmKeyDown;
  log.clear();
  ASSERT_TRUE(harness.focus(f, kRecordedCctrl));
  // Removes the "focus in" line of the step before.
  log.clear();
  ASSERT_TRUE(harness.keydown(f, Qt::Key_B));
  // The character comes as a message of its own, so swallowing the key down does not hold it back.
  EXPECT_EQ(log, (CctrlLog{"char 98"})); // the key down went no further
  EXPECT_EQ(w->sendmessage(kWmKeyDown, 66, 0), 77);
  r->swallow = kWmPaint;
  const int paints = r->paints;
  // QWidget::repaint paints at once, so the count can be compared on the next line.
  w->repaint();
  EXPECT_EQ(r->paints, paints);
  r->swallow = 0;
  // Grabbing renders the widget anew, so with the filter open again the count must rise.
  QImage shot = w->grab().toImage();
  EXPECT_GT(r->paints, paints);
  EXPECT_EQ(shot.pixelColor(2, 2), QColor(255, 0, 0)) << "painted through Cctrl::paint";
  r->recording = false;
  f.close();
}

TEST_F(CctrlTest, EventsReachTheFormOnlyOnceWrapped) {
  CctrlLog none;
  // Not wrapped: a window of its own, outside any dialog.
  {
    // Made before a factory is registered and outside a form, so it holds a plain control whose
    // events have no receiver; each raise function then answers 0.
    CctrlWidget loose;
    loose.create(kRecordedCctrl);
    Cctrl *c = loose.control();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->raiseaction(-1), 0);
    EXPECT_EQ(c->raisetext("x", 0), 0);
    EXPECT_EQ(c->raisedouble(1, 0), 0);
    EXPECT_EQ(c->raiseuser(1, 0, "x", 5), 0);
    EXPECT_EQ(c->raiseselect(1, 0), 0);
  }
  RecordingCctrlFactory makes(log);
  RegisterCctrlFactory(&makes, kRecordedCctrl);
  CctrlHost f(log);
  CctrlRecorder *r = recorder(f);
  log.clear();
  // -1 stands for the control's own id and arrives as 4301; another number is passed on as it is.
  EXPECT_EQ(r->raiseaction(-1), 1);
  EXPECT_EQ(r->raiseaction(55), 1);
  // The text is cut to 8191 characters on its way to the form.
  EXPECT_EQ(r->raisetext(std::string(9000, 'y').c_str(), 2), 1);
  EXPECT_EQ(r->raisedouble(2.5, 1), 1);
  // Of these arguments the form's log shows the text and sx 3; the 12 and the 99 do not appear in
  // it.
  EXPECT_EQ(r->raiseuser(12, 3, "user", 99), 1);
  EXPECT_EQ(r->raiseselect(6, 4), 1);
  f.answer = false;
  EXPECT_EQ(r->raiseaction(-1), 0);
  // Six answered events and the refused one, which the form logs too. The size is asserted because
  // the lines below index into the log.
  ASSERT_EQ(log.size(), 7u);
  EXPECT_EQ(log[0], "Action 4301");
  EXPECT_EQ(log[1], "Action 55");
  EXPECT_EQ(log[2], "newvalue 4301 " + std::string(8191, 'y') + " 2");
  EXPECT_EQ(log[3], "newvalue 4301 2.500000 1");
  EXPECT_EQ(log[4], "newvalue 4301 user 3");
  EXPECT_EQ(log[5], "newselect 4301 4 6");
  r->recording = false;
  f.close();
}

TEST_F(CctrlTest, CursorsFromTheSystemAndFromResources) {
  CctrlWidget w;
  w.create(kPlainCctrl);
  Cctrl *c = w.control();
  EXPECT_EQ(w.cursor().shape(), Qt::ArrowCursor);
  // The last pair is an id that names no known cursor and must give the arrow.
  const std::pair<int32_t, Qt::CursorShape> system[] = {{kIdcArrow, Qt::ArrowCursor},
                                                        {kIdcHand, Qt::PointingHandCursor},
                                                        {kIdcSizeWE, Qt::SizeHorCursor},
                                                        {kIdcWait, Qt::WaitCursor},
                                                        {12345, Qt::ArrowCursor}};
  for (auto [id, shape] : system) {
    c->setsyscursor(id);
    EXPECT_EQ(w.cursor().shape(), shape) << id;
  }
  // A cursor from the resources becomes a bitmap with the hot spot stored with it, here 7, 8 in a
  // picture 16 pixels wide.
  c->setcursor(kCctrlCursor);
  EXPECT_EQ(w.cursor().shape(), Qt::BitmapCursor);
  EXPECT_EQ(w.cursor().hotSpot(), QPoint(7, 8));
  EXPECT_EQ(w.cursor().pixmap().width(), 16);
  c->setcursor(0);
  EXPECT_EQ(w.cursor().shape(), Qt::ArrowCursor);
  c->setcursor(999); // no such resource
  EXPECT_EQ(w.cursor().shape(), Qt::ArrowCursor);
}

// While a modal dialog runs over its window, a custom control takes no
// pointer, whatever the window system delivers to the covered window: a page
// canvas would otherwise open a second item dialog over the first. Once the
// dialog is gone the same double click reaches the control again.
TEST_F(CctrlTest, WhileAModalDialogRunsOverItsWindowTheControlTakesNoPointer) {
  RecordingCctrlFactory makes(log);
  RegisterCctrlFactory(&makes, kRecordedCctrl);
  // The dialog opened over this form is built from the same id with the same factory, so it has a
  // recorder too, which writes to the same log.
  CctrlHost f(log);
  const QPoint at(10, 12);
  const std::string doubleClick = "mouse 0 2 10 12 1";
  // Keeps pointer calls and the events raised to the form. Other lines, such as focus changes, may
  // occur when a dialog opens and say nothing about the pointer.
  const auto pointer = [](const CctrlLog &calls) {
    CctrlLog mouse;
    for (const std::string &c : calls)
      if (c.rfind("mouse", 0) == 0 || c.rfind("Action", 0) == 0 || c.rfind("newvalue", 0) == 0)
        mouse.push_back(c);
    return mouse;
  };

  log.clear();
  // Proves that this kind of double-click arrives when nothing covers the window; without that,
  // silence under the dialog would show nothing.
  ASSERT_TRUE(harness.systemdoubleclick(f, kRecordedCctrl, at));
  ASSERT_EQ(std::count(log.begin(), log.end(), doubleClick), 1) << "the window system's double click arrives";

  CctrlLog during;
  // Set up before domodal, which does not return until the dialog closes; the function runs while
  // the dialog is open.
  harness.answer(kCctrlDialog, [&](Form &over) {
    log.clear();
    EXPECT_TRUE(harness.systemdoubleclick(f, kRecordedCctrl, at));
    EXPECT_TRUE(harness.systemclick(f, kRecordedCctrl, at, Qt::RightButton));
    EXPECT_TRUE(harness.systemclick(f, kRecordedCctrl, at + QPoint(5, 5)));
    // Taken before the dialog closes, so that calls from closing it cannot mix in.
    during = pointer(log);
    recorder(over)->recording = false;
    over.close();
  });
  {
    Form over(kCctrlDialog, nullptr, &f, true);
    over.domodal();
  }
  // Shows that the prepared function really ran; otherwise the empty list would pass without a
  // single click.
  EXPECT_EQ(harness.pending(), 0u);
  EXPECT_EQ(during, CctrlLog{}) << "the covered window's control took the pointer";

  log.clear();
  ASSERT_TRUE(harness.systemdoubleclick(f, kRecordedCctrl, at));
  EXPECT_EQ(std::count(log.begin(), log.end(), doubleClick), 1) << "usable again once the dialog closed";
  recorder(f)->recording = false;
  f.close();
}

TEST_F(CctrlTest, DialogsComeAndGoWithoutLeaks) {
  RecordingCctrlFactory makes(log);
  RegisterCctrlFactory(&makes, kRecordedCctrl);
  for (int i = 0; i < 3; ++i) {
    // Held by pointer so that each round can destroy its form before settling.
    auto f = std::make_unique<CctrlHost>(log);
    // Leaves the pointer inside a control, so that the dialog closes under it.
    harness.mousemove(*f, kSecondCctrl, {1, 1});
    f->close();
    f.reset();
    harness.settle();
  }
  int made = 0, deleted = 0;
  for (const std::string &s : log) {
    // Adds 1 only for an exact match, so the "asked" lines do not count. One item per dialog has a
    // recorder, hence 3 after three rounds.
    made += s == "create";
    deleted += s == "deleted";
  }
  EXPECT_EQ(made, 3);
  EXPECT_EQ(deleted, 3);
}

} // namespace
