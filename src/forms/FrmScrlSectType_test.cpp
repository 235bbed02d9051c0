// Scroll sections, driven through the forms harness on the points dialog of
// the test resources: the layout, the composed ids of the line controls,
// scrolling by the form, the keys and the scroll bar, resizing and headers.
#include "forms/Formintl.h"
#include "forms/FrmScrlSectType.h"
#include "forms/OpenDialogList.h"
#include "forms/RecordingForm.h"
#include "forms/testkit/FormHarness.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <cstdlib>

namespace {

constexpr int32_t kPointsDialog = 108;
// Enumerators count up from the first: the sections are 1501 to 1504 with kOther at 1505, and the
// templates are 1511 to 1513.
enum : int32_t { kPoints = 1501, kValues, kEmpty, kSmall, kOther };
enum : int32_t { kNameTpl = 1511, kValueTpl, kOnTpl };
constexpr int32_t kLine = 65536;

const ScrlSectDef kPointsDef(kPoints, "Name\tValue\tOn", kAnchorStretchVertical);
// The third field picks the template by its id, the fourth is the base id its column answers to.
// Template 1521 thus serves as column 1531.
const ScrlSectHeader kNameColumn{"Name", 120, 1521, 1531};
const ScrlSectHeader kValueColumn{"Value", 80, 1522, 1532};
// The null entry ends the table, which carries no count.
const ScrlSectHeader *const kValuesTable[] = {&kNameColumn, &kValueColumn, nullptr};
const ScrlSectDef2 kValuesDef(kValues, kValuesTable);
const ScrlSectDef kEmptyDef(kEmpty, "Nothing");
const ScrlSectDef kSmallDef(kSmall, "Name", kAnchorStretchHorizontal);
const ItemDef *const kSectionDefs[] = {&kPointsDef, &kValuesDef, &kEmptyDef, &kSmallDef, nullptr};

class SectionTest : public ::testing::Test {
protected:
  // The form must be built and its first events delivered before a test looks at them, hence
  // settle() before the section is fetched.
  void SetUp() override {
    f = std::make_unique<RecordingForm>(kPointsDialog, kSectionDefs);
    harness.settle(); // the sections' first ScrollEvent comes once the form is built
    points = Section(kPoints);
  }
  // Closing comes before the release, so that the open dialog list can be checked for leftovers.
  // From reset() on, points dangles and must not be used.
  void TearDown() override {
    f->close();
    f.reset();
    EXPECT_EQ(theOpenDialogList.count(), 0);
    EXPECT_TRUE(harness.failures().empty()) << harness.failures().front();
  }
  // Gives null both for an id that is absent and for an item of another type, so callers assert
  // before use.
  FrmScrlSectType *Section(int32_t id) { return dynamic_cast<FrmScrlSectType *>(f->intl()->item(id)); }
  // Returns "missing" for a row that is not shown, so that a comparison fails with a readable text
  // instead of dereferencing null.
  std::string Text(int row, int column) {
    FrmItemType *item = points->linecontrol(row, column);
    return item ? ToText(WidgetText(item->window)) : "missing";
  }

  // Declared before the form, so it is constructed first and destroyed last.
  FormHarness harness;
  std::unique_ptr<RecordingForm> f;
  FrmScrlSectType *points = nullptr;
};

TEST_F(SectionTest, LayoutAtCreation) {
  ASSERT_NE(points, nullptr);
  // The dialog font is fitted to the 8-point base units, which the boxes
  // were drawn for: 12 lines of 27 pixels fit whatever height it has there.
  const int h = QFontMetrics(points->window->font()).height();
  EXPECT_GE(h, 9);
  EXPECT_LE(h, 13);
  // The lines start below two text heights plus 10 pixels; with a font height of 13 that is 36.
  EXPECT_EQ(points->linetop(), 2 * h + 10);
  // The tallest template is 14 dialog units high, and pitch() adds 4 pixels between the lines.
  EXPECT_EQ(points->pitch(), DialogUnits().y(14) + 4);
  // Sections that can show no line still raise one event, with length 0. take() also empties the
  // record, so later calls see only newer events.
  EXPECT_EQ(f->take(), (std::vector<std::string>{"ScrollEvent 1501 top 0 len 12", "ScrollEvent 1502 top 0 len 4",
                                                 "ScrollEvent 1503 top 0 len 0", "ScrollEvent 1504 top 0 len 0"}));
  EXPECT_EQ(points->columns(), 3);
  EXPECT_EQ(points->columnid(2), kOnTpl);
  EXPECT_EQ(Section(kValues)->columns(), 2);
  EXPECT_EQ(Section(kValues)->columnid(1), 1532);
  // The definition names a header, yet columns come from the controls inside the box, and this one
  // yields none.
  EXPECT_EQ(Section(kEmpty)->columns(), 0);
  EXPECT_EQ(Section(kSmall)->columns(), 1);
  // One column exists here, but the box has no room for a line: columns and visible lines are
  // independent.
  EXPECT_EQ(Section(kSmall)->visiblelines(), 0);
  EXPECT_EQ(points->header()->count(), 3);
  EXPECT_EQ(ToText(points->header()->model()->headerData(1, Qt::Horizontal).toString()), "Value");

  // The templates are hidden; every visible line has its controls, placed
  // under the header's columns, line by line.
  for (auto &item : f->intl()->client()->items) {
    if (item->shadowed) {
      EXPECT_FALSE(item->window->isVisible()) << item->id;
    }
  }
  for (int row = 0; row < 12; ++row)
    for (int c = 0; c < 3; ++c) {
      FrmItemType *item = points->linecontrol(row, c);
      ASSERT_NE(item, nullptr) << row << " " << c;
      // With the top line at 0 a row equals its line, so row 2 of the Value column has the id 2 *
      // 65536 + 1512 = 132584.
      EXPECT_EQ(item->id, row * kLine + points->columnid(c));
      EXPECT_TRUE(item->window->isVisible());
      const QRect r = item->window->geometry();
      EXPECT_EQ(r.top(), points->rect.top() + points->linetop() + row * points->pitch());
      // The header is inset 4 pixels from the box and each control another 4 from its section. A
      // section 80 wide at position 120 puts its control at box left + 128, 72 wide.
      EXPECT_EQ(r.left(), points->rect.left() + 4 + points->header()->sectionViewportPosition(c) + 4);
      EXPECT_EQ(r.width(), points->header()->sectionSize(c) - 8);
      EXPECT_TRUE(points->rect.contains(r));
    }
  // Rows count from 0, so 12 is the first one past the 12 shown.
  EXPECT_EQ(points->linecontrol(12, 0), nullptr);

  // Composed ids reach the line controls; line 0's is not the hidden template's.
  EXPECT_TRUE(f->settext(kNameTpl, "first"));
  EXPECT_EQ(Text(0, 0), "first");
  EXPECT_TRUE(f->settext(3 * kLine + kValueTpl, "21.5"));
  EXPECT_EQ(Text(3, 1), "21.5");
  // An id finds a control only while its line is shown; otherwise settext reports false and the
  // form keeps the value itself.
  EXPECT_FALSE(f->settext(12 * kLine + kValueTpl, "not shown"));
  EXPECT_TRUE(f->settext(2 * kLine + 1532, "value"));
  EXPECT_EQ(ToText(WidgetText(Section(kValues)->linecontrol(2, 1)->window)), "value");
  // A line control's scroll information is its section's.
  ScrollInfo *info = f->getscroll(5 * kLine + kNameTpl);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->id(), kPoints);
  EXPECT_EQ(info->len(), 12);
  EXPECT_EQ(info->columns(), 3);
  EXPECT_EQ(info->columnid(1), kValueTpl);
}

TEST_F(SectionTest, ScrollingByTheForm) {
  // The focus is parked outside the section, so that newscrollselect events come only from the
  // steps below.
  ASSERT_TRUE(harness.focus(*f, kOther));
  f->take();
  struct Step {
    const char *what;
    int32_t value, sx;
    std::vector<std::string> events;
    int top, last;
  };
  const Step steps[] = {
      {"100 lines", 100, -10, {}, 0, 99},
      {"to 95: the largest top line is 88", 95, -1, {"ScrollEvent 1501 top 88 len 12"}, 88, 99},
      {"to the same top: nothing", 88, -1, {}, 88, 99},
      {"5 lines keep the 12 shown, and the top comes back", 5, -10, {"ScrollEvent 1501 top 0 len 12"}, 0, 11},
      {"no scrolling beyond the lines", 3, -1, {}, 0, 11},
      {"other sx: nothing", 3, -5, {}, 0, 11},
      {"50 lines", 50, -10, {}, 0, 49},
      {"focus a line below", 30, -11, {"ScrollEvent 1501 top 19 len 12", "newscrollselect 1501 30"}, 19, 49},
      {"focus a line above", 10, -11,
       {"newscrollselect 1501 -1", "ScrollEvent 1501 top 10 len 12", "newscrollselect 1501 10"}, 10, 49},
      {"focus a visible line", 12, -11, {"newscrollselect 1501 -1", "newscrollselect 1501 12"}, 10, 49},
      {"a line outside only clears", 500, -11, {"newscrollselect 1501 -1"}, 10, 49},
  };
  for (const Step &s : steps) {
    // setnum is true even for steps that change nothing: it tells that the item was found, not
    // that it moved.
    EXPECT_TRUE(f->setnum(kPoints, s.value, s.sx)) << s.what;
    EXPECT_EQ(f->take(), s.events) << s.what;
    EXPECT_EQ(points->topline(), s.top) << s.what;
    EXPECT_EQ(points->lastline(), s.last) << s.what;
  }
  // The line controls answer to the lines they show now.
  EXPECT_EQ(points->linecontrol(0, 0)->id, 10 * kLine + kNameTpl);
  EXPECT_TRUE(f->settext(12 * kLine + kValueTpl, "twelve"));
  EXPECT_EQ(Text(2, 1), "twelve");
}

TEST_F(SectionTest, KeysAndTheScrollBar) {
  f->setnum(kPoints, 40, -10);
  f->take();
  ASSERT_TRUE(harness.focus(*f, 11 * kLine + kValueTpl));
  EXPECT_EQ(f->take(), (std::vector<std::string>{"newscrollselect 1501 11"}));
  ASSERT_TRUE(harness.key(*f, Qt::Key_Down));
  std::vector<std::string> events = f->take();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), "newscrollselect 1501 -1");
  // The event is searched for, not matched by position: only the first and last events are fixed
  // here, the old line losing the selection and the new one gaining it.
  EXPECT_NE(std::find(events.begin(), events.end(), "ScrollEvent 1501 top 1 len 12"), events.end());
  EXPECT_EQ(events.back(), "newscrollselect 1501 12");
  EXPECT_EQ(points->topline(), 1);
  // The rows stay in place and take new ids when the section scrolls, so the focus ends on the
  // control of row 11.
  EXPECT_EQ(QApplication::focusWidget(), points->linecontrol(11, 1)->window.data()); // same column, line 12
  EXPECT_EQ(points->focusedline(), 12);
  // Down inside the lines moves the focus only; up at the top line scrolls.
  ASSERT_TRUE(harness.focus(*f, 5 * kLine + kNameTpl));
  f->take();
  ASSERT_TRUE(harness.key(*f, Qt::Key_Down));
  EXPECT_EQ(points->topline(), 1);
  EXPECT_EQ(QApplication::focusWidget(), points->linecontrol(5, 0)->window.data());
  ASSERT_TRUE(harness.focus(*f, 1 * kLine + kNameTpl));
  ASSERT_TRUE(harness.key(*f, Qt::Key_Up));
  EXPECT_EQ(points->topline(), 0);
  EXPECT_EQ(QApplication::focusWidget(), points->linecontrol(0, 0)->window.data());
  ASSERT_TRUE(harness.key(*f, Qt::Key_Up)); // line 0: nowhere to go
  EXPECT_EQ(points->topline(), 0);

  ASSERT_TRUE(harness.focus(*f, kOther));
  QScrollBar *bar = points->scrollbar();
  // The bar's value is the top line itself, so its maximum is the largest top line, 28, not the
  // last line.
  EXPECT_EQ(bar->maximum(), 40 - 12);
  EXPECT_EQ(bar->pageStep(), 12);
  struct Step {
    int action;
    int top;
  };
  // A page moves 11 lines, one less than the 12 shown, so that one line stays in view: 1, 12, 23,
  // then 34 cut to 28.
  const Step steps[] = {{QAbstractSlider::SliderSingleStepAdd, 1}, {QAbstractSlider::SliderPageStepAdd, 12},
                        {QAbstractSlider::SliderPageStepAdd, 23},  {QAbstractSlider::SliderPageStepAdd, 28},
                        {QAbstractSlider::SliderSingleStepSub, 27}, {QAbstractSlider::SliderToMinimum, 0},
                        {QAbstractSlider::SliderToMaximum, 28}};
  for (const Step &s : steps) {
    bar->triggerAction(QAbstractSlider::SliderAction(s.action));
    harness.settle();
    EXPECT_EQ(points->topline(), s.top) << s.action;
    // The bar's value is checked beside the top line, since the two must stay equal after each
    // action.
    EXPECT_EQ(bar->value(), s.top) << s.action;
  }
}

TEST_F(SectionTest, WhatIsTypedInALineIsReportedForThatLineBeforeTheSectionScrolls) {
  // The user clicks into the last visible line, types and leaves it by a key
  // or a click on the scroll bar: the text belongs to the line it was typed in.
  struct Case {
    const char *what;
    std::function<bool()> leave;
    int top;
  };
  const Case cases[] = {
      {"down arrow", [&] { return harness.systemkey(*f, Qt::Key_Down); }, 1},
      {"a click on the scroll bar below its slider",
       [&] {
         // With the top line at 0 the slider sits at the upper end, so the middle of the bar lies
         // below it and a click there pages down 11 lines.
         QScrollBar *bar = points->scrollbar();
         return harness.systemclick(*bar, QPoint(bar->width() / 2, bar->height() / 2));
       },
       11},
  };
  for (const Case &c : cases) {
    f->setnum(kPoints, 0, -1);
    f->setnum(kPoints, 40, -10);
    FrmItemType *last = points->linecontrol(11, 1);
    ASSERT_TRUE(harness.systemclick(*last->window, QPoint(5, 5))) << c.what;
    ASSERT_EQ(QApplication::focusWidget(), last->window.data()) << c.what;
    // Drops the events of the click, leaving those of typing and leaving the line.
    f->take();
    ASSERT_TRUE(harness.systemtype(*f, "11")) << c.what;
    ASSERT_TRUE(c.leave()) << c.what;
    ASSERT_EQ(points->topline(), c.top) << c.what;
    ASSERT_TRUE(harness.focus(*f, kOther)) << c.what; // the focus goes on elsewhere
    std::vector<std::string> values;
    for (const std::string &e : f->take())
      if (e.rfind("newvalue", 0) == 0 || e.rfind("ScrollEvent", 0) == 0)
        values.push_back(e);
    EXPECT_EQ(values, (std::vector<std::string>{"newvalue " + std::to_string(11 * kLine + kValueTpl) + " \"11\" 2",
                                                "ScrollEvent 1501 top " + std::to_string(c.top) + " len 12"}))
        << c.what;
    // After scrolling, the last row answers to line c.top + 11. Its control is reused, so it is
    // emptied before the next case types into it.
    f->settext((c.top + 11) * kLine + kValueTpl, "");
  }
}

TEST_F(SectionTest, ResizingAndHeaders) {
  f->take();
  const int pitch = points->pitch();
  // The section stretches vertically, so two more pitches of height make room for exactly two more
  // lines, 12 + 2 = 14.
  ASSERT_TRUE(harness.resizeby(*f, 0, 2 * pitch));
  std::vector<std::string> events = f->take();
  EXPECT_NE(std::find(events.begin(), events.end(), "ScrollEvent 1501 top 0 len 14"), events.end());
  EXPECT_EQ(points->visiblelines(), 14);
  // The number of lines never falls below those visible, so growing raises the last line from 11
  // to 13.
  EXPECT_EQ(points->lastline(), 13);
  ASSERT_NE(points->linecontrol(13, 2), nullptr);
  EXPECT_TRUE(points->linecontrol(13, 2)->window->isVisible());
  EXPECT_TRUE(f->settext(13 * kLine + kNameTpl, "new line"));
  // Smaller again: the extra lines hide, the number of lines stays.
  ASSERT_TRUE(harness.resizeby(*f, 0, -2 * pitch));
  EXPECT_EQ(points->visiblelines(), 12);
  EXPECT_EQ(points->linecontrol(13, 2), nullptr);

  // Dragging a header divider moves and resizes that column's controls.
  QHeaderView *header = points->header();
  // Copies taken before the drag; the controls themselves are moved by it.
  const QRect before0 = points->linecontrol(4, 0)->window->geometry();
  const QRect before1 = points->linecontrol(4, 1)->window->geometry();
  header->resizeSection(0, header->sectionSize(0) + 30);
  harness.settle();
  EXPECT_EQ(points->linecontrol(4, 0)->window->geometry().width(), before0.width() + 30);
  EXPECT_EQ(points->linecontrol(4, 1)->window->geometry().left(), before1.left() + 30);
  EXPECT_EQ(points->linecontrol(4, 1)->window->geometry().width(), before1.width());

  // New headers: line 0 rebuilt from the table, the section reset.
  const ScrlSectHeader value{"Reading", 90, 1522, 1533};
  const ScrlSectHeader name{"Point", 90, 1521, 1534};
  // The table names the value column first, while its template, 1522, comes second in the box.
  const ScrlSectHeader *const table[] = {&value, &name, nullptr};
  f->take();
  ASSERT_TRUE(f->setheaders(kValues, table, 0));
  FrmScrlSectType *values = Section(kValues);
  // No settle() is needed: setheaders raises its ScrollEvent before it returns, unlike the first
  // one at creation.
  EXPECT_EQ(f->take(), (std::vector<std::string>{"ScrollEvent 1502 top 0 len 4"}));
  EXPECT_EQ(values->columns(), 2);
  EXPECT_EQ(values->columnid(0), 1534); // in the order of the templates
  // 1531 was a base id of the replaced columns, and no control answers to it any more.
  EXPECT_FALSE(f->settext(1531, "gone"));
  EXPECT_TRUE(f->settext(3 * kLine + 1533, "x"));

  // Header items of width 0: the fitting rule gives them none, and no line
  // control gets a negative width.
  const ScrlSectHeader thin1{"A", 0, 1521, 1535};
  const ScrlSectHeader thin2{"B", 0, 1522, 1536};
  const ScrlSectHeader *const thin[] = {&thin1, &thin2, nullptr};
  ASSERT_TRUE(f->setheaders(kValues, thin, 0));
  for (int c = 0; c < 2; ++c) {
    EXPECT_EQ(values->header()->sectionSize(c), 0) << c;
    // The usual section width less 8 would give -8 here, so the width has to stop at 0.
    EXPECT_EQ(values->linecontrol(0, c)->window->width(), 0) << c;
  }

  // Boxes without lines take every operation without harm.
  for (int32_t id : {kEmpty, kSmall}) {
    f->setnum(id, 10, -10);
    f->setnum(id, 5, -1);
    f->setnum(id, 0, -11);
    EXPECT_EQ(Section(id)->visiblelines(), 0);
  }
  // kSmall stretches sideways only, so extra width resizes it without making room for a line.
  ASSERT_TRUE(harness.resizeby(*f, 60, 0));
  EXPECT_EQ(Section(kSmall)->visiblelines(), 0);
}

TEST_F(SectionTest, RefreshAndRendering) {
  f->setnum(kPoints, 30, -10);
  ASSERT_TRUE(harness.focus(*f, 3 * kLine + kValueTpl));
  f->take();
  f->refresh();
  std::vector<std::string> events = f->take();
  // The top line has not changed, yet refresh() raises the event again so that the form refills
  // the lines, and the focused line is selected anew.
  EXPECT_NE(std::find(events.begin(), events.end(), "ScrollEvent 1501 top 0 len 12"), events.end());
  EXPECT_NE(std::find(events.begin(), events.end(), "newscrollselect 1501 3"), events.end());
  for (int row = 0; row < 12; ++row) {
    f->settext(row * kLine + kNameTpl, ("Point " + std::to_string(row)).c_str());
    // Four characters are kept: row 1 gives "1.50" from 1.500000 and row 11 gives "16.5".
    f->settext(row * kLine + kValueTpl, std::to_string(row * 1.5).substr(0, 4).c_str());
  }
  // The directory is deleted with this object, so the picture has to be read back before the test
  // ends.
  QTemporaryDir temp;
  // When the variable is set, the picture goes to that folder and outlives the test.
  const char *dir = std::getenv("QUILLON_RENDER_DIR");
  const std::string folder = dir ? dir : temp.path().toStdString();
  QDir().mkpath(QString::fromStdString(folder));
  const std::string path = folder + "/points.png";
  ASSERT_TRUE(FormHarness::render(*f, path));
  EXPECT_FALSE(QImage(QString::fromStdString(path)).isNull());
}

} // namespace
