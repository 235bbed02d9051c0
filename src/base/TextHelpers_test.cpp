/*
 * Checks blank tests, trimming and bounded copying on small local buffers, including null input.
 */
#include "base/TextHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(TextHelpers, IsBlankText) {
  EXPECT_TRUE(IsBlankText(nullptr));
  EXPECT_TRUE(IsBlankText(""));
  EXPECT_TRUE(IsBlankText(", \t\r\n"));
  EXPECT_FALSE(IsBlankText(" a "));
}

TEST(TextHelpers, TrimTextMovesTheKeptTextAndZeroesTheRest) {
  char text[] = "  ab, ";
  EXPECT_EQ(TrimText(text), text);
  EXPECT_STREQ(text, "ab");
  // Starts after "ab" and runs through the old terminator, so leftovers of the moved text would be
  // found.
  for (size_t i = 2; i < sizeof text; ++i)
    EXPECT_EQ(text[i], 0) << i;

  char withExtra[] = "xxabx";
  EXPECT_STREQ(TrimText(withExtra, "x"), "ab");
  char separators[] = " ,\t";
  EXPECT_STREQ(TrimText(separators), "");
  EXPECT_EQ(TrimText(nullptr), nullptr);
}

TEST(TextHelpers, SafeStrCopyIsBoundedAndTerminated) {
  char out[8];
  // The filling is no 0, so a terminator can only come from SafeStrCopy.
  std::memset(out, 'z', sizeof out);
  EXPECT_STREQ(SafeStrCopy(out, "abcdef", 5), "abcd");
  EXPECT_STREQ(SafeStrCopy(out, "abcdef", 1), "");
  EXPECT_STREQ(SafeStrCopy(out, nullptr, 8), "");
  EXPECT_STREQ(SafeStrCopy(out, "abc", 8), "abc");
}

} // namespace
