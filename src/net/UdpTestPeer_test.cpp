// The tests' child process: stopping one that does not end waits a bounded
// time, then fails the test with what the process was doing and kills it,
// instead of holding up the run.
#include "net/UdpTestPeer.h"

#include "base/TestPeer.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

namespace {

TEST(ChildProcessTest, OneThatDoesNotEndIsKilledAfterTheLimitAndTheTestSaysWhatItSaw) {
  TempFolder folder;
  const std::string ready = folder / "ready";
  ChildProcess child({"sh", "-c", "trap '' TERM; : > '" + ready + "'; while :; do sleep 1; done"});
  ASSERT_TRUE(child.Started());
  for (int i = 0; i < 2000 && !std::filesystem::exists(ready); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(std::filesystem::exists(ready)) << "the child did not start";
  const pid_t pid = child.Pid();
  int code = 0;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_NONFATAL_FAILURE(code = child.Terminate(SIGTERM, std::chrono::milliseconds(200)),
                          "did not end within 200 ms of signal 15 (Terminated); it was killed. Its threads then:\n" +
                              std::to_string(pid) + " sh State: ");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_EQ(code, -1);
  EXPECT_FALSE(child.Started());
  EXPECT_EQ(::kill(pid, 0), -1) << "the child is still there";
  EXPECT_EQ(errno, ESRCH);
}

} // namespace
