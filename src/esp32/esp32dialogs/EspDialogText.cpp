/*
 * Turns settings records into one-line summaries and typed numbers into clamped integers, from the
 * arguments alone and with no state kept between calls.
 */
#include "esp32dialogs/EspDialogText.h"

#include "base/TextHelpers.h"
#include "esp32/KelvarRecords.h"
#include "esp32dialogs/EspBootSettings.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

int32_t TextToInt(const char *text) {
  if (!text)
    return 0;
  // strtoll itself stops at the 64-bit limits, so even an overlong run of digits reaches the
  // clamps below: "3000000000" gives 2147483647, "-3000000000" gives -2147483648.
  const long long value = std::strtoll(text, nullptr, 10);
  if (value > INT32_MAX)
    return INT32_MAX;
  if (value < INT32_MIN)
    return INT32_MIN;
  return static_cast<int32_t>(value);
}

std::string EspComSummary(const EspBootSettings &settings) {
  if (settings.baud == 0 && settings.comAddress == 0)
    return "";
  char text[64];
  std::snprintf(text, sizeof text, "%s %d %c", settings.master == 1 ? "Master" : "Slave", settings.baud,
                static_cast<char>(settings.parity));
  return text;
}

std::string EthernetSummary(const IpConfig &config) {
  if (config.dhcp)
    return "DHCP";
  char text[32];
  return config.address.Format(text, sizeof text);
}

std::string WifiSummary(const WifiConfig &config) {
  char ssid[WifiConfig::kTextSize];
  SafeStrCopy(ssid, config.ssid, sizeof ssid);
  if (IsBlankText(ssid))
    return "";
  return std::string(ssid) + (config.ip.dhcp ? " DHCP" : " Static");
}

std::string ClockSummary(const char *region, const char *zoneName, const char *rule) {
  if (IsBlankText(region))
    return "";
  // Only region is tested above; zoneName and rule must be non-null here, as std::string cannot
  // append a null pointer.
  return std::string(region) + "/" + zoneName + " " + rule;
}
