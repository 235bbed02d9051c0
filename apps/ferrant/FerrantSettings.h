// FerrantSettings: what the uploader keeps between runs, in the file
// "<application name>.dat" of its data folder: the connection kind, the comm
// definition holding the port settings of every link, the device addresses,
// the last program file and device, and the ESP32 link. The file holds two
// passwords (the ESP32 controller's and the server gateway's), so it is
// owner-only and written through a temporary file.
#pragma once

#include "base/RefHolder.h"
#include "defs/Cord.h"
#include "project/CommDef.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/// The uploader's connection kinds: the port kinds of a comm, and its own
/// ESP32 kind.
enum FerrantCommKind : int32_t {
  kFerrantSerial = 0,        ///< local comm port (RS-485)
  kFerrantMBGateway = 1,     ///< Modbus TCP gateway
  kFerrantServerGateway = 4, ///< TCP/IP server gateway
  kFerrantEsp = 6,           ///< ESP32 controller over UDP
};

struct FerrantSettings {
  static constexpr int kTextSize = 256;
  static constexpr int32_t kDefaultEspPort = 5002;

  int32_t commKind = kFerrantSerial;
  /// "CommDef": only its port settings are used (serial port "COM1",
  /// Modbus TCP gateway port 502 by default).
  RefHolder<CommDef> comm;
  char addresses[kTextSize] = {};   ///< "1,3,5-12"
  char programPath[kTextSize] = {}; ///< the program file last chosen
  Cord programDevice;               ///< the device last chosen in it
  char espAddress[kTextSize] = {};
  char espConnectName[kTextSize] = {};
  char espPassword[kTextSize] = {};
  int32_t espPort = kDefaultEspPort;
  bool espCloud = false;

  /// The defaults, with a new comm definition.
  FerrantSettings();
};

/// The settings record: type 0, version 103.
constexpr uint32_t kFerrantSettingsType = 0;
constexpr uint32_t kFerrantSettingsVersion = 103;

/// The file's bytes: one record of version 103.
std::vector<uint8_t> FerrantSettingsBytes(const FerrantSettings &settings);
/// Reads a settings record of any type: the kind, comm definition, addresses
/// and program path from every version, the ESP32 link from version 102 on,
/// the program device from 103 on. A field the bytes do not hold whole keeps
/// its value; texts are cut to end inside their blocks. False when the bytes
/// hold no record at all (the settings are then untouched).
bool ReadFerrantSettings(const uint8_t *bytes, size_t size, FerrantSettings &settings);

/// "<data folder><application name>.dat".
std::string FerrantSettingsPath();
/// Reads the file when it exists; false (settings untouched) when it is
/// missing or holds no record.
bool LoadFerrantSettings(const std::string &path, FerrantSettings &settings);
/// Replaces the file, owner-only; false (with the reason in error, when
/// given) leaves the old file as it was.
bool SaveFerrantSettings(const std::string &path, const FerrantSettings &settings, std::string *error = nullptr);
