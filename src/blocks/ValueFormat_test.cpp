#include "blocks/ValueFormat.h"

#include "base/NumberTextCases_test.h"
#include "base/RefHolder.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "base/RecordBytes_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Text(const ValueFormat &f, double x, bool withStates, int size = 64) {
  char out[64];
  return f.ValueText(out, size, x, withStates);
}

std::vector<std::string> StateNames(const ValueFormat &f) {
  std::vector<std::string> names;
  for (const auto &s : f.GetStates())
    names.push_back(std::string(s.name) + "=" + std::to_string(static_cast<int>(s.value)));
  return names;
}

TEST(ValueFormat, StatesFromText) {
  struct Case {
    const char *text;
    std::vector<std::string> states;
  };
  const Case cases[] = {
      {"0,Off\r\n1,On", {"Off=0", "On=1"}},
      {"1,On\n\n\n0 , Off \n", {"Off=0", "On=1"}},
      {"1,On\n1,On", {"On=1"}},
      {"1,On\n1,Run", {"On=1", "Run=1"}},
      {"1,On\n1,Run\n1,On", {"On=1", "Run=1"}}, // a repeat further back is a repeat too
      {"x,Open\n5\n2,Two", {"Two=2"}},
      {"-,Dash\n.,Dot\n-3,Minus", {"Minus=-3"}},
      {"7,ABCDEFGHIJKLMNOPQRSTUVWXYZ", {"ABCDEFGHIJKLMNOPQRS=7"}},
      {"", {}},
      {nullptr, {}},
      // The value is one decimal number a float holds, or the line is none.
      {"e5,Foo\n0x10,Hex\ninf,Inf\nnan,NaN\n1e40,Big\n2.5e1 ,Ok", {"Ok=25"}},
  };
  for (const auto &c : cases) {
    ValueFormat f;
    f.SetStatesFromText(c.text);
    EXPECT_EQ(StateNames(f), c.states) << (c.text ? c.text : "(null)");
  }

  ValueFormat f("", 0, -5, 50);
  f.SetStatesFromText("0,Off\r\n1,On");
  EXPECT_EQ(f.GetMin(), 0);
  EXPECT_EQ(f.GetMax(), 1);
  f.SetStatesFromText("nothing here");
  EXPECT_EQ(f.GetMin(), 0); // no states: the range stays
  EXPECT_EQ(f.GetMax(), 1);
}

TEST(ValueFormat, TextsWithStates) {
  ValueFormat f;
  EXPECT_EQ(Text(f, 3, true), "Empty");
  f.SetStatesFromText("0,Off\n1,On");
  EXPECT_EQ(Text(f, 0.4, true), "Off");
  EXPECT_EQ(Text(f, 0.6, true), "On");
  EXPECT_EQ(Text(f, 7, true), "On");
  EXPECT_EQ(Text(f, -7, true), "Off");
  EXPECT_EQ(Text(f, 0.5, true), "Off"); // a tie goes to the first state
  EXPECT_EQ(Text(f, 0.6, true, 2), "O");

  ValueFormat three;
  three.SetStatesFromText("-1,Fault\n0,Off\n5,Run");
  EXPECT_EQ(Text(three, -3, true), ""); // nearest value negative
  EXPECT_EQ(Text(three, 3, true), "Run");
  three.SetRange(-1, 9); // a high end that no state has
  EXPECT_EQ(Text(three, 12, true), "");
  EXPECT_EQ(three.NearestStateValue(12), 9);

  ValueFormat copy;
  copy = three;
  EXPECT_EQ(StateNames(copy), StateNames(three));
  ValueFormat constructed(three);
  EXPECT_EQ(constructed.GetStates().size(), 3u);
}

TEST(ValueFormat, NumberTexts) {
  struct Case {
    int32_t index;
    double x;
    const char *text;
  };
  const Case cases[] = {
      {4, 12.345, " 12.3"}, {0, 3.5, "   4"},      {2, 0.125, "0.13"},  {15, 1234.5, "    1235"},
      {11, 1, "1.0000"},    {0, -1e37, ""},         {3, -1e36, ""},
      {99, 7.6, "   8"},    {-1, 7.6, "   8"}, // outside the table: index 0
      // A half goes away from zero and nothing reads as "-0", as the
      // viewer's pages show the same values; an infinity is no value.
      {1, 20.25, "20.3"},   {1, -20.25, "-20.3"},  {0, -2.5, "  -3"},  {1, -0.04, " 0.0"},
      {1, 21.26f, "21.3"},  {4, HUGE_VAL, ""},     {4, -HUGE_VAL, ""},
  };
  for (const auto &c : cases) {
    ValueFormat f("", c.index, 0, 100);
    EXPECT_EQ(Text(f, c.x, false), c.text) << c.index << " " << c.x;
  }
  EXPECT_NE(Text(ValueFormat(), -9.9e35, false), ""); // just above the no-value marker
  // NaN is no value either: nothing shows, with the format or with states.
  ValueFormat states("", 4, 0, 1);
  EXPECT_EQ(Text(states, std::nan(""), false), "");
  states.SetStatesFromText("0,Off\n1,On");
  EXPECT_EQ(Text(states, std::nan(""), true), "");
}

// A trend shows a point's value as the format prints it; the page graph's
// read-out is held to the same table.
TEST(ValueFormat, AValueReadsAsTheSharedTableOfFormatsHasIt) {
  const std::vector<FormatTextCase> cases = ReadFormatTextCases();
  ASSERT_GT(cases.size(), 30u) << "testdata/numbers/format_value_text.csv";
  for (const FormatTextCase &c : cases) {
    std::string text = Text(ValueFormat("", c.format, 0, 100), std::strtof(c.value.c_str(), nullptr), false);
    text.erase(0, text.find_first_not_of(' '));
    EXPECT_EQ(text, c.trend.value_or("")) << c.line;
  }
}

TEST(ValueFormat, ScaledIntegers) {
  struct Case {
    int32_t index;
    double x;
    int32_t scaled;
  };
  const Case cases[] = {
      {1, 1.25, 13},  {1, -1.25, -13},        {0, 2.5, 3},           {6, 1.2345, 1235},
      {14, -0.00005, -1}, {2, 1e12, INT32_MAX}, {2, -1e12, INT32_MIN}, {1, NAN, 0},
      {40, 2.5, 3},   {11, 1.0f / 3, 3333},
  };
  for (const auto &c : cases)
    EXPECT_EQ(ValueFormat("", c.index, 0, 1).ToScaledInt(c.x), c.scaled) << c.index << " " << c.x;
}

TEST(ValueFormat, TablesAgree) {
  // Each scale is 10 to the power of its format's decimals; the pictures
  // have as many digits after the point.
  const char *const *pictures = ValueFormat::PictureList();
  for (int i = 0; i < ValueFormat::kFormatCount; ++i) {
    int width = 0, decimals = 0;
    ASSERT_EQ(std::sscanf(ValueFormat::FormatStringOf(i), "%%%d.%df", &width, &decimals), 2);
    EXPECT_EQ(ValueFormat::ScaleOf(i), static_cast<int32_t>(std::lround(std::pow(10, decimals)))) << i;
    EXPECT_EQ(ValueFormat::FormatDecimalsOf(i), decimals) << i;
    EXPECT_EQ(ValueFormat::ItemDecimalsOf(i), std::min(decimals, 3)) << i;
    if (i < 15) {
      ASSERT_NE(pictures[i], nullptr);
      EXPECT_STREQ(pictures[i], ValueFormat::PictureOf(i));
      const char *point = std::strchr(pictures[i], '.');
      EXPECT_EQ(point ? static_cast<int>(std::strlen(point + 1)) : 0, decimals) << i;
    }
  }
  for (int32_t outside : {-1, 16, 1 << 30}) { // read as the first format
    EXPECT_EQ(ValueFormat::FormatDecimalsOf(outside), 0) << outside;
    EXPECT_EQ(ValueFormat::ItemDecimalsOf(outside), 0) << outside;
  }
  EXPECT_EQ(pictures[15], nullptr);
  EXPECT_EQ(ValueFormat::PictureOf(15), nullptr);

  const ValueFormat &ram = UnitFormat(UnitFormatId::RamUsage);
  EXPECT_STREQ(ram.GetUnits(), "KB");
  EXPECT_EQ(ram.GetFormatIndex(), 2);
  EXPECT_EQ(ram.GetMin(), 1);
  EXPECT_EQ(ram.GetMax(), 64000);
  EXPECT_EQ(UnitFormat(UnitFormatId::TintCalOffset).GetMin(), -50);
  EXPECT_STREQ(UnitFormat(UnitFormatId::Counts).GetUnits(), "cnts");
  EXPECT_STREQ(UnitFormat(UnitFormatId::RawTemperature).GetUnits(), "oC");
  EXPECT_EQ(UnitFormat(UnitFormatId::RawTemperature).GetMax(), 35);
}

TEST(ValueFormat, Record) {
  ValueFormat f("degF with a long", 5, -40.5f, 250);
  EXPECT_STREQ(f.GetUnits(), "degF with a lon");
  f.SetStatesFromText("1,On");
  auto bytes = RecordBytes([&](pStreamW &w) { f.Write(w); });
  ASSERT_EQ(bytes.size(), 12u + 12u + 28u);
  uint32_t type;
  std::memcpy(&type, bytes.data() + 12, 4);
  EXPECT_EQ(type, 1002u);
  EXPECT_EQ(0, std::memcmp(bytes.data() + 24, "degF with a lon\0", 16));

  pStreamReader top(bytes.data(), static_cast<int32_t>(bytes.size()));
  ValueFormat back;
  back.Read(top);
  EXPECT_STREQ(back.GetUnits(), "degF with a lon");
  EXPECT_EQ(back.GetFormatIndex(), 5);
  EXPECT_EQ(back.GetMin(), 1); // the states set the range before writing
  EXPECT_EQ(back.GetMax(), 1);
  EXPECT_TRUE(back.GetStates().empty());

  // Units without a terminator end inside the field; a short body keeps the
  // fields it cannot fill.
  auto raw = RecordBytes([](pStreamW &w) {
    pStreamWChild r(w, 1002, 126);
    r.Write("0123456789abcdefXX", 18);
  });
  pStreamReader top2(raw.data(), static_cast<int32_t>(raw.size()));
  ValueFormat cut;
  cut.Read(top2);
  EXPECT_STREQ(cut.GetUnits(), "0123456789abcde");
  EXPECT_EQ(cut.GetFormatIndex(), 0);
  EXPECT_EQ(cut.GetMax(), 100);
}

} // namespace
