// The stand-in weather server.
#include "cloud/testkit/WeatherServerKit.h"

#include "cloud/testkit/KitRecordBytes.h"

#include <cstring>

// Answers weather requests with values the test has set, as the handler of a TransactionServerKit.
// Answer records what it could decode of each request, then writes a reply record of the request's
// own type. The setters share lock_ with it, so no reply mixes old and new values of one setter
// call. A request that is not well formed is still answered; only its record tells.
WeatherServerKit::WeatherServerKit()
    : kit_(std::make_unique<TransactionServerKit>([this](const KitRequest &r) { return Answer(r); })) {
  kit_->SetIdentity("WeatherServerKit", 1);
}

WeatherServerKit::~WeatherServerKit() { kit_.reset(); }

void WeatherServerKit::SetLocationText(const std::string &text) {
  std::lock_guard<std::mutex> guard(lock_);
  location_ = text;
}

void WeatherServerKit::SetCurrent(const WeatherWireCurrent &current) {
  std::lock_guard<std::mutex> guard(lock_);
  current_ = current;
}

void WeatherServerKit::SetForecasts(uint64_t valueA, const std::array<WeatherWireForecast, 3> &forecasts) {
  std::lock_guard<std::mutex> guard(lock_);
  forecastValueA_ = valueA;
  forecasts_ = forecasts;
}

void WeatherServerKit::CutReplies(int32_t bodyBytes) {
  std::lock_guard<std::mutex> guard(lock_);
  cut_ = bodyBytes;
}

std::vector<WeatherRequest> WeatherServerKit::Requests() const {
  std::lock_guard<std::mutex> guard(lock_);
  return requests_;
}

KitReply WeatherServerKit::Answer(const KitRequest &request) {
  std::lock_guard<std::mutex> guard(lock_);
  WeatherRequest seen;
  seen.requestId = request.commandId;
  KitRecordIn in(request.payload);
  seen.version = in.version;
  seen.wellFormed = in.type == static_cast<uint32_t>(request.commandId) && in.Text(&seen.location) && in.AtEnd();
  requests_.push_back(seen);

  KitRecordOut out(static_cast<uint32_t>(request.commandId), 100);
  switch (request.commandId) {
  case 910001:
    out.Text(location_);
    break;
  case 910002: {
    const WeatherWireCurrent &c = current_;
    out.Value(c.valueA).Value(c.condition);
    for (float f : {c.valueB, c.temperature, c.humidity, c.windDirection, c.windSpeed, c.dewPoint, c.snow,
                    c.cloudCover, c.rain})
      out.Value(f);
    break;
  }
  case 910003:
    out.Value(forecastValueA_);
    for (const WeatherWireForecast &f : forecasts_) {
      out.Value(f.conditions);
      for (float v : {f.pop, f.high, f.low, f.snow, f.cloudCover, f.rain})
        out.Value(v);
    }
    break;
  default:
    // An unknown id returns here, before the cut, so this error reply is always whole.
    return KitReply{10, KitRecordOut(10, 101).Value(int32_t{121002}).Text("unknown request").Bytes(), true};
  }
  std::vector<uint8_t> bytes = out.Bytes();
  // Cuts the body behind the 12 header bytes and rewrites the length at offset 8 to match. A cut
  // of 12 on a 910002 reply leaves 24 bytes: header, value A and condition. A cut no shorter than
  // the body changes nothing.
  if (cut_ >= 0 && static_cast<size_t>(cut_) + 12 < bytes.size()) {
    bytes.resize(static_cast<size_t>(cut_) + 12);
    std::memcpy(bytes.data() + 8, &cut_, 4);
  }
  return KitReply{request.commandId, bytes, true};
}
