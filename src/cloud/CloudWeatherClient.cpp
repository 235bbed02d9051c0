// The weather client and its reply readers.
#include "cloud/CloudWeatherClient.h"

#include "base/pStreamRecord.h"
#include "cloud/MakerServerSession.h"
#include "cloud/ServerHosts.h"

#include <cstring>
#include <mutex>
#include <vector>

// Fetches weather replies for a location and unpacks their wire records into plain structures.
// CloudWeatherClientImpl turns each public call into a request id, an expected size and a reader,
// and its private Request writes the location record, runs it through the session and hands the
// reply to the reader. The readers fill a local value first and copy it out only when each field
// was present. Clients come from MakeWeatherClient, which prefers a replaceable maker guarded by a
// mutex and otherwise uses the cloud factory.
bool ReadCurrentWeatherReply(Blob *reply, CloudCurrentWeather *out) {
  pStreamReader record(reply);
  CloudCurrentWeather w{};
  const bool whole = record.GetUInt64(&w.valueA) && record.GetInt32(&w.condition) && record.GetFloat(&w.valueB) &&
                     record.GetFloat(&w.temperature) && record.GetFloat(&w.humidity) &&
                     record.GetFloat(&w.windDirection) && record.GetFloat(&w.windSpeed) &&
                     record.GetFloat(&w.dewPoint) && record.GetFloat(&w.snowPerHour) &&
                     record.GetFloat(&w.cloudCover) && record.GetFloat(&w.rainPerHour);
  if (!whole)
    return false;
  *out = w;
  return true;
}

bool ReadWeatherForecastsReply(Blob *reply, CloudWeatherForecasts *out) {
  pStreamReader record(reply);
  CloudWeatherForecasts f{};
  bool whole = record.GetUInt64(&f.valueA) != 0;
  // The wire groups fields by forecast while the structure groups them by field, so each pass
  // scatters one 28-byte group over the seven arrays; 8 + 3 * 28 gives the 92 bytes of the
  // structure. The loop stops at the first missing field.
  for (int i = 0; whole && i < CloudWeatherForecasts::kCount; ++i)
    whole = record.GetInt32(&f.conditions[i]) && record.GetFloat(&f.pop[i]) &&
            record.GetFloat(&f.temperatureHigh[i]) && record.GetFloat(&f.temperatureLow[i]) &&
            record.GetFloat(&f.snowPerHour[i]) && record.GetFloat(&f.cloudCover[i]) &&
            record.GetFloat(&f.rainPerHour[i]);
  if (!whole)
    return false;
  *out = f;
  return true;
}

bool ReadLocationReply(Blob *reply, char *text, int32_t size) {
  if (!text || size <= 0)
    return false;
  pStreamReader record(reply);
  // GetString writes into this zeroed copy, so a failed read leaves the caller's text alone. On
  // success all size bytes of text are overwritten, not just the characters up to the terminator.
  std::vector<char> copy(static_cast<size_t>(size));
  if (record.GetString(copy.data(), size) == 0)
    return false;
  std::memcpy(text, copy.data(), static_cast<size_t>(size));
  return true;
}

const MakerServerStyle kWeatherStyle{"CloudWeatherClientImpl Create_Udp_Socket Failed",
                                     "CloudWeather Server (%s) Not On-Line", nullptr,
                                     // A closed connection is noticed by the request that fails on it.
                                     false};

namespace {

class CloudWeatherClientImpl final : public CloudWeatherClient {
public:
  // The session gets the port lookup function itself, not a port number.
  CloudWeatherClientImpl(ConnectionsParent *connections, const char *host)
      : session_(connections, host, GetWeatherServerPort, kWeatherStyle) {}

  StatusResult CheckLocation(const char *location, char *text, int32_t size) override {
    return Request(kWeatherCheckLocation, location, kRecordHeaderSize + 4,
                   [&](Blob *reply) { return ReadLocationReply(reply, text, size); });
  }

  StatusResult GetCurrentConditions(const char *location, CloudCurrentWeather *weather) override {
    return Request(kWeatherCurrentConditions, location, kCurrentWeatherWireSize,
                   [&](Blob *reply) { return ReadCurrentWeatherReply(reply, weather); });
  }

  StatusResult GetForecasts(const char *location, CloudWeatherForecasts *forecasts) override {
    return Request(kWeatherForecasts, location, kForecastsWireSize,
                   [&](Blob *reply) { return ReadWeatherForecastsReply(reply, forecasts); });
  }

private:
  // The wireSize argument serves only the error text; whether a reply is too short is decided by
  // the reader returning false.
  template <class Reader>
  StatusResult Request(int32_t requestId, const char *location, int32_t wireSize, Reader read) {
    {
      // The inner block ends the writer's life before Transact runs, so the record is finished
      // with when the request is sent.
      pStreamWriter record(session_.NewRequest(), static_cast<uint32_t>(requestId), kWeatherRequestVersion);
      record.PutString(location);
    }
    Blob *reply = nullptr;
    StatusResult status = session_.Transact(requestId, &reply);
    if (status.code != 0 || !reply)
      return status;
    if (!read(reply))
      status.Format(kCloudShortReply, "Short Reply(%d) %d Bytes, expected %d Bytes", static_cast<int>(requestId),
                    static_cast<int>(reply->Size()), static_cast<int>(wireSize));
    return status;
  }

  MakerServerSession session_;
};

} // namespace

CloudWeatherClient *CloudWeatherClientFactory(ConnectionsParent *connections, const char *host) {
  return new CloudWeatherClientImpl(connections, host);
}

namespace {

// Function-local statics are built on first use, so the maker and its mutex are usable even from
// another file's static initialisation.
std::mutex &WeatherMakerMutex() {
  static std::mutex mutex;
  return mutex;
}
WeatherClientMaker &WeatherMaker() {
  static WeatherClientMaker maker;
  return maker;
}

} // namespace

void SetWeatherClientMaker(WeatherClientMaker maker) {
  std::lock_guard<std::mutex> hold(WeatherMakerMutex());
  WeatherMaker() = std::move(maker);
}

CloudWeatherClient *MakeWeatherClient(ConnectionsParent *connections, const char *host) {
  // The lock is held while the maker runs, so a maker must not call MakeWeatherClient or
  // SetWeatherClientMaker itself: std::mutex is not recursive.
  std::lock_guard<std::mutex> hold(WeatherMakerMutex());
  if (WeatherMaker())
    return WeatherMaker()(connections, host);
  return CloudWeatherClientFactory(connections, host);
}
