/*
 * Checks the time routines against fixed values, against themselves by round trips, and against
 * two outside references: gmtime_r for the calendar, and GNU date for local time and the date
 * texts. FromUnix builds the tick counts, DateLines fetches the expected lines from the date
 * command, and Fields renders a SYSTEMTIME in the same layout so that both compare as strings.
 * Tests that depend on a zone hold a ZoneScope while they convert. Random instants come from fixed
 * seeds, so a failure can be repeated. The last test measures the process's memory counters around
 * a large allocation.
 */
#include "base/FileTime.h"
#include "base/CalendarTime_test.h"
#include "base/ProcessMemory.h"
#include "base/ZoneScope_test.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int64_t kTicks = 10000000;

// Adding the epoch before scaling keeps the value positive for instants before 1970, down to 1601.
FILETIME FromUnix(int64_t seconds) { return static_cast<FILETIME>((seconds + kUnixEpochSeconds) * kTicks); }

/// The independent peer: GNU date prints each instant with the format in the
/// given zone (C locale).
std::vector<std::string> DateLines(const char *zone, const std::vector<int64_t> &unixSeconds, const char *format) {
  // mkstemp replaces the six X in place, so the array has to be writable; the finished name then
  // goes into the command and to unlink.
  char path[] = "/tmp/filetime-XXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  std::string input;
  // GNU date reads "@n" as n seconds since 1970. With one instant to a line, a single process
  // handles the whole batch.
  for (int64_t s : unixSeconds)
    input += "@" + std::to_string(s) + "\n";
  EXPECT_EQ(write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  close(fd);
  // LC_ALL and TZ are set for the child alone, so the zone and locale of the test process do not
  // change. The format is quoted because it contains blanks.
  std::string command = std::string("LC_ALL=C TZ=") + zone + " date -f " + path + " '+" + format + "'";
  std::vector<std::string> lines;
  std::FILE *pipe = popen(command.c_str(), "r");
  char line[512];
  while (pipe && std::fgets(line, sizeof line, pipe)) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n')
      text.pop_back();
    lines.push_back(text);
  }
  // A failed popen leaves the loop above without a pass, and a nonzero exit status also counts as
  // a failure.
  EXPECT_TRUE(pipe && pclose(pipe) == 0) << command;
  unlink(path);
  // An expectation does not stop the test, so callers assert the count again before they index the
  // lines.
  EXPECT_EQ(lines.size(), unixSeconds.size());
  return lines;
}

// The order matches the date format "%Y %m %d %H %M %S %w" used below. Milliseconds are left out,
// as that format has none, and are compared separately.
std::string Fields(const SYSTEMTIME &t) {
  char text[64];
  std::snprintf(text, sizeof text, "%04d %02d %02d %02d %02d %02d %d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                t.wSecond, t.wDayOfWeek);
  return text;
}

// The cases take in both ends of the convertible range, the 1970 epoch, a time with milliseconds
// and the leap day of 2000, a century year that is divisible by 400.
TEST(FileTimeCalendar, KnownInstants) {
  struct Case {
    FILETIME time;
    const char *fields;
    int ms;
  } cases[] = {
      {0, "1601 01 01 00 00 00 1", 0},
      {116444736000000000ull, "1970 01 01 00 00 00 4", 0},
      {0x01D410CE74567EC0ull, "2018 07 01 00 00 00 0", 172},
      {FromUnix(951782400), "2000 02 29 00 00 00 2", 0},
      {0x7FFFFFFFFFFFFFFFull, "30828 09 14 02 48 05 4", 477},
  };
  for (const Case &c : cases) {
    SYSTEMTIME t;
    ASSERT_TRUE(FileTimeToSystemTime(c.time, t)) << c.fields;
    EXPECT_EQ(Fields(t), c.fields);
    EXPECT_EQ(t.wMilliseconds, c.ms) << c.fields;
  }
  // Starts from a valid date, so that the zero year afterwards shows that the failed call cleared
  // the fields.
  SYSTEMTIME t = CalendarTime(2000, 1, 1);
  EXPECT_FALSE(FileTimeToSystemTime(0x8000000000000000ull, t));
  EXPECT_EQ(t.wYear, 0);
}

TEST(FileTimeCalendar, RejectsInvalidFields) {
  // Each entry breaks a single rule, such as 29 February in 1900, a century year without a leap
  // day, or the hour 24. The years 1600 and 30828 lie just outside the accepted range.
  const SYSTEMTIME invalid[] = {
      CalendarTime(2023, 2, 29), CalendarTime(1900, 2, 29),        CalendarTime(2024, 13, 1),        CalendarTime(2024, 0, 1),
      CalendarTime(2024, 4, 31), CalendarTime(1600, 12, 31),       CalendarTime(30828, 1, 1),        CalendarTime(2024, 1, 0),
      CalendarTime(2024, 1, 1, 24), CalendarTime(2024, 1, 1, 0, 60), CalendarTime(2024, 1, 1, 0, 0, 60), CalendarTime(2024, 1, 1, 0, 0, 0, 1000),
  };
  for (const SYSTEMTIME &t : invalid) {
    // The value 42 has to survive, which shows that a refused conversion leaves its output alone.
    FILETIME out = 42;
    EXPECT_FALSE(SystemTimeToFileTime(t, out)) << Fields(t);
    EXPECT_EQ(out, 42u);
  }
  FILETIME out = 0;
  EXPECT_TRUE(SystemTimeToFileTime(CalendarTime(2000, 2, 29), out));
  EXPECT_TRUE(SystemTimeToFileTime(CalendarTime(30827, 12, 31, 23, 59, 59, 999), out));
  EXPECT_TRUE(SystemTimeToFileTime(CalendarTime(1601, 1, 1), out));
  EXPECT_EQ(out, 0u);
}

// 1000 instants from 1601 to 30827 go to calendar fields and back unchanged,
// and their fields agree with the C library's own gmtime_r.
TEST(FileTimeCalendar, RoundTripOfAThousandInstants) {
  // The upper bound is the last millisecond that SystemTimeToFileTime accepts; later instants
  // convert to fields but not back.
  FILETIME last = 0;
  ASSERT_TRUE(SystemTimeToFileTime(CalendarTime(30827, 12, 31, 23, 59, 59, 999), last));
  std::mt19937_64 random(1601);
  std::uniform_int_distribution<FILETIME> pick(0, last);
  for (int i = 0; i < 1000; ++i) {
    FILETIME time = pick(random);
    time -= time % 10000; // the fields hold milliseconds
    SYSTEMTIME fields;
    ASSERT_TRUE(FileTimeToSystemTime(time, fields)) << time;
    FILETIME back = 0;
    ASSERT_TRUE(SystemTimeToFileTime(fields, back)) << Fields(fields);
    EXPECT_EQ(back, time) << Fields(fields);

    // The quotient is made signed before the epoch is subtracted, because instants before 1970
    // must come out negative.
    time_t seconds = static_cast<time_t>(static_cast<int64_t>(time / kTicks) - kUnixEpochSeconds);
    struct tm reference;
    ASSERT_NE(gmtime_r(&seconds, &reference), nullptr);
    SYSTEMTIME expected = CalendarTime(reference.tm_year + 1900, reference.tm_mon + 1, reference.tm_mday,
                                   reference.tm_hour, reference.tm_min, reference.tm_sec);
    // Set by hand from gmtime_r, so the weekday is compared as well as the date and time.
    expected.wDayOfWeek = static_cast<uint16_t>(reference.tm_wday);
    EXPECT_EQ(Fields(fields), Fields(expected)) << time;
  }
}

struct ZoneCase {
  const char *zone;
  std::vector<int64_t> transitions; // instants (Unix seconds) where the offset changes
};

// Zones with an empty list are tested at random instants only. The others list their two clock
// changes of 2024.
const ZoneCase kZones[] = {
    {"America/New_York", {1710054000, 1730613600}},
    {"Europe/Berlin", {1711846800, 1729990800}},
    {"Australia/Lord_Howe", {1712415600, 1728142200}}, // half-hour daylight saving
    {"Asia/Kolkata", {}},
    {"UTC", {}},
};

// Local calendar fields agree with GNU date in the same zone, on both sides of
// every clock change and at random instants from 1900 to 2100.
TEST(FileTimeLocal, AgreesWithDate) {
  std::mt19937_64 random(1104);
  std::uniform_int_distribution<int64_t> pick(-2208988800LL, 4102444800LL);
  for (const ZoneCase &zone : kZones) {
    std::vector<int64_t> instants;
    for (int64_t t : zone.transitions)
      for (int64_t delta : {-3601, -1, 0, 1, 1799, 3600})
        instants.push_back(t + delta);
    for (int i = 0; i < 300; ++i)
      instants.push_back(pick(random));
    std::vector<std::string> expected = DateLines(zone.zone, instants, "%Y %m %d %H %M %S %w");
    ASSERT_EQ(expected.size(), instants.size());
    ZoneScope scope(zone.zone);
    for (size_t i = 0; i < instants.size(); ++i) {
      SYSTEMTIME local;
      // 1234567 ticks are 123.4567 ms, so the fields must show 123 and the fraction must not
      // disturb the seconds.
      FileTimeToLocalSystemTime(local, FromUnix(instants[i]) + 1234567);
      EXPECT_EQ(Fields(local), expected[i]) << zone.zone << " @" << instants[i];
      EXPECT_EQ(local.wMilliseconds, 123);
    }
  }
}

// UTC to local and back gives the same instant, except in the hour that
// occurs twice when clocks go back, where the earlier reading wins.
TEST(FileTimeLocal, RoundTripOfAThousandInstants) {
  for (const char *zone : {"Europe/Berlin", "Australia/Lord_Howe"}) {
    ZoneScope scope(zone);
    std::mt19937_64 random(7);
    std::uniform_int_distribution<int64_t> pick(0, 4102444800LL);
    int exact = 0;
    for (int i = 0; i < 1000; ++i) {
      // Adding i ticks gives the instants differing fractions of a second, which the conversions
      // have to carry through.
      FILETIME utc = FromUnix(pick(random)) + static_cast<FILETIME>(i);
      FILETIME local = 0, back = 0;
      ASSERT_TRUE(FileTimeToLocalFileTime(utc, local));
      ASSERT_TRUE(LocalFileTimeToFileTime(local, back));
      FILETIME again = 0;
      ASSERT_TRUE(FileTimeToLocalFileTime(back, again));
      // Holds in the repeated hour too: the instant may differ, but its local reading must be the
      // same.
      EXPECT_EQ(again, local) << zone << " " << utc;
      EXPECT_LE(back, utc);
      if (back == utc)
        ++exact;
      else
        EXPECT_LE(utc - back, static_cast<FILETIME>(3600 * kTicks));
    }
    // The repeated time is at most about an hour a year, roughly one instant in 8,800, so ten
    // misses in a thousand leave ample room.
    EXPECT_GE(exact, 990) << zone;
  }
}

// Works through the two special cases of LocalFileTimeToFileTime by hand: a local time with two
// instants and one with none.
TEST(FileTimeLocal, FoldAndGapInBerlin) {
  ZoneScope scope("Europe/Berlin");
  FILETIME local = 0, utc = 0;
  // 2024-10-27 02:30 local happens at 00:30 and at 01:30 UTC.
  ASSERT_TRUE(SystemTimeToFileTime(CalendarTime(2024, 10, 27, 2, 30), local));
  ASSERT_TRUE(LocalFileTimeToFileTime(local, utc));
  EXPECT_EQ(utc, FromUnix(1729989000)); // 00:30 UTC
  // 2024-03-31 02:30 local never happens; read with the winter offset.
  ASSERT_TRUE(SystemTimeToFileTime(CalendarTime(2024, 3, 31, 2, 30), local));
  ASSERT_TRUE(LocalFileTimeToFileTime(local, utc));
  EXPECT_EQ(utc, FromUnix(1711848600)); // 01:30 UTC, which reads 03:30 local
  // Out of range either way.
  EXPECT_FALSE(FileTimeToLocalFileTime(0x8000000000000000ull, local));
  ZoneScope west("America/New_York");
  // 100 ticks are 10 microseconds into 1601, and the negative offset of New York takes them below
  // zero.
  EXPECT_FALSE(FileTimeToLocalFileTime(100, local)); // would fall before 1601
}

TEST(FileTimeClock, NowAndDayStart) {
  FILETIME now = UtcFileTimeNow();
  int64_t unixNow = static_cast<int64_t>(std::time(nullptr));
  // std::time gives whole seconds and is read at a slightly different moment, hence the tolerance
  // of 2 seconds.
  EXPECT_NEAR(FileTimeDiffSeconds(FromUnix(unixNow), now), 0.0, 2.0);
  FILETIME dayStart = UtcDayStart();
  EXPECT_EQ(dayStart % (86400 * kTicks), 0u);
  EXPECT_LE(dayStart, UtcFileTimeNow());
  // Compares with the earlier reading, so it also holds if midnight passes between the two calls.
  EXPECT_GT(dayStart + 86400 * kTicks, now);

  ZoneScope scope("Asia/Kolkata"); // +05:30 all year
  // 5.5 hours are 19800 seconds. Without daylight saving, the expected difference does not depend
  // on the date of the run.
  EXPECT_NEAR(FileTimeDiffSeconds(UtcFileTimeNow(), LocalFileTimeNow()), 19800.0, 2.0);
  SYSTEMTIME a, b;
  EXPECT_EQ(GetLocalTimeNow(a), 0);
  EXPECT_EQ(&LocalSystemTimeNow(b), &b);
  FILETIME fa = 0, fb = 0;
  // The fields are turned back into tick counts so that two readings can differ by a moment, even
  // across a minute or a day.
  ASSERT_TRUE(SystemTimeToFileTime(a, fa));
  ASSERT_TRUE(SystemTimeToFileTime(b, fb));
  EXPECT_NEAR(FileTimeDiffSeconds(fa, fb), 0.0, 2.0);
  EXPECT_NEAR(FileTimeDiffSeconds(LocalFileTimeNow(), fa), 0.0, 2.0);
}

TEST(FileTimeArithmetic, SecondsAndUnixMilliseconds) {
  const FILETIME base = FromUnix(1700000000);
  EXPECT_EQ(FileTimeAddSeconds(base, 90), base + 90 * kTicks);
  EXPECT_EQ(FileTimeAddSeconds(base, -90), base - 90 * kTicks);
  EXPECT_EQ(FileTimeSubSeconds(base, 90), base - 90 * kTicks);
  EXPECT_EQ(FileTimeAddSecondsF(base, 1.5), base + 15000000);
  EXPECT_EQ(FileTimeAddSecondsF(base, 0.00000019), base + 1); // 1.9 ticks, truncated
  // Truncation goes toward zero on both sides: -1.9 ticks become -1, not -2.
  EXPECT_EQ(FileTimeAddSecondsF(base, -0.00000019), base - 1);
  EXPECT_EQ(FileTimeAddSecondsF(base, std::nan("")), base);
  EXPECT_DOUBLE_EQ(FileTimeDiffSeconds(base, base + 25000000), 2.5);
  EXPECT_DOUBLE_EQ(FileTimeDiffSeconds(base + 25000000, base), -2.5);
  EXPECT_TRUE(FileTimeLess(base, base + 1));
  EXPECT_TRUE(FileTimeLessEq(base, base));
  EXPECT_TRUE(FileTimeGreater(base + 1, base));
  EXPECT_TRUE(FileTimeGreaterEq(base, base));
  EXPECT_TRUE(FileTimeEqual(base, base));
  EXPECT_TRUE(FileTimeNotEqual(base, base + 1));
  EXPECT_EQ(FileTimeFromHalves(FileTimeLow(base), FileTimeHigh(base)), base);

  EXPECT_EQ(UnixMsToFileTime(0), 116444736000000000ull);
  // The 123 ms beyond the whole second are 1,230,000 ticks and must arrive exactly.
  EXPECT_EQ(UnixMsToFileTime(1700000000123.0), base + 1230000);
  EXPECT_EQ(UnixMsToFileTime(-1e300), 0u);
  EXPECT_EQ(UnixMsToFileTime(std::nan("")), 0u);
  EXPECT_EQ(UnixMsToFileTime(1e300), UINT64_MAX);
  EXPECT_DOUBLE_EQ(FileTimeToUnixMs(base + 9999999), 1700000000000.0); // whole seconds
  EXPECT_DOUBLE_EQ(FileTimeToUnixMs(0), -11644473600000.0);
}

// Styles 0 and 9 have no case of their own and give the plain date. Midnight reads 12 in the
// 12-hour style 3 but 00 in the 24-hour style 5.
TEST(DateTimeText, StylesOfTheProgram) {
  const SYSTEMTIME morning = CalendarTime(2024, 3, 5, 9, 3, 4, 500);
  const SYSTEMTIME afternoon = CalendarTime(2024, 3, 5, 15, 7, 8);
  const SYSTEMTIME midnight = CalendarTime(2001, 12, 24, 0, 5, 9);
  struct Case {
    int style;
    const SYSTEMTIME *time;
    const char *text;
  } cases[] = {
      {1, &morning, "Tuesday, 5-March-2024"},
      {2, &morning, "5Mar2024"},
      {3, &morning, "5-Mar-24 09:03:04 AM"},
      {4, &morning, "Tuesday, 5-March-2024 09:03:04 AM"},
      {5, &morning, "5Mar2024_090304"},
      {0, &morning, "5-Mar-24"},
      {9, &morning, "5-Mar-24"},
      {3, &afternoon, "5-Mar-24 03:07:08 PM"},
      {5, &afternoon, "5Mar2024_150708"},
      {5, &midnight, "24Dec2001_000509"},
      {3, &midnight, "24-Dec-01 12:05:09 AM"},
  };
  for (const Case &c : cases)
    EXPECT_STREQ(DateTimeText(c.style, c.time), c.text) << c.style;

  const SYSTEMTIME badDate = CalendarTime(2024, 2, 30, 9, 3, 4);
  // Date and time are checked separately, so a bad part is replaced by its error text while the
  // good one still appears.
  EXPECT_STREQ(DateTimeText(3, &badDate), "**Date Error** 09:03:04 AM");
  const SYSTEMTIME badTime = CalendarTime(2024, 3, 5, 25, 0, 0);
  EXPECT_STREQ(DateTimeText(3, &badTime), "5-Mar-24**time Error**");
  EXPECT_STREQ(DateTimeText(1, &badTime), "Tuesday, 5-March-2024");
}

TEST(DateTimeText, NowIsTheLocalTime) {
  ZoneScope scope("Asia/Kolkata");
  SYSTEMTIME before, after;
  GetLocalTimeNow(before);
  // Copied into a string because the later calls on this thread overwrite the same static buffer.
  std::string text = DateTimeText(2);
  GetLocalTimeNow(after);
  std::string a = DateTimeText(2, &before), b = DateTimeText(2, &after);
  // The date may change between the calls, so the text may match the reading before it or the one
  // after it.
  EXPECT_TRUE(text == a || text == b) << text;
}

// The styles against GNU date's own rendering of the same calendar fields.
TEST(DateTimeText, AgreesWithDate) {
  std::mt19937_64 random(5);
  std::uniform_int_distribution<int64_t> pick(-8520336000LL, 7258118400LL); // 1700 to 2200
  std::vector<int64_t> instants;
  for (int i = 0; i < 200; ++i)
    instants.push_back(pick(random));
  struct Style {
    int style;
    const char *format;
  } styles[] = {
      {1, "%A, %-d-%B-%Y"},
      {2, "%-d%b%Y"},
      {3, "%-d-%b-%y %I:%M:%S %p"},
      {5, "%-d%b%Y_%H%M%S"},
  };
  for (const Style &s : styles) {
    // The instants are printed in UTC, which lets the loop use FileTimeToSystemTime directly and
    // keeps time zones out of this comparison.
    std::vector<std::string> expected = DateLines("UTC", instants, s.format);
    ASSERT_EQ(expected.size(), instants.size());
    for (size_t i = 0; i < instants.size(); ++i) {
      SYSTEMTIME t;
      ASSERT_TRUE(FileTimeToSystemTime(FromUnix(instants[i]), t));
      EXPECT_EQ(DateTimeText(s.style, &t), expected[i]) << s.style << " @" << instants[i];
    }
  }
}

TEST(DatePicture, QuotesEraAndLimits) {
  const SYSTEMTIME t = CalendarTime(2024, 3, 5, 13, 4, 9);
  struct Case {
    const char *picture;
    bool date;
    const char *text;
  } cases[] = {
      {"'it''s' d", true, "it's 5"},
      {"''dd''", true, "'05'"},
      {"d/M/y", true, "5/3/24"},
      {"dd.MM.yy", true, "05.03.24"},
      {"ddd MMM yyyyy", true, "Tue Mar 2024"},
      {"gg yyyy", true, "A.D. 2024"},
      {"hh", true, "hh"}, // time letters mean nothing in a date picture
      {"'unclosed", true, "unclosed"},
      {"h:mm:ss t", false, "1:04:09 P"},
      {"HH'h'mm", false, "13h04"},
      {"H:m:s tt", false, "13:4:9 PM"},
      {"dd", false, "dd"},
  };
  for (const Case &c : cases) {
    char out[64];
    bool ok = c.date ? FormatDatePicture(out, sizeof out, t, c.picture) : FormatTimePicture(out, sizeof out, t, c.picture);
    ASSERT_TRUE(ok) << c.picture;
    EXPECT_STREQ(out, c.text) << c.picture;
  }
  char small[6];
  // Six bytes hold five characters and the terminator: "05-03" just fits, and one more character
  // makes the call fail instead of cutting the text.
  EXPECT_TRUE(FormatDatePicture(small, sizeof small, t, "dd-MM"));
  EXPECT_STREQ(small, "05-03");
  EXPECT_FALSE(FormatDatePicture(small, sizeof small, t, "dd-MM-"));
  EXPECT_FALSE(FormatDatePicture(small, sizeof small, t, nullptr));
  const SYSTEMTIME noon = CalendarTime(2024, 3, 5, 12, 0, 0);
  EXPECT_TRUE(FormatTimePicture(small, sizeof small, noon, "h tt"));
  EXPECT_STREQ(small, "12 PM");
}

TEST(FileTimeTexts, LocalZoneAndClockTexts) {
  ZoneScope scope("America/New_York");
  FILETIME morning = FromUnix(1709647384) + 5000000; // 2024-03-05 14:03:04.5 UTC, 09:03:04.5 EST
  char buffer[kLocalTextSize];
  EXPECT_STREQ(FileTimeToLocalText(morning, buffer), "Tuesday, March 5, 2024, 9:03:04 AM");
  EXPECT_STREQ(FileTimeToLocalText(0, buffer), " ---- ");
  EXPECT_STREQ(FileTimeToLocalText(0x8000000000000000ull, buffer), " ** err ** ");
  char small[12];
  // Unlike the picture functions, this one cuts the text to the buffer: 11 characters and the
  // terminator.
  EXPECT_STREQ(FileTimeToLocalText(morning, small, sizeof small), "Tuesday, Ma");

  EXPECT_STREQ(FileTimeToLocalTextStatic(morning), "Tuesday, March 5, 2024, 9:03:04 AM");
  // Depends on the call before it: the time cannot be converted, so the buffer still holds the
  // earlier text.
  EXPECT_STREQ(FileTimeToLocalTextStatic(0x8000000000000000ull), "Tuesday, March 5, 2024, 9:03:04 AM");
  std::string now = FileTimeToLocalTextStatic(12345); // upper half 0: now
  SYSTEMTIME today;
  GetLocalTimeNow(today);
  EXPECT_NE(now.find(std::to_string(today.wYear)), std::string::npos) << now;

  EXPECT_STREQ(FileTimeToZoneDate(morning), "3/5/2024");
  EXPECT_STREQ(FileTimeToZoneTime(morning), "9:03:04 AM");
  EXPECT_STREQ(FileTimeToZoneDate(0x8000000000000000ull), "time err");
  EXPECT_STREQ(FileTimeToZoneTime(0x8000000000000000ull), "time err");

  struct Case {
    int64_t unixSeconds;
    int ms;
    const char *text;
  } clocks[] = {
      {1709647384, 500, "AM 09:03:04.500"},
      {1709662506, 7, "PM 01:15:06.007"},
      {1709658000, 0, "PM 12:00:00.000"}, // noon
      {1709614800, 999, "AM 12:00:00.999"}, // midnight
  };
  for (const Case &c : clocks)
    EXPECT_STREQ(FileTimeToClockText(FromUnix(c.unixSeconds) + static_cast<FILETIME>(c.ms) * 10000), c.text);
  // The time is not known in advance, so only the length is checked: the marker, a blank and 12
  // characters of time.
  EXPECT_EQ(std::string(ClockTextNow()).size(), 15u);
}

// A 12-hour clock: the hours of noon and of midnight show as 12, in the
// width of the other hours, up to their last millisecond.
TEST(FileTimeTexts, ClockTextsOverTheEdgeHours) {
  ZoneScope scope("America/New_York");
  const int64_t midnight = 1709614800; // 2024-03-05 00:00:00 EST
  struct Case {
    int hour, minute, second, ms;
    const char *text;
  } clocks[] = {
      {0, 0, 0, 0, "AM 12:00:00.000"},    {0, 59, 59, 999, "AM 12:59:59.999"}, {1, 0, 0, 0, "AM 01:00:00.000"},
      {11, 59, 59, 999, "AM 11:59:59.999"}, {12, 0, 0, 0, "PM 12:00:00.000"},   {12, 5, 44, 997, "PM 12:05:44.997"},
      {13, 0, 0, 0, "PM 01:00:00.000"},   {23, 59, 59, 999, "PM 11:59:59.999"},
  };
  for (const Case &c : clocks) {
    SCOPED_TRACE(c.text);
    // Counting on from midnight is valid because New York has no clock change on that day.
    const int64_t seconds = midnight + c.hour * 3600 + c.minute * 60 + c.second;
    EXPECT_STREQ(FileTimeToClockText(FromUnix(seconds) + static_cast<FILETIME>(c.ms) * 10000), c.text);
  }
}

TEST(DurationText, PicksTheUnit) {
  struct Case {
    double seconds;
    const char *text;
  } cases[] = {
      {172800, "48.00 Hours"}, {172801, "2.00 Days"},     {3600, "60.00 Minutes"},
      {3601, "1.00 Hours"},    {60, "60.00 Seconds"},     {61, "1.02 Minutes"},
      {0, "0.00 Seconds"},     {-5, "-5.00 Seconds"},
  };
  for (const Case &c : cases) {
    char buffer[32];
    EXPECT_STREQ(DurationText(buffer, sizeof buffer, c.seconds), c.text);
  }
  char small[6];
  EXPECT_STREQ(DurationText(small, sizeof small, 172801), "2.00 ");
}

TEST(NewTimeId, StrictlyIncreasing) {
  uint32_t first = NewTimeId();
  uint32_t second = NewTimeId();
  // Holds even if the clock moves to the next second between the calls, as the new second is then
  // first + 1 too.
  EXPECT_EQ(second, first + 1);
  uint32_t seconds = static_cast<uint32_t>(UtcFileTimeNow() / kTicks);
  // Only a lower bound: ids may run ahead of the clock after many calls, but the first one starts
  // no earlier than the current second.
  EXPECT_GE(first, seconds - 5);

  // From several threads at once every id is still new.
  std::vector<std::vector<uint32_t>> ids(4);
  std::vector<std::thread> threads;
  // Every thread appends to a list of its own, so the id counter is what the threads share. The
  // outer vector keeps its size while they run, which keeps the references valid.
  for (auto &list : ids)
    threads.emplace_back([&list] {
      for (int i = 0; i < 1000; ++i)
        list.push_back(NewTimeId());
    });
  for (auto &thread : threads)
    thread.join();
  std::set<uint32_t> all;
  for (const auto &list : ids) {
    for (size_t i = 1; i < list.size(); ++i)
      EXPECT_GT(list[i], list[i - 1]);
    all.insert(list.begin(), list.end());
  }
  // The set drops duplicates, so 4 x 1000 entries mean that no id was given out twice.
  EXPECT_EQ(all.size(), 4000u);
  EXPECT_GT(*all.begin(), second);
}

TEST(ProcessMemory, CountsPrivateBytes) {
  int64_t before = PrivateBytes();
  EXPECT_GT(before, 0);
  int64_t growthBefore = PrivateBytesGrowth();
  constexpr size_t kSize = 32 << 20;
  std::vector<char> block(kSize, 1); // touched, so resident
  int64_t after = PrivateBytes();
  // Half the block size, 16 MiB, is enough to show the growth and leaves room for other changes in
  // the process's memory.
  EXPECT_GT(after - before, static_cast<int64_t>(kSize / 2));
  // Compares two readings of the growth, so the point it is counted from does not matter.
  EXPECT_GT(PrivateBytesGrowth() - growthBefore, static_cast<int64_t>(kSize / 2));
  EXPECT_LT(PrivateBytesHeadroom(), 12582912 - before);
  EXPECT_EQ(block[kSize - 1], 1);
}

} // namespace
