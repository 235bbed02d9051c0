/*
 * Converts between tick counts, calendar fields, local time and text, and hands out ids taken from
 * the clock. Calendar work is integer arithmetic on days since 1601-01-01, while local time rests
 * on UtcOffsetAt, which asks the C library for the offset at one instant. The local text routines
 * take a UTC tick count through LocalSystemTime and then, for the picture-based texts, through
 * FormatDatePicture or FormatTimePicture. Those two check the fields before PictureWriter uses
 * them, because the month serves as a table index. Returned static texts lie in thread-local
 * buffers; the last id is shared between threads and therefore atomic.
 */
#include "base/FileTime.h"

#include "base/TextUtils.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>

namespace {

// Signed copy of the header's unsigned constant: multiplying a negative zone offset by the
// unsigned one would give a huge positive number.
constexpr int64_t kTicksPerSecond = static_cast<int64_t>(kFileTimeTicksPerSecond);
constexpr int64_t kSecondsPerDay = 86400;
// 400 x 365 days plus 97 leap days.
constexpr int64_t kDaysPer400Years = 146097;
/// FILETIMEs from this one on have no calendar year below 30828.
constexpr FILETIME kLastConvertible = 0x7FFFFFFFFFFFFFFFull;
constexpr int kFirstYear = 1601;
// The last whole year. FileTimeToSystemTime can still yield dates in 30828, up to 14 September,
// and ValidDate then refuses them, so they neither format as dates nor convert back.
constexpr int kLastYear = 30827;

// Row 1 is for leap years. Entry m - 1 holds the days before month m, and entry 12 the length of
// the year, which ends the search in CivilFromDays.
constexpr int kDaysBeforeMonth[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366}};

bool IsLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, since it indexes the table unchecked. February 2024 gives 60 - 31 =
// 29.
int DaysInMonth(int year, int month) {
  const int *table = kDaysBeforeMonth[IsLeapYear(year)];
  return table[month] - table[month - 1];
}

/// The hour (0 to 23) on a 12-hour clock: 12, 1, ..., 11, with noon and
/// midnight 12.
int ClockHour(int hour) {
  const int twelve = hour % 12;
  return twelve == 0 ? 12 : twelve;
}

// Counts leap years from year 1 on, so the difference of two calls counts those in between.
// Through 1600 it gives 400 - 16 + 4 = 388.
int64_t LeapDaysThrough(int64_t year) { return year / 4 - year / 100 + year / 400; }

/// Days from 1601-01-01 to the given date (valid fields).
int64_t DaysFromCivil(int year, int month, int day) {
  int64_t y = year;
  // For 1970-01-01: 369 x 365 = 134685, plus 477 - 388 = 89 leap days, makes day 134774.
  return (y - kFirstYear) * 365 + LeapDaysThrough(y - 1) - LeapDaysThrough(kFirstYear - 1) +
         kDaysBeforeMonth[IsLeapYear(y)][month - 1] + day - 1;
}

/// Date of the day that lies days after 1601-01-01, the first day of a
/// 400-year cycle of the Gregorian calendar.
void CivilFromDays(int64_t days, int &year, int &month, int &day) {
  int64_t cycles = days / kDaysPer400Years;
  int64_t d = days % kDaysPer400Years;
  // The first three centuries of a cycle have 36524 days and the fourth has one more. On that
  // extra day, d = 146096, the division gives 4, which must stay in century 3: 2000-12-31, not a
  // day in 2001.
  int64_t centuries = d / 36524;
  if (centuries == 4)
    centuries = 3;
  d -= centuries * 36524;
  int64_t quads = d / 1461;
  d %= 1461;
  // The same correction for the leap day that ends a four-year group: d = 1460 divides to 4 but
  // belongs to the fourth year, number 3.
  int64_t years = d / 365;
  if (years == 4)
    years = 3;
  d -= years * 365;
  year = static_cast<int>(kFirstYear + 400 * cycles + 100 * centuries + 4 * quads + years);
  const int *table = kDaysBeforeMonth[IsLeapYear(year)];
  month = 1;
  while (d >= table[month])
    ++month;
  day = static_cast<int>(d - table[month - 1] + 1);
}

/// Offset of local time from UTC at the given instant (seconds since 1970).
bool UtcOffsetAt(int64_t unixSeconds, int64_t &offset) {
  time_t t = static_cast<time_t>(unixSeconds);
  struct tm parts;
  if (!localtime_r(&t, &parts))
    return false;
  // Seconds east of UTC, daylight saving included, so zones west of UTC give a negative value.
  offset = parts.tm_gmtoff;
  return true;
}

bool ValidDate(const SYSTEMTIME &t) {
  // The month is tested before DaysInMonth uses it as an index, so the order of these conditions
  // matters.
  return t.wYear >= kFirstYear && t.wYear <= kLastYear && t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1 &&
         t.wDay <= DaysInMonth(t.wYear, t.wMonth);
}

bool ValidTimeOfDay(const SYSTEMTIME &t) {
  return t.wHour <= 23 && t.wMinute <= 59 && t.wSecond <= 59 && t.wMilliseconds <= 999;
}

int DayOfWeek(const SYSTEMTIME &t) {
  // 1601-01-01 was a Monday.
  return static_cast<int>((DaysFromCivil(t.wYear, t.wMonth, t.wDay) + 1) % 7);
}

std::string TimeName(const char *conversion, const struct tm &parts) {
  char text[128];
  // strftime returns 0 when the text does not fit, and the contents of the array are then
  // unspecified; building from n gives an empty string in that case.
  size_t n = std::strftime(text, sizeof text, conversion, &parts);
  return std::string(text, n);
}

/// Builds a text from a date or a time picture: runs of the picture letters
/// become fields, quoted text and every other character are copied.
class PictureWriter {
public:
  // Keeps a reference to time, so the caller's fields must outlive the writer.
  PictureWriter(const SYSTEMTIME &time, bool date) : time_(time), date_(date) {
    parts_.tm_year = time.wYear - 1900;
    parts_.tm_mon = time.wMonth - 1;
    parts_.tm_mday = time.wDay;
    parts_.tm_hour = time.wHour;
    parts_.tm_min = time.wMinute;
    parts_.tm_sec = time.wSecond;
    // Left out for time pictures: FormatTimePicture does not check the date, and DayOfWeek would
    // index the month table with an unchecked month.
    if (date)
      parts_.tm_wday = DayOfWeek(time);
  }

  std::string Write(const char *picture) {
    std::string out;
    for (const char *p = picture; *p;) {
      // Tested before the opening quote, so a doubled quote outside quoted text yields one quote:
      // "''dd''" on the 5th becomes '05'.
      if (*p == '\'' && p[1] == '\'') {
        out.push_back('\'');
        p += 2;
        continue;
      }
      if (*p == '\'') {
        ++p;
        while (*p) {
          if (*p == '\'') {
            if (p[1] != '\'')
              break;
            ++p; // "''" inside quotes is one quote
          }
          out.push_back(*p++);
        }
        // Text without a closing quote runs to the end of the picture, where there is nothing to
        // step over.
        if (*p == '\'')
          ++p;
        continue;
      }
      size_t run = 1;
      while (p[run] == *p)
        ++run;
      // A letter without a meaning here is copied singly and the rest of its run is looked at
      // again, so "hh" in a date picture comes out as "hh".
      if (Field(out, *p, run))
        p += run;
      else
        out.push_back(*p++);
    }
    return out;
  }

private:
  static void Number(std::string &out, int value, size_t width) {
    char text[16];
    std::snprintf(text, sizeof text, width >= 2 ? "%02d" : "%d", value);
    out += text;
  }

  bool Field(std::string &out, char letter, size_t run) {
    if (date_) {
      switch (letter) {
      case 'd':
        if (run <= 2)
          Number(out, time_.wDay, run);
        else
          out += TimeName(run == 3 ? "%a" : "%A", parts_);
        return true;
      case 'M':
        if (run <= 2)
          Number(out, time_.wMonth, run);
        else
          out += TimeName(run == 3 ? "%b" : "%B", parts_);
        return true;
      case 'y':
        // One or two letters give the year of the century, so 2005 is "5" with "y" and "05" with
        // "yy"; longer runs give the whole year.
        if (run <= 2)
          Number(out, time_.wYear % 100, run);
        else
          Number(out, time_.wYear, 1);
        return true;
      case 'g':
        out += "A.D.";
        return true;
      default:
        return false;
      }
    }
    switch (letter) {
    case 'h':
      Number(out, ClockHour(time_.wHour), run);
      return true;
    case 'H':
      Number(out, time_.wHour, run);
      return true;
    case 'm':
      Number(out, time_.wMinute, run);
      return true;
    case 's':
      Number(out, time_.wSecond, run);
      return true;
    case 't': {
      std::string marker = TimeName("%p", parts_);
      out += run == 1 ? marker.substr(0, 1) : marker;
      return true;
    }
    default:
      return false;
    }
  }

  const SYSTEMTIME &time_;
  bool date_;
  struct tm parts_ = {};
};

bool CopyPicture(char *out, int size, const std::string &text) {
  // A text that would be cut is refused as a whole. Testing size < 1 first keeps size - 1 from
  // going negative and turning into a huge size_t.
  if (!out || size < 1 || text.size() > static_cast<size_t>(size - 1))
    return false;
  CopyText(out, text.c_str(), size);
  return true;
}

bool LocalSystemTime(FILETIME utc, SYSTEMTIME &out) {
  FILETIME local = 0;
  if (!FileTimeToLocalFileTime(utc, local) || !FileTimeToSystemTime(local, out)) {
    // Needed when the first conversion fails, because out has not been written by then.
    out = SYSTEMTIME{};
    return false;
  }
  return true;
}

/// Long date, ", " and the time; false (buffer untouched) when the date
/// cannot be formatted.
bool FormatLocalText(FILETIME utc, char *buffer, int size) {
  SYSTEMTIME local;
  char date[256];
  if (!LocalSystemTime(utc, local) || !FormatDatePicture(date, sizeof date, local, "dddd, MMMM d, yyyy"))
    return false;
  // The buffer is first written here, after the date has succeeded. FileTimeToLocalTextStatic
  // depends on that to keep its previous text.
  CopyText(buffer, date, size);
  char time[128];
  if (FormatTimePicture(time, sizeof time, local, "h:mm:ss tt")) {
    AppendText(buffer, ", ", size);
    AppendText(buffer, time, size);
  }
  return true;
}

const char *ZoneText(FILETIME utc, bool date) {
  // Separate buffers let a caller hold a date text and a time text together.
  static thread_local char dateText[256];
  static thread_local char timeText[256];
  char *text = date ? dateText : timeText;
  SYSTEMTIME local;
  // The conversion result must be tested too: zeroed fields pass ValidTimeOfDay and would read as
  // midnight instead of an error.
  bool ok = LocalSystemTime(utc, local) &&
            (date ? FormatDatePicture(text, 256, local, "M/d/yyyy") : FormatTimePicture(text, 256, local, "h:mm:ss tt"));
  if (!ok)
    CopyText(text, "time err", 256);
  return text;
}

} // namespace

bool FileTimeToSystemTime(FILETIME time, SYSTEMTIME &out) {
  if (time > kLastConvertible) {
    out = SYSTEMTIME{};
    return false;
  }
  int64_t ticks = static_cast<int64_t>(time);
  int64_t seconds = ticks / kTicksPerSecond;
  int64_t days = seconds / kSecondsPerDay;
  int64_t secondOfDay = seconds % kSecondsPerDay;
  int year, month, day;
  CivilFromDays(days, year, month, day);
  out.wYear = static_cast<uint16_t>(year);
  out.wMonth = static_cast<uint16_t>(month);
  out.wDay = static_cast<uint16_t>(day);
  out.wDayOfWeek = static_cast<uint16_t>((days + 1) % 7);
  out.wHour = static_cast<uint16_t>(secondOfDay / 3600);
  out.wMinute = static_cast<uint16_t>(secondOfDay / 60 % 60);
  out.wSecond = static_cast<uint16_t>(secondOfDay % 60);
  // The remainder below a second is in 100-ns ticks, 10000 to the millisecond; anything finer is
  // dropped, so a round trip through the fields loses it.
  out.wMilliseconds = static_cast<uint16_t>(ticks % kTicksPerSecond / 10000);
  return true;
}

bool SystemTimeToFileTime(const SYSTEMTIME &time, FILETIME &out) {
  if (!ValidDate(time) || !ValidTimeOfDay(time))
    return false;
  int64_t seconds = DaysFromCivil(time.wYear, time.wMonth, time.wDay) * kSecondsPerDay + time.wHour * 3600 +
                    time.wMinute * 60 + time.wSecond;
  out = static_cast<FILETIME>(seconds * kTicksPerSecond + time.wMilliseconds * 10000);
  return true;
}

bool FileTimeToLocalFileTime(FILETIME utc, FILETIME &local) {
  if (utc > kLastConvertible)
    return false;
  int64_t ticks = static_cast<int64_t>(utc);
  int64_t offset = 0;
  if (!UtcOffsetAt(ticks / kTicksPerSecond - kUnixEpochSeconds, offset))
    return false;
  int64_t result = ticks + offset * kTicksPerSecond;
  // Happens west of UTC in the first hours of 1601, which have no local tick count.
  if (result < 0)
    return false;
  local = static_cast<FILETIME>(result);
  return true;
}

bool LocalFileTimeToFileTime(FILETIME local, FILETIME &utc) {
  if (local > kLastConvertible)
    return false;
  int64_t ticks = static_cast<int64_t>(local);
  int64_t localSeconds = ticks / kTicksPerSecond - kUnixEpochSeconds;
  // Offsets in force around that time; an instant t is a reading of the local
  // time when t + offset(t) gives it back.
  int64_t offsets[3];
  // Reads the local time as if it were UTC and samples the offset a day before, at, and a day
  // after it, which brackets a clock change close by.
  for (int i = 0; i < 3; ++i)
    if (!UtcOffsetAt(localSeconds + (i - 1) * kSecondsPerDay, offsets[i]))
      return false;
  bool found = false;
  int64_t best = 0;
  // Berlin, 2024-10-27 02:30: the offsets are 7200, 3600 and 3600. The candidates 00:30 and 01:30
  // UTC both confirm their own offset, and the smaller one wins.
  for (int64_t offset : offsets) {
    int64_t candidate = localSeconds - offset;
    int64_t actual = 0;
    if (!UtcOffsetAt(candidate, actual) || actual != offset)
      continue;
    if (!found || candidate < best)
      best = candidate;
    found = true;
  }
  if (!found)
    best = localSeconds - offsets[0]; // skipped by a forward jump
  // localSeconds - best is the chosen offset. Subtracting it from the full tick count keeps the
  // fraction of the second.
  int64_t result = ticks - (localSeconds - best) * kTicksPerSecond;
  if (result < 0)
    return false;
  utc = static_cast<FILETIME>(result);
  return true;
}

FILETIME UtcFileTimeNow() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<FILETIME>((static_cast<int64_t>(now.tv_sec) + kUnixEpochSeconds) * kTicksPerSecond +
                               now.tv_nsec / 100);
}

FILETIME LocalFileTimeNow() {
  FILETIME utc = UtcFileTimeNow();
  // Stays UTC if the conversion fails, since that leaves its output untouched.
  FILETIME local = utc;
  FileTimeToLocalFileTime(utc, local);
  return local;
}

FILETIME UtcDayStart() {
  constexpr FILETIME kTicksPerDay = kSecondsPerDay * kTicksPerSecond;
  FILETIME now = UtcFileTimeNow();
  return now - now % kTicksPerDay;
}

int GetLocalTimeNow(SYSTEMTIME &out) {
  LocalSystemTime(UtcFileTimeNow(), out);
  return 0;
}

SYSTEMTIME &LocalSystemTimeNow(SYSTEMTIME &out) {
  LocalSystemTime(UtcFileTimeNow(), out);
  return out;
}

SYSTEMTIME &FileTimeToLocalSystemTime(SYSTEMTIME &out, FILETIME utc) {
  LocalSystemTime(utc, out);
  return out;
}

FILETIME FileTimeAddSecondsF(FILETIME t, double seconds) {
  double ticks = std::trunc(seconds * static_cast<double>(kTicksPerSecond));
  // Beyond +-2^63 ticks the conversion would be undefined; no FILETIME lies
  // that far from another anyway.
  constexpr double kLimit = 9.2e18;
  // Must precede the limits: comparisons with NaN are false, so it would reach the cast, which is
  // undefined for it.
  if (std::isnan(ticks))
    return t;
  if (ticks > kLimit)
    ticks = kLimit;
  if (ticks < -kLimit)
    ticks = -kLimit;
  // Unsigned addition wraps modulo 2^64, so a negative count subtracts: -1 becomes 2^64 - 1 and
  // the sum is t - 1.
  return t + static_cast<uint64_t>(static_cast<int64_t>(ticks));
}

FILETIME UnixMsToFileTime(double unixMs) {
  // Whole milliseconds since 1601 and their fraction are scaled apart, so
  // whole milliseconds convert exactly.
  double sinceStart = unixMs + static_cast<double>(kUnixEpochSeconds) * 1000;
  if (std::isnan(sinceStart) || sinceStart <= 0)
    return 0;
  // The largest whole value let through, 1844674407370954, times 10000 plus a fraction of up to
  // 9999 ticks, still fits in 64 bits.
  if (sinceStart >= 1844674407370955.0)
    return UINT64_MAX;
  double whole = std::trunc(sinceStart);
  // The product is formed in integers because present-day tick counts, about 1.3e17, exceed 2^53,
  // beyond which a double cannot hold every integer.
  return static_cast<FILETIME>(whole) * 10000 + static_cast<FILETIME>(std::trunc((sinceStart - whole) * 10000));
}

double FileTimeToUnixMs(FILETIME t) {
  return static_cast<double>(t / kFileTimeTicksPerSecond) * 1000 - static_cast<double>(kUnixEpochSeconds) * 1000;
}

bool FormatDatePicture(char *out, int size, const SYSTEMTIME &time, const char *picture) {
  if (!picture || !ValidDate(time))
    return false;
  return CopyPicture(out, size, PictureWriter(time, true).Write(picture));
}

bool FormatTimePicture(char *out, int size, const SYSTEMTIME &time, const char *picture) {
  if (!picture || !ValidTimeOfDay(time))
    return false;
  return CopyPicture(out, size, PictureWriter(time, false).Write(picture));
}

const char *DateTimeText(int style, const SYSTEMTIME *time) {
  static thread_local char text[256];
  SYSTEMTIME now;
  if (!time) {
    GetLocalTimeNow(now);
    time = &now;
  }
  const char *datePicture = "d'-'MMM'-'yy";
  const char *timePicture = nullptr;
  switch (style) {
  case 1:
    datePicture = "dddd',' d'-'MMMM'-'yyyy";
    break;
  case 2:
    datePicture = "dMMMyyyy";
    break;
  case 3:
    timePicture = " hh':'mm':'ss tt";
    break;
  case 4:
    datePicture = "dddd',' d'-'MMMM'-'yyyy";
    timePicture = " hh':'mm':'ss tt";
    break;
  case 5:
    datePicture = "dMMMyyyy";
    timePicture = "'_'HHmmss"; // 24-hour: exports of 08:00 and 20:00 must not share a name
    break;
  default:
    break;
  }
  if (!FormatDatePicture(text, sizeof text, *time, datePicture))
    CopyText(text, "**Date Error**", sizeof text);
  if (timePicture) {
    char timeText[128];
    // The leading blank belongs to the picture, so the error text follows the date directly:
    // "5-Mar-24**time Error**".
    if (!FormatTimePicture(timeText, sizeof timeText, *time, timePicture))
      CopyText(timeText, "**time Error**", sizeof timeText);
    AppendText(text, timeText, sizeof text);
  }
  return text;
}

char *FileTimeToLocalText(FILETIME utc, char *buffer, int size) {
  if (!buffer || size < 1)
    return buffer;
  if (utc == 0)
    CopyText(buffer, " ---- ", size);
  else if (!FormatLocalText(utc, buffer, size))
    CopyText(buffer, " ** err ** ", size);
  return buffer;
}

const char *FileTimeToLocalTextStatic(FILETIME utc) {
  static thread_local char text[kLocalTextSize];
  // True for the first 2^32 ticks, about 429 seconds of 1601, and so for 0 as well, which
  // FileTimeToLocalText shows as dashes instead.
  if (FileTimeHigh(utc) == 0)
    utc = UtcFileTimeNow();
  FormatLocalText(utc, text, sizeof text);
  return text;
}

const char *FileTimeToZoneDate(FILETIME utc) { return ZoneText(utc, true); }

const char *FileTimeToZoneTime(FILETIME utc) { return ZoneText(utc, false); }

namespace {
thread_local char clockText[64];
}

const char *FileTimeToClockText(FILETIME utc) {
  SYSTEMTIME local;
  LocalSystemTime(utc, local);
  // The width 6 covers two digits, the point and three decimals, so 4.5 seconds print as "04.500".
  std::snprintf(clockText, sizeof clockText, "%s %02d:%02d:%06.3f", local.wHour > 11 ? "PM" : "AM",
                ClockHour(local.wHour), local.wMinute, local.wSecond + local.wMilliseconds / 1000.0);
  return clockText;
}

const char *ClockTextNow() { return FileTimeToClockText(UtcFileTimeNow()); }

const char *TimeStampText() {
  thread_local char buffer[32];
  SYSTEMTIME now;
  LocalSystemTimeNow(now);
  std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d.%03d", now.wHour, now.wMinute, now.wSecond,
                now.wMilliseconds);
  return buffer;
}

char *DurationText(char *buffer, int size, double seconds) {
  // The limits are exclusive: 172800 seconds still read "48.00 Hours". Negative values and NaN end
  // up in the seconds branch.
  if (seconds > 172800)
    FormatText(buffer, size, "%.2f Days", seconds / 86400);
  else if (seconds > 3600)
    FormatText(buffer, size, "%.2f Hours", seconds / 3600);
  else if (seconds > 60)
    FormatText(buffer, size, "%.2f Minutes", seconds / 60);
  else
    FormatText(buffer, size, "%.2f Seconds", seconds);
  return buffer;
}

uint32_t NewTimeId() {
  static std::atomic<uint32_t> last{0};
  uint32_t now = static_cast<uint32_t>(UtcFileTimeNow() / kFileTimeTicksPerSecond);
  uint32_t previous = last.load();
  uint32_t id;
  do {
    // A failed exchange reloads previous, so the id is worked out anew from the value another
    // thread stored. In a burst the ids run ahead of the clock and go on counting by one until it
    // catches up.
    id = now > previous ? now : previous + 1;
  } while (!last.compare_exchange_weak(previous, id));
  return id;
}
