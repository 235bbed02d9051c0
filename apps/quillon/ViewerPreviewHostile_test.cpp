// The running program with a preview open, asked by a hostile local client:
// bodies with counts far beyond what they hold, deep nesting, long texts,
// counts that disagree with their lists and values no float holds. Each
// gets an error answer, and a good "/GetV" after it is still answered.
//
// The program runs as a child process: this test executable started again
// in the role of the program (QUILLON_PREVIEW_CHILD names the project),
// with the program's own entry (FormsMain, with its exception barriers),
// its start-up and a preview of the project's page opened through the
// viewer editor's Run Mode. A crash shows as a child that is gone.
#include "QuillonTestKit_test.h"
#include "quillon/AppStartup.h"
#include "quillon/QuitOnSignal.h"

#include "base/ProgramFolders.h"
#include "base/TestPeer.h"
#include "cloud/ServerHosts.h"
#include "forms/Form.h"
#include "forms/FrmToolBarType.h"
#include "forms/OpenDialogList.h"
#include "forms/PopupMenu.h"
#include "forms/QuitSignal.h"
#include "net/HTTPTestPeer.h"
#include "net/MonitorStandIn_test.h"
#include "pageeditor/ViewerEditorPage.h"
#include "pages/PageDef.h"
#include "platform/ResourceSet.h"
#include "project/ProjectMgr.h"
#include "shell/DefCord.h"
#include "shell/MainWindow.h"
#include "shell/QNMainForm.h"

#include <QAction>
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char *kChildVariable = "QUILLON_PREVIEW_CHILD";
constexpr const char *kPortVariable = "QUILLON_HTTP_PORT";
constexpr int kRunModeButton = 1;

std::string UrlFile() { return DataFolder() + "preview-url.txt"; }

// ------------------------------------------------------------ the child

// Start-up as the program's, then the page's preview through Run Mode; the
// address the browser would be sent to goes into the URL file.
bool OpenPreview(const char *) {
  InstallQuitOnSignal();
  if (!AppInitWith(std::getenv(kChildVariable), ProgramResources()))
    return false;
  auto *window = dynamic_cast<QNMainFormImpl *>(theMainForm);
  auto *editor = window ? dynamic_cast<ViewerEditorMainForm *>(window->viewerPage) : nullptr;
  if (!editor)
    return false;
  window->treeselect(1172, window->treeModel->FindPath(MakePageDefCord("Main Hall")));
  QCoreApplication::processEvents();
  auto *bar = dynamic_cast<FrmToolBarType *>(editor->intl()->item(kItemToolbarId));
  if (!bar)
    return false;
  // The preview opens the browser (here: writes the URL file) once it runs.
  bar->button(kRunModeButton)->trigger();
  return true;
}

TEST(ViewerPreviewChild, RunsTheProgramWithAPreviewOpen) {
  if (!std::getenv(kChildVariable))
    GTEST_SKIP() << "the program's role, started by the hostile-bodies test";
  // As the program's main, before this role starts a thread: SIGTERM waits
  // for the message loop.
  BlockQuitSignals();
  FakeMonitor monitor;
  MoveFixedServerPort(FixedServerPort::kLocalHttpFirst, std::atoi(std::getenv(kPortVariable)));
  MoveFixedServerPort(FixedServerPort::kMonitor, monitor.Port());
  SetDesktopOpener([](const std::string &url) {
    std::ofstream(UrlFile() + ".new") << url;
    std::filesystem::rename(UrlFile() + ".new", UrlFile());
    return true;
  });
  char name[] = "quillon";
  char *argv[] = {name, nullptr};
  EXPECT_EQ(0, FormsMain(1, argv, OpenPreview));
  AppExit();
  SetDesktopOpener(nullptr);
}

// ------------------------------------------------------------ the client

struct Answer {
  int status = 0; // 0: no answer
  std::string reason, body;
};

Answer Parse(const std::string &reply) {
  Answer answer;
  if (reply.rfind("HTTP/1.1 ", 0) != 0 || reply.size() < 12)
    return answer;
  answer.status = std::atoi(reply.c_str() + 9);
  const size_t end = reply.find("\r\n\r\n");
  answer.body = end == std::string::npos ? "" : reply.substr(end + 4);
  return answer;
}

class HostileClient {
public:
  HostileClient(int port, std::string path) : port_(port), path_(std::move(path)) {}

  /// A POST of body to the page's command, as a page's script sends it.
  Answer Post(const std::string &command, const std::string &body) const {
    return Parse(RawRequest(port_, Head(command, body.size()) + body));
  }
  /// Only the head of a POST announcing length bytes: what the server says
  /// before it reads any of them.
  Answer Announce(const std::string &command, size_t length) const {
    const int fd = ConnectLoopback(port_);
    if (fd < 0)
      return {};
    const std::string head = Head(command, length);
    send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    const std::string reply = ReadToClose(fd);
    close(fd);
    return Parse(reply);
  }

private:
  std::string Head(const std::string &command, size_t length) const {
    return "POST " + path_ + command + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
           "\r\nConnection: close\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(length) +
           "\r\n\r\n";
  }
  int port_;
  std::string path_;
};

TEST(ViewerPreviewHostile, EveryHostileBodyGetsAnErrorAndTheNextGetVIsAnswered) {
  if (std::getenv(kChildVariable))
    GTEST_SKIP() << "not in the program's role";
  const int http = quillontest::FreePortBlock(1);
  ASSERT_NE(http, 0);
  const std::string project = DataFolder() + "Hostile.prj";
  const std::string oem = DataFolder() + "hostile-oem.txt";
  std::ofstream(oem) << "CreateViewerMenuItem=true\n";
  {
    RefHolder<ProjectMgr> made(CreateProjectMgr());
    made->NewPage("Main Hall");
    const char *error = nullptr;
    ASSERT_TRUE(made->SaveAs(project.c_str(), &error)) << (error ? error : "");
  }
  std::remove(UrlFile().c_str());
  // The test's own filter and shard do not reach the child.
  std::vector<std::string> environment;
  for (const std::string &entry : quillontest::QuillonEnvironment(0, 0))
    if (entry.rfind("GTEST_", 0) != 0)
      environment.push_back(entry);
  environment.push_back(std::string(kChildVariable) + "=" + project);
  environment.push_back(std::string(kPortVariable) + "=" + std::to_string(http));
  environment.push_back("QUILLON_OEM_OVERRIDE=" + oem);
  environment.push_back("GTEST_FILTER=ViewerPreviewChild.*");
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  ChildProcess program({self, "--gtest_brief=1"}, &environment);
  ASSERT_TRUE(program.Started());

  // The preview's address, once the program has opened it.
  std::string url;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
       url.empty() && program.Running() && std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(std::chrono::milliseconds(50)))
    std::getline(std::ifstream(UrlFile()), url);
  ASSERT_FALSE(url.empty()) << "the program did not open its preview";
  const std::string prefix = "http://127.0.0.1:" + std::to_string(http);
  ASSERT_EQ(url.rfind(prefix, 0), 0u) << url;
  const HostileClient client(http, url.substr(prefix.size()));

  const std::string good = R"({"cordlistsz": 2, "cordlist": ["Plant.COM1.1.T", "Plant.COM1.1.F"]})";
  const auto goodAnswered = [&] {
    const Answer answer = client.Post("GetV", good);
    // Record 101 with two values (no such controller: both not read).
    return answer.status == 200 && answer.body.size() == 12 + 4 + 2 * 4;
  };
  ASSERT_TRUE(goodAnswered());

  const std::string hist = R"({"startT": "133500000000000000", "endT": "133500036000000000", "npoints": 250, )";
  const std::string deep(40000, '[');
  const std::string longText(79000, 'x');
  struct Case {
    const char *what;
    const char *command;
    std::string body;
    int status;
    const char *text; // the answer's text, "" for any
  };
  const std::vector<Case> cases = {
      {"values: the largest count, no list", "GetV", R"({"cordlistsz":2147483647,"cordlist":[]})", 500,
       "ExtractVSValuesRequest Error:json error cordlist not found"},
      {"history: the largest count", "GetHistData", hist + R"("cordlistsz": 2147483647, "cordlist": []})", 500,
       "ExtractVSHistRequest Error:json error cordlist not found"},
      {"history link: the largest count", "GetHistDataLink", hist + R"("cordlistsz": 2147483647, "cordlist": []})",
       500, "ExtractVSHistRequest Error:json error cordlist not found"},
      {"values: a count beyond int", "GetV", R"({"cordlistsz": 1e300, "cordlist": ["A.B.1.X"]})", 500,
       "ExtractVSValuesRequest Error:json error cordlist not found"},
      {"values: the largest count, an object", "GetV", R"({"cordlistsz":2147483647,"cordlist":{"a":"A.B.1.X"}})", 500,
       "ExtractVSValuesRequest Error:json error cordlist not found"},
      {"values: more announced than given", "GetV", R"({"cordlistsz": 3, "cordlist": ["A.B.1.X"]})", 500,
       "ExtractVSValuesRequest Error:json error cordlist not found"},
      {"values: a negative count", "GetV", R"({"cordlistsz": -5, "cordlist": ["A.B.1.X"]})", 404,
       "VSDataMgr_FloatDataMgr::GetData() points list empty"},
      {"history: more announced than given", "GetHistData", hist + R"("cordlistsz": 9, "cordlist": ["A.B.1.X"]})",
       500, "ExtractVSHistRequest Error:json error cordlist not found"},
      {"values: deep nesting", "GetV", deep, 500, "ExtractVSValuesRequest Error:json error cordlistsz not found"},
      {"values: deep nesting inside", "GetV", R"({"cordlistsz": 1, "cordlist": )" + deep, 500,
       "ExtractVSValuesRequest Error:json error cordlistsz not found"},
      {"history: deep nesting", "GetHistData", deep, 500, "ExtractVSHistRequest Error:json error ft not found"},
      {"values: a 79 000-character point", "GetV", R"({"cordlistsz": 1, "cordlist": [")" + longText + R"("]})", 500,
       "ExtractVSValuesRequest Error:json error cordlist not found"},
      {"set value: NaN as a text", "SetData", R"({"v": "NaN", "cord": "Plant.COM1.1.T"})", 500, "Not a number: NaN"},
      {"set value: beyond double", "SetData", R"({"v": 1e400, "cord": "Plant.COM1.1.T"})", 500,
       "Out of the range a point can hold"},
      {"set value: beyond float", "SetData", R"({"v": -1e39, "cord": "Plant.COM1.1.T"})", 500,
       "Out of the range a point can hold: -1e+39"},
      {"not JSON at all", "GetV", std::string("\0\xff\xfe{\"", 5), 500,
       "ExtractVSValuesRequest Error:json error cordlistsz not found"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Answer answer = client.Post(c.command, c.body);
    EXPECT_EQ(answer.status, c.status);
    if (*c.text)
      EXPECT_EQ(answer.body, c.text);
    EXPECT_TRUE(goodAnswered());
    ASSERT_TRUE(program.Running());
  }
  // A megabyte is refused from its announcement, before a byte of it is read.
  for (const char *command : {"GetV", "GetHistData", "GetHistDataLink", "SetData"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(client.Announce(command, 1 << 20).status, 413);
    EXPECT_TRUE(goodAnswered());
  }

  ASSERT_TRUE(program.Running());
  EXPECT_EQ(program.Terminate(), 0);
  std::remove(project.c_str());
  std::remove(oem.c_str());
  std::remove(UrlFile().c_str());
}

} // namespace
