/*
 * Tests build a small page from fixture items, turn it into the browser's files with BuildFiles,
 * and compare texts cut out of page.html, page.js and the other files with exact expected strings.
 * A few compare whole files instead, against golden copies on disk or against the same page read
 * back from its record. Items get their ids in the order they are drawn, so the itemID numbers in
 * the expectations depend on the mix of kinds on the page as well as on the order they were stored
 * in. The expected strings hold spaces, line ends and trailing commas, so a change of layout in
 * the generator shows up here even if a browser would not notice it.
 */
#include "webviewer/GenerateSitePage.h"

#include "base/Base64.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "base/TestPeer.h"
#include "webviewer/PageGenFixtures_test.h"
#include "webviewer/VSPageItemJS.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <limits>
#include <regex>
#include <sstream>

namespace {

using namespace pagegenfixtures;

// Gives the text between the first from and the first to after it, without the two marks. If
// either mark is missing the result is empty, so a lost object shows up as an empty string in the
// comparison that follows, not as a separate error.
std::string Between(const std::string &text, const std::string &from, const std::string &to) {
  const size_t a = text.find(from);
  if (a == std::string::npos)
    return {};
  // The search starts behind the opening mark, so a closing mark that happens to lie inside or
  // before it is not taken.
  const size_t b = text.find(to, a + from.size());
  return b == std::string::npos ? std::string() : text.substr(a + from.size(), b - a - from.size());
}

// The script object of the id: from "var <id> = {" to its "};".
std::string ObjectOf(const std::string &script, const std::string &id) {
  // The cut ends at the first line end after a closing brace and semicolon, so the UpdateValue,
  // Init and MouseUpEvent assignments behind the object are not part of it. An object declared
  // with let is not found, which is why the graph's own object is cut out with Between.
  return Between(script, "var " + id + " = {\n", "};\n");
}

// Reads in binary so that line ends and zero bytes stay as stored. A file that can't be opened
// gives an empty string, so a missing golden file fails as a difference.
std::string ReadWhole(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream b;
  b << in.rdbuf();
  return b.str();
}

class PageGeneration : public ::testing::Test {
protected:
  // GoogleTest makes a new fixture object for each test, so these page sources are in place before
  // the test body starts and are gone after it.
  ScopedPageSources sources_;
};

TEST_F(PageGeneration, TheGoldenPageGivesTheCheckedInFiles) {
  const vPageDef page = GoldenPage();
  const auto files = BuildFiles(page);
  for (const char *name : {"page.html", "page.css", "page.js", "WritablePoints.csv"}) {
    const std::string got = FileText(*files, name);
    const std::string golden = GoldenFolder() + name;
    // With the variable set, the file is written before it is read back below, so the comparison
    // then passes with whatever the generator gave. The unnamed stream closes at the end of its
    // statement; without that, the read could miss buffered text.
    if (std::getenv("QUILLON_REGENERATE_GOLDEN"))
      std::ofstream(golden, std::ios::binary) << got;
    EXPECT_EQ(got, ReadWhole(golden)) << name;
  }
  // The loop above leaves the background image out: here it has to exist, while its bytes are
  // compared in the record test.
  EXPECT_EQ(Names(*files),
            (std::vector<std::string>{"WritablePoints.csv", "bgimg.png", "page.css", "page.html", "page.js"}));
}

// The golden page as its record, which is also a seed of the page fuzz
// target: read back, it gives the same files.
TEST_F(PageGeneration, TheGoldenPageRecordReadsBackToTheSameFiles) {
  const vPageDef page = GoldenPage();
  RefHolder<bStreamPlus> stream(CreatebStreamPlus(4096));
  {
    // The writer lives in its own scope so that it is destroyed before the stream's bytes are
    // taken below; anything it still writes on its way out is then in the record.
    pStreamWriter parent(stream.get(), 0, 0);
    page.Write(parent);
  }
  // The size is passed along because a binary record may hold zero bytes, at which a plain C
  // string would end.
  const std::string record(reinterpret_cast<const char *>(stream->Data()), static_cast<size_t>(stream->Size()));
  const std::string seed = std::string(QUILLON_SOURCE_DIR) + "/fuzz/corpus/fuzz_site_page/golden_page";
  if (std::getenv("QUILLON_REGENERATE_GOLDEN"))
    std::ofstream(seed, std::ios::binary) << record;
  // The record is read back from the disk, so the rest of the test works on the stored seed and
  // not on the bytes just made. A stale seed is reported by the comparison and still goes through
  // the reader.
  const std::string stored = ReadWhole(seed);
  EXPECT_EQ(stored, record);
  // The wrapper is given a pointer into stored, which is declared earlier and so outlives both the
  // wrapper and the reader.
  BlobWrapper blob(stored.data(), static_cast<int32_t>(stored.size()));
  pStreamReader reader(&blob);
  vPageDef again;
  // This one stops the test, since comparing files built from a page that was not fully read would
  // tell nothing.
  ASSERT_TRUE(again.Read(reader));
  const auto once = BuildFiles(page);
  const auto twice = BuildFiles(again);
  for (const char *name : {"page.html", "page.css", "page.js", "WritablePoints.csv", "bgimg.png"})
    EXPECT_EQ(FileText(*once, name), FileText(*twice, name)) << name;
}

TEST_F(PageGeneration, GroupBoxesTakeTheFirstIdsThenImagesThenTheRestInStoredOrder) {
  auto *first = new vGroupBoxItemDef(0, 0, 100, 100);
  auto *second = new vGroupBoxItemDef(0, 0, 100, 100);
  // Stored as text, box, image, box. The box pass takes 0000 and 0001, the image pass 0002, and
  // the text, though stored first, gets 0003.
  const vPageDef page =
      PageOf({new vTextItemDef(0, 0, 100, 100, 10, 0, "T"), first, new vImgItemDef(0, 0, 10, 10), second});
  const auto files = BuildFiles(page);
  const std::string html = FileText(*files, "page.html");
  // The pattern needs id, transform and class side by side in this order, so it picks up the item
  // groups and skips other elements that merely have a class.
  const std::regex id("id=\"(itemID[0-9]{4})\" transform=\"[^\"]*\" class=\"([A-Za-z]+)\"");
  std::vector<std::string> order;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), id); it != std::sregex_iterator(); ++it)
    order.push_back((*it)[1].str() + " " + (*it)[2].str());
  EXPECT_EQ(order, (std::vector<std::string>{"itemID0000 GroupBox", "itemID0001 GroupBox", "itemID0002 IMG",
                                             "itemID0003 Text"}));
  // Item sizes are in hundredths of a pixel: 100 x 100 becomes a rectangle of 1 x 1.
  EXPECT_NE(html.find("class=\"GroupBox\"><rect width=\"1\" height=\"1\"/>"), std::string::npos);
  const std::string script = FileText(*files, "page.js");
  // A group box still gets a script object, holding nothing but its id and followed by no function
  // assignments. An image gets none, as the next test shows.
  EXPECT_NE(script.find("var itemID0000 = {\nid_name : \"itemID0000\",\n};\n\n"), std::string::npos);
  // Group boxes and images are in no list.
  EXPECT_NE(script.find("var PageItems = [itemID0003];\n"), std::string::npos);
}

TEST_F(PageGeneration, APageOfImagesOnlyHasNoScriptNorWritablePoints) {
  vPageDef page = PageOf({new vImgItemDef(0, 0, 10, 10), new vImgItemDef(100, 100, 10, 10)});
  page.BackgroundImage.reset(BytesBlob("JFIF"));
  page.BackgroundImageKind = 2; // JPEG
  const auto files = BuildFiles(page);
  EXPECT_EQ(Names(*files), (std::vector<std::string>{"bgimg.jpg", "page.css", "page.html"}));
  const FileLookup background = files->GetFile("bgimg.jpg");
  EXPECT_EQ(background.kind, 101);
  EXPECT_EQ(std::string(background.data, static_cast<size_t>(background.size)), "JFIF");
  for (const char *missing : {"page.js", "WritablePoints.csv"}) {
    const FileLookup file = files->GetFile(missing);
    EXPECT_EQ(file.status, 1) << missing;
    EXPECT_EQ(file.message, "File Not Found");
    // EXPECT_STREQ fails on a null pointer, so the lookup of a missing file has to give a real
    // empty string that callers can read without a check.
    EXPECT_STREQ(file.data, "");
    EXPECT_EQ(file.size, 0);
  }
  EXPECT_NE(FileText(*files, "page.html").find("background-image: url('bgimg.jpg'); background-repeat: no-repeat; "
                                               "background-size: 100% 100%; background-color: RGB(240,240,240);"),
            std::string::npos);
}

TEST_F(PageGeneration, EachKindLoadsItsTemplate) {
  struct Case {
    int32_t kind;
    bool bare;
    const char *svgClass;
  };
  // The class shows which template was loaded. Most bare kinds add ND at the end, the spinner has
  // it in front, and kinds 17 and 22 use one template for both forms.
  const Case cases[] = {
      {3, false, "Numeric"},      {3, true, "NumericND"},   {4, false, "BarGraph"},   {4, true, "BarGraphND"},
      {5, false, "LED"},          {5, true, "LEDND"},       {8, false, "Gauge"},      {8, true, "GaugeND"},
      {9, false, "HBarGraph"},    {9, true, "HBarGraphND"}, {11, false, "Switch"},    {11, true, "SwitchND"},
      {12, false, "Valve"},       {12, true, "ValveND"},    {13, false, "Spinner"},   {13, true, "NDSpinner"},
      {14, false, "Fan"},         {14, true, "FanND"},      {15, false, "Heat"},      {15, true, "HeatND"},
      {16, false, "Cool"},        {16, true, "CoolND"},     {17, false, "Alarm"},     {17, true, "Alarm"},
      {18, false, "Pump"},        {18, true, "PumpND"},     {19, false, "VValve"},    {19, true, "VValveND"},
      {20, false, "DnyText"},     {20, true, "DnyTextND"},  {21, false, "SmallGraph"}, {21, true, "SmallGraphND"},
      {22, false, "DIGITALIMG"},  {22, true, "DIGITALIMG"},
  };
  for (const Case &c : cases) {
    const vPageDef page = PageOf({PointItem(c.kind, PointCommon("C", "M", "1", "P", false, c.bare))});
    const std::string html = FileText(*BuildFiles(page), "page.html");
    // The closing quote behind the class is part of the search: without it, Numeric would also
    // match NumericND and a wrong template would pass.
    EXPECT_NE(html.find(std::string("id=\"itemID0000\" transform=\"translate(10 20) scale(1.000000 1.000000)\" "
                                     "class=\"") + c.svgClass + "\""),
              std::string::npos)
        << c.kind << (c.bare ? " bare" : "");
  }
}

TEST_F(PageGeneration, ScaleFieldsOfAPointWithABlankNameAreEmpty) {
  // A name of a blank and a comma counts as no name. The bar graph then drops its units and both
  // range ends, while the numeric item with the same fields still shows degC, -5 and 250.
  vItemCommon blank = PointCommon("C", "M", "1", " ,");
  blank.Minimum = -5.0f;
  blank.Maximum = 250.0f;
  vItemCommon unset = PointCommon("C", "M", "1", "P");
  // A minimum of -1.0e37 stands for a value that is not set, so its text stays empty. The maximum
  // beside it is written as usual, which shows that the two ends are judged separately.
  unset.Minimum = -1.0e37f;
  const vPageDef page = PageOf(
      {PointItem(kItemBarGraph, blank), PointItem(kItemNumeric, blank), PointItem(kItemGauge, unset)});
  const std::string html = FileText(*BuildFiles(page), "page.html");
  EXPECT_NE(html.find("class=\"BarGraph\"><text class=\"units\"></text><text class=\"min\"></text>"
                      "<text class=\"max\"></text>"),
            std::string::npos);
  EXPECT_NE(html.find("class=\"Numeric\"><text class=\"units\">degC</text><text class=\"min\">-5</text>"
                      "<text class=\"max\">250</text>"),
            std::string::npos);
  EXPECT_NE(html.find("class=\"Gauge\"><text class=\"units\">degC</text><text class=\"min\"></text>"
                      "<text class=\"max\">100</text>"),
            std::string::npos);
}

// The range ends come without decimals, rounded as the page script rounds
// them when it writes them again: a half away from zero, no "-0", and no
// text for what is no number.
TEST_F(PageGeneration, RangeEndsRoundAsThePageScriptRoundsThem) {
  // The halves are chosen to tell the roundings apart: rounding to even would give 20 and -2 for
  // 20.5 and -2.5, and adding a half and rounding down would give -2 for the second.
  const struct {
    float min, max;
    const char *minText, *maxText;
  } cases[] = {
      {20.5f, -2.5f, "21", "-3"},
      {-0.4f, 0.5f, "0", "1"},
      {-0.0f, 99.49f, "0", "99"},
      {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), "", ""},
  };
  for (const auto &c : cases) {
    vItemCommon common = PointCommon("C", "M", "1", "P");
    common.Minimum = c.min;
    common.Maximum = c.max;
    const std::string html = FileText(*BuildFiles(PageOf({PointItem(kItemNumeric, common)})), "page.html");
    EXPECT_NE(html.find(std::string("<text class=\"min\">") + c.minText + "</text><text class=\"max\">" +
                        c.maxText + "</text>"),
              std::string::npos)
        << c.min << " " << c.max;
  }
}

TEST_F(PageGeneration, TheBareNumericTakesItsColourTwice) {
  vItemCommon common = PointCommon("C", "M", "1", "P", false, true);
  common.Red = 1;
  common.Green = 2;
  common.Blue = 3;
  const std::string html = FileText(*BuildFiles(PageOf({PointItem(kItemNumeric, common)})), "page.html");
  // The colour goes into the first two places of the marker. The template's third one is expected
  // to come through untouched, so a change to replacing all of them fails here.
  EXPECT_NE(html.find("<text fill=\"rgb(1, 2, 3)\" stroke=\"rgb(1, 2, 3)\" class=\"units\">degC</text>"
                      "<text fill=\"__COLOR__\"/>"),
            std::string::npos);
}

TEST_F(PageGeneration, GraphCurvesStackDigitalBandsAndCycleColours) {
  auto *graph = new vHistGraphItemDef(0, 0, 60000, 30000);
  for (int i = 0; i < 4; ++i) {
    vItemCommon curve = PointCommon("C", "M", "7", ("D" + std::to_string(i)).c_str());
    // Curve 1 is the one analog curve among three digital ones, so the test sees both how the two
    // lists are split and that the point ids keep the stored order.
    curve.Digital = i != 1;
    graph->Curves.push_back(curve);
  }
  graph->Span = 60.0; // one minute: home_minutes is at least 5
  graph->Live = 0;
  SetFixedText(graph->StaticTime, "2026-12-01 00:00");
  const std::string script = FileText(*BuildFiles(PageOf({graph})), "page.js");
  // 30000 x 600 / 60000 - 271 = 29; (29 + 125) x 40 / 300 = 20.
  const long long band = 20;
  EXPECT_EQ(HistGraphJS::HeightAdder(60000, 30000), 29);
  // The division is in whole numbers: 154 x 40 = 6160, and 6160 / 300 = 20.53 is cut to 20.
  EXPECT_EQ(HistGraphJS::Band(29), band);
  const std::string first = ObjectOf(script, "itemID0000Pnt0");
  // The first digital curve is not shifted, and its minimum is printed as a negative zero, which
  // the text has to match. The third one, further down, runs from -5 to 15: moved down by 5 but
  // still one band of 20 high.
  EXPECT_NE(first.find("minv : -0.000000,\nmaxv : 20.000000,\ndeltav : 20,\ndigital : true,\ncolor : \"black\",\n"),
            std::string::npos)
      << first;
  EXPECT_NE(ObjectOf(script, "itemID0000Pnt1").find("minv : 0.000000,\nmaxv : 100.000000,\ndeltav : 100.000000,\n"
                                                     "digital : false,\ncolor : \"black\",\n"),
            std::string::npos);
  EXPECT_NE(ObjectOf(script, "itemID0000Pnt3").find("minv : -5.000000,\nmaxv : 15.000000,\ndeltav : 20,\n"
                                                     "digital : true,\ncolor : \"green\",\n"),
            std::string::npos);
  const std::string own = Between(script, "let itemID0000 = {\n", "};\n");
  // The object is compared whole, so an added or reordered field fails. Both lists name the point
  // objects in stored order, with a comma after the last one too.
  EXPECT_EQ(own, "name : \"itemID0000\",\nhome_minutes : 5,\nlive : false,\ntstatic : \"2026-12-01 00:00\",\n"
                 "plottitle : \"\",\nheight_adder : 29,\nalgcurves : [itemID0000Pnt1, ],\n"
                 "dgtcurves : [itemID0000Pnt0, itemID0000Pnt2, itemID0000Pnt3, ],\n");
  EXPECT_NE(script.find("};\nitemID0000.Init = Graph_Init;\n\n"), std::string::npos);
  EXPECT_NE(script.find("var UpdateHistItems = [itemID0000];\n"), std::string::npos);
  // A graph gets its data through the history list, so neither it nor its curves may be in the
  // list of items polled for current values.
  EXPECT_EQ(script.find("var GetVItems"), std::string::npos);
  // The graph is placed on its own anchor, scaled to its width.
  EXPECT_NE(FileText(*BuildFiles(PageOf({new vHistGraphItemDef(0, 0, 30000, 100)})), "page.html")
                .find("id=\"itemID0000\" transform=\"translate(0 0) scale(0.500000 0.500000)\" class=\"Hist\""),
            std::string::npos);
}

TEST_F(PageGeneration, AGraphOfNoWidthHasNoHeightAdder) {
  // Zero would be a division by zero in the height formula, and -600 would give 30000 x 600 / -600
  // - 271 = -30271. Both have to end as a height adder of 0.
  for (int32_t width : {0, -600}) {
    auto *graph = new vHistGraphItemDef(0, 0, width, 30000);
    vItemCommon curve = PointCommon("C", "M", "1", "D");
    // The curve is digital because the band height shows up in the range of digital curves; an
    // analog one would keep its own 0 to 100.
    curve.Digital = 1;
    graph->Curves.push_back(curve);
    const std::string script = FileText(*BuildFiles(PageOf({graph})), "page.js");
    EXPECT_NE(script.find("height_adder : 0,\n"), std::string::npos) << width;
    // The band follows: (0 + 125) x 40 / 300 = 16.
    EXPECT_NE(script.find("maxv : 16.000000,\ndeltav : 16,\n"), std::string::npos) << width;
  }
}

TEST_F(PageGeneration, SmallGraphMinutesRoundHalvesAway) {
  const struct {
    float span;
    // The span is in seconds: 90 / 60 = 1.5 gives 2, 30 / 60 = 0.5 gives 1 and 20 / 60 = 0.33
    // gives 0. The floor of 5 minutes that the large graph has does not apply here.
    const char *minutes;
  } cases[] = {{90.0f, "minutes : 2,\n"}, {30.0f, "minutes : 1,\n"}, {20.0f, "minutes : 0,\n"},
               {7200.0f, "minutes : 120,\n"}};
  for (const auto &c : cases) {
    vItemCommon common = PointCommon("C", "M", "1", "P");
    common.Span = c.span;
    const std::string script = FileText(*BuildFiles(PageOf({PointItem(kItemSmallGraph, common)})), "page.js");
    EXPECT_NE(script.find(c.minutes), std::string::npos) << c.span;
    EXPECT_NE(script.find("var UpdateHistSmallItems = [itemID0000];\n"), std::string::npos);
    EXPECT_EQ(script.find("var GetVItems"), std::string::npos);
  }
}

TEST_F(PageGeneration, AlarmLabelsAndValueTables) {
  vItemCommon alarm = PointCommon("C", "M", "1", "A");
  // Labels are split at line ends with or without a carriage return, and empty lines are dropped.
  // A lone carriage return does not start a new label: what follows it, here Four, is lost.
  SetFixedText(alarm.AlarmLabels, "One\r\n\r\nTwo\nThree\rFour");
  alarm.SilentAlarm = 1;
  auto *dny = new vDnyTextItemDef(0, 0, 100, 100, PointCommon("C", "M", "1", "T"));
  // A row needs exactly two fields, the first a number. The rows with three fields, with x, with
  // alert(1) and with 4 alone are dropped; a quoted comma stays in the text, and 007.5 is written
  // as 7.5. The number goes into the script without quotes, so letting other text through would
  // put it there as code.
  SetFixedText(dny->StateTexts, "1,On,extra\r\n2,\"A, B\"\r\nx,Text\r\n007.5,Leading\r\n\r\n-3,Minus\r\nalert(1),X\r\n"
                                "4");
  const std::string script = FileText(*BuildFiles(PageOf({PointItem(kItemAlarm, alarm), dny})), "page.js");
  // The blank line straight after Init shows that an alarm gets no MouseUpEvent, so a click on it
  // does not start a write.
  EXPECT_NE(script.find("slientalarm : true,\nalarmlable : [\"One\", \"Two\", \"Three\", ],\n};\n"
                        "itemID0000.UpdateValue = Alarm_UpdateValue;\nitemID0000.Init = Alarm_Init;\n\n"),
            std::string::npos)
      << script;
  EXPECT_NE(script.find("txttable : [{v:2, txt:\"A, B\"},{v:7.5, txt:\"Leading\"},{v:-3, txt:\"Minus\"},],\n};\n"
                        "itemID0001.Init = DnyText_Init;\nitemID0001.UpdateValue = DnyText_UpdateValue;\n\n"),
            std::string::npos)
      << script;
  EXPECT_NE(script.find("textsize : \"30\",\ntextbold : \"false\",\ntextrgb : \"rgb(0,0,0)\",\n"), std::string::npos);
  // The alarm is read but never written by the browser.
  EXPECT_NE(script.find("var GetVItems = [itemID0000, itemID0001];\n"), std::string::npos);
}

TEST_F(PageGeneration, ImagesAreDataAddressesThatDecodeToTheirBytes) {
  // The decoding is left to the base64 program, so a mistake shared by our own encoder and decoder
  // can't hide. Where the program is missing, the test is skipped.
  SKIP_WITHOUT_PEER(RunPeer("base64 --version >/dev/null 2>&1").has_value(), "base64");
  const vPageDef page = GoldenPage();
  const std::string html = FileText(*BuildFiles(page), "page.html");
  std::vector<std::string> decoded;
  const std::regex uri("data:image/png;base64,([A-Za-z0-9+/=]*)");
  TempFolder folder;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), uri); it != std::sregex_iterator(); ++it) {
    folder.Write("b64", (*it)[1].str());
    const auto out = RunPeer("base64 -d " + (folder / "b64"));
    ASSERT_TRUE(out.has_value());
    decoded.push_back(*out);
  }
  // The lengths are given because the bytes hold zeros: 10 bytes of header and marks plus the 5 of
  // image make 15, and 3 + 1 + 5 make 9. Without them the expected strings would end at the first
  // zero.
  EXPECT_EQ(decoded, (std::vector<std::string>{std::string("\x89PNG\r\n\x1a\n\0\xff" "image", 15),
                                               std::string("off\0image", 9), "on image bytes"}));
  // An image without bytes refers to its project image by name.
  EXPECT_NE(html.find("<image width=\"32\" height=\"24\" href=\"0123ABCD.jpg\"/>"), std::string::npos);
}

TEST_F(PageGeneration, ACustomDigitalItemWithoutImagesNamesThem) {
  // PointItem returns the base type; the cast reaches the image fields and gives null if the kind
  // were ever built as another class.
  auto *digital = dynamic_cast<vDigitalImgItemDef *>(PointItem(kItemCustomDigital, PointCommon("C", "M", "1", "P")));
  SetFixedText(digital->FirstImageName, "off.png");
  SetFixedText(digital->SecondImageName, "on.png");
  auto *second = dynamic_cast<vDigitalImgItemDef *>(PointItem(kItemCustomDigital, PointCommon("C", "M", "1", "Q")));
  // The single byte A is 01000001, which splits into 010000 and, filled up with zeros, 010000.
  // That is Q twice, then two signs of padding: QQ== in the address below.
  second->FirstImage.reset(BytesBlob("A"));
  const std::string html = FileText(*BuildFiles(PageOf({digital, second})), "page.html");
  EXPECT_NE(html.find("<image width=\"100\" height=\"50\" href=\"off.png\"/><image width=\"100\" height=\"50\" "
                      "href=\"on.png\"/><rect class=\"disabled\" width=\"100\" height=\"50\"/>"),
            std::string::npos);
  // Only the first has bytes: the second image's placeholders stay.
  EXPECT_NE(html.find("href=\"data:image/png;base64,QQ==\"/><image width=\"100\" height=\"50\" "
                      "href=\"_hreftype2__imgdata2_\"/>"),
            std::string::npos);
}

TEST_F(PageGeneration, ResizeTablesRewriteEveryNumberText) {
  // 250 x 100 pixels: x offset 250 - 201.1, y offset 100 - 80.4.
  auto *dny = new vDnyTextItemDef(0, 0, 25000, 10000, PointCommon("C", "M", "1", "T"));
  vItemCommon small = PointCommon("C", "M", "1", "S");
  // The small graph is measured against 345 x 248.8 pixels, which gives the offsets 400 - 345 = 55
  // and 300 - 248.8 = 51.2.
  const vPageDef page = PageOf({dny, PointItem(kItemSmallGraph, small, 0, 0, 40000, 30000)});
  const std::string html = FileText(*BuildFiles(page), "page.html");
  // The offset is added to the number and not scaled: 196.08 + 48.9 = 244.980 across and 75 + 19.6
  // = 94.600 down. The results are written with three decimals even where they end in zeros.
  EXPECT_NE(html.find("<rect width=\"244.980\" height=\"94.600\"/><line x1=\"249.980\" y1=\"99.600\" "
                      "y2=\"85.320\"/><text x=\"244.980\">value</text>"),
            std::string::npos)
      << html;
  // 400 x 300: x offset 55, y offset 51.2.
  EXPECT_NE(html.find("<rect x=\"393.785\" y=\"292.408\"/><rect x=\"400.985\" y=\"299.608\"/><line x1=\"401.135\" "
                      "x2=\"393.935\" y1=\"271.200\"/><text x=\"383.000\">t</text>"),
            std::string::npos)
      << html;
}

TEST_F(PageGeneration, LinksAndTextsWriteTheirObjects) {
  auto *text = new vTextItemDef(0, 0, 100, 100, 13, 1, "Hello");
  text->Red = 4;
  // The width of 12345 hundredths is cut to 123 pixels, and the text's middle, half of that, is
  // cut to 61.
  auto *link = new vLinkItemDef(0, 0, 12345, 100, "Go", "Floor2");
  const auto files = BuildFiles(PageOf({text, link}));
  const std::string script = FileText(*files, "page.js");
  EXPECT_NE(script.find("var itemID0000 = {\nid_name : \"itemID0000\",\ntextvalue : \"Hello\",\n"
                        "textsize : \"32\",\ntextbold : \"true\",\ntextrgb : \"rgb(4,0,0)\",\n};\n"
                        "itemID0000.Init = Text_Init;\n\n"),
            std::string::npos);
  EXPECT_NE(script.find("var itemID0001 = {\nid_name : \"itemID0001\",\nlinkname : \"Go\",\nlinkurl : \"Floor2\",\n"
                        "};\nitemID0001.Init = Link_Init;\n\n"),
            std::string::npos);
  EXPECT_NE(FileText(*files, "page.html").find("<rect width=\"123\" height=\"20\"/><text x=\"61\">link</text>"),
            std::string::npos);
}

TEST_F(PageGeneration, APointObjectHasTheBaseFieldsInOrder) {
  vItemCommon common = PointCommon("Plant", "RS485", "12abc", "AV5");
  // The line break has to arrive in the script as the escapes \r\n; a raw one inside a quoted
  // string would be a syntax error and stop the whole page script.
  SetFixedText(common.Description, "Line one\r\nLine two");
  // The first three numbers become color1 to color3, written as whole numbers; the last two become
  // the thresholds, with six decimals.
  common.Colors = {1, 2, 3, 4.5f, 6.0f};
  common.HideWhenOff = 1;
  const std::string script = FileText(*BuildFiles(PageOf({PointItem(kItemBarGraph, common)})), "page.js");
  // The comparison covers the object from its first to its last field. The device text 12abc comes
  // out as the bare number 12, and deltav is maxv less minv.
  EXPECT_EQ(ObjectOf(script, "itemID0000"),
            "id_name : \"itemID0000\",\nctrl : \"Plant\",\ncomm : \"RS485\",\ndev : 12,\nname : \"AV5\",\n"
            "descText : \"Line one\\r\\nLine two\",\nunits : \"degC\",\ndp : 1,\nlable : \"Label\",\n"
            "minv : 0.000000,\nmaxv : 100.000000,\ndeltav : 100.000000,\nreadonly : false,\nnodecoration : false,\n"
            "hidewhenoff : true,\nautoscale : false,\ncolor1 : 1,\ncolor2 : 2,\ncolor3 : 3,\n"
            "threshold1 : 4.500000,\nthreshold2 : 6.000000,\n");
  EXPECT_NE(script.find("};\nitemID0000.UpdateValue = BarGraph_UpdateValue;\nitemID0000.Init = BarGraph_Init;\n"
                        "itemID0000.MouseUpEvent = function(e) { BarGraph_MouseClick(e, itemID0000); };\n\n"),
            std::string::npos);
}

// A plain test without the fixture, as parsing a number needs no page sources.
TEST(DeviceNumbers, AreTheLeadingDigits) {
  EXPECT_EQ(DeviceNumber("12"), 12);
  EXPECT_EQ(DeviceNumber("12abc"), 12);
  EXPECT_EQ(DeviceNumber(" -3"), -3);
  // Text without leading digits gives 0, the same as an empty text, so a caller can't tell it from
  // device 0.
  EXPECT_EQ(DeviceNumber("abc"), 0);
  EXPECT_EQ(DeviceNumber(""), 0);
  // A number too large for 32 bits stops at the largest value, 2147483647, and does not wrap round
  // to some other device.
  EXPECT_EQ(DeviceNumber("99999999999999999999"), 2147483647);
}

} // namespace
