// The job log box: lines with "\r\n", text leaving from the front, and the
// box's bound whatever the lines.
#include "ferrant/JobLogText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(JobLogText, LinesAppendWithLineEndsAndLeaveFromTheFront) {
  JobLogText log;
  log.Append("first");
  log.Append("second");
  EXPECT_EQ(log.Text(), "first\r\nsecond\r\n");
  log.Clear();
  EXPECT_EQ(log.Text(), "");

  // Fill to the brim with 100-character lines, then one more: exactly as
  // many characters as the new line has leave from the front.
  const std::string line(100, 'a');
  for (int i = 0; i < 320; ++i)
    log.Append(line.c_str());
  ASSERT_EQ(log.Text().size(), 320u * 102u);
  const std::string before = log.Text();
  log.Append("b");
  EXPECT_LE(log.Text().size(), 32767u);
  EXPECT_EQ(log.Text().substr(log.Text().size() - 3), "b\r\n");
  // What stayed is the tail of what was there.
  const std::string kept = log.Text().substr(0, log.Text().size() - 3);
  EXPECT_EQ(before.substr(before.size() - kept.size()), kept);
}

TEST(JobLogText, NeverHoldsMoreThanTheBoxWhateverTheLines) {
  // Empty lines at a full box and lines longer than the box end too (the
  // loop that drops a line's length at a time would never end for them).
  struct Case {
    const char *what;
    size_t length;
  } cases[] = {{"empty", 0}, {"one", 1}, {"typical", 80}, {"half the box", 16000}, {"box size", 32764},
               {"longer than the box", 40000}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    JobLogText log;
    const std::string line(c.length, 'x');
    for (int i = 0; i < 500; ++i) {
      log.Append(line.c_str());
      ASSERT_LE(log.Text().size(), 32767u);
    }
    log.Append("");
    EXPECT_LE(log.Text().size(), 32767u);
    EXPECT_EQ(log.Text().substr(log.Text().size() - 2), "\r\n");
  }
  JobLogText log;
  log.Append(nullptr);
  EXPECT_EQ(log.Text(), "\r\n");
  // A line longer than the box keeps its end.
  std::string longLine(40000, 'x');
  longLine.replace(longLine.size() - 3, 3, "END");
  log.Append(longLine.c_str());
  EXPECT_EQ(log.Text().substr(log.Text().size() - 5), "END\r\n");
}

} // namespace
