// The controller-definitions client: its records and names, the target and
// time-outs it gives the command client, a definition stored and read back
// through the stand-in server, and the texts of the server's odd answers.
#include "cloud/voCtrlDefSrvClient.h"

#include "base/ByteOrder.h"
#include "base/RegKey.h"
#include "cloud/ServiceClients_test.h"
#include "cloud/testkit/CtrlDefServerKit.h"
#include "net/voEthernetInterface.h"
#include "net/voNetInterface.h"
#include "project/ControllerFixtures_test.h"

#include <gtest/gtest.h>

#include <cstring>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Codes 1000 and 1004 lie directly outside the range, so a bound that is off by one shows here.
TEST(CtrlDefRecords, NamesAndMembership) {
  const struct {
    uint32_t code;
    const char *name;
    bool member;
  } kCases[] = {{1000, "Unknown", false},       {1001, "Set Def", true}, {1002, "Get Def", true},
                {1003, "Get Def Status", true}, {1004, "Unknown", false}, {0, "Unknown", false}};
  for (const auto &c : kCases) {
    EXPECT_STREQ(c.name, CtrlDefMsgName(c.code)) << c.code;
    EXPECT_EQ(c.member, IsCtrlDefMsg(c.code)) << c.code;
  }
}

// One stream serves all the writes in turn, so the test also depends on each writer emptying it
// first.
TEST(CtrlDefRecords, BuiltRecordsReadBackAndReadersCheckTypeFirst) {
  std::unique_ptr<bStreamPlus> out(CreatebStreamPlus(64));
  // The zero byte in the middle shows that the definition travels by its length and does not end
  // at a zero as a text would.
  const uint8_t definition[] = {1, 2, 3, 0, 5};
  BlobWrapper blob(definition, sizeof definition);
  ASSERT_TRUE(WriteSetDefRequest(out.get(), "KV5-000123", &blob, -77));
  CtrlDefSetRequest set;
  const char *error = nullptr;
  ASSERT_TRUE(ReadSetDefRequest(out->Data(), static_cast<int32_t>(out->Size()), &set, &error));
  EXPECT_EQ("KV5-000123", set.key);
  EXPECT_EQ(std::vector<uint8_t>(definition, definition + 5), set.definition);
  EXPECT_EQ(-77, set.stamp);
  // An empty definition builds nothing.
  BlobWrapper empty(nullptr, 0);
  EXPECT_FALSE(WriteSetDefRequest(out.get(), "k", &empty, 1));
  // The stream held the first request until now, so size 0 proves that the refused call emptied
  // it.
  EXPECT_EQ(0, out->Size());

  WriteGetDefRequest(out.get(), "key-2");
  std::string key;
  ASSERT_TRUE(ReadGetDefRequest(out->Data(), static_cast<int32_t>(out->Size()), &key, &error));
  EXPECT_EQ("key-2", key);
  // A "Get Def" body is no status record: the type check says so.
  CtrlDefStatus status;
  EXPECT_FALSE(ReadDefStatusRecord(out->Data(), static_cast<int32_t>(out->Size()), &status, &error));
  EXPECT_STREQ("unexpected type", error);

  // The status has its top bit set and the stamp needs more than 32 bits, so a narrowed field
  // would not read back equal.
  WriteDefStatusRecord(out.get(), CtrlDefStatus{0xABCDEF0123456789ull, 133000000000000000});
  ASSERT_TRUE(ReadDefStatusRecord(out->Data(), static_cast<int32_t>(out->Size()), &status, &error));
  EXPECT_EQ(0xABCDEF0123456789ull, status.status);
  EXPECT_EQ(133000000000000000, status.stamp);
  // Cut anywhere, the record fails cleanly.
  const std::vector<uint8_t> whole(out->Data(), out->Data() + out->Size());
  // Each length from 0 to one byte less than the whole record is tried.
  for (size_t n = 0; n < whole.size(); ++n) {
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
    // A record starts with 12 bytes: type, version and, at offset 8, the content length. From 12
    // bytes on, the length is corrected to what is left, so the missing field causes the failure
    // and not a length that disagrees with the bytes. With n = 20 the length becomes 8: the status
    // is there and the stamp is not.
    if (n >= 12) {
      const int32_t length = static_cast<int32_t>(n - 12);
      std::memcpy(cut.data() + 8, &length, 4);
    }
    EXPECT_FALSE(ReadDefStatusRecord(cut.data(), static_cast<int32_t>(cut.size()), &status, &error)) << n;
  }
}

// A command client that answers from a script and keeps what it was given.
class ScriptedClientNet final : public voClientNet {
public:
  // Host, port and password are joined with colons, so a test compares one string for each target.
  bool SetTarget(const char *host, uint16_t port, const char *password) override {
    targets.push_back(std::string(host) + ":" + std::to_string(port) + ":" + password);
    return true;
  }
  bool ClearTarget() override {
    ++clears;
    return true;
  }
  // Only the command is kept, and WaitForResponse picks its answer by it. The body is ignored.
  bool Send(uint32_t command, const uint8_t *, int32_t, const char **) override {
    commands.push_back(command);
    return true;
  }
  bool WaitForResponse(uint32_t *code, const uint8_t **payload, int32_t *length, int32_t timeoutMs,
                       const char **) override {
    // A Send must come first, since the answer depends on the last command kept. The code is 9193
    // for 1001 (1001 + 0x2000), 33770 for 1002 and 33771 for 1003 (each + 0x8000).
    waits.push_back(timeoutMs);
    *code = commands.back() + (commands.back() == 1001 ? 0x2000u : 0x8000u);
    // The payload is a status record for 1003, four bytes of value 7 for 1002 and nothing for
    // 1001, which must be answered without data. It lies in a member because the caller gets only
    // a pointer, which has to stay valid after the return.
    reply = commands.back() == 1003 ? StatusBytes() : std::vector<uint8_t>(commands.back() == 1002 ? 4 : 0, 7);
    *payload = reply.data();
    *length = static_cast<int32_t>(reply.size());
    return true;
  }
  // Built with the client's own writer, so GetDefStatus finds the type and version it checks for.
  // The bytes are copied because the stream ends with this function.
  static std::vector<uint8_t> StatusBytes() {
    std::unique_ptr<bStreamPlus> out(CreatebStreamPlus(64));
    WriteDefStatusRecord(out.get(), CtrlDefStatus{1, 2});
    return std::vector<uint8_t>(out->Data(), out->Data() + out->Size());
  }

  std::vector<std::string> targets;
  int clears = 0;
  std::vector<uint32_t> commands;
  std::vector<int32_t> waits;
  std::vector<uint8_t> reply;
};

class CtrlDefClientTest : public testing::Test {
protected:
  // The network interface is a static local, created once and used by all tests of the fixture.
  // The host name is written before the lookups are reset, and the server must have a port before
  // a test starts.
  void SetUp() override {
    static voNetInterface *const ethernet = CreatevoEthernetInterface();
    SetvoNetInterface(ethernet);
    RegKey(RegKey::kLocalMachine, "SOFTWARE\\Talvora\\CtrlDefServerHostName").PutString("Name", "127.0.0.1");
    ResetServerLookups();
    ASSERT_NE(0, server_.Port());
  }
  // Takes back what SetUp wrote, in the same order: first the registry key, then the lookups.
  void TearDown() override {
    RegKey(RegKey::kLocalMachine, "SOFTWARE\\Talvora").DeleteKey("CtrlDefServerHostName");
    ResetServerLookups();
  }

  // server_ must be declared before port_, because members are initialized in this order and port_
  // asks server_ for its port.
  CtrlDefServerKit server_;
  MovedServerPort port_{FixedServerPort::kCtrlDefServer, server_.Port()};
};

TEST_F(CtrlDefClientTest, TargetAndTimeOutsOfTheThreeOperations) {
  ScriptedClientNet net;
  {
    // The client lives in a block of its own so that the test sees both ends of its lifetime: one
    // target set by the constructor, and the target cleared once by the end of the block.
    voCtrlDefSrvClientImpl client(&net);
    ASSERT_EQ(1u, net.targets.size());
    // The text ends in a colon because the password part is empty.
    EXPECT_EQ("127.0.0.1:" + std::to_string(server_.Port()) + ":", net.targets[0]);
    const uint8_t bytes[] = {1};
    BlobWrapper blob(bytes, 1);
    EXPECT_TRUE(client.SetDef("k", &blob, 5, nullptr));
    // GetDef hands over a new blob, so the test has to own it.
    std::unique_ptr<Blob> got(client.GetDef("k", nullptr));
    EXPECT_TRUE(got);
    CtrlDefStatus status;
    EXPECT_TRUE(client.GetDefStatus("k", &status, nullptr));
    EXPECT_EQ(0, net.clears);
  }
  EXPECT_EQ(1, net.clears);
  EXPECT_EQ((std::vector<uint32_t>{1001, 1002, 1003}), net.commands);
  EXPECT_EQ((std::vector<int32_t>{2000, 5000, 1500}), net.waits);
}

// Runs upload, download and query against one server under one key, so the later steps depend on
// what the upload stored.
TEST_F(CtrlDefClientTest, AnUploadedDefinitionDownloadsEqualAndItsStatusGivesTheStamp) {
  RefHolder<ControllerDef> controller = controllerfixtures::RichController("Plant");
  const char *error = nullptr;
  ASSERT_TRUE(UploadControllerDef("KV5-42", *controller, 133000000012345678, &error)) << error;
  std::optional<StoredCtrlDef> stored = server_.Stored("KV5-42");
  ASSERT_TRUE(stored);
  EXPECT_EQ(133000000012345678, stored->stamp);
  // The full contents inside an outer record of type 0, version 0.
  ASSERT_GE(stored->definition.size(), 12u);
  // The type is at offset 0 and the version at offset 4 of the outer record's 12-byte head.
  EXPECT_EQ(0u, LoadUInt32(stored->definition.data()));
  EXPECT_EQ(0u, LoadUInt32(stored->definition.data() + 4));

  RefHolder<ControllerDef> back = DownloadControllerDef("KV5-42", &error);
  ASSERT_TRUE(back) << error;
  // The two controllers are separate objects, so they are compared through their stored form.
  EXPECT_EQ(controllerfixtures::Stored(*controller), controllerfixtures::Stored(*back));

  CtrlDefStatus status;
  ASSERT_TRUE(QueryControllerDef("KV5-42", &status, &error)) << error;
  EXPECT_EQ(CtrlDefServerKit::kStatusValue, status.status);
  EXPECT_EQ(133000000012345678, status.stamp);
  // Each of the three calls sent exactly one command, in the order of the calls.
  EXPECT_EQ((std::vector<uint32_t>{1001, 1002, 1003}), server_.Commands());
}

// One case: script prepares the server's next answer, call runs the operation that meets it, and
// text is the exact error expected. The lambdas capture nothing, so they convert to plain function
// pointers and get the server as an argument.
struct OddAnswer {
  const char *name;
  void (*script)(CtrlDefServerKit &);
  bool (*call)(const char **error);
  const char *text;
};

// The three helpers give the operations one signature for the table and use the key "k", under
// which the test stores a definition.
bool UploadSmall(const char **error) {
  RefHolder<ControllerDef> controller = CreateControllerDef(kControllerNetwork, false, "Small");
  return UploadControllerDef("k", *controller, 1, error);
}
bool QueryStatus(const char **error) {
  CtrlDefStatus status;
  return QueryControllerDef("k", &status, error);
}
bool Download(const char **error) { return static_cast<bool>(DownloadControllerDef("k", error)); }

// The codes in the texts are hexadecimal: 03E9 is 1001, and 83E9 is 1001 + 0x8000, a data reply
// where Set Def expects 9193. The two bytes of the last case are fewer than the 12 of a record's
// head.
const OddAnswer kOddAnswers[] = {
    {"data reply to Set Def", [](CtrlDefServerKit &s) { s.AnswerNext(1001, 0x83E9, {}); }, UploadSmall,
     "Cmd(03E9) Unexpected Response Code(83E9)"},
    {"ack with data", [](CtrlDefServerKit &s) { s.AnswerNext(1001, 9193, {1, 2, 3}); }, UploadSmall,
     "Cmd(03E9) Unexpected Response Len=3 Bytes, expected 0 Bytes"},
    {"status of another type",
     // An empty record of type 1002 where the status should be.
     [](CtrlDefServerKit &s) { s.AnswerNext(1003, 33771, {0xEA, 3, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0}); },
     QueryStatus, "unexpected type"},
    {"server error text", [](CtrlDefServerKit &s) { s.FailNext(1002, "no definition under that key"); }, Download,
     "no definition under that key"},
    {"definition that is no record", [](CtrlDefServerKit &s) { s.AnswerNext(1002, 33770, {9, 9}); }, Download,
     "Get Def: the reply holds no controller definition"},
};

TEST_F(CtrlDefClientTest, OddAnswersFailWithTheirTexts) {
  server_.Store("k", StoredCtrlDef{{1}, 1});
  for (const OddAnswer &odd : kOddAnswers) {
    SCOPED_TRACE(odd.name);
    odd.script(server_);
    // Starts as null in each case, so the check below proves that this call set it.
    const char *error = nullptr;
    EXPECT_FALSE(odd.call(&error));
    ASSERT_NE(nullptr, error);
    EXPECT_STREQ(odd.text, error);
  }
}

TEST_F(CtrlDefClientTest, TwoCallsUseTwoCommandClientsAndEachThreadKeepsItsText) {
  server_.Store("k", StoredCtrlDef{{1}, 7});
  CtrlDefStatus status;
  ASSERT_TRUE(QueryControllerDef("k", &status, nullptr));
  ASSERT_TRUE(QueryControllerDef("k", &status, nullptr));
  const std::vector<int32_t> senders = server_.SenderPorts();
  ASSERT_EQ(2u, senders.size());
  // Different sender ports show that each call made a command client of its own.
  EXPECT_NE(senders[0], senders[1]);

  // A failure's text is the failing thread's own: a later failure on another
  // thread leaves it as it was.
  std::latch firstFailed(1);
  // The two latches fix the order: thread a fails, thread b fails, and only then does a read its
  // text. With one buffer for both threads, a would find "another text".
  std::latch secondFailed(1);
  std::string firstSeen;
  std::string secondSeen;
  std::thread a([&] {
    CtrlDefStatus mine;
    const char *error = nullptr;
    QueryControllerDef("missing", &mine, &error);
    firstFailed.count_down();
    secondFailed.wait();
    // The text is copied inside the thread, because the thread's buffer ends with it.
    firstSeen = error ? error : "";
  });
  std::thread b([&] {
    firstFailed.wait();
    // Scripted only after thread a has failed, or a's query could take this answer in place of its
    // own.
    server_.FailNext(1003, "another text");
    CtrlDefStatus mine;
    const char *error = nullptr;
    QueryControllerDef("k", &mine, &error);
    secondSeen = error ? error : "";
    secondFailed.count_down();
  });
  // Both threads must have ended before the strings they fill are compared.
  a.join();
  b.join();
  EXPECT_EQ("not found", firstSeen);
  EXPECT_EQ("another text", secondSeen);
}

} // namespace
