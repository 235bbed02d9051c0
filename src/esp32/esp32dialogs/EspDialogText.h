// The texts the ESP32 settings dialogs show for their records, and the
// number reading their edits share.
#pragma once

#include <cstdint>
#include <string>

struct EspBootSettings;
struct IpConfig;
struct WifiConfig;

/// The integer value of a text as a user typed it: leading blanks, an
/// optional sign and the digits that follow; 0 when there are none, the
/// nearest 32-bit value when it is larger.
int32_t TextToInt(const char *text);

/// "Master 19200 N": master or slave, baud and parity; empty when both the
/// baud and the RS-485 address are 0.
std::string EspComSummary(const EspBootSettings &settings);
/// "DHCP", or the static address in dotted form.
std::string EthernetSummary(const IpConfig &config);
/// "<SSID> DHCP" or "<SSID> Static"; empty for a blank SSID.
std::string WifiSummary(const WifiConfig &config);
/// "region/zone rule"; empty for a blank region.
std::string ClockSummary(const char *region, const char *zoneName, const char *rule);
