// The device finder against stand-in controllers that share a discovery port
// on loopback: a broadcast to 127.255.255.255 reaches them all, and they
// answer from 127.0.0.2 and 127.0.0.3.
#include "esp32/KelvarFinder.h"

#include "esp32/KelvarFinderFake_test.h"

#include "base/Blob.h"
#include "esp32/KelvarCmds.h"
#include "esp32/KelvarRecords.h"
#include "net/CmdFrame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <memory>
#include <string>
#include <vector>

namespace {

// An empty mask text stands for an interface that reports no mask.
struct BroadcastCase {
  const char *address, *mask, *broadcast;
};

TEST(KelvarFinderBroadcast, LocalAddressWithTheHostBitsOfItsMaskSet) {
  const BroadcastCase cases[] = {
      {"10.0.0.5", "255.255.255.0", "10.0.0.255"},
      {"127.0.0.1", "255.0.0.0", "127.255.255.255"},
      {"172.16.5.9", "255.255.240.0", "172.16.15.255"}, // not a /24
      {"192.168.1.37", "255.255.255.252", "192.168.1.39"},
      {"192.168.1.37", "", "192.168.1.255"}, // no mask: a /24
  };
  for (const BroadcastCase &c : cases) {
    ScopedFinderNet net(c.address, c.mask);
    char text[32] = "x";
    EXPECT_TRUE(KelvarBroadcastAddress(text, sizeof text)) << c.address;
    EXPECT_STREQ(text, c.broadcast) << c.address << "/" << c.mask;
  }
  ScopedFinderNet none("0.0.0.0", "255.255.255.0");
  // The "x" shows that a failing call empties the buffer itself: had it left the text alone, the
  // comparison with "" would fail.
  char text[32] = "x";
  EXPECT_FALSE(KelvarBroadcastAddress(text, sizeof text));
  EXPECT_STREQ(text, "");
}

TEST(KelvarFinderOpen, NoLocalAddressSendsNothingAndOpensNothing) {
  ScopedFinderNet net("0.0.0.0", "0.0.0.0");
  int opens = 0;
  KelvarFinderOptions options;
  // The opener counts its calls, so the test can tell a search that gave up before opening from
  // one whose open failed.
  options.openSocket = [&](const char **) -> voUdp * {
    ++opens;
    return nullptr;
  };
  std::unique_ptr<KelvarFinder> finder(CreateKelvarFinder(options));
  const char *error = nullptr;
  EXPECT_TRUE(finder->Find(&error).empty());
  EXPECT_STREQ(error, "No local network address to search from");
  EXPECT_EQ(opens, 0);
}

TEST(KelvarFinderOpen, FailedSocketIsNotRetriedAndFailsEverySearch) {
  ScopedFinderNet net("127.0.0.1", "255.0.0.0");
  int opens = 0;
  KelvarFinderOptions options;
  options.openSocket = [&](const char **error) -> voUdp * {
    ++opens;
    *error = "refused";
    return nullptr;
  };
  std::unique_ptr<KelvarFinder> finder(CreateKelvarFinder(options));
  // The second round is the point of the test: it must report the same text while the open count
  // stays at 1. The opener's own "refused" is not what the caller gets to see.
  for (int search = 0; search < 2; ++search) {
    const char *error = nullptr;
    EXPECT_TRUE(finder->Find(&error).empty());
    EXPECT_STREQ(error, "UDP did not initialize properly");
  }
  EXPECT_EQ(opens, 1);
}

std::vector<std::string> Addresses(const std::vector<FoundDevice> &found) {
  std::vector<std::string> out;
  for (const FoundDevice &d : found)
    out.emplace_back(d.address);
  return out;
}

// Members are built in the order they are declared, so port must stay above finder, whose
// initializer reads it. They are built before SetUp runs, and so exist even when the test is
// skipped.
struct FinderTest : ::testing::Test {
  void SetUp() override { SKIP_WITHOUT_PEER(HaveFakeEsp32Peer(), "python3 with cryptography"); }
  ScopedFinderNet net{"127.0.0.1", "255.0.0.0"};
  uint16_t port = FreeFinderPort();
  std::unique_ptr<KelvarFinder> finder{CreateKelvarFinder({port, {}})};
};

TEST_F(FinderTest, TwoControllersGiveTwoEntriesEachWithTheAddressThatAnswered) {
  TempFolder folder;
  const std::string log = folder.Path() + "/requests.jsonl";
  // Just the first controller writes a log, so the request count below is not doubled by the
  // second one receiving the same broadcast.
  FinderFakeEsp32 first(port, "127.0.0.2", 71, 4, "--log " + log);
  FinderFakeEsp32 second(port, "127.0.0.3", 250, 7);
  ASSERT_TRUE(first.Ready() && second.Ready());
  const char *error = "unchanged";
  std::vector<FoundDevice> found = finder->Find(&error);
  ASSERT_EQ(found.size(), 2u) << error;
  EXPECT_STREQ(error, "unchanged"); // set only for an empty list
  // The two controllers may answer in either order, so the list is sorted by address before
  // entries are compared by position.
  std::sort(found.begin(), found.end(),
            [](const FoundDevice &a, const FoundDevice &b) { return std::string(a.address) < b.address; });
  EXPECT_STREQ(found[0].address, "127.0.0.2");
  EXPECT_EQ(found[0].modelType, 71);
  EXPECT_EQ(found[0].serialNumber, 4);
  EXPECT_STREQ(found[1].address, "127.0.0.3");
  EXPECT_EQ(found[1].modelType, 250);
  EXPECT_EQ(found[1].serialNumber, 7);
  // The request is a plain identity request with no payload.
  const std::vector<std::string> requests = FakeLog(log);
  // The log is read before the second search below, which would add another request to it.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].find("\"id\": 1024"), std::string::npos) << requests[0];
  // A second search on the same channel starts from an empty list.
  EXPECT_EQ(finder->Find(&error).size(), 2u);
}

struct ScriptCase {
  const char *script; // the stand-in's actions for its identity request
  std::vector<std::string> addresses;
  const char *error; // null: left untouched
};

TEST_F(FinderTest, RepliesAndReceiveErrorsOfOneSearch) {
  const ScriptCase cases[] = {
      {R"(["twice"])", {"127.0.0.2", "127.0.0.2"}, nullptr},
      {R"([{"kind": "normal", "then": "badcrc"}])", {"127.0.0.2"}, nullptr}, // error after a reply: ignored
      {R"([{"kind": "short", "bytes": 4, "then": "badcrc"}])", {}, "No Devices Found on LocalNetwork"},
      {R"(["silence"])", {}, "No Devices Found on LocalNetwork"},
      {R"(["cipher"])", {}, "Response Frame Error:Device has no password"},
  };
  for (const ScriptCase &c : cases) {
    SCOPED_TRACE(c.script);
    std::unique_ptr<KelvarFinder> own(CreateKelvarFinder({port, {}}));
    // The script is keyed by the command id of the identity request. The first case becomes
    // --script '{"1024": ["twice"]}', with single quotes to keep the JSON one argument.
    FinderFakeEsp32 fake(port, "127.0.0.2", 71, 4, std::string("--script '{\"1024\": ") + c.script + "}'");
    ASSERT_TRUE(fake.Ready());
    const char *error = nullptr;
    EXPECT_EQ(Addresses(own->Find(&error)), c.addresses);
    if (c.error)
      EXPECT_STREQ(error, c.error);
    else
      EXPECT_EQ(error, nullptr);
  }
}

CmdFrame IdentityReply(int32_t model, int32_t serial) {
  DevIdRecord record;
  record.modelType = model;
  record.serialNumber = serial;
  std::unique_ptr<Blob> payload(DevIdRecordWrite(record, nullptr));
  CmdFrame frame;
  // Adding 0x8000 to the command's id makes the frame a data reply to it rather than a request.
  frame.Build(kelvar::GET_DEV_ID + 0x8000, "", payload->Data(), payload->Size());
  return frame;
}

TEST_F(FinderTest, ReplyAfterTheWindowIsNotInThatResultAndGoneAtTheNextSearch) {
  FinderFakeEsp32 fake(port, "127.0.0.2", 71, 4);
  ASSERT_TRUE(fake.Ready());
  const char *error = nullptr;
  const std::vector<FoundDevice> found = finder->Find(&error);
  ASSERT_EQ(Addresses(found), std::vector<std::string>{"127.0.0.2"});
  finder->OnFrame(IdentityReply(9, 9), "127.0.0.9", 5002); // after the window
  EXPECT_EQ(Addresses(found), std::vector<std::string>{"127.0.0.2"});
  EXPECT_EQ(Addresses(finder->Find(&error)), std::vector<std::string>{"127.0.0.2"});
}

TEST(KelvarFinderReceiver, AddressOf32CharactersOrMoreIsCutTo31) {
  ScopedFinderNet net("127.0.0.1", "255.0.0.0");
  // Nothing listens on the port; replies come through the receiver
  // interface until the search is over (those before its start are
  // cleared with the list).
  std::unique_ptr<KelvarFinder> finder(CreateKelvarFinder({FreeFinderPort(), {}}));
  std::atomic<bool> done{false};
  std::thread replies([&] {
    const CmdFrame reply = IdentityReply(71, 3);
    // 40 characters are more than the entry holds: 31 are kept and the terminator takes the 32nd
    // place.
    const std::string address(40, 'a');
    // The thread cannot see when the search window opens, so it repeats the reply every 5 ms until
    // Find has returned.
    while (!done.load()) {
      finder->OnFrame(reply, address.c_str(), 5002);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  const char *error = nullptr;
  const std::vector<FoundDevice> found = finder->Find(&error);
  done = true;
  // The join comes before the assertions: ASSERT_FALSE leaves the function when it fails, and
  // destroying a thread that is still joinable ends the program.
  replies.join();
  ASSERT_FALSE(found.empty());
  for (const FoundDevice &d : found) {
    EXPECT_EQ(std::string(d.address), std::string(31, 'a'));
    EXPECT_EQ(d.modelType, 71);
    EXPECT_EQ(d.serialNumber, 3);
  }
}

} // namespace
