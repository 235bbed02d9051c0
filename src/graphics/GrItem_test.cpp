// The value format's texts, fractions and steps as one table, its states
// text, and the point item's change rule and the item defaults.
#include "graphics/GrItem.h"

#include "base/NumberTextCases_test.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// Formats into a buffer that already holds a text, so a Format that writes nothing shows up as
// "untouched" instead of passing as "". It also checks that the buffer itself is answered. length
// must not exceed 64, the size of the local array.
std::string Text(const GrItemFmt &fmt, float value, bool asState, int32_t length = 64) {
  char buffer[64] = "untouched";
  EXPECT_EQ(fmt.Format(buffer, length, value, asState), buffer);
  return buffer;
}

// length is the room handed to Format, terminator included; text is what must stand in the buffer
// afterwards.
struct FormatCase {
  int32_t index;
  float value;
  int32_t length;
  const char *text;
};

TEST(GrItemFmtTest, NumberTextsFollowTheDecimalsTable) {
  // Indices 0, 3, 7 and 15 show no decimals, 1 one, 2 and 12 two, and 6, 11 and 14 three. A length
  // of 4 leaves room for "123" and the terminator, a length of 1 for the terminator alone. Values
  // outside 0..100 are written as they are, because Format does not clamp.
  const FormatCase cases[] = {
      {1, -1e37f, 64, ""},        {1, -1e36f, 64, ""},         {0, kGrBlankValue, 64, ""},
      // The whole digits of the value's shortest decimal text, zeros after them.
      {0, -9.9e35f, 64, "-990000020702253300000000000000000000"},
      {6, 1, 64, "1.000"},        {1, 1, 64, "1.0"},           {3, 21.7f, 64, "22"},
      {2, 21.456f, 64, "21.46"},  {0, 21.5f, 64, "22"},        {7, 22.5f, 64, "23"},
      {11, 1, 64, "1.000"},       {14, 1, 64, "1.000"},        {12, 1, 64, "1.00"},
      {15, 7.4f, 64, "7"},        {1, 1234.5f, 4, "123"},      {1, 1234.5f, 1, ""},
      {1, -0.25f, 64, "-0.3"},    {1, 100, 64, "100.0"},
      // A half goes away from zero, as a user reads it; a text that reads as
      // zero has no sign.
      {0, 20.5f, 64, "21"},       {0, -2.5f, 64, "-3"},        {2, 0.125f, 64, "0.13"},
      {1, 21.25f, 64, "21.3"},    {1, -0.04f, 64, "0.0"},      {0, -0.0f, 64, "0"},
      // A decimals index out of the table (a damaged project file) is read as 0.
      {16, 3.7f, 64, "4"},        {-1, 3.7f, 64, "4"},         {1 << 30, 3.7f, 64, "4"},
  };
  for (const auto &c : cases) {
    std::unique_ptr<GrItemFmt> fmt(CreateGrItemFmt(false, "degF", c.index, 0, 100, nullptr));
    EXPECT_EQ(Text(*fmt, c.value, false, c.length), c.text) << c.index << " " << c.value << " " << c.length;
  }
  std::unique_ptr<GrItemFmt> fmt(CreateGrItemFmt(false, "degF", 1, 0, 100, nullptr));
  // No number is no value.
  EXPECT_EQ(Text(*fmt, std::numeric_limits<float>::quiet_NaN(), false), "");
  EXPECT_EQ(Text(*fmt, std::numeric_limits<float>::infinity(), false), "");
  EXPECT_EQ(Text(*fmt, -std::numeric_limits<float>::infinity(), false), "");
  // The lowest finite float is a number, but it lies below the blank limit and so reads as blank.
  EXPECT_EQ(Text(*fmt, -std::numeric_limits<float>::max(), false), "");
  // The largest float is about 3.4e38, which is 39 whole digits; the point and one decimal make
  // 41.
  EXPECT_EQ(Text(*fmt, std::numeric_limits<float>::max(), false).size(), 41u);
  // A buffer of no room is left alone.
  char none[4] = "abc";
  EXPECT_EQ(fmt->Format(none, 0, 5, false), none);
  EXPECT_STREQ(none, "abc");
  EXPECT_EQ(fmt->Format(nullptr, 10, 5, false), nullptr);
}

// The value items show a point's value as the shared table of formats has
// it, and so do the viewer's pages (the page script is held to the same).
TEST(GrItemFmtTest, AValueReadsAsTheSharedTableOfFormatsHasIt) {
  const std::vector<FormatTextCase> cases = ReadFormatTextCases();
  // Without this check a table that came back empty would let the loop below pass with nothing
  // compared.
  ASSERT_GT(cases.size(), 30u) << "testdata/numbers/format_value_text.csv";
  for (const FormatTextCase &c : cases) {
    std::unique_ptr<GrItemFmt> fmt(CreateGrItemFmt(false, "degF", c.format, 0, 100, nullptr));
    const float value = std::strtof(c.value.c_str(), nullptr);
    // A row without an item text expects the empty text.
    EXPECT_EQ(Text(*fmt, value, false), c.item.value_or("")) << c.line;
    // With an empty fits function the fitted text must be the same as the one Format gave for the
    // row.
    EXPECT_EQ(fmt->FormatToFit(value, nullptr), c.item.value_or("")) << c.line;
  }
}

// One call on a stateless format: op picks the method, in is its argument and out the exact
// result. index matters to the two step operations, whose step size comes from the decimals.
struct RangeCase {
  float min, max;
  enum Op { kToFraction, kToValue, kUp, kDown, kClamp, kSnap } op;
  int32_t index;
  float in, out;
};

TEST(GrItemFmtTest, FractionsStepsAndClamps) {
  // The 5..5 rows hold the order of the end tests: the value 5 is at both ends and must give 1.
  // The blank value lies below min and gives 0, so a bar has nothing to fill. The step rows leave
  // the range on purpose, 20 going to 20.1 in 0..10, because steps are not clamped.
  const RangeCase cases[] = {
      {0, 100, RangeCase::kToFraction, 0, 50, 0.5f},
      {0, 100, RangeCase::kToFraction, 0, 120, 1},
      {0, 100, RangeCase::kToFraction, 0, kGrBlankValue, 0},
      {0, 100, RangeCase::kToFraction, 0, 0, 0},
      {0, 100, RangeCase::kToFraction, 0, 100, 1},
      {5, 5, RangeCase::kToFraction, 0, 5, 1},
      {5, 5, RangeCase::kToFraction, 0, 4, 0},
      {5, 5, RangeCase::kToFraction, 0, 6, 1},
      {-10, 10, RangeCase::kToValue, 0, 0.25f, -5},
      {-10, 10, RangeCase::kToValue, 0, -0.5f, -10},
      {-10, 10, RangeCase::kToValue, 0, 2, 10},
      {-10, 10, RangeCase::kToValue, 0, 0, -10},
      {-10, 10, RangeCase::kToValue, 0, 1, 10},
      {0, 10, RangeCase::kUp, 1, 20, 20.1f},
      {0, 10, RangeCase::kUp, 0, 20, 21},
      {0, 10, RangeCase::kUp, 6, 1, 1.001f},
      {0, 10, RangeCase::kDown, 2, 0, -0.01f},
      {0, 10, RangeCase::kDown, 0, -5, -6},
      {0, 10, RangeCase::kClamp, 0, 11, 10},
      {0, 10, RangeCase::kClamp, 0, -1, 0},
      {0, 10, RangeCase::kClamp, 0, 3.5f, 3.5f},
      // Without states a value inside the range stays, the ends are held.
      {0, 10, RangeCase::kSnap, 0, 3.5f, 3.5f},
      {0, 10, RangeCase::kSnap, 0, 30, 10},
      {0, 10, RangeCase::kSnap, 0, -30, 0},
  };
  for (const auto &c : cases) {
    std::unique_ptr<GrItemFmt> fmt(CreateGrItemFmt(false, "", c.index, c.min, c.max, nullptr));
    float got = 0;
    switch (c.op) {
    case RangeCase::kToFraction: got = fmt->ValueToFraction(c.in); break;
    case RangeCase::kToValue: got = fmt->FractionToValue(c.in); break;
    case RangeCase::kUp: got = fmt->StepUp(c.in); break;
    case RangeCase::kDown: got = fmt->StepDown(c.in); break;
    case RangeCase::kClamp: got = fmt->Clamp(c.in); break;
    case RangeCase::kSnap: got = fmt->Snap(c.in); break;
    }
    // An exact float comparison, with no tolerance: a step added in float arithmetic could miss
    // the expected value by its last bit.
    EXPECT_EQ(got, c.out) << c.op << " " << c.min << ".." << c.max << " " << c.in;
  }
}

TEST(GrItemFmtTest, StatesTextGivesNamedStates) {
  // The index 6 and the range -50..50 must both give way to the states text. Its lines stand in
  // descending order and must come back ascending.
  std::unique_ptr<GrItemFmt> fmt(CreateGrItemFmt(true, "", 6, -50, 50, "1,On\r\n0,Off\r\nno comma\r\n,\r\n"));
  // Of the four lines two give states; the one without a comma and the one with nothing but a
  // comma give none.
  ASSERT_EQ(fmt->GetStates().size(), 2u);
  EXPECT_STREQ(fmt->GetStates()[0].name, "Off");
  EXPECT_EQ(fmt->GetStates()[0].value, 0);
  EXPECT_STREQ(fmt->GetStates()[1].name, "On");
  EXPECT_EQ(fmt->GetMin(), 0);
  EXPECT_EQ(fmt->GetMax(), 1);
  EXPECT_EQ(fmt->GetDecimals(), 0);
  EXPECT_TRUE(fmt->IsDigital());
  // 0.7 is 0.3 away from On and 0.7 away from Off.
  EXPECT_EQ(Text(*fmt, 0.7f, true), "On");
  // A value below the lowest state is held at that state, so -3 reads as the state at 0.
  EXPECT_EQ(Text(*fmt, -3, true), "Off");
  EXPECT_EQ(Text(*fmt, 0.4f, true), "Off");
  EXPECT_EQ(Text(*fmt, 1, true), "On");
  EXPECT_EQ(Text(*fmt, 0.5f, true), "Off"); // the first of equally near states
  // Without asState the number itself is written, rounded to 0 decimals, not the name of its
  // state.
  EXPECT_EQ(Text(*fmt, 0.7f, false), "1");
  char lo[8], hi[8];
  EXPECT_STREQ(fmt->FormatMin(lo, sizeof lo), "0");
  EXPECT_STREQ(fmt->FormatMax(hi, sizeof hi), "1");
  EXPECT_EQ(fmt->Snap(0.7f), 1);

  // A lowest state below zero names no value.
  std::unique_ptr<GrItemFmt> negative(CreateGrItemFmt(false, "", 0, 0, 100, "-1,Fault\n0,Off\n2,High"));
  EXPECT_EQ(negative->GetMin(), -1);
  // -0.9 snaps to -1, and a negative snapped value gives the empty text, although that state has a
  // name.
  EXPECT_EQ(Text(*negative, -0.9f, true), "");
  EXPECT_EQ(Text(*negative, -7, true), "");
  // 1.2 is 0.8 away from 2 and 1.2 away from 0.
  EXPECT_EQ(Text(*negative, 1.2f, true), "High");
  // Without states the state text is "Empty"; a states text with no state
  // keeps the range 0..100 and 0 decimals.
  std::unique_ptr<GrItemFmt> plain(CreateGrItemFmt(false, "", 2, 0, 10, nullptr));
  EXPECT_EQ(Text(*plain, 1, true), "Empty");
  // The range 3..10 and the two decimals of index 2 must not survive, even though the text yields
  // no state.
  std::unique_ptr<GrItemFmt> empty(CreateGrItemFmt(false, "", 2, 3, 10, "nothing\r\n"));
  EXPECT_EQ(empty->GetMin(), 0);
  EXPECT_EQ(empty->GetMax(), 100);
  EXPECT_EQ(empty->GetDecimals(), 0);
  EXPECT_EQ(Text(*empty, 1, true), "Empty");
}

TEST(GrItemFmtTest, UnitsAndNamesAreCut) {
  std::unique_ptr<GrItemFmt> fmt(CreateGrItemFmt(false, "0123456789abcdefghij", 0, 0, 1,
                                                 "0,A name longer than nineteen\n1,B"));
  EXPECT_STREQ(fmt->GetUnits(), "0123456789abcde");
  // The 19 characters kept end in the blank after "than"; the cut does not trim it.
  EXPECT_STREQ(fmt->GetStates()[0].name, "A name longer than ");
  // The buffer cuts the stored name a second time: 6 places hold 5 characters and the terminator.
  EXPECT_EQ(Text(*fmt, 0, true, 6), "A nam");
  // Null units must read back as an empty string, not as a null pointer.
  std::unique_ptr<GrItemFmt> none(CreateGrItemFmt(false, nullptr, 0, 0, 1, nullptr));
  EXPECT_STREQ(none->GetUnits(), "");
}

TEST(GrItemFmtTest, MadeFromTheLandedValueFormats) {
  // The min and max texts check the range and the decimals together: "0.00" and "100.00" need both
  // the percent range and its two decimals.
  struct Case {
    UnitFormatId id;
    float value;
    const char *text, *units, *min, *max;
  } const cases[] = {
      {UnitFormatId::Percent, 42.456f, "42.46", "%", "0.00", "100.00"},
      {UnitFormatId::Thermistor, 21.25f, "21.3", "oC", "0.0", "100.0"}, // a half away from zero
      {UnitFormatId::Counts, 4095, "4095", "cnts", "0", "4095"},
      {UnitFormatId::TintCalOffset, -3.06f, "-3.1", "oC", "-50.0", "50.0"},
  };
  for (const auto &c : cases) {
    // Goes through the create function that takes a ValueFormat, unlike the tests above.
    std::unique_ptr<GrItemFmt> fmt(CreateGrItemFmt(false, UnitFormat(c.id)));
    char lo[32], hi[32];
    EXPECT_EQ(Text(*fmt, c.value, false), c.text);
    EXPECT_STREQ(fmt->GetUnits(), c.units);
    EXPECT_STREQ(fmt->FormatMin(lo, sizeof lo), c.min);
    EXPECT_STREQ(fmt->FormatMax(hi, sizeof hi), c.max);
  }
}

/// A point item of the least a kind must define, and an owner that records
/// the events.
class RecordingOwner : public GrItemParent {
public:
  // Keeps the events in order of arrival, so a test can check their number as well as their
  // content.
  bool ItemEvent(int32_t itemId, int32_t code) override {
    events.push_back({itemId, code});
    return true;
  }
  std::vector<std::pair<int32_t, int32_t>> events;
};

class BarePointItem : public GrPointItem {
public:
  // Gives the id 7 that the event test looks for, and no format, so nothing called on this item
  // may use fmt_. The value starts blank.
  BarePointItem(GrItemParent *parent) : GrPointItem(7, parent, nullptr, kGrBlankValue) {}
  int32_t GetKind() const override { return kGrKindNumeric; }
  void Create(SizedDrawingTools *) override {}
  void Draw(DrawContext *, int32_t, int32_t, bool, bool) override {}
  void Erase(DrawContext *, int32_t, int32_t, DrawBrush *) override {}
  int32_t GetWidth() const override { return 0; }
  int32_t GetHeight() const override { return 0; }
  // Opens the protected Notify to the tests.
  void Send(int32_t code) const { Notify(code); }
};

TEST(GrPointItemTest, SetValueReportsFloatChangesAndNaN) {
  BarePointItem item(nullptr);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The steps run in order on one item, so each flag depends on the row before. The first repeats
  // the blank value the item was built with and is no change; 1 after a NaN is one. 1.0000001f is
  // the next float above 1, so the smallest difference counts.
  struct Step {
    float value;
    bool changed;
  } const steps[] = {{kGrBlankValue, false}, {0, true},   {0, false},  {-0.0f, false}, {1, true},
                     {nan, true},            {nan, true}, {1, true},   {1.0000001f, true}};
  for (const auto &s : steps) {
    EXPECT_EQ(item.SetValue(s.value), s.changed) << s.value;
    // A stored NaN has to be tested with isnan, as it would not compare equal even to itself.
    EXPECT_TRUE(std::isnan(s.value) ? std::isnan(item.GetValue()) : item.GetValue() == s.value);
  }
}

TEST(GrPointItemTest, DefaultsAnswerFalseAndEventsCarryTheId) {
  RecordingOwner owner;
  BarePointItem item(&owner);
  EXPECT_FALSE(item.LButtonDown(1, 1, 0));
  item.MouseMove(2, 2);
  item.LButtonUp(2, 2);
  EXPECT_FALSE(item.MouseHover(1, 1));
  item.Tick();
  EXPECT_FALSE(item.IsToolTipShown());
  EXPECT_FALSE(item.KeyChar('1'));
  EXPECT_FALSE(item.KeyChar(0));
  EXPECT_FALSE(item.KeyDown(13));
  EXPECT_FALSE(item.MouseLeave());
  // None of the default input calls above may send the owner an event.
  EXPECT_TRUE(owner.events.empty());
  item.Send(kGrEventEntered);
  ASSERT_EQ(owner.events.size(), 1u);
  // 7 is the id given in the constructor, 2 the number behind kGrEventEntered.
  EXPECT_EQ(owner.events[0], std::make_pair(7, 2));
  BarePointItem orphan(nullptr);
  orphan.Send(kGrEventEntered); // no owner: nothing to tell
}

} // namespace
