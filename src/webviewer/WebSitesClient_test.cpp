// The web-sites server client and the site list against the stand-in
// web-sites server: the requests as the server reads them, the results of
// refusals, transport failures and reconnects, the connection check's texts,
// and the list's projects and indexes.
#include "webviewer/WebSitesClient.h"

#include "cloud/MakerServerSession.h"
#include "cloud/ServerHosts.h"
#include "cloud/TransactionRecords.h"
#include "cloud/ServiceClients_test.h"
#include "cloud/testkit/WebSitesServerKit.h"
#include "pages/vSiteDef.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Fields = std::vector<std::string>;

// Builds a site for the test server to hold before a test begins. Account and time are the same
// for each site; the time is an arbitrary large value that a test expects back unchanged from the
// list, so it also shows that all 64 bits arrive.
KitSite Site(const std::string &project, const std::string &site, int32_t users = 2) {
  KitSite s;
  s.account = "alice@example.com";
  s.project = project;
  s.site = site;
  s.maxUsers = users;
  s.time = 133000000000000000ULL;
  return s;
}

// The site definition for uploads and checks. Its id 77, user count 5, passwords and connections
// reappear one by one in the expected upload and check records, so a change here must be made
// there too.
std::unique_ptr<vSiteDef> SiteDef(const char *project, const char *site) {
  auto def = std::make_unique<vSiteDef>(77);
  def->Header().Set("alice@example.com", project, site, "Home", "site-pw-1", "admin-pw-1", 5);
  // Home goes in before Boiler, yet the upload test expects the server to keep Boiler, Home: the
  // pages arrive ordered by name, not by insertion.
  for (const char *name : {"Home", "Boiler"}) {
    RefHolder<vPageDef> page(new vPageDef());
    std::snprintf(page->Name, sizeof page->Name, "%s", name);
    def->Pages[name] = page;
  }
  vSiteConnection plant;
  plant.SetCloud("Plant", "plant-cloud", "ctl-pw", 3);
  vSiteConnection tower;
  tower.SetDirect("Tower", "10.0.0.9", 8150, "ctl-pw2", 1);
  // A direct connection that still has a cloud name. SetDirect leaves that name empty, and
  // CheckSite refuses a connection without one, so it is filled in by hand. With viaCloud 0 the
  // check record carries both the host and the cloud name.
  tower.viaCloud = 0;
  std::snprintf(tower.cloudName, sizeof tower.cloudName, "tower-cloud");
  def->Connections = {plant, tower};
  return def;
}

// Runs each test against its own server on the local machine. The host name and the port are
// process-wide settings, so they are redirected for the test and the lookups are reset in
// TearDown, before the next test starts.
class WebSitesClientTest : public testing::Test {
protected:
  void SetUp() override { SetViewServerHost("127.0.0.1"); }
  void TearDown() override { ResetServerLookups(); }

  // Must stay declared before port: members are built in declaration order, and port's initializer
  // asks this server for its number.
  WebSitesServerKit server;
  MovedServerPort port{FixedServerPort::kWebSites, server.Port()};
};

// Calls each client operation once and compares what the server read with one table. The calls run
// in the table's order, and some depend on earlier ones: Hall must be created before its costs are
// asked for and it is deleted last.
TEST_F(WebSitesClientTest, EveryRequestReachesTheServerAsItsRecord) {
  server.AddSite(Site("North", "Lobby"));
  std::unique_ptr<WebSitesServerIntf> client(CreateWebSitesServerIntf());
  std::vector<vSiteHeader> headers;
  int32_t siteCredits = -1, total = -1;
  SiteValues values;
  uint8_t byte = 0;
  const std::unique_ptr<vSiteDef> def = SiteDef("North", "Lobby");
  EXPECT_TRUE(client->ListSites("alice@example.com", &headers).IsSuccess());
  EXPECT_TRUE(client->CreateSite("alice@example.com", "South", "Hall").IsSuccess());
  EXPECT_TRUE(client->GetSiteCosts("alice@example.com", "South", "Hall", &siteCredits, &total).IsSuccess());
  EXPECT_TRUE(client->UploadSite("alice@example.com", 1, *def).IsSuccess());
  EXPECT_TRUE(client->CheckSite("alice@example.com", *def).IsSuccess());
  EXPECT_TRUE(client->GetSiteValues("alice@example.com", "South", "Hall", &values).IsSuccess());
  EXPECT_TRUE(client->PutAccountByte("alice@example.com", 9).IsSuccess());
  EXPECT_TRUE(client->GetAccountByte("alice@example.com", &byte).IsSuccess());
  EXPECT_TRUE(client->DeleteSite("alice@example.com", "South", "Hall").IsSuccess());

  struct Expected {
    int32_t id;
    uint32_t version;
    Fields fields;
  };
  // SiteDef gives the header no fixed time, so the expected text is taken from the very object
  // that is uploaded.
  const std::string stamp = std::to_string(def->Header().time);
  // Nine calls give ten records, since the check sends one for each of the two connections. A
  // field is written as its kind and value: b:9 is the byte given to PutAccountByte, i:77 the
  // site's id. Plant, set up without a host or port, goes out with an empty host and port 8150.
  const std::vector<Expected> expected = {
      {40007, 103, {"t:alice@example.com"}},
      {40001, 103, {"t:alice@example.com", "t:South", "t:Hall"}},
      {40008, 103, {"t:alice@example.com", "t:South", "t:Hall"}},
      // No account of its own: the header names it.
      {40003, 103, {"r:8000/101", "i:77", "t:North", "t:Lobby", "t:Home", "t:alice@example.com", "p:site-pw-1",
                    "i:5", "u:" + stamp, "p:admin-pw-1", "pages:2", "connections:2", "images:0", "end", "b:1"}},
      // One check per connection, without the account.
      {40002, 104, {"b:1", "t:", "i:8150", "p:ctl-pw", "t:plant-cloud", "i:3"}},
      {40002, 104, {"b:0", "t:10.0.0.9", "i:8150", "p:ctl-pw2", "t:tower-cloud", "i:1"}},
      {40005, 103, {"t:alice@example.com", "t:South", "t:Hall"}},
      {40009, 103, {"t:alice@example.com", "b:9"}},
      {40010, 103, {"t:alice@example.com"}},
      {40006, 103, {"t:alice@example.com", "t:South", "t:Hall"}},
  };
  const std::vector<KitSitesRequest> seen = server.Requests();
  // Stops the test on a different count, because the loop below indexes seen by the positions of
  // expected and would read past its end.
  ASSERT_EQ(expected.size(), seen.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    // The id is checked twice because it travels twice: with the transaction itself and as the
    // type field inside the record.
    EXPECT_EQ(expected[i].id, seen[i].requestId);
    EXPECT_EQ(static_cast<uint32_t>(expected[i].id), seen[i].type);
    EXPECT_EQ(expected[i].version, seen[i].version);
    EXPECT_TRUE(seen[i].wellFormed);
    EXPECT_EQ(expected[i].fields, seen[i].fields);
  }
  // The replies' fields.
  ASSERT_EQ(1u, headers.size());
  EXPECT_STREQ("Lobby", headers[0].site);
  EXPECT_STREQ("alice@example.com", headers[0].account);
  EXPECT_EQ(133000000000000000ULL, headers[0].time);
  // The costs were asked for while Lobby and Hall both existed: Hall alone costs 1 credit, the
  // account's two sites together 2.
  EXPECT_EQ(1, siteCredits);
  EXPECT_EQ(2, total);
  EXPECT_EQ(7, values.value);
  // A negative amount shows that the sign survives the reply.
  EXPECT_EQ(-5, values.amount);
  // Not a round trip: the 9 sent just before is not what the server answers here. The 1 only shows
  // that the reply's byte was read.
  EXPECT_EQ(1, byte);
  // The upload replaced the site as the server keeps it.
  const std::vector<KitSite> kept = server.Sites("alice@example.com");
  ASSERT_EQ(1u, kept.size());
  EXPECT_EQ((Fields{"Boiler", "Home"}), kept[0].pages);
  EXPECT_EQ((Fields{"Plant", "Tower"}), kept[0].connections);
  EXPECT_EQ(1, kept[0].clearGraphLinks);
  // One connection served every request.
  EXPECT_EQ(1u, server.Kit().Connections());
}

// Follows one client through input checks, server refusals and transport failures. The connection
// count after each stage is the real evidence: 0 after the input checks, 1 through all refusals,
// then one more for each lost connection.
TEST_F(WebSitesClientTest, RefusalsFailuresAndBlankNamesGiveTheirResults) {
  std::unique_ptr<WebSitesServerIntf> client(CreateWebSitesServerIntf());
  // Blank names are refused before anything is sent.
  StatusResult r = client->CreateSite("alice@example.com", "  ", "Hall");
  EXPECT_EQ(40016, r.code);
  EXPECT_STREQ("Project name cannot be blank", r.text);
  r = client->DeleteSite("alice@example.com", "North", " \t");
  EXPECT_EQ(40016, r.code);
  EXPECT_STREQ("Site name cannot be blank", r.text);
  EXPECT_EQ(0u, server.Kit().Connections());

  // The server's refusals, under reply 40016 and 10, carry its record.
  server.RefuseRequest(kSitesCreate, 40016, "Site limit reached");
  r = client->CreateSite("alice@example.com", "North", "Hall");
  EXPECT_EQ(40016, r.code);
  EXPECT_STREQ("Site limit reached", r.text);
  server.SetRefusalReplyId(10);
  server.RefuseRequest(kSitesCreate, 55, "Not allowed");
  r = client->CreateSite("alice@example.com", "North", "Hall");
  // The code comes from the refusal's record, 55, not from the reply id 10 that carried it.
  EXPECT_EQ(55, r.code);
  EXPECT_STREQ("Not allowed", r.text);
  // A refused query stores its result and leaves the out values alone.
  server.RefuseRequest(kSitesGetCosts, 40016, "No such site");
  // Negative start values that no cost reply in these tests gives, so any write to them would
  // show.
  int32_t site = -3, total = -4;
  r = client->GetSiteCosts("alice@example.com", "North", "Hall", &site, &total);
  EXPECT_EQ(40016, r.code);
  EXPECT_EQ(-3, site);
  EXPECT_EQ(-4, total);
  EXPECT_STREQ("No such site", client->LastResult().text);
  EXPECT_EQ(1u, server.Kit().Connections());

  // A transport failure: its text, and the next request connects again.
  server.Kit().SetRefuseText("busy now");
  std::vector<vSiteHeader> headers;
  r = client->ListSites("alice@example.com", &headers);
  EXPECT_EQ(1, r.code);
  EXPECT_STREQ("busy now", r.text);
  server.Kit().SetRefuseText(nullptr);
  EXPECT_TRUE(client->ListSites("alice@example.com", &headers).IsSuccess());
  EXPECT_EQ(2u, server.Kit().Connections());

  // The server closes the connection: the next request reconnects first.
  // (Should the request go out before the close is noticed, it fails in
  // the transport, and the one after it reconnects.)
  server.Kit().CloseConnections();
  r = client->ListSites("alice@example.com", &headers);
  // Both outcomes are allowed, as it is a race whether the client notices the close before it
  // sends. The count ends at 3 either way: this call reconnects and the next reuses the
  // connection, or this one fails and the next reconnects.
  if (r.IsFailed())
    EXPECT_EQ(1, r.code);
  EXPECT_TRUE(client->ListSites("alice@example.com", &headers).IsSuccess());
  EXPECT_EQ(3u, server.Kit().Connections());
}

TEST_F(WebSitesClientTest, NoServerGivesTheConnectFailure) {
  RefusingTcpPort refusing;
  ASSERT_TRUE(refusing.Bound());
  // Replaces the redirection made by the fixture, so the client is pointed at a port that refuses
  // connections instead of at the running server.
  MoveFixedServerPort(FixedServerPort::kWebSites, refusing.Port());
  std::unique_ptr<WebSitesServerIntf> client(CreateWebSitesServerIntf());
  std::vector<vSiteHeader> headers;
  const StatusResult r = client->ListSites("alice@example.com", &headers);
  EXPECT_EQ(kCloudNotConnected, r.code);
  EXPECT_STREQ("Web Server (127.0.0.1) Connection Failed", r.text);
}

// The delay of 4500 ms lies between the two waits: beyond the 3000 ms of ordinary requests, well
// inside the upload's 180000 ms. The test therefore takes several seconds of real time.
TEST_F(WebSitesClientTest, OnlyTheUploadWaitsLongerThanThreeSeconds) {
  server.AddSite(Site("North", "Lobby"));
  std::unique_ptr<WebSitesServerIntf> client(CreateWebSitesServerIntf());
  server.Kit().SetReplyDelay(4500);
  std::vector<vSiteHeader> headers;
  EXPECT_EQ(1, client->ListSites("alice@example.com", &headers).code);
  // The list request timed out as a transport failure, so the upload also has to connect anew. The
  // temporary definition lives until the end of the whole statement, long enough for the blocking
  // call.
  EXPECT_TRUE(client->UploadSite("alice@example.com", 0, *SiteDef("North", "Lobby")).IsSuccess());
}

TEST_F(WebSitesClientTest, TheConnectionCheckNamesTheConnectionThatFailed) {
  std::unique_ptr<WebSitesServerIntf> client(CreateWebSitesServerIntf());
  const std::unique_ptr<vSiteDef> def = SiteDef("North", "Lobby");
  // No cloud name: nothing is sent.
  vSiteDef blank(1);
  vSiteConnection plant;
  plant.SetDirect("Plant", "10.0.0.1", 8150, "", 0);
  // The faulty connection comes first and a good one second, so the zero count below also proves
  // that the check does not go on to the good one.
  blank.Connections = {plant, def->Connections[0]};
  StatusResult r = client->CheckSite("alice@example.com", blank);
  EXPECT_EQ(1, r.code);
  EXPECT_STREQ("Plant Has no cloud name defined.", r.text);
  EXPECT_EQ(0u, server.CountRequests(kSitesCheck));

  struct Case {
    const char *refused; // cloud name or host the server refuses
    int32_t code;
    const char *text;
    const char *expected;
  };
  // The refusal's code picks the wording: 40016 names the connection with its host if direct or
  // its cloud name if not, 102001, 1 and 10 each put a label around the server's text, and another
  // code such as 777 leaves the text alone. The code itself is returned unchanged.
  const Case cases[] = {
      {"10.0.0.9", 40016, "down", "Tower(10.0.0.9) Was unreachable from the webserver"},
      {"plant-cloud", 40016, "down", "Plant(plant-cloud) Was unreachable from the webserver"},
      {"10.0.0.9", 102001, "no route", "ConnectErr(no route)"},
      {"10.0.0.9", 1, "socket gone", "SHP ERROR(socket gone)"},
      {"10.0.0.9", 10, "server fault", "QNError(server fault)"},
      {"10.0.0.9", 777, "kept as it is", "kept as it is"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.expected);
    server.RefuseConnection(c.refused, c.code, c.text);
    r = client->CheckSite("alice@example.com", *def);
    EXPECT_EQ(c.code, r.code);
    EXPECT_STREQ(c.expected, r.text);
    // Lifts the refusal again. Left in place, the one for plant-cloud would stop each later check
    // at the first connection, before Tower is reached.
    server.RefuseConnection(c.refused, 0, "");
  }
  // The refused first connection stops the check before the second.
  const std::vector<KitSitesRequest> seen = server.Requests();
  // The blank site sent nothing. The first case sent 2 requests, Plant and then Tower; the second
  // stopped at Plant after 1; the remaining four sent 2 each, which makes 11.
  EXPECT_EQ(2u + 1u + 2u * 4u, seen.size());
  // A site without connections passes, as there is nothing that could fail.
  EXPECT_TRUE(client->CheckSite("alice@example.com", vSiteDef(1)).IsSuccess());
}

TEST_F(WebSitesClientTest, TheSiteListGroupsProjectsIgnoringCase) {
  server.AddSite(Site("North", "Lobby", 1));
  server.AddSite(Site("South", "Hall"));
  server.AddSite(Site("NORTH", "Roof", 7));
  std::unique_ptr<WebSitesIntf> sites(CreateWebSitesIntf());
  char error[256] = {};
  ASSERT_TRUE(sites->Open("alice@example.com", error, sizeof error)) << error;
  ASSERT_EQ(2, sites->ProjectCount());
  // The group keeps the spelling of its first site; NORTH, which came later, joins it without
  // renaming it.
  EXPECT_STREQ("North", sites->ProjectName(0));
  EXPECT_STREQ("South", sites->ProjectName(1));
  EXPECT_STREQ("", sites->ProjectName(2));
  EXPECT_EQ(2, sites->SiteCount(0));
  EXPECT_EQ(0, sites->SiteCount(-1));
  EXPECT_EQ(3, sites->TotalSiteCount());
  EXPECT_STREQ("Roof", sites->SiteName(0, 1));
  // The full name uses the project as the site's own header spells it, so it can differ from
  // ProjectName for the same index.
  EXPECT_STREQ("NORTH.Roof", sites->FullName(0, 1));
  EXPECT_STREQ("Hall", sites->FormatSiteName(1, 0));
  EXPECT_TRUE(sites->Exists("North", "Roof"));
  // Exists compares with the group's name, North, and not with the spelling in Roof's header, so
  // even the site's own NORTH is not found.
  EXPECT_FALSE(sites->Exists("NORTH", "Roof"));
  EXPECT_FALSE(sites->Exists("North", "roof"));
  vSiteHeader header;
  sites->SiteHeader(&header, 0, 1);
  EXPECT_EQ(7, header.maxUsers);
  for (auto [p, s] : {std::pair{5, 0}, {0, 2}, {-1, 0}, {0, -1}}) {
    // Stale values go in before each call, so a bad index that left the header untouched would be
    // noticed. The pairs cover a project and a site index past the end, {0, 2} being just one
    // past, and a negative one of each.
    std::snprintf(header.site, sizeof header.site, "stale");
    header.id = 9;
    sites->SiteHeader(&header, p, s);
    EXPECT_STREQ("", header.site);
    EXPECT_STREQ("", header.project);
    EXPECT_EQ(0, header.id);
    EXPECT_EQ(2, header.maxUsers);
    EXPECT_EQ(0u, header.time);
  }

  // Bad indexes are refused without a request.
  const size_t before = server.Requests().size();
  EXPECT_FALSE(sites->DeleteSite(5, 0, error, sizeof error));
  EXPECT_STREQ("Invalid project index", error);
  EXPECT_FALSE(sites->DeleteSite(1, 1, error, sizeof error));
  EXPECT_STREQ("Invalid site index", error);
  EXPECT_EQ(before, server.Requests().size());

  // A change refreshes the list; a failing refresh keeps the old one.
  ASSERT_TRUE(sites->CreateSite("South", "Cellar", error, sizeof error)) << error;
  EXPECT_EQ(2, sites->SiteCount(1));
  server.RefuseRequest(kSitesList, 40016, "List unavailable");
  // False here does not mean that the delete failed: the server deleted Hall, and the error is
  // that of the refresh that followed. A caller cannot tell the two apart from the result alone.
  EXPECT_FALSE(sites->DeleteSite(1, 0, error, sizeof error));
  EXPECT_STREQ("List unavailable", error);
  EXPECT_EQ(4, sites->TotalSiteCount());
  EXPECT_STREQ("Hall", sites->SiteName(1, 0));
  // The site was deleted all the same: the next refresh shows it gone.
  server.RefuseRequest(kSitesList, 0, "");
  ASSERT_TRUE(sites->Open("alice@example.com", error, sizeof error)) << error;
  EXPECT_EQ(3, sites->TotalSiteCount());
  // Cellar moved from index 1 to 0 when Hall went, so an index is good only until the next
  // refresh.
  EXPECT_STREQ("Cellar", sites->SiteName(1, 0));
  int32_t site = 0, total = 0;
  ASSERT_TRUE(sites->GetSiteCosts("NORTH", "Roof", &site, &total, error, sizeof error));
  EXPECT_EQ(4, site);
  // Lobby 1, Roof 4 and Cellar 1; the deleted Hall no longer counts.
  EXPECT_EQ(1 + 4 + 1, total);
}

// A refusal is a failure whatever its code, under either reply id: code 0
// neither creates nor empties the list the program holds.
TEST_F(WebSitesClientTest, ARefusalWithCodeZeroFailsAndKeepsTheList) {
  server.AddSite(Site("North", "Lobby"));
  server.AddSite(Site("South", "Hall"));
  std::unique_ptr<WebSitesIntf> sites(CreateWebSitesIntf());
  char error[256] = {};
  ASSERT_TRUE(sites->Open("alice@example.com", error, sizeof error)) << error;
  ASSERT_EQ(2, sites->TotalSiteCount());
  for (int32_t replyId : {kSitesRefused, kTxErrorReplyId}) {
    SCOPED_TRACE(replyId);
    server.SetRefusalReplyId(replyId);
    // CreateSite sends the create and then the list, and each is refused in turn. With the list
    // refused, the create itself goes through and Cellar exists on the server.
    for (int32_t request : {kSitesCreate, kSitesList}) {
      SCOPED_TRACE(request);
      server.RefuseRequest(request, 0, "maintenance");
      std::snprintf(error, sizeof error, "untouched");
      EXPECT_FALSE(sites->CreateSite("North", "Cellar", error, sizeof error));
      EXPECT_STREQ("maintenance", error);
      // In the second round Cellar is already on the server, so the count of 2 after a refused
      // create also shows that no refresh follows a failed change.
      EXPECT_EQ(2, sites->TotalSiteCount());
      EXPECT_STREQ("Lobby", sites->SiteName(0, 0));
      EXPECT_STREQ("Hall", sites->SiteName(1, 0));
      // Code 0 with an empty text lifts the refusal, while code 0 with a text, as above, is a
      // refusal.
      server.RefuseRequest(request, 0, "");
    }
    // The bare query answers the reply's id as its code.
    server.RefuseRequest(kSitesList, 0, "maintenance");
    std::unique_ptr<WebSitesServerIntf> client(CreateWebSitesServerIntf());
    // Starts with one blank header: a list wrongly emptied would have size 0, and one wrongly
    // filled would have the server's three sites.
    std::vector<vSiteHeader> headers(1);
    const StatusResult r = client->ListSites("alice@example.com", &headers);
    // Passing on the record's code 0 would read as success, so the reply's id takes its place.
    EXPECT_EQ(replyId, r.code);
    EXPECT_EQ(1u, headers.size());
    server.RefuseRequest(kSitesList, 0, "");
  }
  // The site refused while the list was refused was made all the same.
  ASSERT_TRUE(sites->Open("alice@example.com", error, sizeof error)) << error;
  // Cellar was created once in each round under the same name, yet it is listed once: Lobby, Hall
  // and Cellar.
  EXPECT_EQ(3, sites->TotalSiteCount());
}

TEST_F(WebSitesClientTest, AnOlderListReplyLeavesTheAccountsEmpty) {
  server.AddSite(Site("North", "Lobby"));
  std::unique_ptr<WebSitesIntf> sites(CreateWebSitesIntf());
  char error[256] = {};
  vSiteHeader header;
  // One below kSitesListAccountVersion, the first version whose sites carry an account. The reader
  // must then skip that field, or the fields after it would be misread.
  server.SetListVersion(102);
  ASSERT_TRUE(sites->Open("alice@example.com", error, sizeof error)) << error;
  sites->SiteHeader(&header, 0, 0);
  EXPECT_STREQ("Lobby", header.site);
  EXPECT_STREQ("", header.account);
  server.SetListVersion(103);
  // Opening the same object again rereads the list, so the account now appears without a new
  // WebSitesIntf.
  ASSERT_TRUE(sites->Open("alice@example.com", error, sizeof error)) << error;
  sites->SiteHeader(&header, 0, 0);
  EXPECT_STREQ("alice@example.com", header.account);
}

} // namespace
