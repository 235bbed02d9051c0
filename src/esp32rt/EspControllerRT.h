// EspControllerRT: the run time of an ESP32 controller as the settings pages
// and dialogs see it: every ControllerRT operation, plus the controller's
// configuration, status and application commands (the ESP operations). Each
// ESP operation makes sure the link is up, then runs the device interface's
// operation of the same name; records are copied into the caller's.
#pragma once

#include "cloud/ControllerRTBase.h"
#include "esp32/KelvarRecords.h"

#include <cstdint>

class KelvarIntf;

class EspControllerRT : public ControllerRTBase {
public:
  /// Builds the transport when none answered yet; true once one did.
  virtual bool EnsureTransport() = 0;
  /// The device interface (no command).
  virtual KelvarIntf *GetDevIntf() = 0;

  virtual bool GetAllStatus(AllStatus &out, const char **error) = 0;
  /// Keeps the record's device address as the run time's ident code.
  virtual bool GetAllIdentInfo(AllIdentInfo &out, const char **error) = 0;
  virtual bool GetDevId(DevIdRecord &out, const char **error) = 0;
  virtual bool SetDevId(DevIdRecord record, const char **error) = 0;
  virtual bool GetImageInfo(ImageInfo &out, const char **error) = 0;
  /// Always true; the interface gives 2000-01-01 00:00 UTC when the read
  /// failed.
  virtual bool GetRtc(uint64_t &fileTime, const char **error) = 0;
  /// At most size - 1 characters of the controller's cloud name.
  virtual bool GetCloudName(char *text, int32_t size, const char **error) = 0;
  virtual bool GetRecStatus(uint8_t &status, const char **error) = 0;
  virtual bool GetRecSetting(uint8_t &setting, const char **error) = 0;
  virtual bool GetEthernet(EthernetConfig &out, const char **error) = 0;
  virtual bool GetWifi(WifiConfig &out, const char **error) = 0;
  virtual bool SetEthernet(const EthernetConfig &config, const char **error) = 0;
  virtual bool SetWifi(const WifiConfig &config, const char **error) = 0;
  virtual bool GetUdpCloudHostName(HostNameRecord &out, const char **error) = 0;
  virtual bool GetUdpCloudHistHostName(HostNameRecord &out, const char **error) = 0;
  virtual bool SetNtpHostName(const HostNameRecord &record, const char **error) = 0;
  virtual bool SetPellowHostName(const HostNameRecord &record, const char **error) = 0;
  virtual bool SetUdpCloudHostName(const HostNameRecord &record, const char **error) = 0;
  virtual bool SetUdpCloudHistHostName(const HostNameRecord &record, const char **error) = 0;
  virtual bool SetComSettings(const EspComSettings &settings, const char **error) = 0;
  virtual bool GetComSettings(EspComSettings &out, const char **error) = 0;
  virtual bool GetDevAddress(int32_t &address, const char **error) = 0;
  virtual bool SetDevAddress(int32_t address, const char **error) = 0;
  /// The three texts of the clock settings (size bytes each) and its flag.
  virtual bool GetClock(char *region, char *zoneName, char *posixRule, int32_t size, uint8_t &flag,
                        const char **error) = 0;
  virtual bool SetClock(const char *region, const char *zoneName, const char *posixRule, uint8_t flag,
                        const char **error) = 0;
  /// The two addresses of the e-mail settings (size bytes each).
  virtual bool GetEmailSettings(char *first, char *second, int32_t size, const char **error) = 0;
  virtual bool SetEmailSettings(const char *first, const char *second, const char **error) = 0;
  virtual bool GetPellowHostName(HostNameRecord &out, const char **error) = 0;
  virtual bool GetPassword(HostNameRecord &out, const char **error) = 0;
  virtual bool GetNtpHostName(HostNameRecord &out, const char **error) = 0;
  virtual bool GetLastHistSend(uint64_t &fileTime, const char **error) = 0;
  /// The name of the splash-screen header (kept until the next read), or
  /// null.
  virtual const char *GetSplashScreenHeader(const char **error) = 0;
  virtual bool WriteSplashScreen(const uint8_t *bytes, int32_t size, const char **error) = 0;
  virtual bool ClearSplashScreen(const char **error) = 0;
  virtual bool GetBluetoothOn(bool &on, const char **error) = 0;
  virtual bool SetBluetoothOn(bool on, const char **error) = 0;
};
