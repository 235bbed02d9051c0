// The cloud-history fetcher against the stand-in cloud-history server: the
// latest request wins, a blob is handed out once, the wait's limit, the
// cancel that only logs, the end of a fetch in flight at destruction, a race
// of initiations against completions, and a remote controller's history
// read that combines the stand-in's blob with the controller's own.
#include "accountcore/CloudHistAsyncFetchImpl.h"

#include "base/NameList.h"
#include "cloud/RemoteRTFixtures_test.h"
#include "cloud/ServerHosts.h"
#include "cloud/ServiceClients_test.h"
#include "cloud/testkit/CloudHistServerKit.h"
#include "history/HistDataBlob.h"
#include "history/HistDataConcat.h"
#include "history/HistTestData_test.h"
#include "project/RTResultCodes.h"
#include "runtime/RTClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char *kHistAccount = "alice@example.com";
using Bytes = std::vector<uint8_t>;

Bytes BytesOf(Blob *blob) { return blob ? Bytes(blob->Data(), blob->Data() + blob->Size()) : Bytes{}; }

class CloudHistFetchTest : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Kit().IdentityServerUp());
    KitHistStorage s;
    s.account = kHistAccount;
    s.history["NC1.Comm1.1"] = {1, 1, 1};
    s.history["NC1.Comm1.2"] = {2, 2};
    s.history["NC1.Comm1.3"] = {3};
    server_.AddStorage("plant", s);
    ResetServerLookups();
    points_->Add("Temp");
  }
  void TearDown() override { ResetServerLookups(); }

  std::unique_ptr<CloudHistAsyncFetch> Fetch(int32_t waitMs = 30000) {
    return std::unique_ptr<CloudHistAsyncFetch>(
        CreateCloudHistAsyncFetchImpl(kHistAccount, "plant", "127.0.0.1", waitMs));
  }
  static Cord Device(int32_t address) {
    Cord c;
    c.Set("NC1", "Comm1", address, nullptr);
    return c;
  }
  void Initiate(CloudHistAsyncFetch &fetch, int32_t address) {
    fetch.InitiateHistDataFetch(Device(address), 130000000000000000ULL, 130000000600000000ULL, 60, points_.get());
  }
  static Bytes Collect(CloudHistAsyncFetch &fetch) {
    std::unique_ptr<Blob> blob(fetch.GetHistData());
    return BytesOf(blob.get());
  }

  CloudHistServerKit server_;
  MovedServerPort port_{FixedServerPort::kCloudBase, server_.Port() - 4};
  std::unique_ptr<MutableNameList> points_{CreateMutableNameList()};
};

TEST_F(CloudHistFetchTest, NothingInitiatedAnswersNullAtOnce) {
  auto fetch = Fetch(600000);
  EXPECT_EQ(nullptr, fetch->GetHistData());
  EXPECT_EQ(0u, server_.Requests().size());
}

TEST_F(CloudHistFetchTest, TheRequestTravelsAndItsBlobIsHandedOutOnce) {
  auto fetch = Fetch();
  Initiate(*fetch, 2);
  EXPECT_EQ((Bytes{2, 2}), Collect(*fetch));
  // Handed over: the next call has nothing.
  EXPECT_EQ(nullptr, fetch->GetHistData());
  const std::vector<KitHistRequest> seen = server_.Requests();
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ((std::vector<std::string>{"t:alice@example.com", "t:plant", "t:NC1", "t:Comm1", "t:2",
                                      "u:130000000000000000", "u:130000000600000000", "i:60", "N:Temp"}),
            seen[0].fields);
  // A failed fetch gives null.
  server_.Kit().SetErrorReply(4711, "refused");
  fetch->InitiateHistDataFetch(Device(9), 1, 2, 60, nullptr);
  EXPECT_EQ(nullptr, fetch->GetHistData());
}

TEST_F(CloudHistFetchTest, OnlyTheLatestOfTwoQuickInitiationsIsDelivered) {
  server_.Kit().SetReplyDelay(300);
  auto fetch = Fetch();
  Initiate(*fetch, 1);
  ASSERT_TRUE(server_.Kit().WaitForRequests(1)); // the first is in flight
  Initiate(*fetch, 3);
  EXPECT_EQ((Bytes{3}), Collect(*fetch));
  EXPECT_EQ(2u, server_.CountRequests(900002));
  EXPECT_EQ(nullptr, fetch->GetHistData());
}

TEST_F(CloudHistFetchTest, TheWaitEndsWithNullAndTheFetchGoesOn) {
  server_.Kit().SetReplyDelay(1500);
  auto fetch = Fetch(100);
  Initiate(*fetch, 1);
  EXPECT_EQ(nullptr, fetch->GetHistData());
  // The fetch went on: once it ends, its blob is there.
  ASSERT_TRUE(server_.Kit().WaitForRequests(1));
  Bytes got;
  for (int i = 0; i < 300 && got.empty(); ++i)
    got = Collect(*fetch);
  EXPECT_EQ((Bytes{1, 1, 1}), got);
}

TEST_F(CloudHistFetchTest, CancelOnlyLogsAndTheBlobIsStillCollected) {
  auto fetch = Fetch();
  Initiate(*fetch, 2);
  fetch->CancelHistDataFetch();
  EXPECT_EQ((Bytes{2, 2}), Collect(*fetch));
  // A result nobody collects is freed with the fetcher (the leak checker
  // of the test build watches this).
  Initiate(*fetch, 1);
  fetch->CancelHistDataFetch();
  ASSERT_TRUE(server_.Kit().WaitForRequests(2));
}

TEST_F(CloudHistFetchTest, DestructionEndsAFetchInFlight) {
  server_.Kit().SetDropReplies(true);
  auto fetch = Fetch();
  Initiate(*fetch, 1);
  ASSERT_TRUE(server_.Kit().WaitForRequests(1));
  const auto started = std::chrono::steady_clock::now();
  fetch.reset();
  // Far below the request's own 30000 ms wait.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

// Initiations race completions: whatever the interleaving, what is collected
// after the last initiation is that request's blob.
TEST_F(CloudHistFetchTest, InitiationsRacingCompletionsDeliverTheLatest) {
  auto fetch = Fetch();
  for (int round = 0; round < 20; ++round) {
    const int32_t address = 1 + round % 3;
    Initiate(*fetch, address);
    if (round % 4 == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(round % 8 == 0 ? 5 : 0));
    if (round % 5 == 4) {
      const Bytes got = Collect(*fetch);
      EXPECT_EQ(Bytes(static_cast<size_t>(4 - address), static_cast<uint8_t>(address)), got) << round;
    }
  }
  Initiate(*fetch, 2);
  EXPECT_EQ((Bytes{2, 2}), Collect(*fetch));
}

TEST_F(CloudHistFetchTest, TheInstalledFactoryMakesThisFetcher) {
  InstallCloudHistAsyncFetch();
  std::unique_ptr<CloudHistAsyncFetch> fetch(CreateCloudHistAsyncFetch(kHistAccount, "plant", "127.0.0.1"));
  SetCloudHistAsyncFetchFactory({});
  ASSERT_NE(nullptr, fetch);
  Initiate(*fetch, 3);
  EXPECT_EQ((Bytes{3}), Collect(*fetch));
}

// 2026-01-01 00:00 UTC as a FILETIME.
constexpr FILETIME kNow = 134116992000000000ull;

Bytes HistoryFrom(FILETIME start, int32_t records) {
  VectorHistData data({"T1"});
  data.AddSegment(records, HistTime(static_cast<int64_t>(start)), 60);
  std::unique_ptr<Blob> blob(WriteHistDataBlob(data));
  return BytesOf(blob.get());
}

/// A remote controller whose names point at the stand-in's storage and whose
/// own history starts an hour ago.
class CloudRecordedRemote final : public remotert::FakeLinkRemote {
public:
  StatusResult GetCloudHistDataName() override {
    SetCloudHistNames("plant", kHistAccount, "127.0.0.1");
    return StatusResult(kRTOK, "");
  }
  Blob *DevGetHistData(const Cord &, FILETIME, FILETIME, int32_t, NameList *) override {
    return CreateBlobCopy(local.data(), static_cast<int32_t>(local.size()));
  }
  Bytes local;
};

TEST_F(CloudHistFetchTest, ARemoteControllersHistoryReadCombinesTheCloudPart) {
  ManualRTClock clock{true, static_cast<int64_t>(kNow)};
  const FILETIME start = FileTimeSubSeconds(kNow, 7200);
  const Bytes cloud = HistoryFrom(start, 2);
  const Bytes local = HistoryFrom(FileTimeSubSeconds(kNow, 3600), 3);
  KitHistStorage s = server_.Storage("plant");
  s.history["Plant.COM1.5"] = cloud;
  server_.AddStorage("plant", s);
  InstallCloudHistAsyncFetch();
  Bytes got;
  {
    CloudRecordedRemote rt;
    rt.local = local;
    Cord device;
    device.Set("Plant", "COM1", 5, nullptr);
    Blob *out = nullptr;
    ASSERT_EQ(kRTOK, rt.GetHistData(device, start, kNow, 60, points_.get(), &out).code);
    std::unique_ptr<Blob> owned(out);
    got = BytesOf(out);
  }
  SetCloudHistAsyncFetchFactory({});
  // The join takes both blobs over.
  std::unique_ptr<Blob> expected(
      CombineHistDataBlobs(CreateBlobCopy(cloud.data(), static_cast<int32_t>(cloud.size())),
                           CreateBlobCopy(local.data(), static_cast<int32_t>(local.size()))));
  ASSERT_NE(nullptr, expected);
  EXPECT_EQ(BytesOf(expected.get()), got);
  EXPECT_NE(local, got);
  EXPECT_EQ(1u, server_.CountRequests(900002));
}

} // namespace
