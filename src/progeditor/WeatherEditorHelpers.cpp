/*
 * Edits the location and quantity of the current-weather and forecast blocks and checks the
 * location against the weather service. Attach keeps the block if it has the right class, and Show
 * fills the form from it. Choosing a quantity stores its row number in the block and replaces the
 * block's format with that row's preset. The validate button runs the shared Validate, which has
 * the client check the location and then calls the derived class's Fetch for a present value. Only
 * when both succeed is the validated flag set, and the close check in Action reads that flag.
 */
#include "progeditor/WeatherEditorHelpers.h"

#include "base/FileTime.h"
#include "base/StatusResult.h"
#include "base/TextUtils.h"
#include "cloud/CloudWeatherClient.h"
#include "cloud/ServerHosts.h"
#include "forms/AppSetItem.h"
#include "forms/CommonDialogs.h"
#include "forms/FormValue.h"
#include "net/UdpSocket.h"
// The editors' control ids (namespace blockeditor), named in the script.
#include "resources/quillon/blockeditors_ids.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace blockeditor;

constexpr int32_t kIconNotValidated = 2062, kIconValid = 2063, kIconFailed = 2080;

struct Preset {
  int32_t decimals;
  float lo, hi;
  const char *units;
};
// Indexed by the quantity's row, so the order must match kWeatherQuantities and the cases in
// WVFncBlkEditorHlp::Fetch. Row 4, wind direction, gives no decimals, a range of 0 to 360 and the
// units "o".
constexpr Preset kWeatherPresets[] = {
    {1, -50, 50, "oC"}, {0, 0, 100, "%"},   {0, 0, 100, ""}, {0, 0, 10, ""},  {0, 0, 360, "o"},
    {0, 0, 100, "kph"}, {1, 0, 10, "cm"},   {1, 0, 100, "%"}, {1, 0, 10, "mm"},
};
// Same rule for kForecastQuantities and the forecast Fetch. These ranges hold from the choice of a
// quantity until a successful validation, when Fetch sets its own.
constexpr Preset kForecastPresets[] = {
    {1, -20, 30, "oC"}, {1, -20, 30, "oC"}, {0, 0, 10, ""}, {0, 0, 100, "%"},
    {0, 0, 10, "cm"},   {0, 0, 100, "%"},   {0, 0, 10, "mm"},
};
constexpr const char *kConditions[] = {"Sunny", "Partly Cloudly", "Mostly Cloudly", "Light Rain", "Rain",
                                       "Heavy Rain", "Light Snow", "Snow", "Heavy Snow", "Unknown"};

void ApplyPreset(ValueFormat &format, const Preset &preset) {
  format.Set(preset.units, preset.decimals, preset.lo, preset.hi);
}

// Two decimals whatever the block's format says: 21.5 shows as 21.50.
std::string Number(double value) {
  char text[64];
  FormatText(text, sizeof text, "%.2f", value);
  return text;
}

} // namespace

// A row number is what the block stores as Parameter, so reordering these texts would change the
// meaning of blocks already saved. The closing null is an end mark, not a quantity.
const char *const kWeatherQuantities[10] = {"Temperature",      "Humidity",    "Dew Point",
                                            "Condition",        "Wind Direction", "Wind Speed",
                                            "Snow cm per hour", "Cloud Cover", "Rain mm per hour",
                                            nullptr};
const char *const kForecastQuantities[8] = {"Temperature High", "Temperature Low",  "Conditions",       "Pop",
                                            "Snow cm per hour", "Cloud Cover",      "Rain mm per hour", nullptr};
const char *const kForecastPeriods[4] = {"Hourly Forcast ", "Todays Forcast", "Tomorrows Forcast", nullptr};

const char *WeatherConditionText(int32_t code) { return code >= 0 && code < 10 ? kConditions[code] : "Unknown"; }

// ---- the common part ----

bool WeatherEditorHlp::IsCommonSelection(int32_t id) {
  // The second test takes a whole span of ids, so it depends on the controls from kBroadcasts to
  // kReadOnly2 staying numbered together in the resource header.
  return id == kFloat32 || id == kInt16 || id == kDecimals || (id >= kBroadcasts && id <= kReadOnly2);
}

void WeatherEditorHlp::ShowFormat(const ValueFormat &format) {
  form->setdouble(kScaleMin, format.GetMin());
  form->setdouble(kScaleMax, format.GetMax());
  form->select(kDecimals, format.GetDecimals());
  form->settext(kUnits, format.GetUnits());
}

SHPSocket *WeatherEditorHlp::Connect_SHP(const char *host, int32_t port, const char **error) {
  return ConnectSHPSocket(host, port, error);
}

// The leading :: is needed: without it the name would find this member and the call would recurse
// without end.
UdpSocket *WeatherEditorHlp::CreateUdpSocket(int32_t localPort) { return ::CreateUdpSocket(localPort); }

bool WeatherEditorHlp::newvalue(int32_t id, FormValue *value, int32_t /*sx*/) {
  if (id == kLocation && Location()) {
    // Stored, not taken; the validated flag stays as it was.
    const size_t n = std::min<size_t>(std::strlen(value->text()), kWeatherLocationSize - 1);
    // The copy brings no terminator, so the length was held to one less than the field and the NUL
    // is written separately.
    std::memcpy(Location(), value->text(), n);
    Location()[n] = 0;
  }
  return false;
}

bool WeatherEditorHlp::Action(int32_t id) {
  // Location and Validated are null in the same case, when no block is attached, so this test also
  // covers the dereference of Validated below.
  if (!Location())
    return false;
  if (id == kValidate) {
    Validate();
    return false;
  }
  // A quiet close (the page binding another device, or letting the project
  // go) asks nothing: the close goes on and the common helper hands the edit
  // to the device.
  if ((id == 2 || id == kClose) && !*Validated() && !form->ClosingQuietly()) {
    char text[200];
    FormatText(text, sizeof text,
               "Specified location (%s) has not been validated, this will prevent the block from working.",
               Location());
    // "Ok" keeps the editor open; "Ignore && close" lets the close go on.
    return OkIgnoreDialog("Warnning ", kIconFailed, text, form) == 0;
  }
  return false;
}

// The status starts out as a failure, so a missing client takes the same path as a rejected
// location and its text appears where the value would. A failed run returns before the flag is
// touched.
void WeatherEditorHlp::Validate() {
  std::unique_ptr<CloudWeatherClient> client(MakeWeatherClient(this, GetWeatherServerHost()));
  StatusResult status(1, "No weather client");
  std::string value;
  uint64_t stamp = 0;
  bool ok = false;
  if (client) {
    char formed[kWeatherLocationSize] = {};
    status = client->CheckLocation(Location(), formed, sizeof formed);
    if (status.IsSuccess()) {
      // The client's form of the location replaces the typed one before Fetch runs, because Fetch
      // asks with the block's own text. The whole buffer is copied, so the block's field must hold
      // kWeatherLocationSize bytes.
      std::memcpy(Location(), formed, sizeof formed);
      Location()[kWeatherLocationSize - 1] = 0;
      ok = Fetch(*client, status, value, stamp);
    }
  }
  if (!ok) {
    form->setnum(kIcon, kIconFailed);
    form->settext(ValueDisplay(), status.text);
    return;
  }
  form->settext(ValueDisplay(), value.c_str());
  form->setnum(kIcon, kIconValid);
  form->settext(kLocation, Location());
  *Validated() = 1;
  char updated[128];
  // The time shown is the stamp Fetch took from the service's reply, not the moment the button was
  // pressed.
  const std::string date = FileTimeToZoneDate(stamp);
  FormatText(updated, sizeof updated, "%s - %s", date.c_str(), FileTimeToZoneTime(stamp));
  form->settext(kLastUpdated, updated);
}

// ---- current weather ----

void WVFncBlkEditorHlp::Attach(FncBlkDef &block) {
  // A block of another class leaves null here, and the other methods then do nothing.
  block_ = dynamic_cast<WVFncBlkDef *>(&block);
  Show();
}

void WVFncBlkEditorHlp::Show() {
  if (!block_)
    return;
  form->settext(ValueDisplay(), "");
  form->settext(kLastUpdated, "");
  form->setnum(kIcon, kIconNotValidated);
  form->select(kQuantity, block_->Parameter);
  form->settext(kLocation, block_->Location);
  form->setnum(kPoweredBy, kPoweredByPicture);
  for (int32_t id : {kQuantity, kLocation, kValidate})
    form->enable(id, !ReadOnly());
}

// False hands the selection on to the common helper; other selections count as handled even when
// they change nothing, such as a row being deselected.
bool WVFncBlkEditorHlp::newselect(int32_t id, int32_t sx, int32_t select) {
  if (!block_ || IsCommonSelection(id))
    return false;
  if (id == kQuantity && select && sx >= 0 && sx < static_cast<int32_t>(std::size(kWeatherPresets))) {
    block_->Parameter = sx;
    // Overwrites limits, decimals and units the user may have set by hand, then shows the result
    // in the common helper's controls.
    ApplyPreset(block_->Format, kWeatherPresets[sx]);
    ShowFormat(block_->Format);
  }
  return true;
}

bool WVFncBlkEditorHlp::Fetch(CloudWeatherClient &client, StatusResult &status, std::string &value,
                              uint64_t &stamp) {
  CloudCurrentWeather now{};
  status = client.GetCurrentConditions(block_->Location, &now);
  if (!status.IsSuccess())
    return false;
  stamp = now.valueA;
  // An unknown Parameter gives an empty value but still counts as success, so the location can be
  // validated. Wind direction drops its fraction: 271.8 shows as 271.
  switch (block_->Parameter) {
  case 0: value = Number(now.temperature); break;
  case 1: value = Number(now.humidity); break;
  case 2: value = Number(now.dewPoint); break;
  case 3: value = WeatherConditionText(now.condition); break;
  case 4: value = std::to_string(static_cast<int32_t>(now.windDirection)); break;
  case 5: value = Number(now.windSpeed); break;
  case 6: value = Number(now.snowPerHour); break;
  case 7: value = Number(now.cloudCover); break;
  case 8: value = Number(now.rainPerHour); break;
  default: value.clear(); break;
  }
  return true;
}

// ---- forecasts ----

void WFVFncBlkEditorHlp::Attach(FncBlkDef &block) {
  block_ = dynamic_cast<WFVFncBlkDef *>(&block);
  Show();
}

void WFVFncBlkEditorHlp::Show() {
  if (!block_)
    return;
  form->settext(ValueDisplay(), "");
  form->settext(kLastUpdated, "");
  ShowFormat(block_->Format);
  form->select(kQuantity, block_->Parameter);
  form->select(kPeriod, block_->Day);
  form->settext(kLocation, block_->Location);
  form->setnum(kPoweredBy, kPoweredByPicture);
  for (int32_t id : {kQuantity, kLocation, kValidate})
    form->enable(id, !ReadOnly());
}

bool WFVFncBlkEditorHlp::newselect(int32_t id, int32_t sx, int32_t select) {
  if (!block_ || IsCommonSelection(id))
    return false;
  if (id == kQuantity && select && sx >= 0 && sx < static_cast<int32_t>(std::size(kForecastPresets))) {
    block_->Parameter = sx;
    ApplyPreset(block_->Format, kForecastPresets[sx]);
    ShowFormat(block_->Format);
  } else if (id == kPeriod && select && sx >= 0) {
    // Only negative rows are refused here; Fetch limits the upper end before it uses the number as
    // an index.
    block_->Day = sx;
  }
  return true;
}

bool WFVFncBlkEditorHlp::Fetch(CloudWeatherClient &client, StatusResult &status, std::string &value,
                               uint64_t &stamp) {
  CloudWeatherForecasts forecasts{};
  status = client.GetForecasts(block_->Location, &forecasts);
  if (!status.IsSuccess())
    return false;
  stamp = forecasts.valueA;
  // Day comes from the block and may lie outside the reply's arrays: -1 reads period 0, and a
  // number too high reads the last one.
  const int32_t p = std::clamp(block_->Day, 0, CloudWeatherForecasts::kCount - 1);
  const int32_t quantity = block_->Parameter;
  switch (quantity) {
  case 0: value = Number(forecasts.temperatureHigh[p]); break;
  case 1: value = Number(forecasts.temperatureLow[p]); break;
  case 2: value = WeatherConditionText(forecasts.conditions[p]); break;
  case 3: value = Number(forecasts.pop[p]); break;
  case 4: value = Number(forecasts.snowPerHour[p]); break;
  case 5: value = Number(forecasts.cloudCover[p]); break;
  case 6: value = Number(forecasts.rainPerHour[p]); break;
  default: value.clear(); break;
  }
  // The format again, as the service's values run.
  ValueFormat &format = block_->Format;
  // Temperatures get -50 to 50, Pop and cloud cover 0 to 1, the rest 0 to 10. Choosing Pop first
  // sets 0 to 100 without decimals, and a successful validation then makes it 0 to 1 with one
  // decimal. The units stay as they were.
  const float lo = quantity <= 1 ? -50 : 0;
  const float hi = quantity <= 1 ? 50 : (quantity == 3 || quantity == 5) ? 1 : 10;
  format.Set(format.GetUnits(), quantity == 2 ? 0 : 1, lo, hi);
  ShowFormat(format);
  return true;
}
