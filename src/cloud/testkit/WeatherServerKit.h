// The stand-in weather server: identity and transaction protocol on one
// port (the kit's). Each request is a record {type = request id, version
// 100, one text: the location}; it is recorded and answered with the fields
// the test set, as a record of the request's type:
//   910001  the location text
//   910002  u64 value A, i32 condition, floats value B, temperature,
//           humidity, wind direction, wind speed, dew point, snow per hour,
//           cloud cover, rain per hour
//   910003  u64 value A, then three times: i32 conditions, floats pop,
//           high, low, snow per hour, cloud cover, rain per hour
#pragma once

#include "cloud/testkit/TransactionServerKit.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

/// The current weather in wire order.
struct WeatherWireCurrent {
  uint64_t valueA = 0;
  int32_t condition = 0;
  float valueB = 0, temperature = 0, humidity = 0, windDirection = 0, windSpeed = 0, dewPoint = 0, snow = 0,
        cloudCover = 0, rain = 0;
};

/// One forecast in wire order.
struct WeatherWireForecast {
  int32_t conditions = 0;
  float pop = 0, high = 0, low = 0, snow = 0, cloudCover = 0, rain = 0;
};

struct WeatherRequest {
  int32_t requestId = 0;
  uint32_t version = 0;
  std::string location;
  /// The record held exactly one text.
  bool wellFormed = false;
};

class WeatherServerKit {
public:
  WeatherServerKit();
  ~WeatherServerKit();
  WeatherServerKit(const WeatherServerKit &) = delete;
  WeatherServerKit &operator=(const WeatherServerKit &) = delete;

  int Port() const { return kit_->Port(); }
  TransactionServerKit &Kit() { return *kit_; }

  void SetLocationText(const std::string &text);
  void SetCurrent(const WeatherWireCurrent &current);
  void SetForecasts(uint64_t valueA, const std::array<WeatherWireForecast, 3> &forecasts);
  /// Replies keep only the first bytes of their body (-1: all).
  void CutReplies(int32_t bodyBytes);

  std::vector<WeatherRequest> Requests() const;

private:
  KitReply Answer(const KitRequest &request);

  mutable std::mutex lock_;
  std::string location_;
  WeatherWireCurrent current_;
  uint64_t forecastValueA_ = 0;
  std::array<WeatherWireForecast, 3> forecasts_{};
  int32_t cut_ = -1;
  std::vector<WeatherRequest> requests_;
  std::unique_ptr<TransactionServerKit> kit_; // last: stops before the rest goes
};
