/*
 * Checks that a site survives being written and read back, and that damaged records give up only
 * what is whole. Stored and ReadSite are the two directions: one writes a site inside a parent
 * record, the other opens that parent and reads the site from it. SampleSite supplies a full site,
 * while HandSite puts chosen content after a valid header to build records that Write would not
 * produce. The last test swaps the application's message manager for a recording one and puts the
 * former back.
 */
#include "pages/vSiteDef.h"

#include "ViewerFixtures_test.h"
#include "base/ByteOrder.h"
#include "base/MsgBase.h"
#include "base/NameList.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "base/RecordBytes_test.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Stored(const vSiteDef &site) {
  return RecordBytes([&](pStreamW &p) { site.Write(p); });
}

std::unique_ptr<vSiteDef> ReadSite(const Bytes &bytes) {
  pStreamReader parent(bytes.data(), static_cast<int32_t>(bytes.size()));
  return std::make_unique<vSiteDef>(parent);
}

std::vector<std::string> Names(MutableNameList *list) {
  // Takes over the list, which the name methods hand to their caller, so that it is deleted on
  // return.
  std::unique_ptr<MutableNameList> owned(list);
  std::vector<std::string> names;
  for (int32_t i = 0; i < owned->Count(); ++i)
    names.emplace_back(owned->Name(i));
  return names;
}

RefHolder<vPageDef> Page(const char *name, std::vector<int32_t> kinds) {
  RefHolder<vPageDef> page(new vPageDef(name, nullptr));
  page->ViewWidth = 800;
  page->ViewHeight = 600;
  // One sample item per kind, so the number of kinds is the ItemCount a test can expect; an empty
  // list gives a page without items.
  for (int32_t kind : kinds)
    page->Items.emplace_back(viewerfixtures::SampleItem(kind));
  return page;
}

/// A site with pages, connections and images, and passwords everywhere.
std::unique_ptr<vSiteDef> SampleSite() {
  auto site = std::make_unique<vSiteDef>(0x5EED);
  // Each password in this site carries its own SecretN mark, which the log test searches for. A
  // new password here needs a new mark there.
  site->Header().Set("owner@example.com", "Plant", "North", "Overview", "visitor-Secret1", "admin-Secret2", 5);
  site->Pages["Overview"] = Page("Overview", {1, 3, 6});
  site->Pages["Boiler"] = Page("Boiler", {7, 22});
  site->Pages["attic"] = Page("attic", {}); // lower case sorts after upper case
  vSiteConnection direct;
  direct.SetDirect("Main", "192.168.1.20", 8150, "ctrl-Secret3", 0);
  vSiteConnection cloud;
  cloud.SetCloud("Remote", "remote-01", "ctrl-Secret4", 3);
  site->Connections = {direct, cloud};
  site->Images["logo.png"].reset(CreateBlobCopy("\x89PNG logo", 9));
  // An image of no bytes is still an image: it must come back as a blob of size 0, not as a
  // missing one.
  site->Images["Empty"].reset(CreateBlob(0));
  return site;
}

TEST(vSiteDef, EmptySite) {
  vSiteDef site(42);
  EXPECT_EQ(site.Header().id, 42);
  const Bytes bytes = Stored(site);
  // Parent header, site header, header record, then three zero counts.
  ASSERT_GE(bytes.size(), 36u);
  // Each record header takes 12 bytes. The parent's fills 0 to 11, so the site's type is at 12 and
  // its version at 16, and the header record's type follows at 24.
  EXPECT_EQ(LoadInt32(&bytes[12]), 8000);
  EXPECT_EQ(LoadInt32(&bytes[16]), 101);
  EXPECT_EQ(LoadInt32(&bytes[24]), 8101);
  EXPECT_EQ(Bytes(bytes.end() - 12, bytes.end()), Bytes(12, 0));

  auto back = ReadSite(bytes);
  EXPECT_TRUE(back->Complete());
  EXPECT_EQ(back->Header().id, 42);
  EXPECT_TRUE(back->Pages.empty());
  EXPECT_TRUE(back->Connections.empty());
  EXPECT_TRUE(back->Images.empty());
  EXPECT_EQ(Stored(*back), bytes);
}

TEST(vSiteDef, RoundTripsByteForByte) {
  auto site = SampleSite();
  const Bytes bytes = Stored(*site);
  auto back = ReadSite(bytes);
  EXPECT_TRUE(back->Complete());
  EXPECT_EQ(Names(back->PageNames()), (std::vector<std::string>{"Boiler", "Overview", "attic"}));
  EXPECT_EQ(Names(back->ConnectionNames()), (std::vector<std::string>{"Main", "Remote"}));
  EXPECT_EQ(Names(back->ImageNames()), (std::vector<std::string>{"Empty", "logo.png"}));
  ASSERT_NE(back->Page("Overview"), nullptr);
  EXPECT_EQ(back->Page("Overview")->ItemCount(), 3);
  EXPECT_EQ(back->Page("Boiler")->ItemCount(), 2);
  EXPECT_EQ(back->Page("overview"), nullptr); // letter case counts
  ASSERT_NE(back->Connection("Remote"), nullptr);
  EXPECT_STREQ(back->Connection("Remote")->cloudName, "remote-01");
  EXPECT_STREQ(back->Connection("Main")->password, "ctrl-Secret3");
  EXPECT_EQ(back->Connection("Nobody"), nullptr);
  // Null is looked up as the empty name, which no sample connection has.
  EXPECT_EQ(back->Connection(nullptr), nullptr);
  ASSERT_NE(back->Image("logo.png"), nullptr);
  EXPECT_EQ(back->Image("logo.png")->Size(), 9);
  EXPECT_EQ(back->Image("Empty")->Size(), 0);
  EXPECT_EQ(back->Image("missing"), nullptr);
  EXPECT_TRUE(back->Header().Equals(site->Header()));
  EXPECT_STREQ(back->Header().adminPassword, "admin-Secret2");
  // Writing the copy again catches differences that the single checks above do not look at, such
  // as in the items of a page.
  EXPECT_EQ(Stored(*back), bytes);
}

TEST(vSiteDef, ConnectionsOfOneNameAreAllKept) {
  vSiteDef site;
  vSiteConnection a, b;
  a.SetDirect("Same", "10.0.0.1", 1, "a", 0);
  b.SetDirect("Same", "10.0.0.2", 2, "b", 0);
  site.Connections = {a, b};
  site.Pages["empty"] = RefHolder<vPageDef>(); // an empty holder is no page
  auto back = ReadSite(Stored(site));
  EXPECT_TRUE(back->Complete());
  EXPECT_TRUE(back->Pages.empty());
  ASSERT_EQ(back->Connections.size(), 2u);
  EXPECT_STREQ(back->Connections[1].host, "10.0.0.2");
  EXPECT_STREQ(back->Connection("Same")->host, "10.0.0.1"); // the first of the name
}

/// A site record written by hand: the header, then whatever rest writes.
Bytes HandSite(uint32_t version, const std::function<void(pStreamW &)> &rest) {
  return RecordBytes([&](pStreamW &p) {
    // The version is a parameter so that a test can write the older layout, which Write itself
    // does not produce.
    pStreamWChild site(p, 8000, version);
    vSiteHeader header;
    header.Set("acc", "Plant", "North", "", "", "", 2);
    header.Write(site);
    rest(site);
  });
}

void PutPage(pStreamW &w, const char *name) { Page(name, {1})->Write(w); }

void PutConnection(pStreamW &w, const char *name) {
  vSiteConnection c;
  c.SetCloud(name, "cn", "pw", 1);
  c.Write(w);
}

TEST(vSiteDef, Version100HasNoImages) {
  auto back = ReadSite(HandSite(100, [](pStreamW &w) {
    w.PutInt32(1);
    PutPage(w, "P");
    w.PutInt32(1);
    PutConnection(w, "C");
    w.PutInt32(1); // not read at version 100
  }));
  EXPECT_TRUE(back->Complete());
  EXPECT_EQ(back->Pages.size(), 1u);
  EXPECT_EQ(back->Connections.size(), 1u);
  EXPECT_TRUE(back->Images.empty());
}

TEST(vSiteDef, LaterPageOfOneNameWins) {
  auto back = ReadSite(HandSite(101, [](pStreamW &w) {
    w.PutInt32(2);
    PutPage(w, "P");
    // The second P has three items and the first only one, so the item count tells which of them
    // was kept.
    Page("P", {1, 2, 3})->Write(w);
    w.PutInt32(0);
    w.PutInt32(0);
  }));
  EXPECT_TRUE(back->Complete());
  ASSERT_EQ(back->Pages.size(), 1u);
  EXPECT_EQ(back->Page("P")->ItemCount(), 3);
}

TEST(vSiteDef, CountsAreCheckedAgainstTheBytes) {
  const struct {
    const char *what;
    std::function<void(pStreamW &)> rest;
    size_t pages, connections, images;
  } cases[] = {
      {"ends before the page count", [](pStreamW &) {}, 0, 0, 0},
      {"ends before the connection count", [](pStreamW &w) { w.PutInt32(0); }, 0, 0, 0},
      {"ends before the image count",
       [](pStreamW &w) {
         // Two zero counts and then the end: at version 101 the image count is missing, whereas
         // the same bytes at version 100 would be a complete site.
         w.PutInt32(0);
         w.PutInt32(0);
       },
       0, 0, 0},
      {"page count beyond the pages",
       [](pStreamW &w) {
         // The count is far above the one page present. Reading must stop at the end of the
         // record, which also leaves no connection count.
         w.PutInt32(1000000);
         PutPage(w, "P");
       },
       1, 0, 0},
      {"negative page count",
       [](pStreamW &w) {
         // The bad count is taken as 0 and the connection after it is still read, hence 0 pages
         // but 1 connection.
         w.PutInt32(-1);
         w.PutInt32(1);
         PutConnection(w, "C");
         w.PutInt32(0);
       },
       0, 1, 0},
      {"connection count beyond the connections",
       [](pStreamW &w) {
         w.PutInt32(0);
         w.PutInt32(3);
         PutConnection(w, "C");
         PutConnection(w, "D");
       },
       0, 2, 0},
      {"image count beyond the images",
       [](pStreamW &w) {
         w.PutInt32(0);
         w.PutInt32(0);
         // The first image takes 8 bytes of name, 4 of size and 2 of content. Nothing is left for
         // a second, so the loop ends there despite the largest possible count.
         w.PutInt32(2147483647);
         w.PutString("one");
         w.PutInt32(2);
         w.PutInt16(0x4141);
       },
       0, 0, 1},
      {"image bytes beyond the record",
       [](pStreamW &w) {
         w.PutInt32(0);
         w.PutInt32(0);
         w.PutInt32(1);
         w.PutString("one");
         // Promises 100 bytes where only 4 follow, so the image is dropped whole and its name does
         // not enter the map.
         w.PutInt32(100);
         w.PutInt32(0);
       },
       0, 0, 0},
      {"image name without its bytes",
       [](pStreamW &w) {
         w.PutInt32(0);
         w.PutInt32(0);
         w.PutInt32(1);
         // The name takes 4 + 3 + 1 = 8 bytes, one fewer than the 9 of the smallest image, so
         // reading stops before the name is taken.
         w.PutString("one");
       },
       0, 0, 0},
      {"page with fewer items than it counts",
       [](pStreamW &w) {
         // The damage lies inside the page: its record fits the site, but it counts 5 items and
         // holds none. The page is kept as far as it was read, and the second counted page is
         // missing.
         w.PutInt32(2);
         pStreamWChild page(w, 8014, 0);
         vPageHeader header;
         std::strcpy(header.Name, "Damaged");
         header.WriteHeader(page);
         page.PutInt32(5);
       },
       1, 0, 0},
  };
  for (const auto &c : cases) {
    auto back = ReadSite(HandSite(101, c.rest));
    EXPECT_FALSE(back->Complete()) << c.what;
    EXPECT_EQ(back->Pages.size(), c.pages) << c.what;
    EXPECT_EQ(back->Connections.size(), c.connections) << c.what;
    EXPECT_EQ(back->Images.size(), c.images) << c.what;
    // The header comes before the damage in each case, so it must be read in full.
    EXPECT_STREQ(back->Header().project, "Plant") << c.what;
  }
  // With no site record at all the header keeps its defaults, of which maxUsers is 2.
  auto none = ReadSite(RecordBytes([](pStreamW &) {}));
  EXPECT_FALSE(none->Complete());
  EXPECT_EQ(none->Header().maxUsers, 2);
}

class RecordingMgr : public ApplicationMsgMgr {
public:
  // Accepts every message so that none is filtered out before the search for passwords.
  bool Accept(uint32_t, const char *) override { return true; }
  void Post(LogRecord *record) override { texts.push_back(std::string(record->category) + " " + record->text); }
  std::vector<std::string> texts;
};

TEST(vSiteDef, PasswordsNeverReachTheLog) {
  RecordingMgr sink;
  ApplicationMsgMgr *previous = SetApplicationMsgMgr(&sink);
  {
    // The sites live in an inner block, so they are destroyed while the sink is still in place and
    // messages from that are searched too.
    auto site = SampleSite();
    const Bytes bytes = Stored(*site);
    auto back = ReadSite(bytes);
    // A damaged record is logged, with the site's name.
    Bytes cut(bytes.begin(), bytes.end() - 20);
    // The cut takes 20 of the 26 bytes of logo.png (4 + 8 + 1 for the name, 4 + 9 for the
    // content), leaving 6, too few for an image. The lengths of the parent, at 8, and of the site
    // record, at 12 + 8 = 20, must shrink by as much, or the records would overrun the bytes.
    StoreInt32(&cut[8], LoadInt32(&cut[8]) - 20);
    StoreInt32(&cut[20], LoadInt32(&cut[20]) - 20);
    auto damaged = ReadSite(cut);
    EXPECT_FALSE(damaged->Complete());
    vSiteDef copy = *damaged;
    copy.Header().Set("a", "b", "c", "d", "visitor-Secret1", "admin-Secret2", 2);
  }
  // The sink is a local object, so it must be taken out before the test returns.
  SetApplicationMsgMgr(previous);

  // Without this flag the search would also pass if nothing had been logged.
  bool warned = false;
  for (const std::string &text : sink.texts) {
    for (const char *secret : {"Secret1", "Secret2", "Secret3", "Secret4"})
      EXPECT_EQ(text.find(secret), std::string::npos) << text;
    warned = warned || text.find("Site(Plant.North) record is incomplete") != std::string::npos;
  }
  EXPECT_TRUE(warned); // the sink did see the site's messages
}

} // namespace
