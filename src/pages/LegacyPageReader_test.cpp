/*
 * Builds old-layout viewer pages as bytes, reads them back with ReadLegacyPage and compares the
 * resulting page and items with expected values. Most tests fill an OldPage, let the fixtures turn
 * it into a project record holding one page, and pass that through ReadOld; the damage tests put
 * broken records or cut-off bodies in its place. A FakeProject serves as the parent where
 * notifications are counted, and null stands in for it elsewhere. The last test reads a file
 * written by a separate Python script, so that an error shared by the C++ fixtures and the reader
 * would still show.
 */
#include "pages/LegacyPageReader.h"

#include "pages/LegacyPageFixtures_test.h"
#include "pages/PageFixtures_test.h"
#include "base/TestPeer.h"
#include "pages/PointItemDef.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <typeinfo>
#include <vector>

using namespace legacyfixtures;
using pagefixtures::FakeProject;

namespace {

// Reads the first page nested in the outermost record of bytes. The stream reader ends with this
// call, and callers often pass a temporary byte vector, so the returned page must hold its own
// copies of everything the tests look at later.
RefHolder<PageDef> ReadOld(const Bytes &bytes, PageDefParent *parent, const char **error = nullptr) {
  pStreamReader reader(bytes.data(), static_cast<int32_t>(bytes.size()));
  return ReadLegacyPage(parent, reader, error);
}

// Joins the four address parts with dots, for example "NC1.COMM1.5.AV1". An empty part keeps its
// dot, so an address without a point ends in one, as in "NC2.COMM3.9.".
std::string PathText(const ItemPointPath &path) {
  return std::string(path.controller) + "." + path.comm + "." + path.device + "." + path.point;
}

// ---------------------------------------------------------------- pages

TEST(LegacyPage, EmptyPageTakesTheDefaultsAndTheStoredTexts) {
  FakeProject project;
  OldPage old;
  old.scale = 0.5;
  old.name = "Overview";
  old.title = "Plant overview";
  RefHolder<PageDef> page = ReadOld(StoredOldPage(old), &project);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->ItemCount(), 0);
  int32_t width = 0, height = 0, red = 0, green = 0, blue = 0;
  page->GetSize(width, height);
  page->GetBackColor(red, green, blue);
  EXPECT_EQ(width, 1700);
  EXPECT_EQ(height, 900);
  EXPECT_EQ(red, 240);
  EXPECT_EQ(green, 240);
  EXPECT_EQ(blue, 240);
  EXPECT_DOUBLE_EQ(page->GetScale(), 0.5);
  EXPECT_STREQ(page->GetName(), "Overview");
  EXPECT_STREQ(page->GetTitle(), "Plant overview");
  EXPECT_EQ(project.changes, 1); // the new page; its name is set without notice
  // A new header's counter starts at 100 and making the page adds one. Reading the scale and the
  // title must add nothing.
  EXPECT_EQ(page->GetRevision(), 101);
}

TEST(LegacyPage, EveryOldKindBecomesItsItemAndUnknownKindsConsumeNothing) {
  FakeProject project;
  OldPage old;
  // Nine stored items give seven page items, because kOldUnused and 77 stand as bare kind codes
  // with no geometry or record behind them. The reader has to take the very next number as a new
  // kind code; if it skipped even one record there, the items that follow would be misread. Each
  // geometry is four consecutive numbers, so X alone identifies an item and predicts the other
  // three values.
  old.items = {
      PointItem(kOldBarGraph, {1, 2, 3, 4}, OldCord("NC1", "COMM1", 5, "AV1"), 1, 103, "Supply", "Supply air"),
      Raw([](pStreamW &w) { w.PutInt32(kOldUnused); }),
      PointItem(kOldLED, {5, 6, 7, 8}, OldCord("NC1", "COMM2", 12, "DO3"), 0, 102),
      TextItem(5, {9, 10, 11, 12}, 0, "Heading"),
      Raw([](pStreamW &w) { w.PutInt32(77); }),
      LinkItem({13, 14, 15, 16}, "Go to boiler", "Boiler"),
      PointItem(kOldNumeric, {17, 18, 19, 20}, OldCord("NC2", "COMM1", 1, "AI2"), 0, 102),
      GraphItem({21, 22, 23, 24}, 101, {OldCord("NC1", "COMM1", 5, "AV1"), OldCord("NC2", "COMM3", 9, "AI7")}),
      TextItem(6, {25, 26, 27, 28}, 2, "Note"),
  };
  RefHolder<PageDef> page = ReadOld(StoredOldPage(old), &project);
  ASSERT_TRUE(page);

  struct Expected {
    const std::type_info &type;
    int32_t kind;
    int32_t x;
  };
  // Lists the page items in stored order with the two dropped kinds left out. Old kinds 5 and 6
  // both end up as kItemText, at X 9 and X 25.
  const std::vector<Expected> expected = {
      {typeid(AnalogItemDef), kItemBarGraph, 1}, {typeid(DigitalItemDef), kItemLED, 5},
      {typeid(TextItemDef), kItemText, 9},       {typeid(LinkItemDef), kItemLink, 13},
      {typeid(AnalogItemDef), kItemNumeric, 17}, {typeid(GraphItemDef), kItemGraph, 21},
      {typeid(TextItemDef), kItemText, 25},
  };
  ASSERT_EQ(page->ItemCount(), static_cast<int32_t>(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) {
    PageItemDef *item = page->Item(static_cast<int32_t>(i));
    SCOPED_TRACE(i);
    // typeid on the dereferenced pointer gives the item's exact dynamic class, so a mere base or a
    // further derived class would not match.
    EXPECT_EQ(typeid(*item), expected[i].type);
    EXPECT_EQ(item->Kind(), expected[i].kind);
    const vPageItemDef &def = item->GetVDef();
    EXPECT_EQ(def.X, expected[i].x);
    EXPECT_EQ(def.Y, expected[i].x + 1);
    EXPECT_EQ(def.Width, expected[i].x + 2);
    EXPECT_EQ(def.Height, expected[i].x + 3);
    EXPECT_EQ(item->GetPage(), page.get());
  }
  // One report for the page, one per item appended and one more per point set.
  EXPECT_EQ(project.changes, 1 + 7 + 3);
  // The counter moves in step with the notifications: 101 after the page is made, then seven
  // appended items and three points (bar graph, LED, numeric) give 111. The graph's two curve
  // addresses add nothing of their own.
  EXPECT_EQ(page->GetRevision(), 101 + 7 + 3);
  // The title is the last field of the page record, so reading it correctly also shows that the
  // items before it were consumed to the exact byte.
  EXPECT_STREQ(page->GetTitle(), "Boiler room");

  // Indexes from here on count page items, not stored ones: the link is the sixth stored item but
  // Item(3), since two stored kinds before it were dropped. The pointers are borrowed from the
  // page and are valid while its holder lives.
  auto *bar = dynamic_cast<AnalogItemDef *>(page->Item(0));
  EXPECT_EQ(PathText(bar->GetPointRef()), "NC1.COMM1.5.AV1");
  EXPECT_EQ(bar->GetVDef().Common.ReadOnly, 1);
  EXPECT_EQ(bar->GetVDef().PointFlag, 1);
  auto *led = dynamic_cast<DigitalItemDef *>(page->Item(1));
  EXPECT_EQ(PathText(led->GetPointRef()), "NC1.COMM2.12.DO3");
  EXPECT_EQ(led->GetVDef().Common.ReadOnly, 0);
  auto *link = dynamic_cast<LinkItemDef *>(page->Item(3));
  EXPECT_STREQ(link->GetVDef().LinkName, "Go to boiler");
  EXPECT_STREQ(link->GetVDef().LinkTarget, "Boiler");
  EXPECT_EQ(link->GetVDef().Width, 15); // the stored width, not a constant
  auto *graph = dynamic_cast<GraphItemDef *>(page->Item(5));
  ASSERT_EQ(graph->GetVDef().CurveCount(), 2);
  EXPECT_EQ(PathText(graph->GetVDef().Curves[0].PointPath), "NC1.COMM1.5.AV1");
  EXPECT_EQ(PathText(graph->GetVDef().Curves[1].PointPath), "NC2.COMM3.9.AI7");
}

// A version 102 point record carries no texts, so the label falls back to the point name "AV1" and
// the description stays empty. Version 103 supplies both, cut to what the current item can hold:
// 80 characters of label become 63, and 1500 of description become 1023.
TEST(LegacyPage, PointRecordVersionDecidesLabelAndDescription) {
  OldPage old;
  old.items = {
      PointItem(kOldNumeric, {}, OldCord("NC1", "COMM1", 5, "AV1"), 0, 102),
      PointItem(kOldNumeric, {}, OldCord("NC1", "COMM1", 5, "AV2"), 0, 103, "Return", "Return water"),
      PointItem(kOldNumeric, {}, OldCord("NC1", "COMM1", 5, "AV3"), 0, 103, std::string(80, 'L'),
                std::string(1500, 'D')),
  };
  RefHolder<PageDef> page = ReadOld(StoredOldPage(old), nullptr);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->ItemCount(), 3);
  const vItemCommon &v102 = dynamic_cast<AnalogItemDef *>(page->Item(0))->GetVDef().Common;
  EXPECT_STREQ(v102.Label, "AV1");
  EXPECT_STREQ(v102.Description, "");
  const vItemCommon &v103 = dynamic_cast<AnalogItemDef *>(page->Item(1))->GetVDef().Common;
  EXPECT_STREQ(v103.Label, "Return");
  EXPECT_STREQ(v103.Description, "Return water");
  const vItemCommon &longTexts = dynamic_cast<AnalogItemDef *>(page->Item(2))->GetVDef().Common;
  EXPECT_EQ(std::string(longTexts.Label), std::string(63, 'L'));
  EXPECT_EQ(std::string(longTexts.Description), std::string(1023, 'D'));
  // Everything the old layout does not hold keeps today's defaults.
  EXPECT_EQ(v103.UseBlockLabel, 1);
  EXPECT_EQ(v103.UseBlockFormat, 1);
  EXPECT_FLOAT_EQ(v103.Maximum, 100.0f);
}

TEST(LegacyPage, TextStylesGiveFontSizeAndBold) {
  struct Case {
    int32_t style;
    int32_t fontSize;
    uint8_t bold;
  };
  // Style 0 gives size 12 and style 2 gives size 8, both not bold. The other values tried,
  // including the negative one, give 18 bold, so an unfamiliar style still yields a readable item
  // and does not refuse the page.
  const std::vector<Case> cases = {{0, 12, 0}, {2, 8, 0}, {7, 18, 1}, {1, 18, 1}, {-1, 18, 1}};
  for (const Case &c : cases) {
    OldPage old;
    old.items = {TextItem(kOldText, {1, 1, 1, 1}, c.style, "Pumps")};
    RefHolder<PageDef> page = ReadOld(StoredOldPage(old), nullptr);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->ItemCount(), 1);
    const vTextItemDef &text = dynamic_cast<TextItemDef *>(page->Item(0))->GetVDef();
    EXPECT_EQ(text.FontSize, c.fontSize) << c.style;
    EXPECT_EQ(text.Bold, c.bold) << c.style;
    EXPECT_STREQ(text.Text, "Pumps");
    EXPECT_EQ(text.Red + text.Green + text.Blue, 0);
  }
}

TEST(LegacyPage, GraphSpanComesFromTheWindowFromVersion101) {
  struct Case {
    uint32_t version;
    int32_t row;
    double span;
  };
  // Row 13 is used under both versions to show that the version decides: a version 100 record
  // keeps the span of 600 whatever the row, while version 101 turns the same row into 21600. Row 7
  // yields 600 again, so that case alone could not tell a window that was read from one that was
  // ignored.
  const std::vector<Case> cases = {{100, 13, 600.0}, {101, 13, 21600.0}, {101, 7, 600.0}, {101, 99, 124416000.0}};
  for (const Case &c : cases) {
    OldPage old;
    old.items = {GraphItem({}, c.version, {OldCord("NC1", "COMM1", 2, "AI1")}, c.row)};
    RefHolder<PageDef> page = ReadOld(StoredOldPage(old), nullptr);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->ItemCount(), 1);
    const vHistGraphItemDef &graph = dynamic_cast<GraphItemDef *>(page->Item(0))->GetVDef();
    EXPECT_DOUBLE_EQ(graph.Span, c.span) << c.version << " " << c.row;
    EXPECT_STREQ(graph.Title, "Graph_Label");
    EXPECT_EQ(graph.Live, 1);
    EXPECT_STREQ(graph.StaticTime, "");
    ASSERT_EQ(graph.CurveCount(), 1);
    EXPECT_EQ(graph.Curves[0].UseBlockLabel, 1); // a curve of default settings
  }
}

TEST(LegacyPage, TextsTheRecordEndsBeforeKeepTheirDefaults) {
  OldPage old;
  // With the title left out, the page record stops right after its last item. That is accepted,
  // because a text may be missing as a whole, while a text that has begun must be complete.
  old.withTitle = false;
  old.items = {
      PointItem(kOldNumeric, {}, OldCord("NC1", "COMM1", 5, "AV1"), 1, 103, "x", "y"),
      // A link whose record holds only its name, and a point record of
      // version 103 that ends after its read-only byte.
      Raw([](pStreamW &page) {
        page.PutInt32(kOldLink);
        PutGeometry(page, {1, 2, 3, 4});
        pStreamWChild r(page, 4, 100);
        PutRawText(r, "Only a name");
      }),
      Raw([](pStreamW &page) {
        page.PutInt32(kOldLED);
        PutGeometry(page, {});
        pStreamWChild r(page, 2, 103);
        OldCord("NC1", "COMM1", 5, "DI1").Write(r);
        r.PutByte(1);
      }),
  };
  RefHolder<PageDef> page = ReadOld(StoredOldPage(old), nullptr);
  ASSERT_TRUE(page);
  EXPECT_STREQ(page->GetTitle(), "");
  ASSERT_EQ(page->ItemCount(), 3);
  const vLinkItemDef &link = dynamic_cast<LinkItemDef *>(page->Item(1))->GetVDef();
  EXPECT_STREQ(link.LinkName, "Only a name");
  EXPECT_STREQ(link.LinkTarget, "");
  const vItemCommon &led = dynamic_cast<DigitalItemDef *>(page->Item(2))->GetVDef().Common;
  EXPECT_EQ(led.ReadOnly, 1);
  // The label is empty here and not "DI1". The fallback to the point name belongs to version 102
  // records; a version 103 record that stops before its label simply keeps the default.
  EXPECT_STREQ(led.Label, "");
}

TEST(LegacyPage, RawTextsWithoutTerminatorAreCutTo255) {
  OldPage old;
  // A raw text field is 256 bytes wide, so texts of 256 characters or more fill it and leave no
  // room for a terminator. The reader must therefore end the text itself, at 255 characters, and
  // must not run on into the next field.
  old.name = std::string(300, 'N');
  old.title = std::string(256, 'T');
  old.items = {TextItem(kOldText, {}, 0, std::string(256, 'x'))};
  RefHolder<PageDef> page = ReadOld(StoredOldPage(old), nullptr);
  ASSERT_TRUE(page);
  EXPECT_EQ(std::string(page->GetName()), std::string(255, 'N'));
  EXPECT_EQ(std::string(page->GetTitle()), std::string(255, 'T'));
  EXPECT_EQ(std::string(dynamic_cast<TextItemDef *>(page->Item(0))->GetVDef().Text), std::string(255, 'x'));
}

TEST(LegacyPage, PagesAreReadOneAfterAnother) {
  OldPage first, second;
  first.name = "One";
  first.items = {TextItem(kOldText, {}, 0, "a")};
  second.name = "Two";
  second.items = {LinkItem({}, "back", "One"), LinkItem({}, "home", "Home")};
  // Both page records sit side by side in one project record and share one reader. Each call has
  // to leave the reader exactly at the start of the next page, which the second page's contents
  // and the final Remaining() of 0 confirm.
  const Bytes bytes = InProject({PageRecord(first), PageRecord(second)});
  pStreamReader reader(bytes.data(), static_cast<int32_t>(bytes.size()));
  RefHolder<PageDef> one = ReadLegacyPage(nullptr, reader);
  RefHolder<PageDef> two = ReadLegacyPage(nullptr, reader);
  ASSERT_TRUE(one && two);
  EXPECT_STREQ(one->GetName(), "One");
  EXPECT_EQ(one->ItemCount(), 1);
  EXPECT_STREQ(two->GetName(), "Two");
  EXPECT_EQ(two->ItemCount(), 2);
  EXPECT_EQ(reader.Remaining(), 0);
  // A third page is not there.
  const char *error = nullptr;
  EXPECT_FALSE(ReadLegacyPage(nullptr, reader, &error));
  EXPECT_STREQ(error, kLegacyPageDamaged);
}

// ---------------------------------------------------------------- damage

TEST(LegacyPage, DamagedPagesAreRefusedWithAClearError) {
  const Cord cord = OldCord("NC1", "COMM1", 5, "AV1");
  // Builds a page around the given items. Passing count stores that number in place of the real
  // item count, which lets a case claim -1 or 3 items while holding none or one.
  auto pageOf = [](std::vector<Part> items, std::optional<int32_t> count = {}) {
    OldPage old;
    old.items = std::move(items);
    old.count = count;
    return StoredOldPage(old);
  };
  struct Case {
    const char *what;
    Bytes bytes;
  };
  // The cases go from the page record inwards to the item records. The raw bodies follow the field
  // order: 8 bytes of scale, 256 bytes of name, then the item count. So 8 + 100 bytes stop inside
  // the name, and 8 + 256 bytes end just where the count should begin.
  const std::vector<Case> cases = {
      {"no page record", InProject({})},
      {"page record longer than its parent", InProject({Raw([](pStreamW &p) {
         // A record header written by hand: its length claims 5000 bytes, but only the 8 bytes of
         // the double follow.
         p.PutUInt32(6000);
         p.PutUInt32(100);
         p.PutInt32(5000);
         p.PutDouble(1.0);
       })})},
      {"empty page record", PageWithBody({})},
      {"record ends inside the scale", PageWithBody({1, 2, 3})},
      {"record ends inside the name", PageWithBody(Bytes(8 + 100, 0))},
      {"record ends before the item count", PageWithBody(Bytes(8 + 256, 0))},
      {"negative item count", pageOf({}, -1)},
      {"item count beyond the bytes", pageOf({TextItem(kOldText, {}, 0, "a")}, 1000000)},
      {"item count larger than the items", pageOf({TextItem(kOldText, {}, 0, "a")}, 3)},
      {"no geometry record", pageOf({Raw([](pStreamW &p) { p.PutInt32(kOldText); })}, 1)},
      {"geometry of three numbers", pageOf({Raw([](pStreamW &p) {
         // The geometry needs four numbers, 16 bytes; this record holds 12.
         p.PutInt32(kOldText);
         pStreamWChild g(p, 1, 100);
         g.PutInt32(1);
         g.PutInt32(2);
         g.PutInt32(3);
       })})},
      {"text record without style", pageOf({Raw([](pStreamW &p) {
         p.PutInt32(kOldText);
         PutGeometry(p, {});
         pStreamWChild r(p, 3, 100);
       })})},
      {"text record ends inside the text", pageOf({Raw([](pStreamW &p) {
         p.PutInt32(kOldText);
         PutGeometry(p, {});
         pStreamWChild r(p, 3, 100);
         // The style is complete, but the text after it has far fewer bytes than the 256 of its
         // field.
         r.PutInt32(0);
         r.PutString("short");
       })})},
      {"point record without read-only byte", pageOf({Raw([&](pStreamW &p) {
         p.PutInt32(kOldBarGraph);
         PutGeometry(p, {});
         pStreamWChild r(p, 2, 102);
         cord.Write(r);
       })})},
      {"point record without Cord", pageOf({Raw([](pStreamW &p) {
         p.PutInt32(kOldLED);
         PutGeometry(p, {});
         pStreamWChild r(p, 2, 102);
         r.PutByte(1);
       })})},
      {"label longer than its record", pageOf({Raw([&](pStreamW &p) {
         p.PutInt32(kOldNumeric);
         PutGeometry(p, {});
         pStreamWChild r(p, 2, 103);
         cord.Write(r);
         r.PutByte(0);
         // Labels in point records carry their length in front, unlike the fixed-width raw texts.
         // Here 5000 is announced and only a few bytes follow. Ending before the length would have
         // been accepted; ending after it is not.
         r.PutInt32(5000);
         r.PutString("abc");
       })})},
      {"no point record", pageOf({Raw([](pStreamW &p) {
         // The bytes after the geometry belong to the page title, and they must not be taken for
         // the missing point record.
         p.PutInt32(kOldNumeric);
         PutGeometry(p, {});
       })})},
      {"negative curve count", pageOf({Raw([](pStreamW &p) {
         p.PutInt32(kOldGraph);
         PutGeometry(p, {});
         pStreamWChild r(p, 5, 100);
         r.PutInt32(-2);
       })})},
      {"curve count beyond the bytes", pageOf({Raw([&](pStreamW &p) {
         p.PutInt32(kOldGraph);
         PutGeometry(p, {});
         pStreamWChild r(p, 5, 100);
         // This is the largest 32-bit signed count. Multiplied by a curve's size in 32 bits it
         // would overflow, so the case holds just if the count is compared with the remaining
         // bytes in a way that cannot wrap, and before room for the curves is set aside.
         r.PutInt32(0x7fffffff);
         cord.Write(r);
       })})},
      {"curve count larger than the curves", pageOf({Raw([&](pStreamW &p) {
         p.PutInt32(kOldGraph);
         PutGeometry(p, {});
         pStreamWChild r(p, 5, 100);
         // Two curves are announced but one address is stored. The 8 zero bytes after it make sure
         // the record does not simply end there, yet they are too few for a second address.
         r.PutInt32(2);
         cord.Write(r);
         r.PutInt32(0);
         r.PutInt32(0);
       })})},
      {"graph without curve count", pageOf({Raw([](pStreamW &p) {
         p.PutInt32(kOldGraph);
         PutGeometry(p, {});
         pStreamWChild r(p, 5, 101);
       })})},
      {"time window cut short", pageOf({Raw([](pStreamW &p) {
         p.PutInt32(kOldGraph);
         PutGeometry(p, {});
         pStreamWChild r(p, 5, 101);
         // No curves, so the time window of version 101 comes next. Its header claims 16 bytes and
         // 4 are present.
         r.PutInt32(0);
         r.PutUInt32(7000);
         r.PutUInt32(100);
         r.PutInt32(16);
         r.PutInt32(1);
       })})},
      {"link record that is no record", pageOf({Raw([](pStreamW &p) {
         p.PutInt32(kOldLink);
         PutGeometry(p, {});
         p.PutInt32(12345);
       })})},
  };
  for (const Case &c : cases) {
    FakeProject project;
    // Starts as null for every case, so the text compared below must have been set by this very
    // read.
    const char *error = nullptr;
    RefHolder<PageDef> page = ReadOld(c.bytes, &project, &error);
    EXPECT_FALSE(page) << c.what;
    EXPECT_STREQ(error, kLegacyPageDamaged) << c.what;
  }
}

// Cuts the page body at every length from 0 to its full size and wraps each piece in a page record
// of matching length. The outer record is thus well formed, and it is the reading of the fields
// and items inside that has to notice the cut.
TEST(LegacyPage, EveryCutOfAPageIsReadOrRefusedNeverMisread) {
  OldPage old;
  old.items = {
      PointItem(kOldBarGraph, {1, 2, 3, 4}, OldCord("NC1", "COMM1", 5, "AV1"), 1, 103, "Supply", "Supply air"),
      PointItem(kOldLED, {5, 6, 7, 8}, OldCord("NC1", "COMM2", 12, "DO3"), 0, 102),
      TextItem(kOldText, {9, 10, 11, 12}, 0, "Heading"),
      LinkItem({13, 14, 15, 16}, "Go to boiler", "Boiler"),
      GraphItem({21, 22, 23, 24}, 101, {OldCord("NC1", "COMM1", 5, "AV1"), OldCord("NC2", "COMM3", 9, "AI7")}),
  };
  const Bytes body = OldPageBody(old);
  // The title takes the last 256 bytes of the body. A cut exactly here drops the title as a whole
  // and reads; one byte more leaves a title that has begun but is incomplete, and the page is
  // refused.
  const size_t titleAt = body.size() - 256;
  int read = 0;
  for (size_t cut = 0; cut <= body.size(); ++cut) {
    const char *error = nullptr;
    RefHolder<PageDef> page = ReadOld(PageWithBody(Bytes(body.begin(), body.begin() + cut)), nullptr, &error);
    if (!page) {
      EXPECT_STREQ(error, kLegacyPageDamaged) << cut;
      continue;
    }
    ++read;
    // Only a page that lacks nothing but texts at its end reads.
    EXPECT_EQ(page->ItemCount(), 5) << cut;
    EXPECT_TRUE(cut == titleAt || cut == body.size()) << cut;
  }
  // The checks in the loop also pass when a page is refused, so this count is what proves that
  // both the full body and the one without a title were really read.
  EXPECT_EQ(read, 2);
}

} // namespace

// ---------------------------------------------------------------- independent fixtures

namespace {

// Turns a page into text, one line for the page and one for each item, so that a whole page can be
// compared as a single string. Items start with kind and geometry; the part after that depends on
// the item's class.
std::string Summary(const PageDef &page) {
  int32_t width = 0, height = 0;
  page.GetSize(width, height);
  char line[512];
  std::snprintf(line, sizeof line, "page %s|%s|%g|%dx%d|%d\n", page.GetName(), page.GetTitle(), page.GetScale(), width,
                height, page.ItemCount());
  std::string out = line;
  for (int32_t i = 0; i < page.ItemCount(); ++i) {
    const PageItemDef *item = page.Item(i);
    const vPageItemDef &def = item->GetVDef();
    out += std::to_string(def.Kind) + " " + std::to_string(def.X) + " " + std::to_string(def.Y) + " " +
           std::to_string(def.Width) + " " + std::to_string(def.Height);
    // The cast to the common base catches analog and digital items alike, so the kind number at
    // the start of the line is what tells them apart.
    if (auto *point = dynamic_cast<const PointItemDef *>(item)) {
      const vItemCommon &c = point->GetVDef().Common;
      out += " point " + PathText(c.PointPath) + " " + std::to_string(c.ReadOnly) + " " + c.Label + "|" +
             c.Description;
    } else if (auto *text = dynamic_cast<const TextItemDef *>(item)) {
      out += " text " + std::to_string(text->GetVDef().FontSize) + " " + std::to_string(text->GetVDef().Bold) + " " +
             text->GetVDef().Text;
    } else if (auto *link = dynamic_cast<const LinkItemDef *>(item)) {
      out += std::string(" link ") + link->GetVDef().LinkName + ">" + link->GetVDef().LinkTarget;
    } else if (auto *graph = dynamic_cast<const GraphItemDef *>(item)) {
      // The span is cast to an integer because std::to_string of a double would print
      // "21600.000000".
      out += " graph " + std::to_string(static_cast<int64_t>(graph->GetVDef().Span)) + " " + graph->GetVDef().Title;
      for (const vItemCommon &curve : graph->GetVDef().Curves)
        out += " " + PathText(curve.PointPath);
    }
    out += "\n";
  }
  return out;
}

TEST(LegacyPagePeer, PagesWrittenByThePythonGeneratorConvert) {
  if (!HavePython())
    GTEST_SKIP() << "python3 is not available";
  TempFolder temp;
  const std::string path = temp / "legacy_pages.rec";
  // The script gets the output path as its argument. A failed run stops the test here, before a
  // missing file could be taken for an empty one.
  ASSERT_TRUE(RunPeer("python3 " QUILLON_TESTDATA_DIR "/records/make_legacy_pages.py " + path).has_value());
  Bytes bytes;
  {
    const std::string file = temp.Read("legacy_pages.rec");
    bytes.assign(file.begin(), file.end());
  }
  pStreamReader project(bytes.data(), static_cast<int32_t>(bytes.size()));
  // The reader starts on the file's outer record, and the three pages are nested inside it.
  ASSERT_EQ(project.Type(), 1123456789u);
  FakeProject parent;
  std::string summary;
  for (int i = 0; i < 3; ++i) {
    const char *error = nullptr;
    RefHolder<PageDef> page = ReadLegacyPage(&parent, project, &error);
    ASSERT_TRUE(page) << i << " " << (error ? error : "");
    summary += Summary(*page);
  }
  EXPECT_EQ(project.Remaining(), 0);
  // The kind comes first in each item line, so "5 50 60 70 80" is an item of kind 5 at 50, 60. The
  // LED without stored texts shows its point name DO3 as label, the curve without a point ends in
  // a dot, and the page Short has an empty title between its bars.
  EXPECT_EQ(summary, "page Empty|Nothing here|0.5|1700x900|0\n"
                     "page Every|Every kind|1.25|1700x900|9\n"
                     "4 10 20 30 40 point NC1.COMM1.5.AV1 1 Supply|Supply air\n"
                     "5 50 60 70 80 point NC1.COMM2.12.DO3 0 DO3|\n"
                     "1 1 2 3 4 text 12 0 Small heading\n"
                     "1 5 6 7 8 text 8 0 Tiny\n"
                     "1 9 10 11 12 text 18 1 Big\n"
                     "2 100 110 55 20 link To boiler>Boiler\n"
                     "3 200 210 220 230 point NC2.COMM1.1.AI2 0 Outside|\n"
                     "6 300 310 320 330 graph 600 Graph_Label NC1.COMM1.5.AV1\n"
                     "6 400 410 420 430 graph 21600 Graph_Label NC1.COMM1.5.AV1 NC2.COMM3.9.\n"
                     "page Short||2|1700x900|1\n"
                     "2 1 2 3 4 link Back>Every\n");
  // Three new pages, ten items, three points.
  EXPECT_EQ(parent.changes, 3 + 10 + 3);
}

} // namespace
