/*
 * Checks the escapes mostly through tables of input and expected output, with bytes spelled as
 * "\x" escapes so that the source file's own encoding plays no part. Two tests go over all byte
 * values from 1 to 255, leaving out 0 because it ends a C string. The URL encoder is also compared
 * with Python's, which is skipped or failed when python3 is missing, and the decoder is checked by
 * undoing the encoder.
 */
#include "base/TextEscape.h"

#include "base/TestPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs HtmlEscape on a buffer filled with 'X', so a missing terminator or an unset last byte
// shows. outSize must be at least 1 here, because the last element is read; the size 0 case is
// tested without this helper.
std::string Html(const std::string &text, int32_t outSize = 1024) {
  std::vector<char> out(static_cast<size_t>(outSize), 'X');
  HtmlEscape(text.c_str(), out.data(), outSize);
  EXPECT_EQ(out.back(), 0);
  return out.data();
}

TEST(HtmlEscapeTest, EscapesAsTheTableSays) {
  const struct {
    const char *text;
    const char *expected;
  } cases[] = {
      {"a\nb", "a <br> b"},
      {"\t", "&nbsp;&nbsp;&nbsp;&nbsp;"},
      {"say \"hi\"", "say 'hi'"},
      {"it's", "it's"},
      {"C:\\dir", "C:&#92;dir"},
      {"<b>&amp;</b>", "<b>&amp;</b>"},
      {"\x7f", "\x7f"},
      {"\x80", ""},
      {"a\rb\x01\x1f", "ab"},
      {"\xe9\xe0\xe8\xf9\xe7\xf4\xee\xe2\xea",
       "&eacute;&agrave;&egrave;&ugrave;&ccedil;&ocirc;&icirc;&acirc;&ecirc;"},
      {"\xc9t\xe9 \xff", "t&eacute; "}, // letters the table does not list are dropped
  };
  for (const auto &c : cases)
    EXPECT_EQ(Html(c.text), c.expected) << c.text;
}

// Size 4 leaves room for three characters and the terminator, size 1 for the terminator alone.
// Size 0 must not write even that, hence the single 'X' that has to survive.
TEST(HtmlEscapeTest, CutsToTheOutputSize) {
  EXPECT_EQ(Html("abcdef", 4), "abc");
  EXPECT_EQ(Html("abc", 1), "");
  EXPECT_EQ(Html("\xe9", 5), "&eac");
  char untouched = 'X';
  HtmlEscape("abc", &untouched, 0);
  EXPECT_EQ(untouched, 'X');
  char out[4];
  HtmlEscape(nullptr, out, sizeof out);
  EXPECT_STREQ(out, "");
}

// Ties kHtmlEscapeMaxGrowth to the real table: the tab gives four times the six characters of
// "&nbsp;", which is 24. A longer replacement added to the table makes this fail until the
// constant follows. The 64-byte buffer must stay larger than the longest replacement, or the cut
// would hide the growth.
TEST(HtmlEscapeTest, NoByteGrowsBeyondTheLargestEntity) {
  size_t longest = 0;
  for (int c = 1; c < 256; ++c) {
    const char text[2] = {static_cast<char>(c), 0};
    char out[64];
    HtmlEscape(text, out, sizeof out);
    longest = std::max(longest, std::strlen(out));
  }
  EXPECT_EQ(longest, static_cast<size_t>(kHtmlEscapeMaxGrowth));
}

TEST(UrlEncodeTest, EncodesAsTheTableSays) {
  const struct {
    const char *text;
    const char *expected;
  } cases[] = {
      {"a b&c", "a+b%26c"},
      {"\xe9", "%e9"},
      {"AZaz09-./:_~", "AZaz09-./:_~"},
      {"100%", "100%25"},
      {"+\"\x01\x7f\xff", "%2b%22%01%7f%ff"},
      {"", ""},
  };
  // The returned buffer is a temporary that lives until the end of the whole statement, so get()
  // stays valid for the comparison.
  for (const auto &c : cases)
    EXPECT_STREQ(UrlEncode(c.text).get(), c.expected) << c.text;
  EXPECT_STREQ(UrlEncode(nullptr).get(), "");
}

TEST(UrlEncodeTest, AgreesWithPythonsQuotePlus) {
  SKIP_WITHOUT_PEER(HavePython(), "python3");
  std::string all;
  for (int c = 1; c < 256; ++c)
    all += static_cast<char>(c);
  // quote_plus with "/:" kept and lower-case hexadecimal digits is the same encoding.
  auto expected = RunPeer("python3 -c \"import re, urllib.parse as u; "
                          "s = u.quote_plus(bytes(range(1, 256)), safe='/:'); "
                          "print(re.sub('%..', lambda m: m.group(0).lower(), s), end='')\"");
  // Stops the test here if the peer failed, since the next line reads the optional's value. The
  // script prints with end='' because a trailing line feed would count as a difference.
  ASSERT_TRUE(expected);
  EXPECT_EQ(UrlEncode(all.c_str()).get(), *expected);
}

TEST(UrlDecodeTest, DecodesAsTheTableSays) {
  const struct {
    const char *text;
    const char *expected;
  } cases[] = {
      {"a+b%2Fc", "a b/c"},
      {"100%", "100%"},
      {"%4", "%4"},
      {"%zz%41%6a", "%zzAj"},
      {"%%41", "%A"},
      {"", ""},
  };
  for (const auto &c : cases) {
    // Just the size UrlDecode asks for: decoding never lengthens a text, as three characters
    // become one or each is copied singly. In "%%41" the first "%" has no two digits after it and
    // is copied, then "%41" gives "A".
    std::vector<char> out(std::strlen(c.text) + 1, 'X');
    UrlDecode(out.data(), c.text);
    EXPECT_STREQ(out.data(), c.expected) << c.text;
  }
}

// A literal "+" survives the round trip because it is encoded as "%2b", while a bare "+" stands
// for a space.
TEST(UrlDecodeTest, UndoesUrlEncodeForEveryByte) {
  std::string all;
  for (int c = 1; c < 256; ++c)
    all += static_cast<char>(c);
  auto encoded = UrlEncode(all.c_str());
  std::vector<char> decoded(std::strlen(encoded.get()) + 1);
  UrlDecode(decoded.data(), encoded.get());
  EXPECT_EQ(std::string(decoded.data()), all);
}

TEST(HasPercentEscapeTest, LooksBeforeTheFirstSpaceOrLineFeed) {
  EXPECT_TRUE(HasPercentEscape("a%20b"));
  EXPECT_TRUE(HasPercentEscape("%Af"));
  EXPECT_FALSE(HasPercentEscape("100%"));
  EXPECT_FALSE(HasPercentEscape("%g0"));
  EXPECT_FALSE(HasPercentEscape("a b%20"));
  EXPECT_FALSE(HasPercentEscape("a\n%20"));
  EXPECT_FALSE(HasPercentEscape(nullptr));
}

TEST(MakeIdentifierTest, ReplacesAndCuts) {
  const struct {
    const char *text;
    int32_t count;
    const char *expected;
  } cases[] = {
      {"Temp-1 A", 10, "Temp_1_A"},
      {"Temp-1 A", 4, "Temp"},
      {"caf\xe9_x", 10, "caf__x"},
      {"", 10, ""},
      {nullptr, 10, ""},
      {"abc", 0, ""},
  };
  for (const auto &c : cases) {
    char out[16];
    // The 'X' filling makes a missing terminator visible, also for count 0 and null text, where
    // the terminator is the only byte written.
    std::memset(out, 'X', sizeof out);
    EXPECT_STREQ(MakeIdentifier(out, c.text, c.count), c.expected);
  }
}

// A name as typed: each character of a UTF-8 text becomes one "_", however
// many bytes it takes; a text that is not UTF-8 is Windows-1252, a character
// to a byte.
TEST(MakeIdentifierTest, ATypedNameIsReadByCharacters) {
  // Some literals are split in two because a "\x" escape takes in every hexadecimal digit that
  // follows: unsplit, the "b" after "\x9c" would become part of the number.
  const struct {
    const char *text;
    int32_t count;
    const char *expected;
  } cases[] = {
      {"\xc3\x9c" "bersicht Stra\xc3\x9f" "e", 255, "_bersicht_Stra_e"},
      {"Boiler Room-1", 255, "Boiler_Room_1"},
      {"\xe2\x82\xac" "5 \xf0\x9f\x94\xa5", 255, "_5__"}, // three and four bytes
      {"caf\xe9_x", 255, "caf__x"},                         // Windows-1252
      {"\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4", 3, "___"},     // count in characters
      {"\xc3", 255, "_"},                                   // a cut sequence is no UTF-8
      {nullptr, 10, ""},
  };
  for (const auto &c : cases) {
    char out[256];
    std::memset(out, 'X', sizeof out);
    // A null text is replaced in the message, as streaming a null char pointer is not allowed.
    EXPECT_STREQ(MakeTypedIdentifier(out, c.text, c.count), c.expected) << (c.text ? c.text : "(null)");
  }
  // The byte filter is left as it is: it names sites on the server.
  char out[32];
  // The same two-byte letter gives two "_" here, where MakeTypedIdentifier gives one.
  EXPECT_STREQ(MakeIdentifier(out, "Stra\xc3\x9f" "e", 31), "Stra__e");
}

// 0x1F shows that only the low four bits count. The values for 'g' and '%' pin the plain
// subtraction of 87 for characters that are no digits.
TEST(HexDigitTest, LowerDigitsAndValues) {
  EXPECT_EQ(HexDigitLower(0), '0');
  EXPECT_EQ(HexDigitLower(10), 'a');
  EXPECT_EQ(HexDigitLower(0x1F), 'f');
  const struct {
    char c;
    int value;
  } values[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'F', 15}, {'g', 16}, {'%', '%' - 87}};
  for (const auto &v : values)
    EXPECT_EQ(HexDigitValue(v.c), v.value) << v.c;
}

} // namespace
