/*
 * Runs the flash job on its real thread, against a scripted ISP interface and a clock that the
 * test moves by hand, so waits of a second cost no real time. The fixture holds the clock, the
 * interface and the progress recorder, all of which must outlive the flasher. A test starts the
 * job, advances the clock wait by wait, and then compares the recorded events, page writes and
 * waits with the expected sequence.
 */
#include "runtime/AsyncFlasher.h"

#include "runtime/CommRTFixtures_test.h"
#include "runtime/DevISPintf.h"
#include "runtime/HexFileReader.h"
#include "runtime/JobFixtures_test.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr int64_t kFlasherStart = 133000000000000000;

/// An ISP interface whose page writes fail as often as told, per page.
class ScriptedIsp final : public DevISPintf {
public:
  // The job itself calls SendProgPage only. These calls belong to its creator, so here they just
  // fail.
  bool SetIspMode(const char **) override { return false; }
  bool EraseFlash(const char **) override { return false; }
  bool EraseFlash(IspCommandValue, const char **) override { return false; }
  bool SetIspEOF(const char **) override { return false; }
  bool SendProgPage(const uint8_t *data, int32_t pageAddress, int32_t length, const char **error) override {
    std::lock_guard<std::mutex> hold(lock_);
    writes.push_back(pageAddress);
    // A page is sent at its full 128 bytes, even the last one, of which the image fills a single
    // byte.
    EXPECT_EQ(length, 128);
    EXPECT_NE(data, nullptr);
    // A page that is not listed gets a count of 0 from the map and succeeds at once. Address 128
    // is page 1.
    int &left = failures[pageAddress / 128];
    if (left != 0) {
      // A negative count is never lowered, so that page fails on every attempt.
      if (left > 0)
        --left;
      *error = "line busy";
      return false;
    }
    return true;
  }

  std::map<int32_t, int> failures; ///< by page; -1: always
  std::vector<int32_t> writes;

private:
  std::mutex lock_;
};

/// An image whose last page holds one byte.
std::unique_ptr<HexFileReader> PagesImage(int pages) {
  // One byte at the last address of the last page is enough: for 3 pages that is 3 * 128 - 1 =
  // 383.
  const std::string line = jobtest::HexRecordLine(0, pages * 128 - 1, {0}) + "\n";
  return std::unique_ptr<HexFileReader>(CreateHexFileReaderFromText(line.data(), line.size(), "pages.hex"));
}

class AsyncFlasherTest : public ::testing::Test {
protected:
  AsyncFlasherTest() : clock(kFlasherStart) {}

  /// Moves the clock on, wait by wait, until the job has ended.
  bool RunToEnd() {
    for (int i = 0; i < 100000 && !progress.Ended(); ++i) {
      // The count is taken before the clock moves. Taken afterwards, it could already include the
      // job's next wait, and the loop below would wait for one more that never begins.
      const int64_t before = clock.manual.WaitsBegun();
      clock.manual.Advance(1000);
      while (!progress.Ended() && !clock.manual.WaitForWaitsBegun(before, 5)) {
      }
    }
    return progress.WaitEnded(30000);
  }

  commrttest::RecordingClock clock;
  ScriptedIsp isp;
  jobtest::ProgressRecorder progress;
};

TEST_F(AsyncFlasherTest, RetriesAPageUpTo25Times) {
  struct Case {
    int failures;
    std::string end;
  };
  // With 25 failures the 26th attempt succeeds; one more failure exceeds the limit and ends the
  // job.
  for (const Case &c : {Case{25, "Done"}, Case{26, "Error(Flashing Failed 2/3)"}}) {
    progress.Clear();
    isp.writes.clear();
    isp.failures = {{1, c.failures}};
    std::unique_ptr<HexFileReader> image = PagesImage(3);
    std::unique_ptr<AsyncFlasher> flasher(CreateAsyncFlasher(isp, *image));
    ASSERT_TRUE(flasher->Start(&progress));
    ASSERT_TRUE(RunToEnd()) << c.failures;
    std::vector<std::string> expected = {"Progress(1/3)"};
    // The 26th failure reports the end of the job in place of a status line, so both cases show 25
    // pairs of status lines.
    const int repeats = std::min(c.failures, AsyncFlasher::kMaxRetries);
    for (int k = 1; k <= repeats; ++k) {
      expected.push_back("Status(Flash line failed with error:line busy 2/3)");
      expected.push_back("Status(Retrying(" + std::to_string(k) + ") ... 2/3)");
    }
    if (c.failures > AsyncFlasher::kMaxRetries) {
      expected.push_back(c.end);
    } else {
      expected.insert(expected.end(), {"Progress(2/3)", "Progress(3/3)", "Done"});
    }
    EXPECT_EQ(progress.Events(), expected) << c.failures;
    // Destroying a job that has already ended must not add "Flash Job Closed".
    flasher.reset();
    EXPECT_EQ(progress.Ends(), std::vector<std::string>{c.end}) << "one end, also after destruction";
    // One write of page 0 and 26 attempts at page 1, then page 2 only when page 1 got through: 28
    // writes in the first case, 27 in the second.
    EXPECT_EQ(isp.writes.size(), static_cast<size_t>(1 + std::min(c.failures + 1, 26) + (c.failures > 25 ? 0 : 1)));
  }
  // The clock's list spans both cases. The failure that ends the job is not followed by a retry
  // wait, so each case adds 25.
  int retryWaits = 0;
  for (int32_t ms : clock.Waits()) {
    EXPECT_TRUE(ms == AsyncFlasher::kStepWaitMs || ms == AsyncFlasher::kRetryWaitMs) << ms;
    retryWaits += ms == AsyncFlasher::kRetryWaitMs;
  }
  EXPECT_EQ(retryWaits, 25 + 25) << "a second between the attempts at one page, on the run-time clock";
}

TEST_F(AsyncFlasherTest, AbortAndStop) {
  std::unique_ptr<HexFileReader> image = PagesImage(2);
  {
    std::unique_ptr<AsyncFlasher> flasher(CreateAsyncFlasher(isp, *image));
    // The abort flag survives the start. The job reads it after its first short wait and before
    // any page write.
    flasher->Abort();
    ASSERT_TRUE(flasher->Start(&progress));
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(progress.Events(), std::vector<std::string>{"Error(Flashing Aborted 1/2)"});
    EXPECT_TRUE(isp.writes.empty());
  }
  // Destroyed while it waits a second before a retry: the wait ends, and the
  // job reports that it was closed.
  progress.Clear();
  isp.failures = {{0, -1}};
  std::unique_ptr<AsyncFlasher> flasher(CreateAsyncFlasher(isp, *image));
  // Read before the start, so that the job's first wait is sure to count as a new one.
  const int64_t before = clock.manual.WaitsBegun();
  ASSERT_TRUE(flasher->Start(&progress));
  ASSERT_TRUE(clock.manual.WaitForWaitsBegun(before));
  ASSERT_TRUE(clock.manual.Step(AsyncFlasher::kStepWaitMs)) << "now in the wait before the retry";
  EXPECT_EQ(clock.Waits().back(), AsyncFlasher::kRetryWaitMs);
  // The destructor stops and joins the thread, which cuts the one-second wait short, and then
  // reports the closing from this thread.
  flasher.reset();
  EXPECT_EQ(progress.Events(), (std::vector<std::string>{"Status(Flash line failed with error:line busy 1/2)",
                                                         "Error(Flash Job Closed 1/2)"}));
}

} // namespace
