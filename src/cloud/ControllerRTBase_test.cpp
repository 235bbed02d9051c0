// The run-time base: when the cloud is asked, how the two histories merge,
// the names read and the fetcher they make, the transaction lock, and record
// 17101.
#include "cloud/ControllerRTBase.h"

#include "RemoteRTFixtures_test.h"
#include "base/FileTime.h"
#include "base/NameList.h"
#include "history/HistDataBlob.h"
#include "history/HistTestData_test.h"
#include "history/ParmHistFixtures_test.h"
#include "project/RTResultCodes.h"
#include "runtime/RTClock.h"

#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using remotert::FakeCloudFetch;
using remotert::FakeLinkRemote;

// 2026-01-01 00:00 UTC as a FILETIME.
constexpr FILETIME kNow = 134116992000000000ull;

FILETIME SecondsBefore(int32_t seconds) { return FileTimeSubSeconds(kNow, seconds); }

/// A history blob of one device whose records start at start.
std::vector<uint8_t> HistoryFrom(FILETIME start, int32_t records = 3) {
  // Builds one segment of records, three unless told otherwise, spaced by 60, and returns its
  // bytes in a vector. The vector copy lets tests compare two histories with a plain ==, while the
  // unique_ptr frees the blob.
  VectorHistData data({"T1"});
  data.AddSegment(records, HistTime(static_cast<int64_t>(start)), 60);
  std::unique_ptr<Blob> blob(WriteHistDataBlob(data));
  return std::vector<uint8_t>(blob->Data(), blob->Data() + blob->Size());
}

/// The base's two hooks scripted: the names read and the controller's own
/// history.
class HistRemote final : public FakeLinkRemote {
public:
  StatusResult GetCloudHistDataName() override {
    // The count goes up before nameCode is looked at, so a failed read counts as well.
    // TheNamesDecideTheFetcher relies on this when it expects two further reads.
    ++nameReads;
    // Only a successful read sets the names. Storage goes first here and account second, while the
    // fetch factory in SetUp receives the account first.
    if (nameCode == kRTOK)
      SetCloudHistNames(storage.c_str(), account.c_str(), host.c_str());
    return StatusResult(nameCode, nameCode == kRTOK ? "" : "no names");
  }
  Blob *DevGetHistData(const Cord &device, FILETIME start, FILETIME end, int32_t option, NameList *points) override {
    // Keeps the arguments so that a test can check what the controller's own history was asked
    // for.
    localDevice = device;
    localStart = start;
    localEnd = end;
    localOption = option;
    localPoints = points;
    // Null stands for a controller that gives no history at all; a history without records is a
    // different case and is tested separately. Otherwise a new copy goes out, so local stays
    // available for comparison.
    if (!hasLocal)
      return nullptr;
    return CreateBlobCopy(local.data(), static_cast<int32_t>(local.size()));
  }

  int32_t nameCode = kRTOK;
  std::string account = "acct", storage = "store", host = "hist.example";
  int nameReads = 0;
  bool hasLocal = true;
  std::vector<uint8_t> local;
  Cord localDevice;
  FILETIME localStart = 0, localEnd = 0;
  int32_t localOption = 0;
  NameList *localPoints = nullptr;
};

// Installs a factory that records the fetchers made for rt, and pins the clock to kNow so that
// ages in seconds are exact. The fixture does not delete what it records in fetches, so a pointer
// there should not be followed once a later name read has replaced that fetcher.
class RTBaseTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The lambda captures this fixture, which is why TearDown must take it out again.
    SetCloudHistAsyncFetchFactory([this](const char *account, const char *storage, const char *host) {
      auto *fetch = new FakeCloudFetch(account, storage, host);
      fetches.push_back(fetch);
      return fetch;
    });
    device.Set("Plant", "COM1", 5, nullptr);
    points->Add("T1");
  }
  // The hook is global to the process; left in place, it would refer to a destroyed fixture in the
  // next test.
  void TearDown() override { SetCloudHistAsyncFetchFactory({}); }

  /// GetHistData from start to now; the blob's bytes (empty for null).
  std::vector<uint8_t> Read(FILETIME start, bool *isNull = nullptr) {
    Blob *out = nullptr;
    const StatusResult status = rt.GetHistData(device, start, kNow, 60, points.get(), &out);
    // The status must be kRTOK with an empty text even when there is no blob, so a missing history
    // is not reported as an error.
    EXPECT_EQ(status.code, kRTOK);
    EXPECT_STREQ(status.text, "");
    std::unique_ptr<Blob> owned(out);
    // A null blob and an empty one both come back as an empty vector; isNull is what tells them
    // apart.
    if (isNull)
      *isNull = out == nullptr;
    return out ? std::vector<uint8_t>(out->Data(), out->Data() + out->Size()) : std::vector<uint8_t>{};
  }
  // The cast holds because the factory in SetUp makes nothing but FakeCloudFetch objects. A null
  // fetcher stays null.
  FakeCloudFetch *Fetch() { return static_cast<FakeCloudFetch *>(rt.CloudFetcher()); }

  // Declared before rt, so the clock exists before the run time is built and outlives it.
  ManualRTClock clock{true, static_cast<int64_t>(kNow)};
  HistRemote rt;
  Cord device;
  RefHolder<MutableNameList> points{CreateMutableNameList()};
  std::vector<FakeCloudFetch *> fetches;
};

// The limit is strict: a start exactly 1800 seconds back starts no fetch, one 1801 seconds back
// starts one.
TEST_F(RTBaseTest, TheCloudIsAskedOnlyForStartsMoreThanHalfAnHourAgo) {
  struct Case {
    int32_t age;
    size_t initiations;
  } cases[] = {{1800, 0}, {1801, 1}, {60, 0}, {86400, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.age);
    // The local history begins exactly at the requested start, so it covers the request and no
    // cloud result needs to be set up.
    rt.local = HistoryFrom(SecondsBefore(c.age));
    Blob *out = nullptr;
    rt.GetHistData(device, SecondsBefore(c.age), kNow, 60, points.get(), &out);
    delete out;
    // The fetcher exists even in the cases that start no fetch, because the names are read
    // whatever the age of the start.
    ASSERT_NE(Fetch(), nullptr);
    ASSERT_EQ(Fetch()->initiations.size(), c.initiations);
    EXPECT_EQ(rt.localStart, SecondsBefore(c.age));
    if (c.initiations == 0)
      continue;
    // The fetch asks for what the controller is asked for.
    const FakeCloudFetch::Initiation &i = Fetch()->initiations.back();
    EXPECT_TRUE(i.device.Equals(device));
    EXPECT_EQ(i.start, SecondsBefore(c.age));
    EXPECT_EQ(i.end, kNow);
    EXPECT_EQ(i.interval, 60);
    EXPECT_EQ(i.points, std::vector<std::string>{"T1"});
    EXPECT_EQ(rt.localOption, 60);
    EXPECT_EQ(rt.localPoints, points.get());
    // Initiations would otherwise add up over the cases: the 60-second case expects 0 but would
    // still see the one left by the 1801-second case.
    Fetch()->initiations.clear();
  }
}

// Local data may begin up to 60 seconds after the requested start and still count as complete; at
// 61 seconds the cloud result is needed. Data that begins before the start, as with -600, covers
// it too.
TEST_F(RTBaseTest, LocalDataFromTheStartPlusAMinuteCoversTheRequest) {
  const FILETIME start = SecondsBefore(7200);
  struct Case {
    int32_t localOffset;
    bool covered;
  } cases[] = {{60, true}, {0, true}, {-600, true}, {61, false}, {3600, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.localOffset);
    rt.local = HistoryFrom(FileTimeAddSeconds(start, c.localOffset));
    // The cloud history has two records and an earlier start, so its bytes differ from the
    // three-record local one and a merge shows up in the comparison.
    const std::vector<uint8_t> cloud = HistoryFrom(SecondsBefore(9000), 2);
    Read(start); // makes the fetcher
    Fetch()->SetResult(cloud);
    // The counters are taken after the first read, which may itself cancel or collect, so the
    // checks below see the effect of the second read alone.
    const int cancels = Fetch()->cancels;
    const int collected = Fetch()->collected;
    const std::vector<uint8_t> got = Read(start);
    if (c.covered) {
      // When the local data is enough, the running fetch is cancelled and its result is not
      // collected.
      EXPECT_EQ(got, rt.local);
      EXPECT_EQ(Fetch()->cancels, cancels + 1);
      EXPECT_EQ(Fetch()->collected, collected);
    } else {
      // Checks that the cloud data had an effect, not what the merged blob contains.
      EXPECT_NE(got, rt.local);
      EXPECT_EQ(Fetch()->cancels, cancels);
      EXPECT_EQ(Fetch()->collected, collected + 1);
    }
  }
}

TEST_F(RTBaseTest, OneSidedMerges) {
  const FILETIME start = SecondsBefore(7200);
  const std::vector<uint8_t> cloud = HistoryFrom(start, 2);
  // Empty local data: the cloud blob alone.
  rt.hasLocal = false;
  Read(start);
  Fetch()->SetResult(cloud);
  EXPECT_EQ(Read(start), cloud);
  // Local data empty as a history.
  VectorHistData none({"T1"});
  std::unique_ptr<Blob> empty(WriteHistDataBlob(none));
  rt.hasLocal = true;
  rt.local.assign(empty->Data(), empty->Data() + empty->Size());
  EXPECT_EQ(Read(start), cloud);
  // Neither side: null.
  rt.hasLocal = false;
  Fetch()->SetResult({});
  // Starts as false, so the expectation below holds only if Read has set it.
  bool isNull = false;
  Read(start, &isNull);
  EXPECT_TRUE(isNull);
}

TEST_F(RTBaseTest, WithoutAFetcherTheLocalBlobComesAlone) {
  // Blanks, commas and tabs alone count as no account, so the factory is not even called.
  rt.account = " ,\t";
  rt.local = HistoryFrom(SecondsBefore(3000));
  EXPECT_EQ(Read(SecondsBefore(7200)), rt.local);
  EXPECT_EQ(rt.CloudFetcher(), nullptr);
  EXPECT_TRUE(fetches.empty());
  // No hook installed: no fetcher either.
  SetCloudHistAsyncFetchFactory({});
  // A second run time is needed because rt has already read its blank account. This one has the
  // default account, which leaves the removed hook as the only reason for having no fetcher.
  HistRemote other;
  other.local = rt.local;
  Blob *out = nullptr;
  other.GetHistData(device, SecondsBefore(7200), kNow, 60, points.get(), &out);
  std::unique_ptr<Blob> owned(out);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(out->Data(), out->Data() + out->Size()), rt.local);
}

TEST_F(RTBaseTest, TheLogLinesComeInOrder) {
  histtest::LogCapture log("ControllerRTBase");
  // The local data begins 4200 seconds after the requested start, past the 60 allowed, so the read
  // goes through the collecting and combining steps and logs their lines.
  rt.local = HistoryFrom(SecondsBefore(3000));
  Read(SecondsBefore(7200));
  std::vector<std::string> texts;
  // Drops the first word of the line. If there is no space, find gives npos, npos + 1 wraps to 0
  // and the line is kept whole.
  for (const std::string &line : log.Texts())
    texts.push_back(line.substr(line.find(' ') + 1));
  // An assertion rather than an expectation, because the loop below indexes texts by the ten
  // expected entries.
  ASSERT_EQ(texts.size(), 10u);
  // The order shows the flow of one read: names first, then the cloud fetch is started, the
  // controller's history is read meanwhile, and the cloud result is collected and combined last.
  // The null entry stands for a line whose ending varies, of which just the prefix is checked.
  const char *expected[] = {"init_cloudhistname",
                            "init_cloudhistname -Done",
                            "initiate_cloud_hitsdata_fetch",
                            "get_vexo_histdata",
                            "get_vexo_histdata -Done",
                            nullptr,
                            "get_cloud_histdata",
                            "get_cloud_histdata -Done",
                            "CombineHistDataBlobs",
                            "CombineHistDataBlobs - Done"};
  for (size_t k = 0, t = 0; k < std::size(expected); ++k, ++t) {
    if (!expected[k]) {
      EXPECT_EQ(texts[t].rfind("vexotime:: ", 0), 0u) << texts[t];
      continue;
    }
    EXPECT_EQ(texts[t], expected[k]);
  }
}

TEST_F(RTBaseTest, TheNamesDecideTheFetcher) {
  // A start this recent asks nothing of the cloud, yet the names are read and the fetcher made, so
  // the test sees the effect of the names alone.
  const FILETIME start = SecondsBefore(60);
  // A blank account: names read, no fetcher.
  rt.account = "";
  Read(start);
  EXPECT_TRUE(rt.NamesInitialised());
  EXPECT_EQ(rt.CloudFetcher(), nullptr);
  Read(start);
  EXPECT_EQ(rt.nameReads, 1);

  // With an account: account, storage (the recording name) and host, in
  // that order.
  rt.account = "acct";
  // The blank account counts as a finished read, so a changed account would go unnoticed until the
  // flag is cleared.
  rt.SetCloudHistName("acct", "store", -1, -1, -1, -1); // clears the flag
  rt.log->Sent();
  Read(start);
  ASSERT_EQ(fetches.size(), 1u);
  EXPECT_EQ(fetches[0]->account, "acct");
  EXPECT_EQ(fetches[0]->storage, "store");
  EXPECT_EQ(fetches[0]->host, "hist.example");

  // A new read replaces the fetcher.
  rt.OnConnectionClosed();
  Read(start);
  ASSERT_EQ(fetches.size(), 2u);
  EXPECT_EQ(rt.CloudFetcher(), fetches[1]);

  // Any other failure keeps both, and the next call reads again.
  rt.OnConnectionClosed();
  rt.nameCode = kRTRemoteFailed;
  // Two reads after a failure must add two name reads, as the flag stays clear. The fetcher made
  // from the last good names remains in use meanwhile.
  const int reads = rt.nameReads;
  Read(start);
  Read(start);
  EXPECT_EQ(rt.nameReads, reads + 2);
  EXPECT_FALSE(rt.NamesInitialised());
  EXPECT_EQ(rt.CloudFetcher(), fetches[1]);

  // 101008: no cloud history; the fetcher goes.
  rt.nameCode = kRTBusy;
  Read(start);
  EXPECT_TRUE(rt.NamesInitialised());
  EXPECT_EQ(rt.CloudFetcher(), nullptr);
}

TEST_F(RTBaseTest, TheTransactionLockIsHeldThroughoutAndReentrant) {
  rt.local = HistoryFrom(SecondsBefore(3000));
  Read(SecondsBefore(7200)); // makes the fetcher
  FakeCloudFetch *fetch = Fetch();
  // The held fetch stops the next history read in the middle of its work, while it has the
  // transaction lock.
  fetch->Hold(true);
  // Guards events, which the reader thread fills through onTransact and this thread fills
  // directly.
  std::mutex eventsLock;
  std::vector<std::string> events;
  rt.log->onTransact = [&](int32_t id) {
    if (id == kNcDevGetV) {
      std::lock_guard<std::mutex> guard(eventsLock);
      events.push_back("DevGetV sent");
    }
  };
  // If the assertion below fails, the test returns and the jthread's destructor requests a stop.
  // The stop callback then releases the fetch, so the join cannot hang. The thread is declared
  // after events and its mutex, so it ends before they are destroyed.
  std::jthread history([&](std::stop_token stop) {
    std::stop_callback leaving(stop, [&] { fetch->Hold(false); });
    Read(SecondsBefore(7200));
  });
  ASSERT_TRUE(fetch->WaitFetching());
  // The latch tells that the reader has begun, not that it already waits for the lock. If it gets
  // there late the expected order is the same.
  std::latch started(1);
  std::thread reader([&] {
    started.count_down();
    float value = 0;
    rt.DevGetV(device, &value);
  });
  started.wait();
  {
    std::lock_guard<std::mutex> guard(eventsLock);
    // Recorded before the release, so with the lock held throughout, the DevGetV entry has to come
    // second.
    events.push_back("fetch released");
  }
  fetch->Hold(false);
  // Both threads are joined before events is read without its mutex.
  history.join();
  reader.join();
  EXPECT_EQ(events, (std::vector<std::string>{"fetch released", "DevGetV sent"}));
}

TEST(RTBaseRecord, RoundTripsAndReadsOlderVersions) {
  ControllerRTBaseRecord record;
  std::strcpy(record.name, "first");
  // The eight bytes differ from one another, so a lost or swapped half of the stamp would show.
  record.stamp = 0x1122334455667788;
  std::strcpy(record.secondName, "second");
  record.firstNumber = 7;
  std::strcpy(record.thirdName, "third");
  record.secondNumber = 8;
  record.thirdNumber = 9;
  std::unique_ptr<bStreamPlus> stream(CreatebStreamPlus(256));
  ControllerRTBaseRecordWrite(stream.get(), record);
  ControllerRTBaseRecord read;
  ASSERT_TRUE(ControllerRTBaseRecordRead(stream->AsBlob(), &read));
  EXPECT_STREQ(read.name, "first");
  EXPECT_EQ(read.stamp, record.stamp);
  EXPECT_STREQ(read.secondName, "second");
  EXPECT_EQ(read.firstNumber, 7);
  EXPECT_STREQ(read.thirdName, "third");
  EXPECT_EQ(read.secondNumber, 8);
  EXPECT_EQ(read.thirdNumber, 9);

  // Writes the fields by hand in wire order, which allows versions and field counts that the
  // current writer does not produce.
  auto older = [&](uint32_t type, uint32_t version, bool lastNumbers) {
    return remotert::ReplyRecord(type, version, [&](pStreamW &w) {
      w.PutString("n");
      w.PutInt64(55);
      w.PutString("s");
      w.PutInt32(1);
      w.PutString("t");
      if (lastNumbers) {
        w.PutInt32(2);
        w.PutInt32(3);
      }
    });
  };
  // The stamp is 55 on the wire in every case, but it is taken over from version 102 on; version
  // 101 yields 0. Version 100 has no last two numbers, and they read as 0. A wrong record type, or
  // a version 103 record without its last fields, is refused.
  struct Case {
    uint32_t type, version;
    bool lastNumbers;
    bool ok;
    int64_t stamp;
    int32_t second, third;
  } cases[] = {
      {17101, 101, true, true, 0, 2, 3},
      {17101, 100, false, true, 0, 0, 0},
      {17101, 102, true, true, 55, 2, 3},
      {17102, 103, true, false, 0, 0, 0},
      {17101, 103, false, false, 0, 0, 0}, // short of its fields
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.version);
    std::vector<uint8_t> bytes = older(c.type, c.version, c.lastNumbers);
    BlobWrapper blob(bytes.data(), static_cast<int32_t>(bytes.size()));
    ControllerRTBaseRecord r;
    // A marker value: a refused record must leave the caller's record as it was.
    r.firstNumber = -5;
    ASSERT_EQ(ControllerRTBaseRecordRead(&blob, &r), c.ok);
    if (!c.ok) {
      EXPECT_EQ(r.firstNumber, -5);
      continue;
    }
    EXPECT_STREQ(r.name, "n");
    EXPECT_EQ(r.stamp, c.stamp);
    EXPECT_EQ(r.firstNumber, 1);
    EXPECT_EQ(r.secondNumber, c.second);
    EXPECT_EQ(r.thirdNumber, c.third);
  }
}

} // namespace
