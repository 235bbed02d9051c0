// Feeds arbitrary bytes to the weather client's three reply readers as the
// reply of each request. A reader either fills the caller's structure or
// leaves every byte of it as it was; a location text always ends within the
// caller's buffer.
#include "base/Blob.h"
#include "cloud/CloudWeatherClient.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void WeatherCheck(bool holds) {
  if (!holds)
    std::abort();
}

template <class T> bool Untouched(const T &value) {
  const auto *bytes = reinterpret_cast<const uint8_t *>(&value);
  for (size_t i = 0; i < sizeof value; ++i)
    if (bytes[i] != 0xA5)
      return false;
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  BlobWrapper reply(data, static_cast<int32_t>(size));

  CloudCurrentWeather current;
  std::memset(&current, 0xA5, sizeof current);
  if (!ReadCurrentWeatherReply(&reply, &current))
    WeatherCheck(Untouched(current));
  else
    WeatherCheck(size >= static_cast<size_t>(kCurrentWeatherWireSize));

  CloudWeatherForecasts forecasts;
  std::memset(&forecasts, 0xA5, sizeof forecasts);
  if (!ReadWeatherForecastsReply(&reply, &forecasts))
    WeatherCheck(Untouched(forecasts));
  else
    WeatherCheck(size >= static_cast<size_t>(kForecastsWireSize));

  for (int32_t bufferSize : {1, 7, 256}) {
    char text[256];
    std::memset(text, 0xA5, sizeof text);
    if (ReadLocationReply(&reply, text, bufferSize))
      WeatherCheck(std::memchr(text, 0, static_cast<size_t>(bufferSize)) != nullptr);
    else
      WeatherCheck(static_cast<uint8_t>(text[0]) == 0xA5);
    if (bufferSize < 256)
      WeatherCheck(static_cast<uint8_t>(text[bufferSize]) == 0xA5);
  }
  return 0;
}
