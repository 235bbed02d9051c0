// The main of every test executable: runs the tests in a home of their own.
//
// Before any test runs, HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME
// and QUILLON_HOME point into a new temporary folder, removed at the end, so
// nothing a test does reaches the real home folder (the settings store, Qt's
// settings file, data folders). A copy of the executable started by a test
// inherits the folder through QUILLON_TEST_HOME and leaves it alone.
//
// The review pictures a test wrote into the run's own folder are copied into
// the build's review folder as the test ends (see ReviewFolder.h).
#include "testkit/ReviewFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <execinfo.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

constexpr const char *kTestHome = "QUILLON_TEST_HOME";

// Makes the folder and points the variables at it; empty when it failed.
std::string MakeTestHome() {
  const char *tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quillon-home-XXXXXX";
  if (!mkdtemp(pattern.data()))
    return {};
  const std::filesystem::path home(pattern);
  const auto point = [&](const char *name, const std::filesystem::path &folder) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    setenv(name, (folder.string() + "/").c_str(), 1);
  };
  point("HOME", home);
  point("XDG_CONFIG_HOME", home / ".config");
  point("XDG_DATA_HOME", home / ".local/share");
  point("XDG_CACHE_HOME", home / ".cache");
  point("QUILLON_HOME", home / "quillon");
  setenv(kTestHome, pattern.c_str(), 1);
  return pattern;
}

// A test that ends the process (a thread left joinable, an exception out of
// a noexcept function) names itself and where it was before the abort: the
// test's own report on standard output would be lost with the process.
[[noreturn]] void ReportTermination() {
  const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info();
  if (test)
    std::fprintf(stderr, "terminate called in test %s.%s\n", test->test_suite_name(), test->name());
  if (std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception &e) {
      std::fprintf(stderr, "after an exception: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "after an exception of an unknown type\n");
    }
  } else {
    std::fprintf(stderr, "without an active exception\n");
  }
  void *frames[64];
  const int count = backtrace(frames, 64);
  backtrace_symbols_fd(frames, count, STDERR_FILENO);
  std::fflush(stderr);
  std::abort();
}

class ReviewCopier : public testing::EmptyTestEventListener {
  void OnTestEnd(const testing::TestInfo &) override { testkit::CopyOutReviewPictures(); }
};

} // namespace

int main(int argc, char **argv) {
  std::string owned;
  if (!std::getenv(kTestHome)) {
    owned = MakeTestHome();
    if (owned.empty()) {
      std::perror("cannot make a temporary home for the tests");
      return 2;
    }
  }
  // Line by line, so what a test printed before an abort is not lost.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::set_terminate(ReportTermination);
  testing::InitGoogleMock(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new ReviewCopier); // owned by the list
  const int result = RUN_ALL_TESTS();
  // Pictures of a suite's set-up or tear-down, after the last test's end.
  testkit::CopyOutReviewPictures();
  if (!owned.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(owned, ignored);
  }
  return result;
}
