// The built main program, run headless as a child process: the port search,
// the identity server and the local HTTP server it leaves running, the first
// record the monitor gets, and a clean exit with code 0 (the test build's
// leak checker turns a leak at exit into another code).
#include "QuillonTestKit_test.h"

#include "base/LogRecord.h"
#include "base/TestPeer.h"
#include "net/MonitorStandIn_test.h"
#include "net/UdpTestPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using quillontest::AskIdentity;
using quillontest::CurlStatus;
using quillontest::FreePortBlock;
using quillontest::HaveCurl;
using quillontest::QuillonChild;
using quillontest::WaitForHttpStatus;
using quillontest::WaitForIdentity;

// A Python client's view of the identity service: the byte count of each
// reply, the name and value of the identity reply, the address text.
std::string PythonIdentityClient(int port) {
  const std::string script =
      "import socket,struct\n"
      "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM); s.settimeout(20)\n"
      "s.sendto(struct.pack('<I',1001),('127.0.0.1'," + std::to_string(port) + "))\n"
      "d,_=s.recvfrom(2048)\n"
      "print(len(d), struct.unpack('<I',d[:4])[0], d[4:260].split(b'\\0')[0].decode(), struct.unpack('<I',d[260:264])[0])\n"
      "s.sendto(struct.pack('<I',1002),('127.0.0.1'," + std::to_string(port) + "))\n"
      "d,_=s.recvfrom(2048)\n"
      "print(len(d), struct.unpack('<I',d[:4])[0], d[4:36].split(b'\\0')[0].decode())\n";
  return RunPeer("python3 -c \"" + script + "\"").value_or("python3 failed");
}

TEST(QuillonProgram, FirstInstanceTakesTheFirstPortsAndAnswersOnLoopbackOnly) {
  SKIP_WITHOUT_PEER(HavePython(), "python3");
  SKIP_WITHOUT_PEER(HaveCurl(), "curl");
  const int http = FreePortBlock(2);
  ASSERT_NE(http, 0);
  QuillonChild program(http, FreeUdpPort());
  ASSERT_TRUE(program.Started());
  auto identity = WaitForIdentity(http + 200);
  ASSERT_TRUE(identity.has_value()) << "the program's identity server never answered";
  EXPECT_EQ(identity->name, "Quillon");
  EXPECT_EQ(identity->value, 100u);
  EXPECT_EQ(PythonIdentityClient(http + 200), "264 1001 Quillon 100\n36 1002 127.0.0.1\n");
  // Other hosts never reach it: it listens on the loopback address alone.
  EXPECT_EQ(BoundUdpAddress(http + 200), "127.0.0.1");
  // The web viewer answers; before a preview it has no site to serve.
  EXPECT_EQ(WaitForHttpStatus(http), "404");
  EXPECT_EQ(program.Terminate(), 0);
}

TEST(QuillonProgram, SecondInstanceTakesTheNextPorts) {
  SKIP_WITHOUT_PEER(HaveCurl(), "curl");
  const int http = FreePortBlock(3);
  ASSERT_NE(http, 0);
  QuillonChild first(http, FreeUdpPort());
  ASSERT_TRUE(first.Started());
  ASSERT_TRUE(WaitForIdentity(http + 200).has_value());
  QuillonChild second(http, FreeUdpPort());
  ASSERT_TRUE(second.Started());
  ASSERT_TRUE(WaitForIdentity(http + 201).has_value()) << "the second instance did not move on";
  EXPECT_EQ(WaitForHttpStatus(http + 1), "404");
  EXPECT_EQ(WaitForHttpStatus(http), "404");
  // Nobody went further.
  EXPECT_FALSE(AskIdentity(http + 202).has_value());
  EXPECT_EQ(second.Terminate(), 0);
  EXPECT_EQ(first.Terminate(), 0);
}

TEST(QuillonProgram, TenAnsweringInstancesEndTheSearchWithoutAnEleventhQuery) {
  SKIP_WITHOUT_PEER(HavePython(), "python3");
  SKIP_WITHOUT_PEER(HaveCurl(), "curl");
  const int http = FreePortBlock(12);
  ASSERT_NE(http, 0);
  TempFolder folder;
  const std::string log = folder / "queries.txt";
  // Eleven responders: the ten the search asks, and one on the port the
  // eleventh query would go to, which must stay unasked.
  ChildProcess responders({"python3", QUILLON_TESTDATA_DIR "/quillon/identity_responders.py",
                           std::to_string(http + 200), "11", log});
  ASSERT_TRUE(responders.Started());
  auto lines = [&] {
    std::ifstream in(log);
    std::vector<std::string> all;
    for (std::string line; std::getline(in, line);)
      all.push_back(line);
    return all;
  };
  for (int i = 0; i < 600 && lines().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(lines(), std::vector<std::string>{"ready"});

  QuillonChild program(http, FreeUdpPort());
  ASSERT_TRUE(program.Started());
  EXPECT_EQ(WaitForHttpStatus(http + 10), "404");
  std::map<std::string, int> asked;
  for (const std::string &line : lines())
    if (line != "ready")
      ++asked[line];
  std::map<std::string, int> expected;
  for (int i = 0; i < 10; ++i)
    expected[std::to_string(http + 200 + i)] = 1;
  EXPECT_EQ(asked, expected);
  // Its own identity server could not take the port the eleventh responder
  // holds; the program runs on without it and still leaves cleanly.
  EXPECT_EQ(program.Terminate(), 0);
}

TEST(QuillonProgram, StartedIsTheFirstRecordTheMonitorGets) {
  const int http = FreePortBlock(1);
  ASSERT_NE(http, 0);
  FakeMonitor monitor;
  QuillonChild program(http, monitor.Port());
  ASSERT_TRUE(program.Started());
  auto started = [](const LogRecord &r) { return RecordText(r).ends_with(":I:QNmain Started."); };
  ASSERT_TRUE(monitor.WaitForRecord(started)) << "no \"Started.\" record came";
  EXPECT_EQ(program.Terminate(), 0);
  // Leaving says so last.
  auto stopped = [](const LogRecord &r) { return RecordText(r).ends_with(":I:QNmain Stopped."); };
  ASSERT_TRUE(monitor.WaitForRecord(stopped));
  const std::vector<LogRecord> records = monitor.Records();
  ASSERT_FALSE(records.empty());
  // Only the log's date line, which opens every day's lines, comes first.
  size_t at = 0;
  while (at < records.size() && !started(records[at]))
    ++at;
  ASSERT_LT(at, records.size());
  EXPECT_LE(at, 1u);
  if (at == 1)
    EXPECT_EQ(std::string(records[0].category), "PellowLogger");
  const LogRecord &first = records[at];
  EXPECT_STREQ(first.source, "QuillonPro"); // the OEM configuration's application name
  EXPECT_STREQ(first.category, "PellowLogger");
  EXPECT_EQ(first.kind, kLogMsg);
  // "Stopped." is the last line of the log.
  size_t last = records.size();
  for (size_t i = 0; i < records.size(); ++i)
    if (RecordText(records[i]).find(":QNmain ") != std::string::npos)
      last = i;
  ASSERT_LT(last, records.size());
  EXPECT_TRUE(stopped(records[last])) << RecordText(records[last]);
}

// A thread of a running process as /proc shows it: its id and name, its
// state letter, and whether it blocks SIGTERM and SIGINT.
struct ProcessThread {
  std::string id, name;
  char state = '?';
  bool blocksStopSignals = false;
};

std::vector<ProcessThread> ThreadsOf(pid_t pid) {
  std::vector<ProcessThread> threads;
  std::error_code error;
  for (const auto &task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    ProcessThread thread;
    thread.id = task.path().filename().string();
    std::ifstream stat(task.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 2 >= line.size())
      continue;
    thread.name = line.substr(open + 1, close - open - 1);
    thread.state = line[close + 2];
    std::ifstream status(task.path() / "status");
    for (std::string field; std::getline(status, field);)
      if (field.rfind("SigBlk:", 0) == 0) {
        const unsigned long long blocked = std::stoull(field.substr(7), nullptr, 16);
        thread.blocksStopSignals = (blocked >> (SIGTERM - 1) & 1) && (blocked >> (SIGINT - 1) & 1);
      }
    threads.push_back(thread);
  }
  return threads;
}

// Waits until every thread of the process sleeps, five looks in a row; false
// when that does not come within 30 s.
bool WaitUntilIdle(pid_t pid) {
  int quiet = 0;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       quiet < 5 && std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
    const std::vector<ProcessThread> threads = ThreadsOf(pid);
    const bool asleep = !threads.empty() && std::all_of(threads.begin(), threads.end(), [](const ProcessThread &t) {
      return t.state == 'S' || t.state == 'D';
    });
    quiet = asleep ? quiet + 1 : 0;
  }
  return quiet >= 5;
}

// No thread takes SIGTERM or SIGINT itself: each blocks them, so the kernel
// keeps them for the process until the message loop reads them. A thread
// that took one would have to run a handler itself, and under the thread
// checker would not run it at all while it waits in a call the checker does
// not see (the job queue's futex wait), leaving the program running.
TEST(QuillonProgram, NoThreadTakesTheStopSignalsItselfAndSigtermLeavesWithEveryThreadIdle) {
  SKIP_WITHOUT_PEER(HaveCurl(), "curl");
  const int http = FreePortBlock(1);
  ASSERT_NE(http, 0);
  QuillonChild program(http, FreeUdpPort());
  ASSERT_TRUE(program.Started());
  ASSERT_EQ(WaitForHttpStatus(http), "404");
  ASSERT_TRUE(WaitUntilIdle(program.Pid())) << "some thread kept running:\n" << DescribeThreads(program.Pid());
  const std::vector<ProcessThread> threads = ThreadsOf(program.Pid());
  EXPECT_GT(threads.size(), 1u);
  std::vector<std::string> taking;
  for (const ProcessThread &thread : threads)
    if (!thread.blocksStopSignals)
      taking.push_back(thread.id + " " + thread.name);
  EXPECT_EQ(taking, std::vector<std::string>{}) << "these threads would take SIGTERM or SIGINT themselves";
  EXPECT_EQ(program.Terminate(), 0);
}

// SIGTERM at a moment of start-up, from the first the program holds it on:
// start-up goes on to its end ("Started."), and the program then leaves as
// through File > Exit ("Stopped.", status 0).
TEST(QuillonProgram, SigtermWhileItStartsLeavesOnceStartUpIsDone) {
  auto started = [](const LogRecord &r) { return RecordText(r).ends_with(":I:QNmain Started."); };
  auto stopped = [](const LogRecord &r) { return RecordText(r).ends_with(":I:QNmain Stopped."); };
  for (const int delay : {0, 20, 100, 400}) {
    SCOPED_TRACE("SIGTERM " + std::to_string(delay) + " ms after the program holds it");
    const int http = FreePortBlock(1);
    ASSERT_NE(http, 0);
    FakeMonitor monitor;
    QuillonChild program(http, monitor.Port());
    ASSERT_TRUE(program.Started());
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (program.Running() && !program.Takes(SIGTERM) && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(program.Takes(SIGTERM)) << "SIGTERM would end the program at once";
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    EXPECT_EQ(program.Terminate(), 0);
    EXPECT_TRUE(monitor.WaitForRecord(started)) << "start-up did not go on to its end";
    EXPECT_TRUE(monitor.WaitForRecord(stopped)) << "the program did not leave as it always does";
  }
}

// What a browser meets before any preview: the installed static page files
// (with the cache header), no site for the pages, and POSTs refused.
TEST(QuillonProgram, ServesTheStaticPageFilesBeforeAnyPreview) {
  SKIP_WITHOUT_PEER(HaveCurl(), "curl");
  const int http = FreePortBlock(1);
  ASSERT_NE(http, 0);
  TempFolder resources;
  resources.Write("StaticPageSources/viewer.css", "svg { fill: none; }");
  ScopedEnv folder("QUILLON_RESOURCES", resources.Path());
  QuillonChild program(http, FreeUdpPort());
  ASSERT_TRUE(program.Started());
  ASSERT_EQ(WaitForHttpStatus(http), "404");
  const std::string base = "http://localhost:" + std::to_string(http) + "/PREVIEW/PROJECT/SITENAME/Boiler/";
  const std::string css = RunPeer("curl -s -i -m 20 " + base + "viewer.css").value_or("");
  EXPECT_NE(css.find("HTTP/1.1 200"), std::string::npos) << css;
  EXPECT_NE(css.find("Cache-Control: public, max-age=31536000"), std::string::npos) << css;
  EXPECT_NE(css.find("Content-Type: text/css"), std::string::npos) << css;
  EXPECT_TRUE(css.ends_with("svg { fill: none; }")) << css;
  const std::string page = RunPeer("curl -s -i -m 20 " + base + "page.html").value_or("");
  EXPECT_NE(page.find("HTTP/1.1 404"), std::string::npos) << page;
  EXPECT_TRUE(page.ends_with("Site Not Found")) << page;
  const std::string post = RunPeer("curl -s -i -m 20 -d '{}' " + base + "GetV").value_or("");
  EXPECT_NE(post.find("HTTP/1.1 503"), std::string::npos) << post;
  EXPECT_TRUE(post.ends_with("Service Unavailable")) << post;
  EXPECT_EQ(post.find("Access-Control-Allow-Origin: *"), std::string::npos) << post;
  EXPECT_EQ(program.Terminate(), 0);
}

// The page files the build puts beside the program are the ones it serves.
TEST(QuillonProgram, ServesTheStaticPageFilesBesideIt) {
  SKIP_WITHOUT_PEER(HaveCurl(), "curl");
  const int http = FreePortBlock(1);
  ASSERT_NE(http, 0);
  ScopedEnv installed("QUILLON_RESOURCES", nullptr);
  QuillonChild program(http, FreeUdpPort());
  ASSERT_TRUE(program.Started());
  ASSERT_EQ(WaitForHttpStatus(http), "404");
  std::ifstream source(QUILLON_SOURCE_DIR "/resources/StaticPageSources/favicon.svg", std::ios::binary);
  std::stringstream bytes;
  bytes << source.rdbuf();
  ASSERT_FALSE(bytes.str().empty());
  const std::string icon =
      RunPeer("curl -s -i -m 20 http://localhost:" + std::to_string(http) + "/PREVIEW/PROJECT/SITENAME/Any/favicon.svg")
          .value_or("");
  EXPECT_NE(icon.find("HTTP/1.1 200"), std::string::npos) << icon;
  EXPECT_NE(icon.find("Content-Type: image/svg+xml"), std::string::npos) << icon;
  EXPECT_NE(icon.find("Cache-Control: public"), std::string::npos) << icon;
  EXPECT_TRUE(icon.ends_with(bytes.str())) << icon;
  EXPECT_EQ(program.Terminate(), 0);
}

// The program on its real ports: 8160 for HTTP, 8360 for identity, 9901 for
// the monitor. CTest runs it alone (a resource lock), since other instances
// and tests on this host would take the ports.
TEST(QuillonProgramRealPorts, StartsOn8160And8360) {
  SKIP_WITHOUT_PEER(HaveCurl(), "curl");
  ASSERT_TRUE(quillontest::LoopbackPortFree(SOCK_STREAM, 8160))
      << "TCP port 8160 is taken: stop the program (or whatever holds it) and run again";
  ASSERT_TRUE(quillontest::LoopbackPortFree(SOCK_DGRAM, 8360))
      << "UDP port 8360 is taken: stop the running instance of the program and run again";
  ASSERT_FALSE(AskIdentity(8360).has_value()) << "another instance answers on 8360";
  QuillonChild program(0, 0);
  ASSERT_TRUE(program.Started());
  auto identity = WaitForIdentity(8360);
  ASSERT_TRUE(identity.has_value());
  EXPECT_EQ(identity->name, "Quillon");
  EXPECT_EQ(WaitForHttpStatus(8160), "404");
  EXPECT_EQ(CurlStatus(8161).value_or(""), "000");
  EXPECT_EQ(program.Terminate(), 0);
}

} // namespace
