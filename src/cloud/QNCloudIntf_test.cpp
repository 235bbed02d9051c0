// The cloud server interface against the cloud server stand-in on loopback.
#include "cloud/QNCloudIntf.h"

#include "base/NameList.h"
#include "base/pStreamRecord.h"
#include "cloud/NcConfigRecords.h"
#include "cloud/ServerHosts.h"
#include "cloud/TransactionRecords.h"
#include "cloud/testkit/CloudServerStandIn.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

class CloudIntfTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_NE(0, server.BasePort());
    SetCloudServerHost("127.0.0.1");
    MoveFixedServerPort(FixedServerPort::kCloudBase, server.BasePort());
  }
  void TearDown() override {
    RestoreFixedServerPorts();
    ResetServerLookups();
  }
  CloudServerStandIn server;
};

// The count is atomic because the notice arrives on the socket's receive thread while the test
// polls it.
struct ClosedOwner : QNCloudIntfParent {
  void OnCloudConnectionClosed() override { ++closed; }
  std::atomic<int> closed{0};
};

// Runs all ten operations over one client and reads back what the server received. The flag
// operation appears twice, once for each value.
TEST_F(CloudIntfTest, EachOperationSendsItsRecord) {
  struct Case {
    const char *what;
    std::function<StatusResult(QNCloudIntf &)> run;
    int32_t id;
    uint32_t type, version;
    // Reads the values that follow the first text; null where the record holds only that text.
    std::function<void(pStreamReader &)> check;
  } cases[] = {
      {"SendInt32", [](QNCloudIntf &c) { return c.SendInt32("t", -5); }, 21103, 21103, 101,
       [](pStreamReader &r) {
         int32_t v = 0;
         EXPECT_TRUE(r.GetInt32(&v));
         EXPECT_EQ(-5, v);
       }},
      {"SendInt64", [](QNCloudIntf &c) { return c.SendInt64("t", -6000000000LL); }, 21104, 21104, 101,
       [](pStreamReader &r) {
         // The value sent does not fit in 32 bits, so a shortened write or read would show.
         int64_t v = 0;
         EXPECT_TRUE(r.GetInt64(&v));
         EXPECT_EQ(-6000000000LL, v);
       }},
      {"SendUInt64", [](QNCloudIntf &c) { return c.SendUInt64("t", ~0ULL); }, 21105, 21105, 101,
       [](pStreamReader &r) {
         // All 64 bits are set, which tests the full unsigned range.
         uint64_t v = 0;
         EXPECT_TRUE(r.GetUInt64(&v));
         EXPECT_EQ(~0ULL, v);
       }},
      {"SendInt64AndTexts", [](QNCloudIntf &c) { return c.SendInt64AndTexts("t", 7, "a", "b"); }, 21106, 21106,
       102,
       [](pStreamReader &r) {
         int64_t v = 0;
         char a[8] = {}, b[8] = {};
         EXPECT_TRUE(r.GetInt64(&v) && r.GetString(a, 8) && r.GetString(b, 8));
         EXPECT_EQ(7, v);
         EXPECT_STREQ("a", a);
         EXPECT_STREQ("b", b);
       }},
      {"SendText", [](QNCloudIntf &c) { return c.SendText("t"); }, 21107, 21107, 101, nullptr},
      {"SendThreeTexts", [](QNCloudIntf &c) { return c.SendThreeTexts("t", "x", "y"); }, 21109, 21109, 101,
       [](pStreamReader &r) {
         char x[8] = {}, y[8] = {};
         EXPECT_TRUE(r.GetString(x, 8) && r.GetString(y, 8));
         EXPECT_STREQ("y", y);
       }},
      {"SendFlag true", [](QNCloudIntf &c) { return c.SendFlag("t", true); }, 21113, 21113, 101,
       [](pStreamReader &r) {
         // Starts at 9, which is neither flag value, so the result must come from the record.
         uint8_t f = 9;
         EXPECT_TRUE(r.GetByte(&f));
         EXPECT_EQ(1, f);
       }},
      {"SendFlag false", [](QNCloudIntf &c) { return c.SendFlag("t", false); }, 21113, 21113, 101,
       [](pStreamReader &r) {
         uint8_t f = 9;
         EXPECT_TRUE(r.GetByte(&f));
         EXPECT_EQ(0, f);
       }},
      {"SendTwoTexts in a record 21106", [](QNCloudIntf &c) { return c.SendTwoTexts("t", "z"); }, 21110, 21106,
       101,
       [](pStreamReader &r) {
         char z[8] = {};
         EXPECT_TRUE(r.GetString(z, 8));
         EXPECT_STREQ("z", z);
       }},
      {"GetNameList",
       [](QNCloudIntf &c) {
         std::unique_ptr<MutableNameList> list(CreateMutableNameList());
         return c.GetNameList("t", list.get());
       },
       21101, 21101, 101, nullptr},
      {"GetControllerInfo",
       [](QNCloudIntf &c) {
         CloudControllerInfo info;
         return c.GetControllerInfo("t", &info);
       },
       21102, 21102, 101, nullptr},
  };
  std::unique_ptr<QNCloudIntf> cloud(QNCloudIntfFactory(nullptr));
  size_t n = 0;
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    const StatusResult status = k.run(*cloud);
    EXPECT_EQ(0, status.code);
    EXPECT_STREQ("Success", status.text);
    // Waits for the running total of requests, so that the last entry read next belongs to this
    // case and not to the one before.
    ASSERT_TRUE(server.Kit().WaitForRequests(++n));
    const KitRequest r = server.Kit().Requests().back();
    EXPECT_EQ(k.id, r.commandId);
    EXPECT_EQ(GetServerAccessString(), r.accessString);
    pStreamReader record(r.payload.data(), static_cast<int32_t>(r.payload.size()));
    // The record type is checked apart from the command id because they differ for SendTwoTexts:
    // 21110 is sent with type 21106.
    EXPECT_EQ(k.type, record.Type());
    EXPECT_EQ(k.version, record.Version());
    char text[8] = {};
    EXPECT_NE(0, record.GetString(text, 8));
    EXPECT_STREQ("t", text);
    if (k.check)
      k.check(record);
    // Nothing may be left over: an extra value written by an operation would pass the checks above
    // and fail only here.
    EXPECT_EQ(0, record.Remaining());
  }
}

TEST_F(CloudIntfTest, TheFirstOperationConnectsOnceThenReusesTheConnection) {
  std::unique_ptr<QNCloudIntf> cloud(QNCloudIntfFactory(nullptr));
  EXPECT_EQ(0, cloud->SendText("a").code);
  EXPECT_EQ(0, cloud->SendText("b").code);
  EXPECT_TRUE(server.Kit().WaitForConnections(1));
  // Both operations reached the server, the second over the connection the first had opened.
  EXPECT_EQ(2u, server.Kit().Requests().size());
}

TEST_F(CloudIntfTest, ASilentServerIsNotOnLine) {
  // With the identity query unanswered, the client gives up before it opens a transaction
  // connection.
  server.SetIdentityUp(false);
  std::unique_ptr<QNCloudIntf> cloud(QNCloudIntfFactory(nullptr));
  CloudControllerInfo info;
  // A marker value: the failed request must leave it in place.
  std::strcpy(info.name, "mine");
  const StatusResult status = cloud->GetControllerInfo("x", &info);
  EXPECT_EQ(102001, status.code);
  EXPECT_STREQ("Cloud Server (127.0.0.1) Not On-Line", status.text);
  EXPECT_STREQ("mine", info.name);
  EXPECT_EQ(0u, server.Kit().Requests().size());
}

TEST_F(CloudIntfTest, AClosedConnectionCallsTheOwnerAndTheNextOperationReconnects) {
  // Declared before the client so that it outlives it, as the client calls it when the connection
  // closes.
  ClosedOwner owner;
  std::unique_ptr<QNCloudIntf> cloud(QNCloudIntfFactory(&owner));
  ASSERT_EQ(0, cloud->SendText("a").code);
  server.Kit().CloseConnections();
  // Waits up to 3000 times 10 ms, about 30 s, but leaves as soon as the notice has been counted.
  for (int i = 0; i < 3000 && owner.closed.load() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(1, owner.closed.load());
  // The notice has cleared the connected flag by now, so this operation opens the second
  // connection before it sends.
  EXPECT_EQ(0, cloud->SendText("b").code);
  EXPECT_TRUE(server.Kit().WaitForConnections(2));
}

TEST_F(CloudIntfTest, StatusRepliesMapToResults) {
  std::unique_ptr<QNCloudIntf> cloud(QNCloudIntfFactory(nullptr));
  // One above the expected success id 22101, so the reply is well formed but is not the success a
  // status request needs.
  server.SetStatusReplyId(22102);
  StatusResult status = cloud->SendInt32("a", 1);
  EXPECT_EQ(102002, status.code);
  EXPECT_STREQ("unexpected responce id (22102)", status.text);

  // The error reply stays in force until it is changed, so it also answers the name list request
  // further down.
  server.Kit().SetErrorReply(4711, "no such controller");
  status = cloud->SendText("a");
  EXPECT_EQ(4711, status.code);
  EXPECT_STREQ("no such controller", status.text);

  std::unique_ptr<MutableNameList> list(CreateMutableNameList());
  list->Add("kept");
  status = cloud->GetNameList("a", list.get());
  EXPECT_EQ(4711, status.code);
  // The refusal is found before the reading callback runs, so the old name is still there.
  ASSERT_EQ(1, list->Count());
  EXPECT_STREQ("kept", list->Name(0));
}

// An error reply is a refusal whatever its code: with code 0 every operation
// fails as reply 10 with the server's text (or one that says so), and the
// data requests leave the caller's objects as they were.
TEST_F(CloudIntfTest, AnErrorReplyWithCodeZeroIsAFailure) {
  std::unique_ptr<QNCloudIntf> cloud(QNCloudIntfFactory(nullptr));
  std::unique_ptr<MutableNameList> list(CreateMutableNameList());
  list->Add("kept");
  CloudControllerInfo info;
  std::strcpy(info.name, "mine");
  // The calls capture the client, the list and the info by reference, so both rounds of the loop
  // work on the same objects and any change would add up.
  const std::vector<std::pair<const char *, std::function<StatusResult()>>> calls = {
      {"GetNameList", [&] { return cloud->GetNameList("a", list.get()); }},
      {"GetControllerInfo", [&] { return cloud->GetControllerInfo("a", &info); }},
      {"SendInt32", [&] { return cloud->SendInt32("a", 1); }},
      {"SendInt64", [&] { return cloud->SendInt64("a", 2); }},
      {"SendUInt64", [&] { return cloud->SendUInt64("a", 3); }},
      {"SendInt64AndTexts", [&] { return cloud->SendInt64AndTexts("a", 4, "b", "c"); }},
      {"SendText", [&] { return cloud->SendText("a"); }},
      {"SendThreeTexts", [&] { return cloud->SendThreeTexts("a", "b", "c"); }},
      {"SendFlag", [&] { return cloud->SendFlag("a", true); }},
      {"SendTwoTexts", [&] { return cloud->SendTwoTexts("a", "b"); }},
  };
  // A server text is passed on as it stands, while an empty one is replaced by a general text
  // naming reply 10.
  for (const char *text : {"maintenance", ""}) {
    server.Kit().SetErrorReply(0, text);
    for (const auto &[name, call] : calls) {
      SCOPED_TRACE(std::string(name) + " / \"" + text + "\"");
      const StatusResult result = call();
      EXPECT_EQ(kTxErrorReplyId, result.code);
      EXPECT_STREQ(*text ? text : "Refused by the server (reply 10)", result.text);
    }
  }
  // Two refused name list requests have run by now, one for each text, and neither removed the
  // name.
  ASSERT_EQ(1, list->Count());
  EXPECT_STREQ("kept", list->Name(0));
  EXPECT_STREQ("mine", info.name);
  // The refusal kept the connection.
  server.Kit().SetErrorReply(0, nullptr);
  EXPECT_EQ(0, cloud->SendText("a").code);
  // Twenty refused operations and one successful one all used a single connection.
  EXPECT_EQ(1u, server.Kit().Connections());
}

TEST_F(CloudIntfTest, DataRepliesFillTheCallersObjects) {
  server.SetNames({"alpha", "beta", "gamma"});
  std::unique_ptr<QNCloudIntf> cloud(QNCloudIntfFactory(nullptr));
  std::unique_ptr<MutableNameList> list(CreateMutableNameList());
  // This name must disappear: the count of 3 below would be 4 if the reply were appended.
  list->Add("old");
  ASSERT_EQ(0, cloud->GetNameList("x", list.get()).code);
  ASSERT_EQ(3, list->Count());
  EXPECT_STREQ("alpha", list->Name(0));
  EXPECT_STREQ("gamma", list->Name(2));

  // Each version carries a different share of the fields. Version 100 leaves valueD at 1000000 and
  // both valueL and numberP at 0, 103 fills valueD and valueL, and 106 fills numberP as well.
  for (uint32_t v : {100u, 103u, 106u}) {
    SCOPED_TRACE(v);
    server.SetInfoVersion(v);
    // A new object for each version, so a field filled by one reply cannot hide that the next one
    // left it out.
    CloudControllerInfo info;
    ASSERT_EQ(0, cloud->GetControllerInfo("x", &info).code);
    EXPECT_STREQ(CloudInfoSample::kName, info.name);
    EXPECT_EQ(CloudInfoSample::kA, info.valueA);
    EXPECT_EQ(v >= 101 ? CloudInfoSample::kD : 1000000, info.valueD);
    EXPECT_EQ(CloudInfoSample::kI, info.valueI);
    EXPECT_EQ(v >= 103 ? CloudInfoSample::kL : 0, info.valueL);
    EXPECT_EQ(v >= 106 ? CloudInfoSample::kP : 0, info.numberP);
  }

  // A reply that does not read as its record leaves the info.
  server.SetInfoVersion(99);
  CloudControllerInfo info;
  std::strcpy(info.name, "mine");
  const StatusResult status = cloud->GetControllerInfo("x", &info);
  // The reply arrived and was no refusal, so the failure comes from the reading step and gives
  // 102003.
  EXPECT_EQ(102003, status.code);
  EXPECT_STREQ("mine", info.name);
}

// Here the connection is lost while a request waits for its answer, not between two requests as in
// the test with the owner.
TEST_F(CloudIntfTest, AFailedTransactionReportsOneAndReconnects) {
  std::unique_ptr<QNCloudIntf> cloud(QNCloudIntfFactory(nullptr));
  ASSERT_EQ(0, cloud->SendText("a").code);
  server.Kit().SetCloseOnRequest(true);
  // Result 1 is the code of a failed transaction. The request is not sent again by itself; the
  // caller has to repeat it.
  EXPECT_EQ(1, cloud->SendText("b").code);
  server.Kit().SetCloseOnRequest(false);
  // The failure cleared the connected flag, so this operation connects anew, which the count of
  // two connections confirms.
  EXPECT_EQ(0, cloud->SendText("c").code);
  EXPECT_TRUE(server.Kit().WaitForConnections(2));
}

} // namespace
