// The server manager behind the real local HTTP server, on a free loopback
// port, with curl as the browser.
#include "webviewer/ViewerServer.h"

#include "net/HTTPServer.h"
#include "net/HTTPTestPeer.h"
#include "webviewer/ViewerServerFixtures_test.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace {

bool HaveCurl() { return RunPeer("curl --version >/dev/null 2>&1 && echo ok").has_value(); }

struct Reply {
  std::string head, body;
  std::string Status() const { return head.substr(0, head.find("\r\n")); }
  std::string Header(const std::string &name) const {
    const std::string key = "\r\n" + name + ": ";
    const size_t at = head.find(key);
    if (at == std::string::npos)
      return {};
    const size_t from = at + key.size();
    return head.substr(from, head.find("\r\n", from) - from);
  }
};

class ViewerServerHttp : public ::testing::Test {
protected:
  ViewerServerHttp() : project_({"Plant"}) {
    vstest::AddViewerPages(*theProjectMgr);
    vstest::WriteStaticFiles(statics_);
    staticFiles_.reset(CreateFileSet(statics_.Path().c_str()));
    server_.reset(CreateHTTPServer(0, "localhost", ""));
    manager_.reset(CreateqnViewerServerMgr(server_.get(), staticFiles_.get()));
  }
  ~ViewerServerHttp() override {
    server_->Stop();
    manager_.reset();
  }

  // As start-up does, then as the preview does.
  void StartAll() {
    char *error = nullptr;
    ASSERT_TRUE(server_->Start(&error, manager_->Receiver())) << error;
    const char *text = nullptr;
    ASSERT_TRUE(manager_->Start(&text)) << text;
    port_ = std::to_string(server_->GetPort());
  }

  Reply Curl(const std::string &arguments, const std::string &path, const std::string &host = "127.0.0.1") {
    const std::string out =
        RunPeer("curl -s -i -m 20 " + arguments + " 'http://" + host + ":" + port_ + path + "'").value_or("");
    Reply r;
    const size_t split = out.find("\r\n\r\n");
    r.head = out.substr(0, split);
    r.body = split == std::string::npos ? "" : out.substr(split + 4);
    return r;
  }

  pagegenfixtures::ScopedPageSources sources_;
  vstest::VSTestProject project_;
  TempFolder statics_;
  std::unique_ptr<FileSet> staticFiles_;
  std::unique_ptr<HTTPServer> server_;
  std::unique_ptr<qnViewerServerMgr> manager_;
  std::string port_;
};

TEST_F(ViewerServerHttp, FilesReachTheBrowserWithTheirTypes) {
  SKIP_WITHOUT_PEER(HaveCurl(), "curl");
  StartAll();
  struct Case {
    const char *path;
    const char *status;
    const char *type;
    bool cached;
    const char *body; // whole body of an error, a piece of a file
  };
  const Case cases[] = {
      {"/PREVIEW/PROJECT/SITENAME/Boiler/", "HTTP/1.1 200 OK", "text/html", false, "<svg"},
      {"/PREVIEW/PROJECT/SITENAME/Boiler/page.js", "HTTP/1.1 200 OK", "application/javascript", false, "Temp"},
      {"/PREVIEW/PROJECT/SITENAME/Boiler/page.css", "HTTP/1.1 200 OK", "text/css", false, ""},
      {"/PREVIEW/PROJECT/SITENAME/Any/0123ABCD.png", "HTTP/1.1 200 OK", "image/png", false, "PNG"},
      {"/PREVIEW/PROJECT/SITENAME/Boiler/site.css", "HTTP/1.1 200 OK", "text/css", true, "color: red"},
      {"/PREVIEW/PROJECT/SITENAME/X/page.html", "HTTP/1.1 404 Not Found", "text/plain; charset=utf-8", false,
       "Page(X) not found"},
      {"/PREVIEW/PROJECT/SITENAME/Empty/page.js", "HTTP/1.1 404 Not Found", "text/plain; charset=utf-8", false,
       "get_file failed, (File Not Found)"},
      {"/PREVIEW/PROJECT/SITENAME/Boiler/..%2F..%2F..%2Fetc%2Fpasswd", "HTTP/1.1 404 Not Found",
       "text/plain; charset=utf-8", false, "get_file failed, (File Not Found)"},
  };
  for (const Case &c : cases) {
    const Reply r = Curl("", c.path);
    EXPECT_EQ(r.Status(), c.status) << c.path;
    EXPECT_EQ(r.Header("Content-Type"), c.type) << c.path;
    EXPECT_EQ(!r.Header("Cache-Control").empty(), c.cached) << c.path;
    if (std::string(c.status).find("200") != std::string::npos)
      EXPECT_NE(r.body.find(c.body), std::string::npos) << c.path;
    else
      EXPECT_EQ(r.body, c.body) << c.path;
    EXPECT_EQ(r.head.find("Access-Control-Allow-Origin: *"), std::string::npos) << c.path;
  }
  // curl's own path squashing aside, a raw "../" path stays inside the site.
  const Reply raw = Curl("--path-as-is", "/PREVIEW/PROJECT/SITENAME/Boiler/../../../../etc/passwd");
  EXPECT_NE(raw.Status().find("404"), std::string::npos);
  EXPECT_EQ(raw.body.find("root:"), std::string::npos);
}

TEST_F(ViewerServerHttp, OnlyThePreviewsOwnOriginsPostAndReadAnswers) {
  SKIP_WITHOUT_PEER(HaveCurl(), "curl");
  StartAll();
  const std::string set = R"(-d '{"v": 7, "cord": "Plant.Bus.1.Temp"}')";
  const std::string path = "/PREVIEW/PROJECT/SITENAME/Boiler/SetData";
  Reply r = Curl("-H 'Origin: http://example.invalid' " + set, path);
  EXPECT_NE(r.Status().find("403"), std::string::npos) << r.head;
  // A request naming another host never reaches the manager either.
  r = Curl("-H 'Host: example.invalid' " + set, path);
  EXPECT_EQ(r.Status().find("200"), std::string::npos) << r.head;
  EXPECT_TRUE(project_.log.Calls("DevSetV").empty());
  // The page posts from the origin it was opened under, either name of loopback.
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    const std::string origin = "http://" + host + ":" + port_;
    r = Curl("-H 'Origin: " + origin + "' " + set, path, host);
    EXPECT_EQ(r.Status(), "HTTP/1.1 200 OK") << origin;
    EXPECT_EQ(r.Header("Access-Control-Allow-Origin"), origin);
    EXPECT_EQ(r.Header("Content-Type"), "application/octet-stream");
    r = Curl("-H 'Origin: " + origin + "' -d 'x'", "/PREVIEW/PROJECT/SITENAME/Boiler/Kick", host);
    EXPECT_EQ(r.Status(), "HTTP/1.1 500 Internal Server Error");
    EXPECT_EQ(r.body, "ProcessDataReq:Unknown VSData req:6");
    EXPECT_EQ(r.Header("Access-Control-Allow-Origin"), origin);
  }
  EXPECT_EQ(project_.log.Calls("DevSetV").size(), 2u);
  // Opened under one name, a post from the other is another origin.
  r = Curl("-H 'Origin: http://localhost:" + port_ + "' " + set, path, "127.0.0.1");
  EXPECT_NE(r.Status().find("403"), std::string::npos) << r.head;
  EXPECT_EQ(project_.log.Calls("DevSetV").size(), 2u);
  r = Curl("-d ''", "/PREVIEW/PROJECT/SITENAME/Boiler/GetTxIdConIx");
  EXPECT_EQ(r.body, "1,1");
  EXPECT_EQ(r.Header("Content-Type"), "text/html");
}

// A browser write is refused in words the page shows as they stand: a
// value no point can hold (beyond a float, or at or below the bound of no
// value, which the page shows as no value), a text, a point name with a
// part more or less than a point's. Nothing refused is written. The value
// just above the bound is written, and so is a value beyond the item's
// range (0 to 100): the range is how the item shows the value, not what the
// point may hold.
TEST_F(ViewerServerHttp, ARefusedWriteSaysWhatWasWrongAndWritesNothing) {
  SKIP_WITHOUT_PEER(HaveCurl(), "curl");
  StartAll();
  const std::string path = "/PREVIEW/PROJECT/SITENAME/Boiler/SetData";
  struct Case {
    const char *value; // as the body holds it
    const char *point;
    const char *refused; // null: written
  };
  const Case cases[] = {
      {"-2e37", "Plant.Bus.1.Temp", "Out of the range a point can hold: -2e+37"},
      {"-1e37", "Plant.Bus.1.Temp", "Out of the range a point can hold: -1e+37"},
      {"-9.9e36", "Plant.Bus.1.Temp", "Out of the range a point can hold: -9.9e+36"},
      {"-1e36", "Plant.Bus.1.Temp", "Out of the range a point can hold: -1e+36"},
      {"-3.4e38", "Plant.Bus.1.Temp", "Out of the range a point can hold: -3.4e+38"},
      {"4e38", "Plant.Bus.1.Temp", "Out of the range a point can hold: 4e+38"},
      {"\"12,5\"", "Plant.Bus.1.Temp", "Not a number: 12,5"},
      {"\"abc\"", "Plant.Bus.1.Temp", "Not a number: abc"},
      {"null", "Plant.Bus.1.Temp", "Not a number"},
      {"7", "Plant.Bus.1.Temp.extra", "Not a point: Plant.Bus.1.Temp.extra"},
      {"7", "Plant.Bus.1", "Not a point: Plant.Bus.1"},
      {"-9.9e35", "Plant.Bus.1.Temp", nullptr},
      {"4000000000", "Plant.Bus.1.Temp", nullptr},
  };
  std::vector<float> written;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.value) + " at " + c.point);
    const Reply r =
        Curl(std::string(R"(-d '{"v":)") + c.value + R"(, "cord": ")" + c.point + R"("}')", path);
    if (c.refused) {
      EXPECT_EQ(r.Status(), "HTTP/1.1 500 Internal Server Error");
      EXPECT_EQ(r.body, c.refused);
      continue;
    }
    EXPECT_EQ(r.Status(), "HTTP/1.1 200 OK");
    written.push_back(std::stof(c.value));
  }
  std::vector<float> values;
  for (const vstest::RunTimeLog::Call &call : project_.log.Calls("DevSetV")) {
    EXPECT_EQ(vstest::CordKey(call.cords[0]), "Plant.Bus.1.Temp");
    values.push_back(call.value);
  }
  EXPECT_EQ(values, written);
}

// The page posts TabClosing as its tab goes: each is answered at once, and
// no connection stays behind, however many tabs close.
TEST_F(ViewerServerHttp, EveryTabClosingIsAnsweredAndHoldsNoConnection) {
  StartAll();
  const int before = OpenSockets();
  const std::string request = "POST /PREVIEW/PROJECT/SITENAME/Boiler/TabClosing HTTP/1.1\r\nHost: 127.0.0.1:" + port_ +
                              "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  const std::vector<std::string> replies = RawRequests(server_->GetPort(), std::vector<std::string>(300, request));
  size_t answered = 0;
  for (const std::string &reply : replies)
    answered += reply.rfind("HTTP/1.1 204 No Content\r\n", 0) == 0;
  EXPECT_EQ(answered, replies.size()) << replies.front();
  EXPECT_TRUE(EventuallyTrue([&] { return OpenSockets() <= before; }))
      << OpenSockets() << " sockets open, " << before << " before";
  // The tab has closed: the editor's checks end the preview.
  EXPECT_TRUE(EventuallyTrue([&] { return !manager_->IsViewerOpen(); }));
  if (HaveCurl()) {
    const Reply r = Curl("-d ''", "/PREVIEW/PROJECT/SITENAME/Boiler/TabClosing");
    EXPECT_EQ(r.Status(), "HTTP/1.1 204 No Content");
  }
}

// Browsers' connections that close part way through a request (a tab shut
// while its page loads) are let go as soon as they close, whatever the
// request time-out: after thousands of them a page is fetched at once, and
// the page's close request, held open on purpose, is still held until the
// preview stops.
TEST_F(ViewerServerHttp, ClientsThatCloseHalfWayThroughARequestLeaveNothingBehind) {
  server_->SetRequestTimeOut(600);
  StartAll();
  const int port = server_->GetPort();
  const std::string host = "Host: 127.0.0.1:" + port_ + "\r\n";
  const int idle = OpenSockets();
  const int watch = ConnectLoopback(port);
  const std::string closePending =
      "POST /PREVIEW/PROJECT/SITENAME/Boiler/ClosePending HTTP/1.1\r\n" + host +
      "Content-Length: 4\r\nConnection: close\r\n\r\nview";
  send(watch, closePending.data(), closePending.size(), MSG_NOSIGNAL);
  ASSERT_TRUE(EventuallyTrue([&] { return OpenSockets() == idle + 2; }));

  EXPECT_EQ(HalfSentRequestsLetGo(port, "GET /PREVIEW/PROJECT/SITENAME/All/page.js HTTP/1.1\r\nHo", 3000), 3000);
  const std::string page = RawRequest(
      port, "GET /PREVIEW/PROJECT/SITENAME/Boiler/page.js HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n",
      std::chrono::seconds(5));
  EXPECT_EQ(page.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << page.substr(0, 200);

  pollfd held{watch, POLLIN, 0};
  EXPECT_EQ(poll(&held, 1, 0), 0);
  manager_->Stop();
  const std::string ended = ReadToClose(watch);
  EXPECT_EQ(ended.rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u) << ended;
  close(watch);
}

TEST_F(ViewerServerHttp, APortInUseFailsTheStartWithTheServersText) {
  const int taken = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
  ASSERT_EQ(listen(taken, 1), 0);
  ASSERT_EQ(getsockname(taken, reinterpret_cast<sockaddr *>(&address), &size), 0);
  std::unique_ptr<HTTPServer> server(CreateHTTPServer(ntohs(address.sin_port), "localhost", ""));
  std::unique_ptr<qnViewerServerMgr> manager(CreateqnViewerServerMgr(server.get(), nullptr));
  const char *text = nullptr;
  EXPECT_FALSE(manager->Start(&text));
  ASSERT_NE(text, nullptr);
  EXPECT_NE(std::string(text), "");
  close(taken);
}

} // namespace
