// The list view, tab and toolbar wrappers, driven through the forms harness
// on the project dialog of the test resources: what the form and the user do
// to them, what they then show and which events the form gets, in order.
#include "forms/Formintl.h"
#include "forms/FrmListType.h"
#include "forms/FrmTabType.h"
#include "forms/FrmToolBarType.h"
#include "forms/OpenDialogList.h"
#include "forms/ProjectDialog_test.h"
#include "forms/RecordingForm.h"
#include "forms/testkit/FormHarness.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTabBar>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include <cstdlib>

namespace {

// Edits on the first and the second tab page, so one is visible while the other is hidden.
constexpr int32_t kAddress = 1421, kLogging = 1422;

// Each id list ends with 0. Two icons, one overlay and two states make image numbers wrap at 2,
// overlays at 2 and states at 3.
const int32_t kListIcons[] = {2054, 2055, 0};
const int32_t kListOverlays[] = {2056, 0};
const int32_t kListStates[] = {2054, 2055, 0};
const ListItemDef kListDef(kList, "Name\tType\tValue", 0, kListIcons, kListOverlays, kListStates);
// Two pages for three tabs: the tab "Expert" has no page of its own.
const int32_t kPages[] = {110, 111, 0};
const TabItemDef kTabDef(kTab, "General\tAdvanced\tExpert", kPages);
// {kind, image, value, string}: push, check, two radios, a push that reports the toolbar's id.
const int32_t kSet0[] = {1, 6, 100, 0, 2, 1, 101, 1, 3, 2, 102, 2, 3, 3, 103, 3, 1, 4, -1, 4, 0};
// Two radio buttons with the values 200 and 201. This set ends with -1 where the one above ends
// with 0, so both endings are covered.
const int32_t kSet1[] = {3, 5, 200, 0, 3, 7, 201, 1, -1};
// The null ends the table, which makes 2 the first set index that does not exist.
const int32_t *const kSets[] = {kSet0, kSet1, nullptr};
// The captions stand in one buffer, parted by NULs, and the fourth number of a button picks one: 2
// gives "Left".
const ToolBarItemDef kBarDef(kBar, 0, 0, "New\0Check\0Left\0Right\0Bar\0", kSets);
const TreeItemDef kTreeDef(kTree, 2053, 3);
const ItemDef *const kDefs[] = {&kListDef, &kTabDef, &kBarDef, &kTreeDef, nullptr};

// Gives each test a fresh harness and checks afterwards that no dialog stayed open and that the
// harness noted no failure.
class ControlsTest : public ::testing::Test {
protected:
  void TearDown() override {
    // A test must close its form before it ends, or the dialog is still counted here.
    EXPECT_EQ(theOpenDialogList.count(), 0);
    // The message is built only when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(harness.failures().empty()) << harness.failures().front();
  }
  // Joins the three columns with "|", so "Pump||" is a row whose last two columns are empty. A row
  // that does not exist reads "missing", unlike an empty one, "||".
  static std::string Row(FrmListType *l, int row) {
    QTreeWidgetItem *item = l->list()->topLevelItem(row);
    if (!item)
      return "missing";
    std::string s;
    for (int c = 0; c < 3; ++c)
      s += (c ? "|" : "") + ToText(item->text(c));
    return s + (item->isSelected() ? " selected" : "");
  }
  FormHarness harness;
};

// Covers how settext finds or makes its row and which columns it changes. The single take() near
// the end gathers the events of the whole test, so it also shows that no settext raised one.
TEST_F(ControlsTest, ListViewRowsAndTexts) {
  RecordingForm f(kProject, kDefs);
  auto *l = dynamic_cast<FrmListType *>(f.intl()->item(kList));
  ASSERT_NE(l, nullptr);
  QTreeWidget *list = l->list();
  EXPECT_EQ(list->columnCount(), 3);
  EXPECT_EQ(list->columnWidth(1), 40); // 10 pixels a character
  f.settext(kList, "Boiler\tAI\t21.5", -2);
  EXPECT_EQ(l->rows(), 1);
  EXPECT_EQ(Row(l, 0), "Boiler|AI|21.5");
  // Row 5 in a list of one row makes rows 1 to 5, six in all, and the text goes into the last.
  f.settext(kList, "Pump", 5);
  EXPECT_EQ(l->rows(), 6);
  for (int r = 1; r < 5; ++r)
    EXPECT_EQ(Row(l, r), "||") << r;
  EXPECT_EQ(Row(l, 5), "Pump||");
  f.settext(kList, "Fan", -1); // the last row
  EXPECT_EQ(Row(l, 5), "Fan||");
  // The empty middle part is written as well and clears its column; a part left out would leave
  // the column alone.
  f.settext(kList, "Chiller\t\tx", 2);
  EXPECT_EQ(Row(l, 2), "Chiller||x");
  f.select(kList, 0);
  f.settext(kList, "Boiler 2\tAO", 0); // a selected row stays selected
  EXPECT_EQ(Row(l, 0), "Boiler 2|AO|21.5 selected");
  EXPECT_EQ(f.take(), (std::vector<std::string>{"newselect 1402 0 1"}));
  f.close();
}

// Checks the numbers kept for a row first, then the pixels of the picture composed from them.
TEST_F(ControlsTest, ListViewImages) {
  RecordingForm f(kProject, kDefs);
  auto *l = dynamic_cast<FrmListType *>(f.intl()->item(kList));
  EXPECT_EQ(l->icons(), 2);
  EXPECT_EQ(l->overlays(), 1);
  EXPECT_EQ(l->states(), 2);
  f.settext(kList, "A", -2);
  struct Case {
    const char *what;
    int32_t flags, row;
    // Kept apart from row because rowimages takes no -1 for the last row, and because a row made
    // on the way to another can be looked at.
    int check; // the row looked at
    int image, overlay, state, rows;
  };
  // The cases share one list and build on each other: overlay 1 from the second is still expected
  // in the third, and the last changes the icon of row 4 but keeps its state 1. Order matters
  // here.
  const Case cases[] = {
      {"icon 3 modulo 2", 0x1000003, 0, 0, 1, 0, 0, 1},
      {"overlay 3 modulo 1 + 1", 0x4000000 | (3 << 16), 0, 0, 1, 1, 0, 1},
      {"state 5 modulo 2 + 1", 0x8000000 | (5 << 20), 0, 0, 1, 1, 2, 1},
      {"overlay 2 modulo 2 is none", 0x4000000 | (2 << 16), 0, 0, 1, 0, 2, 1},
      {"no flag bits: only the row's existence", 0x3, 2, 0, 1, 0, 2, 3},
      {"rows made up to row 4 get the images", 0x1000000 | 0x8000000 | (1 << 20), 4, 3, 0, 0, 1, 5},
      {"the last row", 0x1000001, -1, 4, 1, 0, 1, 5},
  };
  for (const Case &c : cases) {
    f.setnum(kList, c.flags, c.row);
    FrmListType::RowImages r = l->rowimages(c.check);
    EXPECT_EQ(r.image, c.image) << c.what;
    EXPECT_EQ(r.overlay, c.overlay) << c.what;
    EXPECT_EQ(r.state, c.state) << c.what;
    EXPECT_EQ(l->rows(), c.rows) << c.what;
  }
  // Row 2 existed before the step that filled the list up to row 4, so that step gave images to
  // rows 3 and 4 but not to this one.
  EXPECT_EQ(l->rowimages(2).image, -1); // made by the flagless setnum: no image
  // The picture: the state image, then the icon with the overlay over it.
  f.setnum(kList, 0x1000001 | 0x4000000 | (1 << 16) | 0x8000000 | (1 << 20), 0);
  // The picture is 32 by 16: x 0 to 15 hold the state image, 16 to 31 the icon. So x 4 looks at
  // the state, 20 at the same spot of the icon, and 30 at the icon's right edge, where the overlay
  // lies. The mask drops the alpha byte.
  QImage picture = l->list()->topLevelItem(0)->icon(0).pixmap(QSize(32, 16)).toImage();
  // Stops here if the picture has another width, as the pixels read below might then lie outside
  // it.
  ASSERT_EQ(picture.width(), 32);
  EXPECT_EQ(picture.pixel(4, 4) & 0xFFFFFF, 0xC82828u);  // state 1: the red icon
  EXPECT_EQ(picture.pixel(20, 4) & 0xFFFFFF, 0x2828C8u); // icon 1: blue
  EXPECT_EQ(picture.pixel(30, 14) & 0xFFFFFF, 0u);       // the overlay's black corner
  f.close();
}

// Covers which selection changes reach the form and that a removed row is reported before it goes.
TEST_F(ControlsTest, ListViewSelectionAndClearing) {
  RecordingForm f(kProject, kDefs);
  auto *l = dynamic_cast<FrmListType *>(f.intl()->item(kList));
  for (const char *name : {"A", "B", "C", "D"})
    f.settext(kList, name, -2);
  struct Step {
    const char *what;
    std::function<void()> act;
    std::vector<std::string> events;
    int rows;
  };
  // Row numbers shift as the steps go on. Rows 1 and 3, B and D, get selected; clearing A moves B
  // to row 0, so the next clear reports row 0. C and D remain, with D still selected, which is why
  // selecting all reports just row 0. Clearing all then reports both, in row order.
  const Step steps[] = {
      {"select row 1", [&] { f.select(kList, 1); }, {"newselect 1402 1 1"}, 4},
      {"select the last", [&] { f.select(kList, -1); }, {"newselect 1402 3 1"}, 4},
      {"out of range", [&] { f.select(kList, 9); }, {}, 4},
      {"clear an unselected row", [&] { f.clear(kList, 0); }, {}, 3},
      {"clear a selected row: reported first", [&] { f.clear(kList, 0); }, {"newselect 1402 0 0"}, 2},
      {"clear beyond the rows", [&] { f.clear(kList, 5); }, {}, 2},
      {"select all", [&] { f.select(kList, -3); }, {"newselect 1402 0 1"}, 2},
      {"clear all: one event per selected row", [&] { f.clear(kList, -1); },
       {"newselect 1402 0 0", "newselect 1402 1 0"}, 0},
  };
  for (const Step &s : steps) {
    // Drops what earlier steps or the set-up left, so the comparison sees the events of this step
    // alone.
    f.take();
    s.act();
    EXPECT_EQ(f.take(), s.events) << s.what;
    EXPECT_EQ(l->rows(), s.rows) << s.what;
  }
  f.settext(kList, "E", -2);
  // The signal is raised directly, without a mouse, which tests the connection from the list to
  // Action.
  emit l->list()->itemDoubleClicked(l->list()->topLevelItem(0), 0);
  EXPECT_EQ(f.take(), (std::vector<std::string>{"Action 1402"}));
  f.close();
}

// Edits labels through the real editor, first with a form that accepts the value and then with one
// that refuses it.
TEST_F(ControlsTest, ListViewLabelEdits) {
  RecordingForm f(kProject, kDefs);
  auto *l = dynamic_cast<FrmListType *>(f.intl()->item(kList));
  f.settext(kList, "Boiler\tAI", -2);
  f.settext(kList, "Pump\tDO", -2);
  // Opens the editor on the label, replaces its text and commits with Return. Gives false when no
  // editor opened, as for a row that is not editable.
  auto edit = [&](int row, const char *text) {
    QTreeWidgetItem *item = l->list()->topLevelItem(row);
    l->list()->setFocus();
    l->list()->editItem(item, 0);
    // The item view makes its editor a child of the viewport, so it is found there once editItem
    // has opened it.
    auto *editor = l->list()->viewport()->findChild<QLineEdit *>();
    if (!editor)
      return false;
    editor->setFocus();
    editor->setText(text);
    return harness.key(f, Qt::Key_Return);
  };
  ASSERT_TRUE(edit(1, "Pump 2"));
  EXPECT_EQ(Row(l, 1), "Pump 2|DO|");
  EXPECT_EQ(f.take(), (std::vector<std::string>{"newvalue 1402 \"Pump 2\" 1"}));
  // From here the form refuses values. The event still carries the typed text, but the row must
  // show "Boiler" again, and one event alone shows that putting it back raised no second one.
  f.acceptValues = false;
  ASSERT_TRUE(edit(0, "Refused"));
  EXPECT_EQ(Row(l, 0), "Boiler|AI|");
  EXPECT_EQ(f.take(), (std::vector<std::string>{"newvalue 1402 \"Refused\" 0"}));
  f.close();
}

// Covers where the pages lie, which tab and page show after clicks, keys and calls, and how
// disabled tabs are passed over.
TEST_F(ControlsTest, TabPagesAndDisabledTabs) {
  RecordingForm f(kProject, kDefs);
  auto *w = dynamic_cast<FrmTabType *>(f.intl()->item(kTab));
  ASSERT_NE(w, nullptr);
  QTabBar *tabs = w->tabs();
  ASSERT_EQ(tabs->count(), 3);
  ASSERT_EQ(w->pages().size(), 2u);
  // The pages sit over the page area, below the tabs and inside the control.
  const QRect control = w->rect;
  EXPECT_TRUE(control.contains(w->getrect()));
  EXPECT_GT(w->getrect().top(), tabs->geometry().bottom());
  // A page's geometry is compared with getrect, the area left under the tabs, and not with the
  // rectangle of the whole control.
  EXPECT_EQ(w->pages()[0]->geometry(), w->getrect());
  // Look-ups by id reach the pages' controls.
  EXPECT_TRUE(f.settext(kAddress, "10.0.0.5"));
  EXPECT_EQ(harness.text(f, kAddress), "10.0.0.5");
  // At the start the first page is shown, so its edit is visible and the one on the second page is
  // not.
  EXPECT_TRUE(harness.visible(f, kAddress));
  EXPECT_FALSE(harness.visible(f, kLogging));

  auto clickTab = [&](int tab) { return harness.click(f, kTab, tabs->tabRect(tab).center()); };
  struct Step {
    const char *what;
    std::function<bool()> act;
    std::vector<std::string> events;
    // Two numbers, because a tab without a page can be selected while the page shown before stays:
    // tab 2 goes with page 1.
    int selected, page;
  };
  const Step steps[] = {
      {"a changed edit reports before the page changes",
       [&] { return f.clear(kAddress) && harness.type(f, kAddress, "10.0.0.9") && clickTab(1); },
       {"newvalue 1421 \"10.0.0.9\" 8", "newselect 1403 1 1"}, 1, 1},
      {"the third tab has no page", [&] { return clickTab(2); }, {"newselect 1403 2 1"}, 2, 1},
      {"disabling a tab that is not the page's", [&] { return f.enable(kTab, false, 0); }, {}, 2, 1},
      {"a disabled tab takes no click", [&] { return clickTab(0); }, {}, 2, 1},
      {"right arrow on the last tab wraps past the disabled one",
       [&] { return harness.focus(f, kTab) && harness.key(f, Qt::Key_Right); }, {"newselect 1403 1 1"}, 1, 1},
      {"left arrow wraps as well", [&] { return harness.key(f, Qt::Key_Left); }, {"newselect 1403 2 1"}, 2, 1},
      {"select by the form", [&] { return f.select(kTab, 1); }, {"newselect 1403 1 1"}, 1, 1},
      {"select the selected one: nothing", [&] { return f.select(kTab, 1); }, {}, 1, 1},
      {"disabling the shown page's tab shows the first enabled one",
       [&] { return f.enable(kTab, true, 0) && f.enable(kTab, false, 1); }, {"newselect 1403 0 1"}, 0, 0},
      {"the form selects a disabled tab all the same", [&] { return f.select(kTab, 1); }, {"newselect 1403 1 1"}, 1,
       1},
  };
  for (const Step &s : steps) {
    f.take();
    // A step gives false when a click, key or call fails, which tells a failed action from one
    // that rightly raised no event.
    EXPECT_TRUE(s.act()) << s.what;
    EXPECT_EQ(f.take(), s.events) << s.what;
    EXPECT_EQ(tabs->currentIndex(), s.selected) << s.what;
    EXPECT_EQ(w->pageindex(), s.page) << s.what;
    // Both pages are looked at, so that a page left visible under the other is noticed.
    EXPECT_EQ(w->pages()[0]->isVisible(), s.page == 0) << s.what;
    EXPECT_EQ(w->pages()[1]->isVisible(), s.page == 1) << s.what;
  }
  // Selecting the tab from the form did not enable it: the tab bar and the wrapper's own flag must
  // still agree.
  EXPECT_FALSE(tabs->isTabEnabled(1));
  EXPECT_FALSE(w->tabenabled(1));
  f.close();
}

// Covers the indexes settext takes for tabs, the enabled flags as tabs come and go, and the events
// of clearing.
TEST_F(ControlsTest, TabCaptionsAndClearing) {
  RecordingForm f(kProject, kDefs);
  auto *w = dynamic_cast<FrmTabType *>(f.intl()->item(kTab));
  QTabBar *tabs = w->tabs();
  auto captions = [&] {
    std::string s;
    for (int i = 0; i < tabs->count(); ++i)
      s += (i ? "|" : "") + ToText(tabs->tabText(i));
    return s;
  };
  f.settext(kTab, "Main", 0);
  f.settext(kTab, "Extra", -2);
  f.settext(kTab, "More", 4); // the count appends
  // There are five tabs by now, so 9 is neither a tab nor the count, and nothing is added. The -1
  // below renames the last tab, which turns "More" into "Last".
  f.settext(kTab, "Nothing", 9);
  f.settext(kTab, "Last", -1);
  EXPECT_EQ(captions(), "Main|Advanced|Expert|Extra|Last");
  // The table of enabled flags grows with the tabs.
  for (int i = tabs->count(); i < 30; ++i)
    f.settext(kTab, ("T" + std::to_string(i)).c_str(), -2);
  EXPECT_EQ(tabs->count(), 30);
  // A tab well past the first few shows that the flags grew along, and tab 29 that a neighbour is
  // not touched.
  f.enable(kTab, false, 27);
  EXPECT_FALSE(w->tabenabled(27));
  EXPECT_TRUE(w->tabenabled(29));
  f.enable(kTab, false, -2); // the count: out of range
  f.take();
  f.clear(kTab, 3); // not the selected one
  EXPECT_EQ(tabs->count(), 29);
  // Removing tab 3 moves the disabled tab 27 to 26, and its flag must move with it.
  EXPECT_FALSE(w->tabenabled(26)); // the flags moved with their tabs
  f.select(kTab, 2);
  f.take();
  f.clear(kTab, 2);
  // Clearing the selected tab reports that it lost the selection, and no newselect follows for
  // another tab.
  EXPECT_EQ(f.take(), (std::vector<std::string>{"newselect 1403 2 0"}));
  f.select(kTab, 1);
  f.take();
  f.clear(kTab, -1);
  // Clearing all reports the selected tab alone, not each tab removed.
  EXPECT_EQ(f.take(), (std::vector<std::string>{"newselect 1403 1 0"}));
  EXPECT_EQ(tabs->count(), 0);
  f.clear(kTab, -1);
  // With no tabs left there is nothing to deselect, so a second clear is silent.
  EXPECT_TRUE(f.take().empty());
  f.close();
}

// Covers push, check and radio buttons through clicks, setnum, set changes and command ids, with
// the order of the events.
TEST_F(ControlsTest, ToolbarButtons) {
  RecordingForm f(kProject, kDefs);
  auto *w = dynamic_cast<FrmToolBarType *>(f.intl()->item(kBar));
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->imagecount(), 15); // the standard set, drawn here
  // Gives false for a position without a button and for a disabled button, so the "disabled" step
  // can ask for !click(0).
  auto click = [&](int position) {
    QAction *a = w->button(position);
    auto *b = a ? dynamic_cast<QToolButton *>(w->toolbar()->widgetForAction(a)) : nullptr;
    if (!b || !b->isEnabled())
      return false;
    b->click();
    harness.settle();
    return true;
  };
  // One digit per button, up to the first position without one. The length thus shows the set as
  // well: five digits for the first, two for the second.
  auto checked = [&] {
    std::string s;
    for (int i = 0; w->button(i); ++i)
      s += w->button(i)->isChecked() ? '1' : '0';
    return s;
  };
  EXPECT_EQ(ToText(w->button(2)->text()), "Left");
  const std::vector<std::string> none;
  struct Step {
    const char *what;
    std::function<bool()> act;
    std::vector<std::string> events;
    std::string checks;
  };
  // The steps run on one toolbar, so the check marks carry over. A radio change reports the old
  // button before the new one, and a click on the current radio reports it again. Switching sets
  // reports the current radio, 103, as deselected, but not the check button 101, which is on at
  // that time.
  const Step steps[] = {
      {"push", [&] { return click(0); }, {"Action 100"}, "00000"},
      {"push with value -1 reports the toolbar", [&] { return click(4); }, {"Action 1404"}, "00000"},
      {"check", [&] { return click(1); }, {"newselect 1404 101 1"}, "01000"},
      {"check again", [&] { return click(1); }, {"newselect 1404 101 0"}, "00000"},
      {"radio", [&] { return click(2); }, {"newselect 1404 102 1"}, "00100"},
      {"another radio: the old one's deselection first", [&] { return click(3); },
       {"newselect 1404 102 0", "newselect 1404 103 1"}, "00010"},
      {"the current radio again stays", [&] { return click(3); }, {"newselect 1404 103 1"}, "00010"},
      {"setnum checks a check button", [&] { return f.setnum(kBar, 1, 1); }, {"newselect 1404 101 1"}, "01010"},
      {"setnum to the state it has: nothing", [&] { return f.setnum(kBar, 5, 1); }, none, "01010"},
      {"setnum on a radio", [&] { return f.setnum(kBar, 1, 2); },
       {"newselect 1404 103 0", "newselect 1404 102 1"}, "01100"},
      {"setnum 0 on the current radio", [&] { return f.setnum(kBar, 0, 2); }, {"newselect 1404 102 0"}, "01000"},
      {"setnum 0 on another radio: nothing", [&] { return f.setnum(kBar, 0, 3); }, none, "01000"},
      {"setnum outside the set", [&] { return f.setnum(kBar, 1, 9); }, none, "01000"},
      {"disabled", [&] { return f.enable(kBar, false, 0) && !click(0); }, none, "01000"},
      {"radio before switching sets", [&] { return click(3); }, {"newselect 1404 103 1"}, "01010"},
      {"switching sets reports the current radio by its value", [&] { return f.select(kBar, 1); },
       {"newselect 1404 103 0"}, "00"},
      {"a set that does not exist", [&] { return f.select(kBar, 2); }, none, "00"},
      {"a button of the second set", [&] { return click(1); }, {"newselect 1404 201 1"}, "01"},
  };
  for (const Step &s : steps) {
    f.take();
    EXPECT_TRUE(s.act()) << s.what;
    EXPECT_EQ(f.take(), s.events) << s.what;
    EXPECT_EQ(checked(), s.checks) << s.what;
  }
  // The command ids run from the toolbar's id by position.
  f.take();
  // Position 1, value 201, is on from the last step, so position 0 turns it off before 200 goes
  // on. The next two calls add nothing to the events.
  w->notify(0, kBar + 0);
  w->notify(0, kBar + 5); // no such position
  w->notify(1, kBar + 0); // other codes do not count
  EXPECT_EQ(f.take(), (std::vector<std::string>{"newselect 1404 201 0", "newselect 1404 200 1"}));
  f.close();
}

// Covers settext on a toolbar, which takes bytes that show or hide the buttons of the set, and a
// length.
TEST_F(ControlsTest, ToolbarMasks) {
  RecordingForm f(kProject, kDefs);
  auto *w = dynamic_cast<FrmToolBarType *>(f.intl()->item(kBar));
  auto values = [&] {
    std::string s;
    for (int i = 0; QAction *a = w->button(i); ++i)
      s += (i ? " " : "") + ToText(a->text());
    return s;
  };
  // Exactly as many mask bytes as the set has entries, on the heap, so that
  // a read past them is caught.
  std::vector<char> mask = {1, 0, 1, 0, 1};
  // The length 100 is far more than the mask holds; reading must stop at the five entries of the
  // set. The bytes 1, 0, 1, 0, 1 leave buttons 0, 2 and 4.
  f.settext(kBar, mask.data(), 100);
  EXPECT_EQ(values(), "New Left Bar");
  // With a length of 2 the first two bytes count, 1 and 0, and the buttons past them are hidden
  // although their bytes hold ones.
  f.settext(kBar, mask.data(), 2);
  EXPECT_EQ(values(), "New");
  w->notify(0, kBar + 0);
  EXPECT_EQ(f.take(), (std::vector<std::string>{"Action 100"}));
  f.close();
}

// Covers when a toolbar goes over to two rows and back, and how its buttons are shared out between
// them.
TEST_F(ControlsTest, AToolbarTwiceAsTallWrapsItsButtonsToTwoRows) {
  RecordingForm f(kProject, kDefs);
  f.showform();
  harness.settle();
  auto *w = dynamic_cast<FrmToolBarType *>(f.intl()->item(kBar));
  ASSERT_NE(w, nullptr);
  // The height at the start is that of one row; the cases below are multiples of it, and a zero
  // would make them meaningless.
  const int32_t h = f.height(kBar), width = f.width(kBar);
  ASSERT_GT(h, 0);
  // "u" for a button on the upper row, "l" on the lower one, "-" hidden.
  auto rows = [&] {
    harness.settle();
    std::string s;
    for (int32_t i = 0; w->button(i); ++i) {
      QWidget *b = w->buttonwidget(i);
      // isVisibleTo asks whether the button is shown within the toolbar, whatever the state of the
      // windows above it.
      if (!b || !b->isVisibleTo(w->toolbar()))
        s += '-';
      else
        s += b->mapTo(w->toolbar(), QPoint(0, 0)).y() < h ? 'u' : 'l';
    }
    return s;
  };
  EXPECT_EQ(w->rows(), 1);
  EXPECT_EQ(rows(), "uuuuu");

  struct Case {
    const char *what;
    int32_t height;
    int32_t rows;
    const char *shown;
  };
  // Two rows need the full double height: one pixel less keeps one. Of five buttons the upper row
  // takes the larger half, three, and the lower one two. Three times the height still gives two
  // rows.
  const Case cases[] = {
      {"just short of two rows", 2 * h - 1, 1, "uuuuu"},
      {"two rows: the first half above", 2 * h, 2, "uuull"},
      {"taller still: two rows", 3 * h, 2, "uuull"},
      {"back to one row", h, 1, "uuuuu"},
  };
  for (const Case &c : cases) {
    f.resize(kBar, width, c.height);
    EXPECT_EQ(w->rows(), c.rows) << c.what;
    EXPECT_EQ(rows(), c.shown) << c.what;
  }

  // On two rows a lower button still reports itself, a new mask splits
  // anew, and switching sets keeps the rows.
  f.resize(kBar, width, 2 * h);
  // Position 4 is on the lower row. Its value is -1, so its click reports the toolbar's own id,
  // 1404.
  auto *lower = dynamic_cast<QToolButton *>(w->buttonwidget(4));
  ASSERT_NE(lower, nullptr);
  f.take();
  lower->click();
  harness.settle();
  EXPECT_EQ(f.take(), (std::vector<std::string>{"Action 1404"}));
  std::vector<char> mask = {1, 1, 1, 0, 0};
  f.settext(kBar, mask.data(), 5);
  // Three buttons are left after the mask and split again as two and one; those masked out are
  // gone from the positions and give no "-".
  EXPECT_EQ(rows(), "uul");
  f.select(kBar, 1);
  // The second set has two buttons, one for each row, without another resize.
  EXPECT_EQ(rows(), "ul");
  f.close();
}

// Fills the list, tree and tabs and renders the dialog to a picture file, as a check that drawing
// works from end to end.
TEST_F(ControlsTest, RendersTheDialog) {
  RecordingForm f(kProject, kDefs);
  for (const char *row : {"Boiler\tAI\t21.5", "Pump\tDO\tOn", "Fan\tAO\t40"})
    f.settext(kList, row, -2);
  // Gives row 1 icon 0 and overlay 1, so the picture includes a composed icon.
  f.setnum(kList, 0x1000000 | 0x4000000 | (1 << 16), 1);
  f.setnum(kTree, 0, -20);
  for (const char *name : {"Plant", "Boiler house", "Roof"})
    f.settext(kTree, name, -2);
  f.enable(kTab, false, 2);
  // The temporary folder is removed when the test ends. Setting the variable to a folder keeps the
  // picture for a look at it; mkpath makes that folder if needed.
  QTemporaryDir temp;
  const char *dir = std::getenv("QUILLON_RENDER_DIR");
  const std::string folder = dir ? dir : temp.path().toStdString();
  QDir().mkpath(QString::fromStdString(folder));
  const std::string path = folder + "/project.png";
  ASSERT_TRUE(FormHarness::render(f, path));
  // Reading the file back shows that it was written and can be decoded; its contents are not
  // compared.
  EXPECT_FALSE(QImage(QString::fromStdString(path)).isNull());
  f.close();
}

} // namespace
