// The item properties dialog over items of the fixture page, driven as a
// user drives it: the forms and captions of each kind group with the values
// in their edits (rendered for review), the writes on opening, on changes and
// on Close serializing alike, Escape adding none, the colour section
// following No Decoration at once, units cut, limits shown whole, the band
// colours cycling, kind names refused, a long description kept, a chosen
// block's definitions taken, the dynamic text list rebuilt, and the pictures
// of a custom digital item named by content and followed by the other items.
#include "pageeditor/ItemDialogsTestKit_test.h"

#include "pageeditor/PointFinder.h"
#include "pages/PageItemDef.h"
#include "pages/PointItemDef.h"
#include "pages/vPageItemDef.h"
#include "project/ProjectMgr.h"
#include "testkit/ReviewFolder.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace itemdialogtest;

// Drives the item properties dialog through a form harness and checks both what its edits show and
// what ends up in the item's definition. Item() puts an item on the page and hooks a recording
// editor to it, Open() registers the answer that runs while the dialog is up, and the checks after
// it read what the dialog left behind. The item and the editor are shared state that each Item()
// call replaces, so a test calls Item() before Open() and keeps its own reference to a definition
// it wants to look at later.
class ItemPropertiesTest : public ItemDialogTest {
protected:
  /// A busy item of the kind on the page, with an editor recording its bytes.
  vPointItemDef &Item(int32_t kind) {
    // Set before the editor is made: the recorder captures this and reads item when it is called,
    // so it serializes whichever item is current at that moment.
    item = AddItem(kind);
    editor = std::make_unique<RecordingEditor>([this] { return pagefixtures::StoredItem(*item); });
    // The cast to a reference throws std::bad_cast for a kind whose definition is no
    // vPointItemDef, so such a test fails here instead of going on with a null pointer.
    return dynamic_cast<vPointItemDef &>(item->GetVDef());
  }
  /// Opens the dialog on the item and runs answer in it.
  void Open(vPointItemDef &def, const std::function<void(Form &)> &answer) {
    // The answer has to be registered before the dialog is shown. The callers rely on it having
    // run, and on the dialog having closed, by the time Open() returns.
    harness.answer(kItemPropertiesDialogId, answer);
    ShowItemProperties(editor.get(), &owner, def);
  }
  void Render(Form &f, const char *name) {
    EXPECT_TRUE(FormHarness::render(f, testkit::ReviewFolder(QUILLON_REVIEW_DIR) + "/" + name));
  }
  /// Which of the kind forms are shown, as "analog digital alarm dyntext
  /// style graph" letters (a d l y s g) or '-'.
  static std::string Forms() {
    std::string shown;
    // The order of this table fixes the position of each letter in the result. A switch gives
    // "-d----", while dynamic text lights two places, "---ys-", because it uses the list form and
    // the style form together.
    const std::pair<int32_t, char> forms[] = {{kAnalogPropertiesFormId, 'a'}, {kDigitalPropertiesFormId, 'd'},
                                              {kAlarmPropertiesFormId, 'l'},  {kDynamicTextFormId, 'y'},
                                              {kTextEditFormId, 's'},         {kSmallGraphFormId, 'g'}};
    for (const auto &[id, letter] : forms)
      shown += Shown(SubFormOf(id)) ? letter : '-';
    return shown;
  }

  // The item that the recording editor serializes; a plain pointer that this class never deletes.
  PageItemDef *item = nullptr;
  // A new recorder comes with each Item() call, but one recorder runs on through several Open()
  // calls on the same item, so its writes add up until a test clears them.
  std::unique_ptr<RecordingEditor> editor;
};

TEST_F(ItemPropertiesTest, OpeningAndClosingWritesTheSameBytesTwiceAndEscapeNoMore) {
  vPointItemDef &def = Item(kItemNumeric);
  // With the terminator this takes 1024 bytes, so the strcpy below needs a Description of at least
  // that size.
  const std::string description(1023, 'd');
  std::strcpy(def.Common.Description, description.c_str());
  Open(def, [&](Form &f) {
    EXPECT_EQ(editor->changes, 1) << "opening writes once";
    harness.press(f, kItemPropsClose);
  });
  // An ASSERT, because the next line indexes both entries and must not run on a shorter list.
  ASSERT_EQ(editor->writes.size(), 2u);
  // One write comes from opening and one from Close. Equal bytes show that reading the values back
  // out of the edits changes nothing the user did not touch.
  EXPECT_EQ(editor->writes[0], editor->writes[1]);
  EXPECT_EQ(std::string(def.Common.Description), description) << "a long description survives";
  EXPECT_EQ(def.Common.Span, 600.0f) << "an analog item's span is left alone";

  // The recorder is still the one from the first session, so it is emptied to count the second
  // session alone.
  editor->writes.clear();
  Open(def, [&](Form &f) {
    Form *common = SubFormOf(kCommonPropertiesFormId);
    // Escape is sent while an edit in a nested form has the focus, and it still has to end the
    // whole dialog.
    harness.focus(*common, kCommonDescription);
    harness.key(f, Qt::Key_Escape);
  });
  // The single write is the one made on opening.
  EXPECT_EQ(editor->writes.size(), 1u) << "Escape writes nothing more";
  EXPECT_FALSE(SubFormOf(kItemPropertiesDialogId));
}

TEST_F(ItemPropertiesTest, NumericWithoutDecorationColourSectionUnitsLimitsBandsAndKindNames) {
  vPointItemDef &def = Item(kItemNumeric);
  // The presses further down toggle this box, so the expected sequence of 1, 0, 1 holds only if
  // the item starts with No Decoration set.
  ASSERT_EQ(def.Common.NoDecoration, 1);
  Open(def, [&](Form &f) {
    EXPECT_EQ(Caption(f), "Analog Item Properties");
    EXPECT_EQ(Forms(), "a-----");
    Form &analog = *SubFormOf(kAnalogPropertiesFormId);
    Form &common = *SubFormOf(kCommonPropertiesFormId);
    EXPECT_TRUE(Shown(SubFormOf(kPointFinderDialogId)));
    EXPECT_EQ(harness.text(common, kCommonLabel), "Supply");
    EXPECT_EQ(harness.text(common, kCommonDescription), "supply air");
    EXPECT_TRUE(harness.checked(common, kCommonReadOnly));
    EXPECT_TRUE(harness.checked(common, kCommonNoDecoration));
    EXPECT_EQ(harness.text(analog, kKindType), "Numeric");
    // The indexes passed to choose() count in this order, so entry 1 used further down is Gauge.
    EXPECT_EQ(harness.entries(analog, kKindType),
              (std::vector<std::string>{"BarGraph", "Gauge", "Horizontal BarGraph", "Numeric"}));
    EXPECT_EQ(harness.text(analog, kRangeMin), "-5.5");
    EXPECT_EQ(harness.text(analog, kRangeMax), "250.25");
    EXPECT_EQ(harness.text(analog, kRangeLowShown), "-5.5");
    EXPECT_EQ(harness.text(analog, kUnits), "degC");
    EXPECT_EQ(harness.text(analog, kLimit1), "10") << "whole numbers";
    EXPECT_EQ(harness.text(analog, kLimit2), "20");
    EXPECT_TRUE(harness.visible(analog, kColorBox));
    EXPECT_EQ(harness.text(analog, kColorBox), "Custom Color");
    EXPECT_TRUE(harness.enabled(analog, kAnalogRed));
    EXPECT_EQ(harness.text(analog, kAnalogBlue), "33");
    Render(f, "item_properties_numeric.png");

    // No Decoration shows or hides the colour section at once.
    const int before = editor->changes;
    // The first press takes NoDecoration from 1 to 0 and hides the section, the second brings it
    // back to 1 and shows it again.
    harness.press(common, kCommonNoDecoration);
    EXPECT_FALSE(harness.visible(analog, kColorBox));
    EXPECT_EQ(editor->changes, before + 1) << "through a write";
    EXPECT_EQ(def.Common.NoDecoration, 0);
    harness.press(common, kCommonNoDecoration);
    EXPECT_TRUE(harness.visible(analog, kColorBox));

    // Entry 7 brings a colour of its own, read back below as red 0 and green 128, and locks the
    // edits that Custom Color leaves open.
    harness.choose(analog, kColorBox, 7);
    EXPECT_FALSE(harness.enabled(analog, kAnalogRed));
    // Typing appends to "degC", which makes 25 characters; the first 15 of them,
    // "degC-and-a-very", are what is stored.
    harness.type(analog, kUnits, "-and-a-very-long-tail");
    // Two backspaces empty the edit that showed "20", and an empty limit is stored as the unset
    // value -1e37f.
    harness.type(analog, kLimit2, "\b\b");
    // The colour steps through three values, so from 2 the clicks give 0, 1 and 2 again.
    for (int i = 0; i < 3; ++i)
      harness.press(analog, kBandButton2);
    // This band starts at 3, outside the cycle of 0 to 2. The 3 counts as 0, so a single click
    // gives 1.
    harness.press(analog, kBandButton3);
    // A text that can name no kind of the box shows the present kind again.
    harness.type(analog, kKindType, "x");
    EXPECT_EQ(harness.text(analog, kKindType), "Numeric");
    harness.press(f, kItemPropsClose);
  });
  EXPECT_STREQ(def.Common.Units, "degC-and-a-very") << "cut to 15";
  EXPECT_EQ(def.Common.Colors.Color2, 2) << "three clicks come back round";
  EXPECT_EQ(def.Common.Colors.Color3, 1) << "3 wraps round to 0, one click on";
  EXPECT_EQ(def.Common.Colors.Threshold2, -1e37f) << "an emptied limit is unset";
  EXPECT_EQ(def.Common.Red, 0);
  EXPECT_EQ(def.Common.Green, 128);
  // The refused "x" left the kind itself alone, not just the text in the box.
  EXPECT_EQ(def.Kind, kItemNumeric);

  // A kind chosen from the box is written at once.
  Open(def, [&](Form &f) {
    Form &analog = *SubFormOf(kAnalogPropertiesFormId);
    harness.choose(analog, kKindType, 1);
    EXPECT_EQ(def.Kind, kItemGauge);
    EXPECT_FALSE(harness.visible(analog, kColorBox)) << "only a Numeric has the colour section";
    // Escape adds no write of its own, but it does not take back one already made, so the Gauge
    // chosen above stays.
    harness.key(f, Qt::Key_Escape);
  });
  EXPECT_EQ(def.Kind, kItemGauge);
}

// Limits show truncated to whole numbers; one beyond the range of an int
// shows as the number it is, as the page script writes it.
TEST_F(ItemPropertiesTest, LimitsBeyondTheIntegerRangeShowAsTheNumberTheyAre) {
  vPointItemDef &def = Item(kItemNumeric);
  Open(def, [&](Form &f) {
    Form &analog = *SubFormOf(kAnalogPropertiesFormId);
    // The backspaces remove the two digits of the limit shown from the fixture, so only the new
    // number is left in the edit.
    harness.type(analog, kLimit1, "\b\b-1e10");
    harness.type(analog, kLimit2, "\b\b3e9");
    harness.press(f, kItemPropsClose);
  });
  EXPECT_EQ(def.Common.Colors.Threshold1, -1e10f);
  EXPECT_EQ(def.Common.Colors.Threshold2, 3e9f);
  Open(def, [&](Form &f) {
    Form &analog = *SubFormOf(kAnalogPropertiesFormId);
    // Both numbers can be held exactly in a float, so the text shown has no rounding error in its
    // last digits.
    EXPECT_EQ(harness.text(analog, kLimit1), "-10000000000");
    EXPECT_EQ(harness.text(analog, kLimit2), "3000000000");
    harness.press(f, kItemPropsClose);
  });
  EXPECT_EQ(def.Common.Colors.Threshold2, 3e9f) << "reopening keeps the limit";

  struct Case {
    float limit;
    const char *shown;
  };
  // Values that fit an int are cut toward zero, so 12.9 gives "12" and -0.5 gives "0" without a
  // minus sign. The pairs around 2^31 test the edge from both sides: 2147483520 still fits and
  // 2147483648 does not, while -2147483648 is the lowest int and -2147483904 is the next float
  // below it. Infinity and NaN have no int value at all and show by name.
  const Case cases[] = {
      {12.9f, "12"},
      {-12.9f, "-12"},
      {-0.5f, "0"},
      {2147483520.0f, "2147483520"}, // the largest float below 2^31
      {2147483648.0f, "2147483648"},
      {-2147483648.0f, "-2147483648"},
      {-2147483904.0f, "-2147483904"},
      {std::numeric_limits<float>::infinity(), "inf"},
      {std::numeric_limits<float>::quiet_NaN(), "nan"},
      {-1e37f, ""}, // unset
  };
  for (const Case &c : cases) {
    // The limit is put straight into the definition, so only the way it is shown is tested here,
    // not the reading of typed text.
    def.Common.Colors.Threshold1 = c.limit;
    Open(def, [&](Form &f) {
      EXPECT_EQ(harness.text(*SubFormOf(kAnalogPropertiesFormId), kLimit1), c.shown) << c.limit;
      harness.key(f, Qt::Key_Escape);
    });
  }
}

TEST_F(ItemPropertiesTest, EachKindGroupShowsItsFormsCaptionAndValues) {
  struct Case {
    int32_t kind;
    const char *caption;
    const char *forms;
    // Whether the two check boxes are visible for the kind, not whether they are checked.
    bool readOnly, noDecoration;
    // The picture file to render for review, or null for a kind that needs none.
    const char *review;
  };
  const Case cases[] = {
      {kItemAlarm, "Alarm Properties", "--l---", false, false, "item_properties_alarm.png"},
      {kItemSmallGraph, "Graph Properties", "-----g", false, true, "item_properties_small_graph.png"},
      {kItemDnyText, "Dynamic Text Properties", "---ys-", true, true, "item_properties_dynamic_text.png"},
      {kItemOnOffSwitch, "Digital Item Properties", "-d----", true, true, "item_properties_digital.png"},
      {kItemBarGraph, "Analog Item Properties", "a-----", true, true, nullptr},
  };
  // Each turn adds one more item to the page and works on that one alone, so changes made for one
  // kind do not reach the next.
  for (const Case &c : cases) {
    vPointItemDef &def = Item(c.kind);
    Open(def, [&](Form &f) {
      EXPECT_EQ(Caption(f), c.caption);
      EXPECT_EQ(Forms(), c.forms) << c.caption;
      Form &common = *SubFormOf(kCommonPropertiesFormId);
      EXPECT_EQ(harness.visible(common, kCommonReadOnly), c.readOnly) << c.caption;
      EXPECT_EQ(harness.visible(common, kCommonNoDecoration), c.noDecoration) << c.caption;
      if (c.kind == kItemAlarm) {
        Form &alarm = *SubFormOf(kAlarmPropertiesFormId);
        EXPECT_TRUE(harness.checked(alarm, kSilentAlarm));
        EXPECT_EQ(harness.text(alarm, kAlarmLabel), "High\r\nLow") << "a multi-line edit shows lines as typed";
        const int before = editor->changes;
        // One typed character makes exactly one write, and the definition already holds it while
        // the dialog is still open.
        harness.type(alarm, kAlarmLabel, "!");
        EXPECT_EQ(editor->changes, before + 1);
        EXPECT_STREQ(def.Common.AlarmLabels, "High\r\nLow!");
      } else if (c.kind == kItemSmallGraph) {
        Form &graph = *SubFormOf(kSmallGraphFormId);
        // The item's span is 600 seconds, which the form shows as 10 with the minutes button set.
        EXPECT_EQ(harness.text(graph, kSpanValue), "10");
        EXPECT_TRUE(harness.checked(graph, kSpanMinutes));
        EXPECT_EQ(harness.text(graph, kUnits), "degC");
      } else if (c.kind == kItemDnyText) {
        Form &list = *SubFormOf(kDynamicTextFormId);
        Form &style = *SubFormOf(kTextEditFormId);
        // The edit shows a short form of the stored texts: whole state numbers and no padding
        // after the comma. Close turns it back into the long form that is checked at the end of
        // the loop.
        EXPECT_EQ(harness.text(list, kDynTextList), "0,Off\r\n1,On");
        EXPECT_FALSE(harness.visible(style, kTextEdit));
        EXPECT_EQ(harness.text(style, kFontSizeBox), "9");
        EXPECT_EQ(harness.text(style, kColorBox), "Custom Color");
        // The typed "\n" becomes "\r\n" in the edit, and the new last line has no line end yet;
        // the stored text gets one.
        harness.type(list, kDynTextList, "\n2,Auto");
        EXPECT_EQ(harness.text(list, kDynTextList), "0,Off\r\n1,On\r\n2,Auto") << "the edit is not rewritten";
        // The colour chosen here is what puts 255 into Red, checked after Close.
        harness.choose(style, kColorBox, 4);
      } else if (c.kind == kItemOnOffSwitch) {
        Form &digital = *SubFormOf(kDigitalPropertiesFormId);
        EXPECT_EQ(harness.text(digital, kKindType), "On/Off Switch");
        EXPECT_FALSE(harness.visible(digital, kBackgroundImage));
        EXPECT_FALSE(harness.visible(digital, kOnImageButton));
        EXPECT_TRUE(harness.checked(digital, kHideWhenOff));
        // Entry 4 changes the kind while the dialog stays open, and the definition follows without
        // waiting for Close.
        harness.choose(digital, kKindType, 4);
        EXPECT_EQ(def.Kind, kItemFan);
      }
      // Nothing crowds: not the dialog, nor the forms shown in it.
      EXPECT_EQ(FormHarness::crowded(f), std::vector<std::string>{}) << c.caption;
      // The nested forms are checked one by one as well, leaving out those that the kind does not
      // show.
      for (int32_t id : {kCommonPropertiesFormId, kAnalogPropertiesFormId, kDigitalPropertiesFormId,
                         kAlarmPropertiesFormId, kDynamicTextFormId, kSmallGraphFormId, kTextEditFormId})
        if (Shown(SubFormOf(id)))
          EXPECT_EQ(FormHarness::crowded(*SubFormOf(id)), std::vector<std::string>{}) << c.caption << " " << id;
      if (c.review)
        Render(f, c.review);
      // Closing comes last, since the crowding checks and the picture above need the form still
      // open.
      harness.press(f, kItemPropsClose);
    });
    if (c.kind == kItemSmallGraph)
      EXPECT_EQ(def.Common.Span, 600.0f) << "the span is kept";
    if (c.kind == kItemDnyText) {
      auto &dyn = dynamic_cast<vDnyTextItemDef &>(def);
      // On writing, every line is brought to one layout: the number with six decimals, a comma,
      // two spaces, the text and a line end. The typed "2,Auto" therefore comes out as "2.000000,
      // Auto".
      EXPECT_EQ(std::string(dyn.StateTexts), "0.000000,  Off\r\n1.000000,  On\r\n2.000000,  Auto\r\n");
      EXPECT_EQ(dyn.Red, 255) << "the style is written";
      EXPECT_EQ(dyn.FontSize, 9);
    }
  }
}

TEST_F(ItemPropertiesTest, AChosenPointBringsItsBlocksDefinitions) {
  vPointItemDef &def = Item(kItemNumeric);
  // Both flags are set before the dialog opens. With them the label, description, range and units
  // come from the chosen block, and their edits are locked.
  def.Common.UseBlockLabel = 1;
  def.Common.UseBlockFormat = 1;
  const ItemPointPath temp = PathOf("Temp");
  Open(def, [&](Form &f) {
    auto *dialog = dynamic_cast<ItemBlkFinderFormParent *>(&f);
    ASSERT_NE(dialog, nullptr);
    // A point is addressed by four parts, controller, comm, device and point, and the 4 says that
    // all of them count.
    Cord cord = Cord::FromPointPath(4, temp.controller, temp.comm, temp.device, temp.point);
    // Called directly in place of a pick in the nested point finder, so the test does not depend
    // on how the finder lists its points.
    dialog->PointChosen(Block("Temp"), cord);
    Form &common = *SubFormOf(kCommonPropertiesFormId);
    Form &analog = *SubFormOf(kAnalogPropertiesFormId);
    EXPECT_EQ(harness.text(common, kCommonLabel), "Temp");
    EXPECT_EQ(harness.text(common, kCommonDescription), "supply air temperature");
    EXPECT_FALSE(harness.enabled(common, kCommonLabel));
    EXPECT_EQ(harness.text(analog, kRangeMax), "500");
    EXPECT_FALSE(harness.enabled(analog, kRangeMax));
    harness.press(f, kItemPropsClose);
  });
  EXPECT_TRUE(def.Common.PointPath == temp);
  EXPECT_STREQ(def.Common.Label, "Temp");
  EXPECT_STREQ(def.Common.Description, "supply air temperature");
  // The block's units are cut to 15 characters too, just like typed ones.
  EXPECT_STREQ(def.Common.Units, "degC-over-fifte");
  EXPECT_EQ(def.Common.Minimum, -10.0f);
  EXPECT_EQ(def.Common.Decimals, 2);
  // This was taken from the block along with the rest; the switch below gets 1 from a digital
  // block in the same way.
  EXPECT_EQ(def.Common.Digital, 0) << "from the block";

  // A digital block chosen for a switch: the digital form, Run's path.
  vPointItemDef &sw = Item(kItemPump);
  const ItemPointPath run = PathOf("Run");
  Open(sw, [&](Form &f) {
    dynamic_cast<ItemBlkFinderFormParent *>(&f)->PointChosen(
        Block("Run"), Cord::FromPointPath(4, run.controller, run.comm, run.device, run.point));
    EXPECT_EQ(Caption(f), "Digital Item Properties");
    EXPECT_EQ(Forms(), "-d----");
    harness.press(f, kItemPropsClose);
  });
  EXPECT_TRUE(sw.Common.PointPath == run);
  EXPECT_EQ(sw.Common.Digital, 1);
}

// A point chosen in the finder keeps what was typed in the dialog before
// it, in each kind's form: the small graph's span and its unit and its auto
// scale, the alarm's silence, a switch's hide-when-off, an analog item's
// units, Read-Only; Close stores them with the chosen point.
TEST_F(ItemPropertiesTest, AChosenPointKeepsWhatWasTypedInTheDialog) {
  // One round for a kind: type changes the dialog, shown checks the forms after a point was
  // chosen, and stored checks the definition after Close. The first two get the common form as
  // well, because Read-Only sits there and not in the form of the kind.
  struct Case {
    int32_t kind;
    int32_t form;
    const char *block;
    std::function<void(Form &kindForm, Form &common)> type;
    std::function<void(Form &kindForm, Form &common)> shown;
    std::function<void(const vItemCommon &)> stored;
  };
  const Case cases[] = {
      {kItemSmallGraph, kSmallGraphFormId, "Temp",
       [&](Form &graph, Form &) {
         // The two backspaces that follow clear the edit only if it holds exactly two characters.
         ASSERT_EQ(harness.text(graph, kSpanValue), "10");
         EXPECT_TRUE(harness.type(graph, kSpanValue, "\b\b7"));
         EXPECT_TRUE(harness.press(graph, kSpanDays));
         // A press toggles, so the box has to start checked for the expected unchecked state and
         // the stored 0.
         EXPECT_TRUE(harness.press(graph, kAutoScale));
       },
       [&](Form &graph, Form &) {
         EXPECT_EQ(harness.text(graph, kSpanValue), "7");
         EXPECT_TRUE(harness.checked(graph, kSpanDays));
         EXPECT_FALSE(harness.checked(graph, kAutoScale));
       },
       [](const vItemCommon &c) {
         // Seven days of 86400 seconds, 604800 in all, so both the typed number and the newly
         // chosen unit have to survive the choice of a point.
         EXPECT_EQ(c.Span, 7 * 86400.0f);
         EXPECT_EQ(c.AutoScale, 0);
       }},
      {kItemAlarm, kAlarmPropertiesFormId, "Run",
       [&](Form &alarm, Form &) { EXPECT_TRUE(harness.press(alarm, kSilentAlarm)); },
       [&](Form &alarm, Form &) { EXPECT_FALSE(harness.checked(alarm, kSilentAlarm)); },
       [](const vItemCommon &c) { EXPECT_EQ(c.SilentAlarm, 0); }},
      {kItemPump, kDigitalPropertiesFormId, "Run",
       [&](Form &digital, Form &common) {
         EXPECT_TRUE(harness.press(digital, kHideWhenOff));
         EXPECT_TRUE(harness.press(common, kCommonReadOnly));
       },
       [&](Form &digital, Form &common) {
         EXPECT_FALSE(harness.checked(digital, kHideWhenOff));
         EXPECT_FALSE(harness.checked(common, kCommonReadOnly));
       },
       [](const vItemCommon &c) {
         EXPECT_EQ(c.HideWhenOff, 0);
         EXPECT_EQ(c.ReadOnly, 0);
       }},
      {kItemNumeric, kAnalogPropertiesFormId, "Temp",
       [&](Form &analog, Form &common) {
         // Four backspaces remove "degC" before the new unit is typed.
         EXPECT_TRUE(harness.type(analog, kUnits, "\b\b\b\bbar"));
         EXPECT_TRUE(harness.press(common, kCommonReadOnly));
       },
       [&](Form &analog, Form &common) {
         EXPECT_EQ(harness.text(analog, kUnits), "bar");
         EXPECT_FALSE(harness.checked(common, kCommonReadOnly));
       },
       [](const vItemCommon &c) {
         EXPECT_STREQ(c.Units, "bar");
         EXPECT_EQ(c.ReadOnly, 0);
       }},
  };
  for (const Case &c : cases) {
    // Names the kind in each failure message, since all the kinds share the checks below.
    SCOPED_TRACE(PageItemKindName(c.kind));
    vPointItemDef &def = Item(c.kind);
    // If the block's format were in use, the units would rightly be replaced by the block's and
    // the typed ones could not be expected back.
    ASSERT_EQ(def.Common.UseBlockFormat, 0) << "the item's own format, not the block's";
    const ItemPointPath point = PathOf(c.block);
    Open(def, [&](Form &f) {
      Form &kindForm = *SubFormOf(c.form);
      Form &common = *SubFormOf(kCommonPropertiesFormId);
      // The order is the point of the test: first the typing, then the choice of a point, which
      // must not reload the old values over it.
      c.type(kindForm, common);
      dynamic_cast<ItemBlkFinderFormParent &>(f).PointChosen(
          Block(c.block), Cord::FromPointPath(4, point.controller, point.comm, point.device, point.point));
      // Checked before Close as well as after it, so that a value lost from the forms can be told
      // from one lost in storing.
      c.shown(kindForm, common);
      harness.press(f, kItemPropsClose);
    });
    EXPECT_TRUE(def.Common.PointPath == point);
    c.stored(def.Common);
  }
}

TEST_F(ItemPropertiesTest, CustomDigitalPicturesAreNamedByContentAndFollowed) {
  // The names expected below are hashes of these files, so the test cannot go on without them.
  ASSERT_TRUE(DrawPicture(File("on.png"), 12, 9, "green"));
  ASSERT_TRUE(DrawPicture(File("off.gif"), 12, 9, "grey"));
  vPointItemDef &def = Item(kItemCustomDigital);
  // A second view of the same definition: def is used for the size, custom for the names and kinds
  // of the pictures.
  auto &custom = dynamic_cast<vDigitalImgItemDef &>(def);
  // Another custom item shows the same on picture; the project holds it.
  auto &other = dynamic_cast<vDigitalImgItemDef &>(AddItem(kItemCustomDigital)->GetVDef());
  // In spite of its name this is the picture shown for the on state. It has to disappear once both
  // items have moved on to the new one.
  project->SetBlob("off.png", pagefixtures::TextBlob("previous on picture"));
  // A picture is named by the SHA-256 of its bytes in upper case plus the file's extension, so the
  // same content gets the same name each time.
  const std::string on = Sha256SumUpper(File("on.png")) + ".png";
  const std::string off = Sha256SumUpper(File("off.gif")) + ".gif";
  Open(def, [&](Form &f) {
    EXPECT_EQ(Caption(f), "Digital Item Properties");
    Form &digital = *SubFormOf(kDigitalPropertiesFormId);
    EXPECT_FALSE(harness.visible(digital, kKindType));
    EXPECT_TRUE(harness.visible(digital, kBackgroundImage));
    EXPECT_TRUE(harness.checked(digital, kBackgroundImage));
    // The answer for the file dialog has to be ready before the press that asks for a file.
    AnswerFile(File("on.png"));
    harness.press(digital, kOnImageButton);
    EXPECT_STREQ(custom.FirstImageName, on.c_str()) << "written at once";
    AnswerFile(File("off.gif"));
    harness.press(digital, kOffImageButton);
    // No block and an empty Cord stand for an item without a point; the caption then speaks of an
    // image instead of a digital item.
    dynamic_cast<ItemBlkFinderFormParent *>(&f)->PointChosen(nullptr, Cord());
    EXPECT_EQ(Caption(f), "Digital Image Properties");
    harness.press(f, kItemPropsClose);
  });
  EXPECT_STREQ(custom.FirstImageName, on.c_str());
  EXPECT_STREQ(custom.SecondImageName, off.c_str());
  // The .png picture is recorded as kind 1 and the .gif as kind 3.
  EXPECT_EQ(custom.FirstImageKind, 1);
  EXPECT_EQ(custom.SecondImageKind, 3);
  // The item takes its size from the picture at 200 units a pixel, so 12 by 9 pixels give 2400 by
  // 1800.
  EXPECT_EQ(def.Width, 200 * 12);
  EXPECT_EQ(def.Height, 200 * 9);
  EXPECT_STREQ(other.FirstImageName, on.c_str()) << "the other item follows";
  EXPECT_EQ(project->GetBlob("off.png"), nullptr) << "the previous picture is gone";
  ASSERT_NE(project->GetBlob(on.c_str()), nullptr);
  // Only the new on and off pictures are left; the one put in under "off.png" no longer counts.
  EXPECT_EQ(BlobCount(), 2);

  // The same file again: the same name, the project's pictures unchanged.
  Blob *kept = project->GetBlob(on.c_str());
  Open(def, [&](Form &f) {
    AnswerFile(File("on.png"));
    // The content hashes to the name the item already has, so there is nothing to rename or
    // replace.
    harness.press(*SubFormOf(kDigitalPropertiesFormId), kOnImageButton);
    harness.press(f, kItemPropsClose);
  });
  EXPECT_STREQ(custom.FirstImageName, on.c_str());
  // Comparing the pointers shows that the very same Blob was kept, not an equal copy stored in its
  // place.
  EXPECT_EQ(project->GetBlob(on.c_str()), kept);
  EXPECT_EQ(BlobCount(), 2);
}

} // namespace
