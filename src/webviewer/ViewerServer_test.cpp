#include "webviewer/ViewerServer.h"

#include "base/FileKind.h"
#include "base/MsgBase.h"
#include "pages/PageItemDef.h"
#include "project/ControllerDef.h"
#include "project/ProjectMgr.h"
#include "webviewer/PageGenFixtures_test.h"
#include "webviewer/ViewerServerFixtures_test.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using vstest::RecordingHTTPServer;

// ------------------------------------------------------------ URL router

TEST(ParseViewerUrl, EveryShapeOfUrl) {
  struct Case {
    const char *url;
    int32_t kind;
    const char *page;
    const char *file;
    int admin;
  };
  const char *h = "http://127.0.0.1:8160";
  const Case cases[] = {
      {"/PREVIEW/PROJECT/SITENAME/Boiler/", kVRNone, "Boiler", "page.html", 0},
      {"/PREVIEW/PROJECT/SITENAME/Boiler", kVRNone, "Boiler", "page.html", 0},
      {"/PREVIEW/PROJECT/SITENAME", kVRFile, "", "page.html", 0},
      {"/A/B/GetV", kVRFile, "", "page.html", 0},
      {"/", kVRNone, "", "", 0},
      {"/A/B", kVRNone, "", "", 0},
      {"/P/P/S/Boiler/page.js", kVRFile, "Boiler", "page.js", 0},
      {"/P/P/S/Boiler/page.css?admin", kVRFile, "Boiler", "page.html", 1},
      {"/P/P/S/Boiler/SetData?admin", kVRSetValue, "Boiler", "page.html", 1},
      {"/P/P/S/Boiler/ , /", kVRNone, "Boiler", "page.html", 0},
      {"/P/P/S/Boiler/GetHistDataLink", kVRHistLink, "Boiler", "GetHistDataLink", 0},
      {"/P/P/S/Boiler/GetHistData", kVRHist, "Boiler", "GetHistData", 0},
      {"/P/P/S/Boiler/notes.txt/GetV", kVRValues, "Boiler", "notes.txt", 0},
      {"/P/P/S/Boiler/x.json/GetV", kVRFile, "Boiler", "x.json", 0},
      {"/P/P/S/Boiler/GetV", kVRValues, "Boiler", "GetV", 0},
      {"/P/P/S/Boiler/getv", kVRNone, "Boiler", "getv", 0},
      {"/P/P/S/Boiler/SetData", kVRSetValue, "Boiler", "SetData", 0},
      {"/P/P/S/Boiler/GetTxIdConIx", kVRConIx, "Boiler", "GetTxIdConIx", 0},
      {"/P/P/S/Boiler/Kick", kVRKick, "Boiler", "Kick", 0},
      {"/P/P/S/Boiler/Login", kVRLogin, "Boiler", "Login", 0},
      {"/P/P/S/Boiler/Logout", kVRLogout, "Boiler", "Logout", 0},
      {"/P/P/S/Boiler/ClosePending", kVRClosePending, "Boiler", "ClosePending", 0},
      {"/P/P/S/Boiler/TabClosing", kVRTabClosing, "Boiler", "TabClosing", 0},
      {"/P/P/S/Boiler/../../etc/passwd", kVRNone, "Boiler", "..", 0},
      {"/P/P/S/Main%20Hall/page.js", kVRFile, "Main Hall", "page.js", 0},
      {"/P/P/S/a%2fb%5Cc%00d%zz%4/page.js", kVRFile, "a%2fb%5Cc%00d%zz%4", "page.js", 0},
  };
  // Each URL twice (the second from the record kept of the last URL), the
  // table twice (none kept).
  for (int round = 0; round < 2; ++round)
    for (const Case &c : cases)
      for (int again = 0; again < 2; ++again) {
        const ViewerRequest r = ParseViewerUrl((std::string(h) + c.url).c_str());
        EXPECT_EQ(r.kind, c.kind) << c.url;
        EXPECT_STREQ(r.page, c.page) << c.url;
        EXPECT_STREQ(r.file, c.file) << c.url;
        EXPECT_EQ(r.admin, c.admin) << c.url;
      }
  EXPECT_EQ(ParseViewerUrl(nullptr).kind, kVRNone);
  // Names longer than the record's fields are cut, never overrun.
  const ViewerRequest longName = ParseViewerUrl((std::string(h) + "/a/b/c/" + std::string(400, 'p')).c_str());
  EXPECT_EQ(std::strlen(longName.page), 255u);
  EXPECT_EQ(std::strlen(ParseViewerUrl((std::string(h) + "/a/b/c/" + std::string(400, 'p')).c_str()).page), 255u);
  // A URL longer than the one kept is parsed every time.
  const std::string longUrl = std::string(h) + "/P/P/S/Boiler/" + std::string(3000, 'x') + "/GetV";
  for (int again = 0; again < 2; ++again)
    EXPECT_EQ(ParseViewerUrl(longUrl.c_str()).kind, kVRValues);
}

// ------------------------------------------------------------ manager

/// A manager over a recording server, the test templates, a project of the
/// controller Plant with the pages above and the static files.
class ViewerServer : public ::testing::Test {
protected:
  ViewerServer() : project_({"Plant"}) {
    vstest::AddViewerPages(*theProjectMgr);
    vstest::WriteStaticFiles(statics_);
    staticFiles_.reset(CreateFileSet(statics_.Path().c_str()));
    manager_.reset(CreateqnViewerServerMgr(&http_, staticFiles_.get()));
  }
  ~ViewerServer() override { manager_.reset(); }

  uint64_t Get(const std::string &path) {
    const uint64_t id = ++next_;
    manager_->Receiver()->ReceiveGet(("http://127.0.0.1:8080" + path).c_str(), "127.0.0.1:5000", id);
    return id;
  }
  uint64_t Post(const std::string &path, const std::string &body) {
    const uint64_t id = ++next_;
    manager_->Receiver()->ReceivePost(("http://127.0.0.1:8080" + path).c_str(), "127.0.0.1:5000", id, body.c_str(),
                                      static_cast<int32_t>(body.size()));
    return id;
  }
  vstest::RecordingHTTPServer::Answer GetAnswer(const std::string &path) { return http_.WaitFor(Get(path)); }
  vstest::RecordingHTTPServer::Answer PostAnswer(const std::string &path, const std::string &body) {
    return http_.WaitFor(Post(path, body));
  }
  void Start() {
    const char *error = nullptr;
    ASSERT_TRUE(manager_->Start(&error)) << error;
  }

  pagegenfixtures::ScopedPageSources sources_;
  vstest::VSTestProject project_;
  TempFolder statics_;
  std::unique_ptr<FileSet> staticFiles_;
  vstest::RecordingHTTPServer http_;
  std::unique_ptr<qnViewerServerMgr> manager_;
  std::atomic<uint64_t> next_{1000};
};



// The values of a record 101 answer.
std::vector<float> ValuesOf(const std::string &body) {
  std::vector<float> values;
  if (body.size() < 16)
    return values;
  int32_t n;
  std::memcpy(&n, body.data() + 12, 4);
  for (int32_t k = 0; k < n && 16 + 4 * (k + 1) <= static_cast<int32_t>(body.size()); ++k) {
    float v;
    std::memcpy(&v, body.data() + 16 + 4 * k, 4);
    values.push_back(v);
  }
  return values;
}

TEST_F(ViewerServer, BeforeTheFirstStartOnlyImagesAndStaticFilesAreServed) {
  RecordingHTTPServer::Answer a = GetAnswer(std::string("/P/P/S/Any/") + vstest::kImageName);
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.kind, kFileKindPng);
  EXPECT_EQ(a.body, vstest::ImageBytes());
  a = GetAnswer("/P/P/S/Any/site.css");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.flags, HTTPServer::kFlagCrossOrigin | HTTPServer::kFlagCache);
  a = GetAnswer("/P/P/S/Boiler/page.html");
  EXPECT_EQ(a.status, 404);
  EXPECT_EQ(a.body, "Site Not Found");
  a = PostAnswer("/P/P/S/Boiler/GetV", R"({"cordlistsz":1,"cordlist":["Plant.Bus.1.Temp"]})");
  EXPECT_EQ(a.status, 503);
  EXPECT_EQ(a.body, "Service Unavailable");
  EXPECT_TRUE(project_.log.Calls().empty());
}

TEST_F(ViewerServer, FilesOfThePagesAndTheirErrors) {
  Start();
  struct Case {
    const char *path;
    int32_t status;
    int32_t kind;
    int32_t flags;
    const char *text; // the error text, or a piece of the file
  };
  const Case cases[] = {
      {"/P/P/S/Boiler/page.html", 200, kFileKindHtml, HTTPServer::kFlagCrossOrigin, "<"},
      {"/P/P/S/Boiler/", 200, kFileKindHtml, HTTPServer::kFlagCrossOrigin, "<"},
      {"/P/P/S/Boiler/page.js", 200, kFileKindScript, HTTPServer::kFlagCrossOrigin, "Temp"},
      {"/P/P/S/Boiler/page.css", 200, kFileKindStyle, HTTPServer::kFlagCrossOrigin, ""},
      {"/P/P/S/Boiler/WritablePoints.csv", 200, kFileKindText, HTTPServer::kFlagCrossOrigin, "Plant.Bus.1.Temp,"},
      {"/P/P/S/Other/logo.png", 200, kFileKindPng, HTTPServer::kFlagCrossOrigin | HTTPServer::kFlagCache, "PNG"},
      {"/P/P/S/X/page.html", 404, -1, 0, "Page(X) not found"},
      {"/P/P/S/Empty/page.js", 404, -1, 0, "get_file failed, (File Not Found)"},
      // Nothing but the generated files and the named static files is ever served.
      {"/P/P/S/Boiler/../../../../etc/passwd", 404, -1, 0, "get_file failed, (File Not Found)"},
      {"/P/P/S/Boiler/%2e%2e%2fetc%2fpasswd", 404, -1, 0, "get_file failed, (File Not Found)"},
      {"/P/P/S/Boiler/SITE.CSS", 404, -1, 0, "get_file failed, (File Not Found)"},
      {"/P/P/S/../../site.css/x", 404, -1, 0, "Page(..) not found"},
  };
  for (const Case &c : cases) {
    const RecordingHTTPServer::Answer a = GetAnswer(c.path);
    EXPECT_EQ(a.status, c.status) << c.path;
    EXPECT_EQ(a.kind, c.kind) << c.path;
    EXPECT_EQ(a.flags, c.flags) << c.path;
    if (c.status == 200)
      EXPECT_NE(a.body.find(c.text), std::string::npos) << c.path;
    else
      EXPECT_EQ(a.body, c.text) << c.path;
  }
}

TEST_F(ViewerServer, ATextFileIsSentUpToItsZeroByteAPngWhole) {
  Start();
  EXPECT_EQ(GetAnswer("/P/P/S/Boiler/nul.txt").body, "before");
  EXPECT_EQ(GetAnswer("/P/P/S/Boiler/logo.png").body, vstest::ImageBytes());
}

TEST_F(ViewerServer, DataRequestsAndTheirErrors) {
  Start();
  project_.log.SetValue("Plant.Bus.1.Temp", 21.5f);
  RecordingHTTPServer::Answer a =
      PostAnswer("/P/P/S/Boiler/GetV", R"({"cordlistsz":2,"cordlist":["Plant.Bus.1.Temp","Nowhere.Bus.1.X"]})");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.kind, 200);
  EXPECT_EQ(ValuesOf(a.body), (std::vector<float>{21.5f, -1e37f}));
  // The same body again, another one, a bad one and the first once more:
  // each answered as on its own.
  const char *both = R"({"cordlistsz":2,"cordlist":["Plant.Bus.1.Temp","Nowhere.Bus.1.X"]})";
  const char *one = R"({"cordlistsz":1,"cordlist":["Plant.Bus.1.Temp"]})";
  project_.log.SetValue("Plant.Bus.1.Temp", 22.5f);
  EXPECT_EQ(ValuesOf(PostAnswer("/P/P/S/Boiler/GetV", both).body), (std::vector<float>{22.5f, -1e37f}));
  EXPECT_EQ(ValuesOf(PostAnswer("/P/P/S/Boiler/GetV", one).body), (std::vector<float>{22.5f}));
  EXPECT_EQ(PostAnswer("/P/P/S/Boiler/GetV", R"({"cordlistsz":1})").status, 500);
  EXPECT_EQ(ValuesOf(PostAnswer("/P/P/S/Boiler/GetV", both).body), (std::vector<float>{22.5f, -1e37f}));

  struct Case {
    const char *path;
    const char *body;
    int32_t status;
    const char *text;
  };
  const Case cases[] = {
      {"/P/P/S/Boiler/Kick", "", 500, "ProcessDataReq:Unknown VSData req:6"},
      {"/P/P/S/Boiler/Login", "", 500, "ProcessDataReq:Unknown VSData req:7"},
      {"/P/P/S/Boiler/page.html", "", 500, "ProcessDataReq:Unknown VSData req:1"},
      {"/P/P/S/Boiler/GetV", "not json", 500, "ExtractVSValuesRequest Error:json error cordlistsz not found"},
      {"/P/P/S/Boiler/GetHistData", "{}", 500, "ExtractVSHistRequest Error:json error ft not found"},
      {"/P/P/S/Boiler/SetData", R"({"v": 1})", 500, "No point given"},
      {"/P/P/S/Boiler/GetTxIdConIx", "", 200, "1,1"},
  };
  for (const Case &c : cases) {
    a = PostAnswer(c.path, c.body);
    EXPECT_EQ(a.status, c.status) << c.path;
    EXPECT_EQ(a.body, c.text) << c.path;
  }
  EXPECT_EQ(PostAnswer("/P/P/S/Boiler/GetTxIdConIx", "").kind, kFileKindHtml);

  const std::string hist =
      R"({"startT":"133000000000000000","endT":"133000036000000000","npoints":10,"cordlistsz":1,"cordlist":["Plant.Bus.1.Temp"]})";
  const RecordingHTTPServer::Answer h1 = PostAnswer("/P/P/S/Boiler/GetHistData", hist);
  const RecordingHTTPServer::Answer h2 = PostAnswer("/P/P/S/Boiler/GetHistDataLink", hist);
  EXPECT_EQ(h1.status, 200);
  EXPECT_EQ(h1.body, h2.body);
  EXPECT_EQ(project_.log.Calls("GetHistData").size(), 2u);
}

// A write whose body holds no value to read says what was wrong with the
// request; one whose value is there but not a number says that. Nothing is
// written.
TEST_F(ViewerServer, AMalformedWriteSaysWhatWasWrong) {
  Start();
  const std::string path = "/P/P/S/Boiler/SetData";
  const std::pair<const char *, const char *> cases[] = {
      {"", "Not a valid request: the body is empty"},
      {" \r\n\t", "Not a valid request: the body is empty"},
      {"v=7&cord=Plant.Bus.1.Temp", "Not a valid request: the body is not JSON"},
      {R"({"v": 7, "cord": "Plant.Bus.1.Temp")", "Not a valid request: the body is not JSON"},
      {R"({"v": 7, "cord": "Plant.Bus.1.Temp"} {})", "Not a valid request: the body is not JSON"},
      {"{}", "Not a valid request: no value \"v\""},
      {R"({"cord": "Plant.Bus.1.Temp"})", "Not a valid request: no value \"v\""},
      {R"({"value": 7, "cord": "Plant.Bus.1.Temp"})", "Not a valid request: no value \"v\""},
      {"[7]", "Not a valid request: no value \"v\""},
      {"7", "Not a valid request: no value \"v\""},
      {R"({"v": null, "cord": "Plant.Bus.1.Temp"})", "Not a number"},
      {R"({"v": {}, "cord": "Plant.Bus.1.Temp"})", "Not a number"},
      {R"({"v": "7", "cord": "Plant.Bus.1.Temp"})", "Not a number: 7"},
  };
  for (const auto &[body, text] : cases) {
    const RecordingHTTPServer::Answer a = PostAnswer(path, body);
    EXPECT_EQ(a.status, 500) << body;
    EXPECT_EQ(a.body, text) << body;
  }
  EXPECT_TRUE(project_.log.Calls("DevSetV").empty());
}

// The points of a polled body are kept (on both threads) across requests,
// a run-time change and a new site; the values and run times are those of
// each request's moment. An empty body is refused as not parsing, be it the
// first body or not.
TEST_F(ViewerServer, APolledBodyReadsTheRunTimesOfTheMoment) {
  Start();
  const std::string empty = "ExtractVSValuesRequest Error:json error cordlistsz not found";
  EXPECT_EQ(PostAnswer("/P/P/S/Boiler/GetV", "").body, empty);
  const std::string body = R"({"cordlistsz":2,"cordlist":["Plant.Bus.1.Temp","Plant.Bus.1.Temp"]})";
  project_.log.SetValue("Plant.Bus.1.Temp", 21.5f);
  EXPECT_EQ(ValuesOf(PostAnswer("/P/P/S/Boiler/GetV", body).body), (std::vector<float>{21.5f, 21.5f}));
  theProjectMgr->DeleteController(theProjectMgr->FindController("Plant"));
  EXPECT_EQ(ValuesOf(PostAnswer("/P/P/S/Boiler/GetV", body).body), (std::vector<float>{-1e37f, -1e37f}));
  theProjectMgr->AddController(CreateControllerDef(kControllerHosted, false, "Plant"));
  project_.log.SetValue("Plant.Bus.1.Temp", 22.5f);
  EXPECT_EQ(ValuesOf(PostAnswer("/P/P/S/Boiler/GetV", body).body), (std::vector<float>{22.5f, 22.5f}));
  Start();
  EXPECT_EQ(ValuesOf(PostAnswer("/P/P/S/Boiler/GetV", body).body), (std::vector<float>{22.5f, 22.5f}));
  EXPECT_EQ(PostAnswer("/P/P/S/Boiler/GetV", "").body, empty);

  // Tabs polling more bodies than are kept, in turn: each answered as its own.
  std::vector<std::string> bodies;
  for (int n = 1; n <= 6; ++n) {
    std::string list = R"("Plant.Bus.1.X")";
    for (int k = 1; k < n; ++k)
      list += R"(,"Plant.Bus.1.X")";
    bodies.push_back(R"({"cordlistsz":)" + std::to_string(n + 1) + R"(,"cordlist":[)" + list +
                     R"(,"Plant.Bus.1.Temp"]})");
  }
  for (int round = 0; round < 2; ++round)
    for (size_t n = 1; n <= bodies.size(); ++n) {
      std::vector<float> expected(n, 0.0f);
      expected.push_back(22.5f);
      EXPECT_EQ(ValuesOf(PostAnswer("/P/P/S/Boiler/GetV", bodies[n - 1]).body), expected) << n;
    }
}

/// Keeps the data manager's messages while it lives.
class DataManagerMessages final : public ApplicationMsgMgr {
public:
  DataManagerMessages() { previous_ = SetApplicationMsgMgr(this); }
  ~DataManagerMessages() { SetApplicationMsgMgr(previous_); }
  bool Accept(uint32_t kind, const char *category) override {
    return kind != kLogCreate && kind != kLogDestroy && std::strncmp(category, "VSDataMgrImpl", 13) == 0;
  }
  void Post(LogRecord *record) override {
    std::lock_guard<std::mutex> hold(mutex_);
    texts_.push_back(record->text);
  }
  std::vector<std::string> Texts() {
    std::lock_guard<std::mutex> hold(mutex_);
    return texts_;
  }

private:
  ApplicationMsgMgr *previous_ = nullptr;
  std::mutex mutex_;
  std::vector<std::string> texts_;
};

// A page polls every second, also for an item placed without a point (the
// page's point text of such an item is "..0.") and for a controller the
// project lacks: a failure to read is logged once while it lasts, and
// again when it comes back after the controller has read.
TEST_F(ViewerServer, AReadThatFailsAtEveryPollIsLoggedOnce) {
  Start();
  DataManagerMessages messages;
  const std::string pointless = R"({"cordlistsz":2,"cordlist":["..0.","Plant.Bus.1.Temp"]})";
  const std::string ghost = R"({"cordlistsz":1,"cordlist":["Ghost.Bus.1.X"]})";
  for (int poll = 0; poll < 5; ++poll) {
    EXPECT_EQ(ValuesOf(PostAnswer("/P/P/S/Boiler/GetV", pointless).body), (std::vector<float>{-1e37f, 0.0f}));
    EXPECT_EQ(ValuesOf(PostAnswer("/P/P/S/Boiler/GetV", ghost).body), (std::vector<float>{-1e37f}));
  }
  EXPECT_EQ(messages.Texts(),
            (std::vector<std::string>{"CTRLPointsGroup:ReadData, Error(Controller name not found) getting access to 0",
                                      "CTRLPointsGroup:ReadData, Error(Controller name not found) getting access to Ghost"}));
  // Plant fails, reads again and fails again: logged each time it starts.
  const std::string plant = R"({"cordlistsz":1,"cordlist":["Plant.Bus.1.Temp"]})";
  project_.log.Fail("Plant", "DevGetVs", 0, "No answer");
  PostAnswer("/P/P/S/Boiler/GetV", plant);
  PostAnswer("/P/P/S/Boiler/GetV", plant);
  project_.log.Fail("Plant", "DevGetVs", -1, "");
  PostAnswer("/P/P/S/Boiler/GetV", plant);
  project_.log.Fail("Plant", "DevGetVs", 0, "No answer");
  PostAnswer("/P/P/S/Boiler/GetV", plant);
  const std::vector<std::string> texts = messages.Texts();
  ASSERT_EQ(texts.size(), 4u) << testing::PrintToString(texts);
  EXPECT_EQ(texts[2], texts[3]);
}

TEST_F(ViewerServer, NoRightComesFromTheRequest) {
  Start();
  const std::string readOnly = R"({"v": 5, "cord": "Plant.Bus.1.Flow"})";
  const std::string writable = R"({"v": 7, "cord": "Plant.Bus.1.Temp"})";
  for (const char *path : {"/P/P/S/Boiler/SetData", "/P/P/S/Boiler/SetData?admin", "/P/P/S/Boiler/page.css?admin/SetData"}) {
    const RecordingHTTPServer::Answer a = PostAnswer(path, readOnly);
    EXPECT_NE(a.status, 200) << path;
  }
  EXPECT_EQ(PostAnswer("/P/P/S/Boiler/SetData?admin", readOnly).body, "Read-Only error");
  EXPECT_TRUE(project_.log.Calls("DevSetV").empty());
  // A writable point of the page is written, and only on that page.
  EXPECT_EQ(PostAnswer("/P/P/S/Empty/SetData", writable).body, "Read-Only error");
  const RecordingHTTPServer::Answer a = PostAnswer("/P/P/S/Boiler/SetData", writable);
  EXPECT_EQ(a.status, 200);
  ASSERT_EQ(project_.log.Calls("DevSetV").size(), 1u);
  EXPECT_EQ(project_.log.Calls("DevSetV")[0].value, 7.0f);
}

TEST_F(ViewerServer, AStoppedManagerRefusesPostsAndStillServesGets) {
  Start();
  manager_->Stop();
  EXPECT_EQ(PostAnswer("/P/P/S/Boiler/GetTxIdConIx", "").status, 503);
  EXPECT_EQ(GetAnswer("/P/P/S/Boiler/page.html").status, 200);
  EXPECT_EQ(GetAnswer(std::string("/P/P/S/Boiler/") + vstest::kImageName).status, 200);
}

TEST_F(ViewerServer, WhileTheSiteThreadWaitsTheRequestThreadOnlyPosts) {
  Start();
  project_.log.Hold();
  const std::string body = R"({"cordlistsz":1,"cordlist":["Plant.Bus.1.Temp"]})";
  std::vector<uint64_t> values{Post("/P/P/S/Boiler/GetV", body)};
  ASSERT_TRUE(project_.log.WaitEntered(1));
  // Static files and named images do not wait for the site.
  EXPECT_EQ(GetAnswer("/P/P/S/Boiler/site.css").status, 200);
  EXPECT_EQ(GetAnswer(std::string("/P/P/S/Boiler/") + vstest::kImageName).status, 200);
  // 99 jobs wait in the site's queue; the next one is refused.
  for (int i = 0; i < 99; ++i)
    values.push_back(Post("/P/P/S/Boiler/GetV", body));
  RecordingHTTPServer::Answer a = GetAnswer("/P/P/S/Boiler/page.html");
  EXPECT_EQ(a.status, 500);
  EXPECT_EQ(a.body, "Queue VS File Request Error:Process Queue Full");
  a = PostAnswer("/P/P/S/Boiler/GetV", body);
  EXPECT_EQ(a.body, "QueueRequestValues Error:Process Queue Full");
  a = PostAnswer("/P/P/S/Boiler/SetData", R"({"v": 7, "cord": "Plant.Bus.1.Temp"})");
  EXPECT_EQ(a.body, "The value was not written: Process Queue Full");
  EXPECT_FALSE(http_.Answered(values.front()));
  project_.log.Release();
  // The released site answers all hundred at once into the response queue,
  // which holds 99: the first 99 always fit (every earlier answer has been
  // written), the hundredth only when the response thread has taken one by
  // then, else it is refused as the queue's own error.
  for (size_t i = 0; i + 1 < values.size(); ++i)
    EXPECT_EQ(http_.WaitFor(values[i]).status, 200) << "answer " << i;
  const RecordingHTTPServer::Answer last = http_.WaitFor(values.back());
  if (last.status != 200) {
    EXPECT_EQ(last.status, 500);
    EXPECT_EQ(last.body, "Process Queue Full");
  }
}

/// Calls IsViewerOpen, as the page editor's timer does, until it is false
/// (false after 20 s, a hang).
bool ClosesInTime(qnViewerServerMgr &manager) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (manager.IsViewerOpen())
    if (std::chrono::steady_clock::now() > limit)
      return false;
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return true;
}

// The page posts TabClosing with its view's name as it goes: once no view is
// left and nothing else comes, the preview is closed. Any request in between
// (the page reloading, the next page of the tab) keeps it open.
TEST_F(ViewerServer, TheLastViewGoingClosesThePreview) {
  Start();
  EXPECT_TRUE(manager_->IsViewerOpen());
  // Answered once, at once, without a body: the going page's connection
  // does not wait.
  const uint64_t closing = Post("/P/P/S/Boiler/TabClosing", "");
  EXPECT_EQ(http_.WaitFor(closing).status, 204);
  EXPECT_EQ(http_.WaitFor(closing).body, "");
  EXPECT_EQ(http_.Times(closing), 1);
  EXPECT_TRUE(ClosesInTime(*manager_));
  for (const std::function<void()> &between :
       std::vector<std::function<void()>>{[&] { GetAnswer("/P/P/S/Boiler/page.css"); },
                                          [&] { PostAnswer("/P/P/S/Boiler/GetTxIdConIx", ""); },
                                          [&] { Post("/P/P/S/Boiler/ClosePending", "second"); }}) {
    Post("/P/P/S/Boiler/TabClosing", "");
    between();
    for (int i = 0; i < 5; ++i)
      EXPECT_TRUE(manager_->IsViewerOpen());
  }
  Post("/P/P/S/Boiler/TabClosing", "second");
  EXPECT_TRUE(ClosesInTime(*manager_));
}

// Each view of the preview holds its own close request: a second browser
// or tab on the page takes none from the first, one going leaves the other
// open, and the preview's end answers every view's request.
TEST_F(ViewerServer, EveryOpenViewHoldsItsCloseRequestUntilTheStop) {
  Start();
  const uint64_t first = Post("/P/P/S/Boiler/ClosePending", "first");
  const uint64_t second = Post("/P/P/S/Other/ClosePending", "second");
  const uint64_t third = Post("/P/P/S/Boiler/ClosePending", "third");
  // The second view asks again (its page shown again from the browser's
  // cache): the request it held is let go without the end.
  const uint64_t secondAgain = Post("/P/P/S/Other/ClosePending", "second");
  EXPECT_EQ(http_.WaitFor(second).status, 204);
  EXPECT_EQ(http_.WaitFor(second).body, "");
  // The third view goes; the first and second are still open.
  const uint64_t tab = Post("/P/P/S/Boiler/TabClosing", "third");
  EXPECT_EQ(http_.WaitFor(tab).status, 204);
  EXPECT_EQ(http_.WaitFor(third).status, 204);
  for (int i = 0; i < 5; ++i)
    EXPECT_TRUE(manager_->IsViewerOpen());
  EXPECT_FALSE(http_.Answered(first));
  EXPECT_FALSE(http_.Answered(secondAgain));
  manager_->Stop();
  for (uint64_t id : {first, secondAgain}) {
    EXPECT_EQ(http_.WaitFor(id).status, 503);
    EXPECT_EQ(http_.WaitFor(id).body, "Service Unavailable");
  }
  manager_->Stop();
  for (uint64_t id : {first, second, third, secondAgain, tab})
    EXPECT_EQ(http_.Times(id), 1);
  // A close request after the end learns it at once.
  EXPECT_EQ(PostAnswer("/P/P/S/Boiler/ClosePending", "first").status, 503);
  // A new preview starts with no view; the views' requests hold again.
  Start();
  const uint64_t again = Post("/P/P/S/Boiler/ClosePending", "first");
  EXPECT_FALSE(http_.Answered(again));
  manager_->Stop();
  EXPECT_EQ(http_.WaitFor(again).status, 503);
}

// The views kept have a bound: past it the view registered longest ago is
// let go (its request answered 204, so that a page still open asks again).
TEST_F(ViewerServer, ManyViewsLetTheOldestGo) {
  Start();
  std::vector<uint64_t> held;
  // More than are kept, few enough for the response queue's room.
  for (int i = 0; i < 80; ++i)
    held.push_back(Post("/P/P/S/Boiler/ClosePending", "view" + std::to_string(i)));
  manager_->Stop();
  // Those let go first, the rest at the end; the latest are held.
  std::string statuses;
  for (uint64_t id : held) {
    const int32_t status = http_.WaitFor(id).status;
    EXPECT_TRUE(status == 204 || status == 503) << status;
    statuses += status == 204 ? 'g' : 'e';
    EXPECT_EQ(http_.Times(id), 1);
  }
  const size_t ended = statuses.find('e');
  ASSERT_NE(ended, std::string::npos);
  EXPECT_GT(ended, 0u) << "none let go";
  EXPECT_EQ(statuses.find('g', ended), std::string::npos) << statuses;
}

TEST_F(ViewerServer, AStartTheServerRefusesLeavesTheManagerNotRunning) {
  http_.failStart = true;
  const char *error = nullptr;
  EXPECT_FALSE(manager_->Start(&error));
  EXPECT_STREQ(error, "Port in use");
  EXPECT_EQ(PostAnswer("/P/P/S/Boiler/GetTxIdConIx", "").status, 503);
  http_.failStart = false;
  Start();
  EXPECT_EQ(PostAnswer("/P/P/S/Boiler/GetTxIdConIx", "").status, 200);
}

TEST_F(ViewerServer, StartAgainAnswersTheReleasedSitesWaitingJobs) {
  Start();
  project_.log.Hold();
  const std::string body = R"({"cordlistsz":1,"cordlist":["Plant.Bus.1.Temp"]})";
  const uint64_t running = Post("/P/P/S/Boiler/GetV", body);
  ASSERT_TRUE(project_.log.WaitEntered(1));
  const uint64_t waiting1 = Post("/P/P/S/Boiler/GetV", body);
  const uint64_t waiting2 = Get("/P/P/S/Boiler/page.html");
  std::thread restart([&] { Start(); });
  // Once the site is out of service, its queue answers what waits in it.
  // (A request that still reached the old site waits in its queue.)
  std::vector<uint64_t> probes;
  do
    probes.push_back(Get("/P/P/S/Boiler/page.html"));
  while (http_.WaitFor(probes.back(), std::chrono::milliseconds(20)).body != "Site Not Found");
  project_.log.Release();
  restart.join();
  EXPECT_EQ(http_.WaitFor(running).status, 200); // the job in progress finishes
  for (uint64_t id : {waiting1, waiting2}) {
    EXPECT_EQ(http_.WaitFor(id).status, 503);
    EXPECT_EQ(http_.WaitFor(id).body, "Service Unavailable");
  }
  for (uint64_t id : probes)
    EXPECT_NE(http_.WaitFor(id).status, 0);
  EXPECT_EQ(http_.starts.load(), 2);
  // The new site serves.
  EXPECT_EQ(PostAnswer("/P/P/S/Boiler/GetV", body).status, 200);
  EXPECT_EQ(GetAnswer("/P/P/S/Boiler/page.html").status, 200);
}

// Every GET and POST is answered exactly once, whatever the URL and body.
TEST_F(ViewerServer, EveryRequestIsAnsweredOnce) {
  Start();
  const char *paths[] = {"/", "/a", "/a/b/c", "/a/b/c/Boiler", "/a/b/c/Boiler/GetV", "/a/b/c/Boiler/SetData",
                         "/a/b/c/Boiler/GetHistDataLink", "/a/b/c/Boiler/Logout", "/a/b/c/\"Bo/iler\"/x.svg",
                         "/a/b/c/Boiler/TabClosing"};
  const char *bodies[] = {"", "{", R"({"cordlistsz":-5,"cordlist":[]})", R"({"v":"x","cord":7})",
                          R"({"startT":"-9","endT":"9999999999999999999999","npoints":-1,"cordlistsz":0})"};
  std::vector<uint64_t> ids;
  for (const char *path : paths) {
    ids.push_back(Get(path));
    for (const char *body : bodies)
      ids.push_back(Post(path, body));
  }
  for (uint64_t id : ids) {
    EXPECT_NE(http_.WaitFor(id).status, 0);
    EXPECT_EQ(http_.Times(id), 1);
  }
}

} // namespace

namespace {

// The GUI thread changes the open project while the request and site
// threads read it: they hold the project, its run times and images through
// their holders (ThreadSanitizer checks the rest). Pages changed under a
// running preview: the tests after this one.
TEST_F(ViewerServer, TheProjectChangesWhileRequestsRun) {
  Start();
  std::atomic<bool> done{false};
  std::thread browser([&] {
    const std::string body = R"({"cordlistsz":2,"cordlist":["Plant.Bus.1.Temp","Other.Bus.1.X"]})";
    while (!done.load()) {
      const uint64_t image = Get(std::string("/P/P/S/Boiler/") + vstest::kImageName);
      const uint64_t values = Post("/P/P/S/Boiler/GetV", body);
      for (uint64_t id : {image, values})
        EXPECT_NE(http_.WaitFor(id).status, 0);
    }
  });
  for (int round = 0; round < 20; ++round) {
    uint8_t *data = nullptr;
    int32_t length = 0;
    theProjectMgr->SaveToMemory(&data, &length);
    const char *error = nullptr;
    EXPECT_TRUE(theProjectMgr->LoadFromMemory(data, length, &error)) << error;
    delete[] data;
    theProjectMgr->SetBlob(vstest::kImageName, CreateBlobCopy("new", 3));
    theProjectMgr->AddController(CreateControllerDef(kControllerHosted, false, "Other"));
    theProjectMgr->DeleteController(theProjectMgr->FindController("Other"));
    RefHolder<ProjectMgr> next(CreateProjectMgr());
    next->AddController(CreateControllerDef(kControllerHosted, false, "Plant"));
    vstest::AddViewerPages(*next);
    ReplaceOpenProject(next);
  }
  done.store(true);
  browser.join();
}

} // namespace

namespace {

/// Stands in for the GUI thread's event loop: work other threads post for
/// the project's thread waits here until the test thread, which is the
/// project's thread, runs it between two of its edits.
class GuiThreadQueue {
public:
  GuiThreadQueue() {
    std::shared_ptr<State> state = state_;
    SetProjectThreadPoster([state](std::function<void()> work) {
      std::lock_guard<std::mutex> hold(state->lock);
      if (state->closed)
        return false;
      state->work.push_back(std::move(work));
      return true;
    });
  }
  ~GuiThreadQueue() {
    SetProjectThreadPoster(nullptr);
    {
      std::lock_guard<std::mutex> hold(state_->lock);
      state_->closed = true;
    }
    Run();
  }
  /// Runs what waits, as the event loop does between events.
  void Run() {
    for (;;) {
      std::function<void()> work;
      {
        std::lock_guard<std::mutex> hold(state_->lock);
        if (state_->work.empty())
          return;
        work = std::move(state_->work.front());
        state_->work.pop_front();
      }
      work();
    }
  }
  size_t Waiting() {
    std::lock_guard<std::mutex> hold(state_->lock);
    return state_->work.size();
  }

private:
  struct State {
    std::mutex lock;
    std::deque<std::function<void()>> work;
    bool closed = false;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// A browser polls a preview while the GUI thread adds, copies, edits,
// renames and deletes pages: every answer is a whole page (the old one or
// the new one) or "not found", and ThreadSanitizer sees no page read while
// the GUI thread changes it.
TEST_F(ViewerServer, APreviewPolledWhileTheGuiThreadEditsPagesGetsWholePages) {
  GuiThreadQueue gui;
  Start();
  std::atomic<bool> done{false};
  std::atomic<bool> finished{false};
  std::atomic<int> pages{0};
  std::atomic<int> polls{0};
  std::thread browser([&] {
    const char *names[] = {"Boiler", "Copy", "Renamed", "Extra3"};
    while (!done.load()) {
      for (const char *name : names) {
        const uint64_t page = Get(std::string("/P/P/S/") + name + "/page.html");
        const uint64_t script = Get(std::string("/P/P/S/") + name + "/page.js");
        const uint64_t set = Post(std::string("/P/P/S/") + name + "/SetData", R"({"v": 7, "cord": "Plant.Bus.1.Flow"})");
        const RecordingHTTPServer::Answer a = http_.WaitFor(page);
        if (a.status == 200) {
          EXPECT_EQ(a.body.front(), '<') << name;
          EXPECT_NE(a.body.find("</html>"), std::string::npos) << name;
          ++pages;
        } else {
          EXPECT_EQ(a.status, 404) << name;
          EXPECT_EQ(a.body, std::string("Page(") + name + ") not found") << name;
        }
        for (uint64_t id : {script, set})
          EXPECT_NE(http_.WaitFor(id).status, 0) << name;
        ++polls;
      }
    }
    finished.store(true);
  });
  // On every way out (a failed check too) the browser stops and is joined;
  // its answers need the GUI loop meanwhile.
  struct EndBrowser {
    std::function<void()> end;
    ~EndBrowser() { end(); }
  } endBrowser{[&] {
    done.store(true);
    while (!finished.load()) {
      gui.Run();
      std::this_thread::yield();
    }
    browser.join();
  }};
  // Rounds of edits until the browser has polled many times meanwhile.
  for (int round = 0; round < 30 || (polls.load() < 200 && round < 20000); ++round) {
    ProjectMgr &project = *theProjectMgr;
    gui.Run();
    PageDef *copy = project.CopyPage(project.FindPage("Boiler"), "Copy");
    ASSERT_NE(copy, nullptr);
    gui.Run();
    // New pages move the page list in memory.
    for (int k = 0; k < 8; ++k)
      project.NewPage(("Extra" + std::to_string(k)).c_str());
    gui.Run();
    PageDef *boiler = project.GetPage(project.FindPage("Boiler"));
    boiler->InsertItem(RefHolder<PageItemDef>(new TextItemDef(boiler, 10, 10, 2000, 400, 12, false, "Note")), -1);
    gui.Run();
    for (int32_t i = 0; i < boiler->ItemCount(); ++i) {
      vPageItemDef &def = boiler->Item(i)->GetVDef();
      def.X += 5;
      if (auto *text = dynamic_cast<vTextItemDef *>(&def))
        std::snprintf(text->Text, sizeof text->Text, "Note %d", round);
      gui.Run();
    }
    boiler->RemoveItem(boiler->ItemCount() - 1);
    copy->SetName("Renamed");
    gui.Run();
    for (int k = 0; k < 8; ++k)
      project.DeletePage(project.FindPage(("Extra" + std::to_string(k)).c_str()));
    gui.Run();
    project.DeletePage(project.FindPage("Renamed"));
    gui.Run();
  }
  endBrowser.end();
  endBrowser.end = [] {};
  EXPECT_GT(pages.load(), 0);
}

// Starting the server again on the GUI thread while the site waits for that
// thread's copy of a page: the wait ends (the page is not found) and the
// old site is released.
TEST_F(ViewerServer, StartAgainWhileTheSiteWaitsForTheGuiThread) {
  GuiThreadQueue gui;
  Start();
  const uint64_t page = Get("/P/P/S/Boiler/page.html");
  while (gui.Waiting() == 0)
    std::this_thread::yield();
  Start();
  const RecordingHTTPServer::Answer a = http_.WaitFor(page);
  EXPECT_EQ(a.status, 404);
  EXPECT_EQ(a.body, "Page(Boiler) not found");
  // The new site's copies are made by the GUI thread as it runs.
  const uint64_t again = Get("/P/P/S/Boiler/page.html");
  while (!http_.Answered(again)) {
    gui.Run();
    std::this_thread::yield();
  }
  EXPECT_EQ(http_.WaitFor(again).status, 200);
}

} // namespace
