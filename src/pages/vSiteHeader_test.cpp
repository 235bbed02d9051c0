// The site header and connection records, the site key and the daily cost.
#include "pages/vSiteConnection.h"
#include "pages/vSiteHeader.h"

#include "base/RefHolder.h"
#include "base/TestPeer.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "base/RecordBytes_test.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The bytes are taken as the content of a parent record, from which T reads itself as the next
// nested one. T starts default-constructed, so a field the bytes lack shows up in the tests as its
// default.
template <typename T> T ReadBack(const Bytes &bytes) {
  pStreamReader parent(bytes.data(), static_cast<int32_t>(bytes.size()));
  T value;
  value.Read(parent);
  return value;
}

// The time comes from Set and so differs from run to run; tests compare it with the header's own
// value and not with a constant. The negative id checks the sign through the int32 field, and both
// passwords hold '$' so that a lost or doubled one shows.
vSiteHeader SampleHeader() {
  vSiteHeader h;
  h.id = -123456789;
  h.Set("owner@example.com", "Plant", "North", "Overview", "visit$$pw", "admin$&pw", 10);
  return h;
}

TEST(vSiteHeader, DefaultsAndSet) {
  vSiteHeader h;
  EXPECT_EQ(h.id, 0);
  EXPECT_EQ(h.maxUsers, 2);
  EXPECT_EQ(h.time, 0u);
  EXPECT_STREQ(h.account, "");

  h.id = 7;
  // Taken before Set runs, so the stored time may equal it when the clock has not ticked in
  // between, but may not be earlier.
  const FILETIME before = UtcFileTimeNow();
  // The texts overrun their buffers on purpose: 200 characters into 128 bytes leave 127 and the
  // terminator, 70 into 64 leave 63. The two null texts must come out as "".
  h.Set(std::string(200, 'a').c_str(), std::string(70, 'p').c_str(), "s", nullptr, nullptr, "adm", 5);
  EXPECT_EQ(h.id, 7); // not changed by Set
  EXPECT_EQ(std::strlen(h.account), 127u);
  EXPECT_EQ(std::strlen(h.project), 63u);
  EXPECT_STREQ(h.homePage, "");
  EXPECT_STREQ(h.sitePassword, "");
  EXPECT_STREQ(h.adminPassword, "adm");
  EXPECT_EQ(h.maxUsers, 5);
  EXPECT_GE(h.time, before);

  char name[16];
  h.Set("a", "Plant", "North", "", "", "", 2);
  // The full name has 11 characters and fits the 16 bytes; with size 8 only 7 remain, which cuts
  // inside the site name.
  EXPECT_STREQ(h.FullName(name, sizeof name), "Plant.North");
  EXPECT_STREQ(h.FullName(name, 8), "Plant.N");
  EXPECT_STREQ(h.SiteName(name, 4), "Nor");
}

TEST(vSiteHeader, RecordRoundTripsByteForByte) {
  const vSiteHeader h = SampleHeader();
  const Bytes bytes = RecordBytes([&](pStreamWriter &p) { h.Write(p); });
  // Header of record 8101 version 101 right after the parent's.
  EXPECT_EQ(bytes[12] | bytes[13] << 8, 8101);
  // Numbers are stored low byte first: 8101 is 0x1FA5, so bytes 12 and 13 hold 0xA5 and 0x1F. The
  // version starts at byte 16, and 101 fits in that one byte.
  EXPECT_EQ(bytes[16], 101);
  const vSiteHeader back = ReadBack<vSiteHeader>(bytes);
  EXPECT_EQ(back.id, h.id);
  EXPECT_STREQ(back.account, h.account);
  EXPECT_STREQ(back.sitePassword, "visit$$pw");
  EXPECT_STREQ(back.adminPassword, "admin$&pw");
  EXPECT_EQ(back.time, h.time);
  // Writing the copy again and comparing all bytes also covers stored fields not compared by name
  // above, such as the project and the maximum users.
  EXPECT_EQ(RecordBytes([&](pStreamWriter &p) { back.Write(p); }), bytes);
}

TEST(vSiteHeader, OlderAndShortRecords) {
  // Version 100 has no admin password, even when bytes follow.
  const Bytes v100 = RecordBytes([](pStreamWriter &p) {
    pStreamWChild r(p, 8101, 100);
    r.PutInt32(3);
    // The order is that of the record and not of Set's parameters: project, site, home page,
    // account, site password.
    for (const char *t : {"P", "S", "Home", "acc", "pw"})
      r.PutString(t);
    r.PutInt32(100);
    r.PutUInt64(42);
    r.PutString("not an admin password");
  });
  vSiteHeader h = ReadBack<vSiteHeader>(v100);
  EXPECT_STREQ(h.project, "P");
  EXPECT_STREQ(h.account, "acc");
  EXPECT_EQ(h.maxUsers, 100);
  EXPECT_EQ(h.time, 42u);
  EXPECT_STREQ(h.adminPassword, "");

  // Cut after the site: the rest keeps its defaults, whatever was there.
  const Bytes cut = RecordBytes([](pStreamWriter &p) {
    pStreamWChild r(p, 8101, 101);
    r.PutInt32(3);
    r.PutString("P");
    r.PutString("S");
  });
  // Starts from a filled header, so the empty account and the 2 users below can only come from
  // Read resetting the fields, not from a fresh object.
  vSiteHeader reused = SampleHeader();
  pStreamReader parent(cut.data(), static_cast<int32_t>(cut.size()));
  reused.Read(parent);
  EXPECT_EQ(reused.id, 3);
  EXPECT_STREQ(reused.site, "S");
  EXPECT_STREQ(reused.account, "");
  EXPECT_STREQ(reused.sitePassword, "");
  EXPECT_EQ(reused.maxUsers, 2);
  EXPECT_EQ(reused.time, 0u);

  // Longer texts than the buffers are cut and terminated.
  const Bytes longTexts = RecordBytes([](pStreamWriter &p) {
    pStreamWChild r(p, 8101, 101);
    r.PutInt32(0);
    // 300 characters meet the 64-byte project buffer, so 63 must remain. The record ends here, and
    // the fields after the project are simply absent.
    r.PutString(std::string(300, 'p').c_str());
  });
  EXPECT_EQ(std::strlen(ReadBack<vSiteHeader>(longTexts).project), 63u);
}

TEST(vSiteHeader, Equals) {
  const vSiteHeader a = SampleHeader();
  // One row changes a single field of a copy and says whether the copy still counts as equal. The
  // lambdas capture nothing, which lets them convert to the plain function pointer.
  struct Case {
    const char *what;
    void (*change)(vSiteHeader &);
    bool equal;
  };
  // The "project case" row shows that letter case counts, and the site password row differs only
  // by one '$' of two. A new field in the header needs a row here that settles whether it counts.
  const Case cases[] = {
      {"same", [](vSiteHeader &) {}, true},
      {"id", [](vSiteHeader &h) { h.id = 99; }, true},
      {"time", [](vSiteHeader &h) { h.time = 1; }, true},
      {"admin password", [](vSiteHeader &h) { std::strcpy(h.adminPassword, "other"); }, true},
      {"account", [](vSiteHeader &h) { std::strcpy(h.account, "x"); }, false},
      {"project case", [](vSiteHeader &h) { std::strcpy(h.project, "plant"); }, false},
      {"site", [](vSiteHeader &h) { std::strcpy(h.site, "South"); }, false},
      {"home page", [](vSiteHeader &h) { std::strcpy(h.homePage, ""); }, false},
      {"site password", [](vSiteHeader &h) { std::strcpy(h.sitePassword, "visit$pw"); }, false},
      {"users", [](vSiteHeader &h) { h.maxUsers = 5; }, false},
  };
  for (const auto &c : cases) {
    // A fresh copy for each row keeps the changes from adding up.
    vSiteHeader b = a;
    c.change(b);
    // Compared in both directions, since a result that depended on which header is asked would be
    // wrong.
    EXPECT_EQ(a.Equals(b), c.equal) << c.what;
    EXPECT_EQ(b.Equals(a), c.equal) << c.what;
  }
}

TEST(vSiteHeader, SiteUrlKey) {
  // Expected keys: the first six digits of sha256sum of the joined text.
  const struct {
    const char *account, *project, *site, *key;
  } cases[] = {
      {"abc", "proj", "site", "321226"},  // "abcproj.site"
      {"abc", "proj", "", "4339C5"},      // "abcproj": a blank site adds no dot
      {"abc", "proj", " \t,", "4339C5"},  // blank, not only empty
      {"abc", "proj", nullptr, "4339C5"},
      {"ab", "cproj", nullptr, "4339C5"}, // account and project join with no separator
      {"abc", "", nullptr, "BA7816"},
      {"", "", "", "E3B0C4"},
      {nullptr, nullptr, nullptr, "E3B0C4"},
  };
  for (const auto &c : cases) {
    char key[kSiteUrlKeySize];
    // Filled with 'X' so that a terminator left out after the six digits would make the text
    // longer and fail the comparison, where a zeroed buffer would hide it.
    std::memset(key, 'X', sizeof key);
    EXPECT_STREQ(SiteUrlKey(key, c.account, c.project, c.site), c.key)
        << (c.account ? c.account : "(null)") << "|" << (c.project ? c.project : "(null)");
  }
}

TEST(vSiteHeader, SiteUrlKeyAgreesWithSha256sum) {
  // The expected value comes from the system's own tool, so the test is skipped on machines that
  // do not have it.
  SKIP_WITHOUT_PEER(RunPeer("sha256sum --version >/dev/null 2>&1").has_value(), "sha256sum");
  const char *account = "Someone@Example.org";
  const char *project = "Head Office";
  // The last two bytes are one accented letter in UTF-8; the key must hash the bytes as they are.
  // None of the three texts may contain a single quote, which would end the quoting in the shell
  // command below.
  const char *site = "Floor 3 \xC3\xA9";
  // printf with '%s' adds no newline; a newline would be hashed too and change every digit.
  auto got = RunPeer(std::string("printf '%s' '") + account + project + "." + site + "' | sha256sum");
  ASSERT_TRUE(got.has_value());
  // sha256sum prints lower-case digits and the key uses upper case, hence the conversion of the
  // first six.
  std::string expected = got->substr(0, 6);
  for (char &c : expected)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  char key[kSiteUrlKeySize];
  EXPECT_EQ(SiteUrlKey(key, account, project, site), expected);
}

TEST(vSiteHeader, SiteDailyCost) {
  // The pairs stand on both sides of each step: 2 and 3, 5 and 6, 10 and 11. Zero and negative
  // counts belong to the lowest step.
  const int32_t cases[][2] = {{0, 1}, {-4, 1}, {1, 1}, {2, 1}, {3, 2}, {5, 2}, {6, 4}, {10, 4}, {11, 10}, {100, 10}};
  for (const auto &c : cases)
    EXPECT_EQ(SiteDailyCost(c[0]), c[1]) << c[0];
}

TEST(vSiteConnection, SetAndRoundTrip) {
  vSiteConnection fresh;
  EXPECT_EQ(fresh.port, 8150);
  EXPECT_EQ(fresh.viaCloud, 0);
  EXPECT_EQ(fresh.kind, 0);

  vSiteConnection direct;
  // Setting the other kind first shows that SetDirect clears the cloud name and flag instead of
  // leaving them from the earlier call.
  direct.SetCloud("x", "cloudy", "p", 3);
  direct.SetDirect("Boiler", "192.168.100.200", 9000, "pw$`x", 2);
  EXPECT_STREQ(direct.cloudName, "");
  EXPECT_EQ(direct.viaCloud, 0);
  EXPECT_EQ(direct.port, 9000);
  EXPECT_EQ(direct.kind, 2);

  vSiteConnection cloud;
  // The reverse order: SetCloud must drop the host and put port 1 back to the default 8150.
  cloud.SetDirect("x", "10.0.0.1", 1, "p", 0);
  cloud.SetCloud("Chiller", "chiller-01", "pw$'y", 3);
  EXPECT_STREQ(cloud.host, "");
  EXPECT_EQ(cloud.port, 8150);
  EXPECT_EQ(cloud.viaCloud, 1);

  vSiteConnection longHost;
  // The 80-character name and password are cut to 63, the 40-character host to 31.
  longHost.SetDirect(std::string(80, 'n').c_str(), std::string(40, 'h').c_str(), 1, std::string(80, 'p').c_str(), 0);
  EXPECT_EQ(std::strlen(longHost.name), 63u);
  EXPECT_EQ(std::strlen(longHost.host), 31u);
  EXPECT_EQ(std::strlen(longHost.password), 63u);

  for (const vSiteConnection &c : {direct, cloud, longHost}) {
    const Bytes bytes = RecordBytes([&](pStreamWriter &p) { c.Write(p); });
    // 1000 is 0x03E8, so the two bytes are 0xE8 and 0x03.
    EXPECT_EQ(bytes[12] | bytes[13] << 8, 1000);
    EXPECT_EQ(bytes[16], 101);
    const vSiteConnection back = ReadBack<vSiteConnection>(bytes);
    EXPECT_STREQ(back.name, c.name);
    EXPECT_STREQ(back.password, c.password);
    EXPECT_STREQ(back.host, c.host);
    EXPECT_STREQ(back.cloudName, c.cloudName);
    EXPECT_EQ(back.port, c.port);
    EXPECT_EQ(back.viaCloud, c.viaCloud);
    EXPECT_EQ(back.kind, c.kind);
    EXPECT_EQ(RecordBytes([&](pStreamWriter &p) { back.Write(p); }), bytes);
  }
}

TEST(vSiteConnection, OlderAndShortRecords) {
  // Before version 101 the kind is derived from the cloud flag: flag 1 gives kind 1 and flag 0
  // gives kind 0, although a 2 follows in the record.
  for (uint8_t via : {0, 1}) {
    const Bytes v100 = RecordBytes([&](pStreamWriter &p) {
      pStreamWChild r(p, 1000, 100);
      for (const char *t : {"C", "pw", "host"})
        r.PutString(t);
      r.PutInt32(81);
      r.PutString("cn");
      r.PutByte(via);
      r.PutInt32(2); // not read at version 100
    });
    const vSiteConnection c = ReadBack<vSiteConnection>(v100);
    EXPECT_EQ(c.kind, via);
    EXPECT_EQ(c.port, 81);
    EXPECT_STREQ(c.cloudName, "cn");
  }
  const Bytes cut = RecordBytes([](pStreamWriter &p) {
    pStreamWChild r(p, 1000, 101);
    r.PutString("C");
    r.PutString("pw");
  });
  const vSiteConnection c = ReadBack<vSiteConnection>(cut);
  EXPECT_STREQ(c.name, "C");
  EXPECT_STREQ(c.host, "");
  EXPECT_EQ(c.port, 8150);
  EXPECT_EQ(c.kind, 0);
  // Here the parent holds no nested record at all, and Read must still leave the defaults.
  const vSiteConnection none = ReadBack<vSiteConnection>(RecordBytes([](pStreamWriter &) {}));
  EXPECT_EQ(none.port, 8150);
}

} // namespace
