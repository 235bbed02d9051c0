/*
 * Runs the formula tokenizer over short formulas and compares the codes and texts it yields. Most
 * cases collect all tokens through Scan; those that need the number, the line count or the state
 * before the first token and after the last step a parser by hand. The remaining cases cover
 * overlong tokens, numbers beyond the int range and the character classes underneath.
 */
#include "defs/FxParser.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Tokens = std::vector<std::pair<int, std::string>>;

// Every token up to the end, with its text.
Tokens Scan(const char *formula) {
  std::unique_ptr<FxParser> parser(CreateFxParser(formula));
  Tokens tokens;
  // Next has to run once before the first read, since a new parser reports code 1 without having a
  // token. The end token is not collected.
  for (parser->Next(); parser->Code() != kFxEndOfText; parser->Next()) {
    tokens.emplace_back(parser->Code(), parser->Text());
    // Stops a parser that never reaches the end from filling memory.
    if (tokens.size() > 10000)
      break;
  }
  return tokens;
}

TEST(FxParser, NamesNumbersAndPunctuation) {
  // There are no decimal numbers: 1.8 comes out as 1, a single dot and 8.
  EXPECT_EQ(Scan("min(t1, t2) * 1.8 + 32"),
            (Tokens{{kFxMin, "min"},
                    {kFxLeftParen, "("},
                    {kFxName, "t1"},
                    {kFxSingleChar, ","},
                    {kFxName, "t2"},
                    {kFxRightParen, ")"},
                    {kFxStar, "*"},
                    {kFxNumber, "1"},
                    {kFxSingleChar, "."},
                    {kFxNumber, "8"},
                    {kFxSingleChar, "+"},
                    {kFxNumber, "32"}}));
  // A run that starts with a digit is a name unless it is all digits.
  EXPECT_EQ(Scan("12ab"), (Tokens{{kFxName, "12ab"}}));
  // Both _ and # count as letters, so they can start a name as well as continue it.
  EXPECT_EQ(Scan("_a#1 #x"), (Tokens{{kFxName, "_a#1"}, {kFxName, "#x"}}));
  EXPECT_EQ(Scan("[]{}=@"), (Tokens{{kFxLeftBracket, "["},
                                    {kFxRightBracket, "]"},
                                    {kFxLeftBrace, "{"},
                                    {kFxRightBrace, "}"},
                                    {kFxEquals, "="},
                                    {kFxAt, "@"}}));
  EXPECT_EQ(Scan("a!b$\xC8"), (Tokens{{kFxName, "a"}, {kFxSingleChar, "!"}, {kFxName, "b"}, {kFxSingleChar, "$"},
                                      {kFxSingleChar, "\xC8"}}));

  std::unique_ptr<FxParser> parser(CreateFxParser("12 1.5"));
  EXPECT_EQ(parser->Code(), kFxSingleChar); // before the first Next
  parser->Next();
  EXPECT_EQ(parser->Code(), kFxNumber);
  EXPECT_EQ(parser->Number(), 12);
  parser->Next();
  // The number belongs to the current token: 1.5 gives 1, then a dot, then 5.
  EXPECT_EQ(parser->Number(), 1);
  parser->Next();
  EXPECT_EQ(parser->Code(), kFxSingleChar);
  parser->Next();
  EXPECT_EQ(parser->Number(), 5);
  parser->Next();
  EXPECT_EQ(parser->Code(), kFxEndOfText);
  parser->Next(); // and it stays there
  EXPECT_EQ(parser->TokenKind(), kFxEndOfText);
  EXPECT_STREQ(parser->TokenText(), "");
}

TEST(FxParser, KeywordsIgnoreCase) {
  const char *keywords[] = {"not", "OR", "And", "dt", "dv", "sin", "cos", "SQRT", "min", "max", "mod", "exp", "log",
                            "pow", "bit"};
  // The list follows the order of the codes, so entry i has code 2 + i, from not at 2 to bit at
  // 16. The text keeps the case it was written in.
  for (int i = 0; i < 15; ++i)
    EXPECT_EQ(Scan(keywords[i]), (Tokens{{kFxNot + i, keywords[i]}})) << keywords[i];
  // Only the whole run counts; "if" is not one of this tokenizer's keywords.
  EXPECT_EQ(Scan("sine notx if"), (Tokens{{kFxName, "sine"}, {kFxName, "notx"}, {kFxName, "if"}}));
}

TEST(FxParser, StringsLinesAndTheEnd) {
  EXPECT_EQ(Scan("\"a b\"c"), (Tokens{{kFxString, "a b"}, {kFxName, "c"}}));
  EXPECT_EQ(Scan("x \"open"), (Tokens{{kFxName, "x"}, {kFxString, "open"}})); // ends with the text
  // The space also ends the hex escape; without it the b would be read as part of the character
  // code.
  EXPECT_EQ(Scan("a\x7F b"), (Tokens{{kFxName, "a"}}));                     // 127 ends the formula

  std::unique_ptr<FxParser> parser(CreateFxParser("x\ny\r\n\nz"));
  parser->Next();
  EXPECT_EQ(parser->Line(), 0);
  // Line feeds are counted while skipping towards a token: one before y gives 1, two more before z
  // give 3, and the carriage return adds nothing.
  parser->Next();
  EXPECT_EQ(parser->Line(), 1);
  parser->Next();
  EXPECT_STREQ(parser->Text(), "z");
  EXPECT_EQ(parser->Line(), 3);

  EXPECT_TRUE(Scan(nullptr).empty());
  EXPECT_TRUE(Scan(" \t\r\n").empty());
}

TEST(FxParser, LongTokensAreCut) {
  const std::string name(300, 'n');
  const std::string formula = name + "+\"" + std::string(400, 's') + "\"";
  auto tokens = Scan(formula.c_str());
  // Three tokens, not more: the 45 characters cut from the name and the 145 cut from the string
  // are skipped, not returned as further tokens.
  ASSERT_EQ(tokens.size(), 3u);
  EXPECT_EQ(tokens[0], (std::pair<int, std::string>{kFxName, std::string(255, 'n')}));
  EXPECT_EQ(tokens[1].second, "+");
  EXPECT_EQ(tokens[2], (std::pair<int, std::string>{kFxString, std::string(255, 's')}));

  // The first number has 20 digits and is held at the limit; the second is exactly the limit and
  // has to come through unchanged.
  std::unique_ptr<FxParser> parser(CreateFxParser("99999999999999999999 2147483647"));
  parser->Next();
  EXPECT_EQ(parser->Code(), kFxNumber);
  EXPECT_EQ(parser->Number(), 2147483647); // held, not wrapped
  parser->Next();
  EXPECT_EQ(parser->Number(), 2147483647);
}

TEST(FxParser, CharacterClasses) {
  struct Case {
    const char *chars;
    int cls;
  } cases[] = {
      {"AZaz_#", kFxLetter}, {"0189", kFxDigit}, {"()*+,-./:;<=>@[]{}", kFxPunctuation}, {"\"", kFxStringQuote},
      {"\x01 \t\n\r", kFxSpace}, {"!$%&'?\\^`|~", kFxOther},
  };
  // The cast matches how the tokenizer reads its text, as unsigned bytes.
  for (const Case &c : cases)
    for (const char *p = c.chars; *p; ++p)
      EXPECT_EQ(FxCharClass(static_cast<unsigned char>(*p)), c.cls) << static_cast<int>(*p);
  EXPECT_EQ(FxCharClass(' '), kFxSpace);
  EXPECT_EQ(FxCharClass(0), kFxEnd);
  EXPECT_EQ(FxCharClass(127), kFxEnd);
  EXPECT_EQ(FxCharClass(200), kFxOther);
  // Where char is signed this passes -56, which has to land in the same class as 200.
  EXPECT_EQ(FxCharClass(static_cast<char>(200)), kFxOther); // a signed char as well
  EXPECT_EQ(FxCharClass(128), kFxOther);
  EXPECT_TRUE(IsFxNameChar('#'));
  EXPECT_TRUE(IsFxNameChar('7'));
  EXPECT_FALSE(IsFxNameChar('.'));
}

} // namespace
