// The weather fetcher and blocks over a scripted weather client on a manual
// run-time clock: one fetcher per location whatever the letter case, the
// waits after successes and failures, the cache files at start, the wait
// for the first step, unvalidated locations, cache names, and which field
// each block shows.
#include "simulator/WeatherMgr.h"

#include "base/ProgramFolders.h"
#include "base/RecordFiles.h"
#include "blocks/WVFncBlkDef.h"
#include "net/NetTestLog.h"
#include "simulator/SimBlkRig_test.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace weathertests {

/// What the scripted weather clients answer, shared by every client made
/// while it is installed.
struct ScriptedWeather {
  // The fetcher's thread counts requests in Answer while the test thread reads the count through
  // Requests, so both sides take this mutex.
  std::mutex mutex;
  std::condition_variable changed;
  int currentRequests = 0;
  int forecastRequests = 0;
  std::vector<std::string> locations;
  bool fail = false;
  bool hold = false; // requests wait until released
  CloudCurrentWeather current{};
  CloudWeatherForecasts forecast{};

  int Requests() {
    std::lock_guard<std::mutex> lock(mutex);
    return currentRequests;
  }
  // Lets held requests go on. All waiters are woken because several clients share one script, and
  // hold stays false, so later requests pass without waiting.
  void Release() {
    std::lock_guard<std::mutex> lock(mutex);
    hold = false;
    changed.notify_all();
  }
  // Runs on the fetcher's thread. A held request is counted only after its release, so Requests
  // tells how many were answered, not how many began.
  StatusResult Answer(const char *location, bool isCurrent) {
    std::unique_lock<std::mutex> lock(mutex);
    // The wait gives up the mutex while it sleeps; without that, Release could not take it to
    // clear hold.
    changed.wait(lock, [this] { return !hold; });
    locations.push_back(location);
    ++(isCurrent ? currentRequests : forecastRequests);
    return fail ? StatusResult(2, "CloudWeather Server (x) Not On-Line") : StatusResult(0, "");
  }
};

class ScriptedWeatherClient final : public CloudWeatherClient {
public:
  explicit ScriptedWeatherClient(ScriptedWeather &script) : script_(script) {}
  StatusResult CheckLocation(const char *, char *, int32_t) override { return StatusResult(1, "unused"); }
  StatusResult GetCurrentConditions(const char *location, CloudCurrentWeather *weather) override {
    // Answer locks the script's mutex itself and has let go of it on return. Taking the lock
    // before this call would deadlock, as std::mutex is not recursive.
    StatusResult result = script_.Answer(location, true);
    // After a failed answer the caller's record stays untouched.
    if (result.code == 0) {
      std::lock_guard<std::mutex> lock(script_.mutex);
      *weather = script_.current;
    }
    return result;
  }
  StatusResult GetForecasts(const char *location, CloudWeatherForecasts *forecasts) override {
    StatusResult result = script_.Answer(location, false);
    if (result.code == 0) {
      std::lock_guard<std::mutex> lock(script_.mutex);
      *forecasts = script_.forecast;
    }
    return result;
  }

private:
  // Refers to the fixture's script, so the clients must be gone before the fixture is.
  ScriptedWeather &script_;
};

/// Installs the scripted clients and a manual clock (when asked) for a
/// test; removes the cache files of the locations it names.
class WeatherTest : public testing::Test {
protected:
  void SetUp() override {
    // The lambda holds the fixture's address, so TearDown has to take it out again before the
    // fixture dies.
    SetWeatherClientMaker([this](ConnectionsParent *, const char *) { return new ScriptedWeatherClient(script); });
    // The location list belongs to the whole process, so the tests compare against this starting
    // count instead of zero.
    baseCount = WeatherLocationCount();
  }
  void TearDown() override {
    SetWeatherClientMaker(nullptr);
    // Rigs and entries local to a test body are gone by now; a higher count means that a test or
    // block did not release its location.
    EXPECT_EQ(WeatherLocationCount(), baseCount);
  }
  // Removes both cache files. The result is ignored, since a file may well not exist; a file left
  // from an earlier run would otherwise change what the fetcher does first.
  static void Forget(const char *location) {
    for (const char *kind : {"wc", "wf"})
      DeleteRecFile(WeatherCacheName(location, kind).c_str(), nullptr);
  }

  ScriptedWeather script;
  size_t baseCount = 0;
};

FncBlkDef *Wv(const char *name, const char *location, int32_t parameter = 0, bool validated = true) {
  auto *wv = new WVFncBlkDef(name);
  std::snprintf(wv->Location, sizeof wv->Location, "%s", location);
  wv->Parameter = parameter;
  // Option 1 marks the location as validated; with 0 the block gets no fetcher.
  wv->Option = validated ? 1 : 0;
  return wv;
}

FncBlkDef *Wfv(const char *name, const char *location, int32_t parameter, int32_t day) {
  auto *wfv = new WFVFncBlkDef(name);
  std::snprintf(wfv->Location, sizeof wfv->Location, "%s", location);
  wfv->Parameter = parameter;
  wfv->Day = day;
  wfv->Option = 1;
  return wfv;
}

TEST_F(WeatherTest, LetterCaseVariantsShareOneFetcherThatLivesUntilTheLastUserGoes) {
  Forget("Bergen");
  ManualRTClock clock(true, simtest::kStartUtc);
  WeatherLocation *first = AcquireLocation("Bergen");
  WeatherLocation *second = AcquireLocation("BERGEN");
  WeatherLocation *other = AcquireLocation("Bergen2");
  EXPECT_EQ(first, second);
  EXPECT_NE(first, other);
  EXPECT_EQ(first->count, 2);
  // Three acquisitions make two entries: "Bergen" with two users and "Bergen2" with one.
  EXPECT_EQ(WeatherLocationCount(), baseCount + 2);
  // The entry keeps the spelling of the first acquisition, not that of the later "BERGEN".
  EXPECT_STREQ(first->fetcher->GetLocation(), "Bergen");
  // Both pointers name the same entry, so this release only lowers its count from 2 to 1, and the
  // entry can still be read through first.
  ReleaseLocation(second);
  EXPECT_EQ(WeatherLocationCount(), baseCount + 2);
  EXPECT_EQ(first->count, 1);
  ReleaseLocation(first);
  ReleaseLocation(other);
  EXPECT_EQ(WeatherLocationCount(), baseCount);
  // Deleted after the fetchers are gone, because a running one could write its files again.
  Forget("Bergen");
  Forget("Bergen2");
}

TEST_F(WeatherTest, BlocksOfAnyDeviceShareTheFetcherOfTheirLocation) {
  Forget("Tromso");
  simtest::SimBlkRig a({Wv("A", "Tromso"), Wv("B", "tromso")});
  {
    simtest::SimBlkRig b({Wv("C", "TROMSO")});
    EXPECT_EQ(WeatherLocationCount(), baseCount + 1);
    EXPECT_TRUE(dynamic_cast<rtWeatherBlkBase &>(b.Block("C")).HasFetcher());
  }
  // The blocks of the first rig still hold the entry after the second rig has released its use.
  EXPECT_EQ(WeatherLocationCount(), baseCount + 1);
  Forget("Tromso");
}

TEST_F(WeatherTest, AnUnvalidatedLocationStartsNoFetcher) {
  simtest::SimBlkRig rig({Wv("X", "Nowhere", 0, false)});
  EXPECT_EQ(WeatherLocationCount(), baseCount);
  EXPECT_FALSE(dynamic_cast<rtWeatherBlkBase &>(rig.Block("X")).HasFetcher());
  rig.Pass(500);
  EXPECT_EQ(rig.Value("X"), 0.0f);
  // In manual mode the value set by hand must outlast the next pass, also for a block without a
  // fetcher.
  rig.Block("X").SetManual(true);
  rig.Set("X", 4.0f);
  rig.Pass(500);
  EXPECT_EQ(rig.Value("X"), 4.0f);
  EXPECT_EQ(script.Requests(), 0);
}

TEST_F(WeatherTest, WaitsAfterSuccessAndAfterFailuresOnTheClock) {
  Forget("Oslo");
  RecordingMsgMgr log;
  ManualRTClock clock(true, simtest::kStartUtc);
  // Set before the fetcher is made, because its thread starts at once and the first request has to
  // fail already.
  script.fail = true;
  std::unique_ptr<WeatherMgr> fetcher(CreateWeatherMgr("Oslo", "weather.example"));
  // Returns once the fetcher has done its first step and gone into its wait. The tests pass the
  // number of waits begun earlier on the clock, here 0.
  ASSERT_TRUE(clock.WaitForWaitsBegun(0));
  EXPECT_EQ(script.Requests(), 1);
  // Failures 1 to 5 wait 18 s more each time, then 24 minutes.
  const int32_t failWaits[] = {18000, 36000, 54000, 72000, 90000, 1440000, 1440000};
  // The first failure has happened before the loop. Round i checks the wait chosen after failure i
  // + 1, then lets it run out, which brings request i + 2: after 18000 ms the second request, and
  // after the last round the eighth.
  for (size_t i = 0; i < std::size(failWaits); ++i) {
    EXPECT_EQ(WeatherWaitMs(*fetcher), failWaits[i]) << "after failure " << i + 1;
    ASSERT_TRUE(clock.Step(failWaits[i]));
    EXPECT_EQ(script.Requests(), static_cast<int>(i) + 2);
  }
  EXPECT_FALSE(log.Find("WEATHERCloudWeather Server (x) Not On-Line").empty());
  // A success waits 12 minutes and clears the count.
  script.fail = false;
  // The wait now running was chosen after the eighth failure, so the server's recovery does not
  // shorten it.
  EXPECT_EQ(WeatherWaitMs(*fetcher), 1440000);
  ASSERT_TRUE(clock.Step(1440000));
  EXPECT_EQ(WeatherWaitMs(*fetcher), 720000);
  ASSERT_TRUE(clock.Step(720000));
  EXPECT_EQ(WeatherWaitMs(*fetcher), 720000);
  script.fail = true;
  ASSERT_TRUE(clock.Step(720000));
  // A failure right after successes waits 18 s again and not 24 minutes, which shows that the
  // count of failures began anew.
  EXPECT_EQ(WeatherWaitMs(*fetcher), 18000);
  // The fetcher's thread has to end before the files are deleted, or it could still write them.
  fetcher.reset();
  Forget("Oslo");
}

TEST_F(WeatherTest, CacheFilesServeARestartAndAMissingCurrentCacheFetchesAtOnce) {
  // The comma and the space also take the location through the escaping of cache names.
  const char *place = "Stavanger, NO";
  Forget(place);
  ManualRTClock clock(true, simtest::kStartUtc);
  // Dates the data at the clock's start, from which its age in the steps below is counted: 3600 s
  // at the first restart, 7201 s at the second.
  script.current.valueA = static_cast<uint64_t>(simtest::kStartUtc);
  script.current.temperature = 12.5f;
  script.forecast.temperatureHigh[2] = 17.0f;
  {
    std::unique_ptr<WeatherMgr> fetcher(CreateWeatherMgr(place, "weather.example"));
    ASSERT_TRUE(clock.WaitForWaitsBegun(0));
    EXPECT_EQ(script.Requests(), 1);
  }
  ASSERT_TRUE(RecFileExists(WeatherCacheName(place, "wc").c_str()));
  ASSERT_TRUE(RecFileExists(WeatherCacheName(place, "wf").c_str()));

  // Restarted an hour later with the server down: the files serve.
  script.fail = true;
  clock.Advance(3600 * 1000);
  {
    std::unique_ptr<WeatherMgr> fetcher(CreateWeatherMgr(place, "weather.example"));
    ASSERT_TRUE(clock.WaitForWaitsBegun(1));
    // Still the one request of the first fetcher: data an hour old is taken from the files without
    // asking the server.
    EXPECT_EQ(script.Requests(), 1);
    std::string error;
    ASSERT_TRUE(fetcher->WaitReady(&error));
    CloudCurrentWeather current{};
    CloudWeatherForecasts forecast{};
    EXPECT_EQ(fetcher->GetCurrent(&current, &error)->temperature, 12.5f);
    EXPECT_EQ(fetcher->GetForecast(&forecast, &error)->temperatureHigh[2], 17.0f);
    // Data taken from the files counts like a successful fetch: the wait is 12 minutes.
    EXPECT_EQ(WeatherWaitMs(*fetcher), 720000);
  }
  // More than two hours after the data: fetched at once.
  clock.Advance(3601 * 1000);
  {
    std::unique_ptr<WeatherMgr> fetcher(CreateWeatherMgr(place, "weather.example"));
    ASSERT_TRUE(clock.WaitForWaitsBegun(2));
    // At 7201 s the cached data is too old, so a second request goes out at once, although it
    // fails.
    EXPECT_EQ(script.Requests(), 2);
  }
  // A forecast cache without a current one: fetched at once, the forecast
  // kept from the file while the fetch fails.
  ASSERT_TRUE(DeleteRecFile(WeatherCacheName(place, "wc").c_str(), nullptr));
  // Back to one hour after the data, so that age is no reason to fetch and only the deleted
  // current-conditions file is.
  clock.Advance(-3601 * 1000);
  {
    std::unique_ptr<WeatherMgr> fetcher(CreateWeatherMgr(place, "weather.example"));
    ASSERT_TRUE(clock.WaitForWaitsBegun(3));
    EXPECT_EQ(script.Requests(), 3);
    CloudWeatherForecasts forecast{};
    std::string error;
    EXPECT_EQ(fetcher->GetForecast(&forecast, &error)->temperatureHigh[2], 17.0f);
    // The error text comes together with the cached forecast: a failed fetch does not take the
    // older data away.
    EXPECT_EQ(error, "CloudWeather Server (x) Not On-Line");
  }
  Forget(place);
}

TEST_F(WeatherTest, ACacheFileOfTheWrongSizeIsNotTaken) {
  const char *place = "Damaged";
  Forget(place);
  ManualRTClock clock(true, simtest::kStartUtc);
  // Six bytes with the terminating zero, far fewer than either record takes.
  const char junk[] = "short";
  for (const char *kind : {"wc", "wf"})
    ASSERT_TRUE(WriteRecFile(WeatherCacheName(place, kind).c_str(), junk, sizeof junk, nullptr));
  script.fail = true;
  std::unique_ptr<WeatherMgr> fetcher(CreateWeatherMgr(place, "weather.example"));
  ASSERT_TRUE(clock.WaitForWaitsBegun(0));
  EXPECT_EQ(script.Requests(), 1);
  CloudWeatherForecasts forecast{};
  // Zero shows that no byte of the damaged file got into the record. The error argument may be
  // null.
  EXPECT_EQ(fetcher->GetForecast(&forecast, nullptr)->valueA, 0u);
  fetcher.reset();
  Forget(place);
}

TEST_F(WeatherTest, UntilTheFirstStepEndsABlockWaitsSixSecondsThenShowsZero) {
  const char *place = "Slowtown";
  Forget(place);
  // Set before the rig is made, since making the block starts the fetcher, whose first request
  // must hang.
  script.hold = true;
  script.current.temperature = 30.0f;
  simtest::SimBlkRig rig({Wv("X", place)});
  // A value other than zero, so that the 0 read later must come from the pass.
  rig.Set("X", 8.0f);
  std::atomic<bool> done{false};
  // A failed check leaves early: the fetch is released so the threads end.
  std::jthread device([&](std::stop_token stop) {
    std::stop_callback leaving(stop, [&] { script.Release(); });
    rig.Pass(0);
    done = true;
  });
  ASSERT_TRUE(rig.Clock().WaitForWaitsBegun(0)); // the block's wait for the fetcher
  rig.Clock().Advance(5999);
  // Completes the 6000 ms that the block is ready to wait.
  rig.Clock().Advance(1);
  device.join();
  EXPECT_TRUE(done);
  EXPECT_EQ(rig.Value("X"), 0.0f);

  std::string error;
  // Adds a second user to the block's entry, so the same fetcher, still stuck in its first
  // request, is asked directly.
  WeatherLocation *entry = AcquireLocation(place);
  std::jthread waiter([&](std::stop_token stop) {
    std::stop_callback leaving(stop, [&] { script.Release(); });
    EXPECT_FALSE(entry->fetcher->WaitReady(&error));
  });
  ASSERT_TRUE(rig.Clock().WaitForWaitsBegun(1));
  // The second wait has its own full 6 s; the time used up by the block's wait does not count
  // against it.
  rig.Clock().Advance(6000);
  waiter.join();
  EXPECT_EQ(error, "Init Time out");

  script.Release();
  ASSERT_TRUE(rig.Clock().WaitForWaitsBegun(2)); // the fetcher waits for its next fetch
  EXPECT_TRUE(entry->fetcher->WaitReady(&error));
  // The block remains a user, so the fetcher lives on and the next pass can show its 30 degrees.
  ReleaseLocation(entry);
  rig.Pass(0);
  EXPECT_EQ(rig.Value("X"), 30.0f);
  Forget(place);
}

TEST_F(WeatherTest, EachParameterShowsItsField) {
  const char *place = "Fields";
  Forget(place);
  CloudCurrentWeather &c = script.current;
  // Every field gets a different value, so a block that reads the wrong one fails its case.
  c.condition = 4;
  c.temperature = 1.5f;
  c.humidity = 2.5f;
  c.windDirection = 3.5f;
  c.windSpeed = 4.5f;
  c.dewPoint = 5.5f;
  c.rainPerHour = 6.5f;
  c.snowPerHour = 7.5f;
  c.cloudCover = 8.5f;
  // No parameter shows this field; 99 would give away a wrong choice.
  c.valueB = 99.0f;
  CloudWeatherForecasts &f = script.forecast;
  // The tens tell the day and the units the field: 26 is the snow of day 2, 13 the high of day 1.
  for (int d = 0; d < 3; ++d) {
    f.conditions[d] = 10 * d + 1;
    f.pop[d] = 10.0f * static_cast<float>(d) + 2;
    f.temperatureHigh[d] = 10.0f * static_cast<float>(d) + 3;
    f.temperatureLow[d] = 10.0f * static_cast<float>(d) + 4;
    f.rainPerHour[d] = 10.0f * static_cast<float>(d) + 5;
    f.snowPerHour[d] = 10.0f * static_cast<float>(d) + 6;
    f.cloudCover[d] = 10.0f * static_cast<float>(d) + 7;
  }
  struct Case {
    const char *name;
    bool forecast;
    int32_t parameter;
    int32_t day;
    float expect;
  };
  // Parameters do not follow the order in which the fields are filled above: 3 is the condition
  // and 8 the rain. One past the last parameter (9 for current conditions, 7 for forecasts) and
  // the days 3 and -1 must show 0.
  const Case cases[] = {
      {"T", false, 0, 0, 1.5f},    {"H", false, 1, 0, 2.5f},    {"DP", false, 2, 0, 5.5f},
      {"C", false, 3, 0, 4.0f},    {"WD", false, 4, 0, 3.5f},   {"WS", false, 5, 0, 4.5f},
      {"S", false, 6, 0, 7.5f},    {"CC", false, 7, 0, 8.5f},   {"R", false, 8, 0, 6.5f},
      {"N", false, 9, 0, 0.0f},    {"FH", true, 0, 1, 13.0f},   {"FL", true, 1, 1, 14.0f},
      {"FC", true, 2, 2, 21.0f},   {"FP", true, 3, 0, 2.0f},    {"FS", true, 4, 2, 26.0f},
      {"FCC", true, 5, 1, 17.0f},  {"FR", true, 6, 1, 15.0f},   {"FN", true, 7, 1, 0.0f},
      {"FD", true, 0, 3, 0.0f},    {"FM", true, 0, -1, 0.0f},
  };
  std::vector<FncBlkDef *> blocks;
  for (const Case &k : cases)
    blocks.push_back(k.forecast ? Wfv(k.name, place, k.parameter, k.day) : Wv(k.name, place, k.parameter));
  simtest::SimBlkRig rig(blocks);
  // The first fetch is done once the fetcher waits, so the pass finds its data there.
  ASSERT_TRUE(rig.Clock().WaitForWaitsBegun(0));
  rig.Pass(500);
  for (const Case &k : cases)
    EXPECT_EQ(rig.Value(k.name), k.expect) << k.name;
  EXPECT_EQ(WeatherLocationCount(), baseCount + 1);
  Forget(place);
}

TEST(WeatherCacheNames, NamesStayInTheDataFolderAndDifferForDifferentLocations) {
  // "a/b" and "a~2Fb" would collide if "~" were kept as it is; it is escaped too, giving "a~2Fb"
  // and "a~7E2Fb". The two spellings of Oslo differ only in case: they would share a fetcher, yet
  // their cache names differ.
  const char *locations[] = {"Oslo, Norway", "Oslo,Norway", "../../etc/passwd", "a/b", "a~2Fb", "a\\b",
                             "..",           "",            "Zürich",           "OSLO, NORWAY"};
  std::vector<std::string> names;
  for (const char *location : locations) {
    const std::string name = WeatherCacheName(location, "wc");
    EXPECT_EQ(name.find('/'), std::string::npos) << location;
    EXPECT_EQ(name.find('\\'), std::string::npos) << location;
    EXPECT_EQ(name.find(".."), std::string::npos) << location;
    // A search backwards from position 0 can match only at the start, so this checks that the path
    // begins with the data folder.
    EXPECT_EQ(RecFilePath(name.c_str()).rfind(DataFolder(), 0), 0u) << location;
    const char byte = 1;
    // Writing and deleting a real file shows that the file system takes the name, also for the
    // empty location.
    EXPECT_TRUE(WriteRecFile(name.c_str(), &byte, 1, nullptr)) << location;
    EXPECT_TRUE(DeleteRecFile(name.c_str(), nullptr)) << location;
    for (const std::string &seen : names)
      EXPECT_NE(seen, name) << location;
    names.push_back(name);
  }
  EXPECT_EQ(WeatherCacheName("Oslo, Norway", "wf"), "Oslo~2C~20Norway_wf");
}

} // namespace weathertests
