/*
 * Checks the text functions first alone, with tables of inputs and exact outputs, then through
 * whole generated pages. The page tests put awkward texts into the items' fields, build the page
 * and let another program read it: node runs the script and compares its values with the texts
 * that went in, and xmllint parses the drawing and returns each text by its path. An escape
 * therefore has to read back as the original, not just look right. Both page tests first ask
 * whether their program answers.
 */
#include "webviewer/PageText.h"

#include "base/TestPeer.h"
#include "base/TextUtils.h"
#include "webviewer/PageGenFixtures_test.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace {

using namespace pagegenfixtures;

TEST(PageText, ScriptStringsEscapeWhatWouldEndOrBreakThem) {
  // The dagger U+2020 shares its first two bytes with the line separators, and the last row ends
  // after those two bytes. Both must come through unchanged, which tests the third byte and the
  // look-ahead at the end of the text.
  const struct {
    // A std::string rather than a character pointer, because one row holds a zero byte and gives
    // its length, 17, to carry the text past it.
    std::string text;
    std::string body;
  } cases[] = {
      {"Supply air 1", "Supply air 1"},
      {"'single' <b> & é", "'single' <b> & é"},
      {"Say \"hi\"", "Say \\\"hi\\\""},
      {"C:\\dir\\n", "C:\\\\dir\\\\n"},
      {"one\r\ntwo\nthree\rfour", "one\\r\\ntwo\\nthree\\rfour"},
      {std::string("tab\tbell\x07nul\0end\x7f", 17), "tab\\tbell\\u0007nul\\u0000end\\u007F"},
      {"a\xE2\x80\xA8" "b\xE2\x80\xA9" "c\xE2\x80\xA0", "a\\u2028b\\u2029c\xE2\x80\xA0"},
      {"x</script><script>alert(1)</SCRIPT>", "x<\\/script><script>alert(1)<\\/SCRIPT>"},
      {"\xE2\x80", "\xE2\x80"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(ScriptStringBody(c.text), c.body) << c.text;
}

TEST(PageText, XmlTextEscapesMarkupAndDropsWhatXmlCannotHold) {
  EXPECT_EQ(XmlText("Air handler"), "Air handler");
  EXPECT_EQ(XmlText("<a href='x'>\"&\"</a>"), "&lt;a href=&apos;x&apos;&gt;&quot;&amp;&quot;&lt;/a&gt;");
  // The length of 11 takes the text past its zero byte; without it the final e would never be
  // tested.
  EXPECT_EQ(XmlText(std::string("a\tb\nc\rd\x01\x1f\0e", 11)), "a&#9;b&#10;c&#13;de");
  EXPECT_EQ(XmlText("caf\xC3\xA9"), "caf\xC3\xA9");
}

TEST(PageText, LinkTargetsKeepOnlyPagesAndWebAddresses) {
  // The refused rows include schemes in mixed case, behind a space and a control character, and
  // broken by a tab and a line feed. Accepted targets must return unchanged, so "HTTPS" keeps its
  // capitals.
  const struct {
    const char *target;
    const char *written;
  } cases[] = {
      {"Floor2", "Floor2"},
      {"Boiler room", "Boiler room"},
      {"page.html?a=1:2", "page.html?a=1:2"},
      {"../Other/page.html", "../Other/page.html"},
      {"http://example.com/a", "http://example.com/a"},
      {"HTTPS://example.com", "HTTPS://example.com"},
      {"javascript:alert(1)", ""},
      {"JaVaScRiPt:alert(1)", ""},
      {" \x01javascript:alert(1)", ""},
      {"java\tscr\nipt:alert(1)", ""},
      {"data:text/html,<script>alert(1)</script>", ""},
      {"file:///etc/passwd", ""},
      {"vbscript:x", ""},
      {"mailto:a@b", ""},
      {"", ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(SafeLinkTarget(c.target), c.written) << c.target;
}

TEST(PageText, DecimalNumbersAndFloats) {
  // Script itself would take "1e3" and "0x10" as numbers, but only plain decimals pass.
  // "1}];alert(1)" must give nothing at all, not the 1 it starts with.
  const struct {
    const char *field;
    const char *number;
  } cases[] = {{"2", "2"},         {"-3", "-3"},     {"+4", "+4"},  {" 5 ", "5"},     {"007", "7"},
               {"00.50", "0.50"},  {".5", "0.5"},    {"1.", "1."},  {"x", ""},        {"", ""},
               {"1e3", ""},        {"0x10", ""},     {"1,2", ""},   {"alert(1)", ""}, {"-", ""},
               {"1}];alert(1)", ""}, {"-.", ""}};
  for (const auto &c : cases)
    EXPECT_EQ(ScriptDecimal(c.field), c.number) << c.field;
  EXPECT_EQ(ScriptFloat(1.5), "1.500000");
  // Negative zero keeps its sign.
  EXPECT_EQ(ScriptFloat(-0.0), "-0.000000");
  EXPECT_EQ(ScriptFloat(std::nan("")), "NaN");
  EXPECT_EQ(ScriptFloat(-HUGE_VAL), "-Infinity");
}

// Texts of every awkward kind, each in a field of its own.
const char *const kAwkward[] = {
    "Say \"hi\"",
    "C:\\dir\\n\\",
    "one\r\ntwo\nthree\rfour",
    "tab\tbell\x07" "esc\x1b" "end",
    "a\xE2\x80\xA8" "b\xE2\x80\xA9" "c",
    "</script><script>alert(1)</script>",
    "'single' & <b>bold</b> ]]> <!-- x -->",
    "caf\xC3\xA9 \xE2\x82\xAC",
};

// The same texts as XML can hold them (no control characters but tab, LF and CR).
const char *const kAwkwardXml[] = {
    "Say \"hi\"", "C:\\dir\\n\\", "one\r\ntwo\nthree\rfour", "tab\tend", "a\xE2\x80\xA8" "b\xE2\x80\xA9" "c",
    "</script><script>alert(1)</script>", "'single' & <b>bold</b> ]]> <!-- x -->", "caf\xC3\xA9 \xE2\x82\xAC",
};

class AwkwardTexts : public ::testing::Test {
protected:
  // No test names this member; it lives as long as the fixture, from before the items are made
  // until the test body has ended.
  ScopedPageSources sources_;
  TempFolder folder_;
};

TEST_F(AwkwardTexts, EveryScriptTextReadsBackUnderNode) {
  SKIP_WITHOUT_PEER(RunPeer("node --version >/dev/null 2>&1").has_value(), "node");
  std::vector<vPageItemDef *> items;
  // Each expression of the page script and the text it must give.
  std::vector<std::pair<std::string, std::string>> expected;
  int id = 0;
  // Gives the script name of the item just added: itemID0000, itemID0001 and so on. It must be
  // called exactly once for each item and in the order of items, or every later expectation looks
  // at the wrong object.
  auto next = [&] { char b[16]; std::snprintf(b, sizeof b, "itemID%04d", id++); return std::string(b); };
  for (const char *text : kAwkward) {
    items.push_back(new vTextItemDef(0, 0, 100, 100, 10, 0, text));
    expected.emplace_back(next() + ".textvalue", text);
    items.push_back(new vLinkItemDef(0, 0, 100, 100, text, "Floor2"));
    expected.emplace_back(next() + ".linkname", text);
    vItemCommon common = PointCommon(text, text, "1", text);
    // A quote, a backslash and a line feed in one short text, each of which would end or break a
    // script string if written as it is.
    SetFixedText(common.Units, "u\"\\\n");
    SetFixedText(common.Label, text);
    SetFixedText(common.Description, text);
    items.push_back(PointItem(kItemNumeric, common));
    const std::string point = next();
    // The common block holds the same text behind all five properties; only the units differ and
    // are expected on their own.
    for (const char *key : {".ctrl", ".comm", ".name", ".lable", ".descText"})
      expected.emplace_back(point + key, text);
    expected.emplace_back(point + ".units", "u\"\\\n");
    auto *dny = new vDnyTextItemDef(0, 0, 100, 100, common);
    std::string table = "1,\"" + ReplaceAll(text, "\"", "\"\"") + "\"";
    // The value table is split at line breaks: those texts go in whole only
    // when they hold none.
    const bool oneLine = std::string(text).find_first_of("\r\n") == std::string::npos;
    if (oneLine)
      SetFixedText(dny->StateTexts, (table + "\r\n" + "alert(1),x\r\n2,b").c_str());
    items.push_back(dny);
    const std::string dnyId = next();
    if (oneLine) {
      expected.emplace_back(dnyId + ".txttable[0].txt", text);
      // The table has three lines but two entries are expected, because "alert(1)" in the middle
      // line is no decimal number.
      expected.emplace_back(dnyId + ".txttable.length", "2");
    }
    // A copy, so the labels set here stay out of the curve that the graph takes from common below.
    // The text goes in twice with a line feed between, and entry 1 shows that the second label
    // survives the split.
    vItemCommon alarmCommon = common;
    if (oneLine)
      SetFixedText(alarmCommon.AlarmLabels, (std::string(text) + "\n" + text).c_str());
    items.push_back(PointItem(kItemAlarm, alarmCommon));
    const std::string alarmId = next();
    if (oneLine)
      expected.emplace_back(alarmId + ".alarmlable[1]", text);
    auto *graph = new vHistGraphItemDef(0, 0, 60000, 30000);
    graph->Curves.push_back(common);
    SetFixedText(graph->Title, text);
    graph->Live = 0;
    SetFixedText(graph->StaticTime, text);
    items.push_back(graph);
    const std::string graphId = next();
    expected.emplace_back(graphId + ".plottitle", text);
    expected.emplace_back(graphId + ".tstatic", text);
    // The curve is an object of its own, named after its graph, and takes no number from next().
    // Each text makes six items, so the first text's curve is itemID0005Pnt0.
    expected.emplace_back(graphId + "Pnt0.descText", text);
    expected.emplace_back(graphId + "Pnt0.lable", text);
  }
  // Eight texts of six items each used numbers 0 to 47, so this link is itemID0048. The item stays
  // on the page and only its address becomes empty.
  items.push_back(new vLinkItemDef(0, 0, 100, 100, "x", "javascript:alert(1)"));
  expected.emplace_back(next() + ".linkurl", "");
  // An accepted address still has to be escaped as a script string, as its quotes show.
  items.push_back(new vLinkItemDef(0, 0, 100, 100, "x", "https://example.com/?a=\"b\""));
  expected.emplace_back(next() + ".linkurl", "https://example.com/?a=\"b\"");
  // Ends in a backslash, which unescaped would take the closing quote of the script string with
  // it.
  const std::string siteName = "Site \"</script>\" \\";
  expected.emplace_back("__sitename", siteName);
  const std::string script = FileText(*BuildFiles(PageOf(items), siteName.c_str()), "page.js");

  // --check only parses the file, so a syntax error shows up apart from a wrong value.
  folder_.Write("page.js", script);
  EXPECT_TRUE(RunPeer("node --check " + (folder_ / "page.js") + " 2>&1").has_value());
  // The handlers the objects name, then the page's script, then a check of
  // each expression against the text in its file.
  std::string run = "const fs = require('fs');\n";
  // Empty functions are enough: the page script only needs the names to exist, as an undefined one
  // would throw before any comparison ran.
  for (const char *name : {"Text_Init", "Link_Init", "Numeric_UpdateValue", "Numeric_Init", "Numeric_MouseClick",
                           "DnyText_Init", "DnyText_UpdateValue", "Alarm_UpdateValue", "Alarm_Init", "Graph_Init"})
    run += "function " + std::string(name) + "() {}\n";
  // The semicolon closes the page script's last statement, however it ends. Checks and script
  // share one file so that the checks can see the script's variables.
  run += script + ";\nlet failed = 0;\n";
  for (size_t i = 0; i < expected.size(); ++i) {
    // The wanted text goes to a file as raw bytes. Written into run.js it would need the very
    // escaping under test.
    folder_.Write("want" + std::to_string(i), expected[i].second);
    // String() lets a number be compared too, such as a table length of 2 with the text "2".
    run += "if (String(" + expected[i].first + ") !== fs.readFileSync('" + (folder_ / ("want" + std::to_string(i))) +
           "', 'utf8')) { console.log('differs: " + expected[i].first + "'); failed = 1; }\n";
  }
  run += "console.log(failed ? 'failed' : 'same');\n";
  folder_.Write("run.js", run);
  const auto out = RunPeer("node " + (folder_ / "run.js") + " 2>&1");
  ASSERT_TRUE(out.has_value());
  // Standard error is part of the output, so a thrown error or a single "differs" line makes this
  // comparison fail.
  EXPECT_EQ(*out, "same\n");
}

TEST_F(AwkwardTexts, TheSvgIsWellFormedAndHoldsTheTextsAsText) {
  SKIP_WITHOUT_PEER(RunPeer("xmllint --version >/dev/null 2>&1").has_value(), "xmllint");
  std::vector<vPageItemDef *> items;
  // Each text adds one item of each of the four classes, so the item at position i of a class
  // holds text i. The queries below rely on that.
  for (const char *text : kAwkwardXml) {
    items.push_back(new vTextItemDef(0, 0, 100, 100, 10, 0, text));
    auto *box = new vGroupBoxItemDef(0, 0, 100, 100);
    SetFixedText(box->Caption, text);
    items.push_back(box);
    // Plain values everywhere but in the units, which carry the text under test.
    vItemCommon common = PointCommon("C", "M", "1", "P");
    SetFixedText(common.Units, text);
    items.push_back(PointItem(kItemNumeric, common));
    auto *image = new vImgItemDef(0, 0, 100, 100);
    SetFixedText(image->BlobName, text);
    items.push_back(image);
  }
  vPageDef page = PageOf(items);
  SetFixedText(page.Title, "<script>alert(\"t\")</script> & more");
  const std::string html = FileText(*BuildFiles(page), "page.html");
  // The title stands outside the drawing, where xmllint won't see it, so its escaped form is
  // looked for directly.
  EXPECT_NE(html.find("<title>&lt;script&gt;alert(&quot;t&quot;)&lt;/script&gt; &amp; more</title>"),
            std::string::npos);
  // Takes what lies between the svg tags and wraps it in a bare svg element. A namespace on the
  // original tag would keep plain names such as g in the queries from matching.
  const size_t start = html.find('>', html.find("<svg id=\"page\"")) + 1;
  const size_t end = html.find("</svg>");
  ASSERT_LT(start, end);
  folder_.Write("page.svg", "<svg>" + html.substr(start, end - start) + "</svg>");
  // Must hold before the queries run, since they can't answer from a drawing that doesn't parse.
  ASSERT_TRUE(RunPeer("xmllint --noout " + (folder_ / "page.svg") + " 2>&1").has_value());
  // Where each class shows its text: three in element content, the image in an attribute, where
  // literal line breaks and tabs would be lost.
  const struct {
    const char *itemClass;
    const char *path;
  } places[] = {{"Text", "text"}, {"GroupBox", "text"}, {"Numeric", "text[@class='units']"}, {"IMG", "image/@href"}};
  for (const auto &place : places) {
    for (size_t i = 0; i < std::size(kAwkwardXml); ++i) {
      // The parentheses make the position count over the whole drawing instead of within each
      // parent, and XPath counts from 1. For the first numeric item this gives
      // string((//g[@class='Numeric'])[1]/text[@class='units']).
      const std::string xpath =
          "string((//g[@class='" + std::string(place.itemClass) + "'])[" + std::to_string(i + 1) + "]/" + place.path + ")";
      // Standard error is left out here, so that a message can't mix with the text being compared.
      const auto out = RunPeer("xmllint --xpath \"" + xpath + "\" " + (folder_ / "page.svg"));
      ASSERT_TRUE(out.has_value()) << xpath;
      // Line breaks and tabs, written as references, stay in attributes
      // too; xmllint ends its answer with a line feed.
      EXPECT_EQ(*out, std::string(kAwkwardXml[i]) + "\n") << place.itemClass << " " << i;
    }
  }
}

} // namespace
