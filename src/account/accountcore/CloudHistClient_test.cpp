// The cloud-history client against the stand-in cloud-history server: every
// request's record, the replies' versions, the reply ids of queries and of
// the command, the connection's life and the readers of short replies.
#include "accountcore/CloudHistClient.h"

#include "base/pStreamRecord.h"
#include "cloud/MakerServerSession.h"
#include "cloud/ServerHosts.h"
#include "cloud/TransactionRecords.h"
#include "cloud/ServiceClients_test.h"
#include "cloud/testkit/CloudHistServerKit.h"
#include "history/HistUsageBlob.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using HistStrings = std::vector<std::string>;

constexpr const char *kAccount = "alice@example.com";

class CloudHistClientTest : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Kit().IdentityServerUp());
    SetCloudHistHost("127.0.0.1");
    ASSERT_EQ(server_.Port(), GetCloudHistServerPort());
    KitHistStorage s;
    s.account = kAccount;
    s.days = 60;
    s.flag = 1;
    s.usage = {{9000, 1500}, {9002, 2500}};
    // The two times lie 864,000,000,000 apart, which is one day in ticks of 100 nanoseconds.
    s.first = 130000000000000000ULL;
    s.last = 130000864000000000ULL;
    s.costPerDay = 2.25f;
    s.devices["NC1.Comm1.3"] = {"Temp", "Fan"};
    // Five bytes here against the three that PutHistData sends later: the size read back tells
    // which of the two blobs the server holds.
    s.history["NC1.Comm1.3"] = {1, 2, 3, 4, 5};
    server_.AddStorage("plant", s);
  }
  // The host is set through a free function and would outlive the fixture, so the lookups are
  // reset before the next test.
  void TearDown() override { ResetServerLookups(); }

  // The factory hands over a raw pointer that the caller owns. A test makes one client and keeps
  // it, so the connection counts below are that client's.
  static std::unique_ptr<CloudHistDataClientIntf> Client() {
    return std::unique_ptr<CloudHistDataClientIntf>(CreateCloudHistDataClient());
  }
  // The same device as the key "NC1.Comm1.3" in SetUp. In a request it becomes three text fields,
  // the number included: "t:NC1", "t:Comm1", "t:3".
  static HistDeviceCord Device() {
    HistDeviceCord d;
    d.Set("NC1", "Comm1", 3);
    return d;
  }

  // Must stay above port_: members are built in order of declaration, and port_ asks server_ for
  // its port.
  CloudHistServerKit server_;
  MovedServerPort port_{FixedServerPort::kCloudBase, server_.Port() - 4};
};

// One call and the record it must produce. A field is written as its kind, a colon and its value:
// "t:" for a text, "i:" for an int, "b:" for a flag byte, "B:" with only the size of a blob, "N:"
// with the names joined by commas.
struct HistRequestCase {
  int32_t id;
  uint32_t version;
  std::function<StatusResult(CloudHistDataClientIntf &)> call;
  HistStrings fields;
};

// The cases run in order on one client, and later ones read what earlier ones wrote: 90 days set,
// then read; flag 7 set, then read; the blob put, then fetched. The delete has to stay last, since
// the other requests need the storage.
TEST_F(CloudHistClientTest, EveryRequestIsOneRecordOfItsIdWithItsFieldsInOrder) {
  NameList *names = nullptr;
  HistDeviceCordList *devices = nullptr;
  HistUsageEntry entry;
  HistUsage *usage = nullptr;
  // Shared by both cost queries. The storage cost is asked second, so the value checked at the end
  // is its 2.25.
  float f = 0;
  HistTimeInterval interval;
  uint8_t flag = 0;
  Blob *history = nullptr;
  std::unique_ptr<MutableNameList> points(CreateMutableNameList());
  points->Add("Temp");
  points->Add("Fan speed");
  std::unique_ptr<Blob> put(CreateBlobCopy("\x01\x02\x03", 3));
  // Frees the list and clears the pointer, because three of the queries write to the same names
  // variable. The other results are left alone for the checks at the end.
  auto keep = [](auto **p) {
    delete *p;
    *p = nullptr;
  };
  const std::vector<HistRequestCase> cases{
      {900004, 100, [&](CloudHistDataClientIntf &c) { return c.GetAllHistNames(&names); }, {}},
      {900005, 100, [&](CloudHistDataClientIntf &c) { return c.GetHistNames(kAccount, &names); }, {"t:alice@example.com"}},
      {900010, 100, [&](CloudHistDataClientIntf &c) { return c.GetHistDevices(kAccount, "plant", &devices); },
       {"t:alice@example.com", "t:plant"}},
      {900009, 100,
       [&](CloudHistDataClientIntf &c) { return c.GetHistPointNames(kAccount, "plant", Device(), &names); },
       {"t:alice@example.com", "t:plant", "t:NC1", "t:Comm1", "t:3"}},
      {900007, 102, [&](CloudHistDataClientIntf &c) { return c.SetCloudHistInfo(kAccount, "plant", 90, 1); },
       {"t:alice@example.com", "t:plant", "i:90", "b:1"}},
      {900014, 102, [&](CloudHistDataClientIntf &c) { return c.GetCloudHistInfo(kAccount, "plant", &entry); },
       {"t:alice@example.com", "t:plant"}},
      {900015, 100, [&](CloudHistDataClientIntf &c) { return c.GetCloudHistUsage(kAccount, "plant", &usage); },
       {"t:alice@example.com", "t:plant"}},
      // The days before the text.
      {900013, 103, [&](CloudHistDataClientIntf &c) { return c.GetCloudHistCost("", 360, 14688, &f); },
       {"i:360", "t:", "l:14688"}},
      {900016, 100, [&](CloudHistDataClientIntf &c) { return c.GetCloudHistStorageCost(kAccount, "plant", &f); },
       {"t:alice@example.com", "t:plant"}},
      {900011, 100,
       [&](CloudHistDataClientIntf &c) { return c.GetCloudHistInterval(kAccount, "plant", &interval); },
       {"t:alice@example.com", "t:plant"}},
      {900017, 100, [&](CloudHistDataClientIntf &c) { return c.SetNameFlag("plant", 7); }, {"t:plant", "b:7"}},
      {900018, 100, [&](CloudHistDataClientIntf &c) { return c.GetNameFlag("plant", &flag); }, {"t:plant"}},
      // The int last.
      {900003, 102,
       [&](CloudHistDataClientIntf &c) { return c.PutHistData(-5, kAccount, "plant", Device(), put.get()); },
       {"t:alice@example.com", "t:plant", "t:NC1", "t:Comm1", "t:3", "B:3", "i:-5"}},
      {900002, 100,
       [&](CloudHistDataClientIntf &c) {
         // After the device's three texts come the start, the end, the int 300 and last the point
         // names, which travel together as one field.
         return c.GetHistData(kAccount, "plant", Device(), 130000000000000000ULL, 130000000600000000ULL, 300,
                              points.get(), &history);
       },
       {"t:alice@example.com", "t:plant", "t:NC1", "t:Comm1", "t:3", "u:130000000000000000",
        "u:130000000600000000", "i:300", "N:Temp,Fan speed"}},
      {900006, 100, [&](CloudHistDataClientIntf &c) { return c.DeleteCloudHist(kAccount, "plant"); },
       {"t:alice@example.com", "t:plant"}},
  };
  std::unique_ptr<CloudHistDataClientIntf> client = Client();
  for (const HistRequestCase &c : cases) {
    const StatusResult result = c.call(*client);
    EXPECT_EQ(0, result.code) << c.id << " " << result.text;
    EXPECT_STREQ("Success", result.text) << c.id;
    // Runs after each case, also those that return no names; deleting a null pointer does nothing.
    keep(&names);
  }
  const std::vector<KitHistRequest> seen = server_.Requests();
  // Stops the test on a wrong count, since the loop below uses the index of a case for the
  // recorded request too.
  ASSERT_EQ(cases.size(), seen.size());
  for (size_t n = 0; n < cases.size(); ++n) {
    SCOPED_TRACE(cases[n].id);
    EXPECT_EQ(cases[n].id, seen[n].requestId);
    // The id is seen twice, as the type of the record and as the request id, and both must agree
    // with the case.
    EXPECT_EQ(static_cast<uint32_t>(cases[n].id), seen[n].type);
    EXPECT_EQ(cases[n].version, seen[n].version);
    EXPECT_TRUE(seen[n].wellFormed);
    EXPECT_EQ(cases[n].fields, seen[n].fields);
  }
  // Fifteen requests share one identity query and one connection: the client connects for the
  // first and stays connected.
  EXPECT_EQ(1u, server_.Kit().IdentityQueries());
  EXPECT_EQ(1u, server_.Kit().Connections());

  // What the queries read back.
  ASSERT_NE(nullptr, devices);
  ASSERT_EQ(1, devices->Count());
  EXPECT_TRUE(devices->Cord(0)->Equals(Device()));
  delete devices;
  // 90 and not the 60 of SetUp, because request 900007 changed it before 900014 read it.
  EXPECT_EQ(90, entry.capacity);
  EXPECT_EQ(1, entry.flag);
  ASSERT_NE(nullptr, usage);
  EXPECT_EQ(9000, usage->FirstDay());
  EXPECT_EQ(9002, usage->LastDay());
  // The second of the two stored entries, so the reader has to get past the first one and keep day
  // and amount together.
  EXPECT_EQ(2500u, usage->Usage(9002));
  delete usage;
  EXPECT_FLOAT_EQ(2.25f, f);
  EXPECT_EQ(130000000000000000LL, interval.Start().Ticks());
  EXPECT_EQ(130000864000000000LL, interval.End().Ticks());
  EXPECT_EQ(7, flag);
  ASSERT_NE(nullptr, history);
  EXPECT_EQ(3, history->Size()); // the blob PutHistData stored
  delete history;
  EXPECT_FALSE(server_.HasStorage("plant"));
}

TEST_F(CloudHistClientTest, NameListsAndReplyVersions) {
  std::unique_ptr<CloudHistDataClientIntf> client = Client();
  // A second account makes the two name queries differ: alice's own list has one name, the list of
  // all accounts has two.
  KitHistStorage other;
  other.account = "bob@example.com";
  server_.AddStorage("bobs", other);
  NameList *names = nullptr;
  ASSERT_EQ(0, client->GetHistNames(kAccount, &names).code);
  // The caller owns each returned list. Giving it to held at once frees it even when a later
  // ASSERT leaves the test, and reset frees the list before.
  std::unique_ptr<NameList> held(names);
  ASSERT_EQ(1, held->Count());
  EXPECT_STREQ("plant", held->Name(0));
  ASSERT_EQ(0, client->GetAllHistNames(&names).code);
  held.reset(names);
  EXPECT_EQ(2, held->Count());
  ASSERT_EQ(0, client->GetHistPointNames(kAccount, "plant", Device(), &names).code);
  held.reset(names);
  ASSERT_EQ(2, held->Count());
  EXPECT_STREQ("Fan", held->Name(1));

  // 900014: version 102 carries no flag, 103 does.
  HistUsageEntry entry;
  // The older version comes first, while entry is still fresh: the storage's flag is 1, so a 0
  // here means that no flag was taken from the reply.
  server_.SetInfoReplyVersion(102);
  ASSERT_EQ(0, client->GetCloudHistInfo(kAccount, "plant", &entry).code);
  EXPECT_EQ(60, entry.capacity);
  EXPECT_EQ(0, entry.flag);
  server_.SetInfoReplyVersion(103);
  ASSERT_EQ(0, client->GetCloudHistInfo(kAccount, "plant", &entry).code);
  EXPECT_EQ(1, entry.flag);

  // 900013: up to version 101 an int, above it a float.
  float cost = 0;
  // The fraction would be lost in an int, so reading 3.75 back shows that the reply was taken as a
  // float.
  server_.SetCost(3.75f);
  ASSERT_EQ(0, client->GetCloudHistCost("", 30, 100, &cost).code);
  EXPECT_FLOAT_EQ(3.75f, cost);
  server_.SetCostReplyVersion(101);
  // A whole number, as version 101 sends an int. Read by mistake as a float, the bits of int 3
  // would give about 4.2e-45 and not 3. The 3.75 left in cost also differs, so the value must have
  // been written anew.
  server_.SetCost(3.0f);
  ASSERT_EQ(0, client->GetCloudHistCost("", 30, 100, &cost).code);
  EXPECT_FLOAT_EQ(3.0f, cost);
}

TEST_F(CloudHistClientTest, QueriesTakeAnyReplyIdAsDataTheCommandOnly920001) {
  std::unique_ptr<CloudHistDataClientIntf> client = Client();
  server_.SetQueryReplyId(4242);
  float cost = 0;
  StatusResult result = client->GetCloudHistStorageCost(kAccount, "plant", &cost);
  EXPECT_EQ(0, result.code);
  EXPECT_FLOAT_EQ(2.25f, cost);

  std::unique_ptr<Blob> blob(CreateBlobCopy("ab", 2));
  EXPECT_EQ(0, client->PutHistData(1, kAccount, "plant", Device(), blob.get()).code);
  server_.SetCommandReplyId(4242);
  result = client->PutHistData(1, kAccount, "plant", Device(), blob.get());
  EXPECT_EQ(kCloudUnexpectedReply, result.code);
  // Compared letter for letter, with the id that came back in the brackets.
  EXPECT_STREQ("unexpected responce id (4242)", result.text);
}

TEST_F(CloudHistClientTest, FailuresLeaveTheOutArgumentsAndReplyOneReconnects) {
  std::unique_ptr<CloudHistDataClientIntf> client = Client();
  // A marker that no storage here has as its cost, so any write to the out argument would show.
  float cost = -1;
  StatusResult result = client->GetCloudHistStorageCost(kAccount, "nothing", &cost);
  EXPECT_EQ(CloudHistServerKit::kNoSuchStorage, result.code);
  EXPECT_STREQ("No such history storage", result.text);
  EXPECT_EQ(-1, cost);
  NameList *names = nullptr;
  HistUsage *usage = nullptr;
  Blob *history = nullptr;
  EXPECT_NE(0, client->GetHistPointNames(kAccount, "nothing", Device(), &names).code);
  // The storage "plant" exists but is alice's. Asking for it as bob must fail like a missing one.
  EXPECT_NE(0, client->GetCloudHistUsage("bob@example.com", "plant", &usage).code);
  EXPECT_NE(0, client->GetHistData(kAccount, "nothing", Device(), 1, 2, 60, nullptr, &history).code);
  EXPECT_EQ(nullptr, names);
  EXPECT_EQ(nullptr, usage);
  EXPECT_EQ(nullptr, history);
  // Four refused requests and still one connection: an error code such as kNoSuchStorage does not
  // end it, unlike reply 1 below.
  EXPECT_EQ(1u, server_.Kit().Connections());

  // Reply 1: the next request asks the identity server again and connects
  // anew.
  server_.Kit().SetRefuseText("Server busy");
  result = client->GetCloudHistStorageCost(kAccount, "plant", &cost);
  EXPECT_EQ(1, result.code);
  EXPECT_STREQ("Server busy", result.text);
  EXPECT_EQ(-1, cost);
  server_.Kit().SetRefuseText(nullptr);
  ASSERT_EQ(0, client->GetCloudHistStorageCost(kAccount, "plant", &cost).code);
  // Both counts go from 1 to 2, so the client did not reuse the earlier answer of the identity
  // server.
  EXPECT_EQ(2u, server_.Kit().IdentityQueries());
  EXPECT_EQ(2u, server_.Kit().Connections());

  // A connection the server closes is given up at once.
  server_.Kit().CloseConnections();
  ASSERT_TRUE(server_.Kit().WaitForConnections(2));
  // The first try may still meet the closed connection and fail, in which case the second
  // connects. If the first already succeeds the loop ends. Either way one connection is added,
  // which makes three.
  for (int tries = 0; tries < 2; ++tries)
    if (client->GetCloudHistStorageCost(kAccount, "plant", &cost).code == 0)
      break;
  EXPECT_EQ(3u, server_.Kit().Connections());
}

// An error reply is a refusal whatever its code: code 0 ("maintenance")
// fails as reply 10, and no out argument is written.
TEST_F(CloudHistClientTest, AnErrorReplyWithCodeZeroIsAFailure) {
  std::unique_ptr<CloudHistDataClientIntf> client = Client();
  NameList *names = nullptr;
  HistUsage *usage = nullptr;
  HistUsageEntry entry;
  // Another marker: the refused info query must leave it at -7.
  entry.capacity = -7;
  float cost = -1;
  std::unique_ptr<Blob> blob(CreateBlobCopy("ab", 2));
  const std::vector<std::pair<const char *, std::function<StatusResult()>>> calls = {
      {"GetHistNames", [&] { return client->GetHistNames(kAccount, &names); }},
      {"GetCloudHistUsage", [&] { return client->GetCloudHistUsage(kAccount, "plant", &usage); }},
      {"GetCloudHistInfo", [&] { return client->GetCloudHistInfo(kAccount, "plant", &entry); }},
      {"GetCloudHistStorageCost", [&] { return client->GetCloudHistStorageCost(kAccount, "plant", &cost); }},
      {"DeleteCloudHist", [&] { return client->DeleteCloudHist(kAccount, "plant"); }},
      {"PutHistData", [&] { return client->PutHistData(1, kAccount, "plant", Device(), blob.get()); }},
  };
  // One error reply with a text and one without. The server's text is passed on as it is; an empty
  // one is replaced by a sentence that names the reply.
  for (const char *text : {"maintenance", ""}) {
    server_.Kit().SetErrorReply(0, text);
    for (const auto &[name, call] : calls) {
      SCOPED_TRACE(std::string(name) + " / \"" + text + "\"");
      const StatusResult result = call();
      // The server's code 0 must not come through, since callers take 0 for success. The id of the
      // error reply stands in for it.
      EXPECT_EQ(kTxErrorReplyId, result.code);
      EXPECT_STREQ(*text ? text : "Refused by the server (reply 10)", result.text);
    }
  }
  EXPECT_EQ(nullptr, names);
  EXPECT_EQ(nullptr, usage);
  EXPECT_EQ(-7, entry.capacity);
  EXPECT_EQ(-1, cost);
  // The refusal kept the connection, and the storage is still there.
  server_.Kit().SetErrorReply(0, nullptr);
  // DeleteCloudHist was among the refused calls, so finding the name again shows that the refusal
  // kept the delete from happening.
  ASSERT_EQ(0, client->GetHistNames(kAccount, &names).code);
  std::unique_ptr<NameList> held(names);
  ASSERT_NE(nullptr, held);
  EXPECT_EQ(1, held->Count());
  // Twelve refused calls, six for each text, and the one that succeeded all went over the same
  // connection.
  EXPECT_EQ(1u, server_.Kit().Connections());
}

TEST_F(CloudHistClientTest, ASilentServerIsNotTriedOverTcpAndReservedNeedsNoServer) {
  // Covers the fixture's port for the length of this test, with the same distance of 4 between the
  // base and the history port.
  MovedServerPort silent(FixedServerPort::kCloudBase, SilentUdpPort() - 4);
  // SetUp has already set the host and looked up the port, so both start afresh for the silent
  // port.
  ResetServerLookups();
  SetCloudHistHost("127.0.0.1");
  std::unique_ptr<CloudHistDataClientIntf> client = Client();
  EXPECT_EQ(0, client->Reserved("a", "b", nullptr).code);
  float cost = -1;
  const StatusResult result = client->GetCloudHistStorageCost(kAccount, "plant", &cost);
  EXPECT_EQ(kCloudNotConnected, result.code);
  // rfind with position 0 finds the text only at the very start. The rest of the message is left
  // open.
  EXPECT_EQ(0, std::string(result.text).rfind("CloudHist Server (127.0.0.1) (", 0)) << result.text;
  EXPECT_EQ(-1, cost);
  EXPECT_EQ(0u, server_.Kit().Connections());
  EXPECT_EQ(0u, server_.Requests().size());
  // Asked once before and once after the failed connection, with the same answer: this call does
  // not depend on the connection.
  const StatusResult reserved = client->Reserved("a", "b", nullptr);
  EXPECT_EQ(0, reserved.code);
  EXPECT_STREQ("Success", reserved.text);
}

// The readers over replies cut short or holding bad counts: false, and
// nothing written.
TEST(CloudHistReplies, ShortOrBadRepliesAreRefused) {
  // Builds a reply: a header of 12 bytes with type, version and body length, four bytes each, then
  // the body. The length is the true one, so what the readers must refuse lies in the body alone.
  auto record = [](uint32_t version, const std::vector<uint8_t> &body) {
    std::vector<uint8_t> bytes(12);
    const uint32_t type = 900000;
    const auto length = static_cast<int32_t>(body.size());
    std::memcpy(bytes.data(), &type, 4);
    std::memcpy(bytes.data() + 4, &version, 4);
    std::memcpy(bytes.data() + 8, &length, 4);
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
  };
  // The reader is given a pointer into bytes, so the callers below keep each record in a named
  // variable while they read it.
  auto reader = [](const std::vector<uint8_t> &bytes) {
    return pStreamReader(bytes.data(), static_cast<int32_t>(bytes.size()));
  };
  {
    // A name list whose count overruns its record, and one with a slot
    // without its terminator.
    std::vector<uint8_t> nested{0x22, 0x4E, 0, 0, 100, 0, 0, 0, 8, 0, 0, 0, 5, 0, 0, 0, 1, 0, 0, 0};
    // The nested record is 8 bytes long, and the numbers 5 and 1 use them up: nothing is left for
    // the names they announce.
    const std::vector<uint8_t> overrun = record(100, nested);
    pStreamReader r = reader(overrun);
    NameList *names = nullptr;
    EXPECT_FALSE(ReadCloudHistNamesReply(r, &names));
    nested = {0x22, 0x4E, 0, 0, 100, 0, 0, 0, 10, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 'a', 'b'};
    // Here the length of 10 is right: two numbers of four bytes, then 'a' and 'b'. Only the
    // closing zero byte is absent.
    const std::vector<uint8_t> open = record(100, nested);
    pStreamReader r2 = reader(open);
    EXPECT_FALSE(ReadCloudHistNamesReply(r2, &names));
    EXPECT_EQ(nullptr, names);
  }
  {
    // Version 103 carries a flag after the days, but the body ends with the four bytes of the 30.
    const std::vector<uint8_t> shortInfo = record(103, {30, 0, 0, 0});
    pStreamReader r = reader(shortInfo);
    HistUsageEntry entry;
    entry.capacity = 7;
    EXPECT_FALSE(ReadCloudHistInfoReply(r, &entry));
    // The 30 could be read, yet the 7 stays: the reader has to have the whole reply before it
    // writes to the entry.
    EXPECT_EQ(7, entry.capacity);
  }
  {
    // The blob announces 9 bytes and 2 follow. The usage reader must refuse the same bytes, and
    // gets a reader of its own that starts at the beginning.
    const std::vector<uint8_t> blob = record(100, {9, 0, 0, 0, 1, 2});
    pStreamReader r = reader(blob);
    Blob *history = nullptr;
    EXPECT_FALSE(ReadCloudHistDataReply(r, &history));
    EXPECT_EQ(nullptr, history);
    pStreamReader r2 = reader(blob);
    HistUsage *usage = nullptr;
    EXPECT_FALSE(ReadCloudHistUsageReply(r2, &usage));
    EXPECT_EQ(nullptr, usage);
  }
  {
    // An interval is two times of eight bytes, 16 in all. Nine bytes hold the first and one byte
    // of the second, so the first must not be stored on its own.
    const std::vector<uint8_t> half = record(100, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    pStreamReader r = reader(half);
    HistTimeInterval interval;
    EXPECT_FALSE(ReadCloudHistIntervalReply(r, &interval));
    EXPECT_TRUE(interval.IsEmpty());
    const std::vector<uint8_t> none = record(103, {});
    pStreamReader r2 = reader(none);
    float cost = -1;
    EXPECT_FALSE(ReadCloudHistCostReply(r2, &cost));
    EXPECT_EQ(-1, cost);
  }
}

// At the client: a reply cut short is a clear failure and writes nothing.
TEST_F(CloudHistClientTest, AShortReplyGivesItsOwnCode) {
  std::unique_ptr<CloudHistDataClientIntf> client = Client();
  server_.SetEmptyReplies(true);
  float cost = -1;
  StatusResult result = client->GetCloudHistStorageCost(kAccount, "plant", &cost);
  EXPECT_EQ(kCloudShortReply, result.code);
  // The id in the brackets is that of the request, 900016 for the storage cost.
  EXPECT_EQ(0, std::string(result.text).rfind("Short Reply(900016) ", 0)) << result.text;
  EXPECT_EQ(-1, cost);
  NameList *names = nullptr;
  EXPECT_EQ(kCloudShortReply, client->GetHistNames(kAccount, &names).code);
  EXPECT_EQ(nullptr, names);
  // Replies without data are not read.
  EXPECT_EQ(0, client->SetCloudHistInfo(kAccount, "plant", 30, 0).code);
  server_.SetEmptyReplies(false);
  EXPECT_EQ(0, client->GetCloudHistStorageCost(kAccount, "plant", &cost).code);
  // A short reply is consumed and leaves the connection usable: all four requests, the failed ones
  // included, went over the first one.
  EXPECT_EQ(1u, server_.Kit().Connections());
}

} // namespace
