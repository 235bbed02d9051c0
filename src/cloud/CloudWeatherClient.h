// CloudWeatherClient: asks the maker's weather server about a location:
// whether it knows the location text, its current conditions and its three
// forecasts. Requests are net-transaction requests on the weather port
// (8158, whatever the cloud base port), each record {type = request id,
// version 100, the location text}; the client connects on demand through
// its owner's ConnectionsParent.
//
// Replies are records (type and version not checked) whose fields follow a
// wire order of their own (see the readers below); a reply too short for
// its structure fails and leaves the caller's structure as it was.
#pragma once

#include "base/Blob.h"
#include "base/StatusResult.h"
#include "cloud/ConnectionsParent.h"
#include "cloud/MakerServerSession.h"

#include <cstdint>
#include <functional>

inline constexpr int32_t kWeatherCheckLocation = 910001;
inline constexpr int32_t kWeatherCurrentConditions = 910002;
inline constexpr int32_t kWeatherForecasts = 910003;
inline constexpr uint32_t kWeatherRequestVersion = 100;

#pragma pack(push, 4)
/// The current weather. The meanings of valueA and valueB are the server's.
struct CloudCurrentWeather {
  uint64_t valueA;
  int32_t condition;   ///< "Condition"
  float temperature;   ///< "Temperature"
  float humidity;      ///< "Humidity"
  float windDirection; ///< "Wind Direction"
  float windSpeed;     ///< "Wind Speed"
  float dewPoint;      ///< "Dew Point"
  float rainPerHour;   ///< "Rain mm per hour"
  float snowPerHour;   ///< "Snow cm per hour"
  float cloudCover;    ///< "Cloud Cover"
  float valueB;
};
static_assert(sizeof(CloudCurrentWeather) == 48);

/// The three forecasts, index 0 "Hourly Forcast ", 1 "Todays Forcast", 2
/// "Tomorrows Forcast".
struct CloudWeatherForecasts {
  static constexpr int kCount = 3;
  uint64_t valueA;
  int32_t conditions[kCount];     ///< "Conditions"
  float pop[kCount];              ///< "Pop", probability of precipitation
  float temperatureHigh[kCount];  ///< "Temperature High"
  float temperatureLow[kCount];   ///< "Temperature Low"
  float rainPerHour[kCount];      ///< "Rain mm per hour"
  float snowPerHour[kCount];      ///< "Snow cm per hour"
  float cloudCover[kCount];       ///< "Cloud Cover"
};
static_assert(sizeof(CloudWeatherForecasts) == 92);
#pragma pack(pop)

/// The reply bytes the readers need at least (record header included).
inline constexpr int32_t kCurrentWeatherWireSize = 12 + 48;
inline constexpr int32_t kForecastsWireSize = 12 + 92;

/// Reads reply 910002: u64 value A, i32 condition, then floats value B,
/// temperature, humidity, wind direction, wind speed, dew point, snow, cloud
/// cover, rain. False (out untouched) when the record is short.
bool ReadCurrentWeatherReply(Blob *reply, CloudCurrentWeather *out);
/// Reads reply 910003: u64 value A, then per forecast i32 conditions and
/// floats pop, high, low, snow, cloud cover, rain. False (out untouched)
/// when the record is short.
bool ReadWeatherForecastsReply(Blob *reply, CloudWeatherForecasts *out);
/// Reads reply 910001, one text, into text (at most size - 1 characters,
/// terminated). False (text untouched) when the record holds no text.
bool ReadLocationReply(Blob *reply, char *text, int32_t size);

/// The session style of the client: its texts; a closed connection is
/// noticed by the request that fails on it.
extern const MakerServerStyle kWeatherStyle;

class CloudWeatherClient {
public:
  virtual ~CloudWeatherClient() = default;
  /// The server's text for the location, copied into text (size bytes).
  virtual StatusResult CheckLocation(const char *location, char *text, int32_t size) = 0;
  virtual StatusResult GetCurrentConditions(const char *location, CloudCurrentWeather *weather) = 0;
  virtual StatusResult GetForecasts(const char *location, CloudWeatherForecasts *forecasts) = 0;
};

/// A client of the weather server on host (cut to 63 characters;
/// GetWeatherServerHost), connecting through connections (not owned). Owned
/// by the caller; used by one thread at a time.
CloudWeatherClient *CloudWeatherClientFactory(ConnectionsParent *connections, const char *host);

/// What the weather fetcher and the weather block editors ask the weather
/// server through: the cloud weather client unless a test sets another
/// maker; null puts it back. Safe from any thread.
using WeatherClientMaker = std::function<CloudWeatherClient *(ConnectionsParent *connections, const char *host)>;
void SetWeatherClientMaker(WeatherClientMaker maker);
/// A client from the maker, else from CloudWeatherClientFactory. Owned by the caller.
CloudWeatherClient *MakeWeatherClient(ConnectionsParent *connections, const char *host);
