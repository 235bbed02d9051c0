// The weather fetcher, the process-wide location list and the weather
// blocks.
#include "simulator/WeatherMgr.h"

#include "base/CThread.h"
#include "base/ErrorHandler.h"
#include "base/MsgBase.h"
#include "base/OsEvent.h"
#include "base/RecordFiles.h"
#include "base/SyncMonitor.h"
#include "blocks/WVFncBlkDef.h"
#include "cloud/ConnectionsParent.h"
#include "cloud/ServerHosts.h"
#include "project/DeviceDef.h"
#include "runtime/RTClock.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <strings.h>
#include <vector>

namespace {

// Keeps weather records for each location up to date on a background thread and feeds single
// values from them to simulator blocks. A validated block acquires a counted entry in the
// process-wide list, and blocks naming the same place share one fetcher. The fetcher's thread
// starts from cache files where it can, then alternates between waiting and fetching, with longer
// waits after failures. Executing a block waits for the first step to finish, copies a record
// under the fetcher's lock and picks one field. Releasing the last block of a location drops its
// entry.
constexpr int32_t kWeatherPeriodMs = 7200000;
constexpr int32_t kWeatherFailStepMs = 180000;
constexpr int32_t kWeatherLongFailMs = 14400000;
constexpr int32_t kWeatherQuickFailures = 5;
// Cached current conditions older than this are fetched again at start.
constexpr int64_t kWeatherStaleSeconds = 7200;
constexpr int32_t kWeatherReadyWaitMs = 6000;
constexpr int32_t kWeatherStopWaitMs = 3000;
constexpr int kWeatherLocationSizeLocal = 64;

// A cache file is taken only when it holds exactly its record.
template <class Record> bool ReadWeatherCache(const std::string &name, Record &out) {
  // Read into a local first, so the caller's record stays untouched when the size or the read is
  // wrong.
  Record read{};
  const char *error = nullptr;
  if (RecFileSize(name.c_str()) != static_cast<int64_t>(sizeof read))
    return false;
  if (ReadRecFile(name.c_str(), &read, sizeof read, &error) != static_cast<int64_t>(sizeof read))
    return false;
  out = read;
  return true;
}

class WeatherMgrImpl final : public MsgBase,
                             public ErrorHandler,
                             public WeatherMgr,
                             public ConnectionsParent,
                             public CThread {
public:
  WeatherMgrImpl(const char *location, const char *host);
  ~WeatherMgrImpl() override;

  CloudCurrentWeather *GetCurrent(CloudCurrentWeather *destination, std::string *error) override;
  CloudWeatherForecasts *GetForecast(CloudWeatherForecasts *destination, std::string *error) override;
  const char *GetLocation() override { return location_; }
  bool WaitReady(std::string *error) override;

  SHPSocket *Connect_SHP(const char *host, int32_t port, const char **error) override {
    return ConnectSHPSocket(host, port, error);
  }
  // The leading :: picks the global function; without it this member would call itself without
  // end.
  UdpSocket *CreateUdpSocket(int32_t localPort) override { return ::CreateUdpSocket(localPort); }

  bool threadloop() override;
  int32_t WaitMs() const { return waitMs_.load(); }

private:
  /// Asks for both records; 0 on success, 2 on a failure (error text set).
  int32_t Fetch();
  void CopyError(std::string *error);

  char location_[kWeatherLocationSizeLocal] = {};
  std::string currentName_;
  std::string forecastName_;
  CloudCurrentWeather current_{};
  CloudWeatherForecasts forecast_{};
  std::unique_ptr<CloudWeatherClient> client_;
  std::mutex lock_; // the records and the error text
  // Signalled once the first step is over, whether or not its fetch succeeded.
  OsEvent ready_{false, false};
  std::unique_ptr<SyncMonitor> stop_;
  // Atomic because WaitReady reads it from other threads without taking lock_.
  std::atomic<bool> initialised_{false};
  // This flag, lastFetch_ and errorCount_ are used by threadloop alone and so need no lock.
  bool firstStep_ = true;
  int32_t lastFetch_ = 0;
  int32_t errorCount_ = 0;
  // The last wait handed to the clock, a tenth of the period; 0 before the first wait.
  std::atomic<int32_t> waitMs_{0};
  bool running_ = false;
};

// The thread starts last because threadloop uses the cache names, the client and the stop monitor
// at once. If it can't start, the object still exists, but WaitReady then runs into its timeout.
WeatherMgrImpl::WeatherMgrImpl(const char *location, const char *host) : MsgBase("WeatherMgrImpl") {
  std::snprintf(location_, sizeof location_, "%s", location ? location : "");
  currentName_ = WeatherCacheName(location_, "wc");
  forecastName_ = WeatherCacheName(location_, "wf");
  client_.reset(MakeWeatherClient(this, host));
  stop_.reset(CreateSyncMonitor());
  char threadName[128];
  std::snprintf(threadName, sizeof threadName, "Weather API (%s)", location_);
  running_ = StartThread(threadName, 0);
  if (!running_)
    Msg(kLogErr, "StartThread Failed -%s", threadName);
}

// Asks the loop to stop and gives it limited time to acknowledge before StopThread. This has to
// happen here, while the members and the threadloop override still exist. Without a running thread
// nobody would acknowledge, so the request is skipped.
WeatherMgrImpl::~WeatherMgrImpl() {
  if (running_) {
    stop_->SetRequest();
    (void)stop_->WaitAck(kWeatherStopWaitMs);
  }
  StopThread();
}

// One pass judges the previous fetch, waits accordingly and fetches again; the new result is
// judged in the next pass. The first pass also fills the records from the cache or the network
// before it lets waiters through. Returns false only when a stop was requested.
bool WeatherMgrImpl::threadloop() {
  if (firstStep_) {
    firstStep_ = false;
    CloudWeatherForecasts forecast{};
    bool fetch = true;
    // The forecast file decides whether the cache is used at all: without it the current
    // conditions aren't read either, and a fetch follows.
    if (ReadWeatherCache(forecastName_, forecast)) {
      CloudCurrentWeather current{};
      const bool haveCurrent = ReadWeatherCache(currentName_, current);
      {
        std::lock_guard<std::mutex> hold(lock_);
        forecast_ = forecast;
        if (haveCurrent)
          current_ = current;
      }
      const auto now = static_cast<FILETIME>(GetRTClock().UtcNow());
      // Only the current record's time counts. With a stamp of 09:00:00, a start at 11:00:00 still
      // uses the cache, and one at 11:00:01 fetches.
      fetch = !haveCurrent || current.valueA + kWeatherStaleSeconds * kFileTimeTicksPerSecond < now;
    }
    if (fetch)
      lastFetch_ = Fetch();
    // Set before the event, so later callers of WaitReady return at once. A failed first fetch
    // also gets here, leaving the records at zero or at their cached values.
    initialised_ = true;
    ready_.Set();
  }

  int32_t period = kWeatherPeriodMs;
  if (lastFetch_ != 0) {
    const int32_t n = errorCount_++;
    // Consecutive failures give periods of 180000, 360000, 540000, 720000 and 900000, then
    // 14400000 from the sixth on. One success resets the count.
    period = n < kWeatherQuickFailures ? (n + 1) * kWeatherFailStepMs : kWeatherLongFailMs;
    std::string error;
    CopyError(&error);
    std::printf("WEATHERERR::%s\n", error.c_str());
    Msg(kLogW, "WEATHER%s", error.c_str());
  } else {
    errorCount_ = 0;
  }
  std::printf("WATING %d\n", period);
  waitMs_ = period / 10;
  // A stop request ends the wait early; the acknowledgement releases the destructor's WaitAck.
  if (GetRTClock().WaitRequest(*stop_, period / 10)) {
    stop_->SetAck();
    return false;
  }
  lastFetch_ = Fetch();
  return true;
}

// The requests run outside the lock, so readers never wait on the network;
// the records change only when both answers came.
int32_t WeatherMgrImpl::Fetch() {
  // Answers are collected in locals, so a failure of the second request can't leave a new current
  // record beside an old forecast.
  CloudCurrentWeather current{};
  CloudWeatherForecasts forecast{};
  // A missing client becomes an ordinary failure with code 1, which also keeps the forecast
  // request below from using the null pointer.
  StatusResult result = client_ ? client_->GetCurrentConditions(location_, &current)
                                : StatusResult(1, "No weather client");
  if (result.code == 0)
    result = client_->GetForecasts(location_, &forecast);
  std::lock_guard<std::mutex> hold(lock_);
  if (result.code != 0) {
    // Set under the lock because CopyError reads the text under the same lock. The records keep
    // their previous values.
    SetError("%s", result.text);
    return 2;
  }
  current_ = current;
  forecast_ = forecast;
  const char *error = nullptr;
  // A failed cache write is only logged: the records in memory are already new, so the fetch still
  // counts as a success. If the first write fails, the second isn't tried.
  if (!WriteRecFile(currentName_.c_str(), &current_, sizeof current_, &error) ||
      !WriteRecFile(forecastName_.c_str(), &forecast_, sizeof forecast_, &error))
    Msg(kLogW, "WEATHER cache %s", error ? error : "");
  return 0;
}

// Takes lock_ itself, so callers must not hold it: std::mutex is not recursive.
void WeatherMgrImpl::CopyError(std::string *error) {
  if (!error)
    return;
  std::lock_guard<std::mutex> hold(lock_);
  *error = ErrorText();
}

// The inner block frees the lock before CopyError takes it again. Record and error text are thus
// copied separately, and a fetch may finish between the two.
CloudCurrentWeather *WeatherMgrImpl::GetCurrent(CloudCurrentWeather *destination, std::string *error) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    *destination = current_;
  }
  CopyError(error);
  return destination;
}

CloudWeatherForecasts *WeatherMgrImpl::GetForecast(CloudWeatherForecasts *destination, std::string *error) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    *destination = forecast_;
  }
  CopyError(error);
  return destination;
}

// True means that the first step has ended, not that weather data arrived. On a timeout it returns
// false with "Init Time out"; otherwise error is left alone.
bool WeatherMgrImpl::WaitReady(std::string *error) {
  if (initialised_)
    return true;
  if (!GetRTClock().WaitEvent(ready_, kWeatherReadyWaitMs)) {
    if (error)
      *error = "Init Time out";
    return false;
  }
  ready_.Set(); // let the other waiters pass
  return true;
}

// The location list: created with the first validated block, never
// destroyed.
struct WeatherLocationList {
  std::mutex mutex;
  std::vector<std::shared_ptr<WeatherLocation>> entries;
};
WeatherLocationList &WeatherLocations() {
  // The initialisation of a local static is thread-safe, and as only the pointer is static, no
  // destructor runs on the list at exit.
  static WeatherLocationList *list = new WeatherLocationList;
  return *list;
}

} // namespace


WeatherMgr *CreateWeatherMgr(const char *location, const char *host) { return new WeatherMgrImpl(location, host); }

int32_t WeatherWaitMs(WeatherMgr &fetcher) {
  // Any other WeatherMgr implementation yields 0.
  auto *impl = dynamic_cast<WeatherMgrImpl *>(&fetcher);
  return impl ? impl->WaitMs() : 0;
}

// Builds a file name that differs for different locations: ASCII letters and digits stay, and each
// other byte becomes ~ and two hex digits. "New York" with "wc" gives "New~20York_wc". As ~ and _
// are escaped too, the raw underscore can only be the separator before kind.
std::string WeatherCacheName(const char *location, const char *kind) {
  std::string name;
  for (const char *p = location ? location : ""; *p; ++p) {
    // Unsigned, so that a byte such as 0xC3 prints as ~C3 and isn't sign-extended into more digits
    // than the buffer holds.
    const auto c = static_cast<unsigned char>(*p);
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      name += static_cast<char>(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "~%02X", c);
      name += escaped;
    }
  }
  return name + "_" + kind;
}

// Returns the entry for a location, ignoring ASCII case, and adds one use to it. The pointer stays
// valid until the matching ReleaseLocation, so each acquire needs exactly one release.
WeatherLocation *AcquireLocation(const char *location) {
  WeatherLocationList &list = WeatherLocations();
  std::lock_guard<std::mutex> hold(list.mutex);
  for (const std::shared_ptr<WeatherLocation> &entry : list.entries)
    if ((entry->fetcher && strcasecmp(entry->fetcher->GetLocation(), location) == 0) ||
        strcasecmp(entry->name, location) == 0) {
      ++entry->count;
      return entry.get();
    }
  auto entry = std::make_shared<WeatherLocation>();
  // Created while the list is locked, so two blocks asking for the same new location at once can't
  // start two fetchers.
  entry->fetcher = RefHolder<WeatherMgr>(CreateWeatherMgr(location, GetWeatherServerHost()));
  entry->count = 1;
  std::snprintf(entry->name, sizeof entry->name, "%s", location);
  list.entries.push_back(entry);
  return entry.get();
}

// Gives back one use: a count of 2 falls to 1 and the entry stays, while 1 falls to 0 and removes
// it. A pointer that isn't in the list changes nothing.
void ReleaseLocation(WeatherLocation *entry) {
  std::shared_ptr<WeatherLocation> gone;
  {
    WeatherLocationList &list = WeatherLocations();
    std::lock_guard<std::mutex> hold(list.mutex);
    for (auto it = list.entries.begin(); it != list.entries.end(); ++it)
      if (it->get() == entry) {
        if (--entry->count <= 0) {
          // Keeps the entry alive past the erase, which would otherwise destroy it under the lock
          // and could make other blocks wait for the thread to stop.
          gone = *it;
          list.entries.erase(it);
        }
        break;
      }
  }
  // The fetcher's thread stops outside the list's lock.
}

size_t WeatherLocationCount() {
  WeatherLocationList &list = WeatherLocations();
  std::lock_guard<std::mutex> hold(list.mutex);
  return list.entries.size();
}

// --- blocks ------------------------------------------------------------------

rtWeatherBlkBase::rtWeatherBlkBase(int32_t index, int32_t parameter, const char *where, bool isValidated,
                                   const char *blockName)
    : valueIndex(index), parameterIndex(parameter), validated(isValidated) {
  std::snprintf(location, sizeof location, "%s", where ? where : "");
  std::snprintf(name, sizeof name, "%s", blockName ? blockName : "");
  // Only a validated block takes a use of a location; the destructor gives it back.
  if (validated)
    entry = AcquireLocation(location);
}

rtWeatherBlkBase::~rtWeatherBlkBase() {
  if (entry)
    ReleaseLocation(entry);
}

// Refreshes the output unless the block is manual or has no entry, then writes it to the block's
// slot. In those two cases the existing output is written again.
bool rtWeatherBlkBase::Execute(SimValues values) {
  if (!manual && entry) {
    std::string error;
    // May block while the fetcher is still in its first step; a timeout gives 0.
    output = entry->fetcher && entry->fetcher->WaitReady(&error) ? ValueOf(*entry->fetcher) : 0.0f;
  }
  // The sign is checked before the cast, which would turn a negative index into a huge one.
  if (valueIndex >= 0 && static_cast<size_t>(valueIndex) < values.size())
    values[static_cast<size_t>(valueIndex)] = output;
  return false;
}

namespace {
// Sets def to null when the index is out of range or the block is of another type, so callers need
// only test the pointer.
template <class Def> RefHolder<FncBlkDef> WeatherDefOf(DeviceDef &device, int32_t index, const Def *&def) {
  RefHolder<FncBlkDef> block =
      index >= 0 && index < device.BlockCount(63) ? device.GetBlock(index) : RefHolder<FncBlkDef>();
  def = dynamic_cast<const Def *>(block.get());
  return block;
}
const WVFncBlkDef *WVDef(DeviceDef &device, int32_t index) {
  const WVFncBlkDef *def = nullptr;
  RefHolder<FncBlkDef> hold = WeatherDefOf(device, index, def);
  return def; // the device keeps the block
}
const WFVFncBlkDef *WFVDef(DeviceDef &device, int32_t index) {
  const WFVFncBlkDef *def = nullptr;
  RefHolder<FncBlkDef> hold = WeatherDefOf(device, index, def);
  return def;
}
} // namespace

// The base takes its arguments before any member exists, hence the repeated lookups. Without a
// matching definition the block gets parameter 0 and empty texts and counts as not validated, so
// it acquires no location.
rtWVBlkImpl::rtWVBlkImpl(DeviceDef &device, int32_t index)
    : rtWeatherBlkBase(index, WVDef(device, index) ? WVDef(device, index)->Parameter : 0,
                       WVDef(device, index) ? WVDef(device, index)->Location : "",
                       WVDef(device, index) && WVDef(device, index)->Option != 0,
                       WVDef(device, index) ? WVDef(device, index)->GetName() : "") {}

float rtWVBlkImpl::ValueOf(WeatherMgr &fetcher) {
  // Works on a copy taken under the fetcher's lock, so a fetch on the other thread can't change it
  // meanwhile.
  CloudCurrentWeather w{};
  fetcher.GetCurrent(&w, nullptr);
  switch (parameterIndex) {
  case 0: return w.temperature;
  case 1: return w.humidity;
  // The condition code is passed on as a number, since a block's output is a float.
  case 2: return w.dewPoint;
  case 3: return static_cast<float>(w.condition);
  case 4: return w.windDirection;
  case 5: return w.windSpeed;
  case 6: return w.snowPerHour;
  case 7: return w.cloudCover;
  case 8: return w.rainPerHour;
  default: return 0.0f;
  }
}

rtWFVBlkImpl::rtWFVBlkImpl(DeviceDef &device, int32_t index)
    : rtWeatherBlkBase(index, WFVDef(device, index) ? WFVDef(device, index)->Parameter : 0,
                       WFVDef(device, index) ? WFVDef(device, index)->Location : "",
                       WFVDef(device, index) && WFVDef(device, index)->Option != 0,
                       WFVDef(device, index) ? WFVDef(device, index)->GetName() : ""),
      dayIndex(WFVDef(device, index) ? WFVDef(device, index)->Day : 0) {}

float rtWFVBlkImpl::ValueOf(WeatherMgr &fetcher) {
  // The day indexes the forecast arrays directly, so anything outside 0 to kCount - 1 ends here
  // with 0.
  if (dayIndex < 0 || dayIndex >= CloudWeatherForecasts::kCount)
    return 0.0f;
  CloudWeatherForecasts f{};
  fetcher.GetForecast(&f, nullptr);
  const auto d = static_cast<size_t>(dayIndex);
  switch (parameterIndex) {
  case 0: return f.temperatureHigh[d];
  case 1: return f.temperatureLow[d];
  case 2: return static_cast<float>(f.conditions[d]);
  case 3: return f.pop[d];
  case 4: return f.snowPerHour[d];
  case 5: return f.cloudCover[d];
  case 6: return f.rainPerHour[d];
  default: return 0.0f;
  }
}

// An index without a fitting definition still yields an object, one that holds no location.
RtSimBlk *CreateWVBlk(DeviceDef &device, int32_t index) { return new rtWVBlkImpl(device, index); }
RtSimBlk *CreateWFVBlk(DeviceDef &device, int32_t index) { return new rtWFVBlkImpl(device, index); }
