/*
 * Checks the looked-up messages against strerror and the formatting and cutting of
 * ToolsException's message, and makes one Trace call to show that it compiles.
 */
#include "base/ToolsException.h"
#include "base/Trace.h"
#include "base/WinErrorText.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

TEST(WinErrorText, GivesTheSystemTextWithoutTrailingSpace) {
  struct Case {
    int code;
    int error; // the errno whose text it must be
  };
  for (Case c : {Case{ENOENT, ENOENT}, Case{EACCES, EACCES}, Case{10061, ECONNREFUSED},
                 Case{10060, ETIMEDOUT}, Case{10054, ECONNRESET}}) {
    // Comparing with strerror instead of fixed words keeps the test independent of the system
    // library's wording.
    WinErrorText text(c.code);
    // Must stop the test on null, because a std::string is built from the pointer below.
    ASSERT_NE(text.Text(), nullptr) << c.code;
    EXPECT_STREQ(text.Text(), std::strerror(c.error)) << c.code;
    std::string s = text.Text();
    EXPECT_FALSE(s.empty() || std::isspace(static_cast<unsigned char>(s.back())));
  }
}

TEST(WinErrorText, CodeWithoutTextGivesNull) {
  // 987654 is neither in the socket table nor an errno with a text, so found_ stays false.
  EXPECT_EQ(WinErrorText(987654).Text(), nullptr);
  EXPECT_EQ(WinErrorText(987654, "winhttp.dll").Text(), nullptr);
  EXPECT_STREQ(WinErrorText("own text").Text(), "own text");
  EXPECT_EQ(WinErrorText(static_cast<const char *>(nullptr)).Text(), nullptr);
  // Set right before the constructor reads it, since library calls in between could change errno.
  errno = EPIPE;
  EXPECT_STREQ(WinErrorText().Text(), std::strerror(EPIPE));
}

TEST(ToolsException, CarriesItsFormattedTextCutTo8191) {
  try {
    throw ToolsException("key %s of %d bytes", "k1", 16);
  } catch (const ToolsException &e) {
    EXPECT_STREQ(e.Text(), "key k1 of 16 bytes");
    EXPECT_STREQ(e.what(), e.Text());
  }
  // 10000 characters meet an array of 8192 bytes; the terminator takes one, which leaves 8191.
  std::string huge(10000, 'x');
  ToolsException cut("%s", huge.c_str());
  EXPECT_EQ(std::strlen(cut.Text()), 8191u);
  Trace(__FILE__, __LINE__, "nothing %d", 1); // compiles to nothing
}

} // namespace
