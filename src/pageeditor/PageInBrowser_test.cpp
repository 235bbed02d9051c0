// A page of every item kind drawn twice at the same pixel size: by the page
// editor's own drawing (offscreen, one pixel to 100 logical units, the
// page's scale) and by headless Chromium from the web viewer's generated
// page files (the shipped templates and page library), with a stand-in for
// the site that answers the values and the history. Per item the inked box,
// the dominant colours and the height of its text must agree; the trend's
// axes, tick labels and curve colours are probed in the browser's picture.
// The two pictures side by side go to the review folder. Then a new page
// and a Wide Screen one, with items near their edges, in the editor's
// canvas and in a browser window of the same size: the whole page fitted
// the same way, nothing to scroll.
#include "base/TestPeer.h"
#include "forms/testkit/FormHarness.h"
#include "graphics/SizedDrawingTools.h"
#include "net/FileSet.h"
#include "net/UdpTestPeer.h"
#include "pageeditor/PageContents.h"
#include "pageeditor/PageEditorFixtures_test.h"
#include "pageeditor/ViewEditorqnImpl.h"
#include "project/ProjectMgr.h"
#include "testkit/ReviewFolder.h"
#include "webviewer/GenerateSitePage.h"
#include "webviewer/PageGenFixtures_test.h"
#include "webviewer/PageSources.h"
#include "webviewer/ViewerSiteBuild.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace pageeditortest;
using pagefixtures::FakeProject;

const std::string kPageSources = std::string(QUILLON_SOURCE_DIR) + "/resources/PageSources/";
const std::string kDriver = std::string(QUILLON_TESTDATA_DIR) + "/webviewer/devtools_drive.py";
constexpr int kPageWidth = 1700;
constexpr int kPageHeight = 1000;
const QColor kBack(205, 210, 218);

bool HaveChromium() { return RunPeer("command -v chromium >/dev/null 2>&1 && echo ok").has_value(); }
bool HaveDriver() { return RunPeer("/usr/bin/python3 -c 'import websocket' 2>/dev/null && echo ok").has_value(); }

/// PNG bytes of a small picture: a sky, a hill, a sun.
std::string PicturePng(QColor sky) {
  QImage image(120, 80, QImage::Format_RGB32);
  image.fill(sky);
  QPainter p(&image);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(60, 150, 70));
  p.drawEllipse(QPoint(60, 95), 80, 40);
  p.setBrush(QColor(250, 200, 40));
  p.drawEllipse(QPoint(95, 20), 10, 10);
  p.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

// The site's stand-in, run in the page before its script: values by item
// kind (as the editor's pictures show them: a numeric 72.5, bars at 60 of
// 0-100, the gauge at 35, digital items on; the custom digital item and the
// dynamic text off, so that the first picture and the longest text show), history of every curve across the window
// asked (analog ones as slow waves, digital ones on and off in turns), and
// a close request that stays open.
constexpr const char *kStandIn = R"JS(
(() => {
  const kind = item => {
    const e = document.getElementById(item.id_name);
    const c = e ? e.classList : { contains: () => false };
    if (c.contains("vs-digitalimg") || c.contains("vs-dnytext")) return 0;
    if (c.contains("vs-digital") || c.contains("vs-alarm")) return 1;
    if (c.contains("vs-gauge")) return 35;
    if (c.contains("vs-bargraph") || c.contains("vs-hbargraph")) return 60;
    return 72.5;
  };
  const answer = buffer => Promise.resolve(new Response(buffer, { status: 200 }));
  window.fetch = (url, options) => {
    const command = String(url).replace(/\/$/, "").split("/").pop();
    let body = {};
    try { body = JSON.parse(options && options.body || "{}"); } catch (e) {}
    if (command === "GetV") {
      const items = GetVItems;
      const view = new DataView(new ArrayBuffer(16 + 4 * items.length));
      view.setUint32(0, 101, true);
      view.setInt32(12, items.length, true);
      items.forEach((item, i) => view.setFloat32(16 + 4 * i, kind(item), true));
      return answer(view.buffer);
    }
    if (command === "GetHistData" || command === "GetHistDataLink") {
      const from = BigInt(body.startT), to = BigInt(body.endT);
      const n = 120;
      const view = new DataView(new ArrayBuffer(16 + body.cordlistsz * (8 + n * 20)));
      view.setUint32(0, 103, true);
      let at = 12;
      view.setInt32(at, body.cordlistsz, true); at += 4;
      for (let p = 0; p < body.cordlistsz; ++p) {
        const name = body.cordlist[p];
        const digital = /Fan|Pump/.test(name);
        view.setInt32(at, 1, true); at += 4;
        view.setInt32(at, n, true); at += 4;
        for (let k = 0; k < n; ++k) {
          view.setBigUint64(at, from + (to - from) * BigInt(k) / BigInt(n - 1), true);
          const v = digital ? (Math.floor(k / (12 + 5 * p)) & 1) : 50 + (30 - 10 * p) * Math.sin(k / 12 + p);
          view.setFloat32(at + 8, v, true);
          view.setFloat32(at + 12, digital ? v : v - 3, true);
          view.setFloat32(at + 16, digital ? v : v + 3, true);
          at += 20;
        }
      }
      return answer(view.buffer);
    }
    if (command === "ClosePending")
      return new Promise(() => {});
    return answer(new ArrayBuffer(0));
  };
})();
)JS";

struct Box {
  int left = 0, top = 0, right = -1, bottom = -1; // inclusive; empty when right < left
  bool Empty() const { return right < left || bottom < top; }
  int Height() const { return Empty() ? 0 : bottom - top + 1; }
};

bool Near(QRgb a, QColor b, int tolerance) {
  return std::abs(qRed(a) - b.red()) <= tolerance && std::abs(qGreen(a) - b.green()) <= tolerance &&
         std::abs(qBlue(a) - b.blue()) <= tolerance;
}

/// The box of the pixels in the area (clipped to the image) that pass.
template <class Pass> Box InkBox(const QImage &image, QRect area, Pass pass) {
  area = area.intersected(image.rect());
  Box box{area.right() + 1, area.bottom() + 1, -1, -1};
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (pass(image.pixel(x, y))) {
        box.left = std::min(box.left, x);
        box.top = std::min(box.top, y);
        box.right = std::max(box.right, x);
        box.bottom = std::max(box.bottom, y);
      }
  return box;
}

Box DrawnBox(const QImage &image, QRect area) {
  return InkBox(image, area, [](QRgb p) { return !Near(p, kBack, 24); });
}

/// The area's colours by share, each channel quantised to 32 steps.
std::vector<std::pair<QColor, double>> Dominant(const QImage &image, QRect area) {
  area = area.intersected(image.rect());
  std::map<int, std::pair<int, std::array<long, 3>>> bins;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb p = image.pixel(x, y);
      auto &bin = bins[(qRed(p) >> 5) << 6 | (qGreen(p) >> 5) << 3 | (qBlue(p) >> 5)];
      ++bin.first;
      bin.second[0] += qRed(p);
      bin.second[1] += qGreen(p);
      bin.second[2] += qBlue(p);
    }
  std::vector<std::pair<QColor, double>> out;
  const double total = std::max(1, area.width() * area.height());
  for (const auto &[key, bin] : bins)
    out.emplace_back(QColor(static_cast<int>(bin.second[0] / bin.first), static_cast<int>(bin.second[1] / bin.first),
                            static_cast<int>(bin.second[2] / bin.first)),
                     bin.first / total);
  std::sort(out.begin(), out.end(), [](auto &a, auto &b) { return a.second > b.second; });
  return out;
}

/// The share of the area's pixels within tolerance of the colour.
double Share(const QImage &image, QRect area, QColor color, int tolerance) {
  area = area.intersected(image.rect());
  long n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      n += Near(image.pixel(x, y), color, tolerance);
  return static_cast<double>(n) / std::max(1, area.width() * area.height());
}

std::string Name(QColor c) {
  char text[32];
  std::snprintf(text, sizeof text, "(%d,%d,%d)", c.red(), c.green(), c.blue());
  return text;
}

/// The page of every kind, decorated or plain: kinds 1 to 22 on a grid of
/// 265 × 250 pixels, the trend (kind 6) apart at 600 × 300 with two analog
/// and two digital curves.
RefHolder<PageDef> EveryKindPage(FakeProject &project, bool plain) {
  RefHolder<PageDef> page = CreatePageDef(&project, plain ? "Plain" : "Decorated");
  page->SetViewWidth(kPageWidth * 100);
  page->SetViewHeight(kPageHeight * 100);
  page->SetBackColor(kBack.red(), kBack.green(), kBack.blue());
  for (int32_t kind = 1; kind <= 22; ++kind) {
    const int32_t column = (kind - 1) % 6, row = (kind - 1) / 6;
    RefHolder<PageItemDef> item =
        kind == kItemGraph ? MakeItem(page.get(), kind, 106000, 69500, 60000, 30000, plain)
                           : MakeItem(page.get(), kind, 1500 + column * 26500, 1000 + row * 25000, 22000, 16000, plain);
    if (auto *point = dynamic_cast<PointItemDef *>(item.get())) {
      vItemCommon &c = point->GetVDef().Common;
      c.Minimum = 0;
      c.Maximum = 100;
      c.Decimals = 1;
      // A band limit set, the band colours left as the item dialog starts
      // them: the value lies in a band and shows in the item's own colours.
      c.Colors.Threshold1 = 50;
    }
    if (kind == kItemDnyText) {
      auto &d = static_cast<DnyTextItemDef &>(*item).GetVDef();
      std::snprintf(d.StateTexts, sizeof d.StateTexts, "0,Off\r\n1,On");
      d.FontSize = 14;
    }
    if (kind == kItemGraph) {
      auto &g = static_cast<GraphItemDef &>(*item).GetVDef();
      g.Span = 3600.0;
      for (const char *name : {"Supply", "Return", "Fan", "Pump"}) {
        vItemCommon curve = pagegenfixtures::PointCommon("Plant", "RS485", "4", name);
        curve.Digital = name[0] == 'F' || name[0] == 'P' ? 1 : 0;
        curve.Decimals = 1;
        g.Curves.push_back(curve);
      }
    }
    page->InsertItem(item, -1);
  }
  return page;
}

class PageInBrowser : public ::testing::TestWithParam<bool> {};

TEST_P(PageInBrowser, EveryKindIsDrawnAsTheEditorDrawsIt) {
  SKIP_WITHOUT_PEER(HaveChromium(), "chromium");
  SKIP_WITHOUT_PEER(HaveDriver(), "python3-websocket");
  const bool plain = GetParam();
  EnsureFormsApplication();
  RefHolder<ProjectMgr> saved = theProjectMgr;
  theProjectMgr.reset(CreateProjectMgr());
  const std::string picture = PicturePng(QColor(150, 200, 250)), onPicture = PicturePng(QColor(250, 220, 160));
  theProjectMgr->SetBlob("pic.png", CreateBlobCopy(picture.data(), static_cast<int32_t>(picture.size())));
  theProjectMgr->SetBlob("on.png", CreateBlobCopy(onPicture.data(), static_cast<int32_t>(onPicture.size())));
  RecordingMainForm mainForm;
  FakeProject project;
  RefHolder<PageDef> page = EveryKindPage(project, plain);

  // The editor's drawing; making its graphics writes the items' drawn sizes
  // back, as the editor does before a page is saved.
  std::unique_ptr<SizedDrawingTools> tools(
      CreatePageDrawingTools(nullptr, kPageWidth, kPageHeight, kPageWidth, kPageHeight, 1.0));
  ASSERT_EQ(tools->GetScale(), 1000);
  std::unique_ptr<PageContents> model(CreatePageContents(page.get(), tools.get(), &ViewerPageGraphics()));
  ASSERT_EQ(model->Count(), 22);
  QImage editor(kPageWidth, kPageHeight, QImage::Format_RGB32);
  editor.fill(kBack);
  {
    DrawContext dc(&editor);
    for (int32_t i = 0; i < model->Count(); ++i)
      model->Item(i)->Draw(&dc);
  }

  // The browser's, from the generated files in a folder, with the named
  // pictures beside them.
  std::unique_ptr<FileSet> sources(CreateFileSet(kPageSources.c_str()));
  SetPageSourcesFileSet(sources.get());
  std::unique_ptr<vPageDef> sitePage = BuildViewerSitePage(*page);
  std::unique_ptr<VSPageCollectorFileSet> files = pagegenfixtures::BuildFiles(*sitePage);
  SetPageSourcesFileSet(nullptr);
  TempFolder folder;
  for (const char *name : {"page.html", "page.css", "page.js"})
    folder.Write(std::string("Page/") + name, pagegenfixtures::FileText(*files, name));
  folder.Write("Page/pic.png", picture);
  folder.Write("Page/on.png", onPicture);
  folder.Write("standin.js", kStandIn);
  const std::string shot = folder / "browser.png";
  const std::string profile = folder / "profile";
  ChildProcess browser({"sh", "-c",
                        "exec chromium --headless --no-sandbox --disable-gpu --no-first-run --disable-extensions "
                        "--disable-background-networking --disable-component-update --disable-sync "
                        "--hide-scrollbars --force-color-profile=srgb --remote-debugging-port=0 --user-data-dir=" +
                            profile + " about:blank 2>/dev/null"});
  const std::string plotBox =
      "(() => { const r = document.querySelector(\".vs-hist .vs-plot\").getBoundingClientRect(); "
      "return [r.left, r.top, r.right, r.bottom].map(Math.round).join(\" \"); })()";
  // The read-out of the pointer in the middle of the trend's plot.
  const std::string hover =
      "(() => { const p = document.querySelector(\".vs-hist .vs-plot\").getBoundingClientRect(); "
      "const g = document.querySelector(\".vs-hist\"); g.dispatchEvent(new MouseEvent(\"mousemove\", "
      "{ clientX: p.left + p.width / 2, clientY: p.top + p.height / 2, bubbles: true })); "
      "const r = g.querySelector(\".vs-readout\"); return [r.getAttribute(\"visibility\")].concat("
      "[...r.querySelectorAll(\"tspan\")].map(t => t.textContent)).join(\"|\"); })()";
  // The drawing's size in the window and the smallest text shown on it, in
  // pixels of the window.
  const std::string sizes =
      "(() => { const svg = document.getElementById(\"vspage\"); const r = svg.getBoundingClientRect(); "
      "let least = 1e9; for (const t of svg.querySelectorAll(\"text\")) { const m = t.getScreenCTM(); "
      "if (!m || !t.textContent.trim() || !t.getBBox().width || getComputedStyle(t).visibility !== \"visible\") "
      "continue; least = Math.min(least, parseFloat(getComputedStyle(t).fontSize) * m.a); } "
      "return [Math.round(r.width), Math.round(r.height), least.toFixed(1)].join(\" \"); })()";
  const std::string out =
      RunPeer("/usr/bin/python3 " + kDriver + " " + profile + "/DevToolsActivePort 'file://" + folder.Path() +
              "Page/page.html' 'preload:" + (folder / "standin.js") +
              "' 'new Promise(r => setTimeout(() => r(document.querySelectorAll(\".vs-curves path\").length), 1500))' "
              "'screenshot:" + std::to_string(kPageWidth) + "x" + std::to_string(kPageHeight) + ":" + shot + "' '" +
              plotBox + "' '" + hover + "' 'screenshot:1280x900:" + (folder / "small.png") + "' '" + sizes +
              "' 'screenshot:2000x1300:" + (folder / "large.png") + "' '" + sizes + "' 2>&1 || echo driver failed")
          .value_or("driver not run");
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  ASSERT_EQ(lines.size(), 9u) << out;
  EXPECT_NE(lines[8].find("\"exceptions\": 0"), std::string::npos) << lines[8];
  // The read-out: the time under the pointer, then each curve's name and
  // value there (a digital one ON or OFF).
  EXPECT_TRUE(std::regex_match(lines[3], std::regex("\"visible\\|\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d"
                                                    "(\\|Label: \\d+\\.\\ddegC){2}(\\|Label: (ON|OFF)){2}\"")))
      << lines[3];
  // In a window smaller or larger than the page the whole page fills the
  // window's width (the page is wider than either window), keeping its
  // aspect, as the editor fits it into its canvas.
  int width = 0, height = 0;
  double least = 0;
  ASSERT_EQ(std::sscanf(lines[5].c_str(), "\"%d %d %lf\"", &width, &height, &least), 3) << lines[5];
  EXPECT_EQ(width, 1280);
  EXPECT_NEAR(height, 1280 * kPageHeight / kPageWidth, 1);
  ASSERT_EQ(std::sscanf(lines[7].c_str(), "\"%d %d %lf\"", &width, &height, &least), 3) << lines[7];
  EXPECT_EQ(width, 2000);
  EXPECT_NEAR(height, 2000 * kPageHeight / kPageWidth, 1);
  QImage chromium(QString::fromStdString(shot));
  ASSERT_EQ(chromium.size(), editor.size());
  chromium = chromium.convertToFormat(QImage::Format_RGB32);

  // Side by side for a person to look at.
  {
    QImage gallery(2 * kPageWidth + 20, kPageHeight, QImage::Format_RGB32);
    gallery.fill(Qt::black);
    QPainter p(&gallery);
    p.drawImage(0, 0, editor);
    p.drawImage(kPageWidth + 20, 0, chromium);
    p.end();
    const std::string file = testkit::ReviewFolder(QUILLON_REVIEW_DIR) +
                             (plain ? "/viewer_page_plain_editor_vs_browser.png" : "/viewer_page_editor_vs_browser.png");
    EXPECT_TRUE(gallery.save(QString::fromStdString(file))) << file;
  }

  for (int32_t i = 0; i < model->Count(); ++i) {
    PageGrItem *w = model->Item(i);
    const vPageItemDef &v = w->GetDef()->GetVDef();
    SCOPED_TRACE(std::string(PageItemKindName(v.Kind)) + (plain ? " plain" : ""));
    GrRect r;
    w->GetRect(r);
    const QRect item(r.left, r.top, r.right - r.left, r.bottom - r.top);
    // Inked box: within 2 pixels on every side (looked for a little around
    // the item, whose captions may reach beyond it).
    const QRect around = item.adjusted(-6, -6, 6, 6);
    // The editor frames a plain dynamic text in white so that it can be
    // found while blank; no viewer draws that frame.
    const bool framed = v.Kind == kItemDnyText && plain;
    const Box a = framed ? InkBox(editor, around, [](QRgb p) { return !Near(p, kBack, 24) && !Near(p, Qt::white, 0); })
                         : DrawnBox(editor, around);
    const Box b = DrawnBox(chromium, around);
    ASSERT_FALSE(a.Empty());
    ASSERT_FALSE(b.Empty());
    EXPECT_NEAR(b.left, a.left, 2);
    EXPECT_NEAR(b.top, a.top, 2);
    // A text's width is the sum of its glyphs' advances, which the editor's
    // unsmoothed drawing rounds to whole pixels each: a long text may end a
    // few pixels further on (3% of its width).
    const bool textOnly = v.Kind == kItemText || (plain && (v.Kind == kItemNumeric || v.Kind == kItemDnyText));
    EXPECT_NEAR(b.right, a.right, textOnly ? std::max(2.0, 0.03 * (a.right - a.left)) : 2.0);
    EXPECT_NEAR(b.bottom, a.bottom, 2);
    // Dominant colours: each colour covering a sixth of the editor's item
    // covers at least a third as much in the browser's.
    for (const auto &[color, share] : Dominant(editor, item)) {
      if (share < 1.0 / 6)
        break;
      EXPECT_GE(Share(chromium, item, color, 40), share / 3) << Name(color) << " " << share;
    }
  }

  // The values in the editor's colours, a band limit set and the bands at
  // their first colour: the Numeric's green digits on its dark display.
  if (!plain) {
    const auto green = [](QRgb p) { return qGreen(p) > 150 && qGreen(p) > qRed(p) + 60 && qGreen(p) > qBlue(p) + 60; };
    for (int32_t i = 0; i < model->Count(); ++i) {
      if (model->Item(i)->GetDef()->GetVDef().Kind != kItemNumeric)
        continue;
      GrRect r;
      model->Item(i)->GetRect(r);
      const QRect item(r.left, r.top, r.right - r.left, r.bottom - r.top);
      const auto count = [&](const QImage &image) {
        long n = 0;
        for (int y = item.top(); y <= item.bottom(); ++y)
          for (int x = item.left(); x <= item.right(); ++x)
            n += green(image.pixel(x, y));
        return n;
      };
      const long drawn = count(editor), shown = count(chromium);
      EXPECT_GT(drawn, 50) << "the editor's digits";
      EXPECT_GE(shown, drawn / 3) << "the browser's digits are not green";
    }
  }

  // Text heights, within 20%: the text item, the link, the group box's
  // title and the white labels of the decorated panels.
  auto textHeight = [&](const QImage &image, QRect area, QColor ink, int tolerance) {
    return InkBox(image, area, [&](QRgb p) { return Near(p, ink, tolerance); }).Height();
  };
  struct TextCase {
    int32_t kind;
    QRect area; // relative to the item
    QColor ink;
    int tolerance;
  };
  std::vector<TextCase> texts = {{kItemText, QRect(0, 0, 200, 60), QColor(1, 2, 3), 90},
                                 {kItemLink, QRect(4, 4, 200, 36), QColor(8, 8, 128), 60},
                                 {kItemGroupBox, QRect(4, 4, 200, 50), QColor(0, 0, 0), 90}};
  if (!plain)
    for (int32_t kind : {kItemNumeric, kItemBarGraph, kItemLED, kItemGauge, kItemHBarGraph, kItemDnyText})
      texts.push_back({kind, QRect(4, 3, 90, 26), QColor(255, 255, 255), 40});
  for (const TextCase &c : texts) {
    SCOPED_TRACE(PageItemKindName(c.kind));
    const vPageItemDef *v = nullptr;
    for (int32_t i = 0; i < model->Count() && !v; ++i)
      if (model->Item(i)->GetDef()->GetVDef().Kind == c.kind)
        v = &model->Item(i)->GetDef()->GetVDef();
    ASSERT_NE(v, nullptr);
    const QRect area = c.area.translated(v->X / 100, v->Y / 100);
    const int h1 = textHeight(editor, area, c.ink, c.tolerance), h2 = textHeight(chromium, area, c.ink, c.tolerance);
    EXPECT_GT(h1, 8);
    EXPECT_NEAR(h2, h1, 0.2 * h1) << "editor " << h1 << " browser " << h2;
  }

  // The trend: its plot framed, the grid, grey tick labels left of the plot
  // and under it, each curve's palette colour inside the plot and beside its
  // name in the legend.
  int left = 0, top = 0, right = 0, bottom = 0;
  ASSERT_EQ(std::sscanf(lines[2].c_str(), "\"%d %d %d %d\"", &left, &top, &right, &bottom), 4) << lines[2];
  const QRect plot(left, top, right - left, bottom - top);
  EXPECT_GT(plot.width(), 400);
  EXPECT_GT(plot.height(), 120);
  EXPECT_GT(Share(chromium, QRect(left - 1, top + 5, 3, plot.height() - 10), QColor(30, 30, 30), 40), 0.25)
      << "the value axis";
  EXPECT_GT(Share(chromium, QRect(left + 5, bottom - 1, plot.width() - 10, 3), QColor(30, 30, 30), 40), 0.25)
      << "the time axis";
  EXPECT_GT(Share(chromium, plot, QColor(192, 192, 192), 12), 0.005) << "the grid";
  const QRect valueLabels(left - 60, top - 8, 56, plot.height() + 16);
  const QRect timeLabels(left, bottom + 4, plot.width(), 18);
  for (const QRect &labels : {valueLabels, timeLabels})
    EXPECT_GT(Share(chromium, labels, QColor(128, 128, 128), 50), 0.01) << "tick labels";
  const QRect legend(1060, bottom + 20, 600, 1000 - 20 - bottom - 20 + 1);
  const QColor curves[] = {QColor(1, 1, 1), QColor(225, 0, 0), QColor(0, 225, 0), QColor(0, 0, 225)};
  for (const QColor &color : curves) {
    EXPECT_GT(Share(chromium, plot, color, 40), 0.0005) << "curve " << Name(color);
    EXPECT_GT(Share(chromium, legend, color, 40), 0.001) << "legend key " << Name(color);
  }
  // The digital curves lie in lanes at the bottom of the plot.
  const QRect lanes(left, bottom - plot.height() / 10, plot.width(), plot.height() / 10);
  for (const QColor &color : {curves[2], curves[3]})
    EXPECT_GT(Share(chromium, lanes, color, 40), 0.005) << "lane " << Name(color);

  theProjectMgr = saved;
}

INSTANTIATE_TEST_SUITE_P(DecoratedAndPlain, PageInBrowser, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "Plain" : "Decorated"; });

// The whole page in the browser's window as the editor fits it into its
// canvas of the same size: a new page as the editor makes it, and one
// given "Wide Screen" in Page Properties, each with items near its four
// edges, in windows of three sizes. Every item lies inside the window
// without scrolling, at the place and of the size the editor draws it.
struct WindowCase {
  bool wideScreen;
  int width;
  int height;
};

class PageInBrowserWindow : public ::testing::TestWithParam<WindowCase> {};

/// Items near the page's four edges and across its middle; the edge
/// margin is 4000 logical units (16 pixels or more in these windows).
/// The editor's graphics write the items' drawn sizes back first, so that
/// the right and bottom ones can end at the margin.
RefHolder<PageDef> EdgesPage(FakeProject &project, bool wideScreen) {
  RefHolder<PageDef> page = CreatePageDef(&project, wideScreen ? "Wide" : "New");
  if (wideScreen) { // as Page Properties sets "Wide Screen"
    page->SetSize(1700, 900);
    page->SetScale(1.0);
  }
  page->SetBackColor(kBack.red(), kBack.green(), kBack.blue());
  int32_t aspectWidth = 0, aspectHeight = 0;
  page->GetSize(aspectWidth, aspectHeight);
  // The page's extent in logical units: its shorter side is 100000 at
  // scale 1.
  const int32_t height = static_cast<int32_t>(100000 / page->GetScale());
  const int32_t width = static_cast<int32_t>(int64_t{height} * aspectWidth / aspectHeight);
  constexpr int32_t m = 4000;
  enum Align { kStart, kMiddle, kEnd };
  struct Place {
    int32_t kind;
    Align across, down;
  };
  const Place places[] = {{kItemNumeric, kStart, kStart},   {kItemGauge, kMiddle, kStart},
                          {kItemLED, kEnd, kStart},         {kItemGroupBox, kStart, kMiddle},
                          {kItemSmallGraph, kMiddle, kMiddle}, {kItemBarGraph, kEnd, kMiddle},
                          {kItemText, kStart, kEnd},        {kItemOnOffSwitch, kMiddle, kEnd},
                          {kItemLink, kEnd, kEnd}};
  std::vector<PageItemDef *> items;
  for (const Place &p : places) {
    RefHolder<PageItemDef> item = MakeItem(page.get(), p.kind, m, m, 30000, 20000);
    if (auto *point = dynamic_cast<PointItemDef *>(item.get())) {
      vItemCommon &c = point->GetVDef().Common;
      c.Minimum = 0;
      c.Maximum = 100;
      c.Decimals = 1;
      // A band limit set, the band colours left as the item dialog starts
      // them: the value lies in a band and shows in the item's own colours.
      c.Colors.Threshold1 = 50;
    }
    page->InsertItem(item, -1);
    items.push_back(item.get());
  }
  {
    std::unique_ptr<SizedDrawingTools> tools(CreatePageDrawingTools(nullptr, 1000, 1000, 1, 1, 1.0));
    std::unique_ptr<PageContents> sized(CreatePageContents(page.get(), tools.get(), &ViewerPageGraphics()));
  }
  auto at = [&](Align a, int32_t extent, int32_t size) {
    return a == kStart ? m : a == kMiddle ? (extent - size) / 2 : extent - m - size;
  };
  for (size_t i = 0; i < items.size(); ++i) {
    vPageItemDef &v = items[i]->GetVDef();
    v.X = at(places[i].across, width, v.Width);
    v.Y = at(places[i].down, height, v.Height);
  }
  return page;
}

TEST_P(PageInBrowserWindow, TheWholePageFitsTheWindowAsTheEditorFitsItsCanvas) {
  SKIP_WITHOUT_PEER(HaveChromium(), "chromium");
  SKIP_WITHOUT_PEER(HaveDriver(), "python3-websocket");
  const WindowCase c = GetParam();
  EnsureFormsApplication();
  RefHolder<ProjectMgr> saved = theProjectMgr;
  theProjectMgr.reset(CreateProjectMgr());
  RecordingMainForm mainForm;
  FakeProject project;
  RefHolder<PageDef> page = EdgesPage(project, c.wideScreen);

  // The editor's canvas of the window's size; its rebuild writes the
  // page's extent back, from which the page's view box is made.
  ViewEditorqnImpl canvas(nullptr, nullptr);
  canvas.do_resize(c.width, c.height);
  canvas.SetPage(page.get());
  canvas.Refresh();
  ASSERT_NE(canvas.Model(), nullptr);
  ASSERT_EQ(canvas.Model()->Count(), 9);
  QImage editor(c.width, c.height, QImage::Format_RGB32);
  editor.fill(Qt::white);
  {
    DrawContext dc(&editor);
    canvas.paint(dc);
  }

  std::unique_ptr<FileSet> sources(CreateFileSet(kPageSources.c_str()));
  SetPageSourcesFileSet(sources.get());
  std::unique_ptr<vPageDef> sitePage = BuildViewerSitePage(*page);
  std::unique_ptr<VSPageCollectorFileSet> files = pagegenfixtures::BuildFiles(*sitePage);
  SetPageSourcesFileSet(nullptr);
  TempFolder folder;
  for (const char *name : {"page.html", "page.css", "page.js"})
    folder.Write(std::string("Page/") + name, pagegenfixtures::FileText(*files, name));
  folder.Write("standin.js", kStandIn);
  const std::string shot = folder / "browser.png";
  const std::string profile = folder / "profile";
  ChildProcess browser({"sh", "-c",
                        "exec chromium --headless --no-sandbox --disable-gpu --no-first-run --disable-extensions "
                        "--disable-background-networking --disable-component-update --disable-sync "
                        "--force-color-profile=srgb --remote-debugging-port=0 --user-data-dir=" +
                            profile + " about:blank 2>/dev/null"});
  // Whether the document scrolls, how many items there are, and every item
  // whose box reaches out of the window.
  const std::string inside =
      "(() => { const W = innerWidth, H = innerHeight, d = document.documentElement; "
      "const items = [...document.querySelectorAll(\"#vspage > .vs-item\")]; "
      "const out = items.filter(e => { const r = e.getBoundingClientRect(); "
      "return r.left < 0 || r.top < 0 || r.right > W || r.bottom > H; }).map(e => { "
      "const r = e.getBoundingClientRect(); return e.classList[1] + \"@\" + "
      "[r.left, r.top, r.right, r.bottom].map(Math.round).join(\",\"); }); "
      "return [d.scrollWidth > W || d.scrollHeight > H ? \"scrolls\" : \"fits\", items.length].concat(out)"
      ".join(\" \"); })()";
  const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
  const std::string out =
      RunPeer("/usr/bin/python3 " + kDriver + " " + profile + "/DevToolsActivePort 'file://" + folder.Path() +
              "Page/page.html' 'preload:" + (folder / "standin.js") +
              "' 'new Promise(r => setTimeout(() => r(1), 1500))' 'screenshot:" + size + ":" + shot + "' '" + inside +
              "' 2>&1 || echo driver failed")
          .value_or("driver not run");
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  ASSERT_EQ(lines.size(), 4u) << out;
  EXPECT_NE(lines[3].find("\"exceptions\": 0"), std::string::npos) << lines[3];
  EXPECT_EQ(lines[2], "\"fits 9\"") << "every item inside the window, nothing to scroll";
  QImage chromium(QString::fromStdString(shot));
  ASSERT_EQ(chromium.size(), editor.size());
  chromium = chromium.convertToFormat(QImage::Format_RGB32);

  {
    QImage gallery(2 * c.width + 20, c.height, QImage::Format_RGB32);
    gallery.fill(Qt::black);
    QPainter p(&gallery);
    p.drawImage(0, 0, editor);
    p.drawImage(c.width + 20, 0, chromium);
    p.end();
    const std::string file = testkit::ReviewFolder(QUILLON_REVIEW_DIR) + "/viewer_page_" +
                             (c.wideScreen ? "wide_" : "new_") + size + "_editor_vs_browser.png";
    EXPECT_TRUE(gallery.save(QString::fromStdString(file))) << file;
  }

  PageContents *model = canvas.Model();
  for (int32_t i = 0; i < model->Count(); ++i) {
    PageGrItem *w = model->Item(i);
    const vPageItemDef &v = w->GetDef()->GetVDef();
    SCOPED_TRACE(PageItemKindName(v.Kind));
    GrRect r;
    w->GetRect(r);
    const QRect item(r.left, r.top, r.right - r.left, r.bottom - r.top);
    EXPECT_TRUE(QRect(0, 0, c.width, c.height).contains(item)) << "the editor's item inside its canvas";
    const QRect around = item.adjusted(-6, -6, 6, 6);
    const Box a = DrawnBox(editor, around);
    const Box b = DrawnBox(chromium, around);
    ASSERT_FALSE(a.Empty());
    ASSERT_FALSE(b.Empty());
    EXPECT_NEAR(b.left, a.left, 2);
    EXPECT_NEAR(b.top, a.top, 2);
    const bool textOnly = v.Kind == kItemText;
    EXPECT_NEAR(b.right, a.right, textOnly ? std::max(2.0, 0.03 * (a.right - a.left)) : 2.0);
    EXPECT_NEAR(b.bottom, a.bottom, 2);
  }
  theProjectMgr = saved;
}

INSTANTIATE_TEST_SUITE_P(NewAndWideScreen, PageInBrowserWindow,
                         ::testing::Values(WindowCase{false, 1280, 900}, WindowCase{false, 1920, 1080},
                                           WindowCase{false, 1024, 768}, WindowCase{true, 1280, 900},
                                           WindowCase{true, 1920, 1080}, WindowCase{true, 1024, 768}),
                         [](const auto &info) {
                           return std::string(info.param.wideScreen ? "WideScreen" : "NewPage") +
                                  std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

} // namespace
