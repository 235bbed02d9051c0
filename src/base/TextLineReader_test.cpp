#include "base/TextLineReader.h"

#include "base/TestPeer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every line ReadLine (or ReadDataLine) gives for the bytes, as "text" or
// "text|long" when the line was cut.
std::vector<std::string> Lines(const std::string &bytes, bool data) {
  TempFolder folder;
  folder.Write("in.txt", bytes);
  TextLineReader reader((folder / "in.txt").c_str());
  std::string reason;
  EXPECT_TRUE(reader.Open(reason)) << reason;
  std::vector<std::string> lines;
  while (data ? reader.ReadDataLine() : reader.ReadLine())
    lines.push_back(std::string(reader.Line()) + (reader.LineTooLong() ? "|long" : ""));
  EXPECT_TRUE(reader.IsEnd());
  EXPECT_STREQ(reader.Line(), "");
  return lines;
}

using Strings = std::vector<std::string>;

TEST(TextLineReader, CutsLinesAtCrOrLf) {
  EXPECT_EQ(Lines("a,b\r\nc\n\nd\re\nlast", false), (Strings{"a,b", "c", "", "d", "last"}));
  EXPECT_EQ(Lines("", false), Strings{});
  EXPECT_EQ(Lines("\r\n", false), Strings{""});
  EXPECT_EQ(Lines("\xEF\xBB\xBF!bom\n\xEF\xBB\xBFx\n", true), Strings{"\xEF\xBB\xBFx"}); // first line only
}

TEST(TextLineReader, DataLinesPassOverBlankAndCommentLines) {
  const std::string text = "\n"
                           " , \r\n"
                           "\t,,\n"
                           "!comment, with commas\n"
                           "  !kept\n"
                           "row,1\n"
                           "!\n";
  EXPECT_EQ(Lines(text, true), (Strings{"  !kept", "row,1"}));
  EXPECT_EQ(Lines("! only\n,,,\r\n", true), Strings{});
}

TEST(TextLineReader, LongLineIsCutOnceAndItsRestPassedOver) {
  const std::string exact(TextLineReader::kMaxLineLength, 'x');
  const std::string longer = std::string(2000, 'y');
  const auto lines = Lines(exact + "\r\n" + longer + "\nnext\n" + exact + "z", false);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], exact); // 1023 characters and CR LF fit
  EXPECT_EQ(lines[1], std::string(TextLineReader::kMaxLineLength, 'y') + "|long");
  EXPECT_EQ(lines[2], "next"); // the 977 characters left over never appear
  EXPECT_EQ(lines[3], exact + "|long");

  // Through ReadDataLine a cut line is kept even when its kept part is
  // blank; a long comment is still passed over.
  EXPECT_EQ(Lines(std::string(1100, ' ') + "x\n!" + longer + "\nrow\n", true),
            (Strings{std::string(TextLineReader::kMaxLineLength, ' ') + "|long", "row"}));

  // Characters after a CR do not count towards the length.
  EXPECT_EQ(Lines("ab\r" + longer + "\n", false), Strings{"ab"});
}

TEST(TextLineReader, LineNumbersCountEveryLineOfTheFile) {
  TempFolder folder;
  folder.Write("in.txt", "!head\n\nrow\n,\nrow2\n");
  TextLineReader reader((folder / "in.txt").c_str());
  std::string reason;
  ASSERT_TRUE(reader.Open(reason));
  EXPECT_EQ(reader.LineNumber(), 0);
  ASSERT_TRUE(reader.ReadDataLine());
  EXPECT_EQ(reader.LineNumber(), 3);
  ASSERT_TRUE(reader.ReadDataLine());
  EXPECT_EQ(reader.LineNumber(), 5);
}

TEST(TextLineReader, OpenFailsOnMissingFileAndReadsNothingBeforeOpen) {
  TempFolder folder;
  TextLineReader missing((folder / "none.txt").c_str());
  EXPECT_TRUE(missing.IsEnd());
  EXPECT_FALSE(missing.ReadLine());
  std::string reason;
  EXPECT_FALSE(missing.Open(reason));
  EXPECT_EQ(reason, "error opening file");
  EXPECT_FALSE(missing.ReadDataLine());

  folder.Write("in.txt", "one\ntwo\n");
  TextLineReader reader((folder / "in.txt").c_str());
  EXPECT_FALSE(reader.ReadLine()); // not opened yet
  ASSERT_TRUE(reader.Open(reason));
  EXPECT_FALSE(reader.IsEnd());
  ASSERT_TRUE(reader.ReadLine());
  EXPECT_TRUE(reader.Open(reason)); // already open: stays where it is
  ASSERT_TRUE(reader.ReadLine());
  EXPECT_STREQ(reader.Line(), "two");
  EXPECT_FALSE(reader.ReadLine());
  EXPECT_FALSE(reader.ReadLine()); // stays at its end
}

TEST(TextLineReader, MarkEndStopsReading) {
  TempFolder folder;
  folder.Write("in.txt", "one\ntwo\n");
  TextLineReader reader((folder / "in.txt").c_str());
  std::string reason;
  ASSERT_TRUE(reader.Open(reason));
  ASSERT_TRUE(reader.ReadLine());
  reader.MarkEnd();
  EXPECT_TRUE(reader.IsEnd());
  EXPECT_STREQ(reader.Line(), "");
  EXPECT_FALSE(reader.ReadLine());
}

TEST(TextLineReader, AFolderGivesNoLines) {
  TempFolder folder;
  TextLineReader reader(folder.Path().c_str());
  std::string reason;
  if (reader.Open(reason)) { // fopen of a folder succeeds on Linux; reading fails
    EXPECT_FALSE(reader.ReadLine());
  }
  EXPECT_TRUE(reader.IsEnd());
}

} // namespace
