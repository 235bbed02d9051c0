// BrennicSettings: the settings files of the Modbus test tool: the main
// window's record ("<application name>.dat") and the raw records of its four
// pages. They live in the data folder, owner-only, as two of them hold
// passwords; each is written through a temporary file and renamed.
#pragma once

#include "brennic/MBServer.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/// The main window's settings, in the order the file stores them.
struct BrennicSettings {
  int32_t comPort = 0;   ///< index into the 15-entry port name table
  int32_t rate = 1;      ///< index into the rate table ("19.2K")
  int32_t page = 1;      ///< 0 General, 1 Read Registers, 2 Write Register, 3 Server Gateway
  int32_t address = 1;   ///< device address
  char gatewayHost[256] = "localhost";
  int32_t gatewayPort = 502;
  int32_t kind = 0;      ///< 0 COM port, 1 Modbus TCP gateway, 2 Meshel
  int32_t base = 0;      ///< register base, 0 or 1
  char meshelUser[256] = {};
  char meshelPassword[256] = {};
  char meshelHost[256] = "localhost";
  int32_t meshelPort = 8651;
  int32_t meshelId = 0;
  uint8_t meshelTcp = 0; ///< the id is a device id when set
};

/// The settings record: type 0, version 200, this many body bytes.
constexpr uint32_t kBrennicSettingsType = 0;
constexpr uint32_t kBrennicSettingsVersion = 200;
constexpr int32_t kBrennicSettingsBody = 1061;

/// The file's bytes: the 12-byte record header and the body.
std::vector<uint8_t> BrennicSettingsBytes(const BrennicSettings &settings);
/// Reads the fields the bytes hold after the record header, without a type
/// or version test; what they lack keeps its value in settings. Texts are
/// cut to end inside their blocks.
void ReadBrennicSettings(const uint8_t *bytes, size_t size, BrennicSettings &settings);

/// The General page's record.
struct GeneralSettings {
  int32_t function = 0x46;
  int32_t reserved = 0;
  char data[2048] = {};
};
/// The Read Registers page's record.
struct ReadRegsSettings {
  int32_t function = 2; ///< index: 0 coils, 1 discrete inputs, 2 holding, 3 input registers
  int32_t start = 0;
  int32_t count = 10;
  int32_t mode = 1;     ///< 0 "8 bit Hex", 1 "16 bit Integers", 2 "Columns"
};
/// The Write Register page's record.
struct WriteRegSettings {
  int32_t reg = 101;
  int32_t value = 2;
  int32_t function = 1; ///< index: 0 write single coil, 1 write single register
  int32_t count = 1;
  int32_t width = 2;    ///< bytes per value, 1 or 2
};

/// Raw records: the fields the bytes hold replace those of the record, the
/// rest keep theirs; texts end inside their blocks.
void ReadSettingsRecord(const uint8_t *bytes, size_t size, GeneralSettings &settings);
void ReadSettingsRecord(const uint8_t *bytes, size_t size, ReadRegsSettings &settings);
void ReadSettingsRecord(const uint8_t *bytes, size_t size, WriteRegSettings &settings);
void ReadSettingsRecord(const uint8_t *bytes, size_t size, MBServerSettings &settings);

/// The settings file names.
inline constexpr const char *kGeneralSettingsFile = "MB2General.dat";
inline constexpr const char *kReadRegsSettingsFile = "MBReadRegs.dat";
inline constexpr const char *kWriteRegSettingsFile = "MBWriteReg.dat";
inline constexpr const char *kServerSettingsFile = "MBServer.dat";

/// The whole file, or empty when it cannot be read.
std::vector<uint8_t> ReadSettingsFile(const std::string &path);
/// Replaces the file through a temporary file, owner-only (0600). False,
/// the old file left as it was, when any step fails.
bool WriteSettingsFile(const std::string &path, const void *bytes, size_t size);

/// Loads and saves a page's record from the data folder's file of that name.
template <typename Record> void LoadPageSettings(const char *name, Record &record);
template <typename Record> bool SavePageSettings(const char *name, const Record &record);
