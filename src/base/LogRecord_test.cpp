/*
 * Checks the log record from construction through its wire bytes to the display line. Expected
 * names, offsets and bytes are written out as literals, so a change to the layout or the name
 * table fails here even if the code still agrees with itself. The display tests set the time zone
 * first, because both building the time and formatting it depend on the zone in force.
 */
#include "base/LogRecord.h"
#include "base/CalendarTime_test.h"
#include "base/ZoneScope_test.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

TEST(LogKind, NamesAndLookUp) {
  const char *names[] = {"",    "MESSAGE_SERVER", "MESSAGE_CLIENT", "Create", "Destroy", "Enter", "Exit", "Memory",
                         "Msg", "rMsg",           "W",              "rW",     "Err",     "MAX",   "ALL",  "NONE"};
  for (uint32_t kind = 0; kind < kLogKindCount; ++kind)
    EXPECT_STREQ(LogKindName(kind), names[kind]);
  EXPECT_STREQ(LogKindName(16), "");
  EXPECT_STREQ(LogKindName(0xFFFFFFFF), "");

  // The empty text is the name of kind 0 and is found as such, while "MAX", "ALL" and "NONE" lie
  // past the searched kinds and give 15 like an unknown name.
  struct Case {
    const char *name;
    uint32_t kind;
  } cases[] = {
      {"err", 12}, {"ERR", 12}, {"msg", 8},  {"rmsg", 9},  {"RW", 11},   {"w", 10},
      {"create", 3}, {"", 0},   {"MAX", 15}, {"ALL", 15}, {"NONE", 15}, {"Info", 15},
  };
  for (const Case &c : cases)
    EXPECT_EQ(LogKindFromName(c.name), c.kind) << c.name;
  EXPECT_EQ(LogKindFromName(nullptr), kLogNone);
}

TEST(LogRecord, ConstructorCutsAndZeroFills) {
  std::string longText(400, 't');
  // The constructor reads the clock itself, so its stamp can only be checked to lie between two
  // readings taken around it.
  FILETIME before = UtcFileTimeNow();
  // Each text is longer than its field: 100, 40 and 400 characters are cut to 63, 31 and 255,
  // which leaves room for the zero byte. The temporary strings are gone after this statement, so
  // the record must hold copies.
  LogRecord record(kLogW, std::string(100, 's').c_str(), std::string(40, 'c').c_str(), longText.c_str());
  FILETIME after = UtcFileTimeNow();
  EXPECT_EQ(record.magic, 0x59345024u);
  EXPECT_EQ(record.kind, 10u);
  EXPECT_GE(record.time, before);
  EXPECT_LE(record.time, after);
  EXPECT_EQ(std::string(record.source), std::string(63, 's'));
  EXPECT_EQ(std::string(record.category), std::string(31, 'c'));
  EXPECT_EQ(std::string(record.text), std::string(255, 't'));

  LogRecord absent(kLogMsg, nullptr, nullptr, nullptr);
  const char zeros[256] = {};
  EXPECT_EQ(std::memcmp(absent.source, zeros, sizeof absent.source), 0);
  EXPECT_EQ(std::memcmp(absent.category, zeros, sizeof absent.category), 0);
  EXPECT_EQ(std::memcmp(absent.text, zeros, sizeof absent.text), 0);

  // Short texts leave the rest of their fields zero: no stray bytes go out.
  LogRecord shortOne(kLogMsg, "app", "cat", "x");
  // Compares from the terminator after "x" to the end of the field, 255 bytes.
  EXPECT_EQ(std::memcmp(shortOne.text + 1, zeros, sizeof shortOne.text - 1), 0);

  record.Blank();
  EXPECT_EQ(record.magic, LogRecord::kMagic);
  EXPECT_EQ(record.kind, 0u);
  EXPECT_EQ(record.time, 0u);
  EXPECT_EQ(std::string(record.category), std::string(31, 'c')); // texts stay
}

// The wire layout read back field by field at the offsets the monitor uses.
TEST(LogRecord, WireBytes) {
  LogRecord record(kLogErr, "Quillon", "CommDefImpl2", "port closed");
  // Eight different bytes make any swap visible: the low half 89ABCDEF goes out first, as EF CD AB
  // 89.
  record.time = 0x0123456789ABCDEFull;
  uint8_t bytes[LogRecord::kSize];
  record.ToBytes(bytes);
  const std::vector<uint8_t> head(bytes, bytes + 16);
  EXPECT_EQ(head, (std::vector<uint8_t>{0x24, 0x50, 0x34, 0x59, 12, 0, 0, 0, 0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23,
                                        0x01}));
  EXPECT_STREQ(reinterpret_cast<const char *>(bytes + 16), "Quillon");
  EXPECT_STREQ(reinterpret_cast<const char *>(bytes + 80), "CommDefImpl2");
  EXPECT_STREQ(reinterpret_cast<const char *>(bytes + 112), "port closed");
  EXPECT_EQ(std::memcmp(bytes, &record, LogRecord::kSize), 0); // memory layout is the wire layout

  LogRecord back;
  ASSERT_TRUE(LogRecord::FromBytes(bytes, sizeof bytes, back));
  // Comparing whole records works because the fields fill all 368 bytes without padding (4 + 4 + 8
  // + 64 + 32 + 256).
  EXPECT_EQ(std::memcmp(&back, &record, LogRecord::kSize), 0);
}

TEST(LogRecord, FromBytesChecksLengthMagicAndTerminators) {
  // The 32 bytes beyond the record stay 'A', so the 400-byte read shows that a longer input is
  // accepted and its tail ignored.
  std::vector<uint8_t> bytes(400, 'A');
  LogRecord record(kLogMsg, "a", "b", "c");
  record.ToBytes(bytes.data());
  LogRecord out;
  EXPECT_FALSE(LogRecord::FromBytes(bytes.data(), 367, out));
  EXPECT_TRUE(LogRecord::FromBytes(bytes.data(), 400, out)); // the first 368 bytes count
  EXPECT_STREQ(out.text, "c");
  EXPECT_FALSE(LogRecord::FromBytes(nullptr, 400, out));

  // Texts that fill their fields are cut to end inside them.
  std::memset(bytes.data() + 16, 'x', LogRecord::kSize - 16);
  ASSERT_TRUE(LogRecord::FromBytes(bytes.data(), LogRecord::kSize, out));
  EXPECT_EQ(std::strlen(out.source), 63u);
  EXPECT_EQ(std::strlen(out.category), 31u);
  EXPECT_EQ(std::strlen(out.text), 255u);

  // The same bytes were accepted just before, so the one changed bit in the magic is the only
  // possible reason for the refusal.
  bytes[0] ^= 1;
  EXPECT_FALSE(LogRecord::FromBytes(bytes.data(), LogRecord::kSize, out));
}

// Reads the given clock time in the zone now in force, so a ZoneScope has to be set up before the
// call.
FILETIME UtcOfLocal(int year, int month, int day, int hour, int minute, int second, int ms) {
  SYSTEMTIME t = CalendarTime(year, month, day, hour, minute, second, ms);
  FILETIME local = 0, utc = 0;
  EXPECT_TRUE(SystemTimeToFileTime(t, local));
  EXPECT_TRUE(LocalFileTimeToFileTime(local, utc));
  return utc;
}

TEST(LogRecord, DisplayLine) {
  for (const char *zone : {"Europe/Berlin", "America/New_York"}) {
    ZoneScope scope(zone);
    LogRecord record(kLogMsg, "Quillon", "CommDefImpl", "x");
    // Replaces the stamp of the constructor. The time is built from local clock time and shown as
    // local time, so both zones must print the same line.
    record.time = UtcOfLocal(2024, 7, 1, 9, 3, 4, 500);
    char line[128];
    EXPECT_STREQ(record.Format(line, sizeof line), "09:03:04.500 Msg[CommDefImpl] x") << zone;
    // Thirteen bytes hold twelve characters and the zero byte, exactly the time part.
    EXPECT_STREQ(record.Format(line, 13), "09:03:04.500");

    record.time = UtcOfLocal(2024, 12, 31, 23, 59, 59, 999);
    record.kind = 99; // unknown kinds show no name
    EXPECT_STREQ(record.Format(line, sizeof line), "23:59:59.999 [CommDefImpl] x");
  }

  // A record whose texts have no terminators still formats inside its fields.
  ZoneScope scope("UTC");
  // Time 0 falls on midnight in UTC, which gives the zeros in the expected line. That line is 307
  // characters long and fits the 512-byte buffer uncut.
  LogRecord raw;
  std::memset(raw.category, 'c', sizeof raw.category);
  std::memset(raw.text, 't', sizeof raw.text);
  raw.kind = kLogErr;
  char line[512];
  raw.Format(line, sizeof line);
  EXPECT_EQ(std::string(line), "00:00:00.000 Err[" + std::string(32, 'c') + "] " + std::string(256, 't'));
}

} // namespace
