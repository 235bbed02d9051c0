/*
 * Checks the value classes and the item definitions against literal results, without a window or
 * an application object. Value objects are built directly and read through several of their
 * accessors, so one input shows how its text, integer and double readings differ. The cutting
 * tests place a multi-byte character exactly across the limit, where a wrong cut would also change
 * the encoding the text is read in. The last test covers how definitions match control ids and how
 * a table of them is searched.
 */
#include "forms/FormValue.h"
#include "forms/ItemDef.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

TEST(FormValueTest, TextValueReadings) {
  // The columns differ on purpose: separators and "auto" are blank as integers but 0.0 as a
  // double, and only the empty text gives the blank double. The smallest int32_t is written as
  // -2147483647 - 1 because 2147483648 does not fit an int.
  struct Case {
    const char *text;
    int32_t asInt;
    int64_t asInt64;
    double asDouble;
  } cases[] = {
      {"", FormBlankInt, FormBlankInt64, -9.999999933815813e36},
      {" , ", FormBlankInt, FormBlankInt64, 0.0},
      {"\t\r\n", FormBlankInt, FormBlankInt64, 0.0},
      {"AUTO", FormBlankInt, FormBlankInt64, 0.0},
      {"auto", FormBlankInt, FormBlankInt64, 0.0},
      {" auto", 0, 0, 0.0}, // only the whole text counts as "auto"
      {"12abc", 12, 12, 12.0},
      {"abc", 0, 0, 0.0},
      {"  -7.5", -7, -7, -7.5},
      {"99999999999", 2147483647, 99999999999LL, 99999999999.0},
      {"-99999999999", -2147483647 - 1, -99999999999LL, -99999999999.0},
  };
  for (const Case &c : cases) {
    TextValue v(c.text);
    EXPECT_EQ(v.kind(), kFormValueText);
    EXPECT_STREQ(v.text(), c.text);
    EXPECT_EQ(v.getint(), c.asInt) << '"' << c.text << '"';
    EXPECT_EQ(v.getint64(), c.asInt64) << '"' << c.text << '"';
    EXPECT_EQ(v.getdouble(), c.asDouble) << '"' << c.text << '"';
  }
  // The blank 64-bit integer is FormBlankInt sign-extended.
  EXPECT_EQ(FormBlankInt64, -2147483646LL);
  EXPECT_EQ(FormBlankInt, static_cast<int32_t>(0x80000002u));
}

TEST(FormValueTest, TextValueKeepsAtMost8191Bytes) {
  // With ASCII each byte becomes one UTF-16 unit, so both limits show as 8191.
  std::string big(9000, 'x');
  TextValue v(big);
  EXPECT_EQ(std::string(v.text()).size(), 8191u);
  EXPECT_EQ(std::u16string(v.wtext()).size(), 8191u);
}

TEST(FormValueTest, ALongTextIsCutBeforeTheCharacterThatDoesNotFitWhole) {
  // "Grüße " is 8 bytes; after the two bytes in front the 8191st byte falls
  // inside a "ß" (cut there, the text would be Windows-1252: "GrÃ¼...").
  std::string long1252 = "xx";
  // Behind "xx", 1023 blocks of 8 bytes end at byte 8186, and byte 8191 is the fifth of the next
  // block, the first half of "ß"; 8190 bytes remain. For 255 the sum is 2 + 31 * 8 + 5, so 254
  // remain. The literal is split before "e" because a hex escape would take that letter as another
  // digit.
  while (long1252.size() < 9000)
    long1252 += "Gr\xC3\xBC\xC3\x9F" "e ";
  std::string mixed = "xx";
  while (mixed.size() < 8189)
    mixed += 'y';
  // The character would take bytes 8190 to 8193, so the cut falls back to 8189 although two more
  // bytes are free.
  mixed += "\xF0\x9F\x98\x80 tail"; // a 4-byte character over the end
  struct Case {
    const char *what;
    std::string text;
    size_t max;
    std::string expected;
  };
  const Case cases[] = {
      {"two-byte character over the end", long1252, 8191, long1252.substr(0, 8190)},
      {"four-byte character over the end", mixed, 8191, mixed.substr(0, 8189)},
      {"Windows-1252 bytes are cut where they reach the end", std::string(8190, 'a') + "\xFC\xDF" "e", 8191,
       std::string(8190, 'a') + "\xFC"},
      {"custom value's text", long1252.substr(0, 300), 255, long1252.substr(0, 254)},
  };
  for (const Case &c : cases) {
    // max also picks the class under test: 255 stands for UserTypeValue, anything else for
    // TextValue.
    const std::string cut =
        c.max == 255 ? UserTypeValue(1, 0, c.text.c_str()).text() : TextValue(c.text).text();
    EXPECT_EQ(cut, c.expected) << c.what;
    const std::u16string wide = c.max == 255 ? std::u16string(UserTypeValue(1, 0, c.text.c_str()).wtext())
                                             : std::u16string(TextValue(c.text).wtext());
    // Half a "ü" or "ß" would leave a lone C3 byte, make the text invalid UTF-8 and turn each C3
    // into U+00C3.
    EXPECT_EQ(wide.find(u'\u00C3'), std::u16string::npos) << c.what << ": read as Windows-1252";
  }
  EXPECT_EQ(std::u16string(TextValue(long1252).wtext()).substr(0, 8), u"xxGrüße ");
}

TEST(FormValueTest, WideTextFromUtf8OrWindows1252) {
  EXPECT_EQ(std::u16string(TextValue("Gr\xC3\xBC\xC3\x9F" "e").wtext()), u"Grüße");
  // Bytes that are not UTF-8 are read as Windows-1252 (projects written on Windows).
  EXPECT_EQ(std::u16string(TextValue("\x80 caf\xE9").wtext()), u"€ café");
  EXPECT_EQ(std::u16string(TextValue("\xF0\x9F\x98\x80").wtext()), u"\U0001F600");
  EXPECT_EQ(Utf16ToText(u"€ café \U0001F600"), "\xE2\x82\xAC caf\xC3\xA9 \xF0\x9F\x98\x80");
  // A high surrogate followed by an ordinary letter: it alone is replaced, and the "b" after it is
  // kept.
  const char16_t lone[] = {u'a', 0xD800, u'b', 0};
  EXPECT_EQ(Utf16ToText(lone), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(std::u16string(UserTypeValue(3, 42, "Gr\xC3\xBC\xC3\x9F").wtext()), u"Grüß");
}

TEST(FormValueTest, NumValueTruncatesTowardZero) {
  NumValue pos(2.75);
  EXPECT_EQ(pos.kind(), kFormValueDouble);
  EXPECT_EQ(pos.getint(), 2);
  EXPECT_EQ(pos.getint64(), 2);
  EXPECT_STREQ(pos.text(), "2.750000");
  EXPECT_EQ(std::u16string(pos.wtext()), u"2.750000");
  EXPECT_EQ(NumValue(-2.75).getint(), -2);
  EXPECT_FLOAT_EQ(NumValue(0.1).getfloat(), 0.1f);

  NumValue whole(int32_t(-42));
  EXPECT_EQ(whole.kind(), kFormValueInt);
  EXPECT_STREQ(whole.text(), "-42");
  EXPECT_EQ(whole.getdouble(), -42.0);
  // Out-of-range and NaN doubles saturate instead of overflowing.
  EXPECT_EQ(NumValue(1e300).getint(), 2147483647);
  EXPECT_EQ(NumValue(-1e300).getint64(), INT64_MIN);
  EXPECT_EQ(NumValue(std::nan("")).getint(), 0);
}

TEST(FormValueTest, Int64UserAndSelectListValues) {
  Int64Value t(0x123456789ALL);
  EXPECT_EQ(t.kind(), kFormValueDateTime);
  EXPECT_STREQ(t.text(), "78187493530");
  EXPECT_EQ(t.getint64(), 0x123456789ALL);
  // The low 32 bits are kept as they are, with no saturation as in NumValue.
  EXPECT_EQ(t.getint(), 0x3456789A);
  EXPECT_EQ(t.getdouble(), 78187493530.0);

  UserTypeValue u(3, 77, "label");
  EXPECT_EQ(u.kind(), kFormValueUser + 3);
  EXPECT_EQ(u.user(), 77);
  EXPECT_STREQ(u.text(), "label");
  EXPECT_EQ(u.getint(), 0);

  SelectListValue s({0, 5, 33});
  EXPECT_EQ(s.kind(), kFormValueSelectList);
  EXPECT_STREQ(s.text(), "Bitmask");
  EXPECT_EQ(s.count(), 64); // a multiple of 32
  EXPECT_EQ(s.getint(), 64);
  EXPECT_EQ(s.selectlist(), &s);
  for (int32_t row : {0, 5, 33})
    EXPECT_TRUE(s.at(row)) << row;
  // Rows 1, 32 and 34 are covered but clear; -1, 64 and 1000 lie outside the 64 covered rows and
  // must answer false as well.
  for (int32_t row : {-1, 1, 32, 34, 64, 1000})
    EXPECT_FALSE(s.at(row)) << row;
  EXPECT_EQ(SelectListValue().count(), 0);
  EXPECT_EQ(TextValue("x").selectlist(), nullptr);
}

TEST(FormValueTest, BlankDoubleThreshold) {
  EXPECT_TRUE(IsFormBlankDouble(-1e36));
  // Rounding to single precision moves the threshold slightly above -1e36, so the plain literal
  // -1e36 also counts as blank.
  EXPECT_TRUE(IsFormBlankDouble(-9.999999616903162e35)); // the threshold itself
  EXPECT_TRUE(IsFormBlankDouble(-1e37));
  EXPECT_FALSE(IsFormBlankDouble(-9.9e35));
  EXPECT_FALSE(IsFormBlankDouble(0));
}

TEST(ItemDefTest, MatchingKindsAndDefaults) {
  // The range may be given high end first: the first argument stays the id, while low and high
  // come out sorted.
  RadioGrpDef radios(1005, 1001, 4);
  EXPECT_EQ(radios.id(), 1005);
  EXPECT_EQ(radios.low, 1001);
  EXPECT_EQ(radios.high, 1005);
  for (int32_t id = 1000; id <= 1006; ++id)
    EXPECT_EQ(radios.matches(id), id >= 1001 && id <= 1005) << id;
  EXPECT_TRUE(radios.iskind(kRadioGrpDef));
  EXPECT_FALSE(radios.iskind(kAnyItemDef));
  EXPECT_EQ(radios.anchor(), 4u);

  // Without image arrays the pointers still lead to a 0 entry, so a reader can look at the first
  // element without a null test.
  ListItemDef list(1010, "Name\tValue", 0);
  ASSERT_NE(list.icons, nullptr);
  EXPECT_EQ(list.icons[0], 0);
  EXPECT_EQ(list.overlays[0], 0);
  EXPECT_EQ(list.states[0], 0);
  TreeItemDef tree(1011, static_cast<const int32_t *>(nullptr));
  EXPECT_EQ(tree.imageCount, 0);
  EXPECT_EQ(tree.icons[0], 0);

  AnyItemDef a(1020, kAnchorFollowRight);
  EditItemDef e(1021, EditItemDef::kReportEveryChange);
  FormItemDef f(300, 2050, 2051, kAnchorStretchHorizontal);
  // The null pointer ends the table. Id 1003 finds the radio group through its range, and 999 runs
  // to the end and gives null.
  const ItemDef *const table[] = {&radios, &a, &e, &f, &list, &tree, nullptr};
  EXPECT_EQ(FindItemDef(table, 1003), &radios);
  EXPECT_EQ(FindItemDef(table, 1020), &a);
  EXPECT_EQ(FindItemDef(table, 300), &f);
  EXPECT_EQ(FindItemDef(table, 999), nullptr);
  EXPECT_EQ(FindItemDef(nullptr, 1020), nullptr);
}

} // namespace
