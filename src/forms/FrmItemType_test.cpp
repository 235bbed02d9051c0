// The control wrappers, driven through the forms harness on the gallery
// dialog of the test resources: what the form and the user do to each kind
// of control, what the control then shows and which events the form gets.
#include "forms/ControlWidgets.h"
#include "forms/Form.h"
#include "forms/FormValue.h"
#include "forms/Formintl.h"
#include "forms/FrmEditType.h"
#include "forms/FrmMultiLineGroupType.h"
#include "forms/OpenDialogList.h"
#include "forms/testkit/FormHarness.h"
#include "platform/ResourceSet.h"
#include "platform/WindowStyles.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QSlider>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QWheelEvent>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace {

// The resource number of the dialog that every test here opens.
constexpr int32_t kGallery = 106;
// The ids run on from 1301 without a gap, and the expected events below spell them as numbers:
// kCheck is 1303, kMode 1319, kHScroll 1330. An entry added in the middle shifts all later ids
// away from the resource and from those strings.
enum : int32_t {
  kPush = 1301,
  kImagePush,
  kCheck,
  kImageCheck,
  kHeating,
  kCooling,
  kAuto,
  kManual,
  kSetPoints,
  kName,
  kPassword,
  kReadOnly,
  kNotes,
  kRich,
  kLabel,
  kBitmap,
  kIcon,
  kFrame,
  kMode,
  kUnit,
  kDevices,
  kZones,
  kProgress,
  kDrawnProgress,
  kDelay,
  kDelayArrows,
  kFilter,
  kDate,
  kCalendar,
  kHScroll,
  kVScroll,
  kLow,
  kHigh
};

// The entry lists end with a null pointer, so the three names here give a combo box of three
// entries.
const char *const kModes[] = {"Comfort", "Economy", "Off", nullptr};
// Each literal is split after the degree sign because a hex escape takes every hex digit that
// follows: written together, the C or F would become part of the escape.
const char *const kUnits[] = {"\xC2\xB0"
                              "C",
                              "\xC2\xB0"
                              "F",
                              "K", nullptr};
const char *const kDeviceNames[] = {"Boiler", "Chiller", "Pump", "Fan", nullptr};
const char *const kZoneNames[] = {"North", "South", "East", "West", "Roof", nullptr};

// 2051 is the 8x8 image and 2052 the 16x16 one, which is how the states below tell which is shown.
// A push button shows the second while disabled, a check box while checked.
const ButtonItemDef kImagePushDef(kImagePush, 2051, 2052);
const ButtonItemDef kImageCheckDef(kImageCheck, 2051, 2052);
// The group spans the ids 1305 to 1307, so kManual, 1308, stays outside and behaves as a plain
// radio button.
const RadioGrpDef kModeGroup(kAuto, kHeating); // either order
const MultiLineGroupDef kSetPointsDef(kSetPoints, 0);
// Dialog 104 brings the control 1101, which the tests then reach through the same form.
const FrameItemDef kFrameDef(kFrame, 104);
const ComboItemDef kModeDef(kMode, kModes);
const ComboItemDef kUnitDef(kUnit, kUnits);
const ListBoxItemDef kDevicesDef(kDevices, kDeviceNames);
const ListBoxItemDef kZonesDef(kZones, kZoneNames);
// The range is 0 to 200, so 150 is a position inside it and 250 is not.
const ProgressItemDef kProgressDef(kProgress, 0, 200, 10);
// The limits are 5 and 30, and the control starts at the lower one.
const UpDownItemDef kDelayDef(kDelayArrows, 5, 30);
// No flags, a range of 0 to 40 and a page of 5; the live variant near the end of the slider test
// differs by its flag.
const SliderItemDef kFilterDef(kFilter, 0, 0, 40, 5);
// A range of 100 with a page of 10 leaves positions 0 to 90, since the page has to fit behind the
// last position.
const ScrlBarItemDef kHScrollDef(kHScroll, 100, 10);
const ScrlBarItemDef kVScrollDef(kVScroll, 50, 10);
// Lookups stop at the closing null pointer, so a new definition has to go before it.
const ItemDef *const kGalleryDefs[] = {&kImagePushDef, &kImageCheckDef, &kModeGroup,  &kSetPointsDef, &kFrameDef,
                                       &kModeDef,      &kUnitDef,       &kDevicesDef, &kZonesDef,     &kProgressDef,
                                       &kDelayDef,     &kFilterDef,     &kHScrollDef, &kVScrollDef,   nullptr};

/// The gallery, writing down every event it gets.
class Gallery : public Form {
public:
  // Passing another table gives the same dialog with other definitions, which the slider test uses
  // to see the defaults.
  explicit Gallery(const ItemDef *const *defs = kGalleryDefs) : Form(kGallery, defs, nullptr) {}
  // Written down first, then handled by the base class, whose answer is returned unchanged.
  bool Action(int32_t id) override {
    log.push_back("Action " + std::to_string(id));
    return Form::Action(id);
  }
  // Writes the value in one of three shapes: the selected rows in brackets, a FILETIME after the
  // word time, or the text in quotes. The id comes before it and sx after it.
  bool newvalue(int32_t id, FormValue *value, int32_t sx) override {
    std::string shown;
    if (const FormSelectList *rows = value->selectlist()) {
      // The bracket makes the length 1, so a length above 1 means that a row is already listed and
      // a space is due. Rows 1 and 3 give "[1 3]".
      shown = "[";
      for (int32_t i = 0; i < rows->count(); ++i)
        if (rows->at(i))
          shown += (shown.size() > 1 ? " " : "") + std::to_string(i);
      shown += "]";
    } else if (value->kind() == kFormValueDateTime) {
      shown = "time " + std::to_string(value->getint64());
    } else {
      shown = "\"" + std::string(value->text()) + "\"";
    }
    log.push_back("newvalue " + std::to_string(id) + " " + shown + " " + std::to_string(sx));
    // True accepts the value. An edit then drops its changed mark and does not report the same
    // text again at the next loss of focus.
    return true;
  }
  bool newselect(int32_t id, int32_t sx, int32_t select) override {
    log.push_back("newselect " + std::to_string(id) + " " + std::to_string(sx) + " " + std::to_string(select));
    return true;
  }
  // The events in the order they came; Run empties it before each step.
  std::vector<std::string> log;
};

/// What a user sees of a control, in a few words.
std::string State(QWidget *w) {
  // A missing widget becomes a word of its own, so a wrong id shows up as a failed comparison and
  // not as a crash.
  if (!w)
    return "missing";
  std::string s;
  // Puts a space between parts but none in front. A plain enabled push button adds no part at all,
  // so its state is the empty string.
  auto add = [&](const std::string &part) { s += (s.empty() ? "" : " ") + part; };
  if (auto *b = dynamic_cast<QAbstractButton *>(w)) {
    if (b->isCheckable())
      add(b->isChecked() ? "checked" : "unchecked");
    if (!b->icon().isNull()) {
      // value(0) answers an invalid size instead of failing when the icon lists no sizes.
      QSize size = b->icon().availableSizes().value(0);
      add("image " + std::to_string(size.width()) + "x" + std::to_string(size.height()));
    }
  } else if (auto *c = dynamic_cast<QComboBox *>(w)) {
    // Index and text are shown separately because typing into an editable box changes only the
    // text: entry 1 can read "Economy!".
    add("entry " + std::to_string(c->currentIndex()) + " \"" + ToText(c->currentText()) + "\" of " +
        std::to_string(c->count()));
  } else if (auto *l = dynamic_cast<QListWidget *>(w)) {
    std::string rows;
    for (int i = 0; i < l->count(); ++i)
      if (l->item(i)->isSelected())
        rows += (rows.empty() ? "" : " ") + std::to_string(i);
    add("rows " + std::to_string(l->count()) + " selected [" + rows + "]");
  } else if (auto *e = dynamic_cast<QLineEdit *>(w)) {
    add("\"" + ToText(e->text()) + "\"");
    if (e->echoMode() == QLineEdit::Password)
      add("hidden");
  } else if (dynamic_cast<QPlainTextEdit *>(w) || dynamic_cast<QTextEdit *>(w)) {
    // Goes through WidgetText, so the lines are separated by CR LF as the form would see them.
    add("\"" + ToText(WidgetText(w)) + "\"");
  } else if (auto *p = dynamic_cast<QProgressBar *>(w)) {
    add("at " + std::to_string(p->value()) + " of " + std::to_string(p->minimum()) + ".." +
        std::to_string(p->maximum()));
  } else if (auto *d = dynamic_cast<CustomProgressBar *>(w)) {
    char text[32];
    // Two decimals are enough to tell the steps apart and hide rounding in the fraction.
    std::snprintf(text, sizeof text, "%.2f full", d->fraction());
    add(text);
  } else if (auto *t = dynamic_cast<QDateTimeEdit *>(w)) {
    add(ToText(t->dateTime().toString("yyyy-MM-dd HH:mm:ss")));
  } else if (auto *cal = dynamic_cast<QCalendarWidget *>(w)) {
    add(ToText(cal->selectedDate().toString("yyyy-MM-dd")));
  } else if (auto *a = dynamic_cast<QAbstractSlider *>(w)) {
    // The minimum, maximum and page are included because some steps change the range and not the
    // position.
    add("at " + std::to_string(a->value()) + " of " + std::to_string(a->minimum()) + ".." +
        std::to_string(a->maximum()) + " page " + std::to_string(a->pageStep()));
  } else if (auto *label = dynamic_cast<QLabel *>(w)) {
    QPixmap p = label->pixmap();
    // A picture wins over a text, and a label with neither reads "empty".
    if (!p.isNull())
      add("picture " + std::to_string(p.width()) + "x" + std::to_string(p.height()));
    else if (!label->text().isEmpty())
      add("\"" + ToText(label->text()) + "\"");
    else
      add("empty");
  }
  // Asks the widget, not the wrapper. A locked image check box is expected without this word,
  // since its widget stays enabled.
  if (!w->isEnabled())
    add("disabled");
  return s;
}

/// The FILETIME of calendar fields, reckoned by the C library.
int64_t FileTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  // std::tm counts years from 1900 and months from 0, so March 2024 is stored as 124 and 2.
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // timegm reads the fields as UTC, so the TZ variable has no influence. The sum moves the start
  // from 1970 back to 1601 and the factor turns seconds into 100-nanosecond steps: 1 January 1970
  // gives 116444736000000000.
  return (static_cast<int64_t>(timegm(&t)) + 11644473600LL) * 10000000LL;
}

// Shared by all tests here. A test opens a Gallery, feeds it steps through Run and must close it
// before it ends, because TearDown checks that no dialog is left open.
class WrapperTest : public ::testing::Test {
protected:
  void TearDown() override {
    // Runs after the test body while the harness still exists. A dialog left open by one test
    // would otherwise disturb the next.
    EXPECT_EQ(theOpenDialogList.count(), 0);
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(harness.failures().empty()) << harness.failures().front();
  }

  /// One step: something the form or the user does to a control, the state
  /// of the control it leaves and the events the form got from it.
  struct Step {
    // Printed with a failure; it is what identifies the step among the many of one test.
    const char *what;
    // False fails the step. A step that only looks at the present state returns true without doing
    // anything.
    std::function<bool()> act;
    int32_t id; // whose state is shown
    // In the words of State, compared as a whole.
    std::string state;
    // The complete list in order; an empty one asserts that the step raised no event.
    std::vector<std::string> events;
  };
  // The steps build on each other: each starts from the state the previous one left, so moving or
  // removing one can change what the later ones must expect.
  void Run(Gallery &g, const std::vector<Step> &steps) {
    for (const Step &step : steps) {
      // Drops what came before, including events from opening the dialog, so that only this step's
      // events are compared.
      g.log.clear();
      // EXPECT and not ASSERT, so the remaining steps still run after a failure.
      EXPECT_TRUE(step.act()) << step.what;
      EXPECT_EQ(State(harness.widget(g, step.id)), step.state) << step.what;
      EXPECT_EQ(g.log, step.events) << step.what;
    }
  }

  // Stands in for the user: it presses, types, chooses and drags, and finds the widget behind an
  // id.
  FormHarness harness;
};

// Clicks must reach the form as events, while setnum and enable change the control silently. The
// interesting cases are the locked controls and the radio buttons in and outside a group.
TEST_F(WrapperTest, ButtonsCheckBoxesAndRadioButtons) {
  Gallery g;
  // A locked check box refuses the click, so press answers false and the step negates it. A locked
  // image check box takes the click, so press answers true, yet neither state nor log changes.
  // Within the group, checking kAuto unchecks kCooling, and setnum 0 can leave the whole group
  // unchecked. The plain radio button does not check itself: its click reports select 0 and it
  // stays unchecked until the form calls setnum.
  Run(g, {
             {"push button: click", [&] { return harness.press(g, kPush); }, kPush, "", {"Action 1301"}},
             {"image button: the first image", [] { return true; }, kImagePush, "image 8x8", {}},
             {"image button: disabled shows the second image",
              [&] { return g.enable(kImagePush, false); },
              kImagePush,
              "image 16x16 disabled",
              {}},
             {"image button: enabled again", [&] { return g.enable(kImagePush, true); }, kImagePush, "image 8x8", {}},
             {"image button: no image", [&] { return g.setnum(kImagePush, 0); }, kImagePush, "", {}},
             {"check box: click", [&] { return harness.press(g, kCheck); }, kCheck, "checked", {"newselect 1303 -1 1"}},
             {"check box: click again",
              [&] { return harness.press(g, kCheck); },
              kCheck,
              "unchecked",
              {"newselect 1303 -1 0"}},
             {"check box: set by the form", [&] { return g.setnum(kCheck, 5); }, kCheck, "checked", {}},
             {"check box: locked", [&] { return g.enable(kCheck, false); }, kCheck, "checked disabled", {}},
             {"check box: a locked one takes no click",
              [&] { return !harness.press(g, kCheck); },
              kCheck,
              "checked disabled",
              {}},
             {"image check box: unchecked image", [] { return true; }, kImageCheck, "unchecked image 8x8", {}},
             {"image check box: click shows the checked image",
              [&] { return harness.press(g, kImageCheck); },
              kImageCheck,
              "checked image 16x16",
              {"newselect 1304 -1 1"}},
             {"image check box: locked, yet looks enabled",
              [&] { return g.enable(kImageCheck, false); },
              kImageCheck,
              "checked image 16x16",
              {}},
             {"image check box: a click while locked changes nothing",
              [&] { return harness.press(g, kImageCheck); },
              kImageCheck,
              "checked image 16x16",
              {}},
             {"image check box: unlocked, a click counts",
              [&] { return g.enable(kImageCheck, true) && harness.press(g, kImageCheck); },
              kImageCheck,
              "unchecked image 8x8",
              {"newselect 1304 -1 0"}},
             {"radio: click", [&] { return harness.press(g, kCooling); }, kCooling, "checked", {"newselect 1306 -1 1"}},
             {"radio: clicking the checked one again",
              [&] { return harness.press(g, kCooling); },
              kCooling,
              "checked",
              {"newselect 1306 -1 1"}},
             {"radio: setnum checks one of the group", [&] { return g.setnum(kAuto, 1); }, kAuto, "checked", {}},
             {"radio: ... and unchecks the others", [] { return true; }, kCooling, "unchecked", {}},
             {"radio: setnum 0 unchecks even the last one", [&] { return g.setnum(kAuto, 0); }, kAuto, "unchecked", {}},
             {"plain radio: a click reports, the form checks",
              [&] { return harness.press(g, kManual); },
              kManual,
              "unchecked",
              {"newselect 1308 -1 0"}},
             {"plain radio: checked by the form", [&] { return g.setnum(kManual, 1); }, kManual, "checked", {}},
             {"plain radio: outside the group", [] { return true; }, kHeating, "unchecked", {}},
         });
  // Closed here, before TearDown counts the open dialogs.
  g.close();
}

// Edits report typed text when the focus leaves them, while what the form sets raises nothing.
// Statics take a resource number through setnum or, for a bitmap, a file path through settext.
TEST_F(WrapperTest, EditsStaticsAndTheMultiLineGroup) {
  Gallery g;
  // A file of the test data, so the path depends on the build's definition of that directory.
  const std::string picture = std::string(QUILLON_TESTDATA_DIR) + "/forms/images/device.png";
  // The last number of the password event is the caret: it stands behind the six characters of
  // "valve7". The preceding clear is no user edit and is not reported. Typing into the read-only
  // edit leaves it unchanged, so nothing is due when the focus goes. The rich edit puts the typed
  // "!" in front because setting its text returns the caret to the start. For the statics, a
  // resource or file that cannot be loaded empties the label instead of keeping the previous
  // picture.
  Run(g, {
             {"password edit: hidden text", [] { return true; }, kPassword, "\"secret\" hidden", {}},
             {"password edit: typed, reported when left",
              [&] { return g.clear(kPassword, -1) && harness.type(g, kPassword, "valve7") && harness.focus(g, kName); },
              kPassword,
              "\"valve7\" hidden",
              {"newvalue 1311 \"valve7\" 6"}},
             {"read-only edit: typing changes nothing",
              [&] { return harness.type(g, kReadOnly, "xyz") && harness.focus(g, kName); },
              kReadOnly,
              "\"Shown only\"",
              {}},
             {"read-only edit: the form still sets it",
              [&] { return g.settext(kReadOnly, "Set"); },
              kReadOnly,
              "\"Set\"",
              {}},
             {"edit: setnum", [&] { return g.setnum(kName, -17); }, kName, "\"-17\"", {}},
             {"multi-line edit: starts with its resource text",
              [] { return true; },
              kNotes,
              "\"First line\r\nSecond line\"",
              {}},
             {"multi-line edit: append",
              [&] { return g.settext(kNotes, "Third", -2); },
              kNotes,
              "\"First line\r\nSecond line\r\nThird\"",
              {}},
             {"rich edit: plain text",
              [&] { return g.settext(kRich, "bold?\r\nno, plain"); },
              kRich,
              "\"bold?\r\nno, plain\"",
              {}},
             {"rich edit: typing reports nothing",
              [&] { return harness.type(g, kRich, "!") && harness.focus(g, kName); },
              kRich,
              "\"!bold?\r\nno, plain\"",
              {}},
             {"static text", [&] { return g.settext(kLabel, "Pumps: 3"); }, kLabel, "\"Pumps: 3\"", {}},
             {"static bitmap: from the resource", [] { return true; }, kBitmap, "picture 8x8", {}},
             {"static bitmap: another resource", [&] { return g.setnum(kBitmap, 2052); }, kBitmap, "picture 16x16", {}},
             {"static bitmap: a missing resource shows none",
              [&] { return g.setnum(kBitmap, 4711); },
              kBitmap,
              "empty",
              {}},
             {"static bitmap: from a file",
              [&] { return g.settext(kBitmap, picture.c_str()); },
              kBitmap,
              "picture 16x16",
              {}},
             {"static bitmap: an unreadable file shows none",
              [&] { return g.settext(kBitmap, (picture + ".missing").c_str()); },
              kBitmap,
              "empty",
              {}},
             {"static icon: from the resource", [] { return true; }, kIcon, "picture 16x16", {}},
             {"static icon: 0 shows none", [&] { return g.setnum(kIcon, 0); }, kIcon, "empty", {}},
             {"static icon: shown again", [&] { return g.setnum(kIcon, 2050); }, kIcon, "picture 16x16", {}},
         });

  // The bitmaps' pure green became the button face.
  g.setnum(kBitmap, 2051);
  // Read back from the label, so what is checked is the picture shown and not the resource.
  const QImage keyed = dynamic_cast<QLabel *>(harness.widget(g, kBitmap))->pixmap().toImage();
  // The pixel is compared with the application's palette, not with a fixed colour, so the check
  // holds under any style.
  EXPECT_EQ(keyed.pixelColor(1, 1), QApplication::palette().color(QPalette::Button));

  // The group box took the two edits inside it and its scroll bar.
  auto *group = dynamic_cast<FrmMultiLineGroupType *>(g.intl()->item(kSetPoints));
  // ASSERT, because the lines below dereference the pointer.
  ASSERT_NE(group, nullptr);
  // ASSERT again, because both entries are indexed next.
  ASSERT_EQ(group->edits.size(), 2u);
  // The order counts as well: the edit with the lower id comes first.
  EXPECT_EQ(group->edits[0]->id, kLow);
  EXPECT_EQ(group->edits[1]->id, kHigh);
  // The link runs both ways: the group lists the edit and the edit names its group.
  EXPECT_EQ(dynamic_cast<FrmEditType *>(g.intl()->item(kLow))->group(), group);
  // An edit outside the box keeps the null it started with.
  EXPECT_EQ(dynamic_cast<FrmEditType *>(g.intl()->item(kName))->group(), nullptr);
  // The group holds the very widget of the vertical bar, not a copy of its settings.
  EXPECT_EQ(group->scrollbar.data(), harness.widget(g, kVScroll));
  // The hosted dialog's controls are reached through the frame.
  EXPECT_TRUE(g.settext(1101, "inside"));
  g.close();
}

// For a combo box, sx -1 of settext selects an equal entry, -2 appends, and an index inserts.
// Calls by the form change the box silently, while the user's choice gives two events: first
// newselect, then newvalue.
TEST_F(WrapperTest, ComboBoxes) {
  Gallery g;

  // The comparison minds the case: "K" finds entry 2, "k" finds nothing and leaves entry -1. The
  // chosen entry is kept by content, not by index: inserting "mK" at 0 moves the selected degree F
  // from 1 to 2, and clearing entry 0 moves it back to 1. The count goes from 3 to 4, 5 and 6 with
  // the three additions, then to 5, 0 and 1. Typed text is reported with -1 since it belongs to no
  // entry.
  Run(g,
      {
          {"combo: the first entry is chosen at the start", [] { return true; }, kMode, "entry 0 \"Comfort\" of 3", {}},
          {"combo: the user chooses",
           [&] { return harness.choose(g, kMode, 1); },
           kMode,
           "entry 1 \"Economy\" of 3",
           {"newselect 1319 1 1", "newvalue 1319 \"Economy\" 1"}},
          {"editable combo: typing reports every change",
           [&] { return harness.type(g, kMode, "!"); },
           kMode,
           "entry 1 \"Economy!\" of 3",
           {"newvalue 1319 \"Economy!\" -1"}},
          {"combo: dropping the list down",
           [&] { return harness.dropdown(g, kMode); },
           kMode,
           "entry 1 \"Economy!\" of 3",
           {"Action 1319"}},
          {"combo: settext -1 selects the equal entry",
           [&] { return g.settext(kUnit, "K"); },
           kUnit,
           "entry 2 \"K\" of 3",
           {}},
          {"combo: ... none when there is none",
           [&] { return g.settext(kUnit, "k"); },
           kUnit,
           "entry -1 \"\" of 3",
           {}},
          {"combo: setnum selects without events",
           [&] { return g.setnum(kUnit, 1, 0); },
           kUnit,
           "entry 1 \"\xC2\xB0"
           "F\" of 3",
           {}},
          {"combo: the dropped-down width leaves the selection",
           [&] { return g.setnum(kUnit, 250, -14); },
           kUnit,
           "entry 1 \"\xC2\xB0"
           "F\" of 3",
           {}},
          {"combo: select past the end does nothing",
           [&] { return g.select(kUnit, 3); },
           kUnit,
           "entry 1 \"\xC2\xB0"
           "F\" of 3",
           {}},
          {"combo: settext -2 appends",
           [&] { return g.settext(kUnit, "R", -2); },
           kUnit,
           "entry 1 \"\xC2\xB0"
           "F\" of 4",
           {}},
          {"combo: settext past the end appends",
           [&] { return g.settext(kUnit, "Ra", 99); },
           kUnit,
           "entry 1 \"\xC2\xB0"
           "F\" of 5",
           {}},
          {"combo: settext 0 inserts first",
           [&] { return g.settext(kUnit, "mK", 0); },
           kUnit,
           "entry 2 \"\xC2\xB0"
           "F\" of 6",
           {}},
          {"combo: settext -5 does nothing",
           [&] { return g.settext(kUnit, "x", -5); },
           kUnit,
           "entry 2 \"\xC2\xB0"
           "F\" of 6",
           {}},
          {"combo: clear one",
           [&] { return g.clear(kUnit, 0); },
           kUnit,
           "entry 1 \"\xC2\xB0"
           "F\" of 5",
           {}},
          {"combo: clear all", [&] { return g.clear(kUnit, -1); }, kUnit, "entry -1 \"\" of 0", {}},
          {"combo: appending to an empty one selects nothing",
           [&] { return g.settext(kUnit, "bar", -2); },
           kUnit,
           "entry -1 \"\" of 1",
           {}},
      });
  // The width set with -14 belongs to the drop-down list, not to the box, and outlasts the
  // clearing of all entries.
  EXPECT_EQ(dynamic_cast<QComboBox *>(harness.widget(g, kUnit))->view()->minimumWidth(), 250);
  // The combo box reports its list's height (for cloned lines) and scroll bar.
  FrmItemType *mode = g.intl()->item(kMode);
  // The 60 are dialog units and are converted to pixels before the comparison.
  EXPECT_EQ(mode->winrect().height(), DialogUnits().y(60));
  // Read from the wrapper's style, not from the widget.
  EXPECT_TRUE(mode->style() & winstyle::WS_VSCROLL);
  // Resizing it sets that height; the box keeps its own.
  const int boxHeight = harness.widget(g, kMode)->height();
  // The box height is taken beforehand, since only the width of 120 may reach the box; the 200 is
  // recorded for the list.
  EXPECT_TRUE(g.resize(kMode, 120, 200));
  EXPECT_EQ(mode->winrect().height(), 200);
  EXPECT_EQ(harness.widget(g, kMode)->height(), boxHeight);
  EXPECT_EQ(harness.widget(g, kMode)->width(), 120);
  g.close();
}

// List boxes read some indices differently from combo boxes: settext with -1 appends here, and a
// select past the end clears the selection where a combo box keeps it.
TEST_F(WrapperTest, ListBoxes) {
  Gallery g;
  // A double click gives the two selection events first and then Action. Inserting at 1 leaves the
  // selected row 0 alone, while clearing row 0 takes the selection with it. With 5 rows the last
  // index is 4, so clear 5 is past the end and empties the list. The list with multiple selection
  // sends no newselect: it reports all selected rows at once, and the last number, 1 and then 2,
  // matches how many there are. There select adds a row, and -1 deselects all.
  Run(g, {
             {"list: the user chooses",
              [&] { return harness.choose(g, kDevices, 2); },
              kDevices,
              "rows 4 selected [2]",
              {"newselect 1321 2 1", "newvalue 1321 \"Pump\" 2"}},
             {"list: double click",
              [&] { return harness.doubleclick(g, kDevices, 1); },
              kDevices,
              "rows 4 selected [1]",
              {"newselect 1321 1 1", "newvalue 1321 \"Chiller\" 1", "Action 1321"}},
             {"list: select by the form", [&] { return g.select(kDevices, 3); }, kDevices, "rows 4 selected [3]", {}},
             {"list: select past the end selects none",
              [&] { return g.select(kDevices, 4); },
              kDevices,
              "rows 4 selected []",
              {}},
             {"list: setnum selects", [&] { return g.setnum(kDevices, 0); }, kDevices, "rows 4 selected [0]", {}},
             {"list: settext -1 appends",
              [&] { return g.settext(kDevices, "Valve"); },
              kDevices,
              "rows 5 selected [0]",
              {}},
             {"list: settext 1 inserts",
              [&] { return g.settext(kDevices, "Damper", 1); },
              kDevices,
              "rows 6 selected [0]",
              {}},
             {"list: clear one", [&] { return g.clear(kDevices, 0); }, kDevices, "rows 5 selected []", {}},
             {"list: clear past the end clears all",
              [&] { return g.clear(kDevices, 5); },
              kDevices,
              "rows 0 selected []",
              {}},
             {"multiple list: a click",
              [&] { return harness.choose(g, kZones, 1); },
              kZones,
              "rows 5 selected [1]",
              {"newvalue 1322 [1] 1"}},
             {"multiple list: Ctrl+click adds",
              [&] { return harness.choose(g, kZones, 3, Qt::ControlModifier); },
              kZones,
              "rows 5 selected [1 3]",
              {"newvalue 1322 [1 3] 2"}},
             {"multiple list: select adds quietly",
              [&] { return g.select(kZones, 4); },
              kZones,
              "rows 5 selected [1 3 4]",
              {}},
             {"multiple list: select out of range clears",
              [&] { return g.select(kZones, -1); },
              kZones,
              "rows 5 selected []",
              {}},
         });
  // The list took the focus with select.
  EXPECT_EQ(QApplication::focusWidget(), harness.widget(g, kZones));
  // Setting the horizontal extent lets the list scroll across.
  auto *devices = dynamic_cast<FormListBox *>(harness.widget(g, kDevices));
  // The steps above left the list empty; this gives it a row again.
  g.settext(kDevices, "short");
  // sx -12 sets the horizontal extent here; for a scroll bar the same index sets the range.
  g.setnum(kDevices, 600, -12);
  EXPECT_EQ(devices->extent(), 600);
  // Only the part that does not fit can be scrolled: with a view 200 pixels wide the maximum would
  // be 400.
  EXPECT_EQ(devices->horizontalScrollBar()->maximum(), 600 - devices->viewport()->width());
  g.close();
}

// A time must show the same calendar fields it was given. The test therefore moves the process to
// a zone with daylight saving and uses an hour that this zone skips.
TEST_F(WrapperTest, DatesAndTimesTravelWithoutTimeZone) {
  // Whatever zone the machine is in, the fields go through unchanged.
  const char *zone = std::getenv("TZ");
  // Copied now, because setenv may invalidate the string getenv pointed to.
  const std::string saved = zone ? zone : "";
  setenv("TZ", "America/New_York", 1);
  // Makes the C library read the changed variable.
  tzset();
  {
    // Lives in an inner block, so the form is gone before the zone is put back.
    Gallery g;
    // Clocks there jump from 2:00 to 3:00 on that day, so a detour through local time would not
    // show 02:30.
    const int64_t spring = FileTime(2024, 3, 10, 2, 30, 0); // no such local time in New York
    const int64_t picked = FileTime(2024, 3, 5, 14, 30, 15);
    // The picker reports only a time that differs from the one it keeps, so picking the same one
    // twice gives one event. A negative FILETIME is no time and leaves the display alone. The
    // calendar knows days only: 23:59 on 31 December 1999 is reported as midnight of that day, and
    // 1:00 on the same day counts as no change.
    Run(g,
        {
            {"picker: set by the form", [&] { return g.setint64(kDate, spring); }, kDate, "2024-03-10 02:30:00", {}},
            {"picker: the user picks",
             [&] { return harness.pickdate(g, kDate, QDateTime(QDate(2024, 3, 5), QTime(14, 30, 15))); },
             kDate,
             "2024-03-05 14:30:15",
             {"newvalue 1328 time " + std::to_string(picked) + " 0"}},
            {"picker: the same time again reports nothing",
             [&] { return harness.pickdate(g, kDate, QDateTime(QDate(2024, 3, 5), QTime(14, 30, 15))); },
             kDate,
             "2024-03-05 14:30:15",
             {}},
            {"picker: a time that is none is ignored",
             [&] { return g.setint64(kDate, -1); },
             kDate,
             "2024-03-05 14:30:15",
             {}},
            {"calendar: set by the form", [&] { return g.setint64(kCalendar, picked); }, kCalendar, "2024-03-05", {}},
            {"calendar: the user picks another day",
             [&] { return harness.pickdate(g, kCalendar, QDateTime(QDate(1999, 12, 31), QTime(23, 59))); },
             kCalendar,
             "1999-12-31",
             {"newvalue 1329 time " + std::to_string(FileTime(1999, 12, 31)) + " 0"}},
            {"calendar: the same day again reports nothing",
             [&] { return harness.pickdate(g, kCalendar, QDateTime(QDate(1999, 12, 31), QTime(1, 0))); },
             kCalendar,
             "1999-12-31",
             {}},
        });
    // The picker's display format, in the picker's own letters.
    struct Format {
      // The two sides differ where Qt uses other letters: three y become four and tt becomes AP.
      // Quoted text and the other letters pass unchanged.
      const char *given, *shown;
    } formats[] = {{"dd'.'MM'.'yyyy", "dd'.'MM'.'yyyy"},
                   {"yyy MMMM d, hh:mm tt", "yyyy MMMM d, hh:mm AP"},
                   {"H:m:s 'at' ddd", "H:m:s 'at' ddd"}};
    auto *picker = dynamic_cast<QDateTimeEdit *>(harness.widget(g, kDate));
    // Taken before the first settext, to compare with what an empty format brings back.
    const QString original = picker->displayFormat();
    for (const Format &f : formats) {
      g.settext(kDate, f.given);
      EXPECT_EQ(picker->displayFormat().toStdString(), f.shown) << f.given;
    }
    g.settext(kDate, "");
    EXPECT_EQ(picker->displayFormat(), original);
    // The last step of Run ended with an empty log, so this shows that changing the format raises
    // nothing.
    EXPECT_TRUE(g.log.empty());
    g.close();
  }
  // A variable that was not set before is removed again, not left behind empty.
  if (zone)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

// Covers how values are cut to whole numbers and limits, and who moves the thumb: an up-down
// control and a track bar move themselves and then report, while a scroll bar only reports and
// waits for the form.
TEST_F(WrapperTest, ProgressBarsSlidersUpDownsAndScrollBars) {
  Gallery g;
  using A = QAbstractSlider;
  // Fractions are cut: 150.7 gives 150. The up-down control keeps the low 16 bits first, so 65543
  // becomes 7, which lies within 5 to 30. The scroll bar reports where it would go, with the
  // scroll code as the last number: from 10, a line up gives 9 with code 0 and a page up 0 with
  // code 2, while the thumb stays at 10. Setting 200 with -13 makes the page 190, more than the
  // range of 100, so only position 0 is left; a range of 500 then gives 500 - 190 = 310.
  Run(g,
      {
          {"progress: truncated", [&] { return g.setdouble(kProgress, 150.7); }, kProgress, "at 150 of 0..200", {}},
          {"progress: kept in range", [&] { return g.setdouble(kProgress, 250); }, kProgress, "at 200 of 0..200", {}},
          {"progress: below the range", [&] { return g.setdouble(kProgress, -5); }, kProgress, "at 0 of 0..200", {}},
          {"drawn progress: half", [&] { return g.setdouble(kDrawnProgress, 50); }, kDrawnProgress, "0.50 full", {}},
          {"drawn progress: over", [&] { return g.setdouble(kDrawnProgress, 150); }, kDrawnProgress, "1.00 full", {}},
          {"drawn progress: under", [&] { return g.setdouble(kDrawnProgress, -5); }, kDrawnProgress, "0.00 full", {}},
          {"drawn progress: setnum", [&] { return g.setnum(kDrawnProgress, 25); }, kDrawnProgress, "0.25 full", {}},
          {"up-down: its limits", [] { return true; }, kDelayArrows, "at 5 of 5..30 page 1", {}},
          {"up-down: a step up",
           [&] { return harness.scroll(g, kDelayArrows, A::SliderSingleStepAdd); },
           kDelayArrows,
           "at 6 of 5..30 page 1",
           {"newvalue 1326 \"6\" -1"}},
          {"up-down: shows in its buddy", [] { return true; }, kDelay, "\"6\"", {}},
          {"up-down: set by the form",
           [&] { return g.setdouble(kDelayArrows, 20.9); },
           kDelayArrows,
           "at 20 of 5..30 page 1",
           {}},
          {"up-down: 16 bits, then the limits",
           [&] { return g.setdouble(kDelayArrows, 65536 + 7); },
           kDelayArrows,
           "at 7 of 5..30 page 1",
           {}},
          {"track bar: its range", [] { return true; }, kFilter, "at 0 of 0..40 page 5", {}},
          {"track bar: a line",
           [&] { return harness.scroll(g, kFilter, A::SliderSingleStepAdd); },
           kFilter,
           "at 1 of 0..40 page 5",
           {"newvalue 1327 \"1\" -1"}},
          {"track bar: a page",
           [&] { return harness.scroll(g, kFilter, A::SliderPageStepAdd); },
           kFilter,
           "at 6 of 0..40 page 5",
           {"newvalue 1327 \"6\" -1"}},
          {"track bar: to the end",
           [&] { return harness.scroll(g, kFilter, A::SliderToMaximum); },
           kFilter,
           "at 40 of 0..40 page 5",
           {"newvalue 1327 \"40\" -1"}},
          {"track bar: dragged, reported once let go",
           [&] { return harness.slide(g, kFilter, 12); },
           kFilter,
           "at 12 of 0..40 page 5",
           {"newvalue 1327 \"12\" -1"}},
          {"track bar: set by the form",
           [&] { return g.setdouble(kFilter, 33.9); },
           kFilter,
           "at 33 of 0..40 page 5",
           {}},
          {"scroll bar: its range", [] { return true; }, kHScroll, "at 0 of 0..90 page 10", {}},
          {"scroll bar: a page down; the thumb waits for the form",
           [&] { return harness.scroll(g, kHScroll, A::SliderPageStepAdd); },
           kHScroll,
           "at 0 of 0..90 page 10",
           {"newvalue 1330 \"10\" 3"}},
          {"scroll bar: the form moves it",
           [&] { return g.setnum(kHScroll, 10); },
           kHScroll,
           "at 10 of 0..90 page 10",
           {}},
          {"scroll bar: a line up",
           [&] { return harness.scroll(g, kHScroll, A::SliderSingleStepSub); },
           kHScroll,
           "at 10 of 0..90 page 10",
           {"newvalue 1330 \"9\" 0"}},
          {"scroll bar: a page up",
           [&] { return harness.scroll(g, kHScroll, A::SliderPageStepSub); },
           kHScroll,
           "at 10 of 0..90 page 10",
           {"newvalue 1330 \"0\" 2"}},
          {"scroll bar: dragged and let go",
           [&] { return harness.slide(g, kHScroll, 40); },
           kHScroll,
           "at 10 of 0..90 page 10",
           {"newvalue 1330 \"40\" 4"}},
          {"scroll bar: to the bottom",
           [&] { return harness.scroll(g, kHScroll, A::SliderToMaximum); },
           kHScroll,
           "at 10 of 0..90 page 10",
           {"newvalue 1330 \"90\" 7"}},
          {"scroll bar: to the top",
           [&] { return harness.scroll(g, kHScroll, A::SliderToMinimum); },
           kHScroll,
           "at 10 of 0..90 page 10",
           {"newvalue 1330 \"0\" 6"}},
          {"scroll bar: the wheel moves a line",
           [&] {
             // The harness is not used for the wheel; the event is built by hand and sent to the
             // bar itself.
             QWidget *bar = harness.widget(g, kHScroll);
             // Minus 120 is one notch towards the user, which the bar must turn into a single line
             // down: 11 from position 10, with code 1.
             QWheelEvent wheel(QPointF(5, 5), bar->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120),
                               Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
             QApplication::sendEvent(bar, &wheel);
             // The answer of sendEvent is not judged; the log shows whether the wheel was handled.
             return true;
           },
           kHScroll,
           "at 10 of 0..90 page 10",
           {"newvalue 1330 \"11\" 1"}},
          {"scroll bar: the page is 95 %",
           [&] { return g.setnum(kHScroll, 200, -13); },
           kHScroll,
           "at 0 of 0..0 page 190",
           {}},
          {"scroll bar: a new range",
           [&] { return g.setnum(kHScroll, 500, -12); },
           kHScroll,
           "at 0 of 0..310 page 190",
           {}},
          {"scroll bar: other indices do nothing",
           [&] { return g.setnum(kHScroll, 77, 3); },
           kHScroll,
           "at 0 of 0..310 page 190",
           {}},
      });
  // Closed before the second form opens on the same dialog with another table.
  g.close();

  // With live reporting a track bar reports while it is dragged, not when let go.
  static const SliderItemDef live(kFilter, SliderItemDef::kLive, -10, 10, 2);
  // Just one definition, which leaves the other controls of the dialog without any.
  static const ItemDef *const liveDefs[] = {&live, nullptr};
  Gallery l(liveDefs);
  // The drag to 4 still gives a single event: it is reported during the drag and not repeated on
  // release. The remaining steps look at controls whose definitions are absent, so they show the
  // built-in ranges and empty lists.
  Run(l, {
             {"live track bar: dragged",
              [&] { return harness.slide(l, kFilter, 4); },
              kFilter,
              "at 4 of -10..10 page 2",
              {"newvalue 1327 \"4\" -1"}},
             {"live track bar: a line",
              [&] { return harness.scroll(l, kFilter, A::SliderSingleStepSub); },
              kFilter,
              "at 3 of -10..10 page 2",
              {"newvalue 1327 \"3\" -1"}},
             {"without definitions: progress 0..100", [] { return true; }, kProgress, "at 0 of 0..100", {}},
             {"without definitions: up-down 0..100", [] { return true; }, kDelayArrows, "at 0 of 0..100 page 1", {}},
             {"without definitions: scroll bar 100 and 10", [] { return true; }, kHScroll, "at 0 of 0..90 page 10", {}},
             {"without definitions: empty lists", [] { return true; }, kMode, "entry -1 \"\" of 0", {}},
         });
  l.close();
}

// Checks the painted pixels, since the fraction alone does not prove what is drawn.
TEST_F(WrapperTest, TheDrawnProgressBarPaintsItsPart) {
  Gallery g;
  auto *bar = dynamic_cast<CustomProgressBar *>(harness.widget(g, kDrawnProgress));
  // The casts' result is used from here on, so a wrong widget type must end the test.
  ASSERT_NE(bar, nullptr);
  // The face comes from the bar's own palette, so the comparison follows the style in use.
  const QColor face = bar->palette().color(QPalette::Button), blue = QColor::fromRgb(CustomProgressBar::kBar);
  const int w = bar->width(), h = bar->height();
  struct Case {
    double value;
    // The last blue column is the value's share of the width less 3. For a bar 200 wide that is 97
    // at 50 and 197 at 100; 150 paints like 100 and -5 like 0.
    int lastBlue; // the last blue column, -1 for none
  } cases[] = {{0, -1}, {50, w / 2 - 3}, {100, w - 3}, {150, w - 3}, {-5, -1}};
  for (const Case &c : cases) {
    g.setdouble(kDrawnProgress, c.value);
    QImage image = bar->grab().toImage();
    // With a scaled display the image would be larger than the widget and the coordinates below
    // would miss their pixels.
    ASSERT_EQ(image.width(), w);
    // The border looks sunken: the left and top edges are dark, the right and bottom ones white.
    EXPECT_EQ(image.pixelColor(0, h / 2), QColor::fromRgb(CustomProgressBar::kShadow)) << c.value;
    EXPECT_EQ(image.pixelColor(w / 2, 0), QColor::fromRgb(CustomProgressBar::kShadow)) << c.value;
    EXPECT_EQ(image.pixelColor(w - 1, h / 2), QColor(Qt::white)) << c.value;
    EXPECT_EQ(image.pixelColor(w / 2, h - 1), QColor(Qt::white)) << c.value;
    // One column of face colour separates the border from the filled part, which starts at column
    // 2.
    EXPECT_EQ(image.pixelColor(1, h / 2), face) << c.value;
    if (c.lastBlue >= 0) {
      EXPECT_EQ(image.pixelColor(2, 2), blue) << c.value;
      // The bottom right corner of the filled part; row h - 3 is its last.
      EXPECT_EQ(image.pixelColor(c.lastBlue, h - 3), blue) << c.value;
      // Just behind the filled part the face shows again; at 100 this is column w - 2, the gap
      // before the right border.
      EXPECT_EQ(image.pixelColor(c.lastBlue + 1, h / 2), face) << c.value;
      // The same gap of one row lies above the bottom border.
      EXPECT_EQ(image.pixelColor(2, h - 2), face) << c.value;
    } else {
      // With nothing filled, the pixel where blue would start keeps the face colour.
      EXPECT_EQ(image.pixelColor(2, 2), face) << c.value;
    }
  }
  g.close();
}

// Gives the controls typical contents, checks the layout by geometry, then renders the dialog to a
// file and reads it back.
TEST_F(WrapperTest, TheGalleryShowsEveryControlReadably) {
  Gallery g;
  // The values lie inside the ranges, so the picture shows partly filled bars and moved thumbs.
  g.setdouble(kProgress, 120);
  g.setdouble(kDrawnProgress, 40);
  g.setnum(kFilter, 15);
  g.setnum(kHScroll, 30);
  g.setnum(kCheck, 1);
  g.setnum(kCooling, 1);
  g.select(kDevices, 1);
  // Both rows stay selected, because select adds to this list.
  g.select(kZones, 0);
  g.select(kZones, 2);
  g.setint64(kDate, FileTime(2024, 3, 5, 14, 30));
  g.setint64(kCalendar, FileTime(2024, 3, 5));
  // 1101 sits in the dialog hosted by the frame, so the picture also shows that the hosted area is
  // drawn.
  g.settext(1101, "hosted dialog");

  // Every control lies inside the dialog, and none covers another, save the
  // group boxes and the frame around theirs.
  FormSurface *client = g.intl()->client();
  std::vector<FrmItemType *> controls;
  // Hidden controls and wrappers whose widget is gone take no space and are left out.
  for (auto &item : client->items)
    if (item->window && item->window->isVisible())
      controls.push_back(item.get());
  for (FrmItemType *c : controls) {
    // Widget geometry is relative to the parent, so it can be compared with the client's rect,
    // which starts at 0, 0.
    EXPECT_TRUE(client->rect().contains(c->window->geometry())) << c->id;
    // The frame is named by id because it is not a QGroupBox, though it surrounds other controls
    // in the same way.
    const bool box = dynamic_cast<QGroupBox *>(c->window.data()) || c->id == kFrame;
    for (FrmItemType *other : controls) {
      const bool otherBox = dynamic_cast<QGroupBox *>(other->window.data()) || other->id == kFrame;
      // Containers are skipped on either side of the pair, as their contents overlap them on
      // purpose.
      if (other == c || box || otherBox)
        continue;
      // Each pair is met twice, once from either side, so one overlap is reported two times.
      EXPECT_FALSE(c->window->geometry().intersects(other->window->geometry())) << c->id << " covers " << other->id;
    }
  }

  // The picture, for a person to look at: in $QUILLON_RENDER_DIR when set.
  QTemporaryDir temp;
  // Without the variable the picture goes to the temporary directory, which is deleted when the
  // test ends.
  const char *dir = std::getenv("QUILLON_RENDER_DIR");
  const std::string folder = dir ? dir : temp.path().toStdString();
  // Creates missing parent directories too, so the variable may name a folder that does not exist
  // yet.
  QDir().mkpath(QString::fromStdString(folder));
  const std::string path = folder + "/gallery.png";
  // ASSERT, because the lines below read the file it writes.
  ASSERT_TRUE(FormHarness::render(g, path));
  // Loading the file again shows that it holds a readable picture, not just that writing reported
  // success.
  QImage image(QString::fromStdString(path));
  ASSERT_FALSE(image.isNull());
  // The size is given in dialog units and converted, so the bound follows the dialog font. It is a
  // lower bound, and a larger picture passes as well.
  EXPECT_GE(image.width(), DialogUnits().x(445));
  EXPECT_GE(image.height(), DialogUnits().y(272));
  g.close();
}

} // namespace
