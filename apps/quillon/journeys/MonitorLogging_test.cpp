// Journey: the message monitor beside the main program, both as the user
// starts them (the built programs, headless). Pellow listens first; three
// Quillon instances start at once and each logs "Started." to it; Pellow's
// log file has every line, and SIGTERM ends every Quillon cleanly (the
// monitor last).
#include "quillon/QuillonTestKit_test.h"

#include "base/TestPeer.h"
#include "net/UdpTestPeer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

/// Counts the lines of the text that contain the part.
size_t LinesWith(const std::string &text, const std::string &part) {
  size_t count = 0, start = 0, end;
  while ((end = text.find('\n', start)) != std::string::npos) {
    if (text.substr(start, end - start).find(part) != std::string::npos)
      ++count;
    start = end + 1;
  }
  return count;
}

TEST(MonitorLoggingJourney, PellowLogsTheStartOfEveryQuillonThatStartsBesideIt) {
  TempFolder home;
  const int port = FreeUdpPort();
  ASSERT_NE(port, 0);
  std::fprintf(stderr, "[journey] step 1: start Pellow on UDP %d with its log file\n", port);
  home.Write("monitor.txt", "ApplicationName=QuillonPro\nTransport=UDP\nPort=" + std::to_string(port) +
                                "\nClasses=Msg,W,Err\nLogFile=ON\nLogFileName=log.txt\n");
  std::vector<std::string> environment;
  {
    ScopedEnv own("QUILLON_HOME", home.Path());
    environment = quillontest::QuillonEnvironment(0, 0); // headless
  }
  ChildProcess pellow({PELLOW_PROGRAM, home / "monitor.txt"}, &environment);
  ASSERT_TRUE(pellow.Started());
  for (int i = 0; i < 60000 && pellow.Running() && !BoundUdpAddress(port); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(pellow.Running()) << "Pellow exited with " << pellow.Terminate();

  std::fprintf(stderr, "[journey] step 2: start three Quillon instances logging to it\n");
  std::vector<std::unique_ptr<quillontest::QuillonChild>> quillons;
  std::vector<std::unique_ptr<TempFolder>> homes;
  for (int i = 0; i < 3; ++i) {
    const int http = quillontest::FreePortBlock(1);
    ASSERT_NE(http, 0);
    homes.push_back(std::make_unique<TempFolder>());
    ScopedEnv own("QUILLON_HOME", homes.back()->Path());
    quillons.push_back(std::make_unique<quillontest::QuillonChild>(http, port));
    ASSERT_TRUE(quillons.back()->Started());
  }

  std::fprintf(stderr, "[journey] step 3: Pellow's log has the three starts\n");
  std::string logged;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (LinesWith(logged, "Started.") < 3 && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    logged = home.Read("log.txt");
  }
  EXPECT_EQ(LinesWith(logged, "Started."), 3u) << logged;
  for (auto &quillon : quillons)
    EXPECT_TRUE(quillon->Running()) << "a Quillon ended early";

  std::fprintf(stderr, "[journey] step 4: SIGTERM ends each Quillon with status 0, then Pellow\n");
  for (auto &quillon : quillons)
    EXPECT_EQ(quillon->Terminate(), 0);
  // The monitor has no leave of its own on SIGTERM: the signal ends it.
  EXPECT_TRUE(pellow.Running()) << "Pellow still listening at the end";
  pellow.Terminate();
}

} // namespace
