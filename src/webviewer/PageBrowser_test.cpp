// The viewer pages in headless Chromium against the local web viewer on a
// free loopback port, with a recording run time behind it. Chromium is
// started and stopped by each test (by its own process id), with its
// profile in the test's temporary home, and driven over its DevTools
// protocol by testdata/webviewer/devtools_drive.py. The checks read what the
// page holds and what the run time was asked, never pixels.
#include "base/Blob.h"
#include "base/FileTime.h"
#include "base/TestPeer.h"
#include "base/ValueText_test.h"
#include "history/HistFile.h"
#include "net/FileSet.h"
#include "net/HTTPServer.h"
#include "net/HTTPTestPeer.h"
#include "net/UdpTestPeer.h"
#include "pages/PageDef.h"
#include "pages/PageItemDef.h"
#include "pages/PointItemDef.h"
#include "testkit/ReviewFolder.h"
#include "webviewer/BrowserDrive_test.h"
#include "webviewer/PageGenFixtures_test.h"
#include "webviewer/VSFixtures_test.h"
#include "webviewer/ViewerServer.h"
#include "webviewer/ViewerServerFixtures_test.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string kBrowserPageSources = std::string(QUILLON_SOURCE_DIR) + "/resources/PageSources/";
constexpr const char *kTricky = "<script>window.hacked=1</script> \"q\" \\ <b>bold</b>";

using browserdrive::Chromium;
using browserdrive::HaveDriver;
using browserdrive::TextOnceShown;

void AddBrowserPoint(PageDef &page, int32_t kind, const char *controller, const char *point, bool readOnly,
              const char *label = "Label") {
  vItemCommon common = pagegenfixtures::PointCommon(controller, "Bus", "1", point, readOnly);
  SetFixedText(common.Label, label);
  std::unique_ptr<vPageItemDef> def(pagegenfixtures::PointItem(kind, common));
  RefHolder<PageItemDef> item;
  if (auto *analog = dynamic_cast<vAnalogItemDef *>(def.get()))
    item.reset(new AnalogItemDef(&page, *analog));
  else if (auto *digital = dynamic_cast<vDigitalItemDef *>(def.get()))
    item.reset(new DigitalItemDef(&page, *digital));
  page.InsertItem(item, -1);
}

// Boiler: itemID0000 a writable Numeric at Plant.Bus.1.Temp, 0001 a
// read-only one at Plant.Bus.1.Flow, 0002 a Numeric of a controller the
// project lacks, 0003 an LED at Plant.Bus.1.Run, 0004 a text item holding
// markup, 0005 a link to Other, 0006 a graph of Temp, 0007 a link to a web
// address; Other: one Numeric.
void AddBrowserPages(ProjectMgr &project) {
  PageDef *boiler = project.NewPage("Boiler");
  AddBrowserPoint(*boiler, kItemNumeric, "Plant", "Temp", false, kTricky);
  AddBrowserPoint(*boiler, kItemNumeric, "Plant", "Flow", true);
  AddBrowserPoint(*boiler, kItemNumeric, "Ghost", "X", false);
  AddBrowserPoint(*boiler, kItemLED, "Plant", "Run", false);
  boiler->InsertItem(RefHolder<PageItemDef>(new TextItemDef(boiler, 10, 10, 300, 30, 12, false, kTricky)), -1);
  boiler->InsertItem(RefHolder<PageItemDef>(new LinkItemDef(boiler, 10, 50, 100, 20, "Other page", "Other")), -1);
  vHistGraphItemDef graph(10, 100, 60000, 30000);
  graph.Curves.push_back(pagegenfixtures::PointCommon("Plant", "Bus", "1", "Temp"));
  boiler->InsertItem(RefHolder<PageItemDef>(new GraphItemDef(boiler, graph)), -1);
  boiler->InsertItem(
      RefHolder<PageItemDef>(new LinkItemDef(boiler, 10, 80, 100, 20, "Web", "http://example.invalid/x")), -1);
  PageDef *other = project.NewPage("Other");
  AddBrowserPoint(*other, kItemNumeric, "Plant", "Temp", false);
}

// The golden page of the generator's tests (an item of every kind) as the
// project page Every.
void AddEveryKind(ProjectMgr &project) {
  PageDef *page = project.NewPage("Every");
  const vPageDef golden = pagegenfixtures::GoldenPage();
  page->SetViewWidth(golden.ViewWidth);
  page->SetViewHeight(golden.ViewHeight);
  for (const RefHolder<vPageItemDef> &def : golden.Items) {
    RefHolder<PageItemDef> item;
    if (auto *text = dynamic_cast<vTextItemDef *>(def.get()))
      item.reset(new TextItemDef(page, *text));
    else if (auto *link = dynamic_cast<vLinkItemDef *>(def.get()))
      item.reset(new LinkItemDef(page, *link));
    else if (auto *graph = dynamic_cast<vHistGraphItemDef *>(def.get()))
      item.reset(new GraphItemDef(page, *graph));
    else if (auto *image = dynamic_cast<vImgItemDef *>(def.get()))
      item.reset(new ImgItemDef(page, *image));
    else if (auto *box = dynamic_cast<vGroupBoxItemDef *>(def.get()))
      item.reset(new GroupBoxItemDef(page, *box));
    else if (auto *analog = dynamic_cast<vAnalogItemDef *>(def.get()))
      item.reset(new AnalogItemDef(page, *analog));
    else if (auto *digital = dynamic_cast<vDigitalItemDef *>(def.get()))
      item.reset(new DigitalItemDef(page, *digital));
    else if (auto *dny = dynamic_cast<vDnyTextItemDef *>(def.get()))
      item.reset(new DnyTextItemDef(page, *dny));
    else if (auto *custom = dynamic_cast<vDigitalImgItemDef *>(def.get()))
      item.reset(new DigitalImgItemDef(page, *custom));
    if (item)
      page->InsertItem(item, -1);
  }
}

class PageBrowser : public ::testing::Test {
protected:
  PageBrowser() : sources_(kBrowserPageSources), project_({"Plant"}) {
    AddBrowserPages(*theProjectMgr);
    AddEveryKind(*theProjectMgr);
    project_.log.SetValue("Plant.Bus.1.Temp", 21.5f);
    project_.log.SetValue("Plant.Bus.1.Flow", 3.5f);
    project_.log.SetValue("Plant.Bus.1.Run", 1.0f);
    server_.reset(CreateHTTPServer(0, "localhost", ""));
    manager_.reset(CreateqnViewerServerMgr(server_.get(), nullptr));
    const char *error = nullptr;
    started_ = manager_->Start(&error);
  }
  ~PageBrowser() override {
    browser_.reset();
    server_->Stop();
    manager_.reset();
  }

  // Starts Chromium on the page address and runs the driver with the
  // expressions; their values one a line, then the error summary.
  std::vector<std::string> Drive(const std::string &host, const std::vector<std::string> &expressions,
                                 const std::string &page = "Boiler") {
    const std::string address =
        "http://" + host + ":" + std::to_string(server_->GetPort()) + "/PREVIEW/PROJECT/SITENAME/" + page + "/";
    return browserdrive::Drive(browser_, profile_.Path() + host + page, address, expressions);
  }

  pagegenfixtures::ScopedPageSources sources_;
  vstest::VSTestProject project_;
  std::unique_ptr<HTTPServer> server_;
  std::unique_ptr<qnViewerServerMgr> manager_;
  TempFolder profile_;
  std::unique_ptr<ChildProcess> browser_;
  bool started_ = false;
};

TEST_F(PageBrowser, ThePageShowsValuesWritesAndEndsWithThePreview) {
  SKIP_WITHOUT_PEER(!Chromium().empty(), "chromium");
  SKIP_WITHOUT_PEER(HaveDriver(), "python3-websocket");
  ASSERT_TRUE(started_);
  std::future<std::vector<std::string>> driven = std::async(std::launch::async, [&] {
    return Drive("127.0.0.1",
                 {TextOnceShown("#itemID0000 .vs-value"), TextOnceShown("#itemID0001 .vs-value"),
                  "document.querySelector(\"#itemID0002 .vs-value\").textContent",
                  "document.getElementById(\"itemID0003\").classList.contains(\"vs-on\")",
                  "document.querySelector(\"#itemID0004 .vs-textvalue\").textContent",
                  "document.querySelectorAll(\"script\").length + \"/\" + (window.hacked === undefined)",
                  "document.querySelector(\"#itemID0000 .vs-label\").textContent",
                  "VS_LinkAddress(itemID0005.linkurl) + \" \" + VS_LinkAddress(itemID0007.linkurl)",
                  // The site's refusal is shown as its text.
                  "VS_Write({ctrl: \"Plant\", comm: \"Bus\", dev: 1, name: \"Flow\", readonly: false}, 1); "
                  "new Promise(r => { const t = setInterval(() => { const m = document.getElementById(\"vsmessage\"); "
                  "if (!m.hidden && m.textContent) { clearInterval(t); r(m.textContent); } }, 50); })",
                  // A writable item asks for the value and posts it; a read-only one posts nothing.
                  "window.prompt = () => \"42\"; document.getElementById(\"itemID0001\").dispatchEvent(new "
                  "MouseEvent(\"click\")); document.getElementById(\"itemID0000\").dispatchEvent(new "
                  "MouseEvent(\"click\")); \"clicked\"",
                  // The close request is answered when the preview stops.
                  "new Promise(r => { const t = setInterval(() => { const m = document.getElementById(\"vsmessage\"); "
                  "if (m.textContent.indexOf(\"ended\") >= 0) { clearInterval(t); r(m.textContent); } }, 50); })",
                  // The refused requests left the last values.
                  "document.querySelector(\"#itemID0000 .vs-value\").textContent",
                  // The page going (its pagehide) tells the site the tab is closing.
                  "window.dispatchEvent(new Event(\"pagehide\")); \"left\"",
                  "new Promise(r => setTimeout(() => r(\"waited\"), 500))"});
  });
  // The preview ends once the page has written its value.
  EXPECT_TRUE(project_.log.WaitCalls("DevSetV", 1));
  manager_->Stop();
  const std::vector<std::string> lines = driven.get();
  ASSERT_EQ(lines.size(), 15u) << testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "\"21.5\"");
  EXPECT_EQ(lines[1], "\"3.5\"");
  EXPECT_EQ(lines[2], "\"--\""); // a value that was not read
  EXPECT_EQ(lines[3], "true");
  EXPECT_EQ(lines[4], "\"<script>window.hacked=1</script> \\\"q\\\" \\\\ <b>bold</b>\"");
  EXPECT_EQ(lines[5], "\"1/true\""); // nothing of the texts ran or became markup
  EXPECT_EQ(lines[6], lines[4]);
  EXPECT_EQ(lines[7], "\"/PREVIEW/PROJECT/SITENAME/Other/ http://example.invalid/x\"");
  EXPECT_EQ(lines[8], "\"Read-Only error\"");
  EXPECT_EQ(lines[9], "\"clicked\"");
  EXPECT_NE(lines[10].find("ended"), std::string::npos);
  EXPECT_EQ(lines[11], "\"21.5\"");
  EXPECT_NE(lines[14].find("\"exceptions\": 0, \"failed\": 0"), std::string::npos) << lines[14];
  for (const char *command : {"ClosePending", "GetHistData", "GetV", "SetData", "TabClosing"})
    EXPECT_NE(lines[14].find(std::string("\"") + command + "\""), std::string::npos) << command << " " << lines[14];

  // The run time saw the values request in the page's order and one write.
  const std::vector<vstest::RunTimeLog::Call> reads = project_.log.Calls("DevGetVs");
  ASSERT_FALSE(reads.empty());
  std::vector<std::string> points;
  for (const Cord &cord : reads.front().cords)
    points.push_back(vstest::CordKey(cord));
  EXPECT_EQ(points, (std::vector<std::string>{"Plant.Bus.1.Temp", "Plant.Bus.1.Flow", "Plant.Bus.1.Run"}));
  const std::vector<vstest::RunTimeLog::Call> writes = project_.log.Calls("DevSetV");
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(vstest::CordKey(writes[0].cords[0]), "Plant.Bus.1.Temp");
  EXPECT_EQ(writes[0].value, 42.0f);
  // The graph asked for its history between decimal FILETIMEs around now.
  const std::vector<vstest::RunTimeLog::Call> history = project_.log.Calls("GetHistData");
  ASSERT_FALSE(history.empty());
  const int64_t now = static_cast<int64_t>(UtcFileTimeNow());
  EXPECT_LT(std::abs(history[0].to - now), 600LL * 10000000);
  EXPECT_GT(history[0].to, history[0].from);
}

/// A promise of the text of the value of the item, once it shows a number,
/// on the page of the path (its last part); "not shown: <path> <text>" after
/// 20 s.
std::string ValueOnPage(const std::string &page, const std::string &item = "itemID0000") {
  return "new Promise(r => { const shown = () => { const e = document.querySelector(\"#" + item +
         " .vs-value\"); return e && e.textContent !== \"--\" && e.textContent !== \"\" ? e.textContent : \"\"; }; "
         "const t = setInterval(() => { if (location.pathname.endsWith(\"/" + page + "/\") && shown()) { "
         "clearInterval(t); r(shown()); } }, 50); setTimeout(() => { clearInterval(t); r(\"not shown: \" + "
         "location.pathname + \" \" + shown()); }, 20000); })";
}
/// A promise of the message above the page after the milliseconds: its
/// text, or "(none)" while it is hidden.
std::string MessageAfter(int ms) {
  return "new Promise(r => setTimeout(() => { const m = document.getElementById(\"vsmessage\"); "
         "r(m.hidden ? \"(none)\" : m.textContent); }, " + std::to_string(ms) + "))";
}
/// A promise of the message once it tells the end of the preview ("not
/// told" after 20 s).
const std::string kEndTold =
    "new Promise(r => { const t = setInterval(() => { const m = document.getElementById(\"vsmessage\"); "
    "if (m.textContent.indexOf(\"ended\") >= 0) { clearInterval(t); r(m.textContent); } }, 50); "
    "setTimeout(() => { clearInterval(t); r(\"not told\"); }, 20000); })";
/// Clicks the item with the prompt answering the text.
std::string WriteThrough(const std::string &item, const std::string &text) {
  return "window.prompt = () => \"" + text + "\"; document.getElementById(\"" + item +
         "\").dispatchEvent(new MouseEvent(\"click\")); \"clicked\"";
}

// Two browsers on the page of one preview: the second one opening takes
// nothing from the first, which keeps getting values and shows no end
// while the preview runs; when it stops, both are told.
TEST_F(PageBrowser, EveryOpenViewKeepsItsValuesUntilThePreviewStops) {
  SKIP_WITHOUT_PEER(!Chromium().empty(), "chromium");
  SKIP_WITHOUT_PEER(HaveDriver(), "python3-websocket");
  ASSERT_TRUE(started_);
  const std::string address =
      "http://127.0.0.1:" + std::to_string(server_->GetPort()) + "/PREVIEW/PROJECT/SITENAME/Boiler/";
  std::unique_ptr<ChildProcess> second;
  std::future<std::vector<std::string>> first = std::async(std::launch::async, [&] {
    return browserdrive::Drive(
        browser_, profile_.Path() + "first", address,
        {TextOnceShown("#itemID0000 .vs-value"),
         // the value the second browser wrote, once the run time holds it
         "new Promise(r => { const t = setInterval(() => { const e = document.querySelector(\"#itemID0000 "
         ".vs-value\"); if (e.textContent === \"55.0\") { clearInterval(t); r(e.textContent); } }, 50); "
         "setTimeout(() => { clearInterval(t); r(\"not shown: \" + document.querySelector(\"#itemID0000 "
         ".vs-value\").textContent); }, 20000); })",
         MessageAfter(3000), WriteThrough("itemID0000", "66"), kEndTold});
  });
  // The first browser polls (its close request held) before the second opens.
  ASSERT_TRUE(project_.log.WaitCalls("DevGetVs", 3));
  std::future<std::vector<std::string>> other = std::async(std::launch::async, [&] {
    return browserdrive::Drive(second, profile_.Path() + "second", address,
                               {TextOnceShown("#itemID0000 .vs-value"), WriteThrough("itemID0000", "55"), kEndTold});
  });
  ASSERT_TRUE(project_.log.WaitCalls("DevSetV", 1));
  project_.log.SetValue("Plant.Bus.1.Temp", 55.0f);
  // The first browser writes once it has looked: the preview then stops.
  EXPECT_TRUE(project_.log.WaitCalls("DevSetV", 2));
  manager_->Stop();
  const std::vector<std::string> a = first.get();
  const std::vector<std::string> b = other.get();
  second.reset();
  ASSERT_EQ(a.size(), 6u) << testing::PrintToString(a);
  ASSERT_EQ(b.size(), 4u) << testing::PrintToString(b);
  EXPECT_EQ(a[0], "\"21.5\"");
  EXPECT_EQ(a[1], "\"55.0\"") << "the first browser still polls";
  EXPECT_EQ(a[2], "\"(none)\"") << "and shows no end";
  EXPECT_NE(a[4].find("The preview has ended"), std::string::npos) << a[4];
  EXPECT_NE(b[2].find("The preview has ended"), std::string::npos) << b[2];
  const std::vector<vstest::RunTimeLog::Call> writes = project_.log.Calls("DevSetV");
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].value, 55.0f);
  EXPECT_EQ(writes[1].value, 66.0f);
}

/// Checks IsViewerOpen every 50 ms, as the page editor's timer does, and
/// stops the preview once it is false, as the editor then does.
class EditorStandIn {
public:
  explicit EditorStandIn(qnViewerServerMgr &manager)
      : thread_([this, &manager] {
          while (!quit_.load()) {
            if (!manager.IsViewerOpen()) {
              manager.Stop();
              stopped_.store(true);
              return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
          }
        }) {}
  ~EditorStandIn() {
    quit_.store(true);
    thread_.join();
  }
  bool Stopped() const { return stopped_.load(); }

private:
  std::atomic<bool> quit_{false};
  std::atomic<bool> stopped_{false};
  std::thread thread_;
};

// The user follows the page's link to the other page of the preview, goes
// Back and Forward again: each page shows its values and no end, and the
// preview runs on until the tab closes.
TEST_F(PageBrowser, GoingBetweenThePagesOfThePreviewKeepsItRunning) {
  SKIP_WITHOUT_PEER(!Chromium().empty(), "chromium");
  SKIP_WITHOUT_PEER(HaveDriver(), "python3-websocket");
  ASSERT_TRUE(started_);
  EditorStandIn editor(*manager_);
  const std::string wait = "new Promise(r => setTimeout(() => r(\"waited\"), 1500))";
  const std::vector<std::string> lines =
      Drive("127.0.0.1", {ValueOnPage("Boiler"),
                          "document.getElementById(\"itemID0005\").dispatchEvent(new MouseEvent(\"click\")); "
                          "\"clicked\"",
                          wait, ValueOnPage("Other"), MessageAfter(4000), "history.back(); \"back\"", wait,
                          ValueOnPage("Boiler"), MessageAfter(4000), "history.forward(); \"forward\"", wait,
                          ValueOnPage("Other"), MessageAfter(4000), "close"});
  ASSERT_EQ(lines.size(), 15u) << testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "\"21.5\"");
  EXPECT_EQ(lines[3], "\"21.5\"") << "the other page";
  EXPECT_EQ(lines[4], "\"(none)\"");
  EXPECT_EQ(lines[7], "\"21.5\"") << "Back";
  EXPECT_EQ(lines[8], "\"(none)\"");
  EXPECT_EQ(lines[11], "\"21.5\"") << "Forward";
  EXPECT_EQ(lines[12], "\"(none)\"");
  EXPECT_EQ(lines[13], "\"closed\"");
  EXPECT_FALSE(editor.Stopped()) << "the preview ended before its last tab closed";
  // Closing the last tab ends the preview.
  EXPECT_TRUE(EventuallyTrue([&] { return editor.Stopped(); }));
}

// A refused write's message stays until the user writes again or clicks
// it away, and says what was wrong with the value; the values polled
// meanwhile do not take it away.
TEST_F(PageBrowser, ARefusedWriteIsToldUntilTheNextWriteOrItsDismissal) {
  SKIP_WITHOUT_PEER(!Chromium().empty(), "chromium");
  SKIP_WITHOUT_PEER(HaveDriver(), "python3-websocket");
  ASSERT_TRUE(started_);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"-2e37", "Out of the range a point can hold: -2e+37"},
      {"12,5", "Not a number: 12,5"},
      {"abc", "Not a number: abc"},
      {"4e38", "Out of the range a point can hold: 4e+38"},
      {"-9.9e36", "Out of the range a point can hold: -9.9e+36"},
      {"1e400", "Out of the range a point can hold: 1e400"},
      {"7", "(none)"}, // the next write takes the message away
  };
  std::vector<std::string> expressions{TextOnceShown("#itemID0000 .vs-value")};
  for (const auto &[typed, told] : cases) {
    expressions.push_back(WriteThrough("itemID0000", typed));
    expressions.push_back(MessageAfter(3000));
  }
  // Refused again, then clicked away: it stays away while the values come.
  expressions.push_back(WriteThrough("itemID0000", "abc"));
  expressions.push_back("new Promise(r => setTimeout(() => { document.getElementById(\"vsmessage\").dispatchEvent("
                        "new MouseEvent(\"click\")); r(\"dismissed\"); }, 500))");
  expressions.push_back(MessageAfter(3000));
  const std::vector<std::string> lines = Drive("127.0.0.1", expressions);
  ASSERT_EQ(lines.size(), expressions.size() + 1) << testing::PrintToString(lines);
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(lines[2 + 2 * i], "\"" + cases[i].second + "\"") << cases[i].first;
  EXPECT_EQ(lines[lines.size() - 2], "\"(none)\"") << "dismissed";
  // Only the number a point can hold was written.
  const std::vector<vstest::RunTimeLog::Call> writes = project_.log.Calls("DevSetV");
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].value, 7.0f);
}

TEST_F(PageBrowser, ThePageWorksWhenOpenedAsLocalhost) {
  SKIP_WITHOUT_PEER(!Chromium().empty(), "chromium");
  SKIP_WITHOUT_PEER(HaveDriver(), "python3-websocket");
  ASSERT_TRUE(started_);
  const std::vector<std::string> lines =
      Drive("localhost", {TextOnceShown("#itemID0000 .vs-value"),
                          "window.prompt = () => \"7\"; document.getElementById(\"itemID0000\").dispatchEvent(new "
                          "MouseEvent(\"click\")); \"clicked\""});
  ASSERT_EQ(lines.size(), 3u) << testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "\"21.5\"");
  EXPECT_NE(lines[2].find("\"exceptions\": 0, \"failed\": 0"), std::string::npos) << lines[2];
  // The browser still runs: its write arrives.
  EXPECT_TRUE(project_.log.WaitCalls("DevSetV", 1));
  ASSERT_EQ(project_.log.Calls("DevSetV").size(), 1u);
  EXPECT_EQ(project_.log.Calls("DevSetV")[0].value, 7.0f);
}

TEST_F(PageBrowser, APageOfEveryKindLoadsWithoutAnErrorOrAFailedRequest) {
  SKIP_WITHOUT_PEER(!Chromium().empty(), "chromium");
  SKIP_WITHOUT_PEER(HaveDriver(), "python3-websocket");
  ASSERT_TRUE(started_);
  const std::vector<std::string> lines =
      Drive("127.0.0.1",
            {"new Promise(r => setTimeout(() => r(String(PageItems.length) + \" \" + GetVItems.length), 1500))",
             "document.querySelectorAll(\"#vspage .vs-item\").length"},
            "Every");
  ASSERT_EQ(lines.size(), 3u) << testing::PrintToString(lines);
  EXPECT_NE(lines[0], "null");
  EXPECT_NE(lines[1], "0");
  EXPECT_NE(lines[2].find("\"exceptions\": 0, \"failed\": 0"), std::string::npos) << lines[2];
  EXPECT_FALSE(project_.log.Calls("DevGetVs").empty());
}

// A small graph of a controller the project lacks shows the site's error
// where its value goes; the text, longer than the frame, is cut at the
// frame's edge: past it the text is not there to be found at all.
TEST_F(PageBrowser, AnItemsErrorTextEndsAtItsFrame) {
  SKIP_WITHOUT_PEER(!Chromium().empty(), "chromium");
  SKIP_WITHOUT_PEER(HaveDriver(), "python3-websocket");
  ASSERT_TRUE(started_);
  PageDef *page = theProjectMgr->NewPage("Small");
  page->SetViewWidth(120000);
  page->SetViewHeight(60000);
  std::unique_ptr<vPageItemDef> def(
      pagegenfixtures::PointItem(kItemSmallGraph, pagegenfixtures::PointCommon("Ghost", "Bus", "1", "X")));
  def->X = 60000;
  def->Y = 10000;
  page->InsertItem(RefHolder<PageItemDef>(new AnalogItemDef(page, *dynamic_cast<vAnalogItemDef *>(def.get()))), -1);
  const std::vector<std::string> lines = Drive(
      "127.0.0.1",
      {"new Promise(r => { const t = setInterval(() => { const g = document.querySelector(\".vs-smallgraph\"), "
       "v = g && g.querySelector(\".vs-value\"); if (!v || !v.textContent) return; clearInterval(t); "
       "const f = g.querySelector(\".vs-graphframe\").getBoundingClientRect(), w = v.getBoundingClientRect(), "
       "y = (w.top + w.bottom) / 2, at = x => document.elementFromPoint(x, y) === v; "
       "r([v.textContent, w.left < f.left - 5, at(w.left + 2), at(f.left + 1) || at(f.left + 4)].join(\"|\")); "
       "}, 50); })"},
      "Small");
  ASSERT_EQ(lines.size(), 2u) << testing::PrintToString(lines);
  // The text, reaching past the frame's left edge, is found only inside it.
  EXPECT_NE(lines[0].find("Ghost"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("|true|false|true\""), std::string::npos) << lines[0];
}

// An analog or dynamic text item of Plant.Bus.1.<point> at x, y (hundredths
// of a pixel) with the range, one decimal and the units "degC".
void AddPlacedPoint(PageDef &page, int32_t kind, const std::string &point, int32_t x, int32_t y, bool plain = false,
                    float min = 0, float max = 100) {
  vItemCommon common = pagegenfixtures::PointCommon("Plant", "Bus", "1", point.c_str(), false, plain);
  common.Minimum = min;
  common.Maximum = max;
  // A dynamic text as large as its template is drawn.
  std::unique_ptr<vPageItemDef> def(pagegenfixtures::PointItem(kind, common, x, y, kind == kItemDnyText ? 20110 : 10000,
                                                               kind == kItemDnyText ? 8040 : 5000));
  RefHolder<PageItemDef> item;
  if (auto *dny = dynamic_cast<vDnyTextItemDef *>(def.get()))
    item.reset(new DnyTextItemDef(&page, *dny));
  else
    item.reset(new AnalogItemDef(&page, *dynamic_cast<vAnalogItemDef *>(def.get())));
  page.InsertItem(item, -1);
}

// Every value a point may hold in each item that shows it as a number (a
// dynamic text without a table shows numbers too): the text reads as the
// value (its decimals while they fit, else a shorter form of the same
// number, else marks that read as none) and lies whole in the item's part
// that holds it, clear of the item's other parts. The range ends of a bar
// graph, a gauge and a numeric item are held to the same.
TEST_F(PageBrowser, AValueWiderThanItsItemIsShownInAFormThatFits) {
  SKIP_WITHOUT_PEER(!Chromium().empty(), "chromium");
  SKIP_WITHOUT_PEER(HaveDriver(), "python3-websocket");
  ASSERT_TRUE(started_);
  const std::vector<float> values = {5, -12.5f, 123456, 4e9f, -4e9f, 1e38f, 1.5e-7f, -1e37f};
  PageDef *page = theProjectMgr->NewPage("Wide");
  page->SetViewWidth(175000);
  page->SetViewHeight(270000);
  const int32_t kinds[] = {kItemNumeric, kItemBarGraph, kItemHBarGraph, kItemGauge, kItemSpinner, kItemDnyText,
                           kItemNumeric};
  const int32_t columns[] = {1000, 27000, 44000, 70000, 96000, 108000, 130000};
  for (size_t row = 0; row <= values.size(); ++row) {
    // The last row: items of the range -4e9 to 1e38 at a value of 5.
    const bool range = row == values.size();
    const std::string point = range ? "Range" : "W" + std::to_string(row);
    project_.log.SetValue("Plant.Bus.1." + point, range ? 5.0f : values[row]);
    for (size_t k = 0; k < std::size(kinds); ++k)
      AddPlacedPoint(*page, kinds[k], point, columns[k], 1000 + static_cast<int32_t>(row) * 30000, k == 6,
                     range ? -4e9f : 0.0f, range ? 1e38f : 100.0f);
  }
  // Per text shown as a number: point, part, text and whether it lies whole
  // in its part and clear of the others (across).
  const std::string read =
      "(() => { const box = e => e.getBoundingClientRect(); "
      "const within = (t, f) => !f || (box(t).left >= box(f).left - 0.5 && box(t).right <= box(f).right + 0.5); "
      "const clear = (t, others) => others.every(o => box(t).right <= box(o).left + 0.5 || "
      "box(t).left >= box(o).right - 0.5); "
      "const rules = { \"vs-numeric\": [[\"vs-value\", \".vs-display\", []], [\"vs-min\", \".vs-panel\", "
      "[\".vs-display\"]], [\"vs-max\", \".vs-panel\", [\".vs-display\"]]], "
      "\"vs-bargraph\": [[\"vs-value\", \".vs-panel\", [\".vs-track\"]], [\"vs-min\", \".vs-panel\", [\".vs-track\"]], "
      "[\"vs-max\", \".vs-panel\", [\".vs-track\"]]], "
      "\"vs-hbargraph\": [[\"vs-value\", \".vs-panel\", [\".vs-min\", \".vs-max\"]], [\"vs-min\", \".vs-panel\", []], "
      "[\"vs-max\", \".vs-panel\", []]], "
      "\"vs-gauge\": [[\"vs-value\", \".vs-panel\", []], [\"vs-min\", \".vs-panel\", [\".vs-max\"]], "
      "[\"vs-max\", \".vs-panel\", [\".vs-min\"]]], "
      "\"vs-spinner\": [[\"vs-value\", \".vs-entry\", [\".vs-button\"]]], "
      "\"vs-dnytext\": [[\"vs-value\", \".vs-textbox\", []]] }; "
      "const out = []; for (const item of GetVItems) { const g = document.getElementById(item.id_name); "
      "const kind = Object.keys(rules).find(k => g.classList.contains(k)); "
      "for (const [part, frame, others] of rules[kind]) { const t = g.querySelector(\".\" + part); if (!t) continue; "
      "const f = g.classList.contains(\"vs-plain\") ? null : g.querySelector(frame); "
      "out.push([item.name, kind + (f ? \"\" : \"-plain\"), part, t.textContent, within(t, f) && "
      "clear(t, others.flatMap(s => [...g.querySelectorAll(s)]))].join(\"|\")); } } return out.join(\";\"); })()";
  const std::string shot = testkit::ReviewFolder(QUILLON_REVIEW_DIR) + "/viewer_wide_values.png";
  std::filesystem::remove(shot);
  const std::vector<std::string> lines =
      Drive("127.0.0.1", {TextOnceShown("#itemID0000 .vs-value"), read, "screenshot:1150x1900:" + shot}, "Wide");
  ASSERT_EQ(lines.size(), 4u) << testing::PrintToString(lines);
  EXPECT_NE(lines[3].find("\"exceptions\": 0, \"failed\": 0"), std::string::npos) << lines[3];
  std::string records = lines[1].substr(1, lines[1].size() - 2);
  size_t checked = 0;
  for (size_t at = 0; at <= records.size();) {
    size_t end = records.find(';', at);
    if (end == std::string::npos)
      end = records.size();
    std::vector<std::string> f;
    std::istringstream fields(records.substr(at, end - at));
    for (std::string field; std::getline(fields, field, '|');)
      f.push_back(field);
    at = end + 1;
    ASSERT_EQ(f.size(), 5u) << records;
    const std::string &point = f[0], &kind = f[1], &part = f[2], &text = f[3];
    const std::string what = point + " " + kind + " " + part + ": " + text;
    ++checked;
    EXPECT_EQ(f[4], "true") << what << " does not lie whole in its part";
    const bool range = point == "Range";
    if (part != "vs-value") {
      // 0 and 100 with the item's decimal, as the program's bar graph shows
      // its ends; -4e9 and 1e38 in a form that fits.
      const double bound = part == "vs-min" ? (range ? -4e9 : 0) : (range ? 1e38f : 100);
      if (!range)
        EXPECT_EQ(text, part == "vs-min" ? "0.0" : "100.0") << what;
      EXPECT_TRUE(ReadsAsValue(text, bound)) << what;
      continue;
    }
    const float value = range ? 5.0f : values[static_cast<size_t>(std::stoi(point.substr(1)))];
    if (value == -1e37f) {
      EXPECT_EQ(text, "--") << what;
      continue;
    }
    EXPECT_TRUE(ReadsAsValue(text, value)) << what;
    // The decimals of the point while the value fits (the spinner's entry
    // is too narrow for -12.5 with its decimal).
    if ((value == 5 || value == -12.5f || value == 1.5e-7f) && kind != "vs-spinner")
      EXPECT_EQ(text, value == 5 ? "5.0" : value == -12.5f ? "-12.5" : "0.0") << what;
    // The numeric item's display has room for the exponent form.
    if (kind == "vs-numeric" && (value == 4e9f || value == 1e38f))
      EXPECT_EQ(text, value == 4e9f ? "4.0e9" : "1.0e38") << what;
  }
  // Numeric, bar graph, horizontal bar graph and gauge: value and range
  // ends; spinner, dynamic text and plain numeric: the value.
  EXPECT_EQ(checked, 9u * (4 * 3 + 3)) << records;
  EXPECT_GT(std::filesystem::exists(shot) ? std::filesystem::file_size(shot) : 0, 1000u) << shot;
}

size_t Occurrences(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
    ++n;
  return n;
}

// Ten records of Temp, a minute apart, ending five minutes ago.
std::shared_ptr<HistData> RecentHistory() {
  std::unique_ptr<MutableQNPointDefList> list(CreateMutableQNPointDefList());
  list->Add("Temp", PointValueFormat{});
  HistDeviceCord cord;
  cord.Set("Plant", "Bus", 1);
  std::shared_ptr<HistFile> history(CreateHistDataRAM(cord, *list));
  constexpr int64_t kSecond = 10000000;
  int64_t t = static_cast<int64_t>(UtcFileTimeNow()) - 15 * 60 * kSecond;
  for (int r = 0; r < 10; ++r) {
    const HistValue value{20.0f + r, 19.0f + r, 21.0f + r};
    history->AddRecord(HistTime(t), &value);
    t += 60 * kSecond;
  }
  history->EndSegment();
  return history;
}

TEST_F(PageBrowser, TheGraphDrawsItsHistory) {
  SKIP_WITHOUT_PEER(!Chromium().empty(), "chromium");
  SKIP_WITHOUT_PEER(HaveDriver(), "python3-websocket");
  ASSERT_TRUE(started_);
  project_.log.SetHistory("Plant.Bus.1", RecentHistory());
  const std::vector<std::string> lines = Drive(
      "127.0.0.1",
      {"new Promise(r => { const t = setInterval(() => { const p = document.querySelector(\"#itemID0006 .vs-curves "
       "path\"); if (p && p.getAttribute(\"d\")) { clearInterval(t); r(p.getAttribute(\"d\")); } }, 50); })"});
  ASSERT_EQ(lines.size(), 2u) << testing::PrintToString(lines);
  // One move and nine lines, rising left to right (SVG y falls as the value rises).
  const std::string path = lines[0];
  EXPECT_EQ(Occurrences(path, "M "), 1u) << path;
  EXPECT_EQ(Occurrences(path, " L "), 9u) << path;
  std::vector<double> xs, ys;
  std::istringstream in(path.substr(1, path.size() - 2));
  for (std::string step; in >> step;) {
    double x, y;
    if (in >> x >> y) {
      xs.push_back(x);
      ys.push_back(y);
    }
  }
  ASSERT_EQ(xs.size(), 10u);
  for (size_t i = 1; i < xs.size(); ++i) {
    EXPECT_GT(xs[i], xs[i - 1]);
    EXPECT_LT(ys[i], ys[i - 1]);
  }
  const std::vector<vstest::RunTimeLog::Call> history = project_.log.Calls("GetHistData");
  ASSERT_FALSE(history.empty());
  EXPECT_EQ(history[0].names, std::vector<std::string>{"Temp"});
}

// A point's value shows with the decimals of its format (the item's
// format index), as the program's own items show it: a value item with
// the format's up to three, the graph's value scale with all of them.
TEST_F(PageBrowser, AValueShowsTheDecimalsOfItsFormat) {
  SKIP_WITHOUT_PEER(!Chromium().empty(), "chromium");
  SKIP_WITHOUT_PEER(HaveDriver(), "python3-websocket");
  ASSERT_TRUE(started_);
  project_.log.SetHistory("Plant.Bus.1", RecentHistory()); // Temp: 20 to 29
  PageDef *page = theProjectMgr->NewPage("Formats");
  page->SetViewWidth(120000);
  page->SetViewHeight(90000);
  struct Shown {
    int32_t kind, format;
    const char *point;
    float value;
  };
  // itemID0000 to itemID0005, in this order.
  const Shown items[] = {{kItemNumeric, 4, "A", 21.25f},  {kItemNumeric, 9, "B", 0.125f},
                         {kItemGauge, 4, "C", -0.04f},    {kItemNumeric, 3, "D", 1234.5f},
                         {kItemSmallGraph, 9, "Temp", 0}, {kItemGraph, 4, "Temp", 0}};
  int32_t y = 1000;
  for (const Shown &shown : items) {
    vItemCommon common = pagegenfixtures::PointCommon("Plant", "Bus", "1", shown.point);
    common.Decimals = shown.format;
    if (shown.kind == kItemGraph) {
      vHistGraphItemDef graph(50000, 1000, 60000, 30000);
      graph.Curves.push_back(common);
      page->InsertItem(RefHolder<PageItemDef>(new GraphItemDef(page, graph)), -1);
      continue;
    }
    project_.log.SetValue(std::string("Plant.Bus.1.") + shown.point, shown.value);
    const bool large = shown.kind == kItemSmallGraph;
    std::unique_ptr<vPageItemDef> def(
        pagegenfixtures::PointItem(shown.kind, common, 1000, y, large ? 34500 : 15000, large ? 24880 : 6000));
    page->InsertItem(RefHolder<PageItemDef>(new AnalogItemDef(page, *dynamic_cast<vAnalogItemDef *>(def.get()))), -1);
    y += large ? 26000 : 8000;
  }
  const std::vector<std::string> lines =
      Drive("127.0.0.1",
            {TextOnceShown("#itemID0000 .vs-value"), TextOnceShown("#itemID0001 .vs-value"),
             TextOnceShown("#itemID0002 .vs-value"), TextOnceShown("#itemID0003 .vs-value"),
             TextOnceShown("#itemID0004 .vs-value"),
             "[...document.querySelectorAll(\"#itemID0005 .vs-vscale .vs-ticklabel\")].map(t => t.textContent)"
             ".filter((t, i, all) => i === 0 || i === all.length - 1).join(\" \")"},
            "Formats");
  ASSERT_EQ(lines.size(), 7u) << testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "\"21.3\"");  // "###.#"
  EXPECT_EQ(lines[1], "\"0.13\"");  // "###.##"
  EXPECT_EQ(lines[2], "\"0.0\"");   // -0.04 with "###.#": no "-0.0"
  EXPECT_EQ(lines[3], "\"1235\"");  // "#####"
  EXPECT_EQ(lines[4], "\"29.00\""); // the small graph's last value, "###.##"
  EXPECT_EQ(lines[5], "\"0.0 100.0\"");
  EXPECT_NE(lines[6].find("\"exceptions\": 0, \"failed\": 0"), std::string::npos) << lines[6];
}

// For a person to look at: the page of every kind at a desktop size and at a
// phone size, in the build's review folder.
TEST_F(PageBrowser, ReviewShotsOfThePageOfEveryKind) {
  SKIP_WITHOUT_PEER(!Chromium().empty(), "chromium");
  SKIP_WITHOUT_PEER(HaveDriver(), "python3-websocket");
  ASSERT_TRUE(started_);
  const std::string desktop = testkit::ReviewFolder(QUILLON_REVIEW_DIR) + "/viewer_page_1700x900.png";
  const std::string phone = testkit::ReviewFolder(QUILLON_REVIEW_DIR) + "/viewer_page_390x844.png";
  for (const std::string &file : {desktop, phone})
    std::filesystem::remove(file);
  const std::vector<std::string> lines =
      Drive("127.0.0.1",
            {"new Promise(r => setTimeout(() => r(document.getElementById(\"vspage\").getAttribute(\"viewBox\")), 1500))",
             "screenshot:1700x900:" + desktop,
             "screenshot:390x844:" + phone},
            "Every");
  ASSERT_EQ(lines.size(), 4u) << testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "\"0 0 1700 900\"");
  for (const std::string &file : {desktop, phone})
    EXPECT_GT(std::filesystem::exists(file) ? std::filesystem::file_size(file) : 0, 1000u) << file;
}

} // namespace
