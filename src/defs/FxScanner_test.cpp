/*
 * Checks the scanner through its public calls: token codes, numbers, errors, names and offsets.
 * Most checks compare the code list that the Codes helper collects from a whole text; the others
 * step a scanner by hand to look at one token's value or name. The locale test changes settings of
 * the whole process and puts them back before it asserts.
 */
#include "defs/FxScanner.h"

#include "base/TestPeer.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The codes up to the end of the text.
std::vector<int32_t> Codes(const char *text) {
  // The limit of 1000 codes ends the loop even if a scanner fault kept the end from coming; an
  // illegal character leaves here as an exception.
  FxScanner scanner(text);
  std::vector<int32_t> codes;
  while (scanner.Current().Code() != kTokEos && codes.size() < 1000) {
    codes.push_back(scanner.Current().Code());
    scanner.Advance();
  }
  return codes;
}

std::string IdentOf(const Token &token) {
  char name[Token::kIdentSize];
  token.Ident(name);
  return name;
}

TEST(FxScanner, Tokens) {
  FxScanner scanner("SIN(x)");
  EXPECT_EQ(scanner.Current().Code(), kTokSin);
  scanner.Advance();
  EXPECT_EQ(scanner.Current().Code(), kTokLeftParen);
  scanner.Advance();
  EXPECT_EQ(scanner.Current().Code(), kTokIdent);
  EXPECT_EQ(IdentOf(scanner.Current()), "x");
  scanner.Advance();
  EXPECT_EQ(scanner.Current().Code(), kTokRightParen);
  scanner.Advance();
  EXPECT_EQ(scanner.Current().Code(), kTokEos);
  scanner.Advance();
  EXPECT_EQ(scanner.Current().Code(), kTokEos); // the end repeats

  EXPECT_EQ(Codes("a<>b"), (std::vector<int32_t>{kTokIdent, kTokNeq, kTokIdent}));
  EXPECT_EQ(Codes("a!=b"), (std::vector<int32_t>{kTokIdent, kTokNeq, kTokIdent}));
  // A space inside the pair splits it into two operators.
  EXPECT_EQ(Codes("a< >b"), (std::vector<int32_t>{kTokIdent, kTokLt, kTokGt, kTokIdent}));
  // Pairs are taken greedily from the left: "<=", ">=", then "=!" is no pair.
  EXPECT_EQ(Codes("<=>=!&|*+,-/="), (std::vector<int32_t>{kTokLe, kTokGe, kTokNot, kTokAnd, kTokOr, kTokStar, kTokPlus,
                                                          kTokComma, kTokMinus, kTokDiv, kTokEq}));
  EXPECT_EQ(Codes("'x'"), (std::vector<int32_t>{kTokSkip, kTokIdent, kTokSkip}));
  EXPECT_EQ(Codes("NOT or And IF dt dv sin cos sqrt MIN max mod exp log pow bit iff"),
            (std::vector<int32_t>{kTokNot, kTokOr, kTokAnd, kTokIf, kTokDt, kTokDv, kTokSin, kTokCos, kTokSqrt, kTokMin,
                                  kTokMax, kTokMod, kTokExp, kTokLog, kTokPow, kTokBit, kTokIdent}));
  EXPECT_EQ(Codes("a\x7F+"), (std::vector<int32_t>{kTokIdent})); // 127 ends the text
  EXPECT_TRUE(Codes(nullptr).empty());
}

TEST(FxScanner, Numbers) {
  // Shows an exponent, a number that runs into a name, and a hexadecimal number.
  FxScanner scanner("3.5e2 12ab 0x10");
  EXPECT_EQ(scanner.Current().Code(), kTokNumber);
  EXPECT_EQ(scanner.Current().Value(), 350.0);
  scanner.Advance();
  EXPECT_EQ(scanner.Current().Value(), 12.0); // then the name
  scanner.Advance();
  EXPECT_EQ(IdentOf(scanner.Current()), "ab");
  scanner.Advance();
  EXPECT_EQ(scanner.Current().Value(), 16.0); // as the C library reads it
}

TEST(FxScanner, NumbersIgnoreTheLocale) {
  // The decimal point is a period whatever the program's locale says: build a
  // locale with a decimal comma with localedef and read a number under it.
  const auto folder = std::filesystem::temp_directory_path() / ("fx_locale_" + std::to_string(getpid()));
  // The process id in the folder name keeps test runs at the same time apart.
  std::filesystem::create_directories(folder);
  const std::string target = (folder / "de_DE.UTF-8").string();
  if (!RunPeer("localedef -i de_DE -f UTF-8 " + target + " >/dev/null 2>&1 && echo ok")) {
    std::filesystem::remove_all(folder);
    GTEST_SKIP() << "localedef could not build a German locale";
  }
  // Copied into a string because a later setlocale call may overwrite the text it returned.
  const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
  // The C library looks for locales in the folder LOCPATH names.
  setenv("LOCPATH", folder.c_str(), 1);
  const bool switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  double plain = 0, scanned = 0;
  if (switched) {
    // The plain strtod stops at the period and gives 2.0, which proves that the comma locale is in
    // force; without that the scanner's 2.25 would show nothing.
    plain = std::strtod("2.25", nullptr);
    scanned = FxScanner("2.25").Current().Value();
  }
  // Everything is restored before the assertions, since a failing ASSERT_TRUE leaves the test at
  // once.
  std::setlocale(LC_NUMERIC, saved.c_str());
  unsetenv("LOCPATH");
  std::filesystem::remove_all(folder);
  ASSERT_TRUE(switched);
  EXPECT_EQ(plain, 2.0); // the locale reads a comma
  EXPECT_EQ(scanned, 2.25);
}

TEST(FxScanner, IllegalCharacters) {
  // Some texts fail in the constructor (".5", since a number must begin with a digit), others only
  // on a later Advance ("a @"), so both stand inside the try.
  for (const char *text : {".5", "a @", "x ; y", "\"s\"", "\xC8", "a[1]", "$", "#1"}) {
    SCOPED_TRACE(text);
    try {
      FxScanner scanner(text);
      while (scanner.Current().Code() != kTokEos)
        scanner.Advance();
      ADD_FAILURE() << "no error";
    } catch (const FxSyntaxError &e) {
      EXPECT_STREQ(e.what(), "Illegal character");
    }
  }
  // The illegal character reads as the end; scanning on reads what follows.
  FxScanner scanner("a ? b");
  // The constructor has read a; this call meets the question mark, and the token it leaves is
  // checked next.
  EXPECT_THROW(scanner.Advance(), FxSyntaxError);
  EXPECT_EQ(scanner.Current().Code(), kTokEos);
  scanner.Advance();
  EXPECT_EQ(IdentOf(scanner.Current()), "b");
}

TEST(FxScanner, IdentifiersAndNames) {
  // 45 letters exceed the 39 an identifier keeps, so this shows both the cut and the step over the
  // full run.
  const std::string text = std::string(45, 'q') + "+1";
  FxScanner scanner(text.c_str());
  EXPECT_EQ(scanner.Current().Code(), kTokIdent);
  EXPECT_EQ(IdentOf(scanner.Current()), std::string(39, 'q'));
  EXPECT_EQ(scanner.Current().Name(), "Identifier: " + std::string(39, 'q'));
  // Room for three characters and the terminator.
  char small[4];
  scanner.Current().Ident(small, sizeof small);
  EXPECT_STREQ(small, "qqq");
  scanner.Advance();
  EXPECT_EQ(scanner.Current().Code(), kTokPlus); // past the whole run
  EXPECT_EQ(IdentOf(scanner.Current()), "");
  EXPECT_EQ(scanner.Current().Value(), 0.0);
  scanner.Advance();
  EXPECT_STREQ(scanner.Current().Name(), "Number: 1.000000");

  EXPECT_STREQ(Token(kTokLeftParen).Name(), "'('");
  EXPECT_STREQ(Token(kTokRightParen).Name(), "')'");
  EXPECT_STREQ(Token(kTokComma).Name(), "COMMA");
  EXPECT_STREQ(Token(kTokSin).Name(), "SQRT"); // entries 30 to 39 are not the keywords' names
  EXPECT_STREQ(Token(kTokMod).Name(), "MOD");
  EXPECT_STREQ(Token(kTokBit).Name(), "BIT");
  EXPECT_STREQ(Token(99).Name(), "TOKEN 99");

  EXPECT_TRUE(IsFxKeyword("If"));
  EXPECT_TRUE(IsFxKeyword("SQRT"));
  EXPECT_FALSE(IsFxKeyword("iff"));
  EXPECT_FALSE(IsFxKeyword(""));
  EXPECT_FALSE(IsFxKeyword(nullptr));
}

TEST(FxScanner, Position) {
  // Offsets count from the start of the text, leading spaces included: ab at 2, + at 5, 12 at 7,
  // and the end at 9, the length of the text.
  FxScanner scanner("  ab + 12");
  EXPECT_EQ(scanner.Position(), 2);
  scanner.Advance();
  EXPECT_EQ(scanner.Position(), 5);
  scanner.Advance();
  EXPECT_EQ(scanner.Position(), 7);
  scanner.Advance();
  EXPECT_EQ(scanner.Position(), 9);
}

} // namespace
