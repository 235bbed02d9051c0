/*
 * Checks the text helpers at their limits: a text that just fits and one that is a character too
 * long, null and empty input, and digit runs beyond the int range. Writes past a buffer are caught
 * by filling the bytes behind it with a known letter and reading them back. ToWideText is compared
 * with the iconv program, so that test needs a shell that finds iconv and a writable /tmp.
 */
#include "base/TextUtils.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(FormatText, CutsAndReportsTruncation) {
  // Each case formats "01234567" followed by 89, ten characters in all, so 11 is the smallest size
  // that holds them with their terminator.
  struct Case {
    int size;
    const char *expected;
    int result;
  } cases[] = {
      {8, "0123456", -1},     // 10 characters into 8 bytes
      {10, "012345678", -1},  // one short of the terminator
      {11, "0123456789", 10}, // exact fit
      {64, "0123456789", 10},
      {1, "", -1},
  };
  for (const Case &c : cases) {
    // One byte more than the largest size, 64, so that buffer[c.size] exists in each case and
    // still holds the fill letter if nothing was written there.
    char buffer[65];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(FormatText(buffer, c.size, "%s%d", "01234567", 89), c.result) << c.size;
    EXPECT_STREQ(buffer, c.expected) << c.size;
    EXPECT_EQ(buffer[c.size], 'x') << "wrote past the size " << c.size;
  }
  EXPECT_EQ(FormatText(nullptr, 10, "abc"), -1);
  char one[4] = "zzz";
  // Size 0 leaves no room even for a terminator, so the old text must stay.
  EXPECT_EQ(FormatText(one, 0, "abc"), -1);
  EXPECT_STREQ(one, "zzz");
}

TEST(CopyText, BoundsAndReturnsWhereCopyingStopped) {
  char buffer[8];
  const char *source = "abcdef";
  // Size 4 leaves room for three characters, so copying stops at the "d".
  EXPECT_EQ(CopyText(buffer, source, 4), source + 3);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(CopyText(buffer, source, 8), source + 6); // at its terminator
  EXPECT_STREQ(buffer, "abcdef");
  EXPECT_EQ(CopyText(buffer, source, 1), source);
  EXPECT_STREQ(buffer, "");
  // Old text goes in first, so that an empty result proves a terminator was written.
  std::strcpy(buffer, "old");
  EXPECT_EQ(CopyText(buffer, nullptr, 8), buffer);
  EXPECT_STREQ(buffer, "");
  std::strcpy(buffer, "old");
  EXPECT_EQ(CopyText(buffer, "", 8), buffer);
  EXPECT_STREQ(buffer, "");
}

TEST(AppendText, NeverWritesBeyondTheBuffer) {
  struct Guarded {
    char text[8];
    // Lies directly behind text, so a write past the eight bytes of text lands here and changes a
    // "G".
    char guard[8];
  } g;
  std::memset(g.guard, 'G', sizeof g.guard);
  std::strcpy(g.text, "abcde");
  // Five characters and a terminator leave room for two more, so only "xy" of the six is added.
  AppendText(g.text, "xyz123", sizeof g.text);
  EXPECT_STREQ(g.text, "abcdexy");
  EXPECT_EQ(std::string(g.guard, 8), "GGGGGGGG");

  std::strcpy(g.text, "ab");
  AppendText(g.text, "cd", sizeof g.text);
  EXPECT_STREQ(g.text, "abcd");
  AppendText(g.text, nullptr, sizeof g.text);
  EXPECT_STREQ(g.text, "abcd");

  // A destination without a terminator inside its size is left alone.
  std::memset(g.text, 'q', sizeof g.text);
  AppendText(g.text, "z", sizeof g.text);
  EXPECT_EQ(std::string(g.text, 8), "qqqqqqqq");
  EXPECT_EQ(std::string(g.guard, 8), "GGGGGGGG");
}

TEST(IsBlank, SeparatorsOnly) {
  EXPECT_TRUE(IsBlank(nullptr));
  EXPECT_TRUE(IsBlank(""));
  EXPECT_TRUE(IsBlank(" ,\t\r\n"));
  EXPECT_FALSE(IsBlank(" x "));
  EXPECT_FALSE(IsBlank(";"));
}

TEST(HasTerminator, LooksOnlyAtTheFirstBytes) {
  // The zero is the third byte: n = 3 just reaches it and n = 2 stops right before it.
  const char bytes[4] = {'a', 'b', 0, 'c'};
  EXPECT_TRUE(HasTerminator(bytes, 3));
  EXPECT_FALSE(HasTerminator(bytes, 2));
  EXPECT_FALSE(HasTerminator(bytes, 0));
  EXPECT_FALSE(HasTerminator(nullptr, 4));
}

TEST(FindNoCase, FindsFirstMatchIgnoringCase) {
  struct Case {
    const char *text;
    const char *pattern;
    int offset; // -1: not found
  } cases[] = {
      {"Hello World", "WORLD", 6},
      {"aaab", "aab", 1}, // overlaps a failed partial match
      {"abababc", "ababc", 2},
      {"xyz", "", 0},
      {"", "", 0},
      {"abc", "abcd", -1},
      {"abc", "x", -1},
      {"ABC\xC9", "c\xC9", 2},  // bytes above 127 compare as they are
      {"abc\xE9", "C\xC9", -1}, // no case folding beyond ASCII
  };
  for (const Case &c : cases) {
    const char *found = FindNoCase(c.text, c.pattern);
    if (c.offset < 0)
      EXPECT_EQ(found, nullptr) << c.text << " / " << c.pattern;
    else
      EXPECT_EQ(found, c.text + c.offset) << c.text << " / " << c.pattern;
  }
  // The cast picks the const overload; a bare nullptr would fit the const and the plain char
  // version equally well and not compile.
  EXPECT_EQ(FindNoCase(static_cast<const char *>(nullptr), "a"), nullptr);
  const char *text = "abc";
  EXPECT_EQ(FindNoCase(text, nullptr), text);
}

TEST(ReplaceAll, SearchesOnAfterEachReplacement) {
  // This would not end if the inserted letters were searched again.
  EXPECT_EQ(ReplaceAll("aaa", "a", "aa"), "aaaaaa");
  EXPECT_EQ(ReplaceAll("a.b.c", ".", "::"), "a::b::c");
  EXPECT_EQ(ReplaceAll("abab", "ab", ""), "");
  EXPECT_EQ(ReplaceAll("xyz", "q", "r"), "xyz");
  EXPECT_EQ(ReplaceAll("xyz", "", "r"), "xyz");
}

TEST(ReplaceFirst, ReplacesInPlace) {
  std::string text = "one two two";
  EXPECT_TRUE(ReplaceFirst(text, "two", "three"));
  EXPECT_EQ(text, "one three two");
  EXPECT_FALSE(ReplaceFirst(text, "four", "x"));
  std::string shortText = "ab";
  EXPECT_FALSE(ReplaceFirst(shortText, "abc", "x"));
  EXPECT_FALSE(ReplaceFirst(shortText, "", "x"));
  EXPECT_EQ(shortText, "ab");
}

// iconv is the independent decoder of Windows-1252.
std::u32string DecodeWithIconv(const std::string &bytes, bool &ok) {
  // mkstemp writes the chosen name into this array, so it cannot be a pointer to a string literal.
  char inPath[] = "/tmp/cp1252-XXXXXX";
  int fd = mkstemp(inPath);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
  // UTF-32LE comes without a byte order mark and with four bytes a character, so on a
  // little-endian machine each fread below gives one code point. Error output is dropped because
  // some callers pass undefined bytes on purpose.
  std::string command = std::string("iconv -f CP1252 -t UTF-32LE ") + inPath + " 2>/dev/null";
  std::FILE *pipe = popen(command.c_str(), "r");
  std::u32string out;
  char32_t c;
  while (pipe && std::fread(&c, sizeof c, 1, pipe) == 1)
    out.push_back(c);
  // The pipe is read to its end first; pclose then waits and gives the command's exit status, so
  // ok turns false when iconv refuses a byte, even if it has already written some characters.
  ok = pipe && pclose(pipe) == 0;
  unlink(inPath);
  return out;
}

TEST(ToWideText, AgreesWithIconv) {
  std::string all;
  // Leaves 250 bytes. Zero is not among them because it would end the text for ToWideText.
  for (int b = 1; b < 256; ++b)
    if (b != 0x81 && b != 0x8D && b != 0x8F && b != 0x90 && b != 0x9D)
      all.push_back(static_cast<char>(b));
  bool ok = false;
  std::u32string expected = DecodeWithIconv(all, ok);
  ASSERT_TRUE(ok);
  std::wstring wide = ToWideText(all.c_str());
  // The loop below uses one index for both texts, so unequal lengths must stop the test here.
  ASSERT_EQ(wide.size(), expected.size());
  for (size_t i = 0; i < wide.size(); ++i)
    EXPECT_EQ(static_cast<char32_t>(wide[i]), expected[i]) << "byte " << static_cast<int>(all[i] & 0xFF);

  for (int undefined : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) {
    // The two good letters show that an undefined byte also discards what was decoded before it.
    std::string text = "ab";
    text.push_back(static_cast<char>(undefined));
    DecodeWithIconv(text, ok);
    EXPECT_FALSE(ok) << undefined;
    EXPECT_TRUE(ToWideText(text.c_str()).empty()) << undefined;
  }
  EXPECT_TRUE(ToWideText(nullptr).empty());
}

TEST(TrailingNumber, FindsTheFinalRunOfDigits) {
  int value = -1;
  const char *text = "Controller12";
  EXPECT_EQ(TrailingNumber(value, text), text + 10);
  EXPECT_EQ(value, 12);
  EXPECT_EQ(TrailingNumber(value, "AB12C"), nullptr);
  EXPECT_EQ(TrailingNumber(value, ""), nullptr);
  EXPECT_EQ(TrailingNumber(value, nullptr), nullptr);
  const char *digits = "007";
  EXPECT_EQ(TrailingNumber(value, digits), digits);
  EXPECT_EQ(value, 7);
  // The number is too large even for 64 bits, so it has to be held at the limit while the digits
  // are read, not afterwards.
  EXPECT_NE(TrailingNumber(value, "X99999999999999999999"), nullptr);
  EXPECT_EQ(value, 2147483647);
}

TEST(NextNumberedName, CountsOnOrAppendsOne) {
  struct Case {
    const char *name;
    const char *next;
  } cases[] = {
      {"Controller12", "Controller13"}, {"Pump", "Pump_1"}, {"AI007", "AI8"}, {"Pump_1", "Pump_2"},
      {"9", "10"},                      {"", "_1"},         {"A99", "A100"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(NextNumberedName(c.name), c.next) << c.name;
  EXPECT_EQ(NextNumberedName(nullptr), "_1");

  std::string longName(300, 'n');
  // The copy is cut to 255 characters first, so the "_1" falls wholly behind the final cut.
  EXPECT_EQ(NextNumberedName(longName.c_str()), std::string(255, 'n'));
  // 999 + 1 has four digits, and 252 + 4 = 256 characters are one too many, so the last 0 of
  // "1000" is cut off.
  std::string longNumbered = std::string(252, 'n') + "999";
  EXPECT_EQ(NextNumberedName(longNumbered.c_str()), std::string(252, 'n') + "100");
}

TEST(ResetAddressTexts, WritesZeroAddresses) {
  char a[16], b[16], c[16], d[4];
  int number = 5;
  // One size serves all four texts, so it must suit the smallest, d with 4 bytes: three characters
  // and the terminator.
  ResetAddressTexts(a, b, c, d, number, 4);
  EXPECT_STREQ(a, "0.0");
  EXPECT_STREQ(d, "0.0");
  // a is passed twice because d is too small for size 16.
  ResetAddressTexts(a, b, c, a, number, 16);
  EXPECT_STREQ(a, "0.0.0.0");
  EXPECT_STREQ(b, "0.0.0.0");
  EXPECT_STREQ(c, "0.0.0.0");
  EXPECT_EQ(number, 0);
}

} // namespace
