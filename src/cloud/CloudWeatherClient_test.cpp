// The weather client against the stand-in weather server: the connect
// sequence and its texts, the port, the request records, the reply fields
// in their places, reconnecting after a failed request and short replies.
#include "cloud/CloudWeatherClient.h"

#include "base/RegKey.h"
#include "cloud/ServiceClients_test.h"
#include "cloud/testkit/WeatherServerKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// Runs the weather client against a local server kit and checks both what the server received and
// what the caller got back. The fixture points the weather host at the loopback address and the
// weather port at the kit, and Client() builds a client over the shared connections. The server
// member must stay declared before the port member, whose initialiser asks it for its port. Tests
// set the kit's replies first, then call the client, then compare results, recorded requests and
// the count of identity queries, which shows how often the client connected.
class WeatherTest : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Kit().IdentityServerUp());
    SetWeatherServerHost("127.0.0.1");
  }
  // The host set in SetUp is program-wide state, so it is reset here to keep it from reaching
  // other tests.
  void TearDown() override { ResetServerLookups(); }
  std::unique_ptr<CloudWeatherClient> Client() {
    return std::unique_ptr<CloudWeatherClient>(CloudWeatherClientFactory(&connections_, GetWeatherServerHost()));
  }

  WeatherServerKit server_;
  MovedServerPort port_{FixedServerPort::kWeather, server_.Port()};
  TestConnections connections_;
};

TEST_F(WeatherTest, EachConnectFailureGivesItsText) {
  {
    // The first two cases use connections of their own, so the refusals configured on them do not
    // touch the fixture's.
    TestConnections connections;
    connections.noUdp = true;
    std::unique_ptr<CloudWeatherClient> client(CloudWeatherClientFactory(&connections, "127.0.0.1"));
    CloudCurrentWeather weather{};
    StatusResult result = client->GetCurrentConditions("Oslo", &weather);
    EXPECT_EQ(kCloudNotConnected, result.code);
    EXPECT_STREQ("CloudWeatherClientImpl Create_Udp_Socket Failed", result.text);
  }
  {
    TestConnections connections;
    connections.RefuseShp("connect refused here");
    std::unique_ptr<CloudWeatherClient> client(CloudWeatherClientFactory(&connections, "127.0.0.1"));
    char text[32];
    StatusResult result = client->CheckLocation("Oslo", text, sizeof text);
    EXPECT_EQ(kCloudNotConnected, result.code);
    EXPECT_STREQ("connect refused here", result.text);
  }
  // The third case keeps working connections but moves the weather port to one that does not
  // answer, so the failure comes from the identity query. The host replaces the %s of the style's
  // text.
  MoveFixedServerPort(FixedServerPort::kWeather, SilentUdpPort());
  std::unique_ptr<CloudWeatherClient> client = Client();
  CloudWeatherForecasts forecasts{};
  StatusResult result = client->GetForecasts("Oslo", &forecasts);
  EXPECT_EQ(kCloudNotConnected, result.code);
  EXPECT_STREQ("CloudWeather Server (127.0.0.1) Not On-Line", result.text);
  // None of the three failures may have let a request through to the kit.
  EXPECT_EQ(0u, server_.Requests().size());
}

// The weather server has a port of its own, whatever base port the other
// cloud services take from the registry.
TEST_F(WeatherTest, TheIdentityQueryGoesToTheWeatherPortWhateverTheBasePort) {
  RegKey(RegKey::kLocalMachine, "SOFTWARE\\Talvora\\CloudServer").PutString("Port", "9300");
  // The lookups are reset so that the port just written to the registry is read. The host is set
  // again afterwards, so Client() aims at the loopback address whatever the reset cleared.
  ResetServerLookups();
  SetWeatherServerHost("127.0.0.1");
  // Without this check the test could pass with the base port unchanged, and would then prove
  // nothing about the weather port being independent of it.
  ASSERT_EQ(9300, GetCloudBasePort());
  std::unique_ptr<CloudWeatherClient> client = Client();
  char text[64];
  server_.SetLocationText("Oslo, Norway");
  EXPECT_EQ(0, client->CheckLocation("oslo", text, sizeof text).code);
  EXPECT_STREQ("Oslo, Norway", text);
  EXPECT_EQ(1u, server_.Kit().IdentityQueries());
  RegKey(RegKey::kLocalMachine, "SOFTWARE\\Talvora").DeleteKey("CloudServer");
}

TEST_F(WeatherTest, EachRequestIsOneTextRecordAndALongLocationGoesWhole) {
  std::unique_ptr<CloudWeatherClient> client = Client();
  // At 300 characters the location would show any cut to a 256-byte buffer on its way to the
  // server.
  const std::string longLocation(300, 'L');
  char text[16];
  CloudCurrentWeather weather{};
  CloudWeatherForecasts forecasts{};
  EXPECT_EQ(0, client->CheckLocation(longLocation.c_str(), text, sizeof text).code);
  EXPECT_EQ(0, client->GetCurrentConditions("Bergen", &weather).code);
  EXPECT_EQ(0, client->GetForecasts("Tromsø", &forecasts).code);
  const std::vector<WeatherRequest> requests = server_.Requests();
  ASSERT_EQ(3u, requests.size());
  const int32_t ids[] = {910001, 910002, 910003};
  const std::string locations[] = {longLocation, "Bergen", "Tromsø"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(ids[i], requests[i].requestId);
    EXPECT_EQ(100u, requests[i].version);
    EXPECT_TRUE(requests[i].wellFormed);
    EXPECT_EQ(locations[i], requests[i].location);
  }
  // Three requests with one identity query show that the connection is made once and then reused.
  EXPECT_EQ(1u, server_.Kit().IdentityQueries());
  for (const KitRequest &request : server_.Kit().Requests())
    EXPECT_EQ(GetServerAccessString(), request.accessString);
}

TEST_F(WeatherTest, CheckLocationCopiesAtMostSizeLessOne) {
  std::unique_ptr<CloudWeatherClient> client = Client();
  server_.SetLocationText("Reykjavik, Iceland");
  char text[8];
  // The fill makes a missing terminator visible: with 8 bytes the text must be the seven
  // characters \"Reykjav\" and a zero.
  std::memset(text, '#', sizeof text);
  EXPECT_EQ(0, client->CheckLocation("r", text, sizeof text).code);
  EXPECT_STREQ("Reykjav", text);
  // With a size of 1 there is room for the terminator only, so the call succeeds with an empty
  // text.
  char one[1] = {'#'};
  EXPECT_EQ(0, client->CheckLocation("r", one, 1).code);
  EXPECT_EQ(0, one[0]);
}

TEST_F(WeatherTest, EveryWireFieldLandsInItsOwnField) {
  // Each field gets a different value, so two swapped fields cannot pass unnoticed. The floats are
  // halves or whole numbers, which are exact in binary and can be compared with EXPECT_EQ.
  WeatherWireCurrent wire;
  wire.valueA = 0x1122334455667788ull;
  wire.condition = 803;
  wire.valueB = 1.5f;
  wire.temperature = 2.5f;
  wire.humidity = 3.5f;
  wire.windDirection = 4.5f;
  wire.windSpeed = 5.5f;
  wire.dewPoint = 6.5f;
  wire.snow = 7.5f;
  wire.cloudCover = 8.5f;
  wire.rain = 9.5f;
  server_.SetCurrent(wire);
  std::array<WeatherWireForecast, 3> days{};
  for (int i = 0; i < 3; ++i) {
    // The bases are 10, 20 and 30, so a value tells both its forecast and its field: rain, at base
    // + 6, is 16, 26 and 36.
    const float base = 10.0f * static_cast<float>(i + 1);
    days[static_cast<size_t>(i)] = WeatherWireForecast{500 + i, base + 1, base + 2, base + 3, base + 4, base + 5,
                                                       base + 6};
  }
  server_.SetForecasts(0x0102030405060708ull, days);

  std::unique_ptr<CloudWeatherClient> client = Client();
  CloudCurrentWeather current{};
  ASSERT_EQ(0, client->GetCurrentConditions("x", &current).code);
  EXPECT_EQ(wire.valueA, current.valueA);
  EXPECT_EQ(803, current.condition);
  EXPECT_EQ(1.5f, current.valueB);
  EXPECT_EQ(2.5f, current.temperature);
  EXPECT_EQ(3.5f, current.humidity);
  EXPECT_EQ(4.5f, current.windDirection);
  EXPECT_EQ(5.5f, current.windSpeed);
  EXPECT_EQ(6.5f, current.dewPoint);
  EXPECT_EQ(7.5f, current.snowPerHour);
  EXPECT_EQ(8.5f, current.cloudCover);
  EXPECT_EQ(9.5f, current.rainPerHour);
  // In memory: value A, condition, temperature ... rain, snow, cloud, value B.
  float floats[9];
  // Offset 12 skips the 8 bytes of value A and the 4 of the condition; the nine floats then fill
  // the structure to its 48 bytes.
  std::memcpy(floats, reinterpret_cast<const uint8_t *>(&current) + 12, sizeof floats);
  EXPECT_EQ((std::vector<float>{2.5f, 3.5f, 4.5f, 5.5f, 6.5f, 9.5f, 7.5f, 8.5f, 1.5f}),
            std::vector<float>(floats, floats + 9));

  CloudWeatherForecasts forecasts{};
  ASSERT_EQ(0, client->GetForecasts("x", &forecasts).code);
  EXPECT_EQ(0x0102030405060708ull, forecasts.valueA);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const WeatherWireForecast &d = days[static_cast<size_t>(i)];
    EXPECT_EQ(d.conditions, forecasts.conditions[i]);
    EXPECT_EQ(d.pop, forecasts.pop[i]);
    EXPECT_EQ(d.high, forecasts.temperatureHigh[i]);
    EXPECT_EQ(d.low, forecasts.temperatureLow[i]);
    EXPECT_EQ(d.snow, forecasts.snowPerHour[i]);
    EXPECT_EQ(d.cloudCover, forecasts.cloudCover[i]);
    EXPECT_EQ(d.rain, forecasts.rainPerHour[i]);
  }
  // In memory each field is an array of three: conditions, pop, high, low,
  // rain, snow, cloud cover.
  float rain[3];
  // The offset skips value A (8 bytes) and the four arrays before rain, 12 bytes each, which puts
  // rain at byte 56.
  std::memcpy(rain, reinterpret_cast<const uint8_t *>(&forecasts) + 8 + 4 * 12, sizeof rain);
  EXPECT_EQ((std::vector<float>{16, 26, 36}), std::vector<float>(rain, rain + 3));
}

TEST_F(WeatherTest, AFailedRequestClearsTheConnectionAndTheNextReconnects) {
  std::unique_ptr<CloudWeatherClient> client = Client();
  CloudCurrentWeather weather{};
  ASSERT_EQ(0, client->GetCurrentConditions("x", &weather).code);
  // Closed by the server: noticed only by the request that fails on it.
  server_.Kit().CloseConnections();
  StatusResult failed = client->GetCurrentConditions("x", &weather);
  EXPECT_EQ(kTxFailed, failed.code);
  // The count is still 1, so the failing call did not reconnect and retry by itself; the next call
  // does, which raises it to 2.
  EXPECT_EQ(1u, server_.Kit().IdentityQueries());
  EXPECT_EQ(0, client->GetCurrentConditions("x", &weather).code);
  EXPECT_EQ(2u, server_.Kit().IdentityQueries());
  // A server error passes through.
  server_.Kit().SetErrorReply(44, "unknown location");
  StatusResult error = client->GetCurrentConditions("x", &weather);
  EXPECT_EQ(44, error.code);
  EXPECT_STREQ("unknown location", error.text);
}

TEST_F(WeatherTest, AShortReplyFailsAndLeavesTheCallersStructure) {
  WeatherWireCurrent wire;
  wire.temperature = 21.0f;
  server_.SetCurrent(wire);
  std::unique_ptr<CloudWeatherClient> client = Client();
  // The current weather needs 48 bytes of fields and the forecasts 92, so each cut is too short
  // for both, 47 by a single byte for the smaller one.
  for (int32_t cut : {0, 8, 47}) {
    SCOPED_TRACE(cut);
    server_.CutReplies(cut);
    CloudCurrentWeather current;
    // The pattern is compared byte by byte below, so even one field written before the reader gave
    // up would show.
    std::memset(&current, 0x5A, sizeof current);
    CloudWeatherForecasts forecasts;
    std::memset(&forecasts, 0x5A, sizeof forecasts);
    StatusResult a = client->GetCurrentConditions("x", &current);
    StatusResult b = client->GetForecasts("x", &forecasts);
    EXPECT_EQ(kCloudShortReply, a.code);
    EXPECT_EQ(kCloudShortReply, b.code);
    for (size_t i = 0; i < sizeof current; ++i)
      ASSERT_EQ(0x5A, reinterpret_cast<const uint8_t *>(&current)[i]);
    for (size_t i = 0; i < sizeof forecasts; ++i)
      ASSERT_EQ(0x5A, reinterpret_cast<const uint8_t *>(&forecasts)[i]);
  }
  // With cutting switched off, the same client must succeed again, so short replies do not leave
  // it unusable.
  server_.CutReplies(-1);
  CloudCurrentWeather current{};
  EXPECT_EQ(0, client->GetCurrentConditions("x", &current).code);
  EXPECT_EQ(21.0f, current.temperature);
}

} // namespace
