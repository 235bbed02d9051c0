// Time values of the system: FILETIME arithmetic, the calendar and local-time
// conversions behind it, the program's date and time texts, and the
// time-based id generator.
//
// Local time comes from the C library's time-zone database (TZ honoured; a
// program that changes TZ while running calls tzset()). Date and time texts
// are built from date and time pictures: "d", "dd", "ddd", "dddd" (day,
// two-digit day, short and long weekday name), "M" to "MMMM" (month likewise),
// "y", "yy", "yyyy" (year), "g" (era), "h", "hh", "H", "HH", "m", "mm", "s",
// "ss", "t", "tt" (12 and 24-hour clock, minutes, seconds, AM/PM marker);
// text in single quotes is copied as it stands ("''" is one quote) and so is
// every other character. Weekday and month names and the AM/PM marker follow
// the C library's LC_TIME locale.
//
// The texts that live in static buffers are per thread: a call overwrites the
// result of the previous call of the same routine on the same thread only.
#pragma once

#include <cstdint>

/// 100-ns intervals since 1601-01-01 00:00 UTC. A "local" FILETIME counts
/// from that date in local time.
using FILETIME = uint64_t;

/// A time broken into calendar fields, in the 16-byte layout that devices and
/// records exchange. Months count from 1, the day of the week from Sunday = 0.
struct SYSTEMTIME {
  uint16_t wYear = 0;
  uint16_t wMonth = 0;
  uint16_t wDayOfWeek = 0;
  uint16_t wDay = 0;
  uint16_t wHour = 0;
  uint16_t wMinute = 0;
  uint16_t wSecond = 0;
  uint16_t wMilliseconds = 0;
};
static_assert(sizeof(SYSTEMTIME) == 16);

inline constexpr uint64_t kFileTimeTicksPerSecond = 10000000;
/// Seconds from 1601-01-01 to 1970-01-01.
inline constexpr int64_t kUnixEpochSeconds = 11644473600;

inline FILETIME FileTimeFromHalves(uint32_t low, uint32_t high) {
  return static_cast<FILETIME>(high) << 32 | low;
}
inline uint32_t FileTimeLow(FILETIME t) { return static_cast<uint32_t>(t); }
inline uint32_t FileTimeHigh(FILETIME t) { return static_cast<uint32_t>(t >> 32); }

// Calendar and time-zone conversions.

/// Calendar fields of a FILETIME; false (fields zeroed) from 2^63 on, which
/// lies in the year 30828.
bool FileTimeToSystemTime(FILETIME time, SYSTEMTIME &out);
/// FILETIME of calendar fields; false for fields outside 1601-30827, a day
/// the month does not have, or a time of day out of range. The day of the
/// week is not used.
bool SystemTimeToFileTime(const SYSTEMTIME &time, FILETIME &out);
/// UTC to local time with the zone's offset at that instant.
bool FileTimeToLocalFileTime(FILETIME utc, FILETIME &local);
/// Local time to UTC. A local time that occurs twice (when clocks go back)
/// gives the earlier instant; one that a forward jump skips is read with the
/// offset in force before the jump.
bool LocalFileTimeToFileTime(FILETIME local, FILETIME &utc);

// Clock.

FILETIME UtcFileTimeNow();
/// The current UTC time converted to local time.
FILETIME LocalFileTimeNow();
/// Today's UTC date at 00:00:00.000.
FILETIME UtcDayStart();
/// Fills out with the local time now; returns 0.
int GetLocalTimeNow(SYSTEMTIME &out);
/// Fills out with the local time now; returns out.
SYSTEMTIME &LocalSystemTimeNow(SYSTEMTIME &out);
/// Local calendar fields of a UTC FILETIME (all fields 0 when it cannot be
/// converted); returns out.
SYSTEMTIME &FileTimeToLocalSystemTime(SYSTEMTIME &out, FILETIME utc);

// Arithmetic.

inline FILETIME FileTimeAddSeconds(FILETIME t, int32_t seconds) {
  return t + static_cast<uint64_t>(static_cast<int64_t>(seconds) * static_cast<int64_t>(kFileTimeTicksPerSecond));
}
inline FILETIME FileTimeSubSeconds(FILETIME t, int32_t seconds) {
  return t - static_cast<uint64_t>(static_cast<int64_t>(seconds) * static_cast<int64_t>(kFileTimeTicksPerSecond));
}
/// t + seconds x 10,000,000, truncated toward zero.
FILETIME FileTimeAddSecondsF(FILETIME t, double seconds);
/// (end - start) / 10,000,000: negative when end is earlier.
inline double FileTimeDiffSeconds(FILETIME start, FILETIME end) {
  return static_cast<double>(static_cast<int64_t>(end - start)) / static_cast<double>(kFileTimeTicksPerSecond);
}
inline bool FileTimeEqual(FILETIME a, FILETIME b) { return a == b; }
inline bool FileTimeNotEqual(FILETIME a, FILETIME b) { return a != b; }
inline bool FileTimeLess(FILETIME a, FILETIME b) { return a < b; }
inline bool FileTimeLessEq(FILETIME a, FILETIME b) { return a <= b; }
inline bool FileTimeGreater(FILETIME a, FILETIME b) { return a > b; }
inline bool FileTimeGreaterEq(FILETIME a, FILETIME b) { return a >= b; }

/// (ms / 1000 + 11,644,473,600) x 10,000,000, truncated; 0 for NaN or a time
/// before 1601, the largest FILETIME for one beyond its range.
FILETIME UnixMsToFileTime(double unixMs);
/// Whole seconds of t, in milliseconds since 1970.
double FileTimeToUnixMs(FILETIME t);

// Texts.

/// Formats the date fields of time with a date picture; false when the date
/// is invalid or the text needs more than size - 1 characters.
bool FormatDatePicture(char *out, int size, const SYSTEMTIME &time, const char *picture);
/// The same for the time of day with a time picture.
bool FormatTimePicture(char *out, int size, const SYSTEMTIME &time, const char *picture);

/// The program's date texts (time null: the local time now):
///   1 "dddd',' d'-'MMMM'-'yyyy"                  Tuesday, 5-March-2024
///   2 "dMMMyyyy"                                 5Mar2024
///   3 "d'-'MMM'-'yy" " hh':'mm':'ss tt"          5-Mar-24 09:03:04 AM
///   4 "dddd',' d'-'MMMM'-'yyyy" " hh':'mm':'ss tt"
///   5 "dMMMyyyy" "'_'HHmmss"                     5Mar2024_150708 (file names)
///   other "d'-'MMM'-'yy"
/// "**Date Error**" or "**time Error**" stand for a part that cannot be
/// formatted. Static buffer of 256 characters.
const char *DateTimeText(int style, const SYSTEMTIME *time = nullptr);

inline constexpr int kLocalTextSize = 257;
/// Long local date "dddd, MMMM d, yyyy", then ", " and the time "h:mm:ss tt"
/// of a UTC FILETIME; " ---- " for 0, " ** err ** " when the date cannot be
/// formatted. Returns buffer.
char *FileTimeToLocalText(FILETIME utc, char *buffer, int size = kLocalTextSize);
/// The same into a static buffer; a time whose upper half is 0 means now, and
/// when the date cannot be formatted the buffer keeps its previous text.
const char *FileTimeToLocalTextStatic(FILETIME utc);
/// Short local date "M/d/yyyy" of a UTC FILETIME; "time err" on failure.
const char *FileTimeToZoneDate(FILETIME utc);
/// Local time of day "h:mm:ss tt" of a UTC FILETIME; "time err" on failure.
const char *FileTimeToZoneTime(FILETIME utc);
/// Local time of day as "PM 01:02:03.456" (AM or PM, the hour on a 12-hour
/// clock, 12 for noon and midnight, minute, seconds with milliseconds).
/// Static buffer shared with ClockTextNow.
const char *FileTimeToClockText(FILETIME utc);
const char *ClockTextNow();
/// The local time now as "%02d:%02d:%02d.%03d" (hours, minutes, seconds,
/// milliseconds). Static buffer.
const char *TimeStampText();

/// "%.2f Days" above 172,800 s, "%.2f Hours" above 3,600 s, "%.2f Minutes"
/// above 60 s, else "%.2f Seconds". Returns buffer.
char *DurationText(char *buffer, int size, double seconds);

/// Whole UTC seconds since 1601 (low 32 bits), or the last id + 1 when that
/// is not greater: ids strictly increase within a run. Safe from any thread.
uint32_t NewTimeId();
