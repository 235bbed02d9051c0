// When the history page asks again: forced, a start moved back, a span
// changed by more than 1 % of the new span, an end moved on by more than
// that step.
#include "nodepagescore/HistRequest.h"

#include <gtest/gtest.h>

namespace histrequest_test {

constexpr FILETIME kSecond = 10000000;
constexpr FILETIME kBase = 133540000000000000; // 2024-03-07

TEST(HistNeedsRequest, OneTable) {
  // The last request: one hour ending at kBase + 3600 s.
  const HistRequestState last{false, kBase, kBase + 3600 * kSecond};
  struct Case {
    const char *what;
    bool force;
    int64_t start, end; ///< seconds from kBase
    bool expected;
  } cases[] = {
      {"the same window", false, 0, 3600, false},
      {"forced", true, 0, 3600, true},
      {"a start one second earlier", false, -1, 3599, true},
      {"span 3637 s", false, 0, 3637, true},
      {"span 3636 s", false, 0, 3636, false},
      {"span 3564 s", false, 36, 3600, true},
      {"span 3565 s", false, 35, 3600, false},
      {"the end 37 s later", false, 37, 3637, true},
      {"the end 36 s later", false, 36, 3636, false},
      {"the end earlier, same span", false, 10, 3610, false},
  };
  for (const Case &c : cases) {
    HistRequestState state = last;
    state.force = c.force;
    const FILETIME start = kBase + static_cast<FILETIME>(c.start * static_cast<int64_t>(kSecond));
    const FILETIME end = kBase + static_cast<FILETIME>(c.end * static_cast<int64_t>(kSecond));
    EXPECT_EQ(HistNeedsRequest(state, start, end), c.expected) << c.what;
  }
  // A minute's window steps by whole seconds: any later end asks.
  const HistRequestState minute{false, kBase, kBase + 60 * kSecond};
  EXPECT_TRUE(HistNeedsRequest(minute, kBase + kSecond, kBase + 61 * kSecond));
  EXPECT_FALSE(HistNeedsRequest(minute, kBase, kBase + 60 * kSecond + kSecond / 2));
}

} // namespace histrequest_test
