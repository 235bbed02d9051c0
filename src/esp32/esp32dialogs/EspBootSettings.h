// The boot settings of an ESP32 controller and the dialogs that edit them:
// the device boot settings dialog (615) with its sub-dialogs for the RS-485
// port (616), the Ethernet or Wi-Fi addressing (282) and the time zone
// (617). The caller reads the record from the controller, runs
// RunEspAdvSettingsDlg and sends back the sections whose changed flag is
// set; the dialogs themselves never talk to the controller.
#pragma once

#include "esp32/KelvarRecords.h"
// The dialogs' and controls' ids, named in the script.
#include "resources/quillon/esp32settings_ids.h"

#include <cstdint>

class Form;

/// A host name setting of the controller, with its switch.
struct EspHostSection {
  uint8_t enabled = 0;
  char host[256] = {};
  uint8_t changed = 0;
};

/// What the boot settings dialog edits, section by section. Texts are
/// zero-terminated, at most 255 characters.
struct EspBootSettings {
  static constexpr int kTextSize = 256;

  // Device address.
  int32_t address = 0;
  uint8_t addressChanged = 0;
  // The message monitor, NTP, cloud-history and cloud-connect hosts.
  EspHostSection pellow;
  EspHostSection ntp;
  EspHostSection cloudHist;
  EspHostSection cloudConnect;
  // The device password: the text and whether it is in force.
  uint8_t passwordEnabled = 0;
  char password[kTextSize] = {};
  uint8_t passwordChanged = 0;
  // Wi-Fi.
  uint8_t wifiEnabled = 0;
  WifiConfig wifi;
  uint8_t wifiChanged = 0;
  // Ethernet.
  uint8_t ethernetEnabled = 0;
  EthernetConfig ethernet;
  uint8_t ethernetChanged = 0;
  // RS-485: baud 0 means the controller reported no settings.
  uint8_t comEnabled = 0;
  int32_t baud = 0;
  int32_t comAddress = 0;
  int32_t parity = 'N'; ///< 'N', 'E' or 'O'
  uint8_t master = 0;   ///< 1: master
  uint8_t comChanged = 0;
  // Clock: the time-zone region, the zone's name and its POSIX rule.
  uint8_t clockEnabled = 0;
  char region[kTextSize] = {};
  char zoneName[kTextSize] = {};
  char posixRule[kTextSize] = {};
  uint8_t clockChanged = 0;
  // Splash screen: the file's name without folder and extension, its path.
  uint8_t splashEnabled = 0;
  char splashName[kTextSize] = {};
  char splashPath[kTextSize] = {};
  uint8_t splashChanged = 0;
  // Bluetooth.
  uint8_t bluetoothOnly = 0;
  uint8_t bluetoothChanged = 0;
  uint8_t bluetoothAvailable = 0;
};

/// What a page offering the boot settings dialog answers: whether the
/// controller may take a new Modbus address. The dialog keeps the page
/// under this interface but applies its own address rule.
class AdvSettingsParent {
public:
  virtual ~AdvSettingsParent() = default;
  /// False with the reason in *error (valid until the next check) when the
  /// address cannot be taken.
  virtual bool CheckAddress(int32_t address, const char **error) = 0;
};

/// The controller model whose boot settings have no Ethernet.
inline constexpr int32_t kEspModelWithoutEthernet = 31;

/// The characters of a clock text (region, zone name, rule) the clock
/// dialog keeps: all the controller's clock record carries.
inline constexpr int32_t kClockTextMax = ClockSettings::kTextSize - 1;
/// The characters of an SSID or Wi-Fi password the IP dialog keeps.
inline constexpr int32_t kWifiTextMax = WifiConfig::kTextSize - 1;

/// Runs the boot settings dialog over parent on settings; true, with the
/// edited record copied back, when the user chose "Apply and Reset". owner
/// and address are the page's, kept but not used; modelType is the
/// controller's device model.
bool RunEspAdvSettingsDlg(Form *parent, AdvSettingsParent *owner, int32_t address, EspBootSettings &settings,
                          int32_t modelType);

/// The RS-485 dialog; the four values come back only when confirmed.
bool RunEspComSettingsDlg(Form *parent, int32_t &baud, int32_t &address, int32_t &parity, uint8_t &master);

/// The IP dialog for Ethernet: the whole IpConfig comes back when
/// confirmed, its enabled byte as it was.
bool RunEthernetIpConfigDlg(Form *parent, IpConfig &config);
/// The IP dialog for Wi-Fi: the IpConfig, SSID and password come back when
/// confirmed; the flag and valid bytes stay as they were.
bool RunWifiIpConfigDlg(Form *parent, WifiConfig &config);

/// The clock dialog on three texts of size bytes each; when confirmed each
/// gets back at most kClockTextMax (and size - 1) characters.
bool RunClockSettingsDlg(Form *parent, char *region, char *zoneName, char *rule, int32_t size);
