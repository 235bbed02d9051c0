/*
 * Checks the application log's lines from format to delivery: the clock and kind prefix, the date
 * line ahead of a sink's first formatted line, cutting of long text and use from several threads.
 * The fixture installs a recording message manager for the length of a test, so lines written
 * through a PellowLogger come back as records that the test can count and match. Lines for
 * standard output are caught with the test library's capture, and the debug logger is judged by
 * the buffer that Printf returns. Patterns stand in for the clock, since its value changes from
 * run to run.
 */
#include "base/AppMsgLog.h"
#include "base/FileTime.h"
#include "base/MsgBase.h"
#include "base/ZoneScope_test.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Takes every record but keeps copies of the "PellowLogger" ones alone, without the create and
// destroy records. The tests can therefore count lines without allowing for the logger's own
// coming and going.
class RecordingMgr : public ApplicationMsgMgr {
public:
  bool Accept(uint32_t, const char *) override { return true; }
  void Post(LogRecord *record) override {
    // Guards the vector while threads post. The tests read it without the lock, which is sound
    // because they do so on their own thread after any others are joined.
    std::lock_guard<std::mutex> lock(mutex);
    if (std::string(record->category) == "PellowLogger" && record->kind != kLogCreate && record->kind != kLogDestroy)
      posted.push_back(*record);
  }
  std::mutex mutex;
  std::vector<LogRecord> posted;
};

class AppMsgLogTest : public ::testing::Test {
protected:
  // The former manager is kept so that TearDown can put it back; manager_ dies with the fixture
  // and must not stay installed.
  void SetUp() override { previous_ = SetApplicationMsgMgr(&manager_); }
  void TearDown() override { SetApplicationMsgMgr(previous_); }

  RecordingMgr manager_;

private:
  ApplicationMsgMgr *previous_ = nullptr;
};

// The clock prefix of ClockTextNow: "AM 09:03:04.123".
const std::string kClock = "(AM|PM) \\d\\d:\\d\\d:\\d\\d\\.\\d{3}";

TEST_F(AppMsgLogTest, FirstLineComesAfterADateLineOfTheSameKind) {
  std::unique_ptr<AppMsgLog> log(CreatePellowLogger());
  SYSTEMTIME now;
  LocalSystemTimeNow(now);
  // A new sink has seen no day yet, so this one call yields two records: the date line, then the
  // message.
  const char *line = log->Printf(kAppLogI, "QNmain", "Started.");
  ASSERT_EQ(manager_.posted.size(), 2u);
  const LogRecord &date = manager_.posted[0];
  const LogRecord &message = manager_.posted[1];
  EXPECT_EQ(date.kind, kLogMsg);
  // The long date: weekday, day-month-year, then the time with AM or PM.
  EXPECT_TRUE(std::regex_match(date.text, std::regex("\\w+, \\d{1,2}-\\w+-\\d{4} \\d\\d:\\d\\d:\\d\\d (AM|PM)")))
      << date.text;
  EXPECT_NE(std::string(date.text).find(std::to_string(now.wYear)), std::string::npos);
  EXPECT_EQ(message.kind, kLogMsg);
  EXPECT_TRUE(std::regex_match(message.text, std::regex(kClock + ":I:QNmain Started\\."))) << message.text;
  // The returned buffer must be compared before the next Printf on this sink, which overwrites it.
  // The line is short enough for the record to hold it whole.
  EXPECT_STREQ(line, message.text);

  // Later lines of the same day come alone.
  log->Printf(kAppLogE, "QNmain", "%d errors", 3);
  ASSERT_EQ(manager_.posted.size(), 3u);
  EXPECT_TRUE(std::regex_match(manager_.posted[2].text, std::regex(kClock + ":E:QNmain 3 errors")));
}

TEST_F(AppMsgLogTest, KindsAndTheLogKindsTheyArePostedWith) {
  struct Row {
    int kind;
    const char *name;
    uint32_t logKind;
  } rows[] = {
      {kAppLogE, "E", kLogErr},     {kAppLogIRep, "IRep", kLogRMsg}, {kAppLogW, "W", kLogW},
      {kAppLogWRep, "WRep", kLogRW}, {kAppLogW4, "W4", kLogRW},       {kAppLogI, "I", kLogMsg},
      {6, "", kLogErr},             {-1, "", kLogErr},
  };
  std::unique_ptr<AppMsgLog> log(CreatePellowLogger());
  log->Print("warm up"); // no date line: Print writes the line as it stands
  ASSERT_EQ(manager_.posted.size(), 1u);
  EXPECT_EQ(manager_.posted[0].kind, kLogMsg);
  EXPECT_STREQ(manager_.posted[0].text, "warm up");
  // Print did not use up the date line, so the first Printf still brings it. Sending that pair
  // here and clearing the records leaves one record per row in the loop.
  log->Printf(kAppLogI, "S", "date line first");
  manager_.posted.clear();
  // The rows 6 and -1 lie outside the kinds: their name is empty, so the line reads like "PM
  // 01:02:03.456::Src text", and it is posted as an error.
  for (const Row &row : rows) {
    EXPECT_STREQ(AppLogKindName(row.kind), row.name);
    log->Printf(row.kind, "Src", "text");
    ASSERT_FALSE(manager_.posted.empty());
    const LogRecord &record = manager_.posted.back();
    EXPECT_EQ(record.kind, row.logKind) << row.kind;
    EXPECT_TRUE(std::regex_match(record.text, std::regex(kClock + ":" + row.name + ":Src text"))) << record.text;
  }
}

TEST_F(AppMsgLogTest, LongLinesAreWholeOnStdoutAndCutInRecords) {
  std::string longText(300, 'x');
  std::unique_ptr<AppMsgLog> out(CreateStdoutLogger());
  testing::internal::CaptureStdout();
  out->Printf(kAppLogW, "Src", "%s", longText.c_str());
  std::string printed = testing::internal::GetCapturedStdout();
  // The first newline ends the date line; what follows it is the message line with its own
  // newline.
  size_t firstLine = printed.find('\n');
  ASSERT_NE(firstLine, std::string::npos);
  std::string messageLine = printed.substr(firstLine + 1);
  EXPECT_TRUE(std::regex_match(messageLine, std::regex(kClock + ":W:Src " + longText + "\n"))) << messageLine;

  std::unique_ptr<AppMsgLog> pellow(CreatePellowLogger());
  pellow->Printf(kAppLogW, "Src", "%s", longText.c_str());
  ASSERT_EQ(manager_.posted.size(), 2u);
  // Record 0 is the date line. The message has a prefix of 22 characters ("PM 01:02:03.456:W:Src
  // ") and 300 of text, 322 in all, of which the record keeps 255.
  EXPECT_EQ(std::string(manager_.posted[1].text).size(), 255u);

  // A line longer than the buffer is cut to 2047 characters, as is a source
  // that alone fills it.
  std::unique_ptr<AppMsgLog> debug(CreateDebugMsgLogger());
  std::string huge(5000, 'y');
  EXPECT_EQ(std::string(debug->Printf(kAppLogI, "Src", "%s", huge.c_str())).size(), 2047u);
  EXPECT_EQ(std::string(debug->Printf(kAppLogI, huge.c_str(), "%s", "tail")).size(), 2047u);
  // A null source is written as nothing. The clock takes 15 characters, at 0 to 14, so ":I: none"
  // starts at 15.
  EXPECT_EQ(std::string(debug->Printf(kAppLogI, nullptr, "none")).find(":I: none"), 15u);
}

// Lines logged in the hour after noon and after midnight show the hour as
// 12, as a 12-hour clock does, in the width of the other hours.
TEST_F(AppMsgLogTest, LinesAfterNoonAndMidnightShowHourTwelve) {
  // Minutes after midnight: 750 is 12:30 and 30 is 00:30. Half past keeps the run well away from a
  // change of hour.
  for (const auto &[minute, clock] : {std::pair{12 * 60 + 30, "PM 12"}, {30, "AM 12"}}) {
    SCOPED_TRACE(clock);
    ZoneScope zone(ZoneWhereNowIs(minute).c_str());
    // A new sink for each turn starts with a date line again, so cutting at the first newline
    // works both times.
    std::unique_ptr<AppMsgLog> out(CreateStdoutLogger());
    testing::internal::CaptureStdout();
    out->Printf(kAppLogI, "QNmain", "Started.");
    const std::string printed = testing::internal::GetCapturedStdout();
    const size_t firstLine = printed.find('\n');
    ASSERT_NE(firstLine, std::string::npos) << printed;
    const std::string line = printed.substr(firstLine + 1);
    const std::regex expected(std::string(clock) + ":\\d\\d:\\d\\d\\.\\d{3}:I:QNmain Started\\.\n");
    EXPECT_TRUE(std::regex_match(line, expected)) << line;
  }
}

TEST_F(AppMsgLogTest, TheProcessWideLogTakesLinesFromAnyThread) {
  std::unique_ptr<AppMsgLog> log(CreatePellowLogger());
  AppLogPrintf(kAppLogI, "Main", "dropped: no log yet");
  // The null result shows that no log was installed, so the line before had nowhere to go and must
  // not be counted.
  EXPECT_EQ(SetAppMsgLog(log.get()), nullptr);
  std::vector<std::thread> threads;
  // Four threads with 50 lines each give 200 lines, and the sink's first line adds one date line:
  // 201 records.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i)
        AppLogPrintf(kAppLogIRep, "Thread", "%d:%d", t, i);
    });
  for (std::thread &thread : threads)
    thread.join();
  // The process-wide pointer does not own the log, so it is taken out before the unique_ptr
  // deletes the object.
  EXPECT_EQ(SetAppMsgLog(nullptr), log.get());
  // One date line and 200 whole lines.
  ASSERT_EQ(manager_.posted.size(), 201u);
  std::regex line(kClock + ":IRep:Thread \\d:\\d+");
  // Starts at 1 to pass over the date line. Two lines mixed in the shared buffer would fail the
  // pattern.
  for (size_t i = 1; i < manager_.posted.size(); ++i)
    EXPECT_TRUE(std::regex_match(manager_.posted[i].text, line)) << manager_.posted[i].text;
}

} // namespace
