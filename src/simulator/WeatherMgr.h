// The weather fetcher and the weather blocks. One fetcher (WeatherMgr) per
// distinct location serves every weather block of the process that names
// it (letter case aside): its thread keeps the latest current conditions
// and forecasts from the cloud weather client, refreshes them every 12
// minutes (sooner after failures, then every 24 minutes), and keeps them in
// two record files so that a restart has data at once.
//
// The weather value block (WV) shows one current-conditions field, the
// forecast value block (WFV) one field of one of the three forecasts. A
// block whose location the editor never validated gets no fetcher.
#pragma once

#include "base/RefHolder.h"
#include "cloud/CloudWeatherClient.h"
#include "simulator/SimBlk.h"

#include <cstdint>
#include <functional>
#include <string>

class ConnectionsParent;

class WeatherMgr {
public:
  virtual ~WeatherMgr() = default;
  /// Copies the current conditions into destination and returns it; error
  /// (when given) gets the fetcher's last error text.
  virtual CloudCurrentWeather *GetCurrent(CloudCurrentWeather *destination, std::string *error) = 0;
  virtual CloudWeatherForecasts *GetForecast(CloudWeatherForecasts *destination, std::string *error) = 0;
  virtual const char *GetLocation() = 0;
  /// True once the first step of the thread has finished (the cache read,
  /// or the first fetch); otherwise waits for it up to 6 s of the run-time
  /// clock, then false with "Init Time out".
  virtual bool WaitReady(std::string *error) = 0;
};

// The fetcher asks the weather server through MakeWeatherClient (a test sets
// another client with SetWeatherClientMaker, cloud/CloudWeatherClient.h).

/// A fetcher for location (cut to 63 characters) asking the weather server
/// on host; its thread starts at once. Owned by the caller.
WeatherMgr *CreateWeatherMgr(const char *location, const char *host);

/// The wait the fetcher's thread is in or goes into next, in ms (0 before
/// its first step).
int32_t WeatherWaitMs(WeatherMgr &fetcher);

/// The record-file name of a location's cache, kind "wc" (current
/// conditions) or "wf" (forecasts): letters and digits of the location
/// stay, every other byte becomes "~" and two hexadecimal digits, so the
/// name never holds a separator or "..", and different locations never
/// share a file.
std::string WeatherCacheName(const char *location, const char *kind);

/// A location of the process-wide list: its fetcher and how many blocks
/// use it.
struct WeatherLocation {
  RefHolder<WeatherMgr> fetcher;
  int32_t count = 0;
  char name[64] = {};
};

/// The entry of location (compared without regard to case), made with its
/// fetcher on the weather server host when there is none; one more user.
WeatherLocation *AcquireLocation(const char *location);
/// One user fewer; the last one's release destroys the fetcher.
void ReleaseLocation(WeatherLocation *entry);
/// The number of locations in the list.
size_t WeatherLocationCount();

/// The weather blocks (WV, WFV): RtSimBlk over the shared fetcher of their
/// location.
class rtWeatherBlkBase : public RtSimBlk {
public:
  ~rtWeatherBlkBase() override;
  bool Execute(SimValues values) override;
  void SetValue(float value) override { output = value; }
  float GetValue() override { return output; }
  const char *Name() override { return name; }
  bool GetNV(const char **, float &) override { return false; }
  bool SetNV(float) override { return false; }
  void SetManual(bool on) override { manual = on; }
  void ClearNV() override {}

  bool HasFetcher() const { return entry != nullptr; }

protected:
  rtWeatherBlkBase(int32_t index, int32_t parameter, const char *location, bool validated, const char *blockName);
  /// The parameter's value from the fetcher's records.
  virtual float ValueOf(WeatherMgr &fetcher) = 0;

  int32_t valueIndex;
  int32_t parameterIndex;
  char location[64] = {};
  bool validated;
  float output = 0.0f;
  WeatherLocation *entry = nullptr;
  char name[64] = {};
  bool manual = false;
};

class rtWVBlkImpl final : public rtWeatherBlkBase {
public:
  rtWVBlkImpl(DeviceDef &device, int32_t index);

private:
  float ValueOf(WeatherMgr &fetcher) override;
};

class rtWFVBlkImpl final : public rtWeatherBlkBase {
public:
  rtWFVBlkImpl(DeviceDef &device, int32_t index);

private:
  float ValueOf(WeatherMgr &fetcher) override;
  int32_t dayIndex = 0;
};

RtSimBlk *CreateWVBlk(DeviceDef &device, int32_t index);
RtSimBlk *CreateWFVBlk(DeviceDef &device, int32_t index);
