// The small services of the portable layer: time, error text and the I2C stub.
#include "net/voErrorHandler.h"
#include "net/voTime.h"
#include "net/vo_i2cMaster.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// 1999 us is expected to last only 1 ms, as the part below a whole millisecond is dropped, while
// 999 us must last in full. Only lower bounds are checked, since a loaded machine may sleep
// longer.
TEST(voTime, SleepsInWholeMillisecondsOrBusyWaitsBelowOne) {
  struct Case {
    uint32_t us;
    std::chrono::microseconds atLeast;
  };
  for (Case c : {Case{1999, std::chrono::microseconds(1000)}, Case{999, std::chrono::microseconds(999)},
                 Case{0, std::chrono::microseconds(0)}}) {
    auto start = Clock::now();
    voSleepMicroseconds(c.us);
    auto slept = Clock::now() - start;
    EXPECT_GE(slept, c.atLeast) << c.us;
  }
}

TEST(voTime, UtcMicrosecondsCountFrom1601AndAgreeWithDate) {
  // 11644473600 is the number of seconds from 1601 to 1970, which turns the result into Unix time.
  auto unixSecondsNow = [] { return static_cast<long long>(voUtcMicroseconds() / 1000000ULL) - 11644473600LL; };
  // date reads the clock between our two readings.
  long long before = unixSecondsNow();
  FILE *date = popen("date -u +%s", "r");
  ASSERT_NE(date, nullptr);
  char line[64] = {};
  ASSERT_NE(fgets(line, sizeof line, date), nullptr);
  pclose(date);
  long long after = unixSecondsNow();
  long long unixSeconds = std::atoll(line);
  EXPECT_GE(unixSeconds, before);
  EXPECT_LE(unixSeconds, after);
}

TEST(voTime, ElapsedSecondsIncludingANegativeAge) {
  EXPECT_FLOAT_EQ(voElapsedSeconds(1000000, 2500000), 1.5f);
  // The age must come out signed: 1000000 - 2500000 in plain unsigned arithmetic would be a huge
  // positive number.
  EXPECT_FLOAT_EQ(voElapsedSeconds(2500000, 1000000), -1.5f);
  uint64_t now = voUtcMicroseconds();
  // Microseconds since 1601 are far too large for a float to keep a step of 250000, so this passes
  // only if the subtraction comes before the conversion.
  EXPECT_FLOAT_EQ(voElapsedSeconds(now, now + 250000), 0.25f);
}

TEST(voErrorHandler, FormatsAndCutsTheText) {
  voErrorHandler handler;
  EXPECT_STREQ(handler.ErrorText(), "");
  EXPECT_EQ(handler.SetError("port %d busy", 7), 11);
  EXPECT_STREQ(handler.ErrorText(), "port 7 busy");
  std::string longText(2000, 'e');
  // The result is the length kept, not the 2000 characters that were asked for.
  EXPECT_EQ(handler.SetError("%s", longText.c_str()), 1023);
  EXPECT_EQ(std::string(handler.ErrorText()).size(), 1023u);
}

TEST(vo_i2cMaster, PrintsWhatItIsAskedAndReadsACountingPattern) {
  vo_i2cMaster *bus0 = GetvoI2cMaster(false);
  vo_i2cMaster *bus1 = GetvoI2cMaster(true);
  ASSERT_NE(bus0, bus1);
  EXPECT_EQ(GetvoI2cMaster(true), bus1);
  uint8_t buffer[4] = {9, 9, 9, 9};
  const uint8_t bytes[] = {0x0A, 0x0B, 0xFF};
  // Capturing covers just the three calls and ends before the comparison.
  testing::internal::CaptureStdout();
  EXPECT_EQ(bus0->Read(0x50, buffer, 4, 0), 0);
  EXPECT_EQ(bus1->Write(8, bytes, 3, 0), 0);
  EXPECT_EQ(bus1->Transfer(8, bytes, 3, buffer), 0);
  std::string printed = testing::internal::GetCapturedStdout();
  // The fields are bus, address and count in decimal, so 0x50 prints as 80; written bytes follow
  // in hex. Transfer adds nothing to the output.
  EXPECT_EQ(printed, "R(0,80,4)\nW(1,8,3)[0A0BFF]\n");
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(buffer[i], i);
}

} // namespace
