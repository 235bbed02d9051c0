/*
 * Tests the way from collected pieces to finished page files: the collector with its templates and
 * limits, the file set behind it, the manager that builds pages from a site, the template loader
 * and the line list. Most tests install page sources for their own scope first, either the
 * fixture's set or a temporary folder with small templates, then compare whole file texts.
 */
#include "webviewer/VSPageCollector.h"

#include "base/TestPeer.h"
#include "webviewer/PageFilesSetMgr.h"
#include "webviewer/PageGenFixtures_test.h"
#include "webviewer/VSLineList.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace pagegenfixtures;

// Takes ownership of the new set; the fixed version 7 is what the first test expects back from
// GetVersion.
std::unique_ptr<VSPageCollectorFileSet> Build(VSPageCollector &collector, const char *name = "Page") {
  return std::unique_ptr<VSPageCollectorFileSet>(collector.BuildFileSet(name, 7));
}

// Walks one small page through the whole assembly, with a site name and a title that need escaping
// in different ways.
TEST(PageCollector, AssemblesThePageFromItsTemplates) {
  ScopedPageSources sources;
  // The quotes must come out as \" inside the script string, while the title below needs XML
  // escapes for & and the angle brackets.
  std::unique_ptr<VSPageCollector> collector(CreateVSPageCollector("Site \"A\""));
  collector->SetTitle("Plant & <Co>");
  collector->SetStyle("color: %s;", "red");
  collector->SetViewBox("0 0 %d %d", 10, 20);
  collector->AddText(VSPageCollector::kSvg, "<g/>");
  collector->AddText(VSPageCollector::kScript, "var x = {};\n");
  collector->AddPageItem("itemID0000");
  collector->AddPageItem("itemID0001");
  collector->AddGetVItem("itemID0001");
  const auto files = Build(*collector);
  const std::string html = FileText(*files, "page.html");
  EXPECT_NE(html.find("<title>Plant &amp; &lt;Co&gt;</title>"), std::string::npos);
  EXPECT_NE(html.find("<body style=\"color: red;\">"), std::string::npos);
  // The style is filled in twice, on the body and on the svg element. A third placeholder after
  // the svg shows that later ones are left alone.
  EXPECT_NE(html.find("viewBox=\"0 0 10 20\" style=\"color: red;\">\n<g/>\n</svg>\n<!--svg_style-->\n"),
            std::string::npos);
  // Only "%%" is a format sequence of the templates; "%s" and "%d" stay.
  EXPECT_EQ(FileText(*files, "page.css"),
            "body { margin: 0; }\nsvg#page { width: 100%; height: 100%; }\n.literal::after { content: \"%s %d\"; }\n");
  const std::string script = FileText(*files, "page.js");
  // Compares the part before the library exactly: script text first, then the lists, then the site
  // name. The two history lists got no names, so they must not appear at all.
  EXPECT_EQ(script.substr(0, script.find("// The page's library")),
            "var x = {};\nvar PageItems = [itemID0000, itemID0001];\nvar GetVItems = [itemID0001];\n"
            "var __sitename = \"Site \\\"A\\\"\";\n");
  EXPECT_NE(script.find("var __progress = \"100%\";\nvar __literal = \"%s %d\";\n"), std::string::npos);
  EXPECT_EQ(files->GetVersion(), 7);
  EXPECT_STREQ(files->GetName(), "Page");
}

// Reads the raw lookups, since the zero at the end is part of the size and a comparison of texts
// would not show it.
TEST(PageCollector, TextFilesEndWithACountedZero) {
  ScopedPageSources sources;
  std::unique_ptr<VSPageCollector> collector(CreateVSPageCollector("S"));
  collector->AddText(VSPageCollector::kScript, "x");
  collector->AddLine(VSPageCollector::kWritablePoints, "%s,", "A.B.1.X");
  const auto files = Build(*collector);
  for (const char *name : {"page.html", "page.css", "page.js", "WritablePoints.csv"}) {
    const FileLookup file = files->GetFile(name);
    ASSERT_EQ(file.status, 0) << name;
    EXPECT_TRUE(file.message.empty());
    // strlen stops at the first zero, so equality also proves that no zero stands inside the text.
    EXPECT_EQ(file.size, static_cast<int32_t>(std::strlen(file.data)) + 1) << name;
    EXPECT_EQ(file.data[file.size - 1], 0) << name;
  }
  EXPECT_EQ(files->GetFile("page.html").kind, 1);
  EXPECT_EQ(files->GetFile("page.css").kind, 4);
  EXPECT_EQ(files->GetFile("page.js").kind, 2);
  EXPECT_EQ(files->GetFile("WritablePoints.csv").kind, 0);
  EXPECT_EQ(FileText(*files, "WritablePoints.csv"), "A.B.1.X,");
}

// Leaves Page.html out of the folder on purpose and passes inputs longer than the limits, to tell
// cut pieces from those kept whole.
TEST(PageCollector, LimitsAndMissingTemplates) {
  TempFolder folder;
  // A template longer than a formatted line is kept whole.
  folder.Write("Page.css", std::string(40000, 'c'));
  // With an empty library, page.js ends right after the site name, so its whole text can be
  // compared.
  folder.Write("vspage.js", "");
  ScopedPageSources sources(folder.Path());
  std::unique_ptr<VSPageCollector> collector(CreateVSPageCollector(std::string(300, 's').c_str()));
  collector->SetTitle(std::string(600, 't'));
  collector->SetStyle("%s", std::string(300, 'y').c_str());
  collector->SetViewBox("%s", std::string(100, 'v').c_str());
  // 40000 characters exceed the line limit: the formatted line comes out with 32767, while the
  // same length through AddText stays complete.
  collector->AddLine(VSPageCollector::kScript, "%s", std::string(40000, 'l').c_str());
  collector->AddText(VSPageCollector::kScript, std::string(40000, 'u'));
  // Sections run from 0 to 4. One number above and one below must be dropped without touching a
  // list, which the exact page.js below confirms.
  collector->AddText(9, "ignored");
  collector->AddText(-1, "ignored");
  collector->AddExtraLine("read by nothing %d", 1);
  // The counter starts at 0 and moves on with each call.
  EXPECT_STREQ(collector->NextItemId(), "itemID0000");
  EXPECT_STREQ(collector->NextItemId(), "itemID0001");
  const auto files = Build(*collector);
  EXPECT_EQ(FileText(*files, "page.css"), std::string(40000, 'c'));
  // No Page.html: an empty page.html, still there.
  EXPECT_EQ(files->GetFile("page.html").status, 0);
  EXPECT_EQ(FileText(*files, "page.html"), "");
  // A formatted line is cut, a text added as it is is not; the site name
  // keeps 255 characters.
  EXPECT_EQ(FileText(*files, "page.js"),
            std::string(32767, 'l') + std::string(40000, 'u') + "var __sitename = \"" + std::string(255, 's') + "\"");
}

// A template of bare placeholders separated by bars makes the kept lengths visible: 600 becomes
// 511, 300 becomes 255 and 100 becomes 63.
TEST(PageCollector, TheTitleStyleAndViewBoxAreCut) {
  TempFolder folder;
  folder.Write("Page.html", "__PAGE_TITLE__|<!--svg_style-->|<!--svg_view_box-->|<!--items_svg_code-->");
  ScopedPageSources sources(folder.Path());
  std::unique_ptr<VSPageCollector> collector(CreateVSPageCollector("S"));
  collector->SetTitle(std::string(600, 't'));
  collector->SetStyle("%s", std::string(300, 'y').c_str());
  collector->SetViewBox("%s", std::string(100, 'v').c_str());
  // No SVG: the placeholder stays.
  EXPECT_EQ(FileText(*Build(*collector), "page.html"),
            std::string(511, 't') + "|" + std::string(255, 'y') + "|" + std::string(63, 'v') + "|<!--items_svg_code-->");
}

// Covers the file set by itself: name order, replacement, misses and merging.
TEST(PageFileSet, NamesLookupsAndCopies) {
  std::unique_ptr<VSPageCollectorFileSet> set(CreatePageFileSet("set", 3));
  set->AddFile("b", 0, "bee", 3);
  // Differs from "b" just in case, so the two must stay separate files.
  set->AddFile("B", 101, "\x89PNG", 4);
  set->AddText("a", 1, "<html>");
  // Null data with a size of 5 must give an empty file, not a read of 5 bytes.
  set->AddFile("_", 2, nullptr, 5);
  set->AddBlob("none", 0, RefHolder<Blob>());
  // Byte order puts B (0x42) before _ (0x5F), a (0x61) and b (0x62). "none" is absent because an
  // empty holder stores nothing.
  EXPECT_EQ(Names(*set), (std::vector<std::string>{"B", "_", "a", "b"}));
  const FileLookup a = set->GetFile("a");
  // Six characters and the counted zero.
  EXPECT_EQ(a.size, 7);
  // Both strings are built with an explicit length; without it they would end at the zero and hide
  // it.
  EXPECT_EQ(std::string(a.data, 7), std::string("<html>\0", 7));
  EXPECT_EQ(set->GetFile("_").size, 0);
  EXPECT_EQ(set->GetFile("B").kind, 101);
  // A lookup keeps its bytes when the file is replaced.
  const FileLookup before = set->GetFile("b");
  // Replaces the file while the lookup above is still held, so its data pointer must go on leading
  // to the old three bytes.
  set->AddFile("b", 3, "wasp", 4);
  EXPECT_EQ(std::string(before.data, static_cast<size_t>(before.size)), "bee");
  EXPECT_EQ(FileText(*set, "b"), "wasp");
  EXPECT_EQ(set->GetFile("b").kind, 3);
  // Lookup is case-sensitive: "a" exists, "A" does not. A miss still gives a readable empty string
  // as data.
  const FileLookup miss = set->GetFile("A");
  EXPECT_EQ(miss.status, 1);
  EXPECT_EQ(miss.message, "File Not Found");
  EXPECT_STREQ(miss.data, "");
  EXPECT_EQ(set->GetFile(nullptr).status, 1);
  EXPECT_EQ(set->GetId(), FileSet::kFileSetId);

  // Merge copies: a change to one set leaves the other as it was.
  std::unique_ptr<VSPageCollectorFileSet> other(CreatePageFileSet("other", 0));
  other->Merge(*set);
  EXPECT_EQ(Names(*other), Names(*set));
  EXPECT_EQ(other->GetFile("B").kind, 101);
  // A merge that shared entries would carry this replacement over to the first set.
  other->AddFile("b", 0, "moth", 4);
  EXPECT_EQ(FileText(*set, "b"), "wasp");
}

// Equal scripts show that nothing left from the first build gets into the second; the changes
// afterwards show that the two sets share no entries.
TEST(PageFileSet, TwoBuildsOfOnePageAreIndependent) {
  ScopedPageSources sources;
  const vPageDef page = GoldenPage();
  const auto first = BuildFiles(page);
  const auto second = BuildFiles(page);
  EXPECT_EQ(FileText(*first, "page.js"), FileText(*second, "page.js"));
  first->AddFile("page.js", 2, "changed", 7);
  first->AddFile("extra", 0, "x", 1);
  EXPECT_NE(FileText(*second, "page.js"), "changed");
  EXPECT_EQ(second->GetFile("extra").status, 1);
}

// Feeds the generator writable and other items and lets Python's csv module read the result, so
// the quoting is checked by an independent parser.
TEST(PageCollector, WritablePointsAreTheWritableItemsAsOneCsvLine) {
  SKIP_WITHOUT_PEER(HavePython(), "python3");
  ScopedPageSources sources;
  std::vector<vPageItemDef *> items;
  // Writable: numeric, bar graph, LED, gauge, spinner, dnytext, custom
  // digital; one with a comma and a quote in its point name.
  items.push_back(PointItem(kItemNumeric, PointCommon("A", "B", "1", "X")));
  items.push_back(PointItem(kItemBarGraph, PointCommon("C", "D", "2", "Y")));
  items.push_back(PointItem(kItemLED, PointCommon("C", "D", "3", "L")));
  items.push_back(PointItem(kItemGauge, PointCommon("C", "D", "4", "G", false, true)));
  items.push_back(PointItem(kItemSpinner, PointCommon("C", "D", "5", "S")));
  items.push_back(PointItem(kItemDnyText, PointCommon("C", "D", "6", "T")));
  // The comma and the quotes force CSV quoting; the reader must give the name back unchanged.
  items.push_back(PointItem(kItemCustomDigital, PointCommon("C", "D", "7", "I,\"J\"")));
  // Never written: read-only items, alarms, small graphs and the items
  // without a point.
  items.push_back(PointItem(kItemNumeric, PointCommon("R", "O", "1", "X", true)));
  items.push_back(PointItem(kItemAlarm, PointCommon("N", "O", "1", "A")));
  items.push_back(PointItem(kItemSmallGraph, PointCommon("N", "O", "1", "S")));
  auto *graph = new vHistGraphItemDef(0, 0, 600, 300);
  graph->Curves.push_back(PointCommon("N", "O", "1", "H"));
  items.push_back(graph);
  items.push_back(new vTextItemDef(0, 0, 1, 1, 10, 0, "t"));
  items.push_back(new vLinkItemDef(0, 0, 1, 1, "l", "m"));
  items.push_back(new vImgItemDef(0, 0, 1, 1));
  items.push_back(new vGroupBoxItemDef(0, 0, 1, 1));
  const auto files = BuildFiles(PageOf(items));
  const std::string csv = FileText(*files, "WritablePoints.csv");
  EXPECT_EQ(csv.find('\n'), std::string::npos);
  TempFolder folder;
  folder.Write("w.csv", csv);
  // newline="" hands line ends to the csv module untouched, as its reader expects.
  const auto out =
      RunPeer("python3 -c 'import csv,sys; print(list(csv.reader(open(sys.argv[1], newline=\"\"))))' " +
              (folder / "w.csv"));
  ASSERT_TRUE(out.has_value());
  // Seven points but eight fields: a comma follows each point, the last included, so the reader
  // sees an empty field at the end.
  EXPECT_EQ(*out, "[['A.B.1.X', 'C.D.2.Y', 'C.D.3.L', 'C.D.4.G', 'C.D.5.S', 'C.D.6.T', 'C.D.7.I,\"J\"', '']]\n");
}

// A site with a single page, "Lobby". It counts the GetPage calls, so a test can see whether a
// page was fetched again.
class ScriptedSite : public ViewerSiteDEFS {
public:
  vPageDef *GetPage(const char *name) override {
    ++asked;
    if (std::string(name) != "Lobby")
      return nullptr;
    vPageDef *page = new vPageDef(PageOf({new vTextItemDef(0, 0, 100, 100, 10, 0, "Hi")}, "Lobby"));
    // Differs from the 9 that GetPageVersion returns, so the test can tell which of the two a file
    // set carries.
    page->RevisionCount = 142;
    return page;
  }
  int32_t GetPageVersion(const char *name) override { return std::string(name) == "Lobby" ? 9 : 0; }
  const char *GetSiteName() override { return "The Site"; }
  int asked = 0;
};

TEST(PageFilesSetMgr, BuildsEachPageAnewFromTheSource) {
  ScopedPageSources sources;
  auto site = std::make_shared<ScriptedSite>();
  std::unique_ptr<PageFilesSetMgr> manager(CreatePageFilesSetMgr(site));
  // An unknown page gives null, not an empty set.
  EXPECT_EQ(manager->BuildPageFileSet("Nowhere"), nullptr);
  std::unique_ptr<VSPageCollectorFileSet> first(manager->BuildPageFileSet("Lobby"));
  ASSERT_TRUE(first);
  EXPECT_STREQ(first->GetName(), "Lobby");
  EXPECT_EQ(first->GetVersion(), 9) << "the source's version, not the page's counter";
  EXPECT_NE(FileText(*first, "page.js").find("var __sitename = \"The Site\""), std::string::npos);
  std::unique_ptr<VSPageCollectorFileSet> second(manager->BuildPageFileSet("Lobby"));
  // Both sets are still alive here, so different addresses mean two separate sets.
  EXPECT_NE(first.get(), second.get());
  // One call for "Nowhere" and one for each of the two "Lobby" builds; a cached page would leave
  // the count lower.
  EXPECT_EQ(site->asked, 3);
  EXPECT_EQ(manager->GetPageVersion("Lobby"), 9);
  EXPECT_EQ(manager->GetPageVersion("Other"), 0);
}

TEST(PageSources, MissingSetOrNameGivesEmptyText) {
  // Removes a set that may still be installed, so the first load runs with none.
  SetPageSourcesFileSet(nullptr);
  EXPECT_EQ(LoadPageSource("Page.html"), "");
  ScopedPageSources sources;
  EXPECT_EQ(LoadPageSource("NoSuch_SVG.txt"), "");
  EXPECT_EQ(LoadPageSource(nullptr), "");
  EXPECT_EQ(LoadPageSource("Alarm_SVG.txt").substr(0, 14), "<g id=\"ItemID\"");
  EXPECT_NE(GetPageSourcesFileSet(), nullptr);
}

// Puts the three ways of adding a line side by side: formatted and cut, template and plain text.
TEST(LineList, FormattedLinesAreCutTemplatesCopied) {
  VSLineList lines;
  lines.AddLine("%d-%s", 5, "x");
  lines.AddLine("%s", std::string(70000, 'a').c_str());
  // As a real format this would read missing arguments, and %n would write through one. Of the
  // last three signs the first two become one and the third stays, which leaves 13 characters.
  lines.AddTemplate("%% %s %d %n %%%");
  lines.AddText(std::string(33000, 'b'));
  // The "%%" lies beyond the line limit, so this also shows that conversion goes on to the end of
  // a long template.
  lines.AddTemplate(std::string(40000, 'c') + "%%");
  ASSERT_EQ(lines.Lines().size(), 5u);
  EXPECT_EQ(lines.Lines()[0], "5-x");
  EXPECT_EQ(lines.Lines()[1].size(), 32767u);
  EXPECT_EQ(lines.Lines()[2], "% %s %d %n %%");
  EXPECT_EQ(lines.Lines()[3].size(), 33000u);
  EXPECT_EQ(lines.Lines()[4], std::string(40000, 'c') + "%");
  // The sizes of the five lines in order; the sum holds because Joined puts nothing between them.
  EXPECT_EQ(lines.Joined().size(), 3 + 32767 + 13 + 33000 + 40001u);
}

} // namespace
