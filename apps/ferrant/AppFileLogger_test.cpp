// The job log's daily files on a clock of the test's own: names and sequence
// numbers, a run across midnight, a full day of files, and a file error.
#include "ferrant/AppFileLogger.h"

#include "base/TestPeer.h"
#include "base/ZoneScope_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace {

std::tm Day(int year, int month, int day, int hour = 12) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  return t;
}

struct LoggerClock {
  std::tm now = Day(2026, 12, 14);
  AppFileLogger::LocalClock Get() {
    return [this] { return now; };
  }
};

TEST(AppFileLogger, DailyFilesNumberedPerInstanceAndDay) {
  TempFolder temp;
  const std::string folder = temp / "LOGS/";
  LoggerClock clock;
  AppFileLogger first("log", folder, "ferrant", clock.Get());
  first.Print("from the first");
  EXPECT_EQ(first.Path(), folder + "ferrant_log_20261214_0.txt");
  // A second uploader started the same day takes the next number.
  AppFileLogger second("log", folder, "ferrant", clock.Get());
  second.Print("from the second");
  EXPECT_EQ(second.Path(), folder + "ferrant_log_20261214_1.txt");
  EXPECT_EQ(temp.Read("LOGS/ferrant_log_20261214_0.txt"), "from the first\r\n");
  EXPECT_EQ(temp.Read("LOGS/ferrant_log_20261214_1.txt"), "from the second\r\n");

  // Past midnight the first goes on in the new day's file, number 0.
  first.Print("still today");
  clock.now = Day(2026, 12, 15, 0);
  first.Print("tomorrow");
  EXPECT_EQ(first.Path(), folder + "ferrant_log_20261215_0.txt");
  EXPECT_EQ(temp.Read("LOGS/ferrant_log_20261214_0.txt"), "from the first\r\nstill today\r\n");
  EXPECT_EQ(temp.Read("LOGS/ferrant_log_20261215_0.txt"), "tomorrow\r\n");

  // Printf formats through the application log's line and ends here; the
  // second logger too has passed midnight, and 0 is taken that day.
  second.Printf(kAppLogE, "", "failed %d", 7);
  EXPECT_EQ(second.Path(), folder + "ferrant_log_20261215_1.txt");
  const std::string text = temp.Read("LOGS/ferrant_log_20261215_1.txt");
  EXPECT_NE(text.find(":E: failed 7\r\n"), std::string::npos) << text;
}

// A job's line logged in the hour after noon shows hour 12, in the width
// of the other hours.
TEST(AppFileLogger, ALineAfterNoonShowsHourTwelve) {
  TempFolder temp;
  LoggerClock clock;
  ZoneScope zone(ZoneWhereNowIs(12 * 60 + 30).c_str());
  {
    AppFileLogger logger("log", temp / "LOGS/", "ferrant", clock.Get());
    logger.Printf(kAppLogI, "", "Uploading %d", 5);
  }
  const std::string text = temp.Read("LOGS/ferrant_log_20261214_0.txt");
  const size_t line = text.find("\r\nPM 12:");
  ASSERT_NE(line, std::string::npos) << text;
  EXPECT_EQ(text.substr(line + 2 + 15), ":I: Uploading 5\r\n") << text;
}

TEST(AppFileLogger, WithEveryNumberTakenTheLastIsReplaced) {
  TempFolder temp;
  for (int n = 0; n < 1000; ++n)
    temp.Write("LOGS/ferrant_log_20261214_" + std::to_string(n) + ".txt", "old");
  LoggerClock clock;
  AppFileLogger logger("log", temp / "LOGS/", "ferrant", clock.Get());
  logger.Print("new");
  EXPECT_EQ(logger.Path(), temp / "LOGS/ferrant_log_20261214_999.txt");
  EXPECT_EQ(temp.Read("LOGS/ferrant_log_20261214_999.txt"), "new\r\n");
  EXPECT_EQ(temp.Read("LOGS/ferrant_log_20261214_998.txt"), "old");
}

TEST(AppFileLogger, AFileErrorIsReportedOnceAndEndsFileLogging) {
  TempFolder temp;
  LoggerClock clock;
  // The log folder's place is taken by a file: the folder cannot be made.
  temp.Write("LOGS", "a file");
  AppFileLogger blocked("log", temp / "LOGS/", "ferrant", clock.Get());
  testing::internal::CaptureStdout();
  blocked.Print("one");
  blocked.Print("two");
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(blocked.Broken());
  EXPECT_EQ(std::count(console.begin(), console.end(), '\n'), 1) << console;

  // A write that fails: every number of the day is taken and the last is a
  // link to the full device, so the line is written there and its flush
  // fails.
  struct stat info {};
  if (stat("/dev/full", &info) == 0) {
    TempFolder day;
    for (int n = 0; n < 999; ++n)
      day.Write("ferrant_log_20261214_" + std::to_string(n) + ".txt", "old");
    ASSERT_EQ(symlink("/dev/full", (day / "ferrant_log_20261214_999.txt").c_str()), 0);
    AppFileLogger full("log", day.Path(), "ferrant", clock.Get());
    testing::internal::CaptureStdout();
    full.Print("lost");
    full.Print("lost too");
    const std::string error = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(full.Broken());
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
  }
}

} // namespace
