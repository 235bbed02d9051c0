/*
 * Checks sTokens, cTokens and CharInSet against literal expectations. TokensOf turns a tokenizer
 * into a vector of strings, so one comparison covers count, order and content. Out-of-range
 * indexes need direct Token calls, because the helper stays below Count().
 */
#include "base/sTokens.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::string> TokensOf(const ITokens &tokens) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < tokens.Count(); ++i)
    out.emplace_back(tokens.Token(i));
  return out;
}

using Tokens = std::vector<std::string>;

// Null separators select the default set, whereas "" is a real set with no members.
struct SplitCase {
  const char *text;
  const char *separators;
  bool trim;
  Tokens expected;
};

TEST(sTokensTest, SplitsAsTheTableSays) {
  // A quote alone never starts a token: the pair in x "" y adds nothing, while in a""b the open
  // token continues across it.
  const SplitCase cases[] = {
      {"  a, b,,\"c d\" ", nullptr, false, {"a", "b", "c d"}},
      {"", nullptr, false, {}},
      {nullptr, nullptr, false, {}},
      {" ,\t\r\n,, ", nullptr, false, {}},
      {"\"\"", nullptr, false, {}},         // an empty pair of quotes adds nothing
      {"a\"\"b", nullptr, false, {"ab"}},   // quotes inside a token are dropped
      {"\"a, b", nullptr, false, {"a, b"}}, // an unclosed quote runs to the end
      {"x \"\" y", nullptr, false, {"x", "y"}},
      {"one two\tthree", "\t", false, {"one two", "three"}},
      {"l1\r\n\r\nl2\n", "\r\n", false, {"l1", "l2"}},
      {"http://host:80//a/", "/", true, {"http:", "host:80", "a"}},
      {"\" a \",b", nullptr, false, {" a ", "b"}},
      {"\" a \",b", nullptr, true, {"a", "b"}},
      {"\", \" x", nullptr, true, {"", "x"}}, // trimming may leave an empty token
      {"a|b", "", false, {"a|b"}},            // an empty set splits nothing
      {"caf\xe9 \xff", nullptr, false, {"caf\xe9", "\xff"}},
  };
  for (const SplitCase &c : cases) {
    sTokens tokens(c.text, c.separators, c.trim);
    EXPECT_EQ(TokensOf(tokens), c.expected) << (c.text ? c.text : "(null)");
  }
}

TEST(sTokensTest, TokenIndexOutsideTheList) {
  sTokens empty("");
  EXPECT_EQ(empty.Count(), 0);
  EXPECT_STREQ(empty.Token(0), "");
  // The empty-list check precedes the clamp of negative indexes to 0, so there is no first token
  // to fall back on.
  EXPECT_STREQ(empty.Token(-1), "");

  sTokens two("a b");
  EXPECT_STREQ(two.Token(2), "");
  EXPECT_STREQ(two.Token(1000), "");
  EXPECT_STREQ(two.Token(-5), "a"); // a negative index gives the first token
}

TEST(sTokensTest, KeepsItsOwnCopyOfTheText) {
  std::string text = "alpha beta";
  sTokens tokens(text.c_str());
  // Overwrites the source before the tokens are read; pointers into it would show x characters or
  // dangle.
  text.assign("xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx");
  EXPECT_EQ(TokensOf(tokens), (Tokens{"alpha", "beta"}));
}

TEST(cTokensTest, DefaultsEmptyAndCopiesAndAssigns) {
  cTokens empty;
  EXPECT_EQ(empty.Count(), 0);
  EXPECT_STREQ(empty.Token(0), "");

  // Destroyed before the comparisons, so the copies must own their buffers. Token starts are
  // offsets, which stay valid in a copied buffer.
  auto original = std::make_unique<cTokens>("a,\"b c\",d");
  cTokens copy(*original);
  cTokens assigned;
  assigned = *original;
  original.reset();
  EXPECT_EQ(TokensOf(copy), (Tokens{"a", "b c", "d"}));
  EXPECT_EQ(TokensOf(assigned), (Tokens{"a", "b c", "d"}));

  assigned = cTokens("x");
  EXPECT_EQ(TokensOf(assigned), (Tokens{"x"}));
  EXPECT_EQ(TokensOf(copy), (Tokens{"a", "b c", "d"}));
}

TEST(CharInSetTest, TheTerminatorNeverCounts) {
  EXPECT_TRUE(CharInSet(',', " ,"));
  EXPECT_FALSE(CharInSet('x', " ,"));
  // strchr also finds the terminator, hence the separate zero test in CharInSet.
  EXPECT_FALSE(CharInSet(0, " ,"));
  EXPECT_FALSE(CharInSet('a', nullptr));
}

} // namespace
