// The page templates and the page library shipped in resources/PageSources:
// each template holds exactly the placeholders the generator replaces for
// its kind and is well-formed SVG once they are filled (xmllint as the peer);
// the library defines every handler the script writers name (node as the
// peer); a page of every item kind generated from them is well-formed SVG
// and valid script.
#include "base/NumberText.h"
#include "base/NumberTextCases_test.h"
#include "base/TestPeer.h"
#include "blocks/ValueFormat.h"
#include "webviewer/GenerateSitePage.h"
#include "webviewer/PageGenFixtures_test.h"
#include "webviewer/PageSources.h"
#include "webviewer/VSDataRequests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

const std::string kSources = std::string(QUILLON_SOURCE_DIR) + "/resources/PageSources/";

std::string ReadText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

size_t Count(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
    ++n;
  return n;
}

bool HaveXmllint() { return RunPeer("xmllint --version >/dev/null 2>&1 && echo ok").has_value(); }
bool HaveNode() { return RunPeer("node --version 2>/dev/null").has_value(); }

/// What node prints when it runs the page library as the page runs it, in a
/// document still loading, followed by script.
std::string RunLibrary(const std::string &script) {
  TempFolder folder;
  folder.Write("run.js", "const fs = require('fs');\n"
                         "globalThis.window = { location: { pathname: '/P/P/S/Boiler/' }, addEventListener() {} };\n"
                         "globalThis.document = { readyState: 'loading', addEventListener() {} };\n"
                         "(0, eval)(fs.readFileSync(process.argv[2], 'utf8'));\n" +
                             script);
  return RunPeer("node " + (folder / "run.js") + " " + kSources + "vspage.js 2>&1").value_or("node failed");
}

// What the generator fills in, with a value of the same shape.
const std::map<std::string, std::string> kPlaceholders = {
    {"id=\"ItemID\"", "id=\"itemID0001\""},
    {"id=\"HistID\"", "id=\"itemID0002\""},
    {"__TEXT__", "text"},
    {"_LINKWIDTH_", "120"},
    {"_LINKTEXTX_", "60"},
    {"_units_", "width=\"10\" height=\"10\""},
    {"_disabledwh_", "width=\"10\" height=\"10\""},
    {"_name_", "caption"},
    {"_min_", "0"},
    {"_max_", "100"},
    {"__COLOR__", "rgb(1, 2, 3)"},
    {"_hreftype1_", "data:image/png;base64,"},
    {"_hreftype2_", "data:image/png;base64,"},
    {"_hreftype_", "data:image/png;base64,"},
    {"_imgdata1_", "AAAA"},
    {"_imgdata2_", "AAAA"},
    {"_imgdata_", "AAAA"},
};

using Expected = std::map<std::string, size_t>;

// Every template name the generator loads, with the placeholders it replaces.
std::map<std::string, Expected> ExpectedTemplates() {
  const Expected item = {{"id=\"ItemID\"", 1}};
  const Expected scale = {{"id=\"ItemID\"", 1}, {"_units_", 1}, {"_min_", 1}, {"_max_", 1}};
  std::map<std::string, Expected> all = {
      {"Text", {{"id=\"ItemID\"", 1}, {"__TEXT__", 1}}},
      {"Link", {{"id=\"ItemID\"", 1}, {"_LINKWIDTH_", 1}, {"_LINKTEXTX_", 1}}},
      {"GroupBox", {{"id=\"ItemID\"", 1}, {"_units_", 1}, {"_name_", 1}}},
      {"IMG", {{"id=\"ItemID\"", 1}, {"_units_", 1}, {"_hreftype_", 1}, {"_imgdata_", 1}}},
      {"DIGITALIMG",
       {{"id=\"ItemID\"", 1}, {"_units_", 2}, {"_disabledwh_", 1}, {"_hreftype1_", 1}, {"_imgdata1_", 1},
        {"_hreftype2_", 1}, {"_imgdata2_", 1}}},
      {"Hist", {{"id=\"HistID\"", 1}}},
      {"Numeric", scale},
      {"NumericND", {{"id=\"ItemID\"", 1}, {"_units_", 1}, {"__COLOR__", 2}}},
      {"BarGraph", scale},
      {"BarGraphND", item},
      {"HBarGraph", scale},
      {"HBarGraphND", item},
      {"Gauge", scale},
      {"GaugeND", scale},
      {"DnyText", item},
      {"DnyTextND", item},
      {"SmallGraph", item},
      {"SmallGraphND", item},
      {"Spinner", item},
      {"NDSpinner", item},
      {"Alarm", item},
  };
  for (const char *digital : {"LED", "Switch", "Valve", "Fan", "Heat", "Cool", "Pump", "VValve"}) {
    all[digital] = item;
    all[std::string(digital) + "ND"] = item;
  }
  return all;
}

// The number texts the generator moves to fit the item's size.
const std::map<std::string, std::vector<std::string>> kResizeNumbers = {
    {"DnyText", {"196.08", "201.08", "75.000", "80.000", "65.72"}},
    {"SmallGraph", {"338.785", "345.985", "346.135", "338.935", "328.000", "241.208", "248.408", "220.000"}},
    {"SmallGraphND", {"338.785", "345.985", "346.135", "338.935", "328.000", "241.208", "248.408", "220.000"}},
};

std::string Filled(std::string text) {
  // Longer names first: "_hreftype1_" before "_hreftype_".
  std::vector<std::pair<std::string, std::string>> order(kPlaceholders.begin(), kPlaceholders.end());
  std::sort(order.begin(), order.end(), [](auto &a, auto &b) { return a.first.size() > b.first.size(); });
  for (const auto &[name, value] : order)
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size()))
      text.replace(at, name.size(), value);
  return text;
}

// xmllint's complaints about the text as a document ("" when well-formed).
std::string XmlProblems(const std::string &document) {
  TempFolder folder;
  folder.Write("doc.svg", document);
  return RunPeer("xmllint --noout " + (folder / "doc.svg") + " 2>&1 || true").value_or("xmllint failed");
}

TEST(PageTemplates, EachHoldsExactlyItsPlaceholdersAndIsWellFormedSvg) {
  SKIP_WITHOUT_PEER(HaveXmllint(), "xmllint");
  const std::map<std::string, Expected> expected = ExpectedTemplates();
  std::set<std::string> found;
  for (const auto &[kind, placeholders] : expected) {
    const std::string name = kind + "_SVG.txt";
    const std::string text = ReadText(kSources + name);
    ASSERT_FALSE(text.empty()) << name;
    for (const auto &[placeholder, value] : kPlaceholders) {
      const auto wanted = placeholders.find(placeholder);
      EXPECT_EQ(Count(text, placeholder), wanted == placeholders.end() ? 0u : wanted->second) << name << " " << placeholder;
    }
    if (const auto numbers = kResizeNumbers.find(kind); numbers != kResizeNumbers.end())
      for (const std::string &number : numbers->second)
        EXPECT_GE(Count(text, number), 1u) << name << " " << number;
    // Read as format templates: a percent sign only doubled.
    EXPECT_EQ(Count(text, "%"), 2 * Count(text, "%%")) << name;
    const std::string problems =
        XmlProblems("<svg xmlns=\"http://www.w3.org/2000/svg\">" + Filled(text) + "</svg>");
    EXPECT_EQ(problems, "") << name;
    found.insert(name);
  }
  // Nothing else in the folder but the page's own three files.
  for (const auto &entry : std::filesystem::directory_iterator(kSources)) {
    const std::string name = entry.path().filename().string();
    if (name != "Page.html" && name != "Page.css" && name != "vspage.js")
      EXPECT_TRUE(found.count(name)) << name << " is loaded by no item kind";
  }
}

TEST(PageTemplates, ThePageAndItsStyleHoldTheirPlaceholders) {
  const std::string html = ReadText(kSources + "Page.html");
  EXPECT_EQ(Count(html, "__PAGE_TITLE__"), 1u);
  EXPECT_EQ(Count(html, "<!--items_svg_code-->"), 1u);
  EXPECT_EQ(Count(html, "<!--svg_view_box-->"), 1u);
  EXPECT_EQ(Count(html, "<!--svg_style-->"), 2u);
  for (const char *file : {"Page.html", "Page.css", "vspage.js"}) {
    const std::string text = ReadText(kSources + file);
    EXPECT_EQ(Count(text, "%"), 2 * Count(text, "%%")) << file;
    // The pages work without a network.
    EXPECT_EQ(Count(text, "http://") + Count(text, "https://"), Count(text, "http://www.w3.org/2000/svg")) << file;
  }
}

// The handler names the script writers give the items, read from their lines.
std::set<std::string> WriterHandlers() {
  const std::string source = ReadText(std::string(QUILLON_SOURCE_DIR) + "/src/webviewer/VSPageItemJS.cpp");
  std::set<std::string> names;
  const std::regex assigned(R"(\.[A-Za-z]+ = +([A-Za-z_]+);)");
  const std::regex called(R"(\{ ([A-Za-z_]+)\(e, %s\); \})");
  for (const std::regex &pattern : {assigned, called})
    for (std::sregex_iterator it(source.begin(), source.end(), pattern), end; it != end; ++it)
      names.insert((*it)[1]);
  return names;
}

TEST(PageLibrary, DefinesEveryHandlerTheWritersName) {
  SKIP_WITHOUT_PEER(HaveNode(), "node");
  const std::set<std::string> names = WriterHandlers();
  for (const char *name : {"Graph_Init", "HistOne_Init", "DnyText_Init", "Text_Init", "Link_Init", "Numeric_Init",
                           "Digital_MouseClick", "Spinner_MouseClick", "Gauge_MouseClick", "BarGraph_MouseClick"})
    EXPECT_TRUE(names.count(name)) << name << " not found in the writers' lines";
  std::string list;
  for (const std::string &name : names)
    list += "'" + name + "',";
  EXPECT_EQ(RunLibrary("const missing = [" + list + "].filter(n => typeof globalThis[n] !== 'function');\n"
                       "console.log(missing.length ? 'missing ' + missing.join(' ') : 'all defined');\n"),
            "all defined\n");
}

// A value item's band colours are the item dialog's band numbers (0 blue,
// 1 yellow, 2 red), never a colour value: blue, where every band starts, is
// the item's own colour (null), so a band left alone keeps the green digits
// and the blue bar the page editor draws.
TEST(PageLibrary, ABandShowsTheColourOfItsButton) {
  SKIP_WITHOUT_PEER(HaveNode(), "node");
  const std::string own = "null", yellow = "rgb(250,210,40)", red = "rgb(235,50,40)";
  struct Case {
    const char *item; // the band keys of the item's script object
    double value;
    std::string shown;
  };
  const Case cases[] = {
      {"color1: 0, color2: 0, color3: 0, threshold1: 50, threshold2: -1e37", 72.5, own}, // defaults, a limit set
      {"color1: 0, color2: 0, color3: 0, threshold1: 50, threshold2: -1e37", 10, own},
      {"color1: 1, color2: 0, color3: 2, threshold1: 50, threshold2: -1e37", 10, yellow},
      {"color1: 1, color2: 0, color3: 2, threshold1: 50, threshold2: -1e37", 72.5, red},
      {"color1: 2, color2: 1, color3: 0, threshold1: 20, threshold2: 80", 50, yellow}, // the middle band
      {"color1: 2, color2: 1, color3: 0, threshold1: 20, threshold2: 80", 90, own},
      {"color1: 2, color2: 2, color3: 2, threshold1: -1e37, threshold2: -1e37", 50, own}, // no limit set
      {"color1: 16711680, color2: 7, color3: -1, threshold1: 20, threshold2: 80", 10, own}, // shown as blue
      {"color1: 16711680, color2: 7, color3: -1, threshold1: 20, threshold2: 80", 90, own},
      {"minv: 0", 50, own}, // an item without bands
  };
  std::string calls;
  for (const Case &c : cases)
    calls += "console.log(String(VS_RangeColor({" + std::string(c.item) + "}, " + std::to_string(c.value) + ")));\n";
  std::istringstream lines(RunLibrary(calls));
  for (const Case &c : cases) {
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, c.shown) << c.item << ", value " << c.value;
  }
}

// The page shows a value in the first form that fits its room, as the
// program draws it: the same table of values, decimals and rooms (here of
// characters) gives the same texts in the library and in FitNumberText.
TEST(PageLibrary, AValueTakesTheFormThatFitsAsTheProgramShowsIt) {
  SKIP_WITHOUT_PEER(HaveNode(), "node");
  const double values[] = {5,         -12.4,       123456,   4e9,  -4e9, static_cast<double>(1e38f), 1.5e-7, -1.5e-7,
                           99999.96,  12345.678,   0.000123, 20.5, 2.5,  -2.5,                       0.125,  21.25,
                           125000,    1.005,       -0.04,    9.995};
  std::string calls, expected;
  for (double v : values)
    for (int decimals : {0, 1, 2, 3})
      for (size_t room : {1u, 3u, 5u, 6u, 8u, 12u, 40u}) {
        char value[64];
        std::snprintf(value, sizeof value, "%.17g", v);
        calls += "console.log(VS_FitNumber(" + std::string(value) + ", " + std::to_string(decimals) +
                 ", t => t.length <= " + std::to_string(room) + "));\n";
        expected += FitNumberText(v, decimals, [&](std::string_view t) { return t.size() <= room; }) + "\n";
      }
  calls += "console.log(VS_FitNumber(-1e37, 1, null), VS_Format({dp: 2}, 1e38), VS_Format({dp: 1}, 21.46));\n";
  expected += "-- 1.0e38 21.5\n";
  EXPECT_EQ(RunLibrary(calls), expected);
}

// The library and the program are held to one table of values, decimals and
// rooms: a half rounds away from zero on the text a user reads, a text that
// reads as zero has no sign, and no value shows as the page's "--".
TEST(PageLibrary, AValueReadsAsTheSharedTableHasIt) {
  SKIP_WITHOUT_PEER(HaveNode(), "node");
  const std::vector<NumberTextCase> cases = ReadNumberTextCases();
  ASSERT_GT(cases.size(), 50u) << "testdata/numbers/fit_number_text.csv";
  std::string calls;
  for (const NumberTextCase &c : cases)
    calls += "console.log(VS_FitNumber(Number(\"" + c.value + "\"), " + std::to_string(c.decimals) + ", " +
             (c.room ? "t => t.length <= " + std::to_string(*c.room) : std::string("null")) + "));\n";
  std::istringstream lines(RunLibrary(calls));
  for (const NumberTextCase &c : cases) {
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, c.text.value_or("--")) << c.line;
  }
}

// Just enough of a document for the library to draw items into: every
// element a node whose parts (querySelector) are made as they are asked
// for, texts taking no room; the history requests answered with one
// record of histValue now, and no timer ever firing.
const char *const kFakeDocument = R"js(
class FakeNode {
  constructor(tag) {
    this.tag = tag; this.attrs = {}; this.children = []; this.parts = {}; this.style = {}; this.textContent = "";
    this.classList = { add() {}, toggle() {}, contains: () => false };
  }
  getAttribute(k) { return k in this.attrs ? this.attrs[k] : null; }
  setAttribute(k, v) { this.attrs[k] = String(v); }
  removeAttribute(k) { delete this.attrs[k]; }
  appendChild(c) { this.children.push(c); c.parentNode = this; return c; }
  insertBefore(c) { return this.appendChild(c); }
  removeChild(c) { this.children.splice(this.children.indexOf(c), 1); return c; }
  get firstChild() { return this.children[0] || null; }
  querySelector(s) { return this.parts[s] || (this.parts[s] = new FakeNode(s)); }
  querySelectorAll(s) { return [this.querySelector(s)]; }
  addEventListener() {}
  getBBox() { return { x: 0, y: 0, width: 300, height: 200 }; }
  getComputedTextLength() { return 0; }
  getCTM() { return null; }
  getScreenCTM() { return null; }
}
const elements = {};
globalThis.window = globalThis;
globalThis.location = { pathname: "/P/P/S/Formats/" };
globalThis.addEventListener = () => {};
globalThis.document = { readyState: "loading", addEventListener() {},
  getElementById: id => elements[id] || (elements[id] = new FakeNode("g")),
  createElementNS: (ns, tag) => new FakeNode(tag) };
globalThis.setTimeout = () => 0;
globalThis.histValue = 0;
globalThis.fetch = () => {
  const b = new ArrayBuffer(44), d = new DataView(b);
  d.setUint32(0, 103, true);
  for (const at of [12, 16, 20]) d.setInt32(at, 1, true);
  d.setBigUint64(24, BigInt(Date.now()) * 10000n + 116444736000000000n, true);
  for (const at of [32, 36, 40]) d.setFloat32(at, histValue, true);
  return Promise.resolve({ ok: true, arrayBuffer: () => Promise.resolve(b) });
};
const settled = () => new Promise(r => setImmediate(r));
const itemOf = id => PageItems.find(o => (o.id_name || o.name) === id);
const partOf = (id, cls) => document.getElementById(id).querySelector("." + cls);
// The value's text as the item shows it: through its handler, or for a
// small graph as the last value of its history.
async function valueText(id, v) {
  const item = itemOf(id);
  if (item.UpdateValue) {
    item.UpdateValue(v);
  } else {
    histValue = v;
    item.Init();
    await settled();
  }
  return partOf(id, "vs-value").textContent;
}
// The graph's value scale: its lowest and highest labels.
function scaleEnds(id) {
  const labels = partOf(id, "vs-vscale").children.filter(c => c.attrs.class === "vs-ticklabel");
  return labels[0].textContent + " " + labels[labels.length - 1].textContent;
}
)js";

// The generated page's objects read with the library as the page reads
// them: each value item kind and the graph, with each format, show a
// point's value as the program shows it (the shared table of formats,
// which the program's value items and trends are held to): a value item
// with the format's decimals up to three, the graph's read-out and value
// scale with all of them, as the program's trend read-out.
TEST(PageLibrary, AnItemShowsAValueWithTheDecimalsOfItsFormatAsTheProgramDoes) {
  SKIP_WITHOUT_PEER(HaveNode(), "node");
  const std::vector<FormatTextCase> cases = ReadFormatTextCases();
  ASSERT_GT(cases.size(), 30u) << "testdata/numbers/format_value_text.csv";
  std::vector<int32_t> formats;
  for (const FormatTextCase &c : cases)
    if (std::find(formats.begin(), formats.end(), c.format) == formats.end())
      formats.push_back(c.format);
  const int32_t valueKinds[] = {kItemNumeric, kItemBarGraph, kItemHBarGraph, kItemGauge,
                                kItemSpinner, kItemDnyText,  kItemSmallGraph};
  struct Shown {
    std::string id;
    int32_t kind, format;
  };
  std::vector<Shown> shown;
  std::vector<vPageItemDef *> items;
  auto nextId = [&] {
    char id[16];
    std::snprintf(id, sizeof id, "itemID%04zu", items.size());
    return std::string(id);
  };
  for (int32_t format : formats) {
    vItemCommon common = pagegenfixtures::PointCommon("Plant", "Bus", "1", "T");
    common.Decimals = format;
    for (int32_t kind : valueKinds) {
      shown.push_back({nextId(), kind, format});
      items.push_back(pagegenfixtures::PointItem(kind, common));
    }
    shown.push_back({nextId(), kItemGraph, format});
    auto *graph = new vHistGraphItemDef(1000, 2000, 10000, 5000);
    graph->Curves.push_back(common);
    items.push_back(graph);
  }
  pagegenfixtures::ScopedPageSources sources(kSources);
  std::unique_ptr<VSPageCollectorFileSet> files = pagegenfixtures::BuildFiles(pagegenfixtures::PageOf(items));
  TempFolder folder;
  folder.Write("page.js", pagegenfixtures::FileText(*files, "page.js"));

  auto trendText = [](int32_t format, double value) {
    char text[ValueFormat::kTextSize];
    std::string shown = ValueFormat("", format, 0, 100).ValueText(text, sizeof text, value, false);
    return shown.erase(0, shown.find_first_not_of(' '));
  };
  struct Expected {
    std::string what, text;
  };
  std::vector<Expected> expected;
  std::string calls = "for (const item of PageItems) item.Init();\nawait settled();\n";
  for (const Shown &item : shown)
    if (item.kind == kItemGraph) {
      calls += "console.log(scaleEnds(\"" + item.id + "\"));\n";
      expected.push_back({item.id + " graph scale, format " + std::to_string(item.format),
                          trendText(item.format, 0) + " " + trendText(item.format, 100)});
    }
  for (const FormatTextCase &c : cases)
    for (const Shown &item : shown) {
      if (item.format != c.format)
        continue;
      const std::string value = "Math.fround(Number(\"" + c.value + "\"))";
      const std::string what = item.id + " kind " + std::to_string(item.kind) + ", row " + c.line;
      if (item.kind == kItemGraph) {
        calls += "console.log(VS_CurveValue(window[\"" + item.id + "Pnt0\"], " + value + "));\n";
        expected.push_back({what, c.trend.value_or("--") + "degC"});
      } else {
        calls += "console.log(await valueText(\"" + item.id + "\", " + value + "));\n";
        expected.push_back({what, c.item.value_or("--")});
      }
    }
  folder.Write("run.js", std::string("const vm = require('vm'), fs = require('fs');\n") + kFakeDocument +
                             "vm.runInThisContext(fs.readFileSync(process.argv[2], 'utf8'));\n"
                             "(async () => {\n" + calls + "})().catch(e => console.log('failed: ' + e.stack));\n");
  std::istringstream lines(
      RunPeer("node " + (folder / "run.js") + " " + (folder / "page.js") + " 2>&1").value_or("node failed"));
  for (const Expected &e : expected) {
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, e.text) << e.what;
  }
}

// One bound of no value for the page and the site: a value the site writes
// is one the page shows as a value, and the page shows none of the values
// the site refuses as no value.
TEST(PageLibrary, AValueTheSiteWritesIsOneThePageShows) {
  SKIP_WITHOUT_PEER(HaveNode(), "node");
  const std::vector<std::string> values = {"-3.4e38",       "-1e37",         "-9.9e36",       "-1e36",
                                           "-9.99999985e35", "-9.9999990e35", "-9.9e35",       "-1",
                                           "0",             "4000000000",    "3.4e38"};
  std::string calls;
  for (const std::string &v : values)
    calls += "console.log(String(VS_IsValue(Math.fround(" + v + "))));\n";
  std::istringstream shown(RunLibrary(calls));
  for (const std::string &v : values) {
    VSSetVRequest request;
    VSStatus status;
    ExtractVSSetVRequest(status, (R"({"v": )" + v + R"(, "cord": "A.B.1.X"})").c_str(), request);
    std::string line;
    std::getline(shown, line);
    EXPECT_EQ(line, status.ok ? "true" : "false") << v << " " << status.text;
  }
}

TEST(PageLibrary, APageOfEveryKindIsWellFormedSvgAndValidScript) {
  SKIP_WITHOUT_PEER(HaveXmllint(), "xmllint");
  SKIP_WITHOUT_PEER(HaveNode(), "node");
  pagegenfixtures::ScopedPageSources sources(kSources);
  const vPageDef page = pagegenfixtures::GoldenPage();
  std::unique_ptr<VSPageCollectorFileSet> files = pagegenfixtures::BuildFiles(page);
  const std::string html = pagegenfixtures::FileText(*files, "page.html");
  const size_t from = html.find("<svg");
  const size_t to = html.rfind("</svg>");
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  EXPECT_EQ(XmlProblems(html.substr(from, to + 6 - from)), "");
  TempFolder folder;
  folder.Write("page.js", pagegenfixtures::FileText(*files, "page.js"));
  EXPECT_EQ(RunPeer("node --check " + (folder / "page.js") + " 2>&1 && echo ok").value_or("node failed"), "ok\n");
}

} // namespace
