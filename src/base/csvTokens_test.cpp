#include "base/TestPeer.h"
#include "base/TextHelpers.h"
#include "base/sTokens.h"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Fields = std::vector<std::string>;

Fields FieldsOf(const ITokens &tokens) {
  Fields out;
  for (int32_t i = 0; i < tokens.Count(); ++i)
    out.emplace_back(tokens.Token(i));
  return out;
}

TEST(csvTokensTest, SplitsAsTheTableSays) {
  const struct {
    const char *line;
    bool trim;
    Fields expected;
  } cases[] = {
      {"a,,b,", false, {"a", "", "b", ""}},
      {"\"x\"\"y\",z", false, {"x\"y", "z"}},
      {"\"ab\"cd,e", false, {"abd", "e"}}, // the character after a closing quote is dropped
      {",,,", false, {}},                  // a blank line gives no fields
      {"", false, {}},
      {nullptr, false, {}},
      {" \t\r\n", false, {}},
      {"a", false, {"a"}},
      {"\"\"", false, {""}},
      {"\"a,b\",c", false, {"a,b", "c"}},
      {"a\"b,c\"d,e", false, {"ab,c", "e"}}, // a quote opens quoting anywhere in a field
      {"\"open,to the end", false, {"open,to the end"}},
      {" a , b ,\" c \"", false, {" a ", " b ", " c "}},
      {" a , b ,\" c \"", true, {"a", "b", "c"}},
      {"x, \t,y", true, {"x", "", "y"}},
      {"\"l1\nl2\",\xe9", false, {"l1\nl2", "\xe9"}},
  };
  for (const auto &c : cases) {
    csvTokens fields(c.line, c.trim);
    EXPECT_EQ(FieldsOf(fields), c.expected) << (c.line ? c.line : "(null)");
  }
}

TEST(csvTokensTest, FieldIndexOutsideTheLineGivesEmptyText) {
  csvTokens fields("a,b");
  EXPECT_STREQ(fields.Token(-1), "");
  EXPECT_STREQ(fields.Token(2), "");
  csvTokens none(",,");
  EXPECT_STREQ(none.Token(0), "");
}

// Checks every line of a corpus (hexadecimal line, tab, "x"-prefixed
// hexadecimal fields as Python's csv module split them). Blank lines are the
// one intended difference: they give no fields here.
void CheckCorpus(const std::string &corpus) {
  std::istringstream in(corpus);
  std::string row;
  int lines = 0;
  while (std::getline(in, row)) {
    const size_t tab = row.find('\t');
    ASSERT_NE(tab, std::string::npos) << row;
    const std::string line = FromHex(row.substr(0, tab));
    Fields expected;
    std::istringstream items(row.substr(tab + 1));
    std::string item;
    while (items >> item)
      expected.push_back(FromHex(item.substr(1)));
    if (IsBlankText(line.c_str()))
      expected.clear();
    csvTokens fields(line.c_str());
    EXPECT_EQ(FieldsOf(fields), expected) << "line " << lines + 1 << ": " << line;
    ++lines;
  }
  EXPECT_GT(lines, 100);
}

TEST(csvTokensTest, SplitsTheCheckedInCorpusAsPythonDoes) {
  std::ifstream file(QUILLON_TESTDATA_DIR "/csv/corpus.txt", std::ios::binary);
  ASSERT_TRUE(file) << "missing testdata/csv/corpus.txt";
  std::stringstream corpus;
  corpus << file.rdbuf();
  CheckCorpus(corpus.str());
}

TEST(csvTokensTest, SplitsAFreshCorpusAsPythonDoes) {
  SKIP_WITHOUT_PEER(HavePython(), "python3");
  auto corpus = RunPeer("python3 " QUILLON_TESTDATA_DIR "/csv/make_corpus.py --seed 20002 --rows 600");
  ASSERT_TRUE(corpus);
  CheckCorpus(*corpus);
}

TEST(ParseNumberListTest, AddsNumbersAndRangesInOrder) {
  const struct {
    const char *text;
    std::vector<int> expected;
  } cases[] = {
      {"1,3-5,4:6", {1, 3, 4, 5, 6}},
      {"5-3", {}},
      {"0", {}},
      {"2,2", {2}},
      {"", {}},
      {nullptr, {}},
      {" 4 , x , 9 ", {4, 9}},      // text that is no number reads as 0
      {"\"7\", 8", {7, 8}},
      {"1-3-5", {1, 2, 3}},         // a range runs from its first to its second part
      {"0-3,3:0", {}},              // a range with an end of 0 is not used
      {"3-", {3}},                  // one part is a single number
      {"12abc", {12}},
      {"-4", {4}},                  // the minus sign only separates
      {"2147483646-2147483647", {2147483646, 2147483647}},
      {"99999999999", {INT_MAX}},
      {"1-2000000000,5", {5}},      // a range beyond the limit is ignored
  };
  for (const auto &c : cases) {
    std::vector<int> numbers;
    ParseNumberList(numbers, c.text);
    EXPECT_EQ(numbers, c.expected) << (c.text ? c.text : "(null)");
  }
}

TEST(ParseNumberListTest, ARangeUpToTheLimitIsUsedWhole) {
  std::vector<int> numbers;
  ParseNumberList(numbers, "1-65536");
  ASSERT_EQ(numbers.size(), static_cast<size_t>(kMaxNumberRange));
  EXPECT_EQ(numbers.front(), 1);
  EXPECT_EQ(numbers.back(), 65536);
}

TEST(ParseNumberListTest, KeepsWhatTheVectorHeld) {
  std::vector<int> numbers{5, 0};
  ParseNumberList(numbers, "4-6,0,7");
  EXPECT_EQ(numbers, (std::vector<int>{5, 0, 4, 6, 7}));
}

} // namespace
